// The event pump: what the components post for the user interface is
// published on evt_be_pub, in a fixed order of sources, with its bytes
// unchanged.

#include <gmock/gmock.h>

#include "bus/clock.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "host_fixture.h"
#include "linkcontrollerrxmsg.pb.h"

namespace hosttest {
namespace {

using ::testing::ElementsAre;

// Takes the kind as an int so that a test can send a number for which the enum has no name, such
// as 9999.
std::string rx_event(int kind, const std::string& from) {
    LinkControllerRxMsg msg;
    msg.set_type(static_cast<MessageType>(kind));
    msg.set_from_address(from);
    msg.set_inbound(true);
    return msg.SerializeAsString();
}

std::string decode(int kind) {
    DecoderMsg msg;
    msg.set_type(static_cast<MessageType>(kind));
    return msg.SerializeAsString();
}

std::string sink_event(int kind) {
    AudioControlMsg msg;
    msg.set_type(static_cast<MessageType>(kind));
    return msg.SerializeAsString();
}

// Already in the form of a finished line, with its line feed, because the published payload is
// compared with it byte for byte.
const std::string log_line = "[12:00:00.000] [INFO] pump order marker\n";

TEST_F(HostTest, PumpPublishesSourcesInOrderAfterTheReplyOfTheRequestInFlight) {
    // The control thread waits for a radio that does not answer, while every
    // source fills up, last source first.
    world.silence("cat_ctrl_req");
    start();
    post_request(PTT_ON, "");
    // Waits until the request has left for the radio. From then on the control thread is held by
    // the missing answer, and the posts below pile up.
    ASSERT_TRUE(eventually([&] { return !world.requests().empty(); }));

    SettingsDbCtrlMsg change;
    change.set_type(OK);
    change.set_config_name("LinkTimeout");
    change.set_config_value("120");
    mailbox::settingsdb_events_be.post(change.SerializeAsString());
    mailbox::log.post(log_line);
    mailbox::sink_event_stub.post(sink_event(TX_ACTIVE));
    mailbox::decodermsg_stub.post(decode(DEC_MIL_STD_188_141A_ALE));
    mailbox::cat_events_stub.post(R"({"type":744})");
    mailbox::selcallcontroller_rxmsg.post(rx_event(LCEVT_CALL_LINKED, "first"));
    mailbox::selcallcontroller_rxmsg.post(rx_event(LCEVT_CALL_HUNGUP, "second"));
    std::this_thread::sleep_for(20ms);
    // Collects what has been published so far, and the index taken next marks its end. An event
    // that slipped out while the request was still open would lie before that mark, be missing
    // from the list below and fail the test.
    events();
    const size_t before = published.size();

    mailbox::cat_ctrl_rep.post("radio answers at last");
    // The log is the last source in the order, so once the marker has arrived the events of the
    // other sources have been published too.
    ASSERT_TRUE(await_log("pump order marker"));
    EXPECT_FALSE(mailbox::ctl_be_rep.empty()) << "the reply went out before the events";

    std::vector<int> kinds;
    for (size_t i = before; i < published.size(); ++i) {
        const BackendMsg& e = published[i];
        // Heartbeats and the host's own log lines can fall between the events at any moment, so
        // they are left out before the order is compared.
        if (e.type() == BACKEND_HEARTBEAT) continue;
        if (e.type() == LOG_EVENT && e.payload() != log_line) continue;
        kinds.push_back(e.type());
        EXPECT_NE(e.payload(), change.SerializeAsString()) << "setting changes stay inside";
    }
    // The sources come out in the reverse of the order in which they were posted, while the two
    // events from one mailbox keep theirs: "first" linked, then "second" hung up. The radio's type
    // 744 appears as CHANNEL.
    EXPECT_THAT(kinds, ElementsAre(LCEVT_CALL_LINKED, LCEVT_CALL_HUNGUP, CHANNEL,
                                   DEC_MIL_STD_188_141A_ALE, TX_ACTIVE, LOG_EVENT));
}

TEST_F(HostTest, ComponentEventsArePublishedUnderTheirKindWithTheirBytes) {
    start();
    const std::pair<mailbox::mailbox*, std::string> posted[] = {
        {&mailbox::selcallcontroller_rxmsg, rx_event(LCEVT_CALL_LINKED, "K1ABC")},
        {&mailbox::selcallcontroller_rxmsg, rx_event(LCRX_MIL_STD_188_141A_ALE, "W2XYZ")},
        {&mailbox::selcallcontroller_rxmsg, rx_event(9999, "unknown kinds pass too")},
        {&mailbox::decodermsg_stub, decode(DEC_CCIR_493_4)},
        {&mailbox::sink_event_stub, sink_event(TX_COMPLETE)},
        {&mailbox::sink_event_stub, sink_event(AUDIO_IF_GOOD)},
        {&mailbox::cat_events_stub, R"({"type":745,"voice":false,"ptt":true})"},
        {&mailbox::cat_events_stub, " \t{\"type\":751,\"squelch\":\"O\"}\r\n"},
        {&mailbox::cat_events_stub, R"({"type":-3})"},
    };
    for (const auto& [box, bytes] : posted) box->post(bytes);
    // The list is not in the pump's order, which takes radio events before decoder and sink
    // events, so each entry is searched for separately.
    for (const auto& [box, bytes] : posted) {
        int kind = 0;
        if (box == &mailbox::cat_events_stub) {
            // The first colon follows "type" in these texts, and stoi stops at the comma or brace:
            // 745 from the first one, -3 from the last. The blanks around the middle one must
            // survive into the payload.
            kind = std::stoi(bytes.substr(bytes.find(':') + 1));
        } else {
            LinkControllerRxMsg any;  // field 1 is the kind in each of these messages
            any.ParseFromString(bytes);
            kind = any.type();
        }
        EXPECT_TRUE(await_event([&](const BackendMsg& e) {
            return e.type() == kind && e.payload() == bytes;
        })) << "kind " << kind;
    }
}

TEST_F(HostTest, RequestsAndEventsWakeTheControlThreadWithTheClockHeldStill) {
    // Installed before the host starts so that its threads meet this clock from the beginning. It
    // is not advanced, so a wait that relies on time passing would not end, and the replies and
    // events below must come from the posts themselves.
    bus::manual_clock clock;
    bus::scoped_clock installed(clock);
    start();
    for (const char* payload : {"first", "second"}) {
        post_request(PTT_ON, payload);
        EXPECT_EQ(take_reply().payload(), std::string("cat_ctrl_rep|") + payload);
        const std::string event = rx_event(LCEVT_CALL_LINKED, payload);
        mailbox::selcallcontroller_rxmsg.post(event);
        EXPECT_TRUE(await_event([&](const BackendMsg& e) { return e.payload() == event; }));
    }
    // The clock objects are locals and would be destroyed before the fixture's host, so the host
    // has to end here while they still exist.
    host.reset();  // the heartbeat reads the clock until it ends
}

TEST_F(HostTest, RadioEventTextThatIsNotATypedJsonObjectIsDroppedWithOneLine) {
    start();
    // The kind must be a JSON integer that fits 32 bits: 4294967296 is 2 to the power of 32. The
    // text with the embedded zero is given its length of 13, as it would otherwise end at the
    // zero. The 100000 nested brackets would exhaust the stack of a parser that recurses without a
    // limit.
    const std::vector<std::string> bad = {
        "",
        "not json",
        R"([744])",
        R"("744")",
        R"({"type":"744"})",
        R"({"type":744.5})",
        R"({"type":4294967296})",
        R"({"voice":true})",
        R"({"type":744)",
        R"({"type":744}{"type":745})",
        R"({"type":744} x)",
        std::string("{\"type\":744\0}", 13),
        "\xff\xfe\x00\x01",
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const auto& text : bad) mailbox::cat_events_stub.post(text);
    // A good event posted last into the same mailbox: once it is published, the pump has got past
    // the bad ones.
    mailbox::cat_events_stub.post(R"({"type":746,"scanning":true})");
    ASSERT_TRUE(await_event([](const BackendMsg& e) { return e.type() == SCANNING; }));
    ASSERT_TRUE(eventually([&] { return count_logs("failed to deserialize_json") >= bad.size(); }));
    // The wait above ends as soon as enough lines are there. This check also catches a text that
    // was logged twice.
    EXPECT_EQ(count_logs("failed to deserialize_json"), bad.size());
    for (const auto& e : events())
        for (const auto& text : bad) EXPECT_NE(e.payload(), text);
}

}  // namespace
}  // namespace hosttest
