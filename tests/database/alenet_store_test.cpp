// The ALE-net store: its six requests, member lists kept byte for byte,
// ALENET_UPDATE on both subscribers, and a modify that fails half-way.

#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "db_fixture.h"

namespace dbtest {
namespace {

// link and response are neighbouring ints, so the compiler won't notice if a call swaps them. The
// order of the arguments is also the column order that stored() prints.
AleNetDbCtrlMsg make(int type, const std::string& name = {}, const std::string& address = {},
                     const std::string& network = {}, int link = 0, int response = 0,
                     const std::string& members = {}) {
    AleNetDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_name(name);
    m.set_address(address);
    m.set_network(network);
    m.set_link(link);
    m.set_response(response);
    m.set_members(members);
    return m;
}

// Connects StoreTest to the ALE-net store's lock, request queue and reply queue. Events go to two
// mailboxes, and tests read both as raw bytes with take_entries(), so that the copies can be
// compared directly. Both have to be emptied after a successful new or changed net before a later
// check expects silence.
class AleNetStore : public StoreTest<AleNetDbCtrlMsg> {
protected:
    AleNetStore()
        : StoreTest(mailbox::alenetdb_ctrl_lock, mailbox::alenetdb_ctrl_req,
                    mailbox::alenetdb_ctrl_rep) {}

    // The table as "name|address|network|link|response|members", by name.
    std::vector<std::string> stored() {
        // SELECT * ties the expected strings to the table's own column order. Names are unique, so
        // sorting by name leaves no ties.
        return joined_rows("alenet.db", "SELECT * FROM ALENET ORDER BY name;");
    }
};

// One table runs through all the steps, so each stored_after builds on the step before. Only a net
// that was added or changed is announced; finds, lists and deletes stay silent even when they
// succeed.
TEST_F(AleNetStore, RequestsFollowTheStoreRules) {
    struct step {
        const char* what;
        AleNetDbCtrlMsg request;
        AleNetDbCtrlMsg reply;  // what comes back, whole
        bool announced;
        std::vector<std::string> stored_after;
        std::vector<std::string> log;
    };
    // Takes the message by value, so the request in the table of steps keeps its own type while
    // the copy becomes the reply.
    auto answered = [](AleNetDbCtrlMsg m, int type) {
        m.set_type(static_cast<MessageType>(type));
        return m;
    };
    // A refusal, with SQLite's words for it.
    auto refused = [](AleNetDbCtrlMsg m, const std::string& reason) {
        m.set_type(ERR);
        m.set_reason(reason);
        return m;
    };
    const AleNetDbCtrlMsg net1 = make(NEW_NET, "Net1", "NETA", "HF1", 1, 1, "K1,K2");
    const AleNetDbCtrlMsg net2 = make(NEW_NET, "Net2", "NETB", "HF2", 0, 0, "A,,C");
    const AleNetDbCtrlMsg net1_changed = make(MOD_NET, "Net1", "NETZ", "HF2", 3, -2, ",K2,");
    // A change finds its net by name, replaces the whole row and, for an unknown name, adds the
    // net after a warning. A find that misses answers ERR and returns the request's own fields, so
    // "junk" in that reply is not stored data; the address store answers OK with empty fields
    // instead. Deleting an unknown name is ERR without a log line, but deleting all is OK even on
    // an empty table. Only the insert refused by SQLite fills in the reason.
    const step steps[] = {
        {"a new net", net1, answered(net1, OK), true, {"Net1|NETA|HF1|1|1|K1,K2"}, {}},
        {"a second net with an empty slot", net2, answered(net2, OK), true,
         {"Net1|NETA|HF1|1|1|K1,K2", "Net2|NETB|HF2|0|0|A,,C"}, {}},
        {"a stored name again", make(NEW_NET, "Net1", "X", "Y"),
         refused(make(NEW_NET, "Net1", "X", "Y"), "UNIQUE constraint failed: ALENET.name"), false,
         {"Net1|NETA|HF1|1|1|K1,K2", "Net2|NETB|HF2|0|0|A,,C"},
         {"ERROR Failed to insert alenet!"}},
        {"a change of a stored net", net1_changed, answered(net1_changed, OK), true,
         {"Net1|NETZ|HF2|3|-2|,K2,", "Net2|NETB|HF2|0|0|A,,C"}, {}},
        {"a change of an unknown name adds it", make(MOD_NET, "Net3", "NETC", "HF1", 1, 1, "Q"),
         answered(make(MOD_NET, "Net3", "NETC", "HF1", 1, 1, "Q"), OK), true,
         {"Net1|NETZ|HF2|3|-2|,K2,", "Net2|NETB|HF2|0|0|A,,C", "Net3|NETC|HF1|1|1|Q"},
         {"WARNING failed to delete old net"}},
        {"find a stored net: its fields replace the request's",
         make(FIND_NET, "Net2", "junk", "junk", 9, 9, "junk"),
         make(OK, "Net2", "NETB", "HF2", 0, 0, "A,,C"), false,
         {"Net1|NETZ|HF2|3|-2|,K2,", "Net2|NETB|HF2|0|0|A,,C", "Net3|NETC|HF1|1|1|Q"}, {}},
        {"find an unknown name: the request comes back", make(FIND_NET, "nope", "junk"),
         make(ERR, "nope", "junk"), false,
         {"Net1|NETZ|HF2|3|-2|,K2,", "Net2|NETB|HF2|0|0|A,,C", "Net3|NETC|HF1|1|1|Q"}, {}},
        {"delete a net: no event", make(DELETE_NET, "Net3"), make(OK, "Net3"), false,
         {"Net1|NETZ|HF2|3|-2|,K2,", "Net2|NETB|HF2|0|0|A,,C"}, {}},
        {"delete an unknown name: quietly refused", make(DELETE_NET, "Net3"), make(ERR, "Net3"),
         false, {"Net1|NETZ|HF2|3|-2|,K2,", "Net2|NETB|HF2|0|0|A,,C"}, {}},
        {"delete all: no event", make(DELETE_NETS), make(OK), false, {}, {}},
        {"delete all of an empty table", make(DELETE_NETS), make(OK), false, {}, {}},
        {"list an empty table", make(GET_NETS), make(OK), false, {}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(send(s.request).SerializeAsString(), s.reply.SerializeAsString());

        const auto lc = take_entries(mailbox::alenetdb_events_lc);
        const auto rc = take_entries(mailbox::alenetdb_events_rc);
        if (s.announced) {
            ASSERT_EQ(lc.size(), 1u);
            EXPECT_EQ(rc, lc) << "the same event on both subscribers";
            AleNetDbEventMsg event;
            ASSERT_TRUE(event.ParseFromString(lc[0]));
            AleNetDbEventMsg expected;
            expected.set_type(ALENET_UPDATE);
            expected.set_name(s.request.name());
            expected.set_address(s.request.address());
            expected.set_network(s.request.network());
            expected.set_link(s.request.link());
            expected.set_response(s.request.response());
            expected.set_members(s.request.members());
            // Comparing the bytes also catches a field that the event carries beyond those set
            // here. For a change these are the new values, with nothing about the old row.
            EXPECT_EQ(lc[0], expected.SerializeAsString());
        } else {
            EXPECT_TRUE(lc.empty());
            EXPECT_TRUE(rc.empty());
        }
        EXPECT_EQ(stored(), s.stored_after);
        EXPECT_EQ(texts(take_log()), s.log);
    }
}

TEST_F(AleNetStore, ListsReturnMemberTextByteForByte) {
    // Any split and re-join of the text could lose empty slots, blanks or a trailing comma. The
    // last text needs its explicit length of 3, since a plain literal would end at the zero byte
    // and leave just "A".
    const std::string member_texts[] = {
        "A,,C", "", ",", ",,,", "K1,K2,K3", " A , B ", "O'NEIL,X'); DROP TABLE ALENET; --",
        "Grüße,日本", std::string("A\0B", 3),
    };
    int n = 0;
    for (const auto& members : member_texts) {
        const std::string name = "net" + std::to_string(n++);
        ASSERT_EQ(send(make(NEW_NET, name, "ADR", "HF", 1, 1, members)).type(), OK) << name;
    }
    const AleNetDbCtrlMsg list = send(make(GET_NETS));
    EXPECT_EQ(list.type(), OK);
    ASSERT_EQ(list.nets_size(), static_cast<int>(std::size(member_texts)));
    for (int i = 0; i < list.nets_size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.nets(i).name(), "net" + std::to_string(i)) << "in the order stored";
        EXPECT_EQ(list.nets(i).members(), member_texts[i]);
        // Each net is also fetched by name, because a list and a find could treat the same text
        // differently.
        EXPECT_EQ(send(make(FIND_NET, list.nets(i).name())).members(), member_texts[i]);
    }
    EXPECT_TRUE(take_log().empty());

    // The direct calls give the text as the single element of the list.
    std::vector<ulmar::AleNet> nets;
    EXPECT_EQ(db->getNets(nets), 0);
    ASSERT_EQ(nets.size(), std::size(member_texts));
    // The field is a vector, but the text isn't split at its commas: "A,,C" is one element, not
    // three.
    EXPECT_EQ(nets[0].members, std::vector<std::string>{"A,,C"});
    ulmar::AleNet found;
    EXPECT_EQ(db->findNet("net1", found), 0);
    // Empty text still gives one empty element and not an empty vector, so the size of the list
    // doesn't tell whether a net has members.
    EXPECT_EQ(found.members, std::vector<std::string>{""});
    EXPECT_EQ(db->findNet("missing", found), -1);
}

// A modify deletes the old row and then inserts the new one. If the insert is refused, the delete
// has to be undone as well, or the net would be gone although the reply says ERR.
TEST_F(AleNetStore, AChangeThatCannotBeWrittenKeepsTheOldNet) {
    const AleNetDbCtrlMsg net = make(NEW_NET, "Net1", "NETA", "HF1", 1, 1, "K1,K2");
    ASSERT_EQ(send(net).type(), OK);
    // Drops the announcement of the new net from both mailboxes, so the emptiness checks below
    // speak of the failed modify alone.
    take_entries(mailbox::alenetdb_events_lc);
    take_entries(mailbox::alenetdb_events_rc);
    // Another program refuses certain rows: the delete of the modify succeeds,
    // its insert does not.
    exec("alenet.db",
         "CREATE TRIGGER refuse BEFORE INSERT ON ALENET WHEN NEW.members = 'bad' BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(send(make(MOD_NET, "Net1", "NETZ", "HF2", 2, 2, "bad")).type(), ERR);
    EXPECT_TRUE(mailbox::alenetdb_events_lc.empty());
    EXPECT_TRUE(mailbox::alenetdb_events_rc.empty());
    EXPECT_EQ(stored(), std::vector<std::string>{"Net1|NETA|HF1|1|1|K1,K2"});
    // The inner failure comes first: newNet reports the insert, then modNet reports that its
    // change failed.
    const auto log = take_log();
    ASSERT_EQ(log.size(), 2u);
    const std::string modnet =
        "int database::modNet(const string&, const string&, const string&, int, int, const "
        "string&)";
    EXPECT_EQ(log[0].signature,
              "int database::newNet(const string&, const string&, const string&, int, int, const "
              "string&)");
    EXPECT_EQ(log[0].text, "Failed to insert alenet!");
    EXPECT_EQ(log[1].signature, modnet);
    EXPECT_EQ(log[1].text, "failed to insert new net");

    // The warning of a modify of an unknown name is the modify's own line.
    EXPECT_EQ(send(make(MOD_NET, "Net2", "NETB", "HF1", 1, 1, "K3")).type(), OK);
    const auto warning = take_log();
    // A single line here, because the delete doesn't report an unknown net itself. In the address
    // store the same situation gives two lines.
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0].level, "WARNING");
    EXPECT_EQ(warning[0].signature, modnet);
}

TEST_F(AleNetStore, FailedStatementsAnswerErrWithTheirLines) {
    // Another program removed the table under the running engine.
    exec("alenet.db", "DROP TABLE ALENET;");
    struct failure {
        AleNetDbCtrlMsg request;
        int reply_type;
        std::vector<std::string> lines;
    };
    // Without the table every statement fails, but the answers differ. A modify can't delete,
    // warns just as it does for an unknown name, and goes on to an insert whose failure is logged
    // by both methods. A single delete and a find give ERR without a line. A list answers OK all
    // the same, so OK to GET_NETS doesn't prove that the table could be read.
    const failure cases[] = {
        {make(NEW_NET, "Net1"), ERR, {"ERROR Failed to insert alenet!"}},
        {make(MOD_NET, "Net1"), ERR,
         {"WARNING failed to delete old net", "ERROR Failed to insert alenet!",
          "ERROR failed to insert new net"}},
        {make(DELETE_NET, "Net1"), ERR, {}},
        {make(DELETE_NETS), ERR, {"ERROR Failed to delete nets"}},
        {make(FIND_NET, "Net1"), ERR, {}},
        {make(GET_NETS), OK, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.type());
        EXPECT_EQ(send(c.request).type(), c.reply_type);
        EXPECT_TRUE(mailbox::alenetdb_events_lc.empty());
        EXPECT_EQ(texts(take_log()), c.lines);
    }
}

TEST_F(AleNetStore, UnknownOrUnreadableRequestsAreAnsweredErr) {
    struct bad {
        const char* what;
        std::string entry;
        const char* line;
    };
    // A complete net under the event's type, with a reply_to: neither may be acted on, so no row,
    // no event and nothing in ctl_be_rep.
    AleNetDbCtrlMsg update = make(ALENET_UPDATE, "Net1", "NETA", "HF1", 1, 1, "K1");
    update.set_reply_to("ctl_be_rep");
    // The empty entry parses as a message of type 0 and is refused for its type. The last one
    // fails earlier, in parsing, since protobuf requires string fields to be valid UTF-8.
    const bad cases[] = {
        {"the event's own type", update.SerializeAsString(),
         "unhandled AleNet DB control message type 25"},
        {"an empty entry", "", "unhandled AleNet DB control message type 0"},
        // NEW_NET whose name is not UTF-8: nothing of it may be stored.
        {"a name that is not UTF-8", std::string("\x08\x14\x12\x02\xff\xfe", 6),
         "AleNet DB control request of 6 bytes could not be parsed, answered ERR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.entry).type(), ERR);
        EXPECT_TRUE(mailbox::alenetdb_events_lc.empty());
        EXPECT_TRUE(mailbox::alenetdb_events_rc.empty());
        expect_one_error("void database::alenet_events(const string&)", c.line);
    }
    EXPECT_TRUE(mailbox::ctl_be_rep.empty()) << "reply_to is never followed";
    EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace dbtest
