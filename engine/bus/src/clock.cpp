/*
 * Puts time readings and timed waits behind one replaceable clock. Callers reach it through an
 * atomic pointer that starts at the system clock and can be switched to another, such as a
 * manual_clock, whose time moves only by set() and advance(). The manual clock notes the deadline
 * of each wait in progress, so next_deadline() can tell how far to advance.
 */
#include "bus/clock.h"

#include <atomic>
#include <thread>

namespace bus {
namespace {

class system_wall_clock final : public wall_clock {
public:
    time_point now() const override { return sys_clock::now(); }

    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    time_point deadline) override {
        cv.wait_until(lock, deadline);
    }

    void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
};

system_wall_clock system_clock_instance;
std::atomic<wall_clock*> current_clock{&system_clock_instance};

// Real time between two looks at the manual clock: set() and advance() notify nobody, so a waiter
// sees the new time at its next slice.
constexpr auto manual_slice = std::chrono::microseconds(500);

}  // namespace

wall_clock& clock() { return *current_clock.load(std::memory_order_acquire); }

// Null brings the system clock back. The pointer is not owned, so the clock has to outlive its
// use.
void set_clock(wall_clock* c) {
    current_clock.store(c ? c : &system_clock_instance, std::memory_order_release);
}

time_point now() { return clock().now(); }

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(now().time_since_epoch()).count();
}

void sleep_for(std::chrono::nanoseconds d) {
    // One reference serves both calls, so a set_clock() in between cannot mix two clocks.
    auto& c = clock();
    c.sleep_until(c.now() + std::chrono::duration_cast<sys_clock::duration>(d));
}

manual_clock::manual_clock(time_point start) : now_(start) {}

class manual_clock::waiting {
public:
    waiting(manual_clock& clock, time_point deadline) : clock_(clock) {
        std::lock_guard<std::mutex> guard(clock_.lock_);
        entry_ = clock_.deadlines_.insert(deadline);
    }
    ~waiting() {
        std::lock_guard<std::mutex> guard(clock_.lock_);
        // Erasing by iterator removes just this wait's entry when several share a deadline.
        clock_.deadlines_.erase(entry_);
    }
    waiting(const waiting&) = delete;
    waiting& operator=(const waiting&) = delete;

private:
    manual_clock& clock_;
    std::multiset<time_point>::iterator entry_;
};

time_point manual_clock::now() const {
    std::lock_guard<std::mutex> guard(lock_);
    return now_;
}

// Returns after a notify or one slice, often before the deadline, so the caller has to loop on its
// own condition, as mailbox::wait_for() does.
void manual_clock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              time_point deadline) {
    if (now() >= deadline) return;
    const waiting noted(*this, deadline);
    cv.wait_for(lock, manual_slice);
}

void manual_clock::sleep_until(time_point deadline) {
    const waiting noted(*this, deadline);
    while (now() < deadline) std::this_thread::sleep_for(manual_slice);
}

void manual_clock::set(time_point t) {
    std::lock_guard<std::mutex> guard(lock_);
    now_ = t;
}

void manual_clock::advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> guard(lock_);
    now_ += std::chrono::duration_cast<sys_clock::duration>(d);
}

time_point manual_clock::next_deadline() const {
    std::lock_guard<std::mutex> guard(lock_);
    return deadlines_.empty() ? no_deadline : *deadlines_.begin();
}

}  // namespace bus
