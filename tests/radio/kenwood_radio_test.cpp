// The Kenwood-style sets through the real serial CAT driver, against a
// scripted radio on a pseudo-terminal, and through the radio controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "radio_type_fixture.h"
#include "scripted_radio.h"

using namespace radio_test;
using ::testing::ElementsAre;

namespace {

// A Kenwood-style radio: silent on set commands, answering each read query
// with the value last set, the IF status with its transmitter flag, and
// "?;" to anything else (to everything once it refuses).
class KenwoodRadio {
public:
    // Atomic because the test bodies set and read the flags while answer() runs on the radio's
    // thread. TX0, TX1 and RX change this one too, so a test sees what the driver keyed.
    std::atomic<bool> transmitting{false};
    std::atomic<bool> refusesAll{false};

    std::string answer(const std::string& command) {
        // Drops the terminator, so the comparisons below see the bare command.
        const std::string body = command.substr(0, command.size() - 1);
        if (refusesAll) return "?;";
        // A lone ";" leaves an empty body. The TX-500 sends one ahead of its PTT query (";IF;"),
        // and an answer of "?;" here would put stray bytes before the IF reply.
        if (body.empty()) return "";
        if (body == "IF")
            return "IF00014074000     +000000000" + std::string(transmitting ? "1" : "0") +
                   "00000000;";
        if (body == "TX0" || body == "TX1") {
            transmitting = true;
            return "";
        }
        if (body == "RX") {
            transmitting = false;
            return "";
        }
        static const std::map<std::string, std::string> queries = {
            {"FA", "FA"}, {"MD", "MD"}, {"FR", "FR"}, {"FT", "FT"}, {"GT", "GT"},
            {"GC", "GC"}, {"AG0", "AG"}, {"DA", "DA"}, {"AI", "AI"}};
        std::lock_guard<std::mutex> g(lock_);
        // Only an exact match is a read query. It must be tried before the settings, because "AG0"
        // would otherwise pass as a setting of AG to "0". A value that was not set yet is answered
        // empty, as in "FA;".
        if (const auto q = queries.find(body); q != queries.end())
            return q->second + values_[q->second] + ";";
        std::string setting;
        // A setting is a known name followed by at least one more byte. "AG050" is stored as "050"
        // under AG, so the query "AG0" later answers "AG050;".
        for (const auto& [query, name] : queries)
            if (body.size() > name.size() && body.compare(0, name.size(), name) == 0 &&
                name.size() > setting.size())
                setting = name;
        if (setting.empty()) return "?;";
        values_[setting] = body.substr(setting.size());
        return "";
    }

private:
    // Guards values_. The IF, TX and RX branches return before taking it, since they touch only
    // the atomics.
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

class KenwoodRadioTest : public SerialDriverTest {
protected:
    void play() {
        SerialDriverTest::play(';', [this](const std::string& c) { return kenwood.answer(c); });
    }
    KenwoodRadio kenwood;
};

TEST_F(KenwoodRadioTest, TheGenericSetHasAFrequencyConfirmed) {
    play();
    ASSERT_EQ(open("Kenwood Generic"), 0);
    EXPECT_EQ(driver->setFrequency(14074000.0, 0), 1) << log.text();
    EXPECT_EQ(driver->setVolume(0.5f, 0), 1);
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    EXPECT_TRUE(kenwood.transmitting);
    EXPECT_EQ(driver->setPttOff(PTT_CAT_CMD, 0), 0);
    EXPECT_FALSE(kenwood.transmitting);
    // Set commands get no answer, so each is followed by a query whose reply confirms it: FA, AG0,
    // and IF for both keying and unkeying.
    EXPECT_THAT(radio->heard(), ElementsAre("FA00014074000;", "FA;", "AG050;", "AG0;", "TX1;",
                                            "IF;", "RX;", "IF;"));
}

TEST_F(KenwoodRadioTest, ARadioThatRefusesEverythingIsReportedAsNotResponding) {
    kenwood.refusesAll = true;
    play();
    ASSERT_EQ(open("Kenwood Generic"), 0);
    {
        ClockTicker ticker(clock, pty);
        EXPECT_EQ(driver->setFrequency(14074000.0, 0), -1);
    }
    // The first write and five retries make six.
    EXPECT_EQ(radio->awaitCount("FA00014074000;", 6), 6u);
    EXPECT_TRUE(log.has("NO_RESPONSE: radio is not responding after 5 retries!"));
}

TEST_F(KenwoodRadioTest, TheTx500PttQueryFollowsTheRadio) {
    play();
    ASSERT_EQ(open("Lab599 TX-500"), 0);
    EXPECT_EQ(driver->setPttOn(PTT_CAT_CMD, 0), 0);
    EXPECT_EQ(driver->getPtt(0), 1);
    // Changed behind the driver's back: getPtt has to ask the radio, as the last keying command
    // would still say 1.
    kenwood.transmitting = false;
    EXPECT_EQ(driver->getPtt(0), 0);
    kenwood.transmitting = true;
    EXPECT_EQ(driver->getPtt(0), 1);
    EXPECT_FALSE(log.has("error when attempting to read PTT")) << log.text();
}

class KenwoodControllerTest : public RadioTypeFixture {
protected:
    KenwoodRadio kenwood_;
};

TEST_F(KenwoodControllerTest, OpensATs590AndTunesIt) {
    ScriptedRadio radio(pty_, ';', [this](const std::string& c) { return kenwood_.answer(c); });
    startWith("Kenwood TS-590@FF");
    EXPECT_EQ(ask(request(OPEN_DRIVER)).type(), OK) << log_.text();
    EXPECT_THAT(statusEvents(), ElementsAre(Event{STATUS, "Opened", false})) << log_.text();
    // The last step of the open, the mode, is written without a wait.
    ASSERT_EQ(radio.awaitCount("DA1;", 1), 1u);
    const auto heard = radio.heard();
    // Guards the begin() + 3 below, which needs three commands.
    ASSERT_GE(heard.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(heard.begin(), heard.begin() + 3),
                ElementsAre("GC3;", "GC2;", "AI0;"));

    // Clears the commands of the open, so that the exact match below sees the tuning alone.
    radio.forget();
    EXPECT_EQ(tuneTo(14074000.0), OK) << log_.text();
    EXPECT_THAT(radio.heard(), ElementsAre("FA00014074000;", "FA;"));
}

}  // namespace
