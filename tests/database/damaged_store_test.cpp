// Store files damaged while the program was down: each is moved aside and
// kept under a name that says so and when, the store starts afresh, and the
// operator's notice says which store, what was lost, where the file lies and,
// for data the station does not gather itself, how to get it back.

#include <fstream>
#include <random>

#include "bus/clock.h"
#include "database/store_file.h"
#include "db_fixture.h"

namespace dbtest {
namespace {

struct store_case {
    const char* file;
    const char* store;  // as the operator reads it
    bool rebuilt_by_station;
};

const store_case stores[] = {
    {"settings.db", "settings", false},     {"lqa.db", "LQA history", true},
    {"address.db", "own addresses", false}, {"caps.db", "station capabilities", true},
    {"channel.db", "channels", false},      {"network.db", "networks", false},
    {"alenet.db", "ALE nets", false},
};

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The three ways the files were found damaged: cut, overwritten, flipped.
struct damage {
    const char* name;
    std::string (*apply)(std::string bytes);
};

const damage damages[] = {
    {"cut in half", [](std::string b) { return b.substr(0, b.size() / 2); }},
    {"overwritten with random bytes",
     [](std::string b) {
         std::mt19937 random(7);
         for (char& c : b) c = static_cast<char>(random());
         return b;
     }},
    // The table's first page: its b-tree header no longer holds together.
    {"64 bytes flipped",
     [](std::string b) {
         for (std::size_t i = 4096; i < 4096 + 64 && i < b.size(); ++i) b[i] = static_cast<char>(~b[i]);
         return b;
     }},
};

class DamagedStore : public DatabaseTest {
protected:
    // Every store with rows enough to span a few pages: made once (each
    // row is a synced commit of its own), then copied into the test's
    // directory.
    void fill_every_store() {
        struct removed_at_exit {
            fs::path path;
            ~removed_at_exit() { fs::remove_all(path); }
        };
        static const removed_at_exit filled{[this] {
            open();
            for (int i = 0; i < 200; ++i) {
                const std::string n = std::to_string(i);
                db->modSetting("key" + n, std::string(40, 'v'));
                db->newRecord("ADDR" + n, "CH" + n, 7e6 + i, 10, 20, "local");
                db->newAddress("A" + n, "NET", 0);
                db->newCaps("ADDR" + n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1000);
                db->newChannel("CH" + n, 7e6 + i, "USB", 1, true, true, true, false);
                db->newNetwork("NET" + n, 1000, 6, 0, 0, "NONE", true, true, false, "CH1,CH2");
                db->newNet("GRP" + n, "G" + n, "NET", 1, 1, "A,B");
            }
            db.reset();
            const fs::path copy = fs::temp_directory_path() /
                                  ("damaged_store_filled_" + std::to_string(::getpid()));
            fs::remove_all(copy);
            fs::copy(dir, copy);
            return copy;
        }()};
        db.reset();
        fs::remove_all(dir);
        fs::copy(filled.path, dir);
        take_log();
    }
};

TEST_F(DamagedStore, EachStoreDamagedIsSetAsideKeptToldAndStartedAfresh) {
    for (const store_case& s : stores) {
        for (const damage& d : damages) {
            SCOPED_TRACE(std::string(s.file) + " " + d.name);
            fill_every_store();
            const fs::path file = dir / s.file;
            const std::string damaged = d.apply(bytes_of(file));
            write_bytes(file, damaged);

            ASSERT_NO_THROW(open()) << "a damaged store never stops the engine";
            ASSERT_EQ(db->damaged_stores().size(), 1u);
            const database::damaged_store& told = db->damaged_stores()[0];
            EXPECT_EQ(told.store, s.store);
            EXPECT_EQ(told.file, file.string());
            EXPECT_EQ(told.rebuilt_by_station, s.rebuilt_by_station);
            EXPECT_FALSE(told.reason.empty());

            // Kept as it was found, under a name that says so.
            ASSERT_EQ(fs::path(told.moved_to).parent_path(), dir);
            EXPECT_EQ(fs::path(told.moved_to).filename().string().rfind(std::string(s.file) + ".damaged-", 0), 0u)
                << told.moved_to;
            EXPECT_EQ(bytes_of(told.moved_to), damaged);

            // The notice names the store, the loss and where the file lies;
            // the stores the station does not rebuild say how to get it back.
            EXPECT_NE(told.notice.find(std::string("The ") + s.store + " store could not be read"),
                      std::string::npos) << told.notice;
            EXPECT_NE(told.notice.find("lost"), std::string::npos) << told.notice;
            EXPECT_NE(told.notice.find(told.moved_to), std::string::npos) << told.notice;
            EXPECT_EQ(told.notice.find("Load From File") != std::string::npos, !s.rebuilt_by_station)
                << told.notice;
            EXPECT_EQ(told.notice.find("sqlite3 \"" + told.moved_to + "\" .recover") != std::string::npos,
                      !s.rebuilt_by_station)
                << told.notice;
            const auto log = take_log();
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const log_entry& l) {
                return l.level == "WARNING" && l.text == told.notice;
            })) << "the notice is in the log too";

            // The fresh store works; the other stores kept their rows.
            EXPECT_EQ(rows(s.file, "PRAGMA quick_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
            EXPECT_EQ(db->modSetting("after", "1"), 0);
            EXPECT_EQ(db->newRecord("NEW", "CH", 7e6, 1, 2, "local"), 0);
            EXPECT_EQ(db->newChannel("NEW", 5e6, "USB", 1, true, true, true, false), 0);
            std::vector<ulmar::Channel> channels;
            db->getChannels(channels);
            EXPECT_EQ(channels.size(), std::string(s.file) == "channel.db" ? 1u : 201u);
            std::string value;
            db->getSetting("key7", value);
            EXPECT_EQ(value, std::string(s.file) == "settings.db" ? "" : std::string(40, 'v'));

            // Told once: the next start finds the fresh store sound.
            restart();
            EXPECT_TRUE(db->damaged_stores().empty());
        }
    }
}

TEST_F(DamagedStore, EveryDamagedStoreOfOneStartIsToldInOpeningOrder) {
    fill_every_store();
    for (const store_case& s : stores) write_bytes(dir / s.file, std::string(3000, 'x'));
    ASSERT_NO_THROW(open());
    ASSERT_EQ(db->damaged_stores().size(), std::size(stores));
    for (std::size_t i = 0; i < std::size(stores); ++i)
        EXPECT_EQ(db->damaged_stores()[i].store, stores[i].store);
}

// A journal left by a program that ended in the middle of a change is no
// damage: rolled back, the file keeps its rows and stays where it is.
TEST_F(DamagedStore, AHotJournalIsRolledBackNotSetAside) {
    fill_every_store();
    const fs::path file = dir / "channel.db";
    const std::string before = bytes_of(file);
    {
        // A change half written: the journal holds the old pages, the file
        // the new ones, and nobody committed.
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &conn), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(conn, "PRAGMA cache_size=1; BEGIN; DELETE FROM CHANNEL;", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(conn, "PRAGMA cache_spill=1; CREATE TABLE filler(x); INSERT INTO filler "
                                     "SELECT randomblob(1000) FROM CHANNEL LIMIT 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Copy the file and its journal as a crash would leave them.
        fs::copy_file(file, dir / "crash.db");
        if (fs::exists(dir / "channel.db-journal"))
            fs::copy_file(dir / "channel.db-journal", dir / "crash.db-journal");
        sqlite3_exec(conn, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(conn);
    }
    ASSERT_TRUE(fs::exists(dir / "crash.db-journal")) << "no hot journal to test with";
    fs::rename(dir / "crash.db", file);
    fs::rename(dir / "crash.db-journal", dir / "channel.db-journal");

    ASSERT_NO_THROW(open());
    EXPECT_TRUE(db->damaged_stores().empty());
    std::vector<ulmar::Channel> channels;
    db->getChannels(channels);
    EXPECT_EQ(channels.size(), 200u);
}

// ---- the file helper itself ----

TEST(StoreFile, AsideNamesSayDamagedAndWhenAndNeverTakeAnother) {
    const fs::path dir = fs::temp_directory_path() / ("store_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "x.db").string();
    // 2024-03-05 06:07:08.9 UTC
    const std::int64_t when = 1709618828900;
    EXPECT_EQ(store_file::aside_name(path, when), path + ".damaged-20240305T060708Z");
    std::ofstream(path + ".damaged-20240305T060708Z") << "taken";
    EXPECT_EQ(store_file::aside_name(path, when), path + ".damaged-20240305T060708Z-2");
    std::ofstream(path + ".damaged-20240305T060708Z-2-journal") << "taken";
    EXPECT_EQ(store_file::aside_name(path, when), path + ".damaged-20240305T060708Z-3");

    // Absent, empty and sound files are left alone; a damaged one goes aside.
    EXPECT_FALSE(store_file::set_aside_if_damaged((dir / "absent.db").string(), when));
    std::ofstream(dir / "empty.db").close();
    EXPECT_FALSE(store_file::set_aside_if_damaged((dir / "empty.db").string(), when));
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "sound.db").c_str(), &conn), SQLITE_OK);
    sqlite3_exec(conn, "CREATE TABLE t(x);", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
    EXPECT_FALSE(store_file::set_aside_if_damaged((dir / "sound.db").string(), when));
    EXPECT_TRUE(fs::exists(dir / "sound.db"));

    std::ofstream(path) << std::string(2048, 'x');
    // A journal that does not hold together goes at SQLite's first look; in
    // no case is one left where the fresh store would take it for its own.
    std::ofstream(path + "-journal") << "journal";
    const auto aside = store_file::set_aside_if_damaged(path, when);
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->path, path);
    EXPECT_EQ(aside->moved_to, path + ".damaged-20240305T060708Z-3");
    EXPECT_EQ(aside->reason, "file is not a database");
    EXPECT_TRUE(aside->error.empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "-journal"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dbtest
