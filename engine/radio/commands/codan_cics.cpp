/*
 * Builds text commands and sorts the radio's answers. A builder that waits for an answer stores
 * the expected text and returns true; onRxData() then compares incoming bytes with it until a line
 * feed confirms it. While nothing is expected, bytes are collected into a line that classify()
 * turns into an event. Frequency and channel name are kept for the getters to fetch after such an
 * event.
 */
#include "commands/codan_cics.h"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "bus/log.h"
#include "commands/cat_text.h"

namespace {

// The words of a line, as pieces between single spaces.
std::string word(const std::string& line, std::size_t index) {
    // For "FREQ: 7100.0 RX", index 1 gives "7100.0". An index past the last word gives an empty
    // string, as do two spaces in a row. The last word keeps the line end.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string::npos) return {};
        start = space + 1;
    }
    const std::size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "%.1f" of `value` whatever the process locale.
std::string one_decimal(double value) {
    char text[40];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

CodanCics::CodanCics() : RadioCommand("Codan CICS", false) {}

CodanCics::~CodanCics() { ULOG_DEBUG("Codan CICS driver shutting down"); }

bool CodanCics::awaiting(std::string_view reply, std::string_view command, cmd_t& out) {
    {
        // The reply is stored before the caller has the bytes to send, so the reader cannot meet
        // the answer while an older text is expected. The braces free the lock before the command
        // is appended.
        std::lock_guard<std::mutex> hold(lock_);
        expectedReply_.assign(reply);
    }
    radio::append(out, command);
    return true;
}

bool CodanCics::cmdMode(const std::string&, cmd_t&) { return false; }

bool CodanCics::cmdVfoMode(cmd_t&) { return false; }

bool CodanCics::cmdMemMode(cmd_t&) { return false; }

bool CodanCics::cmdFrequency(double hertz, cmd_t& out) {
    // This test also refuses NaN, which would otherwise be formatted into the command.
    if (!radio::frequency_in_range(hertz, 30000.0, 59999990.0)) return false;
    const std::string kilohertz = one_decimal(hertz / 1000.0);
    // The radio repeats the frequency, then the rest of its status line.
    const std::string reply = ("FREQ: " + kilohertz + " RX" + std::string(16, '.')).substr(0, 30);
    return awaiting(reply, "freq " + kilohertz + "\r\n", out);
}

bool CodanCics::cmdTxFrequency(double, cmd_t&) { return false; }

bool CodanCics::cmdPtt(bool on, cmd_t& out) {
    // Neither text contains a dot, so they match exactly. A line reporting the opposite state
    // fails at its seventh character, N against F.
    return on ? awaiting("PTT: ON, DATA\r\n", "ptt on\r", out)
              : awaiting("PTT: OFF\r\n", "ptt off\rptt\r", out);
}

bool CodanCics::cmdAgc(const std::string&, cmd_t&) { return false; }

void CodanCics::getCapModes(std::string& out) { out = "USB,LSB,AM"; }

void CodanCics::getCapAgc(std::string& out) { out.clear(); }

bool CodanCics::getCapVolumeCtrl() { return false; }

bool CodanCics::getCapNetworkSelect() { return false; }

bool CodanCics::cmdCustomOpen(cmd_t& out) {
    return awaiting("OK\r\n", "\recho off\rscan off\recho off\r", out);
}

bool CodanCics::cmdCustomClose(cmd_t&) { return false; }

bool CodanCics::cmdFrequencyQuery(cmd_t& out) {
    radio::append(out, "freq\r");
    return false;
}

double CodanCics::getFrequency() { return lastFrequency_; }

void CodanCics::getChannelName(std::string& out) {
    std::lock_guard<std::mutex> hold(lock_);
    out = channelName_;
}

bool CodanCics::cmdVolume(float, cmd_t&) { return false; }

bool CodanCics::cmdVfoSplit(bool, cmd_t&) { return false; }

bool CodanCics::cmdSquelch(const std::string& state, cmd_t& out) {
    const char* command = "mute off\r";
    if (state == "S")
        command = "mute selcall\r";
    else if (state == "V")
        command = "mute voice\r";
    return awaiting("OK\r\n", command, out);
}

bool CodanCics::getCapSquelchCtrl() { return true; }

bool CodanCics::cmdHwScan(bool on, cmd_t& out) {
    ULOG_DEBUG("virtual bool CodanCics::cmdHwScan(bool, cmd_t&) called (" << (on ? 1 : 0) << ")");
    if (on) return awaiting("OK\r\n", "scan on\r", out);
    ULOG_DEBUG("CODAN SCAN OFF, RFREQ");
    // The single "OK" answers the wait; the frequency requested by the second command then arrives
    // as an unsolicited line and updates lastFrequency_ through classify().
    return awaiting("OK\r\n", "scan off\rfreq\r", out);
}

bool CodanCics::getCapScan() { return true; }

// Works byte by byte, with the state kept between calls, so lines may be split anywhere. The lock
// is held throughout, except while classify() runs, because builders may replace the expected
// reply from another thread.
int CodanCics::onRxData(const std::vector<unsigned char>& data) {
    int result = RADIO_EVENT_NONE;
    std::unique_lock<std::mutex> hold(lock_);
    for (const unsigned char byte : data) {
        const char c = static_cast<char>(byte);
        switch (rxState_) {
        case Rx::idle:
            if (expectedReply_.empty()) {
                asyncLine_.assign(1, c);
                rxState_ = Rx::collecting;
            } else if (c == expectedReply_.front()) {
                rxState_ = Rx::matching;
                rxIndex_ = 1;
            }
            break;
        case Rx::matching: {
            // The index outlives the call, but the lock does not, so it must be checked against
            // the current text before it is used.
            if (rxIndex_ >= expectedReply_.size()) {
                // A builder replaced the reply with a shorter one meanwhile.
                ULOG_WARNING("UNEXPECTED: " << bus::escape_received(std::string(1, c))
                                            << " beyond the end of the expected reply");
                rxState_ = Rx::idle;
                break;
            }
            const char wanted = expectedReply_[rxIndex_];
            if (c != wanted && wanted != '.') {
                rxState_ = Rx::idle;
            } else if (c == '\n') {
                // Emptying the expected reply is what sends the bytes that follow down the
                // collecting path.
                expectedReply_.clear();
                result = RADIO_EVENT_ACK;
                // Replies that end in a line feed finish in the branch above. This one is reached
                // by the frequency pattern, when as many bytes as it has matched without a line
                // feed; comparison then starts over at its first character.
                rxState_ = Rx::idle;
            } else if (++rxIndex_ == expectedReply_.size()) {
                ULOG_DEBUG("COMM_DEGRADED: serial errors detected");
                rxIndex_ = 0;
            }
            break;
        }
        case Rx::collecting:
            asyncLine_ += c;
            // The size limit keeps a stream without line feeds from growing the buffer. The piece
            // cut off at 255 bytes is classified as a line, and the next byte starts afresh in the
            // idle state.
            if (c == '\n' || asyncLine_.size() >= kMaxLine) {
                rxState_ = Rx::idle;
                // Classified without the lock: it takes it for the channel.
                const std::string line = std::move(asyncLine_);
                asyncLine_.clear();
                hold.unlock();
                result = classify(line);
                // Taken again before the next byte, since the idle and matching states read
                // expectedReply_.
                hold.lock();
            }
            break;
        }
    }
    return result;
}

// Must be called without the lock: the channel branch takes it, and std::mutex cannot be locked
// twice by one thread.
int CodanCics::classify(const std::string& line) {
    if (line.find_first_not_of("\r\n") == std::string::npos) return RADIO_EVENT_NONE;
    if (starts_with(line, "FREQ:")) {
        // Stored before the event is returned, so a getFrequency() call made in response sees the
        // new value. It is atomic and needs no lock.
        lastFrequency_ = parseFrequency(line);
        return RADIO_EVENT_FREQUENCY;
    }
    if (starts_with(line, "CALL DETECTED")) return RADIO_EVENT_CALL_DETECTED;
    if (starts_with(line, "MUTE: SELCALL") || starts_with(line, "MUTE: VOICE") ||
        starts_with(line, "MUTE: OFF"))
        return RADIO_EVENT_NONE;
    if (starts_with(line, "SCAN:")) {
        const std::string state = word(line, 1);
        return state == "ON," || state == "ON" ? RADIO_EVENT_HW_SCAN_STARTED
                                               : RADIO_EVENT_HW_SCAN_STOPPED;
    }
    if (starts_with(line, "CHAN:")) {
        std::lock_guard<std::mutex> hold(lock_);
        channelName_ = word(line, 1);
        return RADIO_EVENT_CHANNEL_CHANGED;
    }
    // An acknowledgement of a command already confirmed (the open sends
    // three commands and awaits one "OK"): nothing went wrong. Reporting it
    // as not understood would hand the driver a failure in place of the
    // success it may not have taken yet.
    if (line == "OK\r\n") return RADIO_EVENT_NONE;
    if (starts_with(line, "PTT: ON") || starts_with(line, "PTT: OFF")) {
        ULOG_DEBUG("CODAN: " << bus::escape_received(line));
        return RADIO_EVENT_NONE;
    }
    ULOG_DEBUG("UNHANDLED ASYNC MSG: " << bus::escape_received(line));
    return -1;
}

double CodanCics::parseFrequency(const std::string& line) {
    const std::string text = word(line, 1);
    double kilohertz = 0.0;
    // std::from_chars ignores the locale and stops at the first character that is not part of the
    // number, so a line end left on the word does no harm.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), kilohertz);
    // Read in single precision, as the radio's value is. Not a number, out
    // of range, not finite or 0: an invalid frequency.
    float hertz = 0.0f;
    // "7100.0" becomes 7100000 Hz. The limit comes before the cast because converting a double
    // beyond float's range is undefined; a product that overflows becomes infinite and is caught
    // below. Above 16777216 Hz a float no longer holds every whole hertz: up to twice that it
    // moves in steps of 2.
    if (ec == std::errc() && std::isfinite(kilohertz) && std::fabs(kilohertz) <= FLT_MAX)
        hertz = static_cast<float>(kilohertz) * 1000.0f;
    if (hertz == 0.0f || !std::isfinite(hertz)) {
        ULOG_DEBUG("ERROR: received invalid frequency string: " << bus::escape_received(text));
        return 0.0;
    }
    return hertz;
}
