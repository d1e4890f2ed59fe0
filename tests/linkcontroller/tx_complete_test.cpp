// The transmit-completion handler: the step of each state after a burst,
// audio-interface errors, leaving a link with and without the hang-up
// sounding, the end of a sounding burst, the link reports, hostile input.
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
        if (!c.line.empty()) EXPECT_TRUE(log.has(c.line)) << log.dump();
        if (c.after == c.state && c.state != S::eSTATE_IDLE) {
            EXPECT_FALSE(A::call_response_timer_(lc()).is_stopped());
        }
        EXPECT_FALSE(A::aqc_linked_(lc()));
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

TEST_F(TxCompleteTest, AnAudioInterfaceErrorPausesTheScanAndGoesIdle) {
    in_state(S::eSTATE_ALE_CALL_TX);
    tx_complete(AUDIO_IF_ERROR);
    EXPECT_TRUE(log.has("received audio interface error, pause scan, force IDLE"));
    EXPECT_EQ(radio.kinds(), std::vector<int>{SCAN_PAUSE});
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(events().empty());

    in_state(S::eSTATE_ALE_CALL_TX);
    tx_complete(82);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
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

}  // namespace
}  // namespace lc_test
