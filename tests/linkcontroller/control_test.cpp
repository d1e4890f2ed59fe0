// The control commands of the user interface: one reply for each, the
// members they set, and the transmit abort in its cases.
#include "lc_harness.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Makes a command with nothing but its kind set; each test fills in the fields it needs. The
// commands go through control() as serialized bytes, the reply is taken from its mailbox, and the
// effect is read from the controller's members, its events, its log and the requests to the radio.
// The abort tests put the controller into a state by hand and then send LC_TX_ABORT.
LinkControllerCtrlMsg command(MessageType kind) {
    LinkControllerCtrlMsg m;
    m.set_type(kind);
    return m;
}

class ControlTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        start();
    }
    // One command through control(); its one reply.
    LinkControllerCtrlMsg send(const LinkControllerCtrlMsg& m) {
        // control() has answered by the time it returns, so the reply can be taken at once. take()
        // empties the mailbox, which keeps the count at one for each command; an empty message
        // stands in when no reply came.
        A::control(lc(), m.SerializeAsString());
        const auto replies = take<LinkControllerCtrlMsg>(*mailbox::sc_ctrl_rep);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? LinkControllerCtrlMsg() : replies[0];
    }
};

TEST_F(ControlTest, EachKindSetsItsMember) {
    struct Case {
        MessageType kind;
        std::function<void(LinkControllerCtrlMsg&)> fill;
        std::function<void(linkcontroller&)> check;
    };
    auto& c = lc();
    // The inner lambda copies v, because it is called long after msec() has returned.
    const auto msec = [](int v) { return [v](LinkControllerCtrlMsg& m) { m.set_msec(v); }; };
    const auto flag = [](LinkControllerCtrlMsg& m) { m.set_value(true); };
    const auto count = [](LinkControllerCtrlMsg& m) { m.set_count(7); };
    const std::vector<Case> cases = {
        {LC_SET_GPS_STATUS, [](auto& m) { m.set_status(3); },
         [](auto& l) { EXPECT_EQ(A::gps_status_(l), 3); }},
        {LC_SET_GPS_ENABLE, [](auto& m) { m.set_enabled(true); },
         [](auto& l) { EXPECT_TRUE(A::gps_response_enable_(l)); }},
        {LC_SET_RESPONSE_PREAMBLE_LENGTH, msec(1500),
         [](auto& l) { EXPECT_EQ(A::response_preamble_length_(l), 1500); }},
        {LC_SET_ALE_CALL_CYCLE_TIME, msec(9000),
         [](auto&) {}},
        {LC_SET_ALE_LINK_TIMEOUT, msec(90000),
         [](auto& l) { EXPECT_EQ(A::link_timeout_ms_(l), 90000); }},
        {LC_SET_ALE_CALL_RESPONSE_TIMEOUT, msec(8000),
         [](auto& l) { EXPECT_EQ(A::call_response_timeout_ms_(l), 8000); }},
        {LC_SET_ALE_CALL_ACK_TIMEOUT, msec(6000),
         [](auto& l) { EXPECT_EQ(A::call_ack_timeout_ms_(l), 6000); }},
        {LC_SET_ALE_CALL_RETRY_COUNT, count,
         [](auto& l) { EXPECT_EQ(A::call_retry_count_(l), 7); }},
        {LC_SET_AQC_ARQ_RESPONSE_TIMEOUT, msec(2500),
         [](auto& l) { EXPECT_EQ(A::arq_response_timeout_ms_(l), 2500); }},
        {LC_SET_AQC_ARQ_RETRY_COUNT, count, [](auto& l) { EXPECT_EQ(A::arq_retry_count_(l), 7); }},
        {LC_SET_TUNE_PREAMBLE, msec(2000),
         [](auto& l) { EXPECT_EQ(A::tx_tune_preamble(l).load(), 2000); }},
        {LC_SET_VOX_PREAMBLE, msec(300), [](auto& l) { EXPECT_EQ(A::vox_preamble(l).load(), 300); }},
        {LC_SET_SILENCE_PREAMBLE, msec(100),
         [](auto& l) { EXPECT_EQ(A::silence_preamble(l).load(), 100); }},
        {LC_SET_TUNE_GAP, msec(50), [](auto& l) { EXPECT_EQ(A::tx_tune_gap(l).load(), 50); }},
        {LC_SET_SCAN_ON_HANGUP, flag, [](auto&) {}},
        {LC_SET_LBT_TIMEOUT, msec(4000), [](auto& l) { EXPECT_EQ(A::lbt_timeout_ms_(l), 4000); }},
        {LC_SET_LBT_ENABLE, [](auto& m) { m.set_value(false); },
         [](auto& l) { EXPECT_FALSE(A::lbt_enable_(l)); }},
        {LC_SET_SOUNDING_TIMEOUT, msec(1800000),
         [](auto&) {}},
        {LC_SET_SOUNDING_ENABLE, flag, [](auto& l) { EXPECT_TRUE(A::sounding_enable_(l)); }},
        {LC_SET_ANYCALL_ENABLE, [](auto& m) { m.set_value(false); },
         [](auto& l) { EXPECT_FALSE(A::anycall_enable_(l)); }},
        {LC_SET_ALLCALL_ENABLE, [](auto& m) { m.set_value(false); },
         [](auto& l) { EXPECT_FALSE(A::allcall_enable_(l)); }},
        {LC_SET_RELEASE, flag, [](auto& l) { EXPECT_TRUE(A::assets_released_(l)); }},
        {LC_SET_SELCALL_CALL_TIMEOUT, msec(70000),
         [](auto& l) { EXPECT_EQ(A::call_timeout_ms_(l), 70000); }},
        {LC_SET_ID, [](auto& m) { m.set_callsign("ID1"); },
         [](auto&) {}},
        {LC_SET_CALL_LISTEN_TIMEOUT, msec(3000),
         [](auto& l) { EXPECT_EQ(A::call_listen_time_ms_(l), 3000); }},
        {LC_SET_ALE_LQA_EXCHANGE_ENABLE, flag, [](auto& l) { EXPECT_TRUE(A::ale_lqa_exchange_(l)); }},
        {LC_SET_REPORTING, flag, [](auto& l) { EXPECT_TRUE(A::reporting_enable_(l)); }},
        {LC_SET_GPS_AUTOMATIC, [](auto& m) { m.set_automatic(true); },
         [](auto& l) { EXPECT_TRUE(A::gps_automatic_reports_(l)); }},
        {LC_SET_ALE_ADDRESSES,
         [](auto& m) {
             auto* a = m.add_ale_addresses();
             a->set_address("ABC");
             a->set_network("NET");
             a->set_primary(true);
         },
         [](auto& l) {
             // ASSERT_EQ returns from this lambda only. It guards the [0] below, and the loop goes
             // on with the next kind.
             ASSERT_EQ(A::own_addresses_(l).size(), 1u);
             EXPECT_EQ(A::own_addresses_(l)[0].address, "ABC");
             EXPECT_TRUE(A::own_addresses_(l)[0].primary);
         }},
        {LC_SET_ALE_NETS,
         [](auto& m) {
             auto* n = m.add_ale_nets();
             n->set_address("NET1");
             n->add_members("A");
             // An empty member is not left out but stored as "@@@", so the members after it would
             // keep their slot numbers.
             n->add_members("");
         },
         [](auto& l) {
             ASSERT_EQ(A::ale_nets_(l).size(), 1u);
             EXPECT_EQ(A::ale_nets_(l)[0].members, (std::vector<std::string>{"A", "@@@"}));
         }},
        {LC_SCAN_RESUME, {}, [](auto&) {}},
    };
    // The radio turns down the resume, yet LC_SCAN_RESUME has to be answered with OK: the reply
    // does not pass on the radio's refusal.
    radio.refuse(SCAN_RESUME);
    A::scan_mode_(c) = true;
    // The same controller runs through all cases, so settings pile up and an earlier one is still
    // in force for the later ones. Kinds with an empty check are tested for their OK reply alone.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        auto m = command(k.kind);
        // LC_SCAN_RESUME has no fill, and calling an empty std::function would throw.
        if (k.fill) k.fill(m);
        const auto reply = send(m);
        EXPECT_EQ(reply.type(), OK);
        k.check(c);
    }
}

TEST_F(ControlTest, UnhandledKindsAreRefused) {
    for (int kind : {807, 814, 817, 818, 819, 820, 847, 0}) {
        SCOPED_TRACE(kind);
        // Emptied each time so that the line found belongs to this kind and not to an earlier one.
        log.clear();
        const auto reply = send(command(static_cast<MessageType>(kind)));
        EXPECT_EQ(reply.type(), ERR);
        EXPECT_TRUE(log.has("unknown control message type: " + std::to_string(kind)));
    }
    // Bytes that are no message: whatever the kind read, one answer.
    A::control(lc(), "\xff\xff\xff");
    // Only the number of replies is checked, not OK or ERR, since the kind read from such bytes is
    // left open.
    EXPECT_EQ(take<LinkControllerCtrlMsg>(*mailbox::sc_ctrl_rep).size(), 1u);
}

TEST_F(ControlTest, AutoScanTimeoutArrivesInMilliseconds) {
    // Running beforehand, so that the stop by a time-out of 0 can be seen.
    A::auto_scan_timer_(lc()).start(1000);
    auto m = command(SET_AUTO_SCAN_TIMEOUT);
    m.set_msec(0);
    EXPECT_EQ(send(m).type(), OK);
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());
    EXPECT_TRUE(log.has("Auto scan timer disabled"));
    // Any scaling would show here: 30000 has to arrive as 30000 both in the timer and in the
    // stored setting.
    m.set_msec(30000);
    send(m);
    EXPECT_EQ(A::auto_scan_timer_(lc()).duration(), 30000);
    EXPECT_EQ(A::auto_scan_timeout_ms_(lc()), 30000);
}

TEST_F(ControlTest, AddressesChangeOnlyWhereGiven) {
    A::my_addr_(lc()) = "1111";
    A::my_call_(lc()) = "CALL";
    // Only address6 is set in the message. The handler has to tell an absent field from a given
    // one, or my_addr_ and my_call_ would be overwritten with empty text.
    auto m = command(LC_SET_ADDRESS);
    m.set_address6("654321");
    send(m);
    EXPECT_EQ(A::my_addr6_(lc()), "654321");
    EXPECT_EQ(A::my_addr_(lc()), "1111");
    EXPECT_EQ(A::my_call_(lc()), "CALL");
    EXPECT_EQ(A::relay_address_(lc()), "");
}

TEST_F(ControlTest, HangupSoundAndQuestions) {
    auto m = command(LC_SET_USE_HANGUP_SOUND);
    m.set_value(true);
    m.set_msec(2500);
    send(m);
    EXPECT_TRUE(A::use_hangup_sound_(lc()));
    EXPECT_EQ(A::hangup_sound_length_(lc()), 2500);
    // The message still carries 2500 ms from before; switching the sound off sets the length to 0
    // all the same.
    m.set_value(false);
    send(m);
    EXPECT_FALSE(A::use_hangup_sound_(lc()));
    EXPECT_EQ(A::hangup_sound_length_(lc()), 0);

    EXPECT_FALSE(send(command(LC_GET_IS_LINKED)).value());
    // One entry in linked_stations_ is enough to count as linked. LC_GET_IS_IDLE goes by the
    // state, so it still says true until state_ changes below.
    A::linked_stations_(lc()) = {"A"};
    EXPECT_TRUE(send(command(LC_GET_IS_LINKED)).value());
    EXPECT_TRUE(send(command(LC_GET_IS_IDLE)).value());
    A::state_(lc()) = S::eSTATE_ALE_SOUND_TX;
    const auto busy = send(command(LC_GET_IS_IDLE));
    // The answer is in value(). The type says only that the question was understood, so it is OK
    // for a "no" as well.
    EXPECT_EQ(busy.type(), OK);
    EXPECT_FALSE(busy.value());
}

TEST_F(ControlTest, GlobalTransmitEnableIsAnInfoLine) {
    auto m = command(LC_GLOBAL_TX_ENABLE);
    m.set_value(true);
    send(m);
    // The command may write this one line and no other; the flag is printed as 1, not as true.
    const auto lines = log.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "INFO");
    EXPECT_EQ(lines[0].text, "GLOBAL TX ENABLE: 1");
}

TEST_F(ControlTest, TheLinkTimeoutCanBeHeld) {
    A::link_activity_timer_(lc()).start(10000);
    // 4000 of the 10000 ms are used up before the hold, which leaves 6000. The 60000 ms that pass
    // during the hold are not charged to the link.
    advance(4000ms);
    send(command(LC_HOLD_ALE_LINK_TIMEOUT));
    EXPECT_TRUE(A::link_activity_timer_(lc()).is_stopped());
    advance(60000ms);
    send(command(LC_RESUME_ALE_LINK_TIMEOUT));
    EXPECT_EQ(A::link_activity_timer_(lc()).remaining(), 6000);
    // Without a hold it is due at once.
    send(command(LC_RESUME_ALE_LINK_TIMEOUT));
    // A resume with no hold before it has no remaining time to restore, so the timer runs out with
    // the next millisecond.
    advance(1ms);
    EXPECT_TRUE(A::link_activity_timer_(lc()).is_expired());
}

TEST_F(ControlTest, SharesKeyAndUrlRestartTheHeartbeatOnlyWhenComplete) {
    struct Case {
        bool reporting;
        std::string url, key;
        bool restarts;
    };
    // The heartbeat needs three things at once: reporting on, a URL other than "NotSet" and a key
    // that is not empty. Each of the last three cases takes away one of them.
    for (const auto& c : std::vector<Case>{{true, "https://s", "K", true},
                                           {false, "https://s", "K", false},
                                           {true, "NotSet", "K", false},
                                           {true, "https://s", "", false}}) {
        SCOPED_TRACE(c.url + "/" + c.key);
        A::shares_heartbeat_timer_(lc()).stop();
        A::reporting_enable_(lc()) = c.reporting;
        // The URL is written straight into the member, so that the key command is the one that
        // completes the set; further down the URL command gets its turn with the key already
        // stored.
        A::shares_post_url_(lc()) = c.url;
        auto m = command(LC_SET_SHARES_REPORT_KEY);
        m.set_key(c.key);
        send(m);
        EXPECT_EQ(A::shares_post_key_(lc()), c.key);
        EXPECT_EQ(!A::shares_heartbeat_timer_(lc()).is_stopped(), c.restarts);
        // Stopped again, otherwise the timer started by the key command would hide a URL command
        // that does not start it.
        A::shares_heartbeat_timer_(lc()).stop();
        auto u = command(LC_SET_SHARES_REPORT_URL);
        u.set_url(c.url);
        send(u);
        EXPECT_EQ(!A::shares_heartbeat_timer_(lc()).is_stopped(), c.restarts);
    }
}

// ---- the transmit abort ----

class AbortTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // With scan mode on, an abort that ends in idle also has to resume scanning, which shows
        // up as SCAN_RESUME among the radio requests.
        A::scan_mode_(lc()) = true;
        A::radio_frequency_(lc()) = 7102000;
    }
    // Sends the abort, checks that it is answered with OK and returns the kinds of the events it
    // caused, in order. The order matters to the tests, which expect LCEVT_CALL_ABORTED last in
    // each case.
    std::vector<int> abort_events() {
        const auto reply = send(command(LC_TX_ABORT));
        EXPECT_EQ(reply.type(), OK);
        return kinds(events());
    }
};

TEST_F(AbortTest, AbortingWhileIdle) {
    // Default entries will do, as only the emptying of the lists is checked.
    A::working_channels_(lc()).resize(2);
    A::busy_channels_(lc()).resize(1);
    // The abort must leave no trace of a poll: both flags, the mark of a queued call and the reply
    // count all go back to their start.
    A::lqa_poll_active_(lc()) = true;
    A::lqa_poll_then_call_(lc()) = true;
    A::lqa_poll_call_queued_(lc()) = true;
    A::lqa_poll_replies_(lc()) = 2;
    EXPECT_EQ(abort_events(), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_CALL_ABORTED}));
    EXPECT_TRUE(log.has("[FRQ 7102000]  Aborted call."));
    // The order counts: the transmitter is keyed off before the mode changes, and scanning resumes
    // last.
    EXPECT_EQ(radio.kinds(), (std::vector<int>{PTT_OFF, SET_MODE_DATA, SCAN_RESUME}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(A::working_channels_(lc()).empty());
    EXPECT_TRUE(A::busy_channels_(lc()).empty());
    EXPECT_FALSE(A::lqa_poll_active_(lc()));
    EXPECT_FALSE(A::lqa_poll_then_call_(lc()));
    EXPECT_FALSE(A::lqa_poll_call_queued_(lc()));
    EXPECT_EQ(A::lqa_poll_replies_(lc()), 0);
}

TEST_F(AbortTest, AnAqcLinkStaysUp) {
    // An abort while waiting inside an AQC link ends the wait, not the link. The state goes back
    // to eSTATE_AQC_LINKED instead of idle, and no hang-up event is sent.
    A::state_(lc()) = S::eSTATE_AQC_DTM_ARQ_WAIT;
    A::aqc_linked_(lc()) = true;
    // All four run beforehand. One left running could still expire after the abort and act on a
    // wait that has ended.
    for (TimerMs* t : {&A::call_response_timer_(lc()), &A::ack_timer_(lc()), &A::arq_timer_(lc()),
                       &A::tx_timer_(lc())}) {
        t->start(1000);
    }
    EXPECT_EQ(abort_events(), std::vector<int>{LCEVT_CALL_ABORTED});
    EXPECT_TRUE(log.has("forcing state to 15"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    for (TimerMs* t : {&A::call_response_timer_(lc()), &A::ack_timer_(lc()), &A::arq_timer_(lc()),
                       &A::tx_timer_(lc())}) {
        EXPECT_TRUE(t->is_stopped());
    }
}

TEST_F(AbortTest, AnAleLinkEnds) {
    // Unlike the AQC link above, an ALE link does not survive the abort: it is reported as failed,
    // the state returns to idle and scanning resumes.
    A::state_(lc()) = S::eSTATE_ALE_LINKED;
    A::ale_linked_(lc()) = true;
    EXPECT_EQ(abort_events(), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE,
                                                LCEVT_CALL_ABORTED}));
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Call aborted."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(radio.kinds(), (std::vector<int>{PTT_OFF, SET_MODE_DATA, SCAN_RESUME}));
}

TEST_F(AbortTest, ASoundingIsAbortedAndRescheduled) {
    ulmar::Network net;
    net.name = "NET";
    net.net_type = 6;
    net.sound = 600000;
    net.dwell = 500;
    A::networks_(lc()).push_back(net);
    // Taken from the list after push_back, which stored a copy. The address of the local net would
    // leave the entry checked below untouched.
    A::sounding_network_(lc()) = &A::networks_(lc()).back();
    A::state_(lc()) = S::eSTATE_ALE_SOUND_TX;
    // A deferred sounding must not outlive the abort, so the flag is set here and expected to be
    // gone afterwards.
    A::sounding_deferred_(lc()) = true;
    EXPECT_EQ(abort_events(), (std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT, LCEVT_CALL_HUNGUP,
                                                LCEVT_CALL_ABORTED}));
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding aborted."));
    EXPECT_FALSE(A::sounding_deferred_(lc()));
    // The next sounding is a full interval away, the 600000 ms of net.sound.
    EXPECT_EQ(A::networks_(lc()).back().sounding_timer.duration(), 600000);
}

TEST_F(AbortTest, APageBurstOnlyLosesItsTimer) {
    // With page_burst_ set the abort clears that flag and reports LCEVT_CALL_ABORTED, but it
    // leaves the state alone and sends no hang-up.
    A::state_(lc()) = S::eSTATE_SELCALL_MSG_CALL;
    A::page_burst_(lc()) = true;
    EXPECT_EQ(abort_events(), std::vector<int>{LCEVT_CALL_ABORTED});
    EXPECT_FALSE(A::page_burst_(lc()));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_MSG_CALL);
}

TEST_F(AbortTest, QueuedRequestsAreDroppedButTheBacklogStays) {
    // The backlog and the mailbox are separate stores: the abort empties the mailbox and leaves
    // tx_backlog_ with its one entry.
    A::tx_backlog_(lc()).push_back("kept");
    mailbox::selcallcontroller_txmsg.post("one");
    mailbox::selcallcontroller_txmsg.post("two");
    abort_events();
    EXPECT_EQ(log.count("DUMPING QUEUED TX MESSAGE..."), 2u);
    EXPECT_TRUE(mailbox::selcallcontroller_txmsg.empty());
    // The two dropped requests get no reply.
    EXPECT_TRUE(mailbox::selcallcontroller_txmsg_rep.empty());
    EXPECT_EQ(A::tx_backlog_(lc()).size(), 1u);
}

}  // namespace
}  // namespace lc_test
