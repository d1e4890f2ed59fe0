#pragma once
// PttControl: keys the transmitter through hardware other than the CAT
// link: the RTS or DTR line of a second serial port (PTT types 3 and 4), or
// the third GPIO pin of a C-Media USB audio interface reached as a HID
// device (type 5).
//
// The radio controller owns at most one and builds a new one whenever the
// PTT settings change; it calls it for the PTT types
// 3, 4 and 5 only, from its run thread. GET_PTT_DEVICES lists the HID
// devices through listHidDevices on the same thread.
//
// Device texts: "None" (nothing to open), "serial <port> using RTS",
// "serial <port> using DTR" and "cmedia <HID device path>".
//
// A device whose write failed is opened again by its path before the next
// switch: a device unplugged and plugged in again is reached only so.
//
// No exception leaves the class: every failure is an ERROR line and -1.
// Destroying it releases an output it still holds keyed, then closes the
// serial port and the HID device.

#include <memory>
#include <string>
#include <vector>

#include "radio/hid_device.h"
#include "radio/radio_driver.h"
#include "radio/serial_port.h"

class RadioController;

class PttControl {
public:
    // Keeps nothing of the controller. Initialises the HID library; when
    // that fails the object still serves serial ports.
    explicit PttControl(RadioController* controller);
    ~PttControl();

    PttControl(const PttControl&) = delete;
    PttControl& operator=(const PttControl&) = delete;

    // Stores the device text and the PTT type and opens what the type
    // needs; the types without an auxiliary device, and "None", open
    // nothing. 0 on success, -1 on failure (the object stays, unopened).
    int changePttDevice(const std::string& device, PttControlType type);
    // Switch the output of the stored type. 0 or -1.
    int onSetPttOn();
    int onSetPttOff();
    // Whether this object switched its output on and has not switched it
    // off since.
    bool isKeyed() const { return keyed; }
    // What the last changePttDevice was given.
    const std::string& deviceText() const { return device; }
    PttControlType pttType() const { return type; }

    // The HID devices of vendor 0x0D8C (C-Media), as "cmedia <path>" texts
    // in the order the system lists them. Describes each on standard output.
    static std::vector<std::string> listHidDevices();

private:
    // Writes one GPIO output report; 0 or -1.
    int writeHidReport(bool on);
    // Sets the RTS (type 3) or DTR (type 4) line of the auxiliary port.
    // Null on success, else the text of the caller's ERROR line.
    const char* setAuxLine(bool level);
    // After a failed write the device is opened again by its path before
    // the next one; false when that fails.
    bool reopenIfFailed();

    serial::Serial port;  // the auxiliary serial port (types 3 and 4)
    PttControlType type = PTT_VOX;
    std::string device;
    std::unique_ptr<hid::Device> hidDevice;  // the opened HID device (type 5)
    // This object switched its output on and has not switched it off since.
    bool keyed = false;
    // The last write to the device failed: its handle may be dead.
    bool failed = false;
};
