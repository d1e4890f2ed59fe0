#pragma once
// Synchronous request and reply over a pair of mailboxes.
//
// The requester holds the pair's lock for the whole exchange, so one request
// per pair is in flight. Replies left behind by an earlier exchange that gave
// up (a time-out) are dropped before posting. Because the signal is a flag,
// a wake-up with an empty reply mailbox is not a reply: the requester goes on
// waiting until a reply is there, its owner stops, or its time runs out.

#include <atomic>
#include <mutex>
#include <string>

#include "bus/mailbox.h"

namespace bus {

enum class reply_status {
    ok,         // a reply was taken
    stopped,    // the owner's running flag was cleared while waiting
    timed_out,  // the timed wait ran out with no reply
};

struct reply {
    reply_status status = reply_status::stopped;
    std::string message;

    explicit operator bool() const { return status == reply_status::ok; }
};

// Posts `request` on `req` and waits without a time-out for the reply on `rep`.
reply request(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
              const std::string& request, const std::atomic<bool>& running);

// Same, giving up `timeout_ms` milliseconds (engine clock) after posting;
// the deadline is read before the post, so a test that sees the request may
// move the clock.
reply request_for(std::mutex& pair_lock, mailbox::mailbox& req, mailbox::mailbox& rep,
                  const std::string& request, const std::atomic<bool>& running,
                  unsigned timeout_ms);

// Empties a mailbox, discarding its entries.
void drain(mailbox::mailbox& box);

}  // namespace bus
