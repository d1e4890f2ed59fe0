// The capabilities store: the last capabilities report of each station in CAPS (caps.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "capsdbctrlmsg.pb.h"
#include "store_request.h"

void database::caps_events(const std::string& request) {
    auto msg = dbstore::parse_request<CapsDbCtrlMsg>(request);
    switch (msg.type()) {
    // The store's requests are not served yet: every type is answered ERR.
    default:
        ULOG_ERROR("unhandled Caps DB control message type " << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::capsdb_ctrl_rep, msg);
}
