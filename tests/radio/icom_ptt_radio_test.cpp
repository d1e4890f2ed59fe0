// The PTT query of the IC-7300 family and the F8101 through the real serial
// CAT driver against a scripted radio, and the radio controller's keyed
// poll that relies on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "command_set_helpers.h"
#include "icom_test_support.h"
#include "radio_type_fixture.h"
#include "radio/serial_lines.h"
#include "radioeventmsg.pb.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::ElementsAre;

namespace {

// Engine time measured to within a step.
constexpr int kFineStepMs = 5;

class IcomPttRadioTest : public SerialDriverTest {
protected:
    void play(CivRadio& civ) {
        SerialDriverTest::play('\xFD', [&civ](const std::string& f) { return civ.answer(f); });
    }
};

struct query_case {
    const char* set;
    unsigned char address;
    bool f8101;
};

void PrintTo(const query_case& c, std::ostream* os) { *os << c.set; }

class IcomPttQuery : public IcomPttRadioTest, public ::testing::WithParamInterface<query_case> {};

TEST_P(IcomPttQuery, ReadsTheRadiosStateNotTheDriversFlag) {
    const auto& c = GetParam();
    CivRadio civ(c.address, c.f8101);
    play(civ);
    ASSERT_EQ(open(c.set), 0);
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    EXPECT_TRUE(civ.keyed);
    EXPECT_EQ(driver->getPtt(0), 1);
    // Released at the radio: the driver still thinks it keyed.
    civ.keyed = false;
    EXPECT_EQ(driver->getPtt(0), 0);
    civ.keyed = true;
    EXPECT_EQ(driver->getPtt(0), 1);
    // A reply the set cannot read: unknown. A garbled reply answers the
    // query as a refusal would, and the poll asks once.
    civ.garblesPttQuery = true;
    const int asked = civ.pttQueries;
    EXPECT_EQ(driver->getPtt(0), -1);
    EXPECT_TRUE(log.has("error when attempting to read PTT"));
    EXPECT_EQ(civ.pttQueries, asked + 1);
    civ.garblesPttQuery = false;
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    EXPECT_FALSE(civ.keyed);
    EXPECT_EQ(driver->getPtt(0), 0);
}

// The radio misses the first release and sends instead the late answer to
// a PTT query that the driver gave up on: "keyed". That must not pass for
// the release's confirmation, or the driver would report a transmitter
// released that is still on the air.
TEST_P(IcomPttQuery, ALateKeyedReportIsNoConfirmationOfARelease) {
    const auto& c = GetParam();
    CivRadio civ(c.address, c.f8101);
    const std::string release = c.f8101 ? std::string("\x1A\x37\x00\x00", 4) : std::string("\x1C\x00\x00", 3);
    const std::string keyedReport = c.f8101 ? std::string("\x1A\x37\x00\x02", 4) : std::string("\x1C\x00\x01", 3);
    const std::string from = {'\xFE', '\xFE', '\xE0', static_cast<char>(c.address)};
    std::atomic<int> releases{0};
    SerialDriverTest::play('\xFD', [&](const std::string& f) {
        if (f.size() > 5 && f.substr(4, f.size() - 5) == release && releases++ == 0)
            return f + from + keyedReport + "\xFD";
        return civ.answer(f);
    });
    ASSERT_EQ(open(c.set), 0);
    ASSERT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    ASSERT_TRUE(civ.keyed);

    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    // A "keyed" report still on its way when the next round reads back may
    // cost one more write, never a release counted early.
    EXPECT_GE(releases, 2);
    EXPECT_FALSE(civ.keyed);
    EXPECT_EQ(driver->getPtt(0), 0);
}

// The radio answers the first PTT query after the keying "not keyed" (it
// has not switched yet). That answer is the radio's, not the driver's
// record: closing the driver still releases the transmitter it keyed.
TEST_P(IcomPttQuery, ANotKeyedAnswerLeavesTheKeyingForTheCloseToRelease) {
    const auto& c = GetParam();
    CivRadio civ(c.address, c.f8101);
    std::atomic<bool> lagging{false};
    const std::string from = {'\xFE', '\xFE', '\xE0', static_cast<char>(c.address)};
    SerialDriverTest::play('\xFD', [&](const std::string& f) {
        const std::string body = f.size() > 5 ? f.substr(4, f.size() - 5) : "";
        const bool query = c.f8101 ? body == "\x1A\x37" : body == std::string("\x1C\x00", 2);
        if (query && lagging.exchange(false))
            return f + from + (c.f8101 ? std::string("\x1A\x37\x00\x00", 4)
                                       : std::string("\x1C\x00\x00", 3)) + "\xFD";
        return civ.answer(f);
    });
    ASSERT_EQ(open(c.set), 0);
    ASSERT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    ASSERT_TRUE(civ.keyed);
    lagging = true;
    EXPECT_EQ(driver->getPtt(0), 0);
    EXPECT_TRUE(civ.keyed);

    EXPECT_EQ(driver->closeDriver(), 0);
    EXPECT_FALSE(civ.keyed);
}

// A stale "not keyed" (the answer to a query the driver gave up on) that
// comes before the radio's own refusal of the keying never confirms it.
TEST_P(IcomPttQuery, AStaleNotKeyedFrameNeverConfirmsAKeying) {
    const auto& c = GetParam();
    const std::string key = c.f8101 ? std::string("\x1A\x37\x00\x02", 4) : std::string("\x1C\x00\x01", 3);
    const std::string unkeyed = c.f8101 ? std::string("\x1A\x37\x00\x00", 4) : std::string("\x1C\x00\x00", 3);
    const std::string from = {'\xFE', '\xFE', '\xE0', static_cast<char>(c.address)};
    std::atomic<int> keyings{0};
    SerialDriverTest::play('\xFD', [&](const std::string& f) {
        if (f.size() > 5 && f.substr(4, f.size() - 5) == key) {
            ++keyings;
            return f + from + unkeyed + "\xFD" + from + "\xFA\xFD";
        }
        return f + from + "\xFB\xFD";
    });
    ASSERT_EQ(open(c.set), 0);
    {
        // The read-back of each write may find no report in its window.
        ClockTicker ticker(clock, pty);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
    }
    // Each write draws two answers: the last write may still be on its way
    // to the radio when the earlier answers have ended the command.
    EXPECT_TRUE(eventually([&] { return keyings == 6; }));
}

// Every answer 1.6 s late, in order. The polls before the keying leave
// their "not keyed" reports on the way; the keying cannot be confirmed in
// its time and its release frames are lost. Those reports are owed to the
// earlier queries: none of them confirms the keying or the release, and the
// release is counted only once the radio has let go, by the read-back of a
// release it took.
TEST_P(IcomPttQuery, AReportOwedToAnEarlierQueryConfirmsNoLaterKeyingOrRelease) {
    const auto& c = GetParam();
    CivRadio civ(c.address, c.f8101);
    const std::string release = c.f8101 ? std::string("\x1A\x37\x00\x00", 4) : std::string("\x1C\x00\x00", 3);
    std::atomic<bool> loseReleases{false};
    SerialDriverTest::play('\xFD', [&](const std::string& f) -> std::string {
        if (loseReleases && f.size() > 5 && f.substr(4, f.size() - 5) == release) return "";
        return civ.answer(f);
    });
    ASSERT_EQ(open(c.set), 0);
    radio->lateMs = 1600;
    ClockTicker ticker(clock, pty, kFineStepMs);
    const auto nextPollPeriod = [] { bus::sleep_for(std::chrono::milliseconds(250)); };
    for (int polls = 0; polls < 4; ++polls) driver->getPtt(0);
    loseReleases = true;
    if (driver->setPttOn(PTT_CAT_CMD, 0) == 0) {
        EXPECT_TRUE(civ.keyed) << "keyed counted unkeyed";
    }
    ASSERT_TRUE(civ.keyed);
    for (int tries = 0; tries < 8; ++tries) {
        EXPECT_NE(driver->retryPttOff(PTT_CAT_CMD, 0), 0) << "released while the radio transmits";
        nextPollPeriod();
    }
    EXPECT_TRUE(civ.keyed);
    loseReleases = false;
    int released = -1;
    for (int tries = 0; tries < 40 && released != 0; ++tries) {
        released = driver->retryPttOff(PTT_CAT_CMD, 0);
        if (released == 0) {
            EXPECT_FALSE(civ.keyed) << "released while the radio transmits";
        }
        if (released != 0) nextPollPeriod();
    }
    EXPECT_EQ(released, 0);
    EXPECT_FALSE(civ.keyed);
    // Closed while the clock runs: a release still owed is tried in full.
    driver->closeDriver();
}

INSTANTIATE_TEST_SUITE_P(Sets, IcomPttQuery,
                         ::testing::Values(query_case{"Icom IC7300", 0x94, false},
                                           query_case{"Icom F8101", 0x8A, true}),
                         [](const auto& info) { return info.param.f8101 ? "F8101" : "IC7300"; });

class IcomPollTest : public RadioTypeFixture {};

TEST_F(IcomPollTest, TheKeyedPollSeesAnIc7300DropItsKeying) {
    CivRadio civ(0x94);
    ScriptedRadio radio(pty_, '\xFD', [&civ](const std::string& f) { return civ.answer(f); });
    startWith("Icom IC7300@FF");
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    EXPECT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false}));
    radio.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    EXPECT_THAT(hex_frames(radio.heard()), ElementsAre("FE FE 94 E0 05 00 40 07 14 00 FD"));

    EXPECT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(civ.keyed);
    drainRadioEvents();
    // The radio stops transmitting by itself; the polls see it and report
    // it once two agree.
    civ.keyed = false;
    const std::string query("\xFE\xFE\x94\xE0\x1C\x00\xFD", 7);
    for (std::size_t polls = 1; polls <= 2; ++polls) {
        advance(std::chrono::milliseconds(300));
        ASSERT_TRUE(wait_real([&] { return radio.count(query) >= polls; }));
        sync();
    }
    bool released = false;
    for (const auto& e : keyingEvents()) released = released || (e.type == PTT && !e.ptt);
    EXPECT_TRUE(released) << log_.text();
    // This station's keying still holds the command: PTT_OFF releases it.
    radio.forget();
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK) << log_.text();
    EXPECT_EQ(radio.count(std::string("\xFE\xFE\x94\xE0\x1C\x00\x00\xFD", 8)), 1u);
}

// ---- a radio slow to follow the keying, through the controller ----

struct lag_case {
    const char* name;
    const char* method;  // the pttMethod setting
    const char* end;     // how the transmission ends: "PTT_OFF" or "change"
};

void PrintTo(const lag_case& c, std::ostream* os) { *os << c.name; }

// An IC-7300 keyed by the CAT port's RTS or DTR line or by CAT command
// answers the first poll after the keying "not keyed", then "keyed". The
// keying stays this station's: PTT_OFF, or a change of driver, releases the
// line or the command, and the radio ends unkeyed.
class LaggingRadio : public RadioTypeFixture, public ::testing::WithParamInterface<lag_case> {
protected:
    bool radioKeyed() {
        const std::string method = GetParam().method;
        if (method == "RTS") return lines_.level(pty_.path, serial::ControlLine::rts) == true;
        if (method == "DTR") return lines_.level(pty_.path, serial::ControlLine::dtr) == true;
        return civ_.keyed;
    }

    serial::LineRecorder lines_;
    serial::ScopedLineDriver useLines_{lines_};
    CivRadio civ_{0x94};
};

TEST_P(LaggingRadio, TheKeyingIsReleasedWhateverThePollRead) {
    const lag_case& c = GetParam();
    std::atomic<bool> lagging{false};
    const std::string query("\xFE\xFE\x94\xE0\x1C\x00\xFD", 7);
    ScriptedRadio radio(pty_, '\xFD', [&](const std::string& f) {
        if (f == query) {
            const bool keyed = !lagging.exchange(false) && radioKeyed();
            return f + std::string("\xFE\xFE\xE0\x94\x1C\x00", 6) + (keyed ? '\x01' : '\x00') +
                   "\xFD";
        }
        return civ_.answer(f);
    });
    startWith("Icom IC7300@FF", c.method);
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();

    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(radioKeyed());
    lagging = true;
    for (std::size_t polls = 1; polls <= 2; ++polls) {
        const std::size_t before = radio.count(query);
        advance(std::chrono::milliseconds(300));
        ASSERT_TRUE(wait_real([&] { return radio.count(query) > before; }));
        sync();
    }
    ASSERT_TRUE(radioKeyed());
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));

    if (std::string(c.end) == "PTT_OFF") {
        EXPECT_EQ(ask(request(PTT_OFF)).type(), OK) << log_.text();
    } else {
        RadioControllerCtrlMsg change = request(CHANGE_DRIVER);
        change.set_radio_name("None@FF");
        EXPECT_EQ(ask(change).type(), OK) << log_.text();
    }
    EXPECT_FALSE(radioKeyed()) << log_.text();
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    bool released = false;
    for (const auto& e : keyingEvents()) released = e.type == PTT ? !e.ptt : released;
    EXPECT_TRUE(released);
}

INSTANTIATE_TEST_SUITE_P(
    Ic7300, LaggingRadio,
    ::testing::Values(lag_case{"RtsReleasedByPttOff", "RTS", "PTT_OFF"},
                      lag_case{"DtrReleasedByPttOff", "DTR", "PTT_OFF"},
                      lag_case{"CatReleasedByPttOff", "CAT", "PTT_OFF"},
                      lag_case{"RtsReleasedByADriverChange", "RTS", "change"},
                      lag_case{"DtrReleasedByADriverChange", "DTR", "change"},
                      lag_case{"CatReleasedByADriverChange", "CAT", "change"}),
    [](const auto& info) { return info.param.name; });

// ---- keying and release confirmed by the radio's state ----

const std::string kKeyFrame("\xFE\xFE\x94\xE0\x1C\x00\x01\xFD", 8);
const std::string kReleaseFrame("\xFE\xFE\x94\xE0\x1C\x00\x00\xFD", 8);

// Every answer 1.6 s late, and the first release frame lost: the keying
// cannot be confirmed in its answer window, and no acknowledgement owed to
// an earlier write may pass for the release's. The release is tried again
// until the radio reads back unkeyed, and it counts as done only then.
TEST_F(IcomPttRadioTest, ALateRadioIsReleasedOnlyOnceItReadsBackUnkeyed) {
    CivRadio civ(0x94);
    std::atomic<int> releases{0};
    SerialDriverTest::play('\xFD', [&](const std::string& f) -> std::string {
        if (f == kReleaseFrame && releases++ == 0) return "";
        return civ.answer(f);
    });
    ASSERT_EQ(open("Icom IC7300", 0x94), 0);
    radio->lateMs = 1600;
    int released = -1;
    {
        ClockTicker ticker(clock, pty, kFineStepMs);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
        EXPECT_TRUE(civ.keyed);
        // As the controller does after a keying that may have happened, and
        // then every poll period.
        for (int tries = 0; tries < 300 && released != 0; ++tries) {
            released = driver->retryPttOff(PTT_CAT_CMD, 0);
            if (released == 0) {
                EXPECT_FALSE(civ.keyed) << "released while the radio transmits";
            }
        }
    }
    EXPECT_EQ(released, 0);
    EXPECT_FALSE(civ.keyed);
    EXPECT_GE(releases, 2);
}

// The radio refuses the keying (NG) right after a stale acknowledgement
// (FB) of an earlier write: the keying is not counted.
TEST_F(IcomPttRadioTest, ARefusedKeyingAfterAStaleAcknowledgementIsNotKeyed) {
    CivRadio civ(0x94);
    const std::string from("\xFE\xFE\xE0\x94", 4);
    SerialDriverTest::play('\xFD', [&](const std::string& f) -> std::string {
        if (f == kKeyFrame) return f + from + "\xFB\xFD" + from + "\xFA\xFD";
        return civ.answer(f);
    });
    ASSERT_EQ(open("Icom IC7300", 0x94), 0);
    {
        ClockTicker ticker(clock, pty);
        EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), -1);
    }
    EXPECT_FALSE(civ.keyed);
    EXPECT_EQ(driver->getPtt(0), 0);
    // Nothing is left for a close to release.
    radio->forget();
    driver->closeDriver();
    EXPECT_EQ(radio->count(kReleaseFrame), 0u);
}

// A radio that obeys and answers nothing: its release is not taken for a
// failure, and one more try holds the caller no longer than its window.
TEST_F(IcomPttRadioTest, AMuteRadioLeavesTheReleaseUnconfirmedAndATryIsShort) {
    CivRadio civ(0x94);
    std::atomic<bool> mute{false};
    SerialDriverTest::play('\xFD', [&](const std::string& f) -> std::string {
        const std::string answer = civ.answer(f);
        return mute ? "" : answer;
    });
    ASSERT_EQ(open("Icom IC7300", 0x94), 0);
    ASSERT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    mute = true;
    ClockTicker ticker(clock, pty, kFineStepMs);
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), RadioDriver::kPttUnconfirmed);
    EXPECT_FALSE(civ.keyed);
    const bus::time_point before = bus::now();
    EXPECT_EQ(driver->retryPttOff(PTT_CAT_CMD, 0), RadioDriver::kPttUnconfirmed);
    EXPECT_LE(bus::now() - before,
              std::chrono::milliseconds(RadioDriver::kRetryWindowMs + 2 * kFineStepMs));
    // Heard again: the release is confirmed, and nothing is left to close.
    mute = false;
    EXPECT_EQ(driver->retryPttOff(PTT_CAT_CMD, 0), 0);
}

// Through the controller: a mute radio's release is owed without the
// warning that it failed, and the loop answers requests within a poll
// period while it is sent again.
class MuteRadioController : public RadioTypeFixture {
protected:
    // An IC-7300 that answers while `mute` is clear, opened and tuned.
    void openMutableRadio() {
        radio_ = std::make_unique<ScriptedRadio>(pty_, '\xFD', [this](const std::string& f) {
            const std::string answer = civ.answer(f);
            return mute ? std::string() : answer;
        });
        startWith("Icom IC7300@94");
        ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
        ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();
    }

    // Engine time moves while the loop waits, and stands still while a reply
    // waits to be read: what a request cost is read when its reply comes.
    ClockTicker repliesHoldTheClock() {
        return ClockTicker(clock_, pty_, kFineStepMs, [] { return mailbox::cat_ctrl_rep.empty(); });
    }

    CivRadio civ{0x94};
    std::atomic<bool> mute{false};
    std::unique_ptr<ScriptedRadio> radio_;
};

TEST_F(MuteRadioController, OwesTheReleaseWithoutAFalseWarningAndStaysResponsive) {
    openMutableRadio();
    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(civ.keyed);
    drainRadioEvents();

    mute = true;
    std::vector<Event> seen;
    {
        ClockTicker ticker = repliesHoldTheClock();
        EXPECT_EQ(ask(request(PTT_OFF)).type(), ERR);
        EXPECT_FALSE(civ.keyed);
        EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
        // Requests while the release is sent again every poll period.
        for (int i = 0; i < 3; ++i) {
            const auto [reply, took] = timedAsk(request(SCAN_STATUS));
            EXPECT_EQ(reply.type(), OK);
            EXPECT_LE(took, std::chrono::milliseconds(250 + 2 * kFineStepMs));
        }
        const auto [reply, took] = timedAsk(ptt_on());
        EXPECT_EQ(reply.type(), ERR);
        EXPECT_LE(took, std::chrono::milliseconds(2 * 250 + 2 * kFineStepMs));
        seen = keyingEvents();
    }
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    bool warned = false;
    for (const Event& e : seen) {
        EXPECT_EQ(e.status.find("The transmitter could not be released"), std::string::npos)
            << e.status;
        EXPECT_FALSE(e.type == PTT && !e.ptt) << "reported free without a confirmation";
        warned = warned || e.status == "The radio may still be transmitting: the radio does not "
                                       "confirm the release";
    }
    EXPECT_TRUE(warned);

    // The radio speaks again: the next try confirms the release.
    mute = false;
    EXPECT_THAT(keyingEventsUntilFree(5000ms, [&] { clock_.advance(std::chrono::milliseconds(50)); }),
                ::testing::Contains(Event{PTT, "", false}));
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
}

// A mute radio, idle or keyed: the poll asks it once and waits no longer
// than a retry does, so the loop answers every request within its poll
// period.
class MutePoll : public MuteRadioController, public ::testing::WithParamInterface<bool> {};

TEST_P(MutePoll, HoldsTheLoopNoLongerThanItsPeriod) {
    const bool keyed = GetParam();
    openMutableRadio();
    ScriptedRadio& radio = *radio_;
    if (keyed) {
        ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
        ASSERT_TRUE(civ.keyed);
    }
    mute = true;
    const std::string query("\xFE\xFE\x94\xE0\x1C\x00\xFD", 7);
    ClockTicker ticker = repliesHoldTheClock();
    for (int i = 0; i < 4; ++i) {
        // Asked while a poll waits for the radio's answer.
        const std::size_t polled = radio.count(query);
        ASSERT_GT(radio.awaitCount(query, polled + 1), polled);
        const auto [reply, took] = timedAsk(request(GET_CHANNEL));
        EXPECT_EQ(reply.type(), OK);
        EXPECT_LE(took, std::chrono::milliseconds(250 + 2 * kFineStepMs));
    }
    EXPECT_EQ(RadioControllerProbe::pttState(*controller_), keyed);
}

INSTANTIATE_TEST_SUITE_P(Ic7300, MutePoll, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Keyed" : "Idle"; });

// Answers 1.3 s late and the first release frames lost. The read-back of a
// lost release ("keyed") comes while a later release write is still
// unanswered: the release is owed, the operator told that the radio may
// still be transmitting, and it is confirmed once the read-back of the
// release the radio took comes. "Could not be released" is said only where
// the radio answered the last release written: it did not take it.
struct release_case {
    const char* name;
    int lateMs;
    int lostReleases;  // the first this many release frames never reach the radio
    bool couldNot;     // the operator is told the release could not be made
};

void PrintTo(const release_case& c, std::ostream* os) { *os << c.name; }

class SlowRelease : public RadioTypeFixture, public ::testing::WithParamInterface<release_case> {};

TEST_P(SlowRelease, IsCalledFailedOnlyWhenTheRadioDidNotTakeIt) {
    const release_case& c = GetParam();
    CivRadio civ(0x94);
    // Counted from the keying on (the open writes a release of its own).
    std::atomic<int> releases{-1};
    ScriptedRadio radio(pty_, '\xFD', [&](const std::string& f) -> std::string {
        if (f == kReleaseFrame && releases >= 0 && releases++ < c.lostReleases) return "";
        return civ.answer(f);
    });
    startWith("Icom IC7300@94");
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();
    radio.lateMs = c.lateMs;
    ClockTicker ticker(clock_, pty_, kFineStepMs);
    ASSERT_EQ(ask(ptt_on()).type(), OK) << log_.text();
    ASSERT_TRUE(civ.keyed);
    drainRadioEvents();

    releases = 0;
    ask(request(PTT_OFF));
    const std::vector<Event> seen = keyingEventsUntilFree(20000ms);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_)) << log_.text();
    EXPECT_FALSE(civ.keyed);
    bool couldNot = false;
    bool freed = false;
    for (const Event& e : seen) {
        couldNot = couldNot || e.status == "PTT OFF command failed!" ||
                   e.status.find("could not be released") != std::string::npos;
        freed = freed || (e.type == PTT && !e.ptt);
    }
    EXPECT_EQ(couldNot, c.couldNot);
    EXPECT_TRUE(freed);
}

// A keying the radio did not take (its frames lost) is released at once,
// as it may have been taken all the same. Where the answer to that release
// comes after its try gave up, while the next try waits, the release is
// confirmed inside the failed keying: the log that told the operator the
// radio may still be transmitting tells as well that the transmitter is
// released, and the window hears it free.
TEST_F(RadioTypeFixture, AReleaseConfirmedWithinAFailedKeyingIsToldAsReleased) {
    CivRadio civ(0x94);
    std::atomic<bool> loseKeyings{false};
    ScriptedRadio* late = nullptr;
    ScriptedRadio radio(pty_, '\xFD', [&](const std::string& f) -> std::string {
        if (f == kKeyFrame && loseKeyings) return "";
        // From the first release on, each answer comes after a retry's wait.
        if (f == kReleaseFrame && late) late->lateMs = 250;
        return civ.answer(f);
    });
    startWith("Icom IC7300@94");
    ASSERT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    ASSERT_EQ(tuneTo(14074000.0), OK) << log_.text();
    ClockTicker ticker(clock_, pty_, kFineStepMs);
    drainRadioEvents();

    late = &radio;
    loseKeyings = true;
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_FALSE(civ.keyed);
    EXPECT_EQ(logged("The radio may still be transmitting"), 1u) << log_.text();
    EXPECT_EQ(logged("the transmitter is released"), 1u) << log_.text();
    EXPECT_THAT(keyingEvents(), ::testing::Contains(Event{PTT, "", false}));
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
}

INSTANTIATE_TEST_SUITE_P(
    Ic7300, SlowRelease,
    ::testing::Values(release_case{"TakenLateAfterALostFrame", 1300, 1, false},
                      release_case{"TakenLateAfterTwoLostFrames", 1300, 2, false},
                      release_case{"TakenAtOnceAfterALostFrame", 0, 1, false},
                      release_case{"RefusedUntilTheRetries", 0, 6, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
