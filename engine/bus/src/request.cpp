#include "bus/request.h"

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

}  // namespace

void drain(mailbox::mailbox& box) {
    std::string discarded;
    while (!box.empty()) box.get(discarded);
}

reply request(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
              const std::string& request, const std::atomic<bool>& running) {
    std::lock_guard<std::mutex> guard(pair_lock);
    drain(rep);
    req.post(request);
    reply out;
    for (;;) {
        rep.wait();
        if (!running.load()) return out;
        if (take(rep, out)) return out;
    }
}

reply request_for(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
                  const std::string& request, const std::atomic<bool>& running,
                  unsigned timeout_ms) {
    std::lock_guard<std::mutex> guard(pair_lock);
    drain(rep);
    req.post(request);
    const time_point deadline = now() + std::chrono::milliseconds(timeout_ms);
    reply out;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
        if (left <= 0) {
            if (!take(rep, out)) out.status = reply_status::timed_out;
            return out;
        }
        rep.wait_for(static_cast<unsigned>(left));
        if (!running.load()) return out;
        if (take(rep, out)) return out;
    }
}

}  // namespace bus
