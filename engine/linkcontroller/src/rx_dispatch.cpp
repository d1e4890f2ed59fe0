// linkcontroller: the receive handler. Every decode of the own modem, and
// of the remote sites' modems, comes here: it is matched to the channel and
// network it was heard on, filtered by the link state and by where it came
// from, reported and recorded, and handed to the procedure of its kind.
#include <algorithm>
#include <cmath>

#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// The channel events carry the decoder's family only: ALE or selective
// calling. Calls must come from the network's own protocol (ALE and
// AQC-ALE count as one family).
bool family_fits(int32_t kind, int32_t family, int32_t net_type) {
    const bool channel_event = kind == DEC_DECODER_CALL_DETECT_EVENT ||
                               kind == DEC_DECODER_CHAN_DETECT_EVENT ||
                               kind == DEC_DECODER_SOUNDING_SAMPLE ||
                               kind == DEC_DECODER_DECODE_ERROR;
    if (channel_event) return (family <= 4 && net_type <= 4) || (family > 4 && net_type > 4);
    return (family > 4 && net_type > 4) || net_type == family;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& entry : list) {
        if (entry == item) return true;
    }
    return false;
}

}  // namespace

void linkcontroller::decoder_work(const std::string& msg) {
    rx_frame frame;
    DecoderMsg& decode = frame.decode;
    if (!decode.ParseFromString(msg)) {
        ULOG_WARNING("dropping a decode that does not parse (" << msg.size() << " bytes)");
        return;
    }

    if (decode.frequency() == 0.0) {
        // A call detect without a frequency still holds the scan.
        if (decode.type() != DEC_DECODER_CALL_DETECT_EVENT) return;
        if ((state_ == eSTATE_IDLE || state_ == eSTATE_ALE_SOUND_SCAN_WAIT) &&
            scan_resume_timer_.is_stopped()) {
            ULOG_DEBUG("STOPPING SCAN ON ZERO FREQ CHAN=" << decode.channel());
            catctrl_scan_pause(static_cast<uint32_t>(decode.channel()));
            start_timer(scan_resume_timer_, 3 * scan_hold_ms_);
        }
        deliver_lcevt_chan_detect();
        return;
    }

    LinkControllerRxMsg& event = frame.event;
    if (decode.location_report()) {
        ULOG_INFO("Received one-minute position report: lat: "
                  << decode.location_lat() << " lon: " << decode.location_lon()
                  << " airborne: " << int(decode.location_airborne())
                  << " request: " << int(decode.location_request()));
        event.set_position_report(true);
        event.set_airborne(decode.location_airborne());
        event.set_position_request(decode.location_request());
        event.set_lat(decode.location_lat());
        event.set_lon(decode.location_lon());
    }

    if (decode.to_address_size() > 1) {
        event.set_to_address(decode.to_address(0) + "...");
    } else if (decode.to_address_size() == 1) {
        event.set_to_address(decode.to_address(0));
    }
    frame.to.assign(decode.to_address().begin(), decode.to_address().end());
    if (frame.to.empty()) frame.to.emplace_back();
    event.set_from_address(decode.from_address());

    if (!match_rx_channel(frame)) return;

    decode_source_ = decode.source_addr();
    if (frame.from_remote_site()) {
        ULOG_EXTRA("message from remote site (" << bus::escape_received(decode_source_) << "):"
                                                << " " << frame.network.name << " "
                                                << decode.frequency() << " "
                                                << bus::escape_received(frame.first_to()) << " "
                                                << bus::escape_received(decode.from_address())
                                                << " " << decode.ber() << " " << decode.sinad()
                                                << " " << decode.rx_time() << " "
                                                << bus::escape_received(decode.message()));
    }

    if (!rx_admitted(frame)) return;

    const int32_t kind = decode.type();
    if (kind == DEC_CCIR_493_4 || kind == DEC_MIL_STD_188_141A_ALE ||
        kind == DEC_MIL_STD_188_141A_AQC) {
        report_received_call(frame);
    }
    if (kind == DEC_MIL_STD_188_141A_ALE || kind == DEC_MIL_STD_188_141A_AQC) {
        submit_lqa_record(frame);
    }

    switch (kind) {
        case DEC_CCIR_493_4:
            selcall_receive(frame);
            break;
        case DEC_MIL_STD_188_141A_ALE:
            ale_receive(frame);
            break;
        case DEC_MIL_STD_188_141A_AQC:
            aqc_receive(frame);
            break;
        case DEC_CCIR_DECODER_ABORT_EVENT:
        case DEC_ALE_DECODER_ABORT_EVENT:
            decoder_abort_event(frame);
            break;
        case DEC_DECODER_CALL_DETECT_EVENT:
            call_detect_event(frame);
            break;
        case DEC_DECODER_CHAN_DETECT_EVENT:
            chan_detect_event(frame);
            break;
        case DEC_DECODER_SOUNDING_SAMPLE:
        case DEC_DECODER_CALL_SAMPLE:
        case DEC_DECODER_DECODE_ERROR:
            sample_event(frame);
            break;
        default:
            break;
    }
}

bool linkcontroller::match_rx_channel(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    const double hz = decode.frequency();
    struct candidate {
        const ulmar::Channel* channel;
        const ulmar::Network* network;
    };
    std::vector<candidate> candidates;
    bool channel_heard = false;

    std::lock_guard<std::mutex> guard(nets_mutex_);
    // A frequency that is not a number matches no channel.
    if (std::isfinite(hz)) {
        for (const ulmar::Channel& channel : channels_) {
            if (channel.frequency != hz) continue;
            channel_heard = true;
            for (const ulmar::Network& network : networks_) {
                if (!contains(network.channel_names, channel.name)) continue;
                if (family_fits(decode.type(), decode.net_type(), network.net_type)) {
                    candidates.push_back({&channel, &network});
                }
            }
        }
    }
    if (candidates.empty()) {
        if (!channel_heard) ULOG_DEBUG("channel not found for rxfreq = " << hz);
        return false;
    }

    // ALE and AQC-ALE networks may share channels and own addresses: a
    // network of the decode's own type goes before one of the other ALE
    // family, so an AQC-ALE call is not taken for the ALE network listed
    // first (and linked, recorded and answered under its name).
    if (decode.net_type() > 4) {
        std::stable_partition(candidates.begin(), candidates.end(), [&](const candidate& c) {
            return c.network->net_type == decode.net_type();
        });
    }

    const candidate* chosen = nullptr;
    if (candidates.size() == 1) chosen = &candidates.front();
    // First the network on which a TO address names one of the own addresses.
    for (size_t i = 0; chosen == nullptr && i < candidates.size(); ++i) {
        for (const ulmar::AleAddress& own : own_addresses_) {
            if (own.network != candidates[i].network->name) continue;
            bool named = false;
            for (const std::string& to : frame.to) {
                if (to == own.address || address_matches(to, own.address)) named = true;
            }
            if (named) {
                chosen = &candidates[i];
                break;
            }
        }
    }
    // Then the network of an ALE net that a TO address calls.
    for (size_t i = 0; chosen == nullptr && i < candidates.size(); ++i) {
        for (const std::string& to : frame.to) {
            for (const ulmar::AleNet& net : ale_nets_) {
                if (net.address == to && net.network == candidates[i].network->name) {
                    chosen = &candidates[i];
                }
            }
            if (chosen != nullptr) break;
        }
    }
    if (chosen == nullptr) chosen = &candidates.front();

    frame.channel = *chosen->channel;
    frame.network = *chosen->network;
    frame.event.set_inbound(false);
    frame.event.set_frequency(hz);
    frame.event.set_channel_name(frame.channel.name);
    frame.event.set_network_name(frame.network.name);
    return true;
}

bool linkcontroller::rx_admitted(const rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    if (state_ == HF_SYS_ROUTE_EVAL_STATE) {
        // Later copies of the call being evaluated join their route's list.
        if (decode.type() != DEC_MIL_STD_188_141A_ALE || decode.from_address_type() != "TIS" ||
            !is_addressed_to_own(frame.to, frame.network)) {
            return false;
        }
        ULOG_EXTRA("got another decoder message during HF_SYS_ROUTE_EVAL_STATE, adding to list");
        (frame.from_remote_site() ? route_remote_ : route_local_).push_back(decode);
        return false;
    }
    if (state_ == eSTATE_IDLE) return true;
    if (linking_with_remote_.load()) return decode_source_ == remote_endpoint_;
    if (frame.from_remote_site()) {
        ULOG_EXTRA("Already using local radio ignore remote call message");
        return false;
    }
    return true;
}

bool linkcontroller::offer_route_evaluation(rx_frame& frame) {
    ULOG_EXTRA("HANDLING MESSAGE: " << bus::escape_received(frame.decode.source_addr()));
    if (linking_with_remote_.load()) return false;
    bool connected = false;
    for (const auto& client : remote_clients_) {
        if (client->is_connected()) {
            ULOG_EXTRA("found a client that is connected to a remote proxy");
            connected = true;
        }
    }
    if (!connected) return false;

    if (!next_state(HF_SYS_ROUTE_EVAL_STATE)) {
        ULOG_ERROR("Failed to enter HF_SYS_ROUTE_EVAL_STATE");
        return true;
    }
    ULOG_EXTRA("entered HF System route evaluation state");
    start_timer(route_eval_timer_, route_eval_window_ms_);
    if (frame.from_remote_site()) {
        ULOG_EXTRA("message is from remote, pushing into list");
        route_remote_.push_back(frame.decode);
    } else {
        ULOG_EXTRA("message is from local, pushing into list");
        route_local_.push_back(frame.decode);
    }
    deliver_rxmsg(frame.event);
    return true;
}
