// The network store: scan networks in NETWORK (network.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "networkdbctrlmsg.pb.h"
#include "store_request.h"

void database::network_events(const std::string& request) {
    auto msg = dbstore::parse_request<NetworkDbCtrlMsg>(request);
    switch (msg.type()) {
    // The store's requests are not served yet: every type is answered ERR.
    default:
        ULOG_ERROR("unhandled Network DB control message type " << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::networkdb_ctrl_rep, msg);
}
