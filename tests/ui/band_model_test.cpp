// Band groups: adding, changing, finding and deleting by name.

#include "ui/sql_band_model.h"
#include "ui_fixture.h"

using ui_test::roleValues;

namespace {

// Drives the band model by name and compares its return codes and lists with the rows really
// stored. Bands travel as flat lists of five values each: name, start, stop, receive flag and
// transmit flag, ordered by start frequency. Refusals are provoked with duplicate names and with
// triggers that abort an insert, after which neither the table nor the model may hold a half-done
// change. Raw inserts set up what the model would refuse to create, such as two bands of one name.
const QString create_bands = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 'Bands' ('name' TEXT NOT NULL,'start_frequency' "
    "INTEGER,'stop_frequency' INTEGER,'rx_enable' INTEGER,'tx_enable' INTEGER)");

class BandModelTest : public ui_test::UiDatabaseTest {
protected:
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // Creates the table, which the raw inserts and triggers of several tests need before their
        // own model exists.
        SqlBandModel make_table;
    }

    // One text per band, read from the table by a separate query, so edits still pending in a
    // model wouldn't show up here.
    static QStringList stored() {
        QSqlQuery q = exec(QStringLiteral(
            "SELECT name, start_frequency, stop_frequency, rx_enable, tx_enable FROM Bands "
            "ORDER BY start_frequency"));
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString());
        return out;
    }
};

TEST_F(BandModelTest, CreatesItsTableAndNamesItsColumnsAsRoles) {
    SqlBandModel model;
    EXPECT_EQ(createText(QStringLiteral("Bands")),
              QString(create_bands).remove(QStringLiteral(" IF NOT EXISTS")));
    const QHash<int, QByteArray> roles{{256, "name"},
                                       {257, "start_frequency"},
                                       {258, "stop_frequency"},
                                       {259, "rx_enable"},
                                       {260, "tx_enable"}};
    EXPECT_EQ(model.roleNames(), roles);
    // An empty table gives an empty list, not an error.
    EXPECT_EQ(model.getBands(), QVariantList());
    model.newBand(QStringLiteral("40m"), 7000000, 7300000, 1, 0);
    EXPECT_EQ(roleValues(model, "stop_frequency"), QStringList{QStringLiteral("7300000")});
}

TEST_F(BandModelTest, NewBandRefusesAnExistingNameAndLeavesItAsItWas) {
    SqlBandModel model;
    EXPECT_EQ(model.newBand(QStringLiteral("40m"), 7000000, 7300000, 1, 1), 0);
    EXPECT_EQ(model.newBand(QStringLiteral("40m"), 1, 2, 0, 0), -1);
    // A refused band must not stay behind in the model as an unsaved row, where a later submit
    // could write it.
    EXPECT_FALSE(model.isDirty());
    // Names differ by case, so "40M" is a new band beside "40m". A start above the stop is
    // accepted as given.
    EXPECT_EQ(model.newBand(QStringLiteral("40M"), 9000000, 8000000, 0, 1), 0);
    model.modBand(QStringLiteral("40M"), 9000000, 8000000, 1, 1);
    EXPECT_EQ(stored(), (QStringList{"40m 7000000 7300000 1 1", "40M 9000000 8000000 1 1"}));
    EXPECT_EQ(model.getNames(), (QVariantList{"40m", "40M"}));
    EXPECT_EQ(model.getBands(),
              (QVariantList{"40m", 7000000, 7300000, 1, 1, "40M", 9000000, 8000000, 1, 1}));
}

TEST_F(BandModelTest, RefusedInsertIsReported) {
    // Makes the database itself refuse the insert, which has its own result, -2, apart from the -1
    // for a name already taken.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Bands BEGIN SELECT "
                        "RAISE(ABORT, 'refused by test'); END"));
    SqlBandModel model;
    ui_test::MessageLog log;
    EXPECT_EQ(model.newBand(QStringLiteral("20m"), 14000000, 14350000, 1, 1), -2);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to add new band:"))) << log.text();
    EXPECT_EQ(count(QStringLiteral("Bands")), 0);
    EXPECT_FALSE(model.isDirty());
}

TEST_F(BandModelTest, TwoRowsOfOneNameActOnTheFirstByStart) {
    // The row with the higher start goes in first, so "first by start" and "first inserted" are
    // different rows.
    exec(QStringLiteral("INSERT INTO Bands VALUES ('B', 20, 30, 1, 1), ('B', 10, 15, 0, 0), "
                        "('C', 5, 6, 1, 0)"));
    SqlBandModel model;
    EXPECT_EQ(model.findBand(QStringLiteral("B")),
              (QVariantList{"B", 10, 15, 0, 0, "B", 20, 30, 1, 1}));
    // Changes the row that started at 10. It now starts at 11, still below 20, so the delete that
    // follows hits the same row.
    model.modBand(QStringLiteral("B"), 11, 16, 1, 0);
    EXPECT_EQ(stored(), (QStringList{"C 5 6 1 0", "B 11 16 1 0", "B 20 30 1 1"}));
    model.deleteBand(QStringLiteral("B"));
    EXPECT_EQ(stored(), (QStringList{"C 5 6 1 0", "B 20 30 1 1"}));
}

TEST_F(BandModelTest, UnknownNamesChangeNothing) {
    exec(QStringLiteral("INSERT INTO Bands VALUES ('A', 1, 2, 1, 1)"));
    SqlBandModel model;
    ui_test::MessageLog log;
    // Lookup is by exact case: "a" doesn't find "A".
    EXPECT_EQ(model.findBand(QStringLiteral("a")), QVariantList());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to find band"))) << log.text();
    model.deleteBand(QStringLiteral("Z"));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to find band to delete"))) << log.text();
    const int lines = log.size();
    model.modBand(QStringLiteral("Z"), 3, 4, 0, 0);
    // Changing an unknown band is silent, unlike finding or deleting one, which log a message.
    EXPECT_EQ(log.size(), lines);
    EXPECT_EQ(stored(), QStringList{QStringLiteral("A 1 2 1 1")});
}

TEST_F(BandModelTest, WalksSeeEveryBandBeyondTheFirstBatch) {
    QSqlDatabase::database().transaction();
    // Starts rise with the number, so B297 to B299 come last in the list and are reached just when
    // the walk goes on past the first batch.
    for (int i = 0; i < 300; ++i)
        exec(QStringLiteral("INSERT INTO Bands VALUES (?, ?, ?, 1, 1)"),
             {QStringLiteral("B%1").arg(i), 1000 * i, 1000 * i + 500});
    QSqlDatabase::database().commit();
    SqlBandModel model;
    EXPECT_EQ(model.getNames().size(), 300);
    // 300 bands of five values each.
    EXPECT_EQ(model.getBands().size(), 1500);
    EXPECT_EQ(model.findBand(QStringLiteral("B299")).size(), 5);
    EXPECT_EQ(model.newBand(QStringLiteral("B299"), 1, 2, 0, 0), -1);
    model.modBand(QStringLiteral("B298"), 7, 8, 0, 0);
    model.deleteBand(QStringLiteral("B297"));
    EXPECT_EQ(count(QStringLiteral("Bands")), 299);
    EXPECT_EQ(count(QStringLiteral("Bands"), QStringLiteral("name = 'B298' AND start_frequency = 7")), 1);
    // The refused newBand left the stored B299 with its own start, 299 * 1000.
    EXPECT_EQ(count(QStringLiteral("Bands"), QStringLiteral("name = 'B299' AND start_frequency = 299000")), 1);
}

// A code plug's bands take the place of every stored band in one go; one
// band the database refuses and the stored bands stay, every one of them
// (also those past the first batch a select hands out).
TEST_F(BandModelTest, LoadedBandsReplaceTheStoredOnesWholeOrNotAtAll) {
    QSqlDatabase::database().transaction();
    for (int i = 0; i < 300; ++i)
        exec(QStringLiteral("INSERT INTO Bands VALUES (?, ?, ?, 1, 1)"),
             {QStringLiteral("B%1").arg(i), 1000 * i, 1000 * i + 500});
    QSqlDatabase::database().commit();
    // Refuses one name only, so "20m" goes in before "bad" fails. The load must then take back
    // both that insert and the removal of the old bands.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Bands WHEN NEW.name = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    SqlBandModel model;
    ui_test::MessageLog log;
    EXPECT_EQ(model.loadBands({"20m", 14000000, 14350000, 1, 1, "bad", 1, 2, 0, 0}), -1);
    EXPECT_EQ(count(QStringLiteral("Bands")), 300);
    EXPECT_EQ(count(QStringLiteral("Bands"), QStringLiteral("name = '20m'")), 0);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(model.getNames().size(), 300) << "the model shows the stored bands again";

    // A name given twice is stored once; a short tail is no band.
    EXPECT_EQ(model.loadBands({"40m", 7000000, 7300000, 1, 0, "20m", 14000000, 14350000, 0, 1,
                               "40m", 1, 2, 0, 0, "tail", 5}),
              0);
    // Of the two "40m" entries the first one counts, so 7000000 is stored and not 1. The two
    // leftover values "tail" and 5 fall short of five and are passed over.
    EXPECT_EQ(stored(), (QStringList{"40m 7000000 7300000 1 0", "20m 14000000 14350000 0 1"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Band already exists!"))) << log.text();
    EXPECT_EQ(model.getNames(), (QVariantList{"40m", "20m"}));
}

}  // namespace
