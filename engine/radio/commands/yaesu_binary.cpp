/*
 * Encodes settings as five-byte binary frames, the opcode last, and appends them to the caller's
 * buffer. The FT-897 and FT-100D differ in opcodes, in the order of the frequency digits and in
 * rounding, so their builders are separate, while the FT-857 reuses the FT-897's and replaces only
 * the mode command. Received bytes are not examined by either family. Builders for functions a set
 * does not offer leave the buffer untouched.
 */
#include "commands/yaesu_binary.h"

#include <cstdint>
#include <initializer_list>

#include "commands/cat_text.h"

namespace {

constexpr unsigned char kFt897Mode = 0x07;
constexpr unsigned char kFt897Frequency = 0x01;
constexpr unsigned char kFt897PttOn = 0x08;
constexpr unsigned char kFt897PttOff = 0x88;
constexpr unsigned char kFt100Split = 0x01;
constexpr unsigned char kFt100VfoOrMemory = 0x05;
constexpr unsigned char kFt100Frequency = 0x0A;
constexpr unsigned char kFt100Mode = 0x0C;
constexpr unsigned char kFt100Ptt = 0x0F;

void frame(cmd_t& out, std::initializer_list<unsigned char> bytes) {
    // Appends, so bytes already in the buffer stay ahead of the frame.
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The FT-100's one-parameter commands, completed to its five-byte frame
// with the parameter in the fourth byte.
void parameter_frame(cmd_t& out, unsigned char parameter, unsigned char opcode) {
    frame(out, {0x00, 0x00, 0x00, parameter, opcode});
}

// Two decimal digits in one byte, the higher in the high nibble.
unsigned char bcd_pair(int64_t value) {
    // Keeps only the last two digits, so callers divide first to choose a pair: 1407 gives 0x07,
    // and 1407 / 100 = 14 gives 0x14.
    return static_cast<unsigned char>((value / 10 % 10) << 4 | value % 10);
}

}  // namespace

// ---- FT-897 ----

Ft897::Ft897() : Ft897("Yaesu FT897") {}

Ft897::Ft897(std::string name) : RadioCommand(std::move(name), true) {}

bool Ft897::cmdMode(const std::string& mode, cmd_t& out) {
    // Stands for USB and also for any name not tested below.
    unsigned char code = 0x01;
    if (mode == "LSB")
        code = 0x00;
    else if (mode == "FM")
        code = 0x08;
    else if (mode == "AM")
        code = 0x04;
    frame(out, {code, 0x00, 0x00, 0x00, kFt897Mode});
    return false;
}

bool Ft897::cmdVfoMode(cmd_t&) { return false; }

bool Ft897::cmdMemMode(cmd_t&) { return false; }

bool Ft897::cmdFrequency(double hertz, cmd_t& out) {
    const auto whole = radio::whole_hertz(hertz, 30000.0, 470000000.0);
    // A refused frequency and a built one both return false; only the unchanged buffer tells them
    // apart.
    if (!whole) return false;
    // Tens of hertz, rounded half up; eight digits, the highest first.
    const int64_t tens = (*whole + 5) / 10;
    // 14074006 Hz becomes 1407401 tens, sent as 01 40 74 01 and the opcode 01. The upper limit
    // gives 47000000, which still fits the eight digits.
    frame(out, {bcd_pair(tens / 1000000), bcd_pair(tens / 10000), bcd_pair(tens / 100),
                bcd_pair(tens), kFt897Frequency});
    return false;
}

bool Ft897::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft897::cmdPtt(bool on, cmd_t& out) {
    // Keying and un-keying have an opcode each, with the parameter bytes left at zero.
    frame(out, {0x00, 0x00, 0x00, 0x00, on ? kFt897PttOn : kFt897PttOff});
    return false;
}

bool Ft897::cmdAgc(const std::string&, cmd_t&) { return false; }

void Ft897::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

// Offers no AGC names, in keeping with cmdAgc, which builds nothing.
void Ft897::getCapAgc(std::string& out) { out.clear(); }

int Ft897::onRxData(const std::vector<unsigned char>&) { return RADIO_EVENT_NONE; }

bool Ft897::cmdCustomOpen(cmd_t&) { return false; }

bool Ft897::cmdVolume(float, cmd_t&) { return false; }

bool Ft897::cmdVfoSplit(bool, cmd_t&) { return false; }

// ---- FT-857 ----

Ft857::Ft857() : Ft897("Yaesu FT857") {}

bool Ft857::cmdMode(const std::string& mode, cmd_t& out) {
    // Voice modes use the FT-897's codes; in data mode the name is ignored and code 0x0A sent
    // under the same opcode.
    if (!dataMode_) return Ft897::cmdMode(mode, out);
    frame(out, {0x0A, 0x00, 0x00, 0x00, kFt897Mode});
    return false;
}

// ---- FT-100D ----

Ft100d::Ft100d() : RadioCommand("Yaesu FT-100D", true) {}

bool Ft100d::cmdMode(const std::string& mode, cmd_t& out) {
    // The codes match the FT-897's except for FM, which is 0x06 here and 0x08 there.
    unsigned char code = 0x01;
    if (mode == "LSB")
        code = 0x00;
    else if (mode == "FM")
        code = 0x06;
    else if (mode == "AM")
        code = 0x04;
    parameter_frame(out, code, kFt100Mode);
    return false;
}

bool Ft100d::cmdVfoMode(cmd_t& out) {
    parameter_frame(out, 0x00, kFt100VfoOrMemory);
    return false;
}

bool Ft100d::cmdMemMode(cmd_t& out) {
    parameter_frame(out, 0x01, kFt100VfoOrMemory);
    return false;
}

bool Ft100d::cmdFrequency(double hertz, cmd_t& out) {
    const auto whole = radio::whole_hertz(hertz, 100000.0, 450000000.0);
    if (!whole) return false;
    // Tens of hertz, truncated; the lowest pair of digits first.
    const int64_t tens = *whole / 10;
    // 14074006 Hz becomes 1407400 tens, sent as 00 74 40 01 and the opcode 0A: the pairs run
    // opposite to the FT-897's, and the last 6 Hz are dropped rather than rounded up.
    frame(out, {bcd_pair(tens), bcd_pair(tens / 100), bcd_pair(tens / 10000),
                bcd_pair(tens / 1000000), kFt100Frequency});
    return false;
}

bool Ft100d::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft100d::cmdPtt(bool on, cmd_t& out) {
    // One opcode covers both states and the parameter tells them apart, unlike the FT-897's pair
    // of opcodes.
    parameter_frame(out, on ? 0x01 : 0x00, kFt100Ptt);
    return false;
}

bool Ft100d::cmdAgc(const std::string&, cmd_t&) { return false; }

void Ft100d::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void Ft100d::getCapAgc(std::string& out) { out.clear(); }

int Ft100d::onRxData(const std::vector<unsigned char>&) { return RADIO_EVENT_ACK; }

bool Ft100d::cmdCustomOpen(cmd_t&) { return false; }

bool Ft100d::cmdVolume(float, cmd_t&) { return false; }

bool Ft100d::cmdVfoSplit(bool on, cmd_t& out) {
    parameter_frame(out, on ? 0x01 : 0x00, kFt100Split);
    return false;
}
