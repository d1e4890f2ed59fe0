#pragma once
// Two stations on the simulated air, each a whole engine in a process of its
// own (air_station.cpp), their sound cards joined by a socket pair. A test or
// benchmark drives each station through its standard input and waits for
// the lines it prints; nothing here waits on time.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sanitizer_threads.h"

namespace air {

// The line a station prints at its end when no thread but the main one is
// left.
inline std::string only_main_thread() {
    return "THREADS " + std::to_string(1 + sanitizer_threads);
}

// One station process and the lines it printed.
class station {
public:
    // `program`: the air_station binary; `air_fd` its end of the air,
    // `other_fd` the other station's end (closed in the child).
    station(const std::string& program, const std::string& dir, int air_fd, int other_fd,
            const std::vector<std::string>& options) {
        int to_child[2];
        int from_child[2];
        // Close-on-exec: the other station must not hold this one's pipes open.
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        std::vector<std::string> args{program, dir, std::to_string(air_fd)};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[0]);
            ::close(to_child[1]);
            ::close(from_child[0]);
            ::close(from_child[1]);
            ::close(other_fd);
            // The engine writes its debug log into the working folder.
            if (::chdir(dir.c_str()) != 0) std::_Exit(126);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            std::_Exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        input_ = to_child[1];
        reader_ = std::thread([this, fd = from_child[0]] { read_lines(fd); });
    }
    ~station() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    station(const station&) = delete;
    station& operator=(const station&) = delete;

    // Sends one command and waits for the first line after it that starts
    // with `answer`; returns that line, or "" when the station ended first.
    std::string run(const std::string& command, const std::string& answer) {
        size_t from;
        {
            std::lock_guard<std::mutex> guard(lock_);
            from = lines_.size();
        }
        const std::string text = command + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return "";
        }
        return wait_from(from, answer);
    }
    // Waits for a line that starts with `prefix`, from the first line on.
    std::string wait_for(const std::string& prefix) { return wait_from(0, prefix); }
    // Waits for a line that holds `text`; its index, or -1 when the station
    // ended first.
    int wait_for_text(const std::string& text) {
        std::unique_lock<std::mutex> lock(lock_);
        int found = -1;
        changed_.wait(lock, [&] {
            for (size_t i = 0; i < lines_.size(); ++i) {
                if (lines_[i].find(text) != std::string::npos) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }

    // Waits for the first line `wanted` accepts; that line, or "" when the
    // station ended first.
    std::string wait_for_line(const std::function<bool(const std::string&)>& wanted) {
        std::unique_lock<std::mutex> lock(lock_);
        std::string found;
        changed_.wait(lock, [&] {
            for (const auto& line : lines_) {
                if (wanted(line)) {
                    found = line;
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }

    // Waits for the first line at or after index `from` that `wanted`
    // accepts; its index, or -1 when the station ended first.
    int wait_for_match(const std::function<bool(const std::string&)>& wanted, size_t from = 0) {
        std::unique_lock<std::mutex> lock(lock_);
        int found = -1;
        changed_.wait(lock, [&] {
            for (size_t i = from; i < lines_.size(); ++i) {
                if (wanted(lines_[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }

    // Stops the station and returns its exit code (-1: killed), once every
    // line it printed is read.
    int finish() {
        const std::string quit = "quit\n";
        if (::write(input_, quit.data(), quit.size()) < 0) {
            // It ended already; its exit code says how.
        }
        ::close(input_);
        input_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        // Its last lines may still be on their way through the pipe.
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return ended_; });
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    // The lines from index `from` on.
    std::vector<std::string> lines_from(size_t from) {
        std::lock_guard<std::mutex> guard(lock_);
        if (from >= lines_.size()) return {};
        return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
    }
    size_t line_count() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_.size();
    }
    // Index of the first line at or after `from` that starts with `prefix`, or -1.
    int index_of(const std::string& prefix, int from = 0) {
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines_.size(); ++i) {
            if (lines_[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        }
        return -1;
    }
    int count(const std::string& prefix) {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
            return l.rfind(prefix, 0) == 0;
        }));
    }
    std::string dump() {
        std::string out;
        for (const auto& l : lines()) out += l + "\n";
        return out;
    }

private:
    std::string wait_from(size_t from, const std::string& prefix) {
        std::unique_lock<std::mutex> lock(lock_);
        std::string found;
        changed_.wait(lock, [&] {
            for (size_t i = from; i < lines_.size(); ++i) {
                if (lines_[i].rfind(prefix, 0) == 0) {
                    found = lines_[i];
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }
    void read_lines(int fd) {
        FILE* in = ::fdopen(fd, "r");
        char buf[4096];
        std::string line;
        while (in && std::fgets(buf, sizeof buf, in)) {
            line += buf;
            if (line.back() != '\n') continue;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
            line.clear();
            changed_.notify_all();
        }
        if (in) std::fclose(in);
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int input_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// Two stations on one air path, each with its store in a folder of its own
// under a temporary folder that goes with the pair.
class pair {
public:
    pair(const std::string& program, const std::vector<std::string>& a_options,
         const std::vector<std::string>& b_options)
        : base_(std::filesystem::temp_directory_path() /
                ("air_" + std::to_string(::getpid()) + "_" + std::to_string(serial()))) {
        std::filesystem::create_directories(base_ / "a");
        std::filesystem::create_directories(base_ / "b");
        int air[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, air) != 0) throw std::runtime_error("socketpair");
        a_ = std::make_unique<station>(program, (base_ / "a").string(), air[0], air[1], a_options);
        b_ = std::make_unique<station>(program, (base_ / "b").string(), air[1], air[0], b_options);
        ::close(air[0]);
        ::close(air[1]);
    }
    ~pair() {
        a_.reset();
        b_.reset();
        // AIR_KEEP set: the stores and the engines' debug logs stay, to
        // follow a failure back.
        if (std::getenv("AIR_KEEP") != nullptr) {
            std::fprintf(stderr, "kept %s\n", base_.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    // Both engines run and the air carries samples.
    bool start() {
        if (a_->wait_for("READY").empty() || b_->wait_for("READY").empty()) return false;
        return !a_->run("go", "AIR").empty() && !b_->run("go", "AIR").empty();
    }

    station& a() { return *a_; }
    station& b() { return *b_; }

private:
    static int serial() {
        static int n = 0;
        return n++;
    }

    std::filesystem::path base_;
    std::unique_ptr<station> a_;
    std::unique_ptr<station> b_;
};

}  // namespace air
