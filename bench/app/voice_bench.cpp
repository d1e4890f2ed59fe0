// Operator voice path figures:
//  - microphone cadence: with push-to-talk held and a microphone that
//    delivers 8000 samples per second in real time, how many transmit-audio
//    requests the bridge posts per second (four expected) and the interval
//    between them (median and 99th percentile, 250 ms expected);
//  - the cost of raw_data_handler for one 368-sample block played on the
//    loudspeaker, received (83) and transmitted (84, scaled by a copy).
//
//   build/bench/voice_bench [seconds of talking]     (default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/backend_stub_qt.h"
#include "audio/operator_audioif.h"
#include "bus/registry.h"
#include "rawdatamsg.pb.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A microphone clocked like a sound card: the n-th sample is there at
// start + n / 8000 s. The loudspeaker takes what it is given and keeps a
// sum, so that the writes cannot be optimised away.
class real_time_audio final : public operator_audioif {
public:
    std::list<std::string> get_input_devices() override { return {"Default"}; }
    std::list<std::string> get_output_devices() override { return {"Default"}; }
    int open_device() override { return 0; }
    int close_device() override { return 0; }

    void read_mic_samples(float* samples, uint32_t* count) override {
        if (stopping_) {
            *count = 0xFFFFFFFFu;
            return;
        }
        if (captured_ == 0) start_ = clock_type::now();
        captured_ += *count;
        std::this_thread::sleep_until(start_ + std::chrono::microseconds(captured_ * 125));
        std::fill(samples, samples + *count, 0.1f);
    }
    void write_channel_audio(const float* samples, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) sum_ += samples[i];
    }

    std::atomic<bool> stopping_{false};
    double sum_ = 0.0;

private:
    clock_type::time_point start_;
    uint64_t captured_ = 0;
};

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    std::printf("%-28s n=%zu  median %8.3f ms  p99 %8.3f ms  min %8.3f ms  max %8.3f ms\n", what,
                ms.size(), at(0.5), at(0.99), ms.front(), ms.back());
}

void microphone_cadence(int seconds) {
    real_time_audio audio;
    backend_stub_qt bridge(nullptr, &audio, true);
    std::vector<clock_type::time_point> posted;
    bridge.operatorPtt(true);
    const auto until = clock_type::now() + std::chrono::seconds(seconds);
    std::string entry;
    while (clock_type::now() < until) {
        mailbox::mic_be_pub.wait_for(50);
        while (!mailbox::mic_be_pub.empty()) {
            mailbox::mic_be_pub.get(entry);
            posted.push_back(clock_type::now());
        }
    }
    bridge.operatorPtt(false);
    audio.stopping_ = true;
    bridge.clear_running();
    if (posted.size() < 3) {
        std::printf("microphone: only %zu requests\n", posted.size());
        return;
    }
    // The first block only starts the clock; count from it.
    const double span = std::chrono::duration<double>(posted.back() - posted.front()).count();
    std::printf("microphone requests per second: %.3f (over %.1f s, %zu requests)\n",
                static_cast<double>(posted.size() - 1) / span, span, posted.size());
    std::vector<double> intervals;
    for (std::size_t i = 1; i < posted.size(); ++i)
        intervals.push_back(
            std::chrono::duration<double, std::milli>(posted[i] - posted[i - 1]).count());
    print("microphone interval", intervals);
}

void raw_block_cost(int type, const char* what) {
    real_time_audio audio;
    backend_stub_qt bridge(nullptr, &audio, true);
    bridge.setChannelAudio(true);
    std::vector<float> samples(368);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.001f * static_cast<float>(i);
    RawDataMsg block;
    block.set_type(static_cast<MessageType>(type));
    block.set_samples(std::string(reinterpret_cast<const char*>(samples.data()),
                                  samples.size() * sizeof(float)));
    const std::string payload = block.SerializeAsString();
    constexpr int rounds = 200000;
    const auto start = clock_type::now();
    for (int i = 0; i < rounds; ++i) bridge.raw_data_handler(payload);
    const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
    std::printf("raw_data_handler, %-22s %8.1f ns per 368-sample block (%d blocks, sum %.1f)\n",
                what, ns / rounds, rounds, audio.sum_);
    audio.stopping_ = true;
    bridge.clear_running();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
    raw_block_cost(RAW_SOURCE_DATA, "received (83):");
    raw_block_cost(RAW_SINK_DATA, "transmitted (84):");
    microphone_cadence(seconds);
    return 0;
}
