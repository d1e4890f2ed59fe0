/*
 * Checks a millisecond and a microsecond timer against a clock that moves only when a test moves
 * it, so every expected value is exact and does not depend on the speed of the machine. The
 * fixture puts that clock in place before a test body runs; a test then alternates between moving
 * the clock and reading the timer's state. One test adds a second thread that restarts a timer
 * while it is being read, and the last one checks the wall-clock reading, which follows the same
 * clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

#include "bus/clock.h"
#include "bus/timer.h"

using namespace std::chrono_literals;

namespace {

class TimerTest : public ::testing::Test {
protected:
    // Must stay above `use`, which refers to it: members are destroyed in reverse order, so the
    // clock outlives its user.
    bus::manual_clock clock;
    bus::scoped_clock use{clock};
};

TEST_F(TimerTest, StartedTimerExpiresStrictlyAfterItsDeadline) {
    TimerMs t;
    t.start(500);
    EXPECT_EQ(t.duration(), 500);
    EXPECT_EQ(t.remaining(), 500);
    EXPECT_FALSE(t.is_expired());
    clock.advance(500ms);
    EXPECT_EQ(t.remaining(), 0);
    EXPECT_FALSE(t.is_expired()) << "deadline equal to now is not yet expired";
    clock.advance(1ms);
    EXPECT_EQ(t.remaining(), -1);
    EXPECT_TRUE(t.is_expired());
    EXPECT_FALSE(t.is_stopped());
}

TEST_F(TimerTest, ZeroDurationExpiresAfterTheNextMillisecond) {
    TimerMs t;
    t.start(0);
    EXPECT_FALSE(t.is_expired());
    clock.advance(1ms);
    EXPECT_TRUE(t.is_expired());
}

TEST_F(TimerTest, DueTimeIsTheFirstReadingAtWhichTheTimerHasExpired) {
    TimerMs t;
    EXPECT_EQ(t.due_time(), bus::no_deadline) << "never started";
    t.start(250);
    const bus::time_point due = t.due_time();
    clock.set(due - 1ms);
    EXPECT_FALSE(t.is_expired());
    clock.set(due);
    EXPECT_TRUE(t.is_expired());

    t.start(100);
    clock.advance(40ms);
    t.pause();
    EXPECT_EQ(t.due_time(), bus::no_deadline) << "a paused timer is not running";
    t.resume();
    // 100 ms less the 40 already run leaves 60, and expiry comes one millisecond after the
    // deadline: 61.
    EXPECT_EQ(t.due_time(), clock.now() + 61ms);
    t.stop();
    EXPECT_EQ(t.due_time(), bus::no_deadline);
}

TEST_F(TimerTest, StopAndNeverStarted) {
    TimerMs t;
    EXPECT_TRUE(t.is_stopped());
    EXPECT_FALSE(t.is_expired());
    t.start(10);
    clock.advance(20ms);
    t.stop();
    EXPECT_TRUE(t.is_stopped());
    EXPECT_FALSE(t.is_expired());
    // A stopped timer counts as having its deadline at zero, so what remains is 0 minus now. The
    // held clock gives both sides the same reading.
    EXPECT_EQ(t.remaining(), -bus::now_ms());
}

TEST_F(TimerTest, PauseKeepsTheRemainderAndResumeRestoresIt) {
    TimerMs t;
    t.start(1000);
    clock.advance(700ms);
    t.pause();
    EXPECT_TRUE(t.is_stopped());
    EXPECT_FALSE(t.is_expired());
    clock.advance(1s);
    t.resume();
    // 1000 - 700 = 300: the second spent paused does not count.
    EXPECT_EQ(t.remaining(), 300);
    clock.advance(300ms);
    EXPECT_FALSE(t.is_expired());
    clock.advance(1ms);
    EXPECT_TRUE(t.is_expired());
}

TEST_F(TimerTest, PauseOnAnExpiredOrStoppedTimerChangesNothingAndResumeMakesItDue) {
    TimerMs expired;
    expired.start(10);
    clock.advance(20ms);
    expired.pause();
    EXPECT_TRUE(expired.is_expired()) << "pause ignores a timer already due";

    TimerMs stopped;
    stopped.pause();
    EXPECT_TRUE(stopped.is_stopped());
    stopped.resume();
    EXPECT_FALSE(stopped.is_stopped());
    EXPECT_EQ(stopped.remaining(), 0);
    clock.advance(1ms);
    EXPECT_TRUE(stopped.is_expired()) << "resume without pause makes the timer due at once";
}

TEST_F(TimerTest, CopyIsDueAtTheSameMomentAndIndependent) {
    TimerMs original;
    original.start(400);
    clock.advance(100ms);
    TimerMs copy(original);
    EXPECT_EQ(copy.remaining(), 300);
    EXPECT_EQ(copy.duration(), 400);
    original.stop();
    EXPECT_FALSE(copy.is_stopped());

    TimerMs assigned;
    assigned = copy;
    assigned = assigned;  // self-assignment must not deadlock
    EXPECT_EQ(assigned.remaining(), 300);
}

TEST_F(TimerTest, DurationMayBeReadWhileAnotherThreadRestartsTheTimer) {
    // duration() takes no lock; under ThreadSanitizer this shows it needs none.
    TimerMs t;
    std::atomic<bool> done{false};
    std::thread restarter([&] {
        // The durations only rise, so the reader can tell a stale value by its being smaller than
        // the last one seen.
        for (int32_t ms = 1; ms <= 2000; ++ms) t.start(ms);
        done = true;
    });
    int32_t last = 0;
    while (!done) {
        const int32_t seen = t.duration();
        EXPECT_GE(seen, last) << "a duration went back";
        last = seen;
    }
    restarter.join();
    EXPECT_EQ(t.duration(), 2000);
}

TEST_F(TimerTest, TimerUsStaysOnItsGridAndReanchorsAfterAStall) {
    TimerUs t;
    const int64_t t0 = bus::now_us();
    t.start(20000);
    for (int i = 1; i <= 5; ++i) {
        clock.advance(20ms);
        t.advance();
        EXPECT_EQ(t.remaining(), 20000) << "period " << i;
    }
    // The start and five steps put the deadline six periods after t0, with no drift added by the
    // calls.
    EXPECT_EQ(bus::now_us() + t.remaining(), t0 + 6 * 20000);

    // Now is t0 + 195000 and the deadline t0 + 120000. One more step would give t0 + 140000, still
    // in the past, so the timer starts afresh at t0 + 215000 and leaves the old grid.
    clock.advance(95ms);  // several missed periods
    t.advance();
    EXPECT_EQ(t.remaining(), 20000) << "re-anchored to now + period";

    t.stop();
    EXPECT_TRUE(t.is_stopped());
    t.advance();
    EXPECT_EQ(t.remaining(), 20000) << "advance on a stopped timer starts it one period from now";
}

TEST_F(TimerTest, WallClockNowHasMillisecondResolution) {
    std::tm noon{};
    noon.tm_year = 2026 - 1900;
    noon.tm_mon = 11;
    noon.tm_mday = 14;
    noon.tm_hour = 12;
    const std::time_t secs = timegm(&noon);
    // The 999 us are there to be cut off: the expected 250000 us is a whole number of
    // milliseconds, not rounded up to 251000.
    clock.set(bus::time_point{std::chrono::seconds(secs)} + 250ms + 999us);
    int32_t s = 0;
    int32_t us = 0;
    EXPECT_EQ(wall_clock_now(s, us), 0);
    EXPECT_EQ(s, secs);
    EXPECT_EQ(us, 250000);
}

}  // namespace
