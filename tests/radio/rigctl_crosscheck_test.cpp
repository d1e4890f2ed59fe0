// Our command sets against an independent CAT implementation: hamlib's
// rigctl, run on the slave side of a pseudo-terminal, asked for a frequency,
// keying and a mode. The frames it writes must contain the frames our sets
// build for the same requests. A small radio on the master side answers
// rigctl's status reads so that it goes on to the requests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_set_helpers.h"
#include "pty.h"

extern char** environ;

using namespace radio_test;

namespace {

bool have_rigctl() { return ::access("/usr/bin/rigctl", X_OK) == 0; }

// What rigctl wrote, split into commands by `cut` (the length of the command
// that starts the rest, 0 while it is incomplete), while `answer` answers
// each command.
struct RigctlRun {
    std::vector<std::string> commands;
    int status = -1;
};

RigctlRun run_rigctl(const std::vector<std::string>& args,
                     const std::function<std::size_t(const std::string&)>& cut,
                     const std::function<std::string(const std::string&)>& answer) {
    Pty pty;
    std::vector<std::string> argv_text = {"rigctl", "-r", pty.path, "-s", "9600",
                                          "-C",     "retry=0", "-C", "timeout=200"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    RigctlRun run;
    const int spawned = posix_spawn(&pid, "/usr/bin/rigctl", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return run;

    std::string pending;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pending += pty.receive(256, 20);
        for (std::size_t n; (n = cut(pending)) != 0 && n <= pending.size();) {
            const std::string command = pending.substr(0, n);
            pending.erase(0, n);
            run.commands.push_back(command);
            const std::string reply = answer(command);
            if (!reply.empty()) pty.send(reply);
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
    }
    return run;
}

std::vector<std::string> hex_all(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.push_back(hex_of(bytes_of(c)));
    return out;
}

std::string built(const std::string& set_name, const Build& build, bool dataMode = true) {
    auto set = command_set(set_name);
    if (!dataMode) set->setDataModeOff();
    cmd_t out;
    build(*set, out);
    return hex_of(out);
}

struct yaesu_case {
    const char* set;
    const char* model;  // rigctl's model number
};

class YaesuCrosscheck : public ::testing::TestWithParam<yaesu_case> {};

TEST_P(YaesuCrosscheck, RigctlWritesTheFramesOurSetsBuild) {
    if (!have_rigctl()) GTEST_FAIL() << "rigctl not found: run scripts/install-deps.sh";
    const auto& c = GetParam();
    // Status and read commands get the count of bytes rigctl reads back.
    const auto answer = [](const std::string& frame) -> std::string {
        switch (static_cast<unsigned char>(frame[4])) {
        case 0xBB: return std::string(2, '\0');           // EEPROM read
        case 0xE7: case 0xF7: return std::string(1, '\xFF');  // RX / TX status
        case 0x03: return std::string("\x01\x40\x74\x00\x01", 5);  // frequency and mode
        default: return "";
        }
    };
    const auto run = run_rigctl({"-m", c.model, "F", "14074005", "T", "1", "T", "0", "M", "USB", "0"},
                                [](const std::string& p) { return p.size() >= 5 ? 5u : 0u; },
                                answer);
    const auto frames = hex_all(run.commands);
    for (const std::string& ours :
         {built(c.set, frequency(14074005.0)), built(c.set, ptt(true)), built(c.set, ptt(false)),
          built(c.set, mode("USB"), false)}) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), ours), frames.end())
            << c.set << ": " << ours << " not among rigctl's frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, YaesuCrosscheck,
                         ::testing::Values(yaesu_case{"Yaesu FT857", "1022"},
                                           yaesu_case{"Yaesu FT897", "1023"},
                                           yaesu_case{"Yaesu FT-100D", "1021"}),
                         [](const auto& info) { return std::string("hamlib") + info.param.model; });

// A CI-V radio at 0x76 (IC-7200): every frame echoed, as on a shared line;
// reads of frequency, mode and PTT answered, every other command OK.
TEST(IcomCrosscheck, RigctlWritesTheFramesOfTheIc7200Set) {
    if (!have_rigctl()) GTEST_FAIL() << "rigctl not found: run scripts/install-deps.sh";
    const auto answer = [](const std::string& frame) -> std::string {
        std::string reply = frame;
        if (frame.size() < 6 || frame[2] != '\x76') return reply;
        const std::string body = frame.substr(4, frame.size() - 5);
        const std::string from = "\xFE\xFE\xE0\x76";
        if (body == "\x03") return reply + from + std::string("\x03\x00\x40\x07\x14\x00\xFD", 7);
        if (body == "\x04") return reply + from + "\x04\x01\x02\xFD";
        if (body == std::string("\x1C\x00", 2)) return reply + from + std::string("\x1C\x00\x00\xFD", 4);
        return reply + from + "\xFB\xFD";
    };
    const auto run = run_rigctl(
        {"-m", "3061", "F", "14074000", "T", "1"},
        [](const std::string& p) { return p.find('\xFD') == std::string::npos ? 0 : p.find('\xFD') + 1; },
        answer);
    const auto frames = hex_all(run.commands);
    for (const std::string& ours : {built("Icom IC7200", frequency(14074000.0)),
                                    built("Icom IC7200", ptt(true))}) {
        EXPECT_NE(std::find(frames.begin(), frames.end(), ours), frames.end())
            << ours << " not among rigctl's frames";
    }
}

}  // namespace
