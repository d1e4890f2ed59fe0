// The host's stream threads: heartbeat, waterfall and constellation relays,
// and the operator's voice.

#include <algorithm>
#include <chrono>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "rawdatamsg.pb.h"
#include "voice_pacer.h"

bool backend::pause_unless_stopped(unsigned ms) {
    bus::wall_clock& clock = bus::clock();
    const bus::time_point deadline = clock.now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(stop_lock_);
    while (running_ && clock.now() < deadline) clock.wait_until(stop_signal_, lock, deadline);
    return running_;
}

namespace {

// The heap pages the engine's threads have freed go back to the system once
// a minute. The allocator keeps what a thread frees in that thread's arena
// for reuse; with some twenty threads and the 110A modem's block buffers
// (megabytes at long interleave) taken and given back at each message, what
// it kept grew for hours in a station with the modem on.
constexpr int heartbeats_per_heap_trim = 60;

void return_freed_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void backend::run_heartbeat() {
    int beats = 0;
    while (running_) {
        if (!pause_unless_stopped(1000)) break;
        event_msg(BACKEND_HEARTBEAT, "ok");
        if (++beats % heartbeats_per_heap_trim == 0) return_freed_heap();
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
    voice_pacer pacer([](const std::string& request) { mailbox::encodermsg.post(request); });
    bool handled = false;
    std::string entry;
    while (running_) {
        const bus::time_point due = pacer.due();
        if (due == bus::no_deadline) {
            mailbox::mic_be_pub.wait();
        } else if (const auto now = bus::now(); due > now) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            mailbox::mic_be_pub.wait_for(static_cast<unsigned>(std::max<int64_t>(ms, 1)));
        }
        handled = false;
        if (!running_) break;
        while (!mailbox::mic_be_pub.empty()) {
            entry.clear();
            mailbox::mic_be_pub.get(entry);
            mic_audio_entry(entry, pacer);
        }
        pacer.tick(bus::now());
        handled = true;
    }
    // A voice still on the air is ended, not left keyed.
    pacer.finish();
    if (handled) ULOG_DEBUG("mic_pub_loop exiting...");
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

void backend::mic_audio_entry(const std::string& entry, voice_pacer& pacer) {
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
    } else if (envelope.type() == ENC_AUDIO) {
        EncoderMsg voice;
        if (!voice.ParseFromString(envelope.payload())) {
            ULOG_ERROR("voice block does not parse (" << envelope.payload().size()
                                                      << " bytes): dropped");
            return;
        }
        pacer.block(voice, bus::now());
    } else {
        mailbox::encodermsg.post(envelope.payload());
    }
}
