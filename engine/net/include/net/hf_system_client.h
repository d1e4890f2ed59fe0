#pragma once
// HfSystemClient: the link to one remote HF site.
//
// The link controller keeps one client per configured site. The client
// holds a websocket connection over TLS to the site (reconnecting 3 s after
// each failure or close, on the engine clock), carries the controller's
// transmit requests and the two proxy commands there, and posts what the
// site sends back on the local queues as if the local modem and sound card
// had produced it: decodes on `decodermsg` and `decodermsg_stub`, transmit
// completions on `sink_event_stub` and `sink_event_sc`, signal blocks on
// `rawdatamsg`. It never calls the link controller.
//
// Threads: one of its own runs the connection and every handler. `send`,
// `proxy_link` and `proxy_unlink` may be called from any thread (the link
// controller's and the engine host's microphone relay at once); the flags
// are read from any thread. The destructor runs on the owner's thread.
//
// The site's certificate is verified against the system's authorities and
// `ca_file`, and must name the host of the address. The login is a secret:
// it never appears in a log line or on the console.
//
// This header is compiled as C++17 as well (the websocket users).

#include <functional>
#include <memory>
#include <string>

#include "net/remote_site_protocol.h"

struct hf_system_client_options {
    // "user:password" for the HTTP Basic authorization.
    std::string login = std::string(remote_site::default_login);
    // An extra file of trusted authorities (PEM); empty for the system's only.
    std::string ca_file;
    // Where the client's console lines go (without line feed). Empty:
    // standard output and standard error.
    std::function<void(const std::string&)> console_out;
    std::function<void(const std::string&)> console_err;
    // Tells the operator why the site could not be reached (a refused
    // login, a certificate that does not check out, no answer), on the
    // client's thread. Each reason is told once, and again only after a
    // connection has opened; it also goes into the log as an ERROR line.
    std::function<void(const std::string&)> tell_operator;
};

class HfSystemClient {
public:
    HfSystemClient();
    explicit HfSystemClient(hf_system_client_options options);
    // Closes an open connection (code 1000), ends a pending attempt and
    // joins the thread.
    ~HfSystemClient();

    HfSystemClient(const HfSystemClient&) = delete;
    HfSystemClient& operator=(const HfSystemClient&) = delete;

    // Stores the address (the connection URI, "wss://host:port", and the
    // site's identity) and starts the thread. Throws std::system_error when
    // the thread cannot be started. Called once.
    void connect(const std::string& address);

    // One binary message (a serialized BackendMsg); 0, or -1 when it could
    // not be sent (the request is lost).
    int send(const std::string& payload);
    // Claims the site's radio for a link ("cmd proxylink"); returns 0.
    int proxy_link();
    // Releases it ("cmd proxyunlink") and clears both proxy flags; returns 0.
    int proxy_unlink();
    // Starts a close handshake (1000, no reason) on the current connection.
    void close();

    bool has_address(const std::string& address) const;
    bool is_connected() const;
    bool is_proxy_linked() const;
    // The site reported that our claim ran out ("event proxylink timeout").
    bool is_proxy_timed_out() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
