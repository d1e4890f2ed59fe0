// Settings requests through the request/reply mailboxes, as every component
// makes them: GET_SETTING and MOD_SETTING round trips per second, with the
// median and 99th percentile, against a database in a temporary directory
// that holds the default settings.
//
//   database_bench [directory]   (default: a new folder under $TMPDIR)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "database/database.h"
#include "database/default_settings.h"
#include "settingsdbctrlmsg.pb.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// Times n requests of one type, all on the same setting. n must be at least 1, as the median and
// p99 are read from the sorted samples by index: 2500 and 4950 for 5000 trips.
void measure(const char* what, MessageType type, int n) {
    std::atomic<bool> running{true};
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(n));
    const auto start = steady::now();
    for (int i = 0; i < n; ++i) {
        SettingsDbCtrlMsg m;
        m.set_type(type);
        m.set_config_name("LinkTimeout");
        // Values run from 100 to 149 and start over, so two successive requests never carry the
        // same one and each asks for a real change.
        if (type == MOD_SETTING) m.set_config_value(std::to_string(100 + i % 50));
        // Serializing the request falls inside the timed span, as it happens in the argument list
        // of the call.
        const auto t0 = steady::now();
        const bus::reply r = bus::request(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                                          mailbox::settingsdb_ctrl_rep, m.SerializeAsString(), running);
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
        SettingsDbCtrlMsg reply;
        if (!r || !reply.ParseFromString(r.message) || reply.type() != OK) {
            std::fprintf(stderr, "%s: request %d failed\n", what, i);
            return;
        }
        // Nothing else in this program reads these mailboxes, so change events are emptied after
        // each modification to keep them from piling up. The latency sample is already taken, but
        // the overall rate includes the draining.
        if (type == MOD_SETTING)
            for (auto* box : {&mailbox::settingsdb_events_modem, &mailbox::settingsdb_events_lc,
                              &mailbox::settingsdb_events_rd, &mailbox::settingsdb_events_be})
                bus::drain(*box);
    }
    const double s = std::chrono::duration<double>(steady::now() - start).count();
    std::sort(us.begin(), us.end());
    std::printf("%-12s %6d round trips: %8.1f per second, median %7.1f us, p99 %7.1f us\n", what,
                n, n / s, us[us.size() / 2], us[us.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_dir = argc < 2;
    const fs::path dir = own_dir ? fs::temp_directory_path() /
                                       ("database_bench_" + std::to_string(::getpid()))
                                 : fs::path(argv[1]);
    fs::create_directories(dir);
    int rc = 0;
    try {
        database db(dir.string());
        // The defaults must be in place before LinkTimeout is requested.
        insert_default_settings(db);
        bus::drain(mailbox::log);
        // Reads come first and see the default value; the 500 modifications then leave LinkTimeout
        // at 149.
        measure("GET_SETTING", GET_SETTING, 5000);
        measure("MOD_SETTING", MOD_SETTING, 500);
    } catch (int code) {
        std::fprintf(stderr, "the database could not be opened in %s\n", dir.c_str());
        rc = 1;
    }
    // Runs after a failed open too, and only once the database object has been destroyed at the
    // end of the try block.
    if (own_dir) fs::remove_all(dir);
    return rc;
}
