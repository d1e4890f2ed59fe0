// What leaves the controller: link events, replies, activity lines and the
// road of every transmission (the modem or a remote site).
#include <cmath>

#include "backendmsg.pb.h"
#include "lc_harness.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Builds the controller without options before each test and then empties the log. Building writes
// lines of its own, and tests here compare the whole log, for instance by expecting exactly two
// entries or none, so those lines must be gone first.
class EventsTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        build();
        log.clear();
    }
};

// Neither deliver call is given a frequency; the 7102000 in the events comes from
// radio_frequency_. The queues read by events() and lc_events_modem are separate, so each is
// checked on its own.
TEST_F(EventsTest, LinkStateEventsAlsoReachTheModem) {
    A::radio_frequency_(lc()) = 7102000;
    A::deliver_lcevt_call_hungup(lc());
    A::deliver_lcevt_link_failed(lc(), "why");
    const auto ui = events();
    ASSERT_EQ(kinds(ui), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_LINK_FAILED}));
    EXPECT_EQ(ui[0].frequency(), 7102000);
    EXPECT_EQ(ui[1].message(), "why");
    const auto modem = take<LinkControllerRxMsg>(mailbox::lc_events_modem);
    // The failed link was delivered as well but must be missing here: of these two events only the
    // hang-up goes to the modem.
    ASSERT_EQ(kinds(modem), std::vector<int>{LCEVT_CALL_HUNGUP});
    EXPECT_EQ(modem[0].frequency(), 7102000);
}

// Of the three behaviours only 2 asks for voice, and then the mode change must come before the
// squelch request. The squelch request is last in both sequences, which is why reqs.back() serves
// every round.
TEST_F(EventsTest, ALinkOpensTheSquelchAndSwitchesToVoiceOnlyWhenAsked) {
    for (int behaviour : {0, 1, 2}) {
        SCOPED_TRACE(behaviour);
        radio.clear();
        A::data_mode_behavior_(lc()) = behaviour;
        // The message goes in without a timestamp, so the 1'700'000'000 found in the event was
        // filled in during delivery.
        LinkControllerRxMsg linked;
        linked.set_type(LCEVT_CALL_LINKED);
        A::deliver_linked_rxmsg(lc(), linked);
        const auto reqs = radio.requests();
        const std::vector<int> expected = behaviour == 2
                                              ? std::vector<int>{SET_MODE_VOICE, CHANGE_SQUELCH}
                                              : std::vector<int>{CHANGE_SQUELCH};
        EXPECT_EQ(radio.kinds(), expected);
        EXPECT_EQ(reqs.back().squelch(), "O");
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].timestamp(), 1'700'000'000);
        // Taking the modem's copy also empties its queue, so the next round again finds exactly
        // one.
        EXPECT_EQ(take<LinkControllerRxMsg>(mailbox::lc_events_modem).size(), 1u);
    }
}

TEST_F(EventsTest, ActivityLinesCarryTheRoundedFrequency) {
    // The fraction tells rounding from truncation: 7102000.6 must print as 7102001, where cutting
    // it off would give 7102000.
    A::radio_frequency_(lc()) = 7102000.6;
    A::log_activity(lc(), "Calling...");
    // The carriage return and line feed come out as the visible text \x0D\x0A, while the quotes
    // pass through unchanged.
    A::log_activity(lc(), "heard \"K1\r\nX\"");
    const auto lines = log.entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, "INFO");
    EXPECT_EQ(lines[0].text, "[FRQ 7102001] Calling...");
    // Text from the air cannot forge a line.
    EXPECT_EQ(lines[1].text, "[FRQ 7102001] heard \"K1\\x0D\\x0AX\"");
}

// The last argument says whether somebody waits. With false nothing is queued, and the dropped OK
// reply is mentioned only while debugging is on. With true the reply is the request sent back with
// its type changed to OK or ERR, so the address survives.
TEST_F(EventsTest, RepliesGoOnlyWhereSomebodyWaits) {
    LinkControllerTxMsg req;
    req.set_type(LCTX_MIL_STD_188_141A_ALE);
    req.set_to_address("ABC");
    // The debug switch belongs to the bus and not to the controller built for this test, so each
    // half sets it explicitly.
    bus::set_debug_enabled(false);
    A::deliver_txmsg_rep_ok(lc(), req, false);
    A::deliver_txmsg_rep_err(lc(), req, false);
    EXPECT_TRUE(mailbox::selcallcontroller_txmsg_rep.empty());
    EXPECT_TRUE(log.entries().empty());

    bus::set_debug_enabled(true);
    A::deliver_txmsg_rep_ok(lc(), req, false);
    EXPECT_TRUE(log.has("Not sending txmsg OK reply"));

    A::deliver_txmsg_rep_ok(lc(), req, true);
    A::deliver_txmsg_rep_err(lc(), req, true);
    const auto replies = take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_rep);
    ASSERT_EQ(kinds(replies), (std::vector<int>{OK, ERR}));
    EXPECT_EQ(replies[0].to_address(), "ABC");
}

TEST_F(EventsTest, CallStatusNamesTheProtocolAndKindOfCall) {
    struct Case {
        MessageType kind;
        EncoderMsg::SubType subtype;
        int protocol;
        int call_code;
    };
    // The last two columns are the values expected in selcall_type and message_type. In the Icom
    // and Codan rows a test call gives 123, while selective and page calls give 0. The QUENDAR row
    // expects the same 6 and 120 as ALE, although its subtype is a test.
    const std::vector<Case> cases = {
        {ENC_CCIR_493_4_ICOM, EncoderMsg::CCIR_493_4_TEST, 2, 123},
        {ENC_CCIR_493_4_ICOM, EncoderMsg::CCIR_493_4_SELECTIVE, 2, 0},
        {ENC_CCIR_493_4_CODAN, EncoderMsg::CCIR_493_4_TEST, 1, 123},
        {ENC_CCIR_493_4_VERTEX, EncoderMsg::CCIR_493_4_PAGE, 3, 0},
        {ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE, 4, 0},
        {ENC_MIL_STD_188_141A_AQC, EncoderMsg::MIL_STD_188_141A_CALL, 5, 120},
        {ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL, 6, 120},
        {ENC_CCIR_493_4_QUENDAR, EncoderMsg::CCIR_493_4_TEST, 6, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EncoderMsg call;
        call.set_type(c.kind);
        call.set_subtype(c.subtype);
        call.add_to_address("ABC");
        // The event has room for one address, so only the first, ABC, may appear in it.
        call.add_to_address("DEF");
        call.set_from_address("XYZ");
        call.set_message("hello");
        A::deliver_lcevt_call_status(lc(), call, 7102000.0, "CH1", "NET");
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type(), LCEVT_CALL_STATUS);
        EXPECT_EQ(ev[0].selcall_type(), c.protocol);
        EXPECT_EQ(ev[0].message_type(), c.call_code);
        // The call carries no signal figures; ber, sinad and category are constants, the same for
        // each kind of call.
        EXPECT_EQ(ev[0].ber(), 0);
        EXPECT_EQ(ev[0].sinad(), 30);
        EXPECT_EQ(ev[0].category(), 100);
        EXPECT_EQ(ev[0].to_address(), "ABC");
        EXPECT_EQ(ev[0].from_address(), "XYZ");
        EXPECT_EQ(ev[0].message(), "hello");
        EXPECT_EQ(ev[0].frequency(), 7102000.0);
        EXPECT_EQ(ev[0].channel_name(), "CH1");
        EXPECT_EQ(ev[0].network_name(), "NET");
        EXPECT_EQ(ev[0].timestamp(), 1'700'000'000);
    }
    // A call without any address must give an empty to_address instead of reading the first
    // element of an empty list.
    EncoderMsg nobody;
    nobody.set_type(ENC_MIL_STD_188_141A_ALE);
    A::deliver_lcevt_call_status(lc(), nobody, 0, "", "");
    EXPECT_EQ(events()[0].to_address(), "");
}

// Protobuf text must be valid UTF-8, so each offending byte is turned into visible \xNN text
// before the event is serialised. In "CH\xc3\x28" the byte C3 opens a two-byte sequence that 28
// cannot finish, so only C3 is escaped and 28 stays as "(". Valid text such as "OK" is left alone.
TEST_F(EventsTest, ForeignTextNeverBreaksAnEvent) {
    EncoderMsg call;
    call.set_type(ENC_MIL_STD_188_141A_ALE);
    call.add_to_address("AB\xff");
    call.set_from_address("OK");
    A::deliver_lcevt_call_status(lc(), call, 7102000.0, "CH\xc3\x28", "N\xe9T");
    A::deliver_lcevt_lbt_detect(lc(), "\x80\x80", 7102000.0);
    const auto ev = events();  // every one parses
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].to_address(), "AB\\xFF");
    EXPECT_EQ(ev[0].from_address(), "OK");
    EXPECT_EQ(ev[0].channel_name(), "CH\\xC3(");
    EXPECT_EQ(ev[0].network_name(), "N\\xE9T");
    EXPECT_EQ(ev[1].channel_name(), "\\x80\\x80");
}

// Walks one call through three routes: no remote link, a remote link with a client, and a remote
// link whose client is gone. The remote route wraps the serialised call in a BackendMsg of the
// same type and adds remote_frequency, which stays 0 on the local route.
TEST_F(EventsTest, TransmissionsGoToTheModemOrTheRemoteSite) {
    EncoderMsg call;
    call.set_type(ENC_MIL_STD_188_141A_ALE);
    call.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    call.add_to_address("ABC");

    lc().deliver_encodermsg(call);
    const auto local = encoded();
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].to_address(0), "ABC");
    EXPECT_EQ(local[0].remote_frequency(), 0.0);

    auto site = std::make_shared<RecordingSite>(remote);
    site->connect("wss://a");
    A::set_active_client(lc(), site);
    A::linking_with_remote_(lc()) = true;
    A::remote_frequency_(lc()) = 14109000.0;
    lc().deliver_encodermsg(call);
    EXPECT_TRUE(encoded().empty());
    std::vector<std::string> frames;
    {
        // The frames are copied under the lock that guards them, and the checks run on the copy
        // after it is released.
        std::lock_guard<std::mutex> g(remote->lock);
        frames = remote->frames;
    }
    ASSERT_EQ(frames.size(), 1u);
    BackendMsg frame;
    ASSERT_TRUE(frame.ParseFromString(frames[0]));
    EXPECT_EQ(frame.type(), ENC_MIL_STD_188_141A_ALE);
    EncoderMsg inner;
    ASSERT_TRUE(inner.ParseFromString(frame.payload()));
    EXPECT_EQ(inner.remote_frequency(), 14109000.0);
    EXPECT_EQ(inner.to_address(0), "ABC");

    // linking_with_remote_ stays true here. The call must then be dropped with an error and not
    // fall back to the local modem; the send count of 1 below is still the earlier frame.
    A::set_active_client(lc(), nullptr);
    log.clear();
    lc().deliver_encodermsg(call);
    EXPECT_TRUE(encoded().empty());
    const LogEntry* e = log.find("linking_with_remote_ but active client is NULL!");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "ERROR");
    EXPECT_EQ(remote->count("send wss://a"), 1u);
}

// The relay threads hand over voice while the run thread changes the route:
// the active link is never released under them.
TEST_F(EventsTest, RelayThreadsReadTheRouteSafely) {
    // There are no expectations in this test: a failure would show as a crash, a hang or a
    // sanitizer report.
    auto site = std::make_shared<RecordingSite>(remote);
    site->connect("wss://a");
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        EncoderMsg voice;
        voice.set_type(ENC_AUDIO);
        while (!stop) {
            lc().remote_proxy_active();
            lc().deliver_encodermsg(voice);
            // Whenever the route is local the voice lands in this queue, which would otherwise
            // keep growing while the loop runs.
            bus::drain(mailbox::encodermsg);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The test keeps no pointer to this site, so replacing it or going idle can drop the last
        // reference outside the relay thread just as that thread is using it.
        A::set_active_client(lc(), std::make_shared<RecordingSite>(remote));
        A::linking_with_remote_(lc()) = (i % 2) == 0;
        A::go_idle(lc());
    }
    // Must come before join(), because the relay loop ends only when it sees this flag.
    stop = true;
    relay.join();
}

// ---- the end of an LQA poll ----

class PollTest : public EventsTest {
protected:
    // Sets up a poll at its end, in scan mode and not meant to lead to a call. Tests switch on
    // lqa_poll_then_call_ or add replies as they need.
    void SetUp() override {
        EventsTest::SetUp();
        A::scan_mode_(lc()) = true;
        A::current_network_(lc()).name = "NET";
        A::lqa_poll_active_(lc()) = true;
        A::lqa_poll_to_address_(lc()) = "ABC";
        A::lqa_poll_message_(lc()) = "text";
        A::lqa_poll_no_link_(lc()) = true;
    }
};

TEST_F(PollTest, APollForACallWithAnswersQueuesTheCallOnTheBestChannel) {
    for (bool aqc : {false, true}) {
        SCOPED_TRACE(aqc);
        // The fixture has already run once, but completing a poll clears lqa_poll_active_ and
        // marks a call as queued, so each pass sets the poll up again.
        SetUp();
        A::lqa_poll_then_call_(lc()) = true;
        A::lqa_poll_replies_(lc()) = 2;
        A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
        log.clear();
        A::lqa_poll_complete(lc(), aqc);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        EXPECT_TRUE(A::lqa_poll_call_queued_(lc()));
        EXPECT_FALSE(A::lqa_poll_active_(lc()));
        const auto queued = take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_intern);
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].type(), aqc ? LCTX_MIL_STD_188_141A_AQC : LCTX_MIL_STD_188_141A_ALE);
        EXPECT_EQ(queued[0].subtype(), LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        EXPECT_EQ(queued[0].to_address(), "ABC");
        EXPECT_EQ(queued[0].network(), "NET");
        // The text is carried over only for ALE; an AQC call is queued without it.
        EXPECT_EQ(queued[0].message(), aqc ? "" : "text");
        EXPECT_TRUE(queued[0].use_twas());
        ASSERT_EQ(queued[0].channels_size(), 1);
        EXPECT_EQ(queued[0].channels(0).name(), "AUTO");
        EXPECT_TRUE(log.in_order({"LQA Poll complete",
                                  std::string("[MIL-STD-188-141B ") + (aqc ? "AQC" : "ALE") +
                                      "]: All channels tested, calling on best."}));
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type(), LCEVT_USER_STATUS_MESSAGE);
        EXPECT_EQ(ev[0].message(), "All channels tested, using best.");
        // With a call about to follow, the radio is left alone: no return to data mode and no
        // resumed scan, unlike the two endings below.
        EXPECT_TRUE(radio.requests().empty());
    }
}

// With a call wanted but no replies, the ending is a failed link, and the radio goes back to data
// mode before the scan resumes.
TEST_F(PollTest, APollWithoutAnswersEndsTheCall) {
    A::lqa_poll_then_call_(lc()) = true;
    A::lqa_poll_complete(lc(), false);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Call hungup."));
    const auto ev = events();
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(ev[0].message(), "No replies heard.");
    EXPECT_EQ(ev[1].message(), "No replies heard!");
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
    EXPECT_FALSE(A::lqa_poll_call_queued_(lc()));
}

// Without a wanted call the missing replies are no failure: the event is a hang-up instead of a
// failed link, and the "Call hungup." line stays out of the log.
TEST_F(PollTest, APlainPollReportsTheTestComplete) {
    A::lqa_poll_complete(lc(), true);
    EXPECT_FALSE(log.has("Call hungup."));
    const auto ev = events();
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(ev[1].message(), "Test complete.");
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
}

}  // namespace
}  // namespace lc_test
