// The flrig driver's PTT read, which the radio controller polls every
// 250 ms while the transmitter is keyed: round trips of getPtt against a
// fake flrig on loopback and, when one runs on 127.0.0.1:<port> (the
// argument), against the real flrig.
//
//   flrig_bench [port of a running flrig]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/flrig.h"
#include "fake_flrig.h"

using steady = std::chrono::steady_clock;

namespace {

void measure(const char* what, const std::string& host, int port, int rounds) {
    FlRig driver;
    driver.changeRadio(host, port);
    std::map<std::string, std::string> args = {{"agc", "AGC-F"}};
    if (driver.openDriver(args) != 0) {
        std::printf("%-28s not reachable on %s:%d\n", what, host.c_str(), port);
        return;
    }
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const auto start = steady::now();
        driver.getPtt(0);
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("%-28s getPtt round trip: p50 %8.1f us  p99 %8.1f us  (%d calls)\n", what,
                us[us.size() / 2], us[us.size() * 99 / 100], rounds);
    driver.closeDriver();
}

}  // namespace

int main(int argc, char** argv) {
    {
        radio_test::FakeFlrig fake;
        measure("fake flrig (loopback)", "127.0.0.1", fake.port(), 2000);
    }
    if (argc > 1) measure("real flrig", "127.0.0.1", std::atoi(argv[1]), 500);
    return 0;
}
