#pragma once
// Log lines of the remote-site client and server. Their signatures are
// fixed texts passed in, not what the compiler would print for the
// websocket handlers.

#include <string>

#include "bus/log.h"

namespace remote_site_log {

inline void line(bus::log_level level, const char* signature, int number, const std::string& text) {
    bus::post_log_line(level, signature, number, text);
}

inline void debug(const char* signature, int number, const std::string& text) {
    if (bus::debug_enabled()) line(bus::log_level::debug, signature, number, text);
}

inline void extra(const char* signature, int number, const std::string& text) {
    if (bus::extra_debug_enabled()) line(bus::log_level::extra_debug, signature, number, text);
}

}  // namespace remote_site_log
