/*
 * Pairs answers with writes through two queues under one mutex: put() moves the oldest fitting
 * entry of owed_ into answered_, and take() waits there for one of its series. No timer expires
 * old writes; note(), put() and owes() do it through dropLate() as they run.
 */
#include "drivers/answer_ledger.h"

#include <algorithm>
#include <chrono>

namespace drivers {

namespace {

constexpr int kPttKeyed = 8;
constexpr int kPttUnkeyed = 9;

}  // namespace

void AnswerLedger::setAnswerWindow(int windowMs) {
    std::lock_guard<std::mutex> hold(lock_);
    // At least 1 ms, so that a zero or negative window does not expire a write the moment it is
    // noted.
    windowMs_ = std::max(1, windowMs);
}

bool AnswerLedger::fits(Owed owed, int code) {
    // A refusal may answer a query as well as a command.
    if (code < 0) return true;
    const bool report = code == kPttKeyed || code == kPttUnkeyed;
    return report == (owed == Owed::report);
}

// The caller must hold lock_. Entries are added in time order, so the loop can stop at the first
// one still in its window.
void AnswerLedger::dropLate() {
    const bus::time_point late = bus::now() - std::chrono::milliseconds(windowMs_);
    while (!owed_.empty() && (owed_.front().written < late || owed_.size() > kMaxOwed))
        owed_.pop_front();
}

uint64_t AnswerLedger::note(Owed owed, uint64_t series) {
    std::lock_guard<std::mutex> hold(lock_);
    dropLate();
    owed_.push_back(Entry{++writes_, series, owed, bus::now()});
    return writes_;
}

void AnswerLedger::withdraw(uint64_t write) {
    std::lock_guard<std::mutex> hold(lock_);
    owed_.erase(std::remove_if(owed_.begin(), owed_.end(),
                               [write](const Entry& e) { return e.write == write; }),
                owed_.end());
}

void AnswerLedger::put(int code) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        dropLate();
        const auto given = std::find_if(owed_.begin(), owed_.end(),
                                        [code](const Entry& e) { return fits(e.owed, code); });
        if (given == owed_.end()) return;
        const Entry entry = *given;
        // The radio answers in order: what was written before the write it
        // answers will never be answered now.
        owed_.erase(owed_.begin(), std::next(given));
        // A forgotten write still uses up its answer here, which keeps that answer from a later
        // write.
        if (entry.forgotten) return;
        // With queries of series 5 and 7 owed, a report goes to 5 but is not certain. If only a
        // retry of 5 remains, it is.
        const bool certain = std::none_of(owed_.begin(), owed_.end(), [&](const Entry& e) {
            return fits(e.owed, code) && e.series != entry.series;
        });
        answered_.push_back(Answer{entry.write, entry.series, code, certain});
        while (answered_.size() > kMaxOwed) answered_.pop_front();
    }
    signal_.notify_all();
}

std::optional<AnswerLedger::Answer> AnswerLedger::take(uint64_t series,
                                                       bus::time_point deadline) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Looked up before the deadline is tested, so an answer already here is returned even when
        // time is up.
        const auto it = std::find_if(answered_.begin(), answered_.end(),
                                     [series](const Answer& a) { return a.series == series; });
        if (it != answered_.end()) {
            const Answer answer = *it;
            answered_.erase(it);
            return answer;
        }
        if (bus::now() >= deadline) return std::nullopt;
        bus::clock().wait_until(signal_, hold, deadline);
    }
}

bool AnswerLedger::owes(uint64_t series) {
    std::lock_guard<std::mutex> hold(lock_);
    dropLate();
    return std::any_of(owed_.begin(), owed_.end(),
                       [series](const Entry& e) { return e.series == series && !e.forgotten; });
}

void AnswerLedger::forget(uint64_t series) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Entry& e : owed_)
        if (e.series == series) e.forgotten = true;
    answered_.erase(std::remove_if(answered_.begin(), answered_.end(),
                                   [series](const Answer& a) { return a.series == series; }),
                    answered_.end());
}

void AnswerLedger::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    // writes_ is not reset, so a number from before cannot withdraw a new write.
    owed_.clear();
    answered_.clear();
}

}  // namespace drivers
