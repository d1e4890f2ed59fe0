// Runner of the QML tests (Qt Quick Test). Every QML engine it creates gets
// the user-interface types, a fake "backend_stub" with its "bridgeSpy",
// the "qdplug" stand-in, "urlSpy" in place of the web browser, the default
// database connection on a temporary file and a temporary offline-storage
// folder for the configuration store.

#include <QDesktopServices>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

#include <clocale>
#include <memory>
#include <vector>

#include "app/shell.h"
#include "fake_backend_stub.h"
#include "ui_types.h"

// Takes the place of the system's web browser: notes every address the
// QML asks to open.
class url_recorder : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList opened() const { return opened_; }
    Q_INVOKABLE void clear() { opened_.clear(); }
public slots:
    void open(const QUrl& url) { opened_.push_back(url.toString()); }

private:
    QStringList opened_;
};

class qml_test_setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        // The application applied the user's locale; the program sets numbers
        // back to "C" at this point too.
        std::setlocale(LC_NUMERIC, "C");
        // Window geometry goes to the test's own folder.
        qputenv("XDG_CONFIG_HOME", storage_.filePath(QStringLiteral("config")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("ulmar-qml-test"));
        QCoreApplication::setApplicationName(QStringLiteral("ULMAR"));
        shell::register_qml_types();
        for (const char* scheme : {"http", "https", "geo", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls_, "open");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(storage_.filePath(QStringLiteral("ui.sqlite3")));
        db.open();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->setOfflineStoragePath(storage_.filePath(QStringLiteral("offline")));
        auto stub = std::make_unique<fake_backend_stub>();
        auto spy = std::make_unique<bridge_spy>(stub.get());
        QObject::connect(engine, &QQmlEngine::quit, spy.get(), &bridge_spy::noteQuit);
        engine->rootContext()->setContextProperty(QStringLiteral("backend_stub"), stub.get());
        engine->rootContext()->setContextProperty(QStringLiteral("bridgeSpy"), spy.get());
        engine->rootContext()->setContextProperty(QStringLiteral("qdplug"), &loader_);
        engine->rootContext()->setContextProperty(QStringLiteral("testStoragePath"),
                                                  storage_.path());
        engine->rootContext()->setContextProperty(QStringLiteral("urlSpy"), &urls_);
        stubs_.push_back(std::move(stub));
        spies_.push_back(std::move(spy));
    }

    void cleanupTestCase() {
        spies_.clear();
        for (auto& stub : stubs_) stub->clear_running();
        stubs_.clear();
    }

private:
    QTemporaryDir storage_;
    url_recorder urls_;
    QdCodePlugLoader loader_;
    std::vector<std::unique_ptr<fake_backend_stub>> stubs_;
    std::vector<std::unique_ptr<bridge_spy>> spies_;
};

QUICK_TEST_MAIN_WITH_SETUP(ulmar_qml, qml_test_setup)

#include "qml_test_main.moc"
