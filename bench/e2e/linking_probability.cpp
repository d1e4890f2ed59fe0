// The share of ALE calls that link between two whole stations through white
// noise (3 kHz bandwidth), per signal-to-noise ratio.
//
//   linking_probability [calls per point = 100] [lowest dB = -6] [highest dB = 6]
//
// For each point, two stations start with that SNR on both receive paths and
// ABC calls XYZ `calls` times, one try each (CallRetryCount 0). A call has
// linked when ABC linked and XYZ heard the acknowledgement and linked too;
// the share of calls in which ABC alone linked is printed beside it. After
// each call both go back to idle: ABC hangs up, and XYZ leaves the link when
// it hears that or when its link time-out passes (LinkTimeout 10 s of
// engine time, which the stations count in air time).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "air_pair.h"

namespace {

struct point_result {
    int calls = 0;
    int linked = 0;         // both stations linked
    int caller_linked = 0;  // ABC linked (XYZ perhaps not)
};

const std::vector<std::string> common{"--set", "CallRetryCount=0", "--set", "LinkTimeout=10"};

std::vector<std::string> options(const std::string& own, double snr, int seed) {
    std::vector<std::string> all{"--own", own, "--snr", std::to_string(snr), "--seed",
                                 std::to_string(seed)};
    all.insert(all.end(), common.begin(), common.end());
    return all;
}

bool run_point(double snr, int calls, point_result& result) {
    air::pair air(AIR_STATION, options("ABC", snr, 1), options("XYZ", snr, 2));
    if (!air.start()) return false;
    air::station& abc = air.a();
    air::station& xyz = air.b();
    // The type of the first event of a set, as the station reports it.
    const auto first_of = [](air::station& s, const char* types) {
        const std::string got = s.run(std::string("waitany ") + types, "GOT");
        return got.size() > 4 ? std::atoi(got.c_str() + 4) : -1;
    };
    for (int i = 0; i < calls; ++i) {
        abc.run("clear", "CLEARED");
        xyz.run("clear", "CLEARED");
        if (abc.run("ale XYZ", "SENT").empty()) return false;
        // Linked, link failed (no response) or call aborted.
        const int outcome = first_of(abc, "1033,1032,1031");
        if (outcome < 0) return false;
        ++result.calls;
        if (outcome == 1033) {
            ++result.caller_linked;
            // XYZ answered: it links on the acknowledgement or gives up
            // when its acknowledgement time-out passes.
            if (first_of(xyz, "1033,1032") == 1033) ++result.linked;
            abc.run("hangup XYZ", "SENT");
            abc.run("wait 1034", "SEEN");
        }
        abc.run("idle", "IDLE");
        xyz.run("idle", "IDLE");
        std::fprintf(stderr, "\r%+5.1f dB: %d/%d", snr, result.linked, result.calls);
    }
    std::fprintf(stderr, "\n");
    return abc.finish() == 0 && xyz.finish() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 100;
    const int low = argc > 2 ? std::atoi(argv[2]) : -6;
    const int high = argc > 3 ? std::atoi(argv[3]) : 6;
    std::printf("%8s %8s %10s %14s\n", "SNR dB", "calls", "linked %", "caller only %");
    for (int snr = low; snr <= high; ++snr) {
        point_result result;
        if (!run_point(snr, calls, result)) {
            std::printf("%+8d  stations failed after %d calls\n", snr, result.calls);
            return 1;
        }
        std::printf("%+8d %8d %10.1f %14.1f\n", snr, result.calls,
                    100.0 * result.linked / result.calls,
                    100.0 * result.caller_linked / result.calls);
        std::fflush(stdout);
    }
    return 0;
}
