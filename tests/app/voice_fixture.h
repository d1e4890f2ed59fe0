#pragma once
// The operator audio as the voice-path tests need it: every call the bridge
// makes is noted, the setters answer what the test says, channel audio is
// kept, and the microphone hands out exactly the blocks the test feeds it.
//
// Microphone: a read waits until a whole block has been fed, the stream is
// closed (the read fails at once), or shutdown() was called (it fails, as
// the real object's does once stopped). With produce(true) every read is
// answered at once with a block of its own number, as a live microphone
// would keep delivering.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/operator_audioif.h"
#include "backendmsg.pb.h"
#include "bridge_fixture.h"
#include "encodermsg.pb.h"
#include "rawdatamsg.pb.h"

namespace apptest {

class voice_operator_audio final : public operator_audioif {
public:
    using clock = std::chrono::steady_clock;

    ~voice_operator_audio() override { shutdown(); }

    std::list<std::string> get_input_devices() override { return {"Default"}; }
    std::list<std::string> get_output_devices() override { return {"Default"}; }
    int open_device() override { return note("open_device()"), result; }
    int close_device() override { return note("close_device()"), 0; }

    int set_channel_level(float level) override { return note("set_channel_level", level); }
    int set_beep_level(float level) override { return note("set_beep_level", level); }
    int set_mic_level(float level) override { return note("set_mic_level", level); }
    int set_channel_mute(bool mute) override {
        muted = mute;
        return note(std::string("set_channel_mute(") + (mute ? "1" : "0") + ")"), result;
    }
    // The device names stored for the next open.
    std::string stored_output_device() {
        std::lock_guard<std::mutex> guard(device_mutex);
        return output_device;
    }
    std::string stored_input_device() {
        std::lock_guard<std::mutex> guard(device_mutex);
        return input_device;
    }
    // What the loudspeaker would play now, as the stream callback takes it.
    std::vector<float> drain_output() {
        std::vector<float> out;
        float sample = 0.0f;
        while (next_output_sample(&sample)) out.push_back(sample);
        return out;
    }
    void set_output_open(bool open) { output_open = open; }
    // The next opens fail (-1) and give `why` as the reason.
    void fail_opens(const std::string& why) {
        result = -1;
        std::lock_guard<std::mutex> guard(device_mutex);
        last_open_problem = why;
    }

    void write_channel_audio(const float* samples, std::size_t count) override {
        std::lock_guard<std::mutex> guard(lock_);
        written_.emplace_back(samples, samples + count);
    }

    void read_mic_samples(float* samples, uint32_t* count) override {
        std::unique_lock<std::mutex> hold(lock_);
        ++reads_;
        changed_.notify_all();
        const auto answerable = [&] {
            return stopping_ || !stream_open_ || producing_ || !fed_.empty();
        };
        if (!answerable()) {
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(hold, answerable);
            waiting_ = false;
        }
        if (stopping_ || !stream_open_) {
            failed_reads_.push_back(clock::now());
            changed_.notify_all();
            *count = 0xFFFFFFFFu;
            return;
        }
        std::vector<float> block;
        if (!fed_.empty()) {
            block = std::move(fed_.front());
            fed_.pop_front();
        } else {
            block = numbered_block(produced_++);
        }
        const std::size_t n = std::min<std::size_t>(*count, block.size());
        std::memcpy(samples, block.data(), n * sizeof(float));
        *count = static_cast<uint32_t>(n);
    }

    // ---- the test's side ----
    void feed(std::vector<float> block) {
        std::lock_guard<std::mutex> guard(lock_);
        fed_.push_back(std::move(block));
        changed_.notify_all();
    }
    void set_stream_open(bool open) {
        std::lock_guard<std::mutex> guard(lock_);
        stream_open_ = open;
        changed_.notify_all();
    }
    void produce(bool on) {
        std::lock_guard<std::mutex> guard(lock_);
        producing_ = on;
        changed_.notify_all();
    }
    // Every read from now on fails; call before the bridge is stopped.
    void shutdown() {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Waits (real time, bounded) until `n` reads have begun.
    bool await_reads(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, limit, [&] { return reads_ >= n; });
    }
    // Waits until a read is blocked for want of a block.
    bool await_waiting_read(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, limit, [&] { return waiting_; });
    }
    // Waits until `n` reads have failed.
    bool await_failed_reads(std::size_t n,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, limit, [&] { return failed_reads_.size() >= n; });
    }
    int reads() {
        std::lock_guard<std::mutex> guard(lock_);
        return reads_;
    }
    std::vector<clock::time_point> failed_reads() {
        std::lock_guard<std::mutex> guard(lock_);
        return failed_reads_;
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    std::vector<std::vector<float>> written() {
        std::lock_guard<std::mutex> guard(lock_);
        return written_;
    }

    // A block whose every sample is its number, so that a block seen on the
    // wire tells which read it came from.
    static std::vector<float> numbered_block(int number) {
        return std::vector<float>(backend_stub_qt::mic_block_samples, static_cast<float>(number));
    }

    // What the setters answer.
    std::atomic<int> result{0};
    std::atomic<bool> muted{false};

private:
    void note(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
    }
    int note(const char* name, float level) {
        note(std::string(name) + "(" + std::to_string(level) + ")");
        return result;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> fed_;
    bool stream_open_ = true;
    bool producing_ = false;
    bool stopping_ = false;
    bool waiting_ = false;
    int produced_ = 0;
    int reads_ = 0;
    std::vector<clock::time_point> failed_reads_;
    std::vector<std::string> calls_;
    std::vector<std::vector<float>> written_;
};

// Ends a voice test: a microphone read under way fails, the bridge's
// threads end and its link closes.
inline void stop_voice_bridge(voice_operator_audio& audio, recording_bridge& bridge) {
    audio.shutdown();
    bridge.clear_running();
    bridge.closeCtrlConnection();
    drain_link_mailboxes();
}

// One microphone block as the bridge sends it.
struct mic_block {
    int envelope_type = 0;
    int type = 0;
    std::vector<float> samples;
    std::size_t data_bytes = 0;
    bool eom = false;
};

inline mic_block decode_mic_block(const std::string& envelope_bytes) {
    mic_block out;
    BackendMsg envelope;
    EXPECT_TRUE(envelope.ParseFromString(envelope_bytes));
    EncoderMsg voice;
    EXPECT_TRUE(voice.ParseFromString(envelope.payload()));
    out.envelope_type = envelope.type();
    out.type = voice.type();
    out.data_bytes = voice.data().size();
    out.samples.resize(voice.data().size() / sizeof(float));
    std::memcpy(out.samples.data(), voice.data().data(), out.samples.size() * sizeof(float));
    out.eom = voice.eom();
    return out;
}

// The inner message the bridge builds for these samples.
inline std::string encoder_bytes(const std::vector<float>& samples, bool eom) {
    EncoderMsg voice;
    voice.set_type(ENC_AUDIO);
    voice.set_eom(eom);
    voice.set_data(std::string(reinterpret_cast<const char*>(samples.data()),
                               samples.size() * sizeof(float)));
    return voice.SerializeAsString();
}

inline std::string mic_envelope_bytes(const std::vector<float>& samples, bool eom) {
    return envelope(ENC_AUDIO, encoder_bytes(samples, eom));
}

// A raw sample block as the engine publishes it (inside RAW_SINK_DATA).
inline std::string raw_block(int type, const std::string& samples) {
    RawDataMsg block;
    block.set_type(static_cast<MessageType>(type));
    block.set_samples(samples);
    return block.SerializeAsString();
}

}  // namespace apptest
