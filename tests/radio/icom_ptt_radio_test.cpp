// The PTT query of the IC-7300 family and the F8101 through the real serial
// CAT driver against a scripted radio, and the radio controller's keyed
// poll that relies on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(driver->getPtt(0));
    // Released at the radio: the driver still thinks it keyed.
    civ.keyed = false;
    EXPECT_FALSE(driver->getPtt(0));
    civ.keyed = true;
    EXPECT_TRUE(driver->getPtt(0));
    // A reply the set cannot read: the state last known. Every garbled reply
    // is a refusal, so the query is written six times without a time-out.
    civ.garblesPttQuery = true;
    const int asked = civ.pttQueries;
    EXPECT_TRUE(driver->getPtt(0));
    EXPECT_TRUE(log.has("error when attempting to read PTT"));
    // The sixth write is not awaited: let its answer be a garbled one too.
    ASSERT_TRUE(eventually([&] { return civ.pttQueries == asked + 6; }));
    civ.garblesPttQuery = false;
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    EXPECT_FALSE(civ.keyed);
    EXPECT_FALSE(driver->getPtt(0));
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
    EXPECT_EQ(releases, 2);
    EXPECT_FALSE(civ.keyed);
    EXPECT_FALSE(driver->getPtt(0));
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
    // The radio stops transmitting by itself; the next poll sees it.
    civ.keyed = false;
    advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(wait_real([&] { return radio.count(std::string("\xFE\xFE\x94\xE0\x1C\x00\xFD", 7)) > 0; }));
    sync();
    bool released = false;
    for (const auto& e : keyingEvents()) released = released || (e.type == PTT && !e.ptt);
    EXPECT_TRUE(released) << log_.text();
}

}  // namespace
