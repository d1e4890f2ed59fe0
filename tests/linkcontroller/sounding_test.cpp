// Soundings: the networks' schedule, the round over a network's channels,
// listening before each sounding, the scan wait after it, and busy channels.
#include "lc_harness.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Fixture for the sounding tests. Time moves only through advance() and the controller acts only
// when work() runs its timer pass, so a test steps past a timer first and then calls work() to see
// what follows.
class SoundingTest : public LcTest {
protected:
    // The tables and options are filled before start(), so the controller comes up with them. In
    // NET only CH1 and CH2 can be sounded, because TC is a traffic channel and NOTX may not
    // transmit. The 10 given for NET is its interval in minutes, seen in the tests as 600000 ms,
    // and LbtTimeout 3 becomes a 3000 ms listen.
    void SetUp() override {
        LcTest::SetUp();
        db.channels({db_channel("CH1", 7102000), db_channel("TC", 6900000, true, true),
                     db_channel("NOTX", 3600000, false), db_channel("CH2", 10145500)});
        db.addresses({db_address("OWN", "NET", true), db_address("AQ", "AQC", true)});
        db.networks({db_net("NET", 6, "CH1,TC,NOTX,CH2", 10, 2), db_net("SEL", 4, "CH1", 10)});
        db.set({{"EnableSounding", "1"}, {"LbtTimeout", "3"}});
        start();
        // The radio's own scanning state and the controller's view of it are set separately.
        // Without the event the controller's scan mode would stay off and no round would start.
        radio.scanning = true;
        A::cat_events(lc(), json(radio::make_user_scan_mode_event(true)));
    }
    void work() { A::timer_work(lc()); }
    // Returns the controller's own entry rather than a copy, so a test reads and changes the very
    // timer the schedule uses. An unknown name throws, which fails the test at once instead of
    // handing back a wrong network.
    ulmar::Network& net(const std::string& name) {
        for (auto& n : A::networks_(lc())) {
            if (n.name == name) return n;
        }
        throw std::runtime_error("no network " + name);
    }
    // The first network becomes due and the round starts.
    void start_round() {
        // One millisecond past the 60 s first wait, so the timer has surely expired. The first
        // round does not wait for the 10 minute interval.
        advance(60001ms);
        work();
    }
};

TEST_F(SoundingTest, ADueNetworkIsSoundedAfterAListen) {
    work();
    EXPECT_TRUE(radio.requests().empty()) << "not due before 60 s";
    start_round();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Time to Sound on NET"));
    // Transmit-allowed, non-traffic channels in network order; the first taken.
    EXPECT_EQ(A::current_channel_(lc()).name, "CH1");
    // Four channels are listed, two are filtered out and CH1 is already the current channel, so
    // just CH2 is left waiting.
    ASSERT_EQ(A::working_channels_(lc()).size(), 1u);
    EXPECT_EQ(A::working_channels_(lc())[0].channel.name, "CH2");
    const auto reqs = radio.requests();
    // The order matters: the scan status is asked first, then scanning is paused, and only then is
    // the radio tuned, since a radio still scanning would leave the channel again.
    ASSERT_EQ(kinds(reqs), (std::vector<int>{SCAN_STATUS, SCAN_PAUSE, SET_FREQUENCY}));
    EXPECT_EQ(reqs[2].frequency(), 7102000);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
    EXPECT_EQ(A::lbt_timer_(lc()).duration(), 3000);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Listening for channel activity..."));
    auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_SOUND_EVENT, LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_TRUE(net("NET").sounding_timer.is_stopped()) << "restarted when the round ends";

    settle();
    // The listen lasts 3000 ms, so 3001 ms ends it with nothing heard, and the same timer pass
    // sends the sounding.
    advance(3001ms);
    work();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_TX);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_SOUND);
    EXPECT_EQ(sent[0].from_address(), "OWN");
    EXPECT_EQ(sent[0].preamble_len(), 2000);
    EXPECT_EQ(sent[0].from_word_type(), 3);
    ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_SOUND_EVENT, LCEVT_USER_STATUS_MESSAGE,
                                           LCEVT_CALL_STATUS}));
    EXPECT_EQ(ev[1].message(), "Sounding...");
    EXPECT_TRUE(log.has("[FRQ 7102000] No channel activity heard. Sounding on network: NET"));
    // The radio was tuned to CH1 and nothing moved it, so the check made before sending finds it
    // on channel.
    EXPECT_FALSE(log.has("RADIO NOT ON CHANNEL!"));
    // The transmit timer has to run from the moment the burst goes out, because it ends a
    // transmission that is never reported as sent.
    EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
}

TEST_F(SoundingTest, TheSoundingKindFollowsTheNetworkType) {
    // After a listen: AQC-ALE for every type but 6; without one: only for 5.
    struct Case {
        int type;
        bool listen;
        MessageType kind;
    };
    for (const auto& c : std::vector<Case>{{6, true, ENC_MIL_STD_188_141A_ALE},
                                           {5, true, ENC_MIL_STD_188_141A_AQC},
                                           {6, false, ENC_MIL_STD_188_141A_ALE},
                                           {5, false, ENC_MIL_STD_188_141A_AQC}}) {
        SCOPED_TRACE(std::to_string(c.type) + (c.listen ? " listen" : ""));
        settle();
        // The previous case leaves the controller in the transmit state, so it is brought back to
        // idle before the next sounding starts.
        A::go_idle(lc());
        A::lbt_enable_(lc()) = c.listen;
        linkcontroller::channel_pair p;
        p.channel = A::channels_(lc())[0];
        // The pair holds its own copy of the network. Changing the type there selects the sounding
        // kind for this case and leaves the controller's list entry at type 6.
        p.network = net("NET");
        p.network.net_type = c.type;
        A::working_channels_(lc()) = {p};
        // With listening on, this call only starts the listen and the burst follows from the timer
        // pass. With listening off, the burst is sent inside this call, so no time has to pass.
        A::ale_sound_lbt(lc());
        if (c.listen) {
            advance(3001ms);
            work();
        } else {
            EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding..."));
        }
        const auto sent = encoded();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type(), c.kind);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_TX);
    }
}

TEST_F(SoundingTest, TheRoundEndsWhenNoChannelIsLeft) {
    start_round();
    settle();
    A::state_(lc()) = S::eSTATE_ALE_SOUND_TX;
    // Dropping CH2 leaves nothing to sound, which is how ale_sound_lbt() knows that the round is
    // over. The network whose timer it restarts is the one remembered from the start of the round.
    A::working_channels_(lc()).clear();
    A::state_(lc()) = S::eSTATE_IDLE;
    A::ale_sound_lbt(lc());
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding complete."));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT});
    // The interval counts from the end of the round: 10 minutes is 600000 ms.
    EXPECT_EQ(net("NET").sounding_timer.duration(), 600000);
    EXPECT_FALSE(net("NET").sounding_timer.is_stopped());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    // The radio goes back to data mode before scanning resumes. The start of the round had paused
    // the scan, so without the resume it would stay on one channel.
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
}

TEST_F(SoundingTest, NothingIsSentWhileSoundingCannotRun) {
    // Each blocker calls lc() when it runs, not when the list is built, so it changes the
    // controller created for its own case and not the one that case replaced.
    const std::vector<std::pair<const char*, std::function<void()>>> blockers = {
        {"sounding off", [&] { A::sounding_enable_(lc()) = false; }},
        {"radio not scanning", [&] { A::scan_mode_(lc()) = false; }},
        {"transmitter disabled", [&] { A::global_tx_enable_(lc()) = false; }},
        {"radio released", [&] { A::assets_released_(lc()) = true; }},
    };
    for (const auto& [name, block] : blockers) {
        SCOPED_TRACE(name);
        controller.reset();
        auto h = hooks();
        // A fixed draw makes the random part of the schedule predictable: 60000 ms plus the drawn
        // 1000 gives the 61000 ms expected below.
        h.random = [] { return uint32_t{1000}; };
        linkcontroller::option_map options;
        controller = std::make_unique<linkcontroller>(options, h);
        ASSERT_TRUE(A::run_startup(lc()));
        A::scan_mode_(lc()) = true;
        // Applied after the startup and after scan mode is switched on, so that neither can undo
        // the one condition under test.
        block();
        settle();
        advance(60001ms);
        work();
        EXPECT_TRUE(radio.requests().empty());
        EXPECT_TRUE(encoded().empty());
        // Every soundable network draws its next attempt again.
        EXPECT_EQ(net("NET").sounding_timer.duration(), 61000);
        EXPECT_TRUE(net("SEL").sounding_timer.is_stopped()) << "never a selective-call network";
    }
}

TEST_F(SoundingTest, NoSoundingWhileAPollOrItsCallIsPending) {
    // The pointers refer to flags inside the fixture's controller, which stays the same throughout
    // this test. Each flag is cleared again after its turn, so the second one is shown to block on
    // its own.
    for (bool* flag : {&A::lqa_poll_active_(lc()), &A::lqa_poll_call_queued_(lc())}) {
        *flag = true;
        advance(60001ms);
        work();
        EXPECT_TRUE(radio.requests().empty());
        *flag = false;
    }
}

TEST_F(SoundingTest, RecentActivityPostponesTheSounding) {
    advance(60001ms);
    // A running scan resume timer counts as recent activity. It is started after the 60 s have
    // passed, because a 5000 ms timer started earlier would have run out before work() looked at
    // it.
    A::scan_resume_timer_(lc()).start(5000);
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Time to sound, but  possible activity, "
                        "waiting..."));
    EXPECT_TRUE(A::sounding_deferred_(lc()));
    // The deferral uses the controller's own sounding timer, separate from the network's timer,
    // and looks again after 2 s.
    EXPECT_EQ(A::sounding_timer_(lc()).duration(), 2000);
    EXPECT_TRUE(radio.requests().empty());

    // With the activity over and the 2000 ms deferral past, the round starts with the usual three
    // requests and the deferred mark is cleared.
    A::scan_resume_timer_(lc()).stop();
    advance(2001ms);
    work();
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SCAN_STATUS, SCAN_PAUSE, SET_FREQUENCY}));
    EXPECT_FALSE(A::sounding_deferred_(lc()));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
}

TEST_F(SoundingTest, RadioRefusalsStopTheStart) {
    // A refused status query ends the attempt before the scan is paused. The network's timer is
    // left expired, so the next timer pass tries again without any time having to pass.
    radio.refuse(SCAN_STATUS);
    start_round();
    EXPECT_TRUE(log.has("querying the scan status"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);

    radio.allow(SCAN_STATUS);
    radio.refuse(SCAN_PAUSE);
    settle();
    work();  // the network is still due
    EXPECT_TRUE(log.has("failed to pause scanning!"));
    // A refused pause is handled differently from a refused status query: the round is marked as
    // deferred and the sounding timer is set to take it up again.
    EXPECT_TRUE(A::sounding_deferred_(lc()));
    EXPECT_FALSE(A::sounding_timer_(lc()).is_stopped());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(SoundingTest, ARoundWhoseNetworkLeftTheList) {
    linkcontroller::channel_pair p;
    p.channel = A::channels_(lc())[0];
    // Stands for a network removed while its round was under way: the working channel still names
    // it, but the controller's list has no such entry.
    p.network.name = "GONE";
    A::working_channels_(lc()) = {p};
    A::lbt_enable_(lc()) = false;
    A::ale_sound_lbt(lc());
    EXPECT_TRUE(log.has("failed to find associated network in networkList!"));
    EXPECT_EQ(encoded().size(), 1u) << "the round goes on";
    A::state_(lc()) = S::eSTATE_IDLE;
    // The working list is now empty, so this call ends the round. With no known network there is
    // no interval to restart, and the controller logs that instead of failing.
    A::ale_sound_lbt(lc());
    EXPECT_TRUE(log.has("ALE sounding network was not set, cannot restart timer."));
}

TEST_F(SoundingTest, ASoundingAfterTheRadioMovedIsStillSent) {
    start_round();
    // The radio reports another frequency during the listen, and the refusal keeps the controller
    // from tuning it back. The mismatch is logged, yet the burst still goes out.
    A::cat_events(lc(), json(radio::make_channel_event("X", "", "USB", 3600000, false)));
    radio.refuse(SET_FREQUENCY);
    advance(3001ms);
    work();
    EXPECT_TRUE(log.has("RADIO NOT ON CHANNEL!"));
    EXPECT_EQ(encoded().size(), 1u);
}

TEST_F(SoundingTest, TheScanWaitAfterASounding) {
    // The state is set by hand, so the wait can be tested without sending a sounding first.
    A::state_(lc()) = S::eSTATE_ALE_SOUND_SCAN_WAIT;
    A::scan_resume_timer_(lc()).start(1);
    advance(2ms);
    work();
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SET_MODE_DATA, SCAN_RESUME}));
    // Resuming the scan does not end the wait. The controller stays in this state until a scan
    // cycle completes or the sounding scan timer runs out.
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_SCAN_WAIT);

    settle();
    // This timer limits the wait. When its 60000 ms pass without a completed cycle, the rest of
    // the round is deferred and the controller goes idle, so a cycle that never finishes cannot
    // hold it here.
    A::sounding_scan_timer_(lc()).start(60000);
    advance(60001ms);
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Channel activity, deferred sounding."));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT});
    EXPECT_TRUE(A::sounding_deferred_(lc()));
    EXPECT_FALSE(A::sounding_timer_(lc()).is_stopped());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(SoundingTest, AFinishedScanCycleSoundsTheNextChannel) {
    start_round();
    settle();
    A::state_(lc()) = S::eSTATE_ALE_SOUND_SCAN_WAIT;
    // The completed cycle is the signal to go on. The scan is paused again and CH2, the remaining
    // working channel, is tuned for its own listen; the scan status is not asked a second time.
    A::cat_events(lc(), json(radio::make_cycle_complete_event()));
    const auto reqs = radio.requests();
    ASSERT_EQ(kinds(reqs), (std::vector<int>{SCAN_PAUSE, SET_FREQUENCY}));
    EXPECT_EQ(reqs[1].frequency(), 10145500);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
}

// ---- rounds cut short ----

// Whatever ends a round early, the network sounds again later: a deferred
// round is taken up again, any other leaves its network's timer running.
TEST_F(SoundingTest, ARoundCutShortSoundsAgainLater) {
    // The call is reported on 7102000, the channel of the listen under way, and goes through the
    // decoder's normal message path.
    const auto hear_call = [&] {
        DecoderMsg d;
        d.set_type(DEC_DECODER_CALL_DETECT_EVENT);
        d.set_call_type("TO");
        d.set_frequency(7102000);
        A::decoder_work(lc(), d.SerializeAsString());
    };
    const auto in_scan_wait = [&] { A::state_(lc()) = S::eSTATE_ALE_SOUND_SCAN_WAIT; };
    // Takes the round from the listen to the burst. A failed assertion in here leaves only this
    // lambda, so the cut that follows it still runs, though the failure is recorded.
    const auto sent = [&] {
        advance(3001ms);
        work();
        ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_TX);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> cuts = {
        {"call heard in the listen", hear_call},
        {"call heard in the scan wait", [&] { in_scan_wait(); hear_call(); }},
        {"abort in the listen", [&] { A::tx_abort(lc()); }},
        {"abort in the scan wait", [&] { in_scan_wait(); A::tx_abort(lc()); }},
        {"abort of the sounding", [&] { sent(); A::tx_abort(lc()); }},
        {"radio interface error",
         [&] { A::cat_events(lc(), json(radio::make_text_event(RADIO_IF_ERROR, "gone"))); }},
        {"keying error", [&] { sent(); A::cat_events(lc(), json(radio::make_ptt_error_event("PTT"))); }},
        {"transmit watchdog",
         [&] {
             sent();
             // The timeout is read after the burst has started, and one millisecond more makes the
             // watchdog fire.
             advance(std::chrono::milliseconds(A::tx_timeout_ms_(lc()) + 1));
             work();
         }},
        {"scan cycle that cannot pause",
         [&] {
             in_scan_wait();
             radio.refuse(SCAN_PAUSE);
             A::cat_events(lc(), json(radio::make_cycle_complete_event()));
             // The refusal covers only the cut itself. If it stayed, the later round could not
             // pause the scan either and the last check would fail.
             radio.allow(SCAN_PAUSE);
         }},
    };
    for (const auto& [name, cut] : cuts) {
        SCOPED_TRACE(name);
        // Every cut gets a new controller, so no timer or deferral from the case before can start
        // the later round. The new one has to be told again that the radio is scanning.
        controller.reset();
        start();
        A::cat_events(lc(), json(radio::make_user_scan_mode_event(true)));
        start_round();
        ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
        cut();
        ASSERT_EQ(A::state_(lc()), S::eSTATE_IDLE) << log.dump();
        // The network's interval and the longest deferral are both 10 min.
        settle();
        // One jump covers both ways back: an interval restarted at 600000 ms and a deferral of at
        // most that length have both expired afterwards.
        advance(600001ms);
        work();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT) << log.dump();
    }
}

// The listen of an aborted round is told to the operator like an abort of
// the sounding itself.
TEST_F(SoundingTest, AnAbortedListenEndsTheSoundingForTheOperator) {
    start_round();
    settle();
    A::tx_abort(lc());
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Sounding aborted."));
    const auto ev = events();
    EXPECT_EQ(of(ev, LCEVT_SOUND_COMPLETE_EVENT).size(), 1u);
    // The abort restarts the full interval of 10 minutes, so the aborted round is not taken up
    // early.
    EXPECT_EQ(running_for(net("NET").sounding_timer), 600000);
}

// A call queued from poll results holds soundings back only until the
// transmit-request handler takes it up, however it then goes.
TEST_F(SoundingTest, AQueuedPollCallReleasesSoundingsOnceTakenUp) {
    struct Case {
        const char* name;
        bool listen;
        std::vector<std::string> channels;
    };
    // The three ways a taken-up call can go: it waits in a listen, it is turned down because no
    // channel matches, or it is transmitted at once. The flag has to be cleared in all of them, or
    // soundings would stay blocked.
    for (const auto& c : std::vector<Case>{{"listens first", true, {"CH1"}},
                                           {"no channel", false, {"NONE"}},
                                           {"sent at once", false, {"CH1"}}}) {
        SCOPED_TRACE(c.name);
        // The case before may have left a listen or a transmission running, and the next call has
        // to start from idle.
        A::go_idle(lc());
        A::lbt_enable_(lc()) = c.listen;
        A::lqa_poll_call_queued_(lc()) = true;
        LinkControllerTxMsg call;
        call.set_type(LCTX_MIL_STD_188_141A_ALE);
        call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        call.set_to_address("DST");
        call.set_network("NET");
        for (const auto& ch : c.channels) call.add_channels()->set_name(ch);
        A::encoder_msg_handler(lc(), call.SerializeAsString(), false);
        EXPECT_FALSE(A::lqa_poll_call_queued_(lc()));
    }
    // Once the call is over the schedule runs again.
    A::go_idle(lc());
    // The last case switched listening off, and the round below is expected to start with a
    // listen.
    A::lbt_enable_(lc()) = true;
    settle();
    start_round();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
}

// ---- busy channels ----

TEST_F(SoundingTest, ABusyChannelIsRetriedOnceThenGivenUp) {
    // With CH1 as the only channel there is no other to move to, so the retry comes straight after
    // the first busy result.
    db.networks({db_net("NET", 6, "CH1", 10, 2)});
    A::reload_networks(lc());
    start_round();
    settle();
    A::lbt_activity_detected_(lc()) = true;
    advance(3001ms);
    work();
    auto ev = events();
    ASSERT_EQ(kinds(ev), std::vector<int>{LCEVT_LBT_DETECT});
    EXPECT_EQ(ev[0].channel_name(), "CH1");
    EXPECT_EQ(ev[0].frequency(), 7102000);
    EXPECT_TRUE(log.in_order({"[MIL-STD-188-141B ALE]: Channel 7102000 busy, will retry.",
                              "[MIL-STD-188-141B ALE]: Retrying busy channel: 7102000"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
    // The retry is a full new listen with its timer started again, not a second look at the
    // expired one.
    EXPECT_FALSE(A::lbt_timer_(lc()).is_expired());

    settle();
    // Activity in the second listen as well uses up the single retry, so the channel is given up
    // and the round ends.
    A::lbt_activity_detected_(lc()) = true;
    advance(3001ms);
    work();
    EXPECT_TRUE(log.in_order({"[MIL-STD-188-141B ALE]: Channel 7102000 still busy.",
                              "[MIL-STD-188-141B ALE]: No clear channels left to try."}));
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_LBT_DETECT, LCEVT_SOUND_COMPLETE_EVENT}));
    // A round that found no clear channel still restarts the interval, so the network is tried
    // again after 10 minutes.
    EXPECT_EQ(net("NET").sounding_timer.duration(), 600000);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_EQ(radio.kinds().back(), SCAN_RESUME);
    // A channel left in this list would be carried over into a later round.
    EXPECT_TRUE(A::busy_channels_(lc()).empty());
}

TEST_F(SoundingTest, ActivityMovesTheListenToTheNextChannel) {
    start_round();
    settle();
    A::lbt_activity_detected_(lc()) = true;
    advance(3001ms);
    work();
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Selected next channel frequency: 10145500"));
    EXPECT_EQ(A::current_channel_(lc()).name, "CH2");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
    // CH1 is kept here for its retry while CH2 is tried first.
    EXPECT_EQ(A::busy_channels_(lc()).size(), 1u);
}

TEST_F(SoundingTest, ACallListenThatRunsOutOfChannels) {
    for (int state : {S::eSTATE_ALE_CALL_LBT, S::eSTATE_AQC_CALL_LBT}) {
        SCOPED_TRACE(state);
        settle();
        // Both call states share the busy handling with soundings. The state decides the log tag,
        // and it is set anew on each pass because the pass before ended in idle.
        A::state_(lc()) = state;
        A::current_channel_(lc()) = A::channels_(lc())[0];
        // Marks the channel as already retried. With no other channel waiting, a single busy
        // result is then enough to end the call.
        A::current_channel_(lc()).retries = 1;
        A::lbt_activity_detected_(lc()) = true;
        A::ale_lbt_handle_detect(lc());
        const std::string tag =
            state == S::eSTATE_AQC_CALL_LBT ? "[MIL-STD-188-141B AQC]: " : "[MIL-STD-188-141B ALE]: ";
        EXPECT_TRUE(log.in_order({tag + "Channel 7102000 still busy.",
                                  tag + "No clear channels left to try."}));
        const auto ev = events();
        // A call reports failure to the operator with a link failure and a listen abort, where a
        // sounding reports only that it is complete.
        ASSERT_EQ(kinds(ev),
                  (std::vector<int>{LCEVT_LBT_DETECT, LCEVT_LINK_FAILED, LCEVT_LBT_ABORT}));
        EXPECT_EQ(ev[1].message(), "Some channels busy, try again later.");
        EXPECT_EQ(ev[2].channel_name(), "CH1");
        EXPECT_EQ(ev[2].frequency(), 7102000);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    }
}

// When a poll runs out of channels but has at least one answer, and a call was to follow it, the
// call is launched instead of a failure being reported.
TEST_F(SoundingTest, APollForACallWithAnswersLaunchesTheCall) {
    A::state_(lc()) = S::eSTATE_ALE_CALL_LBT;
    A::current_channel_(lc()) = A::channels_(lc())[0];
    A::current_channel_(lc()).retries = 1;
    A::current_network_(lc()).name = "NET";
    A::call_to_address_(lc()) = "DST";
    A::no_link_call_(lc()) = true;
    A::lqa_poll_active_(lc()) = true;
    A::lqa_poll_then_call_(lc()) = true;
    // One answer is enough to launch the call.
    A::lqa_poll_replies_(lc()) = 1;
    A::ale_lbt_handle_detect(lc());
    EXPECT_TRUE(log.has("Launching call using poll results."));
    // The call is only queued here, so this flag keeps soundings from starting in the gap until
    // the transmit-request handler takes the call up. The poll's own flag is cleared at the same
    // time.
    EXPECT_TRUE(A::lqa_poll_call_queued_(lc()));
    EXPECT_FALSE(A::lqa_poll_active_(lc()));
    const auto queued = take<LinkControllerTxMsg>(mailbox::selcallcontroller_txmsg_intern);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type(), LCTX_MIL_STD_188_141A_ALE);
    EXPECT_EQ(queued[0].subtype(), LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(queued[0].to_address(), "DST");
    EXPECT_EQ(queued[0].network(), "NET");
    EXPECT_TRUE(queued[0].use_twas());
    ASSERT_EQ(queued[0].channels_size(), 1);
    // The queued request names no particular channel but asks for AUTO, while the address and the
    // network are carried over from the poll.
    EXPECT_EQ(queued[0].channels(0).name(), "AUTO");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

}  // namespace
}  // namespace lc_test
