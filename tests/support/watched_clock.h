#pragma once
// A manual engine clock that remembers every deadline a thread waited or
// slept for. A test that must act while a thread under test is blocked on
// the clock waits for `waited_for(deadline)` before it advances, instead of
// sleeping and hoping the thread got there first.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "bus/clock.h"

namespace test_support {

class watched_clock final : public bus::manual_clock {
public:
    using bus::manual_clock::manual_clock;

    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    bus::time_point deadline) override {
        seen(deadline);
        manual_clock::wait_until(cv, lock, deadline);
    }
    void sleep_until(bus::time_point deadline) override {
        seen(deadline);
        manual_clock::sleep_until(deadline);
    }

    // Whether any thread has waited or slept until `deadline`.
    bool waited_for(bus::time_point deadline) {
        std::lock_guard<std::mutex> guard(seen_lock_);
        return deadlines_.count(deadline) > 0;
    }
    // The same, polling in real time for at most `limit`.
    bool await_waiter(bus::time_point deadline,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!waited_for(deadline)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    void seen(bus::time_point deadline) {
        std::lock_guard<std::mutex> guard(seen_lock_);
        deadlines_.insert(deadline);
    }

    std::mutex seen_lock_;
    std::set<bus::time_point> deadlines_;
};

}  // namespace test_support
