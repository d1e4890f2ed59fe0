// The whole program's memory while local programs churn on the modem data
// server's ports: its resident size before, during and after one client
// connecting and closing as fast as it can, then 50 clients connecting in
// a loop and writing random bytes. The program runs as a child process
// with its window on the offscreen platform, as it would on a desktop
// (every log line goes to the window's log view).
//
//   client_churn_memory_bench [--seconds S] [--seed N] [--protocol P]
//                             [--program PATH] [--debug 0|1]
//
// S: length of each churn phase (default 60). N: the junk clients' seed
// (default: a fresh one, printed). P: the server's protocol ("MS-DMT",
// "AF-DM", "STANAG-5066", or "all" for each in turn, the default). PATH:
// the program to measure (default: the one built with this benchmark), so
// that an older build can be measured the same way. --debug 1 runs the
// program with debug on (off by default, as a station runs).
//
// Each run ends with what the program wrote on its console (standard output
// and error apart, and the empty lines among them): a local program that
// knocks at the ports must not fill a journal or a disk.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "net/loopback_ports.h"
#include "socket_client.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using test_support::socket_client;

namespace {

constexpr const char* null_pcm_config = R"(pcm.ulmar_test {
    type null
}
pcm.default {
    type null
}
)";

struct options {
    int seconds = 60;
    unsigned seed = std::random_device{}();
    std::string protocol = "all";
    std::string program = ULMAR_PROGRAM;
    bool debug = false;
};

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--seconds") o.seconds = std::max(1, std::atoi(value.c_str()));
        if (name == "--seed") o.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        if (name == "--protocol") o.protocol = value;
        if (name == "--program") o.program = value;
        if (name == "--debug") o.debug = value == "1";
    }
    return o;
}

// The child's resident set in MB; 0 once it is gone.
double rss_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// What the program wrote on one console stream.
struct console_count {
    std::atomic<long long> bytes{0};
    std::atomic<long long> empty_lines{0};
};

// Reads a pipe to its end so the child never blocks on its console; tells
// when the engine and bridge are built.
void drain(int fd, std::atomic<bool>* started, console_count* count) {
    static const std::string marker = "setting fullscreen flag";
    std::string tail;
    char buffer[65536];
    char last = '\n';
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        count->bytes += n;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && last == '\n') ++count->empty_lines;
            last = buffer[i];
        }
        if (started && !*started) {
            tail.append(buffer, static_cast<std::size_t>(n));
            if (tail.find(marker) != std::string::npos) *started = true;
            if (tail.size() > 4096) tail.erase(0, tail.size() - 64);
        }
    }
    ::close(fd);
}

// Samples the child's size every second while `running`; keeps the largest.
struct sampler {
    pid_t pid;
    std::atomic<bool> running{true};
    double peak = 0;
    std::thread thread;

    explicit sampler(pid_t p) : pid(p), thread([this] {
        while (running) {
            peak = std::max(peak, rss_mb(pid));
            std::this_thread::sleep_for(200ms);
        }
    }) {}
    double stop() {
        running = false;
        thread.join();
        return peak;
    }
};

// One client that connects and closes as fast as it can, on both ports in
// turn. Returns how many connections it made.
long connect_close_loop(int port, steady::time_point end) {
    long count = 0;
    while (steady::now() < end) {
        const int fd = socket_client::try_connect("127.0.0.1", port + static_cast<int>(count % 2));
        if (fd >= 0) {
            ::close(fd);
            ++count;
        }
    }
    return count;
}

// A client that connects, writes random bytes (sometimes none, sometimes a
// line end, sometimes a frame header), may read, and closes, in a loop.
long junk_loop(int port, unsigned seed, steady::time_point end) {
    std::mt19937 random(seed);
    long count = 0;
    while (steady::now() < end) {
        socket_client c(socket_client::try_connect("127.0.0.1", port + static_cast<int>(random() % 2)));
        if (!c.valid()) continue;
        ++count;
        const int bursts = static_cast<int>(random() % 4);
        for (int b = 0; b < bursts; ++b) {
            std::string noise(random() % 512, '\0');
            for (char& ch : noise) ch = static_cast<char>(random());
            if (random() % 3 == 0) noise += "\r\n";
            if (random() % 5 == 0) noise = socket_client::header(random() % 64) + noise;
            if (!c.send_text(noise)) break;
        }
        if (random() % 4 == 0) c.read_available();
        if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
    }
    return count;
}

void phase_report(const char* name, long connections, double peak, pid_t pid) {
    std::printf("%-34s %9ld connections   peak %7.1f MB   at end %7.1f MB\n", name, connections,
                peak, rss_mb(pid));
    std::fflush(stdout);
}

// What one run of the program wrote on its console.
struct console_figures {
    double out_mb = 0;
    double err_mb = 0;
    long long empty_lines = 0;
};

// One run of the program with the server on `protocol`; 0 when it ran.
int run_one(const options& o, const std::string& protocol, console_figures& console) {
    std::printf("program %s\nprotocol %s, %d s per phase, junk seed %u, debug %s\n",
                o.program.c_str(), protocol.c_str(), o.seconds, o.seed, o.debug ? "on" : "off");

    const fs::path root = fs::temp_directory_path() / ("ulmar_churn_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* dir : {"data", "config", "cache", "runtime", "work"})
        fs::create_directories(root / dir);
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(root / "asound.conf") << null_pcm_config;

    const int port = net::free_loopback_port_pair();
    const int advert = net::free_loopback_udp_port();
    if (port == 0 || advert == 0 ||
        !shell::store_engine_settings(QString::fromStdString((root / "data").string()), {},
                                      {{"nossModemServerPort", std::to_string(port)},
                                       {"modemServerMsDmtAdvertDest",
                                        "127.0.0.1:" + std::to_string(advert)},
                                       {"modemDataServerProtocol", protocol},
                                       {"enableDebug", o.debug ? "1" : "0"}},
                                      true)) {
        std::fprintf(stderr, "could not prepare the program's settings\n");
        return 1;
    }

    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        const std::pair<const char*, fs::path> vars[] = {
            {"XDG_DATA_HOME", root / "data"},       {"XDG_CONFIG_HOME", root / "config"},
            {"XDG_CACHE_HOME", root / "cache"},     {"XDG_RUNTIME_DIR", root / "runtime"},
            {"ALSA_CONFIG_PATH", root / "asound.conf"}};
        for (const auto& [name, value] : vars) ::setenv(name, value.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QUICK_BACKEND", "software", 1);
        if (::chdir((root / "work").c_str()) != 0) ::_exit(127);
        ::execl(o.program.c_str(), o.program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    std::atomic<bool> started{false};
    console_count out_count;
    console_count err_count;
    std::thread out_reader(drain, out_pipe[0], nullptr, &out_count);
    std::thread err_reader(drain, err_pipe[0], &started, &err_count);

    int result = 0;
    const auto give_up = steady::now() + 60s;
    while (!started && steady::now() < give_up) std::this_thread::sleep_for(50ms);
    bool listening = false;
    while (started && !listening && steady::now() < give_up) {
        socket_client probe(socket_client::try_connect("127.0.0.1", port + 1));
        listening = probe.valid();
        if (!listening) std::this_thread::sleep_for(50ms);
    }
    if (!listening) {
        std::fprintf(stderr, "the program did not start its data server\n");
        result = 1;
    } else {
        // The window and the engine settle before the first figure.
        std::this_thread::sleep_for(5s);
        const double before = rss_mb(pid);
        std::printf("%-34s %7.1f MB\n", "before", before);

        sampler loop_sampler(pid);
        const long loops = connect_close_loop(port, steady::now() + std::chrono::seconds(o.seconds));
        phase_report("one client, connect/close loop", loops, loop_sampler.stop(), pid);

        sampler junk_sampler(pid);
        std::vector<std::thread> clients;
        std::vector<long> counts(50, 0);
        const auto end = steady::now() + std::chrono::seconds(o.seconds);
        for (int i = 0; i < 50; ++i) {
            clients.emplace_back([&, i] { counts[static_cast<std::size_t>(i)] = junk_loop(port, o.seed + static_cast<unsigned>(i), end); });
        }
        for (std::thread& t : clients) t.join();
        long junk = 0;
        for (long c : counts) junk += c;
        phase_report("50 junk clients", junk, junk_sampler.stop(), pid);

        // What the program still holds once the clients have stopped.
        sampler after_sampler(pid);
        std::this_thread::sleep_for(10s);
        const double after_peak = after_sampler.stop();
        const double after = rss_mb(pid);
        std::printf("%-34s %7.1f MB   (peak while idle %.1f MB)\n", "after 10 s idle", after,
                    after_peak);
        std::printf("%-34s %+7.1f MB\n", "after - before", after - before);
    }

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out_reader.join();
    err_reader.join();
    std::error_code ec;
    fs::remove_all(root, ec);
    console.out_mb = static_cast<double>(out_count.bytes) / 1e6;
    console.err_mb = static_cast<double>(err_count.bytes) / 1e6;
    console.empty_lines = out_count.empty_lines + err_count.empty_lines;
    std::printf("%-34s %7.2f MB   (standard output %.2f MB, standard error %.2f MB, %lld "
                "empty lines)\n\n",
                "console output", console.out_mb + console.err_mb, console.out_mb, console.err_mb,
                console.empty_lines);
    std::fflush(stdout);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse(argc, argv);
    std::vector<std::string> protocols;
    if (o.protocol == "all") {
        protocols = {"MS-DMT", "AF-DM", "STANAG-5066"};
    } else {
        protocols = {o.protocol};
    }
    std::vector<console_figures> figures(protocols.size());
    int result = 0;
    for (std::size_t i = 0; i < protocols.size(); ++i)
        result |= run_one(o, protocols[i], figures[i]);
    std::printf("console output per protocol (debug %s, %d s per phase, junk seed %u)\n",
                o.debug ? "on" : "off", o.seconds, o.seed);
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        std::printf("  %-12s %8.2f MB   %lld empty lines\n", protocols[i].c_str(),
                    figures[i].out_mb + figures[i].err_mb, figures[i].empty_lines);
    }
    return result;
}
