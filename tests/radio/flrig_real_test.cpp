// The flrig driver against the real flrig, started in its test mode (no
// transceiver) under a virtual X server, with its settings in a temporary
// folder. flrig serves XML-RPC on its default port 12345; only 127.0.0.1
// is used.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "drivers/flrig.h"
#include "keying_fakes.h"

// Starts a real flrig on an X server of its own and sends it a run of the driver's requests, to
// show that the two understand each other. RealFlrig spawns the processes in its constructor and
// ends them in its destructor, so an early return from the test cleans up as well. The test first
// makes sure that nothing else holds the port, then starts flrig, waits until the port accepts,
// and only then opens the driver.
extern char** environ;

using namespace radio_test;

namespace {

constexpr int kFlrigPort = 12345;

bool port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// flrig and its X server, in a process group of their own so that both
// end together.
class RealFlrig {
public:
    RealFlrig() {
        // mkdtemp writes the chosen name over the six X's, so it needs a writable array and not a
        // string literal.
        char pattern[] = "/tmp/flrig-test-XXXXXX";
        home_ = ::mkdtemp(pattern);
        const std::string config = home_ + "/config";
        std::vector<std::string> args = {"xvfb-run", "-a", "flrig", "--test", "--config-dir", config};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // envText is filled completely before env takes pointers into it: a later push_back could
        // move the strings and leave those pointers dangling. The inherited HOME is left out, so
        // the temporary one is the only HOME flrig sees.
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0) envText.emplace_back(*e);
        envText.push_back("HOME=" + home_);
        std::vector<char*> env;
        for (auto& e : envText) env.push_back(e.data());
        env.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Group 0 makes the child the leader of a new group whose id equals pid_, which lets the
        // destructor signal the whole group through -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, "xvfb-run", &files, &attr, argv.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
    }
    ~RealFlrig() {
        // Without this check a failed start, with pid_ at -1, would turn -pid_ into process 1.
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    bool started() const { return pid_ > 0; }
    // Whether flrig's port accepts within `seconds` of real time.
    bool serves(int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (port_accepts(kFlrigPort)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string home_;
    pid_t pid_ = -1;
};

TEST(RealFlrig, AnswersEveryRequestTheDriverMakes) {
    if (::access("/usr/bin/flrig", X_OK) != 0 || ::access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_FAIL() << "flrig or xvfb-run not found: run scripts/install-deps.sh";
    // Checked before the start, because serves() sees only that something accepts and could not
    // tell another program from this flrig.
    if (port_accepts(kFlrigPort)) GTEST_SKIP() << "port 12345 is taken by another program";
    RealFlrig flrig;
    ASSERT_TRUE(flrig.started());
    if (!flrig.serves(60))
        GTEST_SKIP() << "flrig did not open its XML-RPC port within 60 s in this set-up";

    LogLines log;
    bus::drain(mailbox::log);
    FlRig driver;
    driver.changeRadio("127.0.0.1", kFlrigPort);
    std::map<std::string, std::string> args = {{"agc", "AGC-F"}};
    ASSERT_EQ(driver.openDriver(args), 0) << log.text();
    EXPECT_TRUE(log.has("Connected to FlRig 1.")) << log.text();
    std::string modes;
    driver.getCapModes(modes);
    EXPECT_EQ(driver.setFrequency(14074000.0, 0), 0) << log.text();
    driver.getPtt(0);
    EXPECT_EQ(driver.setPttOn(PTT_CAT_CMD, 0), 0) << log.text();
    EXPECT_EQ(driver.setPttOff(PTT_CAT_CMD, 0), 0) << log.text();
    // The results of getCapModes and getPtt are not checked above, so a failed call of theirs
    // shows only here, in the log.
    EXPECT_FALSE(log.has("call failed!")) << log.text();
    EXPECT_EQ(driver.closeDriver(), 0);
}

}  // namespace
