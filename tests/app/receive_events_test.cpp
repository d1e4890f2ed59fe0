// The receive dispatcher: routing, link-controller events and replies,
// received calls and their records.

#include <QThread>

#include <thread>

#include "bus/clock.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "receive_fixture.h"

namespace apptest {
namespace {

using events = receive_test;

// The cast lets tests work with plain type numbers, including ones such as 99999 that stand for no
// handled message. Other fields stay unset until a test fills them.
LinkControllerRxMsg rx(int type) {
    LinkControllerRxMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    return msg;
}

// signals_ is not cleared between the rounds, so the single check at the end covers every type in
// the list and the empty delivery too.
TEST_F(events, types_without_a_handler_say_so_and_raise_nothing) {
    for (int type : {0, 700, 701, 821, 834, 842, 852, 907, 908, 911, 913, 920, 1027, 1048, 2011,
                     99999}) {
        const auto err = stderr_of([&] { deliver(type, rx(type)); });
        // The newline closes the number, so a longer number that merely begins with the same
        // digits cannot pass for the expected one.
        EXPECT_NE(err.find(" Unhandled response " + std::to_string(type) + "\n"), std::string::npos)
            << type << ": " << err;
        EXPECT_NE(err.find("void backend_stub_qt::backend_recv(const char*, uint32_t):"),
                  std::string::npos);
    }
    // No bytes at all is still a valid protobuf message with its fields at their defaults, so it
    // is reported as type 0 and not as a parse failure.
    const auto err = stderr_of([&] { deliver(std::string()); });
    EXPECT_NE(err.find(" Unhandled response 0"), std::string::npos);
    EXPECT_TRUE(signals_.all().empty());
}

// Unlike the unhandled types above, these must stay silent on both outputs, stderr and Qt's log.
// The log recorder is created first so that it sees the whole run.
TEST_F(events, ignored_types_leave_no_trace) {
    qt_log qt;
    const auto err = stderr_of([&] {
        for (int type : {1035, 509, 510, 511, 512, 513, 518, 519}) deliver(type, rx(type));
    });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(signals_.all().empty());
    EXPECT_TRUE(qt.all().empty());
}

TEST_F(events, plain_events_raise_their_signal) {
    const std::vector<std::pair<int, std::string>> table{
        {1022, "callDetect"},     {1023, "testSent"},          {1024, "callSent"},
        {1025, "messageSent"},    {1026, "messageAcked"},      {1028, "messageResending"},
        {1029, "cwIdSent"},       {1030, "revertiveSent"},     {1031, "messageAbort"},
        {1038, "sounding"},       {1039, "soundingComplete"},  {1042, "anycallLinking"},
        {1044, "netcallLinking"}, {1049, "aleHandshakeComplete"}, {1053, "sendingPosition"},
        {1046, "dtmMessageSent"}, {1047, "dtmMessageAbort"}};
    // signals_ collects until it is cleared. Comparing the full list of names also catches a
    // second signal raised by the same event.
    for (const auto& [type, name] : table) {
        signals_.clear();
        deliver(type, rx(type));
        EXPECT_EQ(signals_.names(), std::vector<std::string>{name}) << type;
    }
    qt_log qt;
    signals_.clear();
    // These two decoder events end in a log line alone: no signal may come with it.
    deliver(1020, rx(1020));
    deliver(1021, rx(1021));
    EXPECT_TRUE(signals_.all().empty());
    EXPECT_TRUE(qt.contains("Received CCIR DECODER_ABORT_EVENT"));
    EXPECT_TRUE(qt.contains("Received ALE DECODER_ABORT_EVENT"));
}

TEST_F(events, decoded_events_carry_their_fields) {
    auto msg = rx(1036);
    msg.set_channel_name("CH1");
    msg.set_frequency(7102500.0);
    // The length is given because the text holds a NUL: 9 characters, the NUL and 4 more make 14.
    // The signals below must carry "link lost", the part before the NUL.
    msg.set_message(std::string("link lost\0tail", 14));
    msg.set_inbound(true);
    msg.set_handshake(true);

    deliver(1036, msg);
    auto all = signals_.all();
    // Type 1036 raises two signals in a fixed order: the plain abort first, then the one with
    // channel and frequency.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "messageAbort");
    EXPECT_EQ(all[1].name, "lbtAbort");
    EXPECT_EQ(all[1].args, (QVariantList{"CH1", 7102500.0}));

    // One message with all these fields set serves every row, so each row shows which of them its
    // signal picks and in what order.
    const std::vector<std::pair<int, raised>> table{
        {1037, {"lbtDetect", {"CH1", 7102500.0}}},
        {1032, {"linkFailed", {"link lost"}}},
        {1034, {"notInLink", {7102500.0}}},
        {1040, {"userEventMessage", {"link lost"}}},
        {1043, {"userStatusMessage", {"link lost"}}},
        {1045, {"dtmTransferStatus", {"link lost", true}}},
        {1051, {"aleTestSent", {7102500.0, true}}},
    };
    for (const auto& [type, expected] : table) {
        signals_.clear();
        msg.set_type(static_cast<MessageType>(type));
        deliver(type, msg);
        const auto got = signals_.single();
        EXPECT_EQ(got.name, expected.name) << type;
        EXPECT_EQ(got.args, expected.args) << type;
    }
}

TEST_F(events, lqa_exchange_logs_then_signals) {
    qt_log qt;
    // Four different values make a swap visible, be it of inbound with outbound or of BER with
    // SINAD, both in the arguments and in the log text.
    auto msg = rx(1041);
    msg.set_ber_inbound(11);
    msg.set_sinad_inbound(12);
    msg.set_ber_outbound(13);
    msg.set_sinad_outbound(14);
    deliver(1041, msg);
    EXPECT_EQ(signals_.single().name, "lqaExchange");
    EXPECT_EQ(signals_.single().args, (QVariantList{11, 12, 13, 14}));
    EXPECT_TRUE(qt.contains("Received LQA data:"));
    EXPECT_TRUE(qt.contains("inbound: BER: 11 SINAD: 12"));
    EXPECT_TRUE(qt.contains("outbound: BER: 13 SINAD: 14"));
}

TEST_F(events, gps_event_fix_no_fix_and_broken_bytes) {
    // The status decides, not the coordinates: latitude and longitude are set here, yet with the
    // status unset the event counts as having no fix. With status 3 the same position is raised.
    auto msg = rx(1052);
    msg.set_lat(45.5);
    msg.set_lon(-122.25);
    deliver(1052, msg);
    EXPECT_EQ(signals_.single().name, "gpsNoFix");

    signals_.clear();
    msg.set_status(3);
    deliver(1052, msg);
    EXPECT_EQ(signals_.single().name, "gpsFix");
    EXPECT_EQ(signals_.single().args, (QVariantList{45.5, -122.25}));

    signals_.clear();
    qt_log qt;
    // Each 0xff byte announces a further byte, so the data ends inside a field tag and cannot be
    // parsed. For this type nothing is raised then, where 1032 in the next test still raises its
    // signal.
    deliver_raw(1052, "\xff\xff\xff");
    EXPECT_TRUE(signals_.all().empty());
    EXPECT_TRUE(qt.contains("FAILED TO PARSE"));
}

TEST_F(events, a_broken_event_still_raises_with_what_was_decoded) {
    qt_log qt;
    auto msg = rx(1032);
    msg.set_message("partial");
    // The whole message comes first and a lone unfinished tag byte after it. Parsing fails at the
    // end, but the text read before that stays in the message and reaches the signal.
    deliver_raw(1032, msg.SerializeAsString() + "\xff");
    EXPECT_EQ(signals_.single().name, "linkFailed");
    EXPECT_EQ(signals_.single().args, QVariantList{"partial"});
    EXPECT_TRUE(qt.contains("FAILED TO PARSE"));
}

// The values differ from one another so that a field in the wrong position shows. The timestamp of
// 5000000000 is above the 32-bit limit of 4294967295 and would not survive being narrowed.
LinkControllerRxMsg status_fields(int type) {
    auto msg = rx(type);
    msg.set_to_address("ME");
    msg.set_from_address("YOU");
    msg.set_message("hi");
    msg.set_selcall_type(6);
    msg.set_message_type(116);
    msg.set_category(3);
    msg.set_ber(20);
    msg.set_sinad(21);
    msg.set_frequency(7102000.0);
    msg.set_channel_name("CH1");
    msg.set_network_name("NET");
    msg.set_timestamp(5000000000LL);
    msg.set_orderwire(0x80);
    return msg;
}

// The two signals share their list except for positions 3 and 4: linked has the selcall type first
// (6, 116), callStatus the message type first (116, 6). QML code that reads them by index depends
// on this difference.
TEST_F(events, linked_and_call_status_order_positions_three_and_four_apart) {
    auto msg = status_fields(1033);
    auto* one = msg.add_traffic_channels();
    one->set_name("T1");
    one->set_frequency(5000000.0);
    auto* two = msg.add_traffic_channels();
    two->set_name("T2");
    two->set_frequency(6000000.0);
    deliver(1033, msg);
    deliver(1050, status_fields(1050));

    const auto all = signals_.all();
    ASSERT_EQ(all.size(), 2u);
    const QVariantList common_head{"ME", "YOU", "hi"};
    const QVariantList common_tail{3, 20, 21, 7102000.0, "CH1", "NET",
                                   QVariant(qlonglong(5000000000LL))};
    EXPECT_EQ(all[0].name, "linked");
    EXPECT_EQ(all[0].args[0].toList(), (common_head + QVariantList{6, 116} + common_tail));
    // Comparing variants converts between number types, so equality alone would not prove the
    // type. Index 11 is the timestamp: 3 entries of the head, 2 types and 6 of the tail come
    // before it.
    EXPECT_EQ(all[0].args[0].toList()[11].type(), QVariant::LongLong);
    EXPECT_EQ(all[0].args[1], 0x80);
    // Names and frequencies travel as two parallel lists: entry i of both describes the same
    // traffic channel.
    EXPECT_EQ(all[0].args[2].toList(), (QVariantList{"T1", "T2"}));
    EXPECT_EQ(all[0].args[3].toList(), (QVariantList{5000000.0, 6000000.0}));
    EXPECT_EQ(all[1].name, "callStatus");
    EXPECT_EQ(all[1].args[0].toList(), (common_head + QVariantList{116, 6} + common_tail));

    signals_.clear();
    // With no traffic channels the two arguments are still there, as empty lists, so handlers can
    // rely on the number of arguments.
    deliver(1033, status_fields(1033));
    EXPECT_EQ(signals_.single().args[2].toList(), QVariantList{});
    EXPECT_EQ(signals_.single().args[3].toList(), QVariantList{});
}

TEST_F(events, control_replies_fail_with_set_command_failed) {
    LinkControllerCtrlMsg reply;
    // A reply of type OK is the quiet case: it raises nothing. The loop below sends ERR and
    // expects both a line on stderr and the signal.
    reply.set_type(OK);
    deliver(827, reply);
    EXPECT_TRUE(signals_.all().empty());

    for (int type : {759, 800, 806, 810, 816, 820, 822, 833, 835, 841, 845, 851}) {
        signals_.clear();
        reply.set_type(ERR);
        const auto err = stderr_of([&] { deliver(type, reply); });
        EXPECT_NE(err.find(" unexpected response: 1"), std::string::npos) << type;
        EXPECT_EQ(signals_.single().name, "LinkControllerCtrlError") << type;
        EXPECT_EQ(signals_.single().args, QVariantList{"Set command failed"});
    }
    // The engine's answer to a request it does not route: an empty payload.
    signals_.clear();
    // Success has to be stated: an empty payload has no OK in it, so it ends in the same signal as
    // an ERR reply.
    deliver_raw(823, "");
    EXPECT_EQ(signals_.single().name, "LinkControllerCtrlError");
}

// A refused call has no event of its own: the reply is all its window
// hears of it, reason and destination included.
TEST_F(events, transmit_replies_tell_a_refusal_to_the_window) {
    LinkControllerTxMsg reply;
    reply.set_type(OK);
    reply.set_to_address("K1ABC");
    // The destination is already set here, which shows that an accepted request raises nothing
    // whatever else its reply carries.
    EXPECT_EQ(stderr_of([&] { deliver(2006, reply); }), "");
    EXPECT_TRUE(signals_.all().empty());
    reply.set_type(ERR);
    reply.set_refusal("No channel of the network to call on, nothing sent.");
    // The range ends at 2010 because 2011 has no handler; it is in the list of the unhandled types
    // above. The destination set for the OK reply is still in the message and comes out as the
    // second argument.
    for (int type = 2001; type <= 2010; ++type) {
        signals_.clear();
        const auto err = stderr_of([&] { deliver(type, reply); });
        EXPECT_NE(err.find(" unexpected response: 1"), std::string::npos) << type;
        EXPECT_EQ(signals_.single().name, "requestRefused") << type;
        EXPECT_EQ(signals_.single().args,
                  (QVariantList{"No channel of the network to call on, nothing sent.", "K1ABC"}));
    }
    // An engine that gives no reason, or an answer with nothing in it (a
    // request type it does not route), is still a refusal.
    for (const std::string& payload : {LinkControllerTxMsg().SerializeAsString(), std::string()}) {
        signals_.clear();
        stderr_of([&] { deliver_raw(2005, payload); });
        EXPECT_EQ(signals_.single().name, "requestRefused");
        // With no reason in the reply a fixed sentence takes its place, and the destination is
        // empty, so the window has a text to show in either case.
        EXPECT_EQ(signals_.single().args,
                  (QVariantList{"The link controller refused the request.", ""}));
    }
}

// ---- received calls ----

class received_calls : public receive_test {
protected:
    // Records are stamped from this clock, which stands still, so they can be compared whole: the
    // expected time is 1700000123. The scoped clock is declared second because it refers to the
    // manual one, and is therefore destroyed first.
    bus::manual_clock clock{bus::time_point{std::chrono::seconds{1'700'000'123}}};
    bus::scoped_clock use{clock};

    // `to_me` becomes the inbound flag, which decides whether a call is announced as one for this
    // station. BER, SINAD, status and text stay unset; tests that need them add them.
    LinkControllerRxMsg call(int type, const std::string& to, bool to_me) {
        auto msg = rx(type);
        msg.set_to_address(to);
        msg.set_from_address("1234");
        msg.set_inbound(to_me);
        msg.set_frequency(7102000.0);
        msg.set_category(1);
        msg.set_arq(2);
        msg.set_message_type(3);
        msg.set_channel_name("CH1");
        msg.set_network_name("NET");
        msg.set_group_name("GROUP");
        return msg;
    }
};

TEST_F(received_calls, selective_call_record_activity_and_group_size) {
    // The size follows the zeros at the end of the destination: "1230" gives 1, "1200" 2, "5000" 3
    // and "0000" 4. "9970", "9980" and "9990" are exceptions with 5, 6 and 7, although each ends
    // in a single zero. No trailing zero or no destination gives 0.
    const std::vector<std::pair<std::string, int>> table{
        {"9990", 7}, {"9980", 6}, {"9970", 5}, {"0000", 4}, {"5000", 3},
        {"1200", 2}, {"1230", 1}, {"1234", 0}, {"", 0}};
    for (const auto& [to, size] : table) {
        signals_.clear();
        const auto err = stderr_of([&] { deliver(901, call(901, to, true)); });
        EXPECT_NE(err.find("group is " + std::to_string(size) + "\n"), std::string::npos) << to;
        const auto all = signals_.all();
        ASSERT_EQ(all.size(), 3u) << to;
        // An empty destination becomes "--" in the record, while the activity line below keeps it
        // empty.
        const QString dest = to.empty() ? "--" : QString::fromStdString(to);
        // The order of these 15 entries is what the receivers of the signal index into. The two
        // 30s stand at the positions of BER and SINAD, which this call does not set; position 12
        // is the message text, here empty.
        const QVariantList record{"--", "1234", "--", dest, 4, 1, 1700000123u, 30, 30, 2,
                                  7102000.0, 3, QString(), "CH1", "NET"};
        EXPECT_EQ(all[0].name, "messageReceived");
        EXPECT_EQ(all[0].args[0].toList(), record) << to;
        EXPECT_EQ(all[1].name, "scMessageReceived");
        EXPECT_EQ(all[1].args[0].toString().toStdString(),
                  "RX SELCALL: TO " + to + " FROM 1234 / 7102 kHz");
        EXPECT_EQ(all[2].name, "inboundCall");
        EXPECT_EQ(all[2].args, (QVariantList{record, size, "GROUP", 120})) << to;
    }
    signals_.clear();
    // The same group call without the inbound flag is still recorded and listed as activity, but
    // inboundCall is not raised.
    stderr_of([&] { deliver(901, call(901, "9990", false)); });
    EXPECT_EQ(signals_.names(), (std::vector<std::string>{"messageReceived", "scMessageReceived"}));
}

TEST_F(received_calls, quendar_selective_and_tests_put_addresses_as_call_signs) {
    stderr_of([&] { deliver(905, call(905, "9990", true)); });
    auto all = signals_.all();
    ASSERT_EQ(all.size(), 3u);
    auto record = all[0].args[0].toList();
    // For this type the addresses stand at positions 0 and 2, with "--" at 1 and 3, the reverse of
    // type 901. The 7 at position 4 is not the group size: type 906 below has it too, with a
    // destination that is no group.
    EXPECT_EQ(record.mid(0, 5), (QVariantList{"1234", "--", "9990", "--", 7}));
    EXPECT_EQ(all[2].args[1], 7);

    signals_.clear();
    // A test call raises two signals even when it is addressed to this station: no inboundCall
    // follows.
    deliver(902, call(902, "5678", true));
    all = signals_.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].args[0].toList().mid(0, 5), (QVariantList{"--", "1234", "--", "5678", 4}));
    EXPECT_EQ(all[1].args[0], "RX SELCALL: TEST TO 5678 FROM 1234 / 7102 kHz");

    signals_.clear();
    deliver(906, call(906, "5678", true));
    EXPECT_EQ(signals_.all()[0].args[0].toList().mid(0, 5),
              (QVariantList{"1234", "--", "5678", "--", 7}));
}

TEST_F(received_calls, pages_to_me_to_groups_and_to_others) {
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, the B would become part of the escape. The control character must come out as a full
    // block in the record.
    const std::string text = "A\x1A" "B";
    struct row {
        std::string to;
        bool to_me;
        QVariantList inbound;  // empty: no inboundMsg
    };
    // A page not marked inbound raises inboundMsg when its destination is a group: "5000" gives
    // size 3 and the group's name, "5001" nothing. One marked inbound raises it with size 0 and no
    // name, even when sent to "5000".
    const std::vector<row> table{{"5000", false, {3, "GROUP"}},
                                 {"5001", false, {}},
                                 {"5001", true, {0, ""}},
                                 {"5000", true, {0, ""}}};
    for (const auto& r : table) {
        signals_.clear();
        auto msg = call(903, r.to, r.to_me);
        msg.set_message(text);
        deliver(903, msg);
        const auto all = signals_.all();
        ASSERT_EQ(all.size(), r.inbound.empty() ? 2u : 3u) << r.to;
        EXPECT_EQ(all[0].args[0].toList()[12], QString("A\u2588B"));
        EXPECT_EQ(all[1].args[0], QString::fromStdString("RX SELCALL: PAGE TO " + r.to +
                                                         " FROM 1234 / 7102 kHz"));
        if (!r.inbound.empty()) {
            EXPECT_EQ(all[2].name, "inboundMsg");
            // mid(1) leaves out the first argument, so the size and the group name are what is
            // compared.
            EXPECT_EQ(all[2].args.mid(1), r.inbound) << r.to;
        }
    }
}

TEST_F(received_calls, ale_call_texts_records_and_group_size) {
    auto msg = call(915, "ME", true);
    msg.set_from_address("YOU");
    msg.set_from_address_type("TIS");
    msg.set_ber(25);
    msg.set_sinad(14);
    msg.set_frequency(7102500.0);
    // This field does two jobs: 9 picks the word ANYCALL in the activity text and is also passed
    // on as the size in inboundMsg and inboundCall.
    msg.set_group_size(9);
    msg.set_message("hello\x1A");
    msg.set_has_message(true);
    msg.set_source_addr("SITE1");
    deliver(915, msg);
    auto all = signals_.all();
    ASSERT_EQ(signals_.names(), (std::vector<std::string>{"messageReceived", "inboundMsg",
                                                          "inboundCall", "aleMessageReceived"}));
    const auto record = all[0].args[0].toList();
    // This record has one entry more than those of the selective calls: the source address, added
    // at the end so that the other positions stay as they were.
    ASSERT_EQ(record.size(), 16);
    EXPECT_EQ(record.mid(0, 5), (QVariantList{"YOU", "--", "ME", "--", 6}));
    // BER and SINAD are the received values here, not the fixed 30 that selective calls carry.
    EXPECT_EQ(record[7], 25);
    EXPECT_EQ(record[8], 14);
    EXPECT_EQ(record[12], QString("hello\u2588"));
    EXPECT_EQ(record[15], "SITE1");
    EXPECT_EQ(all[1].args.mid(1), (QVariantList{9, "GROUP"}));
    EXPECT_EQ(all[2].args.mid(1), (QVariantList{9, "GROUP", 120}));
    EXPECT_EQ(all[3].args, (QVariantList{"RX ALE: ANYCALL TO ME TIS YOU BER 25 SN 14 / 7102.5 kHz",
                                         false}));

    // The prefix by call kind and destination.
    const std::vector<std::tuple<int, std::string, std::string>> prefixes{
        {8, "ME", "RX ALE: ALLCALL TO ME TIS YOU"},
        {10, "ME", "RX ALE: NETCALL TO ME TIS YOU"},
        {0, "ME", "RX ALE: TO ME TIS YOU"},
        {0, "", "RX ALE: TIS YOU"}};
    // The loop keeps reusing one message. Kinds 8 and 10 give ALLCALL and NETCALL, 0 gives no word
    // at all, and an empty destination drops the "TO" part as well.
    for (const auto& [kind, to, begins] : prefixes) {
        signals_.clear();
        msg.set_group_size(kind);
        msg.set_to_address(to);
        msg.set_has_message(false);  // text but no message flag: no inboundMsg
        deliver(915, msg);
        EXPECT_EQ(signals_.names(), (std::vector<std::string>{"messageReceived", "inboundCall",
                                                              "aleMessageReceived"}));
        // Just the beginning is compared, because the part with BER, SINAD and frequency is the
        // same in each row and was checked in full above.
        EXPECT_TRUE(signals_.all().back().args[0].toString().startsWith(
            QString::fromStdString(begins)))
            << signals_.all().back().args[0].toString().toStdString();
    }
}

// Three rules differ from type 915: an empty destination is recorded as "?@?", the control
// character becomes a space instead of a block, and text alone raises inboundMsg, with neither the
// message flag nor the inbound flag set.
TEST_F(received_calls, aqc_call_space_rule_and_unknown_destination) {
    auto msg = call(916, "", false);
    msg.set_message("A\x1A" "B");
    deliver(916, msg);
    const auto all = signals_.all();
    ASSERT_EQ(signals_.names(), (std::vector<std::string>{"messageReceived", "inboundMsg"}));
    const auto record = all[0].args[0].toList();
    EXPECT_EQ(record.size(), 15);
    EXPECT_EQ(record[2], "?@?");
    EXPECT_EQ(record[4], 5);
    EXPECT_EQ(record[12], "A B");
    EXPECT_EQ(all[1].args.mid(1), (QVariantList{0, "GROUP"}));

    signals_.clear();
    // The reverse case: marked inbound but without text, the call raises inboundCall and no
    // inboundMsg.
    deliver(916, call(916, "X", true));
    EXPECT_EQ(signals_.names(), (std::vector<std::string>{"messageReceived", "inboundCall"}));
}

TEST_F(received_calls, location_responses_by_status_bits) {
    // 0x30 contains the bit 0x10, so a dispatcher that looked at 0x10 first would report a missing
    // response where the unit itself is missing. Both rows are needed to hold that order.
    const std::vector<std::pair<int, QString>> errors{{0x30, "No GPS Unit"},
                                                      {0x10, "No response from GPS Unit"},
                                                      {0x08, "SELCALL Checksum Error"},
                                                      {0x04, "GPS Unit Checksum Error"}};
    for (const auto& [status, error] : errors) {
        signals_.clear();
        auto msg = call(910, "5678", true);
        msg.set_status(status);
        deliver(910, msg);
        const auto all = signals_.all();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].name, "locationMessageError");
        EXPECT_EQ(all[0].args, (QVariantList{"5678", "1234", error}));
        EXPECT_EQ(all[1].args[0], "RX SELCALL: LOCATION TO 5678 FROM 1234 / 7102 kHz");
    }
    auto msg = call(910, "5678", true);
    // 0x03 has none of the error bits tested above (0x04, 0x08, 0x10, 0x20), so the coordinates
    // count as valid and are raised.
    msg.set_status(0x03);
    msg.set_lat(45.5);
    msg.set_lon(-122.25);
    for (auto [type, name, activity] :
         {std::tuple{910, "locationMessage", "RX SELCALL: LOCATION TO "},
          std::tuple{912, "emergencyLocationMessage", "RX SELCALL: EMERGENCY LOC TO "}}) {
        signals_.clear();
        // The message body still says 910 while 912, and later 909, is delivered: the type given
        // to deliver selects the handler, not the one inside the message.
        deliver(type, msg);
        EXPECT_EQ(signals_.all()[0].name, name);
        EXPECT_EQ(signals_.all()[0].args, (QVariantList{"5678", "1234", 45.5, -122.25}));
        EXPECT_TRUE(signals_.all()[1].args[0].toString().startsWith(activity));
    }
    signals_.clear();
    deliver(909, msg);
    EXPECT_EQ(signals_.names(), (std::vector<std::string>{"locationRequest", "scMessageReceived"}));
    // A request carries no position, so the signal names just the station that asks.
    EXPECT_EQ(signals_.all()[0].args, QVariantList{"1234"});
}

TEST_F(received_calls, khz_text_ignores_the_locale) {
    // German number formatting writes a decimal comma. Both the C and the C++ locale are switched,
    // so the text has to keep its point whichever of the two the formatting uses. std::locale
    // throws if the system does not have this locale installed.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    std::locale::global(std::locale("de_DE.UTF-8"));
    auto msg = call(902, "1", false);
    msg.set_frequency(7102500.0);
    deliver(902, msg);
    // The locales are global to the process, so they are put back before the check and before
    // other tests run.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(signals_.all()[1].args[0], "RX SELCALL: TEST TO 1 FROM 1234 / 7102.5 kHz");
}

TEST_F(events, random_bytes_never_crash_the_dispatcher) {
    std::vector<int> types;
    for (int t = 1020; t <= 1053; ++t) types.push_back(t);
    for (int t = 901; t <= 920; ++t) types.push_back(t);
    for (int t = 800; t <= 852; ++t) types.push_back(t);
    for (int t = 2001; t <= 2011; ++t) types.push_back(t);
    qt_log qt;
    fuzz(types);
    // The fixed seed yields the same bytes on every run, so a crash found here can be repeated.
    std::mt19937 random(99);
    console quiet;
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 0 to 47. The bytes are delivered as they are, without an envelope
        // around them, so the type number and the outer framing are random too. There is nothing
        // to compare: the test passes by reaching its end.
        std::string bytes(random() % 48, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        deliver(bytes);
    }
}

TEST_F(events, both_connection_threads_dispatch_at_once) {
    qt_log qt;
    auto linked = status_fields(1033);
    linked.add_traffic_channels()->set_name("T1");
    // Both envelopes are built before the threads start, so the threads just read them and what
    // they share in writing is the dispatcher and the signal record.
    const auto one = envelope(1033, linked);
    auto call = rx(915);
    call.set_to_address("ME");
    call.set_inbound(true);
    const auto two = envelope(915, call);
    console quiet;
    std::thread replies([&] {
        for (int i = 0; i < 300; ++i) deliver(one);
    });
    std::thread events_thread([&] {
        for (int i = 0; i < 300; ++i) deliver(two);
    });
    // Both threads use local variables by reference and write to the signal record, so they must
    // have ended before it is read and before the function returns.
    replies.join();
    events_thread.join();
    // Each linked event raises one signal and each ALE call three (messageReceived, inboundCall,
    // aleMessageReceived; no inboundMsg, as the message flag is unset): 300 + 900 = 1200. A lost
    // or doubled signal changes the total.
    EXPECT_EQ(signals_.all().size(), 300u + 300u * 3u);
}

}  // namespace
}  // namespace apptest
