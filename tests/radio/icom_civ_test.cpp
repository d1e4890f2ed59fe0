// The Icom CI-V sets of the generic design (Icom Generic, IC-7000, IC-7100,
// IC-7200, IC-706MKII): the frequency and level fields, the frames each
// builder writes, and the OK / NG reply parser with its diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "command_set_helpers.h"
#include "commands/civ.h"
#include "icom_test_support.h"
#include "keying_fakes.h"

using namespace radio_test;
namespace civ = radio::civ;

namespace {

// Double NaN for the frequency cases; the volume cases take a float NaN from std::nanf. NaN
// compares false with both limits of a range, so a check that looks just for "too low" or "too
// high" would let it through. The builders have to refuse it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using IcomTest = CommandSetTest;

// ---- fields ----

TEST(CivFields, FrequencyInPackedBcdLowestPairFirst) {
    struct row {
        int64_t hertz;
        bool with100MHz;
        const char* field;
    };
    // Worked example: 7102500 padded to ten digits is 00 07 10 25 00, and sent lowest pair first
    // it becomes 00 25 10 07 00. The fifth byte holds the 1 GHz and 100 MHz digits and is filled
    // when with100MHz is set. The two 145500000 rows differ in that byte alone: 01 with the flag,
    // 00 without it, where the 100 MHz digit is dropped without an error.
    for (const row& r : {row{14070000, false, "00 00 07 14 00"}, row{7102500, false, "00 25 10 07 00"},
                         row{30000, false, "00 00 03 00 00"}, row{14074000, false, "00 40 07 14 00"},
                         row{145500000, true, "00 00 50 45 01"},
                         row{450000000, true, "00 00 00 50 04"},
                         row{145500000, false, "00 00 50 45 00"}}) {
        const auto f = civ::frequency_field(r.hertz, r.with100MHz);
        EXPECT_EQ(hex_of(std::vector<unsigned char>(f.begin(), f.end())), r.field) << r.hertz;
    }
}

// A level is four decimal digits in two bytes, highest pair first, the opposite order to a
// frequency: 130 is 01 30. The tables move in volume steps of 0.02, so 0.5 takes entry 25, which
// is 130 in the standard table and 205 in the F8101 one. Below the first step (0.019) the level is
// 0. At 0.99 the top entry, 255, is already expected, not the 250 of entry 49. Volumes outside 0
// to 1 are clamped to the ends.
TEST(CivFields, VolumeThroughTheLevelTables) {
    struct row {
        float volume;
        const char* standard;
        const char* f8101;
    };
    for (const row& r : {row{0.0f, "00 00", "00 00"}, row{0.019f, "00 00", "00 00"},
                         row{0.02f, "00 10", "01 39"}, row{0.2f, "00 55", "01 75"},
                         row{0.5f, "01 30", "02 05"}, row{0.99f, "02 55", "02 55"},
                         row{1.0f, "02 55", "02 55"}, row{-0.5f, "00 00", "00 00"},
                         row{1.5f, "02 55", "02 55"}}) {
        const auto s = civ::level_field(r.volume, civ::standard_levels());
        const auto f = civ::level_field(r.volume, civ::f8101_levels());
        // ASSERT, not EXPECT: it leaves the test when either field is missing, so the dereferences
        // below don't run on an empty result.
        ASSERT_TRUE(s && f);
        EXPECT_EQ(hex_of({(*s)[0], (*s)[1]}), r.standard) << r.volume;
        EXPECT_EQ(hex_of({(*f)[0], (*f)[1]}), r.f8101) << r.volume;
    }
    // NaN is the one input here that gives no field at all; it must not be clamped to 0 or 255
    // like the other out-of-range volumes.
    EXPECT_FALSE(civ::level_field(std::nanf(""), civ::standard_levels()));
    // The tables themselves: 10, 15 ... 255 and 139 ... 175, 177 ... 255.
    EXPECT_EQ(civ::standard_levels()[1], 10);
    // Entries 1 and 49 fix the step of 5: 10 + 48 * 5 = 250.
    EXPECT_EQ(civ::standard_levels()[49], 250);
    // Entries 10 and 11 straddle the point where the F8101 step changes: nine steps of 4 lead from
    // 139 to 175, then steps of 2 start at 177.
    EXPECT_EQ(civ::f8101_levels()[10], 175);
    EXPECT_EQ(civ::f8101_levels()[11], 177);
}

// ---- builders ----

class IcomBuilders : public IcomTest, public ::testing::WithParamInterface<civ_case> {};

// A case names the set, the address given to it, a label, the command, the expected bytes as
// hexadecimal text and the expected result of the builder. A refused command expects false and no
// bytes. The optional last value is the data mode; the voice cases pass false, and where it is
// left out the set is in data mode.
TEST_P(IcomBuilders, WriteTheirFrames) { check_frames(GetParam()); }

// A mode change is two frames here: 06 with the mode, then 1A 06 with 01 for data or 00 for voice.
// Names without a code of their own, such as CW or the lower-case usb, fall back to the USB code
// 01. Frequencies are checked against the limits before the fraction is cut off: 7102500.7 is sent
// as 7102500, but 30000000.1 is refused although it would truncate to the highest legal value. An
// AGC name that isn't known sends the fast code 01. Address 300 doesn't fit in a byte and leaves
// the preset FF in place.
INSTANTIATE_TEST_SUITE_P(
    Generic, IcomBuilders,
    ::testing::Values(
        civ_case{"Icom Generic", 0x94, "USB data", mode("USB"),
                 frame("94", "06 01") + " " + frame("94", "1A 06 01"), true},
        civ_case{"Icom Generic", 0x94, "USB voice", mode("USB"),
                 frame("94", "06 01") + " " + frame("94", "1A 06 00"), true, false},
        civ_case{"Icom Generic", 0x94, "usb", mode("usb"),
                 frame("94", "06 01") + " " + frame("94", "1A 06 01"), true},
        civ_case{"Icom Generic", 0x94, "CW", mode("CW"),
                 frame("94", "06 01") + " " + frame("94", "1A 06 01"), true},
        civ_case{"Icom Generic", 0x94, "FM", mode("FM"),
                 frame("94", "06 05") + " " + frame("94", "1A 06 01"), true},
        civ_case{"Icom Generic", 0x94, "LSB", mode("LSB"),
                 frame("94", "06 00") + " " + frame("94", "1A 06 01"), true},
        civ_case{"Icom Generic", 0x94, "AM", mode("AM"),
                 frame("94", "06 02") + " " + frame("94", "1A 06 01"), true},
        civ_case{"Icom Generic", 0x94, "14.07 MHz", frequency(14070000.0),
                 frame("94", "05 00 00 07 14 00"), true},
        civ_case{"Icom Generic", 0x94, "7,102,500.7 Hz truncated", frequency(7102500.7),
                 frame("94", "05 00 25 10 07 00"), true},
        civ_case{"Icom Generic", 0x94, "lowest", frequency(30000.0),
                 frame("94", "05 00 00 03 00 00"), true},
        civ_case{"Icom Generic", 0x94, "highest", frequency(30000000.0),
                 frame("94", "05 00 00 00 30 00"), true},
        civ_case{"Icom Generic", 0x94, "below", frequency(29999.9), "", false},
        civ_case{"Icom Generic", 0x94, "above", frequency(30000000.1), "", false},
        civ_case{"Icom Generic", 0x94, "NaN", frequency(kNaN), "", false},
        civ_case{"Icom Generic", 0x94, "volume half", volume(0.5f), frame("94", "14 01 01 30"),
                 true},
        civ_case{"Icom Generic", 0x94, "volume 0", volume(0.0f), frame("94", "14 01 00 00"),
                 true},
        civ_case{"Icom Generic", 0x94, "volume 0.99", volume(0.99f), frame("94", "14 01 02 55"),
                 true},
        civ_case{"Icom Generic", 0x94, "volume below 0", volume(-0.5f),
                 frame("94", "14 01 00 00"), true},
        civ_case{"Icom Generic", 0x94, "volume above 1", volume(1.5f),
                 frame("94", "14 01 02 55"), true},
        civ_case{"Icom Generic", 0x94, "volume NaN", volume(std::nanf("")), "", false},
        civ_case{"Icom Generic", 0x94, "split on", split(true), frame("94", "0F 01"), true},
        civ_case{"Icom Generic", 0x94, "split off", split(false), frame("94", "0F 00"), true},
        civ_case{"Icom Generic", 0x94, "key", ptt(true), frame("94", "1C 00 01"), true},
        civ_case{"Icom Generic", 0x94, "unkey", ptt(false), frame("94", "1C 00 00"), true},
        civ_case{"Icom Generic", 0x94, "VFO", vfo_mode(), frame("94", "07 00"), true},
        civ_case{"Icom Generic", 0x94, "memory", mem_mode(), frame("94", "07 01"), true},
        civ_case{"Icom Generic", 0x94, "no TX frequency", tx_frequency(7e6), "", false},
        civ_case{"Icom Generic", 0x94, "no PTT query", ptt_query(), "", false},
        civ_case{"Icom Generic", 0x94, "AGC-F", agc("AGC-F"), frame("94", "16 12 01"), true},
        civ_case{"Icom Generic", 0x94, "AGC-M", agc("AGC-M"), frame("94", "16 12 02"), true},
        civ_case{"Icom Generic", 0x94, "AGC-S", agc("AGC-S"), frame("94", "16 12 03"), true},
        civ_case{"Icom Generic", 0x94, "None", agc("None"), frame("94", "16 12 01"), true},
        civ_case{"Icom Generic", 0xFF, "preset FF", vfo_mode(), frame("FF", "07 00"), true},
        civ_case{"Icom Generic", 300, "300 keeps the preset", vfo_mode(), frame("FF", "07 00"),
                 true}));

// Address 0xFF leaves each model on its own preset: 70, 88, 76 and 48. The data mode differs by
// model: the IC-7000 and IC-706MKII send the 06 frame alone, the IC-7100 adds 1A 06, and the
// IC-7200 adds 1A 04 with two bytes, 01 01 for data and 00 01 for voice. The IC-7100 goes up to
// 450 MHz, so its fifth frequency byte is in use. The IC-7200 numbers AGC differently: AGC-S is
// 02, and AGC-M, which it lacks, becomes the fast 01. The IC-706MKII refuses PTT, AGC and volume.
INSTANTIATE_TEST_SUITE_P(
    Models, IcomBuilders,
    ::testing::Values(
        civ_case{"Icom IC7000", 0xFF, "LSB, one frame", mode("LSB"), frame("70", "06 00"), true},
        civ_case{"Icom IC7000", 0xFF, "above", frequency(30000000.5), "", false},
        civ_case{"Icom IC7000", 0xFF, "None", agc("None"), frame("70", "16 12 01"), true},
        civ_case{"Icom IC7100", 0xFF, "USB data", mode("USB"),
                 frame("88", "06 01") + " " + frame("88", "1A 06 01"), true},
        civ_case{"Icom IC7100", 0xFF, "145.5 MHz", frequency(145500000.0),
                 frame("88", "05 00 00 50 45 01"), true},
        civ_case{"Icom IC7100", 0xFF, "highest", frequency(450000000.0),
                 frame("88", "05 00 00 00 50 04"), true},
        civ_case{"Icom IC7100", 0xFF, "above", frequency(450000000.5), "", false},
        civ_case{"Icom IC7200", 0xFF, "USB data", mode("USB"),
                 frame("76", "06 01") + " " + frame("76", "1A 04 01 01"), true},
        civ_case{"Icom IC7200", 0xFF, "USB voice", mode("USB"),
                 frame("76", "06 01") + " " + frame("76", "1A 04 00 01"), true, false},
        civ_case{"Icom IC7200", 0xFF, "above", frequency(30000000.5), "", false},
        civ_case{"Icom IC7200", 0xFF, "AGC-O", agc("AGC-O"), frame("76", "16 12 00"), true},
        civ_case{"Icom IC7200", 0xFF, "AGC-F", agc("AGC-F"), frame("76", "16 12 01"), true},
        civ_case{"Icom IC7200", 0xFF, "AGC-S", agc("AGC-S"), frame("76", "16 12 02"), true},
        civ_case{"Icom IC7200", 0xFF, "AGC-M", agc("AGC-M"), frame("76", "16 12 01"), true},
        civ_case{"Icom IC706MKII", 0xFF, "LSB, one frame", mode("LSB"), frame("48", "06 00"),
                 true},
        civ_case{"Icom IC706MKII", 0xFF, "above", frequency(30000000.5), "", false},
        civ_case{"Icom IC706MKII", 0xFF, "no PTT", ptt(true), "", false},
        civ_case{"Icom IC706MKII", 0xFF, "no AGC", agc("AGC-F"), "", false},
        civ_case{"Icom IC706MKII", 0xFF, "no volume", volume(0.5f), "", false},
        civ_case{"Icom IC706MKII", 0xFF, "split", split(true), frame("48", "0F 01"), true}));

// The expected lists are comma-separated and order matters in how they are written here. CW is on
// none of them, although the mode builders above still answer it with the USB code. The empty AGC
// list belongs to the IC-706MKII, whose AGC command is refused.
TEST_F(IcomTest, NamesPresetsAndCapabilities) {
    struct row {
        const char* set;
        const char* modes;
        const char* agc;
    };
    for (const row& r :
         {row{"Icom Generic", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom IC7000", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom IC7100", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
          row{"Icom IC7200", "USB,LSB,AM,FM", "AGC-O,AGC-F,AGC-S"},
          row{"Icom IC706MKII", "USB,LSB,AM,FM", ""}}) {
        check_capabilities(r.set, r.modes, r.agc);
    }
}

TEST_F(IcomTest, UnknownAgcNamesAreLoggedAtTheModelsLevel) {
    struct row {
        const char* set;
        const char* name;
        const char* text;
        // The level marker as it appears in the log; the expected counts below are derived from
        // it.
        const char* level;
    };
    for (const row& r :
         {row{"Icom Generic", "None", "unexpected AGC value None using default fast", "[WARNING]"},
          row{"Icom IC7200", "AGC-M", "unexpected AGC value AGC-M using default fast", "[WARNING]"},
          row{"Icom IC7000", "None", "unexpected AGC value None using default fast", "[DEBUG]"}}) {
        auto set = command_set(r.set);
        cmd_t out;
        // Debug output goes off first because the previous row left it on. A warning must show up
        // regardless of the switch, a debug line must not.
        bus::set_debug_enabled(false);
        set->cmdAgc(r.name, out);
        const bool warning = std::string(r.level) == "[WARNING]";
        EXPECT_EQ(log.count(r.text), warning ? 1u : 0u) << r.set;
        bus::set_debug_enabled(true);
        set->cmdAgc(r.name, out);
        // The counts add up over both calls: a warning has been logged twice by now, a debug line
        // once, from the second call alone.
        EXPECT_EQ(log.count(r.text), warning ? 2u : 1u) << r.set;
        // Counting the bare level marker as well shows that no other line of that level was
        // written along the way.
        EXPECT_EQ(log.count(r.level), warning ? 2u : 1u) << r.set << log.text();
        // The rows share one log, so it is emptied before the next set is tried; the counts would
        // otherwise carry over.
        log.clear();
    }
}

TEST_F(IcomTest, ANewSetAddressesItsPresetInDataMode) {
    // Neither an address nor the data mode is set before the command, so the frames show the
    // defaults: address FF, and 01 in the 1A 06 frame.
    auto set = command_set("Icom Generic");
    cmd_t out;
    set->cmdMode("USB", out);
    EXPECT_EQ(hex_of(out), frame("FF", "06 01") + " " + frame("FF", "1A 06 01"));
}

// ---- the OK / NG parser (Icom Generic and the four models) ----

struct parse_case {
    const char* what;
    std::string bytes;   // hexadecimal
    bool oneCall;        // all bytes in one call, else one per call
    // 0 while no reply is complete, 1 for OK, -1 for NG and also for a command byte the parser
    // doesn't handle.
    std::vector<int> results;  // per call
    std::string logged;  // a line that must be logged once ("" for none at all)
};

// GoogleTest finds this by argument-dependent lookup and prints the label of a failing case
// instead of a dump of the struct.
void PrintTo(const parse_case& c, std::ostream* os) { *os << c.what; }

class StatusParser : public IcomTest, public ::testing::WithParamInterface<parse_case> {};

std::vector<int> feed_all(RadioCommand& set, const parse_case& c) {
    const auto bytes = from_hex(c.bytes);
    // The empty case depends on this branch: the loop below would make no call for it and return
    // no result, where one 0 is expected.
    if (c.oneCall) return {set.onRxData(bytes)};
    std::vector<int> results;
    // One byte per call forces the parser to keep its place in the frame between calls.
    for (const unsigned char b : bytes) results.push_back(set.onRxData({b}));
    return results;
}

TEST_P(StatusParser, TakesOkAndNgFromTheRadioOnly) {
    const auto& c = GetParam();
    auto set = command_set("Icom Generic");
    // The cases use address 94, while a new Icom Generic listens for its preset FF.
    set->setCivAddress(0x94);
    EXPECT_EQ(feed_all(*set, c), c.results);
    if (c.logged.empty()) {
        EXPECT_EQ(log.text(), "");
    } else {
        EXPECT_EQ(log.count(c.logged), 1u) << log.text();
        // One warning per case, even when several bytes follow the bad one: the parser goes back
        // to waiting for a preamble and skips the rest of the frame in silence.
        EXPECT_EQ(log.count("[WARNING]"), 1u) << log.text();
    }
    // Whatever came before, a good reply is taken afterwards.
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 FB FD")), 1);
}

// In the frequency report, 03 is taken as the command, the 00 after it is logged because FD was
// due, and 07 14 00 FD is then skipped. A third FE stands where E0 is expected, so that frame is
// lost without a log line, as is the echo, which carries 94 there. With two frames in one call the
// first one gives the result. Unexpected bytes are logged as themselves if printable (41 as A),
// otherwise as \x and two digits, which keeps a line feed from breaking the log line.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusParser,
    ::testing::Values(
        parse_case{"ok byte by byte", "FE FE E0 94 FB FD", false, {0, 0, 0, 0, 0, 1}, ""},
        parse_case{"ng", "FE FE E0 94 FA FD", false, {0, 0, 0, 0, 0, -1}, ""},
        parse_case{"echo of our command",
                   "FE FE 94 E0 05 00 00 07 14 00 FD",
                   false,
                   std::vector<int>(11, 0),
                   ""},
        parse_case{"another radio", "FE FE E0 95 FB FD", false, std::vector<int>(6, 0),
                   "unexpected byte waiting for FMADDR: \\x95"},
        parse_case{"printable byte as itself", "FE FE E0 41 FB FD", false, std::vector<int>(6, 0),
                   "unexpected byte waiting for FMADDR: A"},
        parse_case{"frequency report", "FE FE E0 94 03 00 00 07 14 00 FD", false,
                   std::vector<int>(11, 0), "unexpected byte waiting for EOM: \\x00"},
        parse_case{"three preamble bytes", "FE FE FE E0 94 FB FD", false, std::vector<int>(7, 0),
                   ""},
        parse_case{"bad second preamble", "FE 00", false, {0, 0},
                   "unexpected byte waiting for P2: \\x00"},
        parse_case{"line feed in the log", "FE 0A", false, {0, 0},
                   "unexpected byte waiting for P2: \\x0A"},
        parse_case{"two frames, the first counts", "FE FE E0 94 FB FD FE FE E0 94 FA FD", true,
                   {1}, ""},
        parse_case{"ng first", "FE FE E0 94 FA FD FE FE E0 94 FB FD", true, {-1}, ""},
        parse_case{"not handled", "FE FE E0 94 1C FD", false, {0, 0, 0, 0, 0, -1},
                   "cmd not handled: \\x1C"},
        parse_case{"empty call", "", true, {0}, ""}));

TEST_F(IcomTest, AFrameCompletesAcrossCallsAndEmptyCallsKeepTheState) {
    auto set = command_set("Icom Generic");
    set->setCivAddress(0x94);
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0")), 0);
    // An empty call reports 0 and must not reset the parser; if it did, the last three bytes below
    // would not complete a frame.
    EXPECT_EQ(set->onRxData({}), 0);
    EXPECT_EQ(set->onRxData(from_hex("94 FB FD")), 1);
}

TEST_F(IcomTest, EachModelHearsOnlyItsOwnAddress) {
    auto set = command_set("Icom IC7100");
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 88 FB FD")), 1);
    // The same OK from another address gives 0, not -1: it says nothing about our own command.
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 FB FD")), 0);
    EXPECT_EQ(log.count("unexpected byte waiting for FMADDR: \\x94"), 1u) << log.text();
    // The new address must reach the reply parser too, not just the frames that are sent; the
    // reply ignored a moment ago now counts.
    set->setCivAddress(0x94);
    EXPECT_EQ(set->onRxData(from_hex("FE FE E0 94 FB FD")), 1);
}

}  // namespace
