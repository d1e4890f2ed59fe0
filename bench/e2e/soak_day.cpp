// A simulated day on the air: two whole stations under seeded random
// traffic and injected faults (tests/e2e/soak.h), with every invariant the
// runner checks.
//
//   soak_day [seed = 1] [engine hours = 24] [transcript file] [wall minutes] [modem]
//
// With a wall-time limit the run ends early, checked as a whole, and
// prints the engine hours it reached. With `modem` 1 each station also runs
// its 110A modem and data server with a local client (a transcript file or
// "-" and a wall limit, 0 for none, come before it).
// Prints the run's figures; the exit code is 1 when any invariant was
// broken (each breach is listed).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak.h"

int main(int argc, char** argv) {
    const unsigned seed = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 1;
    const double hours = argc > 2 ? std::atof(argv[2]) : 24.0;
    if (!(hours > 0.0)) {
        std::fprintf(stderr, "usage: soak_day [seed] [engine hours]\n");
        return 2;
    }
    soak::runner run(AIR_STATION, seed, hours, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    if (argc > 4 && std::atol(argv[4]) > 0) {
        run.limit_wall_time(std::chrono::seconds(60 * std::atol(argv[4])));
    }
    const bool modem = argc > 5 && std::atoi(argv[5]) == 1;
    if (modem) run.enable_modem();
    const soak::figures f = run.run();
    std::printf("seed %u: %.2f engine hours in %.0f s wall\n", seed, f.engine_hours,
                f.wall_seconds);
    std::printf("calls %d, links %d, messages %d (%ld bytes; %d failed as told, %d without ARQ "
                "lost), soundings %d, faults injected %d\n",
                f.calls, f.links, f.messages, f.bytes, f.messages_failed, f.messages_lost_no_arq,
                f.soundings, f.faults);
    std::printf("longest PTT keying %.1f s\n", f.longest_key_s);
    if (modem) {
        static const char* const ways[] = {"MS-DMT -> STANAG-5066", "STANAG-5066 -> MS-DMT"};
        for (int w = 0; w < 2; ++w) {
            std::printf("110A %s: %d messages (%ld bytes): %d whole, %d damaged on the air, %d "
                        "never arrived, %d refused as told\n",
                        ways[w], f.data_sent[w], f.data_bytes[w], f.data_whole[w],
                        f.data_damaged[w], f.data_missing[w], f.data_refused[w]);
        }
        std::printf("110A messages arrived after the next had started %d; abandoned by a "
                    "client that vanished handing them over %d\n",
                    f.data_late, f.data_abandoned);
        std::printf("110A PTT time %.0f s\n", f.data_key_s);
    }
    std::printf("engine hours per wall minute %.2f\n",
                f.wall_seconds > 0 ? f.engine_hours / (f.wall_seconds / 60.0) : 0.0);
    std::printf("invariant violations %zu\n", f.violations.size());
    for (const std::string& v : f.violations) std::printf("  %s\n", v.c_str());
    if (argc > 3 && std::string(argv[3]) != "-") {
        // Every line both stations printed, to follow a breach back.
        if (FILE* out = std::fopen(argv[3], "w")) {
            std::fputs(run.transcript().c_str(), out);
            std::fclose(out);
        }
    }
    return f.violations.empty() ? 0 : 1;
}
