// The remote-site server on websocketpp's TLS server over Boost.Asio.
#include "net/hf_system_server.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "remote_site_log.h"
#include "bus/timer.h"
#include "encodermsg.pb.h"
#include "messagetype.pb.h"

namespace {

using ws_server = websocketpp::server<websocketpp::config::asio_tls>;
using context_ptr = websocketpp::lib::shared_ptr<boost::asio::ssl::context>;
namespace ssl = boost::asio::ssl;

// The operator-facing signatures of the log lines, fixed texts rather than
// what the compiler would print for these members.
constexpr const char* sig_ctor = "HfSystemServer::HfSystemServer(linkcontroller*, int, bool)";
constexpr const char* sig_dtor = "HfSystemServer::~HfSystemServer()";
constexpr const char* sig_run = "void HfSystemServer::run()";
constexpr const char* sig_get_data =
    "hf_sys_connection_data& HfSystemServer::get_data_from_hdl(websocketpp::connection_hdl)";
constexpr const char* sig_dispatch =
    "void HfSystemServer::dispatch(websocketpp::connection_hdl, const string&)";
constexpr const char* sig_message =
    "void HfSystemServer::ws_on_msg(websocketpp::connection_hdl, "
    "websocketpp::endpoint<websocketpp::connection<websocketpp::config::asio_tls>, "
    "websocketpp::config::asio_tls>::message_ptr)";
constexpr const char* sig_timer = "void HfSystemServer::timer_work()";
constexpr const char* sig_deliver_decode = "int HfSystemServer::deliver_decodermsg(DecoderMsg&)";
constexpr const char* sig_deliver_tx =
    "int HfSystemServer::deliver_tx_complete(AudioControlMsg&)";
constexpr const char* sig_push_raw =
    "void HfSystemServer::push_rawdatamsg_to_client(const string&)";

// OpenSSL cipher-string syntax: names separated by colons in order of preference, and a leading
// "!" removes a group for good, even if a later entry would add it again. TLS 1.3 suites are not
// governed by this list.
constexpr const char* cipher_list =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-DSS-AES128-GCM-SHA256:"
    "kEDH+AESGCM:ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:"
    "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:DHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA:"
    "DHE-DSS-AES128-SHA256:DHE-RSA-AES256-SHA256:DHE-DSS-AES256-SHA:DHE-RSA-AES256-SHA:"
    "AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256:AES256-SHA256:AES128-SHA:AES256-SHA:"
    "AES:CAMELLIA:DES-CBC3-SHA:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!aECDH:"
    "!EDH-DSS-DES-CBC3-SHA:!EDH-RSA-DES-CBC3-SHA:!KRB5-DES-CBC3-SHA";

// Claim lengths after a request. The short one covers requests that expect no long exchange and
// the time after a transmission; the long one covers calls and linked clients.
constexpr int32_t short_activity_ms = 10'000;
constexpr int32_t linked_activity_ms = 300'000;
// The timer thread's period, and so the precision of every timeout it enforces: an expiry is
// noticed up to about 100 ms late.
constexpr auto tick = std::chrono::milliseconds(100);

// The activity of a remote client on our radio: a plain line, no level.
void log_proxy_activity(const std::string& text) { bus::post_plain_log_line("[PROXY]" + text); }

// Prints whole hertz without an exponent or decimals, so 7102000.4 gives "7102000". A value too
// long for the buffer is cut by snprintf rather than overrunning it.
std::string fixed_hz(double hz) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

struct hf_sys_connection_data {
    // Real sessions count up from 0, so -1 can stand for "no such connection" in comparisons.
    int session = -1;
    // When the client last sent anything (a message or a pong), and
    // whether and when it has been pinged since.
    bus::time_point last_heard{};
    // Cleared by heard() whenever the client sends something. While it is set, pinged_at is the
    // start of the second waiting period.
    bool pinged = false;
    bus::time_point pinged_at{};
    bool dropped = false;  // closed for silence, its end not seen yet
};

// An upgrade request carries no body; a few bytes are let through.
constexpr std::size_t max_request_body = 1024;

}  // namespace

// Holds everything the two threads share. The server thread runs the I/O context and all
// websocketpp handlers; the timer thread expires claims and watches for silent connections. Where
// both locks are needed, state_lock is taken before map_lock, and reversing that order could
// deadlock. The handlers are bound to this object's address, so it must stay where it was
// constructed.
struct HfSystemServer::impl {
    enum tls_mode { MOZILLA_INTERMEDIATE = 1, MOZILLA_MODERN = 2 };

    impl(hf_system_radio& r, int p, bool v6, hf_system_server_options opts)
        : radio(r), port(p), ipv6(v6), options(std::move(opts)) {
        if (!options.console_out) {
            options.console_out = [](const std::string& s) {
                bus::write_console_notice(s, true, bus::console_stream::standard_output);
            };
        }
        if (!options.console_err) {
            options.console_err = [](const std::string& s) { bus::write_console_notice(s, true); };
        }
        // The login is split once here, and validate() compares each client's credentials with the
        // result.
        expected = remote_site::split_login(options.login);
        // With no folder set the PEM names stay relative to the working directory; with "certs"
        // the files become "certs/server.pem" and "certs/dh.pem".
        folder = options.pem_folder.empty() ? std::string() : options.pem_folder + "/";

        using std::placeholders::_1;
        using std::placeholders::_2;
        endpoint.clear_error_channels(websocketpp::log::elevel::all);
        endpoint.set_error_channels(websocketpp::log::elevel::warn);
        endpoint.clear_access_channels(websocketpp::log::alevel::all);
        // The I/O context exists from construction, so that the destructor
        // can always reach it.
        endpoint.init_asio();
        // Lets a restarted server bind its port while old connections on it are still in
        // TIME_WAIT.
        endpoint.set_reuse_addr(true);
        endpoint.set_max_http_body_size(max_request_body);
        endpoint.set_max_message_size(options.max_message_bytes);
        // Runs for each accepted socket before the TLS handshake, which is what lets the
        // connection cap and the login timeout cover peers that never finish the handshake.
        endpoint.set_tcp_pre_init_handler(std::bind(&impl::on_accepted, this, _1));
        endpoint.set_fail_handler(std::bind(&impl::on_fail, this, _1));
        endpoint.set_pong_handler(std::bind(&impl::on_pong, this, _1, _2));
        endpoint.set_validate_handler(std::bind(&impl::validate, this, _1));
        endpoint.set_tls_init_handler(
            std::bind(&impl::on_tls_init, this, MOZILLA_INTERMEDIATE, _1));
        endpoint.set_open_handler(std::bind(&impl::on_open, this, _1));
        endpoint.set_close_handler(std::bind(&impl::on_close, this, _1));
        endpoint.set_message_handler(std::bind(&impl::ws_on_msg, this, _1, _2));
        // A stopped timer means that the radio is free, so the server has to start in that state.
        proxy_timer.stop();
    }

    // --- server thread ---------------------------------------------------

    void run() {
        // The steps share two error codes because Asio and websocketpp report through different
        // types. Each step runs only if the earlier ones succeeded, so the first failure is the
        // one logged.
        boost::system::error_code ec;
        boost::asio::ip::address address =
            ipv6 ? boost::asio::ip::address(boost::asio::ip::address_v6::any())
                 : boost::asio::ip::address(boost::asio::ip::address_v4::any());
        if (!options.listen_address.empty()) {
            address = boost::asio::ip::make_address(options.listen_address, ec);
        }
        websocketpp::lib::error_code wec;
        if (!ec) endpoint.listen(boost::asio::ip::tcp::endpoint(address, uint16_t(port)), wec);
        if (!ec && !wec) endpoint.start_accept(wec);
        int bound = 0;
        // Read back from the socket rather than copied from port, because with port 0 the system
        // picks a free one.
        if (!ec && !wec) bound = endpoint.get_local_endpoint(ec).port();
        if (ec || wec) {
            remote_site_log::line(bus::log_level::error, sig_run, __LINE__,
                     "could not listen on port " + std::to_string(port) + ": " +
                         (ec ? ec.message() : wec.message()));
            // Must be called on the failure path too, or listening_port() would wait forever. Port
            // 0 tells its caller that listening failed.
            listened(0);
            return;
        }
        listened(bound);
        options.console_out("starting the HF system websocket server...");
        // Blocks until the destructor stops the endpoint. All handlers run inside this call, which
        // makes this thread the server thread.
        endpoint.run();
    }

    // Publishes the outcome of listening. Port and flag are set together under the lock, so a
    // waiter that sees listen_tried also sees the matching port.
    void listened(int bound) {
        {
            std::lock_guard<std::mutex> guard(listen_lock);
            local_port = bound;
            listen_tried = true;
        }
        listen_cv.notify_all();
    }

    // Called once per connection, so the PEM files are read again each time and a replaced
    // certificate applies to the next client without a restart. File errors arrive as exceptions
    // and are written to the console; they do not leave this handler.
    context_ptr on_tls_init(tls_mode mode, websocketpp::connection_hdl hdl) {
        std::ostringstream id;
        id << hdl.lock().get();
        options.console_out("on_tls_init called with hdl: " + id.str());
        options.console_out(std::string("using TLS mode: ") +
                            (mode == MOZILLA_MODERN ? "Mozilla Modern" : "Mozilla Intermediate"));
        auto ctx = websocketpp::lib::make_shared<ssl::context>(ssl::context::sslv23);
        try {
            ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::single_dh_use);
            ctx->use_certificate_chain_file(folder + "server.pem");
            ctx->use_private_key_file(folder + "server.pem", ssl::context::pem);
            // The DHE suites in the cipher list need these parameters; the ECDHE ones do not.
            ctx->use_tmp_dh_file(folder + "dh.pem");
            // This is a plain OpenSSL call, so it reports failure by its return value and not by
            // an exception. It returns 1 as soon as at least one cipher in the list could be
            // selected.
            if (SSL_CTX_set_cipher_list(ctx->native_handle(), cipher_list) != 1) {
                options.console_out("Error setting cipher list");
            }
        } catch (const std::exception& e) {
            options.console_out(std::string("Exception: ") + e.what());
        }
        return ctx;
    }

    // Decides on the upgrade request, before on_open. Returning false makes websocketpp reject the
    // handshake, so a client without the right login never gets a session number or an entry in
    // connections.
    bool validate(websocketpp::connection_hdl hdl) {
        ws_server::connection_ptr con = endpoint.get_con_from_hdl(hdl);
        remote_site::credential given;
        if (!remote_site::parse_basic_authorization(con->get_request_header("Authorization"),
                                                    given)) {
            return false;
        }
        if (given.user == expected.user && given.password == expected.password) return true;
        // The password stays out of every line, whoever typed it.
        options.console_out("ERROR: client provided user: " + bus::escape_received(given.user) +
                            " pass: ****");
        return false;
    }

    // A TCP connection, before TLS: counted against the cap from now on.
    void on_accepted(websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> guard(map_lock);
        // Handles whose connection object is already gone are removed first, so that they do not
        // use up places under the cap.
        for (auto it = pending.begin(); it != pending.end();) {
            it = it->first.expired() ? pending.erase(it) : std::next(it);
        }
        // A connection is in pending or in connections, never both, because on_open moves it under
        // the same lock. With a cap of 4, one pending and three open connections make 4, and the
        // next is refused. A negative cap counts as 0 and refuses everyone.
        const std::size_t held = pending.size() + connections.size();
        if (held >= static_cast<std::size_t>(std::max(0, options.max_connections))) {
            remote_site_log::line(bus::log_level::warning, sig_run, __LINE__,
                                  "refused a connection: " + std::to_string(held) +
                                      " connections already");
            drop(hdl);
            return;
        }
        // The login timeout in check_connections() is measured from this moment, so it includes
        // the TLS handshake and the upgrade request.
        pending[hdl] = bus::now();
    }

    // Reached when a connection ends before it was opened, for instance by a failed handshake or a
    // refused login; its place under the cap is freed.
    void on_fail(websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> guard(map_lock);
        pending.erase(hdl);
    }

    void on_open(websocketpp::connection_hdl hdl) {
        int session;
        {
            std::lock_guard<std::mutex> guard(map_lock);
            pending.erase(hdl);
            // Numbers are handed out in order and not reused when a client leaves, so a client
            // that reconnects gets a new session.
            session = next_session++;
            hf_sys_connection_data& data = connections[hdl];
            data.session = session;
            data.last_heard = bus::now();
        }
        options.console_err("************ HF Server: new connection:" + std::to_string(session));
    }

    // Leaves proxy as it is. If the client holding the radio disconnects, its claim stays until
    // the timer runs out, and other clients' requests are ignored until then.
    void on_close(websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> guard(map_lock);
        pending.erase(hdl);
        connections.erase(hdl);
    }

    void on_pong(websocketpp::connection_hdl hdl, std::string) {
        const int session = heard(hdl);
        remote_site_log::debug(sig_timer, __LINE__,
                               "session " + std::to_string(session) +
                                   " answered the keep-alive ping");
    }

    // The client showed it is there; its session number.
    int heard(websocketpp::connection_hdl hdl) {
        std::lock_guard<std::mutex> guard(map_lock);
        const auto it = connections.find(hdl);
        if (it == connections.end()) return -1;
        it->second.last_heard = bus::now();
        it->second.pinged = false;
        return it->second.session;
    }

    // Ends a connection at once, without a closing handshake (server
    // thread only: it closes the socket under the connection).
    void drop(websocketpp::connection_hdl hdl) {
        websocketpp::lib::error_code ec;
        // The overload with an error code returns null for an expired handle instead of throwing.
        // That case is normal here, as a connection may end between the timer thread's decision
        // and this call.
        ws_server::connection_ptr con = endpoint.get_con_from_hdl(hdl, ec);
        if (!con) return;
        boost::system::error_code ignored;
        con->get_raw_socket().close(ignored);
    }

    // Only the server thread changes the map, so its own lookups need no
    // lock. A handle that is gone yields session -1, which no live
    // connection has.
    const hf_sys_connection_data& get_data_from_hdl(websocketpp::connection_hdl hdl) {
        static const hf_sys_connection_data unknown;
        const auto it = connections.find(hdl);
        if (it == connections.end()) {
            remote_site_log::line(bus::log_level::warning, sig_get_data, __LINE__, "No data found for session");
            return unknown;
        }
        return it->second;
    }

    // Binary frames carry requests for the radio and go to dispatch(). Text frames carry control
    // commands, which must match exactly; other text is logged and then ignored.
    void ws_on_msg(websocketpp::connection_hdl hdl, ws_server::message_ptr msg) {
        heard(hdl);
        if (msg->get_opcode() == websocketpp::frame::opcode::binary) {
            dispatch(hdl, msg->get_payload());
            return;
        }
        const std::string& text = msg->get_payload();
        const int session = get_data_from_hdl(hdl).session;
        options.console_out("got control string " + bus::escape_received(text) +
                            " for session " + std::to_string(session));
        const bool link = text == remote_site::cmd_proxylink;
        if (!link && text != remote_site::cmd_proxyunlink) return;

        // Taken before the timer is examined, so the claim cannot expire between the checks and
        // the change below.
        std::lock_guard<std::mutex> state(state_lock);
        if (proxy_timer.is_stopped()) {
            remote_site_log::debug(sig_message, __LINE__,
                      link ? "receieved cmd proxylink when timer was not running, ignored"
                           : "receieved cmd proxyunlink when timer was not running, ignored");
            return;
        }
        // Only the client holding the radio may extend or end its claim.
        if (session != get_data_from_hdl(proxy).session) {
            remote_site_log::debug(sig_message, __LINE__,
                      "ignored control string from session " + std::to_string(session));
            return;
        }
        if (link) {
            remote_site_log::debug(sig_message, __LINE__,
                      "got cmd proxylink, extending timer and setting link flag");
            // While this flag is set, requests restart the long timeout whatever their subtype,
            // and a completed transmission no longer shortens it.
            proxy_linked = true;
            // Counts from the latest command: a proxylink at 0 s and another at 200 s keep the
            // claim until 500 s, not 300 s.
            proxy_timer.start(linked_activity_ms);
            return;
        }
        remote_site_log::debug(sig_message, __LINE__, "got cmd proxyunlink, clearing link, stopping timer");
        proxy_linked = false;
        proxy_timer.stop();
        // Reads and clears the flag in one step, so each pause is resumed at most once. A scan
        // that was not running when the claim was made is not started here.
        if (scan_paused_by_proxy.exchange(false)) {
            remote_site_log::debug(sig_message, __LINE__, "was scanning, resume...");
            // The transmitter is released before scanning resumes, so the radio does not begin
            // changing channels while still keyed.
            radio.ptt_off();
            radio.scan_resume(0);
        }
    }

    // Takes a request from envelope to local mailbox. All checks of the message come before
    // claim(), so a malformed one neither pauses the scan nor moves the radio. The timer is
    // started only after the radio has accepted the frequency, and until then the radio still
    // counts as free. state_lock is held to the end, so no other claim or expiry can fall between
    // these steps.
    void dispatch(websocketpp::connection_hdl hdl, const std::string& bytes) {
        int type = 0;
        std::string payload;
        if (!remote_site::parse_backend_message(bytes, type, payload)) {
            remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__,
                     "could not parse message from client, type: " + std::to_string(type));
            return;
        }
        // The claim and the timer thread's expiry must not interleave.
        std::lock_guard<std::mutex> state(state_lock);
        const int session = get_data_from_hdl(hdl).session;
        const int proxy_session = get_data_from_hdl(proxy).session;
        // The holder itself passes, so it can send further requests during its own claim.
        if (!proxy_timer.is_stopped() && session != proxy_session) {
            remote_site_log::line(bus::log_level::warning, sig_dispatch, __LINE__,
                     "Proxy already active with another client, request ignored!");
            return;
        }
        options.console_out("Received message type " + std::to_string(type));
        if (type != ENC_MIL_STD_188_141A_ALE && type != ENC_MIL_STD_188_141A_AQC &&
            type != ENC_AUDIO) {
            remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__,
                     "unhandled message type from client!" + std::to_string(type));
            return;
        }
        EncoderMsg request;
        if (!request.ParseFromString(payload)) {
            remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__,
                     "could not parse encoder message from client, type: " + std::to_string(type));
            return;
        }
        const double hz = request.remote_frequency();
        // Rejects NaN and both infinities, which a protobuf double can carry, before they reach
        // the radio.
        if (!std::isfinite(hz)) {
            remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__,
                     "refused encoder message from client, frequency is not a number");
            return;
        }

        // Remembered because refuse_request() may undo only a claim made by this very request. A
        // claim from an earlier request keeps its timer and its paused scan.
        const bool claiming = proxy_timer.is_stopped();
        if (claiming && !claim(hdl)) return;

        log_proxy_activity("[MIL-STD-188-141B ALE]: Selected proxy call channel frequency: " +
                           fixed_hz(hz));
        if (radio.set_frequency(hz, 0) != 0) {
            // The radio is still where it was: sent now, the request would
            // go out on a frequency the client did not ask for.
            refuse_request(hdl, hz, claiming);
            return;
        }
        radio.set_mode_data();

        // Linked clients get 300 s for any request. Unlinked ones get 300 s for a call, to cover
        // the transmission and the wait for an answer, and 10 s for everything else. The unlinked
        // time is set again by deliver_tx_complete().
        if (proxy_linked) {
            proxy_timer.start(linked_activity_ms);
        } else {
            remote_site_log::debug(sig_dispatch, __LINE__, "proxy not linked");
            if (request.subtype() == EncoderMsg::MIL_STD_188_141A_CALL) {
                remote_site_log::debug(sig_dispatch, __LINE__, "subtype is call");
                proxy_timer.start(linked_activity_ms);
            } else {
                remote_site_log::debug(sig_dispatch, __LINE__,
                          "subtype is " + std::to_string(int(request.subtype())));
                proxy_timer.start(short_activity_ms);
            }
        }
        remote_site_log::debug(sig_dispatch, __LINE__, "dispatching encoder message to local mailbox...");
        // The bytes are passed on as received. The parsed copy served only for the checks and for
        // choosing the timeout.
        mailbox::encodermsg.post(payload);
    }

    // Tells the client that its request did not go on the air (a refused
    // transmit-complete, as a sound card that refused it would), and gives
    // back a claim the request had just made.
    void refuse_request(websocketpp::connection_hdl hdl, double hz, bool claimed) {
        remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__,
                              "the radio refused frequency " + fixed_hz(hz) +
                                  ", request not sent");
        AudioControlMsg refused;
        refused.set_type(TX_COMPLETE);
        refused.set_refused(true);
        refused.set_refusal("The remote site refused the frequency");
        {
            std::lock_guard<std::mutex> guard(map_lock);
            send(hdl, remote_site::backend_message(TX_COMPLETE, refused.SerializeAsString()),
                 websocketpp::frame::opcode::binary, sig_dispatch, __LINE__);
        }
        if (claimed && scan_paused_by_proxy.exchange(false)) radio.scan_resume(0);
    }

    // The sender takes the radio, pausing its scan. False (and the radio
    // stays free) when the radio does not answer.
    bool claim(websocketpp::connection_hdl hdl) {
        {
            std::lock_guard<std::mutex> guard(map_lock);
            // Written under map_lock because other threads read proxy when they deliver to it.
            proxy = hdl;
        }
        bool scanning = false;
        if (radio.scan_status(scanning) != 0) {
            remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__, "querying the scan status");
            return false;
        }
        if (scanning) {
            // Set before the pause is requested and taken back if that fails, so the flag stays
            // set only when there is a scan to resume.
            scan_paused_by_proxy = true;
            if (radio.scan_pause(0) != 0) {
                // Still scanning: nothing for the release to resume.
                scan_paused_by_proxy = false;
                remote_site_log::line(bus::log_level::error, sig_dispatch, __LINE__,
                         "failed to pause scanning!");
                return false;
            }
        }
        return true;
    }

    // --- timer thread ----------------------------------------------------

    void timer_work() {
        std::unique_lock<std::mutex> lock(tick_lock);
        while (running) {
            const bus::time_point deadline = bus::now() + tick;
            while (running && bus::now() < deadline) bus::clock().wait_until(tick_cv, lock, deadline);
            if (!running) break;
            lock.unlock();
            expire_claim();
            check_connections();
            lock.lock();
        }
    }

    // Ends a claim whose time ran out: clears the link, tells the client, and resumes the scan if
    // the claim had paused it. The client may be gone by now; the send then fails, is logged, and
    // the rest still happens.
    void expire_claim() {
        std::lock_guard<std::mutex> state(state_lock);
        if (!proxy_timer.is_expired()) return;
        proxy_linked = false;
        proxy_timer.stop();
        remote_site_log::debug(sig_timer, __LINE__, "PROXY ACTIVITY TIMER expired");
        {
            std::lock_guard<std::mutex> guard(map_lock);
            send(proxy, std::string(remote_site::event_proxylink_timeout),
                 websocketpp::frame::opcode::text, sig_timer, __LINE__);
        }
        if (scan_paused_by_proxy.exchange(false)) {
            radio.ptt_off();
            radio.scan_resume(0);
        }
    }

    // Closes connections that have not logged in in time and sessions that
    // stayed silent through a ping; pings the sessions gone quiet.
    void check_connections() {
        const bus::time_point now = bus::now();
        std::vector<websocketpp::connection_hdl> to_drop;
        std::vector<websocketpp::connection_hdl> to_ping;
        std::lock_guard<std::mutex> guard(map_lock);
        for (auto it = pending.begin(); it != pending.end();) {
            // Keeps entries that are alive and still within their time. Of the rest, only live
            // ones need closing; expired handles are just forgotten.
            if (!it->first.expired() && now - it->second < options.login_timeout) {
                ++it;
                continue;
            }
            if (!it->first.expired()) {
                remote_site_log::line(bus::log_level::warning, sig_timer, __LINE__,
                                      "closed a connection that did not log in within " +
                                          std::to_string(options.login_timeout.count()) + " ms");
                to_drop.push_back(it->first);
            }
            it = pending.erase(it);
        }
        for (auto& [hdl, data] : connections) {
            const auto silent = now - data.last_heard;
            // A dropped session stays in the map, and under the cap, until on_close() removes it.
            // Skipping it here prevents a second drop and a second log line.
            if (data.dropped || silent < options.idle_timeout) continue;
            if (!data.pinged) {
                data.pinged = true;
                data.pinged_at = now;
                to_ping.push_back(hdl);
            } else if (now - data.pinged_at >= options.idle_timeout) {
                remote_site_log::line(bus::log_level::warning, sig_timer, __LINE__,
                                      "closed session " + std::to_string(data.session) +
                                          ": it answered nothing for " +
                                          std::to_string(std::chrono::duration_cast<
                                                             std::chrono::seconds>(silent)
                                                             .count()) +
                                          " s");
                data.dropped = true;
                to_drop.push_back(hdl);
            }
        }
        if (to_drop.empty() && to_ping.empty()) return;
        // The handles are captured by copy and are weak references, so a connection that ends
        // before this runs is not kept alive by it. drop() then does nothing and the ping only
        // sets ec.
        boost::asio::post(endpoint.get_io_service(), [this, to_drop, to_ping] {
            for (const auto& hdl : to_drop) drop(hdl);
            for (const auto& hdl : to_ping) {
                websocketpp::lib::error_code ec;
                endpoint.ping(hdl, std::string(), ec);
            }
        });
    }

    // --- outbound (any thread; map_lock held by the caller) --------------

    void send(websocketpp::connection_hdl hdl, const std::string& bytes,
              websocketpp::frame::opcode::value opcode, const char* signature, int line) {
        websocketpp::lib::error_code ec;
        // Success means that websocketpp has queued the message, not that the client received it.
        // With an error code passed in, a closed or expired handle is reported in ec instead of
        // thrown.
        endpoint.send(hdl, bytes, opcode, ec);
        if (!ec) return;
        const std::string reason = ec.message();
        remote_site_log::line(bus::log_level::error, signature, line,
                 reason.empty() ? "fatal websocket error" : "failed to send on websocket: " + reason);
    }

    // Held by reference, so the radio must outlive the server.
    hf_system_radio& radio;
    const int port;
    const bool ipv6;
    hf_system_server_options options;
    remote_site::credential expected;
    std::string folder;

    std::atomic<bool> running{false};

    // Written by the server thread under map_lock; read by it freely and
    // by the other threads under the lock. The timer thread marks pings in
    // the connections' data and forgets pending connections, under the lock.
    std::mutex map_lock;
    // Accepted connections that have not logged in yet, with the time they
    // came.
    std::map<websocketpp::connection_hdl, bus::time_point,
             std::owner_less<websocketpp::connection_hdl>>
        pending;
    std::map<websocketpp::connection_hdl, hf_sys_connection_data,
             std::owner_less<websocketpp::connection_hdl>>
        connections;
    // Keeps pointing at the last claimant after the claim has ended, and is empty until the first
    // one. Whether a claim is in force is told by proxy_timer alone.
    websocketpp::connection_hdl proxy;
    int next_session = 0;

    // Held across a claim, a proxy command, an expiry and the restart of a
    // transmit completion, so that none of them sees another half done.
    std::mutex state_lock;
    // Running means that the client in proxy holds the radio; stopped means that it is free.
    TimerMs proxy_timer;
    std::atomic<bool> proxy_linked{false};
    std::atomic<bool> scan_paused_by_proxy{false};

    std::mutex tick_lock;
    std::condition_variable tick_cv;

    std::mutex listen_lock;
    std::condition_variable listen_cv;
    // Distinguishes "not tried yet" from "failed", which local_port alone cannot, being 0 in both
    // cases.
    bool listen_tried = false;
    int local_port = 0;

    // Declared after the locks and maps that its handlers use, so it is destroyed before them.
    ws_server endpoint;
    std::thread server_thread;
    std::thread timer_thread;
};

HfSystemServer::HfSystemServer(hf_system_radio& radio, int port, bool ipv6,
                               hf_system_server_options options)
    : impl_(std::make_unique<impl>(radio, port, ipv6, std::move(options))) {
    remote_site_log::extra(sig_ctor, __LINE__, "starting");
    // Must come before the threads start, as timer_work() ends at once when it finds this false.
    impl_->running = true;
    impl_->server_thread = std::thread(&impl::run, impl_.get());
    // If the second thread cannot be started, the destructor will not run, because construction
    // did not finish. The server thread is therefore stopped and joined here; destroying a
    // joinable std::thread would terminate the program.
    try {
        impl_->timer_thread = std::thread(&impl::timer_work, impl_.get());
    } catch (...) {
        impl_->running = false;
        impl_->endpoint.stop();
        impl_->server_thread.join();
        throw;
    }
}

HfSystemServer::~HfSystemServer() {
    remote_site_log::extra(sig_dtor, __LINE__, "shutdown");
    {
        // Changing the flag under tick_lock keeps the notification from falling between the timer
        // thread's check of running and its wait, where it would be missed.
        std::lock_guard<std::mutex> guard(impl_->tick_lock);
        impl_->running = false;
    }
    impl_->tick_cv.notify_all();
    // The acceptor belongs to the server thread: it is closed there. If
    // that thread never runs the I/O context (listening failed), it has
    // ended already.
    impl* self = impl_.get();
    boost::asio::post(impl_->endpoint.get_io_service(), [self] {
        websocketpp::lib::error_code ec;
        self->endpoint.stop_listening(ec);
        self->endpoint.stop();
    });
    // Both threads use impl_, so they must have ended before it is destroyed.
    impl_->server_thread.join();
    impl_->timer_thread.join();
    remote_site_log::extra(sig_dtor, __LINE__, "exiting");
}

// Blocks until the server thread has tried to listen. Returns the port actually bound, or 0 if
// listening failed.
int HfSystemServer::listening_port() {
    std::unique_lock<std::mutex> lock(impl_->listen_lock);
    impl_->listen_cv.wait(lock, [this] { return impl_->listen_tried; });
    return impl_->local_port;
}

bool HfSystemServer::is_proxy_active() { return !impl_->proxy_timer.is_stopped(); }

bool HfSystemServer::is_proxy_linked() { return impl_->proxy_linked; }

// Goes to every logged-in client, whether or not it holds the radio. The message is serialized
// once, before the lock is taken. A failed send is logged and does not keep the others from
// getting theirs; the result is 0 either way.
int HfSystemServer::deliver_decodermsg(DecoderMsg& decode) {
    const std::string bytes = remote_site::backend_message(decode.type(), decode.SerializeAsString());
    std::lock_guard<std::mutex> guard(impl_->map_lock);
    for (const auto& entry : impl_->connections) {
        impl_->send(entry.first, bytes, websocketpp::frame::opcode::binary, sig_deliver_decode,
                    __LINE__);
    }
    return 0;
}

int HfSystemServer::deliver_tx_complete(AudioControlMsg& event) {
    {
        // Only a claim still held is extended: one that ran out since the
        // caller looked stays free.
        std::lock_guard<std::mutex> state(impl_->state_lock);
        // Replaces the time left instead of adding to it. An unlinked call at 0 s holds the radio
        // until 300 s; if its transmission completes at 12 s, the claim now ends at 22 s unless
        // the client links or sends again.
        if (!impl_->proxy_linked && !impl_->proxy_timer.is_stopped()) {
            impl_->proxy_timer.start(short_activity_ms);
        }
    }
    const std::string bytes = remote_site::backend_message(event.type(), event.SerializeAsString());
    std::lock_guard<std::mutex> guard(impl_->map_lock);
    impl_->send(impl_->proxy, bytes, websocketpp::frame::opcode::binary, sig_deliver_tx, __LINE__);
    return 0;
}

// Goes only to the client in proxy. The block is wrapped in the message envelope without being
// looked at.
void HfSystemServer::push_rawdatamsg_to_client(const std::string& block) {
    const std::string bytes = remote_site::backend_message(RAW_SINK_DATA, block);
    std::lock_guard<std::mutex> guard(impl_->map_lock);
    impl_->send(impl_->proxy, bytes, websocketpp::frame::opcode::binary, sig_push_raw, __LINE__);
}
