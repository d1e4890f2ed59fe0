// linkcontroller: the transmit-request handler. Every request that reaches
// it is answered exactly once, OK or ERR (nothing is posted for the
// controller's own requests, whose `reply` is false). It pauses the scan,
// builds the working channel list (named channels, the current channel, or
// the LQA store's ranking for "AUTO") and hands the request to the
// procedure of its kind, which sends the burst or listens first.
#include <cmath>
#include <exception>
#include <string>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"

namespace {

bool is_ale_kind(int kind) {
    return kind == LCTX_MIL_STD_188_141A_AQC || kind == LCTX_MIL_STD_188_141A_ALE;
}

bool is_cw_or_hangup_kind(int kind) {
    return kind == LCTX_CW || kind == LCTX_CW_HUP || kind == LCTX_NOCW_HUP;
}

// A channel entry as a call builds it: a default record with nothing
// measured, band flags set and the transmit flag clear until filled.
ulmar::Channel call_channel_entry(const std::string& name, const std::string& network,
                                  bool network_scans, int32_t retries) {
    ulmar::Channel entry;
    entry.name = name;
    entry.net = network;
    entry.scan = network_scans ? 1 : 0;
    entry.retries = retries;
    entry.spare_level_a = 31;
    entry.spare_level_b = 31;
    entry.tx = false;
    entry.band_rx_enable = true;
    entry.band_tx_enable = true;
    entry.traffic = false;
    return entry;
}

}  // namespace

void linkcontroller::encoder_msg_handler(const std::string& msg, bool reply) {
    LinkControllerTxMsg request;
    EncoderMsg burst;
    tx_job job{request, burst, reply};
    if (!request.ParseFromString(msg)) {
        // Half-read fields must not place a call or move the radio.
        ULOG_WARNING("transmit request does not parse (" << msg.size()
                                                         << " bytes): not acted on");
        // What was read may hold text that is not UTF-8: the answer carries
        // nothing of it.
        request.Clear();
        tx_answer_err(job, "Request could not be read, nothing sent.");
        return;
    }
    try {
        handle_tx_request(job);
    } catch (const std::exception& e) {
        ULOG_ERROR("transmit request failed: " << e.what());
    } catch (...) {
        ULOG_ERROR("transmit request failed");
    }
    // A call queued from poll results has been taken up, whether it went
    // out, listens first or found no channel: soundings may run again.
    if (is_ale_kind(request.type()) &&
        request.subtype() == LinkControllerTxMsg::MIL_STD_188_141A_CALL) {
        lqa_poll_call_queued_ = false;
    }
    if (!job.answered) tx_answer_err(job, "Request failed in the link controller, nothing sent.");
}

void linkcontroller::tx_answer_ok(tx_job& job) {
    if (job.answered) return;
    job.answered = true;
    // The reply carries the request as sent; only field 1 changes.
    LinkControllerTxMsg answer = job.request;
    deliver_txmsg_rep_ok(answer, job.reply);
}

void linkcontroller::tx_answer_err(tx_job& job, const std::string& reason) {
    if (job.answered) return;
    job.answered = true;
    LinkControllerTxMsg answer = job.request;
    // The window that asked ends its progress with this text: without it
    // the operator saw a call or message "in progress" that never went out.
    answer.set_refusal(reason);
    deliver_txmsg_rep_err(answer, job.reply);
    if (handling_backlog_) {
        // Accepted while busy and refused now: without this the window
        // would follow a call that never goes out.
        deliver_lcevt_call_aborted();
        deliver_lcevt_user_status_message("Request not carried out: " + reason);
    }
}

void linkcontroller::handle_tx_request(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    if (request.qsy_traffic()) {
        // The traffic frequency becomes an int32 Hz field of the call.
        const double hz = request.qsy_frequency();
        if (!std::isfinite(hz) || hz < 0.0 || hz > 2147483647.0) {
            ULOG_ERROR("QSY frequency out of range: " << hz);
            tx_answer_err(job, "Traffic frequency out of range, nothing sent.");
            return;
        }
    }
    job.burst.set_preamble_len(request.preamble_len());

    // Inside an ALE link the burst goes to the linked station, or to every
    // station of a link made by a group call.
    if (ale_linked_) {
        job.burst.add_to_address(group_call_kind_ == 0 ? first_linked_station() : "?@?");
    } else {
        job.burst.add_to_address(request.to_address());
    }
    job.burst.set_from_address(request.from_address());

    bool scanning = false;
    if (catctrl_scan_status(scanning)) {
        ULOG_ERROR("querying the scan status");
        tx_answer_err(job, "Radio did not report whether it scans, nothing sent.");
        return;
    }
    radio_scanning_ = scanning;
    if (scanning && catctrl_scan_pause(0) != 0) {
        ULOG_ERROR("failed to pause scanning!");
        tx_answer_err(job, "Radio did not pause its scan, nothing sent.");
        return;
    }

    if (!tx_choose_channels(job)) return;

    // The receive side holds the scan after channel activity; a call of
    // ours takes over from here.
    scan_resume_timer_.stop();

    switch (request.type()) {
        case LCTX_CCIR_493_4_CODAN:
        case LCTX_CCIR_493_4_ICOM:
        case LCTX_CCIR_493_4_VERTEX:
        case LCTX_CCIR_493_4_OPEN:
            tx_selcall_request(job);
            break;
        case LCTX_MIL_STD_188_141A_AQC:
            tx_aqc_request(job);
            break;
        case LCTX_MIL_STD_188_141A_ALE:
            tx_ale_request(job);
            break;
        case LCTX_CW:
        case LCTX_CW_HUP:
        case LCTX_NOCW_HUP:
            tx_cw_request(job);
            break;
        default:
            ULOG_ERROR("unknown type received: " << static_cast<int>(request.type()));
            tx_answer_err(job, "Unknown kind of call, nothing sent.");
            break;
    }
}

bool linkcontroller::tx_choose_channels(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    const bool call_in_progress = selcall_link_ || ale_linked_ || aqc_linked_ || page_link_;
    const auto use_current = [this] {
        std::lock_guard<std::mutex> guard(channel_list_mutex_);
        working_channels_.clear();
        working_channels_.push_back({current_channel_, current_network_});
    };

    if (request.channels_size() == 0) {
        ULOG_DEBUG("no channels will use current");
        if (!call_in_progress && !is_cw_or_hangup_kind(request.type()) &&
            request.subtype() != LinkControllerTxMsg::MIL_STD_188_141A_HUP) {
            ULOG_ERROR("no channel specified when tx msg type " << static_cast<int>(request.type())
                                                                << " received!");
            tx_answer_err(job, "No channel chosen, nothing sent.");
            return false;
        }
        ULOG_DEBUG("using current call's network and channel");
        use_current();
        return true;
    }

    if (request.channels(0).name() == "AUTO") {
        if (call_in_progress) {
            ULOG_INFO("launching call on current channel");
            use_current();
            return true;
        }
        return tx_channels_from_lqa(job);
    }

    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    working_channels_.clear();
    busy_channels_.clear();
    const ulmar::Network* network = nullptr;
    for (const ulmar::Network& n : networks_) {
        if (n.name == request.network()) {
            network = &n;
            break;
        }
    }
    for (const CallChannel& wanted : request.channels()) {
        const ulmar::Channel* configured = nullptr;
        for (const ulmar::Channel& c : channels_) {
            if (c.name == wanted.name()) {
                configured = &c;
                break;
            }
        }
        if (configured == nullptr || network == nullptr) continue;
        ulmar::Channel entry = call_channel_entry(configured->name, request.network(),
                                                  network->scan, call_retry_count_);
        entry.mode = configured->mode;
        entry.frequency = configured->frequency;
        entry.source = request.remote_addr();
        entry.tx = configured->tx;
        ULOG_DEBUG("added " << bus::escape_received(entry.name) << " to channel list");
        working_channels_.push_back({entry, *network});
    }
    return true;
}

bool linkcontroller::tx_channels_from_lqa(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    working_channels_.clear();
    busy_channels_.clear();

    for (const ulmar::Network& network : networks_) {
        if (network.name == request.network()) {
            if (is_ale_kind(request.type()) && network.net_type <= 4) {
                ULOG_ERROR("Cannot place an ALE type call on a SELCALL type network!");
                tx_answer_err(job, "Cannot place an ALE type call on a SELCALL type network!");
                return false;
            }
            const std::string& destination = job.burst.to_address(0);
            if (destination.empty()) break;

            LqaDbCtrlMsg ask;
            ask.set_type(LQA_GET_SORTED);
            ask.set_address(destination);
            for (const std::string& name : network.channel_names) {
                for (const ulmar::Channel& c : channels_) {
                    if (c.name != name) continue;
                    bool skip = c.traffic;
                    if (!skip && lqa_poll_call_queued_) {
                        for (double silent : no_response_frequencies_) {
                            if (silent == c.frequency) skip = true;
                        }
                        if (skip) {
                            ULOG_DEBUG("NOT adding " << linkctl::hz_text(c.frequency)
                                                     << " NO RESP ON POLL");
                        }
                    }
                    if (!skip) ask.add_freqs(c.frequency);
                    break;
                }
            }
            if (lqa_poll_call_queued_) {
                // The poll just measured every channel: rank on the last hour only.
                ask.set_days(1);
                ask.set_window_hours(1);
                no_response_frequencies_.clear();
            } else {
                ask.set_days(lqa_decay_);
                ask.set_window_hours(lqa_window_);
            }
            ask.set_offset_hours(0);
            ask.set_sorted(true);
            lqadb_request(ask);
            if (ask.type() != OK) {
                ULOG_ERROR("unexpected response: " << static_cast<int>(ask.type()));
                continue;
            }
            for (const Lqa& record : ask.sorted_lqas()) {
                ulmar::Channel entry = call_channel_entry(record.name(), request.network(),
                                                          network.scan, call_retry_count_);
                entry.frequency = record.frequency();
                entry.spare_level_a = record.ber();
                entry.spare_level_b = record.sinad();
                entry.source = record.source_addr();
                entry.band_rx_enable = false;
                entry.band_tx_enable = false;
                for (const ulmar::Channel& c : channels_) {
                    if (c.frequency != record.frequency()) continue;
                    entry.tx = c.tx;
                    entry.band_rx_enable = c.band_rx_enable;
                    entry.band_tx_enable = c.band_tx_enable;
                    break;
                }
                working_channels_.push_back({entry, network});
            }
        }
        if (!working_channels_.empty()) break;
    }
    return true;
}

bool linkcontroller::tx_take_next_channel(tx_job& job, bool selcall) {
    const channel_pair next = pop_next_channel();
    if (!(next.channel.frequency > 0.0)) {
        if (selcall) {
            ULOG_ERROR("Cannot call on frequency not associated with network!");
        } else {
            ULOG_ERROR("Cannot call on frequency not associated with a network!");
        }
        go_idle();
        tx_answer_err(job, "No channel of the network to call on, nothing sent.");
        return false;
    }
    set_current_channel(next.channel);
    if (selcall) {
        set_transaction_network(next.network, job.request.from_address());
    } else if (state_ == eSTATE_ALE_LINKED && job.request.type() == LCTX_MIL_STD_188_141A_ALE) {
        // A call inside the link keeps the link's own address.
        const std::string own = transaction_address_;
        set_transaction_network(next.network, own);
    } else {
        set_current_network(next.network);
    }
    return true;
}

bool linkcontroller::tx_next_state(tx_job& job, int32_t target) {
    if (next_state(target)) return true;
    ULOG_ERROR("state change failed");
    tx_answer_err(job, "Busy with another exchange, nothing sent.");
    return false;
}

bool linkcontroller::tx_listen_first(tx_job& job, int32_t lbt_state, const std::string& activity,
                                     const std::string& status) {
    lbt_activity_detected_ = false;
    if (!tx_next_state(job, lbt_state)) return false;
    if (!tx_tune(job)) return false;
    start_timer(lbt_timer_, lbt_timeout_ms_);
    log_activity(activity);
    deliver_lcevt_user_status_message(status);
    tx_answer_ok(job);
    return true;
}

bool linkcontroller::tx_tune(tx_job& job) {
    const double hz = current_channel_.frequency;
    if (catctrl_set_frequency(hz, 0) == 0) return true;
    // Keyed now, the call would go out on whatever frequency the radio is
    // on: where nobody listens for it, or where it must not be sent.
    static constexpr const char* kNotTuned = "Radio failed to tune, nothing sent.";
    ULOG_ERROR("radio did not tune to " << linkctl::hz_text(hz) << ", nothing sent");
    go_idle();
    deliver_lcevt_link_failed(kNotTuned);
    deliver_lcevt_user_status_message(kNotTuned);
    catctrl_scan_resume(0);
    tx_answer_err(job, kNotTuned);
    return false;
}

void linkcontroller::tx_send(tx_job& job) {
    start_timer(tx_timer_, tx_timeout_ms_);
    deliver_encodermsg(job.burst);
    deliver_lcevt_call_status(job.burst, current_channel_.frequency, current_channel_.name,
                              current_network_.name);
    tx_answer_ok(job);
}
