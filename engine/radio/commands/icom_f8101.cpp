/*
 * Turns each setting into the body of a CI-V command and wraps it through send, which takes the
 * radio address at that moment. Replies come back through onRxData into one parser, which is
 * handed the same address object. A builder that returns false has written nothing to out.
 */
#include "commands/icom_f8101.h"

#include <optional>

#include "bus/log.h"
#include "commands/cat_text.h"

namespace civ = radio::civ;

F8101::F8101()
    : RadioCommand("Icom F8101", true),
      address_(0x8A, true),
      parser_(civ::DataReplyParser::Rules{civ::DataReplyParser::PttReply::command1A, false,
                                          "CMD_REJECTED serial errors detected"}) {}

void F8101::send(cmd_t& out, std::initializer_list<unsigned char> body) const {
    civ::frame(out, address_.byte(), body);
}

bool F8101::cmdMode(const std::string& mode, cmd_t& out) {
    // Optional because 00 is a real code (LSB in voice mode) and cannot stand for "unsupported".
    // The code depends on the data-mode flag as well as the name: USB gives 1A 36 00 19 in data
    // mode and 1A 36 00 01 in voice mode.
    std::optional<unsigned char> code;
    if (dataMode_) {
        if (mode == "LSB") code = 0x18;
        if (mode == "USB" || mode == "UNK") code = 0x19;
        if (!code) ULOG_DEBUG("MODE " << mode << " NOT SUPPORTED IN DATA MODE");
    } else {
        if (mode == "LSB") code = 0x00;
        if (mode == "USB") code = 0x01;
        if (mode == "AM") code = 0x02;
        if (mode == "CW") code = 0x03;
        if (mode == "RTTY") code = 0x04;
        if (!code) ULOG_DEBUG("MODE " << mode << " NOT SUPPORTED");
    }
    if (!code) return false;
    send(out, {0x1A, 0x36, 0x00, *code});
    return true;
}

bool F8101::cmdVfoMode(cmd_t& out) {
    send(out, {0x07, 0x00});
    return true;
}

bool F8101::cmdMemMode(cmd_t& out) {
    send(out, {0x07, 0x01});
    return true;
}

bool F8101::cmdFrequency(double hertz, cmd_t& out) {
    const auto whole = radio::whole_hertz(hertz, 30000.0, 30000000.0);
    if (!whole) return false;
    const auto f = civ::frequency_field(*whole, false);
    send(out, {0x1A, 0x35, f[0], f[1], f[2], f[3], f[4]});
    return true;
}

bool F8101::cmdTxFrequency(double, cmd_t&) { return false; }

bool F8101::cmdPtt(bool on, cmd_t& out) {
    send(out, {0x1A, 0x37, 0x00, static_cast<unsigned char>(on ? 0x02 : 0x00)});
    return true;
}

// The same command as cmdPtt without its two data bytes, which makes it a question; the answer
// comes through onRxData as 8 or 9.
bool F8101::cmdPttQuery(cmd_t& out) {
    send(out, {0x1A, 0x37});
    return true;
}

bool F8101::cmdAgc(const std::string& agc, cmd_t& out) {
    // Slow is the start value, so AGC-S and an unknown name both send 02, and only the unknown one
    // is logged. AGC-M, for example, is not known here and goes out as 1A 05 03 06 00 02.
    unsigned char code = 0x02;
    if (agc == "AGC-O")
        code = 0x00;
    else if (agc == "AGC-F")
        code = 0x01;
    else if (agc == "AGC-A")
        code = 0x03;
    else if (agc != "AGC-S")
        ULOG_DEBUG("unexpected AGC string passed in " << agc);
    send(out, {0x1A, 0x05, 0x03, 0x06, 0x00, code});
    return true;
}

void F8101::getCapModes(std::string& out) { out = "USB,LSB,AM"; }

void F8101::getCapAgc(std::string& out) { out = "AGC-F,AGC-S,AGC-A,AGC-O"; }

int F8101::onRxData(const std::vector<unsigned char>& data) {
    return parser_.feed(data, address_, __PRETTY_FUNCTION__);
}

bool F8101::cmdVolume(float level, cmd_t& out) {
    // This radio has its own level table; the other Icom sets use standard_levels, so the two
    // calls are not interchangeable.
    const auto field = civ::level_field(level, civ::f8101_levels());
    if (!field) return false;
    send(out, {0x14, 0x01, (*field)[0], (*field)[1]});
    return true;
}

bool F8101::cmdVfoSplit(bool on, cmd_t& out) {
    send(out, {0x1A, 0x05, 0x03, 0x17, 0x00, static_cast<unsigned char>(on ? 0x01 : 0x00)});
    return true;
}

void F8101::setCivAddress(int address) { address_.set(address); }
