// linkcontroller: the transmit-completion handler. The sound card reports
// each burst that has left the transmitter; the procedure in hand moves on
// by one step according to the link state (a wait, a link-up, the next
// burst, the next channel, a report, or idle).
#include <cstdint>
#include <string>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/wire_text.h"
#include "controlmsg.pb.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"

namespace {

// Moves the exchange in hand forward when the sound card reports on a transmission.
// sink_events_work() deals with card faults and keying notices first; when one of our own bursts
// ends it stops tx_timer_ and picks the next step by state_. Where a step needs a new state it
// calls next_state() before starting the timer or burst that belongs to it, and goes idle if the
// change is refused. The steps share the link flags, the current channel and network, and the
// timers. tx_timer_, burst_keyed_ and burst_behind_data_ together tell whether our burst is still
// waiting behind a data transmission.
const char* const kAle = "[MIL-STD-188-141B ALE]: ";

// The HFLink name of a network ("HFN" is known there by another name).
std::string hflink_label(const std::string& network) {
    return network == "HFN" ? "H2F2N2" : network;
}

}  // namespace

void linkcontroller::end_for_sound_card(const std::string& reason) {
    // Whatever was under way cannot go on without the card: the window
    // hears how it ended rather than wait for it.
    const bool linked = ale_linked_ || aqc_linked_ || selcall_link_ || page_link_;
    // With nothing under way no event goes out. A sounding round ends as a completed sounding,
    // since no call was there to fail.
    if (state_ == eSTATE_IDLE) {
        go_idle();
    } else if (in_sounding_round()) {
        deliver_lcevt_sound_complete();
        go_idle();
    } else {
        go_idle();
        // `linked` was read before go_idle(), so the hang-up is reported by the link that stood
        // when the card failed, whatever going idle does to the flags.
        if (linked) deliver_lcevt_call_hungup();
        deliver_lcevt_link_failed(reason);
        deliver_lcevt_user_status_message(reason);
    }
}

// Prefers the refusal text carried by the event, then a text for a remote site, then one for the
// local card. The text is cut before it is escaped: of 300 bytes received the first 200 are kept,
// and escaping works on those.
std::string linkcontroller::refusal_text(const AudioControlMsg& event) const {
    if (!event.refusal().empty()) {
        // The site's words come over the network: one bounded line.
        return bus::to_wire_text(bus::escape_received(event.refusal().substr(0, 200)));
    }
    // A site that gives no reason refuses only for its frequency.
    if (linking_with_remote_) return "The remote site refused the frequency";
    return "sound card refused the transmission";
}

// A running tx_timer_ means a burst of ours was asked for and has not completed. If it has not
// keyed either, this data went out ahead of it, and the mark lets its timeout be restarted later.
void linkcontroller::data_started() {
    data_on_air_ = true;
    if (!burst_keyed_ && !tx_timer_.is_stopped()) burst_behind_data_ = true;
}

// Gives a burst that waited behind the data its full timeout from now. With a timeout of 60 s, a
// burst asked for at 0 s behind data that ends at 50 s has until 110 s, not 60 s.
void linkcontroller::data_ended() {
    if (burst_behind_data_ && !tx_timer_.is_stopped()) start_timer(tx_timer_, tx_timeout_ms_);
    burst_behind_data_ = false;
    data_on_air_ = false;
}

// Tells whether a refused burst should end everything. Inside a link it does not: the refusal then
// takes the same path as a normal completion, and the link stays up. The hang-up states also
// answer false, so that their usual step still clears the flags and reports the hang-up.
bool linkcontroller::refusal_ends_exchange() const {
    if (ale_linked_ || aqc_linked_ || selcall_link_ || page_link_) return false;
    switch (state_) {
        case eSTATE_IDLE:
        case eSTATE_SELCALL_CW_HANGUP_TX:
        case eSTATE_ALE_HANGUP_TX:
        case eSTATE_AQC_HANGUP_TX:
        case eSTATE_ALE_HANGUP_SOUND_TX:
            return false;
        default:
            // Relies on the order of the state enum: states past eSTATE_ALE_HANGUP_SOUND_TX answer
            // false and are left to the range check in sink_events_work(). A state added to the
            // enum must be placed with both tests in mind.
            return state_ <= eSTATE_ALE_HANGUP_SOUND_TX;
    }
}

void linkcontroller::sink_events_work(const std::string& msg) {
    AudioControlMsg event;
    if (!event.ParseFromString(msg)) {
        ULOG_WARNING("sound card event does not parse (" << msg.size() << " bytes): dropped");
        return;
    }
    if (event.type() == AUDIO_IF_ERROR) {
        ULOG_ERROR("received audio interface error, pause scan, force IDLE");
        catctrl_scan_pause(0);
        // Remembered until AUDIO_IF_GOOD arrives. Meanwhile the refusal path below leaves the scan
        // paused.
        audio_fault_ = true;
        end_for_sound_card("sound card stopped working");
        return;
    }
    if (event.type() == AUDIO_IF_GOOD) {
        // Without an earlier fault this event must not resume the scan, which may be paused for a
        // call in progress.
        if (!audio_fault_) return;
        audio_fault_ = false;
        ULOG_INFO("sound card working again, scan resumes");
        catctrl_scan_resume(0);
        return;
    }
    if (event.type() == TX_ACTIVE) {
        if (event.data()) {
            data_started();
        } else if (!tx_timer_.is_stopped()) {
            // Our burst is on the air (a transmission that is no message
            // started since we asked): its count runs from here whatever
            // data follows.
            if (burst_behind_data_) start_timer(tx_timer_, tx_timeout_ms_);
            burst_behind_data_ = false;
            burst_keyed_ = true;
        }
        return;
    }
    if (event.type() != TX_COMPLETE) return;
    if (event.data()) {
        // The end of a 110A message, not of a burst of ours.
        data_ended();
        return;
    }

    // Done for a refused burst as well as a sent one, and before any step runs: a step may start
    // the timer again for its next burst, and stopping it afterwards would leave that burst
    // without a timeout.
    tx_timer_.stop();
    burst_keyed_ = false;
    burst_behind_data_ = false;
    if (event.refused() && refusal_ends_exchange()) {
        // Nothing went on the air: listening for the answer to it would
        // end as "No replies heard." after the whole wait.
        const std::string reason = refusal_text(event);
        ULOG_ERROR(reason << ", force IDLE");
        end_for_sound_card(reason);
        if (!audio_fault_) catctrl_scan_resume(0);
        return;
    }
    if (state_ > eSTATE_ALE_HANGUP_SOUND_TX) {
        ULOG_ERROR("unexpected state when TX_COMPLETE received, going idle");
        go_idle();
        return;
    }
    switch (state_) {
        case eSTATE_IDLE:
            break;
        case eSTATE_SELCALL_TEST_TX: {
            LinkControllerRxMsg sent;
            sent.set_type(LCEVT_TEST_SENT);
            deliver_rxmsg(sent);
            go_idle();
            break;
        }
        case eSTATE_SELCALL_MSG_CALL:
        case eSTATE_SELCALL_CALL:
        case eSTATE_SELCALL_TEST_REVERTIVE_TX:
        case eSTATE_SELCALL_REVERTIVE_TX:
        case eSTATE_SELCALL_CW_TX:
            after_selcall_burst();
            break;
        // The selcall and page flags are cleared before hangup_finish(), so the link is already
        // down in them when the hang-up is reported.
        case eSTATE_SELCALL_CW_HANGUP_TX:
            deliver_lcevt_cw_sent();
            selcall_link_ = false;
            selcall_burst_ = false;
            page_link_ = false;
            page_burst_ = false;
            hangup_finish();
            break;
        case eSTATE_ALE_LINKED:
        case eSTATE_AQC_LINKED:
            // A burst sent inside the link counts as activity, so the link's timeout starts over
            // from its end.
            start_timer(link_activity_timer_, link_timeout_ms_);
            break;
        case eSTATE_ALE_CALL_TX:
            after_ale_call_burst();
            break;
        case eSTATE_ALE_RESPONSE_TX:
            after_ale_response_burst();
            break;
        case eSTATE_ALE_ACK_TX:
            after_ale_ack_burst();
            break;
        // A completion in one of the wait states is only logged. The state and the timer of the
        // wait stay as they are, so the wait still ends by an answer or by its own timeout.
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
            ULOG_WARNING("TX_COMPLETE while in eSTATE_ALE_CALL_RESPONSE_WAIT ??");
            break;
        case eSTATE_ALE_ACK_WAIT:
            ULOG_WARNING("TX_COMPLETE while in eSTATE_ALE_ACK_WAIT ??");
            break;
        case eSTATE_ALE_HANGUP_TX:
            after_leave_link();
            break;
        case eSTATE_AQC_CALL_TX:
            after_aqc_call_burst();
            break;
        case eSTATE_AQC_RESPONSE_TX:
            // Our response is out: the caller's acknowledgement comes next.
            if (next_state(eSTATE_AQC_ACK_WAIT)) {
                start_timer(ack_timer_, call_ack_timeout_ms_);
            } else {
                go_idle();
            }
            break;
        case eSTATE_AQC_ACK_TX:
            after_aqc_ack_burst();
            break;
        case eSTATE_AQC_DTM_TX:
            after_dtm_burst();
            break;
        case eSTATE_AQC_CALL_RESPONSE_WAIT:
            ULOG_WARNING("TX_COMPLETE while in eSTATE_AQC_CALL_RESPONSE_WAIT ??");
            break;
        case eSTATE_AQC_ACK_WAIT:
            ULOG_WARNING("TX_COMPLETE while in eSTATE_AQC_ACK_WAIT ??");
            break;
        case eSTATE_AQC_DTM_ARQ_WAIT:
            ULOG_WARNING("TX_COMPLETE while in eSTATE_AQC_DTM_ARQ_WAIT ??");
            break;
        case eSTATE_AQC_HANGUP_TX:
            go_idle();
            aqc_linked_ = false;
            deliver_lcevt_call_hungup();
            catctrl_scan_resume(0);
            break;
        case eSTATE_ALE_SOUND_TX:
            after_sounding_burst();
            break;
        case eSTATE_ALE_HANGUP_SOUND_TX:
            // The report is built from the current network, channel and linked station, so it goes
            // out before hangup_finish() takes the controller to idle.
            unlink_report();
            hangup_finish();
            break;
        default:
            break;
    }
}

// Builds the link-up event from the call's addresses, the latest measurements and the current
// channel and network. Callers add what is special to their link before delivering it, such as the
// group fields or the AQC mark.
LinkControllerRxMsg linkcontroller::linked_event() {
    LinkControllerRxMsg event;
    event.set_type(LCEVT_CALL_LINKED);
    event.set_to_address(bus::to_wire_text(call_to_address_));
    event.set_from_address(bus::to_wire_text(transaction_address_));
    event.set_message(call_message_);
    event.set_message_type(120);
    event.set_ber(measured_ber_);
    event.set_sinad(measured_sinad_);
    event.set_frequency(current_channel_.frequency);
    event.set_channel_name(bus::to_wire_text(current_channel_.name));
    event.set_network_name(bus::to_wire_text(current_network_.name));
    event.set_selcall_type(call_protocol_);
    return event;
}

void linkcontroller::after_selcall_burst() {
    // Where a revertive or CW burst inside a selective-call exchange leads.
    const auto back_to_exchange = [this]() -> int {
        // Returns 1 when back in the exchange, -1 when the state change was refused, and 0 when no
        // link is up. A selcall link is tried before a page link if both flags are set.
        if (selcall_link_) return next_state(eSTATE_SELCALL_CALL) ? 1 : -1;
        if (page_link_) return next_state(eSTATE_SELCALL_MSG_CALL) ? 1 : -1;
        return 0;
    };
    switch (state_) {
        case eSTATE_SELCALL_MSG_CALL: {
            if (!page_burst_) {
                go_idle();
                return;
            }
            page_burst_ = false;
            if (!page_link_) {
                // A page on its own goes one way: sent is done, and the
                // station is free for whatever comes next.
                idle_and_resume();
                deliver_lcevt_msg_ack();
                LinkControllerRxMsg sent;
                sent.set_type(LCEVT_MSG_SENT);
                deliver_rxmsg(sent);
                return;
            }
            start_timer(selcall_call_timer_, call_timeout_ms_);
            LinkControllerRxMsg linked = linked_event();
            if (reporting_enable_ && !page_link_) link_up_report();
            deliver_linked_rxmsg(linked);
            page_link_ = true;
            deliver_lcevt_msg_ack();
            LinkControllerRxMsg sent;
            sent.set_type(LCEVT_MSG_SENT);
            deliver_rxmsg(sent);
            return;
        }
        case eSTATE_SELCALL_CALL: {
            // A completion without a burst of this call pending changes nothing here, while the
            // page case above goes idle on it.
            if (!selcall_burst_) return;
            selcall_burst_ = false;
            start_timer(selcall_call_timer_, call_timeout_ms_);
            LinkControllerRxMsg sent;
            sent.set_type(LCEVT_CALL_SENT);
            deliver_rxmsg(sent);
            LinkControllerRxMsg linked = linked_event();
            // Tested before selcall_link_ is set below, so only the burst that brings the link up
            // is reported. Later bursts in the same link still deliver the linked event.
            if (reporting_enable_ && !selcall_link_) link_up_report();
            deliver_linked_rxmsg(linked);
            selcall_link_ = true;
            return;
        }
        case eSTATE_SELCALL_TEST_REVERTIVE_TX:
        case eSTATE_SELCALL_REVERTIVE_TX: {
            // Must be read before back_to_exchange(), which changes state_: tested afterwards,
            // state_ would be eSTATE_SELCALL_CALL or eSTATE_SELCALL_MSG_CALL and the link-up below
            // would be skipped.
            const bool from_selcall_revertive = state_ == eSTATE_SELCALL_REVERTIVE_TX;
            LinkControllerRxMsg sent;
            sent.set_type(LCEVT_REVERTIVE_SENT);
            deliver_rxmsg(sent);
            const int back = back_to_exchange();
            if (back == 0) {
                // The answer to a test, a page or a position report ends
                // the exchange.
                idle_and_resume();
                return;
            }
            if (back < 0) {
                go_idle();
                return;
            }
            if (from_selcall_revertive) {
                // Answering a selective call: the exchange is now linked.
                LinkControllerRxMsg linked = linked_event();
                link_up_report();
                deliver_linked_rxmsg(linked);
            }
            start_timer(selcall_call_timer_, call_timeout_ms_);
            return;
        }
        case eSTATE_SELCALL_CW_TX: {
            deliver_lcevt_cw_sent();
            const int back = back_to_exchange();
            if (back > 0) {
                start_timer(selcall_call_timer_, call_timeout_ms_);
            } else {
                go_idle();
            }
            return;
        }
        default:
            return;
    }
}

// Clears the link flags, then ends in one of two ways. With a hang-up sound, the unlink report and
// hangup_finish() wait for that burst's own TX_COMPLETE in eSTATE_ALE_HANGUP_SOUND_TX; without one
// they run at once.
void linkcontroller::after_leave_link() {
    ale_linked_ = false;
    allcall_linked_ = false;
    calling_allcall_ = false;
    if (use_hangup_sound_) {
        if (!next_state(eSTATE_ALE_HANGUP_SOUND_TX)) {
            go_idle();
            return;
        }
        EncoderMsg sound;
        sound.set_type(current_network_.net_type == 5 ? ENC_MIL_STD_188_141A_AQC
                                                      : ENC_MIL_STD_188_141A_ALE);
        sound.set_subtype(EncoderMsg::MIL_STD_188_141A_SOUND);
        sound.set_from_address(transaction_address_);
        sound.set_preamble_len(hangup_sound_length_);
        sound.set_from_word_type(3);
        // Started before the burst is handed over, because sink_events_work() takes a TX_ACTIVE
        // for ours only while this timer runs.
        start_timer(tx_timer_, tx_timeout_ms_);
        deliver_encodermsg(sound);
        deliver_lcevt_call_status(sound, current_channel_.frequency, current_channel_.name,
                                  current_network_.name);
        return;
    }
    if (reporting_enable_) unlink_report();
    hangup_finish();
}

// Without scan cycles between soundings, or with the radio not scanning, it goes straight on to
// ale_sound_lbt(). Otherwise it ends the round when no pending or busy channel is left, or waits
// through a scan cycle first.
void linkcontroller::after_sounding_burst() {
    if (!scan_cycle_between_soundings_ || !radio_scanning_) {
        ale_sound_lbt();
        return;
    }
    if (!has_pending_channels() && !has_busy_channels()) {
        log_activity(std::string(kAle) + "Sounding complete.");
        deliver_lcevt_sound_complete();
        sounding_scan_timer_.stop();
        ale_sounding_network_sounding_timer_restart();
        idle_and_resume();
        return;
    }
    if (!next_state(eSTATE_ALE_SOUND_SCAN_WAIT)) {
        go_idle();
        return;
    }
    start_timer(sounding_scan_timer_, sounding_scan_wait_ms_);
    log_activity(std::string(kAle) + "Sounding: performing scan cycle...");
    // Zero means the cycle has started and sounding_scan_timer_ covers the wait. Any other result
    // abandons the round and sets the sounding timers anew.
    if (catctrl_scan_cycle_start() == 0) return;
    log_activity(std::string(kAle) + "Sounding aborted.");
    sounding_scan_timer_.stop();
    sounding_deferred_ = false;
    std::lock_guard<std::mutex> guard(nets_mutex_);
    for (ulmar::Network& network : networks_) {
        // All three conditions must hold for a new interval. A network with net_type 4 has its
        // timer stopped even if sound and dwell are above zero.
        if (network.sound > 0 && (network.net_type == 5 || network.net_type == 6) &&
            network.dwell > 0) {
            start_timer(network.sounding_timer, next_sounding_interval());
        } else {
            network.sounding_timer.stop();
        }
    }
    deliver_lcevt_sound_complete();
    go_idle();
}

void linkcontroller::link_up_report() {
    if (!reporting_enable_) return;
    // Keeps the fraction of a second, while unlink_report() divides as integers and drops it:
    // 12500000 us becomes 12.5 here and 12 there. A report_sys other than the two named below
    // sends nothing.
    const double now = static_cast<double>(now_us()) * 1e-6;
    if (current_network_.report_sys == "HFLINK") {
        hooks_.reports->hflink_report_linked(linkctl::kUserAgent, my_hflink_call_,
                                             hflink_label(current_network_.name),
                                             current_channel_.frequency, now);
    } else if (current_network_.report_sys == "SHARES") {
        hooks_.reports->shares_report_linked(linkctl::kUserAgent, shares_post_url_,
                                             shares_post_key_, call_to_address_,
                                             transaction_address_, current_channel_.frequency,
                                             now);
    }
}

void linkcontroller::unlink_report() {
    if (!reporting_enable_) return;
    const double now = static_cast<double>(now_us() / 1000000);
    if (current_network_.report_sys == "HFLINK") {
        hooks_.reports->hflink_report_unlinked(linkctl::kUserAgent, my_hflink_call_,
                                               hflink_label(current_network_.name),
                                               current_channel_.frequency, now);
    } else if (current_network_.report_sys == "SHARES") {
        hooks_.reports->shares_report_unlinked(linkctl::kUserAgent, shares_post_url_,
                                               shares_post_key_, first_linked_station(),
                                               current_network_.transaction_address,
                                               current_channel_.frequency, now);
    }
}

// Does nothing unless the link is being made through a remote. The client is fetched once, so the
// null check and the call use the same pointer.
void linkcontroller::remote_proxy_link() {
    if (!linking_with_remote_) return;
    ULOG_EXTRA("linking via remote");
    const auto client = active_client();
    if (!client) {
        ULOG_ERROR("linking_with_remote_ but active client is NULL!");
        return;
    }
    client->proxy_link();
}

// Ends an exchange without a hang-up event, for those that never became a link. The controller
// goes idle before the scan resumes.
void linkcontroller::idle_and_resume() {
    go_idle();
    catctrl_scan_resume(0);
}

// The common end of a link: idle first, then the hang-up event, then the scan. Callers clear their
// own link flags beforehand.
void linkcontroller::hangup_finish() {
    go_idle();
    deliver_lcevt_call_hungup();
    catctrl_scan_resume(0);
}
