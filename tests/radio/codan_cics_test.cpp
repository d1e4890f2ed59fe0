// The Codan CICS set: its commands and the replies they await, and the
// radio's unsolicited lines.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "command_set_helpers.h"
#include "commands/codan_cics.h"
#include "keying_fakes.h"

using namespace radio_test;

namespace {

// Checks a CodanCics object directly, with no driver, thread or port. Table rows and single tests
// call a command builder, compare the bytes it writes, then feed a reply one byte per call and
// compare the result of each call. Order matters because the set remembers the reply it awaits: a
// builder called first decides whether the next line counts as an answer or as unsolicited. Each
// test makes its own set, so no awaited reply carries over, and the fixture provides the captured
// log.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using CodanTest = CommandSetTest;

// WithParamInterface adds the table row to the shared fixture, so each row still starts with an
// empty log mailbox and debug lines on.
class CodanBuilders : public CodanTest, public ::testing::WithParamInterface<build_case> {};

TEST_P(CodanBuilders, WriteTheCommandAndAwaitItsReply) { check_build(GetParam()); }

// A row without a reply stops after the bytes and the return value. Frequencies go out in
// kilohertz with one decimal: 14074000.0 Hz becomes "freq 14074.0". 30000 Hz is accepted and 29999
// Hz refused with no bytes. NaN has its own row because it compares false against both limits. The
// frequency query does write bytes, yet returns false, so its answer arrives as an unsolicited
// line.
INSTANTIATE_TEST_SUITE_P(
    Commands, CodanBuilders,
    ::testing::Values(
        build_case{"Codan CICS", "14.074 MHz", frequency(14074000.0), "freq 14074.0\r\n", true,
                   "FREQ: 14074.0 RX 14074.0 TX\r\n", 1},
        build_case{"Codan CICS", "30 kHz", frequency(30000.0), "freq 30.0\r\n", true,
                   "FREQ: 30.0 RX\n", 1},
        build_case{"Codan CICS", "below", frequency(29999.0), "", false},
        build_case{"Codan CICS", "above", frequency(59999991.0), "", false},
        build_case{"Codan CICS", "NaN", frequency(kNaN), "", false},
        build_case{"Codan CICS", "key", ptt(true), "ptt on\r", true, "PTT: ON, DATA\r\n", 1},
        build_case{"Codan CICS", "unkey", ptt(false), "ptt off\rptt\r", true, "PTT: OFF\r\n", 1},
        build_case{"Codan CICS", "mute to selcall", squelch("S"), "mute selcall\r", true,
                   "OK\r\n", 1},
        build_case{"Codan CICS", "mute to voice", squelch("V"), "mute voice\r", true, "OK\r\n",
                   1},
        build_case{"Codan CICS", "open", squelch("O"), "mute off\r", true, "OK\r\n", 1},
        build_case{"Codan CICS", "any other squelch", squelch("X"), "mute off\r", true, "OK\r\n",
                   1},
        build_case{"Codan CICS", "custom open", custom_open(), "\recho off\rscan off\recho off\r",
                   true, "OK\r\n", 1},
        build_case{"Codan CICS", "scan on", hw_scan(true), "scan on\r", true, "OK\r\n", 1},
        build_case{"Codan CICS", "scan off", hw_scan(false), "scan off\rfreq\r", true, "OK\r\n",
                   1},
        build_case{"Codan CICS", "frequency query", frequency_query(), "freq\r", false},
        build_case{"Codan CICS", "no mode", mode("USB"), "", false},
        build_case{"Codan CICS", "no AGC", agc("AGC-F"), "", false},
        build_case{"Codan CICS", "no VFO", vfo_mode(), "", false},
        build_case{"Codan CICS", "no memory", mem_mode(), "", false},
        build_case{"Codan CICS", "no TX frequency", tx_frequency(7e6), "", false},
        build_case{"Codan CICS", "no custom close", custom_close(), "", false},
        build_case{"Codan CICS", "no volume", volume(0.5f), "", false},
        build_case{"Codan CICS", "no split", split(true), "", false}));

TEST_F(CodanTest, CapabilitiesAndNames) {
    CodanCics set;
    EXPECT_EQ(set.getName(), "Codan CICS");
    // Starting from "stale" proves that getCapAgc clears the string; from an empty one, a call
    // that did nothing would pass too.
    std::string modes, levels = "stale";
    set.getCapModes(modes);
    set.getCapAgc(levels);
    EXPECT_EQ(modes, "USB,LSB,AM");
    EXPECT_EQ(levels, "");
    EXPECT_FALSE(set.getCapVolumeCtrl());
    EXPECT_FALSE(set.getCapNetworkSelect());
    EXPECT_TRUE(set.getCapSquelchCtrl());
    EXPECT_TRUE(set.getCapScan());
    // Not in the driver's list: no radio type can select it.
    for (const auto& s : radio::make_command_sets()) EXPECT_NE(s->getName(), "Codan CICS");
}

TEST_F(CodanTest, TheScanCommandsAreLoggedAndTheDestructorSaysGoodbye) {
    {
        // The set lives in an inner block so that its destructor has run, and logged, before the
        // last count.
        CodanCics set;
        cmd_t out;
        set.cmdHwScan(true, out);
        // The expected text holds the full signature of cmdHwScan, so changing its return type or
        // parameters breaks this line.
        EXPECT_EQ(log.count("virtual bool CodanCics::cmdHwScan(bool, cmd_t&) called (1)"), 1u)
            << log.text();
        EXPECT_FALSE(log.has("CODAN SCAN OFF, RFREQ"));
        set.cmdHwScan(false, out);
        EXPECT_EQ(log.count("virtual bool CodanCics::cmdHwScan(bool, cmd_t&) called (0)"), 1u);
        EXPECT_EQ(log.count("CODAN SCAN OFF, RFREQ"), 1u);
    }
    EXPECT_EQ(log.count("Codan CICS driver shutting down"), 1u);
}

TEST_F(CodanTest, TheFrequencyReplyHasFourteenDotsAndDegradesWhenLonger) {
    CodanCics set;
    cmd_t out;
    // Arms the awaited reply. The 16 characters of "FREQ: 14074.0 RX" plus 13 more put the line
    // feed at position 29, where the result 1 must appear.
    set.cmdFrequency(14074000.0, out);
    // "FREQ: 14074.0 RX" and 13 further bytes, then the line feed: matched.
    EXPECT_EQ(results_of(set, "FREQ: 14074.0 RX" + std::string(13, 'x') + "\n"),
              (std::vector<std::pair<int, int>>{{29, 1}}));
    // The expected reply was emptied: the line is now unsolicited.
    set.cmdFrequency(14074000.0, out);
    // One byte more, 30 in all with no line feed, is already too long for the awaited reply: no
    // call reports a result, but the log records the degraded link.
    EXPECT_TRUE(results_of(set, "FREQ: 14074.0 RX" + std::string(14, 'x')).empty());
    EXPECT_EQ(log.count("COMM_DEGRADED: serial errors detected"), 1u) << log.text();
}

TEST_F(CodanTest, AnUnsolicitedLineIsDroppedWhileAReplyIsAwaited) {
    CodanCics set;
    cmd_t out;
    // Makes "OK" the awaited reply, so the frequency line that follows must neither be reported
    // nor change the stored frequency, still 0.0.
    set.cmdSquelch("S", out);
    EXPECT_TRUE(results_of(set, "FREQ: 7150.0\r\n").empty());
    EXPECT_EQ(set.getFrequency(), 0.0);
    EXPECT_EQ(results_of(set, "OK\r\n"), (std::vector<std::pair<int, int>>{{3, 1}}));
    // From now on lines are read.
    EXPECT_EQ(results_of(set, "FREQ: 7150.0\r\n"), (std::vector<std::pair<int, int>>{{13, 2}}));
    EXPECT_EQ(set.getFrequency(), 7150000.0);
}

struct line_case {
    // Must not be empty: the test writes to the last element of a vector of this length.
    std::string line;
    // Result of the call that delivers the last byte; the calls before it must return 0.
    int result;
    double frequency = -1;   // getFrequency afterwards, when >= 0
    std::string channel = "";  // getChannelName afterwards, when set
    // Text that exactly one log line must contain afterwards, when set.
    std::string logged = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// line_case. Escaping keeps the CR and LF of a row readable in failure messages.
void PrintTo(const line_case& c, std::ostream* os) { *os << bus::escape_received(c.line); }

class CodanLines : public CodanTest, public ::testing::WithParamInterface<line_case> {};

TEST_P(CodanLines, AreClassifiedOnTheirLineFeed) {
    const auto& c = GetParam();
    CodanCics set;
    std::vector<int> expected(c.line.size(), 0);
    expected.back() = c.result;
    EXPECT_EQ(feed_bytes(set, c.line), expected);
    if (c.frequency >= 0) EXPECT_EQ(set.getFrequency(), c.frequency);
    if (!c.channel.empty()) {
        std::string name = "stale";
        set.getChannelName(name);
        EXPECT_EQ(name, c.channel);
    }
    if (!c.logged.empty()) EXPECT_EQ(log.count(c.logged), 1u) << log.text();
}

// A frequency line returns 2 even when its number is refused; the 0.0 in those rows checks that
// nothing was stored. 1e38 is refused although it is a finite double. A channel name keeps its
// line ending, hence "12\r\n". "OK" alone returns 0, but "OK, DONE" is unhandled and returns -1.
INSTANTIATE_TEST_SUITE_P(
    Unsolicited, CodanLines,
    ::testing::Values(line_case{"SCAN: ON, 12\r\n", 6}, line_case{"SCAN: ON\r\n", 7},
                      line_case{"SCAN: OFF\r\n", 7},
                      line_case{"CHAN: 12\r\n", 3, -1, "12\r\n"},
                      line_case{"CHAN:\r\n", 3},
                      line_case{"FREQ: 7150.0\r\n", 2, 7150000.0},
                      line_case{"FREQ: abc\r\n", 2, 0.0, "",
                                "ERROR: received invalid frequency string: abc\\x0D\\x0A"},
                      line_case{"FREQ:\r\n", 2, 0.0, "", "ERROR: received invalid frequency string: "},
                      line_case{"FREQ: nan\r\n", 2, 0.0, "", "invalid frequency string: nan"},
                      line_case{"FREQ: inf\r\n", 2, 0.0, "", "invalid frequency string: inf"},
                      line_case{"FREQ: 1e999\r\n", 2, 0.0, "", "invalid frequency string: 1e999"},
                      line_case{"FREQ: 1e38\r\n", 2, 0.0, "", "invalid frequency string: 1e38"},
                      line_case{"CALL DETECTED\r\n", 4}, line_case{"MUTE: VOICE\r\n", 0},
                      line_case{"MUTE: SELCALL\r\n", 0}, line_case{"MUTE: OFF\r\n", 0},
                      line_case{"\r\n", 0}, line_case{"OK\r\n", 0},
                      line_case{"OK, DONE\r\n", -1, -1, "", "UNHANDLED ASYNC MSG: OK, DONE"},
                      line_case{"PTT: ON\r\n", 0, -1, "", "CODAN: PTT: ON\\x0D\\x0A"},
                      line_case{"PTT: OFF\r\n", 0, -1, "", "CODAN: PTT: OFF"},
                      line_case{"HELLO\r\n", -1, -1, "", "UNHANDLED ASYNC MSG: HELLO\\x0D\\x0A"}));

TEST_F(CodanTest, AFrequencyIsReadWhateverTheLocale) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // std::locale throws if de_DE.UTF-8 is not installed, so this test needs that locale on the
    // machine.
    std::locale::global(std::locale("de_DE.UTF-8"));
    CodanCics set;
    // Reading must stop at the comma and give 7150 kHz. A parser that followed the locale would
    // take it as a decimal sign and give 7150500 Hz.
    feed_bytes(set, "FREQ: 7150,5\r\n");
    EXPECT_EQ(set.getFrequency(), 7150000.0);
    cmd_t out;
    set.cmdFrequency(7150500.0, out);
    EXPECT_EQ(text_of(out), "freq 7150.5\r\n");
    // Both locales belong to the whole process and would leak into later tests. The checks above
    // are EXPECT, not ASSERT, so a failed one still reaches this reset.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(CodanTest, ALongLineIsCutAndItsRestStartsANewLine) {
    CodanCics set;
    // 13 characters plus 287 make 300, and the line ending brings the feed to 302 bytes.
    const std::string line = "CALL DETECTED" + std::string(287, 'x');
    const auto results = feed_bytes(set, line + "\r\n");
    // The first 255 bytes are classified as they stand.
    EXPECT_EQ(results[254], 4);
    for (std::size_t i = 0; i < results.size(); ++i)
        if (i != 254 && i != results.size() - 1) EXPECT_EQ(results[i], 0) << i;
    // After the cut at 255 bytes, 45 of the 300 characters remain. With CR and LF they form a line
    // of their own, which matches no known report and so returns -1.
    EXPECT_EQ(results.back(), -1);
    EXPECT_EQ(log.count("UNHANDLED ASYNC MSG: " + std::string(45, 'x') + "\\x0D\\x0A"), 1u)
        << log.text();
}

}  // namespace
