// The modem's settings: the load at construction and the changes the
// settings store publishes afterwards.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "bus/console.h"
#include "bus/log.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "settingsdbctrlmsg.pb.h"
#include "speed_names.h"

namespace ulmar {

namespace {

// Keys in the order of the load.
constexpr std::array<const char*, 25> loaded_keys = {
    "myCall",
    "AleCallDetectThreshold",
    "ScCallDetectThreshold",
    "selCallEnable",
    "ms110aEnable",
    "ms110aSymSyncBw",
    "ms110aEqBw",
    "ms110aPllBw",
    "ms110aPllBwLow",
    "ms110aAgcBw",
    "ms110aAgcEnable",
    "ms110aDcdLossEomVariance",
    "ms110aStandardEomEnable",
    "ms110aZerosEomEnable",
    "ms110aBerEomEnable",
    "ms110aAsciiGarbageEomEnable",
    "ms110aSpeedTx",
    "ms110aDataMode",
    "TuneToneAmplitude",
    "dataModeBehavior",
    "modemDataServerMd",
    "modemServerMsDmtAdvertString",
    "nossModemServerAddress",
    "nossModemServerPort",
    "modemDataServerProtocol",
};

// The white space that the standard conversions skip, in the "C" locale.
const char* skip_space(const char* p, const char* end) {
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    // Equals end for empty or blank text, so the caller has to compare before reading through it.
    return p;
}

// Reads a number the way stoi and stof do (leading white space skipped, an
// optional sign, trailing text ignored), whatever the process locale. Fails
// on no number, on a value out of range, and for floats on a non-finite
// value, which no modem setting can use.
template <class T>
bool read_number(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    const char* p = skip_space(text.data(), end);
    // from_chars does not accept a plus sign, so one is skipped here. In "+-5" it is left in
    // place, which makes the conversion fail instead of reading -5.
    if (p != end && *p == '+' && p + 1 != end && p[1] != '-') ++p;
    T value{};
    const auto [stop, ec] = std::from_chars(p, end, value);
    // Out is written only on success, so a caller's value survives bad text. " 12abc" gives 12,
    // while "abc" stops where it began and fails.
    if (ec != std::errc() || stop == p) return false;
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars accepts "inf" and "nan" as floats, so they have to be turned away here.
        if (!std::isfinite(value)) return false;
    }
    out = value;
    return true;
}

// stoi's reading; logs the conversion's failure line.
bool to_int(const std::string& value, int& out) {
    if (read_number(value, out)) return true;
    ULOG_ERROR("stoi() failed: stoi / " << value);
    return false;
}

// stof's reading; logs the conversion's failure line.
bool to_float(const std::string& value, float& out) {
    if (read_number(value, out)) return true;
    ULOG_ERROR("stof() failed: stof");
    return false;
}

// The position in the table is the mode number stored in ms110a_data_mode_: "DATA_MODE_SYNC_MSB"
// gives 2. Reordering the names would change the mode the receiver is given. The match is exact,
// case included.
std::optional<int32_t> find_data_mode(const std::string& value) {
    static constexpr std::array<std::string_view, 6> modes = {
        "DATA_MODE_ASYNC_ASCII_LSB", "DATA_MODE_ASYNC_ASCII_MSB", "DATA_MODE_SYNC_MSB",
        "DATA_MODE_SYNC_LSB",        "DATA_MODE_SYNC_ASCII_MSB",  "DATA_MODE_SYNC_ASCII_LSB",
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (value == modes[i]) return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

}  // namespace

// Asks the settings store for one value. The same message carries the request out and the answer
// back. Returns 0 on success and -1 otherwise, in which case value is left alone.
int modem::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    settings_request(msg);
    // The store answers an unknown key OK without a value.
    if (msg.type() != OK || msg.config_value().empty()) {
        ULOG_DEBUG(": unexpected response: " << msg.type() << ", failed to load " << name);
        return -1;
    }
    value = msg.config_value();
    return 0;
}

// Reads the keys in table order and applies each with at_load set, which stores values without
// touching a live receiver or restarting the data server. A key without a value keeps the member's
// present value and the load goes on; the line at the end only records that something was amiss.
void modem::load_settings() {
    bool all_read = true;
    bool protocol_missing = false;
    for (const char* key : loaded_keys) {
        const std::string name = key;
        if (name == "ms110aEnable") ULOG_INFO("MIL-STD-188-110A: Initialized");
        std::string value;
        if (get_setting(name, value) != 0) {
            all_read = false;
            if (name == "modemDataServerProtocol") protocol_missing = true;
            continue;
        }
        const bool converted = apply_setting(name, value, true);
        // For these two keys an unreadable or refused number counts like a missing one. For the
        // others it is logged and the load still counts as complete.
        if (!converted && (name == "TuneToneAmplitude" || name == "nossModemServerPort")) {
            all_read = false;
        }
    }
    if (!all_read || protocol_missing) ULOG_DEBUG("FATAL ERROR, INVALID CONFIGATION");
}

void modem::settingsdb_events(const std::string& entry) {
    SettingsDbCtrlMsg msg;
    if (!msg.ParseFromString(entry)) ULOG_ERROR("FAILED TO PARSE");
    const std::string& value = msg.config_value();
    // An empty value is ignored, as at load, so a change cannot clear a setting.
    if (value.empty()) return;
    const std::string& key = msg.config_name();
    // Matches any key that starts this way, and comes before the table test because only the Tx
    // key is in the table; the other speed keys would be dropped there.
    if (key.rfind("ms110aSpeed", 0) == 0) {
        apply_speed_change(key, value);
        return;
    }
    if (std::find_if(loaded_keys.begin(), loaded_keys.end(),
                     [&](const char* k) { return key == k; }) == loaded_keys.end()) {
        return;
    }
    apply_setting(key, value, false);
}

// Applies one setting, at load or as a later change. Returns false when a number cannot be read or
// the port is refused. An unknown speed or data mode name is logged and leaves the old value, yet
// returns true, as does a key that matches nothing.
bool modem::apply_setting(const std::string& key, const std::string& value, bool at_load) {
    // Flags: stored, logged with their text, handed to the live receiver
    // where they are one of its options.
    struct flag_key {
        const char* key;
        // Each row fills either this or plain. The two flags that use it are read by the receive
        // thread while settings change, hence the atomic.
        std::atomic<bool>* shared;
        bool* plain;
        const char* load_text;
        const char* change_text;
        // Null for the flags that are not options of the receiver; the call below tests for that.
        void (mil_std_188_110a_decoder::*setter)(int);
    };
    const flag_key flags[] = {
        {"selCallEnable", &selcall_enable_, nullptr, "SELCALL CCIR Enable: ",
         "SELCALL CCIR ENABLE: ", nullptr},
        {"ms110aEnable", &ms110a_enable_, nullptr, "MIL-STD-188-110A Modem Enable: ",
         "MIL-STD-188-110A Modem Enable: ", nullptr},
        {"ms110aStandardEomEnable", nullptr, &ms110a_standard_eom_,
         "MIL-STD-188-110A Modem Standard EOM Enable: ",
         "MIL-STD-188-110A Modem Standard EOM Enable: ", &mil_std_188_110a_decoder::set_standard_eom},
        {"ms110aZerosEomEnable", nullptr, &ms110a_zeros_eom_,
         "MIL-STD-188-110A Modem Zeros EOM Enable: ", "MIL-STD-188-110A Modem Zeros EOM Enable: ",
         &mil_std_188_110a_decoder::set_zeros_eom},
        {"ms110aBerEomEnable", nullptr, &ms110a_ber_eom_, "MIL-STD-188-110A Modem BER EOM Enable: ",
         "MIL-STD-188-110A Modem BER EOM Enable: ", &mil_std_188_110a_decoder::set_ber_eom},
        {"ms110aAsciiGarbageEomEnable", nullptr, &ms110a_ascii_garbage_eom_,
         "MIL-STD-188-110A Modem ASCII Garbage EOM Enable: ",
         "MIL-STD-188-110A Modem ASCII Garbage Enable: ",
         &mil_std_188_110a_decoder::set_ascii_garbage_eom},
    };
    for (const flag_key& f : flags) {
        if (key != f.key) continue;
        int number = 0;
        if (!to_int(value, number)) return false;
        // Any number but 0 switches the flag on, so "2" counts as on and is logged as 1.
        const bool on = number != 0;
        if (f.shared) *f.shared = on;
        if (f.plain) *f.plain = on;
        ULOG_INFO((at_load ? f.load_text : f.change_text) << on);
        // At load the value is only stored. A later change also goes to the receiver, if there is
        // one, as 0 or 1.
        if (!at_load && f.setter && ms110_decoder_) (ms110_decoder_.get()->*f.setter)(on);
        // The flag is stored by now, so the restarted server sees the new value.
        if (!at_load && key == "ms110aEnable") restart_data_server();
        return true;
    }

    // Receiver tuning: stored at load for the 110A set-up; a change goes to
    // the live receiver only.
    struct tuning_key {
        const char* key;
        float* member;
        const char* text;
        void (mil_std_188_110a_decoder::*setter)(float);
    };
    const tuning_key tunings[] = {
        {"ms110aSymSyncBw", &ms110a_symsync_bw_, "MIL-STD-188-110A Modem Symbol Sync BW: ",
         &mil_std_188_110a_decoder::set_symsync_bw},
        {"ms110aEqBw", &ms110a_eq_bw_, "MIL-STD-188-110A Modem EQ BW: ",
         &mil_std_188_110a_decoder::set_eq_bw},
        {"ms110aPllBw", &ms110a_pll_bw_, "MIL-STD-188-110A Modem PLL BW: ",
         &mil_std_188_110a_decoder::set_pll_bw},
        {"ms110aPllBwLow", &ms110a_pll_bw_low_, "MIL-STD-188-110A Modem PLL BW LOW: ",
         &mil_std_188_110a_decoder::set_pll_bw_low},
        {"ms110aAgcBw", &ms110a_agc_bw_, "MIL-STD-188-110A Modem AGC BW: ",
         &mil_std_188_110a_decoder::set_agc_bw},
        {"ms110aDcdLossEomVariance", &ms110a_dcd_loss_variance_,
         "MIL-STD-188-110A Modem DCD Loss Variance: ",
         &mil_std_188_110a_decoder::set_dcd_loss_variance},
    };
    for (const tuning_key& t : tunings) {
        if (key != t.key) continue;
        float number = 0.0f;
        if (!to_float(value, number)) return false;
        // The carrier-loss variance is an end-of-message option: kept on a
        // change too.
        const bool stored = at_load || key == "ms110aDcdLossEomVariance";
        if (stored) *t.member = number;
        ULOG_INFO(t.text << number);
        // Calls the row's setter through its member pointer. A change to ms110aEqBw, for example,
        // reaches the receiver this way while ms110a_eq_bw_ keeps the loaded value.
        if (!at_load && ms110_decoder_) (ms110_decoder_.get()->*t.setter)(number);
        return true;
    }

    if (key == "myCall") {
        // post_display asks for the call sign on each block, so a change shows in the next display
        // message.
        set_my_call(value);
    } else if (key == "AleCallDetectThreshold") {
        float number = 0.0f;
        if (!to_float(value, number)) return false;
        // The setting is a percentage and the decoder takes a fraction: 75 becomes 0.75.
        ale_decoder_.call_detect_threshold = number / 100.0f;
    } else if (key == "ScCallDetectThreshold") {
        float number = 0.0f;
        if (!to_float(value, number)) return false;
        // The factor never goes below 2, so a setting of 1.5, or a negative one, is applied as 2.
        ccir_decoder_.threshold_factor = std::max(2.0f, number);
    } else if (key == "TuneToneAmplitude") {
        float number = 0.0f;
        if (!to_float(value, number)) return false;
        // A percentage again, 50 giving 0.5. The member and the tone generator are set together so
        // that they agree.
        tune_tone_amplitude_ = number / 100.0f;
        tune_tone_.set_amplitude(number / 100.0f);
    } else if (key == "ms110aAgcEnable") {
        int number = 0;
        if (!to_int(value, number)) return false;
        // Follows the rule of the receiver tuning above: stored at load only, while a change goes
        // to the live receiver.
        if (at_load) ms110a_agc_enable_ = number != 0;
        ULOG_INFO("MIL-STD-188-110A Modem AGC Enable: " << number);
        if (!at_load && ms110_decoder_) ms110_decoder_->set_agc_enable(number != 0 ? 1 : 0);
    } else if (key == "ms110aSpeedTx") {
        // Reached at load only: a change goes through apply_speed_change.
        const std::optional<speed_name> speed = find_speed(value);
        // A name that is not known, or one with rate index 0, leaves both the rate and the
        // interleave as they were.
        if (!speed) {
            ULOG_ERROR("INVALID MODEM SPEED " << value);
        } else if (speed->rate_index == 0) {
            ULOG_ERROR("UNSUPPORTED MODEM SPEED " << value);
        } else {
            ms110a_tx_rate_ = speed->rate_index;
            ms110a_tx_long_ = speed->long_interleave;
        }
    } else if (key == "ms110aDataMode") {
        const std::optional<int32_t> mode = find_data_mode(value);
        if (mode) {
            ms110a_data_mode_ = *mode;
        } else {
            ULOG_ERROR("INVALID MODEM DATA MODE " << value);
        }
    } else if (key == "dataModeBehavior") {
        int number = 0;
        if (!to_int(value, number)) return false;
        // Only 0, 1 and 2 are taken; another number leaves the old behaviour in force.
        if (number >= 0 && number <= 2) {
            data_mode_behavior_ = number;
        } else {
            ULOG_ERROR("invalid DataModeBehavior in settings DB, ignoring");
        }
        ULOG_INFO("Loaded data mode behavior: " << number);
    } else if (key == "modemDataServerMd") {
        int number = 0;
        if (!to_int(value, number)) return false;
        // Stored before the server is looked for, so the member holds the new mode even when there
        // is no server to tell. A running server is switched in place, without the restart the
        // other server settings need.
        server_md_ = number != 0;
        if (at_load) {
            ULOG_DEBUG("loaded modemDataServerMd = " << server_md_);
        } else if (!modem_data_server) {
            ULOG_ERROR("FAILED TO SET MD MODE: modem_data_server not created!");
        } else {
            modem_data_server->SetMdMode(server_md_);
            ULOG_DEBUG("set modemDataServerMd = " << server_md_);
        }
    } else if (key == "modemServerMsDmtAdvertString") {
        msdmt_advert_ = value;
        ULOG_INFO("Modem Server MS-DMT AD String: " << value);
        if (!at_load) restart_data_server();
    } else if (key == "nossModemServerAddress") {
        server_address_ = value;
        ULOG_INFO("NOSS Modem Server Listen Address: " << value);
        if (!at_load) restart_data_server();
    } else if (key == "nossModemServerPort") {
        int number = 0;
        if (!to_int(value, number)) return false;
        // A port is 16 bits; a negative number never becomes a large one.
        if (number < 0 || number > 65535) {
            ULOG_ERROR("stoi() failed: stoi / " << value);
            return false;
        }
        // The control port is the data port + 1, so 65535 leaves the server
        // without one (and 0 would let the system pick the data port).
        if (number < 1 || number > max_data_port) {
            ULOG_ERROR("invalid data server port " << value << ": the data port is 1 to "
                                                   << max_data_port
                                                   << ", its control port the next one");
            return false;
        }
        // The cast cannot change the value, which is within 1 to max_data_port here. A refused
        // port has already returned, leaving the old one in use and the server running.
        server_port_ = static_cast<uint32_t>(number);
        if (at_load) {
            ULOG_INFO("NOSS Modem Server Listen Port: " << value);
        } else {
            ULOG_INFO("Modem Server Listen Port: " << number);
            restart_data_server();
        }
    } else if (key == "modemDataServerProtocol") {
        {
            // The receive thread asks for the protocol on each 110A block, so the string is
            // replaced under its lock. The inner scope frees the lock before the restart, which
            // would hang if it took the same mutex on this thread.
            std::lock_guard<std::mutex> lock(strings_mutex_);
            server_protocol_ = value;
        }
        ULOG_INFO("Modem Server Protocol: " << value);
        if (at_load) {
            bus::console_out() << "Modem Server Protocol: " << value;
        } else {
            restart_data_server();
        }
    }
    return true;
}

// Handles a change to any key that starts with "ms110aSpeed". One ending in "Tx" sets the transmit
// rate; the others are treated as receive speeds. Both are passed to the data server, by different
// calls.
void modem::apply_speed_change(const std::string& key, const std::string& value) {
    // The size test keeps the subtraction from wrapping round on a key shorter than two
    // characters.
    const bool transmit = key.size() >= 2 && key.compare(key.size() - 2, 2, "Tx") == 0;
    ULOG_DEBUG("got update " << key << " with value " << value);
    const std::optional<speed_name> speed = find_speed(value);
    if (speed && speed->rate_index == 0) {
        // The transmitter has no 4800 bit/s mode: nothing changes.
        ULOG_ERROR("UNSUPPORTED MODEM SPEED " << value);
        return;
    }
    // Used when the name is not known: a Tx key then sets the rate to index 4 and leaves the
    // interleave alone. This differs from the load, where an unknown name changes nothing.
    int32_t rate_index = 4;
    if (speed) {
        ms110a_tx_long_ = speed->long_interleave;
        rate_index = speed->rate_index;
    } else {
        ULOG_ERROR("INVALID MODEM SPEED " << value);
    }
    if (transmit) {
        ULOG_DEBUG("MS110A TX SPEED SET TO " << rate_index);
        ms110a_tx_rate_ = rate_index;
    } else {
        ULOG_DEBUG("MS110A RX SPEED SET TO " << value);
    }
    // The server is told only of a speed that was recognised, and only while the 110A modem is
    // enabled; the fallback rate is not passed on.
    if (speed && modem_data_server && ms110a_enable_) {
        if (transmit) {
            modem_data_server->SetSpeed(value);
        } else {
            modem_data_server->SetSpeedFromRx(value);
        }
    }
}

}  // namespace ulmar
