// ALE word codec throughput.
//
// Prints how many samples per second the 8-FSK modulator produces (words
// queued, then collected through work() in the modem's 8000-sample blocks),
// as a multiple of real time at 8000 samples per second, and the Golay
// decode rates: by syndrome table, and by maximum likelihood from soft
// values.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "ale/golay.h"
#include "ale/mil_std_188_141a_encoder.h"

using steady = std::chrono::steady_clock;

namespace {

void modulator() {
    constexpr int words_per_transmission = 100;
    constexpr int transmissions = 200;
    std::mt19937 rng(1);
    std::vector<float> block(8000);
    mil_std_188_141a_encoder enc;
    long long samples = 0;
    double checksum = 0;

    const auto t0 = steady::now();
    for (int t = 0; t < transmissions; ++t) {
        for (int w = 0; w < words_per_transmission; ++w) {
            enc.tx_words.push_back({static_cast<std::int32_t>(rng() & 0xFFFFFF), false});
        }
        while (const int n = enc.work(block.data(), static_cast<int>(block.size()))) {
            samples += n;
            checksum += block[n - 1];
        }
    }
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    std::printf("modulator: %.1f million samples/s (%.0f x real time at 8000/s), %lld samples%s\n",
                samples / s / 1e6, samples / s / 8000.0, samples, checksum > 1e30 ? "!" : "");
}

void golay() {
    constexpr int n = 20'000'000;
    std::mt19937 rng(2);
    std::vector<std::uint32_t> received(4096);
    for (auto& r : received) r = golay_encode(rng() & 0xFFF) ^ (1u << (rng() % 24));
    std::uint32_t sum = 0;
    const auto t0 = steady::now();
    for (int i = 0; i < n; ++i) {
        std::uint32_t errors = 0;
        sum += golay_decode(received[i & 4095], errors) + errors;
    }
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    std::printf("golay_decode: %.1f million words/s%s\n", n / s / 1e6, sum == 1 ? "!" : "");
}

void golay_soft() {
    constexpr int n = 200'000;
    std::mt19937 rng(3);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<std::array<float, 24>> received(256);
    for (auto& r : received) {
        for (float& x : r) x = gauss(rng);
    }
    std::uint32_t sum = 0;
    const auto t0 = steady::now();
    for (int i = 0; i < n; ++i) sum += golay_decode_soft(received[i & 255]).data;
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    std::printf("golay_decode_soft: %.0f thousand halves/s (%.2f us each)%s\n", n / s / 1e3, s / n * 1e6,
                sum == 1 ? "!" : "");
}

}  // namespace

int main() {
    modulator();
    golay();
    golay_soft();
    return 0;
}
