// The radio controller's settings: the load from the station database row
// by row with its fall-backs, the choice of the driver by radio type, the
// opening of the driver, the two settings it follows live and the driver's
// fault reports; the transmitter released whenever the way it was keyed
// goes away; and the whole road on a pseudo-terminal, from OPEN_DRIVER to
// the "Opened" event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_sets.h"
#include "controller_harness.h"
#include "drivers/driver_factory.h"
#include "drivers/serial_radio_driver.h"
#include "fake_flrig.h"
#include "keying_fakes.h"
#include "pty.h"
#include "radioeventmsg.pb.h"
#include "script_set.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using serial::ControlLine;

namespace {

using namespace radio_test;
using Probe = RadioControllerProbe;

// An operator's station: every radio setting different from its default.
std::map<std::string, std::string> configured_station() {
    // Most values are picked so that a later check can tell "loaded" from "left at the default":
    // 4800 baud against 19200, RTS/CTS off against on. The text after "@" in radioType is
    // hexadecimal, so 94 reaches the driver as 148. One pull flag is written "1" and the other
    // "true", and both must load as true.
    return {{"radioType", "Icom IC7300@94"},   {"pttDevice", "None"},
            {"pttMethod", "CAT"},              {"catSerialDevice", "/dev/ttyUSB7"},
            {"catSerialDeviceBaud", "4800"},   {"catSerialDeviceBits", "7"},
            {"catSerialDeviceParity", "2"},    {"catSerialDeviceStopBits", "2"},
            {"catSerialDeviceRtsCts", "0"},    {"pullRTSHigh", "1"},
            {"pullDTRHigh", "true"},           {"volume", "0.75"},
            {"radioAGC", "AGC-S"},             {"dataModeBehavior", "2"},
            {"lastUserChannel", "CH-7"},       {"sortChansByNetwork", "1"}};
}

// Builds a channel row with the scan, transmit and both band flags set, so that a test needing a
// usable channel has to name no more than what it compares: name, frequency and mode.
DbChannel row(const std::string& name, double frequency, const std::string& mode = "USB") {
    DbChannel c;
    c.set_name(name);
    c.set_frequency(frequency);
    c.set_mode(mode);
    c.set_scan(1);
    c.set_tx(true);
    c.set_band_rx_enable(true);
    c.set_band_tx_enable(true);
    return c;
}

// Common ground of the settings tests: a controller started without a driver, a fake HID library
// and fake serial lines, and a record of the driver kinds asked for. Tests fill db_, call start(),
// then either load() on its own or send OPEN_DRIVER, and compare the driver's journal, the members
// read through Probe, the log and the posted events.
class RadioSettingsTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        hid_.openable = {"/dev/hidraw3"};
        // Later db_.set calls lay their rows over these and leave the other keys as they are. That
        // is why a test can set a whole station and then change one row of it with a second call.
        db_.set(station_defaults());
    }

    // Starts the controller without a driver; every driver the controller
    // builds afterwards is a recording one (the kinds are kept), unless
    // `hooks` brings its own builder.
    void start(std::function<void(RadioController&)> setup = {}, RadioControllerHooks hooks = {}) {
        // A test that passes its own builder keeps it, and kinds() then stays empty because
        // nothing records into it.
        if (!hooks.makeDriver) {
            hooks.makeDriver = [this](RadioDriverKind kind) -> std::unique_ptr<RadioDriver> {
                {
                    // The builder runs when the controller wants a driver, while kinds() is called
                    // from the test's thread, so both take the lock. The inner block releases it
                    // before the driver is constructed.
                    std::lock_guard<std::mutex> g(kindsLock_);
                    kinds_.push_back(kind);
                }
                // The drivers made here share the one driver_ journal, which outlives them. The
                // close of an old driver and the calls on its successor therefore appear in one
                // list, in the order they happened.
                return std::make_unique<RecordingDriver>(driver_);
            };
        }
        StartOptions options;
        // Without this the controller would begin with a driver of the harness, and the first
        // entries in the journal and in kinds_ could not be put down to the code under test.
        options.recordingDriver = false;
        options.setup = std::move(setup);
        options.hooks = std::move(hooks);
        startController(std::move(options));
    }

    // Runs load_settings on the controller's own thread and hands back its result. The lambda
    // writes to a local by reference, so this relies on onRunThread returning after the lambda has
    // run.
    bool load() {
        bool loaded = false;
        onRunThread([&](RadioController& rc) { loaded = Probe::loadSettings(rc); });
        return loaded;
    }

    std::vector<RadioDriverKind> kinds() {
        std::lock_guard<std::mutex> g(kindsLock_);
        std::vector<RadioDriverKind> out;
        // The swap empties the record, so a call gives the kinds built since the call before. A
        // test can also call kinds() just to forget what its preparation built.
        out.swap(kinds_);
        return out;
    }

    std::vector<Event> events(mailbox::mailbox& box = mailbox::cat_events_stub) {
        return keyingEvents(box);
    }

    // Gives the Probe getters a read-only controller from the test's thread. Tests use it after
    // load(), ask(), sync() or stop() has returned, when the change they look for has been made.
    // Lambdas with a parameter named rc hide this method.
    const RadioController& rc() { return *controller_; }

    // The fakes must be declared before the scoped objects that receive them: members are
    // initialised in the order of declaration, and destroyed in reverse, so the scope ends while
    // its fake still exists.
    FakeHid hid_;
    hid::ScopedLibrary useHid_{hid_};
    FailingLines lines_;
    serial::ScopedLineDriver useLines_{lines_};

private:
    std::mutex kindsLock_;
    std::vector<RadioDriverKind> kinds_;
};

// ---- loading the settings ----

TEST_F(RadioSettingsTest, ALoadSetsEveryMemberAndBuildsTheDriverButDoesNotOpenIt) {
    // Checks the good path through the rows once in full; the BadRow cases then cover what happens
    // when one of these rows fails.
    db_.set(configured_station());
    start();
    EXPECT_TRUE(load());
    EXPECT_THAT(kinds(), ElementsAre(RadioDriverKind::serial));
    // 148 is 0x94 from "Icom IC7300@94". The two pull flags follow changeRadio, which shows that
    // the driver is built and named before the later rows are read. No openDriver appears: opening
    // is the separate step openCat.
    EXPECT_THAT(driver_->take(),
                ElementsAre("changeRadio Icom IC7300 148", "setPullRTSHigh 1", "setPullDTRHigh 1"));
    EXPECT_FALSE(Probe::catOpen(rc()));
    EXPECT_EQ(Probe::radioType(rc()), "Icom IC7300@94");
    EXPECT_EQ(Probe::pttType(rc()), PTT_CAT_CMD);
    EXPECT_EQ(Probe::pttDevice(rc()), "None");
    EXPECT_EQ(Probe::catDevice(rc()), "/dev/ttyUSB7");
    EXPECT_EQ(Probe::catBaud(rc()), 4800);
    EXPECT_EQ(Probe::catBits(rc()), 7);
    EXPECT_EQ(Probe::catParity(rc()), 2);
    EXPECT_EQ(Probe::catStopBits(rc()), 2);
    EXPECT_FALSE(Probe::catRtsCts(rc()));
    EXPECT_TRUE(Probe::pullRtsHigh(rc()));
    EXPECT_TRUE(Probe::pullDtrHigh(rc()));
    // An exact comparison is sound here because 0.75 has an exact float form, as do the 0.5 and
    // 0.25 used further down. A value such as 0.1 would need a tolerance or the f suffix on the
    // same text.
    EXPECT_EQ(Probe::volume(rc()), 0.75f);
    EXPECT_EQ(Probe::agc(rc()), "AGC-S");
    EXPECT_EQ(Probe::dataModeBehavior(rc()), 2u);
    EXPECT_EQ(Probe::lastUserChannel(rc()), "CH-7");
    EXPECT_TRUE(Probe::sortChansByNetwork(rc()));
    EXPECT_EQ(logged("[ERROR]"), 0u) << log_.text();
    // The count is exact, so an additional debug line in load_settings fails this test and the
    // number has to be changed along with it.
    EXPECT_EQ(logged("] [DEBUG] bool RadioController::load_settings():"), 4u) << log_.text();
    // The number after the method is the PttControlType printed as an integer; 6 is PTT_CAT_CMD,
    // the same 6 that the driver receives in "setPttOff 6".
    EXPECT_EQ(logged(" *** setting ptt type: CAT 6\n"), 1u);
    EXPECT_EQ(logged(" Loading radio type: Icom IC7300@94\n"), 1u);
    EXPECT_EQ(logged(" Loaded last user channel is: CH-7\n"), 1u);
    EXPECT_EQ(logged(" RC: set dataModeBehavior = 2\n"), 1u);
}

TEST_F(RadioSettingsTest, TheStationDefaultsLoadWithTheNoneRadioAndVox) {
    start();
    EXPECT_TRUE(load());
    // The default radio type goes through the same path as a real one: 0xFF arrives as 255. The
    // pull flags are passed on when they are off too, so the driver is told 0 and not left with
    // what it had.
    EXPECT_THAT(driver_->take(),
                ElementsAre("changeRadio None 255", "setPullRTSHigh 0", "setPullDTRHigh 0"));
    EXPECT_EQ(Probe::pttType(rc()), PTT_VOX);
    EXPECT_EQ(Probe::pttDevice(rc()), "None");
    EXPECT_EQ(Probe::catDevice(rc()), "None");
    EXPECT_EQ(Probe::catBaud(rc()), 19200);
    EXPECT_TRUE(Probe::catRtsCts(rc()));
    EXPECT_EQ(Probe::volume(rc()), 0.0f);
    EXPECT_EQ(Probe::agc(rc()), "None");
    EXPECT_EQ(Probe::lastUserChannel(rc()), "--");
    EXPECT_EQ(logged("[ERROR]"), 0u) << log_.text();
}

// One settings row that cannot be read or parsed, on top of a station
// loaded before: its line, whether the load goes on, and what it leaves.
struct bad_row {
    std::string name;
    // Rows laid over the configured station before the second load; a bad row may come with good
    // ones to show whether those were still taken.
    std::map<std::string, std::string> values;
    // Keys the database fails to deliver, which is a different fault from a value that does not
    // parse: the first logs "unexpected response", the second the text of the exception.
    std::set<std::string> unreadable;
    bool loads;
    std::string line;  // the whole text of the ERROR line; empty: no ERROR line
    // May be left empty, and then nothing beyond the return value and the log line is compared.
    std::function<void(const RadioController&)> check;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in its
// messages. Without it the struct would be printed as raw bytes. The other PrintTo functions below
// serve the same end.
void PrintTo(const bad_row& c, std::ostream* os) { *os << c.name; }

class BadRow : public RadioSettingsTest, public ::testing::WithParamInterface<bad_row> {};

TEST_P(BadRow, GivesItsLineAndItsFallback) {
    const auto& c = GetParam();
    db_.set(configured_station());
    start();
    // The good load comes first so that "kept the old value" and "fell back to the default" give
    // different results. The bad row is then met by a controller that already holds the configured
    // station.
    ASSERT_TRUE(load());
    // Drops the lines of the good load, so that the counts below speak of the second load alone.
    log_.clear();

    db_.set(c.values);
    for (const auto& key : c.unreadable) db_.makeUnreadable(key);
    EXPECT_EQ(load(), c.loads);
    if (c.line.empty()) {
        // Looks for errors of load_settings itself, not for errors in general; another function
        // may log its own during the same load.
        EXPECT_EQ(logged("[ERROR] bool RadioController::load_settings():"), 0u) << log_.text();
    } else {
        EXPECT_EQ(logged("[ERROR] bool RadioController::load_settings():"), 1u) << log_.text();
        // The space in front and the line end pin the text at both sides, so a longer message that
        // merely contains the expected words does not pass.
        EXPECT_EQ(logged(" " + c.line + "\n"), 1u) << log_.text();
    }
    if (c.check) c.check(rc());
}

// What the load before the bad row left.
void keeps_port(const RadioController& rc) {
    // These values differ from the station defaults ("None", 19200, RTS/CTS on), so they prove
    // that the earlier port settings were kept. The port rows are taken over together or not at
    // all: a good device name beside a bad baud rate is not adopted either.
    EXPECT_EQ(Probe::catDevice(rc), "/dev/ttyUSB7");
    EXPECT_EQ(Probe::catBaud(rc), 4800);
    EXPECT_EQ(Probe::catBits(rc), 7);
    EXPECT_FALSE(Probe::catRtsCts(rc));
}

// Most cases stop the load and return false. It goes on, returning true, after an unreadable
// pttMethod, a dataModeBehavior number out of range, an unreadable lastUserChannel and a bad
// sortChansByNetwork. Compare dataModeBehavior "3", which is a number, is ignored and leaves 2,
// with "voice", which is no number and ends the load. The ending "stoi" is the text of the
// exception that std::stoi throws, both for "abc" and for 99999999999, which does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    RadioController, BadRow,
    ::testing::Values(
        bad_row{"RadioTypeUnreadable", {{"radioType", "None@FF"}}, {"radioType"}, false,
                "Failed setting radio driver: unexpected response",
                [](const RadioController& rc) {
                    // The row holds "None@FF" but cannot be read, so the radio type of the earlier
                    // load must still be there.
                    EXPECT_EQ(Probe::radioType(rc), "Icom IC7300@94");
                }},
        bad_row{"PttDeviceUnreadable", {}, {"pttDevice"}, false,
                "Failed setting PTT device: unexpected response", {}},
        bad_row{"PttMethodUnreadableIsVoxAndTheLoadGoesOn", {{"catSerialDeviceBaud", "9600"}},
                {"pttMethod"}, true, "Failed setting PTT type: unexpected response using VOX",
                [](const RadioController& rc) {
                    // The earlier load had set CAT, so VOX here is a fall-back that was really
                    // applied and not a value left over.
                    EXPECT_EQ(Probe::pttType(rc), PTT_VOX);
                    // The baud row is read after the PTT method; 9600 in place of 4800 proves that
                    // the load carried on past the failure.
                    EXPECT_EQ(Probe::catBaud(rc), 9600);
                }},
        bad_row{"BaudThatIsNoNumber",
                {{"catSerialDeviceBaud", "abc"}, {"catSerialDevice", "/dev/ttyACM3"}}, {}, false,
                "failed to get serial baud: stoi", keeps_port},
        bad_row{"EmptyBits", {{"catSerialDeviceBaud", "9600"}, {"catSerialDeviceBits", ""}}, {},
                false, "failed to get serial number of bits: stoi", keeps_port},
        bad_row{"ParityAsText", {{"catSerialDeviceParity", "odd"}}, {}, false,
                "failed to get serial parity: stoi", keeps_port},
        bad_row{"StopBitsOutOfRange", {{"catSerialDeviceStopBits", "99999999999"}}, {}, false,
                "failed to get serial stop bits: stoi", keeps_port},
        bad_row{"RtsCtsUnreadable", {}, {"catSerialDeviceRtsCts"}, false,
                "failed to set crtscts: unexpected response", keeps_port},
        // Rows 4 to 8 were good, but count only with the device name.
        bad_row{"DeviceUnreadable",
                {{"catSerialDeviceBaud", "9600"}, {"catSerialDeviceBits", "8"},
                 {"catSerialDeviceRtsCts", "1"}},
                {"catSerialDevice"}, false, "failed to set up serial device: unexpected response",
                keeps_port},
        bad_row{"PullRtsHighUnreadable", {}, {"pullRTSHigh"}, false, "failed to set pullRTSHigh",
                {}},
        bad_row{"PullDtrHighUnreadable", {}, {"pullDTRHigh"}, false, "Failed to get pullDTRHigh",
                {}},
        bad_row{"VolumeStartingWithALetter", {{"volume", "v0.5"}}, {}, false,
                "Failed to get volume setting",
                [](const RadioController& rc) { EXPECT_EQ(Probe::volume(rc), 0.75f); }},
        bad_row{"VolumeFollowedByALetter", {{"volume", "0.5x"}}, {}, true, "",
                [](const RadioController& rc) { EXPECT_EQ(Probe::volume(rc), 0.5f); }},
        bad_row{"VolumeWithLeadingBlanks", {{"volume", "  0.25"}}, {}, true, "",
                [](const RadioController& rc) { EXPECT_EQ(Probe::volume(rc), 0.25f); }},
        // No radio command can carry these.
        bad_row{"VolumeNotANumber", {{"volume", "nan"}}, {}, false, "Failed to get volume setting",
                [](const RadioController& rc) { EXPECT_EQ(Probe::volume(rc), 0.75f); }},
        bad_row{"VolumeInfinite", {{"volume", "-inf"}}, {}, false, "Failed to get volume setting",
                {}},
        bad_row{"VolumeOutOfRange", {{"volume", "1e-60"}}, {}, false,
                "Failed to get volume setting", {}},
        bad_row{"AgcUnreadable", {}, {"radioAGC"}, false, "Failed to get radio AGC setting", {}},
        bad_row{"DataModeBehaviorThree", {{"dataModeBehavior", "3"}}, {}, true,
                "invalid DataModeBehavior in settings DB, ignoring",
                [](const RadioController& rc) { EXPECT_EQ(Probe::dataModeBehavior(rc), 2u); }},
        bad_row{"DataModeBehaviorNegative", {{"dataModeBehavior", "-1"}}, {}, true,
                "invalid DataModeBehavior in settings DB, ignoring",
                [](const RadioController& rc) { EXPECT_EQ(Probe::dataModeBehavior(rc), 2u); }},
        bad_row{"DataModeBehaviorAsText", {{"dataModeBehavior", "voice"}}, {}, false,
                "stoi() failed: stoi", {}},
        bad_row{"DataModeBehaviorUnreadable", {{"lastUserChannel", "CH-9"}}, {"dataModeBehavior"},
                false, "",
                [](const RadioController& rc) {
                    // CH-9 was in the database but is not taken: dataModeBehavior is read before
                    // lastUserChannel, and its failure ends the load there.
                    EXPECT_EQ(Probe::lastUserChannel(rc), "CH-7");
                }},
        bad_row{"LastUserChannelUnreadableKeepsItAndTheLoadGoesOn",
                {{"sortChansByNetwork", "0"}}, {"lastUserChannel"}, true, "",
                [](const RadioController& rc) {
                    EXPECT_EQ(Probe::lastUserChannel(rc), "CH-7");
                    // The flag was true after the first load. Seeing the "0" applied shows that
                    // the rows behind the unreadable channel were still read.
                    EXPECT_FALSE(Probe::sortChansByNetwork(rc));
                }},
        bad_row{"LastUserChannelEmpty", {{"lastUserChannel", ""}}, {}, true, "",
                [](const RadioController& rc) { EXPECT_EQ(Probe::lastUserChannel(rc), ""); }},
        bad_row{"SortByNetworkAsTextClearsTheFlag", {{"sortChansByNetwork", "yes"}}, {}, true,
                "failed to set up load setting: stoi",
                [](const RadioController& rc) {
                    // Unlike the volume or the data mode behaviour, a text that does not parse
                    // here resets the flag from true to false instead of keeping it.
                    EXPECT_FALSE(Probe::sortChansByNetwork(rc));
                }},
        bad_row{"SortByNetworkUnreadable", {}, {"sortChansByNetwork"}, true,
                "failed to set up load setting: unexpected response",
                [](const RadioController& rc) {
                    // An unreadable row has the same effect as an unparsable one: the flag is
                    // cleared and the load still counts as successful.
                    EXPECT_FALSE(Probe::sortChansByNetwork(rc));
                }}),
    [](const auto& info) { return info.param.name; });

TEST_F(RadioSettingsTest, AnEmptyLastUserChannelSaysSo) {
    // An empty text is not the same as the default "--". It is stored as it is, gets its own log
    // line, and at opening leads to the tuning of a channel, which "--" does not.
    db_.set({{"lastUserChannel", ""}});
    start();
    EXPECT_TRUE(load());
    EXPECT_EQ(logged(" Last use channel is not set\n"), 1u);
}

TEST_F(RadioSettingsTest, TheVolumeDoesNotDependOnTheLocale) {
    // Must be in place before the load. Under a locale with a decimal comma, strtod stops at the
    // point and would read "0.5" as 0, so the volume has to be parsed in a way that ignores the
    // locale.
    DecimalComma decimalComma;
    db_.set({{"volume", "0.5"}});
    start();
    EXPECT_TRUE(load());
    EXPECT_EQ(Probe::volume(rc()), 0.5f);
}

// A finite number outside the range is corrected and the load succeeds, whereas "nan", "-inf" and
// "1e-60" in the BadRow cases are refused. The limits themselves, 0 and 1, are valid and give no
// warning.
TEST_F(RadioSettingsTest, AVolumeOutsideZeroToOneIsHeldToItWithAWarning) {
    start();
    struct {
        const char* text;
        float volume;
        const char* warning;  // nullptr: none
    } const cases[] = {
        {"1.7", 1.0f, " volume setting 1.7 out of range, using 1.000000\n"},
        {"-0.5", 0.0f, " volume setting -0.5 out of range, using 0.000000\n"},
        {"1", 1.0f, nullptr},
        {"0", 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        log_.clear();
        db_.set({{"volume", c.text}});
        EXPECT_TRUE(load());
        EXPECT_EQ(Probe::volume(rc()), c.volume);
        // The warning belongs to the correction alone: one line for 1.7 and for -0.5, none for the
        // two limits. The log is cleared at the top of the loop so that the cases do not add up.
        EXPECT_EQ(logged("] [WARNING] bool RadioController::load_settings():"), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_TRUE(log_.has(c.warning)) << log_.text();
        }
    }
}

// ---- the PTT method ----

struct ptt_method {
    std::string method;
    std::string device;  // "PTY" stands for the pseudo-terminal's path
    PttControlType type;
    // For VOX, RTS and DTR the device is reset to "None" whatever the row said. For AUX and CAT
    // the text is kept, even when the AUX device could not be used and the type fell back to VOX.
    std::string deviceAfter;
    std::string line;  // a log line, or with "stdout:" a line on standard output
};

void PrintTo(const ptt_method& c, std::ostream* os) { *os << c.method << " " << c.device; }

class PttMethod : public RadioSettingsTest, public ::testing::WithParamInterface<ptt_method> {};

TEST_P(PttMethod, GivesTheTypeAndTheDevice) {
    const auto& c = GetParam();
    Pty aux;
    const auto withPty = [&](std::string text) {
        // Puts the real path of the pseudo-terminal, which is known only at run time, in place of
        // the first "PTY". A text without it is returned unchanged, so the same helper serves all
        // cases.
        if (const auto at = text.find("PTY"); at != std::string::npos) text.replace(at, 3, aux.path);
        return text;
    };
    db_.set({{"pttMethod", c.method}, {"pttDevice", withPty(c.device)}});
    start();
    ::testing::internal::CaptureStdout();
    // The load succeeds in these cases, the failing AUX device included; a PTT method that cannot
    // be used never ends the load but turns into VOX.
    EXPECT_TRUE(load());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Probe::pttType(rc()), c.type);
    EXPECT_EQ(Probe::pttDevice(rc()), withPty(c.deviceAfter));
    // This message is written to standard output and not to the log, which is why the load runs
    // with stdout captured.
    const std::string failed = "DEBUG: *** Failed setting PTT type using AUX, defaulting to VOX\n";
    // rfind with position 0 asks whether the line starts with the marker, and substr(7) then skips
    // the seven characters of "stdout:".
    if (c.line.rfind("stdout:", 0) == 0) {
        EXPECT_NE(out.find(c.line.substr(7)), std::string::npos) << out;
    } else {
        // In the remaining cases the failure message must be absent. That separates an AUX device
        // that was opened from one that fell back, and also the empty AUX device, which is
        // reported in the log instead.
        EXPECT_EQ(out.find(failed), std::string::npos) << out;
        EXPECT_EQ(logged(withPty(c.line)), 1u) << log_.text();
    }
}

// The number at the end of a log line is the resulting type, so "AUX 4" is PTT_AUX_DTR. The method
// is compared with regard to case: "cat" is unknown, like the empty text, and both give VOX with
// the number 0.
INSTANTIATE_TEST_SUITE_P(
    RadioController, PttMethod,
    ::testing::Values(
        ptt_method{"VOX", "cmedia /dev/hidraw3", PTT_VOX, "None", " *** setting ptt type: VOX 0\n"},
        ptt_method{"RTS", "serial /dev/ttyUSB1 using DTR", PTT_CAT_RTS, "None",
                   " *** setting ptt type: RTS 1\n"},
        ptt_method{"DTR", "", PTT_CAT_DTR, "None", " *** setting ptt type: DTR 2\n"},
        ptt_method{"AUX", "serial PTY using RTS", PTT_AUX_RTS, "serial PTY using RTS",
                   " USING AUX RTS device serial PTY using RTS\n"},
        ptt_method{"AUX", "serial PTY using DTR", PTT_AUX_DTR, "serial PTY using DTR",
                   " *** setting ptt type: AUX 4\n"},
        ptt_method{"AUX", "cmedia /dev/hidraw3", PTT_HID_GPIO, "cmedia /dev/hidraw3",
                   " USING AUX Cmedia device cmedia /dev/hidraw3\n"},
        ptt_method{"AUX", "", PTT_VOX, "", " Unsupported AUX PTT type, defaulting to Vox\n"},
        ptt_method{"AUX", "serial /dev/ulmar-no-such-port using DTR", PTT_VOX,
                   "serial /dev/ulmar-no-such-port using DTR",
                   "stdout:DEBUG: *** Failed setting PTT type using AUX, defaulting to VOX\n"},
        ptt_method{"CAT", "cmedia /dev/hidraw3", PTT_CAT_CMD, "cmedia /dev/hidraw3",
                   " *** setting ptt type: CAT 6\n"},
        ptt_method{"cat", "None", PTT_VOX, "None", " *** setting ptt type: cat 0\n"},
        ptt_method{"", "None", PTT_VOX, "None", " *** setting ptt type:  0\n"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(RadioSettingsTest, AnAuxiliaryDeviceFromTheSettingsKeysTheTransmitter) {
    Pty aux;
    db_.setChannels({row("CH-A", 7100000.0)});
    // The auxiliary device comes from the settings alone; no request for a PTT device is sent. If
    // RTS rises below, the load itself must have opened the port.
    db_.set({{"pttMethod", "AUX"}, {"pttDevice", "serial " + aux.path + " using RTS"}});
    start();
    EXPECT_TRUE(load());
    onRunThread([&](RadioController& rc) {
        Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
    });
    EXPECT_EQ(ask(request(PTT_ON)).type(), OK);
    // The level is read from the fake lines by path, so it shows that the keying went to the
    // auxiliary port named in the row.
    EXPECT_EQ(lines_.level(aux.path, ControlLine::rts), true);
}

// ---- the radio-type text ----

TEST_F(RadioSettingsTest, RadioNameAndCivValue) {
    // The name is what stands before the first "@", the value is the hexadecimal number after it.
    // "A4x" gives 0xA4 because parsing ends at the x, and "a@b@c" gives the name "a" and 0xB. A
    // text that is no number, negative or too large gives 0: 7fffffff still fits an int, 100000000
    // does not. Without "@", or with nothing behind it, the value is -1. "None" is accepted as a
    // name on its own, hence one complaint there and two for the others.
    struct text_case {
        std::string text;
        std::string name;
        int civ;
        size_t invalidLines;
    };
    const std::vector<text_case> cases = {
        {"Icom IC7300@94", "Icom IC7300", 0x94, 0},
        {"None@FF", "None", 255, 0},
        {"Yaesu FT891@ff", "Yaesu FT891", 255, 0},
        {"@94", "", 0x94, 0},
        {"Icom IC705@A4x", "Icom IC705", 0xA4, 0},
        {"Icom IC705@zz", "Icom IC705", 0, 0},
        {"Icom IC705@-5", "Icom IC705", 0, 0},
        {"Icom IC705@7fffffff", "Icom IC705", INT_MAX, 0},
        {"Icom IC705@100000000", "Icom IC705", 0, 0},
        {"a@b@c", "a", 0xB, 0},
        {"None", "None", -1, 1},
        {"Icom IC7300", "", -1, 2},
        {"Icom IC7300@", "", -1, 2},
        {"", "", -1, 2},
    };
    start();
    for (const auto& c : cases) {
        log_.clear();
        std::string name;
        // -2 is a result that none of the cases expects, so a value that was never written cannot
        // pass for a correct one.
        int civ = -2;
        onRunThread([&](RadioController& rc) {
            name = Probe::radioName(rc, c.text);
            civ = Probe::civValue(rc, c.text);
        });
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(civ, c.civ) << c.text;
        EXPECT_EQ(logged(" Invalid radio string passed: " + c.text + "\n"), c.invalidLines)
            << c.text;
    }
    // The log was cleared before the last case, the empty text, so these two counts belong to it:
    // one complaint from the name function and one from the value function.
    EXPECT_EQ(logged("[ERROR] string RadioController::getRadioName(const string&):"), 1u)
        << log_.text();
    EXPECT_EQ(logged("[ERROR] int RadioController::getCivValue(const string&):"), 1u);
}

// ---- choosing the driver ----

struct driver_choice {
    std::string radioType;
    RadioDriverKind kind;
    std::vector<std::string> calls;  // on the new driver, after the old one's close
    // Log lines that must appear once; the "Going to load driver" line is common to the cases and
    // is checked in the test body.
    std::vector<std::string> lines;
};

void PrintTo(const driver_choice& c, std::ostream* os) { *os << c.radioType; }

class DriverChoice : public RadioSettingsTest,
                     public ::testing::WithParamInterface<driver_choice> {};

// Starts with a driver that is marked open, because replacing an open driver involves the most: it
// has to be closed, deleted and forgotten as open before the new one counts.
TEST_P(DriverChoice, ReplacesTheDriverByTheOneOfTheRadioType) {
    const auto& c = GetParam();
    start([this](RadioController& rc) {
        Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
        Probe::setCatOpen(rc, true);
    });
    int result = -2;
    onRunThread([&](RadioController& rc) { result = Probe::changeCatControl(rc, c.radioType); });
    EXPECT_EQ(result, 0);
    EXPECT_THAT(kinds(), ElementsAre(c.kind));
    // The old driver's close must be the first entry. Both drivers write to one journal, so a new
    // driver that was set up before the old one let go of its port would show as a different
    // order.
    std::vector<std::string> calls = {"closeDriver"};
    calls.insert(calls.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(driver_->take(), calls);
    // One deletion: the old driver is gone and the new one is still alive.
    EXPECT_EQ(driver_->deletes.load(), 1);
    // Choosing a driver does not open it, so the flag of the old driver must not carry over. If it
    // did, the next openCat would return without doing its work.
    EXPECT_FALSE(Probe::catOpen(rc()));
    for (const auto& line : c.lines) EXPECT_EQ(logged(line), 1u) << line << "\n" << log_.text();
    EXPECT_EQ(logged(" Going to load driver for " + c.radioType + "\n"), 1u);
}

// A flrig address is used in full only when it has a host and a port. With the port missing or
// empty, the host is dropped as well and localhost with 12345 is used. With a port that is no
// number, the host stays and only the port becomes 12345. The Micom 3 driver gets no changeRadio
// call, whatever value follows the "@".
INSTANTIATE_TEST_SUITE_P(
    RadioController, DriverChoice,
    ::testing::Values(
        driver_choice{"Icom IC7300@94", RadioDriverKind::serial, {"changeRadio Icom IC7300 148"},
                      {" Radio name: Icom IC7300\n", " Radio CIV: 148\n"}},
        driver_choice{"None@FF", RadioDriverKind::serial, {"changeRadio None 255"}, {}},
        driver_choice{"Micom 3@FF", RadioDriverKind::micom3, {}, {" Radio name: Micom 3\n"}},
        driver_choice{"Micom 3@12", RadioDriverKind::micom3, {}, {}},
        driver_choice{"FlRig@", RadioDriverKind::flrig, {"changeRadio 127.0.0.1 12345"},
                      {" loading the flrig radio driver...\n",
                       "[ERROR] int RadioController::changeCatControl(const string&):",
                       " invalid FlRig address or not found\n"}},
        driver_choice{"FlRig@radio.local", RadioDriverKind::flrig, {"changeRadio 127.0.0.1 12345"},
                      {"] [INFO] Got Flrig Full Address = radio.local\n",
                       " invalid FlRig address or not found, defaulting to localhost:12345\n"}},
        driver_choice{"FlRig@radio.local:", RadioDriverKind::flrig,
                      {"changeRadio 127.0.0.1 12345"},
                      {" invalid FlRig address or not found, defaulting to localhost:12345\n"}},
        driver_choice{"FlRig@radio.local:port", RadioDriverKind::flrig,
                      {"changeRadio radio.local 12345"},
                      {" Invalid FlRig port number: defaulting to 12345stoi\n"}},
        driver_choice{"FlRig@192.168.1.20:12346", RadioDriverKind::flrig,
                      {"changeRadio 192.168.1.20 12346"},
                      {"] [INFO] Got Flrig Full Address = 192.168.1.20:12346\n"}},
        // A radio type without "@": the serial driver is asked for the empty
        // name (the real one refuses it and falls back to "None").
        driver_choice{"Icom IC7300", RadioDriverKind::serial, {"changeRadio  -1"},
                      {" Radio name: \n", " Radio CIV: -1\n"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(RadioSettingsTest, AFlrigAddressTheDriverRefusesFailsButKeepsTheDriver) {
    // The refusal is set in the shared journal object before a driver exists, so it applies to the
    // one that changeCatControl is about to build.
    driver_->refuse("changeRadio");
    start();
    int result = 0;
    onRunThread([&](RadioController& rc) {
        result = Probe::changeCatControl(rc, "FlRig@127.0.0.1:12345");
    });
    // A refused flrig address is an error for the caller. The serial driver's refusal in the next
    // test is not: there the result is 0 and the None set takes over.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(logged(" change radio failed\n"), 1u);
    EXPECT_NE(Probe::driver(rc()), nullptr);
}

TEST_F(RadioSettingsTest, ARadioNameWithoutCommandSetRunsWithTheNoneSet) {
    // The engine's own serial driver.
    RadioControllerHooks hooks;
    // Uses the real serial driver, because the fall-back to the None command set is part of that
    // driver, and a recording one would accept whatever name it is given.
    hooks.makeDriver = [](RadioDriverKind) { return std::make_unique<SerialRadioDriver>(); };
    start({}, std::move(hooks));
    int result = -2;
    onRunThread([&](RadioController& rc) { result = Probe::changeCatControl(rc, "SDRExample@FF"); });
    // The errors are logged, yet the result is 0: the station stays usable with a driver that runs
    // the None set. The modes asked for at the end come from that set.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(logged(" Driver not found for \"SDRExample\"\n"), 1u);
    EXPECT_EQ(logged("[ERROR] int RadioController::changeCatControl(const string&):"), 1u);
    EXPECT_EQ(logged(" change radio failed\n"), 1u);
    EXPECT_EQ(ask(request(GET_RADIO_CAPS)).cap_modes(), "USB,LSB,USB-D,LSB-D,AM");
}

// Two real drivers that fail for different reasons, a refused connection and a serial port that
// cannot be opened, must lead to the same end: errors in the log, no event, and keying answered
// with ERR.
TEST_F(RadioSettingsTest, AnUnreachableFlrigAndAMicom3WithoutPortRefuseToOpen) {
    for (const auto& [type, line] :
         std::vector<std::pair<std::string, std::string>>{
             {"FlRig@127.0.0.1:" + std::to_string(closed_port()),
              " Exception: connect: Connection refused\n"},
             {"Micom 3@FF", " COMM_FAILURE failed to open serial port\n"}}) {
        db_.setChannels({row("CH-A", 7100000.0)});
        db_.set({{"radioType", type}, {"pttMethod", "CAT"}});
        RadioControllerHooks hooks;
        hooks.makeDriver = &radio::make_radio_driver;  // the engine's own drivers
        start({}, std::move(hooks));
        // The answer OK acknowledges the request and says nothing about its success. The failure
        // can be seen in the log and in the "Opened" event that does not come.
        EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
        EXPECT_EQ(logged(line), 1u) << log_.text();
        EXPECT_EQ(logged(" error in openDriver()\n"), 1u);
        EXPECT_EQ(logged(" during driver init\n"), 1u);
        EXPECT_THAT(events(), IsEmpty());
        // Nothing is reported as done that the driver could not do.
        EXPECT_EQ(ask(request(PTT_ON)).type(), ERR);
        // Destroys this controller so that the next round starts a fresh one and inherits neither
        // the driver nor the settings of this round.
        controller_.reset();
    }
}

// ---- opening the driver ----

// The station of the open tests: the CAT port, CAT keying, the second data
// behaviour, two channels and no last channel.
std::map<std::string, std::string> open_station() {
    // Changes the configured station where the open tests need known values: behaviour "1" opens
    // in voice mode, and the empty last channel makes the controller tune the channel at its
    // current position rather than look for a name.
    auto s = configured_station();
    s["volume"] = "0.5";
    s["dataModeBehavior"] = "1";
    s["lastUserChannel"] = "";
    s["pullRTSHigh"] = "0";
    s["pullDTRHigh"] = "0";
    return s;
}

TEST_F(RadioSettingsTest, OpenDriverLoadsBuildsAndOpensStepByStep) {
    // The argument texts do not depend on the process locale.
    DecimalComma decimalComma;
    // CH-B is stored first, but CH-A is expected at position 0 and is the one tuned. The
    // controller's order is therefore not the order of the rows.
    db_.setChannels({row("CH-B", 5000000.0, "LSB"), row("CH-A", 3000000.0)});
    db_.set(open_station());
    start();
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    // The first three calls belong to the load, the rest to openCat. The transmitter is released
    // soon after the opening and before the VFO, gain and volume steps, so a radio left keyed does
    // not stay on the air while it is set up.
    EXPECT_THAT(driver_->take(),
                ElementsAre("changeRadio Icom IC7300 148", "setPullRTSHigh 0", "setPullDTRHigh 0",
                            "openDriver", "setFrequency 3000000", "setMode USB", "setPttOff 6",
                            "setVfoMode", "setVfoSplit 0", "setAgc AGC-S", "setVolume 0.5",
                            "setModeVoice"));
    // The arguments are handed over as text. The volume appears with six decimals and a point
    // although the process locale uses a comma; a comma here could be misread by a driver that
    // expects a point.
    EXPECT_EQ(driver_->lastOpenArgs(), (std::map<std::string, std::string>{
                                           {"name", "/dev/ttyUSB7"},
                                           {"baud", "4800"},
                                           {"bits", "7"},
                                           {"parity", "2"},
                                           {"stopbits", "2"},
                                           {"rtscts", "0"},
                                           {"init_volume", "0.500000"},
                                           {"agc", "AGC-S"},
                                       }));
    const auto e = radioEvents();
    // The "Opened" status comes last, after the channel and the voice mode have been announced. A
    // listener that waits for it has already been told both.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, CHANNEL);
    EXPECT_EQ(e[0].name, "CH-A");
    EXPECT_EQ(e[0].frequency, 3000000.0);
    EXPECT_EQ(e[1].type, VOICE_MODE);
    EXPECT_TRUE(e[1].voice);
    EXPECT_EQ(e[2].type, STATUS);
    EXPECT_EQ(e[2].status, "Opened");
    EXPECT_TRUE(Probe::catOpen(rc()));
    EXPECT_EQ(Probe::position(rc()), 0u);
    EXPECT_EQ(Probe::frequency(rc()), 3000000.0);
    EXPECT_FALSE(Probe::vfoSplit(rc()));

    // A second open of the open driver sends nothing.
    int result = -2;
    // openCat on a driver that is already open is a success without any call. Code that wants the
    // opening steps to run again must first replace the driver, as OPEN_DRIVER does.
    onRunThread([&](RadioController& rc) { result = Probe::openCat(rc, true); });
    EXPECT_EQ(result, 0);
    EXPECT_THAT(driver_->take(), IsEmpty());

    // Every OPEN_DRIVER loads again, replaces the driver and opens the new one.
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    const auto again = driver_->take();
    ASSERT_GE(again.size(), 5u);
    // The second request differs from the first by the leading closeDriver. The rest of the
    // sequence is covered above, so the first five calls are enough here.
    EXPECT_THAT(std::vector<std::string>(again.begin(), again.begin() + 5),
                ElementsAre("closeDriver", "changeRadio Icom IC7300 148", "setPullRTSHigh 0",
                            "setPullDTRHigh 0", "openDriver"));
    EXPECT_EQ(driver_->deletes.load(), 1);
    EXPECT_THAT(kinds(), ElementsAre(RadioDriverKind::serial, RadioDriverKind::serial));
}

// Value 1 opens in voice mode, 0 and 2 open in data mode. The mode call is the last one of the
// opening, which is why back() is compared.
TEST_F(RadioSettingsTest, DataModeBehaviorDecidesTheModeAtOpen) {
    for (const auto& [behavior, call, voice] :
         std::vector<std::tuple<std::string, std::string, bool>>{
             {"0", "setModeData", false}, {"1", "setModeVoice", true}, {"2", "setModeData", false}}) {
        db_.set(open_station());
        db_.set({{"dataModeBehavior", behavior}});
        start();
        ask(request(OPEN_DRIVER));
        EXPECT_EQ(driver_->take().back(), call) << behavior;
        const auto e = radioEvents();
        // No channels are stored in this test, so the CHANNEL event is missing and the voice mode
        // event moves to the front.
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].type, VOICE_MODE);
        EXPECT_EQ(e[0].voice, voice) << behavior;
        controller_.reset();
    }
}

TEST_F(RadioSettingsTest, TheLastUserChannelIsRestoredOnlyWhenAsked) {
    db_.setChannels({row("CH-A", 3000000.0), row("CH-B", 5000000.0, "LSB")});
    db_.set(open_station());
    db_.set({{"lastUserChannel", "CH-B"}});
    start();
    EXPECT_TRUE(load());
    driver_->take();
    // The argument false asks for no restoring of the last channel. As "CH-B" is set, no other
    // channel is tuned in its stead either.
    onRunThread([](RadioController& rc) { Probe::openCat(rc, false); });
    EXPECT_EQ(driver_->take().at(1), "setPttOff 6");  // no channel tuned
    // openCat called directly brings the voice mode event alone; "Opened" is seen in the tests
    // that send OPEN_DRIVER.
    EXPECT_THAT(eventTypes(), ElementsAre(VOICE_MODE));

    // Loading again replaces the driver, which clears the open flag. Without it the second openCat
    // would find the driver open and return at once, and the test would see no calls.
    ASSERT_TRUE(load());
    driver_->take();
    onRunThread([](RadioController& rc) { Probe::openCat(rc, true); });
    const auto calls = driver_->take();
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                ElementsAre("openDriver", "setFrequency 5000000", "setMode LSB"));
    EXPECT_EQ(logged(" Will try to load last user channel\n"), 1u);
    // CH-B is the second channel, so its position is 1: the restore moves the controller's
    // position and does not just tune the radio.
    EXPECT_EQ(Probe::position(rc()), 1u);

    // The default row names no channel: nothing is tuned.
    db_.set({{"lastUserChannel", "--"}});
    // Contrast this with the empty text, which makes openCat tune the current channel. "--" has no
    // match in the channel list and leaves the radio where it is.
    ASSERT_TRUE(load());
    driver_->take();
    onRunThread([](RadioController& rc) { Probe::openCat(rc, true); });
    EXPECT_EQ(driver_->take().at(1), "setPttOff 6");
}

struct open_failure {
    // Name of the driver call that is refused; it also serves as the name of the test case.
    std::string refused;
    std::string line;
    std::vector<std::string> calls;  // from openDriver on
};

void PrintTo(const open_failure& c, std::ostream* os) { *os << c.refused; }

class OpenFailure : public RadioSettingsTest,
                    public ::testing::WithParamInterface<open_failure> {};

TEST_P(OpenFailure, StopsTheOpenWithItsLine) {
    const auto& c = GetParam();
    db_.set(open_station());
    start();
    ASSERT_TRUE(load());
    driver_->take();
    // Set after the load, so the refusal can hit the opening steps alone. The load's own calls
    // have been taken from the journal just before.
    driver_->refuse(c.refused);
    int result = 0;
    onRunThread([&](RadioController& rc) { result = Probe::openCat(rc, true); });
    EXPECT_EQ(result, -1);
    // The list ends with the refused call, so a step after a failure would show up here as an
    // extra entry.
    EXPECT_EQ(driver_->take(), c.calls);
    EXPECT_EQ(logged("[ERROR] int RadioController::openCat(bool):"), 1u);
    EXPECT_EQ(logged(" " + c.line + "\n"), 1u) << log_.text();

    // Open or not as the driver's answer said; an open driver is not opened
    // again.
    EXPECT_EQ(Probe::catOpen(rc()), c.refused != "openDriver");
    driver_->allow(c.refused);
    onRunThread([&](RadioController& rc) { result = Probe::openCat(rc, true); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(driver_->take().empty(), c.refused != "openDriver");
}

INSTANTIATE_TEST_SUITE_P(
    RadioController, OpenFailure,
    ::testing::Values(
        open_failure{"openDriver", "error in openDriver()", {"openDriver"}},
        open_failure{"setPttOff", "error in setPttOff()", {"openDriver", "setPttOff 6"}},
        open_failure{"setVfoMode", "error in setVfoMode()",
                     {"openDriver", "setPttOff 6", "setVfoMode"}},
        open_failure{"setVfoSplit", "error in setVfoSplit",
                     {"openDriver", "setPttOff 6", "setVfoMode", "setVfoSplit 0"}},
        open_failure{"setAgc", "error in cmdAgc",
                     {"openDriver", "setPttOff 6", "setVfoMode", "setVfoSplit 0",
                      "setAgc AGC-S"}}),
    [](const auto& info) { return info.param.refused; });

TEST_F(RadioSettingsTest, WithoutADriverNothingOpens) {
    start();
    int result = 0;
    onRunThread([&](RadioController& rc) { result = Probe::openCat(rc, true); });
    EXPECT_EQ(result, -1);
}

TEST_F(RadioSettingsTest, AFailedLoadOpensNothing) {
    db_.set(open_station());
    // This row lies over the open station. "fast" is no number, so the load ends at the baud rate.
    db_.set({{"catSerialDeviceBaud", "fast"}});
    start();
    ::testing::internal::CaptureStdout();
    // As with a driver that cannot be opened, the request is answered with OK although nothing was
    // opened.
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("DEBUG: failed to load settings\n"), std::string::npos);
    // The radio type is read before the baud rate, so the driver has already been built and named.
    // The pull flags are read later, hence their two calls are missing.
    EXPECT_THAT(driver_->take(),
                ElementsAre("changeRadio Icom IC7300 148"));  // built, never opened
    EXPECT_THAT(events(), IsEmpty());
}

// ---- following the settings ----

SettingsDbCtrlMsg setting_event(const std::string& name, const std::string& value,
                                MessageType type = MOD_SETTING) {
    SettingsDbCtrlMsg m;
    m.set_type(type);
    m.set_config_name(name);
    m.set_config_value(value);
    return m;
}

// The settings event changes the stored value and nothing more; the radio gets no command. The
// value takes effect when a driver is next opened, where it decides between data and voice mode.
TEST_F(RadioSettingsTest, TheDataModeBehaviorFollowsItsSettingWithoutTellingTheRadio) {
    struct behaviour_case {
        std::string value;
        uint32_t behavior;
        std::string line;
    };
    start([this](RadioController& rc) {
        Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
    });
    // The cases build on each other, so a refused value can be seen to keep the one before it: "7"
    // leaves 1 and "x" leaves 2. Reordering them changes the expected numbers.
    for (const auto& c : std::vector<behaviour_case>{
             {"1", 1, ""},
             {"7", 1, " invalid DataModeBehavior in settings DB, ignoring\n"},
             {"2", 2, ""},
             {"x", 2, " invalid DataModeBehavior in settings DB (atoi), ignoring: stoi\n"},
             {"0", 0, ""}}) {
        log_.clear();
        // The kind of the message is not looked at.
        mailbox::settingsdb_events_rd.post(
            setting_event("dataModeBehavior", c.value, GET_SETTING).SerializeAsString());
        // Posting does not wait for the controller. sync() gives it time to handle the message,
        // and without it the checks could run too early.
        sync();
        EXPECT_EQ(Probe::dataModeBehavior(rc()), c.behavior) << c.value;
        if (!c.line.empty()) {
            EXPECT_EQ(logged("[ERROR] void RadioController::settingsdb_events(const string&):"),
                      1u);
            EXPECT_EQ(logged(c.line), 1u) << c.value;
        }
    }
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(RadioSettingsTest, SortingByNetworkFollowsItsSettingAndReloadsTheNetworks) {
    start();
    for (const auto& [value, sorted, line] :
         std::vector<std::tuple<std::string, bool, std::string>>{
             {"1", true, ""},
             {"yes", false, " invalid sortChansByNetwork in settings DB, ignoring: stoi\n"},
             {"-3", true, ""},
             {"0", false, ""}}) {
        log_.clear();
        // The count is taken afresh in each round, so the check below asks for exactly one reload
        // of the networks per event.
        const int reads = db_.networkReads;
        mailbox::settingsdb_events_rd.post(
            setting_event("sortChansByNetwork", value).SerializeAsString());
        sync();
        // A number other than 0 counts as true, so -3 sets the flag. A text that is no number
        // clears it, just as it does in the load, and the networks are still read again.
        EXPECT_EQ(Probe::sortChansByNetwork(rc()), sorted) << value;
        EXPECT_EQ(db_.networkReads, reads + 1) << value;
        if (!line.empty()) {
            EXPECT_EQ(logged(line), 1u) << value;
        }
    }
}

// Apart from the two settings followed live, a changed row has no immediate effect. A new radio
// type, for example, must not replace the driver while the operator is using it; that waits for a
// load.
TEST_F(RadioSettingsTest, OtherSettingsWaitForTheNextLoadAndUnreadableEventsAreLogged) {
    start([this](RadioController& rc) {
        Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
    });
    const int reads = db_.networkReads;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"radioType", "Icom IC7300@94"}, {"pttMethod", "CAT"}, {"volume", "0.9"},
             {"catSerialDevice", "/dev/ttyUSB0"}}) {
        mailbox::settingsdb_events_rd.post(setting_event(name, value).SerializeAsString());
    }
    // The length is passed explicitly, so the string holds exactly these five bytes. They do not
    // parse as a settings message and must cost one logged error and nothing else.
    mailbox::settingsdb_events_rd.post(std::string("\x0a\xff\xff\xff\xff", 5));
    sync();
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(kinds(), IsEmpty());
    EXPECT_EQ(Probe::pttType(rc()), PTT_VOX);
    // The volume stays at its starting value and does not become 0.9; together with the unchanged
    // PTT type and the empty journal this shows that the events were received but not acted on.
    EXPECT_EQ(Probe::volume(rc()), 0.0f);
    EXPECT_EQ(db_.networkReads, reads);
    EXPECT_EQ(logged("[ERROR] void RadioController::settingsdb_events(const string&):"), 1u);
    EXPECT_EQ(logged(" FAILED TO PARSE\n"), 1u);
}

// ---- the driver's reports ----

std::string report(MessageType type, const std::string& status) {
    RadioEventMsg m;
    m.set_type(type);
    m.set_status(status);
    return m.SerializeAsString();
}

// The text is passed on to the listeners as it came, so the same constant is used for the report
// and for the expected event.
const char* const kDeviceStopped =
    "Serial device has stopped working. Please check your cables and configuration.";

TEST_F(RadioSettingsTest, ADriverErrorPausesTheScanAndLeavesTheIdleNoneDriver) {
    db_.setChannels({row("CH-A", 3000000.0)});
    db_.set(open_station());
    start();
    ask(request(OPEN_DRIVER));
    RadioControllerCtrlMsg scan = request(SET_SCAN);
    scan.set_enable(true);
    ask(scan);
    // The scan must really be running, otherwise the check that the fault stops it would pass
    // without proving anything.
    ASSERT_TRUE(Probe::scanning(rc()));
    // The next three lines throw away the calls, driver kinds and events of the opening and the
    // scan start, so the checks below see what the fault alone causes.
    driver_->take();
    kinds();
    drainRadioEvents();

    ::testing::internal::CaptureStdout();
    mailbox::radio_if_events.post(report(RADIO_IF_ERROR, kDeviceStopped));
    sync();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("got RADIO_IF_ERROR\n"), std::string::npos) << out;

    EXPECT_FALSE(Probe::scanning(rc()));
    // The faulty driver is closed and a serial driver with the None radio takes its place. The new
    // one is not opened, which leaves the controller with a driver object that touches no port.
    EXPECT_THAT(driver_->take(), ElementsAre("closeDriver", "changeRadio None 255"));
    EXPECT_THAT(kinds(), ElementsAre(RadioDriverKind::serial));
    EXPECT_FALSE(Probe::catOpen(rc()));
    // The idle driver is a stopgap and not a new choice: neither the member nor the stored setting
    // becomes "None". The OPEN_DRIVER at the end depends on this, as it loads the radio type from
    // the database again.
    EXPECT_EQ(Probe::radioType(rc()), "Icom IC7300@94");
    EXPECT_THAT(db_.stored(), ::testing::Not(::testing::Contains(::testing::Key("radioType"))));
    for (auto* box : {&mailbox::cat_events_ai, &mailbox::cat_events_sc, &mailbox::cat_events_modem,
                      &mailbox::cat_events_stub}) {
        // The same two events go to the four boxes, with the end of the scan before the error, so
        // a listener learns of the fault when the scan has already stopped.
        EXPECT_THAT(events(*box), ElementsAre(Event{SCANNING, "", false},
                                              Event{RADIO_IF_ERROR, kDeviceStopped, false}));
    }

    // Until the operator opens a radio again.
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    EXPECT_TRUE(Probe::catOpen(rc()));
    // Index 1, because replacing the idle driver begins with its closeDriver. The real radio
    // follows directly after it.
    EXPECT_EQ(driver_->take().at(1), "changeRadio Icom IC7300 148");
}

TEST_F(RadioSettingsTest, ADriverWarningIsPassedOnAndTheDriverStays) {
    start([this](RadioController& rc) {
        Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
        Probe::setCatOpen(rc, true);
    });
    ::testing::internal::CaptureStdout();
    mailbox::radio_if_events.post(report(RADIO_IF_WARN, "Radio has stopped resonding."));
    // A warning without a text is passed on like any other, so listeners have to cope with an
    // empty status.
    mailbox::radio_if_events.post(report(RADIO_IF_WARN, ""));
    sync();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("got RADIO_IF_WARN\n"), std::string::npos) << out;
    for (auto* box : {&mailbox::cat_events_ai, &mailbox::cat_events_sc, &mailbox::cat_events_modem,
                      &mailbox::cat_events_stub}) {
        EXPECT_THAT(events(*box), ElementsAre(Event{RADIO_IF_WARN, "Radio has stopped resonding.", false},
                                              Event{RADIO_IF_WARN, "", false}));
    }
    // A warning leaves the driver open and in place, and this is what separates it from the error
    // above, which replaces it.
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(kinds(), IsEmpty());
    EXPECT_TRUE(Probe::catOpen(rc()));
}

TEST_F(RadioSettingsTest, ReportsThatCannotBeHandledAreLogged) {
    start([this](RadioController& rc) {
        Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
    });
    mailbox::radio_if_events.post(std::string("\x0a\xff\xff\xff\xff", 5));
    mailbox::radio_if_events.post(report(STATUS, "hello"));
    // An empty string is a valid protobuf message in which no field is set. It passes the parser
    // and ends as an unhandled type, so there are two "unhandled" lines and one parse failure
    // among the three errors.
    mailbox::radio_if_events.post("");
    sync();
    EXPECT_EQ(logged("[ERROR] void RadioController::radio_if_events(const string&):"), 3u);
    EXPECT_EQ(logged(" FAILED TO PARSE\n"), 1u);
    EXPECT_EQ(logged(" unhandled channeldb event\n"), 2u);
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
}

// ---- the transmitter follows the way it was keyed ----

class KeyedTest : public RadioSettingsTest {
protected:
    // A radio open on one transmit channel, keyed by CAT command.
    void startKeyable(std::function<void(RadioController&)> more = {}) {
        start([this, more](RadioController& rc) {
            Probe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
            Probe::setCatOpen(rc, true);
            ulmar::Channel c;
            c.name = "CH-A";
            c.mode = "USB";
            c.frequency = 7100000.0;
            c.tx = true;
            Probe::setChannels(rc, {c}, 0);
            Probe::setPttType(rc, PTT_CAT_CMD);
            // Runs last, so a test can override what was set before it, such as the PTT type or
            // the channel. It is captured by value because the setup is stored and called later.
            if (more) more(rc);
        });
    }
};

TEST_F(KeyedTest, StopReleasesCatKeyingBeforeItClosesTheDriver) {
    startKeyable();
    ASSERT_EQ(ask(request(PTT_ON)).type(), OK);
    // Removes the keying calls, so the expectation below lists what stop() sends and nothing else.
    driver_->take();
    drainRadioEvents();
    controller_->stop();
    // The order matters: a closed driver could no longer deliver the release, and the radio would
    // go on transmitting after the controller has gone.
    EXPECT_THAT(driver_->take(), ElementsAre("setPttOff 6", "closeDriver"));
    EXPECT_THAT(events(), ElementsAre(Event{PTT, "", false}));
    EXPECT_FALSE(Probe::pttState(rc()));
}

TEST_F(KeyedTest, StopReleasesTheAuxiliaryDeviceBeforeItClosesAnything) {
    startKeyable([](RadioController& rc) { Probe::setPttType(rc, PTT_HID_GPIO); });
    ASSERT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
    ASSERT_EQ(ask(request(PTT_ON)).type(), OK);
    std::vector<std::string> atClose;
    // Copies the HID journal at the moment the driver is closed. The final journal alone could not
    // tell whether the release was written before or after that close.
    driver_->onClose = [&] { atClose = hid_.journal(); };
    controller_->stop();
    ASSERT_FALSE(atClose.empty());
    EXPECT_EQ(atClose.back(), "write /dev/hidraw3: 00 00 00 04 00");
    EXPECT_FALSE(Probe::pttState(rc()));
    // The hook refers to the local atClose, while driver_ lives on after this function. It must be
    // cleared before a later close could call it.
    driver_->onClose = nullptr;
    // Nothing more to release when the device goes.
    controller_.reset();
    // The release is written once. stop() has already cleared the keyed state, so the destruction
    // of the controller closes the device without writing to it a second time.
    EXPECT_THAT(hid_.journal(), ElementsAre("init", "open /dev/hidraw3",
                                            "write /dev/hidraw3: 00 00 04 04 00",
                                            "write /dev/hidraw3: 00 00 00 04 00",
                                            "close /dev/hidraw3", "exit"));
}

TEST_F(KeyedTest, ANewPttDeviceWhileKeyedLeavesTheControllerUnkeyed) {
    Pty first, second;
    startKeyable([](RadioController& rc) { Probe::setPttType(rc, PTT_AUX_RTS); });
    ASSERT_EQ(ask(ptt_device("serial " + first.path + " using RTS")).type(), OK);
    ASSERT_EQ(ask(request(PTT_ON)).type(), OK);
    ASSERT_EQ(lines_.level(first.path, ControlLine::rts), true);
    drainRadioEvents();

    ASSERT_EQ(ask(ptt_device("serial " + second.path + " using RTS")).type(), OK);
    // The line of the first port must be lowered before the port is given up; afterwards the
    // controller has no handle left to release it with.
    EXPECT_EQ(lines_.level(first.path, ControlLine::rts), false);
    // The new device has not been keyed, so the controller must say so. If it kept the keyed
    // state, the next PTT_ON would be taken as already done and the second port's RTS would stay
    // low.
    EXPECT_FALSE(Probe::pttState(rc()));
    EXPECT_THAT(events(), ElementsAre(Event{PTT, "", false}));

    // The next PTT_ON keys the new device.
    EXPECT_EQ(ask(request(PTT_ON)).type(), OK);
    EXPECT_EQ(lines_.level(second.path, ControlLine::rts), true);
}

TEST_F(KeyedTest, AChangedPttTypeReleasesTheWayItWasKeyed) {
    Pty aux;
    startKeyable([](RadioController& rc) { Probe::setPttType(rc, PTT_AUX_DTR); });
    ASSERT_EQ(ask(ptt_device("serial " + aux.path + " using DTR")).type(), OK);
    ASSERT_EQ(ask(request(PTT_ON)).type(), OK);
    ASSERT_EQ(lines_.level(aux.path, ControlLine::dtr), true);
    // The radio knows nothing of the auxiliary keying: its PTT poll must
    // not count the transmitter as released.
    ASSERT_EQ(ask(ptt_type("CAT")).type(), OK);
    // Lets enough time pass for the PTT poll to run, so that a radio answering "not transmitting"
    // gets its chance to be wrongly believed.
    advance(600ms);
    EXPECT_TRUE(Probe::pttState(rc()));
    ASSERT_EQ(ask(ptt_type("VOX")).type(), OK);
    driver_->take();
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    // The type is VOX by now, yet DTR falls: the controller remembers how it was keyed and
    // releases that way.
    EXPECT_EQ(lines_.level(aux.path, ControlLine::dtr), false);
    EXPECT_THAT(driver_->take(), IsEmpty());  // no CAT release for a CAT keying that never was
}

TEST_F(KeyedTest, AReplacedDriverLeavesTheControllerUnkeyed) {
    startKeyable();
    ASSERT_EQ(ask(request(PTT_ON)).type(), OK);
    drainRadioEvents();
    driver_->take();

    mailbox::radio_if_events.post(report(RADIO_IF_ERROR, kDeviceStopped));
    sync();
    EXPECT_FALSE(Probe::pttState(rc()));
    // The release is announced between the end of the scan and the error, so listeners see the
    // transmitter as off before they hear of the fault.
    EXPECT_THAT(events(), ElementsAre(Event{SCANNING, "", false}, Event{PTT, "", false},
                                      Event{RADIO_IF_ERROR, kDeviceStopped, false}));

    // Keying now goes to the new driver instead of being counted as done.
    driver_->take();
    // The answer is not checked; what counts is that the request reaches the new driver, which it
    // would not if the controller still took itself for keyed.
    ask(request(PTT_ON));
    EXPECT_TRUE(driver_->saw("setPttOn 6"));
}

// ---- the radio's state after its driver is replaced ----

class ReplacedDriver : public KeyedTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The radio open on one transmit channel at 7,102,000 Hz, which it is
    // tuned to and has transmitted on.
    void startOnTheChannel() {
        // This setup runs after the common one and replaces CH-A by CH-B. setRadio makes the
        // controller believe that the radio is on this frequency and mode already, which is the
        // remembered state the replacement has to discard.
        startKeyable([](RadioController& rc) {
            ulmar::Channel c;
            c.name = "CH-B";
            c.mode = "USB";
            c.frequency = 7102000.0;
            c.tx = true;
            Probe::setChannels(rc, {c}, 0);
            Probe::setRadio(rc, 7102000.0, "USB");
        });
        // Keying once makes the controller send the transmit frequency, and from then on it may
        // skip sending the same one again. The releases and checks here leave exactly that state
        // behind.
        ASSERT_EQ(ask(request(PTT_ON)).type(), OK);
        ASSERT_EQ(ask(request(PTT_OFF)).type(), OK);
        ASSERT_THAT(driver_->take(), Contains("setTxFrequency 7102000"));
    }
};

TEST_P(ReplacedDriver, IsToldTheFrequencyAndTheTransmitFrequencyAgain) {
    startOnTheChannel();
    // The parameter is a C string, so it is turned into a std::string first; comparing the
    // pointers would compare addresses and not the text.
    if (std::string(GetParam()) == "change") {
        RadioControllerCtrlMsg change = request(CHANGE_DRIVER);
        change.set_radio_name("Icom IC7300@94");
        ASSERT_EQ(ask(change).type(), OK);
    } else {
        mailbox::radio_if_events.post(report(RADIO_IF_ERROR, kDeviceStopped));
        sync();
    }
    // Proves that the driver was really replaced, and empties the journal for the exact comparison
    // that follows.
    EXPECT_THAT(driver_->take(), Contains("closeDriver"));

    RadioControllerCtrlMsg tune = request(SET_FREQUENCY);
    tune.set_frequency(7102000.0);
    EXPECT_EQ(ask(tune).type(), OK);
    // The frequency is the one already remembered for the old driver. If that memory survived the
    // replacement, the request would send nothing and the new driver would stay untuned.
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 7102000", "setMode USB"));
    EXPECT_EQ(ask(request(PTT_ON)).type(), OK);
    // The transmit frequency is remembered apart from the receive one and must be forgotten too.
    // It has to reach the radio before the keying, or the transmission could start on the wrong
    // frequency.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7102000", "setPttOn 6"));
}

INSTANTIATE_TEST_SUITE_P(RadioController, ReplacedDriver, ::testing::Values("change", "error"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(KeyedTest, AFrequencyTheRadioRefusedAtOpenIsSentAgain) {
    startKeyable([](RadioController& rc) {
        // The common setup marks the driver as open, and openCat would then return without a call.
        // The empty last channel makes it tune the current channel even without a request to
        // restore one.
        Probe::setCatOpen(rc, false);
        Probe::setLastUserChannel(rc, "");
    });
    driver_->refuse("setFrequency");
    driver_->refuse("setMode");
    onRunThread([](RadioController& rc) { Probe::openCat(rc, false); });
    // The refused frequency is sent and the opening goes on; a refusal at this step is not one of
    // those that end it.
    ASSERT_THAT(driver_->take(), Contains("setFrequency 7100000"));
    driver_->allow("setFrequency");
    driver_->allow("setMode");

    RadioControllerCtrlMsg tune = request(SET_FREQUENCY);
    tune.set_frequency(7100000.0);
    EXPECT_EQ(ask(tune).type(), OK);
    // The same 7100000 is sent a second time because the radio did not accept it the first time.
    // Remembering it regardless of the answer would make this request a silent no-op.
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 7100000", "setMode USB"));
}

// ---- the whole road ----

TEST_F(RadioSettingsTest, OpenDriverOpensTheCatPortAndReportsOpened) {
    Pty radio;
    // A bare pointer into a command set that the driver owns through its list of sets. It is valid
    // as long as that driver lives, so it is read further down only when the controller still has
    // a driver.
    ScriptSet* script = nullptr;
    RadioControllerHooks hooks;
    // The builder captures script by reference and runs during OPEN_DRIVER, so the local must
    // still exist then. It adds the scripted set to the built-in ones, which lets "Test Radio" be
    // found by name like a real radio.
    hooks.makeDriver = [&script](RadioDriverKind) {
        auto sets = radio::make_command_sets();
        auto set = std::make_unique<ScriptSet>();
        script = set.get();
        sets.push_back(std::move(set));
        return std::make_unique<SerialRadioDriver>(std::move(sets));
    };
    db_.set({{"radioType", "Test Radio@94"},
             {"catSerialDevice", radio.path},
             {"catSerialDeviceBaud", "9600"},
             {"catSerialDeviceRtsCts", "0"},
             {"pttMethod", "CAT"},
             {"volume", "0.5"},
             {"radioAGC", "FAST"}});

    // The radio: acknowledges every command that waits for an answer.
    std::atomic<bool> playing{true};
    std::mutex heardLock;
    std::vector<std::string> heard;
    std::thread player([&] {
        std::string command;
        while (playing) {
            // Asks for one byte with a short wait. An empty result means that nothing came, and
            // the loop then looks at the playing flag again; a read that blocked without limit
            // could keep join() from returning.
            const std::string byte = radio.receive(1, 20);
            if (byte.empty()) continue;
            command += byte;
            // Bytes are collected until the semicolon that ends a command, because one read need
            // not deliver a whole command.
            if (byte != ";") continue;
            {
                std::lock_guard<std::mutex> g(heardLock);
                heard.push_back(command);
            }
            // The two AI commands are not waited for by the driver. A "K" sent after one of them
            // would lie in the port and could be taken as the answer to the next command.
            if (command != "AI1;" && command != "AI0;") radio.send("K");
            command.clear();
        }
    });

    start({}, std::move(hooks));
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    // The player may stop only after OPEN_DRIVER has been answered: the commands of the opening
    // wait for its "K", and without it they would go unanswered.
    playing = false;
    player.join();

    std::vector<Event> opened;
    for (const auto& e : events()) {
        // Picks out the status events, since the opening also posts others, such as the voice
        // mode.
        if (e.type == STATUS) opened.push_back(e);
    }
    EXPECT_THAT(opened, ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    // Read on the controller's thread, which sets the script and may drop
    // the driver that owns it.
    bool open = false;
    int civ = -1;
    onRunThread([&](RadioController& rc) {
        open = Probe::catOpen(rc);
        if (script && Probe::driver(rc)) civ = script->civ.load();
    });
    EXPECT_TRUE(open);
    // The value behind "@" has come the whole way from the settings row through the serial driver
    // to the command set.
    EXPECT_EQ(civ, 0x94);
    // Read from the terminal itself, so the speed is what the opened port really uses and not what
    // the controller believes it has set.
    const termios line = radio.attributes();
    EXPECT_EQ(cfgetospeed(&line), B9600);
    std::lock_guard<std::mutex> g(heardLock);
    // The recorded opening as it looks on the wire, in the same order: after the driver's own
    // opening come the release, the VFO, split off, the gain setting from the row, the volume and
    // last the mode.
    EXPECT_THAT(heard, ElementsAre("AI1;", "TX0;", "VF;", "SP0;", "GTFAST;", "AG127;",
                                   "MDDUNK;"));
}

}  // namespace
