// The host's stream threads: heartbeat, waterfall and constellation relays,
// and the operator's voice.

#include <chrono>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "rawdatamsg.pb.h"

bool backend::pause_unless_stopped(unsigned ms) {
    bus::wall_clock& clock = bus::clock();
    const bus::time_point deadline = clock.now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(stop_lock_);
    while (running_ && clock.now() < deadline) clock.wait_until(stop_signal_, lock, deadline);
    return running_;
}

void backend::run_heartbeat() {
    while (running_) {
        if (!pause_unless_stopped(1000)) break;
        event_msg(BACKEND_HEARTBEAT, "ok");
    }
    ULOG_DEBUG("hearbeat thread exiting...");
}

bool backend::relay_loop(mailbox::mailbox& box, void (backend::*handle)(const std::string&)) {
    std::string entry;
    while (running_) {
        box.wait();
        if (!running_) return false;
        while (!box.empty()) {
            entry.clear();
            box.get(entry);
            (this->*handle)(entry);
        }
    }
    return true;
}

void backend::raw_data_loop() { relay_loop(mailbox::rawdatamsg, &backend::raw_data_entry); }

void backend::constellation_data_loop() {
    relay_loop(mailbox::constelldatamsg, &backend::constellation_entry);
}

void backend::mic_audio_loop() {
    if (relay_loop(mailbox::mic_be_pub, &backend::mic_audio_entry))
        ULOG_DEBUG("mic_pub_loop exiting...");
}

namespace {

// While a remote site carries the link the operator sees only that site's
// blocks; otherwise every block.
bool shown(const std::string& entry, link_controller_part& lc) {
    RawDataMsg block;
    block.ParseFromString(entry);
    const bool remote_link = lc.remote_proxy_active();
    return !remote_link || block.from_remote();
}

}  // namespace

void backend::raw_data_entry(const std::string& entry) {
    if (shown(entry, *link_controller_)) event_msg(RAW_SINK_DATA, entry);
}

void backend::constellation_entry(const std::string& entry) {
    if (shown(entry, *link_controller_)) event_msg(CONSTELLATION_DATA, entry);
}

void backend::mic_audio_entry(const std::string& entry) {
    BackendMsg envelope;
    envelope.ParseFromString(entry);
    if (envelope.type() != ENC_AUDIO && envelope.type() != ENC_AUDIO_DV) {
        ULOG_ERROR("unknown type " << envelope.type() << " received on mic audio sub socket");
        return;
    }
    if (link_controller_->remote_proxy_active()) {
        ULOG_EXTRA("client link: sending audio to remote");
        EncoderMsg voice;
        voice.ParseFromString(envelope.payload());
        link_controller_->deliver_encodermsg(voice);
    } else {
        mailbox::encodermsg.post(envelope.payload());
    }
}
