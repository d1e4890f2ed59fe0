// linkcontroller: what the station hears, reported to the SHARES and HFLink
// services and recorded in the LQA store.
#include <cmath>
#include <cstdint>

#include "bus/log.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "lqadbctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// The HFLink service knows the "HFN" network under another name.
std::string hflink_network_name(const std::string& name) {
    return name == "HFN" ? "H2F2N2" : name;
}

// Whole seconds of a decode time from the air; 0 when it has none.
uint64_t whole_seconds(double time) {
    // The range is checked before the cast because converting a NaN, a value of -1 or below, or
    // one of 2^64 and up (the long constant) to uint64_t is undefined in C++. So -1.0 and infinity
    // both give 0.
    if (!std::isfinite(time) || time < 0.0 || time >= 18446744073709551616.0) return 0;
    // The cast cuts the fraction off without rounding: 12.9 becomes 12.
    return static_cast<uint64_t>(time);
}

}  // namespace

// Sends at most one report per decode. The frame's network picks the service, and a report_sys
// other than "HFLINK" or "SHARES" sends nothing. Channel and network are read from the frame, so
// the report does not depend on what the current ones are by now.
void linkcontroller::report_received_call(const rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    // A decode with a source address was heard at another site, so this station does not report it
    // as its own reception.
    if (!reporting_enable_ || frame.from_remote_site()) return;
    // With the filter on, the caller's address needs at least four characters: "ABC" is dropped
    // and "ABCD" goes on. An empty address counts as short too.
    if (frame.network.filter_short_addrs != 0 && decode.from_address().size() <= 3) return;

    const ulmar::Network& network = frame.network;
    const double hz = frame.channel.frequency;
    const std::string& to = frame.first_to();
    const std::string& from = decode.from_address();
    if (network.report_sys == "HFLINK") {
        const std::string name = hflink_network_name(network.name);
        // An empty first address means the decode had no TO address, and that is what marks a
        // sounding. The location flag is looked at only for addressed calls.
        if (to.empty()) {
            hooks_.reports->hflink_report_sounding(linkctl::kUserAgent, my_hflink_call_, name, hz,
                                                   from, decode.from_address_type(),
                                                   decode.ber(), decode.sinad(),
                                                   decode.rx_time());
        } else if (decode.location_report()) {
            // Of the three HFLink reports only this one passes the time as whole seconds; the
            // other two pass the double as received.
            hooks_.reports->hflink_report_location(
                linkctl::kUserAgent, my_hflink_call_, name, hz, to, from,
                decode.from_address_type(), decode.ber(), decode.sinad(),
                whole_seconds(decode.rx_time()), decode.location_lat(), decode.location_lon(),
                decode.location_airborne(), decode.message());
        } else {
            hooks_.reports->hflink_report_call(linkctl::kUserAgent, my_hflink_call_, name, hz, to,
                                               from, decode.from_address_type(), decode.ber(),
                                               decode.sinad(), decode.rx_time(),
                                               decode.message());
        }
    } else if (network.report_sys == "SHARES") {
        // The key is a secret: the lines show "****" in its place.
        if (to.empty()) {
            ULOG_INFO("POST SOUND TO: " << shares_post_url_);
            // Both SHARES branches start the heartbeat timer with its full interval, so the
            // heartbeat is counted from the latest report made here.
            start_timer(shares_heartbeat_timer_, shares_heartbeat_interval_ms_);
            ULOG_DEBUG("SOUND: shares_post_url_: " << shares_post_url_
                                                   << " shares_post_key_: ****"
                                                   << " from_address: "
                                                   << bus::escape_received(from));
            hooks_.reports->shares_report_sounding(linkctl::kUserAgent, shares_post_url_,
                                                   shares_post_key_, from, hz, decode.ber(),
                                                   decode.sinad(), decode.rx_time());
        } else {
            ULOG_INFO("POST CALL TO: " << shares_post_url_);
            start_timer(shares_heartbeat_timer_, shares_heartbeat_interval_ms_);
            // The addresses come from the air, so they go through escape_received before they
            // reach the log.
            ULOG_DEBUG("SOUND shares_post_url_: "
                       << shares_post_url_ << " shares_post_key_: ****"
                       << " to_address_vec[0] = " << bus::escape_received(to)
                       << " from_address: " << bus::escape_received(from));
            hooks_.reports->shares_report_call(linkctl::kUserAgent, shares_post_url_,
                                               shares_post_key_, to, from, hz, decode.ber(),
                                               decode.sinad(), decode.rx_time());
        }
    }
}

// Goes by the current network, not by a frame, so current_network_ must still be the link's own
// when this is called. The HFLink reports carry neither address; the two are used for SHARES only.
void linkcontroller::report_link_change(bool linked, const std::string& to,
                                        const std::string& from, double hz, double time) {
    if (current_network_.report_sys == "HFLINK") {
        const std::string name = hflink_network_name(current_network_.name);
        if (linked) {
            hooks_.reports->hflink_report_linked(linkctl::kUserAgent, my_hflink_call_, name, hz,
                                                 time);
        } else {
            hooks_.reports->hflink_report_unlinked(linkctl::kUserAgent, my_hflink_call_, name, hz,
                                                   time);
        }
    } else if (current_network_.report_sys == "SHARES") {
        if (linked) {
            hooks_.reports->shares_report_linked(linkctl::kUserAgent, shares_post_url_,
                                                 shares_post_key_, to, from, hz, time);
        } else {
            hooks_.reports->shares_report_unlinked(linkctl::kUserAgent, shares_post_url_,
                                                   shares_post_key_, to, from, hz, time);
        }
    }
}

void linkcontroller::submit_lqa_record(const rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LqaDbCtrlMsg record;
    record.set_type(LQA_NEW_RECORD);
    record.set_address(decode.from_address());
    record.set_name(frame.channel.name);
    record.set_frequency(decode.frequency());
    record.set_ber(decode.ber());
    record.set_sinad(decode.sinad());
    // Marks where the record was heard: a decode from the station's own receiver has an empty
    // source address and is stored as "local".
    record.set_source_addr(frame.from_remote_site() ? decode.source_addr() : "local");
    lqadb_request(record);
    // The reply comes back in the message that carried the request, so the type set to
    // LQA_NEW_RECORD above should read OK by now. Any other value is logged, and the record is not
    // sent again.
    if (record.type() != OK) ULOG_ERROR("unexpected response: " << record.type());
    ULOG_INFO("Submitted new record to LQA database for "
              << bus::escape_received(decode.from_address()) << " " << decode.frequency() << " "
              << decode.ber() << " " << decode.sinad() << " "
              << bus::escape_received(decode.source_addr()));
    // Started after each submission, whatever the reply was.
    start_timer(lqa_purge_timer_, lqa_purge_delay_ms_);
}
