// linkcontroller: soundings and listen-before-transmit. The schedule of the
// networks' soundings, the round over a network's channels, the wait after
// each sounding, and what activity heard during a listen does (sounding or
// call alike).
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "encodermsg.pb.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

// Builds the message only; the caller sends it. No TO address is set, which is what a receiver
// tells a sounding by.
EncoderMsg sounding(MessageType kind, const ulmar::Network& network) {
    EncoderMsg msg;
    msg.set_type(kind);
    msg.set_subtype(EncoderMsg::MIL_STD_188_141A_SOUND);
    msg.set_from_address(network.transaction_address);
    msg.set_preamble_len(network.preamble);
    msg.set_from_word_type(3);
    return msg;
}

bool due(ulmar::Network& network) {
    return network.sounding_timer.is_expired() && network.sound != 0 && network.tx &&
           network.dwell > 0;
}

}  // namespace

// Decides which networks get a running sounding timer. Permission to transmit is not part of it:
// due() looks at that when the timer has run out.
bool linkcontroller::soundable(const ulmar::Network& network) {
    return network.sound > 0 && network.dwell > 0 && network.net_type >= 5;
}

bool linkcontroller::sounding_allowed() const {
    return scan_mode_ && sounding_enable_ && global_tx_enable_ && !assets_released_;
}

// Gives each soundable network its own newly drawn interval and stops the timers of the rest. It
// locks nets_mutex_, which is not recursive, so a caller must have released that lock first.
void linkcontroller::rearm_sounding_networks() {
    std::lock_guard<std::mutex> guard(nets_mutex_);
    for (ulmar::Network& n : networks_) {
        if (soundable(n)) {
            start_timer(n.sounding_timer, next_sounding_interval());
        } else {
            n.sounding_timer.stop();
        }
    }
}

// Starts at most one round per call, for the first due network in list order. A deferred round
// goes first: while one is waiting, the networks' own timers are not looked at. A poll in
// progress, or a call queued from its results, holds back both.
void linkcontroller::sounding_step() {
    if (lqa_poll_active_ || lqa_poll_call_queued_) return;
    if (sounding_deferred_) {
        if (!sounding_timer_.is_expired()) return;
        if (sounding_allowed()) {
            sounding_start();
        } else {
            sounding_timer_.stop();
            // Dropping the flag is enough to give the round up. Its saved channels stay behind,
            // but the next deferral overwrites them.
            sounding_deferred_ = false;
            rearm_sounding_networks();
        }
        return;
    }
    // The list locks in the order the network reload takes them.
    std::unique_lock<std::mutex> channels(channel_list_mutex_);
    std::unique_lock<std::mutex> nets(nets_mutex_);
    for (ulmar::Network& n : networks_) {
        if (!due(n)) continue;
        if (!sounding_allowed()) {
            // The next attempt of every network is drawn again.
            nets.unlock();
            channels.unlock();
            sounding_timer_.stop();
            sounding_deferred_ = false;
            rearm_sounding_networks();
            return;
        }
        log_activity("[MIL-STD-188-141B ALE]: Time to Sound on " + n.name);
        working_channels_.clear();
        busy_channels_.clear();
        for (const std::string& name : n.channel_names) {
            for (const ulmar::Channel& c : channels_) {
                // Only channels that may transmit and are not traffic channels join the round, in
                // the order of the network's name list. If none qualifies the list stays empty,
                // and the round ends at its first step.
                if (c.name == name && c.tx && !c.traffic) working_channels_.push_back({c, n});
            }
        }
        sounding_network_ = &n;
        // The radio requests of the start are made without a list lock.
        nets.unlock();
        channels.unlock();
        sounding_start();
        return;
    }
}

// Starts a fresh round or a deferred one. Until the scan is known to be paused nothing of the
// round is used up, so each early return leaves it to be tried again.
void linkcontroller::sounding_start() {
    // A resume timer that is not stopped means the scan was held for something heard, so the round
    // waits instead of taking the radio away.
    if (!scan_resume_timer_.is_stopped()) {
        log_activity("[MIL-STD-188-141B ALE]: Time to sound, but  possible activity, waiting...");
        defer_sounding_round(sounding_defer_ms_);
        return;
    }
    bool scanning = false;
    if (catctrl_scan_status(scanning)) {
        ULOG_ERROR("querying the scan status");
        // Neither the network's timer nor the deferred flag has been touched, so the next
        // sounding_step finds the same round due and tries again.
        return;
    }
    if (scanning) {
        scan_resume_timer_.stop();
        if (catctrl_scan_pause(0) != 0) {
            ULOG_ERROR("failed to pause scanning!");
            defer_sounding_round(next_sounding_interval());
            return;
        }
    }
    if (sounding_deferred_) {
        take_up_deferred_round();
    } else {
        // The round restarts it when it ends.
        ale_sounding_network_sounding_timer_stop();
    }
    deliver_lcevt_sound_event();
    ale_sound_lbt();
}

// The first deferral saves the channels still to be sounded; a further one, with the flag already
// set, only starts the timer again and keeps what was saved. It locks channel_list_mutex_, so the
// caller must not hold it.
void linkcontroller::defer_sounding_round(int64_t ms) {
    if (!sounding_deferred_) {
        // Calls made meanwhile fill the working list with their own
        // channels, of any network.
        std::lock_guard<std::mutex> guard(channel_list_mutex_);
        deferred_round_network_ = sounding_network_ != nullptr ? sounding_network_->name : "";
        deferred_round_channels_ = std::move(working_channels_);
        // Busy channels go behind the untried ones: with A and B waiting and C busy, the saved
        // order is A, B, C.
        for (channel_pair& busy : busy_channels_) deferred_round_channels_.push_back(std::move(busy));
        // A moved-from list has no guaranteed content, so both are emptied explicitly.
        working_channels_.clear();
        busy_channels_.clear();
    }
    sounding_deferred_ = true;
    start_timer(sounding_timer_, ms);
}

void linkcontroller::take_up_deferred_round() {
    sounding_timer_.stop();
    sounding_deferred_ = false;
    // Its network's schedule restarts when it ends, whatever the call
    // before it left behind.
    if (!deferred_round_network_.empty()) {
        if (ulmar::Network* network = find_network(deferred_round_network_)) {
            sounding_network_ = network;
        }
    }
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    // Channels that were busy before the deferral come back as ordinary working ones, which is why
    // the busy list starts empty.
    working_channels_ = std::move(deferred_round_channels_);
    deferred_round_channels_.clear();
    busy_channels_.clear();
}

// Returns a pointer into networks_, or null after logging an error. The loop does not stop at a
// match, so of two networks with the same name the last one wins.
ulmar::Network* linkcontroller::find_network(const std::string& name) {
    ulmar::Network* found = nullptr;
    for (ulmar::Network& n : networks_) {
        if (n.name == name) found = &n;
    }
    if (found == nullptr) ULOG_ERROR("failed to find associated network in networkList!");
    return found;
}

// One step of the round, for one channel: the next working channel, else the first busy one, else
// the end of the round. It returns -1 when the state machine refuses the step.
int linkcontroller::ale_sound_lbt() {
    const channel_pair next = pop_next_sounding_channel();
    // A frequency of zero stands for no working channel left.
    if (next.channel.frequency > 0.0) {
        sounding_network_ = find_network(next.network.name);
        set_current_channel(next.channel);
        set_current_network(next.network);
        if (lbt_enable_) {
            // Cleared before the listen begins, so that activity heard earlier does not count
            // against this channel.
            lbt_activity_detected_ = false;
            if (!next_state(eSTATE_ALE_SOUND_LBT)) {
                go_idle();
                return -1;
            }
            catctrl_set_frequency(next.channel.frequency, 0);
            start_timer(lbt_timer_, lbt_timeout_ms_);
            log_activity("[MIL-STD-188-141B ALE]: Listening for channel activity...");
            deliver_lcevt_user_status_message("Listening for channel activity...");
            return 0;
        }
        if (!next_state(eSTATE_ALE_SOUND_TX)) return -1;
        catctrl_set_frequency(next.channel.frequency, 0);
        log_activity("[MIL-STD-188-141B ALE]: Sounding...");
        deliver_lcevt_sound_event();
        start_timer(tx_timer_, tx_timeout_ms_);
        EncoderMsg msg = sounding(
            next.network.net_type == 5 ? ENC_MIL_STD_188_141A_AQC : ENC_MIL_STD_188_141A_ALE,
            next.network);
        deliver_encodermsg(msg);
        deliver_lcevt_call_status(msg, next.channel.frequency, next.channel.name,
                                  next.network.name);
        return 0;
    }
    if (!has_busy_channels()) {
        log_activity("[MIL-STD-188-141B ALE]: Sounding complete.");
        deliver_lcevt_sound_complete();
        // Restarts the schedule of the network sounded last, which sounding_network_ still points
        // to.
        ale_sounding_network_sounding_timer_restart();
        go_idle();
        catctrl_scan_resume(0);
        return 0;
    }
    // A busy channel is always listened to again before it is sounded.
    channel_pair busy;
    {
        // The inner block ends the lock before the state change and the radio requests that
        // follow.
        std::lock_guard<std::mutex> guard(channel_list_mutex_);
        busy = busy_channels_.front();
        busy_channels_.pop_front();
    }
    sounding_network_ = find_network(busy.network.name);
    set_current_channel(busy.channel);
    set_current_network(busy.network);
    log_activity("[MIL-STD-188-141B ALE]: Retrying Sounding on " +
                 linkctl::hz_text(busy.channel.frequency));
    if (!next_state(eSTATE_ALE_SOUND_LBT)) {
        go_idle();
        return -1;
    }
    catctrl_set_frequency(busy.channel.frequency, 0);
    start_timer(lbt_timer_, lbt_timeout_ms_);
    return 0;
}

// Runs when the listening time is over. Activity heard moves the listen to another channel;
// silence leads to the sounding on the current one.
void linkcontroller::sound_lbt_expired() {
    if (lbt_activity_detected_) {
        ale_lbt_handle_detect();
        return;
    }
    if (!next_state(eSTATE_ALE_SOUND_TX)) return;
    EncoderMsg msg = sounding(
        current_network_.net_type != 6 ? ENC_MIL_STD_188_141A_AQC : ENC_MIL_STD_188_141A_ALE,
        current_network_);
    deliver_lcevt_sound_event();
    start_timer(tx_timer_, tx_timeout_ms_);
    catctrl_set_frequency(current_channel_.frequency, 0);
    deliver_lcevt_user_status_message("Sounding...");
    deliver_encodermsg(msg);
    // Sent anyway: a sounding on the wrong channel is better than none.
    if (radio_frequency_ != current_channel_.frequency) ULOG_ERROR("RADIO NOT ON CHANNEL!");
    log_activity("No channel activity heard. Sounding on network: " + current_network_.name);
    // Reports the frequency the radio is really on, which can differ from the channel's when the
    // check above has failed.
    deliver_lcevt_call_status(msg, radio_frequency_, current_channel_.name,
                              current_network_.name);
}

// Watches two independent timers. The first lets the scan go on; the second ends the wait and puts
// the rest of the round off. If both have expired, the scan is resumed first.
void linkcontroller::sound_scan_wait_step() {
    if (scan_resume_timer_.is_expired()) {
        scan_resume_timer_.stop();
        if (scan_mode_) catctrl_scan_resume(0);
    }
    if (sounding_scan_timer_.is_expired()) {
        log_activity("[MIL-STD-188-141B ALE]: Channel activity, deferred sounding.");
        deliver_lcevt_sound_complete();
        // The operator is told the sounding is complete, yet the remaining channels are saved here
        // and sounding_step takes them up later.
        defer_sounding_round(next_sounding_interval());
        go_idle();
    }
}

// Moves the listen to the next working channel, then to a busy one, and gives up when neither is
// left. The state is not changed while it moves, so soundings and calls can share this code.
int linkcontroller::ale_lbt_handle_detect() {
    lbt_activity_detected_ = false;
    const std::string tag = state_ == eSTATE_AQC_CALL_LBT ? "[MIL-STD-188-141B AQC]: "
                                                          : "[MIL-STD-188-141B ALE]: ";
    const channel_pair next = pop_next_sounding_channel();
    deliver_lcevt_lbt_detect(current_channel_.name, current_channel_.frequency);

    // Taken now because listen_on replaces the current channel, while the later log lines still
    // speak of the one that was busy.
    const std::string heard_on = linkctl::hz_text(current_channel_.frequency);
    // The lowered count travels with the copy in the busy list. A channel that starts with 3 is
    // kept at 2 and at 1 and dropped at 0, so it is listened to three times at most.
    --current_channel_.retries;
    if (current_channel_.retries > 0) {
        {
            std::lock_guard<std::mutex> guard(channel_list_mutex_);
            busy_channels_.push_back({current_channel_, current_network_});
        }
        log_activity(tag + "Channel " + heard_on + " busy, will retry.");
    } else {
        log_activity(tag + "Channel " + heard_on + " still busy.");
    }

    // The listen goes on, on another channel.
    const auto listen_on = [this](const channel_pair& pair) {
        set_current_channel(pair.channel);
        set_current_network(pair.network);
        catctrl_set_frequency(pair.channel.frequency, 0);
        start_timer(lbt_timer_, lbt_timeout_ms_);
        // Decided for the channel just made current, so it must come after set_current_channel.
        // The result is only logged here.
        const bool remote = select_local_or_remote(current_channel_);
        ULOG_EXTRA("will send to remote: " << int(remote));
    };
    if (next.channel.frequency > 0.0) {
        listen_on(next);
        log_activity(tag + "Selected next channel frequency: " +
                     linkctl::hz_text(next.channel.frequency));
        return 0;
    }
    // The channel just put on the list can be the one taken off again: when it is the only one,
    // the listen repeats on it until its retries run out.
    if (has_busy_channels()) {
        channel_pair busy;
        {
            std::lock_guard<std::mutex> guard(channel_list_mutex_);
            busy = busy_channels_.front();
            busy_channels_.pop_front();
        }
        listen_on(busy);
        log_activity(tag + "Retrying busy channel: " + linkctl::hz_text(busy.channel.frequency));
        return 0;
    }

    log_activity(tag + "No clear channels left to try.");
    // A poll that got at least one reply does not fail for want of a clear channel: the call that
    // was to follow it is launched with the replies gathered so far.
    if (lqa_poll_then_call_ && lqa_poll_replies_ != 0) {
        lqa_poll_replies_ = 0;
        lqa_poll_active_ = false;
        lqa_poll_then_call_ = false;
        // Keeps sounding_step from starting a round between this point and the queued call.
        lqa_poll_call_queued_ = true;
        ULOG_INFO("Launching call using poll results.");
        LinkControllerTxMsg call;
        call.set_type(LCTX_MIL_STD_188_141A_ALE);
        call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        call.set_to_address(bus::to_wire_text(call_to_address_));
        call.set_network(bus::to_wire_text(current_network_.name));
        call.set_use_twas(no_link_call_);
        ULOG_EXTRA("call will be no link " << int(no_link_call_));
        call.add_channels()->set_name("AUTO");
        go_idle();
        // Posted as a message instead of called directly, and only after go_idle, so that the call
        // does not start from within the listening state.
        mailbox::selcallcontroller_txmsg_intern.post(call.SerializeAsString());
    } else {
        {
            std::lock_guard<std::mutex> guard(channel_list_mutex_);
            busy_channels_.clear();
        }
        // The state tells a sounding from a call, so it has to be read before go_idle below. A
        // sounding restarts its network's schedule, while a call is reported as failed.
        if (state_ == eSTATE_ALE_SOUND_LBT) {
            deliver_lcevt_sound_complete();
            ale_sounding_network_sounding_timer_restart();
        } else {
            deliver_lcevt_link_failed("Some channels busy, try again later.");
            deliver_lcevt_lbt_abort(current_channel_.name, current_channel_.frequency);
        }
        go_idle();
    }
    // Reached only when the listen is over; the returns above leave the scan paused because
    // listening goes on.
    catctrl_scan_resume(0);
    return 0;
}

// Fails only when no network was set. A network that is not soundable keeps its timer as it is and
// still gives 0. The interval is the network's own sound value, not a drawn one as in
// rearm_sounding_networks.
int linkcontroller::ale_sounding_network_sounding_timer_restart() {
    if (sounding_network_ == nullptr) {
        ULOG_ERROR("ALE sounding network was not set, cannot restart timer.");
        return -1;
    }
    if (soundable(*sounding_network_)) {
        start_timer(sounding_network_->sounding_timer, sounding_network_->sound);
    }
    return 0;
}
