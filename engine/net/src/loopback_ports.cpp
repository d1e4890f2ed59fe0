#include "net/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace net {

int bind_loopback(int type, int port) {
    const int fd = ::socket(AF_INET, type, 0);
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

}  // namespace net
