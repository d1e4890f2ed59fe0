/*
 * Holds three command sets that share the Kenwood text helpers but differ in codes, terminator and
 * the way a command is confirmed. Most builders append a set command with its query and give
 * readBack_ the expected reply; onRxData then reports RADIO_EVENT_ACK when feed finds it and
 * RADIO_EVENT_NONE otherwise. Return values need care: a builder can append bytes and still return
 * false when it sets up no read-back.
 */
#include "commands/kenwood_models.h"

#include "bus/log.h"
#include "commands/cat_text.h"
#include "commands/kenwood_text.h"

using radio::set_then_read;
namespace kt = radio::kenwood_text;

// ---- TS-590 ----

Ts590::Ts590() : RadioCommand("Kenwood TS-590", true) {}

// Sends mode and data mode together, ending in "DA1;" for data and "DA0;" for voice. No query
// follows and the matcher is cleared, so the result is false although out has been filled.
bool Ts590::cmdMode(const std::string& mode, cmd_t& out) {
    readBack_.clear();
    radio::append(out, std::string("MD") + kt::mode_code(mode) + ";DA" + (dataMode_ ? '1' : '0') +
                           ";");
    return false;
}

bool Ts590::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0;", "FR;"); }

bool Ts590::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FR1;", "FR;"); }

bool Ts590::cmdFrequency(double hertz, cmd_t& out) {
    return kt::frequency(readBack_, hertz, true, out);
}

bool Ts590::cmdTxFrequency(double, cmd_t&) {
    readBack_.clear();
    return false;
}

bool Ts590::cmdPtt(bool on, cmd_t& out) { return kt::ptt(readBack_, on, dataMode_, out); }

bool Ts590::cmdAgc(const std::string& agc, cmd_t& out) {
    // The codes are the radio's own and are not those of the generic set: AGC-F gives "GC2;GC;"
    // and AGC-S gives "GC1;GC;". An unknown name is logged and sent as slow.
    char code = '1';
    if (agc == "AGC-F")
        code = '2';
    else if (agc != "AGC-S")
        ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    return set_then_read(readBack_, out, std::string("GC") + code + ";", "GC;");
}

void Ts590::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void Ts590::getCapAgc(std::string& out) { out = "AGC-F,AGC-S"; }

int Ts590::onRxData(const std::vector<unsigned char>& data) {
    return readBack_.feed(data) ? RADIO_EVENT_ACK : RADIO_EVENT_NONE;
}

// Leaves the AGC at 2, the code cmdAgc uses for AGC-F, and ends with AI0, which turns off the
// radio's unasked status messages. As in cmdMode, nothing is read back, so the result is false
// with bytes in out.
bool Ts590::cmdCustomOpen(cmd_t& out) {
    readBack_.clear();
    radio::append(out, "GC3;GC2;AI0;");
    return false;
}

bool Ts590::cmdVolume(float level, cmd_t& out) {
    // 255.0 and 4 belong to this radio; the TK-90 and Flex sets pass 100.0 and 3, so the calls
    // cannot be copied between sets.
    return kt::volume(readBack_, level, 255.0, "AG", 4, ';', "AG0;", out);
}

bool Ts590::cmdVfoSplit(bool on, cmd_t& out) { return kt::split(readBack_, on, out); }

// ---- TK-90 ----

Tk_90::Tk_90() : RadioCommand("Kenwood TK-90", true), readBack_(kt::streaming_rules('\r', {})) {}

bool Tk_90::cmdMode(const std::string& mode, cmd_t& out) {
    char code = '6';
    // Data mode always sends 6, whatever the mode name. In voice mode LSB is 1, AM is 5 and every
    // other name is 2, so USB gives "MD2" and then "MD", each ended by a carriage return.
    if (!dataMode_) code = mode == "LSB" ? '1' : mode == "AM" ? '5' : '2';
    ULOG_EXTRA("setting radio mode to " << code);
    return set_then_read(readBack_, out, std::string("MD") + code + "\r", "MD\r");
}

bool Tk_90::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0\r", "FR\r"); }

// Sends the same FR0 command as cmdVfoMode; FR1, used by the other two sets, is not sent to this
// radio.
bool Tk_90::cmdMemMode(cmd_t& out) { return cmdVfoMode(out); }

bool Tk_90::cmdFrequency(double hertz, cmd_t& out) {
    const auto set = kt::frequency_set(hertz, '\r');
    // A refused frequency stops at the first test, so neither out nor the matcher is touched here.
    return set && set_then_read(readBack_, out, *set, "FA\r");
}

bool Tk_90::cmdTxFrequency(double, cmd_t&) { return false; }

bool Tk_90::cmdPtt(bool on, cmd_t& out) {
    // The radio echoes the command itself.
    const char* command = on ? (dataMode_ ? "TX1\r" : "TX0\r") : "RX\r";
    // The expected text is the command with its carriage return, so no query is added, unlike the
    // settings above.
    readBack_.expect(command);
    radio::append(out, command);
    return true;
}

bool Tk_90::cmdAgc(const std::string&, cmd_t&) { return false; }

void Tk_90::getCapModes(std::string& out) { out = "USB,LSB,AM"; }

void Tk_90::getCapAgc(std::string& out) { out.clear(); }

int Tk_90::onRxData(const std::vector<unsigned char>& data) {
    return readBack_.feed(data, __PRETTY_FUNCTION__) ? RADIO_EVENT_ACK : RADIO_EVENT_NONE;
}

bool Tk_90::cmdVolume(float level, cmd_t& out) {
    return kt::volume(readBack_, level, 100.0, "AG", 3, '\r', "AG\r", out);
}

bool Tk_90::cmdVfoSplit(bool, cmd_t&) { return false; }

// ---- Flex 6000 ----

Flex6000::Flex6000() : RadioCommand("Flex 6000", true), readBack_(kt::streaming_rules(';', '.')) {}

bool Flex6000::cmdMode(const std::string& mode, cmd_t& out) {
    // USB is the start value and covers each name not tested below. The data flag picks the second
    // code of a pair: LSB is 09 instead of 00, FM 12 instead of 05. AM has no pair and sends 06
    // either way, so data mode is not set with it.
    const char* code = dataMode_ ? "07" : "01";
    if (mode == "LSB")
        code = dataMode_ ? "09" : "00";
    else if (mode == "FM")
        code = dataMode_ ? "12" : "05";
    else if (mode == "AM")
        code = "06";
    return set_then_read(readBack_, out, std::string("ZZMD") + code + ";", "ZZMD;");
}

bool Flex6000::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0;", "FR;"); }

bool Flex6000::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FR1;", "FR;"); }

bool Flex6000::cmdFrequency(double hertz, cmd_t& out) {
    return kt::frequency(readBack_, hertz, false, out);
}

// Unlike the TS-590 set, this leaves the matcher alone, so a reply still awaited from an earlier
// command can be matched.
bool Flex6000::cmdTxFrequency(double, cmd_t&) { return false; }

bool Flex6000::cmdPtt(bool on, cmd_t& out) { return kt::ptt(readBack_, on, dataMode_, out); }

bool Flex6000::cmdAgc(const std::string& agc, cmd_t& out) {
    // Slow is the start value, so an unknown name is logged and sent as "GT2;GT;". A higher digit
    // is faster here: 2 slow, 3 medium, 4 fast, with 0 for off.
    char code = '2';
    if (agc == "AGC-O")
        code = '0';
    else if (agc == "AGC-F")
        code = '4';
    else if (agc == "AGC-M")
        code = '3';
    else if (agc != "AGC-S")
        ULOG_DEBUG("unexpected AGC string passed in " << agc);
    return set_then_read(readBack_, out, std::string("GT") + code + ";", "GT;");
}

void Flex6000::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void Flex6000::getCapAgc(std::string& out) { out = "AGC-O,AGC-F,AGC-M,AGC-S"; }

int Flex6000::onRxData(const std::vector<unsigned char>& data) {
    return readBack_.feed(data, __PRETTY_FUNCTION__) ? RADIO_EVENT_ACK : RADIO_EVENT_NONE;
}

bool Flex6000::cmdVolume(float level, cmd_t& out) {
    return kt::volume(readBack_, level, 100.0, "ZZAG", 3, ';', "ZZAG;", out);
}

// Uses the radio's own ZZSW command in place of the shared split helper: switching split on sends
// "ZZSW1;ZZSW;".
bool Flex6000::cmdVfoSplit(bool on, cmd_t& out) {
    return set_then_read(readBack_, out, on ? "ZZSW1;" : "ZZSW0;", "ZZSW;");
}
