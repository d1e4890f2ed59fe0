#pragma once
// What the radio controller's tests share: the controller driven through
// cat_ctrl_req / cat_ctrl_rep as every other component drives it, a fake
// station database answering the settings, channel and network pairs, a
// recording radio driver, the manual engine clock, and ways to wait for
// whole passes of the run loop and to run code on the run thread.
//
// The fixture starts the controller on a database whose settings cannot be
// read (unless a test asks for the start-up load), so the controller comes
// up as constructed; the recording driver is then installed from the
// start-up hook.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <clocale>
#include <deque>
#include <functional>
#include <future>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "keying_fakes.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radio/radio_controller.h"
#include "radio/radio_events.h"
#include "radio/tuner_control.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "watched_clock.h"

// Reaches the controller's state and private operations. The setters and
// operations run on the run thread (from the start-up hook or a task of the
// fixture); the readers run on the test thread after a reply or a completed
// pass, which orders them after the run thread's last write.
struct RadioControllerProbe {
    // ---- setting state ----
    static void setDriver(RadioController& rc, std::unique_ptr<RadioDriver> d) {
        rc.driver_ = std::move(d);
    }
    static void setCatOpen(RadioController& rc, bool open) { rc.catOpen_ = open; }
    static void setChannels(RadioController& rc, std::deque<ulmar::Channel> channels,
                            uint64_t index) {
        rc.channels_ = std::move(channels);
        rc.chanIdx_ = index;
    }
    static void setPosition(RadioController& rc, uint64_t i) { rc.chanIdx_ = i; }
    static void setRadio(RadioController& rc, double hz, const std::string& mode) {
        rc.frequency_ = hz;
        rc.mode_ = mode;
        rc.modeKnown_ = true;
    }
    static void setLastUserChannel(RadioController& rc, const std::string& name) {
        rc.lastUserChannel_ = name;
    }
    static void setSortByNetwork(RadioController& rc, bool on) { rc.sortChansByNetwork_ = on; }
    static void setPttState(RadioController& rc, bool keyed) { rc.pttState_ = keyed; }
    static void setDataModeBehavior(RadioController& rc, uint32_t v) { rc.dataModeBehavior_ = v; }
    static void setScanning(RadioController& rc, bool on) { rc.scanning_ = on; }
    static void setTxEnabled(RadioController& rc, bool on) { rc.txEnabled_ = on; }
    static void setPttType(RadioController& rc, PttControlType t) { rc.pttType_ = t; }
    static void setSequencerDelay(RadioController& rc, int32_t ms) {
        rc.antSwSequencerDelayMs_ = ms;
    }
    static void startTunePulse(RadioController& rc, int32_t ms) {
        rc.tunerControl_ = std::make_unique<TunerControl>();
        rc.tuneAsserted_ = true;
        rc.tuneTimer_.start(ms);
    }
    static void startBypassPulse(RadioController& rc, int32_t ms) {
        rc.tunerControl_ = std::make_unique<TunerControl>();
        rc.bypassAsserted_ = true;
        rc.bypassTimer_.start(ms);
    }

    // ---- private operations ----
    static int reloadNetworks(RadioController& rc) { return rc.reload_networks(); }
    static int restoreLastChannel(RadioController& rc) { return rc.restoreLastChannel(); }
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
    static bool loadSettings(RadioController& rc) { return rc.load_settings(); }
    static int changeCatControl(RadioController& rc, const std::string& type) {
        return rc.changeCatControl(type);
    }
    static int openCat(RadioController& rc, bool restoreLast) { return rc.openCat(restoreLast); }
    static int civValue(RadioController& rc, const std::string& type) {
        return rc.getCivValue(type);
    }
    static std::string radioName(RadioController& rc, const std::string& type) {
        return rc.getRadioName(type);
    }

    // ---- reading state ----
    static RadioDriver* driver(const RadioController& rc) { return rc.driver_.get(); }
    static bool catOpen(const RadioController& rc) { return rc.catOpen_; }
    static const std::deque<ulmar::Channel>& channels(const RadioController& rc) {
        return rc.channels_;
    }
    static const std::deque<ulmar::Channel>& allChannels(const RadioController& rc) {
        return rc.allChannels_;
    }
    static uint64_t position(const RadioController& rc) { return rc.chanIdx_; }
    static double frequency(const RadioController& rc) { return rc.frequency_; }
    static std::string mode(const RadioController& rc) { return rc.mode_; }
    static bool vfoSplit(const RadioController& rc) { return rc.vfoSplit_; }
    static PttControlType pttType(const RadioController& rc) { return rc.pttType_; }
    static std::string pttDevice(const RadioController& rc) { return rc.pttDevice_; }
    static bool pttState(const RadioController& rc) { return rc.pttState_; }
    static bool hasPttControl(const RadioController& rc) { return rc.pttControl_ != nullptr; }
    static std::string radioType(const RadioController& rc) { return rc.radioType_; }
    static std::string catDevice(const RadioController& rc) { return rc.catDevice_; }
    static int32_t catBaud(const RadioController& rc) { return rc.catBaud_; }
    static int32_t catBits(const RadioController& rc) { return rc.catBits_; }
    static int32_t catParity(const RadioController& rc) { return rc.catParity_; }
    static int32_t catStopBits(const RadioController& rc) { return rc.catStopBits_; }
    static bool catRtsCts(const RadioController& rc) { return rc.catRtsCts_; }
    static bool pullRtsHigh(const RadioController& rc) { return rc.pullRtsHigh_; }
    static bool pullDtrHigh(const RadioController& rc) { return rc.pullDtrHigh_; }
    static float volume(const RadioController& rc) { return rc.volume_; }
    static std::string agc(const RadioController& rc) { return rc.agc_; }
    static uint32_t dataModeBehavior(const RadioController& rc) { return rc.dataModeBehavior_; }
    static std::string lastUserChannel(const RadioController& rc) { return rc.lastUserChannel_; }
    static bool sortChansByNetwork(const RadioController& rc) { return rc.sortChansByNetwork_; }
    static bool scanMode(const RadioController& rc) { return rc.scanMode_; }
    static bool scanning(const RadioController& rc) { return rc.scanning_; }
    static uint64_t cycleCount(const RadioController& rc) { return rc.cycleCount_; }
    static bool cycleIdle(const RadioController& rc) { return rc.cycleIdle_; }
    static bool txEnabled(const RadioController& rc) { return rc.txEnabled_; }
    static bool muted(const RadioController& rc) { return rc.muted_; }
    static bool hasTuner(const RadioController& rc) { return rc.tunerControl_ != nullptr; }
    static bool hasSwitch(const RadioController& rc) { return rc.antSwControl_ != nullptr; }
    static bool tuneAsserted(const RadioController& rc) { return rc.tuneAsserted_; }
    static bool bypassAsserted(const RadioController& rc) { return rc.bypassAsserted_; }
    static bool switchAsserted(const RadioController& rc) { return rc.antSwAsserted_; }
    static int32_t sequencerDelay(const RadioController& rc) { return rc.antSwSequencerDelayMs_; }
    static int32_t tuneDuration(const RadioController& rc) { return rc.tuneDurationMs_; }
};

namespace radio_test {

using namespace std::chrono_literals;

// Waits in real time until `done`, at most `limit`.
inline bool wait_real(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

inline RadioControllerCtrlMsg request(MessageType type) {
    RadioControllerCtrlMsg m;
    m.set_type(type);
    return m;
}

// A number as the recording driver writes it: the shortest fixed-point text
// that reads back as the same value (7100000, 10145500, 0.25, 0).
template <typename T>
std::string number_text(T value) {
    char buf[128];
    std::to_chars_result res;
    if constexpr (std::is_floating_point_v<T>) {
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    } else {
        res = std::to_chars(buf, buf + sizeof buf, value);
    }
    return std::string(buf, res.ptr);
}

inline RadioControllerCtrlMsg ptt_on(bool tune = false) {
    RadioControllerCtrlMsg m = request(PTT_ON);
    m.set_tune(tune);
    return m;
}

inline RadioControllerCtrlMsg ptt_type(const std::string& name) {
    RadioControllerCtrlMsg m = request(CHANGE_PTT_TYPE);
    m.set_ptt_type(name);
    return m;
}

inline RadioControllerCtrlMsg ptt_device(const std::string& device) {
    RadioControllerCtrlMsg m = request(CHANGE_PTT_DEVICE);
    m.add_serial_devices()->set_name(device);
    return m;
}

// A radio event as the keying tests compare it.
struct Event {
    int32_t type;
    std::string status;
    bool ptt;
    bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.type << ", \"" << e.status << "\", " << e.ptt << "}";
}

// The process runs under a locale with a decimal comma while it lives.
struct DecimalComma {
    DecimalComma() {
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        std::locale::global(std::locale("de_DE.UTF-8"));
    }
    ~DecimalComma() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    DecimalComma(const DecimalComma&) = delete;
    DecimalComma& operator=(const DecimalComma&) = delete;
};

// The rows the engine host inserts at start-up, as far as the radio reads
// them (there is no row for "pttDevice").
inline std::map<std::string, std::string> station_defaults() {
    return {{"radioType", "None@FF"},
            {"pttMethod", "VOX"},
            {"catSerialDevice", "None"},
            {"catSerialDeviceBaud", "19200"},
            {"catSerialDeviceBits", "8"},
            {"catSerialDeviceParity", "0"},
            {"catSerialDeviceStopBits", "1"},
            {"catSerialDeviceRtsCts", "1"},
            {"pullRTSHigh", "0"},
            {"pullDTRHigh", "0"},
            {"volume", "0.0"},
            {"radioAGC", "None"},
            {"dataModeBehavior", "0"},
            {"lastUserChannel", "--"},
            {"sortChansByNetwork", "0"},
            {"tunerCtrlSerialEnable", "0"},
            {"tunerCtrlSerialDevice", "None"},
            {"tunerCtrlSerialDeviceBaud", "19200"},
            {"tunerCtrlSerialDeviceBits", "8"},
            {"tunerCtrlSerialDeviceParity", "0"},
            {"tunerCtrlSerialDeviceStopBits", "1"},
            {"tunerCtrlDtrDuration", "1000"},
            {"tunerCtrlDtrPolarity", "1"},
            {"tunerCtrlRtsDuration", "1000"},
            {"tunerCtrlRtsPolarity", "1"},
            {"tunerCtrlTuneCmd", "None"},
            {"tunerCtrlBypassCmd", "None"},
            {"antSwCtrlSerialEnable", "0"},
            {"antSwCtrlSerialDevice", "None"},
            {"antSwCtrlRtsPolarity", "1"},
            {"antSwCtrlSequencerDelay", "100"}};
}

// ---- the radio ----

// What the recording driver was asked, and how it answers. Call texts are
// the operation's name and its arguments: "setPttOn 6", "setFrequency
// 7100000", "setVfoSplit 0", "setScanning 1", "closeDriver".
struct DriverRecord {
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<float> volumes;                     // every setVolume level, exactly
    std::vector<std::pair<double, int64_t>> tunes;  // frequency, engine ms when asked
    std::map<std::string, std::string> openArgs;    // of the last openDriver
    std::atomic<bool> keyed{false};                 // what the radio reports
    std::atomic<bool> pttUnknown{false};            // the PTT query fails
    std::atomic<int> closes{0};
    std::atomic<int> deletes{0};

    // Set before the controller starts.
    bool squelchCtrl = false;
    bool volumeCtrl = false;
    bool networkSelect = false;
    bool throwOnSetMode = false;
    std::string capModes = "USB,LSB,USB-D";
    std::string capAgc = "AGC-F,AGC-S";
    bus::manual_clock* clock = nullptr;  // for tuneMs
    // Runs (on the caller's thread) when the driver is closed.
    std::function<void()> onClose;

    // Operations (by name) that answer -1 from now on, or no longer.
    void refuse(const std::string& op) {
        std::lock_guard<std::mutex> g(lock);
        refused_.insert(op);
    }
    void allow(const std::string& op) {
        std::lock_guard<std::mutex> g(lock);
        refused_.erase(op);
    }
    // setFrequency refuses this frequency from now on, as one outside the
    // radio's range.
    void refuse(double frequency) {
        std::lock_guard<std::mutex> g(lock);
        refusedFrequencies_.insert(frequency);
    }
    // Each setFrequency takes this much engine time.
    void setTuneMs(int64_t ms) {
        std::lock_guard<std::mutex> g(lock);
        tuneMs_ = ms;
    }

    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    size_t count(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    bool saw(const std::string& call) { return count(call) > 0; }
    std::vector<std::pair<double, int64_t>> tuned() {
        std::lock_guard<std::mutex> g(lock);
        return tunes;
    }
    std::map<std::string, std::string> lastOpenArgs() {
        std::lock_guard<std::mutex> g(lock);
        return openArgs;
    }

    // The recording itself (the driver's side).
    int note(const std::string& op, const std::string& args = "") {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(args.empty() ? op : op + " " + args);
        return refused_.count(op) ? -1 : 0;
    }
    int noteFrequency(double hz) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back("setFrequency " + number_text(hz));
        tunes.emplace_back(hz, bus::now_ms());
        if (tuneMs_ > 0 && clock) clock->advance(std::chrono::milliseconds(tuneMs_));
        if (refusedFrequencies_.count(hz)) return RadioDriver::kFrequencyRefused;
        return refused_.count("setFrequency") ? -1 : 0;
    }

private:
    std::set<std::string> refused_;
    std::set<double> refusedFrequencies_;
    int64_t tuneMs_ = 0;
};

class RecordingDriver : public RadioDriver {
public:
    explicit RecordingDriver(std::shared_ptr<DriverRecord> record) : r_(std::move(record)) {}
    ~RecordingDriver() override { ++r_->deletes; }

    int setPttOn(PttControlType t, uint32_t) override {
        const int r = r_->note("setPttOn", number_text(int(t)));
        if (r == 0) r_->keyed = true;
        return r;
    }
    int setPttOff(PttControlType t, uint32_t) override {
        const int r = r_->note("setPttOff", number_text(int(t)));
        if (r == 0) r_->keyed = false;
        return r;
    }
    int openDriver(std::map<std::string, std::string>& args) override {
        {
            std::lock_guard<std::mutex> g(r_->lock);
            r_->openArgs = args;
        }
        return r_->note("openDriver");
    }
    int closeDriver() override {
        ++r_->closes;
        if (r_->onClose) r_->onClose();
        return r_->note("closeDriver");
    }
    int setModeData(uint32_t) override { return r_->note("setModeData"); }
    int setModeVoice(uint32_t) override { return r_->note("setModeVoice"); }
    int setMode(const std::string& mode, uint32_t) override {
        if (r_->throwOnSetMode) throw std::runtime_error("driver exploded");
        return r_->note("setMode", mode);
    }
    int setVfoMode(uint32_t) override { return r_->note("setVfoMode"); }
    int setMemMode(uint32_t) override { return r_->note("setMemMode"); }
    int setFrequency(double hz, uint32_t) override { return r_->noteFrequency(hz); }
    int setTxFrequency(double hz, uint32_t) override {
        return r_->note("setTxFrequency", number_text(hz));
    }
    int setAgc(const std::string& agc, uint32_t) override { return r_->note("setAgc", agc); }
    int setPullRTSHigh(bool high) override { return r_->note("setPullRTSHigh", number_text(int(high))); }
    int setPullDTRHigh(bool high) override { return r_->note("setPullDTRHigh", number_text(int(high))); }
    int setVolume(float level, uint32_t) override {
        {
            std::lock_guard<std::mutex> g(r_->lock);
            r_->volumes.push_back(level);
        }
        return r_->note("setVolume", number_text(level));
    }
    int setVfoSplit(bool on, uint32_t) override { return r_->note("setVfoSplit", number_text(int(on))); }
    int setSquelch(const std::string& s, uint32_t) override { return r_->note("setSquelch", s); }
    int setHwScan(bool on, uint32_t) override { return r_->note("setHwScan", number_text(int(on))); }
    void setScanning(bool on) override {
        RadioDriver::setScanning(on);
        r_->note("setScanning", number_text(int(on)));
    }
    void getCapModes(std::string& out) override { out = r_->capModes; }
    void getCapAgc(std::string& out) override { out = r_->capAgc; }
    bool getCapVolumeCtrl() override { return r_->volumeCtrl; }
    bool getCapNetworkSelect() override { return r_->networkSelect; }
    bool getCapSquelchCtrl() override { return r_->squelchCtrl; }
    int getPtt(uint32_t) override {
        r_->note("getPtt");
        if (r_->pttUnknown) return -1;
        return r_->keyed ? 1 : 0;
    }
    int changeRadio(const std::string& name, int civ) override {
        radio_ = name;
        return r_->note("changeRadio", name + " " + number_text(civ));
    }
    // As the serial driver: its two sets without a radio write nothing.
    bool reachesRadio() const override {
        return radio_ != "None" && radio_ != "Fixed / External Control";
    }

private:
    std::shared_ptr<DriverRecord> r_;
    std::string radio_;
};

// ---- the station database ----

// Settings from a map (GET_SETTING of a name without a row answers OK and
// empty, MOD_SETTING stores and is remembered in order), the channel and
// network tables the tests set, and how often each table was read.
class FakeStationDb {
public:
    FakeStationDb() : thread_([this] { serve(); }) {}
    ~FakeStationDb() {
        running_ = false;
        thread_.join();
    }

    // While false, settings requests stay unanswered in their mailbox.
    std::atomic<bool> answerSettings{true};
    // While false, GET_SETTING is answered ERR: the settings cannot be read.
    std::atomic<bool> settingsReadable{true};
    std::atomic<MessageType> channelAnswer{OK};
    std::atomic<MessageType> networkAnswer{OK};
    std::atomic<int> channelReads{0};
    std::atomic<int> networkReads{0};

    void set(const std::map<std::string, std::string>& values) {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& [k, v] : values) settings_[k] = v;
    }
    // GET_SETTING of this name is answered ERR from now on.
    void makeUnreadable(const std::string& name) {
        std::lock_guard<std::mutex> g(lock_);
        unreadable_.insert(name);
    }
    void setChannels(std::vector<DbChannel> rows) {
        std::lock_guard<std::mutex> g(lock_);
        channels_ = std::move(rows);
    }
    void setNetworks(std::vector<DbNet> rows) {
        std::lock_guard<std::mutex> g(lock_);
        networks_ = std::move(rows);
    }
    // Every MOD_SETTING so far, in order.
    std::vector<std::pair<std::string, std::string>> stored() {
        std::lock_guard<std::mutex> g(lock_);
        return stored_;
    }

private:
    void serve() {
        while (running_) {
            std::string text;
            while (answerSettings && !mailbox::settingsdb_ctrl_req.empty()) {
                mailbox::settingsdb_ctrl_req.get(text);
                SettingsDbCtrlMsg m;
                m.ParseFromString(text);
                {
                    std::lock_guard<std::mutex> g(lock_);
                    if (m.type() == MOD_SETTING) {
                        settings_[m.config_name()] = m.config_value();
                        stored_.emplace_back(m.config_name(), m.config_value());
                        m.set_type(OK);
                    } else if (!settingsReadable || unreadable_.count(m.config_name())) {
                        m.set_type(ERR);
                    } else {
                        const auto it = settings_.find(m.config_name());
                        m.set_config_value(it == settings_.end() ? "" : it->second);
                        m.set_type(OK);
                    }
                }
                mailbox::settingsdb_ctrl_rep.post(m.SerializeAsString());
            }
            while (!mailbox::channeldb_ctrl_req.empty()) {
                mailbox::channeldb_ctrl_req.get(text);
                ChannelDbCtrlMsg m;
                m.ParseFromString(text);
                ++channelReads;
                m.set_type(channelAnswer.load());
                if (m.type() == OK) {
                    std::lock_guard<std::mutex> g(lock_);
                    for (const auto& c : channels_) *m.add_channels() = c;
                }
                mailbox::channeldb_ctrl_rep.post(m.SerializeAsString());
            }
            while (!mailbox::networkdb_ctrl_req.empty()) {
                mailbox::networkdb_ctrl_req.get(text);
                NetworkDbCtrlMsg m;
                m.ParseFromString(text);
                ++networkReads;
                m.set_type(networkAnswer.load());
                if (m.type() == OK) {
                    std::lock_guard<std::mutex> g(lock_);
                    for (const auto& n : networks_) *m.add_networks() = n;
                }
                mailbox::networkdb_ctrl_rep.post(m.SerializeAsString());
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::map<std::string, std::string> settings_;
    std::set<std::string> unreadable_;
    std::vector<DbChannel> channels_;
    std::vector<DbNet> networks_;
    std::vector<std::pair<std::string, std::string>> stored_;
    std::thread thread_;
};

// ---- the fixture ----

struct StartOptions {
    // Install the recording driver from the start-up hook (in place of
    // whatever the start-up load built).
    bool recordingDriver = true;
    // Let the start-up load read the settings; otherwise it fails at its
    // first key and the controller comes up as constructed.
    bool loadSettingsAtStart = false;
    // Runs on the run thread from the start-up hook, after the driver.
    std::function<void(RadioController&)> setup;
    RadioControllerHooks hooks;
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* box : mailbox::registry()) bus::drain(*box);
        bus::set_debug_enabled(true);
        driver_->clock = &clock_;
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

    // Starts the controller and returns once it has run a whole pass; the
    // driver calls, radio events and log lines of the start are dropped.
    void startController(StartOptions options) {
        RadioControllerHooks hooks = std::move(options.hooks);
        if (!options.loadSettingsAtStart) db_.settingsReadable = false;
        hooks.onStarted = [this, recording = options.recordingDriver,
                           setup = std::move(options.setup)](RadioController& rc) {
            rc_ = &rc;
            db_.settingsReadable = true;
            if (recording) {
                RadioControllerProbe::setDriver(rc, std::make_unique<RecordingDriver>(driver_));
            }
            if (setup) setup(rc);
        };
        hooks.afterPass = [this] {
            runTasks();
            ++passes_;
        };
        controller_ = std::make_unique<RadioController>(std::move(hooks));
        sync();
        driver_->take();
        drainRadioEvents();
        log_.clear();
    }

    // Runs `fn` on the run thread between two passes and waits for it.
    void onRunThread(const std::function<void(RadioController&)>& fn) {
        std::packaged_task<void()> task([this, &fn] { fn(*rc_); });
        auto done = task.get_future();
        {
            std::lock_guard<std::mutex> g(tasksLock_);
            tasks_.push_back(std::move(task));
        }
        mailbox::cat_ctrl_req.notify();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "run thread stuck";
    }

    // One request and its reply, as a component sends it.
    RadioControllerCtrlMsg ask(const RadioControllerCtrlMsg& req) {
        return askRaw(req.SerializeAsString());
    }
    RadioControllerCtrlMsg askRaw(const std::string& text) {
        std::lock_guard<std::mutex> g(mailbox::cat_ctrl_lock);
        postRaw(text);
        return reply();
    }
    // One request, its reply and the engine time the reply took to come,
    // read before the reply is taken: a ticker that holds the clock while a
    // reply waits to be read makes that the time it was given.
    std::pair<RadioControllerCtrlMsg, bus::sys_clock::duration> timedAsk(
        const RadioControllerCtrlMsg& req) {
        std::lock_guard<std::mutex> g(mailbox::cat_ctrl_lock);
        const bus::time_point before = bus::now();
        postRaw(req.SerializeAsString());
        wait_real([] { return !mailbox::cat_ctrl_rep.empty(); }, 5000ms);
        const bus::sys_clock::duration took = bus::now() - before;
        return {reply(), took};
    }
    // The two halves, for a test that acts while the request is handled.
    void post(const RadioControllerCtrlMsg& req) { postRaw(req.SerializeAsString()); }
    RadioControllerCtrlMsg reply(std::chrono::milliseconds limit = 5000ms) {
        RadioControllerCtrlMsg out;
        if (!wait_real([] { return !mailbox::cat_ctrl_rep.empty(); }, limit)) {
            ADD_FAILURE() << "no reply";
            return out;
        }
        std::string text;
        mailbox::cat_ctrl_rep.get(text);
        EXPECT_TRUE(out.ParseFromString(text));
        return out;
    }

    // Returns once the run thread has completed at least two whole passes,
    // timer work included, since the call began: a pass whose idle PTT poll
    // ends it early leaves the rest of its timer work to the next one. The
    // run thread sleeps while it has nothing to do: each look wakes it.
    void sync() {
        const uint64_t seen = passes_.load();
        if (!wait_real([&] {
                mailbox::cat_ctrl_req.notify();
                return passes_.load() >= seen + 3;
            })) {
            ADD_FAILURE() << "run thread stuck";
        }
    }

    void advance(std::chrono::milliseconds ms) {
        clock_.advance(ms);
        sync();
    }

    // Every radio event on `box` since the last call, every member read.
    std::vector<RadioEventMsgB> radioEvents(mailbox::mailbox& box = mailbox::cat_events_stub) {
        std::vector<RadioEventMsgB> out;
        while (!box.empty()) {
            std::string text;
            box.get(text);
            RadioEventMsgB e;
            EXPECT_TRUE(e.deserialize_json(text)) << text;
            e.get_ptt();
            e.get_voice();
            e.get_scanning();
            e.get_frequency();
            e.get_name();
            e.get_net();
            e.get_mode();
            e.get_status();
            e.get_squelch();
            out.push_back(std::move(e));
        }
        return out;
    }
    // Drops the radio events on all four mailboxes.
    void drainRadioEvents() {
        for (auto* box : {&mailbox::cat_events_ai, &mailbox::cat_events_sc,
                          &mailbox::cat_events_modem, &mailbox::cat_events_stub}) {
            bus::drain(*box);
        }
    }

    std::vector<int32_t> eventTypes() {
        std::vector<int32_t> out;
        for (const auto& e : radioEvents()) out.push_back(e.type);
        return out;
    }
    // The type, status and PTT flag of every radio event on `box`.
    std::vector<Event> keyingEvents(mailbox::mailbox& box = mailbox::cat_events_stub) {
        std::vector<Event> out;
        for (auto& e : radioEvents(box)) out.push_back({e.type, e.status, e.ptt});
        return out;
    }

    // Keying events until the controller announces the transmitter free,
    // waiting at most `limit` of real time and calling `eachLook` before
    // every look. The controller counts a release before it announces it, so
    // a test that looks at the announcement waits for it, not for the count.
    std::vector<Event> keyingEventsUntilFree(std::chrono::milliseconds limit,
                                             const std::function<void()>& eachLook = {}) {
        std::vector<Event> seen;
        wait_real(
            [&] {
                if (eachLook) eachLook();
                for (Event& e : keyingEvents()) seen.push_back(std::move(e));
                return std::any_of(seen.begin(), seen.end(),
                                   [](const Event& e) { return e.type == PTT && !e.ptt; });
            },
            limit);
        return seen;
    }

    // How many log lines so far hold `text`.
    size_t logged(const std::string& text) { return log_.count(text); }

    test_support::watched_clock clock_;
    bus::scoped_clock clockGuard_{clock_};
    LogLines log_;
    FakeStationDb db_;
    std::shared_ptr<DriverRecord> driver_ = std::make_shared<DriverRecord>();
    std::atomic<uint64_t> passes_{0};
    std::unique_ptr<RadioController> controller_;

private:
    void postRaw(const std::string& text) {
        bus::drain(mailbox::cat_ctrl_rep);
        mailbox::cat_ctrl_req.post(text);
    }
    void runTasks() {
        std::deque<std::packaged_task<void()>> now;
        {
            std::lock_guard<std::mutex> g(tasksLock_);
            now.swap(tasks_);
        }
        for (auto& task : now) task();
    }

    std::atomic<RadioController*> rc_{nullptr};
    std::mutex tasksLock_;
    std::deque<std::packaged_task<void()>> tasks_;
};

}  // namespace radio_test
