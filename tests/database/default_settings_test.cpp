// The default settings as the engine host inserts them at every start.

#include <set>

#include "database/default_settings.h"
#include "db_fixture.h"
#include "settingsdbctrlmsg.pb.h"

namespace dbtest {
namespace {

using DefaultSettings = DatabaseTest;

// Reads the file in rowid order over the fixture's own connection and matches it position by
// position with default_settings(), so a default added, dropped or moved on one side alone fails
// here.
TEST_F(DefaultSettings, FreshDatabaseHoldsExactlyTheDefaultsInOrder) {
    open();
    insert_default_settings(*db);

    const auto stored = rows("settings.db", "SELECT config_name, config_value FROM SETTINGS ORDER BY rowid;");
    // Both sizes are asserted before the loop, which walks the two lists with one index; a shorter
    // list would be read past its end.
    ASSERT_EQ(stored.size(), 137u);
    const auto defaults = default_settings();
    ASSERT_EQ(defaults.size(), 137u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(stored[i], (std::vector<std::string>{defaults[i].name, defaults[i].value}));
        names.insert(defaults[i].name);
    }
    EXPECT_EQ(names.size(), 137u) << "every name once";

    // Values whose exact text the readers rely on.
    const std::pair<const char*, const char*> exact[] = {
        {"TuneToneAmplitude", "32"},
        {"radioType", "None@FF"},
        {"audioInputDevice", "--"},
        {"GpsLocationLat", "0.0"},
        {"sharesReportingKey", "NotSet"},
        {"hfSystemServers", ";"},
        {"hfSystemLogin", "halvorin:qorvinde"},
        {"hfSystemCaFile", ""},
        {"hfLinkReportHost", "None"},
        {"fmSqlLevel", "-60"},
        {"ms110aSpeedTx", "600L"},
        {"ms110aDataMode", "DATA_MODE_SYNC_LSB"},
        {"ms110aSymSyncBw", "0.00004"},
        {"modemServerMsDmtAdvertString", "ULM"},
        {"nossModemServerAddress", "127.0.0.1"},
        {"modemDataServerProtocol", "MS-DMT"},
        {"enableExtraDebug", "0"},
    };
    for (const auto& [name, value] : exact) {
        std::string got;
        db->getSetting(name, got);
        EXPECT_EQ(got, value) << name;
    }
    EXPECT_STREQ(defaults.front().name, "TuneToneAmplitude");
    EXPECT_STREQ(defaults.back().name, "enableExtraDebug");
    for (auto* box : {&mailbox::settingsdb_events_modem, &mailbox::settingsdb_events_be})
        EXPECT_TRUE(box->empty()) << "inserting the defaults publishes nothing";
}

TEST_F(DefaultSettings, StoredValuesSurviveRestartsAndDeletedDefaultsReturn) {
    open();
    // myCall is itself one of the defaults: the count at the end stays 137 although this row was
    // there first. Its value has to outlive both insertions.
    db->newSetting("myCall", "W1AW");  // set before the first defaults
    insert_default_settings(*db);

    // Sends one change over the settings request pair and hands back the reply's type. ask()
    // returns after the reply, so the requests run strictly one after the other.
    auto request = [](MessageType type, const char* name, const char* value) {
        SettingsDbCtrlMsg m;
        m.set_type(type);
        m.set_config_name(name);
        m.set_config_value(value);
        SettingsDbCtrlMsg reply;
        reply.ParseFromString(ask(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                                  mailbox::settingsdb_ctrl_rep, m.SerializeAsString()));
        return reply.type();
    };
    EXPECT_EQ(request(MOD_SETTING, "LinkTimeout", "120"), OK);
    EXPECT_EQ(request(DELETE_SETTING, "volume", ""), OK);

    // The database is closed and opened again on the same directory, so the values checked below
    // come from the file and not from memory.
    restart();
    insert_default_settings(*db);

    const std::pair<const char*, const char*> expected[] = {
        {"myCall", "W1AW"}, {"LinkTimeout", "120"}, {"volume", "0.0"}, {"CallTimeout", "360"}};
    for (const auto& [name, value] : expected) {
        std::string got;
        db->getSetting(name, got);
        EXPECT_EQ(got, value) << name;
    }
    // A preset, a changed and a deleted default each end up as one row, so the total is the same
    // as in a fresh database.
    EXPECT_EQ(rows("settings.db", "SELECT count(*) FROM SETTINGS;")[0][0], "137");
}

TEST_F(DefaultSettings, TheDataServerProtocolUnderItsOldNameIsCarriedOverOnce) {
    struct carry_case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> stored;
        const char* expected;
    };
    const carry_case cases[] = {
        {"old name only", {{"modemServerProtocol", "STANAG-5066"}}, "STANAG-5066"},
        {"both names: the modem's wins",
         {{"modemServerProtocol", "STANAG-5066"}, {"modemDataServerProtocol", "MS-DMT"}}, "MS-DMT"},
        {"old name empty", {{"modemServerProtocol", ""}}, ""},
        {"neither", {}, "MS-DMT"},
    };
    // All cases share one directory, so the rows of the previous round are still there; deleting
    // both names first gives each case its own starting point.
    for (const carry_case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        db->deleteSetting("modemServerProtocol");
        db->deleteSetting("modemDataServerProtocol");
        for (const auto& [name, value] : c.stored) db->newSetting(name, value);
        insert_default_settings(*db);
        restart();
        // The second insertion after a restart shows that the carried value is not replaced by the
        // default and that the old name does not come back.
        insert_default_settings(*db);
        // Starts as a value that no case expects, so a lookup that left the string untouched could
        // not pass for the stored empty value.
        std::string got = "?";
        db->getSetting("modemDataServerProtocol", got);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(rows("settings.db",
                         "SELECT config_value FROM SETTINGS WHERE config_name = 'modemServerProtocol';")
                        .empty());
        EXPECT_EQ(rows("settings.db", "SELECT count(*) FROM SETTINGS;")[0][0], "137");
        // open() builds the new database before the pointer lets go of the old one; without this
        // reset two of them would be open on the same files.
        db.reset();
    }
}

}  // namespace
}  // namespace dbtest
