/*
 * Serves four Icom models with one set of methods; they differ only in the Model row that each
 * constructor passes down. Commands are framed by send with the address current at that moment,
 * and replies go through onRxData into a parser that can also report the transmit state. The
 * builders that can refuse do so before writing, so false means out is unchanged.
 */
#include "commands/icom_ic7300.h"

#include "bus/log.h"
#include "commands/cat_text.h"

namespace civ = radio::civ;

const Ic7300::Model Ic7300::kModel = {"Icom IC7300", 0x94, 0x00, 0x01};
const Ic7300::Model Ic705::kModel = {"Icom IC705", 0xA4, 0x00, 0x01};
// The last two bytes of a row follow command 07: cmdVfoMode sends 07 D0 to an IC-7600 or IC-7610,
// but 07 00 to an IC-7300 or IC-705.
const Ic7300::Model Ic7600::kModel = {"Icom IC7600", 0x7A, 0xD0, 0xD1};
const Ic7300::Model Ic7610::kModel = {"Icom IC7610", 0x98, 0xD0, 0xD1};

Ic7300::Ic7300() : Ic7300(kModel) {}

Ic7300::Ic7300(const Model& model)
    : RadioCommand(model.name, true),
      model_(model),
      address_(model.presetAddress),
      parser_(civ::DataReplyParser::Rules{}) {}

Ic705::Ic705() : Ic7300(kModel) {}

Ic7600::Ic7600() : Ic7300(kModel) {}

Ic7610::Ic7610() : Ic7300(kModel) {}

void Ic7300::send(cmd_t& out, std::initializer_list<unsigned char> body) const {
    civ::frame(out, address_.byte(), body);
}

bool Ic7300::cmdMode(const std::string& mode, cmd_t& out) {
    // USB is the start value, so any name not tested below is sent as USB without a log line. USB
    // in data mode goes out as 26 00 01 01 01, LSB in voice mode as 26 00 00 00 02.
    unsigned char code = 0x01;
    if (mode == "LSB")
        code = 0x00;
    else if (mode == "AM")
        code = 0x02;
    else if (mode == "FM")
        code = 0x05;
    // Mode, data mode on or off, and the filter (1 wide for data, 2 voice).
    send(out, {0x26, 0x00, code, static_cast<unsigned char>(dataMode_ ? 0x01 : 0x00),
               static_cast<unsigned char>(dataMode_ ? 0x01 : 0x02)});
    return true;
}

bool Ic7300::cmdVfoMode(cmd_t& out) {
    send(out, {0x07, model_.vfoSelect});
    return true;
}

bool Ic7300::cmdMemMode(cmd_t& out) {
    send(out, {0x07, model_.memorySelect});
    return true;
}

bool Ic7300::cmdFrequency(double hertz, cmd_t& out) {
    const auto whole = radio::whole_hertz(hertz, 30000.0, 55000000.0);
    if (!whole) return false;
    const auto f = civ::frequency_field(*whole, false);
    send(out, {0x05, f[0], f[1], f[2], f[3], f[4]});
    return true;
}

bool Ic7300::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ic7300::cmdPtt(bool on, cmd_t& out) {
    send(out, {0x1C, 0x00, static_cast<unsigned char>(on ? 0x01 : 0x00)});
    return true;
}

// Same command bytes as cmdPtt but no state byte: 1C 00 asks, while 1C 00 01 keys the radio and 1C
// 00 00 releases it.
bool Ic7300::cmdPttQuery(cmd_t& out) {
    send(out, {0x1C, 0x00});
    return true;
}

bool Ic7300::cmdAgc(const std::string& agc, cmd_t& out) {
    // An unknown name is logged and still sent as fast (16 12 01), so this builder always
    // succeeds. AGC-O is such a name here.
    unsigned char code = 0x01;
    if (agc == "AGC-M")
        code = 0x02;
    else if (agc == "AGC-S")
        code = 0x03;
    else if (agc != "AGC-F")
        ULOG_DEBUG("unexpected AGC value " << agc << " using default fast");
    send(out, {0x16, 0x12, code});
    return true;
}

void Ic7300::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void Ic7300::getCapAgc(std::string& out) { out = "AGC-F,AGC-M,AGC-S"; }

int Ic7300::onRxData(const std::vector<unsigned char>& data) {
    return parser_.feed(data, address_, __PRETTY_FUNCTION__);
}

bool Ic7300::cmdVolume(float level, cmd_t& out) {
    const auto field = civ::level_field(level, civ::standard_levels());
    if (!field) return false;
    send(out, {0x14, 0x01, (*field)[0], (*field)[1]});
    return true;
}

bool Ic7300::cmdVfoSplit(bool on, cmd_t& out) {
    send(out, {0x0F, static_cast<unsigned char>(on ? 0x01 : 0x00)});
    return true;
}

// Affects both directions: later frames carry the new address, and onRxData hands the same object
// to the parser. Frames already built keep the old one.
void Ic7300::setCivAddress(int address) { address_.set(address); }
