// The receive handler's frame: decodes without a frequency, the event's
// addresses, the channel and network a decode was heard on, the state and
// source filter and the route hand-off; the reports and LQA records of what
// was heard; the decoder's channel events and the listens they end.
#include <cmath>
#include <limits>
#include <random>

#include "rx_rig.h"

namespace lc_test {
namespace {

// Builds a network record of type 6, the number these tests use for ALE. AQC-ALE networks are
// given 5, and selective-call networks 3 or 4.
DbNet ale_net(const std::string& name, const std::string& channels = "CH1") {
    return db_net(name, 6, channels);
}

// Without a frequency the channel cannot be looked up, so the scan is held by the logical channel
// number from the decode. The running resume timer then serves as the mark that the hold was
// already requested.
TEST_F(RxTest, ACallDetectWithoutFrequencyHoldsTheScanOnce) {
    start_rx({ale_net("NET")});
    auto d = decode(DEC_DECODER_CALL_DETECT_EVENT, 0.0);
    d.set_channel(2);
    hear(d);
    EXPECT_TRUE(log.has("STOPPING SCAN ON ZERO FREQ CHAN=2"));
    ASSERT_EQ(radio_requests(SCAN_PAUSE).size(), 1u);
    EXPECT_EQ(radio_requests(SCAN_PAUSE)[0].logical_channel(), 2);
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 3750);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});

    hear(d);  // the timer runs: only the event
    // radio_requests keeps what was sent before, so a size of still one means no second pause.
    // events() hands over its entries and starts empty, which is why one event is expected again.
    EXPECT_EQ(radio_requests(SCAN_PAUSE).size(), 1u);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});

    // Other kinds of decode at zero frequency have no such fallback and must leave neither an
    // event nor a link quality record.
    for (MessageType kind : {DEC_MIL_STD_188_141A_ALE, DEC_DECODER_CHAN_DETECT_EVENT, DEC_CCIR_493_4}) {
        hear(decode(kind, 0.0, {"ABC"}));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(db.lqa_requests().empty());
}

TEST_F(RxTest, TheEventNamesTheFirstAddressAndTheChannel) {
    start_rx({ale_net("NET")});
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"A", "B", "C"}));
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {}));
    const auto heard = of(events(), LCRX_MIL_STD_188_141A_ALE);
    ASSERT_EQ(heard.size(), 2u);
    // Further addresses are shortened to dots: A, B and C become "A...". An empty list gives an
    // empty text, so the code must not reach for a first element that is not there.
    EXPECT_EQ(heard[0].to_address(), "A...");
    EXPECT_EQ(heard[1].to_address(), "");
    EXPECT_EQ(heard[0].from_address(), "XYZ");
    EXPECT_EQ(heard[0].channel_name(), "CH1");
    EXPECT_EQ(heard[0].network_name(), "NET");
    EXPECT_EQ(heard[0].frequency(), kCh1);
    EXPECT_FALSE(heard[0].inbound());
}

TEST_F(RxTest, AnUnknownOrBrokenFrequencyIsDropped) {
    start_rx({ale_net("NET")});
    // One valid number that no channel uses, and two values that are not usable frequencies. NaN
    // compares unequal to everything, so a search by difference or range has to treat it as not
    // found.
    for (double hz : {7000000.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
        log.clear();
        hear(decode(DEC_MIL_STD_188_141A_ALE, hz, {"ABC"}));
        EXPECT_TRUE(log.has("channel not found for rxfreq = ")) << hz;
        // The exact text is checked for the ordinary number alone, which prints as 7e+06 at the
        // default six digits. The spelling of NaN and infinity is left open.
        if (hz == 7000000.0) EXPECT_TRUE(log.has("channel not found for rxfreq = 7e+06"));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(db.lqa_requests().empty());
    EXPECT_TRUE(reports->calls().empty());
}

TEST_F(RxTest, BytesThatDoNotParseAreDroppedWithAWarning) {
    start_rx({ale_net("NET")});
    // The bytes go straight into decoder_work, since a DecoderMsg filled through its setters would
    // serialize to something that parses.
    A::decoder_work(lc(), std::string("\xff\xff\xff\x0f", 4));
    // The pointer is asserted before use because find gives null when the line is absent, and the
    // level is read through it on the next line.
    const LogEntry* line = log.find("dropping a decode that does not parse");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->level, "WARNING");
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(radio.requests().empty());
}

// With several networks on one channel, the destination decides which of them a decode belongs to.
// The order is an own address, then a net address, then the first network listed.
TEST_F(RxTest, TheNetworkOfAnOwnAddressOrOfANetIsChosen) {
    // Three networks list CH1; ABC belongs to B, the net N1 to C.
    db.alenets({[] {
        DbAleNet n;
        n.set_name("N1");
        n.set_address("NN1");
        n.set_network("C");
        n.set_members("ABC,DEF");
        return n;
    }()});
    start_rx({ale_net("A"), ale_net("B"), ale_net("C")},
             {db_address("ABC", "B", true), db_address("CCC", "C", true)});
    // The "A?C" row shows that a pattern matching ABC counts as the own address and picks B. QQQ
    // matches nothing and falls back to A, the first in the list.
    struct Case {
        std::vector<std::string> to;
        const char* network;
    } cases[] = {
        {{"ABC"}, "B"},  {{"A?C"}, "B"}, {{"NN1"}, "C"},
        {{"NN1", "ABC"}, "B"},  // an own address before a net
        {{"QQQ"}, "A"},
    };
    for (const auto& c : cases) {
        hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, c.to, "XYZ", "TWAS"));
        const auto heard = of(events(), LCRX_MIL_STD_188_141A_ALE);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].network_name(), c.network) << c.to[0];
    }
}

// An ALE and an AQC-ALE network on one channel, the own address on both:
// each decode is heard on the network of its own type, whichever is listed
// first; an own address on one network only still decides.
TEST_F(RxTest, AleAndAqcNetworksOnOneChannelEachTakeTheirOwnDecodes) {
    // The last field is the network expected in the event. The final row expects ALE for an
    // AQC-ALE decode because the own address exists on that network alone and outweighs the type.
    struct Case {
        bool aqc_listed_first;
        bool own_on_both;
        MessageType kind;
        std::vector<std::string> to;
        const char* network;
    } cases[] = {
        {false, true, DEC_MIL_STD_188_141A_AQC, {"ABC"}, "AQC"},
        {false, true, DEC_MIL_STD_188_141A_AQC, {}, "AQC"},  // inside a link: no address
        {false, true, DEC_MIL_STD_188_141A_ALE, {"ABC"}, "ALE"},
        {true, true, DEC_MIL_STD_188_141A_ALE, {"ABC"}, "ALE"},
        {true, true, DEC_MIL_STD_188_141A_ALE, {"QQQ"}, "ALE"},
        {false, false, DEC_MIL_STD_188_141A_AQC, {"ABC"}, "ALE"},  // ABC only on ALE
    };
    for (const auto& c : cases) {
        std::vector<DbNet> nets{db_net("ALE", 6, "CH1"), db_net("AQC", 5, "CH1")};
        // Swapping the list guards against a lookup that happens to succeed by taking the first
        // network on the channel.
        if (c.aqc_listed_first) std::swap(nets[0], nets[1]);
        std::vector<DbAddress> own{db_address("ABC", "ALE", true)};
        if (c.own_on_both) own.push_back(db_address("ABC", "AQC", true));
        // The receiver is started again for each row, because both the order of the networks and
        // the set of own addresses change.
        start_rx(nets, own);
        auto d = decode(c.kind, kCh1, c.to, "XYZ", "TIS");
        // The type number in the decode has to agree with its kind; these are the same 5 and 6
        // given to the two networks above.
        d.set_net_type(c.kind == DEC_MIL_STD_188_141A_AQC ? 5 : 6);
        hear(d);
        const auto heard = of(events(), c.kind == DEC_MIL_STD_188_141A_AQC ? LCRX_MIL_STD_188_141A_AQC
                                                                            : LCRX_MIL_STD_188_141A_ALE);
        ASSERT_EQ(heard.size(), 1u) << c.network << " " << c.to.size();
        EXPECT_EQ(heard[0].network_name(), c.network)
            << (c.kind == DEC_MIL_STD_188_141A_AQC ? "AQC" : "ALE") << " decode, aqc first "
            << c.aqc_listed_first << ", to " << (c.to.empty() ? "-" : c.to[0]);
    }
}

// A channel match alone is not enough: the network must also be of a family that fits the decode,
// otherwise the decode is dropped without an event.
TEST_F(RxTest, DecodesMatchOnlyNetworksOfTheirFamily) {
    // CH1 in an ALE network only, CH2 in a type-3 selective-call network.
    start_rx({db_net("ALE", 6, "CH1"), db_net("SEL3", 3, "CH2")});
    hear(decode(DEC_CCIR_493_4, kCh1, {"1234"}));
    hear(decode(DEC_CCIR_493_4, kCh2, {"1234"}));
    EXPECT_TRUE(events().empty()) << "a selective call on an ALE or type-3 network";

    auto detect = decode(DEC_DECODER_CHAN_DETECT_EVENT, kCh2);
    // For channel activity the family is taken from net_type, not from the message kind, so one
    // message object can be used for the three combinations that follow.
    detect.set_net_type(6);
    hear(detect);
    EXPECT_TRUE(events().empty()) << "ALE activity on a selective-call network";
    // Activity of type 4 is accepted on the type 3 network, although the selective call on the
    // same channel was refused above. The two kinds of decode follow different rules.
    detect.set_net_type(4);
    hear(detect);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});
    detect.set_frequency(kCh1);
    detect.set_net_type(6);
    hear(detect);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});
}

// Reporting is switched on to make the silence meaningful: this kind produces no user event, no
// link quality request and no report.
TEST_F(RxTest, AnAqc400DecodeIsOnlyRecorded) {
    start_rx({ale_net("NET")});
    db.set({{"reporting", "1"}});
    hear(decode(DEC_MIL_STD_188_141A_AQC400, kCh1, {"ABC"}));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(db.lqa_requests().empty());
    EXPECT_TRUE(reports->calls().empty());
}

// While the route is being evaluated, further copies of a call are set aside in two lists instead
// of being answered. The source address decides: a copy with one goes to the remote list, one
// without to the local list.
TEST_F(RxTest, RouteEvaluationCollectsLaterCopiesOfTheCall) {
    start_rx({ale_net("NET")}, {db_address("ABC", "NET", true)});
    A::state_(lc()) = linkcontroller::HF_SYS_ROUTE_EVAL_STATE;
    auto remote_copy = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"});
    remote_copy.set_source_addr("wss://site");
    hear(remote_copy);
    EXPECT_TRUE(log.has("got another decoder message during HF_SYS_ROUTE_EVAL_STATE, adding to list"));
    ASSERT_EQ(A::route_remote_(lc()).size(), 1u);
    EXPECT_EQ(A::route_remote_(lc())[0].source_addr(), "wss://site");

    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"}));
    EXPECT_EQ(A::route_local_(lc()).size(), 1u);

    // Three decodes that must not be collected: one of another kind, one that ends in TWS, and one
    // for a foreign address. The list sizes below therefore stay at one.
    auto aqc = decode(DEC_MIL_STD_188_141A_AQC, kCh1, {"ABC"});
    hear(aqc);
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"}, "XYZ", "TWS"));
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}));
    EXPECT_EQ(A::route_local_(lc()).size(), 1u);
    EXPECT_EQ(A::route_remote_(lc()).size(), 1u);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(db.lqa_requests().empty());
}

// Once a call runs over the local radio or over a remote site, decodes from the other side are
// dropped, so the same transmission heard twice is not handled twice.
TEST_F(RxTest, ACallOnOneRouteIgnoresTheOther) {
    start_rx({ale_net("NET")});
    auto remote_copy = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"});
    remote_copy.set_source_addr("wss://site");

    A::state_(lc()) = linkcontroller::eSTATE_ALE_LINKED;
    A::add_linked_station(lc(), "XYZ");
    hear(remote_copy);
    EXPECT_TRUE(log.has("Already using local radio ignore remote call message"));
    EXPECT_TRUE(events().empty());

    A::linking_with_remote_(lc()) = true;
    A::remote_endpoint_(lc()) = "wss://site";
    // Cleared so that the emptiness check below covers this one decode. A local copy during a
    // remote call is dropped without even a log line, unlike the opposite case above.
    log.clear();
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    hear(remote_copy);
    EXPECT_EQ(of(events(), LCRX_MIL_STD_188_141A_ALE).size(), 1u);
    ASSERT_EQ(db.lqa_requests().size(), 1u);
    // The quality record names the site that heard the call, which keeps its measurements apart
    // from those of the local receiver, recorded as "local".
    EXPECT_EQ(db.lqa_requests()[0].source_addr(), "wss://site");
    A::linking_with_remote_(lc()) = false;
}

// The same call is heard three times, and the outcome changes with the state of the site:
// configured but not connected, connected, and already in use for linking.
TEST_F(RxTest, TheRouteHandOffNeedsAConnectedSite) {
    db.set({{"hfSystemServers", "wss://site"}});
    start_rx({ale_net("NET")}, {db_address("ABC", "NET", true)});
    auto d = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"});

    // Not connected: the call is answered at once.
    hear(d);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX);
    EXPECT_EQ(encoded().size(), 1u);
    // The first answer left the station in a transmitting state with events pending. Both are
    // cleared, so the second call starts from idle and its event count is its own.
    A::go_idle(lc());
    events();

    {
        // The set of connected sites is guarded by the remote's mutex. The inner block releases it
        // before hear, so a lookup made while the decode is handled cannot block on it.
        std::lock_guard<std::mutex> g(remote->lock);
        remote->connected.insert("wss://site");
    }
    log.clear();
    hear(d);
    EXPECT_EQ(A::state_(lc()), linkcontroller::HF_SYS_ROUTE_EVAL_STATE);
    // This is the time allowed for copies from other routes to arrive. The answer waits for it,
    // which is why no encoder message is expected yet.
    EXPECT_EQ(running_for(A::route_eval_timer_(lc())), 500);
    EXPECT_TRUE(log.in_order({"found a client that is connected to a remote proxy",
                              "entered HF System route evaluation state",
                              "message is from local, pushing into list"}))
        << log.dump();
    EXPECT_EQ(A::route_local_(lc()).size(), 1u);
    EXPECT_EQ(of(events(), LCRX_MIL_STD_188_141A_ALE).size(), 1u);
    EXPECT_TRUE(encoded().empty());

    // Already linking through a site: answered on the way the call came.
    A::go_idle(lc());
    // With this flag the route is already decided, so evaluating again would only delay the answer
    // by the 500 ms.
    A::linking_with_remote_(lc()) = true;
    hear(d);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX);
}

// ---- reports and LQA records ----

TEST_F(RxTest, HflinkReportsSoundingsPositionsAndCalls) {
    DbNet net = ale_net("HFN");
    net.set_report_sys("HFLINK");
    start_rx({net}, {}, {{"reporting", "1"}, {"myHfLinkCall", "K1ABC"}});
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {}, "XYZ", "TWS"));
    auto located = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"});
    located.set_location_report(true);
    located.set_location_lat(51.5);
    located.set_location_lon(-0.125);
    located.set_location_airborne(true);
    located.set_message("HELLO");
    hear(located);
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}));

    std::vector<ReportCall> calls;
    for (const auto& c : reports->calls()) {
        // Other kinds of report are recorded in the same list, so it is reduced to one family
        // first. rfind with position 0 tests for a prefix without searching the rest of the text.
        if (c.kind.rfind("hflink_", 0) == 0) calls.push_back(c);
    }
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, "hflink_sounding");
    EXPECT_EQ(calls[0].network, "H2F2N2");
    EXPECT_EQ(calls[0].call, "K1ABC");
    EXPECT_EQ(calls[0].user_agent, "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)");
    EXPECT_EQ(calls[0].from, "XYZ");
    EXPECT_EQ(calls[0].from_type, "TWS");
    EXPECT_EQ(calls[0].hz, kCh1);
    EXPECT_EQ(calls[1].kind, "hflink_location");
    // The location report carries whole seconds. The ordinary call below keeps its fraction,
    // 1700000000.75, so the two must not share one conversion.
    EXPECT_EQ(calls[1].number, 1700000000.0);
    EXPECT_EQ(calls[1].latitude, 51.5);
    EXPECT_EQ(calls[1].longitude, -0.125);
    EXPECT_TRUE(calls[1].position_response);
    EXPECT_EQ(calls[1].text, "HELLO");
    EXPECT_EQ(calls[2].kind, "hflink_call");
    EXPECT_EQ(calls[2].to, "QQQ");
    EXPECT_EQ(calls[2].ber, 12);
    EXPECT_EQ(calls[2].sinad, 25);
    EXPECT_EQ(calls[2].number, 1700000000.75);
    EXPECT_TRUE(log.has("Received one-minute position report: lat: 51.5 lon: -0.125 airborne: 1 request: 0"));
}

// The time in a decode comes from outside and may be any double. Converting NaN or 1e300 to an
// integer is undefined in C++, so such values have to be caught beforehand; together with negative
// ones they become zero.
TEST_F(RxTest, ALocationTimeFromTheAirThatIsNoTimeGivesZero) {
    DbNet net = ale_net("NET");
    net.set_report_sys("HFLINK");
    start_rx({net}, {}, {{"reporting", "1"}});
    for (double t : {std::numeric_limits<double>::quiet_NaN(), -5.0, 1e300}) {
        auto located = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"});
        located.set_location_report(true);
        located.set_rx_time(t);
        hear(located);
    }
    for (const auto& c : reports->calls("hflink_location")) EXPECT_EQ(c.number, 0.0);
    // The loop above passes on an empty list, so this count is what proves that three reports were
    // really made.
    EXPECT_EQ(reports->calls("hflink_location").size(), 3u);
}

// The key must reach the report itself but not the log, where asterisks stand in its place. Both
// sides are checked for a selective call and for a sounding.
TEST_F(RxTest, SharesReportsHideTheKey) {
    DbNet ale = ale_net("NET");
    ale.set_report_sys("SHARES");
    DbNet sel = db_net("SEL", 4, "CH2");
    sel.set_report_sys("SHARES");
    start_rx({ale, sel}, {},
             {{"reporting", "1"}, {"sharesReportingKey", "s3cret"},
              {"sharesReportingUrl", "https://shares.example/api"}});
    hear(decode(DEC_CCIR_493_4, kCh2, {"5555"}, "4444"));
    EXPECT_TRUE(log.has("POST CALL TO: https://shares.example/api"));
    EXPECT_TRUE(log.has("SOUND shares_post_url_: https://shares.example/api shares_post_key_: **** "
                        "to_address_vec[0] = 5555 from_address: 4444"))
        << log.dump();
    // A report to this service leaves its heartbeat timer running, for 600000 ms or ten minutes.
    EXPECT_EQ(running_for(A::shares_heartbeat_timer_(lc())), 600000);
    EXPECT_TRUE(db.lqa_requests().empty()) << "selective calls make no LQA record";

    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {}, "XYZ", "TWS"));
    EXPECT_TRUE(log.has("POST SOUND TO: https://shares.example/api"));
    EXPECT_TRUE(log.has("SOUND: shares_post_url_: https://shares.example/api shares_post_key_: **** "
                        "from_address: XYZ"));
    // Searches the entire log, so the key may not slip out through a line that the checks above do
    // not name.
    EXPECT_EQ(log.count("s3cret"), 0u) << log.dump();

    std::vector<ReportCall> calls;
    for (const auto& c : reports->calls()) {
        if (c.kind.rfind("shares_", 0) == 0) calls.push_back(c);
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "shares_call");
    EXPECT_EQ(calls[0].key, "s3cret");
    EXPECT_EQ(calls[0].to, "5555");
    EXPECT_EQ(calls[0].from, "4444");
    EXPECT_EQ(calls[1].kind, "shares_sounding");
    EXPECT_EQ(calls[1].url, "https://shares.example/api");
}

// Four decodes, each kept from being reported in its own way: a filtered short sender, an AQC-ALE
// copy from a remote site, a network with another report system, and reporting turned off. Link
// quality records do not depend on any of this, hence four.
TEST_F(RxTest, NoReportButStillARecord) {
    DbNet net = ale_net("NET");
    net.set_report_sys("HFLINK");
    // With this filter the three characters of XYZ are too few. The other decodes use the
    // four-character WXYZ, so the filter is not what holds them back.
    net.set_filter_short_addrs(true);
    DbNet other = ale_net("OTHER", "CH2");
    other.set_report_sys("APRS");
    start_rx({net, other}, {}, {{"reporting", "1"}});
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}, "XYZ"));  // three characters
    auto remote_copy = decode(DEC_MIL_STD_188_141A_AQC, kCh1, {"QQQ"}, "WXYZ");
    remote_copy.set_source_addr("wss://site");
    hear(remote_copy);
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh2, {"QQQ"}, "WXYZ"));
    A::reporting_enable_(lc()) = false;
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}, "WXYZ"));
    // Reports of the kind "online" are allowed, as they concern the station itself and not a
    // decode.
    for (const auto& c : reports->calls()) EXPECT_TRUE(c.kind == "online") << c.kind;
    EXPECT_EQ(db.lqa_requests().size(), 4u);
}

TEST_F(RxTest, EveryAleDecodeIsRecordedForLinkQuality) {
    start_rx({ale_net("NET")});
    // The line break in the sender address separates two paths: the database gets the address
    // unchanged, while the log shows it as \x0A so that it stays on one line.
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}, "XY\nZ"));
    ASSERT_EQ(db.lqa_requests().size(), 1u);
    const LqaDbCtrlMsg r = db.lqa_requests()[0];
    EXPECT_EQ(r.type(), LQA_NEW_RECORD);
    EXPECT_EQ(r.address(), "XY\nZ");
    EXPECT_EQ(r.name(), "CH1");
    EXPECT_EQ(r.frequency(), kCh1);
    EXPECT_EQ(r.ber(), 12);
    EXPECT_EQ(r.sinad(), 25);
    EXPECT_EQ(r.source_addr(), "local");
    EXPECT_TRUE(log.has("Submitted new record to LQA database for XY\\x0AZ 7.102e+06 12 25 "))
        << log.dump();
    EXPECT_EQ(running_for(A::lqa_purge_timer_(lc())), 60000);

    // A refused record is logged as an error, yet the submission line still follows and the purge
    // timer starts as after a success. The 1 in the message is the number of the ERR answer.
    db.lqa_answer = ERR;
    // Stopped by hand, because the timer still runs from the first record and would satisfy the
    // last check without a new start.
    A::lqa_purge_timer_(lc()).stop();
    log.clear();
    hear(decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"QQQ"}));
    EXPECT_TRUE(log.in_order({"unexpected response: 1", "Submitted new record to LQA database for XYZ"}));
    EXPECT_EQ(log.find("unexpected response: 1")->level, "ERROR");
    EXPECT_EQ(running_for(A::lqa_purge_timer_(lc())), 60000);
}

// ---- channel events ----

TEST_F(RxTest, ActivityWhileIdlePausesTheScanAndTunesTheRadio) {
    start_rx({ale_net("NET")});
    auto activity = decode(DEC_DECODER_CHAN_DETECT_EVENT, 7100000.0);
    db.channels({db_channel("CH1", kCh1), db_channel("A71", 7100000.0)});
    db.networks({ale_net("NET", "CH1,A71")});
    // The second channel and its network are added after the start, so both lists have to be
    // loaded again before the decode can be matched to A71.
    A::reload_channels(lc());
    A::reload_networks(lc());
    // Forgets requests made during the setup, so that the exact list below contains the reaction
    // to the activity and nothing else.
    radio.clear();
    hear(activity);
    // The pause has to precede the tuning, since a scan still running could move the radio off the
    // channel again.
    EXPECT_EQ(radio.kinds(), (std::vector<int>{SCAN_PAUSE, SET_FREQUENCY}));
    EXPECT_EQ(radio.requests()[1].frequency(), 7100000.0);
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 1250);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});

    radio.clear();
    hear(activity);
    // While the hold lasts, more activity on the channel is shown to the user but sends nothing to
    // the radio.
    EXPECT_TRUE(radio.requests().empty());
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});

    // Once the hold ended, the radio is already there: only the pause.
    A::scan_resume_timer_(lc()).stop();
    hear(activity);
    EXPECT_EQ(radio.kinds(), std::vector<int>{SCAN_PAUSE});
}

// The hold after a call detect is the listening time plus two seconds: a setting of 10 gives 10 *
// 1000 + 2000 = 12000 ms, and a setting of 0 gives 2000 ms.
TEST_F(RxTest, CallDetectsWhileIdleLengthenTheHold) {
    start_rx({ale_net("NET")}, {}, {{"CallListenTime", "10"}});
    auto to_call = decode(DEC_DECODER_CALL_DETECT_EVENT, kCh1);
    to_call.set_call_type("TO");
    auto tis = to_call;
    tis.set_call_type("TIS");

    hear(to_call);  // stopped: left stopped
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), -1);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_DETECT_EVENT});

    A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
    hear(to_call);
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 12000);
    ASSERT_EQ(radio_requests(CHANGE_SQUELCH).size(), 1u);
    // The squelch is opened for the operator to listen in, once for the "TO" detect. The "TIS"
    // detect that follows keeps the hold but adds no second request.
    EXPECT_EQ(radio_requests(CHANGE_SQUELCH)[0].squelch(), "O");
    hear(tis);
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 12000);
    EXPECT_EQ(radio_requests(CHANGE_SQUELCH).size(), 1u);
    const auto ev = events();
    EXPECT_EQ(ev.back().type(), LCEVT_CALL_DETECT_EVENT);

    A::call_listen_time_ms_(lc()) = 0;
    for (const auto& d : {to_call, tis}) {
        // The starting value lies above the expected one, so with no listening time the detect is
        // seen to shorten the hold and not merely to extend it.
        A::start_timer(lc(), A::scan_resume_timer_(lc()), 9999);
        hear(d);
        EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 2000);
    }
}

// A detect shows that a transmission has begun, though its content is not decoded yet. The timer
// waiting for an answer is restarted in full, or it could run out while that answer is still being
// received.
TEST_F(RxTest, CallDetectsKeepExpectedAnswersComing) {
    start_rx({ale_net("NET")}, {}, {{"ArqResponseTimeout", "2000"}});
    auto detect = decode(DEC_DECODER_CALL_DETECT_EVENT, kCh1);
    detect.set_call_type("TIS");
    struct Case {
        int state;
        // A pointer to the accessor of the timer the state waits on. It returns a reference, so
        // the timer is looked up in the current controller each time it is used.
        TimerMs& (*timer)(linkcontroller&);
        int64_t ms;
    } cases[] = {
        {linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT, &A::call_response_timer_, 7000},
        {linkcontroller::eSTATE_AQC_CALL_RESPONSE_WAIT, &A::call_response_timer_, 7000},
        {linkcontroller::eSTATE_ALE_ACK_WAIT, &A::ack_timer_, 5000},
        {linkcontroller::eSTATE_AQC_ACK_WAIT, &A::ack_timer_, 5000},
        {linkcontroller::eSTATE_AQC_DTM_ARQ_WAIT, &A::arq_timer_, 2000},
    };
    for (const auto& c : cases) {
        A::state_(lc()) = c.state;
        // One millisecond is far below each expected value, so a timer that was left alone cannot
        // be mistaken for one that was restarted.
        A::start_timer(lc(), c.timer(lc()), 1);
        A::start_timer(lc(), A::dtm_block_timer_(lc()), 1);
        hear(detect);
        EXPECT_EQ(running_for(c.timer(lc())), c.ms) << c.state;
        EXPECT_EQ(running_for(A::dtm_block_timer_(lc())), 153000) << c.state;
    }
    // An ANYCALL's answers come in slots of their own.
    A::anycall_calling_(lc()) = true;
    A::state_(lc()) = linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT;
    A::start_timer(lc(), A::call_response_timer_(lc()), 1);
    hear(detect);
    // The timer keeps the 1 ms it was given: in an ANYCALL, one station's transmission must not
    // push back the end of the wait for the others.
    EXPECT_EQ(running_for(A::call_response_timer_(lc())), 1);
}

// How much is needed to end a listen depends on the call being prepared. Before an ALE call it
// takes a "TO" detect, while before a selective call any detect or even plain channel activity
// will do.
TEST_F(RxTest, AnotherCallEndsAListenBeforeACall) {
    start_rx({ale_net("NET")});
    auto detect = decode(DEC_DECODER_CALL_DETECT_EVENT, kCh1);
    // Puts the controller into the middle of a listen. The entries in the two channel lists are
    // there to be cleared, and the stopped timer lets its later value be traced to the abort.
    const auto listening = [&](int state) {
        A::state_(lc()) = state;
        A::current_channel_(lc()).name = "CH1";
        A::current_channel_(lc()).frequency = kCh1;
        A::working_channels_(lc()).push_back({});
        A::busy_channels_(lc()).push_back({});
        A::radio_scanning_(lc()) = true;
        A::scan_resume_timer_(lc()).stop();
        log.clear();
    };

    listening(linkcontroller::eSTATE_ALE_CALL_LBT);
    detect.set_call_type("TIS");
    hear(detect);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_CALL_LBT);
    EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_CALL_DETECT_EVENT});

    detect.set_call_type("TO");
    hear(detect);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Another call heard, abort."));
    EXPECT_TRUE(A::working_channels_(lc()).empty());
    EXPECT_TRUE(A::busy_channels_(lc()).empty());
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 2000);
    auto ev = events();
    // The failure and the abort are reported before the detect that caused them. The first tells
    // the user why, the second names the channel.
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_LBT_ABORT, LCEVT_CALL_DETECT_EVENT}));
    EXPECT_EQ(ev[0].message(), "Some channels busy, try again later.");
    EXPECT_EQ(ev[1].channel_name(), "CH1");
    EXPECT_EQ(ev[1].frequency(), kCh1);

    // Before a selective call any call is enough.
    listening(linkcontroller::eSTATE_SELCALL_TEST_LBT);
    detect.set_call_type("DOT");
    hear(detect);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    EXPECT_TRUE(log.has("[CCIR 493-4 SELCALL]: Another call heard, abort."));
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_LBT_ABORT, LCEVT_CALL_DETECT_EVENT}));

    // Activity before a selective call: the channel is busy.
    listening(linkcontroller::eSTATE_SELCALL_CALL_LBT);
    hear(decode(DEC_DECODER_CHAN_DETECT_EVENT, kCh1));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    EXPECT_TRUE(log.has("[CCIR 493-4 SELCALL]: Channel activity detected."));
    ev = events();
    ASSERT_EQ(kinds(ev), (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_LBT_ABORT, LCEVT_CHAN_DETECT_EVENT}));
    // The advice differs with the cause: activity on a channel suggests trying another one, while
    // a call heard asks the user to wait.
    EXPECT_EQ(ev[0].message(), "Channel busy, try another channel.");
    EXPECT_EQ(ev[1].channel_name(), "CH1");
}

// A sounding reacts in two steps. A "TIS" detect marks the channel as active and lets the listen
// go on; a "TO" detect gives up the listen and sets a later time for the sounding.
TEST_F(RxTest, ACallDuringASoundingListenDefersTheSounding) {
    start_rx({ale_net("NET")});
    auto detect = decode(DEC_DECODER_CALL_DETECT_EVENT, kCh1);
    A::state_(lc()) = linkcontroller::eSTATE_ALE_SOUND_LBT;
    detect.set_call_type("TIS");
    hear(detect);
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 1250);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Channel activity detected."));
    EXPECT_TRUE(A::lbt_activity_detected_(lc()));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_SOUND_LBT);
    events();

    detect.set_call_type("TO");
    hear(detect);
    EXPECT_TRUE(log.has("[MIL-STD-188-141B ALE]: Call heard, deferred sounding."));
    EXPECT_TRUE(A::sounding_deferred_(lc()));
    // The delay is not fixed, so a range is checked: from one minute to just under ten. A test for
    // an exact value would fail from run to run.
    const int64_t defer = running_for(A::sounding_timer_(lc()));
    EXPECT_GE(defer, 60000);
    EXPECT_LE(defer, 599999);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    // The deferred sounding is still closed for the user with a completion event, ahead of the
    // detect itself.
    EXPECT_EQ(kinds(events()), (std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT, LCEVT_CALL_DETECT_EVENT}));

    // Activity in an AQC-ALE listen is only noted.
    A::state_(lc()) = linkcontroller::eSTATE_AQC_CALL_LBT;
    A::scan_resume_timer_(lc()).stop();
    // The flag is still set from the sounding listen above and must be lowered, or the last check
    // on it would prove nothing.
    A::lbt_activity_detected_(lc()) = false;
    hear(decode(DEC_DECODER_CHAN_DETECT_EVENT, kCh1));
    EXPECT_TRUE(log.has("[MIL-STD-188-141B AQC]: Channel activity detected."));
    EXPECT_TRUE(A::lbt_activity_detected_(lc()));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_AQC_CALL_LBT);
}

// Both kinds of abort get their own event but the same hold: a listening time of 3 gives 3 * 1000
// + 2000 = 5000 ms.
TEST_F(RxTest, DecoderAbortsHoldTheScan) {
    start_rx({ale_net("NET")}, {}, {{"CallListenTime", "3"}});
    auto abort = decode(DEC_CCIR_DECODER_ABORT_EVENT, kCh1);
    hear(abort);
    abort.set_type(DEC_ALE_DECODER_ABORT_EVENT);
    hear(abort);
    EXPECT_EQ(kinds(events()),
              (std::vector<int>{LCEVT_CCIR_DECODER_ABORT_EVENT, LCEVT_ALE_DECODER_ABORT_EVENT}));
    EXPECT_EQ(running_for(A::scan_resume_timer_(lc())), 5000);
}

// A sample gives an early hint of whom a call is meant for. If it is not this station, waiting out
// the hold would waste scanning time, so the timer is stopped and the scan resumed at once.
TEST_F(RxTest, SamplesForOthersResumeTheScan) {
    start_rx({ale_net("NET")}, {db_address("ABC", "NET", true)});
    A::scan_mode_(lc()) = true;
    struct Case {
        MessageType kind;
        std::vector<std::string> to;
        bool resumes;
    } cases[] = {
        {DEC_DECODER_CALL_SAMPLE, {"QQQ"}, true},
        {DEC_DECODER_CALL_SAMPLE, {"ABC"}, false},  // maybe for this station
        {DEC_DECODER_SOUNDING_SAMPLE, {}, true},
        {DEC_DECODER_DECODE_ERROR, {}, true},
    };
    for (const auto& c : cases) {
        // Each row starts with a running hold, because the previous one may have stopped it, and a
        // stopped timer would make every row look resumed.
        A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
        radio.clear();
        log.clear();
        hear(decode(c.kind, kCh1, c.to));
        EXPECT_EQ(A::scan_resume_timer_(lc()).is_stopped(), c.resumes) << c.kind;
        EXPECT_EQ(radio_requests(SCAN_RESUME).size(), c.resumes ? 1u : 0u) << c.kind;
        EXPECT_TRUE(events().empty());
    }
    // The log is cleared at the start of each row, so this check relies on the decode error being
    // the last one in the table.
    EXPECT_TRUE(log.has("Got decode error, ignoring invalid message..."));

    // The operator listens to every call for a while: samples change nothing.
    A::call_listen_time_ms_(lc()) = 10000;
    A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
    hear(decode(DEC_DECODER_CALL_SAMPLE, kCh1, {"QQQ"}));
    EXPECT_FALSE(A::scan_resume_timer_(lc()).is_stopped());
}

}  // namespace
}  // namespace lc_test

namespace lc_test {
namespace {

// Feeds 3000 inputs, some raw bytes and some built messages, into states chosen at random. Nothing
// is compared; the handler must get through without crashing or hanging.
TEST_F(RxTest, RandomDecodesInRandomStatesNeverBreakTheHandler) {
    db.alenets({[] {
        DbAleNet n;
        n.set_name("N1");
        n.set_address("NN1");
        n.set_network("ALE");
        // The empty entry between the two commas makes the splitting of the member list cope with
        // a name of no length.
        n.set_members("ABC,,XYZ");
        return n;
    }()});
    start_rx({db_net("ALE", 6, "CH1,CH2"), db_net("SEL", 4, "CH1")},
             {db_address("ABC", "ALE", true)},
             {{"EnableAnycall", "1"}, {"myAddr", "1234"}, {"gpsResponseEnabled", "1"}});
    std::mt19937 random(20261214);
    // Gives a number from 0 to n - 1. The argument must be above zero, as the remainder by zero is
    // undefined.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const std::vector<std::string> addresses = {"ABC", "@@?", "@?@", "?@?", "NN1", "1234", "0000",
                                                "9990", "1200", "", "A?C", "\xc3\xa9\x01", "XYZ"};
    const std::vector<double> frequencies = {kCh1, kCh2, 0.0, 7e6,
                                             std::numeric_limits<double>::quiet_NaN(),
                                             -std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 3000; ++i) {
        if (i % 4 == 0) {
            // Bytes that may or may not parse.
            std::string bytes(static_cast<size_t>(pick(40)), '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            A::decoder_work(lc(), bytes);
            continue;
        }
        // The kind is drawn from 500 to 520. The cast performs no check, so the handler must
        // accept numbers for which it has no case.
        DecoderMsg d = decode(static_cast<MessageType>(500 + pick(21)), frequencies[pick(6)]);
        // Emptied first so that the list holds exactly the zero to three addresses drawn on the
        // next line.
        d.clear_to_address();
        for (int n = pick(4); n > 0; --n) d.add_to_address(addresses[pick(addresses.size())]);
        d.set_from_address(addresses[pick(addresses.size())]);
        d.set_from_address_type(std::vector<std::string>{"TIS", "TWAS", "TWS", ""}[pick(4)]);
        d.set_call_type(std::vector<std::string>{"TO", "TIS", "SYNC", "DOT"}[pick(4)]);
        d.set_call_kind(std::vector<int>{120, 123, 116, 102, 125, 121, 122, 126, 7}[pick(9)]);
        d.set_net_type(pick(8));
        d.set_channel(pick(3) - 1);
        d.set_ber(static_cast<int32_t>(random()));
        d.set_version_request(pick(2));
        d.set_version_formats(pick(4));
        d.set_version_comps(pick(8));
        d.set_caps_request(pick(2));
        d.set_respond_and_wait(pick(2));
        // The whole range of 32 bits is used, negative values included, so a wait time taken from
        // a decode must not be trusted to be sensible.
        d.set_respond_and_wait_ms(static_cast<int32_t>(random()));
        d.set_location_report(pick(2));
        d.set_rx_time(std::vector<double>{1e9, -1.0, 1e300, std::nan("")}[pick(4)]);
        d.set_source_addr(pick(3) == 0 ? "wss://site" : "");
        // The state is written directly, without the lists, timers and channel that would normally
        // come with it, so the handler meets combinations a regular course of calls would not
        // produce.
        A::state_(lc()) = pick(36);
        A::linking_with_remote_(lc()) = pick(4) == 0;
        hear(d);
        // Rounds divisible by four have already left through the continue above, so this is
        // reached at 50, 150, 250 and so on, but not at 100 or 200: one clean-up per hundred
        // rounds.
        if (i % 50 == 0) {
            A::linking_with_remote_(lc()) = false;
            A::go_idle(lc());
            settle();
        }
    }
    A::linking_with_remote_(lc()) = false;
}

}  // namespace
}  // namespace lc_test
