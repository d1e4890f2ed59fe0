// The remote-site client on websocketpp's TLS client over Boost.Asio.
#include "net/hf_system_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <openssl/x509.h>

#include <boost/asio/ssl/host_name_verification.hpp>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include "controlmsg.pb.h"
#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "remote_site_log.h"
#include "bus/wire_text.h"
#include "decodermsg.pb.h"
#include "messagetype.pb.h"
#include "rawdatamsg.pb.h"

namespace {

using ws_client = websocketpp::client<websocketpp::config::asio_tls_client>;
using context_ptr = websocketpp::lib::shared_ptr<boost::asio::ssl::context>;
namespace ssl = boost::asio::ssl;

// The operator-facing signatures of the log lines, fixed texts rather than
// what the compiler would print for these members.
constexpr const char* sig_ctor = "HfSystemClient::HfSystemClient()";
constexpr const char* sig_dtor = "HfSystemClient::~HfSystemClient()";
constexpr const char* sig_run = "void HfSystemClient::client_run()";
constexpr const char* sig_tls =
    "context_ptr HfSystemClient::on_tls_init(HfSystemClient::tls_mode, "
    "websocketpp::connection_hdl)";
constexpr const char* sig_message =
    "void HfSystemClient::on_message(websocketpp::connection_hdl, message_ptr)";
constexpr const char* sig_deliver = "void HfSystemClient::deliver_decodermsg(DecoderMsg&)";
constexpr const char* sig_fail = "void HfSystemClient::on_fail(websocketpp::connection_hdl)";

// Measured on the engine clock by pause(). The operator text in on_fail spells out "every 3
// seconds", so the two have to change together.
constexpr auto retry_pause = std::chrono::seconds(3);

}  // namespace

// Everything behind the public class. One thread runs client_run, which makes the connection and
// drives the I/O loop, and the handlers on_open, on_close, on_fail and on_message run on that
// thread from inside endpoint.run(). Callers of the public class come from other threads, so what
// both sides touch is atomic or, for the connection handle, guarded by hdl_lock. address has no
// lock, because it is written before the thread exists.
struct HfSystemClient::impl {
    // The TLS mode the handler is registered with; the context does not
    // depend on it.
    enum tls_mode { MOZILLA_INTERMEDIATE = 1 };

    explicit impl(hf_system_client_options opts) : options(std::move(opts)) {
        // Both console sinks are filled in here, so later code calls them without a test.
        // tell_operator gets no default and is tested where it is used.
        if (!options.console_out) {
            options.console_out = [](const std::string& s) {
                bus::write_console_notice(s, true, bus::console_stream::standard_output);
            };
        }
        if (!options.console_err) {
            options.console_err = [](const std::string& s) { bus::write_console_notice(s, true); };
        }
        // Built once and sent with each attempt, so a changed login takes a new client. A login
        // "a:b" becomes "Basic YTpi".
        authorization = remote_site::basic_authorization(options.login);

        using std::placeholders::_1;
        using std::placeholders::_2;
        endpoint.clear_access_channels(websocketpp::log::alevel::all);
        endpoint.set_error_channels(websocketpp::log::elevel::warn);
        // The I/O context exists from construction, so that the destructor
        // can always stop it, whatever the thread is doing.
        endpoint.init_asio();
        // The handlers hold a bare this, which stays valid because ~HfSystemClient joins the
        // thread before the impl is destroyed. They must be registered before the first
        // get_connection, since a connection takes its handlers over when it is created.
        endpoint.set_tls_init_handler(
            std::bind(&impl::on_tls_init, this, MOZILLA_INTERMEDIATE, _1));
        endpoint.set_open_handler(std::bind(&impl::on_open, this, _1));
        endpoint.set_close_handler(std::bind(&impl::on_close, this, _1));
        endpoint.set_fail_handler(std::bind(&impl::on_fail, this, _1));
        endpoint.set_message_handler(std::bind(&impl::on_message, this, _1, _2));
    }

    // One pass of the loop is one connection attempt and, if it succeeds, the whole life of that
    // connection: endpoint.run() blocks until the connection has closed or failed and no work is
    // left. Then the loop pauses and tries again, until running goes false.
    void client_run() {
        const websocketpp::uri uri(address);
        // An address that does not parse leaves host empty. get_connection then reports the error
        // on each pass, so the loop goes on logging and retrying instead of ending the thread.
        if (uri.get_valid()) host = uri.get_host();
        while (running) {
            remote_site_log::extra(sig_run, __LINE__, "trying to connect to server at " + address);
            websocketpp::lib::error_code ec;
            ws_client::connection_ptr con = endpoint.get_connection(address, ec);
            if (ec) {
                remote_site_log::line(bus::log_level::error, sig_run, __LINE__,
                         "could not create connection because: " + ec.message());
                endpoint.reset();
                pause();
                continue;
            }
            bool reset = true;
            // Cleared for each attempt, as failure_text prefers this text to any other cause: a
            // leftover would blame the certificate for, say, a later refused connection.
            certificate_failure.clear();
            try {
                // The header has to be added before connect, because the opening request is
                // written from it once the TLS handshake is done.
                con->append_header("Authorization", authorization);
                endpoint.connect(con);
                endpoint.run();
            } catch (const std::exception& e) {
                options.console_out(e.what());
                // An I/O context that ran out of work or was stopped needs a reset before it can
                // run again. One left by an exception is not stopped, so run() may be called on it
                // without the reset.
                reset = false;
            }
            if (reset) endpoint.reset();
            if (!running) break;
            pause();
        }
        remote_site_log::extra(sig_run, __LINE__, "HF System Client exiting...");
    }

    // 3 s on the engine clock; the destructor cuts it short.
    void pause() {
        // The destructor clears running under this same lock, so its notify cannot fall between
        // the test of running and the wait. The loop also absorbs spurious wake-ups.
        std::unique_lock<std::mutex> lock(pause_lock);
        const bus::time_point deadline = bus::now() + retry_pause;
        while (running && bus::now() < deadline) bus::clock().wait_until(pause_cv, lock, deadline);
    }

    // Builds a fresh context for each connection, called while get_connection sets it up and so
    // after client_run has worked out host. A failing step is reported and the context is returned
    // as far as it got.
    context_ptr on_tls_init(tls_mode, websocketpp::connection_hdl) {
        remote_site_log::extra(sig_tls, __LINE__, "TLS init...");
        auto ctx = websocketpp::lib::make_shared<ssl::context>(ssl::context::tlsv12_client);
        try {
            // Verification first: a context left half set up still checks
            // the peer.
            ctx->set_verify_mode(ssl::verify_peer);
            // The connection's own URI is not set yet when this runs. What
            // failed is kept for the operator: the handshake's own error
            // only says that it failed.
            ctx->set_verify_callback([this, check = ssl::host_name_verification(host)](
                                         bool preverified, ssl::verify_context& chain) mutable {
                // Called for each certificate of the chain. The library's check passes a failed
                // preverified on as a failure and compares the name only for the site's own
                // certificate, so preverified true with ok false can only mean a name mismatch.
                // The first failure is kept, as later ones may follow from it.
                const bool ok = check(preverified, chain);
                if (!ok && certificate_failure.empty()) {
                    certificate_failure =
                        preverified ? "it does not name " + host
                                    : X509_verify_cert_error_string(
                                          X509_STORE_CTX_get_error(chain.native_handle()));
                }
                return ok;
            });
            ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3);
            ctx->set_default_verify_paths();
            // ca_file adds to the system's default authorities and does not replace them. If it
            // cannot be loaded, the exception is reported below and only the defaults count.
            if (!options.ca_file.empty()) ctx->load_verify_file(options.ca_file);
        } catch (const std::exception& e) {
            options.console_err(e.what());
        }
        return ctx;
    }

    void on_open(websocketpp::connection_hdl hdl) {
        options.console_err("got new server connection: " + address);
        // Forgetting the last failure lets the next outage be told again, even when its reason is
        // the same as before.
        told_failure.clear();
        {
            std::lock_guard<std::mutex> guard(hdl_lock);
            current = hdl;
        }
        // Set after the handle is stored, so a thread that sees connected true also finds this
        // connection's handle in current.
        connected = true;
    }

    // current keeps the old handle. It is a weak pointer, so a send made before the next open gets
    // an error from the library.
    void on_close(websocketpp::connection_hdl) { connected = false; }

    // Runs for an attempt that never opened. The console gets a line each time, while the log and
    // the operator hear only of a reason that differs from the last one told: ten attempts refused
    // with HTTP 401 give ten console lines but one notice.
    void on_fail(websocketpp::connection_hdl hdl) {
        std::string server;
        std::string reason;
        std::string why;
        if (ws_client::connection_ptr con = endpoint.get_con_from_hdl(hdl)) {
            server = con->get_response_header("Server");
            reason = con->get_ec().message();
            why = failure_text(*con);
        }
        options.console_err("Failed to connect: " + bus::escape_received(server) +
                            "\n\nReason: " + reason);
        connected = false;
        // Once the client is stopping, a failed attempt is no news for the operator.
        if (running && !why.empty() && why != told_failure) {
            told_failure = why;
            const std::string text = "could not connect to " + bus::escape_received(address) +
                                     ": " + why + "; trying again every 3 seconds";
            remote_site_log::line(bus::log_level::error, sig_fail, __LINE__, text);
            if (options.tell_operator) options.tell_operator("Remote site " + text + ".");
        }
    }

    // Why an attempt failed, as an operator reads it: the site's
    // certificate that did not check out, the site's HTTP answer when it
    // refused the upgrade (a login it does not take), else the websocket
    // and TLS libraries' words.
    std::string failure_text(ws_client::connection_type& con) const {
        if (!certificate_failure.empty())
            return "its certificate was not accepted (" + certificate_failure + ")";
        const int status = static_cast<int>(con.get_response_code());
        // 0 means that no HTTP answer arrived, and 101 that the site granted the upgrade, so in
        // both cases the cause lies elsewhere. A refused login reads "the site answered HTTP 401
        // Unauthorized (the login was refused)".
        if (status != 0 && status != 101) {
            std::string text = "the site answered HTTP " + std::to_string(status);
            const std::string words = bus::escape_received(con.get_response_msg());
            if (!words.empty()) text += " " + words;
            if (status == 401 || status == 403) text += " (the login was refused)";
            return text;
        }
        std::string text = con.get_ec().message();
        const auto transport = con.get_transport_ec();
        // The transport's words are added only when they say something new: "A" and "B" give "A
        // (B)", "A" twice gives "A".
        if (transport && transport.message() != text) {
            text += text.empty() ? transport.message() : " (" + transport.message() + ")";
        }
        return text;
    }

    void on_message(websocketpp::connection_hdl, ws_client::message_ptr msg) {
        const std::string& data = msg->get_payload();
        if (msg->get_opcode() == websocketpp::frame::opcode::text) {
            // The flag first: whoever reads the line sees the flag set.
            if (data == remote_site::event_proxylink_timeout) proxy_timed_out = true;
            options.console_err("got text cmd/event: " + bus::escape_received(data));
            return;
        }
        int type = 0;
        std::string payload;
        // type is filled in even when the parse fails, so a damaged message can still enter its
        // own case. There the && skips the inner parse and the break leads to the error line after
        // the switch, which names the type. Cases that succeed return.
        bool parsed = remote_site::parse_backend_message(data, type, payload);
        switch (type) {
        case TX_COMPLETE: {
            AudioControlMsg event;
            if (!(parsed = parsed && event.ParseFromString(payload))) break;
            remote_site_log::extra(sig_message, __LINE__, "CLIENT: received TX complete");
            const std::string bytes = event.SerializeAsString();
            mailbox::sink_event_stub.post(bytes);
            mailbox::sink_event_sc.post(bytes);
            return;
        }
        case RAW_SINK_DATA: {
            RawDataMsg block;
            if (!(parsed = parsed && block.ParseFromString(payload))) break;
            // Marks the block before it is posted, so that readers of the mailbox can tell it from
            // local data.
            block.set_from_remote(true);
            mailbox::rawdatamsg.post(block.SerializeAsString());
            return;
        }
        case DEC_MIL_STD_188_141A_ALE:
        case DEC_MIL_STD_188_141A_AQC: {
            DecoderMsg decode;
            if (!(parsed = parsed && decode.ParseFromString(payload))) break;
            remote_site_log::extra(sig_message, __LINE__,
                      "CLIENT: forwarding decodermsg from server, type: " +
                          std::to_string(decode.type()));
            remote_site_log::extra(sig_message, __LINE__, "CLIENT: for server addr: " + address);
            // Overwrites any source address in the message with the one this client connects to.
            decode.set_source_addr(bus::to_wire_text(address));
            deliver_decodermsg(decode);
            return;
        }
        default:
            if (!parsed) break;
            remote_site_log::line(bus::log_level::error, sig_message, __LINE__,
                     "unhandled message type received from server: " + std::to_string(type));
            return;
        }
        remote_site_log::line(bus::log_level::error, sig_message, __LINE__,
                 "could not parse message from server, type: " + std::to_string(type));
    }

    void deliver_decodermsg(DecoderMsg& decode) {
        remote_site_log::extra(sig_deliver, __LINE__, "Sending decoder message type: " + std::to_string(decode.type()));
        const std::string bytes = decode.SerializeAsString();
        mailbox::decodermsg.post(bytes);
        mailbox::decodermsg_stub.post(bytes);
    }

    // Returns a copy, so the lock is not held during the library call made with it.
    websocketpp::connection_hdl handle() {
        std::lock_guard<std::mutex> guard(hdl_lock);
        return current;
    }

    // Returns 0 once the library has accepted the message for sending, which does not say that the
    // site received it. Without an open connection the library sets ec and the result is -1.
    int send(const std::string& payload, websocketpp::frame::opcode::value opcode) {
        websocketpp::lib::error_code ec;
        endpoint.send(handle(), payload, opcode, ec);
        if (ec) {
            options.console_out("> Error sending to server: " + ec.message());
            return -1;
        }
        return 0;
    }

    // Only starts the closing handshake. connected goes false later, in on_close on the client's
    // thread.
    void close() {
        websocketpp::lib::error_code ec;
        endpoint.close(handle(), websocketpp::close::status::normal, "", ec);
        if (ec) options.console_out("> Error initiating close: " + ec.message());
    }

    hf_system_client_options options;
    std::string authorization;
    std::string address;  // written once, before the thread starts
    std::string host;     // of the address, for the certificate check
    // The failure last told, on the client's thread; cleared by an open.
    std::string told_failure;
    // Why the site's certificate was refused in the current attempt.
    std::string certificate_failure;

    // True from connect() until the destructor; client_run and pause() end when it goes false.
    std::atomic<bool> running{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> proxy_linked{false};
    // Set by the site's time-out event and cleared only by proxy_unlink; a reconnect leaves it as
    // it is.
    std::atomic<bool> proxy_timed_out{false};

    std::mutex hdl_lock;  // a weak_ptr copy is not atomic
    websocketpp::connection_hdl current;

    std::mutex pause_lock;
    std::condition_variable pause_cv;

    ws_client endpoint;
    std::thread thread;
};

HfSystemClient::HfSystemClient() : HfSystemClient(hf_system_client_options{}) {}

HfSystemClient::HfSystemClient(hf_system_client_options options)
    : impl_(std::make_unique<impl>(std::move(options))) {
    remote_site_log::extra(sig_ctor, __LINE__, "starting");
}

// Order matters: running goes false first, so that client_run does not start another attempt once
// run() returns. Then the pause is woken and the connection closed or the I/O loop stopped, and
// only then can the join finish.
HfSystemClient::~HfSystemClient() {
    remote_site_log::extra(sig_dtor, __LINE__, "shutting down");
    {
        std::lock_guard<std::mutex> guard(impl_->pause_lock);
        impl_->running = false;
    }
    impl_->pause_cv.notify_all();
    if (impl_->connected) {
        impl_->close();
    } else {
        // An attempt under way would otherwise run to the library's
        // time-outs.
        impl_->endpoint.stop();
    }
    // Not joinable when connect() was never called or could not start the thread.
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Returns at once; the outcome shows in is_connected(). Call it once per client, since assigning
// to a std::thread that is still joinable terminates the program. running is set before the thread
// starts, or client_run could find it false and leave its loop immediately.
void HfSystemClient::connect(const std::string& address) {
    impl_->address = address;
    impl_->running = true;
    try {
        impl_->thread = std::thread(&impl::client_run, impl_.get());
    } catch (...) {
        impl_->running = false;
        throw;
    }
}

int HfSystemClient::send(const std::string& payload) {
    return impl_->send(payload, websocketpp::frame::opcode::binary);
}

// The flag records what was asked for, not an answer from the site. It is set before the command
// goes out, and the result is 0 whether or not the send worked.
int HfSystemClient::proxy_link() {
    impl_->proxy_linked = true;
    impl_->send(std::string(remote_site::cmd_proxylink), websocketpp::frame::opcode::text);
    return 0;
}

int HfSystemClient::proxy_unlink() {
    impl_->proxy_linked = false;
    // Clears an earlier time-out, so that the next link does not begin with it.
    impl_->proxy_timed_out = false;
    impl_->send(std::string(remote_site::cmd_proxyunlink), websocketpp::frame::opcode::text);
    return 0;
}

// Leaves running set, so client_run connects again after its pause; only the destructor ends the
// client for good.
void HfSystemClient::close() { impl_->close(); }

// Compares the exact text: the same address with a trailing "/" counts as another one.
bool HfSystemClient::has_address(const std::string& address) const {
    return address == impl_->address;
}
bool HfSystemClient::is_connected() const { return impl_->connected; }
bool HfSystemClient::is_proxy_linked() const { return impl_->proxy_linked; }
bool HfSystemClient::is_proxy_timed_out() const { return impl_->proxy_timed_out; }
