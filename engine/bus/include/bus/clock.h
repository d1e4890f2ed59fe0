#pragma once
// The engine's wall clock.
//
// Every deadline, time-out and periodic sleep of the engine reads time
// through bus::clock(). In the running program that is the system clock;
// tests install a bus::manual_clock and move time forward by hand, so a
// 60-second time-out is tested in a few milliseconds of real time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace bus {

using sys_clock = std::chrono::system_clock;
using time_point = sys_clock::time_point;

// A deadline that never comes (a wait for a signal only).
inline constexpr time_point no_deadline = time_point::max();

class wall_clock {
public:
    virtual ~wall_clock() = default;

    virtual time_point now() const = 0;

    // Sleeps on cv (lock held on entry and on return) until it is notified,
    // until this clock reads `deadline` or spuriously. Callers re-check their
    // condition and the clock in a loop.
    virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            time_point deadline) = 0;

    // Blocks the calling thread until this clock reads `deadline`.
    virtual void sleep_until(time_point deadline) = 0;
};

// The clock the engine uses now. Never null.
wall_clock& clock();

// Installs `c` as the engine's clock; nullptr restores the system clock.
// Tests call it before they start the threads under test.
void set_clock(wall_clock* c);

time_point now();
int64_t now_ms();  // milliseconds since 1970-01-01 UTC
int64_t now_us();  // microseconds since 1970-01-01 UTC

void sleep_for(std::chrono::nanoseconds d);

// A clock that only moves when told to. Waiters poll it in short real-time
// slices, so a thread waiting on a deadline notices an advance within about
// a millisecond.
class manual_clock : public wall_clock {
public:
    explicit manual_clock(time_point start = time_point{std::chrono::seconds{1'700'000'000}});

    time_point now() const override;
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    time_point deadline) override;
    void sleep_until(time_point deadline) override;

    void set(time_point t);
    void advance(std::chrono::nanoseconds d);

    // The earliest deadline a thread is waiting for now, in wait_until or
    // sleep_until (no_deadline: none waits for one). A test that moves the
    // clock from a thread of its own steps to it rather than past it, and
    // only while the code under test waits.
    time_point next_deadline() const;

private:
    // A wait on `deadline` for as long as it lives.
    class waiting;

    mutable std::mutex lock_;
    time_point now_;
    std::multiset<time_point> deadlines_;
};

// Installs a clock for the lifetime of the guard (tests).
class scoped_clock {
public:
    explicit scoped_clock(wall_clock& c) { set_clock(&c); }
    ~scoped_clock() { set_clock(nullptr); }
    scoped_clock(const scoped_clock&) = delete;
    scoped_clock& operator=(const scoped_clock&) = delete;
};

}  // namespace bus
