#pragma once
// PttControl: keys the transmitter through hardware other than the CAT
// link: the RTS or DTR line of a second serial port, or the GPIO output of
// a C-Media USB HID device.
//
// The radio controller owns at most one and builds a new one whenever the
// PTT settings change; it calls it for the PTT types 3, 4 and 5 only, from
// its run thread.

#include <string>
#include <vector>

#include "radio/radio_driver.h"

class RadioController;

class PttControl {
public:
    explicit PttControl(RadioController* controller);
    // Closes the serial port and the HID device.
    ~PttControl();

    PttControl(const PttControl&) = delete;
    PttControl& operator=(const PttControl&) = delete;

    // Takes the device text ("None", "serial <port> using RTS|DTR",
    // "cmedia <path>") and the PTT type and opens what the type needs.
    // 0 on success, -1 on failure.
    int changePttDevice(const std::string& device, PttControlType type);
    int onSetPttOn();
    int onSetPttOff();

    // The USB HID devices that can serve, as "cmedia <path>" texts.
    static std::vector<std::string> listHidDevices();
};
