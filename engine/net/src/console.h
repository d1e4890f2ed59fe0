#pragma once
// The data server's console lines. Both workers and the modem's threads
// write them; they go through the engine's console filter, so each line
// leaves in one write, a run of equal lines is counted, and notices that are
// no failure reach the console only while debug is on.

#include <string>

#include "bus/console.h"

namespace net_console {

// A notice of what the server does (a connection, a speed sent), on
// standard output.
inline void out(const std::string& line) {
    bus::write_console_notice(line, false, bus::console_stream::standard_output);
}

// A failure the operator or a packager needs to see, on standard error.
inline void err(const std::string& line) { bus::write_console_notice(line, true); }

}  // namespace net_console
