// linkcontroller: the route of a call, through the own transceiver or a
// remote HF site. The answer to a call heard on several routes goes over the
// one whose copy scored best; a call placed on a channel goes through the
// site that the channel names.
#include <algorithm>

#include "bus/log.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "messagetype.pb.h"

namespace {

// Each reading is scaled by its own divisor and the two are added, so a higher ber() and a higher
// sinad() both raise the score: 30 and 10 give (0.5 + 0.2) * 100 = 70. The casts keep the
// divisions in floating point.
double route_score(const DecoderMsg& copy) {
    return (static_cast<double>(copy.ber()) / 60 + static_cast<double>(copy.sinad()) / 50) * 100;
}

}  // namespace

// Scores the collected copies, sets up the winning route and answers the caller over it. True
// means the response was handed to transmit(); both false returns have called go_idle() first.
bool linkcontroller::route_evaluation() {
    route_eval_timer_.stop();
    ULOG_EXTRA("hf sys route eval timer expired!");
    if (route_local_.empty() && route_remote_.empty()) {
        ULOG_ERROR("nothing in either route list, aborting");
        go_idle();
        return false;
    }
    ULOG_EXTRA("going to sort list");
    // Descending order puts the best remote copy at front(). Copies with equal scores may end up
    // in either order.
    std::sort(route_remote_.begin(), route_remote_.end(),
              [](const DecoderMsg& a, const DecoderMsg& b) { return route_score(a) > route_score(b); });
    ULOG_EXTRA("done sorting...");
    // The first copy the own radio heard stands for the local route.
    const double local = route_local_.empty() ? 0.0 : route_score(route_local_.front());
    const double remote = route_remote_.empty() ? 0.0 : route_score(route_remote_.front());
    ULOG_INFO("HF CALL ROUTE SCORES: LOCAL = " << local << " REMOTE = " << remote);

    // The empty test matters when the best remote score is 0: a missing local copy also counts as
    // 0.0, and 0 >= 0 alone would lead to front() of an empty list. On equal scores the own radio
    // wins.
    const bool local_route = !route_local_.empty() && local >= remote;
    DecoderMsg chosen;
    if (local_route) {
        ULOG_INFO("SELECTING LOCAL ROUTE");
        chosen = route_local_.front();
    } else {
        ULOG_INFO("SELECTING REMOTE ROUTE");
        chosen = route_remote_.front();
        remote_frequency_ = chosen.frequency();
        decode_source_ = chosen.source_addr();
        for (const auto& client : remote_clients_) {
            if (client->has_address(decode_source_)) {
                ULOG_EXTRA("found client that is connected to source ("
                           << bus::escape_received(decode_source_) << ")");
                set_active_client(client);
                break;
            }
        }
        remote_endpoint_ = decode_source_;
        // The client first: a relay thread that sees the flag finds it.
        linking_with_remote_ = true;
    }
    ULOG_EXTRA("remote address: " << bus::escape_received(decode_source_)
                                  << " remote frequency: " << remote_frequency_.load());
    ULOG_EXTRA("going to ALE response state");
    // The state change comes before the response timer and the message, so a refused change sends
    // nothing.
    if (!next_state(eSTATE_ALE_RESPONSE_TX)) {
        go_idle();
        return false;
    }
    if (local_route) scan_resume_timer_.stop();

    add_called_station(chosen.from_address());
    start_timer(call_response_timer_, call_response_timeout_ms_);
    EncoderMsg response;
    response.set_type(ENC_MIL_STD_188_141A_ALE);
    response.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
    response.add_to_address(chosen.from_address());
    response.set_from_address(transaction_address_);
    response.set_preamble_len(0);
    response.set_from_word_type(5);
    response.set_lqa_ber(chosen.ber());
    response.set_lqa_sinad(chosen.sinad());
    response.set_lqa_report(true);

    measured_ber_ = chosen.ber();
    measured_sinad_ = chosen.sinad();
    // What the chosen copy itself reported, if it carried a report. Otherwise 31, the value
    // set_start_values() also gives these fields.
    reported_ber_ = chosen.lqa_report() ? chosen.lqa_ber() : 31;
    reported_sinad_ = chosen.lqa_report() ? chosen.lqa_sinad() : 31;

    transmit(response);
    deliver_lcevt_user_status_message("Sending ALE Response...");
    return true;
}

// Unlinks while the active client is still set, since active_client() is the way to reach it. The
// flag is then cleared before the client is dropped, the reverse of the order used when a remote
// link is set up.
void linkcontroller::release_remote_route() {
    if (linking_with_remote_.load()) {
        if (const auto client = active_client()) client->proxy_unlink();
    }
    linking_with_remote_ = false;
    set_active_client(nullptr);
    remote_frequency_ = 0.0;
}

// True when a configured remote site takes the call. False means the own radio, also for a site
// that no client matches, so the caller need not treat an unknown site as an error.
bool linkcontroller::select_local_or_remote(ulmar::Channel& channel) {
    const std::string& source = channel.source;
    if (source.empty() || source == "local") {
        ULOG_EXTRA("will send call via local radio");
        release_remote_route();
        return false;
    }
    remote_endpoint_ = source;
    for (const auto& client : remote_clients_) {
        // Taken by its address alone, connected or not.
        if (!client->has_address(source)) continue;
        ULOG_EXTRA("found client that is connected to source (" << bus::escape_received(source)
                                                                << ")");
        set_active_client(client);
        remote_frequency_ = channel.frequency;
        linking_with_remote_ = true;
        ULOG_EXTRA("will send call to remote site at " << bus::escape_received(remote_endpoint_));
        return true;
    }
    ULOG_WARNING("cannot find active client for remote site " << bus::escape_received(source)
                                                              << " falling back to local radio");
    remote_endpoint_ = "local";
    // Also ends a remote link left from an earlier call, so the local call does not keep that
    // client or its frequency.
    release_remote_route();
    return false;
}
