// The engine host as the user interface sees it: the round trip of a
// GET_SETTING request from ctl_be_req through the settings store and back on
// ctl_be_rep (median and 99th percentile), then the CPU that the engine's
// threads use over 10 s with nothing to do.
//
//   backend_bench [directory]   (default: a new folder under $TMPDIR)
//
// The host runs with the program's own parts; the database is real.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "database/database.h"
#include "loopback_ports.h"
#include "settingsdbctrlmsg.pb.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

bool round_trips(int n, std::vector<double>& us) {
    const std::atomic<bool> running{true};
    SettingsDbCtrlMsg get;
    get.set_type(GET_SETTING);
    get.set_config_name("LinkTimeout");
    BackendMsg envelope;
    envelope.set_type(GET_SETTING);
    envelope.set_payload(get.SerializeAsString());
    const std::string request = envelope.SerializeAsString();
    for (int i = 0; i < n; ++i) {
        const auto t0 = steady::now();
        const bus::reply r = bus::request_for(mailbox::ctl_be_lock, mailbox::ctl_be_req,
                                              mailbox::ctl_be_rep, request, running, 5000);
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
        BackendMsg reply;
        SettingsDbCtrlMsg value;
        if (!r || !reply.ParseFromString(r.message) || reply.type() != GET_SETTING ||
            !value.ParseFromString(reply.payload()) || value.type() != OK) {
            std::fprintf(stderr, "request %d failed\n", i);
            return false;
        }
    }
    return true;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1])
                                  : fs::temp_directory_path() /
                                        ("backend_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);  // debug.log goes there too
    {
        // The modem's data server on free loopback ports, announcing to
        // loopback only.
        const int server_port = test_support::free_tcp_port_pair();
        const int advert_port = test_support::free_udp_port();
        if (server_port == 0 || advert_port == 0) return 1;
        {
            database db(dir.string());
            db.newSetting("nossModemServerPort", std::to_string(server_port));
            db.newSetting("modemServerMsDmtAdvertDest",
                          "127.0.0.1:" + std::to_string(advert_port));
        }
        backend::option_map options{{"db_path", dir.string()}};
        backend host(options);

        std::vector<double> us;
        round_trips(100, us);  // warm-up
        us.clear();
        constexpr int n = 2000;
        if (!round_trips(n, us)) return 1;
        std::printf("GET_SETTING round trip UI->store->UI (%d): median %8.1f us, p99 %8.1f us\n",
                    n, percentile(us, 0.5), percentile(us, 0.99));

        constexpr int idle_s = 10;
        const double cpu0 = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(idle_s));
        const double cpu = cpu_seconds() - cpu0;
        std::printf("idle CPU of the engine threads over %d s: %.2f s (%.1f%% of one core)\n",
                    idle_s, cpu, 100.0 * cpu / idle_s);
        host.stop();
    }
    fs::current_path(fs::temp_directory_path());
    if (argc <= 1) fs::remove_all(dir);
    return 0;
}
