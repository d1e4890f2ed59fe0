// linkcontroller: the selective calls the operator places in the four
// dialects (selective, test, page, position and emergency calls), the CW
// identification and tune, and the two ways of hanging up a selective-call
// link. Each request's state change is asked for before anything of the
// call is set, so a refused request leaves the controller as it was.
#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

// Any request type outside the three named dialects is encoded as OPEN, so a new dialect needs its
// own case here or its calls go out in the OPEN format without an error.
MessageType selcall_encoder_kind(int32_t request_kind) {
    switch (request_kind) {
        case LCTX_CCIR_493_4_CODAN: return ENC_CCIR_493_4_CODAN;
        case LCTX_CCIR_493_4_ICOM: return ENC_CCIR_493_4_ICOM;
        case LCTX_CCIR_493_4_VERTEX: return ENC_CCIR_493_4_VERTEX;
        default: return ENC_CCIR_493_4_OPEN;
    }
}

}  // namespace

// Runs in two passes. The first switch only picks the target state and encoder subtype, or refuses
// and returns; once state and channel are granted, the second sets the call's flags and either
// sends or starts listening. The two switches must stay in step: a subtype accepted by the first
// but not named in the second is handled as an emergency with position.
void linkcontroller::tx_selcall_request(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    EncoderMsg& burst = job.burst;
    const int32_t subtype = request.subtype();
    const bool open = request.type() == LCTX_CCIR_493_4_OPEN;
    // Listening applies only to a call placed from idle; one placed from any other state goes
    // straight out. Of the subtypes below, only selective, test and page calls look at this flag.
    const bool listen_first = lbt_enable_ && !request.ignore_lbt() && state_ == eSTATE_IDLE;

    // Emergencies without a position have no burst in the modem: refused
    // rather than reported as sent.
    if (open && subtype == LinkControllerTxMsg::CCIR_493_4_EMERGENCY) {
        ULOG_ERROR("emergency call without position is not supported");
        deliver_lcevt_user_status_message("emergency call without position is not supported");
        tx_answer_err(job, "Emergency call without a position is not supported, nothing sent.");
        return;
    }

    int32_t target = 0;
    EncoderMsg::SubType encoder_subtype = EncoderMsg::SUBTYPE_EMPTY;
    switch (subtype) {
        case LinkControllerTxMsg::CCIR_493_4_SELECTIVE:
            if (selcall_burst_) {
                ULOG_ERROR("call already in progress!");
                tx_answer_err(job, "A call is already in progress, nothing sent.");
                return;
            }
            target = listen_first ? eSTATE_SELCALL_CALL_LBT : eSTATE_SELCALL_CALL;
            encoder_subtype = EncoderMsg::CCIR_493_4_SELECTIVE;
            break;
        case LinkControllerTxMsg::CCIR_493_4_TEST:
            target = listen_first ? eSTATE_SELCALL_TEST_LBT : eSTATE_SELCALL_TEST_TX;
            encoder_subtype = EncoderMsg::CCIR_493_4_TEST;
            break;
        default:
            if (!open) {
                ULOG_ERROR("unsupported subtype for CODAN/ICOM received: " << subtype);
                tx_answer_err(job, "This dialect has no such call, nothing sent.");
                return;
            }
            switch (subtype) {
                case LinkControllerTxMsg::CCIR_493_4_PAGE:
                    // Tests the page flag and not selcall_burst_, which lets a page through while
                    // a selective call has its own burst flag set.
                    if (page_burst_) {
                        ULOG_ERROR("msg already in progress!");
                        tx_answer_err(job, "A message is already in progress, nothing sent.");
                        return;
                    }
                    target = listen_first ? eSTATE_SELCALL_MSG_LBT : eSTATE_SELCALL_MSG_CALL;
                    encoder_subtype = EncoderMsg::CCIR_493_4_PAGE;
                    break;
                // Location requests and responses share the page's call state but have no
                // listening variant, so they are sent at once even with lbt_enable_ set.
                case LinkControllerTxMsg::CCIR_493_4_LOCATION_REQUEST:
                    target = eSTATE_SELCALL_MSG_CALL;
                    encoder_subtype = EncoderMsg::CCIR_493_4_LOCATION_REQUEST;
                    break;
                case LinkControllerTxMsg::CCIR_493_4_LOCATION_RESPONSE:
                    target = eSTATE_SELCALL_MSG_CALL;
                    encoder_subtype = EncoderMsg::CCIR_493_4_LOCATION_RESPONSE;
                    break;
                case LinkControllerTxMsg::CCIR_493_4_EMERGENCY_LOCATION:
                    // An emergency uses the same state as a selective call already being sent,
                    // never the listening one, so a busy channel does not hold it back.
                    target = eSTATE_SELCALL_CALL;
                    encoder_subtype = EncoderMsg::CCIR_493_4_EMERGENCY_LOCATION;
                    break;
                default:
                    ULOG_ERROR("unsupported subtype for OPEN received: " << subtype);
                    tx_answer_err(job, "This dialect has no such call, nothing sent.");
                    return;
            }
    }

    // A page inside a selective-call link carries the operator's preamble.
    const bool in_selcall_link =
        state_ == eSTATE_SELCALL_MSG_CALL || state_ == eSTATE_SELCALL_CALL;
    // listen_first and in_selcall_link must be worked out before this request. A page from idle
    // without listening asks for eSTATE_SELCALL_MSG_CALL, one of the two states that count as
    // being in a link, so a test made after the change would take it for a page inside one.
    if (!tx_next_state(job, target)) return;
    if (!tx_take_next_channel(job, true)) return;

    burst.set_type(selcall_encoder_kind(request.type()));
    burst.set_subtype(encoder_subtype);
    burst.set_from_address(transaction_address_);
    selcall_encoder_type_ = burst.type();
    call_to_address_ = request.to_address();
    call_protocol_ = 4;
    call_preamble_ms_ = current_network_.preamble;
    // The network's preamble is the default for each subtype; a page inside a link replaces it
    // further down, while call_preamble_ms_ keeps the network value.
    burst.set_preamble_len(current_network_.preamble);

    const auto with_position = [&] {
        burst.set_latitude(request.lat());
        burst.set_longitude(request.lon());
        burst.set_gps_status(request.status());
    };
    // The burst is filled in but not sent here: the request is answered as soon as the listening
    // timer runs. The activity flag is cleared first, so that activity noted during an earlier
    // listen does not count against this call.
    const auto listen = [&] {
        lbt_activity_detected_ = false;
        if (!tx_tune(job)) return;
        start_timer(lbt_timer_, lbt_timeout_ms_);
        log_activity("[CCIR 493-4 SELCALL]: Listening for channel activity...");
        deliver_lcevt_user_status_message("Listening for channel activity...");
        tx_answer_ok(job);
    };
    // A failed tune ends the request before the timer, the status line or the burst. The call
    // timer starts ahead of tx_send, so its timeout also covers the time the burst takes to go
    // out.
    const auto send_now = [&](bool call_timer, const char* status) {
        if (!tx_tune(job)) return;
        if (call_timer) start_timer(selcall_call_timer_, call_timeout_ms_);
        if (status != nullptr) deliver_lcevt_user_status_message(status);
        tx_send(job);
    };

    switch (encoder_subtype) {
        case EncoderMsg::CCIR_493_4_SELECTIVE:
            selcall_link_ = true;
            selcall_burst_ = true;
            listen_first ? listen() : send_now(true, "Calling...");
            break;
        // A test leaves the link and burst flags alone and starts no call timer.
        case EncoderMsg::CCIR_493_4_TEST:
            listen_first ? listen() : send_now(false, open ? "Testing channel..." : "Sending test...");
            break;
        case EncoderMsg::CCIR_493_4_PAGE:
            burst.set_message(request.message());
            call_message_ = request.message();
            call_has_message_ = true;
            if (in_selcall_link) burst.set_preamble_len(request.preamble_len());
            // Sent inside a link, the page stays in it; on its own it is
            // over once it is out (no link at either end).
            page_link_ = page_link_ || selcall_link_;
            // Clearing must come after page_link_ has taken over the link. With selcall_link_ true
            // and page_link_ false, the page ends up with page_link_ true and selcall_link_ false;
            // with both false, page_link_ stays false.
            if (selcall_link_) {
                selcall_link_ = false;
                selcall_burst_ = false;
            }
            page_burst_ = true;
            listen_first ? listen() : send_now(true, nullptr);
            break;
        // Marks a burst in progress but no link, unlike a selective call; the same holds for the
        // response below.
        case EncoderMsg::CCIR_493_4_LOCATION_REQUEST:
            selcall_burst_ = true;
            send_now(true, nullptr);
            break;
        case EncoderMsg::CCIR_493_4_LOCATION_RESPONSE:
            with_position();
            selcall_burst_ = true;
            send_now(true, nullptr);
            break;
        default:  // emergency with position
            with_position();
            selcall_link_ = true;
            selcall_burst_ = true;
            send_now(true, nullptr);
            break;
    }
}

void linkcontroller::tx_cw_request(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    EncoderMsg& burst = job.burst;
    // Ends the call without transmitting, yet posts the CW-sent event as well as the hang-up
    // event. Scanning resumes only when the caller asks for it.
    const auto hang_up = [&](const char* line, bool resume) {
        ULOG_DEBUG(line);
        go_idle();
        deliver_lcevt_cw_sent();
        deliver_lcevt_call_hungup();
        if (resume) {
            catctrl_scan_resume(0);
            deliver_lcevt_user_status_message("Hang up...");
        }
        tx_answer_ok(job);
    };
    // Shared by identification and hang-up, so a hang-up request with the TUNE subtype goes out as
    // a tune tone. The speed is set for CW only.
    const auto cw_or_tune = [&] {
        burst.set_type(ENC_CW);
        if (request.subtype() == LinkControllerTxMsg::TUNE) {
            burst.set_subtype(EncoderMsg::TUNE);
        } else {
            burst.set_cw_wpm(request.wpm());
        }
    };

    switch (request.type()) {
        case LCTX_CW:
            // Sent where the radio is: no channel taken, nothing tuned.
            if (!tx_next_state(job, eSTATE_SELCALL_CW_TX)) return;
            cw_or_tune();
            // Identification always carries the station's own call, whereas the CW hang-up below
            // takes the address from the request.
            burst.set_from_address(my_call_);
            deliver_lcevt_user_status_message(request.subtype() == LinkControllerTxMsg::TUNE
                                                  ? "Sending TUNE..."
                                                  : "Sending CW...");
            tx_send(job);
            return;
        case LCTX_CW_HUP:
            // While still listening, the call has not been transmitted, so there is nothing to end
            // on the air and no CW is sent.
            if (state_ == eSTATE_SELCALL_CALL_LBT || state_ == eSTATE_SELCALL_MSG_LBT) {
                hang_up("GOT HUP before TX, going idle...", false);
                return;
            }
            if (state_ != eSTATE_SELCALL_MSG_CALL && state_ != eSTATE_SELCALL_CALL) {
                ULOG_ERROR("received CW_HUP command while not in a SELCALL call state! ("
                           << state_ << ")");
                tx_answer_err(job, "Not in a selective-call link, nothing to hang up.");
                return;
            }
            if (!tx_next_state(job, eSTATE_SELCALL_CW_HANGUP_TX)) return;
            cw_or_tune();
            burst.set_from_address(request.from_address());
            deliver_lcevt_user_status_message("Hangup with CW...");
            tx_send(job);
            return;
        // Has no state check: it goes idle from whatever state the controller is in, and any type
        // other than the two above lands here.
        default:  // LCTX_NOCW_HUP
            hang_up("GOING IDLE ON NOCW_HUP", true);
            return;
    }
}
