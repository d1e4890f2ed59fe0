#pragma once
// Bit rates without a termios speed constant (BOTHER through termios2). Kept
// in their own file because the kernel's termios2 header and the C library's
// <termios.h> cannot be included together.

#include <cstdint>

namespace serial::detail {

// Sets input and output rate of the terminal to `baudrate` bit/s, leaving
// every other setting as it is. False (errno set) when the device refuses.
bool setCustomBaudrate(int fd, uint32_t baudrate);

// The output rate the device reports now, 0 when it cannot be read.
uint32_t customBaudrate(int fd);

}  // namespace serial::detail
