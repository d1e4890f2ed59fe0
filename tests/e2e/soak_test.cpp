// A short seed of the long run (tests/e2e/soak.h): 6 minutes of engine
// time with random traffic, faults and noise between two whole stations,
// their resources sampled every 3 minutes; no invariant may break. The
// full day runs in the soak_day benchmark: an hour of engine time takes
// about two minutes of two cores, too long for the suite.
#include <gtest/gtest.h>

#include <iostream>

#include "soak.h"

namespace {

TEST(Soak, SixMinutesOfTrafficKeepEveryInvariant) {
    soak::runner run(AIR_STATION, 1, 6.0 / 60.0, {}, 180.0);
    const soak::figures f = run.run();
    EXPECT_GE(f.engine_hours, 6.0 / 60.0);
    EXPECT_GT(f.calls, 0);
    EXPECT_GT(f.soundings, 0);
    for (const std::string& v : f.violations) ADD_FAILURE() << v;
    if (!f.violations.empty()) std::cout << run.transcript();
}

}  // namespace
