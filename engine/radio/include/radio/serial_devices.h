#pragma once
// The serial devices present on this machine.
//
// The radio controller answers the user interface's serial-device and
// PTT-device requests from this list, and the names in it are the port
// names that serial::Serial opens: full device paths such as "/dev/ttyUSB0".
// A device counts when the kernel's tty class shows it backed by hardware:
// USB serial adapters (ttyUSB), modems and radios with a USB CDC-ACM port
// (ttyACM), other device-backed ttys, and on-board UARTs (ttyS and the like)
// only where the kernel reports a UART behind the port.

#include <filesystem>
#include <string>
#include <vector>

// Sorted by name, then by number ("/dev/ttyS2" before "/dev/ttyS10"). Empty
// when there is none. Raises nothing; callable from any thread. Posts a
// DEBUG line "found device at <path>" per device while DEBUG logging is on.
std::vector<std::string> win_list_ports();

// The same, reading the tty class from `sysfs_tty` in place of
// /sys/class/tty (tests build a fake tree).
std::vector<std::string> win_list_ports(const std::filesystem::path& sysfs_tty);
