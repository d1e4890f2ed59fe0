// The receive path as a multiple of real time: 60 s of noisy input read as
// fast as the modem takes it, with the 110A receiver hunting and the ALE
// and selective-call decoders on (budget: at least 4 x real time on one
// core).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include "bench_fixture.h"
#include "modem/modem.h"

namespace {

constexpr int seconds_of_audio = 60;

// Serves a fixed recording at once, then reports the end.
class recorded_card final : public dataif {
public:
    explicit recorded_card(std::vector<float> audio) : audio_(std::move(audio)) {}
    int read(float* samples, double* tags, int* count, bool* muted) override {
        std::lock_guard<std::mutex> lock(lock_);
        if (at_ >= audio_.size()) {
            done_.notify_all();
            return *count = -1;
        }
        const std::size_t n = std::min<std::size_t>(*count, audio_.size() - at_);
        for (std::size_t i = 0; i < n; ++i) {
            samples[i] = audio_[at_ + i];
            tags[i] = 7102000.0;
        }
        at_ += n;
        *muted = false;
        return *count = static_cast<int>(n);
    }
    int write(const float*, std::size_t count, bool) override { return static_cast<int>(count); }
    bool get_sink_sample(float* s, bool* eom) override {
        *s = 0.0f;
        *eom = false;
        return false;
    }
    int put_source_samples(const float*, double, unsigned) override { return 0; }
    void set_underrun() override {}
    void wait_done() {
        std::unique_lock<std::mutex> lock(lock_);
        done_.wait(lock, [this] { return at_ >= audio_.size(); });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<float> audio_;
    std::size_t at_ = 0;
};

}  // namespace

int main() {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> audio(static_cast<std::size_t>(seconds_of_audio) * 48000);
    for (float& s : audio) s = noise(rng);
    modem_bench::settings_store store(
        std::map<std::string, std::string>{{"ms110aEnable", "1"}, {"selCallEnable", "1"}});
    recorded_card card(std::move(audio));
    const auto start = std::chrono::steady_clock::now();
    // Channel 1: the receive thread alone, nothing else competing.
    ulmar::modem modem(&card, 1);
    card.wait_done();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    modem.stop();
    std::printf("receive path: %d s of audio in %.2f s = %.1f x real time (110A hunting, ALE, "
                "selective call)\n",
                seconds_of_audio, seconds, seconds_of_audio / seconds);
    return 0;
}
