#pragma once
// mailbox::mailbox: a named in-process FIFO of byte strings.
//
// Engine components never call each other for their work; they post
// serialized messages into mailboxes and take them out on their own threads.
// The signal is a flag, not a counter: several posts before a wait wake the
// consumer once, so a consumer that wakes drains the queue until it is empty.
// A service loop that serves several mailboxes sleeps on a bus::wakeup that
// watches them (bus/wakeup.h): every post and notify raises it as well.
// Every operation is safe from any thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace bus {
class wakeup;
}

namespace mailbox {

class mailbox {
public:
    static constexpr std::size_t capacity = 1000;

    explicit mailbox(const std::string& name);
    ~mailbox();

    mailbox(const mailbox&) = delete;
    mailbox& operator=(const mailbox&) = delete;
    mailbox(mailbox&&) = delete;
    mailbox& operator=(mailbox&&) = delete;

    // Appends a copy of msg, or drops it (with the overflow line on standard
    // error) when `capacity` entries are queued. Raises the signal either way.
    void post(const std::string& msg);

    // Takes the oldest entry into out; leaves out untouched when empty.
    void get(std::string& out);

    bool empty();
    std::size_t size();

    // Blocks until the signal is raised, then clears it.
    void wait();

    // Like wait, but gives up ms milliseconds (on the engine clock) after
    // entry. Clears the signal either way; the caller looks at the queue to
    // learn what happened.
    void wait_for(unsigned ms);

    // Raises the signal without posting (stop paths wake their consumers).
    void notify();

    const std::string& name() const { return name_; }

private:
    friend class bus::wakeup;
    // A wakeup that watches this mailbox; attach raises it when the queue is
    // not empty.
    void attach(bus::wakeup& w);
    void detach(bus::wakeup& w);

    void raise_signal();

    std::deque<std::string> queue_;
    std::mutex queue_lock_;
    std::condition_variable signal_;
    std::mutex signal_lock_;
    int signal_flag_ = 0;
    // Lock order: watchers_lock_, then the queue's or a wakeup's lock.
    std::vector<bus::wakeup*> watchers_;
    std::mutex watchers_lock_;
    std::string name_;
};

}  // namespace mailbox
