// Selective calls heard by the modem: the event of each format code, and
// the answers and links of calls for the station's own, group and reserved
// addresses.
#include <random>

#include "rx_rig.h"

namespace lc_test {
namespace {

// Checks how the controller handles selective calls fed to it as decodes on CH2. Each test starts
// the controller, feeds one or more decodes through hear(), then reads the results from the
// controller's state, the events it sent, the messages queued for the encoder and the radio
// requests. Reading events() or encoded() takes what has gathered since the last read, while radio
// requests pile up until radio.clear(). Tests that go on to the end of a transmission feed
// TX_COMPLETE themselves, and several write the state directly to reach a situation without a
// handshake.
class SelcallRxTest : public RxTest {
protected:
    // A selective-call network of type 4 on CH2; myAddr 1234, myAddr6
    // 123456, myCall K1ABC.
    linkcontroller& start_selcall(std::map<std::string, std::string> settings = {}) {
        // emplace leaves a key that is already there, so a test's own settings win over these
        // three defaults.
        settings.emplace("myAddr", "1234");
        settings.emplace("myAddr6", "123456");
        settings.emplace("myCall", "K1ABC");
        // The network type 4 is below 5, so start_rx adds no primary own address; the station is
        // known only by the three settings above.
        return start_rx({db_net("SEL", 4, "CH2")}, {}, std::move(settings));
    }
    static DecoderMsg selcall(int format_code, const std::string& to,
                              const std::string& from = "4321") {
        // The empty last argument clears the "TIS" address type that decode() would otherwise set.
        // decode() derives net type 4 from the message kind, and its default call kind 120 is
        // overwritten below.
        DecoderMsg d = decode(DEC_CCIR_493_4, kCh2, {to}, from, "");
        d.set_call_kind(format_code);
        d.set_category(100);
        d.set_eos(117);
        return d;
    }
    // Returns a blank message when nothing was heard, because back() on an empty vector is
    // undefined. It uses EXPECT since the ASSERT macros need a function that returns void; the
    // test goes on and its later checks fail as well.
    LinkControllerRxMsg last_heard(const std::vector<LinkControllerRxMsg>& events) {
        EXPECT_FALSE(events.empty());
        return events.empty() ? LinkControllerRxMsg{} : events.back();
    }
};

TEST_F(SelcallRxTest, EachFormatCodeHasItsEvent) {
    start_selcall();
    // Code 7 stands for a format code without an event of its own: it is still reported once, with
    // type EMPTY.
    const std::pair<int, MessageType> table[] = {
        {120, LCRX_CCIR_493_4_SELECTIVE},        {123, LCRX_CCIR_493_4_TEST},
        {116, LCRX_CCIR_493_4_PAGE},             {102, LCRX_CCIR_493_4_QUENDAR_PAGE},
        {124, LCRX_CCIR_493_4_QUENDAR_SELECTIVE}, {127, LCRX_CCIR_493_4_QUENDAR_TEST},
        {126, LCRX_CCIR_493_4_PAGE_ACK},         {226, LCRX_CCIR_493_4_PAGE_NAK},
        {125, LCRX_CCIR_493_4_LOCATION_REQUEST}, {121, LCRX_CCIR_493_4_LOCATION_RESPONSE},
        {122, LCRX_CCIR_493_4_EMERGENCY_LOCATION}, {7, EMPTY},
    };
    for (const auto& [code, kind] : table) {
        SCOPED_TRACE(code);
        // 5555 is none of the station's addresses, so every code goes through the reporting path
        // alone: no answer and no change of state. Text and position are set for all codes, to
        // show which events pass them on and which drop them.
        auto d = selcall(code, "5555");
        d.set_message("PAGE TEXT");
        d.set_latitude(-33.8);
        d.set_longitude(151.2);
        d.set_gps_status(3);
        // Without this the "SELCALL TO" check below could be met by the line from an earlier pass.
        log.clear();
        hear(d);
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        const auto& e = ev[0];
        EXPECT_EQ(e.type(), kind);
        EXPECT_FALSE(e.inbound());
        EXPECT_EQ(e.message_type(), code);
        EXPECT_EQ(e.ber(), 12);
        EXPECT_EQ(e.sinad(), 25);
        EXPECT_EQ(e.category(), 100);
        // The decode's end-of-sequence value, 117 from selcall(), is reported in the arq field.
        EXPECT_EQ(e.arq(), 117);
        EXPECT_EQ(e.selcall_type(), 4);
        EXPECT_EQ(e.to_address(), "5555");
        const bool page = code == 116 || code == 102;
        EXPECT_EQ(e.message(), page ? "PAGE TEXT" : "");
        // A location request, code 125, is not among these: its event leaves out the position even
        // when the decode carries one.
        const bool position = code == 121 || code == 122;
        EXPECT_EQ(e.lat(), position ? -33.8 : 0.0);
        EXPECT_EQ(e.lon(), position ? 151.2 : 0.0);
        EXPECT_EQ(e.status(), position ? 3 : 0);
        EXPECT_TRUE(log.has("SELCALL TO: 5555"));
        EXPECT_TRUE(encoded().empty());
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    }
}

TEST_F(SelcallRxTest, ACallForThisStationIsAnsweredWithARevertive) {
    start_selcall();
    // The timer must be running beforehand, or the check that the call stopped it would prove
    // nothing.
    A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
    hear(selcall(120, "1234"));
    EXPECT_TRUE(last_heard(events()).inbound());
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_REVERTIVE_TX);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_CCIR_493_4_OPEN);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE);
    EXPECT_EQ(running_for(A::tx_timer_(lc())), 60000);
    EXPECT_TRUE(A::selcall_link_(lc()));
    EXPECT_EQ(A::call_to_address_(lc()), "1234");
    // The channel follows the decode's frequency: kCh2 is the frequency of CH2, so that becomes
    // the current channel.
    EXPECT_EQ(A::current_channel_(lc()).name, "CH2");
}

TEST_F(SelcallRxTest, ACallForAnotherStationChangesNothing) {
    start_selcall();
    hear(selcall(120, "5678"));
    EXPECT_FALSE(last_heard(events()).inbound());
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    hear(selcall(120, ""));  // no address is nobody's
    EXPECT_FALSE(last_heard(events()).inbound());
    EXPECT_TRUE(encoded().empty());
}

TEST_F(SelcallRxTest, AReservedAddressLinksWithoutARevertive) {
    start_selcall();
    hear(selcall(120, "9990"));
    const auto ev = events();
    const auto linked = of(ev, LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].selcall_type(), 4);
    EXPECT_EQ(linked[0].message_type(), 120);
    EXPECT_EQ(linked[0].frequency(), kCh2);
    EXPECT_EQ(linked[0].channel_name(), "CH2");
    EXPECT_EQ(linked[0].network_name(), "SEL");
    // The order matters here: the link is announced first, and the event for the call itself comes
    // last.
    EXPECT_EQ(ev.back().type(), LCRX_CCIR_493_4_SELECTIVE);
    EXPECT_TRUE(ev.back().inbound());
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_CALL);
    EXPECT_EQ(running_for(A::selcall_call_timer_(lc())), 360000);
    // Linking sends the radio one split request, and it switches split off.
    ASSERT_EQ(radio_requests(SET_VFO_SPLIT).size(), 1u);
    EXPECT_FALSE(radio_requests(SET_VFO_SPLIT)[0].enable());
    EXPECT_TRUE(encoded().empty());
}

// A page to "0000" is answered; a page to another of the station's groups
// is only shown: no state, no call time-out, scanning resumes as after any
// call heard.
TEST_F(SelcallRxTest, PagesToGroupsAreAnsweredOrOnlyShown) {
    start_selcall();
    hear(selcall(116, "0000"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_REVERTIVE_TX);
    auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE);
    // A group page raises a call status event besides its revertive, yet sets no page link and
    // starts no call timer.
    EXPECT_EQ(of(events(), LCEVT_CALL_STATUS).size(), 1u);
    EXPECT_FALSE(A::page_link_(lc()));
    EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());

    A::go_idle(lc());
    // Requests from the first page would otherwise count in the check that the second one sends
    // none.
    radio.clear();
    A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
    // 1200 shares its first two digits with the station's 1234 and ends in 00; the handler counts
    // it as inbound, as the check on shown.inbound() confirms.
    auto group = selcall(116, "1200");
    group.set_message("NET AT 1800");
    hear(group);
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    EXPECT_TRUE(encoded().empty());
    EXPECT_TRUE(radio_requests(SET_VFO_SPLIT).empty());
    EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
    // Contrast with an answered call, which stops this timer: a page that is only shown must leave
    // it running, so that scanning can resume.
    EXPECT_FALSE(A::scan_resume_timer_(lc()).is_stopped());
    const auto shown = last_heard(events());
    EXPECT_EQ(shown.type(), LCRX_CCIR_493_4_PAGE);
    EXPECT_TRUE(shown.inbound());
    EXPECT_EQ(shown.message(), "NET AT 1800");
}

TEST_F(SelcallRxTest, ALocationRequestIsAnsweredWhenAllowed) {
    start_selcall({{"gpsResponseEnabled", "1"},
                   {"GpsLocationLat", "51.5"},
                   {"GpsLocationLon", "-0.125"},
                   {"GpsStatus", "2"}});
    // The call matches myCall, not a numeric address. The response swaps the two ends: it goes to
    // 4321 and comes from K1ABC.
    hear(selcall(125, "K1ABC", "4321"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_MSG_CALL);
    EXPECT_EQ(running_for(A::selcall_call_timer_(lc())), 360000);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_CCIR_493_4_OPEN);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::CCIR_493_4_LOCATION_RESPONSE);
    EXPECT_EQ(sent[0].preamble_len(), 1000);
    ASSERT_EQ(sent[0].to_address_size(), 1);
    EXPECT_EQ(sent[0].to_address(0), "4321");
    EXPECT_EQ(sent[0].from_address(), "K1ABC");
    // The settings are text and are parsed to numbers. 51.5 and -0.125 have exact binary forms, so
    // comparing for equality is sound.
    EXPECT_EQ(sent[0].latitude(), 51.5);
    EXPECT_EQ(sent[0].longitude(), -0.125);
    EXPECT_EQ(sent[0].gps_status(), 2);
    const auto ev = events();
    EXPECT_EQ(of(ev, LCEVT_CALL_STATUS).size(), 1u);
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Calling..."});

    // Not answered: nothing to wait for, the station stays free.
    A::go_idle(lc());
    // Switches answering off in the running controller, so the same request now takes the other
    // branch without a restart.
    A::gps_response_enable_(lc()) = false;
    hear(selcall(125, "K1ABC", "4321"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
    EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
    EXPECT_TRUE(encoded().empty());
    // Comparing the whole list shows that the request is reported and that no call status or link
    // event comes with it.
    EXPECT_EQ(kinds(events()), std::vector<int>{LCRX_CCIR_493_4_LOCATION_REQUEST});
}

TEST_F(SelcallRxTest, ATestCallIsAnsweredOnTheCurrentChannel) {
    start_selcall();
    // A name that is in no channel list shows whether the handler picks a channel by frequency; if
    // it did, the name would turn into CH2.
    A::current_channel_(lc()).name = "CALLING";
    // This six-digit address matches myAddr6, where the selective calls above use the four-digit
    // one.
    hear(selcall(123, "123456"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_TEST_REVERTIVE_TX);
    const auto sent = encoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subtype(), EncoderMsg::CCIR_493_4_TEST_REVERTIVE);
    EXPECT_EQ(A::current_channel_(lc()).name, "CALLING");
}

TEST_F(SelcallRxTest, EmergenciesWithPositionAreAnswered) {
    start_selcall();
    hear(selcall(122, "1234"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_REVERTIVE_TX);
    EXPECT_EQ(encoded().size(), 1u);
    EXPECT_TRUE(of(events(), LCEVT_CALL_STATUS).empty());

    A::go_idle(lc());
    // Unlike a page to 1200, which is only shown, an emergency to the same group is answered, and
    // it adds a call status event that the direct one lacks.
    hear(selcall(122, "1200"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_REVERTIVE_TX);
    EXPECT_EQ(encoded().size(), 1u);
    EXPECT_EQ(of(events(), LCEVT_CALL_STATUS).size(), 1u);
}

TEST_F(SelcallRxTest, ACallTheLinkStateRefusesLeavesTheLinkAlone) {
    start_selcall();
    A::state_(lc()) = linkcontroller::eSTATE_ALE_LINKED;
    A::current_channel_(lc()).name = "ALE CHANNEL";
    hear(selcall(120, "1234"));
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_LINKED);
    EXPECT_TRUE(encoded().empty());
    // The refused call is not even reported as heard; the log line is its trace. A refused page
    // differs, as the next test shows.
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(A::selcall_link_(lc()));
    EXPECT_EQ(A::current_channel_(lc()).name, "ALE CHANNEL");
    EXPECT_TRUE(log.has("bad next state 5"));
}

// A page heard while an ALE handshake or link holds the controller: its
// text still reaches the operator, unanswered, and the link stays as it was.
TEST_F(SelcallRxTest, APageTheLinkStateRefusesIsShownUnanswered) {
    start_selcall();
    // When idle, 1234 would get a revertive and 1200 would only be shown; in this state both must
    // end the same way.
    for (const char* to : {"1234", "1200"}) {
        SCOPED_TRACE(to);
        A::state_(lc()) = linkcontroller::eSTATE_ALE_ACK_WAIT;
        auto d = selcall(116, to);
        d.set_message("QRV?");
        hear(d);
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_ACK_WAIT);
        EXPECT_TRUE(encoded().empty());
        const auto pages = of(events(), LCRX_CCIR_493_4_PAGE);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].message(), "QRV?");
        EXPECT_TRUE(pages[0].inbound());
        EXPECT_FALSE(A::page_link_(lc()));
    }
}

// A page or a position report for this station is answered with a
// revertive and is then over: no link is announced, no call time-out runs,
// scanning resumes, and the ALE call that follows is answered, its text
// shown, not turned away by a page link nobody sees.
TEST_F(SelcallRxTest, AnAnsweredPageLeavesTheStationFreeForTheNextCall) {
    // Both kinds of network are needed, so start_selcall() does not fit. ABC is the primary own
    // address of the ALE network, which keeps start_rx from adding one.
    start_rx({db_net("SEL", 4, "CH2"), db_net("ALE", 6, "CH1")},
             {db_address("ABC", "ALE", true)}, {{"myAddr", "1234"}, {"myCall", "K1ABC"}});
    for (const int code : {116, 121}) {
        SCOPED_TRACE(code);
        A::go_idle(lc());
        // Scanning must be on for the end of the revertive to have something to resume; the
        // SCAN_RESUME count below relies on it.
        A::scan_mode_(lc()) = true;
        radio.clear();
        auto page = selcall(code, "1234");
        page.set_message("QRV?");
        hear(page);
        ASSERT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_REVERTIVE_TX);
        ASSERT_EQ(encoded().size(), 1u);
        // Discards the events of the page itself, so the list checked below holds only what the
        // end of the transmission brings.
        events();

        AudioControlMsg sent;
        sent.set_type(TX_COMPLETE);
        // The end of transmission arrives as a serialized audio message, and it is what moves the
        // controller out of the revertive state.
        A::sink_events_work(lc(), sent.SerializeAsString());
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_IDLE);
        EXPECT_EQ(kinds(events()), std::vector<int>{LCEVT_REVERTIVE_SENT});
        EXPECT_TRUE(A::selcall_call_timer_(lc()).is_stopped());
        EXPECT_EQ(radio_requests(SCAN_RESUME).size(), 1u);

        auto message = decode(DEC_MIL_STD_188_141A_ALE, kCh1, {"ABC"}, "XYZ", "TIS");
        // The code in the text makes it differ between passes, so a message left over from the
        // first cannot satisfy the second.
        const std::string text = "HELLO ABC " + std::to_string(code);
        message.set_message(text);
        hear(message);
        EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_ALE_RESPONSE_TX);
        const auto answer = encoded();
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
        const auto heard = of(events(), LCRX_MIL_STD_188_141A_ALE);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].message(), text);
        EXPECT_TRUE(heard[0].has_message());
        EXPECT_FALSE(log.has("got ALE message in state"));
    }
}

// A selective call answered after an ALE call of this station's own is a
// selective-call link all the same: the window ends it with the selective
// hang-up, which only such a link takes.
TEST_F(SelcallRxTest, AnAnsweredCallIsLinkedAsASelectiveCall) {
    start_selcall();
    // Leaves the protocol value of an ALE call behind. The link event must report type 4 from the
    // call just heard, not this 6.
    A::call_protocol_(lc()) = 6;
    hear(selcall(120, "1234"));
    ASSERT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_REVERTIVE_TX);
    AudioControlMsg sent;
    sent.set_type(TX_COMPLETE);
    A::sink_events_work(lc(), sent.SerializeAsString());
    // The same TX_COMPLETE that frees the station after a page brings a code 120 call into a
    // lasting link.
    EXPECT_EQ(A::state_(lc()), linkcontroller::eSTATE_SELCALL_CALL);
    const auto linked = of(events(), LCEVT_CALL_LINKED);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].selcall_type(), 4);
}

TEST_F(SelcallRxTest, RandomSelectiveCallsNeverBreakTheHandler) {
    start_selcall({{"gpsResponseEnabled", "1"}});
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced. The
    // loop checks no results: the test passes if the handler gets through without crashing or
    // throwing.
    std::mt19937 random(493);
    // Gives 0 to n - 1, so n must be above zero; the cast keeps the remainder unsigned.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const std::vector<int> codes = {120, 123, 116, 102, 124, 127, 126, 226, 125, 121, 122, 0, -1};
    for (int i = 0; i < 1000; ++i) {
        // The length runs from 0 to 7, so empty addresses come up too.
        std::string to(static_cast<size_t>(pick(8)), '0');
        // About one character in three is a digit; the rest are 0x20 to 0x7E, printable ASCII,
        // which a protobuf string field accepts as valid UTF-8.
        for (char& c : to) c = static_cast<char>(pick(3) == 0 ? '0' + pick(10) : 0x20 + pick(95));
        // Purely random text would seldom match the station, so about a third of the calls use an
        // address that the handler acts on.
        if (pick(3) == 0) to = std::vector<std::string>{"1234", "123456", "K1ABC", "0000", "1200", "9990"}[pick(6)];
        // The state is overwritten before each call with a value from 0 to 35, so calls also
        // arrive in states that normal operation may not combine with them.
        A::state_(lc()) = pick(36);
        hear(selcall(codes[pick(codes.size())], to));
        // Runs at 0, 25, 50 and so on up to 975; between these points, timers and links left by
        // earlier calls carry over into the next ones.
        if (i % 25 == 0) {
            A::go_idle(lc());
            settle();
        }
    }
}

}  // namespace
}  // namespace lc_test
