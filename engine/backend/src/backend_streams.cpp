// The host's stream threads: heartbeat, waterfall and constellation relays,
// the operator's voice, and the GPS receiver.

#include <chrono>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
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

int backend::open_gps() {
    // The receiver is opened from its settings by the GPS settings handling,
    // which is not part of this build yet: it stays closed.
    return 0;
}

int backend::set_gps_location(double latitude, double longitude, double altitude,
                              std::string gps_time) {
    LinkControllerCtrlMsg position;
    position.set_type(LC_SET_GPS_LOCATION);
    position.set_lat(latitude);
    position.set_lon(longitude);
    position.set_altitude(altitude);
    position.set_gps_time(std::move(gps_time));
    std::string reply;
    lc_ctrl(position.SerializeAsString(), reply);
    LinkControllerCtrlMsg answer;
    answer.ParseFromString(reply);
    if (answer.type() == OK) return 0;
    ULOG_ERROR("failed to update the GPS location with the LC");
    return -1;
}

void backend::gps_loop() {
    LinkControllerRxMsg report;
    while (running_) {
        switch (gps_->serialWork()) {
        case 1: {
            const gps_fix fix = gps_->fix();
            report.set_status(1);
            report.set_lat(fix.latitude);
            report.set_lon(fix.longitude);
            event_msg(LCEVT_GPS_EVENT, report.SerializeAsString());
            set_gps_location(fix.latitude, fix.longitude, fix.altitude, fix.time);
            break;
        }
        case 0:
            report.set_status(0);
            event_msg(LCEVT_GPS_EVENT, report.SerializeAsString());
            break;
        default:
            break;
        }
    }
}
