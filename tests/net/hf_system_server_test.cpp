// The remote-site server on 127.0.0.1 with certificates made for the run,
// driven by test clients (remote_site_client.py) and by HfSystemClient, on
// a manual clock with a recording radio.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "messagetype.pb.h"
#include "net/hf_system_client.h"
#include "net/hf_system_server.h"
#include "net/remote_site_protocol.h"
#include "rawdatamsg.pb.h"
#include "site_peer.h"
#include "test_pki.h"
#include "watched_clock.h"

namespace net_test {
namespace {

using namespace std::chrono_literals;

// Records each request; the status query and the pause can be made to fail.
class recording_radio final : public hf_system_radio {
public:
    int scan_status(bool& s) override {
        calls.add("scan_status");
        // The caller's variable stays untouched on failure, so the server has to go by the return
        // value.
        if (status_fails) return -1;
        s = scanning;
        return 0;
    }
    int scan_pause(uint32_t channel) override {
        // Recorded before the result is decided, so a failed call shows up in the list as well.
        calls.add("scan_pause " + std::to_string(channel));
        return pause_fails ? -1 : 0;
    }
    int set_frequency(double hz, uint32_t channel) override {
        char text[64];
        // Printed without decimals, so the lists below can be compared as text: 7102000 Hz on
        // channel 0 becomes "set_frequency 7102000 0".
        std::snprintf(text, sizeof text, "set_frequency %.0f %u", hz, channel);
        calls.add(text);
        return frequency_fails ? -1 : 0;
    }
    int set_mode_data() override {
        calls.add("set_mode_data");
        return 0;
    }
    int ptt_off() override {
        calls.add("ptt_off");
        return 0;
    }
    int scan_resume(uint32_t channel) override {
        calls.add("scan_resume " + std::to_string(channel));
        return 0;
    }

    line_record calls;
    // Atomic because the test sets these while the server's threads call the radio.
    std::atomic<bool> scanning{false};
    std::atomic<bool> status_fails{false};
    std::atomic<bool> pause_fails{false};
    std::atomic<bool> frequency_fails{false};
};

// A folder with "server.pem" (the 127.0.0.1 site's certificate and key)
// and "dh.pem", either of them left out on request.
std::string server_folder(const test_pki& pki, const std::string& name, bool with_chain,
                          bool with_dh) {
    const std::string folder = pki.path(name);
    std::filesystem::create_directory(folder);
    if (with_chain) {
        std::ofstream pem(folder + "/server.pem");
        // Certificate first, then the private key, in one file, which is what the server reads as
        // its chain.
        pem << std::ifstream(pki.cert("site")).rdbuf() << std::ifstream(pki.key("site")).rdbuf();
    }
    if (with_dh) {
        // A named group needs no search for a prime, so making the file takes little time in each
        // fixture.
        const std::string command = "openssl genpkey -genparam -algorithm DH -pkeyopt "
                                    "group:ffdhe2048 -out '" + folder + "/dh.pem' 2>/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("no dh.pem");
    }
    return folder;
}

// Returns the full envelope as a client sends it. The optional payload receives the inner bytes
// alone, which is what the modem's mailbox should hold afterwards.
std::string encoder_request(int type, int subtype, double hz, std::string* payload = nullptr) {
    EncoderMsg request;
    request.set_type(static_cast<MessageType>(type));
    request.set_subtype(static_cast<EncoderMsg::SubType>(subtype));
    request.set_remote_frequency(hz);
    request.set_from_address("PROXY");
    if (payload) *payload = request.SerializeAsString();
    return remote_site::backend_message(type, request.SerializeAsString());
}

// Built from the library's default login, the one a server accepts when its options don't set
// another.
const std::string good_login = remote_site::basic_authorization(remote_site::default_login);

struct SiteServerTest : ::testing::Test {
    SiteServerTest() : scope(clock) {
        bus::set_debug_enabled(true);
        folder = server_folder(pki, "server", true, true);
    }
    // Clients and server end first, so what they log while shutting down still follows the debug
    // switches. Those are global and are turned off last for the tests that follow.
    ~SiteServerTest() override {
        clients.reset();
        server.reset();
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
    }

    hf_system_server_options options() {
        hf_system_server_options o;
        o.listen_address = "127.0.0.1";
        // Read from the field at each call: a test that changes the folder has to do so before it
        // starts the server.
        o.pem_folder = folder;
        o.console_out = out.sink();
        o.console_err = err.sink();
        return o;
    }
    void start_server() { start_server(options()); }
    void start_server(const hf_system_server_options& o) {
        // Port 0 lets the system pick a free one, so test runs side by side don't collide.
        server = std::make_unique<HfSystemServer>(radio, 0, false, o);
        port = server->listening_port();
        // Zero means that the server could not listen. The assertion ends this helper but not the
        // calling test.
        ASSERT_NE(port, 0);
    }
    python_child& start_clients() {
        // The port is handed over at start, so the server has to be up first, and a restarted
        // server needs new clients.
        clients = std::make_unique<python_child>(
            ULMAR_SITE_CLIENT_SCRIPT,
            std::vector<std::string>{"127.0.0.1", std::to_string(port), pki.ca()});
        return *clients;
    }
    // Connects test client n and waits until the server has opened it.
    void open_client(int n, const std::string& authorization = good_login) {
        // Taken before connecting, so the wait below can't be satisfied by the line of an earlier
        // session.
        const std::size_t mark = err.size();
        clients->command("connect " + std::to_string(n) + " " + authorization);
        ASSERT_FALSE(clients->output().wait_for("open " + std::to_string(n)).empty());
        // The two ends report separately. Waiting for the server as well makes sure that the
        // session exists there before the test sends on it.
        ASSERT_FALSE(err.wait_for("HF Server: new connection:", mark).empty());
    }
    void send(int n, const std::string& bytes) {
        // Hex keeps arbitrary bytes, line breaks included, inside a one-line command.
        clients->command("bin " + std::to_string(n) + " " + to_hex(bytes));
    }
    void text(int n, const std::string& line) {
        clients->command("text " + std::to_string(n) + " " + line);
    }
    // Sends a request from client n and waits until it reached the modem.
    std::string claim(int n, int subtype, double hz = 7102000) {
        std::string payload;
        send(n, encoder_request(ENC_MIL_STD_188_141A_ALE, subtype, hz, &payload));
        // The request gets here after the server has claimed and tuned the radio, so the claim is
        // in force when this returns.
        const std::string posted = take(mailbox::encodermsg);
        EXPECT_EQ(posted, payload);
        return posted;
    }
    // Moves the clock to `t` and waits until the timer thread has looked.
    void look_at(bus::time_point t) {
        clock.set(t);
        // The timer thread looks every 100 ms. When it waits for t + 100 ms, its look at t is
        // finished and the effects can be checked.
        ASSERT_TRUE(clock.await_waiter(t + 100ms));
    }
    std::size_t log_count(const std::string& text) { return log.lines().count(text); }

    // The clock, the radio and the records stand before the server and the clients, so they are
    // destroyed after them.
    test_support::watched_clock clock;
    bus::scoped_clock scope;
    test_pki pki;
    std::string folder;
    recording_radio radio;
    line_record out;
    line_record err;
    log_watch log;
    std::unique_ptr<HfSystemServer> server;
    int port = 0;
    std::unique_ptr<python_child> clients;
};

TEST_F(SiteServerTest, OnlyTheRightLoginOpensASession) {
    start_server();
    start_clients();
    EXPECT_FALSE(out.wait_for("starting the HF system websocket server...").empty());
    open_client(0);
    open_client(1);
    EXPECT_FALSE(out.wait_for("on_tls_init called with hdl: 0x").empty());
    EXPECT_FALSE(out.wait_for("using TLS mode: Mozilla Intermediate").empty());
    // With both files in the folder, TLS setup has nothing to complain about; the test with a
    // missing "dh.pem" shows the line that would appear.
    EXPECT_EQ(out.count("Exception: "), 0u);
    EXPECT_EQ(out.count("Error setting cipher list"), 0u);

    struct Case {
        const char* authorization;
        const char* line;  // on standard output, or nullptr for none
    };
    // The second entry carries a control byte in the user name, which has to be printed escaped.
    // The ones without a line give no readable user name, so there is none to report.
    const Case refused[] = {
        {"Basic aGFsdm9yaW46d3JvbmdwYXNz",  // halvorin:wrongpass
         "ERROR: client provided user: halvorin pass: ****"},
        {"Basic YmFkAXVzZXI6eA==", "ERROR: client provided user: bad\\x01user pass: ****"},
        {"basic aGFsdm9yaW46cW9ydmluZGU=", nullptr},
        {"-", nullptr},
        {"Basic aGFsdm9yaW5xb3J2aW5kZQ==", nullptr},  // no colon
    };
    int n = 2;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.authorization);
        const std::size_t mark = out.size();
        // For the cases without a line, the count before and after has to be the same.
        const std::size_t mismatches = out.count("ERROR: client provided user: ");
        clients->command("connect " + std::to_string(n) + " " + c.authorization);
        EXPECT_FALSE(clients->output().wait_for("refused " + std::to_string(n)).empty());
        if (c.line) {
            EXPECT_EQ(out.wait_for("ERROR: client provided user: ", mark), c.line);
        } else {
            EXPECT_EQ(out.count("ERROR: client provided user: "), mismatches);
        }
        ++n;
    }
    // Sessions count on and are never reused.
    clients->command("close 1");
    EXPECT_FALSE(clients->output().wait_for("closed 1").empty());
    clients->command("connect 9 " + good_login);
    EXPECT_FALSE(clients->output().wait_for("open 9").empty());
    // Client 9 gets session 2 even though session 1 has just closed. The total of three below
    // shows that refused clients used up no number.
    EXPECT_EQ(err.wait_for("new connection:2"), "************ HF Server: new connection:2");
    EXPECT_EQ(err.count("new connection:"), 3u);

    // Both ends are stopped before the search, so their last lines are covered too.
    clients.reset();
    server.reset();
    for (auto* record : {&out, &err, &log.lines()}) {
        for (const auto& line : record->lines()) {
            EXPECT_EQ(line.find("wrongpass"), std::string::npos) << line;
            EXPECT_EQ(line.find("qorvinde"), std::string::npos) << line;
        }
    }
}

TEST_F(SiteServerTest, TheLoginComesFromTheOptions) {
    auto o = options();
    o.login = "Aladdin:open sesame";
    server = std::make_unique<HfSystemServer>(radio, 0, false, o);
    port = server->listening_port();
    start_clients();
    // The default login is refused as soon as the options name another one: it is replaced, not
    // added to.
    clients->command("connect 0 " + good_login);
    EXPECT_FALSE(clients->output().wait_for("refused 0").empty());
    // The password is masked, and the user shown is the one the client offered rather than the one
    // expected.
    EXPECT_EQ(out.wait_for("ERROR: client provided user: "),
              "ERROR: client provided user: halvorin pass: ****");
    open_client(1, remote_site::basic_authorization("Aladdin:open sesame"));
}

TEST_F(SiteServerTest, TheServerFilesAtTheHandshake) {
    // Without "dh.pem" the handshake goes on (ECDHE); without the chain it fails.
    folder = server_folder(pki, "no-dh", true, false);
    start_server();
    start_clients();
    open_client(0);
    // The missing file costs one "Exception: " line, but the session above opened all the same.
    EXPECT_EQ(out.wait_for("Exception: ").rfind("Exception: ", 0), 0u);

    folder = server_folder(pki, "no-chain", false, true);
    server.reset();
    start_server();
    start_clients();
    clients->command("connect 0 " + good_login);
    EXPECT_FALSE(clients->output().wait_for("failed 0 ").empty());
    // Both servers write to the same record, so the second line is the one about the missing
    // chain. The session count stays at one, from the first server.
    EXPECT_TRUE(out.wait_count("Exception: ", 2));
    EXPECT_EQ(err.count("new connection:"), 1u);
}

// ---- What a peer may hold ----

TEST_F(SiteServerTest, RequestBodiesAndMessagesPastTheirLimitsAreRefused) {
    hf_system_server_options o = options();
    o.max_message_bytes = 4096;
    start_server(o);
    start_clients();
    // Refused as soon as the request says its length, before any login.
    clients->command("raw 0 " + good_login + " 100000");
    // The announced 100000 bytes are more than the limit of 4096. Status 413 is HTTP's answer to a
    // body that is too large.
    EXPECT_FALSE(clients->output().wait_for("status 0 413").empty());

    open_client(1);
    send(1, std::string(5000, 'x'));
    // 5000 bytes against 4096: the session is closed with 1009, the WebSocket code for a message
    // that is too big.
    EXPECT_FALSE(clients->output().wait_for("closed 1 1009").empty());
    open_client(2);
    // A new session with a request of normal size still works, so the limit hit the one connection
    // and not the server.
    claim(2, EncoderMsg::MIL_STD_188_141A_CALL);
}

TEST_F(SiteServerTest, ConnectionsAreCappedAndThoseThatDoNotLogInAreClosed) {
    hf_system_server_options o = options();
    o.max_connections = 2;
    o.login_timeout = 10s;
    start_server(o);
    start_clients();
    const bus::time_point start = clock.now();
    // Two connections that never start TLS fill the server.
    clients->command("tcp 10");
    clients->command("tcp 11");
    // Commands are carried out in order, so when 11 is connected, 10 is too and both places are
    // taken.
    ASSERT_FALSE(clients->output().wait_for("connected 11").empty());
    clients->command("connect 12 " + good_login);
    EXPECT_FALSE(clients->output().wait_for("failed 12").empty());
    EXPECT_FALSE(log.lines().wait_for("refused a connection: 2 connections already").empty());

    look_at(start + 10s - 100ms);
    // The text "eof 1" matches "eof 10" and "eof 11" alike, so this one count covers both
    // connections at 9.9 s.
    EXPECT_EQ(clients->output().count("eof 1"), 0u);
    // Exactly at the limit counts as too late: both are closed on this tick, not the next.
    look_at(start + 10s);
    EXPECT_FALSE(clients->output().wait_for("eof 10").empty());
    EXPECT_FALSE(clients->output().wait_for("eof 11").empty());
    EXPECT_TRUE(log.lines().wait_count("closed a connection that did not log in within 10000 ms",
                                       2));

    // Their places are free again; logged-in sessions count as well.
    open_client(13);
    open_client(14);
    // The two places are now held by logged-in sessions, which the login timeout doesn't touch,
    // and a third client is still turned away.
    clients->command("connect 15 " + good_login);
    EXPECT_FALSE(clients->output().wait_for("failed 15").empty());
}

TEST_F(SiteServerTest, ASessionThatAnswersNothingIsClosedAndOneThatAnswersPingsStays) {
    hf_system_server_options o = options();
    o.idle_timeout = 60s;
    start_server(o);
    start_clients();
    const bus::time_point start = clock.now();
    open_client(0);
    // Does the handshake by hand with a valid login; 101 is the switch to WebSocket. From then on
    // this client stays silent.
    clients->command("raw 1 " + good_login + " 0");
    ASSERT_FALSE(clients->output().wait_for("status 1 101").empty());
    ASSERT_TRUE(err.wait_count("HF Server: new connection:", 2));

    look_at(start + 60s - 100ms);
    // Nothing has been heard for 60 s, so the server pings both sessions on this tick.
    look_at(start + 60s);
    // The library client answers the ping; the hand-made one never does.
    EXPECT_FALSE(log.lines().wait_for("session 0 answered the keep-alive ping").empty());
    look_at(start + 120s - 100ms);
    // At 119.9 s the silent session is still open: it has the full 60 s after the ping to answer.
    EXPECT_EQ(clients->output().count("eof 1"), 0u);
    look_at(start + 120s);
    EXPECT_FALSE(clients->output().wait_for("eof 1").empty());
    // The 120 s in the message are the 60 s before the ping and the 60 s after it.
    EXPECT_FALSE(
        log.lines().wait_for("closed session 1: it answered nothing for 120 s").empty());

    // A round trip shows that session 0 survived. The check for "closed 0" comes after it, so a
    // late close would be seen.
    text(0, "still here");
    EXPECT_FALSE(out.wait_for("got control string still here for session 0").empty());
    EXPECT_EQ(clients->output().count("closed 0"), 0u);
}

TEST_F(SiteServerTest, ARequestTunesTheRadioAndReachesTheModem) {
    start_server();
    start_clients();
    open_client(0);
    std::string payload;
    send(0, encoder_request(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL, 7102000,
                            &payload));
    // The mailbox gets the inner message byte for byte, without the envelope it travelled in.
    EXPECT_EQ(take(mailbox::encodermsg), payload);
    EXPECT_FALSE(out.wait_for("Received message type 608").empty());
    const std::string activity = log.lines().wait_for("[PROXY]");
    EXPECT_EQ(activity.substr(0, 1), "[");
    // The first 13 characters are the opening bracket and a 12-character time stamp, which differs
    // from run to run and is left out.
    EXPECT_EQ(activity.substr(13),
              "] [PROXY][MIL-STD-188-141B ALE]: Selected proxy call channel frequency: 7102000\n");
    // Debug output is switched on in this fixture, yet the activity line has to come without a
    // debug tag.
    EXPECT_EQ(activity.find("[DEBUG]"), std::string::npos);
    EXPECT_FALSE(log.lines().wait_for("dispatching encoder message to local mailbox...").empty());
    // The scan state is asked first. As the radio isn't scanning, no pause follows and tuning
    // comes next. Comparing the whole list also rules out extra calls.
    EXPECT_EQ(radio.calls.lines(),
              (std::vector<std::string>{"scan_status", "set_frequency 7102000 0", "set_mode_data"}));
    EXPECT_TRUE(server->is_proxy_active());
    EXPECT_FALSE(server->is_proxy_linked());
}

TEST_F(SiteServerTest, HostileOrUnhandledRequestsAreDroppedBeforeTheRadio) {
    start_server();
    start_clients();
    open_client(0);
    // A valid request that is cut by one byte in the table below, so nothing but the length is
    // wrong with it.
    const std::string envelope = encoder_request(ENC_MIL_STD_188_141A_ALE, 13, 7102000);
    struct Case {
        std::string bytes;
        const char* line;
    };
    const Case cases[] = {
        {remote_site::backend_message(ENC_AUDIO_DV, ""), "unhandled message type from client!614"},
        {remote_site::backend_message(TX_COMPLETE, ""), "unhandled message type from client!81"},
        {envelope.substr(0, envelope.size() - 1), "could not parse message from client, type: 608"},
        {remote_site::backend_message(ENC_AUDIO, "\xff\xff"),
         "could not parse encoder message from client, type: 613"},
        {encoder_request(ENC_MIL_STD_188_141A_AQC, 13, std::nan("")),
         "refused encoder message from client, frequency is not a number"},
        {encoder_request(ENC_MIL_STD_188_141A_AQC, 13, -HUGE_VAL),
         "refused encoder message from client, frequency is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The last two cases expect the same text, so without the mark the line of the first would
        // pass for the second.
        const std::size_t mark = log.lines().size();
        send(0, c.bytes);
        EXPECT_NE(log.lines().wait_for(c.line, mark).find("[ERROR] void HfSystemServer::dispatch("),
                  std::string::npos);
    }
    text(0, std::string("hello\x01there"));
    // Sent last on the same session, so when it is reported, the requests before it have been
    // dealt with and the checks for emptiness mean something.
    EXPECT_EQ(out.wait_for("got control string hello"),
              "got control string hello\\x01there for session 0");
    EXPECT_TRUE(mailbox::encodermsg.empty());
    // Not even the scan status was asked for: requests are checked before anything touches the
    // radio.
    EXPECT_EQ(radio.calls.size(), 0u);
    EXPECT_FALSE(server->is_proxy_active());
}

// How long a claim holds the radio, on the manual clock: still held one
// millisecond before the end, free by the next 100 ms tick after it.
TEST_F(SiteServerTest, AClaimRunsOutAfterItsActivityTime) {
    struct Case {
        int subtype;
        const char* line;
        std::chrono::milliseconds hold;
    };
    // A call holds the radio for 300 s, a sound for 10 s. The expected log line shows which of the
    // two branches was taken.
    const Case cases[] = {
        {EncoderMsg::MIL_STD_188_141A_CALL, "subtype is call", 300'000ms},
        {EncoderMsg::MIL_STD_188_141A_SOUND, "subtype is 21", 10'000ms},
    };
    start_server();
    start_clients();
    open_client(0);
    // Counts on across the cases because the log and the client's output keep the lines of the
    // first one.
    std::size_t expired = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const bus::time_point start = clock.now();
        claim(0, c.subtype);
        EXPECT_FALSE(log.lines().wait_for(c.line).empty());
        // For the sound this is 9.999 s after the claim: the timer looks and must leave it alone.
        look_at(start + c.hold - 1ms);
        EXPECT_TRUE(server->is_proxy_active());
        look_at(start + c.hold + 100ms);
        // The first case waits for one line, the second for two. The log line comes first, so the
        // state below is read after the expiry.
        EXPECT_TRUE(log.lines().wait_count("PROXY ACTIVITY TIMER expired", ++expired));
        EXPECT_FALSE(server->is_proxy_active());
        EXPECT_TRUE(clients->output().wait_count("text 0 event proxylink timeout", expired));
    }
}

TEST_F(SiteServerTest, ProxyLinkExtendsOnlyAClaimOfTheSameClient) {
    start_server();
    start_clients();
    open_client(0);
    open_client(1);

    text(0, "cmd proxylink");
    EXPECT_FALSE(log.lines()
                     .wait_for("receieved cmd proxylink when timer was not running, ignored")
                     .empty());
    // Without a claim the link command is dropped; it neither claims the radio nor leaves a link
    // flag behind for later.
    EXPECT_FALSE(server->is_proxy_active());
    EXPECT_FALSE(server->is_proxy_linked());

    const bus::time_point start = clock.now();
    // The 10 s hold is chosen on purpose: the look at 200 s further down would find it long gone
    // if the link did not extend it.
    claim(0, EncoderMsg::MIL_STD_188_141A_SOUND);
    // Another client can neither transmit nor touch the claim.
    send(1, encoder_request(ENC_MIL_STD_188_141A_ALE, 13, 3596000));
    EXPECT_NE(log.lines()
                  .wait_for("Proxy already active with another client, request ignored!")
                  .find("[WARNING] void HfSystemServer::dispatch("),
              std::string::npos);
    text(1, "cmd proxyunlink");
    EXPECT_FALSE(log.lines().wait_for("ignored control string from session 1").empty());
    text(1, "cmd proxylink");
    EXPECT_TRUE(log.lines().wait_count("ignored control string from session 1", 2));
    // The owner's request was taken by claim(), so a remaining item would be the one from client
    // 1.
    EXPECT_TRUE(mailbox::encodermsg.empty());
    EXPECT_FALSE(server->is_proxy_linked());

    text(0, "cmd proxylink");
    EXPECT_FALSE(
        log.lines().wait_for("got cmd proxylink, extending timer and setting link flag").empty());
    EXPECT_TRUE(server->is_proxy_linked());
    // Each request of a linked proxy holds the radio 300 s again.
    look_at(start + 200s);
    // A second sound, now within the linked claim, starts a new 300 s period at 200 s.
    claim(0, EncoderMsg::MIL_STD_188_141A_SOUND);
    // Just the first claim took the short, unlinked path. A second line would mean that the sound
    // had cut the linked hold to 10 s.
    EXPECT_EQ(log_count("proxy not linked"), 1u);
    // 499.999 s after the start: still held. The next look, at 500.1 s, is past the end of the
    // period.
    look_at(start + 200s + 299'999ms);
    EXPECT_TRUE(server->is_proxy_active());
    EXPECT_TRUE(server->is_proxy_linked());
    look_at(start + 200s + 300'100ms);
    EXPECT_FALSE(log.lines().wait_for("PROXY ACTIVITY TIMER expired").empty());
    EXPECT_FALSE(server->is_proxy_active());
    // Expiry drops the link along with the claim, so a later claim starts unlinked.
    EXPECT_FALSE(server->is_proxy_linked());
    EXPECT_FALSE(clients->output().wait_for("text 0 event proxylink timeout").empty());
    // The timeout event goes to the owner of the claim and not to the other session.
    EXPECT_EQ(clients->output().count("text 1 "), 0u);
    // The radio did not scan: nothing to resume.
    EXPECT_EQ(radio.calls.count("scan_resume"), 0u);
}

TEST_F(SiteServerTest, AScanningRadioIsPausedByAClaimAndResumedOnRelease) {
    // Set before the first claim, since the server asks for the scan state when a claim begins.
    radio.scanning = true;
    start_server();
    start_clients();
    open_client(0);

    claim(0, EncoderMsg::MIL_STD_188_141A_SOUND);
    text(0, "cmd proxyunlink");
    EXPECT_FALSE(log.lines().wait_for("got cmd proxyunlink, clearing link, stopping timer").empty());
    EXPECT_FALSE(log.lines().wait_for("was scanning, resume...").empty());
    // The resume is the last step of a release, so waiting for it makes the list below complete.
    EXPECT_TRUE(radio.calls.wait_count("scan_resume", 1));
    // The order matters: the scan is stopped before tuning, and the transmitter is switched off
    // before the scan goes on.
    EXPECT_EQ(radio.calls.lines(),
              (std::vector<std::string>{"scan_status", "scan_pause 0", "set_frequency 7102000 0",
                                        "set_mode_data", "ptt_off", "scan_resume 0"}));
    EXPECT_FALSE(server->is_proxy_active());

    text(0, "cmd proxyunlink");
    EXPECT_FALSE(log.lines()
                     .wait_for("receieved cmd proxyunlink when timer was not running, ignored")
                     .empty());

    // Expiry resumes it too.
    const bus::time_point start = clock.now();
    claim(0, EncoderMsg::MIL_STD_188_141A_SOUND);
    // 100 ms past the 10 s hold of a sound, so the timer has seen it expire.
    look_at(start + 10'100ms);
    EXPECT_TRUE(radio.calls.wait_count("scan_resume 0", 2));
    EXPECT_FALSE(server->is_proxy_active());
}

TEST_F(SiteServerTest, ARadioThatDoesNotAnswerLeavesTheClaimFree) {
    // Scanning has to be on, or the pause would not be tried and the second case could not fail.
    radio.scanning = true;
    start_server();
    start_clients();
    open_client(0);
    open_client(1);
    // Holds a reference to the radio's own switch, so the loop can turn the failure on and off
    // again.
    struct Case {
        std::atomic<bool>& fails;
        const char* line;
    };
    const Case cases[] = {
        {radio.status_fails, "querying the scan status"},
        {radio.pause_fails, "failed to pause scanning!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        c.fails = true;
        send(0, encoder_request(ENC_MIL_STD_188_141A_ALE, 13, 7102000));
        EXPECT_NE(log.lines().wait_for(c.line).find("[ERROR] void HfSystemServer::dispatch("),
                  std::string::npos);
        // The failed request gave back what it had started to claim. The switch is then reset so
        // the next case fails for its own reason.
        EXPECT_FALSE(server->is_proxy_active());
        c.fails = false;
    }
    EXPECT_TRUE(mailbox::encodermsg.empty());
    // Both failures stop the request before tuning, and nothing has reached the modem.
    EXPECT_EQ(radio.calls.count("set_frequency"), 0u);
    // The next request, from anyone, claims.
    claim(1, EncoderMsg::MIL_STD_188_141A_CALL);
    // Client 1 could claim, so the failed requests of client 0 left no owner behind.
    EXPECT_TRUE(server->is_proxy_active());
}

// A request on a frequency the radio refused would go out on the one it
// stayed on: it is answered as refused, never reaches the modem, and gives
// back the claim it made; a claim already held stays.
TEST_F(SiteServerTest, ARequestOnAFrequencyTheRadioRefusedIsRefusedToItsClient) {
    // With the radio scanning, giving back a claim shows as a "scan_resume" that the test can
    // count.
    radio.scanning = true;
    radio.frequency_fails = true;
    start_server();
    start_clients();
    open_client(0);
    AudioControlMsg refused;
    refused.set_type(TX_COMPLETE);
    refused.set_refused(true);
    // The caller's window tells the site's reason, not the sound card's.
    refused.set_refusal("The remote site refused the frequency");
    const std::string answer =
        to_hex(remote_site::backend_message(TX_COMPLETE, refused.SerializeAsString()));

    // Both kinds of request go through the same frequency check, so each must be answered in the
    // same way.
    const int kinds[] = {ENC_MIL_STD_188_141A_ALE, ENC_AUDIO};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i]);
        send(0, encoder_request(kinds[i], EncoderMsg::MIL_STD_188_141A_CALL, 3596000));
        EXPECT_TRUE(clients->output().wait_count("bin 0 ", i + 1));
        EXPECT_NE(log.lines()
                      .wait_for("the radio refused frequency 3596000, request not sent")
                      .find("[ERROR] void HfSystemServer::dispatch("),
                  std::string::npos);
        EXPECT_TRUE(radio.calls.wait_count("scan_resume 0", i + 1));
        EXPECT_FALSE(server->is_proxy_active());
    }
    // Compares the full bytes: both answers carry the refused flag and the site's reason.
    EXPECT_EQ(clients->output().count("bin 0 " + answer), 2u);
    // Tuning failed, so the steps after it were skipped. The transmitter was not keyed either,
    // which is why no "ptt_off" comes before the resume.
    EXPECT_EQ(radio.calls.count("set_mode_data"), 0u);
    EXPECT_EQ(radio.calls.count("ptt_off"), 0u);
    EXPECT_TRUE(mailbox::encodermsg.empty());

    // Within a claim: refused, and the claim stays as it was.
    radio.frequency_fails = false;
    claim(0, EncoderMsg::MIL_STD_188_141A_SOUND);
    radio.frequency_fails = true;
    send(0, encoder_request(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL, 3596000));
    EXPECT_TRUE(clients->output().wait_count("bin 0 " + answer, 3));
    EXPECT_TRUE(server->is_proxy_active());
    // Still the two from the loop: a refused request inside an existing claim doesn't release it.
    EXPECT_EQ(radio.calls.count("scan_resume"), 2u);
    EXPECT_TRUE(mailbox::encodermsg.empty());
    // None of the refused calls got as far as choosing a hold time, so the sound's 10 s were not
    // stretched to a call's 300 s.
    EXPECT_EQ(log_count("subtype is call"), 0u);
}

TEST_F(SiteServerTest, OutboundMessagesGoToEveryClientOrToTheProxy) {
    start_server();
    start_clients();
    open_client(0);
    open_client(1);

    DecoderMsg decode;
    decode.set_type(DEC_MIL_STD_188_141A_ALE);
    decode.set_frequency(7102000);
    const std::string decode_bytes =
        remote_site::backend_message(DEC_MIL_STD_188_141A_ALE, decode.SerializeAsString());
    // Nobody holds the radio yet, and both sessions receive the decode.
    EXPECT_EQ(server->deliver_decodermsg(decode), 0);
    EXPECT_EQ(clients->output().wait_for("bin 0 "), "bin 0 " + to_hex(decode_bytes));
    EXPECT_EQ(clients->output().wait_for("bin 1 "), "bin 1 " + to_hex(decode_bytes));

    const bus::time_point start = clock.now();
    // This claim alone would last until 300 s, so the early end further down has to come from the
    // completion.
    claim(1, EncoderMsg::MIL_STD_188_141A_CALL);
    AudioControlMsg done;
    done.set_type(TX_COMPLETE);
    // A transmit completion holds an unlinked claim 10 s from then on.
    look_at(start + 100s);
    EXPECT_EQ(server->deliver_tx_complete(done), 0);
    server->push_rawdatamsg_to_client("raw block");
    // The decode, the completion and the raw block make three lines; the last two are meant for
    // the proxy alone.
    EXPECT_TRUE(clients->output().wait_count("bin 1 ", 3));
    const auto lines = clients->output().lines();
    std::vector<std::string> to_proxy;
    for (const auto& line : lines) {
        // Cuts off the six characters of "bin 1 " and leaves the hex of the message.
        if (line.rfind("bin 1 ", 0) == 0) to_proxy.push_back(line.substr(6));
    }
    EXPECT_EQ(to_proxy, (std::vector<std::string>{
                            to_hex(decode_bytes),
                            to_hex(remote_site::backend_message(TX_COMPLETE, done.SerializeAsString())),
                            to_hex(remote_site::backend_message(RAW_SINK_DATA, "raw block"))}));
    look_at(start + 100s + 9'999ms);
    EXPECT_TRUE(server->is_proxy_active());
    // 10 s after the completion at 100 s, plus one tick: at 109.999 s the claim still held, at
    // 110.1 s it is gone.
    look_at(start + 100s + 10'100ms);
    EXPECT_FALSE(log.lines().wait_for("PROXY ACTIVITY TIMER expired").empty());
    EXPECT_FALSE(server->is_proxy_active());

    // The proxy leaves: sends to it fail with a line, the others still receive.
    clients->command("close 1");
    EXPECT_FALSE(clients->output().wait_for("closed 1").empty());
    // The claim has run out, but the completion still goes to the session that held it, which has
    // closed, so the send fails and is logged.
    server->deliver_tx_complete(done);
    EXPECT_NE(log.lines()
                  .wait_for("failed to send on websocket: ")
                  .find("[ERROR] int HfSystemServer::deliver_tx_complete(AudioControlMsg&)"),
              std::string::npos);
    server->deliver_decodermsg(decode);
    EXPECT_TRUE(clients->output().wait_count("bin 0 ", 2));
    // Two decodes and nothing else: client 0 never got a completion or a raw block.
    EXPECT_EQ(clients->output().count("bin 0 "), 2u);
    EXPECT_FALSE(server->is_proxy_active()) << "a completion never claims";
}

TEST_F(SiteServerTest, OutboundCallsFromOtherThreadsWhileTheProxyTransmits) {
    start_server();
    start_clients();
    open_client(0);
    open_client(1);
    claim(0, EncoderMsg::MIL_STD_188_141A_CALL);
    text(0, "cmd proxylink");
    // The link must be in place before the threads start, since an unlinked claim is shortened to
    // 10 s by each completion.
    log.lines().wait_for("got cmd proxylink");

    constexpr int rounds = 100;
    DecoderMsg decode;
    decode.set_type(DEC_MIL_STD_188_141A_AQC);
    AudioControlMsg done;
    done.set_type(TX_COMPLETE);
    // Three threads call into the server while requests from client 0 come in on its own thread,
    // so the shared session and claim state is used from all sides at once.
    std::thread decodes([&] {
        for (int i = 0; i < rounds; ++i) server->deliver_decodermsg(decode);
    });
    std::thread completions([&] {
        for (int i = 0; i < rounds; ++i) server->deliver_tx_complete(done);
    });
    std::thread blocks([&] {
        for (int i = 0; i < rounds; ++i) server->push_rawdatamsg_to_client("block");
    });
    for (int i = 0; i < rounds; ++i) {
        send(0, encoder_request(ENC_AUDIO, EncoderMsg::SUBTYPE_EMPTY, 7102000));
    }
    decodes.join();
    completions.join();
    blocks.join();
    // Each of the 100 requests has to reach the modem; a lost one shows up as an empty take.
    for (int i = 0; i < rounds; ++i) EXPECT_FALSE(take(mailbox::encodermsg).empty());
    // The proxy receives 100 decodes, 100 completions and 100 blocks. The other session gets the
    // 100 decodes, and the exact count below rules out strays.
    EXPECT_TRUE(clients->output().wait_count("bin 0 ", 3 * rounds));
    EXPECT_TRUE(clients->output().wait_count("bin 1 ", rounds));
    EXPECT_EQ(clients->output().count("bin 1 "), std::size_t(rounds));
    EXPECT_TRUE(server->is_proxy_linked());
    EXPECT_EQ(log.lines().count("[ERROR]"), 0u);
}

TEST_F(SiteServerTest, APortInUseEndsOnlyTheServerThread) {
    bus::set_extra_debug_enabled(true);
    start_server();
    {
        HfSystemServer second(radio, port, false, options());
        // The constructor doesn't throw when the port is taken: the object exists, reports port 0
        // and can be destroyed as usual.
        EXPECT_EQ(second.listening_port(), 0);
        EXPECT_NE(log.lines()
                      .wait_for("could not listen on port " + std::to_string(port) + ": ")
                      .find("[ERROR] void HfSystemServer::run()"),
                  std::string::npos);
    }
    // Gone before it ever ran.
    HfSystemServer(radio, 0, false, options());
    server.reset();
    // Three servers were built and destroyed here: the fixture's, the one on the occupied port and
    // the temporary. Each text must therefore appear three times.
    const std::pair<const char*, const char*> lines[] = {
        {"HfSystemServer::HfSystemServer(linkcontroller*, int, bool)", "starting"},
        {"HfSystemServer::~HfSystemServer()", "shutdown"},
        {"HfSystemServer::~HfSystemServer()", "exiting"},
    };
    for (const auto& [signature, text] : lines) {
        EXPECT_TRUE(log.lines().wait_count(std::string("[EXTRA DEBUG] ") + signature, 1));
        EXPECT_TRUE(log.lines().wait_count(text, 3)) << text;
    }
}

TEST_F(SiteServerTest, TheStationClientTalksToTheServer) {
    start_server();
    hf_system_client_options o;
    o.ca_file = pki.ca();
    // Separate records, declared before the client so that they outlive it and its output doesn't
    // mix with the server's.
    line_record client_out;
    line_record client_err;
    o.console_out = client_out.sink();
    o.console_err = client_err.sink();
    HfSystemClient client(o);
    client.connect("wss://127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(err.wait_for("************ HF Server: new connection:0").empty());
    EXPECT_FALSE(client_err.wait_for("got new server connection: ").empty());
    // Real sleeping, since the manual clock has nothing to do with how long the handshake takes.
    for (int i = 0; i < 10000 && !client.is_connected(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(client.is_connected());

    std::string payload;
    const bus::time_point start = clock.now();
    EXPECT_EQ(client.send(encoder_request(ENC_MIL_STD_188_141A_ALE,
                                          EncoderMsg::MIL_STD_188_141A_CALL, 7102000, &payload)),
              0);
    EXPECT_EQ(take(mailbox::encodermsg), payload);
    client.proxy_link();
    // The client sets its own flag at once, but the server learns of the link when the text
    // arrives, so its flag has to be polled.
    for (int i = 0; i < 10000 && !server->is_proxy_linked(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(server->is_proxy_linked());

    AudioControlMsg done;
    done.set_type(TX_COMPLETE);
    server->deliver_tx_complete(done);
    // The completion has gone through the real server and the real client and still ends up in
    // both queues unchanged.
    EXPECT_EQ(take(mailbox::sink_event_stub), done.SerializeAsString());
    EXPECT_EQ(take(mailbox::sink_event_sc), done.SerializeAsString());

    // One clock drives both ends. 300.1 s is just past the linked hold, which the completion did
    // not cut to 10 s.
    look_at(start + 300'100ms);
    EXPECT_FALSE(client_err.wait_for("got text cmd/event: event proxylink timeout").empty());
    // The server's timeout text is what the client listens for, so both ends agree that the claim
    // is over.
    EXPECT_TRUE(client.is_proxy_timed_out());
    EXPECT_FALSE(server->is_proxy_active());
}

}  // namespace
}  // namespace net_test
