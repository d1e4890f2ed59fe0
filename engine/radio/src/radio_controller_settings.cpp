// RadioController: the radio settings, the choice and opening of the CAT
// driver, the settings it follows live and the driver's fault reports.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "bus/console.h"
#include "bus/log.h"
#include "event_parse.h"
#include "messagetype.pb.h"
#include "radio/radio_controller.h"
#include "radio/radio_events.h"
#include "radioeventmsg.pb.h"
#include "setting_text.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

constexpr const char* kFlRigPrefix = "FlRig@";
constexpr const char* kFlRigDefaultHost = "127.0.0.1";
constexpr int kFlRigDefaultPort = 12345;

// A flag setting: on only for exactly "true" or "1".
bool setting_bool(const std::string& value) { return value == "true" || value == "1"; }

// std::stof's rules (leading white space, a sign, decimal or hexadecimal
// digits, anything after them ignored) in the "C" locale whatever the
// process locale, with its exceptions. A value that is not finite is
// refused as well: no radio command or driver argument can carry it.
float setting_float(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = strtof_l(begin, &end, c_locale);
    if (end == begin) throw std::invalid_argument("stof");
    if (errno == ERANGE) throw std::out_of_range("stof");
    if (!std::isfinite(value)) throw std::invalid_argument("stof: not a finite number");
    return value;
}

// The address part of a radio type: where the text has an "@" with
// something after it, the position of that "@".
std::string::size_type radio_type_at(const std::string& radioType) {
    const auto at = radioType.find('@');
    if (at == std::string::npos || at + 1 == radioType.size()) return std::string::npos;
    return at;
}

}  // namespace

// ---- loading the settings ----

bool RadioController::load_settings() {
    // Each key in a guard of its own: the rows before a failing one keep
    // their new values, those after it their old ones.
    std::string value;

    try {
        get_setting("radioType", value);
        ULOG_DEBUG("Loading radio type: " << value);
        radioType_ = value;
        changeCatControl(value);
    } catch (const std::exception& e) {
        ULOG_ERROR("Failed setting radio driver: " << e.what());
        return false;
    }

    try {
        get_setting("pttDevice", value);
        pttDevice_ = value;
    } catch (const std::exception& e) {
        ULOG_ERROR("Failed setting PTT device: " << e.what());
        return false;
    }

    try {
        get_setting("pttMethod", value);
        if (value == "VOX" || value == "RTS" || value == "DTR") {
            pttType_ = value == "VOX" ? PTT_VOX : value == "RTS" ? PTT_CAT_RTS : PTT_CAT_DTR;
            pttDevice_ = "None";
        } else if (value == "AUX") {
            if (pttDevice_.find("using RTS") != std::string::npos) {
                ULOG_DEBUG("USING AUX RTS device " << pttDevice_);
                pttType_ = PTT_AUX_RTS;
            } else if (pttDevice_.find("using DTR") != std::string::npos) {
                ULOG_DEBUG("USING AUX DTR device " << pttDevice_);
                pttType_ = PTT_AUX_DTR;
            } else if (pttDevice_.find("cmedia") != std::string::npos) {
                ULOG_DEBUG("USING AUX Cmedia device " << pttDevice_);
                pttType_ = PTT_HID_GPIO;
            } else {
                ULOG_ERROR("Unsupported AUX PTT type, defaulting to Vox");
                pttType_ = PTT_VOX;
            }
        } else if (value == "CAT") {
            pttType_ = PTT_CAT_CMD;
        } else {
            pttType_ = PTT_VOX;
        }
        ULOG_DEBUG("*** setting ptt type: " << value << " " << static_cast<int>(pttType_));
        if (changePttDevice() != 0) {
            bus::console_out() << "DEBUG: *** Failed setting PTT type using AUX, defaulting to VOX";
            pttType_ = PTT_VOX;
        }
    } catch (const std::exception& e) {
        ULOG_ERROR("Failed setting PTT type: " << e.what() << " using VOX");
        pttType_ = PTT_VOX;
    }

    // The port settings count only together, once the device name is read.
    int32_t baud = 0, bits = 0, parity = 0, stopBits = 0;
    bool rtsCts = false;
    struct PortNumber {
        const char* key;
        const char* failure;
        int32_t* number;
    };
    for (const PortNumber& row : {PortNumber{"catSerialDeviceBaud", "failed to get serial baud: ", &baud},
                                  PortNumber{"catSerialDeviceBits",
                                             "failed to get serial number of bits: ", &bits},
                                  PortNumber{"catSerialDeviceParity", "failed to get serial parity: ",
                                             &parity},
                                  PortNumber{"catSerialDeviceStopBits",
                                             "failed to get serial stop bits: ", &stopBits}}) {
        try {
            get_setting(row.key, value);
            *row.number = std::stoi(value);
        } catch (const std::exception& e) {
            ULOG_ERROR(row.failure << e.what());
            return false;
        }
    }
    try {
        get_setting("catSerialDeviceRtsCts", value);
        rtsCts = setting_bool(value);
    } catch (const std::exception& e) {
        ULOG_ERROR("failed to set crtscts: " << e.what());
        return false;
    }
    try {
        get_setting("catSerialDevice", value);
        catDevice_ = value;
        catBaud_ = baud;
        catBits_ = bits;
        catParity_ = parity;
        catStopBits_ = stopBits;
        catRtsCts_ = rtsCts;
    } catch (const std::exception& e) {
        ULOG_ERROR("failed to set up serial device: " << e.what());
        return false;
    }

    // The driver is told at once; what it answers does not matter here.
    struct PullHigh {
        const char* key;
        const char* failure;
        bool* member;
        int (RadioDriver::*apply)(bool);
    };
    for (const PullHigh& row :
         {PullHigh{"pullRTSHigh", "failed to set pullRTSHigh", &pullRtsHigh_,
                   &RadioDriver::setPullRTSHigh},
          PullHigh{"pullDTRHigh", "Failed to get pullDTRHigh", &pullDtrHigh_,
                   &RadioDriver::setPullDTRHigh}}) {
        try {
            get_setting(row.key, value);
            *row.member = setting_bool(value);
            if (driver_) ((*driver_).*row.apply)(*row.member);
        } catch (const std::exception&) {
            ULOG_ERROR(row.failure);
            return false;
        }
    }

    try {
        get_setting("volume", value);
        const float volume = setting_float(value);
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        if (volume_ != volume) {
            ULOG_WARNING("volume setting " << value << " out of range, using "
                                           << radio::fixed_six(volume_));
        }
    } catch (const std::exception&) {
        ULOG_ERROR("Failed to get volume setting");
        return false;
    }

    try {
        get_setting("radioAGC", value);
        agc_ = value;
    } catch (const std::exception&) {
        ULOG_ERROR("Failed to get radio AGC setting");
        return false;
    }

    try {
        get_setting("dataModeBehavior", value);
    } catch (const std::exception&) {
        return false;
    }
    try {
        const int behavior = std::stoi(value);
        if (behavior >= 0 && behavior <= 2) {
            dataModeBehavior_ = static_cast<uint32_t>(behavior);
        } else {
            ULOG_ERROR("invalid DataModeBehavior in settings DB, ignoring");
        }
        ULOG_DEBUG("RC: set dataModeBehavior = " << dataModeBehavior_);
    } catch (const std::exception& e) {
        ULOG_ERROR("stoi() failed: " << e.what());
        return false;
    }

    try {
        get_setting("lastUserChannel", value);
        lastUserChannel_ = value;
        if (lastUserChannel_.empty()) {
            ULOG_DEBUG("Last use channel is not set");
        } else {
            ULOG_DEBUG("Loaded last user channel is: " << lastUserChannel_);
        }
    } catch (const std::exception&) {
        // The channel the operator used last stays as it was.
    }

    loadTunerAndSwitchSettings();

    try {
        get_setting("sortChansByNetwork", value);
        sortChansByNetwork_ = std::stoi(value) != 0;
    } catch (const std::exception& e) {
        ULOG_ERROR("failed to set up load setting: " << e.what());
        sortChansByNetwork_ = false;
    }
    return true;
}

// ---- the driver ----

int RadioController::changeCatControl(const std::string& radioType) {
    ULOG_DEBUG("Going to load driver for " << radioType);
    if (driver_) {
        // The driver that keyed the transmitter is the one that can release
        // it: it goes only once it has. One that came after the keying
        // driver went with its port holds nothing of the keying, whose
        // release waits for a radio opened again.
        if (!keyingDriverGone_ && !releaseDriverKeying()) {
            ULOG_ERROR("the radio driver stays: the transmitter it keyed is not released");
            return -1;
        }
        dropDriver();
    }
    forgetRadioState();

    if (radioType.rfind(kFlRigPrefix, 0) == 0) {
        ULOG_DEBUG("loading the flrig radio driver...");
        std::string host = kFlRigDefaultHost;
        int port = kFlRigDefaultPort;
        const std::string address = radioType.substr(radioType.find('@') + 1);
        if (address.empty()) {
            ULOG_ERROR("invalid FlRig address or not found");
        } else {
            ULOG_INFO("Got Flrig Full Address = " << address);
            const auto colon = address.find(':');
            if (colon == std::string::npos || colon + 1 == address.size()) {
                ULOG_ERROR("invalid FlRig address or not found, defaulting to localhost:12345");
            } else {
                host = address.substr(0, colon);
                try {
                    port = std::stoi(address.substr(colon + 1));
                } catch (const std::exception& e) {
                    ULOG_ERROR("Invalid FlRig port number: defaulting to 12345" << e.what());
                    port = kFlRigDefaultPort;
                }
            }
        }
        driver_ = hooks_.makeDriver(RadioDriverKind::flrig);
        if (!driver_ || driver_->changeRadio(host, port) != 0) {
            ULOG_ERROR("change radio failed");
            return -1;
        }
        return 0;
    }

    const std::string name = getRadioName(radioType);
    const int civ = getCivValue(radioType);
    ULOG_DEBUG("Radio name: " << name);
    ULOG_DEBUG("Radio CIV: " << civ);
    if (name == "Micom 3") {
        driver_ = hooks_.makeDriver(RadioDriverKind::micom3);
        return 0;
    }
    driver_ = hooks_.makeDriver(RadioDriverKind::serial);
    if (driver_ && driver_->changeRadio(name, civ) != 0) {
        ULOG_ERROR("change radio failed");
        driver_->changeRadio("None", civ);
    }
    return 0;
}

void RadioController::dropDriver() {
    driver_->closeDriver();
    catOpen_ = false;
    driver_.reset();
}

int RadioController::openCat(bool restoreLast) {
    if (!driver_) return -1;
    if (catOpen_) return 0;

    std::map<std::string, std::string> args = {
        {"name", catDevice_},
        {"baud", std::to_string(catBaud_)},
        {"bits", std::to_string(catBits_)},
        {"parity", std::to_string(catParity_)},
        {"stopbits", std::to_string(catStopBits_)},
        {"rtscts", catRtsCts_ ? "1" : "0"},
        {"init_volume", radio::fixed_six(volume_)},
        {"agc", agc_},
    };
    if (driver_->openDriver(args) < 0) {
        ULOG_ERROR("error in openDriver()");
        return -1;
    }
    // Open from here on, whatever the following steps give.
    catOpen_ = true;
    forgetRadioState();

    if (!lastUserChannel_.empty()) {
        if (restoreLast) {
            ULOG_DEBUG("Will try to load last user channel");
            restoreLastChannel();
        }
    } else if (!channels_.empty()) {
        chanIdx_ = 0;
        const ulmar::Channel first = channels_.front();
        ULOG_DEBUG("Setting channel " << first.name);
        // Only what the radio accepted counts as set: a refused frequency
        // or mode goes out again with the next tune, and nothing is keyed
        // on the channel until then.
        positionUntuned_ = false;
        if (driver_->setFrequency(first.frequency, 0) < 0) {
            ULOG_DEBUG("Failed to set channel " << first.name);
            positionUntuned_ = true;
        } else {
            frequency_ = first.frequency;
        }
        if (driver_->setMode(first.mode, 0) < 0) {
            ULOG_DEBUG("failed to set channel mode " << first.mode);
            positionUntuned_ = true;
        } else {
            mode_ = first.mode;
            modeKnown_ = true;
        }
        sendChannelEvent(first.name, first.net, first.mode, first.frequency, first.net_voice);
    }

    if (driver_->setPttOff(pttType_, 0) < 0) {
        ULOG_ERROR("error in setPttOff()");
        return -1;
    }
    if (driver_->setVfoMode(0) < 0) {
        ULOG_ERROR("error in setVfoMode()");
        return -1;
    }
    if (driver_->setVfoSplit(false, 0) < 0) {
        ULOG_ERROR("error in setVfoSplit");
        return -1;
    }
    vfoSplit_ = false;
    if (driver_->setAgc(agc_, 0) < 0) {
        ULOG_ERROR("error in cmdAgc");
        return -1;
    }
    driver_->setVolume(volume_, 0);

    ULOG_DEBUG("RC Open: set dataModeBehavior = " << dataModeBehavior_);
    if (dataModeBehavior_ == 1) {
        setModeVoice();
    } else {
        setModeData();
    }
    return 0;
}

void RadioController::forgetRadioState() {
    // A new driver, or a radio just opened, may be on any frequency and mode
    // and have any transmit frequency: the next tune and the next keying
    // tell it theirs. A NaN compares unequal to every frequency.
    frequency_ = std::numeric_limits<double>::quiet_NaN();
    lastTxFrequency_ = std::numeric_limits<double>::quiet_NaN();
    modeKnown_ = false;
}

// ---- following the settings and the driver ----

void RadioController::settingsdb_events(const std::string& text) {
    SettingsDbCtrlMsg msg;
    if (!radio::parse_event(msg, text, bus::log_signature(__PRETTY_FUNCTION__), __LINE__)) return;

    // Only the radio's use of data mode and the channel order count at
    // once; the other settings wait for the next load.
    const std::string& name = msg.config_name();
    if (name == "dataModeBehavior") {
        try {
            const int behavior = std::stoi(msg.config_value());
            if (behavior >= 0 && behavior <= 2) {
                dataModeBehavior_ = static_cast<uint32_t>(behavior);
            } else {
                ULOG_ERROR("invalid DataModeBehavior in settings DB, ignoring");
            }
        } catch (const std::exception& e) {
            ULOG_ERROR("invalid DataModeBehavior in settings DB (atoi), ignoring: " << e.what());
        }
    } else if (name == "sortChansByNetwork") {
        try {
            sortChansByNetwork_ = std::stoi(msg.config_value()) != 0;
        } catch (const std::exception& e) {
            ULOG_ERROR("invalid sortChansByNetwork in settings DB, ignoring: " << e.what());
            sortChansByNetwork_ = false;
        }
        reload_networks();
    }
}

void RadioController::radio_if_events(const std::string& text) {
    RadioEventMsg msg;
    if (!radio::parse_event(msg, text, bus::log_signature(__PRETTY_FUNCTION__), __LINE__)) return;

    if (msg.type() == RADIO_IF_ERROR) {
        bus::console_out() << "got RADIO_IF_ERROR";
        pauseScan();
        // The idle "None" driver until the operator opens a radio again; the
        // stored radio type stays.
        // The port is gone: the driver goes whatever its release gave, and
        // a release that failed stays owed until a radio is open again.
        if (driver_) {
            if (!releaseDriverKeying()) keyingDriverGone_ = true;
            dropDriver();
        }
        changeCatControl("None@FF");
        RadioEventMsgB e = radio::make_text_event(RADIO_IF_ERROR, msg.status());
        deliver_cat_event(e);
    } else if (msg.type() == RADIO_IF_WARN) {
        bus::console_out() << "got RADIO_IF_WARN";
        RadioEventMsgB e = radio::make_text_event(RADIO_IF_WARN, msg.status());
        deliver_cat_event(e);
    } else {
        ULOG_ERROR("unhandled channeldb event");
    }
}

// ---- the radio-type text ----

int RadioController::getCivValue(const std::string& radioType) {
    const auto at = radio_type_at(radioType);
    if (at == std::string::npos) {
        ULOG_ERROR("Invalid radio string passed: " << radioType);
        return -1;
    }
    // The leading hexadecimal digits; none, or more than an int holds, is 0.
    unsigned int civ = 0;
    const char* first = radioType.data() + at + 1;
    const auto [stop, ec] = std::from_chars(first, radioType.data() + radioType.size(), civ, 16);
    if (ec != std::errc() || civ > static_cast<unsigned int>(INT_MAX)) return 0;
    return static_cast<int>(civ);
}

std::string RadioController::getRadioName(const std::string& radioType) {
    if (radioType == "None") return "None";
    const auto at = radio_type_at(radioType);
    if (at == std::string::npos) {
        ULOG_ERROR("Invalid radio string passed: " << radioType);
        return {};
    }
    return radioType.substr(0, at);
}

int RadioController::getCapModes(std::string& modes) {
    if (!driver_) {
        ULOG_WARNING("driver not opened yet!");
        return -1;
    }
    driver_->getCapModes(modes);
    return 0;
}
