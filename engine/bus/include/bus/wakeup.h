#pragma once
// bus::wakeup: what a service loop sleeps on between its passes.
//
// A service loop serves several mailboxes and may have deadlines of its own
// (timers, watchdogs, periodic jobs). It watches its mailboxes with one
// wakeup: every post or notify on a watched mailbox raises it, and the loop
// sleeps in wait() or wait_until() until it is raised or, on the engine
// clock, its next deadline comes. Like a mailbox's signal it is a flag, not
// a counter: a wait returns at once when anything was posted since the last
// wait returned, and clears it; so a loop that empties every mailbox it
// watches after each wait never leaves a message behind.
//
//   bus::wakeup wake{&mailbox::cat_ctrl_req, &mailbox::settingsdb_events_rd};
//   while (running) {
//       wake.wait_until(next_due);   // or wake.wait() without deadlines
//       if (!running) break;
//       ... empty the mailboxes in their order, run the jobs that are due ...
//   }
//   stop:  running = false; wake.notify();   (a watched mailbox's notify
//                                             raises it as well)
//
// Deadlines are read on bus::clock(), so a test with a bus::manual_clock
// drives them; messages wake the loop whatever the clock does. A wakeup
// watches its mailboxes for its whole life and must not outlive them (the
// registry's mailboxes live until the process ends). Any thread may notify;
// one thread waits.

#include <condition_variable>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "bus/clock.h"

namespace mailbox {
class mailbox;
}

namespace bus {

class wakeup {
public:
    wakeup() = default;
    // Watches each of `boxes`.
    wakeup(std::initializer_list<mailbox::mailbox*> boxes);
    ~wakeup();

    wakeup(const wakeup&) = delete;
    wakeup& operator=(const wakeup&) = delete;

    // Posts and notifies on `box` raise this wakeup from now on. A box that
    // already holds messages raises it at once, so nothing posted before the
    // loop started is missed.
    void watch(mailbox::mailbox& box);

    // Raises the wakeup (stop paths; state that changed on another thread).
    void notify();

    // Sleeps until raised, then clears it.
    void wait();

    // Sleeps until raised or until the engine clock reads `deadline`,
    // whichever is first; `no_deadline` waits for a raise only. Clears the
    // raise either way. True when it was raised.
    bool wait_until(time_point deadline);
    bool wait_for(std::chrono::nanoseconds timeout);

private:
    std::mutex lock_;
    std::condition_variable raised_signal_;
    bool raised_ = false;
    std::vector<mailbox::mailbox*> watched_;  // only the constructor and watch() touch it
};

}  // namespace bus
