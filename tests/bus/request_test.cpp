/*
 * Tests the request and reply exchange built on a pair of mailboxes. A request posts its message
 * on one mailbox and waits on the other until a reply comes, the owner's running flag goes false
 * or, in the timed form, the deadline passes. A lock for the pair keeps two exchanges from mixing,
 * and replies left from an earlier exchange are dropped first. The tests play the responder,
 * either with a thread or by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "bus/clock.h"
#include "bus/mailbox.h"
#include "bus/request.h"

using namespace std::chrono_literals;

namespace {

// A responder in the engine's polling style: drains the request mailbox every
// millisecond and answers each request with "reply:" + request.
class echo_responder {
public:
    echo_responder(mailbox::mailbox& req, mailbox::mailbox& rep) : req_(req), rep_(rep) {
        thread_ = std::thread([this] {
            while (running_) {
                // The wait ends after 1 ms even with no signal, so running_ is looked at
                // regularly. One signal may stand for several posts, so the loop below empties the
                // mailbox.
                req_.wait_for(1);
                std::string msg;
                while (!req_.empty()) {
                    msg.clear();
                    req_.get(msg);
                    rep_.post("reply:" + msg);
                }
            }
        });
    }
    // The thread uses both mailboxes by reference, so they must outlive this object; joining here
    // ensures that it has finished with them. The notify only shortens its last wait.
    ~echo_responder() {
        running_ = false;
        req_.notify();
        thread_.join();
    }

private:
    mailbox::mailbox& req_;
    mailbox::mailbox& rep_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

TEST(Request, TwoRequestersOnOneLockedPairAlwaysGetTheirOwnReply) {
    mailbox::mailbox req("pair_req");
    mailbox::mailbox rep("pair_rep");
    std::mutex pair_lock;
    std::atomic<bool> running{true};
    echo_responder responder(req, rep);

    auto requester = [&](const std::string& who) {
        // Failures are counted in the thread and checked once through the future. The prefixes a
        // and b make a reply meant for the other requester differ from the expected text.
        int wrong = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string msg = who + std::to_string(i);
            const bus::reply r = bus::request(pair_lock, req, rep, msg, running);
            if (!r || r.message != "reply:" + msg) ++wrong;
        }
        return wrong;
    };
    auto a = std::async(std::launch::async, requester, "a");
    auto b = std::async(std::launch::async, requester, "b");
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
}

TEST(Request, StaleRepliesAndAStaleSignalNeverPassForTheReply) {
    mailbox::mailbox req("stale_req");
    mailbox::mailbox rep("stale_rep");
    std::mutex pair_lock;
    std::atomic<bool> running{true};

    rep.post("late reply of an earlier exchange");  // leaves a raised signal too

    auto result = std::async(std::launch::async,
                             [&] { return bus::request(pair_lock, req, rep, "q", running); });
    // The requester must still be waiting: the stale reply was dropped and the
    // stale signal found an empty reply mailbox.
    ASSERT_EQ(result.wait_for(50ms), std::future_status::timeout);
    std::string msg;
    // The test answers by hand from here. That "q" was posted and the result is still pending
    // shows that the old reply was not taken as the answer.
    req.get(msg);
    EXPECT_EQ(msg, "q");
    rep.post("fresh");
    const bus::reply r = result.get();
    EXPECT_EQ(r.status, bus::reply_status::ok);
    EXPECT_EQ(r.message, "fresh");
}

TEST(Request, StoppingTheOwnerEndsAnUnansweredWait) {
    mailbox::mailbox req("stop_req");
    mailbox::mailbox rep("stop_rep");
    std::mutex pair_lock;
    std::atomic<bool> running{true};

    auto result = std::async(std::launch::async,
                             [&] { return bus::request(pair_lock, req, rep, "q", running); });
    ASSERT_EQ(result.wait_for(30ms), std::future_status::timeout);
    // Set before the notify, so that the woken requester finds the flag already false.
    running = false;
    rep.notify();
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(result.get().status, bus::reply_status::stopped);
}

TEST(Request, AStoppedOwnerPostsNothingAndALostWakeUpCannotHangIt) {
    mailbox::mailbox req("lost_req");
    mailbox::mailbox rep("lost_rep");
    std::mutex pair_lock;
    std::atomic<bool> running{false};
    EXPECT_EQ(bus::request(pair_lock, req, rep, "q", running).status, bus::reply_status::stopped);
    EXPECT_TRUE(req.empty()) << "a stopped owner must not post";

    running = true;
    auto result = std::async(std::launch::async,
                             [&] { return bus::request(pair_lock, req, rep, "q", running); });
    ASSERT_EQ(result.wait_for(30ms), std::future_status::timeout);
    // With no signal sent, the result can only come if the waiting request looks at running again
    // by itself.
    running = false;  // no notify: as if another waiter had taken the wake-up
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get().status, bus::reply_status::stopped);
}

TEST(Request, TimedRequestGivesUpOnTheEngineClockAndLeavesALateReplyBehind) {
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    mailbox::mailbox req("timed_req");
    mailbox::mailbox rep("timed_rep");
    std::mutex pair_lock;
    std::atomic<bool> running{true};

    auto result = std::async(std::launch::async, [&] {
        return bus::request_for(pair_lock, req, rep, "q", running, 5000);
    });
    // The request is posted once its deadline is taken; moving the clock
    // before that would leave the requester waiting past every advance.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (req.empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(req.empty());
    ASSERT_EQ(result.wait_for(30ms), std::future_status::timeout);
    clock.advance(4999ms);
    ASSERT_EQ(result.wait_for(30ms), std::future_status::timeout);
    // 4999 ms and this 1 ms reach the 5000 ms limit exactly. Real time plays no part in it, so the
    // short waits above cannot use the limit up.
    clock.advance(1ms);
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(result.get().status, bus::reply_status::timed_out);

    // The late reply stays until the next exchange drops it.
    rep.post("late");
    EXPECT_FALSE(rep.empty());
    auto next = std::async(std::launch::async, [&] {
        return bus::request_for(pair_lock, req, rep, "q2", running, 5000);
    });
    // Still waiting means that "late" was not taken for the answer. The clock stands still from
    // here, so this request cannot time out before its own reply is posted.
    ASSERT_EQ(next.wait_for(30ms), std::future_status::timeout);
    rep.post("answer to q2");
    EXPECT_EQ(next.get().message, "answer to q2");
}

}  // namespace
