#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/mailbox.h"
#include "bus/timer.h"
#include "bus/wakeup.h"

using namespace std::chrono_literals;

namespace {

// True when `f` has not finished after a short real-time grace period.
template <typename T>
bool still_blocked(std::future<T>& f) {
    return f.wait_for(50ms) == std::future_status::timeout;
}

class WakeupTest : public ::testing::Test {
protected:
    // Held still unless a test moves it: a wake that needs the clock to move
    // would hang the test.
    bus::manual_clock clock;
    bus::scoped_clock use{clock};
    mailbox::mailbox first{"first"};
    mailbox::mailbox second{"second"};
    mailbox::mailbox unwatched{"unwatched"};
};

TEST_F(WakeupTest, APostOnAnyWatchedMailboxWakesAWaitWithoutTheClockMoving) {
    for (mailbox::mailbox* box : {&first, &second}) {
        bus::wakeup wake{&first, &second};
        auto waiter = std::async(std::launch::async, [&] { return wake.wait_until(bus::no_deadline); });
        ASSERT_TRUE(still_blocked(waiter));
        unwatched.post("not mine");
        EXPECT_TRUE(still_blocked(waiter)) << "a mailbox it does not watch";
        box->post("work");
        ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready) << box->name();
        EXPECT_TRUE(waiter.get());
        std::string out;
        box->get(out);
    }
}

TEST_F(WakeupTest, SeveralPostsAreOneRaiseAndTheWaitClearsIt) {
    bus::wakeup wake{&first};
    first.post("a");
    first.post("b");
    second.notify();  // not watched
    wake.wait();
    EXPECT_EQ(first.size(), 2u) << "the loop empties the mailbox after its wait";

    auto waiter = std::async(std::launch::async, [&] { wake.wait(); });
    EXPECT_TRUE(still_blocked(waiter)) << "the raise was consumed by the first wait";
    first.notify();  // a stop path: no message, still a wake
    EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
}

TEST_F(WakeupTest, MessagesQueuedBeforeTheLoopStartedRaiseItAtOnce) {
    second.post("early");
    bus::wakeup wake;
    wake.watch(first);
    wake.watch(second);
    EXPECT_TRUE(wake.wait_for(1h)) << "must return without the clock moving";
}

TEST_F(WakeupTest, ADeadlineOnTheEngineClockEndsTheWaitUnraised) {
    bus::wakeup wake{&first};
    const bus::time_point due = clock.now() + 2s;
    auto waiter = std::async(std::launch::async, [&] { return wake.wait_until(due); });
    ASSERT_TRUE(still_blocked(waiter));
    clock.advance(1999ms);
    EXPECT_TRUE(still_blocked(waiter)) << "one millisecond before the deadline";
    clock.advance(1ms);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiter.get());

    // A deadline already passed does not wait; a pending raise is reported
    // and cleared.
    EXPECT_FALSE(wake.wait_until(clock.now() - 1s));
    wake.notify();
    EXPECT_TRUE(wake.wait_until(clock.now() - 1s));
    EXPECT_FALSE(wake.wait_for(0ms));
    EXPECT_FALSE(wake.wait_for(-5ms));
}

TEST_F(WakeupTest, ADestroyedWakeupIsNoLongerRaisedByItsMailboxes) {
    auto wake = std::make_unique<bus::wakeup>(std::initializer_list<mailbox::mailbox*>{&first});
    bus::wakeup other{&first};
    wake.reset();
    first.post("after");  // must not touch the destroyed wakeup (AddressSanitizer)
    EXPECT_TRUE(other.wait_for(1h)) << "the remaining watcher is still raised";
}

// The shape of every service loop: its mailboxes in order, then the job of a
// timer that is due, then a sleep until a message or the timer's deadline.
class model_loop {
public:
    model_loop(mailbox::mailbox& requests, TimerMs& job_timer)
        : requests_(requests), job_timer_(job_timer), thread_([this] { run(); }) {}
    ~model_loop() {
        running_ = false;
        wake_.notify();
        thread_.join();
    }

    std::atomic<int> served{0};
    std::atomic<int> jobs_run{0};
    std::atomic<int> passes{0};

private:
    void run() {
        while (running_) {
            wake_.wait_until(job_timer_.due_time());
            if (!running_) break;
            std::string request;
            while (!requests_.empty()) {
                requests_.get(request);
                ++served;
            }
            if (job_timer_.is_expired()) {
                job_timer_.stop();
                ++jobs_run;
            }
            ++passes;
        }
    }

    mailbox::mailbox& requests_;
    TimerMs& job_timer_;
    std::atomic<bool> running_{true};
    bus::wakeup wake_{&requests_};
    std::thread thread_;
};

template <typename Pred>
bool eventually(Pred pred) {
    // A hang guard only: the condition normally holds within microseconds.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST_F(WakeupTest, ALoopIsWokenByItsMessagesAndStillRunsItsDueJob) {
    TimerMs job;
    job.start(30'000);
    model_loop loop(first, job);

    first.post("request");
    ASSERT_TRUE(eventually([&] { return loop.served == 1; }))
        << "served without the clock moving";
    EXPECT_EQ(loop.jobs_run, 0);

    clock.advance(30s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loop.jobs_run, 0) << "the deadline is not passed yet";
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return loop.jobs_run == 1; }));

    // With no deadline left the loop sleeps: time passing wakes it no more.
    const int passes = loop.passes;
    clock.advance(1h);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loop.passes, passes);
}

// A ticker steps to the earliest deadline waited for: one it is told late,
// or one left behind by a thread that no longer waits, moves the clock past
// a deadline or holds it for ever.
TEST(ManualClock, TellsTheEarliestDeadlineWaitedForOnlyWhileItIsWaitedFor) {
    bus::manual_clock clock;
    const bus::time_point start = clock.now();
    EXPECT_EQ(clock.next_deadline(), bus::no_deadline);

    auto sleeper = std::async(std::launch::async, [&] { clock.sleep_until(start + 300ms); });
    ASSERT_TRUE(eventually([&] { return clock.next_deadline() == start + 300ms; }));

    std::mutex lock;
    std::condition_variable signal;
    bool answered = false;
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!answered && clock.now() < start + 200ms)
            clock.wait_until(signal, hold, start + 200ms);
    });
    ASSERT_TRUE(eventually([&] { return clock.next_deadline() == start + 200ms; }));

    // The waiter is answered before its deadline: only the sleeper's is left.
    {
        std::lock_guard<std::mutex> hold(lock);
        answered = true;
    }
    signal.notify_all();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(clock.next_deadline(), start + 300ms);

    clock.set(start + 300ms);
    ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(clock.next_deadline(), bus::no_deadline);
}

}  // namespace
