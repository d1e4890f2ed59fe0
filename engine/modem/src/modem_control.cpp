// Control requests and events taken by the control loop.

#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "bus/registry.h"
#include "modem/modem.h"

namespace ulmar {

void modem::encoder_control(const std::string& entry) {
    EncoderCtrlMsg msg;
    msg.ParseFromString(entry);
    msg.set_type(ERR);
    mailbox::encoder_ctrl_rep.post(msg.SerializeAsString());
}

void modem::decoder_control(const std::string& entry) {
    DecoderCtrlMsg msg;
    msg.ParseFromString(entry);
    msg.set_type(ERR);
    mailbox::decoder_ctrl_rep.post(msg.SerializeAsString());
}

void modem::sink_events_work(const std::string&) {}

void modem::cat_events(const std::string&) {}

void modem::lc_events(const std::string&) {}

}  // namespace ulmar
