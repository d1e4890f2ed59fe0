// One whole engine on the simulated air: see air_engine.h.
#include "air_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/sdr_audioif.h"
#include "backend/backend.h"
#include "backend/engine_parts.h"
#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "bus/wakeup.h"
#include "database/database.h"
#include "database/default_settings.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "modem/modem.h"
#include "net/modem_data_server_win32.h"
#include "radio/radio_events.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "sanitizer_threads.h"
#include "socketless_data_server.h"

namespace air {
namespace {
constexpr double kChannelHz = 7102000.0;
constexpr unsigned kBlock = 256;
constexpr double kSampleRate = 48000.0;  // the sound card's rate

// The engine's clock. While the air runs, engine time is air time: every
// block exchanged moves it on by the block's length, so time-outs count the
// samples that were actually heard and a slow or loaded machine only slows
// the whole exchange down. Before the air starts and after it ends the clock
// follows real time, so start-up and shut-down run as they would anywhere.
class air_clock final : public bus::wall_clock {
public:
    air_clock() : anchor_clock_(bus::sys_clock::now()), anchor_real_(anchor_clock_) {}

    bus::time_point now() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return now_locked();
    }
    // Waiters look again every millisecond of real time, as with the manual
    // clock: the clock moves without notifying them.
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    bus::time_point deadline) override {
        if (now() >= deadline) return;
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    void sleep_until(bus::time_point deadline) override {
        while (now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void follow_air() {
        std::lock_guard<std::mutex> guard(lock_);
        air_now_ = now_locked();
        on_air_ = true;
    }
    void follow_real() {
        std::lock_guard<std::mutex> guard(lock_);
        anchor_clock_ = now_locked();
        anchor_real_ = bus::sys_clock::now();
        on_air_ = false;
    }
    void advance(std::chrono::nanoseconds d) {
        std::lock_guard<std::mutex> guard(lock_);
        air_now_ += std::chrono::duration_cast<bus::sys_clock::duration>(d);
    }

private:
    bus::time_point now_locked() const {
        if (on_air_) return air_now_;
        return anchor_clock_ + (bus::sys_clock::now() - anchor_real_);
    }

    mutable std::mutex lock_;
    bool on_air_ = false;
    bus::time_point air_now_;
    bus::time_point anchor_clock_;
    bus::time_point anchor_real_;
};

air_clock the_clock;
bus::time_point air_started;
}  // namespace

double engine_seconds() {
    return std::chrono::duration<double>(the_clock.now() - air_started).count();
}

namespace {

// Faults injected on command, each used up by the first request or
// transmission it fits.
struct fault_plan {
    std::atomic<bool> radio_late{false};
    std::atomic<bool> radio_refused{false};
    std::atomic<bool> cat_lost{false};
    std::atomic<bool> ptt_error{false};
    std::atomic<bool> stall{false};
    std::atomic<bool> burst{false};
};
fault_plan faults;

// The transmitter's key as the radio reports it, checked against the audio
// the sound card takes from its queue.
class ptt_watch {
public:
    void set_longest(double seconds) { longest_ = seconds; }
    void key(bool on) {
        std::lock_guard<std::mutex> guard(lock_);
        const double now = engine_seconds();
        say(std::string("PTT ") + (on ? "1 " : "0 ") + std::to_string(now));
        if (on && !keyed_) {
            keyed_ = true;
            since_ = now;
            reported_ = false;
            ++keyings_;
        } else if (!on && keyed_) {
            keyed_ = false;
            released_ = now;
            held_longest_ = std::max(held_longest_, now - since_);
            check_held(now);
        }
    }
    // Transmit audio (not silence) was taken from the card's queue while
    // `keyed` was the transmitter's state.
    void on_air(bool keyed) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!keyed && !unkeyed_reported_) {
            unkeyed_reported_ = true;
            say("VIOLATION samples on the air without PTT at " + std::to_string(engine_seconds()) +
                " (keyed at " + std::to_string(since_) + ", released at " +
                std::to_string(released_) + ")");
        }
        if (keyed) unkeyed_reported_ = false;
    }
    bool keyed() {
        std::lock_guard<std::mutex> guard(lock_);
        return keyed_;
    }
    void tick() {
        std::lock_guard<std::mutex> guard(lock_);
        if (keyed_) check_held(engine_seconds());
    }
    uint64_t keyings() {
        std::lock_guard<std::mutex> guard(lock_);
        return keyings_;
    }
    double held_longest() {
        std::lock_guard<std::mutex> guard(lock_);
        return held_longest_;
    }

private:
    void check_held(double now) {
        if (reported_ || now - since_ <= longest_) return;
        reported_ = true;
        say("VIOLATION PTT held " + std::to_string(now - since_) + " s from " +
            std::to_string(since_));
    }

    std::mutex lock_;
    double longest_ = 120.0;
    bool keyed_ = false;
    bool reported_ = false;
    bool unkeyed_reported_ = false;
    double since_ = 0.0;
    double released_ = 0.0;
    double held_longest_ = 0.0;
    uint64_t keyings_ = 0;
};
ptt_watch ptt;

// What a station has in hand between the samples it heard and the samples
// it sends. A mailbox shows a message only until its thread takes it, often
// before the air looks, and the work goes on after that: while it does the
// air must hold still, or a station whose threads were slow answers late in
// air time. So every post to the mailboxes on the way is seen (a wakeup of
// the air's own, raised before the engine's own watchers), and two
// stretches are followed beyond them: the link controller's, from a post
// to one of its mailboxes to the end of the pass that took it (its passes
// are counted), and the modem's transmit request, from its post or start to
// its first sample on the card. Only a radio that answers late on purpose
// (a fault) lets the air run meanwhile, as a slow transceiver would.
class work_in_hand {
public:
    using steady = std::chrono::steady_clock;

    // Before the engine's threads watch the same mailboxes, so that a post
    // raises these first; until unwatch(), before the process ends.
    void watch() {
        for_controller_ = std::make_unique<bus::wakeup>(std::initializer_list<mailbox::mailbox*>{
            &mailbox::decodermsg, &mailbox::sink_event_sc, &mailbox::cat_events_sc,
            &mailbox::data_modem_events_lc});
        for_modem_ = std::make_unique<bus::wakeup>(
            std::initializer_list<mailbox::mailbox*>{&mailbox::encodermsg});
    }
    void unwatch() {
        for_controller_.reset();
        for_modem_.reset();
    }

    // The link controller ended a pass (on its thread).
    void pass_ended() { passes_.fetch_add(1); }
    // The modem began a transmit request (on its transmit thread).
    void request_started() {
        std::lock_guard<std::mutex> guard(lock_);
        request_since_ = steady::now();
    }
    // A sample of a transmission left the card's queue.
    void sample_taken() {
        std::lock_guard<std::mutex> guard(lock_);
        request_since_.reset();
    }
    // The radio holds its answer back on purpose, or no longer.
    void radio_delaying(bool on) { radio_delaying_ = on; }

    // Whether the station is still on its way to an answer (the air
    // thread, each time it looks).
    bool busy() {
        // The passes are counted before the posts are looked at: a post
        // seen now came after the last look, when at least `passes_seen_`
        // passes had ended. The pass under way then may have served that
        // mailbox already; the one after it takes the message (and a pass
        // that takes one is followed by another at once).
        const uint64_t passes = passes_.load();
        const bus::time_point now = bus::clock().now();
        const bool for_controller = posted(for_controller_, now);
        const bool for_modem = posted(for_modem_, now) || !mailbox::encodermsg.empty();
        std::lock_guard<std::mutex> guard(lock_);
        if (for_controller) controller_due_ = std::max(controller_due_, passes_seen_ + 2);
        passes_seen_ = passes;
        if (for_modem) request_since_ = steady::now();
        // A request that never reaches the card (refused, or audio of no
        // sample) has no end to wait for: it counts for a while only.
        if (request_since_ && steady::now() - *request_since_ > kRequestLimit) {
            request_since_.reset();
        }
        if (radio_delaying_) return false;
        return passes < controller_due_ || request_since_.has_value() ||
               !mailbox::encoder_ctrl_req.empty() || !mailbox::cat_ctrl_req.empty();
    }

    // Below the air's hold limit, so that a request that wrote nothing
    // stops counting before the air gives up holding for the rest.
    static constexpr auto kRequestLimit = std::chrono::milliseconds(2500);

private:
    // Whether anything was posted to the mailboxes `watcher` watches since
    // the last look.
    static bool posted(const std::unique_ptr<bus::wakeup>& watcher, bus::time_point now) {
        return watcher && watcher->wait_until(now);
    }

    std::unique_ptr<bus::wakeup> for_controller_;
    std::unique_ptr<bus::wakeup> for_modem_;
    std::atomic<uint64_t> passes_{0};
    std::atomic<bool> radio_delaying_{false};
    std::mutex lock_;
    uint64_t controller_due_ = 0;
    uint64_t passes_seen_ = 0;
    std::optional<steady::time_point> request_since_;
};
work_in_hand work;

// What this station hears of the other: the peer's samples late by a fixed
// delay, plus white noise at a set SNR in 3 kHz. The signal power is the
// mean power of every sample the peer has sent while transmitting (about
// 0.021 for ALE tones and 0.031 for 110A data at the default level);
// before the first transmission the noise takes the ALE figure.
class air_path {
public:
    explicit air_path(const station_options& options)
        : noisy_(options.noisy),
          snr_(std::pow(10.0, options.snr_db / 10.0)),
          line_(options.delay, 0.0f),
          random_(options.seed) {}

    void set_snr(double db) {
        noisy_ = true;
        snr_ = std::pow(10.0, db / 10.0);
    }
    // The next `samples` are drowned in noise 20 dB above the signal.
    void burst(uint64_t samples) { burst_left_ = samples; }

    void hear(float* block, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            const float sent = block[i];
            if (sent != 0.0f) {
                signal_energy_ += double(sent) * sent;
                ++signal_samples_;
            }
            if (!line_.empty()) {
                line_.push_back(sent);
                block[i] = line_.front();
                line_.pop_front();
            }
        }
        if (burst_left_ > 0) {
            const double power = signal_samples_ > kBlock ? signal_energy_ / double(signal_samples_)
                                                          : kDefaultSignalPower;
            std::normal_distribution<double> loud(0.0, std::sqrt(power * 100.0));
            for (unsigned i = 0; i < n; ++i) block[i] += static_cast<float>(loud(random_));
            burst_left_ -= std::min<uint64_t>(burst_left_, n);
        }
        if (!noisy_) return;
        const double power = signal_samples_ > kBlock ? signal_energy_ / double(signal_samples_)
                                                      : kDefaultSignalPower;
        // White noise of variance s^2 spreads over fs/2; 3 kHz of it holds
        // 3000 / (fs/2) of its power.
        const double sigma = std::sqrt(power / (snr_ * (3000.0 / (kSampleRate / 2))));
        std::normal_distribution<double> noise(0.0, sigma);
        for (unsigned i = 0; i < n; ++i) block[i] += static_cast<float>(noise(random_));
    }

    static constexpr double kDefaultSignalPower = 0.02;

private:
    bool noisy_;
    double snr_;
    uint64_t burst_left_ = 0;
    std::deque<float> line_;
    std::mt19937 random_;
    double signal_energy_ = 0.0;
    uint64_t signal_samples_ = 0;
};

// The sound card: every block of transmit samples goes to the other station
// and the other station's block comes back as received samples, tagged with
// the channel's frequency. The two stations run in lock step; a station
// whose decoder lags holds the air until it has caught up, so the air runs
// as fast as the slower decoder and no sample is dropped.
class air_card final : public sdr_audioif {
public:
    air_card(int fd, const station_options& options)
        : sdr_audioif(false), fd_(fd), pace_(options.pace), lose_(options.lose), path_(options) {}
    ~air_card() override { stop(); }

    void go() {
        the_clock.follow_air();
        air_started = the_clock.now();
        air_ = std::thread([this] {
            run_air();
            the_clock.follow_real();
        });
    }
    void stop() override {
        air_running_ = false;
        ::shutdown(fd_, SHUT_RDWR);
        if (air_.joinable()) air_.join();
        sdr_audioif::stop();
    }
    void set_snr(double db) {
        snr_db_ = db;
        snr_changed_ = true;
    }

private:
    void run_air() {
        using steady = std::chrono::steady_clock;
        const auto block_time = std::chrono::nanoseconds(
            static_cast<int64_t>(kBlock * 1e9 / kSampleRate));
        std::vector<float> out(kBlock);
        std::vector<float> in(kBlock);
        bool sending = false;  // a transmission began and its last sample is still to come
        auto held_since = steady::now();
        bool gave_up = false;  // the hold limit ended the wait in hand
        const auto started = steady::now();
        uint64_t blocks = 0;
        uint64_t stalled = 0;  // blocks the card still moves nothing
        while (air_running_) {
            if (snr_changed_.exchange(false)) path_.set_snr(snr_db_);
            if (faults.burst.exchange(false)) path_.burst(static_cast<uint64_t>(kSampleRate));
            if (faults.stall.exchange(false)) {
                stalled = static_cast<uint64_t>(2.0 * kSampleRate / kBlock);
            }
            ptt.tick();
            if (stalled > 0) {
                // A stalled card neither plays nor records; the other
                // station's air goes on, so the blocks are still exchanged.
                const auto air_elapsed = std::chrono::duration<double>(blocks * block_time);
                const auto real_elapsed = std::chrono::duration<double>(steady::now() - started);
                if (air_elapsed.count() > pace_ * real_elapsed.count()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                std::fill(out.begin(), out.end(), 0.0f);
                if (!send_all(out.data(), kBlock * sizeof(float))) return;
                if (!recv_all(in.data(), kBlock * sizeof(float))) return;
                the_clock.advance(block_time);
                ++blocks;
                --stalled;
                held_since = steady::now();
                continue;
            }
            // The simulated device's pacing. The air waits for the decoder
            // to catch up; inside a transmission for the encoder; between
            // transmissions while the station has work in hand (so a
            // station's answer is not late in air time only because its
            // threads were slow). It never runs more than
            // `pace_` times faster than real time, which bounds what a
            // thread stalled elsewhere costs in air time. No hold lasts
            // more than kHoldLimit of real time: a transmission without
            // its end marker ends as a real card's underrun would.
            size_t pending;
            {
                std::lock_guard<std::mutex> guard(source_mutex);
                pending = source_queue.size();
            }
            // Looked at on every pass, sending or not, so that no message
            // passes through a mailbox unseen.
            const bool in_hand = work.busy();
            const bool waiting = sending ? !block_ready(true)
                                         : !block_ready(false) || (nothing_queued() && in_hand);
            const auto air_elapsed = std::chrono::duration<double>(blocks * block_time);
            const auto real_elapsed = std::chrono::duration<double>(steady::now() - started);
            // Only the time spent waiting for the engine itself counts
            // towards the hold limit.
            const bool held_elsewhere =
                pending > 8 * kBlock || air_elapsed.count() > pace_ * real_elapsed.count();
            if (!waiting || held_elsewhere) held_since = steady::now();
            if (held_elsewhere || (waiting && steady::now() - held_since < kHoldLimit)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (waiting && !gave_up && std::getenv("AIR_TRACE")) {
                say("GAVE UP " + std::string(sending ? "sending " : "between ") +
                    std::to_string(engine_seconds()));
            }
            gave_up = waiting;
            bool ended = false;
            bool last_eom = false;
            bool audible = false;  // audio went out, with the key as it was then
            bool keyed = true;
            for (unsigned i = 0; i < kBlock; ++i) {
                bool eom = false;
                float s = 0.0f;
                if (!ended && get_sink_sample(&s, &eom)) {
                    // Once a block: the request in hand has reached the card.
                    if (i == 0 || !sending) work.sample_taken();
                    if (!sending && ++transmissions_ == lose_) {
                        say("LOST " + std::to_string(lose_));
                    }
                    out[i] = transmissions_ == lose_ ? 0.0f : s;
                    sending = true;
                    aired_.add(s);
                    if (s != 0.0f) {
                        // The key as the sample leaves the queue.
                        keyed = keyed && ptt.keyed();
                        audible = true;
                    }
                    ended = eom;
                    last_eom = eom;
                } else {
                    out[i] = 0.0f;
                    ended = ended || sending;
                }
            }
            if (audible) ptt.on_air(keyed);
            if (!send_all(out.data(), kBlock * sizeof(float))) return;
            if (!recv_all(in.data(), kBlock * sizeof(float))) return;
            path_.hear(in.data(), kBlock);
            put_source_samples(in.data(), kChannelHz, kBlock);
            the_clock.advance(block_time);
            ++blocks;
            if (ended) {
                sending = false;
                aired_.report();
                if (std::getenv("AIR_TRACE")) {
                    say(std::string("UNDERRUN ") + (last_eom ? "eom " : "dry ") +
                        std::to_string(engine_seconds()) + " queued " +
                        std::to_string(nothing_queued() ? 0 : 1));
                }
                set_underrun();
            }
        }
    }
    void start_request() override {
        work.request_started();
        sdr_audioif::start_request();
    }
    bool nothing_queued() {
        std::lock_guard<std::mutex> guard(sink_mutex);
        return sink_write == sink_read;
    }
    // True when the next block can go out whole: a full block of the
    // transmission is queued, or its end is, or nothing is being sent.
    bool block_ready(bool sending) {
        std::lock_guard<std::mutex> guard(sink_mutex);
        const int32_t queued = (sink_write - sink_read + sink_size) % sink_size;
        if (queued == 0) return !sending;
        if (queued >= static_cast<int32_t>(kBlock)) return true;
        for (int32_t i = 0; i < queued; ++i) {
            if (sink_ring[(sink_read + i) % sink_size].eom) return true;
        }
        return false;
    }
    bool send_all(const void* data, size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    bool recv_all(void* data, size_t n) {
        char* p = static_cast<char*>(data);
        while (n > 0) {
            const ssize_t k = ::recv(fd_, p, n, 0);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }

    static constexpr auto kHoldLimit = std::chrono::seconds(5);

    // The sound of one transmission: how long, and at what frequency.
    struct aired_sound {
        void add(float s) {
            if (s == 0.0f) {
                last = 0.0f;
                return;
            }
            ++samples;
            if (last != 0.0f && (last < 0.0f) != (s < 0.0f)) ++crossings;
            last = s;
        }
        void report() {
            if (samples > 0) {
                const double seconds = double(samples) / kSampleRate;
                say("AIRED " + std::to_string(seconds) + " " +
                    std::to_string(double(crossings) / 2.0 / seconds));
            }
            *this = aired_sound{};
        }
        uint64_t samples = 0;
        uint64_t crossings = 0;
        float last = 0.0f;
    };

    int fd_;
    const double pace_;
    const uint64_t lose_;
    uint64_t transmissions_ = 0;
    aired_sound aired_;
    air_path path_;
    std::atomic<double> snr_db_{0.0};
    std::atomic<bool> snr_changed_{false};
    std::atomic<bool> air_running_{true};
    std::thread air_;
};

air_card* the_card = nullptr;

class card_part final : public sound_card_part {
public:
    card_part(int fd, const station_options& options) : card_(fd, options) {
        the_card = &card_;
    }
    int load_config() override { return card_.load_config(); }
    int open_device() override { return card_.open_device(); }
    void stop() override { card_.stop(); }
    dataif& samples() override { return card_; }

private:
    air_card card_;
};

// The data server without sockets, for the tests that need none.
class quiet_data_server final : public test_support::socketless_data_server {
public:
    quiet_data_server(const std::string& address, int port, const std::string& protocol,
                      const std::string& advert)
        : socketless_data_server(address, port, protocol, advert) {}
};

class modem_part_impl final : public modem_part {
public:
    modem_part_impl(dataif& samples, bool sockets)
        : modem_(&samples, 0,
                 [sockets](const std::string& address, uint32_t port, const std::string& protocol,
                           const std::string& advert) -> std::unique_ptr<ModemDataServer> {
                     if (sockets) {
                         return std::make_unique<ModemDataServerWin32>(
                             address, static_cast<int>(port), protocol, advert);
                     }
                     return std::make_unique<quiet_data_server>(
                         address, static_cast<int>(port), protocol, advert);
                 }) {}
    void stop() override { modem_.stop(); }

private:
    ulmar::modem modem_;
};

class lc_part final : public link_controller_part {
public:
    explicit lc_part(engine_factory::option_map& options)
        : controller_(options, counting_passes()) {}
    void stop() override { controller_.stop(); }
    bool remote_proxy_active() override { return controller_.remote_proxy_active(); }
    void deliver_encodermsg(EncoderMsg& msg) override { controller_.deliver_encodermsg(msg); }

private:
    static linkcontroller_hooks counting_passes() {
        linkcontroller_hooks hooks;
        hooks.after_pass = [] { work.pass_ended(); };
        return hooks;
    }

    linkcontroller controller_;
};

// The transceiver: every request (the modem's PTT and mode requests
// included) is answered OK unless a fault says otherwise; it is never
// scanning (in the long-run layout the user's scan mode is on, so the
// networks sound).
class radio_part final : public radio_controller_part {
public:
    radio_part() : thread_([this] { serve(); }) {}
    ~radio_part() override {
        stop();
        thread_.join();
    }
    void stop() override {
        running_ = false;
        mailbox::cat_ctrl_req.notify();
    }

private:
    void serve() {
        std::string text;
        while (running_) {
            mailbox::cat_ctrl_req.wait();
            while (running_ && !mailbox::cat_ctrl_req.empty()) {
                text.clear();
                mailbox::cat_ctrl_req.get(text);
                RadioControllerCtrlMsg m;
                if (!m.ParseFromString(text)) m.Clear();
                const int kind = m.type();
                if (kind == SCAN_STATUS) m.set_scanning(false);
                m.set_type(answer(kind));
                if (m.type() == OK && (kind == PTT_ON || kind == PTT_OFF)) ptt.key(kind == PTT_ON);
                mailbox::cat_ctrl_rep.post(m.SerializeAsString());
            }
        }
    }
    MessageType answer(int kind) {
        if (kind == PTT_ON && faults.ptt_error.exchange(false)) {
            RadioEventMsgB error = radio::make_ptt_error_event("PTT refused");
            radio::deliver_cat_event(error);
            return ERR;
        }
        // PTT off is never refused: a transmitter left keyed is a fault of
        // the radio, not of the station.
        if (kind == PTT_OFF) return OK;
        if (faults.radio_late.exchange(false)) wait_engine(3.0);
        if (faults.radio_refused.exchange(false)) return ERR;
        if (faults.cat_lost.exchange(false)) {
            wait_engine(1.0);
            return ERR;
        }
        return OK;
    }
    void wait_engine(double seconds) {
        work.radio_delaying(true);
        const double until = engine_seconds() + seconds;
        while (running_ && engine_seconds() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        work.radio_delaying(false);
    }

    std::atomic<bool> running_{true};
    std::thread thread_;
};

// No receiver: the host's GPS thread finds nothing to read.
class no_gps final : public gps_part {
public:
    int openDriver(const std::string&, int, int, int, int, bool) override { return 0; }
    int closeDriver() override { return 0; }
    int serialWork() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return -1;
    }
    gps_fix fix() const override { return {}; }
};

class station_factory final : public engine_factory {
public:
    station_factory(int fd, const station_options& options) : fd_(fd), options_(options) {}
    std::unique_ptr<gps_part> make_gps() override { return std::make_unique<no_gps>(); }
    std::unique_ptr<sound_card_part> make_sound_card() override {
        return std::make_unique<card_part>(fd_, options_);
    }
    std::unique_ptr<modem_part> make_modem(sound_card_part& card, uint32_t) override {
        return std::make_unique<modem_part_impl>(card.samples(), options_.data_port != 0);
    }
    std::unique_ptr<link_controller_part> make_link_controller(option_map& options) override {
        return std::make_unique<lc_part>(options);
    }
    std::unique_ptr<radio_controller_part> make_radio_controller() override {
        return std::make_unique<radio_part>();
    }

private:
    int fd_;
    const station_options& options_;
};

// An ALE, an AQC-ALE and a selective-call network on the one channel; in
// the long-run layout the ALE network scans three channels and the AQC-ALE
// network two, both sounding every 30 minutes.
void prepare_store(const std::string& dir, const station_options& options) {
    database db(dir);
    insert_default_settings(db);
    db.newChannel("CH1", kChannelHz, "USB", 1, true, true, true, false);
    if (options.soak) {
        db.newChannel("CH2", kChannelHz + 1e6, "USB", 1, true, true, true, false);
        db.newChannel("CH3", kChannelHz + 2e6, "USB", 1, true, true, true, false);
        db.newNetwork("ALE", 500, 6, 30, 0, "", false, true, false, "CH1,CH2,CH3");
        db.newNetwork("AQC", 500, 5, 30, 0, "", false, true, false, "CH1,CH2");
        db.modSetting("EnableSounding", "1");
    } else {
        db.newNetwork("ALE", 500, 6, 0, 0, "", options.voice_network == "ALE", true, false, "CH1");
        db.newNetwork("AQC", 500, 5, 0, 0, "", options.voice_network == "AQC", true, false, "CH1");
    }
    db.newNetwork("SEL", 500, 4, 0, 0, "", options.voice_network == "SEL", true, false, "CH1");
    db.newAddress(options.own, "ALE", 1);
    db.newAddress(options.own, "AQC", 1);
    db.modSetting("myAddr", options.selcall);
    db.modSetting("selCallEnable", "1");
    db.modSetting("EnableLbt", options.soak ? "1" : "0");
    db.modSetting("reporting", "0");
    db.modSetting("UseHangupSound", "0");
    db.modSetting("hfSystemServers", ";");
    // Nothing leaves the machine: the data server listens on loopback and
    // announces itself there.
    db.modSetting("nossModemServerAddress", "127.0.0.1");
    if (options.data_port != 0) {
        db.modSetting("nossModemServerPort", std::to_string(options.data_port));
        db.modSetting("modemDataServerProtocol", "STANAG-5066");
    }
    db.modSetting("modemDataServerMd", "0");
    db.modSetting("ms110aSpeedTx", options.speed);
    db.modSetting("modemServerMsDmtAdvertDest", "127.0.0.1:9");
    for (const auto& [name, value] : options.settings) db.modSetting(name, value);
    db.running = false;
}

}  // namespace

namespace {
std::mutex out_lock;

// The station's lines go to the runner on what was standard output. The
// engine prints diagnostics of its own there (the selective-call decoder's
// "DEBUG: " fragments, from its own thread and without line ends); they go
// to /dev/null, or an answer would end up inside one of them and its
// runner would wait for it for ever.
FILE* station_lines() {
    static FILE* const out = [] {
        std::fflush(stdout);
        const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
            if (null >= 0) ::close(null);
            return stdout;
        }
        ::close(null);
        FILE* lines = ::fdopen(saved, "w");
        if (lines != nullptr) return lines;
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        return stdout;
    }();
    return out;
}
// Before main, so that nothing the engine prints comes first.
[[maybe_unused]] FILE* const station_lines_ready = station_lines();
}  // namespace

void say(const std::string& line) {
    std::lock_guard<std::mutex> guard(out_lock);
    std::fprintf(station_lines(), "%s\n", line.c_str());
    std::fflush(station_lines());
}

// Text on one line.
std::string flat(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Asked of the link controller directly: the host does not route it.
bool ask_controller(MessageType question) {
    static const std::atomic<bool> running{true};
    LinkControllerCtrlMsg q;
    q.set_type(question);
    const bus::reply r = bus::request(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                                      *mailbox::sc_ctrl_rep, q.SerializeAsString(), running);
    LinkControllerCtrlMsg a;
    a.ParseFromString(r.message);
    return a.value();
}

bool is_linked() { return ask_controller(LC_GET_IS_LINKED); }

void wait_until_idle() {
    while (!ask_controller(LC_GET_IS_IDLE)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool command_queue::next(std::string& command) {
    std::lock_guard<std::mutex> guard(lock_);
    if (commands_.empty()) return false;
    command = std::move(commands_.front());
    commands_.pop_front();
    return true;
}

bool command_queue::ended() {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_ && commands_.empty();
}

void command_queue::push(std::string command) {
    std::lock_guard<std::mutex> guard(lock_);
    commands_.push_back(std::move(command));
}

void command_queue::end() {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
}

void read_commands(command_queue& queue,
                   const std::function<bool(const std::string&)>& answered_here) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        if (answered_here && answered_here(line)) continue;
        if (line == "linked") {
            say("LINKED " + std::to_string(int(is_linked())));
        } else if (line == "idle") {
            wait_until_idle();
            say("IDLE");
        } else {
            queue.push(line);
        }
    }
    queue.end();
}

void wait_engine_seconds(double seconds) {
    const double until = engine_seconds() + seconds;
    while (engine_seconds() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool idle_within(double seconds) {
    const double until = engine_seconds() + seconds;
    while (!ask_controller(LC_GET_IS_IDLE)) {
        if (engine_seconds() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool inject_fault(const std::string& kind) {
    static const std::pair<const char*, std::atomic<bool>*> kinds[] = {
        {"radio_late", &faults.radio_late}, {"radio_refused", &faults.radio_refused},
        {"cat_lost", &faults.cat_lost},     {"ptt_error", &faults.ptt_error},
        {"stall", &faults.stall},           {"burst", &faults.burst}};
    for (const auto& [name, flag] : kinds) {
        if (kind == name) {
            *flag = true;
            return true;
        }
    }
    return false;
}

void set_snr(double db) { the_card->set_snr(db); }
uint64_t keyings() { return ptt.keyings(); }
double longest_keying() { return ptt.held_longest(); }
bool keyed() { return ptt.keyed(); }

namespace {
size_t entries_in(const char* directory) {
    size_t n = 0;
    if (DIR* listing = ::opendir(directory)) {
        while (const dirent* entry = ::readdir(listing)) n += entry->d_name[0] != '.';
        ::closedir(listing);
    }
    return n;
}
}  // namespace

size_t open_files() { return entries_in("/proc/self/fd"); }

long resident_kb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

size_t thread_count() { return entries_in("/proc/self/task"); }

size_t thread_count_after_stop() {
    const size_t only_main = 1 + sanitizer_threads;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t n = thread_count();
    while (n > only_main && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = thread_count();
    }
    return n;
}

bool parse_options(int argc, char** argv, station_options& options) {
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--own") {
            options.own = value;
        } else if (key == "--selcall") {
            options.selcall = value;
        } else if (key == "--snr") {
            options.noisy = true;
            options.snr_db = std::atof(value);
        } else if (key == "--delay") {
            options.delay = static_cast<unsigned>(std::atoi(value));
        } else if (key == "--seed") {
            options.seed = static_cast<unsigned>(std::atoi(value));
        } else if (key == "--data-port") {
            options.data_port = std::atoi(value);
        } else if (key == "--speed") {
            options.speed = value;
        } else if (key == "--pace") {
            options.pace = std::atof(value);
            if (!(options.pace > 0.0)) return false;
        } else if (key == "--longest-key") {
            options.longest_key_s = std::atof(value);
        } else if (key == "--voice") {
            options.voice_network = value;
        } else if (key == "--soak") {
            options.soak = std::atoi(value) != 0;
        } else if (key == "--microphone") {
            options.microphone_hz = std::atoi(value);
        } else if (key == "--lose") {
            options.lose = std::strtoull(value, nullptr, 10);
        } else if (key == "--set") {
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr) return false;
            options.settings.emplace_back(std::string(value, equals), equals + 1);
        } else {
            return false;
        }
    }
    return argc >= 3 && argc % 2 == 1;
}


size_t named_lqa_rows(const std::string& dir, const std::string& peer) {
    database db(dir);
    std::vector<database::LqaSummary> rows;
    db.queryLqa({kChannelHz}, peer, 1, 24, 0, rows);
    size_t named = 0;
    for (const auto& row : rows) named += !row.name.empty();
    db.running = false;
    return named;
}

std::string usage(const std::string& program) {
    return "usage: " + program +
           " folder fd [--own A] [--selcall N] [--snr DB] [--delay N] [--seed N] "
           "[--data-port N] [--speed S] [--set NAME=VALUE] [--pace R] [--lose N] [--soak 1] "
           "[--longest-key S] [--voice NET] [--microphone HZ]";
}

struct station_parts::impl {
    impl(int fd, const station_options& o) : options(o), factory(fd, options) {}
    station_options options;
    station_factory factory;
};

station_parts::station_parts(const std::string& dir, int air_fd, const station_options& options)
    : impl_(std::make_unique<impl>(air_fd, options)) {
    bus::set_clock(&the_clock);
    work.watch();
    ptt.set_longest(options.longest_key_s);
    prepare_store(dir, impl_->options);
}

station_parts::~station_parts() { work.unwatch(); }

engine_factory& station_parts::factory() { return impl_->factory; }

void station_parts::go() {
    the_card->go();
    if (impl_->options.soak) {
        RadioEventMsgB scan = radio::make_user_scan_mode_event(true);
        radio::deliver_cat_event(scan);
    }
}

struct engine::parts {
    parts(const std::string& dir, int fd, const station_options& o) : station(dir, fd, o) {}
    station_parts station;
    std::unique_ptr<backend> host;
};

engine::engine(const std::string& dir, int air_fd, const station_options& options)
    : parts_(std::make_unique<parts>(dir, air_fd, options)) {
    backend::option_map host_options{{"db_path", dir}};
    parts_->host = std::make_unique<backend>(host_options, parts_->station.factory());
    // The link controller answers once its start-up is over.
    is_linked();
}

engine::~engine() { parts_->host.reset(); }

void engine::go() { parts_->station.go(); }

}  // namespace air
