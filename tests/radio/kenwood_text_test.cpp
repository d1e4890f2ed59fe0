// The Kenwood-style CAT sets (Kenwood Generic, Lab599 TX-500, TS-590,
// TK-90, Flex 6000): the bytes each builder writes, the reply it then
// awaits, and the two ways replies are recognised, with their diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "command_set_helpers.h"
#include "keying_fakes.h"

using namespace radio_test;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// NaN compares false with both ends of a range, so a builder that only tests "below" or "above"
// would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The IF status reply with the transmitter flag `state` at byte 28.
std::string if_reply(char state) {
    // Keeps the flag at index 28. With the flag and the nine bytes after it the reply is 38 bytes
    // long, so its ";" is at index 37, the position the matching tests expect.
    static_assert(sizeof("IF00014074000     +000000000") - 1 == 28);
    return "IF00014074000     +000000000" + std::string(1, state) + "00000000;";
}

using KenwoodTest = CommandSetTest;

// ---- builders ----

class KenwoodBuilders : public KenwoodTest, public ::testing::WithParamInterface<build_case> {};

// Standard error and the log are both checked because the two kinds of matcher report a wrong
// reply in different places: the buffered one on standard error, the other in the log.
TEST_P(KenwoodBuilders, WriteTheCommandAndAwaitItsReply) {
    CaptureStderr();
    check_build(GetParam());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(log.has("UNEXPECTED")) << log.text();
}

// After the builder, a row gives the bytes written, whether a reply is awaited, that reply, the
// result it reports and, if false, that data mode is off. Frequencies from 30000 to 59999990 Hz
// are written as eleven digits, while 59999991 and NaN write nothing and await nothing. Volume is
// held to 0 to 1 and then truncated to a percentage: 0.29f lies just under 0.29, so it gives 028,
// and 10.0 gives 100. Split has no read query behind it, so it is not awaited.
INSTANTIATE_TEST_SUITE_P(
    Generic, KenwoodBuilders,
    ::testing::Values(
        build_case{"Kenwood Generic", "LSB", mode("LSB"), "MD1;MD;", true, "MD1;", 1},
        build_case{"Kenwood Generic", "AM", mode("AM"), "MD5;MD;", true, "MD5;", 1},
        build_case{"Kenwood Generic", "DATA", mode("DATA"), "MD2;MD;", true, "MD2;", 1},
        build_case{"Kenwood Generic", "FM", mode("FM"), "MD4;MD;", true, "MD4;", 1},
        build_case{"Kenwood Generic", "14.1 MHz", frequency(14100000.0), "FA00014100000;FA;", true,
                   "FA00014100000;", 1},
        build_case{"Kenwood Generic", "lowest", frequency(30000.0), "FA00000030000;FA;", true,
                   "FA00000030000;", 1},
        build_case{"Kenwood Generic", "highest", frequency(59999990.0), "FA00059999990;FA;", true,
                   "FA00059999990;", 1},
        build_case{"Kenwood Generic", "above", frequency(59999991.0), "", false},
        build_case{"Kenwood Generic", "NaN", frequency(kNaN), "", false},
        build_case{"Kenwood Generic", "volume half", volume(0.5f), "AG050;AG0;", true, "AG050;", 1},
        build_case{"Kenwood Generic", "volume 1", volume(1.0f), "AG100;AG0;", true, "AG100;", 1},
        build_case{"Kenwood Generic", "volume 0.29 float", volume(0.29f), "AG028;AG0;", true,
                   "AG028;", 1},
        build_case{"Kenwood Generic", "volume 10 held", volume(10.0f), "AG100;AG0;", true,
                   "AG100;", 1},
        build_case{"Kenwood Generic", "volume -0.5 held", volume(-0.5f), "AG000;AG0;", true,
                   "AG000;", 1},
        build_case{"Kenwood Generic", "volume NaN", volume(std::nanf("")), "", false},
        build_case{"Kenwood Generic", "key data", ptt(true), "TX1;IF;", true, if_reply('1'), 1},
        build_case{"Kenwood Generic", "key voice", ptt(true), "TX0;IF;", true, if_reply('1'), 1,
                   false},
        build_case{"Kenwood Generic", "unkey", ptt(false), "RX;IF;", true, if_reply('0'), 1},
        build_case{"Kenwood Generic", "AGC-F", agc("AGC-F"), "GT004;GT;", true, "GT004;", 1},
        build_case{"Kenwood Generic", "AGC-S", agc("AGC-S"), "GT002;GT;", true, "GT002;", 1},
        build_case{"Kenwood Generic", "AGC-O", agc("AGC-O"), "GT001;GT;", true, "GT001;", 1},
        build_case{"Kenwood Generic", "split on", split(true), "FR0;FT1;", false},
        build_case{"Kenwood Generic", "split off", split(false), "FR0;FT0;", false},
        build_case{"Kenwood Generic", "VFO", vfo_mode(), "FR0;FR;", true, "FR0;", 1},
        build_case{"Kenwood Generic", "memory", mem_mode(), "FR1;FR;", true, "FR1;", 1},
        build_case{"Kenwood Generic", "no TX frequency", tx_frequency(7e6), "", false},
        build_case{"Kenwood Generic", "no PTT query", ptt_query(), "", false}));

// Here the result tells the keyed state: 8 for a transmitting radio and 9 for an idle one, after a
// keying command as well as after a query. The query starts with a ";" of its own. Data mode
// changes LSB from MD1 to MD6. AGC-M is not a level this set lists, and it writes the same GT001
// as AGC-F.
INSTANTIATE_TEST_SUITE_P(
    Tx500, KenwoodBuilders,
    ::testing::Values(
        build_case{"Lab599 TX-500", "LSB data", mode("LSB"), "MD6;MD;", true, "MD6;", 1},
        build_case{"Lab599 TX-500", "LSB voice", mode("LSB"), "MD1;MD;", true, "MD1;", 1, false},
        build_case{"Lab599 TX-500", "AGC-O", agc("AGC-O"), "GT000;GT;", true, "GT000;", 1},
        build_case{"Lab599 TX-500", "AGC-F", agc("AGC-F"), "GT001;GT;", true, "GT001;", 1},
        build_case{"Lab599 TX-500", "AGC-S", agc("AGC-S"), "GT020;GT;", true, "GT020;", 1},
        build_case{"Lab599 TX-500", "AGC-M", agc("AGC-M"), "GT001;GT;", true, "GT001;", 1},
        build_case{"Lab599 TX-500", "PTT query keyed", ptt_query(), ";IF;", true, if_reply('1'), 8},
        build_case{"Lab599 TX-500", "PTT query idle", ptt_query(), ";IF;", true, if_reply('0'), 9},
        build_case{"Lab599 TX-500", "key", ptt(true), "TX1;IF;", true, if_reply('1'), 8},
        build_case{"Lab599 TX-500", "unkey", ptt(false), "RX;IF;", true, if_reply('0'), 9},
        build_case{"Lab599 TX-500", "7.1 MHz", frequency(7100000.0), "FA00007100000;FA;", true,
                   "FA00007100000;", 1},
        build_case{"Lab599 TX-500", "below", frequency(29999.0), "", false},
        build_case{"Lab599 TX-500", "volume", volume(0.5f), "AG050;AG0;", true, "AG050;", 1},
        build_case{"Lab599 TX-500", "split", split(true), "FR0;FT1;", false},
        build_case{"Lab599 TX-500", "memory", mem_mode(), "FR1;FR;", true, "FR1;", 1}));

// Volume runs to 255 here, not 100: 0.2 gives 0.2 * 255 = 51, written as AG0051. A mode is two
// settings, MD for the sideband and DA for the data flag, and neither is read back. In the LSB
// voice row the empty reply and the 0 only fill the places before the data mode flag. An unknown
// AGC name writes GC1, as AGC-S does.
INSTANTIATE_TEST_SUITE_P(
    Ts590, KenwoodBuilders,
    ::testing::Values(
        build_case{"Kenwood TS-590", "14.074 MHz", frequency(14074000.0), "FA00014074000;FA;",
                   true, "FA00014074000;", 1},
        build_case{"Kenwood TS-590", "highest", frequency(59999990.0), "FA00059999990;FA;", true,
                   "FA00059999990;", 1},
        build_case{"Kenwood TS-590", "below", frequency(29999.0), "", false},
        build_case{"Kenwood TS-590", "above", frequency(60000000.0), "", false},
        build_case{"Kenwood TS-590", "custom open", custom_open(), "GC3;GC2;AI0;", false},
        build_case{"Kenwood TS-590", "USB data", mode("USB"), "MD2;DA1;", false},
        build_case{"Kenwood TS-590", "LSB voice", mode("LSB"), "MD1;DA0;", false, "", 0, false},
        build_case{"Kenwood TS-590", "key data", ptt(true), "TX1;IF;", true, if_reply('1'), 1},
        build_case{"Kenwood TS-590", "unkey", ptt(false), "RX;IF;", true, if_reply('0'), 1},
        build_case{"Kenwood TS-590", "volume 0.2", volume(0.2f), "AG0051;AG0;", true, "AG0051;",
                   1},
        build_case{"Kenwood TS-590", "volume 1", volume(1.0f), "AG0255;AG0;", true, "AG0255;", 1},
        build_case{"Kenwood TS-590", "AGC-F", agc("AGC-F"), "GC2;GC;", true, "GC2;", 1},
        build_case{"Kenwood TS-590", "AGC-S", agc("AGC-S"), "GC1;GC;", true, "GC1;", 1},
        build_case{"Kenwood TS-590", "AGC-X", agc("AGC-X"), "GC1;GC;", true, "GC1;", 1},
        build_case{"Kenwood TS-590", "split", split(false), "FR0;FT0;", false},
        build_case{"Kenwood TS-590", "VFO", vfo_mode(), "FR0;FR;", true, "FR0;", 1}));

// Commands and replies end in a carriage return instead of ";". In data mode both LSB and USB
// become MD6; the name decides only in voice. Keying has no IF query after it: the radio's repeat
// of the command itself is the confirmation. Memory and VFO both write FR0, and the AGC and split
// builders write nothing, so they await nothing.
INSTANTIATE_TEST_SUITE_P(
    Tk90, KenwoodBuilders,
    ::testing::Values(
        build_case{"Kenwood TK-90", "any name in data mode", mode("LSB"), "MD6\rMD\r", true,
                   "MD6\r", 1},
        build_case{"Kenwood TK-90", "USB data", mode("USB"), "MD6\rMD\r", true, "MD6\r", 1},
        build_case{"Kenwood TK-90", "LSB voice", mode("LSB"), "MD1\rMD\r", true, "MD1\r", 1,
                   false},
        build_case{"Kenwood TK-90", "AM voice", mode("AM"), "MD5\rMD\r", true, "MD5\r", 1, false},
        build_case{"Kenwood TK-90", "FM voice", mode("FM"), "MD2\rMD\r", true, "MD2\r", 1, false},
        build_case{"Kenwood TK-90", "key data", ptt(true), "TX1\r", true, "TX1\r", 1},
        build_case{"Kenwood TK-90", "key voice", ptt(true), "TX0\r", true, "TX0\r", 1, false},
        build_case{"Kenwood TK-90", "unkey", ptt(false), "RX\r", true, "RX\r", 1},
        build_case{"Kenwood TK-90", "14.074 MHz", frequency(14074000.0),
                   "FA00014074000\rFA\r", true, "FA00014074000\r", 1},
        build_case{"Kenwood TK-90", "memory", mem_mode(), "FR0\rFR\r", true, "FR0\r", 1},
        build_case{"Kenwood TK-90", "VFO", vfo_mode(), "FR0\rFR\r", true, "FR0\r", 1},
        build_case{"Kenwood TK-90", "volume 1", volume(1.0f), "AG100\rAG\r", true, "AG100\r", 1},
        build_case{"Kenwood TK-90", "no AGC", agc("AGC-F"), "", false},
        build_case{"Kenwood TK-90", "no split", split(true), "", false}));

// Mode, volume and split use the ZZ commands, the rest the plain Kenwood ones. Split is read back
// through ZZSW, so unlike on the other sets it is awaited. CW in data mode writes the same 07 as
// USB, and an unknown AGC name writes GT2. The GT value is a single digit here, where the generic
// set writes three.
INSTANTIATE_TEST_SUITE_P(
    Flex6000, KenwoodBuilders,
    ::testing::Values(
        build_case{"Flex 6000", "USB data", mode("USB"), "ZZMD07;ZZMD;", true, "ZZMD07;", 1},
        build_case{"Flex 6000", "FM data", mode("FM"), "ZZMD12;ZZMD;", true, "ZZMD12;", 1},
        build_case{"Flex 6000", "LSB data", mode("LSB"), "ZZMD09;ZZMD;", true, "ZZMD09;", 1},
        build_case{"Flex 6000", "CW data", mode("CW"), "ZZMD07;ZZMD;", true, "ZZMD07;", 1},
        build_case{"Flex 6000", "AM voice", mode("AM"), "ZZMD06;ZZMD;", true, "ZZMD06;", 1, false},
        build_case{"Flex 6000", "LSB voice", mode("LSB"), "ZZMD00;ZZMD;", true, "ZZMD00;", 1,
                   false},
        build_case{"Flex 6000", "AGC-O", agc("AGC-O"), "GT0;GT;", true, "GT0;", 1},
        build_case{"Flex 6000", "AGC-F", agc("AGC-F"), "GT4;GT;", true, "GT4;", 1},
        build_case{"Flex 6000", "AGC-M", agc("AGC-M"), "GT3;GT;", true, "GT3;", 1},
        build_case{"Flex 6000", "AGC-X", agc("AGC-X"), "GT2;GT;", true, "GT2;", 1},
        build_case{"Flex 6000", "volume 1", volume(1.0f), "ZZAG100;ZZAG;", true, "ZZAG100;", 1},
        build_case{"Flex 6000", "split on", split(true), "ZZSW1;ZZSW;", true, "ZZSW1;", 1},
        build_case{"Flex 6000", "split off", split(false), "ZZSW0;ZZSW;", true, "ZZSW0;", 1},
        build_case{"Flex 6000", "key", ptt(true), "TX1;IF;", true, if_reply('1'), 1},
        build_case{"Flex 6000", "memory", mem_mode(), "FR1;FR;", true, "FR1;", 1},
        build_case{"Flex 6000", "14.074 MHz", frequency(14074000.0), "FA00014074000;FA;", true,
                   "FA00014074000;", 1}));

TEST_F(KenwoodTest, CapabilitiesListTheModesAndAgcLevels) {
    struct caps {
        const char* set;
        const char* modes;
        const char* agc;
    };
    for (const caps& c : {caps{"Kenwood Generic", "USB,LSB,AM,FM", "AGC-F,AGC-S"},
                          caps{"Lab599 TX-500", "USB,LSB,AM,FM", "AGC-O,AGC-F,AGC-S"},
                          caps{"Kenwood TS-590", "USB,LSB,AM,FM", "AGC-F,AGC-S"},
                          caps{"Kenwood TK-90", "USB,LSB,AM", ""},
                          caps{"Flex 6000", "USB,LSB,AM,FM", "AGC-O,AGC-F,AGC-M,AGC-S"}}) {
        auto set = command_set(c.set);
        ASSERT_NE(set, nullptr) << c.set;
        // Filled beforehand so that a getter which leaves its argument alone is caught: the TK-90
        // has no AGC levels and must still overwrite the string with an empty one.
        std::string modes = "stale", levels = "stale";
        set->getCapModes(modes);
        set->getCapAgc(levels);
        EXPECT_EQ(modes, c.modes) << c.set;
        EXPECT_EQ(levels, c.agc) << c.set;
        EXPECT_TRUE(set->getCapVolumeCtrl()) << c.set;
        EXPECT_FALSE(set->getCapSquelchCtrl()) << c.set;
    }
}

// Each builder runs twice on the same set, first with debug output off and then with it on, so the
// line is shown to depend on the switch and not on the name alone. An unknown name is only logged;
// the builder tables show that these AGC names still write a command.
TEST_F(KenwoodTest, UnknownNamesAreLoggedAtDebugLevel) {
    struct line {
        const char* set;
        Build build;
        const char* text;
        bool extra;
    };
    // The Flex text starts with a small "u", unlike the others, and has to match exactly. The
    // TK-90 row is no unknown name but the mode number, which belongs to the extra debug level.
    for (const line& c :
         {line{"Kenwood Generic", agc("AGC-O"), "Unexpected AGC string passed in AGC-O", false},
          line{"Lab599 TX-500", agc("AGC-M"), "Unexpected AGC string passed in AGC-M", false},
          line{"Kenwood TS-590", agc("AGC-X"), "Unexpected AGC string passed in AGC-X", false},
          line{"Flex 6000", agc("AGC-X"), "unexpected AGC string passed in AGC-X", false},
          line{"Kenwood TK-90", mode("USB"), "setting radio mode to 6", true}}) {
        auto set = command_set(c.set);
        cmd_t out;
        bus::set_debug_enabled(false);
        c.build(*set, out);
        EXPECT_FALSE(log.has(c.text)) << c.set;
        // Only the switch under test is turned on.
        c.extra ? bus::set_extra_debug_enabled(true) : bus::set_debug_enabled(true);
        c.build(*set, out);
        EXPECT_EQ(log.count(c.text), 1u) << c.set << log.text();
        // "[EXTRA DEBUG]" does not contain "[DEBUG]", so the two tags are counted apart.
        EXPECT_EQ(log.count(c.extra ? "[EXTRA DEBUG]" : "[DEBUG]"), 1u) << log.text();
        // The plain switch is turned off at the top of the next round, but the extra one is not.
        // The log is cleared as well, or the counts of 1 would include earlier rounds.
        bus::set_extra_debug_enabled(false);
        log.clear();
    }
}

// ---- replies buffered up to their ";" (Kenwood Generic, TS-590) ----

TEST_F(KenwoodTest, ABufferedReplyCompletesOnItsSemicolon) {
    for (const char* name : {"Kenwood Generic", "Kenwood TS-590"}) {
        auto set = command_set(name);
        cmd_t out;
        // One command serves both feeds below: a completed reply stays the awaited one, so the
        // same bytes complete it again.
        set->cmdPtt(true, out);
        // In one call: 1 at once.
        EXPECT_EQ(set->onRxData(bytes_of(if_reply('1'))), 1) << name;
        // Byte by byte: on the ";".
        EXPECT_EQ(results_of(*set, if_reply('1')),
                  (std::vector<std::pair<int, int>>{{37, 1}}))
            << name;
    }
}

// The buffered matcher compares nothing until the ";" arrives, then the whole buffer at once. A
// mismatch yields no result, only the message, and the set goes on awaiting the same reply.
TEST_F(KenwoodTest, AWrongBufferedReplyIsWrittenToStandardErrorAndDropped) {
    struct wrong {
        const char* set;
        Build build;
        std::string reply;
        std::string message;
        std::string right;
    };
    for (const wrong& c :
         {wrong{"Kenwood Generic", frequency(14100000.0), "?;",
                "Unexpected message: ?; Expecting: FA00014100000;\n", "FA00014100000;"},
          wrong{"Kenwood TS-590", ptt(true), if_reply('0'),
                "Unexpected message: " + if_reply('0') + " Expecting: IF" + std::string(26, '.') +
                    "1" + std::string(8, '.') + ";\n",
                if_reply('1')},
          // A stray byte before the reply shifts it: mismatch at its ";".
          wrong{"Kenwood TS-590", frequency(14074000.0), "xFA00014074000;",
                "Unexpected message: xFA00014074000; Expecting: FA00014074000;\n",
                "FA00014074000;"}}) {
        // One set takes both the wrong and the right reply, with no new command between them.
        auto set = command_set(c.set);
        cmd_t out;
        c.build(*set, out);
        CaptureStderr();
        EXPECT_TRUE(results_of(*set, c.reply).empty()) << c.set;
        EXPECT_EQ(GetCapturedStderr(), c.message);
        // The buffer is empty again: the right reply completes.
        EXPECT_EQ(results_of(*set, c.right),
                  (std::vector<std::pair<int, int>>{{static_cast<int>(c.right.size()) - 1, 1}}));
    }
}

TEST_F(KenwoodTest, BufferedBytesWhileNothingIsAwaitedAreIgnored) {
    for (const char* name : {"Kenwood Generic", "Kenwood TS-590"}) {
        auto set = command_set(name);
        cmd_t out;
        // A refused frequency forgets the reply that was awaited.
        set->cmdFrequency(14100000.0, out);
        // One hertz above the highest frequency: nothing is written, and the expectation left by
        // the command before must go too. Otherwise the reply fed below would complete as the
        // answer to a command that was not sent.
        set->cmdFrequency(59999991.0, out);
        CaptureStderr();
        EXPECT_TRUE(results_of(*set, "FA00014100000;").empty()) << name;
        // Split awaits no reply, so even an exact repeat of its own command gives no result.
        set->cmdVfoSplit(true, out);
        EXPECT_TRUE(results_of(*set, "FR0;FT1;garbage;").empty()) << name;
        // Ignored means silently: with nothing awaited, a ";" does not count as a wrong reply.
        EXPECT_EQ(GetCapturedStderr(), "");
    }
}

// The limit keeps a line of noise from growing the buffer without end. The count is exact: had the
// buffer been emptied at 80, the last F would stand before the next reply and shift it into a
// mismatch, as a stray byte does.
TEST_F(KenwoodTest, EightyOneBytesWithoutASemicolonEmptyTheBuffer) {
    auto set = command_set("Kenwood Generic");
    cmd_t out;
    set->cmdFrequency(14100000.0, out);
    CaptureStderr();
    EXPECT_TRUE(results_of(*set, std::string(81, 'F')).empty());
    EXPECT_EQ(GetCapturedStderr(), "MAXIMUM bytes buffered with no termination\n");
    // Nothing of the 81 bytes is left to spoil the next reply.
    EXPECT_EQ(results_of(*set, "FA00014100000;"), (std::vector<std::pair<int, int>>{{13, 1}}));
}

// ---- replies matched as they come (TX-500, TK-90, Flex 6000) ----

TEST_F(KenwoodTest, TheTx500ReportsAWrongReplyOnceAndWaitsForTheNextStart) {
    auto set = command_set("Lab599 TX-500");
    cmd_t out;
    set->cmdPtt(true, out);
    CaptureStderr();
    // Fed in one call: the report is one DEBUG line.
    EXPECT_EQ(set->onRxData(bytes_of(if_reply('0'))), 0);
    EXPECT_EQ(log.count("[DEBUG]"), 1u) << log.text();
    // Names the byte received, the byte wanted and the whole pattern, again with dots for the
    // wildcards.
    EXPECT_TRUE(log.has("serial errors detected\nUNEXPECTED: 0 expecting: 1\nfull expected str: IF" +
                        std::string(26, '.') + "1" + std::string(8, '.') + ";"))
        << log.text();
    // The rest of the reply, up to the next "I", was ignored; the next
    // reply is taken whole.
    EXPECT_EQ(results_of(*set, "0000;xx" + if_reply('1')),
              (std::vector<std::pair<int, int>>{{44, 8}}));
    // This matcher reports to the log alone.
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(KenwoodTest, TheTx500IgnoresBytesBeforeAReplyAndAShortIfReply) {
    auto set = command_set("Lab599 TX-500");
    cmd_t out;
    set->cmdFrequency(7100000.0, out);
    // Three bytes are skipped before the "F", so the 14-byte reply ends at 3 + 13 = 16. The same
    // stray "x" spoils a reply on the buffered sets, which do not look for a start.
    EXPECT_EQ(results_of(*set, "?;xFA00007100000;"), (std::vector<std::pair<int, int>>{{16, 1}}));
    set->cmdPttQuery(out);
    // Leaves only lines caused by the short reply for the check below.
    log.clear();
    // 37 bytes: its ";" is taken by a wildcard, so the reply ends unmatched.
    const std::string short_reply = if_reply('1').substr(0, 36) + ";";
    // The flag at index 28 was already the right one, but a reply counts only when its ";" stands
    // at index 37. Here it comes at 36.
    EXPECT_TRUE(results_of(*set, short_reply).empty());
    EXPECT_FALSE(log.has("[DEBUG]")) << log.text();
}

// The last digit is wrong, at index 12, with the carriage return still to come. If that were taken
// for the start of a reply, it would be reported as a second error.
TEST_F(KenwoodTest, TheTk90DropsTheTerminatorOfAWrongReply) {
    auto set = command_set("Kenwood TK-90");
    cmd_t out;
    set->cmdFrequency(14074000.0, out);
    EXPECT_TRUE(results_of(*set, "FA00014074001\r").empty());
    EXPECT_EQ(log.count("UNEXPECTED: 1 expecting: 0"), 1u) << log.text();
    // The log shows the carriage return escaped, so the pattern stays on one line.
    EXPECT_EQ(log.count("full expected str: FA00014074000\\x0D"), 1u) << log.text();
    // The one report comes as three lines because the bytes are fed one at a time; the TX-500 test
    // feeds a single call and gets one.
    EXPECT_EQ(log.count("[DEBUG]"), 3u);
    // Completing at 13, with nothing skipped, shows that no byte of the wrong reply was left over.
    EXPECT_EQ(results_of(*set, "FA00014074000\r"), (std::vector<std::pair<int, int>>{{13, 1}}));
}

// The start is the first letter of the awaited reply, here the "I" of IF. The "F" of an FA reply
// is not one, so an answer to another command passes by unreported.
TEST_F(KenwoodTest, TheFlexWaitsForAnIAndEndsAReplyCutShortByAWildcard) {
    auto set = command_set("Flex 6000");
    cmd_t out;
    set->cmdPtt(true, out);
    // Bytes before the "I" are dropped without a line.
    EXPECT_TRUE(results_of(*set, "FA;?;").empty());
    EXPECT_FALSE(log.has("[DEBUG]"));
    // A ";" at byte 20 is taken by a wildcard and ends the reply.
    EXPECT_TRUE(results_of(*set, "IF000140740000000000;").empty());
    // Were the cut-off reply still open, this "I" would fall on one of its wildcards and the flag
    // would be looked for in the wrong place. Completion at 37 shows that matching began anew.
    EXPECT_EQ(results_of(*set, if_reply('1')), (std::vector<std::pair<int, int>>{{37, 1}}));
}

}  // namespace
