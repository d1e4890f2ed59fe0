/*
 * Pins down the mailbox that threads use to pass strings: a first-in, first-out queue of at most
 * 1000 entries plus one wake-up flag. Posting raises the flag, even when the entry is refused, and
 * notify raises it without an entry; a wait consumes the flag but takes nothing from the queue, so
 * reading is a separate step. Timed waits and the overflow reports follow the bus clock, which
 * several tests replace and move by hand. The last test fixes the order of the registry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "bus/clock.h"
#include "bus/mailbox.h"
#include "bus/registry.h"
#include "watched_clock.h"

using namespace std::chrono_literals;

namespace {

// True when `f` has not finished after a short real-time grace period.
template <typename T>
bool still_blocked(std::future<T>& f) {
    // A thread that has not started yet also counts as blocked, so a loaded machine can make this
    // true too early but cannot make a blocked waiter look finished.
    return f.wait_for(50ms) == std::future_status::timeout;
}

TEST(Mailbox, SignalIsAFlagNotACounter) {
    mailbox::mailbox box("flag");
    box.post("a");
    box.post("b");
    box.post("c");

    auto first = std::async(std::launch::async, [&] { box.wait(); });
    ASSERT_EQ(first.wait_for(2s), std::future_status::ready) << "three posts must wake one wait";

    auto second = std::async(std::launch::async, [&] { box.wait(); });
    EXPECT_TRUE(still_blocked(second)) << "the three posts were one signal, already consumed";
    // This post also lets the test end: a future from std::async joins its thread when destroyed,
    // and would hang on a waiter that is never woken.
    box.post("d");
    EXPECT_EQ(second.wait_for(2s), std::future_status::ready);
    // Two waits have returned and all four entries are still queued, as waiting removes none.
    EXPECT_EQ(box.size(), 4u);
}

TEST(Mailbox, GetIsFifoAndLeavesOutputUntouchedWhenEmpty) {
    mailbox::mailbox box("fifo");
    box.post("one");
    box.post("");  // an empty entry is a valid entry
    box.post("three");

    std::string out = "sentinel";
    box.get(out);
    EXPECT_EQ(out, "one");
    box.get(out);
    EXPECT_EQ(out, "");
    box.get(out);
    EXPECT_EQ(out, "three");
    EXPECT_TRUE(box.empty());

    out = "unchanged";
    box.get(out);
    EXPECT_EQ(out, "unchanged");
}

TEST(Mailbox, OverflowDropsTheMessagePrintsTheLineAndStillWakes) {
    mailbox::mailbox box("overflow_box");
    for (int i = 0; i < 1000; ++i) box.post(std::to_string(i));
    // Without this the flag left by the 1000 posts would release the next waiter at once, and the
    // test could not show that a refused post wakes it.
    box.wait();  // consume the signal of the accepted posts

    auto waiter = std::async(std::launch::async, [&] { box.wait(); });
    ASSERT_TRUE(still_blocked(waiter));

    testing::internal::CaptureStderr();
    box.post("dropped");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "*** ERROR OVERFLOW (1000) ON MAILBOX overflow_box\n");
    EXPECT_EQ(waiter.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(box.size(), 1000u);

    std::string out;
    box.get(out);
    EXPECT_EQ(out, "0");
    testing::internal::CaptureStderr();
    box.post("accepted");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Taking "0" made room for one entry. The queue then held 1 to 999 and "accepted", so the
    // thousandth get returns the newest.
    for (int i = 0; i < 1000; ++i) box.get(out);
    EXPECT_EQ(out, "accepted");
}

TEST(Mailbox, AFloodOfRefusedPostsIsOneLineAMinuteAndItsCount) {
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    mailbox::mailbox box("flooded_box");
    for (int i = 0; i < 1000; ++i) box.post("kept");
    const auto console_of = [&](auto&& posts) {
        testing::internal::CaptureStderr();
        posts();
        return testing::internal::GetCapturedStderr();
    };
    // The first refusal prints the line; the other 499 are only counted.
    EXPECT_EQ(console_of([&] { for (int i = 0; i < 500; ++i) box.post("dropped"); }),
              "*** ERROR OVERFLOW (1000) ON MAILBOX flooded_box\n");
    // Drained a little and full again within the minute: counted only.
    std::string out;
    box.get(out);
    EXPECT_EQ(console_of([&] {
                  box.post("taken");
                  box.post("dropped");
              }),
              "");
    // A minute on, the count is told when it takes posts again...
    clock.advance(std::chrono::seconds(61));
    box.get(out);
    // The 499 from the flood and the one refused after the first drain make 500. The report waits
    // for an accepted post, which needs the get above to free a place.
    EXPECT_EQ(console_of([&] { box.post("taken"); }),
              "*** MAILBOX flooded_box refused 500 more posts while full\n");
    // ...and a later flood is told afresh.
    EXPECT_EQ(console_of([&] { box.post("dropped"); }),
              "*** ERROR OVERFLOW (1000) ON MAILBOX flooded_box\n");
    EXPECT_EQ(box.size(), 1000u);
}

TEST(Mailbox, WaitForGivesUpAtItsDeadlineOnTheEngineClock) {
    test_support::watched_clock clock;
    bus::scoped_clock use(clock);
    mailbox::mailbox box("timed");

    // The clock moves only once the waiter holds its deadline: a waiter that
    // started after a move would wait past every later one.
    auto waiter = std::async(std::launch::async, [&] { box.wait_for(3000); });
    // The clock has not moved since the waiter started, so both sides work out the same deadline.
    // Advancing before the waiter holds it would start its 3000 ms from the later time.
    ASSERT_TRUE(clock.await_waiter(clock.now() + 3000ms));
    clock.advance(2999ms);
    EXPECT_TRUE(still_blocked(waiter)) << "one millisecond before the deadline";
    clock.advance(1ms);
    EXPECT_EQ(waiter.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(box.empty());
}

TEST(Mailbox, WaitForClearsTheFlagAfterATimeOut) {
    test_support::watched_clock clock;
    bus::scoped_clock use(clock);
    mailbox::mailbox box("timed_flag");
    box.notify();
    // The manual clock stands still, so this returns only because notify raised the flag. The next
    // wait_for has to reach its own deadline, which shows that the flag was used up.
    box.wait_for(10);  // returns at once, clearing the flag

    auto waiter = std::async(std::launch::async, [&] { box.wait_for(100); });
    ASSERT_TRUE(clock.await_waiter(clock.now() + 100ms)) << "the flag must have been cleared";
    EXPECT_TRUE(still_blocked(waiter));
    clock.advance(100ms);
    EXPECT_EQ(waiter.wait_for(2s), std::future_status::ready);
}

TEST(Mailbox, PostCutsWaitForShort) {
    mailbox::mailbox box("cut_short");
    const auto start = std::chrono::steady_clock::now();
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        box.post("x");
    });
    box.wait_for(60'000);
    poster.join();
    // The wait allows 60 s, so ending within 10 s shows that the post ended it. A post made before
    // the wait begins works too, as the flag stays raised.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(box.empty());
}

TEST(Mailbox, NotifyWakesAWaiterOnAnEmptyQueue) {
    mailbox::mailbox box("notify");
    std::atomic<bool> running{true};
    std::atomic<int> wakeups{0};
    std::thread consumer([&] {
        while (true) {
            box.wait();
            // Looked at after waking and before counting, so the notify that ends the thread does
            // not add to wakeups.
            if (!running) break;
            ++wakeups;
        }
    });
    box.notify();
    // A hang guard only: a loaded machine may hold the consumer off for long.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // The first wake-up must be counted before the second notify: two signals close together would
    // merge into one flag, and running could be false before the count.
    while (wakeups == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(wakeups, 1);
    EXPECT_TRUE(box.empty());
    // Cleared before the notify. The other way round, the consumer could wake, still see true and
    // wait again with no signal to come, and join would hang.
    running = false;
    box.notify();
    consumer.join();
}

TEST(Registry, HoldsTheSeventySevenMailboxesInConstructionOrder) {
    const char* expected[] = {
        "sc_ctrl_req", "selcallcontroller_rxmsg", "selcallcontroller_txmsg",
        "selcallcontroller_txmsg_rep", "selcallcontroller_txmsg_intern", "cat_events_sc",
        "cat_events_ai", "cat_events_modem", "lc_events_modem", "radio_if_events", "cat_ctrl_req",
        "cat_ctrl_rep", "decodermsg", "decoder_ctrl_req", "decoder_ctrl_rep", "encodermsg",
        "encoder_ctrl_req", "encoder_ctrl_rep", "sinkdatamsg", "sourcedatamsg", "audio_ctrl_req",
        "audio_ctrl_rep", "operator_audio_ctrl_req", "operator_audio_ctrl_rep", "sink_event_sc",
        "sink_event_modem", "sc_ctrl_rep", "sink_event_stub", "cat_events_stub", "decodermsg_stub",
        "rawdatamsg", "rawdatamsg_ui", "constelldatamsg", "constelldatamsg_ui", "log",
        "backend_send", "backend_recv", "lqadb_ctrl_req", "lqadb_ctrl_rep", "channeldb_ctrl_req",
        "channeldb_ctrl_rep", "channeldb_events_lc", "channeldb_events_rc", "networkdb_ctrl_req",
        "networkdb_ctrl_rep", "networkdb_events_lc", "networkdb_events_rc", "alenetdb_ctrl_req",
        "alenetdb_ctrl_rep", "alenetdb_events_lc", "alenetdb_events_rc", "addressdb_ctrl_req",
        "addressdb_ctrl_rep", "addressdb_events_lc", "contactdb_ctrl_req", "contactdb_ctrl_rep",
        "contactdb_events_lc", "settingsdb_ctrl_req", "settingsdb_ctrl_rep",
        "settingsdb_events_modem", "settingsdb_events_rd", "settingsdb_events_lc",
        "settingsdb_events_be", "capsdb_ctrl_req", "capsdb_ctrl_rep", "ctl_be_req", "ctl_be_rep",
        "evt_be_pub", "mic_be_pub", "audio_service_ctrl_req", "audio_service_ctrl_rep",
        "audio_service_events", "ui_audio_ctrl_req", "ui_audio_ctrl_rep", "data_modem_events",
        "data_modem_events_lc", "data_modem_server_decodermsg"};
    const auto& all = mailbox::registry();
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->name(), expected[i]) << i;
    // Compares addresses, so the named object itself must be in the registry, not just another
    // mailbox of that name.
    EXPECT_EQ(mailbox::sc_ctrl_rep.get(), all[26]);
    EXPECT_EQ(&mailbox::log, all[34]);
}

}  // namespace
