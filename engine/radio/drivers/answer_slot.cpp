/*
 * Passes an int from a reader thread to a waiting thread through one slot under a mutex; a newer
 * put replaces an answer not yet taken. A count of owed answers and one shared deadline run beside
 * it. The waits test their condition in a loop, so a spurious wake-up does not end them.
 */
#include "drivers/answer_slot.h"

#include <algorithm>
#include <chrono>

namespace drivers {

void AnswerSlot::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    answer_.reset();
}

void AnswerSlot::put(int code) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (owed_ > 0) --owed_;
        answer_ = code;
    }
    signal_.notify_all();
}

std::optional<int> AnswerSlot::take(int ms) {
    std::unique_lock<std::mutex> hold(lock_);
    const bus::time_point deadline = bus::now() + std::chrono::milliseconds(ms);
    while (!answer_ && bus::now() < deadline) bus::clock().wait_until(signal_, hold, deadline);
    std::optional<int> taken = answer_;
    answer_.reset();
    return taken;
}

void AnswerSlot::owe(int lateMs) {
    std::lock_guard<std::mutex> hold(lock_);
    ++owed_;
    // One deadline serves all owed answers, so each call moves it for the earlier ones too.
    owedUntil_ = bus::now() + std::chrono::milliseconds(lateMs);
}

void AnswerSlot::forgive() {
    std::lock_guard<std::mutex> hold(lock_);
    if (owed_ > 0) --owed_;
}

int AnswerSlot::settleOwed() {
    std::unique_lock<std::mutex> hold(lock_);
    while (owed_ > 0 && bus::now() < owedUntil_) bus::clock().wait_until(signal_, hold, owedUntil_);
    const int missing = owed_;
    owed_ = 0;
    answer_.reset();
    return missing;
}

std::optional<int> AnswerSlot::settleOwed(int maxMs) {
    std::unique_lock<std::mutex> hold(lock_);
    const bus::time_point until =
        std::min(owedUntil_, bus::now() + std::chrono::milliseconds(maxMs));
    while (owed_ > 0 && bus::now() < until) bus::clock().wait_until(signal_, hold, until);
    // With two owed, 500 ms left and maxMs 100, nothing is returned after 100 ms and both stay
    // owed.
    if (owed_ > 0 && bus::now() < owedUntil_) return std::nullopt;
    const int missing = owed_;
    owed_ = 0;
    answer_.reset();
    return missing;
}

}  // namespace drivers
