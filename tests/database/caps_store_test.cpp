// The capabilities store: whole reports per station, 64-bit time stamps,
// its three requests and the lines of its failures.

#include <array>

#include "bus/log.h"
#include "capsdbctrlmsg.pb.h"
#include "db_fixture.h"

namespace dbtest {
namespace {

using values = std::array<int32_t, 13>;

// Leaves the caps submessage unset, so has_caps() is false. That makes it fit for finds, deletes
// and the replies to an unknown station.
CapsDbCtrlMsg make(int type, const std::string& address = {}) {
    CapsDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_address(address);
    return m;
}

// A report: the thirteen values in field order and the call's time.
CapsDbCtrlMsg report(int type, const std::string& address, const values& v, int64_t timestamp) {
    CapsDbCtrlMsg m = make(type, address);
    // mutable_caps() creates the submessage, so it is present even when all thirteen values are 0.
    // Replies built here therefore expect has_caps() to be true.
    Caps* c = m.mutable_caps();
    c->set_scan_rate(v[0]);
    c->set_chans_scanned(v[1]);
    c->set_max_tune_time(v[2]);
    c->set_turnaround_time(v[3]);
    c->set_activity_timeout(v[4]);
    c->set_listen_time(v[5]);
    c->set_polling(v[6]);
    c->set_lp_levels(v[7]);
    c->set_lp_time(v[8]);
    c->set_ale_protos(v[9]);
    c->set_alqa(v[10]);
    c->set_orderwire(v[11]);
    c->set_sched(v[12]);
    m.set_timestamp(timestamp);
    return m;
}

class CapsStore : public StoreTest<CapsDbCtrlMsg> {
protected:
    CapsStore()
        : StoreTest(mailbox::capsdb_ctrl_lock, mailbox::capsdb_ctrl_req, mailbox::capsdb_ctrl_rep) {}

    // The stored row of one address, every column as text, with the type
    // SQLite keeps the time stamp as.
    std::vector<std::vector<std::string>> row_of(const std::string& address) {
        // The address goes into the SQL text itself, so each apostrophe is doubled: O'NEIL becomes
        // O''NEIL, which SQLite reads as one apostrophe.
        std::string quoted;
        for (char ch : address) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        return rows("caps.db",
                    "SELECT *, typeof(timestamp) FROM CAPS WHERE address = '" + quoted + "';");
    }
};

TEST_F(CapsStore, ReportsComeBackWholeAndTheLatestWins) {
    struct station {
        const char* what;
        std::string address;
        values v;
        int64_t timestamp;
    };
    // The stamps are chosen to show a narrowing on the way. (1 << 32) + 7 would become 7 in 32
    // bits, and INT64_MAX - 1 would be rounded in a double. Values missing from a list are 0, so
    // {3} sets only the scan rate.
    const station stations[] = {
        {"the link controller's own values", "K1ABC",
         {1, 10, 30, 4, 360, 2, 0, 0, 0, 122, 0, 240, 8704}, 1'700'000'000},
        {"a stamp beyond 32 bits", "FAR", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         (int64_t{1} << 32) + 7},
        {"a stamp near the 64-bit end", "LATE", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         INT64_MAX - 1},
        {"values wider than their on-air fields are kept",
         "WIDE", {40, 300, -1, INT32_MAX, INT32_MIN, 0, 0, 0, 64, 128, 256, 511, 1 << 22}, 5},
        {"all zero: still a found report", "ZERO", {}, 0},
        {"an apostrophe in the address", "O'NEIL", {3}, 1},
    };
    for (const auto& s : stations) {
        SCOPED_TRACE(s.what);
        const CapsDbCtrlMsg stored = report(NEW_CAPS, s.address, s.v, s.timestamp);
        CapsDbCtrlMsg expected = stored;
        expected.set_type(OK);
        EXPECT_EQ(send(stored).SerializeAsString(), expected.SerializeAsString());

        // The request holds nothing but the address, so every value and the stamp in the reply
        // must come from the table.
        const CapsDbCtrlMsg found = send(make(FIND_CAPS, s.address));
        EXPECT_EQ(found.SerializeAsString(), expected.SerializeAsString());
        EXPECT_TRUE(found.has_caps()) << "field 3 is on the wire even when all values are 0";

        // In the file: one row, the time stamp an integer, whole.
        const auto row = row_of(s.address);
        ASSERT_EQ(row.size(), 1u);
        // Column 0 is the address, 1 to 13 are the values in field order, 14 is the time stamp and
        // 15 the added typeof. A new column would shift these indexes.
        EXPECT_EQ(row[0][14], std::to_string(s.timestamp));
        EXPECT_EQ(row[0][15], "integer");
    }
    EXPECT_TRUE(take_log().empty());

    // A second report of a station replaces its first.
    const values newer = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(send(report(NEW_CAPS, "FAR", newer, int64_t{1} << 40)).type(), OK);
    CapsDbCtrlMsg expected = report(OK, "FAR", newer, int64_t{1} << 40);
    EXPECT_EQ(send(make(FIND_CAPS, "FAR")).SerializeAsString(), expected.SerializeAsString());
    // Still one row for each station: the second report of FAR replaced its row and added none.
    EXPECT_EQ(rows("caps.db", "SELECT count(*) FROM CAPS;")[0][0],
              std::to_string(std::size(stations)));

    // The direct call fills the codec's record.
    capabilities record;
    ASSERT_EQ(db->findCaps("K1ABC", record), 0);
    // The same report as the first station. polling, lp_levels, lp_time and alqa aren't set here
    // because they are 0 there, so the comparison relies on a fresh record starting with zeros.
    capabilities own;
    own.address = "K1ABC";
    own.scan_rate = 1;
    own.chans_scanned = 10;
    own.max_tune_time = 30;
    own.turnaround_time = 4;
    own.activity_timeout = 360;
    own.listen_time = 2;
    own.ale_protos = 122;
    own.orderwire = 240;
    own.sched = 8704;
    own.timestamp = 1'700'000'000;
    EXPECT_EQ(record, own);
}

// A missing submessage is stored as thirteen zeros, and the table doesn't remember that it was
// missing. The find therefore returns a caps field that the sender never sent, while the stamp of
// 42 is kept.
TEST_F(CapsStore, AReportWithoutValuesStoresZeros) {
    CapsDbCtrlMsg bare = make(NEW_CAPS, "BARE");
    bare.set_timestamp(42);
    ASSERT_FALSE(bare.has_caps());
    EXPECT_EQ(send(bare).type(), OK);
    const auto row = row_of("BARE");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (std::vector<std::string>{"BARE", "0", "0", "0", "0", "0", "0", "0", "0",
                                                "0", "0", "0", "0", "0", "42", "integer"}));
    EXPECT_EQ(send(make(FIND_CAPS, "BARE")).SerializeAsString(),
              report(OK, "BARE", {}, 42).SerializeAsString());
}

TEST_F(CapsStore, UnknownStationsAndDeletes) {
    ASSERT_EQ(send(report(NEW_CAPS, "K1ABC", {1}, 7)).type(), OK);
    // The finds log only at DEBUG level, so their lines appear just while this flag is on.
    bus::set_debug_enabled(true);

    struct step {
        const char* what;
        CapsDbCtrlMsg request;
        CapsDbCtrlMsg reply;
        std::vector<std::string> log;
    };
    // The request of an unknown station comes back unchanged but for field 1.
    const CapsDbCtrlMsg unknown = report(FIND_CAPS, "NOBODY", {5}, 3);
    // Order matters: K1ABC has to be found before the step that deletes it. Deleting an unknown
    // station answers OK, unlike in the address and ALE-net stores. In the last step the newline
    // becomes the four characters \x0A in the log, so the entry stays on one line, while the reply
    // keeps the raw address.
    const step steps[] = {
        {"find an unknown station: ERR, no ERROR line", unknown, report(ERR, "NOBODY", {5}, 3),
         {"DEBUG looking for caps entry for NOBODY"}},
        {"find a stored station", make(FIND_CAPS, "K1ABC"), report(OK, "K1ABC", {1}, 7),
         {"DEBUG looking for caps entry for K1ABC", "DEBUG *** found caps entry for K1ABC"}},
        {"delete an unknown station", make(DELETE_CAPS, "NOBODY"), make(OK, "NOBODY"), {}},
        {"delete a stored station", make(DELETE_CAPS, "K1ABC"), make(OK, "K1ABC"), {}},
        {"and it is gone", make(FIND_CAPS, "K1ABC"), make(ERR, "K1ABC"),
         {"DEBUG looking for caps entry for K1ABC"}},
        // Addresses are heard on the air: escaped in the lines.
        {"a hostile address in a line", make(FIND_CAPS, "A\nB"), make(ERR, "A\nB"),
         {"DEBUG looking for caps entry for A\\x0AB"}},
    };
    // Keep to EXPECT in this loop. A failed ASSERT would leave the test before the debug flag is
    // switched off again.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(send(s.request).SerializeAsString(), s.reply.SerializeAsString());
        EXPECT_EQ(texts(take_log()), s.log);
    }
    EXPECT_TRUE(rows("caps.db", "SELECT * FROM CAPS;").empty());

    bus::set_debug_enabled(false);
    EXPECT_EQ(send(make(FIND_CAPS, "NOBODY")).type(), ERR);
    EXPECT_TRUE(take_log().empty()) << "no line at all without the debug flag";
}

TEST_F(CapsStore, FailedStatementsAndUnknownTypesAnswerErrWithTheirLines) {
    exec("caps.db", "DROP TABLE CAPS;");
    struct failure {
        const char* what;
        std::string entry;
        std::vector<std::string> lines;
    };
    // The first three fail because the table is gone, the others before any statement is needed. A
    // find that fails answers ERR without a line, just as for an unknown station. The explicit
    // length of 5 cuts the last character off the truncated literal.
    const failure cases[] = {
        {"store", report(NEW_CAPS, "K1ABC", {1}, 7).SerializeAsString(),
         {"int database::newCaps(const string&, int, int, int, int, int, int, int, int, int, "
          "int, int, int, int, int64_t) Failed to insert caps!"}},
        {"delete", make(DELETE_CAPS, "K1\x7f").SerializeAsString(),
         {"int database::deleteCaps(const string&) Failed to delete caps record for K1\\x7F"}},
        {"find", make(FIND_CAPS, "K1ABC").SerializeAsString(), {}},
        {"a type of another store", make(NEW_NET, "K1ABC").SerializeAsString(),
         {"void database::caps_events(const string&) unhandled Caps DB control message type 20"}},
        {"an empty entry", "",
         {"void database::caps_events(const string&) unhandled Caps DB control message type 0"}},
        // An address field that runs past the end of the entry.
        {"a truncated entry", std::string("\x08\x01\x12\x09K1", 5),
         {"void database::caps_events(const string&) Caps DB control request of 5 bytes could "
          "not be parsed, answered ERR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.entry).type(), ERR);
        std::vector<std::string> lines;
        for (const auto& l : take_log()) {
            EXPECT_EQ(l.level, "ERROR");
            lines.push_back(l.signature + " " + l.text);
        }
        // Comparing whole lists also checks the number of lines, so the find case proves that
        // nothing was logged.
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace dbtest
