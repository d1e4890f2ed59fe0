// linkcontroller: the three protocol handlers, until the ALE, AQC-ALE and
// selective-call procedures are part of the build. A transmit request is
// refused (never answered OK for a burst that was not sent); decodes and
// transmit-complete reports are taken and dropped.
#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

void linkcontroller::encoder_msg_handler(const std::string& msg, bool reply) {
    LinkControllerTxMsg request;
    request.ParseFromString(msg);
    ULOG_WARNING("transmit requests are not handled in this build: answered ERR");
    deliver_txmsg_rep_err(request, reply);
}

void linkcontroller::decoder_work(const std::string&) {}

void linkcontroller::sink_events_work(const std::string&) {}
