// The command palette of the bridge: ranking, hidden rows, direct entry and
// the dialog that collects a call's name, network, address, channel and
// call type.
#include <gtest/gtest.h>

#include <QVariant>

#include <map>

#include "backendmsg.pb.h"
#include "bridge_fixture.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "receive.h"
#include "signal_log.h"

namespace apptest {
namespace {

// Flattens the variants to strings so a whole signal payload can be compared with one list; an
// invalid or empty value becomes an empty string.
QStringList texts(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list) out << v.toString();
    return out;
}

// A directory with a few stations.
class fake_directory : public backend_stub_qt::contact_directory {
public:
    std::vector<QVariantList> contacts;

    // Commas in `addresses` and `networks` pair up by position, and a semicolon separates
    // alternatives within one network. Bob's "1234;5678,B0B" with "SEL,HFN" therefore gives SEL
    // two addresses, 1234 and 5678, and HFN the single address B0B.
    void add(const QString& name, const QString& addresses, const QString& networks,
             const QString& avatar = "qrc:/bob.png", int aqc = 0) {
        // Contact fields are read by position, so their order here must stay as it is: `names` and
        // `find_by_name` take the name from index 1.
        contacts.push_back({addresses, name, "title", "", "", "", "", "", "", "", "", avatar, "",
                            networks, aqc});
    }
    QStringList names() override {
        QStringList out;
        for (const auto& c : contacts) out << c[1].toString();
        return out;
    }
    // The match is exact and case-sensitive, and the first contact of that name wins. An unknown
    // name gives an empty list, which is how a test reaches stations outside the directory.
    QVariantList find_by_name(const QString& name) override {
        for (const auto& c : contacts)
            if (c[1].toString() == name) return c;
        return {};
    }
};

ulmar::Network network(const std::string& name, int type, std::vector<std::string> channels) {
    ulmar::Network n;
    n.name = name;
    n.net_type = type;
    n.channel_names = std::move(channels);
    return n;
}

// Drives the palette through two entry points, typed text (`query`) and an executed command line
// (`execute`), and judges it by the signals the bridge raises. Each result list is one question
// followed by pairs of displayed text and command line. A dialog advances by executing the line of
// a chosen row, which carries the answers given so far, until a launch signal and `cliCmdDone` end
// it.
class PaletteTest : public open_link_test {
protected:
    void SetUp() override {
        open_link_test::SetUp();
        bridge_receive_state::set_networks(
            bridge, {network("HFN", 6, {"CH1", "CH2"}), network("AQC", 5, {"CH1"}),
                     network("SEL", 4, {"CH3"})});
        bridge_receive_state::set_channel_labels(
            bridge, {"CH1, 7102 kHz", "CH2, 10145.5 kHz", "CH3, 3596 kHz", "CH10, 14109 kHz"});
        // Bob lists SEL before HFN, the reverse of their order in the network cache, so a test can
        // tell which order the palette follows.
        directory.add("Bob", "1234;5678,B0B", "SEL,HFN", "qrc:/bob.png", 1);
        directory.add("Ann", "ANN", "HFN", "qrc:/ann.png", 0);
        directory.add("<i>x", "IX", "HFN");
        // The flag is read each time the source is called, so a test can take the directory away
        // after set-up.
        bridge.set_contact_directory_source([this] { return with_directory ? &directory : nullptr; });
        // Discards requests recorded during set-up, so that a test counts only its own.
        wire::requests();
    }
    // The last result list.
    QStringList results() {
        const auto all = log.all();
        // Searches from the newest signal back, because other signals may follow the result list.
        // With no list since the last clear it returns an empty one, which differs from a list
        // holding just a question.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->name == "cliCmdResults") return texts(it->args[0].toList());
        return {};
    }
    QStringList query(const QString& pattern) {
        log.clear();
        bridge.cliCmdQuery(pattern);
        return results();
    }
    std::vector<std::string> execute(const QString& line) {
        // Clearing first means the returned names, and index 0 of the log, belong to this line
        // alone.
        log.clear();
        bridge.cliCmdExecute(line);
        return log.names();
    }
    // The command line of the row shown as `display`.
    QString row(const QString& display) {
        const QStringList r = results();
        // Index 0 is the question, so displays sit at odd indexes, each followed by its command. A
        // missing row fails the test and yields an empty line, which executes as nothing.
        for (int i = 1; i + 1 < r.size(); i += 2)
            if (r[i] == display) return r[i + 1];
        ADD_FAILURE() << "no row " << display.toStdString();
        return {};
    }

    fake_directory directory;
    bool with_directory = true;
    signal_log log{&bridge};
};

TEST_F(PaletteTest, EmptyQueryOffersOnlyTheChangesThatChangeSomething) {
    EXPECT_EQ(query(""), (QStringList{"What would you like to do?", "start scan", "setScan true",
                                      "check propagation", "checkprop", "call", "call", "message",
                                      "message", "set UI dark Mode", "setUiModeDark true"}));
    bridge_receive_state::set_scanning(bridge, true);
    // Both toggles are flipped before the second query, so each row must now offer the opposite
    // value.
    execute("setUiModeDark true");
    EXPECT_EQ(query(""), (QStringList{"What would you like to do?", "stop scan", "setScan false",
                                      "check propagation", "checkprop", "call", "call", "message",
                                      "message", "set UI light Mode", "setUiModeDark false"}));
}

TEST_F(PaletteTest, TypedLettersRankAndHighlightTheRows) {
    // Of the rows offered for empty text, only this one has an "s" with a "c" somewhere after it.
    // The highlight falls on the adjacent letters of "scan", not on the first "s" of "start", and
    // each letter gets its own tags.
    EXPECT_EQ(query("sc"), (QStringList{"What would you like to do?", "start <b>s</b><b>c</b>an",
                                        "setScan true"}));
    bridge_receive_state::set_scanning(bridge, true);
    EXPECT_EQ(query("sc"), (QStringList{"What would you like to do?", "stop <b>s</b><b>c</b>an",
                                        "setScan false"}));
    EXPECT_EQ(query("zzz"), QStringList{"What would you like to do?"});
}

TEST_F(PaletteTest, NameQuestionOffersEveryContactAndDirectEntry) {
    // Only a result list is raised, without `cliCmdDone`: the dialog stays open for the name.
    EXPECT_EQ(execute("call"), std::vector<std::string>{"cliCmdResults"});
    // The two general calls come before the contacts. The display is escaped for markup while the
    // command keeps the raw name, since it has to find the contact again.
    EXPECT_EQ(results(), (QStringList{"Call who?", "ALLCALL", "call ALLCALL", "ANYCALL", "call ANYCALL",
                                      "Bob", "call Bob", "Ann", "call Ann", "&lt;i&gt;x", "call <i>x"}));
    // While a name is awaited, text matching no row becomes a row itself, prefixed with the
    // pending command.
    EXPECT_EQ(query("zz9"), (QStringList{"What would you like to do?", "zz9", "call zz9"}));
    // Typed text is shown as text, never as markup.
    EXPECT_EQ(query("<b"), (QStringList{"What would you like to do?", "&lt;b", "call <b"}));

    // A propagation check needs one station, so ALLCALL and ANYCALL are not offered.
    execute("checkprop");
    EXPECT_EQ(results(), (QStringList{"Check propagation to?", "Bob", "checkprop Bob", "Ann",
                                      "checkprop Ann", "&lt;i&gt;x", "checkprop <i>x"}));
    execute("message");
    EXPECT_EQ(results().mid(0, 2), (QStringList{"Send message to?", "ALLCALL"}));

    // Reset leaves direct entry.
    bridge.initCliCmds();
    EXPECT_EQ(query("zz9"), QStringList{"What would you like to do?"});
}

TEST_F(PaletteTest, WithoutADirectoryTheNameQuestionDoesNothing) {
    with_directory = false;
    EXPECT_TRUE(execute("call").empty());
    // A line naming a station gets every cached network and its name as
    // the address.
    execute("call Zed");
    EXPECT_EQ(results(), (QStringList{"What network?", "HFN", "call Zed network HFN", "AQC",
                                      "call Zed network AQC", "SEL", "call Zed network SEL"}));
    execute("call Zed network AQC");
    // Zed has no stored address, so the name in upper case, ZED, is used and no address question
    // is asked. CH1 is the only channel of AQC, so the other labels stay out.
    EXPECT_EQ(results(), (QStringList{"On what channel?", "AUTO, select automatically",
                                      "call Zed network AQC address ZED channel AUTO, select automatically",
                                      "CH1, 7102 kHz", "call Zed network AQC address ZED channel CH1, 7102 kHz"}));
}

TEST_F(PaletteTest, CallDialogStepByStep) {
    execute("call Bob");
    // The networks follow the contact's own list, not the cache order.
    EXPECT_EQ(results(), (QStringList{"What network?", "SEL", "call Bob network SEL", "HFN",
                                      "call Bob network HFN"}));
    // Two addresses for SEL make the address question necessary; with a single one the dialog goes
    // straight to the channel.
    execute("call Bob network SEL");
    EXPECT_EQ(results(), (QStringList{"Which address?", "1234", "call Bob network SEL address 1234",
                                      "5678", "call Bob network SEL address 5678"}));
    // `row` reads the current list before `execute` clears the log, so the nested call is sound in
    // this order.
    execute(row("5678"));
    // The row carries the whole line so far, then the resolved address.
    EXPECT_EQ(results(),
              (QStringList{"On what channel?", "CH3, 3596 kHz",
                           "call Bob network SEL address 5678 address 5678 channel CH3, 3596 kHz"}));
    // A selective-call network gets no call-type question.
    EXPECT_EQ(execute(row("CH3, 3596 kHz")), (std::vector<std::string>{"guiLaunchCall", "cliCmdDone"}));
    // The channel argument is the label up to its comma, "CH3, 3596 kHz" giving CH3, and the call
    // type stays empty because it was never asked.
    EXPECT_EQ(texts(log.all()[0].args), (QStringList{"Bob", "SEL", "5678", "CH3", ""}));
}

TEST_F(PaletteTest, AleNetworkOffersAutoAndTheCallType) {
    execute("call Bob network HFN");
    EXPECT_EQ(results()[1], "AUTO, select automatically");
    // One question plus a display and a command for each of three rows makes 7 entries.
    EXPECT_EQ(results().size(), 1 + 2 * 3);  // AUTO, CH1, CH2
    execute(row("CH2, 10145.5 kHz"));
    // Bob prefers AQC-ALE.
    EXPECT_EQ(results(), (QStringList{"What call type?", "AQC",
                                      "call Bob network HFN address B0B channel CH2, 10145.5 kHz calltype AQC",
                                      "ALE",
                                      "call Bob network HFN address B0B channel CH2, 10145.5 kHz calltype ALE"}));
    EXPECT_EQ(execute(row("ALE")), (std::vector<std::string>{"guiLaunchCall", "cliCmdDone"}));
    EXPECT_EQ(texts(log.all()[0].args), (QStringList{"Bob", "HFN", "B0B", "CH2", "ALE"}));

    // Ann was stored with 0 as her last field where Bob has 1, so ALE leads for her. A line that
    // already holds the earlier answers skips straight to the missing one.
    execute("call Ann network HFN address ANN channel AUTO, select automatically");
    EXPECT_EQ(results().mid(0, 2), (QStringList{"What call type?", "ALE"}));
}

TEST_F(PaletteTest, AllcallGetsNoAutoChannelAndUncachedNetworksNoRows) {
    execute("call ALLCALL network HFN");
    // HFN offers AUTO when Bob is called, so its absence here comes from the ALLCALL target and
    // not from the network.
    EXPECT_EQ(results(), (QStringList{"On what channel?", "CH1, 7102 kHz",
                                      "call ALLCALL network HFN address ALLCALL channel CH1, 7102 kHz",
                                      "CH2, 10145.5 kHz",
                                      "call ALLCALL network HFN address ALLCALL channel CH2, 10145.5 kHz"}));
    // The question still appears, with no rows, because no channels are known for this network.
    execute("call ALLCALL network NOWHERE");
    EXPECT_EQ(results(), QStringList{"On what channel?"});
    // No call-type question for an uncached network: launched.
    EXPECT_EQ(execute("call ALLCALL network NOWHERE address ALLCALL channel X"),
              (std::vector<std::string>{"guiLaunchCall", "cliCmdDone"}));
}

// A new conversation offers the chosen network's channels only: a network
// stored without channels offers none (an ALE one only AUTO, which the link
// controller refuses with its reason), and CH1 is not CH10.
TEST_F(PaletteTest, ChannelQuestionOffersOnlyTheNetworksChannels) {
    // These networks arrive as a serialized reply inside an envelope, so the test also covers how
    // the bridge decodes and stores them.
    NetworkDbCtrlMsg reply;
    reply.set_type(OK);
    const auto stored = [&](const char* name, int type, const char* channels) {
        auto* n = reply.add_networks();
        n->set_name(name);
        n->set_net_type(type);
        n->set_channels(channels);
    };
    stored("EMPTYNET", 6, "");
    stored("EMPTYSEL", 4, "");
    stored("ONE", 6, "CH1");
    BackendMsg envelope;
    envelope.set_type(GET_NETWORKS);
    envelope.set_payload(reply.SerializeAsString());
    const std::string bytes = envelope.SerializeAsString();
    // The size is passed explicitly because serialized bytes may contain zeros.
    bridge.backend_recv(bytes.data(), static_cast<uint32_t>(bytes.size()));

    execute("message BRAVO network EMPTYNET");
    EXPECT_EQ(results(), (QStringList{"On what channel?", "AUTO, select automatically",
                                      "message BRAVO network EMPTYNET address BRAVO channel AUTO, select automatically"}));
    execute("message BRAVO network EMPTYSEL");
    EXPECT_EQ(results(), QStringList{"On what channel?"});
    execute("message BRAVO network ONE");
    // The label list also holds "CH10, 14109 kHz"; matching by prefix would let it in here.
    EXPECT_EQ(results(), (QStringList{"On what channel?", "AUTO, select automatically",
                                      "message BRAVO network ONE address BRAVO channel AUTO, select automatically",
                                      "CH1, 7102 kHz", "message BRAVO network ONE address BRAVO channel CH1, 7102 kHz"}));
}

TEST_F(PaletteTest, MessagesAndPropagationChecksLaunch) {
    // The same network would bring up the call-type question for a call; a message launches at
    // once and leaves that argument empty.
    EXPECT_EQ(execute("message Ann network HFN address ANN channel CH1, 7102 kHz"),
              (std::vector<std::string>{"guiLaunchMessage", "cliCmdDone"}));
    EXPECT_EQ(texts(log.all()[0].args), (QStringList{"Ann", "HFN", "ANN", "CH1", ""}));

    // A propagation check is complete once the network is known: the address is looked up and no
    // channel is asked.
    EXPECT_EQ(execute("checkprop Ann network HFN"),
              (std::vector<std::string>{"guiLaunchCheckProp", "cliCmdDone"}));
    EXPECT_EQ(texts(log.all()[0].args), (QStringList{"Ann", "qrc:/ann.png", "HFN", "ANN"}));
    // A station outside the directory gets the grey default picture and its upper-case name as
    // address.
    execute("checkprop Zed network HFN");
    EXPECT_EQ(texts(log.all()[0].args), (QStringList{"Zed", "qrc:/contacts_grey.svg", "HFN", "ZED"}));
}

TEST_F(PaletteTest, SettingCommands) {
    struct setting_case {
        QString line;
        std::vector<std::string> signals_raised;
        // Expected first argument of the first signal; not compared for rows that raise none.
        QVariant value;
        int requests;
        // Looked at only when a request is expected.
        bool enable;
    };
    // Only the word "true" switches a setting on; "yes" or a missing value switches it off.
    // Scanning also sends a request to the backend, while dark mode stays within the interface.
    const std::vector<setting_case> table{
        {"setScan true", {"cliSetScan", "cliCmdDone"}, true, 1, true},
        {"setScan yes", {"cliSetScan", "cliCmdDone"}, false, 1, false},
        {"setScan", {"cliSetScan", "cliCmdDone"}, false, 1, false},
        {"setUiModeDark true", {"uiDarkMode", "cliCmdDone"}, true, 0, false},
        {"setUiModeDark", {"uiDarkMode", "cliCmdDone"}, false, 0, false},
        {"bogus", {}, {}, 0, false},
        {"", {}, {}, 0, false},
    };
    for (const auto& c : table) {
        qt_log qt;
        EXPECT_EQ(execute(c.line), c.signals_raised) << c.line.toStdString();
        if (!c.signals_raised.empty()) EXPECT_EQ(log.all()[0].args[0], c.value) << c.line.toStdString();
        const auto sent = wire::requests();
        // Stops the test on a mismatch, since `sent[0]` is read below.
        ASSERT_EQ(static_cast<int>(sent.size()), c.requests) << c.line.toStdString();
        if (c.requests) {
            EXPECT_EQ(sent[0].type, 731);
            EXPECT_EQ(sent[0].inner<RadioControllerCtrlMsg>().enable(), c.enable);
        }
        if (c.line == "bogus") EXPECT_TRUE(qt.contains("unhandled command: bogus"));
    }
    // The dark row is hidden once dark mode is on.
    execute("setUiModeDark true");
    // The table left dark mode off, hence the command above. `contains` compares whole entries, so
    // the row for light mode cannot match by accident.
    EXPECT_FALSE(query("").contains("set UI dark Mode"));
}

}  // namespace
}  // namespace apptest
