// The transmit-completion handler: the step of each state after a burst,
// audio-interface errors, leaving a link with and without the hang-up
// sounding, the end of a sounding burst, the link reports, hostile input.
#include <algorithm>
#include <random>

#include "handler_rig.h"

namespace lc_test {
namespace {

class TxCompleteTest : public HandlerTest {
protected:
    void configure() override { db.set({{"EnableLbt", "0"}}); }
};

TEST_F(TxCompleteTest, EachStateTakesItsStep) {
    struct Case {
        int32_t state;
        int32_t after;
        std::vector<int> events;
        std::string line;
    };
    const std::vector<Case> cases = {
        {S::eSTATE_IDLE, S::eSTATE_IDLE, {}, ""},
        {S::eSTATE_SELCALL_TEST_TX, S::eSTATE_IDLE, {LCEVT_TEST_SENT}, ""},
        {S::eSTATE_ALE_CALL_RESPONSE_WAIT, S::eSTATE_ALE_CALL_RESPONSE_WAIT, {},
         "TX_COMPLETE while in eSTATE_ALE_CALL_RESPONSE_WAIT ??"},
        {S::eSTATE_ALE_ACK_WAIT, S::eSTATE_ALE_ACK_WAIT, {}, "TX_COMPLETE while in eSTATE_ALE_ACK_WAIT ??"},
        {S::eSTATE_AQC_CALL_RESPONSE_WAIT, S::eSTATE_AQC_CALL_RESPONSE_WAIT, {},
         "TX_COMPLETE while in eSTATE_AQC_CALL_RESPONSE_WAIT ??"},
        {S::eSTATE_AQC_ACK_WAIT, S::eSTATE_AQC_ACK_WAIT, {}, "TX_COMPLETE while in eSTATE_AQC_ACK_WAIT ??"},
        {S::eSTATE_AQC_DTM_ARQ_WAIT, S::eSTATE_AQC_DTM_ARQ_WAIT, {},
         "TX_COMPLETE while in eSTATE_AQC_DTM_ARQ_WAIT ??"},
        {S::eSTATE_AQC_HANGUP_TX, S::eSTATE_IDLE, {LCEVT_CALL_HUNGUP}, ""},
        {S::eSTATE_ALE_SOUND_LBT, S::eSTATE_IDLE, {},
         "unexpected state when TX_COMPLETE received, going idle"},
        {S::HF_SYS_ROUTE_EVAL_STATE, S::eSTATE_IDLE, {},
         "unexpected state when TX_COMPLETE received, going idle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        restart();
        on_channel("A");
        in_state(c.state);
        A::aqc_linked_(lc()) = c.state == S::eSTATE_AQC_HANGUP_TX;
        A::tx_timer_(lc()).start(60000);
        A::call_response_timer_(lc()).start(7000);
        tx_complete();
        EXPECT_TRUE(A::tx_timer_(lc()).is_stopped());
        EXPECT_EQ(A::state_(lc()), c.after);
        std::vector<int> got;
        for (int k : kinds(events())) {
            if (k != LCEVT_USER_STATUS_MESSAGE) got.push_back(k);
        }
        EXPECT_EQ(got, c.events);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.has(c.line)) << log.dump();
        }
        if (c.after == c.state && c.state != S::eSTATE_IDLE) {
            EXPECT_FALSE(A::call_response_timer_(lc()).is_stopped());
        }
        EXPECT_FALSE(A::aqc_linked_(lc()));
    }
}

// After each selective-call burst: the call's own burst links it, a page
// is acknowledged, a revertive or CW burst goes back to the exchange it
// belongs to, and a state whose burst flag is clear ends the exchange.
TEST_F(TxCompleteTest, SelectiveCallBurstsLeadBackToTheirExchange) {
    struct Case {
        const char* name;
        int32_t state;
        bool selcall_link, selcall_burst, page_link, page_burst;
        int32_t after;
        std::vector<int> events;
        bool call_timer;  // selective-call call timer restarted
    };
    const std::vector<Case> cases = {
        {"call burst", S::eSTATE_SELCALL_CALL, true, true, false, false, S::eSTATE_SELCALL_CALL,
         {LCEVT_CALL_SENT, LCEVT_CALL_LINKED}, true},
        {"call without burst", S::eSTATE_SELCALL_CALL, true, false, false, false,
         S::eSTATE_SELCALL_CALL, {}, false},
        // A page on its own is over once sent; inside a link it stays there.
        {"page burst", S::eSTATE_SELCALL_MSG_CALL, false, false, false, true, S::eSTATE_IDLE,
         {LCEVT_MSG_ACK, LCEVT_MSG_SENT}, false},
        {"page burst in a link", S::eSTATE_SELCALL_MSG_CALL, false, false, true, true,
         S::eSTATE_SELCALL_MSG_CALL, {LCEVT_CALL_LINKED, LCEVT_MSG_ACK, LCEVT_MSG_SENT}, true},
        {"page without burst", S::eSTATE_SELCALL_MSG_CALL, false, false, false, false,
         S::eSTATE_IDLE, {}, false},
        {"revertive in a call", S::eSTATE_SELCALL_REVERTIVE_TX, true, false, false, false,
         S::eSTATE_SELCALL_CALL, {LCEVT_REVERTIVE_SENT, LCEVT_CALL_LINKED}, true},
        {"revertive without link", S::eSTATE_SELCALL_REVERTIVE_TX, false, false, false, false,
         S::eSTATE_IDLE, {LCEVT_REVERTIVE_SENT}, false},
        {"test revertive in a call", S::eSTATE_SELCALL_TEST_REVERTIVE_TX, true, false, false,
         false, S::eSTATE_SELCALL_CALL, {LCEVT_REVERTIVE_SENT}, true},
        // The state table has no way from a test revertive or CW burst back
        // to a page: the refused step goes idle.
        {"test revertive in a page", S::eSTATE_SELCALL_TEST_REVERTIVE_TX, false, false, true,
         false, S::eSTATE_IDLE, {LCEVT_REVERTIVE_SENT}, false},
        {"test revertive alone", S::eSTATE_SELCALL_TEST_REVERTIVE_TX, false, false, false, false,
         S::eSTATE_IDLE, {LCEVT_REVERTIVE_SENT}, false},
        {"CW in a call", S::eSTATE_SELCALL_CW_TX, true, false, false, false,
         S::eSTATE_SELCALL_CALL, {LCEVT_CW_SENT}, true},
        {"CW in a page", S::eSTATE_SELCALL_CW_TX, false, false, true, false, S::eSTATE_IDLE,
         {LCEVT_CW_SENT}, false},
        {"CW alone", S::eSTATE_SELCALL_CW_TX, false, false, false, false, S::eSTATE_IDLE,
         {LCEVT_CW_SENT}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        on_channel("S", "SEL");
        in_state(c.state);
        A::selcall_link_(lc()) = c.selcall_link;
        A::selcall_burst_(lc()) = c.selcall_burst;
        A::page_link_(lc()) = c.page_link;
        A::page_burst_(lc()) = c.page_burst;
        A::selcall_call_timer_(lc()).stop();
        tx_complete();
        EXPECT_EQ(A::state_(lc()), c.after);
        std::vector<int> got;
        for (int k : kinds(events())) {
            if (k != LCEVT_USER_STATUS_MESSAGE && k != LCEVT_CALL_STATUS) got.push_back(k);
        }
        EXPECT_EQ(got, c.events);
        EXPECT_EQ(!A::selcall_call_timer_(lc()).is_stopped(), c.call_timer);
        EXPECT_FALSE(A::selcall_burst_(lc()));
        EXPECT_FALSE(A::page_burst_(lc()));
    }
}

// The call's burst links it once: the link event also goes to the modem, and
// a second TX_COMPLETE in the same state delivers nothing more.
TEST_F(TxCompleteTest, ASelectiveCallLinksOnceOnItsBurst) {
    on_channel("S", "SEL");
    in_state(S::eSTATE_SELCALL_CALL);
    A::selcall_link_(lc()) = true;
    A::selcall_burst_(lc()) = true;
    tx_complete();
    const auto linked = of(events(), LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_GT(linked[0].timestamp(), 0);
    EXPECT_EQ(take<LinkControllerRxMsg>(mailbox::lc_events_modem).size(), 1u);
    EXPECT_TRUE(reports->calls().empty());
    tx_complete();
    EXPECT_TRUE(of(events(), LCEVT_CALL_LINKED).empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);
}

// Answering a selective call with reporting on: the revertive's end links
// the exchange and reports the link on the network's report system; a
// system that is neither SHARES nor HFLINK gives no report and no error.
TEST_F(TxCompleteTest, AnAnsweredSelectiveCallIsReportedWhenLinked) {
    for (const char* system : {"SHARES", "OTHER"}) {
        SCOPED_TRACE(system);
        db.set({{"EnableLbt", "0"}, {"reporting", "1"}});
        db.networks({[&] {
            DbNet n = db_net("SEL", 4, "S,A");
            n.set_report_sys(system);
            return n;
        }()});
        restart();
        on_channel("S", "SEL");
        in_state(S::eSTATE_SELCALL_REVERTIVE_TX);
        A::selcall_link_(lc()) = true;
        // The recorder keeps the reports of earlier rounds.
        const size_t before = reports->calls().size();
        log.clear();
        tx_complete();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_SELCALL_CALL);
        EXPECT_EQ(of(events(), LCEVT_CALL_LINKED).size(), 1u);
        const auto made = reports->calls();
        const bool shares = std::string(system) == "SHARES";
        ASSERT_EQ(made.size() - before, shares ? 1u : 0u);
        if (shares) {
            EXPECT_EQ(made.back().kind, "shares_linked");
        }
        for (const auto& e : log.entries()) EXPECT_NE(e.level, "ERROR") << e.text;
    }
}

// The caller's link through a remote site is handed to the site when the
// acknowledgement is out; without an active site the link still comes up.
TEST_F(TxCompleteTest, TheCallersLinkThroughARemoteSiteIsHandedToTheSite) {
    for (const bool with_client : {false, true}) {
        SCOPED_TRACE(with_client);
        restart();
        on_channel("A");
        A::transaction_address_(lc()) = "OWN";
        A::call_to_address_(lc()) = "K1ABC";
        A::add_linked_station(lc(), "K1ABC");
        A::linking_with_remote_(lc()) = true;
        if (with_client) A::set_active_client(lc(), std::make_shared<RecordingSite>(remote));
        in_state(S::eSTATE_ALE_ACK_TX);
        log.clear();
        tx_complete();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
        EXPECT_TRUE(log.has("linking via remote")) << log.dump();
        const auto calls = remote->taken();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& c) { return c.rfind("proxy_link", 0) == 0; }),
                  with_client ? 1 : 0);
        EXPECT_EQ(log.has("linking_with_remote_ but active client is NULL!"), !with_client);
        EXPECT_EQ(of(events(), LCEVT_CALL_LINKED).size(), 1u);
    }
}

TEST_F(TxCompleteTest, ABurstInsideALinkKeepsTheLinkAlive) {
    for (const int32_t state : {int32_t(S::eSTATE_ALE_LINKED), int32_t(S::eSTATE_AQC_LINKED)}) {
        restart();
        in_state(state);
        tx_complete();
        EXPECT_EQ(A::state_(lc()), state);
        EXPECT_EQ(A::link_activity_timer_(lc()).duration(), A::link_timeout_ms_(lc()));
        EXPECT_FALSE(A::link_activity_timer_(lc()).is_stopped());
    }
}

// The card cannot carry what was under way: the scan pauses, the
// controller goes idle and the window hears how the call, link or
// sounding ended instead of waiting for it.
TEST_F(TxCompleteTest, AnAudioInterfaceErrorPausesTheScanAndEndsWhatWasUnderWay) {
    struct Case {
        const char* name;
        int32_t state;
        bool linked;
        std::vector<int> events;
    };
    const std::vector<Case> cases = {
        {"idle", S::eSTATE_IDLE, false, {}},
        {"calling", S::eSTATE_ALE_CALL_TX, false, {LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE}},
        {"linked", S::eSTATE_ALE_LINKED, true,
         {LCEVT_CALL_HUNGUP, LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE}},
        {"sounding", S::eSTATE_ALE_SOUND_TX, false, {LCEVT_SOUND_COMPLETE_EVENT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.linked) linked_with("B1");
        in_state(c.state);
        events();
        tx_complete(AUDIO_IF_ERROR);
        EXPECT_TRUE(log.has("received audio interface error, pause scan, force IDLE"));
        EXPECT_EQ(radio.kinds(), std::vector<int>{SCAN_PAUSE});
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        const auto ev = events();
        EXPECT_EQ(kinds(ev), c.events);
        if (!c.events.empty() && c.events.back() == LCEVT_USER_STATUS_MESSAGE)
            EXPECT_EQ(statuses(ev), std::vector<std::string>{"sound card stopped working"});
    }

    in_state(S::eSTATE_ALE_CALL_TX);
    tx_complete(82);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
}

// Once the card works again (it reopens itself) the scan goes on, and the
// next call goes out; a card that merely opened again without a fault
// changes nothing.
TEST_F(TxCompleteTest, TheScanPausedForAnAudioErrorResumesWhenTheCardWorksAgain) {
    A::scan_mode_(lc()) = true;
    tx_complete(AUDIO_IF_GOOD);
    EXPECT_TRUE(radio.kinds().empty());

    tx_complete(AUDIO_IF_ERROR);
    EXPECT_EQ(radio.kinds(), std::vector<int>{SCAN_PAUSE});
    radio.clear();
    tx_complete(AUDIO_IF_GOOD);
    EXPECT_TRUE(log.has("sound card working again, scan resumes"));
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
    radio.clear();
    tx_complete(AUDIO_IF_GOOD);
    EXPECT_TRUE(radio.kinds().empty()) << "resumed once";

    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "B1", {"A"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_ALE);
}

// A burst the closed sound card refused never went on the air: the call,
// answer or selective call fails at once with that reason instead of
// waiting out the replies ("No replies heard."), a sounding completes, and
// the scan goes on. A link's own traffic and a hang-up end as they would.
TEST_F(TxCompleteTest, ARefusedTransmissionFailsTheCallWithItsReason) {
    const auto tx_refused = [this] {
        AudioControlMsg refused;
        refused.set_type(TX_COMPLETE);
        refused.set_refused(true);
        A::sink_events_work(lc(), refused.SerializeAsString());
    };
    const std::vector<int> failed = {LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE};
    struct Case {
        const char* name;
        int32_t state;
        bool linked;
        int32_t after;
        std::vector<int> events;
    };
    const std::vector<Case> cases = {
        {"ALE call", S::eSTATE_ALE_CALL_TX, false, S::eSTATE_IDLE, failed},
        {"ALE answer", S::eSTATE_ALE_RESPONSE_TX, false, S::eSTATE_IDLE, failed},
        {"AQC-ALE call", S::eSTATE_AQC_CALL_TX, false, S::eSTATE_IDLE, failed},
        {"selective call", S::eSTATE_SELCALL_CALL, false, S::eSTATE_IDLE, failed},
        {"sounding", S::eSTATE_ALE_SOUND_TX, false, S::eSTATE_IDLE, {LCEVT_SOUND_COMPLETE_EVENT}},
        {"inside a link", S::eSTATE_ALE_LINKED, true, S::eSTATE_ALE_LINKED, {}},
        {"hang-up", S::eSTATE_ALE_HANGUP_TX, true, S::eSTATE_IDLE, {LCEVT_CALL_HUNGUP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        A::scan_mode_(lc()) = true;
        db.set({{"UseHangupSound", "0"}});
        on_channel("A");
        if (c.linked) linked_with("B1");
        in_state(c.state);
        events();
        radio.clear();
        tx_refused();
        EXPECT_EQ(A::state_(lc()), c.after);
        const auto ev = events();
        EXPECT_EQ(kinds(ev), c.events);
        if (c.events == failed) {
            EXPECT_EQ(statuses(ev), std::vector<std::string>{"sound card refused the transmission"});
            EXPECT_EQ(of(ev, LCEVT_LINK_FAILED)[0].message(), "sound card refused the transmission");
            EXPECT_TRUE(log.has("sound card refused the transmission, force IDLE"));
        }
        if (c.after == S::eSTATE_IDLE && !c.linked) {
            const auto asked = radio.kinds();
            EXPECT_NE(std::find(asked.begin(), asked.end(), SCAN_RESUME), asked.end());
        }
        if (c.state == S::eSTATE_ALE_LINKED) {
            EXPECT_TRUE(A::ale_linked_(lc()));
            EXPECT_FALSE(A::link_activity_timer_(lc()).is_stopped());
        }
    }

    // While the card is out after an error, its own recovery resumes the
    // scan, not the refusal.
    restart();
    A::scan_mode_(lc()) = true;
    tx_complete(AUDIO_IF_ERROR);
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "B1", {"A"}));
    ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    events();
    radio.clear();
    tx_refused();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"sound card refused the transmission"});
    const auto asked = radio.kinds();
    EXPECT_EQ(std::find(asked.begin(), asked.end(), SCAN_RESUME), asked.end());
}

// A call through a remote site that the site refused fails with the site's
// reason: its own words (one escaped line), or its refusal of the
// frequency where it gives none; never the sound card's.
TEST_F(TxCompleteTest, ARemoteSiteRefusalFailsTheCallWithTheSiteReason) {
    struct Case {
        const char* refusal;
        const char* shown;
    };
    const Case cases[] = {
        {"The remote site refused the frequency", "The remote site refused the frequency"},
        {"", "The remote site refused the frequency"},
        {"radio busy\nPTT", "radio busy\\x0APTT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        restart();
        on_channel("A");
        A::linking_with_remote_(lc()) = true;
        in_state(S::eSTATE_ALE_CALL_TX);
        events();
        AudioControlMsg refused;
        refused.set_type(TX_COMPLETE);
        refused.set_refused(true);
        refused.set_refusal(c.refusal);
        A::sink_events_work(lc(), refused.SerializeAsString());
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        const auto ev = events();
        EXPECT_EQ(statuses(ev), std::vector<std::string>{c.shown});
        ASSERT_EQ(of(ev, LCEVT_LINK_FAILED).size(), 1u);
        EXPECT_EQ(of(ev, LCEVT_LINK_FAILED)[0].message(), c.shown);
        EXPECT_FALSE(log.has("sound card"));
    }
}

// A 110A message's end report is no end of a burst of ours: the call it
// waited behind stays on the air, its watchdog running.
TEST_F(TxCompleteTest, TheEndOfADataMessageDoesNotMoveTheCallOn) {
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "B1", {"A"}));
    ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    events();
    AudioControlMsg data_end;
    data_end.set_type(TX_COMPLETE);
    data_end.set_transmission(7);
    data_end.set_data(true);
    A::sink_events_work(lc(), data_end.SerializeAsString());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
    EXPECT_TRUE(events().empty());
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_RESPONSE_WAIT);
}

TEST_F(TxCompleteTest, LeavingALinkEndsWithOrWithoutTheHangUpSounding) {
    db.set({{"UseHangupSound", "0"}});
    restart();
    linked_with("B1");
    in_state(S::eSTATE_ALE_HANGUP_TX);
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_HUNGUP});
    EXPECT_TRUE(encoded().empty());

    db.set({{"UseHangupSound", "1"}, {"HangupSoundLength", "2000"}});
    restart();
    linked_with("B1");
    A::transaction_address_(lc()) = "OWN";
    in_state(S::eSTATE_ALE_HANGUP_TX);
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_HANGUP_SOUND_TX);
    EXPECT_FALSE(A::ale_linked_(lc()));
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_SOUND);
    EXPECT_EQ(sent[0].preamble_len(), 2000);
    EXPECT_EQ(sent[0].from_address(), "OWN");
    EXPECT_EQ(sent[0].from_word_type(), 3);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_STATUS});
    EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_HUNGUP});
}

TEST_F(TxCompleteTest, TheUnlinkReportNamesTheStationThatWasLinked) {
    db.set({{"UseHangupSound", "0"}, {"reporting", "1"}});
    db.networks({[] {
        DbNet n = db_net("NET1", 6, "A,T,B,C,N");
        n.set_report_sys("SHARES");
        return n;
    }()});
    restart();
    linked_with("B1");
    in_state(S::eSTATE_ALE_HANGUP_TX);
    tx_complete();
    const auto shares = reports->calls("shares_unlinked");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].to, "B1");
    EXPECT_EQ(shares[0].from, "OWN");
    EXPECT_EQ(shares[0].hz, 7102000);
}

TEST_F(TxCompleteTest, ASoundingBurstLeadsToTheNextChannelOrTheScanCycle) {
    // Scanning, nothing left: the round is complete.
    A::radio_scanning_(lc()) = true;
    on_channel("A");
    in_state(S::eSTATE_ALE_SOUND_TX);
    tx_complete();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding complete."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT});

    // Scanning with a channel left: a scan cycle first.
    const auto burst_with_a_channel_left = [this] {
        A::radio_scanning_(lc()) = true;
        A::scan_mode_(lc()) = true;
        on_channel("A");
        A::working_channels_(lc()).push_back({A::current_channel_(lc()), net("NET1")});
        in_state(S::eSTATE_ALE_SOUND_TX);
        tx_complete();
    };
    restart();
    burst_with_a_channel_left();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_SCAN_WAIT);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding: performing scan cycle..."));
    EXPECT_EQ(radio.kinds().back(), START_SCAN_CYCLE);

    // The radio refuses the cycle: the sounding ends.
    restart();
    radio.refuse(START_SCAN_CYCLE);
    burst_with_a_channel_left();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding aborted."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT});

    // Without the scan cycle between soundings the next channel comes at once.
    restart();
    radio.allow(START_SCAN_CYCLE);
    A::scan_cycle_between_soundings_(lc()) = false;
    burst_with_a_channel_left();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_TX);
    EXPECT_FALSE(log.has("performing scan cycle"));
}

TEST_F(TxCompleteTest, HostileInputNeverCrashes) {
    std::mt19937 rng(53);
    for (int round = 0; round < 300; ++round) {
        in_state(static_cast<int32_t>(rng() % 35));
        A::radio_scanning_(lc()) = rng() % 2 == 0;
        if (rng() % 2 == 0) {
            std::string bytes(rng() % 16, '\0');
            for (auto& b : bytes) b = static_cast<char>(rng());
            A::sink_events_work(lc(), bytes);
        } else {
            tx_complete(rng() % 3 == 0 ? static_cast<int>(rng()) : TX_COMPLETE);
        }
        encoded();
        events();
        log.clear();
    }
}

// The caller's link-up event carries the link quality measured here: BER
// and SINAD, not the BER the other station reported.
TEST_F(TxCompleteTest, TheCallersLinkEventCarriesTheMeasuredLinkQuality) {
    on_channel("S", "SEL");
    in_state(S::eSTATE_SELCALL_CALL);
    A::selcall_link_(lc()) = true;
    A::selcall_burst_(lc()) = true;
    A::measured_ber_(lc()) = 4;
    A::measured_sinad_(lc()) = 22;
    A::reported_ber_(lc()) = 9;
    A::reported_sinad_(lc()) = 17;
    tx_complete();
    const auto linked = of(events(), LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].ber(), 4);
    EXPECT_EQ(linked[0].sinad(), 22);
}

// An LQA test over AQC-ALE channels ends at the first entry without a
// frequency above 0: no radio is tuned to it and nothing is called there.
TEST_F(TxCompleteTest, AnAqcLqaTestEndsAtAChannelWithoutAFrequency) {
    for (const double hz : {0.0, -5.0}) {
        SCOPED_TRACE(hz);
        restart();
        on_channel("A", "AQC1");
        in_state(S::eSTATE_AQC_ACK_TX);
        A::lqa_poll_active_(lc()) = true;
        A::call_to_address_(lc()) = "XYZ";
        linkcontroller::channel_pair nowhere;
        nowhere.channel = A::channels_(lc()).front();
        nowhere.channel.frequency = hz;
        nowhere.network = net("AQC1");
        A::working_channels_(lc()).push_back(nowhere);
        radio.clear();
        tx_complete();
        EXPECT_FALSE(A::lqa_poll_active_(lc()));
        EXPECT_TRUE(encoded().empty());
        for (const auto& r : radio.requests()) {
            if (r.type() == SET_FREQUENCY) EXPECT_GT(r.frequency(), 0.0);
        }
        EXPECT_NE(A::state_(lc()), S::eSTATE_AQC_CALL_TX);
    }
}

}  // namespace
}  // namespace lc_test
