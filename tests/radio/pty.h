#pragma once
// A pseudo-terminal standing in for a serial device: the port under test
// opens `path`; the test plays the device on the master side.

#include <termios.h>

#include <mutex>
#include <string>
#include <string_view>

#include "bus/clock.h"

namespace radio_test {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Bytes from the device to the port.
    void send(std::string_view bytes);
    // Up to `count` bytes the port wrote, waiting at most `timeout_ms` for them.
    std::string receive(std::size_t count, int timeout_ms = 2000);
    // The line settings now in force (the terminal's, whoever set them).
    termios attributes() const;
    // The device goes away: the port's reads fail from now on.
    void hangUp();

    // Waits, at most `timeout_ms` of real time, until the port has written
    // something.
    bool awaitBytes(int timeout_ms) const;
    // Whether every byte written on either side has been read (bytes still
    // on their way through the terminal count as unread).
    bool drained() const;

    std::string path;

    // Held by the thread that plays the device while it reads and answers,
    // and by a ClockTicker while it looks whether anything is under way.
    std::mutex turn;
    // When the device owes its next late answer on the engine clock
    // (no_deadline: none); written under `turn`.
    bus::time_point nextAnswer = bus::no_deadline;

private:
    int master_ = -1;
    int slave_ = -1;  // held open so the settings can be read after the port closes
};

}  // namespace radio_test
