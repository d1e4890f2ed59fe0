#pragma once
// Free ports on 127.0.0.1, for a profile that runs the program against
// local peers and for the servers tests start. 0 when none was found.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1:`port`
// (0: any free port); -1 on failure. The caller closes it.
int bind_loopback(int type, int port);

// The local port `fd` is bound to; 0 when it cannot be read.
int bound_port(int fd);

// A TCP port that is free now, together with the one above it (the modem
// data server listens on both). The kernel hands it out from its ephemeral
// range: good for a test's server, not for a port stored for later.
int free_loopback_port_pair();

// A UDP port that is free now (ephemeral, as above).
int free_loopback_udp_port();

// The ports the kernel hands out as source ports of outgoing connections
// (and for bind to port 0), both ends included.
struct port_range {
    int low = 0;
    int high = 0;
    bool contains(int port) const { return port >= low && port <= high; }
};

inline constexpr const char* ephemeral_range_file = "/proc/sys/net/ipv4/ip_local_port_range";
// Linux's own default, for a system whose range file cannot be read.
inline constexpr port_range default_ephemeral_range{32768, 60999};

// The text of the range file ("32768\t60999\n"): two port numbers, low
// first; nullopt for anything else.
std::optional<port_range> parse_port_range(std::string_view text);

// The range `file` holds; nullopt when it cannot be read or parsed.
std::optional<port_range> read_ephemeral_range(const std::string& file = ephemeral_range_file);

// Ports stored for later must lie outside the ephemeral range: there, while
// the program is down, any local client's outgoing connection can take the
// number as its source port and hold it.
//
// The first port from `from` upward (then from 1024 up to `from`) that,
// with the one above it, lies outside `ephemeral`, is free on loopback for
// TCP now and is not `taken`; 0 when there is none.
int free_stable_port_pair(port_range ephemeral, int from,
                          const std::function<bool(int)>& taken = {});

// The same for one UDP port.
int free_stable_udp_port(port_range ephemeral, int from,
                         const std::function<bool(int)>& taken = {});

}  // namespace net
