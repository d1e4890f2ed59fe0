#pragma once
// Test services written in Python (the remote HF site, the report capture
// service) run as child processes; plus `line_record`, a thread-safe record of
// text lines that tests wait on (peer output, console lines, log lines).

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bus/registry.h"

namespace net_test {

class line_record {
public:
    void add(const std::string& line) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        }
        changed_.notify_all();
    }
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) { add(line); };
    }
    // The first line from index `from` on that contains `text`; waits up to
    // `limit` of real time for it. Empty when none came.
    std::string wait_for(const std::string& text, std::size_t from = 0,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(lock_);
        std::string found;
        changed_.wait_for(lock, limit, [&] { return find(text, from, found); });
        return found;
    }
    // Waits until `n` lines contain `text`; true when they did in time.
    bool wait_count(const std::string& text, std::size_t n,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, limit, [&] {
            std::size_t seen = 0;
            for (const auto& line : lines_) seen += line.find(text) != std::string::npos;
            return seen >= n;
        });
    }
    std::size_t count(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t n = 0;
        for (const auto& line : lines_) n += line.find(text) != std::string::npos;
        return n;
    }
    std::size_t size() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_.size();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    bool find(const std::string& text, std::size_t from, std::string& found) {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                found = lines_[i];
                return true;
            }
        }
        return false;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Collects every line posted on the `log` mailbox, from a thread of its own.
class log_watch {
public:
    log_watch() : thread_([this] { run(); }) {}
    ~log_watch() {
        stop_ = true;
        mailbox::log.notify();
        thread_.join();
    }
    line_record& lines() { return lines_; }

private:
    void run() {
        while (!stop_) {
            std::string line;
            while (!mailbox::log.empty()) {
                mailbox::log.get(line);
                lines_.add(line);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::atomic<bool> stop_{false};
    line_record lines_;
    std::thread thread_;
};

// A Python script of the tests run under Debian's python3, reached through
// its standard input and output; it writes "port N" first.
class python_child {
public:
    python_child(const char* script, std::vector<std::string> args) {
        std::vector<std::string> argv_text{ULMAR_SYSTEM_PYTHON3, script};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            ::close(to_child[1]);
            ::close(from_child[0]);
            std::vector<char*> argv;
            for (auto& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ULMAR_SYSTEM_PYTHON3, argv.data());
            _exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        in_ = fdopen(to_child[1], "w");
        out_ = fdopen(from_child[0], "r");
        reader_ = std::thread([this] {
            char buffer[1 << 16];
            std::string partial;
            while (fgets(buffer, sizeof buffer, out_)) {
                partial += buffer;
                if (!partial.empty() && partial.back() == '\n') {
                    partial.pop_back();
                    output_.add(partial);
                    partial.clear();
                }
            }
        });
        const std::string line = output_.wait_for("port ");
        if (line.empty()) throw std::runtime_error(std::string(script) + " did not start");
        port_ = std::stoi(line.substr(5));
    }
    ~python_child() {
        command("quit");
        std::fclose(in_);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        reader_.join();
        std::fclose(out_);
    }
    python_child(const python_child&) = delete;
    python_child& operator=(const python_child&) = delete;

    int port() const { return port_; }

    void command(const std::string& line) {
        std::fputs((line + "\n").c_str(), in_);
        std::fflush(in_);
    }
    // Sends and waits until the peer has sent it.
    void send_and_wait(const std::string& line) {
        const std::size_t mark = output_.size();
        const std::string verb = line.substr(0, line.find(' '));
        command(line);
        output_.wait_for("done " + verb, mark);
    }
    line_record& output() { return output_; }

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    int port_ = 0;
    line_record output_;
    std::thread reader_;
};

#ifdef ULMAR_SITE_PEER_SCRIPT
// The remote HF site of the websocket tests (tests/net/remote_site_peer.py).
class site_peer : public python_child {
public:
    site_peer(const std::string& cert, const std::string& key, const std::string& login)
        : python_child(ULMAR_SITE_PEER_SCRIPT, {cert, key, login}) {}
    std::string uri() const { return "wss://127.0.0.1:" + std::to_string(port()); }
};
#endif

// The next message of `box`, waiting up to `limit` of real time; empty when
// none came.
inline std::string take(mailbox::mailbox& box, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (box.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string msg;
    box.get(msg);
    return msg;
}

inline std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace net_test
