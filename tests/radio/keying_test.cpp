// Keying through the radio controller: PTT_ON / PTT_OFF requests as the
// modem sends them, routed to the CAT driver (a recording fake), to the
// auxiliary serial port or the HID GPIO (a fake hidapi), with the tuner and
// the antenna switch on pseudo-terminals whose lines go through the
// recording seam. Time is the manual engine clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "keying_fakes.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "pty.h"
#include "radio/radio_controller.h"
#include "radio/radio_events.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using radio_test::Pty;
using serial::ControlLine;
using Change = serial::LineRecorder::Change;

// State access on the run thread (through KeyingTest::onRunThread) or, for
// reads, after a reply or a whole pass.
struct RadioControllerProbe {
    static void setDriver(RadioController& rc, std::unique_ptr<RadioDriver> d) {
        rc.driver_ = std::move(d);
    }
    static void setChannels(RadioController& rc, std::deque<ulmar::Channel> channels,
                            uint64_t index) {
        rc.channels_ = std::move(channels);
        rc.chanIdx_ = index;
    }
    static void setScanning(RadioController& rc, bool on) { rc.scanning_ = on; }
    static void setTxEnabled(RadioController& rc, bool on) { rc.txEnabled_ = on; }
    static void setPttType(RadioController& rc, PttControlType t) { rc.pttType_ = t; }
    static void setSequencerDelay(RadioController& rc, int32_t ms) {
        rc.antSwSequencerDelayMs_ = ms;
    }
    static int openTuner(RadioController& rc, const std::string& device, int tuneMs, int bypassMs,
                         int polarity, const std::string& tuneCmd, const std::string& bypassCmd) {
        return rc.openTunerControl(device, 9600, 8, 0, 1, tuneMs, polarity, bypassMs, polarity,
                                   tuneCmd, bypassCmd);
    }
    static int openSwitch(RadioController& rc, const std::string& device, int polarity) {
        return rc.openAntSwControl(device, polarity);
    }
    static int bypass(RadioController& rc) { return rc.tunerControlBypass(); }
    static int tune(RadioController& rc) { return rc.tunerControlAssert(); }
    static void loadTunerAndSwitch(RadioController& rc) { rc.loadTunerAndSwitchSettings(); }

    static PttControlType pttType(const RadioController& rc) { return rc.pttType_; }
    static bool pttState(const RadioController& rc) { return rc.pttState_; }
    static bool hasPttControl(const RadioController& rc) { return rc.pttControl_ != nullptr; }
    static bool hasTuner(const RadioController& rc) { return rc.tunerControl_ != nullptr; }
    static bool hasSwitch(const RadioController& rc) { return rc.antSwControl_ != nullptr; }
    static bool tuneAsserted(const RadioController& rc) { return rc.tuneAsserted_; }
    static bool bypassAsserted(const RadioController& rc) { return rc.bypassAsserted_; }
    static bool switchAsserted(const RadioController& rc) { return rc.antSwAsserted_; }
    static int32_t sequencerDelay(const RadioController& rc) { return rc.antSwSequencerDelayMs_; }
    static int32_t tuneDuration(const RadioController& rc) { return rc.tuneDurationMs_; }
};

namespace {

bool wait_real(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The radio as the controller drives it: every call in order, as text
// ("setPttOn 6", "setTxFrequency 7.1e+06"); the calls named in `refuse`
// answer -1.
struct DriverJournal {
    std::mutex lock;
    std::vector<std::string> calls;
    std::set<std::string> refuse;  // set before the controller starts
    std::atomic<bool> keyed{false};  // what the radio would report

    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    bool saw(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    int note(const std::string& op, const std::string& args = "") {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(args.empty() ? op : op + " " + args);
        return refuse.count(op) ? -1 : 0;
    }
};

template <typename T>
std::string text_of(const T& value) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << value;
    return s.str();
}

class JournalDriver : public RadioDriver {
public:
    explicit JournalDriver(std::shared_ptr<DriverJournal> j) : j_(std::move(j)) {}

    int setPttOn(PttControlType t, uint32_t) override {
        const int r = j_->note("setPttOn", text_of(int(t)));
        if (r == 0) j_->keyed = true;
        return r;
    }
    int setPttOff(PttControlType t, uint32_t) override {
        const int r = j_->note("setPttOff", text_of(int(t)));
        if (r == 0) j_->keyed = false;
        return r;
    }
    int setTxFrequency(double hz, uint32_t) override {
        return j_->note("setTxFrequency", text_of(hz));
    }
    int setVfoSplit(bool on, uint32_t) override { return j_->note("setVfoSplit", text_of(on)); }
    int setFrequency(double hz, uint32_t) override { return j_->note("setFrequency", text_of(hz)); }
    int openDriver(std::map<std::string, std::string>&) override { return j_->note("openDriver"); }
    int closeDriver() override { return j_->note("closeDriver"); }
    int setModeData(uint32_t) override { return j_->note("setModeData"); }
    int setModeVoice(uint32_t) override { return j_->note("setModeVoice"); }
    int setMode(const std::string& m, uint32_t) override { return j_->note("setMode", m); }
    int setVfoMode(uint32_t) override { return j_->note("setVfoMode"); }
    int setMemMode(uint32_t) override { return j_->note("setMemMode"); }
    int setAgc(const std::string& a, uint32_t) override { return j_->note("setAgc", a); }
    int setVolume(float v, uint32_t) override { return j_->note("setVolume", text_of(v)); }
    int setSquelch(const std::string& s, uint32_t) override { return j_->note("setSquelch", s); }
    int setHwScan(bool on, uint32_t) override { return j_->note("setHwScan", text_of(on)); }
    void getCapModes(std::string& out) override { out = "USB"; }
    void getCapAgc(std::string& out) override { out.clear(); }
    bool getCapVolumeCtrl() override { return false; }
    bool getPtt(uint32_t) override { return j_->keyed; }
    int changeRadio(const std::string& n, int) override { return j_->note("changeRadio", n); }

private:
    std::shared_ptr<DriverJournal> j_;
};

// The station database: settings from a map the test may change at any
// time, empty channel and network tables.
class SettingsDatabase {
public:
    SettingsDatabase() : thread_([this] { serve(); }) {}
    ~SettingsDatabase() {
        running_ = false;
        thread_.join();
    }

    void set(const std::map<std::string, std::string>& values) {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& [k, v] : values) settings_[k] = v;
    }

private:
    void serve() {
        while (running_) {
            std::string text;
            while (!mailbox::settingsdb_ctrl_req.empty()) {
                mailbox::settingsdb_ctrl_req.get(text);
                SettingsDbCtrlMsg m;
                m.ParseFromString(text);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    if (m.type() == MOD_SETTING) {
                        settings_[m.config_name()] = m.config_value();
                    } else {
                        auto it = settings_.find(m.config_name());
                        m.set_config_value(it == settings_.end() ? "" : it->second);
                    }
                }
                m.set_type(OK);
                mailbox::settingsdb_ctrl_rep.post(m.SerializeAsString());
            }
            while (!mailbox::channeldb_ctrl_req.empty()) {
                mailbox::channeldb_ctrl_req.get(text);
                ChannelDbCtrlMsg m;
                m.set_type(OK);
                mailbox::channeldb_ctrl_rep.post(m.SerializeAsString());
            }
            while (!mailbox::networkdb_ctrl_req.empty()) {
                mailbox::networkdb_ctrl_req.get(text);
                NetworkDbCtrlMsg m;
                m.set_type(OK);
                mailbox::networkdb_ctrl_rep.post(m.SerializeAsString());
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::map<std::string, std::string> settings_;
    std::thread thread_;
};

ulmar::Channel channel(const std::string& name, double hz) {
    ulmar::Channel c;
    c.name = name;
    c.mode = "USB";
    c.frequency = hz;
    c.net = "NET1";
    c.tx = true;
    return c;
}

RadioControllerCtrlMsg request(MessageType type) {
    RadioControllerCtrlMsg m;
    m.set_type(type);
    return m;
}

RadioControllerCtrlMsg ptt_on(bool tune = false) {
    RadioControllerCtrlMsg m = request(PTT_ON);
    m.set_tune(tune);
    return m;
}

struct Event {
    int32_t type;
    std::string status;
    bool ptt;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.type << ", \"" << e.status << "\", " << e.ptt << "}";
}

class KeyingTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* box : mailbox::registry()) bus::drain(*box);
        bus::set_debug_enabled(true);
        hid_.openable = {"/dev/hidraw3"};
    }

    void TearDown() override {
        // A sequencer delay may still be asleep on the engine clock.
        std::atomic<bool> stopping{true};
        std::thread ticker([&] {
            while (stopping) {
                clock_.advance(10ms);
                std::this_thread::sleep_for(1ms);
            }
        });
        controller_.reset();
        stopping = false;
        ticker.join();
        bus::set_debug_enabled(false);
    }

    // Starts the controller with the journal driver and one transmit-enabled
    // channel at 7.1 MHz keyed by CAT command; `setup` runs on the run
    // thread after that.
    void start(std::function<void(RadioController&)> setup = {}, RadioControllerHooks hooks = {}) {
        hooks.onStarted = [this, setup](RadioController& rc) {
            rc_ = &rc;
            RadioControllerProbe::setDriver(rc, std::make_unique<JournalDriver>(driver_));
            RadioControllerProbe::setChannels(rc, {channel("CH-A", 7100000.0)}, 0);
            RadioControllerProbe::setPttType(rc, PTT_CAT_CMD);
            if (setup) setup(rc);
        };
        hooks.afterPass = [this] {
            runTasks();
            ++passes_;
        };
        controller_ = std::make_unique<RadioController>(std::move(hooks));
        sync();
        driver_->take();
        bus::drain(mailbox::cat_events_stub);
        log_.clear();
    }

    // Runs `fn` on the run thread between two passes and waits for it.
    void onRunThread(const std::function<void(RadioController&)>& fn) {
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard<std::mutex> g(tasksLock_);
            tasks_.push_back([&] {
                fn(*rc_);
                done.set_value();
            });
        }
        ASSERT_EQ(finished.wait_for(5s), std::future_status::ready) << "run thread stuck";
    }

    RadioControllerCtrlMsg ask(const RadioControllerCtrlMsg& req) {
        post(req);
        return reply();
    }

    void post(const RadioControllerCtrlMsg& req) {
        bus::drain(mailbox::cat_ctrl_rep);
        mailbox::cat_ctrl_req.post(req.SerializeAsString());
    }

    RadioControllerCtrlMsg reply() {
        RadioControllerCtrlMsg out;
        if (!wait_real([] { return !mailbox::cat_ctrl_rep.empty(); })) {
            ADD_FAILURE() << "no reply";
            return out;
        }
        std::string text;
        mailbox::cat_ctrl_rep.get(text);
        EXPECT_TRUE(out.ParseFromString(text));
        return out;
    }

    // Returns once the run thread has completed a whole pass since the call.
    void sync() {
        const uint64_t seen = passes_.load();
        if (!wait_real([&] { return passes_.load() >= seen + 2; })) ADD_FAILURE() << "run thread stuck";
    }

    void advance(std::chrono::milliseconds ms) {
        clock_.advance(ms);
        sync();
    }

    std::vector<Event> events(mailbox::mailbox& box = mailbox::cat_events_stub) {
        std::vector<Event> out;
        while (!box.empty()) {
            std::string text;
            box.get(text);
            RadioEventMsgB e;
            EXPECT_TRUE(e.deserialize_json(text)) << text;
            out.push_back({e.type, e.get_status(), e.get_ptt()});
        }
        return out;
    }

    std::optional<bool> level(const Pty& pty, ControlLine line) { return lines_.level(pty.path, line); }

    bus::manual_clock clock_;
    bus::scoped_clock clockGuard_{clock_};
    radio_test::FakeHid hid_;
    hid::ScopedLibrary useHid_{hid_};
    radio_test::FailingLines lines_;
    serial::ScopedLineDriver useLines_{lines_};
    radio_test::LogLines log_;
    SettingsDatabase db_;
    std::shared_ptr<DriverJournal> driver_ = std::make_shared<DriverJournal>();
    std::atomic<uint64_t> passes_{0};
    std::unique_ptr<RadioController> controller_;

private:
    void runTasks() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> g(tasksLock_);
            now.swap(tasks_);
        }
        for (auto& task : now) task();
    }

    std::atomic<RadioController*> rc_{nullptr};
    std::mutex tasksLock_;
    std::deque<std::function<void()>> tasks_;
};

// ---- PTT routing ----

TEST_F(KeyingTest, KeyingTwiceKeysOnceAndReleasingTwiceReleasesOnce) {
    start();
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7.1e+06", "setPttOn 6"));
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));

    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setPttOff 6"));
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    EXPECT_THAT(events(), ElementsAre(Event{PTT, "", true}, Event{PTT, "", true},
                                      Event{PTT, "", false}, Event{PTT, "", false}));
}

struct refusal {
    std::string name;
    std::function<void(RadioController&)> setup;
    std::set<std::string> driverRefuses;
    std::vector<std::string> driverCalls;
    std::vector<Event> events;
    std::vector<std::string> logLines;
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

void set_channel(RadioController& rc, const std::function<void(ulmar::Channel&)>& change) {
    ulmar::Channel c = channel("CH-A", 7100000.0);
    change(c);
    RadioControllerProbe::setChannels(rc, {c}, 0);
}

class Refusal : public KeyingTest, public ::testing::WithParamInterface<refusal> {};

TEST_P(Refusal, IsAnsweredErrWithItsReasonAndKeysNothing) {
    const auto& c = GetParam();
    driver_->refuse = c.driverRefuses;
    start(c.setup);
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_EQ(driver_->take(), c.driverCalls);
    EXPECT_EQ(events(), c.events);
    for (const auto& line : c.logLines) EXPECT_TRUE(log_.has(line)) << line << "\n" << log_.text();
    EXPECT_TRUE(log_.has("CAT PTT ON FAILED!"));
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
}

const char* kDisabledLine = "[ERROR] int RadioController::setPttOn():";

INSTANTIATE_TEST_SUITE_P(
    RadioController, Refusal,
    ::testing::Values(
        refusal{"WhileScanning",
                [](RadioController& rc) { RadioControllerProbe::setScanning(rc, true); },
                {}, {}, {}, {" Attempted to transmit while scanning!\n"}},
        refusal{"WithoutChannels",
                [](RadioController& rc) { RadioControllerProbe::setChannels(rc, {}, 0); },
                {}, {}, {{PTT_ERROR, "no channels loaded", false}}, {" No channels loaded!\n"}},
        refusal{"ChannelTxOff",
                [](RadioController& rc) { set_channel(rc, [](auto& c) { c.tx = false; }); },
                {}, {},
                {{PTT_ERROR, "Channel TX disabled for  7.1e+06", false}},
                {kDisabledLine,
                 " Attempted PTT on Transmit-Disabled channel: Channel TX disabled for  7.1e+06\n",
                 " CURRENT CHAN SET: CH-A NETWORK: NET1 FREQ: 7.1e+06 TX: 0\n"}},
        refusal{"NetworkTxOff",
                [](RadioController& rc) { set_channel(rc, [](auto& c) { c.net_tx = false; }); },
                {}, {},
                {{PTT_ERROR, "Network TX disabled on network for 7.1e+06", false}},
                {" CURRENT CHAN SET: CH-A NETWORK: NET1 FREQ: 7.1e+06 TX: 1\n"}},
        refusal{"GlobalTxOff",
                [](RadioController& rc) { RadioControllerProbe::setTxEnabled(rc, false); },
                {}, {}, {{PTT_ERROR, "Global TX disabled for 7.1e+06", false}},
                {" Attempted PTT on Transmit-Disabled channel: Global TX disabled for 7.1e+06\n"}},
        refusal{"BandTxOff",
                [](RadioController& rc) {
                    set_channel(rc, [](auto& c) { c.band_tx_enable = false; });
                },
                {}, {}, {{PTT_ERROR, "Band TX disabled for 7.1e+06", false}}, {}},
        refusal{"ChannelAndGlobalOffReportsTheChannel",
                [](RadioController& rc) {
                    set_channel(rc, [](auto& c) { c.tx = false; });
                    RadioControllerProbe::setTxEnabled(rc, false);
                },
                {}, {}, {{PTT_ERROR, "Channel TX disabled for  7.1e+06", false}}, {}},
        refusal{"FrequencyThatIsNotANumber",
                [](RadioController& rc) {
                    set_channel(rc, [](auto& c) {
                        c.frequency = std::numeric_limits<double>::quiet_NaN();
                    });
                },
                {}, {}, {{PTT_ERROR, "Failed to set transmit frequency!", false}},
                {" Failed to set transmit frequency!\n"}},
        refusal{"RadioRefusesTheTransmitFrequency", {}, {"setTxFrequency"},
                {"setTxFrequency 7.1e+06"},
                {{PTT_ERROR, "Failed to set transmit frequency!", false}},
                {" Failed to set transmit frequency!\n"}},
        // The radio may have keyed all the same: it is released.
        refusal{"RadioRefusesToKey", {}, {"setPttOn"},
                {"setTxFrequency 7.1e+06", "setPttOn 6", "setPttOff 6"},
                {{PTT_ERROR, "PTT ON command failed!", false}}, {}},
        refusal{"AuxiliaryTypeWithoutItsDevice",
                [](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_AUX_DTR); },
                {}, {"setTxFrequency 7.1e+06"},
                {{PTT_ERROR, "Failed to set PTT ON via AUX", false}},
                {" Failed to set PTT ON via AUX: no auxiliary PTT device is open\n"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeyingTest, TheRefusalTextDoesNotDependOnTheLocale) {
    struct DecimalComma {
        DecimalComma() {
            std::setlocale(LC_ALL, "de_DE.UTF-8");
            std::locale::global(std::locale("de_DE.UTF-8"));
        }
        ~DecimalComma() {
            std::locale::global(std::locale::classic());
            std::setlocale(LC_ALL, "C");
        }
    } decimalComma;
    start([](RadioController& rc) {
        ulmar::Channel c = channel("CH-40", 7102500.0);
        c.tx = false;
        RadioControllerProbe::setChannels(rc, {c}, 0);
    });
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{PTT_ERROR, "Channel TX disabled for  7.1025e+06", false}));
    EXPECT_TRUE(log_.has(" CURRENT CHAN SET: CH-40 NETWORK: NET1 FREQ: 7.1025e+06 TX: 0\n"));
}

TEST_F(KeyingTest, TheTransmitFrequencyIsSentOnlyWhenItChangesWithSplitOffFirst) {
    start();
    RadioControllerCtrlMsg split = request(SET_VFO_SPLIT);
    split.set_enable(true);
    ask(split);
    driver_->take();

    ask(ptt_on());
    ask(request(PTT_OFF));
    EXPECT_THAT(driver_->take(), ElementsAre("setVfoSplit 0", "setTxFrequency 7.1e+06",
                                             "setPttOn 6", "setPttOff 6"));
    ask(ptt_on());
    ask(request(PTT_OFF));
    EXPECT_THAT(driver_->take(), ElementsAre("setPttOn 6", "setPttOff 6"));

    onRunThread([](RadioController& rc) {
        RadioControllerProbe::setChannels(
            rc, {channel("CH-A", 7100000.0), channel("CH-B", 10145500.0)}, 1);
    });
    ask(ptt_on());
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 1.01455e+07", "setPttOn 6"));
}

TEST_F(KeyingTest, AFrequencyTheRadioRefusedIsSentAgainAtTheNextKeying) {
    driver_->refuse = {"setTxFrequency"};
    start();
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    driver_->refuse.clear();
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7.1e+06", "setTxFrequency 7.1e+06",
                                             "setPttOn 6"));
}

TEST_F(KeyingTest, ARefusedReleaseCountsAsReleased) {
    driver_->refuse = {"setPttOff"};
    start();
    ask(ptt_on());
    bus::drain(mailbox::cat_events_stub);
    driver_->take();
    EXPECT_EQ(ask(request(PTT_OFF)).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{PTT_ERROR, "PTT OFF command failed!", false}));
    EXPECT_TRUE(log_.has("CAT PTT OFF FAILED!"));
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_THAT(driver_->take(), ElementsAre("setPttOff 6"));
}

TEST_F(KeyingTest, VoxCountsAsKeyedAndSwitchesNothing) {
    start([](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_VOX); });
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_TRUE(log_.has("] [INFO] not setting ptt on because it's VOX\n"));
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_FALSE(RadioControllerProbe::pttState(*controller_));
    // The radio still learns the transmit frequency.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7.1e+06"));
}

RadioControllerCtrlMsg ptt_type(const std::string& name) {
    RadioControllerCtrlMsg m = request(CHANGE_PTT_TYPE);
    m.set_ptt_type(name);
    return m;
}

RadioControllerCtrlMsg ptt_device(const std::string& device) {
    RadioControllerCtrlMsg m = request(CHANGE_PTT_DEVICE);
    m.add_serial_devices()->set_name(device);
    return m;
}

TEST_F(KeyingTest, TheAuxiliarySerialPortKeysThroughItsOwnLine) {
    Pty aux;
    start();
    ASSERT_EQ(ask(ptt_type("AuxRTS")).type(), OK);
    ASSERT_EQ(ask(ptt_device("serial " + aux.path + " using RTS")).type(), OK) << log_.text();
    lines_.clear();

    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{aux.path, ControlLine::rts, true}));
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(level(aux, ControlLine::rts), false);
    // The CAT link only learnt the transmit frequency.
    EXPECT_THAT(driver_->take(), ElementsAre("setTxFrequency 7.1e+06"));
}

TEST_F(KeyingTest, TheHidGpioKeysWithItsReportsAndIsReleasedWhenTheControllerGoes) {
    start([](RadioController& rc) { RadioControllerProbe::setPttType(rc, PTT_HID_GPIO); });
    ASSERT_EQ(ask(ptt_device("cmedia /dev/hidraw3")).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), OK);

    // Shut down while transmitting: the output does not stay keyed.
    controller_.reset();
    EXPECT_THAT(hid_.journal(),
                ElementsAre("init", "open /dev/hidraw3", "write /dev/hidraw3: 00 00 04 04 00",
                            "write /dev/hidraw3: 00 00 00 04 00",
                            "write /dev/hidraw3: 00 00 04 04 00",
                            "write /dev/hidraw3: 00 00 00 04 00", "close /dev/hidraw3", "exit"));
}

TEST_F(KeyingTest, AnAuxiliaryDeviceThatCannotOpenFallsBackToVox) {
    start();
    ASSERT_EQ(ask(ptt_type("AuxRTS")).type(), OK);
    EXPECT_EQ(ask(ptt_device("serial /dev/ulmar-no-such-port using RTS")).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{ERR, "PTT failed to initialze.", false}));
    EXPECT_TRUE(log_.has("[ERROR] int RadioController::changePttDevice():"));
    EXPECT_TRUE(log_.has(" failed to open PttControl\n"));
    EXPECT_EQ(RadioControllerProbe::pttType(*controller_), PTT_VOX);
    EXPECT_FALSE(RadioControllerProbe::hasPttControl(*controller_));

    // Asking for the auxiliary port again finds no device: refused, never
    // counted as keyed.
    ASSERT_EQ(ask(ptt_type("AuxDTR")).type(), OK);
    EXPECT_EQ(ask(ptt_on()).type(), ERR);
    EXPECT_THAT(events(), ElementsAre(Event{PTT_ERROR, "Failed to set PTT ON via AUX", false}));
}

TEST_F(KeyingTest, PttDevicesListTheSerialPortsTwiceAndTheHidDevices) {
    hid::DeviceInfo hidraw;
    hidraw.path = "/dev/hidraw3";
    hid_.devices = {hidraw};
    RadioControllerHooks hooks;
    hooks.listSerialPorts = [] { return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM1"}; };
    start({}, hooks);
    ::testing::internal::CaptureStdout();
    const RadioControllerCtrlMsg rep = ask(request(GET_PTT_DEVICES));
    ::testing::internal::GetCapturedStdout();
    std::vector<std::string> names;
    for (const auto& d : rep.serial_devices()) names.push_back(d.name());
    EXPECT_THAT(names, ElementsAre("serial /dev/ttyUSB0 using RTS", "serial /dev/ttyUSB0 using DTR",
                                   "serial /dev/ttyACM1 using RTS", "serial /dev/ttyACM1 using DTR",
                                   "cmedia /dev/hidraw3"));
    EXPECT_THAT(hid_.journal(), Contains("enumerate 0d8c 0000"));
}

// ---- tuner and antenna switch ----

class TunerTest : public KeyingTest {
protected:
    // Tune pulse 1000 ms with "TUNE", bypass pulse 1500 ms with "BYP".
    void openTuner(int polarity = 1) {
        onRunThread([&](RadioController& rc) {
            ASSERT_EQ(RadioControllerProbe::openTuner(rc, tuner_.path, 1000, 1500, polarity,
                                                      "TUNE", "BYP"),
                      0);
        });
    }
    void openSwitch(int32_t delayMs, int polarity = 1) {
        onRunThread([&](RadioController& rc) {
            RadioControllerProbe::setSequencerDelay(rc, delayMs);
            ASSERT_EQ(RadioControllerProbe::openSwitch(rc, switch_.path, polarity), 0);
        });
    }
    // The tuner and switch block of the settings load.
    void load() {
        onRunThread([](RadioController& rc) { RadioControllerProbe::loadTunerAndSwitch(rc); });
    }
    bool tuneAsserted() { return RadioControllerProbe::tuneAsserted(*controller_); }
    bool bypassAsserted() { return RadioControllerProbe::bypassAsserted(*controller_); }

    Pty tuner_;
    Pty switch_;
};

TEST_F(TunerTest, ATunePulseWritesItsCommandAndEndsAfterItsDuration) {
    start();
    openTuner();
    EXPECT_EQ(ask(ptt_on(true)).type(), OK);
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    EXPECT_EQ(tuner_.receive(4), "TUNE");
    advance(999ms);
    EXPECT_TRUE(tuneAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    advance(2ms);
    EXPECT_FALSE(tuneAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);
    // The transmitter stays keyed: the pulse only tunes.
    EXPECT_TRUE(RadioControllerProbe::pttState(*controller_));
}

TEST_F(TunerTest, TuneAgainDuringAPulseNeitherResendsNorExtendsIt) {
    start();
    openTuner();
    ask(ptt_on(true));
    EXPECT_EQ(tuner_.receive(4), "TUNE");
    advance(600ms);
    lines_.clear();
    ask(ptt_on(true));
    EXPECT_EQ(tuner_.receive(1, 30), "");
    EXPECT_THAT(lines_.changes(), IsEmpty());
    advance(401ms);
    EXPECT_FALSE(tuneAsserted());
}

TEST_F(TunerTest, TuneDuringABypassPulseEndsTheBypassFirst) {
    start();
    openTuner();
    onRunThread([](RadioController& rc) { EXPECT_EQ(RadioControllerProbe::bypass(rc), 0); });
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    EXPECT_EQ(tuner_.receive(3), "BYP");
    lines_.clear();

    ask(ptt_on(true));
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{tuner_.path, ControlLine::dtr, false},
                                              Change{tuner_.path, ControlLine::rts, true}));
    EXPECT_EQ(tuner_.receive(4), "TUNE");
    EXPECT_FALSE(bypassAsserted());
    advance(1600ms);
    EXPECT_FALSE(log_.has("bypass assert timer expired"));
}

TEST_F(TunerTest, PttOffEndsATunePulseButLeavesABypassPulseToItsTimer) {
    start();
    openTuner();
    ask(ptt_on(true));
    ask(request(PTT_OFF));
    EXPECT_FALSE(tuneAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);

    onRunThread([](RadioController& rc) { RadioControllerProbe::bypass(rc); });
    ask(ptt_on());
    ask(request(PTT_OFF));
    EXPECT_TRUE(bypassAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    advance(1501ms);
    EXPECT_FALSE(bypassAsserted());
    EXPECT_EQ(level(tuner_, ControlLine::dtr), false);
}

TEST_F(TunerTest, TheSequencerDelayLiesBetweenSwitchingAndKeyingAndBetweenUnkeyingAndReleasing) {
    start();
    openSwitch(100);

    post(ptt_on());
    ASSERT_TRUE(wait_real([&] { return level(switch_, ControlLine::rts) == true; }));
    clock_.advance(99ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(driver_->saw("setPttOn 6"));
    EXPECT_TRUE(mailbox::cat_ctrl_rep.empty());
    clock_.advance(1ms);
    EXPECT_EQ(reply().type(), OK);
    EXPECT_TRUE(driver_->saw("setPttOn 6"));

    post(request(PTT_OFF));
    ASSERT_TRUE(wait_real([&] { return driver_->saw("setPttOff 6"); }));
    clock_.advance(99ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
    clock_.advance(1ms);
    EXPECT_EQ(reply().type(), OK);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
}

TEST_F(TunerTest, WithoutASequencerDelayTheSwitchDoesNotWait) {
    start();
    openSwitch(0);
    // No clock advance: nothing may sleep.
    EXPECT_EQ(ask(ptt_on()).type(), OK);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
    EXPECT_EQ(ask(request(PTT_OFF)).type(), OK);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
}

TEST_F(TunerTest, InvertedPolarityIdlesHighAndAssertsLow) {
    start();
    openTuner(0);
    openSwitch(0, 0);
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);

    ask(ptt_on(true));
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
    EXPECT_TRUE(log_.has("ASSERTING RTS 0\n"));
    ask(request(PTT_OFF));
    EXPECT_EQ(level(tuner_, ControlLine::rts), true);
    EXPECT_EQ(level(switch_, ControlLine::rts), true);
}

TEST_F(TunerTest, StopLeavesBothDevicesIdleAndGone) {
    start();
    openTuner();
    openSwitch(0, 0);  // never asserted, idle high
    ask(ptt_on(true));
    ask(request(PTT_OFF));
    onRunThread([](RadioController& rc) { RadioControllerProbe::bypass(rc); });
    lines_.clear();

    controller_->stop();
    EXPECT_THAT(lines_.changes(), ElementsAre(Change{tuner_.path, ControlLine::rts, false},
                                              Change{tuner_.path, ControlLine::dtr, false},
                                              Change{switch_.path, ControlLine::rts, true}));
    EXPECT_FALSE(RadioControllerProbe::hasTuner(*controller_));
    EXPECT_FALSE(RadioControllerProbe::hasSwitch(*controller_));
}

// ---- the tuner and switch settings ----

std::map<std::string, std::string> enabled_devices(const std::string& tuner,
                                                   const std::string& sw) {
    return {{"tunerCtrlSerialEnable", "1"},      {"tunerCtrlSerialDevice", tuner},
            {"tunerCtrlSerialDeviceBaud", "9600"}, {"tunerCtrlSerialDeviceBits", "8"},
            {"tunerCtrlSerialDeviceParity", "0"}, {"tunerCtrlSerialDeviceStopBits", "1"},
            {"tunerCtrlRtsDuration", "700"},       {"tunerCtrlRtsPolarity", "1"},
            {"tunerCtrlDtrDuration", "1200"},      {"tunerCtrlDtrPolarity", "0"},
            {"tunerCtrlTuneCmd", "None"},          {"tunerCtrlBypassCmd", ""},
            {"antSwCtrlSerialEnable", "1"},        {"antSwCtrlSerialDevice", sw},
            {"antSwCtrlRtsPolarity", "1"},         {"antSwCtrlSequencerDelay", "250"}};
}

TEST_F(TunerTest, ALoadOpensTheEnabledDevicesWithTheirSettings) {
    start();
    db_.set(enabled_devices(tuner_.path, switch_.path));
    load();
    EXPECT_TRUE(log_.has("] [INFO] opening Tuner Control serial device\n"));
    EXPECT_TRUE(log_.has("] [INFO] opening ant. switch Control serial device\n"));
    EXPECT_EQ(level(tuner_, ControlLine::rts), false);
    EXPECT_EQ(level(tuner_, ControlLine::dtr), true);
    EXPECT_EQ(level(switch_, ControlLine::rts), false);
    EXPECT_EQ(RadioControllerProbe::sequencerDelay(*controller_), 250);

    // The stored default command "None" is four bytes like any text.
    onRunThread([](RadioController& rc) { RadioControllerProbe::tune(rc); });
    EXPECT_EQ(tuner_.receive(4), "None");
    advance(701ms);
    EXPECT_FALSE(tuneAsserted());
}

TEST_F(TunerTest, ALoadThatDisablesTheTunerStopsItsPulsesFirst) {
    start();
    db_.set(enabled_devices(tuner_.path, switch_.path));
    load();
    onRunThread([](RadioController& rc) { RadioControllerProbe::bypass(rc); });
    ASSERT_TRUE(bypassAsserted());

    db_.set({{"tunerCtrlSerialEnable", "0"}, {"antSwCtrlSerialEnable", "0"}});
    load();
    EXPECT_TRUE(log_.has("] [INFO] Not opening Tuner Control serial device\n"));
    EXPECT_TRUE(log_.has("] [INFO] Not opening AntSw Control serial device\n"));
    EXPECT_TRUE(log_.has("[DEBUG] bool RadioController::load_settings():"));
    EXPECT_TRUE(log_.has(" deleting previously opened tune device\n"));
    EXPECT_TRUE(log_.has(" deleting previously opened antsw device\n"));
    EXPECT_FALSE(RadioControllerProbe::hasTuner(*controller_));
    EXPECT_FALSE(RadioControllerProbe::hasSwitch(*controller_));
    EXPECT_FALSE(bypassAsserted());
    advance(1300ms);
    EXPECT_FALSE(log_.has("bypass assert timer expired"));
}

TEST_F(TunerTest, ADeviceThatCannotOpenWarnsOnlyTheOperatorAndStaysInPlace) {
    start();
    auto settings = enabled_devices("None", "None");
    db_.set(settings);
    load();
    EXPECT_THAT(events(), ElementsAre(Event{RADIO_IF_WARN, "Open Tuner Control serial device failed!", false},
                                      Event{RADIO_IF_WARN, "Open AntSW Control serial device failed!", false}));
    EXPECT_TRUE(mailbox::cat_events_ai.empty());
    EXPECT_TRUE(mailbox::cat_events_sc.empty());
    EXPECT_TRUE(mailbox::cat_events_modem.empty());
    EXPECT_TRUE(log_.has(" Failed to configure the Tuner control serial device\n"));
    EXPECT_TRUE(log_.has(" Failed to configure the AntSw control serial device\n"));

    // Every keying logs the unopened devices; flags and timers run on.
    db_.set({{"antSwCtrlSequencerDelay", "0"}});
    load();
    log_.clear();
    EXPECT_EQ(ask(ptt_on(true)).type(), OK);
    EXPECT_TRUE(log_.has(" PTT serial device is not opened\n"));
    EXPECT_TRUE(log_.has(" serial device is not opened\n"));
    EXPECT_TRUE(tuneAsserted());
    EXPECT_TRUE(RadioControllerProbe::switchAsserted(*controller_));
}

struct bad_setting {
    std::string key;
    std::string value;
    std::string logLine;
    bool tunerOpens;
    bool switchOpens;
};

void PrintTo(const bad_setting& c, std::ostream* os) { *os << c.key << "=" << c.value; }

class BadSetting : public TunerTest, public ::testing::WithParamInterface<bad_setting> {};

TEST_P(BadSetting, KeepsItsDeviceClosedAndTheLoadGoesOn) {
    const auto& c = GetParam();
    start();
    auto settings = enabled_devices(tuner_.path, switch_.path);
    settings[c.key] = c.value;
    db_.set(settings);
    load();
    EXPECT_TRUE(log_.has("[ERROR] bool RadioController::load_settings():"));
    EXPECT_TRUE(log_.has(" " + c.logLine + "\n")) << log_.text();
    EXPECT_EQ(RadioControllerProbe::hasTuner(*controller_), c.tunerOpens);
    EXPECT_EQ(RadioControllerProbe::hasSwitch(*controller_), c.switchOpens);
}

INSTANTIATE_TEST_SUITE_P(
    RadioController, BadSetting,
    ::testing::Values(
        bad_setting{"tunerCtrlSerialDeviceBaud", "abc", "failed to get serial baud: stoi", false,
                    true},
        bad_setting{"tunerCtrlSerialDeviceStopBits", "", "failed to get serial stop bits: stoi",
                    false, true},
        bad_setting{"tunerCtrlRtsDuration", "99999999999", "failed to set duration: stoi", false,
                    true},
        bad_setting{"tunerCtrlSerialEnable", "yes", "failed to set up serial device: stoi", false,
                    true},
        bad_setting{"antSwCtrlRtsPolarity", "high", "failed to set duration: stoi", true, false},
        bad_setting{"antSwCtrlSerialEnable", "", "failed to set up serial device: stoi", true,
                    false}),
    [](const auto& info) { return info.param.key + "_" + std::to_string(info.index); });

TEST_F(TunerTest, AnUnreadableSequencerDelayIsASecondAndKeepsTheSwitchClosed) {
    start();
    auto settings = enabled_devices(tuner_.path, switch_.path);
    settings["antSwCtrlSequencerDelay"] = "soon";
    db_.set(settings);
    load();
    EXPECT_TRUE(log_.has(" failed to set duration: stoi\n"));
    EXPECT_EQ(RadioControllerProbe::sequencerDelay(*controller_), 1000);
    EXPECT_FALSE(RadioControllerProbe::hasSwitch(*controller_));
}

}  // namespace
