#pragma once
// RadioController: the engine component that owns the transceiver.
//
// It holds the one open radio driver, the radio's state as last set
// (frequency, mode, AGC, volume, squelch and mute, scanning, PTT), the
// channel plan, the auxiliary PTT device and the antenna tuner and switch.
// Everything it does runs on its own run thread, which it starts in its
// constructor: every pass (1 ms apart) it answers the RadioControllerCtrlMsg
// requests of cat_ctrl_req, follows the channel, network and settings
// changes of the station database, handles the driver's fault reports on
// radio_if_events and runs its timers. It tells the rest of the engine what
// the radio does by JSON radio events on cat_events_ai, cat_events_sc,
// cat_events_modem and cat_events_stub (radio/radio_events.h).
//
// The engine host constructs it, calls stop() from its own stop operation
// and deletes it; nothing else calls into it. Every other component talks to
// it through the cat_ctrl_req / cat_ctrl_rep pair, holding cat_ctrl_lock
// while it posts and waits. Every request gets exactly one reply: the request
// itself with field 1 set to OK or ERR and the reply fields of its kind.
//
// Threads: the constructor, stop() and the destructor run on the owner's
// thread; every other member runs on the run thread only, which is why the
// state carries no lock (the timers have their own). stop() ends the run
// thread before it releases the driver and the peripherals, so no device is
// released while a pass uses it; a run thread blocked in a database request
// is woken by stop() and the request then fails.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/records.h"
#include "bus/timer.h"
#include "bus/wakeup.h"
#include "radio/radio_driver.h"

class ChannelDbCtrlMsg;
class NetworkDbCtrlMsg;
class SettingsDbCtrlMsg;
class RadioEventMsgB;
class PttControl;
class TunerControl;
class AntSwControl;
class RadioController;

// The drivers a radio type can select: the serial CAT driver (every model
// with a command set, and "None"), the flrig program, the Micom-3.
enum class RadioDriverKind { serial, flrig, micom3 };

// What the controller reaches outside the engine, replaceable for tests.
// An empty member takes the real thing.
struct RadioControllerHooks {
    // The machine's serial devices, by their port names.
    std::function<std::vector<std::string>()> listSerialPorts;
    // The USB HID PTT devices, as "cmedia <path>" texts.
    std::function<std::vector<std::string>()> listHidDevices;
    // Runs on the run thread once the start-up sequence (lists, settings,
    // driver) is done, before the first pass of the loop.
    std::function<void(RadioController&)> onStarted;
    // Runs on the run thread at the end of every pass, after the timer work.
    std::function<void()> afterPass;
    // Builds a new, unopened driver of the kind a radio type selects
    // (default radio::make_radio_driver); called on the run thread.
    std::function<std::unique_ptr<RadioDriver>(RadioDriverKind)> makeDriver;
};

class RadioController {
public:
    RadioController();
    explicit RadioController(RadioControllerHooks hooks);
    // Stops first when still running, then joins the run thread and deletes
    // the driver.
    ~RadioController();

    RadioController(const RadioController&) = delete;
    RadioController& operator=(const RadioController&) = delete;

    // Clears the running flag, wakes every mailbox the run thread may wait
    // on, ends the run thread, releases a keyed transmitter (the way it was
    // keyed), then closes the driver and releases the tuner and the antenna
    // switch (lines idle). Once only; later calls do nothing.
    void stop();

private:
    friend struct RadioControllerProbe;  // tests: state access from the run thread

    // ---- lifecycle and run loop ----
    void run();
    void timer_work();
    // When the run thread must pass again for timer_work if no message
    // comes first (engine clock).
    bus::time_point next_timer_due();
    void initSupportedRadios();
    void wakeRunThread();

    // Synchronous requests to the station database: the message is the
    // request on entry and the reply on return (type EMPTY when no reply came).
    void channeldb_ctrl(ChannelDbCtrlMsg& msg);
    void networkdb_ctrl(NetworkDbCtrlMsg& msg);
    void settingsdb_ctrl(SettingsDbCtrlMsg& msg);
    // Throws std::runtime_error("unexpected response") unless answered OK.
    int get_setting(const std::string& name, std::string& value);
    int mod_setting(std::string name, std::string value);
    std::vector<std::string> getSerialDeviceList();

    // ---- requests ----
    void control_work(const std::string& text);
    int pauseScan();
    int setModeData();
    int setModeVoice();
    int changeSquelch(const std::string& squelch);
    int volumeUp();
    int volumeDown();
    int setVolume(float volume);
    int changeMode(const std::string& mode);
    int changeAgc(const std::string& agc);
    // Shared tail of the volume operations: re-mute later while muted.
    void armRemute(int driverResult);

    // ---- radio events ----
    void deliver_cat_event(RadioEventMsgB& event);
    void deliver_cat_warning(RadioEventMsgB& event);
    void sendChannelEvent(const std::string& name, const std::string& net, const std::string& mode,
                          double frequency, bool voice);
    void sendPttEvent(bool ptt);
    void sendScanningEvent(bool scanning);
    void sendStatusEvent(const std::string& status);
    void sendUserScanModeEvent(bool on);
    void sendCycleCompleteEvent();
    void sendVoiceModeEvent(bool voice);
    void sendSquelchChangedEvent(const std::string& squelch);
    void sendCycleAbortEvent();
    void sendPttErrorEvent(const std::string& status);

    // ---- settings and CAT driver selection ----
    bool load_settings();
    // Replaces the driver. A transmitter the old driver keyed is released
    // first; when that fails the old driver stays (-1).
    int changeCatControl(const std::string& radioType);
    // Closes and deletes the driver.
    void dropDriver();
    int openCat(bool restoreLastChannel);
    void settingsdb_events(const std::string& text);
    void radio_if_events(const std::string& text);
    int getCivValue(const std::string& radioType);
    std::string getRadioName(const std::string& radioType);
    int getCapModes(std::string& modes);
    // Before a driver goes: the transmitter it keyed is released while the
    // driver can still tell whether that worked. False when the release
    // failed: the transmitter counts as keyed and the release stays owed.
    bool releaseDriverKeying();
    // The radio behind a new or reopened driver: its frequency, mode and
    // transmit frequency are unknown until set again.
    void forgetRadioState();

    // ---- PTT routing ----
    int setPttOn();
    int setPttOff();
    // The end of a PTT_ON that could not key: -1, after releasing again a
    // transmitter that a failed release left keyed.
    int keyingFailed();
    // Records a keying by pttType_ that succeeded.
    void markKeyed();
    // A keying by pttType_ failed and so did its release (`reason`): the
    // transmitter may be on, and counts as keyed until a release succeeds.
    void markReleaseFailed(const std::string& reason);
    // setPttOff; with `once` the driver makes one short try (the release
    // owed before a keying, and after a keying that failed).
    int releaseAsked(bool once);
    // Releases this station's keying the way it was made: empty when done
    // (the keying record cleared), else why not. Sends no event. `once`:
    // one try of the driver short enough for the PTT poll period.
    std::string releaseKeying(bool once = false);
    // A release failed: it stays owed, and the operator is told once.
    void releaseOwed(const std::string& reason);
    // The timer work's retry of an owed release, every poll period and by
    // every keying method, until the release is confirmed.
    void retryRelease();
    // A keying has ended: its PTT event, and with `antennaPath` the tuner
    // and the antenna switch go back to receive.
    void keyingEnded(bool antennaPath);
    // The PTT poll of the timer work: follows the radio's own state.
    void pollPtt();
    // Replaces the auxiliary PTT device. A transmitter the old device keyed
    // is released on it first; when that fails the old device is kept to
    // release it (or stays the device, when the new one is the same).
    int changePttDevice();
    // The auxiliary device that holds this station's keying: the one kept
    // from before a device change, else the current one.
    PttControl* keyingPttDevice();
    // After a radio was opened: a release owed by a radio that is gone
    // cannot reach the transmitter through a driver that talks to no
    // radio; the operator is told that it may still be on the air.
    void warnIfReleaseUnreachable();
    // A scan started or resumed while keyed releases the transmitter the way
    // it was keyed. False when the release failed: the transmitter counts as
    // keyed, and nothing may retune or switch modes under it.
    bool releaseForScan();

    // ---- channel and network lists ----
    int reload_channels();
    int reload_networks();
    void channel_events_work(const std::string& text);
    void network_events_work(const std::string& text);

    // ---- stepping, frequency and scanning ----
    int setChanUp();
    int setChanDown();
    // The driver's negative result when the radio refused the frequency
    // (RadioDriver::kFrequencyRefused among them).
    int setChanByFreq(double frequency);
    // Tells the operator that the radio cannot take `frequency`.
    void warnFrequencyRefused(double frequency);
    int setMemMode();
    int restoreLastChannel();
    int userScanMode(bool on);
    int resumeScan();
    void scanDwellTimeout();
    // Puts a channel on the radio: frequency and mode where they differ from
    // what the radio has, then its CHANNEL event. The driver's negative
    // result when it refuses.
    int tuneChannel(const ulmar::Channel& channel);
    // Why the last scan step could not tune anything: its line is written
    // once per change, not on every pass that retries.
    enum class ScanFault { none, noChannels, noScannableChannel };

    // ---- antenna tuner and antenna switch ----
    int tunerControlAssert();
    int tunerControlDeassert();
    int tunerControlBypass();
    int antennaSwitchControlAssert();
    int antennaSwitchControlDeassert();
    // Waits the sequencer delay on the engine clock. On the run thread the
    // wait ends as soon as stop is asked for, and then returns false.
    bool sequencerWait();
    int openTunerControl(const std::string& device, int baud, int bits, int parity, int stopBits,
                         int rtsDurationMs, int rtsPolarity, int dtrDurationMs, int dtrPolarity,
                         const std::string& tuneCmd, const std::string& bypassCmd);
    int openAntSwControl(const std::string& device, int rtsPolarity);
    // The tuner and antenna-switch keys of load_settings, in their order:
    // opens (or replaces) each device when enabled and its settings are
    // complete, else removes it. Never fails the load.
    void loadTunerAndSwitchSettings();

    RadioControllerHooks hooks_;

    // Driver and thread
    std::unique_ptr<RadioDriver> driver_;
    std::atomic<bool> running_{true};
    std::atomic<bool> runFinished_{false};
    // Raised by the run thread's mailboxes and by stop.
    bus::wakeup wake_;
    bool catOpen_ = false;

    // Radio state as last set
    double frequency_ = 0.0;
    double lastTxFrequency_ = 0.0;
    std::string mode_ = "UNK";
    // Cleared when the driver is replaced or reopened: the radio may then be
    // in any mode until one is set. mode_ itself stays the last one set, for
    // the VFO report.
    bool modeKnown_ = true;
    std::string agc_ = "AGC-F";
    float volume_ = 0.0f;
    bool muted_ = false;
    bool autoMute_ = true;
    bool txEnabled_ = true;
    bool vfoSplit_ = false;
    bool pullRtsHigh_ = false;
    bool pullDtrHigh_ = false;
    uint32_t dataModeBehavior_ = 0;
    // This station holds the transmitter keyed: set by a keying, cleared
    // only by a release that succeeded (or a driver that went with its
    // keying), never by what the radio reports.
    bool pttState_ = false;
    // The last release of this station's keying failed: the transmitter may
    // still be on. The release is owed: the timer work tries it again, and
    // a PTT_ON releases first and keys only once that is confirmed.
    bool pttReleaseFailed_ = false;
    // The operator has been told of the owed release (once per keying).
    bool releaseWarned_ = false;
    // The driver that keyed has gone with a lost port while its release was
    // owed: the release waits for a radio opened again.
    bool keyingDriverGone_ = false;
    // What the last PTT event said, and whether the last PTT poll read the
    // opposite: the radio's own state is reported once two polls in a row
    // agree, so that a radio slow to follow a keying or a release is not
    // reported as a change.
    bool pttReported_ = false;
    bool pttPollDiffers_ = false;
    // How the transmitter was keyed while pttState_ is set: the release goes
    // the same way even when the PTT type has changed since.
    PttControlType pttKeyedBy_ = PTT_VOX;

    // Settings mirrors
    std::string radioType_;
    std::string catDevice_;
    int32_t catBaud_ = 0;
    int32_t catBits_ = 0;
    int32_t catParity_ = 0;
    int32_t catStopBits_ = 0;
    bool catRtsCts_ = false;
    std::string pttDevice_;
    PttControlType pttType_ = PTT_VOX;
    std::unique_ptr<PttControl> pttControl_;
    // The auxiliary device that keyed the transmitter, kept after a change
    // of PTT device failed to release it: only it can still release.
    std::unique_ptr<PttControl> pttKeyer_;
    std::string lastUserChannel_;
    bool sortChansByNetwork_ = false;
    int32_t antSwSequencerDelayMs_ = 0;
    // Wakes a sequencer wait on the run thread when stop is asked for.
    std::mutex sequencerLock_;
    std::condition_variable sequencerWake_;
    // Set by stop once the run thread has left: its own release of the
    // switch waits the whole delay.
    bool releasingAtStop_ = false;

    // Channels, networks and radios
    std::deque<ulmar::Channel> allChannels_;
    std::deque<ulmar::Channel> channels_;
    uint64_t chanIdx_ = 0;
    // The radio could not be tuned to the channel at chanIdx_ (a refused
    // step or scan step moved the position without it): keying there would
    // transmit on another frequency, so PTT_ON is refused until a tune
    // succeeds.
    bool positionUntuned_ = false;
    bool scanning_ = false;
    bool scanMode_ = false;
    uint64_t cycleCount_ = 0;
    bool cycleIdle_ = true;
    ScanFault scanFault_ = ScanFault::none;
    std::deque<std::string> supportedRadios_;

    // Peripherals
    std::unique_ptr<TunerControl> tunerControl_;
    std::unique_ptr<AntSwControl> antSwControl_;
    bool tuneAsserted_ = false;
    bool bypassAsserted_ = false;
    bool antSwAsserted_ = false;
    int32_t tuneDurationMs_ = 0;
    int32_t bypassDurationMs_ = 0;

    // Timers (each with its own lock); all stopped at construction
    TimerMs dwellTimer_;
    TimerMs muteTimer_;
    TimerMs pttPollTimer_;
    TimerMs tuneTimer_;
    TimerMs bypassTimer_;

    // Started last, once every member above is in place.
    std::thread runThread_;
};
