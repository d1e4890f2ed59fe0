// The engine as the program builds it: each component on the program's own
// devices (PortAudio, serial ports, TCP for the data server).

#include "backend/engine_parts.h"
#include "audio/portaudio_audioif.h"
#include "modem/modem.h"
#include "net/modem_data_server_win32.h"
#include "linkcontroller/linkcontroller.h"
#include "radio/gps.h"
#include "radio/radio_controller.h"

// The first parameter is not used here, so the thread does not get a name. The caller owns the
// thread returned and must join or detach it before the object is destroyed, or the program
// terminates.
std::thread engine_factory::start_thread(const char*, std::function<void()> body) {
    return std::thread(std::move(body));
}

namespace {

// The serial NMEA receiver.
class serial_gps final : public gps_part {
public:
    int openDriver(const std::string& device, int baudrate, int dataBits, int parity,
                   int stopBits, bool rtsCts) override {
        return receiver_.openDriver(device, baudrate, dataBits, parity, stopBits, rtsCts);
    }
    int closeDriver() override { return receiver_.closeDriver(); }
    // gps_loop reads the result as 1 for a new fix and 0 for a report without one; for other
    // values it publishes nothing.
    int serialWork() override { return receiver_.serialWork(); }
    void reader_ended() override { receiver_.readerEnded(); }
    // gps_loop calls this on the GPS thread right after serialWork has returned 1, so the four
    // values belong to the fix just read. They are matched to the members of gps_fix by position;
    // a change of order there must be repeated here.
    gps_fix fix() const override {
        return {receiver_.latitude, receiver_.longitude, receiver_.altitude, receiver_.fixTime};
    }

private:
    GpsIf receiver_;
};

// The modem's sound card on PortAudio (the program initialises PortAudio
// before it builds the engine).
class portaudio_sound_card final : public sound_card_part {
public:
    int load_config() override { return card_.load_config(); }
    int open_device() override { return card_.open_device(); }
    void stop() override { card_.stop(); }
    // Hands out the card itself, not a copy, so the reference is good only while this object
    // lives.
    dataif& samples() override { return card_; }

private:
    portaudio_audioif card_;
};

// The modem of logical channel 0 with its data server for outside data
// programs.
std::unique_ptr<ModemDataServer> make_data_server(const std::string& address, uint32_t port,
                                                  const std::string& protocol,
                                                  const std::string& advert) {
    // The port arrives unsigned and the server takes an int; TCP port numbers end at 65535, so the
    // cast loses nothing for a valid port.
    return std::make_unique<ModemDataServerWin32>(address, static_cast<int>(port), protocol,
                                                  advert);
}

class engine_modem final : public modem_part {
public:
    // The modem gets the address of the samples interface and does not own it. make_data_server is
    // passed as a function, so the choice of server class stays in this file.
    engine_modem(dataif& samples, uint32_t channel)
        : modem_(&samples, channel, make_data_server) {}
    void stop() override { modem_.stop(); }

private:
    ulmar::modem modem_;
};

// Radio requests travel through the cat mailbox pair, so the host needs only stop from this
// object.
class cat_radio_controller final : public radio_controller_part {
public:
    void stop() override { controller_.stop(); }

private:
    RadioController controller_;
};

// The stream threads call remote_proxy_active for each waterfall, constellation and accepted voice
// entry, so calls can come from several threads at once.
class real_link_controller final : public link_controller_part {
public:
    explicit real_link_controller(engine_factory::option_map& options) : controller_(options) {}
    void stop() override { controller_.stop(); }
    bool remote_proxy_active() override { return controller_.remote_proxy_active(); }
    void deliver_encodermsg(EncoderMsg& msg) override { controller_.deliver_encodermsg(msg); }

private:
    linkcontroller controller_;
};

// Every make function builds a new part and passes ownership to the caller.
class program_engine_factory final : public engine_factory {
public:
    std::unique_ptr<gps_part> make_gps() override { return std::make_unique<serial_gps>(); }
    std::unique_ptr<sound_card_part> make_sound_card() override {
        return std::make_unique<portaudio_sound_card>();
    }
    // The card is reached only through samples(), so any sound_card_part will do. It has to
    // outlive the modem made from it.
    std::unique_ptr<modem_part> make_modem(sound_card_part& card, uint32_t channel) override {
        return std::make_unique<engine_modem>(card.samples(), channel);
    }
    std::unique_ptr<link_controller_part> make_link_controller(option_map& options) override {
        return std::make_unique<real_link_controller>(options);
    }
    std::unique_ptr<radio_controller_part> make_radio_controller() override {
        return std::make_unique<cat_radio_controller>();
    }
};

}  // namespace

// Built at the first call, which C++ makes safe between threads, and shared by all callers until
// the program ends. The factory holds no state of its own, and callers must not delete it.
engine_factory& default_engine_factory() {
    static program_engine_factory factory;
    return factory;
}
