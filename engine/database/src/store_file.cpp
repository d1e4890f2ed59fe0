/*
 * Finds out whether an SQLite file is damaged and, if so, renames it so that its path is free for
 * a fresh file. set_aside_if_damaged runs check first, then takes an unused name from aside_name
 * and moves the file with its companions.
 */
#include "database/store_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace store_file {

namespace {

// The low byte of an extended result code is its primary code: SQLITE_CORRUPT_INDEX is 779, and
// 779 & 0xff is 11, SQLITE_CORRUPT.
bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// lstat does not follow links, so a dangling symbolic link also counts as a taken name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Sets damaged only for a corruption code or a quick_check result other than "ok". Other errors,
// such as a locked file, do not count as damage. A missing or empty file is not opened at all.
finding check(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return {};

    sqlite3* db = nullptr;
    // Read-write without create, so that a hot journal can be rolled back.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    finding out;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_stmt* stmt = nullptr;
        // One finding is enough to know; the whole list can be long.
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1);", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                const std::string result = text ? text : "";
                if (result != "ok") {
                    out.damaged = true;
                    out.reason = result;
                }
            } else if (is_damage(rc)) {
                out.damaged = true;
                out.reason = sqlite3_errmsg(db);
            }
        } else if (is_damage(rc)) {
            out.damaged = true;
            out.reason = sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
    } else if (is_damage(rc)) {
        out.damaged = true;
        out.reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    // The handle is closed even after a failed open, and only once reason holds its own copy of
    // the error text.
    sqlite3_close(db);
    return out;
}

// For "a.db" and now_ms 1000 the name is "a.db.damaged-19700101T000001Z"; if that or its journal
// exists, "-2" is added, then "-3".
std::string aside_name(const std::string& path, std::int64_t now_ms) {
    const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    for (int n = 2; exists(name) || exists(name + "-journal"); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

std::optional<set_aside> set_aside_if_damaged(const std::string& path, std::int64_t now_ms) {
    const finding found = check(path);
    if (!found.damaged) return std::nullopt;
    set_aside out;
    out.path = path;
    out.reason = found.reason;
    const std::string target = aside_name(path, now_ms);
    if (std::rename(path.c_str(), target.c_str()) != 0) {
        // On failure moved_to is not set, and the companions stay beside the file.
        out.error = std::strerror(errno);
        return out;
    }
    out.moved_to = target;
    // A journal left beside the file belongs to it: it goes along, and a
    // fresh file must not find it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        // SQLite finds these files by the database's name plus suffix, so they take the new name
        // too.
        const std::string companion = path + suffix;
        if (exists(companion)) std::rename(companion.c_str(), (target + suffix).c_str());
    }
    return out;
}

}  // namespace store_file
