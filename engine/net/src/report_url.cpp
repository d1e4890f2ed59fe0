#include "net/report_url.h"

#include <cctype>
#include <string>

namespace net {

bool report_service_url(const std::string& url) {
    std::string scheme;
    for (const char* known : {"http://", "https://"}) {
        const std::size_t length = std::char_traits<char>::length(known);
        if (url.size() < length) continue;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(url[i])) == known[i];
        }
        if (same) scheme = known;
    }
    if (scheme.empty()) return false;
    const std::size_t host_end = url.find_first_of("/?#", scheme.size());
    const std::string authority = url.substr(scheme.size(), host_end - scheme.size());
    for (const char c : authority) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    }
    // user@host:port: the host itself must be there.
    std::string host = authority.substr(authority.rfind('@') + 1);
    if (host.empty()) return false;
    host = host.substr(0, host.front() == '[' ? host.find(']') : host.find(':'));
    return !host.empty() && host != "[";
}

}  // namespace net
