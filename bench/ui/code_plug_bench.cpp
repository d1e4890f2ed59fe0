// Loading code plugs of the largest size a download accepts (1 MiB): one
// contact whose network and address pairs fill the file, every pair in a
// network of its own or all in one network, and a file of 1 MiB of
// channels. Prints the median and the slowest of a few loads, in wall time
// and in the loading thread's CPU time, after one load that warms up the
// process.
//
//   ui_code_plug_bench [directory]   (default: a new folder under $TMPDIR)

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "ui/qd_code_plug_loader.h"

using steady = std::chrono::steady_clock;

namespace {

constexpr int file_bytes = 1 << 20;

const char* const general =
    "[General]\nVersion=1.0\nDate=6 August 2019\nFormatVersion=1.0\n"
    "Created=14:32:00 Tuesday 05 Mar 2024\nComment=-- ADD COMMENT HERE --\n";

// A file of [General] and one section whose entries `entry(i)` gives until
// the file holds 1 MiB.
QByteArray plug(const char* section, const std::function<QByteArray(int)>& entry,
                const char* separator) {
    QByteArray text = QByteArray(general) + "[" + section + "]\n";
    if (separator == nullptr) {
        for (int i = 1; text.size() < file_bytes; ++i) text += entry(i);
        return text;
    }
    // One line: the contact's name, title and flag, then the pairs.
    text += "Contact1=Big;Net control;1";
    for (int i = 1; text.size() < file_bytes - 1; ++i) text += separator + entry(i);
    return text + "\n";
}

// CPU time of this thread: on a shared machine the wall time also counts
// the waits for a core.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void measure(const char* what, const QString& path, int runs) {
    std::vector<double> ms, cpu;
    std::ostringstream discard;
    std::streambuf* out = std::cout.rdbuf(discard.rdbuf());
    int result = 0;
    for (int i = 0; i < runs; ++i) {
        QdCodePlugLoader loader;
        const auto t0 = steady::now();
        const double c0 = thread_cpu_ms();
        result |= loader.loadCodePlugFile(QUrl::fromLocalFile(path).toString());
        cpu.push_back(thread_cpu_ms() - c0);
        ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - t0).count());
        discard.str({});
    }
    std::cout.rdbuf(out);
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-46s %d loads: median %8.1f ms (CPU %7.1f ms), slowest %8.1f ms (CPU %7.1f ms)%s\n",
                what, runs, ms[ms.size() / 2], cpu[cpu.size() / 2], ms.back(), cpu.back(),
                result == 0 ? "" : " (load failed)");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"1 MiB, one contact, a network per pair",
         plug("Contacts", [](int i) { return "N" + QByteArray::number(i) + ";A" + QByteArray::number(i); }, ";")},
        {"1 MiB, one contact, all pairs in one network",
         plug("Contacts", [](int i) { return "N1;A" + QByteArray::number(i); }, ";")},
        {"1 MiB of channels",
         plug("Channels",
              [](int i) {
                  return "Channel" + QByteArray::number(i) + "=CH" + QByteArray::number(i) +
                         ",7102500,7102500,1,1,0\n";
              },
              nullptr)},
    };
    QStringList paths;
    for (const auto& c : cases) {
        paths << dir + QStringLiteral("/plug%1.qdp").arg(paths.size() + 1);
        QFile f(paths.last());
        if (!f.open(QIODevice::WriteOnly) || f.write(c.text) != c.text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(paths.last()));
            return 1;
        }
    }
    // The first load of a fresh process also pays for growing its heap,
    // which the application has done long before its first code plug.
    measure("first load in a fresh process (channels)", paths.last(), 1);
    for (int i = 0; i < paths.size(); ++i) measure(cases[i].what, paths.at(i), 5);
    return 0;
}
