#pragma once
// Reading the messages the radio controller takes from its event mailboxes.

#include <exception>
#include <string>

#include "bus/log.h"

namespace radio {

// Parses one message of an event mailbox. False, after the ERROR line, when
// the text is not one; the line carries the handler's signature and line.
template <typename Msg>
bool parse_event(Msg& msg, const std::string& text, const std::string& signature, int line) {
    try {
        if (msg.ParseFromString(text)) return true;
        bus::post_log_line(bus::log_level::error, signature, line, "FAILED TO PARSE");
    } catch (const std::exception& e) {
        bus::post_log_line(bus::log_level::error, signature, line,
                           std::string("Failed to parse control message: ") + e.what());
    }
    return false;
}

}  // namespace radio
