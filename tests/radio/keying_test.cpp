// Keying through the radio controller: PTT_ON / PTT_OFF requests as the
// modem sends them, routed to the CAT driver (a recording fake), to the
// auxiliary serial port or the HID GPIO (a fake hidapi), with the tuner and
// the antenna switch on pseudo-terminals whose lines go through the
// recording seam. Time is the manual engine clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <locale>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controller_harness.h"
#include "keying_fakes.h"
#include "pty.h"
#include "radio_type_fixture.h"
#include "radioeventmsg.pb.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using radio_test::Pty;
using serial::ControlLine;
using Change = serial::LineRecorder::Change;

namespace {

using namespace radio_test;

// Fields not set here, net_tx and band_tx_enable among them, keep the defaults of ulmar::Channel.
// The tests count on those defaults letting the transmitter key; a refusal case then switches off
// just the flag it is about.
ulmar::Channel channel(const std::string& name, double hz) {
    ulmar::Channel c;
    c.name = name;
    c.mode = "USB";
    c.frequency = hz;
    c.net = "NET1";
    c.tx = true;
    return c;
}

// Puts the fakes under the controller: the driver record and the manual clock come from the base
// fixture, while the HID library and the line driver are installed here. Requests go in through
// ask() or post(), and their effects are read back from the driver record, the recorded lines, the
// HID journal, the event mailbox and the log.
class KeyingTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // FakeHid::openPath returns null for a path outside this set, so a test that needs a
        // second HID device has to widen it before asking for that device.
        hid_.openable = {"/dev/hidraw3"};
    }

    // Starts the controller with the recording driver and one
    // transmit-enabled channel at 7.1 MHz keyed by CAT command; `setup` runs
    // on the run thread after that.
    void start(std::function<void(RadioController&)> setup = {}, RadioControllerHooks hooks = {}) {
        StartOptions options;
        // The callback is copied into the options because it runs on another thread, after start()
        // has handed it over. The setup of the case comes last so that it can replace the channel
        // or the PTT type set just before it.
        options.setup = [setup](RadioController& rc) {
            RadioControllerProbe::setChannels(rc, {channel("CH-A", 7100000.0)}, 0);
            RadioControllerProbe::setPttType(rc, PTT_CAT_CMD);
            if (setup) setup(rc);
        };
        options.hooks = std::move(hooks);
        startController(std::move(options));
    }

    // Reading takes the events out of the box. Tests use this on purpose: a call whose result is
    // dropped marks the point from which the next call counts.
    std::vector<Event> events(mailbox::mailbox& box = mailbox::cat_events_stub) {
        return keyingEvents(box);
    }

    // An empty optional equals neither true nor false. A check such as level(...) == false
    // therefore fails when no level is known for the line, instead of passing by accident.
    std::optional<bool> level(const Pty& pty, ControlLine line) { return lines_.level(pty.path, line); }

    FakeHid hid_;
    // Declared after hid_ so that it is built later and destroyed earlier: the fake is alive for
    // as long as it is installed. The same holds for lines_ and useLines_ below.
    hid::ScopedLibrary useHid_{hid_};
    FailingLines lines_;
    serial::ScopedLineDriver useLines_{lines_};
};

// ---- PTT routing ----

TEST_F(KeyingTest, KeyingTwiceKeysOnceAndReleasingTwiceReleasesOnce) {
    start();
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    // The number after setPttOn and setPttOff is the PTT type handed to the driver; 6 is
    // PTT_CAT_CMD, which start() selects. The second PTT_ON adds no call, neither for the
    // frequency nor for the key.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7100000", "setPttOn 6"));
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));

    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setPttOff 6"));
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    // A repeated request is left out towards the radio but not towards the listeners: four
    // requests give four events, against one setPttOn and one setPttOff.
    EXPECT_THAT(events(), ElementsAre(Event{PTT, "", true}, Event{PTT, "", true},
                                      Event{PTT, "", false}, Event{PTT, "", false}));
}

// One way for PTT_ON to be refused. The driver calls and the events must match in full, so an
// empty list means that none may occur; the log lines are pieces of text that must each turn up
// somewhere in the log.
struct refusal {
    std::string name;
    std::function<void(RadioController&)> setup;
    std::set<std::string> driverRefuses;
    std::vector<std::string> driverCalls;
    std::vector<Event> events;
    std::vector<std::string> logLines;
};

// GoogleTest finds this by argument lookup and prints the name of the case in failure messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

// Replaces the whole channel list by the standard channel with one change applied, still selected
// at index 0. Used from a setup callback, it overrides the list that start() has just put in.
void set_channel(RadioController& rc, const std::function<void(ulmar::Channel&)>& change) {
    ulmar::Channel c = channel("CH-A", 7100000.0);
    change(c);
    RadioControllerProbe::setChannels(rc, {c}, 0);
}

class Refusal : public KeyingTest, public ::testing::WithParamInterface<refusal> {};

TEST_P(Refusal, IsAnsweredErrWithItsReasonAndKeysNothing) {
    const auto& c = GetParam();
    // The refusals are set on the record that the recording driver shares, so they can be in place
    // before the controller starts.
    for (const auto& op : c.driverRefuses) driver_->refuse(op);
    start(c.setup);
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_EQ(driver_->take(), c.driverCalls);
    EXPECT_EQ(events(), c.events);
    for (const auto& line : c.logLines) EXPECT_TRUE(log_.has(line)) << line << "\n" << log_.text();
    // This line is expected for every case, also where the PTT type is an auxiliary one and the
    // CAT link was never asked to key.
    EXPECT_TRUE(log_.has("CAT PTT ON FAILED!"));
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
}

// Looked for separately from the message text, so the check does not depend on what the logger
// writes between the function signature and the message.
const char* kDisabledLine = "[ERROR] int RadioController::setPttOn():";

// The order of the rows' fields is setup, refused driver calls, expected driver calls, events, log
// lines. Frequencies appear with six significant digits, so 7100000 reads 7.1e+06. The texts are
// compared exactly, including the two spaces in the channel message where the others have one. A
// refusal while scanning posts no event at all and shows only in the reply and the log.
INSTANTIATE_TEST_SUITE_P(
    RadioController, Refusal,
    ::testing::Values(
        refusal{"WhileScanning",
                [](RadioController& rc) { RadioControllerProbe::setScanning(rc, true); },
                {}, {}, {}, {" Attempted to transmit while scanning!\n"}},
        refusal{"WithoutChannels",
                [](RadioController& rc) { RadioControllerProbe::setChannels(rc, {}, 0); },
                {}, {}, {{PTT_ERROR, "no channels loaded", false}}, {" No channels loaded!\n"}},
        refusal{"ChannelTxOff",
                [](RadioController& rc) { set_channel(rc, [](auto& c) { c.tx = false; }); },
                {}, {},
                {{PTT_ERROR, "Channel TX disabled for  7.1e+06", false}},
                {kDisabledLine,
                 " Attempted PTT on Transmit-Disabled channel: Channel TX disabled for  7.1e+06\n",
                 " CURRENT CHAN SET: CH-A NETWORK: NET1 FREQ: 7.1e+06 TX: 0\n"}},
        refusal{"NetworkTxOff",
                [](RadioController& rc) { set_channel(rc, [](auto& c) { c.net_tx = false; }); },
                {}, {},
                {{PTT_ERROR, "Network TX disabled on network for 7.1e+06", false}},
                {" CURRENT CHAN SET: CH-A NETWORK: NET1 FREQ: 7.1e+06 TX: 1\n"}},
        refusal{"GlobalTxOff",
                [](RadioController& rc) { RadioControllerProbe::setTxEnabled(rc, false); },
                {}, {}, {{PTT_ERROR, "Global TX disabled for 7.1e+06", false}},
                {" Attempted PTT on Transmit-Disabled channel: Global TX disabled for 7.1e+06\n"}},
        refusal{"BandTxOff",
                [](RadioController& rc) {
                    set_channel(rc, [](auto& c) { c.band_tx_enable = false; });
                },
                {}, {}, {{PTT_ERROR, "Band TX disabled for 7.1e+06", false}}, {}},
        refusal{"ChannelAndGlobalOffReportsTheChannel",
                [](RadioController& rc) {
                    // With two flags off just one reason is reported, and the channel's comes
                    // before the global one. The exact event list would also fail if both were
                    // posted.
                    set_channel(rc, [](auto& c) { c.tx = false; });
                    RadioControllerProbe::setTxEnabled(rc, false);
                },
                {}, {}, {{PTT_ERROR, "Channel TX disabled for  7.1e+06", false}}, {}},
        refusal{"FrequencyThatIsNotANumber",
                [](RadioController& rc) {
                    // The controller itself has to stop this value: the expected driver calls are
                    // empty. The next row gives the same message, but there the radio was asked
                    // once and said no.
                    set_channel(rc, [](auto& c) {
                        c.frequency = std::numeric_limits<double>::quiet_NaN();
                    });
                },
                {}, {}, {{PTT_ERROR, "Failed to set transmit frequency!", false}},
                {" Failed to set transmit frequency!\n"}},
        refusal{"RadioRefusesTheTransmitFrequency", {}, {"setTxFrequency"},
                {"setTxFrequency 7100000"},
                {{PTT_ERROR, "Failed to set transmit frequency!", false}},
                {" Failed to set transmit frequency!\n"}},
        // The radio may have keyed all the same: it is released.
        refusal{"RadioRefusesToKey", {}, {"setPttOn"},
                {"setTxFrequency 7100000", "setPttOn 6", "setPttOff 6"},
                {{PTT_ERROR, "PTT ON command failed!", false}}, {}},
        refusal{"AuxiliaryTypeWithoutItsDevice",
                [](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_AUX_DTR); },
                {}, {"setTxFrequency 7100000"},
                {{PTT_ERROR, "Failed to set PTT ON via AUX", false}},
                {" Failed to set PTT ON via AUX: no auxiliary PTT device is open\n"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeyingTest, TheRefusalTextDoesNotDependOnTheLocale) {
    // In force before the controller starts and until the test ends. The frequency is one whose
    // printed form needs a decimal separator: 7102500 must stay 7.1025e+06 and not become
    // 7,1025e+06.
    DecimalComma decimalComma;
    start([](RadioController& rc) {
        ulmar::Channel c = channel("CH-40", 7102500.0);
        c.tx = false;
        RadioControllerProbe::setChannels(rc, {c}, 0);
    });
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{PTT_ERROR, "Channel TX disabled for  7.1025e+06", false}));
    EXPECT_TRUE(log_.has(" CURRENT CHAN SET: CH-40 NETWORK: NET1 FREQ: 7.1025e+06 TX: 0\n"));
}

TEST_F(KeyingTest, TheTransmitFrequencyIsSentOnlyWhenItChangesWithSplitOffFirst) {
    start();
    RadioControllerCtrlMsg split = request(SET_VFO_SPLIT);
    split.set_enable(true);
    ask(split);
    // Drops the calls made by the split request, so that the list below begins with the keying.
    driver_->take();

    ask(ptt_on());
    ask(request(PTT_OFF));
    // The first keying finds split on and no transmit frequency sent yet, so both are put right
    // before the key. The second finds both as it needs them and sends just the key and its
    // release.
    EXPECT_THAT(driver_->take(), ElementsAre("setVfoSplit 0", "setTxFrequency 7100000",
                                             "setPttOn 6", "setPttOff 6"));
    ask(ptt_on());
    ask(request(PTT_OFF));
    EXPECT_THAT(driver_->take(), ElementsAre("setPttOn 6", "setPttOff 6"));

    // Controller state is changed on the run thread, which owns it while the controller runs.
    // Selecting index 1 moves the transmit frequency from 7100000 to 10145500, so the next keying
    // has to send it again; split is already off and is not repeated.
    onRunThread([](RadioController& rc) {
        RadioControllerProbe::setChannels(
            rc, {channel("CH-A", 7100000.0), channel("CH-B", 10145500.0)}, 1);
    });
    ask(ptt_on());
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 10145500", "setPttOn 6"));
}

// The transmitter goes out where the station says the radio is: a
// frequency typed (or sent by a remote site) is not left for the channel's.
TEST_F(KeyingTest, AKeyingGoesOutOnTheFrequencyTheStationReportsNotTheChannels) {
    start();
    // The channel list still holds 7100000 after this request. The keying must follow the 14074000
    // just set, which shows that the channel is not consulted again for the frequency at PTT_ON.
    RadioControllerCtrlMsg tune = request(SET_FREQUENCY);
    tune.set_frequency(14074000.0);
    ASSERT_EQ(ask(tune).type(), OK);
    driver_->take();
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 14074000", "setPttOn 6"));
}

TEST_F(KeyingTest, AFrequencyTheRadioRefusedIsSentAgainAtTheNextKeying) {
    driver_->refuse("setTxFrequency");
    start();
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    driver_->allow("setTxFrequency");
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    // The record holds refused calls too, hence the same frequency twice. Had the controller
    // remembered the refused value as sent, the second keying would have skipped it and gone out
    // wherever the radio happened to be.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7100000", "setTxFrequency 7100000",
                                             "setPttOn 6"));
}

TEST_F(KeyingTest, VoxCountsAsKeyedAndSwitchesNothing) {
    start([](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_VOX); });
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_TRUE(log_.has("] [INFO] not setting ptt on because it's VOX\n"));
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    // The radio still learns the transmit frequency.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7100000"));
}

// A radio the program cannot ask keys itself on the audio: the poll knows
// nothing of it and reports nothing, all through a long transmission.
class VoxOnAnUnaskedRadio : public RadioTypeFixture {};

TEST_F(VoxOnAnUnaskedRadio, StaysKeyedWithoutAWarningThroughTenSeconds) {
    startWith("None@FF", "VOX");
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(7100000.0), OK) << log_.text();
    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    // Takes away the event of the keying itself, so that a PTT event found after the loop can only
    // come from the polls.
    keyingEvents();
    log_.clear();
    // Forty steps of 251 ms make 10.04 s of engine time.
    for (int poll = 0; poll < 40; ++poll) advance(251ms);
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    EXPECT_FALSE(log_.has("reports its transmitter off")) << log_.text();
    for (const auto& e : keyingEvents()) EXPECT_NE(e.type, PTT);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_THAT(keyingEvents(), ElementsAre(Event{PTT, "", false}));
}

TEST_F(KeyingTest, TheAuxiliarySerialPortKeysThroughItsOwnLine) {
    Pty aux;
    start();
    ASSERT_EQ(ask(ptt_type("AuxRTS")).type(), OK);
    ASSERT_EQ(ask(ptt_device("serial " + aux.path + " using RTS")).type(), OK) << log_.text();
    // Opening the port may already have set its lines. Clearing the record here makes the exact
    // list below mean that the keying changed RTS once and left DTR alone.
    lines_.clear();

    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{aux.path, ControlLine::rts, true}));
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(level(aux, ControlLine::rts), false);
    // The CAT link only learnt the transmit frequency.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7100000"));
}

TEST_F(KeyingTest, TheHidGpioKeysWithItsReportsAndIsReleasedWhenTheControllerGoes) {
    start([](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_HID_GPIO); });
    ASSERT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), OK);

    // Shut down while transmitting: the output does not stay keyed.
    controller_.reset();
    // The whole journal is compared because the order matters: the release report has to go out
    // before the handle is closed, and the library is shut down after that. The keyed and released
    // reports differ in the third byte alone, 04 against 00.
    EXPECT_THAT(hid_.journal(),
                ElementsAre("init", "open /dev/hidraw3", "write /dev/hidraw3: 00 00 04 04 00",
                            "write /dev/hidraw3: 00 00 00 04 00",
                            "write /dev/hidraw3: 00 00 04 04 00",
                            "write /dev/hidraw3: 00 00 00 04 00", "close /dev/hidraw3", "exit"));
}

TEST_F(KeyingTest, AnAuxiliaryDeviceThatCannotOpenFallsBackToVox) {
    start();
    ASSERT_EQ(ask(ptt_type("AuxRTS")).type(), OK);
    EXPECT_EQ(ask(ptt_device("serial /dev/ulmar-no-such-port using RTS")).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{ERR, "PTT failed to initialze.", false}));
    EXPECT_TRUE(log_.has("[ERROR] int RadioController::changePttDevice():"));
    EXPECT_TRUE(log_.has(" failed to open PttControl\n"));
    // The failed open changes the method as well as dropping the device. With VOX selected a later
    // PTT_ON has nothing to switch; with the auxiliary type left in place it would be refused, as
    // the last step of this test shows.
    EXPECT_EQ(RadioControllerProbe::pttType(*controller_), PTT_VOX);
    EXPECT_FALSE(RadioControllerProbe::hasPttControl(*controller_));

    // Asking for the auxiliary port again finds no device: refused, never
    // counted as keyed.
    ASSERT_EQ(ask(ptt_type("AuxDTR")).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{PTT_ERROR, "Failed to set PTT ON via AUX", false}));
}

TEST_F(KeyingTest, PttDevicesListTheSerialPortsTwiceAndTheHidDevices) {
    hid::DeviceInfo hidraw;
    hidraw.path = "/dev/hidraw3";
    hid_.devices = {hidraw};
    RadioControllerHooks hooks;
    hooks.listSerialPorts = [] { return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM1"}; };
    start({}, hooks);
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this request and thrown away, to keep what it prints out
    // of the test's own output.
    const RadioControllerCtrlMsg rep = ask(request(GET_PTT_DEVICES));
    ::testing::internal::GetCapturedStdout();
    std::vector<std::string> names;
    for (const auto& d : rep.serial_devices()) names.push_back(d.name());
    // The order is part of the check: serial ports in the order the hook lists them, RTS before
    // DTR for each, then the HID devices. Each name has the form that a PTT device request takes.
    EXPECT_THAT(names, ElementsAre("serial /dev/ttyUSB0 using RTS", "serial /dev/ttyUSB0 using DTR",
                                   "serial /dev/ttyACM1 using RTS", "serial /dev/ttyACM1 using DTR",
                                   "cmedia /dev/hidraw3"));
    // FakeHid returns its list whatever ids it is asked for, so the filter can be seen in the
    // journal alone. In hidapi a product id of 0 matches any product of the vendor.
    EXPECT_THAT(hid_.journal(), Contains("enumerate 0d8c 0000"));
}

// ---- every keying method, released by PTT_OFF or by a scan ----

RadioControllerCtrlMsg scan_on() {
    RadioControllerCtrlMsg m = request(SET_SCAN);
    m.set_enable(true);
    return m;
}

// The name also becomes the suffix of the test name, so it has to be unique and made of letters,
// digits or underscores.
struct keying_method {
    std::string name;
    PttControlType type;
};

void PrintTo(const keying_method& c, std::ostream* os) { *os << c.name; }

class KeyingMethod : public KeyingTest, public ::testing::WithParamInterface<keying_method> {
protected:
    PttControlType type() const { return GetParam().type; }
    // The HID GPIO is grouped with the auxiliary serial lines because the controller treats them
    // alike: they are keyed without the CAT driver and share the same error texts.
    bool byAux() const {
        return type() == PTT_AUX_RTS || type() == PTT_AUX_DTR || type() == PTT_HID_GPIO;
    }

    // Starts the controller keying by the method of the case, its device
    // open.
    void startKeying() {
        // The type is set during the start, but the device is opened by an ordinary request once
        // the controller runs. VOX and the CAT methods need no device. An ASSERT that fails in
        // here leaves just this helper; the calling test goes on.
        const PttControlType t = type();
        start([t](RadioController& rc) { RadioControllerProbe::setPttType(rc, t); });
        if (t == PTT_AUX_RTS || t == PTT_AUX_DTR) {
            const char* line = t == PTT_AUX_RTS ? " using RTS" : " using DTR";
            ASSERT_EQ(ask(ptt_device("serial " + aux_.path + line)).type(), OK) << log_.text();
        } else if (t == PTT_HID_GPIO) {
            ASSERT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
        }
    }

    // Whether the keying line of the method is keyed, as its seam shows it.
    bool lineKeyed() {
        // Reads what reached the fake, not what the controller believes; keyed() gives the latter.
        // Comparing the two is how the tests notice a transmitter reported free while its line is
        // still held.
        switch (type()) {
        case PTT_CAT_RTS:
        case PTT_CAT_DTR:
        case PTT_CAT_CMD:
            return driver_->keyed.load();
        case PTT_AUX_RTS:
            return level(aux_, ControlLine::rts) == true;
        case PTT_AUX_DTR:
            return level(aux_, ControlLine::dtr) == true;
        case PTT_HID_GPIO:
            // Uses the last report that was accepted. The journal would not do, since it also
            // lists writes that failed and so changed nothing on the device.
            return hid_.lastTaken() == "write /dev/hidraw3: 00 00 04 04 00";
        default:
            return false;  // VOX switches nothing
        }
    }

    // From now on the method's release fails, or works again.
    void failRelease(bool fail) {
        // The reach differs by method. For the CAT methods just setPttOff is refused, while an
        // armed line driver or a negative write result makes keying fail as well. A test that asks
        // for PTT_ON while this is on must not expect the auxiliary methods to be able to key.
        if (type() == PTT_AUX_RTS || type() == PTT_AUX_DTR) {
            lines_.armed = fail;
        } else if (type() == PTT_HID_GPIO) {
            hid_.writeResult = fail ? -1 : 5;
        } else if (fail) {
            driver_->refuse("setPttOff");
        } else {
            driver_->allow("setPttOff");
        }
    }

    bool keyed() { return RadioControllerProbe::pttState(*controller_); }

    // The PTT and PTT_ERROR events since the last call.
    std::vector<Event> pttEvents() {
        // events() empties the box, so events of other types, warnings included, are lost here. A
        // test that wants to see a RADIO_IF_WARN has to call events() itself.
        std::vector<Event> out;
        for (const Event& e : events())
            if (e.type == PTT || e.type == PTT_ERROR) out.push_back(e);
        return out;
    }

    Pty aux_;
};

// VOX has to stay first: the FailedRelease suite starts one element in to leave it out, since VOX
// has no release that could fail. A new method goes anywhere after it.
const keying_method every_method[] = {
    {"VOX", PTT_VOX},          {"CatRts", PTT_CAT_RTS}, {"CatDtr", PTT_CAT_DTR},
    {"AuxRts", PTT_AUX_RTS},   {"AuxDtr", PTT_AUX_DTR}, {"HidGpio", PTT_HID_GPIO},
    {"CatCommand", PTT_CAT_CMD},
};

TEST_P(KeyingMethod, AScanResumedOrStartedWhileKeyedReleasesTheWayItWasKeyed) {
    startKeying();
    // Resumed first: a resume outside a scan leaves the transmitter free to
    // key again for the start.
    for (const auto& [how, req] :
         {std::pair{"resumed", request(SCAN_RESUME)}, std::pair{"started", scan_on()}}) {
        SCOPED_TRACE(how);
        ASSERT_EQ(ask(ptt_on()).type(), OK);
        ASSERT_TRUE(keyed());
        // VOX counts as keyed in the controller while no line shows it, so the expected line state
        // is true for the other methods and false for VOX.
        ASSERT_EQ(lineKeyed(), type() != PTT_VOX);
        // Drops the event and the log lines of the keying, so that the exact checks below see just
        // what the scan request caused in this round.
        pttEvents();
        log_.clear();

        EXPECT_EQ(ask(req).type(), OK);
        EXPECT_FALSE(lineKeyed());
        EXPECT_FALSE(keyed());
        EXPECT_THAT(pttEvents(), ElementsAre(Event{PTT, "", false}));
        EXPECT_EQ(logged("] [INFO] Setting PTT OFF\n"), 1u);
    }
    // Neither the resume nor the start released through the CAT link what
    // the CAT link did not key.
    if (byAux() || type() == PTT_VOX) {
        // Looks for the release by CAT command in particular. A controller that let go of
        // everything through the driver, whatever had keyed, would leave an auxiliary line held
        // and show up here.
        EXPECT_EQ(driver_->count("setPttOff " + number_text(int(PTT_CAT_CMD))), 0u);
    }
}

// A radio slow to follow the keying answers the polls "not keyed": the
// keying stays this station's, and PTT_OFF releases it the way it was keyed.
TEST_P(KeyingMethod, APollThatReadsTheRadioUnkeyedLeavesTheKeyingToRelease) {
    startKeying();
    // The CAT link counts as open: the PTT poll asks the radio.
    onRunThread([](RadioController& rc) { RadioControllerProbe::setCatOpen(rc, true); });
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    ASSERT_EQ(lineKeyed(), type() != PTT_VOX);
    driver_->take();
    // Saved and put back instead of being set to true: for VOX and the auxiliary methods the
    // driver was not keyed to begin with.
    const bool wasKeyed = driver_->keyed;
    driver_->keyed = false;  // what the radio answers
    advance(251ms);
    advance(251ms);
    EXPECT_TRUE(keyed());
    driver_->keyed = wasKeyed;  // the line or the command still holds it

    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());
    const auto calls = driver_->take();
    const std::string release = "setPttOff " + number_text(int(type()));
    // The release must carry the type that keyed, for example "setPttOff 6" for the CAT command.
    // For the other methods there is no driver call to look for, and lineKeyed() above has covered
    // them.
    if (!byAux() && type() != PTT_VOX) {
        EXPECT_THAT(calls, Contains(release));
    }
}

INSTANTIATE_TEST_SUITE_P(RadioController, KeyingMethod, ::testing::ValuesIn(every_method),
                         [](const auto& info) { return info.param.name; });

// Methods with something to release that can fail. While a release fails the controller owes it:
// it stays keyed in its own state and in its reports until a later try succeeds, whoever starts
// that try.
class FailedRelease : public KeyingMethod {};

TEST_P(FailedRelease, LeavesTheTransmitterKeyedUntilARetryReleasesIt) {
    startKeying();
    const std::string error = byAux() ? "Failed to set PTT OFF via AUX" : "PTT OFF command failed!";
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    pttEvents();

    failRelease(true);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), ERR);
    EXPECT_TRUE(keyed());
    // Holds because a failed release leaves the fakes as they were: an armed line driver throws
    // before recording, and a HID write that fails does not replace the last accepted report.
    EXPECT_TRUE(lineKeyed());
    // A scan resumed meanwhile cannot release it either, and says so.
    EXPECT_EQ(ask(request(SCAN_RESUME)).type(), OK);
    EXPECT_TRUE(keyed());
    EXPECT_TRUE(lineKeyed());
    // Two errors, one from PTT_OFF and one from the scan resume. The resume is still answered OK,
    // so the event is the sign that it did not free the transmitter.
    EXPECT_THAT(pttEvents(), ElementsAre(Event{PTT_ERROR, error, false},
                                         Event{PTT_ERROR, error, false}));
    // The PTT poll goes on reporting the transmitter as keyed.
    advance(1000ms);
    EXPECT_TRUE(keyed());

    failRelease(false);
    // The clock has not moved since the release was allowed again, so it is this request that
    // frees the transmitter and not a poll.
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());
    EXPECT_THAT(pttEvents(), ElementsAre(Event{PTT, "", false}));
}

// After a release that failed nothing says what the transmitter does: the
// next PTT_ON releases first and keys again by its method only once that
// worked, and is answered by what that keying gives.
TEST_P(FailedRelease, APttOnAfterItReleasesThenKeysAfresh) {
    startKeying();
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    failRelease(true);
    ASSERT_EQ(ask(request(PTT_OFF)).type(), ERR);
    failRelease(false);
    // Empties every record a method could write to, so that the checks below cannot be met by the
    // first keying.
    driver_->take();
    lines_.clear();
    hid_.clear();
    pttEvents();

    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_TRUE(keyed());
    EXPECT_TRUE(lineKeyed());
    switch (type()) {
    case PTT_AUX_RTS:
        EXPECT_THAT(lines_.changes(), Contains(Change{aux_.path, ControlLine::rts, true}));
        break;
    case PTT_AUX_DTR:
        EXPECT_THAT(lines_.changes(), Contains(Change{aux_.path, ControlLine::dtr, true}));
        break;
    case PTT_HID_GPIO:
        EXPECT_THAT(hid_.journal(), Contains("write /dev/hidraw3: 00 00 04 04 00"));
        break;
    default:
        // The three CAT methods end up here; each must key again with its own type number.
        EXPECT_THAT(driver_->take(), Contains("setPttOn " + number_text(int(type()))));
    }
    // The order shows the two steps: first the owed release succeeds and is reported, then the new
    // keying. A keying simply counted as still on would give no false event.
    EXPECT_THAT(pttEvents(), ElementsAre(Event{PTT, "", false}, Event{PTT, "", true}));
    // Keyed again, and counted so: one release lets it go.
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());

    // The release fails again, and so does the next keying: the transmitter
    // is released once more, not left as it was.
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    failRelease(true);
    ASSERT_EQ(ask(request(PTT_OFF)).type(), ERR);
    failRelease(false);
    // Lets the new keying be refused for a reason that has nothing to do with the release. The
    // owed release must go out all the same: the answer is ERR, but the transmitter ends up free.
    onRunThread([](RadioController& rc) { RadioControllerProbe::setTxEnabled(rc, false); });
    pttEvents();
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());
    EXPECT_THAT(pttEvents(), ElementsAre(Event{PTT, "", false},
                                         Event{PTT_ERROR, "Global TX disabled for 7.1e+06", false}));
}

// A radio deaf to a release is sent it again every poll period, by the
// method that keyed, with no PTT_OFF asked for; the operator hears of it
// once, and nothing new is keyed over it meanwhile.
TEST_P(FailedRelease, IsSentAgainEveryPollUntilTheRadioLetsGo) {
    startKeying();
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    pttEvents();
    failRelease(true);
    ASSERT_EQ(ask(request(PTT_OFF)).type(), ERR);
    driver_->take();
    hid_.clear();

    advance(251ms);
    advance(251ms);
    EXPECT_TRUE(keyed());
    EXPECT_TRUE(lineKeyed());
    // The auxiliary port's failing line records nothing of a try.
    if (type() == PTT_HID_GPIO) {
        // Two steps of the clock must bring at least two tries, so a step of 251 ms has to take in
        // one poll. The bound is a minimum, since more tries do no harm.
        EXPECT_GE(hid_.journal().size(), 2u);
    } else if (!byAux()) {
        EXPECT_GE(driver_->count("setPttOff " + number_text(int(type()))), 2u);
    }
    // A keying asked for meanwhile tries the release first and keys nothing.
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    // With the release still failing, PTT_ON must stop there. Keying on top would hide that the
    // transmitter never let go.
    EXPECT_FALSE(driver_->saw("setPttOn " + number_text(int(type()))));
    EXPECT_TRUE(lineKeyed());

    failRelease(false);
    advance(251ms);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());
    // The warning carries the error of the failed release after a fixed text, so it differs
    // between the auxiliary and the CAT methods.
    const std::string warning = "The transmitter could not be released: " +
                                std::string(byAux() ? "Failed to set PTT OFF via AUX"
                                                    : "PTT OFF command failed!");
    std::vector<Event> warnings, ptt;
    // Sorts everything since the keying. Errors of single tries are passed over; what counts is
    // that several failed tries gave one warning and that the release was reported once.
    for (const Event& e : events()) {
        if (e.type == RADIO_IF_WARN) warnings.push_back(e);
        if (e.type == PTT) ptt.push_back(e);
    }
    EXPECT_THAT(warnings, ElementsAre(Event{RADIO_IF_WARN, warning, false}));
    EXPECT_THAT(ptt, ElementsAre(Event{PTT, "", false}));
    EXPECT_EQ(logged(warning), 1u);

    // Released: the poll leaves it alone, and the next keying is told anew.
    driver_->take();
    advance(251ms);
    EXPECT_FALSE(driver_->saw("setPttOff " + number_text(int(type()))));
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    failRelease(true);
    ASSERT_EQ(ask(request(PTT_OFF)).type(), ERR);
    // The log still holds the first warning, so a total of two means one per keying whose release
    // failed. No time passes after PTT_OFF, so the warning comes with the failed request itself
    // and not with a later poll.
    EXPECT_EQ(logged(warning), 2u);
}

// A driver change, a scan start or a lost port that ends a keying cannot
// report the transmitter free while its release failed.
TEST_P(FailedRelease, ADriverChangeIsRefusedAndTheDriverStaysToReleaseIt) {
    startKeying();
    // The auxiliary methods leave the test here without checking anything.
    if (byAux()) return;  // the driver holds nothing of an auxiliary keying
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    failRelease(true);
    pttEvents();
    RadioControllerCtrlMsg change = request(CHANGE_DRIVER);
    change.set_radio_name("None@FF");
    // Closing the driver would take away the means to release the radio, so the change is refused
    // and closes stays 0. The same request succeeds at the end, once a poll has freed the
    // transmitter.
    EXPECT_EQ(ask(change).type(), ERR);
    ask(scan_on());
    EXPECT_FALSE(RadioControllerProbe::scanning(*controller_));
    EXPECT_TRUE(keyed());
    EXPECT_TRUE(lineKeyed());
    EXPECT_EQ(driver_->closes, 0);
    for (const Event& e : pttEvents()) EXPECT_NE(e.type, PTT) << "reported free while keyed";

    failRelease(false);
    advance(251ms);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());
    EXPECT_EQ(ask(change).type(), OK);
}

// The port goes while its release fails: the driver goes, the keying stays
// owed, and the release goes to the radio once it is open again.
TEST_P(FailedRelease, ALostPortKeepsTheReleaseOwedUntilARadioIsOpenAgain) {
    startKeying();
    if (byAux()) return;
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    failRelease(true);
    pttEvents();
    RadioEventMsg lost;
    lost.set_type(RADIO_IF_ERROR);
    lost.set_status("Serial device has stopped working.");
    // The port's loss is reported as the interface would report it, through its event mailbox.
    // sync() follows because the checks below need the event to have been handled.
    mailbox::radio_if_events.post(lost.SerializeAsString());
    sync();
    EXPECT_EQ(driver_->closes, 1);
    EXPECT_TRUE(keyed());
    for (const Event& e : pttEvents()) EXPECT_NE(e.type, PTT) << "reported free while keyed";
    // The idle driver left behind is not open: neither the poll nor a
    // keying takes its silence for a release.
    advance(251ms);
    EXPECT_TRUE(keyed());
    // Keying has to release first, and with no radio open that cannot succeed. The answer is ERR
    // and the owed release stays.
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_TRUE(keyed());

    failRelease(false);
    onRunThread([this](RadioController& rc) {
        // The new driver writes into the same record as the lost one, whose keyed flag is still
        // set. lineKeyed() turning false below thus shows that the release reached the reopened
        // radio.
        RadioControllerProbe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
        RadioControllerProbe::setCatOpen(rc, true);
    });
    advance(251ms);
    EXPECT_FALSE(keyed());
    EXPECT_FALSE(lineKeyed());
    EXPECT_THAT(pttEvents(), Contains(Event{PTT, "", false}));
}

// Starts at the second entry of every_method, which leaves out VOX.
INSTANTIATE_TEST_SUITE_P(RadioController, FailedRelease,
                         ::testing::ValuesIn(std::begin(every_method) + 1, std::end(every_method)),
                         [](const auto& info) { return info.param.name; });

// ---- a release owed across a change of device or driver ----

const char* const kHidOn = "write /dev/hidraw3: 00 00 04 04 00";
// Both reports name /dev/hidraw3, the device that keys in these tests. A check against them
// therefore also tells which device was written to.
const char* const kHidOff = "write /dev/hidraw3: 00 00 00 04 00";

// Drivers the settings load builds record into the test's record.
RadioControllerHooks recording_drivers(const std::shared_ptr<DriverRecord>& record) {
    // The hook ignores the kind of driver asked for and hands out a recording one. It holds the
    // record by shared pointer, so drivers built at a later settings load still have somewhere to
    // write.
    RadioControllerHooks hooks;
    hooks.makeDriver = [record](RadioDriverKind) -> std::unique_ptr<RadioDriver> {
        return std::make_unique<RecordingDriver>(record);
    };
    return hooks;
}

enum class DeviceChange { sameDevice, otherDevice, openDriver };

// Three ways of replacing the open HID device while its release is owed: the same device again,
// another one, or a driver open that loads the settings.
class HidDeviceChange : public KeyingTest, public ::testing::WithParamInterface<DeviceChange> {};

// The HID GPIO keeps its level when the device is closed: a device changed
// or opened again while its release fails has released nothing, and the
// release goes on until the device that keyed takes it.
TEST_P(HidDeviceChange, LeavesTheReleaseOwedUntilTheDeviceTakesIt) {
    hid_.openable = {"/dev/hidraw3", "/dev/hidraw4"};
    start([](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_HID_GPIO); },
          recording_drivers(driver_));
    db_.set(station_defaults());
    // Laid over the station defaults for the openDriver case, where the settings have to name the
    // same method and device that the test set by request.
    db_.set({{"pttMethod", "AUX"}, {"pttDevice", "cmedia /dev/hidraw3"}});
    ASSERT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    // Affects writes to every path, so the newly chosen device fails as well and the release stays
    // owed for the whole middle part of the test.
    hid_.writeResult = -1;
    ASSERT_EQ(ask(request(PTT_OFF)).type(), ERR);
    events();

    switch (GetParam()) {
    case DeviceChange::sameDevice:
        EXPECT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
        break;
    case DeviceChange::otherDevice:
        EXPECT_EQ(ask(ptt_device("cmedia /dev/hidraw4")).type(), OK);
        break;
    case DeviceChange::openDriver:
        EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
        break;
    }
    advance(251ms);
    advance(251ms);
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    // No write has been accepted since the keying, so the last one taken is still the keyed
    // report.
    EXPECT_EQ(hid_.lastTaken(), kHidOn);
    for (const Event& e : events()) EXPECT_FALSE(e.type == PTT) << "reported free while keyed";

    hid_.writeResult = 5;
    advance(251ms);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    // Checks the path as well as the bytes: with /dev/hidraw4 now chosen, the release must still
    // go to /dev/hidraw3, which holds the level.
    EXPECT_EQ(hid_.lastTaken(), kHidOff);
    EXPECT_THAT(events(), Contains(Event{PTT, "", false}));

    // The device now chosen keys the next transmission.
    hid_.clear();
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    // After the release the controller must have let go of the old device: a change to
    // /dev/hidraw4 makes the next keying go there, and the two other cases stay on /dev/hidraw3.
    const std::string path =
        GetParam() == DeviceChange::otherDevice ? "/dev/hidraw4" : "/dev/hidraw3";
    EXPECT_THAT(hid_.journal(), Contains("write " + path + ": 00 00 04 04 00"));
}

INSTANTIATE_TEST_SUITE_P(RadioController, HidDeviceChange,
                         ::testing::Values(DeviceChange::sameDevice, DeviceChange::otherDevice,
                                           DeviceChange::openDriver),
                         [](const auto& info) {
                             switch (info.param) {
                             case DeviceChange::sameDevice: return std::string("SameDevice");
                             case DeviceChange::otherDevice: return std::string("OtherDevice");
                             default: return std::string("OpenDriver");
                             }
                         });

// A HID PTT device unplugged while it keys and plugged in again: the handle
// that held it is dead for good. The release is sent every poll period to
// the device opened again by its path, takes once the device is back, and
// the next keying works without a restart.
TEST_F(KeyingTest, AHidDevicePluggedInAgainIsReleasedThroughItsPath) {
    start([](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_HID_GPIO); });
    ASSERT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    ASSERT_EQ(hid_.lastTaken(), kHidOn);
    events();

    // The fake counts unplugs per path and each handle remembers the count it was opened at. The
    // open handle has 0 and the path now has 1, so its writes return -1 even after plug(); just a
    // handle opened later, at 1, can write.
    hid_.unplug("/dev/hidraw3");
    EXPECT_EQ(ask(request(PTT_OFF)).type(), ERR);
    advance(251ms);
    advance(251ms);
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    // A keying asked for meanwhile tries the release first, and keys nothing.
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    for (const Event& e : events()) EXPECT_FALSE(e.type == PTT) << "reported free while keyed";

    hid_.plug("/dev/hidraw3");
    // Clears the open made at the start, so that the one found below must belong to the reopened
    // device.
    hid_.clear();
    advance(251ms);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    EXPECT_EQ(hid_.lastTaken(), kHidOff);
    EXPECT_THAT(hid_.journal(), Contains("open /dev/hidraw3"));
    EXPECT_THAT(events(), Contains(Event{PTT, "", false}));

    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(hid_.lastTaken(), kHidOn);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(hid_.lastTaken(), kHidOff);
}

// A CAT port lost while its release fails leaves the idle "None" driver:
// opening it releases nothing and says so; the radio opened again is sent
// the release.
TEST_F(KeyingTest, NoneOpenedOverAnOwedReleaseWarnsAndTheRadioOpenedAgainReleases) {
    // OPEN_DRIVER builds its driver from the settings, and this hook makes it a recording one that
    // shares the test's record.
    start({}, recording_drivers(driver_));
    db_.set(station_defaults());
    db_.set({{"pttMethod", "CAT"}});
    ASSERT_EQ(ask(ptt_on()).type(), OK);
    driver_->refuse("setPttOff");
    RadioEventMsg lost;
    lost.set_type(RADIO_IF_ERROR);
    lost.set_status("Serial device has stopped working.");
    mailbox::radio_if_events.post(lost.SerializeAsString());
    sync();
    ASSERT_TRUE(RadioControllerProbe::pttState(*controller_));
    // Releases would work again from here on. The transmitter still counted as keyed after the
    // open and two polls shows that the idle driver's answer is not taken for a release by the
    // radio.
    driver_->allow("setPttOff");
    events();

    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    advance(251ms);
    advance(251ms);
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    const std::vector<Event> seen = events();
    EXPECT_THAT(seen, Contains(Event{RADIO_IF_WARN,
                                     "The radio may still be transmitting: the radio that keyed "
                                     "it is not open",
                                     false}));
    for (const Event& e : seen) EXPECT_FALSE(e.type == PTT) << "reported free while keyed";

    // The radio back under another device name.
    driver_->take();
    db_.set({{"radioType", "Icom IC7300@94"}, {"catSerialDevice", "/dev/ttyUSB1"}});
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK);
    // Seen before the clock moves, so opening the radio sends the owed release by itself, with
    // type 6, the CAT command that keyed.
    EXPECT_TRUE(driver_->saw("setPttOff 6"));
    advance(251ms);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    EXPECT_THAT(events(), Contains(Event{PTT, "", false}));
}

// ---- tuner and antenna switch ----

class TunerTest : public KeyingTest {
protected:
    // Tune pulse 1000 ms with "TUNE", bypass pulse 1500 ms with "BYP".
    void openTuner(int polarity = 1) {
        // The lambda refers to the caller's arguments and so relies on onRunThread() returning
        // after it has run. Polarity 1 means idle low and asserted high, 0 the reverse.
        onRunThread([&](RadioController& rc) {
            ASSERT_EQ(RadioControllerProbe::openTuner(rc, tuner_.path, 1000, 1500, polarity,
                                                      "TUNE", "BYP"),
                      0);
        });
    }
    // A delay of 0 turns the wait off. With another value PTT_ON and PTT_OFF sleep on the manual
    // clock, so they have to be sent with post() and the clock moved before the reply is read;
    // ask() would wait without end.
    void openSwitch(int32_t delayMs, int polarity = 1) {
        onRunThread([&](RadioController& rc) {
            RadioControllerProbe::setSequencerDelay(rc, delayMs);
            ASSERT_EQ(RadioControllerProbe::openSwitch(rc, switch_.path, polarity), 0);
        });
    }
    // The tuner and switch block of the settings load.
    void load() {
        onRunThread([](RadioController& rc) { RadioControllerProbe::loadTunerAndSwitch(rc); });
    }
    bool tuneAsserted() { return RadioControllerProbe::tuneAsserted(*controller_); }
    bool bypassAsserted() { return RadioControllerProbe::bypassAsserted(*controller_); }

    Pty tuner_;
    Pty switch_;
};

TEST_F(TunerTest, ATunePulseWritesItsCommandAndEndsAfterItsDuration) {
    start();
    openTuner();
    EXPECT_EQ(ask(ptt_on(true)).type(), OK);
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    EXPECT_EQ(tuner_.receive(4), "TUNE");
    // One millisecond short of the 1000 ms pulse, then 1 ms past it, which brackets the end of the
    // pulse between 999 and 1001 ms.
    advance(999ms);
    EXPECT_TRUE(tuneAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    advance(2ms);
    EXPECT_FALSE(tuneAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);
    // The transmitter stays keyed: the pulse only tunes.
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
}

TEST_F(TunerTest, TuneAgainDuringAPulseNeitherResendsNorExtendsIt) {
    start();
    openTuner();
    ask(ptt_on(true));
    EXPECT_EQ(tuner_.receive(4), "TUNE");
    advance(600ms);
    lines_.clear();
    ask(ptt_on(true));
    // Waits briefly for a single byte; an empty result means that the command was not sent a
    // second time.
    EXPECT_EQ(tuner_.receive(1, 30), "");
    EXPECT_THAT(lines_.changes(), IsEmpty());
    // 600 and 401 make 1001 ms since the first request, so the pulse is over. Had the second
    // request restarted it, it would run on to 1600 ms.
    advance(401ms);
    EXPECT_FALSE(tuneAsserted());
}

TEST_F(TunerTest, TuneDuringABypassPulseEndsTheBypassFirst) {
    start();
    openTuner();
    onRunThread([](RadioController& rc) { EXPECT_EQ(RadioControllerProbe::bypass(rc), 0); });
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    EXPECT_EQ(tuner_.receive(3), "BYP");
    lines_.clear();

    ask(ptt_on(true));
    // DTR has to fall before RTS rises, so that bypass and tune are never asserted together.
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{tuner_.path, ControlLine::dtr, false},
                                              Change{tuner_.path, ControlLine::rts, true}));
    EXPECT_EQ(tuner_.receive(4), "TUNE");
    EXPECT_FALSE(bypassAsserted());
    // Goes past the 1500 ms that the bypass would have lasted. A timer left running after the
    // pulse was cut short would log its expiry here.
    advance(1600ms);
    EXPECT_FALSE(log_.has("bypass assert timer expired"));
}

TEST_F(TunerTest, PttOffEndsATunePulseButLeavesABypassPulseToItsTimer) {
    start();
    openTuner();
    ask(ptt_on(true));
    ask(request(PTT_OFF));
    EXPECT_FALSE(tuneAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);

    onRunThread([](RadioController& rc) { RadioControllerProbe::bypass(rc); });
    // A plain keying without tune, since a tune request would itself end the bypass.
    ask(ptt_on());
    ask(request(PTT_OFF));
    EXPECT_TRUE(bypassAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    advance(1501ms);
    EXPECT_FALSE(bypassAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::dtr), false);
}

TEST_F(TunerTest, TheSequencerDelayLiesBetweenSwitchingAndKeyingAndBetweenUnkeyingAndReleasing) {
    start();
    // A delay no other wait of the controller uses, so that a sleep until
    // its end is the sequencer's.
    openSwitch(130);

    // The clock moves only once the run thread sleeps on it: the delay
    // runs from the time the test holds.
    const bus::time_point t0 = clock_.now();
    // With t0 as zero, the switch goes over at once and the radio is keyed at 130 ms. PTT_OFF then
    // unkeys the radio at once and the switch goes back at 260 ms. The antenna is thus never
    // switched while the transmitter is on.
    post(ptt_on());
    ASSERT_TRUE(clock_.await_waiter(t0 + 130ms));
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
    clock_.advance(129ms);
    std::this_thread::sleep_for(20ms);  // only a chance to go wrong
    EXPECT_FALSE(driver_->saw("setPttOn 6"));
    // The reply is held back until the delay is over, so a caller that has its OK can count on the
    // transmitter being keyed.
    EXPECT_TRUE(mailbox::cat_ctrl_rep.empty());
    clock_.advance(1ms);
    EXPECT_EQ(reply().type(), OK);
    EXPECT_TRUE(driver_->saw("setPttOn 6"));

    post(request(PTT_OFF));
    ASSERT_TRUE(clock_.await_waiter(t0 + 260ms));
    EXPECT_TRUE(driver_->saw("setPttOff 6"));
    clock_.advance(129ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
    clock_.advance(1ms);
    EXPECT_EQ(reply().type(), OK);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
}

// Every end of a keying takes the antenna back to receive, not only
// PTT_OFF.
TEST_F(TunerTest, TheSwitchFollowsAKeyingEndedByAScanADriverChangeOrALostPort) {
    const std::vector<std::pair<std::string, std::function<void()>>> ends = {
        {"scan", [this] { EXPECT_EQ(ask(scan_on()).type(), OK); }},
        {"driver change",
         [this] {
             RadioControllerCtrlMsg change = request(CHANGE_DRIVER);
             change.set_radio_name("None@FF");
             EXPECT_EQ(ask(change).type(), OK);
         }},
        {"lost port",
         [this] {
             RadioEventMsg lost;
             lost.set_type(RADIO_IF_ERROR);
             lost.set_status("Serial device has stopped working.");
             mailbox::radio_if_events.post(lost.SerializeAsString());
             sync();
         }},
    };
    start();
    openSwitch(0);
    // The rounds share one controller, and each may leave it scanning or with another driver.
    // Scanning is therefore turned off and a fresh recording driver put in before the next keying.
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        onRunThread([this](RadioController& rc) {
            RadioControllerProbe::setScanning(rc, false);
            RadioControllerProbe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
        });
        ask(request(SCAN_PAUSE));
        ASSERT_EQ(ask(ptt_on()).type(), OK);
        ASSERT_EQ(level(switch_, ControlLine::rts), true);
        end();
        EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
        EXPECT_EQ(level(switch_, ControlLine::rts), false);
        EXPECT_FALSE(RadioControllerProbe::switchAsserted(*controller_));
    }
}

TEST_F(TunerTest, WithoutASequencerDelayTheSwitchDoesNotWait) {
    start();
    openSwitch(0);
    // No clock advance: nothing may sleep.
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
}

TEST_F(TunerTest, InvertedPolarityIdlesHighAndAssertsLow) {
    start();
    openTuner(0);
    openSwitch(0, 0);
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);

    ask(ptt_on(true));
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
    // The log gives the electrical level and not the logical state: asserting an inverted line
    // writes 0.
    EXPECT_TRUE(log_.has("ASSERTING RTS 0\n"));
    ask(request(PTT_OFF));
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
}

TEST_F(TunerTest, StopLeavesBothDevicesIdleAndGone) {
    start();
    openTuner();
    openSwitch(0, 0);  // never asserted, idle high
    ask(ptt_on(true));
    ask(request(PTT_OFF));
    onRunThread([](RadioController& rc) { RadioControllerProbe::bypass(rc); });
    lines_.clear();

    controller_->stop();
    // Stop puts each line at its own idle level: low for the tuner's normal polarity, high for the
    // inverted switch. RTS is written although PTT_OFF had already released it, and DTR ends the
    // bypass pulse that was still running.
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{tuner_.path, ControlLine::rts, false},
                                              Change{tuner_.path, ControlLine::dtr, false},
                                              Change{switch_.path, ControlLine::rts, true}));
    EXPECT_FALSE(RadioControllerProbe::hasTuner(*controller_));
    EXPECT_FALSE(RadioControllerProbe::hasSwitch(*controller_));
}

// ---- the tuner and switch settings ----

std::map<std::string, std::string> enabled_devices(const std::string& tuner,
                                                   const std::string& sw) {
    // A complete set of settings with which both devices open; tests overwrite the entries they
    // are about. The values differ from those of openTuner(), and DTR is inverted while RTS is
    // not, so a mixed-up setting would show.
    return {{"tunerCtrlSerialEnable", "1"},      {"tunerCtrlSerialDevice", tuner},
            {"tunerCtrlSerialDeviceBaud", "9600"}, {"tunerCtrlSerialDeviceBits", "8"},
            {"tunerCtrlSerialDeviceParity", "0"}, {"tunerCtrlSerialDeviceStopBits", "1"},
            {"tunerCtrlRtsDuration", "700"},       {"tunerCtrlRtsPolarity", "1"},
            {"tunerCtrlDtrDuration", "1200"},      {"tunerCtrlDtrPolarity", "0"},
            {"tunerCtrlTuneCmd", "None"},          {"tunerCtrlBypassCmd", ""},
            {"antSwCtrlSerialEnable", "1"},        {"antSwCtrlSerialDevice", sw},
            {"antSwCtrlRtsPolarity", "1"},         {"antSwCtrlSequencerDelay", "250"}};
}

// A keying that fails after the tuner and switch lines have been asserted. The setup prepares the
// controller's side, the flag makes the driver refuse setPttOn.
struct failed_keying {
    std::string name;
    std::function<void(RadioController&)> setup;
    bool driverRefuses;
};

void PrintTo(const failed_keying& c, std::ostream* os) { *os << c.name; }

class FailedKeying : public TunerTest, public ::testing::WithParamInterface<failed_keying> {};

TEST_P(FailedKeying, LeavesTheTuneAndSwitchLinesReleased) {
    const auto& c = GetParam();
    start(c.setup);
    if (c.driverRefuses) driver_->refuse("setPttOn");
    openTuner();
    openSwitch(0);
    lines_.clear();

    EXPECT_EQ(ask(ptt_on(true)).type(), ERR);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    // Both were asserted for the keying and released when it failed.
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{tuner_.path, ControlLine::rts, true},
                                              Change{switch_.path, ControlLine::rts, true},
                                              Change{tuner_.path, ControlLine::rts, false},
                                              Change{switch_.path, ControlLine::rts, false}));
    EXPECT_FALSE(tuneAsserted());
    EXPECT_FALSE(RadioControllerProbe::switchAsserted(*controller_));
}

INSTANTIATE_TEST_SUITE_P(
    RadioController, FailedKeying,
    ::testing::Values(
        failed_keying{"Scanning",
                      [](RadioController& rc) { RadioControllerProbe::setScanning(rc, true); },
                      false},
        failed_keying{"TxDisabled",
                      [](RadioController& rc) { RadioControllerProbe::setTxEnabled(rc, false); },
                      false},
        failed_keying{"DriverFailure", {}, true},
        // The auxiliary method without its device.
        failed_keying{"AuxFailure",
                      [](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_AUX_RTS); },
                      false}),
    [](const auto& info) { return info.param.name; });

TEST_F(TunerTest, ASequencerDelayFromTheSettingsIsHeldToTwoSecondsAndAStopEndsIt) {
    start();
    auto settings = enabled_devices(tuner_.path, switch_.path);
    // Far above the limit: the value is cut to 2000 ms with a warning and the switch still opens.
    // Text that is no number is treated differently and keeps the switch closed.
    settings["antSwCtrlSequencerDelay"] = "100000000";
    db_.set(settings);
    load();
    EXPECT_TRUE(log_.has("] [WARNING] bool RadioController::load_settings():"));
    EXPECT_TRUE(log_.has(" antenna switch sequencer delay 100000000 ms out of range, using "
                         "2000 ms\n"))
        << log_.text();
    EXPECT_EQ(RadioControllerProbe::sequencerDelay(*controller_), 2000);

    const bus::time_point t0 = clock_.now();
    post(ptt_on());
    // Waits for a sleep that ends at t0 + 2000 ms, so a delay taken over uncut would fail here.
    // The release then runs to 4000 ms and the keying after it would run to 6000 ms.
    ASSERT_TRUE(clock_.await_waiter(t0 + 2000ms));
    clock_.advance(2000ms);
    EXPECT_EQ(reply().type(), OK);
    post(request(PTT_OFF));
    ASSERT_TRUE(clock_.await_waiter(t0 + 4000ms));
    clock_.advance(2000ms);
    EXPECT_EQ(reply().type(), OK);
    driver_->take();

    // A stop while the keying waits ends the wait without moving the clock,
    // and nothing is keyed.
    post(ptt_on());
    ASSERT_TRUE(clock_.await_waiter(t0 + 6000ms));
    // Runs on a thread of its own so that the test can put a limit in real time on it; the engine
    // clock stands still throughout.
    auto stopping = std::async(std::launch::async, [this] { controller_->stop(); });
    ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready) << "stop waited out the delay";
    // The waiting request is still answered, with ERR, so its sender is not left without a reply.
    // The switch, asserted before the wait, goes back as well.
    EXPECT_EQ(reply().type(), ERR);
    EXPECT_FALSE(driver_->saw("setPttOn 6"));
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
}

TEST_F(TunerTest, ALoadOpensTheEnabledDevicesWithTheirSettings) {
    start();
    db_.set(enabled_devices(tuner_.path, switch_.path));
    load();
    EXPECT_TRUE(log_.has("] [INFO] opening Tuner Control serial device\n"));
    EXPECT_TRUE(log_.has("] [INFO] opening ant. switch Control serial device\n"));
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);
    // DTR has polarity 0 in these settings and so idles high, while both RTS lines have polarity 1
    // and idle low.
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
    EXPECT_EQ(RadioControllerProbe::sequencerDelay(*controller_), 250);

    // The stored default command "None" is four bytes like any text.
    onRunThread([](RadioController& rc) { RadioControllerProbe::tune(rc); });
    EXPECT_EQ(tuner_.receive(4), "None");
    advance(701ms);
    EXPECT_FALSE(tuneAsserted());
}

TEST_F(TunerTest, ALoadThatDisablesTheTunerStopsItsPulsesFirst) {
    start();
    db_.set(enabled_devices(tuner_.path, switch_.path));
    load();
    onRunThread([](RadioController& rc) { RadioControllerProbe::bypass(rc); });
    ASSERT_TRUE(bypassAsserted());

    // Just the two enable flags change; the device names stay in the settings. The flag alone must
    // be enough to close a device that is already open.
    db_.set({{"tunerCtrlSerialEnable", "0"}, {"antSwCtrlSerialEnable", "0"}});
    load();
    EXPECT_TRUE(log_.has("] [INFO] Not opening Tuner Control serial device\n"));
    EXPECT_TRUE(log_.has("] [INFO] Not opening AntSw Control serial device\n"));
    EXPECT_TRUE(log_.has("[DEBUG] bool RadioController::load_settings():"));
    EXPECT_TRUE(log_.has(" deleting previously opened tune device\n"));
    EXPECT_TRUE(log_.has(" deleting previously opened antsw device\n"));
    EXPECT_FALSE(RadioControllerProbe::hasTuner(*controller_));
    EXPECT_FALSE(RadioControllerProbe::hasSwitch(*controller_));
    EXPECT_FALSE(bypassAsserted());
    // Past the 1200 ms bypass duration from the settings. The timer has to go with the tuner, or
    // it would fire for a device that no longer exists.
    advance(1300ms);
    EXPECT_FALSE(log_.has("bypass assert timer expired"));
}

TEST_F(TunerTest, ADeviceThatCannotOpenWarnsOnlyTheOperatorAndStaysInPlace) {
    start();
    auto settings = enabled_devices("None", "None");
    db_.set(settings);
    load();
    EXPECT_THAT(events(), ElementsAre(Event{RADIO_IF_WARN, "Open Tuner Control serial device failed!", false},
                                      Event{RADIO_IF_WARN, "Open AntSW Control serial device failed!", false}));
    // The warnings went to the mailbox that events() reads by default. The three other event
    // mailboxes must have received nothing at all, not even another kind of event.
    EXPECT_TRUE(mailbox::cat_events_ai.empty());
    EXPECT_TRUE(mailbox::cat_events_sc.empty());
    EXPECT_TRUE(mailbox::cat_events_modem.empty());
    EXPECT_TRUE(log_.has(" Failed to configure the Tuner control serial device\n"));
    EXPECT_TRUE(log_.has(" Failed to configure the AntSw control serial device\n"));

    // Every keying logs the unopened devices; flags and timers run on.
    db_.set({{"antSwCtrlSequencerDelay", "0"}});
    load();
    log_.clear();
    EXPECT_EQ(ask(ptt_on(true)).type(), OK);
    EXPECT_TRUE(log_.has(" PTT serial device is not opened\n"));
    EXPECT_TRUE(log_.has(" serial device is not opened\n"));
    EXPECT_TRUE(tuneAsserted());
    EXPECT_TRUE(RadioControllerProbe::switchAsserted(*controller_));
}

// One setting that cannot be read and what becomes of each device. A bad value closes the device
// it belongs to and leaves the other one to open.
struct bad_setting {
    std::string key;
    std::string value;
    std::string logLine;
    bool tunerOpens;
    bool switchOpens;
};

void PrintTo(const bad_setting& c, std::ostream* os) { *os << c.key << "=" << c.value; }

class BadSetting : public TunerTest, public ::testing::WithParamInterface<bad_setting> {};

TEST_P(BadSetting, KeepsItsDeviceClosedAndTheLoadGoesOn) {
    const auto& c = GetParam();
    start();
    auto settings = enabled_devices(tuner_.path, switch_.path);
    settings[c.key] = c.value;
    db_.set(settings);
    load();
    EXPECT_TRUE(log_.has("[ERROR] bool RadioController::load_settings():"));
    // The newline at the end makes this match the end of the message, so nothing may follow the
    // error text.
    EXPECT_TRUE(log_.has(" " + c.logLine + "\n")) << log_.text();
    EXPECT_EQ(RadioControllerProbe::hasTuner(*controller_), c.tunerOpens);
    EXPECT_EQ(RadioControllerProbe::hasSwitch(*controller_), c.switchOpens);
}

// The trailing stoi in the messages is what the exception of std::stoi says in libstdc++. It is
// the same for text without a number, such as abc, and for one too large for an int, such as
// 99999999999.
INSTANTIATE_TEST_SUITE_P(
    RadioController, BadSetting,
    ::testing::Values(
        bad_setting{"tunerCtrlSerialDeviceBaud", "abc", "failed to get serial baud: stoi", false,
                    true},
        bad_setting{"tunerCtrlSerialDeviceStopBits", "", "failed to get serial stop bits: stoi",
                    false, true},
        bad_setting{"tunerCtrlRtsDuration", "99999999999", "failed to set duration: stoi", false,
                    true},
        bad_setting{"tunerCtrlSerialEnable", "yes", "failed to set up serial device: stoi", false,
                    true},
        bad_setting{"antSwCtrlRtsPolarity", "high", "failed to set duration: stoi", true, false},
        bad_setting{"antSwCtrlSerialEnable", "", "failed to set up serial device: stoi", true,
                    false}),
    [](const auto& info) { return info.param.key + "_" + std::to_string(info.index); });

TEST_F(TunerTest, AnUnreadableSequencerDelayIsASecondAndKeepsTheSwitchClosed) {
    start();
    auto settings = enabled_devices(tuner_.path, switch_.path);
    settings["antSwCtrlSequencerDelay"] = "soon";
    db_.set(settings);
    load();
    EXPECT_TRUE(log_.has(" failed to set duration: stoi\n"));
    // Though the switch stays closed, the delay is still given a definite value: 1000 ms in place
    // of the unreadable text.
    EXPECT_EQ(RadioControllerProbe::sequencerDelay(*controller_), 1000);
    EXPECT_FALSE(RadioControllerProbe::hasSwitch(*controller_));
}

}  // namespace
