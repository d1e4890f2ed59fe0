#pragma once
// The request convention shared by the seven handlers of `database`.
//
// A reply is the request itself with field 1 overwritten by OK (2) or
// ERR (1) and its result fields filled in, serialized and posted on the
// store's fixed reply mailbox (`reply_to` is never read). Every entry taken
// from a request mailbox is answered exactly once. An ERR reply of a store
// whose message has a `reason` carries SQLite's words for the statement of
// this request that failed, so that the operator reads why.

#include <cstddef>
#include <optional>
#include <string>

#include "bus/mailbox.h"
#include "messagetype.pb.h"
#include "statement.h"

namespace dbstore {

// Logs that an entry of `store` did not parse: one ERROR line under the
// handler's signature (`pretty_function` of the handler).
void report_unparsable(const char* pretty_function, const char* store, std::size_t bytes);

template <class Msg>
void post_reply(mailbox::mailbox& reply_box, Msg& msg) {
    std::string failure = dbsql::take_failure();
    if constexpr (requires { msg.set_reason(std::string()); }) {
        if (msg.type() == ERR && msg.reason().empty()) msg.set_reason(std::move(failure));
    }
    reply_box.post(msg.SerializeAsString());
}

// Parses one mailbox entry into a fresh message. An entry that does not
// parse (a string field that is not UTF-8, a truncated field) is answered
// ERR here, with a line naming the store, and nothing of it is acted on.
template <class Msg>
std::optional<Msg> parse_request(const std::string& entry, const char* store,
                                 mailbox::mailbox& reply_box, const char* pretty_function) {
    // A failure of an earlier request is no reason for this one.
    dbsql::take_failure();
    Msg msg;
    if (msg.ParseFromString(entry)) return msg;
    report_unparsable(pretty_function, store, entry.size());
    msg.Clear();
    msg.set_type(ERR);
    post_reply(reply_box, msg);
    return std::nullopt;
}

// The result code of a store operation's return value (0 success).
inline MessageType result_code(int rc) { return rc == 0 ? OK : ERR; }

}  // namespace dbstore
