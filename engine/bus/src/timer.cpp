/*
 * Keeps deadlines as absolute engine-clock readings and compares them with the clock on each
 * query. In both timers a deadline of 0 means not running, so stop() just writes 0. Each timer's
 * lock guards its deadline, so one thread may restart it while another polls.
 */
#include "bus/timer.h"

#include "bus/clock.h"

TimerMs::TimerMs(const TimerMs& other) {
    // Only the source is locked: no other thread can reach an object still being built.
    std::lock_guard<std::mutex> guard(other.lock_);
    deadline_ = other.deadline_;
    saved_remaining_ = other.saved_remaining_;
    duration_ = other.duration_.load();
}

TimerMs& TimerMs::operator=(const TimerMs& other) {
    // Self-assignment has to leave first, as the next line would lock one mutex twice. scoped_lock
    // takes both without deadlock even when a = b and b = a run together.
    if (this == &other) return *this;
    std::scoped_lock both(lock_, other.lock_);
    deadline_ = other.deadline_;
    saved_remaining_ = other.saved_remaining_;
    duration_ = other.duration_.load();
    return *this;
}

void TimerMs::start(int32_t ms) {
    std::lock_guard<std::mutex> guard(lock_);
    duration_ = ms;
    deadline_ = bus::now_ms() + ms;
}

int64_t TimerMs::remaining() {
    std::lock_guard<std::mutex> guard(lock_);
    return deadline_ - bus::now_ms();
}

void TimerMs::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    deadline_ = 0;
}

bool TimerMs::is_stopped() {
    std::lock_guard<std::mutex> guard(lock_);
    return deadline_ == 0;
}

void TimerMs::pause() {
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t now = bus::now_ms();
    // With deadline 10500 at 10200, 300 is kept, and a resume at 20000 sets 20300. A timer already
    // due stays as it is and remains due.
    if (deadline_ != 0 && deadline_ > now) {
        saved_remaining_ = deadline_ - now;
        deadline_ = 0;
    }
}

void TimerMs::resume() {
    std::lock_guard<std::mutex> guard(lock_);
    deadline_ = bus::now_ms() + saved_remaining_;
    saved_remaining_ = 0;
}

bool TimerMs::is_expired() {
    std::lock_guard<std::mutex> guard(lock_);
    return deadline_ != 0 && deadline_ < bus::now_ms();
}

bus::time_point TimerMs::due_time() {
    std::lock_guard<std::mutex> guard(lock_);
    if (deadline_ == 0) return bus::no_deadline;
    // One past the deadline, since is_expired() is strict: a deadline of 5000 expires at 5001, and
    // a loop woken at 5000 would find nothing to do.
    return bus::time_point{std::chrono::milliseconds(deadline_ + 1)};
}

void TimerUs::start(int32_t us) {
    std::lock_guard<std::mutex> guard(lock_);
    period_ = us;
    deadline_ = bus::now_us() + us;
}

void TimerUs::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    deadline_ = 0;
}

bool TimerUs::is_stopped() {
    std::lock_guard<std::mutex> guard(lock_);
    return deadline_ == 0;
}

int64_t TimerUs::remaining() {
    std::lock_guard<std::mutex> guard(lock_);
    return deadline_ - bus::now_us();
}

void TimerUs::advance() {
    std::lock_guard<std::mutex> guard(lock_);
    deadline_ += period_;
    const int64_t now = bus::now_us();
    // With period 1000 and deadline 5000, a call at 5400 gives 6000 and keeps the rhythm; a call
    // at 8200 finds 6000 past and restarts from now, at 9200.
    if (deadline_ != 0 && deadline_ < now) deadline_ = now + period_;
}

int wall_clock_now(int32_t& seconds, int32_t& microseconds) {
    const int64_t ms = bus::now_ms();
    // A reading of 1234567 ms gives 1234 seconds and 567000 microseconds.
    seconds = static_cast<int32_t>(ms / 1000);
    microseconds = static_cast<int32_t>(ms % 1000) * 1000;
    return 0;
}
