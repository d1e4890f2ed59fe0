// Channel lookups through the request/reply mailboxes against a table of
// 10,000 channels: FIND_CHANNEL by frequency, FIND_CHANNELS with ten
// frequencies, GET_CHANNELS_FILTERED with filters of many, some and one
// match, and the whole list. Prints round trips per second with the median
// and 99th percentile of the latency.
//
//   channel_bench [directory]   (default: a new folder under $TMPDIR)

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "database/database.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// The highest index, 9999, gives 1600000 + 9999 * 2840 = 29997160 Hz, just under 30 MHz. A larger
// count moves the table past that, and from 100,000 up the five-digit names grow longer.
constexpr int channel_count = 10000;
constexpr const char* modes[] = {"USB", "LSB", "AM", "FM"};

// Whole Hz spread over the HF range, no two alike.
int64_t frequency_of(int i) { return 1600000 + int64_t{i} * 2840; }

// Fills the table in one transaction with a connection of our own: one
// request per channel would commit 10,000 times.
bool fill_channels(const fs::path& file) {
    sqlite3* conn = nullptr;
    // Each later step runs only while ok holds, so the first failure skips the rest, yet the
    // finalize and close at the end run on every path. Finalizing a null statement does nothing.
    bool ok = sqlite3_open((file).c_str(), &conn) == SQLITE_OK &&
              sqlite3_exec(conn, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(conn,
                                  "INSERT INTO CHANNEL (name,frequency,mode,scan,tx,bandRxEnable,"
                                  "bandTxEnable,traffic) VALUES (?1,?2,?3,?4,1,1,1,0);",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < channel_count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CH%05d", i);
        // SQLite must copy the name, since the buffer is gone after this pass. The mode strings
        // live as long as the program and can be bound without a copy.
        sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, frequency_of(i));
        sqlite3_bind_text(insert, 3, modes[i % 4], -1, SQLITE_STATIC);
        // Row 5, for example, becomes CH00005 at 1614200 Hz, LSB, with scan 1. As the mode repeats
        // every four rows and scan every two, USB and AM rows have scan 0, LSB and FM rows scan 1.
        sqlite3_bind_int(insert, 4, i % 2);
        // A stepped statement must be reset before it takes new values.
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(conn, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    // If the commit was not reached, closing the connection rolls the open transaction back, so a
    // failed fill leaves no partial rows.
    sqlite3_close(conn);
    return ok;
}

// n round trips of the requests `make` builds; prints the figures.
void measure(const char* what, int n, const std::function<ChannelDbCtrlMsg(int)>& make) {
    std::atomic<bool> running{true};
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(n));
    std::size_t rows = 0;
    const auto start = steady::now();
    for (int i = 0; i < n; ++i) {
        // Built and serialized before the clock starts, so a sample holds only the round trip. The
        // overall rate, timed from outside the loop, includes this work and the parsing of the
        // reply.
        const std::string request = make(i).SerializeAsString();
        const auto t0 = steady::now();
        const bus::reply r = bus::request(mailbox::channeldb_ctrl_lock, mailbox::channeldb_ctrl_req,
                                          mailbox::channeldb_ctrl_rep, request, running);
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
        ChannelDbCtrlMsg reply;
        // The reply is parsed only if one came. A failure ends this measurement without figures,
        // and main goes on to the next one.
        if (!r || !reply.ParseFromString(r.message) || reply.type() != OK) {
            std::fprintf(stderr, "%s: request %d failed\n", what, i);
            return;
        }
        // A reply with an empty channel list counts as one row. The average printed below is an
        // integer division, so it is rounded down.
        rows += static_cast<std::size_t>(std::max(reply.channels_size(), 1));
    }
    const double s = std::chrono::duration<double>(steady::now() - start).count();
    // The percentiles are read by position and need sorted samples: for 2000 trips, entries 1000
    // and 1980. With 100 trips the p99 is entry 99, the slowest one. n must be at least 1.
    std::sort(us.begin(), us.end());
    std::printf("%-34s %5d round trips: %8.1f per second, median %8.1f us, p99 %8.1f us, %6zu rows "
                "each\n",
                what, n, n / s, us[us.size() / 2], us[us.size() * 99 / 100],
                rows / static_cast<std::size_t>(n));
}

ChannelDbCtrlMsg request(MessageType type) {
    ChannelDbCtrlMsg m;
    m.set_type(type);
    return m;
}

// The filter text travels in the name field of the message.
ChannelDbCtrlMsg filtered(const char* text) {
    ChannelDbCtrlMsg m = request(GET_CHANNELS_FILTERED);
    m.set_name(text);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_dir = argc < 2;
    const fs::path dir = own_dir ? fs::temp_directory_path() /
                                       ("channel_bench_" + std::to_string(::getpid()))
                                 : fs::path(argv[1]);
    fs::create_directories(dir);
    int rc = 0;
    try {
        // The store creates the table; the rows go in while it is closed.
        { database creating(dir.string()); }
        if (!fill_channels(dir / "channel.db")) {
            std::fprintf(stderr, "the channel table could not be filled in %s\n", dir.c_str());
            rc = 1;
        } else {
            database db(dir.string());
            bus::drain(mailbox::log);
            std::printf("%d channels\n", channel_count);
            // A fixed seed repeats the same draws on each run. The first two measurements share
            // the generator, so the second continues where the first stopped.
            std::mt19937 pick(1);
            std::uniform_int_distribution<int> any(0, channel_count - 1);
            measure("FIND_CHANNEL by frequency", 2000, [&](int) {
                ChannelDbCtrlMsg m = request(FIND_CHANNEL);
                // Asks slightly off the stored whole number, such as 1602840.4 for channel 1 at
                // 1602840, so an exact comparison with the column would find nothing.
                m.set_frequency(static_cast<double>(frequency_of(any(pick))) + 0.4);
                return m;
            });
            measure("FIND_CHANNELS, ten frequencies", 200, [&](int) {
                ChannelDbCtrlMsg m = request(FIND_CHANNELS);
                for (int k = 0; k < 10; ++k)
                    m.add_frequencies(static_cast<double>(frequency_of(any(pick))));
                return m;
            });
            // Among the names and modes, this text occurs only in the mode of every fourth row,
            // 2500 in all. The next filter occurs in 20 names, such as CH00710 and CH07105, and
            // the last in one. The lower-case letters match the stored capitals only if case is
            // ignored.
            measure("GET_CHANNELS_FILTERED \"usb\"", 200, [](int) { return filtered("usb"); });
            measure("GET_CHANNELS_FILTERED \"710\"", 200, [](int) { return filtered("710"); });
            measure("GET_CHANNELS_FILTERED \"ch04321\"", 200,
                    [](int) { return filtered("ch04321"); });
            measure("GET_CHANNELS", 100, [](int) { return request(GET_CHANNELS); });
        }
    } catch (int code) {
        std::fprintf(stderr, "the database could not be opened in %s\n", dir.c_str());
        rc = 1;
    }
    bus::drain(mailbox::log);
    // The store went out of scope with the try block, so it is closed before its folder goes. A
    // directory named on the command line is kept.
    if (own_dir) fs::remove_all(dir);
    return rc;
}
