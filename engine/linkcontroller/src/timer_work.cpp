// linkcontroller: the deadline work of every pass. Route choice, position
// reports, auto scan, the SHARES heartbeat, the transmit watchdog, the DTM
// aggregation time-out, then the step of the current link state: retries,
// link and acknowledgement time-outs, the ends of the listens before
// transmitting.
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "caps.pb.h"
#include "capsdbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "messagetype.pb.h"

namespace {

// An encoder request with the fields every transmission of the timer work
// sets: kind, subtype, preamble, destinations, own address, conclusion.
EncoderMsg transmission(MessageType kind, EncoderMsg::SubType subtype, int32_t preamble_ms,
                        const std::vector<std::string>& to, const std::string& from,
                        int32_t conclusion) {
    EncoderMsg msg;
    msg.set_type(kind);
    msg.set_subtype(subtype);
    msg.set_preamble_len(preamble_ms);
    // One address field is added per entry and the order is kept, which the acknowledgement of an
    // AnyCall relies on.
    for (const std::string& address : to) msg.add_to_address(address);
    msg.set_from_address(from);
    msg.set_from_word_type(conclusion);
    return msg;
}

// Conclusions handed to transmission: kTis goes on calls and acknowledgements, kTwas on the two
// transmissions that leave a link.
constexpr int32_t kTis = 5;
constexpr int32_t kTwas = 3;

// How long the watchdog waits for the sound card and the modem to take
// their aborts: a watchdog must not hang on a part that is stuck itself.
constexpr unsigned kAbortAnswerMs = 2000;

// Stops the transmission the way the operator's Abort does: the sound card
// drops what is queued (a write stuck on a stalled card gives up), the
// requests queued for the modem go, and the modem ends the request in hand
// and releases its key.
void stop_modem_transmission(const std::atomic<bool>& running) {
    // Each of the two requests has its own limit of 2000 ms, so with both parts stuck the waits
    // add up to about 4 seconds before the caller can switch the PTT off.
    AudioControlMsg card;
    card.set_type(SINK_TX_ABORT);
    bus::request_for(mailbox::audio_ctrl_lock, mailbox::audio_ctrl_req, mailbox::audio_ctrl_rep,
                     card.SerializeAsString(), running, kAbortAnswerMs);
    int dropped = 0;
    // The queue is emptied before the modem is told to end its present request; otherwise it could
    // go straight on to the next one waiting.
    for (std::string entry; !mailbox::encodermsg.empty(); ++dropped) mailbox::encodermsg.get(entry);
    if (dropped > 0) ULOG_WARNING("TX TIMEOUT: dropped " << dropped << " queued transmissions");
    EncoderCtrlMsg modem;
    modem.set_type(ENC_TX_ABORT);
    bus::request_for(mailbox::encoder_ctrl_lock, mailbox::encoder_ctrl_req,
                     mailbox::encoder_ctrl_rep, modem.SerializeAsString(), running,
                     kAbortAnswerMs);
}

}  // namespace

// The order matters: route evaluation can end the pass early, and the watchdog comes before the
// state step so that no new transmission is started in the pass that cuts one off.
void linkcontroller::timer_work() {
    if (route_eval_timer_.is_expired() && !route_evaluation()) return;

    if (gps_automatic_reports_) position_report_timing();

    if (auto_scan_timer_.is_expired()) {
        // An expired timer stays expired until it is stopped or restarted, so without this the
        // scan would be switched on again at every pass.
        auto_scan_timer_.stop();
        ULOG_INFO("Auto scan timer expired.");
        catctrl_set_scan(true, 0);
    }

    // While reporting is off an expired heartbeat stays expired.
    if (reporting_enable_ && shares_heartbeat_timer_.is_expired()) {
        ULOG_INFO("Sending SHARES heartbeat...");
        const int64_t now_s = bus::now_ms() / 1000;
        // The announced time of the next heartbeat is in seconds, while the interval is kept in
        // milliseconds. With now_s at 1000 and an interval of 90500 ms the result is 1090, as the
        // integer division drops the half second.
        const double next = static_cast<double>(now_s + shares_heartbeat_interval_ms_ / 1000);
        hooks_.reports->shares_report_heartbeat(linkctl::kUserAgent, shares_post_url_,
                                                shares_post_key_, next, gps_latitude_,
                                                gps_longitude_, gps_response_enable_);
        start_timer(shares_heartbeat_timer_, shares_heartbeat_interval_ms_);
    }

    // A transmission that never ends: stop it and release the transmitter,
    // whatever the state, and leave the rest of the work to the next pass.
    // A burst waiting behind a 110A message has not started: the message is
    // not ours to cut (its end restarts the count). A burst of ours on the
    // air is cut whatever data came after it.
    if (tx_timer_.is_expired() && !burst_behind_data_) {
        stop_modem_transmission(running_);
        // The key is released here as well, whatever the modem answered, because the modem may be
        // the part that is stuck. A return of 0 means that the radio took the command.
        if (catctrl_ptt_off() == 0) {
            ULOG_ERROR("CRITICAL FAULT: TX TIMEOUT, PTT TURNED OFF, ABORT");
        } else {
            ULOG_ERROR("CRITICAL FAULT: TX TIMEOUT, PTT OFF FAILED, ABORT");
        }
        deliver_lcevt_call_aborted();
        go_idle();
        tx_timer_.stop();
        // go_idle does not touch the burst flags. If burst_behind_data_ stayed set, the condition
        // above would keep the watchdog from acting on the next transmission.
        burst_keyed_ = false;
        burst_behind_data_ = false;
        return;
    }

    if (dtm_block_timer_.is_expired()) {
        ULOG_INFO("Failed to receive next dtm block before timeout, buffer cleared...");
        // The time-out discards the whole partial message. Buffer and block count are reset
        // together so that blocks of a later message are not added to the remains of this one.
        dtm_block_timer_.stop();
        dtm_buffer_clear();
        deliver_lcevt_dtm_message_abort();
        dtm_block_count_ = 0;
    }

    if (state_ >= eSTATE_IDLE && state_ <= eSTATE_ALE_SOUND_SCAN_WAIT) state_step();
}

// Runs at most one handler per pass. A handler has to leave the state or restart or stop its
// timer, since an expired timer left as it is calls the same handler again on the next pass.
void linkcontroller::state_step() {
    switch (state_) {
        case eSTATE_IDLE:
            idle_step();
            break;
        case eSTATE_SELCALL_TEST_TX:
        case eSTATE_SELCALL_TEST_REVERTIVE_TX:
        case eSTATE_SELCALL_REVERTIVE_TX:
        case eSTATE_ALE_LINKED:
            if (link_activity_timer_.is_expired()) ale_link_timeout();
            break;
        case eSTATE_SELCALL_MSG_CALL:
        case eSTATE_SELCALL_CALL:
            if (selcall_call_timer_.is_expired()) selcall_call_timeout();
            break;
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
            if (call_response_timer_.is_expired()) ale_response_timeout();
            break;
        case eSTATE_ALE_ACK_WAIT:
            if (ack_timer_.is_expired()) ale_ack_timeout();
            break;
        case eSTATE_AQC_LINKED:
            if (link_activity_timer_.is_expired()) aqc_link_timeout();
            break;
        case eSTATE_AQC_CALL_RESPONSE_WAIT:
            if (call_response_timer_.is_expired()) call_retry(true);
            break;
        case eSTATE_AQC_ACK_WAIT:
            if (ack_timer_.is_expired()) aqc_ack_timeout();
            break;
        case eSTATE_AQC_DTM_ARQ_WAIT:
            if (arq_timer_.is_expired()) dtm_ack_timeout();
            break;
        case eSTATE_ALE_SOUND_LBT:
            if (lbt_timer_.is_expired()) sound_lbt_expired();
            break;
        case eSTATE_ALE_CALL_LBT:
            if (lbt_timer_.is_expired()) ale_call_lbt_expired();
            break;
        case eSTATE_ALE_QSY_LBT:
            if (lbt_timer_.is_expired()) ale_qsy_lbt_expired();
            break;
        case eSTATE_AQC_CALL_LBT:
            if (lbt_timer_.is_expired()) aqc_call_lbt_expired();
            break;
        case eSTATE_SELCALL_TEST_LBT:
        case eSTATE_SELCALL_CALL_LBT:
        case eSTATE_SELCALL_MSG_LBT:
            if (lbt_timer_.is_expired()) selcall_lbt_expired();
            break;
        case eSTATE_ALE_SOUND_SCAN_WAIT:
            sound_scan_wait_step();
            break;
        default:
            // Transmissions end with transmit-complete or the watchdog.
            break;
    }
}

void linkcontroller::idle_step() {
    if (scan_resume_timer_.is_expired()) {
        // The timer is used up even if scan_mode_ is off, so switching scan mode on later does not
        // set off an old resume.
        scan_resume_timer_.stop();
        if (scan_mode_) catctrl_scan_resume(0);
    }
    if (lqa_purge_timer_.is_expired()) {
        // Stopped and not restarted here, so one expiry leads to one purge request.
        lqa_purge_timer_.stop();
        LqaDbCtrlMsg purge;
        purge.set_type(LQA_DELETE_OLDER_THAN);
        purge.set_older_than_days(lqa_decay_);
        // The request message also receives the answer, which is why its type is compared with OK
        // afterwards.
        lqadb_request(purge);
        if (purge.type() != OK) ULOG_DEBUG("unexpected response: " << purge.type());
    }
    // Called on every idle pass, whether or not one of the timers above has expired.
    sounding_step();
}

// The common way onto the air. The caller must have made the state change first. The watchdog is
// started before the message is handed over, so a burst that gets stuck at once is covered too.
void linkcontroller::transmit(EncoderMsg& msg) {
    start_timer(tx_timer_, tx_timeout_ms_);
    deliver_encodermsg(msg);
    deliver_lcevt_call_status(msg, radio_frequency_, current_channel_.name,
                              current_network_.name);
}

void linkcontroller::return_to_calling_channel(const char* why) {
    // An exact comparison is enough because it only saves a needless tuning command; any
    // difference at all retunes the radio.
    if (radio_frequency_ == current_channel_.frequency) return;
    ULOG_DEBUG(why);
    catctrl_set_frequency(current_channel_.frequency, 0);
}

// ---- links ----

void linkcontroller::ale_link_timeout() {
    // With the assets released the link is held open: the timer gets a full new period, and the
    // same question is asked when that one ends.
    if (assets_released_) {
        ULOG_INFO("ASSETS RELEASED, NOT TIMING OUT LINK, RESET...");
        start_timer(link_activity_timer_, link_timeout_ms_);
        return;
    }
    // The state changes first, so a refusal means that nothing is sent and the user is told
    // nothing.
    if (!next_state(eSTATE_ALE_HANGUP_TX)) return;
    // A link made by a group call is left towards every station of it.
    const std::string to = group_call_kind_ != 0 ? "?@?" : first_linked_station();
    EncoderMsg leave = transmission(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_LEAVE_LINK,
                                    0, {to}, transaction_address_, kTwas);
    transmit(leave);
    deliver_lcevt_user_status_message("Link timed out. Call ended.");
    // Only the flag drops here. The state stays at hang-up with the watchdog running until the
    // transmission completes, and the linked stations are not cleared by this method.
    ale_linked_ = false;
    ULOG_INFO("Link activity timer expired. Leaving link.");
}

void linkcontroller::aqc_link_timeout() {
    if (assets_released_) {
        ULOG_INFO("ASSETS RELEASED, NOT TIMING OUT LINK, RESET...");
        start_timer(link_activity_timer_, link_timeout_ms_);
        return;
    }
    // Works as in ale_link_timeout, except that there is no group form: the leave goes to the
    // first linked station.
    if (!next_state(eSTATE_AQC_HANGUP_TX)) return;
    EncoderMsg leave = transmission(ENC_MIL_STD_188_141A_AQC, EncoderMsg::MIL_STD_188_141A_LEAVE_LINK,
                                    0, {first_linked_station()}, transaction_address_, kTwas);
    transmit(leave);
    deliver_lcevt_user_status_message("Link timed out. Call ended.");
    aqc_linked_ = false;
}

// Unlike the ALE and AQC time-outs this one sends nothing on the air. It goes straight to idle,
// reports the hang-up and lets the scan resume.
void linkcontroller::selcall_call_timeout() {
    if (assets_released_) {
        ULOG_INFO("ASSETS RELEASED, NOT TIMING OUT LINK, RESET...");
        start_timer(selcall_call_timer_, call_timeout_ms_);
        return;
    }
    go_idle();
    deliver_lcevt_cw_sent();
    deliver_lcevt_call_hungup();
    deliver_lcevt_user_status_message("Call timed out. Hungup.");
    log_activity("[CCIR 493-4 SELCALL]: Call timed out. Hungup.");
    catctrl_scan_resume(0);
}

// ---- calls of ours ----

void linkcontroller::ale_response_timeout() {
    // The wait after a group call is the time in which several stations may answer, so its end is
    // the normal moment to acknowledge. For a call to one station the same expiry means no reply,
    // hence a retry.
    if (anycall_calling_) {
        ale_group_call_ack(false);
    } else if (netcall_calling_) {
        ale_group_call_ack(true);
    } else {
        call_retry(false);
    }
}

void linkcontroller::ale_group_call_ack(bool netcall) {
    // linked_stations_ holds those that answered. If it is empty there is nobody to acknowledge,
    // and link_failed also cleans up and resumes the scan.
    if (linked_stations_.empty()) {
        log_activity(netcall ? "[MIL-STD-188-141B ALE]: No replies heard. NetCall hungup."
                             : "[MIL-STD-188-141B ALE]: No replies heard. AnyCall hungup.");
        link_failed("No replies heard.");
        return;
    }
    if (!next_state(eSTATE_ALE_ACK_TX)) return;
    clear_called_stations();
    // The collection of replies is over. Left running, the expired timer could count as a time-out
    // as soon as a response wait state is entered again.
    call_response_timer_.stop();
    // Two timers start together: the first limits the acknowledgement phase, the second is the
    // transmit watchdog.
    start_timer(ack_timer_, call_ack_timeout_ms_);
    start_timer(tx_timer_, tx_timeout_ms_);
    // Every station that answered, in the order it answered; a net call is
    // acknowledged to the net.
    EncoderMsg ack = transmission(
        ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_ACK, 0,
        netcall ? std::vector<std::string>{call_to_address_} : linked_stations_,
        transaction_address_, kTis);
    ack.set_lqa_report(false);
    deliver_encodermsg(ack);
    deliver_lcevt_call_status(ack, radio_frequency_, current_channel_.name,
                              current_network_.name);
    deliver_lcevt_user_status_message("Sending ALE ACK");
    ULOG_INFO("sending ALE ack");
}

// Builds a call from the stored call fields and the current channel, so the channel must be set
// before this is called. Only the ALE form carries the quality report.
EncoderMsg linkcontroller::call_request(bool aqc, int32_t preamble_ms) {
    EncoderMsg call = transmission(aqc ? ENC_MIL_STD_188_141A_AQC : ENC_MIL_STD_188_141A_ALE,
                                   EncoderMsg::MIL_STD_188_141A_CALL, preamble_ms,
                                   {call_to_address_}, transaction_address_, kTis);
    call.set_message(call_message_);
    if (!aqc) {
        call.set_lqa_report(true);
        // The two spare levels of the channel record serve as its BER and SINAD here.
        call.set_lqa_ber(current_channel_.spare_level_a);
        call.set_lqa_sinad(current_channel_.spare_level_b);
    }
    return call;
}

// Keeps the quality values that went out with the call. It must run while the channel of that call
// is still the current one.
void linkcontroller::store_channel_lqa_as_reported() {
    reported_ber_ = current_channel_.spare_level_a;
    reported_sinad_ = current_channel_.spare_level_b;
}

void linkcontroller::take_call_channel(const channel_pair& pair) {
    set_current_channel(pair.channel);
    set_current_network(pair.network);
    catctrl_set_frequency(pair.channel.frequency, 0);
    // Every new channel gets the full number of retries. With call_retry_count_ at 2, an
    // unanswered channel sees one call and two repeats, three in all.
    retries_left_ = call_retry_count_;
}

bool linkcontroller::start_call_listen(bool aqc) {
    // Cleared at the start so that only activity heard during this listen can hold the call back.
    lbt_activity_detected_ = false;
    if (!next_state(aqc ? eSTATE_AQC_CALL_LBT : eSTATE_ALE_CALL_LBT)) return false;
    start_timer(lbt_timer_, lbt_timeout_ms_);
    log_activity(aqc ? "[MIL-STD-188-141B AQC]: Listening for channel activity..."
                     : "[MIL-STD-188-141B ALE]: Listening for channel activity...");
    deliver_lcevt_user_status_message("Listening for channel activity...");
    return true;
}

// Decides what follows an unanswered call, in this order: the same channel while retries remain,
// the next channel, a channel that was busy earlier. When all are used up, a call inside a link
// returns to the link, a poll is completed, and any other call fails.
void linkcontroller::call_retry(bool aqc) {
    const std::string tag = aqc ? "[MIL-STD-188-141B AQC]: " : "[MIL-STD-188-141B ALE]: ";
    // An ALE call inside a link keeps the link alive while it is retried.
    const bool in_link = !aqc && ale_linked_;
    if (in_link) start_timer(link_activity_timer_, link_timeout_ms_);
    const bool listen_first = lbt_enable_ && !in_link;

    // A poll tries each channel once and skips the repeats, going on to the next channel at once.
    if (retries_left_ > 0 && !lqa_poll_active_) {
        --retries_left_;
        deliver_lcevt_user_status_message("Call trying...");
        if (listen_first) {
            start_call_listen(aqc);
            return;
        }
        if (!next_state(aqc ? eSTATE_AQC_CALL_TX : eSTATE_ALE_CALL_TX)) return;
        // An earlier attempt may have left the radio on a traffic channel, so it is tuned back
        // before the repeat is sent.
        if (!aqc) return_to_calling_channel("returning to calling channel to retry");
        EncoderMsg call = call_request(aqc, call_preamble_ms_);
        // The frequency is added only if the bit 0x80 of the capabilities is set: 0x81 passes,
        // 0x7F does not. The cast below cuts off any fraction of a hertz.
        if (!aqc && qsy_traffic_ && (caps_orderwire_ & 0x80) != 0) {
            call.set_freq_select(true);
            call.set_freq_select_hz(static_cast<int32_t>(qsy_frequency_));
        }
        store_channel_lqa_as_reported();
        transmit(call);
        return;
    }

    // Recorded before take_call_channel replaces the current channel and network with the next
    // pair.
    if (lqa_poll_active_) lqa_poll_tested_.push_back({current_channel_, current_network_});
    const channel_pair next = pop_next_channel();
    // A frequency of zero or less is how an exhausted channel list shows itself.
    if (next.channel.frequency > 0.0) {
        deliver_lcevt_user_status_message("Trying another channel...");
        take_call_channel(next);
        if (!aqc) {
            // The choice between the local and the remote radio is made anew for each channel, as
            // it depends on the channel.
            const bool remote = select_local_or_remote(current_channel_);
            ULOG_EXTRA("will send to remote: " << int(remote) << " endpoint: "
                                               << bus::escape_received(remote_endpoint_));
        }
        if (listen_first) {
            if (!start_call_listen(aqc)) go_idle();
            return;
        }
        if (!next_state(aqc ? eSTATE_AQC_CALL_TX : eSTATE_ALE_CALL_TX)) return;
        log_activity(tag + "Calling...");
        if (!aqc) deliver_lcevt_user_status_message("Call Trying...");
        start_timer(tx_timer_, tx_timeout_ms_);
        // The preamble comes from the network of the new channel, whereas a repeat on the same
        // channel uses call_preamble_ms_.
        EncoderMsg call = call_request(aqc, next.network.preamble);
        deliver_encodermsg(call);
        return;
    }

    if (has_busy_channels()) {
        deliver_lcevt_user_status_message("Re-Trying busy channel...");
        // These channels are tried last, and a listen comes first whatever lbt_enable_ says,
        // because they had been found busy.
        const channel_pair busy = pop_busy_channel();
        take_call_channel(busy);
        if (!aqc) {
            const bool remote = select_local_or_remote(current_channel_);
            ULOG_EXTRA("will send to remote: " << int(remote));
        }
        log_activity(tag + "Retrying " + linkctl::hz_text(busy.channel.frequency) + " on " +
                     busy.channel.name);
        lbt_activity_detected_ = false;
        if (!next_state(aqc ? eSTATE_AQC_CALL_LBT : eSTATE_ALE_CALL_LBT)) {
            go_idle();
            return;
        }
        start_timer(lbt_timer_, lbt_timeout_ms_);
        return;
    }

    if (in_link) {
        if (qsy_traffic_ && (caps_orderwire_ & 0x80) != 0) {
            deliver_lcevt_user_status_message("No replies heard. QSY for traffic failed!");
            // The flag is dropped and the radio tuned back so that the link carries on where it
            // was before the attempt.
            qsy_traffic_ = false;
            ULOG_DEBUG("no response for QSY heard, returning to calling channel");
            catctrl_set_frequency(current_channel_.frequency, 0);
        }
        // The link outlives the failed call. Only when the table refuses the way back is
        // everything cleared through go_idle.
        if (!next_state(eSTATE_ALE_LINKED)) {
            go_idle();
            return;
        }
        log_activity("[MIL-STD-188-141B ALE]: Response not heard. Remaining in link.");
        deliver_lcevt_call_aborted();
        return;
    }

    if (lqa_poll_active_) {
        LinkControllerRxMsg tested;
        tested.set_type(LCEVT_ALE_TEST_SENT);
        // The frequency is taken before the poll is completed, since going idle overwrites the
        // current channel with -1.0.
        tested.set_frequency(current_channel_.frequency);
        deliver_rxmsg(tested);
        lqa_poll_complete(aqc);
        return;
    }

    if (aqc) {
        log_activity("[MIL-STD-188-141B AQC]: No replies heard. Call hungup.");
        deliver_lcevt_sound_complete();
        link_failed("No replies heard.");
        return;
    }
    log_activity("[MIL-STD-188-141B ALE]: Call hungup.");
    // Idle comes first so that the events below report a finished call, and scanning resumes after
    // the last of them.
    go_idle();
    deliver_lcevt_link_failed("No replies heard.");
    deliver_lcevt_user_status_message("No replies heard!");
    deliver_lcevt_call_hungup();
    catctrl_scan_resume(0);
}

void linkcontroller::ale_ack_timeout() {
    // Cleared on both paths: without an acknowledgement there is no agreed move to a traffic
    // channel.
    qsy_traffic_ = false;
    if (ale_linked_) {
        if (!next_state(eSTATE_ALE_LINKED)) {
            go_idle();
            return;
        }
        log_activity("[MIL-STD-188-141B ALE]: Acknowledge not heard. Remaining in link.");
        deliver_lcevt_user_status_message("ALE ACK not heard, remaining in link.");
        // The handshake may have ended on another frequency, so the radio goes back to the channel
        // of the link before completion is reported.
        return_to_calling_channel("returning to calling channel to retry");
        deliver_lcevt_ale_handshake_complete();
        return;
    }
    deliver_lcevt_link_failed("");
    log_activity("[MIL-STD-188-141B ALE]: Acknowledge not heard. Call terminated.");
    deliver_lcevt_user_status_message("No acknowledgment. Unlinked.");
    go_idle();
    catctrl_scan_resume(0);
}

// No retry is made for a missing acknowledgement: the half-made link is cleared before the failure
// is reported.
void linkcontroller::aqc_ack_timeout() {
    go_idle();
    ULOG_INFO("AQC ACK wait timed out, going idle");
    deliver_lcevt_link_failed("");
}

void linkcontroller::dtm_ack_timeout() {
    // Waiting for a block acknowledgement counts as link activity, so the repeats do not let the
    // link itself run out.
    start_timer(link_activity_timer_, link_timeout_ms_);
    if (retries_left_ > 0) {
        if (!next_state(eSTATE_AQC_DTM_TX)) return;
        // Counted only after the state change succeeded, so a refusal costs no retry. Starting
        // from 2, the block is repeated twice and the third expiry gives the message up.
        --retries_left_;
        arq_retries_left_ = arq_retry_count_;
        EncoderMsg block = repeat_dtm_block();
        transmit(block);
        return;
    }
    log_activity("[MIL-STD-188-141B AQC]: DTM message not acknowledged.");
    deliver_lcevt_call_aborted();
    deliver_lcevt_dtm_message_abort();
    // Only the message is given up; the link stays and its activity timer was restarted at the
    // top.
    next_state(eSTATE_AQC_LINKED);
}

// ---- ends of the listens before transmitting ----

void linkcontroller::look_up_capabilities(EncoderMsg& call) {
    look_up_peer_capabilities(call_to_address_, call);
}

void linkcontroller::ale_call_lbt_expired() {
    // Inside a link the call goes out even if activity was heard; outside one, activity hands the
    // decision to ale_lbt_handle_detect and nothing is sent here.
    if (ale_linked_) {
        ULOG_EXTRA("IN ALE LINK AND CALLING WITH LBT TYPE?");
    } else if (lbt_activity_detected_) {
        ale_lbt_handle_detect();
        return;
    }
    log_activity("[MIL-STD-188-141B ALE]: No channel activity heard.");
    if (!next_state(eSTATE_ALE_CALL_TX)) return;
    ULOG_EXTRA("using last_from_address_type_ = " << last_from_address_type_);
    // Unlike call_request, the conclusion comes from last_from_address_type_, which
    // reset_call_values sets to 5, the same value as kTis.
    EncoderMsg call =
        transmission(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL,
                     current_network_.preamble, {call_to_address_}, transaction_address_,
                     last_from_address_type_);
    // A poll call carries neither the message nor the position. An AnyCall carries the message but
    // leaves the position out.
    if (!lqa_poll_active_) {
        call.set_message(call_message_);
        if (!anycall_calling_ && location_report_wanted_) {
            call.set_location_report(true);
            call.set_location_lat(gps_latitude_);
            call.set_location_lon(gps_longitude_);
            ULOG_EXTRA("LBT: send MIL-STD-187-721D one-minute location report");
        }
    }
    const bool individual = !(netcall_calling_ || anycall_calling_ || anycall_linked_ ||
                              calling_allcall_ || allcall_linked_);
    // A quality report is asked for only in a call to a single station. The two levels below are
    // filled in either way.
    call.set_lqa_report(individual);
    call.set_lqa_ber(current_channel_.spare_level_a);
    call.set_lqa_sinad(current_channel_.spare_level_b);
    if (individual && caps_exchange_ && !caps_looked_up_) look_up_capabilities(call);
    // This test comes after the capability lookup. reset_call_values sets caps_orderwire_ to 0, so
    // as long as no capabilities are known no QSY is commanded.
    const bool qsy = qsy_traffic_ && (caps_orderwire_ & 0x80) != 0;
    if (qsy) command_frequency_select(call);
    store_channel_lqa_as_reported();
    start_timer(tx_timer_, tx_timeout_ms_);
    deliver_lcevt_user_status_message(qsy ? "Commanding QSY for traffic..."
                                      : lqa_poll_active_ ? "Testing channel..."
                                                         : "Calling...");
    deliver_encodermsg(call);
    deliver_lcevt_call_status(call, radio_frequency_, current_channel_.name,
                              current_network_.name);
}

void linkcontroller::ale_qsy_lbt_expired() {
    // Built before the outcome of the listen is examined, because both the fallback and the
    // success path send it on the calling channel. Only the success path adds a frequency.
    EncoderMsg call =
        transmission(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL,
                     current_network_.preamble, {call_to_address_}, transaction_address_, kTis);
    call.set_lqa_report(false);
    call.set_lqa_ber(31);
    call.set_lqa_sinad(31);
    if (lbt_activity_detected_) {
        // A return of 0 ends the step here; any other value means that no traffic channel is left
        // and the plain call below is used.
        if (select_next_traffic_channel() == 0) return;
        if (qsy_phase_ <= 3) qsy_phase_ = 0;
        log_activity(
            "[MIL-STD-188-141B ALE]: No clear traffic channels left to try, using call channel.");
        qsy_channels_.clear();
        log_activity("[MIL-STD-188-141B ALE]: No clear traffic channels left to try.");
        // The listen took place on a traffic channel, so the radio must be tuned back before the
        // call is sent.
        catctrl_set_frequency(current_channel_.frequency, 0);
        retries_left_ = call_retry_count_;
        if (!next_state(eSTATE_ALE_CALL_TX)) return;
        deliver_lcevt_user_status_message(lqa_poll_active_ ? "Testing channel..." : "Calling...");
        transmit(call);
        return;
    }
    // A clear channel moves phase 1 on to 2. From any other phase an error is logged and values up
    // to 3 fall back to 0, while the call below is still made.
    if (qsy_phase_ == 1) {
        qsy_phase_ = 2;
    } else {
        ULOG_ERROR("*** FAILED STATE CHANGE! CURRENT = " << qsy_phase_);
        if (qsy_phase_ <= 3) qsy_phase_ = 0;
    }
    // The call is sent on the calling channel, with the selected traffic frequency inside it,
    // rather than on the traffic channel that was just checked.
    catctrl_set_frequency(current_channel_.frequency, 0);
    const double traffic_hz = traffic_channel_.channel.frequency;
    log_activity("[MIL-STD-188-141B ALE]: No traffic channel activity heard. Selected " +
                 linkctl::hz_text(traffic_hz));
    retries_left_ = call_retry_count_;
    if (!next_state(eSTATE_ALE_CALL_TX)) return;
    call.set_freq_select(true);
    call.set_freq_select_hz(static_cast<int32_t>(traffic_hz));
    deliver_lcevt_user_status_message("Calling for QSY to traffic channel...");
    transmit(call);
}

void linkcontroller::aqc_call_lbt_expired() {
    // Activity is handled by the same method as for ALE calls, and nothing is sent from here in
    // that case.
    if (lbt_activity_detected_) {
        ale_lbt_handle_detect();
        return;
    }
    log_activity("[MIL-STD-188-141B AQC]: No channel activity heard.");
    if (!next_state(eSTATE_AQC_CALL_TX)) return;
    EncoderMsg call = call_request(true, current_network_.preamble);
    // call_request does not fill in the resource type, so it is added to the finished message.
    call.set_resource_type(aqc_resource_type_);
    start_timer(tx_timer_, tx_timeout_ms_);
    deliver_lcevt_user_status_message(lqa_poll_active_ ? "Testing channel..." : "Calling...");
    deliver_encodermsg(call);
    deliver_lcevt_call_status(call, radio_frequency_, current_channel_.name,
                              current_network_.name);
}

void linkcontroller::selcall_lbt_expired() {
    // Activity heard during these listens is not looked at here.
    log_activity("[CCIR 493-4 SELCALL]: No channel activity heard.");
    EncoderMsg call;
    // The listening state selects the kind of call, and each branch leaves it through next_state
    // before anything is sent. A refusal drops the half-built message.
    switch (state_) {
        case eSTATE_SELCALL_TEST_LBT:
            if (!next_state(eSTATE_SELCALL_TEST_TX)) return;
            call.set_subtype(EncoderMsg::CCIR_493_4_TEST);
            deliver_lcevt_user_status_message("Sending Test Call...");
            break;
        case eSTATE_SELCALL_CALL_LBT:
            if (!next_state(eSTATE_SELCALL_CALL)) return;
            // A selective call and a page start the timer that selcall_call_timeout answers to; a
            // test call has none.
            start_timer(selcall_call_timer_, call_timeout_ms_);
            call.set_subtype(EncoderMsg::CCIR_493_4_SELECTIVE);
            deliver_lcevt_user_status_message("Calling...");
            break;
        // state_step calls this method in three listening states, so what remains for this branch
        // is the message listen.
        default:
            if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
            start_timer(selcall_call_timer_, call_timeout_ms_);
            call.set_subtype(EncoderMsg::CCIR_493_4_PAGE);
            call.set_message(call_message_);
            break;
    }
    // These fields are the same for all three kinds and are therefore set once, after the branch.
    // The encoder type is stored as a number and cast back to the message enum.
    call.set_type(static_cast<MessageType>(selcall_encoder_type_));
    call.set_preamble_len(current_network_.preamble);
    call.add_to_address(call_to_address_);
    call.set_from_address(transaction_address_);
    transmit(call);
}
