// linkcontroller: ALE calls heard by the modem. While idle the station shows
// calls for others, links at once on an ALLCALL and answers a call for one
// of its addresses, an ANYCALL or a NETCALL with a response (the group
// calls in a response slot of their own).
#include <cstdint>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

// Fills the event fields that are the same for ALE frames in general and hands the frame to the
// handler for the current state. From idle a call ends in one of three ways: it is shown, it links
// at once, or a response is built, timed and sent. The state change is requested before anything
// is transmitted, and a refusal ends the handling. The link event, the group slot timing, the
// sending of responses and the memory of the last call text are helpers that the handshake and
// in-link handlers use too. They rely on set_current_channel() having run, as they read the
// current channel and network.
void linkcontroller::ale_receive(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    event.set_type(LCRX_MIL_STD_188_141A_ALE);
    event.set_selcall_type(6);
    // ALE events carry 6 here and in the link event; the AQC ones carry 5.
    event.set_message_type(decode.call_kind());
    event.set_ber(decode.ber());
    event.set_sinad(decode.sinad());
    event.set_from_address_type(decode.from_address_type());
    event.set_source_addr(frame.from_remote_site() ? decode.source_addr() : "local");
    if (!decode.message().empty()) event.set_message(decode.message());

    switch (state_) {
        case eSTATE_IDLE:
            ale_receive_idle(frame);
            return;
        case eSTATE_ALE_LINKED:
            ale_receive_linked(frame);
            return;
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
            ale_receive_response_wait(frame);
            return;
        case eSTATE_ALE_ACK_WAIT:
            ale_receive_ack_wait(frame);
            return;
        default:
            // A burst of our own on the air, or another protocol's call:
            // the call is shown and nothing else changes.
            ULOG_WARNING("got ALE message in state " << state_);
            // The text of a call being answered can come in a frame of its
            // own (a gap in the audio split the call's words): shown as the
            // caller's message, not lost.
            if (!decode.message().empty() && is_called_station(decode.from_address()) &&
                (frame.first_to().empty() || is_addressed_to_own(frame.to, frame.network)) &&
                !call_text_repeated(decode)) {
                // The repeat test stands last in the condition because it also stores the text it
                // is given. Text from strangers, or meant for others, must not replace the
                // remembered one.
                event.set_has_message(true);
            }
            deliver_rxmsg(event);
            return;
    }
}

// Addresses and quality come from the event, which ale_receive() has filled, while frequency and
// names come from the current channel and network, so set_current_channel() must have run before.
// Group, inbound and traffic channel fields are left to the caller.
LinkControllerRxMsg linkcontroller::received_link_event(const rx_frame& frame) const {
    const LinkControllerRxMsg& event = frame.event;
    LinkControllerRxMsg linked;
    linked.set_type(LCEVT_CALL_LINKED);
    linked.set_from_address(event.from_address());
    linked.set_to_address(event.to_address());
    linked.set_selcall_type(6);
    linked.set_message_type(120);
    linked.set_ber(event.ber());
    linked.set_sinad(event.sinad());
    linked.set_frequency(current_channel_.frequency);
    linked.set_channel_name(current_channel_.name);
    linked.set_network_name(current_network_.name);
    linked.set_message(frame.decode.message());
    return linked;
}

// Fills the slot timing into the response and starts the timers, but leaves the sending to the
// caller. With in_link set the caller has already changed state, so next_state() is skipped and
// the result is true; false is possible only from idle, when the state change is refused.
bool linkcontroller::answer_group_call(rx_frame& frame, EncoderMsg& response, bool anycall,
                                       bool in_link) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    if (in_link) set_current_channel(frame.channel);
    if (anycall) {
        anycall_response_ = true;
        anycall_linked_ = true;
        set_group_call(event, 9, "ANYCALL");
        // The slot is drawn from the clock, so that stations heard at once
        // answer in different slots.
        const int slot = static_cast<int>(static_cast<uint64_t>(now_us()) % 15) + 1;
        // A call that asks for quality gets the report flag, and the same value goes into both
        // timing calculations, so that slot length and acknowledgement wait agree.
        const bool lqa = decode.lqa_ka1();
        if (lqa) response.set_lqa_report(true);
        int slot_wait_ms = 0;
        int slot0_ms = 0;
        anycall_slot_time(slot, lqa, slot_wait_ms, slot0_ms);
        if (in_link) ULOG_INFO("ANYCALL T_slot_0_ms = " << slot0_ms);
        response.set_tune_time(slot0_ms);
        // The wait is split in two parts that add up to it: with a slot wait of 5000 ms and a slot
        // 0 of 1200 ms, 1200 goes to the tune time and 3800 to silence.
        response.set_silence_time(slot_wait_ms - slot0_ms);
        if (!in_link && !next_state(eSTATE_ALE_RESPONSE_TX)) return false;
        // The transmission starts only after the slot wait, so the guard has to cover both.
        // Widening to 64 bits first keeps the sum from overflowing an int.
        start_timer(tx_timer_, int64_t{slot_wait_ms} + tx_timeout_ms_);
        ULOG_INFO("ANYCALL random slot number: " << slot);
        ULOG_INFO("ANYCALL slot0 time: " << slot0_ms);
        ULOG_INFO("ANYCALL response slot wait time: " << slot_wait_ms);
        // The wait already holds CallAckTimeout once; it is counted again.
        int ack_wait_ms = 0;
        anycall_ack_wait_time(lqa, ack_wait_ms);
        const int64_t ack_ms = int64_t{ack_wait_ms} + call_ack_timeout_ms_;
        ULOG_INFO("ANYCALL wait for ACK time: " << ack_ms);
        start_timer(ack_timer_, ack_ms);
        deliver_lcevt_anycall_linking();
        return true;
    }
    // Set before the timing is worked out, and read again in ale_receive_ack_wait(), where it puts
    // the stored group into the event.
    netcall_response_ = true;
    const std::string& net_address = frame.first_to();
    set_group_call(event, 10, net_address);
    response.set_lqa_report(false);
    // Unlike the ANYCALL slot this one is not drawn from the clock: it is worked out from the
    // net's address and the caller's.
    int slot = 0;
    int slot_wait_ms = 0;
    int slot0_ms = 0;
    netcall_wait_for_timeslot_time(net_address, decode.from_address(), slot, slot_wait_ms,
                                   slot0_ms);
    ULOG_INFO("NETCALL T_slot_0_ms = " << slot0_ms);
    response.set_tune_time(slot0_ms);
    response.set_silence_time(slot_wait_ms - slot0_ms);
    if (!in_link && !next_state(eSTATE_ALE_RESPONSE_TX)) return false;
    start_timer(tx_timer_, int64_t{slot_wait_ms} + tx_timeout_ms_);
    ULOG_INFO("NETCALL slot number: " << slot);
    ULOG_INFO("NETCALL slot0 time: " << slot0_ms);
    int ack_wait_ms = 0;
    netcall_ack_wait_time(net_address, ack_wait_ms);
    const int64_t ack_ms = int64_t{ack_wait_ms} + call_ack_timeout_ms_;
    ULOG_INFO("NETCALL wait for ACK time: " << ack_ms);
    start_timer(ack_timer_, ack_ms);
    deliver_lcevt_netcall_linking();
    return true;
}

// The order of the tests decides. TWAS comes first because it rules out an answer whatever the
// address, ALLCALL next because it links without one, and only what is left can lead to a
// response.
void linkcontroller::ale_receive_idle(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const bool own = is_addressed_to_own(frame.to, frame.network);
    const bool allcall = is_allcall_for_network(frame.to, frame.network);
    const bool anycall = is_anycall_for_network(frame.to, frame.network);
    const bool netcall = is_netcall_for_network(frame.to, frame.network);
    const bool has_text = !decode.message().empty();

    if (decode.from_address_type() == "TWAS") {
        // A call without a link: shown, never answered.
        if (own || allcall || netcall) {
            set_current_channel(frame.channel);
            event.set_network_name(current_network_.name);
            event.set_handshake(true);
            if (allcall) {
                // Written to the event alone. The stored group stays as it is, since no link comes
                // out of this call.
                event.set_group_size(1);
                event.set_group_name("ALLCALL");
            }
            if (has_text) event.set_has_message(true);
        }
        deliver_rxmsg(event);
        return;
    }

    if (allcall) {
        set_current_channel(frame.channel);
        event.set_network_name(current_network_.name);
        scan_resume_timer_.stop();
        event.set_handshake(true);
        // Set ahead of next_state() and taken back on refusal. Left standing, it would make
        // group_call_flags() true and suppress quality reports in later one-to-one links.
        allcall_linked_ = true;
        set_group_call(event, 8, "ALLCALL");
        if (!next_state(eSTATE_ALE_LINKED)) {
            allcall_linked_ = false;
            return;
        }
        if (!ale_linked_) event.set_inbound(true);
        if (has_text) event.set_has_message(true);
        take_unreported_lqa(decode);
        ULOG_INFO("Received ALLCALL, linked");

        // Built after the channel was made current, and sent before ale_link_up() and the plain
        // receive event.
        LinkControllerRxMsg linked = received_link_event(frame);
        if (reporting_enable_ && !ale_linked_) {
            report_link_change(true, event.to_address(), event.from_address(),
                               current_channel_.frequency, decode.rx_time());
        }
        deliver_linked_rxmsg(linked);

        ale_link_up();
        add_linked_station(decode.from_address());
        catctrl_set_vfo_split(false);
        deliver_rxmsg(event);
        return;
    }

    if (!own && !anycall && !netcall) {
        deliver_rxmsg(event);  // a call heard for others
        return;
    }

    set_current_channel(frame.channel);
    event.set_network_name(current_network_.name);
    event.set_handshake(true);
    if (!linking_with_remote_.load()) scan_resume_timer_.stop();
    // ale_receive_ack_wait() accepts an acknowledgement only from a station noted here.
    add_called_station(decode.from_address());
    // The test for text comes first because call_text_repeated() also stores what it is given: a
    // try without text would wipe the remembered one.
    if (has_text && !call_text_repeated(decode)) event.set_has_message(true);
    start_timer(call_response_timer_, call_response_timeout_ms_);

    EncoderMsg response;
    response.set_type(ENC_MIL_STD_188_141A_ALE);
    response.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
    response.set_preamble_len(0);
    response.add_to_address(decode.from_address());
    response.set_from_address(transaction_address_);
    response.set_from_word_type(5);
    measured_ber_ = decode.ber();
    measured_sinad_ = decode.sinad();
    response.set_lqa_ber(decode.ber());
    response.set_lqa_sinad(decode.sinad());
    reported_ber_ = decode.lqa_report() ? decode.lqa_ber() : 31;
    reported_sinad_ = decode.lqa_report() ? decode.lqa_sinad() : 31;

    // Bit 0 of the formats has to be set for a text answer: 3 (binary 11) gets one, 2 (binary 10)
    // does not. An empty version text leaves the response without these fields.
    if (decode.version_request() && (decode.version_formats() & 1) != 0) {
        const std::string version = version_answer(decode.version_comps());
        if (!version.empty()) {
            // The text goes out only as the response's AMD text.
            response.set_version_response(true);
            response.set_version_str(version);
        }
    }
    if (decode.caps_request() && !lqa_poll_active_) {
        ULOG_INFO("Capabilities requested");
        add_own_capabilities(response);
    }
    if (!caps_looked_up_) look_up_peer_capabilities(decode.from_address(), response);
    if (decode.respond_and_wait()) respond_and_wait_line(decode);

    if (anycall || netcall) {
        ULOG_INFO((anycall ? "Received ANYCALL" : "Received NETCALL"));
        if (!answer_group_call(frame, response, anycall, false)) return;
    } else {
        // A remote site that heard the call too may carry a better answer.
        if (offer_route_evaluation(frame)) return;
        // Reached when the route evaluation did not take the call over; otherwise the response
        // built so far is dropped. Group calls skip that step and go straight to their slot.
        if (!next_state(eSTATE_ALE_RESPONSE_TX)) return;
        start_timer(tx_timer_, tx_timeout_ms_);
        response.set_lqa_report(true);
    }

    send_ale_response(frame, response, false);
}

// A text counts as repeated when the window is still running and both sender and text match the
// last one. The call is not a pure test: it stores the text and restarts the window, so in a row
// of tries each is measured from the one before.
bool linkcontroller::call_text_repeated(const DecoderMsg& decode) {
    const bool repeated = !call_text_window_.is_stopped() && !call_text_window_.is_expired() &&
                          decode.from_address() == last_call_text_from_ &&
                          decode.message() == last_call_text_;
    if (repeated) ULOG_INFO("the call's text was shown with its earlier try");
    remember_call_text(decode);
    return repeated;
}

void linkcontroller::remember_call_text(const DecoderMsg& decode) {
    last_call_text_from_ = decode.from_address();
    last_call_text_ = decode.message();
    // A caller tries again once our acknowledgement wait, its own response
    // wait and its next call (the scanning part and the words of the text,
    // some 30 s) are over; tries lost on the way leave longer gaps.
    constexpr int64_t kCallWordsMs = 30000;
    // With waits of 20000 and 25000 ms and a preamble of 5000, one try takes 80000 ms. Two retries
    // then give a window of 3 * 80000 = 240000 ms. The count is widened first so that the product
    // is formed in 64 bits.
    const int64_t one_try =
        call_ack_timeout_ms_ + call_response_timeout_ms_ + current_network_.preamble + kCallWordsMs;
    start_timer(call_text_window_, (int64_t{call_retry_count_} + 1) * one_try);
}

// Expects the state change done and tx_timer_ running, as it does neither. in_link changes nothing
// but the log lines.
void linkcontroller::send_ale_response(rx_frame& frame, EncoderMsg& response, bool in_link) {
    ULOG_EXTRA((in_link ? "3" : "2") << " hf sys debug: sending to remote "
                                     << int(linking_with_remote_.load()));
    deliver_encodermsg(response);
    deliver_lcevt_call_status(response, current_channel_.frequency, current_channel_.name,
                              current_network_.name);
    deliver_lcevt_user_status_message("Sending ALE Response...");
    if (in_link) ULOG_INFO("sending ALE response");
    deliver_rxmsg(frame.event);
}
