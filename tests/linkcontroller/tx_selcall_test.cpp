// Selective calls, CW, tune and hang-up requests: the listen first or the
// burst at once, the refusals, the page, position and emergency calls and
// the two ways of ending a selective-call link.
#include "handler_rig.h"

namespace lc_test {
namespace {

class SelcallTxTest : public HandlerTest {
protected:
    // A request of `kind` and `subtype` from 1234 to 5678 on channel S of SEL.
    static LinkControllerTxMsg selcall(int kind, int subtype, bool ignore_lbt = true) {
        LinkControllerTxMsg m = request(kind, subtype, "5678", {"S"}, "SEL");
        m.set_from_address("1234");
        m.set_ignore_lbt(ignore_lbt);
        return m;
    }
    // The radio's record grows until radio.clear(), so a test that counts tunes in a second step
    // has to clear it first.
    std::vector<RadioControllerCtrlMsg> tunes() {
        std::vector<RadioControllerCtrlMsg> out;
        for (const auto& r : radio.requests()) {
            if (r.type() == SET_FREQUENCY) out.push_back(r);
        }
        return out;
    }
    // Gives -1 for a stopped timer, so one comparison checks both that it runs and for how long:
    // 3000 matches only a running timer set to 3000 ms.
    static int64_t running_for(TimerMs& timer) { return timer.is_stopped() ? -1 : timer.duration(); }
    // Takes the bursts out of the queue, so a second call for the same burst would fail. It uses
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value, and hands
    // back an empty message so that the caller's checks fail without indexing an empty list.
    EncoderMsg only_sent() {
        const auto sent = encoded();
        EXPECT_EQ(sent.size(), 1u) << log.dump();
        return sent.empty() ? EncoderMsg{} : sent[0];
    }
};

// The same call is sent twice, first with the listen and then without, to show that both ways use
// the same encoder type, address and preamble.
TEST_F(SelcallTxTest, ASelectiveCallListensFirstOrGoesAtOnce) {
    const auto listening = selcall(LCTX_CCIR_493_4_CODAN, TxSub::CCIR_493_4_SELECTIVE, false);
    handle(listening);
    expect_answer(listening, OK);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL_LBT);
    ASSERT_EQ(tunes().size(), 1u);
    EXPECT_EQ(tunes()[0].frequency(), 4000000.0);
    // The channel is watched for 3000 ms. The radio is already tuned by then, as the listen has to
    // happen on the frequency of the call.
    EXPECT_EQ(running_for(A::lbt_timer_(lc())), 3000);
    EXPECT_TRUE(log.has("[CCIR 493-4 SELCALL]: Listening for channel activity..."));
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Listening for channel activity..."});
    EXPECT_TRUE(encoded().empty());
    // What the end of the listen sends.
    EXPECT_EQ(A::selcall_encoder_type_(lc()), ENC_CCIR_493_4_CODAN);
    EXPECT_EQ(A::call_to_address_(lc()), "5678");
    EXPECT_EQ(A::call_preamble_ms_(lc()), net("SEL").preamble);

    A::go_idle(lc());
    // Clears the tune of the listening call, so that the count of one below belongs to the second
    // call.
    radio.clear();
    const auto at_once = selcall(LCTX_CCIR_493_4_CODAN, TxSub::CCIR_493_4_SELECTIVE);
    handle(at_once);
    expect_answer(at_once, OK);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);
    const EncoderMsg call = only_sent();
    EXPECT_EQ(call.type(), ENC_CCIR_493_4_CODAN);
    EXPECT_EQ(call.subtype(), EncoderMsg::CCIR_493_4_SELECTIVE);
    EXPECT_EQ(call.from_address(), "1234");
    ASSERT_EQ(call.to_address_size(), 1);
    EXPECT_EQ(call.to_address(0), "5678");
    EXPECT_EQ(call.preamble_len(), net("SEL").preamble);
    // 360000 ms are six minutes, the longest a link lasts without a further burst.
    EXPECT_EQ(running_for(A::selcall_call_timer_(lc())), 360000);
    EXPECT_EQ(tunes().size(), 1u);
    const auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Calling..."});
    EXPECT_EQ(kinds(ev).back(), LCEVT_CALL_STATUS);
    // Both flags are set as soon as the burst is handed to the encoder, before it has been sent.
    EXPECT_TRUE(A::selcall_link_(lc()));
    EXPECT_TRUE(A::selcall_burst_(lc()));
}

TEST_F(SelcallTxTest, OneSelectiveCallAtATime) {
    // An unfinished burst together with the call state is what a first selective call leaves
    // behind while it is on the air.
    A::selcall_burst_(lc()) = true;
    in_state(S::eSTATE_SELCALL_CALL);
    const auto second = selcall(LCTX_CCIR_493_4_ICOM, TxSub::CCIR_493_4_SELECTIVE);
    handle(second);
    expect_answer(second, ERR);
    EXPECT_TRUE(log.has("call already in progress!"));
    EXPECT_TRUE(encoded().empty());

    // A test call from idle is accepted right after the refusal, so the refused call leaves
    // nothing behind that blocks it.
    const auto test = selcall(LCTX_CCIR_493_4_ICOM, TxSub::CCIR_493_4_TEST);
    in_state(S::eSTATE_IDLE);
    handle(test);
    expect_answer(test, OK);
    EXPECT_EQ(only_sent().subtype(), EncoderMsg::CCIR_493_4_TEST);
}

TEST_F(SelcallTxTest, ARefusedStateChangeLeavesNothingBehind) {
    // A selective call cannot be started from this state. The handler ends in idle instead of
    // staying where it was, and the request is answered ERR.
    in_state(S::eSTATE_SELCALL_MSG_CALL);
    const std::string channel_before = A::current_channel_(lc()).name;
    const auto call = selcall(LCTX_CCIR_493_4_CODAN, TxSub::CCIR_493_4_SELECTIVE);
    handle(call);
    expect_answer(call, ERR);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(log.has("state change failed"));
    EXPECT_FALSE(A::selcall_link_(lc()));
    EXPECT_FALSE(A::selcall_burst_(lc()));
    EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
    // The change of state is tried before the radio is moved, so a refused call leaves the
    // frequency alone.
    EXPECT_TRUE(tunes().empty());
    EXPECT_TRUE(encoded().empty());
}

// The status text depends on the dialect, which is why each row names its own.
TEST_F(SelcallTxTest, TestCallsCarryNoCallTimer) {
    struct Case {
        int kind;
        MessageType encoder;
        const char* status;
    } cases[] = {
        {LCTX_CCIR_493_4_ICOM, ENC_CCIR_493_4_ICOM, "Sending test..."},
        {LCTX_CCIR_493_4_OPEN, ENC_CCIR_493_4_OPEN, "Testing channel..."},
    };
    for (const auto& c : cases) {
        A::go_idle(lc());
        // Drops what going idle has reported, so that the status list holds only the text of this
        // test call.
        events();
        const auto test = selcall(c.kind, TxSub::CCIR_493_4_TEST);
        handle(test);
        expect_answer(test, OK);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_TEST_TX);
        const EncoderMsg sent = only_sent();
        EXPECT_EQ(sent.type(), c.encoder);
        EXPECT_EQ(sent.subtype(), EncoderMsg::CCIR_493_4_TEST);
        // A test opens no link, so there is nothing for the call time-out to end.
        EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
        EXPECT_EQ(statuses(events()), std::vector<std::string>{c.status});
    }
}

TEST_F(SelcallTxTest, APageInsideALinkTakesTheOperatorsPreamble) {
    in_state(S::eSTATE_SELCALL_CALL);
    // Link and burst flags are set by hand to stand for a selective call in progress, which the
    // page then takes over.
    A::selcall_link_(lc()) = true;
    A::selcall_burst_(lc()) = true;
    auto page = selcall(LCTX_CCIR_493_4_OPEN, TxSub::CCIR_493_4_PAGE);
    // Differs from the network's own preamble, which the selective call above uses, so the check
    // shows that the request's value wins.
    page.set_preamble_len(7000);
    page.set_message("MEET ON 7102");
    handle(page);
    expect_answer(page, OK);
    const EncoderMsg sent = only_sent();
    EXPECT_EQ(sent.subtype(), EncoderMsg::CCIR_493_4_PAGE);
    EXPECT_EQ(sent.preamble_len(), 7000);
    EXPECT_EQ(sent.message(), "MEET ON 7102");
    // The page takes the place of the selective call: its flags are cleared and the page flags
    // set, so one kind of link is active at a time.
    EXPECT_FALSE(A::selcall_link_(lc()));
    EXPECT_FALSE(A::selcall_burst_(lc()));
    EXPECT_TRUE(A::page_link_(lc()));
    EXPECT_TRUE(A::page_burst_(lc()));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_MSG_CALL);
    EXPECT_EQ(running_for(A::selcall_call_timer_(lc())), 360000);
    EXPECT_TRUE(statuses(events()).empty());

    // The burst has not been reported as finished, so the same page is refused. The next test
    // shows that it is accepted once tx_complete() has run.
    handle(page);
    expect_answer(page, ERR);
    EXPECT_TRUE(log.has("msg already in progress!"));
}

// A page from a station in no link goes one way: once the burst is out the
// page is acknowledged to the window as sent, no link is announced, no
// call time-out runs and scanning resumes. The same page sent inside a
// selective-call link leaves the link up.
TEST_F(SelcallTxTest, APageOnItsOwnLeavesNoLinkOnceSent) {
    // Without scan mode there would be no scan to go back to, and the SCAN_RESUME expected below
    // depends on it.
    A::scan_mode_(lc()) = true;
    auto page = selcall(LCTX_CCIR_493_4_OPEN, TxSub::CCIR_493_4_PAGE);
    page.set_message("QRV?");
    handle(page);
    expect_answer(page, OK);
    EXPECT_EQ(only_sent().message(), "QRV?");
    // This is the difference from a page inside a link: the flag stays off, so the end of the
    // burst leads to idle and not to a linked state.
    EXPECT_FALSE(A::page_link_(lc()));
    events();
    // Events and radio requests of the start are dropped here, so the two exact lists below
    // describe only the end of the burst.
    radio.clear();
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_MSG_ACK, LCEVT_MSG_SENT}));
    EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
    // The radio leaves the data mode's transmission and scans again, in this order.
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));

    // The next page is no "msg already in progress".
    handle(page);
    expect_answer(page, OK);
    encoded();

    A::go_idle(lc());
    in_state(S::eSTATE_SELCALL_CALL);
    // Only the link flag is set this time and no burst is pending. That is enough for the page to
    // count as sent inside a link.
    A::selcall_link_(lc()) = true;
    handle(page);
    expect_answer(page, OK);
    encoded();
    events();
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_MSG_CALL);
    EXPECT_EQ(of(events(), LCEVT_CALL_LINKED).size(), 1u);
    // The link stays up after the burst, so its time-out has to run, unlike after the page on its
    // own.
    EXPECT_EQ(running_for(A::selcall_call_timer_(lc())), 360000);
}

TEST_F(SelcallTxTest, SubtypesADialectCannotSendAreRefused) {
    // Each line ends in the number of the subtype, 3 for the page and 9 for the revertive call.
    // The VERTEX request is reported under CODAN/ICOM, whose handling it shares.
    struct Case {
        int kind, subtype;
        const char* line;
    } cases[] = {
        {LCTX_CCIR_493_4_VERTEX, TxSub::CCIR_493_4_PAGE, "unsupported subtype for CODAN/ICOM received: 3"},
        {LCTX_CCIR_493_4_OPEN, TxSub::CCIR_493_4_SELECTIVE_REVERTIVE, "unsupported subtype for OPEN received: 9"},
    };
    for (const auto& c : cases) {
        const auto refused = selcall(c.kind, c.subtype);
        handle(refused);
        expect_answer(refused, ERR);
        EXPECT_TRUE(log.has(c.line)) << log.dump();
        // Also what lets the next case start from idle without being reset.
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    }
    EXPECT_TRUE(encoded().empty());
}

TEST_F(SelcallTxTest, PositionAndEmergencyCallsGoAtOnce) {
    struct Case {
        int subtype;
        EncoderMsg::SubType encoder;
        int32_t state;
        // The first flag says whether the call opens a selective-call link, the second whether the
        // burst carries the request's position. A request for a position sends none of its own,
        // although the message below has one set.
        bool link, position;
    } cases[] = {
        {TxSub::CCIR_493_4_LOCATION_REQUEST, EncoderMsg::CCIR_493_4_LOCATION_REQUEST, S::eSTATE_SELCALL_MSG_CALL, false, false},
        {TxSub::CCIR_493_4_LOCATION_RESPONSE, EncoderMsg::CCIR_493_4_LOCATION_RESPONSE, S::eSTATE_SELCALL_MSG_CALL, false, true},
        {TxSub::CCIR_493_4_EMERGENCY_LOCATION, EncoderMsg::CCIR_493_4_EMERGENCY_LOCATION, S::eSTATE_SELCALL_CALL, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtype);
        A::go_idle(lc());
        events();
        auto m = selcall(LCTX_CCIR_493_4_OPEN, c.subtype, false);  // never listens
        // 51.5 and -0.25 are exact in binary, so they survive the step from float to double and
        // can be compared for equality.
        m.set_lat(51.5f);
        m.set_lon(-0.25f);
        m.set_status(3);
        handle(m);
        expect_answer(m, OK);
        EXPECT_EQ(A::state_(lc()), c.state);
        const EncoderMsg sent = only_sent();
        EXPECT_EQ(sent.type(), ENC_CCIR_493_4_OPEN);
        EXPECT_EQ(sent.subtype(), c.encoder);
        EXPECT_EQ(sent.latitude(), c.position ? 51.5 : 0.0);
        EXPECT_EQ(sent.longitude(), c.position ? -0.25 : 0.0);
        EXPECT_EQ(sent.gps_status(), c.position ? 3 : 0);
        EXPECT_EQ(running_for(A::selcall_call_timer_(lc())), 360000);
        // The burst flag is set for all three, even for those two that open no link.
        EXPECT_TRUE(A::selcall_burst_(lc()));
        EXPECT_EQ(A::selcall_link_(lc()), c.link);
        EXPECT_TRUE(statuses(events()).empty());
    }
}

// The refusal reaches the operator twice, as the ERR reply and as a status message with the same
// text as the log line.
TEST_F(SelcallTxTest, AnEmergencyWithoutPositionIsRefusedNotFaked) {
    const auto m = selcall(LCTX_CCIR_493_4_OPEN, TxSub::CCIR_493_4_EMERGENCY);
    handle(m);
    expect_answer(m, ERR);
    const LogEntry* line = log.find("emergency call without position is not supported");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, "ERROR");
    EXPECT_EQ(statuses(events()),
              std::vector<std::string>{"emergency call without position is not supported"});
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
    // The request is turned down before the radio is moved, and the call timer above was not
    // started either.
    EXPECT_TRUE(tunes().empty());
}

TEST_F(SelcallTxTest, TuneAndCwGoOutWhereTheRadioIs) {
    // myCall has to be set because the tune request names no sender; the burst then carries K1ABC
    // from the settings.
    db.set({{"myCall", "K1ABC"}, {"TxTunePreamble", "0"}, {"SilencePreamble", "150"}});
    restart();
    auto tune = request(LCTX_CW, TxSub::TUNE, "", {}, "SEL");
    // More than is allowed: the 12345 ms asked for are cut to the 5000 ms checked below.
    tune.set_msec(12345);
    handle(tune);
    expect_answer(tune, OK);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CW_TX);
    EncoderMsg sent = only_sent();
    EXPECT_EQ(sent.type(), ENC_CW);
    EXPECT_EQ(sent.subtype(), EncoderMsg::TUNE);
    EXPECT_EQ(sent.from_address(), "K1ABC");
    EXPECT_EQ(sent.tune_time(), 5000);
    EXPECT_EQ(sent.vox_time(), 0);
    EXPECT_EQ(sent.silence_time(), 150);
    // The request names no channel, so the current one is used and the radio is not retuned.
    EXPECT_TRUE(tunes().empty());
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Sending TUNE..."});

    A::go_idle(lc());
    auto cw = request(LCTX_CW, TxSub::SUBTYPE_EMPTY, "", {}, "SEL");
    cw.set_wpm(20);
    handle(cw);
    expect_answer(cw, OK);
    sent = only_sent();
    EXPECT_EQ(sent.cw_wpm(), 20);
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Sending CW..."});
}

// One request is handled in three states, and each gives another result: an end without a burst, a
// CW burst, and a refusal.
TEST_F(SelcallTxTest, HangingUpWithCw) {
    auto hup = request(LCTX_CW_HUP, TxSub::SUBTYPE_EMPTY, "", {}, "SEL");
    hup.set_from_address("K1ABC");
    hup.set_wpm(18);

    // Nothing sent yet: the call just ends.
    in_state(S::eSTATE_SELCALL_CALL_LBT);
    // The loop below looks for a scan resume, so the radio's record must hold only what this
    // hang-up asks.
    radio.clear();
    handle(hup);
    expect_answer(hup, OK);
    EXPECT_TRUE(log.has("GOT HUP before TX, going idle..."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    // The windows get the same two events as after a real CW hang-up, although nothing was
    // transmitted.
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_CW_SENT, LCEVT_CALL_HUNGUP}));
    EXPECT_TRUE(encoded().empty());
    for (const auto& r : radio.requests()) EXPECT_NE(r.type(), SCAN_RESUME);

    // From here on a call has been on the air, so the other station is told with CW and the
    // controller waits in a state of its own until that burst is out.
    in_state(S::eSTATE_SELCALL_CALL);
    handle(hup);
    expect_answer(hup, OK);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CW_HANGUP_TX);
    const EncoderMsg sent = only_sent();
    EXPECT_EQ(sent.type(), ENC_CW);
    EXPECT_EQ(sent.from_address(), "K1ABC");
    EXPECT_EQ(sent.cw_wpm(), 18);
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Hangup with CW..."});

    in_state(S::eSTATE_IDLE);
    handle(hup);
    expect_answer(hup, ERR);
    // The number in brackets is the state at the time of the request, 0 for idle.
    EXPECT_TRUE(log.has("received CW_HUP command while not in a SELCALL call state! (0)"));
}

TEST_F(SelcallTxTest, HangingUpWithoutCwAlwaysEndsTheCall) {
    A::scan_mode_(lc()) = true;
    // Handled from idle with no call up. A CW_HUP is refused there, but this request is accepted,
    // so it can be used from any point to get back to idle.
    const auto hup = request(LCTX_NOCW_HUP, TxSub::SUBTYPE_EMPTY, "", {}, "SEL");
    handle(hup);
    expect_answer(hup, OK);
    EXPECT_TRUE(log.has("GOING IDLE ON NOCW_HUP"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    const auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CW_SENT, LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Hang up..."});
    // Looks for the resume anywhere among the requests, as the order and the number of the others
    // are not part of this test.
    bool resumed = false;
    for (const auto& r : radio.requests()) resumed = resumed || r.type() == SCAN_RESUME;
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(encoded().empty());
}

// The caller of a selective call counts the link up once its burst is out
// and never hears the answer: the revertive tone and the other station's
// CW hang-up reach it only as channel activity, which leaves the link as
// it is. The link lasts until the call time-out, which every burst sent
// inside the link restarts; the time-out hangs up and says so.
TEST_F(SelcallTxTest, TheCallerHearsNoAnswerAndEndsAtItsTimeOut) {
    const auto call = selcall(LCTX_CCIR_493_4_OPEN, TxSub::CCIR_493_4_SELECTIVE);
    handle(call);
    expect_answer(call, OK);
    only_sent();
    events();
    tx_complete();
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_CALL_SENT, LCEVT_CALL_LINKED}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);

    // The revertive and, later, the CW hang-up as the decoders report them.
    for (MessageType heard : {DEC_DECODER_CALL_DETECT_EVENT, DEC_DECODER_CHAN_DETECT_EVENT}) {
        DecoderMsg d;
        d.set_type(heard);
        d.set_frequency(4000000);
        d.set_net_type(4);
        d.set_call_type("DOT");
        receive(d);
    }
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_CALL_DETECT_EVENT, LCEVT_CHAN_DETECT_EVENT}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);
    EXPECT_TRUE(encoded().empty());

    // A CW identification 300 s into the link restarts the time-out.
    advance(300s);
    work();
    auto cw = request(LCTX_CW, TxSub::SUBTYPE_EMPTY, "", {}, "SEL");
    cw.set_wpm(20);
    handle(cw);
    only_sent();
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);
    events();
    // 600 s have passed since the call, more than the 360 s allowed, but only 300 s since the CW.
    // The link is still up only because that burst restarted the timer.
    advance(300s);
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);
    EXPECT_TRUE(events().empty());

    // Makes 361 s since the CW, one more than the time-out, so the link has to end now.
    advance(61s);
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    const auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CW_SENT, LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Call timed out. Hungup."});
    // The time-out reports LCEVT_CW_SENT like a hang-up does, yet it sends no CW.
    EXPECT_TRUE(encoded().empty());
}

}  // namespace
}  // namespace lc_test
