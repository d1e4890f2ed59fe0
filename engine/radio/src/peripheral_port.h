#pragma once
// What the auxiliary PTT port, the tuner port and the antenna-switch port
// share: their time-outs, and opening and closing with the failure lines
// written under the caller's function signature.

#include <string_view>

#include "bus/log.h"
#include "radio/serial_port.h"

namespace radio {

// interByte 1, readConstant 1, readMultiplier 1, writeConstant 0,
// writeMultiplier 1 (ms): these ports are written, hardly ever read.
serial::Timeout peripheral_timeout();

// Opens the named and configured port. An exception is logged with its text
// at `exceptionLevel`, then as ERROR "failed to open serial port"; a port
// that is not open then gives ERROR "failed to open serial device!" and
// false.
bool open_peripheral(serial::Serial& port, std::string_view signature,
                     bus::log_level exceptionLevel);

// Closes the port; a failure (the port is closed all the same) is logged.
void close_peripheral(serial::Serial& port, std::string_view signature);

}  // namespace radio
