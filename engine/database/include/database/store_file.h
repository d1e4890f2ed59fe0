#pragma once
// SQLite store files that cannot be read: found before a store opens its
// file, moved aside under a name that says so and when, and kept for the
// operator; the store then starts with a fresh file.
//
// `database` checks its seven files this way, and the program its window's
// two stores (the table database and the configuration store) before they
// are opened. Any thread; two threads must not work on the same file.
//
// A file counts as damaged when SQLite finds it is no database or reads it
// as malformed: its header, a page that is missing (a file cut short) or a
// b-tree that does not hold together (PRAGMA quick_check, which reads every
// page once: about 2 ms per megabyte the system holds in its cache, so 20 ms
// for an LQA history of 100,000 rows). A journal left by a program
// that ended in the middle of a change is rolled back first, as any open
// would; that is no damage. A file that cannot be opened at all (no
// permission, a busy lock, an I/O error) is not damaged either: the store's
// own open then fails and says why.

#include <cstdint>
#include <optional>
#include <string>

namespace store_file {

// What the check found.
struct finding {
    bool damaged = false;
    // SQLite's words for the damage ("file is not a database", "database
    // disk image is malformed", or quick_check's first finding).
    std::string reason;
};

// Checks the file at `path`; an absent or empty file is sound (SQLite
// makes a fresh database of it).
finding check(const std::string& path);

// "<path>.damaged-<UTC time as YYYYMMDDTHHMMSSZ>", with "-2", "-3" ...
// behind when that name is taken; `now_ms` in ms since 1970.
std::string aside_name(const std::string& path, std::int64_t now_ms);

// A damaged file, moved aside.
struct set_aside {
    std::string path;      // where the store's file was (and its fresh file will be)
    std::string moved_to;  // where the damaged file lies now; empty when it could not be moved
    std::string reason;    // the check's finding
    std::string error;     // why it could not be moved, when it could not
};

// Checks `path` and, when it is damaged, renames it (and its journal
// files, "-journal", "-wal", "-shm", which keep their suffix behind the new
// name so that sqlite3 still finds them) to aside_name(path, now_ms).
// Nothing when the file is sound.
std::optional<set_aside> set_aside_if_damaged(const std::string& path, std::int64_t now_ms);

}  // namespace store_file
