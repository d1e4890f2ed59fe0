// Link-quality statistics through the request/reply mailboxes, as the link
// controller and the user interface ask for them: LQA_GET_SORTED (7 days of
// 2-hour windows, ranked) and LQA_GET_HISTORICAL (7 days, 24 hours) for 20
// frequencies, against 100,000 rows stamped over the last 7 days. Prints the
// median and 99th percentile of each, for the rows all belonging to the
// station asked about (the worst case) and spread over 20 stations. Then
// purges all 100,000 rows while GET_SETTING requests go on, and prints how
// long the purge took and the longest a settings request waited.
//
//   lqa_bench [directory]   (default: a new folder under $TMPDIR)

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "database/database.h"
#include "lqadbctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// CPU time of the whole process: while the requester waits, that is the
// database thread's work, whatever else the machine runs.
double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

constexpr int row_count = 100'000;
constexpr int frequency_count = 20;
constexpr int64_t day_ms = 86'400'000;

std::vector<double> frequencies() {
    std::vector<double> out;
    for (int i = 0; i < frequency_count; ++i) out.push_back(2'000'000.0 + i * 1'250'000.0);
    return out;
}

// Fills lqa.db with a connection of our own, in one transaction.
bool fill(const fs::path& file, int stations, int64_t now) {
    sqlite3* conn = nullptr;
    if (sqlite3_open(file.c_str(), &conn) != SQLITE_OK) return false;
    sqlite3_exec(conn, "BEGIN; DELETE FROM LQA;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(conn, "INSERT INTO LQA VALUES (?1,?2,?3,?4,?5,?6,?7);", -1, &insert,
                       nullptr);
    std::mt19937_64 rng(8);
    const auto freqs = frequencies();
    const char* sources[] = {"local", "local", "SITE1", "SITE2"};
    // The store appends rows as they are measured: oldest first.
    std::vector<int64_t> stamps;
    for (int i = 0; i < row_count; ++i)
        stamps.push_back(now - static_cast<int64_t>(rng() % (7 * day_ms)));
    std::sort(stamps.begin(), stamps.end());
    for (int i = 0; i < row_count; ++i) {
        const std::string station = "STN" + std::to_string(i % stations);
        const std::string name = "CH" + std::to_string(i % frequency_count);
        sqlite3_bind_int64(insert, 1, stamps[static_cast<std::size_t>(i)]);
        sqlite3_bind_text(insert, 2, station.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4,
                           static_cast<int64_t>(freqs[(i / stations) % frequency_count]));
        sqlite3_bind_int(insert, 5, static_cast<int>(rng() % 32));
        sqlite3_bind_int(insert, 6, static_cast<int>(rng() % 32));
        sqlite3_bind_text(insert, 7, sources[rng() % 4], -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(conn, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(conn);
    return ok;
}

void measure(const char* what, const LqaDbCtrlMsg& request, int n) {
    std::atomic<bool> running{true};
    const std::string entry = request.SerializeAsString();
    std::vector<double> ms, cpu;
    std::size_t records = 0;
    for (int i = 0; i < n; ++i) {
        const double c0 = cpu_ms();
        const auto t0 = steady::now();
        const bus::reply r = bus::request(mailbox::lqadb_ctrl_lock, mailbox::lqadb_ctrl_req,
                                          mailbox::lqadb_ctrl_rep, entry, running);
        ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - t0).count());
        cpu.push_back(cpu_ms() - c0);
        LqaDbCtrlMsg reply;
        if (!r || !reply.ParseFromString(r.message) || reply.type() != OK) {
            std::fprintf(stderr, "%s: request %d failed\n", what, i);
            return;
        }
        records = static_cast<std::size_t>(reply.sorted_lqas_size() + reply.historical_lqas_size());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf(
        "  %-18s %3d requests (%zu records): min %6.2f ms, median %6.2f ms, "
        "p99 %6.2f ms; CPU median %6.2f ms\n",
        what, n, records, ms.front(), ms[ms.size() / 2],
        ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], cpu[cpu.size() / 2]);
}

void run_case(const fs::path& dir, int stations, int64_t now) {
    if (!fill(dir / "lqa.db", stations, now)) {
        std::fprintf(stderr, "cannot fill %s\n", (dir / "lqa.db").c_str());
        return;
    }
    std::printf("%d rows, %d frequencies, %d station(s), over 7 days:\n", row_count,
                frequency_count, stations);
    LqaDbCtrlMsg sorted;
    sorted.set_type(LQA_GET_SORTED);
    sorted.set_address("STN0");
    for (double f : frequencies()) sorted.add_freqs(f);
    sorted.set_days(7);
    sorted.set_window_hours(2);
    sorted.set_sorted(true);
    measure("LQA_GET_SORTED", sorted, 50);

    LqaDbCtrlMsg history;
    history.set_type(LQA_GET_HISTORICAL);
    history.set_address("STN0");
    for (double f : frequencies()) history.add_freqs(f);
    history.set_days(7);
    measure("LQA_GET_HISTORICAL", history, 50);
}

// A purge of every row (LQA_DELETE_OLDER_THAN 0 days) with GET_SETTING sent
// all the while from another requester: how long the purge takes and how
// long a settings request waits behind it.
void purge_case(const fs::path& dir, int64_t now) {
    if (!fill(dir / "lqa.db", 1, now)) {
        std::fprintf(stderr, "cannot fill %s\n", (dir / "lqa.db").c_str());
        return;
    }
    std::atomic<bool> running{true};
    std::atomic<bool> purging{true};
    double purge_ms = 0;
    bool purged = false;
    std::thread purge([&] {
        LqaDbCtrlMsg request;
        request.set_type(LQA_DELETE_OLDER_THAN);
        request.set_older_than_days(0);
        const auto t0 = steady::now();
        const bus::reply r = bus::request(mailbox::lqadb_ctrl_lock, mailbox::lqadb_ctrl_req,
                                          mailbox::lqadb_ctrl_rep, request.SerializeAsString(),
                                          running);
        purge_ms = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
        LqaDbCtrlMsg reply;
        purged = r && reply.ParseFromString(r.message) && reply.type() == OK;
        purging = false;
    });
    SettingsDbCtrlMsg get;
    get.set_type(GET_SETTING);
    get.set_config_name("myCall");
    const std::string entry = get.SerializeAsString();
    std::vector<double> ms;
    while (purging) {
        const auto t0 = steady::now();
        const bus::reply r = bus::request(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                                          mailbox::settingsdb_ctrl_rep, entry, running);
        if (!r) break;
        ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - t0).count());
    }
    purge.join();
    sqlite3* conn = nullptr;
    long left = -1;
    if (sqlite3_open((dir / "lqa.db").c_str(), &conn) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(conn, "SELECT COUNT(*) FROM LQA;", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            left = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(conn);
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) ms.push_back(0);
    std::printf("purge of %d rows: %s in %.0f ms, %ld rows left; GET_SETTING during it: %zu "
                "requests, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                row_count, purged ? "OK" : "FAILED", purge_ms, left, ms.size(), ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_dir = argc < 2;
    const fs::path dir =
        own_dir ? fs::temp_directory_path() / ("lqa_bench_" + std::to_string(::getpid()))
                : fs::path(argv[1]);
    fs::create_directories(dir);
    int rc = 0;
    try {
        database db(dir.string());
        bus::drain(mailbox::log);
        const int64_t now = bus::now_ms();
        run_case(dir, 1, now);
        run_case(dir, 20, now);
        purge_case(dir, now);
    } catch (int code) {
        std::fprintf(stderr, "the database could not be opened in %s\n", dir.c_str());
        rc = 1;
    }
    if (own_dir) fs::remove_all(dir);
    return rc;
}
