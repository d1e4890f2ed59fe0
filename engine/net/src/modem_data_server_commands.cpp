// The three command interpreters of the modem data server: AF-DM and
// MS-DMT text commands, and STANAG-5066 framed control requests.

#include <cctype>
#include <iostream>
#include <string_view>

#include "bus/log.h"
#include "console.h"
#include "messagetype.pb.h"
#include "modemdataservercapsmsg.pb.h"
#include "modemdataserverctrlmsg.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "net/modem_data_server.h"

namespace {

constexpr const char* version_text = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)";

// Speed keywords as clients write them, in matching order.
constexpr std::string_view speed_keywords[] = {"75s",  "75l",   "150s",  "150l",  "300s",
                                               "300l", "600s",  "600l",  "1200s", "1200l",
                                               "2400s", "2400l", "4800u"};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(std::string_view text, std::string_view keyword) {
    // substr clamps to the text's length, so a text shorter than the keyword simply compares
    // unequal.
    return text.substr(0, keyword.size()) == keyword;
}

// The first speed keyword `text` begins with, or an empty view.
std::string_view matching_speed(std::string_view text) {
    // Only the beginning has to match, so a line end or other text after the keyword does no harm:
    // "1200s\n" gives "1200s". The keywords are lower case, so the text must be too.
    for (std::string_view keyword : speed_keywords) {
        if (starts_with(text, keyword)) return keyword;
    }
    return {};
}

// Maps the numbers kept in modem_state_; any value but 1 and 2 reads as idle.
ModemDataServerModemState stanag_state(int modem_state) {
    switch (modem_state) {
    case 1:
        return MODEM_TRANSMIT;
    case 2:
        return MODEM_RECEIVE;
    default:
        return MODEM_IDLE;
    }
}

}  // namespace

// Sends the buffered data if the link allows it. The link controller must be idle or linked, and
// the modem itself must be idle; otherwise the busy reply is given. take_client_data_in_flight
// runs before SendBuffer looks at the buffer, and only on the path that sends. The outcome is in
// `reply`, which stays untouched on success; the return value is 0 in each case.
int ModemDataServer::send_check(const char* busy_reply, const char* error_reply,
                                std::string& reply) {
    bool idle = false;
    bool linked = false;
    const int idle_result = LcCheckIdle(idle);
    const int linked_result = LcCheckLinked(linked);
    // A failed query leaves its flag false, which would look like a busy link, so the results are
    // checked before the flags.
    if (idle_result != 0 || linked_result != 0) {
        reply = error_reply;
    } else if ((!idle && !linked) || modem_state_ != 0) {
        reply = busy_reply;
    } else if (take_client_data_in_flight(), SendBuffer() != 0) {
        reply = error_reply;
    }
    return 0;
}

// Commands are matched by their beginning and without regard to case. Returns -1 with an empty
// reply for an unknown command; a speed command or a successful send returns 0, also with an empty
// reply.
int ModemDataServer::ParseAfDmCommand(const std::string& command, std::string& reply) {
    const std::string text = lower(command);
    reply.clear();
    if (std::string_view speed = matching_speed(text); !speed.empty()) {
        // Stored in upper case, the form RateCodeToName produces, so that stored and reported
        // speeds look alike.
        update_setting("ms110aSpeedTx", upper(speed));
    } else if (starts_with(text, "send")) {
        send_check("busy\n", "error\n", reply);
    } else if (starts_with(text, "reset")) {
        reset_buffers(true);
        reply = "reset\n";
    } else if (starts_with(text, "md on")) {
        md_mode_ = true;
        reply = "md on\n";
    } else if (starts_with(text, "md off")) {
        md_mode_ = false;
        reply = "md off\n";
    } else if (starts_with(text, "dr?")) {
        // Must come before the lock: refresh_current_speed takes speed_lock_ itself, and a
        // std::mutex must not be locked twice by one thread.
        refresh_current_speed();
        std::lock_guard<std::mutex> lock(speed_lock_);
        reply = current_speed_ + "\n";
    } else if (starts_with(text, "md?")) {
        reply = md_mode_ ? "md on\n" : "md off\n";
    } else if (starts_with(text, "vr?")) {
        reply = std::string("Version: ") + version_text + "\n";
        // Returns early so that the version text keeps its mixed case; the other replies are put
        // in upper case below.
        return 0;
    } else if (starts_with(text, "radio")) {
        reply = "radio?\n";
    } else {
        net_console::out("unhandled command\n");
        return -1;
    }
    reply = upper(reply);
    return 0;
}

int ModemDataServer::ParseMsDmtCommand(const std::string& command, std::string& reply) {
    const std::string text = lower(command);
    reply.clear();
    constexpr std::string_view rate_command = "cmd:data rate:";
    // Tested before the plain rate command, which is a prefix of it; otherwise the question mark
    // would be read as a rate.
    if (starts_with(text, "cmd:data rate:?")) {
        refresh_current_speed();
        std::lock_guard<std::mutex> lock(speed_lock_);
        reply = current_speed_ + "\n";
    } else if (starts_with(text, "cmd:kill tx") || starts_with(text, "cmd:reset mdm")) {
        // Stops transmission and clears the transmit buffer, but keeps decoded bytes the client
        // has not yet taken.
        reset_buffers(false);
        reply = "ok\n";
    } else if (starts_with(text, "cmd:sendbuffer")) {
        send_check("busy\n", "error\n", reply);
    } else if (starts_with(text, rate_command)) {
        const std::string_view rate = std::string_view(text).substr(rate_command.size());
        // In MD mode the transmit speed follows reception, so the client's choice is acknowledged
        // but not stored.
        if (ms_dmt_ && md_mode_) {
            net_console::out("MS-DMT MD mode ignoring speed command\n");
            reply = "ok\n";
        } else if (rate.empty()) {
            // An empty rate gets its own answer here, because matching_speed returns the same
            // empty view for it as for an unknown one.
            reply = "error";
        } else if (std::string_view speed = matching_speed(rate); !speed.empty()) {
            update_setting("ms110aSpeedTx", upper(speed));
            reply = "ok";
        } else {
            net_console::err("no match to string [" + bus::escape_received(rate) + "]\n");
            reply = "ok";
        }
    } else {
        net_console::out("unhandled command\n");
        return -1;
    }
    reply = upper(reply);
    return 0;
}

// Parses one control request and fills `response` with a serialised answer. On -1 `response` is
// not written, so the caller has nothing to send from it.
int ModemDataServer::DispatchCtrlStanag5066(const std::string& request, std::string& response) {
    ModemDataServerCtrlMsg msg;
    if (!msg.ParseFromString(request)) {
        // A client's mistake, told as its framing mistakes are (recvFramed).
        ULOG_INFO("failed to parse STANAG-5066 control message");
        return -1;
    }
    ModemDataServerEventMsg event;
    switch (msg.type()) {
    case REQUEST_DATA_RATE: {
        // Builds the stored name from number and flag: 1200 with long interleaving gives "1200L",
        // while 4800 gives "4800U" whatever the flag says.
        const char* suffix = msg.data_rate() == 4800 ? "U" : (msg.long_interleave() ? "L" : "S");
        update_setting("ms110aSpeedTx", std::to_string(msg.data_rate()) + suffix);
        event.set_type(REQUEST_DATA_RATE);
        event.set_waveform(WAVEFORM_110A);
        event.set_data_rate(msg.data_rate());
        event.set_long_interleave(msg.long_interleave());
        break;
    }
    case START:
    // START is answered exactly like GET_CONFIG, and the reply carries the type GET_CONFIG in both
    // cases.
    case GET_CONFIG: {
        // Brings in a rate that was stored but not yet reported by the modem. Should the speed
        // still be unknown, rate_code stays 9 and the reply gives a data rate of 0.
        refresh_current_speed();
        int rate_code = 9;
        bool long_interleave = false;
        current_rate(rate_code, long_interleave);
        event.set_type(GET_CONFIG);
        event.set_modem_state(stanag_state(modem_state_));
        event.set_waveform(WAVEFORM_110A);
        event.set_data_rate(RateCodeToBps(rate_code));
        event.set_long_interleave(long_interleave);
        break;
    }
    case STOP:
        reset_buffers(true);
        // Set here so that a state request right after the stop already reads idle, without
        // waiting for the modem's own event.
        modem_state_ = 0;
        event.set_type(STOP);
        event.set_modem_state(MODEM_IDLE);
        break;
    case GET_CAPS: {
        ModemDataServerCapsMsg caps;
        caps.set_flag_a(true);
        caps.set_flag_b(true);
        caps.set_flag_c(false);
        for (int rate : {75, 150, 300, 600, 1200, 2400, 4800}) caps.add_data_rates(rate);
        // Capabilities travel in a message type of their own, so this case returns directly and
        // skips the shared event at the end.
        response = caps.SerializeAsString();
        return 0;
    }
    case GET_MODEM_STATE:
        event.set_type(GET_MODEM_STATE);
        event.set_modem_state(stanag_state(modem_state_));
        break;
    case SET_WAVEFORM:
        event.set_type(SET_WAVEFORM);
        event.set_waveform(msg.waveform());
        break;
    default:
        ULOG_ERROR("unhandled STANAG-5066 control type " << msg.type());
        return -1;
    }
    response = event.SerializeAsString();
    return 0;
}
