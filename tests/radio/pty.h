#pragma once
// A pseudo-terminal standing in for a serial device: the port under test
// opens `path`; the test plays the device on the master side.

#include <termios.h>

#include <string>
#include <string_view>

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

    std::string path;

private:
    int master_ = -1;
    int slave_ = -1;  // held open so the settings can be read after the port closes
};

}  // namespace radio_test
