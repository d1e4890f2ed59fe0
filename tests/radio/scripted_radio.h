#pragma once
// A transceiver played on the far side of a pseudo-terminal, for the tests
// of the command sets through the real serial CAT driver: a thread reads
// the commands the driver writes, cut at a terminator byte or by a fixed
// length, records them and sends back what the test's answer function
// gives. And the pieces around it: the driver's open arguments, and a
// ticker that moves the manual engine clock while the driver waits for a
// radio that stays silent or answers late.

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "drivers/serial_radio_driver.h"
#include "keying_fakes.h"
#include "pty.h"

namespace radio_test {

inline std::map<std::string, std::string> open_args(const std::string& port) {
    return {{"name", port},    {"baud", "9600"},  {"bits", "8"},     {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"},   {"agc", "AGC-F"},  {"init_volume", "0.5"}};
}

// Whether `done` holds within 3 s of real time (for what a scripted radio
// or a reader thread does after the call under test has returned).
inline bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether, within 3 s of real time, every byte written on either side of
// `pty` has been read and the device has answered what it read.
inline bool settled(Pty& pty) {
    return eventually([&] {
        std::lock_guard<std::mutex> turn(pty.turn);
        return pty.drained();
    });
}

class ScriptedRadio {
public:
    // The answer to one command (empty: silence).
    using Answer = std::function<std::string(const std::string& command)>;

    // Commands end with `terminator`.
    ScriptedRadio(Pty& pty, char terminator, Answer answer)
        : pty_(pty), answer_(std::move(answer)), terminator_(terminator) {
        thread_ = std::thread([this] { play(); });
    }
    // Commands are `length` bytes each.
    ScriptedRadio(Pty& pty, std::size_t length, Answer answer)
        : pty_(pty), answer_(std::move(answer)), length_(length) {
        thread_ = std::thread([this] { play(); });
    }
    ~ScriptedRadio() {
        playing_ = false;
        thread_.join();
        std::lock_guard<std::mutex> turn(pty_.turn);
        pty_.nextAnswer = bus::no_deadline;
    }
    ScriptedRadio(const ScriptedRadio&) = delete;
    ScriptedRadio& operator=(const ScriptedRadio&) = delete;

    // How long after its command each answer goes back, on the engine
    // clock (0: at once). Answers keep their order.
    std::atomic<int> lateMs{0};

    // Every command heard so far, in order.
    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> g(lock_);
        return heard_;
    }
    std::size_t count(const std::string& command) {
        std::lock_guard<std::mutex> g(lock_);
        std::size_t n = 0;
        for (const auto& c : heard_) n += c == command;
        return n;
    }
    // How often `command` was heard, once it has been heard `times` times or
    // 3 s (real time) have passed.
    std::size_t awaitCount(const std::string& command, std::size_t times) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (count(command) < times && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return count(command);
    }
    void forget() {
        std::lock_guard<std::mutex> g(lock_);
        heard_.clear();
    }
    // Waits (real time, at most 3 s) until `count` commands have been heard.
    bool awaitCommands(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> g(lock_);
                if (heard_.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    void play() {
        std::string command;
        while (playing_) {
            pty_.awaitBytes(2);
            // Everything read is answered within one turn: a ticker sees the
            // radio either before a command or after its answer went out.
            std::lock_guard<std::mutex> turn(pty_.turn);
            while (!late_.empty() && bus::now() >= late_.front().first) {
                pty_.send(late_.front().second);
                late_.pop_front();
            }
            for (std::string byte = pty_.receive(1, 0); !byte.empty(); byte = pty_.receive(1, 0)) {
                command += byte;
                const bool complete =
                    length_ ? command.size() == length_ : byte.front() == terminator_;
                if (!complete) continue;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    heard_.push_back(command);
                }
                const std::string reply = answer_(command);
                if (!reply.empty() && lateMs == 0 && late_.empty()) {
                    pty_.send(reply);
                } else if (!reply.empty()) {
                    late_.emplace_back(bus::now() + std::chrono::milliseconds(lateMs.load()),
                                       reply);
                }
                command.clear();
            }
            pty_.nextAnswer = late_.empty() ? bus::no_deadline : late_.front().first;
        }
    }

    Pty& pty_;
    Answer answer_;
    char terminator_ = 0;
    std::size_t length_ = 0;
    std::atomic<bool> playing_{true};
    std::mutex lock_;
    std::vector<std::string> heard_;
    // Answers waiting for their time (only the play thread touches it).
    std::deque<std::pair<bus::time_point, std::string>> late_;
    std::thread thread_;
};

// Moves the manual clock on while it lives, so that a driver waiting for a
// radio that never confirms gives up after its retries, but only while the
// code under test waits on the clock and nothing is under way on the
// pseudo-terminal: every byte written on either side has been read, the
// device has answered what it read and has no late answer due. A step is
// one reply time-out (or `stepMs`) at most and ends at the next deadline
// waited for or late answer owed, so a small step measures engine time to
// within a step, and a thread starved of the processor finds the clock
// where it left it, however loaded the machine.
// `settled`, where given, holds the clock as well while it is false.
class ClockTicker {
public:
    explicit ClockTicker(bus::manual_clock& clock, Pty& pty,
                         int stepMs = SerialRadioDriver::kResponseTimeoutMs,
                         std::function<bool()> settled = {})
        : clock_(clock), pty_(pty), step_(std::chrono::milliseconds(stepMs)),
          settled_(std::move(settled)) {
        thread_ = std::thread([this] {
            while (running_) {
                stepIfQuiet();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~ClockTicker() {
        running_ = false;
        thread_.join();
    }
    ClockTicker(const ClockTicker&) = delete;
    ClockTicker& operator=(const ClockTicker&) = delete;

private:
    void stepIfQuiet() {
        std::lock_guard<std::mutex> turn(pty_.turn);
        const bus::time_point now = clock_.now();
        const bus::time_point waited = clock_.next_deadline();
        // A waiter whose deadline has come has yet to run.
        if (waited == bus::no_deadline || waited <= now) return;
        if (pty_.nextAnswer <= now || !pty_.drained()) return;
        if (settled_ && !settled_()) return;
        clock_.set(std::min({waited, pty_.nextAnswer, now + step_}));
    }

    bus::manual_clock& clock_;
    Pty& pty_;
    const bus::sys_clock::duration step_;
    const std::function<bool()> settled_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// The serial CAT driver with every command set of the list, on a
// pseudo-terminal whose far side a scripted radio plays, on the manual
// engine clock.
class SerialDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus::drain(mailbox::log);
        bus::drain(mailbox::radio_if_events);
    }
    void TearDown() override {
        driver->closeDriver();
        driver.reset();
        radio.reset();
    }

    // The radio answers each command that ends with `terminator`.
    void play(char terminator, ScriptedRadio::Answer answer) {
        radio = std::make_unique<ScriptedRadio>(pty, terminator, std::move(answer));
    }
    // The radio answers each command of `length` bytes.
    void playFrames(std::size_t length, ScriptedRadio::Answer answer) {
        radio = std::make_unique<ScriptedRadio>(pty, length, std::move(answer));
    }
    // Selects the set by name and opens the driver on the pseudo-terminal.
    int open(const std::string& name, int civ = 0xFF) {
        if (driver->changeRadio(name, civ) != 0) return -1;
        auto args = open_args(pty.path);
        return driver->openDriver(args);
    }

    bus::manual_clock clock;
    bus::scoped_clock useClock{clock};
    Pty pty;
    LogLines log;
    std::unique_ptr<ScriptedRadio> radio;
    std::unique_ptr<SerialRadioDriver> driver = std::make_unique<SerialRadioDriver>();
};

}  // namespace radio_test
