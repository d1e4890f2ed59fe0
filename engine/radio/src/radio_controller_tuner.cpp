// RadioController: the antenna tuner's tune and bypass pulses, the antenna
// switch held around each transmission, and their part of the settings load.
#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "bus/clock.h"
#include "bus/log.h"
#include "messagetype.pb.h"
#include "radio/radio_controller.h"
#include "radio/radio_events.h"
#include "radio/tuner_control.h"

namespace {

// The longest sequencer delay taken from the settings.
constexpr int kMaxSequencerDelayMs = 2000;

// The lines of the settings block belong to the settings load.
constexpr std::string_view kLoadSettings = "bool RadioController::load_settings()";

void load_error(int line, const std::string& text) {
    bus::post_log_line(bus::log_level::error, kLoadSettings, line, text);
}

void load_warning(int line, const std::string& text) {
    bus::post_log_line(bus::log_level::warning, kLoadSettings, line, text);
}

void load_debug(int line, const std::string& text) {
    if (bus::debug_enabled()) bus::post_log_line(bus::log_level::debug, kLoadSettings, line, text);
}

}  // namespace

// ---- tuner ----

int RadioController::tunerControlAssert() {
    // Returns -1 without a tuner and 0 otherwise, also when a tune pulse is already running, so 0
    // does not mean that a new pulse began.
    if (!tunerControl_) return -1;
    if (bypassAsserted_) {
        ULOG_DEBUG("*** TUNE BYPASS deasserted");
        // Bypass goes off before tune goes on, so that the two are not asserted together. Clearing
        // the flag lets a later tunerControlBypass() start a fresh pulse.
        tunerControl_->assertBypass(false);
        bypassTimer_.stop();
        bypassAsserted_ = false;
    }
    // A running pulse is neither restarted nor extended.
    if (tuneAsserted_) return 0;
    ULOG_DEBUG("*** TUNE ASSERTED");
    tunerControl_->assertTune(true);
    tuneTimer_.start(tuneDurationMs_);
    tuneAsserted_ = true;
    return 0;
}

int RadioController::tunerControlDeassert() {
    if (!tunerControl_) return -1;
    // Ends a tune pulse and leaves a bypass pulse alone. A second call finds the flag already
    // false and does not touch the device.
    if (!tuneAsserted_) return 0;
    ULOG_DEBUG("*** TUNE DEASSERTED");
    tunerControl_->assertTune(false);
    tuneTimer_.stop();
    tuneAsserted_ = false;
    return 0;
}

int RadioController::tunerControlBypass() {
    if (!tunerControl_) return -1;
    // The reverse of tunerControlAssert(): a running tune pulse is cut short before bypass is
    // asserted.
    if (tuneAsserted_) {
        ULOG_DEBUG("*** TUNE DEASSERTED");
        tunerControl_->assertTune(false);
        tuneTimer_.stop();
        tuneAsserted_ = false;
    }
    if (bypassAsserted_) return 0;
    ULOG_DEBUG("*** TUNE BYPASS asserted");
    tunerControl_->assertBypass(true);
    bypassTimer_.start(bypassDurationMs_);
    bypassAsserted_ = true;
    return 0;
}

// ---- antenna switch ----

int RadioController::antennaSwitchControlAssert() {
    if (!antSwControl_) return -1;
    // A held switch needs no second wait: the flag is set only after a full delay, so a repeated
    // call returns 0 at once.
    if (antSwAsserted_) return 0;
    antSwControl_->assertSw(true);
    // The caller keys only after this returns: the delay lies between
    // switching and keying. A stop during it keys nothing, so the switch
    // goes back at once.
    if (!sequencerWait()) {
        antSwControl_->assertSw(false);
        return -1;
    }
    // Set only once the delay has passed, so a wait cut off by a stop leaves nothing for
    // antennaSwitchControlDeassert() to release.
    antSwAsserted_ = true;
    ULOG_DEBUG("*** Antenna Switch control asserted");
    return 0;
}

int RadioController::antennaSwitchControlDeassert() {
    if (!antSwControl_) return -1;
    if (!antSwAsserted_) return 0;
    // The caller has unkeyed already: the delay lies between unkeying and
    // releasing the switch. A stop during it leaves the release to stop,
    // which waits the delay again.
    if (!sequencerWait()) return -1;
    antSwControl_->assertSw(false);
    ULOG_DEBUG("*** Antenna Switch control desserted");
    antSwAsserted_ = false;
    return 0;
}

// True means the caller may go on, false that running_ was cleared in the meantime. A delay of 0
// returns true without looking at running_ or taking the lock.
bool RadioController::sequencerWait() {
    if (antSwSequencerDelayMs_ <= 0) return true;
    // The end is fixed once, before the loop: with a delay of 1000 ms, a wakeup after 300 ms
    // leaves 700 ms to wait and not another 1000.
    const bus::time_point end = bus::now() + std::chrono::milliseconds(antSwSequencerDelayMs_);
    // The release at stop has to wait the full delay, so it sleeps without watching running_. With
    // running_ already false, the loop below would end at once and the switch would not be
    // released.
    if (releasingAtStop_) {
        bus::clock().sleep_until(end);
        return true;
    }
    std::unique_lock<std::mutex> hold(sequencerLock_);
    while (running_ && bus::now() < end) bus::clock().wait_until(sequencerWake_, hold, end);
    // A stop that arrives just as the delay ends also gives false, and the caller then treats the
    // wait as cut off.
    return running_;
}

// ---- devices ----

int RadioController::openTunerControl(const std::string& device, int baud, int bits, int parity,
                                      int stopBits, int rtsDurationMs, int rtsPolarity,
                                      int dtrDurationMs, int dtrPolarity,
                                      const std::string& tuneCmd, const std::string& bypassCmd) {
    if (tunerControl_) {
        tunerControl_->closeDevice();
        tunerControl_.reset();
    }
    tunerControl_ = std::make_unique<TunerControl>();
    // The RTS duration is the length of the tune pulse and the DTR duration that of the bypass
    // pulse: 500 for tunerCtrlRtsDuration makes tunerControlAssert() start its timer with 500. The
    // device gets the polarities and commands but no durations, as the controller does the timing.
    tuneDurationMs_ = rtsDurationMs;
    bypassDurationMs_ = dtrDurationMs;
    const int r = tunerControl_->openDevice(device, baud, bits, parity, stopBits, rtsPolarity,
                                            dtrPolarity, tuneCmd, bypassCmd);
    // A failed open is reported twice: as a warning event here and, through the returned code, as
    // an error line in loadTunerAndSwitchSettings().
    if (r != 0) {
        RadioEventMsgB e =
            radio::make_text_event(RADIO_IF_WARN, "Open Tuner Control serial device failed!");
        deliver_cat_warning(e);
    }
    return r;
}

// Works like openTunerControl() but takes no durations: the switch is held around a transmission
// and not pulsed by a timer.
int RadioController::openAntSwControl(const std::string& device, int rtsPolarity) {
    if (antSwControl_) {
        antSwControl_->closeDevice();
        antSwControl_.reset();
    }
    antSwControl_ = std::make_unique<AntSwControl>();
    const int r = antSwControl_->openDevice(device, rtsPolarity);
    if (r != 0) {
        RadioEventMsgB e =
            radio::make_text_event(RADIO_IF_WARN, "Open AntSW Control serial device failed!");
        deliver_cat_warning(e);
    }
    return r;
}

// ---- settings ----

void RadioController::loadTunerAndSwitchSettings() {
    // Every key is read in a guard of its own: a key that fails is logged
    // and the block goes on; only the device whose settings are complete is
    // opened.
    const auto number = [this](const char* key) {
        std::string value;
        get_setting(key, value);
        // std::stoi throws on text without a leading number, an empty value included, and on
        // numbers too large for int; the guards below turn that into a log line. Text after the
        // digits is ignored, so "500ms" reads as 500.
        return std::stoi(value);
    };
    const auto text = [this](const char* key) {
        std::string value;
        get_setting(key, value);
        return value;
    };

    bool tunerComplete = false;
    int baud = 0, bits = 0, parity = 0, stopBits = 0;
    int rtsDuration = 0, rtsPolarity = 0, dtrDuration = 0, dtrPolarity = 0;
    std::string tuneCmd, bypassCmd;
    // Catches what one read throws, so that the remaining keys are still read and their failures
    // logged in the same load.
    const auto tunerKey = [&](const char* failure, const auto& read) {
        try {
            read();
        } catch (const std::exception& e) {
            tunerComplete = false;
            load_error(__LINE__, failure + std::string(e.what()));
        }
    };
    tunerKey("failed to get serial baud: ", [&] {
        baud = number("tunerCtrlSerialDeviceBaud");
        // Only the baud read sets this to true, and a failed read of any tuner key clears it. The
        // baud must stay first: read later, it would wipe out an earlier failure.
        tunerComplete = true;
    });
    tunerKey("failed to get serial number of bits: ",
             [&] { bits = number("tunerCtrlSerialDeviceBits"); });
    tunerKey("failed to get serial parity: ",
             [&] { parity = number("tunerCtrlSerialDeviceParity"); });
    tunerKey("failed to get serial stop bits: ",
             [&] { stopBits = number("tunerCtrlSerialDeviceStopBits"); });
    tunerKey("failed to set duration: ", [&] { rtsDuration = number("tunerCtrlRtsDuration"); });
    tunerKey("failed to set duration: ", [&] { rtsPolarity = number("tunerCtrlRtsPolarity"); });
    tunerKey("failed to set duration: ", [&] { dtrDuration = number("tunerCtrlDtrDuration"); });
    tunerKey("failed to set duration: ", [&] { dtrPolarity = number("tunerCtrlDtrPolarity"); });
    // An empty command is accepted, as text() converts nothing; only an exception marks the tuner
    // settings as incomplete.
    tunerKey("failed to set duration: ", [&] { tuneCmd = text("tunerCtrlTuneCmd"); });
    tunerKey("failed to set duration: ", [&] { bypassCmd = text("tunerCtrlBypassCmd"); });

    // Stays false when the key cannot be read, so an unreadable enable key counts as a tuner
    // switched off.
    bool tunerEnabled = false;
    try {
        tunerEnabled = number("tunerCtrlSerialEnable") != 0;
    } catch (const std::exception& e) {
        load_error(__LINE__, std::string("failed to set up serial device: ") + e.what());
    }

    // Enabled but incomplete settings take the else branch too: a tuner from an earlier load is
    // dropped and not kept on its old settings.
    if (tunerEnabled && tunerComplete) {
        try {
            ULOG_INFO("opening Tuner Control serial device");
            const std::string device = text("tunerCtrlSerialDevice");
            if (openTunerControl(device, baud, bits, parity, stopBits, rtsDuration, rtsPolarity,
                                 dtrDuration, dtrPolarity, tuneCmd, bypassCmd) != 0) {
                load_error(__LINE__, "Failed to configure the Tuner control serial device");
            }
        } catch (const std::exception& e) {
            load_error(__LINE__,
                       std::string("failed to set up Tuner control serial device: ") + e.what());
        }
    } else {
        ULOG_INFO("Not opening Tuner Control serial device");
        if (tunerControl_) {
            load_debug(__LINE__, "deleting previously opened tune device");
            // No pulse may end on a device that is gone: the timers stop
            // with it.
            tuneTimer_.stop();
            bypassTimer_.stop();
            // With the flags left set, the first tunerControlAssert() on a tuner opened later
            // would return 0 without starting a pulse.
            tuneAsserted_ = false;
            bypassAsserted_ = false;
            tunerControl_.reset();
        }
    }

    // Kept when the key cannot be read.
    antSwSequencerDelayMs_ = 1000;
    // Follows the pattern of tunerComplete: the delay is read first and sets it, and the polarity
    // read can only clear it.
    bool switchComplete = false;
    int switchPolarity = 0;
    try {
        const int delay = number("antSwCtrlSequencerDelay");
        // The whole delay passes before every keying and after every
        // release: a mistyped value must not hold the transmitter for hours.
        antSwSequencerDelayMs_ = std::clamp(delay, 0, kMaxSequencerDelayMs);
        // A setting of 5000 becomes 2000 and one of -5 becomes 0, each with this warning. The
        // switch settings still count as complete, so the switch can be opened with the corrected
        // delay.
        if (antSwSequencerDelayMs_ != delay) {
            load_warning(__LINE__, "antenna switch sequencer delay " + std::to_string(delay) +
                                       " ms out of range, using " +
                                       std::to_string(antSwSequencerDelayMs_) + " ms");
        }
        switchComplete = true;
    } catch (const std::exception& e) {
        switchComplete = false;
        load_error(__LINE__, std::string("failed to set duration: ") + e.what());
    }
    try {
        switchPolarity = number("antSwCtrlRtsPolarity");
    } catch (const std::exception& e) {
        switchComplete = false;
        load_error(__LINE__, std::string("failed to set duration: ") + e.what());
    }

    bool switchEnabled = false;
    try {
        switchEnabled = number("antSwCtrlSerialEnable") != 0;
    } catch (const std::exception& e) {
        load_error(__LINE__, std::string("failed to set up serial device: ") + e.what());
    }

    if (switchEnabled && switchComplete) {
        try {
            ULOG_INFO("opening ant. switch Control serial device");
            const std::string device = text("antSwCtrlSerialDevice");
            if (openAntSwControl(device, switchPolarity) != 0) {
                load_error(__LINE__, "Failed to configure the AntSw control serial device");
            }
        } catch (const std::exception& e) {
            load_error(__LINE__,
                       std::string("failed to set up AntSw control serial device: ") + e.what());
        }
    } else {
        ULOG_INFO("Not opening AntSw Control serial device");
        if (antSwControl_) {
            load_debug(__LINE__, "deleting previously opened antsw device");
            antSwControl_.reset();
            // A switch configured later starts released.
            antSwAsserted_ = false;
        }
    }
}
