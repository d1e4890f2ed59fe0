// linkcontroller: where an ALE call goes once one of its bursts has left
// the transmitter. After our call: wait for responses, count the link as up
// at once (ALLCALL, a call inside the link), or send a TWAS broadcast on the
// next channel. After our response: wait for the acknowledgement. After our
// acknowledgement: the caller's link-up, or the next channel of an LQA test.
#include <cstdint>
#include <mutex>
#include <string>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

const std::string kAle = "[MIL-STD-188-141B ALE]: ";

}  // namespace

// Builds a fresh call from the members and the current network's preamble. It does not touch the
// state, so callers move to eSTATE_ALE_CALL_TX first and choose the channel before that. The
// conclusion is 3 for a broadcast and 5 for a call that wants an answer.
void linkcontroller::send_call_burst(int32_t conclusion, const std::string& text) {
    EncoderMsg call = call_request(false, current_network_.preamble);
    call.set_from_word_type(conclusion);
    call.set_message(text);
    store_channel_lqa_as_reported();
    transmit(call);
}

// TWAS has to be tested first: a broadcast ALLCALL also has calling_allcall_ set and would
// otherwise be counted as a link. Calls that are neither broadcast, ALLCALL nor in-link go on to
// wait for responses.
void linkcontroller::after_ale_call_burst() {
    if (last_from_address_type_ == 3) {
        if (twas_multi_channel_) {
            const channel_pair next = pop_next_channel();
            // A frequency of zero is how an empty channel list shows itself.
            if (next.channel.frequency > 0.0) {
                deliver_lcevt_user_status_message("Sending on next channel...");
                take_call_channel(next);
                // The broadcast starts over on the new channel.
                state_ = eSTATE_IDLE;
                if (lbt_enable_) {
                    if (!start_call_listen(false)) go_idle();
                    return;
                }
                if (!next_state(eSTATE_ALE_CALL_TX)) return;
                log_activity(kAle + "Calling...");
                // The text is repeated on each new channel, as listeners there have not heard it.
                send_call_burst(3, call_message_);
                return;
            }
            ULOG_DEBUG("no channels remaining");
        }
        // Copied because the flag is cleared before the closing report that depends on it.
        const bool several_channels = twas_multi_channel_;
        twas_multi_channel_ = false;
        ale_linked_ = false;
        allcall_linked_ = false;
        calling_allcall_ = false;
        clear_linked_stations();
        hangup_finish();
        LinkControllerRxMsg sent;
        sent.set_type(LCEVT_MSG_SENT);
        deliver_rxmsg(sent);
        if (several_channels) deliver_lcevt_user_event_message("Network Broadcast message sent.");
        return;
    }

    if (calling_allcall_) {
        add_linked_station("@?@");
        if (!next_state(eSTATE_ALE_LINKED)) {
            go_idle();
            return;
        }
        LinkControllerRxMsg linked = linked_event();
        // Must come before ale_call_linked(), which sets ale_linked_. After that a new link could
        // no longer be told from a call inside an existing one.
        if (!ale_linked_) link_up_report();
        deliver_linked_rxmsg(linked);
        ale_call_linked(true);
        return;
    }
    if (calling_inlink_) {
        if (!next_state(eSTATE_ALE_LINKED)) {
            go_idle();
            return;
        }
        // The link was already reported when it was made, so neither a link event nor a log line
        // is repeated.
        ale_call_linked(false);
        return;
    }

    if (!next_state(eSTATE_ALE_CALL_RESPONSE_WAIT)) {
        go_idle();
        return;
    }
    // Only a station that can follow a frequency select is moved.
    if (qsy_traffic_ && (caps_orderwire_ & 0x80) != 0) {
        ULOG_INFO("Will now QSY to " << qsy_frequency_);
        deliver_lcevt_user_status_message("QSY to traffic channel...");
        if (catctrl_set_frequency(qsy_frequency_, 0) != 0) {
            // The called station answers on the traffic frequency, which
            // this radio would neither hear nor answer on.
            qsy_refused();
            return;
        }
    }
    // The wait starts after any retuning, so the time the radio takes to move is not taken from
    // it. Group calls work out their own time, since several stations may answer; an individual
    // call uses the fixed time-out.
    if (netcall_calling_) {
        int wait_ms = 0;
        netcall_response_wait_time(call_to_address_, wait_ms);
        start_timer(call_response_timer_, wait_ms);
        deliver_lcevt_user_status_message("Waiting for NetCall responses...");
    } else if (anycall_calling_) {
        int wait_ms = 0;
        anycall_response_wait_time(false, wait_ms);
        start_timer(call_response_timer_, wait_ms);
        deliver_lcevt_user_status_message("Waiting for AnyCall responses...");
    } else {
        start_timer(call_response_timer_, call_response_timeout_ms_);
    }
}

// Leaves either in the old link or in idle. ale_linked_ can still be set although the state is
// waiting for a response, because the call may have been made inside a link. In that case just the
// call is given up, and the link's activity timer starts afresh.
void linkcontroller::qsy_refused() {
    qsy_traffic_ = false;
    deliver_lcevt_user_status_message("QSY for traffic failed!");
    if (ale_linked_) {
        if (!next_state(eSTATE_ALE_LINKED)) {
            go_idle();
            return;
        }
        log_activity(kAle + "QSY for traffic failed. Remaining in link.");
        deliver_lcevt_call_aborted();
        start_timer(link_activity_timer_, link_timeout_ms_);
        return;
    }
    log_activity(kAle + "QSY for traffic failed. Call hungup.");
    go_idle();
    deliver_lcevt_link_failed("QSY for traffic failed!");
    deliver_lcevt_call_hungup();
    catctrl_scan_resume(0);
}

// Marks the link as up but does not change state_: both callers have already moved to
// eSTATE_ALE_LINKED. Anything that asks whether the link is new has to do so before this runs.
// Clearing the test flags stops a finished test from steering the next call.
void linkcontroller::ale_link_up() {
    ale_linked_ = true;
    // The next call with the same text is a new message.
    call_text_window_.stop();
    lqa_poll_active_ = false;
    lqa_poll_then_call_ = false;
    lqa_poll_replies_ = 0;
    start_timer(link_activity_timer_, link_timeout_ms_);
}

void linkcontroller::ale_call_linked(bool announce) {
    ale_link_up();
    if (announce) log_activity(kAle + "Call linked.");
    if (call_has_message_) {
        deliver_lcevt_msg_ack();
        call_has_message_ = false;
    }
    remote_proxy_link();
}

// We are the called station here: the caller's acknowledgement is still needed before there is a
// link.
void linkcontroller::after_ale_response_burst() {
    if (!next_state(eSTATE_ALE_ACK_WAIT)) {
        go_idle();
        return;
    }
    // A group call's answer already waits for its own slot-based time.
    if (!anycall_response_ && !netcall_response_) start_timer(ack_timer_, call_ack_timeout_ms_);
}

void linkcontroller::after_ale_ack_burst() {
    // A channel test is let through even without a link, because its remaining channels are still
    // to be tried.
    if (no_link_call_ && !lqa_poll_active_) {
        deliver_lcevt_ale_handshake_complete();
        ULOG_INFO("Nolink Call completed, going idle");
        hangup_finish();
        return;
    }
    if (!next_state(eSTATE_ALE_LINKED)) {
        ULOG_ERROR("Failed to change to LINK state");
        go_idle();
        return;
    }
    remote_proxy_link();
    // Leaves before the link report and ale_link_up(), so a tested channel passes through the
    // linked state without being announced or setting ale_linked_.
    if (lqa_poll_active_) {
        lqa_test_next_channel();
        return;
    }
    if (qsy_traffic_) {
        ULOG_INFO("QSY to traffic channel complete.");
        qsy_traffic_ = false;
    }
    deliver_lcevt_user_status_message("Call Linked.");
    deliver_lcevt_ale_handshake_complete();
    LinkControllerRxMsg linked = linked_event();
    linked.set_orderwire(caps_orderwire_);
    add_traffic_channels(linked);
    // Asked before ale_link_up() sets the flag, so a call made inside a link doesn't report a new
    // one.
    if (!ale_linked_) link_up_report();
    deliver_linked_rxmsg(linked);
    ale_link_up();
    log_activity(kAle + "Call linked.");
}

// Tries what is left in a fixed order: pending channels, then busy ones, then the end of the test.
// The end is a plain stop, a failure when nobody replied, or a real call.
void linkcontroller::lqa_test_next_channel() {
    ULOG_INFO("LQA Handshake complete");
    LinkControllerRxMsg tested;
    tested.set_type(LCEVT_ALE_TEST_SENT);
    tested.set_handshake(true);
    tested.set_frequency(current_channel_.frequency);
    deliver_rxmsg(tested);

    // Reads current_channel_ at the moment it is called, so it has to follow take_call_channel()
    // to choose the route for the new channel.
    const auto route_line = [this] {
        const bool remote = select_local_or_remote(current_channel_);
        ULOG_EXTRA("will send to remote: " << int(remote) << " endpoint: "
                                           << bus::escape_received(remote_endpoint_));
    };
    const channel_pair next = pop_next_channel();
    if (next.channel.frequency > 0.0) {
        deliver_lcevt_user_status_message("Trying another channel...");
        take_call_channel(next);
        route_line();
        log_activity(kAle + "Selected next frequency: " + linkctl::hz_text(next.channel.frequency) +
                     " on " + next.channel.name);
        if (lbt_enable_ && !ale_linked_) {
            if (!start_call_listen(false)) go_idle();
            return;
        }
        if (!next_state(eSTATE_ALE_CALL_TX)) return;
        log_activity(kAle + "Calling...");
        deliver_lcevt_user_status_message("Call Trying...");
        // Test bursts carry no text and end in 5, TIS, to draw an answer.
        send_call_burst(5, "");
        return;
    }
    if (has_busy_channels()) {
        deliver_lcevt_user_status_message("Re-Trying busy channel...");
        const channel_pair busy = pop_busy_channel();
        take_call_channel(busy);
        route_line();
        log_activity(kAle + "Retrying " + linkctl::hz_text(busy.channel.frequency) + " on " +
                     busy.channel.name);
        // A busy channel is listened to again before use, without asking lbt_enable_. The timer is
        // started here because this path does not go through start_call_listen().
        if (!next_state(eSTATE_ALE_CALL_LBT)) {
            go_idle();
            return;
        }
        start_timer(lbt_timer_, lbt_timeout_ms_);
        return;
    }
    if (!lqa_poll_then_call_) {
        log_activity(kAle + "Call hungup.");
        go_idle();
        deliver_lcevt_call_hungup();
        deliver_lcevt_user_status_message("Test complete.");
        catctrl_scan_resume(0);
        return;
    }
    if (lqa_poll_replies_ == 0) {
        log_activity(kAle + "Call hungup.");
        link_failed("No replies heard.");
        return;
    }
    // Replies were heard: call again on the channel the test found best.
    ULOG_DEBUG("launching call with message: " << bus::escape_received(call_message_));
    ULOG_INFO("Launching call using poll results.");
    // Lowered before the call is posted: tx_ale_call() leaves the text out while a test is active.
    lqa_poll_active_ = false;
    lqa_poll_then_call_ = false;
    lqa_poll_call_queued_ = true;
    lqa_poll_replies_ = 0;
    LinkControllerTxMsg call;
    call.set_type(LCTX_MIL_STD_188_141A_ALE);
    call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    call.set_to_address(bus::to_wire_text(call_to_address_));
    call.set_message(call_message_);
    call.set_network(bus::to_wire_text(current_network_.name));
    // Carries the operator's choice over: a test asked for without a link is followed by a call
    // without one.
    call.set_use_twas(no_link_call_);
    call.add_channels()->set_name("AUTO");
    ULOG_EXTRA("launching call with no link option" << no_link_call_);
    // The request is already filled from the members, so whatever idling resets can't change it.
    // Posting afterwards means the call meets an idle station and passes through the same
    // preparation as an operator's request.
    go_idle();
    mailbox::selcallcontroller_txmsg_intern.post(call.SerializeAsString());
}
