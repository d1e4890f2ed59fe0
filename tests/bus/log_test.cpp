/*
 * Checks how a log line is made, cleaned and shown. The ULOG macros format a line and queue it on
 * mailbox::log, where the tests read it back; escape_received makes a peer's bytes printable;
 * console_filter picks the lines for the console and folds repeated lines or rounds into counts.
 * The LogLine tests run under a manual clock and the filter tests pass in their own times, so
 * exact stamps can be expected. The debug flags and the log mailbox belong to the whole process,
 * so tests that depend on them first put them in a known state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <stdexcept>
#include <string>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"

using namespace std::chrono_literals;
using ::testing::MatchesRegex;

namespace {

class LogLine : public ::testing::Test {
protected:
    void SetUp() override {
        bus::drain(mailbox::log);
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 7;
        // timegm reads the fields as UTC, where mktime would apply the local zone. The fraction is
        // 42.999 ms and the expected stamps end in .042, so the formatter has to cut it, not round
        // it to .043.
        clock.set(bus::time_point{std::chrono::seconds(timegm(&t))} + 42ms + 999us);
    }
    void TearDown() override {
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
    }

    // On an empty mailbox get() leaves its argument alone, so this returns an empty string and a
    // missing line fails the comparison instead of blocking the test.
    std::string take() {
        std::string line;
        mailbox::log.get(line);
        return line;
    }

    // Must stay above use, which is built from it: members are destroyed in reverse order, so the
    // clock goes last.
    bus::manual_clock clock;
    bus::scoped_clock use{clock};
};

struct widget {
    void open_gps(const std::string& device) {
        ULOG_INFO("GPS device not enabled");
        // Default stream formatting applies: six significant digits turn 1.0 / 3 into 0.333333,
        // and true prints as 1.
        ULOG_ERROR("Failed to open " << device << " at " << 4800 << " baud, " << 1.0 / 3 << ' '
                                     << true);
        ULOG_WARNING_AT(2321, "fixed");
    }
};

TEST_F(LogLine, LevelsCarryTheSignatureExceptInfo) {
    widget{}.open_gps("/dev/ttyUSB0");
    EXPECT_EQ(take(), "[09:05:07.042] [INFO] GPS device not enabled\n");
    EXPECT_THAT(take(), MatchesRegex("\\[09:05:07\\.042\\] \\[ERROR\\] void \\{anonymous\\}::widget::"
                                     "open_gps\\(const string&\\):[0-9]+ Failed to open "
                                     "/dev/ttyUSB0 at 4800 baud, 0\\.333333 1\n"));
    EXPECT_THAT(take(), MatchesRegex(".*\\[WARNING\\] .*open_gps\\(const string&\\):2321 fixed\n"));
    EXPECT_TRUE(mailbox::log.empty());
}

// costly() counts its own calls. An empty mailbox alone would not tell a line that was never
// formatted from one formatted and then thrown away.
TEST_F(LogLine, DetailedLevelsAreNotEvenFormattedWhileOff) {
    int formatted = 0;
    auto costly = [&] {
        ++formatted;
        return "x";
    };
    ULOG_DEBUG("debug " << costly());
    ULOG_EXTRA("extra " << costly());
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(mailbox::log.empty());

    bus::set_extra_debug_enabled(true);  // each flag acts alone
    ULOG_DEBUG("debug " << costly());
    ULOG_EXTRA("extra " << costly());
    EXPECT_EQ(formatted, 1);
    EXPECT_THAT(take(), MatchesRegex("\\[09:05:07\\.042\\] \\[EXTRA DEBUG\\] .*TestBody\\(\\):[0-9]+ extra x\n"));

    bus::set_debug_enabled(true);
    bus::set_extra_debug_enabled(false);
    ULOG_DEBUG("debug " << costly());
    EXPECT_THAT(take(), MatchesRegex(".*\\] \\[DEBUG\\] .* debug x\n"));
}

// Los Angeles is eight hours behind UTC in December, so a stamp in local time would read 01:05:07.
TEST_F(LogLine, TimeIsUtcWhateverTheTimeZone) {
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    ULOG_INFO("tz");
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(take(), "[09:05:07.042] [INFO] tz\n");
}

TEST(LogFlags, OnOnlyForOneOrTrue) {
    for (const char* on : {"1", "true"}) EXPECT_TRUE(bus::flag_setting_is_on(on)) << on;
    for (const char* off : {"", "0", "yes", "TRUE", "True", " 1", "1 ", "false"})
        EXPECT_FALSE(bus::flag_setting_is_on(off)) << off;
}

TEST(LogEscape, ReceivedTextCannotForgeLinesOrControlTheTerminal) {
    EXPECT_EQ(bus::escape_received("ABC 123"), "ABC 123");
    EXPECT_EQ(bus::escape_received("A\nB\r\x1b[2J"), "A\\x0AB\\x0D\\x1B[2J");
    // The length is given because a plain C string would end at the zero byte. The backslash is
    // doubled so that an escaped byte differs from a peer's own literal \x00.
    EXPECT_EQ(bus::escape_received(std::string("a\0b\\", 4)), "a\\x00b\\\\");
    EXPECT_EQ(bus::escape_received("\xC3\xA9"), "\\xC3\\xA9");
}

TEST(LogEscape, LongPeerBytesAreCutWithTheirCount) {
    // A whole control read of 8 KiB would be some 32,000 characters escaped.
    const std::string read(8192, '\x01');
    const std::string shown = bus::escape_received(read, bus::received_shown_chars);
    // The 20 characters leave room for the tail "... (8192 bytes)", which is 16 long.
    EXPECT_LE(shown.size(), bus::received_shown_chars + 20);
    EXPECT_TRUE(shown.starts_with("\\x01\\x01")) << shown;
    EXPECT_TRUE(shown.ends_with("\\x01... (8192 bytes)")) << "no escape is cut in half: " << shown;
    // Bytes that fit stay whole, with no count.
    EXPECT_EQ(bus::escape_received("OK\r\n", 300), "OK\\x0D\\x0A");
    // The limit is inclusive: 300 characters pass whole, and one more brings the cut and the
    // count.
    EXPECT_EQ(bus::escape_received(std::string(300, 'a'), 300), std::string(300, 'a'));
    EXPECT_EQ(bus::escape_received(std::string(301, 'a'), 300),
              std::string(300, 'a') + "... (301 bytes)");
}

// What the console takes of the log: warnings and errors always, the rest
// only while debug is on; a line repeated (its time aside) is counted.
class Console : public ::testing::Test {
protected:
    bus::console_filter filter;
    // This is 22:13:20 UTC, so a count told at 7 s is stamped 22:13:27.
    bus::time_point t0 = bus::time_point{std::chrono::seconds(1'700'000'000)};

    // Feeds one line as if it came at_s seconds after t0. Counts are timed by this argument, not
    // by the stamp written inside the line.
    std::string pass(const std::string& line, double at_s, bool shown = true) {
        return filter.pass(line, shown,
                           t0 + std::chrono::milliseconds(static_cast<long>(at_s * 1000)));
    }
};

// The level is read from the tag after the stamp, so a debug line with [ERROR] in its text does
// not count as an error.
TEST_F(Console, OnlyWarningsAndErrorsAreTakenWhatever) {
    const struct {
        const char* line;
        bool important;
    } cases[] = {
        {"[09:05:07.042] [WARNING] void f():12 queue filling\n", true},
        {"[09:05:07.042] [ERROR] void f():12 port closed\n", true},
        {"[09:05:07.042] [INFO] Modem started\n", false},
        {"[09:05:07.042] [DEBUG] void f():12 [ERROR] in the text\n", false},
        {"[09:05:07.042] [EXTRA DEBUG] void f():12 bytes\n", false},
        {"[09:05:07.042] [FRQ 7102000.000000][K6X]: hi\n", false},
        {"[MODEM-ENC] sent\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bus::console_filter::is_warning_or_error(c.line), c.important) << c.line;
    EXPECT_EQ(pass("[09:05:07.042] [INFO] hidden\n", 0, false), "");
}

TEST_F(Console, RepeatedLinesAreCountedNotRepeated) {
    EXPECT_EQ(pass("[00:00:00.000] [ERROR] f():1 accept failed\n", 0),
              "[00:00:00.000] [ERROR] f():1 accept failed\n");
    // Stamps are ignored when lines are compared. These four repeats and the one at 6 s make the 5
    // told at 7 s, when a different line ends the run.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(pass("[00:00:0" + std::to_string(i) + ".000] [ERROR] f():1 accept failed\n", i),
                  "");
    // A line the console does not take leaves the run unbroken.
    EXPECT_EQ(pass("[00:00:05.000] [INFO] other\n", 5, false), "");
    EXPECT_EQ(pass("[00:00:06.000] [ERROR] f():1 accept failed\n", 6), "");
    EXPECT_EQ(pass("[00:00:07.000] [WARNING] f():2 next\n", 7),
              "[22:13:27.000] last line repeated 5 times\n[00:00:07.000] [WARNING] f():2 next\n");
    // Once only is said as such.
    EXPECT_EQ(pass("[00:00:08.000] [WARNING] f():2 next\n", 8), "");
    EXPECT_EQ(pass("*** ERROR OVERFLOW (1000) ON MAILBOX log\n", 9),
              "[22:13:29.000] last line repeated 1 time\n*** ERROR OVERFLOW (1000) ON MAILBOX log\n");
}

TEST_F(Console, AnEndlessRunIsCountedOnceAMinute) {
    const std::string line = "sendto failed with error: 101\n";
    EXPECT_EQ(pass(line, 0), line);
    std::string out;
    // Repeats from 1 s to 61 s make the first 61, told at t0 + 61 s; those from 62 s to 122 s make
    // the second. The 28 after that are still pending when the loop ends.
    for (int s = 1; s <= 150; ++s) out += pass(line, s);
    // Each count runs from its first repeat (1 s, then 62 s) for a minute.
    EXPECT_EQ(out, "[22:14:21.000] last line repeated 61 times\n"
                   "[22:15:22.000] last line repeated 61 times\n");
}

TEST_F(Console, EmptyLinesNeverReachTheConsole) {
    // A line of nothing but spaces or a CR counts as empty. Each line kept ends in one line feed:
    // a CR before it is dropped and a missing one is added, but the space after "DEBUG:" stays.
    const struct {
        const char* written;
        const char* shown;
    } cases[] = {
        {"\n", ""},
        {"", ""},
        {"\r\n", ""},
        {"  \n\n", ""},
        {"[00:00:00.000] [INFO] Server listening..\n\n", "[00:00:00.000] [INFO] Server listening..\n"},
        {"DEBUG: \r\n", "DEBUG: \n"},
        {"first\n\nsecond\n", "first\nsecond\n"},
        {"no line end", "no line end\n"},
    };
    for (const auto& c : cases) {
        bus::console_filter fresh;
        EXPECT_EQ(fresh.pass(c.written, true, t0), c.shown) << c.written;
    }
    // An empty line between two equal lines does not break their run.
    EXPECT_EQ(pass("connection closed\n", 0), "connection closed\n");
    // The empty line is dropped without touching the run, so the next call is still a repeat.
    EXPECT_EQ(pass("\n", 1), "");
    EXPECT_EQ(pass("connection closed\n", 2), "");
}

// A client that connects and closes in a loop gives the same few lines
// again and again: after the second round they are counted, and a round
// that is broken part-way is written as it came, so that nothing is lost.
TEST_F(Console, ACycleOfLinesIsCountedOnceItCameTwice) {
    const std::vector<std::string> round = {
        "[00:00:00.000] [INFO] server accepted the client...\n",
        "[00:00:00.001] [DEBUG] f():1 S5066-DATA: ENTER connfd=9\n",
        "[00:00:00.002] [DEBUG] f():2 S5066-DATA: EXIT connfd=9\n",
    };
    std::string out;
    for (int r = 0; r < 2; ++r)
        for (const std::string& line : round) EXPECT_EQ(pass(line, r), line) << "round " << r;
    // Rounds 2 to 11 are held back whole, which gives the 10 told below.
    for (int r = 2; r < 12; ++r)
        for (const std::string& line : round) out += pass(line, r);
    EXPECT_EQ(out, "");
    // Two lines of the next round, then something else.
    out += pass(round[0], 12);
    out += pass(round[1], 12);
    EXPECT_EQ(out, "");
    // The break brings out, in this order, the count of whole rounds, the two held lines of the
    // unfinished round, and the new line itself.
    EXPECT_EQ(pass("[00:00:13.000] [WARNING] f():3 other\n", 13),
              "[22:13:33.000] last 3 lines repeated 10 times\n" + round[0] + round[1] +
                  "[00:00:13.000] [WARNING] f():3 other\n");

    // Alternating lines are a cycle of two; one round is told as such.
    bus::console_filter alternating;
    std::string said;
    for (int i = 0; i < 6; ++i)
        said += alternating.pass(i % 2 == 0 ? "ERROR a\n" : "WARNING b\n", true, t0);
    said += alternating.pass("end\n", true, t0);
    EXPECT_EQ(said, "ERROR a\nWARNING b\nERROR a\nWARNING b\n"
                    "[22:13:20.000] last 2 lines repeated 1 time\nend\n");

    // Lines that merely resemble a cycle are all written.
    bus::console_filter varied;
    said.clear();
    // The four lines a, b, a, c come exactly twice, and two rounds are still written in full. With
    // no third round, d finds nothing to count.
    const char* lines[] = {"a\n", "b\n", "a\n", "c\n", "a\n", "b\n", "a\n", "c\n", "d\n"};
    for (const char* line : lines) said += varied.pass(line, true, t0);
    EXPECT_EQ(said, "a\nb\na\nc\na\nb\na\nc\nd\n");
}

TEST_F(Console, AnEndlessCycleIsCountedOnceAMinute) {
    std::string out;
    for (int s = 0; s < 130; ++s) {
        out += pass("ENTER\n", s);
        out += pass("EXIT\n", s + 0.5);
    }
    EXPECT_EQ(out, "ENTER\nEXIT\nENTER\nEXIT\n"
                   "[22:14:22.500] last 2 lines repeated 61 times\n"
                   "[22:15:23.500] last 2 lines repeated 61 times\n");
}

TEST_F(Console, TheProcessConsoleFollowsTheDebugFlag) {
    bus::set_debug_enabled(false);
    bus::set_extra_debug_enabled(false);
    const auto console_of = [](const std::string& line) {
        testing::internal::CaptureStderr();
        bus::write_console_log_line(line);
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(console_of("[00:00:00.000] [INFO] quiet one\n"), "");
    EXPECT_EQ(console_of("[00:00:00.000] [ERROR] f():1 loud one\n"),
              "[00:00:00.000] [ERROR] f():1 loud one\n");
    bus::set_debug_enabled(true);
    EXPECT_EQ(console_of("[00:00:00.000] [INFO] quiet two\n"), "[00:00:00.000] [INFO] quiet two\n");
    bus::set_debug_enabled(false);
    bus::set_extra_debug_enabled(true);
    EXPECT_EQ(console_of("[00:00:00.000] [EXTRA DEBUG] f():1 bytes\n"),
              "[00:00:00.000] [EXTRA DEBUG] f():1 bytes\n");
    bus::set_extra_debug_enabled(false);
}

// A component's own console lines (not log lines) pass the same filter as
// log lines, whatever debug says: one line end each, no empty line, repeats
// counted, numbers as in the "C" locale.
TEST_F(Console, ComponentLinesPassTheFilter) {
    bus::set_debug_enabled(false);
    bus::set_extra_debug_enabled(false);
    testing::internal::CaptureStderr();
    bus::console_err() << "cannot open " << "/dev/ttyUSB9";
    bus::console_err_printf("Error number: %d\n\n", -9996);
    // Without its blank line the call above gave this same line, so this one is held as a repeat.
    // The lone line end is dropped, and "done" brings out the count.
    bus::console_err_printf("Error number: %d\n", -9996);
    bus::console_err_printf("\n");
    bus::console_err() << "done";
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                MatchesRegex("cannot open /dev/ttyUSB9\nError number: -9996\n"
                             "\\[[0-9:.]{12}\\] last line repeated 1 time\ndone\n"));
    testing::internal::CaptureStdout();
    bus::console_out() << "freq " << 7102000.5 << '\n';
    bus::console_out_printf("DEBUG: P1=%d P2=%d\r\n", 3, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "freq 7.102e+06\nDEBUG: P1=3 P2=4\n");
}

TEST(LogPlain, ActivityLinesHaveNoLevelTag) {
    EXPECT_THAT(bus::format_plain_log_line("[FRQ 7102000.000000][X]: hi"),
                MatchesRegex("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] \\[FRQ 7102000\\.000000\\]\\[X\\]: hi\n"));
}

}  // namespace

namespace {

TEST(LogLocale, NumbersKeepTheirPointUnderADecimalCommaLocale) {
    bus::drain(mailbox::log);
    // A default-constructed locale copies the current global one, kept here to be restored.
    std::locale previous;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps.sh installs it)";
    }
    // New streams take the global locale, and German rules would give 0,25 and 1.234.567, so the
    // expected text holds only if the logger's stream does not follow it.
    ULOG_INFO("freq " << 7102000.5 << " level " << 0.25 << " n " << 1234567);
    std::locale::global(previous);
    std::string line;
    mailbox::log.get(line);
    EXPECT_THAT(line, ::testing::MatchesRegex("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] \\[INFO\\] freq 7\\.102e\\+06 level 0\\.25 n 1234567\n"));
}

}  // namespace
