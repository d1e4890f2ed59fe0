// RadioController: channel stepping, tuning by frequency, memory mode, the
// last user channel and the controller's own scanning.
//
// The scan is the controller's: every time dwellTimer_ runs out it tunes the
// next scannable channel of channels_ and stays there for the dwell time of
// the channel's network, counted from the moment it began to tune (a slow
// radio shortens the listening time rather than stretching the scan). The
// radio's own scanning is never used.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "bus/log.h"
#include "bus/timer.h"
#include "messagetype.pb.h"
#include "radio/radio_controller.h"
#include "radio/radio_events.h"

namespace {

bool receivable(const ulmar::Channel& c) { return c.band_rx_enable; }

bool scannable(const ulmar::Channel& c) {
    // A network whose dwell is 0 (or was negative) is not scanned.
    return c.scan != 0 && !c.traffic && c.dwell > 0 && c.band_rx_enable;
}

// Moves `index` through a list of `count` entries, one step at a time with
// wrap-around, at most `count` steps, to the first entry that passes `ok`.
// False when none does; `index` is then back where it started.
template <typename Ok>
bool step_to(uint64_t& index, size_t count, bool up, Ok&& ok) {
    if (index >= count) index = 0;
    for (size_t moves = 0; moves < count; ++moves) {
        index = up ? (index + 1) % count : (index + count - 1) % count;
        if (ok(index)) return true;
    }
    return false;
}

int64_t wall_clock_ms() {
    int32_t seconds = 0;
    int32_t microseconds = 0;
    wall_clock_now(seconds, microseconds);
    return static_cast<int64_t>(seconds) * 1000 + microseconds / 1000;
}

}  // namespace

int RadioController::tuneChannel(const ulmar::Channel& channel) {
    // Until the whole channel is on the radio, the position names a channel
    // the radio is not on.
    positionUntuned_ = true;
    if (channel.frequency != frequency_) {
        const int tuned = driver_->setFrequency(channel.frequency, 0);
        if (tuned < 0) return tuned;
        frequency_ = channel.frequency;
    }
    if (!modeKnown_ || channel.mode != mode_) {
        if (driver_->setMode(channel.mode, 0) < 0) return -1;
        mode_ = channel.mode;
        modeKnown_ = true;
    }
    positionUntuned_ = false;
    sendChannelEvent(channel.name, channel.net, channel.mode, channel.frequency,
                     channel.net_voice);
    return 0;
}

int RadioController::setChanUp() {
    if (!driver_) return -1;
    if (channels_.empty()) {
        ULOG_DEBUG("channel list is empty, nothing to do!");
        return 0;
    }
    // With no receivable channel the walk comes back to where it began, and
    // that channel is tuned all the same.
    step_to(chanIdx_, channels_.size(), true,
            [this](uint64_t i) { return receivable(channels_[i]); });
    return tuneChannel(channels_[chanIdx_]);
}

int RadioController::setChanDown() {
    if (!driver_) return -1;
    if (channels_.empty()) {
        ULOG_DEBUG("channel list is empty!");
        return 0;
    }
    step_to(chanIdx_, channels_.size(), false,
            [this](uint64_t i) { return receivable(channels_[i]); });
    return tuneChannel(channels_[chanIdx_]);
}

int RadioController::setChanByFreq(double frequency) {
    if (!driver_) return -1;
    if (!std::isfinite(frequency) || frequency < 0) {
        ULOG_ERROR("refused frequency " << frequency);
        return -1;
    }
    if (channels_.empty()) {
        ULOG_DEBUG("channel list is empty, nothing to do!");
        return 0;
    }

    const auto found =
        std::find_if(channels_.begin(), channels_.end(),
                     [frequency](const ulmar::Channel& c) { return c.frequency == frequency; });
    if (found != channels_.end()) {
        if (!receivable(*found)) return -1;
        chanIdx_ = static_cast<uint64_t>(found - channels_.begin());
        return tuneChannel(*found);
    }

    // A frequency of no channel: the radio goes there, the position stays.
    // One the radio refuses leaves it where it was, and says nothing.
    if (frequency != frequency_) {
        const int tuned = driver_->setFrequency(frequency, 0);
        if (tuned < 0) return tuned;
        frequency_ = frequency;
    }
    positionUntuned_ = false;
    const std::string net = chanIdx_ < channels_.size() ? channels_[chanIdx_].net : std::string();
    sendChannelEvent("VFO FREQ", net, mode_, frequency, true);
    return 0;
}

void RadioController::warnFrequencyRefused(double frequency) {
    // Written the same whatever the locale.
    char kilohertz[64];
    const auto written = std::to_chars(kilohertz, kilohertz + sizeof kilohertz,
                                       frequency / 1000.0, std::chars_format::fixed, 3);
    const std::string text =
        "The radio cannot be tuned to " +
        (written.ec == std::errc{} ? std::string(kilohertz, written.ptr) : std::string("?")) +
        " kHz.";
    RadioEventMsgB e = radio::make_text_event(RADIO_IF_WARN, text);
    deliver_cat_warning(e);
}

int RadioController::setMemMode() {
    if (!driver_) return -1;
    if (channels_.empty()) {
        ULOG_DEBUG("channel list is empty, nothing to do!");
        return 0;
    }
    if (chanIdx_ >= channels_.size()) chanIdx_ = 0;
    return tuneChannel(channels_[chanIdx_]);
}

int RadioController::restoreLastChannel() {
    if (lastUserChannel_.empty()) {
        ULOG_DEBUG("Last user channel not set");
        return 0;
    }
    const auto found = std::find_if(
        channels_.begin(), channels_.end(),
        [this](const ulmar::Channel& c) { return c.name == lastUserChannel_; });
    if (found == channels_.end() || !driver_) return 0;
    const ulmar::Channel& c = *found;

    // Sent even when the members already hold these values: the radio may
    // have been turned by hand while the program was not running.
    const int result = driver_->setFrequency(c.frequency, 0);
    ULOG_DEBUG("restore last channel: " << result);
    if (result < 0) {
        ULOG_DEBUG("failed to restore channel " << c.name);
        return -1;
    }
    frequency_ = c.frequency;
    if (driver_->setMode(c.mode, 0) < 0) {
        ULOG_DEBUG("failed to restore mode " << c.mode);
        return -1;
    }
    mode_ = c.mode;
    modeKnown_ = true;
    sendChannelEvent(c.name, c.net, c.mode, c.frequency, c.net_voice);
    chanIdx_ = static_cast<uint64_t>(found - channels_.begin());
    positionUntuned_ = false;
    return 0;
}

int RadioController::userScanMode(bool on) {
    if (!driver_) return -1;
    if (on) {
        if (!releaseForScan()) return -1;
        changeSquelch("S");
        scanning_ = true;
        scanMode_ = true;
        sendUserScanModeEvent(true);
        if (dataModeBehavior_ == 1) {
            setModeVoice();
        } else {
            setModeData();
        }
        driver_->setScanning(true);
        const int result = resumeScan();
        ULOG_INFO("SCANNING...");
        return result;
    }

    scanning_ = false;
    scanMode_ = false;
    sendUserScanModeEvent(false);
    pauseScan();
    driver_->setScanning(false);
    changeSquelch("O");
    if (vfoSplit_) {
        driver_->setVfoSplit(false, 0);
        vfoSplit_ = false;
    }
    // The next start of the program comes back to the channel the scan
    // stopped on. With no channel plan there is none to name, and the
    // operator's last choice stays stored.
    if (chanIdx_ < channels_.size()) {
        mod_setting("lastUserChannel", channels_[chanIdx_].name);
    } else {
        ULOG_DEBUG("no channel to store as the last user channel");
    }
    ULOG_INFO("SCANNING STOPPED.");
    return 0;
}

int RadioController::resumeScan() {
    if (!driver_) return -1;
    // Released before the tuner is switched to bypass: nothing moves in the
    // antenna path under power.
    if (!releaseForScan()) return -1;
    tunerControlBypass();
    if (dataModeBehavior_ == 1) {
        setModeVoice();
    } else {
        setModeData();
    }
    if (!scanMode_) return 0;

    scanning_ = true;
    // A scan that (re)starts reports its trouble afresh.
    scanFault_ = ScanFault::none;
    if (!vfoSplit_) {
        driver_->setVfoSplit(true, 0);
        vfoSplit_ = true;
    }
    scanDwellTimeout();
    sendScanningEvent(true);
    return 0;
}

void RadioController::scanDwellTimeout() {
    if (!driver_) return;

    // A step that cannot tune anything leaves an expired timer as it is, so
    // the next pass tries again. A timer stopped by a pause is started
    // expired, or a failed first step after a resume would hold the scan
    // for good.
    const auto retry_next_pass = [this] {
        if (dwellTimer_.is_stopped()) dwellTimer_.start(0);
    };
    // The lines of a failing step are written once per change, not on every
    // pass, or they would flush everything else out of the rotating log.
    if (channels_.empty()) {
        if (scanFault_ != ScanFault::noChannels) {
            scanFault_ = ScanFault::noChannels;
            ULOG_WARNING("No channels loaded yet.");
        }
        retry_next_pass();
        return;
    }
    if (!step_to(chanIdx_, channels_.size(), true,
                 [this](uint64_t i) { return scannable(channels_[i]); })) {
        if (scanFault_ != ScanFault::noScannableChannel) {
            scanFault_ = ScanFault::noScannableChannel;
            ULOG_ERROR(": ERROR NO SCAN ENABLED CHANNELS!");
        }
        retry_next_pass();
        return;
    }
    scanFault_ = ScanFault::none;

    const int64_t began = wall_clock_ms();
    const ulmar::Channel& channel = channels_[chanIdx_];
    // A refused frequency or mode: no event; the next try moves on.
    if (tuneChannel(channel) < 0) {
        retry_next_pass();
        return;
    }
    const int64_t elapsed = wall_clock_ms() - began;
    // The time spent tuning counts towards the dwell; a clock set back does
    // not stretch it.
    const int64_t remaining = std::clamp<int64_t>(channel.dwell - elapsed, 0, channel.dwell);

    if (!cycleIdle_) {
        if (cycleCount_ > 0) --cycleCount_;
        if (cycleCount_ == 0) {
            cycleIdle_ = true;
            sendCycleCompleteEvent();
        }
    }
    dwellTimer_.start(static_cast<int32_t>(remaining));
}
