// The Micom-3 driver's costs at 9600 baud against a radio on a
// pseudo-terminal that answers at once: openDriver (the RTS/DTR pulse and
// the 16 acknowledged control words of the data-mode sequence) and
// setFrequency (receive and transmit frequency, each answered by a result
// frame that the driver acknowledges).

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "drivers/micom3.h"
#include "drivers/micom3_packet.h"

using steady = std::chrono::steady_clock;

namespace {

// Wraps the payload with the driver's own Micom3Packet, so the simulated radio's framing matches
// what the driver uses.
void send_frame(int fd, std::vector<unsigned char> payload) {
    cmd_t out;
    Micom3Packet::make(std::move(payload)).serialize(out);
    if (::write(fd, out.data(), out.size()) < 0) std::perror("write");
}

// Acknowledges control words and answers frequency commands at once.
void play(int fd, const std::atomic<bool>& running) {
    std::vector<unsigned char> frame;
    while (running) {
        pollfd p{fd, POLLIN, 0};
        // The 5 ms timeout brings the loop back to its running check even when the line is silent,
        // which lets main join this thread.
        if (::poll(&p, 1, 5) <= 0) continue;
        unsigned char b = 0;
        if (::read(fd, &b, 1) != 1) return;
        // Bytes ahead of a 0x24 are dropped only between frames; inside a frame 0x24 is ordinary
        // data.
        if (frame.empty() && b != 0x24) continue;
        frame.push_back(b);
        // The second byte sets the length: a value of 1 completes the frame at 6 bytes, 2 at 7.
        if (frame.size() < 2 || frame.size() < 5u + frame[1]) continue;
        const unsigned char op = frame.size() > 3 ? frame[3] : 0;
        // Frames with any other opcode are consumed without an answer.
        if (op == 0x36) send_frame(fd, {0xF3});
        if (op == 0x05 || op == 0x07) send_frame(fd, {op, 0x01});
        frame.clear();
    }
}

// Sorts its own copy. The samples must not be empty and p must stay below 100: with 20 samples,
// p50 reads index 10 and p99 index 19.
double percentile(std::vector<double> v, int p) {
    std::sort(v.begin(), v.end());
    return v[v.size() * p / 100];
}

}  // namespace

int main() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
    const std::string path = ::ttyname(slave);
    std::atomic<bool> running{true};
    // std::thread copies its arguments and an atomic cannot be copied, hence the reference
    // wrapper.
    std::thread radio(play, master, std::cref(running));

    std::vector<double> opens, tunes;
    for (int i = 0; i < 20; ++i) {
        Micom3 driver;
        std::map<std::string, std::string> args = {{"name", path},    {"baud", "9600"},
                                                   {"bits", "8"},     {"parity", "0"},
                                                   {"stopbits", "1"}, {"rtscts", "0"},
                                                   {"agc", "AGC-F"}};
        // Started after the argument map is built, so only openDriver is timed.
        auto start = steady::now();
        if (driver.openDriver(args) != 0) return 1;
        opens.push_back(std::chrono::duration<double, std::milli>(steady::now() - start).count());
        for (int k = 0; k < 10; ++k) {
            start = steady::now();
            driver.setFrequency(7000000.0 + 1000.0 * k, 0);
            tunes.push_back(
                std::chrono::duration<double, std::milli>(steady::now() - start).count());
        }
        // The slave descriptor held by main stays open across this close; otherwise the master
        // could report a hangup and end play.
        driver.closeDriver();
    }
    std::printf("openDriver (16 control words): p50 %7.2f ms  p99 %7.2f ms  (%zu opens)\n",
                percentile(opens, 50), percentile(opens, 99), opens.size());
    std::printf("setFrequency (rx + tx frame):  p50 %7.2f ms  p99 %7.2f ms  (%zu calls)\n",
                percentile(tunes, 50), percentile(tunes, 99), tunes.size());
    // Clear the flag before joining, and join before closing, so play never polls a closed
    // descriptor.
    running = false;
    radio.join();
    ::close(master);
    ::close(slave);
    return 0;
}
