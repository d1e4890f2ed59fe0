// The auxiliary PTT device: its device texts, the serial lines it switches
// (through the recording line seam, on pseudo-terminals) and the HID output
// reports it writes (through a fake hidapi), byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "keying_fakes.h"
#include "pty.h"
#include "radio/ptt_control.h"
#include "radio/serial_lines.h"
#include "radio/serial_port.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using radio_test::FailingLines;
using radio_test::FakeHid;
using radio_test::Pty;
using serial::ControlLine;
using Change = serial::LineRecorder::Change;

namespace {

// Fixture for the tests below: it puts a fake HID library and a recording line driver in place of
// the real ones. Each test makes its PttControl as a local, so the object is gone, and its closing
// calls are recorded, before these members are taken down.
class PttControlTest : public ::testing::Test {
protected:
    PttControlTest() {
        // Drops lines earlier tests left in the log mailbox, so that no expectation is met by
        // them.
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
        // The one HID path that opens; a well-formed text with another path, such as /dev/hidraw9,
        // gets as far as the open and fails there.
        hid_.openable = {"/dev/hidraw2"};
    }
    ~PttControlTest() override { bus::set_debug_enabled(false); }

    // Keeps the journal entries that begin with "write ", so a test can demand that no report went
    // out although the library was started and ended.
    std::vector<std::string> hidWrites() {
        std::vector<std::string> out;
        for (const auto& j : hid_.journal())
            if (j.rfind("write ", 0) == 0) out.push_back(j);
        return out;
    }

    FakeHid hid_;
    // Must follow hid_, and useLines_ must follow lines_: members are destroyed in reverse order,
    // so each scope ends while the fake it refers to still exists.
    hid::ScopedLibrary useHid_{hid_};
    FailingLines lines_;
    serial::ScopedLineDriver useLines_{lines_};
    radio_test::LogLines log_;
};

// Checked apart from the error text, so whatever the log line holds between the two is left open.
constexpr const char* kOpenSignature =
    "[ERROR] int PttControl::changePttDevice(const string&, PttControlType):";

// One refused device text. The name becomes part of the test's name, so it must be unique and made
// of letters and digits.
struct bad_text {
    std::string name;
    std::string device;
    PttControlType type;
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// bad_text; without it a failure would show the struct as raw bytes.
void PrintTo(const bad_text& c, std::ostream* os) { *os << c.name; }

class BadDeviceText : public PttControlTest, public ::testing::WithParamInterface<bad_text> {};

TEST_P(BadDeviceText, IsRefusedWithItsErrorAndKeysNothing) {
    const auto& c = GetParam();
    PttControl ptt(nullptr);
    EXPECT_EQ(ptt.changePttDevice(c.device, c.type), -1);
    EXPECT_TRUE(log_.has(kOpenSignature)) << log_.text();
    // The leading blank and the newline pin both ends of the message, so a longer text that merely
    // contains it does not pass.
    EXPECT_TRUE(log_.has(" " + c.error + "\n")) << log_.text();

    // After a refusal keying fails with -1; it does not fall back to the 0 that types without an
    // auxiliary device return.
    EXPECT_EQ(ptt.onSetPttOn(), -1);
    EXPECT_THAT(hidWrites(), IsEmpty());
    EXPECT_THAT(lines_.changes(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    PttControl, BadDeviceText,
    ::testing::Values(
        bad_text{"EmptyTextForRts", "", PTT_AUX_RTS, "Device string is empty!"},
        bad_text{"EmptyTextForDtr", "", PTT_AUX_DTR, "Device string is empty!"},
        // Two blanks: the empty text stands between them.
        bad_text{"EmptyTextForHid", "", PTT_HID_GPIO, "CMEDIA PTT device string  is invalid"},
        bad_text{"NothingAfterThePortName", "serial /dev/ttyUSB7", PTT_AUX_RTS,
                 "PTT device string serial /dev/ttyUSB7 is invalid"},
        bad_text{"NotASerialText", "cmedia /dev/hidraw2", PTT_AUX_DTR,
                 "PTT device string cmedia /dev/hidraw2 is invalid"},
        bad_text{"NotACmediaText", "serial /dev/ttyUSB0 using RTS", PTT_HID_GPIO,
                 "CMEDIA PTT device string serial /dev/ttyUSB0 using RTS is invalid"},
        bad_text{"PortThatDoesNotExist", "serial /dev/ulmar-no-such-port using RTS",
                 PTT_AUX_RTS, "failed to open serial device!"},
        bad_text{"HidPathThatIsGone", "cmedia /dev/hidraw9", PTT_HID_GPIO,
                 "cmedia error during open"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PttControlTest, NoneAndTheTypesWithoutAnAuxiliaryDeviceOpenNothing) {
    for (int t = PTT_VOX; t <= PTT_CAT_CMD; ++t) {
        // A new object for each type, so that nothing set by the previous turn is carried over.
        PttControl ptt(nullptr);
        EXPECT_EQ(ptt.changePttDevice("None", PttControlType(t)), 0) << t;
    }
    for (PttControlType t : {PTT_VOX, PTT_CAT_RTS, PTT_CAT_DTR, PTT_CAT_CMD}) {
        PttControl ptt(nullptr);
        // The text is well formed, but these four types ignore it: the port is not opened, and
        // keying succeeds without doing anything.
        EXPECT_EQ(ptt.changePttDevice("serial /dev/ttyUSB0 using RTS", t), 0) << t;
        EXPECT_EQ(ptt.onSetPttOn(), 0);
        EXPECT_EQ(ptt.onSetPttOff(), 0);
    }
    // Constructing and destroying a PttControl starts and ends the HID library even when no device
    // is used, so these two entries are let through.
    for (const auto& j : hid_.journal()) EXPECT_TRUE(j == "init" || j == "exit") << j;
    EXPECT_THAT(lines_.changes(), IsEmpty());
}

// The suffix follows the port path directly, hence its leading blank; keyed is the line that has
// to move while the other stays still.
struct serial_case {
    PttControlType type;
    std::string suffix;
    ControlLine keyed;
};

class SerialKeying : public PttControlTest, public ::testing::WithParamInterface<serial_case> {};

TEST_P(SerialKeying, OpensWithBothLinesIdleAndSwitchesOnlyItsLine) {
    const auto& c = GetParam();
    Pty pty;
    PttControl ptt(nullptr);
    ASSERT_EQ(ptt.changePttDevice("serial " + pty.path + c.suffix, c.type), 0) << log_.text();
    EXPECT_EQ(lines_.level(pty.path, ControlLine::rts), false);
    EXPECT_EQ(lines_.level(pty.path, ControlLine::dtr), false);
    EXPECT_TRUE(log_.has("GOT DEVICE NAME (" + pty.path + ")"));

    // Forgets the changes made by opening, so the lists below hold only what keying did.
    lines_.clear();
    EXPECT_EQ(ptt.onSetPttOn(), 0);
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{pty.path, c.keyed, true}));
    EXPECT_EQ(ptt.onSetPttOff(), 0);
    // The record was not cleared after keying, so it holds both changes in order; a touch on the
    // other line would add an element and fail.
    EXPECT_THAT(lines_.changes(),
                ElementsAre(Change{pty.path, c.keyed, true}, Change{pty.path, c.keyed, false}));
}

INSTANTIATE_TEST_SUITE_P(PttControl, SerialKeying,
                         ::testing::Values(serial_case{PTT_AUX_RTS, " using RTS", ControlLine::rts},
                                           serial_case{PTT_AUX_DTR, " using DTR", ControlLine::dtr}),
                         [](const auto& info) {
                             return info.param.type == PTT_AUX_RTS ? "Rts" : "Dtr";
                         });

TEST_F(PttControlTest, HidReportsAreWrittenByteForByteInOneWriteEach) {
    {
        // The inner block destroys the object before the journal is read; otherwise "close" and
        // "exit" would be missing from it.
        PttControl ptt(nullptr);
        ASSERT_EQ(ptt.changePttDevice("cmedia /dev/hidraw2", PTT_HID_GPIO), 0);
        EXPECT_EQ(ptt.onSetPttOn(), 0);
        EXPECT_EQ(ptt.onSetPttOff(), 0);
    }
    // The two reports differ in their third byte only: 04 for on, 00 for off.
    EXPECT_THAT(hid_.journal(), ElementsAre("init", "open /dev/hidraw2",
                                            "write /dev/hidraw2: 00 00 04 04 00",
                                            "write /dev/hidraw2: 00 00 00 04 00",
                                            "close /dev/hidraw2", "exit"));
}

TEST_F(PttControlTest, AFailedHidWriteIsAFailure) {
    PttControl ptt(nullptr);
    ASSERT_EQ(ptt.changePttDevice("cmedia /dev/hidraw2", PTT_HID_GPIO), 0);
    // Set after the open, so that only the reports fail.
    hid_.writeResult = -1;
    EXPECT_EQ(ptt.onSetPttOn(), -1);
    EXPECT_EQ(ptt.onSetPttOff(), -1);
}

TEST_F(PttControlTest, HidWithNothingOpenFailsWithoutWriting) {
    PttControl ptt(nullptr);
    // "None" is accepted for this type but leaves no device open, so keying fails here instead of
    // being a successful no-op.
    ASSERT_EQ(ptt.changePttDevice("None", PTT_HID_GPIO), 0);
    EXPECT_EQ(ptt.onSetPttOn(), -1);
    EXPECT_EQ(ptt.onSetPttOff(), -1);
    EXPECT_THAT(hidWrites(), IsEmpty());
}

TEST_F(PttControlTest, DestroyingAKeyedDeviceReleasesItFirst) {
    {
        PttControl ptt(nullptr);
        ASSERT_EQ(ptt.changePttDevice("cmedia /dev/hidraw2", PTT_HID_GPIO), 0);
        ASSERT_EQ(ptt.onSetPttOn(), 0);
    }
    const auto j = hid_.journal();
    // Guards the indexes below: size() is unsigned, so with two entries size() - 3 would wrap
    // around to a huge number.
    ASSERT_GE(j.size(), 3u);
    // Counted from the end, where the destructor's entries stand: the release, the close and the
    // library's exit.
    EXPECT_EQ(j[j.size() - 3], "write /dev/hidraw2: 00 00 00 04 00");
    EXPECT_EQ(j[j.size() - 2], "close /dev/hidraw2");

    Pty pty;
    {
        PttControl ptt(nullptr);
        ASSERT_EQ(ptt.changePttDevice("serial " + pty.path + " using DTR", PTT_AUX_DTR), 0);
        ASSERT_EQ(ptt.onSetPttOn(), 0);
        // Cleared while still keyed, so the one change expected below can only come from the
        // destructor.
        lines_.clear();
    }
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{pty.path, ControlLine::dtr, false}));
}

TEST_F(PttControlTest, AClosedSerialPortCannotKey) {
    PttControl ptt(nullptr);
    ASSERT_EQ(ptt.changePttDevice("None", PTT_AUX_DTR), 0);
    EXPECT_EQ(ptt.onSetPttOn(), -1);
    EXPECT_TRUE(log_.has("[ERROR] int PttControl::onSetPttOn():"));
    EXPECT_EQ(ptt.onSetPttOff(), -1);
    EXPECT_TRUE(log_.has("[ERROR] int PttControl::onSetPttOff():"));
    EXPECT_TRUE(log_.has(" PTT serial device is not opened\n"));
}

TEST_F(PttControlTest, AFailingLineChangeIsReportedForItsLine) {
    for (const serial_case& c : {serial_case{PTT_AUX_RTS, " using RTS", ControlLine::rts},
                                 serial_case{PTT_AUX_DTR, " using DTR", ControlLine::dtr}}) {
        Pty pty;
        PttControl ptt(nullptr);
        ASSERT_EQ(ptt.changePttDevice("serial " + pty.path + c.suffix, c.type), 0);
        // Armed only now, because opening the port switches both lines itself.
        lines_.armed = true;
        const std::string error =
            c.type == PTT_AUX_RTS ? " serial error during setRTS\n" : " serial error during setDTR\n";
        log_.clear();
        EXPECT_EQ(ptt.onSetPttOn(), -1);
        EXPECT_TRUE(log_.has(error)) << log_.text();
        // Without this the message from keying would also satisfy the check on releasing.
        log_.clear();
        EXPECT_EQ(ptt.onSetPttOff(), -1);
        EXPECT_TRUE(log_.has(error)) << log_.text();
        // Disarmed before the next pass opens its port.
        lines_.armed = false;
    }
}

TEST_F(PttControlTest, AFailedHidInitialisationStillServesSerialPorts) {
    // Has to precede the PttControl, whose constructor starts the library; the failure is logged
    // there and does not stop the object from being used.
    hid_.initResult = -1;
    Pty pty;
    PttControl ptt(nullptr);
    EXPECT_TRUE(log_.has("[ERROR] PttControl::PttControl(RadioController*):"));
    EXPECT_TRUE(log_.has(" failed to initialize the HIDAPI library\n"));
    EXPECT_EQ(ptt.changePttDevice("serial " + pty.path + " using RTS", PTT_AUX_RTS), 0);
    EXPECT_EQ(ptt.onSetPttOn(), 0);
    EXPECT_EQ(lines_.level(pty.path, ControlLine::rts), true);
}

// ---- the HID device list ----

hid::DeviceInfo cmedia(const std::string& path) {
    hid::DeviceInfo d;
    d.path = path;
    d.vendorId = 0x0d8c;
    d.productId = 0x013c;
    d.serialNumber = L"SN42";
    // Printed in hexadecimal without a prefix: 0x100 appears as "100" in the listing.
    d.releaseNumber = 0x100;
    d.manufacturer = L"C-Media Electronics Inc.";
    d.product = L"USB PnP Sound Device";
    d.usagePage = 0xc;
    d.usage = 1;
    d.interfaceNumber = 3;
    d.busType = 1;
    return d;
}

TEST_F(PttControlTest, HidDevicesAreListedAndDescribed) {
    hid_.devices = {cmedia("/dev/hidraw1"), cmedia("/dev/hidraw4")};
    // Descriptor texts come from the device: shown escaped.
    hid_.devices[1].product = L"Caf\u00e9\n";

    ::testing::internal::CaptureStdout();
    // Called without an object, so the journal shows the enumeration alone, with no "init" before
    // it.
    const auto list = PttControl::listHidDevices();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(list, ElementsAre("cmedia /dev/hidraw1", "cmedia /dev/hidraw4"));
    // Product 0000 is hidapi's wildcard: every product of vendor 0d8c is asked for.
    EXPECT_THAT(hid_.journal(), ElementsAre("enumerate 0d8c 0000"));
    const std::string first =
        "DEBUG: Device Found\n"
        "  type: 0d8c 013c\n"
        "  path: /dev/hidraw1\n"
        "  serial_number: SN42\n"
        "DEBUG: \n"
        "DEBUG:   Manufacturer: C-Media Electronics Inc.\n"
        "DEBUG:   Product:      USB PnP Sound Device\n"
        "DEBUG:   Release:      100\n"
        "DEBUG:   Interface:    3\n"
        "DEBUG:   Path:    /dev/hidraw1\n"
        "DEBUG:   Usage (page): 0x1 (0xc)\n"
        "DEBUG:   Bus type: 1\n"
        "DEBUG: \n";
    // 15 is the length of "DEBUG: called!\n", newline included.
    EXPECT_EQ(out.substr(0, 15 + first.size()), "DEBUG: called!\n" + first);
    // The accented letter U+00E9 is C3 A9 in UTF-8 and the newline is 0A; each such byte is shown
    // as an escape, so a descriptor cannot break the line.
    EXPECT_THAT(out, HasSubstr("DEBUG:   Product:      Caf\\xC3\\xA9\\x0A\n"));
    EXPECT_THAT(out, ::testing::EndsWith("DEBUG: \nDEBUG: freeing the enum\nDEBUG: returning\n"));
}

TEST_F(PttControlTest, WithoutADeviceTheListIsEmpty) {
    ::testing::internal::CaptureStdout();
    const auto list = PttControl::listHidDevices();
    // The opening and closing lines are printed even when there is nothing to list.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "DEBUG: called!\nDEBUG: freeing the enum\nDEBUG: returning\n");
    EXPECT_THAT(list, IsEmpty());
}

}  // namespace
