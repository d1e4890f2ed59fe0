/*
 * Sends RTS and DTR changes to the installed line driver, or to the device through ioctl when none
 * is installed. The recorder touches no device: it keeps the changes in order under its lock, for
 * queries from other threads.
 */
#include "radio/serial_lines.h"

#include <sys/ioctl.h>

#include <atomic>

namespace serial {
namespace {

class DeviceLines : public LineDriver {
public:
    void setLine(const std::string&, int fd, ControlLine line, bool level) override {
        // TIOCMBIS and TIOCMBIC alter only the bits in this mask, so the other line keeps its
        // level.
        int bits = line == ControlLine::rts ? TIOCM_RTS : TIOCM_DTR;
        // Like the platform call it stands for, the answer is not examined:
        // a device without modem lines simply keeps none.
        (void)::ioctl(fd, level ? TIOCMBIS : TIOCMBIC, &bits);
    }
};

DeviceLines device_lines;
std::atomic<LineDriver*> installed{nullptr};

}  // namespace

LineDriver& lineDriver() {
    LineDriver* d = installed.load();
    return d ? *d : device_lines;
}

// Null restores the device driver. Only the pointer is kept, so a driver must outlive its use.
void setLineDriver(LineDriver* driver) { installed.store(driver); }

void LineRecorder::setLine(const std::string& port, int, ControlLine line, bool level) {
    std::lock_guard<std::mutex> hold(lock_);
    changes_.push_back({port, line, level});
}

std::vector<LineRecorder::Change> LineRecorder::changes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return changes_;
}

std::optional<bool> LineRecorder::level(const std::string& port, ControlLine line) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Newest first: after true, then false, the answer is false.
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it)
        if (it->port == port && it->line == line) return it->level;
    return std::nullopt;
}

void LineRecorder::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    changes_.clear();
}

}  // namespace serial
