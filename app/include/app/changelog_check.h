#pragma once
// The new-version check: reads the newest entry of the vendor's change log
// ("* " and the version on its first line, its notes below) and tells
// whether it names another version than the running one.

#include <cstddef>
#include <string>

namespace changelog {

struct limits {
    long connect_timeout_ms = 10000;
    long total_timeout_ms = 30000;
    std::size_t max_bytes = 1 << 20;
};

// True when the newest entry's version differs from `current` (compared
// over the shorter of the two); then `new_version` and `notes` are
// replaced, otherwise left as they are. The server's certificate is
// verified against the system's authorities and `ca_file` when given.
bool check_changelog(const std::string& url, const std::string& current, std::string& new_version,
                     std::string& notes, const std::string& ca_file = {}, const limits& bounds = {});

}  // namespace changelog
