// All-activity log: the table, the link-quality figure, the search filters,
// pruning, deleting, marking and counting, and the UDXF export file.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <clocale>
#include <functional>
#include <unistd.h>

#include "ui/sql_all_activity_model.h"
#include "ui_fixture.h"

using ui_test::roleValues;

namespace {

// Runs the all-activity model against a real database table and checks both what the model shows
// and what the table then holds. Rows come in through newEvent for the behaviour of a single
// event, or through raw inserts in bulk where the row count matters. Times hang on one fixed clock
// value, so ages, cutoffs and export stamps come out the same on each run. The table, the model's
// current search and sort, and the exported file are the three states compared. Order matters
// inside a test, since several model calls drop the search from the view until the next event
// restores it.
const QString create_all_activity = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 'AllActivity' ('callsign' TEXT NOT NULL,'selcall' TEXT NOT "
    "NULL,'dest_callsign' TEXT NOT NULL,'dest_selcall' TEXT NOT NULL,'selcall_type' "
    "INTEGER,'ber' INTEGER,'sinad' INTEGER,'lqa' INTEGER,'frequency' INTEGER,'channel_name' "
    "TEXT NOT NULL,'network_name' TEXT NOT NULL,'category' INTEGER,'message_type' "
    "INTEGER,'status' INTEGER,'message' TEXT NOT NULL,'timestamp' INTEGER,'outbound' "
    "INTEGER,'source_addr' TEXT NOT NULL)");

// Defaults for one event, so that a test names just the fields it cares about. Designated
// initializers must follow the declaration order here; moving a field can break the calls. "--"
// stands for an absent callsign or selcall.
struct Event {
    QString callsign = QStringLiteral("--");
    QString selcall = QStringLiteral("--");
    QString dest_callsign = QStringLiteral("--");
    QString dest_selcall = QStringLiteral("--");
    int selcall_type = 2;
    int ber = 0;
    int sinad = 0;
    int frequency = 7102500;
    QString channel = QStringLiteral("CH1");
    QString network = QStringLiteral("MAIN");
    // A null text, although the column is NOT NULL: the model is expected to store "--" in its
    // place.
    QString message = QString();
    // Zero is older than the rows of addMany, so an event added without a time sorts last in the
    // newest-first view.
    int timestamp = 0;
};

class AllActivityTest : public ui_test::UiDatabaseTest {
protected:
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // Constructing a model creates the table. Tests that insert by raw SQL before they build
        // their own model depend on this one.
        SqlAllActivityModel make_table;
    }

    // Passes no link quality, because the model works it out from ber and sinad. Each event gets
    // status 1, so a test that watches status changes has to reset the column first.
    static void add(SqlAllActivityModel& m, const Event& e) {
        m.newEvent(e.callsign, e.selcall, e.dest_callsign, e.dest_selcall, e.selcall_type, e.ber,
                   e.sinad, e.frequency, e.channel, e.network, 0, 120, 1, e.message, e.timestamp,
                   false, QStringLiteral("local"));
    }

    // `n` events a second apart, the newest `newest_age` seconds old; the
    // selcall is the event's number.
    static void addMany(int n, int newest_age = 0) {
        // One transaction around the loop spares SQLite a commit for each row.
        QSqlDatabase::database().transaction();
        // The link quality is i % 100 and the time falls by one second per step back from the last
        // row. With n = 150, row 149 is at fixed_now with quality 49, and row 0 is 149 seconds
        // older with quality 0.
        for (int i = 0; i < n; ++i)
            exec(QStringLiteral("INSERT INTO AllActivity VALUES ('--',?,'--','--',2,0,0,?,7102500,"
                                "'CH1','MAIN',0,120,1,'--',?,0,'local')"),
                 {QString::number(i), i % 100,
                  static_cast<qint64>(ui_test::fixed_now - newest_age - (n - 1 - i))});
        QSqlDatabase::database().commit();
    }

    // Reads the table itself and not a model, so a search or sort set on a model doesn't affect
    // the result.
    static QStringList selcalls(const QString& order = QStringLiteral("timestamp DESC")) {
        return column(QStringLiteral("AllActivity"), QStringLiteral("selcall"), order);
    }

    QString exportTo(SqlAllActivityModel& m, const QString& name = QStringLiteral("log.txt")) {
        const QString file = dir_.filePath(name);
        m.saveUdxf(QStringLiteral("AB"), QUrl::fromLocalFile(file).toString());
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    }
};

TEST_F(AllActivityTest, CreatesItsTableAndNamesItsColumnsAsRoles) {
    SqlAllActivityModel model;
    // SQLite leaves IF NOT EXISTS out of the statement it keeps in its schema, so the phrase is
    // cut from the expected text too.
    EXPECT_EQ(createText(QStringLiteral("AllActivity")),
              QString(create_all_activity).remove(QStringLiteral(" IF NOT EXISTS")));
    const char* names[] = {"callsign", "selcall",      "dest_callsign", "dest_selcall",
                           "selcall_type", "ber",      "sinad",         "lqa",
                           "frequency", "channel_name", "network_name", "category",
                           "message_type", "status",    "message",       "timestamp",
                           "outbound",  "source_addr"};
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 18);
    // Roles start at 256, which is Qt::UserRole, and follow the column order: callsign is 256,
    // timestamp 271, source_addr 273. Reordering the columns would therefore renumber the roles.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(roles.value(256 + i), QByteArray(names[i])) << i;

    add(model, {});
    EXPECT_EQ(roleValues(model, "message"), QStringList{QStringLiteral("--")});
    EXPECT_EQ(roleValues(model, "source_addr"), QStringList{QStringLiteral("local")});
}

TEST_F(AllActivityTest, LinkQualityFromBerAndSinad) {
    // From a ber of 30 upward the expected figure is twice the sinad: 31/31 gives 62 and 40/25
    // gives 50. Below 30 the ber adds its own share, 50 at ber 0 and 2 at ber 29. The smallest int
    // must end at 2000000000 and not overflow.
    const struct {
        int ber, sinad, lqa;
    } cases[] = {{0, 0, 50},  {30, 50, 100}, {40, 25, 50},          {31, 31, 62},
                 {29, 0, 2},  {0, 1, 52},    {-2147483647 - 1, 0, 2000000000}};
    for (const auto& c : cases)
        EXPECT_EQ(SqlAllActivityModel::lqaFor(c.ber, c.sinad), c.lqa) << c.ber << "/" << c.sinad;
    SqlAllActivityModel model;
    add(model, {.ber = 31, .sinad = 31});
    EXPECT_EQ(roleValues(model, "lqa"), QStringList{QStringLiteral("62")});
}

TEST_F(AllActivityTest, SearchWordsGiveTheirFilters) {
    const qint64 n = ui_test::fixed_now;
    // The cutoff lies one minute beyond the limit asked for: 60 minutes give 61 * 60 = 3660
    // seconds, and 1440 give 1441 * 60.
    const QString t = QString::number(n - 3660);
    // Keywords match by exact case, so "codan" filters on the type while "Codan" is searched as
    // plain text. A quote is doubled to stay inside the SQL literal, and a typed % passes through
    // as a wildcard. A filter holding several ORs gets brackets before the age limit is added,
    // because AND binds tighter than OR.
    const struct {
        const char* match;
        int minutes;  // 0: no age limit
        QString filter;
    } cases[] = {
        {"codan", 0, "(selcall_type LIKE '%1%')"},
        {"Codan", 0,
         "(LOWER(callsign) LIKE '%Codan%') OR (selcall_type = '%Codan%') OR (selcall LIKE "
         "'%Codan%') OR (network_name LIKE '%Codan%')"},
        {"group", 0, "(selcall LIKE '%0') OR (selcall LIKE '%00') OR (selcall LIKE '%000')"},
        {"relay", 0, "(selcall LIKE '98%')"},
        {"cq", 0, "(selcall LIKE '997%')"},
        {"qst", 0, "(selcall LIKE '998%')"},
        {"emcomm", 0, "(selcall LIKE '999%')"},
        {"", 0, ""},
        {"o'b", 0,
         "(LOWER(callsign) LIKE '%o''b%') OR (selcall_type = '%o''b%') OR (selcall LIKE "
         "'%o''b%') OR (network_name LIKE '%o''b%')"},
        {"relay", 60, "(selcall LIKE '98%') AND (timestamp > " + t + ")"},
        {"group", 60,
         "((selcall LIKE '%0') OR (selcall LIKE '%00') OR (selcall LIKE '%000')) AND (timestamp "
         "> " + t + ")"},
        {"aqc", 60, "(selcall_type LIKE '%5%') AND (timestamp > " + t + ")"},
        {"", 60, "(timestamp > " + t + ")"},
        {"%2", 60,
         "((LOWER(callsign) LIKE '%%2%') OR (selcall_type = '%%2%') OR (selcall LIKE '%%2%') OR "
         "(network_name LIKE '%%2%')) AND (timestamp > " + t + ")"},
        {"quendar", 1440,
         "(selcall_type LIKE '%7%') AND (timestamp > " + QString::number(n - 1441 * 60) + ")"},
    };
    for (const auto& c : cases) {
        const QString match = QString::fromUtf8(c.match);
        // With 0 minutes the overload without an age limit is called, so both forms are covered by
        // the one table.
        EXPECT_EQ(c.minutes ? SqlAllActivityModel::filterFor(match, c.minutes, n)
                            : SqlAllActivityModel::filterFor(match),
                  c.filter)
            << c.match << " " << c.minutes;
    }
}

TEST_F(AllActivityTest, SearchesListTheMatchingRows) {
    SqlAllActivityModel model;
    // The ages 3659 and 3660 sit on either side of the 60-minute cutoff. The comparison is a
    // strict "greater than", so 5678 is still listed and 9990 is not. The rows are not inserted in
    // time order, which lets the expected lists show the newest-first sort.
    const struct {
        const char* selcall;
        const char* callsign;
        int type;
        int age;
    } rows[] = {{"1230", "--", 1, 10},   {"9812", "--", 2, 20},   {"5678", "--", 2, 3659},
                {"9990", "--", 3, 3660}, {"--", "O'BRIEN", 6, 30}, {"2000", "K6X", 5, 40}};
    for (const auto& r : rows)
        add(model, {.callsign = QLatin1String(r.callsign), .selcall = QLatin1String(r.selcall),
                    .selcall_type = r.type, .timestamp = static_cast<int>(ui_test::fixed_now - r.age)});
    const struct {
        const char* match;
        int minutes;
        // Selcalls expected, newest first. The "--" listed for "o'b" is a real hit: it is the
        // selcall of the O'BRIEN row.
        QStringList selcalls;
    } cases[] = {
        {"group", 0, {"1230", "2000", "9990"}},
        {"relay", 0, {"9812"}},
        {"emcomm", 0, {"9990"}},
        {"codan", 0, {"1230"}},
        {"Codan", 0, {}},
        {"o'b", 0, {"--"}},
        {"k6x", 0, {"2000"}},
        {"", 60, {"1230", "9812", "--", "2000", "5678"}},
        {"group", 60, {"1230", "2000"}},
        {"%1", 0, {"1230", "9812"}},
    };
    for (const auto& c : cases) {
        if (c.minutes)
            model.setFilterMatch(QLatin1String(c.match), c.minutes);
        else
            model.setFilterMatch(QLatin1String(c.match));
        // "Codan" must list nothing although a row of type 1 exists, since as plain text it occurs
        // in no callsign, selcall or network name here.
        EXPECT_EQ(roleValues(model, "selcall"), c.selcalls) << c.match << " " << c.minutes;
    }
}

TEST_F(AllActivityTest, PruningKeepsTheNewestRows) {
    const struct {
        // Rows inserted, rows to keep, rows expected afterwards. Covered are the exact fit (100 of
        // 100), fewer rows than the limit (60 of 100), a limit of 0 that empties the table, and
        // 600 rows, of which 89 have to go.
        int rows, keep, left;
    } cases[] = {{150, 100, 100}, {100, 100, 100}, {60, 100, 60}, {600, 511, 511}, {5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        // The cases share one database, so each starts from an empty table.
        exec(QStringLiteral("DELETE FROM AllActivity"));
        addMany(c.rows);
        SqlAllActivityModel model;
        model.deleteEventsOlderThan(c.keep);
        QStringList newest;
        // Selcalls run with time, so the survivors are the highest numbers. For 600 rows with 511
        // left, the list runs from 599 down to 89; with 0 left the loop doesn't run and the list
        // stays empty.
        for (int i = c.rows - 1; i >= c.rows - c.left; --i) newest << QString::number(i);
        EXPECT_EQ(selcalls(), newest);
    }
}

TEST_F(AllActivityTest, PruningUnderTheLqaSortRemovesTheOldestAndKeepsTheView) {
    addMany(150);  // lqa 0..99 repeating, the oldest rows among the highest
    SqlAllActivityModel model;
    model.setSortBerDescending();
    model.setFilterMatch(QStringLiteral("1"));
    // The newest row gets the lowest quality, since ber 30 with sinad 0 gives 0. A prune that
    // followed the view's LQA order would drop it; one that goes by time keeps it.
    add(model, {.selcall = QStringLiteral("new1"), .ber = 30, .sinad = 0,
                .timestamp = static_cast<int>(ui_test::fixed_now + 1)});
    model.deleteEventsOlderThan(100);
    EXPECT_EQ(count(QStringLiteral("AllActivity")), 100);
    EXPECT_EQ(count(QStringLiteral("AllActivity"), QStringLiteral("selcall = 'new1'")), 1);
    // Of 151 rows, 100 stay: new1 and the selcalls 149 down to 51. Selcall 51 is 98 seconds old,
    // so nothing older may be left.
    EXPECT_EQ(count(QStringLiteral("AllActivity"),
                    QStringLiteral("timestamp < %1").arg(ui_test::fixed_now - 98)),
              0);
    // Still the search "1" in LQA order.
    const QStringList lqas = roleValues(model, "lqa");
    // An empty view would let both loops below pass without checking anything.
    ASSERT_FALSE(lqas.isEmpty());
    // Compared as numbers, because as text "9" would sort above "10". Equal neighbours are
    // allowed, as qualities repeat.
    for (int i = 1; i < lqas.size(); ++i) EXPECT_GE(lqas.at(i - 1).toInt(), lqas.at(i).toInt());
    // The search also looks at callsign and network name, but "--" and "MAIN" hold no 1, so here a
    // hit has to come from the selcall.
    for (const QString& s : roleValues(model, "selcall")) EXPECT_TRUE(s.contains('1')) << s.toStdString();
}

TEST_F(AllActivityTest, StateAfterEachOperation) {
    addMany(300);
    SqlAllActivityModel model;
    const QString search = SqlAllActivityModel::filterFor(QStringLiteral("12"));
    // Each operation is paired with whether the search is still on the view right after it. The
    // order of the cases counts: newEvent adds the 301st row, which the count and the value list
    // further down expect. Pruning to 400 and the unknown times and addresses change no rows, so
    // just the effect on the filter is seen.
    const struct {
        const char* what;
        std::function<void()> op;
        bool search_applied;
    } cases[] = {
        {"newEvent", [&] { add(model, {.selcall = QStringLiteral("x12")}); }, true},
        {"pruning", [&] { model.deleteEventsOlderThan(400); }, true},
        {"deleteEvent of an unknown time", [&] { model.deleteEvent(1); }, false},
        {"updateStatus by time", [&] { model.updateStatus(1, 1); }, false},
        {"updateStatus to me", [&] { model.updateStatus(1, QStringLiteral("x"), {}); }, false},
        {"getCount", [&] { EXPECT_EQ(model.getCount(), 301); }, false},
        {"value list", [&] { EXPECT_EQ(model.getChanNames().size(), 301); }, false},
        {"sort by lqa", [&] { model.setSortBerDescending(); }, true},
    };
    for (const auto& c : cases) {
        // Sort and search are set anew each round, so that no case inherits what the one before
        // left behind.
        model.setSortTimeDescending();
        model.setFilterMatch(QStringLiteral("12"));
        c.op();
        EXPECT_EQ(model.filter(), c.search_applied ? search : QString()) << c.what;
        // The search is remembered and comes back with the next event.
        add(model, {.timestamp = 5});
        EXPECT_EQ(model.filter(), search) << c.what;
        // Takes the probe event out again; otherwise the total would grow by one per round and the
        // expected 301 would not hold.
        exec(QStringLiteral("DELETE FROM AllActivity WHERE timestamp = 5"));
    }
}

TEST_F(AllActivityTest, DeleteAndStatusTouchOneRowByTime) {
    SqlAllActivityModel model;
    add(model, {.selcall = QStringLiteral("a"), .timestamp = 100});
    add(model, {.selcall = QStringLiteral("b"), .timestamp = 100});
    add(model, {.selcall = QStringLiteral("c"), .timestamp = 50});
    // Events are added with status 1, so the column is cleared first; otherwise the update to 1
    // below would not show.
    exec(QStringLiteral("UPDATE AllActivity SET status = 0"));
    // Two rows share the time 100, yet one change is expected. The checks leave open which of the
    // two it is.
    model.updateStatus(1, 100);
    EXPECT_EQ(count(QStringLiteral("AllActivity"), QStringLiteral("status = 1")), 1);
    EXPECT_EQ(count(QStringLiteral("AllActivity"),
                    QStringLiteral("status = 1 AND timestamp = 100")),
              1);
    model.deleteEvent(100);
    EXPECT_EQ(count(QStringLiteral("AllActivity")), 2);
    EXPECT_EQ(count(QStringLiteral("AllActivity"), QStringLiteral("timestamp = 100")), 1);
    // No row has the time 7, so the count must stay at 2.
    model.deleteEvent(7);
    EXPECT_EQ(count(QStringLiteral("AllActivity")), 2);
}

TEST_F(AllActivityTest, StatusToMeMarksTheNewestRowAddressedToThisStation) {
    SqlAllActivityModel model;
    const struct {
        const char* dest_callsign;
        const char* dest_selcall;
        int timestamp;
    } rows[] = {{"ABC", "--", 10}, {"--", "5678", 20}, {"XYZ", "5678", 30}, {"--", "1111", 40}};
    for (const auto& r : rows)
        add(model, {.selcall = QString::number(r.timestamp),
                    .dest_callsign = QLatin1String(r.dest_callsign),
                    .dest_selcall = QLatin1String(r.dest_selcall), .timestamp = r.timestamp});
    // 9 differs from the status that add gives and from the 0 set below, so each row the call
    // touched stands out.
    exec(QStringLiteral("UPDATE AllActivity SET status = 9"));
    // The row at 20 is the newest match: it has no destination callsign and its selcall is 5678.
    // The row at 30 has that selcall too, but names the callsign XYZ, and must stay as it is. The
    // row at 10 would match through ABC but is older.
    model.updateStatus(0, QStringLiteral("5678"), {QStringLiteral("ABC")});
    EXPECT_EQ(column(QStringLiteral("AllActivity"), QStringLiteral("status"),
                     QStringLiteral("timestamp")),
              (QStringList{"9", "0", "9", "9"}));
    // With a selcall that fits no row, the callsign list alone decides, and the row at 10 is
    // marked.
    model.updateStatus(0, QStringLiteral("none"), {QStringLiteral("ABC")});
    EXPECT_EQ(column(QStringLiteral("AllActivity"), QStringLiteral("status"),
                     QStringLiteral("timestamp")),
              (QStringList{"0", "0", "9", "9"}));
}

TEST_F(AllActivityTest, CountsListsAndClearing) {
    addMany(300);
    SqlAllActivityModel model;
    model.setFilterMatch(QStringLiteral("299"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.getCount(), 300);
    // getCount counts the whole table and takes the search off the view on the way, so the row
    // count goes from 1 to 300.
    EXPECT_EQ(model.rowCount(), 300);
    const QVariantList names = model.getChanNames();
    EXPECT_EQ(names.size(), 300);
    // One value per row, with duplicates kept: 300 rows on one channel give "CH1" 300 times.
    EXPECT_EQ(names.count(QStringLiteral("CH1")), 300);
    EXPECT_EQ(model.getFrequencies().first().toInt(), 7102500);
    EXPECT_EQ(model.getBers().size(), 300);
    model.clearAll();
    EXPECT_EQ(count(QStringLiteral("AllActivity")), 0);
}

TEST_F(AllActivityTest, ExportLineOfTheWorkedExample) {
    SqlAllActivityModel model;
    add(model, {.selcall = QStringLiteral("1234"), .dest_selcall = QStringLiteral("5678"),
                .frequency = 14109000, .timestamp = static_cast<int>(ui_test::fixed_now)});
    // The frequency is given in Hz and written in kHz with one decimal: 14109000 becomes 14109.0.
    // Both callsigns are "--", so the selcalls take their place, receiver first.
    EXPECT_EQ(exportTo(model),
              QStringLiteral("14109.0    5678 FROM 1234 :    MAIN    CCIR-493-4 (05Mar24 1432) (AB)\r\n"));
}

TEST_F(AllActivityTest, ExportPieces) {
    const QString ts = QStringLiteral("(05Mar24 1432) (AB)\r\n");
    // Fixes station, network and time, so that a case varies frequency, the two parties and the
    // type alone.
    const auto line = [](qint64 f, const char* cs, const char* sc, const char* dcs, const char* dsc,
                         int type) {
        return SqlAllActivityModel::udxfLine(QStringLiteral("AB"), f, QLatin1String(cs),
                                             QLatin1String(sc), QLatin1String(dcs),
                                             QLatin1String(dsc), QStringLiteral("N"), type,
                                             ui_test::fixed_now);
    };
    // The frequency is padded to five digits before the point and rounded, so 123456789 gives
    // 123456.8. A callsign goes before a selcall on either side, and "--" and an empty text both
    // count as absent. Without a receiver the FROM part is left out.
    const struct {
        QString line, expected;
    } cases[] = {
        {line(0, "A", "--", "--", "--", 6), "00000.0    A :    N    MIL-STD-188-141B ALE " + ts},
        {line(7102500, "A", "--", "--", "--", 6), "07102.5    A :    N    MIL-STD-188-141B ALE " + ts},
        {line(123456789, "A", "--", "--", "--", 6), "123456.8    A :    N    MIL-STD-188-141B ALE " + ts},
        {line(0, "--", "1234", "--", "", 0), "00000.0    1234 :    N    CCIR-493-4 " + ts},
        {line(0, "--", "--", "--", "--", 4), "00000.0    -- :    N    CCIR-493-4 " + ts},
        {line(0, "", "77", "", "", 5), "00000.0    77 :    N    MIL-STD-188-141B AQC " + ts},
        {line(0, "A", "1", "B", "2", 7), "00000.0    B FROM A :    N    MIL-STD-188-141B ALE " + ts},
        {line(0, "A", "1", "--", "2", 8), "00000.0    2 FROM A :    N    MIL-STD-188-141B ALE " + ts},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST_F(AllActivityTest, ExportWritesEveryRowOfTheSearchOldestFirst) {
    addMany(300);
    SqlAllActivityModel model;
    QStringList lines = exportTo(model).split(QStringLiteral("\r\n"));
    // The file ends in a line break, so splitting leaves one empty piece at the end, which is
    // removed before counting.
    EXPECT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), 300);
    // The leading space matters: without it "0 :" would also be found in the line of selcall 10 or
    // 290.
    EXPECT_TRUE(lines.first().contains(QStringLiteral(" 0 :"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral(" 299 :"))) << lines.last().toStdString();

    model.setFilterMatch(QStringLiteral("relay"));
    add(model, {.selcall = QStringLiteral("9801"), .timestamp = 1});
    add(model, {.selcall = QStringLiteral("9802"), .timestamp = 2});
    // A second export replaces the first.
    EXPECT_EQ(exportTo(model).count(QStringLiteral("\r\n")), 3);  // and the "98" of the fixture
    // The times 1 and 2 lie far before the bulk rows, so 9801 comes first in an oldest-first
    // export.
    EXPECT_TRUE(exportTo(model).startsWith(QStringLiteral("07102.5    9801 :")));

    model.setFilterMatch(QStringLiteral("nothing matches"));
    EXPECT_EQ(exportTo(model), QString());
}

TEST_F(AllActivityTest, ExportThatCannotBeWrittenIsReported) {
    SqlAllActivityModel model;
    add(model, {.selcall = QStringLiteral("1")});
    QFile blocker(dir_.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Capture starts after the event is added, so the line count below covers the two exports
    // alone.
    ui_test::MessageLog log;
    QSignalSpy failed(&model, &SqlAllActivityModel::udxfSaveFailed);
    // A parent that is a regular file, and a text that is not a file URL.
    const QString blocked =
        QUrl::fromLocalFile(dir_.filePath(QStringLiteral("blocker/log.txt"))).toString();
    model.saveUdxf(QStringLiteral("AB"), blocked);
    model.saveUdxf(QStringLiteral("AB"), QStringLiteral("no-scheme.txt"));
    EXPECT_EQ(log.size(), 4) << log.text();  // a path line and a warning each
    EXPECT_TRUE(log.contains(QStringLiteral("cannot be written"))) << log.text();
    // Without a scheme the text could have been taken as a path relative to the working directory;
    // nothing may be created there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("no-scheme.txt")));
    // The window hears of each, with the file as given and the reason.
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0][0].toString(), blocked);
    EXPECT_FALSE(failed[0][1].toString().isEmpty());
    EXPECT_EQ(failed[1][0].toString(), QStringLiteral("no-scheme.txt"));
    EXPECT_EQ(failed[1][1].toString(), QStringLiteral("not a file name"));
    // A good export says nothing.
    exportTo(model, QStringLiteral("good.txt"));
    EXPECT_EQ(failed.size(), 2);
}

TEST_F(AllActivityTest, FailedExportKeepsTheEarlierFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    SqlAllActivityModel model;
    add(model, {.selcall = QStringLiteral("1")});
    const QString file = dir_.filePath(QStringLiteral("kept.txt"));
    const QString earlier = exportTo(model, QStringLiteral("kept.txt"));
    ASSERT_FALSE(earlier.isEmpty());
    // The directory loses write permission while kept.txt stays writable. Writing straight into
    // the old file would still be possible and would destroy it, so the test passes just when the
    // new content needs a file of its own first.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A second event makes the new export differ from the earlier one, so an overwrite would show.
    add(model, {.selcall = QStringLiteral("2")});
    model.saveUdxf(QStringLiteral("AB"), QUrl::fromLocalFile(file).toString());
    // Permission is given back before the next ASSERT can leave the test, so that the directory
    // can still be cleaned up.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), earlier);
}

TEST_F(AllActivityTest, ExportNumbersIgnoreTheLocale) {
    // German number format has a decimal comma, so formatting that follows the C locale would give
    // "07102,5".
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(SqlAllActivityModel::udxfLine(QStringLiteral("X"), 7102500, QStringLiteral("A"),
                                            QString(), QString(), QString(), QStringLiteral("N"),
                                            6, ui_test::fixed_now)
                  .left(7),
              QStringLiteral("07102.5"));
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
