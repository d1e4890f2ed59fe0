#pragma once
// The two station peripherals driven from the control lines of a serial
// port each: an automatic antenna tuner (a tune pulse on RTS, a bypass pulse
// on DTR, each optionally with a command text written to the port) and an
// antenna switch or PTT sequencer (RTS held active for a transmission).
//
// The radio controller owns at most one of each, opens them when it loads
// its settings and drives them from its run thread.

#include <string>

class TunerControl {
public:
    TunerControl();
    // Closes the port.
    ~TunerControl();

    TunerControl(const TunerControl&) = delete;
    TunerControl& operator=(const TunerControl&) = delete;

    // Opens the port and sets both lines idle. 0 or -1.
    int openDevice(const std::string& device, int baud, int bits, int parity, int stopBits,
                   int rtsPolarity, int dtrPolarity, const std::string& tuneCmd,
                   const std::string& bypassCmd);
    // Drives the tune line (RTS); asserting also writes the tune command.
    int assertTune(bool on);
    // Drives the bypass line (DTR); asserting also writes the bypass command.
    int assertBypass(bool on);
    int closeDevice();
};

class AntSwControl {
public:
    AntSwControl();
    // Closes the port.
    ~AntSwControl();

    AntSwControl(const AntSwControl&) = delete;
    AntSwControl& operator=(const AntSwControl&) = delete;

    // Opens the port and sets RTS idle. 0 or -1.
    int openDevice(const std::string& device, int rtsPolarity);
    // Drives the switch line (RTS).
    int assertSw(bool on);
    int closeDevice();
};
