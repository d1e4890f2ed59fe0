// ALE calls heard during the handshake and inside a link: the caller's
// acknowledgement of a response, the ANYCALL and NETCALL responders
// collected, the called station's link-up on the acknowledgement, traffic
// of the link, an ALLCALL joined, the other station leaving, a new call
// inside the link and its frequency select.
#include <random>

#include "rx_rig.h"

namespace lc_test {
namespace {

using S = linkcontroller::STATE;

// Equals the 7000000 that the frequency-select tests send as whole hertz, so a select of that
// value matches channel T exactly.
constexpr double kTraffic = 7000000.0;

class AleLinkRxTest : public RxTest {
protected:
    // CH1 and the traffic channel T on the ALE network (own address ABC),
    // CH2 outside it; the net NET of XYZ, ABC and DEF.
    linkcontroller& start_link(std::map<std::string, std::string> settings = {},
                               const std::string& channels = "CH1,T",
                               const std::string& report_sys = "") {
        // The net, the extra channel and the network must all be in place before start_rx, because
        // the controller copies these lists from the database when it starts.
        DbAleNet net;
        net.set_name("N1");
        net.set_address("NET");
        net.set_network("ALE");
        net.set_members("XYZ,ABC,DEF");
        db.alenets({net});
        extra_channels = {db_channel("T", kTraffic, true, true)};
        DbNet ale = db_net("ALE", 6, channels);
        ale.set_report_sys(report_sys);
        return start_rx({ale}, {db_address("ABC", "ALE", true)}, std::move(settings));
    }

    // Puts the controller on CH1 under its own address, with scanning on, so that the end of a
    // call can be checked by its SCAN_RESUME. The states set by the helpers below build on this.
    void on_ch1() {
        for (const auto& c : A::channels_(lc())) {
            if (c.name == "CH1") A::set_current_channel(lc(), c);
        }
        A::transaction_address_(lc()) = "ABC";
        A::scan_mode_(lc()) = true;
    }
    // Exactly one resume counts: a missing one would leave the radio parked, and a second one
    // fails the test as well.
    bool scan_resumed() { return radio_requests(SCAN_RESUME).size() == 1; }
    // Our call to `station` is out; we wait for its response.
    void calling(const std::string& station) {
        on_ch1();
        A::add_called_station(lc(), station);
        A::state_(lc()) = S::eSTATE_ALE_CALL_RESPONSE_WAIT;
        A::start_timer(lc(), A::call_response_timer_(lc()), 7000);
    }
    // We answered `station`; we wait for its acknowledgement.
    void answered(const std::string& station) {
        on_ch1();
        A::add_called_station(lc(), station);
        A::state_(lc()) = S::eSTATE_ALE_ACK_WAIT;
        A::start_timer(lc(), A::ack_timer_(lc()), 23000);
    }
    // Builds an established link directly, without a handshake. The link activity timer is not
    // started, so a test that finds it running knows that the decode it sent has started it.
    void linked_with(std::vector<std::string> stations) {
        on_ch1();
        A::ale_linked_(lc()) = true;
        for (const auto& s : stations) A::add_linked_station(lc(), s);
        A::state_(lc()) = S::eSTATE_ALE_LINKED;
    }

    // Makes a decode from one station. TIS, the default, keeps the contact open; TWAS says that
    // the sender ends it.
    static DecoderMsg from(const std::string& sender, std::vector<std::string> to,
                           const std::string& type = "TIS", double hz = kCh1) {
        return decode(DEC_MIL_STD_188_141A_ALE, hz, std::move(to), sender, type);
    }
    LinkControllerRxMsg only_heard(const std::vector<LinkControllerRxMsg>& events) {
        const auto heard = of(events, LCRX_MIL_STD_188_141A_ALE);
        EXPECT_EQ(heard.size(), 1u);
        // A function that returns a value cannot use ASSERT. After a failed count an empty message
        // is returned, so the caller does not read past the end of the list.
        return heard.empty() ? LinkControllerRxMsg{} : heard[0];
    }
    EncoderMsg only_sent() {
        const auto sent = encoded();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? EncoderMsg{} : sent[0];
    }
    // Nothing but the given warning: no event, nothing sent, state kept.
    void expect_ignored(const std::string& warning, int32_t state) {
        const LogEntry* line = log.find(warning);
        // ASSERT leaves this helper but not the test that called it, which goes on with its own
        // checks.
        ASSERT_NE(line, nullptr) << log.dump();
        EXPECT_EQ(line->level, "WARNING");
        EXPECT_TRUE(events().empty());
        EXPECT_TRUE(encoded().empty());
        EXPECT_EQ(A::state_(lc()), state);
    }
};

// ---- the caller, waiting for the response (state 10) ----

TEST_F(AleLinkRxTest, TheCalledStationsResponseIsAcknowledged) {
    start_link();
    calling("XYZ");
    // Stands for a text sent along with our call. The response confirms it: one LCEVT_MSG_ACK is
    // raised and the flag is cleared, so a later response cannot confirm it again.
    A::call_has_message_(lc()) = true;
    auto response = from("XYZ", {"ABC"});
    response.set_message("QRV");
    hear(response);

    const EncoderMsg ack = only_sent();
    EXPECT_EQ(ack.type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(ack.subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
    EXPECT_EQ(ack.preamble_len(), 0);
    ASSERT_EQ(ack.to_address_size(), 1);
    EXPECT_EQ(ack.to_address(0), "XYZ");
    EXPECT_EQ(ack.from_address(), "ABC");
    EXPECT_EQ(ack.from_word_type(), 5);
    EXPECT_TRUE(ack.lqa_report());
    // The acknowledgement returns the quality measured on the response just heard. The same 12 and
    // 25 appear as the inbound figures of the LQA event in a later test.
    EXPECT_EQ(ack.lqa_ber(), 12);
    EXPECT_EQ(ack.lqa_sinad(), 25);

    // XYZ is already on the list of linked stations while the acknowledgement is still going out.
    // The state is ACK_TX at this point and not yet LINKED.
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_ACK_TX);
    EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
    // The wait for the response is replaced by two timers, one for the acknowledgement and one of
    // 60 seconds for the transmission.
    EXPECT_EQ(running_for(A::ack_timer_(lc())), A::call_ack_timeout_ms_(lc()));
    EXPECT_EQ(running_for(A::tx_timer_(lc())), 60000);
    EXPECT_TRUE(A::is_linked_station(lc(), "XYZ"));
    EXPECT_FALSE(A::call_has_message_(lc()));
    EXPECT_TRUE(log.in_order({"Sending ALE ack to XYZ", "sending ALE ack"})) << log.dump();

    const auto ev = events();
    EXPECT_EQ(of(ev, LCEVT_LQA).size(), 1u);
    EXPECT_EQ(of(ev, LCEVT_MSG_ACK).size(), 1u);
    EXPECT_EQ(of(ev, LCEVT_CALL_STATUS).size(), 1u);
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending ALE ACK..."});
    const auto heard = only_heard(ev);
    EXPECT_TRUE(heard.handshake());
    EXPECT_TRUE(heard.has_message());
    EXPECT_EQ(heard.network_name(), "ALE");
}

TEST_F(AleLinkRxTest, TestCallsAndNoLinkCallsAreAcknowledgedWithTwas) {
    // Word type 3 closes with TWAS and 5 with TIS. A link quality test counts the reply and links
    // nobody. A no-link call also closes with TWAS, yet the station is listed as linked and the
    // event is marked as a handshake.
    struct Case {
        bool lqa_test, no_link;
        int conclusion, replies;
        bool linked;
    } cases[] = {{true, false, 3, 1, false}, {false, true, 3, 0, true}, {false, false, 5, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lqa_test) + " " + std::to_string(c.no_link));
        // A fresh fixture for each case, so that no flag or event of the case before can count in
        // this one.
        TearDown();
        SetUp();
        start_link();
        calling("XYZ");
        A::lqa_poll_active_(lc()) = c.lqa_test;
        A::no_link_call_(lc()) = c.no_link;
        hear(from("XYZ", {"ABC"}));
        EXPECT_EQ(only_sent().from_word_type(), c.conclusion);
        EXPECT_EQ(A::lqa_poll_replies_(lc()), c.replies);
        EXPECT_EQ(A::is_linked_station(lc(), "XYZ"), c.linked);
        EXPECT_EQ(only_heard(events()).handshake(), c.linked);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_ACK_TX);
    }
}

TEST_F(AleLinkRxTest, TheResponsesLinkQualityReportIsTakenOrCleared) {
    start_link();
    calling("XYZ");
    // A figure left from an earlier contact. This response brings no report, so the old 17 must
    // not be passed on as its own: the event shows 31 for both outbound values, and the log line
    // shows the 17 held until then.
    A::reported_ber_(lc()) = 17;
    hear(from("XYZ", {"ABC"}));
    EXPECT_TRUE(log.has("set LQA report: 17")) << log.dump();
    auto lqa = of(events(), LCEVT_LQA);
    ASSERT_EQ(lqa.size(), 1u);
    // Inbound is what we measured on the other station's signal, outbound what that station
    // reported about ours.
    EXPECT_EQ(lqa[0].ber_inbound(), 12);
    EXPECT_EQ(lqa[0].sinad_inbound(), 25);
    EXPECT_EQ(lqa[0].ber_outbound(), 31);
    EXPECT_EQ(lqa[0].sinad_outbound(), 31);

    A::go_idle(lc());
    calling("XYZ");
    auto reporting = from("XYZ", {"ABC"});
    reporting.set_lqa_report(true);
    reporting.set_lqa_ber(9);
    reporting.set_lqa_sinad(21);
    hear(reporting);
    EXPECT_TRUE(log.has("got LQA report: 9"));
    lqa = of(events(), LCEVT_LQA);
    ASSERT_EQ(lqa.size(), 1u);
    EXPECT_EQ(lqa[0].ber_outbound(), 9);
    EXPECT_EQ(lqa[0].sinad_outbound(), 21);
}

TEST_F(AleLinkRxTest, CapabilitiesAndVersionInTheResponse) {
    start_link();
    calling("XYZ");
    auto response = from("XYZ", {"ABC"});
    response.set_version_in_amd(true);
    response.set_caps_report(true);
    response.mutable_caps()->set_scan_rate(5);
    // 0x80 is the 128 seen in the log line below. The response both delivers the other station's
    // capabilities and asks for ours, so two things must follow: a submission to the store and our
    // own capabilities in the acknowledgement.
    response.mutable_caps()->set_orderwire(0x80);
    response.set_caps_request(true);
    hear(response);
    EXPECT_TRUE(log.in_order({"Got version string in AMD", "Received capabilities report:",
                              "Scan rate: 5", "Scheduling: 0",
                              "********** RESPONSE FROM OTHER: caps_orderwire_ = 128 qsy_traffic_ = 0",
                              "Capabilities requested"}))
        << log.dump();
    // The fake store answers ERR for an address it does not hold.
    const LogEntry* failed = log.find("failed to submit new caps to DB");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->level, "ERROR");
    const auto caps = db.caps_requests();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].type(), NEW_CAPS);
    EXPECT_EQ(caps[0].address(), "XYZ");
    EXPECT_EQ(caps[0].caps().orderwire(), 0x80);
    EXPECT_EQ(caps[0].timestamp(), 1700000000);
    // The failed submission is logged as an error but does not stop the handshake; the
    // acknowledgement goes out with the capabilities asked for.
    const EncoderMsg ack = only_sent();
    EXPECT_TRUE(ack.caps_response());
    EXPECT_EQ(ack.caps().turnaround_time(), 4);
}

TEST_F(AleLinkRxTest, GroupCallsAndAPendingQsyLeaveTheReportOut) {
    start_link();
    // Each of the six group flags, then a pending QSY.
    const std::vector<std::function<void()>> setters = {
        [&] { A::calling_allcall_(lc()) = true; },  [&] { A::anycall_response_(lc()) = true; },
        [&] { A::netcall_response_(lc()) = true; }, [&] { A::allcall_linked_(lc()) = true; },
        [&] { A::qsy_traffic_(lc()) = true; },
    };
    for (size_t i = 0; i < setters.size(); ++i) {
        SCOPED_TRACE(i);
        A::go_idle(lc());
        calling("XYZ");
        setters[i]();
        hear(from("XYZ", {"ABC"}));
        const EncoderMsg ack = only_sent();
        EXPECT_FALSE(ack.lqa_report());
        // The last setter is the pending QSY. A group flag just turns the report off and leaves
        // the measured 12 and 25 in the message, while a pending QSY also leaves both figures at
        // 0.
        const bool qsy = i == setters.size() - 1;
        EXPECT_EQ(ack.lqa_ber(), qsy ? 0 : 12);
        EXPECT_EQ(ack.lqa_sinad(), qsy ? 0 : 25);
        events();
    }
}

TEST_F(AleLinkRxTest, AResponseFromAStationNotCalledIsIgnored) {
    start_link();
    calling("XYZ");
    hear(from("QRM", {"ABC"}));
    expect_ignored("got call from station QRM while waiting for XYZ...",
                   S::eSTATE_ALE_CALL_RESPONSE_WAIT);
    EXPECT_FALSE(log.has("heard TWS"));
    // The wait has to go on, since XYZ may still answer within its time.
    EXPECT_FALSE(A::call_response_timer_(lc()).is_stopped());

    // The same stranger closing with TWAS adds a log line, but is ignored like before.
    hear(from("QRM", {"ABC"}, "TWAS"));
    EXPECT_TRUE(log.has("heard TWS: QRM"));
    expect_ignored("got call from station QRM while waiting for XYZ...",
                   S::eSTATE_ALE_CALL_RESPONSE_WAIT);

    // Not for us at all: shown, nothing else.
    hear(from("QRM", {"DEF"}));
    EXPECT_FALSE(only_heard(events()).handshake());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_RESPONSE_WAIT);
}

TEST_F(AleLinkRxTest, GroupCallRespondersAreCollectedUntilTheWaitEnds) {
    struct Case {
        bool anycall;
        const char* line;
    } cases[] = {{true, "[MIL-STD-188-141B ALE]: AnyCall linkup with "},
                 {false, "[MIL-STD-188-141B ALE]: NetCall linkup with "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TearDown();
        SetUp();
        start_link();
        // The group's address is stored as the called station, and the flag on the next line tells
        // which kind of group call it is. The responders answer under their own names, so they
        // cannot be matched against the called address.
        calling(c.anycall ? "@@?" : "NET");
        (c.anycall ? A::anycall_calling_(lc()) : A::netcall_calling_(lc())) = true;
        A::call_has_message_(lc()) = true;
        // QRP is not a member of NET (XYZ, ABC, DEF) but is collected like the others, in the
        // NETCALL case too.
        for (const char* station : {"XYZ", "DEF", "QRP"}) hear(from(station, {"ABC"}));
        EXPECT_TRUE(log.in_order({std::string(c.line) + "XYZ", std::string(c.line) + "DEF",
                                  std::string(c.line) + "QRP"}))
            << log.dump();
        const auto ev = events();
        EXPECT_EQ(statuses(ev), (std::vector<std::string>{"Heard XYZ, still waiting...",
                                                          "Heard DEF, still waiting...",
                                                          "Heard QRP, still waiting..."}));
        const auto lqa = of(ev, LCEVT_LQA);
        ASSERT_EQ(lqa.size(), 3u);
        EXPECT_EQ(lqa[2].ber_outbound(), 31);
        // Three stations answer, but the text of the call is confirmed once, by the first of them.
        EXPECT_EQ(of(ev, LCEVT_MSG_ACK).size(), 1u);
        EXPECT_TRUE(of(ev, LCRX_MIL_STD_188_141A_ALE).empty());
        // No responder is acknowledged on its own. The state stays the same so that more stations
        // can be heard, and the linked list keeps the order in which they came in.
        EXPECT_TRUE(encoded().empty());
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_RESPONSE_WAIT);
        EXPECT_EQ(A::linked_stations_(lc()), (std::vector<std::string>{"XYZ", "DEF", "QRP"}));
    }
}

// ---- the called station, waiting for the acknowledgement (state 13) ----

TEST_F(AleLinkRxTest, ATwasAcknowledgementEndsTheCall) {
    start_link();
    answered("XYZ");
    // With TWAS the caller ends the contact instead of confirming it. The link does not come up:
    // the hang-up is the sole event, without a heard message, and scanning resumes.
    hear(from("XYZ", {"ABC"}, "TWAS"));
    EXPECT_TRUE(log.has("Caller terminated call channel linkup: XYZ"));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_HUNGUP});
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(scan_resumed());
}

TEST_F(AleLinkRxTest, ATisAcknowledgementBringsTheLinkUp) {
    // Reporting is switched on and the network names SHARES as its report system, so the link-up
    // has to produce a shares_linked report as well.
    start_link({{"reporting", "1"}}, "CH1,T", "SHARES");
    answered("XYZ");
    auto ack = from("XYZ", {"ABC"});
    ack.set_message("HELLO");
    hear(ack);

    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    // The wait for the acknowledgement is over, and the link's own inactivity timer takes its
    // place.
    EXPECT_TRUE(A::ack_timer_(lc()).is_stopped());
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
    EXPECT_TRUE(A::ale_linked_(lc()));
    EXPECT_TRUE(A::is_linked_station(lc(), "XYZ"));
    EXPECT_TRUE(log.has("ADDING TC CHAN Frequency: 7000000")) << log.dump();
    EXPECT_TRUE(encoded().empty());

    const auto ev = events();
    // The order matters to whoever follows the events: the handshake is complete, then come the
    // quality figures, then the link, and the heard message last.
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_ALE_HANDSHAKE_COMPLETE, LCEVT_LQA,
                                           LCEVT_CALL_LINKED, LCRX_MIL_STD_188_141A_ALE}));
    const auto linked = of(ev, LCEVT_CALL_LINKED)[0];
    EXPECT_EQ(linked.from_address(), "XYZ");
    EXPECT_EQ(linked.to_address(), "ABC");
    EXPECT_EQ(linked.message(), "HELLO");
    EXPECT_EQ(linked.selcall_type(), 6);
    EXPECT_EQ(linked.message_type(), 120);
    EXPECT_EQ(linked.frequency(), kCh1);
    EXPECT_EQ(linked.network_name(), "ALE");
    EXPECT_EQ(linked.group_size(), 0);
    // The network holds CH1 and T, but the link event offers T alone as a traffic channel.
    ASSERT_EQ(linked.traffic_channels_size(), 1);
    EXPECT_EQ(linked.traffic_channels(0).name(), "T");
    EXPECT_EQ(linked.traffic_channels(0).mode(), "USB");
    EXPECT_EQ(linked.traffic_channels(0).frequency(), kTraffic);
    const auto heard = only_heard(ev);
    EXPECT_TRUE(heard.inbound());
    EXPECT_TRUE(heard.handshake());
    EXPECT_TRUE(heard.has_message());
    const auto shares = reports->calls("shares_linked");
    ASSERT_EQ(shares.size(), 1u);
    // The report is seen from the call: it went from XYZ to our own address ABC.
    EXPECT_EQ(shares[0].to, "ABC");
    EXPECT_EQ(shares[0].from, "XYZ");
}

// Our wait for the acknowledgement ran out as it came: the caller, linked,
// sends its first call inside the link, which we take for the
// acknowledgement and do not answer; the caller tries that call again. Its
// text is shown once; another text, or the same once the retries' time is
// over, is a message of its own.
TEST_F(AleLinkRxTest, TheAcknowledgementsTextTriedAgainInsideTheLinkIsShownOnce) {
    struct Case {
        const char* name;
        std::string text;
        std::chrono::milliseconds between;
        bool shown;
    };
    const Case cases[] = {
        {"the retry", "QTC 7", std::chrono::seconds(12), false},
        {"another text", "QTC 8", std::chrono::seconds(12), true},
        {"after the retries' time", "QTC 7", std::chrono::minutes(10), true},
    };
    start_link();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answered("XYZ");
        auto ack = from("XYZ", {"ABC"});
        ack.set_message("QTC 7");
        hear(ack);
        ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
        // The cases share one controller, and all their acknowledgements carry "QTC 7". It must be
        // shown in each new call, so what was remembered in the case before must not count against
        // it.
        EXPECT_TRUE(only_heard(events()).has_message());
        settle();
        advance(c.between);
        auto again = from("XYZ", {"ABC"});
        again.set_message(c.text);
        hear(again);
        // A retry is still answered, since the caller is waiting for our response; the memory of
        // the text affects only what is shown.
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_RESPONSE_TX) << "answered";
        const auto heard = only_heard(events());
        // For a retry the event still carries the text, but has_message is off. A reader of these
        // events has to go by the flag and not by whether the text is empty.
        EXPECT_EQ(heard.has_message(), c.shown);
        EXPECT_EQ(heard.message(), c.text);
        A::go_idle(lc());
        settle();
    }
}

TEST_F(AleLinkRxTest, AnAnsweredAnycallLinksAsItsGroup) {
    start_link();
    answered("XYZ");
    // Sets up what an answered ANYCALL with a QSY leaves behind before its acknowledgement comes.
    // Kind 9 and the name must reach the heard message, while the link event shows no group.
    A::anycall_response_(lc()) = true;
    A::group_call_kind_(lc()) = 9;
    A::group_call_name_(lc()) = "ANYCALL";
    A::qsy_traffic_(lc()) = true;
    A::caps_orderwire_(lc()) = 0x80;
    hear(from("XYZ", {"ABC"}));
    EXPECT_TRUE(log.has("linked up in ANYCALL"));
    // The pending QSY is used up by the link-up. Left set, it would keep the quality report out of
    // later acknowledgements.
    EXPECT_FALSE(A::qsy_traffic_(lc()));
    const auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"QSY to traffic channel..."});
    const auto linked = of(ev, LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].group_size(), 0);
    EXPECT_EQ(linked[0].group_name(), "");
    EXPECT_EQ(linked[0].orderwire(), 0x80);
    const auto heard = only_heard(ev);
    EXPECT_EQ(heard.group_size(), 9);
    EXPECT_EQ(heard.group_name(), "ANYCALL");
}

TEST_F(AleLinkRxTest, AnAcknowledgementFromAnotherStationIsIgnored) {
    start_link();
    answered("XYZ");
    hear(from("QRM", {"ABC"}));
    expect_ignored("ignoring response from unknown station QRM expecting XYZ...",
                   S::eSTATE_ALE_ACK_WAIT);
    // The called station keeps waiting for XYZ for the rest of its time.
    EXPECT_FALSE(A::ack_timer_(lc()).is_stopped());
}

TEST_F(AleLinkRxTest, ALinkThroughARemoteSiteIsHandedToTheSite) {
    for (const bool with_client : {false, true}) {
        SCOPED_TRACE(with_client);
        TearDown();
        SetUp();
        start_link();
        answered("XYZ");
        // Marks the handshake as running through a remote site. The link comes up with or without
        // an active client; without one there is an error line and no proxy_link.
        A::linking_with_remote_(lc()) = true;
        if (with_client) A::set_active_client(lc(), std::make_shared<RecordingSite>(remote));
        hear(from("XYZ", {"ABC"}, "TIS", kCh1));
        // The first two requests are read by index below, so there must be that many. They pause
        // the scan and tune to the frequency of the acknowledgement.
        ASSERT_GE(radio.requests().size(), 2u);
        EXPECT_EQ(radio.requests()[0].type(), SCAN_PAUSE);
        EXPECT_EQ(radio.requests()[1].type(), SET_FREQUENCY);
        EXPECT_EQ(radio.requests()[1].frequency(), kCh1);
        EXPECT_TRUE(log.has("linking via remote"));
        const auto calls = remote->taken();
        // Counts the calls whose text begins with proxy_link; rfind with position 0 tests just the
        // beginning.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& c) { return c.rfind("proxy_link", 0) == 0; }),
                  with_client ? 1 : 0);
        EXPECT_EQ(log.has("linking_with_remote_ but active client is NULL!"), !with_client);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
        EXPECT_EQ(of(events(), LCEVT_CALL_LINKED).size(), 1u);
    }
}

// ---- linked (state 8) ----

TEST_F(AleLinkRxTest, StationsOutsideTheLinkAreIgnored) {
    start_link();
    linked_with({"XYZ"});
    // The message is addressed to us, but its sender is not in the link. It is neither answered
    // nor shown, and the link stays as it is.
    hear(from("QRM", {"ABC"}));
    expect_ignored("already linked with XYZ... ignoring message from QRM", S::eSTATE_ALE_LINKED);
}

TEST_F(AleLinkRxTest, InLinkTrafficKeepsTheLinkOrEndsIt) {
    start_link();
    linked_with({"XYZ", "DEF"});
    // A run of 1 ms is set so that a restart shows: after the decode the timer must be running for
    // the full link timeout.
    A::link_activity_timer_(lc()).start(1);
    // XYZ signs off to the in-link address "?@?", but DEF is linked as well, so this counts as
    // traffic and the link is kept.
    hear(from("XYZ", {"?@?"}, "TWAS"));
    EXPECT_TRUE(log.has("Received INLINK, linked"));
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
    auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_LQA, LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);

    // The only linked station leaves.
    A::linked_stations_(lc()) = {"XYZ"};
    auto leaving = from("XYZ", {"?@?"}, "TWAS");
    leaving.set_message("73");
    // Now XYZ is the sole station on the list, and the same TWAS ends the link. Its text must
    // still be shown, although the link is gone by the time the heard message is raised.
    hear(leaving);
    EXPECT_TRUE(log.in_order({"Received TWS INLINK from: XYZ",
                              "other tcvr XYZ left link, quietly unlinking"}));
    ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE,
                                           LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Other transceiver unlinked."});
    EXPECT_TRUE(only_heard(ev).has_message());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(scan_resumed());
}

TEST_F(AleLinkRxTest, AnAllcallIsJoinedOrEndsTheLink) {
    start_link({{"reporting", "1"}}, "CH1,T", "SHARES");
    linked_with({"XYZ"});
    A::ale_linked_(lc()) = false;
    A::measured_ber_(lc()) = 5;
    // DEF is not in the link, yet with ale_linked_ false its call to "?@?" is taken as an ALLCALL
    // and not ignored. DEF joins the linked stations, and nothing is sent in answer.
    hear(from("DEF", {"?@?"}));
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    EXPECT_TRUE(A::allcall_linked_(lc()));
    EXPECT_TRUE(A::is_linked_station(lc(), "DEF"));
    auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_LQA, LCEVT_CALL_LINKED,
                                           LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_EQ(of(ev, LCEVT_LQA)[0].ber_outbound(), 31);
    auto heard = only_heard(ev);
    EXPECT_TRUE(heard.handshake());
    EXPECT_TRUE(heard.inbound());
    // Kind 8 goes with the name ALLCALL, as 9 does with ANYCALL.
    EXPECT_EQ(heard.group_size(), 8);
    EXPECT_EQ(heard.group_name(), "ALLCALL");
    // Joining the ALLCALL makes no linked report, even with reporting on. The end of the link,
    // below, does make an unlinked one.
    EXPECT_TRUE(reports->calls("shares_linked").empty());

    // A TWAS to the ALLCALL address from a linked station ends the whole link, although DEF had
    // joined it too.
    hear(from("XYZ", {"@?@"}, "TWAS"));
    EXPECT_TRUE(log.in_order({"Received TWS ALLCALL from: XYZ",
                              "other tcvr XYZ left link, quietly unlinking"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_FALSE(A::allcall_linked_(lc()));
    EXPECT_EQ(reports->calls("shares_unlinked").size(), 1u);
    ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE,
                                           LCRX_MIL_STD_188_141A_ALE}));
}

TEST_F(AleLinkRxTest, ATwasToUsEndsTheLinkInItsOwnOrder) {
    start_link();
    linked_with({"XYZ"});
    hear(from("XYZ", {"ABC"}, "TWAS"));
    EXPECT_TRUE(log.has(" other tcvr XYZ left link, quietly unlinking"));
    EXPECT_TRUE(log.in_order({" other tcvr XYZ left link, quietly unlinking",
                              "]  Other transceiver unlinked."}))
        << log.dump();
    const auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE,
                                           LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    EXPECT_TRUE(scan_resumed());

    // After our own ANYCALL the others stay in the link.
    linked_with({"XYZ", "DEF"});
    // In a link of our own ANYCALL one station's TWAS does not end the contact for the rest: it is
    // shown as a heard message, with no hang-up.
    A::anycall_calling_(lc()) = true;
    hear(from("XYZ", {"ABC"}, "TWAS"));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
}

TEST_F(AleLinkRxTest, ATwasWithoutAddressEndsOnlyAnIndividualLink) {
    start_link();
    // Kind 0 is an individual call and 8 an ALLCALL. A TWAS without an address ends the first; in
    // a group link it is shown and changes nothing.
    for (const int kind : {0, 8}) {
        SCOPED_TRACE(kind);
        A::go_idle(lc());
        linked_with({"XYZ"});
        A::group_call_kind_(lc()) = kind;
        hear(from("XYZ", {}, "TWAS"));
        if (kind == 0) {
            EXPECT_TRUE(log.has(" other tcvr XYZ left link, unlinking"));
            EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
            EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_CALL_HUNGUP,
                                                         LCEVT_USER_STATUS_MESSAGE,
                                                         LCRX_MIL_STD_188_141A_ALE}));
        } else {
            EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
            EXPECT_EQ(kinds(events()), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
        }
        log.clear();
    }
}

TEST_F(AleLinkRxTest, ANewCallInsideTheLinkIsAnswered) {
    start_link();
    linked_with({"XYZ"});
    // Started by hand, since linked_with does not do it, so that the check below can see it
    // stopped. The link must not time out in the middle of the new handshake.
    A::start_timer(lc(), A::link_activity_timer_(lc()), 60000);
    hear(from("XYZ", {"ABC"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_RESPONSE_TX);
    // XYZ becomes the called station again, which is the station whose acknowledgement will be
    // accepted after the response.
    EXPECT_TRUE(A::is_called_station(lc(), "XYZ"));
    EXPECT_TRUE(A::link_activity_timer_(lc()).is_stopped());
    EXPECT_EQ(running_for(A::call_response_timer_(lc())), A::call_response_timeout_ms_(lc()));
    EXPECT_EQ(running_for(A::tx_timer_(lc())), 60000);
    EXPECT_TRUE(log.in_order({"3 hf sys debug: sending to remote 0", "sending ALE response"}));
    const EncoderMsg r = only_sent();
    EXPECT_EQ(r.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_EQ(r.to_address(0), "XYZ");
    EXPECT_EQ(r.from_address(), "ABC");
    EXPECT_EQ(r.from_word_type(), 5);
    EXPECT_TRUE(r.lqa_report());
    EXPECT_EQ(r.lqa_ber(), 12);
    const auto ev = events();
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending ALE Response..."});
    EXPECT_TRUE(only_heard(ev).handshake());
}

TEST_F(AleLinkRxTest, AFrequencySelectOutsideTheNetworkIsRejected) {
    start_link({}, "CH2,T");
    linked_with({"XYZ"});
    auto select = from("XYZ", {"ABC"}, "TIS", kCh2);
    select.set_freq_select(true);
    // 7102000 is not the frequency of the network's traffic channel T, 7000000, so the radio must
    // not be tuned to it and no response may go out.
    select.set_freq_select_hz(7102000);
    hear(select);
    EXPECT_TRUE(log.in_order({"Rejected FREQ SELECT to 7102000 Hz: not in traffic channel list",
                              "[MIL-STD-188-141B ALE]: Rejected FREQ SELECT to 7102000 Hz: not "
                              "in traffic channel list"}))
        << log.dump();
    // A rejected select is still a sign of life from the linked station: the inactivity timer runs
    // for its full time afterwards.
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
    EXPECT_EQ(kinds(events()), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
    EXPECT_TRUE(encoded().empty());
    EXPECT_TRUE(radio_requests(SET_FREQUENCY).empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);

    // Anything the air may carry, never tuned.
    for (const int32_t hz : {0, -1, INT32_MIN, INT32_MAX, 7000001}) {
        select.set_freq_select_hz(hz);
        hear(select);
    }
    EXPECT_TRUE(radio_requests(SET_FREQUENCY).empty());
    EXPECT_TRUE(encoded().empty());
}

// Answered from the calling channel, the response would go where the caller
// no longer listens: the select is rejected and the link stays as it was.
TEST_F(AleLinkRxTest, AFrequencySelectTheRadioRefusesIsRejected) {
    start_link();
    linked_with({"XYZ"});
    // The select itself is valid this time, naming channel T; it is the radio that turns down the
    // tuning.
    radio.refuse(SET_FREQUENCY);
    auto select = from("XYZ", {"ABC"});
    select.set_freq_select(true);
    select.set_freq_select_hz(7000000);
    hear(select);
    EXPECT_TRUE(log.in_order({"Caller directed QSY to 7000000",
                              "Rejected FREQ SELECT to 7000000 Hz: the radio did not tune to it",
                              "[MIL-STD-188-141B ALE]: Rejected FREQ SELECT to 7000000 Hz: the "
                              "radio did not tune to it"}))
        << log.dump();
    // Tuning is tried once and not repeated.
    EXPECT_EQ(radio_requests(SET_FREQUENCY).size(), 1u);
    EXPECT_TRUE(encoded().empty());
    // The move must not stay marked as pending, or the next response would go out as if the radio
    // had changed channel. The transmit timer stays stopped too, as nothing is sent.
    EXPECT_FALSE(A::qsy_traffic_(lc()));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_LINKED);
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), A::link_timeout_ms_(lc()));
    EXPECT_TRUE(A::tx_timer_(lc()).is_stopped());
    const auto ev = events();
    EXPECT_EQ(kinds(ev), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
}

TEST_F(AleLinkRxTest, AnAcceptedFrequencySelectRetunesBeforeTheResponse) {
    struct Case {
        std::vector<std::string> to;
        bool ka1;
        // Whether the response reports link quality depends on the address and the KA1 flag: ABC
        // gets a report without the flag, the ANYCALL gets one with it and none without it, and
        // the net gets none even with it.
        bool report;
    } cases[] = {{{"ABC"}, false, true},
                 {{"NET"}, true, false},
                 {{"@@?"}, true, true},
                 {{"@@?"}, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to[0] + " " + std::to_string(c.ka1));
        TearDown();
        SetUp();
        // The cases addressed to "@@?" need ANYCALL switched on to be answered.
        start_link({{"EnableAnycall", "1"}});
        linked_with({"XYZ"});
        auto select = from("XYZ", c.to);
        select.set_freq_select(true);
        select.set_freq_select_hz(7000000);
        select.set_lqa_ka1(c.ka1);
        hear(select);
        EXPECT_TRUE(log.has("Caller directed QSY to 7000000")) << log.dump();
        EXPECT_TRUE(A::qsy_traffic_(lc()));
        EXPECT_EQ(A::qsy_frequency_(lc()), kTraffic);
        const auto tunes = radio_requests(SET_FREQUENCY);
        // The radio has to be on the traffic channel before the response goes out, since the
        // caller listens there by then. The order of the two status texts below shows this
        // sequence.
        ASSERT_EQ(tunes.size(), 1u);
        EXPECT_EQ(tunes[0].frequency(), kTraffic);
        EXPECT_EQ(statuses(events()), (std::vector<std::string>{"QSY to traffic channel...",
                                                                "Sending ALE Response..."}));
        const EncoderMsg r = only_sent();
        EXPECT_EQ(r.lqa_report(), c.report);
        // The figures stay at 0 even where the report flag is set, as in the acknowledgement with
        // a pending QSY.
        EXPECT_EQ(r.lqa_ber(), 0);
        EXPECT_EQ(r.lqa_sinad(), 0);
        EXPECT_EQ(A::state_(lc()), S::eSTATE_ALE_RESPONSE_TX);
    }
}

TEST_F(AleLinkRxTest, RandomDecodesDuringAHandshakeOrALinkNeverBreakTheHandler) {
    start_link({{"EnableAnycall", "1"}});
    // The fixed seed gives the same sequence in every run, so a failing round can be repeated.
    std::mt19937 random(56);
    // Returns a number from 0 to n - 1; n must be positive, as it is the divisor.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // Holds our own address, the group patterns, the net, an empty address, a plain station and
    // two bytes that are not valid UTF-8.
    const std::vector<std::string> addresses = {"ABC", "@@?", "@?@", "?@?", "NET", "",
                                                "XYZ", "\xff\xfe"};
    const int32_t states[] = {S::eSTATE_ALE_LINKED, S::eSTATE_ALE_CALL_RESPONSE_WAIT,
                              S::eSTATE_ALE_ACK_WAIT};
    for (int i = 0; i < 600; ++i) {
        A::go_idle(lc());
        on_ch1();
        // Links zero to two stations, and the same address may come twice. The flags and states
        // set below are drawn independently, so combinations arise that no real handshake would
        // lead to.
        for (int k = pick(3); k > 0; --k) A::add_linked_station(lc(), addresses[pick(8)]);
        A::add_called_station(lc(), addresses[pick(8)]);
        A::ale_linked_(lc()) = pick(2);
        A::anycall_calling_(lc()) = pick(2);
        A::netcall_calling_(lc()) = pick(2);
        A::lqa_poll_active_(lc()) = pick(2);
        A::qsy_traffic_(lc()) = pick(2);
        A::group_call_kind_(lc()) = std::vector<int>{0, 8, 9, 10}[pick(4)];
        A::state_(lc()) = states[pick(3)];
        std::vector<std::string> to;
        for (int k = pick(3); k > 0; --k) to.push_back(addresses[pick(8)]);
        auto d = from(addresses[pick(8)], to,
                      std::vector<std::string>{"TIS", "TWAS", "TWS"}[pick(3)],
                      pick(2) ? kCh1 : kTraffic);
        d.set_freq_select(pick(2));
        // All 32 bits are used, so about half of the requested frequencies are negative.
        d.set_freq_select_hz(static_cast<int32_t>(random()));
        d.set_lqa_report(pick(2));
        d.set_lqa_ka1(pick(2));
        d.set_caps_report(pick(2));
        d.set_caps_request(pick(2));
        // A negative time and NaN are included, because converting or comparing such a value needs
        // care.
        d.set_rx_time(std::vector<double>{1e9, -1.0, std::nan("")}[pick(3)]);
        // Nothing is checked after this call: the test passes if the handler gets through all 600
        // rounds without a crash or an uncaught exception.
        hear(d);
        if (i % 20 == 0) settle();
    }
}

}  // namespace
}  // namespace lc_test
