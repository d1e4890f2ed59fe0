// Receive families: radio events and replies, the sound card, database
// replies, encoder and decoder replies, the modem's quality, log lines,
// heartbeat and constellation data.

#include <QCoreApplication>
#include <QObject>
#include <QRegularExpression>

#include <gmock/gmock.h>

#include <thread>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/log.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "receive_fixture.h"
#include "settingsdbctrlmsg.pb.h"
#include "storenoticemsg.pb.h"

namespace apptest {
namespace {

using families = receive_test;

// Builds the text of a type 744 radio event. The extra text lands just before the closing brace,
// after a comma, so it must be one or more complete "key":value pairs; an empty string would leave
// a dangling comma and the text would no longer be valid JSON.
std::string radio_json(const std::string& extra) {
    return R"({"type":744,"voice":true,"ptt":false,"scanning":false,"timestamp":1,)"
           R"("status":"Opened","squelch":"S","name":"CH1","net":"NET","mode":"USB",)" +
           extra + "}";
}

TEST_F(families, channel_event_reads_integer_or_floating_frequency) {
    deliver_raw(744, radio_json(R"("frequency":7102000)"));
    // JSON allows the same number to be written with or without a decimal point, so a reader that
    // takes only one of the two forms would lose events.
    deliver_raw(744, radio_json(R"("frequency":7102000.0)"));
    const auto all = signals_.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "channel");
    // The signal carries name, net, mode, frequency and voice, in that order, with the frequency
    // as a double. The other fields of the event, such as squelch and status, are not passed on
    // with it.
    EXPECT_EQ(all[0].args, (QVariantList{"CH1", "NET", "USB", 7102000.0, true}));
    EXPECT_EQ(all[1].args, all[0].args);
}

TEST_F(families, radio_events_that_are_not_one_well_formed_object_are_dropped) {
    qt_log qt;
    // Each entry breaks one rule: text after the object, no object at all, an array instead of an
    // object, a field that is absent or of the wrong kind. The run of 100000 open brackets is
    // there for nesting depth, since a parser that recurses once per bracket could exhaust the
    // stack. The last entry ends in a NUL byte, built with an explicit length because a plain
    // literal would stop before it.
    const std::vector<std::string> bad{
        radio_json(R"("frequency":1)") + " trailing",
        "",
        "   ",
        "[1,2]",
        R"({"voice":true,"name":"A","net":"B","mode":"C","frequency":1})",  // no "type"
        R"({"type":744,"voice":true,"name":5,"net":"B","mode":"C","frequency":1})",
        R"({"type":744,"voice":true,"net":"B","mode":"C","frequency":1})",  // no "name"
        R"({"type":"x","voice":true,"name":"A","net":"B","mode":"C","frequency":1})",
        std::string(100000, '['),
        radio_json(R"("frequency":1)") + std::string("\0", 1),
    };
    for (const auto& json : bad) deliver_raw(744, json);
    EXPECT_TRUE(signals_.all().empty());
    // One log line per rejected payload, ten here, so nothing is dropped silently and nothing is
    // reported twice.
    EXPECT_EQ(qt.count("FAILED to parse radio event"), bad.size());
}

TEST_F(families, ptt_scanning_and_status_events) {
    qt_log qt;
    // Blanks around the object are accepted, unlike the other trailing text in the test above.
    deliver_raw(745, R"( {"type":745,"ptt":true} )");
    deliver_raw(745, R"({"type":745,"ptt":false})");
    EXPECT_EQ(signals_.names(), (std::vector<std::string>{"txActive", "txComplete"}));
    EXPECT_TRUE(qt.contains("radio controller PTT change true"));
    EXPECT_TRUE(qt.contains("radio controller PTT change false"));

    // The flag changes after the signal: a slot called directly sees the
    // state before the event.
    std::vector<bool> seen;
    // A connection to a lambda without a receiver object runs directly, inside the emit. The
    // snapshot taken here is therefore the state at the moment of the signal, not the state after
    // the whole event has been handled.
    QObject::connect(&bridge, &backend_stub_qt::scanning, [&] {
        seen.push_back(bridge.palette_snapshot().scanning);
    });
    signals_.clear();
    deliver_raw(746, R"({"type":746,"scanning":true})");
    EXPECT_EQ(seen, std::vector<bool>{false});
    EXPECT_TRUE(bridge.palette_snapshot().scanning);
    deliver_raw(746, R"({"type":746,"scanning":false})");
    // The second false changes nothing in the flag but still raises notScanning: events are passed
    // on one for one, with no check for a repeat.
    deliver_raw(746, R"({"type":746,"scanning":false})");
    EXPECT_FALSE(bridge.palette_snapshot().scanning);
    EXPECT_EQ(signals_.names(),
              (std::vector<std::string>{"scanning", "notScanning", "notScanning"}));

    // Each row holds the message type, its payload, the names of the signals expected in order,
    // and the arguments of the first of them. Type 749 is accepted without raising anything. The
    // three error types raise catError with the status text and then catDisconnected.
    const std::vector<std::tuple<int, std::string, std::vector<std::string>, QVariantList>> table{
        {747, R"({"type":747,"status":"Opened"})", {"catStatus"}, {"Opened"}},
        {748, R"({"type":748,"scanning":true})", {"userScanMode"}, {true}},
        {750, R"({"type":750,"voice":false})", {"voiceModeChange"}, {false}},
        {751, R"({"type":751,"squelch":"O"})", {"squelchChanged"}, {"O"}},
        {761, R"({"type":761,"status":"w"})", {"catWarn"}, {"w"}},
        {749, R"({"type":749})", {}, {}},
        {1, R"({"type":1,"status":"e1"})", {"catError", "catDisconnected"}, {"e1"}},
        {758, R"({"type":758,"status":"e2"})", {"catError", "catDisconnected"}, {"e2"}},
        {760, R"({"type":760,"status":"e3"})", {"catError", "catDisconnected"}, {"e3"}},
    };
    for (const auto& [type, json, names, args] : table) {
        signals_.clear();
        deliver_raw(type, json);
        EXPECT_EQ(signals_.names(), names) << type;
        // The row for 749 expects no signal, so there is no first element to look at.
        if (!names.empty()) {
            EXPECT_EQ(signals_.all()[0].args, args) << type;
        }
    }
}

// A reply carries its result in the type field of the payload, while the number given to deliver
// says which command is being answered. The two are separate, which is why one helper serves all
// the radio replies below.
RadioControllerCtrlMsg radio_reply(int result) {
    RadioControllerCtrlMsg msg;
    msg.set_type(static_cast<MessageType>(result));
    return msg;
}

TEST_F(families, radio_replies_on_ok_and_on_failure) {
    auto ok = radio_reply(OK);
    deliver(704, ok);
    EXPECT_TRUE(signals_.all().empty());
    // For 704 an OK alone raises nothing; the signal appears once the reply also has its scanning
    // field set.
    ok.set_scanning(true);
    deliver(704, ok);
    EXPECT_EQ(signals_.single().name, "userScanMode");
    EXPECT_EQ(signals_.single().args, QVariantList{true});

    // These replies share one failure path: a line on stderr and a single radioControllerError
    // with a fixed text, whatever the command was.
    for (int type : {704, 705, 706, 711, 716, 717, 724, 725, 726, 727, 728, 729, 731, 733, 734,
                     736, 737, 738, 739, 740, 741, 753, 757, 755}) {
        signals_.clear();
        deliver(type, radio_reply(OK));
        // An OK to 755 is left out of the silent group because it reports the capabilities, as
        // checked at the end of this test.
        if (type != 755) {
            EXPECT_TRUE(signals_.all().empty()) << type;
        }
        signals_.clear();
        const auto err = stderr_of([&] { deliver(type, radio_reply(ERR)); });
        EXPECT_NE(err.find("backend_stub_qt: unexpected response: 1\n"), std::string::npos);
        EXPECT_EQ(signals_.single().name, "radioControllerError") << type;
        EXPECT_EQ(signals_.single().args, QVariantList{"Radio control command failed"});
    }
    // A failure of these two also ends the connection state: catDisconnected follows the error,
    // and the order is part of the check.
    for (int type : {723, 754}) {
        signals_.clear();
        stderr_of([&] { deliver(type, radio_reply(ERR)); });
        EXPECT_EQ(signals_.names(),
                  (std::vector<std::string>{"radioControllerError", "catDisconnected"}));
    }
    signals_.clear();
    deliver(723, radio_reply(OK));
    // An OK to 754 can mean either state. With enable set it raises catDisconnected, with enable
    // left unset it raises catConnected, so the three deliveries here give connected,
    // disconnected, connected.
    auto released = radio_reply(OK);
    released.set_enable(true);
    deliver(754, released);
    deliver(754, radio_reply(OK));
    EXPECT_EQ(signals_.names(),
              (std::vector<std::string>{"catConnected", "catDisconnected", "catConnected"}));

    signals_.clear();
    auto caps = radio_reply(OK);
    caps.set_cap_modes("USB,LSB");
    caps.set_cap_agc_levels("FAST");
    caps.set_cap_volume_ctrl(true);
    deliver(755, caps);
    EXPECT_EQ(signals_.single().name, "radioCaps");
    // The capabilities arrive as one list in a single argument. "USB,LSB" stays one string and is
    // not split at the comma, and the fourth entry is false because the reply never set that
    // field.
    EXPECT_EQ(signals_.single().args[0].toList(), (QVariantList{"USB,LSB", "FAST", true, false}));
}

TEST_F(families, device_lists_and_channel_reply) {
    qt_log qt;
    auto devices = radio_reply(OK);
    devices.add_serial_devices()->set_name("/dev/ttyUSB0");
    devices.add_serial_devices()->set_name("/dev/ttyACM0");
    devices.add_supported_radios()->set_name("Icom");
    // The same message goes to all three types, so this also shows which list each one reads: 710
    // and 713 take the serial devices, 712 takes the supported radios.
    deliver(710, devices);
    deliver(713, devices);
    deliver(712, devices);
    auto all = signals_.all();
    ASSERT_EQ(signals_.names(),
              (std::vector<std::string>{"radioControllerGetSerialDevices",
                                        "radioControllerGetPttDevices",
                                        "radioControllerGetSupportedRadios"}));
    EXPECT_EQ(all[0].args[0].toList(), (QVariantList{"/dev/ttyUSB0", "/dev/ttyACM0"}));
    EXPECT_EQ(all[1].args[0].toList(), all[0].args[0].toList());
    EXPECT_EQ(all[2].args[0].toList(), QVariantList{"Icom"});
    EXPECT_TRUE(qt.contains(": got serial device name /dev/ttyUSB0"));
    EXPECT_TRUE(qt.contains(": got ptt device name /dev/ttyACM0"));

    signals_.clear();
    // Unlike the command replies, a failure of these queries is written to stderr only and raises
    // no radioControllerError.
    for (int type : {710, 712, 713, 721}) {
        const auto err = stderr_of([&] { deliver(type, radio_reply(ERR)); });
        EXPECT_NE(err.find("backend_stub_qt: unexpected response: 1"), std::string::npos);
    }
    EXPECT_TRUE(signals_.all().empty());

    // An OK with no channels is neither an error nor a connection: it leaves a log line and raises
    // no signal.
    deliver(721, radio_reply(OK));
    EXPECT_TRUE(signals_.all().empty());
    EXPECT_TRUE(qt.contains("Channel list is empty!"));
    auto channel = radio_reply(OK);
    auto* first = channel.add_channels();
    first->set_name("CH1");
    first->set_net("NET");
    first->set_mode("USB");
    first->set_frequency(7102000.0);
    first->set_voice(true);
    // The second channel is there to be ignored. Only the first entry becomes a channel signal,
    // and one catConnected follows it.
    channel.add_channels()->set_name("CH2");
    deliver(721, channel);
    EXPECT_EQ(signals_.names(), (std::vector<std::string>{"channel", "catConnected"}));
    EXPECT_EQ(signals_.all()[0].args, (QVariantList{"CH1", "NET", "USB", 7102000.0, true}));
}

// Builds a sound card reply with the result in its type field, as radio_reply does, plus the
// device names in the order given.
AudioControlMsg audio(int result, std::vector<std::string> devices = {}) {
    AudioControlMsg msg;
    msg.set_type(static_cast<MessageType>(result));
    for (auto& d : devices) msg.add_devices(d);
    return msg;
}

TEST_F(families, sound_card_replies_and_events) {
    // The entry "NO" is left out of the sink list, but only as a whole name: "NOX" begins with the
    // same letters and stays. The order of the remaining names is kept.
    deliver(70, audio(DEVICE_LIST, {"A", "NO", "NOX", "B"}));
    EXPECT_EQ(signals_.single().args[0].toList(), (QVariantList{"A", "NOX", "B"}));

    signals_.clear();
    const auto err = stderr_of([&] {
        // For sources the entry left out is "NI", wherever it stands and however often. The last
        // name is four bytes with a NUL in the middle, and it comes out as "AB", cut at the NUL.
        deliver(77, audio(DEVICE_LIST, {"NI", "X", "NI", std::string("AB\0C", 4)}));
    });
    EXPECT_EQ(signals_.single().name, "sourceGetDevices");
    EXPECT_EQ(signals_.single().args[0].toList(), (QVariantList{"X", "AB"}));
    EXPECT_NE(err.find("backend_stub: got device X"), std::string::npos);

    // Source failures also arrive as sinkError, so only the text tells the two apart. Type 78
    // gives the sink text although 77 and 79 give the source one.
    const std::vector<std::pair<int, QString>> failures{{70, "Sink get devices failed"},
                                                        {77, "Source get devices failed"},
                                                        {74, "Sink command failed"},
                                                        {75, "Sink command failed"},
                                                        {78, "Sink command failed"},
                                                        {79, "Source command failed"},
                                                        {85, "Sink abort failed"}};
    for (const auto& [type, error] : failures) {
        signals_.clear();
        // A device list answered with OK instead of DEVICE_LIST failed too.
        const int result = (type == 70 || type == 77) ? OK : ERR;
        // The type is copied into a variable of the lambda's own because C++17 does not let a
        // lambda capture a structured binding.
        stderr_of([&, t = type] { deliver(t, audio(result)); });
        EXPECT_EQ(signals_.single().name, "sinkError") << type;
        EXPECT_EQ(signals_.single().args, QVariantList{error}) << type;
    }
    // Three OK replies, one failed rescan and four events give six signals. The OK to 74 adds
    // none, and neither does the failed rescan, which is only written to stderr.
    signals_.clear();
    deliver(74, audio(OK));
    deliver(85, audio(OK));
    deliver(10085, audio(OK));
    const auto rescan_err = stderr_of([&] { deliver(10085, audio(ERR)); });
    EXPECT_NE(rescan_err.find("AUDIO_IF_RESCAN: unexpected response: 1"), std::string::npos);
    // These events carry all their meaning in the type, so an empty payload is enough.
    for (int type : {81, 82, 10082, 10083}) deliver_raw(type, "");
    EXPECT_EQ(signals_.names(),
              (std::vector<std::string>{"txAbort", "rescanComplete", "txComplete", "txActive",
                                        "audioInterfaceError", "audioInterfaceFatal"}));
}

TEST_F(families, audio_good_posts_a_debug_line_only_with_debug_on) {
    // The log mailbox is shared, so lines left by earlier work are removed first; otherwise the
    // check for an empty mailbox would not speak for this delivery alone.
    bus::drain(mailbox::log);
    deliver_raw(10084, "");
    EXPECT_EQ(signals_.single().name, "audioInterfaceGood");
    EXPECT_TRUE(mailbox::log.empty());

    signals_.clear();
    bus::set_debug_enabled(true);
    std::string line;
    // Reading the mailbox from inside the slot is what proves the order. If the line were posted
    // after the signal, the string would still be empty here and the pattern below would not
    // match.
    QObject::connect(&bridge, &backend_stub_qt::audioInterfaceGood, [&] {
        // The line is on the log before the signal.
        if (!mailbox::log.empty()) mailbox::log.get(line);
    });
    deliver_raw(10084, "");
    // The debug switch is global, so it is turned off again before the checks.
    bus::set_debug_enabled(false);
    EXPECT_EQ(signals_.single().name, "audioInterfaceGood");
    // The line number in the pattern is any run of digits, so code may move within its source
    // file, but the function's signature is matched literally and changing it means changing this
    // pattern.
    EXPECT_TRUE(QString::fromStdString(line).contains(QRegularExpression(
        R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[DEBUG\] void backend_stub_qt::backend_recv\(const char\*, uint32_t\):\d+ UI audio re-open complete\.\n$)")))
        << line;
}

TEST_F(families, database_failures_raise_their_database_error) {
    // One failing reply: its message type, the signal it must raise, and the fixed text in front
    // of any reason from the store.
    struct row {
        int type;
        const char* signal;
        const char* text;
    };
    const std::vector<row> table{
        {10, "addressDbError", "DB change failed"},
        {11, "addressDbError", "DB change failed"},
        {12, "addressDbError", "DB change failed"},
        {13, "addressDbError", "Find addresss failed."},
        {14, "addressDbError", "Get addresses failed"},
        {20, "aleNetDbError", "Get net failed"},
        {21, "aleNetDbError", "Modify net failed"},
        {22, "aleNetDbError", "Delete net failed"},
        {23, "aleNetDbError", "Find net failed"},
        {24, "aleNetDbError", "Get nets failed"},
        {26, "aleNetDbError", "Delete net failed"},
        {30, "channelDbError", "New channel failed"},
        {31, "channelDbError", "Edit channel failed"},
        {32, "channelDbError", "No channel by this name to delete"},
        {33, "channelDbError", "Find channel failed"},
        {34, "channelDbError", "Find channels failed"},
        {35, "channelDbError", "Get channels failed"},
        {36, "channelDbError", "Find channel by name failed"},
        {38, "channelDbError", "No channel by this name to delete"},
        {39, "channelDbError", "Get channels failed"},
        {42, "lqaDbError", "Get sorted LQA failed"},
        {43, "lqaDbError", "Get historical LQA failed"},
        {50, "networkDbError", "New network failed"},
        {51, "networkDbError", "Modify network failed"},
        {52, "networkDbError", "Delete network failed"},
        {53, "networkDbError", "Find network failed"},
        {54, "networkDbError", "Get network failed"},
        {56, "networkDbError", "Delete network failed"},
        {57, "networkDbError", "Modify network failed"},
        {60, "settingsDbError", "New setting failed"},
        {61, "settingsDbError", "Modify setting failed"},
        {62, "settingsDbError", "Delete setting failed"},
        {63, "settingsDbError", "Get setting failed"},
    };
    // The error signal of a reply, past the settings store's answer to a
    // change (which comes first).
    const auto error_of = [this](int type) {
        auto all = signals_.all();
        // A failed change raises two signals. Removing the first one leaves exactly one error for
        // every row, so the same checks serve the whole table.
        if (type == MOD_SETTING && !all.empty() && all.front().name == "settingsDbModSetting")
            all.erase(all.begin());
        EXPECT_EQ(all.size(), 1u) << type;
        // With no signal at all an empty record is returned, so the comparison fails with the type
        // printed instead of reading from an empty list.
        return all.empty() ? decltype(all)::value_type{} : all.front();
    };
    qt_log qt;
    for (const auto& r : table) {
        signals_.clear();
        // Protobuf identifies fields by number on the wire and not by message name, so one message
        // class can stand for all the database replies as long as these fields keep their numbers.
        SettingsDbCtrlMsg err;  // field 1 is the result in every database message
        err.set_type(ERR);
        const auto console_err = stderr_of([&] { deliver(r.type, err); });
        EXPECT_EQ(error_of(r.type).name, r.signal) << r.type;
        EXPECT_EQ(error_of(r.type).args, QVariantList{r.text}) << r.type;
        // Where the failure is noted differs by type. Types 10 to 13 go to the Qt log, counted at
        // the end; 14 and those from 20 up go to stderr; 32 and 38 are noted in neither place and
        // only raise their signal.
        const bool on_console = console_err.find(" unexpected response: 1") != std::string::npos;
        EXPECT_EQ(on_console, r.type == 14 || (r.type >= 20 && r.type != 32 && r.type != 38))
            << r.type;
        // The store's own words follow the fixed text, on one line; field
        // 101 is the reason in every database message.
        signals_.clear();
        // The line break becomes a blank and the control byte at the end disappears, which keeps
        // the text to one printable line.
        err.set_reason("attempt to write a\nreadonly database\x01");
        stderr_of([&] { deliver(r.type, err); });
        EXPECT_EQ(error_of(r.type).args,
                  QVariantList{QString::fromLatin1(r.text) + ": attempt to write a readonly database"})
            << r.type;
        // An empty payload reads result 0: the failure path.
        signals_.clear();
        stderr_of([&] { deliver_raw(r.type, ""); });
        EXPECT_EQ(error_of(r.type).name, r.signal) << r.type;
    }
    // Four types, each delivered three times: without a reason, with a reason, and with an empty
    // payload.
    EXPECT_EQ(qt.count(" unexpected response: "), 12u);  // 10 to 13, three times each
}

TEST_F(families, a_settings_change_is_answered_with_its_setting_and_value) {
    SettingsDbCtrlMsg change;
    change.set_type(OK);
    change.set_config_name("myCall");
    change.set_config_value("W1AW");
    deliver(MOD_SETTING, change);
    EXPECT_EQ(signals_.single().name, "settingsDbModSetting");
    // The arguments are the setting's name, its value, whether the change succeeded, and the
    // reason, which is empty on success.
    EXPECT_EQ(signals_.single().args, (QVariantList{"myCall", "W1AW", true, ""}));

    signals_.clear();
    change.set_type(ERR);
    change.set_reason("attempt to write a readonly database");
    stderr_of([&] { deliver(MOD_SETTING, change); });
    // The answer to the change comes before the general error, and both carry the reason: alone in
    // the first, after the fixed text in the second.
    EXPECT_EQ(signals_.names(), (std::vector<std::string>{"settingsDbModSetting", "settingsDbError"}));
    EXPECT_EQ(signals_.all()[0].args,
              (QVariantList{"myCall", "W1AW", false, "attempt to write a readonly database"}));
    EXPECT_EQ(signals_.all()[1].args,
              QVariantList{"Modify setting failed: attempt to write a readonly database"});

    // A reason longer than a status line shows is cut.
    signals_.clear();
    change.set_reason(std::string(500, 'x'));
    stderr_of([&] { deliver(MOD_SETTING, change); });
    // Of the 500 characters the first 200 are kept and three dots are added, 203 in all.
    EXPECT_EQ(signals_.all()[0].args[3].toString(), QString(200, 'x') + "...");

    // Only changes are answered this way.
    signals_.clear();
    change.set_type(OK);
    for (int type : {NEW_SETTING, DELETE_SETTING}) deliver(type, change);
    EXPECT_TRUE(signals_.all().empty());
}

// Appends one channel to the message and returns it. The message owns the entry, so the pointer
// must not be deleted or used after the message is gone.
DbChannel* add_channel(ChannelDbCtrlMsg& msg, const std::string& name, double freq,
                       bool traffic) {
    auto* c = msg.add_channels();
    c->set_name(name);
    c->set_frequency(freq);
    c->set_mode("USB");
    c->set_scan(1);
    c->set_tx(true);
    c->set_traffic(traffic);
    return c;
}

TEST_F(families, channel_replies_lists_and_labels) {
    ChannelDbCtrlMsg msg;
    msg.set_type(OK);
    deliver(35, msg);
    EXPECT_EQ(signals_.single().name, "channelDbGetChannels");
    // An empty store still raises the signal, with every column present and empty.
    for (const auto& list : signals_.single().args) EXPECT_TRUE(list.toList().isEmpty());
    EXPECT_TRUE(bridge.palette_snapshot().channel_labels.isEmpty());

    add_channel(msg, "X", 7102500.0, false);
    add_channel(msg, "T", 7102000.0, true);
    signals_.clear();
    // The reply is turned from rows into columns: each argument is a list, and the same index in
    // every list belongs to the same channel.
    deliver(35, msg);
    const auto args = signals_.single().args;
    EXPECT_EQ(args[0].toList(), (QVariantList{"X", "T"}));
    EXPECT_EQ(args[1].toList(), (QVariantList{7102500.0, 7102000.0}));
    EXPECT_EQ(args[3].toList(), (QVariantList{1, 1}));
    EXPECT_EQ(args[7].toList(), (QVariantList{false, true}));
    // Only channel X gets a label, since T is marked as traffic. The frequency is stored in hertz
    // and shown in kilohertz, so 7102500 becomes 7102.5.
    EXPECT_EQ(bridge.palette_snapshot().channel_labels, QStringList{"X, 7102.5 kHz"});

    // A failed reply leaves the labels alone.
    ChannelDbCtrlMsg failed;
    failed.set_type(ERR);
    stderr_of([&] { deliver(39, failed); });
    EXPECT_EQ(bridge.palette_snapshot().channel_labels, QStringList{"X, 7102.5 kHz"});

    signals_.clear();
    // The message now holds both a channel of its own and the two list entries from before, so the
    // next checks show which part each reply type reads.
    msg.set_name("OWN");
    msg.set_frequency(5000000.0);
    msg.set_mode("LSB");
    msg.set_scan(0);
    msg.set_traffic(true);
    deliver(33, msg);
    deliver(36, msg);
    for (const auto& r : signals_.all()) {
        EXPECT_EQ(r.name, "channelDbFindChannel");
        // Both find replies use the message's own fields and ignore the list. The single channel
        // is still sent as columns of one entry, in the same shape as the full list.
        EXPECT_EQ(r.args, (QVariantList{QVariantList{"OWN"}, QVariantList{5000000.0},
                                        QVariantList{"LSB"}, QVariantList{0},
                                        QVariantList{false}, QVariantList{false},
                                        QVariantList{false}, QVariantList{true}}));
    }
    signals_.clear();
    // A find for several channels does the opposite: it reads the list and ignores the message's
    // own fields.
    deliver(34, msg);
    EXPECT_EQ(signals_.single().name, "channelDbFindChannels");
    EXPECT_EQ(signals_.single().args[0].toList(), (QVariantList{"X", "T"}));
    signals_.clear();
    deliver(30, msg);
    EXPECT_EQ(signals_.single().name, "channelDbNewChannelOk");
}

TEST_F(families, network_replies_flat_list_and_cache) {
    NetworkDbCtrlMsg msg;
    msg.set_type(OK);
    auto* a = msg.add_networks();
    a->set_name("ALE1");
    a->set_dwell(5);
    a->set_net_type(6);
    a->set_sound(60);
    a->set_preamble(3);
    a->set_report_sys("R");
    a->set_voice(true);
    // The empty name between the two commas matters below: the signal passes the text on
    // unchanged, while the cache splits it and drops the empty part.
    a->set_channels("A,,B");
    auto* b = msg.add_networks();
    b->set_name("SC");
    b->set_net_type(4);
    deliver(54, msg);
    const auto flat = signals_.single().args[0].toList();
    // All networks go into one flat list with ten values each, so network n starts at index 10 * n
    // and two networks give twenty values. Channels left unset appear as a single blank, not as an
    // empty string, while an unset report_sys stays empty.
    EXPECT_EQ(flat, (QVariantList{"ALE1", 5, 6, 60, 3, "R", true, false, false, "A,,B",
                                  "SC", 0, 4, 0, 0, "", false, false, false, " "}));
    const auto cache = bridge.palette_snapshot().networks;
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[0].name, "ALE1");
    EXPECT_EQ(cache[0].net_type, 6);
    EXPECT_EQ(cache[0].channel_names, (std::vector<std::string>{"A", "B"}));
    // The blank that fills the channels column in the signal does not reach the cache as a channel
    // name.
    EXPECT_TRUE(cache[1].channel_names.empty());

    signals_.clear();
    msg.set_name("N");
    msg.set_dwell(7);
    msg.set_net_type(5);
    msg.set_channels("C1");
    // The single find reads the message's own fields, although the two networks are still in it.
    // The columns follow the order of the flat record: dwell at 1, net type at 2, channels at 9.
    deliver(53, msg);
    EXPECT_EQ(signals_.single().args[2].toList(), QVariantList{5});
    EXPECT_EQ(signals_.single().args[1].toList(), QVariantList{7});
    EXPECT_EQ(signals_.single().args[9].toList(), QVariantList{"C1"});
}

TEST_F(families, address_net_lqa_and_setting_replies) {
    AddressDbCtrlMsg addresses;
    addresses.set_type(OK);
    addresses.set_address("W1AW");
    addresses.set_network("ALE");
    addresses.set_primary(true);
    auto* r = addresses.add_addresses();
    r->set_address("K1");
    r->set_network("N");
    // The same message answers both types: 13 takes the address of the message itself and sends
    // plain values, 14 takes the rows and sends columns.
    deliver(13, addresses);
    deliver(14, addresses);
    auto all = signals_.all();
    EXPECT_EQ(all[0].args, (QVariantList{"W1AW", "ALE", true}));
    EXPECT_EQ(all[1].args, (QVariantList{QVariantList{"K1"}, QVariantList{"N"},
                                         QVariantList{false}}));

    signals_.clear();
    AleNetDbCtrlMsg nets;
    nets.set_type(OK);
    nets.set_name("NET1");
    nets.set_link(2);
    nets.set_members("A,B");
    auto* n = nets.add_nets();
    n->set_name("G");
    n->set_response(4);
    // Here the single find sends lists of one entry, unlike the address reply above. Fields that
    // were not set come out as empty text or zero.
    deliver(23, nets);
    deliver(24, nets);
    all = signals_.all();
    EXPECT_EQ(all[0].args, (QVariantList{QVariantList{"NET1"}, QVariantList{""},
                                         QVariantList{""}, QVariantList{2}, QVariantList{0},
                                         QVariantList{"A,B"}}));
    EXPECT_EQ(all[1].args[4].toList(), QVariantList{4});

    signals_.clear();
    LqaDbCtrlMsg lqa;
    lqa.set_type(OK);
    lqa.set_address("W1AW");
    auto* l = lqa.add_sorted_lqas();
    l->set_frequency(7102000.0);
    l->set_ber(3);
    l->set_sinad(20);
    l->set_source_addr("local");
    auto* h = lqa.add_historical_lqas();
    h->set_lqa(17);
    deliver(42, lqa);
    deliver(43, lqa);
    all = signals_.all();
    // The type is checked on its own because comparing two QVariant values converts between number
    // types, so an integer would pass the comparison below.
    EXPECT_EQ(all[0].args[2].toList()[0].type(), QVariant::Double);
    EXPECT_EQ(all[0].args, (QVariantList{"W1AW", QVariantList{7102000.0}, QVariantList{3.0},
                                         QVariantList{20.0}, QVariantList{"local"}}));
    // The address comes first and once, followed by the columns. The row has no text set for its
    // last column, which gives an empty string.
    EXPECT_EQ(all[1].args, (QVariantList{"W1AW", QVariantList{17}, QVariantList{""}}));

    signals_.clear();
    SettingsDbCtrlMsg setting;
    setting.set_type(OK);
    setting.set_config_name("volume");
    setting.set_config_value("63");
    deliver(63, setting);
    EXPECT_EQ(signals_.single().args, (QVariantList{"volume", "63"}));
    // The value stays text even when it consists of digits only.
    EXPECT_EQ(signals_.single().args[1].type(), QVariant::String);
}

TEST_F(families, encoder_decoder_and_modem_messages) {
    EncoderCtrlMsg enc;
    enc.set_type(OK);
    // Only the abort has a signal for success; an OK to 601 is silent.
    deliver(76, enc);
    deliver(601, enc);
    EXPECT_EQ(signals_.names(), std::vector<std::string>{"messageAbort"});

    enc.set_type(ERR);
    DecoderCtrlMsg dec;
    dec.set_type(ERR);
    const std::vector<std::pair<int, QString>> failures{{76, "Encoder abort command failed"},
                                                        {601, "Encoder SET_ID command failed"},
                                                        {500, "Decoder command failed"},
                                                        {501, "Decoder command failed"},
                                                        {502, "Decoder command failed"}};
    for (const auto& [type, error] : failures) {
        signals_.clear();
        const auto err = stderr_of([&, t = type] {
            // The payload must be of the class that belongs to the type: 76 and those from 600 up
            // are encoder replies, the 500 range is the decoder's.
            if (t >= 600 || t == 76)
                deliver(t, enc);
            else
                deliver(t, dec);
        });
        EXPECT_NE(err.find("backend_stub_qt: unexpected response: 1"), std::string::npos);
        // Decoder failures are raised as encoderError too, so a receiver can tell them apart only
        // by the text.
        EXPECT_EQ(signals_.single().name, "encoderError");
        EXPECT_EQ(signals_.single().args, QVariantList{error});
    }

    signals_.clear();
    DecoderMsg decoded;
    deliver(503, decoded);
    deliver(504, decoded);
    deliver(505, decoded);
    EXPECT_TRUE(signals_.all().empty());

    DecoderMsg quality;
    quality.set_ms110_ber(0.1);
    quality.set_ms110_fer(0.25);
    quality.set_ms110_state("RX");
    quality.set_ms110_mode("600L");
    quality.set_ms110_total_syms(1);
    quality.set_ms110_total_bits(2);
    quality.set_ms110_bit_errors(3);
    quality.set_ms110_bytes_buffered(4);
    deliver(5015, quality);
    const auto stat = signals_.single();
    EXPECT_EQ(stat.name, "ms110Stat");
    // The error rate is a float in the message and a double in the signal. Widening does not
    // restore the lost digits, so 0.1 arrives as 0.10000000149011612, and the full comparison
    // below uses double(0.1f). The 0.25 needs no such care because a float holds it exactly.
    EXPECT_EQ(stat.args[2].toDouble(), 0.10000000149011612);
    EXPECT_EQ(stat.args, (QVariantList{"RX", "600L", double(0.1f), 0.25, 1, 2, 3, 4}));
}

// A data server listener that cannot be set up reaches the window, and so
// does its recovery, each with the engine's words.
TEST_F(families, data_server_listener_failure_and_recovery) {
    DecoderMsg listener;
    listener.set_message("control listener on port 63024 could not be set up "
                         "(Address already in use), retrying");
    const QVariantList words{QString::fromStdString(listener.message())};
    const std::vector<std::pair<int, std::string>> table{
        {5018, "modemServerListenFailed"},
        {5019, "modemServerListening"},
    };
    // Both types are sent the same words, so the signal must be chosen by the type and not by what
    // the text says.
    for (const auto& [type, name] : table) {
        signals_.clear();
        listener.set_type(static_cast<MessageType>(type));
        deliver(type, listener);
        const auto got = signals_.single();
        EXPECT_EQ(got.name, name) << type;
        EXPECT_EQ(got.args, words) << type;
    }
}

// A store file the engine set aside at start reaches the window with the
// engine's words, and stays among the notices the window reads at start.
TEST_F(families, damaged_store_notice_reaches_the_window_and_is_kept) {
    StoreNoticeMsg notice;
    notice.set_type(STORE_DAMAGED);
    notice.set_store("channels");
    notice.set_notice("The channels store could not be read (file is not a database). "
                      "Every channel was lost.");
    const QString words = QString::fromStdString(notice.notice());
    deliver(4021, notice);
    const auto got = signals_.single();
    EXPECT_EQ(got.name, "storeDamaged");
    EXPECT_EQ(got.args, (QVariantList{words}));
    // Only the text changes and the store name stays as it was, yet the new notice is kept beside
    // the first one.
    notice.set_notice("The LQA history store could not be read.");
    deliver(4021, notice);
    // The notices are kept in the order of arrival, and a new one is added without replacing the
    // earlier one.
    EXPECT_EQ(bridge.storeNotices(),
              (QStringList{words, QStringLiteral("The LQA history store could not be read.")}));
}

TEST_F(families, log_heartbeat_and_constellation) {
    // The length of 32 bytes takes in the NUL before "tail" and stops just before the line break
    // at the end of the literal. The accented letter takes two of those bytes in UTF-8.
    const std::string line("[12:00:00.000] [INFO] caf\xc3\xa9\0tail\n", 32);
    // This is an INFO line, which reaches the console only while debug is on.
    bus::set_debug_enabled(true);
    const auto err = stderr_of([&] { deliver_raw(3000, line); });
    bus::set_debug_enabled(false);
    // The console ends each line: the log line had no line end of its own.
    EXPECT_EQ(err, line + "\n");
    // The window takes the line at its event loop's next turn.
    EXPECT_TRUE(signals_.all().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(signals_.single().name, "appendLog");
    // The length is given again so that the expected text runs past the NUL, which must survive
    // all the way to the window.
    EXPECT_EQ(signals_.single().args[0].toString(), QString::fromUtf8(line.data(), 32));

    signals_.clear();
    // A heartbeat is taken without raising a signal.
    deliver_raw(4020, "alive");
    EXPECT_TRUE(signals_.all().empty());

    bus::drain(mailbox::constelldatamsg_ui);
    // Raw bytes with a zero among them: the data has to be carried by length, as anything that
    // treats it as C text would lose the last two bytes.
    const std::string points("\x01\x02\x00\x03", 4);
    deliver_raw(7000, points);
    // Points are discarded until setWaterfallData(true) asks for them. After that they are posted
    // to the mailbox byte for byte, and still no signal is raised.
    EXPECT_TRUE(mailbox::constelldatamsg_ui.empty());
    bridge.setWaterfallData(true);
    deliver_raw(7000, points);
    std::string posted;
    ASSERT_FALSE(mailbox::constelldatamsg_ui.empty());
    mailbox::constelldatamsg_ui.get(posted);
    EXPECT_EQ(posted, points);
    EXPECT_TRUE(signals_.all().empty());
}

// The console is no copy of debug.log: with debug off it gets warnings and
// errors only, and a flood of one line is one line and its count.
TEST_F(families, the_console_gets_warnings_and_errors_and_counts_repeats) {
    bus::set_debug_enabled(false);
    const std::string info = "[12:00:00.000] [INFO] Modem data server client connected\n";
    const std::string warning = "[12:00:00.001] [WARNING] void f():7 client gone\n";
    const std::string error = "[12:00:00.002] [ERROR] void g():9 accept failed\n";
    const auto err = stderr_of([&] {
        deliver_raw(3000, info);
        deliver_raw(3000, warning);
        for (int i = 0; i < 1000; ++i) deliver_raw(3000, error);
        // A different line is what ends the run of repeats and brings out the count. It has the
        // same text as the first warning but is printed again, since only lines directly after
        // each other are counted.
        deliver_raw(3000, warning);
    });
    // The first error is printed at once and the other 999 are folded into the count. The INFO
    // line is missing because the pattern has to match the whole output. The count line has a time
    // of its own, matched only by its twelve characters.
    EXPECT_THAT(err, ::testing::MatchesRegex(
                         "\\[12:00:00.001\\] \\[WARNING\\] void f\\(\\):7 client gone\n"
                         "\\[12:00:00.002\\] \\[ERROR\\] void g\\(\\):9 accept failed\n"
                         "\\[[0-9:.]{12}\\] last line repeated 999 times\n"
                         "\\[12:00:00.001\\] \\[WARNING\\] void f\\(\\):7 client gone\n"));
}

// However fast the engine logs, the window gets one batch per turn of its
// event loop, at most log_backlog::capacity lines, after a line saying how
// many older ones were dropped; nothing piles up in the event queue.
TEST_F(families, log_lines_reach_the_window_in_bounded_batches) {
    console quiet;
    const auto deliver_lines = [&](int first, int count) {
        for (int i = first; i < first + count; ++i)
            deliver_raw(3000, "line " + std::to_string(i));
    };
    deliver_lines(0, 5000);
    QCoreApplication::processEvents();
    auto raised = signals_.all();
    ASSERT_EQ(raised.size(), 1001u);
    EXPECT_EQ(raised.front().args[0].toString(), "... 4000 log lines skipped ...");
    EXPECT_EQ(raised[1].args[0].toString(), "line 4000");
    EXPECT_EQ(raised.back().args[0].toString(), "line 4999");

    // A window that keeps up misses nothing and sees no note.
    signals_.clear();
    // Each batch of 100 is far below the limit and is taken before the next one starts, so all 500
    // lines come through without a note among them.
    for (int batch = 0; batch < 5; ++batch) {
        deliver_lines(batch * 100, 100);
        QCoreApplication::processEvents();
    }
    raised = signals_.all();
    ASSERT_EQ(raised.size(), 500u);
    // Comparing every position also catches lines that are repeated or out of order, which the
    // count alone would not.
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(raised[static_cast<std::size_t>(i)].args[0].toString(),
                  QString("line %1").arg(i));
}

TEST_F(families, random_payloads_never_crash) {
    // The types outside the three ranges below are listed one by one, so a new message type beyond
    // those ranges has to be added here to be covered.
    std::vector<int> types{1, 70, 74, 75, 76, 77, 78, 79, 81, 82, 84, 85, 3000, 4020, 4021, 5015, 5018, 5019, 7000,
                           10082, 10083, 10084, 10085};
    for (int t = 10; t <= 63; ++t) types.push_back(t);
    for (int t = 500; t <= 520; ++t) types.push_back(t);
    for (int t = 700; t <= 761; ++t) types.push_back(t);
    qt_log qt;
    fuzz(types);
}

TEST_F(families, caches_are_read_while_both_threads_write_them) {
    ChannelDbCtrlMsg channels;
    channels.set_type(OK);
    // No channel is marked as traffic, so all 20 become labels and the only valid sizes in the
    // loop below are 0 and 20.
    for (int i = 0; i < 20; ++i) add_channel(channels, "C" + std::to_string(i), 7e6 + i, false);
    NetworkDbCtrlMsg networks;
    networks.set_type(OK);
    networks.add_networks()->set_channels("A,B");
    // The envelopes are built before the threads start and are only delivered afterwards, so the
    // threads share no message that is still being filled.
    const auto one = envelope(35, channels);
    const auto two = envelope(54, networks);
    const auto three = envelope_of(746, R"({"type":746,"scanning":true})");
    qt_log qt;
    // Set by one thread and read by another, so it must be atomic.
    std::atomic<bool> done{false};
    std::thread replies([&] {
        for (int i = 0; i < 200; ++i) deliver(one), deliver(two);
    });
    std::thread events_thread([&] {
        for (int i = 0; i < 200; ++i) deliver(three);
        done = true;
    });
    std::size_t reads = 0;
    // The events thread may finish before this loop has started properly, so at least ten
    // snapshots are taken in any case. The thread with the replies may still be running when the
    // loop ends.
    while (!done || reads < 10) {
        const auto view = bridge.palette_snapshot();
        // A snapshot shows the labels either before the first reply or after a complete one. Any
        // size in between would mean that it was taken while the list was being rebuilt.
        EXPECT_TRUE(view.channel_labels.isEmpty() || view.channel_labels.size() == 20);
        ++reads;
    }
    // Both threads must have ended before the final state is checked, and a std::thread that is
    // destroyed while still joinable ends the program.
    replies.join();
    events_thread.join();
    EXPECT_EQ(bridge.palette_snapshot().channel_labels.size(), 20);
    EXPECT_EQ(bridge.palette_snapshot().networks.size(), 1u);
}

}  // namespace
}  // namespace apptest
