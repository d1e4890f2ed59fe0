#include "net/modem_data_server_win32.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "console.h"
#include "decodermsg.pb.h"
#include "text_command_reader.h"

namespace {

// Every wait for a socket lasts at most this long, so the workers notice a
// stop, poll the modem's status and gather decoded data at this pace.
constexpr int poll_ms = 100;
constexpr std::size_t receive_chunk = 8192;

// Descriptors 0 to 2 are left to standard input and output even when the
// process was started without them: a socket there would be mistaken for
// "no client" (0) or written to by console output.
int keep_off_stdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// 1 when readable (or closed, or in error: the read tells), 0 after the
// wait, -1 on a failed poll.
int wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    const int result = ::poll(&p, 1, poll_ms);
    if (result < 0) return errno == EINTR ? 0 : -1;
    return result > 0 ? 1 : 0;
}

// What the worker that runs on this thread serves: every wait of that
// worker also looks at its listener, so that a connection that comes while
// a client is served is refused at once instead of waiting unanswered.
struct worker_state {
    const char* name = "";
    unsigned long port = 0;
    // Open while a client is served; -1 otherwise.
    int listener = -1;
    // Sent to a refused connection before it is closed; null where the
    // protocol has no place for a text (raw data, STANAG-5066 frames).
    const char* refusal = nullptr;
    // Connections refused while the current client is served.
    unsigned long refused = 0;
    // The last failed recvFramed met the client's orderly close between two
    // frames: the normal end of a STANAG-5066 connection, not a fault.
    bool closed_between_frames = false;
    // Why the last listener could not be set up (errno).
    int listen_error = 0;
    // The failure the window was told of and not yet told the end of.
    std::string failure_told;
};
thread_local worker_state worker;

// The window shows a listener that cannot be set up on its status line
// (the log alone went unread while clients were refused), and takes it off
// once the listener is set up after all.
void tell_window(MessageType type, const std::string& text) {
    DecoderMsg event;
    event.set_type(type);
    event.set_message(text);
    mailbox::decodermsg_stub.post(event.SerializeAsString());
}

// The text a refused text-protocol control client reads before the close.
constexpr char refusal_line[] = "ERROR: another client is connected\n";
// The answer to a text command that matches none: the protocols' own error
// reply.
constexpr char unknown_command_reply[] = "ERROR\n";

// The peer has not closed or reset the connection. A client that closes
// and connects again at once is then served again: its old connection ends
// first, and the new one is not taken for a second client.
bool peer_connected(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    return info.tcpi_state == TCP_ESTABLISHED;
}

// The peer's address without its port: the port changes with every
// connection, and a program that keeps knocking then gives one line that the
// console counts instead of repeating.
std::string peer_address(const sockaddr_storage& peer) {
    char address[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &v4.sin_addr, address, sizeof address);
    } else if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, address, sizeof address);
    }
    return address;
}

// What the server is doing, for whoever debugs it: on standard error while
// debug is on, as a client's every connection would otherwise fill the
// console of a program started from a desktop.
void debug_notice(const std::string& line) { bus::write_console_notice(line, false); }

// Takes every connection waiting on the listener and closes it, with the
// reason line where the protocol has one. The first refusal while a client
// is served is logged; the count of the others when that client leaves.
void refuse_waiting_connections() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(worker.listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (worker.refusal != nullptr) {
            ::send(fd, worker.refusal, std::strlen(worker.refusal), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::shutdown(fd, SHUT_WR);
        // What the client wrote already is read away, so that the close
        // ends the connection in order and the reason line is not lost to
        // a reset.
        char discarded[4096];
        for (int i = 0; i < 16 && ::recv(fd, discarded, sizeof discarded, MSG_DONTWAIT) > 0; ++i) {
        }
        ::close(fd);
        if (worker.refused++ == 0) {
            ULOG_WARNING(worker.name << " port " << worker.port << ": refused a connection from "
                                     << peer_address(peer) << ": another client is connected");
        }
    }
}

// Called when the served client is gone.
void report_refusals() {
    if (worker.refused > 1) {
        ULOG_INFO(worker.name << " port " << worker.port << ": " << worker.refused
                              << " connections were refused while the client was served");
    }
    worker.refused = 0;
}

enum class wait_result { ready, idle, failed };

// One poll for `events` on the served client. A connection that comes
// meanwhile is refused while the client is there; once the client has
// closed, the connection waits to be served next.
wait_result wait_client(int client, short events) {
    pollfd p[2] = {{client, events, 0}, {worker.listener, POLLIN, 0}};
    nfds_t count = worker.listener >= 0 ? 2 : 1;
    int result = ::poll(p, count, poll_ms);
    if (result > 0 && count == 2 && (p[1].revents & POLLIN) != 0) {
        if (peer_connected(client)) {
            refuse_waiting_connections();
            result = p[0].revents != 0 ? 1 : 0;
        } else if (p[0].revents == 0) {
            // The client is leaving: its end is looked for alone.
            count = 1;
            result = ::poll(p, count, poll_ms);
        }
    }
    if (result < 0) return errno == EINTR ? wait_result::idle : wait_result::failed;
    return result > 0 && p[0].revents != 0 ? wait_result::ready : wait_result::idle;
}

// A peer that vanished without a word (a machine switched off, a cable
// pulled) frees the port about `bound` after its last sign of life. While
// nothing is on the way to it, the keepalive probes notice (30 s of
// silence, then three probes 10 s apart). Keepalive sends no probe while
// data to the peer is unacknowledged, or waits for room the peer never
// gives: the user time-out bounds that case, which retransmissions alone
// would stretch to a quarter of an hour.
constexpr int keepalive_idle_s = 30;
constexpr int keepalive_interval_s = 10;
constexpr int keepalive_probes = 3;

void watch_for_vanished_peer(int fd, std::chrono::milliseconds bound) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepalive_idle_s, sizeof keepalive_idle_s);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepalive_interval_s,
                 sizeof keepalive_interval_s);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepalive_probes, sizeof keepalive_probes);
    const unsigned int user_timeout_ms = static_cast<unsigned int>(bound.count());
    if (::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms,
                     sizeof user_timeout_ms) != 0) {
        ULOG_WARNING("client socket: TCP_USER_TIMEOUT not set (error " << errno
                                                                      << "), a vanished client "
                                                                         "may hold its port longer");
    }
}

void set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// "a.b.c.d:port" with a dotted-quad IPv4 address and a port of 1 to 65535.
bool parse_ipv4_destination(const std::string& text, sockaddr_in& out) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string address = text.substr(0, colon);
    const std::string port_text = text.substr(colon + 1);
    int port = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port < 1 ||
        port > 65535) {
        return false;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &destination.sin_addr) != 1) return false;
    out = destination;
    return true;
}

}  // namespace

ModemDataServerWin32::ModemDataServerWin32(const std::string& listen_address, int port,
                                           const std::string& protocol,
                                           const std::string& position_id,
                                           std::chrono::milliseconds restart_pause,
                                           std::chrono::milliseconds advert_period,
                                           std::chrono::milliseconds vanished_client_bound)
    : ModemDataServer(listen_address, port, protocol, position_id),
      restart_pause_(restart_pause),
      advert_period_(advert_period),
      vanished_client_bound_(vanished_client_bound) {
    running_ = true;
    ctrl_thread_ = std::thread([this, port] { CtrlIOWork(port + 1); });
    data_thread_ = std::thread([this, port] { DataIOWork(port); });
    debug_notice("Modem Server Started...\n");
}

ModemDataServerWin32::~ModemDataServerWin32() {
    {
        std::lock_guard<std::mutex> lock(stop_lock_);
        running_ = false;
    }
    stop_signal_.notify_all();
    if (ctrl_thread_.joinable()) ctrl_thread_.join();
    if (data_thread_.joinable()) data_thread_.join();
    if (ad_socket_ >= 0) ::close(ad_socket_);
    ad_socket_ = -1;
    debug_notice("Modem Server Exited...\n");
}

void ModemDataServerWin32::pause() {
    std::unique_lock<std::mutex> lock(stop_lock_);
    const bus::time_point deadline = bus::now() + restart_pause_;
    while (running_ && bus::now() < deadline) {
        bus::clock().wait_until(stop_signal_, lock, deadline);
    }
}

// ---- Workers ----

void ModemDataServerWin32::CtrlIOWork(int port) {
    ad_timer_.stop();
    if (ms_dmt_) load_advert_destination();
    // Opened with the server, not at the first announcement: a station's
    // open descriptors do not change when it first waits a period for a
    // client.
    if (advert_destination_valid_) initMsDmtAdSocket();
    serve_clients(port, true);
    if (ms_dmt_) sendMsDmtAnnouncement(port - 1, false);
}

void ModemDataServerWin32::DataIOWork(int port) { serve_clients(port, false); }

void ModemDataServerWin32::serve_clients(int port, bool control) {
    const char* name = control ? "control" : "data";
    worker.name = name;
    worker.port = static_cast<unsigned long>(port);
    worker.refusal = control && protocol_ != stanag_5066 ? refusal_line : nullptr;
    // Open for the server's life: a connection that comes while a client
    // is served is refused at once rather than left waiting in a backlog.
    int listener = -1;
    while (running_) {
        debug_notice(std::string(control ? "CTRL" : "DATA") +
                         " calling InitAndListen with port " + std::to_string(port) + "\n");
        const int client = InitAndListen(listener, static_cast<unsigned long>(port), control);
        if (client == 0) {
            pause();
            continue;
        }
        if (client < 0) {
            ULOG_ERROR(name << " listener on port " << port << " could not be set up, retrying");
            // Once per cause: the retries every few seconds would only
            // repeat it.
            const std::string failure =
                std::string(name) + " listener on port " + std::to_string(port) +
                " could not be set up (" + std::system_category().message(worker.listen_error) +
                "), retrying";
            if (failure != worker.failure_told) {
                worker.failure_told = failure;
                tell_window(MODEM_SERVER_LISTEN_FAILED, failure);
            }
            pause();
            continue;
        }
        watch_for_vanished_peer(client, vanished_client_bound_);
        worker.listener = listener;
        if (!control) {
            if (protocol_ == stanag_5066) {
                DataIOStanag5066(client);
            } else {
                DataIO(client);
            }
        } else {
            ULOG_INFO("S5066-CTRL: accepted ctrl client connfd="
                      << client << " protocol_=" << protocol_ << " (STANAG5066=" << 2 << ")");
            if (protocol_ == stanag_5066) {
                CtrlIOStanag5066(client);
            } else {
                // The text protocols' normal path: no warning.
                ULOG_INFO("S5066-CTRL: using LEGACY CtrlIO (not STANAG5066!)");
                CtrlIO(client);
            }
            ULOG_INFO("S5066-CTRL: ctrl handler returned");
        }
        worker.listener = -1;
        report_refusals();
        end_of_client(!control);
    }
    if (!control) data_listener_ = -1;
    if (listener >= 0) ::close(listener);
}

// ---- Listening ----

int ModemDataServerWin32::InitAndListen(int& listener, unsigned long port, bool control) {
    ULOG_INFO("InitAndListen Started with protocol=" << protocol_ << "ctrl=" << control);
    if (listener < 0) {
        listener = make_listener(port);
        if (listener < 0) return -1;
        if (!worker.failure_told.empty()) {
            tell_window(MODEM_SERVER_LISTENING, worker.failure_told);
            worker.failure_told.clear();
        }
    }
    const int fd = listener;
    if (!control) data_listener_ = fd;
    // Started before the line below, which tests take as the sign that the
    // period runs.
    if (control) ad_timer_.start(static_cast<int32_t>(advert_period_.count()));
    ULOG_INFO("Server listening..\n");

    while (running_) {
        if (ms_dmt_ && control && ad_timer_.is_expired()) {
            // The next period starts before the datagram leaves, so a
            // listener that reacts to it at once already sees it running.
            ad_timer_.start(static_cast<int32_t>(advert_period_.count()));
            sendMsDmtAnnouncement(static_cast<int>(port) - 1, true);
        }
        const int ready = wait_readable(fd);
        if (ready <= 0) {
            if (control) {
                catch_up_status(-1, false);
            } else {
                DecoderMsgWork();
            }
            continue;
        }
        const bool text_data = !control && protocol_ != stanag_5066;
        if (text_data) data_accepting_ = true;
        const int client = keep_off_stdio(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (text_data) {
            if (client >= 0) data_client_ = client;
            data_accepting_ = false;
        }
        if (client < 0) {
            // A client that gave up before it was taken is no error.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                errno != ECONNABORTED) {
                net_console::err("accept error: " + std::to_string(errno) + "\n");
            }
            continue;
        }
        ULOG_INFO("server accepted the client...\n");
        set_blocking(client, true);
        return client;
    }
    if (!control) data_listener_ = -1;
    ::close(fd);
    listener = -1;
    return 0;
}

int ModemDataServerWin32::make_listener(unsigned long port) {
    bool v4 = false;
    in6_addr address6{};
    in_addr address4{};
    if (::inet_pton(AF_INET6, listen_address_.c_str(), &address6) != 1) {
        ULOG_WARNING("Error converting listen address " << listen_address_
                                                        << " to in6_addr, trying v4");
        v4 = true;
        if (::inet_pton(AF_INET, listen_address_.c_str(), &address4) != 1) {
            // Never all interfaces: a server nobody configured for the
            // network stays on this machine.
            ULOG_ERROR("Error converting listen address " << listen_address_ << " to in_addr");
            ULOG_WARNING("Specified listen addresss could not be used, using 127.0.0.1");
            address4.s_addr = htonl(INADDR_LOOPBACK);
        }
    }

    use_v4_ = v4;
    const int fd = keep_off_stdio(
        ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) {
        worker.listen_error = errno;
        net_console::err("socket failed with error: " + std::to_string(errno) + "\n");
        return -1;
    }
    auto fail = [fd](const char* what) {
        worker.listen_error = errno;
        net_console::err(what + std::to_string(errno) + "\n");
        ::close(fd);
        return -1;
    };
    const int on = 1;
    const int off = 0;
    if (v4) {
        ULOG_INFO("v4 CONTROL Socket successfully created..\n");
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            return fail("setsockopt(SO_REUSEADDR) failed: ");
        }
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr = address4;
        bound.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
            return fail("bind failed with error: ");
        }
        ULOG_INFO("v4 CONTROL Socket successfully binded..\n");
    } else {
        ULOG_INFO("v6 CONTROL Socket successfully created..\n");
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
            return fail("setsockopt failed with error: ");
        }
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            return fail("setsockopt(SO_REUSEADDR) failed: ");
        }
        sockaddr_in6 bound{};
        bound.sin6_family = AF_INET6;
        bound.sin6_addr = address6;
        bound.sin6_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
            return fail("bind failed with error: ");
        }
        ULOG_INFO("v6 CONTROL Socket successfully binded..\n");
    }
    if (::listen(fd, SOMAXCONN) != 0) return fail("listen failed with error: ");
    set_blocking(fd, false);
    return fd;
}

// ---- Text protocols ----

void ModemDataServerWin32::CtrlIO(int client) {
    static const std::string greeting = "MODEM READY\n";
    char buffer[receive_chunk];
    text_command_reader commands(ms_dmt_);
    int greetings_left = 0;
    if (ms_dmt_) {
        send_all(client, greeting);
        greetings_left = 2;
    }
    while (running_) {
        const wait_result ready = wait_client(client, POLLIN);
        if (ready == wait_result::failed) continue;
        if (ready == wait_result::idle) {
            if (ms_dmt_ && greetings_left > 0) {
                --greetings_left;
                send_all(client, greeting);
            }
            catch_up_status(client, false);
            run_commands(client, commands);
            // The modem's threads set the speed: the lock is not held
            // across the send.
            std::string speed;
            {
                std::lock_guard<std::mutex> lock(speed_lock_);
                if (speed_changed_) speed = current_speed_;
                speed_changed_ = false;
            }
            if (!speed.empty()) {
                net_console::out("sending current speed " + speed + " to client\n");
                send_all(client, speed);
            }
            continue;
        }
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) {
            ::close(client);
            net_console::out("connection closed\n");
            return;
        }
        ULOG_DEBUG("CONTROL: From client: "
                   << bus::escape_received(std::string_view(buffer, static_cast<std::size_t>(count)),
                                           bus::received_shown_chars)
                   << "(" << count << ")");
        commands.add(buffer, static_cast<std::size_t>(count), bus::now());
        catch_up_status(client, false);
        run_commands(client, commands);
    }
    ::close(client);
}

void ModemDataServerWin32::run_commands(int client, text_command_reader& commands) {
    std::string command;
    while (running_ && commands.next(command, bus::now())) {
        std::string reply;
        const int result = ms_dmt_ ? ParseMsDmtCommand(command, reply)
                                   : ParseAfDmCommand(command, reply);
        // A client whose command was not taken (a typo, or a command
        // written in parts too far apart) hears so, instead of waiting for
        // an effect that never comes.
        if (result != 0) reply = unknown_command_reply;
        if (!reply.empty() && !send_all(client, reply)) {
            net_console::err("send failed with error " + std::to_string(errno) + "\n");
        }
    }
    if (commands.take_overlong()) {
        ULOG_ERROR("CONTROL: a command of more than " << text_command_reader::longest_command
                                                      << " bytes without a line end, dropped up "
                                                         "to its line end");
    }
}

void ModemDataServerWin32::DataIO(int client) {
    char buffer[receive_chunk];
    data_client_ = client;
    const auto stop_serving = [this, client] {
        data_client_ = -1;
        // Not closed while the control worker waits on its queue.
        std::lock_guard<std::mutex> intake(intake_lock_);
        ::close(client);
    };
    while (running_) {
        const wait_result ready = wait_client(client, POLLIN);
        if (ready == wait_result::failed) continue;
        if (ready == wait_result::idle) {
            DecoderMsgWork();
            if (!deliver_decoded(client, false)) break;
            continue;
        }
        std::unique_lock<std::mutex> intake(intake_lock_);
        const ssize_t count = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (count <= 0) {
            intake.unlock();
            stop_serving();
            ULOG_INFO("connection closed\n");
            return;
        }
        if (!AppendClientData(buffer, static_cast<std::size_t>(count))) {
            // The client learns it from the closed connection; nothing of
            // its data is cut silently.
            ULOG_ERROR("client data would take the transmit buffer past " << buffer_limit
                                                                          << " bytes, closing "
                                                                             "the data "
                                                                             "connection");
            intake.unlock();
            stop_serving();
            return;
        }
    }
    stop_serving();
}

void ModemDataServerWin32::take_client_data_in_flight() {
    // A client writes its bytes on the data connection and then "send" on
    // the control one; on a busy machine the command can be read first and
    // would find the buffer empty, or holding only the first part. Waits
    // (at most about a second) for a data connection that has come but is
    // not taken in yet, until the data connection's queue is empty, then
    // for the read in progress to be appended.
    constexpr int polls = 500;
    constexpr auto poll_pause = std::chrono::milliseconds(2);
    std::unique_lock<std::mutex> intake(intake_lock_);
    for (int i = 0; i < polls; ++i) {
        const int client = data_client_.load();
        if (client < 0) {
            if (!data_connection_arriving()) {
                // Taken in between the looks: its queue is looked at next.
                if (data_client_.load() < 0) return;
                continue;
            }
        } else {
            int queued = 0;
            if (::ioctl(client, FIONREAD, &queued) != 0 || queued == 0) return;
        }
        intake.unlock();
        std::this_thread::sleep_for(poll_pause);
        intake.lock();
    }
}

bool ModemDataServerWin32::data_connection_arriving() const {
    if (data_accepting_) return true;
    const int listener = data_listener_.load();
    if (listener < 0) return false;
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool ModemDataServerWin32::deliver_decoded(int client, bool framed) {
    std::uint64_t generation = 0;
    const std::string pending = TakeDecoded(generation);
    if (pending.empty()) return true;
    if (framed) {
        ULOG_DEBUG("S5066-DATA: delivering " << pending.size() << " bytes decoded data to client");
        if (sendFramed(client, pending)) return true;
        // A frame arrives whole or not at all: all of it waits.
        ReturnUndelivered(pending, generation);
        return false;
    }
    std::size_t sent = 0;
    long result = 0;
    if (send_all(client, pending.data(), pending.size(), sent, result)) return true;
    ReturnUndelivered(pending.substr(sent), generation);
    return false;
}

bool ModemDataServerWin32::catch_up_status(int client, bool framed) {
    // Bounded by what one mailbox holds: a modem that posts faster than
    // this reads cannot keep the worker from its client.
    for (std::size_t taken = 0;
         taken < mailbox::mailbox::capacity && !mailbox::data_modem_events.empty(); ++taken) {
        std::string said;
        if (framed) {
            DataModemEventsWorkStanag5066(said);
        } else {
            DataModemEventsWork(said);
        }
        if (said.empty() || client < 0) continue;
        if (framed) {
            ULOG_DEBUG("S5066-CTRL: sending event (" << said.size() << " bytes)");
            if (!sendFramed(client, said)) {
                ULOG_ERROR("S5066-CTRL: sendFramed event failed, breaking");
                return false;
            }
        } else if (!send_all(client, said + "\n")) {
            return false;
        }
    }
    return true;
}

// ---- STANAG-5066 ----

void ModemDataServerWin32::CtrlIOStanag5066(int client) {
    ULOG_DEBUG("S5066-CTRL: CtrlIOStanag5066 ENTER connfd=" << client);
    unsigned long loops = 0;
    while (running_) {
        const wait_result ready = wait_client(client, POLLIN);
        ++loops;
        if (loops <= 2) {
            ULOG_DEBUG("S5066-CTRL: select returned "
                       << (ready == wait_result::idle ? 0 : 1) << " loop=" << loops
                       << " FD_ISSET=" << (ready == wait_result::ready ? 1 : 0));
        }
        if (ready == wait_result::failed) {
            ULOG_ERROR("S5066-CTRL: select() SOCKET_ERROR WSAError=" << errno
                                                                     << " loops=" << loops);
            break;
        }
        if (ready == wait_result::idle) {
            if (!catch_up_status(client, true)) break;
            continue;
        }
        std::string request;
        if (!recvFramed(client, request)) {
            if (worker.closed_between_frames) {
                ULOG_DEBUG("S5066-CTRL: recvFramed failed, client disconnected loops=" << loops);
            } else {
                ULOG_INFO("S5066-CTRL: recvFramed failed, client disconnected loops=" << loops);
            }
            ::close(client);
            return;
        }
        ULOG_DEBUG("S5066-CTRL: received ctrl request (" << request.size() << " bytes)");
        if (!catch_up_status(client, true)) break;
        std::string response;
        if (DispatchCtrlStanag5066(request, response) == 0 && !response.empty()) {
            ULOG_DEBUG("S5066-CTRL: sending ctrl response (" << response.size() << " bytes)");
            if (!sendFramed(client, response)) {
                ULOG_ERROR("S5066-CTRL: sendFramed response failed, breaking");
                break;
            }
        }
    }
    ULOG_DEBUG("S5066-CTRL: CtrlIOStanag5066 EXIT connfd=" << client << " loops=" << loops);
    ::close(client);
}

void ModemDataServerWin32::DataIOStanag5066(int client) {
    // Every line of a connection goes to the log, and only while debug is
    // on: a program that knocks at the port in a loop must not fill the
    // console or the disk.
    ULOG_DEBUG("S5066-DATA: DataIOStanag5066 ENTER (connfd=" << client << ")");
    unsigned long loops = 1;
    unsigned long timeouts = 0;
    unsigned long readable = 0;
    while (running_) {
        const wait_result ready = wait_client(client, POLLIN);
        if (ready == wait_result::failed) {
            ULOG_ERROR("S5066-DATA: EXIT: select() failed, WSAError=" << errno);
            break;
        }
        if (ready == wait_result::idle) {
            ++timeouts;
            DecoderMsgWork();
            if (!deliver_decoded(client, true)) {
                ULOG_WARNING("S5066-DATA: EXIT: FAILED to send rx data to client, kept for the "
                             "next client");
                break;
            }
        } else {
            ++readable;
            std::string payload;
            if (!recvFramed(client, payload)) {
                ULOG_DEBUG("S5066-DATA: EXIT: recvFramed failed / connection closed");
                ::close(client);
                return;
            }
            if (!AdmitStanagFrame(payload.size())) {
                // The framing's one error answer: the connection ends, as
                // for a bad frame. What was queued before still goes out.
                // The client learns it from the close; the log keeps it off
                // the console (see recvFramed).
                ULOG_INFO("S5066-DATA: a frame of "
                          << payload.size() << " bytes would queue more than "
                          << stanag_queue_limit.count()
                          << " s of transmission, refused: closing the data connection");
                ::close(client);
                return;
            }
            ULOG_DEBUG("S5066-DATA: received " << payload.size()
                                               << " bytes from client, queuing for TX");
            SendBufferImmediate(payload);
        }
        ++loops;
        if (loops % 50 == 0 && bus::debug_enabled()) {
            std::size_t buffered = 0;
            {
                std::lock_guard<std::mutex> lock(buffer_lock_);
                buffered = rx_buffer_.size();
            }
            ULOG_DEBUG("S5066-DATA: heartbeat: loop=" << loops << " timeouts=" << timeouts
                                                      << " readable=" << readable
                                                      << " rxbuf=" << buffered);
        }
    }
    ULOG_DEBUG("S5066-DATA: DataIOStanag5066 EXIT (connfd=" << client << ") loops=" << loops);
    ::close(client);
}

// ---- Framing ----

bool ModemDataServerWin32::send_all(int client, const char* data, std::size_t length,
                                    std::size_t& sent, long& result) {
    sent = 0;
    result = 0;
    while (sent < length) {
        if (!running_) return false;
        const wait_result ready = wait_client(client, POLLOUT);
        if (ready == wait_result::failed) {
            result = -1;
            return false;
        }
        if (ready == wait_result::idle) continue;
        const ssize_t n =
            ::send(client, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        result = static_cast<long>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ModemDataServerWin32::send_all(int client, const std::string& data) {
    std::size_t sent = 0;
    long result = 0;
    return send_all(client, data.data(), data.size(), sent, result);
}

bool ModemDataServerWin32::sendFramed(int client, const char* data, std::size_t length) {
    const uint32_t be = htonl(static_cast<uint32_t>(length));
    char header[4];
    std::memcpy(header, &be, sizeof header);
    std::size_t sent = 0;
    long result = 0;
    // The caller tells the failure; the details are for whoever debugs it.
    if (!send_all(client, header, sizeof header, sent, result)) {
        ULOG_DEBUG("S5066-FRAME: sendFramed: header write failed (n=" << result << ", WSAError="
                                                                      << errno << ")");
        return false;
    }
    if (!send_all(client, data, length, sent, result)) {
        ULOG_DEBUG("S5066-FRAME: sendFramed: payload write failed at "
                   << sent << "/" << length << " (n=" << result << ", WSAError=" << errno << ")");
        return false;
    }
    return true;
}

bool ModemDataServerWin32::sendFramed(int client, const std::string& data) {
    return sendFramed(client, data.data(), data.size());
}

bool ModemDataServerWin32::recv_exactly(int client, char* data, std::size_t length,
                                        std::size_t& got, long& result) {
    got = 0;
    result = 0;
    while (got < length) {
        const wait_result ready = wait_client(client, POLLIN);
        if (ready == wait_result::failed) {
            result = -1;
            return false;
        }
        if (ready == wait_result::idle) {
            // A client that stops half-way holds the worker only until it
            // leaves or the server stops.
            if (!running_) return false;
            continue;
        }
        const ssize_t n = ::recv(client, data + got, length - got, 0);
        result = static_cast<long>(n);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// What a client got wrong in its framing ends its connection, and is told
// in the log at INFO: the window's log keeps it, the console only while
// debug is on. A program that knocks at the ports with junk in a loop made
// a warning or an error of every connection, tens of megabytes a minute in
// the journal.
bool ModemDataServerWin32::recvFramed(int client, std::string& payload) {
    char header[4];
    std::size_t got = 0;
    long result = 0;
    worker.closed_between_frames = false;
    if (!recv_exactly(client, header, sizeof header, got, result)) {
        // errno belongs to a failed read only; after a close it is stale.
        const int error = result < 0 ? errno : 0;
        worker.closed_between_frames = got == 0 && result == 0;
        if (worker.closed_between_frames) {
            ULOG_DEBUG("S5066-FRAME: recvFramed header read failed at 0/4 n=0 WSAError=0");
        } else {
            ULOG_INFO("S5066-FRAME: recvFramed header read failed at " << got << "/4 n=" << result
                                                                       << " WSAError=" << error);
        }
        return false;
    }
    uint32_t raw = 0;
    std::memcpy(&raw, header, sizeof raw);
    const uint32_t length = ntohl(raw);
    if (length == 0 || length > buffer_limit) {
        std::ostringstream hex;
        hex << std::hex << raw;
        ULOG_INFO("S5066-FRAME: recvFramed bad length=" << length << " raw=0x" << hex.str());
        return false;
    }
    payload.resize(length);
    if (!recv_exactly(client, payload.data(), length, got, result)) {
        ULOG_INFO("S5066-FRAME: recvFramed payload read failed at "
                  << got << "/" << length << " n=" << result
                  << " WSAError=" << (result < 0 ? errno : 0));
        return false;
    }
    return true;
}

// ---- MS-DMT announcement ----

void ModemDataServerWin32::load_advert_destination() {
    std::string destination;
    if (get_setting("modemServerMsDmtAdvertDest", destination) != 0) {
        ULOG_ERROR("MS-DMT announcement destination not set, no announcements");
        return;
    }
    if (!parse_ipv4_destination(destination, advert_destination_)) {
        ULOG_ERROR("MS-DMT announcement destination "
                   << bus::escape_received(destination)
                   << " is not an IPv4 address and port, no announcements");
        return;
    }
    advert_destination_valid_ = true;
}

int ModemDataServerWin32::initMsDmtAdSocket() {
    ad_socket_ = keep_off_stdio(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (ad_socket_ < 0) {
        ULOG_ERROR("UDP socket failed with error: " << errno);
        ad_socket_ = -1;
        return -1;
    }
    const int on = 1;
    if (::setsockopt(ad_socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ULOG_ERROR("setsockopt failed with error: " << errno);
        ::close(ad_socket_);
        ad_socket_ = -1;
        return -1;
    }
    return 0;
}

int ModemDataServerWin32::sendMsDmtAnnouncement(int data_port, bool helo) {
    if (!advert_destination_valid_) return -1;
    if (ad_socket_ < 0 && initMsDmtAdSocket() != 0) {
        ULOG_ERROR("failed to init the MS-DMT ad socket");
        return -1;
    }
    std::string datagram = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MSDMT>\n<HEADER>\n<POSITIONID>";
    datagram += position_id_;
    datagram += helo ? "</POSITIONID>\n<COMMAND>helo</COMMAND>\n<LISTENIPADDRESS>"
                     : "</POSITIONID>\n<COMMAND>bye</COMMAND>\n<LISTENIPADDRESS>";
    datagram += listen_address_;
    datagram += "</LISTENIPADDRESS>\n<LISTENCMDPORT>";
    datagram += std::to_string(data_port + 1);
    datagram += "</LISTENCMDPORT>\n<LISTENDATAPORT>";
    datagram += std::to_string(data_port);
    datagram += "</LISTENDATAPORT>\n</HEADER>\n</MSDMT>\n\n";
    const ssize_t sent =
        ::sendto(ad_socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&advert_destination_),
                 sizeof advert_destination_);
    if (sent < 0) {
        const int error = errno;
        ULOG_ERROR("sendto failed with error: " << error);
        net_console::err("sendto failed with error: " + std::to_string(error) + "\n");
        ::close(ad_socket_);
        ad_socket_ = -1;
        return 1;
    }
    ULOG_DEBUG("MS-DMT emulation: sendto(): sent advertisement, " << sent << " bytes");
    net_console::out("MS-DMT emulation: sendto(): sent advertisement, " + std::to_string(sent) +
                     " bytes\n");
    return 0;
}
