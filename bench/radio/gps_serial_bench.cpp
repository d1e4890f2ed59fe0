// The GPS reader's costs.
//
// Prints how long a one-byte poll of a silent port takes with the reader's
// time-outs (the GPS thread must never spin freely, nor sleep long between
// bytes), how many bytes per second the NMEA line assembly takes, and how
// many bytes per second the whole reader takes from a pseudo-terminal, one
// serialWork() call per byte.

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "radio/gps.h"
#include "radio/serial_port.h"

using steady = std::chrono::steady_clock;

namespace {

const std::string sentence =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void silentPoll(const std::string& path) {
    serial::Serial port(path, 4800, serial::Timeout{1, 1, 1, 50, 0});
    std::vector<double> took;
    uint8_t b;
    for (int i = 0; i < 500; ++i) {
        const auto t0 = steady::now();
        port.read(&b, 1);
        took.push_back(ms(steady::now() - t0));
    }
    std::sort(took.begin(), took.end());
    std::printf("silent one-byte poll {1,1,1}: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                took[took.size() / 2], took[took.size() * 99 / 100], took.back());
}

void lineAssembly() {
    GpsIf gps;
    constexpr int n = 200'000;
    int fixes = 0;
    const auto t0 = steady::now();
    for (int i = 0; i < n; ++i)
        for (unsigned char c : sentence) fixes += gps.takeByte(c) == 1;
    const double s = ms(steady::now() - t0) / 1000;
    std::printf("line assembly and GGA parse: %.1f MB/s (%d fixes)\n",
                n * sentence.size() / s / 1e6, fixes);
}

void reader(int master, const std::string& path) {
    GpsIf gps;
    if (gps.openDriver(path, 4800, 8, 0, 1, false) != 0) return;
    constexpr int n = 2000;
    int fixes = 0;
    const auto t0 = steady::now();
    std::thread device([&] {
        for (int i = 0; i < n; ++i) {
            std::size_t off = 0;
            while (off < sentence.size()) {
                const ssize_t w = ::write(master, sentence.data() + off, sentence.size() - off);
                if (w > 0) off += static_cast<std::size_t>(w);
            }
        }
    });
    while (fixes < n) fixes += gps.serialWork() == 1;
    const double s = ms(steady::now() - t0) / 1000;
    device.join();
    std::printf("reader from a pty, one call per byte: %.0f bytes/s (%d fixes in %.2f s)\n",
                n * sentence.size() / s, fixes, s);
    // GpsIf's destructor closes the port; the reader thread is this one.
}

}  // namespace

int main() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    const std::string path = ::ttyname(slave);
    silentPoll(path);
    lineAssembly();
    reader(master, path);
    ::close(master);
    ::close(slave);
    return 0;
}
