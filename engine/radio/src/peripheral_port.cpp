/*
 * Gives auxiliary serial ports common time-outs and turns exceptions from opening and closing into
 * log lines, so callers test a bool or nothing at all.
 */
#include "peripheral_port.h"

#include <exception>

namespace radio {

serial::Timeout peripheral_timeout() {
    serial::Timeout timeout;
    timeout.interByte = 1;
    timeout.readConstant = 1;
    timeout.readMultiplier = 1;
    timeout.writeConstant = 0;
    timeout.writeMultiplier = 1;
    return timeout;
}

bool open_peripheral(serial::Serial& port, std::string_view signature,
                     bus::log_level exceptionLevel) {
    try {
        port.open();
    } catch (const std::exception& e) {
        // Exception text at debug level is dropped unless debugging is on; other levels are posted
        // regardless.
        if (exceptionLevel != bus::log_level::debug || bus::debug_enabled())
            bus::post_log_line(exceptionLevel, signature, __LINE__, e.what());
        bus::post_log_line(bus::log_level::error, signature, __LINE__, "failed to open serial port");
    }
    // Also reached after an exception: the port's own state decides the result.
    if (!port.isOpen()) {
        bus::post_log_line(bus::log_level::error, signature, __LINE__,
                           "failed to open serial device!");
        return false;
    }
    return true;
}

void close_peripheral(serial::Serial& port, std::string_view signature) {
    try {
        port.close();
    } catch (const std::exception& e) {
        // Swallowed here because destructors call this, where an escaping exception would
        // terminate the program.
        bus::post_log_line(bus::log_level::error, signature, __LINE__, e.what());
    }
}

}  // namespace radio
