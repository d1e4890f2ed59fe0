// linkcontroller: what the decoders hear on the channel besides whole calls.
// Activity holds the scan on the channel for a while, a call on the channel
// keeps the wait for an expected answer going, and activity heard while
// listening before a transmission decides whether the channel is free.
#include <mutex>

#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// Turns detector events into scan holds, longer waits or aborted transmissions, depending on the
// link state at that moment. The handlers share scan_resume_timer_: while it runs, the scan is
// held, and several branches act only when it is stopped, so a burst of events counts once.
// call_detect_event stores the frequency it heard in rx_frequency_, which chan_detect_event
// compares before it retunes the radio. Both deliver their notice to the clients whichever branch
// was taken, while sample_event can end a hold early.
constexpr const char* kAleAbort = "[MIL-STD-188-141B ALE]: Another call heard, abort.";
constexpr const char* kSelcallAbort = "[CCIR 493-4 SELCALL]: Another call heard, abort.";

}  // namespace

// Sends a fresh event that carries only the type, not the frame's prepared one. The hold is
// started in any state and lasts the listen time plus the resume delay, for example 5000 + 2000 =
// 7000 ms.
void linkcontroller::decoder_abort_event(const rx_frame& frame) {
    LinkControllerRxMsg event;
    event.set_type(frame.decode.type() == DEC_CCIR_DECODER_ABORT_EVENT
                       ? LCEVT_CCIR_DECODER_ABORT_EVENT
                       : LCEVT_ALE_DECODER_ABORT_EVENT);
    deliver_rxmsg(event);
    start_timer(scan_resume_timer_, call_listen_time_ms_ + scan_resume_delay_ms_);
}

void linkcontroller::abort_call_listen(const char* activity_line) {
    // The event names the channel that was found busy, before going idle
    // forgets it.
    const std::string channel_name = current_channel_.name;
    const double hz = current_channel_.frequency;
    go_idle();
    log_activity(activity_line);
    {
        // The lock covers only the two lists and is released before the events go out.
        std::lock_guard<std::mutex> guard(channel_list_mutex_);
        working_channels_.clear();
        busy_channels_.clear();
    }
    deliver_lcevt_link_failed("Some channels busy, try again later.");
    deliver_lcevt_lbt_abort(channel_name, hz);
    // The scan is not resumed at once but after the usual delay, and only if the radio was
    // scanning.
    if (radio_scanning_) start_timer(scan_resume_timer_, scan_resume_delay_ms_);
}

void linkcontroller::call_detect_event(const rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    const std::string& call_type = decode.call_type();
    // A call heard while a longer message is open gives its next block more time. A stopped timer
    // means that no block is awaited, so it must not be started here.
    if (!dtm_block_timer_.is_stopped()) start_timer(dtm_block_timer_, dtm_copy_window_ms());
    rx_frequency_ = decode.frequency();
    const bool group_call =
        anycall_calling_ || netcall_calling_ || anycall_response_ || netcall_response_;

    switch (state_) {
        case eSTATE_IDLE: {
            const int64_t listen = call_listen_time_ms_;
            const int64_t hold = scan_resume_delay_ms_;
            // Without a running hold there is nothing to extend; a call detect does not pause the
            // scan by itself here.
            if (scan_resume_timer_.is_stopped()) break;
            if ((call_type == "TO" || call_type == "SYNC") && listen > 0) {
                start_timer(scan_resume_timer_, listen + hold);
                catctrl_change_squelch("O");
            } else if (listen > 0 && scan_resume_timer_.duration() == listen + hold) {
                // The timer's duration serves as the mark that a TO or SYNC was heard earlier.
                // With a listen time of 10000 and a delay of 3000 ms, a later word of another type
                // finds 13000 and renews it, instead of cutting the hold down to 3000.
                start_timer(scan_resume_timer_, listen + hold);
            } else {
                start_timer(scan_resume_timer_, hold);
            }
            break;
        }
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
        case eSTATE_AQC_CALL_RESPONSE_WAIT:
            // The wait is renewed only for calls to single stations. During an anycall or netcall
            // it keeps its original end, however many calls are heard.
            if (!group_call) start_timer(call_response_timer_, call_response_timeout_ms_);
            break;
        case eSTATE_ALE_ACK_WAIT:
        case eSTATE_AQC_ACK_WAIT:
            if (!group_call) start_timer(ack_timer_, call_ack_timeout_ms_);
            break;
        case eSTATE_AQC_DTM_ARQ_WAIT:
            // A block sent with ARQ is waited for without regard to the group call flags.
            start_timer(arq_timer_, arq_response_timeout_ms_);
            break;
        case eSTATE_ALE_SOUND_LBT:
        case eSTATE_ALE_SOUND_SCAN_WAIT:
            if (call_type == "TO") {
                log_activity("[MIL-STD-188-141B ALE]: Call heard, deferred sounding.");
                deliver_lcevt_sound_complete();
                // The deferred sounding is taken up again when this timer
                // expires; the scan wait, if any, is over.
                sounding_scan_timer_.stop();
                defer_sounding_round(next_sounding_interval());
                // The next round is scheduled before going idle, and the scan hold is started
                // afterwards, so that it applies to the idle state.
                go_idle();
                if (radio_scanning_) start_timer(scan_resume_timer_, scan_resume_delay_ms_);
            } else if ((call_type == "TWS" || call_type == "TIS") &&
                       scan_resume_timer_.is_stopped()) {
                start_timer(scan_resume_timer_, scan_hold_ms_);
                log_activity("[MIL-STD-188-141B ALE]: Channel activity detected.");
                // Reached only when no hold was running, so the log line and the flag come once
                // per hold and not with each word heard.
                lbt_activity_detected_ = true;
            }
            break;
        case eSTATE_ALE_CALL_LBT:
        case eSTATE_AQC_CALL_LBT:
            // Only a TO word gives up the call; other words leave the listening state as it is.
            if (call_type == "TO") abort_call_listen(kAleAbort);
            break;
        case eSTATE_SELCALL_TEST_LBT:
        case eSTATE_SELCALL_CALL_LBT:
        case eSTATE_SELCALL_MSG_LBT:
            // The selective calling states do not look at the call type: any detected call ends
            // the listening.
            abort_call_listen(kSelcallAbort);
            break;
        default:
            break;
    }
    deliver_lcevt_call_detect();
}

void linkcontroller::chan_detect_event(const rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    switch (state_) {
        case eSTATE_IDLE:
        case eSTATE_ALE_SOUND_SCAN_WAIT:
            // A scan that is already held is neither paused nor retuned again, but the notice
            // below still goes out.
            if (!scan_resume_timer_.is_stopped()) break;
            catctrl_scan_pause(static_cast<uint32_t>(decode.channel()));
            start_timer(scan_resume_timer_, scan_hold_ms_);
            // The own modem's activity: the radio follows it.
            if (decode.channel() == 0 && decode.frequency() != radio_frequency_ &&
                decode.frequency() != rx_frequency_) {
                catctrl_set_frequency(decode.frequency(), 0);
                // Remembering the new frequency keeps the next event on it from setting the radio
                // again.
                rx_frequency_ = decode.frequency();
            }
            break;
        case eSTATE_ALE_SOUND_LBT:
        case eSTATE_ALE_CALL_LBT:
        case eSTATE_ALE_QSY_LBT:
        case eSTATE_AQC_CALL_LBT:
            if (!scan_resume_timer_.is_stopped()) break;
            start_timer(scan_resume_timer_, scan_hold_ms_);
            log_activity(state_ == eSTATE_AQC_CALL_LBT
                             ? "[MIL-STD-188-141B AQC]: Channel activity detected."
                             : "[MIL-STD-188-141B ALE]: Channel activity detected.");
            // For these states activity is only noted and the state is kept, unlike the selective
            // calling states below, which give up at once.
            lbt_activity_detected_ = true;
            break;
        case eSTATE_SELCALL_TEST_LBT:
        case eSTATE_SELCALL_CALL_LBT:
        case eSTATE_SELCALL_MSG_LBT:
            start_timer(scan_resume_timer_, scan_hold_ms_);
            log_activity("[CCIR 493-4 SELCALL]: Channel activity detected.");
            // Both events are sent before go_idle, because the second one needs the name and
            // frequency of the current channel.
            deliver_lcevt_link_failed("Channel busy, try another channel.");
            deliver_lcevt_lbt_abort(current_channel_.name, current_channel_.frequency);
            go_idle();
            break;
        default:
            break;
    }
    deliver_lcevt_chan_detect();
}

void linkcontroller::sample_event(const rx_frame& frame) {
    const int32_t kind = frame.decode.type();
    // A decode error is logged and then treated like the other samples, so it can free the scan as
    // well.
    if (kind == DEC_DECODER_DECODE_ERROR) ULOG_DEBUG("Got decode error, ignoring invalid message...");
    // A call whose address shows it is for another station frees the scan,
    // unless the operator wants to hear every call for a while.
    if (kind == DEC_DECODER_CALL_SAMPLE &&
        (is_addressed_to_own_prefix(frame.to, frame.network) || call_listen_time_ms_ != 0)) {
        return;
    }
    if (state_ != eSTATE_IDLE) return;
    // A hold that has run out but is not stopped yet is left alone. A timer that is already
    // stopped passes this test, and the scan is resumed then too.
    if (!scan_resume_timer_.is_stopped() && scan_resume_timer_.is_expired()) return;
    // Stopping the timer first keeps an ended hold from expiring later, when the scan is already
    // running.
    scan_resume_timer_.stop();
    catctrl_scan_resume(0);
}
