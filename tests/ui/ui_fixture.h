/*
 * Gives a test its own SQLite file and a clock that stands still, both in place before the test
 * body runs. Code under test and the query helpers meet on Qt's default connection, so neither has
 * to be handed a database. A derived fixture calls the base SetUp() before it builds a model, and
 * the models must be gone when TearDown() removes the connection. The helpers of the fixture read
 * tables directly, while roleValues() reads what a model shows, so a test can compare the two.
 */
#pragma once
// A temporary user-interface database as Qt's default connection, the
// application object the SQL driver and QML need, and a fixed engine clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <memory>
#include <ostream>

#include "bus/clock.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ui_test {

inline QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // The object is created once, shared by the tests of the process and not deleted here; if one
    // already exists, app stays null and that one is returned.
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// 2024-03-05 14:32:00 UTC.
constexpr std::int64_t fixed_now = 1709649120;

class UiDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(dir_.isValid());
        // SQL drivers are plugins, which need the application object from the first line. Without
        // a connection name this becomes the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // Fixtures write hundreds of rows one statement at a time.
        exec(QStringLiteral("PRAGMA synchronous = OFF"));
    }

    void TearDown() override {
        QSqlDatabase::database().close();
        // Qt warns if a connection is removed while a query or handle still uses it. The temporary
        // handle above ends with its statement, and the locals of a test are gone by now.
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }

    QString path() const { return dir_.filePath(QStringLiteral("ui.sqlite3")); }

    // Runs one statement on the default connection; values bind to "?".
    static QSqlQuery exec(const QString& statement, const QVariantList& values = {}) {
        QSqlQuery q(QSqlDatabase::database());
        EXPECT_TRUE(q.prepare(statement)) << q.lastError().text().toStdString();
        for (const QVariant& v : values) q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << statement.toStdString() << ": "
                              << q.lastError().text().toStdString();
        return q;
    }

    static int count(const QString& table, const QString& where = QString()) {
        QSqlQuery q = exec(QStringLiteral("SELECT COUNT(*) FROM ") + table +
                           (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
        // COUNT(*) yields one row even for an empty table, so -1 means that the statement failed.
        return q.next() ? q.value(0).toInt() : -1;
    }

    // One column of a table, in the given order.
    static QStringList column(const QString& table, const QString& name, const QString& order) {
        // Table and column names cannot be bound to "?", so they are put in as text; arg() with
        // three values fills them in one pass.
        QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(name, table, order));
        QStringList out;
        while (q.next()) out << q.value(0).toString();
        return out;
    }

    static QString createText(const QString& table) {
        QSqlQuery q = exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {table});
        return q.next() ? q.value(0).toString() : QString();
    }

    void advance(std::chrono::seconds s) { clock_.advance(s); }

    QTemporaryDir dir_;
    bus::manual_clock clock_{bus::time_point{std::chrono::seconds{fixed_now}}};
    // Declared after clock_ because it is built from it; it is also destroyed first.
    bus::scoped_clock scoped_clock_{clock_};
};

// Collects the Qt debug and warning lines written while it lives.
class MessageLog {
public:
    MessageLog() {
        lines().clear();
        // A message handler is a plain function without an object, hence the static list.
        // Constructing a second log clears the lines of the first.
        previous_ = qInstallMessageHandler(&MessageLog::take);
    }
    ~MessageLog() { qInstallMessageHandler(previous_); }
    // A copy would put the previous handler back a second time, possibly while the other log is
    // still collecting.
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    bool contains(const QString& part) const {
        for (const QString& line : lines())
            if (line.contains(part)) return true;
        return false;
    }
    int size() const { return lines().size(); }
    std::string text() const { return lines().join(QLatin1Char('\n')).toStdString(); }

private:
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static void take(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines() << message;
    }
    QtMessageHandler previous_;
};

// The values of one role for every row a model holds.
template <typename Model>
QStringList roleValues(const Model& model, const char* role) {
    // Looks the role number up by its name; an unknown name gives -1.
    const int r = model.roleNames().key(role, -1);
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row, 0), r).toString();
    return out;
}

}  // namespace ui_test
