// The modem data server over loopback sockets: listening, the text and raw
// connections, STANAG-5066 framing, the MS-DMT announcement and shutdown.

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/tcp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "console_capture.h"
#include "bus/clock.h"
#include "bus/console.h"
#include "bus/log.h"
#include "decodermsg.pb.h"
#include "fake_engine.h"
#include "loopback_ports.h"
#include "modemdataserverctrlmsg.pb.h"
#include "modemdataservereventmsg.pb.h"
#include "modemstatmsg.pb.h"
#include "net/modem_data_server_win32.h"
#include "socket_client.h"
#include "watched_clock.h"

using namespace std::chrono_literals;
using net_test::fake_engine;
using test_support::socket_client;
using net_test::take_transmissions;

namespace {

constexpr auto short_pause = 20ms;

// Every log line so far, kept across calls.
class log_watch {
public:
    bool has(const std::string& text) {
        for (const std::string& l : net_test::take_log()) lines_.push_back(l);
        return net_test::log_has(lines_, text);
    }
    // Waits (hang guard only) until a line holds `text`.
    bool wait_for(const std::string& text, int count = 1) {
        const auto end = std::chrono::steady_clock::now() + test_support::hang_guard;
        while (std::chrono::steady_clock::now() < end) {
            has(text);
            int seen = 0;
            for (const std::string& l : lines_) seen += l.find(text) != std::string::npos;
            if (seen >= count) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The lines so far that hold `text`, each from there on.
    std::vector<std::string> from(const std::string& text) {
        has(text);
        std::vector<std::string> found;
        for (const std::string& l : lines_) {
            const std::size_t at = l.find(text);
            if (at != std::string::npos) found.push_back(l.substr(at));
        }
        return found;
    }

    // Lines so far that hold `text`.
    int count(const std::string& text) {
        has(text);
        int seen = 0;
        for (const std::string& l : lines_) seen += l.find(text) != std::string::npos;
        return seen;
    }

private:
    std::vector<std::string> lines_;
};

// Everything the server sends until it ends the connection.
std::string read_to_end(socket_client& client) {
    std::string received;
    client.read_until(received, [](const std::string&) { return false; });
    return received;
}

// An MS-DMT control client has been greeted, once or more: a loaded
// machine may deliver the next greeting with the first.
bool greeted(socket_client& client) {
    std::string received;
    return client.read_until(received, [](const std::string& r) {
        return r.find("MODEM READY\n") != std::string::npos;
    });
}

bool wait_until(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + test_support::hang_guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The transmissions so far once there is one, and a moment later, so
// that a second one that should not be there shows.
std::vector<EncoderMsg> settled_transmissions() {
    std::vector<EncoderMsg> sent;
    const bool any = wait_until([&] {
        for (EncoderMsg& m : take_transmissions()) sent.push_back(std::move(m));
        return !sent.empty();
    });
    if (any) std::this_thread::sleep_for(short_pause);
    for (EncoderMsg& m : take_transmissions()) sent.push_back(std::move(m));
    return sent;
}

void post_decoded(const std::string& data) {
    DecoderMsg msg;
    msg.set_type(DEC_MIL_STD_188_110);
    msg.set_message(data);
    mailbox::data_modem_server_decodermsg.post(msg.SerializeAsString());
}

void post_status(MessageType type) {
    ModemStatMsg msg;
    msg.set_type(type);
    msg.set_rate_code(9);
    mailbox::data_modem_events.post(msg.SerializeAsString());
}

bool ipv6_loopback_available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = test_support::free_tcp_port_pair();
        ASSERT_NE(port, 0);
        advert_port = test_support::free_udp_port();
        ASSERT_NE(advert_port, 0);
        engine.set_setting("modemServerMsDmtAdvertDest",
                           "127.0.0.1:" + std::to_string(advert_port));
        engine.set_setting("ms110aSpeedTx", "600L");
        // What an earlier test's server logged is not this test's.
        net_test::take_log();
    }
    void TearDown() override {
        server.reset();
        bus::set_debug_enabled(false);
    }

    void start(const std::string& protocol, const std::string& address = "127.0.0.1",
               std::chrono::milliseconds advert_period = 2000ms,
               std::chrono::milliseconds vanished_client_bound = 60s) {
        server = std::make_unique<ModemDataServerWin32>(address, port, protocol, "ULM",
                                                        short_pause, advert_period,
                                                        vanished_client_bound);
    }

    socket_client control(const std::string& address = "127.0.0.1") {
        return socket_client::connect_to(address, port + 1);
    }
    // A control client of a fresh server, past MS-DMT's three greetings.
    socket_client greeted_control(const std::string& protocol) {
        start(protocol);
        socket_client client = control();
        if (client.valid() && protocol == "MS-DMT") {
            std::string greeting;
            EXPECT_TRUE(client.read_until(greeting, [](const std::string& r) {
                return r == "MODEM READY\nMODEM READY\nMODEM READY\n";
            }));
        }
        return client;
    }
    socket_client data(const std::string& address = "127.0.0.1") {
        return socket_client::connect_to(address, port);
    }

    fake_engine engine;
    log_watch log;
    int port = 0;
    int advert_port = 0;
    std::unique_ptr<ModemDataServerWin32> server;
};

}  // namespace

// ---- Listening ----

TEST_F(ServerTest, Ipv4AddressListensOnBothPortsAndReportsStartAndExit) {
    // Start, exit and each listen are notices for debugging.
    bus::set_debug_enabled(true);
    test_support::console_capture console_err(true);
    start("AF-DM");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(d.valid());
    EXPECT_TRUE(log.wait_for("Error converting listen address 127.0.0.1 to in6_addr, trying v4"));
    EXPECT_TRUE(log.wait_for("v4 CONTROL Socket successfully binded.."));
    server.reset();
    const std::string err = console_err.text();
    EXPECT_NE(err.find("Modem Server Started...\n"), std::string::npos);
    EXPECT_NE(err.find("Modem Server Exited...\n"), std::string::npos);
    EXPECT_NE(err.find("CTRL calling InitAndListen with port " + std::to_string(port + 1)),
              std::string::npos);
    EXPECT_NE(err.find("DATA calling InitAndListen with port " + std::to_string(port)),
              std::string::npos);
    EXPECT_TRUE(c.ended_by_server());
}

TEST_F(ServerTest, Ipv6LoopbackServesAnIpv6Client) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 loopback here";
    start("AF-DM", "::1");
    socket_client c = control("::1");
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(c.send_text("vr?"));
    std::string reply;
    EXPECT_TRUE(c.read_until(reply, [](const std::string& r) { return r.find('\n') != r.npos; }));
    EXPECT_EQ(reply, "Version: ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)\n");
    EXPECT_TRUE(log.has("v6 CONTROL Socket successfully binded.."));
}

TEST_F(ServerTest, MappedAddressIsOneIpv6SocketServingIpv4Clients) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "no IPv6 here";
    start("AF-DM", "::ffff:127.0.0.1");
    socket_client c = control("127.0.0.1");
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(c.send_text("radio"));
    std::string reply;
    EXPECT_TRUE(c.read_until(reply, [](const std::string& r) { return r == "RADIO?\n"; }));
    EXPECT_TRUE(log.has("v6 CONTROL Socket successfully created.."));
    EXPECT_FALSE(log.has("trying v4"));
}

TEST_F(ServerTest, AnAddressOfNeitherKindFallsBackToLoopback) {
    start("AF-DM", "bad-address");
    socket_client c = control("127.0.0.1");
    ASSERT_TRUE(c.valid());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(::getpeername(c.fd(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(log.wait_for("[ERROR]"));
    EXPECT_TRUE(log.has("Error converting listen address bad-address to in_addr"));
    EXPECT_TRUE(log.has("Specified listen addresss could not be used, using 127.0.0.1"));
}

TEST_F(ServerTest, APortInUseIsRetriedUntilItIsFree) {
    int blocker = test_support::bind_loopback(SOCK_STREAM, port + 1);
    ASSERT_GE(blocker, 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    test_support::console_capture console_err(true);
    start("AF-DM");
    EXPECT_TRUE(log.wait_for("control listener on port " + std::to_string(port + 1) +
                             " could not be set up, retrying", 2));
    // The window is told once, with the reason, however often it retries.
    const std::string failure = "control listener on port " + std::to_string(port + 1) +
                                " could not be set up (Address already in use), retrying";
    std::vector<DecoderMsg> told;
    auto take_told = [&] {
        std::string entry;
        while (!mailbox::decodermsg_stub.empty()) {
            mailbox::decodermsg_stub.get(entry);
            told.emplace_back().ParseFromString(entry);
        }
    };
    ASSERT_TRUE(wait_until([&] {
        take_told();
        return !told.empty();
    }));
    EXPECT_TRUE(log.wait_for("could not be set up, retrying", 3));
    take_told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].type(), MODEM_SERVER_LISTEN_FAILED);
    EXPECT_EQ(told[0].message(), failure);
    ::close(blocker);
    // The blocker is gone: the retry binds and serves.
    socket_client c;
    ASSERT_TRUE(wait_until([&] {
        c = control();
        if (!c.send_text("radio")) return false;
        std::string reply;
        return c.read_until(reply, [](const std::string& r) { return r == "RADIO?\n"; });
    }));
    // ... and told that it ended, by the same text.
    take_told();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].type(), MODEM_SERVER_LISTENING);
    EXPECT_EQ(told[1].message(), failure);
    server.reset();
    EXPECT_NE(console_err.text().find("bind failed with error: "),
              std::string::npos);
}

// ---- Text control ----

TEST_F(ServerTest, SilentMsDmtClientIsGreetedThreeTimesAndGetsStatusAndSpeed) {
    // The notice of the speed sent is for debugging.
    bus::set_debug_enabled(true);
    start("MS-DMT");
    socket_client c = control();
    ASSERT_TRUE(c.valid());
    std::string received;
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) {
        return r == "MODEM READY\nMODEM READY\nMODEM READY\n";
    }));
    post_status(MODEM_STAT_PTT_ON);
    received.clear();
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) {
        return r == "STATUS:TX:TRANSMIT\n";
    }));

    test_support::console_capture console;
    server->SetSpeed("1200L");
    received.clear();
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) { return r == "1200L"; }));
    EXPECT_NE(console.text().find("sending current speed 1200L to client\n"),
              std::string::npos);

    ASSERT_TRUE(c.send_text("cmd:data rate:?\r\n"));
    received.clear();
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) { return r == "600L\n"; }));
}

TEST_F(ServerTest, SilentAfDmClientGetsNothingUntilItAsks) {
    start("AF-DM");
    socket_client c = control();
    ASSERT_TRUE(c.valid());
    // A chance for a greeting that must not come.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(c.send_text("md?\n"));
    std::string received;
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) { return r.find('\n') != r.npos; }));
    EXPECT_EQ(received, "MD ON\n");
}

TEST_F(ServerTest, ASpeedChangedBeforeTheClientComesIsReportedToIt) {
    start("AF-DM");
    server->SetSpeed("1200L");
    socket_client c = control();
    ASSERT_TRUE(c.valid());
    std::string received;
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) { return r == "1200L"; }));
}

// The control connection is a byte stream: how a client's writes fall
// into reads says nothing about where its commands end. The engine clock
// stands still while the parts are written and read, so that a loaded
// machine's late write is not taken for the pause that ends a lone command.
TEST_F(ServerTest, CommandsAreReadAsAByteStream) {
    // So that an unhandled command would show on the console.
    bus::set_debug_enabled(true);
    test_support::watched_clock clock;
    bus::scoped_clock use_clock{clock};
    const struct {
        const char* protocol;
        std::vector<std::string> writes;
        std::string replies;
    } cases[] = {
        // One command written in two parts is one command.
        {"MS-DMT", {"cmd:data r", "ate:?\r\n"}, "600L\n"},
        {"AF-DM", {"m", "d?", "\n"}, "MD ON\n"},
        // Two commands in one write both run, in order.
        {"AF-DM", {"md off\r\nmd?\r\n"}, "MD OFF\nMD OFF\n"},
        {"MS-DMT", {"cmd:data rate:?\ncmd:data rate:?\n"}, "600L\n600L\n"},
        // MS-DMT commands back to back without line ends.
        {"MS-DMT", {"cmd:data rate:?CMD:DATA RATE:?"}, "600L\n600L\n"},
        // A lone command without a line end is taken after a short pause.
        {"AF-DM", {"radio"}, "RADIO?\n"},
        // Blank lines are no commands.
        {"AF-DM", {"\r\n\n\rradio\r\n"}, "RADIO?\n"},
    };
    test_support::console_capture console;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + ": " + c.writes.front());
        socket_client client = greeted_control(c.protocol);
        ASSERT_TRUE(client.valid());
        std::string received;
        for (const std::string& w : c.writes) {
            ASSERT_TRUE(client.send_text(w));
            std::this_thread::sleep_for(10ms);
        }
        // A last command without a line end waits for the pause; the clock
        // moves on until it is taken, whenever the server reads it.
        const bool lone_last = c.writes.back().back() != '\n';
        EXPECT_TRUE(client.read_until(received, [&](const std::string& r) {
            if (lone_last) clock.advance(150ms);
            return r.size() >= c.replies.size();
        }));
        // Nothing more comes: each command ran once.
        std::this_thread::sleep_for(250ms);
        received += client.read_available();
        EXPECT_EQ(received, c.replies);
        server.reset();
    }
    const std::string out = console.text();
    EXPECT_EQ(out.find("unhandled command"), std::string::npos) << out;
}

// A command that matches none is answered ERROR, so that the client knows
// it was not taken: a typo, or a command written in two parts so far apart
// that each part is taken alone. The commands around it run as ever.
TEST_F(ServerTest, ACommandThatMatchesNoneIsAnsweredError) {
    test_support::watched_clock clock;
    bus::scoped_clock use_clock{clock};
    const struct {
        const char* protocol;
        std::vector<std::string> writes;  // each one after the last was answered
        std::string replies;
    } cases[] = {
        {"AF-DM", {"mdx?\nmd?\n"}, "ERROR\nMD ON\n"},
        {"MS-DMT", {"cmd:bogus\r\ncmd:data rate:?\r\n"}, "ERROR\n600L\n"},
        // The first part is taken alone after the pause, then the rest.
        {"MS-DMT", {"cmd:data ra", "te:?\r\n"}, "ERROR\nERROR\n"},
        {"AF-DM", {"ra", "dio\n"}, "ERROR\nERROR\n"},
    };
    test_support::console_capture console;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + ": " + c.writes.front());
        socket_client client = greeted_control(c.protocol);
        ASSERT_TRUE(client.valid());
        std::string received;
        for (const std::string& w : c.writes) {
            ASSERT_TRUE(client.send_text(w));
            const bool lone = w.back() != '\n';
            const std::size_t before = received.size();
            EXPECT_TRUE(client.read_until(received, [&](const std::string& r) {
                if (lone) clock.advance(150ms);
                return r.find("ERROR\n", before) != std::string::npos;
            })) << received;
        }
        EXPECT_TRUE(client.read_until(received, [&](const std::string& r) {
            return r.size() >= c.replies.size();
        }));
        std::this_thread::sleep_for(250ms);
        received += client.read_available();
        EXPECT_EQ(received, c.replies);
        server.reset();
    }
}

// "ok" without a line end, then the next command's reply: the bytes of
// each reply exactly, in the order of the commands.
TEST_F(ServerTest, ARateCommandAndASendInOneWriteBothRun) {
    engine.set_link_state(true, false);
    start("MS-DMT");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());
    server->SetMdMode(false);
    ASSERT_TRUE(log.wait_for("server accepted the client", 2));
    test_support::console_capture console;
    ASSERT_TRUE(d.send_text("payload"));
    ASSERT_TRUE(c.send_text("CMD:DATA RATE:1200S\r\nCMD:SENDBUFFER\r\ncmd:data rate:?\r\n"));
    const std::vector<EncoderMsg> sent = settled_transmissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data(), "payload");
    std::string received;
    EXPECT_TRUE(c.read_until(received, [](const std::string& r) {
        return r.find("OK1200S\n") != std::string::npos;
    })) << received;
}

// A client that sends its bytes and its send command the moment it has
// connected, before the server has taken the data connection in: the
// command waits for the connection and its bytes instead of finding an
// empty buffer.
TEST_F(ServerTest, BytesSentRightAfterConnectingAreTakenBySend) {
    engine.set_link_state(true, false);
    test_support::console_capture console;
    for (const auto& [protocol, send] :
         {std::pair{"MS-DMT", "CMD:SENDBUFFER\r\n"}, std::pair{"AF-DM", "send\n"}}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(protocol) + " round " + std::to_string(round));
            start(protocol);
            socket_client d = data();
            socket_client c = control();
            ASSERT_TRUE(d.valid() && c.valid());
            ASSERT_TRUE(d.send_text("payload"));
            ASSERT_TRUE(c.send_text(send));
            const std::vector<EncoderMsg> sent = settled_transmissions();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data(), "payload");
            EXPECT_FALSE(log.has("nothing was buffered to send"));
            server.reset();
        }
    }
}

TEST_F(ServerTest, AnOverlongCommandIsDroppedAndTheNextOneRuns) {
    start("AF-DM");
    socket_client c = control();
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(c.send_text(std::string(20000, 'x') + "\nradio\n"));
    std::string reply;
    EXPECT_TRUE(c.read_until(reply, [](const std::string& r) { return r == "RADIO?\n"; }))
        << reply;
    EXPECT_TRUE(log.wait_for("CONTROL: a command of more than 8192 bytes without a line end, "
                             "dropped up to its line end"));
    EXPECT_EQ(log.count("without a line end"), 1);
}

// ---- Raw data ----

TEST_F(ServerTest, ClientBytesWaitForSendAndDecodedDataReachesTheDataClient) {
    // The notice of the bytes taken is for debugging.
    bus::set_debug_enabled(true);
    engine.set_link_state(true, false);
    start("AF-DM");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());
    ASSERT_TRUE(log.wait_for("server accepted the client", 2));
    test_support::console_capture console;
    ASSERT_TRUE(d.send_text("hello"));
    // "send" waits until the data worker has buffered the bytes.
    ASSERT_TRUE(c.send_text("send\n"));
    std::vector<EncoderMsg> sent;
    ASSERT_TRUE(wait_until([&] {
        sent = take_transmissions();
        return !sent.empty();
    }));
    EXPECT_NE(console.text().find("From client: 5 bytes\n"),
              std::string::npos);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data(), "hello");
    EXPECT_TRUE(sent[0].eom());
    EXPECT_TRUE(sent[0].som());

    post_decoded("decoded");
    std::string received;
    EXPECT_TRUE(d.read_until(received, [](const std::string& r) { return r == "decoded"; }));
}

TEST_F(ServerTest, SendRightAfterTheDataSendsAllOfIt) {
    // As clients do: the bytes on the data connection, then at once the
    // command on the control one, which another thread serves.
    engine.set_link_state(true, false);
    start("AF-DM");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());
    // Both served: the data connection is its worker's when "send" comes.
    ASSERT_TRUE(log.wait_for("server accepted the client", 2));
    test_support::console_capture console;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // Larger than one read of the data worker.
        const std::string payload(20000, static_cast<char>('a' + round % 26));
        ASSERT_TRUE(d.send_text(payload));
        ASSERT_TRUE(c.send_text("send\n"));
        const std::vector<EncoderMsg> sent = settled_transmissions();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data(), payload);
    }
}

// A client that answers a message as soon as it has it: the modem ended
// the reception (a status every quarter second while it lasted, then its
// end) before the message's bytes went to the client, so the send goes out
// and is not answered BUSY for a reception that is over.
TEST_F(ServerTest, ASendRightAfterAReceivedMessageGoesOut) {
    struct Case {
        const char* protocol;
        const char* send;
    };
    int served = 0;
    for (const Case& c : {Case{"MS-DMT", "CMD:SENDBUFFER\n"}, Case{"AF-DM", "send\n"}}) {
        SCOPED_TRACE(c.protocol);
        engine.set_link_state(true, false);
        start(c.protocol);
        socket_client control_client = control();
        socket_client data_client = data();
        ASSERT_TRUE(control_client.valid() && data_client.valid());
        served += 2;
        ASSERT_TRUE(log.wait_for("server accepted the client", served));
        for (int i = 0; i < 12; ++i) post_status(MODEM_STAT_RECEIVE);
        post_status(MODEM_STAT_IDLE);
        post_decoded("message");
        std::string received;
        ASSERT_TRUE(data_client.read_until(received,
                                           [](const std::string& r) { return r == "message"; }));

        ASSERT_TRUE(data_client.send_text("reply"));
        ASSERT_TRUE(control_client.send_text(c.send));
        const std::vector<EncoderMsg> sent = settled_transmissions();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].data(), "reply");
        EXPECT_EQ(control_client.read_available().find("BUSY"), std::string::npos);
        server.reset();
        take_transmissions();
    }
}

TEST_F(ServerTest, DecodedDataWaitsForTheNextDataClient) {
    start("MS-DMT");
    post_decoded("kept ");
    post_decoded("");
    post_decoded("for later");
    // The data worker gathers while it waits for a client.
    ASSERT_TRUE(wait_until([] { return mailbox::data_modem_server_decodermsg.empty(); }));
    socket_client d = data();
    ASSERT_TRUE(d.valid());
    std::string received;
    EXPECT_TRUE(d.read_until(received, [](const std::string& r) { return r == "kept for later"; }));
}

// One client per port: a second one is refused at once, with a reason
// line on a text control port, and the first goes on as if nothing
// happened; its bytes go out alone and only it receives what is decoded.
TEST_F(ServerTest, ASecondClientIsRefusedWhileTheFirstIsServed) {
    engine.set_link_state(true, false);
    start("MS-DMT");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());
    ASSERT_TRUE(greeted(c));
    ASSERT_TRUE(log.wait_for("server accepted the client", 2));
    test_support::console_capture console;
    const std::string first(100, '1');
    ASSERT_TRUE(d.send_text(first));

    socket_client c2 = control();
    socket_client d2 = data();
    ASSERT_TRUE(c2.valid() && d2.valid());
    d2.send_text(std::string(50, '2'));
    EXPECT_EQ(read_to_end(c2), "ERROR: another client is connected\n");
    EXPECT_EQ(read_to_end(d2), "");
    EXPECT_TRUE(log.wait_for("data port " + std::to_string(port) +
                             ": refused a connection from 127.0.0.1:"));
    EXPECT_TRUE(log.wait_for("control port " + std::to_string(port + 1) +
                             ": refused a connection from 127.0.0.1:"));

    ASSERT_TRUE(c.send_text("cmd:sendbuffer\r\n"));
    const std::vector<EncoderMsg> sent = settled_transmissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data(), first);

    post_decoded("for the first");
    std::string received;
    EXPECT_TRUE(d.read_until(received, [](const std::string& r) { return r == "for the first"; }));
}

// Clients that come and go, and a program that keeps knocking while one is
// served, write nothing on the console with debug off: what the server does
// is in the log, and the refusals there are one text, whatever port the
// knocking came from, so that the console counts them instead of repeating.
TEST_F(ServerTest, ClientChurnIsQuietOnTheConsole) {
    test_support::console_capture console_err(true);
    test_support::console_capture console_out;
    start("MS-DMT");
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        socket_client c = control();
        socket_client d = data();
        ASSERT_TRUE(c.valid() && d.valid());
        ASSERT_TRUE(greeted(c));
        socket_client knock = control();
        ASSERT_TRUE(knock.valid());
        ASSERT_EQ(read_to_end(knock), "ERROR: another client is connected\n");
        c.close();
        d.close();
        ASSERT_TRUE(log.wait_for("S5066-CTRL: ctrl handler returned", round + 1));
    }
    server.reset();
    EXPECT_EQ(console_err.text(), "");
    EXPECT_EQ(console_out.text(), "");
    const std::vector<std::string> refusals = log.from("refused a connection");
    ASSERT_EQ(refusals.size(), static_cast<std::size_t>(rounds));
    for (const std::string& r : refusals) EXPECT_EQ(r, refusals.front());
}

// A port probe, or a program that keeps trying, never disturbs the client
// served; the refusals are logged once, then counted.
TEST_F(ServerTest, ProbesWhileAClientIsServedAreRefusedAndCounted) {
    start("AF-DM");
    socket_client c = control();
    ASSERT_TRUE(c.valid());
    ASSERT_TRUE(log.wait_for("server accepted the client"));
    for (int i = 0; i < 20; ++i) {
        socket_client probe = control();
        ASSERT_TRUE(probe.valid());
        ASSERT_EQ(read_to_end(probe), "ERROR: another client is connected\n") << i;
    }
    ASSERT_TRUE(c.send_text("md?\n"));
    std::string reply;
    EXPECT_TRUE(c.read_until(reply, [](const std::string& r) { return r == "MD ON\n"; })) << reply;
    c.close();
    EXPECT_TRUE(log.wait_for("control port " + std::to_string(port + 1) +
                             ": 20 connections were refused while the client was served"));
    EXPECT_EQ(log.count("refused a connection from"), 1);
    // The port is free again.
    socket_client next = control();
    ASSERT_TRUE(next.send_text("radio\n"));
    reply.clear();
    EXPECT_TRUE(next.read_until(reply, [](const std::string& r) { return r == "RADIO?\n"; }));
}

// What a client left behind goes with it: the next client neither sends
// the bytes the last one wrote nor receives what was decoded for it.
TEST_F(ServerTest, TheNextClientDoesNotSendWhatTheLastOneLeft) {
    engine.set_link_state(true, false);
    start("AF-DM");
    test_support::console_capture console;
    {
        socket_client c = control();
        socket_client d = data();
        ASSERT_TRUE(c.valid() && d.valid());
        ASSERT_TRUE(log.wait_for("server accepted the client", 2));
        ASSERT_TRUE(d.send_text("left behind"));
    }
    // The bytes are read before the end of the stream, so they are always
    // in the buffer when the client is found gone.
    ASSERT_TRUE(log.wait_for("client gone: dropped 11 bytes it had not sent"));

    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());
    ASSERT_TRUE(c.send_text("send\n"));
    std::string reply;
    EXPECT_TRUE(c.read_until(reply, [](const std::string& r) { return r == "ERROR\n"; })) << reply;
    EXPECT_TRUE(take_transmissions().empty());
}

// A client that closes and connects again at once lands on the same
// listener: it is served, never reset.
TEST_F(ServerTest, ImmediateReconnectsAreServedNotReset) {
    start("AF-DM");
    for (int round = 0; round < 30; ++round) {
        socket_client c = control();
        socket_client d = data();
        ASSERT_TRUE(c.valid() && d.valid()) << round;
        ASSERT_TRUE(c.send_text("radio\n")) << round;
        std::string reply;
        ASSERT_TRUE(c.read_until(reply, [](const std::string& r) { return r == "RADIO?\n"; }))
            << "round " << round << ": " << reply;
        const std::string decoded = "round " + std::to_string(round);
        post_decoded(decoded);
        std::string received;
        ASSERT_TRUE(d.read_until(received, [&](const std::string& r) { return r == decoded; }))
            << "round " << round << ": " << received;
    }
}

TEST_F(ServerTest, ClientDataPastTheBoundEndsTheDataConnection) {
    start("AF-DM");
    socket_client d = data();
    ASSERT_TRUE(d.valid());
    const std::string chunk(65536, 'x');
    // The connection ends once the buffered data would pass the bound.
    for (int i = 0; i < 17; ++i) {
        if (!d.send_text(chunk)) break;
    }
    EXPECT_TRUE(d.ended_by_server());
    EXPECT_TRUE(log.wait_for("client data would take the transmit buffer past 1048576 bytes"));
}

// ---- Clients that stop reading ----

namespace {

// Feeds decoded data in blocks of `block` bytes to a data client that
// never reads until the data worker is held in its send: it then stops
// taking the next block off the queue. The pass or failure of a test never
// rests on this wait; it only stops the feeding.
void fill_until_the_data_worker_is_held(std::size_t block) {
    for (int n = 0; n < 400; ++n) {
        post_decoded(std::string(block, static_cast<char>('a' + n % 26)));
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (!mailbox::data_modem_server_decodermsg.empty()) {
            if (std::chrono::steady_clock::now() > end) return;
            std::this_thread::sleep_for(1ms);
        }
    }
}

void drop_decoded() {
    std::string discarded;
    while (!mailbox::data_modem_server_decodermsg.empty()) {
        mailbox::data_modem_server_decodermsg.get(discarded);
    }
}

// Deletes the server on a thread of its own: true when that ended before
// the hang guard.
bool stops_in_time(std::unique_ptr<ModemDataServerWin32>& server) {
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([doomed = server.release(), stopped] {
        delete doomed;
        stopped->set_value();
    }).detach();
    return done.wait_for(test_support::hang_guard) == std::future_status::ready;
}

}  // namespace

// The data connection's sends hold no lock that a reset needs: "cmd:kill
// tx", "reset" and STOP are answered while the data worker is held by a
// client that reads nothing, and the modem is reset.
TEST_F(ServerTest, ADataClientThatStopsReadingHoldsUpNoReset) {
    ModemDataServerCtrlMsg stop;
    stop.set_type(STOP);
    const struct {
        const char* protocol;
        std::string command;
        std::string answer;  // empty: a STOP event frame
    } cases[] = {
        {"MS-DMT", "cmd:kill tx\r\n", "OK\n"},
        {"AF-DM", "reset\n", "RESET\n"},
        {"STANAG-5066", socket_client::header(stop.ByteSizeLong()) + stop.SerializeAsString(), ""},
    };
    test_support::console_capture console;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        start(c.protocol);
        socket_client control_client = control();
        socket_client stuck = socket_client::connect_to("127.0.0.1", port, 4096);
        ASSERT_TRUE(control_client.valid() && stuck.valid());
        fill_until_the_data_worker_is_held(ModemDataServer::buffer_limit);
        const std::size_t aborts_before = engine.aborts().size();

        ASSERT_TRUE(control_client.send_text(c.command));
        if (c.answer.empty()) {
            std::string frame;
            ModemDataServerEventMsg event;
            ASSERT_TRUE(control_client.read_frame(frame));
            ASSERT_TRUE(event.ParseFromString(frame));
            EXPECT_EQ(event.type(), STOP);
        } else {
            std::string reply;
            EXPECT_TRUE(control_client.read_until(reply, [&](const std::string& r) {
                return r.find(c.answer) != std::string::npos;
            })) << reply;
        }
        EXPECT_EQ(engine.aborts().size(), aborts_before + 3);
        // Nor does the held send hold up the server's end.
        ASSERT_TRUE(stops_in_time(server));
        drop_decoded();
    }
}

// What was decoded for a data client that stopped reading goes with it.
TEST_F(ServerTest, TheNextDataClientDoesNotReceiveWhatTheLastOneLeft) {
    start("STANAG-5066");
    test_support::console_capture console;
    {
        socket_client stuck = socket_client::connect_to("127.0.0.1", port, 4096);
        ASSERT_TRUE(stuck.valid());
        fill_until_the_data_worker_is_held(200000);
        drop_decoded();
    }
    ASSERT_TRUE(log.wait_for("decoded bytes it had not taken"));
    socket_client next = data();
    ASSERT_TRUE(next.valid());
    post_decoded("fresh");
    std::string frame;
    ASSERT_TRUE(next.read_frame(frame));
    EXPECT_EQ(frame, "fresh");
}

namespace {

bool same_endpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    return false;
}

// The server's end of `client`'s connection once the server has taken it,
// found among the descriptors of this process, which the server shares;
// -1 when none.
int server_end_of(const socket_client& client) {
    sockaddr_storage mine{};
    sockaddr_storage server{};
    socklen_t length = sizeof mine;
    if (::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &length) != 0) return -1;
    length = sizeof server;
    if (::getpeername(client.fd(), reinterpret_cast<sockaddr*>(&server), &length) != 0) return -1;
    int found = -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == client.fd()) continue;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        sockaddr_storage peer{};
        sockaddr_storage local{};
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        if (same_endpoint(peer, mine) && same_endpoint(local, server)) {
            found = fd;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// A client that vanishes (a link that drops: no end of stream, no reset)
// frees either port within about a minute, whether or not data to it is
// unacknowledged: keepalive covers a quiet connection, the user time-out
// one with data on the way.
TEST_F(ServerTest, AClientsConnectionIsBoundedToAboutAMinuteOfSilence) {
    for (const char* protocol : {"MS-DMT", "STANAG-5066"}) {
        SCOPED_TRACE(protocol);
        server = std::make_unique<ModemDataServerWin32>("127.0.0.1", port, protocol, "ULM",
                                                        short_pause);
        socket_client c = control();
        socket_client d = data();
        ASSERT_TRUE(c.valid() && d.valid());
        for (const socket_client* client : {&c, &d}) {
            // The server sets its options right after it has taken the
            // connection: looked at until they are there.
            int fd = -1;
            unsigned int user_timeout_ms = 0;
            socklen_t length = sizeof user_timeout_ms;
            ASSERT_TRUE(wait_until([&] {
                fd = server_end_of(*client);
                return fd >= 0 &&
                       ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms,
                                    &length) == 0 &&
                       user_timeout_ms != 0;
            }));
            int keepalive = 0;
            int idle = 0;
            int interval = 0;
            int probes = 0;
            length = sizeof keepalive;
            ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &length), 0);
            ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &length);
            ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &length);
            ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &length);
            EXPECT_EQ(user_timeout_ms, 60000u);
            EXPECT_NE(keepalive, 0);
            EXPECT_LE(idle + interval * probes, 60);
        }
        server.reset();
    }
}

// A client that takes nothing the server sends (gone without a word, or
// stuck) lets its port go once the bound has passed, though keepalive
// never probes while data to it waits; the next client is served.
TEST_F(ServerTest, ADataClientThatTakesNothingIsLetGoAfterTheBound) {
    start("STANAG-5066", "127.0.0.1", 2000ms, 2s);
    test_support::console_capture console;
    socket_client stuck = socket_client::connect_to("127.0.0.1", port, 4096);
    ASSERT_TRUE(stuck.valid());
    // Decoded data keeps coming while the worker takes it, until the stuck
    // client, which stays connected and never reads, has been let go.
    const auto end = std::chrono::steady_clock::now() + test_support::hang_guard;
    bool let_go = false;
    for (int n = 0; !let_go && std::chrono::steady_clock::now() < end; ++n) {
        if (mailbox::data_modem_server_decodermsg.empty()) {
            post_decoded(std::string(200000, static_cast<char>('a' + n % 26)));
        }
        std::this_thread::sleep_for(50ms);
        let_go = log.has("decoded bytes it had not taken");
    }
    ASSERT_TRUE(let_go);
    socket_client next = data();
    ASSERT_TRUE(next.valid());
    post_decoded("fresh");
    // On a loaded machine the bound may pass before the feeding above
    // stopped: what was decoded after the stuck client left comes first.
    std::string received;
    std::string frame;
    while (received.size() < 5 || received.compare(received.size() - 5, 5, "fresh") != 0) {
        ASSERT_TRUE(next.read_frame(frame));
        received += frame;
    }
}

// Frames of every size to a STANAG-5066 client that reads nothing: the
// server stops wherever its send is held, the frame header included.
TEST_F(ServerTest, StanagShutdownIsNeverHeldByAClientThatDoesNotRead) {
    test_support::console_capture console;
    for (const std::size_t frame : {std::size_t{200000}, ModemDataServer::buffer_limit}) {
        SCOPED_TRACE(frame);
        start("STANAG-5066");
        socket_client stuck = socket_client::connect_to("127.0.0.1", port, 4096);
        ASSERT_TRUE(stuck.valid());
        fill_until_the_data_worker_is_held(frame);
        ASSERT_TRUE(stops_in_time(server));
        drop_decoded();
    }
}

// At most a frame, or 300 s of air time at the current speed, waits for the
// transmitter; a frame past that is refused by ending the data connection.
TEST_F(ServerTest, StanagFramesPastFiveMinutesOfAirTimeAreRefused) {
    test_support::watched_clock clock;
    bus::scoped_clock use_clock{clock};
    start("STANAG-5066");
    server->SetSpeed("2400S");
    // 30,000 bytes at 2400 bit/s: 100 s each, with its preamble about 101 s.
    const std::string frames[] = {std::string(30000, '1'), std::string(30000, '2'),
                                  std::string(30000, '3')};
    test_support::console_capture console;
    socket_client d = data();
    ASSERT_TRUE(d.valid());
    for (const std::string& f : frames) ASSERT_TRUE(d.send_frame(f));
    EXPECT_TRUE(d.ended_by_server());
    EXPECT_TRUE(log.wait_for("S5066-DATA: a frame of 30000 bytes would queue more than 300 s "
                             "of transmission, refused: closing the data connection"));
    std::vector<EncoderMsg> sent = take_transmissions();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data(), frames[0]);
    EXPECT_EQ(sent[1].data(), frames[1]);

    // Once that is on the air, the client may queue again.
    clock.advance(203s);
    socket_client again = data();
    ASSERT_TRUE(again.valid());
    ASSERT_TRUE(again.send_frame(frames[2]));
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : take_transmissions()) sent.push_back(m);
        return sent.size() == 3;
    }));
    EXPECT_EQ(sent[2].data(), frames[2]);
}

// STOP takes what was queued off the air: the next small frame is taken,
// though the estimate of the slow frame before it ran for hours.
TEST_F(ServerTest, StopClearsTheQueuedAirTime) {
    test_support::watched_clock clock;
    bus::scoped_clock use_clock{clock};
    ModemDataServerCtrlMsg stop;
    stop.set_type(STOP);
    test_support::console_capture console;
    start("STANAG-5066");
    server->SetSpeed("75L");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());
    // About 53 minutes at 75 bit/s: taken, as nothing waits before it.
    const std::string slow(30000, 's');
    ASSERT_TRUE(d.send_frame(slow));
    std::vector<EncoderMsg> sent;
    ASSERT_TRUE(wait_until([&] {
        for (EncoderMsg& m : take_transmissions()) sent.push_back(std::move(m));
        return sent.size() == 1;
    }));
    ASSERT_TRUE(c.send_frame(stop.SerializeAsString()));
    std::string frame;
    ASSERT_TRUE(c.read_frame(frame));
    ASSERT_TRUE(d.send_frame("short"));
    ASSERT_TRUE(wait_until([&] {
        for (EncoderMsg& m : take_transmissions()) sent.push_back(std::move(m));
        return sent.size() == 2;
    }));
    EXPECT_EQ(sent[1].data(), "short");
    EXPECT_FALSE(log.has("would queue more than 300 s"));
}

// Frames a client queued go out after its connection ends, so their air
// time still counts: a client refused for the bound that connects again, a
// client that closes and comes back, or a bare connect and close on the
// control port, queues nothing past it.
TEST_F(ServerTest, QueuedAirTimeOutlivesTheConnectionThatQueuedIt) {
    test_support::watched_clock clock;
    bus::scoped_clock use_clock{clock};
    enum class between { refused_and_back, closed_and_back, control_visit };
    const struct {
        const char* name;
        between what;
    } cases[] = {{"refused, then back", between::refused_and_back},
                 {"closed, then back", between::closed_and_back},
                 {"a control connection came and went", between::control_visit}};
    // 30,000 bytes at 2400 bit/s: about 101 s each with the preamble.
    const std::string frame(30000, 'f');
    test_support::console_capture console;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start("STANAG-5066");
        server->SetSpeed("2400S");
        socket_client d = data();
        ASSERT_TRUE(d.valid());
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(d.send_frame(frame));
        switch (c.what) {
        case between::refused_and_back:
            ASSERT_TRUE(d.send_frame(frame));
            ASSERT_TRUE(d.ended_by_server());
            d = data();
            break;
        case between::closed_and_back: {
            std::size_t sent = 0;
            ASSERT_TRUE(wait_until([&] { return (sent += take_transmissions().size()) == 2; }));
            d.close();
            d = data();
            break;
        }
        case between::control_visit: {
            socket_client visitor = control();
            ASSERT_TRUE(visitor.valid());
            ASSERT_TRUE(log.wait_for("server accepted the client", 2));
            visitor.close();
            ASSERT_TRUE(log.wait_for("S5066-CTRL: ctrl handler returned"));
            break;
        }
        }
        ASSERT_TRUE(d.valid());
        // Still about 202 s queued: one more frame passes 300 s.
        d.send_frame(frame);
        EXPECT_TRUE(d.ended_by_server());
        EXPECT_TRUE(log.wait_for("S5066-DATA: a frame of 30000 bytes would queue more than 300 s",
                                 c.what == between::refused_and_back ? 2 : 1));
        server.reset();
        take_transmissions();
        net_test::take_log();
        log = log_watch();
    }
}

// ---- STANAG-5066 framing ----

TEST_F(ServerTest, StanagBadLengthsEndTheConnection) {
    start("STANAG-5066");
    for (const uint32_t length : {0u, 1048577u}) {
        socket_client d = data();
        ASSERT_TRUE(d.valid());
        ASSERT_TRUE(d.send_text(socket_client::header(length)));
        EXPECT_TRUE(d.ended_by_server()) << length;
    }
    EXPECT_TRUE(log.wait_for("S5066-FRAME: recvFramed bad length=0 raw=0x0"));
    if (htonl(1) != 1) {
        EXPECT_TRUE(log.wait_for("S5066-FRAME: recvFramed bad length=1048577 raw=0x1001000"));
    }
}

TEST_F(ServerTest, StanagLargestFrameIsOneTransmissionAtOnceEvenWhileBusy) {
    engine.set_link_state(false, false);
    start("STANAG-5066");
    socket_client d = data();
    ASSERT_TRUE(d.valid());
    std::string payload(1048576, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    test_support::console_capture console;
    ASSERT_TRUE(d.send_frame(payload));
    std::vector<EncoderMsg> sent;
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : take_transmissions()) sent.push_back(m);
        return !sent.empty();
    }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), ENC_MIL_STD_188_110);
    EXPECT_EQ(sent[0].subtype(), 23);
    EXPECT_TRUE(sent[0].eom());
    EXPECT_TRUE(sent[0].som());
    EXPECT_EQ(sent[0].data(), payload);
}

TEST_F(ServerTest, StanagControlAndDataFrames) {
    bus::set_debug_enabled(true);
    start("STANAG-5066");
    socket_client c = control();
    socket_client d = data();
    ASSERT_TRUE(c.valid() && d.valid());

    // TRANSMIT gets no answer; the next request's answer is the first frame.
    ModemDataServerCtrlMsg transmit;
    transmit.set_type(TRANSMIT);
    ASSERT_TRUE(c.send_frame(transmit.SerializeAsString()));
    ModemDataServerCtrlMsg state;
    state.set_type(GET_MODEM_STATE);
    ASSERT_TRUE(c.send_frame(state.SerializeAsString()));
    std::string frame;
    ASSERT_TRUE(c.read_frame(frame));
    ModemDataServerEventMsg event;
    ASSERT_TRUE(event.ParseFromString(frame));
    EXPECT_EQ(event.type(), GET_MODEM_STATE);
    EXPECT_EQ(event.modem_state(), MODEM_IDLE);

    // A status event goes out unasked.
    post_status(MODEM_STAT_PTT_ON);
    ASSERT_TRUE(c.read_frame(frame));
    ASSERT_TRUE(event.ParseFromString(frame));
    EXPECT_EQ(event.modem_state(), MODEM_TRANSMIT);

    test_support::console_capture console;
    post_decoded("abc");
    post_decoded("def");
    ASSERT_TRUE(d.read_frame(frame));
    const std::string out = console.text();
    // Both messages may or may not have been gathered in one pass.
    if (frame == "abc") {
        std::string second;
        ASSERT_TRUE(d.read_frame(second));
        frame += second;
    }
    EXPECT_EQ(frame, "abcdef");
    EXPECT_EQ(out.find("S5066-DATA"), std::string::npos) << "the log has it";
    EXPECT_TRUE(log.has("S5066-DATA: delivering "));
}

// A program that knocks at the STANAG-5066 ports in a loop: with debug off
// nothing reaches the console (no line of its own, and no warning or error
// in the log, which the console takes); with debug on the connection's
// lines are in the log, with no empty line anywhere.
TEST_F(ServerTest, StanagConnectionsOpenedAndClosedStayOffTheConsole) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        bus::set_debug_enabled(debug);
        start("STANAG-5066");
        ASSERT_TRUE(log.wait_for("Server listening", 2));
        // The server's start (its listen address warning among them) is not
        // the connections'.
        const std::size_t at_start = log.from("").size();
        std::vector<std::string> lines;
        std::string out;
        std::string err;
        {
            test_support::console_capture console_out;
            test_support::console_capture console_err(true);
            for (int round = 0; round < 3; ++round) {
                for (const bool data_port : {true, false}) {
                    socket_client client = data_port ? data() : control();
                    ASSERT_TRUE(client.valid());
                    ASSERT_TRUE(log.wait_for("server accepted the client", 2 * round + 1 + !data_port));
                }
                // The workers have taken the ends and listen again.
                ASSERT_TRUE(log.wait_for("Server listening", 2 * round + 4));
            }
            server.reset();
            out = console_out.text();
            err = console_err.text();
        }
        const std::vector<std::string> all = log.from("");
        lines.assign(all.begin() + static_cast<std::ptrdiff_t>(at_start), all.end());
        if (!debug) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, "");
            for (const std::string& l : lines) {
                EXPECT_FALSE(bus::console_filter::is_warning_or_error(l)) << l;
            }
        } else {
            EXPECT_EQ(out, "") << "connection lines go to the log";
            EXPECT_EQ(err.find("\n\n"), std::string::npos) << err;
            EXPECT_FALSE(err.starts_with("\n")) << err;
            EXPECT_TRUE(log.has("S5066-DATA: DataIOStanag5066 ENTER"));
            EXPECT_TRUE(log.has("S5066-DATA: EXIT: recvFramed failed / connection closed"));
            // The window's bridge writes each log line through the console
            // filter.
            test_support::console_capture console(true);
            for (const std::string& l : lines) bus::write_console_log_line(l);
            const std::string shown = console.text();
            EXPECT_EQ(shown.find("\n\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find("S5066-DATA"), std::string::npos) << shown;
        }
        log = log_watch();
        net_test::take_log();
    }
}

TEST_F(ServerTest, StanagHeaderOrPayloadCutShortEndsTheConnection) {
    start("STANAG-5066");
    {
        socket_client d = data();
        ASSERT_TRUE(d.valid());
        ASSERT_TRUE(d.send_text(std::string("\0\0", 2)));
        ::shutdown(d.fd(), SHUT_WR);
        EXPECT_TRUE(d.ended_by_server());
    }
    EXPECT_TRUE(log.wait_for("S5066-FRAME: recvFramed header read failed at 2/4 n=0"));
    {
        socket_client c = control();
        ASSERT_TRUE(c.valid());
        ASSERT_TRUE(c.send_text(socket_client::header(10) + "abc"));
        ::shutdown(c.fd(), SHUT_WR);
        EXPECT_TRUE(c.ended_by_server());
    }
    EXPECT_TRUE(log.wait_for("S5066-FRAME: recvFramed payload read failed at 3/10 n=0"));
    EXPECT_TRUE(log.wait_for("S5066-CTRL: recvFramed failed, client disconnected"));
}

// A program that writes junk at the STANAG-5066 ports: each mistake ends
// its connection and stays in the log, but with debug off none reaches the
// console (the window's bridge writes every log line through its filter):
// they were warnings and errors, one or more for every connection.
TEST_F(ServerTest, StanagClientMistakesStayInTheLogAndOffTheConsoleWithDebugOff) {
    test_support::watched_clock clock;
    bus::scoped_clock use_clock{clock};
    bus::set_debug_enabled(false);
    start("STANAG-5066");
    server->SetSpeed("2400S");
    int listening = 2;
    ASSERT_TRUE(log.wait_for("Server listening", listening));
    const std::size_t at_start = log.from("").size();
    const auto served_and_ended = [&](socket_client& client, const std::string& bytes,
                                      bool close_after) {
        ASSERT_TRUE(client.valid());
        ASSERT_TRUE(client.send_text(bytes));
        if (close_after) ::shutdown(client.fd(), SHUT_WR);
        EXPECT_TRUE(client.ended_by_server());
        client.close();
        ASSERT_TRUE(log.wait_for("Server listening", ++listening));
    };
    {
        socket_client d = data();
        served_and_ended(d, socket_client::header(0), false);
    }
    {
        socket_client d = data();
        served_and_ended(d, std::string("\0\0", 2), true);
    }
    {
        socket_client c = control();
        served_and_ended(c,
                         socket_client::header(4) + std::string(4, '\xff') +
                             socket_client::header(10) + "abc",
                         true);
    }
    {
        // 30,000 bytes at 2400 bit/s: about 101 s each; the third passes 300 s.
        const std::string frame = socket_client::header(30000) + std::string(30000, 'f');
        socket_client d = data();
        served_and_ended(d, frame + frame + frame, false);
    }
    for (const char* text : {"S5066-FRAME: recvFramed bad length=0 raw=0x0",
                             "S5066-FRAME: recvFramed header read failed at 2/4 n=0",
                             "failed to parse STANAG-5066 control message",
                             "S5066-FRAME: recvFramed payload read failed at 3/10 n=0",
                             "S5066-CTRL: recvFramed failed, client disconnected",
                             "S5066-DATA: a frame of 30000 bytes would queue more than 300 s"}) {
        EXPECT_TRUE(log.wait_for(text)) << text;
    }
    const std::vector<std::string> all = log.from("");
    test_support::console_capture console(true);
    for (std::size_t i = at_start; i < all.size(); ++i) bus::write_console_log_line(all[i]);
    EXPECT_EQ(console.text(), "");
}

TEST_F(ServerTest, AClientThatLeavesWhileTheServerSendsDoesNotEndTheProcess) {
    start("STANAG-5066");
    {
        socket_client d = data();
        ASSERT_TRUE(d.valid());
        // Wait until the data worker serves this client, then leave while a
        // megabyte goes out to it.
        test_support::console_capture console;
        ASSERT_TRUE(wait_until([] { return mailbox::data_modem_server_decodermsg.empty(); }));
        post_decoded(std::string(600000, 'z'));
        std::string head;
        d.read_exactly(head, 4);
        // Unread data makes the close a reset.
    }
    // The next client is served, whether the server had noticed the last
    // one leave or not when it came.
    socket_client next = data();
    ASSERT_TRUE(next.valid());
    ASSERT_TRUE(log.wait_for("server accepted the client", 2));
    post_decoded("still here");
    std::string frame;
    ASSERT_TRUE(next.read_frame(frame));
    EXPECT_EQ(frame, "still here");
}

TEST_F(ServerTest, RandomBytesNeverCrashTheServer) {
    std::mt19937 random(105);
    test_support::console_capture console;
    test_support::console_capture console_err(true);
    for (const char* protocol : {"AF-DM", "MS-DMT", "STANAG-5066"}) {
        start(protocol);
        for (int round = 0; round < 8; ++round) {
            socket_client c = control();
            socket_client d = data();
            ASSERT_TRUE(c.valid() && d.valid());
            for (int burst = 0; burst < 4; ++burst) {
                std::string noise(random() % 64 + 1, '\0');
                for (char& ch : noise) ch = static_cast<char>(random());
                if (random() % 3 == 0) noise = socket_client::header(random() % 40) + noise;
                c.send_text(noise);
                d.send_text(noise);
            }
            net_test::take_log();
            take_transmissions();
        }
        server.reset();
    }
    // Still serving after all that.
    start("AF-DM");
    socket_client c = control();
    ASSERT_TRUE(c.send_text("radio"));
    std::string reply;
    EXPECT_TRUE(c.read_until(reply, [](const std::string& r) { return r == "RADIO?\n"; }));
}
