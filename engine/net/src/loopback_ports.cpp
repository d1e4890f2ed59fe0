/*
 * Finds free ports on the IPv4 loopback address by binding a socket to them and closing it again.
 * One way lets the kernel choose by binding port 0; the other walks upward from a preferred
 * number, so that the same start tends to give the same port, and skips the ephemeral range and
 * ports the caller calls taken. That range comes from a short text file. A port is released before
 * its number is returned, so the result is a proposal and not a reservation.
 */
#include "net/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>

namespace net {

// On success the caller owns the open descriptor and must close it to free the port. Port 0 lets
// the kernel pick, and bound_port then tells which one it was.
int bind_loopback(int type, int port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int free_loopback_port_pair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = bind_loopback(SOCK_STREAM, 0);
        if (first < 0) return 0;
        const int port = bound_port(first);
        // The first socket stays open meanwhile, so its port is still held while the next is
        // tried. Port 65535 has no successor, so it counts as a failed attempt and the loop asks
        // for another.
        const int second = port > 0 && port < 65535 ? bind_loopback(SOCK_STREAM, port + 1) : -1;
        ::close(first);
        if (second >= 0) {
            ::close(second);
            return port;
        }
    }
    return 0;
}

int free_loopback_udp_port() {
    const int fd = bind_loopback(SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    const int port = bound_port(fd);
    ::close(fd);
    return port;
}

namespace {

constexpr int lowest_unprivileged_port = 1024;
constexpr int highest_port = 65535;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One decimal port number at `pos` after blanks; false otherwise.
bool read_port(std::string_view text, std::size_t& pos, int& port) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    // from_chars skips no blanks and reports a number too large for int as an error. It does
    // accept a minus sign, which the lower bound then refuses.
    const auto [end, error] = std::from_chars(first, last, port);
    if (error != std::errc() || end == first || port < 1 || port > highest_port) return false;
    pos += static_cast<std::size_t>(end - first);
    return true;
}

bool bindable(int type, int port) {
    const int fd = bind_loopback(type, port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The first port from `from` upward, then from the lowest unprivileged one,
// whose `width` ports all pass `usable`.
int first_usable(int from, int width, const std::function<bool(int)>& usable) {
    // For a width of 2 this is 65534, so the pair ends exactly at 65535.
    const int last_start = highest_port - width + 1;
    if (from < lowest_unprivileged_port || from > last_start) from = lowest_unprivileged_port;
    auto all_usable = [&](int start) {
        for (int port = start; port < start + width; ++port)
            if (!usable(port)) return false;
        return true;
    };
    for (int start = from; start <= last_start; ++start)
        if (all_usable(start)) return start;
    // The second pass covers only the starts below `from`, so no start is tried twice.
    for (int start = lowest_unprivileged_port; start < from; ++start)
        if (all_usable(start)) return start;
    return 0;
}

int free_stable_ports(int type, int width, port_range ephemeral, int from,
                      const std::function<bool(int)>& taken) {
    // The bind comes last because it costs system calls. An empty `taken` function excludes
    // nothing.
    return first_usable(from, width, [&](int port) {
        return !ephemeral.contains(port) && !(taken && taken(port)) && bindable(type, port);
    });
}

}  // namespace

std::optional<port_range> parse_port_range(std::string_view text) {
    std::size_t pos = 0;
    port_range range;
    // For "32768 60999" the first read stops at the blank, which must be there, and the second
    // takes 60999. A lone "32768" fails because the text ends.
    if (!read_port(text, pos, range.low) || pos >= text.size() || !is_blank(text[pos]) ||
        !read_port(text, pos, range.high))
        return std::nullopt;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos != text.size() || range.low > range.high) return std::nullopt;
    return range;
}

std::optional<port_range> read_ephemeral_range(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The file holds one short line; more is not a range file.
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.gcount() == static_cast<std::streamsize>(text.size())) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse_port_range(text);
}

int free_stable_port_pair(port_range ephemeral, int from, const std::function<bool(int)>& taken) {
    return free_stable_ports(SOCK_STREAM, 2, ephemeral, from, taken);
}

int free_stable_udp_port(port_range ephemeral, int from, const std::function<bool(int)>& taken) {
    return free_stable_ports(SOCK_DGRAM, 1, ephemeral, from, taken);
}

}  // namespace net
