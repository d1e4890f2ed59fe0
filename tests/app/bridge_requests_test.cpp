// Call, message and transmit requests: what each slot puts on ctl_be_req.

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include "bridge_fixture.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "host_fixture.h"
#include "linkcontrollertxmsg.pb.h"
#include "wire_bytes.h"

namespace apptest {
namespace {

using tx = LinkControllerTxMsg;

// The leading `::` is needed: inside apptest a plain `wire` means the fixture's class, which would
// hide the global `wire` helpers from wire_bytes.h.
std::string decode_raw(const std::string& bytes) { return ::wire::decode_raw(bytes, ULMAR_PROTOC); }

// The open link has no engine behind it here, so a request stays in the mailbox until the test
// reads it. Each test must therefore take one request before it causes the next; two waiting
// together fail single_request().
class RequestTest : public open_link_test {
protected:
    // The one transmit request the last slot call sent.
    tx sent() {
        // Reading empties the mailbox, so a second sent() without a new slot call fails. Keep the
        // returned message in a variable when several fields are checked.
        const wire_message m = wire::single_request();
        tx msg = m.inner<tx>();
        // This holds for the transmit requests only. abort_message carries 76 on the envelope and
        // 600 inside, so it can't be read through sent(); the slot table checks the two numbers
        // separately.
        EXPECT_EQ(m.type, msg.type()) << "envelope and field 1 differ";
        return msg;
    }
};

// One slot call and what it must send: the envelope's type and the inner
// message as `protoc --decode_raw` reads it (every field present, nothing
// else).
struct slot_row {
    const char* what;
    // Takes the base class, so the rows need nothing from recording_bridge. The result is the
    // slot's own return value, which is 0 whether or not anything was sent.
    std::function<int(backend_stub_qt&)> call;
    // Type on the envelope only. The inner type is the `1:` line of `raw`, and the two may differ,
    // as they do for abort_message.
    int type;
    // Raw decoding knows field numbers but no names or types, so a float prints as its 32-bit
    // pattern and a double as its 64-bit one: 1.5f is 0x3fc00000, -2.25f is 0xc0100000. A flag
    // sent as false has no line at all in these rows.
    const char* raw;
};

// The rows hold callables rather than results, so the same table serves both the open and the
// closed link. A new slot overload needs a row of its own here to be covered by either test.
std::vector<slot_row> slot_table() {
    // The lambdas copy this list because they outlive the function. Its two names must appear as
    // two separate `14 { }` groups, A before B.
    const QVariantList ab{"A", "B"};
    const QVariantList auto_channel{"AUTO"};
    return {
        {"send_selective", [](auto& b) { return b.send_selective(1, 1000, "1234", "5678"); },
         2001, "1: 2001\n2: 1\n3: 1000\n5: \"1234\"\n6: \"5678\"\n"},
        {"send_selective on channels",
         [ab](auto& b) { return b.send_selective(2, 2000, "1234", "5678", "NET", ab); }, 2002,
         "1: 2002\n2: 1\n3: 2000\n5: \"1234\"\n6: \"5678\"\n14 {\n  1: \"A\"\n}\n14 {\n  1: \"B\"\n}\n"
         "16: \"NET\"\n"},
        {"send_test", [](auto& b) { return b.send_test(3, 1000, "1234", "5678"); }, 2003,
         "1: 2003\n2: 2\n3: 1000\n5: \"1234\"\n6: \"5678\"\n"},
        {"send_test on channels",
         [ab](auto& b) { return b.send_test(4, 10000, "1234", "5678", "NET", ab); }, 2004,
         "1: 2004\n2: 2\n3: 10000\n5: \"1234\"\n6: \"5678\"\n14 {\n  1: \"A\"\n}\n14 {\n  1: \"B\"\n}\n"
         "16: \"NET\"\n"},
        {"send_page", [](auto& b) { return b.send_page(1, 1000, "1234", "5678", "hello"); }, 2001,
         "1: 2001\n2: 3\n3: 1000\n5: \"1234\"\n6: \"5678\"\n8: \"hello\"\n"},
        {"send_page on channels",
         [auto_channel](auto& b) {
             // The message comes before the network in this overload: "hello" lands in field 8 and
             // "NET" in field 16.
             return b.send_page(1, 1000, "1234", "5678", "hello", "NET", auto_channel);
         },
         2001,
         "1: 2001\n2: 3\n3: 1000\n5: \"1234\"\n6: \"5678\"\n8: \"hello\"\n14 {\n  1: \"AUTO\"\n}\n"
         "16: \"NET\"\n"},
        {"send_location_req", [](auto& b) { return b.send_location_req(2, 1000, "1234", "5678"); },
         2002, "1: 2002\n2: 5\n3: 1000\n5: \"1234\"\n6: \"5678\"\n"},
        {"send_location_res",
         [](auto& b) { return b.send_location_res(4, 1000, "1234", "5678", 1.5f, -2.25f, 3); }, 2004,
         "1: 2004\n2: 6\n3: 1000\n5: \"1234\"\n6: \"5678\"\n10: 0x3fc00000\n11: 0xc0100000\n12: 3\n"},
        {"send_emergency_location",
         [auto_channel](auto& b) {
             return b.send_emergency_location(4, 1000, "1234", "5678", 1.5f, -2.25f, 3,
                                              auto_channel);
         },
         2004,
         "1: 2004\n2: 8\n3: 1000\n5: \"1234\"\n6: \"5678\"\n10: 0x3fc00000\n11: 0xc0100000\n12: 3\n"
         "14 {\n  1: \"AUTO\"\n}\n"},
        {"send_selective_revertive", [](auto& b) { return b.send_selective_revertive(2); }, 2002,
         "1: 2002\n2: 9\n"},
        {"send_test_revertive", [](auto& b) { return b.send_test_revertive(1); }, 2001,
         "1: 2001\n2: 10\n"},
        {"send_cw", [](auto& b) { return b.send_cw("W1AW", "NET", 20); }, 2008,
         "1: 2008\n6: \"W1AW\"\n9: 20\n16: \"NET\"\n"},
        {"send_cw_hup", [](auto& b) { return b.send_cw_hup("W1AW", 25); }, 2009,
         "1: 2009\n6: \"W1AW\"\n9: 25\n"},
        {"send_nocw_hup", [](auto& b) { return b.send_nocw_hup(); }, 2010, "1: 2010\n"},
        {"send_tune", [](auto& b) { return b.send_tune("X", 5000); }, 2008,
         "1: 2008\n2: 15\n13: 5000\n14 {\n  1: \"X\"\n}\n"},
        {"send_ale_call",
         [auto_channel](auto& b) {
             // The four true flags appear as fields 15, 17, 18 and 19. Field 21 comes from the
             // last argument, which is sent inverted: false here gives `21: 1`.
             return b.send_ale_call("W1AW", "NET", "local", auto_channel, true, true, true, true,
                                    false);
         },
         2006,
         "1: 2006\n2: 11\n5: \"W1AW\"\n14 {\n  1: \"AUTO\"\n}\n15: 1\n16: \"NET\"\n17: 1\n18: 1\n"
         "19: 1\n21: 1\n23: \"local\"\n"},
        {"send_ale_call with a traffic frequency",
         [auto_channel](auto& b) {
             // Only the fourth flag is set, which is field 17. The frequency 7102000.0 shows as
             // the double pattern 0x415b178c00000000, and the final true leaves field 21 out.
             return b.send_ale_call("W1AW", "NET", "site", auto_channel, false, false, false, true,
                                    7102000.0, true);
         },
         2006,
         "1: 2006\n2: 11\n5: \"W1AW\"\n14 {\n  1: \"AUTO\"\n}\n16: \"NET\"\n17: 1\n23: \"site\"\n"
         "24: 0x415b178c00000000\n"},
        {"send_ale_call with a message",
         [auto_channel](auto& b) {
             // With a message in second place the network moves to third. All four flags are false
             // and the last argument is true, so no flag line is expected.
             return b.send_ale_call("W1AW", "hello", "NET", "local", auto_channel, false, false,
                                    false, false, true);
         },
         2006,
         "1: 2006\n2: 11\n5: \"W1AW\"\n8: \"hello\"\n14 {\n  1: \"AUTO\"\n}\n16: \"NET\"\n"
         "23: \"local\"\n"},
        {"send_ale_test",
         [](auto& b) { return b.send_ale_test("ALLCALL", "NET", "local", QVariantList{"A"}); },
         2006,
         "1: 2006\n2: 11\n5: \"ALLCALL\"\n14 {\n  1: \"A\"\n}\n15: 1\n16: \"NET\"\n18: 1\n"
         "23: \"local\"\n"},
        {"send_hangup", [](auto& b) { return b.send_hangup(); }, 2006,
         "1: 2006\n2: 13\n5: \"?@?\"\n"},
        {"send_aqc_call",
         [auto_channel](auto& b) {
             // Flags one and three give fields 15 and 18. The site replaces the default "local" in
             // field 23, and the closing false gives `21: 1`.
             return b.send_aqc_call("ANYCALL", "NET", auto_channel, true, false, true, false,
                                    "site", false);
         },
         2005,
         "1: 2005\n2: 11\n5: \"@@?@@?\"\n14 {\n  1: \"AUTO\"\n}\n15: 1\n16: \"NET\"\n18: 1\n"
         "21: 1\n23: \"site\"\n"},
        {"send_aqc_call with a message",
         [auto_channel](auto& b) {
             // The message changes field 2 from 11 to 12. Site and last argument are left to their
             // defaults, hence "local" in field 23 and no field 21.
             return b.send_aqc_call("W1AW", "form", "NET", auto_channel, false, true, false,
                                    false);
         },
         2005,
         "1: 2005\n2: 12\n5: \"W1AW\"\n8: \"form\"\n14 {\n  1: \"AUTO\"\n}\n16: \"NET\"\n19: 1\n"
         "23: \"local\"\n"},
        {"send_ale_sounding", [ab](auto& b) { return b.send_ale_sounding("NET", ab); }, 2006,
         "1: 2006\n2: 14\n14 {\n  1: \"A\"\n}\n14 {\n  1: \"B\"\n}\n16: \"NET\"\n"},
        {"send_aqc_sounding", [](auto& b) { return b.send_aqc_sounding(); }, 2005,
         "1: 2005\n2: 14\n"},
        {"send_aqc_sounding on channels",
         [ab](auto& b) { return b.send_aqc_sounding("NET", ab); }, 2005,
         "1: 2005\n2: 14\n14 {\n  1: \"A\"\n}\n14 {\n  1: \"B\"\n}\n16: \"NET\"\n"},
        {"abort_message", [](auto& b) { return b.abort_message(); }, 76, "1: 600\n"},
        {"enc_set_id", [](auto& b) { return b.enc_set_id("ID"); }, 601, "1: 601\n2: \"ID\"\n"},
        {"dec_set_id", [](auto& b) { return b.dec_set_id("ID"); }, 500, "1: 500\n2: \"ID\"\n"},
        {"set_call_detect_threshold", [](auto& b) { return b.set_call_detect_threshold(0.3f); },
         501, "1: 501\n3: 0x3e99999a\n"},
        {"set_selcall_call_detect_threshold",
         [](auto& b) { return b.set_selcall_call_detect_threshold(0.3f); }, 502,
         "1: 502\n4: 0x3e99999a\n"},
    };
}

// Each row drains the mailbox before the next one runs, so a slot that sends twice or not at all
// fails under its own name.
TEST_F(RequestTest, EverySlotSendsItsTypeAndExactlyItsFields) {
    for (const auto& row : slot_table()) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(bridge), 0);
        const wire_message m = wire::single_request();
        EXPECT_EQ(m.type, row.type);
        // Comparing the whole text catches an extra field as well as a missing or wrong one.
        EXPECT_EQ(decode_raw(m.payload), row.raw);
    }
}

// The return value can't tell a dropped request from a sent one, so the evidence is the empty
// mailbox and the printed lines.
TEST_F(RequestTest, EverySlotReturnsZeroAndSendsNothingWhileClosed) {
    bridge.closeCtrlConnection();
    const auto rows = slot_table();
    // Capture starts after the link is closed, so anything printed by closing it stays out of the
    // exact comparison below.
    console c;
    for (const auto& row : rows) EXPECT_EQ(row.call(bridge), 0) << row.what;
    c.take();
    EXPECT_TRUE(mailbox::ctl_be_req.empty());
    std::string expected;
    // One line per row: every slot, whatever its overload, must report the dropped request exactly
    // once and print nothing else.
    for (std::size_t i = 0; i < rows.size(); ++i) expected += "not sending, disconnected\n";
    EXPECT_EQ(c.out(), expected);
}

// Dialects 1 to 3 map to 2001 to 2003. 4 gives 2004, and so does any other number tried, including
// 0 and -1, instead of being refused.
TEST_F(RequestTest, SelectiveCallDialects) {
    const std::vector<std::pair<int, int>> rows{{1, 2001}, {2, 2002}, {3, 2003}, {4, 2004},
                                                {0, 2004}, {5, 2004}, {7, 2004}, {-1, 2004}};
    for (const auto& [dialect, type] : rows) {
        bridge.send_selective(dialect, 1000, "1234", "5678");
        const wire_message m = wire::single_request();
        EXPECT_EQ(m.type, type) << "dialect " << dialect;
        EXPECT_EQ(m.inner<tx>().type(), type) << "dialect " << dialect;
    }
}

TEST_F(RequestTest, AleGroupAddressesInEveryCallForm) {
    // ALLCALL accepts one extra character, which replaces the `?`: ALLCALLK becomes @K@. ANYCALL
    // accepts one or two: @@K, then @KX. Longer names, lower case and the empty string pass
    // through unchanged. The last row gives its length of 3 because a plain literal would end at
    // the zero byte.
    const std::vector<std::pair<QString, std::string>> rows{
        {"ALLCALL", "@?@"},       {"allcall", "allcall"},     {"ALLCALLK", "@K@"},
        {"ALLCALLKX", "ALLCALLKX"}, {"ANYCALL", "@@?"},       {"ANYCALLK", "@@K"},
        {"ANYCALLKX", "@KX"},     {"ANYCALLKXY", "ANYCALLKXY"}, {"W1AW", "W1AW"},
        {"", ""},
        // A selector is one byte: its Latin-1 code, or 0 where Latin-1 has none.
        {QString("ANYCALL") + QChar(0x0416), std::string("@@\0", 3)},
    };
    const QVariantList channels{"AUTO"};
    // The three overloads of send_ale_call: plain, with a traffic frequency, and with a message.
    // Each must translate the address in the same way, so all rows run through all forms.
    const std::vector<std::function<void(const QString&)>> forms{
        [&](const QString& to) {
            bridge.send_ale_call(to, "NET", "local", channels, false, false, false, false, true);
        },
        [&](const QString& to) {
            // The 0.0 before the last argument is what selects the frequency overload.
            bridge.send_ale_call(to, "NET", "local", channels, false, false, false, false, 0.0,
                                 true);
        },
        [&](const QString& to) {
            bridge.send_ale_call(to, "text", "NET", "local", channels, false, false, false, false,
                                 true);
        },
    };
    for (std::size_t form = 0; form < forms.size(); ++form)
        for (const auto& [to, address] : rows) {
            forms[form](to);
            EXPECT_EQ(sent().to_address(), address) << "form " << form << " to " << to.toStdString();
        }
}

// AQC repeats the three-character pattern, so @?@ becomes @?@@?@. Here a selector is not
// translated: ALLCALLK goes out as written, unlike in the ALE forms.
TEST_F(RequestTest, AqcGroupAddresses) {
    const std::vector<std::pair<QString, std::string>> rows{
        {"ALLCALL", "@?@@?@"}, {"ANYCALL", "@@?@@?"}, {"ALLCALLK", "ALLCALLK"}, {"W1AW", "W1AW"}};
    for (const auto& [to, address] : rows) {
        bridge.send_aqc_call(to, "NET", {}, false, false, false, false);
        EXPECT_EQ(sent().to_address(), address);
        bridge.send_aqc_call(to, "msg", "NET", {}, false, false, false, false);
        EXPECT_EQ(sent().to_address(), address);
    }
}

TEST_F(RequestTest, ChannelListsKeepTheirOrder) {
    bridge.send_ale_sounding("NET", {});
    EXPECT_EQ(sent().channels_size(), 0);

    bridge.send_ale_sounding("NET", {"AUTO"});
    tx one = sent();
    ASSERT_EQ(one.channels_size(), 1);
    EXPECT_EQ(one.channels(0).name(), "AUTO");
    // 0x0a is the tag of field 1 as a length-delimited value and 0x04 the length of the name. The
    // literal is split because `\x04A` would be read as one longer hex escape.
    EXPECT_EQ(one.channels(0).SerializeAsString(), "\x0a\x04" "AUTO") << "only the name is set";

    // The names are deliberately out of sorted order, and the number 7102 must arrive as text.
    bridge.send_selective(1, 1000, "1", "2", "NET", {"C3", "A1", 7102});
    tx three = sent();
    ASSERT_EQ(three.channels_size(), 3);
    EXPECT_EQ(three.channels(0).name(), "C3");
    EXPECT_EQ(three.channels(1).name(), "A1");
    EXPECT_EQ(three.channels(2).name(), "7102");
}

TEST_F(RequestTest, AleChannelTestIgnoresListenBeforeTransmitOnlyOnOneChannel) {
    // Must exist before the first call; it stays in place for all three, so the counts below are
    // totals over the whole loop.
    qt_log log;
    for (const QVariantList& channels : {QVariantList{}, QVariantList{"A"}, QVariantList{"A", "B"}}) {
        bridge.send_ale_test("ALLCALL", "NET", "local", channels);
        const tx msg = sent();
        SCOPED_TRACE(channels.size());
        EXPECT_EQ(msg.ignore_lbt(), channels.size() == 1);
        EXPECT_TRUE(msg.lqa_test());
        EXPECT_FALSE(msg.qsy_traffic());
        EXPECT_FALSE(msg.link_on_test_complete());
        EXPECT_FALSE(msg.use_twas());
        // Unlike send_ale_call, this slot sends the group name untranslated, not as @?@.
        EXPECT_EQ(msg.to_address(), "ALLCALL");
        EXPECT_EQ(msg.channels_size(), channels.size());
    }
    EXPECT_EQ(log.count(" sending ale channel test call to ALLCALL"), 3u);
    EXPECT_EQ(log.count("ONLY A SINGLE CHANNEL, disabling LBT"), 1u);
    // Two, because the empty list takes this branch as well as the list of two.
    EXPECT_EQ(log.count("MORE THAN ONE, enabling LBT"), 2u);
    // A is in two of the three lists, B in one.
    EXPECT_EQ(log.count("adding channel A"), 2u);
    EXPECT_EQ(log.count("adding channel B"), 1u);
}

TEST_F(RequestTest, LinkOptionIsSentAsItsNegation) {
    bridge.send_ale_call("W1AW", "NET", "local", {}, false, false, false, false, false);
    EXPECT_TRUE(sent().use_twas());
    bridge.send_ale_call("W1AW", "NET", "local", {}, false, false, false, false, true);
    EXPECT_FALSE(sent().use_twas());
}

TEST_F(RequestTest, NoCwHangupWritesItsDebugLine) {
    qt_log log;
    bridge.send_nocw_hup();
    EXPECT_TRUE(log.contains("called send_nocw_hup()"));
}

TEST_F(RequestTest, NothingIsCheckedOrChanged) {
    // An empty name still produces a channel entry, and a negative duration is passed on as it is.
    bridge.send_tune("", -5);
    const tx tune = sent();
    EXPECT_EQ(tune.msec(), -5);
    ASSERT_EQ(tune.channels_size(), 1);
    EXPECT_EQ(tune.channels(0).name(), "");

    // Dialect 9, a negative preamble and empty addresses are all accepted. The message mixes
    // two-byte UTF-8 letters with quotes and a semicolon, and must come out byte for byte.
    bridge.send_page(9, -1, "", "", "\xc3\xa9t\xc3\xa9 \"quoted\";");
    const tx page = sent();
    EXPECT_EQ(page.preamble_len(), -1);
    EXPECT_EQ(page.message(), "\xc3\xa9t\xc3\xa9 \"quoted\";");
}

// ---- called from QML ----

class RequestFromQmlTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        engine.rootContext()->setContextProperty("backend_stub", &bridge);
    }
    // Evaluates `js`; false when the QML engine refused it.
    bool evaluate(const QString& js) {
        QQmlExpression expression(engine.rootContext(), nullptr, js);
        // The value is dropped; a call that matches no overload shows up only in hasError(), which
        // is meaningful only after evaluate().
        expression.evaluate();
        return !expression.hasError();
    }
    // Declared in the derived class, so it is destroyed before the bridge its root context points
    // to.
    QQmlEngine engine;
};

// QML sees a slot's default arguments as extra overloads with fewer parameters, so each shorter
// form has to be callable by its argument count.
TEST_F(RequestFromQmlTest, AqcCallTakesItsDefaults) {
    ASSERT_TRUE(evaluate("backend_stub.send_aqc_call('W1AW', 'NET', ['AUTO'], false, false, "
                         "false, false)"));
    tx seven = sent();
    EXPECT_EQ(seven.remote_addr(), "local");
    EXPECT_FALSE(seven.use_twas());
    EXPECT_EQ(seven.subtype(), tx::MIL_STD_188_141A_CALL);

    ASSERT_TRUE(evaluate("backend_stub.send_aqc_call('W1AW', 'NET', ['AUTO'], false, false, "
                         "false, false, 'site')"));
    tx eight = sent();
    EXPECT_EQ(eight.remote_addr(), "site");
    EXPECT_FALSE(eight.use_twas());

    // Also eight arguments, like the call before it. The third one decides: a string here, a list
    // there.
    ASSERT_TRUE(evaluate("backend_stub.send_aqc_call('W1AW', 'text', 'NET', ['AUTO'], false, "
                         "false, false, false)"));
    tx message = sent();
    EXPECT_EQ(message.subtype(), tx::MIL_STD_188_141A_DTM);
    EXPECT_EQ(message.remote_addr(), "local");
    EXPECT_EQ(message.message(), "text");

    // Six arguments are one short of the shortest form, so the call is refused and nothing may
    // reach the mailbox.
    EXPECT_FALSE(evaluate("backend_stub.send_aqc_call('W1AW', 'NET', ['AUTO'], false, false, "
                          "false)"));
    EXPECT_TRUE(mailbox::ctl_be_req.empty());
}

TEST_F(RequestFromQmlTest, OverloadsAreChosenByTheirArguments) {
    ASSERT_TRUE(evaluate("backend_stub.send_selective(1, 1000, '1234', '5678', 'NET', ['A'])"));
    EXPECT_EQ(sent().network(), "NET");
    // This call and the next both pass ten arguments; they differ in type, the fourth being a
    // string here and the channel list there.
    ASSERT_TRUE(evaluate("backend_stub.send_ale_call('W1AW', 'hi', 'NET', 'local', ['A'], false, "
                         "false, false, false, true)"));
    EXPECT_EQ(sent().message(), "hi");
    ASSERT_TRUE(evaluate("backend_stub.send_ale_call('W1AW', 'NET', 'local', ['A'], false, "
                         "false, false, true, 7102000.5, true)"));
    EXPECT_EQ(sent().qsy_frequency(), 7102000.5);
    ASSERT_TRUE(evaluate("backend_stub.send_aqc_sounding()"));
    EXPECT_EQ(sent().subtype(), tx::MIL_STD_188_141A_SOUND);
}

// ---- through the real engine host ----

class RequestThroughHostTest : public hosttest::HostTest {
protected:
    // The bridge closes its link first, while the host is still up; the base class then takes the
    // host down.
    void TearDown() override {
        bridge.closeCtrlConnection();
        hosttest::HostTest::TearDown();
    }
    // The first reply of `type` the bridge received, when one came.
    std::optional<BackendMsg> reply_of(int type) {
        // entries() returns a copy made under the lock, so the receiving thread can go on adding
        // entries during the search.
        for (const auto& entry : bridge.entries()) {
            BackendMsg msg;
            if (msg.ParseFromString(entry.bytes) && msg.type() == type) return msg;
        }
        return std::nullopt;
    }
    // Returns nothing until a request has arrived, which lets eventually() poll it.
    std::optional<hosttest::received> request_on(const std::string& mailbox_name) {
        for (const auto& r : world.requests())
            if (r.mailbox == mailbox_name) return r;
        return std::nullopt;
    }
    recording_bridge bridge;
};

TEST_F(RequestThroughHostTest, AleCallReachesTheLinkControllerAndItsAnswerComesBack) {
    start();
    bridge.openCtrlConnection();
    bridge.send_ale_call("ANYCALL", "NET", "local", {"AUTO"}, false, false, false, false, true);

    // Delivery happens on other threads, so the test polls. The ASSERT also guards the dereference
    // that follows.
    ASSERT_TRUE(eventually([&] { return request_on("selcallcontroller_txmsg").has_value(); }));
    tx delivered;
    ASSERT_TRUE(delivered.ParseFromString(request_on("selcallcontroller_txmsg")->bytes));
    // The bridge has already translated ANYCALL, so the link controller sees only the address
    // pattern.
    EXPECT_EQ(delivered.to_address(), "@@?");
    EXPECT_EQ(delivered.type(), LCTX_MIL_STD_188_141A_ALE);

    ASSERT_TRUE(eventually([&] { return reply_of(LCTX_MIL_STD_188_141A_ALE).has_value(); }));
    // The reply echoes the request's bytes after the mailbox name, which ties it to this very call
    // and not just to its type.
    EXPECT_EQ(reply_of(LCTX_MIL_STD_188_141A_ALE)->payload(),
              "selcallcontroller_txmsg_rep|" + request_on("selcallcontroller_txmsg")->bytes);
}

TEST_F(RequestThroughHostTest, AbortReachesTheEncoderControl) {
    start();
    bridge.openCtrlConnection();
    bridge.abort_message();
    ASSERT_TRUE(eventually([&] { return request_on("encoder_ctrl_req").has_value(); }));
    EncoderCtrlMsg abort;
    ASSERT_TRUE(abort.ParseFromString(request_on("encoder_ctrl_req")->bytes));
    EXPECT_EQ(abort.type(), ENC_TX_ABORT);
    // The reply is looked up by the envelope's type, TX_ABORT, not by the inner ENC_TX_ABORT
    // checked above.
    ASSERT_TRUE(eventually([&] { return reply_of(TX_ABORT).has_value(); }));
}

}  // namespace
}  // namespace apptest
