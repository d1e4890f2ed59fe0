// The STANAG-5066 exchange of the modem data server as tshark sees it on
// the loopback interface. Runs only where tshark is installed and may
// capture there; skipped with the reason otherwise.
//
// What it shows: every TCP stream of both ports is a sequence of frames, a
// 4-byte big-endian length and that many bytes, with nothing left over; and
// tshark's STANAG 5066 SIS dissector, forced on both ports, claims none of
// the packets. The framing is a length before a protobuf payload, not the
// SIS of STANAG 5066 Annex A (no 0x90 0xEB sync): the check only proves
// that it is not taken for SIS.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decodermsg.pb.h"
#include "fake_engine.h"
#include "loopback_ports.h"
#include "modemdataserverctrlmsg.pb.h"
#include "net/modem_data_server_win32.h"
#include "socket_client.h"

extern char** environ;

using namespace std::chrono_literals;
using test_support::socket_client;

namespace {

std::string tshark_path() {
    for (const char* path : {"/usr/bin/tshark", "/usr/local/bin/tshark"})
        if (::access(path, X_OK) == 0) return path;
    return "";
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tshark run whose standard output and error go to files.
class tshark_run {
public:
    tshark_run(const std::string& tshark, const std::vector<std::string>& args,
               const std::string& out, const std::string& err) {
        std::vector<std::string> all{tshark};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, all[0].c_str(), &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~tshark_run() { stop(); }

    bool started() const { return pid_ > 0; }
    // Whether the process has ended (then it is reaped).
    bool ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    // Interrupts the capture and waits for the process.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGINT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// One captured TCP segment with its payload.
struct segment {
    int from = 0;
    int to = 0;
    std::string protocols;
    std::string payload;
};

std::string from_hex(std::string hex) {
    std::string out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// The lines "src<TAB>dst<TAB>protocols<TAB>payload" tshark has printed.
std::vector<segment> segments(const std::string& printed) {
    std::vector<segment> out;
    std::istringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) f.push_back(field);
        if (f.size() < 4 || f[3].empty()) continue;
        segment s;
        s.from = std::atoi(f[0].c_str());
        s.to = std::atoi(f[1].c_str());
        s.protocols = f[2];
        s.payload = from_hex(f[3]);
        out.push_back(s);
    }
    return out;
}

// The frames of one direction's byte stream; false when the stream does not
// end on a frame boundary or a length is out of 1..1048576.
bool frames_of(const std::string& stream, std::vector<std::string>& frames) {
    std::size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 4) return false;
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(stream[at + i]); };
        const std::size_t length = std::size_t{b(0)} << 24 | std::size_t{b(1)} << 16 |
                                   std::size_t{b(2)} << 8 | b(3);
        if (length < 1 || length > 1048576 || stream.size() - at - 4 < length) return false;
        frames.push_back(stream.substr(at + 4, length));
        at += 4 + length;
    }
    return true;
}

TEST(ModemDataServerCapture, Stanag5066FramesAreLengthsAndPayloadsAndNotSis) {
    const std::string tshark = tshark_path();
    if (tshark.empty()) GTEST_SKIP() << "tshark is not installed: the capture check is skipped";

    const int port = test_support::free_tcp_port_pair();
    ASSERT_NE(port, 0);
    const std::string dir = ::testing::TempDir();
    const std::string out = dir + "capture_" + std::to_string(::getpid()) + ".txt";
    const std::string err = out + ".err";
    const int probe_port = test_support::free_udp_port();
    ASSERT_NE(probe_port, 0);
    const std::string filter = "tcp port " + std::to_string(port) + " or tcp port " +
                               std::to_string(port + 1) + " or udp port " +
                               std::to_string(probe_port);
    tshark_run capture(tshark,
                       {"-i", "lo", "-l", "-n", "-f", filter, "-d",
                        "tcp.port==" + std::to_string(port) + ",s5066sis", "-d",
                        "tcp.port==" + std::to_string(port + 1) + ",s5066sis", "-T", "fields",
                        "-e", "tcp.srcport", "-e", "tcp.dstport", "-e", "frame.protocols", "-e",
                        "tcp.payload"},
                       out, err);
    ASSERT_TRUE(capture.started());
    // tshark loads every dissector before it captures, which on a busy
    // machine takes far longer than the exchange itself.
    const auto start_guard = std::chrono::steady_clock::now() + 6 * test_support::hang_guard;
    while (read_all(err).find("Capturing on") == std::string::npos) {
        if (capture.ended())
            GTEST_SKIP() << "tshark may not capture on the loopback interface here: " << read_all(err);
        ASSERT_LT(std::chrono::steady_clock::now(), start_guard) << read_all(err);
        std::this_thread::sleep_for(5ms);
    }
    const auto guard = std::chrono::steady_clock::now() + test_support::hang_guard;
    // The capture is running once a probe datagram shows up in its output.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(probe_port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (read_all(out).empty()) {
        ::sendto(probe, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (capture.ended())
            GTEST_SKIP() << "tshark may not capture on the loopback interface here: " << read_all(err);
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "tshark shows nothing: " << read_all(err);
        std::this_thread::sleep_for(20ms);
    }
    ::close(probe);

    net_test::fake_engine engine;
    auto server = std::make_unique<ModemDataServerWin32>("127.0.0.1", port, "STANAG-5066", "ULM",
                                                         20ms, 2000ms);
    socket_client control = socket_client::connect_to("127.0.0.1", port + 1);
    socket_client data = socket_client::connect_to("127.0.0.1", port);
    ASSERT_TRUE(control.valid() && data.valid());

    const std::vector<std::string> sent{std::string(10, 'a'), std::string(1000, 'b'),
                                        std::string(70000, 'c')};
    for (const std::string& s : sent) ASSERT_TRUE(data.send_frame(s));
    ModemDataServerCtrlMsg state;
    state.set_type(GET_MODEM_STATE);
    ASSERT_TRUE(control.send_frame(state.SerializeAsString()));
    std::string reply;
    ASSERT_TRUE(control.read_frame(reply));
    DecoderMsg decoded;
    decoded.set_type(DEC_MIL_STD_188_110);
    decoded.set_message("abc");
    mailbox::data_modem_server_decodermsg.post(decoded.SerializeAsString());
    std::string delivered;
    ASSERT_TRUE(data.read_frame(delivered));
    EXPECT_EQ(delivered, "abc");

    // The four directions as tshark printed them, once all of it is there.
    std::map<std::string, std::string> streams;
    std::vector<segment> seen;
    const auto complete = [&] {
        seen = segments(read_all(out));
        streams.clear();
        for (const segment& s : seen) {
            const bool to_server = s.to == port || s.to == port + 1;
            const int server_port = to_server ? s.to : s.from;
            streams[std::string(server_port == port ? "data" : "control") +
                    (to_server ? " in" : " out")] += s.payload;
        }
        std::vector<std::string> frames;
        return frames_of(streams["data in"], frames) && frames.size() == sent.size() &&
               frames_of(streams["data out"], frames) && !streams["data out"].empty() &&
               !streams["control in"].empty() && !streams["control out"].empty();
    };
    while (!complete()) {
        ASSERT_LT(std::chrono::steady_clock::now(), guard)
            << "tshark did not show the whole exchange; it showed " << seen.size() << " segments";
        std::this_thread::sleep_for(20ms);
    }
    capture.stop();
    server.reset();

    for (const auto& [direction, stream] : streams) {
        std::vector<std::string> frames;
        EXPECT_TRUE(frames_of(stream, frames)) << direction << ": not whole frames";
        if (direction == "data in") EXPECT_EQ(frames, sent);
        if (direction == "data out") EXPECT_EQ(frames, std::vector<std::string>{"abc"});
        if (direction == "control in")
            EXPECT_EQ(frames, std::vector<std::string>{state.SerializeAsString()});
    }
    for (const segment& s : seen)
        EXPECT_EQ(s.protocols.find("s5066sis"), std::string::npos)
            << "taken for STANAG 5066 SIS: " << s.protocols;
    std::remove(out.c_str());
    std::remove(err.c_str());
}

}  // namespace
