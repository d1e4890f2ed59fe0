// The split transport: the engine in another program, reached over ZeroMQ.
// Requests go one at a time over a REQ socket from the request thread,
// events come in on a SUB socket read by the event-loop thread, and the
// microphone thread publishes its blocks on a PUB socket.

#include <zmq.h>

#include <QDebug>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/backend_stub_qt.h"
#include "bus/log.h"
#include "receive.h"
#include "split_link.h"

namespace {

// Ends the process with exit code -1 while other threads still run: what
// was written so far is flushed, nothing is destroyed.
[[noreturn]] void end_process() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(-1);
}

void* make_socket(void* context, int type, const char* failure) {
    void* socket = zmq_socket(context, type);
    if (!socket) {
        qDebug() << failure;
        return nullptr;
    }
    // Closing must never wait for messages no peer takes.
    const int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    return socket;
}

void connect_socket(void* socket, const QString& address, const char* failure) {
    if (zmq_connect(socket, address.toUtf8().constData()) != 0) qDebug() << failure;
}

void report_errno(const char* what, int error) {
    receive::console_line(std::string(what) + ": " + std::strerror(error));
}

// One whole message, all its parts: the first part's bytes in `out`
// (further parts, which the engine never sends, are dropped). False when the
// receive failed.
bool receive_message(void* socket, std::string& out) {
    zmq_msg_t part;
    zmq_msg_init(&part);
    if (zmq_msg_recv(&part, socket, 0) < 0) {
        zmq_msg_close(&part);
        return false;
    }
    out.assign(static_cast<const char*>(zmq_msg_data(&part)), zmq_msg_size(&part));
    while (zmq_msg_more(&part)) {
        zmq_msg_close(&part);
        zmq_msg_init(&part);
        if (zmq_msg_recv(&part, socket, 0) < 0) break;
    }
    zmq_msg_close(&part);
    return true;
}

enum class poll_result { input, idle, retry, bail_out };

// One poll of `socket` for input; errors reported as the transport does.
poll_result poll_once(void* socket, int period_ms) {
    zmq_pollitem_t item{socket, 0, ZMQ_POLLIN, 0};
    const int result = zmq_poll(&item, 1, period_ms);
    if (result > 0) return poll_result::input;
    if (result == 0) return poll_result::idle;
    const int error = zmq_errno();
    if (error == EINTR) return poll_result::retry;
    if (error == ETERM || error == EFAULT || error == ENOTSOCK) {
        receive::console_line("zmq_poll() returned " + std::to_string(result) + " bailing out");
        return poll_result::bail_out;
    }
    receive::console_line("zmq_poll() error: " + std::to_string(error));
    return poll_result::retry;
}

}  // namespace

void backend_stub_qt::split_link::close(void*& socket) {
    if (!socket) return;
    zmq_close(socket);
    socket = nullptr;
}

void backend_stub_qt::split_link::destroy_context() {
    if (!context) return;
    zmq_ctx_term(context);
    context = nullptr;
}

bool backend_stub_qt::split_context_created() const { return split_->context != nullptr; }

// ---- opening and closing (GUI thread) ----

void backend_stub_qt::open_split_link() {
    std::lock_guard<std::mutex> guard(conn_mutex_);
    split_link& link = *split_;
    // An event loop that ended by itself after a reply time-out.
    if (event_thread_) {
        event_thread_->join();
        event_thread_.reset();
    }
    split_link::close(link.request);
    split_link::close(link.events);

    connecting_ = true;
    first_heartbeat_pending_ = true;
    if (!link.context) {
        link.context = zmq_ctx_new();
        if (!link.context) {
            qDebug() << "failed to initialize the ZMQ context";
            end_process();
        }
    }
    link.request = make_socket(link.context, ZMQ_REQ, "failed to initialize the ZMQ request socket");
    link.events = make_socket(link.context, ZMQ_SUB, "failed to initialize the ZMQ sub socket");
    if (link.events && zmq_setsockopt(link.events, ZMQ_SUBSCRIBE, "", 0) != 0)
        qDebug() << "failed to set ZMQ sub socket option";
    std::lock_guard<std::mutex> mic_guard(link.mic_lock);
    split_link::close(link.mic);
    link.mic = make_socket(link.context, ZMQ_PUB, "failed to initialize the ZMQ mic pub socket");

    const int ipv6 = 1;
    bool ipv6_set = true;
    for (void* socket : {link.request, link.events, link.mic})
        if (zmq_setsockopt(socket, ZMQ_IPV6, &ipv6, sizeof ipv6) != 0) ipv6_set = false;
    if (!ipv6_set) {
        ULOG_ERROR("failed to set ZMQ ipv6 socket option");
        // No engine in this process writes the log queue out.
        receive::console_line("failed to set ZMQ ipv6 socket option");
        end_process();
    }

    connect_socket(link.request, ctl_url_, "failed to connect the ctl socket");
    connect_socket(link.events, evt_url_, "failed to connect the evt socket");
    connect_socket(link.mic, mic_pub_url_, "failed to connect the mic pub socket");
    link.close_events = false;

    std::cout << "starting the remote events loop" << std::endl;
    event_thread_ = std::make_unique<std::thread>(&backend_stub_qt::remote_event_loop, this);
}

void backend_stub_qt::close_split_link() {
    split_link& link = *split_;
    {
        // An exchange under way ends at its next poll, the flags being clear.
        std::lock_guard<std::mutex> guard(conn_mutex_);
        split_link::close(link.request);
    }
    {
        std::lock_guard<std::mutex> guard(link.mic_lock);
        split_link::close(link.mic);
    }
    if (event_thread_) {
        event_thread_->join();
        event_thread_.reset();
    }
    split_link::close(link.events);
}

// ---- requests (request thread) ----

void backend_stub_qt::request_handler() {
    qDebug() << "Request handler running...";
    while (running_) {
        bool waiting;
        {
            std::lock_guard<std::mutex> guard(request_queue_mutex_);
            waiting = !request_queue_.empty();
        }
        if (!waiting) {
            pause_while_running(idle_pass_ms, false);
            continue;
        }
        // The queue stays locked for the whole exchange: the next request
        // waits until this one's reply has come or its wait has ended.
        std::lock_guard<std::mutex> guard(request_queue_mutex_);
        if (request_queue_.empty()) continue;
        const std::string request = std::move(request_queue_.front());
        request_queue_.pop_front();
        ctl_transact(request);
    }
    qDebug() << "Request handler exiting...";
}

void backend_stub_qt::ctl_transact(const std::string& request) {
    std::lock_guard<std::mutex> guard(conn_mutex_);
    split_link& link = *split_;
    if (!link.request) {
        report_errno("failed to send to zmq ctl socket", ENOTSOCK);
        return;
    }
    if (zmq_send(link.request, request.data(), request.size(), 0) < 0) {
        report_errno("failed to send to zmq ctl socket", zmq_errno());
        return;
    }
    int idle_polls = 0;
    while (connected_ && running_) {
        switch (poll_once(link.request, split_poll_ms_)) {
            case poll_result::input: {
                std::string reply;
                if (!receive_message(link.request, reply)) {
                    report_errno("failed to recv from zmq ctl socket", zmq_errno());
                    return;
                }
                backend_recv(reply.data(), static_cast<uint32_t>(reply.size()));
                return;
            }
            case poll_result::idle:
                if (++idle_polls < split_poll_count_) break;
                qDebug() << "*** TIMEOUT while waiting for reply from backend! Will attempt recovery...";
                // The SUB socket belongs to the event loop: it closes it.
                split_link::close(link.request);
                link.close_events = true;
                return;
            case poll_result::retry:
                pause_while_running(split_poll_ms_, false);
                break;
            case poll_result::bail_out:
                return;
        }
    }
}

// ---- events (event-loop thread) ----

void backend_stub_qt::remote_event_loop() {
    receive::console_line(std::string("connected_ = ") + (connected_ ? "1" : "0") +
                          " connecting_ = " + (connecting_ ? "1" : "0"));
    split_link& link = *split_;
    std::string event;
    bool bailed_out = false;
    while (running_ && (connected_ || connecting_) && !bailed_out) {
        if (link.close_events.exchange(false)) break;
        switch (poll_once(link.events, split_poll_ms_)) {
            case poll_result::input:
                if (!receive_message(link.events, event))
                    qDebug() << "evt_socket receive failed, do we exit???";
                else if (!event.empty())
                    backend_recv(event.data(), static_cast<uint32_t>(event.size()));
                break;
            case poll_result::idle:
                break;
            case poll_result::retry:
                pause_while_running(split_poll_ms_, false);
                break;
            case poll_result::bail_out:
                bailed_out = true;
                break;
        }
    }
    split_link::close(link.events);
    receive::console_line("events loop exiting!!");
}

// ---- microphone (microphone thread) ----

void backend_stub_qt::micAudioPubRemote(const std::string& block) {
    split_link& link = *split_;
    int sent = -1;
    {
        std::lock_guard<std::mutex> guard(link.mic_lock);
        if (link.mic) sent = zmq_send(link.mic, block.data(), block.size(), 0);
    }
    if (sent < 0 || static_cast<std::size_t>(sent) != block.size())
        ULOG_ERROR("failed to send on mic pub socket");
}
