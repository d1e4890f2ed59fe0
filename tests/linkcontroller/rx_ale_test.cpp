// ALE calls heard while idle: calls for others, TWAS calls, the ALLCALL
// link, the answer to an individual call, the ANYCALL and NETCALL response
// slots, and the capability, version and respond-and-wait exchange.
#include <limits>
#include <random>

#include "rx_rig.h"

namespace lc_test {
namespace {

// Feeds decoded ALE calls to a controller that sits idle, and checks what it does with each: the
// events it publishes, the answers it hands to the encoder, its state, its timers and its log. A
// test configures the engine with start_ale, passes a call to hear, then reads events() and
// encoded(), which hand over what has gathered since they were last read. A call is answered only
// from idle, so tests that send several calls go back to idle between them. Values the messages do
// not show are read or forced through the accessor A.
class AleRxTest : public RxTest {
protected:
    // An ALE network of type 6 on CH1 with own address ABC; the net NET of
    // XYZ, ABC and DEF.
    linkcontroller& start_ale(std::map<std::string, std::string> settings = {}) {
        // ABC is the second of the three members. The slot timing expected in the NETCALL test
        // depends on this order, so changing the list changes those numbers.
        DbAleNet net;
        net.set_name("N1");
        net.set_address("NET");
        net.set_network("ALE");
        net.set_members("XYZ,ABC,DEF");
        db.alenets({net});
        // The network has no reporting service set. The ALLCALL test relies on that when it
        // expects no report although reporting is switched on.
        return start_rx({db_net("ALE", 6, "CH1")}, {db_address("ABC", "ALE", true)},
                        std::move(settings));
    }
    // A call from XYZ heard on CH1.
    static DecoderMsg call(std::vector<std::string> to, const std::string& type = "TIS") {
        return decode(DEC_MIL_STD_188_141A_ALE, kCh1, std::move(to), "XYZ", type);
    }
    // Expects exactly one heard event, so a call that is shown twice or not at all fails here.
    // With none it returns a default message: the caller's checks then fail one by one instead of
    // reading past the end of an empty vector.
    LinkControllerRxMsg only_heard(const std::vector<LinkControllerRxMsg>& events) {
        const auto heard = of(events, LCRX_MIL_STD_188_141A_ALE);
        EXPECT_EQ(heard.size(), 1u);
        return heard.empty() ? LinkControllerRxMsg{} : heard[0];
    }
    // The one response sent.
    EncoderMsg response() {
        // Reading the encoder output also takes it, so a second call to response() in the same
        // test sees only what was sent since. A missing answer yields a default message, as in
        // only_heard.
        const auto sent = encoded();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? EncoderMsg{} : sent[0];
    }
    // Sets the engine clock so that the ANYCALL slot drawn is `slot`.
    void choose_slot(int slot) {
        // The slot comes from the clock in microseconds modulo 15, plus one. The base leaves
        // remainder 0, so slot 1 sets the clock to the base itself and slot 15 to base + 14, the
        // largest remainder.
        constexpr int64_t base = 1'699'999'999'999'995;  // a multiple of 15
        clock.set(bus::time_point(std::chrono::microseconds(base + slot - 1)));
    }
};

TEST_F(AleRxTest, TwasCallsAreShownAndNeverAnswered) {
    // ANYCALL is enabled so that the silence after the "@@?" call below comes from its TWAS type
    // and not from the setting.
    start_ale({{"EnableAnycall", "1"}});
    hear(call({"ABC"}, "TWAS"));
    auto e = only_heard(events());
    EXPECT_TRUE(e.handshake());
    EXPECT_EQ(e.network_name(), "ALE");
    EXPECT_EQ(e.selcall_type(), 6);
    EXPECT_EQ(e.from_address_type(), "TWAS");
    EXPECT_EQ(e.source_addr(), "local");

    hear(call({"@?@"}, "TWAS"));
    e = only_heard(events());
    // A TWAS ALLCALL is shown with group size 1, while the one that links in the next test is
    // shown with 8. The name is the same for both.
    EXPECT_EQ(e.group_size(), 1);
    EXPECT_EQ(e.group_name(), "ALLCALL");

    hear(call({"@@?"}, "TWAS"));
    e = only_heard(events());
    // A TWAS ANYCALL is not even marked as a handshake, unlike the TWAS calls to ABC and to
    // everyone above.
    EXPECT_FALSE(e.handshake());

    auto with_text = call({"ABC"}, "TWAS");
    with_text.set_message("QSL?");
    hear(with_text);
    e = only_heard(events());
    EXPECT_EQ(e.message(), "QSL?");
    EXPECT_TRUE(e.has_message());

    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
}

TEST_F(AleRxTest, AnAllcallLinksWithoutAnAnswer) {
    start_ale({{"reporting", "1"}});
    // Started by hand so that the check below proves that linking stops a running timer; one that
    // never ran would pass as stopped anyway.
    A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
    auto allcall = call({"@?@"});
    allcall.set_message("NET CHECK");
    hear(allcall);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_LINKED);
    // An ALLCALL goes straight from idle to linked. No response state comes between and nothing is
    // transmitted, yet the caller counts as a linked station.
    EXPECT_TRUE(encoded().empty());
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::ale_linked_(lc()));
    EXPECT_TRUE(A::is_linked_station(lc(), "XYZ"));
    // The activity timer starts with the link and gets the full link timeout of 360000 ms, six
    // minutes.
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    EXPECT_TRUE(log.has("Received ALLCALL, linked"));
    ASSERT_EQ(radio_requests(SET_VFO_SPLIT).size(), 1u);
    EXPECT_FALSE(radio_requests(SET_VFO_SPLIT)[0].enable());

    const auto ev = events();
    const auto lqa = of(ev, LCEVT_LQA);
    ASSERT_EQ(lqa.size(), 1u);
    // The inbound pair is the same 12 and 25 that the answer to an individual call reports back to
    // the caller.
    EXPECT_EQ(lqa[0].ber_inbound(), 12);
    EXPECT_EQ(lqa[0].sinad_inbound(), 25);
    EXPECT_EQ(lqa[0].ber_outbound(), 31);
    EXPECT_EQ(lqa[0].sinad_outbound(), 31);
    const auto linked = of(ev, LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].from_address(), "XYZ");
    EXPECT_EQ(linked[0].to_address(), "@?@");
    EXPECT_EQ(linked[0].message_type(), 120);
    EXPECT_EQ(linked[0].selcall_type(), 6);
    EXPECT_EQ(linked[0].message(), "NET CHECK");
    EXPECT_EQ(linked[0].frequency(), kCh1);
    const auto e = only_heard(ev);
    EXPECT_TRUE(e.inbound());
    EXPECT_TRUE(e.handshake());
    // This is a code for the kind of call and not a count of stations: the tests below expect 9
    // for an ANYCALL and 10 for the net NET, which has three members.
    EXPECT_EQ(e.group_size(), 8);
    EXPECT_EQ(e.group_name(), "ALLCALL");
    EXPECT_EQ(reports->calls("hflink_linked").size() + reports->calls("shares_linked").size(), 0u)
        << "the network reports to no service";

    // With EnableAllcall off the same call is for others.
    TearDown();
    // Builds the fixture anew inside the test, so that the second part starts without the link,
    // timers and events of the first. The allcall message is a plain local value and can be sent
    // again.
    SetUp();
    start_ale({{"EnableAllcall", "0"}});
    hear(allcall);
    const auto others = only_heard(events());
    EXPECT_FALSE(others.handshake());
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
}

TEST_F(AleRxTest, TheLinkOfAnAllcallIsReportedWhileReporting) {
    DbNet net = db_net("ALE", 6, "CH1");
    // Reporting needs both the service named in the network and the "reporting" setting. start_ale
    // names no service, so this test sets up its own network.
    net.set_report_sys("SHARES");
    start_rx({net}, {db_address("ABC", "ALE", true)}, {{"reporting", "1"}});
    hear(call({"@?@"}));
    const auto linked = reports->calls("shares_linked");
    ASSERT_EQ(linked.size(), 1u);
    // The report carries the ALLCALL pattern as it was heard and not the own address ABC.
    EXPECT_EQ(linked[0].to, "@?@");
    EXPECT_EQ(linked[0].from, "XYZ");
    EXPECT_EQ(linked[0].hz, kCh1);
}

TEST_F(AleRxTest, AnIndividualCallIsAnswered) {
    start_ale();
    hear(call({"ABC"}));
    // The database is asked for the caller's capabilities as soon as the call is heard. It holds
    // none here, so the answer further down asks the caller for them over the air.
    const auto caps = db.caps_requests();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].type(), FIND_CAPS);
    EXPECT_EQ(caps[0].address(), "XYZ");

    const EncoderMsg r = response();
    EXPECT_EQ(r.type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(r.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_EQ(r.preamble_len(), 0);
    ASSERT_EQ(r.to_address_size(), 1);
    EXPECT_EQ(r.to_address(0), "XYZ");
    EXPECT_EQ(r.from_address(), "ABC");
    EXPECT_EQ(r.from_word_type(), 5);
    EXPECT_TRUE(r.lqa_report());
    // The answer returns the quality measured on the incoming call: BER 12 and SINAD 25.
    EXPECT_EQ(r.lqa_ber(), 12);
    EXPECT_EQ(r.lqa_sinad(), 25);
    EXPECT_TRUE(r.caps_request()) << "no record stored for XYZ";

    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX);
    EXPECT_EQ(running_for(A::call_response_timer_(lc())), 7000);
    // 60000 ms is the transmit limit when the answer goes out at once. The slotted answers below
    // add their tune and silence times to it.
    EXPECT_EQ(running_for(A::tx_timer_(lc())), 60000);
    EXPECT_TRUE(log.has("2 hf sys debug: sending to remote 0"));
    EXPECT_TRUE(A::is_called_station(lc(), "XYZ"));
    const auto ev = events();
    EXPECT_EQ(of(ev, LCEVT_CALL_STATUS).size(), 1u);
    // The handshake is not complete yet, so no LQA event is published. The ALLCALL, which links at
    // once, does publish one.
    EXPECT_TRUE(of(ev, LCEVT_LQA).empty());
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending ALE Response..."});
    EXPECT_TRUE(only_heard(ev).handshake());
}

// A caller whose handshake did not complete calls again with the same
// text: the call is answered again, its text is not a second message. The
// same text in a call after a link, after the retries' time or from another
// station, and another text, are messages of their own.
TEST_F(AleRxTest, ACallTriedAgainShowsItsTextOnce) {
    struct Case {
        const char* name;
        std::string from;
        std::string text;
        std::function<void()> between;
        bool shown;
    };
    // Each case sends "QTC 1" from XYZ first, runs its step, then sends the second call. The text
    // counts as a repeat only if station and text both match, no link came between and the window
    // still runs: two minutes on it does, ten minutes on it has ended.
    const std::vector<Case> cases{
        {"the retry", "XYZ", "QTC 1", [] {}, false},
        {"a retry two minutes on", "XYZ", "QTC 1", [&] { advance(std::chrono::minutes(2)); },
         false},
        {"another text", "XYZ", "QTC 2", [] {}, true},
        {"another station", "DEF", "QTC 1", [] {}, true},
        {"after a link", "XYZ", "QTC 1", [&] { A::ale_link_up(lc()); }, true},
        {"after the retries' time", "XYZ", "QTC 1",
         [&] { advance(std::chrono::minutes(10)); }, true},
    };
    start_ale();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderMsg first = call({"ABC"});
        first.set_message("QTC 1");
        hear(first);
        // No acknowledgement: back to idle.
        A::go_idle(lc());
        settle();
        c.between();
        DecoderMsg again = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"}, c.from);
        again.set_message(c.text);
        hear(again);
        const auto heard = only_heard(events());
        // has_message tells whether the text counts as a new message, while message() holds the
        // text in either case. A reader of these events must not take a filled message() for a new
        // one.
        EXPECT_EQ(heard.has_message(), c.shown);
        EXPECT_EQ(heard.message(), c.text) << "the call itself shows its text";
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX) << "answered";
        A::go_idle(lc());
        // The window outlives the return to idle, which is how a retry is recognised. Without
        // stopping it here, the first call of the next case would already count as a repeat.
        A::call_text_window_(lc()).stop();
        settle();
    }
}

// The wait before the answer grows with the slot drawn. Slot 1 has no silence; slot 15 stays
// silent for about 14 slot times of 3005 ms, 42075 ms in all. The transmit timer must cover the
// wait as well: 60000 + 3005 + 42075 = 105080.
TEST_F(AleRxTest, AnycallAnswersInARandomSlot) {
    struct Case {
        int slot;
        bool lqa;
        int tune, silence;
        int64_t tx, ack;
    } cases[] = {
        {1, false, 2613, 0, 62613, 55211},
        {15, true, 3005, 42075, 105080, 61875},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        TearDown();
        SetUp();
        // The clock must be set after SetUp, which builds the fixture anew, and before the call is
        // heard, because the slot is drawn while the call is handled.
        choose_slot(c.slot);
        start_ale({{"EnableAnycall", "1"}, {"CallAckTimeout", "5000"}});
        auto anycall = call({"@@?"});
        // This flag on the call decides whether the answer carries an LQA report, and through that
        // the slot length.
        anycall.set_lqa_ka1(c.lqa);
        hear(anycall);
        const EncoderMsg r = response();
        EXPECT_EQ(r.tune_time(), c.tune);
        EXPECT_EQ(r.silence_time(), c.silence);
        EXPECT_EQ(r.lqa_report(), c.lqa);
        EXPECT_EQ(running_for(A::tx_timer_(lc())), c.tx);
        EXPECT_EQ(running_for(A::ack_timer_(lc())), c.ack);
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX);
        EXPECT_TRUE(A::anycall_response_(lc()));
        EXPECT_TRUE(log.in_order({"Received ANYCALL",
                                  "ANYCALL random slot number: " + std::to_string(c.slot),
                                  "ANYCALL slot0 time: " + std::to_string(c.tune),
                                  "ANYCALL response slot wait time: " +
                                      std::to_string(c.tune + c.silence),
                                  "ANYCALL wait for ACK time: " + std::to_string(c.ack)}))
            << log.dump();
        const auto ev = events();
        EXPECT_EQ(of(ev, LCEVT_ANYCALL_LINKING).size(), 1u);
        const auto e = only_heard(ev);
        EXPECT_EQ(e.group_size(), 9);
        EXPECT_EQ(e.group_name(), "ANYCALL");
    }
}

TEST_F(AleRxTest, NetcallAnswersInTheSlotOfItsMember) {
    start_ale({{"CallAckTimeout", "5000"}});
    hear(call({"NET"}));
    const EncoderMsg r = response();
    EXPECT_EQ(r.tune_time(), 392);
    // No random draw here: the wait follows from the place of ABC in the member list, so members
    // do not answer over each other. The transmit timer again adds up: 60000 + 392 + 3267 = 63659.
    EXPECT_EQ(r.silence_time(), 3267);
    EXPECT_FALSE(r.lqa_report());
    EXPECT_EQ(r.from_address(), "ABC");
    EXPECT_EQ(running_for(A::tx_timer_(lc())), 63659);
    EXPECT_EQ(running_for(A::ack_timer_(lc())), 14539);
    EXPECT_TRUE(A::netcall_response_(lc()));
    EXPECT_TRUE(log.in_order({"Received NETCALL", "NETCALL T_slot_0_ms = 392",
                              "NETCALL wait for ACK time: 14539"}))
        << log.dump();
    const auto ev = events();
    EXPECT_EQ(of(ev, LCEVT_NETCALL_LINKING).size(), 1u);
    const auto e = only_heard(ev);
    EXPECT_EQ(e.group_size(), 10);
    EXPECT_EQ(e.group_name(), "NET");
}

TEST_F(AleRxTest, TheOwnCapabilitiesGoIntoTheAnswer) {
    start_ale();
    // A reference to the engine's own network and not a copy, so these changes take effect for the
    // next call without a restart.
    auto& net = A::networks_(lc()).front();
    net.dwell = 200;
    net.channel_names = {"CH1", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    auto asking = call({"ABC"});
    asking.set_caps_request(true);
    hear(asking);
    EXPECT_TRUE(log.has("Capabilities requested"));
    EncoderMsg r = response();
    EXPECT_TRUE(r.caps_response());
    const Caps& c = r.caps();
    // All fields are compared as one vector, so a failure prints the whole record. Two of them
    // follow from the values set above: a dwell of 200 ms gives 1000 / 200 = 5 channels per
    // second, and twelve channel names give 12.
    EXPECT_EQ((std::vector<int>{c.scan_rate(), c.chans_scanned(), c.max_tune_time(),
                                c.turnaround_time(), c.activity_timeout(), c.listen_time(),
                                c.polling(), c.lp_levels(), c.lp_time(), c.ale_protos(), c.alqa(),
                                c.orderwire(), c.sched()}),
              (std::vector<int>{5, 12, 30, 4, 8, 3, 0, 0, 0, 122, 0, 240, 8704}));

    // No report during an LQA test.
    A::go_idle(lc());
    A::lqa_poll_active_(lc()) = true;
    hear(asking);
    // The peer still asks for the capabilities and still gets an answer, only without the report.
    EXPECT_FALSE(response().caps_response());

    // A current network missing from the list; dwell 0 and LinkTimeout 0.
    A::current_network_(lc()).name = "GONE";
    EncoderMsg answer;
    A::add_own_capabilities(lc(), answer);
    // The network is looked up by name. When none matches, scan rate and channel count are 0, but
    // the activity timeout stays 8 because it comes from the link timeout and not from the
    // network.
    EXPECT_EQ(answer.caps().scan_rate(), 0);
    EXPECT_EQ(answer.caps().chans_scanned(), 0);
    EXPECT_EQ(answer.caps().activity_timeout(), 8);
    A::current_network_(lc()).name = "ALE";
    A::networks_(lc()).front().dwell = 0;
    A::link_timeout_ms_(lc()) = 0;
    A::add_own_capabilities(lc(), answer);
    // A dwell of 0 gives a scan rate of 0 instead of a division by zero. The channel count is back
    // at 12, as the network is found again.
    EXPECT_EQ(answer.caps().scan_rate(), 0);
    EXPECT_EQ(answer.caps().chans_scanned(), 12);
    EXPECT_EQ(answer.caps().activity_timeout(), 0);
}

TEST_F(AleRxTest, AStoredPeerRecordIsShownNotAskedFor) {
    Caps record;
    record.set_scan_rate(5);
    record.set_orderwire(0x80 | 0x10);
    record.set_sched(0x200);
    // Stored before the call arrives, so the lookup finds a record and the answer need not ask the
    // station for one.
    db.caps("XYZ", record);
    start_ale();
    hear(call({"ABC"}));
    EXPECT_FALSE(response().caps_request());
    // The log shows the numbers in decimal: 0x80 | 0x10 is 144 and 0x200 is 512. Fields left unset
    // in the record are listed as 0 and not skipped.
    EXPECT_TRUE(log.in_order({"Scan rate: 5", "Channels scanned: 0", "Max Tune Time: 0",
                              "Turnaround Time: 0", "Activity Timeout: 0", "Listen Time: 0",
                              "Polling: 0", "LP Levels: 0", "LP Time: 0", "ALE Protocols: 0",
                              "Advanced LQA: 0", "Orderwire: 144", "Scheduling: 512",
                              "Station supports Frequency Select",
                              "Station supports Crypto Negotiation",
                              "Station supports Respond And Wait"}))
        << log.dump();
    EXPECT_FALSE(log.has("Station supports Channel Select"));
    EXPECT_EQ(A::caps_orderwire_(lc()), 0x90);
    EXPECT_TRUE(A::caps_looked_up_(lc()));

    // Known for this link: not looked up again.
    A::state_(lc()) = linkcontroller::eSTATE_IDLE;
    hear(call({"ABC"}));
    // One request for two calls from XYZ: the second call used what was already known.
    EXPECT_EQ(db.caps_requests().size(), 1u);

    A::go_idle(lc());
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"}, "QRP"));
    EXPECT_TRUE(log.has("caps not found in DB for QRP... requesting"));
}

TEST_F(AleRxTest, TheVersionIsAnsweredWhenAskedFor) {
    start_ale();
    const std::string agent = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)";
    struct Case {
        int bits, flags;
        std::string text;
    } cases[] = {
        {7, 1, "NA;" + agent + ";NA;"}, {2, 1, agent + ";"}, {0, 1, ""}, {7, 2, ""},
    };
    for (const auto& c : cases) {
        A::go_idle(lc());
        auto asking = call({"ABC"});
        asking.set_version_request(true);
        asking.set_version_comps(c.bits);
        asking.set_version_formats(c.flags);
        hear(asking);
        const EncoderMsg answer = response();
        EXPECT_EQ(answer.version_str(), c.text) << c.bits << " " << c.flags;
        // Without the text flag the encoder would leave the text out.
        EXPECT_EQ(answer.version_response(), !c.text.empty()) << c.bits << " " << c.flags;
    }
}

TEST_F(AleRxTest, RespondAndWaitIsOnlyLogged) {
    start_ale();
    struct Case {
        int32_t value;
        const char* line;
    } cases[] = {
        {0x45, "Got Respond and Wait CMD for wait time of 10400 ms"},
        {0x7FFFFFFF, "Got Respond and Wait CMD for wait time of 2163589743120 ms"},
    };
    for (const auto& c : cases) {
        A::go_idle(lc());
        auto waiting = call({"ABC"});
        waiting.set_respond_and_wait(true);
        waiting.set_respond_and_wait_ms(c.value);
        hear(waiting);
        EXPECT_TRUE(log.has(c.line)) << log.dump();
        const EncoderMsg r = response();
        EXPECT_EQ(r.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
        // The request changes nothing in the answer: it is an ordinary response and does not carry
        // the wait back.
        EXPECT_FALSE(r.respond_and_wait());
    }
}

TEST_F(AleRxTest, OutsideIdleTheCallIsOnlyShown) {
    start_ale();
    A::state_(lc()) = linkcontroller::eSTATE_ALE_CALL_TX;
    hear(call({"ABC"}));
    const LogEntry* line = log.find("got ALE message in state 9");
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, "WARNING");
    // The call is addressed to ABC, but outside idle it is not treated as a handshake, and the
    // call already in progress keeps its state.
    EXPECT_FALSE(only_heard(events()).handshake());
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_CALL_TX);
}

// While the answer to XYZ's call goes out, the rest of that call heard in
// a frame of its own (its words split by a gap in the audio) carries the
// text: shown as XYZ's message, once. Text from anyone else, or addressed
// to others, is only shown as heard.
TEST_F(AleRxTest, TheTextOfACallBeingAnsweredIsNotLost) {
    struct Case {
        const char* name;
        std::string from;
        std::vector<std::string> to;
        bool shown;
    };
    const std::vector<Case> cases{
        {"the caller, no address left", "XYZ", {}, true},
        {"the caller, to us", "XYZ", {"ABC"}, true},
        {"the caller, to another", "XYZ", {"DEF"}, false},
        {"another station", "DEF", {}, false},
    };
    start_ale();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hear(call({"ABC"}));
        ASSERT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX);
        // Takes the events of the call itself, so that only_heard below counts just the frame with
        // the rest.
        events();
        DecoderMsg rest = decode(DEC_MIL_STD_188_141A_ALE, kCh1, c.to, c.from, "TWAS");
        rest.set_message("NO CHANNEL CHOSEN");
        hear(rest);
        EXPECT_EQ(only_heard(events()).has_message(), c.shown);
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX) << "the answer goes on";
        if (c.shown) {
            // The same frame again, still during the answer, must not give a second message.
            hear(rest);
            EXPECT_FALSE(only_heard(events()).has_message()) << "shown twice";
        }
        A::go_idle(lc());
        // Cases one and two send the same text from the same station. If the window still ran, the
        // second would be taken for a repeat and not shown.
        A::call_text_window_(lc()).stop();
        settle();
    }
}

// There are no expectations in the loop: the test passes if no combination of field values crashes
// or stalls the handler.
TEST_F(AleRxTest, RandomCallsWhileIdleNeverBreakTheHandler) {
    start_ale({{"EnableAnycall", "1"}});
    // A fixed seed, so that a failure can be repeated with the same build.
    std::mt19937 random(55);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // Mixes the addresses that have a meaning here with an empty one, a wildcard inside a name,
    // and bytes outside ASCII. The same list serves as caller, so a call may seem to come from the
    // own station or from a group.
    const std::vector<std::string> addresses = {"ABC", "@@?", "@?@", "NET", "", "A?C", "XYZ",
                                                "\xe2\x82\xac"};
    for (int i = 0; i < 500; ++i) {
        A::go_idle(lc());
        auto d = call({addresses[pick(addresses.size())]},
                      std::vector<std::string>{"TIS", "TWAS", "TWS"}[pick(3)]);
        d.set_from_address(addresses[pick(addresses.size())]);
        d.set_lqa_ka1(pick(2));
        d.set_lqa_report(pick(2));
        d.set_lqa_ber(static_cast<int32_t>(random()));
        d.set_version_request(pick(2));
        d.set_version_comps(static_cast<int32_t>(random()));
        d.set_version_formats(static_cast<int32_t>(random()));
        d.set_caps_request(pick(2));
        d.set_respond_and_wait(pick(2));
        d.set_respond_and_wait_ms(static_cast<int32_t>(random()));
        d.set_caps_report(pick(2));
        // Besides a plain time, these are a negative one, one far too large for any integer type,
        // and NaN. Converting either of the last two to an integer without a check is undefined
        // behaviour.
        d.set_rx_time(std::vector<double>{1e9, -1.0, 1e300, std::nan("")}[pick(4)]);
        A::caps_looked_up_(lc()) = pick(2);
        // The ends of the range: 0, the shortest timeout, the usual six minutes, and the largest
        // value, which overflows if anything is added to it.
        A::link_timeout_ms_(lc()) = std::vector<int64_t>{0, 1, 360000, INT64_MAX}[pick(4)];
        hear(d);
        // Settling only on every twentieth call lets work from several calls pile up, so handling
        // also has to cope with what earlier calls left behind.
        if (i % 20 == 0) settle();
    }
}

}  // namespace
}  // namespace lc_test
