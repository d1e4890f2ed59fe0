// The LQA store: link-quality records in LQA (lqa.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "lqadbctrlmsg.pb.h"
#include "store_request.h"

void database::lqa_events(const std::string& request) {
    auto msg = dbstore::parse_request<LqaDbCtrlMsg>(request);
    switch (msg.type()) {
    // The store's requests are not served yet: every type is answered ERR.
    default:
        ULOG_INFO("unhandled LQA DB control message type " << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::lqadb_ctrl_rep, msg);
}
