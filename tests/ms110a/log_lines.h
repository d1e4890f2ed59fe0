#pragma once
// The modem's diagnostic lines as its tests read them: the lines posted on
// the log mailbox while debug lines are on, each as "[LEVEL] text\n" (the
// time and the logging function left out).

#include <regex>
#include <string>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"

class ms110a_log_lines {
public:
    ms110a_log_lines() {
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
    }
    ~ms110a_log_lines() {
        bus::set_debug_enabled(false);
        bus::drain(mailbox::log);
    }
    ms110a_log_lines(const ms110a_log_lines&) = delete;
    ms110a_log_lines& operator=(const ms110a_log_lines&) = delete;

    // The lines posted since the last call.
    std::string take() {
        static const std::regex format(R"(^\[[^\]]*\] \[([A-Z ]+)\] (?:[\s\S]*?:[0-9]+ )?([\s\S]*)\n$)");
        std::string out;
        while (!mailbox::log.empty()) {
            std::string line;
            mailbox::log.get(line);
            std::smatch match;
            if (std::regex_match(line, match, format))
                out += "[" + match[1].str() + "] " + match[2].str() + "\n";
            else
                out += line;
        }
        return out;
    }
};
