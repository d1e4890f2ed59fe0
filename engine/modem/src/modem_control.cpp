// Control requests and events taken by the control loop, and the modem's
// requests to the radio controller.

#include <algorithm>

#include "controlmsg.pb.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "modemstatmsg.pb.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "radio/radio_events.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace ulmar {

void modem::encoder_control(const std::string& entry) {
    EncoderCtrlMsg msg;
    // A damaged entry is answered with whatever was read; one whose type did
    // not come through reads as no known type.
    msg.ParseFromString(entry);
    bool done = true;
    switch (msg.type()) {
    case ENC_TX_ABORT: {
        {
            std::lock_guard<std::mutex> lock(abort_mutex_);
            if (cut_by_card_ != 0) {
                // The second half of the abort that already cut that
                // request short at the card: the request taken since is
                // not its target.
                cut_by_card_ = 0;
            } else if (request_active_) {
                abort_for_ = requests_;
            } else {
                tx_abort_ = true;
            }
            mailbox::encodermsg.notify();
            tx_monitor_clear();
        }
        wake_key_waiter();
        break;
    }
    case ENC_SET_ID:
        set_my_call(msg.id());
        break;
    default: {
        // The text repeats the line's own signature and line number.
        const int line = __LINE__;
        ULOG_DEBUG_AT(line, bus::log_signature(__PRETTY_FUNCTION__)
                                << ":" << line << " unknown control message type!");
        done = false;
    }
    }
    msg.set_type(done ? OK : ERR);
    mailbox::encoder_ctrl_rep.post(msg.SerializeAsString());
}

void modem::decoder_control(const std::string& entry) {
    DecoderCtrlMsg msg;
    msg.ParseFromString(entry);
    bool done = true;
    switch (msg.type()) {
    case DEC_SET_ID:
        set_my_call(msg.id());
        break;
    case DEC_SET_CALL_DETECT_THRESHOLD:
        ale_decoder_.call_detect_threshold = msg.ale_threshold();
        break;
    case DEC_SET_SC_CALL_DETECT_THRESHOLD:
        ccir_decoder_.threshold_factor = std::max(2.0f, msg.selcall_threshold());
        break;
    case DEC_RX_ABORT:
        bus::console_out() << "*** ABORTING ANY ACTIVE RX DECODING";
        if (ms110_decoder_) {
            ms110_decoder_->force_eom();
            mailbox::decodermsg.notify();
        } else {
            ULOG_ERROR("ms110 decoder is not enabled!");
            done = false;
        }
        break;
    default:
        ULOG_DEBUG(": unknown control message type!");
        done = false;
    }
    msg.set_type(done ? OK : ERR);
    mailbox::decoder_ctrl_rep.post(msg.SerializeAsString());
}

void modem::lc_events(const std::string& entry) {
    LinkControllerRxMsg msg;
    msg.ParseFromString(entry);
    if (msg.type() == LCEVT_CALL_LINKED) {
        ULOG_DEBUG("got call linked event");
        linked_ = true;
    } else if (msg.type() == LCEVT_CALL_HUNGUP) {
        ULOG_DEBUG("got call unlinked event");
        linked_ = false;
    }
}

void modem::sink_events_work(const std::string& entry) {
    AudioControlMsg msg;
    msg.ParseFromString(entry);
    if (msg.type() == TX_COMPLETE) {
        transmission_complete(msg.transmission(), msg.aborted());
    } else if (msg.type() == AUDIO_IF_ERROR) {
        std::lock_guard<std::mutex> lock(ptt_mutex_);
        const bool unkeyed = catctrl_ptt_off() == 0;
        if (!unkeyed) {
            note_release(false, 0);
            ULOG_ERROR("FATAL: PTT OFF FAILED!");
            post_modem_status(MODEM_STAT_ERROR);
            return;
        }
        post_modem_status(MODEM_STAT_ERROR);
        note_release(true, 0);
    }
}

void modem::transmission_complete(uint64_t number, bool aborted) {
    std::lock_guard<std::mutex> lock(ptt_mutex_);
    // A late report of an earlier transmission (one the card refused or an
    // abort cut short, whose key the transmit thread released itself) must
    // not unkey the burst keyed since.
    const bool stale = ptt_active_ ? number < keyed_transmission_
                                   : number <= released_transmission_;
    if (number != 0) card_numbers_ends_ = true;
    if (number != 0 && stale) {
        ULOG_DEBUG("[MODEM-ENC] TX_COMPLETE of transmission " << number
                                                              << " already released");
        return;
    }
    // A card that numbers its end reports sends no unnumbered one for a
    // burst it plays: such a report is no end of the key now on the card.
    if (number == 0 && card_numbers_ends_ && ptt_active_ && key_on_card_) {
        ULOG_DEBUG("[MODEM-ENC] TX_COMPLETE without a transmission number while transmission "
                   << keyed_transmission_ << " plays: ignored");
        return;
    }
    ULOG_DEBUG("[MODEM-ENC] TX_COMPLETE: calling PTT off");
    const bool unkeyed = catctrl_ptt_off() == 0;
    note_release(unkeyed, number);
    if (!unkeyed) {
        ULOG_ERROR("FATAL: PTT OFF FAILED!");
        // The transmitter may still be keyed: the data server and the
        // link controller must learn it.
        post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    ULOG_DEBUG("[MODEM-ENC] PTT off done");
    if (aborted && key_carries_110a_) {
        // The end of the message was still on the card: its client must
        // not take it for sent.
        ULOG_WARNING("MS110 message cut short at the sound card");
        post_modem_status(MODEM_STAT_ERROR);
        return;
    }
    post_modem_status(MODEM_STAT_PTT_OFF);
}

void modem::released_by_radio() {
    std::lock_guard<std::mutex> lock(ptt_mutex_);
    if (!ptt_active_ || !release_failed_) return;
    ULOG_INFO("[MODEM-ENC] the transmitter is released");
    note_release(true, keyed_transmission_);
    post_modem_status(MODEM_STAT_PTT_OFF);
}

void modem::note_release(bool unkeyed, uint64_t number) {
    // After a refused PTT off the transmitter counts as keyed, but the
    // next transmission keys afresh rather than trust it.
    release_failed_ = !unkeyed;
    // Refused or done, a write of the other kind no longer waits for it.
    wake_key_waiter();
    if (!unkeyed) return;
    const uint64_t ended = ptt_active_ ? std::max(keyed_transmission_, number) : number;
    released_transmission_ = std::max(released_transmission_, ended);
    ptt_active_ = false;
}

void modem::wake_key_waiter() {
    {
        std::lock_guard<std::mutex> lock(key_wait_mutex_);
        ++key_events_;
    }
    key_event_.notify_all();
}

bool modem::key_transmitter(bool tune, bool data) {
    if (catctrl_ptt_on(tune) != 0) return false;
    ptt_active_ = true;
    release_failed_ = false;
    keyed_transmission_ = ++transmissions_;
    key_on_card_ = false;
    key_carries_110a_ = data;
    return true;
}

int modem::radio_request(int type, bool tune) {
    std::lock_guard<std::mutex> lock(cat_mutex_);
    RadioControllerCtrlMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    if (type == PTT_ON) msg.set_tune(tune);
    cat_request(msg);
    return msg.type();
}

int modem::catctrl_set_mode_voice() {
    const int answer = radio_request(SET_MODE_VOICE, false);
    if (answer == OK) return 0;
    ULOG_ERROR("unexpected response: " << answer);
    return -1;
}

int modem::catctrl_set_mode_data() {
    const int answer = radio_request(SET_MODE_DATA, false);
    if (answer == OK) return 0;
    ULOG_ERROR("unexpected response: " << answer);
    return -1;
}

int modem::catctrl_ptt_on(bool tune) {
    // Its failure is logged by the mode request; keying goes on.
    if (data_mode_behavior_ == 1) {
        catctrl_set_mode_voice();
    } else {
        catctrl_set_mode_data();
    }
    const int answer = radio_request(PTT_ON, tune);
    if (answer == OK) return 0;
    ULOG_ERROR("PTT ON FAILED: unexpected response: " << answer);
    return -1;
}

int modem::catctrl_ptt_off() {
    const int answer = radio_request(PTT_OFF, false);
    if (answer == OK) return 0;
    ULOG_ERROR("PTT OFF FAILED: unexpected response: " << answer);
    return -1;
}

void modem::cat_events(const std::string& text) {
    RadioEventMsgB event;
    if (!event.deserialize_json(text)) {
        ULOG_ERROR("failed to deserialize_json");
        return;
    }
    using kind = RadioEventMsgB::member_kind;
    switch (event.type) {
    case CHANNEL:
        if (event.has_member("frequency", kind::number)) frequency_ = event.get_frequency();
        break;
    case SCANNING:
        if (event.has_member("scanning", kind::boolean)) scanning_ = event.get_scanning();
        break;
    case ERR:
    case OK:
    case 3:
    case STATUS:
    case USER_SCAN_MODE:
    case RADIO_IF_ERROR:
    case RADIO_IF_WARN:
        if (event.has_member("scanning", kind::boolean)) user_scan_mode_ = event.get_scanning();
        break;
    case PTT:
        if (event.has_member("ptt", kind::boolean) && !event.get_ptt()) released_by_radio();
        break;
    case CYCLE_COMPLETE:
    case VOICE_MODE:
    case SQUELCH_CHANGED:
    case HW_CALL_DETECT:
        break;
    default:
        ULOG_DEBUG("modem: unhandled cat event " << event.type);
    }
}

}  // namespace ulmar
