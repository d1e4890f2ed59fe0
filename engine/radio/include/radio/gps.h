#pragma once
// GpsIf: the station's GPS receiver, an NMEA 0183 device on a serial port.
//
// The engine host holds one GpsIf for the life of the engine. It has no
// thread of its own: the host's GPS thread calls serialWork() in a loop and,
// right after a return of 1, reads the fix members on that same thread. The
// host's other threads open and close the receiver with openDriver() and
// closeDriver(); those stop the reader first (clear `enabled`, wait until the
// GPS thread reports itself idle), so the port is never closed or
// reconfigured under a read. They therefore wait while the GPS thread keeps
// calling serialWork(), and stop waiting once it has called readerEnded().
// Opening and closing also end the idle pause of a disabled reader at once.
//
// The position comes from the GGA (fix data) sentences of a GP talker,
// "$GPGGA" (NMEA 0183, sentence GGA): UTC time, latitude, longitude, fix
// quality and antenna altitude. A sentence whose "*hh" checksum is wrong, or
// whose fix lacks a UTC time, a latitude or longitude in range (minutes
// below 60, at most 90 and 180 degrees) or an N/S and E/W letter, is dropped
// with a DEBUG line.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "radio/serial_port.h"

class GpsIf {
public:
    GpsIf();
    // Stops the reader and closes the port (without waiting for the GPS
    // thread, which the host has joined by then).
    virtual ~GpsIf();

    GpsIf(const GpsIf&) = delete;
    GpsIf& operator=(const GpsIf&) = delete;

    // Opens the receiver; 0 on success and for the device "None" (nothing is
    // done), -1 on failure. The port always runs 8 data bits without parity:
    // `dataBits` and `parity` are accepted and not applied.
    int openDriver(const std::string& device, int baudrate, int dataBits, int parity,
                   int stopBits, bool rtsCts);
    // Stops the reader, reconfigures and reopens the port: two stop bits when
    // `stopBits` is 2, else one; RTS/CTS flow control when `rtsCts`.
    int changeSerialDevice(const std::string& device, int baudrate, int dataBits, int stopBits,
                           bool rtsCts);
    // One step of the reader (GPS thread only): reads at most one byte.
    // 1: a "$GPGGA" fix was just parsed (the fix members hold it); 0: a
    // "$GPGGA" sentence without a fix; -1: anything else, a dropped
    // sentence included. A disabled reader
    // reports itself idle and pauses for up to a second (until the receiver
    // is opened or closed).
    int serialWork();
    // Stops the reader and closes the port; returns 0.
    int closeDriver();
    // The GPS thread's last call, when it stops calling serialWork(): open
    // and close no longer wait for it (until serialWork() is called again).
    void readerEnded();

    // Feeds one received byte to the line assembly; the result as for
    // serialWork(). serialWork() calls it for every byte it reads.
    int takeByte(unsigned char byte);

    // The last fix; they change only together. Read on the GPS thread.
    std::string fixTime;    // UTC hhmmss(.ss) as received
    double latitude = 0;    // signed decimal degrees, north positive
    double longitude = 0;   // signed decimal degrees, east positive
    double altitude = 0;    // antenna altitude, metres

private:
    static constexpr int line_capacity = 100;  // 99 characters and the NUL

    int parseLine();
    void waitUntilIdle();
    void wakeIdleReader();

    serial::Serial port;
    std::atomic<bool> idle{true};
    std::atomic<bool> enabled{false};
    std::atomic<bool> readerGone{false};
    int lineState = 0;  // 0 normal, 1 carriage return seen, 2 after a short line
    char line[line_capacity] = {};
    int lineLength = 0;

    // The reader's idle pause and the closers' wait for `idle`; both end
    // early when the other side moves.
    std::mutex pauseLock;
    std::condition_variable pauseSignal;
    bool wakeReader = false;
};
