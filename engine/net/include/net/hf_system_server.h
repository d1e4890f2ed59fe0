#pragma once
// HfSystemServer: the site side of the remote-site protocol. It lets the
// clients of other stations use this station's transceiver.
//
// Clients connect over TLS with HTTP Basic authorization (the station's
// remote-site login). One client at a time holds the radio: its first
// transmit request claims it (pausing a scanning radio), each request tunes
// the radio and goes to the local modem on `encodermsg`, and the claim runs
// out after 10 s without activity (5 min for a call, or while the client
// has linked with "cmd proxylink"). Local decodes go to every client;
// transmit completions and signal blocks to the client holding the radio.
//
// Threads: a server thread runs the connections and every handler,
// including the blocking radio requests of a claim; a timer thread looks at
// the claim every 100 ms of the engine clock. The three outbound calls and
// the two queries may be called from any thread.
//
// The certificate chain with its key ("server.pem") and the Diffie-Hellman
// parameters ("dh.pem") are read from `pem_folder` at each handshake.
//
// Peers hold little: a capped number of connections, a login within a set
// time with an upgrade request of no real body, messages of a bounded size
// after it, and sessions that answer nothing are closed (the options).
//
// This header is compiled as C++17 as well (the websocket users).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "net/remote_site_protocol.h"

// The transceiver as the server uses it while a client holds it: the link
// controller's radio requests, each a blocking exchange with the radio
// controller. Called from the server thread and the timer thread, never at
// the same time.
class hf_system_radio {
public:
    virtual ~hf_system_radio() = default;

    // 0 with `scanning` set, or -1 when the radio did not answer.
    virtual int scan_status(bool& scanning) = 0;
    // The rest: 0, or -1 when the radio refused or did not answer.
    virtual int scan_pause(uint32_t channel) = 0;
    virtual int set_frequency(double hz, uint32_t channel) = 0;
    virtual int set_mode_data() = 0;
    virtual int ptt_off() = 0;
    virtual int scan_resume(uint32_t channel) = 0;
};

struct hf_system_server_options {
    // The address to listen on; empty: every address of the family.
    std::string listen_address;
    // Where "server.pem" and "dh.pem" are; empty: the working directory.
    std::string pem_folder;
    // "user:password" that clients must present. A secret: it is never
    // written anywhere.
    std::string login = std::string(remote_site::default_login);
    // Limits on what peers may hold. Connections at once, logged in or
    // not: one more is closed as soon as it is accepted.
    int max_connections = 16;
    // A connection that has not logged in within this time (engine clock)
    // is closed. Its upgrade request may carry no body beyond a few bytes.
    std::chrono::milliseconds login_timeout{10'000};
    // The largest message a logged-in client may send.
    std::size_t max_message_bytes = 1 << 20;
    // A session silent this long (engine clock) is pinged; one that has
    // still not answered after as long again is closed.
    std::chrono::milliseconds idle_timeout{60'000};
    // Where the server's console lines go (without line feed). Empty:
    // standard output and standard error.
    std::function<void(const std::string&)> console_out;
    std::function<void(const std::string&)> console_err;
};

class HfSystemServer {
public:
    // Starts listening on `port` (0: a free port, see listening_port) of
    // the IPv6 or IPv4 family. `radio` must outlive the server.
    HfSystemServer(hf_system_radio& radio, int port, bool ipv6,
                   hf_system_server_options options = {});
    // Stops listening, drops the connections and joins both threads.
    ~HfSystemServer();

    HfSystemServer(const HfSystemServer&) = delete;
    HfSystemServer& operator=(const HfSystemServer&) = delete;

    // The port the server listens on, once it does; 0 when listening
    // failed. Waits until the server thread has tried.
    int listening_port();

    // A client holds the radio.
    bool is_proxy_active();
    // The client holding the radio has linked through it ("cmd proxylink").
    bool is_proxy_linked();

    // A local decode, to every client; returns 0.
    int deliver_decodermsg(DecoderMsg& decode);
    // A local transmission ended, to the client holding the radio (whose
    // claim starts its 10 s again unless linked); returns 0.
    int deliver_tx_complete(AudioControlMsg& event);
    // A serialized RawDataMsg, to the client holding the radio.
    void push_rawdatamsg_to_client(const std::string& block);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};
