// The modem object: its threads per channel, stop, and the helpers the
// other paths share.

#include "linkcontrollerrxmsg.pb.h"
#include "modem_fixture.h"
#include "modemstatmsg.pb.h"

using namespace modem_test;
using ulmar::modem_test_access;

namespace {

// A test body owns its modem and settings store as locals, so both are gone before TearDown runs
// and before samples_, whose address the modem receives, is destroyed. The mailboxes are shared by
// the whole process. They are drained on both sides of a test so that a message left over from one
// cannot satisfy a wait or spoil a count in the next.
class ModemLifecycle : public ::testing::Test {
protected:
    void SetUp() override { drain_modem_mailboxes(); }
    void TearDown() override { drain_modem_mailboxes(); }

    // Construction loads the settings and waits for a store to answer. A settings_store must
    // therefore exist before this call, or the call must run on another thread while the store is
    // started. Server builds are recorded in servers_.
    std::unique_ptr<ulmar::modem> build(uint32_t channel) {
        return std::make_unique<ulmar::modem>(&samples_, channel, recording_servers(servers_));
    }

    fake_dataif samples_;
    server_record servers_;
    log_reader log_;
};

TEST_F(ModemLifecycle, ChannelZeroRunsFourThreadsAndStopJoinsThem) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    // The captures open before the modem is built and are read after the inner block has destroyed
    // it, so text printed by construction, stop or destruction is in them.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        auto modem = build(0);
        modem_test_access m(*modem);
        EXPECT_TRUE(m.control_thread());
        EXPECT_TRUE(m.transmit_thread());
        EXPECT_TRUE(m.monitor_thread());
        EXPECT_TRUE(m.receive_thread());
        modem->stop();
        EXPECT_FALSE(m.control_thread() || m.transmit_thread() || m.monitor_thread() ||
                     m.receive_thread());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("modem run thread exiting\n"), std::string::npos);
    EXPECT_NE(err.find("Modem exit.\n"), std::string::npos);
}

TEST_F(ModemLifecycle, OtherChannelsRunOnlyTheReceiveThreadAndServeNoData) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    auto modem = build(1);
    modem_test_access m(*modem);
    EXPECT_FALSE(m.control_thread());
    EXPECT_FALSE(m.transmit_thread());
    EXPECT_FALSE(m.monitor_thread());
    EXPECT_TRUE(m.receive_thread());
    modem->stop();
    EXPECT_FALSE(m.receive_thread());
    EXPECT_TRUE(servers_.builds.empty());
}

TEST_F(ModemLifecycle, ReceiveThreadEndsWhenTheInterfaceStops) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    auto modem = build(1);
    samples_.close();
    modem_test_access m(*modem);
    // The thread has ended on its own; stop only joins it.
    modem->stop();
    EXPECT_FALSE(m.receive_thread());
}

TEST_F(ModemLifecycle, StopReleasesARadioRequestThatIsNeverAnswered) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    cat_responder radio;
    radio.set_silent(true);
    auto modem = build(0);
    modem_test_access m(*modem);
    RadioControllerCtrlMsg request;
    std::atomic<bool> returned{false};
    // The waiter works on request by reference, and the test thread reads it only after the join,
    // so it needs no lock. returned is read while the waiter may still be running, which is why it
    // is atomic.
    std::thread waiter([&] {
        request.set_type(PTT_OFF);
        m.cat_request(request);
        returned = true;
    });
    // The request reaching the silent radio proves that the waiter is inside cat_request. Without
    // this wait, returned could be false merely because the thread had not started.
    ASSERT_TRUE(wait_until([&] { return !radio.requests().empty(); }));
    EXPECT_FALSE(returned);
    modem->stop();
    // The join has to follow stop, because with a silent radio nothing else releases the waiter.
    waiter.join();
    // Given up because the modem stops: the request comes back as sent.
    EXPECT_EQ(request.type(), PTT_OFF);
}

TEST_F(ModemLifecycle, RadioRequestTakesTheAnswer) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    cat_responder radio;
    // The responder answers this request with ERR. cat_request writes the answer over the message
    // it was given, so the type goes in as PTT_ON and comes back as ERR.
    radio.refuse(PTT_ON);
    auto modem = build(0);
    modem_test_access m(*modem);
    RadioControllerCtrlMsg request;
    request.set_type(PTT_ON);
    request.set_tune(true);
    m.cat_request(request);
    EXPECT_EQ(request.type(), ERR);
    ASSERT_EQ(radio.requests().size(), 1u);
    EXPECT_TRUE(radio.requests()[0].tune());
}

TEST_F(ModemLifecycle, LoadWaitsForASettingsStoreThatAnswersLate) {
    std::unique_ptr<ulmar::modem> modem;
    std::thread builder([&] { modem = build(0); });
    // A request waiting in the mailbox before the store exists shows that loading has begun with
    // nobody there to answer it.
    ASSERT_TRUE(wait_entry(mailbox::settingsdb_ctrl_req));
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    builder.join();
    ASSERT_TRUE(modem);
    // The count is exact, so it has to follow when a channel 0 modem asks for more or fewer
    // settings.
    EXPECT_EQ(store.asked().size(), 25u);
}

TEST_F(ModemLifecycle, TransmitMonitorQueueMovesWhatIsAskedOrAllThereIs) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    // Channel 1 runs no transmit or monitor thread, so nothing else touches the queue during the
    // test.
    auto modem = build(1);
    modem_test_access m(*modem);
    const std::vector<float> in = {1, 2, 3, 4, 5};
    m.tx_monitor_push(in.data(), in.size());
    std::vector<float> out(10, -1.0f);
    // n is the number asked for going in and the number moved coming out. Asking for 0 must leave
    // the buffer alone, hence the -1 filler.
    std::size_t n = 0;
    m.tx_monitor_pop(out.data(), n);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out[0], -1.0f);
    n = 2;
    m.tx_monitor_pop(out.data(), n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 2), (std::vector<float>{1, 2}));
    // Five samples went in and two came out, so asking for 10 gives n = 3.
    n = 10;
    m.tx_monitor_pop(out.data(), n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), (std::vector<float>{3, 4, 5}));
}

TEST_F(ModemLifecycle, StatusEventsReachTheServerMailboxOnlyWithAServer) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    auto modem = build(1);
    modem_test_access m(*modem);
    ModemStatMsg stat;
    stat.set_type(MODEM_STAT_ERROR);
    m.post_data_modem_event(stat);
    EXPECT_TRUE(mailbox::data_modem_events.empty());
    const std::vector<std::string> lc = take_all(mailbox::data_modem_events_lc);
    ASSERT_EQ(lc.size(), 1u);
    ModemStatMsg got;
    ASSERT_TRUE(got.ParseFromString(lc[0]));
    EXPECT_EQ(got.type(), MODEM_STAT_ERROR);
}

TEST_F(ModemLifecycle, StatusEventsGoToBothMailboxesWithAServer) {
    settings_store store(settings_store::defaults());
    auto modem = build(0);
    modem_test_access m(*modem);
    // Without a server the first mailbox would stay empty, as the previous test shows.
    ASSERT_TRUE(m.has_server());
    ModemStatMsg stat;
    stat.set_type(MODEM_STAT_PTT_OFF);
    m.post_data_modem_event(stat);
    EXPECT_EQ(take_all(mailbox::data_modem_events).size(), 1u);
    EXPECT_EQ(take_all(mailbox::data_modem_events_lc).size(), 1u);
}

TEST_F(ModemLifecycle, UserEventMessageGoesToTheLinkControllerEvents) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    auto modem = build(1);
    modem_test_access m(*modem);
    // The length 12 counts the zero byte after CALL; without it the string would end there.
    EXPECT_EQ(m.deliver_lcevt_user_event_message(std::string("CALL\0 FROM X", 12)), 0);
    const std::vector<std::string> got = take_all(mailbox::selcallcontroller_rxmsg);
    ASSERT_EQ(got.size(), 1u);
    LinkControllerRxMsg msg;
    ASSERT_TRUE(msg.ParseFromString(got[0]));
    EXPECT_EQ(msg.type(), LCEVT_USER_EVENT_MESSAGE);
    EXPECT_EQ(msg.message(), std::string("CALL\0 FROM X", 12));
}

TEST_F(ModemLifecycle, UnknownControlRequestsAreAnsweredOnceWithTheirReplyAddress) {
    settings_store store(settings_store::defaults({{"ms110aEnable", "0"}}));
    auto modem = build(0);
    for (int i = 0; i < 3; ++i) {
        EncoderCtrlMsg req;
        req.set_type(MessageType(7));
        req.set_reply_to("ui-" + std::to_string(i));
        mailbox::encoder_ctrl_req.post(req.SerializeAsString());
    }
    // Replies are collected over several polls, since take_all empties the mailbox and the three
    // may not arrive together.
    std::vector<std::string> replies;
    ASSERT_TRUE(wait_until([&] {
        for (std::string& r : take_all(mailbox::encoder_ctrl_rep)) replies.push_back(r);
        return replies.size() >= 3;
    }));
    // Reply i must carry the address of request i, so the order is checked as well.
    for (int i = 0; i < 3; ++i) {
        EncoderCtrlMsg rep;
        ASSERT_TRUE(rep.ParseFromString(replies[i]));
        EXPECT_EQ(rep.type(), ERR);
        EXPECT_EQ(rep.reply_to(), "ui-" + std::to_string(i));
    }
}

}  // namespace
