// Command palette: the time of one cliCmdQuery (one keystroke) while the
// name question lists 1,000 contacts, for growing typed text. The debug
// traces are silenced so that the figure is the ranking's own.
//
//   build/bench/palette_bench [rounds]     (default 50)

#include <QCoreApplication>
#include <QVariantList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/backend_stub_qt.h"

namespace {

// Fills a directory with 1,000 generated names, gives the bridge a way to reach it, opens the name
// question once and then times repeated queries for six typed texts. Each text gets its own list
// of times, sorted to read off the median and the 99th percentile. The bridge receives a pointer
// to the local directory, which is declared first so that it outlives the bridge.
class thousand_contacts : public backend_stub_qt::contact_directory {
public:
    thousand_contacts() {
        const char* first[] = {"Alice", "Bob", "Carol", "Dave", "Erin", "Frank", "Grace", "Heidi"};
        // The index makes each name unique: i = 9 gives "Bob Station_9 K9ABC".
        for (int i = 0; i < 1000; ++i)
            names_ << QString("%1 Station_%2 K%3ABC").arg(first[i % 8]).arg(i).arg(i % 10);
    }
    QStringList names() override { return names_; }
    QVariantList find_by_name(const QString&) override { return {}; }

private:
    QStringList names_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // An argument that is not a number reads as 0 and is raised to 1, since the percentile lookups
    // need at least one sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    thousand_contacts contacts;
    backend_stub_qt bridge(nullptr, nullptr, true);
    bridge.set_contact_directory_source([&] { return &contacts; });
    bridge.cliCmdExecute("call");

    std::printf("cliCmdQuery with 1000 contacts in the name question (%d rounds)\n", rounds);
    for (const char* typed : {"a", "st", "sta", "bob 5", "station_99", "zzzz"}) {
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            bridge.cliCmdQuery(typed);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                             .count());
        }
        std::sort(ms.begin(), ms.end());
        // With 50 rounds the median is sorted entry 25 and p99 is entry 49, the slowest.
        std::printf("  %-12s median %7.3f ms   p99 %7.3f ms\n", typed, ms[ms.size() / 2],
                    ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
    }
    bridge.clear_running();
    return 0;
}
