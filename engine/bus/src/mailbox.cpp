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

// Overflow reports of the mailboxes that were full lately: at most one line
// a minute (engine clock) each, the posts refused meanwhile counted and told
// with the next. `reported` lets every accepted post skip the table while
// it is empty.
struct overflow_report {
    std::size_t untold = 0;
    bus::time_point told_at{};
};
constexpr std::chrono::seconds overflow_report_interval{60};
std::mutex reports_lock;
std::unordered_map<const mailbox*, overflow_report> reports;
std::atomic<int> reported{0};

std::string refused_count_line(const std::string& name, std::size_t count) {
    return "*** MAILBOX " + name + " refused " + std::to_string(count) +
           " more posts while full\n";
}

// What to tell of one refused post (empty while it is counted).
std::string note_refusal(const mailbox* box, const std::string& name, std::size_t queued) {
    const bus::time_point now = bus::now();
    std::lock_guard<std::mutex> guard(reports_lock);
    auto [it, added] = reports.try_emplace(box);
    if (added) ++reported;
    overflow_report& r = it->second;
    if (!added && now - r.told_at < overflow_report_interval) {
        ++r.untold;
        return {};
    }
    std::string out = r.untold > 0 ? refused_count_line(name, r.untold) : std::string();
    out += "*** ERROR OVERFLOW (" + std::to_string(queued) + ") ON MAILBOX " + name + "\n";
    r.untold = 0;
    r.told_at = now;
    return out;
}

// What to tell once a mailbox takes posts again: the count of those it
// refused, when a minute has passed since it last told anything.
std::string note_accepted(const mailbox* box, const std::string& name) {
    if (reported.load() == 0) return {};
    const bus::time_point now = bus::now();
    std::lock_guard<std::mutex> guard(reports_lock);
    const auto it = reports.find(box);
    if (it == reports.end() || now - it->second.told_at < overflow_report_interval) return {};
    const std::size_t untold = it->second.untold;
    reports.erase(it);
    --reported;
    return untold > 0 ? refused_count_line(name, untold) : std::string();
}

void forget_reports(const mailbox* box) {
    std::lock_guard<std::mutex> guard(reports_lock);
    if (reports.erase(box) > 0) --reported;
}

}  // namespace

mailbox::mailbox(const std::string& name) : name_(name) {}

mailbox::~mailbox() { forget_reports(this); }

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
    // A full mailbox refuses every post until it is drained, and one that
    // is drained slowly fills again at once: a flood of refusals is one
    // line a minute and a count, not a line each.
    const std::string report = n >= capacity ? note_refusal(this, name_, n) : note_accepted(this, name_);
    if (!report.empty()) bus::write_console_notice(report, true);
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
