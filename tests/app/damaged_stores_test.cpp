// The whole program in this process, started on store files damaged while
// it was down: the window's activity store, its settings store and the
// engine's stores. Each is moved aside and kept, a fresh store takes its
// place, the program and its window keep running, and the window tells the
// operator which store, what was lost and where the damaged file lies.

#include <QAction>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>

#include "app/backend_stub_qt.h"
#include "in_process.h"
#include "program_fixture.h"
#include "ui/sql_contact_model.h"

namespace apptest {
namespace {

// A store file (in place of any there) with one table of `rows` rows of
// 100 bytes.
void make_store(const fs::path& file, const char* table, int rows) {
    fs::create_directories(file.parent_path());
    fs::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql = std::string("BEGIN; CREATE TABLE ") + table + "(x TEXT);";
    for (int i = 0; i < rows; ++i) sql += std::string("INSERT INTO ") + table + " VALUES (hex(randomblob(50)));";
    sql += "COMMIT;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void cut_in_half(const fs::path& file) {
    const std::string bytes = bytes_of(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
}

// The files beside `file` that hold its damaged copy.
std::vector<fs::path> set_aside(const fs::path& file) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) == 0)
            out.push_back(e.path());
    return out;
}

// What the window showed of the start: the store notice's text once it is
// open, whether the window was initialised, and what `then` found after.
struct shown {
    QString notice;
    bool initialized = false;
    bool finished = false;
};

shown run_until_told(const std::function<bool(const QString& notice)>& ready = {},
                     const std::function<void(QObject* root)>& then = {}) {
    shown out;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt&) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject* root = ui.root;
        play_script(root, ui.quit,
                    {[&out, &ready, root] {
                         QObject* notices = root->findChild<QObject*>(QStringLiteral("storeNotices"));
                         if (!notices || !notices->property("opened").toBool() ||
                             !root->property("initialized").toBool())
                             return false;
                         out.notice = notices->property("text").toString();
                         out.initialized = true;
                         return !ready || ready(out.notice);
                     },
                     [&then, root] {
                         if (then) then(root);
                         return true;
                     }},
                    out.finished);
    };
    EXPECT_EQ(run_quietly(hooks), 0);
    return out;
}

// The window's activity store cut in half: the program no longer ends at
// its first table; the models run on a fresh store.
TEST(DamagedStores, TheWindowStoreCutInHalfIsSetAsideToldAndStartedAfresh) {
    program_env env;
    env.store_loopback_settings();
    const fs::path file = env.data / "tevok.com" / "ULMAR" / "_1_7ulmar_1_1.sqlite3";
    make_store(file, "Contacts", 600);
    cut_in_half(file);
    const std::string damaged = bytes_of(file);
    env.enter();

    int count = -1;
    const shown s = run_until_told({}, [&count](QObject* root) {
        auto* contacts = root->findChild<SqlContactModel*>(QStringLiteral("contactModel"));
        ASSERT_NE(contacts, nullptr);
        EXPECT_EQ(contacts->newContact("K6X", "NET A", "", 0, 0, 0, 0, "Al", "--", "--", "--", "--",
                                       "--", "--", "--", "--", "--", "--", false),
                  0);
        count = contacts->getCount();
    });
    ASSERT_TRUE(s.finished);
    EXPECT_TRUE(s.initialized);
    EXPECT_EQ(count, 1) << "the models keep running on the fresh store";

    const auto aside = set_aside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(bytes_of(aside[0]), damaged) << "kept as it was found";
    EXPECT_TRUE(s.notice.contains(QStringLiteral("The window's activity store could not be read")))
        << s.notice.toStdString();
    EXPECT_TRUE(s.notice.contains(QString::fromStdString(aside[0].string()))) << s.notice.toStdString();
    EXPECT_TRUE(s.notice.contains(QStringLiteral("Load From File"))) << s.notice.toStdString();
}

// The window's own settings store (its LocalStorage database) damaged: the
// window is initialised all the same, on a fresh store.
TEST(DamagedStores, TheWindowSettingsStoreDamagedIsSetAsideToldAndTheWindowInitialised) {
    program_env env;
    env.store_loopback_settings();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash("SorvaneMessengerDB", QCryptographicHash::Md5).toHex());
    const fs::path databases = env.data / "tevok.com" / "ULMAR" / "QML" / "OfflineStorage" / "Databases";
    const fs::path file = databases / (hash.toStdString() + ".sqlite");
    make_store(file, "SorvaneMessengerConfig", 300);
    std::ofstream(databases / (hash.toStdString() + ".ini"))
        << "[General]\nDescription=Config Database for Sorvane Messenger\nDriver=QSQLITE\n"
           "EstimatedSize=1000000\nName=SorvaneMessengerDB\nVersion=1.0\n";
    {
        // Overwritten with random bytes past its header.
        std::string bytes = bytes_of(file);
        std::mt19937 random(11);
        for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    env.enter();

    const shown s = run_until_told();
    ASSERT_TRUE(s.finished);
    EXPECT_TRUE(s.initialized);
    const auto aside = set_aside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(s.notice.contains(QStringLiteral("The window's settings store could not be read")))
        << s.notice.toStdString();
    EXPECT_TRUE(s.notice.contains(QString::fromStdString(aside[0].string()))) << s.notice.toStdString();
}

// Engine stores damaged: the engine starts, rebuilds its LQA history, and
// the window tells what the engine found.
TEST(DamagedStores, EngineStoresDamagedAreToldOnScreenAndTheLqaStoreRebuilt) {
    program_env env;
    env.store_loopback_settings();
    const fs::path db = env.data / "tevok.com" / "db_1_7";
    make_store(db / "lqa.db", "LQA", 600);
    cut_in_half(db / "lqa.db");
    make_store(db / "channel.db", "CHANNEL", 300);
    {
        std::string bytes = bytes_of(db / "channel.db");
        for (std::size_t i = 0; i < 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
        std::ofstream(db / "channel.db", std::ios::binary | std::ios::trunc) << bytes;
    }
    env.enter();

    const shown s = run_until_told([](const QString& notice) {
        return notice.contains(QStringLiteral("LQA history")) && notice.contains(QStringLiteral("channels"));
    });
    ASSERT_TRUE(s.finished);
    for (const char* store : {"lqa.db", "channel.db"}) {
        SCOPED_TRACE(store);
        const auto aside = set_aside(db / store);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(s.notice.contains(QString::fromStdString(aside[0].string()))) << s.notice.toStdString();
    }
    EXPECT_TRUE(s.notice.contains(QStringLiteral("The LQA history store could not be read")));
    EXPECT_TRUE(s.notice.contains(QStringLiteral("The channels store could not be read")));
    EXPECT_TRUE(s.notice.contains(QStringLiteral("Every channel was lost.")));

    // The rebuilt LQA store is a sound one with its table.
    sqlite3* lqa = nullptr;
    ASSERT_EQ(sqlite3_open((db / "lqa.db").c_str(), &lqa), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(lqa, "SELECT count(*) FROM LQA;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(lqa);
}

// An engine store that cannot be opened at all (a folder in its place): the
// start cannot go on, and on a desktop the operator is told in a window
// before the program ends with -1 (before, it ended at once, its lines on
// standard error only).
TEST(DamagedStoresOnX, AnEngineThatCannotStartIsShownInADialogBeforeTheEnd) {
    program_env env;
    env.store_loopback_settings();
    fs::remove(env.data / "tevok.com" / "db_1_7" / "network.db");
    fs::create_directories(env.data / "tevok.com" / "db_1_7" / "network.db" / "inside");
    // The splash screen bears the same title: the window that matters is
    // the one the program waits on, after its lines, instead of ending.
    env.vars.erase("QT_QPA_PLATFORM");
    const std::string script =
        "\"$1\" 2>\"$2\" & pid=$!\n"
        "for i in $(seq 1 480); do\n"
        "  if grep -q 'NETWORK Database initialization failed!' \"$2\"; then\n"
        "    sleep 1\n"
        "    if kill -0 $pid 2>/dev/null && xwininfo -root -tree | grep -q '\"ULMAR\"'; then\n"
        "      echo DIALOG\n"
        "    fi\n"
        "    break\n"
        "  fi\n"
        "  sleep 0.25\n"
        "done\n"
        "kill $pid; wait $pid; cat \"$2\" >&2\n";
    const auto r = env.run("/usr/bin/xvfb-run",
                           {"-a", "-s", "-screen 0 1024x768x24", "/bin/sh", "-c", script, "sh",
                            ULMAR_PROGRAM, (env.root / "program.err").string()},
                           {}, std::chrono::seconds(180));
    EXPECT_TRUE(contains(r.out, "DIALOG")) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "NETWORK Database initialization failed!")) << r.err;
}

}  // namespace
}  // namespace apptest
