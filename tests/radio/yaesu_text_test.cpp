// The Yaesu text CAT sets: the bytes each builder writes and the read-back
// it then awaits, and the matcher that recognises that read-back byte by
// byte, with its log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "command_set_helpers.h"
#include "commands/yaesu_generic.h"
#include "commands/yaesu_text_models.h"
#include "keying_fakes.h"

using namespace radio_test;

namespace {

// NaN compares false with both ends of a range, so a limit test written as "too low or too high"
// would let it through. The rows using it expect no bytes at all.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity has no digits to put in an FA command. The row using it expects the same refusal as a
// frequency just past the limit: empty output and no read-back awaited.
const double kInf = std::numeric_limits<double>::infinity();

using YaesuTest = CommandSetTest;

// ---- builders ----

class YaesuBuilders : public YaesuTest, public ::testing::WithParamInterface<build_case> {};

// Runs once for each row of the tables below. Besides the bytes and the awaited reply, a row must
// leave no UNEXPECTED line in the log, which is the text the matcher writes for a byte it drops.
TEST_P(YaesuBuilders, WriteTheCommandAndAwaitItsReadBack) {
    check_build(GetParam());
    EXPECT_FALSE(log.has("UNEXPECTED")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Generic, YaesuBuilders,
    ::testing::Values(
        build_case{"Yaesu Generic", "7.074 MHz", frequency(7074000.0), "FA07074000;FA;", true,
                   "FA07074000;", 1},
        build_case{"Yaesu Generic", "lowest", frequency(30000.0), "FA00030000;FA;", true,
                   "FA00030000;", 1},
        build_case{"Yaesu Generic", "highest", frequency(59999990.0), "FA59999990;FA;", true,
                   "FA59999990;", 1},
        build_case{"Yaesu Generic", "below", frequency(29999.9), "", false},
        build_case{"Yaesu Generic", "above", frequency(59999990.5), "", false},
        build_case{"Yaesu Generic", "NaN", frequency(kNaN), "", false},
        build_case{"Yaesu Generic", "infinite", frequency(kInf), "", false},
        build_case{"Yaesu Generic", "negative", frequency(-7074000.0), "", false},
        build_case{"Yaesu Generic", "USB data", mode("USB"), "MD02;MD0;", true, "MD02;", 1},
        build_case{"Yaesu Generic", "USB voice", mode("USB"), "MD02;MD0;", true, "MD02;", 1,
                   false},
        build_case{"Yaesu Generic", "CW", mode("CW"), "MD02;MD0;", true, "MD02;", 1},
        build_case{"Yaesu Generic", "LSB", mode("LSB"), "MD01;MD0;", true, "MD01;", 1},
        build_case{"Yaesu Generic", "FM", mode("FM"), "MD04;MD0;", true, "MD04;", 1},
        build_case{"Yaesu Generic", "AM", mode("AM"), "MD05;MD0;", true, "MD05;", 1},
        build_case{"Yaesu Generic", "usb", mode("usb"), "MD02;MD0;", true, "MD02;", 1},
        build_case{"Yaesu Generic", "volume half", volume(0.5f), "AG0127;AG0;", true, "AG0127;",
                   1},
        build_case{"Yaesu Generic", "volume 0.999", volume(0.999f), "AG0254;AG0;", true,
                   "AG0254;", 1},
        build_case{"Yaesu Generic", "volume 0", volume(0.0f), "AG0000;AG0;", true, "AG0000;", 1},
        build_case{"Yaesu Generic", "volume 1", volume(1.0f), "AG0255;AG0;", true, "AG0255;", 1},
        build_case{"Yaesu Generic", "volume above 1 held", volume(10.0f), "AG0255;AG0;", true,
                   "AG0255;", 1},
        build_case{"Yaesu Generic", "volume below 0 held", volume(-0.5f), "AG0000;AG0;", true,
                   "AG0000;", 1},
        build_case{"Yaesu Generic", "volume NaN", volume(std::nanf("")), "", false},
        build_case{"Yaesu Generic", "custom open", custom_open(), "AI0;AI;", true, "AI0;", 1},
        build_case{"Yaesu Generic", "split on", split(true), "FR0;FT3;", false},
        build_case{"Yaesu Generic", "split off", split(false), "FR0;FT2;", false},
        build_case{"Yaesu Generic", "VFO", vfo_mode(), "FR0;FR;", true, "FR0;", 1},
        build_case{"Yaesu Generic", "memory", mem_mode(), "FR4;FR;", true, "FR4;", 1},
        build_case{"Yaesu Generic", "key", ptt(true), "TX1;TX;", true, "TX1;", 1},
        build_case{"Yaesu Generic", "unkey", ptt(false), "TX0;TX;", true, "TX0;", 1},
        build_case{"Yaesu Generic", "no PTT query", ptt_query(), "", false},
        build_case{"Yaesu Generic", "no TX frequency", tx_frequency(7074000.0), "", false},
        build_case{"Yaesu Generic", "AGC-O", agc("AGC-O"), "GT00;GT0;", true, "GT00;", 1},
        build_case{"Yaesu Generic", "AGC-F", agc("AGC-F"), "GT01;GT0;", true, "GT01;", 1},
        build_case{"Yaesu Generic", "AGC-M", agc("AGC-M"), "GT02;GT0;", true, "GT02;", 1},
        build_case{"Yaesu Generic", "AGC-S", agc("AGC-S"), "GT03;GT0;", true, "GT03;", 1},
        build_case{"Yaesu Generic", "AGC-X", agc("AGC-X"), "GT03;GT0;", true, "GT03;", 1}));

// Frequencies take nine digits here, so 14074000 becomes FA014074000. The data flag changes the
// mode code, USB being MD0C for data and MD02 for voice, while AM and CW keep the codes of the
// generic set. The VFO and memory rows await a reply that differs from the command: FT2 is
// answered by FT0 and FT3 by FT1. Keying and the PTT query end with 8 on TX1, but an un-key ends
// with 1, which tells a confirmed command from a reported state.
INSTANTIATE_TEST_SUITE_P(
    Ft991a, YaesuBuilders,
    ::testing::Values(
        build_case{"Yaesu FT991A", "USB data", mode("USB"), "MD0C;MD0;", true, "MD0C;", 1},
        build_case{"Yaesu FT991A", "USB voice", mode("USB"), "MD02;MD0;", true, "MD02;", 1,
                   false},
        build_case{"Yaesu FT991A", "LSB data", mode("LSB"), "MD08;MD0;", true, "MD08;", 1},
        build_case{"Yaesu FT991A", "FM data", mode("FM"), "MD0A;MD0;", true, "MD0A;", 1},
        build_case{"Yaesu FT991A", "AM data", mode("AM"), "MD05;MD0;", true, "MD05;", 1},
        build_case{"Yaesu FT991A", "CW data", mode("CW"), "MD02;MD0;", true, "MD02;", 1},
        build_case{"Yaesu FT991A", "LSB voice", mode("LSB"), "MD01;MD0;", true, "MD01;", 1,
                   false},
        build_case{"Yaesu FT991A", "14.074 MHz", frequency(14074000.0), "FA014074000;FA;", true,
                   "FA014074000;", 1},
        build_case{"Yaesu FT991A", "above", frequency(60000000.0), "", false},
        build_case{"Yaesu FT991A", "VFO reads back FT0", vfo_mode(), "FT2;FT;", true, "FT0;", 1},
        build_case{"Yaesu FT991A", "memory reads back FT1", mem_mode(), "FT3;FT;", true, "FT1;",
                   1},
        build_case{"Yaesu FT991A", "key", ptt(true), "TX1;TX;", true, "TX1;", 8},
        build_case{"Yaesu FT991A", "unkey", ptt(false), "TX0;TX;", true, "TX0;", 1},
        build_case{"Yaesu FT991A", "PTT query", ptt_query(), "TX;", true, "TX1;", 8},
        build_case{"Yaesu FT991A", "split on", split(true), "FT3;", false},
        build_case{"Yaesu FT991A", "split off", split(false), "FT2;", false},
        build_case{"Yaesu FT991A", "custom open", custom_open(), "AI0;AI;", true, "AI0;", 1},
        build_case{"Yaesu FT991A", "volume", volume(0.5f), "AG0127;AG0;", true, "AG0127;", 1}));

// Close to the FT991A table, with three differences to keep: frequencies have eight digits, the FT
// selection reads back exactly as it was sent, and an un-key ends with 9, the same result a query
// gives for TX0, instead of a separate 1.
INSTANTIATE_TEST_SUITE_P(
    Ft2000, YaesuBuilders,
    ::testing::Values(
        build_case{"Yaesu FT2000", "14.074 MHz", frequency(14074000.0), "FA14074000;FA;", true,
                   "FA14074000;", 1},
        build_case{"Yaesu FT2000", "LSB data", mode("LSB"), "MD08;MD0;", true, "MD08;", 1},
        build_case{"Yaesu FT2000", "VFO", vfo_mode(), "FT2;FT;", true, "FT2;", 1},
        build_case{"Yaesu FT2000", "memory", mem_mode(), "FT3;FT;", true, "FT3;", 1},
        build_case{"Yaesu FT2000", "key", ptt(true), "TX1;TX;", true, "TX1;", 8},
        build_case{"Yaesu FT2000", "unkey", ptt(false), "TX0;TX;", true, "TX0;", 9},
        build_case{"Yaesu FT2000", "PTT query", ptt_query(), "TX;", true, "TX0;", 9},
        build_case{"Yaesu FT2000", "split on", split(true), "FT3;", false},
        build_case{"Yaesu FT2000", "custom open", custom_open(), "AI0;AI;", true, "AI0;", 1}));

// Three sets share this table because each differs from the ones above in a few places. FTdx10 and
// FT710 send nine digits and accept 75 MHz itself but not half a hertz more. FT710 selects with
// FT0 and FT1 where FTdx10 uses FT2 and FT3. FTdx3000d keeps the eight digits, the FR selection
// and the plain result 1 for keying of the generic set, but takes the data mode codes such as
// MD0C.
INSTANTIATE_TEST_SUITE_P(
    Ftdx10Ft710Ftdx3000d, YaesuBuilders,
    ::testing::Values(
        build_case{"Yaesu FTdx10", "75 MHz", frequency(75000000.0), "FA075000000;FA;", true,
                   "FA075000000;", 1},
        build_case{"Yaesu FTdx10", "above", frequency(75000000.5), "", false},
        build_case{"Yaesu FTdx10", "VFO", vfo_mode(), "FT2;FT;", true, "FT2;", 1},
        build_case{"Yaesu FTdx10", "memory", mem_mode(), "FT3;FT;", true, "FT3;", 1},
        build_case{"Yaesu FTdx10", "split on", split(true), "FT3;", false},
        build_case{"Yaesu FTdx10", "USB data", mode("USB"), "MD0C;MD0;", true, "MD0C;", 1},
        build_case{"Yaesu FT710", "75 MHz", frequency(75000000.0), "FA075000000;FA;", true,
                   "FA075000000;", 1},
        build_case{"Yaesu FT710", "VFO", vfo_mode(), "FT0;FT;", true, "FT0;", 1},
        build_case{"Yaesu FT710", "memory", mem_mode(), "FT1;FT;", true, "FT1;", 1},
        build_case{"Yaesu FT710", "split on", split(true), "FT1;", false},
        build_case{"Yaesu FT710", "split off", split(false), "FT0;", false},
        build_case{"Yaesu FT710", "FM data", mode("FM"), "MD0A;MD0;", true, "MD0A;", 1},
        build_case{"Yaesu FTdx3000d", "above", frequency(60000000.0), "", false},
        build_case{"Yaesu FTdx3000d", "highest", frequency(59999990.0), "FA59999990;FA;", true,
                   "FA59999990;", 1},
        build_case{"Yaesu FTdx3000d", "VFO", vfo_mode(), "FR0;FR;", true, "FR0;", 1},
        build_case{"Yaesu FTdx3000d", "split on", split(true), "FR0;FT3;", false},
        build_case{"Yaesu FTdx3000d", "USB data", mode("USB"), "MD0C;MD0;", true, "MD0C;", 1},
        build_case{"Yaesu FTdx3000d", "key", ptt(true), "TX1;TX;", true, "TX1;", 1}));

// No row here awaits a read-back, not even volume, which still writes the AG0 query after the set
// command. The upper frequency limit is 56 MHz, inclusive, sent as nine digits. AGC-MID and AGC-M
// both give GT02, AGC-A adds GT04, and an unknown name falls back to GT03. The data flag does not
// change the bytes for keying, and USB stays MD02. Requests with an empty string write nothing.
INSTANTIATE_TEST_SUITE_P(
    Ft891, YaesuBuilders,
    ::testing::Values(
        build_case{"Yaesu FT891", "56 MHz", frequency(56000000.0), "FA056000000;", false},
        build_case{"Yaesu FT891", "above", frequency(56000000.5), "", false},
        build_case{"Yaesu FT891", "NaN", frequency(kNaN), "", false},
        build_case{"Yaesu FT891", "USB", mode("USB"), "MD02;", false},
        build_case{"Yaesu FT891", "LSB", mode("LSB"), "MD01;", false},
        build_case{"Yaesu FT891", "AGC-MID", agc("AGC-MID"), "GT02;", false},
        build_case{"Yaesu FT891", "AGC-M", agc("AGC-M"), "GT02;", false},
        build_case{"Yaesu FT891", "AGC-A", agc("AGC-A"), "GT04;", false},
        build_case{"Yaesu FT891", "AGC-O", agc("AGC-O"), "GT00;", false},
        build_case{"Yaesu FT891", "AGC-X", agc("AGC-X"), "GT03;", false},
        build_case{"Yaesu FT891", "volume 1", volume(1.0f), "AG0255;AG0;", false},
        build_case{"Yaesu FT891", "volume 0", volume(0.0f), "AG0000;AG0;", false},
        build_case{"Yaesu FT891", "key data", ptt(true), "TX1;", false},
        build_case{"Yaesu FT891", "key voice", ptt(true), "TX1;", false, "", 0, false},
        build_case{"Yaesu FT891", "unkey data", ptt(false), "TX0;", false},
        build_case{"Yaesu FT891", "unkey voice", ptt(false), "TX0;", false, "", 0, false},
        build_case{"Yaesu FT891", "no VFO", vfo_mode(), "", false},
        build_case{"Yaesu FT891", "no memory", mem_mode(), "", false},
        build_case{"Yaesu FT891", "no split", split(true), "", false},
        build_case{"Yaesu FT891", "no custom open", custom_open(), "", false}));

// Modes, volume and scan answers are the same for the seven sets; the AGC list is what varies.
// Only the FT891 names its middle level AGC-MID and adds AGC-A, so a list copied from another set
// would fail here.
TEST_F(YaesuTest, CapabilitiesListTheModesAndAgcLevels) {
    struct caps {
        const char* set;
        const char* agc;
    };
    for (const caps& c : {caps{"Yaesu Generic", "AGC-O,AGC-F,AGC-M,AGC-S"},
                          caps{"Yaesu FT891", "AGC-O,AGC-F,AGC-MID,AGC-S,AGC-A"},
                          caps{"Yaesu FT991A", "AGC-O,AGC-F,AGC-M,AGC-S"},
                          caps{"Yaesu FT2000", "AGC-O,AGC-F,AGC-M,AGC-S"},
                          caps{"Yaesu FTdx10", "AGC-O,AGC-F,AGC-M,AGC-S"},
                          caps{"Yaesu FT710", "AGC-O,AGC-F,AGC-M,AGC-S"},
                          caps{"Yaesu FTdx3000d", "AGC-O,AGC-F,AGC-M,AGC-S"}}) {
        auto set = command_set(c.set);
        EXPECT_EQ(set->getName(), c.set);
        // Both strings start with text that belongs to no answer, so a getter that appends to its
        // argument or leaves it alone fails the comparison instead of passing on an empty string.
        std::string modes = "stale", levels = "stale";
        set->getCapModes(modes);
        set->getCapAgc(levels);
        EXPECT_EQ(modes, "USB,LSB,AM,FM") << c.set;
        EXPECT_EQ(levels, c.agc) << c.set;
        EXPECT_TRUE(set->getCapVolumeCtrl()) << c.set;
        EXPECT_FALSE(set->getCapScan()) << c.set;
    }
}

// The fallback to GT03 for an unknown name is covered by the tables above; this test fixes the log
// line that goes with it, and that the line depends on the debug switch at the time of the call.
TEST_F(YaesuTest, AnUnknownAgcNameIsLoggedOnlyWhileDebugging) {
    struct agc_line {
        const char* set;
        const char* text;
    };
    // The sets spell the first word with either a capital or a small letter, so the full text is
    // listed for each one. Making the wording uniform in a command set means changing its entry
    // here.
    for (const agc_line& c : {agc_line{"Yaesu Generic", "Unexpected AGC string passed in AGC-X"},
                              agc_line{"Yaesu FT891", "unexpected AGC string passed in AGC-X"},
                              agc_line{"Yaesu FT991A", "Unexpected AGC string passed in AGC-X"},
                              agc_line{"Yaesu FT2000", "unexpected AGC string passed in AGC-X"},
                              agc_line{"Yaesu FTdx10", "Unexpected AGC string passed in AGC-X"},
                              agc_line{"Yaesu FT710", "unexpected AGC string passed in AGC-X"},
                              agc_line{"Yaesu FTdx3000d", "Unexpected AGC string passed in AGC-X"}}) {
        auto set = command_set(c.set);
        log.clear();
        bus::set_debug_enabled(true);
        cmd_t out;
        set->cmdAgc("AGC-X", out);
        EXPECT_EQ(log.count(c.text), 1u) << c.set << "\n" << log.text();
        // Counting the level tag as well shows that the call wrote exactly one debug line, so an
        // extra message with other wording would be caught.
        EXPECT_EQ(log.count("[DEBUG]"), 1u) << c.set;
        // The log is not cleared before the second call, so the count has to stay at 1: a line
        // written with debugging off would make it 2. This also leaves the switch off when the
        // loop ends, since it belongs to the bus and not to the set.
        bus::set_debug_enabled(false);
        set->cmdAgc("AGC-X", out);
        EXPECT_EQ(log.count(c.text), 1u) << c.set;
    }
}

// ---- matching the read-back ----

TEST_F(YaesuTest, AReadBackCompletesOnItsTerminatorOnly) {
    YaesuGeneric set;
    cmd_t out;
    set.cmdFrequency(14074000.0, out);
    // FA, eight digits and the semicolon make eleven bytes. Ten of them must return 0, and only
    // the last, at index 10, returns 1.
    std::vector<int> expected(11, 0);
    expected.back() = 1;
    EXPECT_EQ(feed_bytes(set, "FA14074000;"), expected);
    EXPECT_FALSE(log.has("WARNING")) << log.text();
    // The expected reply stays: the same read-back is recognised again.
    EXPECT_EQ(feed_bytes(set, "FA14074000;"), expected);
}

// Trace of FA14074500; against FA14074000;: the first seven bytes match, then 5 arrives where 0 is
// due. That byte is reported and the reply is abandoned, so the remaining three bytes are not
// compared with the rest of it.
TEST_F(YaesuTest, ADifferentValueIsNotConfirmedAndEachFollowingByteIsReported) {
    YaesuGeneric set;
    cmd_t out;
    set.cmdFrequency(14074000.0, out);
    EXPECT_EQ(feed_bytes(set, "FA14074500;"), std::vector<int>(11, 0));
    // The five warnings are four UNEXPECTED lines, one for the wrong digit and three for the bytes
    // after it, plus a single "serial errors detected" line. The latter is not repeated for each
    // dropped byte.
    EXPECT_EQ(log.count("[WARNING]"), 5u) << log.text();
    EXPECT_EQ(log.count("serial errors detected"), 1u);
    EXPECT_EQ(log.count("UNEXPECTED: 5 expecting: 0"), 1u);
    // "00;" arrive while idle: one line each.
    EXPECT_EQ(log.count("UNEXPECTED: "), 4u);
    // The log line carries the full signature of the method that wrote it, so renaming onRxData or
    // changing its parameter type alters the log and fails this check.
    EXPECT_TRUE(log.has("virtual int YaesuGeneric::onRxData(const vector<unsigned char>&)"))
        << log.text();
}

TEST_F(YaesuTest, AReplyInOneCallCompletesAsByteByByte) {
    // Two objects are used because the position in the reply is kept in the set; feeding both
    // forms to one object would let the first run influence the second.
    YaesuGeneric whole, split_up;
    cmd_t out;
    whole.cmdCustomOpen(out);
    split_up.cmdCustomOpen(out);
    // A call with several bytes gives one result for the whole buffer, and the completion on its
    // last byte must come through as 1.
    EXPECT_EQ(whole.onRxData(bytes_of("AI0;")), 1);
    EXPECT_EQ(feed_bytes(split_up, "AI0;"), (std::vector<int>{0, 0, 0, 1}));
    // Noise before the reply is dropped, the reply still completes.
    EXPECT_EQ(whole.onRxData(bytes_of("xyAI0;")), 1);
}

TEST_F(YaesuTest, TheFt991aReadsItsTransmitterStateBack) {
    struct query {
        const char* reply;
        int result;
    };
    // Any digit but 0 is the transmitter on, whoever keyed it (2: at the
    // radio, by microphone, data jack or RTS/DTR); anything else is no
    // report.
    const query queries[] = {{"TX1;", 8}, {"TX0;", 9}, {"TX2;", 8}, {"TX3;", 8},
                             {"TX9;", 8}, {"TXA;", 1}, {"TX:;", 1}, {"TX/;", 1}};
    // The character after TX decides the result. ':' directly follows '9' in ASCII and '/'
    // directly precedes '0', so the last two replies check both edges of the digit range.
    // Non-digits still complete the reply, but with the plain 1 and not with a transmitter state.
    for (const query& q : queries) {
        // A new set for each reply keeps an un-key marker or a half-matched reply from reaching
        // the next case.
        Ft991a set;
        cmd_t out;
        ASSERT_TRUE(set.cmdPttQuery(out));
        EXPECT_EQ(text_of(out), "TX;");
        // Each pair holds the index of a byte and the result it gave, with bytes that returned 0
        // left out. Index 3 is the semicolon, so the state is reported only there and not on the
        // digit.
        EXPECT_EQ(results_of(set, q.reply), (std::vector<std::pair<int, int>>{{3, q.result}}))
            << q.reply;
    }

    // An un-key command's read-back confirms it with 1; a query then reads
    // the state again.
    Ft991a set;
    cmd_t out;
    set.cmdPtt(false, out);
    // The same four bytes mean different things depending on the last command: here TX0 confirms
    // the un-key with 1, and after the query below it reports the state with 9.
    EXPECT_EQ(results_of(set, "TX0;"), (std::vector<std::pair<int, int>>{{3, 1}}));
    set.cmdPttQuery(out);
    EXPECT_EQ(results_of(set, "TX0;"), (std::vector<std::pair<int, int>>{{3, 9}}));

    // The VFO selection reads back as FT0, not as the FT2 that was sent.
    set.cmdVfoMode(out);
    // The mismatch on 2 drops the reply without ending the wait, so the FT0 that follows can still
    // complete with no new command in between.
    EXPECT_TRUE(results_of(set, "FT2;").empty());
    EXPECT_EQ(results_of(set, "FT0;"), (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST_F(YaesuTest, TheFt991aDoesNotConfirmAPttCommandReadBackInTheOtherState) {
    Ft991a set;
    cmd_t out;
    // A keying answered by TX0 must not return a result, or the caller would take the station as
    // transmitting. The refusal is logged once with the reply as received, and the set goes on
    // waiting for the same confirmation.
    set.cmdPtt(true, out);
    EXPECT_TRUE(results_of(set, "TX0;").empty());
    EXPECT_EQ(log.count("PTT command not confirmed, the radio reads back TX0;"), 1u) << log.text();
    // The driver writes the same buffer again; this time the radio keys.
    EXPECT_EQ(results_of(set, "TX1;"), (std::vector<std::pair<int, int>>{{3, 8}}));

    set.cmdPtt(false, out);
    // The mirror case: TX1 after an un-key says the CAT keying is still on, so it is refused. Once
    // TX0 arrives the un-key completes with 1.
    EXPECT_TRUE(results_of(set, "TX1;").empty());
    EXPECT_EQ(log.count("PTT command not confirmed, the radio reads back TX1;"), 1u);
    EXPECT_EQ(results_of(set, "TX0;"), (std::vector<std::pair<int, int>>{{3, 1}}));
    // A query after it is answered by the table again.
    set.cmdPttQuery(out);
    // The 8 shows that nothing of the finished un-key is left: a pending one would have refused
    // TX1, and its marker would have turned the result into 1.
    EXPECT_EQ(results_of(set, "TX1;"), (std::vector<std::pair<int, int>>{{3, 8}}));

    // Keyed at the radio: a keying reads back as keyed, and the release of
    // this station's CAT keying is confirmed, the radio's own keying
    // staying the operator's.
    set.cmdPtt(true, out);
    EXPECT_EQ(results_of(set, "TX2;"), (std::vector<std::pair<int, int>>{{3, 8}}));
    set.cmdPtt(false, out);
    // TX2 completes an un-key although TX1 was refused above, because only TX1 stands for keying
    // by CAT. The result is 1 for the confirmed command; the query after it still reports 8, the
    // transmitter being on.
    EXPECT_EQ(results_of(set, "TX2;"), (std::vector<std::pair<int, int>>{{3, 1}}));
    set.cmdPttQuery(out);
    EXPECT_EQ(results_of(set, "TX2;"), (std::vector<std::pair<int, int>>{{3, 8}}));
}

TEST_F(YaesuTest, TheFt991aUnkeyMarkerStaysUntilAReadBackCompletes) {
    // An un-key read-back that never came leaves its marker: the next
    // completed read-back of any command answers 1 and takes it.
    Ft991a set;
    cmd_t out;
    set.cmdPtt(false, out);
    // Building a query does not clear the marker left by the un-key. The first TX0 therefore
    // answers 1 where a plain query would give 9, and the second, with the marker gone, gives 9.
    set.cmdPttQuery(out);
    EXPECT_EQ(results_of(set, "TX0;"), (std::vector<std::pair<int, int>>{{3, 1}}));
    EXPECT_EQ(results_of(set, "TX0;"), (std::vector<std::pair<int, int>>{{3, 9}}));
}

TEST_F(YaesuTest, TheFt2000ReadsItsTransmitterStateBack) {
    struct query {
        const char* reply;
        // A list and not a single number, so that a reply giving no result at all can be written
        // as an empty one.
        std::vector<std::pair<int, int>> results;
    };
    for (const query& q : {query{"TX1;", {{3, 8}}}, query{"TX0;", {{3, 9}}},
                           query{"TX2;", {{3, 8}}}, query{"TX5;", {{3, 8}}},
                           query{"TX;", {}}}) {
        // The short reply TX; leaves the matcher waiting for one more byte, because its semicolon
        // was taken for the state character. A shared object would carry that over into another
        // case.
        Ft2000 set;
        cmd_t out;
        ASSERT_TRUE(set.cmdPttQuery(out));
        // Cleared after the query is built, so the checks below see only what the reply bytes
        // wrote. The short reply requires a completely empty log.
        log.clear();
        EXPECT_EQ(results_of(set, q.reply), q.results) << q.reply;
        // A short reply ends on a wildcard: no result, and no line.
        if (q.results.empty()) EXPECT_EQ(log.text(), "");
        else EXPECT_EQ(log.count(std::string("response is ") + q.reply), 1u) << log.text();
    }
    // A key command that reads back TX0 is not confirmed.
    Ft2000 set;
    cmd_t out;
    // Unlike a query, a key command awaits a definite TX1, so the 0 is a mismatch and not a state
    // to report.
    set.cmdPtt(true, out);
    EXPECT_TRUE(results_of(set, "TX0;").empty());
}

TEST_F(YaesuTest, ABytePastAShorterNewReplyIsDroppedWithoutReadingPastIt) {
    // A completed read-back leaves the position on its last byte; a shorter
    // command follows.
    YaesuGeneric set;
    cmd_t out;
    set.cmdFrequency(14074000.0, out);
    feed_bytes(set, "FA14074000;");
    // The finished reply left the position at index 10, while AI0; has only indexes 0 to 3. The
    // position has to return to the start before the expected byte is read, which the log line
    // proves: x is compared with A, the first byte.
    set.cmdCustomOpen(out);
    EXPECT_TRUE(results_of(set, "x").empty());
    EXPECT_EQ(log.count("UNEXPECTED: x expecting: A"), 1u) << log.text();
    EXPECT_EQ(results_of(set, "AI0;"), (std::vector<std::pair<int, int>>{{3, 1}}));

    // A reply in progress when a builder replaced the expected reply.
    set.cmdFrequency(14074000.0, out);
    // Eight bytes have matched when the expected reply is replaced, so the next byte would be
    // index 8 of a reply four bytes long. It is dropped with a message of its own that names no
    // expected byte, and the position starts over so that AI0; then matches in full.
    feed_bytes(set, "FA140740");
    set.cmdCustomOpen(out);
    log.clear();
    EXPECT_TRUE(results_of(set, "0").empty());
    EXPECT_EQ(log.count("UNEXPECTED: 0 beyond the end of the expected reply"), 1u) << log.text();
    EXPECT_EQ(results_of(set, "AI0;"), (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST_F(YaesuTest, BytesWhileNoReplyIsAwaitedAreDroppedAndEscapedInTheLog) {
    for (const char* name : {"Yaesu Generic", "Yaesu FT991A", "Yaesu FT2000", "Yaesu FT710"}) {
        auto set = command_set(name);
        log.clear();
        // A set that has built no command yet awaits nothing, so even bytes that look like the
        // start of a reply give no result. They account for three of the six lines counted below.
        EXPECT_TRUE(results_of(*set, "FA;").empty()) << name;
        cmd_t out;
        // The split command is written without an awaited read-back, so the set stays idle after
        // it and the next three bytes are dropped like the first three.
        set->cmdVfoSplit(true, out);
        // The length is given explicitly because the string holds a NUL, at which the plain
        // constructor would stop and feed only two bytes.
        EXPECT_TRUE(results_of(*set, std::string("A\r\0", 3)).empty()) << name;
        EXPECT_EQ(log.count("while no reply is awaited"), 6u) << name << log.text();
        // Control bytes appear as a backslash, x and two hex digits, so a carriage return or NUL
        // from the line cannot break or cut short the log line.
        EXPECT_TRUE(log.has("UNEXPECTED: \\x0D while")) << log.text();
        EXPECT_TRUE(log.has("UNEXPECTED: \\x00 while")) << log.text();
    }
    // The FT-891 reads nothing at all.
    Ft891 set;
    // Complete, well-formed replies are used here, so the empty result comes from the set not
    // reading them and not from a mismatch.
    EXPECT_TRUE(results_of(set, "TX1;FA;").empty());
}

}  // namespace
