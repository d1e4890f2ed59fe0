#pragma once
// The new-version check: reads the newest entry of the vendor's change log
// ("* " and the version on its first line, its notes below) and tells
// whether it names another version than the running one.

#include <string>

#include "net/http_get.h"

namespace changelog {

using limits = net::http_get_limits;

// True when the newest entry's version differs from `current` (compared
// over the shorter of the two); then `new_version` and `notes` are
// replaced, otherwise left as they are. The server's certificate is
// verified against the system's authorities and `ca_file` when given.
bool check_changelog(const std::string& url, const std::string& current, std::string& new_version,
                     std::string& notes, const std::string& ca_file = {}, const limits& bounds = {});

}  // namespace changelog
