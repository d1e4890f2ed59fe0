#pragma once
// The display workers each drain one bus queue on their own thread, from
// construction to destruction.

#include <QThread>
#include <atomic>
#include <string>

namespace ui_queue {

// Waits on `queue` and hands every entry to `take` until `stop` is set;
// sets `ended` as its last step.
template <class Queue, class Take>
void drain(Queue& queue, const std::atomic<bool>& stop, std::atomic<bool>& ended, Take&& take) {
    std::string entry;
    while (!stop) {
        queue.wait();
        if (stop) break;
        while (!stop && !queue.empty()) {
            queue.get(entry);
            take(entry);
        }
    }
    ended.store(true, std::memory_order_release);
}

// Ends a worker running `drain` on `queue` whose `stop` is already set.
template <class Queue>
void stop_worker(QThread& worker, Queue& queue, const std::atomic<bool>& ended) {
    worker.quit();
    // The queue's signal is a flag, not a count: when another display
    // drains the same queue it may take the wake meant for this one, so
    // the wake is repeated until the loop has ended.
    do {
        queue.notify();
    } while (!worker.wait(20));
    // QThread::wait synchronises inside Qt, out of ThreadSanitizer's sight;
    // reading `ended` orders the worker's last steps before the owner's
    // next ones (freeing the worker) where the tool can see it too.
    (void)ended.load(std::memory_order_acquire);
}

}  // namespace ui_queue
