#pragma once
// Shared fixture of the database tests: a fresh directory per test, the
// mailboxes of every store emptied before and after, a request helper, the
// engine's log lines split into level, signature and text, and a direct
// look into a store file. StoreTest adds one store's request pair and the
// events it posts.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

    // Takes every line posted on the log mailbox so far. The text is all
    // after the signature's line number, a line feed of its own included.
    static std::vector<log_entry> take_log() {
        static const std::regex line_re(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[([A-Z ]+)\] ([\s\S]*)\n$)");
        static const std::regex signed_re(R"(^(.*?\)):\d+ ([\s\S]*)$)");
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

    // Checks that exactly one line was logged since the last look: an ERROR
    // of `signature` saying `text`.
    static void expect_one_error(const std::string& signature, const std::string& text) {
        const auto log = take_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].level, "ERROR");
        EXPECT_EQ(log[0].signature, signature);
        EXPECT_EQ(log[0].text, text);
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

    // The rows of a query, each as its columns joined by `separator`.
    std::vector<std::string> joined_rows(const std::string& file, const std::string& sql,
                                         const std::string& separator = "|") {
        std::vector<std::string> out;
        for (const auto& r : rows(file, sql)) {
            std::string line = r.empty() ? "" : r[0];
            for (std::size_t i = 1; i < r.size(); ++i) line += separator + r[i];
            out.push_back(line);
        }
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

// Checks the event a request posted against the one expected; none
// expected: nothing posted.
template <class Event>
void expect_event(const std::optional<std::string>& posted, const std::optional<Event>& expected) {
    if (!expected) {
        EXPECT_FALSE(posted.has_value());
        return;
    }
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(*posted, expected->SerializeAsString());
}

// The database open with its start-up lines taken.
class OpenDatabaseTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        open();
        take_log();
    }
};

// A test of one store: the database open, and requests of type Msg on the
// store's request pair.
template <class Msg>
class StoreTest : public OpenDatabaseTest {
protected:
    StoreTest(std::mutex& lock, mailbox::mailbox& req, mailbox::mailbox& rep)
        : lock_(lock), req_(req), rep_(rep) {}

    // The reply's bytes.
    std::string exchange(const std::string& entry) { return ask(lock_, req_, rep_, entry); }
    Msg send(const std::string& entry) {
        Msg reply;
        EXPECT_TRUE(reply.ParseFromString(exchange(entry)));
        return reply;
    }
    Msg send(const Msg& request) { return send(request.SerializeAsString()); }

    // The one event a request posted: the same bytes on both subscribers,
    // already there when the reply arrived. Nothing when it posted none.
    static std::optional<std::string> take_one_event(mailbox::mailbox& lc, mailbox::mailbox& rc) {
        const auto lc_events = take_entries(lc);
        const auto rc_events = take_entries(rc);
        EXPECT_EQ(rc_events, lc_events) << "the same event on both subscribers";
        EXPECT_LE(lc_events.size(), 1u);
        if (lc_events.empty()) return std::nullopt;
        return lc_events[0];
    }

private:
    std::mutex& lock_;
    mailbox::mailbox& req_;
    mailbox::mailbox& rep_;
};

}  // namespace dbtest
