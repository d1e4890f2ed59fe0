// RadioController: the request dispatcher of cat_ctrl_req and the small
// operations that only requests use (scan pause, data and voice mode,
// squelch, volume, mode and AGC).
#include <algorithm>
#include <cmath>
#include <exception>
#include <locale>
#include <sstream>

#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "messagetype.pb.h"
#include "radio/radio_controller.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "setting_text.h"

namespace {

// Volume runs from 0.0 to 1.0, so about five steps lead from silence to full.
constexpr float kVolumeStep = 0.2f;
// How long, in milliseconds, a muted receiver stays audible after a volume change before
// muteTimer_ runs out; see armRemute.
constexpr int32_t kRemuteMs = 3000;

// A device-list entry worth offering: not empty and not one of the lock or
// init files that share the serial devices' directory on some systems.
bool listable_device(const std::string& name) {
    // The markers match anywhere in the name, so ttyS0.lock is dropped and so is a name that goes
    // on after .lock.
    return !name.empty() && name.find(".init") == std::string::npos &&
           name.find(".lock") == std::string::npos;
}

// The comparison is exact and case-sensitive: "rts" falls through to PTT_VOX, and setPttOn then
// reports success without sending any keying command.
PttControlType ptt_type_by_name(const std::string& name) {
    if (name == "RTS") return PTT_CAT_RTS;
    if (name == "DTR") return PTT_CAT_DTR;
    if (name == "AuxRTS") return PTT_AUX_RTS;
    if (name == "AuxDTR") return PTT_AUX_DTR;
    if (name == "CAT") return PTT_CAT_CMD;
    return PTT_VOX;  // "VOX" and every other text
}

}  // namespace

// The request message doubles as the reply: a case adds its results to msg, and the type is
// overwritten at the end. A request that was parsed therefore comes back with its own fields still
// in it. Each path through the function posts exactly one reply.
void RadioController::control_work(const std::string& text) {
    RadioControllerCtrlMsg msg;
    // Every request is answered, even one that cannot be read or whose
    // handling fails: its sender waits without a time-out under
    // cat_ctrl_lock, which every other sender needs.
    try {
        if (!msg.ParseFromString(text)) {
            ULOG_ERROR("FAILED TO PARSE");
            // A failed parse can leave some fields filled in; clearing them makes the error reply
            // carry nothing but its type.
            msg.Clear();
            msg.set_type(ERR);
            mailbox::cat_ctrl_rep.post(msg.SerializeAsString());
            return;
        }
    } catch (const std::exception& e) {
        ULOG_ERROR("Failed to parse control message: " << e.what());
        msg.Clear();
        msg.set_type(ERR);
        mailbox::cat_ctrl_rep.post(msg.SerializeAsString());
        return;
    }

    // A case touches this only to report a failure or a special reply. Several cases, such as
    // CHANGE_AGC, VOLUME_UP and CHANNEL_UP, only log a failure, so their senders get OK even when
    // the radio did not follow.
    MessageType reply = OK;
    // For a logical channel other than 0, the scan resume, scan pause, set frequency and set scan
    // cases only log and leave the radio alone. The PTT cases do not look at it.
    const bool aux_channel = msg.logical_channel() != 0;
    try {
        switch (msg.type()) {
        case PTT_ON: {
            // Tuner and antenna switch are asserted before setPttOn, so the antenna path is set up
            // before the transmitter comes on. The tuner is asserted only on request, yet both PTT
            // cases deassert it without asking whether it was.
            if (msg.tune()) tunerControlAssert();
            antennaSwitchControlAssert();
            // A stop asked for meanwhile (during the sequencer delay) keys
            // nothing new.
            const int keyed = (running_ || pttState_) ? setPttOn() : -1;
            if (keyed < 0) {
                ULOG_ERROR("CAT PTT ON FAILED!");
                // Nothing stays asserted for a transmission that did not
                // happen; the antenna stays switched for a transmitter that
                // a failed release may have left keyed.
                tunerControlDeassert();
                if (!pttState_) antennaSwitchControlDeassert();
                reply = ERR;
            } else {
                sendPttEvent(true);
                ULOG_INFO("PTT ON");
            }
            break;
        }
        case PTT_OFF: {
            // setPttOff returns 0 when nothing is keyed, so a surplus PTT_OFF still sends the
            // event, deasserts tuner and antenna, and is answered OK.
            if (setPttOff() < 0) {
                ULOG_ERROR("CAT PTT OFF FAILED!");
                reply = ERR;
            } else {
                sendPttEvent(false);
                ULOG_INFO("PTT OFF");
            }
            tunerControlDeassert();
            // The antenna stays switched for a transmitter that may still be
            // keyed; the release that succeeds moves it back.
            if (!pttState_) antennaSwitchControlDeassert();
            break;
        }
        case SCAN_RESUME:
            if (aux_channel) {
                ULOG_DEBUG("SCAN RESUME on aux channel " << msg.logical_channel());
            } else {
                // The receiver is muted before the scan starts to move. The result is ignored:
                // with no driver or with autoMute_ off, nothing is muted and the scan is resumed
                // all the same.
                changeSquelch("S");
                resumeScan();
            }
            break;
        case SCAN_PAUSE:
            if (aux_channel) {
                ULOG_DEBUG("SCAN PAUSE on aux channel " << msg.logical_channel());
            } else {
                pauseScan();
            }
            break;
        case SCAN_STATUS:
            // This reports scanMode_, not scanning_. pauseScan clears only scanning_, so pausing
            // does not by itself change this answer.
            msg.set_scanning(scanMode_);
            break;
        case SET_FREQUENCY:
            // The checks run in order: auxiliary channel, then a value that is not finite or is
            // negative, and only then the tuning. The finite test is needed on its own, because
            // NaN compares false with everything and would pass the test for negative values. Zero
            // goes on to setChanByFreq.
            if (aux_channel) {
                ULOG_DEBUG("XXX set frequency of aux channel!");
            } else if (!std::isfinite(msg.frequency()) || msg.frequency() < 0) {
                // No radio can take it; it never reaches one, and the
                // operator hears why as for any other refused frequency.
                ULOG_ERROR("during set chan/freq: frequency = " << msg.frequency());
                warnFrequencyRefused(msg.frequency());
                reply = ERR;
            } else if (const int tuned = setChanByFreq(msg.frequency()); tuned < 0) {
                ULOG_ERROR("during set chan/freq: frequency = " << msg.frequency());
                // Only a frequency the radio refused gives the operator a warning; other tuning
                // failures are logged and answered with ERR.
                if (tuned == RadioDriver::kFrequencyRefused) warnFrequencyRefused(msg.frequency());
                reply = ERR;
            }
            break;
        case CHANGE_DRIVER:
            ULOG_DEBUG("CHANGE_DRIVER: " << msg.radio_name() << " " << msg.enable());
            if (changeCatControl(msg.radio_name()) != 0) reply = ERR;
            break;
        case GET_SERIAL_DEVICES:
            for (const auto& name : getSerialDeviceList()) {
                if (listable_device(name)) msg.add_serial_devices()->set_name(bus::to_wire_text(name));
            }
            break;
        case CHANGE_SERIAL_DEVICE: {
            // The size is tested first because reading entry 0 of an empty repeated field is out
            // of range. Only the first entry is used.
            if (msg.serial_devices_size() == 0) {
                ULOG_ERROR("warning: empty device list");
                reply = ERR;
                break;
            }
            const SerialDevice& dev = msg.serial_devices(0);
            // This case only stores the port settings; nothing here reopens the port.
            catDevice_ = dev.name();
            catBaud_ = dev.baud();
            catBits_ = dev.bits();
            catParity_ = dev.parity();
            catStopBits_ = dev.stopbits();
            catRtsCts_ = dev.rtscts();
            break;
        }
        case GET_SUPPORTED_RADIOS:
            // The list starts with an entry that has no name, so the first supported radio is at
            // index 1, not 0.
            msg.add_supported_radios();
            for (const auto& name : supportedRadios_) msg.add_supported_radios()->set_name(name);
            break;
        case GET_PTT_DEVICES:
            for (const auto& name : getSerialDeviceList()) {
                if (!listable_device(name)) continue;
                const std::string port = bus::to_wire_text(name);
                // Every serial port is offered twice, once per control line: ttyS0 gives "serial
                // ttyS0 using RTS" and "serial ttyS0 using DTR".
                msg.add_serial_devices()->set_name("serial " + port + " using RTS");
                msg.add_serial_devices()->set_name("serial " + port + " using DTR");
            }
            for (const auto& name : hooks_.listHidDevices()) {
                // HID names are checked only for being empty; the filter for lock and init files
                // applies to the serial list.
                if (name.empty()) continue;
                ULOG_DEBUG("dev=" << name);
                msg.add_serial_devices()->set_name(bus::to_wire_text(name));
            }
            break;
        case CHANGE_PTT_DEVICE:
            if (msg.serial_devices_size() == 0) {
                ULOG_ERROR("warning: empty device list");
                reply = ERR;
                break;
            }
            ULOG_DEBUG("setting PTT device: " << msg.serial_devices(0).name());
            pttDevice_ = msg.serial_devices(0).name();
            // changePttDevice opens the device with pttType_ as it stands now, so a new type has
            // to be set before the device is changed. CHANGE_PTT_TYPE reopens nothing.
            if (changePttDevice() != 0) {
                ULOG_ERROR("during change ptt device");
                // After a failed open there is no pttControl_, and an auxiliary type would make
                // every later keying fail. A transmission still keyed by the old device is not
                // affected, because its release goes by pttKeyedBy_.
                pttType_ = PTT_VOX;
                reply = ERR;
            }
            break;
        case CHANGE_PTT_TYPE:
            ULOG_DEBUG("setting ptt type: " << msg.ptt_type());
            // The new type counts from the next keying on; a transmission under way is released by
            // the method stored in pttKeyedBy_.
            pttType_ = ptt_type_by_name(msg.ptt_type());
            break;
        case GET_CHANNEL: {
            // With no current channel the reply is still OK but holds no channel entry, so the
            // sender has to check the count.
            if (channels_.empty() || chanIdx_ >= channels_.size()) break;
            const ulmar::Channel& ch = channels_[chanIdx_];
            std::ostringstream note;
            note.imbue(std::locale::classic());
            note << "*** chanIdx_ = " << chanIdx_ << " of " << channels_.size() << "\n"
                 << "**** " << ch.frequency << " / " << ch.name << "\n";
            bus::write_console_notice(note.str(), true);
            Channel* out = msg.add_channels();
            out->set_name(ch.name);
            out->set_mode(ch.mode);
            out->set_frequency(ch.frequency);
            out->set_net(ch.net);
            out->set_scan(ch.scan);
            out->set_net_type(ch.net_type);
            out->set_net_sound(ch.net_sound);
            // The record holds milliseconds and the message seconds: 8000 goes out as 8. A cycle
            // that cycle_ms limited to 2147483647 goes out as 2147483.
            out->set_net_preamble(ch.net_preamble / 1000);
            // The channel's voice flag, as its CHANNEL events report it.
            out->set_voice(ch.net_voice);
            out->set_tx(ch.tx);
            out->set_band_rx_enable(ch.band_rx_enable);
            out->set_band_tx_enable(ch.band_tx_enable);
            break;
        }
        case OPEN_DRIVER:
            // No failure in this case changes the reply, which stays OK. Success shows only in the
            // "Opened" status event.
            if (!load_settings()) {
                bus::console_out() << "DEBUG: failed to load settings";
                ULOG_ERROR("failed to load settings");
            } else {
                bus::console_out() << "DEBUG: Configured OK";
                if (openCat(true) == 0) {
                    sendStatusEvent("Opened");
                } else {
                    bus::console_out() << "DEBUG: openCat() failed";
                    ULOG_ERROR("during driver init");
                }
                // Called after a failed open as well as a good one: it speaks up only when a
                // release is owed by a driver that has gone and no open radio can take it.
                warnIfReleaseUnreachable();
            }
            break;
        case CHANNEL_UP:
        case CHANNEL_DOWN: {
            const bool up = msg.type() == CHANNEL_UP;
            if ((up ? setChanUp() : setChanDown()) < 0) {
                if (up) {
                    ULOG_ERROR("during chan up");
                } else {
                    ULOG_ERROR("during channel down");
                }
            } else if (chanIdx_ < channels_.size()) {
                // Saved only after a successful step, and by name alone: two copies of a channel
                // from different networks are stored alike. The index test above keeps an empty
                // plan from being read.
                mod_setting("lastUserChannel", channels_[chanIdx_].name);
            }
            break;
        }
        case CHANGE_MODE:
            if (changeMode(msg.mode()) != 0) ULOG_ERROR("during change mode");
            break;
        case CHANGE_AGC:
            if (changeAgc(msg.agc()) != 0) {
                ULOG_ERROR("change AGC failed: some radios don't support this");
            }
            break;
        case CHANGE_SQUELCH:
            if (changeSquelch(msg.squelch()) != 0) {
                ULOG_ERROR("change SQUELCH failed: some radios don't support this");
            }
            break;
        case SET_MEM_MODE:
            if (setMemMode() < 0) ULOG_ERROR("during set freq/mode");
            break;
        case SET_SCAN:
            if (aux_channel) {
                // The reply keeps the request's kind.
                ULOG_DEBUG("XXX set scan for logical channel");
                reply = SET_SCAN;
                break;
            }
            // A counted cycle from START_SCAN_CYCLE is still running. It is closed and its abort
            // reported before the scan mode changes, so the abort event comes ahead of anything
            // userScanMode sends.
            if (!cycleIdle_) {
                cycleIdle_ = true;
                cycleCount_ = 0;
                sendCycleAbortEvent();
            }
            if (userScanMode(msg.enable()) != 0) reply = ERR;
            break;
        case VOLUME_UP:
            if (volumeUp() < 0) ULOG_ERROR("volume up failed: some radios don't support this");
            break;
        case VOLUME_DOWN:
            if (volumeDown() < 0) {
                ULOG_ERROR("volume down failed: some radios don't support this");
            }
            break;
        case SET_MODE_DATA:
            if (setModeData() == 0) sendVoiceModeEvent(false);
            break;
        case SET_MODE_VOICE:
            if (setModeVoice() == 0) sendVoiceModeEvent(true);
            break;
        case SET_PULL_RTS_HIGH:
            // The choice is kept even while no driver exists; a driver that does exist gets it at
            // once.
            pullRtsHigh_ = msg.enable();
            if (driver_) driver_->setPullRTSHigh(msg.enable());
            break;
        case SET_PULL_DTR_HIGH:
            pullDtrHigh_ = msg.enable();
            if (driver_) driver_->setPullDTRHigh(msg.enable());
            break;
        case GLOBAL_TX_ENABLE:
            // setPttOn reads this when it keys, so clearing it refuses the next transmission but
            // does not end one already on the air.
            txEnabled_ = msg.enable();
            break;
        case SET_VFO_SPLIT:
            // Sent only on a change. setPttOn switches split off before it transmits and clears
            // vfoSplit_ too, so a later request to enable it is sent to the radio again.
            if (driver_ && msg.enable() != vfoSplit_) {
                driver_->setVfoSplit(msg.enable(), 0);
                vfoSplit_ = msg.enable();
            }
            break;
        case START_SCAN_CYCLE:
            changeSquelch("S");
            // Counts the plan entries that are marked for scanning and lie in a band enabled for
            // receiving: of five entries with three marked, one of them in a disabled band, the
            // count is 2. A channel listed by two networks has two entries and can count twice.
            cycleCount_ = static_cast<uint64_t>(
                std::count_if(channels_.begin(), channels_.end(), [](const ulmar::Channel& c) {
                    return c.scan != 0 && c.band_rx_enable;
                }));
            // Count and flag are set before resumeScan, so the scan starts with its cycle already
            // in place.
            cycleIdle_ = false;
            resumeScan();
            break;
        case VOLUME_SET:
            // NaN would pass both range comparisons, hence the finite test. Both ends are
            // accepted: 0.0 and 1.0 go through, 1.2 is refused.
            if (!std::isfinite(msg.volume()) || msg.volume() < 0.0f || msg.volume() > 1.0f) {
                // A volume is a fraction of the radio's range; no radio
                // command and no stored setting carries anything else.
                ULOG_ERROR("volume set refused: invalid volume " << msg.volume());
                reply = ERR;
            } else if (setVolume(msg.volume()) < 0) {
                ULOG_ERROR("volume set failed: some radios don't support this");
            } else {
                // Reached only when setVolume reported no failure, so a volume that no driver took
                // is not written to the settings.
                mod_setting("volume", radio::fixed_six(msg.volume()));
            }
            break;
        case SET_RELEASE:
            // With enable clear, each step needs the one before it: settings, driver, then
            // setMemMode. The "Opened" event and the unmuting follow only when all three succeed.
            // A failed load_settings is answered with ERR; a failure of the later two is only
            // logged.
            if (msg.enable()) {
                if (changeCatControl("None@FF") != 0) reply = ERR;
            } else if (!load_settings()) {
                ULOG_ERROR("Error during load_settings()");
                reply = ERR;
            } else {
                if (openCat(false) != 0) {
                    ULOG_ERROR("during driver init");
                } else if (setMemMode() < 0) {
                    ULOG_ERROR("during set freq/mode");
                } else {
                    sendStatusEvent("Opened");
                    changeSquelch("O");
                }
                warnIfReleaseUnreachable();
            }
            break;
        case GET_RADIO_CAPS: {
            std::string modes;
            getCapModes(modes);
            msg.set_cap_modes(modes);
            if (driver_) {
                std::string agc;
                driver_->getCapAgc(agc);
                msg.set_cap_agc_levels(agc);
                msg.set_cap_volume_ctrl(driver_->getCapVolumeCtrl());
                msg.set_cap_network_select(driver_->getCapNetworkSelect());
            } else {
                // Without a driver the reply lists no AGC levels but reports volume control and
                // network selection as present.
                msg.set_cap_agc_levels("");
                msg.set_cap_volume_ctrl(true);
                msg.set_cap_network_select(true);
            }
            break;
        }
        case USER_MUTE_DISABLE:
            // The sense is inverted: enable set to true turns automatic muting off, and
            // changeSquelch then sends the radio nothing for either "O" or "S".
            autoMute_ = !msg.enable();
            break;
        default:
            ULOG_DEBUG("unhandled radio control message type " << static_cast<int>(msg.type()));
            // A type that no case handles is an error to its sender, not silently accepted.
            reply = ERR;
            break;
        }
    } catch (const std::exception& e) {
        // An exception from a case ends up here so that the reply below is still posted. Whatever
        // the case had already changed, in this object or in msg, stays changed.
        ULOG_ERROR("Failed to parse control message: " << e.what());
        reply = ERR;
    }

    // The type is replaced only now because the cases still read it: CHANNEL_UP and CHANNEL_DOWN
    // share their code and tell themselves apart by it.
    msg.set_type(reply);
    mailbox::cat_ctrl_rep.post(msg.SerializeAsString());
}

// Clearing scanning_ is also what lets setPttOn key again, since it refuses to transmit during a
// scan. The squelch is left alone, so a receiver muted for the scan stays muted.
int RadioController::pauseScan() {
    if (!driver_) return -1;
    scanning_ = false;
    dwellTimer_.stop();
    sendScanningEvent(false);
    return 0;
}

// The event goes out only once the driver has accepted the change; a failure passes the driver's
// own code back, and a missing driver gives -1.
int RadioController::setModeData() {
    if (!driver_) return -1;
    const int r = driver_->setModeData(0);
    if (r < 0) return r;
    sendVoiceModeEvent(false);
    return r;
}

int RadioController::setModeVoice() {
    if (!driver_) return -1;
    const int r = driver_->setModeVoice(0);
    if (r < 0) return r;
    sendVoiceModeEvent(true);
    return r;
}

// muted_ makes repeated requests harmless: a second "S" or a second "O" sends neither a command
// nor an event. Any other text does nothing and returns 0. The driver's results are not looked at,
// so -1 means only that there is no driver.
int RadioController::changeSquelch(const std::string& squelch) {
    if (!driver_) return -1;
    // Radios without squelch control are muted by their volume.
    if (squelch == "O") {
        if (autoMute_ && muted_) {
            if (driver_->getCapSquelchCtrl()) {
                driver_->setSquelch("O", 0);
            } else {
                driver_->setVolume(volume_, 0);
            }
            sendSquelchChangedEvent("O");
            muted_ = false;
        }
    } else if (squelch == "S") {
        if (!muted_ && autoMute_) {
            if (driver_->getCapSquelchCtrl()) {
                driver_->setSquelch("S", 0);
            } else {
                // volume_ keeps its value while the radio is set to zero: muted at 0.6, the radio
                // gets 0.6 back on "O".
                driver_->setVolume(0.0f, 0);
            }
            sendSquelchChangedEvent("S");
            muted_ = true;
        }
    }
    return 0;
}

void RadioController::armRemute(int driverResult) {
    // The radio was opened for the operator to hear the change; close it
    // again a little later.
    if (driverResult >= 0 && muted_) muteTimer_.start(kRemuteMs);
}

int RadioController::volumeUp() {
    if (!driver_) return -1;
    // volume_ moves before the driver is asked, so it changes even if the command fails. Near the
    // top the step is cut short: 0.9 becomes 1.0, not 1.1. At the limit the same value is sent
    // again.
    volume_ = std::clamp(volume_ + kVolumeStep, 0.0f, 1.0f);
    const int r = driver_->setVolume(volume_, 0);
    armRemute(r);
    return r;
}

int RadioController::volumeDown() {
    if (!driver_) return -1;
    // The lower end is held the same way: 0.1 goes to 0.0, so the driver gets no negative volume.
    volume_ = std::clamp(volume_ - kVolumeStep, 0.0f, 1.0f);
    const int r = driver_->setVolume(volume_, 0);
    armRemute(r);
    return r;
}

int RadioController::setVolume(float volume) {
    // An unchanged volume counts as done, even without a driver. The range is not checked here;
    // the caller has to pass a value from 0.0 to 1.0.
    if (volume == volume_) return 0;
    if (!driver_) return -1;
    const int r = driver_->setVolume(volume, 0);
    volume_ = volume;
    armRemute(r);
    return r;
}

int RadioController::changeMode(const std::string& mode) {
    // mode_ means something only once modeKnown_ is set. Until then even a request equal to mode_
    // is sent, because the radio's mode is not known.
    if (modeKnown_ && mode == mode_) return 0;
    if (!driver_) return -1;
    if (driver_->setMode(mode, 0) < 0) return -1;
    // Recorded only after the driver accepted it, so a refused mode is sent again on the next
    // request.
    mode_ = mode;
    modeKnown_ = true;
    return 0;
}

int RadioController::changeAgc(const std::string& agc) {
    // Unlike changeMode there is no flag for an unknown state: a request equal to agc_ is never
    // sent. A refused level leaves agc_ as it was, so asking for it again reaches the radio.
    if (agc == agc_) return 0;
    if (!driver_) return -1;
    const int r = driver_->setAgc(agc, 0);
    if (r < 0) return r;
    agc_ = agc;
    return 0;
}
