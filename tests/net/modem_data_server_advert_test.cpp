// The MS-DMT announcement: its datagram, its period on the engine clock,
// silence while a control client is served, the "bye" at the end, and no
// announcement in the other protocols or to a destination that is not one.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <memory>
#include <thread>

#include "bus/log.h"
#include "fake_engine.h"
#include "loopback_ports.h"
#include "net/modem_data_server_win32.h"
#include "socket_client.h"
#include "watched_clock.h"

using namespace std::chrono_literals;

namespace {

// Fixture for a server whose announcements are sent to a UDP socket the test itself holds. SetUp
// points the destination setting at that socket, start() brings the server up, and each test then
// moves the engine clock by hand and reads what arrives, or checks that nothing does.
class AdvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A pair is needed because the data listener takes port and the control listener port + 1.
        port = test_support::free_tcp_port_pair();
        ASSERT_NE(port, 0);
        // Port 0 lets the kernel pick a free one; bound_port() then reads it back for the setting.
        receiver = test_support::bind_loopback(SOCK_DGRAM, 0);
        ASSERT_GE(receiver, 0);
        engine.set_setting("modemServerMsDmtAdvertDest",
                           "127.0.0.1:" + std::to_string(test_support::bound_port(receiver)));
    }
    void TearDown() override {
        bus::set_debug_enabled(false);
        // The server goes before the receiver closes, so a "bye" sent on destruction still finds a
        // bound socket.
        server.reset();
        if (receiver >= 0) ::close(receiver);
        // Failure messages go to stdout too: give them back when captured.
        if (capturing_stdout) {
            const std::string out = testing::internal::GetCapturedStdout();
            if (HasFailure()) std::cerr << out;
        }
    }

    // The flag lets TearDown end the capture when a failed ASSERT leaves the test early.
    void capture_stdout() {
        testing::internal::CaptureStdout();
        capturing_stdout = true;
    }
    // Clears the flag first, so TearDown does not end the same capture a second time.
    std::string captured_stdout() {
        capturing_stdout = false;
        return testing::internal::GetCapturedStdout();
    }

    void start(const std::string& protocol) {
        server = std::make_unique<ModemDataServerWin32>("127.0.0.1", port, protocol, "ULM", 20ms,
                                                        period);
        ASSERT_TRUE(listening(2));
    }

    // Both listeners, or the n-th, are up (the period runs from then).
    bool listening(int n) {
        // The deadline runs on the real steady clock, since the engine clock moves only when a
        // test advances it.
        const auto end = std::chrono::steady_clock::now() + test_support::hang_guard;
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& l : net_test::take_log()) {
                log_lines.push_back(l);
                // The count adds up over calls: after start() has seen two lines, listening(3)
                // waits for one more listener. A test that starts a second server sets it back to
                // 0 first.
                listening_lines += l.find("Server listening") != std::string::npos;
            }
            if (listening_lines >= n) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The next datagram within `wait`, or "".
    std::string datagram(std::chrono::milliseconds wait) {
        pollfd p{receiver, POLLIN, 0};
        // Real time again: a timeout or a poll error both come back as "".
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return "";
        char buffer[2048];
        const ssize_t n = ::recv(receiver, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }
    std::string expected_datagram() { return datagram(test_support::hang_guard); }
    // A chance for a datagram that must not come.
    bool silent() { return datagram(300ms).empty(); }

    // The whole datagram, compared byte for byte, so the line breaks at the end count too.
    std::string text(const char* command) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MSDMT>\n<HEADER>\n"
                           "<POSITIONID>ULM</POSITIONID>\n<COMMAND>") +
               command + "</COMMAND>\n<LISTENIPADDRESS>127.0.0.1</LISTENIPADDRESS>\n<LISTENCMDPORT>" +
               std::to_string(port + 1) + "</LISTENCMDPORT>\n<LISTENDATAPORT>" +
               std::to_string(port) + "</LISTENDATAPORT>\n</HEADER>\n</MSDMT>\n\n";
    }

    const std::chrono::milliseconds period = 1000ms;
    test_support::watched_clock clock;
    // Declared after clock, which it refers to, so it is destroyed before it.
    bus::scoped_clock use_clock{clock};
    net_test::fake_engine engine;
    int port = 0;
    int receiver = -1;
    int listening_lines = 0;
    std::vector<std::string> log_lines;
    std::unique_ptr<ModemDataServerWin32> server;
    bool capturing_stdout = false;
};

}  // namespace

TEST_F(AdvertTest, HeloEveryPeriodWhileWaitingNoneWhileServingByeAtTheEnd) {
    // The notice of each announcement is for debugging: shown only with it on.
    bus::set_debug_enabled(true);
    capture_stdout();
    start("MS-DMT");
    EXPECT_TRUE(silent());
    clock.advance(period - 1ms);
    EXPECT_TRUE(silent()) << "not before one period";
    // 999 ms + 2 ms makes 1001 ms since the start, just past the 1000 ms period.
    clock.advance(2ms);
    EXPECT_EQ(expected_datagram(), text("helo"));
    clock.advance(period + 1ms);
    EXPECT_EQ(expected_datagram(), text("helo"));

    {
        test_support::socket_client c = test_support::socket_client::connect_to("127.0.0.1", port + 1);
        ASSERT_TRUE(c.valid());
        std::string greeting;
        // Waiting for the greeting makes sure the server is already serving this client before the
        // clock moves.
        ASSERT_TRUE(c.read_until(greeting, [](const std::string& r) { return r.size() >= 12; }));
        // Five whole periods pass, so an announcement timer still running would have come due.
        clock.advance(5 * period);
        EXPECT_TRUE(silent()) << "none while a control client is served";
    }
    // The client left: a new listener, and the period starts again.
    ASSERT_TRUE(listening(3));
    clock.advance(period + 1ms);
    EXPECT_EQ(expected_datagram(), text("helo"));

    server.reset();
    EXPECT_EQ(expected_datagram(), text("bye"));
    EXPECT_TRUE(silent());
    const std::string out = captured_stdout();
    if (HasFailure()) std::cerr << out;
    // The size is that of a "helo" datagram; the "bye" one is a byte shorter and would not match.
    EXPECT_NE(out.find(
                  "MS-DMT emulation: sendto(): sent advertisement, " +
                  std::to_string(text("helo").size()) + " bytes\n"),
              std::string::npos);
}

// The announcement's socket is opened with the server: the first "helo"
// adds no open descriptor (a long run counts them).
TEST_F(AdvertTest, TheFirstAnnouncementOpensNothing) {
    const auto open_descriptors = [] {
        // Listing the directory opens a descriptor of its own, but it is in both counts and
        // cancels out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    capture_stdout();
    start("MS-DMT");
    // Counted once both listeners are up, so the server's own sockets are already in the baseline.
    const auto before = open_descriptors();
    clock.advance(period + 1ms);
    // Receiving the datagram first ensures the second count is taken after the send.
    EXPECT_EQ(expected_datagram(), text("helo"));
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(AdvertTest, OtherProtocolsAnnounceNothing) {
    for (const char* protocol : {"AF-DM", "STANAG-5066"}) {
        // Left at 2 from the previous round, the count would let start() return before the new
        // listeners are up.
        listening_lines = 0;
        start(protocol);
        clock.advance(3 * period);
        EXPECT_TRUE(silent()) << protocol;
        server.reset();
        // Destroying the server must not send a "bye" either.
        EXPECT_TRUE(silent()) << protocol;
    }
}

TEST_F(AdvertTest, ADestinationThatIsNotOneSendsNothing) {
    for (const char* destination : {"not-an-address", "127.0.0.1", "127.0.0.1:0",
                                    "127.0.0.1:99999", "::1:5000", "127.0.0.1:5000x"}) {
        // Replaces the valid destination from SetUp, and must come before start() creates the
        // server.
        engine.set_setting("modemServerMsDmtAdvertDest", destination);
        listening_lines = 0;
        start("MS-DMT");
        clock.advance(3 * period);
        EXPECT_TRUE(silent()) << destination;
        server.reset();
        EXPECT_TRUE(silent()) << destination;
        // listening() stops taking lines once both listeners are up, so lines logged later are
        // collected here. The lines of earlier rounds stay in the list, but the expected message
        // names its destination, so they cannot match in its place.
        for (const std::string& l : net_test::take_log()) log_lines.push_back(l);
        EXPECT_TRUE(net_test::log_has(log_lines, std::string("MS-DMT announcement destination ") +
                                                     destination +
                                                     " is not an IPv4 address and port"))
            << destination;
    }
}
