#include "bus/request.h"

#include <algorithm>
#include <chrono>

#include "bus/clock.h"

namespace bus {
namespace {

bool take(mailbox::mailbox& rep, reply& out) {
    if (rep.empty()) return false;
    rep.get(out.message);
    out.status = reply_status::ok;
    return true;
}

// An untimed wait still wakes this often to re-read the owner's running
// flag, so a stop whose wake-up was taken by another waiter cannot leave a
// requester blocked for ever.
constexpr unsigned running_check_ms = 100;

}  // namespace

void drain(mailbox::mailbox& box) {
    std::string discarded;
    while (!box.empty()) box.get(discarded);
}

reply request(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
              const std::string& request, const std::atomic<bool>& running) {
    reply out;
    if (!running.load()) return out;
    std::lock_guard<std::mutex> guard(pair_lock);
    drain(rep);
    req.post(request);
    for (;;) {
        rep.wait_for(running_check_ms);
        if (!running.load()) return out;
        if (take(rep, out)) return out;
    }
}

reply request_for(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
                  const std::string& request, const std::atomic<bool>& running,
                  unsigned timeout_ms) {
    reply out;
    if (!running.load()) return out;
    std::lock_guard<std::mutex> guard(pair_lock);
    drain(rep);
    // Taken before the post: whoever sees the request knows the deadline is
    // set.
    const time_point deadline = now() + std::chrono::milliseconds(timeout_ms);
    req.post(request);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
        if (left <= 0) {
            if (!take(rep, out)) out.status = reply_status::timed_out;
            return out;
        }
        rep.wait_for(static_cast<unsigned>(std::min<long long>(left, running_check_ms)));
        if (!running.load()) return out;
        if (take(rep, out)) return out;
    }
}

}  // namespace bus
