/*
 * Turns posts on several mailboxes into one flag that a thread can sleep on. A raise is latched
 * under the lock until a wait takes it, so a notify that comes before the wait is not lost, while
 * several before one wait count as a single wake-up. After waking, the caller must therefore look
 * through all its mailboxes.
 */
#include "bus/wakeup.h"

#include "bus/mailbox.h"

namespace bus {

wakeup::wakeup(std::initializer_list<mailbox::mailbox*> boxes) {
    for (auto* box : boxes) watch(*box);
}

wakeup::~wakeup() {
    // Once detached, no post can reach this object any more.
    for (auto* box : watched_) box->detach(*this);
}

void wakeup::watch(mailbox::mailbox& box) {
    watched_.push_back(&box);
    box.attach(*this);
}

void wakeup::notify() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        raised_ = true;
    }
    raised_signal_.notify_all();
}

void wakeup::wait() {
    std::unique_lock<std::mutex> lock(lock_);
    raised_signal_.wait(lock, [this] { return raised_; });
    raised_ = false;
}

bool wakeup::wait_until(time_point deadline) {
    if (deadline == no_deadline) {
        wait();
        return true;
    }
    wall_clock& clock = bus::clock();
    std::unique_lock<std::mutex> lock(lock_);
    while (!raised_ && clock.now() < deadline) clock.wait_until(raised_signal_, lock, deadline);
    // Read after the loop, so a raise counts even when the deadline has already passed.
    const bool was_raised = raised_;
    raised_ = false;
    return was_raised;
}

bool wakeup::wait_for(std::chrono::nanoseconds timeout) {
    const time_point start = bus::clock().now();
    // A deadline beyond the clock's range is no deadline.
    if (timeout >= no_deadline - start) return wait_until(no_deadline);
    return wait_until(start + std::chrono::duration_cast<sys_clock::duration>(timeout));
}

}  // namespace bus
