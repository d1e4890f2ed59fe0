#pragma once
// A plain socket client for the modem data server's tests: connects over
// loopback, reads with a hang guard, and writes STANAG-5066 frames with its
// own framing code (not the server's).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace test_support {

// Bounds every wait on the server; reached only when something is wrong.
constexpr auto hang_guard = std::chrono::seconds(20);

class socket_client {
public:
    socket_client() = default;
    explicit socket_client(int fd) : fd_(fd) {}
    socket_client(socket_client&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    socket_client& operator=(socket_client&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~socket_client() { close(); }

    // Connects to `address` ("127.0.0.1", "::1") on `port`, retrying while
    // the server's listener is not up yet. A `receive_buffer` above 0 fixes
    // the socket's receive buffer (a client that never reads then holds up
    // the server after a few kilobytes).
    static socket_client connect_to(const std::string& address, int port,
                                    int receive_buffer = 0) {
        const auto end = std::chrono::steady_clock::now() + hang_guard;
        while (std::chrono::steady_clock::now() < end) {
            const int fd = try_connect(address, port, receive_buffer);
            if (fd >= 0) return socket_client(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return socket_client();
    }

    static int try_connect(const std::string& address, int port, int receive_buffer = 0) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        int family = AF_INET;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
            family = AF_INET6;
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            length = sizeof *v6;
        } else {
            return -1;
        }
        const int fd = ::socket(family, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        if (receive_buffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool send_text(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // A frame: the 4-byte big-endian length, then the payload.
    bool send_frame(const std::string& payload) { return send_text(header(payload.size()) + payload); }

    static std::string header(uint32_t length) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(length >> 24),
                                        static_cast<unsigned char>(length >> 16),
                                        static_cast<unsigned char>(length >> 8),
                                        static_cast<unsigned char>(length)};
        return std::string(reinterpret_cast<const char*>(bytes), 4);
    }

    // Appends what arrives to `received` until `done(received)` holds, the
    // connection ends or the hang guard passes. True when `done` held.
    template <typename Done>
    bool read_until(std::string& received, Done done) {
        const auto end = std::chrono::steady_clock::now() + hang_guard;
        char buffer[65536];
        while (!done(received)) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return done(received);
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    bool read_exactly(std::string& out, std::size_t count) {
        std::string received;
        const bool ok =
            read_until(received, [count](const std::string& r) { return r.size() >= count; });
        out = received;
        return ok;
    }

    // One whole frame's payload.
    bool read_frame(std::string& payload) {
        std::string head;
        if (!read_exactly(head, 4)) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(head.data());
        const uint32_t length = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                                (uint32_t{b[2]} << 8) | uint32_t{b[3]};
        std::string rest = head.substr(4);
        if (rest.size() < length) {
            std::string more;
            if (!read_exactly(more, length - rest.size())) return false;
            rest += more;
        }
        payload = rest.substr(0, length);
        return payload.size() == length;
    }

    // True when the server ended the connection (end of stream or reset)
    // before the hang guard.
    bool ended_by_server() {
        const auto end = std::chrono::steady_clock::now() + hang_guard;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
        return false;
    }

    // Whatever is readable now, without waiting.
    std::string read_available() {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

}  // namespace test_support
