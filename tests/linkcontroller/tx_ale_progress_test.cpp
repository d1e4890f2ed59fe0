// The ALE call after each of its bursts: a TWAS broadcast over several
// channels, ALLCALL and in-link calls counted as linked, the waits for
// responses, the wait for the acknowledgement, the caller's link-up and the
// LQA test over the channel list.
#include "handler_rig.h"

namespace lc_test {
namespace {

// Checks what the controller does when a burst it was sending has ended. A test puts the
// controller into a transmit state, either by handling a real request through placed() or by
// setting the fields by hand as acknowledging() does. It then calls tx_complete() and reads the
// new state, timers, events, radio requests and next burst. Most comparisons are exact, so
// whatever the set-up itself produced has to be drained or cleared before tx_complete(), or it
// would be counted as a result of the step under test.
class AleProgressTest : public HandlerTest {
protected:
    // With listening first switched off a request goes on the air at once, which placed() depends
    // on: it asserts eSTATE_ALE_CALL_TX. A test that wants the listening phase sets EnableLbt back
    // to 1 and restarts.
    void configure() override { db.set({{"EnableLbt", "0"}}); }

    LinkControllerTxMsg call(const std::string& to, std::vector<std::string> channels = {"A"}) {
        return request(LCTX_MIL_STD_188_141A_ALE, ale_call, to, channels);
    }
    // Places `req` and forgets what it said; the call burst is on the air.
    void placed(const LinkControllerTxMsg& req) {
        handle(req);
        // A fatal assertion leaves this helper alone, not the calling test. If the call did not
        // start, the draining below is skipped and the later checks in the test fail as well, so
        // read the first failure.
        ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX) << log.dump();
        // These three empty themselves when read, so calling them and dropping the result is
        // enough. The radio and the log keep their entries across reads and need clear().
        encoded();
        events();
        replies();
        radio.clear();
        log.clear();
    }
    // Our acknowledgement to `station` is on the air, on channel A.
    void acknowledging(const std::string& station, const std::string& network = "NET1") {
        on_channel("A", network);
        // The link event later takes its from and to addresses from these two fields, since no
        // request has been handled that could have filled them.
        A::transaction_address_(lc()) = "OWN";
        A::call_to_address_(lc()) = station;
        A::add_linked_station(lc(), station);
        // The state is set last and by hand. No call was placed, so a test that needs a call's
        // timers, flags or message has to set them itself.
        in_state(S::eSTATE_ALE_ACK_TX);
    }
    std::vector<int> event_kinds() {
        std::vector<int> out;
        // Reading through events() drains the queue, so a test can use this or events() for one
        // step, but not both. The order of the remaining kinds is kept.
        for (int k : kinds(events())) {
            if (k != LCEVT_USER_STATUS_MESSAGE) out.push_back(k);
        }
        return out;
    }
    std::vector<std::string> activity() {
        std::vector<std::string> out;
        for (const auto& e : log.entries()) {
            // The cut is made at the first "] ", which closes the frequency prefix. The bracket
            // around the protocol name is followed by a colon and so survives: "[FRQ x]
            // [MIL-STD-188-141B ALE]: Calling..." becomes "[MIL-STD-188-141B ALE]: Calling...".
            if (e.text.rfind("[FRQ ", 0) == 0) out.push_back(e.text.substr(e.text.find("] ") + 2));
        }
        return out;
    }
};

// Three channels take three completions. placed() has already put the burst for A on the air, the
// first two completions move on to B and C, and the third finds no channel left and ends the
// broadcast.
TEST_F(AleProgressTest, ATwasBroadcastGoesOutOnEveryChannelAndEnds) {
    auto req = call("@?@", {"A", "B", "C"});
    req.set_use_twas(true);
    req.set_message("NET CHECK");
    placed(req);
    for (const char* channel : {"B", "C"}) {
        SCOPED_TRACE(channel);
        tx_complete();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
        EXPECT_EQ(A::current_channel_(lc()).name, channel);
        const auto ev = events();
        EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending on next channel..."});
        EXPECT_TRUE(of(ev, LCEVT_CALL_LINKED).empty());
        const auto tunes = radio.requests();
        ASSERT_FALSE(tunes.empty());
        // The retune has to be the first radio request after the completion, because the burst
        // must go out on the new channel. Requests that follow it are not checked here.
        EXPECT_EQ(tunes[0].type(), SET_FREQUENCY);
        EXPECT_EQ(tunes[0].frequency(), A::current_channel_(lc()).frequency);
        EXPECT_EQ(activity(), std::vector<std::string>{"[MIL-STD-188-141B ALE]: Calling..."});
        const auto sent = encoded();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
        // 3 is the closing word of a TWAS burst, 5 that of a call which invites an answer. A
        // repeat on the next channel has to keep the 3 of the first burst.
        EXPECT_EQ(sent[0].from_word_type(), 3);
        EXPECT_EQ(sent[0].message(), "NET CHECK");
        EXPECT_EQ(sent[0].to_address(0), "@?@");
        // Both quality figures must come from the channel just tuned. Values carried over from the
        // previous channel would describe the wrong frequency.
        EXPECT_EQ(sent[0].lqa_ber(), A::current_channel_(lc()).spare_level_a);
        EXPECT_EQ(sent[0].lqa_sinad(), A::current_channel_(lc()).spare_level_b);
        EXPECT_FALSE(A::tx_timer_(lc()).is_stopped());
        // Without these two calls the next pass would find the old retune in tunes[0] and two
        // "Calling..." lines where one is expected.
        radio.clear();
        log.clear();
    }
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    const auto ev = events();
    // The broadcast gives LCEVT_MSG_SENT, where the linking ALLCALL further down gives
    // LCEVT_MSG_ACK. The list is exact, so it also shows that no status message is sent at the
    // end.
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_MSG_SENT,
                                           LCEVT_USER_EVENT_MESSAGE}));
    EXPECT_EQ(of(ev, LCEVT_USER_EVENT_MESSAGE)[0].message(), "Network Broadcast message sent.");
    EXPECT_TRUE(encoded().empty());
}

TEST_F(AleProgressTest, ATwasBroadcastListensFirstOnTheNextChannel) {
    db.set({{"EnableLbt", "1"}});
    restart();
    auto req = call("@?@", {"A", "B"});
    req.set_use_twas(true);
    // The exemption covers the first burst, which placed() needs to see on the air. It does not
    // carry over to B, where the controller listens although the request asked to skip listening.
    req.set_ignore_lbt(true);
    placed(req);
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    EXPECT_EQ(activity(), std::vector<std::string>{
                              "[MIL-STD-188-141B ALE]: Listening for channel activity..."});
    EXPECT_FALSE(A::lbt_timer_(lc()).is_stopped());
    EXPECT_TRUE(encoded().empty());
}

TEST_F(AleProgressTest, AnAllcallIsLinkedOnceItsBurstIsOut) {
    db.set({{"reporting", "1"}});
    db.networks({[] {
        DbNet n = db_net("NET1", 6, "A,T,B,C,N");
        n.set_report_sys("SHARES");
        return n;
    }()});
    restart();
    auto req = call("@?@");
    req.set_message("QST");
    placed(req);
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    EXPECT_TRUE(A::is_linked_station(lc(), "@?@"));
    EXPECT_TRUE(A::ale_linked_(lc()));
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
    EXPECT_EQ(event_kinds(), (std::vector<int>{LCEVT_CALL_LINKED, LCEVT_MSG_ACK}));
    EXPECT_EQ(activity(), std::vector<std::string>{"[MIL-STD-188-141B ALE]: Call linked."});
    EXPECT_EQ(reports->calls("shares_linked").size(), 1u);

    // Already linked: announced, not reported again.
    placed(req);
    tx_complete();
    EXPECT_EQ(event_kinds(), (std::vector<int>{LCEVT_CALL_LINKED, LCEVT_MSG_ACK}));
    // Reading the recorded reports does not remove them, so a count that is still 1 means the
    // second ALLCALL added none.
    EXPECT_EQ(reports->calls("shares_linked").size(), 1u);
}

TEST_F(AleProgressTest, ACallInsideTheLinkNeedsNoAnswer) {
    linked_with("B1");
    auto req = call("?@?");
    req.set_message("SECOND");
    placed(req);
    // A link made by a group call is called at "?@?".
    A::calling_inlink_(lc()) = true;
    // The flag above is set after the request was handled because the link with B1 is a plain one:
    // handling alone would have addressed B1 instead of the group.
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    // LCEVT_CALL_LINKED is absent because the link existed before the call. The message counts as
    // acknowledged the moment its burst is out, with no station having answered.
    EXPECT_EQ(event_kinds(), std::vector<int>{LCEVT_MSG_ACK});
    EXPECT_TRUE(activity().empty());
}

TEST_F(AleProgressTest, OtherCallsWaitForResponses) {
    db.alenets({[] {
        DbAleNet n;
        n.set_name("N1");
        n.set_address("NET");
        n.set_network("NET1");
        n.set_members("OWN,K1ABC,K2DEF");
        return n;
    }()});
    db.set({{"EnableAnycall", "1"}});
    restart();
    struct Case {
        std::string to;
        // The expected timer value in milliseconds. -1 marks the net call, whose wait is asked of
        // the controller in the loop instead of being written down here.
        int64_t wait;
        std::vector<std::string> status;
    };
    const std::vector<Case> cases = {
        {"K1ABC", 7000, {}},
        {"@@?", 44427, {"Waiting for AnyCall responses..."}},
        {"NET", -1, {"Waiting for NetCall responses..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // The previous case leaves the controller waiting for responses, so it is taken back to
        // idle before the next call is placed.
        A::go_idle(lc());
        placed(call(c.to));
        int wait = static_cast<int>(c.wait);
        // The wait comes back through the last argument. The other two cases skip this and keep
        // the 7000 and 44427 of the table.
        if (wait < 0) A::netcall_response_wait_time(lc(), std::string("NET"), wait);
        tx_complete();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_RESPONSE_WAIT);
        EXPECT_EQ(running_for(A::call_response_timer_(lc())), wait);
        EXPECT_EQ(statuses(events()), c.status);
    }
}

TEST_F(AleProgressTest, ACommandedQsyRetunesBeforeTheWait) {
    A::go_idle(lc());
    placed(call("K1ABC"));
    // The call was placed without a QSY, and the three fields are set while its burst is on the
    // air. The test therefore covers just the end of the burst, not the way a request arrives at
    // these values.
    A::qsy_traffic_(lc()) = true;
    A::qsy_frequency_(lc()) = 6900000;
    // 0x80 is the orderwire bit for frequency select. The second half uses 0x40, which lacks it,
    // and then the flag alone must not move the radio.
    A::caps_orderwire_(lc()) = 0x80;
    tx_complete();
    // The log prints the frequency in default floating-point form, so 6900000 reads 6.9e+06. The
    // radio request below carries the full number.
    EXPECT_TRUE(log.has("Will now QSY to 6.9e+06")) << log.dump();
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"QSY to traffic channel..."});
    ASSERT_EQ(radio.requests().size(), 1u);
    EXPECT_EQ(radio.requests()[0].frequency(), 6900000);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_RESPONSE_WAIT);

    // Without frequency select the station stays.
    A::go_idle(lc());
    placed(call("K1ABC"));
    A::qsy_traffic_(lc()) = true;
    A::caps_orderwire_(lc()) = 0x40;
    tx_complete();
    EXPECT_TRUE(radio.requests().empty());
}

// The called station moves and answers on the traffic frequency: a radio
// that did not follow ends the wait at once, back in the link or idle.
TEST_F(AleProgressTest, AQsyTheRadioRefusesEndsTheCall) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        A::go_idle(lc());
        // Undoes the refusal left by the previous pass. The call must be able to tune its own
        // channel before the traffic QSY is made to fail.
        radio.allow(SET_FREQUENCY);
        placed(call("K1ABC"));
        radio.refuse(SET_FREQUENCY);
        // Scanning is on so that the two outcomes differ at the radio: going idle has to end in
        // SCAN_RESUME, while staying in the link must leave the refused SET_FREQUENCY as the sole
        // request.
        A::scan_mode_(lc()) = true;
        A::ale_linked_(lc()) = linked;
        A::qsy_traffic_(lc()) = true;
        A::qsy_frequency_(lc()) = 6900000;
        A::caps_orderwire_(lc()) = 0x80;
        tx_complete();
        EXPECT_FALSE(A::qsy_traffic_(lc()));
        // A running timer would mean the controller still expects an answer, although the called
        // station has moved to a frequency this radio is not on.
        EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
        const auto ev = events();
        EXPECT_EQ(statuses(ev), (std::vector<std::string>{"QSY to traffic channel...",
                                                          "QSY for traffic failed!"}));
        std::vector<int> scan;
        for (const auto& r : radio.requests()) scan.push_back(r.type());
        if (linked) {
            EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
            EXPECT_EQ(of(ev, LCEVT_CALL_ABORTED).size(), 1u);
            // The link goes on with a full timeout counted from the failure, not with what was
            // left of it when the call was placed.
            EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
            EXPECT_EQ(activity(), std::vector<std::string>{
                                      "[MIL-STD-188-141B ALE]: QSY for traffic failed. Remaining in link."});
            EXPECT_EQ(scan, std::vector<int>{SET_FREQUENCY});
        } else {
            EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
            const auto failed = of(ev, LCEVT_LINK_FAILED);
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].message(), "QSY for traffic failed!");
            EXPECT_EQ(of(ev, LCEVT_CALL_HUNGUP).size(), 1u);
            EXPECT_EQ(activity(), std::vector<std::string>{
                                      "[MIL-STD-188-141B ALE]: QSY for traffic failed. Call hungup."});
            ASSERT_FALSE(scan.empty());
            EXPECT_EQ(scan.front(), SET_FREQUENCY);
            EXPECT_EQ(scan.back(), SCAN_RESUME);
        }
        EXPECT_TRUE(encoded().empty());
    }
}

TEST_F(AleProgressTest, AfterOurResponseTheAcknowledgementIsAwaited) {
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group);
        A::go_idle(lc());
        in_state(S::eSTATE_ALE_RESPONSE_TX);
        A::anycall_response_(lc()) = group;
        // 55211 is a value the code would not choose by itself, so finding it again proves that
        // the timer was left alone. For a group response it must be; for an individual one it is
        // replaced by the normal acknowledgement timeout.
        A::ack_timer_(lc()).start(55211);
        tx_complete();
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_ACK_WAIT);
        EXPECT_EQ(running_for(A::ack_timer_(lc())), group ? 55211 : A::call_ack_timeout_ms_(lc()));
    }
}

TEST_F(AleProgressTest, ANoLinkCallEndsWithItsAcknowledgement) {
    acknowledging("K1ABC");
    // acknowledging() has already entered the station as linked. This flag is what turns the same
    // completion into a hang-up, with no LCEVT_CALL_LINKED among the events.
    A::no_link_call_(lc()) = true;
    tx_complete();
    EXPECT_TRUE(log.has("Nolink Call completed, going idle"));
    EXPECT_EQ(event_kinds(),
              (std::vector<int>{LCEVT_ALE_HANDSHAKE_COMPLETE, LCEVT_CALL_HUNGUP}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(AleProgressTest, TheCallersLinkComesUpWithItsAcknowledgement) {
    db.set({{"reporting", "1"}});
    db.networks({[] {
        DbNet n = db_net("HFN", 6, "A,T,B,C,N");
        n.set_report_sys("HFLINK");
        return n;
    }()});
    db.addresses({db_address("OWN", "HFN", true)});
    restart();
    acknowledging("K1ABC", "HFN");
    A::caps_orderwire_(lc()) = 0x80;
    A::qsy_traffic_(lc()) = true;
    // Builds the list that the link event carries, so it has to run once the channel, the
    // capabilities and the QSY flag are in place and before tx_complete().
    A::build_qsy_traffic_channel_list(lc());
    // Cleared after the list is built, so the two lines looked for below must have been written by
    // tx_complete().
    log.clear();
    tx_complete();
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    EXPECT_TRUE(log.in_order({"QSY to traffic channel complete.",
                              "ADDING TC CHAN Frequency: 6900000"}))
        << log.dump();
    EXPECT_EQ(activity(), std::vector<std::string>{"[MIL-STD-188-141B ALE]: Call linked."});
    const auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Call Linked."});
    const auto linked = of(ev, LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].orderwire(), 0x80);
    // The network holds five channels, A,T,B,C,N, but just T, at 6900000, is announced as a
    // traffic channel.
    ASSERT_EQ(linked[0].traffic_channels_size(), 1);
    EXPECT_EQ(linked[0].traffic_channels(0).name(), "T");
    EXPECT_EQ(linked[0].traffic_channels(0).frequency(), 6900000);
    EXPECT_EQ(linked[0].to_address(), "K1ABC");
    EXPECT_EQ(linked[0].from_address(), "OWN");
    EXPECT_EQ(of(ev, LCEVT_ALE_HANDSHAKE_COMPLETE).size(), 1u);
    const auto hflink = reports->calls("hflink_linked");
    ASSERT_EQ(hflink.size(), 1u);
    EXPECT_EQ(hflink[0].network, "H2F2N2");
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
    EXPECT_TRUE(A::ale_linked_(lc()));
    // The flag is spent once the link is up. Left set, it would have the end of a later call burst
    // ask for the QSY again.
    EXPECT_FALSE(A::qsy_traffic_(lc()));
}

TEST_F(AleProgressTest, AnLqaTestCallsEachChannelInTurn) {
    acknowledging("K1ABC");
    A::lqa_poll_active_(lc()) = true;
    // One further channel, B, waits its turn. With this list and then the busy list used up, the
    // three completions of this test take three different ways.
    A::working_channels_(lc()).push_back({A::channels_(lc())[1], net("NET1")});
    tx_complete();
    EXPECT_TRUE(log.has("LQA Handshake complete"));
    auto ev = events();
    const auto tested = of(ev, LCEVT_ALE_TEST_SENT);
    ASSERT_EQ(tested.size(), 1u);
    EXPECT_TRUE(tested[0].handshake());
    // The result belongs to channel A, whose handshake has just ended, not to B at 10145500, which
    // is selected in the same step.
    EXPECT_EQ(tested[0].frequency(), 7102000);
    EXPECT_EQ(statuses(ev), (std::vector<std::string>{"Trying another channel...", "Call Trying..."}));
    EXPECT_EQ(activity(), (std::vector<std::string>{
                              "[MIL-STD-188-141B ALE]: Selected next frequency: 10145500 on B",
                              "[MIL-STD-188-141B ALE]: Calling..."}));
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from_word_type(), 5);
    EXPECT_TRUE(sent[0].message().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);

    // A busy channel left: listened to again.
    in_state(S::eSTATE_ALE_ACK_TX);
    // Busy channels get their second chance after the ordinary ones. The first completion took B
    // off the working list, so C is now the one left.
    A::busy_channels_(lc()).push_back({A::channels_(lc())[2], net("NET1")});
    log.clear();
    tx_complete();
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Re-Trying busy channel..."});
    EXPECT_EQ(activity(), std::vector<std::string>{"[MIL-STD-188-141B ALE]: Retrying 14109000 on C"});
    // EnableLbt is 0 in this fixture, yet the controller listens: a channel that was found busy is
    // checked again before it is used.
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    // The channel leaves the list as its retry begins. If it stayed, the test would keep coming
    // back to it and not reach its end.
    EXPECT_TRUE(A::busy_channels_(lc()).empty());

    // Nothing left: the test is complete.
    in_state(S::eSTATE_ALE_ACK_TX);
    A::scan_mode_(lc()) = true;
    log.clear();
    radio.clear();
    tx_complete();
    ev = events();
    EXPECT_EQ(activity(), std::vector<std::string>{"[MIL-STD-188-141B ALE]: Call hungup."});
    // The last channel's result comes before the hang-up, so a listener has the complete set of
    // results when the test is closed.
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_ALE_TEST_SENT, LCEVT_CALL_HUNGUP,
                                           LCEVT_USER_STATUS_MESSAGE}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Test complete."});
    EXPECT_EQ(radio.kinds().back(), SCAN_RESUME);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(AleProgressTest, AnLqaTestWithLinkAfterwardsCallsOnTheBestChannel) {
    acknowledging("K1ABC");
    A::lqa_poll_active_(lc()) = true;
    A::lqa_poll_then_call_(lc()) = true;
    tx_complete();
    auto ev = events();
    const auto failed = of(ev, LCEVT_LINK_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message(), "No replies heard.");
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);

    acknowledging("K1ABC");
    A::lqa_poll_active_(lc()) = true;
    A::lqa_poll_then_call_(lc()) = true;
    // The first half ran the same steps without recording a reply and ended in LCEVT_LINK_FAILED.
    // Replies are what make the follow-up call happen.
    A::lqa_poll_replies_(lc()) = 2;
    A::call_message_(lc()) = "HELLO";
    // The no-link choice has to survive the poll. It comes back as use_twas in the queued request
    // below.
    A::no_link_call_(lc()) = true;
    tx_complete();
    EXPECT_TRUE(log.has("Launching call using poll results."));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    // The call is not sent from within the completion. The controller goes idle first, and the
    // queued request is handled later like one from outside, with this flag noting that it is
    // pending.
    EXPECT_TRUE(A::lqa_poll_call_queued_(lc()));
    const auto queued = queued_requests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type(), LCTX_MIL_STD_188_141A_ALE);
    EXPECT_EQ(queued[0].subtype(), ale_call);
    EXPECT_EQ(queued[0].to_address(), "K1ABC");
    EXPECT_EQ(queued[0].message(), "HELLO");
    EXPECT_EQ(queued[0].network(), "NET1");
    EXPECT_TRUE(queued[0].use_twas());
    ASSERT_EQ(queued[0].channels_size(), 1);
    // The request names AUTO, not A, and so leaves the choice of channel to the ranking made when
    // it is handled.
    EXPECT_EQ(queued[0].channels(0).name(), "AUTO");

    // The worker hands it to the transmit-request handler: the LQA store ranks.
    db.lqa_records({lqa_record("A", 7102000, 1, 1)});
    handle(queued[0], false);
    const auto asked = db.lqa_requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().type(), LQA_GET_SORTED);
}

// However a link ends, the modem hears of it: after LCEVT_LINK_FAILED
// alone its data port would go on taking the station for linked.
TEST_F(AleProgressTest, EveryEndOfALinkTellsTheModem) {
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"abort", [&] { A::tx_abort(lc()); }},
        {"radio interface error",
         [&] { A::cat_events(lc(), json(radio::make_text_event(RADIO_IF_ERROR, "gone"))); }},
        {"keying error", [&] { A::cat_events(lc(), json(radio::make_ptt_error_event("PTT"))); }},
        {"link timeout and its hang-up",
         [&] {
             // One millisecond beyond the timeout, so that the timer has surely run out. work()
             // then acts on it by sending a hang-up burst, and the controller is idle after
             // tx_complete() has ended that burst.
             advance(std::chrono::milliseconds(A::link_timeout_ms_(lc()) + 1));
             work();
             tx_complete();
         }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        restart();
        acknowledging("K1ABC");
        tx_complete();
        ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
        // This check also drains the modem's queue. Without it LCEVT_CALL_LINKED would still be in
        // the list compared after end().
        ASSERT_EQ(kinds(modem_events()), std::vector<int>{LCEVT_CALL_LINKED});
        end();
        pass();
        ASSERT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        EXPECT_EQ(kinds(modem_events()), std::vector<int>{LCEVT_CALL_HUNGUP});
        // Told once: later passes add nothing.
        pass();
        EXPECT_TRUE(modem_events().empty());
    }
}

// The call that follows an LQA poll with answers goes to the station, with
// the text and the no-link choice, that the poll was asked for.
TEST_F(AleProgressTest, TheCallAfterAPollGoesWhereThePollWasAskedFor) {
    auto req = call("K1ABC", {"A", "B"});
    req.set_lqa_test(true);
    req.set_link_on_test_complete(true);
    req.set_message("HELLO");
    req.set_use_twas(true);
    placed(req);
    // The reply is recorded by hand, and the poll is then closed directly instead of being walked
    // over A and B. The address, text and no-link choice still come from the real request handled
    // by placed().
    A::lqa_poll_replies_(lc()) = 1;
    A::lqa_poll_complete(lc(), false);
    const auto queued = queued_requests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].to_address(), "K1ABC");
    EXPECT_EQ(queued[0].message(), "HELLO");
    EXPECT_TRUE(queued[0].use_twas());
}

}  // namespace
}  // namespace lc_test
