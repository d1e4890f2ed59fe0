#pragma once
// Free ports on 127.0.0.1 for tests and benchmarks that start servers: a
// pair of consecutive TCP ports (a data port and its control port one
// higher) and a UDP port. 0 when none was found.

#include <sys/socket.h>
#include <unistd.h>

#include "net/loopback_ports.h"

namespace test_support {

using net::bind_loopback;
using net::bound_port;

inline int free_tcp_port_pair() { return net::free_loopback_port_pair(); }
inline int free_udp_port() { return net::free_loopback_udp_port(); }

}  // namespace test_support
