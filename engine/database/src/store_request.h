#pragma once
// The request convention shared by the seven handlers of `database`.
//
// A reply is the request itself with field 1 overwritten by OK (2) or
// ERR (1) and its result fields filled in, serialized and posted on the
// store's fixed reply mailbox (`reply_to` is never read). Every entry taken
// from a request mailbox is answered exactly once.

#include <string>

#include "bus/mailbox.h"
#include "messagetype.pb.h"

namespace dbstore {

// Parses one mailbox entry into a fresh message. An entry that does not
// parse is handled as an empty message (type 0): the handler answers it as
// an unknown type instead of acting on the half that was read.
template <class Msg>
Msg parse_request(const std::string& entry) {
    Msg msg;
    if (!msg.ParseFromString(entry)) msg.Clear();
    return msg;
}

// The result code of a store operation's return value (0 success).
inline MessageType result_code(int rc) { return rc == 0 ? OK : ERR; }

template <class Msg>
void post_reply(mailbox::mailbox& reply_box, const Msg& msg) {
    reply_box.post(msg.SerializeAsString());
}

}  // namespace dbstore
