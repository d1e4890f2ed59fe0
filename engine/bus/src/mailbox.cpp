#include "bus/mailbox.h"

#include <chrono>
#include <cstdio>

#include "bus/clock.h"
#include "bus/wakeup.h"

namespace mailbox {

mailbox::mailbox(const std::string& name) : name_(name) {}

mailbox::~mailbox() = default;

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
    if (n >= capacity) {
        std::fprintf(stderr, "*** ERROR OVERFLOW (%zu) ON MAILBOX %s\n", n, name_.c_str());
        std::fflush(stderr);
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
