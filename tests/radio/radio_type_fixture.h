#pragma once
// The radio controller with a real driver chosen by its radio type, for the
// command-set and driver tests that go the whole road: the station's
// settings with the given radioType and a pseudo-terminal as CAT device,
// OPEN_DRIVER and SET_FREQUENCY as the link controller sends them.

#include <string>
#include <vector>

#include "controller_harness.h"
#include "pty.h"

namespace radio_test {

class RadioTypeFixture : public ControllerFixture {
protected:
    // Starts the controller on the station defaults with `radioType`, the
    // pseudo-terminal as CAT device and PTT by `pttMethod`.
    void startWith(const std::string& radioType, const std::string& pttMethod = "CAT") {
        db_.set(station_defaults());
        db_.set({{"radioType", radioType},
                 {"catSerialDevice", pty_.path},
                 {"catSerialDeviceBaud", "9600"},
                 {"catSerialDeviceRtsCts", "0"},
                 {"pttMethod", pttMethod},
                 {"volume", "0.5"},
                 {"radioAGC", "AGC-F"}});
        StartOptions options;
        options.recordingDriver = false;
        startController(std::move(options));
    }

    // The STATUS events published since the last call.
    std::vector<Event> statusEvents() {
        std::vector<Event> out;
        for (const auto& e : keyingEvents())
            if (e.type == STATUS) out.push_back(e);
        return out;
    }

    // SET_FREQUENCY to a frequency of no channel (the channel plan holds
    // one channel elsewhere, so the radio is tuned): the reply's type.
    int32_t tuneTo(double hertz) {
        onRunThread([](RadioController& rc) {
            ulmar::Channel c;
            c.name = "CH-1";
            c.mode = "USB";
            c.frequency = 3596000.0;
            c.net = "NET1";
            c.tx = true;
            RadioControllerProbe::setChannels(rc, {c}, 0);
        });
        RadioControllerCtrlMsg tune = request(SET_FREQUENCY);
        tune.set_frequency(hertz);
        return ask(tune).type();
    }

    Pty pty_;
};

}  // namespace radio_test
