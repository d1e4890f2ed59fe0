// linkcontroller: the transmit-request handler, until the call procedures
// are part of the build. A transmit request is refused (never answered OK
// for a burst that was not sent).
#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

void linkcontroller::encoder_msg_handler(const std::string& msg, bool reply) {
    LinkControllerTxMsg request;
    request.ParseFromString(msg);
    ULOG_WARNING("transmit requests are not handled in this build: answered ERR");
    deliver_txmsg_rep_err(request, reply);
}
