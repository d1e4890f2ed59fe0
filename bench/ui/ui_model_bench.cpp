// The table models at the sizes the pages reach: look-ups in a directory of
// 1,000 contacts, storing one message followed by the trim to 100, and
// logging one event followed by the pruning to the largest call history
// (511 rows) in the activity log and in my calls, and a new station while
// 511 are listed. Prints the median and 99th percentile per call.
//
//   ui_model_bench [directory]   (default: a new folder under $TMPDIR)

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ui/sql_all_activity_model.h"
#include "ui/sql_contact_model.h"
#include "ui/sql_conversation_model.h"
#include "ui/sql_my_calls_model.h"
#include "ui/sql_new_stations_model.h"

using steady = std::chrono::steady_clock;

namespace {

// Times each call on its own and passes it the index i, so a lambda can vary its input per call.
// The samples must all be kept because the median and percentile are read from the sorted list. n
// must be at least 1, or the indexing below reads an empty vector.
void measure(const char* what, int n, const std::function<void(int)>& call) {
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto t0 = steady::now();
        call(i);
        // The clock is read while the argument is being evaluated, before push_back runs, so
        // storing the sample is not part of the measured time.
        ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // With n = 200 these are indices 100 and 198: the upper of the two middle samples and the
    // second slowest, so a single outlier does not show.
    std::printf("%-44s %5d calls: median %7.2f ms, p99 %7.2f ms\n", what, n, ms[ms.size() / 2],
                ms[ms.size() * 99 / 100]);
}

// arg() replaces both %1 marks, so contact 0 gets the address text "1000,5000;91000". findContact
// below is given the first number and findAvatarLoc the second.
void contacts() {
    const QString dash = QStringLiteral("--");
    SqlContactModel model;
    QSqlDatabase db = QSqlDatabase::database();
    // database() returns the default connection, and inserts made through it share one commit
    // instead of one each. The commit comes before the timing starts.
    db.transaction();
    for (int i = 0; i < 1000; ++i)
        model.newContact(QStringLiteral("%1,%2;9%1").arg(1000 + i).arg(5000 + i),
                         QStringLiteral("N1,N2"), QString(), 0, 7102500, 0, 1700000000,
                         QStringLiteral("Station %1").arg(i), dash, dash, dash, dash, dash, dash,
                         dash, dash, dash, dash, false);
    db.commit();
    // The filter stays set during both measurements. Apart from case, 111 of the names begin with
    // this text: Station 1, 10 to 19 and 100 to 199.
    model.setFilterMatch(QStringLiteral("station 1"));
    // 37 shares no factor with 1000, so the 200 calls ask for 200 different contacts spread over
    // the table: 1000, 1037, 1074 and so on.
    measure("findContact, 1,000 contacts", 200,
            [&](int i) { model.findContact(QString::number(1000 + (i * 37) % 1000)); });
    measure("findAvatarLoc, 1,000 contacts", 200,
            [&](int i) { model.findAvatarLoc(QString::number(5000 + (i * 37) % 1000)); });
}

// The table is filled to the limit first, so the first timed call already has a message to trim.
// Timed messages run in the opposite direction, to "Me".
void conversations() {
    SqlConversationModel model;
    model.setNetwork(QStringLiteral("N1"));
    model.setRecipient(QStringLiteral("1001"));
    for (int i = 0; i < 100; ++i)
        model.newMessage(QStringLiteral("Me"), QStringLiteral("%1").arg(1000 + i % 10),
                         QStringLiteral("message %1").arg(i), 1, QStringLiteral("--"),
                         QStringLiteral("N1"));
    measure("newMessage and trim to 100", 200, [&](int i) {
        model.newMessage(QStringLiteral("%1").arg(1000 + i % 10), QStringLiteral("Me"),
                         QStringLiteral("reply %1").arg(i), 1, QStringLiteral("--"),
                         QStringLiteral("N1"));
        model.deleteEventsOlderThan(100);
    });
}

void activity() {
    SqlAllActivityModel model;
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    for (int i = 0; i < 511; ++i)
        model.newEvent(QStringLiteral("K%1").arg(i), QStringLiteral("--"), QStringLiteral("--"),
                       QStringLiteral("--"), 6, 10, 20, 7102500, QStringLiteral("CH1"),
                       QStringLiteral("MAIN"), 0, 120, 1, QString(), 1700000000 + i, false,
                       QStringLiteral("local"));
    db.commit();
    // Matches K1, K10 to K19 and K100 to K199 apart from case, but none of the N names logged
    // below.
    model.setFilterMatch(QStringLiteral("k1"));
    // Timed events start at 1700001000, later than the last filled one at 1700000510, so they are
    // the newest rows when the pruning runs.
    measure("all activity: newEvent and pruning to 511", 200, [&](int i) {
        model.newEvent(QStringLiteral("N%1").arg(i), QStringLiteral("--"), QStringLiteral("--"),
                       QStringLiteral("--"), 6, 10, 20, 7102500, QStringLiteral("CH1"),
                       QStringLiteral("MAIN"), 0, 120, 1, QString(), 1700001000 + i, false,
                       QStringLiteral("local"));
        model.deleteEventsOlderThan(511);
    });
}

void my_calls() {
    SqlMyCallsModel model;
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    for (int i = 0; i < 511; ++i)
        model.newEvent(QStringLiteral("K%1").arg(i), QStringLiteral("--"), 6, 10, 20, 7102500,
                       QStringLiteral("CH1"), QStringLiteral("MAIN"), 0, 120, i % 2, QString(),
                       1700000000 + i, true);
    db.commit();
    // Insertion and pruning are timed as one step, and no filter is set here.
    measure("my calls: newEvent and pruning to 511", 200, [&](int i) {
        model.newEvent(QStringLiteral("N%1").arg(i), QStringLiteral("--"), 6, 10, 20, 7102500,
                       QStringLiteral("CH1"), QStringLiteral("MAIN"), 0, 120, 1, QString(),
                       1700001000 + i, true);
        model.deleteEventsOlderThan(511);
    });
}

void new_stations() {
    SqlNewStationsModel model;
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    for (int i = 0; i < 511; ++i)
        model.newEvent(QStringLiteral("K%1").arg(i), 6, 10, 20, 7102500, QStringLiteral("CH1"),
                       QStringLiteral("MAIN"), 0, 120, 1, QString(), 1700000000 + i);
    db.commit();
    // Odd i repeats K1, K3 up to K199. With the oldest rows pruned first, the 100 new N addresses
    // push out only K0 to K99 by the end, and K199 is still listed when it is repeated.
    measure("new stations: newEvent, 511 listed", 200, [&](int i) {
        // Every other call repeats a listed address, which is refused.
        model.newEvent(i % 2 ? QStringLiteral("K%1").arg(i) : QStringLiteral("N%1").arg(i), 6,
                       10, 20, 7102500, QStringLiteral("CH1"), QStringLiteral("MAIN"), 0, 120, 1,
                       QString(), 1700001000 + i);
        model.deleteEventsOlderThan(511);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before it loads an SQL driver, so this comes first.
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    // Without a connection name this becomes the default connection, the one the benchmarks fetch
    // with QSqlDatabase::database().
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir + QStringLiteral("/ui_bench.sqlite3"));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the database in %s\n", qPrintable(dir));
        return 1;
    }
    QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS Contacts"));
    // A directory given on the command line may hold the database of an earlier run. Leftover rows
    // would change the table sizes, so the tables go before any model is constructed.
    for (const char* table : {"Contacts", "Conversations", "AllActivity", "MyCalls", "NewStations"})
        QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(table));
    contacts();
    conversations();
    activity();
    my_calls();
    new_stations();
    return 0;
}
