// The Codan CICS set through the real serial CAT driver, against a scripted
// radio on a pseudo-terminal. The set is not in the driver's list, so the
// driver is built with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bus/log.h"
#include "commands/codan_cics.h"
#include "commands/none.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

// A Codan radio: "OK" to its settings, its frequency line to "freq", and
// its PTT state line to the PTT commands.
class CodanRadio {
public:
    std::atomic<bool> keyReportsData{true};  // "PTT: ON, DATA" or just "PTT: ON"

    std::string answer(std::string command) {
        while (!command.empty() && command.front() == '\n') command.erase(0, 1);
        const std::string body = command.substr(0, command.size() - 1);
        std::lock_guard<std::mutex> g(lock_);
        if (body.empty()) return "";
        if (body.rfind("freq ", 0) == 0) {
            kilohertz_ = body.substr(5);
            return "FREQ: " + kilohertz_ + " RX\r\n";
        }
        if (body == "freq") return "FREQ: " + kilohertz_ + "\r\n";
        if (body == "ptt on") {
            keyed_ = true;
            return keyReportsData ? "PTT: ON, DATA\r\n" : "PTT: ON\r\n";
        }
        if (body == "ptt off") {
            keyed_ = false;
            return "";
        }
        if (body == "ptt") return keyed_ ? "PTT: ON\r\n" : "PTT: OFF\r\n";
        return "OK\r\n";
    }

private:
    std::mutex lock_;
    std::string kilohertz_ = "7150.0";
    bool keyed_ = false;
};

class CodanRadioTest : public SerialDriverTest {
protected:
    void SetUp() override {
        SerialDriverTest::SetUp();
        std::vector<std::unique_ptr<RadioCommand>> sets;
        sets.push_back(std::make_unique<None>());
        auto codanSet = std::make_unique<CodanCics>();
        set = codanSet.get();
        sets.push_back(std::move(codanSet));
        driver = std::make_unique<SerialRadioDriver>(std::move(sets));
        bus::set_debug_enabled(true);
        play('\r', [this](const std::string& c) { return codan.answer(c); });
        ASSERT_EQ(open("Codan CICS", 0), 0) << log.text();
        // The open is confirmed by the first "OK"; the rest of it follows.
        ASSERT_TRUE(radio->awaitCommands(4));
    }
    void TearDown() override {
        SerialDriverTest::TearDown();
        bus::set_debug_enabled(false);
    }

    CodanRadio codan;
    CodanCics* set = nullptr;
};

TEST_F(CodanRadioTest, OpensWithItsCustomOpenConfirmed) {
    EXPECT_THAT(radio->heard(), ::testing::ElementsAre("\r", "echo off\r", "scan off\r",
                                                       "echo off\r"));
    EXPECT_FALSE(log.has("NO_RESPONSE")) << log.text();
    EXPECT_EQ(driver->setFrequency(14074000.0, 0), 1);
}

TEST_F(CodanRadioTest, AChannelChangeMakesTheReaderAskForTheFrequency) {
    CaptureStdout();
    pty.send("CHAN: 5\r\n");
    EXPECT_TRUE(eventually([&] { return set->getFrequency() == 7150000.0; }));
    const std::string printed = GetCapturedStdout();
    EXPECT_NE(printed.find("DEBUG: QUERY FREQUENCY\n"), std::string::npos) << printed;
    EXPECT_EQ(radio->count("freq\r"), 1u);
    std::string channel;
    set->getChannelName(channel);
    EXPECT_EQ(channel, "5\r\n");
}

TEST_F(CodanRadioTest, TheRadiosScanReportsSetAndClearTheScanningFlag) {
    pty.send("SCAN: ON, 5\r\n");
    ASSERT_TRUE(eventually([&] { return log.has("SCAN ON"); }));
    radio->forget();
    // Already scanning: nothing is sent.
    EXPECT_EQ(driver->setHwScan(true, 0), 0);
    pty.send("SCAN: OFF\r\n");
    ASSERT_TRUE(eventually([&] { return log.has("SCAN OFF"); }));
    EXPECT_EQ(driver->setHwScan(true, 0), 1);
    EXPECT_THAT(radio->heard(), ::testing::ElementsAre("scan on\r"));
}

TEST_F(CodanRadioTest, KeyingIsConfirmedOnlyByTheDataPttLine) {
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    codan.keyReportsData = false;
    {
        ClockTicker ticker(clock, pty);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
    }
    EXPECT_EQ(radio->awaitCount("ptt on\r", 7), 7u);
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
}

}  // namespace
