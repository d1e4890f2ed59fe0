/*
 * Turns the controller's requests into CAT text for six Yaesu models and judges their replies.
 * Ft891 only writes: its builders return false and its onRxData ignores what arrives. In the other
 * sets a builder arms readBack_ with the expected reply, appends the set command and its query,
 * and returns true; onRxData then feeds received bytes to the same matcher until that reply is
 * complete. Ft991a and Ft2000 also turn a transmitter read-back into a PTT event, and Ft991a
 * remembers under pttLock_ which kind of command the reply belongs to.
 */
#include "commands/yaesu_text_models.h"

#include "bus/log.h"
#include "commands/cat_text.h"
#include "commands/yaesu_text.h"

using radio::set_then_read;
namespace yt = radio::yaesu_text;

namespace {

const char* const kModes = "USB,LSB,AM,FM";
// Keep these names in step with yt::agc_code: a level listed here without a code there would be
// sent as 3.
const char* const kAgcLevels = "AGC-O,AGC-F,AGC-M,AGC-S";

// A read-back of the transmitter state, "TX" and one digit: 0 is receive,
// any other digit transmit, whoever keyed (1 this station's CAT command, 2
// the radio itself: microphone, data jack, RTS/DTR). The report codes, or
// RADIO_EVENT_ACK for any other reply.
int transmitter_report(const std::string& reply) {
    // The length is tested first, so the index reads below stay inside the reply. "TX2;" gives
    // keyed, while "MD02;" fails on length and counts as a plain acknowledgement.
    if (reply.size() != 4 || reply.compare(0, 2, "TX") != 0 || reply[3] != ';' ||
        reply[2] < '0' || reply[2] > '9')
        return RADIO_EVENT_ACK;
    return reply[2] == '0' ? RADIO_EVENT_PTT_UNKEYED : RADIO_EVENT_PTT_KEYED;
}

}  // namespace

// ---- FT-891 ----

Ft891::Ft891() : RadioCommand("Yaesu FT891", true) {}

// Uses the voice codes whatever the data-mode flag says. False tells the caller that no reply is
// awaited, not that the command failed.
bool Ft891::cmdMode(const std::string& mode, cmd_t& out) {
    radio::append(out, std::string("MD0") + yt::mode_code(mode) + ";");
    return false;
}

bool Ft891::cmdVfoMode(cmd_t&) { return false; }

bool Ft891::cmdMemMode(cmd_t&) { return false; }

bool Ft891::cmdFrequency(double hertz, cmd_t& out) {
    // 7074000 Hz gives "FA007074000;". Out of range nothing is appended, and since the result is
    // false in both cases only `out` shows the difference.
    const auto whole = radio::whole_hertz(hertz, yt::kLowestHz, 56000000.0);
    if (whole) radio::append(out, "FA" + radio::fixed_digits(*whole, 9) + ";");
    return false;
}

bool Ft891::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft891::cmdPtt(bool on, cmd_t& out) {
    // TX1 keys and TX0 releases in voice and data mode alike.
    radio::append(out, on ? "TX1;" : "TX0;");
    return false;
}

// Has its own table instead of yt::agc_code because this set adds "AGC-A" as 4 and takes "AGC-MID"
// as a second name for 2. An unknown name is logged and keeps the initial 3.
bool Ft891::cmdAgc(const std::string& agc, cmd_t& out) {
    char code = '3';
    if (agc == "AGC-O")
        code = '0';
    else if (agc == "AGC-F")
        code = '1';
    else if (agc == "AGC-M" || agc == "AGC-MID")
        code = '2';
    else if (agc == "AGC-S")
        code = '3';
    else if (agc == "AGC-A")
        code = '4';
    else
        ULOG_DEBUG("unexpected AGC string passed in " << agc);
    radio::append(out, std::string("GT0") + code + ";");
    return false;
}

void Ft891::getCapModes(std::string& out) { out = kModes; }

void Ft891::getCapAgc(std::string& out) { out = "AGC-O,AGC-F,AGC-MID,AGC-S,AGC-A"; }

int Ft891::onRxData(const std::vector<unsigned char>&) { return 0; }

bool Ft891::cmdCustomOpen(cmd_t&) { return false; }

bool Ft891::cmdVolume(float level, cmd_t& out) {
    // The four digits include the 0 that the shared builder writes as part of "AG0": level 1.0
    // gives 255 and so "AG0255;AG0;". The answer to the trailing query is ignored by onRxData. NaN
    // appends nothing.
    const auto scaled = radio::scaled_volume(level, 255.0);
    if (scaled) radio::append(out, "AG" + radio::fixed_digits(*scaled, 4) + ";AG0;");
    return false;
}

bool Ft891::cmdVfoSplit(bool, cmd_t&) { return false; }

// ---- FT-991A ----

Ft991a::Ft991a() : RadioCommand("Yaesu FT991A", true), readBack_(yt::matcher_rules('?')) {}

bool Ft991a::cmdMode(const std::string& mode, cmd_t& out) {
    // Marks the reply as a setting's, so onRxData does not judge it as the outcome of an earlier
    // PTT command.
    await(Awaiting::setting);
    return yt::mode(readBack_, yt::data_mode_code(mode, dataMode_), out);
}

bool Ft991a::cmdVfoMode(cmd_t& out) {
    // The radio reads VFO selection 2 back as 0, and 3 as 1.
    await(Awaiting::setting);
    // Armed by hand because set_then_read expects the set text itself, and "FT2;" would never
    // match the "FT0;" that comes back.
    readBack_.expect("FT0;");
    radio::append(out, "FT2;FT;");
    return true;
}

bool Ft991a::cmdMemMode(cmd_t& out) {
    await(Awaiting::setting);
    readBack_.expect("FT1;");
    radio::append(out, "FT3;FT;");
    return true;
}

bool Ft991a::cmdFrequency(double hertz, cmd_t& out) {
    // A rejected frequency returns before awaiting_ changes, so a PTT command still waiting for
    // its read-back keeps its kind.
    if (!yt::frequency(readBack_, hertz, 9, 59999990.0, out)) return false;
    await(Awaiting::setting);
    return true;
}

bool Ft991a::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft991a::cmdPtt(bool on, cmd_t& out) {
    {
        // The kind and the marker change together under one lock, so the reader never sees one
        // without the other. The lock is released before the matcher is used.
        std::lock_guard<std::mutex> hold(pttLock_);
        awaiting_ = on ? Awaiting::keying : Awaiting::unkeying;
        if (!on) pttOffMarker_ = "TX0;";
    }
    // The wildcard lets any state digit complete the match. A refusal thus reaches onRxData as a
    // reply it can judge, rather than as silence.
    readBack_.expect("TX?;");
    radio::append(out, on ? "TX1;TX;" : "TX0;TX;");
    return true;
}

bool Ft991a::cmdPttQuery(cmd_t& out) {
    // A query has no wrong answer: marked as a setting, neither "TX0;" nor "TX1;" is turned down
    // as an opposite state.
    await(Awaiting::setting);
    readBack_.expect("TX?;");
    radio::append(out, "TX;");
    return true;
}

bool Ft991a::cmdAgc(const std::string& agc, cmd_t& out) {
    // Logged here because yt::agc replaces an unknown name with code 3 without a word.
    if (!yt::agc_code(agc)) ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    await(Awaiting::setting);
    return yt::agc(readBack_, agc, out);
}

void Ft991a::getCapModes(std::string& out) { out = kModes; }

void Ft991a::getCapAgc(std::string& out) { out = kAgcLevels; }

int Ft991a::onRxData(const std::vector<unsigned char>& data) {
    // Empty until the awaited reply is complete, so a reply split over several reads gives 0 for
    // each part but the last.
    const auto reply = readBack_.feed(data, __PRETTY_FUNCTION__);
    if (!reply) return 0;
    // The builders write awaiting_ and pttOffMarker_ on the controller's thread, while this runs
    // on the reader's.
    std::lock_guard<std::mutex> hold(pttLock_);
    // A PTT command read back in the opposite state did not take: no
    // result, so the driver writes it again and finally reports failure.
    if ((awaiting_ == Awaiting::keying && *reply == "TX0;") ||
        (awaiting_ == Awaiting::unkeying && *reply == "TX1;")) {
        ULOG_WARNING("PTT command not confirmed, the radio reads back "
                     << bus::escape_received(*reply));
        return 0;
    }
    // After a release, "TX0;" or "TX2;" ends here as a plain 1 and uses up the marker. "TX1;" was
    // turned down above and leaves the marker set for the retry.
    if (pttOffMarker_ == "TX0;") {
        pttOffMarker_.clear();
        return 1;
    }
    return transmitter_report(*reply);
}

bool Ft991a::cmdCustomOpen(cmd_t& out) {
    await(Awaiting::setting);
    return yt::custom_open(readBack_, out);
}

bool Ft991a::cmdVolume(float level, cmd_t& out) {
    // NaN returns early and leaves both the matcher and awaiting_ as they were.
    if (!yt::volume(readBack_, level, out)) return false;
    await(Awaiting::setting);
    return true;
}

bool Ft991a::cmdVfoSplit(bool on, cmd_t& out) {
    await(Awaiting::setting);
    return yt::unconfirmed(readBack_, on ? "FT3;" : "FT2;", out);
}

// Takes pttLock_ itself, so it must not be called with that lock held: std::mutex is not
// recursive.
void Ft991a::await(Awaiting what) {
    std::lock_guard<std::mutex> hold(pttLock_);
    awaiting_ = what;
}

// ---- FT2000 ----

Ft2000::Ft2000() : RadioCommand("Yaesu FT2000", true), readBack_(yt::matcher_rules()) {}

bool Ft2000::cmdMode(const std::string& mode, cmd_t& out) {
    return yt::mode(readBack_, yt::data_mode_code(mode, dataMode_), out);
}

// Expects "FT2;" back exactly as sent, unlike the FT-991A, which answers with another digit.
bool Ft2000::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FT2;", "FT;"); }

bool Ft2000::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FT3;", "FT;"); }

bool Ft2000::cmdFrequency(double hertz, cmd_t& out) {
    return yt::frequency(readBack_, hertz, 8, 59999990.0, out);
}

bool Ft2000::cmdTxFrequency(double, cmd_t&) { return false; }

// Awaits the exact state instead of a wildcard, so "TX2;" does not confirm a keying.
bool Ft2000::cmdPtt(bool on, cmd_t& out) {
    // A refusal reads back the other state, so the driver writes again and
    // finally reports failure.
    return set_then_read(readBack_, out, on ? "TX1;" : "TX0;", "TX;");
}

bool Ft2000::cmdPttQuery(cmd_t& out) {
    // The dot is this matcher's wildcard, as "?" is for the FT-991A, so whichever state the radio
    // is in completes the query.
    readBack_.expect("TX.;");
    radio::append(out, "TX;");
    return true;
}

bool Ft2000::cmdAgc(const std::string& agc, cmd_t& out) {
    if (!yt::agc_code(agc)) ULOG_DEBUG("unexpected AGC string passed in " << agc);
    return yt::agc(readBack_, agc, out);
}

void Ft2000::getCapModes(std::string& out) { out = kModes; }

void Ft2000::getCapAgc(std::string& out) { out = kAgcLevels; }

int Ft2000::onRxData(const std::vector<unsigned char>& data) {
    const auto reply = readBack_.feed(data, __PRETTY_FUNCTION__);
    if (!reply) return 0;
    ULOG_DEBUG("response is " << bus::escape_received(*reply));
    // A confirmed PTT command comes out as an event too: keying gives RADIO_EVENT_PTT_KEYED and
    // release RADIO_EVENT_PTT_UNKEYED. Other settings give RADIO_EVENT_ACK.
    return transmitter_report(*reply);
}

bool Ft2000::cmdCustomOpen(cmd_t& out) { return yt::custom_open(readBack_, out); }

bool Ft2000::cmdVolume(float level, cmd_t& out) { return yt::volume(readBack_, level, out); }

bool Ft2000::cmdVfoSplit(bool on, cmd_t& out) {
    return yt::unconfirmed(readBack_, on ? "FT3;" : "FT2;", out);
}

// ---- FTdx10 ----

Ftdx10::Ftdx10() : RadioCommand("Yaesu FTdx10", true), readBack_(yt::matcher_rules()) {}

bool Ftdx10::cmdMode(const std::string& mode, cmd_t& out) {
    return yt::mode(readBack_, yt::data_mode_code(mode, dataMode_), out);
}

bool Ftdx10::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FT2;", "FT;"); }

bool Ftdx10::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FT3;", "FT;"); }

bool Ftdx10::cmdFrequency(double hertz, cmd_t& out) {
    // 50313000 Hz goes out as "FA050313000;FA;". The limit is above the FT2000's, and anything
    // beyond it sends nothing.
    return yt::frequency(readBack_, hertz, 9, 75000000.0, out);
}

bool Ftdx10::cmdTxFrequency(double, cmd_t&) { return false; }

// Confirmed by the exact state text. There is no PTT query in this set, so the state is read back
// only after a command.
bool Ftdx10::cmdPtt(bool on, cmd_t& out) {
    return set_then_read(readBack_, out, on ? "TX1;" : "TX0;", "TX;");
}

bool Ftdx10::cmdAgc(const std::string& agc, cmd_t& out) {
    if (!yt::agc_code(agc)) ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    return yt::agc(readBack_, agc, out);
}

void Ftdx10::getCapModes(std::string& out) { out = kModes; }

void Ftdx10::getCapAgc(std::string& out) { out = kAgcLevels; }

int Ftdx10::onRxData(const std::vector<unsigned char>& data) {
    // Any completed read-back counts as 1 and its text is dropped, so a confirmed PTT command
    // gives an acknowledgement and no keyed or unkeyed event.
    return readBack_.feed(data, __PRETTY_FUNCTION__) ? 1 : 0;
}

bool Ftdx10::cmdCustomOpen(cmd_t& out) { return yt::custom_open(readBack_, out); }

bool Ftdx10::cmdVolume(float level, cmd_t& out) { return yt::volume(readBack_, level, out); }

bool Ftdx10::cmdVfoSplit(bool on, cmd_t& out) {
    return yt::unconfirmed(readBack_, on ? "FT3;" : "FT2;", out);
}

// ---- FT-710 ----

Ft710::Ft710() : RadioCommand("Yaesu FT710", true), readBack_(yt::matcher_rules()) {}

bool Ft710::cmdMode(const std::string& mode, cmd_t& out) {
    return yt::mode(readBack_, yt::data_mode_code(mode, dataMode_), out);
}

// This radio takes 0 and 1 directly and must repeat them, so the plain set-and-read builder is
// enough.
bool Ft710::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FT0;", "FT;"); }

bool Ft710::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FT1;", "FT;"); }

bool Ft710::cmdFrequency(double hertz, cmd_t& out) {
    return yt::frequency(readBack_, hertz, 9, 75000000.0, out);
}

bool Ft710::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft710::cmdPtt(bool on, cmd_t& out) {
    return set_then_read(readBack_, out, on ? "TX1;" : "TX0;", "TX;");
}

bool Ft710::cmdAgc(const std::string& agc, cmd_t& out) {
    if (!yt::agc_code(agc)) ULOG_DEBUG("unexpected AGC string passed in " << agc);
    return yt::agc(readBack_, agc, out);
}

void Ft710::getCapModes(std::string& out) { out = kModes; }

void Ft710::getCapAgc(std::string& out) { out = kAgcLevels; }

int Ft710::onRxData(const std::vector<unsigned char>& data) {
    return readBack_.feed(data, __PRETTY_FUNCTION__) ? 1 : 0;
}

bool Ft710::cmdCustomOpen(cmd_t& out) { return yt::custom_open(readBack_, out); }

bool Ft710::cmdVolume(float level, cmd_t& out) { return yt::volume(readBack_, level, out); }

bool Ft710::cmdVfoSplit(bool on, cmd_t& out) {
    // Uses the digits of this set's own FT commands, 1 and 0, where the FTdx10 sends 3 and 2.
    return yt::unconfirmed(readBack_, on ? "FT1;" : "FT0;", out);
}

// ---- FTdx3000D ----

Ftdx3000d::Ftdx3000d() : RadioCommand("Yaesu FTdx3000d", true), readBack_(yt::matcher_rules()) {}

bool Ftdx3000d::cmdMode(const std::string& mode, cmd_t& out) {
    return yt::mode(readBack_, yt::data_mode_code(mode, dataMode_), out);
}

// VFO and memory go through "FR" here, with 0 and 4 as the codes. "FT" is left to the split
// command.
bool Ftdx3000d::cmdVfoMode(cmd_t& out) { return set_then_read(readBack_, out, "FR0;", "FR;"); }

bool Ftdx3000d::cmdMemMode(cmd_t& out) { return set_then_read(readBack_, out, "FR4;", "FR;"); }

bool Ftdx3000d::cmdFrequency(double hertz, cmd_t& out) {
    // Eight digits hold the whole range, since the limit 59999990 has eight itself: 7074000 Hz
    // gives "FA07074000;FA;".
    return yt::frequency(readBack_, hertz, 8, 59999990.0, out);
}

bool Ftdx3000d::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ftdx3000d::cmdPtt(bool on, cmd_t& out) {
    return set_then_read(readBack_, out, on ? "TX1;" : "TX0;", "TX;");
}

bool Ftdx3000d::cmdAgc(const std::string& agc, cmd_t& out) {
    if (!yt::agc_code(agc)) ULOG_DEBUG("Unexpected AGC string passed in " << agc);
    return yt::agc(readBack_, agc, out);
}

void Ftdx3000d::getCapModes(std::string& out) { out = kModes; }

void Ftdx3000d::getCapAgc(std::string& out) { out = kAgcLevels; }

int Ftdx3000d::onRxData(const std::vector<unsigned char>& data) {
    return readBack_.feed(data, __PRETTY_FUNCTION__) ? 1 : 0;
}

bool Ftdx3000d::cmdCustomOpen(cmd_t& out) { return yt::custom_open(readBack_, out); }

bool Ftdx3000d::cmdVolume(float level, cmd_t& out) { return yt::volume(readBack_, level, out); }

bool Ftdx3000d::cmdVfoSplit(bool on, cmd_t& out) {
    // "FR0;" goes first in both cases, selecting the VFO as cmdVfoMode does, and both commands
    // leave in one write with no read-back.
    return yt::unconfirmed(readBack_, on ? "FR0;FT3;" : "FR0;FT2;", out);
}
