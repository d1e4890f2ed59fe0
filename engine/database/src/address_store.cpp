// The address store: the station's own ALE addresses in ADDRESS (address.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "addressdbctrlmsg.pb.h"
#include "store_request.h"

void database::address_events(const std::string& request) {
    auto msg = dbstore::parse_request<AddressDbCtrlMsg>(request);
    switch (msg.type()) {
    // The store's requests are not served yet: every type is answered ERR.
    default:
        ULOG_ERROR("unhandled Address DB control message type " << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::addressdb_ctrl_rep, msg);
}
