#pragma once
// Running the whole program in a test: temporary per-user folders (XDG_*)
// and working directory, PortAudio on ALSA null devices, the loopback
// settings every start stores first, and the built program as a child
// process with its output captured.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "net/loopback_ports.h"
#include "portaudio_fixture.h"

namespace apptest {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Memory-backed when the system has it: the engine's first start writes
// its default settings one synced commit at a time.
inline fs::path scratch_root() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

// What a finished child process left.
struct run_result {
    int exit_code = -1;  // -1: killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// A fresh set of per-user folders and a working directory for one test.
class program_env {
public:
    program_env() {
        const std::string tag = std::to_string(::getpid()) + "_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = scratch_root() / ("ulmar_app_test_" + tag);
        fs::remove_all(root);
        data = root / "data";
        for (const auto& dir : {data, root / "config", root / "cache", root / "runtime", root / "work"})
            fs::create_directories(dir);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        work = root / "work";
        // PortAudio finds null devices on a machine without a sound card.
        std::ofstream(root / "asound.conf") << audio_test::null_pcm_config;
        vars = {{"XDG_DATA_HOME", data.string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_CACHE_HOME", (root / "cache").string()},
                {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                {"ALSA_CONFIG_PATH", (root / "asound.conf").string()},
                {"JACK_NO_START_SERVER", "1"},
                {"QT_QPA_PLATFORM", "offscreen"},
                // The offscreen platform has no OpenGL.
                {"QT_QUICK_BACKEND", "software"}};
    }
    ~program_env() {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }

    // Sets the variables in this process and enters the working directory.
    void enter() const {
        for (const auto& [name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
        fs::current_path(work);
    }

    // The settings every start stores first: the modem data server on a
    // free loopback port pair and its announcement to a free loopback port.
    void store_loopback_settings(const QString& profile = {}) const {
        const int server = net::free_loopback_port_pair();
        const int advert = net::free_loopback_udp_port();
        ASSERT_NE(server, 0);
        ASSERT_NE(advert, 0);
        ASSERT_TRUE(shell::store_engine_settings(
            QString::fromStdString(data.string()), profile,
            {{"modemServerMsDmtAdvertDest", "127.0.0.1:" + std::to_string(advert)},
             {"nossModemServerPort", std::to_string(server)}},
            true));
    }

    // Runs `program` with `args` in the working directory and these
    // variables (on top of the test's own environment). When `until` is
    // given, the child is sent `end_signal` as soon as `until` holds for
    // its output so far (standard output, standard error); at the latest
    // after `limit`.
    run_result run(const std::string& program, const std::vector<std::string>& args,
                   const std::function<bool(const std::string&, const std::string&)>& until = {},
                   std::chrono::seconds limit = std::chrono::seconds(60),
                   int end_signal = SIGTERM) const {
        int out_pipe[2], err_pipe[2];
        EXPECT_EQ(::pipe(out_pipe), 0);
        EXPECT_EQ(::pipe(err_pipe), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out_pipe[1], 1);
            ::dup2(err_pipe[1], 2);
            for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
            for (const auto& [name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
            if (::chdir(work.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        run_result r;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool terminated = false;
        bool open_out = true, open_err = true;
        while (open_out || open_err) {
            fd_set fds;
            FD_ZERO(&fds);
            if (open_out) FD_SET(out_pipe[0], &fds);
            if (open_err) FD_SET(err_pipe[0], &fds);
            timeval tv{0, 50000};
            const int ready = ::select(std::max(out_pipe[0], err_pipe[0]) + 1, &fds, nullptr,
                                       nullptr, &tv);
            char buffer[4096];
            if (ready > 0) {
                if (open_out && FD_ISSET(out_pipe[0], &fds)) {
                    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
                    if (n <= 0) open_out = false;
                    else r.out.append(buffer, static_cast<std::size_t>(n));
                }
                if (open_err && FD_ISSET(err_pipe[0], &fds)) {
                    const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
                    if (n <= 0) open_err = false;
                    else r.err.append(buffer, static_cast<std::size_t>(n));
                }
            }
            if (!terminated && ((until && until(r.out, r.err)) ||
                                std::chrono::steady_clock::now() > deadline)) {
                ::kill(pid, end_signal);
                terminated = true;
            }
        }
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        return r;
    }

    fs::path root, data, work;
    std::map<std::string, std::string> vars;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs `program` on a virtual X display of its own (without the offscreen
// platform) until a window titled "ULMAR" is mapped, when the standard
// output gets "DIALOG", or for at most a minute; then ends it.
inline run_result run_until_a_window_shows(program_env& env, const std::string& program) {
    env.vars.erase("QT_QPA_PLATFORM");
    const std::string script =
        "\"$1\" & pid=$!\n"
        "for i in $(seq 1 240); do\n"
        "  if xwininfo -root -tree 2>/dev/null | grep -q '\"ULMAR\"'; then echo DIALOG; break; fi\n"
        "  sleep 0.25\n"
        "done\n"
        "kill $pid; wait $pid\n";
    return env.run("/usr/bin/xvfb-run",
                   {"-a", "-s", "-screen 0 1024x768x24", "/bin/sh", "-c", script, "sh", program}, {},
                   std::chrono::seconds(120));
}

}  // namespace apptest
