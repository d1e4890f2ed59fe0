// linkcontroller: ALE calls heard while linked. Traffic of the link keeps it
// alive, a linked station may call again (also to move the link to a
// traffic frequency), an ALLCALL is joined, a TWAS from the other station
// ends the link, and everybody outside the link is ignored.
#include <algorithm>
#include <cstdint>
#include <string>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "rx_frame.h"

namespace {

// Sorts the ALE frames heard during a link by sender and address and decides whether the link goes
// on, is renewed or ends. Frames addressed with the inlink wildcard are looked at before ALLCALLs,
// and those before calls to our own, ANYCALL or NETCALL addresses. A new call runs the handshake
// again from the response on, so the link timer is stopped until that is over. Departures of the
// other station meet in other_left_link(), where the caller's step sets the order of the events.
const char* const kAle = "[MIL-STD-188-141B ALE]: ";

}  // namespace

void linkcontroller::ale_receive_linked(rx_frame& frame) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const std::string& sender = decode.from_address();
    const bool twas = decode.from_address_type() == "TWAS";
    const bool has_text = !decode.message().empty();
    const bool inlink = has_allcall_wildcard(frame.to);

    // The wildcard lets a frame through even from a station not on our list, since a group link
    // can have members we never heard. The others are dropped without an event, and they do not
    // prolong the link.
    if (!is_linked_station(sender) && !inlink) {
        ULOG_WARNING("already linked with " << bus::escape_received(first_linked_station())
                                            << "... ignoring message from "
                                            << bus::escape_received(sender));
        return;
    }

    if (ale_linked_ && inlink) {
        set_current_channel(frame.channel);
        event.set_network_name(current_network_.name);
        // In a link of two a TWAS leaves nobody to talk to. With three stations in the list the
        // same frame counts as ordinary traffic and the link goes on.
        if (twas && is_linked_station(sender) && linked_stations_.size() == 1) {
            ULOG_INFO("Received TWS INLINK from: " << bus::escape_received(sender));
            ULOG_INFO("other tcvr " << bus::escape_received(sender)
                                    << " left link, quietly unlinking");
            other_left_link(frame, leave_step::inlink);
            return;
        }
        // The frame does not say how the link came about, so the group stored when it was set up
        // is shown.
        event.set_group_size(group_call_kind_);
        event.set_group_name(group_call_name_);
        if (has_text) event.set_has_message(true);
        measured_ber_ = decode.ber();
        measured_sinad_ = decode.sinad();
        deliver_lcevt_lqa();
        // Traffic inside the link starts the inactivity time anew.
        start_timer(link_activity_timer_, link_timeout_ms_);
        ULOG_INFO("Received INLINK, linked");
        deliver_rxmsg(event);
        return;
    }

    // The wildcard gets this far only while ale_linked_ is false, because the branch above
    // returns; it is then treated like an ALLCALL.
    if (is_allcall_for_network(frame.to, frame.network) || inlink) {
        set_current_channel(frame.channel);
        event.set_network_name(current_network_.name);
        if (twas) {
            ULOG_INFO("Received TWS ALLCALL from: " << bus::escape_received(sender));
            ULOG_INFO("other tcvr " << bus::escape_received(sender)
                                    << " left link, quietly unlinking");
            other_left_link(frame, leave_step::allcall);
            allcall_linked_ = false;
            return;
        }
        // The ALLCALL becomes the link's group; nothing is sent.
        event.set_handshake(true);
        // No next_state() is needed, as the station is in the linked state already and stays
        // there.
        allcall_linked_ = true;
        set_group_call(event, 8, "ALLCALL");
        if (!ale_linked_) event.set_inbound(true);
        if (has_text) event.set_has_message(true);
        take_unreported_lqa(decode);
        LinkControllerRxMsg linked = received_link_event(frame);
        deliver_linked_rxmsg(linked);
        ale_link_up();
        add_linked_station(sender);
        deliver_rxmsg(event);
        return;
    }

    const bool own = is_addressed_to_own(frame.to, frame.network);
    const bool anycall = is_anycall_for_network(frame.to, frame.network);
    const bool netcall = is_netcall_for_network(frame.to, frame.network);
    if (own || anycall || netcall) {
        set_current_channel(frame.channel);
        event.set_network_name(current_network_.name);
        event.set_handshake(true);
        // The text of a TWAS is shown without the repeat test and, as the condition stops early,
        // is not remembered either.
        if (has_text && (twas || !call_text_repeated(decode))) event.set_has_message(true);
        if (!twas) {
            ale_answer_in_link(frame, anycall, netcall);
            return;
        }
        // Our own ANYCALL's link holds other stations still.
        if (anycall_calling_) {
            deliver_rxmsg(event);
            return;
        }
        ULOG_INFO(" other tcvr " << bus::escape_received(sender)
                                 << " left link, quietly unlinking");
        other_left_link(frame, leave_step::addressed);
        log_activity(" Other transceiver unlinked.");
        return;
    }

    // A TWAS without an address can be pinned to this link only if no group call set it up. In a
    // group link it is merely shown.
    if (twas && decode.to_address_size() == 0 && group_call_kind_ == 0) {
        ULOG_INFO(" other tcvr " << bus::escape_received(sender) << " left link, unlinking");
        other_left_link(frame, leave_step::unaddressed);
        return;
    }
    deliver_rxmsg(event);
}

// The frequency has to match a configured channel whose name the network lists: one that exists on
// 7102000 Hz but belongs to another network is refused. A 32-bit integer fits a double exactly, so
// comparing for equality is sound here.
bool linkcontroller::traffic_frequency_listed(const ulmar::Network& network, int32_t hz) const {
    const double wanted = static_cast<double>(hz);
    return std::any_of(channels_.begin(), channels_.end(), [&](const ulmar::Channel& c) {
        return c.frequency == wanted &&
               std::find(network.channel_names.begin(), network.channel_names.end(), c.name) !=
                   network.channel_names.end();
    });
}

// Checks and tunes a requested frequency first, because a refusal must leave state and link as
// they were. Then it changes state, builds the response and lets answer_group_call() add the slot
// timing for ANYCALL and NETCALL.
void linkcontroller::ale_answer_in_link(rx_frame& frame, bool anycall, bool netcall) {
    const DecoderMsg& decode = frame.decode;
    LinkControllerRxMsg& event = frame.event;
    const std::string& sender = decode.from_address();
    // The frequency comes from the air: only one of the network's own
    // channels is ever tuned.
    const bool freq_select = decode.freq_select();
    const int32_t select_hz = decode.freq_select_hz();
    // Null means accepted. Both ways to fail, not listed and not tuned, set the reason and share
    // the exit below.
    const char* rejected = nullptr;
    if (freq_select && !traffic_frequency_listed(frame.network, select_hz)) {
        rejected = "not in traffic channel list";
    } else if (freq_select) {
        ULOG_INFO("Caller directed QSY to " << select_hz);
        // Answered from where the radio stayed, the response would go out
        // on a frequency the caller does not listen on.
        if (catctrl_set_frequency(select_hz, 0) != 0)
            rejected = "the radio did not tune to it";
        else
            deliver_lcevt_user_status_message("QSY to traffic channel...");
    }
    if (rejected) {
        const std::string why =
            "Rejected FREQ SELECT to " + std::to_string(select_hz) + " Hz: " + rejected;
        ULOG_INFO(why);
        log_activity(kAle + why);
        // The refused caller gets no response, but it was heard, so the link counts as active.
        start_timer(link_activity_timer_, link_timeout_ms_);
        deliver_rxmsg(event);
        return;
    }
    if (!next_state(eSTATE_ALE_RESPONSE_TX)) return;
    // The acknowledgement wait compares the sender with the called stations, so a linked one has
    // to be entered there as well.
    add_called_station(sender);
    // Otherwise the link could time out in the middle of the renewed handshake.
    link_activity_timer_.stop();
    start_timer(call_response_timer_, call_response_timeout_ms_);
    start_timer(tx_timer_, tx_timeout_ms_);

    EncoderMsg response;
    response.set_type(ENC_MIL_STD_188_141A_ALE);
    response.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
    response.set_preamble_len(0);
    response.add_to_address(sender);
    response.set_from_address(transaction_address_);
    response.set_from_word_type(5);
    take_lqa_report(decode);
    if (freq_select) {
        // Stays set until the acknowledgement arrives, where ale_receive_ack_wait() clears it.
        qsy_traffic_ = true;
        qsy_frequency_ = select_hz;
    }
    // Tests the member and not freq_select, so a move still pending from an earlier frame counts
    // too. Figures measured on the old channel are left out of the answer.
    if (!qsy_traffic_) {
        response.set_lqa_ber(decode.ber());
        response.set_lqa_sinad(decode.sinad());
        measured_ber_ = decode.ber();
        measured_sinad_ = decode.sinad();
    }
    response.set_lqa_report(!group_call_flags() && !qsy_traffic_);
    if (anycall || netcall) {
        // The result can be ignored: with in_link true no state change is tried, and so none can
        // fail.
        answer_group_call(frame, response, anycall, true);
    } else {
        start_timer(tx_timer_, tx_timeout_ms_);
        response.set_lqa_report(true);
    }

    send_ale_response(frame, response, true);
}

// Reports the end of the link while event and current channel still describe it, then goes idle
// and resumes scanning. The step changes the order: for addressed the hang-up event precedes
// go_idle(), for the other three it follows; addressed and unaddressed resume the scan before the
// status message, inlink and allcall after it.
void linkcontroller::other_left_link(rx_frame& frame, leave_step step) {
    LinkControllerRxMsg& event = frame.event;
    // For an addressed TWAS ale_receive_linked() has marked the text already, so just the inlink
    // and ALLCALL cases are handled here.
    const bool shown_text = step == leave_step::inlink || step == leave_step::allcall;
    if (shown_text && !frame.decode.message().empty()) event.set_has_message(true);
    link_activity_timer_.stop();
    if (reporting_enable_) {
        report_link_change(false, event.to_address(), event.from_address(),
                           current_channel_.frequency, frame.decode.rx_time());
    }
    if (step == leave_step::addressed) {
        deliver_lcevt_call_hungup();
        go_idle();
    } else {
        go_idle();
        deliver_lcevt_call_hungup();
    }
    if (step == leave_step::addressed || step == leave_step::unaddressed) {
        catctrl_scan_resume(0);
        deliver_lcevt_user_status_message("Other transceiver unlinked.");
    } else {
        deliver_lcevt_user_status_message("Other transceiver unlinked.");
        catctrl_scan_resume(0);
    }
    deliver_rxmsg(event);
}
