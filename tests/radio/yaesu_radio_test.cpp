// The Yaesu text sets through the real serial CAT driver, against a scripted
// radio on a pseudo-terminal, and through the radio controller.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/serial_radio_driver.h"
#include "keying_fakes.h"
#include "pty.h"
#include "radio/serial_lines.h"
#include "radio_type_fixture.h"
#include "command_set_helpers.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::ElementsAre;

namespace {

// A Yaesu text radio: silent on set commands, answering each read query
// with the value last set in the digits it came with, and "?;" to any other
// command.
class YaesuRadio {
public:
    // Set before the radio plays.
    bool ft991a = false;                 // reads FT2 and FT3 back as FT0 and FT1
    // Left empty, any frequency is stored as sent.
    std::optional<long> highestHz;       // clamps a higher frequency
    // While set, "TX1;" is accepted without a reply but has no effect, so a following "TX;" still
    // reads "TX0;".
    std::atomic<bool> refusesToKey{false};
    // Follows the TX1; and TX0; commands, and tests also write it directly to act as the operator
    // at the radio.
    std::atomic<bool> transmitting{false};  // what TX; reports
    // Keyed at the radio (microphone, data jack, RTS/DTR): TX; reports 2.
    std::atomic<bool> keyedAtRadio{false};

    // Takes one command with its terminator and returns the reply, empty for silence. An exact
    // query is answered from the stored values, a query followed by digits is stored as a setting,
    // and anything else is refused and counted.
    std::string answer(const std::string& command) {
        const std::string body = command.substr(0, command.size() - 1);
        std::lock_guard<std::mutex> g(lock_);
        // Handled apart from the stored values because the state lives in the flags. Keying at the
        // radio wins: with both flags set the answer is "TX2;".
        if (body == "TX") return keyedAtRadio ? "TX2;" : transmitting ? "TX1;" : "TX0;";
        // A value that was never set reads back empty, so "FA" at the start yields "FA;". Stored
        // digits come back in the same width.
        for (const char* query : {"FA", "MD0", "AG0", "GT0", "AI", "FR", "FT"})
            if (body == query) return body + values_[body] + ";";
        // The longest query that the command extends is the setting.
        std::string setting;
        // TX is in this list but not in the one above, as only its setting form is still open
        // here. "MD02" splits into "MD0" and "2". No entry begins another at present, so the
        // length comparison matters only once such an entry is added.
        for (const char* query : {"FA", "MD0", "AG0", "GT0", "AI", "FR", "FT", "TX"}) {
            const std::string q = query;
            // The command must be strictly longer than the query, so a setting has at least one
            // character of value.
            if (body.size() > q.size() && body.compare(0, q.size(), q) == 0 &&
                q.size() > setting.size())
                setting = q;
        }
        // The count lets a test show that the driver sent nothing this radio does not know.
        if (setting.empty()) {
            ++refusals;
            return "?;";
        }
        std::string value = body.substr(setting.size());
        // The substitution happens when storing, so a later "FT;" after "FT3;" answers "FT1;".
        if (setting == "FT" && ft991a && (value == "2" || value == "3"))
            value = value == "2" ? "0" : "1";
        if (setting == "FA" && highestHz) value = clamped(value, *highestHz);
        if (setting == "TX") {
            // Any value other than "1" unkeys. The return below keeps TX out of values_.
            transmitting = value == "1" && !refusesToKey;
            return "";
        }
        values_[setting] = value;
        return "";
    }

    std::atomic<int> refusals{0};

private:
    // Keeps the width of the field: "14074000" limited to 7300000 becomes "07300000", and a
    // nine-digit field becomes "007300000". The min keeps the unsigned subtraction from wrapping
    // when the limit has more digits than the field. Text without leading digits parses as 0 and
    // is returned as it came.
    static std::string clamped(const std::string& digits, long highest) {
        long hz = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), hz);
        if (hz <= highest) return digits;
        std::string text = std::to_string(highest);
        return std::string(digits.size() - std::min(digits.size(), text.size()), '0') + text;
    }

    // Guards values_; the flags and the refusal counter are atomic instead, since tests read and
    // write them without this lock.
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

class YaesuRadioTest : public SerialDriverTest {
protected:
    void play() {
        // The qualified name is needed because this play hides the inherited one. Options such as
        // ft991a have to be set before the call.
        SerialDriverTest::play(';', [this](const std::string& c) { return yaesu.answer(c); });
    }
    YaesuRadio yaesu;
};

struct open_case {
    const char* set;
    const char* frequency;  // the set command of 14.074 MHz
};

void PrintTo(const open_case& c, std::ostream* os) { *os << c.set; }

class YaesuReadBackSets : public YaesuRadioTest, public ::testing::WithParamInterface<open_case> {};

TEST_P(YaesuReadBackSets, OpenWithTheirCustomOpenAndHaveAFrequencyConfirmed) {
    yaesu.ft991a = std::string(GetParam().set) == "Yaesu FT991A";
    play();
    ASSERT_EQ(open(GetParam().set), 0) << log.text();
    // The driver returns 1 when the read-back matches, 0 when a command is written without
    // confirmation, and -1 when it fails.
    EXPECT_EQ(driver->setFrequency(14074000.0, 0), 1) << log.text();
    EXPECT_EQ(driver->setMode("USB", 0), 1);
    EXPECT_EQ(driver->setVfoMode(0), 1);
    EXPECT_EQ(driver->setAgc("AGC-S", 0), 1);
    // A subset is enough here, because mode, VFO and AGC add commands of their own to the list.
    EXPECT_THAT(radio->heard(),
                ::testing::IsSupersetOf({std::string("AI0;"), std::string("AI;"),
                                         std::string(GetParam().frequency), std::string("FA;")}));
    EXPECT_EQ(radio->heard().front(), "AI0;");
    EXPECT_EQ(yaesu.refusals, 0);
    EXPECT_FALSE(log.has("NO_RESPONSE"));
}

// The sets differ in the width of the frequency: eight digits for Generic, FT2000 and FTdx3000d,
// nine for the other three.
INSTANTIATE_TEST_SUITE_P(Models, YaesuReadBackSets,
                         ::testing::Values(open_case{"Yaesu Generic", "FA14074000;"},
                                           open_case{"Yaesu FT991A", "FA014074000;"},
                                           open_case{"Yaesu FT2000", "FA14074000;"},
                                           open_case{"Yaesu FTdx10", "FA014074000;"},
                                           open_case{"Yaesu FT710", "FA014074000;"},
                                           open_case{"Yaesu FTdx3000d", "FA14074000;"}),
                         [](const auto& info) {
                             std::string name = info.param.set;
                             // Test names may not contain spaces, so "Yaesu FT991A" becomes
                             // "YaesuFT991A".
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char c) { return !std::isalnum(c); }),
                                        name.end());
                             return name;
                         });

TEST_F(YaesuRadioTest, ARadioThatClampsTheFrequencyIsReportedAsNotResponding) {
    // 14074000 is stored as 07300000 and the read-back never matches, whereas the 7074000 used at
    // the end lies below the limit and is kept.
    yaesu.highestHz = 7300000;
    play();
    ASSERT_EQ(open("Yaesu Generic"), 0);
    {
        // The inner scope ends the ticker with the failing call, so the later confirmed request
        // runs without it.
        ClockTicker ticker(clock, pty);
        EXPECT_EQ(driver->setFrequency(14074000.0, 0), -1);
    }
    // Six writes are the first attempt plus the five retries named in the log.
    EXPECT_EQ(radio->awaitCount("FA14074000;", 6), 6u);
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
    EXPECT_TRUE(eventually([&] { return log.has("UNEXPECTED: 0 expecting: 1"); })) << log.text();
    // A frequency the radio takes is still confirmed.
    EXPECT_EQ(driver->setFrequency(7074000.0, 0), 1);
}

TEST_F(YaesuRadioTest, TheFt991aPttQueryFollowsTheRadio) {
    yaesu.ft991a = true;
    play();
    ASSERT_EQ(open("Yaesu FT991A"), 0);
    // Keying returns 0 on success, also on this set where it is confirmed, unlike setFrequency
    // with its 1. The checks that follow change the radio's state behind the driver, so getPtt has
    // to ask the radio and cannot repeat the last command.
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    EXPECT_TRUE(yaesu.transmitting);
    EXPECT_EQ(driver->getPtt(0), 1);
    // The operator releases the transmitter at the radio.
    yaesu.transmitting = false;
    EXPECT_EQ(driver->getPtt(0), 0);
    yaesu.transmitting = true;
    EXPECT_EQ(driver->getPtt(0), 1);
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    EXPECT_EQ(driver->getPtt(0), 0);
    EXPECT_FALSE(log.has("error when attempting to read PTT")) << log.text();
}

// "TX2;" is the transmitter on, keyed at the radio: one query, one answer.
TEST_F(YaesuRadioTest, ARadioKeyedAtItsFrontReadsAsKeyed) {
    for (const char* name : {"Yaesu FT991A", "Yaesu FT2000"}) {
        SCOPED_TRACE(name);
        yaesu.ft991a = std::string(name) == "Yaesu FT991A";
        yaesu.keyedAtRadio = true;
        play();
        ASSERT_EQ(open(name), 0);
        // Drops the opening traffic, so the exact match below proves that a single query was sent.
        radio->forget();
        EXPECT_EQ(driver->getPtt(0), 1);
        EXPECT_THAT(radio->heard(), ElementsAre("TX;"));
        yaesu.keyedAtRadio = false;
        EXPECT_EQ(driver->getPtt(0), 0);
        EXPECT_FALSE(log.has("error when attempting to read PTT")) << log.text();
        EXPECT_FALSE(log.has("NO_RESPONSE"));
        // Closes the port, drops the scripted radio and makes a new driver, so the second set
        // starts without any state from the first.
        driver->closeDriver();
        radio.reset();
        driver = std::make_unique<SerialRadioDriver>();
    }
}

TEST_F(YaesuRadioTest, AnFt991aThatWillNotKeyFailsTheKeying) {
    yaesu.ft991a = true;
    yaesu.refusesToKey = true;
    play();
    ASSERT_EQ(open("Yaesu FT991A"), 0);
    {
        ClockTicker ticker(clock, pty);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
    }
    // The radio swallows each "TX1;" and keeps reading back "TX0;", which costs the first attempt
    // and five retries before the call gives up with -1.
    EXPECT_EQ(radio->awaitCount("TX1;", 6), 6u);
    EXPECT_TRUE(eventually(
        [&] { return log.has("PTT command not confirmed, the radio reads back TX0;"); }));
    EXPECT_EQ(driver->getPtt(0), 0);
}

TEST_F(YaesuRadioTest, TheFt891WritesOnceAndNeverWaits) {
    play();
    ASSERT_EQ(open("Yaesu FT891"), 0);
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    // Written and not confirmed: no frequency is recorded.
    EXPECT_EQ(driver->setFrequency(14074000.0, 0), 0);
    // The calls return without an answer from the radio, so the bytes may still be on their way
    // when the last one is done. Waiting for three commands avoids reading the list too early.
    ASSERT_TRUE(radio->awaitCommands(3));
    // The list is exact and starts with "TX1;", so opening this set sends nothing, unlike the sets
    // that begin with "AI0;".
    EXPECT_THAT(radio->heard(), ElementsAre("TX1;", "TX0;", "FA014074000;"));
    EXPECT_EQ(yaesu.refusals, 0);
}

// ---- binary sets ----

std::string hex(const std::string& bytes) {
    // Goes through unsigned char so that a byte such as 0x88, negative where char is signed, is
    // formatted as 88.
    return hex_of(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

TEST_F(SerialDriverTest, BinaryFramesAreWrittenOnceAndNeverConfirmed) {
    for (const char* name : {"Yaesu FT897", "Yaesu FT857", "Yaesu FT-100D"}) {
        // A silent radio: every request still returns 0.
        playFrames(5, [](const std::string&) { return std::string(); });
        ASSERT_EQ(open(name), 0) << name;
        EXPECT_EQ(driver->setFrequency(14074000.0, 0), 0);
        EXPECT_EQ(driver->setMode("LSB", 0), 0);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
        EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
        // Nothing is confirmed, so the test has to wait for all four frames before it compares
        // them.
        ASSERT_TRUE(radio->awaitCommands(4)) << name;
        std::vector<std::string> frames;
        for (const auto& f : radio->heard()) frames.push_back(hex(f));
        if (std::string(name) == "Yaesu FT-100D") {
            EXPECT_THAT(frames, ElementsAre("00 74 40 01 0A", "00 00 00 00 0C", "00 00 00 01 0F",
                                            "00 00 00 00 0F"));
        } else {
            // The two sets differ only in the mode frame: set to LSB in the initial data mode, the
            // FT857 sends 0A and the FT897 sends 00.
            EXPECT_THAT(frames, ElementsAre("01 40 74 00 01", std::string(name) == "Yaesu FT857"
                                                                  ? "0A 00 00 00 07"
                                                                  : "00 00 00 00 07",
                                            "00 00 00 00 08", "00 00 00 00 88"));
        }
        driver->closeDriver();
        radio.reset();
        driver = std::make_unique<SerialRadioDriver>();
    }
}

// ---- through the radio controller ----

class YaesuControllerTest : public RadioTypeFixture {
protected:
    // Outlives the ScriptedRadio that each test creates as a local and whose callback reaches it
    // through this.
    YaesuRadio yaesu_;
};

TEST_F(YaesuControllerTest, OpensAnFt991aAndTunesIt) {
    yaesu_.ft991a = true;
    // Has to be listening before OPEN_DRIVER is sent, because the open itself exchanges commands
    // with the radio.
    ScriptedRadio radio(pty_, ';', [this](const std::string& c) { return yaesu_.answer(c); });
    startWith("Yaesu FT991A@FF");
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    EXPECT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    // Guards the two index accesses below. The open first switches AI off and then reads it back.
    ASSERT_GE(radio.heard().size(), 2u);
    EXPECT_EQ(radio.heard()[0], "AI0;");
    EXPECT_EQ(radio.heard()[1], "AI;");

    radio.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    // Exactly one write and one read-back: the first answer already matches, so there is no retry.
    EXPECT_THAT(radio.heard(), ElementsAre("FA014074000;", "FA;"));
}

// Keyed by RTS, the FT-991A reports "TX2;": the poll hears this station's
// keying, not its end. Released, a radio still keyed at its microphone is
// reported and stays the operator's.
TEST_F(YaesuControllerTest, AnFt991aKeyedByRtsStaysKeyedThroughThePoll) {
    // Declared before useLines, which refers to it, and so destroyed after it.
    serial::LineRecorder lines;
    serial::ScopedLineDriver useLines{lines};
    yaesu_.ft991a = true;
    ScriptedRadio radio(pty_, ';', [this](const std::string& c) { return yaesu_.answer(c); });
    startWith("Yaesu FT991A@FF", "RTS");
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();
    // The result is dropped on purpose: events from opening and tuning must not show up in the
    // checks below.
    keyingEvents();

    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    EXPECT_EQ(lines.level(pty_.path, serial::ControlLine::rts), true);
    // The recorder only notes the RTS change and the scripted radio does not see it, so the test
    // sets the radio's side by hand.
    yaesu_.keyedAtRadio = true;
    radio.forget();
    // Eight steps of 251 ms move the clock by about two seconds, in which at least four "TX;"
    // polls must have been heard.
    for (int i = 0; i < 8; ++i) advance(251ms);
    const auto heard = radio.heard();
    EXPECT_GE(std::count(heard.begin(), heard.end(), "TX;"), 4);
    // Other events may occur, but one of type PTT must not say off while the station is keying.
    for (const auto& e : keyingEvents()) EXPECT_TRUE(e.type != PTT || e.ptt) << e.status;
    EXPECT_EQ(logged("off while this station keys it"), 0u) << log_.text();
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));

    // keyedAtRadio stays true, so from here on the radio plays one that is still held at its
    // microphone.
    ASSERT_EQ(ask(request(PTT_OFF)).type(), OK) << log_.text();
    EXPECT_EQ(lines.level(pty_.path, serial::ControlLine::rts), false);
    std::vector<bool> reported;
    for (int i = 0; i < 4; ++i) {
        advance(251ms);
        for (const auto& e : keyingEvents())
            if (e.type == PTT) reported.push_back(e.ptt);
    }
    // First the end of this station's keying, then the transmitter still being on. Later polls
    // find the same state and must add nothing, and the log line below appears just once for the
    // same reason.
    EXPECT_EQ(reported, (std::vector<bool>{false, true}));
    EXPECT_EQ(logged("the radio reports its transmitter on, not keyed by this station"), 1u);
    // Reporting the radio as on does not make the controller take over the keying; its own state
    // remains off.
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
}

}  // namespace

namespace {

TEST_F(YaesuControllerTest, OpensAnFt857WithoutAnOpenCommandAndTunesIt) {
    // The explicit size_t selects framing by length, five bytes per command, rather than by a
    // terminator character as in the text sets.
    ScriptedRadio radio(pty_, std::size_t{5}, [](const std::string&) { return std::string(); });
    startWith("Yaesu FT857@FF");
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    EXPECT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    // The open sequence: PTT off, then the mode (data mode, "UNK").
    ASSERT_TRUE(radio.awaitCommands(2));
    std::vector<std::string> frames;
    for (const auto& f : radio.heard()) frames.push_back(hex(f));
    EXPECT_THAT(frames, ElementsAre("00 00 00 00 88", "0A 00 00 00 07"));

    radio.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    // With no answer to wait for, OK can come before the frame has reached the radio.
    ASSERT_TRUE(radio.awaitCommands(1));
    EXPECT_EQ(hex(radio.heard().at(0)), "01 40 74 00 01");
}

}  // namespace
