// The channel store: channels in CHANNEL (channel.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "channeldbctrlmsg.pb.h"
#include "store_request.h"

void database::channel_events(const std::string& request) {
    auto msg = dbstore::parse_request<ChannelDbCtrlMsg>(request);
    switch (msg.type()) {
    // The store's requests are not served yet: every type is answered ERR.
    default:
        ULOG_INFO("unhandled Channel DB control message type" << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::channeldb_ctrl_rep, msg);
}
