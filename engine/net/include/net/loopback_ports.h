#pragma once
// Free ports on 127.0.0.1, for a profile that runs the program against
// local peers and for the servers tests start. 0 when none was found.

namespace net {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1:`port`
// (0: any free port); -1 on failure. The caller closes it.
int bind_loopback(int type, int port);

// The local port `fd` is bound to; 0 when it cannot be read.
int bound_port(int fd);

// A TCP port that is free now, together with the one above it (the modem
// data server listens on both).
int free_loopback_port_pair();

// A UDP port that is free now.
int free_loopback_udp_port();

}  // namespace net
