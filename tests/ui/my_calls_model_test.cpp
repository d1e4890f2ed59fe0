// My calls: the table, the missed-call count and its signal, the two
// searches and which of them comes back after each operation.

#include <QSignalSpy>
#include <functional>

#include "ui/sql_my_calls_model.h"
#include "ui_fixture.h"

using ui_test::roleValues;

namespace {

// SQLite stores the CREATE statement as written but leaves out IF NOT EXISTS, so the comparison
// below removes those words; quotes, column order and spacing have to match to the character.
const QString create_my_calls = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 'MyCalls' ('address' TEXT NOT NULL,'name' TEXT NOT "
    "NULL,'selcall_type' INTEGER,'ber' INTEGER,'sinad' INTEGER,'frequency' "
    "INTEGER,'channel_name' TEXT NOT NULL,'network_name' TEXT NOT NULL,'category' "
    "INTEGER,'message_type' INTEGER,'status' INTEGER,'message' TEXT NOT NULL,'timestamp' "
    "INTEGER,'inbound' INTEGER)");

// The defaults describe an inbound call at status 1, logged at the fixed clock. Designated
// initializers must follow the declaration order, so moving a field breaks the rows below. An
// inbound call at status 0 counts as missed.
struct Call {
    QString address;
    int status = 1;
    bool inbound = true;
    int age = 0;  // seconds before the fixed clock
    QString name = QStringLiteral("--");
    int selcall_type = 6;
    QString message = QString();
};

class MyCallsTest : public ui_test::UiDatabaseTest {
protected:
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // Constructing a model creates the table. Tests that fill or empty it with plain SQL
        // before building their own model depend on this, and the base SetUp() has to run first
        // because it opens the default connection.
        SqlMyCallsModel make_table;
    }

    static void add(SqlMyCallsModel& m, const Call& c) {
        // The value-list test expects ber 3, sinad 20 and frequency 7102500 back. The time is
        // fixed_now - age: an age of 3 gives 1709649117, which fits an int.
        m.newEvent(c.address, c.name, c.selcall_type, 3, 20, 7102500, QStringLiteral("CH1"),
                   QStringLiteral("MAIN"), 0, 120, c.status, c.message,
                   static_cast<int>(ui_test::fixed_now - c.age), c.inbound);
    }

    // `n` inbound calls a second apart, the newest now; every third missed.
    static void addMany(int n) {
        QSqlDatabase::database().transaction();
        // With n = 150, A0 lies 149 seconds back and A149 at the clock. Status is 0 where i is a
        // multiple of 3, and ber runs through 0 to 49 repeatedly, so sorting by ber differs from
        // sorting by time.
        for (int i = 0; i < n; ++i)
            exec(QStringLiteral("INSERT INTO MyCalls VALUES (?,'--',6,?,20,?,'CH1','MAIN',0,120,?,"
                                "'--',?,1)"),
                 {QStringLiteral("A%1").arg(i), i % 50, 7000000 + i, i % 3 ? 1 : 0,
                  static_cast<qint64>(ui_test::fixed_now - (n - 1 - i))});
        QSqlDatabase::database().commit();
    }

    // Reads the table itself, so a filter on the model cannot hide a row from the comparison.
    static QStringList statuses() {
        return column(QStringLiteral("MyCalls"), QStringLiteral("status"),
                      QStringLiteral("timestamp DESC"));
    }
};

TEST_F(MyCallsTest, CreatesItsTableAndNamesItsColumnsAsRoles) {
    SqlMyCallsModel model;
    EXPECT_EQ(createText(QStringLiteral("MyCalls")),
              QString(create_my_calls).remove(QStringLiteral(" IF NOT EXISTS")));
    // Listed in column order, which is also role order: name i belongs to role 256 + i, where 256
    // is Qt::UserRole. So ber, at position 3, has role 259.
    const char* names[] = {"address",      "name",         "selcall_type", "ber",
                           "sinad",        "frequency",    "channel_name", "network_name",
                           "category",     "message_type", "status",       "message",
                           "timestamp",    "inbound"};
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 14);
    add(model, {.address = QStringLiteral("K6X")});
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(roles.value(256 + i), QByteArray(names[i])) << i;
        EXPECT_EQ(model.data(model.index(0, 0), 256 + i), model.data(model.index(0, i))) << i;
    }
    // The message passed by add() is a null string, which the model stores as "--"; the column is
    // NOT NULL.
    EXPECT_EQ(roleValues(model, "message"), QStringList{QStringLiteral("--")});
}

TEST_F(MyCallsTest, MissedCountFollowsStatusChanges) {
    struct Case {
        const char* what;
        std::vector<Call> rows;
        std::function<void(SqlMyCallsModel&)> call;
        QStringList statuses_after;  // newest first
        QList<int> signals_;
    };
    // Without a time, updateStatus() changes the newest inbound row; with one, the row logged at
    // that time. No signal comes when no row fits. In the second case C is outbound and passed
    // over, B drops from 1 to 0, and A and B make two missed calls.
    const Case cases[] = {
        {"outbound rows only",
         {{.address = "A", .status = 1, .inbound = false, .age = 2},
          {.address = "B", .status = 1, .inbound = false, .age = 1}},
         [](SqlMyCallsModel& m) { m.updateStatus(0); },
         {"1", "1"},
         {}},
        {"newest inbound answered, older missed",
         {{.address = "A", .status = 0, .age = 3},
          {.address = "B", .status = 1, .age = 2},
          {.address = "C", .status = 1, .inbound = false, .age = 1}},
         [](SqlMyCallsModel& m) { m.updateStatus(0); },
         {"1", "0", "0"},
         {2}},
        {"a missed row answered",
         {{.address = "A", .status = 0, .age = 3}, {.address = "B", .status = 0, .age = 2}},
         [](SqlMyCallsModel& m) {
             m.updateStatus(1, static_cast<int>(ui_test::fixed_now - 3));
         },
         {"0", "1"},
         {1}},
        {"a row at 1 answered again",
         {{.address = "A", .status = 0, .age = 3}, {.address = "B", .status = 1, .age = 2}},
         [](SqlMyCallsModel& m) {
             // B is already at 1, so the count stays at 1, yet the signal is sent: finding the row
             // is enough, its value need not change.
             m.updateStatus(1, static_cast<int>(ui_test::fixed_now - 2));
         },
         {"1", "0"},
         {1}},
        {"unknown time",
         {{.address = "A", .status = 0, .age = 3}},
         [](SqlMyCallsModel& m) { m.updateStatus(1, 5); },
         {"0"},
         {}},
        {"new event, clearing and reading the count",
         {{.address = "A", .status = 0, .age = 3}},
         [](SqlMyCallsModel& m) {
             add(m, {.address = "B", .status = 0});
             // The new missed call joins A, which makes two. Adding, counting and clearing must
             // all stay silent, as the empty signal list for this case demands.
             EXPECT_EQ(m.getMissedCount(), 2);
             m.clearAll();
         },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so the rows of the previous case have to go before the
        // next model is built.
        exec(QStringLiteral("DELETE FROM MyCalls"));
        SqlMyCallsModel model;
        for (const Call& row : c.rows) add(model, row);
        // Attached after the rows are added, so it records just what the operation under test
        // sends.
        QSignalSpy spy(&model, &SqlMyCallsModel::newMissedCount);
        c.call(model);
        EXPECT_EQ(statuses(), c.statuses_after);
        QList<int> emitted;
        for (const auto& args : spy) emitted << args.at(0).toInt();
        EXPECT_EQ(emitted, c.signals_);
    }
}

TEST_F(MyCallsTest, PruningKeepsTheNewestAndSignalsTheirMissedCount) {
    addMany(150);  // rows 50..149 stay; 33 of those are missed (a multiple of 3)
    SqlMyCallsModel model;
    // Sorting by ber puts A49, with ber 49, among the top rows. It is pruned all the same, which
    // shows that age decides and not the order on display.
    model.setSortBerDescending();
    QSignalSpy spy(&model, &SqlMyCallsModel::newMissedCount);
    model.deleteEventsOlderThan(100);
    EXPECT_EQ(count(QStringLiteral("MyCalls")), 100);
    EXPECT_EQ(count(QStringLiteral("MyCalls"), QStringLiteral("address = 'A50'")), 1);
    EXPECT_EQ(count(QStringLiteral("MyCalls"), QStringLiteral("address = 'A49'")), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 33);
    EXPECT_EQ(model.getMissedCount(), 33);
    model.deleteEventsOlderThan(100);
    EXPECT_EQ(count(QStringLiteral("MyCalls")), 100);
}

TEST_F(MyCallsTest, SearchFilters) {
    const qint64 n = ui_test::fixed_now;
    // The age limit is minutes * 60 plus another 60 seconds: 60 minutes give 3660 and a cutoff of
    // 1709645460. The comparison is strict, so a row at exactly that time is left out.
    const QString t = QString::number(n - 3660);
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("AB12")),
              QStringLiteral("(LOWER(address) LIKE '%ab12%') OR (selcall_type = '%ab12%') OR "
                             "(name LIKE '%ab12%')"));
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("Group")),
              QStringLiteral("(name LIKE '%0') OR (name LIKE '%00') OR (name LIKE '%000')"));
    EXPECT_EQ(SqlMyCallsModel::filterFor(QString()),
              QStringLiteral("(LOWER(address) LIKE '%') OR (selcall_type LIKE '%')"));
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("aqc"), 60, n),
              "(selcall_type LIKE '%5%') AND (timestamp > " + t + ")");
    // AND binds tighter than OR in SQL. Without the outer parentheses the time condition would
    // limit only the last alternative.
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("group"), 60, n),
              "((name LIKE '%0') OR (name LIKE '%00') OR (name LIKE '%000')) AND (timestamp > " +
                  t + ")");
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("cq"), 60, n),
              "(name LIKE '997%') AND (timestamp > " + t + ")");
    // With an age the text keeps its capitals, while the form without one lowers AB12 to ab12.
    // SQLite's LIKE ignores the case of ASCII letters by default, so the lowered address can still
    // match.
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("Codan"), 60, n),
              "((LOWER(address) LIKE '%Codan%') OR (selcall_type = '%Codan%') OR (name LIKE "
              "'%Codan%')) AND (timestamp > " + t + ")");
    // A quote inside an SQL string has to be doubled. The %1 and %2 must come through as typed,
    // although QString::arg() would take them for places to fill.
    EXPECT_EQ(SqlMyCallsModel::filterFor(QStringLiteral("%1 it's %2"), 60, n),
              "((LOWER(address) LIKE '%%1 it''s %2%') OR (selcall_type = '%%1 it''s %2%') OR "
              "(name LIKE '%%1 it''s %2%')) AND (timestamp > " + t + ")");
    EXPECT_EQ(SqlMyCallsModel::filterFor(QString(), 60, n),
              QStringLiteral("(LOWER(address) LIKE '%') OR (selcall_type LIKE '%')"));
}

TEST_F(MyCallsTest, SearchesListTheMatchingRows) {
    SqlMyCallsModel model;
    // 1000 and O'BRIEN sit on either side of the 60-minute cutoff: age 3659 is one second inside
    // it, age 3660 equals it and fails. So "aqc", which selects selcall_type 5, lists 1000 alone.
    // Empty text ignores the minutes and lists even ZZ.
    const Call rows[] = {
        {.address = "xAB12y", .age = 10},
        {.address = "K6X", .age = 20, .name = "Ab12"},
        {.address = "1000", .age = 3659, .name = "1000", .selcall_type = 5},
        {.address = "O'BRIEN", .age = 3660, .selcall_type = 5},
        {.address = "ZZ", .age = 99999, .name = "--"},
    };
    for (const Call& c : rows) add(model, c);
    const struct {
        const char* match;
        int minutes;
        QStringList addresses;
    } cases[] = {
        {"AB12", 0, {"xAB12y", "K6X"}},
        {"group", 0, {"1000"}},
        {"o'b", 0, {"O'BRIEN"}},
        {"aqc", 60, {"1000"}},
        {"", 60, {"xAB12y", "K6X", "1000", "O'BRIEN", "ZZ"}},
        {"", 0, {"xAB12y", "K6X", "1000", "O'BRIEN", "ZZ"}},
    };
    for (const auto& c : cases) {
        if (c.minutes)
            model.setFilterMatch(QString::fromUtf8(c.match), c.minutes);
        else
            model.setFilterMatch(QString::fromUtf8(c.match));
        EXPECT_EQ(roleValues(model, "address"), c.addresses) << c.match << " " << c.minutes;
        EXPECT_EQ(model.getCount(), c.addresses.size());
    }
}

TEST_F(MyCallsTest, StateAfterEachOperation) {
    addMany(300);
    SqlMyCallsModel model;
    // The model remembers this age-limited filter. The "a1" searches in the loop have no age and
    // do not replace it, so several operations bring this one back.
    model.setFilterMatch(QStringLiteral("A2"), 60);
    const QString aged = model.filter();
    const QString one_arg = SqlMyCallsModel::filterFor(QStringLiteral("a1"));
    enum { remembered, search, unfiltered };
    // The order matters: deleteEvent removes the row that newEvent added, so the value list finds
    // 300 again, although "a1" matches fewer. Pruning to 1000 removes nothing, and clearAll comes
    // last because it empties the table.
    const struct {
        const char* what;
        std::function<void()> op;
        int filter_after;
    } cases[] = {
        {"newEvent", [&] { add(model, {.address = "N", .age = 100000}); }, remembered},
        {"pruning", [&] { model.deleteEventsOlderThan(1000); }, remembered},
        {"missed count", [&] { model.getMissedCount(); }, remembered},
        {"deleteEvent", [&] { model.deleteEvent(static_cast<int>(ui_test::fixed_now - 100000)); },
         remembered},
        {"deleteEvent of an unknown time", [&] { model.deleteEvent(3); }, remembered},
        {"status", [&] { model.updateStatus(1); }, remembered},
        {"status by time", [&] { model.updateStatus(1, 3); }, remembered},
        {"value list", [&] { EXPECT_EQ(model.getSinads().size(), 300); }, remembered},
        {"resetSort", [&] { model.resetSort(); }, search},
        {"sort by ber", [&] { model.setSortBerDescending(); }, search},
        {"getCount", [&] { model.getCount(); }, search},
        {"clearAll", [&] { model.clearAll(); }, unfiltered},
    };
    for (const auto& c : cases) {
        model.setFilterMatch(QStringLiteral("a1"));
        c.op();
        const QString expected = c.filter_after == search       ? one_arg
                                 : c.filter_after == remembered ? aged
                                                                : QString();
        EXPECT_EQ(model.filter(), expected) << c.what;
    }

    // Without an age-limited search, the remembered filter shows every row.
    addMany(5);
    SqlMyCallsModel plain;
    // Among A0 to A4 only A1 matches. Adding N then switches to the empty filter, which shows all
    // six rows.
    plain.setFilterMatch(QStringLiteral("a1"));
    EXPECT_EQ(plain.rowCount(), 1);
    add(plain, {.address = "N"});
    EXPECT_EQ(plain.filter(), QString());
    EXPECT_EQ(plain.rowCount(), 6);
}

TEST_F(MyCallsTest, DeleteEventRemovesOneRowOfASharedTime) {
    SqlMyCallsModel model;
    add(model, {.address = "A", .status = 0, .age = 5});
    add(model, {.address = "B", .status = 0, .age = 5});
    QSignalSpy spy(&model, &SqlMyCallsModel::newMissedCount);
    // Both rows carry this time but one is removed. The other is still missed, hence the signal
    // with 1; which of the two stays is left open.
    model.deleteEvent(static_cast<int>(ui_test::fixed_now - 5));
    EXPECT_EQ(count(QStringLiteral("MyCalls")), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
}

TEST_F(MyCallsTest, ValueListsComeNewestFirstWithDuplicates) {
    SqlMyCallsModel model;
    add(model, {.address = "A", .age = 3});
    add(model, {.address = "B", .age = 2});
    add(model, {.address = "C", .age = 1});
    // Changes A and B without the model, so the list has to come from the table at the time of the
    // call. C is the newest and keeps 7102500; the repeated 100 is not merged.
    exec(QStringLiteral("UPDATE MyCalls SET frequency = 100 WHERE address != 'C'"));
    EXPECT_EQ(model.getFrequencies(), (QVariantList{7102500, 100, 100}));
    EXPECT_EQ(model.getChanNames(), (QVariantList{"CH1", "CH1", "CH1"}));
    EXPECT_EQ(model.getNetNames().size(), 3);
    EXPECT_EQ(model.getBers(), (QVariantList{3, 3, 3}));
    EXPECT_EQ(model.getSinads(), (QVariantList{20, 20, 20}));
}

}  // namespace
