// ALE 8-FSK demodulator: word decode rate against SNR, false words in pure
// noise, and speed.
//
//   ale_demod_bench [words per SNR point] [hours of noise]
//
// SNR is the signal power over the noise power in a 3 kHz bandwidth; the
// noise is white Gaussian at 8000 samples per second (so its power in 3 kHz
// is 3/4 of its variance), from a fixed seed. Each SNR point sends
// transmissions of ten random words, each starting after a random number of
// noise samples (random symbol timing), through work() in the modem's
// 80-sample blocks. A word counts as decoded when the demodulator put
// exactly that word into its buffer during the transmission.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"

using steady = std::chrono::steady_clock;

namespace {

constexpr int block = 80;
constexpr int words_per_transmission = 10;

std::vector<float> modulate(const std::vector<int>& words) {
    mil_std_188_141a_encoder enc;
    for (const int w : words) enc.tx_words.push_back({w, false});
    std::vector<float> out;
    std::vector<float> chunk(8000);
    while (const int n = enc.work(chunk.data(), static_cast<int>(chunk.size()))) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

// Runs a decoder over audio in 80-sample blocks, timing only the decoder.
struct timed_receiver {
    std::vector<std::uint32_t> run(const std::vector<float>& audio) {
        std::vector<std::uint32_t> words;
        tags.resize(std::max(tags.size(), audio.size()), 14109000.0);
        for (std::size_t at = 0; at < audio.size(); at += block) {
            const int n = static_cast<int>(std::min<std::size_t>(block, audio.size() - at));
            const std::size_t before = dec.rx_word_buffer_.size();
            const auto t0 = steady::now();
            const int result = dec.work(audio.data() + at, tags.data() + at, n);
            seconds += std::chrono::duration<double>(steady::now() - t0).count();
            samples += n;
            if (dec.rx_word_buffer_.size() > before) {
                for (std::size_t i = before; i < dec.rx_word_buffer_.size(); ++i) {
                    if (dec.rx_word_buffer_[i] == ale::lost_word_marker) {
                        ++lost_word_markers;
                    } else {
                        words.push_back(static_cast<std::uint32_t>(dec.rx_word_buffer_[i]));
                    }
                }
            }
            if (result == 1 || result == -1) dec.reset_message();
        }
        return words;
    }

    mil_std_188_141a_decoder dec;
    std::vector<double> tags;
    double seconds = 0;
    long long samples = 0;
    long long lost_word_markers = 0;
};

void snr_sweep(int words_per_point, timed_receiver& rx) {
    std::mt19937 rng(2024);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double signal_power = [] {
        double sum = 0;
        const auto audio = modulate({0x123456, 0x654321, 0x0F0F0F});
        for (const float x : audio) sum += static_cast<double>(x) * x;
        return sum / static_cast<double>(audio.size());
    }();

    std::printf("SNR (dB, 3 kHz)  words  decoded  rate    wrong  lost-word markers\n");
    for (int snr_db = -10; snr_db <= 2; ++snr_db) {
        const double noise_sigma = std::sqrt(signal_power / (0.75 * std::pow(10.0, snr_db / 10.0)));
        int sent = 0;
        int decoded = 0;
        int wrong = 0;
        const long long markers_before = rx.lost_word_markers;
        while (sent < words_per_point) {
            std::vector<int> words;
            for (int i = 0; i < words_per_transmission; ++i) words.push_back(static_cast<int>(rng() & 0xFFFFFF));
            const auto signal = modulate(words);
            // Noise before (random timing) and after (long enough to end the
            // transmission).
            const int lead = 3300 + static_cast<int>(rng() % ale::samples_per_word);
            std::vector<float> audio(static_cast<std::size_t>(lead) + signal.size() + 3400);
            for (std::size_t i = 0; i < audio.size(); ++i) {
                const double s = i >= static_cast<std::size_t>(lead) && i - lead < signal.size()
                                     ? signal[i - lead]
                                     : 0.0;
                audio[i] = static_cast<float>(s + noise_sigma * gauss(rng));
            }
            auto received = rx.run(audio);
            for (const int w : words) {
                const auto found = std::find(received.begin(), received.end(), static_cast<std::uint32_t>(w));
                if (found != received.end()) {
                    ++decoded;
                    received.erase(found);
                }
            }
            wrong += static_cast<int>(received.size());
            sent += words_per_transmission;
        }
        std::printf("%+15d  %5d  %7d  %5.1f %%  %5d  %17lld\n", snr_db, sent, decoded, 100.0 * decoded / sent,
                    wrong, rx.lost_word_markers - markers_before);
    }
}

void noise_only(double hours, timed_receiver& rx) {
    std::mt19937 rng(99);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    const long long total = static_cast<long long>(hours * 3600 * 8000);
    std::vector<float> chunk(8000 * 60);
    long long words = 0;
    for (long long done = 0; done < total; done += static_cast<long long>(chunk.size())) {
        for (auto& x : chunk) x = gauss(rng);
        words += static_cast<long long>(rx.run(chunk).size());
    }
    std::printf("pure noise: %.2f h (%lld samples), %lld false words\n", hours, total, words);
}

}  // namespace

int main(int argc, char** argv) {
    const int words_per_point = argc > 1 ? std::atoi(argv[1]) : 500;
    const double hours = argc > 2 ? std::atof(argv[2]) : 1.0;

    timed_receiver signal_rx;
    snr_sweep(std::max(words_per_point, words_per_transmission), signal_rx);
    std::printf("speed with signal: %.0f x real time (%.1f million samples/s)\n",
                signal_rx.samples / signal_rx.seconds / ale::sample_rate,
                signal_rx.samples / signal_rx.seconds / 1e6);

    timed_receiver noise_rx;
    noise_only(hours, noise_rx);
    std::printf("speed in noise: %.0f x real time (%.1f million samples/s)\n",
                noise_rx.samples / noise_rx.seconds / ale::sample_rate,
                noise_rx.samples / noise_rx.seconds / 1e6);
    return 0;
}
