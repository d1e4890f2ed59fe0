#include "bus/mailbox.h"

#include <chrono>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/wakeup.h"

namespace mailbox {

namespace {

// The posts each full mailbox has refused in a row, for the few mailboxes
// that are full at a time; `full_count` lets every accepted post skip the
// table while none is.
std::mutex refusals_lock;
std::unordered_map<const mailbox*, std::size_t> refusals;
std::atomic<int> full_count{0};

// Notes one refused post; true for the first of a run.
bool note_refusal(const mailbox* box) {
    std::lock_guard<std::mutex> guard(refusals_lock);
    const std::size_t count = ++refusals[box];
    if (count == 1) ++full_count;
    return count == 1;
}

// Ends a run of refusals; how many posts it refused.
std::size_t end_refusals(const mailbox* box) {
    if (full_count.load() == 0) return 0;
    std::lock_guard<std::mutex> guard(refusals_lock);
    const auto it = refusals.find(box);
    if (it == refusals.end()) return 0;
    const std::size_t count = it->second;
    refusals.erase(it);
    --full_count;
    return count;
}

}  // namespace

mailbox::mailbox(const std::string& name) : name_(name) {}

mailbox::~mailbox() { end_refusals(this); }

void mailbox::raise_signal() {
    {
        std::lock_guard<std::mutex> guard(signal_lock_);
        signal_flag_ = 1;
    }
    signal_.notify_all();
    std::lock_guard<std::mutex> guard(watchers_lock_);
    for (bus::wakeup* w : watchers_) w->notify();
}

void mailbox::attach(bus::wakeup& w) {
    std::lock_guard<std::mutex> guard(watchers_lock_);
    watchers_.push_back(&w);
    // A post that came before the attach raised no wakeup: raise it now.
    if (!empty()) w.notify();
}

void mailbox::detach(bus::wakeup& w) {
    std::lock_guard<std::mutex> guard(watchers_lock_);
    std::erase(watchers_, &w);
}

void mailbox::post(const std::string& msg) {
    std::size_t n;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        n = queue_.size();
        if (n < capacity) queue_.push_back(msg);
    }
    raise_signal();
    // A full mailbox refuses every post until it is drained: the first
    // refusal is told, the others are counted and told once it takes posts
    // again, so a flood of posts is no flood on the console.
    if (n >= capacity) {
        if (note_refusal(this))
            bus::write_console_notice(
                "*** ERROR OVERFLOW (" + std::to_string(n) + ") ON MAILBOX " + name_ + "\n", true);
    } else if (const std::size_t refused = end_refusals(this); refused > 1) {
        bus::write_console_notice("*** MAILBOX " + name_ + " takes posts again; " +
                                      std::to_string(refused) + " refused while it was full\n",
                                  true);
    }
}

void mailbox::get(std::string& out) {
    std::lock_guard<std::mutex> guard(queue_lock_);
    if (queue_.empty()) return;
    out = std::move(queue_.front());
    queue_.pop_front();
}

bool mailbox::empty() {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return queue_.empty();
}

std::size_t mailbox::size() {
    std::lock_guard<std::mutex> guard(queue_lock_);
    return queue_.size();
}

void mailbox::wait() {
    std::unique_lock<std::mutex> lock(signal_lock_);
    signal_.wait(lock, [this] { return signal_flag_ == 1; });
    signal_flag_ = 0;
}

void mailbox::wait_for(unsigned ms) {
    bus::wall_clock& clock = bus::clock();
    const bus::time_point deadline = clock.now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(signal_lock_);
    while (signal_flag_ != 1 && clock.now() < deadline) clock.wait_until(signal_, lock, deadline);
    signal_flag_ = 0;
}

void mailbox::notify() { raise_signal(); }

}  // namespace mailbox
