// Contacts directory: the table and roles, look-ups over the whole table
// under any search, adding and changing contacts, link quality, searches,
// sorts, deleting and the registry the bridge reads.

#include <QSqlRecord>

#include "ui/sql_contact_model.h"
#include "ui_fixture.h"

using ui_test::roleValues;

namespace {

// The schema text the model is expected to produce, column for column. The order matters beyond
// this string: the role numbers checked below follow it, from 256 for addresses to 277 for aqc, so
// a column put in the middle shifts the role of each one after it. SQLite leaves IF NOT EXISTS out
// of the schema text it keeps, so the comparison strips that phrase first.
const QString create_contacts = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 'Contacts' ('addresses' TEXT NOT NULL,'networks' TEXT NOT "
    "NULL,'types' TEXT,'ber' INTEGER,'sinad' INTEGER,'lqa' INTEGER,'frequency' "
    "INTEGER,'category' INTEGER,'timestamp' INTEGER,'age' INTEGER,'name' TEXT NOT NULL,'title' "
    "TEXT,'state' TEXT,'country' TEXT,'grid' TEXT,'gpsloc' TEXT,'rig' TEXT,'power' TEXT,'antenna' "
    "TEXT,'notes' TEXT,'avatar' TEXT,'aqc' INTEGER DEFAULT 0)");

// A row for add(), written as a brace list, so the field order is part of how the tests read: a
// new field belongs at the end or the existing lists change meaning. Name and addresses are given
// by each test; the rest have defaults. Networks needs a real text as its default because its
// column is NOT NULL, while types may be left null.
struct Contact {
    QString name;
    QString addresses;
    QString networks = QStringLiteral("N1");
    QString types = QString();
    // "--" marks a detail that is not filled in. The avatar test relies on the difference between
    // this mark, which gives the default picture, and an empty text, which is returned as it is.
    QString avatar = QStringLiteral("--");
    QString title = QStringLiteral("--");
    int lqa = 0;
    int timestamp = 0;
};

class ContactModelTest : public ui_test::UiDatabaseTest {
protected:
    // The base set-up has to come first, since the model works on the database it prepares. The
    // model built here is a local and is gone before the test body starts; the registry test
    // depends on that when it expects no instance at its first line.
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // The table as the model makes it, so fixtures can fill it first.
        SqlContactModel make_table;
    }

    // Writes the row by plain SQL, behind the back of a model that is already open, so such a
    // model needs refresh() before it shows the row. The bound values must stay in the order of
    // the question marks, which follow the column list and not the field order of Contact:
    // addresses come first and name is sixth.
    static void add(const Contact& c) {
        exec(QStringLiteral("INSERT INTO Contacts (addresses, networks, types, ber, sinad, lqa, "
                            "frequency, category, timestamp, age, name, title, state, country, "
                            "grid, gpsloc, rig, power, antenna, notes, avatar, aqc) VALUES "
                            "(?,?,?,0,0,?,0,0,?,0,?,?,'--','--','--','--','--','--','--','--',?,0)"),
             {c.addresses, c.networks, c.types, c.lqa, c.timestamp, c.name, c.title, c.avatar});
    }

    // Names are padded to four digits so that name order equals number order: C0000 to C0299 for
    // 300 rows. Addresses are not padded, A0 to A299. The tests use 300 because QSqlQueryModel
    // reads only 256 rows at first from a driver that cannot report the result size, such as
    // SQLite, so the last rows lie outside that batch.
    static void addMany(int n) {
        // One transaction around the inserts keeps SQLite from committing after each row, which
        // would make hundreds of rows slow.
        QSqlDatabase::database().transaction();
        for (int i = 0; i < n; ++i)
            add({QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')),
                 QStringLiteral("A%1").arg(i)});
        QSqlDatabase::database().commit();
    }

    static QString stored(const QString& name, const char* column) {
        QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM Contacts WHERE name = ?")
                               .arg(QLatin1String(column)),
                           {name});
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }

    // Fills in the same details for each contact so that later checks can recognise them, such as
    // "Dr" and "rig" surviving a change. The tests below expect 0 when the contact is stored, -1
    // when the name is taken and -2 when the database refuses the row.
    static int newContact(SqlContactModel& m, const QString& name, const QString& addresses,
                          bool aqc = false) {
        return m.newContact(addresses, QStringLiteral("N1"), QString(), 1, 2, 3, 4, name,
                            QStringLiteral("Dr"), QStringLiteral("CA"), QStringLiteral("US"),
                            QStringLiteral("CM87"), QStringLiteral("--"), QStringLiteral("rig"),
                            QStringLiteral("100"), QStringLiteral("dipole"),
                            QStringLiteral("notes"), QStringLiteral("--"), aqc);
    }

    // modContact with "--" for every detail but the title.
    static int modContact(SqlContactModel& m, const QString& orig, const QString& networks,
                          const QString& types, const QString& title, bool replace_types,
                          bool replace_networks) {
        const QString keep = QStringLiteral("--");
        // The address is B1 on each call and the numbers are 5 to 8, values that no other step
        // stores, so a test can tell which of them reach the row. The name to look for comes
        // first, followed by the new name, here "--"; the difference shows when the contact does
        // not exist.
        return m.modContact(QStringLiteral("B1"), networks, types, 5, 6, 7, 8, orig, keep, title,
                            keep, keep, keep, keep, keep, keep, keep, keep, keep, true,
                            replace_types, replace_networks);
    }
};

TEST_F(ContactModelTest, CreatesItsTableAndNamesItsColumnsAsRoles) {
    SqlContactModel model;
    EXPECT_EQ(createText(QStringLiteral("Contacts")),
              QString(create_contacts).remove(QStringLiteral(" IF NOT EXISTS")));
    // Roles start at 256, which is Qt::UserRole, the first number Qt leaves to applications. The
    // loop checks that role 256 + i names column i, so views can ask by name and still reach the
    // right column.
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 22);
    const char* names[] = {"addresses", "networks", "types", "ber", "sinad", "lqa",
                           "frequency", "category", "timestamp", "age", "name", "title",
                           "state", "country", "grid", "gpsloc", "rig", "power",
                           "antenna", "notes", "avatar", "aqc"};
    for (int i = 0; i < 22; ++i) EXPECT_EQ(roles.value(256 + i), QByteArray(names[i])) << i;

    add({QStringLiteral("Al"), QStringLiteral("A1")});
    model.refresh();
    EXPECT_EQ(roleValues(model, "addresses"), QStringList{QStringLiteral("A1")});
    // The index supplies only the row here: it points at column 0, yet role 277 reads column 21,
    // aqc.
    EXPECT_EQ(model.data(model.index(0, 0), 256 + 21).toInt(), 0);
}

// A store that cannot make the table (read-only here) no longer ends the
// process: the model holds nothing, keeps nothing, and the table is listed
// for the operator's notice.
TEST_F(ContactModelTest, ATableThatCannotBeMadeIsToldAndTheModelRunsEmpty) {
    // SetUp has already made the table, and CREATE TABLE IF NOT EXISTS has nothing to write when
    // the table is there. Without the drop the read-only store would not cause a failure.
    exec(QStringLiteral("DROP TABLE Contacts"));
    QSqlDatabase db = QSqlDatabase::database();
    db.close();
    // Connect options take effect when a connection is opened, so the order has to be close, set,
    // open.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(db.open());
    // The failure list is static and shared by the table models of the process, so the test
    // compares with the length before the model was built and does not expect it to start empty.
    const auto failures = SqlTableModelBase::tableFailures().size();
    SqlContactModel model;
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(SqlTableModelBase::tableFailures().size(), failures + 1);
    EXPECT_TRUE(SqlTableModelBase::tableFailures().last().startsWith(QStringLiteral("Contacts (")))
        << SqlTableModelBase::tableFailures().last().toStdString();
}

TEST_F(ContactModelTest, FindContactTakesTheFirstMatchInTheCurrentSort) {
    add({QStringLiteral("Zed"), QStringLiteral("1234")});
    add({QStringLiteral("Amy"), QStringLiteral("5,91234;77")});
    add({QStringLiteral("Bob"), QStringLiteral("999")});
    SqlContactModel model;
    // "b" leaves only Bob in the view, and neither contact that holds 1234 is visible. The
    // look-ups below must therefore work on the whole table and not on the rows shown.
    model.setFilterMatch(QStringLiteral("b"));
    ASSERT_EQ(model.rowCount(), 1);

    QVariantList found = model.findContact(QStringLiteral("1234"));
    // A contact is returned as 15 values in a flat list: addresses at 0, name at 1, networks at 13
    // and an integer at 14. Amy is found because the text 1234 occurs inside "5,91234;77"; this
    // look-up takes part of an address, unlike updateLqa(). She comes before Zed in the initial
    // name order, and after Zed once the sort is descending.
    ASSERT_EQ(found.size(), 15);
    EXPECT_EQ(found.at(1).toString(), QStringLiteral("Amy"));
    EXPECT_EQ(found.at(0).toString(), QStringLiteral("5,91234;77"));
    EXPECT_EQ(found.at(13).toString(), QStringLiteral("N1"));
    EXPECT_EQ(found.at(14).type(), QVariant::Int);
    model.setSortNameDescending();
    EXPECT_EQ(model.findContact(QStringLiteral("1234")).at(1).toString(), QStringLiteral("Zed"));

    EXPECT_TRUE(model.findContact(QStringLiteral("4321")).isEmpty());
    // The search and sort the page set are still in force.
    EXPECT_EQ(roleValues(model, "name"), QStringList{QStringLiteral("Bob")});

    EXPECT_EQ(model.findContactByName(QStringLiteral("Amy")).at(0).toString(),
              QStringLiteral("5,91234;77"));
    // Unlike the search, the look-up by name is case-sensitive.
    EXPECT_TRUE(model.findContactByName(QStringLiteral("amy")).isEmpty());
}

TEST_F(ContactModelTest, LookUpsSeeEveryRowBeyondTheFirstBatch) {
    addMany(300);
    SqlContactModel model;
    // A299 belongs to the last row, number 299 counted from 0, so it is found only if the look-up
    // goes past the first batch.
    EXPECT_EQ(model.findContact(QStringLiteral("A299")).at(1).toString(), QStringLiteral("C0299"));
    EXPECT_EQ(model.findContactByName(QStringLiteral("C0299")).size(), 15);
    EXPECT_EQ(model.getNames().size(), 300);
    // The contacts come as one flat list of 15 values each, 4500 for 300 rows; a caller has to
    // step through it by 15.
    EXPECT_EQ(model.getContacts().size(), 300 * 15);
    EXPECT_EQ(model.getCount(), 300);
    model.setFilterMatch(QStringLiteral("c02"));
    // getCount() follows the search. "c02" fits C0200 to C0299, which is 100 of the 300 rows, and
    // the count must not stop at a batch either.
    EXPECT_EQ(model.getCount(), 100);
    EXPECT_EQ(newContact(model, QStringLiteral("C0299"), QStringLiteral("X")), -1);
}

TEST_F(ContactModelTest, AvatarIsTheLastMatchOrTheDefaultPicture) {
    add({QStringLiteral("A"), QStringLiteral("11"), QStringLiteral("N1"), QString(),
         QStringLiteral("qrc:/a.png")});
    add({QStringLiteral("B"), QStringLiteral("110"), QStringLiteral("N1"), QString(),
         QStringLiteral("qrc:/b.png")});
    add({QStringLiteral("C"), QStringLiteral("22"), QStringLiteral("N1"), QString(),
         QStringLiteral("--")});
    add({QStringLiteral("D"), QStringLiteral("33"), QStringLiteral("N1"), QString(), QString()});
    SqlContactModel model;
    // Address 44 has no contact and 22 has "--", so both give the default picture; 33 has an empty
    // avatar, which comes back empty. Address 11 is also part of 110, so both A and B match and
    // the last in name order, B, supplies the picture. This is the opposite of findContact(),
    // which takes the first match.
    const struct {
        const char* address;
        const char* avatar;
    } cases[] = {{"44", "qrc:/contacts_grey.svg"},
                 {"22", "qrc:/contacts_grey.svg"},
                 {"33", ""},
                 {"11", "qrc:/b.png"},
                 {"110", "qrc:/b.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(model.findAvatarLoc(QLatin1String(c.address)), QLatin1String(c.avatar))
            << c.address;
    model.setSortNameDescending();
    // With names descending, A comes after B and is now the last match for 11. The answer depends
    // on the sort in force.
    EXPECT_EQ(model.findAvatarLoc(QStringLiteral("11")), QStringLiteral("qrc:/a.png"));
}

TEST_F(ContactModelTest, NewContactRefusesADuplicateName) {
    SqlContactModel model;
    // Nothing matches "zz", so Al is not in the view when the second Al is offered. The duplicate
    // must still be noticed, which means the check cannot rely on the visible rows.
    model.setFilterMatch(QStringLiteral("zz"));
    EXPECT_EQ(newContact(model, QStringLiteral("Al"), QStringLiteral("A1"), true), 0);
    EXPECT_EQ(newContact(model, QStringLiteral("Al"), QStringLiteral("A2")), -1);
    EXPECT_EQ(count(QStringLiteral("Contacts")), 1);
    EXPECT_EQ(stored(QStringLiteral("Al"), "addresses"), QStringLiteral("A1"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "aqc"), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "gpsloc"), QStringLiteral("--"));
    // The helper passes 1 to 4 as its numbers, yet sinad is stored as 0: a contact entered by hand
    // starts without a link measurement.
    EXPECT_EQ(stored(QStringLiteral("Al"), "sinad"), QStringLiteral("0"));
    EXPECT_EQ(model.rowCount(), 0);  // the search still applies
    // Without aqc the contact is stored with 0.
    EXPECT_EQ(model.newContact(QStringLiteral("B1"), QStringLiteral("N1"), QString(), 0, 0, 0, 0,
                               QStringLiteral("Bo"), QString(), QString(), QString(), QString(),
                               QString(), QString(), QString(), QString(), QString(), QString()),
              0);
    EXPECT_EQ(stored(QStringLiteral("Bo"), "aqc"), QStringLiteral("0"));
}

TEST_F(ContactModelTest, ModContactKeepsWhatTheCallerLeavesOut) {
    SqlContactModel model;
    ASSERT_EQ(newContact(model, QStringLiteral("Al"), QStringLiteral("A1")), 0);
    // Gives the row values that newContact() did not store, so the checks can tell a kept value
    // from a default. The statement has no WHERE because Al is the only contact, and the refresh
    // after it lets the model see what was written by SQL.
    exec(QStringLiteral("UPDATE Contacts SET types = 'ALE', networks = 'N1', sinad = 9, lqa = 80"));
    model.refresh();

    // Three ways of leaving something out at once. A null networks text keeps N1 even with
    // replacement asked for, "--" keeps the title Dr, and types without replacement is added to
    // the stored list, so ALE becomes ALE,AQC.
    EXPECT_EQ(modContact(model, QStringLiteral("Al"), QString(), QStringLiteral("AQC"),
                         QStringLiteral("--"), false, true),
              0);
    EXPECT_EQ(stored(QStringLiteral("Al"), "types"), QStringLiteral("ALE,AQC"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "networks"), QStringLiteral("N1"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "title"), QStringLiteral("Dr"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "rig"), QStringLiteral("rig"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "addresses"), QStringLiteral("B1"));
    // Of the numbers 5 to 8 only the last is looked for, as the timestamp. Sinad and lqa keep the
    // 9 and 80 set above, because measurements come in through updateLqa() and not through an edit
    // of the contact.
    EXPECT_EQ(stored(QStringLiteral("Al"), "timestamp"), QStringLiteral("8"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "sinad"), QStringLiteral("9"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "lqa"), QStringLiteral("80"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "aqc"), QStringLiteral("1"));

    // Once only.
    modContact(model, QStringLiteral("Al"), QStringLiteral("N2"), QStringLiteral("AQC"),
               QStringLiteral("Prof"), false, false);
    // AQC is already in the list and is not added again, while N2 is new and is appended, giving
    // N1,N2. The title changes because this time it is not "--".
    EXPECT_EQ(stored(QStringLiteral("Al"), "types"), QStringLiteral("ALE,AQC"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "networks"), QStringLiteral("N1,N2"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "title"), QStringLiteral("Prof"));

    modContact(model, QStringLiteral("Al"), QStringLiteral("N3"), QStringLiteral("X"),
               QStringLiteral("--"), true, true);
    // With both replace flags set and texts that are not empty, the old lists are dropped instead
    // of extended.
    EXPECT_EQ(stored(QStringLiteral("Al"), "types"), QStringLiteral("X"));
    EXPECT_EQ(stored(QStringLiteral("Al"), "networks"), QStringLiteral("N3"));
    EXPECT_EQ(count(QStringLiteral("Contacts")), 1);

    // An absent name is added as given, "--" and all.
    EXPECT_EQ(modContact(model, QStringLiteral("Nobody"), QStringLiteral("N9"), QString(),
                         QStringLiteral("--"), true, true),
              0);
    // The new row is called "--" and not Nobody: the name used for the look-up is not stored, only
    // the new name from the argument after it.
    EXPECT_EQ(stored(QStringLiteral("--"), "networks"), QStringLiteral("N9"));
    EXPECT_EQ(count(QStringLiteral("Contacts")), 2);
}

TEST_F(ContactModelTest, RefusedRowsAreReportedAndLeaveNothingPending) {
    // The triggers make the database itself refuse a row, which tests the error path of a real
    // statement. Inserts fail on the name 'bad' and updates on the title 'bad', so each path can
    // be set off alone.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Contacts WHEN NEW.name = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    exec(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON Contacts WHEN NEW.title "
                        "= 'bad' BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    SqlContactModel model;
    EXPECT_EQ(newContact(model, QStringLiteral("bad"), QStringLiteral("A1")), -2);
    // No contact is called "none", so this change turns into an insert with the new name "bad" and
    // meets the insert trigger. A refusal here gives -1, while newContact() gives -2 for the same
    // cause.
    EXPECT_EQ(model.modContact(QStringLiteral("A1"), QStringLiteral("N1"), QString(), 0, 0, 0, 0,
                               QStringLiteral("none"), QStringLiteral("bad"), QString(),
                               QString(), QString(), QString(), QString(), QString(), QString(),
                               QString(), QString(), QString(), false, true, true),
              -1);
    EXPECT_EQ(count(QStringLiteral("Contacts")), 0);
    // A QSqlTableModel can hold on to a change that failed to be written. If the refused row
    // stayed there, the next submit would send it again and fail as well, so it has to be dropped.
    EXPECT_FALSE(model.isDirty());
    // The form tells the operator the database's own words.
    EXPECT_TRUE(model.storeFailure().contains(QStringLiteral("refused by test")))
        << model.storeFailure().toStdString();

    ASSERT_EQ(newContact(model, QStringLiteral("ok"), QStringLiteral("A2")), 0);
    // A successful store clears the earlier message, so the form does not show an old failure
    // after a good save.
    EXPECT_EQ(model.storeFailure(), QString());
    // The refused change would also have set the address to B1. The link quality update that
    // follows looks for A2, so it reaches this row only if the whole change was dropped, title and
    // address alike.
    EXPECT_EQ(modContact(model, QStringLiteral("ok"), QString(), QString(), QStringLiteral("bad"),
                         true, true),
              -1);
    EXPECT_EQ(stored(QStringLiteral("ok"), "title"), QStringLiteral("Dr"));
    // A later change does not carry the refused one along.
    model.updateLqa(QStringLiteral("A2"), 7000000, 1, 2, 3, 4);
    EXPECT_EQ(stored(QStringLiteral("ok"), "title"), QStringLiteral("Dr"));
    EXPECT_EQ(stored(QStringLiteral("ok"), "lqa"), QStringLiteral("3"));
}

TEST_F(ContactModelTest, LinkQualityGoesToAWholeCommaSeparatedAddress) {
    add({QStringLiteral("Semi"), QStringLiteral("1234;5678")});
    add({QStringLiteral("Long"), QStringLiteral("12345")});
    add({QStringLiteral("Two"), QStringLiteral("5678,1234")});
    SqlContactModel model;
    // Addresses are split at commas only and compared whole. "5678,1234" has 1234 as its second
    // part and is updated. "1234;5678" counts as one address because of the semicolon, and 12345
    // merely contains the number, so both stay at 0.
    EXPECT_EQ(model.updateLqa(QStringLiteral("1234"), 7102500, 3, 20, 88, 1700000000), 0);
    EXPECT_EQ(stored(QStringLiteral("Two"), "lqa"), QStringLiteral("88"));
    EXPECT_EQ(stored(QStringLiteral("Two"), "frequency"), QStringLiteral("7102500"));
    EXPECT_EQ(stored(QStringLiteral("Two"), "timestamp"), QStringLiteral("1700000000"));
    EXPECT_EQ(stored(QStringLiteral("Semi"), "lqa"), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("Long"), "lqa"), QStringLiteral("0"));
}

TEST_F(ContactModelTest, AgeIsTheEngineClockMinusTheLastChange) {
    add({QStringLiteral("Al"), QStringLiteral("1"), QStringLiteral("N1"), QString(),
         QStringLiteral("--"), QStringLiteral("--"), 0, ui_test::fixed_now - 90});
    SqlContactModel model;
    // The contact was last changed 90 seconds before the fixed clock, so the age written to the
    // table is 90. The clock of the fixture stands still, which makes an exact number possible.
    EXPECT_EQ(model.updateAge(), 0);
    EXPECT_EQ(stored(QStringLiteral("Al"), "age"), QStringLiteral("90"));
}

TEST_F(ContactModelTest, SearchIsCaseInsensitiveAndCoversTypes) {
    add({QStringLiteral("BOBBY"), QStringLiteral("1")});
    add({QStringLiteral("Carl"), QStringLiteral("2"), QStringLiteral("N1"), QStringLiteral("bob")});
    add({QStringLiteral("Dave"), QStringLiteral("3")});
    add({QStringLiteral("O'Brien"), QStringLiteral("4")});
    add({QStringLiteral("Eve"), QStringLiteral("5"), QStringLiteral("NET_B"), QString(),
         QStringLiteral("--"), QStringLiteral("Mr 'X'")});
    SqlContactModel model;
    // The search text is given in mixed case. BOBBY matches by name and Carl only because his
    // types hold "bob".
    model.setFilterMatch(QStringLiteral("Bob"));
    EXPECT_EQ(roleValues(model, "name"), (QStringList{"BOBBY", "Carl"}));
    // A single quote in the search ends an SQL literal unless it is escaped. This case and the
    // next one, with quotes on both sides, would break the filter statement and leave the view
    // wrong or empty if the text were pasted in unchanged.
    model.setFilterMatch(QStringLiteral("o'b"));
    EXPECT_EQ(roleValues(model, "name"), QStringList{QStringLiteral("O'Brien")});
    model.setFilterMatch(QStringLiteral("'x'"));
    EXPECT_EQ(roleValues(model, "name"), QStringList{QStringLiteral("Eve")});
    model.setFilterMatch(QString());
    EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(ContactModelTest, SortsAndTheirReset) {
    add({QStringLiteral("B"), QStringLiteral("3"), QStringLiteral("N1"), QString(),
         QStringLiteral("--"), QStringLiteral("--"), 50, 10});
    add({QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("N1"), QString(),
         QStringLiteral("--"), QStringLiteral("--"), 90, 5});
    add({QStringLiteral("C"), QStringLiteral("2"), QStringLiteral("N1"), QString(),
         QStringLiteral("--"), QStringLiteral("--"), 10, 30});
    SqlContactModel model;
    // Each entry is a sort and the name order expected after it; the null entry checks the order a
    // new model starts with. The entries run in turn on the same model, so each sort has to
    // replace the one before it. After resetSort() the order is C, B, A, which is not the initial
    // A, B, C.
    const struct {
        void (SqlContactModel::*sort)();
        QStringList names;
    } cases[] = {
        {nullptr, {"A", "B", "C"}},
        {&SqlContactModel::setSortAddressDescending, {"B", "C", "A"}},
        {&SqlContactModel::resetSort, {"C", "B", "A"}},
        {&SqlContactModel::setSortAddressAscending, {"A", "C", "B"}},
        {&SqlContactModel::setSortNameAscending, {"A", "B", "C"}},
        {&SqlContactModel::setSortNameDescending, {"C", "B", "A"}},
        {&SqlContactModel::setSortLqaDescending, {"A", "B", "C"}},
        {&SqlContactModel::setSortByLastHeard, {"C", "B", "A"}},
    };
    for (const auto& c : cases) {
        if (c.sort) (model.*c.sort)();
        EXPECT_EQ(roleValues(model, "name"), c.names);
    }
}

TEST_F(ContactModelTest, DeleteAllEmptiesTheTableAndKeepsTheSearch) {
    addMany(300);
    SqlContactModel model;
    model.setFilterMatch(QStringLiteral("c01"));
    // The search shows 100 of the 300 rows, C0100 to C0199, but every contact has to go, including
    // those hidden or not yet read.
    model.deleteAll();
    EXPECT_EQ(count(QStringLiteral("Contacts")), 0);
    // The exact filter text shows that the search survives the delete, with its text in lower
    // case. The two new rows below show that it still works: C0100 fits "c01" and D does not.
    EXPECT_EQ(model.filter(), QStringLiteral(
                                  "(LOWER(name) LIKE '%c01%') OR (types LIKE '%c01%') OR "
                                  "(networks LIKE '%c01%') OR (LOWER(notes) LIKE '%c01%') OR "
                                  "(LOWER(title) LIKE '%c01%')"));
    add({QStringLiteral("C0100"), QStringLiteral("1")});
    add({QStringLiteral("D"), QStringLiteral("2")});
    model.refresh();
    EXPECT_EQ(roleValues(model, "name"), QStringList{QStringLiteral("C0100")});
}

TEST_F(ContactModelTest, DeleteContactRemovesTheFirstOfThatNameInTheSelection) {
    addMany(300);
    add({QStringLiteral("C0299"), QStringLiteral("dup")});
    SqlContactModel model;
    // Two contacts share this name, so exactly one must go and 301 rows become 300. Both sort to
    // the end, past the first batch of 256, so the delete has to read further to find one.
    model.deleteContact(QStringLiteral("C0299"));
    EXPECT_EQ(count(QStringLiteral("Contacts"), QStringLiteral("name = 'C0299'")), 1);
    model.setFilterMatch(QStringLiteral("c00"));
    // Deleting works on the selection, unlike the look-ups. "c00" does not fit C0299, so nothing
    // is removed and 300 rows stay.
    model.deleteContact(QStringLiteral("C0299"));  // hidden by the search
    EXPECT_EQ(count(QStringLiteral("Contacts")), 300);
}

TEST_F(ContactModelTest, AddressListStartsWithTheOwnAddresses) {
    add({QStringLiteral("P"), QStringLiteral("X,Y")});
    add({QStringLiteral("Q"), QStringLiteral("Z")});
    SqlContactModel model;
    // The first entry holds the own addresses with an empty text in front of them. After it comes
    // one entry for each contact in name order, its addresses split at the commas, so "X,Y" gives
    // two.
    const QVariantList list = model.buildContactAddrList({QStringLiteral("A1")});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).toStringList(), (QStringList{"", "A1"}));
    EXPECT_EQ(list.at(1).toStringList(), (QStringList{"X", "Y"}));
    EXPECT_EQ(list.at(2).toStringList(), QStringList{QStringLiteral("Z")});
}

TEST_F(ContactModelTest, RegistryFollowsTheNewestInstance) {
    EXPECT_EQ(SqlContactModel::instance(), nullptr);
    {
        SqlContactModel first;
        EXPECT_EQ(SqlContactModel::instance(), &first);
        {
            SqlContactModel second;
            EXPECT_EQ(SqlContactModel::instance(), &second);
        }
        // When the newest instance goes, the registry becomes empty and does not return to the
        // older one, although that one is still alive. A caller has to be ready for a null pointer
        // even while a model exists.
        EXPECT_EQ(SqlContactModel::instance(), nullptr);
    }
    EXPECT_EQ(SqlContactModel::instance(), nullptr);
}

// A code plug's directory: merged (a contact whose name is stored stays as
// it is) or in place of every contact, in one go; one contact the database
// refuses and the directory is as it was, every row of it.
TEST_F(ContactModelTest, LoadedContactsMergeOrReplaceWholeOrNotAtAll) {
    addMany(300);
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Contacts WHEN NEW.name = 'bad' "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    SqlContactModel model;
    model.setFilterMatch(QStringLiteral("c02"));
    for (const bool replace_all : {false, true}) {
        SCOPED_TRACE(replace_all);
        // Five values make a contact: name, title, addresses, networks and aqc. New stands before
        // the refused contact on purpose, so it may already be written when the refusal comes and
        // must then be taken back. With replace_all the 300 old rows have to be there again as
        // well.
        EXPECT_EQ(model.loadContacts({"New", "Dr", "n1", "HFN", true, "bad", "", "B1", "HFN",
                                      false},
                                     replace_all),
                  -1);
        EXPECT_EQ(count(QStringLiteral("Contacts")), 300);
        EXPECT_EQ(stored(QStringLiteral("New"), "name"), QStringLiteral("<none>"));
        EXPECT_FALSE(model.isDirty());
    }

    // Merge: the stored C0299 keeps its address; the new one is stored in
    // upper case with "--" for the details the plug does not hold.
    EXPECT_EQ(model.loadContacts({"C0299", "Mr", "x9", "HFN", false, "New", "Dr", "n1", "HFN",
                                  true},
                                 false),
              0);
    EXPECT_EQ(count(QStringLiteral("Contacts")), 301);
    EXPECT_EQ(stored(QStringLiteral("C0299"), "addresses"), QStringLiteral("A299"));
    EXPECT_EQ(stored(QStringLiteral("New"), "addresses"), QStringLiteral("N1"));
    EXPECT_EQ(stored(QStringLiteral("New"), "title"), QStringLiteral("Dr"));
    EXPECT_EQ(stored(QStringLiteral("New"), "grid"), QStringLiteral("--"));
    EXPECT_EQ(stored(QStringLiteral("New"), "aqc"), QStringLiteral("1"));

    // Replacing leaves Al as the only contact. He does not fit the search "c02" set at the start,
    // so the view is empty although the table is not.
    EXPECT_EQ(model.loadContacts({"Al", "", "a1", "N2", false}, true), 0);
    EXPECT_EQ(column(QStringLiteral("Contacts"), QStringLiteral("name"), QStringLiteral("name")),
              QStringList{QStringLiteral("Al")});
    // The search in force is put back.
    EXPECT_EQ(roleValues(model, "name"), QStringList());
}

// A code plug's directory of hundreds of contacts reaches the views in one
// reset, not one for each contact (each reset rebuilds every view of the
// directory, which froze the window for seconds); a name stored before or
// met twice in the plug is still kept once.
TEST_F(ContactModelTest, ALoadedDirectoryReachesItsViewsInOneReset) {
    addMany(10);
    SqlContactModel model;
    int resets = 0;
    // modelReset is the signal on which attached views rebuild themselves, so counting it measures
    // the work a load causes.
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QVariantList plug;
    for (int i = 0; i < 600; ++i)
        plug << QStringLiteral("L%1").arg(i) << QString() << QStringLiteral("l%1").arg(i)
             << QStringLiteral("HFN") << false;
    // The last two contacts are repeats: C0003 is among the ten rows stored before, and L7 was
    // already met in the plug. Neither may add a row or change an address, so the total is 10 +
    // 600 = 610.
    plug << QStringLiteral("C0003") << QString() << QStringLiteral("new") << QStringLiteral("HFN")
         << false;
    plug << QStringLiteral("L7") << QString() << QStringLiteral("again") << QStringLiteral("HFN")
         << true;

    EXPECT_EQ(model.loadContacts(plug, false), 0);
    // The plug holds 602 contacts, so a reset for each one would go far beyond this limit.
    EXPECT_LE(resets, 2);
    EXPECT_EQ(count(QStringLiteral("Contacts")), 610);
    EXPECT_EQ(stored(QStringLiteral("C0003"), "addresses"), QStringLiteral("A3"));
    EXPECT_EQ(stored(QStringLiteral("L7"), "addresses"), QStringLiteral("L7"));
    EXPECT_EQ(model.getCount(), 610);
}

}  // namespace
