// The transmit-request handler: refusals answered once, the scan pause,
// the working channel list from named channels, the current channel or the
// LQA store, the call-listen timer, held requests, and hostile requests.
#include <random>

#include "handler_rig.h"

namespace lc_test {
namespace {

// Adds nothing to HandlerTest. The tests share the rig's fake radio and database, and the
// controller's private fields are reached through A:: with lc().
class TxRequestTest : public HandlerTest {};

// Each case runs twice, once as an operator's request that must be answered ERR and once as an
// internal one that must stay unanswered. Both passes expect the same ERROR line, so an internal
// refusal can still be traced in the log.
TEST_F(TxRequestTest, RefusalsAreAnsweredErrOnceAndInternalOnesNotAtAll) {
    struct Case {
        const char* name;
        // Runs after restart() and right before the request is handled, so a case can arm the
        // radio for that one request. The lambdas capture this only where they touch the fixture.
        std::function<void()> arrange;
        LinkControllerTxMsg request;
        std::string error;
    };
    // Several expected lines end in the number of the request's kind, for example 2007 for the
    // quendar and 0 for a request without a kind, so renumbering the enum breaks these strings.
    // The three unknown kinds name a channel on purpose: without one, the missing channel could be
    // what refuses them.
    const std::vector<Case> cases = {
        {"scan status fails", [this] { radio.refuse(SCAN_STATUS); },
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"A"}), "querying the scan status"},
        {"scan pause fails",
         [this] {
             radio.scanning = true;
             radio.refuse(SCAN_PAUSE);
         },
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"A"}), "failed to pause scanning!"},
        {"no channel while idle", [] {}, request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {}),
         "no channel specified when tx msg type 2006 received!"},
        {"quendar", [] {}, request(LCTX_CCIR_493_4_QUENDAR, 1, "1234", {"S"}, "SEL"),
         "unknown type received: 2007"},
        {"110A", [] {}, request(LCTX_MIL_STD_188_110, 0, "K1ABC", {"A"}),
         "unknown type received: 2011"},
        {"no kind", [] {}, request(0, 0, "K1ABC", {"A"}), "unknown type received: 0"},
        {"ALE call on a selective-call network", [] {},
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}, "SEL"),
         "Cannot place an ALE type call on a SELCALL type network!"},
        {"AQC call on a selective-call network", [] {},
         request(LCTX_MIL_STD_188_141A_AQC, ale_call, "K1ABC", {"AUTO"}, "SEL"),
         "Cannot place an ALE type call on a SELCALL type network!"},
    };
    for (const auto& c : cases) {
        for (const bool reply : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (reply ? " (operator)" : " (internal)"));
            // A fresh controller for each pass keeps flags and log lines of the previous one from
            // satisfying the checks below.
            restart();
            c.arrange();
            handle(c.request, reply);
            if (reply) {
                expect_answer(c.request, ERR);
            } else {
                EXPECT_TRUE(replies().empty());
                EXPECT_TRUE(log.has("Not sending txmsg ERR reply"));
            }
            // find() gives a pointer that may be null, so the ASSERT has to come before the level
            // is read. With a missing line the test stops here and prints the whole log.
            const LogEntry* line = log.find(c.error);
            ASSERT_NE(line, nullptr) << log.dump();
            EXPECT_EQ(line->level, "ERROR");
            EXPECT_TRUE(encoded().empty());
            // This matters for the two AUTO cases on SEL: the wrong network type has to be noticed
            // before the LQA store is asked to rank anything.
            EXPECT_TRUE(db.lqa_requests().empty());
            // Undoes whatever arrange may have armed, for every case alike, so that the next pass
            // starts with a radio that answers and does not scan.
            radio.allow(SCAN_STATUS);
            radio.allow(SCAN_PAUSE);
            radio.scanning = false;
        }
    }
}

// Unreadable bytes are logged as a WARNING, while the refusals of readable requests above are
// logged as an ERROR.
TEST_F(TxRequestTest, BytesThatDoNotParseAreRefusedWithoutTouchingTheRadio) {
    for (const bool reply : {true, false}) {
        restart();
        // Every one of these bytes has its top bit set, which in the protobuf wire format means
        // that the number goes on. The first field tag therefore never ends and parsing has to
        // fail.
        handle_bytes("\xff\xff\xff\xff", reply);
        const LogEntry* line = log.find("transmit request does not parse");
        ASSERT_NE(line, nullptr) << log.dump();
        EXPECT_EQ(line->level, "WARNING");
        const auto answers = replies();
        if (reply) {
            // The size is asserted before the first element is read. Only the type of the answer
            // is compared, as there is no parsed request that it could be matched with.
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].type(), ERR);
        } else {
            EXPECT_TRUE(answers.empty());
        }
        // Not even the scan status is asked, which shows that parsing comes before any step that
        // talks to the radio.
        EXPECT_TRUE(radio.requests().empty());
        EXPECT_TRUE(encoded().empty());
    }
}

TEST_F(TxRequestTest, AScanningRadioIsPausedBeforeTheChannelsAreChosen) {
    // A quendar is refused as an unknown kind after the channel handling, so no call procedure
    // adds requests of its own. An idle radio must then see exactly one request, the status query,
    // and no pause.
    handle(request(LCTX_CCIR_493_4_QUENDAR, 1, "1234", {"S"}, "SEL"));
    EXPECT_EQ(radio.kinds(), std::vector<int>{SCAN_STATUS});

    restart();
    radio.scanning = true;
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}));
    const auto reqs = radio.requests();
    // Only a lower bound, because an ALE call goes on after the pause and may ask more of the
    // radio. The first two entries are what the test is about, and both must exist before they are
    // indexed.
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].type(), SCAN_STATUS);
    EXPECT_EQ(reqs[1].type(), SCAN_PAUSE);
    EXPECT_EQ(reqs[1].logical_channel(), 0);
    // The controller still remembers that the radio was scanning when the request came in,
    // although the scan is paused by now.
    EXPECT_TRUE(A::radio_scanning_(lc()));
    EXPECT_EQ(db.lqa_requests().size(), 1u) << "the channels are chosen after the pause";
}

TEST_F(TxRequestTest, WithoutChannelsAHangUpOrCwUsesTheCurrentChannel) {
    // Pairs of kind and subtype. The ALE entry works only as a hang-up: an ALE call without
    // channels is refused with the "no channel specified" line checked in the first test.
    const std::vector<std::pair<int, int>> cases = {{LCTX_CW, 0},
                                                    {LCTX_CW_HUP, 0},
                                                    {LCTX_NOCW_HUP, 0},
                                                    {LCTX_MIL_STD_188_141A_ALE, ale_hangup}};
    for (const auto& [kind, subtype] : cases) {
        SCOPED_TRACE(kind);
        restart();
        // Put after restart() so that the new controller has a current channel to fall back on. B
        // is the name expected in the working list below.
        on_channel("B");
        handle(request(kind, subtype, "K1ABC", {}));
        EXPECT_TRUE(log.in_order({"no channels will use current",
                                  "using current call's network and channel"}))
            << log.dump();
        EXPECT_EQ(log.find("no channels will use current")->level, "DEBUG");
        const auto& list = A::working_channels_(lc());
        // The procedure may already have taken it; it was the only entry.
        if (!list.empty()) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].channel.name, "B");
            EXPECT_EQ(list[0].network.name, "NET1");
        }
        // Only the number of answers is checked, because the outcome depends on the kind and the
        // state: outside a call a CW_HUP is answered ERR, while a NOCW_HUP is answered OK.
        EXPECT_EQ(replies().size(), 1u);
    }
}

TEST_F(TxRequestTest, NamedChannelsOfAConfiguredNetworkFormTheWorkingList) {
    // The settings and channels go in before restart() so that the controller starts with them.
    // The retry count of 4 differs from the 2 that the AUTO test sees without this setting, so the
    // check on retries proves that it was read.
    db.set({{"CallRetryCount", "4"}});
    db.channels({db_channel("A", 7102000), db_channel("B", 10145500, false)});
    restart();
    // A leftover busy entry from an earlier call. Building a new working list has to drop it,
    // which is checked below.
    A::busy_channels_(lc()).push_back({});
    // X is on no configured channel and stands between two that are, so the result shows that an
    // unknown name is skipped without ending the list. The quendar kind is refused only after the
    // list is built, so no procedure takes an entry from it before the checks.
    auto req = request(LCTX_CCIR_493_4_QUENDAR, 1, "K1ABC", {"A", "X", "B"});
    req.set_remote_addr("site.example:8080");
    handle(req);

    // An ASSERT, because the loop below indexes two entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(working(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(A::busy_channels_(lc()).empty());
    EXPECT_TRUE(log.in_order({"added A to channel list", "added B to channel list"}));
    EXPECT_EQ(log.find("added A to channel list")->level, "DEBUG");
    EXPECT_FALSE(log.has("added X"));
    const auto& list = A::working_channels_(lc());
    // The expected values follow the order of the working list. Whole hertz values are exact in a
    // double, so plain equality is enough.
    const double hz[] = {7102000, 10145500};
    const bool tx[] = {true, false};
    for (size_t i = 0; i < 2; ++i) {
        const auto& c = list[i].channel;
        EXPECT_EQ(c.mode, "USB");
        EXPECT_EQ(c.frequency, hz[i]);
        // A channel that is named, not ranked, gets 31 for both levels; the AUTO test shows the
        // levels of the store's record in their place.
        EXPECT_EQ(c.spare_level_a, 31);
        EXPECT_EQ(c.spare_level_b, 31);
        EXPECT_EQ(c.source, "site.example:8080");
        EXPECT_EQ(c.retries, 4);
        // The transmit flag comes from the configured channel itself and is separate from the band
        // flags: B has tx false and still has both band flags set.
        EXPECT_EQ(c.tx, tx[i]);
        EXPECT_TRUE(c.band_rx_enable);
        EXPECT_TRUE(c.band_tx_enable);
        EXPECT_EQ(c.net, "NET1");
        EXPECT_EQ(list[i].network.name, "NET1");
        EXPECT_EQ(list[i].network.channel_names, net("NET1").channel_names);
    }

    // A network that is not configured: nothing, without a word.
    log.clear();
    // The list of the previous request must be replaced even when the new one yields nothing, or a
    // call could go out on A and B of another network. The log was cleared first, since the
    // earlier "added" lines would otherwise match.
    handle(request(LCTX_CCIR_493_4_QUENDAR, 1, "K1ABC", {"A", "B"}, "NOPE"));
    EXPECT_TRUE(working().empty());
    EXPECT_FALSE(log.has("added"));
}

TEST_F(TxRequestTest, AutoAsksTheLqaStoreAndFollowsItsRanking) {
    // B and N do not transmit but are still ranked, whereas T is the traffic channel and must be
    // left out of the question to the store.
    db.channels({db_channel("A", 7102000), db_channel("B", 10145500, false),
                 db_channel("C", 14109000), db_channel("T", 6900000, true, true),
                 db_channel("N", 3600000, false)});
    restart();
    // These can be set after restart() because the store is asked anew for each AUTO request. C
    // comes before B, against the network order, and Z lies on a frequency that no configured
    // channel has, so the result shows which source wins for order and for flags.
    db.lqa_records({lqa_record("C", 14109000, 28, 30, "local"),
                    lqa_record("B", 10145500, 12, 9, "site:1"),
                    lqa_record("Z", 21000000, 5, 5)});
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}));

    const auto asked = db.lqa_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].type(), LQA_GET_SORTED);
    EXPECT_EQ(asked[0].address(), "K1ABC");
    EXPECT_EQ(std::vector<double>(asked[0].freqs().begin(), asked[0].freqs().end()),
              (std::vector<double>{7102000, 10145500, 14109000, 3600000}))
        << "network order, without the traffic channel";
    // The ordinary ranking looks back 7 days with a window of 2 hours; after a poll both shrink to
    // 1, as the next test shows.
    EXPECT_EQ(asked[0].days(), 7);
    EXPECT_EQ(asked[0].window_hours(), 2);
    EXPECT_EQ(asked[0].offset_hours(), 0);
    EXPECT_TRUE(asked[0].sorted());

    // The ALE stub (or the call) may already have taken the first entry.
    auto& list = A::working_channels_(lc());
    // Works on a copy, so that putting a taken entry back does not change the controller's own
    // list.
    std::vector<linkcontroller::channel_pair> all(list.begin(), list.end());
    // Two entries left of three means that the procedure has moved to the first one, which is then
    // the current channel and network. Putting that pair in front restores the ranked order, and
    // the checks below hold whether or not it was taken.
    if (all.size() == 2) all.insert(all.begin(), {A::current_channel_(lc()), A::current_network_(lc())});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].channel.name, "C");
    EXPECT_EQ(all[0].channel.spare_level_a, 28);
    EXPECT_EQ(all[0].channel.spare_level_b, 30);
    EXPECT_TRUE(all[0].channel.tx);
    EXPECT_EQ(all[1].channel.name, "B");
    EXPECT_EQ(all[1].channel.source, "site:1");
    EXPECT_FALSE(all[1].channel.tx) << "the configured channel's flag";
    EXPECT_TRUE(all[1].channel.band_tx_enable);
    // A and N are configured but have no record, so they are missing here, while Z has a record
    // and is kept without a configured channel.
    EXPECT_EQ(all[2].channel.name, "Z");
    EXPECT_FALSE(all[2].channel.tx) << "no configured channel on that frequency";
    EXPECT_FALSE(all[2].channel.band_rx_enable);
    EXPECT_FALSE(all[2].channel.band_tx_enable);
    for (const auto& p : all) {
        // Ranked entries carry no mode, unlike named channels, which come with the configured USB.
        EXPECT_EQ(p.channel.mode, "");
        EXPECT_EQ(p.channel.retries, 2);
        EXPECT_EQ(p.network.name, "NET1");
    }
}

TEST_F(TxRequestTest, AutoAfterAPollRanksTheLastHourWithoutSilentChannels) {
    // Set directly to mimic a poll that has just ended, with one frequency on which nobody
    // answered.
    A::lqa_poll_call_queued_(lc()) = true;
    A::no_response_frequencies_(lc()) = {10145500};
    // Passing false marks the request as internal, so it is handled without an answer to an
    // operator.
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}), false);
    const auto asked = db.lqa_requests();
    ASSERT_EQ(asked.size(), 1u);
    // Compared with the ordinary AUTO question only 10145500 is gone; the other frequencies keep
    // their network order.
    EXPECT_EQ(std::vector<double>(asked[0].freqs().begin(), asked[0].freqs().end()),
              (std::vector<double>{7102000, 14109000, 3600000}));
    EXPECT_EQ(asked[0].days(), 1);
    EXPECT_EQ(asked[0].window_hours(), 1);
    const LogEntry* line = log.find("NOT adding 10145500 NO RESP ON POLL");
    ASSERT_NE(line, nullptr) << log.dump();
    EXPECT_EQ(line->level, "DEBUG");
    // The silent frequencies count for this one ranking. If they stayed in the list, later AUTO
    // calls would keep avoiding channels that may work again.
    EXPECT_TRUE(A::no_response_frequencies_(lc()).empty());
}

TEST_F(TxRequestTest, AutoWithAnErrFromTheStoreLeavesTheListEmpty) {
    db.lqa_answer = ERR;
    // The store does hold a usable record, so an empty working list can only come from the ERR
    // answer and not from a lack of data.
    db.lqa_records({lqa_record("C", 14109000, 28, 30)});
    handle(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}));
    const LogEntry* line = log.find("unexpected response: 1");
    ASSERT_NE(line, nullptr) << log.dump();
    EXPECT_EQ(line->level, "ERROR");
    EXPECT_TRUE(working().empty());
    // The store's error and the refusal that follows from it must not each send an answer.
    EXPECT_EQ(replies().size(), 1u);
}

TEST_F(TxRequestTest, AutoDuringACallOrLinkStaysOnTheCurrentChannel) {
    // Three ways of being busy: a full link made by the rig, and the selective-call and page flags
    // each set alone. Either flag is enough to keep AUTO from moving the radio off the channel in
    // use.
    const std::vector<std::function<void()>> setups = {
        [this] { linked_with("K1ABC"); },
        [this] {
            on_channel("B");
            A::selcall_link_(lc()) = true;
        },
        [this] {
            on_channel("B");
            A::page_link_(lc()) = true;
        },
    };
    for (const auto& setup : setups) {
        restart();
        setup();
        // The quendar is refused only after the channels are chosen, so the single entry is still
        // in the list when it is checked.
        handle(request(LCTX_CCIR_493_4_QUENDAR, 1, "K1ABC", {"AUTO"}));
        const LogEntry* line = log.find("launching call on current channel");
        ASSERT_NE(line, nullptr) << log.dump();
        EXPECT_EQ(line->level, "INFO");
        EXPECT_TRUE(db.lqa_requests().empty());
        ASSERT_EQ(working().size(), 1u);
        // Compared with the current channel and not with B, because linked_with() picks the
        // channel of the first setup.
        EXPECT_EQ(working()[0], A::current_channel_(lc()).name);
    }
}

TEST_F(TxRequestTest, TheCallListenTimerStopsForARequest) {
    // The timer is started by hand and the request is of a kind that gets refused. It has to stop
    // all the same, or scanning could resume under a request that is still being worked on.
    A::scan_resume_timer_(lc()).start(1250);
    handle(request(LCTX_CCIR_493_4_QUENDAR, 1, "K1ABC", {"A"}));
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
}

TEST_F(TxRequestTest, ARequestHeldWhileBusyIsHandledLaterWithoutASecondAnswer) {
    in_state(S::eSTATE_ALE_CALL_TX);
    const auto req = request(LCTX_CCIR_493_4_QUENDAR, 1, "K1ABC", {"A"});
    // Goes through the mailbox and pass() instead of handle(), because holding a request while
    // busy is part of the controller's loop.
    mailbox::selcallcontroller_txmsg.post(req.SerializeAsString());
    pass();
    expect_answer(req, OK);
    EXPECT_TRUE(radio.requests().empty()) << "not handled yet";

    // Empties the event queue, so that only what the second pass reports is compared below.
    events();
    in_state(S::eSTATE_IDLE);
    pass();
    // The OK sent while the request was held was its one answer. The later refusal is therefore
    // treated like that of an internal request and logs that no ERR is sent.
    EXPECT_TRUE(replies().empty());
    EXPECT_TRUE(log.has("unknown type received: 2007"));
    EXPECT_TRUE(log.has("Not sending txmsg ERR reply"));
    // The operator was told OK: the refusal comes as the request's abort.
    const auto now = events();
    EXPECT_EQ(of(now, LCEVT_CALL_ABORTED).size(), 1u);
    EXPECT_EQ(statuses(now), std::vector<std::string>{
                                 "Request not carried out: Unknown kind of call, nothing sent."});
}

// The window that asked shows the refusal's reason and ends its progress:
// the reason travels in the ERR reply, which carries the request as sent.
TEST_F(TxRequestTest, ARefusalTellsTheOperatorWhy) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        LinkControllerTxMsg request;
        // The exact text in the reply, which is worded for the operator and may differ from the
        // line in the log.
        std::string refusal;
    };
    // An AUTO call without any ranked channel and a name that is not configured give the same
    // text, while a request that names no channel at all gets another one.
    const std::vector<Case> cases = {
        {"AUTO on a network without a ranked channel", [] {},
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}),
         "No channel of the network to call on, nothing sent."},
        {"named channel not on any configured channel", [] {},
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"NOPE"}),
         "No channel of the network to call on, nothing sent."},
        {"page on no channel while idle", [] {},
         request(LCTX_CCIR_493_4_OPEN, TxSub::CCIR_493_4_PAGE, "1234", {}, "SEL"),
         "No channel chosen, nothing sent."},
        {"ALE call on a selective-call network", [] {},
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"AUTO"}, "SEL"),
         "Cannot place an ALE type call on a SELCALL type network!"},
        {"radio does not pause its scan",
         [this] {
             // Both settings are needed: a radio that is not scanning is never asked to pause, so
             // the refusal alone would have no effect.
             radio.scanning = true;
             radio.refuse(SCAN_PAUSE);
         },
         request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"A"}),
         "Radio did not pause its scan, nothing sent."},
        {"sounding during a link", [this] { linked_with("K1ABC"); },
         request(LCTX_MIL_STD_188_141A_ALE, ale_sound, "", {"A"}),
         "No sounding during a call or link."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        c.arrange();
        handle(c.request);
        const auto answers = replies();
        ASSERT_EQ(answers.size(), 1u) << log.dump();
        EXPECT_EQ(answers[0].type(), ERR);
        EXPECT_EQ(answers[0].refusal(), c.refusal);
        // Shows that the reply carries the request's own fields, which lets the asking window
        // match it. For the sounding the address is empty on both sides.
        EXPECT_EQ(answers[0].to_address(), c.request.to_address());
        EXPECT_TRUE(encoded().empty());
        radio.allow(SCAN_PAUSE);
        radio.scanning = false;
    }
}

// The counterpart of the held request: the same quendar arrives while the controller is free. As
// no OK went out before, the ERR reply says it all and an abort event would tell the operator
// twice.
TEST_F(TxRequestTest, ARequestRefusedAtOnceIsToldByItsReplyAlone) {
    const auto req = request(LCTX_CCIR_493_4_QUENDAR, 1, "K1ABC", {"A"});
    mailbox::selcallcontroller_txmsg.post(req.SerializeAsString());
    events();
    pass();
    expect_answer(req, ERR);
    EXPECT_TRUE(of(events(), LCEVT_CALL_ABORTED).empty());
}

// A radio that does not take the frequency must not be keyed where it is:
// the request ends with its error, nothing is sent and nothing listens.
TEST_F(TxRequestTest, AFailedTuneEndsTheRequestWithoutATransmission) {
    // Takes the message by value and returns it, so that each table row can adjust its own request
    // in place. An empty sender is left unset, so the ALE and AQC rows name none.
    const auto with = [](LinkControllerTxMsg m, bool ignore_lbt,
                         const std::string& from = "") {
        m.set_ignore_lbt(ignore_lbt);
        if (!from.empty()) m.set_from_address(from);
        return m;
    };
    struct Case {
        const char* name;
        LinkControllerTxMsg request;
    };
    const std::vector<Case> cases = {
        {"ALE call, listen first", with(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"B"}), false)},
        {"ALE call at once", with(request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"B"}), true)},
        {"AQC call, listen first",
         with(request(LCTX_MIL_STD_188_141A_AQC, ale_call, "K1A", {"Q"}, "AQC1"), false)},
        {"AQC call at once",
         with(request(LCTX_MIL_STD_188_141A_AQC, ale_call, "K1A", {"Q"}, "AQC1"), true)},
        {"AQC message from idle",
         with(request(LCTX_MIL_STD_188_141A_AQC, ale_dtm, "K1A", {"Q"}, "AQC1"), true)},
        {"selective call, listen first",
         with(request(LCTX_CCIR_493_4_CODAN, TxSub::CCIR_493_4_SELECTIVE, "5678", {"S"}, "SEL"),
              false, "1234")},
        {"selective call at once",
         with(request(LCTX_CCIR_493_4_CODAN, TxSub::CCIR_493_4_SELECTIVE, "5678", {"S"}, "SEL"),
              true, "1234")},
    };
    // Stays armed for the whole table. Each case is brought back to idle instead of being
    // restarted.
    radio.refuse(SET_FREQUENCY);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        A::go_idle(lc());
        settle();
        handle(c.request);
        expect_answer(c.request, ERR);
        EXPECT_TRUE(encoded().empty());
        EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
        // A transmit timer left running would later report the end of a burst that was never sent.
        EXPECT_TRUE(A::tx_timer_(lc()).is_stopped());
        const auto failed = of(events(), LCEVT_LINK_FAILED);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].message(), "Radio failed to tune, nothing sent.");
        EXPECT_TRUE(log.has("radio did not tune to ")) << log.dump();
        // The listen of a failed request never runs out into a burst.
        advance(60001ms);
        work();
        EXPECT_TRUE(encoded().empty());
    }
}

TEST_F(TxRequestTest, RandomRequestsInRandomStatesAreAnsweredExactlyOnce) {
    // The fixed seed repeats the same draws on each run of a build, and the trace names the round
    // that failed.
    std::mt19937 rng(20261214);
    const std::vector<std::string> names = {"A", "B", "X", "AUTO", "S", "T", ""};
    const std::vector<std::string> networks = {"NET1", "AQC1", "SEL", "NOPE", ""};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        // Draws 0 to 34. The link flags below are drawn independently of the state, so
        // combinations that no real call produces are tried as well.
        in_state(static_cast<int32_t>(rng() % 35));
        A::ale_linked_(lc()) = rng() % 4 == 0;
        A::aqc_linked_(lc()) = rng() % 6 == 0;
        A::selcall_link_(lc()) = rng() % 6 == 0;
        // One round in three gets 8, 9 or 10, the others 0.
        A::group_call_kind_(lc()) = (rng() % 3 == 0) ? 8 + static_cast<int>(rng() % 3) : 0;
        radio.scanning = rng() % 2 == 0;
        db.lqa_answer = rng() % 4 == 0 ? ERR : OK;
        const bool reply = rng() % 2 == 0;
        if (rng() % 5 == 0) {
            std::string bytes(rng() % 40, '\0');
            for (auto& b : bytes) b = static_cast<char>(rng());
            LinkControllerTxMsg parsed;
            // Random bytes can happen to parse. The round then falls through to a built request,
            // since the answer to such a message is not known to be a parse refusal.
            if (!parsed.ParseFromString(bytes)) {
                handle_bytes(bytes, reply);
                EXPECT_EQ(replies().size(), reply ? 1u : 0u);
                continue;
            }
        }
        // One draw in twelve has no kind; the rest run from 2001 to 2011.
        const int kind = rng() % 12 == 0 ? 0 : 2001 + static_cast<int>(rng() % 11);
        auto req = request(kind, static_cast<int>(rng() % 16), rng() % 2 ? "K1ABC" : "",
                           {}, networks[rng() % networks.size()]);
        // Adds none to three channels, with repeats possible and with names that are unknown or
        // empty.
        for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
            req.add_channels()->set_name(names[rng() % names.size()]);
        }
        req.set_message(std::string(rng() % 200, 'M'));
        req.set_ignore_lbt(rng() % 2 == 0);
        req.set_preamble_len(static_cast<int32_t>(rng() % 5000));
        handle(req, reply);
        EXPECT_EQ(replies().size(), reply ? 1u : 0u) << log.dump();
        // Called only to empty the encoder queue, so that bursts do not pile up over the rounds.
        encoded();
        log.clear();
    }
}

}  // namespace
}  // namespace lc_test
