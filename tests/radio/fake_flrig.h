/*
 * Helpers build XML-RPC replies as text, and a server class plays the other end of the driver's
 * connection. Its constructor binds, listens and starts one thread, which accepts a client,
 * collects bytes until a request is whole, stores it and then sends the answer. The test thread
 * meanwhile reads the stored requests and changes the default answers. One mutex guards the
 * request list and the modes, while the counters and flags that both threads touch are atomic.
 */
#pragma once
// A stand-in for flrig: an HTTP server on 127.0.0.1 and an ephemeral port
// that reads XML-RPC requests, records their bytes and answers each from
// the test's script. One connection at a time, as the driver uses it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace radio_test {

// The HTTP reply that carries `value` (an XML-RPC <value> element) as flrig
// sends it.
inline std::string flrig_reply(const std::string& value,
                               const std::string& status = "HTTP/1.1 200 OK") {
    const std::string body = "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t" +
                             value + "\r\n</param></params></methodResponse>\r\n";
    // The status line comes without its line break, which is added here. The length counts the
    // body's bytes only, so it has to be taken after the body is complete.
    return status + "\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\nContent-length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An XML-RPC fault under a "200 OK" status, as a server refuses a request.
inline std::string flrig_fault(const std::string& text) {
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n<methodResponse><fault><value><struct><member><name>"
        "faultCode</name><value><i4>-1</i4></value></member><member><name>faultString</name>"
        "<value>" + text + "</value></member></struct></value></fault></methodResponse>\r\n";
    return "HTTP/1.1 200 OK\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

inline std::string flrig_modes(const std::vector<std::string>& modes) {
    // Modes are pasted in unescaped, so they must be plain text. An empty list gives an array with
    // no values.
    std::string array = "<value><array><data>";
    for (const auto& m : modes) array += "<value>" + m + "</value>";
    return array + "</data></array></value>";
}

inline std::string method_of(const std::string& request) {
    const auto start = request.find("<methodName>");
    const auto end = request.find("</methodName>");
    if (start == std::string::npos || end == std::string::npos) return {};
    // The opening tag is 12 characters long. For "<methodName>rig.get_ptt</methodName>", start is
    // 0 and end is 23, so 11 characters from position 12 give "rig.get_ptt".
    return request.substr(start + 12, end - start - 12);
}

// A loopback port on which nothing listens.
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes the kernel pick a free one. getsockname
    // reads that number back before the socket is closed, and listen is never called.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class FakeFlrig {
public:
    // What to do with one request.
    struct Answer {
        std::vector<std::string> pieces;  // sent one after the other
        // With no pieces, this drops the connection without a reply.
        bool hangUp = false;              // close the connection after them
        // This is tested first, so pieces and hangUp have no effect when it is set.
        bool silent = false;              // send nothing and keep listening
    };
    using Script = std::function<Answer(const std::string& method, const std::string& request)>;

    explicit FakeFlrig(Script script = {}) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last because it uses the listener. A client can connect as soon as the
        // constructor returns, since the backlog holds it until the thread accepts.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeFlrig() {
        running_ = false;
        // Both loops poll for at most 10 ms before they look at the flag again, so an idle thread
        // ends quickly. The listener is closed only after the join because the thread may still be
        // polling it.
        thread_.join();
        ::close(listener_);
    }
    FakeFlrig(const FakeFlrig&) = delete;
    FakeFlrig& operator=(const FakeFlrig&) = delete;

    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        // requests() takes the lock and returns a copy. Holding the lock here as well would
        // deadlock, as the mutex is not recursive.
        for (const auto& r : requests()) out.push_back(method_of(r));
        return out;
    }
    void forget() {
        std::lock_guard<std::mutex> hold(lock_);
        // The connection count is left as it is.
        requests_.clear();
    }
    int connections() const { return connections_; }

    // The answers of the default script.
    std::atomic<int> ptt{0};

    Answer standard(const std::string& method) {
        // A script may call this for the methods it doesn't handle itself, because talk() releases
        // the lock before it runs the script.
        std::lock_guard<std::mutex> hold(lock_);
        return standard_answer(method, ptt, modes);
    }
    void setModes(std::vector<std::string> m) {
        std::lock_guard<std::mutex> hold(lock_);
        modes = std::move(m);
    }

    // flrig's answers: its version, `modes`, the PTT state `ptt`, and an
    // empty value for the commands.
    static Answer standard_answer(const std::string& method, int ptt = 0,
                                  const std::vector<std::string>& modes = {"USB", "LSB"}) {
        // A command such as one that sets PTT falls through to the empty value and changes no
        // state, so the test must set `ptt` itself.
        if (method == "main.get_version") return {{flrig_reply("<value>1.4.7</value>")}};
        if (method == "rig.get_modes") return {{flrig_reply(flrig_modes(modes))}};
        if (method == "rig.get_ptt")
            return {{flrig_reply("<value><i4>" + std::to_string(ptt) + "</i4></value>")}};
        return {{flrig_reply("<value></value>")}};
    }

private:
    void serve() {
        while (running_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            // Further clients wait in the backlog until this one is finished.
            talk(fd);
            ::close(fd);
        }
    }

    void talk(int fd) {
        std::string in;
        char buffer[4096];
        while (running_) {
            // A whole request: the header up to the empty line, then the body.
            const auto headerEnd = in.find("\n\n");
            if (headerEnd != std::string::npos) {
                const auto lengthAt = in.find("Content-length: ");
                const std::size_t length =
                    lengthAt == std::string::npos ? 0 : std::stoul(in.substr(lengthAt + 16));
                // The 2 covers the two newlines that end the header. With headerEnd at 100 and a
                // length of 50, the request is whole at 152 bytes; until then the loop goes on
                // reading.
                if (in.size() >= headerEnd + 2 + length) {
                    const std::string request = in.substr(0, headerEnd + 2 + length);
                    // Bytes of a following request stay in the buffer and are handled before the
                    // socket is read again.
                    in.erase(0, request.size());
                    {
                        std::lock_guard<std::mutex> hold(lock_);
                        // Storing comes before answering, so a test that has received the reply
                        // will find its request in the list.
                        requests_.push_back(request);
                    }
                    const std::string method = method_of(request);
                    // The script runs on the server thread, so whatever it shares with the test
                    // needs its own synchronisation.
                    const Answer a = script_ ? script_(method, request) : standard(method);
                    if (a.silent) continue;
                    for (std::size_t i = 0; i < a.pieces.size(); ++i) {
                        // The pause makes it likely that the client receives the pieces in
                        // separate reads, which exercises its reassembly. MSG_NOSIGNAL keeps a
                        // client that has already gone from killing the test with SIGPIPE.
                        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        ::send(fd, a.pieces[i].data(), a.pieces[i].size(), MSG_NOSIGNAL);
                    }
                    if (a.hangUp) return;
                    continue;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // The client closed or the read failed; a partly received request is dropped
            // unrecorded.
            if (n <= 0) return;
            in.append(buffer, static_cast<std::size_t>(n));
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> running_{true};
    std::atomic<int> connections_{0};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<std::string> modes{"USB", "LSB", "USB-D", "LSB-D", "PKT-D", "AM"};
    std::thread thread_;
};

}  // namespace radio_test
