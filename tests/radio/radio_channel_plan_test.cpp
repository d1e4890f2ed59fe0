// The radio controller's channel plan and what it does with it: the plan
// built from the channel and network stores, stepping, tuning by frequency,
// the last user channel and the controller's own scan with its dwell times
// and cycles. A fake station database serves the two tables, a recording
// driver stands in for the radio, and the engine clock is a manual one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "channeldbeventmsg.pb.h"
#include "controller_harness.h"
#include "networkdbeventmsg.pb.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using namespace radio_test;

DbChannel row(const std::string& name, double frequency, int32_t scan = 1, bool rx = true,
              bool traffic = false, const std::string& mode = "USB") {
    DbChannel c;
    c.set_name(name);
    c.set_frequency(frequency);
    c.set_mode(mode);
    c.set_scan(scan);
    c.set_tx(true);
    c.set_band_rx_enable(rx);
    c.set_band_tx_enable(true);
    c.set_traffic(traffic);
    return c;
}

DbNet net(const std::string& name, int32_t dwell, const std::string& members) {
    DbNet n;
    n.set_name(name);
    n.set_scan(1);
    n.set_net_type(6);
    n.set_dwell(dwell);
    n.set_tx(true);
    n.set_channels(members);
    return n;
}

struct ChannelEvent {
    int32_t type;
    std::string name, net, mode;
    double frequency;
    bool voice;
};

RadioControllerCtrlMsg frequency_request(double f) {
    RadioControllerCtrlMsg m = request(SET_FREQUENCY);
    m.set_frequency(f);
    return m;
}

RadioControllerCtrlMsg scan_request(bool on) {
    RadioControllerCtrlMsg m = request(SET_SCAN);
    m.set_enable(on);
    return m;
}

class ChannelPlanTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        driver_->squelchCtrl = true;
        driver_->volumeCtrl = true;
        driver_->capModes = "USB,LSB";
        driver_->capAgc = "";
    }

    // Starts the controller on the store's tables; the radio is installed
    // once the start-up reloads are done, as opening the driver does.
    void start(bool withRadio = true, std::function<void(RadioController&)> setup = {}) {
        StartOptions options;
        options.recordingDriver = withRadio;
        options.setup = std::move(setup);
        startController(std::move(options));
    }

    const RadioController& rc() { return *controller_; }

    // Posts a database change event and waits until it has been handled.
    template <typename Event>
    void change(MessageType type, mailbox::mailbox& box) {
        Event e;
        e.set_type(type);
        box.post(e.SerializeAsString());
        sync();
    }
    void channelsChanged() { change<ChannelDbEventMsg>(CHANNEL_UPDATE, mailbox::channeldb_events_rc); }
    void networksChanged() { change<NetworkDbEventMsg>(NETWORK_UPDATE, mailbox::networkdb_events_rc); }

    // Every radio event since the last call, from the user interface's
    // mailbox; the other three readers' copies are dropped.
    std::vector<ChannelEvent> events() {
        std::vector<ChannelEvent> out;
        for (const auto& e : radioEvents()) {
            out.push_back({e.type, e.name, e.net, e.mode, e.frequency, e.voice});
        }
        drainRadioEvents();
        return out;
    }

    // Names of the CHANNEL events since the last call.
    std::vector<std::string> reported() {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            if (e.type == CHANNEL) out.push_back(e.name);
        }
        return out;
    }

    std::vector<std::string> plan() {
        std::vector<std::string> out;
        for (const auto& c : RadioControllerProbe::channels(rc())) out.push_back(c.name + "/" + c.net);
        return out;
    }

    std::vector<int32_t> eventTypes() {
        std::vector<int32_t> out;
        for (const auto& e : events()) out.push_back(e.type);
        return out;
    }
};

// ---- the plan ----

TEST_F(ChannelPlanTest, AChannelHasOneCopyPerListingAndOneNoneCopyWhenUnlisted) {
    db_.setChannels({row("C14", 14e6), row("A7", 7e6), row("B10", 10e6), row("D3", 3e6)});
    DbNet ale = net("ALE", 300, "A7,B10");
    ale.set_net_type(5);
    ale.set_sound(60);
    ale.set_preamble(5);
    ale.set_voice(true);
    ale.set_tx(false);
    // Listed twice by the same network; scanning switched off (negative
    // dwell); a member that names no channel.
    DbNet off = net("OFF", -1, "B10,B10,X");
    db_.setNetworks({ale, off});
    start(false);

    // The channel table alone, by frequency, with no network values.
    const auto& all = RadioControllerProbe::allChannels(rc());
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "D3");
    EXPECT_EQ(all[3].name, "C14");
    for (const auto& c : all) {
        EXPECT_EQ(c.net, "");
        EXPECT_EQ(c.dwell, 0);
        EXPECT_EQ(c.scan, 1);
    }

    // Equal frequencies keep the order in which the networks listed them.
    EXPECT_THAT(plan(), ElementsAre("D3/NONE", "A7/ALE", "B10/ALE", "B10/OFF", "B10/OFF",
                                    "C14/NONE"));
    const auto& chans = RadioControllerProbe::channels(rc());
    const ulmar::Channel& listed = chans[1];
    EXPECT_EQ(listed.dwell, 300);
    EXPECT_EQ(listed.net_type, 5);
    EXPECT_TRUE(listed.net_sound);
    EXPECT_EQ(listed.net_preamble, 5000);
    EXPECT_TRUE(listed.net_voice);
    EXPECT_FALSE(listed.net_tx);
    EXPECT_EQ(chans[3].dwell, 0);  // negative dwell: not scanned
    const ulmar::Channel& none = chans[0];
    EXPECT_EQ(none.dwell, 0);
    EXPECT_EQ(none.net_type, 0);
    EXPECT_FALSE(none.net_sound);
    EXPECT_EQ(none.net_preamble, 0);
    EXPECT_FALSE(none.net_voice);
    EXPECT_TRUE(none.net_tx);
    EXPECT_EQ(none.scan, 1);
    EXPECT_EQ(none.mode, "USB");
    EXPECT_TRUE(none.tx);
}

TEST_F(ChannelPlanTest, MemberNamesAreSplitAtEveryCommaAndMatchedExactly) {
    struct member_case {
        std::string members;
        std::vector<std::string> plan;
    };
    const std::vector<member_case> cases = {
        {"X,Y,", {"/N", "X/N", "Y/N"}},   // the empty name after the last comma
        {"", {"/N", "X/NONE", "Y/NONE"}},  // an empty member text is one empty name
        {" X,y", {"/NONE", "X/NONE", "Y/NONE"}},
        {"Y,Y", {"/NONE", "X/NONE", "Y/N", "Y/N"}},
    };
    db_.setChannels({row("X", 7e6), row("Y", 8e6), row("", 1e6)});
    start(false);
    for (const auto& c : cases) {
        db_.setNetworks({net("N", 100, c.members)});
        networksChanged();
        EXPECT_EQ(plan(), c.plan) << "members \"" << c.members << "\"";
    }
}

TEST_F(ChannelPlanTest, SortedByNetworkNameThenFrequencyWithNoneLast) {
    db_.setChannels({row("F1", 1e6), row("F2", 2e6), row("F3", 3e6), row("F4", 4e6),
                        row("F5", 5e6), row("F6", 6e6)});
    // B comes first from the store; "AB" after its prefix "A"; "\xc3\x84"
    // (a UTF-8 letter) after "Z" as unsigned bytes; a network named NONE
    // sorts with the unlisted channels.
    db_.setNetworks({net("B", 100, "F3,F1"), net("A", 100, "F2,F1"), net("AB", 100, "F1"),
                        net("\xc3\x84", 100, "F4"), net("Z", 100, "F5"), net("NONE", 100, "F2")});
    start(false, [](RadioController& c) {
        RadioControllerProbe::setSortByNetwork(c, true);
        RadioControllerProbe::reloadNetworks(c);
    });
    EXPECT_THAT(plan(), ElementsAre("F1/A", "F2/A", "F1/AB", "F1/B", "F3/B", "F5/Z",
                                    "F4/\xc3\x84", "F2/NONE", "F6/NONE"));

    onRunThread([](RadioController& c) {
        RadioControllerProbe::setSortByNetwork(c, false);
        RadioControllerProbe::reloadNetworks(c);
    });
    EXPECT_THAT(plan(), ElementsAre("F1/B", "F1/A", "F1/AB", "F2/A", "F2/NONE", "F3/B", "F4/\xc3\x84",
                                    "F5/Z", "F6/NONE"));
}

TEST_F(ChannelPlanTest, AChannelTableWithAnInvalidFrequencyLeavesThatRowOut) {
    db_.setChannels({row("OK", 7e6), row("NAN", std::numeric_limits<double>::quiet_NaN()),
                        row("NEG", -5.0), row("INF", std::numeric_limits<double>::infinity())});
    start(false);
    EXPECT_THAT(plan(), ElementsAre("OK/NONE"));
    channelsChanged();
    EXPECT_THAT(plan(), ElementsAre("OK/NONE"));
    EXPECT_EQ(logged("[ERROR] int RadioController::reload_channels():"), 3u);
    EXPECT_EQ(logged("skipped: invalid frequency"), 3u);
    EXPECT_EQ(logged("channel NAN skipped: invalid frequency nan\n"), 1u);
}

// ---- reloads ----

TEST_F(ChannelPlanTest, AReloadWithoutAPreviousChannelStepsUpFromTheFirstEntry) {
    // Three channels: the radio lands on the second. One channel: on it.
    struct reload_case {
        std::vector<DbChannel> rows;
        std::string tuned;
    };
    for (const auto& c : {reload_case{{row("A", 3e6), row("B", 5e6), row("C", 7e6)}, "B"},
                          reload_case{{row("A", 3e6), row("B", 5e6, 1, false), row("C", 7e6)}, "C"},
                          reload_case{{row("A", 3e6)}, "A"}}) {
        db_.setChannels({});
        start();
        db_.setChannels(c.rows);
        channelsChanged();
        const auto tuned = reported();
        // The tuning of the channel reload, then the network reload's report.
        ASSERT_EQ(tuned.size(), 2u);
        EXPECT_EQ(tuned[0], c.tuned);
        EXPECT_EQ(tuned[1], c.tuned);
        EXPECT_EQ(driver_->take().front().rfind("setFrequency ", 0), 0u);
        controller_.reset();
    }
}

TEST_F(ChannelPlanTest, AReloadKeepsTheRadioOnTheChannelItWasOn) {
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    start();
    ask(frequency_request(5e6));
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 5000000", "setMode USB"));
    events();

    // A new channel below moves B to position 2; nothing is sent again.
    db_.setChannels({row("A", 3e6), row("B", 5e6), row("L", 1e6)});
    channelsChanged();
    EXPECT_EQ(RadioControllerProbe::position(rc()), 2u);
    EXPECT_THAT(reported(), ElementsAre("B", "B"));
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_EQ(logged("[ERROR]"), 0u);
}

TEST_F(ChannelPlanTest, DeletingTheCurrentChannelKeepsTheRadioOnItsFrequency) {
    db_.setChannels({row("A", 3e6), row("B", 5e6), row("C", 7e6)});
    start();
    ask(frequency_request(7e6));
    driver_->take();
    events();

    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    channelsChanged();
    const auto e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "VFO FREQ");
    EXPECT_EQ(e[0].frequency, 7e6);
    EXPECT_EQ(e[1].name, "A");  // reported at position 0, not tuned
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_EQ(logged("[ERROR]"), 0u);
}

TEST_F(ChannelPlanTest, AFailedChannelReloadIsRebuiltFromTheChannelsLoadedBefore) {
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    db_.setNetworks({net("N", 100, "B")});
    start(false);
    db_.channelAnswer = ERR;
    channelsChanged();
    EXPECT_EQ(logged("[DEBUG] int RadioController::reload_channels():"), 1u);
    EXPECT_EQ(logged("channeldb_ctrl: unexpected response: 1\n"), 1u);
    EXPECT_THAT(plan(), ElementsAre("A/NONE", "B/N"));
    EXPECT_THAT(reported(), ElementsAre("A"));

    // A failed network reload changes nothing at all.
    db_.networkAnswer = ERR;
    db_.setNetworks({});
    networksChanged();
    EXPECT_EQ(logged("[DEBUG] int RadioController::reload_networks():"), 1u);
    EXPECT_EQ(logged(": unexpected response: 1\n"), 2u);
    EXPECT_THAT(plan(), ElementsAre("A/NONE", "B/N"));
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(ChannelPlanTest, ANetworkReloadThatShrinksThePlanMovesThePositionToTheFirstEntry) {
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    db_.setNetworks({net("N", 100, "A,B"), net("M", 100, "A,B")});
    start(false, [](RadioController& c) { RadioControllerProbe::setPosition(c, 3); });
    db_.setNetworks({net("N", 100, "A,B")});
    networksChanged();
    EXPECT_EQ(RadioControllerProbe::position(rc()), 0u);
    EXPECT_THAT(reported(), ElementsAre("A"));

    // A position still inside the list stays.
    onRunThread([](RadioController& c) { RadioControllerProbe::setPosition(c, 1); });
    networksChanged();
    EXPECT_EQ(RadioControllerProbe::position(rc()), 1u);
    EXPECT_THAT(reported(), ElementsAre("B"));
}

TEST_F(ChannelPlanTest, AnEmptyChannelTableGivesAnEmptyPlan) {
    db_.setNetworks({net("N", 100, "A")});
    start(false);
    networksChanged();
    EXPECT_EQ(logged("[ERROR] int RadioController::reload_networks():"), 1u);
    EXPECT_EQ(logged("can't load networks without any channels!"), 1u);
    EXPECT_THAT(plan(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(ChannelPlanTest, ChangeEventsThatCannotBeReadLeaveThePlanAlone) {
    struct event_case {
        mailbox::mailbox* box;
        std::string text;
        std::string line;
    };
    ChannelDbEventMsg wrongChannel;
    wrongChannel.set_type(NETWORK_UPDATE);
    NetworkDbEventMsg wrongNetwork;
    wrongNetwork.set_type(CHANNEL_UPDATE);
    const std::vector<event_case> cases = {
        {&mailbox::channeldb_events_rc, std::string("\x0a\xff\xff\xff\xff", 5),
         "[ERROR] void RadioController::channel_events_work(const string&):"},
        {&mailbox::channeldb_events_rc, std::string("\x0a\xff\xff\xff\xff", 5), "FAILED TO PARSE\n"},
        {&mailbox::networkdb_events_rc, std::string("\x0a\xff\xff\xff\xff", 5),
         "[ERROR] void RadioController::network_events_work(const string&):"},
        {&mailbox::channeldb_events_rc, wrongChannel.SerializeAsString(),
         "unhandled channeldb event\n"},
        {&mailbox::channeldb_events_rc, "", "unhandled channeldb event\n"},
        {&mailbox::networkdb_events_rc, wrongNetwork.SerializeAsString(),
         ": unhandled networkdb event\n"},
    };
    db_.setChannels({row("A", 3e6)});
    start(false);
    const int channelReads = db_.channelReads;
    const int networkReads = db_.networkReads;
    for (const auto& c : cases) {
        log_.clear();
        c.box->post(c.text);
        sync();
        EXPECT_EQ(logged(c.line), 1u) << c.line;
    }
    EXPECT_EQ(db_.channelReads, channelReads);
    EXPECT_EQ(db_.networkReads, networkReads);
    EXPECT_THAT(plan(), ElementsAre("A/NONE"));
}

// ---- stepping and frequencies ----

TEST_F(ChannelPlanTest, SteppingWrapsAroundBothWaysAndSkipsChannelsThatCannotBeReceived) {
    db_.setChannels({row("A", 3e6), row("B", 5e6, 1, false), row("C", 7e6, 1, true, false, "LSB")});
    start();
    struct step {
        MessageType request;
        std::string channel;
        std::vector<std::string> sent;
    };
    const std::vector<step> steps = {
        {CHANNEL_UP, "C", {"setFrequency 7000000", "setMode LSB"}},   // B skipped
        {CHANNEL_UP, "A", {"setFrequency 3000000", "setMode USB"}},   // past the end to the start
        {CHANNEL_DOWN, "C", {"setFrequency 7000000", "setMode LSB"}}, // before the start to the end
        {CHANNEL_DOWN, "A", {"setFrequency 3000000", "setMode USB"}},
        {SET_MEM_MODE, "A", {}},  // the radio is there already: only reported
    };
    for (const auto& s : steps) {
        EXPECT_EQ(ask(request(s.request)).type(), OK);
        EXPECT_EQ(driver_->take(), s.sent) << s.channel;
        EXPECT_THAT(reported(), ElementsAre(s.channel));
    }
    // Each step of the operator is remembered; the memory mode is not.
    std::vector<std::string> stored;
    for (const auto& [name, value] : db_.stored()) {
        EXPECT_EQ(name, "lastUserChannel");
        stored.push_back(value);
    }
    EXPECT_THAT(stored, ElementsAre("C", "A", "C", "A"));
}

TEST_F(ChannelPlanTest, WithNoChannelReceivableAStepComesBackToWhereItStarted) {
    db_.setChannels({row("A", 3e6, 1, false), row("B", 5e6, 1, false), row("C", 7e6, 1, false)});
    start(true, [](RadioController& c) {
        RadioControllerProbe::setPosition(c, 1);
        RadioControllerProbe::setRadio(c, 5e6, "USB");
    });
    for (MessageType t : {CHANNEL_UP, CHANNEL_DOWN}) {
        EXPECT_EQ(ask(request(t)).type(), OK);
        EXPECT_EQ(RadioControllerProbe::position(rc()), 1u);
        EXPECT_THAT(driver_->take(), IsEmpty());
        EXPECT_THAT(reported(), ElementsAre("B"));
    }
}

TEST_F(ChannelPlanTest, AFrequencyOfNoChannelIsTunedAsVfoFrequencyWithoutMovingThePosition) {
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    db_.setNetworks({net("N", 100, "B")});
    start(true, [](RadioController& c) { RadioControllerProbe::setPosition(c, 1); });
    ask(request(SET_MEM_MODE));
    driver_->take();
    events();

    EXPECT_EQ(ask(frequency_request(7102500.0)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 7102500"));
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, CHANNEL);
    EXPECT_EQ(e[0].name, "VFO FREQ");
    EXPECT_EQ(e[0].net, "N");  // of the channel at the position
    EXPECT_EQ(e[0].mode, "USB");
    EXPECT_EQ(e[0].frequency, 7102500.0);
    EXPECT_TRUE(e[0].voice);
    EXPECT_EQ(RadioControllerProbe::position(rc()), 1u);

    // The same frequency again: reported, nothing sent.
    ask(frequency_request(7102500.0));
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(reported(), ElementsAre("VFO FREQ"));

    // Memory mode goes back to the channel at the position.
    ask(request(SET_MEM_MODE));
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 5000000"));
    EXPECT_THAT(reported(), ElementsAre("B"));
}

TEST_F(ChannelPlanTest, SetFrequencyRefusesChannelsThatCannotBeReceivedAndInvalidFrequencies) {
    db_.setChannels({row("A", 3e6), row("B", 5e6, 1, false), row("C", 7e6)});
    db_.setNetworks({net("N", 100, "C"), net("M", 100, "C")});
    start();
    EXPECT_EQ(ask(frequency_request(5e6)).type(), ERR);
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(RadioControllerProbe::position(rc()), 0u);
    // No radio takes these: refused before the radio, with the operator's
    // warning as for a frequency the radio itself refuses.
    const struct {
        double frequency;
        const char* warning;
    } invalid[] = {
        {-7e6, "The radio cannot be tuned to -7000.000 kHz."},
        {-0.5, "The radio cannot be tuned to -0.001 kHz."},
        {std::numeric_limits<double>::quiet_NaN(), "The radio cannot be tuned to nan kHz."},
        {std::numeric_limits<double>::infinity(), "The radio cannot be tuned to inf kHz."},
        {-std::numeric_limits<double>::infinity(), "The radio cannot be tuned to -inf kHz."},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.warning);
        EXPECT_EQ(ask(frequency_request(c.frequency)).type(), ERR);
        EXPECT_THAT(driver_->take(), IsEmpty());
        EXPECT_THAT(keyingEvents(), ElementsAre(Event{RADIO_IF_WARN, c.warning, false}));
        EXPECT_EQ(RadioControllerProbe::position(rc()), 0u);
    }
    EXPECT_EQ(logged("during set chan/freq: frequency = -7e+06"), 1u);

    // A frequency two entries share selects the first of the plan.
    EXPECT_EQ(ask(frequency_request(7e6)).type(), OK);
    EXPECT_EQ(RadioControllerProbe::position(rc()), 2u);
    EXPECT_EQ(events().at(0).net, "N");
}

TEST_F(ChannelPlanTest, ARefusedTuningReportsNothingButKeepsWhatWasAccepted) {
    db_.setChannels({row("A", 3e6), row("B", 5e6, 1, true, false, "LSB")});
    start();
    driver_->refuse("setMode");
    EXPECT_EQ(ask(request(CHANNEL_UP)).type(), OK);
    EXPECT_EQ(logged("during chan up"), 1u);
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 5000000", "setMode LSB"));
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(RadioControllerProbe::position(rc()), 1u);  // the position has moved
    EXPECT_THAT(db_.stored(), IsEmpty());              // but it is not remembered

    // The frequency was accepted: the next attempt only sends the mode.
    driver_->allow("setMode");
    ask(request(SET_MEM_MODE));
    EXPECT_THAT(driver_->take(), ElementsAre("setMode LSB"));
    EXPECT_THAT(reported(), ElementsAre("B"));
}

// A frequency the radio cannot take is refused with its reason for the
// operator; nothing moves, and nothing is keyed on a channel the radio was
// not tuned to (a refused step moves the position, not the radio).
TEST_F(ChannelPlanTest, NothingIsKeyedOnAFrequencyTheRadioRefused) {
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    start(true, [](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_CAT_CMD); });
    ASSERT_EQ(ask(frequency_request(3e6)).type(), OK);
    driver_->refuse(5e6);
    driver_->refuse(40.68e6);
    events();
    driver_->take();

    EXPECT_EQ(ask(frequency_request(40.68e6)).type(), ERR);
    EXPECT_EQ(RadioControllerProbe::frequency(rc()), 3e6);
    EXPECT_THAT(keyingEvents(),
                ElementsAre(Event{RADIO_IF_WARN, "The radio cannot be tuned to 40680.000 kHz.", false}));
    // The warning is the operator's: the engine's readers hear nothing.
    EXPECT_TRUE(mailbox::cat_events_modem.empty());

    EXPECT_EQ(ask(request(CHANNEL_UP)).type(), OK);
    EXPECT_THAT(reported(), IsEmpty());
    EXPECT_EQ(RadioControllerProbe::position(rc()), 1u);
    driver_->take();
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_FALSE(RadioControllerProbe::pttState(rc()));
    EXPECT_THAT(keyingEvents(), ElementsAre(Event{PTT_ERROR, "Failed to set transmit frequency!", false}));

    // Back on a channel the radio is tuned to: keyed there.
    EXPECT_EQ(ask(request(CHANNEL_DOWN)).type(), OK);
    EXPECT_THAT(reported(), ElementsAre("A"));
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 3000000", "setPttOn 6"));
}

TEST_F(ChannelPlanTest, WithAnEmptyPlanStepsAndFrequenciesDoNothing) {
    start();
    for (MessageType t : {CHANNEL_UP, CHANNEL_DOWN, SET_MEM_MODE}) {
        EXPECT_EQ(ask(request(t)).type(), OK);
    }
    EXPECT_EQ(ask(frequency_request(7e6)).type(), OK);
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_THAT(db_.stored(), IsEmpty());
    EXPECT_EQ(logged("channel list is empty, nothing to do!"), 3u);
    EXPECT_EQ(logged("[DEBUG] int RadioController::setChanDown():"), 1u);
    EXPECT_EQ(logged("channel list is empty!\n"), 1u);
}

// ---- the last user channel ----

TEST_F(ChannelPlanTest, RestoringTheLastChannelSendsFrequencyAndModeEvenWhenUnchanged) {
    db_.setChannels({row("A", 3e6), row("B", 5e6), row("C", 7e6, 1, false)});
    start();
    ask(frequency_request(5e6));
    driver_->take();
    events();

    int result = -2;
    onRunThread([&](RadioController& c) {
        RadioControllerProbe::setPosition(c, 0);
        RadioControllerProbe::setLastUserChannel(c, "B");
        result = RadioControllerProbe::restoreLastChannel(c);
    });
    EXPECT_EQ(result, 0);
    EXPECT_THAT(driver_->take(), ElementsAre("setFrequency 5000000", "setMode USB"));
    EXPECT_THAT(reported(), ElementsAre("B"));
    EXPECT_EQ(RadioControllerProbe::position(rc()), 1u);
    EXPECT_EQ(logged("restore last channel: 0"), 1u);

    // Not made for reception is no reason to refuse it here.
    onRunThread([&](RadioController& c) {
        RadioControllerProbe::setLastUserChannel(c, "C");
        result = RadioControllerProbe::restoreLastChannel(c);
    });
    EXPECT_EQ(result, 0);
    EXPECT_THAT(reported(), ElementsAre("C"));
}

TEST_F(ChannelPlanTest, RestoringTheLastChannelWhenItCannotBeDone) {
    struct restore_case {
        std::string last;
        bool refuseFrequency;
        int result;
        std::vector<std::string> sent;
        std::string line;
    };
    const std::vector<restore_case> cases = {
        {"", false, 0, {}, "Last user channel not set"},
        {"--", false, 0, {}, ""},  // the default names no channel
        {"b", false, 0, {}, ""},   // names are matched exactly
        {"B", true, -1, {"setFrequency 5000000"}, "failed to restore channel B"},
    };
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    start();
    for (const auto& c : cases) {
        if (c.refuseFrequency) driver_->refuse(5e6);
        int result = -2;
        onRunThread([&](RadioController& rc) {
            RadioControllerProbe::setLastUserChannel(rc, c.last);
            result = RadioControllerProbe::restoreLastChannel(rc);
        });
        EXPECT_EQ(result, c.result) << c.last;
        EXPECT_EQ(driver_->take(), c.sent) << c.last;
        EXPECT_THAT(events(), IsEmpty());
        EXPECT_EQ(RadioControllerProbe::position(rc()), 0u);
        if (!c.line.empty()) {
            EXPECT_EQ(logged(c.line), 1u) << c.line;
        }
    }
    EXPECT_EQ(logged("[DEBUG] int RadioController::restoreLastChannel():"), 3u);
}

// ---- scanning ----

// The plan of the scan tests: three scan channels whose networks dwell 200,
// 500 and 0 ms.
void three_dwells(FakeStationDb& store) {
    store.setChannels({row("A", 3e6), row("B", 5e6), row("C", 7e6)});
    store.setNetworks({net("N200", 200, "A"), net("N500", 500, "B"), net("N0", 0, "C")});
}

class ScanDwell : public ChannelPlanTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(ScanDwell, VisitsTheScanChannelsInTurnForTheirDwellIncludingTheTuningTime) {
    const int64_t tuneMs = GetParam();
    three_dwells(db_);
    start();
    driver_->setTuneMs(tuneMs);
    EXPECT_EQ(ask(scan_request(true)).type(), OK);

    // From position 0 (A) the first step, at once, goes to B.
    const std::map<double, int64_t> dwell = {{3e6, 200}, {5e6, 500}};
    std::vector<double> visited;
    for (int step = 0; step < 5; ++step) {
        const auto tunes = driver_->tuned();
        ASSERT_EQ(tunes.size(), static_cast<size_t>(step + 1));
        const auto [frequency, began] = tunes.back();
        visited.push_back(frequency);
        // The dwell runs from the start of the tuning; a tuning slower than
        // the dwell leaves the next step to the next pass.
        const int64_t due = began + std::max(dwell.at(frequency), tuneMs);
        advance(std::chrono::milliseconds(due - bus::now_ms()));
        EXPECT_EQ(driver_->tuned().size(), static_cast<size_t>(step + 1)) << "early at step " << step;
        advance(1ms);
    }
    EXPECT_THAT(visited, ElementsAre(5e6, 3e6, 5e6, 3e6, 5e6));
    EXPECT_THAT(reported(), ElementsAre("B", "A", "B", "A", "B", "A"));
}

INSTANTIATE_TEST_SUITE_P(RadioController, ScanDwell, ::testing::Values(0, 30, 250, 600),
                         [](const auto& info) { return "Tuning" + std::to_string(info.param) + "ms"; });

TEST_F(ChannelPlanTest, StartingAndStoppingTheScan) {
    three_dwells(db_);
    start();
    EXPECT_EQ(ask(scan_request(true)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setSquelch S", "setModeData", "setScanning 1", "setModeData", "setVfoSplit 1",
                                            "setFrequency 5000000", "setMode USB"));
    EXPECT_THAT(eventTypes(), ElementsAre(SQUELCH_CHANGED, USER_SCAN_MODE, VOICE_MODE, VOICE_MODE,
                                          CHANNEL, SCANNING));
    EXPECT_TRUE(RadioControllerProbe::scanMode(rc()));
    EXPECT_TRUE(RadioControllerProbe::scanning(rc()));
    EXPECT_EQ(logged("] [INFO] SCANNING...\n"), 1u);

    advance(501ms);  // on to A
    driver_->take();
    events();

    EXPECT_EQ(ask(scan_request(false)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setScanning 0", "setSquelch O", "setVfoSplit 0"));
    EXPECT_THAT(eventTypes(), ElementsAre(USER_SCAN_MODE, SCANNING, SQUELCH_CHANGED));
    EXPECT_FALSE(RadioControllerProbe::scanMode(rc()));
    EXPECT_FALSE(RadioControllerProbe::scanning(rc()));
    EXPECT_EQ(logged("] [INFO] SCANNING STOPPED.\n"), 1u);
    // The channel the scan last moved to is where the next start comes back.
    EXPECT_THAT(db_.stored(),
                ElementsAre(std::pair<std::string, std::string>{"lastUserChannel", "A"}));

    advance(1000ms);
    EXPECT_THAT(driver_->take(), IsEmpty());
}

TEST_F(ChannelPlanTest, AScanStartedWhileKeyedReleasesTheTransmitterInVoiceModeIfAsked) {
    three_dwells(db_);
    start(true, [](RadioController& c) {
        RadioControllerProbe::setPttState(c, true);
        RadioControllerProbe::setDataModeBehavior(c, 1);
    });
    ask(scan_request(true));
    // Keyed by VOX: released once, with nothing to switch.
    const auto sent = driver_->take();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(sent.begin(), sent.begin() + 3),
                ElementsAre("setSquelch S", "setModeVoice", "setScanning 1"));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "setPttOff 0"), 0);
    EXPECT_EQ(logged("] [INFO] Setting PTT OFF\n"), 1u);
    EXPECT_FALSE(RadioControllerProbe::pttState(rc()));
}

TEST_F(ChannelPlanTest, PauseHoldsTheScanAndResumeStepsAtOnce) {
    three_dwells(db_);
    start();
    ask(scan_request(true));
    driver_->take();
    events();

    EXPECT_EQ(ask(request(SCAN_PAUSE)).type(), OK);
    EXPECT_THAT(eventTypes(), ElementsAre(SCANNING));
    advance(2000ms);
    EXPECT_THAT(driver_->take(), IsEmpty());
    EXPECT_TRUE(RadioControllerProbe::scanMode(rc()));

    EXPECT_EQ(ask(request(SCAN_RESUME)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setModeData", "setFrequency 3000000"));
    EXPECT_THAT(eventTypes(), ElementsAre(VOICE_MODE, CHANNEL, SCANNING));

    // Resuming with the scan off changes the mode and nothing else.
    ask(scan_request(false));
    driver_->take();
    events();
    ask(request(SCAN_RESUME));
    EXPECT_THAT(driver_->take(), ElementsAre("setSquelch S", "setModeData"));
    EXPECT_THAT(eventTypes(), ElementsAre(SQUELCH_CHANGED, VOICE_MODE));
    advance(1000ms);
    EXPECT_THAT(driver_->take(), IsEmpty());
}

TEST_F(ChannelPlanTest, AScanCycleCompletesAfterTheCountedChannels) {
    // Counted: A, B, C (no network: dwell 0) and T (traffic); scanned: A, B.
    db_.setChannels({row("A", 3e6), row("B", 5e6), row("C", 7e6), row("T", 9e6, 1, true, true),
                        row("S", 11e6, 0), row("R", 13e6, 1, false)});
    db_.setNetworks({net("N", 100, "A,B,T")});
    start();
    ask(scan_request(true));
    events();

    ask(request(START_SCAN_CYCLE));
    EXPECT_EQ(RadioControllerProbe::cycleCount(rc()), 3u);  // 4 counted, one step taken
    EXPECT_THAT(eventTypes(), ElementsAre(VOICE_MODE, CHANNEL, SCANNING));

    advance(101ms);
    // Pausing keeps the count.
    ask(request(SCAN_PAUSE));
    advance(500ms);
    ask(request(SCAN_RESUME));
    EXPECT_EQ(RadioControllerProbe::cycleCount(rc()), 1u);
    for (int32_t t : eventTypes()) EXPECT_NE(t, CYCLE_COMPLETE);

    advance(101ms);  // the fourth step
    EXPECT_THAT(eventTypes(), ElementsAre(CHANNEL, CYCLE_COMPLETE));
    advance(101ms);  // once only
    EXPECT_THAT(eventTypes(), ElementsAre(CHANNEL));
    EXPECT_THAT(driver_->take(), ::testing::Not(::testing::Contains("setFrequency 7000000")));
}

TEST_F(ChannelPlanTest, StoppingTheScanDuringACycleAbortsIt) {
    three_dwells(db_);
    start();
    ask(scan_request(true));
    ask(request(START_SCAN_CYCLE));
    events();
    ask(scan_request(false));
    EXPECT_THAT(eventTypes(), ElementsAre(CYCLE_ABORT, USER_SCAN_MODE, SCANNING, SQUELCH_CHANGED));
    // Scanning again starts no cycle.
    ask(scan_request(true));
    advance(501ms);
    advance(201ms);
    for (int32_t t : eventTypes()) {
        EXPECT_NE(t, CYCLE_COMPLETE);
        EXPECT_NE(t, CYCLE_ABORT);
    }
}

TEST_F(ChannelPlanTest, AScanStepTheRadioRefusesIsRetriedOnTheNextPassFromTheNextChannel) {
    three_dwells(db_);
    start();
    driver_->refuse(5e6);
    ask(scan_request(true));
    EXPECT_THAT(reported(), IsEmpty());  // B refused
    // The timer of the start-up has not run out yet: the retry waits for it,
    // then goes on to A.
    advance(200ms);
    EXPECT_THAT(reported(), IsEmpty());
    advance(1ms);
    EXPECT_THAT(reported(), ElementsAre("A"));
    EXPECT_THAT(driver_->take(), ElementsAre("setSquelch S", "setModeData", "setScanning 1", "setModeData", "setVfoSplit 1",
                                            "setFrequency 5000000", "setFrequency 3000000", "setMode USB"));

    // After a pause the timer is stopped; a refused step on resuming must
    // not hold the scan for good.
    ask(request(SCAN_PAUSE));
    events();
    driver_->take();
    ask(request(SCAN_RESUME));
    EXPECT_THAT(driver_->take(), ElementsAre("setModeData", "setFrequency 5000000"));
    EXPECT_THAT(reported(), IsEmpty());
    advance(1ms);
    EXPECT_THAT(reported(), ElementsAre("A"));  // the radio is still there: nothing to send
    EXPECT_TRUE(RadioControllerProbe::scanning(rc()));
}

TEST_F(ChannelPlanTest, AScanWithNothingToScanWritesItsLineOncePerChangeOfState) {
    start();
    ask(scan_request(true));
    for (int i = 0; i < 20; ++i) advance(20ms);  // retried on every pass after 200 ms
    EXPECT_EQ(logged("[WARNING] void RadioController::scanDwellTimeout():"), 1u);
    EXPECT_EQ(logged("No channels loaded yet.\n"), 1u);

    // Channels, but none to scan (no network, so no dwell).
    db_.setChannels({row("A", 3e6), row("B", 5e6)});
    channelsChanged();
    for (int i = 0; i < 20; ++i) advance(1ms);
    EXPECT_EQ(logged("[ERROR] void RadioController::scanDwellTimeout():"), 1u);
    EXPECT_EQ(logged(": ERROR NO SCAN ENABLED CHANNELS!\n"), 1u);
    EXPECT_TRUE(RadioControllerProbe::scanning(rc()));

    // A network to scan: the scan goes on by itself.
    driver_->take();
    db_.setNetworks({net("N", 100, "A,B")});
    networksChanged();
    advance(1ms);
    EXPECT_FALSE(driver_->take().empty());

    // And when it runs dry again, it says so again, once.
    db_.setNetworks({});
    networksChanged();
    for (int i = 0; i < 5; ++i) advance(101ms);
    EXPECT_EQ(logged(": ERROR NO SCAN ENABLED CHANNELS!\n"), 2u);
}

TEST_F(ChannelPlanTest, StoppingAScanWithAnEmptyPlanStoresNoChannel) {
    start();
    EXPECT_EQ(ask(scan_request(true)).type(), OK);
    EXPECT_EQ(ask(scan_request(false)).type(), OK);
    EXPECT_THAT(db_.stored(), IsEmpty());
    EXPECT_EQ(logged("SCANNING STOPPED."), 1u);
}

TEST_F(ChannelPlanTest, WithoutARadioNothingMoves) {
    three_dwells(db_);
    start(false);
    for (MessageType t : {CHANNEL_UP, CHANNEL_DOWN, SET_MEM_MODE, SCAN_RESUME}) {
        EXPECT_EQ(ask(request(t)).type(), OK);
    }
    EXPECT_EQ(ask(frequency_request(5e6)).type(), ERR);
    EXPECT_EQ(ask(scan_request(true)).type(), ERR);
    EXPECT_EQ(RadioControllerProbe::position(rc()), 0u);
    EXPECT_FALSE(RadioControllerProbe::scanMode(rc()));
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_THAT(db_.stored(), IsEmpty());
}

}  // namespace
