// RadioController: construction, the run loop, the timer work, the
// synchronous database requests and shut-down.
#include "radio/radio_controller.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "drivers/driver_factory.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radio/ptt_control.h"
#include "radio/radio_events.h"
#include "radio/serial_devices.h"
#include "radio/tuner_control.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

constexpr int32_t kDwellStartMs = 200;
constexpr int32_t kPttPollMs = 250;
// The poll is idle (auxiliary keying, no CAT link): look again later.
constexpr int32_t kPttPollIdleMs = 500;

// Takes the front message of a queue until the queue is found empty; a
// message posted while a handler runs is handled in the same pass.
template <typename Handler>
void drain_into(mailbox::mailbox& box, Handler&& handle) {
    std::string text;
    while (!box.empty()) {
        text.clear();
        box.get(text);
        handle(text);
    }
}

// One synchronous exchange on a database pair. `signature` names the
// controller operation the log lines belong to.
template <typename Msg>
void database_request(const std::string& signature, std::mutex& lock, mailbox::mailbox& req,
                      mailbox::mailbox& rep, Msg& msg, const std::atomic<bool>& running) {
    try {
        const bus::reply reply = bus::request(lock, req, rep, msg.SerializeAsString(), running);
        // No reply (the controller is stopping) reads as an empty message:
        // type EMPTY, which every caller takes as a failure.
        if (!msg.ParseFromString(reply.message)) {
            bus::post_log_line(bus::log_level::error, signature, __LINE__, "FAILED TO PARSE");
        }
    } catch (const std::exception& e) {
        bus::post_log_line(bus::log_level::error, signature, __LINE__,
                           std::string("Failed to parse control message: ") + e.what());
    }
}

}  // namespace

RadioController::RadioController() : RadioController(RadioControllerHooks{}) {}

RadioController::RadioController(RadioControllerHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.listSerialPorts) hooks_.listSerialPorts = [] { return win_list_ports(); };
    if (!hooks_.listHidDevices) hooks_.listHidDevices = &PttControl::listHidDevices;
    if (!hooks_.makeDriver) hooks_.makeDriver = &radio::make_radio_driver;
    initSupportedRadios();
    runThread_ = std::thread(&RadioController::run, this);
}

RadioController::~RadioController() {
    if (running_.load()) stop();
    dwellTimer_.stop();
    wakeRunThread();
    bus::console_out() << "joining run thread";
    if (runThread_.joinable()) runThread_.join();
    driver_.reset();
    bus::console_out() << "radiocontroller exiting...";
}

void RadioController::initSupportedRadios() {
    supportedRadios_.clear();
    for (const char* name :
         {"None",          "Fixed / External Control", "FlRig",           "Icom F8101",
          "Icom IC7000",   "Icom IC7100",              "Icom IC7200",     "Icom IC7300",
          "Icom IC705",    "Icom IC7610",              "Icom IC7600",     "Icom Generic",
          "Icom IC706MKII", "Kenwood Generic",         "Kenwood TS-590",  "Kenwood TK-90",
          "Flex 6000",     "Yaesu Generic",            "Yaesu FT891",     "Yaesu FT991A",
          "Yaesu FT897",   "Yaesu FT857",              "Yaesu FTdx10",    "Yaesu FT710",
          "Yaesu FT-100D", "Yaesu FTdx3000d",          "Yaesu FT2000",    "Micom 3",
          "Lab599 TX-500", "SDRExample"}) {
        supportedRadios_.emplace_back(name);
    }
}

void RadioController::wakeRunThread() {
    wake_.notify();
    {
        // Taken so that a sequencer wait that has just checked the running
        // flag is asleep before the notification.
        std::lock_guard<std::mutex> hold(sequencerLock_);
    }
    sequencerWake_.notify_all();
    mailbox::cat_ctrl_req.notify();
    mailbox::channeldb_events_rc.notify();
    mailbox::networkdb_events_rc.notify();
    mailbox::channeldb_ctrl_rep.notify();
    mailbox::networkdb_ctrl_rep.notify();
    mailbox::settingsdb_ctrl_rep.notify();
    mailbox::settingsdb_events_rd.notify();
}

void RadioController::stop() {
    if (!running_.exchange(false)) return;

    // The signal of a mailbox is one flag, and another requester of the same
    // pair may take it first; keep waking until the run thread has left.
    if (runThread_.joinable() && runThread_.get_id() != std::this_thread::get_id()) {
        while (!runFinished_.load()) {
            wakeRunThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        runThread_.join();
    }

    // The transmitter first: released the way it was keyed (CAT or the
    // auxiliary device) while the driver and the device are still there,
    // then the antenna switch after its sequencer delay.
    if (pttState_) {
        ULOG_INFO("releasing PTT before stopping");
        if (setPttOff() == 0) sendPttEvent(false);
    }
    releasingAtStop_ = true;
    antennaSwitchControlDeassert();

    if (driver_) driver_->closeDriver();
    catOpen_ = false;
    if (tunerControl_) {
        tuneTimer_.stop();
        bypassTimer_.stop();
        tunerControl_->assertTune(false);
        tunerControl_->assertBypass(false);
        tunerControl_->closeDevice();
        tunerControl_.reset();
    }
    if (antSwControl_) {
        antSwControl_->assertSw(false);
        antSwControl_.reset();
    }
}

void RadioController::run() {
    reload_channels();
    reload_networks();
    const bool loaded = load_settings();
    if (sortChansByNetwork_) reload_networks();

    if (!loaded) {
        ULOG_ERROR("failed to load settings");
    } else if (openCat(true) != 0) {
        ULOG_ERROR("during driver init");
    } else {
        sendStatusEvent("Opened");
    }

    if (hooks_.onStarted) hooks_.onStarted(*this);

    dwellTimer_.start(kDwellStartMs);
    muteTimer_.stop();
    pttPollTimer_.start(kPttPollMs);

    for (auto* box : {&mailbox::cat_ctrl_req, &mailbox::networkdb_events_rc,
                      &mailbox::channeldb_events_rc, &mailbox::settingsdb_events_rd,
                      &mailbox::radio_if_events})
        wake_.watch(*box);
    while (running_.load()) {
        wake_.wait_until(next_timer_due());
        if (!running_.load()) break;

        drain_into(mailbox::cat_ctrl_req, [this](const std::string& m) { control_work(m); });
        drain_into(mailbox::networkdb_events_rc,
                   [this](const std::string& m) { network_events_work(m); });
        drain_into(mailbox::channeldb_events_rc,
                   [this](const std::string& m) { channel_events_work(m); });
        drain_into(mailbox::settingsdb_events_rd,
                   [this](const std::string& m) { settingsdb_events(m); });
        drain_into(mailbox::radio_if_events, [this](const std::string& m) {
            bus::console_out() << "*** RADIO IF EVENT";
            radio_if_events(m);
        });

        timer_work();
        if (hooks_.afterPass) hooks_.afterPass();
    }
    runFinished_.store(true);
}

bus::time_point RadioController::next_timer_due() {
    // Only the timers whose expiry timer_work acts on now: an expired timer
    // it leaves alone would wake the loop for nothing.
    bus::time_point due = std::min(tuneTimer_.due_time(), bypassTimer_.due_time());
    if (muted_) due = std::min(due, muteTimer_.due_time());
    if (!scanning_ || pttReleaseFailed_) due = std::min(due, pttPollTimer_.due_time());
    if (scanning_ && driver_) {
        // A scan step that could not tune leaves the dwell timer expired, to
        // be tried again on the next pass: at most once a millisecond, as
        // ever.
        due = std::min(due, std::max(dwellTimer_.due_time(),
                                     bus::now() + std::chrono::milliseconds(1)));
    }
    return due;
}

void RadioController::timer_work() {
    if (dwellTimer_.is_expired() && scanning_) scanDwellTimeout();

    if (muteTimer_.is_expired() && muted_) {
        if (driver_) {
            if (driver_->getCapSquelchCtrl()) {
                driver_->setSquelch("S", 0);
            } else {
                driver_->setVolume(0.0f, 0);
            }
        }
        muteTimer_.stop();
    }

    if (pttReleaseFailed_ && pttPollTimer_.is_expired()) {
        // A release is owed: it is tried again every poll period, whatever
        // the keying method, scanning or not.
        retryRelease();
        pttPollTimer_.start(kPttPollMs);
    } else if (!scanning_ && pttPollTimer_.is_expired()) {
        // Auxiliary keying is invisible to the radio, and a closed CAT link
        // has nothing to ask: the poll idles, and so does the rest of this
        // pass. That holds as long as the transmitter stays keyed through
        // the auxiliary device, whatever the PTT type has become since.
        const auto auxiliary = [](PttControlType t) {
            return t == PTT_AUX_RTS || t == PTT_AUX_DTR || t == PTT_HID_GPIO;
        };
        if (auxiliary(pttType_) || (pttState_ && auxiliary(pttKeyedBy_)) || !catOpen_) {
            pttPollTimer_.start(kPttPollIdleMs);
            return;
        }
        if (driver_) pollPtt();
        pttPollTimer_.start(kPttPollMs);
    }

    if (tuneTimer_.is_expired()) {
        tuneTimer_.stop();
        ULOG_DEBUG("tune assert timer expired, deasserting...");
        if (tunerControl_) tunerControl_->assertTune(false);
        tuneAsserted_ = false;
    }
    if (bypassTimer_.is_expired()) {
        bypassTimer_.stop();
        ULOG_DEBUG("bypass assert timer expired, deasserting...");
        if (tunerControl_) tunerControl_->assertBypass(false);
        bypassAsserted_ = false;
    }
}

void RadioController::channeldb_ctrl(ChannelDbCtrlMsg& msg) {
    database_request(bus::log_signature(__PRETTY_FUNCTION__), mailbox::channeldb_ctrl_lock,
                     mailbox::channeldb_ctrl_req, mailbox::channeldb_ctrl_rep, msg, running_);
}

void RadioController::networkdb_ctrl(NetworkDbCtrlMsg& msg) {
    database_request(bus::log_signature(__PRETTY_FUNCTION__), mailbox::networkdb_ctrl_lock,
                     mailbox::networkdb_ctrl_req, mailbox::networkdb_ctrl_rep, msg, running_);
}

void RadioController::settingsdb_ctrl(SettingsDbCtrlMsg& msg) {
    database_request(bus::log_signature(__PRETTY_FUNCTION__), mailbox::settingsdb_ctrl_lock,
                     mailbox::settingsdb_ctrl_req, mailbox::settingsdb_ctrl_rep, msg, running_);
}

int RadioController::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    settingsdb_ctrl(msg);
    if (msg.type() != OK) {
        ULOG_ERROR("RadioController: unexpected response: " << msg.type());
        throw std::runtime_error("unexpected response");
    }
    value = msg.config_value();
    return 0;
}

int RadioController::mod_setting(std::string name, std::string value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(MOD_SETTING);
    msg.set_config_name(std::move(name));
    msg.set_config_value(std::move(value));
    settingsdb_ctrl(msg);
    if (msg.type() != OK) {
        ULOG_ERROR("RadioController: unexpected response: " << msg.type());
        return -1;
    }
    return 0;
}

std::vector<std::string> RadioController::getSerialDeviceList() { return hooks_.listSerialPorts(); }
