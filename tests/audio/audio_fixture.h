#pragma once
// Shared pieces of the sound-card tests: a settings store that answers from
// a map, a device that the test drives by hand, and helpers to wait for
// events and log lines within a generous real-time bound, and capture of
// what the code under test prints on the console.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioif.h"
#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "console_capture.h"
#include "controlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace audio_test {

// What "soon" means for something that must happen: far beyond any pass of
// a service thread, so slow or sanitizer builds do not fail.
constexpr auto soon = std::chrono::seconds(10);
// How long to watch for something that must not happen.
constexpr auto a_while = std::chrono::milliseconds(60);

// A fresh directory under /tmp, removed with the object.
class temp_dir {
public:
    temp_dir() {
        char pattern[] = "/tmp/ulmar-audio-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~temp_dir() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Stands in for the settings store: answers GET_SETTING from `values`
// (OK with the value, or OK and empty for an unknown name, as the database
// does), or ERR for every name in `refused`.
class fake_settings {
public:
    explicit fake_settings(std::map<std::string, std::string> values = {},
                           std::vector<std::string> refused = {})
        : values_(std::move(values)), refused_(std::move(refused)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~fake_settings() {
        running_ = false;
        mailbox::settingsdb_ctrl_req.notify();
        thread_.join();
    }
    // Names asked for, in order.
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_;
    }

private:
    void serve() {
        while (running_) {
            mailbox::settingsdb_ctrl_req.wait();
            while (!mailbox::settingsdb_ctrl_req.empty()) {
                std::string text;
                mailbox::settingsdb_ctrl_req.get(text);
                SettingsDbCtrlMsg msg;
                msg.ParseFromString(text);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    asked_.push_back(msg.config_name());
                }
                bool refuse = false;
                for (const auto& name : refused_) refuse = refuse || name == msg.config_name();
                if (refuse) {
                    msg.set_type(ERR);
                } else {
                    const auto it = values_.find(msg.config_name());
                    msg.set_config_value(it == values_.end() ? "" : it->second);
                    msg.set_type(OK);
                }
                mailbox::settingsdb_ctrl_rep.post(msg.SerializeAsString());
            }
        }
    }

    std::map<std::string, std::string> values_;
    std::vector<std::string> refused_;
    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::vector<std::string> asked_;
    std::thread thread_;
};

// The four audio settings with both devices set and both levels at 50 %.
inline std::map<std::string, std::string> audio_settings(const std::string& output = "speaker B",
                                                         const std::string& input = "mic A",
                                                         const std::string& out_level = "50",
                                                         const std::string& in_level = "50") {
    return {{"audioOutputDevice", output},
            {"audioInputDevice", input},
            {"audioOutputLevel", out_level},
            {"audioInputLevel", in_level}};
}

// A sound card driven by the test: pump() plays the part of one stream
// callback.
class fake_audioif : public audioif {
public:
    explicit fake_audioif(bool open = true) : audioif(false) { device_open = open; }
    ~fake_audioif() override {
        if (running.load()) stop();
        // What the card reported and no test read would be the next test's
        // first events.
        for (mailbox::mailbox* box :
             {&mailbox::sink_event_modem, &mailbox::sink_event_stub, &mailbox::sink_event_sc})
            bus::drain(*box);
    }

    int open_device() override {
        ++opens;
        device_open = true;
        return 0;
    }
    void close_device() override {
        ++closes;
        device_open = false;
    }
    std::list<std::string> get_input_devices() override { return {"mic A", "NI"}; }
    std::list<std::string> get_output_devices() override { return {"NO", "speaker B"}; }

    // One buffer: returns what the sound card would play; `input` is captured.
    std::vector<float> pump(const std::vector<float>& input) {
        std::vector<float> output(input.size(), -99.0f);
        exchange_samples(input.data(), output.data(), input.size());
        return output;
    }
    std::vector<float> pump_silence(std::size_t frames) {
        return pump(std::vector<float>(frames, 0.0f));
    }
    // Returns once the control thread has loaded the settings (it answers
    // requests only after that).
    void settle();
    bool is_open() const { return device_open.load(); }
    bool is_running() const { return running.load(); }

    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
};

// Waits for the next entry of `box` and returns its AudioControlMsg type,
// or -1 when none comes soon.
// The next event on `box`, whole; type -1 when none came within `limit`.
inline AudioControlMsg next_event_msg(mailbox::mailbox& box,
                                      std::chrono::milliseconds limit = soon) {
    AudioControlMsg msg;
    msg.set_type(static_cast<MessageType>(-1));
    const auto end = std::chrono::steady_clock::now() + limit;
    while (box.empty()) {
        if (std::chrono::steady_clock::now() > end) return msg;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string text;
    box.get(text);
    msg.ParseFromString(text);
    return msg;
}

inline int next_event(mailbox::mailbox& box, std::chrono::milliseconds limit = soon) {
    return next_event_msg(box, limit).type();
}

// Sends a request to the sound card's control thread and returns the reply.
inline AudioControlMsg ask(const AudioControlMsg& request) {
    static const std::atomic<bool> always{true};
    const bus::reply reply = bus::request(mailbox::audio_ctrl_lock, mailbox::audio_ctrl_req,
                                          mailbox::audio_ctrl_rep, request.SerializeAsString(),
                                          always);
    AudioControlMsg answer;
    answer.ParseFromString(reply.message);
    return answer;
}

inline AudioControlMsg ask(MessageType type, float level = 0.0f) {
    AudioControlMsg request;
    request.set_type(type);
    request.set_level(level);
    return ask(request);
}

inline void fake_audioif::settle() { ask(SOURCE_GET_DEVICES); }

// Collects the lines posted on `log`.
class log_lines {
public:
    log_lines() { bus::drain(mailbox::log); }
    // Every line seen so far.
    const std::vector<std::string>& all() {
        collect();
        return lines_;
    }
    // Whether a line containing `text` came, waiting up to `limit` for it.
    bool has(const std::string& text, std::chrono::milliseconds limit = soon) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (const std::string& line : all())
                if (line.find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::size_t count(const std::string& text) {
        std::size_t n = 0;
        for (const std::string& line : all()) n += line.find(text) != std::string::npos;
        return n;
    }

private:
    void collect() {
        while (!mailbox::log.empty()) {
            std::string line;
            mailbox::log.get(line);
            lines_.push_back(line);
        }
    }
    std::vector<std::string> lines_;
};

// Runs `body` until it returns true or `limit` passes.
template <typename Body>
bool eventually(Body body, std::chrono::milliseconds limit = soon) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!body()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Returns once a watchdog that counts the looks it begins in `passes` has
// begun and finished a whole look since the call.
inline bool await_whole_look(const std::atomic<unsigned>& passes) {
    const unsigned seen = passes.load();
    return eventually([&] { return passes.load() >= seen + 2; });
}

// Moves the engine clock forward `step` at a time, giving the threads
// under test `pause` of real time after each step, until `done` holds or the
// clock has moved `limit`; returns how far it moved.
template <typename Done>
std::chrono::milliseconds advance_until(bus::manual_clock& clock, Done done,
                                        std::chrono::milliseconds step,
                                        std::chrono::milliseconds limit,
                                        std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
    std::chrono::milliseconds advanced{0};
    while (!done() && advanced < limit) {
        clock.advance(step);
        advanced += step;
        std::this_thread::sleep_for(pause);
    }
    return advanced;
}

using test_support::console_capture;

}  // namespace audio_test
