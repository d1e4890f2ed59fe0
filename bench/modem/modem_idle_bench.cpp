// CPU time that the modem's four threads take while nothing happens: 10 s
// of silent input paced like a sound card, the engine's default settings
// (110A receiver built, no data server).
//
// Prints the process CPU time over the run as a share of one core.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_fixture.h"
#include "modem/modem.h"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main() {
    using namespace std::chrono_literals;
    modem_bench::settings_store store;
    modem_bench::silent_card card;
    ulmar::modem modem(&card, 0);
    std::this_thread::sleep_for(1s);  // past the construction
    const double cpu_start = cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const double cpu = cpu_seconds() - cpu_start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("modem idle: %.3f s CPU over %.1f s = %.2f %% of one core\n", cpu, wall,
                100.0 * cpu / wall);
    card.stopping = true;
    modem.stop();
    return 0;
}
