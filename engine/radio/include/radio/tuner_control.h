#pragma once
// The two station peripherals driven from the control lines of a serial
// port each: an automatic antenna tuner (a tune pulse on RTS, a bypass pulse
// on DTR, each optionally with a command text written to the port) and an
// antenna switch or PTT sequencer (RTS held active for a transmission).
//
// The radio controller owns at most one of each, opens them when it loads
// its settings and drives them from its run thread; it times the pulses and
// the sequencer delay itself. Each line has a polarity: asserting a line of
// polarity p sets it to p, de-asserting to !p; opening sets the lines to
// their de-asserted (idle) level.
//
// Every operation returns 0 or -1; serial exceptions never leave them (they
// are logged with the operation's own message).

#include <string>

#include "radio/serial_port.h"

class TunerControl {
public:
    // The port is not opened; no command texts.
    TunerControl();
    // Closes the port (the lines are not set idle first).
    ~TunerControl();

    TunerControl(const TunerControl&) = delete;
    TunerControl& operator=(const TunerControl&) = delete;

    // Opens the port at `baud` with 8 data bits and no parity (`bits` and
    // `parity` are taken but not applied), two stop bits when `stopBits` is
    // 2 and one otherwise; sets both lines idle and stores the command texts.
    int openDevice(const std::string& device, int baud, int bits, int parity, int stopBits,
                   int rtsPolarity, int dtrPolarity, const std::string& tuneCmd,
                   const std::string& bypassCmd);
    // Drives the tune line (RTS); asserting also writes the tune command,
    // byte for byte as stored.
    int assertTune(bool on);
    // Drives the bypass line (DTR); asserting also writes the bypass command.
    int assertBypass(bool on);
    int closeDevice();

private:
    // The tune line is RTS, the bypass line DTR.
    int assertLine(bool tuneLine, bool on);

    serial::Serial port;
    std::string tuneCmd;    // written each time the tune line is asserted; empty: none
    std::string bypassCmd;  // written each time the bypass line is asserted; empty: none
    bool dtrPolarity = true;  // the bypass line is active high
    bool rtsPolarity = true;  // the tune line is active high
};

class AntSwControl {
public:
    // The port is not opened.
    AntSwControl();
    // Closes the port.
    ~AntSwControl();

    AntSwControl(const AntSwControl&) = delete;
    AntSwControl& operator=(const AntSwControl&) = delete;

    // Opens the port (9600 baud 8N1, nothing else configured) and sets RTS
    // idle.
    int openDevice(const std::string& device, int rtsPolarity);
    // Drives the switch line (RTS).
    int assertSw(bool on);
    int closeDevice();

private:
    serial::Serial port;
    bool rtsPolarity = true;  // the switch line is active high
};
