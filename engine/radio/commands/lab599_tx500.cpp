/*
 * Builds the TX-500's ";" commands and turns its replies into radio events. A builder that wants
 * confirmation leaves the expected reply in readBack_, and onRxData feeds the received bytes to
 * that same matcher, reporting an event once the reply is complete. The matcher holds one expected
 * reply at a time, so a later builder replaces what an earlier one awaited.
 */
#include "commands/lab599_tx500.h"

#include "bus/log.h"
#include "commands/cat_text.h"
#include "commands/kenwood_text.h"

using radio::set_then_read;
namespace kt = radio::kenwood_text;

namespace {

radio::ReadBackMatcher::Rules tx500_rules() {
    auto rules = kt::streaming_rules(';', '.');
    // The TX-500 idles after a reply's last byte instead of starting over.
    rules.wrapIndex = false;
    rules.oneReportPerCall = true;
    return rules;
}

}  // namespace

Tx500::Tx500() : RadioCommand("Lab599 TX-500", true), readBack_(tx500_rules()) {}

bool Tx500::cmdMode(const std::string& mode, cmd_t& out) {
    const char code = dataMode_ ? '6' : kt::mode_code(mode);
    return set_then_read(readBack_, out, std::string("MD") + code + ";", "MD;");
}

bool Tx500::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0;", "FR;"); }

bool Tx500::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FR1;", "FR;"); }

bool Tx500::cmdFrequency(double hertz, cmd_t& out) {
    return kt::frequency(readBack_, hertz, true, out);
}

bool Tx500::cmdTxFrequency(double, cmd_t&) {
    // Forgets the reply awaited for an earlier command, so a late answer to it raises no event.
    readBack_.clear();
    return false;
}

bool Tx500::cmdPtt(bool on, cmd_t& out) { return kt::ptt(readBack_, on, dataMode_, out); }

bool Tx500::cmdPttQuery(cmd_t& out) {
    // Any IF reply; the leading ";" ends whatever the radio was taking.
    readBack_.expect("IF" + std::string(35, '.') + ";");
    radio::append(out, ";IF;");
    return true;
}

bool Tx500::cmdAgc(const std::string& agc, cmd_t& out) {
    // "001" serves AGC-F and also any unknown name, which is logged but still sent.
    const char* level = "001";
    if (agc == "AGC-O")
        level = "000";
    else if (agc == "AGC-S")
        level = "020";
    else if (agc != "AGC-F")
        ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    return set_then_read(readBack_, out, std::string("GT") + level + ";", "GT;");
}

void Tx500::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

void Tx500::getCapAgc(std::string& out) { out = "AGC-O,AGC-F,AGC-S"; }

int Tx500::onRxData(const std::vector<unsigned char>& data) {
    const auto reply = readBack_.feed(data, __PRETTY_FUNCTION__);
    if (!reply) return RADIO_EVENT_NONE;
    // Only cmdPtt and cmdPttQuery await an IF reply. After cmdPtt byte 28 must equal the commanded
    // state; after the query it may be anything, so the event is taken from the received text, and
    // whatever is not '1' counts as unkeyed.
    if (reply->compare(0, 2, "IF") == 0)
        return reply->size() > 28 && (*reply)[28] == '1' ? RADIO_EVENT_PTT_KEYED
                                                         : RADIO_EVENT_PTT_UNKEYED;
    return RADIO_EVENT_ACK;
}

bool Tx500::cmdVolume(float level, cmd_t& out) {
    return kt::volume(readBack_, level, 100.0, "AG", 3, ';', "AG0;", out);
}

bool Tx500::cmdVfoSplit(bool on, cmd_t& out) { return kt::split(readBack_, on, out); }
