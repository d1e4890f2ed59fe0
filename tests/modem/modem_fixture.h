#pragma once
// Fixtures of the modem's tests: a settings store and a radio controller
// that answer on the bus, a sample interface that records what is written
// and plays back what a test queues, a recording data server, and access to
// the modem's private state.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/dataif.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "database/default_settings.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "modemstatmsg.pb.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/mil_std_188_110a_encoder.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "socketless_data_server.h"

namespace ulmar {

// The modem's private members and operations, for the tests.
struct modem_test_access {
    explicit modem_test_access(modem& m) : m(m) {}
    modem& m;

    bool control_thread() const { return m.run_thread_.joinable(); }
    bool transmit_thread() const { return m.encoder_thread_.joinable(); }
    bool monitor_thread() const { return m.tx_monitor_thread_.joinable(); }
    bool receive_thread() const { return m.decoder_thread_.joinable(); }

    float ale_threshold() const { return m.ale_decoder_.call_detect_threshold; }
    float selcall_threshold() const { return m.ccir_decoder_.threshold_factor; }
    float tune_amplitude() const { return m.tune_tone_amplitude_; }
    int32_t tx_rate() const { return m.ms110a_tx_rate_; }
    bool tx_long() const { return m.ms110a_tx_long_; }
    int32_t data_mode() const { return m.ms110a_data_mode_; }
    int32_t data_mode_behavior() const { return m.data_mode_behavior_; }
    bool selcall_enable() const { return m.selcall_enable_; }
    bool ms110a_enable() const { return m.ms110a_enable_; }
    bool server_md() const { return m.server_md_; }
    uint32_t server_port() const { return m.server_port_; }
    std::string my_call() const { return m.my_call(); }
    std::string protocol() const { return m.server_protocol(); }
    bool has_server() const { return m.modem_data_server != nullptr; }
    bool has_ms110a() const { return m.ms110_encoder_ && m.ms110_decoder_; }
    float eq_bw() const { return m.ms110a_eq_bw_; }
    float dcd_loss_variance() const { return m.ms110a_dcd_loss_variance_; }
    bool ber_eom() const { return m.ms110a_ber_eom_; }
    bool agc_enable() const { return m.ms110a_agc_enable_; }

    bool tx_abort() const { return m.tx_abort_; }
    bool linked() const { return m.linked_; }
    bool ptt_active() const { return m.ptt_active_; }
    void set_ptt_active(bool on) { m.ptt_active_ = on; }
    void set_tx_abort(bool on) { m.tx_abort_ = on; }
    static int receive_event(int s, int a) { return ulmar::modem::receive_event(s, a); }
    void encoder_work() { m.encoder_work(); }
    double frequency() const { return m.frequency_; }
    bool scanning() const { return m.scanning_; }
    bool tx_monitor_empty() const { return m.tx_monitor_empty_; }
    bool user_scan_mode() const { return m.user_scan_mode_; }
    mil_std_188_110a_decoder& receiver() { return *m.ms110_decoder_; }

    void cat_request(RadioControllerCtrlMsg& msg) { m.cat_request(msg); }
    int catctrl_ptt_on(bool tune) { return m.catctrl_ptt_on(tune); }
    int catctrl_ptt_off() { return m.catctrl_ptt_off(); }
    void tx_monitor_push(const float* s, std::size_t n) { m.tx_monitor_push(s, n); }
    void tx_monitor_pop(float* out, std::size_t& n) { m.tx_monitor_pop(out, n); }
    void post_data_modem_event(const ModemStatMsg& msg) { m.post_data_modem_event(msg); }
    void deliver_data_modem_bytes(const std::string& bytes) { m.deliver_data_modem_bytes(bytes); }
    // Hands decoded records to the receive path's delivery as the decoder
    // would. Only while no samples are fed: the receive thread is idle then.
    void deliver_ale_records(std::vector<ale_message> records) {
        m.ale_decoder_.rx_messages = std::move(records);
        m.deliver_ale_messages();
    }
    int deliver_lcevt_user_event_message(const std::string& t) {
        return m.deliver_lcevt_user_event_message(t);
    }
};

}  // namespace ulmar

namespace modem_test {

using namespace std::chrono_literals;

// Takes every entry of a mailbox.
inline std::vector<std::string> take_all(mailbox::mailbox& box) {
    std::vector<std::string> out;
    while (!box.empty()) {
        std::string e;
        box.get(e);
        out.push_back(e);
    }
    return out;
}

// The types of the ModemStatMsg events queued on a mailbox (taken).
inline std::vector<int> status_types(mailbox::mailbox& box) {
    std::vector<int> types;
    for (const std::string& e : take_all(box)) {
        ModemStatMsg msg;
        msg.ParseFromString(e);
        types.push_back(msg.type());
    }
    return types;
}

// Waits (real time, bounded) until a mailbox holds an entry.
inline bool wait_entry(mailbox::mailbox& box, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (box.empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits (real time, bounded) for a condition another thread makes true.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The log lines posted so far, collected across calls.
class log_reader {
public:
    const std::vector<std::string>& lines() {
        for (std::string& e : take_all(mailbox::log)) lines_.push_back(std::move(e));
        return lines_;
    }
    // Index of the first line holding `text` at or after `from`, or -1.
    int find(const std::string& text, int from = 0) {
        const std::vector<std::string>& all = lines();
        for (int i = std::max(from, 0); i < static_cast<int>(all.size()); ++i) {
            if (all[i].find(text) != std::string::npos) return i;
        }
        return -1;
    }
    // The same for a line holding every '*'-separated part, in order.
    int find_all(const std::string& parts, int from = 0) {
        const std::vector<std::string>& all = lines();
        for (int i = std::max(from, 0); i < static_cast<int>(all.size()); ++i) {
            std::size_t at = 0;
            std::size_t start = 0;
            bool found = true;
            while (found && start <= parts.size()) {
                const std::size_t star = std::min(parts.find('*', start), parts.size());
                at = all[i].find(parts.substr(start, star - start), at);
                found = at != std::string::npos;
                start = star + 1;
            }
            if (found) return i;
        }
        return -1;
    }
    bool has(const std::string& text) { return find(text) >= 0; }
    int count(const std::string& text) {
        int n = 0;
        for (const std::string& l : lines()) n += l.find(text) != std::string::npos;
        return n;
    }
    void clear() {
        lines();
        lines_.clear();
    }

private:
    std::vector<std::string> lines_;
};

// The settings store on the bus: answers GET_SETTING from a map (OK without
// a value for a key it does not hold, as the real store does) and records
// the keys asked for.
class settings_store {
public:
    explicit settings_store(std::map<std::string, std::string> values)
        : values_(std::move(values)), thread_([this] { serve(); }) {}
    ~settings_store() {
        running_ = false;
        mailbox::settingsdb_ctrl_req.notify();
        thread_.join();
    }

    // The engine's stored defaults with some values replaced; an empty
    // replacement value removes the key.
    static std::map<std::string, std::string> defaults(
        const std::map<std::string, std::string>& changes = {}) {
        std::map<std::string, std::string> v;
        for (const default_setting& d : default_settings()) v[d.name] = d.value;
        for (const auto& [k, value] : changes) {
            if (value.empty()) {
                v.erase(k);
            } else {
                v[k] = value;
            }
        }
        return v;
    }

    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> lock(lock_);
        return asked_;
    }

private:
    void serve() {
        while (running_) {
            mailbox::settingsdb_ctrl_req.wait();
            for (const std::string& e : take_all(mailbox::settingsdb_ctrl_req)) {
                SettingsDbCtrlMsg msg;
                msg.ParseFromString(e);
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    asked_.push_back(msg.config_name());
                }
                auto it = values_.find(msg.config_name());
                msg.set_config_value(it == values_.end() ? "" : it->second);
                msg.set_type(OK);
                mailbox::settingsdb_ctrl_rep.post(msg.SerializeAsString());
            }
        }
    }

    std::map<std::string, std::string> values_;
    std::mutex lock_;
    std::vector<std::string> asked_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// One ordered record of what the fake radio answered and the fake sound
// card took, shared by both, for tests of the order of keying and audio.
class timeline {
public:
    void note(const std::string& event) {
        std::lock_guard<std::mutex> lock(lock_);
        events_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(lock_);
        return events_;
    }
    bool has(const std::string& event) {
        const std::vector<std::string> all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

// The radio controller on the bus: records each request and answers OK,
// refuses chosen types with ERR, or holds back its answers until released.
class cat_responder {
public:
    cat_responder() : thread_([this] { serve(); }) {}
    ~cat_responder() {
        running_ = false;
        release();
        mailbox::cat_ctrl_req.notify();
        thread_.join();
    }

    void refuse(int type) {
        std::lock_guard<std::mutex> lock(lock_);
        refused_.push_back(type);
    }
    // No answer at all while silent.
    void set_silent(bool on) { silent_ = on; }
    // Requests are taken but answered only after release().
    void hold() {
        std::lock_guard<std::mutex> lock(lock_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            held_ = false;
        }
        released_.notify_all();
    }
    void forget() {
        std::lock_guard<std::mutex> lock(lock_);
        requests_.clear();
        refused_.clear();
    }
    // Notes "PTT_ON OK", "PTT_OFF ERR" ... as each PTT answer goes out.
    void record_to(timeline* t) { timeline_ = t; }
    std::vector<RadioControllerCtrlMsg> requests() {
        std::lock_guard<std::mutex> lock(lock_);
        return requests_;
    }
    std::vector<int> types() {
        std::vector<int> t;
        for (const RadioControllerCtrlMsg& m : requests()) t.push_back(m.type());
        return t;
    }

private:
    void serve() {
        while (running_) {
            mailbox::cat_ctrl_req.wait();
            for (const std::string& e : take_all(mailbox::cat_ctrl_req)) {
                RadioControllerCtrlMsg msg;
                msg.ParseFromString(e);
                std::unique_lock<std::mutex> lock(lock_);
                requests_.push_back(msg);
                released_.wait(lock, [this] { return !held_; });
                if (silent_) continue;
                const bool refused =
                    std::find(refused_.begin(), refused_.end(), msg.type()) != refused_.end();
                const int asked = msg.type();
                msg.set_type(refused ? ERR : OK);
                timeline* events = timeline_.load();
                if (events && (asked == PTT_ON || asked == PTT_OFF))
                    events->note(std::string(asked == PTT_ON ? "PTT_ON" : "PTT_OFF") +
                                    (refused ? " ERR" : " OK"));
                mailbox::cat_ctrl_rep.post(msg.SerializeAsString());
            }
        }
    }

    std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
    std::atomic<bool> silent_{false};
    std::vector<int> refused_;
    std::vector<RadioControllerCtrlMsg> requests_;
    std::atomic<timeline*> timeline_{nullptr};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A sample interface: reads play back what the test queued (then report
// nothing after a short real-time wait), writes are recorded. Like the
// sound card it numbers transmissions as the writer says, refuses the rest
// of a request cut short by an abort, and can hold a write as a stalled
// card would.
class fake_dataif final : public dataif {
public:
    struct write_call {
        std::vector<float> samples;
        bool eom;
    };

    int read(float* samples, double* tags, int* count, bool* muted) override {
        std::unique_lock<std::mutex> lock(lock_);
        if (closed_) return *count = -1;
        if (!arrived_.wait_for(lock, 2ms, [this] { return !rx_.empty() || closed_; })) {
            return *count = 0;
        }
        if (closed_) return *count = -1;
        int n = 0;
        while (n < *count && !rx_.empty()) {
            samples[n] = rx_.front().first;
            tags[n] = rx_.front().second;
            rx_.pop_front();
            ++n;
        }
        *muted = false;
        ++reads_;
        return *count = n;
    }
    int write(const float* samples, std::size_t count, bool eom) override {
        std::unique_lock<std::mutex> lock(lock_);
        if (!wait_if_held(lock)) return aborted;
        // The write's number holds once its first samples are queued: also
        // when they played out before the rest could follow.
        const uint64_t before = number_;
        const uint64_t pending = next_number_;
        if (pending != 0) number_ = pending;
        next_number_ = 0;
        const int taken = take(samples, count, eom);
        if (taken < 0 && taken != played_out) {
            number_ = before;
            next_number_ = pending;
        }
        return taken;
    }
    int write_continuing(const float* samples, std::size_t count, bool eom) override {
        std::unique_lock<std::mutex> lock(lock_);
        if (!wait_if_held(lock)) return aborted;
        if (played_out_) {
            if (timeline_) timeline_->note("refused: played out");
            return played_out;
        }
        return take(samples, count, eom);
    }
    void number_transmission(uint64_t number) override {
        std::lock_guard<std::mutex> lock(lock_);
        next_number_ = number;
    }
    void mark_data_transmission(uint64_t number) override {
        std::lock_guard<std::mutex> lock(lock_);
        data_numbers_.push_back(number);
    }
    // The transmissions the writer marked as 110A messages, in order.
    std::vector<uint64_t> data_numbers() {
        std::lock_guard<std::mutex> lock(lock_);
        return data_numbers_;
    }
    void start_request() override {
        std::lock_guard<std::mutex> lock(lock_);
        cut_ = false;
    }
    bool get_sink_sample(float* sample, bool* eom) override {
        *sample = 0.0f;
        *eom = false;
        return false;
    }
    int put_source_samples(const float* samples, double tag, unsigned count) override {
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (unsigned i = 0; i < count; ++i) rx_.emplace_back(samples[i], tag);
        }
        arrived_.notify_all();
        return 0;
    }
    void set_underrun() override {}
    void abort_request() override {
        std::lock_guard<std::mutex> lock(lock_);
        ++aborted_requests_;
        cut_ = true;
        if (timeline_) timeline_->note("request aborted");
    }
    int aborted_requests() {
        std::lock_guard<std::mutex> lock(lock_);
        return aborted_requests_;
    }

    // The card has played out everything written so far: a
    // write_continuing is refused until the next write. `report` also
    // posts the card's TX_COMPLETE for the modem.
    void play_out(bool report) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            played_out_ = true;
            ended_ = number_;
            if (timeline_) timeline_->note("played out");
        }
        if (report) report_played_out();
    }
    // The card's TX_COMPLETE of the transmission it played out last.
    void report_played_out() {
        uint64_t ended;
        {
            std::lock_guard<std::mutex> lock(lock_);
            ended = ended_;
        }
        report_end(ended);
    }
    static void report_end(uint64_t transmission) {
        AudioControlMsg done;
        done.set_type(TX_COMPLETE);
        done.set_transmission(transmission);
        mailbox::sink_event_modem.post(done.SerializeAsString());
    }
    // The writer's number of the transmission written last.
    uint64_t transmission() {
        std::lock_guard<std::mutex> lock(lock_);
        return number_;
    }

    // The host's abort at the card (SINK_TX_ABORT): the rest of the request
    // is refused as aborted until the next starts. A held write gives up
    // with it unless `release_held` is false (it then waits for
    // release_write).
    void cut(bool release_held = true) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            cut_ = true;
            if (release_held && holding_) let_go_ = true;
            if (timeline_) timeline_->note("card aborted");
        }
        held_.notify_all();
    }
    // The write call numbered `attempt` (from 0, refused ones included)
    // waits, as on a stalled card, until release_write or cut.
    void hold_write(std::size_t attempt) {
        std::lock_guard<std::mutex> lock(lock_);
        holds_.insert(attempt);
    }
    // Lets the write that waits go on.
    void release_write() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (holding_) let_go_ = true;
        }
        held_.notify_all();
    }
    // A write waits in hold_write's place.
    bool holding() {
        std::lock_guard<std::mutex> lock(lock_);
        return holding_;
    }
    // Notes "write" (or "write end" for a write carrying the end mark),
    // "played out", "refused" and the aborts in order.
    void record_to(timeline* t) {
        std::lock_guard<std::mutex> lock(lock_);
        timeline_ = t;
    }

    // Every further read reports the interface stopping.
    void close() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            closed_ = true;
        }
        arrived_.notify_all();
    }
    bool drained() {
        std::lock_guard<std::mutex> lock(lock_);
        return rx_.empty();
    }
    std::vector<write_call> writes() {
        std::lock_guard<std::mutex> lock(lock_);
        return writes_;
    }
    // Forgets the writes made so far; write calls count from 0 again.
    void forget_writes() {
        std::lock_guard<std::mutex> lock(lock_);
        writes_.clear();
        data_numbers_.clear();
        attempts_ = 0;
        holds_.clear();
    }
    // Decides each write's result from the number of writes so far; a
    // negative result refuses the write.
    void set_write_result(std::function<int(std::size_t)> f) {
        std::lock_guard<std::mutex> lock(lock_);
        write_result_ = std::move(f);
    }

private:
    // Under lock_: false when the request was cut short.
    bool wait_if_held(std::unique_lock<std::mutex>& lock) {
        if (holds_.erase(attempts_++) > 0) {
            holding_ = true;
            held_.wait(lock, [this] { return let_go_; });
            let_go_ = false;
            holding_ = false;
        }
        return !cut_;
    }
    // Under lock_.
    int take(const float* samples, std::size_t count, bool eom) {
        if (write_result_) {
            const int r = write_result_(writes_.size());
            if (r == played_out) {
                played_out_ = true;
                ended_ = number_;
            } else if (r < 0 && timeline_) {
                // As the card drops what it holds when it refuses a write.
                timeline_->note("refused");
            }
            if (r < 0) return r;
        }
        writes_.push_back({std::vector<float>(samples, samples + count), eom});
        played_out_ = false;
        if (timeline_) timeline_->note(eom ? "write end" : "write");
        return static_cast<int>(count);
    }

    std::mutex lock_;
    std::condition_variable arrived_;
    std::condition_variable held_;
    timeline* timeline_ = nullptr;
    // Nothing written yet: there is no transmission to continue.
    bool played_out_ = true;
    bool cut_ = false;
    std::set<std::size_t> holds_;
    std::size_t attempts_ = 0;
    bool holding_ = false;
    bool let_go_ = false;
    uint64_t number_ = 0;
    uint64_t next_number_ = 0;
    std::vector<uint64_t> data_numbers_;
    uint64_t ended_ = 0;
    std::deque<std::pair<float, double>> rx_;
    std::vector<write_call> writes_;
    std::function<int(std::size_t)> write_result_;
    bool closed_ = false;
    int reads_ = 0;
    int aborted_requests_ = 0;
};

// The timeline that the radio and the sound card write to while it lives.
class keying_record : public timeline {
public:
    keying_record(cat_responder& radio, fake_dataif& card) : radio_(radio), card_(card) {
        card_.record_to(this);
        radio_.record_to(this);
    }
    ~keying_record() {
        radio_.record_to(nullptr);
        card_.record_to(nullptr);
    }
    keying_record(const keying_record&) = delete;
    keying_record& operator=(const keying_record&) = delete;

private:
    cat_responder& radio_;
    fake_dataif& card_;
};

// What the recording data servers saw, in order.
struct server_record {
    struct built {
        std::string address;
        uint32_t port;
        std::string protocol;
        std::string advert;
    };
    std::mutex lock;
    std::vector<built> builds;
    std::vector<std::string> calls;  // "md 1", "speed 600L", "rx speed 300S", "destroyed"
    int alive = 0;

    void note(const std::string& call) {
        std::lock_guard<std::mutex> l(lock);
        calls.push_back(call);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> l(lock);
        return calls;
    }
};

class recording_server final : public test_support::socketless_data_server {
public:
    explicit recording_server(server_record& r)
        : socketless_data_server("127.0.0.1", 0, "MS-DMT", "ULM"), record_(r) {
        std::lock_guard<std::mutex> l(record_.lock);
        ++record_.alive;
    }
    ~recording_server() override {
        record_.note("destroyed");
        std::lock_guard<std::mutex> l(record_.lock);
        --record_.alive;
    }
    void SetMdMode(bool md) override { record_.note(std::string("md ") + (md ? "1" : "0")); }
    void SetSpeed(const std::string& s) override { record_.note("speed " + s); }
    void SetSpeedFromRx(const std::string& s) override { record_.note("rx speed " + s); }

private:
    server_record& record_;
};

inline ulmar::modem::data_server_factory recording_servers(server_record& r) {
    return [&r](const std::string& address, uint32_t port, const std::string& protocol,
                const std::string& advert) -> std::unique_ptr<ModemDataServer> {
        {
            std::lock_guard<std::mutex> l(r.lock);
            r.builds.push_back({address, port, protocol, advert});
        }
        r.note("built");
        return std::make_unique<recording_server>(r);
    };
}

// Waits for the control loop to finish a pass that began after everything
// posted so far: a control request of no known type is answered after the
// entries queued before it (decoder requests are the last the loop takes).
// `via_encoder` uses an encoder request instead, for tests of the decoder
// pair.
//
// The reply alone does not prove it: a pass already beyond the settings
// when a setting and the request were posted takes the request first and
// the setting on the next pass. So the request goes only once the loop has
// taken every entry posted before it; the loop handles what it took in
// order, on one thread, so the reply then follows all of them.
inline bool control_pass(bool via_encoder = false) {
    mailbox::mailbox& req = via_encoder ? mailbox::encoder_ctrl_req : mailbox::decoder_ctrl_req;
    mailbox::mailbox& rep = via_encoder ? mailbox::encoder_ctrl_rep : mailbox::decoder_ctrl_rep;
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (mailbox::mailbox* box : {&mailbox::settingsdb_events_modem, &mailbox::encoder_ctrl_req,
                                  &mailbox::sink_event_modem, &mailbox::cat_events_modem,
                                  &mailbox::lc_events_modem, &mailbox::decoder_ctrl_req}) {
        while (!box->empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    }
    take_all(rep);
    if (via_encoder) {
        EncoderCtrlMsg sync;
        sync.set_reply_to("pass");
        req.post(sync.SerializeAsString());
    } else {
        DecoderCtrlMsg sync;
        sync.set_reply_to("pass");
        req.post(sync.SerializeAsString());
    }
    const bool answered = wait_entry(rep);
    take_all(rep);
    return answered;
}

// A settings change as the store publishes it.
inline void post_setting(const std::string& key, const std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(MOD_SETTING);
    msg.set_config_name(key);
    msg.set_config_value(value);
    mailbox::settingsdb_events_modem.post(msg.SerializeAsString());
}

// Empties the mailboxes the modem and its tests use.
inline void drain_modem_mailboxes() {
    for (mailbox::mailbox* box :
         {&mailbox::log, &mailbox::encodermsg, &mailbox::decodermsg, &mailbox::decodermsg_stub,
          &mailbox::encoder_ctrl_req, &mailbox::encoder_ctrl_rep, &mailbox::decoder_ctrl_req,
          &mailbox::decoder_ctrl_rep, &mailbox::settingsdb_events_modem,
          &mailbox::sink_event_modem, &mailbox::cat_events_modem, &mailbox::lc_events_modem,
          &mailbox::rawdatamsg, &mailbox::constelldatamsg, &mailbox::data_modem_events,
          &mailbox::data_modem_events_lc, &mailbox::data_modem_server_decodermsg,
          &mailbox::selcallcontroller_rxmsg}) {
        take_all(*box);
    }
}

// A channel-0 modem on the engine's defaults with some values replaced; the
// 110A modem is off unless a test says otherwise (its receiver is slow to
// build). Debug lines are on.
class modem_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        drain_modem_mailboxes();
        bus::set_debug_enabled(true);
    }
    void TearDown() override {
        discard();
        bus::set_debug_enabled(false);
        drain_modem_mailboxes();
    }

    void build(std::map<std::string, std::string> changes = {}) {
        changes.emplace("ms110aEnable", "0");
        store_ = std::make_unique<settings_store>(settings_store::defaults(changes));
        modem_ = std::make_unique<ulmar::modem>(&samples_, 0, recording_servers(servers_));
        access_ = std::make_unique<ulmar::modem_test_access>(*modem_);
    }
    // Stops and destroys the modem (before the next build of a table test).
    void discard() {
        if (modem_) modem_->stop();
        access_.reset();
        modem_.reset();
        store_.reset();
    }
    ulmar::modem_test_access& m() { return *access_; }

    fake_dataif samples_;
    server_record servers_;
    std::unique_ptr<settings_store> store_;
    std::unique_ptr<ulmar::modem> modem_;
    std::unique_ptr<ulmar::modem_test_access> access_;
    log_reader log_;
};

}  // namespace modem_test
