#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <stdexcept>
#include <string>

#include "bus/clock.h"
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
        clock.set(bus::time_point{std::chrono::seconds(timegm(&t))} + 42ms + 999us);
    }
    void TearDown() override {
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
    }

    std::string take() {
        std::string line;
        mailbox::log.get(line);
        return line;
    }

    bus::manual_clock clock;
    bus::scoped_clock use{clock};
};

struct widget {
    void open_gps(const std::string& device) {
        ULOG_INFO("GPS device not enabled");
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
    EXPECT_EQ(bus::escape_received(std::string("a\0b\\", 4)), "a\\x00b\\\\");
    EXPECT_EQ(bus::escape_received("\xC3\xA9"), "\\xC3\\xA9");
}

TEST(LogPlain, ActivityLinesHaveNoLevelTag) {
    EXPECT_THAT(bus::format_plain_log_line("[FRQ 7102000.000000][X]: hi"),
                MatchesRegex("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] \\[FRQ 7102000\\.000000\\]\\[X\\]: hi\n"));
}

}  // namespace

namespace {

TEST(LogLocale, NumbersKeepTheirPointUnderADecimalCommaLocale) {
    bus::drain(mailbox::log);
    std::locale previous;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps.sh installs it)";
    }
    ULOG_INFO("freq " << 7102000.5 << " level " << 0.25 << " n " << 1234567);
    std::locale::global(previous);
    std::string line;
    mailbox::log.get(line);
    EXPECT_THAT(line, ::testing::MatchesRegex("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] \\[INFO\\] freq 7\\.102e\\+06 level 0\\.25 n 1234567\n"));
}

}  // namespace
