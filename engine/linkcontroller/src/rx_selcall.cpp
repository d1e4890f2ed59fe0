// linkcontroller: CCIR 493-4 selective calls heard by the modem. A call for
// one of the station's addresses is answered (revertive or position), a
// call for one of its groups may link without an answer, and every call is
// shown to the operator. A page or a position report is one-way: once it is
// answered the station is free again, never left in a link that nobody
// placed and that would turn away the calls that follow.
#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// The received-call kind of each format code; 0 for a code not listed.
MessageType selcall_event_kind(int32_t format_code) {
    switch (format_code) {
        case 120: return LCRX_CCIR_493_4_SELECTIVE;
        case 123: return LCRX_CCIR_493_4_TEST;
        case 116: return LCRX_CCIR_493_4_PAGE;
        case 102: return LCRX_CCIR_493_4_QUENDAR_PAGE;
        case 124: return LCRX_CCIR_493_4_QUENDAR_SELECTIVE;
        case 127: return LCRX_CCIR_493_4_QUENDAR_TEST;
        case 126: return LCRX_CCIR_493_4_PAGE_ACK;
        case 226: return LCRX_CCIR_493_4_PAGE_NAK;
        case 125: return LCRX_CCIR_493_4_LOCATION_REQUEST;
        case 121: return LCRX_CCIR_493_4_LOCATION_RESPONSE;
        case 122: return LCRX_CCIR_493_4_EMERGENCY_LOCATION;
        default: return EMPTY;
    }
}

EncoderMsg revertive(EncoderMsg::SubType subtype) {
    EncoderMsg answer;
    answer.set_type(ENC_CCIR_493_4_OPEN);
    answer.set_subtype(subtype);
    return answer;
}

}  // namespace

void linkcontroller::selcall_receive(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const MessageType kind = selcall_event_kind(decode.call_kind());
    event.set_type(kind);
    if (kind == LCRX_CCIR_493_4_PAGE || kind == LCRX_CCIR_493_4_QUENDAR_PAGE) {
        event.set_message(decode.message());
    }
    if (kind == LCRX_CCIR_493_4_LOCATION_RESPONSE || kind == LCRX_CCIR_493_4_EMERGENCY_LOCATION) {
        event.set_lat(decode.latitude());
        event.set_lon(decode.longitude());
        event.set_status(decode.gps_status());
    }
    event.set_message_type(decode.call_kind());
    event.set_ber(decode.ber());
    event.set_sinad(decode.sinad());
    event.set_category(decode.category());
    event.set_arq(decode.eos());
    event.set_selcall_type(4);

    const std::string& to = frame.first_to();
    ULOG_INFO("SELCALL TO: " << bus::escape_received(to));
    // A call without an address is nobody's.
    const bool direct = !to.empty() &&
                        (to == my_addr_ || to == my_addr6_ || to == my_call_ || to == relay_address_);
    const bool group = !direct && (is_own_group_address4(to) || is_own_group_address6(to) ||
                                   is_reserved_selcall_address(to));
    if (!direct && !group) {
        deliver_rxmsg(event);
        return;
    }
    event.set_inbound(true);
    // A page to one of the station's groups other than "0000" is answered
    // by nobody: it is shown, and the station goes on as it was.
    if (group && kind == LCRX_CCIR_493_4_PAGE && to != "0000") {
        deliver_rxmsg(event);
        return;
    }
    scan_resume_timer_.stop();

    // Each transition is asked before anything of the call is taken over:
    // a call the state refuses leaves the link in progress as it was.
    // The window ends a link by its kind: a CCIR 493-4 link with the
    // selective-call hang-up, whatever this station last placed itself.
    const auto make_current = [&] {
        set_current_channel(frame.channel);
        set_current_network(frame.network);
        call_protocol_ = 4;
    };
    const auto answer = [&](EncoderMsg msg, bool called) {
        if (called) call_to_address_ = to;
        start_timer(tx_timer_, tx_timeout_ms_);
        deliver_encodermsg(msg);
        return msg;
    };
    // A page the state refuses is not answered, but its text is the
    // operator's all the same.
    const auto shown_unanswered = [&] { deliver_rxmsg(event); };
    const auto report_answer = [&](const EncoderMsg& sent) {
        deliver_lcevt_call_status(sent, frame.channel.frequency, frame.channel.name,
                                  frame.network.name);
    };

    if (direct) {
        switch (kind) {
            case LCRX_CCIR_493_4_SELECTIVE:
            case LCRX_CCIR_493_4_EMERGENCY_LOCATION:
                if (!next_state(eSTATE_SELCALL_REVERTIVE_TX)) return;
                selcall_link_ = true;
                selcall_burst_ = false;
                make_current();
                answer(revertive(EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE), true);
                break;
            case LCRX_CCIR_493_4_TEST:
                if (!next_state(eSTATE_SELCALL_TEST_REVERTIVE_TX)) return;
                answer(revertive(EncoderMsg::CCIR_493_4_TEST_REVERTIVE), false);
                break;
            case LCRX_CCIR_493_4_PAGE:
            case LCRX_CCIR_493_4_LOCATION_RESPONSE:
                if (!next_state(eSTATE_SELCALL_REVERTIVE_TX)) {
                    if (kind == LCRX_CCIR_493_4_PAGE) shown_unanswered();
                    return;
                }
                // Answered, and then over: the revertive's completion
                // finds no page link to go back to.
                selcall_burst_ = false;
                if (kind == LCRX_CCIR_493_4_PAGE) page_burst_ = false;
                make_current();
                answer(revertive(EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE), true);
                break;
            case LCRX_CCIR_493_4_LOCATION_REQUEST: {
                // Without an answer there is no exchange to wait in.
                if (!gps_response_enable_) break;
                if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
                start_timer(selcall_call_timer_, call_timeout_ms_);
                EncoderMsg position;
                position.set_type(ENC_CCIR_493_4_OPEN);
                position.set_subtype(EncoderMsg::CCIR_493_4_LOCATION_RESPONSE);
                position.set_preamble_len(response_preamble_length_);
                position.add_to_address(decode.from_address());
                position.set_from_address(to);
                position.set_latitude(gps_latitude_);
                position.set_longitude(gps_longitude_);
                position.set_gps_status(gps_status_);
                report_answer(answer(position, false));
                deliver_lcevt_user_status_message("Calling...");
                break;
            }
            default:
                break;
        }
    } else {
        switch (kind) {
            case LCRX_CCIR_493_4_SELECTIVE: {
                if (!next_state(eSTATE_SELCALL_CALL)) return;
                selcall_link_ = true;
                selcall_burst_ = false;
                make_current();
                LinkControllerRxMsg linked;
                linked.set_type(LCEVT_CALL_LINKED);
                linked.set_to_address(event.to_address());
                linked.set_from_address(event.from_address());
                linked.set_message(event.message());
                linked.set_message_type(120);
                linked.set_ber(event.ber());
                linked.set_sinad(event.sinad());
                linked.set_frequency(frame.channel.frequency);
                linked.set_channel_name(frame.channel.name);
                linked.set_network_name(frame.network.name);
                linked.set_selcall_type(4);
                deliver_linked_rxmsg(linked);
                start_timer(selcall_call_timer_, call_timeout_ms_);
                catctrl_set_vfo_split(false);
                break;
            }
            case LCRX_CCIR_493_4_EMERGENCY_LOCATION:
                if (!next_state(eSTATE_SELCALL_REVERTIVE_TX)) return;
                selcall_link_ = true;
                selcall_burst_ = false;
                make_current();
                report_answer(answer(revertive(EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE), true));
                break;
            case LCRX_CCIR_493_4_PAGE:
                // To "0000" (the others left above): answered, then over.
                if (!next_state(eSTATE_SELCALL_REVERTIVE_TX)) {
                    shown_unanswered();
                    return;
                }
                selcall_burst_ = false;
                page_burst_ = false;
                make_current();
                report_answer(answer(revertive(EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE), true));
                break;
            default:
                break;
        }
    }
    deliver_rxmsg(event);
}
