#pragma once
// One bounded HTTP(S) GET for the program's downloads (code plugs, the
// change log): the server's certificate and name are verified against the
// system's authorities and an optional extra CA file, the transfer is
// bounded in time and size, and redirects are not followed.

#include <cstddef>
#include <string>

namespace net {

struct http_get_limits {
    long connect_timeout_ms = 10000;
    long total_timeout_ms = 30000;
    std::size_t max_bytes = 1 << 20;
};

struct http_get_result {
    // False when no transfer could be set up at all.
    bool started = false;
    // libcurl's description of a transfer that failed (an answer above
    // max_bytes fails as a write error); empty when it completed.
    std::string failure;
    // The HTTP status of a completed transfer.
    long status = 0;
    std::string body;
};

http_get_result http_get(const std::string& url, const std::string& ca_file = {},
                         const http_get_limits& limits = {});

}  // namespace net
