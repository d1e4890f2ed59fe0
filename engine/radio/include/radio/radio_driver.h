#pragma once
// RadioDriver: the one object through which the radio controller controls
// the transceiver.
//
// The controller creates a driver when the radio setting is applied, selects
// the model (changeRadio, serial driver only), opens it (openDriver, again
// after a failure, never after a success), calls the operations below and
// finally closeDriver, after which it deletes the driver; a closed driver is
// never called again, and a change of radio type builds a new one. Every
// call comes from the controller's run thread.
//
// Int results: 0 or positive on success, negative (as a rule -1) on failure.
// No operation lets an exception reach the caller. The channel argument is
// the receiver channel; the controller always passes 0.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// The sample interface of the sound card (audio component). Only drivers
// that carry a receiver's samples themselves use it.
class dataif;

// How the transmitter is keyed. The controller passes the configured type
// with every PTT request; the serial driver acts on 1, 2 and 6 only.
enum PttControlType : int32_t {
    PTT_VOX = 0,       // the radio keys itself on the transmit audio
    PTT_CAT_RTS = 1,   // RTS line of the CAT serial port
    PTT_CAT_DTR = 2,   // DTR line of the CAT serial port
    PTT_AUX_RTS = 3,   // RTS line of the auxiliary PTT port
    PTT_AUX_DTR = 4,   // DTR line of the auxiliary PTT port
    PTT_HID_GPIO = 5,  // GPIO output of the USB HID PTT device
    PTT_CAT_CMD = 6,   // CAT command of the command set
};

class RadioDriver {
public:
    // Releases the driver's port, threads and command sets.
    virtual ~RadioDriver() = default;

    RadioDriver(const RadioDriver&) = delete;
    RadioDriver& operator=(const RadioDriver&) = delete;

    // Keying: 0 only when the transmitter is keyed (a radio that confirms
    // keying has confirmed it), negative when it is not. A release releases
    // `type` and whatever else this driver keyed, whatever the radio last
    // reported; closing and destroying the driver release what it keyed.
    virtual int setPttOn(PttControlType type, uint32_t channel) = 0;
    // A release the radio confirmed nothing of (no answer, no state read
    // back) gives kPttUnconfirmed: the transmitter may be on or off.
    virtual int setPttOff(PttControlType type, uint32_t channel) = 0;
    // One more try of a release that has not been confirmed, short enough
    // for the controller's PTT poll period (kRetryWindowMs of waiting for
    // the radio): results as setPttOff. The base makes it a whole release.
    virtual int retryPttOff(PttControlType type, uint32_t channel);
    // Opens the connection with the named arguments the controller supplies
    // ("name", "baud", "bits", "parity", "stopbits", "rtscts",
    // "init_volume", "agc"); each driver reads the keys it needs.
    virtual int openDriver(std::map<std::string, std::string>& args) = 0;
    // Ends the connection; the driver is deleted afterwards.
    virtual int closeDriver() = 0;
    // Switch the current mode to its data variant, or back to voice.
    virtual int setModeData(uint32_t channel) = 0;
    virtual int setModeVoice(uint32_t channel) = 0;
    // One of the names getCapModes lists (such as "USB").
    virtual int setMode(const std::string& mode, uint32_t channel) = 0;
    virtual int setVfoMode(uint32_t channel) = 0;
    virtual int setMemMode(uint32_t channel) = 0;
    // kFrequencyRefused: the radio cannot take this frequency (outside its
    // range); nothing was sent and the radio stays where it was.
    virtual int setFrequency(double hertz, uint32_t channel) = 0;
    virtual int setTxFrequency(double hertz, uint32_t channel) = 0;
    // One of the names getCapAgc lists.
    virtual int setAgc(const std::string& agc, uint32_t channel) = 0;
    // Hold a line of the CAT port high. No driver of the system does: the
    // base returns 0 and changes nothing.
    virtual int setPullRTSHigh(bool high);
    virtual int setPullDTRHigh(bool high);
    // level from 0.0 (silent) to 1.0 (full).
    virtual int setVolume(float level, uint32_t channel) = 0;
    virtual int setVfoSplit(bool on, uint32_t channel) = 0;
    // state "O" (open) or "S" (squelched).
    virtual int setSquelch(const std::string& state, uint32_t channel) = 0;
    // Start or stop the radio's own scanning.
    virtual int setHwScan(bool on, uint32_t channel) = 0;
    // Assign a comma-separated list; an empty text means none.
    virtual void getCapModes(std::string& out) = 0;
    virtual void getCapAgc(std::string& out) = 0;
    virtual bool getCapVolumeCtrl() = 0;
    // Whether the radio can be told while it runs which networks to scan.
    virtual bool getCapNetworkSelect();
    // Whether the radio says its transmitter is keyed: 1 keyed, 0 not keyed,
    // -1 unknown (no answer, or one that cannot be read; never "not keyed").
    // A driver that cannot ask its radio reports what it keyed itself (1)
    // and otherwise -1, as the base does: VOX or the radio's own keying may
    // have it on.
    virtual int getPtt(uint32_t channel);
    virtual bool getCapSquelchCtrl();
    // Whether the radio scans by itself.
    virtual bool getCapScan();
    // Whether the driver talks to a radio at all. One that writes nothing
    // (the serial driver's "None" and "Fixed / External Control") succeeds
    // at everything, so its success says nothing of any transmitter.
    virtual bool reachesRadio() const;
    // Radio-specific steps after the connection is open / before it closes.
    virtual int customOpen();
    virtual int customClose();
    // Selects the radio model by name and gives it its bus address (the CI-V
    // value of the radio setting).
    virtual int changeRadio(const std::string& name, int civ) = 0;
    // Attach or detach a channel's sample interface (drivers that carry the
    // receiver's samples themselves); the base does nothing.
    virtual int addChannel(dataif* samples, uint32_t channel);
    virtual int removeChannel(uint32_t channel);
    // Records whether the controller is running a scan through this driver.
    virtual void setScanning(bool on);

    // What setFrequency and setTxFrequency return for a frequency the radio
    // cannot take.
    static constexpr int kFrequencyRefused = -2;
    // What a release gives when the radio confirmed nothing of it.
    static constexpr int kPttUnconfirmed = -3;
    // How long retryPttOff may wait for the radio.
    static constexpr int kRetryWindowMs = 200;

protected:
    RadioDriver() = default;

    // Written by setScanning; drivers may read it.
    std::atomic<bool> scanning_{false};
    // Whether this driver holds the transmitter keyed: set when keying
    // succeeds, cleared when unkeying succeeds, never by what the radio
    // reports. Atomic because a driver's reader thread may read it.
    std::atomic<bool> pttState_{false};
};
