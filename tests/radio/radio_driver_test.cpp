// The driver framework's contracts: the base behaviour every driver and
// command set inherits, and the two command sets that speak no protocol.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commands/fixed_ext.h"
#include "commands/none.h"
#include "radio/radio_command.h"
#include "radio/radio_driver.h"

namespace {

// Every builder of the command-set contract, by name, so one loop can check
// them all on a set.
struct builder {
    // Streamed after a failed expectation, so a failure inside the shared loop tells which builder
    // broke.
    const char* name;
    // Takes the set and the output buffer only; the lambdas below bind the other arguments, which
    // gives builders of different signatures one callable shape.
    std::function<bool(RadioCommand&, cmd_t&)> call;
};

// The table is built on the first call and shared by reference afterwards. cmdPtt appears twice
// because its on and off forms may be built differently. The list is kept by hand: a builder added
// to RadioCommand is checked only once it has an entry here.
const std::vector<builder>& all_builders() {
    static const std::vector<builder> list = {
        {"cmdMode", [](RadioCommand& c, cmd_t& o) { return c.cmdMode("USB", o); }},
        {"cmdVfoMode", [](RadioCommand& c, cmd_t& o) { return c.cmdVfoMode(o); }},
        {"cmdMemMode", [](RadioCommand& c, cmd_t& o) { return c.cmdMemMode(o); }},
        {"cmdFrequency", [](RadioCommand& c, cmd_t& o) { return c.cmdFrequency(7102000.0, o); }},
        {"cmdTxFrequency",
         [](RadioCommand& c, cmd_t& o) { return c.cmdTxFrequency(7102000.0, o); }},
        {"cmdPtt on", [](RadioCommand& c, cmd_t& o) { return c.cmdPtt(true, o); }},
        {"cmdPtt off", [](RadioCommand& c, cmd_t& o) { return c.cmdPtt(false, o); }},
        {"cmdPttQuery", [](RadioCommand& c, cmd_t& o) { return c.cmdPttQuery(o); }},
        {"cmdAgc", [](RadioCommand& c, cmd_t& o) { return c.cmdAgc("AGC-F", o); }},
        {"cmdCustomOpen", [](RadioCommand& c, cmd_t& o) { return c.cmdCustomOpen(o); }},
        {"cmdCustomClose", [](RadioCommand& c, cmd_t& o) { return c.cmdCustomClose(o); }},
        {"cmdFrequencyQuery", [](RadioCommand& c, cmd_t& o) { return c.cmdFrequencyQuery(o); }},
        {"cmdVolume", [](RadioCommand& c, cmd_t& o) { return c.cmdVolume(0.5f, o); }},
        {"cmdVfoSplit", [](RadioCommand& c, cmd_t& o) { return c.cmdVfoSplit(true, o); }},
        {"cmdSquelch", [](RadioCommand& c, cmd_t& o) { return c.cmdSquelch("S", o); }},
        {"cmdHwScan", [](RadioCommand& c, cmd_t& o) { return c.cmdHwScan(true, o); }},
    };
    return list;
}

struct null_set_case {
    // A factory rather than an instance, so a test gets a fresh set and the data-mode flag changed
    // by one test cannot reach another.
    std::function<std::unique_ptr<RadioCommand>()> make;
    std::string name;
    std::string modes;
    std::string agc;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// null_set_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const null_set_case& c, std::ostream* os) { *os << c.name; }

class NullCommandSet : public ::testing::TestWithParam<null_set_case> {};

// Returning false and leaving the buffer alone are separate promises, so both are checked for each
// builder.
TEST_P(NullCommandSet, EveryBuilderSendsNothingAndWaitsForNothing) {
    auto set = GetParam().make();
    // A buffer that already holds bytes shows that nothing is appended,
    // and that nothing is cleared either.
    for (bool data_mode : {true, false}) {
        // The flag is forced on and then off, so a builder that sends something in just one of the
        // two states is caught as well.
        data_mode ? set->setDataModeOn() : set->setDataModeOff();
        for (const auto& b : all_builders()) {
            // A new buffer for each builder keeps one builder's stray bytes from being blamed on
            // the next. Appending would give more than two bytes and clearing would give none;
            // either one breaks the comparison below.
            cmd_t out = {0xAA, 0x55};
            EXPECT_FALSE(b.call(*set, out)) << b.name;
            EXPECT_EQ(out, (cmd_t{0xAA, 0x55})) << b.name;
        }
    }
}

TEST_P(NullCommandSet, AnswersWithItsNameCapabilitiesAndAnAckForAnyData) {
    const auto& c = GetParam();
    auto set = c.make();
    EXPECT_EQ(set->getName(), c.name);

    // The lists replace what the caller's string held.
    std::string modes = "stale";
    std::string agc = "stale";
    set->getCapModes(modes);
    set->getCapAgc(agc);
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(agc, c.agc);

    // The inputs are no data, a single byte and a six-byte sequence, and the answer must not
    // depend on them. The first element spells out its type because the list's element type is
    // deduced from it; the bare braces after it could not supply one.
    for (const std::vector<unsigned char>& data :
         {std::vector<unsigned char>{}, {0x00}, {0xFE, 0xFE, 0x94, 0xE0, 0xFB, 0xFD}}) {
        EXPECT_EQ(set->onRxData(data), RADIO_EVENT_ACK);
    }

    // Everything else is the base behaviour.
    EXPECT_TRUE(set->getCapVolumeCtrl());
    EXPECT_TRUE(set->getCapNetworkSelect());
    EXPECT_FALSE(set->getCapSquelchCtrl());
    EXPECT_FALSE(set->getCapScan());
    EXPECT_EQ(set->getFrequency(), 0.0);
    // Unlike the capability lists, which overwrite the caller's string, the base getChannelName
    // leaves it as it was, so a caller must put its own default in first.
    std::string channel = "unchanged";
    set->getChannelName(channel);
    EXPECT_EQ(channel, "unchanged");
    // Setting an address must be accepted by a set that has no use for one; asking for the name
    // again shows that the set still answers as before.
    set->setCivAddress(0x94);
    EXPECT_EQ(set->getName(), c.name);
}

// The suffix comes from the index because gtest allows only letters, digits and underscores in
// test names, which rules out "Fixed / External Control". Every index but 0 yields "FixedExt", so
// a third set needs its own branch, or gtest stops on the duplicate name.
INSTANTIATE_TEST_SUITE_P(
    Sets, NullCommandSet,
    ::testing::Values(
        null_set_case{[] { return std::make_unique<None>(); }, "None", "USB,LSB,USB-D,LSB-D,AM",
                      "AGC-F,AGC-S,AGC-A,AGC-O"},
        null_set_case{[] { return std::make_unique<FixedExt>(); }, "Fixed / External Control",
                      "", ""}),
    [](const auto& info) { return info.index == 0 ? std::string("None") : "FixedExt"; });

// A command set with a data variant, to show that the data-mode flag reaches
// the builders: the contract a model's set relies on.
class DataModeSet : public RadioCommand {
public:
    explicit DataModeSet(bool data_mode_on) : RadioCommand("Data Mode Probe", data_mode_on) {}
    // Reads dataMode_ at the time of the call, so a later switch shows in the next command. It
    // appends to out, as builders do, and does not clear it: "USB" gives "USB" or "USB-D".
    bool cmdMode(const std::string& mode, cmd_t& out) override {
        const std::string text = mode + (dataMode_ ? "-D" : "");
        out.insert(out.end(), text.begin(), text.end());
        return true;
    }
    bool cmdVfoMode(cmd_t&) override { return false; }
    bool cmdMemMode(cmd_t&) override { return false; }
    bool cmdFrequency(double, cmd_t&) override { return false; }
    bool cmdTxFrequency(double, cmd_t&) override { return false; }
    bool cmdPtt(bool, cmd_t&) override { return false; }
    bool cmdAgc(const std::string&, cmd_t&) override { return false; }
    void getCapModes(std::string& out) override { out = "USB"; }
    void getCapAgc(std::string& out) override { out.clear(); }
    int onRxData(const std::vector<unsigned char>&) override { return RADIO_EVENT_NONE; }
};

TEST(RadioCommand, DataModeFlagStartsAsTheSetSaysAndFollowsOnAndOff) {
    // Starts from an empty buffer on each call because cmdMode appends; a shared one would read
    // "USBUSB-D" after the second call. The base reference makes the call go through the virtual
    // function.
    auto mode_text = [](RadioCommand& set) {
        cmd_t out;
        set.cmdMode("USB", out);
        return std::string(out.begin(), out.end());
    };
    DataModeSet voice_first(false);
    EXPECT_EQ(mode_text(voice_first), "USB");
    voice_first.setDataModeOn();
    EXPECT_EQ(mode_text(voice_first), "USB-D");
    voice_first.setDataModeOff();
    EXPECT_EQ(mode_text(voice_first), "USB");

    // The constructor argument alone must be enough, with no call to setDataModeOn.
    DataModeSet data_first(true);
    EXPECT_EQ(mode_text(data_first), "USB-D");
}

// The least driver: only what every driver must implement itself.
class MinimalDriver : public RadioDriver {
public:
    // Writes the inherited pttState_, which the base getPtt reports. A driver that keys the radio
    // without setting it would still read as not keyed.
    int setPttOn(PttControlType, uint32_t) override {
        pttState_ = true;
        return 0;
    }
    int setPttOff(PttControlType, uint32_t) override {
        pttState_ = false;
        return 0;
    }
    int openDriver(std::map<std::string, std::string>&) override { return 0; }
    int closeDriver() override { return 0; }
    int setModeData(uint32_t) override { return 0; }
    int setModeVoice(uint32_t) override { return 0; }
    int setMode(const std::string&, uint32_t) override { return 0; }
    int setVfoMode(uint32_t) override { return 0; }
    int setMemMode(uint32_t) override { return 0; }
    int setFrequency(double, uint32_t) override { return 0; }
    int setTxFrequency(double, uint32_t) override { return 0; }
    int setAgc(const std::string&, uint32_t) override { return 0; }
    int setVolume(float, uint32_t) override { return 0; }
    int setVfoSplit(bool, uint32_t) override { return 0; }
    int setSquelch(const std::string&, uint32_t) override { return 0; }
    int setHwScan(bool, uint32_t) override { return 0; }
    void getCapModes(std::string& out) override { out.clear(); }
    void getCapAgc(std::string& out) override { out.clear(); }
    bool getCapVolumeCtrl() override { return false; }
    int changeRadio(const std::string&, int) override { return 0; }

    // Gives the test a view of the inherited flag that setScanning writes.
    bool scanning() const { return scanning_; }
};

TEST(RadioDriver, BaseBehaviourIsTheNeutralContract) {
    // Held through the base type, as a caller of the framework would hold it. MinimalDriver
    // overrides none of the methods called below, so the results are those of RadioDriver itself.
    std::unique_ptr<RadioDriver> driver = std::make_unique<MinimalDriver>();
    EXPECT_EQ(driver->setPullRTSHigh(true), 0);
    EXPECT_EQ(driver->setPullDTRHigh(true), 0);
    EXPECT_EQ(driver->setPullRTSHigh(false), 0);
    EXPECT_EQ(driver->setPullDTRHigh(false), 0);
    EXPECT_TRUE(driver->getCapNetworkSelect());
    EXPECT_FALSE(driver->getCapSquelchCtrl());
    EXPECT_FALSE(driver->getCapScan());
    EXPECT_EQ(driver->customOpen(), 0);
    EXPECT_EQ(driver->customClose(), 0);
    // A null channel and index 0 are accepted: the base has no channel list to fill and reports
    // success.
    EXPECT_EQ(driver->addChannel(nullptr, 0), 0);
    EXPECT_EQ(driver->removeChannel(0), 0);
}

TEST(RadioDriver, GetPttReportsTheDriversOwnFlagAndSetScanningStoresTheFlag) {
    MinimalDriver driver;
    // Only its own keying is known: otherwise VOX or the radio itself may
    // have the transmitter on.
    EXPECT_EQ(driver.getPtt(0), -1);
    // The flag goes from unset to set and back. Afterwards getPtt gives -1 again and not 0, so
    // callers must test for 1 and not merely for a nonzero value.
    driver.setPttOn(PTT_CAT_CMD, 0);
    EXPECT_EQ(driver.getPtt(0), 1);
    driver.setPttOff(PTT_CAT_CMD, 0);
    EXPECT_EQ(driver.getPtt(0), -1);

    EXPECT_FALSE(driver.scanning());
    driver.setScanning(true);
    EXPECT_TRUE(driver.scanning());
    driver.setScanning(false);
    EXPECT_FALSE(driver.scanning());
}

}  // namespace
