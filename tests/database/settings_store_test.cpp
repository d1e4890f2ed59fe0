// The settings store: its four requests, the change events to the four
// subscribers, the host's direct start-up calls and hostile values.

#include <optional>

#include "db_fixture.h"
#include "settingsdbctrlmsg.pb.h"

namespace dbtest {
namespace {

mailbox::mailbox* const subscribers[] = {
    &mailbox::settingsdb_events_modem,
    &mailbox::settingsdb_events_lc,
    &mailbox::settingsdb_events_rd,
    &mailbox::settingsdb_events_be,
};

// The type is an int, not a MessageType, so that a test can send a number outside the store's four
// kinds, such as 37.
SettingsDbCtrlMsg make(int type, const std::string& name, const std::string& value = {}) {
    SettingsDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_config_name(name);
    m.set_config_value(value);
    return m;
}

class SettingsStore : public StoreTest<SettingsDbCtrlMsg> {
protected:
    SettingsStore()
        : StoreTest(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                    mailbox::settingsdb_ctrl_rep) {}

    // The one event the change put on every subscriber (all four identical),
    // or nothing when no subscriber got one.
    static std::optional<SettingsDbCtrlMsg> take_event() {
        std::vector<std::string> events;
        for (auto* box : subscribers) {
            // A second event in one mailbox fails here, but the loop goes on: ASSERT cannot be
            // used in a function that returns a value, and the other mailboxes still have to be
            // emptied.
            EXPECT_LE(box->size(), 1u) << box->name();
            std::string bytes;
            box->get(bytes);
            events.push_back(bytes);
            // Anything left after the first event is thrown away, so a surplus event does not turn
            // up in the next step's take_event.
            bus::drain(*box);
        }
        // Nothing is returned only if all four strings are empty. With an event in the first
        // mailbox alone, the vectors differ, the code goes on, and the comparison below fails for
        // the three empty ones.
        if (events == std::vector<std::string>(std::size(subscribers))) return std::nullopt;
        for (const auto& e : events) EXPECT_EQ(e, events[0]) << "the four events differ";
        SettingsDbCtrlMsg event;
        EXPECT_TRUE(event.ParseFromString(events[0]));
        return event;
    }

    // Reads the table with SQL rather than a GET request, so what is on file is checked apart from
    // what the engine answers. nullopt means no row, not an empty value.
    std::optional<std::string> stored(const std::string& name) {
        // The name is compared here and not in a WHERE clause, so names with quotes, as in the
        // hostile cases, need no escaping.
        for (const auto& row : rows("settings.db", "SELECT config_name, config_value FROM SETTINGS;"))
            if (row[0] == name) return row[1];
        return std::nullopt;
    }
};

TEST_F(SettingsStore, RequestsFollowTheStoreRules) {
    constexpr int none = -1;
    struct step {
        const char* what;
        SettingsDbCtrlMsg request;
        int reply_type;
        const char* reply_value;
        int event_type;  // none: no event
        std::optional<std::string> stored_after;
    };
    // The steps share one store and build on each other: LinkTimeout stays 360 through the second
    // NEW and becomes 120 with MOD; volume is created, deleted, then missing for the last two
    // steps. Reordering or removing a step changes what later ones must expect.
    const step steps[] = {
        {"NEW of a new name stores it", make(NEW_SETTING, "LinkTimeout", "360"), OK, "360", OK,
         "360"},
        {"NEW of a stored name keeps the stored value and still broadcasts",
         make(NEW_SETTING, "LinkTimeout", "120"), OK, "120", OK, "360"},
        {"MOD replaces the value; its event keeps the request's kind",
         make(MOD_SETTING, "LinkTimeout", "120"), OK, "120", MOD_SETTING, "120"},
        {"MOD of a new name creates it", make(MOD_SETTING, "volume", "0.5"), OK, "0.5",
         MOD_SETTING, "0.5"},
        {"GET answers the stored value, whatever the request carried",
         make(GET_SETTING, "LinkTimeout", "junk"), OK, "120", none, "120"},
        {"DELETE of a stored name removes it", make(DELETE_SETTING, "volume"), OK, "", OK,
         std::nullopt},
        {"DELETE again fails quietly", make(DELETE_SETTING, "volume"), ERR, "", none,
         std::nullopt},
        {"GET of an unknown name answers OK without a value", make(GET_SETTING, "volume", "junk"),
         OK, "", none, std::nullopt},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const SettingsDbCtrlMsg reply = send(s.request);

        // The reply is the request with field 1 replaced (and the value for GET).
        SettingsDbCtrlMsg expected = s.request;
        expected.set_type(static_cast<MessageType>(s.reply_type));
        expected.set_config_value(s.reply_value);
        // Comparing whole serialized messages also covers fields the step does not list: the ERR
        // of the second DELETE must come with an empty reason.
        EXPECT_EQ(reply.SerializeAsString(), expected.SerializeAsString());

        // The event is there as soon as the reply is: it is posted first.
        const auto event = take_event();
        if (s.event_type == none) {
            EXPECT_FALSE(event);
        } else {
            ASSERT_TRUE(event);
            // The event is built from the request, not from the stored row: the second NEW
            // announces "120" although "360" stays on file.
            SettingsDbCtrlMsg expected_event = s.request;
            expected_event.set_type(static_cast<MessageType>(s.event_type));
            EXPECT_EQ(event->SerializeAsString(), expected_event.SerializeAsString());
        }
        EXPECT_EQ(stored(s.request.config_name()), s.stored_after);
        EXPECT_TRUE(take_log().empty()) << "none of these logs a line";
    }
}

TEST_F(SettingsStore, UnknownOrUnreadableRequestsAreAnsweredErr) {
    struct bad {
        const char* what;
        std::string entry;
        std::string line;
    };
    SettingsDbCtrlMsg update = make(37, "x", "y");
    update.set_reply_to("ctl_be_rep");
    // The two broken entries are built with an explicit length, which is also the byte count their
    // log lines quote. In the 7-byte one the name is announced as 0x40, that is 64, bytes and
    // three follow.
    const bad cases[] = {
        {"a kind of another store", update.SerializeAsString(),
         "unhandled Settings DB control message type 37"},
        {"an empty entry", "", "unhandled Settings DB control message type 0"},
        // Field 1 = MOD_SETTING, then a length that runs past the end.
        {"a truncated entry", std::string("\x08\x3d\x12\x40name", 7),
         "Settings DB control request of 7 bytes could not be parsed, answered ERR"},
        // MOD_SETTING of "name" whose value is not UTF-8: the parse fails
        // after the kind and the name were read; nothing may be changed.
        {"a value that is not UTF-8", std::string("\x08\x3d\x12\x04name\x1a\x02\xff\xfe", 12),
         "Settings DB control request of 12 bytes could not be parsed, answered ERR"},
    };
    // The last case carries this same name, so a store that acted on the half-read MOD_SETTING
    // would replace "kept" and fail the final check.
    ASSERT_EQ(db->modSetting("name", "kept"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDbCtrlMsg reply;
        ASSERT_TRUE(reply.ParseFromString(exchange(c.entry)));
        EXPECT_EQ(reply.type(), ERR);
        EXPECT_FALSE(take_event());
        expect_one_error("void database::settings_events(const string&)", c.line);
    }
    EXPECT_TRUE(mailbox::ctl_be_rep.empty()) << "reply_to is never followed";
    EXPECT_EQ(stored("name"), "kept");
}

TEST_F(SettingsStore, FailedStatementsAnswerErrWithTheirLines) {
    // Another program removed the table under the running engine.
    {
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "settings.db").c_str(), &conn), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(conn, "DROP TABLE SETTINGS;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(conn);
    }
    struct failure {
        SettingsDbCtrlMsg request;
        int reply_type;
        std::vector<std::string> lines;
    };
    const failure cases[] = {
        {make(NEW_SETTING, "a", "1"), ERR,
         {"int database::newSetting(const string&, const string&) Failed to insert setting!"}},
        {make(MOD_SETTING, "a", "1"), ERR,
         {"int database::modSetting(const string&, const string&) Failed to change setting!"}},
        {make(DELETE_SETTING, "a"), ERR, {}},
        {make(GET_SETTING, "a", "1"), OK, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.type());
        const SettingsDbCtrlMsg reply = send(c.request);
        EXPECT_EQ(reply.type(), c.reply_type);
        // A refusal says why in SQLite's words; an answer says nothing.
        EXPECT_EQ(reply.reason(), c.reply_type == ERR ? "no such table: SETTINGS" : "");
        EXPECT_FALSE(take_event());
        std::vector<std::string> lines;
        for (const auto& l : take_log()) lines.push_back(l.signature + " " + l.text);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SettingsStore, AChangeTheFileRefusesSaysWhyAndTheNextOneDoesNot) {
    ASSERT_EQ(db->modSetting("myCall", "K1ABC"), 0);
    // Another program holds the file for writing, as a read-only or full
    // disk would refuse it: the store cannot wait for it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "settings.db").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without changing a row. Other connections
    // can still read, which is why the GET below succeeds while the MOD is refused.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

    SettingsDbCtrlMsg refused = send(make(MOD_SETTING, "myCall", "W1AW"));
    EXPECT_EQ(refused.type(), ERR);
    EXPECT_EQ(refused.reason(), "database is locked");
    EXPECT_FALSE(take_event());
    // Reading still works, and a read carries no reason of the refusal.
    const SettingsDbCtrlMsg read = send(make(GET_SETTING, "myCall"));
    EXPECT_EQ(read.type(), OK);
    EXPECT_EQ(read.config_value(), "K1ABC");
    EXPECT_EQ(read.reason(), "");
    take_log();

    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const SettingsDbCtrlMsg stored_now = send(make(MOD_SETTING, "myCall", "W1AW"));
    EXPECT_EQ(stored_now.type(), OK);
    EXPECT_EQ(stored_now.reason(), "");
    EXPECT_EQ(stored("myCall"), "W1AW");
}

TEST_F(SettingsStore, DirectStartUpCallsPublishNothing) {
    std::string value = "untouched";
    // An unknown name is no error for getSetting: it returns 0 and leaves the caller's string
    // alone, so the return code does not tell a missing setting from a stored one.
    EXPECT_EQ(db->getSetting("myCall", value), 0);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(db->newSetting("myCall", "NOCALL"), 0);
    EXPECT_EQ(db->newSetting("myCall", "W1AW"), 0);
    EXPECT_EQ(db->getSetting("myCall", value), 0);
    EXPECT_EQ(value, "NOCALL");
    EXPECT_EQ(db->modSetting("myCall", "W1AW"), 0);
    EXPECT_EQ(db->deleteSetting("myCall"), 0);
    EXPECT_EQ(db->deleteSetting("myCall"), -1);
    for (auto* box : subscribers) EXPECT_TRUE(box->empty()) << box->name();
}

TEST_F(SettingsStore, HostileValuesAndNamesRoundTripUnchanged) {
    // The NUL case gives its length, 6 + 1 + 5 = 12 bytes, because a string built from the bare
    // literal would end at "before". The last name is itself SQL text, so names are tried as well
    // as values.
    const std::pair<std::string, std::string> cases[] = {
        {"quote", "it's"},
        {"injection", "x'); DROP TABLE SETTINGS; --"},
        {"semicolons", "a;b;;c;"},
        {"double quotes", "\"quoted\" and \\backslash\\"},
        {"non-ASCII", "Grüße, 日本, ÄÖÜ – ёж"},
        {"spaces", "  leading and trailing  "},
        {"empty", ""},
        {"NUL inside", std::string("before\0after", 12)},
        {"o'clock' OR '1'='1", "name with quotes"},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(send(make(MOD_SETTING, name, value)).type(), OK);
        // The result is not needed, but the call empties the four mailboxes before the next case.
        take_event();
        // No value goes with this GET, so what comes back is the stored one. For the empty value
        // the answer looks the same as for an unknown name; the stored() check tells them apart.
        const SettingsDbCtrlMsg got = send(make(GET_SETTING, name));
        EXPECT_EQ(got.type(), OK);
        EXPECT_EQ(got.config_value(), value);
        EXPECT_EQ(stored(name), value);
    }
    EXPECT_EQ(rows("settings.db", "SELECT count(*) FROM SETTINGS;")[0][0],
              std::to_string(std::size(cases)));
}

}  // namespace
}  // namespace dbtest
