// The Icom IC-7300 family (IC-7300, IC-705, IC-7600, IC-7610) and the
// F8101: the frames each builder writes, and the reply parser that reads
// data replies, the PTT state among them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_set_helpers.h"
#include "icom_test_support.h"

using namespace radio_test;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// Used for the frequency case that must be refused although NaN is neither below the lowest nor
// above the highest limit.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using IcomDataTest = CommandSetTest;

class IcomDataBuilders : public IcomDataTest, public ::testing::WithParamInterface<civ_case> {};

// The same check as for the generic design; these sets differ in the bytes they expect, not in how
// a case is run.
TEST_P(IcomDataBuilders, WriteTheirFrames) { check_frames(GetParam()); }

// Mode and data setting travel in one 26 00 frame: the mode, then 01 01 for data or 00 02 for
// voice, so LSB voice ends in 00 00 02. CW and UNK fall back to the USB code 01. The IC-7600 and
// IC-7610 select VFO and memory with D0 and D1, where the IC-7300 and IC-705 use 00 and 01. The
// upper limit is 55 MHz, checked before the fraction is dropped. Address 255 keeps the preset 94,
// but -1 is cut to its low byte and sent as FF.
INSTANTIATE_TEST_SUITE_P(
    Ic7300Family, IcomDataBuilders,
    ::testing::Values(
        civ_case{"Icom IC7300", 0xFF, "USB data", mode("USB"), frame("94", "26 00 01 01 01"),
                 true},
        civ_case{"Icom IC7300", 0xFF, "LSB voice", mode("LSB"), frame("94", "26 00 00 00 02"),
                 true, false},
        civ_case{"Icom IC7300", 0xFF, "CW", mode("CW"), frame("94", "26 00 01 01 01"), true},
        civ_case{"Icom IC7300", 0xFF, "UNK", mode("UNK"), frame("94", "26 00 01 01 01"), true},
        civ_case{"Icom IC7300", 0xFF, "AM voice", mode("AM"), frame("94", "26 00 02 00 02"), true,
                 false},
        civ_case{"Icom IC7300", 0xFF, "VFO", vfo_mode(), frame("94", "07 00"), true},
        civ_case{"Icom IC7300", 0xFF, "memory", mem_mode(), frame("94", "07 01"), true},
        civ_case{"Icom IC705", 0xFF, "VFO", vfo_mode(), frame("A4", "07 00"), true},
        civ_case{"Icom IC705", 0xFF, "memory", mem_mode(), frame("A4", "07 01"), true},
        civ_case{"Icom IC7600", 0xFF, "VFO", vfo_mode(), frame("7A", "07 D0"), true},
        civ_case{"Icom IC7600", 0xFF, "memory", mem_mode(), frame("7A", "07 D1"), true},
        civ_case{"Icom IC7610", 0xFF, "VFO", vfo_mode(), frame("98", "07 D0"), true},
        civ_case{"Icom IC7610", 0xFF, "memory", mem_mode(), frame("98", "07 D1"), true},
        civ_case{"Icom IC7300", 0xFF, "14.074 MHz", frequency(14074000.0),
                 frame("94", "05 00 40 07 14 00"), true},
        civ_case{"Icom IC7300", 0xFF, "lowest", frequency(30000.0),
                 frame("94", "05 00 00 03 00 00"), true},
        civ_case{"Icom IC7300", 0xFF, "highest", frequency(55000000.0),
                 frame("94", "05 00 00 00 55 00"), true},
        civ_case{"Icom IC7300", 0xFF, "below", frequency(29999.5), "", false},
        civ_case{"Icom IC7300", 0xFF, "above", frequency(55000000.5), "", false},
        civ_case{"Icom IC7300", 0xFF, "NaN", frequency(kNaN), "", false},
        civ_case{"Icom IC7300", 0xFF, "key", ptt(true), frame("94", "1C 00 01"), true},
        civ_case{"Icom IC7300", 0xFF, "unkey", ptt(false), frame("94", "1C 00 00"), true},
        civ_case{"Icom IC7300", 0xFF, "PTT query", ptt_query(), frame("94", "1C 00"), true},
        civ_case{"Icom IC7300", 0xFF, "AGC-F", agc("AGC-F"), frame("94", "16 12 01"), true},
        civ_case{"Icom IC7300", 0xFF, "AGC-M", agc("AGC-M"), frame("94", "16 12 02"), true},
        civ_case{"Icom IC7300", 0xFF, "AGC-S", agc("AGC-S"), frame("94", "16 12 03"), true},
        civ_case{"Icom IC7300", 0xFF, "volume 0", volume(0.0f), frame("94", "14 01 00 00"),
                 true},
        civ_case{"Icom IC7300", 0xFF, "volume 0.02", volume(0.02f), frame("94", "14 01 00 10"),
                 true},
        civ_case{"Icom IC7300", 0xFF, "volume half", volume(0.5f), frame("94", "14 01 01 30"),
                 true},
        civ_case{"Icom IC7300", 0xFF, "volume 1", volume(1.0f), frame("94", "14 01 02 55"),
                 true},
        civ_case{"Icom IC7300", 0xFF, "volume NaN", volume(std::nanf("")), "", false},
        civ_case{"Icom IC7300", 0xFF, "split on", split(true), frame("94", "0F 01"), true},
        civ_case{"Icom IC7300", 0xFF, "split off", split(false), frame("94", "0F 00"), true},
        civ_case{"Icom IC7300", 0xFF, "no TX frequency", tx_frequency(7e6), "", false},
        civ_case{"Icom IC7300", 255, "255 keeps 94", vfo_mode(), frame("94", "07 00"), true},
        civ_case{"Icom IC7300", 0x88, "88", vfo_mode(), frame("88", "07 00"), true},
        civ_case{"Icom IC7300", -1, "-1 is FF", vfo_mode(), frame("FF", "07 00"), true}));

// The F8101 puts most settings behind 1A. Its mode codes depend on the data mode: UNK is sent as
// USB data (19) but refused in voice, while AM is refused in data and sent as 02 in voice. Keying
// sends 02, not the 01 of the other sets. AGC-M has no code of its own and sends the 02 of AGC-S,
// not the fast code. Volumes use the second level table, so 0.02 already gives 139. Address 300
// leaves the preset 8A in place.
INSTANTIATE_TEST_SUITE_P(
    F8101, IcomDataBuilders,
    ::testing::Values(
        civ_case{"Icom F8101", 0xFF, "USB data", mode("USB"), frame("8A", "1A 36 00 19"), true},
        civ_case{"Icom F8101", 0xFF, "LSB data", mode("LSB"), frame("8A", "1A 36 00 18"), true},
        civ_case{"Icom F8101", 0xFF, "UNK data", mode("UNK"), frame("8A", "1A 36 00 19"), true},
        civ_case{"Icom F8101", 0xFF, "AM data", mode("AM"), "", false},
        civ_case{"Icom F8101", 0xFF, "RTTY voice", mode("RTTY"), frame("8A", "1A 36 00 04"), true,
                 false},
        civ_case{"Icom F8101", 0xFF, "CW voice", mode("CW"), frame("8A", "1A 36 00 03"), true,
                 false},
        civ_case{"Icom F8101", 0xFF, "AM voice", mode("AM"), frame("8A", "1A 36 00 02"), true,
                 false},
        civ_case{"Icom F8101", 0xFF, "UNK voice", mode("UNK"), "", false, false},
        civ_case{"Icom F8101", 0xFF, "FM voice", mode("FM"), "", false, false},
        civ_case{"Icom F8101", 0xFF, "7.1 MHz", frequency(7100000.0),
                 frame("8A", "1A 35 00 00 10 07 00"), true},
        civ_case{"Icom F8101", 0xFF, "highest", frequency(30000000.0),
                 frame("8A", "1A 35 00 00 00 30 00"), true},
        civ_case{"Icom F8101", 0xFF, "above", frequency(30000001.0), "", false},
        civ_case{"Icom F8101", 0xFF, "key", ptt(true), frame("8A", "1A 37 00 02"), true},
        civ_case{"Icom F8101", 0xFF, "unkey", ptt(false), frame("8A", "1A 37 00 00"), true},
        civ_case{"Icom F8101", 0xFF, "PTT query", ptt_query(), frame("8A", "1A 37"), true},
        civ_case{"Icom F8101", 0xFF, "AGC-O", agc("AGC-O"), frame("8A", "1A 05 03 06 00 00"), true},
        civ_case{"Icom F8101", 0xFF, "AGC-F", agc("AGC-F"), frame("8A", "1A 05 03 06 00 01"), true},
        civ_case{"Icom F8101", 0xFF, "AGC-S", agc("AGC-S"), frame("8A", "1A 05 03 06 00 02"), true},
        civ_case{"Icom F8101", 0xFF, "AGC-A", agc("AGC-A"), frame("8A", "1A 05 03 06 00 03"), true},
        civ_case{"Icom F8101", 0xFF, "AGC-M", agc("AGC-M"), frame("8A", "1A 05 03 06 00 02"), true},
        civ_case{"Icom F8101", 0xFF, "split on", split(true), frame("8A", "1A 05 03 17 00 01"),
                 true},
        civ_case{"Icom F8101", 0xFF, "split off", split(false), frame("8A", "1A 05 03 17 00 00"),
                 true},
        civ_case{"Icom F8101", 0xFF, "volume 0", volume(0.0f), frame("8A", "14 01 00 00"), true},
        civ_case{"Icom F8101", 0xFF, "volume 0.02", volume(0.02f), frame("8A", "14 01 01 39"),
                 true},
        civ_case{"Icom F8101", 0xFF, "volume 0.2", volume(0.2f), frame("8A", "14 01 01 75"), true},
        civ_case{"Icom F8101", 0xFF, "volume half", volume(0.5f), frame("8A", "14 01 02 05"),
                 true},
        civ_case{"Icom F8101", 0xFF, "volume 1", volume(1.0f), frame("8A", "14 01 02 55"), true},
        civ_case{"Icom F8101", 300, "300 keeps 8A", vfo_mode(), frame("8A", "07 00"), true}));

// The F8101 stands apart from the family: FM is missing from its modes, matching the refused FM
// case above, and its AGC list has AGC-A and AGC-O but no AGC-M, although the builder still
// accepts that name.
TEST_F(IcomDataTest, NamesPresetsAndCapabilities) {
    struct row {
        const char* set;
        const char* modes;
        const char* agc;
    };
    for (const row& r :
         {row{"Icom IC7300", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom IC705", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom IC7600", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom IC7610", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom F8101", "USB,LSB,AM", "AGC-F,AGC-S,AGC-A,AGC-O"}}) {
        check_capabilities(r.set, r.modes, r.agc);
    }
}

// Unlike the Icom Generic and IC-7200, which warn, these sets report an unknown AGC name at debug
// level, so nothing is seen until debugging is switched on.
TEST_F(IcomDataTest, UnknownAgcNamesAreLoggedWhileDebugging) {
    struct row {
        const char* set;
        const char* name;
        const char* text;
    };
    // The two texts differ because the outcome does: the IC-7300 falls back to fast, while the
    // F8101 sends the code of AGC-S for AGC-M.
    for (const row& r :
         {row{"Icom IC7300", "AGC-X", "unexpected AGC value AGC-X using default fast"},
          row{"Icom F8101", "AGC-M", "unexpected AGC string passed in AGC-M"}}) {
        auto set = command_set(r.set);
        cmd_t out;
        // Set for each row, since the row before ends with debugging on.
        bus::set_debug_enabled(false);
        set->cmdAgc(r.name, out);
        EXPECT_FALSE(log.has(r.text)) << r.set;
        bus::set_debug_enabled(true);
        set->cmdAgc(r.name, out);
        EXPECT_EQ(log.count(r.text), 1u) << r.set;
        // Exactly one debug line in total: the first call left nothing behind and the second wrote
        // nothing else at that level.
        EXPECT_EQ(log.count("[DEBUG]"), 1u) << r.set << log.text();
        // Both rows write to the same log, and the counts of the second must start from zero.
        log.clear();
    }
}

TEST_F(IcomDataTest, UnsupportedModesAreLoggedByTheF8101) {
    auto set = command_set("Icom F8101");
    cmd_t out;
    // A new set is in data mode, which is why AM is refused here; the same name is accepted in
    // voice mode.
    set->cmdMode("AM", out);
    EXPECT_EQ(log.count("MODE AM NOT SUPPORTED IN DATA MODE"), 1u) << log.text();
    // The order matters for UNK: in data mode it would be sent as USB data, so it is refused only
    // after this call.
    set->setDataModeOff();
    set->cmdMode("UNK", out);
    EXPECT_EQ(log.count("MODE UNK NOT SUPPORTED"), 1u) << log.text();
    // Both refused commands were given the same buffer, and it must still be empty at the end.
    EXPECT_TRUE(out.empty());
}

// ---- the data parser (IC-7300 family, F8101) ----

struct data_case {
    const char* set;
    const char* what;
    std::string bytes;  // one byte per call
    // Besides 0, 1 and -1 as in the OK / NG parser, 8 reports a keyed transmitter and 9 one that
    // is not keyed.
    std::vector<int> results;
    // Left empty, it requires the log to stay empty for the whole case, not merely that nothing is
    // checked.
    std::string logged = "";   // logged once
    // Compared as a whole, so an empty string means that nothing may be printed.
    std::string printed = "";  // on standard output
};

// The set is printed too because labels such as "ok" and "keyed" occur for both the IC-7300 and
// the F8101.
void PrintTo(const data_case& c, std::ostream* os) { *os << c.set << ": " << c.what; }

class DataParser : public IcomDataTest, public ::testing::WithParamInterface<data_case> {};

TEST_P(DataParser, DecodesRepliesAndThePttState) {
    const auto& c = GetParam();
    // No address is set, so the replies have to carry the presets, 94 for the IC-7300 and 8A for
    // the F8101.
    auto set = command_set(c.set);
    std::vector<int> results;
    // Capturing starts before the first byte and ends with GetCapturedStdout below. Some
    // diagnostics of this parser go to standard output and not to the log, so both are checked.
    CaptureStdout();
    // The results line up with the bytes one to one, which shows at which byte the parser reports
    // something.
    for (const unsigned char b : from_hex(c.bytes)) results.push_back(set->onRxData({b}));
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    EXPECT_EQ(results, c.results);
    if (c.logged.empty())
        EXPECT_EQ(log.text(), "");
    else
        EXPECT_EQ(log.count(c.logged), 1u) << log.text();
}

// A PTT reply needs its full length: 1C 00 01 gives 8, but 1C 00 alone gives -1 at FD, with the
// command printed in decimal (28 is 1C). For the F8101 the state is the last byte of 1A 37 00 02,
// and 02 means keyed. A stray 00 after OK gives -1 at once, yet the parser keeps waiting for the
// end of the frame, so FD still yields 1. The F8101 skips foreign addresses and bad preambles
// without a log line; the IC-7300 logs them. A frame addressed to the radio is ignored even if it
// reads like a PTT state.
INSTANTIATE_TEST_SUITE_P(
    Replies, DataParser,
    ::testing::Values(
        data_case{"Icom IC7300", "ok", "FE FE E0 94 FB FD", {0, 0, 0, 0, 0, 1}},
        data_case{"Icom IC7300", "ng", "FE FE E0 94 FA FD", {0, 0, 0, 0, 0, -1}, "cmd NACK!"},
        data_case{"Icom IC7300", "keyed", "FE FE E0 94 1C 00 01 FD", {0, 0, 0, 0, 0, 0, 0, 8}},
        data_case{"Icom IC7300", "not keyed", "FE FE E0 94 1C 00 00 FD", {0, 0, 0, 0, 0, 0, 0, 9}},
        data_case{"Icom IC7300", "short PTT reply", "FE FE E0 94 1C 00 FD",
                  {0, 0, 0, 0, 0, 0, -1}, "", "DEBUG: cmd not handled: 28\n"},
        data_case{"Icom IC7300", "data after OK", "FE FE E0 94 FB 00 FD", {0, 0, 0, 0, 0, -1, 1},
                  "", "DEBUG: unexpected byte waiting for EOM: 0x0\n"},
        data_case{"Icom IC7300", "addressed to the radio", "FE FE 94 E0 1C 00 01 FD",
                  std::vector<int>(8, 0)},
        data_case{"Icom IC7300", "another radio", "FE FE E0 98 FB FD", std::vector<int>(6, 0),
                  "unexpected byte waiting for FMADDR: \\x98"},
        data_case{"Icom IC7300", "bad second preamble", "FE 0D FE FE E0 94 FB FD",
                  {0, 0, 0, 0, 0, 0, 0, 1}, "unexpected byte waiting for P2: \\x0D"},
        data_case{"Icom F8101", "keyed", "FE FE E0 8A 1A 37 00 02 FD",
                  {0, 0, 0, 0, 0, 0, 0, 0, 8}},
        data_case{"Icom F8101", "not keyed", "FE FE E0 8A 1A 37 00 00 FD",
                  {0, 0, 0, 0, 0, 0, 0, 0, 9}},
        data_case{"Icom F8101", "short PTT reply", "FE FE E0 8A 1A 37 00 FD",
                  {0, 0, 0, 0, 0, 0, 0, -1}, "cmd not handled: \\x1A"},
        data_case{"Icom F8101", "ng", "FE FE E0 8A FA FD", {0, 0, 0, 0, 0, -1},
                  "CMD_REJECTED serial errors detected"},
        data_case{"Icom F8101", "ok", "FE FE E0 8A FB FD", {0, 0, 0, 0, 0, 1}},
        data_case{"Icom F8101", "another radio, silently", "FE FE E0 94 FB FD",
                  std::vector<int>(6, 0)},
        data_case{"Icom F8101", "bad second preamble, silently", "FE 0D", {0, 0}}));

// In the second call the OK alone would give 1, but the PTT reply behind it replaces that with 9.
// A caller that passes several replies at once sees just the last outcome, whereas the OK / NG
// parser of the Icom Generic returns the first.
TEST_F(IcomDataTest, AWholeReplyInOneCallDecidesOnceAfterItsLastByte) {
    auto set = command_set("Icom IC7300");
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 1C 00 01 FD")), 8);
    // Two replies in one call: the state at the end decides.
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 FB FD FE FE E0 94 1C 00 00 FD")), 9);
}

TEST_F(IcomDataTest, TheIc7300AddressDecidesWhichRepliesCount) {
    auto set = command_set("Icom IC7300");
    // From here on 88 replaces the preset, so the reply from 94 below is ignored with 0 rather
    // than reported as a failure.
    set->setCivAddress(0x88);
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 88 FB FD")), 1);
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 FB FD")), 0);
    // The parser cuts -1 to FF just as the builders do, so sending and receiving agree on the
    // address.
    set->setCivAddress(-1);
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 FF FB FD")), 1);
    // The F8101 keeps a negative address whole: no reply matches it.
    auto f8101 = command_set("Icom F8101");
    // The received byte FF counts as 255 and is compared with -1, so the two differ and the reply
    // is skipped.
    f8101->setCivAddress(-1);
    EXPECT_EQ(f8101->onRxData(from_hex("FE FE E0 FF FB FD")), 0);
}

// A reply that has lost its FD must not grow without bound. The parser gives up once more than 256
// data bytes have arrived and starts again at the preamble.
TEST_F(IcomDataTest, AnEndlessDataReplyIsDropped) {
    auto set = command_set("Icom IC7300");
    // Preamble, addresses and command are valid, so the zeros that follow are collected as data;
    // no FD is among them to end the reply.
    std::vector<unsigned char> noise = from_hex("FE FE E0 94 1C");
    noise.insert(noise.end(), 300, 0x00);
    // Dropping the reply gives 0, not -1. The zeros left over after the drop are no preamble and
    // are skipped, which is why the message below is logged once.
    EXPECT_EQ(set->onRxData(noise), 0);
    EXPECT_EQ(log.count("reply dropped: more than 256 data bytes"), 1u) << log.text();
    // The parser is back at the start of a frame.
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 1C 00 01 FD")), 8);
}

}  // namespace
