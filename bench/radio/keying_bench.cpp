// Keying and releasing through the real radio controller and serial CAT
// driver against a scripted CI-V radio on a pseudo-terminal whose answers
// come late and in order, and which loses keying and release frames.
//
//   keying_bench [cycles per regime = 2000] [seed = random] [speed = 20]
//
// Each regime runs its cycles in a process of its own (the engine's
// mailboxes are process-wide), one regime after the other. A cycle is a
// PTT_ON, a short hold, a PTT_OFF, and then as long as the controller owes
// the release (at most 30 s): what the controller counted is checked
// against what the radio itself did, at the moment the controller says so.
// Engine time runs `speed` times faster than real time on a clock that the
// engine and the radio share.
//
// Prints, per regime, its figures and the seed, then the last line
//   cycles N; counted released while keyed: A; left keyed: B; keyed counted
//   while not keyed: C; releases the radio took but never confirmed: D
// The exit code is 1 when A, B, C or D is not 0.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "database/default_settings.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "pty.h"
#include "radio/radio_controller.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

using namespace std::chrono_literals;

// The oldest entry of `box` into `out`; false when it is empty.
bool take(mailbox::mailbox& box, std::string& out) {
    if (box.empty()) return false;
    box.get(out);
    return true;
}
using steady = std::chrono::steady_clock;

// Engine time `speed` times faster than real time, for the engine and the
// radio alike; a wait converts its deadline to real time.
class fast_clock final : public bus::wall_clock {
public:
    explicit fast_clock(double speed)
        : speed_(speed), start_(bus::sys_clock::now()), real_start_(steady::now()) {}

    bus::time_point now() const override {
        const auto real = std::chrono::duration<double>(steady::now() - real_start_);
        return start_ + std::chrono::duration_cast<bus::sys_clock::duration>(real * speed_);
    }
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    bus::time_point deadline) override {
        if (deadline == bus::no_deadline) {
            cv.wait(lock);
            return;
        }
        cv.wait_until(lock, real(deadline));
    }
    void sleep_until(bus::time_point deadline) override {
        std::this_thread::sleep_until(real(deadline));
    }

private:
    steady::time_point real(bus::time_point deadline) const {
        const auto engine = std::chrono::duration<double>(deadline - start_);
        return real_start_ + std::chrono::duration_cast<steady::duration>(engine / speed_);
    }

    const double speed_;
    const bus::time_point start_;
    const steady::time_point real_start_;
};

struct regime {
    const char* name;
    const char* set;       // the radio type
    unsigned char address;
    int fastestMs;         // each answer takes a time drawn from here
    int slowestMs;
    double loss;           // keying and release frames lost on the way to the radio
};

// An IC-7300 (or a radio of the Icom Generic set) as the driver meets it on
// its CAT line: it takes each frame as it arrives, and answers it (the
// echo, then its reply) after a delay of its own, never before the answers
// to the frames before it. A keying or release frame may never arrive.
class civ_radio {
public:
    civ_radio(radio_test::Pty& pty, const regime& r, unsigned seed)
        : pty_(pty), r_(r), random_(seed), thread_([this] { play(); }) {}
    ~civ_radio() {
        playing_ = false;
        thread_.join();
    }

    // From now on the regime's delays and losses (before: answers at once,
    // nothing lost, while the controller opens and tunes the radio).
    void slow_down() { slow_ = true; }
    bool keyed() const { return keyed_; }
    // Unkeys the radio by hand (after a cycle that left it keyed, so that
    // the next one starts clean).
    void unkey() { keyed_ = false; }
    int lost() const { return lost_; }

private:
    void play() {
        std::string frame;
        bus::time_point last_due = bus::now();
        while (playing_) {
            while (!due_.empty() && bus::now() >= due_.front().first) {
                pty_.send(due_.front().second);
                due_.pop_front();
            }
            const std::string byte = pty_.receive(1, 1);
            if (byte.empty()) continue;
            frame += byte;
            if (byte.front() != '\xFD') continue;
            const std::string reply = take(frame);
            frame.clear();
            if (reply.empty()) continue;
            std::uniform_int_distribution<int> delay(r_.fastestMs, r_.slowestMs);
            const int ms = slow_ ? delay(random_) : 0;
            const bus::time_point due =
                std::max(last_due, bus::now() + std::chrono::milliseconds(ms));
            last_due = due;
            due_.emplace_back(due, reply);
        }
    }

    // What the radio does with one frame, and its answer (empty: nothing
    // arrived).
    std::string take(const std::string& f) {
        const auto at = static_cast<unsigned char>(f.size() > 2 ? f[2] : 0);
        if (f.size() < 6 || f[0] != '\xFE' || f[1] != '\xFE' || at != r_.address) return "";
        const std::string body = f.substr(4, f.size() - 5);
        const std::string from = {'\xFE', '\xFE', '\xE0', static_cast<char>(r_.address)};
        const bool ptt = body.size() == 3 && body[0] == '\x1C' && body[1] == '\x00';
        if (ptt && slow_ && std::bernoulli_distribution(r_.loss)(random_)) {
            ++lost_;
            return "";
        }
        if (ptt) keyed_ = body[2] != '\x00';
        if (body == std::string("\x1C\x00", 2))
            return f + from + std::string("\x1C\x00", 2) + (keyed_ ? '\x01' : '\x00') + "\xFD";
        return f + from + "\xFB\xFD";
    }

    radio_test::Pty& pty_;
    const regime r_;
    std::mt19937 random_;
    std::atomic<bool> slow_{false};
    std::atomic<bool> keyed_{false};
    std::atomic<int> lost_{0};
    std::atomic<bool> playing_{true};
    std::deque<std::pair<bus::time_point, std::string>> due_;
    std::thread thread_;
};

// The station database as far as the controller reads it: its settings,
// one transmit-enabled channel, no network.
class station_db {
public:
    explicit station_db(std::map<std::string, std::string> settings)
        : settings_(std::move(settings)), thread_([this] { serve(); }) {}
    ~station_db() {
        running_ = false;
        thread_.join();
    }

private:
    void serve() {
        std::string text;
        while (running_) {
            while (take(mailbox::settingsdb_ctrl_req, text)) {
                SettingsDbCtrlMsg m;
                m.ParseFromString(text);
                const auto it = settings_.find(m.config_name());
                m.set_config_value(it == settings_.end() ? "" : it->second);
                m.set_type(OK);
                mailbox::settingsdb_ctrl_rep.post(m.SerializeAsString());
            }
            while (take(mailbox::channeldb_ctrl_req, text)) {
                ChannelDbCtrlMsg m;
                m.ParseFromString(text);
                m.set_type(OK);
                DbChannel* c = m.add_channels();
                c->set_name("CH-1");
                c->set_mode("USB");
                c->set_frequency(14074000.0);
                c->set_tx(true);
                c->set_band_rx_enable(true);
                c->set_band_tx_enable(true);
                mailbox::channeldb_ctrl_rep.post(m.SerializeAsString());
            }
            while (take(mailbox::networkdb_ctrl_req, text)) {
                NetworkDbCtrlMsg m;
                m.ParseFromString(text);
                m.set_type(OK);
                mailbox::networkdb_ctrl_rep.post(m.SerializeAsString());
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    const std::map<std::string, std::string> settings_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct figures {
    long cycles = 0;
    long released_keyed = 0;   // A
    long left_keyed = 0;       // B
    long keyed_unkeyed = 0;    // C
    long never_confirmed = 0;  // D
    long keyings = 0;          // PTT_ON answered OK
    long releases_owed = 0;    // PTT_OFF answered ERR, or a keying that failed owed one
    double engine_seconds = 0;
};

int32_t ask(MessageType type) {
    RadioControllerCtrlMsg m;
    m.set_type(type);
    std::lock_guard<std::mutex> hold(mailbox::cat_ctrl_lock);
    mailbox::cat_ctrl_req.post(m.SerializeAsString());
    std::string text;
    while (!take(mailbox::cat_ctrl_rep, text)) std::this_thread::sleep_for(100us);
    RadioControllerCtrlMsg reply;
    reply.ParseFromString(text);
    return reply.type();
}

// Log lines seen since the last call that hold one of the texts: which.
struct log_watch {
    bool owed = false;      // a release is owed ("may still be transmitting", "could not")
    bool released = false;  // an owed release was confirmed
    void look() {
        // The radio events are nobody's here.
        for (auto* box : {&mailbox::cat_events_ai, &mailbox::cat_events_sc,
                          &mailbox::cat_events_modem, &mailbox::cat_events_stub}) {
            bus::drain(*box);
        }
        std::string line;
        static const bool trace = std::getenv("KEYING_BENCH_TRACE") != nullptr;
        while (take(mailbox::log, line)) {
            if (trace) std::fputs(line.c_str(), stderr);
            if (line.find("The radio may still be transmitting") != std::string::npos ||
                line.find("The transmitter could not be released") != std::string::npos)
                owed = true;
            if (line.find("the transmitter is released") != std::string::npos) released = true;
        }
    }
};

void wait_engine(std::chrono::milliseconds d) {
    const bus::time_point until = bus::now() + d;
    while (bus::now() < until) std::this_thread::sleep_for(1ms);
}

figures run_regime(const regime& r, long cycles, unsigned seed, double speed) {
    fast_clock clock(speed);
    bus::scoped_clock use(clock);
    for (auto* box : mailbox::registry()) bus::drain(*box);
    radio_test::Pty pty;
    civ_radio radio(pty, r, seed);
    // The engine's defaults, with the radio on the pseudo-terminal keyed by
    // CAT command.
    std::map<std::string, std::string> settings;
    for (const default_setting& d : default_settings()) settings[d.name] = d.value;
    settings["radioType"] = std::string(r.set) + "@94";
    settings["pttMethod"] = "CAT";
    settings["catSerialDevice"] = pty.path;
    settings["catSerialDeviceBaud"] = "9600";
    settings["catSerialDeviceRtsCts"] = "0";
    settings["radioAGC"] = "AGC-F";
    settings["lastUserChannel"] = "";
    station_db db(std::move(settings));
    figures f;
    std::mt19937 random(seed ^ 0x5bd1e995u);
    const bus::time_point started = bus::now();
    {
        RadioController controller;
        // The start-up opens and tunes the radio.
        wait_engine(3000ms);
        radio.slow_down();
        log_watch log;
        for (long cycle = 0; cycle < cycles; ++cycle) {
            log.look();
            log = log_watch{};
            ++f.cycles;
            bool owed = false;
            const long released_keyed_before = f.released_keyed;
            if (ask(PTT_ON) == OK) {
                ++f.keyings;
                if (!radio.keyed()) ++f.keyed_unkeyed;
                wait_engine(std::chrono::milliseconds(
                    std::uniform_int_distribution<int>(0, 1000)(random)));
                if (ask(PTT_OFF) == OK) {
                    if (radio.keyed()) ++f.released_keyed;
                } else {
                    owed = true;
                }
            } else {
                log.look();
                owed = log.owed;
            }
            if (owed) {
                ++f.releases_owed;
                // Sent again every poll period until the radio confirms it.
                const bus::time_point give_up = bus::now() + 30s;
                while (!log.released && bus::now() < give_up) {
                    std::this_thread::sleep_for(1ms);
                    log.look();
                }
                if (log.released) {
                    if (radio.keyed()) ++f.released_keyed;
                } else if (!radio.keyed()) {
                    ++f.never_confirmed;
                }
            }
            const bool counted_released_keyed = f.released_keyed != released_keyed_before;
            if (radio.keyed()) {
                // The cycle is over and the radio still transmits: counted
                // here unless counted already as released.
                if (!counted_released_keyed) ++f.left_keyed;
                radio.unkey();
            }
        }
        f.engine_seconds = std::chrono::duration<double>(bus::now() - started).count();
        controller.stop();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const long cycles = argc > 1 ? std::atol(argv[1]) : 2000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : std::random_device{}();
    const double speed = argc > 3 ? std::atof(argv[3]) : 20.0;
    if (cycles <= 0 || !(speed > 0.0)) {
        std::fprintf(stderr, "usage: keying_bench [cycles per regime] [seed] [speed]\n");
        return 2;
    }
    const regime regimes[] = {
        {"IC-7300, answers 0 to 1.8 s, 5 % of keying and release frames lost", "Icom IC7300", 0x94,
         0, 1800, 0.05},
        {"IC-7300, answers 0 to 1.8 s, 30 % lost", "Icom IC7300", 0x94, 0, 1800, 0.30},
        {"IC-7300, answers 120 to 250 ms, 5 % lost", "Icom IC7300", 0x94, 120, 250, 0.05},
        {"Icom Generic, answers 120 to 250 ms, 5 % lost", "Icom Generic", 0x94, 120, 250, 0.05},
    };
    figures total;
    int index = 0;
    for (const regime& r : regimes) {
        const unsigned regime_seed = seed + static_cast<unsigned>(index++);
        int channel[2];
        if (::pipe(channel) != 0) return 2;
        const auto real_start = steady::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            // The engine's console lines (a radio that did not answer a
            // command in time) are not the bench's.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
            const figures f = run_regime(r, cycles, regime_seed, speed);
            const ssize_t n = ::write(channel[1], &f, sizeof f);
            std::_Exit(n == static_cast<ssize_t>(sizeof f) ? 0 : 1);
        }
        ::close(channel[1]);
        figures f;
        const bool got = ::read(channel[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!got) {
            std::printf("%s: the regime's process failed\n", r.name);
            return 1;
        }
        const double real_s = std::chrono::duration<double>(steady::now() - real_start).count();
        std::printf("%s (seed %u): %ld cycles, %ld keyed, %ld releases owed for a while; "
                    "A %ld, B %ld, C %ld, D %ld; %.0f s engine in %.0f s\n",
                    r.name, regime_seed, f.cycles, f.keyings, f.releases_owed, f.released_keyed,
                    f.left_keyed, f.keyed_unkeyed, f.never_confirmed, f.engine_seconds, real_s);
        std::fflush(stdout);
        total.cycles += f.cycles;
        total.released_keyed += f.released_keyed;
        total.left_keyed += f.left_keyed;
        total.keyed_unkeyed += f.keyed_unkeyed;
        total.never_confirmed += f.never_confirmed;
    }
    std::printf("cycles %ld; counted released while keyed: %ld; left keyed: %ld; keyed counted "
                "while not keyed: %ld; releases the radio took but never confirmed: %ld\n",
                total.cycles, total.released_keyed, total.left_keyed, total.keyed_unkeyed,
                total.never_confirmed);
    const bool clean = total.released_keyed == 0 && total.left_keyed == 0 &&
                       total.keyed_unkeyed == 0 && total.never_confirmed == 0;
    return clean ? 0 : 1;
}
