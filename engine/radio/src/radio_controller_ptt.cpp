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

// Why a release failed, as the operator is told.
const char* const kPttOffFailed = "PTT OFF command failed!";
const char* const kAuxPttOffFailed = "Failed to set PTT OFF via AUX";
const char* const kNoRadioOpen = "the radio that keyed it is not open";
const char* const kNoPttDevice = "the PTT device that keyed it is not open";
const char* const kPttUnconfirmed = "the radio does not confirm the release";

}  // namespace

int RadioController::setPttOn() {
    if (pttState_ && !pttReleaseFailed_) return 0;
    // A release is owed: nothing new is keyed over a transmitter that may
    // still be on the air. The release goes first; keying follows only once
    // it is confirmed.
    if (pttState_) {
        ULOG_INFO("Setting PTT OFF");
        if (releaseAsked(true) < 0) return -1;
        keyingEnded(false);
    }

    if (!driver_) return keyingFailed();
    if (scanning_) {
        ULOG_ERROR("Attempted to transmit while scanning!");
        return keyingFailed();
    }
    if (channels_.empty() || chanIdx_ >= channels_.size()) {
        ULOG_ERROR("No channels loaded!");
        sendPttErrorEvent("no channels loaded");
        return keyingFailed();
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
        return keyingFailed();
    }

    if (positionUntuned_) {
        // The radio is still on the frequency it had before it refused this
        // channel's.
        sendPttErrorEvent("Failed to set transmit frequency!");
        ULOG_ERROR("Failed to set transmit frequency! The radio was not tuned to " << ch.name);
        return keyingFailed();
    }

    if (vfoSplit_) {
        driver_->setVfoSplit(false, 0);
        vfoSplit_ = false;
    }

    // The transmitter goes out where the radio was tuned and the station
    // said so (a typed frequency, a QSY, a remote site's), never moved to
    // the channel's behind the operator's back; only a radio whose frequency
    // is not known takes the channel's. It goes to the radio only when it
    // changed, and one that is not a number never reaches the radio.
    const double txFrequency =
        std::isfinite(frequency_) && frequency_ > 0.0 ? frequency_ : ch.frequency;
    if (!std::isfinite(txFrequency) || lastTxFrequency_ != txFrequency) {
        const bool sent =
            std::isfinite(txFrequency) && driver_->setTxFrequency(txFrequency, 0) >= 0;
        if (!sent) {
            sendPttErrorEvent("Failed to set transmit frequency!");
            ULOG_ERROR("Failed to set transmit frequency!");
            return keyingFailed();
        }
        lastTxFrequency_ = txFrequency;
    }

    if (pttType_ == PTT_VOX) {
        ULOG_INFO("not setting ptt on because it's VOX");
        markKeyed();
        return 0;
    }

    if (keyed_by_driver(pttType_)) {
        if (driver_->setPttOn(pttType_, 0) < 0) {
            // The radio may have keyed all the same (an answer lost on the
            // way back): release it.
            if (!pttState_) {
                const int released = driver_->retryPttOff(pttType_, 0);
                if (released < 0)
                    markReleaseFailed(released == RadioDriver::kPttUnconfirmed ? kPttUnconfirmed
                                                                               : kPttOffFailed);
            }
            sendPttErrorEvent("PTT ON command failed!");
            return keyingFailed();
        }
        markKeyed();
        return 0;
    }

    if (keyed_by_aux(pttType_)) {
        // Without its device nothing can key the transmitter: that is a
        // failure, never a success.
        if (!pttControl_) {
            ULOG_ERROR("Failed to set PTT ON via AUX: no auxiliary PTT device is open");
            sendPttErrorEvent("Failed to set PTT ON via AUX");
            return keyingFailed();
        }
        if (pttControl_->onSetPttOn() < 0) {
            if (!pttState_ && pttControl_->onSetPttOff() < 0) markReleaseFailed(kAuxPttOffFailed);
            ULOG_ERROR("Failed to set PTT ON via AUX");
            sendPttErrorEvent("Failed to set PTT ON via AUX");
            return keyingFailed();
        }
        markKeyed();
        return 0;
    }

    ULOG_ERROR("unknown PTT type " << pttType_);
    sendPttErrorEvent("PTT ON command failed!");
    return keyingFailed();
}

void RadioController::markReleaseFailed(const std::string& reason) {
    markKeyed();
    releaseOwed(reason);
}

int RadioController::keyingFailed() {
    // A transmitter that a failed release left keyed is not left on the air
    // by a keying that failed too.
    if (pttState_) {
        ULOG_INFO("Setting PTT OFF");
        if (releaseAsked(true) == 0) keyingEnded(false);
    }
    return -1;
}

int RadioController::setPttOff() { return releaseAsked(false); }

int RadioController::releaseAsked(bool once) {
    if (!pttState_) return 0;
    const std::string failure = releaseKeying(once);
    if (failure.empty()) return 0;
    // The PTT_ERROR event belongs to the release that was asked for; the
    // retries of the timer work fail quietly.
    if (failure == kPttOffFailed || failure == kAuxPttOffFailed) sendPttErrorEvent(failure);
    releaseOwed(failure);
    return -1;
}

std::string RadioController::releaseKeying(bool once) {
    // Released the way it was keyed: a PTT type changed during the
    // transmission must not leave the old method keyed.
    if (keyed_by_driver(pttKeyedBy_)) {
        // The driver that keyed went with its port: only a radio opened
        // again can be told to release. A driver that talks to no radio
        // succeeds at a release it never sent.
        if (!driver_ || (keyingDriverGone_ && (!catOpen_ || !driver_->reachesRadio())))
            return kNoRadioOpen;
        const int released =
            once ? driver_->retryPttOff(pttKeyedBy_, 0) : driver_->setPttOff(pttKeyedBy_, 0);
        if (released == RadioDriver::kPttUnconfirmed) return kPttUnconfirmed;
        if (released < 0) return kPttOffFailed;
    } else if (keyed_by_aux(pttKeyedBy_)) {
        // A closed HID device keeps its GPIO level: only a device that took
        // the release has released.
        PttControl* keyer = keyingPttDevice();
        if (!keyer) return kNoPttDevice;
        if (keyer->onSetPttOff() < 0) return kAuxPttOffFailed;
        pttKeyer_.reset();
    } else {
        ULOG_INFO("not setting ptt off because it's VOX");
    }
    // The operator was told the radio may still be transmitting: the log
    // says when that ends, whichever try it was that confirmed it.
    if (releaseWarned_) ULOG_INFO("the transmitter is released");
    pttState_ = false;
    pttReleaseFailed_ = false;
    keyingDriverGone_ = false;
    releaseWarned_ = false;
    return {};
}

void RadioController::releaseOwed(const std::string& reason) {
    // The transmitter counts as keyed: the timer work tries the release
    // again, no keying is made over it, and nothing reports it free while
    // it may still be on the air.
    pttReleaseFailed_ = true;
    if (releaseWarned_) return;
    releaseWarned_ = true;
    // A radio that confirmed nothing may well have let go: the operator is
    // told what is known, not that the release failed.
    const std::string text = (reason == kPttUnconfirmed ? "The radio may still be transmitting: "
                                                        : "The transmitter could not be released: ") +
                             reason;
    ULOG_ERROR(text);
    RadioEventMsgB e = radio::make_text_event(RADIO_IF_WARN, text);
    deliver_cat_warning(e);
}

void RadioController::retryRelease() {
    if (!pttState_ || !pttReleaseFailed_) return;
    // Short: the loop answers its requests meanwhile.
    if (!releaseKeying(true).empty()) return;
    keyingEnded(true);
}

void RadioController::keyingEnded(bool antennaPath) {
    sendPttEvent(false);
    if (!antennaPath) return;
    tunerControlDeassert();
    antennaSwitchControlDeassert();
}

void RadioController::markKeyed() {
    pttState_ = true;
    pttReleaseFailed_ = false;
    keyingDriverGone_ = false;
    pttKeyedBy_ = pttType_;
}

bool RadioController::releaseForScan() {
    if (!pttState_) return true;
    ULOG_INFO("Setting PTT OFF");
    if (setPttOff() < 0) return false;
    keyingEnded(true);
    return true;
}

int RadioController::changePttDevice() {
    // The device that keyed the transmitter is the one that can release it,
    // and only a release it took counts: a device that goes while its
    // release fails stays, to be sent the release again.
    if (pttState_ && keyed_by_aux(pttKeyedBy_)) {
        PttControl* keyer = keyingPttDevice();
        if (keyer && keyer->onSetPttOff() == 0) {
            ULOG_INFO("PTT released with the old PTT device");
            pttKeyer_.reset();
            pttState_ = false;
            pttReleaseFailed_ = false;
            releaseWarned_ = false;
            keyingEnded(true);
        } else {
            releaseOwed(keyer ? kAuxPttOffFailed : kNoPttDevice);
            if (!pttKeyer_) pttKeyer_ = std::move(pttControl_);
        }
    }
    pttControl_.reset();
    // The same device again: the one that holds the keying is already open
    // on it (a serial port is held exclusively, a second HID handle would
    // add nothing).
    if (pttKeyer_ && pttKeyer_->deviceText() == pttDevice_ && pttKeyer_->pttType() == pttType_) {
        pttControl_ = std::move(pttKeyer_);
        return 0;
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

PttControl* RadioController::keyingPttDevice() {
    return pttKeyer_ ? pttKeyer_.get() : pttControl_.get();
}

void RadioController::warnIfReleaseUnreachable() {
    if (!pttState_ || !pttReleaseFailed_ || !keyed_by_driver(pttKeyedBy_) || !keyingDriverGone_)
        return;
    if (driver_ && catOpen_ && driver_->reachesRadio()) return;
    const std::string text = std::string("The radio may still be transmitting: ") + kNoRadioOpen;
    ULOG_WARNING(text);
    RadioEventMsgB e = radio::make_text_event(RADIO_IF_WARN, text);
    deliver_cat_warning(e);
}

bool RadioController::releaseDriverKeying() {
    if (!pttState_ || !keyed_by_driver(pttKeyedBy_)) return true;
    ULOG_INFO("Setting PTT OFF");
    if (setPttOff() < 0) return false;
    keyingEnded(true);
    return true;
}

void RadioController::pollPtt() {
    const int keyed = driver_->getPtt(0);
    // Unknown changes nothing; what this station keyed stays keyed whatever
    // the radio says, and a transmitter keyed by anyone else is reported,
    // not taken for this station's.
    if (keyed < 0 || (keyed != 0) == pttReported_) {
        pttPollDiffers_ = false;
        return;
    }
    if (!pttPollDiffers_) {
        pttPollDiffers_ = true;
        return;
    }
    if (pttState_ && keyed == 0) {
        ULOG_WARNING("the radio reports its transmitter off while this station keys it");
    } else if (!pttState_ && keyed != 0) {
        ULOG_WARNING("the radio reports its transmitter on, not keyed by this station");
    }
    sendPttEvent(keyed != 0);
}
