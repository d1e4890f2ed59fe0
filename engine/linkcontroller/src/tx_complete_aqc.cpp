// linkcontroller: the steps of an AQC-ALE procedure after one of its bursts
// has left the transmitter: the wait after our call, the link after our
// acknowledgement (or the next channel of an LQA test), and the blocks of a
// data text message fed to the encoder one burst at a time.
#include <cstdint>
#include <string>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

const char* const kAqc = "[MIL-STD-188-141B AQC]: ";
const char* const kAle = "[MIL-STD-188-141B ALE]: ";

}  // namespace

EncoderMsg linkcontroller::take_dtm_block(int32_t preamble_ms, bool arq, bool tis) {
    EncoderMsg block;
    block.set_type(ENC_MIL_STD_188_141A_AQC);
    block.set_subtype(EncoderMsg::MIL_STD_188_141A_DTM);
    block.set_preamble_len(preamble_ms);
    block.add_to_address(call_to_address_);
    block.set_from_address(transaction_address_);
    block.set_from_word_type(no_link_call_ ? 3 : 5);
    // The entries left, this block included (raised for the message when
    // needed): its low bit is the block's sequence bit on the air.
    const int32_t number = static_cast<int32_t>(dtm_tx_queue_.size()) + dtm_block_raise_;
    block.set_dtm_block(number);
    block.set_dtm_arq(arq);
    block.set_dtm_tis(tis);
    if (!dtm_tx_queue_.empty()) {
        const dtm_block& front = dtm_tx_queue_.front();
        block.set_message(front.text);
        block.set_dtm_zero_length(front.last);
        call_message_ = front.text;  // kept for sending it again
        dtm_last_sent_end_ = front.last;
        last_sent_dtm_bit_ = number & 1;
        dtm_tx_queue_.pop_front();
    }
    return block;
}

EncoderMsg linkcontroller::repeat_dtm_block() const {
    EncoderMsg again;
    again.set_type(ENC_MIL_STD_188_141A_AQC);
    again.set_subtype(EncoderMsg::MIL_STD_188_141A_DTM);
    again.set_preamble_len(call_preamble_ms_);
    again.add_to_address(call_to_address_);
    again.set_from_address(transaction_address_);
    again.set_from_word_type(5);
    again.set_message(call_message_);
    // It keeps its place in the count, so its sequence bit stays the same.
    again.set_dtm_block(static_cast<int32_t>(dtm_tx_queue_.size()) + 1 + dtm_block_raise_);
    // A closing block sent again must still close the message: the other
    // station completes it only on a block with the end flag.
    again.set_dtm_zero_length(dtm_last_sent_end_);
    again.set_dtm_arq(dtm_arq_);
    again.set_dtm_tis(!no_link_call_);
    return again;
}

void linkcontroller::dtm_block_progress(const char* what, const char* tail) {
    if (dtm_block_count_ <= 1) return;
    const uint64_t left = dtm_tx_queue_.size();
    const uint64_t block = dtm_block_count_ >= left ? dtm_block_count_ - left : 0;
    deliver_lcevt_dtm_transfer_status(std::string(what) + std::to_string(block) + " of " +
                                          std::to_string(dtm_block_count_) + tail,
                                      false);
}

void linkcontroller::after_aqc_call_burst() {
    if (!calling_allcall_) {
        if (next_state(eSTATE_AQC_CALL_RESPONSE_WAIT)) {
            start_timer(call_response_timer_, call_response_timeout_ms_);
        } else {
            go_idle();
        }
        return;
    }
    // An ALLCALL is never answered: the link is up once it is out.
    add_linked_station("@?@");
    if (!next_state(eSTATE_AQC_LINKED)) {
        go_idle();
        return;
    }
    LinkControllerRxMsg linked = linked_event();
    linked.set_group_size(group_call_kind_);
    linked.set_group_name(group_call_name_);
    linked.set_aqc_link(true);
    deliver_linked_rxmsg(linked);
    aqc_linked_ = true;
    start_timer(link_activity_timer_, link_timeout_ms_);
    log_activity(std::string(kAqc) + "ALLCALL linked.");
    if (!aqc_dtm_call_ || dtm_tx_queue_.empty()) return;
    aqc_dtm_call_ = false;
    if (!next_state(eSTATE_AQC_DTM_TX)) {
        go_idle();
        return;
    }
    EncoderMsg block = take_dtm_block(0, dtm_arq_, !no_link_call_);
    aqc_transmit(block);
}

void linkcontroller::after_aqc_ack_burst() {
    if (lqa_poll_active_) {
        aqc_lqa_test_next_channel();
        return;
    }
    if (no_link_call_) {
        deliver_lcevt_ale_handshake_complete();
        ULOG_INFO("Nolink AQC Call completed, going idle");
        hangup_finish();
        return;
    }
    if (!next_state(eSTATE_AQC_LINKED)) {
        go_idle();
        return;
    }
    if (!aqc_linked_) {
        // The other station reports no link quality in AQC-ALE.
        reported_ber_ = 31;
        reported_sinad_ = 31;
        deliver_lcevt_lqa();
        LinkControllerRxMsg linked = linked_event();
        linked.set_selcall_type(5);
        linked.set_aqc_link(true);
        link_up_report();
        deliver_linked_rxmsg(linked);
        log_activity(std::string(kAle) + "Call linked.");
        aqc_linked_ = true;
    }
    start_timer(link_activity_timer_, link_timeout_ms_);
}

void linkcontroller::aqc_lqa_test_next_channel() {
    ULOG_INFO("AQC LQA Handshake complete");
    LinkControllerRxMsg tested;
    tested.set_type(LCEVT_ALE_TEST_SENT);
    tested.set_handshake(true);
    tested.set_frequency(radio_frequency_);
    deliver_rxmsg(tested);

    const channel_pair next = pop_next_channel();
    if (!(next.channel.frequency > 0.0)) {
        lqa_poll_complete(true);
        return;
    }
    deliver_lcevt_user_status_message("Testing next channel...");
    take_call_channel(next);
    if (lbt_enable_) {
        lbt_activity_detected_ = false;
        if (!next_state(eSTATE_AQC_CALL_LBT)) {
            go_idle();
            return;
        }
        start_timer(lbt_timer_, lbt_timeout_ms_);
        return;
    }
    if (!next_state(eSTATE_AQC_CALL_TX)) {
        go_idle();
        return;
    }
    EncoderMsg call;
    call.set_type(ENC_MIL_STD_188_141A_AQC);
    call.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    call.add_to_address(call_to_address_);
    call.set_from_address(transaction_address_);
    call.set_from_word_type(last_from_address_type_);
    call.set_preamble_len(current_network_.preamble);
    call.set_resource_type(aqc_resource_type_);
    aqc_transmit(call);
}

void linkcontroller::after_dtm_burst() {
    if (aqc_dtm_call_) {
        // The first block of a call's message completed the handshake.
        aqc_dtm_call_ = false;
        if (!no_link_call_) {
            LinkControllerRxMsg linked = linked_event();
            linked.set_aqc_link(true);
            if (!aqc_linked_) link_up_report();
            deliver_linked_rxmsg(linked);
            aqc_linked_ = true;
            // A link needs its activity timer, or it would never end.
            start_timer(link_activity_timer_, link_timeout_ms_);
        }
    }
    if (dtm_arq_) {
        if (next_state(eSTATE_AQC_DTM_ARQ_WAIT)) {
            start_timer(arq_timer_, arq_response_timeout_ms_);
        } else {
            go_idle();
        }
        return;
    }
    if (dtm_tx_queue_.empty()) {
        if (dtm_block_count_ > 1) {
            deliver_lcevt_dtm_transfer_status(
                "All " + std::to_string(dtm_block_count_) + " blocks sent.", false);
            dtm_block_count_ = 0;
        }
        deliver_lcevt_dtm_message_sent();
        if (no_link_call_) {
            hangup_finish();
        } else {
            next_state(eSTATE_AQC_LINKED);
            if (aqc_linked_) start_timer(link_activity_timer_, link_timeout_ms_);
        }
        return;
    }
    // Still in the link: a block without the in-link mark would tell the
    // other station that we are leaving it.
    EncoderMsg block = take_dtm_block(call_preamble_ms_, false, !no_link_call_);
    aqc_transmit(block);
    dtm_block_progress("Sending block ", "...");
}
