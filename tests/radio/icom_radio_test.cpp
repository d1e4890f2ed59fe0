// The Icom CI-V sets of the generic design through the real serial CAT
// driver, against a scripted CI-V radio on a pseudo-terminal, and through
// the radio controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "command_set_helpers.h"
#include "icom_test_support.h"
#include "radio_type_fixture.h"
#include "radioeventmsg.pb.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::ElementsAre;

namespace {

class IcomRadioTest : public SerialDriverTest {
protected:
    void play(CivRadio& civ) {
        SerialDriverTest::play('\xFD', [&civ](const std::string& f) { return civ.answer(f); });
    }
};

TEST_F(IcomRadioTest, AFrequencyIsAcknowledgedOnce) {
    CivRadio civ(0x94);
    play(civ);
    ASSERT_EQ(open("Icom Generic", 0x94), 0);
    EXPECT_EQ(driver->setFrequency(14074000.0, 0), 1);
    EXPECT_THAT(hex_frames(radio->heard()), ElementsAre("FE FE 94 E0 05 00 40 07 14 00 FD"));
    EXPECT_FALSE(log.has("UNEXPECTED")) << log.text();
}

TEST_F(IcomRadioTest, ARadioThatRefusesIsReportedAsNotResponding) {
    CivRadio civ(0x94);
    civ.refuses = true;
    play(civ);
    ASSERT_EQ(open("Icom Generic", 0x94), 0);
    {
        ClockTicker ticker(clock);
        EXPECT_EQ(driver->setFrequency(14074000.0, 0), -1);
    }
    EXPECT_EQ(radio->awaitCount(std::string("\xFE\xFE\x94\xE0\x05\x00\x40\x07\x14\x00\xFD", 11), 6),
              6u);
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
    bool warned = false;
    while (!mailbox::radio_if_events.empty()) {
        std::string text;
        mailbox::radio_if_events.get(text);
        RadioEventMsg e;
        ASSERT_TRUE(e.ParseFromString(text));
        warned = warned || e.type() == RADIO_IF_WARN;
    }
    EXPECT_TRUE(warned);
}

TEST_F(IcomRadioTest, TheIc706mkiiCannotBeKeyedByCat) {
    CivRadio civ(0x48);
    play(civ);
    ASSERT_EQ(open("Icom IC706MKII"), 0);
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
    EXPECT_TRUE(log.has("no PTT command for Icom IC706MKII"));
}

// ---- through the radio controller ----

class IcomControllerTest : public RadioTypeFixture {
protected:
    // The open ends with the data-mode commands, which the driver does not
    // wait on: they may still reach the radio after the test forgot what it
    // heard, so only the frequency frame is counted.
    static void expectTunedOnce(ScriptedRadio& radio, const std::string& frequency_frame) {
        const auto frames = hex_frames(radio.heard());
        EXPECT_EQ(std::count(frames.begin(), frames.end(), frequency_frame), 1)
            << ::testing::PrintToString(frames);
    }
};

TEST_F(IcomControllerTest, OpensTheGenericSetAtItsAddressAndTunesIt) {
    CivRadio civ(0x94);
    ScriptedRadio radio(pty_, '\xFD', [&civ](const std::string& f) { return civ.answer(f); });
    startWith("Icom Generic@94");
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    EXPECT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    radio.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    expectTunedOnce(radio, "FE FE 94 E0 05 00 40 07 14 00 FD");
}

TEST_F(IcomControllerTest, TheIc7200PresetAddressIsUsedForFF) {
    CivRadio civ(0x76);
    ScriptedRadio radio(pty_, '\xFD', [&civ](const std::string& f) { return civ.answer(f); });
    startWith("Icom IC7200@FF");
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    radio.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    expectTunedOnce(radio, "FE FE 76 E0 05 00 40 07 14 00 FD");
}

}  // namespace
