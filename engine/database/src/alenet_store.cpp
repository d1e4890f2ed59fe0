// The ALE-net store: ALE nets in ALENET (alenet.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "alenetdbctrlmsg.pb.h"
#include "store_request.h"

void database::alenet_events(const std::string& request) {
    auto msg = dbstore::parse_request<AleNetDbCtrlMsg>(request);
    switch (msg.type()) {
    // The store's requests are not served yet: every type is answered ERR.
    default:
        ULOG_ERROR("unhandled AleNet DB control message type " << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::alenetdb_ctrl_rep, msg);
}
