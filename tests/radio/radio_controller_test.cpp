// The radio controller: its request dispatcher, its timer work and its
// lifecycle, driven through cat_ctrl_req / cat_ctrl_rep as every other
// component drives it, with a recording driver in place of a radio and a
// fake station database answering the settings, channel and network pairs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <locale>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bus/wire_text.h"
#include "controller_harness.h"
#include "radioeventmsg.pb.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using namespace radio_test;

// Builds a plan entry that a scan would pick up unless told otherwise: scan 1 and reception
// enabled. The scan cycle test varies just these two arguments to decide which entries count.
ulmar::Channel channel(const std::string& name, double hz, int32_t scan = 1, bool rx = true) {
    ulmar::Channel c;
    c.name = name;
    c.mode = "USB";
    c.frequency = hz;
    c.net = "NET1";
    c.scan = scan;
    c.band_rx_enable = rx;
    return c;
}

// Adds two shortcuts to ControllerFixture. The setup function is the way to touch controller state
// before a test's first request, because it runs on the controller's own run thread and so does
// not race with it.
class RadioControllerTest : public ControllerFixture {
protected:
    // Starts the controller; `setup` runs on its run thread once it has
    // started, with the recording driver installed unless `withDriver` is
    // false.
    void start(bool withDriver = true, std::function<void(RadioController&)> setup = {},
               RadioControllerHooks hooks = {}) {
        // The arguments are taken by value and moved on, so a caller's hooks or lambda are handed
        // over for good; tests that pass named hooks move them in as well.
        StartOptions options;
        options.recordingDriver = withDriver;
        options.setup = std::move(setup);
        options.hooks = std::move(hooks);
        startController(std::move(options));
    }

    // Reading takes the events out: the scan cycle test calls this just to discard what has been
    // posted so far, and the PTT poll test relies on getting one step's events per call.
    std::vector<RadioEventMsgB> events() { return radioEvents(); }
};

// ---- the dispatcher ----

struct dispatch_case {
    // Becomes the test's name through the generator at the end of the table, so it must be unique
    // there and made of letters and digits.
    std::string name;
    // A function rather than a finished message, so the request is built inside the test body and
    // a row can set fields in several statements.
    std::function<RadioControllerCtrlMsg()> make;
    MessageType reply;
    // Compared as a whole and in order: an empty list asserts that the driver received no call at
    // all, not that calls are ignored.
    std::vector<std::string> driverCalls;
    // Event types in the order they were posted, compared exactly like the driver calls; an empty
    // list means that the request must publish nothing.
    std::vector<int32_t> events;
    std::string logLine;  // a line that must have been written, if any
};

// GoogleTest finds this overload by argument lookup and prints the row's name in failure messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const dispatch_case& c, std::ostream* os) { *os << c.name; }

class Dispatch : public RadioControllerTest, public ::testing::WithParamInterface<dispatch_case> {};

// Sends one request per row to a freshly started controller and checks four outcomes: the reply's
// type, the driver calls, the published events and a log line. The reply must also be the request
// itself with nothing but its type changed, so handlers that fill in reply fields, such as
// GET_CHANNEL, have tests of their own.
TEST_P(Dispatch, AnswersTheRequestAsSpecified) {
    const auto& c = GetParam();
    start();
    const RadioControllerCtrlMsg req = c.make();
    const RadioControllerCtrlMsg rep = ask(req);
    EXPECT_EQ(rep.type(), c.reply);
    EXPECT_EQ(driver_->take(), c.driverCalls);
    EXPECT_EQ(eventTypes(), c.events);
    if (!c.logLine.empty()) {
        EXPECT_TRUE(logged(c.logLine)) << c.logLine;
    }

    // Every other field travels back as it came.
    RadioControllerCtrlMsg echoed = rep;
    // With the request's type put back, the two messages must serialise to the same bytes.
    // Comparing bytes rather than fields also covers fields added later, and it works for the NaN
    // frequency row, where comparing with == would fail.
    echoed.set_type(req.type());
    EXPECT_EQ(echoed.SerializeAsString(), req.SerializeAsString());
}

// Makes a request for a logical channel other than 0. The frequency and enable flag are filled in
// so that a handler which wrongly acted on the main radio would have real values to send, and so
// that the echo check has more than a type to compare.
RadioControllerCtrlMsg aux(MessageType type, int32_t logical) {
    RadioControllerCtrlMsg m = request(type);
    m.set_logical_channel(logical);
    m.set_frequency(7102000.0);
    m.set_enable(true);
    return m;
}

// Rows that share a request, such as the two for HANGUP_SCAN, exist because a row holds a single
// log line. ERR goes to kinds the dispatcher has no handler for and to requests whose content it
// refuses. SET_SCAN on an auxiliary channel is the odd one out: its reply keeps the request's type
// instead of turning into OK or ERR.
INSTANTIATE_TEST_SUITE_P(
    RadioController, Dispatch,
    ::testing::Values(
        dispatch_case{"HangupScanIsNotARequest", [] { return request(HANGUP_SCAN); }, ERR, {}, {},
                      "[DEBUG] void RadioController::control_work(const string&):"},
        dispatch_case{"HangupScanLineNamesItsKind", [] { return request(HANGUP_SCAN); }, ERR, {},
                      {}, "unhandled radio control message type 730\n"},
        dispatch_case{"StopScan", [] { return request(STOP_SCAN); }, ERR, {}, {},
                      "unhandled radio control message type 732"},
        dispatch_case{"UseDataMode", [] { return request(SET_USE_DATA_MODE); }, ERR, {}, {},
                      "unhandled radio control message type 738"},
        dispatch_case{"AnEventKind", [] { return request(CHANNEL); }, ERR, {}, {},
                      "unhandled radio control message type 744"},
        dispatch_case{"AutoScanTimeout", [] { return request(SET_AUTO_SCAN_TIMEOUT); }, ERR, {},
                      {}, "unhandled radio control message type 759"},
        dispatch_case{"KindOutsideTheEnum",
                      [] { return request(static_cast<MessageType>(31337)); }, ERR, {}, {},
                      "unhandled radio control message type 31337"},
        dispatch_case{"ScanStatus", [] { return request(SCAN_STATUS); }, OK, {}, {}, ""},
        dispatch_case{"FrequencyOfAnAuxChannelLeavesTheRadioAlone",
                      [] { return aux(SET_FREQUENCY, 1); }, OK, {}, {},
                      "XXX set frequency of aux channel!"},
        dispatch_case{"ScanOfAnAuxChannelKeepsItsKind", [] { return aux(SET_SCAN, 2); }, SET_SCAN,
                      {}, {}, "XXX set scan for logical channel"},
        dispatch_case{"ScanPauseOfAnAuxChannel", [] { return aux(SCAN_PAUSE, 3); }, OK, {}, {},
                      "SCAN PAUSE on aux channel 3"},
        dispatch_case{"ScanResumeOfAnAuxChannel", [] { return aux(SCAN_RESUME, 4); }, OK, {}, {},
                      "SCAN RESUME on aux channel 4"},
        dispatch_case{"ScanPauseStopsTheScan", [] { return request(SCAN_PAUSE); }, OK, {},
                      {SCANNING}, ""},
        dispatch_case{"NotANumberFrequencyNeverReachesTheRadio",
                      [] {
                          // The empty driver call list is the point of this row: the value must be
                          // stopped before the driver sees it, with a RADIO_IF_WARN event telling
                          // the other components.
                          RadioControllerCtrlMsg m = request(SET_FREQUENCY);
                          m.set_frequency(std::numeric_limits<double>::quiet_NaN());
                          return m;
                      },
                      ERR, {}, {RADIO_IF_WARN}, "during set chan/freq: frequency = nan"},
        dispatch_case{"SerialDeviceWithoutAnEntry", [] { return request(CHANGE_SERIAL_DEVICE); },
                      ERR, {}, {}, "warning: empty device list"},
        dispatch_case{"PttDeviceWithoutAnEntry", [] { return request(CHANGE_PTT_DEVICE); }, ERR,
                      {}, {}, "warning: empty device list"},
        dispatch_case{"ChangeMode",
                      [] {
                          // LSB differs from UNK, the mode the controller starts with, so exactly
                          // one setMode call is due.
                          RadioControllerCtrlMsg m = request(CHANGE_MODE);
                          m.set_mode("LSB");
                          return m;
                      },
                      OK, {"setMode LSB"}, {}, ""},
        dispatch_case{"ChangeModeToTheModeItHasSendsNothing",
                      [] {
                          // UNK is what the controller holds before any mode was set. The request
                          // matches it, so the answer is OK without a driver call.
                          RadioControllerCtrlMsg m = request(CHANGE_MODE);
                          m.set_mode("UNK");
                          return m;
                      },
                      OK, {}, {}, ""},
        dispatch_case{"ChangeAgc",
                      [] {
                          // AGC-S differs from the starting AGC-F, so the change goes to the
                          // driver; the next row asks for AGC-F and must send nothing.
                          RadioControllerCtrlMsg m = request(CHANGE_AGC);
                          m.set_agc("AGC-S");
                          return m;
                      },
                      OK, {"setAgc AGC-S"}, {}, ""},
        dispatch_case{"ChangeAgcToTheStartingAgcSendsNothing",
                      [] {
                          RadioControllerCtrlMsg m = request(CHANGE_AGC);
                          m.set_agc("AGC-F");
                          return m;
                      },
                      OK, {}, {}, ""},
        dispatch_case{"DataModePublishesTwoVoiceModeEvents", [] { return request(SET_MODE_DATA); },
                      OK, {"setModeData"}, {VOICE_MODE, VOICE_MODE}, ""},
        dispatch_case{"VoiceModePublishesTwoVoiceModeEvents",
                      [] { return request(SET_MODE_VOICE); }, OK, {"setModeVoice"},
                      {VOICE_MODE, VOICE_MODE}, ""},
        dispatch_case{"PullRtsHigh",
                      [] {
                          // The flag has to be set explicitly, since an unset protobuf bool reads
                          // as false; the driver call records it as 1.
                          RadioControllerCtrlMsg m = request(SET_PULL_RTS_HIGH);
                          m.set_enable(true);
                          return m;
                      },
                      OK, {"setPullRTSHigh 1"}, {}, ""},
        dispatch_case{"PullDtrHigh",
                      [] {
                          RadioControllerCtrlMsg m = request(SET_PULL_DTR_HIGH);
                          m.set_enable(true);
                          return m;
                      },
                      OK, {"setPullDTRHigh 1"}, {}, ""},
        dispatch_case{"VfoSplitOn",
                      [] {
                          // Split starts off, so turning it on is a change and is sent. The row
                          // after this leaves the flag unset, which reads as off, and expects
                          // silence from the driver.
                          RadioControllerCtrlMsg m = request(SET_VFO_SPLIT);
                          m.set_enable(true);
                          return m;
                      },
                      OK, {"setVfoSplit 1"}, {}, ""},
        dispatch_case{"VfoSplitOffWhileOffSendsNothing", [] { return request(SET_VFO_SPLIT); },
                      OK, {}, {}, ""},
        dispatch_case{"SetMemModeWithAnEmptyPlan", [] { return request(SET_MEM_MODE); }, OK, {},
                      {}, ""},
        dispatch_case{"UserMuteDisable", [] { return request(USER_MUTE_DISABLE); }, OK, {}, {},
                      ""}),
    [](const auto& info) { return info.param.name; });

// A request that cannot be parsed has no type to dispatch on, yet the requester is waiting, so it
// still gets a reply. The SCAN_STATUS that follows shows that the run thread survived and that
// replies still pair up with their requests.
TEST_F(RadioControllerTest, AnUnreadableRequestIsAnsweredErrAndTheNextOneStillWorks) {
    start();
    const RadioControllerCtrlMsg rep = askRaw(std::string("\x0a\xff\xff\xff\xff", 5));
    EXPECT_EQ(rep.type(), ERR);
    EXPECT_TRUE(logged("[ERROR] void RadioController::control_work(const string&):"));
    EXPECT_TRUE(logged(" FAILED TO PARSE\n"));
    EXPECT_EQ(ask(request(SCAN_STATUS)).type(), OK);
}

// An exception from the driver must not leave the run thread: it is caught around the handler,
// logged with its text and turned into ERR. The log line speaks of parsing although the message
// itself was readable.
TEST_F(RadioControllerTest, AHandlerThatThrowsIsAnsweredErr) {
    driver_->throwOnSetMode = true;
    start();
    RadioControllerCtrlMsg req = request(CHANGE_MODE);
    req.set_mode("LSB");
    EXPECT_EQ(ask(req).type(), ERR);
    EXPECT_TRUE(logged("Failed to parse control message: driver exploded"));
    EXPECT_EQ(ask(request(SCAN_STATUS)).type(), OK);
}

// The list needs no open radio, so the test runs without a driver. The empty entry comes first,
// which makes 31 names in all, and the matcher checks their order as well as their spelling; a new
// model has to be added here at its position.
TEST_F(RadioControllerTest, SupportedRadiosAreAnEmptyEntryThenTheThirtyModelsInOrder) {
    start(false);
    const RadioControllerCtrlMsg rep = ask(request(GET_SUPPORTED_RADIOS));
    ASSERT_EQ(rep.type(), OK);
    std::vector<std::string> names;
    for (const auto& r : rep.supported_radios()) names.push_back(r.name());
    EXPECT_THAT(names,
                ElementsAreArray<std::string>(
                    {"",
                     "None",          "Fixed / External Control", "FlRig",          "Icom F8101",
                     "Icom IC7000",   "Icom IC7100",              "Icom IC7200",    "Icom IC7300",
                     "Icom IC705",    "Icom IC7610",              "Icom IC7600",    "Icom Generic",
                     "Icom IC706MKII", "Kenwood Generic",         "Kenwood TS-590", "Kenwood TK-90",
                     "Flex 6000",     "Yaesu Generic",            "Yaesu FT891",    "Yaesu FT991A",
                     "Yaesu FT897",   "Yaesu FT857",              "Yaesu FTdx10",   "Yaesu FT710",
                     "Yaesu FT-100D", "Yaesu FTdx3000d",          "Yaesu FT2000",   "Micom 3",
                     "Lab599 TX-500", "SDRExample"}));
    // Without any driver the controller still reports that it is not scanning.
    const RadioControllerCtrlMsg status = ask(request(SCAN_STATUS));
    EXPECT_EQ(status.type(), OK);
    EXPECT_FALSE(status.scanning());
}

// The defaults are empty texts but true flags. The recording driver answers the opposite in the
// next test, so the two together tell a default from a driver's answer.
TEST_F(RadioControllerTest, RadioCapsWithoutADriverAreTheDefaults) {
    start(false);
    const RadioControllerCtrlMsg rep = ask(request(GET_RADIO_CAPS));
    EXPECT_EQ(rep.type(), OK);
    EXPECT_EQ(rep.cap_modes(), "");
    EXPECT_EQ(rep.cap_agc_levels(), "");
    EXPECT_TRUE(rep.cap_volume_ctrl());
    EXPECT_TRUE(rep.cap_network_select());
    EXPECT_TRUE(logged("[WARNING] int RadioController::getCapModes("));
    EXPECT_TRUE(logged("driver not opened yet!"));
}

// The two flags are false here and true by default, which shows that they were really asked of the
// driver.
TEST_F(RadioControllerTest, RadioCapsWithADriverAreTheDriversAnswers) {
    start();
    const RadioControllerCtrlMsg rep = ask(request(GET_RADIO_CAPS));
    EXPECT_EQ(rep.type(), OK);
    EXPECT_EQ(rep.cap_modes(), "USB,LSB,USB-D");
    EXPECT_EQ(rep.cap_agc_levels(), "AGC-F,AGC-S");
    EXPECT_FALSE(rep.cap_volume_ctrl());
    EXPECT_FALSE(rep.cap_network_select());
}

// Five port names go in and two survive: the empty one and those ending in .lock and .init are
// dropped. The PTT list is built from the same survivors, two entries per port with RTS before
// DTR, followed by the HID devices without their empty name, so 2 x 2 + 1 = 5 entries.
TEST_F(RadioControllerTest, DeviceListsLeaveOutEmptyLockAndInitNames) {
    RadioControllerHooks hooks;
    // Replacing the listing hooks keeps the result independent of the devices present on the
    // machine that runs the test.
    hooks.listSerialPorts = [] {
        return std::vector<std::string>{"/dev/ttyACM0", "", "/dev/ttyS0.lock", "/dev/ttyUSB1",
                                        "/dev/ttyUSB2.init"};
    };
    hooks.listHidDevices = [] { return std::vector<std::string>{"", "cmedia /dev/hidraw3"}; };
    start(false, {}, std::move(hooks));

    std::vector<std::string> names;
    const RadioControllerCtrlMsg serial = ask(request(GET_SERIAL_DEVICES));
    for (const auto& d : serial.serial_devices()) {
        names.push_back(d.name());
        // The list carries names alone; the baud rate stays at the protobuf default of 0.
        EXPECT_EQ(d.baud(), 0);
    }
    EXPECT_THAT(names, ElementsAre("/dev/ttyACM0", "/dev/ttyUSB1"));

    names.clear();
    const RadioControllerCtrlMsg rep = ask(request(GET_PTT_DEVICES));
    EXPECT_EQ(rep.type(), OK);
    for (const auto& d : rep.serial_devices()) names.push_back(d.name());
    EXPECT_THAT(names, ElementsAre("serial /dev/ttyACM0 using RTS", "serial /dev/ttyACM0 using DTR",
                                   "serial /dev/ttyUSB1 using RTS", "serial /dev/ttyUSB1 using DTR",
                                   "cmedia /dev/hidraw3"));
    EXPECT_TRUE(logged("dev=cmedia /dev/hidraw3"));
}

TEST_F(RadioControllerTest, DeviceNamesOfStrayBytesArriveReadable) {
    // Port names come from the system's device folders: bytes that are not
    // UTF-8 must not make the whole list unreadable at the other end.
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL: a plain literal converted to std::string would end at
    // "/dev/N". The names cover a stray byte, a broken two-byte sequence, a NUL, a line feed and a
    // long run of continuation bytes.
    const std::vector<std::string> hostile = {"/dev/A\xFFZ", "/dev/\xC3\x28", "/dev/N\0L"s,
                                              "/dev/line\nfeed", std::string(2048, '\x80')};
    RadioControllerHooks hooks;
    hooks.listSerialPorts = [&] { return hostile; };
    hooks.listHidDevices = [] { return std::vector<std::string>{"cmedia /dev/\xFEhid"}; };
    start(false, {}, std::move(hooks));

    // The conversion applies to the device name and not to the words around it, so the expected
    // entries are put together from the converted name. One serial port again gives two entries,
    // RTS first.
    std::vector<std::string> expected_ptt;
    for (const auto& name : hostile) {
        expected_ptt.push_back("serial " + bus::to_wire_text(name) + " using RTS");
        expected_ptt.push_back("serial " + bus::to_wire_text(name) + " using DTR");
    }
    expected_ptt.push_back("cmedia /dev/\\xFEhid");
    std::vector<std::string> names;
    const RadioControllerCtrlMsg serial = ask(request(GET_SERIAL_DEVICES));
    for (const auto& d : serial.serial_devices()) names.push_back(d.name());
    // Just the bytes that break UTF-8 are written as \x and two hex digits. In the second name C3
    // is escaped while the 28 after it stays "(", and NUL and line feed pass unchanged because
    // they are valid UTF-8.
    EXPECT_THAT(names, ElementsAre("/dev/A\\xFFZ", "/dev/\\xC3(", "/dev/N\0L"s, "/dev/line\nfeed",
                                   bus::to_wire_text(hostile[4])));
    names.clear();
    const RadioControllerCtrlMsg ptt = ask(request(GET_PTT_DEVICES));
    for (const auto& d : ptt.serial_devices()) names.push_back(d.name());
    EXPECT_EQ(names, expected_ptt);
}

// The request can carry several devices, but the second entry must have no effect. The new port
// settings are stored in the controller and nothing is sent to the open driver.
TEST_F(RadioControllerTest, ChangeSerialDeviceTakesTheFirstEntryAndLeavesTheDriverAlone) {
    start();
    RadioControllerCtrlMsg req = request(CHANGE_SERIAL_DEVICE);
    SerialDevice* dev = req.add_serial_devices();
    dev->set_name("/dev/ttyUSB3");
    dev->set_baud(4800);
    dev->set_rtscts(true);
    req.add_serial_devices()->set_name("/dev/ttyUSB9");
    EXPECT_EQ(ask(req).type(), OK);
    EXPECT_EQ(RadioControllerProbe::catDevice(*controller_), "/dev/ttyUSB3");
    EXPECT_EQ(RadioControllerProbe::catBaud(*controller_), 4800);
    EXPECT_TRUE(RadioControllerProbe::catRtsCts(*controller_));
    EXPECT_THAT(driver_->take(), IsEmpty());
}

// Names are matched exactly, including case: "rts" is not "RTS". An unknown or empty name is no
// error, it is answered OK and selects VOX, as the last three rows show.
TEST_F(RadioControllerTest, PttTypeByName) {
    start();
    const std::vector<std::pair<std::string, PttControlType>> cases = {
        {"RTS", PTT_CAT_RTS}, {"DTR", PTT_CAT_DTR},   {"AuxRTS", PTT_AUX_RTS},
        {"VOX", PTT_VOX},     {"AuxDTR", PTT_AUX_DTR}, {"CAT", PTT_CAT_CMD},
        {"HID", PTT_VOX},     {"rts", PTT_VOX},       {"", PTT_VOX},
    };
    for (const auto& [name, type] : cases) {
        // Start from a type other than the expected one, so that each row
        // shows a change.
        RadioControllerCtrlMsg from = request(CHANGE_PTT_TYPE);
        // CAT serves as the starting type except for the row that expects CAT itself, which starts
        // from RTS.
        from.set_ptt_type(type == PTT_CAT_CMD ? "RTS" : "CAT");
        ask(from);
        RadioControllerCtrlMsg req = request(CHANGE_PTT_TYPE);
        req.set_ptt_type(name);
        EXPECT_EQ(ask(req).type(), OK) << name;
        EXPECT_EQ(RadioControllerProbe::pttType(*controller_), type) << name;
    }
    EXPECT_TRUE(logged("setting ptt type: AuxDTR"));
}

// The first request leaves the enable flag unset, which reads as false, so it switches
// transmission off; the second sends the same message with the flag set.
TEST_F(RadioControllerTest, GlobalTxEnableFollowsTheFlag) {
    start();
    RadioControllerCtrlMsg req = request(GLOBAL_TX_ENABLE);
    ask(req);
    EXPECT_FALSE(RadioControllerProbe::txEnabled(*controller_));
    req.set_enable(true);
    ask(req);
    EXPECT_TRUE(RadioControllerProbe::txEnabled(*controller_));
}

TEST_F(RadioControllerTest, GetChannelReportsTheCurrentChannel) {
    // The index 1 makes CH-B current. Its fields are set to values unlike those of CH-A, so an
    // answer taken from the wrong entry would show.
    start(true, [](RadioController& rc) {
        ulmar::Channel b = channel("CH-B", 10145000.0);
        b.mode = "USB-D";
        b.net = "ALE-NET";
        b.net_type = 6;
        b.net_sound = true;
        // The plan holds milliseconds while the message carries whole seconds: 12999 / 1000 gives
        // 12, where rounding would give 13.
        b.net_preamble = 12999;
        b.net_voice = true;
        b.tx = true;
        b.band_rx_enable = true;
        b.band_tx_enable = false;
        RadioControllerProbe::setChannels(rc, {channel("CH-A", 7102000.0), b}, 1);
    });
    const RadioControllerCtrlMsg rep = ask(request(GET_CHANNEL));
    EXPECT_EQ(rep.type(), OK);
    ASSERT_EQ(rep.channels_size(), 1);
    const Channel& c = rep.channels(0);
    EXPECT_EQ(c.name(), "CH-B");
    EXPECT_EQ(c.mode(), "USB-D");
    EXPECT_EQ(c.frequency(), 10145000.0);
    EXPECT_EQ(c.net(), "ALE-NET");
    EXPECT_EQ(c.scan(), 1);
    EXPECT_EQ(c.net_type(), 6);
    EXPECT_TRUE(c.net_sound());
    EXPECT_EQ(c.net_preamble(), 12);  // seconds, truncated
    EXPECT_TRUE(c.voice());
    EXPECT_TRUE(c.tx());
    EXPECT_TRUE(c.band_rx_enable());
    EXPECT_FALSE(c.band_tx_enable());
}

// An empty plan has no current channel to index, so the answer must be OK with an empty list
// rather than an entry of default values.
TEST_F(RadioControllerTest, GetChannelWithAnEmptyPlanHasNoEntry) {
    start();
    const RadioControllerCtrlMsg rep = ask(request(GET_CHANNEL));
    EXPECT_EQ(rep.type(), OK);
    EXPECT_EQ(rep.channels_size(), 0);
}

// ---- volume ----

TEST_F(RadioControllerTest, VolumeStepsAreComputedInSinglePrecision) {
    // From 1.0 the step is 0.2 in float. Five steps down leave 2.98e-8 instead of zero because of
    // rounding, and the sixth is clamped to 0.0. Going up from an exact 0.0 reaches 1.0 after five
    // steps, and the sixth still sends 1.0. The matcher compares exactly, so doing the arithmetic
    // in double would fail here.
    start();
    RadioControllerCtrlMsg full = request(VOLUME_SET);
    full.set_volume(1.0f);
    ask(full);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ask(request(VOLUME_DOWN)).type(), OK);
    for (int i = 0; i < 6; ++i) ask(request(VOLUME_UP));
    // The driver's record is filled on the run thread, so it is read under the driver's own lock.
    std::lock_guard<std::mutex> g(driver_->lock);
    EXPECT_THAT(driver_->volumes,
                ElementsAre(1.0f, 0.8f, 0.6f, 0.40000004f, 0.20000003f, 2.98023224e-8f, 0.0f,
                            0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f));
}

// The steps are cut off at the limits: 0.9 + 0.2 would be 1.1 and becomes 1.0, and 0.1 - 0.2 would
// be -0.1 and becomes 0.0.
TEST_F(RadioControllerTest, VolumeStepsStopAtTheEnds) {
    start();
    RadioControllerCtrlMsg set = request(VOLUME_SET);
    set.set_volume(0.9f);
    ask(set);
    ask(request(VOLUME_UP));
    EXPECT_EQ(RadioControllerProbe::volume(*controller_), 1.0f);
    set.set_volume(0.1f);
    ask(set);
    ask(request(VOLUME_DOWN));
    EXPECT_EQ(RadioControllerProbe::volume(*controller_), 0.0f);
}

TEST_F(RadioControllerTest, VolumeSetStoresTheSettingEvenWhenUnchanged) {
    // The stored text does not depend on the process locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // German writes a decimal comma, so locale-dependent formatting would store "0,500000". Both
    // the C locale and the C++ global locale are switched, since printf-style functions follow the
    // first and newly made streams the second. The locale must be installed, or this constructor
    // throws.
    std::locale::global(std::locale("de_DE.UTF-8"));
    start();
    RadioControllerCtrlMsg set = request(VOLUME_SET);
    set.set_volume(0.5f);
    EXPECT_EQ(ask(set).type(), OK);
    EXPECT_EQ(ask(set).type(), OK);
    // The two halves differ on purpose: the driver hears about the volume once, as the second
    // request changes nothing, while the setting is written both times.
    EXPECT_THAT(driver_->take(), ElementsAre("setVolume 0.5"));
    EXPECT_THAT(db_.stored(), ElementsAre(std::pair<std::string, std::string>{"volume", "0.500000"},
                                          std::pair<std::string, std::string>{"volume", "0.500000"}));
    // Locales belong to the whole process, so they are put back for the tests that run after this
    // one.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

// A refused value must leave no trace: no driver call, no stored setting and no change to the
// volume in use.
TEST_F(RadioControllerTest, VolumeSetRefusesAValueOutsideZeroToOne) {
    start();
    RadioControllerCtrlMsg set = request(VOLUME_SET);
    set.set_volume(0.25f);
    ASSERT_EQ(ask(set).type(), OK);
    // Drops the call made for the valid 0.25, so that the empty list checked further down speaks
    // for the refused values alone.
    driver_->take();
    const auto stored = db_.stored();
    // NaN has to be refused by name or by a check that a value lies inside the range: it compares
    // false with both limits, so asking whether it is below 0 or above 1 would let it through.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), -1.0f, -0.01f, 1.01f}) {
        SCOPED_TRACE(bad);
        set.set_volume(bad);
        EXPECT_EQ(ask(set).type(), ERR);
    }
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_EQ(db_.stored(), stored);
    EXPECT_EQ(RadioControllerProbe::volume(*controller_), 0.25f);
}

// The requests are answered OK although they had no effect; the failure shows up just in the log.
// Neither the volume nor the stored setting may move, or they would disagree with the radio once
// one is opened.
TEST_F(RadioControllerTest, VolumeRequestsWithoutADriverChangeNothing) {
    start(false);
    RadioControllerCtrlMsg set = request(VOLUME_SET);
    set.set_volume(0.5f);
    EXPECT_EQ(ask(set).type(), OK);
    EXPECT_TRUE(logged("volume set failed: some radios don't support this"));
    EXPECT_EQ(ask(request(VOLUME_UP)).type(), OK);
    EXPECT_TRUE(logged("volume up failed: some radios don't support this"));
    EXPECT_EQ(RadioControllerProbe::volume(*controller_), 0.0f);
    EXPECT_THAT(db_.stored(), IsEmpty());
}

// ---- squelch ----

struct squelch_case {
    std::string name;
    // Whether the driver has a squelch control of its own. If not, the controller mutes by setting
    // the volume to 0 and opens by restoring it.
    bool squelchCtrl;
    // Sent as USER_MUTE_DISABLE before the squelch requests; squelch changes are then accepted but
    // ignored.
    bool muteDisabled;
    // Squelch texts sent in turn: "S" mutes and "O" opens.
    std::vector<std::string> requests;
    std::vector<std::string> driverCalls;
    std::vector<std::string> squelchEvents;
};

void PrintTo(const squelch_case& c, std::ostream* os) { *os << c.name; }

class Squelch : public RadioControllerTest, public ::testing::WithParamInterface<squelch_case> {};

// Sends a row's squelch texts one after the other and compares the complete lists of driver calls
// and events, so a repeated text that triggered a second call would fail.
TEST_P(Squelch, MutesAndOpensOnlyOnAChangeOfState) {
    const auto& c = GetParam();
    driver_->squelchCtrl = c.squelchCtrl;
    start();
    RadioControllerCtrlMsg vol = request(VOLUME_SET);
    // Gives the controller a volume to return to. The ByVolume row expects exactly this 0.25 when
    // the squelch opens again.
    vol.set_volume(0.25f);
    ask(vol);
    // Drops the setVolume call made just above, which is not part of the row.
    driver_->take();
    if (c.muteDisabled) {
        RadioControllerCtrlMsg off = request(USER_MUTE_DISABLE);
        off.set_enable(true);
        ask(off);
    }
    for (const auto& s : c.requests) {
        RadioControllerCtrlMsg req = request(CHANGE_SQUELCH);
        req.set_squelch(s);
        EXPECT_EQ(ask(req).type(), OK);
    }
    EXPECT_EQ(driver_->take(), c.driverCalls);
    std::vector<std::string> squelch;
    for (const auto& e : events()) {
        // The volume and mute-disable requests were sent before the events are read, so this also
        // checks that they publish none.
        EXPECT_EQ(e.type, SQUELCH_CHANGED);
        squelch.push_back(e.squelch);
    }
    EXPECT_EQ(squelch, c.squelchEvents);
}

// In ByVolume the four requests S, S, O, O give two calls and two events: the first S sets volume
// 0, the first O brings back 0.25, and the repeats change nothing. The controller starts open, so
// a lone O is a repeat as well, and texts other than S and O, the lower-case s included, are
// answered OK without effect.
INSTANTIATE_TEST_SUITE_P(
    RadioController, Squelch,
    ::testing::Values(
        squelch_case{"ByVolume", false, false, {"S", "S", "O", "O"},
                     {"setVolume 0", "setVolume 0.25"}, {"S", "O"}},
        squelch_case{"BySquelch", true, false, {"S", "S", "O"},
                     {"setSquelch S", "setSquelch O"}, {"S", "O"}},
        squelch_case{"OpenWhileOpenDoesNothing", true, false, {"O"}, {}, {}},
        squelch_case{"OtherTextsDoNothing", true, false, {"X", "", "s"}, {}, {}},
        squelch_case{"MuteHandlingOff", true, true, {"S", "O"}, {}, {}}),
    [](const auto& info) { return info.param.name; });

// ---- scan cycle ----

TEST_F(RadioControllerTest, StartScanCycleCountsScannableReceivableChannels) {
    // Seven channels, of which A, B, D and F count. C has scanning off, E cannot be received, and
    // G fails on both grounds, so the cycle starts with a count of 4.
    start(true, [](RadioController& rc) {
        RadioControllerProbe::setChannels(
            rc,
            {channel("A", 3e6), channel("B", 4e6), channel("C", 5e6, 0), channel("D", 6e6),
             channel("E", 7e6, 1, false), channel("F", 8e6), channel("G", 9e6, 0, false)},
            0);
    });
    EXPECT_EQ(ask(request(START_SCAN_CYCLE)).type(), OK);
    EXPECT_EQ(RadioControllerProbe::cycleCount(*controller_), 4u);
    EXPECT_FALSE(RadioControllerProbe::cycleIdle(*controller_));
    // Throws away what the start of the cycle published, so that the first event read below
    // belongs to the scan request.
    events();

    // A scan request ends the open cycle first.
    RadioControllerCtrlMsg off = request(SET_SCAN);
    // The enable flag is unset, so this asks for scanning to stop; the open cycle is ended even
    // though no scan is being started.
    ask(off);
    EXPECT_EQ(RadioControllerProbe::cycleCount(*controller_), 0u);
    EXPECT_TRUE(RadioControllerProbe::cycleIdle(*controller_));
    const auto types = eventTypes();
    ASSERT_FALSE(types.empty());
    // The abort must come before whatever else the scan request publishes, so that listeners see
    // the old cycle end first.
    EXPECT_EQ(types.front(), CYCLE_ABORT);

    // No cycle open: no abort.
    ask(off);
    for (int32_t t : eventTypes()) EXPECT_NE(t, CYCLE_ABORT);
}

// ---- timer work ----

// The radio's own state is reported, never taken for this station's
// keying, and only once two polls in a row agree: a radio slow to follow a
// keying or a release is no news. An unreadable answer changes nothing.
TEST_F(RadioControllerTest, PttPollReportsTheRadiosOwnStateOnceTwoPollsAgree) {
    // The poll runs just while the CAT link counts as open, and the recording driver alone does
    // not make it so.
    start(true, [](RadioController& rc) { RadioControllerProbe::setCatOpen(rc, true); });
    // One millisecond more than a poll interval, so one advance gives one poll. This first one
    // finds the radio free, which is the state already assumed and therefore no news.
    advance(251ms);
    EXPECT_EQ(driver_->count("getPtt"), 1u);
    EXPECT_THAT(events(), IsEmpty());

    struct Step {
        const char* radio;  // what the poll reads: "keyed", "free" or "unknown"
        std::vector<bool> reported;
    };
    // The second "keyed" agrees with the first and is reported; the third adds nothing. The two
    // unknown answers are skipped. Then free, keyed, free never agree with their neighbour, until
    // the fourth reading of that run repeats "free" and is reported as false.
    const std::vector<Step> steps = {
        {"keyed", {}},  {"keyed", {true}}, {"keyed", {}},     // keyed at the radio
        {"unknown", {}}, {"unknown", {}},                     // no answer: no news
        {"free", {}},   {"keyed", {}},     {"free", {}},      // never twice in a row
        {"free", {false}}, {"free", {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string radio = steps[i].radio;
        driver_->pttUnknown = radio == "unknown";
        driver_->keyed = radio == "keyed";
        advance(251ms);
        std::vector<bool> reported;
        for (const auto& e : events()) {
            EXPECT_EQ(e.type, PTT);
            reported.push_back(e.ptt);
        }
        // Comparing the list of reports catches both a missing report and one sent a poll too
        // early or twice.
        EXPECT_EQ(reported, steps[i].reported);
        // Reported, not taken for this station's keying.
        EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    }
    // Ten steps plus the poll before the loop: an unreadable answer must not make the controller
    // stop asking or ask again at once.
    EXPECT_EQ(driver_->count("getPtt"), steps.size() + 1);
    EXPECT_EQ(logged("the radio reports its transmitter on, not keyed by this station"), 1u);
}

// With auxiliary keying the PTT line is not the CAT radio's, so its state is not asked for. The
// driver is set to report a keyed transmitter, which would be published if a poll slipped through.
TEST_F(RadioControllerTest, PttPollIdlesForAuxiliaryKeying) {
    start(true, [](RadioController& rc) { RadioControllerProbe::setCatOpen(rc, true); });
    driver_->keyed = true;
    for (const char* type : {"AuxRTS", "AuxDTR"}) {
        RadioControllerCtrlMsg req = request(CHANGE_PTT_TYPE);
        req.set_ptt_type(type);
        ask(req);
        // Four advances of 251 ms cover about a second per type, well beyond the 500 ms at which
        // an idle poll looks again.
        for (int i = 0; i < 4; ++i) advance(251ms);
    }
    EXPECT_EQ(driver_->count("getPtt"), 0u);
    EXPECT_THAT(events(), IsEmpty());

    // Back to CAT keying: the idle poll looks again within 500 ms.
    RadioControllerCtrlMsg cat = request(CHANGE_PTT_TYPE);
    cat.set_ptt_type("CAT");
    ask(cat);
    advance(501ms);
    EXPECT_GE(driver_->count("getPtt"), 1u);
}

// The link is left closed by not calling setCatOpen. Six advances, about 1.5 s, give an idle poll
// several chances to ask the driver by mistake.
TEST_F(RadioControllerTest, PttPollIdlesWhileTheCatLinkIsClosed) {
    start();
    driver_->keyed = true;
    for (int i = 0; i < 6; ++i) advance(251ms);
    EXPECT_EQ(driver_->count("getPtt"), 0u);
    EXPECT_THAT(events(), IsEmpty());
}

struct remute_case {
    std::string name;
    bool squelchCtrl;
    // The driver call that mutes again, depending on whether the radio has its own squelch
    // control.
    std::string remute;
};

void PrintTo(const remute_case& c, std::ostream* os) { *os << c.name; }

class Remute : public RadioControllerTest, public ::testing::WithParamInterface<remute_case> {};

// Setting a volume while muted makes the radio audible, so the controller lets the user hear it
// and mutes again after 3000 ms. The checks sit on both sides of that moment, at 2999 ms and 3001
// ms.
TEST_P(Remute, AVolumeChangeWhileMutedIsMutedAgainThreeSecondsLater) {
    driver_->squelchCtrl = GetParam().squelchCtrl;
    start();
    RadioControllerCtrlMsg mute = request(CHANGE_SQUELCH);
    mute.set_squelch("S");
    ask(mute);
    RadioControllerCtrlMsg vol = request(VOLUME_SET);
    vol.set_volume(0.7f);
    ask(vol);
    // Removes the calls for the first mute and for the volume, leaving the list empty for the
    // delayed one.
    driver_->take();

    advance(2999ms);
    EXPECT_THAT(driver_->take(), IsEmpty());
    advance(2ms);
    EXPECT_THAT(driver_->take(), ElementsAre(GetParam().remute));
    // Longer than the 3000 ms delay, so a timer that started itself again would show up as a
    // second call.
    advance(4000ms);  // once only
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_TRUE(RadioControllerProbe::muted(*controller_));
}

INSTANTIATE_TEST_SUITE_P(RadioController, Remute,
                         ::testing::Values(remute_case{"BySquelch", true, "setSquelch S"},
                                           remute_case{"ByVolume", false, "setVolume 0"}),
                         [](const auto& info) { return info.param.name; });

// The counterpart of the test above: the same volume change with the squelch open must not start
// the delayed mute, so nothing follows even past 3000 ms.
TEST_F(RadioControllerTest, AVolumeChangeWhileOpenIsNotMutedLater) {
    start();
    RadioControllerCtrlMsg vol = request(VOLUME_SET);
    vol.set_volume(0.7f);
    ask(vol);
    driver_->take();
    advance(3001ms);
    EXPECT_THAT(driver_->take(), IsEmpty());
}

TEST_F(RadioControllerTest, TunePulseEndsAfterItsDuration) {
    // The pulse is started on the run thread through the setup function, so its 1000 ms count from
    // the held clock before the test moves it.
    start(true, [](RadioController& rc) { RadioControllerProbe::startTunePulse(rc, 1000); });
    advance(999ms);
    EXPECT_TRUE(RadioControllerProbe::tuneAsserted(*controller_));
    EXPECT_FALSE(logged("tune assert timer expired, deasserting..."));
    advance(2ms);
    // The clock now stands at 1001 ms, past the end of the pulse, while the check before it was
    // made at 999 ms.
    EXPECT_FALSE(RadioControllerProbe::tuneAsserted(*controller_));
    EXPECT_TRUE(logged("[DEBUG] void RadioController::timer_work():"));
    EXPECT_TRUE(logged("tune assert timer expired, deasserting..."));
}

// Same pattern as the tune pulse with another length, 1500 ms checked at 1499 ms and 1501 ms; the
// two pulses have separate state and log lines.
TEST_F(RadioControllerTest, BypassPulseEndsAfterItsDuration) {
    start(true, [](RadioController& rc) { RadioControllerProbe::startBypassPulse(rc, 1500); });
    advance(1499ms);
    EXPECT_TRUE(RadioControllerProbe::bypassAsserted(*controller_));
    advance(2ms);
    EXPECT_FALSE(RadioControllerProbe::bypassAsserted(*controller_));
    EXPECT_TRUE(logged("bypass assert timer expired, deasserting..."));
}

TEST_F(RadioControllerTest, TheRunThreadSleepsUntilARequestOrItsNextTimerWakesIt) {
    start(true, [](RadioController& rc) { RadioControllerProbe::startTunePulse(rc, 1000); });
    // From here on nothing notifies the run thread: with the clock held a
    // request wakes it, and the clock passing the pulse's end does too.
    EXPECT_EQ(ask(request(SCAN_STATUS)).type(), OK);
    // Moves the clock directly instead of through the fixture's advance(), so the run thread has
    // to notice by itself that 1001 ms is past the pulse's 1000 ms. The log line is then waited
    // for, since it appears at a moment the test does not control.
    clock_.advance(1001ms);
    EXPECT_TRUE(wait_real([&] { return logged("tune assert timer expired, deasserting...") > 0; }));
}

TEST_F(RadioControllerTest, AnIdlePttPollHoldsThePulseEndsToTheNextPass) {
    // With the poll idle (CAT link closed) a pass that polls ends early; the
    // pulse still ends on a following pass.
    start(true, [](RadioController& rc) { RadioControllerProbe::startTunePulse(rc, 300); });
    // A single advance just past the 300 ms pulse has to be enough: the pulse may end one pass
    // late, but not wait for the next time the clock moves.
    advance(301ms);
    EXPECT_FALSE(RadioControllerProbe::tuneAsserted(*controller_));
}

TEST_F(RadioControllerTest, EachDriverReportPrintsOneLine) {
    ::testing::internal::CaptureStdout();
    start();
    RadioEventMsg report;
    report.set_type(RADIO_IF_WARN);
    report.set_status("Radio has stopped resonding.");
    // Posted straight into the mailbox that carries driver reports. The two are identical, so
    // merging equal reports would leave one line instead of two.
    mailbox::radio_if_events.post(report.SerializeAsString());
    mailbox::radio_if_events.post(report.SerializeAsString());
    // The lines are printed on the run thread, so it has to catch up before the captured output is
    // fetched.
    sync();
    const std::string out = ::testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find("*** RADIO IF EVENT\n"); at != std::string::npos;
         at = out.find("*** RADIO IF EVENT\n", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
}

// ---- lifecycle ----

TEST_F(RadioControllerTest, StopThenDestroyClosesTheDriverOnce) {
    // Closing and deleting are counted separately: stop() closes the driver and keeps it, and the
    // destructor deletes it without closing it a second time. The counts are read right after
    // stop() returns, so the close must have happened by then.
    start();
    controller_->stop();
    EXPECT_EQ(driver_->closes.load(), 1);
    EXPECT_EQ(driver_->deletes.load(), 0);
    controller_->stop();  // a second stop does nothing
    EXPECT_EQ(driver_->closes.load(), 1);
    controller_.reset();
    EXPECT_EQ(driver_->closes.load(), 1);
    EXPECT_EQ(driver_->deletes.load(), 1);
}

// An owner may drop the controller without calling stop(); the driver must still be closed once
// and deleted once.
TEST_F(RadioControllerTest, DestroyWithoutStopStopsFirst) {
    start();
    controller_.reset();
    EXPECT_EQ(driver_->closes.load(), 1);
    EXPECT_EQ(driver_->deletes.load(), 1);
}

TEST_F(RadioControllerTest, StopEndsTheRunThreadBeforeItClosesTheDriver) {
    start();
    controller_->stop();
    // Nothing answers any more, and the driver saw nothing after its close.
    mailbox::cat_ctrl_req.post(request(SCAN_STATUS).SerializeAsString());
    // Gives a run thread that was wrongly still alive the time to pick up the request and answer
    // it.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(mailbox::cat_ctrl_rep.empty());
    const auto calls = driver_->take();
    ASSERT_FALSE(calls.empty());
    // The last recorded call must be the close: a timer or request handled after it would use a
    // driver that is already shut.
    EXPECT_EQ(calls.back(), "closeDriver");
}

TEST_F(RadioControllerTest, DestroyingWhileWaitingForASettingsReplyEndsTheWait) {
    start();
    // Switched off after start(), so that the settings read at startup are still answered and the
    // reply missing later is the one for the volume.
    db_.answerSettings = false;
    // VOLUME_SET stores the setting; nobody answers.
    RadioControllerCtrlMsg vol = request(VOLUME_SET);
    vol.set_volume(0.5f);
    // Posted directly rather than through ask(), because the reply cannot come while the
    // controller is still waiting for the settings store.
    mailbox::cat_ctrl_req.post(vol.SerializeAsString());
    // Once the store request lies unanswered in its mailbox, the run thread has reached the wait
    // that the destructor must break.
    ASSERT_TRUE(wait_real([] { return !mailbox::settingsdb_ctrl_req.empty(); }));

    // The controller is destroyed on another thread so that this one can watch for it to finish.
    auto done = std::async(std::launch::async, [this] { controller_.reset(); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the controller hangs";
    EXPECT_EQ(driver_->deletes.load(), 1);
    EXPECT_TRUE(logged("[ERROR] int RadioController::mod_setting(string, string):"));
    // The broken-off wait is handled like a wrong answer, with 0 as its type, and mod_setting logs
    // it as an error instead of waiting on.
    EXPECT_TRUE(logged("RadioController: unexpected response: 0"));
    // The request was still answered.
    EXPECT_FALSE(mailbox::cat_ctrl_rep.empty());
}

// Failing to load the settings is no reason to stop: the controller logs it and goes on serving
// requests without a radio.
TEST_F(RadioControllerTest, WithoutSettingsTheControllerRunsWithoutADriver) {
    // The start's log lines, read before the fixture drops them.
    bool runLine = false, loadLine = false;
    // The log is read inside the setup function, which runs after the controller has started but
    // before the fixture clears the log, and the results are carried out by reference.
    start(false, [&](RadioController&) {
        runLine = logged("[ERROR] void RadioController::run():") > 0;
        loadLine = logged("failed to load settings") > 0;
    });
    EXPECT_TRUE(runLine);
    EXPECT_TRUE(loadLine);
    EXPECT_EQ(ask(request(SCAN_PAUSE)).type(), OK);
    // With a driver the same SCAN_PAUSE publishes a SCANNING event, as the dispatch table shows;
    // without one it is answered OK and nothing is published.
    EXPECT_THAT(events(), IsEmpty());
}

}  // namespace
