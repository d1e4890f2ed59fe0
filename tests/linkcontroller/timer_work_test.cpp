// The deadline work of a pass: each step set up through the accessor, its
// timer expired by moving the manual clock, then one pass of the timer work.
#include "caps.pb.h"
#include "controlmsg.pb.h"
#include "encodermsg.pb.h"
#include "lc_harness.h"
#include "modemstatmsg.pb.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Starts a controller and puts it in a known place: scanning on, listening before transmitting
// off, tuned to CH1 at 7102000. The tests then set a state, run a timer out and do one pass. The
// preambles differ, so an expectation shows where a value came from: 3000 is the network's, 4000
// the call's, 6000 the other network's.
class TimerTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        start();
        auto& c = lc();
        A::scan_mode_(c) = true;
        A::lbt_enable_(c) = false;
        ulmar::Channel ch;
        ch.name = "CH1";
        ch.frequency = 7102000;
        ch.tx = true;
        // These two come back as the encoder message's lqa_ber and lqa_sinad when a call is
        // repeated on this channel.
        ch.spare_level_a = 20;
        ch.spare_level_b = 25;
        A::current_channel_(c) = ch;
        A::current_network_(c).name = "NET";
        A::current_network_(c).preamble = 3000;
        A::transaction_address_(c) = "OWN";
        A::call_to_address_(c) = "DST";
        A::call_message_(c) = "hello";
        A::call_preamble_ms_(c) = 4000;
        // Equal to the channel's frequency, so no retune is due; tests that expect the radio to
        // return to the channel set it to 6900000 first.
        A::radio_frequency_(c) = 7102000;
    }

    // Starts `t` and lets it run out.
    void expire(TimerMs& t) {
        // 1 ms of running against 2 ms of clock puts the timer past its end. Other running timers
        // age by the same 2 ms.
        t.start(1);
        advance(2ms);
    }
    // Runs the deadline steps alone; tests that post a modem status use pass(), which takes the
    // posted events as well.
    void work() { A::timer_work(lc()); }
    void pass() { A::run_pass(lc()); }
    // Our burst is still on the air `quiet` from now, and cut by the
    // watchdog 2 s later.
    void expect_cut_after(std::chrono::milliseconds quiet) {
        // `quiet` has to end just short of the 60 s watchdog: with 59 s gone nothing may be cut,
        // and the 2 s after it make 61 s. If the count has already run for 10 s, the caller passes
        // 49 s.
        advance(quiet);
        pass();
        EXPECT_FALSE(log.has("TX TIMEOUT"));
        advance(2000ms);
        pass();
        EXPECT_TRUE(log.has("CRITICAL FAULT: TX TIMEOUT, PTT TURNED OFF, ABORT"));
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    }
    // A data-modem status as the modem posts it.
    static void modem_status(MessageType kind) {
        // Posting alone does not move the controller on; the status is taken at the next pass().
        ModemStatMsg m;
        m.set_type(kind);
        mailbox::data_modem_events_lc.post(m.SerializeAsString());
    }
    linkcontroller::channel_pair other_channel() {
        // The values differ from those of CH1 and NET, so a call sent with the old channel's
        // numbers cannot pass for one sent on this channel.
        linkcontroller::channel_pair p;
        p.channel.name = "CH2";
        p.channel.frequency = 10145500;
        p.channel.tx = true;
        p.channel.spare_level_a = 11;
        p.channel.spare_level_b = 12;
        p.network.name = "NET2";
        p.network.preamble = 6000;
        return p;
    }
};

// ---- the fixed steps ----

TEST_F(TimerTest, TheWatchdogStopsTheTransmissionAndReleasesTheTransmitterInAnyState) {
    // The watchdog goes by its timer and not by the state, so the call, response, DTM and sounding
    // states must all end the same way.
    for (int state : {S::eSTATE_ALE_CALL_TX, S::eSTATE_ALE_RESPONSE_TX, S::eSTATE_AQC_DTM_TX,
                      S::eSTATE_ALE_SOUND_TX}) {
        SCOPED_TRACE(state);
        settle();
        A::state_(lc()) = state;
        // A burst queued behind the one that never ended.
        mailbox::encodermsg.post(EncoderMsg().SerializeAsString());
        // Both timers have run out before the single pass. The watchdog must come first and end
        // the pass, or the DTM step would log its own line and add its own event.
        expire(A::tx_timer_(lc()));
        expire(A::dtm_block_timer_(lc()));
        work();
        // As the operator's Abort: the sound card drops what it holds, the
        // queued bursts go, the modem ends the request in hand; then PTT off.
        EXPECT_EQ(transmit_control.kinds(), (std::vector<int>{SINK_TX_ABORT, ENC_TX_ABORT}));
        EXPECT_TRUE(mailbox::encodermsg.empty());
        EXPECT_EQ(radio.kinds(), std::vector<int>{PTT_OFF});
        const LogEntry* e = log.find("CRITICAL FAULT: TX TIMEOUT, PTT TURNED OFF, ABORT");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->level, "ERROR");
        EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_ABORTED});
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        EXPECT_TRUE(A::tx_timer_(lc()).is_stopped());
        // The pass ends there; going idle stopped the DTM timer.
        EXPECT_FALSE(log.has("Failed to receive next dtm block"));
        EXPECT_TRUE(A::dtm_block_timer_(lc()).is_stopped());
    }
}

// A burst of ours asked for while a 110A message holds the transmitter
// waits behind it in the modem's queue; a long message (a minute and more
// at low speed and long interleave) must not run out our watchdog and be
// cut, its client told it went out. Our burst's own count starts when the
// message releases the transmitter (or fails), whichever came first of the
// request and the message.
TEST_F(TimerTest, TheWatchdogCutsOnlyOurOwnBurstNotADataMessageItWaitsBehind) {
    // Two ways for the message to end times two orders of request and message give four rounds.
    for (MessageType message_end : {MODEM_STAT_PTT_OFF, MODEM_STAT_ERROR}) {
        for (bool request_first : {false, true}) {
            SCOPED_TRACE(std::to_string(message_end) + (request_first ? " request first" : ""));
            settle();
            A::ale_linked_(lc()) = true;
            A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
            if (!request_first) modem_status(MODEM_STAT_SENDING);
            A::tx_timer_(lc()).start(60000);
            if (request_first) {
                // Lets the count run before the message arrives; in the other order the message is
                // already there when it starts.
                advance(1000ms);
                modem_status(MODEM_STAT_SENDING);
            }
            modem_status(MODEM_STAT_PTT_ON);
            pass();
            // 70 s is past the 60 s watchdog, yet neither the transmit side nor the radio may get
            // a request while the message holds the transmitter.
            advance(70000ms);
            pass();
            EXPECT_FALSE(log.has("TX TIMEOUT"));
            EXPECT_TRUE(transmit_control.kinds().empty());
            EXPECT_TRUE(radio.requests().empty());
            EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);

            // Either end starts the burst's own 60 s anew, which the checks at 59 s and 61 s below
            // bracket.
            modem_status(message_end);
            pass();
            // Our burst never ends: now it is ours that is cut.
            expect_cut_after(59000ms);
            EXPECT_EQ(transmit_control.kinds(), (std::vector<int>{SINK_TX_ABORT, ENC_TX_ABORT}));
        }
    }
    // The end of a transmission without a message in it leaves the count
    // of ours as it runs.
    settle();
    // No message is announced here, so the release 30 s in must not restart the count: 30 + 31 =
    // 61 s and the cut is due. A restarted count would stand at 31 s and cut nothing.
    A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
    A::tx_timer_(lc()).start(60000);
    advance(30000ms);
    modem_status(MODEM_STAT_PTT_OFF);
    pass();
    advance(31000ms);
    pass();
    EXPECT_TRUE(log.has("CRITICAL FAULT: TX TIMEOUT, PTT TURNED OFF, ABORT"));
}

// Every burst of ours on the air is under the watchdog, whichever of it and
// a 110A message keyed first. A call asked for while a message holds the
// transmitter waits behind it: the message's end (the card's end report of
// a message, then the modem's release) does not move the call on, and the
// call's count starts there. A call that keyed before a message came on the
// air is cut a minute after it was sent, the message notwithstanding.
TEST_F(TimerTest, EveryBurstOfOursOnTheAirIsCutAfterAMinuteWhicheverKeyedFirst) {
    // The sound card's reports, straight to the handler (the harness's run
    // loop hands its queue to a recorder).
    const auto card = [&](MessageType kind, uint64_t transmission, bool data) {
        // `data` marks a transmission that carries a modem message as against a burst of ours; the
        // number ties a start to its end report.
        AudioControlMsg m;
        m.set_type(kind);
        m.set_transmission(transmission);
        m.set_data(data);
        A::sink_events_work(lc(), m.SerializeAsString());
    };
    // Puts the controller where a call request leaves it: call state, 60 s watchdog, and the call
    // handed over through deliver_encodermsg().
    const auto send_call = [&] {
        A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
        A::tx_timer_(lc()).start(60000);
        EncoderMsg call;
        call.set_type(ENC_MIL_STD_188_141A_ALE);
        call.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
        A::deliver_encodermsg(lc(), call);
    };
    // Behind the message.
    settle();
    modem_status(MODEM_STAT_SENDING);
    modem_status(MODEM_STAT_PTT_ON);
    card(TX_ACTIVE, 1, true);
    pass();
    send_call();
    // 90 s with the message on the air is half as long again as the watchdog allows, but the call
    // is still waiting and must not be cut.
    advance(90000ms);
    pass();
    EXPECT_FALSE(log.has("TX TIMEOUT"));
    // Both end reports belong to the message. Taking them for the end of the call would move the
    // state on and start the wait for a response, hence the checks on the state, the response
    // timer and the events.
    card(TX_COMPLETE, 1, true);
    modem_status(MODEM_STAT_PTT_OFF);
    pass();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
    EXPECT_TRUE(kinds(events()).empty());
    // Now the call itself is on the air, with no time gone since the message ended.
    card(TX_ACTIVE, 2, false);
    expect_cut_after(59000ms);
    EXPECT_EQ(transmit_control.kinds(), (std::vector<int>{SINK_TX_ABORT, ENC_TX_ABORT}));

    // Keyed first, the message after it (on its own key or, from a modem
    // that let it join, on ours).
    for (bool own_key : {true, false}) {
        SCOPED_TRACE(own_key ? "the message keyed afresh" : "the message joined our key");
        settle();
        send_call();
        card(TX_ACTIVE, 3, false);
        pass();
        // 10 s of the call's minute are gone when the message comes in. The cut must fall between
        // 10 + 49 = 59 s and 61 s, so the message neither stops nor restarts the count.
        advance(10000ms);
        modem_status(MODEM_STAT_PTT_ON);
        modem_status(MODEM_STAT_SENDING);
        // With a key of its own the message is transmission 4; otherwise the card reports nothing
        // new and number 3 carries both.
        if (own_key) card(TX_ACTIVE, 4, true);
        pass();
        expect_cut_after(49000ms);
        // Ends the transmission and the message, so the next round does not begin with a message
        // still on the air.
        card(TX_COMPLETE, own_key ? 4 : 3, own_key);
        modem_status(MODEM_STAT_PTT_OFF);
        pass();
    }
}

// A radio that refuses PTT off changes the log text, but the call is still reported aborted and
// the state still goes idle.
TEST_F(TimerTest, TheWatchdogReportsARefusedRelease) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_TX;
    radio.refuse(PTT_OFF);
    expire(A::tx_timer_(lc()));
    work();
    const LogEntry* e = log.find("CRITICAL FAULT: TX TIMEOUT, PTT OFF FAILED, ABORT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "ERROR");
    EXPECT_FALSE(log.has("PTT TURNED OFF"));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_ABORTED});
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

// The part received and the block count are dropped together; a count left at 3 would no longer
// match the empty buffer.
TEST_F(TimerTest, AnUnreceivedDtmBlockClearsTheBuffer) {
    A::dtm_buffer_(lc()) = "part";
    A::dtm_block_count_(lc()) = 3;
    expire(A::dtm_block_timer_(lc()));
    work();
    EXPECT_TRUE(A::dtm_buffer_(lc()).empty());
    EXPECT_EQ(A::dtm_block_count_(lc()), 0u);
    EXPECT_TRUE(A::dtm_block_timer_(lc()).is_stopped());
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_DTM_MESSAGE_ABORT});
}

// Data mode is asked for before the scan is switched on, and the timer is left stopped: it works
// once per start.
TEST_F(TimerTest, AutoScanSwitchesScanningOn) {
    expire(A::auto_scan_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("Auto scan timer expired."));
    const auto reqs = radio.requests();
    ASSERT_EQ(kinds(reqs), (std::vector<int>{SET_MODE_DATA, SET_SCAN}));
    EXPECT_TRUE(reqs[1].enable());
    EXPECT_TRUE(A::auto_scan_timer_(lc()).is_stopped());
}

// With reporting off the timer is left expired, neither stopped nor restarted. Once reporting is
// on, the next pass sends the heartbeat without waiting for another interval and starts the timer
// again at 600000 ms.
TEST_F(TimerTest, TheSharesHeartbeatGoesOnlyWhileReporting) {
    expire(A::shares_heartbeat_timer_(lc()));
    work();
    EXPECT_TRUE(reports->calls().empty());
    EXPECT_TRUE(A::shares_heartbeat_timer_(lc()).is_expired());

    A::reporting_enable_(lc()) = true;
    A::shares_post_url_(lc()) = "https://shares";
    A::shares_post_key_(lc()) = "KEY";
    A::gps_latitude_(lc()) = 1.5;
    A::gps_longitude_(lc()) = -2.5;
    A::gps_response_enable_(lc()) = true;
    // The extra 700 ms must not show in the number reported below, which is a whole second plus
    // 600, the heartbeat interval in seconds.
    advance(700ms);
    work();
    EXPECT_TRUE(log.has("Sending SHARES heartbeat..."));
    const auto calls = reports->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "heartbeat");
    EXPECT_EQ(calls[0].user_agent, "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)");
    EXPECT_EQ(calls[0].url, "https://shares");
    EXPECT_EQ(calls[0].key, "KEY");
    EXPECT_EQ(calls[0].number, 1'700'000'000.0 + 600);
    EXPECT_EQ(calls[0].latitude, 1.5);
    EXPECT_EQ(calls[0].longitude, -2.5);
    EXPECT_TRUE(calls[0].position_response);
    EXPECT_EQ(A::shares_heartbeat_timer_(lc()).duration(), 600000);
    EXPECT_FALSE(A::shares_heartbeat_timer_(lc()).is_expired());
}

TEST_F(TimerTest, IdleResumesScanningAndPurgesOldLqa) {
    A::sounding_enable_(lc()) = false;
    expire(A::scan_resume_timer_(lc()));
    work();
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));

    // The store answers with an error, which leaves a debug line; the purge timer is stopped all
    // the same, so the request is not repeated at each pass.
    db.lqa_answer = ERR;
    A::lqa_decay_(lc()) = 9;
    expire(A::lqa_purge_timer_(lc()));
    work();
    const auto purges = db.lqa_requests();
    ASSERT_EQ(purges.size(), 1u);
    EXPECT_EQ(purges[0].type(), LQA_DELETE_OLDER_THAN);
    EXPECT_EQ(purges[0].older_than_days(), 9);
    EXPECT_TRUE(A::lqa_purge_timer_(lc()).is_stopped());
    const LogEntry* e = log.find("unexpected response: 1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "DEBUG");
}

// ---- links and calls ----

TEST_F(TimerTest, AQuietAleLinkIsLeft) {
    // Kind 0 makes the farewell name the first linked station, here STA out of two; kind 8 makes
    // it go to "?@?" instead.
    for (int group : {0, 8}) {
        SCOPED_TRACE(group);
        settle();
        A::state_(lc()) = S::eSTATE_ALE_LINKED;
        A::ale_linked_(lc()) = true;
        A::group_call_kind_(lc()) = group;
        A::linked_stations_(lc()) = {"STA", "STB"};
        expire(A::link_activity_timer_(lc()));
        work();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_HANGUP_TX);
        const auto sent = encoded();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_ALE);
        EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
        EXPECT_EQ(sent[0].from_word_type(), 3);
        ASSERT_EQ(sent[0].to_address_size(), 1);
        EXPECT_EQ(sent[0].to_address(0), group ? "?@?" : "STA");
        EXPECT_EQ(sent[0].from_address(), "OWN");
        // The hangup is a burst too, so its watchdog has to be running.
        EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
        const auto ev = events();
        EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_STATUS, LCEVT_USER_STATUS_MESSAGE}));
        EXPECT_EQ(statuses(ev), std::vector<std::string>{"Link timed out. Call ended."});
        EXPECT_FALSE(A::ale_linked_(lc()));
        EXPECT_TRUE(log.has("Link activity timer expired. Leaving link."));
    }
}

// The AQC link takes the same route with its own state and encoder type, but without the log line
// about the activity timer.
TEST_F(TimerTest, AQuietAqcLinkIsLeft) {
    A::state_(lc()) = S::eSTATE_AQC_LINKED;
    A::aqc_linked_(lc()) = true;
    A::linked_stations_(lc()) = {"STA"};
    expire(A::link_activity_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_HANGUP_TX);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_EQ(sent[0].to_address(0), "STA");
    EXPECT_FALSE(A::aqc_linked_(lc()));
    EXPECT_FALSE(log.has("Link activity timer expired"));
}

// While the assets are released a timeout starts its timer afresh, keeps the state and sends no
// burst. 90000 and 80000 differ so that the test shows each timer gets its own setting back.
TEST_F(TimerTest, ReleasedAssetsKeepLinksAndCallsUp) {
    A::assets_released_(lc()) = true;
    A::link_timeout_ms_(lc()) = 90000;
    A::call_timeout_ms_(lc()) = 80000;
    for (int state : {S::eSTATE_ALE_LINKED, S::eSTATE_AQC_LINKED, S::eSTATE_SELCALL_CALL}) {
        SCOPED_TRACE(state);
        settle();
        A::state_(lc()) = state;
        TimerMs& t = state == S::eSTATE_SELCALL_CALL ? A::selcall_call_timer_(lc())
                                                      : A::link_activity_timer_(lc());
        expire(t);
        work();
        EXPECT_TRUE(log.has("ASSETS RELEASED, NOT TIMING OUT LINK, RESET..."));
        EXPECT_EQ(t.duration(), state == S::eSTATE_SELCALL_CALL ? 80000 : 90000);
        EXPECT_EQ(A::state_(lc()), state);
        EXPECT_TRUE(encoded().empty());
    }
}

TEST_F(TimerTest, ASelectiveCallTimesOut) {
    A::state_(lc()) = S::eSTATE_SELCALL_CALL;
    expire(A::selcall_call_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    const auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CW_SENT, LCEVT_CALL_HUNGUP,
                                           LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Call timed out. Hungup."});
    EXPECT_TRUE(log.has("[CCIR 493-4 SELCALL]: Call timed out. Hungup."));
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
}

// Retries go 2, 1, 0 over the rounds: the first two send the call again, the third finds none left
// and hangs up. The count has to carry over from round to round for this to work, while state and
// timer are set again each time.
TEST_F(TimerTest, AnUnansweredCallIsRetriedThenHungUp) {
    A::call_retry_count_(lc()) = 2;
    A::retries_left_(lc()) = 2;
    int calls = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        settle();
        A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
        expire(A::call_response_timer_(lc()));
        work();
        const auto sent = encoded();
        const auto ev = events();
        if (round < 2) {
            ++calls;
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
            // The retry uses the call's stored preamble of 4000, not the network's 3000.
            EXPECT_EQ(sent[0].preamble_len(), 4000);
            EXPECT_EQ(sent[0].lqa_ber(), 20);
            EXPECT_EQ(sent[0].lqa_sinad(), 25);
            EXPECT_EQ(sent[0].to_address(0), "DST");
            EXPECT_EQ(sent[0].message(), "hello");
            EXPECT_EQ(statuses(ev), std::vector<std::string>{"Call trying..."});
            EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
            EXPECT_EQ(A::reported_ber_(lc()), 20);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Call hungup."));
            // The failure event and the status differ in their last character, a full stop against
            // an exclamation mark.
            EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE,
                                                   LCEVT_CALL_HUNGUP}));
            EXPECT_EQ(ev[0].message(), "No replies heard.");
            EXPECT_EQ(ev[1].message(), "No replies heard!");
            EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
            EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        }
    }
    EXPECT_EQ(calls + 1, 3) << "the handler's call and two retries";
}

TEST_F(TimerTest, ARetryListensFirstWhenAsked) {
    A::lbt_enable_(lc()) = true;
    A::lbt_timeout_ms_(lc()) = 4000;
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    // Activity left from an earlier listen would make the new one look busy from the start, so the
    // retry has to clear it.
    A::lbt_activity_detected_(lc()) = true;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    EXPECT_EQ(A::lbt_timer_(lc()).duration(), 4000);
    EXPECT_FALSE(A::lbt_activity_detected_(lc()));
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Listening for channel activity..."));
    EXPECT_EQ(statuses(events()), (std::vector<std::string>{"Call trying...",
                                                            "Listening for channel activity..."}));
    EXPECT_TRUE(encoded().empty());
}

// The same channel is used up but another waits in the working list. The controller tunes the
// radio, takes the new channel's and network's values for the burst and refills the retries to 3,
// so the new channel gets a full set of tries.
TEST_F(TimerTest, NoRetriesLeftTriesTheNextChannel) {
    A::retries_left_(lc()) = 0;
    A::call_retry_count_(lc()) = 3;
    A::working_channels_(lc()) = {other_channel()};
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    const auto reqs = radio.requests();
    ASSERT_EQ(kinds(reqs), std::vector<int>{SET_FREQUENCY});
    EXPECT_EQ(reqs[0].frequency(), 10145500);
    EXPECT_TRUE(log.has("[FRQ 10145500] [MIL-STD-188-141B ALE]: Calling..."));
    EXPECT_EQ(statuses(events()),
              (std::vector<std::string>{"Trying another channel...", "Call Trying..."}));
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].preamble_len(), 6000);
    EXPECT_EQ(sent[0].lqa_ber(), 11);
    EXPECT_EQ(A::retries_left_(lc()), 3);
    EXPECT_EQ(A::current_network_(lc()).name, "NET2");
}

// With no retries and no working channel left, a channel found busy earlier gets another chance.
// It is listened to first although the fixture switches listening off, and it leaves the busy
// list, so the list runs out.
TEST_F(TimerTest, ABusyChannelIsListenedToAgain) {
    A::retries_left_(lc()) = 0;
    auto busy = other_channel();
    busy.channel.frequency = 7102000;
    busy.channel.name = "CH1";
    A::busy_channels_(lc()) = {busy};
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Re-Trying busy channel..."});
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Retrying 7102000 on CH1"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    EXPECT_FALSE(A::lbt_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::busy_channels_(lc()).empty());
}

// A failed call inside a link ends the call, not the link, whose activity timer must be running
// afterwards. With a QSY in progress the radio has to go back from 6900000 to the link's channel;
// without one no radio request is sent.
TEST_F(TimerTest, AFailedCallInsideALinkKeepsTheLink) {
    for (bool qsy : {false, true}) {
        SCOPED_TRACE(qsy);
        settle();
        A::retries_left_(lc()) = 0;
        A::ale_linked_(lc()) = true;
        A::qsy_traffic_(lc()) = qsy;
        A::caps_orderwire_(lc()) = 0x80;
        A::radio_frequency_(lc()) = 6900000;
        A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
        expire(A::call_response_timer_(lc()));
        work();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
        EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Response not heard. Remaining in link."));
        const auto ev = events();
        EXPECT_EQ(ev.back().type(), LCEVT_CALL_ABORTED);
        EXPECT_FALSE(A::link_activity_timer_(lc()).is_stopped());
        if (qsy) {
            EXPECT_EQ(statuses(ev),
                      std::vector<std::string>{"No replies heard. QSY for traffic failed!"});
            const auto reqs = radio.requests();
            ASSERT_EQ(kinds(reqs), std::vector<int>{SET_FREQUENCY});
            EXPECT_EQ(reqs[0].frequency(), 7102000);
            EXPECT_FALSE(A::qsy_traffic_(lc()));
        } else {
            EXPECT_TRUE(radio.requests().empty());
        }
    }
}

// With no retries and no channel left, a poll counts the channel as tested and ends idle. The test
// event comes first and carries the channel's frequency.
TEST_F(TimerTest, AnExhaustedPollEndsThePoll) {
    A::retries_left_(lc()) = 0;
    A::lqa_poll_active_(lc()) = true;
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    const auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].type(), LCEVT_ALE_TEST_SENT);
    EXPECT_EQ(ev[0].frequency(), 7102000);
    EXPECT_TRUE(log.has("LQA Poll complete"));
    EXPECT_EQ(A::lqa_poll_tested_(lc()).size(), 1u);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

// For an anycall that got answers the end of the response wait is the normal way on: one ACK names
// the stations in the order they are stored, B before A.
TEST_F(TimerTest, AnAnycallOfOursIsAcknowledgedToEveryStationThatAnswered) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    A::anycall_calling_(lc()) = true;
    A::linked_stations_(lc()) = {"B", "A"};
    A::called_stations_(lc()) = {"@@?"};
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_ACK_TX);
    EXPECT_FALSE(A::ack_timer_(lc()).is_stopped());
    EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::called_stations_(lc()).empty());
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
    ASSERT_EQ(sent[0].to_address_size(), 2);
    EXPECT_EQ(sent[0].to_address(0), "B");
    EXPECT_EQ(sent[0].to_address(1), "A");
    EXPECT_FALSE(sent[0].lqa_report());
    const auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_STATUS, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending ALE ACK"});
    EXPECT_TRUE(log.has("sending ALE ack"));
}

// The two kinds of call differ here in the log line; their flags are set opposite, so each round
// has one kind.
TEST_F(TimerTest, AGroupCallWithoutAnswersHangsUp) {
    for (bool netcall : {false, true}) {
        SCOPED_TRACE(netcall);
        settle();
        A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
        A::anycall_calling_(lc()) = !netcall;
        A::netcall_calling_(lc()) = netcall;
        expire(A::call_response_timer_(lc()));
        work();
        EXPECT_TRUE(log.has(netcall ? "[MIL-STD-188-141B ALE]: No replies heard. NetCall hungup."
                                    : "[MIL-STD-188-141B ALE]: No replies heard. AnyCall hungup."));
        const auto ev = events();
        ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE}));
        EXPECT_EQ(ev[0].message(), "No replies heard.");
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    }
}

// Unlike with the anycall, the two stations that answered are not named one by one: the single
// address is the net's.
TEST_F(TimerTest, ANetcallIsAcknowledgedToTheNet) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
    A::netcall_calling_(lc()) = true;
    A::call_to_address_(lc()) = "NET1";
    A::linked_stations_(lc()) = {"B", "A"};
    expire(A::call_response_timer_(lc()));
    work();
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].to_address_size(), 1);
    EXPECT_EQ(sent[0].to_address(0), "NET1");
}

TEST_F(TimerTest, AcknowledgementsNotHeard) {
    // Inside a link: the link stays.
    A::state_(lc()) = S::eSTATE_ALE_ACK_WAIT;
    A::ale_linked_(lc()) = true;
    // Away from the channel, so the return to 7102000 can be seen in the first radio request.
    A::radio_frequency_(lc()) = 6900000;
    expire(A::ack_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Acknowledge not heard. Remaining in link."));
    auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"ALE ACK not heard, remaining in link."});
    EXPECT_EQ(ev.back().type(), LCEVT_ALE_HANDSHAKE_COMPLETE);
    EXPECT_EQ(radio.requests().at(0).frequency(), 7102000);

    // Not linked: the call ends.
    settle();
    A::state_(lc()) = S::eSTATE_ALE_ACK_WAIT;
    // The part above ran with the link flag on; left set, it would lead to the branch that remains
    // in the link.
    A::ale_linked_(lc()) = false;
    expire(A::ack_timer_(lc()));
    work();
    ev = events();
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(ev[0].message(), "");
    EXPECT_EQ(ev[1].message(), "No acknowledgment. Unlinked.");
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Acknowledge not heard. Call terminated."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));

    // AQC-ALE.
    settle();
    // AQC sends the failure event with an empty text and no status message, while the ALE part
    // above adds one.
    A::state_(lc()) = S::eSTATE_AQC_ACK_WAIT;
    expire(A::ack_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(log.has("AQC ACK wait timed out, going idle"));
    ev = events();
    ASSERT_EQ(kinds(ev), std::vector<int>{LCEVT_LINK_FAILED});
    EXPECT_EQ(ev[0].message(), "");
}

// Walks the fallbacks in order: same channel after a listen, same channel at once, next working
// channel, busy channel, give up. Each part sets the retries and channel lists so that the step it
// tests is the one that applies.
TEST_F(TimerTest, AqcCallsAreRetriedOnTheirOwnRoad) {
    // Same channel, listening first.
    A::lbt_enable_(lc()) = true;
    A::retries_left_(lc()) = 1;
    A::state_(lc()) = S::eSTATE_AQC_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_LBT);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: Listening for channel activity..."));

    // Same channel, at once.
    settle();
    A::lbt_enable_(lc()) = false;
    A::retries_left_(lc()) = 1;
    A::state_(lc()) = S::eSTATE_AQC_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_TX);

    // The next channel.
    settle();
    A::retries_left_(lc()) = 0;
    A::working_channels_(lc()) = {other_channel()};
    A::state_(lc()) = S::eSTATE_AQC_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: Calling..."));
    sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(sent[0].preamble_len(), 6000);

    // A busy channel.
    settle();
    A::retries_left_(lc()) = 0;
    auto busy = other_channel();
    busy.channel.name = "CH1";
    busy.channel.frequency = 7102000;
    A::busy_channels_(lc()) = {busy};
    A::state_(lc()) = S::eSTATE_AQC_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: Retrying 7102000 on CH1"));
    // A busy channel is listened to even with the setting off, as it has been since the second
    // part.
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_LBT);

    // Nothing left.
    settle();
    A::retries_left_(lc()) = 0;
    A::state_(lc()) = S::eSTATE_AQC_CALL_RESPONSE_WAIT;
    expire(A::call_response_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: No replies heard. Call hungup."));
    const auto ev = events();
    // The sound-complete event comes ahead of the failure, and no hung-up event follows, unlike at
    // the end of an unanswered ALE call.
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT, LCEVT_LINK_FAILED,
                                           LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(ev[1].message(), "No replies heard.");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(TimerTest, AnUnacknowledgedDtmBlockIsResent) {
    A::link_timeout_ms_(lc()) = 90000;
    A::state_(lc()) = S::eSTATE_AQC_DTM_ARQ_WAIT;
    // One resend is left, so the first timeout sends the block again and the second, with the
    // count at 0, gives the message up.
    A::retries_left_(lc()) = 1;
    A::arq_retry_count_(lc()) = 6;
    // With two blocks in the queue the resent block is expected as number 3.
    A::dtm_tx_queue_(lc()).resize(2);
    A::no_link_call_(lc()) = false;
    expire(A::arq_timer_(lc()));
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
    EXPECT_EQ(A::retries_left_(lc()), 0);
    EXPECT_EQ(A::arq_retries_left_(lc()), 6);
    EXPECT_EQ(A::link_activity_timer_(lc()).duration(), 90000);
    auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
    EXPECT_EQ(sent[0].dtm_block(), 3);
    EXPECT_TRUE(sent[0].dtm_arq());
    EXPECT_TRUE(sent[0].dtm_tis());
    EXPECT_EQ(sent[0].preamble_len(), 4000);

    settle();
    // Stopped by hand because the resend above started it; otherwise the last check would pass
    // without the give-up path starting it.
    A::link_activity_timer_(lc()).stop();
    A::state_(lc()) = S::eSTATE_AQC_DTM_ARQ_WAIT;
    expire(A::arq_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: DTM message not acknowledged."));
    EXPECT_EQ(kinds(events()),
              (std::vector<int>{LCEVT_CALL_ABORTED, LCEVT_DTM_MESSAGE_ABORT}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    EXPECT_FALSE(A::link_activity_timer_(lc()).is_stopped());
}

// ---- ends of the listens ----

TEST_F(TimerTest, AQuietCallListenSendsTheCall) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_LBT;
    A::last_from_address_type_(lc()) = 3;
    A::location_report_wanted_(lc()) = true;
    A::gps_latitude_(lc()) = 51.5;
    A::gps_longitude_(lc()) = -0.125;
    A::caps_exchange_(lc()) = false;
    expire(A::lbt_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: No channel activity heard."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(sent[0].from_word_type(), 3);
    // After a listen the preamble is the network's 3000, not the call's 4000 that a direct retry
    // uses.
    EXPECT_EQ(sent[0].preamble_len(), 3000);
    EXPECT_EQ(sent[0].message(), "hello");
    EXPECT_TRUE(sent[0].lqa_report());
    EXPECT_TRUE(sent[0].location_report());
    EXPECT_EQ(sent[0].location_lat(), 51.5);
    EXPECT_EQ(sent[0].location_lon(), -0.125);
    EXPECT_FALSE(sent[0].caps_request());
    const auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Calling..."});
    EXPECT_EQ(ev.back().type(), LCEVT_CALL_STATUS);

    // No location report with an ANYCALL, no LQA report with a group call.
    settle();
    A::state_(lc()) = S::eSTATE_ALE_CALL_LBT;
    // The wish for a location report is still set from the first part, so its absence below comes
    // from the anycall.
    A::anycall_calling_(lc()) = true;
    expire(A::lbt_timer_(lc()));
    work();
    const auto anycall = encoded();
    ASSERT_EQ(anycall.size(), 1u);
    EXPECT_FALSE(anycall[0].location_report());
    EXPECT_FALSE(anycall[0].lqa_report());
}

TEST_F(TimerTest, TheCalledStationsCapabilitiesAreLookedUp) {
    Caps caps;
    caps.set_scan_rate(5);
    caps.set_chans_scanned(10);
    // 0x80 | 0x10 is 0x90, logged in decimal as 144; 0x2000 below is logged as 8192. Fields left
    // unset are logged as 0.
    caps.set_orderwire(0x80 | 0x10);
    caps.set_sched(0x2000);
    db.caps("DST", caps);
    A::state_(lc()) = S::eSTATE_ALE_CALL_LBT;
    expire(A::lbt_timer_(lc()));
    work();
    EXPECT_TRUE(log.in_order({"Scan rate: 5", "Channels scanned: 10", "Max Tune Time: 0",
                              "Turnaround Time: 0", "Activity Timeout: 0", "Listen Time: 0",
                              "Polling: 0", "LP Levels: 0", "LP Time: 0", "ALE Protocols: 0",
                              "Advanced LQA: 0", "Orderwire: 144", "Scheduling: 8192",
                              "Station supports Frequency Select",
                              "Station supports Crypto Negotiation", "Station supports Meet-Me"}))
        << log.dump();
    EXPECT_FALSE(log.has("Station supports Channel Select"));
    EXPECT_FALSE(log.has("Respond And Wait"));
    EXPECT_EQ(A::caps_orderwire_(lc()), 0x90);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].caps_request());

    // Nothing stored: the called station is asked.
    settle();
    // Going idle clears the mark that the capabilities were looked up. With the mark still set,
    // the second listen could go by the first lookup and not ask the store about the new station.
    A::go_idle(lc());
    A::call_to_address_(lc()) = "NEW";
    A::state_(lc()) = S::eSTATE_ALE_CALL_LBT;
    expire(A::lbt_timer_(lc()));
    work();
    const LogEntry* e = log.find("caps not found in DB for NEW... requesting");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->level, "DEBUG");
    EXPECT_TRUE(encoded().at(0).caps_request());
    EXPECT_EQ(db.caps_requests().back().address(), "NEW");
}

// A poll sends no text: the "hello" set in SetUp() must not go out with the test.
TEST_F(TimerTest, APollListenTestsTheChannel) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_LBT;
    A::lqa_poll_active_(lc()) = true;
    expire(A::lbt_timer_(lc()));
    work();
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Testing channel..."});
    EXPECT_EQ(encoded().at(0).message(), "");
}

TEST_F(TimerTest, AQuietTrafficChannelIsOfferedForTheQsy) {
    // From phase 1 the offer moves on to 2. From 7 the step is refused and logged and the phase
    // stays, but the call goes out all the same, so the checks below hold for both.
    for (int phase : {1, 7}) {
        SCOPED_TRACE(phase);
        settle();
        A::state_(lc()) = S::eSTATE_ALE_QSY_LBT;
        A::qsy_phase_(lc()) = phase;
        // The fraction is dropped: the log and the burst both give 6900000.
        A::traffic_channel_(lc()).channel.frequency = 6900000.4;
        A::radio_frequency_(lc()) = 6900000;
        expire(A::lbt_timer_(lc()));
        work();
        EXPECT_EQ(log.has("*** FAILED STATE CHANGE! CURRENT = 7"), phase == 7);
        EXPECT_EQ(A::qsy_phase_(lc()), phase == 1 ? 2 : 7);
        EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: No traffic channel activity heard. "
                            "Selected 6900000"));
        // The radio was on the traffic channel to listen; the offer goes out on the call channel,
        // so the first request has to tune back to 7102000.
        EXPECT_EQ(radio.requests().at(0).frequency(), 7102000);
        const auto sent = encoded();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].freq_select());
        EXPECT_EQ(sent[0].freq_select_hz(), 6900000);
        EXPECT_EQ(sent[0].message(), "");
        EXPECT_FALSE(sent[0].lqa_report());
        EXPECT_EQ(sent[0].lqa_ber(), 31);
        EXPECT_EQ(statuses(events()),
                  std::vector<std::string>{"Calling for QSY to traffic channel..."});
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    }
}

TEST_F(TimerTest, ABusyTrafficChannelFallsBackToTheCallChannel) {
    A::state_(lc()) = S::eSTATE_ALE_QSY_LBT;
    // Activity on the traffic channel leaves none to try here. The phase goes back to 0 and the
    // call is sent as an ordinary one, without a frequency offer.
    A::lbt_activity_detected_(lc()) = true;
    A::qsy_phase_(lc()) = 2;
    expire(A::lbt_timer_(lc()));
    work();
    // The second text ends in a full stop where the first goes on with a comma, so the first line
    // cannot serve for both.
    EXPECT_TRUE(log.in_order(
        {"[MIL-STD-188-141B ALE]: No clear traffic channels left to try, using call channel.",
         "[MIL-STD-188-141B ALE]: No clear traffic channels left to try."}));
    EXPECT_EQ(A::qsy_phase_(lc()), 0);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].freq_select());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
}

TEST_F(TimerTest, AQuietAqcListenSendsTheCall) {
    A::state_(lc()) = S::eSTATE_AQC_CALL_LBT;
    A::aqc_resource_type_(lc()) = 11;
    expire(A::lbt_timer_(lc()));
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: No channel activity heard."));
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(sent[0].resource_type(), 11);
    EXPECT_EQ(sent[0].preamble_len(), 3000);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_TX);
}

TEST_F(TimerTest, AQuietSelectiveCallListenSendsTheCall) {
    // `listen` is the state the round starts in, `state` the one after the burst is handed on;
    // `call_timer` says whether the call's own timeout has to run.
    struct Case {
        int listen, state;
        EncoderMsg::SubType subtype;
        std::vector<std::string> status;
        bool call_timer;
    };
    const std::vector<Case> cases = {
        {S::eSTATE_SELCALL_TEST_LBT, S::eSTATE_SELCALL_TEST_TX, EncoderMsg::CCIR_493_4_TEST,
         {"Sending Test Call..."}, false},
        {S::eSTATE_SELCALL_CALL_LBT, S::eSTATE_SELCALL_CALL, EncoderMsg::CCIR_493_4_SELECTIVE,
         {"Calling..."}, true},
        {S::eSTATE_SELCALL_MSG_LBT, S::eSTATE_SELCALL_MSG_CALL, EncoderMsg::CCIR_493_4_PAGE, {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen);
        settle();
        // Cleared for each round, so a timer running at the end was started by this round's step.
        A::selcall_call_timer_(lc()).stop();
        A::state_(lc()) = c.listen;
        A::selcall_encoder_type_(lc()) = ENC_CCIR_493_4_ICOM;
        expire(A::lbt_timer_(lc()));
        work();
        EXPECT_TRUE(log.has("[CCIR 493-4 SELCALL]: No channel activity heard."));
        EXPECT_EQ(A::state_(lc()), c.state);
        const auto sent = encoded();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type(), ENC_CCIR_493_4_ICOM);
        EXPECT_EQ(sent[0].subtype(), c.subtype);
        EXPECT_EQ(sent[0].preamble_len(), 3000);
        // Text goes out with a page; the test and selective calls must leave out the stored
        // "hello".
        EXPECT_EQ(sent[0].message(), c.subtype == EncoderMsg::CCIR_493_4_PAGE ? "hello" : "");
        EXPECT_EQ(statuses(events()), c.status);
        EXPECT_EQ(!A::selcall_call_timer_(lc()).is_stopped(), c.call_timer);
        EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
    }
}

// A step that acted on a running timer would do so at every pass. Ten passes with the clock
// standing still must leave no radio request, event, burst or log line.
TEST_F(TimerTest, ANothingExpiredPassDoesNothing) {
    A::state_(lc()) = S::eSTATE_ALE_LINKED;
    A::link_activity_timer_(lc()).start(60000);
    A::tx_timer_(lc()).start(60000);
    for (int i = 0; i < 10; ++i) work();
    EXPECT_TRUE(radio.requests().empty());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(encoded().empty());
    EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace lc_test
