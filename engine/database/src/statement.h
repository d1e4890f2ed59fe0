#pragma once
// Helpers shared by the stores of `database`. Every store file uses these and
// nothing else to reach SQLite.
//
// Values are never pasted into statement text: write "?1", "?2", ... where
// the value goes and pass the values in that order. Text is bound as text
// (quotes, semicolons and any UTF-8 stay as they are), integers and bools as
// 64-bit integers, floating point as real.
//
//   // a change: true when the statement stepped to SQLITE_DONE
//   if (!dbsql::run(settings_db_,
//                   "REPLACE INTO SETTINGS (config_name,config_value) VALUES (?1,?2);",
//                   name, value)) { ULOG_ERROR("..."); return -1; }
//
//   // a query: step() gives SQLITE_ROW per row; columns by index
//   dbsql::statement q(channel_db_, "SELECT * FROM CHANNEL WHERE (name == ?1);");
//   q.bind_all(name);
//   while (q.step() == SQLITE_ROW) { q.text(0); q.integer(1); q.integer64(2); }
//
//   // several statements that must all happen or none (a modify):
//   int rc = dbsql::in_transaction(network_db_, [&] {
//       if (!dbsql::run(network_db_, "DELETE ...", name)) return -1;
//       return dbsql::run(network_db_, "INSERT ...", ...) ? 0 : -1;
//   });
//
// The request side of every handler (see store_request.h):
//
//   auto msg = dbstore::parse_request<ChannelDbCtrlMsg>(request);
//   switch (msg.type()) { ... default: <the store's unknown-type line>; rc = -1; }
//   msg.set_type(dbstore::result_code(rc));
//   <change event, when the store posts one>
//   dbstore::post_reply(mailbox::channeldb_ctrl_rep, msg);

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace dbsql {

// One prepared statement, finalized when it goes out of scope. A statement
// that failed to prepare steps to SQLITE_MISUSE: a change fails, a query
// returns no rows.
class statement {
public:
    statement(sqlite3* db, std::string_view sql);
    ~statement();

    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    bool prepared() const { return stmt_ != nullptr; }

    // Binds the values to ?1, ?2, ... in order.
    template <class... Values>
    statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    void bind_text(int index, std::string_view text);
    void bind_integer(int index, int64_t value);
    void bind_real(int index, double value);

    template <class T>
    void bind(int index, const T& value) {
        if constexpr (std::is_integral_v<T>) {
            static_assert(!(std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)),
                          "a 64-bit unsigned value does not fit an SQLite integer");
            bind_integer(index, static_cast<int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            bind_real(index, static_cast<double>(value));
        } else {
            bind_text(index, std::string_view(value));
        }
    }

    // sqlite3_step; SQLITE_MISUSE when the statement is not prepared.
    int step();

    // Columns of the current row by index. NULL reads as "" / 0; text as
    // valid UTF-8 (bus::to_wire_text).
    std::string text(int column) const;
    int integer(int column) const;
    int64_t integer64(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Prepares sql, binds the values to ?1, ?2, ... and steps it once. True when
// the step returned SQLITE_DONE (the success of a change statement).
template <class... Values>
bool run(sqlite3* db, std::string_view sql, const Values&... values) {
    statement s(db, sql);
    s.bind_all(values...);
    return s.step() == SQLITE_DONE;
}

// The store's own words for the last statement of this thread that failed
// to prepare or to step (SQLite's message, "attempt to write a readonly
// database" and the like), empty when none failed since the last take.
// A request's handler takes it for an ERR reply (store_request.h).
std::string take_failure();

// Runs `work` as one transaction: committed when it returns 0, rolled back
// otherwise. Returns work's result, or -1 when the transaction could not be
// begun or committed (nothing of it is then kept).
int in_transaction(sqlite3* db, const std::function<int()>& work);

}  // namespace dbsql
