// linkcontroller: what leaves the controller. Link events, replies to
// transmit requests, the operator's activity lines and the encoder requests
// (to the modem or to the remote site that carries the link).
#include "backendmsg.pb.h"
#include "bus/clock.h"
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

// Builds the messages that go out of the controller and posts them to mailboxes or to a remote
// site's client. Most deliver_lcevt_ methods build a LinkControllerRxMsg with the local builders
// and pass it through emit_event to deliver_rxmsg, which serializes it once and copies the linked
// and hung-up events to the modem. modem_linked_ remembers which of those two the modem heard
// last, and tell_modem_link_ended relies on it. Encoder requests take a path of their own, where
// linking_with_remote_ chooses between the local mailbox and the active client.
int64_t now_seconds() {
    const int64_t us = bus::now_us();
    // Rounds towards minus infinity, where plain division would round towards zero: -1 us gives
    // -((1 + 999999) / 1000000) = -1, and -1000001 us gives -2.
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

}  // namespace

// The modem mailbox gets only the linked and hung-up events, as the same serialized text.
// modem_linked_ changes only together with such a post, so it mirrors what the modem was last
// told.
void linkcontroller::deliver_rxmsg(LinkControllerRxMsg& msg) {
    const std::string text = msg.SerializeAsString();
    mailbox::selcallcontroller_rxmsg.post(text);
    if (msg.type() == LCEVT_CALL_LINKED || msg.type() == LCEVT_CALL_HUNGUP) {
        mailbox::lc_events_modem.post(text);
        modem_linked_ = msg.type() == LCEVT_CALL_LINKED;
    }
}

void linkcontroller::tell_modem_link_ended() {
    // A link can also end without LCEVT_CALL_HUNGUP (a failure, an abort, a
    // radio fault); the modem must hear of it all the same, or its data
    // port goes on taking the station for linked.
    if (!modem_linked_ || state_ != eSTATE_IDLE) return;
    // Posted straight to the modem's mailbox and not through deliver_rxmsg, so the readers of
    // selcallcontroller_rxmsg see no hang-up event for a link that ended some other way.
    LinkControllerRxMsg ended;
    ended.set_type(LCEVT_CALL_HUNGUP);
    ended.set_frequency(radio_frequency_);
    mailbox::lc_events_modem.post(ended.SerializeAsString());
    // Makes the call repeatable: a second one returns at the check above. After a normal
    // LCEVT_CALL_HUNGUP the flag is already false, so the modem is not told twice.
    modem_linked_ = false;
}

// The radio is set up before the event is posted, so whoever reacts to the event finds voice mode
// and squelch already requested. The results of both radio calls are ignored: the link is
// announced even if the radio refuses. Both calls lock radio_mutex_, which is not recursive, so
// the caller must not hold it.
void linkcontroller::deliver_linked_rxmsg(LinkControllerRxMsg& msg) {
    if (data_mode_behavior_ == 2) catctrl_set_mode_voice();
    catctrl_change_squelch("O");
    msg.set_timestamp(now_seconds());
    deliver_rxmsg(msg);
}

// The line starts with the current frequency in whole hertz, for example "[FRQ 7100000] " followed
// by the text. Only the text is escaped, as the prefix is built here from a number.
void linkcontroller::log_activity(const std::string& text) {
    // Station addresses and remote texts end up here: escaped.
    bus::post_log_line(bus::log_level::info, "", 0,
                       "[FRQ " + linkctl::hz_text(radio_frequency_) + "] " +
                           bus::escape_received(text));
}

void linkcontroller::deliver_txmsg_rep_ok(LinkControllerTxMsg& msg, bool send) {
    if (!send) {
        ULOG_DEBUG("Not sending txmsg OK reply");
        return;
    }
    // The request itself becomes the reply: only its type is overwritten, so its other fields go
    // back to the requester unchanged.
    msg.set_type(OK);
    mailbox::selcallcontroller_txmsg_rep.post(msg.SerializeAsString());
}

// Mirrors deliver_txmsg_rep_ok with ERR as the type. With send false nothing is posted and msg
// keeps its original type.
void linkcontroller::deliver_txmsg_rep_err(LinkControllerTxMsg& msg, bool send) {
    if (!send) {
        ULOG_DEBUG("Not sending txmsg ERR reply");
        return;
    }
    msg.set_type(ERR);
    mailbox::selcallcontroller_txmsg_rep.post(msg.SerializeAsString());
}

// ---- event builders ----

namespace {

LinkControllerRxMsg event(MessageType kind) {
    LinkControllerRxMsg msg;
    msg.set_type(kind);
    return msg;
}

// The text is set as given, unlike the channel name in channel_event, which passes through
// to_wire_text first.
LinkControllerRxMsg text_event(MessageType kind, const std::string& text) {
    LinkControllerRxMsg msg = event(kind);
    msg.set_message(text);
    return msg;
}

LinkControllerRxMsg channel_event(MessageType kind, const std::string& name, double frequency) {
    LinkControllerRxMsg msg = event(kind);
    msg.set_channel_name(bus::to_wire_text(name));
    msg.set_frequency(frequency);
    return msg;
}

}  // namespace

// Takes the message by value because deliver_rxmsg needs an lvalue and the builders return
// temporaries. The result is a constant 0, so the callers' return values say nothing about whether
// the event was received.
int linkcontroller::emit_event(LinkControllerRxMsg msg) {
    deliver_rxmsg(msg);
    return 0;
}

int linkcontroller::deliver_lcevt_call_detect() { return emit_event(event(LCEVT_CALL_DETECT_EVENT)); }
int linkcontroller::deliver_lcevt_msg_ack() { return emit_event(event(LCEVT_MSG_ACK)); }
int linkcontroller::deliver_lcevt_cw_sent() { return emit_event(event(LCEVT_CW_SENT)); }
int linkcontroller::deliver_lcevt_call_aborted() { return emit_event(event(LCEVT_CALL_ABORTED)); }
int linkcontroller::deliver_lcevt_link_failed(const std::string& text) {
    return emit_event(text_event(LCEVT_LINK_FAILED, text));
}
// Goes through deliver_rxmsg, so the modem hears of it too and modem_linked_ is cleared; a later
// tell_modem_link_ended then has nothing to send.
int linkcontroller::deliver_lcevt_call_hungup() {
    LinkControllerRxMsg msg = event(LCEVT_CALL_HUNGUP);
    msg.set_frequency(radio_frequency_);
    return emit_event(msg);
}
int linkcontroller::deliver_lcevt_chan_detect() { return emit_event(event(LCEVT_CHAN_DETECT_EVENT)); }
int linkcontroller::deliver_lcevt_lbt_abort(const std::string& channel_name, double frequency) {
    return emit_event(channel_event(LCEVT_LBT_ABORT, channel_name, frequency));
}
int linkcontroller::deliver_lcevt_lbt_detect(const std::string& channel_name, double frequency) {
    return emit_event(channel_event(LCEVT_LBT_DETECT, channel_name, frequency));
}
int linkcontroller::deliver_lcevt_sound_event() { return emit_event(event(LCEVT_SOUND_EVENT)); }
int linkcontroller::deliver_lcevt_sound_complete() {
    return emit_event(event(LCEVT_SOUND_COMPLETE_EVENT));
}
int linkcontroller::deliver_lcevt_user_event_message(const std::string& text) {
    return emit_event(text_event(LCEVT_USER_EVENT_MESSAGE, text));
}
// The inbound fields take the values measured at this station, the outbound ones the values
// reported to it. All four are read from members at the moment of the call, so they must be up to
// date before it.
int linkcontroller::deliver_lcevt_lqa() {
    LinkControllerRxMsg msg = event(LCEVT_LQA);
    msg.set_ber_inbound(measured_ber_);
    msg.set_ber_outbound(reported_ber_);
    msg.set_sinad_inbound(measured_sinad_);
    msg.set_sinad_outbound(reported_sinad_);
    return emit_event(msg);
}
int linkcontroller::deliver_lcevt_anycall_linking() { return emit_event(event(LCEVT_ANYCALL_LINKING)); }
int linkcontroller::deliver_lcevt_user_status_message(const std::string& text) {
    return emit_event(text_event(LCEVT_USER_STATUS_MESSAGE, text));
}
int linkcontroller::deliver_lcevt_netcall_linking() { return emit_event(event(LCEVT_NETCALL_LINKING)); }
int linkcontroller::deliver_lcevt_dtm_transfer_status(const std::string& text, bool flag) {
    LinkControllerRxMsg msg = text_event(LCEVT_DTM_TRANSFER_STATUS, text);
    msg.set_inbound(flag);
    return emit_event(msg);
}
int linkcontroller::deliver_lcevt_dtm_message_sent() { return emit_event(event(LCEVT_DTM_MESSAGE_SENT)); }
int linkcontroller::deliver_lcevt_dtm_message_abort() {
    return emit_event(event(LCEVT_DTM_MESSAGE_ABORT));
}
int linkcontroller::deliver_lcevt_dtm_message_recvd(const std::string& text) {
    return emit_event(text_event(LCEVT_DTM_MESSAGE_RECVD, text));
}
int linkcontroller::deliver_lcevt_ale_handshake_complete() {
    return emit_event(event(LCEVT_ALE_HANDSHAKE_COMPLETE));
}
int linkcontroller::deliver_lcevt_sending_position() { return emit_event(event(LCEVT_SENDING_POSITION)); }

int linkcontroller::deliver_lcevt_call_status(const EncoderMsg& request, double frequency,
                                              const std::string& channel_name,
                                              const std::string& network_name) {
    LinkControllerRxMsg msg = event(LCEVT_CALL_STATUS);
    // Addresses heard on the air and names read from the store.
    if (request.to_address_size() > 0) msg.set_to_address(bus::to_wire_text(request.to_address(0)));
    msg.set_from_address(bus::to_wire_text(request.from_address()));
    msg.set_message(request.message());
    // The starting values of protocol and selcall stand for different cases: 6 is what unlisted
    // types keep, while selcall stays true only for the four CCIR types. An ICOM request ends as 2
    // and true, an AQC request as 5 and false, and any unlisted type as 6 and false.
    int32_t protocol = 6;
    bool selcall = true;
    switch (request.type()) {
        case ENC_CCIR_493_4_CODAN: protocol = 1; break;
        case ENC_CCIR_493_4_ICOM: protocol = 2; break;
        case ENC_CCIR_493_4_VERTEX: protocol = 3; break;
        case ENC_CCIR_493_4_OPEN: protocol = 4; break;
        case ENC_MIL_STD_188_141A_AQC: protocol = 5; selcall = false; break;
        default: selcall = false; break;
    }
    msg.set_selcall_type(protocol);
    // Requests that are not selcall get 120 whatever their subtype. A selcall request gets 123
    // only for the test subtype; with any other subtype message_type stays unset, so a reader must
    // allow for its absence.
    if (!selcall) {
        msg.set_message_type(120);
    } else if (request.subtype() == EncoderMsg::CCIR_493_4_TEST) {
        msg.set_message_type(123);
    }
    // These three are fixed values, not measurements: the event is built from a request and two
    // names, with no received signal to take quality figures from.
    msg.set_ber(0);
    msg.set_sinad(30);
    msg.set_category(100);
    msg.set_frequency(frequency);
    msg.set_channel_name(bus::to_wire_text(channel_name));
    msg.set_network_name(bus::to_wire_text(network_name));
    msg.set_timestamp(now_seconds());
    return emit_event(msg);
}

// ---- encoder requests ----

void linkcontroller::deliver_encodermsg(EncoderMsg& msg) {
    // Everything that changes msg has to happen before it is serialized below, because the mailbox
    // and the remote client both get that text and not msg itself.
    apply_preamble_timing(msg, msg.subtype() == EncoderMsg::TUNE);
    // Read once into a local, so the remote frequency, the burst flags and the choice of route
    // agree with each other even if another thread changes the atomic meanwhile.
    const bool remote = linking_with_remote_.load();
    if (remote) msg.set_remote_frequency(remote_frequency_.load());
    const std::string text = msg.SerializeAsString();
    // A burst sent through a remote site waits for no message of ours.
    burst_keyed_ = remote;
    // True only for a burst keyed locally while data is on the air; a remote site's burst does not
    // queue behind this station's data.
    burst_behind_data_ = data_on_air_ && !remote;
    if (!remote) {
        mailbox::encodermsg.post(text);
        return;
    }
    const auto client = active_client();
    // Without a client the request is dropped after the error line. It does not fall back to the
    // local mailbox, which would key the local station for a link carried elsewhere.
    if (!client) {
        ULOG_ERROR("linking_with_remote_ but active client is NULL!");
        return;
    }
    // The remote site gets the request in an envelope: the type is repeated outside, so the frame
    // can be told apart without parsing the payload, which holds the whole serialized EncoderMsg.
    BackendMsg frame;
    frame.set_type(msg.type());
    frame.set_payload(text);
    client->send(frame.SerializeAsString());
}
