// The serial CAT driver against a scripted radio on a pseudo-terminal: the
// test plays the transceiver on the master side, answering (or not) each
// command the driver writes. A small text protocol stands in for a real
// command set. Waits for answers run on the manual engine clock, so the
// five retries of a silent radio take milliseconds.
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "commands/command_sets.h"
#include "drivers/answer_ledger.h"
#include "drivers/serial_radio_driver.h"
#include "keying_fakes.h"
#include "messagetype.pb.h"
#include "pty.h"
#include "script_set.h"
#include "radio/serial_lines.h"
#include "radio/serial_port.h"
#include "radioeventmsg.pb.h"

using namespace std::chrono_literals;
using radio_test::FailingLines;
using radio_test::LogLines;
using radio_test::Pty;
using radio_test::ScriptSet;
using serial::ControlLine;

namespace {

const char* const kDeviceStopped =
    "Serial device has stopped working. Please check your cables and configuration.";

// The driver's own steps, opened up for the tests.
class TestDriver : public SerialRadioDriver {
public:
    using SerialRadioDriver::SerialRadioDriver;
    using SerialRadioDriver::portCommandWrite;
};

std::map<std::string, std::string> openArgs(const std::string& port) {
    return {{"name", port},   {"baud", "9600"}, {"bits", "8"},   {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"}, {"agc", "AGC-F"}, {"init_volume", "50"}};
}

std::vector<RadioEventMsg> takeRadioIfEvents() {
    std::vector<RadioEventMsg> events;
    while (!mailbox::radio_if_events.empty()) {
        std::string text;
        mailbox::radio_if_events.get(text);
        RadioEventMsg e;
        EXPECT_TRUE(e.ParseFromString(text));
        events.push_back(e);
    }
    return events;
}

template <typename F>
auto later(F f) {
    return std::async(std::launch::async, std::move(f));
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class CatDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus::drain(mailbox::log);
        bus::drain(mailbox::radio_if_events);
        bus::set_debug_enabled(true);
        driver = makeDriver();
        rescuer = std::thread([this] { rescue(); });
    }
    // A driver with every set of the list and the scripted radio last; `set`
    // points to the scripted radio.
    std::unique_ptr<TestDriver> makeDriver(bool waits = true) {
        auto sets = radio::make_command_sets();
        auto script = std::make_unique<ScriptSet>();
        script->waits = waits;
        set = script.get();
        sets.push_back(std::move(script));
        return std::make_unique<TestDriver>(std::move(sets));
    }
    void TearDown() override {
        if (driver) driver->closeDriver();
        driver.reset();
        {
            std::lock_guard<std::mutex> hold(rescueLock);
            finished = true;
        }
        rescueWake.notify_all();
        rescuer.join();
        EXPECT_FALSE(rescued) << "a command waited for an answer the test never gave";
        bus::set_debug_enabled(false);
    }

    // A test that lets a command wait for an answer it never gives would
    // hang on the still engine clock: after 20 s the clock runs on, so the
    // wait ends and the test fails instead.
    void rescue() {
        std::unique_lock<std::mutex> hold(rescueLock);
        if (rescueWake.wait_for(hold, 20s, [this] { return finished; })) return;
        rescued = true;
        while (!rescueWake.wait_for(hold, 1ms, [this] { return finished; }))
            clock.advance(std::chrono::milliseconds(SerialRadioDriver::kResponseTimeoutMs));
    }

    // Selects the scripted radio and opens it on the pty.
    void openScripted(const std::string& path) {
        ASSERT_EQ(driver->changeRadio("Test Radio", 0x94), 0);
        auto args = openArgs(path);
        ASSERT_EQ(driver->openDriver(args), 0) << log.text();
        ASSERT_EQ(pty.receive(4), "AI1;");
    }

    // Exactly `count` bytes the driver wrote; while none come, the engine
    // clock moves on to the end of the driver's wait, so a driver waiting
    // for an answer gives up and writes again.
    std::string nextWrite(std::size_t count) {
        std::string got;
        for (int polls = 0; got.size() < count && polls < 2000; ++polls) {
            const std::string part = pty.receive(count - got.size(), 5);
            if (part.empty()) stepToTheNextDeadline();
            got += part;
        }
        return got;
    }

    // The engine clock to the earliest deadline a thread waits for, at most
    // one response time-out on, and not at all while nothing waits: a
    // driver slow to get the processor on a loaded machine finds the clock
    // where it left it, rather than its every wait run out.
    void stepToTheNextDeadline() {
        const bus::time_point due = clock.next_deadline();
        if (due == bus::no_deadline) return;
        const bus::time_point now = clock.now();
        const auto step = std::chrono::milliseconds(SerialRadioDriver::kResponseTimeoutMs);
        clock.set(std::max(now, std::min(due, now + std::chrono::duration_cast<bus::sys_clock::duration>(step))));
    }

    // The radio answers each write of `command` with the next byte of
    // `answers`; noise ('.') goes out with the byte that follows it.
    void answer(const std::string& command, const std::string& answers) {
        std::string reply;
        for (char a : answers) {
            reply += a;
            if (a == '.') continue;
            ASSERT_EQ(pty.receive(command.size()), command);
            pty.send(reply);
            reply.clear();
        }
    }

    // Keys the scripted radio by CAT command.
    void keyByCat() {
        auto on = later([&] { return driver->setPttOn(PTT_CAT_CMD, 0); });
        answer("TX1;", "K");
        ASSERT_EQ(on.get(), 0);
        ASSERT_EQ(driver->getPtt(0), 1);
    }

    // The radio answers later than the wait: a command written twice gets
    // one answer in time and owes the other.
    void leaveOneAnswerOwed() {
        auto tuned = later([&] { return driver->setFrequency(7102000, 0); });
        ASSERT_EQ(nextWrite(10), "FA7102000;");
        ASSERT_EQ(nextWrite(10), "FA7102000;");
        pty.send("K");
        ASSERT_EQ(tuned.get(), 1);
    }

    // Nothing more arrives from the driver for a short while.
    bool quiet() { return pty.receive(1, 30).empty(); }

    bus::manual_clock clock;
    bus::scoped_clock useClock{clock};
    Pty pty;
    LogLines log;
    ScriptSet* set = nullptr;
    std::unique_ptr<TestDriver> driver;

    std::mutex rescueLock;
    std::condition_variable rescueWake;
    bool finished = false;
    std::atomic<bool> rescued{false};
    std::thread rescuer;
};

// ---- selection and opening ----

TEST_F(CatDriverTest, StartsWithNoneAndSelectsByExactName) {
    std::string modes;
    driver->getCapModes(modes);
    EXPECT_EQ(modes, "USB,LSB,USB-D,LSB-D,AM");
    EXPECT_TRUE(log.has("CALLED, impl name is None"));

    EXPECT_EQ(driver->changeRadio("Test Radio", 0x94), 0);
    EXPECT_EQ(set->civ, 0x94);
    driver->getCapModes(modes);
    EXPECT_EQ(modes, "USB,LSB");

    // Unknown names, "SDRExample" among them, keep the radio selected.
    for (const char* name : {"SDRExample", "test radio", "Test Radio ", ""}) {
        EXPECT_EQ(driver->changeRadio(name, 1), -1) << name;
        EXPECT_TRUE(log.has("Driver not found for \"" + std::string(name) + "\"")) << name;
    }
    driver->getCapModes(modes);
    EXPECT_EQ(modes, "USB,LSB");
    EXPECT_EQ(set->civ, 0x94);
    // ... and it is still a radio that is written to.
    auto args = openArgs(pty.path);
    ASSERT_EQ(driver->openDriver(args), 0);
    EXPECT_EQ(pty.receive(4), "AI1;");
}

TEST_F(CatDriverTest, OpenDriverRefusesMissingOrBadArguments) {
    struct Case {
        const char* key;
        const char* value;  // nullptr: the key is removed
        const char* line;
    };
    const Case cases[] = {
        {"name", nullptr, "missing name argument"},
        {"baud", nullptr, "missing baud argument"},
        {"bits", nullptr, "missing bits argument"},
        {"stopbits", nullptr, "missing stopbits argument"},
        {"rtscts", nullptr, "missing rtscts argument"},
        {"agc", nullptr, "missing agc argument"},
        {"baud", "fast", "invalid numeric string stoi"},
        {"bits", "", "invalid numeric string stoi"},
        {"stopbits", "+-1", "invalid numeric string stoi"},
        {"rtscts", "99999999999", "invalid numeric string stoi"},
        {"baud", "-99999999999", "invalid numeric string stoi"},
    };
    ASSERT_EQ(driver->changeRadio("Test Radio", 0), 0);
    for (const Case& c : cases) {
        log.clear();
        auto args = openArgs(pty.path);
        if (c.value)
            args[c.key] = c.value;
        else
            args.erase(c.key);
        EXPECT_EQ(driver->openDriver(args), -1) << c.key;
        EXPECT_EQ(log.count("[ERROR]"), 1u) << c.key << "\n" << log.text();
        EXPECT_TRUE(log.has(c.line)) << c.key << "\n" << log.text();
    }
    // The first fault is the one reported: a bad number before a missing agc.
    log.clear();
    auto args = openArgs(pty.path);
    args["baud"] = "x";
    args.erase("agc");
    EXPECT_EQ(driver->openDriver(args), -1);
    EXPECT_TRUE(log.has("invalid numeric string stoi"));
    EXPECT_FALSE(log.has("missing agc argument"));
    // Nothing was opened: the device is free.
    serial::Serial other(pty.path);
    EXPECT_TRUE(other.isOpen());
}

TEST_F(CatDriverTest, NumbersFollowStoiAndTheLineIsEightBits) {
    ASSERT_EQ(driver->changeRadio("Test Radio", 0), 0);
    auto args = openArgs(pty.path);
    args["baud"] = "  19200 baud";
    args["bits"] = "7";
    args["stopbits"] = "+2";
    args["rtscts"] = "1";
    ASSERT_EQ(driver->openDriver(args), 0) << log.text();
    EXPECT_TRUE(log.has(pty.path + " 19200 7 2 1"));
    EXPECT_EQ(pty.receive(4), "AI1;");

    const termios tio = pty.attributes();
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cflag & PARENB, 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    // The estimate uses the configured 7 bits: 4 × (7 + 2 + 1) / 19200 s.
    EXPECT_EQ(driver->portCommandWrite(cmd_t{'V', 'F', ';', 'x'}), 2);
}

TEST(CatDriverEstimate, WriteTimeFollowsTheFrame) {
    struct Case {
        std::size_t count;
        int bits, stopbits, baud, ms;
    };
    const Case cases[] = {
        {3, 8, 1, 9600, 3},       // 3.125
        {3, 7, 1, 9600, 2},       // 2.8125
        {10, 8, 2, 19200, 5},     // 5.73
        {100, 8, 1, 1200, 833},   // 833.3
        {1, 8, 1, 115200, 0},     // 0.087
        {0, 8, 1, 9600, 0},
        {5, 8, 1, 0, 0},          // no rate: no estimate, never a failure
        {5, 8, 1, -9600, 0},
        {5, -20, 1, 9600, 0},
        {4000000000u, 8, 1, 1, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialRadioDriver::writeDurationMs(c.count, c.bits, c.stopbits, c.baud), c.ms)
            << c.count << " bytes " << c.bits << "/" << c.stopbits << " at " << c.baud;
}

TEST_F(CatDriverTest, PortFailuresAreReported) {
    ASSERT_EQ(driver->changeRadio("Test Radio", 0), 0);
    auto args = openArgs("");
    EXPECT_EQ(driver->openDriver(args), -1);
    EXPECT_TRUE(log.has("Serial port stringh cannot be empty."));
    EXPECT_TRUE(log.has("failed to set up serial device"));
    EXPECT_TRUE(takeRadioIfEvents().empty());

    log.clear();
    args = openArgs("/dev/no-such-cat-port");
    EXPECT_EQ(driver->openDriver(args), -1);
    EXPECT_TRUE(log.has("does not exist")) << log.text();
    EXPECT_TRUE(log.has("COMM_FAILURE failed to open serial port"));
    EXPECT_TRUE(log.has("failed to set up serial device"));
    auto events = takeRadioIfEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type(), RADIO_IF_ERROR);
    EXPECT_EQ(events[0].status(),
              "Serial device settings are invalid or it has stopped working. Please check your "
              "cables and configuration.");

    // A command now fails without writing.
    log.clear();
    EXPECT_EQ(driver->setFrequency(7e6, 0), -1);
    EXPECT_TRUE(log.has("can't send command port is not open"));

    // The controller may try again on the same driver.
    args = openArgs(pty.path);
    EXPECT_EQ(driver->openDriver(args), 0);
    EXPECT_EQ(pty.receive(4), "AI1;");
}

TEST_F(CatDriverTest, NoControllableRadioOpensAndWritesNothing) {
    for (const char* name : {"None", "Fixed / External Control"}) {
        SCOPED_TRACE(name);
        log.clear();
        ASSERT_EQ(driver->changeRadio(name, 0), 0);
        auto args = openArgs(pty.path);
        EXPECT_EQ(driver->openDriver(args), 0);
        EXPECT_TRUE(log.has("NULL DRIVER."));
        {
            serial::Serial other(pty.path);  // the device was left free
            EXPECT_TRUE(other.isOpen());
        }
        EXPECT_EQ(driver->setFrequency(7e6, 0), 0);
        EXPECT_EQ(driver->setTxFrequency(7e6, 0), 0);
        EXPECT_EQ(driver->setMode("USB", 0), 0);
        EXPECT_EQ(driver->setModeData(0), 0);
        EXPECT_EQ(driver->setModeVoice(0), 0);
        EXPECT_EQ(driver->setVfoMode(0), 0);
        EXPECT_EQ(driver->setMemMode(0), 0);
        EXPECT_EQ(driver->setAgc("AGC-F", 0), 0);
        EXPECT_EQ(driver->setVolume(0.5f, 0), 0);
        EXPECT_EQ(driver->setVfoSplit(true, 0), 0);
        EXPECT_EQ(driver->setSquelch("O", 0), 0);
        EXPECT_EQ(driver->setHwScan(true, 0), 0);
        EXPECT_EQ(driver->setPullRTSHigh(true), 0);
        // Nothing to ask: VOX or the radio itself may have it keyed.
        EXPECT_EQ(driver->getPtt(0), -1);
        // Nothing can key the transmitter: that is a failure, not a success.
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), -1);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_DTR, 0), -1);
        EXPECT_EQ(driver->getPtt(0), -1);
        EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
        EXPECT_TRUE(quiet());
        EXPECT_TRUE(takeRadioIfEvents().empty());
    }
}

// ---- commands and answers ----

TEST_F(CatDriverTest, AnAnswerEndsTheWaitWithItsCode) {
    openScripted(pty.path);
    struct Case {
        std::function<int()> call;
        const char* command;
        const char* answers;  // one byte per write, noise ('.') before it
        int result;
    };
    const Case cases[] = {
        {[&] { return driver->setFrequency(7102000, 0); }, "FA7102000;", "K", 1},
        {[&] { return driver->setTxFrequency(14074000.9, 0); }, "FB14074000;", "..K", 1},
        {[&] { return driver->setMode("USB", 0); }, "MDUSB;", "K", 1},
        {[&] { return driver->setModeData(0); }, "MDDUSB;", "K", 1},
        {[&] { return driver->setModeVoice(0); }, "MDUSB;", "K", 1},
        {[&] { return driver->setAgc("FAST", 0); }, "GTFAST;", "K", 1},
        {[&] { return driver->setVolume(1.0f, 0); }, "AG255;", "K", 1},
        {[&] { return driver->setVfoSplit(true, 0); }, "SP1;", "K", 1},
        {[&] { return driver->setSquelch("S", 0); }, "SQS;", "K", 1},
        {[&] { return driver->setVfoMode(0); }, "VF;", "K", 1},
        {[&] { return driver->setMemMode(0); }, "MM;", "K", 1},
        // A refusal is written again like silence; the second answer counts.
        {[&] { return driver->setFrequency(3596000, 0); }, "FA3596000;", "?K", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto result = later(c.call);
        answer(c.command, c.answers);
        EXPECT_EQ(result.get(), c.result);
        EXPECT_TRUE(quiet());
    }
    EXPECT_TRUE(takeRadioIfEvents().empty());
}

TEST_F(CatDriverTest, ASilentRadioGetsSixWritesThenAWarning) {
    openScripted(pty.path);
    testing::internal::CaptureStdout();
    auto result = later([&] { return driver->setFrequency(7102000, 0); });
    for (int write = 1; write <= 6; ++write)
        ASSERT_EQ(nextWrite(10), "FA7102000;") << "write " << write;
    // The last write is awaited too: an answer to it must not be taken for
    // the next command's.
    while (result.wait_for(2ms) != std::future_status::ready)
        clock.advance(std::chrono::milliseconds(SerialRadioDriver::kResponseTimeoutMs));
    ASSERT_EQ(result.get(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(quiet());

    EXPECT_EQ(log.count("timeout waiting for serial command response"), 6u);
    EXPECT_TRUE(log.has("[ERROR]"));
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
    EXPECT_NE(out.find("NO_RESPONSE: radio is not responding after 5 retries!\n"),
              std::string::npos);
    EXPECT_NE(out.find("--------------------> delivering radio_if_warning\n"), std::string::npos);
    auto events = takeRadioIfEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type(), RADIO_IF_WARN);
    EXPECT_EQ(events[0].status(),
              "Radio has stopped resonding. Please check your cables and configuration.");
}

TEST_F(CatDriverTest, ARadioThatRefusesEveryTimeGetsSixWrites) {
    openScripted(pty.path);
    auto result = later([&] { return driver->setMode("LSB", 0); });
    answer("MDLSB;", "??????");
    EXPECT_EQ(result.get(), -1);
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
    EXPECT_FALSE(log.has("timeout waiting"));
    ASSERT_EQ(takeRadioIfEvents().size(), 1u);
}

// A set builds nothing for a frequency outside its radio's range: the
// driver refuses it rather than report a tune that never went out.
TEST_F(CatDriverTest, AFrequencyTheSetCannotSendIsRefused) {
    const std::vector<std::pair<std::string, double>> cases = {
        {"Icom Generic", 40680000.0}, {"Icom IC7000", 40680000.0},  {"Icom IC7300", 60000000.0},
        {"Icom F8101", 30000001.0},   {"Kenwood Generic", 60000000.0}, {"Lab599 TX-500", 60000000.0},
        {"Icom IC7300", 29999.0},
    };
    for (const auto& [name, hertz] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(driver->changeRadio(name, 0xFF), 0);
        auto args = openArgs(pty.path);
        ASSERT_EQ(driver->openDriver(args), 0) << log.text();
        pty.receive(100, 30);  // whatever the set sends when it opens
        EXPECT_EQ(driver->setFrequency(hertz, 0), RadioDriver::kFrequencyRefused);
        EXPECT_TRUE(quiet());
    }
    EXPECT_TRUE(log.has("Icom Generic cannot tune to 40680000 Hz")) << log.text();
    // Without a controllable radio there is nothing to refuse.
    ASSERT_EQ(driver->changeRadio("None", 0), 0);
    EXPECT_EQ(driver->setFrequency(60000000.0, 0), 0);
}

TEST_F(CatDriverTest, ABuilderThatAsksNoWaitWritesOnce) {
    set->waits = false;
    openScripted(pty.path);
    // The engine clock stands still: a wait would never end.
    auto result = later([&] { return driver->setFrequency(7102000, 0); });
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(pty.receive(100, 30), "FA7102000;");
}

TEST_F(CatDriverTest, ALateAnswerIsNotTakenByTheNextCommand) {
    openScripted(pty.path);
    // An acknowledgement with no command waiting, as after a command gave up.
    pty.send("K");
    ASSERT_TRUE(waitUntil([&] { return set->seen == 1; }));

    auto result = later([&] { return driver->setFrequency(7102000, 0); });
    ASSERT_EQ(pty.receive(10), "FA7102000;");
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
    pty.send("K");
    EXPECT_EQ(result.get(), 1);
    EXPECT_TRUE(quiet());
}

// ---- what the radio reports by itself ----

TEST_F(CatDriverTest, TheReaderFollowsTheRadiosOwnReports) {
    openScripted(pty.path);
    testing::internal::CaptureStdout();
    // A channel change: the driver asks for the frequency and waits for
    // nothing.
    pty.send("C");
    EXPECT_EQ(pty.receive(3), "FA;");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("DEBUG: QUERY FREQUENCY\n"),
              std::string::npos);

    // Hardware scanning: requests for the state the radio reports send
    // nothing.
    EXPECT_EQ(driver->setHwScan(false, 0), 0);
    pty.send("S");
    ASSERT_TRUE(waitUntil([&] { return log.has("SCAN ON"); }));
    EXPECT_EQ(driver->setHwScan(true, 0), 0);
    EXPECT_TRUE(quiet());
    pty.send("S");  // reported again: no second line
    auto stop = later([&] { return driver->setHwScan(false, 0); });
    EXPECT_EQ(pty.receive(4), "SC0;");
    pty.send("K");
    EXPECT_EQ(stop.get(), 1);
    // The flag follows the radio, not the request.
    EXPECT_EQ(driver->setHwScan(true, 0), 0);
    EXPECT_EQ(log.count("SCAN ON"), 1u);
    pty.send("s");
    ASSERT_TRUE(waitUntil([&] { return log.has("SCAN OFF"); }));
    EXPECT_EQ(driver->setHwScan(false, 0), 0);
    EXPECT_TRUE(quiet());

    // A parser that throws on a hostile byte does not end the reader.
    const int before = set->seen;
    pty.send("X");
    ASSERT_TRUE(waitUntil([&] { return set->seen == before + 1; }));
    EXPECT_TRUE(waitUntil([&] { return log.has("unparseable reply"); }));
    auto result = later([&] { return driver->setVfoMode(0); });
    EXPECT_EQ(pty.receive(3), "VF;");
    pty.send("K");
    EXPECT_EQ(result.get(), 1);
}

TEST_F(CatDriverTest, ALostDeviceIsReportedAndCommandsFailUntilReopened) {
    openScripted(pty.path);
    testing::internal::CaptureStdout();
    pty.hangUp();
    ASSERT_TRUE(waitUntil([&] { return !mailbox::radio_if_events.empty(); }));
    auto events = takeRadioIfEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type(), RADIO_IF_ERROR);
    EXPECT_EQ(events[0].status(), kDeviceStopped);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "--------------------> delivering radio_if_error\n"),
              std::string::npos);
    EXPECT_TRUE(log.has("Error while reading from the serial port"));
    EXPECT_TRUE(log.has("COMM_FAILURE serial port error"));

    log.clear();
    EXPECT_EQ(driver->setFrequency(7102000, 0), -1);
    EXPECT_TRUE(log.has("can't send command port is not open"));
    EXPECT_TRUE(takeRadioIfEvents().empty());  // the reader reported once

    Pty second;
    auto args = openArgs(second.path);
    ASSERT_EQ(driver->openDriver(args), 0);
    EXPECT_EQ(second.receive(4), "AI1;");
    auto result = later([&] { return driver->setFrequency(7102000, 0); });
    EXPECT_EQ(second.receive(10), "FA7102000;");
    second.send("K");
    EXPECT_EQ(result.get(), 1);
}

TEST_F(CatDriverTest, ADeviceLostWhileWritingIsReportedOnceAndNeverWrittenToAfterwards) {
    openScripted(pty.path);
    testing::internal::CaptureStdout();
    struct Write {
        bool afterReport;  // the loss was reported before the write began
        int result;
    };
    std::vector<Write> writes;  // the writer's own until it is joined
    std::atomic<int> count{0};
    std::atomic<int> afterReport{0};
    std::atomic<bool> stop{false};
    auto writer = later([&] {
        while (!stop) {
            const bool reported = !mailbox::radio_if_events.empty();
            writes.push_back({reported, driver->portCommandWrite(cmd_t{'I', 'D', ';'})});
            ++count;
            if (reported) ++afterReport;
        }
    });

    // Let the writes flow for a while, then the device goes away under
    // them; the writer goes on long after the report.
    while (count < 200) pty.receive(64, 5);
    pty.hangUp();
    ASSERT_TRUE(waitUntil([&] { return afterReport >= 100; }));
    stop = true;
    writer.get();
    testing::internal::GetCapturedStdout();

    auto events = takeRadioIfEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type(), RADIO_IF_ERROR);
    EXPECT_EQ(events[0].status(), kDeviceStopped);
    for (const Write& w : writes) {
        if (w.afterReport) {
            EXPECT_EQ(w.result, -1);
        }
    }
    // One failure found the loss, by a read or by a write; every write after
    // it was refused before it reached the port.
    EXPECT_EQ(log.count("COMM_FAILURE serial port error") + log.count("serial error during write") +
                  log.count("failed to write the entire message"),
              1u)
        << log.text();
    EXPECT_GE(log.count("can't send command port is not open"), 100u);
}

// ---- keying ----

TEST_F(CatDriverTest, KeysByTheLinesOfTheCatPort) {
    FailingLines lines;
    serial::ScopedLineDriver useLines{lines};
    openScripted(pty.path);
    for (auto [type, line] : {std::pair{PTT_CAT_RTS, ControlLine::rts},
                              std::pair{PTT_CAT_DTR, ControlLine::dtr}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(driver->setPttOn(type, 0), 0);
        EXPECT_EQ(lines.level(pty.path, line), true);
        EXPECT_EQ(driver->getPtt(0), 1);  // no PTT query: the flag

        lines.armed = true;  // the line can no longer be changed
        EXPECT_EQ(driver->setPttOff(type, 0), -1);
        EXPECT_TRUE(log.has("line change failed"));
        EXPECT_EQ(driver->getPtt(0), 1);  // the flag keeps its value
        lines.armed = false;

        EXPECT_EQ(driver->setPttOff(type, 0), 0);
        EXPECT_EQ(lines.level(pty.path, line), false);
        EXPECT_EQ(driver->getPtt(0), -1);  // released: no longer known
    }
    // Other ways of keying are not this driver's: what they do is unknown.
    lines.clear();
    for (auto type : {PTT_VOX, PTT_AUX_RTS, PTT_AUX_DTR, PTT_HID_GPIO}) {
        EXPECT_EQ(driver->setPttOn(type, 0), 0);
        EXPECT_EQ(driver->getPtt(0), -1);
    }
    EXPECT_TRUE(lines.changes().empty());
    EXPECT_TRUE(quiet());
}

TEST_F(CatDriverTest, KeysByCatCommandAndChangesTheFlagOnlyOnSuccess) {
    openScripted(pty.path);
    keyByCat();

    // Refused six times: the release fails and the flag stays keyed.
    auto off = later([&] { return driver->setPttOff(PTT_CAT_CMD, 0); });
    answer("TX0;", "??????");
    EXPECT_EQ(off.get(), -1);
    EXPECT_EQ(driver->getPtt(0), 1);

    off = later([&] { return driver->setPttOff(PTT_CAT_CMD, 0); });
    answer("TX0;", "K");
    EXPECT_EQ(off.get(), 0);
    EXPECT_EQ(driver->getPtt(0), -1);
}

// An answer owed to an earlier write never confirms a keying or a release:
// the radio's answer to the PTT command itself does.
TEST_F(CatDriverTest, AnAnswerOwedToAnEarlierWriteConfirmsNeitherAKeyingNorARelease) {
    openScripted(pty.path);
    keyByCat();
    ASSERT_NO_FATAL_FAILURE(leaveOneAnswerOwed());
    // The release frame is lost once; the owed answer comes meanwhile.
    auto off = later([&] { return driver->setPttOff(PTT_CAT_CMD, 0); });
    std::string first = pty.receive(4, 50);
    pty.send("K");
    // The answer owed to the lost frame never comes: it holds the next
    // command back only until it can no longer come.
    if (first.empty()) first = nextWrite(4);
    ASSERT_EQ(first, "TX0;");
    ASSERT_EQ(off.wait_for(100ms), std::future_status::timeout) << "released by an owed answer";
    ASSERT_EQ(nextWrite(4), "TX0;");
    pty.send("K");
    EXPECT_EQ(off.get(), 0);

    // The radio refuses a keying; an owed acknowledgement comes first.
    ASSERT_NO_FATAL_FAILURE(leaveOneAnswerOwed());
    auto on = later([&] { return driver->setPttOn(PTT_CAT_CMD, 0); });
    first = pty.receive(4, 50);
    pty.send("K");
    if (first.empty()) first = nextWrite(4);
    ASSERT_EQ(first, "TX1;");
    ASSERT_EQ(on.wait_for(100ms), std::future_status::timeout) << "keyed by an owed answer";
    pty.send("?");
    answer("TX1;", "?????");
    EXPECT_EQ(on.get(), -1);
    EXPECT_EQ(driver->getPtt(0), -1);

    // An owed answer that never comes holds a keying back no longer than
    // an answer may take.
    ASSERT_NO_FATAL_FAILURE(leaveOneAnswerOwed());
    on = later([&] { return driver->setPttOn(PTT_CAT_CMD, 0); });
    EXPECT_EQ(nextWrite(4), "TX1;");
    pty.send("K");
    EXPECT_EQ(on.get(), 0);
    EXPECT_TRUE(log.has("answers owed to earlier writes never came"));
    off = later([&] { return driver->setPttOff(PTT_CAT_CMD, 0); });
    answer("TX0;", "K");
    EXPECT_EQ(off.get(), 0);
}

TEST_F(CatDriverTest, ASetWithoutAPttCommandCannotKey) {
    set->hasPttCmd = false;
    openScripted(pty.path);
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
    EXPECT_TRUE(log.has("no PTT command for Test Radio"));
    EXPECT_EQ(driver->getPtt(0), -1);
    EXPECT_TRUE(quiet());
}

// Which write the ledger gives each answer to, for a radio that answers in
// order: the oldest write owed an answer of that kind (a refusal may answer
// either), the writes before it taken as lost.
TEST(AnswerLedger, GivesEachAnswerToTheOldestWriteItCanAnswer) {
    using Owed = drivers::AnswerLedger::Owed;
    constexpr int kAck = 1, kRefused = -1, kKeyed = 8, kUnkeyed = 9;
    struct Write {
        Owed owed;
        uint64_t series;
    };
    struct Given {
        uint64_t write;  // 0: dropped, no write is owed it
        bool certain;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::vector<int> answers;
        std::vector<Given> given;  // one per answer, in order
    };
    const Owed ack = Owed::acknowledgement, report = Owed::report;
    const std::vector<Case> cases{
        {"a late report of an earlier query is not the read-back of a later release",
         {{report, 1}, {ack, 2}, {report, 2}},
         {kUnkeyed, kAck, kKeyed},
         {{1, false}, {2, true}, {3, true}}},
        {"a lost release: the read-back's report settles it",
         {{ack, 2}, {report, 2}},
         {kKeyed, kAck},
         {{2, true}, {0, false}}},
        {"a refusal answers a query too",
         {{report, 1}, {ack, 2}},
         {kRefused, kAck},
         {{1, false}, {2, true}}},
        {"an acknowledgement another command may have drawn is uncertain",
         {{ack, 1}, {ack, 2}},
         {kAck, kAck},
         {{1, false}, {2, true}}},
        {"retries of one command: certain whichever of them it answers",
         {{ack, 1}, {ack, 1}, {ack, 1}},
         {kAck},
         {{1, true}}},
        {"an answer owed to no write is dropped",
         {},
         {kAck, kKeyed},
         {{0, false}, {0, false}}},
    };
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drivers::AnswerLedger ledger(SerialRadioDriver::kLateAnswerMs);
        for (const Write& w : c.writes) ledger.note(w.owed, w.series);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            ledger.put(c.answers[i]);
            const Given& want = c.given[i];
            std::optional<drivers::AnswerLedger::Answer> got;
            for (uint64_t s : {1u, 2u}) {
                if (!got) got = ledger.take(s, bus::now());
            }
            if (want.write == 0) {
                EXPECT_FALSE(got) << "answer " << i;
                continue;
            }
            ASSERT_TRUE(got) << "answer " << i;
            EXPECT_EQ(got->write, want.write) << "answer " << i;
            EXPECT_EQ(got->code, c.answers[i]);
            EXPECT_EQ(got->seriesCertain, want.certain) << "answer " << i;
        }
    }
}

// Acknowledgements without queries: a command not answered within the
// answer window is lost, and the next answer is the next command's.
TEST(AnswerLedger, TakesAnUnansweredCommandAsLostAfterItsWindow) {
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    drivers::AnswerLedger ledger(SerialRadioDriver::kOwedAnswerMs);
    ledger.note(drivers::AnswerLedger::Owed::acknowledgement, 1);
    clock.advance(std::chrono::milliseconds(SerialRadioDriver::kOwedAnswerMs + 1));
    const uint64_t second = ledger.note(drivers::AnswerLedger::Owed::acknowledgement, 2);
    ledger.put(1);
    EXPECT_FALSE(ledger.take(1, bus::now()));
    const auto got = ledger.take(2, bus::now());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->write, second);
    EXPECT_TRUE(got->seriesCertain);
}

TEST_F(CatDriverTest, ThePttQueryAsksTheRadio) {
    set->hasPttQuery = true;
    openScripted(pty.path);
    struct Case {
        const char* answer;  // to the one write of the query
        int ptt;
        bool error;
    };
    const Case cases[] = {
        {"T", 1, false},
        {"R", 0, false},
        // An acknowledgement (a late one, of an earlier command) is no PTT
        // report.
        {"KR", 0, false},
        // Refused: unknown, never "not keyed". The poll asks once, so that
        // the controller's loop is never held longer than its poll period.
        {"?", -1, true},
        {"T", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        log.clear();
        auto ptt = later([&] { return driver->getPtt(0); });
        ASSERT_EQ(pty.receive(4), "TX?;");
        pty.send(c.answer);
        EXPECT_EQ(ptt.get(), c.ptt);
        EXPECT_EQ(log.has("error when attempting to read PTT"), c.error);
        EXPECT_TRUE(quiet());
    }
}

TEST_F(CatDriverTest, ClosingReleasesTheTransmitterFirst) {
    openScripted(pty.path);
    keyByCat();

    auto closed = later([&] { return driver->closeDriver(); });
    answer("TX0;", "K");
    EXPECT_EQ(pty.receive(4), "AI0;");
    EXPECT_EQ(closed.get(), 0);
    EXPECT_EQ(driver->getPtt(0), -1);
    driver.reset();
    serial::Serial other(pty.path);  // the port was closed and freed
    EXPECT_TRUE(other.isOpen());
}

TEST_F(CatDriverTest, ClosingOrDeletingReleasesAKeyedLine) {
    serial::LineRecorder lines;
    serial::ScopedLineDriver useLines{lines};
    openScripted(pty.path);
    ASSERT_EQ(driver->setPttOn(PTT_CAT_DTR, 0), 0);
    EXPECT_EQ(driver->closeDriver(), 0);
    EXPECT_EQ(lines.level(pty.path, ControlLine::dtr), false);
    EXPECT_EQ(pty.receive(4), "AI0;");

    // Deleted without closeDriver.
    lines.clear();
    Pty second;
    driver = makeDriver();
    ASSERT_EQ(driver->changeRadio("Test Radio", 0), 0);
    auto args = openArgs(second.path);
    ASSERT_EQ(driver->openDriver(args), 0);
    ASSERT_EQ(driver->setPttOn(PTT_CAT_RTS, 0), 0);
    EXPECT_EQ(lines.level(second.path, ControlLine::rts), true);
    driver.reset();
    EXPECT_EQ(lines.level(second.path, ControlLine::rts), false);
}

// ---- the reader and the port across reopening ----

// Run under ThreadSanitizer: the port is closed, reopened and moved between
// devices while the reader is busy reading the bytes a radio keeps sending.
TEST_F(CatDriverTest, ReopeningWhileTheReaderReadsIsSafe) {
    bus::set_debug_enabled(false);
    Pty second;
    std::atomic<bool> feeding{true};
    std::thread radio([&] {
        // Acknowledgements, scan reports and noise, on both devices.
        const char bytes[] = "xKSsK.";
        for (int i = 0; feeding; ++i) {
            const std::string b(1, bytes[i % 6]);
            pty.send(b);
            second.send(b);
            std::this_thread::sleep_for(500us);
        }
    });

    for (int cycle = 0; cycle < 3; ++cycle) {
        driver = makeDriver(false);
        ASSERT_EQ(driver->changeRadio("Test Radio", 0), 0);
        for (int i = 0; i < 12; ++i) {
            auto args = openArgs(i % 2 ? second.path : pty.path);
            ASSERT_EQ(driver->openDriver(args), 0) << log.text();
            EXPECT_EQ(driver->setVfoMode(0), 0);
            std::this_thread::sleep_for(2ms);
        }
        if (cycle != 1) driver->closeDriver();  // once the destructor alone
        driver.reset();
    }
    feeding = false;
    radio.join();
    EXPECT_TRUE(takeRadioIfEvents().empty());
    EXPECT_FALSE(log.has("[ERROR]")) << log.text();
}

}  // namespace
