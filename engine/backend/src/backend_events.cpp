// The event pump: the components' events and the log lines, taken by the
// control thread between its request passes (setting changes: backend_gps.cpp).

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "radio/radio_events.h"

namespace {

// The kind in field 1 of an event posted by one of the engine's components.
template <class Msg>
int kind_of(const std::string& entry) {
    Msg msg;
    msg.ParseFromString(entry);
    return msg.type();
}

}  // namespace

void backend::event_msg(int type, const std::string& payload) {
    std::lock_guard<std::mutex> publishing(publish_lock_);
    BackendMsg envelope;
    envelope.set_type(static_cast<MessageType>(type));
    envelope.set_payload(payload);
    const std::string bytes = envelope.SerializeAsString();
    std::lock_guard<std::mutex> guard(mailbox::evt_be_pub_lock);
    mailbox::evt_be_pub.post(bytes);
}

std::span<const backend::event_source> backend::event_sources() {
    static const event_source sources[] = {
        {&mailbox::selcallcontroller_rxmsg, &backend::selcall_rx_events},
        {&mailbox::cat_events_stub, &backend::rc_events},
        {&mailbox::decodermsg_stub, &backend::decoder_events},
        {&mailbox::sink_event_stub, &backend::sink_events},
        {&mailbox::log, &backend::log_events},
        {&mailbox::settingsdb_events_be, &backend::settingsdb_events},
    };
    return sources;
}

void backend::poll_events() {
    // Each mailbox is emptied before the next is looked at.
    std::string entry;
    for (const auto& [box, handle] : event_sources()) {
        while (!box->empty()) {
            entry.clear();
            box->get(entry);
            (this->*handle)(entry);
        }
    }
}

void backend::selcall_rx_events(const std::string& entry) {
    event_msg(kind_of<LinkControllerRxMsg>(entry), entry);
}

void backend::decoder_events(const std::string& entry) {
    event_msg(kind_of<DecoderMsg>(entry), entry);
}

void backend::sink_events(const std::string& entry) {
    event_msg(kind_of<AudioControlMsg>(entry), entry);
}

void backend::rc_events(const std::string& entry) {
    RadioEventMsgB event;
    if (!event.deserialize_json(entry)) {
        ULOG_ERROR("failed to deserialize_json");
        return;
    }
    event_msg(event.type, entry);
}

void backend::log_events(const std::string& line) {
    const std::vector<std::string> rename_errors = debug_log_->write(line);
    event_msg(LOG_EVENT, line);
    for (const std::string& error : rename_errors) ULOG_DEBUG("Rename Error: " << error);
}
