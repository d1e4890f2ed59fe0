// linkcontroller: the ALE and AQC-ALE transmit requests: calls (individual,
// NETCALL, ALLCALL, ANYCALL, inside a link), AQC data messages, hang-ups
// and soundings. Each runs after the common preparation of tx_request.cpp
// and ends with the one answer of its request.
#include <string>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

namespace {

// The conclusion words of the ALE standard: TWAS ends an exchange, TIS invites an answer.
// after_ale_call_burst() compares last_from_address_type_ with a literal 3 to recognise a
// broadcast, so kTwas can't change without it.
constexpr int32_t kTwas = 3;
constexpr int32_t kTis = 5;

// "@?@" (ALLCALL) and "@@?" (ANYCALL): three characters opening with '@'.
bool is_allcall_form(const std::string& address) {
    // The middle character is not looked at: "@?@" matches, and so does "@A@". "@@?" fails on its
    // last character.
    return address.size() == 3 && address[0] == '@' && address[2] == '@';
}
// Wider than its use: it is also true for "@?@", so callers must try is_allcall_form() first. What
// remains after that test, "@@?" but also "@AB", is treated as an ANYCALL.
bool is_group_wildcard(const std::string& address) {
    return address.size() == 3 && address[0] == '@';
}

const char* const kListening = "Listening for channel activity...";

}  // namespace

// The burst type is set before the dispatch, so a handler may still overwrite it. tx_ale_hangup()
// does so when the link turns out to be an AQC one.
void linkcontroller::tx_ale_request(tx_job& job) {
    job.burst.set_type(ENC_MIL_STD_188_141A_ALE);
    switch (job.request.subtype()) {
        case LinkControllerTxMsg::MIL_STD_188_141A_CALL:
            tx_ale_call(job);
            break;
        case LinkControllerTxMsg::MIL_STD_188_141A_HUP:
            tx_ale_hangup(job);
            break;
        case LinkControllerTxMsg::MIL_STD_188_141A_SOUND:
            tx_sounding(job, false);
            break;
        default:
            ULOG_ERROR("unknown subtype received!");
            tx_answer_err(job, "Unknown kind of call, nothing sent.");
            break;
    }
}

void linkcontroller::tx_aqc_request(tx_job& job) {
    job.burst.set_type(ENC_MIL_STD_188_141A_AQC);
    switch (job.request.subtype()) {
        case LinkControllerTxMsg::MIL_STD_188_141A_CALL:
            tx_aqc_call(job);
            break;
        case LinkControllerTxMsg::MIL_STD_188_141A_DTM:
            tx_aqc_data_message(job);
            break;
        case LinkControllerTxMsg::MIL_STD_188_141A_HUP:
            tx_aqc_hangup(job);
            break;
        case LinkControllerTxMsg::MIL_STD_188_141A_SOUND:
            tx_sounding(job, true);
            break;
        default:
            ULOG_ERROR("unknown subtype received!");
            tx_answer_err(job, "Unknown kind of call, nothing sent.");
            break;
    }
}

// Works in two layers. What later steps need (address, text, conclusion word, group kind, QSY)
// goes into members first. The burst's subtype, sender and text are filled in at the end, and only
// when the call goes out at once. A new option that must survive listening first therefore has to
// be stored above the listen branch.
void linkcontroller::tx_ale_call(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    EncoderMsg& burst = job.burst;
    const bool in_link = state_ == eSTATE_ALE_LINKED;

    // On failure nothing has been changed here yet and no answer is added, so the request's one
    // answer has to come from the helper.
    if (!tx_take_next_channel(job, false)) return;
    ulmar::Channel channel = current_channel_;
    const bool remote = select_local_or_remote(channel);
    ULOG_EXTRA("will send to remote: " << (remote ? 1 : 0)
                                       << " endpoint: " << bus::escape_received(remote_endpoint_));

    if (in_link) {
        // A call inside the link: the stations are not scanning.
        std::lock_guard<std::mutex> guard(current_link_mutex_);
        // This zero is read back below into both the burst's preamble length and
        // call_preamble_ms_, so it has to be written before them.
        current_network_.preamble = 0;
    } else {
        // A channel test is started only outside a link. Clearing the no-response list keeps the
        // results of an earlier test out of this one.
        if (request.lqa_test()) {
            lqa_poll_active_ = true;
            if (request.link_on_test_complete()) lqa_poll_then_call_ = true;
            no_response_frequencies_.clear();
            remember_poll_call(request);
        }
        if (!caps_looked_up_) {
            call_to_address_ = request.to_address();
            look_up_capabilities(burst);
        }
    }

    burst.set_preamble_len(current_network_.preamble);
    call_message_ = request.message();
    call_to_address_ = request.to_address();
    call_protocol_ = 6;
    call_preamble_ms_ = current_network_.preamble;
    // Inside a link the station is already known, so it is not added a second time.
    if (!in_link) add_called_station(burst.to_address(0));
    retries_left_ = call_retry_count_;
    // Default content of a call. command_frequency_select() switches this report off again, so it
    // must run after these lines.
    burst.set_lqa_report(true);
    burst.set_lqa_ber(31);
    burst.set_lqa_sinad(31);
    // Read by ale_call_linked(), which reports the text as acknowledged once and then clears the
    // flag.
    call_has_message_ = !request.message().empty();

    const std::string& to = request.to_address();
    // The order of these tests matters. "?@?" means the present link only while ale_linked_ is
    // set, and the ALLCALL test has to come before the wider ANYCALL one. An address that matches
    // none of them is an individual call and leaves the group fields alone.
    if (ale_linked_ && burst.to_address(0) == "?@?") {
        ULOG_EXTRA("ADDRESSED TO INLINK");
        calling_inlink_ = true;
    } else if (is_ale_net_address(to)) {
        ULOG_EXTRA("ADDRESSED TO NET");
        group_call_kind_ = 10;
        // The net address itself is kept, because tx_ale_hangup() later addresses the hang-up to
        // group_call_name_. For ALLCALL and ANYCALL the name is just a label, and the hang-up
        // writes the wildcard address itself.
        group_call_name_ = to;
        netcall_calling_ = true;
    } else if (is_allcall_form(to)) {
        ULOG_EXTRA("ADDRESSED TO ALLCALL");
        calling_allcall_ = true;
        group_call_kind_ = 8;
        group_call_name_ = "ALLCALL";
    } else if (is_group_wildcard(to)) {
        ULOG_EXTRA("ADDRESSED TO ANYCALL");
        anycall_calling_ = true;
        group_call_kind_ = 9;
        group_call_name_ = "ANYCALL";
    }

    const bool no_link = request.use_twas();
    const bool more_channels = has_pending_channels();
    // after_ale_call_burst() reads this flag to repeat a TWAS broadcast on the channels still
    // pending.
    if (more_channels && no_link) {
        ULOG_EXTRA("got multiple channels for a call using TWAS");
        twas_multi_channel_ = true;
    }
    // The report is left out of channel tests, ANYCALLs and broadcasts with channels still to
    // come. A TWAS call with two channels pending sends none; the same call with none pending
    // does, and so does a linking call with two pending.
    if (!lqa_poll_active_ && (!more_channels || !no_link) && request.location_report() &&
        !anycall_calling_) {
        ULOG_INFO("Will send MIL-STD-187-721D one-minute location report");
        burst.set_location_report(true);
        burst.set_location_request(false);
        burst.set_location_airborne(false);
        burst.set_location_lat(gps_latitude_);
        burst.set_location_lon(gps_longitude_);
        location_report_wanted_ = true;
    }
    // A call without a link does not always end in TWAS. A net or ALLCALL broadcast expects no
    // answer. An individual call or ANYCALL still uses TIS to get its answer, and
    // after_ale_ack_burst() then stops at the handshake because no_link_call_ is set.
    if (no_link) {
        no_link_call_ = true;
        if (netcall_calling_ || calling_allcall_) {
            ULOG_EXTRA("will use TWS in forward leg");
            last_from_address_type_ = kTwas;
        } else {
            ULOG_EXTRA("will use TIS in forward leg");
            last_from_address_type_ = kTis;
        }
    } else {
        ULOG_EXTRA("WILL LINK");
        no_link_call_ = false;
        last_from_address_type_ = kTis;
    }

    // The move to the traffic frequency is decided now, so that a call that
    // listens first still commands it when the listen ends.
    const bool command_qsy = request.qsy_traffic() && (caps_orderwire_ & 0x80) != 0;
    if (command_qsy) {
        qsy_frequency_ = request.qsy_frequency();
        qsy_traffic_ = true;
    }

    // Inside a link the call goes out without listening. When it does listen, the job is handed
    // over here with subtype, sender and text still unset in the burst.
    if (lbt_enable_ && !request.ignore_lbt() && !in_link) {
        tx_listen_first(job, eSTATE_ALE_CALL_LBT,
                        "[MIL-STD-188-141B ALE]: Listening for call channel activity...",
                        kListening);
        return;
    }

    // The state change is tried first, so a refused one leaves the radio where it is.
    if (!tx_next_state(job, eSTATE_ALE_CALL_TX) || !tx_tune(job)) return;
    burst.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    // A channel test carries no text. It stays in call_message_, from which
    // lqa_test_next_channel() fills the call that follows the test.
    if (!lqa_poll_active_) burst.set_message(request.message());
    burst.set_from_address(transaction_address_);
    burst.set_from_word_type(last_from_address_type_);
    if (command_qsy) command_frequency_select(burst);
    deliver_lcevt_user_status_message(qsy_traffic_ ? "Commanding QSY for traffic..."
                                                   : "Calling...");
    tx_send(job);
}

void linkcontroller::remember_poll_call(const LinkControllerTxMsg& request) {
    // The call that follows a poll with answers goes where this one asked.
    lqa_poll_to_address_ = request.to_address();
    lqa_poll_message_ = request.message();
    lqa_poll_no_link_ = request.use_twas();
}

void linkcontroller::command_frequency_select(EncoderMsg& call) {
    // The called station supports frequency select: command the move.
    ULOG_DEBUG("SETTING QSY_TRAFFIC TRUE");
    // Takes back the report tx_ale_call() asked for, so the burst carries the frequency command in
    // its place.
    call.set_lqa_report(false);
    call.set_freq_select(true);
    // The field is whole hertz in 32 bits: 14.109 MHz goes out as 14109000, and the largest value
    // that fits is 2147483647.
    call.set_freq_select_hz(static_cast<int32_t>(qsy_frequency_));
}

// Ends in one of three ways: no link, so only the clean-up and an error answer; an answered
// ALLCALL, dropped in silence; or a LEAVE_LINK burst, sent as the type of the link in hand.
void linkcontroller::tx_ale_hangup(tx_job& job) {
    EncoderMsg& burst = job.burst;
    if (state_ != eSTATE_ALE_LINKED && state_ != eSTATE_AQC_LINKED) {
        // The other station's hang-up or the link's time-out often ends the
        // link just before the operator's: nothing has gone wrong.
        ULOG_INFO("leaving link abruptly");
        // The clean-up runs although the answer is an error, so a station caught halfway through a
        // call still returns to idle and scanning.
        go_idle();
        deliver_lcevt_call_hungup();
        catctrl_scan_resume(0);
        tx_answer_err(job, "Not in a link, nothing to hang up.");
        return;
    }
    if (!ale_linked_) {
        // The link in hand is an AQC-ALE link.
        burst.set_type(ENC_MIL_STD_188_141A_AQC);
        if (!tx_next_state(job, eSTATE_AQC_HANGUP_TX)) return;
    } else if (allcall_linked_) {
        // A link made by answering an ALLCALL is left without a word.
        allcall_linked_ = false;
        go_idle();
        deliver_lcevt_call_hungup();
        catctrl_scan_resume(0);
        tx_answer_ok(job);
        return;
    } else {
        // The flags set when the call was made outlive it, and here they tell whom to address.
        // Each is cleared as it is used, so the next hang-up isn't sent to the same group. With
        // none set, the address already in the burst stands.
        if (calling_allcall_) {
            calling_allcall_ = false;
            burst.set_to_address(0, "@?@");
        } else if (anycall_calling_) {
            anycall_calling_ = false;
            burst.set_to_address(0, "@@?");
        } else if (netcall_calling_) {
            netcall_calling_ = false;
            burst.set_to_address(0, group_call_name_);
        }
        if (!tx_next_state(job, eSTATE_ALE_HANGUP_TX)) return;
        burst.set_message(job.request.message());
    }
    // With no retries left the hang-up is sent once. The preamble is zero because the stations in
    // the link are not scanning, and TWAS asks for no answer.
    retries_left_ = 0;
    burst.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    burst.set_from_address(transaction_address_);
    call_preamble_ms_ = 0;
    burst.set_preamble_len(0);
    burst.set_from_word_type(kTwas);
    deliver_lcevt_user_status_message("Hang up...");
    tx_send(job);
}

// Channels already pending are sounded first, whichever protocol was asked for. Otherwise AQC
// hands the work to the network timers, while ALE queues the channels of the network named in the
// request.
void linkcontroller::tx_sounding(tx_job& job, bool aqc) {
    if (state_ != eSTATE_IDLE) {
        ULOG_ERROR("cannot sound if not idle");
        tx_answer_err(job, "No sounding during a call or link.");
        return;
    }
    if (has_pending_channels()) {
        ale_sound_lbt();
        tx_answer_ok(job);
        return;
    }
    if (aqc) {
        // Every network that sounds does so from the timer work.
        for (ulmar::Network& network : networks_) {
            // The request's network name plays no part here. A network qualifies by its own
            // settings: a net_type of 5 with positive sound and dwell is started, a net_type of 4
            // is not.
            if (network.sound > 0 && network.net_type > 4 && network.dwell > 0) {
                start_timer(network.sounding_timer, 100);
            }
        }
        if (sounding_deferred_) {
            // Both lists and the flag change under one lock, so another thread that takes it can't
            // find the flag down with old channels still queued.
            std::lock_guard<std::mutex> guard(channel_list_mutex_);
            working_channels_.clear();
            busy_channels_.clear();
            sounding_deferred_ = false;
        }
        tx_answer_ok(job);
        return;
    }
    const ulmar::Network* network = nullptr;
    for (const ulmar::Network& n : networks_) {
        if (n.name == job.request.network()) {
            network = &n;
            break;
        }
    }
    if (network == nullptr) {
        tx_answer_ok(job);
        return;
    }
    // Channels are queued in the order the network lists them. A name without a channel adds
    // nothing, and a name shared by two channels adds both. The lock is taken per entry and is
    // free again when ale_sound_lbt() runs.
    for (const std::string& name : network->channel_names) {
        for (const ulmar::Channel& c : channels_) {
            if (c.name != name) continue;
            std::lock_guard<std::mutex> guard(channel_list_mutex_);
            working_channels_.push_back({c, *network});
        }
    }
    ale_sound_lbt();
    tx_answer_ok(job);
}

void linkcontroller::tx_aqc_call(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    EncoderMsg& burst = job.burst;
    if (state_ == eSTATE_AQC_LINKED) {
        ULOG_ERROR("Already linked!");
        tx_answer_err(job, "Already linked, nothing sent.");
        return;
    }
    if (!tx_take_next_channel(job, false)) return;
    ulmar::Channel channel = current_channel_;
    select_local_or_remote(channel);

    // This call sends no text, so what an earlier call left behind must not stay.
    call_message_.clear();
    call_to_address_ = request.to_address();
    call_protocol_ = 5;
    if (is_allcall_form(call_to_address_)) {
        ULOG_EXTRA("AQC ADDRESSED TO ALLCALL");
        calling_allcall_ = true;
        group_call_kind_ = 8;
        group_call_name_ = "ALLCALL";
    }
    burst.set_preamble_len(current_network_.preamble);
    call_preamble_ms_ = current_network_.preamble;
    add_called_station(burst.to_address(0));
    retries_left_ = call_retry_count_;
    burst.set_resource_type(request.resource_type());
    aqc_resource_type_ = request.resource_type();

    no_link_call_ = request.use_twas();
    last_from_address_type_ = kTis;
    // Has to follow the TIS default above, since a test replaces it with TWAS. It also has to come
    // before the listen branch, which leaves the method.
    if (request.lqa_test()) {
        lqa_poll_active_ = true;
        remember_poll_call(request);
        last_from_address_type_ = kTwas;
        if (request.link_on_test_complete()) lqa_poll_then_call_ = true;
        no_response_frequencies_.clear();
        lqa_poll_replies_ = 0;
    }

    if (lbt_enable_ && !request.ignore_lbt()) {
        tx_listen_first(job, eSTATE_AQC_CALL_LBT,
                        "[MIL-STD-188-141B AQC]: Listening for channel activity...", kListening);
        return;
    }
    if (!tx_next_state(job, eSTATE_AQC_CALL_TX) || !tx_tune(job)) return;
    burst.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    burst.set_from_address(transaction_address_);
    burst.set_from_word_type(last_from_address_type_);
    deliver_lcevt_user_status_message("Calling...");
    tx_send(job);
}

// Replaces the queue and returns the number of blocks, the closing one included. With 91
// characters a block, 200 characters give 91, 91, 18 and an empty closing block: 4. Fifty
// characters give 1. Exactly 91 give 2, because a full block does not show that the text ends
// there.
int32_t linkcontroller::dtm_queue_text(const std::string& text) {
    dtm_tx_queue_.clear();
    const size_t size = static_cast<size_t>(dtm_block_length_ > 0 ? dtm_block_length_ : 91);
    for (size_t at = 0; at < text.size(); at += size) {
        dtm_tx_queue_.push_back({text.substr(at, size), false});
    }
    // An empty message still goes out as one (empty) block.
    if (dtm_tx_queue_.empty()) dtm_tx_queue_.push_back({"", false});
    if (dtm_tx_queue_.size() > 1 || text.size() == size) dtm_tx_queue_.push_back({"", true});
    // The other station knows a block sent again by its sequence bit: the
    // first block of a message must not carry the bit of the block before
    // it in the link, or a message of one block would pass for a copy of
    // the one before.
    const int first_bit = static_cast<int>(dtm_tx_queue_.size() & 1u);
    dtm_block_raise_ = first_bit == last_sent_dtm_bit_ ? 1 : 0;
    return static_cast<int32_t>(dtm_tx_queue_.size());
}

// Outside idle the first block goes out at once, if tx_next_state() allows it. From idle an AQC
// call is sent first, and the blocks stay in dtm_tx_queue_ meanwhile.
void linkcontroller::tx_aqc_data_message(tx_job& job) {
    const LinkControllerTxMsg& request = job.request;
    EncoderMsg& burst = job.burst;
    dtm_arq_ = !request.no_arq();
    no_link_call_ = request.use_twas();
    // Without a link there is nobody to acknowledge blocks, whatever the request says about ARQ.
    if (no_link_call_) dtm_arq_ = false;

    if (state_ != eSTATE_IDLE) {
        if (!tx_next_state(job, eSTATE_AQC_DTM_TX)) return;
        // Queued only after the state change was accepted, because dtm_queue_text() throws away
        // the blocks of a transfer still under way.
        dtm_block_count_ = dtm_queue_text(request.message());
        if (dtm_block_count_ > 1) {
            deliver_lcevt_dtm_transfer_status(
                "Sending Block 1 of " + std::to_string(dtm_block_count_) + "...", false);
        }
        retries_left_ = call_retry_count_;
        arq_retries_left_ = arq_retry_count_;
        // front() is valid because dtm_queue_text() leaves at least one block, even for an empty
        // text. The copy is needed as pop_front() destroys the original.
        const dtm_block first = dtm_tx_queue_.front();
        dtm_tx_queue_.pop_front();
        burst.set_subtype(EncoderMsg::MIL_STD_188_141A_DTM);
        burst.set_dtm_tis(!no_link_call_);
        burst.set_dtm_arq(dtm_arq_);
        const auto number = static_cast<int32_t>(dtm_block_count_) + dtm_block_raise_;
        burst.set_dtm_block(number);
        // Kept for the next message, whose first block must differ from this bit. A count of 3
        // with a raise of 1 sends number 4 and stores 0.
        last_sent_dtm_bit_ = number & 1;
        burst.set_message(first.text);
        burst.set_from_address(transaction_address_);
        burst.set_from_word_type(no_link_call_ ? kTwas : kTis);
        burst.set_preamble_len(0);
        // Holds just the block on the air here, while the path from idle stores the whole text.
        call_message_ = first.text;
        dtm_last_sent_end_ = first.last;
        call_to_address_ = request.to_address();
        call_protocol_ = 6;
        call_preamble_ms_ = 0;
        tx_send(job);
        return;
    }

    // From idle the message waits for the link that an AQC call makes.
    aqc_dtm_call_ = true;
    if (!tx_take_next_channel(job, false)) return;
    ulmar::Channel channel = current_channel_;
    select_local_or_remote(channel);
    retries_left_ = call_retry_count_;
    // Unlike tx_aqc_call(), subtype and sender are set before the listen branch, so the burst
    // handed to the listen already has them.
    burst.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    burst.set_from_address(transaction_address_);
    burst.set_from_word_type(kTis);
    last_from_address_type_ = kTis;
    call_to_address_ = request.to_address();
    call_protocol_ = 5;
    if (is_allcall_form(call_to_address_)) {
        ULOG_EXTRA("AQC DTM ADDRESSED TO ALLCALL");
        calling_allcall_ = true;
        group_call_kind_ = 8;
        group_call_name_ = "ALLCALL";
        // Many stations may hear an ALLCALL, so no single one is asked to acknowledge blocks.
        dtm_arq_ = false;
    }
    call_message_ = request.message();
    dtm_block_count_ = dtm_queue_text(request.message());
    burst.set_preamble_len(current_network_.preamble);
    call_preamble_ms_ = current_network_.preamble;
    add_called_station(burst.to_address(0));

    if (lbt_enable_ && !request.ignore_lbt()) {
        tx_listen_first(job, eSTATE_AQC_CALL_LBT,
                        "[MIL-STD-188-141B AQC]: Listening for channel activity...", kListening);
        return;
    }
    if (!tx_next_state(job, eSTATE_AQC_CALL_TX) || !tx_tune(job)) return;
    tx_send(job);
}

// Has no link test of its own: tx_next_state() decides whether a hang-up is possible. The address
// is taken from the link in hand.
void linkcontroller::tx_aqc_hangup(tx_job& job) {
    EncoderMsg& burst = job.burst;
    if (!tx_next_state(job, eSTATE_AQC_HANGUP_TX)) return;
    burst.add_to_address(first_linked_station());
    retries_left_ = 0;
    burst.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    burst.set_message(job.request.message());
    burst.set_from_address(transaction_address_);
    call_preamble_ms_ = 0;
    burst.set_preamble_len(0);
    burst.set_from_word_type(kTwas);
    deliver_lcevt_user_status_message("Hang up...");
    tx_send(job);
}
