#pragma once
// The parts of the engine that `backend` builds and owns, as the host sees
// them, and the factory that builds them.
//
// The host calls only the few operations below directly; everything else
// between it and a component travels through the mailboxes. Each part
// starts its own threads when it is built and serves its request mailboxes
// from then on, answering every request exactly once:
//
//   sound card        audio_ctrl_req -> audio_ctrl_rep
//   modem             encoder_ctrl_req -> encoder_ctrl_rep,
//                     decoder_ctrl_req -> decoder_ctrl_rep
//   link controller   sc_ctrl_req -> sc_ctrl_rep,
//                     selcallcontroller_txmsg -> selcallcontroller_txmsg_rep
//   radio controller  cat_ctrl_req -> cat_ctrl_rep
//
// The default factory builds each component on the program's own devices;
// tests pass factories of their own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

class EncoderMsg;
class dataif;

// The modem's duplex sound-card interface (logical channel 0); also the
// modem's sample interface.
class sound_card_part {
public:
    virtual ~sound_card_part() = default;
    // Reads the device and level settings through the settings store.
    virtual int load_config() = 0;
    // Opens and starts the stream with the loaded devices.
    virtual int open_device() = 0;
    // Stops and closes the stream, wakes and joins the interface's threads.
    virtual void stop() = 0;
    // The card's sample interface, which the modem reads and writes; it
    // lives as long as the part.
    virtual dataif& samples() = 0;
};

// The HF modem: encoder, decoder and their control threads.
class modem_part {
public:
    virtual ~modem_part() = default;
    // Wakes the modem's input mailboxes and joins its threads.
    virtual void stop() = 0;
};

// The ALE link controller.
class link_controller_part {
public:
    virtual ~link_controller_part() = default;
    // Clears the controller's running flag, wakes every mailbox its run
    // thread may block on and joins it.
    virtual void stop() = 0;
    // True while a remote HF site carries the link (called from the host's
    // relay threads, without a lock).
    virtual bool remote_proxy_active() = 0;
    // Hands a transmit message to the active remote site, or to the modem's
    // encoder when no remote site carries the link.
    virtual void deliver_encodermsg(EncoderMsg& msg) = 0;
};

// The radio controller (CAT control of the transceiver).
class radio_controller_part {
public:
    virtual ~radio_controller_part() = default;
    // Clears the controller's running flag and closes the radio; its run
    // thread is joined when the part is destroyed.
    virtual void stop() = 0;
};

// The last position fix of the GPS receiver.
struct gps_fix {
    double latitude = 0;   // decimal degrees, south negative
    double longitude = 0;  // decimal degrees, west negative
    double altitude = 0;   // as the receiver reports it
    std::string time;      // UTC time text of the sentence, as received
};

// The serial NMEA GPS receiver. It has no thread of its own: the host's GPS
// thread calls serialWork() in a loop.
class gps_part {
public:
    virtual ~gps_part() = default;
    // 0 when opened (or for the device "None"), -1 on failure.
    virtual int openDriver(const std::string& device, int baudrate, int dataBits, int parity,
                           int stopBits, bool rtsCts) = 0;
    virtual int closeDriver() = 0;
    // One reading step: 1 a fix was just read, 0 a sentence without a fix,
    // -1 anything else. Sleeps about a second while the receiver is closed.
    virtual int serialWork() = 0;
    // The fix read by the last serialWork() that returned 1 (GPS thread).
    virtual gps_fix fix() const = 0;
    // The GPS thread's last call: open and close stop waiting for it.
    virtual void reader_ended() {}
};

// Builds the parts, in the order the host asks for them, and starts the
// host's own threads.
class engine_factory {
public:
    using option_map = std::map<std::string, std::string>;

    virtual ~engine_factory() = default;

    virtual std::unique_ptr<gps_part> make_gps() = 0;
    virtual std::unique_ptr<sound_card_part> make_sound_card() = 0;
    // `samples` is the sound card built just before; `channel` the logical
    // channel (0).
    virtual std::unique_ptr<modem_part> make_modem(sound_card_part& samples,
                                                   uint32_t channel) = 0;
    // The link controller reads its remote-client server options from the
    // map while it is built.
    virtual std::unique_ptr<link_controller_part> make_link_controller(option_map& options) = 0;
    virtual std::unique_ptr<radio_controller_part> make_radio_controller() = 0;

    // Starts one of the host's threads: "control", "heartbeat", "raw data",
    // "constellation", "microphone" or "GPS".
    virtual std::thread start_thread(const char* name, std::function<void()> body);
};

// The factory of the running program. Lives as long as the process.
engine_factory& default_engine_factory();
