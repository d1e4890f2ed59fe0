/*
 * Builds ASCII commands and, for most settings, appends the query whose reply proves that the
 * setting took hold. The matcher readBack_ links the two directions: a builder tells it what to
 * expect, and onRxData feeds it what arrives. A later builder changes that expectation, so the
 * matcher is about the latest command.
 */
#include "commands/kenwood_generic.h"

#include "bus/log.h"
#include "commands/cat_text.h"
#include "commands/kenwood_text.h"

using radio::set_then_read;
namespace kt = radio::kenwood_text;

KenwoodGeneric::KenwoodGeneric() : RadioCommand("Kenwood Generic", true) {}

bool KenwoodGeneric::cmdMode(const std::string& mode, cmd_t& out) {
    return set_then_read(readBack_, out, std::string("MD") + kt::mode_code(mode) + ";", "MD;");
}

bool KenwoodGeneric::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0;", "FR;"); }

bool KenwoodGeneric::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FR1;", "FR;"); }

bool KenwoodGeneric::cmdFrequency(double hertz, cmd_t& out) {
    return kt::frequency(readBack_, hertz, true, out);
}

// There is no such command here, yet the matcher is cleared, so that a reply to an earlier setting
// is no longer waited for.
bool KenwoodGeneric::cmdTxFrequency(double, cmd_t&) {
    readBack_.clear();
    return false;
}

bool KenwoodGeneric::cmdPtt(bool on, cmd_t& out) { return kt::ptt(readBack_, on, dataMode_, out); }

bool KenwoodGeneric::cmdAgc(const std::string& agc, cmd_t& out) {
    // AGC-F sends "GT004;GT;" and AGC-S sends "GT002;GT;". Any other name, AGC-M included, is
    // logged and sent as "GT001;GT;", not refused.
    char code = '1';
    if (agc == "AGC-F")
        code = '4';
    else if (agc == "AGC-S")
        code = '2';
    else
        ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    return set_then_read(readBack_, out, std::string("GT00") + code + ";", "GT;");
}

void KenwoodGeneric::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void KenwoodGeneric::getCapAgc(std::string& out) { out = "AGC-F,AGC-S"; }

int KenwoodGeneric::onRxData(const std::vector<unsigned char>& data) {
    return readBack_.feed(data) ? RADIO_EVENT_ACK : RADIO_EVENT_NONE;
}

bool KenwoodGeneric::cmdVolume(float level, cmd_t& out) {
    return kt::volume(readBack_, level, 100.0, "AG", 3, ';', "AG0;", out);
}

bool KenwoodGeneric::cmdVfoSplit(bool on, cmd_t& out) { return kt::split(readBack_, on, out); }
