/*
 * Reads the terminal's settings with TCGETS2, replaces only the speed and writes them back with
 * TCSETS2, so the other settings survive.
 */
#include "serial_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial::detail {

bool setCustomBaudrate(int fd, uint32_t baudrate) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
    // Old speed bits left in either field would mix with BOTHER.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baudrate;
    tio.c_ospeed = baudrate;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

uint32_t customBaudrate(int fd) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
    return tio.c_ospeed;
}

}  // namespace serial::detail
