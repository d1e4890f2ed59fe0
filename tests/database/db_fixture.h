#pragma once
// Shared fixture of the database tests: a fresh directory per test, the
// mailboxes of every store emptied before and after, a request helper, the
// engine's log lines split into level, signature and text, and a direct
// look into a store file.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "database/database.h"

namespace dbtest {

namespace fs = std::filesystem;

struct log_entry {
    std::string level;      // "INFO", "ERROR", ...
    std::string signature;  // empty for INFO
    std::string text;
};

// Every mailbox a store reads or writes.
inline std::vector<mailbox::mailbox*> store_mailboxes() {
    using namespace mailbox;
    return {&settingsdb_ctrl_req,  &settingsdb_ctrl_rep,    &settingsdb_events_modem,
            &settingsdb_events_rd, &settingsdb_events_lc,   &settingsdb_events_be,
            &lqadb_ctrl_req,       &lqadb_ctrl_rep,         &addressdb_ctrl_req,
            &addressdb_ctrl_rep,   &addressdb_events_lc,    &capsdb_ctrl_req,
            &capsdb_ctrl_rep,      &channeldb_ctrl_req,     &channeldb_ctrl_rep,
            &channeldb_events_lc,  &channeldb_events_rc,    &networkdb_ctrl_req,
            &networkdb_ctrl_rep,   &networkdb_events_lc,    &networkdb_events_rc,
            &alenetdb_ctrl_req,    &alenetdb_ctrl_rep,      &alenetdb_events_lc,
            &alenetdb_events_rc,   &contactdb_ctrl_req,     &mailbox::log};
}

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("database_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        for (auto* box : store_mailboxes()) bus::drain(*box);
    }

    void TearDown() override {
        db.reset();
        for (auto* box : store_mailboxes()) bus::drain(*box);
        fs::remove_all(dir);
    }

    void open() { db = std::make_unique<database>(dir.string()); }
    void restart() {
        db.reset();
        open();
    }

    // One exchange on a request pair. The time-out only keeps a broken store
    // from hanging the run; a working one answers within milliseconds.
    static std::string ask(std::mutex& lock, mailbox::mailbox& req, mailbox::mailbox& rep,
                           const std::string& entry) {
        static const std::atomic<bool> running{true};
        const bus::reply r = bus::request_for(lock, req, rep, entry, running, 5000);
        EXPECT_EQ(r.status, bus::reply_status::ok) << "no reply on " << rep.name();
        return r.message;
    }

    // Waits (real time, at most 5 s) until the mailbox holds an entry.
    static bool wait_for_entry(mailbox::mailbox& box) {
        for (int i = 0; i < 5000 && box.empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !box.empty();
    }

    // Takes every entry of the mailbox, oldest first, as raw bytes.
    static std::vector<std::string> take_entries(mailbox::mailbox& box) {
        std::vector<std::string> out;
        std::string entry;
        while (!box.empty()) {
            box.get(entry);
            out.push_back(entry);
        }
        return out;
    }

    // Takes every line posted on the log mailbox so far.
    static std::vector<log_entry> take_log() {
        static const std::regex line_re(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[([A-Z ]+)\] (.*)\n$)");
        static const std::regex signed_re(R"(^(.*?\)):\d+ (.*)$)");
        std::vector<log_entry> out;
        std::string raw;
        while (!mailbox::log.empty()) {
            mailbox::log.get(raw);
            std::smatch m;
            if (!std::regex_match(raw, m, line_re)) {
                ADD_FAILURE() << "malformed log line: " << raw;
                continue;
            }
            log_entry e{m[1], "", m[2]};
            std::smatch s;
            const std::string rest = m[2];
            if (e.level != "INFO" && std::regex_match(rest, s, signed_re)) {
                e.signature = s[1];
                e.text = s[2];
            }
            out.push_back(e);
        }
        return out;
    }

    static std::vector<std::string> texts(const std::vector<log_entry>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.level + " " + l.text);
        return out;
    }

    // Rows of a query on one store file, read with a connection of our own;
    // every column as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& file, const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2((dir / file).c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << file;
            sqlite3_close(conn);
            return out;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(conn);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* p = sqlite3_column_text(st, i);
                row.push_back(p ? std::string(reinterpret_cast<const char*>(p),
                                              static_cast<size_t>(sqlite3_column_bytes(st, i)))
                                : "<null>");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(conn);
        return out;
    }

    // Runs statements on one store file with a connection of our own, as
    // another program would (a trigger that refuses a change, a dropped table).
    void exec(const std::string& file, const std::string& sql) {
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open((dir / file).c_str(), &conn), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(conn);
        sqlite3_close(conn);
    }

    fs::path dir;
    std::unique_ptr<database> db;
};

}  // namespace dbtest
