// ALE and AQC-ALE transmit requests: calls from idle and inside a link,
// conclusions, group addressing, position reports, listening first,
// capabilities and QSY, the preamble timing of real calls, remote sites,
// hang-ups, soundings and AQC data messages.
#include <cmath>
#include <limits>

#include "backendmsg.pb.h"
#include "handler_rig.h"

namespace lc_test {
namespace {

// Feeds ALE and AQC-ALE requests to handle() and follows them to their visible results: the answer
// to the requester, the radio tuning, the new state and the burst given to the encoder.
// Capabilities, networks and settings come from the test database, and a restart() between cases
// gives a controller that has read them afresh. When listening first is on, handle() merely
// records the call, and the burst appears after advance() and work() have ended the quiet window.
// Bursts, events and replies are emptied by reading, so each check covers what happened since the
// last one.
class TxAleTest : public HandlerTest {
protected:
    // LbtTimeout is in seconds: 3 becomes a listening timer of 3000 ms, which is why the tests
    // that switch EnableLbt on advance the clock by 3001 ms.
    void configure() override { db.set({{"EnableLbt", "0"}, {"LbtTimeout", "3"}}); }

    LinkControllerTxMsg call(const std::string& to, std::vector<std::string> channels = {"A"}) {
        auto m = request(LCTX_MIL_STD_188_141A_ALE, ale_call, to, channels);
        return m;
    }
    LinkControllerTxMsg aqc(int subtype, const std::string& to,
                            std::vector<std::string> channels = {"A"}) {
        return request(LCTX_MIL_STD_188_141A_AQC, subtype, to, channels, "AQC1");
    }
    // The one burst sent so far.
    EncoderMsg one_burst() {
        auto sent = encoded();
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        // With nothing sent the caller gets an empty message, so its field checks fail instead of
        // reading past the end of the list.
        EXPECT_EQ(sent.size(), 1u) << log.dump();
        return sent.empty() ? EncoderMsg{} : sent[0];
    }
    int answered(MessageType result) {
        int n = 0;
        // Reading drains the replies, those of the other result included. A second count in the
        // same test therefore starts from zero.
        for (const auto& r : replies()) n += r.type() == result ? 1 : 0;
        return n;
    }
};

TEST_F(TxAleTest, AnAleCallFromIdleGoesOutOnTheNamedChannel) {
    auto req = call("K1ABC");
    req.set_message("HELLO");
    handle(req);
    expect_answer(req, OK);
    const auto reqs = db.caps_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].type(), FIND_CAPS);
    EXPECT_EQ(reqs[0].address(), "K1ABC");
    // The retune may come anywhere among the radio requests. The test asks that channel A's
    // frequency was set, not when.
    bool tuned = false;
    for (const auto& r : radio.requests()) {
        tuned |= r.type() == SET_FREQUENCY && r.frequency() == 7102000;
    }
    EXPECT_TRUE(tuned);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    const EncoderMsg b = one_burst();
    EXPECT_EQ(b.type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    // A call from idle carries a preamble of 2000 ahead of its addresses. The calls and hang-ups
    // sent inside a link further down carry 0.
    EXPECT_EQ(b.preamble_len(), 2000);
    ASSERT_EQ(b.to_address_size(), 1);
    EXPECT_EQ(b.to_address(0), "K1ABC");
    EXPECT_EQ(b.from_address(), "OWN");
    EXPECT_EQ(b.from_word_type(), 5);
    EXPECT_TRUE(b.lqa_report());
    EXPECT_EQ(b.lqa_ber(), 31);
    EXPECT_EQ(b.lqa_sinad(), 31);
    EXPECT_EQ(b.message(), "HELLO");
    // The burst asks K1ABC for its capabilities because the lookup above found none stored. With a
    // stored entry this flag stays off.
    EXPECT_TRUE(b.caps_request());
    EXPECT_TRUE(log.has("caps not found in DB for K1ABC... requesting"));
    auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Calling..."});
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().type(), LCEVT_CALL_STATUS);
    EXPECT_EQ(A::tx_timer_(lc()).duration(), 60000);
    EXPECT_EQ(A::called_stations(lc()), std::vector<std::string>{"K1ABC"});
    EXPECT_TRUE(A::call_has_message_(lc()));
}

TEST_F(TxAleTest, ConclusionAndGroupAddressingFollowTheRequest) {
    db.alenets({[] {
        DbAleNet n;
        n.set_name("NETA");
        n.set_address("NETA");
        n.set_network("NET1");
        n.set_members("K1ABC,K2DEF");
        return n;
    }()});
    restart();
    struct Case {
        std::string to;
        bool no_link;
        int word;
        std::string line;
        int group_kind;
        std::string group_name;
    };
    // Asking for no link does not by itself change the closing word. K1ABC keeps 5, TIS, because a
    // single station is still expected to answer; the no-link ALLCALL gets 3, TWAS, which invites
    // no answer.
    const std::vector<Case> cases = {
        {"@?@", true, 3, "will use TWS in forward leg", 8, "ALLCALL"},
        {"K1ABC", true, 5, "will use TIS in forward leg", 0, ""},
        {"K1ABC", false, 5, "WILL LINK", 0, ""},
        {"@@?", false, 5, "ADDRESSED TO ANYCALL", 9, "ANYCALL"},
        {"@?@", false, 5, "ADDRESSED TO ALLCALL", 8, "ALLCALL"},
        {"NETA", false, 5, "ADDRESSED TO NET", 10, "NETA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to + (c.no_link ? " no-link" : ""));
        // A fresh controller for each row, so that a log line or group name left by the row before
        // cannot satisfy the checks.
        restart();
        auto req = call(c.to);
        // A request has no separate no-link field in these tests: use_twas is what asks for it,
        // and the controller then picks the closing word itself.
        req.set_use_twas(c.no_link);
        handle(req);
        EXPECT_EQ(one_burst().from_word_type(), c.word);
        const LogEntry* line = log.find(c.line);
        ASSERT_NE(line, nullptr) << log.dump();
        EXPECT_EQ(line->level, "EXTRA DEBUG");
        EXPECT_EQ(A::group_call_kind_(lc()), c.group_kind);
        EXPECT_EQ(A::group_call_name_(lc()), c.group_name);
    }
}

TEST_F(TxAleTest, ANoLinkCallOverTwoChannelsGoesOutOnTheFirstOnly) {
    auto req = call("K1ABC", {"A", "B"});
    req.set_use_twas(true);
    handle(req);
    EXPECT_TRUE(log.has("got multiple channels for a call using TWAS"));
    EXPECT_TRUE(A::twas_multi_channel_(lc()));
    EXPECT_EQ(one_burst().to_address(0), "K1ABC");
    EXPECT_EQ(A::current_channel_(lc()).name, "A");
    // A has left the list because it is the current channel. B stays behind for later, while a
    // single burst has gone out.
    EXPECT_EQ(working(), std::vector<std::string>{"B"});
}

TEST_F(TxAleTest, APositionReportGoesWithAnIndividualCallOnly) {
    db.set({{"GpsLocationLat", "48.5"}, {"GpsLocationLon", "-123.25"}});
    restart();
    auto req = call("K1ABC");
    req.set_location_report(true);
    handle(req);
    EXPECT_TRUE(log.has("Will send MIL-STD-187-721D one-minute location report"));
    EncoderMsg b = one_burst();
    EXPECT_TRUE(b.location_report());
    EXPECT_FALSE(b.location_request());
    EXPECT_FALSE(b.location_airborne());
    // Compared with the position the controller holds, not with the literals above, so the check
    // is that the burst passes it on unchanged.
    EXPECT_DOUBLE_EQ(b.location_lat(), A::gps_latitude_(lc()));
    EXPECT_DOUBLE_EQ(b.location_lon(), A::gps_longitude_(lc()));

    restart();
    // The request still asks for the position report. Changing the address to an AnyCall is what
    // drops it, without an error.
    req.set_to_address("@@?");
    handle(req);
    b = one_burst();
    EXPECT_FALSE(b.location_report());
    EXPECT_FALSE(log.has("one-minute location report"));
}

TEST_F(TxAleTest, ACallInsideALinkGoesToTheLinkedStation) {
    linked_with("B1");
    A::transaction_address_(lc()) = "LINKADDR";
    db.set({{"EnableLbt", "1"}});
    // The name in the request and the missing channel do not matter inside a link: the burst goes
    // to B1 on the channel already in use.
    handle(call("SOMEONE", {}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX) << "never listens inside a link";
    const EncoderMsg b = one_burst();
    EXPECT_EQ(b.to_address(0), "B1");
    // The linked station is already on this channel, so no long preamble is needed to catch it
    // while it scans.
    EXPECT_EQ(b.preamble_len(), 0);
    EXPECT_EQ(b.from_address(), "LINKADDR");
    EXPECT_TRUE(db.caps_requests().empty());
    EXPECT_TRUE(A::called_stations(lc()).empty());

    // A link made by a NETCALL: to every station of it.
    restart();
    linked_with("B1");
    // 10 is the kind that a call to a configured net leaves behind, as the NETA row above shows.
    // It is enough to turn the address from B1 into the in-link group address.
    A::group_call_kind_(lc()) = 10;
    handle(call("SOMEONE", {}));
    EXPECT_EQ(one_burst().to_address(0), "?@?");
    EXPECT_TRUE(log.has("ADDRESSED TO INLINK"));
    EXPECT_TRUE(A::calling_inlink_(lc()));
}

TEST_F(TxAleTest, ListeningFirstSendsNothingYet) {
    db.set({{"EnableLbt", "1"}});
    restart();
    const auto req = call("K1ABC");
    handle(req);
    expect_answer(req, OK);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    EXPECT_EQ(A::lbt_timer_(lc()).duration(), 3000);
    // The radio has to be on the call channel before the quiet window starts, or the controller
    // would be listening to the wrong frequency.
    EXPECT_NE(std::find(radio.kinds().begin(), radio.kinds().end(), SET_FREQUENCY),
              radio.kinds().end());
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Listening for call channel activity..."));
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Listening for channel activity..."});
    EXPECT_TRUE(encoded().empty());
    // The request is gone by the time the window ends. The address and closing word are stored
    // now, since the burst sent later is built from such fields.
    EXPECT_EQ(A::call_to_address_(lc()), "K1ABC");
    EXPECT_EQ(A::last_from_address_type_(lc()), 5);

    // The quiet window ends: the core sends the recorded call.
    advance(3001ms);
    // Moving the clock does nothing by itself. The expired timer is noticed when work() runs, and
    // the call is sent from there.
    work();
    const EncoderMsg b = one_burst();
    EXPECT_EQ(b.to_address(0), "K1ABC");
    EXPECT_EQ(b.from_address(), "OWN");

    restart();
    auto now = call("K1ABC");
    now.set_ignore_lbt(true);
    handle(now);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    EXPECT_EQ(encoded().size(), 1u);
}

TEST_F(TxAleTest, StoredCapabilitiesAreLoggedAndDecideTheQsyCommand) {
    Caps caps;
    caps.set_scan_rate(5);
    // 0x80 | 0x10 is 144, the number expected in the log, and 0x2000 is 8192. The log prints the
    // raw values and then names the features found in them.
    caps.set_orderwire(0x80 | 0x10);
    caps.set_sched(0x2000);
    db.caps("K1ABC", caps);
    auto req = call("K1ABC");
    req.set_qsy_traffic(true);
    // The fraction is cut off, not rounded: 7102000.7 goes out as 7102000, where rounding would
    // give 7102001.
    req.set_qsy_frequency(7102000.7);
    handle(req);
    EXPECT_TRUE(log.in_order({"Scan rate: 5", "Channels scanned: 0", "Max Tune Time: ",
                              "Turnaround Time: ", "Activity Timeout: ", "Listen Time: ",
                              "Polling: ", "LP Levels: ", "LP Time: ", "ALE Protocols: ",
                              "Advanced LQA: ", "Orderwire: 144", "Scheduling: 8192",
                              "Station supports Frequency Select",
                              "Station supports Crypto Negotiation", "Station supports Meet-Me"}))
        << log.dump();
    // Three features were stored, so there must be three such lines. A fourth would mean that a
    // bit which is not set was reported.
    EXPECT_EQ(log.count("Station supports "), 3u);
    EXPECT_TRUE(log.has("SETTING QSY_TRAFFIC TRUE"));
    const EncoderMsg b = one_burst();
    EXPECT_FALSE(b.caps_request());
    EXPECT_TRUE(b.freq_select());
    EXPECT_EQ(b.freq_select_hz(), 7102000);
    // The QSY command replaces the quality report that an ordinary call carries, so the two flags
    // are not set together.
    EXPECT_FALSE(b.lqa_report());
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Commanding QSY for traffic..."});

    restart();
    // Now without frequency select. The same request is still accepted, but it goes out as a plain
    // call and the status says "Calling...".
    caps.set_orderwire(0x40);
    db.caps("K1ABC", caps);
    handle(req);
    EXPECT_FALSE(one_burst().freq_select());
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Calling..."});
}

TEST_F(TxAleTest, AQsyFrequencyThatIsNoFrequencyIsRefused) {
    // The four values need different checks. NaN compares false with any bound, infinity and -1
    // lie outside at either end, and 3e9 is finite and positive but larger than a signed 32-bit
    // integer can hold (2147483647).
    for (const double hz : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 3e9}) {
        SCOPED_TRACE(hz);
        restart();
        auto req = call("K1ABC");
        req.set_qsy_traffic(true);
        req.set_qsy_frequency(hz);
        handle(req);
        expect_answer(req, ERR);
        EXPECT_TRUE(log.has("QSY frequency out of range"));
        EXPECT_TRUE(encoded().empty());
        // The refusal comes before anything has been touched: the radio is not even tuned to the
        // call channel.
        EXPECT_TRUE(radio.requests().empty());
    }
}

TEST_F(TxAleTest, TheFirstCallOnAFrequencyCarriesTheTuneTone) {
    db.set({{"TxTunePreamble", "1500"}, {"TxTuneGap", "0"}, {"VoxPreamble", "300"},
            {"SilencePreamble", "100"}});
    restart();
    handle(call("K1ABC"));
    EncoderMsg b = one_burst();
    // The tune tone and the VOX preamble exclude each other. The first burst on the frequency has
    // 1500 and 0, the next one 0 and 300, while the silence of 100 is in both.
    EXPECT_EQ(b.tune_time(), 1500);
    EXPECT_EQ(b.vox_time(), 0);
    EXPECT_EQ(b.silence_time(), 100);

    // go_idle() keeps the same controller, which remembers that it has already sent on this
    // frequency. That memory is what the second half tests.
    A::go_idle(lc());
    handle(call("K1ABC"));
    b = one_burst();
    EXPECT_EQ(b.tune_time(), 0);
    EXPECT_EQ(b.vox_time(), 300);
    EXPECT_EQ(b.silence_time(), 100);
}

TEST_F(TxAleTest, ACallThroughARemoteSiteGoesToItsClient) {
    db.set({{"hfSystemServers", "wss://site"}});
    // The site is entered as connected before the restart and the request, so the call has a
    // client to go to.
    remote->connected.insert("wss://site");
    restart();
    auto req = call("K1ABC");
    req.set_remote_addr("wss://site");
    handle(req);
    EXPECT_TRUE(log.has("will send to remote: 1 endpoint: wss://site")) << log.dump();
    EXPECT_TRUE(encoded().empty());
    // The frames are guarded by this lock, which is held until the end of the test because they
    // are read several times below.
    std::lock_guard<std::mutex> g(remote->lock);
    ASSERT_EQ(remote->frames.size(), 1u);
    BackendMsg wrapped;
    // The frame has two layers. The outer message gives the encoder type, and its payload is a
    // serialized EncoderMsg that has to be parsed on its own.
    ASSERT_TRUE(wrapped.ParseFromString(remote->frames[0]));
    EXPECT_EQ(wrapped.type(), ENC_MIL_STD_188_141A_ALE);
    EncoderMsg inner;
    ASSERT_TRUE(inner.ParseFromString(wrapped.payload()));
    // The frequency travels inside the burst message. It is that of channel A, which the request
    // named.
    EXPECT_EQ(inner.remote_frequency(), 7102000);
    expect_unset_encoder_fields(inner);
}

TEST_F(TxAleTest, NoUsableChannelEndsTheCall) {
    const auto req = call("K1ABC", {"AUTO"});
    auto r = req;
    // AUTO leaves the channel to be chosen from the network. With an unknown network there is
    // nothing to choose from, so the request is answered with ERR and the controller stays idle.
    r.set_network("NOPE");
    handle(r);
    expect_answer(r, ERR);
    EXPECT_TRUE(log.has("Cannot call on frequency not associated with a network!"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(TxAleTest, HangUps) {
    // Inside an ALE link with B1.
    linked_with("B1");
    A::transaction_address_(lc()) = "OWN";
    auto req = request(LCTX_MIL_STD_188_141A_ALE, ale_hangup, "B1", {});
    req.set_message("73");
    handle(req);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_HANGUP_TX);
    EncoderMsg b = one_burst();
    EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_EQ(b.to_address(0), "B1");
    EXPECT_EQ(b.from_address(), "OWN");
    EXPECT_EQ(b.preamble_len(), 0);
    // A hang-up closes with 3, TWAS, as no answer is wanted.
    EXPECT_EQ(b.from_word_type(), 3);
    EXPECT_EQ(b.message(), "73");
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Hang up..."});
    EXPECT_EQ(answered(OK), 1);

    // After our own group calls: the group's address.
    struct Group {
        std::function<void()> set;
        std::string to;
    };
    // Each row sets the mark that a group call of our own leaves behind. The request still names
    // B1, but the hang-up has to reach the whole group and so goes to the address the call was
    // made to.
    for (const auto& g : std::vector<Group>{
             {[this] { A::calling_allcall_(lc()) = true; }, "@?@"},
             {[this] { A::anycall_calling_(lc()) = true; }, "@@?"},
             {[this] {
                  A::netcall_calling_(lc()) = true;
                  A::group_call_name_(lc()) = "NETA";
              },
              "NETA"}}) {
        restart();
        linked_with("B1");
        g.set();
        handle(req);
        EXPECT_EQ(one_burst().to_address(0), g.to);
    }

    // An AQC-ALE link: 609/18 without the text.
    restart();
    on_channel("A", "AQC1");
    // The request is still the ALE one from above. The kind of link decides, not the request type:
    // the burst goes out as AQC, and the text "73" is dropped.
    A::aqc_linked_(lc()) = true;
    in_state(S::eSTATE_AQC_LINKED);
    handle(req);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_HANGUP_TX);
    b = one_burst();
    EXPECT_EQ(b.type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_EQ(b.message(), "");

    // A link made by answering an ALLCALL is left silently.
    restart();
    linked_with("B1");
    // An ALLCALL may have linked many stations, and one of them leaving must not put a burst on
    // the air. The operator is still told through LCEVT_CALL_HUNGUP, and the request counts as
    // done.
    A::allcall_linked_(lc()) = true;
    handle(req);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(kinds(events()).front(), LCEVT_CALL_HUNGUP);
    EXPECT_EQ(answered(OK), 1);

    // No link at all.
    restart();
    on_channel("A");
    handle(req);
    // Another station's hang-up may end the link just before ours: an
    // ordinary event, not an error.
    const LogEntry* left = log.find("leaving link abruptly");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->level, "INFO");
    EXPECT_EQ(kinds(events()).front(), LCEVT_CALL_HUNGUP);
    // The requester gets ERR because there was nothing to hang up, while the events still report
    // the hang-up, so a display that believed in a link is corrected.
    EXPECT_EQ(answered(ERR), 1);
}

TEST_F(TxAleTest, Soundings) {
    // Not idle.
    linked_with("B1");
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_sound, "", {"A"}));
    EXPECT_TRUE(log.has("cannot sound if not idle"));
    EXPECT_EQ(answered(ERR), 1);

    // Named channels.
    restart();
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_sound, "", {"A", "B"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_TX);
    // Two channels were named, and the sounding starts with the first of them.
    EXPECT_EQ(A::current_channel_(lc()).name, "A");
    EXPECT_EQ(answered(OK), 1);

    // Names that are not configured: the whole network.
    restart();
    db.set({{"EnableLbt", "1"}});
    restart();
    // X is not a configured channel. The request is not refused but falls back to the channels of
    // NET1, and A comes first there.
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_sound, "", {"X"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT);
    EXPECT_EQ(A::current_channel_(lc()).name, "A");
    EXPECT_EQ(answered(OK), 1);

    restart();
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_sound, "", {"X"}, "NOPE"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    // Even with an unknown network the answer is OK. No sounding starts, so the state is what
    // shows that nothing happened.
    EXPECT_EQ(answered(OK), 1);

    // AQC: every sounding ALE network's timer, soon.
    db.networks({db_net("NET1", 6, "A,T,B,C,N", 10), db_net("AQC1", 5, "A,Q", 0),
                 db_net("SEL", 4, "S,A", 10)});
    restart();
    handle(aqc(ale_sound, "", {"X"}));
    EXPECT_EQ(net("NET1").sounding_timer.duration(), 100);
    EXPECT_NE(net("AQC1").sounding_timer.duration(), 100);
    // SEL is declared with the same last argument, 10, as NET1 and is still left alone. That value
    // by itself does not make a network sound.
    EXPECT_NE(net("SEL").sounding_timer.duration(), 100);
    EXPECT_EQ(answered(OK), 1);
}

TEST_F(TxAleTest, AqcCalls) {
    on_channel("A", "AQC1");
    // The linked state is set without the aqc_linked_ flag or a linked station, and the call is
    // still refused as already linked.
    in_state(S::eSTATE_AQC_LINKED);
    handle(aqc(ale_call, "K1ABC"));
    EXPECT_TRUE(log.has("Already linked!"));
    EXPECT_EQ(answered(ERR), 1);

    restart();
    auto req = aqc(ale_call, "K1ABC");
    req.set_resource_type(11);
    handle(req);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_TX);
    EncoderMsg b = one_burst();
    EXPECT_EQ(b.type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    // The own address depends on the network: a call on AQC1 is sent from AQ, not from the OWN
    // used on NET1.
    EXPECT_EQ(b.from_address(), "AQ");
    EXPECT_EQ(b.from_word_type(), 5);
    EXPECT_EQ(b.resource_type(), 11);
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Calling..."});

    restart();
    req.set_lqa_test(true);
    req.set_to_address("@?@");
    handle(req);
    // The request sets no TWAS. This ALLCALL made as an LQA test closes with 3, whereas the call
    // to K1ABC above closed with 5.
    EXPECT_EQ(one_burst().from_word_type(), 3);
    EXPECT_TRUE(log.has("AQC ADDRESSED TO ALLCALL"));

    db.set({{"EnableLbt", "1"}});
    restart();
    handle(aqc(ale_call, "K1ABC"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_LBT);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: Listening for channel activity..."));
    EXPECT_TRUE(encoded().empty());
}

TEST_F(TxAleTest, AqcDataMessagesInsideALinkAreCutIntoBlocks) {
    struct Case {
        size_t length;
        int count;
        bool status;
    };
    // A block holds 91 characters, and a text that fills at least one block is closed by an empty
    // one. 200 gives 91 + 91 + 18 and the empty block, so 4; 91 gives one full block and the empty
    // one, so 2; 50 fits into a single block that needs no closing one.
    for (const Case& c : std::vector<Case>{{200, 4, true}, {91, 2, true}, {50, 1, false}}) {
        SCOPED_TRACE(c.length);
        restart();
        on_channel("A", "AQC1");
        A::aqc_linked_(lc()) = true;
        A::add_linked_station(lc(), "B1");
        in_state(S::eSTATE_AQC_LINKED);
        std::string text;
        // Neighbouring characters differ, so a block cut one place too early or too late would not
        // match the expected text.
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        auto req = aqc(ale_dtm, "B1", {});
        req.set_message(text);
        handle(req);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
        const EncoderMsg b = one_burst();
        EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
        // The first burst carries the total number of blocks, from which the receiver can tell how
        // many to expect.
        EXPECT_EQ(b.dtm_block(), c.count);
        EXPECT_EQ(b.message(), text.substr(0, 91));
        EXPECT_TRUE(b.dtm_tis());
        EXPECT_TRUE(b.dtm_arq());
        EXPECT_EQ(b.from_word_type(), 5);
        EXPECT_EQ(b.preamble_len(), 0);
        // The first block is already in the burst, so the queue holds the others: 3 of 4 for the
        // longest text, none for the shortest.
        EXPECT_EQ(A::dtm_tx_queue_(lc()).size(), static_cast<size_t>(c.count - 1));
        std::vector<std::string> transfer;
        for (const auto& e : events()) {
            if (e.type() == LCEVT_DTM_TRANSFER_STATUS) transfer.push_back(e.message());
        }
        if (c.status) {
            EXPECT_EQ(transfer, std::vector<std::string>{"Sending Block 1 of " +
                                                         std::to_string(c.count) + "..."});
        } else {
            EXPECT_TRUE(transfer.empty());
        }
        if (c.length == 200) {
            const auto& q = A::dtm_tx_queue_(lc());
            EXPECT_EQ(q[0].text.size(), 91u);
            EXPECT_EQ(q[1].text.size(), 18u);
            // The closing block is marked as last and carries no text. The sender has to work
            // through the queue up to it, not stop at the last block with text.
            EXPECT_TRUE(q[2].last);
            EXPECT_TRUE(q[2].text.empty());
        }
    }

    // Without a link: TWAS, no ARQ, not in a link.
    restart();
    on_channel("A", "AQC1");
    A::aqc_linked_(lc()) = true;
    in_state(S::eSTATE_AQC_LINKED);
    auto req = aqc(ale_dtm, "B1", {});
    req.set_message("SHORT");
    // No linked station has been added this time and TWAS is requested. Nobody is asked to
    // acknowledge, so ARQ is off and the closing word is 3.
    req.set_use_twas(true);
    handle(req);
    const EncoderMsg b = one_burst();
    EXPECT_EQ(b.from_word_type(), 3);
    EXPECT_FALSE(b.dtm_arq());
    EXPECT_FALSE(b.dtm_tis());
}

TEST_F(TxAleTest, AnAqcDataMessageFromIdleCallsFirst) {
    auto req = aqc(ale_dtm, "K1ABC");
    req.set_message(std::string(100, 'x'));
    handle(req);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_TX);
    const EncoderMsg b = one_burst();
    EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(b.from_word_type(), 5);
    // 100 characters make 91 + 9 and the empty closing block. All three wait in the queue, because
    // the burst now on the air is the call and carries no data.
    EXPECT_EQ(A::dtm_tx_queue_(lc()).size(), 3u);
    EXPECT_TRUE(A::aqc_dtm_call_(lc()));
    for (const auto& e : events()) EXPECT_NE(e.type(), LCEVT_DTM_TRANSFER_STATUS);

    restart();
    req.set_to_address("@?@");
    handle(req);
    EXPECT_TRUE(log.has("AQC DTM ADDRESSED TO ALLCALL"));
    // An ALLCALL has no single station that could acknowledge the blocks, so the data is sent
    // without ARQ.
    EXPECT_FALSE(A::dtm_arq_(lc()));
}

TEST_F(TxAleTest, AnAqcHangUpLeavesTheLink) {
    on_channel("A", "AQC1");
    A::aqc_linked_(lc()) = true;
    A::add_linked_station(lc(), "B1");
    in_state(S::eSTATE_AQC_LINKED);
    auto req = aqc(ale_hangup, "B1", {});
    req.set_message("BYE");
    handle(req);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_HANGUP_TX);
    const EncoderMsg b = one_burst();
    EXPECT_EQ(b.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    // An AQC hang-up names the station twice, so both entries are B1. The ALE hang-up above is
    // checked on its first address alone.
    ASSERT_EQ(b.to_address_size(), 2);
    EXPECT_EQ(b.to_address(0), "B1");
    EXPECT_EQ(b.to_address(1), "B1");
    EXPECT_EQ(b.message(), "BYE");
    EXPECT_EQ(b.from_word_type(), 3);
    EXPECT_EQ(b.preamble_len(), 0);
}

TEST_F(TxAleTest, SubtypesWithoutAProcedureAreRefused) {
    // Data messages exist for AQC but not for the plain ALE type, so the same subtype that works
    // in the tests above is unknown here. 15 is no procedure of the AQC handler either.
    for (const auto& req : {request(LCTX_MIL_STD_188_141A_ALE, ale_dtm, "K1ABC", {"A"}),
                            aqc(15, "K1ABC")}) {
        restart();
        handle(req);
        EXPECT_TRUE(log.has("unknown subtype received!"));
        EXPECT_EQ(answered(ERR), 1);
    }
}

// Listening first does not lose the QSY the operator asked for: the call
// sent when the listen ends commands it, as a call sent at once does.
TEST_F(TxAleTest, ACallThatListensFirstStillCommandsItsQsy) {
    Caps caps;
    caps.set_orderwire(0x80);
    db.caps("K1ABC", caps);
    db.set({{"EnableLbt", "1"}});
    restart();
    auto req = call("K1ABC");
    req.set_qsy_traffic(true);
    req.set_qsy_frequency(14109000);
    handle(req);
    ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    EXPECT_TRUE(encoded().empty());
    // Drops the listening status. The exact comparison after the window then sees just what the
    // burst itself announced.
    events();
    advance(3001ms);
    work();
    const EncoderMsg b = one_burst();
    EXPECT_TRUE(b.freq_select());
    EXPECT_EQ(b.freq_select_hz(), 14109000);
    EXPECT_FALSE(b.lqa_report());
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Commanding QSY for traffic..."});
    // The QSY must still be pending after the burst has started, because the end of the call burst
    // is where the radio is moved.
    EXPECT_TRUE(A::qsy_traffic_(lc()));

    // A station without frequency select gets the plain call.
    caps.set_orderwire(0x40);
    db.caps("K1ABC", caps);
    restart();
    handle(req);
    advance(3001ms);
    work();
    EXPECT_FALSE(one_burst().freq_select());
    // The events were not drained after the request this time, so both statuses appear: the
    // listening one and then that of the plain call.
    EXPECT_EQ(statuses(events()), (std::vector<std::string>{"Listening for channel activity...", "Calling..."}));
}

}  // namespace
}  // namespace lc_test
