/*
 * Builds the generic Yaesu text commands, mostly through the shared yaesu_text helpers. Confirmed
 * settings go out with the query that reads them back and leave the expected text in readBack_,
 * which onRxData then checks against the received bytes. Each confirmed setting replaces the reply
 * awaited before it.
 */
#include "commands/yaesu_generic.h"

#include "bus/log.h"
#include "commands/cat_text.h"
#include "commands/yaesu_text.h"

using radio::set_then_read;
namespace yt = radio::yaesu_text;

YaesuGeneric::YaesuGeneric()
    : RadioCommand("Yaesu Generic", true), readBack_(yt::matcher_rules()) {}

bool YaesuGeneric::cmdMode(const std::string& mode, cmd_t& out) {
    return yt::mode(readBack_, yt::mode_code(mode), out);
}

bool YaesuGeneric::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0;", "FR;"); }

bool YaesuGeneric::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FR4;", "FR;"); }

bool YaesuGeneric::cmdFrequency(double hertz, cmd_t& out) {
    return yt::frequency(readBack_, hertz, 8, 59999990.0, out);
}

// Leaves the matcher alone, so a reply still awaited from an earlier builder can complete.
bool YaesuGeneric::cmdTxFrequency(double, cmd_t&) { return false; }

bool YaesuGeneric::cmdPtt(bool on, cmd_t& out) {
    return set_then_read(readBack_, out, on ? "TX1;" : "TX0;", "TX;");
}

bool YaesuGeneric::cmdAgc(const std::string& agc, cmd_t& out) {
    // Only logs an unknown name; the same name still goes on to yt::agc.
    if (!yt::agc_code(agc)) ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    return yt::agc(readBack_, agc, out);
}

void YaesuGeneric::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void YaesuGeneric::getCapAgc(std::string& out) { out = "AGC-O,AGC-F,AGC-M,AGC-S"; }

int YaesuGeneric::onRxData(const std::vector<unsigned char>& data) {
    // A completed PTT reply gives the same 1 as any other; the keyed state is not reported
    // separately.
    return readBack_.feed(data, __PRETTY_FUNCTION__) ? 1 : 0;
}

bool YaesuGeneric::cmdCustomOpen(cmd_t& out) { return yt::custom_open(readBack_, out); }

bool YaesuGeneric::cmdVolume(float level, cmd_t& out) { return yt::volume(readBack_, level, out); }

bool YaesuGeneric::cmdVfoSplit(bool on, cmd_t& out) {
    return yt::unconfirmed(readBack_, on ? "FR0;FT3;" : "FR0;FT2;", out);
}
