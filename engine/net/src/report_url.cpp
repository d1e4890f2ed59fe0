/*
 * Checks report addresses by their text alone, with no lookup. One function takes a full http or
 * https URL and mainly asks that a host is present; the other takes a bare host with an optional
 * port and checks each character of the host. Both answer yes or no and keep no state.
 */
#include "net/report_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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
    // Without a path host_end is npos, and substr cuts the huge count down to the rest of the
    // text.
    const std::string authority = url.substr(scheme.size(), host_end - scheme.size());
    for (const char c : authority) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    }
    // user@host:port: the host itself must be there.
    std::string host = authority.substr(authority.rfind('@') + 1);
    if (host.empty()) return false;
    // "u@h:80" leaves "h" and ":80" leaves nothing. The closing bracket is cut off too, so "[]"
    // leaves "[", which the return refuses.
    host = host.substr(0, host.front() == '[' ? host.find(']') : host.find(':'));
    return !host.empty() && host != "[";
}

bool report_hflink_host(const std::string& host) {
    if (host.empty() || host == "None" || host.size() > 261) return false;
    std::size_t host_end = host.size();
    if (host.front() == '[') {
        host_end = host.find(']');
        if (host_end == std::string::npos || host_end < 3) return false;
        for (std::size_t i = 1; i < host_end; ++i) {
            const char c = host[i];
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        // Both branches leave host_end at the first character after the host, here 5 for
        // "[::1]:80".
        ++host_end;
    } else {
        host_end = std::min(host.find(':'), host.size());
        if (host_end == 0 || host_end > 253 || host[0] == '-' || host[0] == '.' ||
            host[host_end - 1] == '-' || host[host_end - 1] == '.')
            return false;
        for (std::size_t i = 0; i < host_end; ++i) {
            const char c = host[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
        }
    }
    if (host_end == host.size()) return true;
    if (host[host_end] != ':') return false;
    const std::string port = host.substr(host_end + 1);
    if (port.empty() || port.size() > 5) return false;
    int number = 0;
    // Five characters cannot overflow int. The end check refuses "80x", the range check 0, -1 and
    // 65536.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return error == std::errc() && end == port.data() + port.size() && number >= 1 &&
           number <= 65535;
}

}  // namespace net
