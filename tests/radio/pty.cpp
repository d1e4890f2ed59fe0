/*
 * Wraps the descriptor pair from openpty. Data passes through the master in send, receive and
 * awaitBytes, while attributes reads the settings through the slave. hangUp closes the master
 * alone and marks it -1, which drained and the destructor allow for.
 */
#include "pty.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>

namespace radio_test {

Pty::Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path = ::ttyname(slave_);
}

Pty::~Pty() {
    hangUp();
    ::close(slave_);
}

void Pty::send(std::string_view bytes) {
    // A write may take only part of the bytes; the rest is sent by the next turn.
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n <= 0) throw std::runtime_error("pty write failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string Pty::receive(std::size_t count, int timeout_ms) {
    std::string out;
    while (out.size() < count) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) break;
        char buf[256];
        // Never reads past count, so surplus bytes stay queued for the next call.
        const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool Pty::awaitBytes(int timeout_ms) const {
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}

bool Pty::drained() const {
    // A terminal's poll first moves what was written to it into its read
    // queue, so that nothing is missed that is still on its way.
    pollfd p[2] = {{slave_, POLLIN, 0}, {master_, POLLIN, 0}};
    // After hangUp only the slave is left to ask.
    const nfds_t sides = master_ >= 0 ? 2 : 1;
    if (::poll(p, sides, 0) < 0) return false;
    return (p[0].revents & POLLIN) == 0 && (sides == 1 || (p[1].revents & POLLIN) == 0);
}

termios Pty::attributes() const {
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) throw std::runtime_error("tcgetattr failed");
    return tio;
}

void Pty::hangUp() {
    if (master_ >= 0) ::close(master_);
    // Makes a second call, such as the destructor's, harmless.
    master_ = -1;
}

}  // namespace radio_test
