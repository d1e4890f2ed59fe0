#pragma once
// The data server's console lines. Both workers and the modem's threads
// write them, so each line leaves in one write and never mixes with another.

#include <cstdio>
#include <string>

namespace net_console {

inline void out(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

inline void err(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace net_console
