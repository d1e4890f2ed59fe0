// linkcontroller: AQC-ALE transmissions heard by the modem. A call for one
// of the own addresses is answered, the caller's response and the called
// station's acknowledgement move the handshake on, an AQC ALLCALL links at
// once, and the transmissions without address exchanged inside a link go to
// the inlink handling (rx_aqc_inlink.cpp).
//
// The handshake: the caller sends the call and waits (17); the called
// station answers with a response and waits (20); the caller completes it
// with an acknowledgement, or with the first block of its data text message
// (the third leg); both sides are then linked (15).
#include <cstdint>
#include <string>

#include "bus/log.h"
#include "bus/wire_text.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// Leads an AQC-ALE frame by its address and the current state to the step of the handshake it
// belongs to. Answers and acknowledgements are built from one template and leave through
// aqc_send(), which also starts the transmit guard; the caller must have obtained the state change
// before that. Both ways into a link as the receiving side, the acknowledgement and the ALLCALL,
// end in aqc_link_up(), which sets aqc_linked_ last so that the code before it can tell a new link
// from a renewed one. The lists of called and linked stations carry the handshake from one frame
// to the next.
constexpr int32_t kTis = 5;
constexpr int32_t kTwas = 3;

// Leaves the quality fields unset; the acknowledgement adds them itself. Response and
// acknowledgement both pass a preamble of 0, because the other station is already waiting on the
// channel.
EncoderMsg aqc_request(EncoderMsg::SubType subtype, const std::string& to,
                       const std::string& from, int32_t preamble_ms, int32_t conclusion) {
    EncoderMsg msg;
    msg.set_type(ENC_MIL_STD_188_141A_AQC);
    msg.set_subtype(subtype);
    msg.add_to_address(to);
    msg.set_from_address(from);
    msg.set_preamble_len(preamble_ms);
    msg.set_from_word_type(conclusion);
    return msg;
}

}  // namespace

// Own addresses are tested before ALLCALL, and frames without an address come last, because they
// mean something only in certain states.
void linkcontroller::aqc_receive(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    event.set_type(LCRX_MIL_STD_188_141A_AQC);
    event.set_selcall_type(5);
    event.set_message_type(decode.call_kind());
    event.set_ber(decode.ber());
    event.set_sinad(decode.sinad());
    event.set_from_address_type(decode.from_address_type());

    if (is_addressed_to_own(frame.to, frame.network)) {
        set_current_channel(frame.channel);
        event.set_network_name(current_network_.name);
        switch (state_) {
            case eSTATE_IDLE:
                aqc_call_while_idle(frame);
                return;
            case eSTATE_AQC_LINKED:
                aqc_call_while_linked(frame);
                return;
            case eSTATE_AQC_CALL_RESPONSE_WAIT:
                aqc_response_received(frame);
                return;
            case eSTATE_AQC_ACK_WAIT:
                aqc_ack_received(frame);
                return;
            default:
                ULOG_WARNING("got AQC message in state " << state_);
                deliver_rxmsg(event);
                return;
        }
    }
    if (is_allcall_for_network(frame.to, frame.network)) {
        aqc_allcall_received(frame);
        return;
    }
    // Inside a link the stations leave the addresses out.
    const bool inlink_state = state_ == eSTATE_AQC_LINKED || state_ == eSTATE_AQC_ACK_WAIT ||
                              state_ == eSTATE_AQC_DTM_ARQ_WAIT;
    // Without an address there is nothing but the state to show that the frame concerns us. In
    // idle, for example, the same frame is just shown.
    if (decode.to_address_size() == 0 && inlink_state) {
        aqc_inlink_receive(frame);
        return;
    }
    deliver_rxmsg(event);  // a call heard for others
}

// A TWAS caller wants no link, so the frame is logged and dropped before anything changes.
// Otherwise the state change comes first, and a refusal leaves the station list and the resource
// type untouched.
void linkcontroller::aqc_call_while_idle(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    if (decode.from_address_type() == "TWAS") {
        ULOG_INFO("heard TWS: " << bus::escape_received(decode.from_address()));
        return;
    }
    frame.event.set_handshake(true);
    scan_resume_timer_.stop();
    if (!next_state(eSTATE_AQC_RESPONSE_TX)) return;
    aqc_resource_type_ = decode.resource_type();
    ULOG_DEBUG("RESOURCE TYPE IS: " << aqc_resource_type_);
    // aqc_ack_received() compares the sender of the acknowledgement with this entry.
    add_called_station(decode.from_address());
    // The acknowledgement wait starts once the response is out.
    aqc_send_response(decode.from_address(), "Sending AQC Response...", "sending AQC response");
    deliver_rxmsg(frame.event);
}

// A linked station can do three things here: leave with a TWAS, send a text that needs no answer,
// or call again. They are tested in that order, so a TWAS with text still ends the link.
void linkcontroller::aqc_call_while_linked(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    const std::string& sender = decode.from_address();
    if (!is_linked_station(sender)) {
        ULOG_ERROR("already linked with " << bus::escape_received(first_linked_station())
                                          << " ignoring message from "
                                          << bus::escape_received(sender));
        return;
    }
    frame.event.set_handshake(true);

    if (decode.from_address_type() == "TWAS") {
        ULOG_INFO(" other tcvr " << bus::escape_received(sender)
                                 << " left link, quietly unlinking");
        set_current_channel(frame.channel);
        frame.event.set_network_name(current_network_.name);
        // Reported before go_idle(), while the channel set just above is the one the station was
        // heard on.
        if (reporting_enable_) {
            report_link_change(false, frame.first_to(), sender, current_channel_.frequency,
                               decode.rx_time());
        }
        go_idle();
        deliver_lcevt_call_hungup();
        catctrl_scan_resume(0);
        deliver_lcevt_user_status_message("Other transceiver unlinked.");
        return;
    }
    if (decode.inlink() && !decode.message().empty()) {
        ULOG_INFO("received noarq DTM message while in link");
        deliver_lcevt_dtm_message_recvd(decode.message());
        // The text is traffic of the link, so the inactivity time starts anew; no state change and
        // no transmission follow.
        start_timer(link_activity_timer_, link_timeout_ms_);
        return;
    }

    // The linked station calls again: answered like a call while idle,
    // the resource type of the link kept.
    if (!next_state(eSTATE_AQC_RESPONSE_TX)) return;
    add_called_station(sender);
    // The station now counts as called until its acknowledgement comes, when aqc_link_up() enters
    // it as linked again. sender refers to the frame, not to this list, so it stays valid.
    clear_linked_stations();
    // The link must not time out while the handshake is repeated; aqc_link_up() starts this timer
    // again.
    link_activity_timer_.stop();
    start_timer(call_response_timer_, call_response_timeout_ms_);
    aqc_send_response(sender, "Sending AQC Response...", "sending AQC response");
    deliver_rxmsg(frame.event);
}

// Two cases: the called station answers and gets the third leg, either an acknowledgement or the
// first data block, or another station calls us and our own call is given up for it.
void linkcontroller::aqc_response_received(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const std::string& sender = decode.from_address();
    // The same address test once more: it makes the matched network and
    // channel current again.
    if (is_addressed_to_own(frame.to, frame.network)) set_current_channel(frame.channel);

    if (is_called_station(sender)) {
        // A poll or a call without link closes the acknowledgement with 3 (TWAS), so the other
        // side does not stay linked; otherwise it is 5 (TIS).
        const int32_t conclusion = (no_link_call_ || lqa_poll_active_) ? kTwas : kTis;
        if (lqa_poll_active_) {
            // A poll counts the answer and leaves the list of linked stations alone.
            ++lqa_poll_replies_;
        } else {
            event.set_handshake(true);
            add_linked_station(sender);
        }
        // The answer is here, so its timer must not fire while the third leg goes out.
        call_response_timer_.stop();
        start_timer(ack_timer_, call_ack_timeout_ms_);

        if (aqc_dtm_call_) {
            if (!next_state(eSTATE_AQC_DTM_TX)) return;
            // Both retry budgets start afresh with the message, whatever the call before it used
            // up.
            retries_left_ = call_retry_count_;
            arq_retries_left_ = arq_retry_count_;
            // The message goes out block by block from the queue; the third
            // leg carries its first block.
            if (dtm_tx_queue_.empty()) dtm_block_count_ = dtm_queue_text(call_message_);
            // The text is cut into blocks only when the queue is empty, so blocks already waiting
            // are sent and not queued twice.
            EncoderMsg block = take_dtm_block(call_preamble_ms_, dtm_arq_, !no_link_call_);
            block.set_from_word_type(kTis);
            aqc_send(block, "Sending AQC Response...", "sending AQC DTM on third leg");
        } else {
            if (!next_state(eSTATE_AQC_ACK_TX)) return;
            EncoderMsg ack = aqc_request(EncoderMsg::MIL_STD_188_141A_ACK, sender,
                                         transaction_address_, 0, conclusion);
            // These figures belong to the current channel and not to the frame, so
            // set_current_channel() above decides which ones are sent.
            ack.set_lqa_ber(current_channel_.spare_level_a);
            ack.set_lqa_sinad(current_channel_.spare_level_b);
            aqc_send(ack, "Sending AQC Response...", "sending AQC ack");
        }
        deliver_rxmsg(event);
        return;
    }

    ULOG_INFO("got call from station " << bus::escape_received(sender) << " while waiting for "
                                       << bus::escape_received(first_called_station()) << "...");
    if (decode.from_address_type() == "TWAS") {
        ULOG_INFO("heard TWS: " << bus::escape_received(sender));
        return;
    }
    // Another station calls us: our own call gives way and the new caller
    // is answered on the channel it was heard on.
    deliver_lcevt_link_failed("Channel busy, try again later.");
    // The event names the channel of the call being given up, so it has to go out before the
    // switch to the new caller's channel.
    deliver_lcevt_lbt_abort(current_channel_.name, current_channel_.frequency);
    // Real copies, not references, taken before go_idle() and put back with
    // set_transaction_network(), so that the response goes out under the address and network in
    // use until now.
    const ulmar::Network network = current_network_;
    const std::string own_address = transaction_address_;
    go_idle();
    set_current_channel(frame.channel);
    set_transaction_network(network, own_address);
    call_response_timer_.stop();
    event.set_handshake(true);
    if (!next_state(eSTATE_AQC_RESPONSE_TX)) return;
    scan_resume_timer_.stop();
    add_called_station(sender);
    if (!decode.message().empty()) event.set_has_message(true);
    start_timer(call_response_timer_, call_response_timeout_ms_);
    aqc_send_response(sender, "Sending ALE Response...", "sending ALE response");
    deliver_rxmsg(event);
}

// An acknowledgement from a station we did not answer is ignored and ack_timer_ runs on for the
// right one. A third leg without addresses does not come here; aqc_receive() gives it to
// aqc_inlink_receive().
void linkcontroller::aqc_ack_received(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    const std::string& sender = decode.from_address();
    if (!is_called_station(sender)) {
        ULOG_WARNING("ignoring response from unknown station "
                     << bus::escape_received(sender) << " expecting "
                     << bus::escape_received(first_called_station()) << "...");
        return;
    }
    if (!next_state(eSTATE_AQC_LINKED)) return;
    // Has to stand before aqc_link_up(), which sets aqc_linked_; after it no link would be marked
    // inbound.
    if (!aqc_linked_) frame.event.set_inbound(true);
    ack_timer_.stop();
    aqc_link_up(frame, "?@?", radio_frequency_, false);
    deliver_rxmsg(frame.event);
}

// Links without sending anything. The present state is not looked at here: next_state() decides
// whether the move is possible, and on refusal the frame is not delivered.
void linkcontroller::aqc_allcall_received(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    set_current_channel(frame.channel);
    event.set_network_name(current_network_.name);
    scan_resume_timer_.stop();
    event.set_handshake(true);
    allcall_linked_ = true;  // opens the way from idle straight into the link
    set_group_call(event, 8, "ALLCALL");
    if (!next_state(eSTATE_AQC_LINKED)) {
        allcall_linked_ = false;
        return;
    }
    if (!aqc_linked_) event.set_inbound(true);
    if (!decode.message().empty()) event.set_has_message(true);
    // The true at the end adds the group fields to the link event and leaves out the link report.
    aqc_link_up(frame, event.to_address(), current_channel_.frequency, true);
    deliver_rxmsg(event);
}

// Used from idle, inside a link and when our own call gives way; just the status text and the log
// line differ. It uses transaction_address_ as the sender, which must be set by then.
void linkcontroller::aqc_send_response(const std::string& caller, const std::string& status,
                                       const std::string& line) {
    EncoderMsg response =
        aqc_request(EncoderMsg::MIL_STD_188_141A_RESPONSE, caller, transaction_address_, 0, kTis);
    aqc_send(response, status, line);
}

// Starts the guard before the message is handed over, so the transmission is timed from its start.
// It neither checks nor changes the state.
void linkcontroller::aqc_transmit(EncoderMsg& msg) {
    start_timer(tx_timer_, tx_timeout_ms_);
    deliver_encodermsg(msg);
    deliver_lcevt_call_status(msg, current_channel_.frequency, current_channel_.name,
                              current_network_.name);
}

// Adds the status message and the log line once the encoder has the message.
void linkcontroller::aqc_send(EncoderMsg& msg, const std::string& status,
                              const std::string& line) {
    aqc_transmit(msg);
    deliver_lcevt_user_status_message(status);
    ULOG_INFO(line);
}

// Expects the state change done and the current channel set. to and hz go only into the link
// event; the link report takes the address from the frame and the frequency from the current
// channel.
void linkcontroller::aqc_link_up(const rx_frame& frame, const std::string& to, double hz,
                                 bool allcall) {
    const DecoderMsg& decode = frame.decode;
    // The other station reports no link quality in AQC-ALE.
    take_unreported_lqa(decode);
    if (allcall) ULOG_INFO("Received AQC ALLCALL, linked");

    LinkControllerRxMsg linked;
    linked.set_type(LCEVT_CALL_LINKED);
    linked.set_to_address(to);
    linked.set_from_address(decode.from_address());
    linked.set_message(decode.message());
    linked.set_message_type(120);
    linked.set_ber(decode.ber());
    linked.set_sinad(decode.sinad());
    linked.set_frequency(hz);
    linked.set_channel_name(bus::to_wire_text(current_channel_.name));
    linked.set_network_name(bus::to_wire_text(current_network_.name));
    linked.set_aqc_link(true);
    linked.set_selcall_type(5);
    // The same kind and name that set_group_call() stored for this ALLCALL.
    if (allcall) {
        linked.set_group_size(8);
        linked.set_group_name("ALLCALL");
    } else if (reporting_enable_ && !aqc_linked_) {
        // Skipped when aqc_linked_ is already true, so a handshake repeated inside a link is not
        // reported as a second link.
        report_link_change(true, frame.first_to(), decode.from_address(),
                           current_channel_.frequency, decode.rx_time());
    }
    deliver_linked_rxmsg(linked);

    // Set after the event and the report, since the condition above still needs the old value.
    aqc_linked_ = true;
    add_linked_station(decode.from_address());
    // From here on the link lives as long as traffic restarts this timer in time.
    start_timer(link_activity_timer_, link_timeout_ms_);
}
