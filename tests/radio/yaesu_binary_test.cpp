// The Yaesu binary CAT sets (FT-897, FT-857, FT-100D): the five-byte frame
// each builder writes; none waits for an answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "command_set_helpers.h"

using namespace radio_test;

namespace {

// NaN compares false with both limits, so a check that only asks "too low or too high" would let
// it through. The infinite value covers the upper bound.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One row: the set to create, a label for failures, the request to build and the exact bytes
// expected.
struct frame_case {
    const char* set;
    const char* what;
    Build build;
    std::string frame;  // hexadecimal pairs; empty: nothing written
    // True matches how a new set starts, so only the rows that test voice operation need to pass
    // false.
    bool dataMode = true;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing row would be printed as
// raw bytes of the struct.
void PrintTo(const frame_case& c, std::ostream* os) { *os << c.set << ": " << c.what; }

class YaesuFrames : public ::testing::TestWithParam<frame_case> {};

TEST_P(YaesuFrames, AreWrittenOnceWithoutWaiting) {
    const auto& c = GetParam();
    auto set = command_set(c.set);
    ASSERT_NE(set, nullptr);
    // Only switches data mode off; nothing is called for the other rows, which rely on the set
    // starting in data mode.
    if (!c.dataMode) set->setDataModeOff();
    cmd_t out;
    // False means that no answer is awaited. It is also the result when nothing is written, so
    // only the frame comparison below tells a sent command from a refused one.
    EXPECT_FALSE(c.build(*set, out));
    EXPECT_EQ(hex_of(out), c.frame);
}

// The frequency is packed as eight decimal digits in units of 10 Hz, two per byte. 14074000 Hz is
// 01407400, sent as 01 40 74 00 by the FT897 and FT857, and lowest pair first as 00 74 40 01 by
// the FT-100D. The fifth byte is the command. The first two round to the nearest step, the FT-100D
// truncates. Limits apply to the value in Hz before that: 470000001 would round to the highest
// valid step, yet it is refused.
INSTANTIATE_TEST_SUITE_P(
    Frequency, YaesuFrames,
    ::testing::Values(
        frame_case{"Yaesu FT897", "14.074 MHz", frequency(14074000.0), "01 40 74 00 01"},
        frame_case{"Yaesu FT897", "4 Hz rounds down", frequency(14074004.0), "01 40 74 00 01"},
        frame_case{"Yaesu FT897", "5 Hz rounds up", frequency(14074005.0), "01 40 74 01 01"},
        frame_case{"Yaesu FT897", "7.15 MHz", frequency(7150000.0), "00 71 50 00 01"},
        frame_case{"Yaesu FT897", "highest", frequency(470000000.0), "47 00 00 00 01"},
        frame_case{"Yaesu FT897", "lowest", frequency(30000.0), "00 00 30 00 01"},
        frame_case{"Yaesu FT897", "above", frequency(470000001.0), ""},
        frame_case{"Yaesu FT897", "below", frequency(29999.0), ""},
        frame_case{"Yaesu FT897", "NaN", frequency(kNaN), ""},
        frame_case{"Yaesu FT897", "infinite", frequency(kInf), ""},
        frame_case{"Yaesu FT897", "negative", frequency(-14074000.0), ""},
        frame_case{"Yaesu FT857", "14.074 MHz", frequency(14074000.0), "01 40 74 00 01"},
        frame_case{"Yaesu FT857", "5 Hz rounds up", frequency(14074005.0), "01 40 74 01 01"},
        frame_case{"Yaesu FT857", "above", frequency(470000001.0), ""},
        frame_case{"Yaesu FT-100D", "14.074 MHz", frequency(14074000.0), "00 74 40 01 0A"},
        frame_case{"Yaesu FT-100D", "9 Hz truncated", frequency(14074009.0), "00 74 40 01 0A"},
        frame_case{"Yaesu FT-100D", "7.15 MHz", frequency(7150000.0), "00 50 71 00 0A"},
        frame_case{"Yaesu FT-100D", "highest", frequency(450000000.0), "00 00 00 45 0A"},
        frame_case{"Yaesu FT-100D", "lowest", frequency(100000.0), "00 00 01 00 0A"},
        frame_case{"Yaesu FT-100D", "below", frequency(99999.0), ""},
        frame_case{"Yaesu FT-100D", "above", frequency(450000001.0), ""},
        frame_case{"Yaesu FT-100D", "NaN", frequency(kNaN), ""},
        frame_case{"Yaesu FT-100D", "negative", frequency(-7150000.0), ""}));

// The FT897 and FT857 carry the mode in the first byte before command 07, the FT-100D in the
// fourth before 0C. In data mode the FT857 sends 0A for USB, LSB and CW alike, and its own mode
// codes appear only in voice. The FT897 sends the same 01 for CW, "usb" and USB.
INSTANTIATE_TEST_SUITE_P(
    Mode, YaesuFrames,
    ::testing::Values(
        frame_case{"Yaesu FT897", "LSB", mode("LSB"), "00 00 00 00 07"},
        frame_case{"Yaesu FT897", "USB in data mode", mode("USB"), "01 00 00 00 07"},
        frame_case{"Yaesu FT897", "FM", mode("FM"), "08 00 00 00 07"},
        frame_case{"Yaesu FT897", "AM", mode("AM"), "04 00 00 00 07"},
        frame_case{"Yaesu FT897", "CW", mode("CW"), "01 00 00 00 07"},
        frame_case{"Yaesu FT897", "usb", mode("usb"), "01 00 00 00 07"},
        frame_case{"Yaesu FT857", "USB in data mode", mode("USB"), "0A 00 00 00 07"},
        frame_case{"Yaesu FT857", "LSB in data mode", mode("LSB"), "0A 00 00 00 07"},
        frame_case{"Yaesu FT857", "CW in data mode", mode("CW"), "0A 00 00 00 07"},
        frame_case{"Yaesu FT857", "USB in voice", mode("USB"), "01 00 00 00 07", false},
        frame_case{"Yaesu FT857", "LSB in voice", mode("LSB"), "00 00 00 00 07", false},
        frame_case{"Yaesu FT857", "FM in voice", mode("FM"), "08 00 00 00 07", false},
        frame_case{"Yaesu FT-100D", "LSB", mode("LSB"), "00 00 00 00 0C"},
        frame_case{"Yaesu FT-100D", "USB", mode("USB"), "00 00 00 01 0C"},
        frame_case{"Yaesu FT-100D", "FM", mode("FM"), "00 00 00 06 0C"},
        frame_case{"Yaesu FT-100D", "AM", mode("AM"), "00 00 00 04 0C"},
        frame_case{"Yaesu FT-100D", "CW", mode("CW"), "00 00 00 01 0C"}));

// The FT897 and FT857 key and unkey with two different commands, 08 and 88, and leave the data
// bytes zero. The FT-100D uses one command, 0F, with the state in the fourth byte. A command byte
// has meaning only within its set: 01 is split on the FT-100D but frequency on the others.
INSTANTIATE_TEST_SUITE_P(
    Other, YaesuFrames,
    ::testing::Values(
        frame_case{"Yaesu FT897", "key", ptt(true), "00 00 00 00 08"},
        frame_case{"Yaesu FT897", "unkey", ptt(false), "00 00 00 00 88"},
        frame_case{"Yaesu FT857", "key", ptt(true), "00 00 00 00 08"},
        frame_case{"Yaesu FT857", "unkey", ptt(false), "00 00 00 00 88"},
        frame_case{"Yaesu FT-100D", "key", ptt(true), "00 00 00 01 0F"},
        frame_case{"Yaesu FT-100D", "unkey", ptt(false), "00 00 00 00 0F"},
        frame_case{"Yaesu FT-100D", "VFO", vfo_mode(), "00 00 00 00 05"},
        frame_case{"Yaesu FT-100D", "memory", mem_mode(), "00 00 00 01 05"},
        frame_case{"Yaesu FT-100D", "split on", split(true), "00 00 00 01 01"},
        frame_case{"Yaesu FT-100D", "split off", split(false), "00 00 00 00 01"},
        frame_case{"Yaesu FT897", "no VFO", vfo_mode(), ""},
        frame_case{"Yaesu FT897", "no memory", mem_mode(), ""},
        frame_case{"Yaesu FT897", "no split", split(true), ""},
        frame_case{"Yaesu FT857", "no VFO", vfo_mode(), ""},
        frame_case{"Yaesu FT857", "no split", split(true), ""}));

TEST(YaesuBinary, HaveNothingForTheOtherRequestsAndReportAsSpecified) {
    struct sets {
        const char* name;
        // What onRxData is expected to return for this set.
        int rx;
    };
    for (const sets& s : {sets{"Yaesu FT897", 0}, sets{"Yaesu FT857", 0}, sets{"Yaesu FT-100D", 1}}) {
        auto set = command_set(s.name);
        // One set object serves all these requests, so none of them may leave anything behind that
        // makes a later one write.
        for (const Build& b : {tx_frequency(7e6), agc("AGC-F"), volume(0.5f), custom_open(),
                               ptt_query(), custom_close(), frequency_query(), squelch("S")}) {
            // Fresh for each request, so bytes from one builder cannot be blamed on the next.
            cmd_t out;
            EXPECT_FALSE(b(*set, out)) << s.name;
            EXPECT_TRUE(out.empty()) << s.name;
        }
        // Starts non-empty so that the check for "" proves getCapAgc clears the string rather than
        // leaving it untouched.
        std::string modes, levels = "stale";
        set->getCapModes(modes);
        set->getCapAgc(levels);
        // The reported list has no CW, although the mode builders of these sets accept it.
        EXPECT_EQ(modes, "USB,LSB,AM,FM");
        EXPECT_EQ(levels, "");
        EXPECT_TRUE(set->getCapVolumeCtrl());
        // The result does not depend on the data: one zero byte and two other bytes give the same
        // value, 1 for the FT-100D and 0 for the other two.
        EXPECT_EQ(set->onRxData({0x00}), s.rx) << s.name;
        EXPECT_EQ(set->onRxData({0xFF, 0x01}), s.rx) << s.name;
    }
}

}  // namespace
