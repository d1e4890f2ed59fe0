#pragma once
// The seam through which serial::Serial drives its RTS and DTR lines.
//
// Every level change of a port goes through the process-wide line driver:
// the owners' setRTS/setDTR calls (PTT, tuner pulses, antenna switch) and
// the changes the port makes itself when it opens (DTR low) and when it is
// configured without hardware flow control (RTS low). The default driver
// sets the device's modem lines with TIOCMBIS/TIOCMBIC. Pseudo-terminals
// have no modem lines, so tests install a serial::LineRecorder and look at
// what a component did to its lines:
//
//   serial::LineRecorder lines;
//   serial::ScopedLineDriver use{lines};
//   ... open a port on a pty, key PTT ...
//   EXPECT_EQ(lines.level(pty_path, serial::ControlLine::rts), true);

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace serial {

enum class ControlLine { rts, dtr };

class LineDriver {
public:
    virtual ~LineDriver() = default;
    // `port` is the name the port was opened with, `fd` its open descriptor.
    // Called from the thread that changes the line; must not raise.
    virtual void setLine(const std::string& port, int fd, ControlLine line, bool level) = 0;
};

// The installed driver (never null).
LineDriver& lineDriver();
// Installs `driver`; nullptr restores the device driver. Install before the
// ports under test are opened.
void setLineDriver(LineDriver* driver);

// Records every change instead of touching the device.
class LineRecorder : public LineDriver {
public:
    struct Change {
        std::string port;
        ControlLine line;
        bool level;
        bool operator==(const Change&) const = default;
    };

    void setLine(const std::string& port, int fd, ControlLine line, bool level) override;

    std::vector<Change> changes() const;
    // The last level set on that line of that port; empty when never set.
    std::optional<bool> level(const std::string& port, ControlLine line) const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<Change> changes_;
};

// Installs a driver for the lifetime of the guard.
class ScopedLineDriver {
public:
    explicit ScopedLineDriver(LineDriver& driver) { setLineDriver(&driver); }
    ~ScopedLineDriver() { setLineDriver(nullptr); }
    ScopedLineDriver(const ScopedLineDriver&) = delete;
    ScopedLineDriver& operator=(const ScopedLineDriver&) = delete;
};

}  // namespace serial
