// linkcontroller: the two waits of the ALE three-way handshake. The caller
// waits for the called station's response and acknowledges it (or, after
// an ANYCALL or a NETCALL, collects the responders for the timer work to
// acknowledge); the called station waits for that acknowledgement, and a
// TIS one brings its side of the link up.
#include <cstdint>
#include <string>

#include "bus/log.h"
#include "bus/wire_text.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// Moves a handshake forward from its two waiting states. An answer to our own call either joins
// the list of group responders or makes the code build an acknowledgement and hand it to the
// encoder; an acknowledgement of our answer turns into a link event followed by ale_link_up().
// Both paths test the address first, then make the frame's channel current, then judge the sender.
// They share the measured_ and reported_ quality fields, the qsy_traffic_ flag and the
// text-pending flag, so the order in which those are written, read and cleared matters.
const char* const kAle = "[MIL-STD-188-141B ALE]: ";

}  // namespace

// True while a group call is under way on either side, or a link came from an ALLCALL.
// ale_acknowledge_response() and ale_answer_in_link() use it to keep the quality report flag off,
// since a report concerns one pair of stations.
bool linkcontroller::group_call_flags() const {
    return calling_allcall_ || anycall_calling_ || netcall_calling_ || anycall_response_ ||
           netcall_response_ || allcall_linked_;
}

// Copies the channels in qsy_channels_, so build_qsy_traffic_channel_list() has to run before it,
// as ale_receive_ack_wait() does. With an empty list the event goes out without traffic channels.
void linkcontroller::add_traffic_channels(LinkControllerRxMsg& linked) {
    for (const channel_pair& pair : qsy_channels_) {
        ULOG_DEBUG("ADDING TC CHAN Frequency: " << linkctl::hz_text(pair.channel.frequency));
        TrafficChannel& channel = *linked.add_traffic_channels();
        channel.set_name(bus::to_wire_text(pair.channel.name));
        channel.set_mode(bus::to_wire_text(pair.channel.mode));
        channel.set_frequency(pair.channel.frequency);
    }
}

// Without a report in the frame both fields become 31, so the figures of an earlier frame or
// another station are not shown as this one's.
void linkcontroller::take_lqa_report(const DecoderMsg& decode) {
    if (decode.lqa_report()) {
        ULOG_INFO("got LQA report: " << decode.lqa_ber());
        reported_ber_ = decode.lqa_ber();
        reported_sinad_ = decode.lqa_sinad();
    } else {
        reported_ber_ = 31;
        reported_sinad_ = 31;
    }
}

// For links where no report from the other side is read: an ALLCALL and AQC-ALE.
// deliver_lcevt_lqa() takes no arguments, so the four fields are filled before it is called.
void linkcontroller::take_unreported_lqa(const DecoderMsg& decode) {
    measured_ber_ = decode.ber();
    measured_sinad_ = decode.sinad();
    reported_ber_ = 31;
    reported_sinad_ = 31;
    deliver_lcevt_lqa();
}

// Keeps kind and name in members as well as in the event, because later frames of the same link
// carry neither: the acknowledgement and the inlink traffic copy them back from here. The callers
// pass 8 for ALLCALL, 9 for ANYCALL and 10 for NETCALL, the last with the net's address as name.
void linkcontroller::set_group_call(LinkControllerRxMsg& event, int kind, const std::string& name) {
    group_call_kind_ = kind;
    group_call_name_ = name;
    event.set_group_size(kind);
    event.set_group_name(name);
}

// After our own ANYCALL or NETCALL the sender is not checked, as it is not known beforehand who
// will answer. For a call to one station the sender has to be that station or one already linked.
void linkcontroller::ale_receive_response_wait(rx_frame& frame) {
    if (!is_netcall_for_network(frame.to, frame.network) &&
        !is_addressed_to_own(frame.to, frame.network)) {
        // A call for somebody else is shown, and the wait goes on with its timer and channel
        // untouched.
        deliver_rxmsg(frame.event);
        return;
    }
    set_current_channel(frame.channel);
    frame.event.set_network_name(current_network_.name);
    if (anycall_calling_ || netcall_calling_) {
        ale_collect_group_response(frame);
        return;
    }
    const std::string& sender = frame.decode.from_address();
    // A linked station passes too, so a partner can answer a call made inside the link. Other
    // senders are dropped without an event and the response timer keeps running for the station we
    // called.
    if (!is_called_station(sender) && !is_linked_station(sender)) {
        ULOG_WARNING("got call from station " << bus::escape_received(sender) << " while waiting for "
                                              << bus::escape_received(first_called_station())
                                              << "...");
        if (frame.decode.from_address_type() == "TWAS") {
            ULOG_INFO("heard TWS: " << bus::escape_received(sender));
        }
        return;
    }
    ale_acknowledge_response(frame);
}

// Leaves the state alone, so further responders come through here until the wait ends. Nothing is
// transmitted now, which would collide with stations still waiting for their slots.
void linkcontroller::ale_collect_group_response(rx_frame& frame) {
    // The timer work acknowledges everybody heard when the wait is over.
    const std::string& sender = frame.decode.from_address();
    add_linked_station(sender);
    log_activity(std::string(kAle) + (anycall_calling_ ? "AnyCall linkup with " : "NetCall linkup with ") +
                 sender);
    deliver_lcevt_user_status_message("Heard " + sender + ", still waiting...");
    reported_ber_ = 31;
    reported_sinad_ = 31;
    deliver_lcevt_lqa();
    // Cleared with the first responder, so the message is confirmed once and not again for the
    // second or third station.
    if (call_has_message_) {
        deliver_lcevt_msg_ack();
        call_has_message_ = false;
    }
}

// Settles link or poll first, then asks for the state change, and only then touches timers and
// builds the acknowledgement. If next_state() refuses, nothing is sent and the response timer is
// left running.
void linkcontroller::ale_acknowledge_response(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const std::string& sender = decode.from_address();

    // The closing word is 5 (TIS) to stay linked and 3 (TWAS) to part. A poll overrides the
    // choice: with no_link_call_ false it starts as 5 and still goes out as 3.
    int32_t conclusion = no_link_call_ ? 3 : 5;
    if (lqa_poll_active_) {
        // A test call counts the answer and never links.
        ++lqa_poll_replies_;
        conclusion = 3;
    } else {
        // A renewed call inside a link is not marked as a new handshake.
        if (!ale_linked_) event.set_handshake(true);
        add_linked_station(sender);
    }
    if (!next_state(eSTATE_ALE_ACK_TX)) return;
    version_string_line(decode);
    if (!decode.message().empty()) event.set_has_message(true);
    if (call_has_message_) {
        deliver_lcevt_msg_ack();
        call_has_message_ = false;
    }
    // The answer is here, so its timer must not fire during our own transmission. From now on
    // tx_timer_ and ack_timer_ watch over the exchange.
    call_response_timer_.stop();
    start_timer(ack_timer_, call_ack_timeout_ms_);
    start_timer(tx_timer_, tx_timeout_ms_);

    EncoderMsg ack;
    ack.set_type(ENC_MIL_STD_188_141A_ALE);
    ack.set_subtype(EncoderMsg::MIL_STD_188_141A_ACK);
    ack.set_preamble_len(0);
    ack.add_to_address(sender);
    ack.set_from_address(transaction_address_);
    ack.set_from_word_type(conclusion);
    // A pending QSY moves the link: what was measured here says nothing
    // about the traffic channel.
    if (!qsy_traffic_) {
        ack.set_lqa_ber(decode.ber());
        ack.set_lqa_sinad(decode.sinad());
    }

    measured_ber_ = decode.ber();
    measured_sinad_ = decode.sinad();
    if (!decode.lqa_report()) ULOG_INFO("set LQA report: " << reported_ber_);
    take_lqa_report(decode);
    deliver_lcevt_lqa();
    peer_capabilities_received(decode, true);
    ULOG_DEBUG("********** RESPONSE FROM OTHER: caps_orderwire_ = "
               << caps_orderwire_ << " qsy_traffic_ = " << int(qsy_traffic_));
    build_qsy_traffic_channel_list();
    // A poll leaves the other station's capability request unanswered, because no link follows.
    if (!lqa_poll_active_ && decode.caps_request()) {
        ULOG_INFO("Capabilities requested");
        add_own_capabilities(ack);
    }
    // The flag is set just for a one-to-one link that stays on its channel. After joining an
    // ALLCALL, for example, allcall_linked_ alone turns it off, although the figures above were
    // filled in.
    ack.set_lqa_report(!group_call_flags() && !qsy_traffic_);

    ULOG_INFO("Sending ALE ack to " << bus::escape_received(ack.to_address(0)));
    deliver_encodermsg(ack);
    deliver_lcevt_call_status(ack, current_channel_.frequency, current_channel_.name,
                              current_network_.name);
    deliver_lcevt_user_status_message("Sending ALE ACK...");
    ULOG_INFO("sending ALE ack");
    deliver_rxmsg(event);
}

// Ends in one of three ways once the sender is known to be the station we answered: a TWAS sends
// us back to idle, a refused state change stops here, and otherwise the link comes up.
void linkcontroller::ale_receive_ack_wait(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    if (!is_addressed_to_own(frame.to, frame.network) &&
        !is_netcall_for_network(frame.to, frame.network)) {
        deliver_rxmsg(event);
        return;
    }
    set_current_channel(frame.channel);
    event.set_network_name(current_network_.name);
    const std::string& sender = decode.from_address();
    if (!is_called_station(sender)) {
        // The acknowledgement timer keeps running for the one we answered.
        ULOG_WARNING("ignoring response from unknown station "
                     << bus::escape_received(sender) << " expecting "
                     << bus::escape_received(first_called_station()) << "...");
        return;
    }
    event.set_handshake(true);
    // With a remote site involved, scanning is paused before the radio is tuned to the frame's
    // frequency, so that the scan does not move it away again.
    if (linking_with_remote_.load()) {
        catctrl_scan_pause(0);
        catctrl_set_frequency(decode.frequency(), 0);
        remote_proxy_link();
    }
    version_string_line(decode);
    if (!decode.message().empty()) event.set_has_message(true);
    peer_capabilities_received(decode, false);
    build_qsy_traffic_channel_list();

    // The caller completed the handshake but does not stay, so this is tested before the move to
    // the linked state and no link event is sent.
    if (decode.from_address_type() == "TWAS") {
        ULOG_INFO("Caller terminated call channel linkup: " << bus::escape_received(sender));
        deliver_lcevt_call_hungup();
        go_idle();
        catctrl_scan_resume(0);
        return;
    }

    if (!next_state(eSTATE_ALE_LINKED)) return;
    ack_timer_.stop();
    // The handshake completes the move. A flag left standing would keep ale_answer_in_link() from
    // sending quality figures in later answers.
    if (qsy_traffic_) {
        deliver_lcevt_user_status_message("QSY to traffic channel...");
        qsy_traffic_ = false;
    }
    deliver_lcevt_ale_handshake_complete();
    if (anycall_response_ || netcall_response_) {
        event.set_group_size(group_call_kind_);
        event.set_group_name(group_call_name_);
        ULOG_INFO((anycall_response_ ? "linked up in ANYCALL" : "linked up in NETCALL"));
    }
    // Read here, ahead of ale_link_up(), ale_linked_ still tells a new link from a call repeated
    // inside one. The link report below relies on the same order.
    if (!ale_linked_) event.set_inbound(true);
    measured_ber_ = decode.ber();
    measured_sinad_ = decode.sinad();
    take_lqa_report(decode);
    deliver_lcevt_lqa();

    LinkControllerRxMsg linked = received_link_event(frame);
    if (reporting_enable_ && !ale_linked_) {
        report_link_change(true, linked.to_address(), linked.from_address(),
                           current_channel_.frequency, decode.rx_time());
    }
    add_traffic_channels(linked);
    linked.set_orderwire(caps_orderwire_);
    deliver_linked_rxmsg(linked);

    ale_link_up();
    // The caller's acknowledgement may in truth be its first call inside
    // the link, sent as our wait for the acknowledgement ran out; it tries
    // that call again for want of an answer, and its text is shown once.
    if (!decode.message().empty()) remember_call_text(decode);
    // The stations noted while the call was answered become members of the link, which is what
    // is_linked_station() is asked about later.
    for (const std::string& station : called_stations()) add_linked_station(station);
    deliver_rxmsg(event);
}
