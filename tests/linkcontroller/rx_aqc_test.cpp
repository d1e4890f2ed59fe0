// AQC-ALE transmissions heard by the modem: a call answered while idle and
// inside a link, the leaving station, the caller's side of the handshake
// (acknowledgement, third-leg data message, a third station calling), the
// called side's link-up, the AQC ALLCALL, and random decodes.
#include <random>

#include "aqc_rig.h"

namespace lc_test {
namespace {

// Drives one call addressed to this station through the idle state and checks the three places
// where the reaction shows: the encoder message, the timers and station lists, and the events for
// the user.
TEST_F(AqcRxTest, ACallWhileIdleIsAnswered) {
    start_aqc();
    // The hold is started by hand so that the is_stopped check further down shows that answering
    // ends it. Without this line the check would say nothing about the answer.
    A::start_timer(lc(), A::scan_resume_timer_(lc()), 1250);
    auto call = aqc({"ABC"});
    call.set_resource_type(11);
    hear(call);

    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_RESPONSE_TX);
    const EncoderMsg r = only_sent();
    EXPECT_EQ(r.type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(r.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    // The answer swaps the two ends of the call: the caller XYZ becomes the destination and ABC,
    // the address that was called, becomes the sender.
    ASSERT_EQ(r.to_address_size(), 1);
    EXPECT_EQ(r.to_address(0), "XYZ");
    EXPECT_EQ(r.from_address(), "ABC");
    EXPECT_EQ(r.preamble_len(), 0);
    EXPECT_EQ(r.from_word_type(), 5);
    EXPECT_EQ(running_for(A::tx_timer_(lc())), 60000);
    EXPECT_TRUE(A::scan_resume_timer_(lc()).is_stopped());
    // An answer given from idle leaves this timer stopped. The answers given inside a link, or
    // while waiting for another station, are expected to start it at 7000 ms.
    EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::is_called_station(lc(), "XYZ"));
    EXPECT_EQ(A::aqc_resource_type_(lc()), 11);
    EXPECT_TRUE(log.in_order({"RESOURCE TYPE IS: 11", "sending AQC response"})) << log.dump();

    const auto ev = events();
    // The order matters here: the handler acts on the call first, so the status of the answer
    // comes before the event that describes the decode.
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_CALL_STATUS, LCEVT_USER_STATUS_MESSAGE,
                                           LCRX_MIL_STD_188_141A_AQC}));
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending AQC Response..."});
    EXPECT_EQ(ev[0].channel_name(), "CH1");
    EXPECT_EQ(ev[0].frequency(), kCh1);
    const auto e = ev[2];
    EXPECT_TRUE(e.handshake());
    EXPECT_EQ(e.selcall_type(), 5);
    EXPECT_EQ(e.message_type(), 120);
    EXPECT_EQ(e.network_name(), "AQC");
    EXPECT_EQ(e.from_address_type(), "TIS");
}

// Two decodes that must cause no transmission: a TWAS conclusion gives a log line and no event,
// while a call with an empty address list is still shown, but without the handshake mark.
TEST_F(AqcRxTest, TwasCallsAndCallsWithoutAddressChangeNothingWhileIdle) {
    start_aqc();
    // The sender address mixes a printable '<', which must appear unchanged in the log, with a
    // control byte, which must not appear raw.
    hear(aqc({"ABC"}, "X<Y\x01", "TWAS"));
    EXPECT_TRUE(log.has("heard TWS: X<Y")) << log.dump();
    EXPECT_FALSE(log.has("\x01")) << "received addresses are escaped";
    EXPECT_TRUE(events().empty());

    hear(aqc({}));
    const auto e = only(events(), LCRX_MIL_STD_188_141A_AQC);
    EXPECT_FALSE(e.handshake());
    EXPECT_EQ(e.selcall_type(), 5);
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

// Walks one link through three decodes whose order matters: a stranger is ignored, the partner's
// message renews the link, and the partner's TWAS ends it. The last step leaves nothing for the
// others to act on.
TEST_F(AqcRxTest, InsideALinkOnlyTheLinkedStationIsHeard) {
    start_aqc({{"reporting", "1"}}, "SHARES");
    linked_with("XYZ");

    hear(aqc({"ABC"}, "C"));
    EXPECT_TRUE(log.has("already linked with XYZ ignoring message from C")) << log.dump();
    EXPECT_TRUE(events().empty());

    // The decode names no other sender, so it comes from the helper's default station, XYZ, which
    // is the linked one. The inlink mark makes it a message within the link instead of a new call.
    auto noarq = aqc({"ABC"});
    noarq.set_inlink(true);
    noarq.set_message("HELLO");
    // The clock moves on before the message. The activity timer is then expected at its full
    // 360000 ms, so hearing the partner keeps the link alive.
    advance(500ms);
    hear(noarq);
    EXPECT_TRUE(log.has("received noarq DTM message while in link"));
    auto ev = events();
    EXPECT_EQ(kinds(ev), std::vector<int>{LCEVT_DTM_MESSAGE_RECVD});
    EXPECT_EQ(ev[0].message(), "HELLO");
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);

    // Scan mode is switched on just before the link ends so that the return to idle has a scan to
    // resume; the SCAN_RESUME request is checked below.
    A::scan_mode_(lc()) = true;
    hear(aqc({"ABC"}, "XYZ", "TWAS"));
    EXPECT_TRUE(log.has(" other tcvr XYZ left link, quietly unlinking"));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    ev = events();
    EXPECT_EQ(of(ev, LCEVT_CALL_HUNGUP).size(), 1u);
    // A TWAS that ends the link is reported as a hang-up and a status text. The decode itself gets
    // no event.
    EXPECT_TRUE(of(ev, LCRX_MIL_STD_188_141A_AQC).empty());
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Other transceiver unlinked."});
    EXPECT_EQ(radio_requests(SCAN_RESUME).size(), 1u);
    const auto unlinked = reports->calls("shares_unlinked");
    ASSERT_EQ(unlinked.size(), 1u);
    EXPECT_EQ(unlinked[0].from, "XYZ");
    EXPECT_EQ(unlinked[0].to, "ABC");
    EXPECT_EQ(unlinked[0].hz, kCh1);
}

// A fresh call from the partner replaces the link instead of being taken as traffic in it: XYZ
// moves from the linked list back to the called list, and the link's activity timer gives way to
// the 7000 ms response timer.
TEST_F(AqcRxTest, ANewCallFromTheLinkedStationIsAnsweredAgain) {
    start_aqc();
    linked_with("XYZ");
    // The stored value 11 and the 3 carried by the call differ on purpose, so the final check can
    // tell which one survives. From idle, by contrast, the value in the call is the one that gets
    // stored.
    A::aqc_resource_type_(lc()) = 11;
    auto call = aqc({"ABC"});
    call.set_resource_type(3);
    hear(call);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_RESPONSE_TX);
    EXPECT_FALSE(A::is_linked_station(lc(), "XYZ"));
    EXPECT_TRUE(A::is_called_station(lc(), "XYZ"));
    EXPECT_TRUE(A::link_activity_timer_(lc()).is_stopped());
    EXPECT_EQ(running_for(A::call_response_timer_(lc())), 7000);
    EXPECT_EQ(A::aqc_resource_type_(lc()), 11) << "the link's resource type is kept";
    EXPECT_EQ(only_sent().subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_TRUE(only(events(), LCRX_MIL_STD_188_141A_AQC).handshake());
}

// Covers the caller's second step: the expected station has answered, and the acknowledgement
// depends on whether the call was made for a link, without one, or as an LQA test.
TEST_F(AqcRxTest, TheExpectedResponseIsAcknowledged) {
    struct Case {
        const char* name;
        bool no_link;
        bool lqa_test;
        // Expected from_word_type of the acknowledgement: 5 for an ordinary link, 3 for both other
        // kinds of call.
        int conclusion;
        // Whether XYZ is on the linked list afterwards. A no-link call still puts it there; the
        // LQA test counts a reply in lqa_poll_replies_ instead.
        bool linked;
    };
    for (const Case c : {Case{"link", false, false, 5, true}, Case{"no link", true, false, 3, true},
                         Case{"LQA test", false, true, 3, false}}) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt for each row so that timers, lists and queued events of the
        // previous acknowledgement cannot satisfy the checks of the next one.
        TearDown();
        SetUp();
        start_aqc();
        // The same two levels go into every channel, so the test does not depend on which one is
        // current. The acknowledgement must carry them as lqa_ber 7 and lqa_sinad 22.
        for (auto& ch : A::channels_(lc())) {
            ch.spare_level_a = 7;
            ch.spare_level_b = 22;
        }
        calling("XYZ");
        A::no_link_call_(lc()) = c.no_link;
        A::lqa_poll_active_(lc()) = c.lqa_test;
        hear(aqc({"ABC"}));

        EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_ACK_TX);
        const EncoderMsg ack = only_sent();
        EXPECT_EQ(ack.subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
        EXPECT_EQ(ack.to_address(0), "XYZ");
        EXPECT_EQ(ack.from_address(), "ABC");
        EXPECT_EQ(ack.from_word_type(), c.conclusion);
        EXPECT_EQ(ack.lqa_ber(), 7);
        EXPECT_EQ(ack.lqa_sinad(), 22);
        EXPECT_EQ(A::is_linked_station(lc(), "XYZ"), c.linked);
        EXPECT_EQ(A::lqa_poll_replies_(lc()), c.lqa_test ? 1 : 0);
        EXPECT_TRUE(A::call_response_timer_(lc()).is_stopped());
        EXPECT_EQ(running_for(A::ack_timer_(lc())), 5000);
        EXPECT_TRUE(log.has("sending AQC ack"));
        EXPECT_EQ(only(events(), LCRX_MIL_STD_188_141A_AQC).handshake(), !c.lqa_test);
    }
}

// When a text is waiting, the caller's third transmission carries the first block of it in place
// of a plain acknowledgement.
TEST_F(AqcRxTest, AWaitingMessageGoesOutOnTheThirdLegBlockByBlock) {
    start_aqc({{"ArqRetryCount", "4"}});
    calling("XYZ");
    const std::string text(200, 'm');
    // These flags, the text, the queue and the block count must be in place before the response is
    // heard, because the handler chooses between acknowledgement and data message at that moment.
    A::aqc_dtm_call_(lc()) = true;
    A::dtm_arq_(lc()) = true;
    A::call_message_(lc()) = text;
    A::dtm_block_count_(lc()) = A::dtm_queue_text(lc(), text);
    // Both counters start at zero so that the values 2 and 4 found later show a refill. The 4
    // comes from the ArqRetryCount setting given to start_aqc.
    A::retries_left_(lc()) = 0;
    A::arq_retries_left_(lc()) = 0;
    hear(aqc({"ABC"}));

    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_DTM_TX);
    const EncoderMsg dtm = only_sent();
    EXPECT_EQ(dtm.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
    EXPECT_EQ(dtm.to_address(0), "XYZ");
    EXPECT_EQ(dtm.preamble_len(), 2000);
    EXPECT_EQ(dtm.from_word_type(), 5);
    EXPECT_EQ(dtm.message(), text.substr(0, 91)) << "the first block, not the whole text";
    EXPECT_EQ(dtm.dtm_block(), 4);
    EXPECT_TRUE(dtm.dtm_arq());
    EXPECT_TRUE(dtm.dtm_tis());
    EXPECT_EQ(A::dtm_tx_queue_(lc()).size(), 3u);
    // call_message_ shrinks from the whole text to the block on the air: of 200 characters the
    // first 91 are sent now, and the other 109 have to follow in later blocks.
    EXPECT_EQ(A::call_message_(lc()), text.substr(0, 91));
    EXPECT_EQ(A::retries_left_(lc()), 2);
    EXPECT_EQ(A::arq_retries_left_(lc()), 4);
    EXPECT_TRUE(log.has("sending AQC DTM on third leg"));
    EXPECT_EQ(statuses(events()), std::vector<std::string>{"Sending AQC Response..."});
}

// The same third station is heard twice while an answer from XYZ is due. Its TWAS is logged and
// the wait goes on; its call to ABC makes the station drop its own call and answer.
TEST_F(AqcRxTest, AThirdStationCallingWhileWeWaitTakesOverTheChannel) {
    start_aqc();
    calling("XYZ");
    hear(aqc({"ABC"}, "C", "TWAS"));
    EXPECT_TRUE(log.in_order({"got call from station C while waiting for XYZ...", "heard TWS: C"}))
        << log.dump();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_RESPONSE_WAIT);

    hear(aqc({"ABC"}, "C"));
    const auto ev = events();
    // Giving up the call to XYZ is told to the user in two events, a failed link and an abort
    // naming the channel, besides those for the answer to C.
    const auto failed = only(ev, LCEVT_LINK_FAILED);
    EXPECT_EQ(failed.message(), "Channel busy, try again later.");
    const auto aborted = only(ev, LCEVT_LBT_ABORT);
    EXPECT_EQ(aborted.channel_name(), "CH1");
    EXPECT_EQ(aborted.frequency(), kCh1);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_RESPONSE_TX);
    const EncoderMsg r = only_sent();
    EXPECT_EQ(r.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_EQ(r.to_address(0), "C");
    EXPECT_EQ(r.from_address(), "ABC");
    // The answer goes out, and is reported, on the channel C was heard on.
    const auto status = only(ev, LCEVT_CALL_STATUS);
    EXPECT_EQ(status.channel_name(), "CH1");
    EXPECT_EQ(status.frequency(), kCh1);
    EXPECT_EQ(statuses(ev), std::vector<std::string>{"Sending ALE Response..."});
    EXPECT_TRUE(log.has("sending ALE response"));
    EXPECT_TRUE(only(ev, LCRX_MIL_STD_188_141A_AQC).handshake());
    // The called list must change hands along with the answer. The acknowledgement wait compares
    // senders with this list, so an entry left for XYZ would let the wrong station complete the
    // link.
    EXPECT_FALSE(A::is_called_station(lc(), "XYZ"));
    EXPECT_TRUE(A::is_called_station(lc(), "C"));
    EXPECT_EQ(running_for(A::call_response_timer_(lc())), 7000);
}

// The called side's last step: after its response went out, it waits for the caller's
// acknowledgement, and the link comes into being when that arrives from the station on the called
// list.
TEST_F(AqcRxTest, TheCallersAcknowledgementLinksTheCalledStation) {
    start_aqc({{"reporting", "1"}}, "SHARES");
    on_ch1(S::eSTATE_AQC_ACK_WAIT);
    A::add_called_station(lc(), "XYZ");
    A::start_timer(lc(), A::ack_timer_(lc()), 5000);
    // This frequency differs from that of CH1, so the link event below shows its source: it must
    // carry 7102500, where the radio is, and still name the channel CH1.
    A::radio_frequency_(lc()) = 7102500.0;

    hear(aqc({"ABC"}, "C"));
    EXPECT_TRUE(log.has("ignoring response from unknown station C expecting XYZ..."));
    EXPECT_TRUE(events().empty());

    hear(aqc({"ABC"}));
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    EXPECT_TRUE(A::ack_timer_(lc()).is_stopped());
    EXPECT_TRUE(A::aqc_linked_(lc()));
    EXPECT_TRUE(A::is_linked_station(lc(), "XYZ"));
    EXPECT_EQ(running_for(A::link_activity_timer_(lc())), 360000);
    const auto ev = events();
    // The link quality comes first, then the link, then the decode that caused both.
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_LQA, LCEVT_CALL_LINKED,
                                           LCRX_MIL_STD_188_141A_AQC}));
    // The inbound pair, 12 and 25, belongs to the decode just heard; the outbound pair is kept
    // apart from it, so swapped directions would be noticed.
    EXPECT_EQ(ev[0].ber_inbound(), 12);
    EXPECT_EQ(ev[0].sinad_inbound(), 25);
    EXPECT_EQ(ev[0].ber_outbound(), 31);
    EXPECT_EQ(ev[0].sinad_outbound(), 31);
    EXPECT_EQ(ev[1].to_address(), "?@?");
    EXPECT_EQ(ev[1].from_address(), "XYZ");
    EXPECT_EQ(ev[1].frequency(), 7102500.0);
    EXPECT_TRUE(ev[1].aqc_link());
    EXPECT_EQ(ev[1].selcall_type(), 5);
    EXPECT_EQ(ev[1].channel_name(), "CH1");
    EXPECT_TRUE(ev[2].inbound());
    EXPECT_FALSE(ev[2].handshake());
    const auto linked = reports->calls("shares_linked");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].from, "XYZ");
    EXPECT_EQ(linked[0].to, "ABC");
}

// An ALLCALL skips the three-way handshake: one decode takes the station from idle to linked, and
// the message that came with it travels in the link event.
TEST_F(AqcRxTest, AnAllcallLinksAtOnceWithoutAReport) {
    start_aqc({{"reporting", "1"}}, "SHARES");
    auto allcall = aqc({"@?@"});
    allcall.set_message("NET CHECK");
    hear(allcall);
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_LINKED);
    EXPECT_TRUE(log.has("Received AQC ALLCALL, linked"));
    const auto ev = events();
    EXPECT_EQ(kinds(ev), (std::vector<int>{LCEVT_LQA, LCEVT_CALL_LINKED,
                                           LCRX_MIL_STD_188_141A_AQC}));
    const auto& linked = ev[1];
    EXPECT_EQ(linked.to_address(), "@?@");
    EXPECT_EQ(linked.from_address(), "XYZ");
    EXPECT_EQ(linked.frequency(), kCh1);
    EXPECT_EQ(linked.group_size(), 8);
    EXPECT_EQ(linked.group_name(), "ALLCALL");
    EXPECT_EQ(linked.message(), "NET CHECK");
    const auto& e = ev[2];
    EXPECT_TRUE(e.inbound());
    EXPECT_TRUE(e.handshake());
    EXPECT_EQ(e.group_size(), 8);
    EXPECT_EQ(e.group_name(), "ALLCALL");
    EXPECT_TRUE(e.has_message());
    // Reporting is on and the network uses SHARES, the same setup in which an acknowledged link
    // does produce this report. Its absence is therefore a property of the ALLCALL.
    EXPECT_TRUE(reports->calls("shares_linked").empty());

    // The second half needs a new fixture because the first one ends linked. With EnableAllcall
    // off, the same decode is still shown, but without a handshake, and the state stays idle.
    TearDown();
    SetUp();
    start_aqc({{"EnableAllcall", "0"}});
    hear(allcall);
    const auto others = only(events(), LCRX_MIL_STD_188_141A_AQC);
    EXPECT_FALSE(others.handshake());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_IDLE);
}

TEST_F(AqcRxTest, ACallInAStateWithoutHandlingIsOnlyShown) {
    start_aqc();
    on_ch1(S::eSTATE_AQC_CALL_TX);
    hear(aqc({"ABC"}));
    // The log prints the state as a number, so this text depends on eSTATE_AQC_CALL_TX having the
    // value 16; renumbering the states changes it.
    EXPECT_TRUE(log.has("got AQC message in state 16"));
    EXPECT_EQ(only(events(), LCRX_MIL_STD_188_141A_AQC).type(), LCRX_MIL_STD_188_141A_AQC);
    EXPECT_TRUE(encoded().empty());
    EXPECT_EQ(A::state_(lc()), S::eSTATE_AQC_CALL_TX);
}

// Makes no checks of its own: it passes if the handler survives 1500 random decodes in the states
// where AQC messages are handled.
TEST_F(AqcRxTest, RandomDecodesNeverCrash) {
    start_aqc();
    // The fixed seed repeats the same run for a given build. Another compiler may give another
    // sequence, since some draws are made within one argument list, where C++ leaves the order
    // open.
    std::mt19937 rng(57);
    const std::vector<std::string> addresses{"ABC", "XYZ", "C", "@?@", "", "A\xff\x01"};
    const int32_t states[] = {S::eSTATE_IDLE, S::eSTATE_AQC_LINKED,
                              S::eSTATE_AQC_CALL_RESPONSE_WAIT, S::eSTATE_AQC_ACK_WAIT,
                              S::eSTATE_AQC_DTM_ARQ_WAIT};
    const char* const conclusions[] = {"TIS", "TWAS", "INLINK", ""};
    for (int i = 0; i < 1500; ++i) {
        const int32_t state = states[rng() % 5];
        // State and lists are set up afresh on every seventh round, or when the handler has left
        // the drawn state. Otherwise the decode meets whatever the previous ones left behind,
        // which tests sequences as well as single messages.
        if (i % 7 == 0 || A::state_(lc()) != state) {
            on_ch1(state);
            A::add_called_station(lc(), "XYZ");
            A::add_linked_station(lc(), "XYZ");
            A::aqc_dtm_call_(lc()) = rng() % 2;
            A::lqa_poll_active_(lc()) = rng() % 4 == 0;
            if (rng() % 2) A::dtm_block_count_(lc()) = A::dtm_queue_text(lc(), std::string(rng() % 300, 'x'));
        }
        std::vector<std::string> to;
        // Draws zero, one or two addresses, so decodes without a destination occur as often as the
        // others.
        for (unsigned n = rng() % 3; n > 0; --n) to.push_back(addresses[rng() % addresses.size()]);
        DecoderMsg d = aqc(to, addresses[rng() % addresses.size()], conclusions[rng() % 4]);
        d.set_got_ack(rng() % 2);
        d.set_got_nak(rng() % 2);
        d.set_inlink(rng() % 2);
        d.set_link_terminate(rng() % 4 == 0);
        d.set_ack_wanted(rng() % 2);
        d.set_nak_wanted(rng() % 3 == 0);
        d.set_transaction_code(rng() % 5 == 0);
        d.set_dtm_sequence(rng() % 2);
        d.set_resource_type(static_cast<int32_t>(rng()));
        std::string text(rng() % 200, '\0');
        // Every byte value can occur, including zero and bytes that are not valid text, so the
        // length of the message cannot be taken from a terminator.
        for (auto& ch : text) ch = static_cast<char>(rng());
        d.set_message(text);
        hear(d);
        if (i % 50 == 0) settle();
    }
    settle();
}

}  // namespace
}  // namespace lc_test
