// linkcontroller: the radio controller's client (scanning, keying,
// frequency, mode, squelch, split) and the radio events it follows.
#include <cmath>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "messagetype.pb.h"
#include "radio/radio_events.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace {

// Talks to the radio controller in both directions. Each catctrl_ operation builds a request,
// holds radio_mutex_ for the whole exchange and counts only an OK reply as success. In the other
// direction cat_events takes the radio's JSON events and updates the frequency, the scan mode and
// the timers, or moves a sounding round on. radio_mutex_ is not recursive, so an operation that
// needs another one, such as a mode change before scanning, must call it before taking the lock.
RadioControllerCtrlMsg radio_request(MessageType kind) {
    RadioControllerCtrlMsg msg;
    msg.set_type(kind);
    return msg;
}

}  // namespace

void linkcontroller::catctrl_request(RadioControllerCtrlMsg& msg) {
    // No reply (the controller is stopping) leaves the request kind in place.
    const bus::reply reply = bus::request(mailbox::cat_ctrl_lock, mailbox::cat_ctrl_req,
                                          mailbox::cat_ctrl_rep, msg.SerializeAsString(),
                                          running_);
    // The reply overwrites the request in msg. The callers depend on this: they test the type
    // afterwards and read result fields such as scanning from the same object.
    if (reply) msg.ParseFromString(reply.message);
}

// Logs a failure under the function and line passed in, so the error line points to the operation
// and not to this helper. That is why the callers go through a macro. A missing reply also ends
// here, because the type is then still the request's own and not OK.
bool linkcontroller::radio_answered(RadioControllerCtrlMsg& msg, const char* pretty_function,
                                    int line, const char* error_text) {
    catctrl_request(msg);
    if (msg.type() == OK) return true;
    bus::post_log_line(bus::log_level::error, bus::log_signature(pretty_function), line,
                       error_text + std::to_string(msg.type()));
    return false;
}

// The exchange of one operation; its ERROR line names the operation.
#define LC_RADIO_OK(msg) \
    radio_answered(msg, __PRETTY_FUNCTION__, __LINE__, "unexpected response: ")

int linkcontroller::catctrl_scan_pause(uint32_t channel) {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SCAN_PAUSE);
    msg.set_logical_channel(static_cast<int32_t>(channel));
    return LC_RADIO_OK(msg) ? 0 : -1;
}

// Must be called without radio_mutex_ held, since both branches lock it. The result is ignored, so
// scanning is still attempted when the mode change fails.
void linkcontroller::mode_before_scanning() {
    if (data_mode_behavior_ == 1) {
        catctrl_set_mode_voice();
    } else {
        catctrl_set_mode_data();
    }
}

int linkcontroller::catctrl_scan_resume(uint32_t channel) {
    // Only a radio the operator has put in scan mode scans again.
    if (!scan_mode_) return -1;
    // Comes before the state check, so the mode is changed even when the resume is then refused.
    // It also has to precede the lock below.
    mode_before_scanning();
    if (state_ != eSTATE_IDLE && state_ != eSTATE_ALE_SOUND_SCAN_WAIT) return -1;
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SCAN_RESUME);
    msg.set_logical_channel(static_cast<int32_t>(channel));
    return LC_RADIO_OK(msg) ? 0 : -1;
}

int linkcontroller::catctrl_scan_cycle_start() {
    if (!scan_mode_) return -1;
    mode_before_scanning();
    // Stricter than catctrl_scan_resume: a scan cycle is started only for a sounding round that
    // waits for one, not from idle.
    if (state_ != eSTATE_ALE_SOUND_SCAN_WAIT) return -1;
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(START_SCAN_CYCLE);
    return LC_RADIO_OK(msg) ? 0 : -1;
}

// Unlike the resume, this does not look at scan_mode_, so it can start scanning on a radio that is
// not in scan mode yet. The controller must be idle.
int linkcontroller::catctrl_set_scan(bool switch_mode_first, uint32_t channel) {
    if (switch_mode_first) mode_before_scanning();
    if (state_ != eSTATE_IDLE) return -1;
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SET_SCAN);
    msg.set_enable(true);
    msg.set_logical_channel(static_cast<int32_t>(channel));
    return LC_RADIO_OK(msg) ? 0 : -1;
}

// The return value is the reverse of what one might expect: true means failure, and scanning is
// then left untouched. Only after false does it hold the radio's answer.
bool linkcontroller::catctrl_scan_status(bool& scanning) {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SCAN_STATUS);
    if (!LC_RADIO_OK(msg)) return true;
    scanning = msg.scanning();
    return false;
}

// Data mode is set first and the transmitter is keyed only if the radio accepted it. Both
// exchanges run under one lock, so no other operation can change the mode between them.
int linkcontroller::catctrl_ptt_on() {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SET_MODE_DATA);
    if (!LC_RADIO_OK(msg)) return -1;
    // Reuses the object that now holds the first reply; only its type is replaced, which is enough
    // to make it the next request.
    msg.set_type(PTT_ON);
    return LC_RADIO_OK(msg) ? 0 : -1;
}

int linkcontroller::catctrl_ptt_off() {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(PTT_OFF);
    return LC_RADIO_OK(msg) ? 0 : -1;
}

int linkcontroller::catctrl_set_frequency(double hz, uint32_t channel) {
    // A frequency that is not a number never reaches the radio.
    if (!std::isfinite(hz)) return -1;
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SET_FREQUENCY);
    msg.set_frequency(hz);
    msg.set_logical_channel(static_cast<int32_t>(channel));
    if (!LC_RADIO_OK(msg)) return -1;
    // Only after the radio has answered OK, so the stored frequency does not run ahead of the
    // radio when the request fails.
    set_radio_frequency(hz);
    return 0;
}

int linkcontroller::catctrl_set_mode_voice() {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SET_MODE_VOICE);
    return LC_RADIO_OK(msg) ? 0 : -1;
}

int linkcontroller::catctrl_set_mode_data() {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SET_MODE_DATA);
    return LC_RADIO_OK(msg) ? 0 : -1;
}

int linkcontroller::catctrl_change_squelch(const std::string& squelch) {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(CHANGE_SQUELCH);
    msg.set_squelch(squelch);
    return radio_answered(msg, __PRETTY_FUNCTION__, __LINE__, " unexpected response: ") ? 0 : -1;
}

int linkcontroller::catctrl_set_vfo_split(bool on) {
    std::lock_guard<std::mutex> guard(radio_mutex_);
    RadioControllerCtrlMsg msg = radio_request(SET_VFO_SPLIT);
    msg.set_enable(on);
    return LC_RADIO_OK(msg) ? 0 : -1;
}

#undef LC_RADIO_OK

// ---- radio events ----

void linkcontroller::cat_events(const std::string& json) {
    RadioEventMsgB event;
    if (!event.deserialize_json(json)) {
        ULOG_DEBUG("failed to deserialize_json: \n" << bus::escape_received(json));
        ULOG_ERROR("failed to deserialize_json");
        return;
    }
    const std::string status = event.get_status();
    const auto restart_auto_scan = [this] {
        // Extends a countdown that is already running and never starts a stopped one, so radio
        // activity alone cannot set off automatic scanning.
        if (!auto_scan_timer_.is_stopped()) start_timer(auto_scan_timer_, auto_scan_timeout_ms_);
    };
    switch (event.type) {
        case CHANNEL:
            restart_auto_scan();
            // The fields of a channel event are optional: one that is missing or of another type
            // leaves the stored value as it was.
            if (event.has_member("frequency", RadioEventMsgB::member_kind::number)) {
                set_radio_frequency(event.get_frequency());
            }
            if (event.has_member("name", RadioEventMsgB::member_kind::string)) {
                radio_channel_name_ = event.get_name();
            }
            break;
        case PTT:
            // Only keying counts; the release of the key changes nothing. Keying ends the
            // automatic return to scanning, and in a link it restarts the inactivity timeout, so a
            // link in use is not dropped.
            if (event.get_ptt()) {
                auto_scan_timer_.stop();
                if (ale_linked_ || aqc_linked_) start_timer(link_activity_timer_, link_timeout_ms_);
            }
            break;
        case SCANNING:
            auto_scan_timer_.stop();
            break;
        case STATUS:
        case RADIO_IF_WARN:
            break;
        case USER_SCAN_MODE:
            if (event.has_member("scanning", RadioEventMsgB::member_kind::boolean)) {
                scan_mode_ = event.get_scanning();
                if (scan_mode_) auto_scan_timer_.stop();
            }
            break;
        case CYCLE_COMPLETE:
            // A completed cycle matters only to a sounding round that waits for it; in any other
            // state the event is ignored.
            if (state_ != eSTATE_ALE_SOUND_SCAN_WAIT) break;
            scan_resume_timer_.stop();
            // Scanning has to stop before the channel is listened to, or the radio would move on
            // meanwhile. If the pause fails, the round is given up.
            if (catctrl_scan_pause(0) == 0) {
                ale_sound_lbt();
            } else {
                ULOG_ERROR("failed to pause scanning!!");
                go_idle();
            }
            break;
        case VOICE_MODE:
        case SQUELCH_CHANGED:
            restart_auto_scan();
            break;
        case CYCLE_ABORT:
            if (state_ != eSTATE_ALE_SOUND_SCAN_WAIT) break;
            scan_resume_timer_.stop();
            log_activity("[MIL-STD-188-141B ALE]: Scan cycle aborted, deferred sounding.");
            // Listeners are told that the sounding is complete although it was only put off, so
            // they do not wait for an end that will not come. The next round is scheduled before
            // the controller goes idle.
            deliver_lcevt_sound_complete();
            defer_sounding_round(next_sounding_interval());
            go_idle();
            break;
        case HW_CALL_DETECT:
            start_timer(scan_resume_timer_, scan_resume_delay_ms_);
            break;
        case PTT_ERROR:
            ULOG_ERROR("PTT CONTROL ERROR: " << bus::escape_received(status));
            // The radio's text goes to the activity log and out as three events, status, link
            // failure and user event, so listeners to any one of them learn of the fault.
            log_activity(status);
            deliver_lcevt_user_status_message(status);
            deliver_lcevt_link_failed(status);
            deliver_lcevt_user_event_message(status);
            go_idle();
            // Comes after go_idle, so the timer ends up stopped whatever going idle did with it:
            // after a radio fault the controller does not return to scanning by itself.
            auto_scan_timer_.stop();
            break;
        case RADIO_IF_ERROR:
            go_idle();
            auto_scan_timer_.stop();
            break;
        default:
            ULOG_ERROR("unhandled cat event " << event.type);
            break;
    }
}
