// linkcontroller: the control commands of the user interface (sc_ctrl_req).
// Every request is answered exactly once on sc_ctrl_rep, before the loop
// serves anything else.
#include "bus/log.h"
#include "bus/registry.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "messagetype.pb.h"

namespace {

// An empty value means "leave as it is", so a request that fills only the callsign changes
// my_call_ and keeps the addresses beside it. It also means that a member cannot be cleared this
// way.
void replace_if_set(std::string& member, const std::string& value) {
    if (!value.empty()) member = value;
}

}  // namespace

// The parsed request doubles as the reply: its fields travel back as they came, the LC_GET_
// commands write their answer into the value field, and the type is overwritten at the end with OK
// or ERR.
void linkcontroller::control(const std::string& request) {
    LinkControllerCtrlMsg msg;
    msg.ParseFromString(request);
    bool handled = true;
    // Durations arrive in milliseconds and are kept as they come.
    switch (msg.type()) {
        case SET_AUTO_SCAN_TIMEOUT:
            auto_scan_timeout_ms_ = msg.msec();
            // The value is stored in both cases, and its sign picks the action: 5000 starts the
            // timer with five seconds, while 0 or a negative number stops it.
            if (auto_scan_timeout_ms_ > 0) {
                start_timer(auto_scan_timer_, auto_scan_timeout_ms_);
            } else {
                auto_scan_timer_.stop();
                ULOG_DEBUG("Auto scan timer disabled");
            }
            break;
        case LC_SET_ADDRESS:
            replace_if_set(my_addr_, msg.address());
            replace_if_set(my_addr6_, msg.address6());
            replace_if_set(my_call_, msg.callsign());
            replace_if_set(relay_address_, msg.relayaddress());
            break;
        case LC_TX_ABORT: tx_abort(); break;
        case LC_SET_GPS_LOCATION:
            gps_latitude_ = msg.lat();
            gps_longitude_ = msg.lon();
            gps_altitude_ = msg.altitude();
            gps_time_ = msg.gps_time();
            // Called after the four fields are stored, so that whatever it reads is the new
            // position as a whole and not a mix of old and new.
            position_moved();
            break;
        case LC_SET_GPS_STATUS: gps_status_ = msg.status(); break;
        case LC_SET_GPS_ENABLE: gps_response_enable_ = msg.enabled(); break;
        case LC_SET_RESPONSE_PREAMBLE_LENGTH: response_preamble_length_ = msg.msec(); break;
        // Accepted from the settings pages; nothing in the controller
        // depends on these values.
        case LC_SET_ALE_CALL_CYCLE_TIME:
        case LC_SET_SCAN_ON_HANGUP:
        case LC_SET_SOUNDING_TIMEOUT:
        case LC_SET_ID:
            break;
        case LC_SET_ALE_LINK_TIMEOUT: link_timeout_ms_ = msg.msec(); break;
        case LC_SET_ALE_CALL_RESPONSE_TIMEOUT: call_response_timeout_ms_ = msg.msec(); break;
        case LC_SET_ALE_CALL_ACK_TIMEOUT: call_ack_timeout_ms_ = msg.msec(); break;
        case LC_SET_ALE_CALL_RETRY_COUNT: call_retry_count_ = msg.count(); break;
        case LC_SET_AQC_ARQ_RESPONSE_TIMEOUT: arq_response_timeout_ms_ = msg.msec(); break;
        case LC_SET_AQC_ARQ_RETRY_COUNT: arq_retry_count_ = msg.count(); break;
        // The answer lies in the value field. The type becomes OK for linked and unlinked alike,
        // so the caller has to read the value.
        case LC_GET_IS_LINKED: msg.set_value(!linked_stations_.empty()); break;
        case LC_SET_TUNE_PREAMBLE: tx_tune_preamble = msg.msec(); break;
        case LC_SET_VOX_PREAMBLE: vox_preamble = msg.msec(); break;
        case LC_SET_SILENCE_PREAMBLE: silence_preamble = msg.msec(); break;
        case LC_SET_USE_HANGUP_SOUND:
            use_hangup_sound_ = msg.value();
            // The length that comes with a disabling request is dropped: value false with 800 ms
            // stores 0.
            hangup_sound_length_ = msg.value() ? msg.msec() : 0;
            break;
        case LC_SET_LBT_TIMEOUT: lbt_timeout_ms_ = msg.msec(); break;
        case LC_SET_LBT_ENABLE: lbt_enable_ = msg.value(); break;
        case LC_SET_SOUNDING_ENABLE: sounding_enable_ = msg.value(); break;
        case LC_SCAN_RESUME:
            // Answered OK whatever the radio says.
            catctrl_scan_resume(0);
            break;
        case LC_SET_ANYCALL_ENABLE: anycall_enable_ = msg.value(); break;
        case LC_SET_ALLCALL_ENABLE: allcall_enable_ = msg.value(); break;
        case LC_SET_ALE_NETS:
            // The list is replaced as a whole, so a request without nets leaves it empty.
            ale_nets_.clear();
            for (const AleNet& net : msg.ale_nets()) {
                ulmar::AleNet entry{net.name(), net.address(), net.network(), net.link(),
                                    net.response(), {}};
                for (const std::string& member : net.members()) {
                    // An empty member keeps its slot as "@@@", because the position in the list
                    // counts: "AB1", "", "CD2" becomes "AB1", "@@@", "CD2", and CD2 stays third.
                    // reload_alenets() fills the list by the same rule.
                    entry.members.push_back(member.empty() ? "@@@" : member);
                }
                ale_nets_.push_back(std::move(entry));
            }
            break;
        case LC_SET_RELEASE: assets_released_ = msg.value(); break;
        case LC_SET_SELCALL_CALL_TIMEOUT: call_timeout_ms_ = msg.msec(); break;
        case LC_SET_CALL_LISTEN_TIMEOUT: call_listen_time_ms_ = msg.msec(); break;
        case LC_HOLD_ALE_LINK_TIMEOUT: link_activity_timer_.pause(); break;
        case LC_RESUME_ALE_LINK_TIMEOUT:
            // Without a hold before it the timer becomes due at once.
            link_activity_timer_.resume();
            break;
        case LC_GLOBAL_TX_ENABLE:
            global_tx_enable_ = msg.value();
            ULOG_INFO("GLOBAL TX ENABLE: " << int(global_tx_enable_));
            break;
        case LC_SET_ALE_ADDRESSES:
            // Replaced as a whole, like the nets. The addresses already assigned to the entries of
            // networks_ are not touched here; reload_networks() assigns those.
            own_addresses_.clear();
            for (const AleAddress& a : msg.ale_addresses()) {
                own_addresses_.push_back({a.address(), a.network(), a.primary()});
            }
            break;
        case LC_SET_ALE_LQA_EXCHANGE_ENABLE: ale_lqa_exchange_ = msg.value(); break;
        case LC_SET_REPORTING: reporting_enable_ = msg.value(); break;
        case LC_SET_SHARES_REPORT_KEY:
            shares_post_key_ = msg.key();
            // Must follow the assignment, since the function reads the stored key. Key and URL may
            // arrive in either order: the first finds the other unset, and the second starts the
            // timer.
            restart_shares_heartbeat();
            break;
        case LC_SET_SHARES_REPORT_URL:
            shares_post_url_ = msg.url();
            restart_shares_heartbeat();
            break;
        case LC_SET_GPS_AUTOMATIC: gps_automatic_reports_ = msg.automatic(); break;
        case LC_SET_TUNE_GAP: tx_tune_gap = msg.msec(); break;
        case LC_GET_IS_IDLE: msg.set_value(state_ == eSTATE_IDLE); break;
        default:
            ULOG_ERROR("unknown control message type: " << msg.type());
            // Clearing this flag is the one way to an ERR reply. A known command is answered OK
            // whatever its effect was.
            handled = false;
            break;
    }
    // The type can be overwritten only after the switch, which still needs it as the command.
    msg.set_type(handled ? OK : ERR);
    mailbox::sc_ctrl_rep->post(msg.SerializeAsString());
}

// When a condition is not met the timer is left as it is, not stopped. The text "NotSet" counts as
// unset just like an empty one, so a real key with the URL "NotSet" starts nothing.
void linkcontroller::restart_shares_heartbeat() {
    const auto set = [](const std::string& text) { return !text.empty() && text != "NotSet"; };
    if (reporting_enable_ && set(shares_post_url_) && set(shares_post_key_)) {
        start_timer(shares_heartbeat_timer_, shares_heartbeat_interval_ms_);
    }
}

// The queue, the channel lists and the transmitter are dealt with first, in whatever state the
// controller is. Then one of four branches applies: an AQC link is kept, an ALE link is given up,
// a page burst only loses its flag, and otherwise timers, sounding and state are wound down.
void linkcontroller::tx_abort() {
    lqa_poll_active_ = false;
    lqa_poll_call_queued_ = false;
    // Requests still waiting get no reply; the loop's backlog stays.
    std::string dropped;
    while (!mailbox::selcallcontroller_txmsg.empty()) {
        mailbox::selcallcontroller_txmsg.get(dropped);
        ULOG_WARNING("DUMPING QUEUED TX MESSAGE...");
    }
    {
        // The block releases the mutex before the radio and state calls below. reload_channels()
        // holds the same mutex while it waits for the database, so this line can block for that
        // long.
        std::lock_guard<std::mutex> guard(channel_list_mutex_);
        working_channels_.clear();
        busy_channels_.clear();
    }
    log_activity(" Aborted call.");
    // Keying ends before the branches, so the transmitter is released on each path.
    catctrl_ptt_off();

    if (aqc_linked_) {
        // The link stays up.
        call_response_timer_.stop();
        ack_timer_.stop();
        arq_timer_.stop();
        tx_timer_.stop();
        // link_activity_timer_ is deliberately absent from the timers stopped above: the kept link
        // can still expire for lack of activity.
        force_next_state(eSTATE_AQC_LINKED);
    } else if (ale_linked_) {
        deliver_lcevt_link_failed("");
        log_activity("[MIL-STD-188-141B ALE]: Call aborted.");
        deliver_lcevt_user_status_message("Call aborted!");
        go_idle();
        catctrl_scan_resume(0);
    } else if (state_ == eSTATE_SELCALL_MSG_CALL && page_burst_) {
        // State and timers stay untouched in this branch; clearing the flag is its whole effect.
        page_burst_ = false;
    } else {
        call_response_timer_.stop();
        ack_timer_.stop();
        if (in_sounding_round()) {
            // Held through the calls below, so neither of them may lock nets_mutex_ again: a
            // std::mutex is not recursive.
            std::lock_guard<std::mutex> guard(nets_mutex_);
            log_activity("[MIL-STD-188-141B ALE]: Sounding aborted.");
            sounding_deferred_ = false;
            deliver_lcevt_sound_complete();
            ale_sounding_network_sounding_timer_restart();
        }
        link_activity_timer_.stop();
        lbt_timer_.stop();
        arq_timer_.stop();
        tx_timer_.stop();
        go_idle();
        deliver_lcevt_call_hungup();
        catctrl_scan_resume(0);
    }

    lqa_poll_active_ = false;
    // Together with the reply count this keeps an aborted poll from turning into a call: with the
    // flag still true and 3 replies counted, lqa_poll_complete() would queue one.
    lqa_poll_then_call_ = false;
    lqa_poll_replies_ = 0;
    // Sent on every path, also after the link failed or call hungup event of the branches above.
    deliver_lcevt_call_aborted();
}
