// The network store: its seven requests, the dwell and the scan flag, the
// defaults of an unknown name, NETWORK_UPDATE only after a successful
// change, the modify lines with their own line feed, and a modify that
// fails half-way.

#include "db_fixture.h"

#include <optional>

#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"

namespace dbtest {
namespace {

// Drives the network store through its mailboxes and compares four results with what is expected:
// the reply, the announced event, the rows in network.db and the log lines. Requests are built by
// make, and so are many expected replies, because a reply echoes its request with only certain
// fields changed. The fixture binds the shared StoreTest machinery to the network mailboxes, and
// the tests send through it and then read back event, table and log. Tests that store rows first
// empty both event queues, so that a later check sees only the events of the requests it is about.
NetworkDbCtrlMsg make(int type, const std::string& name = {}, int dwell = 0, int net_type = 0,
                      int sound = 0, int preamble = 0, const std::string& report_sys = {},
                      bool voice = false, bool tx = false, bool filter = false,
                      const std::string& channels = {}) {
    NetworkDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_name(name);
    m.set_dwell(dwell);
    m.set_net_type(net_type);
    m.set_sound(sound);
    m.set_preamble(preamble);
    m.set_report_sys(report_sys);
    m.set_voice(voice);
    m.set_tx(tx);
    m.set_filter_short_addrs(filter);
    m.set_channels(channels);
    return m;
}

// Works on a copy, so the caller's request stays usable for sending. Comparing with the result
// demands that the store echo every request field and change the type alone.
NetworkDbCtrlMsg answered(NetworkDbCtrlMsg m, int type) {
    m.set_type(static_cast<MessageType>(type));
    return m;
}

// A refusal, with SQLite's words for it.
NetworkDbCtrlMsg refused(NetworkDbCtrlMsg m, const std::string& reason) {
    m.set_type(ERR);
    m.set_reason(reason);
    return m;
}

// Fields not set here stay at their defaults. The bare form is what changes, dwell changes and
// delete-all announce; a delete adds the name, and a new network needs the remaining fields filled
// in by the test.
NetworkDbEventMsg event(const std::string& name = {}) {
    NetworkDbEventMsg e;
    e.set_type(NETWORK_UPDATE);
    e.set_name(name);
    return e;
}

class NetworkStore : public StoreTest<NetworkDbCtrlMsg> {
protected:
    NetworkStore()
        : StoreTest(mailbox::networkdb_ctrl_lock, mailbox::networkdb_ctrl_req,
                    mailbox::networkdb_ctrl_rep) {}

    // One event is looked for across both queues together. An empty optional is how the tests see
    // that nothing was announced.
    static std::optional<std::string> take_event() {
        return take_one_event(mailbox::networkdb_events_lc, mailbox::networkdb_events_rc);
    }

    // The table as "name|scan|type|sound|preamble|report_sys|voice|tx|filter|channels".
    std::vector<std::string> stored() {
        // Sorting by name makes the expected rows independent of insertion order, so they must be
        // listed by name: Keep comes before Net1 even where Net1 was stored first. SELECT * means
        // that a column added to the table or moved in it changes every expected row.
        return joined_rows("network.db", "SELECT * FROM NETWORK ORDER BY name;");
    }
};

// The steps share one database and run in order, each starting from the rows the previous one
// left. Inserting, removing or moving a step means adjusting stored_after in those that follow.
TEST_F(NetworkStore, RequestsFollowTheStoreRules) {
    struct step {
        const char* what;
        NetworkDbCtrlMsg request;
        NetworkDbCtrlMsg reply;  // what comes back, whole
        std::optional<NetworkDbEventMsg> announced;
        std::vector<std::string> stored_after;
        std::vector<std::string> log;
    };
    // Gives every field a value other than zero, so that a field lost on the way to the table or
    // into the event shows up.
    const auto net1 = make(NEW_NETWORK, "Net1", -200, 6, 30, 10, "SHARES", true, true, true,
                           "Ch1,Ch2");
    NetworkDbEventMsg net1_event = event("Net1");
    net1_event.set_dwell(-200);
    net1_event.set_net_type(6);
    // The event is expected to carry sound and preamble as true only, while the request's 30 and
    // 10 are found as numbers in the row.
    net1_event.set_sound(true);
    net1_event.set_preamble(true);
    net1_event.set_report_sys("SHARES");
    net1_event.set_voice(true);
    net1_event.set_tx(true);
    net1_event.set_filter_short_addrs(true);
    net1_event.set_channels("Ch1,Ch2");
    const auto net2 = make(NEW_NETWORK, "Net2", 0, 4, 0, 0, "None", false, false, false, "");
    NetworkDbEventMsg net2_event = event("Net2");
    net2_event.set_net_type(4);
    net2_event.set_report_sys("None");
    // Differs from net1 in every column except name and tx, so a column the modify failed to write
    // would still show its old value.
    const auto net1_changed =
        make(MOD_NETWORK, "Net1", 500, 5, 60, 0, "HFLINK", false, true, false, "Ch3");
    // Net3 has not been stored at this point, so this modify finds no row to delete and has to end
    // as a plain insert.
    const auto net3 = make(MOD_NETWORK, "Net3", 300, 6, 1, 5, "None", false, true, true, "Ch1");
    const std::vector<std::string> three = {"Net1|500|5|60|0|HFLINK|0|1|0|Ch3",
                                            "Net2|0|4|0|0|None|0|0|0|",
                                            "Net3|300|6|1|5|None|0|1|1|Ch1"};
    // A dwell change carries the name and the dwell alone.
    auto scan_of = [](const std::string& name, int dwell) {
        // The other fields go out as zero, false or empty. Net3 has type 6, sound 1, preamble 5
        // and channels Ch1 by then, so a store that wrote the whole request instead of the dwell
        // would wipe them.
        return make(MOD_NETWORK_SCAN, name, dwell);
    };
    // The repeated Net1 asks for dwell 100 and type 4, neither of which is in the stored row, so
    // an overwrite would be noticed. Only this refusal carries a reason; deleting an unknown name
    // answers ERR with no reason and no log line. Delete-all takes no notice of a name in the
    // request but still echoes it.
    const step steps[] = {
        {"a new network with scanning switched off", net1, answered(net1, OK), net1_event,
         {"Net1|-200|6|30|10|SHARES|1|1|1|Ch1,Ch2"}, {}},
        {"a new network with dwell 0 and no channels", net2, answered(net2, OK), net2_event,
         {"Net1|-200|6|30|10|SHARES|1|1|1|Ch1,Ch2", "Net2|0|4|0|0|None|0|0|0|"}, {}},
        {"a stored name again: refused, not announced",
         make(NEW_NETWORK, "Net1", 100, 4),
         refused(make(NEW_NETWORK, "Net1", 100, 4), "UNIQUE constraint failed: NETWORK.name"),
         std::nullopt,
         {"Net1|-200|6|30|10|SHARES|1|1|1|Ch1,Ch2", "Net2|0|4|0|0|None|0|0|0|"},
         {"ERROR Failed to insert network!"}},
        {"a change of a stored network: the type alone announced", net1_changed,
         answered(net1_changed, OK), event(),
         {"Net1|500|5|60|0|HFLINK|0|1|0|Ch3", "Net2|0|4|0|0|None|0|0|0|"}, {}},
        {"a change of an unknown name adds it, warning with an empty line", net3,
         answered(net3, OK), event(), three, {"WARNING failed to delete old network\n"}},
        {"a dwell change touches only its column", scan_of("Net3", -350),
         answered(scan_of("Net3", -350), OK), event(),
         {"Net1|500|5|60|0|HFLINK|0|1|0|Ch3", "Net2|0|4|0|0|None|0|0|0|",
          "Net3|-350|6|1|5|None|0|1|1|Ch1"},
         {}},
        {"a dwell change of an unknown name succeeds and changes nothing", scan_of("nope", 350),
         answered(scan_of("nope", 350), OK), event(),
         {"Net1|500|5|60|0|HFLINK|0|1|0|Ch3", "Net2|0|4|0|0|None|0|0|0|",
          "Net3|-350|6|1|5|None|0|1|1|Ch1"},
         {}},
        {"delete an unknown name: quietly refused, not announced", make(DELETE_NETWORK, "nope"),
         make(ERR, "nope"), std::nullopt,
         {"Net1|500|5|60|0|HFLINK|0|1|0|Ch3", "Net2|0|4|0|0|None|0|0|0|",
          "Net3|-350|6|1|5|None|0|1|1|Ch1"},
         {}},
        {"delete a network: its name announced", make(DELETE_NETWORK, "Net3"), make(OK, "Net3"),
         event("Net3"), {"Net1|500|5|60|0|HFLINK|0|1|0|Ch3", "Net2|0|4|0|0|None|0|0|0|"}, {}},
        {"delete all", make(DELETE_NETWORKS, "ignored"), make(OK, "ignored"), event(), {}, {}},
        {"delete all of an empty table", make(DELETE_NETWORKS), make(OK), event(), {}, {}},
        {"list an empty table", make(GET_NETWORKS), make(OK), std::nullopt, {}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Comparing the serialized bytes covers the whole message, so an unexpected extra field
        // fails as surely as a wrong value.
        EXPECT_EQ(send(s.request).SerializeAsString(), s.reply.SerializeAsString());
        expect_event(take_event(), s.announced);
        EXPECT_EQ(stored(), s.stored_after);
        EXPECT_EQ(texts(take_log()), s.log);
    }
    // The event of a change other than new or delete is the type alone.
    EXPECT_EQ(event().SerializeAsString(), std::string("\x08\x37", 2));
}

TEST_F(NetworkStore, FindAndListReportTheStoredValues) {
    // The names are stored in an order that is not alphabetical, so the list check further down
    // would notice sorting. The dwells cover negative, zero and positive. The quote in O'Hare and
    // the SQL in its channels must come back as plain text, as must the leading comma and the
    // empty entry between two commas.
    const NetworkDbCtrlMsg networks[] = {
        make(NEW_NETWORK, "Off", -200, 6, 30, 10, "SHARES", true, true, true, "Ch1,Ch2"),
        make(NEW_NETWORK, "Idle", 0, 4, 0, 0, "None", false, false, false, ""),
        make(NEW_NETWORK, "O'Hare", 1500, 5, 300, 60, "HFLINK", false, true, false,
             ",Ch 1,,x'); DROP TABLE NETWORK; --"),
    };
    for (const auto& n : networks) ASSERT_EQ(send(n).type(), OK) << n.name();
    // Each insert above announced itself; without emptying both queues, the later check that
    // queries announce nothing would find those events.
    take_entries(mailbox::networkdb_events_lc);
    take_entries(mailbox::networkdb_events_rc);

    // What a find or a list entry reports for each: the scan flag 1 for any
    // non-zero dwell, the dwell as stored, every text byte for byte.
    auto expected = [](const NetworkDbCtrlMsg& n) {
        DbNet d;
        d.set_name(n.name());
        d.set_scan(n.dwell() != 0 ? 1 : 0);
        d.set_net_type(n.net_type());
        d.set_sound(n.sound());
        d.set_dwell(n.dwell());
        d.set_preamble(n.preamble());
        d.set_report_sys(n.report_sys());
        d.set_voice(n.voice());
        d.set_tx(n.tx());
        d.set_filter_short_addrs(n.filter_short_addrs());
        d.set_channels(n.channels());
        return d;
    };
    // These two lines check the expectation helper itself, with fixed numbers, before the store's
    // answers are measured against it.
    EXPECT_EQ(expected(networks[0]).scan(), 1) << "dwell -200 is scanned as far as the flag goes";
    EXPECT_EQ(expected(networks[1]).scan(), 0);

    const auto list = send(make(GET_NETWORKS));
    EXPECT_EQ(list.type(), OK);
    // Has to stop the test on a mismatch, since the loop below indexes three entries and reading a
    // repeated field past its end is not allowed.
    ASSERT_EQ(list.networks_size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(networks[i].name());
        EXPECT_EQ(list.networks(i).SerializeAsString(), expected(networks[i]).SerializeAsString())
            << "in table order";

        // A find overwrites fields 2 to 12 and keeps the rest of the request.
        NetworkDbCtrlMsg request = make(FIND_NETWORK, networks[i].name(), 7, 7, 7, 7, "junk", true,
                                        false, true, "junk");
        // The 9 must be replaced by the stored network's flag, 1 for Off and 0 for Idle. The list
        // entry added next must survive, because a find answers in the message's own fields and
        // leaves the list alone.
        request.set_scan(9);
        request.add_networks()->set_name("kept");
        const auto d = expected(networks[i]);
        NetworkDbCtrlMsg reply = make(OK, d.name(), d.dwell(), d.net_type(), d.sound(),
                                      d.preamble(), d.report_sys(), d.voice(), d.tx(),
                                      d.filter_short_addrs(), d.channels());
        // make has no parameter for the scan flag, so it is set separately here.
        reply.set_scan(d.scan());
        reply.add_networks()->set_name("kept");
        EXPECT_EQ(send(request).SerializeAsString(), reply.SerializeAsString());
    }

    // An unknown name: OK with the defaults of a fresh record.
    NetworkDbCtrlMsg unknown = make(FIND_NETWORK, "nope", 7, 7, 7, 7, "junk", true, false, true,
                                    "junk");
    unknown.set_reply_to("somewhere");
    // The empty name is what tells a caller that nothing was found, since the type is OK either
    // way. Dwell 200 and tx true are the defaults that are not zero. The scan flag stays unset,
    // although a stored network with dwell 200 would report 1.
    NetworkDbCtrlMsg defaults = make(OK, "", 200, 0, 0, 0, "", false, true, false, "");
    defaults.set_reply_to("somewhere");
    EXPECT_EQ(send(unknown).SerializeAsString(), defaults.SerializeAsString());
    EXPECT_TRUE(texts(take_log()).empty());
    EXPECT_FALSE(take_event().has_value()) << "queries announce nothing";

    // The direct calls: the channel text as the single element of the list.
    std::vector<ulmar::Network> records;
    EXPECT_EQ(db->getNetworks(records), 0);
    ASSERT_EQ(records.size(), 3u);
    // The text is not split at its commas: "Ch1,Ch2" stays one element, and an empty text gives a
    // list with one empty string rather than an empty list.
    EXPECT_EQ(records[0].channel_names, std::vector<std::string>{"Ch1,Ch2"});
    EXPECT_EQ(records[1].channel_names, std::vector<std::string>{""});
    EXPECT_TRUE(records[0].scan);
    EXPECT_EQ(records[0].dwell, -200);
    EXPECT_EQ(records[0].filter_short_addrs, 1);
    ulmar::Network untouched;
    untouched.name = "kept";
    // A return of 0 does not mean that the name was found. The record is left as the caller passed
    // it, which is why a find of an unknown name reports the values of a fresh record.
    EXPECT_EQ(db->findNetwork("nope", untouched), 0);
    EXPECT_EQ(untouched.name, "kept");
}

TEST_F(NetworkStore, AChangeThatCannotBeWrittenKeepsTheOldNetwork) {
    ASSERT_EQ(send(make(NEW_NETWORK, "Net1", 200, 6, 30, 10, "None", false, true, false,
                        "Ch1"))
                  .type(),
              OK);
    ASSERT_EQ(send(make(NEW_NETWORK, "Keep", 200, 4)).type(), OK);
    take_entries(mailbox::networkdb_events_lc);
    take_entries(mailbox::networkdb_events_rc);
    // Another program refuses certain rows: the delete of the modify
    // succeeds, its insert does not; and one row may not be changed.
    exec("network.db",
         "CREATE TRIGGER refuse BEFORE INSERT ON NETWORK WHEN NEW.report_sys = 'bad' BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END;"
         "CREATE TRIGGER keep BEFORE DELETE ON NETWORK WHEN OLD.name = 'Keep' BEGIN SELECT "
         "RAISE(ABORT, 'kept'); END;"
         "CREATE TRIGGER still BEFORE UPDATE ON NETWORK WHEN OLD.name = 'Keep' BEGIN SELECT "
         "RAISE(ABORT, 'still'); END;");
    // Every refusal below must leave exactly these rows. For the modify of Net1 this means that
    // its delete, which had already succeeded, is undone when the insert fails. For delete-all,
    // the abort raised for Keep must bring back Net1 as well.
    const std::vector<std::string> before = {"Keep|200|4|0|0||0|0|0|",
                                             "Net1|200|6|30|10|None|0|1|0|Ch1"};
    // The log entries carry the full signature of the method that wrote them, so changing a
    // parameter list in the store means changing these strings too.
    const std::string modify =
        "int database::modNetwork(const string&, int, int, int, int, const string&, bool, bool, "
        "bool, const string&)";
    const std::string insert =
        "int database::newNetwork(const string&, int, int, int, int, const string&, bool, bool, "
        "bool, const string&)";
    const std::string remove = "int database::deleteNetwork(const string&)";
    struct refusal {
        const char* what;
        NetworkDbCtrlMsg request;
        std::vector<std::string> lines;  // "level|signature|text"
    };
    // A modify is a delete followed by an insert, and a failed delete only warns. With Keep the
    // delete is refused, the insert is tried anyway and fails because the name is still in the
    // table, hence four lines from three methods. Its report_sys is empty, so the trigger on 'bad'
    // plays no part.
    const refusal refusals[] = {
        {"a modify whose insert fails",
         make(MOD_NETWORK, "Net1", 500, 5, 0, 0, "bad", false, true, false, "Ch9"),
         {"ERROR|" + insert + "|Failed to insert network!",
          "ERROR|" + modify + "|failed to insert network\n"}},
        {"a modify whose delete fails", make(MOD_NETWORK, "Keep", 300, 6),
         {"ERROR|" + remove + "|Failed to delete network Keep",
          "WARNING|" + modify + "|failed to delete old network\n",
          "ERROR|" + insert + "|Failed to insert network!",
          "ERROR|" + modify + "|failed to insert network\n"}},
        {"a delete that fails", make(DELETE_NETWORK, "Keep"),
         {"ERROR|" + remove + "|Failed to delete network Keep"}},
        {"a delete-all that fails", make(DELETE_NETWORKS),
         {"ERROR|int database::deleteNetworks()|Failed to delete networks"}},
        {"a dwell change that fails", make(MOD_NETWORK_SCAN, "Keep", -200),
         {"ERROR|int database::modNetworkScan(const string&, int)|Failed to update network!"}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(send(r.request).type(), ERR);
        EXPECT_FALSE(take_event().has_value()) << "a failed change is not announced";
        EXPECT_EQ(stored(), before);
        std::vector<std::string> lines;
        for (const auto& l : take_log()) lines.push_back(l.level + "|" + l.signature + "|" + l.text);
        EXPECT_EQ(lines, r.lines);
    }
}

TEST_F(NetworkStore, FailedStatementsAnswerAsTheirKindSays) {
    // Another program removed the table under the running engine.
    exec("network.db", "DROP TABLE NETWORK;");
    struct failure {
        NetworkDbCtrlMsg request;
        int reply_type;
        std::vector<std::string> lines;
    };
    // Writes answer ERR, while find and list answer OK with nothing in them and log nothing. The
    // delete is silent here, just as for an unknown name, whereas a delete refused by a trigger
    // logs an error; the modify accordingly shows its own warning without a line from
    // deleteNetwork.
    const failure cases[] = {
        {make(NEW_NETWORK, "Net1"), ERR, {"ERROR Failed to insert network!"}},
        {make(MOD_NETWORK, "Net1"), ERR,
         {"WARNING failed to delete old network\n", "ERROR Failed to insert network!",
          "ERROR failed to insert network\n"}},
        {make(MOD_NETWORK_SCAN, "Net1", 300), ERR, {"ERROR Failed to update network!"}},
        {make(DELETE_NETWORK, "Net1"), ERR, {}},
        {make(DELETE_NETWORKS), ERR, {"ERROR Failed to delete networks"}},
        {make(FIND_NETWORK, "Net1"), OK, {}},
        {make(GET_NETWORKS), OK, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.type());
        const auto reply = send(c.request);
        EXPECT_EQ(reply.type(), c.reply_type);
        EXPECT_EQ(reply.networks_size(), 0);
        EXPECT_FALSE(take_event().has_value());
        EXPECT_EQ(texts(take_log()), c.lines);
    }
    // A find that could not read answers the defaults.
    const auto found = send(make(FIND_NETWORK, "Net1"));
    EXPECT_EQ(found.name(), "");
    EXPECT_EQ(found.dwell(), 200);
    EXPECT_TRUE(found.tx());
}

TEST_F(NetworkStore, UnknownOrUnreadableRequestsAreAnsweredErr) {
    struct bad {
        const char* what;
        // Held as raw bytes rather than as a message, so that entries which do not parse can be
        // sent too.
        std::string entry;
        const char* line;
    };
    NetworkDbCtrlMsg update = make(NETWORK_UPDATE, "Net1", 200, 6);
    // Names a real mailbox, so that a store which followed the field would leave an entry there
    // for the check at the end to find.
    update.set_reply_to("ctl_be_rep");
    // An empty entry is a valid message with every field at its default, so it is reported as
    // unhandled type 0 and not as unparsable. In the last entry the bytes ff and fe can never
    // occur in UTF-8, and the explicit length of 6 is the size quoted in the expected log line.
    const bad cases[] = {
        {"the event's own type", update.SerializeAsString(),
         "unhandled Network DB control message type 55"},
        {"a kind of another store", make(NEW_CHANNEL, "Ch1").SerializeAsString(),
         "unhandled Network DB control message type 30"},
        {"an empty entry", "", "unhandled Network DB control message type 0"},
        // NEW_NETWORK whose name is not UTF-8: nothing of it may be stored.
        {"a name that is not UTF-8", std::string("\x08\x32\x12\x02\xff\xfe", 6),
         "Network DB control request of 6 bytes could not be parsed, answered ERR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.entry).type(), ERR);
        EXPECT_FALSE(take_event().has_value());
        expect_one_error("void database::network_events(const string&)", c.line);
    }
    EXPECT_TRUE(mailbox::ctl_be_rep.empty()) << "reply_to is never followed";
    // Looked at once, after all the cases, so it covers both the channel request and the
    // unreadable name: neither may have left a row.
    EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace dbtest
