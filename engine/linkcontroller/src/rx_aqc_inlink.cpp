// linkcontroller: AQC-ALE transmissions without address inside a link
// (MIL-STD-188-141B, appendix C): the acknowledgement that completes a
// handshake, data text message (DTM) blocks with and without ARQ, the
// INLINK ACK and NAK that answer them, and the notice that the other
// station leaves. The receiving end answers each block that asks for ARQ
// and puts the acknowledged blocks together; the sending end moves on to
// the next block of its queue on an INLINK ACK and sends the last one
// again on an INLINK NAK.
#include <cstdint>
#include <string>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

// Routes a decoded in-link frame by link state, so the same INLINK ACK or data block means
// different things while linked, while a handshake is open and while a sent block awaits its
// answer. The three handlers first check the sender, then mark the event and act on the flags. A
// received block is answered before dtm_aggregate stores it, and that method delivers the event
// itself. Sender and receiver share dtm_block_count_, while last_dtm_block_, last_dtm_text_ and
// last_dtm_end_ describe the block last kept. In other states the event is passed on with no
// further action.
void linkcontroller::aqc_inlink_receive(rx_frame& frame) {
    switch (state_) {
        case eSTATE_AQC_LINKED:
            aqc_inlink_while_linked(frame);
            break;
        case eSTATE_AQC_ACK_WAIT:
            aqc_inlink_ack_received(frame);
            break;
        case eSTATE_AQC_DTM_ARQ_WAIT:
            aqc_inlink_arq_answer(frame);
            break;
        default:
            deliver_rxmsg(frame.event);
            break;
    }
}

namespace {

// The caller decides whether the station is known; the expected address only serves the log line.
// A true result tells the handler to drop the frame before it changes state, timers or buffer.
bool unknown_sender(bool known, const std::string& sender, const std::string& expected) {
    if (known) return false;
    ULOG_WARNING("ignoring response from unknown station " << bus::escape_received(sender)
                                                           << " expecting "
                                                           << bus::escape_received(expected)
                                                           << "...");
    return true;
}

}  // namespace

// Besides logging, this changes the event: a block that is to be refused gets arq -1. It therefore
// has to run before the event is delivered.
void linkcontroller::aqc_inlink_flag_lines(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    if (decode.got_ack()) ULOG_INFO("SC: got AQC INLINK ACK");
    if (decode.got_nak()) ULOG_INFO("SC: got AQC INLINK NAK");
    if (decode.inlink()) ULOG_INFO("SC: got AQC INLINK im_inlink");
    if (decode.link_terminate()) ULOG_INFO("SC: got AQC INLINK directed TERMINATE");
    if (decode.ack_wanted()) ULOG_INFO("SC: got AQC INLINK should ack");
    if (decode.nak_wanted()) {
        ULOG_INFO("SC: got AQC INLINK should nak");
        frame.event.set_arq(-1);
    }
}

// The tests run from the most specific to the least: a block that wants an answer, then text
// without ARQ, then a plain in-link frame. What falls through has no in-link flag or carries a
// terminate, and counts as the other station leaving.
void linkcontroller::aqc_inlink_while_linked(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    if (unknown_sender(is_linked_station(decode.from_address()), decode.from_address(),
                       first_called_station())) {
        return;
    }
    frame.event.set_handshake(true);
    aqc_inlink_flag_lines(frame);

    if (decode.ack_wanted() || decode.nak_wanted()) {
        // The answer goes out before the block is stored. If the state change is refused, no
        // answer is sent, and the block is neither kept nor delivered, so nothing is stored that
        // the sender was not told about.
        if (!aqc_answer_block(frame)) return;
        if (decode.ack_wanted()) {
            dtm_aggregate(frame);
        } else {
            deliver_rxmsg(frame.event);  // a block that failed its check is not kept
        }
        return;
    }
    if (decode.inlink() && !decode.message().empty()) {
        ULOG_INFO("received noarq DTM while in link, delivering");
        deliver_lcevt_dtm_message_recvd(decode.message());
        // Text without ARQ gets no answer on the air, but it still counts as traffic and gives the
        // link a fresh timeout.
        start_timer(link_activity_timer_, link_timeout_ms_);
        deliver_rxmsg(frame.event);
        return;
    }
    if (decode.inlink() && !decode.link_terminate()) {
        deliver_rxmsg(frame.event);
        return;
    }
    aqc_peer_left(frame);
}

// Completes the handshake on the calling side. The sender is checked against the called stations,
// since there is no link yet that is_linked_station could be asked about. A TWAS ending refuses
// the link; otherwise the link is brought up first and a block that came along is answered after
// that.
void linkcontroller::aqc_inlink_ack_received(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    if (unknown_sender(is_called_station(decode.from_address()), decode.from_address(),
                       first_called_station())) {
        return;
    }
    if (decode.from_address_type() == "TWAS") {
        ULOG_INFO("AQC ACK is TWAS (no link), going idle");
        // The text of a refusing station is handed over before go_idle, because this branch
        // returns without delivering the frame's event.
        if (!decode.message().empty()) deliver_lcevt_dtm_message_recvd(decode.message());
        ack_timer_.stop();
        go_idle();
        deliver_lcevt_call_hungup();
        catctrl_scan_resume(0);
        return;
    }
    if (decode.inlink() && !decode.message().empty()) {
        ULOG_INFO("AQC inlink DTM with link, delivering message");
        deliver_lcevt_dtm_message_recvd(decode.message());
    }
    aqc_inlink_flag_lines(frame);
    if (aqc_resource_type_ == 11) {
        ULOG_INFO("linking for HF Email, not alerting station operator");
    } else {
        // With resource type 11 neither flag is set, so the event keeps the inbound value false
        // that match_rx_channel gave it. Otherwise inbound is set only if no link was up before
        // this frame.
        event.set_handshake(true);
        if (!aqc_linked_) event.set_inbound(true);
    }
    ack_timer_.stop();
    // A refused state change ends the handshake here, before aqc_link_up runs and before a block
    // is answered.
    if (!next_state(eSTATE_AQC_LINKED)) return;
    aqc_link_up(frame, "?@?", current_channel_.frequency, false);

    if (decode.from_address_type() != "INLINK") {
        deliver_rxmsg(event);
        return;
    }
    if (decode.ack_wanted() || decode.nak_wanted()) {
        if (!aqc_answer_block(frame)) return;
        deliver_lcevt_user_status_message("Sending INLINK Message...");
        // The first block of a longer message came with the handshake: it
        // starts the message that the next blocks complete.
        if (decode.ack_wanted() && decode.message().size() >= static_cast<size_t>(dtm_block_length_)) {
            // dtm_aggregate delivers the event, hence the return. With a block length of 91, a
            // text of 91 characters goes this way, while one of 40 characters falls through and is
            // delivered below as a whole message.
            dtm_aggregate(frame);
            return;
        }
    }
    if (!decode.message().empty()) {
        ULOG_INFO("===> DTM message: " << bus::escape_received(decode.message()));
        event.set_message(decode.message());
        // This path bypasses dtm_aggregate, so the block has to be recorded here. Without the
        // record, a copy sent again because our answer was lost would be taken for a new message
        // in the linked state.
        if (decode.ack_wanted()) dtm_block_taken(decode);
    }
    deliver_rxmsg(event);
}

// Only an ACK or a NAK settles the block on the air. Another in-link frame is passed on and the
// state stays eSTATE_AQC_DTM_ARQ_WAIT, so the answer can still come.
void linkcontroller::aqc_inlink_arq_answer(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    if (unknown_sender(is_linked_station(decode.from_address()), decode.from_address(),
                       first_called_station())) {
        return;
    }
    event.set_handshake(true);
    aqc_inlink_flag_lines(frame);

    if (decode.got_nak()) {
        if (arq_retries_left_ > 0) {
            start_timer(tx_timer_, tx_timeout_ms_);
            if (!next_state(eSTATE_AQC_DTM_TX)) return;
            dtm_block_progress("Re-Sending block ", "...");
            // Each INLINK NAK uses up one ARQ retry. Starting from 2, the first and second NAK
            // repeat the block and the third gives the message up. The separate count
            // retries_left_ is filled again for the repeated block.
            --arq_retries_left_;
            retries_left_ = call_retry_count_;
            EncoderMsg again = repeat_dtm_block();
            aqc_transmit(again);
            ULOG_INFO("re-sending AQC DTM");
            event.set_type(LCEVT_MSG_RESEND);
            deliver_rxmsg(event);
            return;
        }
        if (dtm_block_count_ > 1) {
            dtm_block_progress("Failed sending block ", ", aborted.");
            dtm_block_count_ = 0;
        }
        ULOG_WARNING("aqc_arq_retries exceeded, going back idle");
        deliver_lcevt_dtm_message_abort();
        // Giving up the message does not give up the link: the state returns to eSTATE_AQC_LINKED
        // with a fresh activity timeout, and go_idle is not called.
        start_timer(link_activity_timer_, link_timeout_ms_);
        next_state(eSTATE_AQC_LINKED);
        deliver_rxmsg(event);
        return;
    }

    if (decode.got_ack()) {
        if (!dtm_tx_queue_.empty()) {
            // The state changes before take_dtm_block is called, so a refused change leaves the
            // queue untouched.
            if (!next_state(eSTATE_AQC_DTM_TX)) return;
            retries_left_ = call_retry_count_;
            // Retries are counted per block, not per message: the next block starts with the full
            // number of both kinds.
            arq_retries_left_ = arq_retry_count_;
            EncoderMsg block = take_dtm_block(call_preamble_ms_, dtm_arq_, !no_link_call_);
            block.set_from_word_type(5);
            dtm_block_progress("Sending block ", "...");
            aqc_transmit(block);
            ULOG_INFO("sending AQC DTM next block");
            deliver_rxmsg(event);
            return;
        }
        start_timer(link_activity_timer_, link_timeout_ms_);
        deliver_lcevt_msg_ack();
        next_state(eSTATE_AQC_LINKED);
        // The total is reported only for a message of several blocks, for example "All 3 blocks
        // sent.", and has to be read before the count is cleared for the next transfer.
        if (dtm_block_count_ > 1) {
            deliver_lcevt_dtm_transfer_status(
                "All " + std::to_string(dtm_block_count_) + " blocks sent.", false);
            dtm_block_count_ = 0;
        }
        deliver_lcevt_dtm_message_sent();
        deliver_rxmsg(event);
        return;
    }

    if (decode.inlink() && !decode.link_terminate()) {
        deliver_rxmsg(event);
        return;
    }
    aqc_peer_left(frame);
}

// Ends the link from our side without transmitting. The link report has to come before go_idle,
// which forgets the current channel whose frequency is reported. The frame's own event is not
// delivered; the hang-up event and the status line tell the user instead.
void linkcontroller::aqc_peer_left(const rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    ULOG_INFO("other transceiver left link, quietly hanging up.");
    if (!decode.message().empty()) deliver_lcevt_dtm_message_recvd(decode.message());
    aqc_linked_ = false;
    link_activity_timer_.stop();
    if (reporting_enable_) {
        report_link_change(false, frame.first_to(), decode.from_address(),
                           current_channel_.frequency, decode.rx_time());
    }
    go_idle();
    deliver_lcevt_call_hungup();
    catctrl_scan_resume(0);
    deliver_lcevt_user_status_message("Other transceiver unlinked.");
}

// Returns false when the transmit state is refused; nothing has been sent then, and callers must
// stop handling the block. If a frame asks for both answers, the ACK wins.
bool linkcontroller::aqc_answer_block(const rx_frame& frame) {
    if (!next_state(eSTATE_AQC_ACK_TX)) return false;
    const bool ack = frame.decode.ack_wanted();
    EncoderMsg answer;
    answer.set_type(ENC_MIL_STD_188_141A_AQC);
    answer.set_subtype(ack ? EncoderMsg::MIL_STD_188_141A_INLINK_ACK
                           : EncoderMsg::MIL_STD_188_141A_INLINK_NAK);
    answer.add_to_address(frame.decode.from_address());
    answer.set_from_address(transaction_address_);
    answer.set_preamble_len(0);
    answer.set_from_word_type(5);
    ULOG_INFO((ack ? "sending AQC DTM ACK" : "sending AQC DTM NAK"));
    aqc_transmit(answer);
    return true;
}

// A copy must match the last kept block in sequence bit, closing flag and text, and arrive within
// the window. The bit alone cannot tell, as it has just two values and comes back with the second
// block after. Once the window has run out, the same text counts as a new message.
bool linkcontroller::dtm_repetition(const DecoderMsg& decode) {
    if (dtm_repeat_window_.is_stopped() || dtm_repeat_window_.is_expired()) return false;
    return (decode.dtm_sequence() ? 1u : 0u) == last_dtm_block_ &&
           decode.transaction_code() == last_dtm_end_ && decode.message() == last_dtm_text_;
}

int64_t linkcontroller::dtm_copy_window_ms() const {
    // The sender tries a block once and again after each ARQ time-out and
    // each INLINK NAK; one try is at most a block of 91 characters on the
    // air (about 14 s) and the wait for its answer. Copies lost on the way
    // (one may meet our INLINK ACK on the air) leave longer gaps.
    constexpr int64_t kLongestBlockMs = 15000;
    // The cast makes the sum and the product 64 bits wide. With 3 call retries, 2 ARQ retries and
    // an answer timeout of 10000 ms this gives 6 tries of 25000 ms, a window of 150000 ms.
    const int64_t tries = int64_t{call_retry_count_} + arq_retry_count_ + 1;
    return tries * (arq_response_timeout_ms_ + kLongestBlockMs);
}

// Call this only for a block that was kept: it replaces the record that both repetition tests
// compare with, and opens the copy window anew.
void linkcontroller::dtm_block_taken(const DecoderMsg& decode) {
    last_dtm_block_ = decode.dtm_sequence() ? 1 : 0;
    last_dtm_text_ = decode.message();
    last_dtm_end_ = decode.transaction_code();
    start_timer(dtm_repeat_window_, dtm_copy_window_ms());
}

// Expects a block that has already been answered with an INLINK ACK. Each path through it delivers
// the event exactly once, so callers must not deliver it again.
void linkcontroller::dtm_aggregate(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const std::string& text = decode.message();
    const auto block_size = static_cast<size_t>(dtm_block_length_ > 0 ? dtm_block_length_ : 91);

    // A message's only or closing block leaves nothing in the buffer that
    // would tell its copy from a new message.
    if (dtm_repetition(decode)) {
        ULOG_INFO("not aggregating: this is a repetition");
        start_timer(dtm_repeat_window_, dtm_copy_window_ms());
        // A filled buffer means that a longer message is still open. The copy then extends the
        // wait for its next block and repeats the status with the count unchanged.
        if (dtm_buffer_size() != 0) {
            start_timer(dtm_block_timer_, dtm_copy_window_ms());
            deliver_lcevt_dtm_transfer_status("Received block " + std::to_string(dtm_block_count_),
                                              true);
        }
        deliver_rxmsg(event);
        return;
    }

    if (decode.transaction_code()) {
        // The closing block: the message is complete. The padding character
        // 0x1A is left out.
        const std::string buffer = dtm_buffer_get();
        const bool show_bytes = bus::debug_enabled();
        std::string complete;
        complete.reserve(buffer.size());
        for (const char c : buffer) {
            if (c == 0x1A) continue;
            complete.push_back(c);
            if (show_bytes) {
                ULOG_DEBUG("B=0x" << std::hex << int(static_cast<int8_t>(c)) << ", ("
                                  << bus::escape_received(std::string(1, c)) << ")");
            }
        }
        ULOG_INFO("===> full DTM message: " << bus::escape_received(complete));
        dtm_block_taken(decode);
        dtm_block_timer_.stop();
        event.set_message(complete);
        dtm_buffer_clear();
        dtm_block_count_ = 0;
        deliver_rxmsg(event);
        return;
    }

    // With nothing buffered, a text shorter than a full block is a whole message: at a block size
    // of 91, 40 characters are delivered at once and 91 start an aggregation. An empty text is
    // neither recorded nor set as message.
    if (dtm_buffer_size() == 0 && text.size() < block_size) {
        if (!text.empty()) {
            dtm_block_timer_.stop();
            ULOG_INFO("===> DTM MESSAGE: " << bus::escape_received(text));
            event.set_message(text);
            dtm_block_taken(decode);
        }
        deliver_rxmsg(event);
        return;
    }

    const uint64_t bit = decode.dtm_sequence() ? 1 : 0;
    bool take = true;
    if (dtm_buffer_size() == 0) {
        ULOG_INFO("===> DTM aggregation starting...");
        // The count is shared with the sending side, which may have left a
        // transfer of one block counted.
        dtm_block_count_ = 0;
    } else if (bit != last_dtm_block_) {
        ULOG_INFO("===> aggregating: " << bus::escape_received(text));
    } else {
        // The sender missed our INLINK ACK and sent the block again.
        ULOG_INFO("not aggregating: this is a repetition");
        // Exact copies inside the window were caught above. This catches a block with the same bit
        // as the last one whose text or closing flag differs, or that came after the window;
        // appending it would double a part of the message.
        take = false;
    }
    if (take) {
        dtm_buffer_append(text);
        ++dtm_block_count_;
        dtm_block_taken(decode);
    }
    start_timer(dtm_block_timer_, dtm_copy_window_ms());
    deliver_lcevt_dtm_transfer_status("Received block " + std::to_string(dtm_block_count_), true);
    deliver_rxmsg(event);
}
