#include "statement.h"

#include <utility>

#include "bus/wire_text.h"

namespace dbsql {

namespace {

// Each store is served on the database's one thread; a thread of its own
// keeps the start-up calls of the engine host apart from it.
thread_local std::string last_failure;

void note_failure(sqlite3* db) {
    const char* words = db ? sqlite3_errmsg(db) : nullptr;
    last_failure = words ? words : "";
}

}  // namespace

std::string take_failure() { return std::exchange(last_failure, std::string()); }

statement::statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        note_failure(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

statement::~statement() { sqlite3_finalize(stmt_); }

void statement::bind_text(int index, std::string_view text) {
    // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's string may go.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void statement::bind_integer(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
}

void statement::bind_real(int index, double value) { sqlite3_bind_double(stmt_, index, value); }

int statement::step() {
    if (!stmt_) return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) note_failure(sqlite3_db_handle(stmt_));
    return rc;
}

std::string statement::text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    if (!p) return {};
    // The length, not the terminator: a stored value may hold a NUL byte.
    // Every text read goes into a reply's string field; a value an older
    // file or another program stored with bytes that are not UTF-8 must
    // still read, not fail the reply's parse.
    return bus::to_wire_text(std::string_view(reinterpret_cast<const char*>(p),
                                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
}

int statement::integer(int column) const { return sqlite3_column_int(stmt_, column); }

int64_t statement::integer64(int column) const { return sqlite3_column_int64(stmt_, column); }

double statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

int in_transaction(sqlite3* db, const std::function<int()>& work) {
    if (!run(db, "BEGIN IMMEDIATE;")) return -1;
    const int rc = work();
    if (rc == 0 && run(db, "COMMIT;")) return 0;
    // A failed statement may already have ended the transaction itself.
    if (!sqlite3_get_autocommit(db)) run(db, "ROLLBACK;");
    return rc == 0 ? -1 : rc;
}

}  // namespace dbsql
