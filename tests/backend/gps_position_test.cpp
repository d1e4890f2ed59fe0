// The GPS receiver in the host: opened from its settings, re-opened when
// they change, each position published, every fix passed to the link
// controller; and the real receiver fed through a pseudo-terminal.

#include <gmock/gmock.h>
#include <pty.h>
#include <unistd.h>

#include <clocale>
#include <future>
#include <locale>
#include <string_view>

#include "bus/wire_text.h"
#include "host_fixture.h"
#include "linkcontrollerrxmsg.pb.h"

namespace hosttest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using settings = std::vector<std::pair<std::string, std::string>>;

// The smallest set that opens a receiver. The serial parameters are left to their defaults.
const settings enabled_on_a_device = {{"gpsDeviceEnable", "1"},
                                      {"gpsSerialDevice", "/dev/ttyGPS0"}};

// Takes the base by value, so the shared constant stays unchanged, and puts the additions after
// it.
settings with(settings base, const settings& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The journal's notes about the receiver, in order.
std::vector<std::string> gps_calls(fake_world& world) {
    std::vector<std::string> out;
    // Open notes are matched by their beginning because the device and its parameters follow. The
    // note about a reader that never answered is kept too, so that such a failure breaks the exact
    // lists the tests compare with.
    for (const auto& note : world.journal())
        if (note.rfind("GPS open", 0) == 0 || note == "GPS close" ||
            note == "GPS reader never answered")
            out.push_back(note);
    return out;
}

class GpsHostTest : public HostTest {
protected:
    // The texts of the published lines logged by `function`, in order.
    std::vector<std::string> lines_of(std::string_view function, std::string_view level) {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            if (e.type() != LOG_EVENT) continue;
            const std::string& line = e.payload();
            if (line.find(level) == std::string::npos) continue;
            const size_t at = line.find(function);
            if (at == std::string::npos) continue;
            // Cuts the text out between the blank after the function name and the final line feed.
            // In "F: hello\n" with the function "F:", the blank is at 2 and the size is 9, so 9 -
            // 2 - 2 = 5 characters remain.
            const size_t text = line.find(' ', at + function.size());
            out.push_back(line.substr(text + 1, line.size() - text - 2));
        }
        return out;
    }

    // Goes through the events from the start at each call, so the sizes the tests wait for are
    // totals since the host started and not new arrivals.
    std::vector<LinkControllerRxMsg> gps_reports() {
        std::vector<LinkControllerRxMsg> out;
        for (const auto& e : events()) {
            if (e.type() != LCEVT_GPS_EVENT) continue;
            LinkControllerRxMsg report;
            EXPECT_TRUE(report.ParseFromString(e.payload()));
            out.push_back(report);
        }
        return out;
    }

    std::vector<LinkControllerCtrlMsg> positions_sent() {
        std::vector<LinkControllerCtrlMsg> out;
        // Other requests go to the same mailbox, so a message counts just when it parses and
        // carries the type for a GPS location.
        for (const auto& r : world.requests()) {
            LinkControllerCtrlMsg msg;
            if (r.mailbox == "sc_ctrl_req" && msg.ParseFromString(r.bytes) &&
                msg.type() == LC_SET_GPS_LOCATION)
                out.push_back(msg);
        }
        return out;
    }

    // Stores a setting through the host, as the user interface does; the
    // settings store then announces the change.
    void change_setting(const std::string& name, const std::string& value) {
        SettingsDbCtrlMsg mod;
        mod.set_type(MOD_SETTING);
        mod.set_config_name(name);
        mod.set_config_value(value);
        SettingsDbCtrlMsg answer;
        // A failed ASSERT returns from this helper but not from the test that called it, which
        // then fails at its next wait.
        ASSERT_TRUE(answer.ParseFromString(ask(MOD_SETTING, mod.SerializeAsString()).payload()));
        ASSERT_EQ(answer.type(), OK);
    }

    // Posts the announcement without storing anything. The host then re-opens with the values
    // already in the store, so the expected open note stays the same whatever value is announced.
    static void announce(const std::string& name, const std::string& value) {
        SettingsDbCtrlMsg change;
        change.set_type(MOD_SETTING);
        change.set_config_name(name);
        change.set_config_value(value);
        mailbox::settingsdb_events_be.post(change.SerializeAsString());
    }
};

// ---- opening from the settings ----

struct open_case {
    const char* name;
    settings stored;
    const char* opened;
};

// Used by gtest to name the case in a failure message, where it would otherwise print the raw
// bytes of the struct.
void PrintTo(const open_case& c, std::ostream* os) { *os << c.name; }

class OpensFromSettings : public GpsHostTest, public ::testing::WithParamInterface<open_case> {};

TEST_P(OpensFromSettings, WithEveryValueRead) {
    // Stored before the start because the receiver is opened while the host starts. The journal is
    // then compared without a wait, so start must not return before the open was made.
    store_settings(GetParam().stored);
    start();
    EXPECT_THAT(gps_calls(world), ElementsAre(GetParam().opened));
}

// After the device, the note lists baud, bits, parity, stop bits and RTS/CTS. " \t+4800 baud"
// gives 4800: leading blanks and one plus sign are accepted, and text after the digits is ignored.
// The ends of the 32-bit range pass through as they are, so whether a number makes sense for a
// serial line is not judged here.
INSTANTIATE_TEST_SUITE_P(
    Settings, OpensFromSettings,
    ::testing::Values(
        open_case{"defaults", enabled_on_a_device, "GPS open /dev/ttyGPS0 1200 8 0 1 1"},
        open_case{"all_set",
                  {{"gpsDeviceEnable", "true"},
                   {"gpsSerialDevice", "/dev/ttyUSB3"},
                   {"gpsSerialDeviceBaud", " \t+4800 baud"},
                   {"gpsSerialDeviceBits", "7"},
                   {"gpsSerialDeviceParity", "2"},
                   {"gpsSerialDeviceStopBits", "2"},
                   {"gpsSerialDeviceRtsCts", "0"}},
                  "GPS open /dev/ttyUSB3 4800 7 2 2 0"},
        open_case{"ends_of_the_range_and_rtscts_true",
                  with(enabled_on_a_device, {{"gpsSerialDeviceBaud", "2147483647"},
                                             {"gpsSerialDeviceBits", "-2147483648"},
                                             {"gpsSerialDeviceRtsCts", "true"}}),
                  "GPS open /dev/ttyGPS0 2147483647 -2147483648 0 1 1"},
        open_case{"rtscts_only_for_1_or_true",
                  with(enabled_on_a_device, {{"gpsSerialDeviceRtsCts", "yes"}}),
                  "GPS open /dev/ttyGPS0 1200 8 0 1 0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct refusal_case {
    const char* setting;
    const char* value;
    const char* reason;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
    *os << c.setting << "=\"" << c.value << "\"";
}

class RefusesNumberSettings : public GpsHostTest,
                              public ::testing::WithParamInterface<refusal_case> {};

TEST_P(RefusesNumberSettings, WithTheConversionsErrorAndLeavesTheReceiverClosed) {
    // The device is enabled and named, so the bad number is the one reason left for the receiver
    // to stay closed.
    store_settings(with(enabled_on_a_device, {{GetParam().setting, GetParam().value}}));
    start();
    ASSERT_TRUE(await_log(std::string(GetParam().setting) + ": Invalid config value: "));
    const auto errors = lines_of("int backend::open_gps():", "] [ERROR] ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr(GetParam().reason));
    EXPECT_TRUE(gps_calls(world).empty());
}

// The two limits are one step outside the range: 2147483648 and -2147483649, where the opening
// cases accept 2147483647 and -2147483648. The 23-digit number does not fit 64 bits either, yet
// must give the same range error. Cases are named by index because the settings repeat and the
// values hold characters a test name cannot have.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusesNumberSettings,
    ::testing::Values(
        refusal_case{"gpsSerialDeviceBits", "eight", "\"eight\" is not a decimal number"},
        refusal_case{"gpsSerialDeviceBaud", "", "\"\" is not a decimal number"},
        refusal_case{"gpsSerialDeviceBaud", "+-1", "is not a decimal number"},
        refusal_case{"gpsSerialDeviceBits", " ", "is not a decimal number"},
        refusal_case{"gpsSerialDeviceParity", "2147483648", "out of the 32-bit integer range"},
        refusal_case{"gpsSerialDeviceStopBits", "-2147483649", "out of the 32-bit integer range"},
        refusal_case{"gpsSerialDeviceParity", "99999999999999999999999", "out of the 32-bit"},
        // The store answers a stray byte as the text \xFF, whose backslash
        // the log line escapes in its turn.
        refusal_case{"gpsSerialDeviceStopBits", "\xff\n", "\"\\\\xFF\\x0A\" is not a decimal"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct closed_case {
    const char* name;
    settings stored;
    int open_result;
    const char* line;
    // Tells whether an open was tried, not whether it worked: the case with the result -1 still
    // leaves its note in the journal.
    bool opened;
};

void PrintTo(const closed_case& c, std::ostream* os) { *os << c.name; }

class StaysClosed : public GpsHostTest, public ::testing::WithParamInterface<closed_case> {};

TEST_P(StaysClosed, WithItsLine) {
    store_settings(GetParam().stored);
    world.gps_open_result = GetParam().open_result;
    start();
    ASSERT_TRUE(await_log(GetParam().line));
    // One note in the failing case also means that the failed open was not followed by a close.
    EXPECT_EQ(gps_calls(world).size(), GetParam().opened ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StaysClosed,
    ::testing::Values(closed_case{"not_enabled", {}, 0, "] [INFO] GPS device not enabled\n", false},
                      closed_case{"enabled_only_by_1_or_true",
                                  {{"gpsDeviceEnable", "yes"}, {"gpsSerialDevice", "/dev/x"}},
                                  0,
                                  "] [INFO] GPS device not enabled\n",
                                  false},
                      closed_case{"no_device",
                                  {{"gpsDeviceEnable", "1"}},
                                  0,
                                  "] [WARNING] int backend::open_gps():",
                                  false},
                      closed_case{"open_fails", enabled_on_a_device, -1,
                                  " GPS device open failed\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The table case for a missing device looks for the beginning of the line. This one also pins the
// text and shows that a single warning is given.
TEST_F(GpsHostTest, NoDeviceIsAWarning) {
    store_settings({{"gpsDeviceEnable", "1"}});
    start();
    ASSERT_TRUE(await_log(" No device configured\n"));
    EXPECT_THAT(lines_of("int backend::open_gps():", "] [WARNING] "),
                ElementsAre("No device configured"));
}

TEST_F(GpsHostTest, ExtraDebugLinesTellEveryValueRead) {
    store_settings(with(enabled_on_a_device,
                        {{"enableExtraDebug", "1"}, {"gpsSerialDeviceParity", "1"}}));
    start();
    // This is the last line written while opening, so the lines before it are there to be
    // compared.
    ASSERT_TRUE(await_log("LOADED SETTING GPS RTSCTS = 1"));
    // The two equal "config_value = 1" lines in a row are the parity, stored as 1 here, and the
    // stop bits with their default. The parity has no line of its own that names it.
    EXPECT_THAT(lines_of("int backend::open_gps():", "] [EXTRA DEBUG] "),
                ElementsAre("got gps enable value 1", "GPS Device is enabled...",
                            "device name is /dev/ttyGPS0", "config_value = 1200",
                            "gps serial baud is 1200", "config_value = 8", "gps serial bits is 8",
                            "config_value = 1", "config_value = 1", "gps serial stop bits is 1",
                            "LOADED SETTING GPS RTSCTS = 1"));
}

TEST_F(GpsHostTest, NumbersReadAndLoggedTheSameUnderADecimalCommaLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    // Streams created from here on take this locale, which groups digits with a point: 115200
    // would be printed as 115.200. The earlier setlocale call shows whether the locale is
    // installed, and the test is skipped if not.
    std::locale::global(std::locale("de_DE.UTF-8"));
    store_settings(with(enabled_on_a_device,
                        {{"enableExtraDebug", "1"}, {"gpsSerialDeviceBaud", "115200"}}));
    start();
    ASSERT_TRUE(await_log("LOADED SETTING GPS RTSCTS = 1"));
    // The blank before the text and the line feed after the number make sure the whole value was
    // printed without grouping.
    EXPECT_EQ(count_logs(" gps serial baud is 115200\n"), 1u);
    EXPECT_THAT(gps_calls(world), ElementsAre("GPS open /dev/ttyGPS0 115200 8 0 1 1"));
    // The locale belongs to the whole process, so it is set back for the tests that run
    // afterwards.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

// ---- setting changes ----

struct change_case {
    const char* name;
    const char* value;
    // The notes this change should add to the journal. "open" stands for the full open note, and
    // an empty list means the change is ignored.
    std::vector<std::string> calls;
    const char* line;  // an INFO line it gives, or none
};

void PrintTo(const change_case& c, std::ostream* os) {
    *os << c.name << "=\"" << c.value << "\"";
}

class SettingChange : public GpsHostTest, public ::testing::WithParamInterface<change_case> {};

// Each announcement is followed by a parity change, whose close and open
// show that the one before was handled.
TEST_P(SettingChange, ClosesAndOpensTheReceiverAsItsNameSays) {
    store_settings(enabled_on_a_device);
    start();
    const std::string open = "GPS open /dev/ttyGPS0 1200 8 0 1 1";
    ASSERT_THAT(gps_calls(world), ElementsAre(open));

    announce(GetParam().name, GetParam().value);
    announce("gpsSerialDeviceParity", "0");
    // For gpsDeviceEnable = 0 the list becomes open, close, close, open: the parity change closes
    // again although the receiver is already closed. For gpsDeviceEnable = 1 it is open, open,
    // close, open, as enabling does not close first.
    std::vector<std::string> expected{open};
    for (const std::string& call : GetParam().calls)
        expected.push_back(call == "open" ? open : call);
    expected.push_back("GPS close");
    expected.push_back(open);
    // Waits for enough notes, then the comparison checks their exact order and that there are no
    // extra ones.
    ASSERT_TRUE(eventually([&] { return gps_calls(world).size() >= expected.size(); }));
    EXPECT_THAT(gps_calls(world), ElementsAreArray(expected));

    ULOG_INFO("all handled");  // the lines before it are published first
    ASSERT_TRUE(await_log("all handled"));
    const std::string name = GetParam().name;
    // The line is written for a change of the device or the baud rate. The parity change that
    // follows does not write it, so it cannot disturb the count.
    EXPECT_EQ(count_logs("] [INFO] Re-opening the GPS device\n"),
              name == "gpsSerialDevice" || name == "gpsSerialDeviceBaud" ? 1u : 0u);
    if (GetParam().line) {
        EXPECT_EQ(count_logs(GetParam().line), 1u);
    }
}

// The announced device, baud rate and bits equal the values in use and still cause a close and an
// open, so the host does not compare old with new. An empty value is ignored, and so is a GPS
// setting that does not concern the serial device.
INSTANTIATE_TEST_SUITE_P(
    Names, SettingChange,
    ::testing::Values(
        change_case{"gpsDeviceEnable", "1", {"open"},
                    "] [INFO] Opening the gps driver -- enabled\n"},
        change_case{"gpsDeviceEnable", "true", {"open"},
                    "] [INFO] got settings db event, name = gpsDeviceEnable value = true\n"},
        change_case{"gpsDeviceEnable", "0", {"GPS close"},
                    "] [INFO] Closing the GPS driver -- disabled\n"},
        change_case{"gpsDeviceEnable", "", {}, nullptr},
        change_case{"gpsSerialDevice", "/dev/ttyGPS0", {"GPS close", "open"}, nullptr},
        change_case{"gpsSerialDeviceBaud", "1200", {"GPS close", "open"}, nullptr},
        change_case{"gpsSerialDeviceBits", "8", {"GPS close", "open"}, nullptr},
        change_case{"gpsSerialDeviceStopBits", "1", {"GPS close", "open"}, nullptr},
        change_case{"gpsSerialDeviceRtsCts", "1", {"GPS close", "open"}, nullptr},
        change_case{"gpsSerialDeviceBits", "", {}, nullptr},
        change_case{"gpsResponseEnabled", "1", {}, nullptr}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(GpsHostTest, AStoredChangeReopensWithTheNewValueAndABadOneLeavesItClosed) {
    store_settings(enabled_on_a_device);
    start();
    change_setting("gpsSerialDeviceBaud", "4800");
    // Three notes are the first open, the close and the open at 4800 baud. Waiting for them keeps
    // the second change from being stored before the first has been handled.
    ASSERT_TRUE(eventually([&] { return gps_calls(world).size() == 3; }));
    change_setting("gpsSerialDeviceBits", "eight");
    // The receiver is closed before the new values are read, so when this error appears the final
    // close is already in the journal and no open follows it.
    ASSERT_TRUE(await_log("gpsSerialDeviceBits: Invalid config value: "));
    EXPECT_THAT(gps_calls(world),
                ElementsAre("GPS open /dev/ttyGPS0 1200 8 0 1 1", "GPS close",
                            "GPS open /dev/ttyGPS0 4800 8 0 1 1", "GPS close"));
}

TEST_F(GpsHostTest, StopWhileAChangeClosesTheReceiverWaitsForTheClose) {
    // Closing waits for the GPS thread's next reading step; stop must not
    // end that thread while a close is under way, or neither would end.
    store_settings(enabled_on_a_device);
    start();
    // Holds the close open in the fake. Its note is written when the close begins, so two notes
    // mean that the close is under way and has not finished.
    world.gps_close_held = true;
    announce("gpsSerialDeviceBits", "8");
    ASSERT_TRUE(eventually([&] { return gps_calls(world).size() == 2; }));
    // Stop has to wait for the held close, so it runs on another thread while this one stays free
    // to release it.
    auto stopped = std::async(std::launch::async, [&] { host->stop(); });
    // Releasing the close earlier would let it finish before stop had begun, and the two would not
    // overlap.
    ASSERT_TRUE(eventually([&] {
        const auto j = world.journal();
        return std::find(j.begin(), j.end(), "radio controller stop") != j.end();
    }));
    world.gps_close_held = false;
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    // A change of the bits is normally a close followed by an open. Here the second open must be
    // missing because stop arrived in between.
    EXPECT_THAT(gps_calls(world), ElementsAre("GPS open /dev/ttyGPS0 1200 8 0 1 1", "GPS close"))
        << "closed in time, and nothing opened after stop";
}

// ---- positions ----

TEST_F(GpsHostTest, FixesArePublishedAndSentAndOtherReportsOnlyPublished) {
    world.position_answer = OK;
    start();
    // Each step is a result and a position: latitude, longitude, altitude, time. Five steps give
    // four reports, because the one with -1 publishes nothing, and the two with 1 are the fixes
    // that are also sent.
    world.script_gps({{0, {}},
                      {-1, {}},
                      {1, {-12.5, -45.25, 545.4, "123519"}},
                      {0, {}},
                      {1, {48.1173, 11.5166, -3.5, "123521.00"}}});
    ASSERT_TRUE(
        eventually([&] { return gps_reports().size() == 4 && positions_sent().size() == 2; }));
    const auto reports = gps_reports();
    // A report without a fix repeats the last known position: the third carries -12.5 and -45.25
    // although its step was empty. Before the first fix the position is 0, 0.
    const double expected[][3] = {{0, 0, 0}, {1, -12.5, -45.25}, {0, -12.5, -45.25},
                                  {1, 48.1173, 11.5166}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].type(), 0) << "the kind travels in the envelope";
        EXPECT_EQ(reports[i].status(), expected[i][0]);
        EXPECT_EQ(reports[i].lat(), expected[i][1]);
        EXPECT_EQ(reports[i].lon(), expected[i][2]);
    }
    const auto sent = positions_sent();
    // Compared exactly because the numbers are passed along in binary and not calculated or
    // printed on the way.
    EXPECT_EQ(sent[0].lat(), -12.5);
    EXPECT_EQ(sent[0].lon(), -45.25);
    EXPECT_EQ(sent[0].altitude(), 545.4);
    EXPECT_EQ(sent[0].gps_time(), "123519");
    EXPECT_EQ(sent[1].altitude(), -3.5);
    EXPECT_EQ(sent[1].gps_time(), "123521.00");
    EXPECT_EQ(count_logs("failed to update the GPS location with the LC"), 0u);
}

TEST_F(GpsHostTest, ARefusedFixIsLoggedAndTheNextOneStillSent) {
    world.position_answer = ERR;
    start();
    world.script_gps({{1, {1, 2, 3, "1"}}, {1, {4, 5, 6, "2"}}});
    ASSERT_TRUE(eventually([&] { return positions_sent().size() == 2; }));
    // The requests are recorded before their answers are handled, so the two error lines need a
    // wait of their own.
    ASSERT_TRUE(eventually([&] {
        return count_logs("] [ERROR] int backend::set_gps_location(double, double, double, "
                          "string):") == 2;
    }));
    EXPECT_EQ(count_logs(" failed to update the GPS location with the LC\n"), 2u);
}

TEST_F(GpsHostTest, AFixTimeOfStrayBytesReachesTheLinkControllerReadable) {
    using namespace std::string_literals;
    // Bytes that are not valid UTF-8 become \xNN text. C3 opens a two-byte sequence but 28 does
    // not continue it, so C3 is escaped and 28 stays as "(". A zero byte and a line feed are valid
    // and stay unchanged. The literals are split where a hex escape would swallow the digits after
    // it, and the s suffix keeps the text beyond the zero.
    const std::pair<std::string, std::string> times[] = {
        {"12\xff\xfe" "59", "12\\xFF\\xFE59"},
        {"\xC3\x28", "\\xC3("},
        {"12\0" "59"s, "12\0" "59"s},
        {"12\n59", "12\n59"},
        {std::string(2048, '\x80'), std::string()},
    };
    world.position_answer = OK;
    start();
    std::vector<fake_world::gps_step> script;
    // The positions are all the same, so the results are told apart by their order alone.
    for (const auto& t : times) script.push_back({1, {1, 2, 3, t.first}});
    world.script_gps(script);
    ASSERT_TRUE(eventually([&] { return positions_sent().size() == std::size(times); }));
    const auto sent = positions_sent();
    for (std::size_t i = 0; i < std::size(times); ++i) {
        // An empty expectation marks the long text, whose result is taken from the shared
        // conversion instead of being written out here.
        const std::string expected =
            times[i].second.empty() ? bus::to_wire_text(times[i].first) : times[i].second;
        EXPECT_EQ(sent[i].gps_time(), expected) << i;
    }
}

// ---- the receiver itself, on a pseudo-terminal ----

// A serial device played by the test: the receiver opens `path`.
class pty_device {
public:
    // The test keeps the master side and plays the device, while the receiver opens the slave side
    // by its path. A constructor has no result to return, so a failure is thrown.
    pty_device() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path = ::ttyname(slave_);
    }
    ~pty_device() {
        ::close(master_);
        ::close(slave_);
    }
    // A copy would close the same two descriptors a second time.
    pty_device(const pty_device&) = delete;
    pty_device& operator=(const pty_device&) = delete;

    // A write may take fewer bytes than offered, so the loop goes on with the rest.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            // Has to come before the cast below, which would turn a failed write's -1 into a huge
            // length.
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    std::string path;

private:
    int master_ = -1;
    // Kept open here so that the terminal does not lose its last slave descriptor when the
    // receiver closes the path.
    int slave_ = -1;
};

TEST_F(GpsHostTest, NmeaFromASerialDeviceBecomesThePublishedPosition) {
    pty_device first, second;
    // Chooses the real receiver instead of the scripted one. It is set before the start because
    // that is when the receiver is opened.
    world.real_gps = true;
    world.position_answer = OK;
    store_settings({{"gpsDeviceEnable", "1"}, {"gpsSerialDevice", first.path}});
    start();

    // 12 degrees 30.0 minutes south, 45 degrees 15.0 minutes west.
    first.send("$GPGSV,3,1,11,03,03,111,00*74\r\n"
               "$GPGGA,123519,1230.000,S,04515.000,W,1,08,0.9,545.4,M,46.9,M,,*4F\r\n");
    ASSERT_TRUE(eventually([&] { return !gps_reports().empty() && !positions_sent().empty(); }));
    // The satellite sentence sent first gives no report, so the first report is already the fix.
    EXPECT_EQ(gps_reports()[0].status(), 1);
    // 12 + 30.0 / 60 = 12.5, negative for south, and 45 + 15.0 / 60 = 45.25, negative for west.
    EXPECT_DOUBLE_EQ(gps_reports()[0].lat(), -12.5);
    EXPECT_DOUBLE_EQ(gps_reports()[0].lon(), -45.25);
    const LinkControllerCtrlMsg sent = positions_sent()[0];
    EXPECT_DOUBLE_EQ(sent.lat(), -12.5);
    EXPECT_DOUBLE_EQ(sent.lon(), -45.25);
    EXPECT_DOUBLE_EQ(sent.altitude(), 545.4);
    EXPECT_EQ(sent.gps_time(), "123519");

    // A position sentence with quality 0 and empty fields: it is published with status 0 and the
    // last known latitude, and nothing more goes to the link controller.
    first.send("$GPGGA,123520,,,,,0,00,,,M,,M,,*61\r\n");
    ASSERT_TRUE(eventually([&] { return gps_reports().size() == 2; }));
    EXPECT_EQ(gps_reports()[1].status(), 0);
    EXPECT_DOUBLE_EQ(gps_reports()[1].lat(), -12.5);
    EXPECT_EQ(positions_sent().size(), 1u);

    // Switched off, then moved to another device while off, then on again.
    change_setting("gpsDeviceEnable", "0");
    ASSERT_TRUE(await_log("Closing the GPS driver -- disabled"));
    change_setting("gpsSerialDevice", second.path);
    // The device change tries to open again and finds the receiver disabled. Waiting for that line
    // makes sure the new path was handled before the receiver is switched on.
    ASSERT_TRUE(eventually([&] { return count_logs("GPS device not enabled") == 1; }));
    change_setting("gpsDeviceEnable", "1");
    ASSERT_TRUE(await_log("Opening the gps driver -- enabled"));
    // Sent to the device no longer in use. If it were still read, its time 123530 and its position
    // would turn up in the checks below.
    first.send("$GPGGA,123530,0100.000,N,00100.000,E,1,08,0.9,1.0,M,46.9,M,,*4F\r\n");
    second.send("$GPGGA,123531,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4D\r\n");
    ASSERT_TRUE(
        eventually([&] { return gps_reports().size() == 3 && positions_sent().size() == 2; }));
    // 48 + 7.038 / 60 = 48.1173 and 11 + 31 / 60 = 11.51666..., which has no exact binary form, so
    // both are compared within a tolerance.
    EXPECT_NEAR(gps_reports()[2].lat(), 48.1173, 1e-9);
    EXPECT_NEAR(gps_reports()[2].lon(), 11.516666666, 1e-9);
    EXPECT_EQ(positions_sent().back().gps_time(), "123531");
}

}  // namespace
}  // namespace hosttest
