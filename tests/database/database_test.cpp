// The database's files, its start-up failures, its service thread and the
// request convention shared by the seven stores.

#include <fstream>
#include <thread>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/clock.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "db_fixture.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "statement.h"

namespace dbtest {
namespace {

// One row per store, and the tests lean on the order as well as the values: expected log lines are
// built by walking the array, and the unopenable-file test uses the index to say which files must
// exist. A row moved without moving the store's opening fails both. The table name also starts the
// constructor's failure line, as in "CHANNEL Database initialization failed!".
struct store_file {
    const char* file;
    const char* table;
    // Compared character for character with the text SQLite stored, so even a space, as before
    // "UNIQUE(address, network)", has to match the statement the store runs.
    const char* create;  // the statement as the store runs it
};

// In opening order.
const store_file store_files[] = {
    {"settings.db", "SETTINGS",
     "CREATE TABLE IF NOT EXISTS SETTINGS (config_name TEXT NOT NULL UNIQUE,config_value TEXT "
     "NOT NULL);"},
    {"lqa.db", "LQA",
     "CREATE TABLE IF NOT EXISTS LQA (timestamp INTEGER,address TEXT NOT NULL,name TEXT NOT "
     "NULL,frequency INTEGER,ber INTEGER,sinad INTEGER,source_addr TEXT NOT NULL);"},
    {"address.db", "ADDRESS",
     "CREATE TABLE IF NOT EXISTS ADDRESS (address TEXT NOT NULL,network TEXT NOT "
     "NULL,primary_addr INTEGER, UNIQUE(address, network));"},
    {"caps.db", "CAPS",
     "CREATE TABLE IF NOT EXISTS CAPS (address TEXT NOT NULL,scan_rate INTEGER,chans_scanned "
     "INTEGER,max_tune_time INTEGER,turnaround_time INTEGER,activity_timeout "
     "INTEGER,listen_time INTEGER,polling INTEGER,lp_levels INTEGER,lp_time INTEGER,ale_protos "
     "INTEGER,alqa INTEGER,orderwire INTEGER,sched INTEGER,timestamp INTEGER, "
     "UNIQUE(address));"},
    {"channel.db", "CHANNEL",
     "CREATE TABLE IF NOT EXISTS CHANNEL (name TEXT NOT NULL UNIQUE,frequency INTEGER,mode TEXT "
     "NOT NULL,scan INTEGER,tx INTEGER,bandRxEnable INTEGER,bandTxEnable INTEGER,traffic "
     "INTEGER);"},
    {"network.db", "NETWORK",
     "CREATE TABLE IF NOT EXISTS NETWORK (name TEXT NOT NULL UNIQUE,scan INTEGER,type "
     "INTEGER,sound INTEGER,preamble INTEGER,report_sys TEXT NOT NULL,voice INTEGER,tx "
     "INTEGER,filter_short_addrs INTEGER,channels TEXT NOT NULL);"},
    {"alenet.db", "ALENET",
     "CREATE TABLE IF NOT EXISTS ALENET (name TEXT NOT NULL UNIQUE,address TEXT NOT "
     "NULL,network TEXT NOT NULL,link INTEGER,response INTEGER,members TEXT NOT NULL);"},
};

// SQLite keeps a table's statement without "IF NOT EXISTS " and without the
// final semicolon.
std::string as_sqlite_keeps_it(std::string create) {
    // The clause carries its trailing space so that one space is left: "TABLE IF NOT EXISTS LQA ("
    // becomes "TABLE LQA (". It has to be present, since erase throws out_of_range when find
    // returns npos. pop_back drops the last character whatever it is, so nothing may follow the
    // semicolon.
    const std::string clause = "IF NOT EXISTS ";
    create.erase(create.find(clause), clause.size());
    create.pop_back();
    return create;
}

// Works on its own copy of the lines. rfind with position 0 matches at the start only, and the
// prefix stops before the part that differs, so both the "exits" and the "exists" spelling are
// dropped. The level is not looked at.
std::vector<log_entry> without_table_lines(std::vector<log_entry> lines) {
    std::erase_if(lines, [](const log_entry& l) { return l.text.rfind("Creating table", 0) == 0; });
    return lines;
}

using DatabaseFiles = DatabaseTest;

TEST_F(DatabaseFiles, FreshDirectoryGetsTheSevenTablesOwnerOnly) {
    open();
    std::vector<std::string> expected_lines;
    for (const auto& f : store_files) {
        // The settings line keeps its own spelling.
        const std::string lead = std::string(f.table) == "SETTINGS"
                                     ? "Creating table if not already exits: "
                                     : "Creating table if not already exists: ";
        // Lines are gathered in array order and compared as a whole, so this checks the opening
        // order and that nothing else is logged on a fresh start.
        expected_lines.push_back("INFO " + lead + (dir / f.file).string());
    }
    EXPECT_EQ(texts(take_log()), expected_lines);
    // The engine is closed before the folder is counted, so the count sees the files at rest and a
    // journal still there would be one left behind.
    db.reset();

    // The count catches a file too many, the loop below a missing one; together they pin down
    // exactly the seven names.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 7u) << "exactly the seven files, no journal left behind";
    for (const auto& f : store_files) {
        SCOPED_TRACE(f.file);
        ASSERT_TRUE(fs::is_regular_file(dir / f.file));
        EXPECT_EQ(fs::status(dir / f.file).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        // The type filter matters: SQLite also lists in sqlite_master the automatic index behind
        // each UNIQUE, and those rows would break the count of one.
        const auto schema = rows(f.file, "SELECT name, sql FROM sqlite_master WHERE type == 'table';");
        ASSERT_EQ(schema.size(), 1u) << "one table";
        EXPECT_EQ(schema[0][0], f.table);
        EXPECT_EQ(schema[0][1], as_sqlite_keeps_it(f.create));
    }
}

TEST_F(DatabaseFiles, RestartKeepsRowsAndTablesOfAnotherShape) {
    // A channel table written by some older version, with other columns.
    {
        // The old table is made on a connection of the test's own, closed again before the engine
        // opens the same file.
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "channel.db").c_str(), &conn), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(conn,
                               "CREATE TABLE CHANNEL (name TEXT, note TEXT);"
                               "INSERT INTO CHANNEL VALUES ('5A','old');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(conn);
        // Group and others get read access here so that the owner-only check at the end proves a
        // change made by the engine.
        fs::permissions(dir / "channel.db", fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
    }
    open();
    EXPECT_EQ(db->modSetting("myCall", "W1AW"), 0);
    restart();

    std::string value;
    db->getSetting("myCall", value);
    EXPECT_EQ(value, "W1AW");
    // CREATE TABLE IF NOT EXISTS does nothing when the name is taken, whatever the columns. Both
    // old columns and the row coming back show that the table was neither rebuilt nor emptied.
    EXPECT_EQ(rows("channel.db", "SELECT * FROM CHANNEL;"),
              (std::vector<std::vector<std::string>>{{"5A", "old"}}));
    EXPECT_EQ(fs::status(dir / "channel.db").permissions(),
              fs::perms::owner_read | fs::perms::owner_write)
        << "an existing file is made owner-only";
}

TEST_F(DatabaseFiles, MissingDirectoryFailsAtTheSettingsFileAndCreatesNothing) {
    const fs::path absent = dir / "absent";
    try {
        // Built directly, not through open(), so the thrown value can be caught and checked. It is
        // a plain int, which a handler for std::exception would miss.
        database failing(absent.string());
        FAIL() << "construction succeeded";
    } catch (int code) {
        EXPECT_EQ(code, -1);
    }
    // SQLite creates a missing file but not a missing folder, so the first store already fails;
    // these two checks show that nobody made the folder on the way.
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_TRUE(fs::is_empty(dir));

    const auto lines = take_log();
    // Three lines are the whole story: the attempt, the store's error and the constructor's. A
    // fourth would mean that construction went on to the next store. The signatures are compared
    // as text, so changing a function's name or parameter types shows up here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Creating table if not already exits: " + (absent / "settings.db").string());
    EXPECT_EQ(lines[1].level, "ERROR");
    EXPECT_EQ(lines[1].signature, "int database::settings_init()");
    EXPECT_EQ(lines[1].text, "Failed to create table!");
    EXPECT_EQ(lines[2].level, "ERROR");
    EXPECT_EQ(lines[2].signature, "database::database(const string&)");
    EXPECT_EQ(lines[2].text, "SETTINGS Database initialization failed!");
}

// A store file that cannot be opened at all (here a folder in its place)
// is no damaged file to set aside: construction stops at its table and the
// thing in its place is left as it was. (A damaged file is set aside:
// damaged_store_test.cpp.)
TEST_F(DatabaseFiles, UnopenableFileStopsConstructionAtItsTable) {
    // Each round spoils one store in a subfolder of its own, so files made in earlier rounds
    // cannot disturb the existence checks or the count.
    for (std::size_t bad = 0; bad < std::size(store_files); ++bad) {
        SCOPED_TRACE(store_files[bad].file);
        const fs::path sub = dir / std::to_string(bad);
        // A folder takes the store file's name. The one inside it makes it non-empty and serves as
        // a marker that its contents were left alone.
        fs::create_directories(sub / store_files[bad].file / "inside");

        EXPECT_THROW(database failing(sub.string()), int);

        const auto lines = take_log();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text,
                  std::string(store_files[bad].table) + " Database initialization failed!");
        // With bad = 3, the settings, LQA and address files have been created, caps.db is the
        // folder itself, and channel.db onward must not exist. That gives 4 entries in all, bad +
        // 1; anything moved aside or left as a journal would add to it.
        for (std::size_t i = 0; i < std::size(store_files); ++i)
            EXPECT_EQ(fs::exists(sub / store_files[i].file), i <= bad) << store_files[i].file;
        EXPECT_TRUE(fs::is_directory(sub / store_files[bad].file / "inside"));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(sub)) ++entries;
        EXPECT_EQ(entries, bad + 1) << "nothing set aside";
    }
}

using ServiceThread = DatabaseTest;

template <class Msg>
Msg of_type(int type) {
    // All seven message classes share the MessageType enum, so one template serves them; the cast
    // lets a test send a bare number.
    Msg m;
    m.set_type(static_cast<MessageType>(type));
    return m;
}

TEST_F(ServiceThread, DrainsTheSevenStoresInOrderAndAnswersEachRequestOnce) {
    // Everything is queued before the thread starts, so one pass sees it all.
    // The kinds are unknown to their stores (the event kinds among them).
    auto s1 = of_type<SettingsDbCtrlMsg>(5);
    // The name and the reply address give the reply something to carry back, and the address names
    // a mailbox that must still be empty at the end.
    s1.set_config_name("first");
    s1.set_reply_to("ctl_be_rep");
    const auto s2 = of_type<SettingsDbCtrlMsg>(6);
    const auto lqa = of_type<LqaDbCtrlMsg>(9999);
    const auto address = of_type<AddressDbCtrlMsg>(15);
    const auto caps = of_type<CapsDbCtrlMsg>(4013);
    const auto channel = of_type<ChannelDbCtrlMsg>(37);
    const auto network = of_type<NetworkDbCtrlMsg>(55);
    const auto alenet = of_type<AleNetDbCtrlMsg>(25);

    // Posted in reverse of the drain order.
    mailbox::alenetdb_ctrl_req.post(alenet.SerializeAsString());
    mailbox::networkdb_ctrl_req.post(network.SerializeAsString());
    mailbox::channeldb_ctrl_req.post(channel.SerializeAsString());
    mailbox::capsdb_ctrl_req.post(caps.SerializeAsString());
    mailbox::addressdb_ctrl_req.post(address.SerializeAsString());
    mailbox::lqadb_ctrl_req.post(lqa.SerializeAsString());
    mailbox::settingsdb_ctrl_req.post(s1.SerializeAsString());
    // A second settings request shows that a store's queue is emptied before the next store is
    // served: both settings lines must come ahead of the LQA line.
    mailbox::settingsdb_ctrl_req.post(s2.SerializeAsString());
    mailbox::contactdb_ctrl_req.post("no store reads this");
    open();

    // The ALE-net store is the last of the pass.
    ASSERT_TRUE(wait_for_entry(mailbox::alenetdb_ctrl_rep));

    // Since posting ran the other way, this order can only come from the drain. Texts match
    // exactly, including INFO for LQA and channel and the channel line's number with no space
    // before it.
    EXPECT_EQ(texts(without_table_lines(take_log())),
              (std::vector<std::string>{
                  "ERROR unhandled Settings DB control message type 5",
                  "ERROR unhandled Settings DB control message type 6",
                  "INFO unhandled LQA DB control message type 9999",
                  "ERROR unhandled Address DB control message type 15",
                  "ERROR unhandled Caps DB control message type 4013",
                  "INFO unhandled Channel DB control message type37",
                  "ERROR unhandled Network DB control message type 55",
                  "ERROR unhandled AleNet DB control message type 25",
              }));

    // Each reply is the request with field 1 = ERR, on the store's own
    // mailbox whatever reply_to says.
    auto expect_err = [](mailbox::mailbox& rep, auto request) {
        // The request is taken by value, so setting ERR leaves the caller's message alone.
        // Comparing serialized bytes covers the other fields too, such as the name in s1. A failed
        // ASSERT leaves only this lambda, and the remaining stores are still checked.
        SCOPED_TRACE(rep.name());
        ASSERT_FALSE(rep.empty());
        std::string bytes;
        rep.get(bytes);
        request.set_type(ERR);
        EXPECT_EQ(bytes, request.SerializeAsString());
    };
    // s1 before s2: replies must come out in the order the requests were posted.
    expect_err(mailbox::settingsdb_ctrl_rep, s1);
    expect_err(mailbox::settingsdb_ctrl_rep, s2);
    expect_err(mailbox::lqadb_ctrl_rep, lqa);
    expect_err(mailbox::addressdb_ctrl_rep, address);
    expect_err(mailbox::capsdb_ctrl_rep, caps);
    expect_err(mailbox::channeldb_ctrl_rep, channel);
    expect_err(mailbox::networkdb_ctrl_rep, network);
    expect_err(mailbox::alenetdb_ctrl_rep, alenet);
    // One reply per request has been taken out above, so anything still here is a second answer.
    for (auto* rep : {&mailbox::settingsdb_ctrl_rep, &mailbox::lqadb_ctrl_rep, &mailbox::addressdb_ctrl_rep,
                      &mailbox::capsdb_ctrl_rep, &mailbox::channeldb_ctrl_rep,
                      &mailbox::networkdb_ctrl_rep, &mailbox::alenetdb_ctrl_rep})
        EXPECT_TRUE(rep->empty()) << rep->name() << " answered more than once";
    EXPECT_TRUE(mailbox::ctl_be_rep.empty());

    // A later pass has run once a new request is answered.
    ask(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req, mailbox::settingsdb_ctrl_rep,
        s2.SerializeAsString());
    EXPECT_EQ(mailbox::contactdb_ctrl_req.size(), 1u);
}

TEST_F(ServiceThread, ARequestWakesTheStoresWithTheEngineClockHeldStill) {
    // Nothing advances this clock, so a thread waiting for engine time to pass would never answer.
    // It is declared before the scoped_clock that refers to it and therefore outlives it.
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    open();
    // The first request may be met by the pass made at start-up; the repeats make it likely that
    // the thread is already asleep when one arrives.
    for (int i = 0; i < 3; ++i) {
        auto get = of_type<SettingsDbCtrlMsg>(GET_SETTING);
        get.set_config_name("nothing stored");
        SettingsDbCtrlMsg reply;
        ASSERT_TRUE(reply.ParseFromString(ask(mailbox::settingsdb_ctrl_lock,
                                              mailbox::settingsdb_ctrl_req,
                                              mailbox::settingsdb_ctrl_rep,
                                              get.SerializeAsString())));
        // Asking for a name that is not stored is answered OK, not ERR.
        EXPECT_EQ(reply.type(), OK);
    }
    // Destroying the store ends its sleeping thread (TearDown).
}

// The transaction helper the stores use for their modify requests.
TEST(StatementHelpers, TransactionKeepsAllOrNothing) {
    sqlite3* conn = nullptr;
    // Each connection to ":memory:" has a database of its own, so the whole test has to stay on
    // this one.
    ASSERT_EQ(sqlite3_open(":memory:", &conn), SQLITE_OK);
    ASSERT_TRUE(dbsql::run(conn, "CREATE TABLE T (name TEXT NOT NULL UNIQUE, n INTEGER);"));
    ASSERT_TRUE(dbsql::run(conn, "INSERT INTO T VALUES (?1,?2);", "a", 1));

    // Gives the row's n, not a number of rows, and -1 when the name is absent. That is unambiguous
    // only while the stored values, here 1 and 7, are never -1.
    auto count = [&](const char* name) {
        dbsql::statement q(conn, "SELECT n FROM T WHERE name == ?1;");
        q.bind_all(name);
        return q.step() == SQLITE_ROW ? q.integer(0) : -1;
    };

    // A modify whose insert fails (NOT NULL) leaves the deleted row in place.
    EXPECT_EQ(dbsql::in_transaction(conn, [&] {
                  // The delete succeeds first, so the row is gone inside the transaction when the
                  // insert fails. The -1 returned here is passed on by in_transaction, and reading
                  // 1 for "a" afterwards proves the delete was undone.
                  if (!dbsql::run(conn, "DELETE FROM T WHERE name == ?1;", "a")) return -1;
                  dbsql::statement ins(conn, "INSERT INTO T VALUES (?1,?2);");
                  ins.bind(2, 2);  // ?1, the name, stays NULL
                  return ins.step() == SQLITE_DONE ? 0 : -1;
              }),
              -1);
    EXPECT_EQ(count("a"), 1);

    // A modify that succeeds is kept.
    EXPECT_EQ(dbsql::in_transaction(conn, [&] {
                  // Same steps with a valid insert: returning 0 keeps both halves, so "a" reads -1
                  // and "b" reads 7.
                  if (!dbsql::run(conn, "DELETE FROM T WHERE name == ?1;", "a")) return -1;
                  return dbsql::run(conn, "INSERT INTO T VALUES (?1,?2);", "b", int64_t{7}) ? 0
                                                                                           : -1;
              }),
              0);
    EXPECT_EQ(count("a"), -1);
    EXPECT_EQ(count("b"), 7);
    // SQLite reports autocommit as off between BEGIN and its COMMIT or ROLLBACK. A transaction
    // left open would make the next BEGIN on this connection fail.
    EXPECT_TRUE(sqlite3_get_autocommit(conn)) << "no transaction left open";

    // A statement that cannot be prepared fails, it does not throw or crash.
    EXPECT_FALSE(dbsql::run(conn, "INSERT INTO NOWHERE VALUES (?1);", "x"));
    sqlite3_close(conn);
}

}  // namespace
}  // namespace dbtest
