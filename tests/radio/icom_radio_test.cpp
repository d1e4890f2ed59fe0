// The Icom CI-V sets of the generic design through the real serial CAT
// driver, against a scripted CI-V radio on a pseudo-terminal, and through
// the radio controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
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

// Engine time measured to within a step.
constexpr int kFineStepMs = 5;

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
        ClockTicker ticker(clock, pty);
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

std::string text_of_hex(const std::string& hex) { return text_of(from_hex(hex)); }

// A CI-V radio that answers the data-mode frame (1A) and the frequency
// frame (05) as a case says, and everything else with OK.
class ChoosyCivRadio {
public:
    enum class Reply { ok, refused, silent, late };

    ChoosyCivRadio(unsigned char address, Reply dataMode, Reply frequency)
        : address_(address), dataMode_(dataMode), frequency_(frequency) {}

    std::string answer(const std::string& frame) {
        if (frame.size() < 6 || static_cast<unsigned char>(frame[2]) != address_) return "";
        const std::string from = {'\xFE', '\xFE', '\xE0', static_cast<char>(address_)};
        Reply reply = Reply::ok;
        if (frame[4] == '\x1A') reply = dataMode_;
        if (frame[4] == '\x05') reply = frequency_;
        switch (reply) {
            case Reply::refused:
                return from + "\xFA\xFD";
            case Reply::silent:
                return "";
            case Reply::late:
                // Long after the first frame's OK, as a slow radio answers.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return from + "\xFB\xFD";
            case Reply::ok:
                break;
        }
        return from + "\xFB\xFD";
    }

private:
    const unsigned char address_;
    const Reply dataMode_;
    const Reply frequency_;
};

// The sets whose mode command writes a mode frame and a data-mode frame:
// each frame waits for its own reply, so a refused or unanswered data-mode
// frame fails the mode, and its late OK is not taken for the answer to the
// next command.
TEST_F(IcomRadioTest, EachFrameOfAModeCommandWaitsForItsOwnReply) {
    using Reply = ChoosyCivRadio::Reply;
    struct Set {
        const char* name;
        unsigned char address;
        std::string dataModeFrame;  // "USB" with the data-mode flag set
    };
    const std::vector<Set> sets{
        {"Icom Generic", 0x94, "FE FE 94 E0 1A 06 01 FD"},
        {"Icom IC7100", 0x88, "FE FE 88 E0 1A 06 01 FD"},
        {"Icom IC7200", 0x76, "FE FE 76 E0 1A 04 01 01 FD"},
    };
    struct Case {
        const char* what;
        Reply dataMode;
        Reply frequency;
        int mode;                  // what setMode reports
        std::size_t dataModeWrites;
        int tune;                  // what setFrequency reports afterwards
    };
    const std::vector<Case> cases{
        {"both frames confirmed", Reply::ok, Reply::ok, 1, 1, 1},
        {"data mode refused", Reply::refused, Reply::ok, -1, 6, 1},
        {"data mode unanswered", Reply::silent, Reply::ok, -1, 6, 1},
        {"data mode confirmed late, frequency refused", Reply::late, Reply::refused, 1, 1, -1},
    };
    for (const Set& set : sets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(set.name) + ": " + c.what);
            TearDown();
            driver = std::make_unique<SerialRadioDriver>();
            ChoosyCivRadio civ(set.address, c.dataMode, c.frequency);
            SerialDriverTest::play('\xFD', [&civ](const std::string& f) { return civ.answer(f); });
            ASSERT_EQ(open(set.name, set.address), 0);
            {
                // Only a silent radio needs the clock moved on: every other
                // answer comes before the driver gives up.
                std::optional<ClockTicker> ticker;
                if (c.dataMode == Reply::silent) ticker.emplace(clock, pty);
                EXPECT_EQ(driver->setMode("USB", 0), c.mode);
            }
            const std::string modeFrame = frame(hex_of({set.address}).c_str(), "06 01");
            EXPECT_EQ(radio->awaitCount(text_of_hex(modeFrame), 1), 1u);
            EXPECT_EQ(radio->awaitCount(text_of_hex(set.dataModeFrame), c.dataModeWrites),
                      c.dataModeWrites);
            // A frame the radio never answered may still be answered within
            // its answer window, and an answer meanwhile may be its: only
            // once the window has passed is the next command's answer its own.
            if (c.dataMode == Reply::silent)
                clock.advance(std::chrono::milliseconds(SerialRadioDriver::kOwedAnswerMs + 1));
            EXPECT_EQ(driver->setFrequency(14074000.0, 0), c.tune);
            // The answer to a command's last write is not awaited: a
            // refusal of it may still cost the next command one more write.
            const std::size_t tunes = c.tune < 0 ? 6 : 1;
            const std::size_t heard = radio->awaitCount(
                text_of_hex(frame(hex_of({set.address}).c_str(), "05 00 40 07 14 00")), tunes);
            EXPECT_GE(heard, tunes);
            EXPECT_LE(heard, tunes + (c.dataMode == Reply::refused ? 1 : 0));
            // The radio's thread answers from this round's radio.
            radio.reset();
        }
    }
}

// A radio that acknowledges 120 to 200 ms after each frame (inside a
// command's wait, beyond what one retry of a release waits) and misses the
// first release: the release is sent again once every poll period, as the
// controller retries a release it owes, and the acknowledgement of any of
// its writes confirms it, also one that comes after its own retry gave up.
// Only the acknowledgement of a release confirms it: one owed to the keying
// never does.
TEST_F(IcomRadioTest, ASlowAcknowledgementConfirmsARetriedRelease) {
    struct Case {
        int lateMs;
        int lostReleases;  // the first this many release frames never reach the radio
    };
    const std::string release("\xFE\xFE\x94\xE0\x1C\x00\x00\xFD", 8);
    ClockTicker ticker(clock, pty, kFineStepMs);
    for (const Case c : {Case{120, 1}, Case{200, 1}, Case{200, 2}, Case{120, 0}}) {
        SCOPED_TRACE(std::to_string(c.lateMs) + " ms, " + std::to_string(c.lostReleases) +
                     " releases lost");
        TearDown();
        driver = std::make_unique<SerialRadioDriver>();
        CivRadio civ(0x94);
        std::atomic<int> releases{0};
        SerialDriverTest::play('\xFD', [&](const std::string& f) -> std::string {
            if (f == release && releases++ < c.lostReleases) return "";
            return civ.answer(f);
        });
        ASSERT_EQ(open("Icom Generic", 0x94), 0);
        radio->lateMs = c.lateMs;
        ASSERT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
        ASSERT_TRUE(civ.keyed);
        int released = -1;
        int tries = 0;
        while (released != 0 && tries < 20) {
            ++tries;
            released = driver->retryPttOff(PTT_CAT_CMD, 0);
            if (released == 0) {
                EXPECT_FALSE(civ.keyed) << "released while the radio transmits";
                break;
            }
            EXPECT_EQ(released, RadioDriver::kPttUnconfirmed);
            // The next try comes a poll period later.
            bus::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_EQ(released, 0);
        EXPECT_LE(tries, c.lostReleases + 2);
        EXPECT_FALSE(civ.keyed);
        // Closed while the clock runs: a release still owed is tried in full.
        driver->closeDriver();
        // The radio's thread answers from this round's radio and count.
        radio.reset();
    }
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

// A frequency above what the set can send: refused with its reason, the
// radio stays where it was and says so, and the next keying sends nothing
// but the keying itself and its read-back, on the frequency the events
// reported.
TEST_F(IcomControllerTest, AFrequencyTheSetCannotSendIsRefusedAndNothingMovesWithIt) {
    CivRadio civ(0x94);
    ScriptedRadio radio(pty_, '\xFD', [&civ](const std::string& f) { return civ.answer(f); });
    startWith("Icom IC7300@94");
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(7074000.0), OK) << log_.text();
    drainRadioEvents();
    radio.forget();

    RadioControllerCtrlMsg tune = request(SET_FREQUENCY);
    tune.set_frequency(60000000.0);
    EXPECT_EQ(ask(tune).type(), ERR);
    EXPECT_EQ(RadioControllerProbe::frequency(*controller_), 7074000.0);
    EXPECT_THAT(keyingEvents(),
                ElementsAre(Event{RADIO_IF_WARN, "The radio cannot be tuned to 60000.000 kHz.", false}));
    EXPECT_TRUE(log_.has("Icom IC7300 cannot tune to 60000000 Hz")) << log_.text();

    EXPECT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    EXPECT_THAT(hex_frames(radio.heard()),
                ElementsAre("FE FE 94 E0 1C 00 01 FD", "FE FE 94 E0 1C 00 FD"));
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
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
