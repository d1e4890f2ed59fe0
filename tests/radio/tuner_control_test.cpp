// The antenna tuner and the antenna switch as devices: their ports on
// pseudo-terminals, their lines through the recording seam, the command
// texts as the bytes that reach the port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "bus/log.h"
#include "bus/request.h"
#include "keying_fakes.h"
#include "pty.h"
#include "radio/tuner_control.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using radio_test::Pty;
using serial::ControlLine;
using Change = serial::LineRecorder::Change;

namespace {

// Shared ground for tuner and switch tests. Line changes go to a recorder instead of a real modem
// line, log texts are collected in log_, and bytes written by the device come out of pty_, so a
// test can compare all three after a single call.
class TunerDeviceTest : public ::testing::Test {
protected:
    TunerDeviceTest() {
        // The log mailbox and the debug flag are global. Draining here keeps messages left by an
        // earlier test out of this one, and the destructor turns debug off again for the tests
        // that follow.
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
    }
    ~TunerDeviceTest() override { bus::set_debug_enabled(false); }

    // Opens the tuner on the pty with these polarities and commands.
    void openTuner(TunerControl& tuner, int rtsPolarity, int dtrPolarity,
                   const std::string& tuneCmd = "", const std::string& bypassCmd = "") {
        // The three numbers after the speed are data bits, parity and stop bits. A failed ASSERT
        // in a helper returns only from the helper, so the calling test still runs on after a
        // failed open.
        ASSERT_EQ(tuner.openDevice(pty_.path, 9600, 8, 0, 1, rtsPolarity, dtrPolarity, tuneCmd,
                                   bypassCmd),
                  0)
            << log_.text();
    }

    // Nothing more arrives on the port.
    void expectNothingWritten() { EXPECT_EQ(pty_.receive(1, 30), ""); }

    // Must be declared before useLines_, which is built with a reference to it. Members are
    // destroyed in reverse order, so the redirection ends while the recorder still exists.
    radio_test::FailingLines lines_;
    serial::ScopedLineDriver useLines_{lines_};
    radio_test::LogLines log_;
    Pty pty_;
};

// Kept as int, not bool, because the device takes integers and one case passes 5 to show that any
// non-zero value counts as active high.
struct polarity_case {
    int rts;
    int dtr;
};

class TunerPolarity : public TunerDeviceTest, public ::testing::WithParamInterface<polarity_case> {};

TEST_P(TunerPolarity, LinesIdleAtOpenAndActiveAtTheirPolarity) {
    // For {5, 0} this gives rts true and dtr false: RTS idles low and goes high when asserted,
    // while DTR idles high and goes low.
    const bool rts = GetParam().rts != 0;
    const bool dtr = GetParam().dtr != 0;
    TunerControl tuner;
    openTuner(tuner, GetParam().rts, GetParam().dtr);
    // Opening ends with DTR, then RTS, at the idle level.
    const auto opened = lines_.changes();
    // Guards the two index accesses below. Only the last two changes are checked, so the open may
    // move the lines before that.
    ASSERT_GE(opened.size(), 2u);
    EXPECT_EQ(opened[opened.size() - 2], (Change{pty_.path, ControlLine::dtr, !dtr}));
    EXPECT_EQ(opened.back(), (Change{pty_.path, ControlLine::rts, !rts}));

    // Drops the changes made by the open, so that the exact list below holds just the four calls.
    lines_.clear();
    EXPECT_EQ(tuner.assertTune(true), 0);
    EXPECT_EQ(tuner.assertTune(false), 0);
    EXPECT_EQ(tuner.assertBypass(true), 0);
    EXPECT_EQ(tuner.assertBypass(false), 0);
    // Tune moves RTS alone and bypass moves DTR alone, with one change per call. For {1, 0} the
    // levels are RTS 1, RTS 0, DTR 0, DTR 1.
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{pty_.path, ControlLine::rts, rts},
                                              Change{pty_.path, ControlLine::rts, !rts},
                                              Change{pty_.path, ControlLine::dtr, dtr},
                                              Change{pty_.path, ControlLine::dtr, !dtr}));
    // The log shows the level written.
    EXPECT_TRUE(log_.has(std::string("ASSERTING RTS ") + (rts ? "1" : "0") + "\n"));
    // The digit is the electrical level and not the logical state: with DTR polarity 0, releasing
    // the line logs "DE-ASSERTING DTR 1".
    EXPECT_TRUE(log_.has(std::string("DE-ASSERTING DTR ") + (dtr ? "0" : "1") + "\n"));
}

INSTANTIATE_TEST_SUITE_P(TunerControl, TunerPolarity,
                         ::testing::Values(polarity_case{1, 1}, polarity_case{0, 0},
                                           polarity_case{1, 0}, polarity_case{5, 0}),
                         [](const auto& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, hence "Rts5Dtr0" built from the raw values.
                             return "Rts" + std::to_string(info.param.rts) + "Dtr" +
                                    std::to_string(info.param.dtr);
                         });

TEST_F(TunerDeviceTest, EachAssertionWritesItsCommandExactlyAsStored) {
    TunerControl tuner;
    // "None", the default setting, is a text like any other.
    openTuner(tuner, 1, 1, "None", "BYP\r\n");
    EXPECT_EQ(tuner.assertTune(true), 0);
    EXPECT_EQ(pty_.receive(4), "None");
    EXPECT_EQ(tuner.assertTune(false), 0);
    expectNothingWritten();
    EXPECT_EQ(tuner.assertBypass(true), 0);
    EXPECT_EQ(pty_.receive(5), "BYP\r\n");
    EXPECT_EQ(tuner.assertBypass(false), 0);
    // Reading exactly "None" next also shows that the bypass release wrote nothing, since a stray
    // byte would arrive first. It shows too that the command is sent again on each assertion.
    EXPECT_EQ(tuner.assertTune(true), 0);
    EXPECT_EQ(pty_.receive(4), "None");
}

TEST_F(TunerDeviceTest, AnEmptyCommandGivesAPureLinePulse) {
    TunerControl tuner;
    openTuner(tuner, 1, 1);
    EXPECT_EQ(tuner.assertTune(true), 0);
    EXPECT_EQ(tuner.assertBypass(true), 0);
    expectNothingWritten();
}

struct port_case {
    int stopBits;
    int bits;
    int parity;
    // The expected result, while the other three fields are what the caller asks for.
    bool twoStopBits;
};

class TunerPort : public TunerDeviceTest, public ::testing::WithParamInterface<port_case> {};

TEST_P(TunerPort, AlwaysEightDataBitsWithoutParity) {
    const auto& c = GetParam();
    TunerControl tuner;
    // Calls openDevice directly because openTuner fixes the format at 8, 0, 1. The order here is
    // bits, parity, stop bits, which differs from the field order of port_case.
    ASSERT_EQ(tuner.openDevice(pty_.path, 4800, c.bits, c.parity, c.stopBits, 1, 1, "", ""), 0);
    const termios tio = pty_.attributes();
    // The attributes are read back from the terminal. For {2, 7, 2} the request for seven bits
    // with parity still ends as CS8 without PARENB, and only the two stop bits are honoured.
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & PARENB, 0u);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B4800));
}

// Only a stop bit value of 2 sets CSTOPB; 0, 1 and 3 all give one stop bit.
INSTANTIATE_TEST_SUITE_P(TunerControl, TunerPort,
                         ::testing::Values(port_case{2, 8, 0, true}, port_case{1, 8, 0, false},
                                           port_case{0, 8, 0, false}, port_case{3, 8, 0, false},
                                           port_case{2, 7, 2, true}, port_case{1, 7, 1, false}),
                         [](const auto& info) {
                             return "Stop" + std::to_string(info.param.stopBits) + "Bits" +
                                    std::to_string(info.param.bits) + "Parity" +
                                    std::to_string(info.param.parity);
                         });

TEST_F(TunerDeviceTest, AnUnopenedTunerRefusesEveryLineChange) {
    TunerControl never;
    EXPECT_EQ(never.assertTune(true), -1);
    EXPECT_EQ(never.assertBypass(false), -1);
    EXPECT_EQ(log_.count(" PTT serial device is not opened\n"), 2u);

    TunerControl empty;
    EXPECT_EQ(empty.openDevice("", 9600, 8, 0, 1, 1, 1, "T", "B"), -1);
    EXPECT_TRUE(log_.has(" Device string is empty!\n"));

    TunerControl missing;
    // As a device path "None" gets no special treatment: the open is tried and fails, and the
    // object stays unopened, so the assertTune below is refused.
    EXPECT_EQ(missing.openDevice("None", 9600, 8, 0, 1, 1, 1, "T", "B"), -1);
    EXPECT_TRUE(log_.has(" failed to open serial port\n"));
    EXPECT_TRUE(log_.has(" failed to open serial device!\n"));
    EXPECT_EQ(missing.assertTune(true), -1);
    EXPECT_THAT(lines_.changes(), IsEmpty());
}

TEST_F(TunerDeviceTest, ALineThatFailsIsReportedWithTheOperation) {
    TunerControl tuner;
    openTuner(tuner, 1, 1, "T", "B");
    // Armed only after the open, because opening drives both lines itself.
    lines_.armed = true;
    // A failing assertion is logged as a write error even though the line is what fails; a failing
    // release names its line call instead.
    EXPECT_EQ(tuner.assertTune(true), -1);
    EXPECT_TRUE(log_.has(" serial error during write\n"));
    EXPECT_EQ(tuner.assertTune(false), -1);
    EXPECT_TRUE(log_.has(" serial error during setRTS\n"));
    EXPECT_EQ(tuner.assertBypass(false), -1);
    EXPECT_TRUE(log_.has(" serial error during setDTR\n"));
    EXPECT_TRUE(log_.has("line change failed"));
    // Neither command reached the port, so a failed line change also stops the text that goes with
    // it.
    expectNothingWritten();
}

TEST_F(TunerDeviceTest, ReopeningMovesTheTunerToTheNewPort) {
    Pty second;
    TunerControl tuner;
    openTuner(tuner, 1, 1, "A", "");
    // Opened again without a close in between; the second call replaces both the port and the
    // stored commands.
    ASSERT_EQ(tuner.openDevice(second.path, 9600, 8, 0, 1, 1, 1, "B", ""), 0);
    EXPECT_EQ(tuner.assertTune(true), 0);
    EXPECT_EQ(second.receive(1), "B");
    // Looks at the first port, where neither the old "A" nor the new "B" may appear.
    expectNothingWritten();
    EXPECT_EQ(tuner.closeDevice(), 0);
    EXPECT_EQ(tuner.assertTune(true), -1);
}

// ---- the antenna switch ----

TEST_F(TunerDeviceTest, TheSwitchDrivesRtsAtItsPolarity) {
    // Each pass has its own pty and switch. Polarity 1 idles low and goes high; polarity 0 idles
    // high and goes low.
    for (int polarity : {1, 0}) {
        const bool active = polarity != 0;
        Pty pty;
        AntSwControl sw;
        ASSERT_EQ(sw.openDevice(pty.path, polarity), 0);
        EXPECT_EQ(lines_.level(pty.path, ControlLine::rts), !active);
        EXPECT_EQ(sw.assertSw(true), 0);
        EXPECT_EQ(lines_.level(pty.path, ControlLine::rts), active);
        EXPECT_EQ(sw.assertSw(false), 0);
        EXPECT_EQ(lines_.level(pty.path, ControlLine::rts), !active);
        // DTR is lowered by the port at open and never touched again.
        EXPECT_EQ(lines_.level(pty.path, ControlLine::dtr), false);
    }
    EXPECT_TRUE(log_.has(" ANT SW device OPEN\n"));
}

TEST_F(TunerDeviceTest, AnUnopenedSwitchRefuses) {
    AntSwControl sw;
    EXPECT_EQ(sw.assertSw(true), -1);
    EXPECT_TRUE(log_.has(" serial device is not opened\n"));
    EXPECT_EQ(sw.openDevice("", 1), -1);
    EXPECT_TRUE(log_.has(" Device string is empty!\n"));
    EXPECT_EQ(sw.openDevice("/dev/ulmar-no-such-port", 1), -1);
    EXPECT_TRUE(log_.has(" failed to open serial device!\n"));

    // The same object opens normally after two failed attempts, so a failed open leaves nothing
    // behind that blocks a later one.
    ASSERT_EQ(sw.openDevice(pty_.path, 1), 0);
    lines_.armed = true;
    EXPECT_EQ(sw.assertSw(true), -1);
    EXPECT_TRUE(log_.has(" serial error during setRTS\n"));
}

}  // namespace
