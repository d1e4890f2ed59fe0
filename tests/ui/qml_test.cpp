// The models as the QML sees them: created from "com.tevok.chat" 1.0 and
// called with every argument their pages pass.

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "ui/sql_all_activity_model.h"
#include "ui/sql_band_model.h"
#include "ui/sql_contact_model.h"
#include "ui/sql_conversation_model.h"
#include "ui/sql_my_calls_model.h"
#include "ui/sql_new_stations_model.h"
#include "ui_fixture.h"

namespace {

// Each test passes a piece of QML to run(), which builds it against the registered types and hands
// back the chosen properties. The models and the C++ checks share the default connection, so a
// test can prepare tables before run() and inspect them after it.
class QmlTest : public ui_test::UiDatabaseTest {
protected:
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // The types have to be registered before run() compiles a document that imports the
        // module. Registration belongs to the process and not to an engine, so the new engine in
        // each run() finds them.
        qmlRegisterType<SqlContactModel>("com.tevok.chat", 1, 0, "SqlContactModel");
        qmlRegisterType<SqlConversationModel>("com.tevok.chat", 1, 0, "SqlConversationModel");
        qmlRegisterType<SqlAllActivityModel>("com.tevok.chat", 1, 0, "SqlAllActivityModel");
        qmlRegisterType<SqlMyCallsModel>("com.tevok.chat", 1, 0, "SqlMyCallsModel");
        qmlRegisterType<SqlNewStationsModel>("com.tevok.chat", 1, 0, "SqlNewStationsModel");
        qmlRegisterType<SqlBandModel>("com.tevok.chat", 1, 0, "SqlBandModel");
    }

    // Creates `body` inside a QtObject that imports the module; the
    // properties named in `results` are read back after Component.onCompleted.
    QVariantMap run(const QByteArray& body, const QStringList& results) {
        // Locals are destroyed in reverse order: root with its models first, then the component,
        // then the engine. The models are therefore gone before TearDown() closes the connection,
        // and the returned map holds values that do not depend on them.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The document comes from memory. The URL gives it a base address and a name for error
        // messages; nothing is loaded from it.
        component.setData("import QtQml 2.15\nimport com.tevok.chat 1.0\nQtObject {\n" + body +
                              "\n}\n",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // Component.onCompleted runs inside create(), so the properties have their final values
        // when it returns. A document that fails to compile gives a null root.
        std::unique_ptr<QObject> root(component.create());
        // GoogleTest's ASSERT macros work only in functions that return void, so this is an
        // EXPECT, followed by a test of root. On failure the map is empty and its values read as
        // 0.
        EXPECT_TRUE(root) << component.errorString().toStdString();
        QVariantMap out;
        if (root)
            for (const QString& name : results)
                out.insert(name, root->property(name.toUtf8().constData()));
        return out;
    }
};

TEST_F(QmlTest, ContactModelTakesItsLongArgumentLists) {
    // The three calls pass 19, 18 and 22 arguments; the second leaves out the last one, so
    // newContact() must accept both forms. The results start at -100 so that a handler stopped by
    // an error is not mistaken for the expected 0.
    const QVariantMap r = run(R"(
        property SqlContactModel contacts: SqlContactModel {}
        property int added: -100
        property int added_without_aqc: -100
        property int changed: -100
        property int count: -100
        Component.onCompleted: {
            added = contacts.newContact("A1", "N1", "", 1, 2, 3, 4, "Al", "--", "--", "--", "--",
                                        "--", "--", "--", "--", "--", "--", true)
            added_without_aqc = contacts.newContact("B1", "N1", "", 1, 2, 3, 4, "Bo", "--", "--",
                                        "--", "--", "--", "--", "--", "--", "--", "--")
            changed = contacts.modContact("A2", "N1", "", 1, 2, 3, 4, "Al", "Al", "Dr", "--", "--",
                                          "--", "--", "--", "--", "--", "--", "--", false, true,
                                          true)
            count = contacts.getCount()
        })",
                              {"added", "added_without_aqc", "changed", "count"});
    EXPECT_EQ(r.value("added").toInt(), 0);
    EXPECT_EQ(r.value("added_without_aqc").toInt(), 0);
    EXPECT_EQ(r.value("changed").toInt(), 0);
    EXPECT_EQ(r.value("count").toInt(), 2);
    // Reads the table itself to show that modContact() reached the stored row: the title is now
    // Dr, and aqc is 0 after the contact was added with true.
    EXPECT_EQ(count(QStringLiteral("Contacts"), QStringLiteral("title = 'Dr' AND aqc = 0")), 1);
}

TEST_F(QmlTest, ConversationViewOpensAConversationAsThePagesDo) {
    // The table and its one row are made with plain SQL before run(), so they exist when the view
    // is created and reads them.
    exec(QStringLiteral("CREATE TABLE Conversations ('author' TEXT NOT NULL,'recipient' TEXT NOT "
                        "NULL,'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' "
                        "INTEGER,'name' TEXT,'network' TEXT)"));
    exec(QStringLiteral("INSERT INTO Conversations VALUES ('Bob','Me','t','hello',1,'--','None')"));
    // The view starts with recipient "Me" and is switched to "Bob" by calls, network first. The
    // row from Bob to Me must then be listed; rows starts at -1, so an uncalled handler differs
    // from an empty conversation.
    const QVariantMap r = run(R"(
        property SqlConversationModel view: SqlConversationModel { recipient: "Me"; network: "None" }
        property string recipient
        property string network: view.network
        property int rows: -1
        Component.onCompleted: {
            view.setNetwork("None")
            view.setRecipient("Bob")
            recipient = view.recipient
            rows = view.rowCount()
        })",
                              {"recipient", "network", "rows"});
    EXPECT_EQ(r.value("recipient").toString(), QStringLiteral("Bob"));
    EXPECT_EQ(r.value("network").toString(), QStringLiteral("None"));
    EXPECT_EQ(r.value("rows").toInt(), 1);
}

TEST_F(QmlTest, ActivityModelsTakeTheEventsThePagesLog) {
    // Each model logs the same station and reports through its own count. The call passes status 0
    // and inbound true, which makes it a missed one, so missed must be 1. The band result starts
    // at -100 because 0 is the value expected from newBand().
    const QVariantMap r = run(R"(
        property SqlAllActivityModel activity: SqlAllActivityModel {}
        property SqlMyCallsModel myCalls: SqlMyCallsModel {}
        property SqlNewStationsModel newStations: SqlNewStationsModel {}
        property SqlBandModel bands: SqlBandModel {}
        property int band: -100
        property int missed: -100
        property int stations: -100
        property int events: -100
        Component.onCompleted: {
            activity.newEvent("K6X", "--", "--", "1234", 6, 0, 0, 7102500, "CH1", "MAIN", 0, 120,
                              1, "", 1700000000, false, "local")
            activity.setFilterMatch("k6x", 60)
            events = activity.getCount()
            myCalls.newEvent("K6X", "--", 6, 0, 0, 7102500, "CH1", "MAIN", 0, 120, 0, "",
                             1700000000, true)
            missed = myCalls.getMissedCount()
            newStations.newEvent("K6X", 6, 0, 0, 7102500, "CH1", "MAIN", 0, 120, 1, "", 1700000000)
            stations = newStations.getCount()
            band = bands.newBand("40m", 7000000, 7300000, 1, 1)
        })",
                              {"band", "missed", "stations", "events"});
    EXPECT_EQ(r.value("events").toInt(), 1);
    EXPECT_EQ(r.value("missed").toInt(), 1);
    EXPECT_EQ(r.value("stations").toInt(), 1);
    EXPECT_EQ(r.value("band").toInt(), 0);
}

}  // namespace
