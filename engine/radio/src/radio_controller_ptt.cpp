// RadioController: keying and releasing the transmitter, and the auxiliary
// PTT device.
#include <cmath>
#include <locale>
#include <sstream>

#include "bus/log.h"
#include "messagetype.pb.h"
#include "radio/ptt_control.h"
#include "radio/radio_controller.h"
#include "radio/radio_events.h"

namespace {

bool keyed_by_driver(PttControlType type) {
    return type == PTT_CAT_RTS || type == PTT_CAT_DTR || type == PTT_CAT_CMD;
}

bool keyed_by_aux(PttControlType type) {
    return type == PTT_AUX_RTS || type == PTT_AUX_DTR || type == PTT_HID_GPIO;
}

// A frequency as a stream writes a double by default (7100000 gives
// 7.1e+06), whatever the locale.
std::string frequency_text(double hz) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << hz;
    return s.str();
}

}  // namespace

int RadioController::setPttOn() {
    if (pttState_) return 0;
    if (!driver_) return -1;
    if (scanning_) {
        ULOG_ERROR("Attempted to transmit while scanning!");
        return -1;
    }
    if (channels_.empty() || chanIdx_ >= channels_.size()) {
        ULOG_ERROR("No channels loaded!");
        sendPttErrorEvent("no channels loaded");
        return -1;
    }
    const ulmar::Channel& ch = channels_[chanIdx_];

    // The first permission that is missing is the reason given.
    const char* refusal = nullptr;
    if (!ch.tx) {
        refusal = "Channel TX disabled for  ";
    } else if (!ch.net_tx) {
        refusal = "Network TX disabled on network for ";
    } else if (!txEnabled_) {
        refusal = "Global TX disabled for ";
    } else if (!ch.band_tx_enable) {
        refusal = "Band TX disabled for ";
    }
    if (refusal) {
        const std::string reason = refusal + frequency_text(ch.frequency);
        ULOG_DEBUG("CURRENT CHAN SET: " << ch.name << " NETWORK: " << ch.net
                                        << " FREQ: " << frequency_text(ch.frequency)
                                        << " TX: " << ch.tx);
        sendPttErrorEvent(reason);
        ULOG_ERROR("Attempted PTT on Transmit-Disabled channel: " << reason);
        return -1;
    }

    if (vfoSplit_) {
        driver_->setVfoSplit(false, 0);
        vfoSplit_ = false;
    }

    // The transmit frequency goes to the radio only when it changed. One
    // that is not a number never reaches the radio.
    if (!std::isfinite(ch.frequency) || lastTxFrequency_ != ch.frequency) {
        const bool sent =
            std::isfinite(ch.frequency) && driver_->setTxFrequency(ch.frequency, 0) >= 0;
        if (!sent) {
            sendPttErrorEvent("Failed to set transmit frequency!");
            ULOG_ERROR("Failed to set transmit frequency!");
            return -1;
        }
        lastTxFrequency_ = ch.frequency;
    }

    if (pttType_ == PTT_VOX) {
        ULOG_INFO("not setting ptt on because it's VOX");
        pttState_ = true;
        pttKeyedBy_ = pttType_;
        return 0;
    }

    if (keyed_by_driver(pttType_)) {
        if (driver_->setPttOn(pttType_, 0) < 0) {
            // The radio may have keyed all the same (an answer lost on the
            // way back): release it.
            driver_->setPttOff(pttType_, 0);
            sendPttErrorEvent("PTT ON command failed!");
            return -1;
        }
        pttState_ = true;
        pttKeyedBy_ = pttType_;
        return 0;
    }

    if (keyed_by_aux(pttType_)) {
        // Without its device nothing can key the transmitter: that is a
        // failure, never a success.
        if (!pttControl_) {
            ULOG_ERROR("Failed to set PTT ON via AUX: no auxiliary PTT device is open");
            sendPttErrorEvent("Failed to set PTT ON via AUX");
            return -1;
        }
        if (pttControl_->onSetPttOn() < 0) {
            pttControl_->onSetPttOff();
            ULOG_ERROR("Failed to set PTT ON via AUX");
            sendPttErrorEvent("Failed to set PTT ON via AUX");
            return -1;
        }
        pttState_ = true;
        pttKeyedBy_ = pttType_;
        return 0;
    }

    ULOG_ERROR("unknown PTT type " << pttType_);
    sendPttErrorEvent("PTT ON command failed!");
    return -1;
}

int RadioController::setPttOff() {
    if (!pttState_) return 0;
    if (!driver_) return -1;

    // Released the way it was keyed: a PTT type changed during the
    // transmission must not leave the old method keyed.
    int result = 0;
    if (keyed_by_driver(pttKeyedBy_)) {
        if (driver_->setPttOff(pttKeyedBy_, 0) < 0) {
            sendPttErrorEvent("PTT OFF command failed!");
            result = -1;
        }
    } else if (keyed_by_aux(pttKeyedBy_)) {
        // Without its device nothing holds the line any more (the device
        // releases its output when it goes).
        if (pttControl_ && pttControl_->onSetPttOff() < 0) {
            sendPttErrorEvent("Failed to set PTT OFF via AUX");
            result = -1;
        }
    } else {
        ULOG_INFO("not setting ptt off because it's VOX");
    }
    // A release that failed leaves the transmitter counted as keyed: the
    // next PTT_OFF tries again, and nothing reports it free while it may
    // still be on the air.
    if (result == 0) pttState_ = false;
    return result;
}

bool RadioController::releaseForScan() {
    if (!pttState_) return true;
    ULOG_INFO("Setting PTT OFF");
    if (setPttOff() < 0) return false;
    sendPttEvent(false);
    return true;
}

int RadioController::changePttDevice() {
    // The old device releases an output it holds keyed when it goes; the
    // controller then no longer counts the transmitter as keyed, or the next
    // PTT_ON would be answered OK without keying anything.
    const bool releasing = pttControl_ && pttControl_->isKeyed();
    pttControl_.reset();
    if (releasing && pttState_ && keyed_by_aux(pttKeyedBy_)) {
        ULOG_INFO("PTT released with the old PTT device");
        pttState_ = false;
        sendPttEvent(false);
    }
    pttControl_ = std::make_unique<PttControl>(this);
    const int r = pttControl_->changePttDevice(pttDevice_, pttType_);
    if (r == 0) return 0;

    ULOG_ERROR("failed to open PttControl");
    RadioEventMsgB e = radio::make_text_event(ERR, "PTT failed to initialze.");
    deliver_cat_event(e);
    pttControl_.reset();
    return r;
}

void RadioController::forgetDriverKeying() {
    if (!pttState_ || !keyed_by_driver(pttKeyedBy_)) return;
    ULOG_INFO("PTT released with the closed radio driver");
    pttState_ = false;
    sendPttEvent(false);
}
