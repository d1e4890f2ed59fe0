// The LQA store: records, purge, the weighted day-window estimates, their
// ranking and the 24-hour history, checked against worked numbers and
// against a plain re-computation over random rows.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "bus/clock.h"
#include "bus/log.h"
#include "db_fixture.h"
#include "lqadbctrlmsg.pb.h"

namespace dbtest {
namespace {

// 64-bit on purpose: products with day counts leave the 32-bit range early, 30 days being
// 2,592,000,000 ms already.
constexpr int64_t hour_ms = 3'600'000;
constexpr int64_t day_ms = 86'400'000;
// 2024-03-10 14:20:00 UTC.
constexpr int64_t t1420 = 1'710'080'400'000;

bus::time_point at_ms(int64_t ms) { return bus::time_point{std::chrono::milliseconds{ms}}; }

// Takes the type as a plain int so that a test can also send a number such as 44, which the store
// does not handle.
LqaDbCtrlMsg make(int type, const std::string& address = {}) {
    LqaDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_address(address);
    return m;
}

// The frequencies keep their order and their duplicates in the request, which matters for replies
// that are not ranked.
LqaDbCtrlMsg get_sorted(const std::string& address, const std::vector<double>& freqs, int days,
                        int window, int offset = 0, bool sorted = true) {
    LqaDbCtrlMsg m = make(LQA_GET_SORTED, address);
    for (double f : freqs) m.add_freqs(f);
    m.set_days(days);
    m.set_window_hours(window);
    m.set_offset_hours(offset);
    m.set_sorted(sorted);
    return m;
}

LqaDbCtrlMsg get_history(const std::string& address, const std::vector<double>& freqs, int days) {
    LqaDbCtrlMsg m = make(LQA_GET_HISTORICAL, address);
    for (double f : freqs) m.add_freqs(f);
    m.set_days(days);
    return m;
}

// One record of a sorted reply, readable in a failure message.
struct estimate {
    std::string name;
    double frequency;
    // A score, not an error rate: higher is better. It is built from 30 minus the stored BER,
    // weighted by age and cut to a whole number; 31 stands for no score.
    int ber;
    // The weighted SINAD cut to a whole number. 31 stands for a value of 0, but can also be a real
    // 31, as with a single row of SINAD 31 and one day asked.
    int sinad;
    std::string source;
    // Compares the frequency exactly, so a reply has to return the very number that was asked for,
    // fraction included.
    bool operator==(const estimate&) const = default;
};

// GoogleTest finds this function through the argument's namespace. Without std::fixed a frequency
// of 14100000 would print as 1.41e+07.
void PrintTo(const estimate& e, std::ostream* os) {
    *os << "{\"" << e.name << "\" " << std::fixed << e.frequency << " " << e.ber << "/" << e.sinad
        << " " << e.source << "}";
}

std::vector<estimate> estimates(const LqaDbCtrlMsg& reply) {
    std::vector<estimate> out;
    for (const Lqa& r : reply.sorted_lqas())
        out.push_back({r.name(), r.frequency(), r.ber(), r.sinad(), r.source_addr()});
    return out;
}

class LqaStore : public StoreTest<LqaDbCtrlMsg> {
protected:
    // The base class keeps references to these three, so every send() of the tests goes through
    // the same lock and mailbox pair.
    LqaStore() : StoreTest(mailbox::lqadb_ctrl_lock, mailbox::lqadb_ctrl_req, mailbox::lqadb_ctrl_rep) {}

    void SetUp() override {
        // The base class empties the mailboxes, opens the database and takes its start-up log
        // lines, so a test that finds a log line knows its own requests caused it.
        StoreTest::SetUp();
        clock.set(at_ms(t1420));
    }

    // Records one measurement as the link controller does, `ms` on the clock;
    // the clock goes back to `now` afterwards.
    void record(int64_t ms, const std::string& address, double frequency, int ber, int sinad,
                const std::string& source = "local", const std::string& name = "CH1",
                int64_t now = t1420) {
        // The request carries no time: the store stamps the row from the clock. That is why the
        // clock is moved before sending and moved back only once the reply is in.
        LqaDbCtrlMsg m = make(LQA_NEW_RECORD, address);
        m.set_name(name);
        m.set_frequency(frequency);
        m.set_ber(ber);
        m.set_sinad(sinad);
        m.set_source_addr(source);
        clock.set(at_ms(ms));
        EXPECT_EQ(send(m).type(), OK);
        clock.set(at_ms(now));
    }

    std::vector<estimate> sorted(const std::string& address, const std::vector<double>& freqs,
                                 int days, int window, int offset = 0, bool rank = true) {
        // With rank off the reply follows the order of freqs; with it on the store orders the
        // records itself.
        const LqaDbCtrlMsg reply = send(get_sorted(address, freqs, days, window, offset, rank));
        EXPECT_EQ(reply.type(), OK);
        return estimates(reply);
    }

    // The history of one frequency: 24 values and sources, UTC hours 0-23.
    std::vector<std::pair<int, std::string>> history(const std::string& address,
                                                     const std::vector<double>& freqs, int days) {
        // For several frequencies the result is one flat list, 24 entries for the first, then 24
        // for the next, in request order.
        const LqaDbCtrlMsg reply = send(get_history(address, freqs, days));
        EXPECT_EQ(reply.type(), OK);
        std::vector<std::pair<int, std::string>> out;
        for (const HistoricalLqa& h : reply.historical_lqas())
            out.emplace_back(h.lqa(), h.source_addr());
        return out;
    }

    bus::manual_clock clock;
    // Has to stay below clock, which it refers to: members are built in this order and destroyed
    // in reverse. TearDown() has already closed the database by then.
    bus::scoped_clock use_clock{clock};
};

// The stored frequency is the whole part of the one sent, 7100000.9 becoming 7100000, and is an
// integer in the file. Quotes and SQL in the texts must arrive as plain characters, an empty name
// as an empty string and not NULL, and 0 Hz is accepted.
TEST_F(LqaStore, NewRecordsAreStampedByTheClockAndKeptWhole) {
    record(t1420 - 5, "K1ABC", 7'100'000.9, 3, 27, "local", "40M");
    record(t1420, "O'NEIL'); DROP TABLE LQA;--", 14'100'000, 31, 31, "SITE 'B'", "");
    record(t1420 + 1, "K1ABC", 0, 0, 0, "local", "zero Hz");
    EXPECT_EQ(rows("lqa.db", "SELECT *, typeof(timestamp), typeof(frequency) FROM LQA;"),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(t1420 - 5), "K1ABC", "40M", "7100000", "3", "27", "local",
                   "integer", "integer"},
                  {std::to_string(t1420), "O'NEIL'); DROP TABLE LQA;--", "", "14100000", "31", "31",
                   "SITE 'B'", "integer", "integer"},
                  {std::to_string(t1420 + 1), "K1ABC", "zero Hz", "0", "0", "0", "local", "integer",
                   "integer"},
              }));
    EXPECT_TRUE(take_log().empty());

    // Every request field comes back in the reply.
    LqaDbCtrlMsg m = make(LQA_NEW_RECORD, "W1AW");
    m.set_name("20M");
    m.set_frequency(14'100'000.5);
    m.set_ber(4);
    m.set_sinad(20);
    m.set_source_addr("local");
    // The reply is the request with just its type changed. The frequency comes back as 14100000.5
    // although the row holds whole Hz.
    LqaDbCtrlMsg expected = m;
    expected.set_type(OK);
    EXPECT_EQ(send(m).SerializeAsString(), expected.SerializeAsString());
}

TEST_F(LqaStore, FrequenciesThatAreNoWholeHzAreRefused) {
    // -0.5 would be cut to 0, a valid frequency, so the sign has to be tested before the
    // conversion. 1e19 is above the largest 64-bit signed integer, about 9.22e18.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          -1.0,
                          -0.5,
                          1e19};
    for (double f : bad) {
        SCOPED_TRACE(f);
        LqaDbCtrlMsg m = make(LQA_NEW_RECORD, "K1ABC");
        m.set_frequency(f);
        m.set_source_addr("local");
        EXPECT_EQ(send(m).type(), ERR);
        const auto lines = take_log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, "ERROR");
        EXPECT_EQ(lines[0].signature,
                  "int database::newRecord(const string&, const string&, double, int, int, "
                  "const string&)");
        // rfind() with start 0 is a prefix test; how the offending number is printed after it is
        // left open.
        EXPECT_EQ(lines[0].text.rfind("Failed to insert item! invalid frequency ", 0), 0u)
            << lines[0].text;
    }
    EXPECT_TRUE(rows("lqa.db", "SELECT * FROM LQA;").empty());

    // The estimates refuse them as well: nothing of them reaches a statement.
    for (auto request :
         {get_sorted("K1ABC", {7e6, bad[0]}, 7, 2), get_history("K1ABC", {bad[1]}, 7)}) {
        // One bad frequency refuses the whole request: the 7 MHz listed before the NaN gets no
        // record either, and a single line is logged.
        const LqaDbCtrlMsg reply = send(request);
        EXPECT_EQ(reply.type(), ERR);
        EXPECT_EQ(reply.sorted_lqas_size() + reply.historical_lqas_size(), 0);
        EXPECT_EQ(texts(take_log()).size(), 1u);
    }
}

TEST_F(LqaStore, PurgeCutsAtTheExactMillisecond) {
    // Rows strictly older than this go and the row stamped exactly at it stays, so of the five
    // rows below just the first is deleted.
    const int64_t cutoff = t1420 - 30 * day_ms;  // 2,592,000,000 ms before now
    for (int64_t ms : {cutoff - 1, cutoff, cutoff + 1, t1420 - 1, t1420})
        record(ms, "K1ABC", 7e6, 0, 30);
    LqaDbCtrlMsg purge = make(LQA_DELETE_OLDER_THAN);
    purge.set_older_than_days(30);
    EXPECT_EQ(send(purge).type(), OK);
    // Reads the file afresh at each call, so the same lambda serves after both purges.
    const auto stamps = [&] {
        std::vector<std::string> out;
        for (const auto& r : rows("lqa.db", "SELECT timestamp FROM LQA;")) out.push_back(r[0]);
        return out;
    };
    EXPECT_EQ(stamps(),
              (std::vector<std::string>{std::to_string(cutoff), std::to_string(cutoff + 1),
                                        std::to_string(t1420 - 1), std::to_string(t1420)}));

    // 0 days: everything before the current millisecond.
    purge.set_older_than_days(0);
    // The cutoff is now the clock's own millisecond: the row stamped 1 ms earlier goes and the one
    // stamped t1420 stays.
    EXPECT_EQ(send(purge).type(), OK);
    EXPECT_EQ(stamps(), std::vector<std::string>{std::to_string(t1420)});
    EXPECT_TRUE(take_log().empty());
}

TEST_F(LqaStore, APurgeOfManyBatchesLeavesExactlyTheNewerRows) {
    const int64_t cutoff = t1420 - 30 * day_ms;
    // Inserted directly in one statement, which spares 2500 requests. The stamps run from cutoff -
    // 2 down to cutoff - 2501, so every one of these rows is due.
    exec("lqa.db",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
         "INSERT INTO LQA (timestamp,address,name,frequency,ber,sinad,source_addr) "
         "SELECT " + std::to_string(cutoff - 1) + " - i,'K1ABC','CH1',7000000,0,30,'local' FROM n;");
    for (int64_t ms : {cutoff, cutoff + 1, t1420}) record(ms, "K1ABC", 7e6, 0, 30);
    LqaDbCtrlMsg purge = make(LQA_DELETE_OLDER_THAN);
    purge.set_older_than_days(30);
    // One request has to remove all 2500 rows; the file is read right after the reply, with no
    // second purge.
    EXPECT_EQ(send(purge).type(), OK);
    std::vector<std::string> left;
    for (const auto& r : rows("lqa.db", "SELECT timestamp FROM LQA ORDER BY timestamp;")) left.push_back(r[0]);
    EXPECT_EQ(left, (std::vector<std::string>{std::to_string(cutoff), std::to_string(cutoff + 1),
                                              std::to_string(t1420)}));
    EXPECT_TRUE(take_log().empty());
}

TEST_F(LqaStore, FailedStatementsAnswerErrWithTheirLines) {
    exec("lqa.db", "DROP TABLE LQA;");
    LqaDbCtrlMsg insert = make(LQA_NEW_RECORD, "K1ABC");
    // A valid frequency, so the request passes the frequency check and fails at the insert
    // statement itself.
    insert.set_frequency(7e6);
    LqaDbCtrlMsg purge = make(LQA_DELETE_OLDER_THAN);
    purge.set_older_than_days(7);
    struct failure {
        LqaDbCtrlMsg request;
        MessageType answer;
        std::vector<std::string> lines;
    };
    // texts() puts the level before the text, so the line expected for the purge is one of level
    // ERROR whose text is ERROR too.
    const failure cases[] = {
        {insert, ERR, {"ERROR Failed to insert item!"}},
        {purge, ERR, {"ERROR ERROR"}},
        // A query that cannot run reads as no data.
        {get_sorted("K1ABC", {7e6}, 7, 2), OK, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.type());
        const LqaDbCtrlMsg reply = send(c.request);
        EXPECT_EQ(reply.type(), c.answer);
        EXPECT_EQ(texts(take_log()), c.lines);
    }
    // With the table gone, the estimate has the same values as for a station without rows: no
    // name, 31 for both scores and the source local.
    EXPECT_EQ(sorted("K1ABC", {7e6}, 7, 2), (std::vector<estimate>{{"", 7e6, 31, 31, "local"}}));
}

TEST_F(LqaStore, UnknownOrUnreadableRequestsGetTheInfoLineAndErr) {
    // The entries are raw bytes because of the last case: an empty entry is a valid message whose
    // fields all have their defaults, so it is reported as type 0 and not as unreadable.
    // GET_SETTING is a known type that this store does not serve.
    const std::pair<std::string, std::string> cases[] = {
        {make(44, "K1ABC").SerializeAsString(), "44"},
        {make(GET_SETTING).SerializeAsString(), std::to_string(GET_SETTING)},
        {"", "0"},
    };
    for (const auto& [entry, number] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(send(entry).type(), ERR);
        const auto lines = take_log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, "INFO");
        EXPECT_EQ(lines[0].text, "unhandled LQA DB control message type " + number);
    }
    // A truncated NEW_RECORD is not acted on.
    EXPECT_EQ(send(std::string("\x08\x28\x12\x05K1A", 5)).type(), ERR);
    // The entry sent above is cut to 5 bytes and ends inside a field. It takes the other path: an
    // ERROR line that gives its size, not the INFO line with a type.
    const auto lines = take_log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "ERROR");
    EXPECT_EQ(lines[0].text, "LQA DB control request of 5 bytes could not be parsed, answered ERR");
    EXPECT_TRUE(rows("lqa.db", "SELECT * FROM LQA;").empty());
}

// One local row with BER 0 and SINAD 30, at several places around the
// windows of 7 days of 2 hours: T = 1 + 1/2 + 1/17 + ... + 1/1297 = 1.5773.
TEST_F(LqaStore, WorkedEstimatesAndStrictWindowBounds) {
    struct place {
        const char* what;
        int64_t ms;
        int days, window, offset;
        estimate expected;
    };
    const int64_t now = t1420;
    // What a frequency without a row in any window yields: the frequency asked for, no name, and
    // 31 for both scores.
    const estimate none{"", 7e6, 31, 31, "local"};
    // Scores are cut, not rounded: 30/1.5773 = 19.02 gives 19 and 15/1.5773 = 9.51 gives 9. Both
    // ends of a window are excluded, so a row on a shared bound of two touching windows counts in
    // neither. The weight follows the row's age in whole days: with windows of 25 hours a row
    // exactly one day old lies in today's window, yet weighs 1/2.
    const place cases[] = {
        {"inside the current window: 30/T", now - hour_ms, 7, 2, 0, {"CH1", 7e6, 19, 19, "local"}},
        {"one millisecond before now", now - 1, 7, 2, 0, {"CH1", 7e6, 19, 19, "local"}},
        {"inside yesterday's window: 15/T",
         now - day_ms - hour_ms,
         7,
         2,
         0,
         {"CH1", 7e6, 9, 9, "local"}},
        {"a single day: T = 1", now - hour_ms, 1, 2, 0, {"CH1", 7e6, 30, 30, "local"}},
        {"stamped now: the upper bound", now, 7, 2, 0, none},
        {"on the lower bound", now - 2 * hour_ms, 7, 2, 0, none},
        {"on yesterday's upper bound", now - day_ms, 7, 2, 0, none},
        {"on the oldest window's lower bound", now - 6 * day_ms - 2 * hour_ms, 7, 2, 0, none},
        {"just inside the oldest window",
         now - 6 * day_ms - 2 * hour_ms + 1,
         7,
         2,
         0,
         {"CH1", 7e6, 1, 1, "local"}},  // 30/1297/T raised to 1
        {"between the windows", now - 3 * hour_ms, 7, 2, 0, none},
        {"a day before the first of the days", now - 7 * day_ms - hour_ms, 7, 2, 0, none},
        {"windows shifted by the offset",
         now - 4 * hour_ms,
         7,
         2,
         3,
         {"CH1", 7e6, 19, 19, "local"}},
        {"the offset's own end is a bound", now - 3 * hour_ms, 7, 2, 3, none},
        {"whole-day windows touch: the touching bound stays out", now - day_ms, 3, 24, 0, none},
        {"windows wider than a day overlap: yesterday's end lies in day 1's window",
         now - day_ms,
         3,
         25,
         0,
         {"CH1", 7e6, 9, 9, "local"}},  // weight 1/2, T = 1.5588
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves each case with the one row it records, so that T depends on the days alone.
        exec("lqa.db", "DELETE FROM LQA;");
        record(c.ms, "K1ABC", 7e6, 0, 30);
        EXPECT_EQ(sorted("K1ABC", {7e6}, c.days, c.window, c.offset),
                  std::vector<estimate>{c.expected});
    }
    // Only that station's rows on that frequency count.
    exec("lqa.db", "DELETE FROM LQA;");
    // Another station, then 1 Hz above and 1 Hz below: the address and the whole Hz have to match
    // exactly.
    record(now - hour_ms, "K1ABD", 7e6, 0, 30);
    record(now - hour_ms, "K1ABC", 7e6 + 1, 0, 30);
    record(now - hour_ms, "K1ABC", 7e6 - 1, 0, 30);
    EXPECT_EQ(sorted("K1ABC", {7e6}, 7, 2), std::vector<estimate>{none});
}

TEST_F(LqaStore, ARemoteSourceWinsOnlyWhenStrictlyBetter) {
    struct contest {
        const char* what;
        std::vector<std::tuple<std::string, int, int>> rows;  // source, ber, sinad
        estimate expected;
    };
    // Every row adds to the day's weight, whatever its source: with n rows
    // today and one day asked, T = n.
    const contest cases[] = {
        {"an equal remote score stays local",
         {{"local", 0, 30}, {"R1", 0, 30}},
         {"CH1", 7e6, 15, 15, "local"}},
        {"a strictly better remote wins (15/15.5 against 15/15)",
         {{"local", 0, 30}, {"R1", 0, 31}},
         {"CH1", 7e6, 15, 15, "R1"}},
        {"a worse remote loses", {{"local", 2, 20}, {"R1", 5, 20}}, {"CH1", 7e6, 14, 10, "local"}},
        {"equal remotes: the address that sorts first ('B' before 'a')",
         {{"local", 0, 0}, {"a", 10, 10}, {"B", 10, 10}},
         {"CH1", 7e6, 6, 3, "B"}},
        {"no local rows: the remote still has to beat 0 (SINAD 0.5 raised to 1)",
         {{"R2", 31, 0}, {"R1", 31, 1}},
         {"CH1", 7e6, 31, 1, "R1"}},
        {"only rows scoring 0: local", {{"R1", 31, 0}}, {"CH1", 7e6, 31, 31, "local"}},
        {"a missing BER scores 0, its SINAD counts as 31",
         {{"local", 31, 31}},
         {"CH1", 7e6, 31, 31, "local"}},
        {"two local rows are averaged",
         {{"local", 0, 30}, {"local", 10, 10}},
         {"CH1", 7e6, 25, 20, "local"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("lqa.db", "DELETE FROM LQA;");
        for (const auto& [source, ber, sinad] : c.rows)
            record(t1420 - hour_ms, "K1ABC", 7e6, ber, sinad, source);
        // One day and rows an hour old, so each row weighs exactly 1 and the sums can be checked
        // by hand.
        EXPECT_EQ(sorted("K1ABC", {7e6}, 1, 2, 0, false), std::vector<estimate>{c.expected});
    }
}

TEST_F(LqaStore, RankingPutsEstimatesWithoutBerScoreLastByFrequency) {
    // Each frequency has a single row of weight 1 and T = 1, so the scores are the stored values
    // themselves, with 30 minus BER for the first.
    const int64_t t = t1420 - hour_ms;
    record(t, "K1ABC", 3'500'000, 0, 30, "local", "80M");   // 30/30: first
    record(t, "K1ABC", 5'300'000, 31, 31, "local", "60M");  // no BER score, SINAD 31
    record(t, "K1ABC", 7'100'000, 29, 0, "local", "40M");   // ranks below 60M: tail
    record(t, "K1ABC", 10'100'000, 0, 20, "local", "30M");  // 30/20, above 60M
    // 14.1 MHz and 18.1 MHz have no rows.
    const std::vector<double> asked = {7'100'000,   3'500'000,  14'100'000,
                                       5'300'000.5, 10'100'000, 18'100'000};
    // The order of the request, with ranking off. The 60M row is found by its whole Hz, but the
    // reply shows the 5300000.5 that was asked for.
    const std::vector<estimate> in_request_order = {
        {"40M", 7'100'000, 1, 31, "local"},   {"80M", 3'500'000, 30, 30, "local"},
        {"", 14'100'000, 31, 31, "local"},    {"60M", 5'300'000.5, 31, 31, "local"},
        {"30M", 10'100'000, 30, 20, "local"}, {"", 18'100'000, 31, 31, "local"},
    };
    EXPECT_EQ(sorted("K1ABC", asked, 1, 2, 0, false), in_request_order);
    // By score the order starts 80M (1.1), 30M (0.9), 60M (0.62), 40M (0.017). 60M is the first
    // without a BER score, so everything from there on is ordered by frequency, highest first; 40M
    // lands in that tail although it has a BER score of 1.
    EXPECT_EQ(sorted("K1ABC", asked, 1, 2, 0, true), (std::vector<estimate>{
                                                         {"80M", 3'500'000, 30, 30, "local"},
                                                         {"30M", 10'100'000, 30, 20, "local"},
                                                         {"", 18'100'000, 31, 31, "local"},
                                                         {"", 14'100'000, 31, 31, "local"},
                                                         {"40M", 7'100'000, 1, 31, "local"},
                                                         {"60M", 5'300'000.5, 31, 31, "local"},
                                                     }));

    // A station without rows: all in the tail; a duplicate gives two records.
    EXPECT_EQ(
        sorted("NOBODY", {7e6, 14e6, 7e6}, 7, 2),
        (std::vector<estimate>{
            {"", 14e6, 31, 31, "local"}, {"", 7e6, 31, 31, "local"}, {"", 7e6, 31, 31, "local"}}));
    // The reply keeps the request's fields; a record without a name has none
    // on the wire.
    const LqaDbCtrlMsg reply = send(get_sorted("NOBODY", {7e6}, 7, 2));
    // Built from the request itself, so the byte comparison also covers the request's days,
    // window, offset and sorted flag.
    LqaDbCtrlMsg expected = get_sorted("NOBODY", {7e6}, 7, 2);
    expected.set_type(OK);
    Lqa* none = expected.add_sorted_lqas();
    none->set_frequency(7e6);
    none->set_ber(31);
    none->set_sinad(31);
    none->set_source_addr("local");
    EXPECT_EQ(reply.SerializeAsString(), expected.SerializeAsString());
    EXPECT_TRUE(take_log().empty());
}

TEST_F(LqaStore, RefusedArgumentsGiveTheirLineAndAnEmptyOk) {
    const std::string sorted_sig =
        "void database::computeSortedLqa(const vector<double>&, const string&, int, int, bool, "
        "int, vector<__cxx11::basic_string<char> >&, vector<double>&, vector<double>&, "
        "vector<double>&, vector<__cxx11::basic_string<char> >&)";
    struct refusal {
        LqaDbCtrlMsg request;
        std::string text;
    };
    // The second and third cases break several rules at once and still give one line, which fixes
    // the order of the checks: days, then window, then offset.
    const refusal cases[] = {
        {get_sorted("K1ABC", {7e6}, 0, 2), "days must be greater than 0"},
        {get_sorted("K1ABC", {7e6}, -1, 0, -1), "days must be greater than 0"},
        {get_sorted("K1ABC", {7e6}, 7, 0, -1), "window_hours must be greater than 0"},
        {get_sorted("K1ABC", {7e6}, 7, 2, -1), "offset_hours must be greater than or equal to 0"},
        {get_history("K1ABC", {7e6}, 0), "days must be greater than 0"},
        {get_history("K1ABC", {7e6}, INT32_MIN), "days must be greater than 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LqaDbCtrlMsg reply = send(c.request);
        // Unlike a bad frequency, which is answered ERR, these arguments give OK with no records;
        // the log line is the sole sign of the refusal.
        EXPECT_EQ(reply.type(), OK);
        EXPECT_EQ(reply.sorted_lqas_size() + reply.historical_lqas_size(), 0);
        const auto lines = take_log();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, "ERROR");
        EXPECT_EQ(lines[0].text, c.text);
        if (c.request.type() == LQA_GET_SORTED) {
            EXPECT_EQ(lines[0].signature, sorted_sig);
        }
    }
}

// At 14:20 UTC the value of hour H comes from the hour-long windows ending
// at H:20 on the last days (today for hours up to 14, from yesterday on for
// the later ones).
TEST_F(LqaStore, HistoryPlacesEachRowInItsUtcHour) {
    const int64_t now = t1420;
    const double f = 7e6;
    // Hour 14 covers 13:20 to 14:20. One row with scores 30 and 30 gives 30 x (30/60 + 30/50)/T =
    // 33/1.5773 = 20.9, rounded to 21.
    record(now - 30 * 60'000, "K1ABC", f, 0, 30);                 // today 13:50 -> 14
    // The latest window of hour 15 ended yesterday at 15:20, 23 hours ago. The row lies 30 minutes
    // before that end, so it still counts as day 0 with weight 1.
    record(now - 23 * hour_ms - 30 * 60'000, "K1ABC", f, 0, 30);  // yesterday 14:50 -> 15
    record(now - 2 * day_ms + 5 * hour_ms + 10 * 60'000, "K1ABC", f, 0, 30,
           "R1");  // 19:30, 2 days ago -> 20, weight 1/2
    record(now - 3 * day_ms - 12 * hour_ms - 20 * 60'000 + 500, "K1ABC", f, 0,
           30);                                    // 02:00:00.5, 3 days ago -> 2, weight 1/82
    // 12:20 ends the window of hour 12 and starts that of hour 13. Both bounds are excluded, so
    // the row shows up in neither hour.
    record(now - 2 * hour_ms, "K1ABC", f, 0, 30);  // 12:20: on a bound
    record(now - 8 * day_ms, "K1ABC", f, 0, 30);   // older than the 7 days

    // An hour without rows reads 31 and local, so the assignments below name just the hours that
    // hold a row.
    std::vector<std::pair<int, std::string>> expected(24, {31, "local"});
    expected[14] = {21, "local"};  // 30/T: 30 x 0.6974
    expected[15] = {21, "local"};
    expected[20] = {10, "R1"};   // 15/T
    // Each score is 30/82/1.5773 = 0.23 and is raised to 1 before the two are combined, hence 1.1
    // and not 0.26.
    expected[2] = {1, "local"};  // raised to 1/1: 30 x (1/60 + 1/50) = 1.1
    const auto values = history("K1ABC", {f}, 7);
    EXPECT_EQ(values, expected);

    // Several frequencies in request order, 24 each; an unknown one is empty.
    const auto two = history("K1ABC", {14e6, f}, 7);
    // Asserted because the slices below step 24 entries into the list.
    ASSERT_EQ(two.size(), 48u);
    EXPECT_EQ(std::vector(two.begin(), two.begin() + 24),
              (std::vector<std::pair<int, std::string>>(24, {31, "local"})));
    EXPECT_EQ(std::vector(two.begin() + 24, two.end()), expected);

    // An hour later the windows of hour 15 end at 15:20 today: yesterday's
    // 14:50 is now on day 1 (weight 1/2).
    clock.set(at_ms(now + hour_ms));
    // Hour 14 is now reached with an offset of 1 hour, which ends at the same 14:20 as before, so
    // its value stays. For hour 15 the weight drops to 1/2: 16.5/1.5773 = 10.46 gives 10.
    const auto later = history("K1ABC", {f}, 7);
    EXPECT_EQ(later[14], (std::pair<int, std::string>{21, "local"}));
    EXPECT_EQ(later[15], (std::pair<int, std::string>{10, "local"}));
}

TEST_F(LqaStore, HistoryValuesRoundHalvesAwayFromZeroAndReach34) {
    const double f = 10e6;
    record(t1420 - 30 * 60'000, "K1ABC", f, 0, 31);                 // hour 14: 30 x 1.12 = 33.6
    record(t1420 - 3 * hour_ms - 30 * 60'000, "K1ABC", f, 29, 0);   // hour 11: 0.5
    // (1/60 + 10/50) x 30 = 6.5. This is the telling case: rounding halves to the even number
    // would give 6, where 7 is expected.
    record(t1420 - 4 * hour_ms - 30 * 60'000, "K1ABC", f, 29, 10);  // hour 10: 6.5
    record(t1420 - 5 * hour_ms - 30 * 60'000, "K1ABC", f, 27, 0);   // hour 9: 1.5
    const auto values = history("K1ABC", {f}, 1);
    ASSERT_EQ(values.size(), 24u);
    EXPECT_EQ(values[14].first, 34);
    // A real but tiny score: BER 29 scores 1 and SINAD 0 adds nothing, so 0.5 is rounded up to 1
    // and does not become the 31 of an empty hour.
    EXPECT_EQ(values[11].first, 1);
    EXPECT_EQ(values[10].first, 7);
    EXPECT_EQ(values[9].first, 2);
    // No row lies between 12:20 and 13:20. The 31 marks this although real values can go higher,
    // as the 34 of hour 14 shows.
    EXPECT_EQ(values[13].first, 31);
}

// ---- a plain re-computation, window by window and day by day ----

struct stored_row {
    // The members follow the column order of the LQA table, which fill() relies on when it inserts
    // without naming the columns.
    int64_t timestamp;
    std::string address, name;
    int64_t frequency;
    int ber, sinad;
    std::string source;
};

// lower(i) < t < upper(i) for one of the days.
bool in_a_window(int64_t t, int64_t end, int days, int window) {
    // Goes from the newest day to the oldest, so the upper bounds fall from one round to the next.
    for (int64_t i = 0; i < days; ++i) {
        const int64_t upper = end - i * day_ms;
        // A row at or after this bound is also at or after the bounds of all older days, so no
        // later round could accept it.
        if (t >= upper) return false;
        // With windows wider than a day several may hold the row. The first match is enough, since
        // a row counts once.
        if (t > upper - window * hour_ms) return true;
    }
    return false;
}

// An estimate before the reply's conversion.
struct raw_estimate {
    std::string name;
    // Neither cut nor rounded; 0 means no score. The 31 of a reply is put in later by as_reply().
    double frequency, ber, sinad;
    std::string source;
};

raw_estimate recompute(const std::vector<stored_row>& table, const std::string& address, double f,
                       int days, int window, int offset, int64_t now) {
    const int64_t end = now - offset * hour_ms;
    // The weights of the rows found on each day. One element per day asked, so this function suits
    // thousands of days but not INT32_MAX, which would take 16 GiB.
    std::vector<double> S(static_cast<size_t>(days), 0.0);
    // The map visits the sites in byte order and a later one has to be strictly better, so of
    // equal remotes the first by name is kept.
    std::map<std::string, std::pair<double, double>> sums;  // "" for local
    std::string name;
    for (const auto& r : table) {
        // The conversion cuts the fraction, so 7100000.25 matches the rows stored as 7100000.
        if (r.address != address || r.frequency != static_cast<int64_t>(f) ||
            !in_a_window(r.timestamp, end, days, window))
            continue;
        // The first name that is not empty, in the order the rows were stored and not by time.
        if (name.empty()) name = r.name;
        // The age in whole days picks the weight. Wide windows reach past the last day: with 2
        // days of 100 hours a row 80 hours old would be on day 3 and is held at day 1.
        const int64_t j = std::min<int64_t>((end - r.timestamp) / day_ms, days - 1);
        const double w = 1 / (std::pow(static_cast<double>(j), 4) + 1);
        // Added whatever the source, so rows of one site also lower the averages of the others.
        S[static_cast<size_t>(j)] += w;
        auto& s = sums[r.source == "local" ? "" : r.source];
        // expect_same_doubles() compares for equality, and floating-point sums depend on their
        // order. Adding in another order here, or regrouping the terms, can change the last bit
        // and fail the tests.
        s.first += w * (r.ber > 30 ? 0 : 30 - r.ber);
        s.second += w * r.sinad;
    }
    double total = 0;
    // A day with rows adds their weights; a day without any still adds the weight of one row,
    // which pulls the estimate down. One fresh row in 7 days is thus divided by 1.5773 and not by
    // 1.
    for (size_t i = 0; i < S.size(); ++i)
        total += S[i] != 0 ? S[i] : 1 / (std::pow(static_cast<double>(i), 4) + 1);
    // Reading sums[""] creates a local entry of zeros if there was none, which is why the loop
    // below has to skip the empty name.
    double ber = sums[""].first / total, sinad = sums[""].second / total;
    std::string source = "local";
    // Starting from 0 means that a remote whose rows all score 0 is not picked, and the source
    // stays local.
    double best = 0, best_ber = 0, best_sinad = 0;
    std::string best_source;
    for (const auto& [site, s] : sums) {
        if (site.empty()) continue;
        const double b = s.first / total, q = s.second / total;
        if (b / 60 + q / 50 > best) {
            best = b / 60 + q / 50;
            best_ber = b;
            best_sinad = q;
            best_source = site;
        }
    }
    // Strictly less, so a remote that merely equals the local score does not replace it.
    if (ber / 60 + sinad / 50 < best) {
        ber = best_ber;
        sinad = best_sinad;
        source = best_source;
    }
    // Keeps a small real score from being cut to 0, which would read as no score. Done after the
    // source is chosen, so raised values do not influence that choice.
    if (ber > 0 && ber < 1) ber = 1;
    if (sinad > 0 && sinad < 1) sinad = 1;
    return {name, f, ber, sinad, source};
}

estimate as_reply(const raw_estimate& e) {
    return {e.name, e.frequency, e.ber > 0 ? static_cast<int>(e.ber) : 31,
            e.sinad > 0 ? static_cast<int>(e.sinad) : 31, e.source};
}

// The ranking: by score, best first; from the first estimate without a BER
// score on, by frequency, highest first.
std::vector<estimate> ranked(std::vector<raw_estimate> list) {
    // Ranks on the uncut scores. The sort is stable, so equal estimates keep the order of the
    // request.
    std::stable_sort(list.begin(), list.end(), [](const raw_estimate& a, const raw_estimate& b) {
        return (a.sinad / 50 + a.ber / 60) * 100 > (b.sinad / 50 + b.ber / 60) * 100;
    });
    // The tail begins at the first estimate without a BER score and takes in everything behind it,
    // including estimates that do have one.
    auto tail = list.begin();
    while (tail != list.end() && tail->ber != 0) ++tail;
    std::stable_sort(tail, list.end(), [](const raw_estimate& a, const raw_estimate& b) {
        return a.frequency > b.frequency;
    });
    std::vector<estimate> out;
    // Converted only after ranking: the 31 that stands for no score would otherwise outrank every
    // real BER score.
    for (const auto& e : list) out.push_back(as_reply(e));
    return out;
}

// Keeps in table a copy of each row put into the store, in the same order, so that recompute() and
// the store work on the same data.
class LqaRandomRows : public LqaStore {
protected:
    // Random rows of three stations on four frequencies, a third of them on
    // whole hours before now (every window's bounds) or a millisecond off.
    // With `in_time_order` the rows are stored oldest first, as the store
    // appends them (rows of the same millisecond still come in any order);
    // otherwise in random order, as after the clock was set back.
    void fill(int64_t now, int count, int64_t span_days, bool in_time_order = false) {
        // A fixed seed, set anew at each call: two calls with the same arguments draw the same
        // rows, so a run in time order and one in random order differ in nothing but the order.
        std::mt19937_64 rng(20240310);
        const char* addresses[] = {"K1ABC", "W2XYZ", "O'KEEFE"};
        const int64_t freqs[] = {3'500'000, 7'100'000, 10'100'000, 14'100'000};
        // local is listed three times, so about half of the rows are local and the remotes share
        // the rest.
        const char* sources[] = {"local", "local", "local", "R1", "R2", "SITE'3"};
        const char* names[] = {"", "CH A", "CH B"};
        auto pick = [&](auto& list) {
            return list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(rng)];
        };
        std::vector<stored_row> added;
        for (int n = 0; n < count; ++n) {
            int64_t t = 0;
            switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0:
                t = now - std::uniform_int_distribution<int64_t>(0, span_days * 24)(rng) * hour_ms;
                break;
            case 1:
                t = now - std::uniform_int_distribution<int64_t>(0, span_days * 24)(rng) * hour_ms +
                    (rng() % 2 ? 1 : -1);
                break;
            default:
                // Reaches up to an hour past now as well: rows stamped in the future have to be
                // left out of every window.
                t = now - std::uniform_int_distribution<int64_t>(-hour_ms, span_days * day_ms)(rng);
            }
            // The draws inside the braces are made from left to right, as the language guarantees
            // for such a list; moving a member changes all the rows that follow.
            stored_row r{t,
                         pick(addresses),
                         pick(names),
                         pick(freqs),
                         std::uniform_int_distribution<int>(0, 31)(rng),
                         std::uniform_int_distribution<int>(0, 31)(rng),
                         pick(sources)};
            added.push_back(r);
        }
        if (in_time_order)
            std::stable_sort(
                added.begin(), added.end(),
                [](const stored_row& a, const stored_row& b) { return a.timestamp < b.timestamp; });
        // One transaction for all the inserts; without it each statement would be committed on its
        // own, which is far slower.
        std::string sql = "BEGIN;";
        for (const stored_row& r : added) {
            // Doubles each single quote, as SQL text needs: O'KEEFE becomes 'O''KEEFE'.
            auto quoted = [](const std::string& s) {
                std::string q = "'";
                for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
                return q + "'";
            };
            sql += "INSERT INTO LQA VALUES (" + std::to_string(r.timestamp) + "," +
                   quoted(r.address) + "," + quoted(r.name) + "," + std::to_string(r.frequency) +
                   "," + std::to_string(r.ber) + "," + std::to_string(r.sinad) + "," +
                   quoted(r.source) + ");";
            // Pushed in the order of the inserts, so in a fresh store the row at index i has rowid
            // i + 1.
            table.push_back(r);
        }
        exec("lqa.db", sql + "COMMIT;");
    }

    // The window query itself, called directly (nothing else asks the store
    // meanwhile): the very same doubles as the re-computation.
    void expect_same_doubles(const std::string& address, int days, int window, int offset,
                             const std::vector<raw_estimate>& expected) {
        std::vector<database::LqaSummary> got;
        // Skips the mailboxes and with them the cut to whole numbers, so differences that a reply
        // would hide are seen here.
        db->queryLqa(asked, address, days, window, offset, got);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].frequency, expected[i].frequency);
            EXPECT_EQ(got[i].ber, expected[i].ber);
            EXPECT_EQ(got[i].sinad, expected[i].sinad);
            EXPECT_EQ(got[i].source_addr, expected[i].source);
        }
    }

    // Has to be cleared whenever the rows of the store are deleted, or the two sides no longer
    // describe the same data.
    std::vector<stored_row> table;
    // The first has a fraction and still matches the 7100000 rows; fill() stores nothing on the
    // last, so each request also covers a frequency without data.
    const std::vector<double> asked = {7'100'000.25, 3'500'000, 10'100'000, 14'100'000, 1'800'000};
};

TEST_F(LqaRandomRows, EstimatesMatchAPlainRecomputation) {
    const int64_t now = t1420 + 1234;
    clock.set(at_ms(now));
    struct shape {
        int days, window, offset;
    };
    // Windows shorter than a day, touching ones of 24 hours and overlapping ones of 25 hours and
    // more, with and without an offset; 30 days reach well past the 15 that hold rows.
    const shape shapes[] = {{1, 1, 0},  {7, 2, 0},  {3, 5, 1},    {13, 23, 0}, {5, 24, 0},
                            {5, 25, 0}, {4, 48, 2}, {2, 100, 30}, {10, 1, 7},  {30, 6, 0}};
    for (const bool in_time_order : {true, false}) {
        exec("lqa.db", "DELETE FROM LQA;");
        table.clear();
        fill(now, 600, 15, in_time_order);
        for (const auto& s : shapes) {
            for (const std::string address : {"K1ABC", "W2XYZ", "O'KEEFE"}) {
                SCOPED_TRACE(address + " days " + std::to_string(s.days) + " window " +
                             std::to_string(s.window) + " offset " + std::to_string(s.offset) +
                             (in_time_order ? " (rows in time order)" : ""));
                std::vector<raw_estimate> raw;
                std::vector<estimate> expected;
                for (double f : asked) {
                    raw.push_back(recompute(table, address, f, s.days, s.window, s.offset, now));
                    expected.push_back(as_reply(raw.back()));
                }
                EXPECT_EQ(sorted(address, asked, s.days, s.window, s.offset, false), expected);
                // Uses the raw estimates and not the converted ones, since ranked() needs the
                // zeros that mark a missing score.
                EXPECT_EQ(sorted(address, asked, s.days, s.window, s.offset, true), ranked(raw));
                expect_same_doubles(address, s.days, s.window, s.offset, raw);
            }
        }
    }
}

TEST_F(LqaRandomRows, HistoryMatchesAPlainRecomputation) {
    // The second run starts at exactly 00:00, so the current hour is 0 and each other hour of the
    // day has its latest window on the day before.
    const std::pair<int64_t, bool> runs[] = {
        {t1420 + 4321, true},
        {t1420 - 14 * hour_ms - 20 * 60'000, false},  // 00:00, rows in random order
    };
    for (const auto& [now, in_time_order] : runs) {
        clock.set(at_ms(now));
        exec("lqa.db", "DELETE FROM LQA;");
        table.clear();
        fill(now, 500, 9, in_time_order);
        const int hour = static_cast<int>((now / hour_ms) % 24);
        for (int days : {1, 3, 7}) {
            for (const std::string address : {"K1ABC", "O'KEEFE"}) {
                SCOPED_TRACE(address + " days " + std::to_string(days) + " hour " +
                             std::to_string(hour));
                std::vector<std::pair<int, std::string>> expected;
                for (double f : asked) {
                    for (int h = 0; h < 24; ++h) {
                        // How many hours ago the latest window of hour h ended. At hour 14, h = 14
                        // gives 0 and h = 15 gives 23; adding 24 is needed because -1 % 24 is -1
                        // in C++.
                        const int offset = ((hour - h) % 24 + 24) % 24;
                        const raw_estimate e = recompute(table, address, f, days, 1, offset, now);
                        const double x = e.ber / 60 + e.sinad / 50;
                        // lround() takes halves away from zero, and 31 replaces a score of 0. Both
                        // scores were already raised to at least 1 by recompute() where they were
                        // not 0.
                        expected.emplace_back(x > 0 ? static_cast<int>(std::lround(30 * x)) : 31,
                                              e.source);
                    }
                }
                EXPECT_EQ(history(address, asked, days), expected);
            }
        }
    }
}

// The re-computation's window test against the statement text that lists
// every day's window: both select the same rows.
TEST_F(LqaRandomRows, TheWindowsSelectWhatTheListOfDayWindowsSelects) {
    const int64_t now = t1420 + 99;
    fill(now, 400, 12);
    for (const auto& [days, window, offset] :
         std::vector<std::tuple<int, int, int>>{{7, 2, 0}, {3, 24, 0}, {4, 30, 1}, {12, 1, 5}}) {
        SCOPED_TRACE(std::to_string(days) + " " + std::to_string(window));
        const int64_t end = now - offset * hour_ms;
        std::string sql =
            "SELECT rowid FROM LQA WHERE (address == 'K1ABC') AND (frequency >= 7100000 AND "
            "frequency <= 7100000) AND (";
        // Writes each day's window out as its own pair of strict comparisons, a second and
        // independent form of the rule in in_a_window().
        for (int i = 0; i < days; ++i) {
            const int64_t upper = end - i * day_ms, lower = upper - window * hour_ms;
            sql += std::string(i ? " OR " : "") + "((timestamp < " + std::to_string(upper) +
                   ") AND (timestamp > " + std::to_string(lower) + "))";
        }
        std::set<int64_t> listed;
        for (const auto& r : rows("lqa.db", sql + ");")) listed.insert(std::stoll(r[0]));
        std::set<int64_t> mine;
        // Relies on fill() having been the first to insert into this store, which makes the index
        // plus 1 the rowid.
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].address == "K1ABC" && table[i].frequency == 7'100'000 &&
                in_a_window(table[i].timestamp, end, days, window))
                mine.insert(static_cast<int64_t>(i) + 1);
        EXPECT_EQ(listed, mine);
        // Two empty sets would be equal as well, so each shape has to select at least one row.
        EXPECT_FALSE(mine.empty());
    }
}

// A retention of years: days whose weight no longer changes the total are
// skipped, but a row far back still counts.
TEST_F(LqaRandomRows, LongRetentionsStillAddUp) {
    const int64_t now = t1420;
    fill(now, 200, 5);
    // A row 5000 days back and one 20000 days back, on 7.1 MHz for K1ABC.
    for (int64_t back : {5000 * day_ms + hour_ms, 20000 * day_ms + 30 * 60'000}) {
        // The row 20000 days back lies before 1970, so its timestamp is negative and has to work
        // like any other.
        const stored_row r{now - back, "K1ABC", "OLD", 7'100'000, 0, 30, "local"};
        record(r.timestamp, r.address, 7'100'000, r.ber, r.sinad, r.source, r.name, now);
        table.push_back(r);
    }
    // 4000 days reach neither old row. The one 5000 days and an hour back is on day 5000, counted
    // from 0, so 5001 is the smallest number that takes it in; 30000 takes both.
    for (int days : {4000, 5001, 30000}) {
        SCOPED_TRACE(days);
        std::vector<raw_estimate> raw;
        std::vector<estimate> expected;
        for (double f : asked) {
            // The total is at least 1 here, and from day 10000 on a weight is at most 1e-16, too
            // little to change it. The row 20000 days back still adds to its own source's sums and
            // can give the estimate its name.
            raw.push_back(recompute(table, "K1ABC", f, days, 2, 0, now));
            expected.push_back(as_reply(raw.back()));
        }
        EXPECT_EQ(sorted("K1ABC", asked, days, 2, 0, false), expected);
        expect_same_doubles("K1ABC", days, 2, 0, raw);
    }
    // The largest retention gives what 30000 days give.
    EXPECT_EQ(sorted("K1ABC", asked, INT32_MAX, 2, 0, false),
              sorted("K1ABC", asked, 30000, 2, 0, false));
    // Checks the number of values alone, 24 for each of the 5 frequencies, since recompute() could
    // not hold that many days.
    EXPECT_EQ(history("K1ABC", asked, INT32_MAX).size(), 24 * asked.size());
}

}  // namespace
}  // namespace dbtest
