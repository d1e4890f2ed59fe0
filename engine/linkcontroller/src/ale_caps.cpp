// linkcontroller: what two ALE stations tell each other about themselves
// during a handshake: the capability record, the program version and the
// respond-and-wait command.
#include <cmath>
#include <cstdint>
#include <mutex>

#include "bus/log.h"
#include "capsdbctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "messagetype.pb.h"

// Exchanges capability records between two stations: it fills in the own record for an answer,
// logs and stores the peer's record, and reads it back from the capability database. A handshake
// first tries look_up_peer_capabilities; a miss marks the answer with a request, and the report
// that comes back goes through peer_capabilities_received into the database. Both paths pass
// through show_capabilities, which keeps the peer's orderwire bits in caps_orderwire_, and both
// set caps_looked_up_. The version answer and the respond-and-wait line work from decoded values
// alone.
void linkcontroller::add_own_capabilities(EncoderMsg& answer) {
    Caps& caps = *answer.mutable_caps();
    {
        std::lock_guard<std::mutex> guard(nets_mutex_);
        for (const ulmar::Network& network : networks_) {
            // Just the network in use is described. If no name matches, scan rate and channel
            // count stay unset in the record. A dwell of 200 ms gives a scan rate of 5.
            if (network.name != current_network_.name) continue;
            // An unscanned network (dwell 0) has no scan rate to offer.
            caps.set_scan_rate(network.dwell > 0 ? 1000 / network.dwell : 0);
            caps.set_chans_scanned(static_cast<int32_t>(network.channel_names.size()));
            break;
        }
    }
    caps.set_max_tune_time(30);
    caps.set_turnaround_time(4);
    // log2 of a time-out that is not above 0 s has no value to send.
    const double link_timeout_s = static_cast<double>(link_timeout_ms_) / 1000.0;
    // The time-out travels as a power of two, cut toward zero: 300000 ms is 300 s, its log2 is
    // about 8.2, and 8 is sent, which stands for 256 s.
    caps.set_activity_timeout(link_timeout_s > 0.0 ? static_cast<int32_t>(std::log2(link_timeout_s))
                                                   : 0);
    // Milliseconds become whole seconds, so 2500 ms is reported as 2.
    caps.set_listen_time(static_cast<int32_t>(lbt_timeout_ms_ / 1000));
    caps.set_polling(0);
    caps.set_lp_levels(0);
    caps.set_lp_time(0);
    caps.set_ale_protos(0x7a);
    caps.set_alqa(0);
    caps.set_orderwire(0xf0);  // frequency and channel select, modem and crypto negotiation
    caps.set_sched(0x2200);    // meet-me, respond and wait
    answer.set_caps_response(true);
}

void linkcontroller::show_capabilities(const Caps& caps) {
    // Kept beyond the logging, because peer_capabilities_received writes it into the stored
    // record. Call this before building that record.
    caps_orderwire_ = caps.orderwire();
    ULOG_INFO("Scan rate: " << caps.scan_rate());
    ULOG_INFO("Channels scanned: " << caps.chans_scanned());
    ULOG_INFO("Max Tune Time: " << caps.max_tune_time());
    ULOG_INFO("Turnaround Time: " << caps.turnaround_time());
    ULOG_INFO("Activity Timeout: " << caps.activity_timeout());
    ULOG_INFO("Listen Time: " << caps.listen_time());
    ULOG_INFO("Polling: " << caps.polling());
    ULOG_INFO("LP Levels: " << caps.lp_levels());
    ULOG_INFO("LP Time: " << caps.lp_time());
    ULOG_INFO("ALE Protocols: " << caps.ale_protos());
    ULOG_INFO("Advanced LQA: " << caps.alqa());
    ULOG_INFO("Orderwire: " << caps.orderwire());
    ULOG_INFO("Scheduling: " << caps.sched());
    static constexpr struct {
        bool scheduling;
        int32_t bit;
        const char* text;
    } kFeatures[] = {
        {false, 0x80, "Station supports Frequency Select"},
        {false, 0x40, "Station supports Channel Select"},
        {false, 0x20, "Station supports Modem Negotiation"},
        {false, 0x10, "Station supports Crypto Negotiation"},
        {true, 0x2000, "Station supports Meet-Me"},
        {true, 0x200, "Station supports Respond And Wait"},
    };
    for (const auto& f : kFeatures) {
        // The flag picks the field to test, since the same bit value can mean different things in
        // the scheduling and orderwire fields.
        if (((f.scheduling ? caps.sched() : caps.orderwire()) & f.bit) != 0) ULOG_INFO(f.text);
    }
}

void linkcontroller::look_up_peer_capabilities(const std::string& address, EncoderMsg& answer) {
    CapsDbCtrlMsg lookup;
    lookup.set_type(FIND_CAPS);
    lookup.set_address(address);
    capsdb_request(lookup);
    // capsdb_request puts its result into the message it was given: the type turns from the
    // request into OK on success, and the caps are then filled in.
    if (lookup.type() != OK) {
        ULOG_DEBUG("caps not found in DB for " << bus::escape_received(address)
                                               << "... requesting");
        // The request rides on the answer being built, and caps_looked_up_ is left alone on this
        // path.
        answer.set_caps_request(true);
        return;
    }
    show_capabilities(lookup.caps());
    caps_looked_up_ = true;
}

void linkcontroller::peer_capabilities_received(const DecoderMsg& decode, bool caller_side) {
    // A decode without a capability report changes nothing, so this may be called for any decode.
    if (!decode.caps_report()) return;
    if (caller_side) ULOG_INFO("Received capabilities report:");
    show_capabilities(decode.caps());
    CapsDbCtrlMsg store;
    store.set_type(NEW_CAPS);
    store.set_address(decode.from_address());
    *store.mutable_caps() = decode.caps();
    store.mutable_caps()->set_orderwire(caps_orderwire_);
    // The time comes from the air: anything but a finite time since 1970
    // is stored as 0.
    const double time = decode.rx_time();
    // The upper bound lies just below the largest 64-bit integer, about 9.22e18; converting a
    // larger double would be undefined.
    store.set_timestamp(std::isfinite(time) && time > 0.0 && time < 9.2e18
                            ? static_cast<int64_t>(time)
                            : 0);
    capsdb_request(store);
    if (store.type() != OK) ULOG_ERROR("failed to submit new caps to DB");
    // Set even when the database refused the record, because the peer's capabilities have been
    // received either way.
    caps_looked_up_ = true;
}

// The parts follow in falling bit order, each closed by a semicolon: bits 6 give "NA;" and then
// the program's user agent. No bits give an empty text.
std::string linkcontroller::version_answer(int32_t request_bits) {
    std::string text;
    if (request_bits & 4) text += "NA;";
    if (request_bits & 2) text += std::string(linkctl::kUserAgent) + ";";
    if (request_bits & 1) text += "NA;";
    return text;
}

void linkcontroller::respond_and_wait_line(const DecoderMsg& decode) {
    // From the air: the product does not fit in 32 bits.
    const int64_t value = decode.respond_and_wait_ms();
    // The low five bits are multiplied by the bits above them and by 1040: a value of 67 is 3 and
    // 2, so 6240 ms. The result is logged here and starts no timer.
    const int64_t wait_ms = (value & 31) * (value >> 5) * 1040;
    ULOG_DEBUG("Got Respond and Wait CMD for wait time of " << wait_ms << " ms");
}

void linkcontroller::version_string_line(const DecoderMsg& decode) {
    if (decode.version_in_amd()) ULOG_INFO("Got version string in AMD");
}
