// The remote-site client against a test site (remote_site_peer.py) on
// 127.0.0.1 over TLS with certificates made for the run.

#include <gtest/gtest.h>

#include <thread>

#include "backendmsg.pb.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "messagetype.pb.h"
#include "net/hf_system_client.h"
#include "net/remote_site_protocol.h"
#include "rawdatamsg.pb.h"
#include "site_peer.h"
#include "test_pki.h"
#include "watched_clock.h"

namespace net_test {
namespace {

using namespace std::chrono_literals;

TEST(RemoteSiteProtocol, Base64AndBasicAuthorization) {
    // RFC 4648 section 10 and RFC 7617's example.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"halvorin:qorvinde", "aGFsdm9yaW46cW9ydmluZGU="},
    };
    // Each pair is checked in both directions. The lengths 0 to 6 of the first seven cover no
    // padding, one "=" and two "=".
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(remote_site::base64_encode(plain), coded);
        EXPECT_EQ(remote_site::base64_decode(coded), plain);
    }
    // The explicit length keeps the zero byte, which would end a C string. The 24 bits split into
    // 63, 48, 3 and 62, which are "/", "w", "D" and "+", so both characters outside letters and
    // digits are covered.
    EXPECT_EQ(remote_site::base64_encode(std::string("\xff\x00\xfe", 3)), "/wD+");
    EXPECT_EQ(remote_site::base64_decode("Zm9v!Zm9v"), "foo") << "stops outside the alphabet";
    EXPECT_EQ(remote_site::basic_authorization("Aladdin:open sesame"),
              "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

    remote_site::credential c;
    ASSERT_TRUE(remote_site::parse_basic_authorization("Basic YTpiOmM=", c));  // "a:b:c"
    // The text is split at its first colon, so a password may contain colons but a user name may
    // not.
    EXPECT_EQ(c.user, "a");
    EXPECT_EQ(c.password, "b:c");
    // The coded part is a well-formed "a:b", so the lower-case scheme word is the one reason for
    // the refusal: the comparison is case-sensitive.
    EXPECT_FALSE(remote_site::parse_basic_authorization("basic YTpi", c));
    EXPECT_FALSE(remote_site::parse_basic_authorization("", c));
    EXPECT_FALSE(remote_site::parse_basic_authorization("Basic YWJj", c)) << "no colon";
}

// A client with its console lines recorded and the log collected.
struct ClientTest : ::testing::Test {
    // Puts the manual clock in place before a test makes its client, so the client's pauses last
    // until the test moves the clock.
    ClientTest() : scope(clock) {}

    // The sinks write into this fixture's records, which therefore have to outlive the client.
    // Clients are locals of the test bodies, so they are gone before the fixture is.
    hf_system_client_options options(const std::string& ca = "") {
        hf_system_client_options o;
        o.ca_file = ca.empty() ? pki.ca() : ca;
        o.console_out = out.sink();
        o.console_err = err.sink();
        o.tell_operator = told.sink();
        return o;
    }
    // Replaces any earlier peer. The new one comes with its own output record, so connection
    // numbers and counts start again at 0.
    site_peer& start_peer(const std::string& site = "site",
                          const std::string& login = "halvorin:qorvinde") {
        peer = std::make_unique<site_peer>(pki.cert(site), pki.key(site), login);
        return *peer;
    }
    // Starts a client on the peer and waits until it is connected.
    std::unique_ptr<HfSystemClient> connected_client() {
        auto client = std::make_unique<HfSystemClient>(options());
        client->connect(peer->uri());
        EXPECT_FALSE(peer->output().wait_for("open ").empty());
        EXPECT_FALSE(err.wait_for("got new server connection: ").empty());
        // The console line may come out before the flag is set, hence the polling. These are real
        // milliseconds, about ten seconds at most, since the manual clock doesn't move by itself.
        for (int i = 0; i < 10000 && !client->is_connected(); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(client->is_connected());
        return client;
    }

    // Members are destroyed in reverse order, so the scope that installed the clock goes before
    // the clock itself.
    test_support::watched_clock clock;
    bus::scoped_clock scope;
    test_pki pki;
    line_record out;
    line_record err;
    line_record told;  // what the operator is told
    log_watch log;
    std::unique_ptr<site_peer> peer;
};

TEST_F(ClientTest, HandshakeCarriesTheLoginAndTheLibraryAgent) {
    start_peer();
    auto client = connected_client();
    // The peer prints the Authorization header it received, a bar, and the agent. The coded login
    // is the last vector of the Base64 test.
    EXPECT_EQ(peer->output().wait_for("attempt "),
              "attempt Basic aGFsdm9yaW46cW9ydmluZGU=|WebSocket++/0.8.2");
    EXPECT_EQ(err.wait_for("got new server connection: "),
              "got new server connection: " + peer->uri());
    EXPECT_TRUE(client->has_address(peer->uri()));
    // Addresses are compared as plain text: a trailing slash already makes another address.
    EXPECT_FALSE(client->has_address(peer->uri() + "/"));
    // Ends the client first, so that whatever it prints or logs on the way out is searched for the
    // password too.
    client.reset();
    for (const auto& line : log.lines().lines()) EXPECT_EQ(line.find("qorvinde"), std::string::npos);
    for (const auto& line : err.lines()) EXPECT_EQ(line.find("qorvinde"), std::string::npos);
    for (const auto& line : out.lines()) EXPECT_EQ(line.find("qorvinde"), std::string::npos);
}

TEST_F(ClientTest, HandshakeWithALoginFromTheSettings) {
    start_peer("site", "Aladdin:open sesame");
    auto o = options();
    // Both ends get the same login, different from the default one. A client that ignored the
    // option would be refused and "open 0" would not appear.
    o.login = "Aladdin:open sesame";
    HfSystemClient client(o);
    client.connect(peer->uri());
    EXPECT_EQ(peer->output().wait_for("attempt "),
              "attempt Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==|WebSocket++/0.8.2");
    EXPECT_FALSE(peer->output().wait_for("open 0").empty());
}

TEST_F(ClientTest, InboundMessagesReachTheirQueues) {
    start_peer();
    auto client = connected_client();

    AudioControlMsg done;
    done.set_type(TX_COMPLETE);
    peer->command("bin " + to_hex(remote_site::backend_message(TX_COMPLETE, done.SerializeAsString())));
    // One completion has to land in both queues with the same bytes; taking it from each also
    // leaves them empty for the check at the end.
    EXPECT_EQ(take(mailbox::sink_event_stub), done.SerializeAsString());
    EXPECT_EQ(take(mailbox::sink_event_sc), done.SerializeAsString());

    RawDataMsg block;
    block.set_type(RAW_SINK_DATA);
    block.set_id("site");
    block.set_samples(std::string("\x01\x02\x03\x04", 4));
    peer->command("bin " + to_hex(remote_site::backend_message(RAW_SINK_DATA, block.SerializeAsString())));
    RawDataMsg got_block;
    ASSERT_TRUE(got_block.ParseFromString(take(mailbox::rawdatamsg)));
    // The block was sent without this flag, so the client must have set it on the way in, while
    // the id and the samples stay as the site sent them.
    EXPECT_TRUE(got_block.from_remote());
    EXPECT_EQ(got_block.id(), "site");
    EXPECT_EQ(got_block.samples(), block.samples());

    for (int type : {DEC_MIL_STD_188_141A_ALE, DEC_MIL_STD_188_141A_AQC}) {
        DecoderMsg decode;
        decode.set_type(static_cast<MessageType>(type));
        decode.set_frequency(7102000);
        peer->command("bin " + to_hex(remote_site::backend_message(type, decode.SerializeAsString())));
        DecoderMsg lc;
        DecoderMsg ui;
        ASSERT_TRUE(lc.ParseFromString(take(mailbox::decodermsg)));
        ASSERT_TRUE(ui.ParseFromString(take(mailbox::decodermsg_stub)));
        EXPECT_EQ(lc.type(), type);
        // The decode left the site without a source address. The client fills in the address it is
        // connected to, and both queues get the identical result.
        EXPECT_EQ(lc.source_addr(), peer->uri());
        EXPECT_EQ(lc.frequency(), 7102000);
        EXPECT_EQ(ui.SerializeAsString(), lc.SerializeAsString());
    }

    // Numbers the client has no handler for. Each is logged and dropped, and the connection
    // carries on with the next message.
    for (int type : {0, 83, 614}) {
        peer->command("bin " + to_hex(remote_site::backend_message(type, "")));
        EXPECT_FALSE(log.lines()
                         .wait_for("unhandled message type received from server: " +
                                   std::to_string(type))
                         .empty());
    }
    // An envelope cut short, and a good envelope around a bad decode.
    const std::string envelope = remote_site::backend_message(DEC_MIL_STD_188_141A_ALE, "xyz");
    // Three ways to fail: the envelope lacks its last byte, the decode is a tag that never ends,
    // and the completion announces a field with a length but stops before the length.
    peer->command("bin " + to_hex(envelope.substr(0, envelope.size() - 1)));
    peer->command("bin " + to_hex(remote_site::backend_message(DEC_MIL_STD_188_141A_ALE, "\xff\xff")));
    peer->command("bin " + to_hex(remote_site::backend_message(TX_COMPLETE, "\x0a")));
    EXPECT_FALSE(log.lines().wait_for("could not parse message from server, type: 504").empty());
    EXPECT_FALSE(log.lines().wait_for("could not parse message from server, type: 81").empty());

    peer->command("text hello\x01there");
    // The control byte comes out as the four characters \x01, so text from the site can't send raw
    // control codes to the console.
    EXPECT_EQ(err.wait_for("got text cmd/event: hello"), "got text cmd/event: hello\\x01there");
    // Ordinary text leaves the flag alone; the timeout event a few lines on sets it.
    EXPECT_FALSE(client->is_proxy_timed_out());
    peer->command("text event proxylink timeout");
    EXPECT_FALSE(err.wait_for("got text cmd/event: event proxylink timeout").empty());
    EXPECT_TRUE(client->is_proxy_timed_out());

    // Everything before the timeout text was handled first, on one thread.
    EXPECT_TRUE(log.lines().wait_count("could not parse message from server", 3));
    // Each good message was taken above, so anything still here would come from one of the
    // unhandled or broken ones.
    for (auto* box : {&mailbox::sink_event_stub, &mailbox::sink_event_sc, &mailbox::rawdatamsg,
                      &mailbox::decodermsg, &mailbox::decodermsg_stub}) {
        EXPECT_TRUE(box->empty()) << box->name();
    }
}

TEST_F(ClientTest, OutboundMessagesAndProxyCommands) {
    start_peer();
    auto client = connected_client();

    EncoderMsg request;
    request.set_type(ENC_MIL_STD_188_141A_ALE);
    request.set_remote_frequency(7102000);
    const std::string bytes = remote_site::backend_message(ENC_MIL_STD_188_141A_ALE,
                                                           request.SerializeAsString());
    EXPECT_EQ(client->send(bytes), 0);
    // The 0 is the peer's connection number. The bytes arrive as they were given to send(): the
    // caller builds the envelope.
    EXPECT_EQ(peer->output().wait_for("bin 0 "), "bin 0 " + to_hex(bytes));

    EXPECT_EQ(client->proxy_link(), 0);
    // Readable at once because the client sets the flag itself when it sends the command, without
    // waiting for an answer from the site.
    EXPECT_TRUE(client->is_proxy_linked());
    EXPECT_FALSE(peer->output().wait_for("text 0 cmd proxylink").empty());

    peer->command("text event proxylink timeout");
    // This line shows that the client's thread has received the event, so the flag can be checked
    // next.
    err.wait_for("event proxylink timeout");
    ASSERT_TRUE(client->is_proxy_timed_out());
    // Unlinking clears the timeout flag together with the link flag, so the next link starts
    // fresh.
    EXPECT_EQ(client->proxy_unlink(), 0);
    EXPECT_FALSE(client->is_proxy_linked());
    EXPECT_FALSE(client->is_proxy_timed_out());
    EXPECT_FALSE(peer->output().wait_for("text 0 cmd proxyunlink").empty());
    // Send errors are printed on this record, so an empty one means that each send went through.
    EXPECT_EQ(out.size(), 0u);
}

TEST_F(ClientTest, SendAndCloseWithoutAConnectionReportAndCarryOn) {
    HfSystemClient client(options());
    EXPECT_EQ(client.send("x"), -1);
    EXPECT_EQ(out.wait_for("> Error sending to server: ").rfind("> Error sending to server: ", 0), 0u);
    // Unlike send(), the two proxy commands return 0 even with no connection to carry them.
    EXPECT_EQ(client.proxy_link(), 0);
    EXPECT_EQ(client.proxy_unlink(), 0);
    client.close();
    EXPECT_FALSE(out.wait_for("> Error initiating close: ").empty());
    EXPECT_FALSE(client.is_connected());
}

TEST_F(ClientTest, RefusedLoginFailsAndRetriesEveryThreeSecondsOfClock) {
    start_peer("site", "someone:else");
    HfSystemClient client(options());
    // Worked out before connecting. The clock stands still, so the pause after the first failure
    // ends at exactly this time.
    const auto first_pause = clock.now() + 3s;
    client.connect(peer->uri());
    const std::string line = err.wait_for("Failed to connect: ");
    EXPECT_EQ(line.rfind("Failed to connect: Python/", 0), 0u) << line;
    EXPECT_NE(line.find("\n\nReason: "), std::string::npos) << line;
    // Once a thread waits for that moment, the failed attempt is over and the client is in its
    // pause, so the counts below are stable.
    ASSERT_TRUE(clock.await_waiter(first_pause));
    ASSERT_TRUE(peer->output().wait_count("attempt ", 1));
    EXPECT_EQ(peer->output().count("attempt "), 1u);
    EXPECT_FALSE(client.is_connected());

    // The operator hears why, once: the site's answer names the refusal.
    const std::string said = told.wait_for("Remote site ");
    EXPECT_EQ(said, "Remote site could not connect to " + peer->uri() +
                        ": the site answered HTTP 401 Unauthorized (the login was refused); "
                        "trying again every 3 seconds.");
    EXPECT_NE(log.lines().wait_for("could not connect to ").find(
                  "[ERROR] void HfSystemClient::on_fail(websocketpp::connection_hdl)"),
              std::string::npos);

    clock.advance(3s);
    // The 1 skips the first recorded line, so that the earlier failure can't satisfy this wait.
    EXPECT_FALSE(err.wait_for("Failed to connect: ", 1).empty());
    EXPECT_TRUE(peer->output().wait_count("attempt ", 2));
    EXPECT_EQ(peer->output().count("open "), 0u);
    EXPECT_FALSE(client.is_connected());
    // The same refusal again is not told again, nor logged.
    ASSERT_TRUE(clock.await_waiter(clock.now() + 3s));
    // Checked when the next pause has begun, which means that the second refusal has been dealt
    // with in full.
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(log.lines().count("could not connect to "), 1u);
}

TEST_F(ClientTest, AnAddressWithoutSchemeIsRefusedOncePerThreeSeconds) {
    HfSystemClient client(options());
    client.connect("127.0.0.1:1");
    const std::string text = "could not create connection because: ";
    for (int round = 1; round <= 3; ++round) {
        // The line is posted before the pause; none more while it lasts.
        ASSERT_TRUE(clock.await_waiter(clock.now() + 3s));
        ASSERT_TRUE(log.lines().wait_count(text, round));
        // The clock moves once per round, so the number of attempts equals the round: one line at
        // the start, two after 3 s, three after 6 s. A client retrying without a pause would log
        // more.
        EXPECT_EQ(log.lines().count(text), std::size_t(round));
        clock.advance(3s);
    }
    EXPECT_NE(log.lines().wait_for(text).find("[ERROR] void HfSystemClient::client_run()"),
              std::string::npos);
}

TEST_F(ClientTest, CertificatesAreVerified) {
    struct Case {
        const char* site;
        bool with_test_ca;
        bool connects;
        const char* told;  // why, as the operator is told
    };
    const Case cases[] = {
        // the test CA is not a system authority
        {"site", false, false, "its certificate was not accepted (unable to get local issuer"},
        // signed by an unknown CA
        {"stranger", true, false, "its certificate was not accepted (unable to get local issuer"},
        // names another host
        {"other", true, false, "its certificate was not accepted (it does not name 127.0.0.1)"},
        {"site", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        start_peer(c.site);
        // The console record is shared by the cases, so each one looks only at lines from here on.
        const std::size_t mark = err.size();
        auto o = options();
        // Without a CA file the client falls back to the system's authorities, which don't know
        // the test CA.
        if (!c.with_test_ca) o.ca_file.clear();
        HfSystemClient client(o);
        client.connect(peer->uri());
        const std::size_t told_mark = told.size();
        if (c.connects) {
            EXPECT_FALSE(err.wait_for("got new server connection: ", mark).empty());
            EXPECT_EQ(told.size(), told_mark);
        } else {
            EXPECT_FALSE(err.wait_for("Failed to connect: ", mark).empty());
            // Refusal happens during the TLS handshake, so the peer never sees an open session.
            // Its record is new for each case, which makes 0 the right count.
            EXPECT_EQ(peer->output().count("open "), 0u);
            EXPECT_FALSE(client.is_connected());
            // The operator is told that the certificate did not check out.
            const std::string said = told.wait_for("Remote site ", told_mark);
            EXPECT_NE(said.find(c.told), std::string::npos) << said;
        }
    }
}

TEST_F(ClientTest, AMissingCaFileIsReportedAndNeverConnects) {
    start_peer();
    HfSystemClient client(options(pki.path("missing.pem")));
    client.connect(peer->uri());
    EXPECT_FALSE(err.wait_for("Failed to connect: ").empty());
    const auto lines = err.lines();
    ASSERT_FALSE(lines.empty());
    // The peer's certificate and login are good, so the missing file is the one obstacle. The
    // first console line names the OpenSSL call that failed, and the client must not go on without
    // verification.
    EXPECT_NE(lines.front().find("load_verify_file"), std::string::npos) << lines.front();
    EXPECT_FALSE(client.is_connected());
}

TEST_F(ClientTest, AClosedConnectionKeepsTheProxyFlagsAndReconnectsAfterThreeSeconds) {
    start_peer();
    auto client = connected_client();
    client->proxy_link();
    peer->command("text event proxylink timeout");
    err.wait_for("event proxylink timeout");
    // Taken before the close. As the clock doesn't move, the reconnect pause has to end exactly 3
    // s after this.
    const auto pause_end = clock.now() + 3s;
    peer->command("close");
    ASSERT_TRUE(clock.await_waiter(pause_end));
    EXPECT_FALSE(client->is_connected());
    // Losing the connection changes neither proxy flag; compare the outbound test, where
    // proxy_unlink() clears both.
    EXPECT_TRUE(client->is_proxy_linked());
    EXPECT_TRUE(client->is_proxy_timed_out());
    clock.advance(3s);
    // The same peer counts on, so connection 1 is the reconnect.
    EXPECT_FALSE(peer->output().wait_for("open 1").empty());
    EXPECT_TRUE(err.wait_count("got new server connection: ", 2));
}

TEST_F(ClientTest, DestructionClosesNormallyOrEndsTheWait) {
    // Switched on before the client exists, otherwise its "starting" line would be missing from
    // the log.
    bus::set_extra_debug_enabled(true);
    start_peer();
    connected_client().reset();
    EXPECT_FALSE(peer->output().wait_for("closed 0 1000 ").empty());
    // Matches the whole line: code 1000 is the normal WebSocket close, and nothing after it means
    // an empty reason.
    EXPECT_EQ(peer->output().wait_for("closed 0"), "closed 0 1000 ");

    // A client between two attempts goes without the clock moving.
    {
        HfSystemClient waiting(options());
        waiting.connect("127.0.0.1:1");
        // The client is now asleep until a time that doesn't come. Its destructor has to wake it,
        // or the test would hang at the closing brace.
        ASSERT_TRUE(clock.await_waiter(clock.now() + 3s));
    }
    // The switch is global and would otherwise stay on for the tests that follow.
    bus::set_extra_debug_enabled(false);
    const std::pair<const char*, const char*> lines[] = {
        {"HfSystemClient::HfSystemClient()", "starting"},
        {"void HfSystemClient::client_run()", "trying to connect to server at "},
        {"context_ptr HfSystemClient::on_tls_init(HfSystemClient::tls_mode, "
         "websocketpp::connection_hdl)",
         "TLS init..."},
        {"void HfSystemClient::client_run()", "HF System Client exiting..."},
        {"HfSystemClient::~HfSystemClient()", "shutting down"},
    };
    for (const auto& [signature, text] : lines) {
        const std::string line = log.lines().wait_for(text);
        EXPECT_NE(line.find(std::string("[EXTRA DEBUG] ") + signature), std::string::npos) << line;
    }
}

TEST_F(ClientTest, SendersOnTwoThreadsWhileTheSiteStreams) {
    start_peer();
    auto client = connected_client();
    RawDataMsg block;
    block.set_type(RAW_SINK_DATA);
    block.set_samples(std::string(64, '\x11'));
    peer->command("stream 500 " + to_hex(remote_site::backend_message(RAW_SINK_DATA, block.SerializeAsString())));

    auto sender = [&](char tag) {
        // The tag and the running number make each message distinct: "a0" to "a999" and "b0" to
        // "b999", 2000 in all.
        for (int i = 0; i < 1000; ++i) client->send(std::string(1, tag) + std::to_string(i));
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    // Counts received blocks while the senders are still at work. An empty take ends the loop
    // early, and the check after the joins then shows how many came.
    int blocks = 0;
    while (blocks < 500 && !take(mailbox::rawdatamsg).empty()) ++blocks;
    a.join();
    b.join();
    EXPECT_EQ(blocks, 500);
    // Each thread's messages arrive in the order it sent them. Once both last ones are there, the
    // earlier ones are too, and the exact count is final.
    peer->output().wait_for("bin 0 " + to_hex("a999"));
    peer->output().wait_for("bin 0 " + to_hex("b999"));
    EXPECT_EQ(peer->output().count("bin 0 "), 2000u);
    EXPECT_EQ(out.size(), 0u);
}

}  // namespace
}  // namespace net_test
