#pragma once
// Deadline timers on the engine's wall clock (bus::clock()).
//
// Neither timer runs a thread or calls back: owners look at them on each pass
// of their own loops, and sleep until the earliest due_time() of the timers
// they wait for (bus::wakeup). Deadlines are absolute clock readings, so a
// change of the system time moves every running timer.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "bus/clock.h"

// A millisecond deadline with pause and resume. Embedded in every network
// record; copying takes both timers' locks together.
class TimerMs {
public:
    TimerMs() = default;
    TimerMs(const TimerMs& other);
    TimerMs& operator=(const TimerMs& other);

    // deadline = now + ms; restarts a running timer.
    void start(int32_t ms);
    // The argument of the last start (read without the lock).
    int32_t duration() const { return duration_.load(); }
    // deadline - now in ms: negative once due; -now on a timer not running.
    int64_t remaining();
    void stop();
    // True when not running: stopped, paused or never started.
    bool is_stopped();
    // Only a running timer that is not yet due: keeps what is left and stops.
    void pause();
    // Always: deadline = now + what pause kept (so a timer that was not
    // paused becomes due at once); the kept time is cleared.
    void resume();
    // Strict: a deadline equal to the current millisecond is not expired.
    bool is_expired();
    // The first engine-clock reading at which is_expired() is true;
    // bus::no_deadline when the timer is not running.
    bus::time_point due_time();

private:
    int64_t deadline_ = 0;
    int64_t saved_remaining_ = 0;
    mutable std::mutex lock_;
    std::atomic<int32_t> duration_{0};
};

// A microsecond deadline with a periodic advance that skips missed periods
// rather than catching up in a burst (the modem's sample pacing).
class TimerUs {
public:
    TimerUs() = default;
    TimerUs(const TimerUs&) = delete;
    TimerUs& operator=(const TimerUs&) = delete;

    void start(int32_t us);
    void stop();
    bool is_stopped();
    int64_t remaining();
    void advance();

private:
    int64_t deadline_ = 0;
    std::mutex lock_;
    int32_t period_ = 0;
};

// Seconds since 1970-01-01 UTC and the microseconds within that second, at
// millisecond resolution (the microseconds are the milliseconds x 1000).
// Returns 0.
int wall_clock_now(int32_t& seconds, int32_t& microseconds);
