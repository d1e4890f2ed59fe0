// New stations: one row per address, the count badge, searches on the
// address, pruning and deleting.

#include <QSignalSpy>
#include <functional>

#include "ui/sql_new_stations_model.h"
#include "ui_fixture.h"

using ui_test::roleValues;

namespace {

// Unlike MyCalls, this table has no name and no inbound column, which is why the keyword searches
// below test the address for their digits.
const QString create_new_stations = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 'NewStations' ('address' TEXT NOT NULL,'selcall_type'  "
    "INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' INTEGER,'channel_name' TEXT NOT "
    "NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' INTEGER,'status' "
    "INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER)");

// Times here are small plain numbers such as 1000 + i, since no search in these tests is limited
// by age; only their order counts.
class NewStationsTest : public ui_test::UiDatabaseTest {
protected:
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // Creates the table, so that addMany() can insert with plain SQL before a test builds its
        // own model.
        SqlNewStationsModel make_table;
    }

    static void add(SqlNewStationsModel& m, const QString& address, int timestamp,
                    int selcall_type = 2, const QString& message = QString()) {
        m.newEvent(address, selcall_type, 1, 2, 7102500, QStringLiteral("CH1"),
                   QStringLiteral("NET"), 0, 120, 1, message, timestamp);
    }

    // Addresses S0 ... S(n-1), the last the newest.
    static void addMany(int n) {
        // A single transaction spares SQLite a commit for each of up to 600 inserts.
        QSqlDatabase::database().transaction();
        for (int i = 0; i < n; ++i)
            exec(QStringLiteral("INSERT INTO NewStations VALUES (?,2,0,0,7102500,'CH1','MAIN',0,"
                                "120,1,'--',?)"),
                 {QStringLiteral("S%1").arg(i), 1000 + i});
        QSqlDatabase::database().commit();
    }

    // Reads the table itself, newest first, whatever filter the model has.
    static QStringList addresses() {
        return column(QStringLiteral("NewStations"), QStringLiteral("address"),
                      QStringLiteral("timestamp DESC"));
    }
};

TEST_F(NewStationsTest, CreatesItsTableAndNamesItsColumnsAsRoles) {
    SqlNewStationsModel model;
    // SQLite keeps the statement's own spacing, the two blanks included.
    EXPECT_EQ(createText(QStringLiteral("NewStations")),
              QString(create_new_stations).remove(QStringLiteral(" IF NOT EXISTS")));
    const char* names[] = {"address",      "selcall_type", "ber",      "sinad",
                           "frequency",    "channel_name", "network_name", "category",
                           "message_type", "status",       "message",  "timestamp"};
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 12);
    add(model, QStringLiteral("1234"), 5);
    // Role 256 + i read from column 0 must give the same value as column i read directly, so both
    // ways of reaching a cell agree.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(roles.value(256 + i), QByteArray(names[i])) << i;
        EXPECT_EQ(model.data(model.index(0, 0), 256 + i), model.data(model.index(0, i))) << i;
    }
    EXPECT_EQ(roleValues(model, "message"), QStringList{QStringLiteral("--")});
}

TEST_F(NewStationsTest, AnAddressListedNowIsNotAddedAgain) {
    addMany(300);
    SqlNewStationsModel model;
    QSignalSpy spy(&model, &SqlNewStationsModel::newCount);
    // S0 is the oldest of 300 rows and the last in the model's newest-first order, S299 the first.
    // Both must be recognised, wherever they stand in the list, and different values in the other
    // columns do not make an address new.
    add(model, QStringLiteral("S0"), 5000, 7, QStringLiteral("other values"));
    add(model, QStringLiteral("S299"), 5000);
    EXPECT_EQ(count(QStringLiteral("NewStations")), 300);
    EXPECT_EQ(spy.count(), 0);

    add(model, QStringLiteral("NEW"), 5000);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the total after the insert: 300 rows plus this one.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 301);

    // Hidden by a search, the address is added again.
    model.setFilterMatch(QStringLiteral("S1"));
    add(model, QStringLiteral("S0"), 5001);
    EXPECT_EQ(count(QStringLiteral("NewStations"), QStringLiteral("address = 'S0'")), 2);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(NewStationsTest, PruningKeepsTheNewestRowsAndSignalsNothing) {
    const struct {
        // The oldest row left is S(rows - left): of 600 rows, 511 stay, from S89 to S599. With 100
        // of 100 nothing goes, and a keep of 0 empties the table.
        int rows, keep, left;
    } cases[] = {{101, 100, 100}, {100, 100, 100}, {20, 0, 0}, {600, 511, 511}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        exec(QStringLiteral("DELETE FROM NewStations"));
        addMany(c.rows);
        SqlNewStationsModel model;
        // Pruning has to count the whole table and not the matches. Of 101 rows "S1" matches 12
        // (S1, S10 to S19 and S100), yet S0 is removed and 100 remain, with the search still in
        // place afterwards.
        model.setFilterMatch(QStringLiteral("S1"));
        QSignalSpy spy(&model, &SqlNewStationsModel::newCount);
        model.deleteEventsOlderThan(c.keep);
        EXPECT_EQ(count(QStringLiteral("NewStations")), c.left);
        // first() and last() need a non-empty list, so the case that keeps nothing skips them.
        if (c.left) EXPECT_EQ(addresses().first(), QStringLiteral("S%1").arg(c.rows - 1));
        if (c.left) EXPECT_EQ(addresses().last(), QStringLiteral("S%1").arg(c.rows - c.left));
        EXPECT_EQ(model.filter(), SqlNewStationsModel::filterFor(QStringLiteral("S1")));
        model.clearAll();
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(model.filter(), QString());
    }
}

TEST_F(NewStationsTest, DeleteRemovesTheNewestMatchAndShowsEveryRow) {
    SqlNewStationsModel model;
    add(model, QStringLiteral("A"), 10);
    add(model, QStringLiteral("B"), 20);
    add(model, QStringLiteral("C"), 20);
    // Inserted with plain SQL because the model does not add an address it already lists. A now
    // has rows at 10 and 30.
    exec(QStringLiteral("INSERT INTO NewStations VALUES ('A',2,0,0,0,'','',0,0,1,'x',30)"));
    model.setFilterMatch(QStringLiteral("A"));
    QSignalSpy spy(&model, &SqlNewStationsModel::newCount);

    // The row at 30 goes and the one at 10 stays, so the signal carries 3 for A, B and C.
    model.deleteEvent(QStringLiteral("A"));
    EXPECT_EQ(column(QStringLiteral("NewStations"), QStringLiteral("timestamp"),
                     QStringLiteral("timestamp")),
              (QStringList{"10", "20", "20"}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    EXPECT_EQ(model.rowCount(), 3);   // every row shown
    EXPECT_EQ(model.getCount(), 1);   // counted under the stored search

    // B and C share the time 20, and one of them is removed. The int argument selects by time, the
    // string argument by address.
    model.deleteEvent(20);
    EXPECT_EQ(count(QStringLiteral("NewStations")), 2);
    EXPECT_EQ(count(QStringLiteral("NewStations"), QStringLiteral("timestamp = 20")), 1);
    EXPECT_EQ(spy.count(), 2);

    // A delete that finds no row sends no signal, and the stored search is in force at the end.
    model.deleteEvent(99);
    model.deleteEvent(QStringLiteral("nobody"));
    EXPECT_EQ(count(QStringLiteral("NewStations")), 2);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(model.filter(), SqlNewStationsModel::filterFor(QStringLiteral("A")));
}

TEST_F(NewStationsTest, StateAfterEachOperation) {
    addMany(300);
    SqlNewStationsModel model;
    model.setFilterMatch(QStringLiteral("S2"));
    const QString search = model.filter();
    // "S2" matches 111 of the 300 rows: S2, S20 to S29 and S200 to S299. S2X makes 112 until the
    // next case deletes it, which leaves all 300 on show. The later counts rely on that delete,
    // and clearAll has to come last.
    const struct {
        const char* what;
        std::function<void()> op;
        bool search_applied;
        int rows_shown;
    } cases[] = {
        {"newEvent", [&] { add(model, QStringLiteral("S2X"), 5000); }, true, 112},
        {"deleteEvent", [&] { model.deleteEvent(QStringLiteral("S2X")); }, false, 300},
        {"deleteEvent of an unknown time", [&] { model.deleteEvent(7); }, true, 111},
        {"pruning", [&] { model.deleteEventsOlderThan(1000); }, true, 111},
        {"getCount", [&] { EXPECT_EQ(model.getCount(), 111); }, true, 111},
        {"resetSort", [&] { model.resetSort(); }, true, 111},
        {"clearAll", [&] { model.clearAll(); }, false, 0},
    };
    for (const auto& c : cases) {
        model.setFilterMatch(QStringLiteral("S2"));
        c.op();
        EXPECT_EQ(model.filter(), c.search_applied ? search : QString()) << c.what;
        // rowCount() covers just the rows fetched so far, so the remaining ones are loaded before
        // the comparison.
        model.fetchMore();
        while (model.canFetchMore()) model.fetchMore();
        EXPECT_EQ(model.rowCount(), c.rows_shown) << c.what;
    }
}

TEST_F(NewStationsTest, SearchesLookAtTheAddress) {
    // Keywords are recognised in lower case: "codan" becomes a test on selcall_type, while "Codan"
    // is searched for as ordinary text. Empty text gives no filter at all.
    const struct {
        const char* match;
        const char* filter;
    } filters[] = {
        {"codan", "(selcall_type LIKE '%1%')"},
        {"Codan",
         "(LOWER(address) LIKE '%Codan%') OR (selcall_type = '%Codan%') OR (address LIKE "
         "'%Codan%') OR (network_name LIKE '%Codan%')"},
        {"group", "(address LIKE '%0') OR (address LIKE '%00') OR (address LIKE '%000')"},
        {"relay", "(address LIKE '98%')"},
        {"cq", "(address LIKE '997%')"},
        {"qst", "(address LIKE '998%')"},
        {"emcomm", "(address LIKE '999%')"},
        {"", ""},
    };
    for (const auto& f : filters)
        EXPECT_EQ(SqlNewStationsModel::filterFor(QLatin1String(f.match)), QLatin1String(f.filter));

    SqlNewStationsModel model;
    // This row answers two keywords: "qst" through its address prefix 998 and "codan" through
    // selcall_type 1. "Codan" as text matches none of the rows, and "group" finds 2000 by its
    // final zero.
    add(model, QStringLiteral("9981"), 1, 1);
    add(model, QStringLiteral("O'BRIEN"), 2, 6);
    add(model, QStringLiteral("2000"), 3, 2);
    const struct {
        const char* match;
        QStringList addresses;
    } cases[] = {{"qst", {"9981"}},   {"o'b", {"O'BRIEN"}}, {"codan", {"9981"}},
                 {"Codan", {}},       {"group", {"2000"}}, {"", {"2000", "O'BRIEN", "9981"}}};
    for (const auto& c : cases) {
        model.setFilterMatch(QLatin1String(c.match));
        EXPECT_EQ(roleValues(model, "address"), c.addresses) << c.match;
    }
}

}  // namespace
