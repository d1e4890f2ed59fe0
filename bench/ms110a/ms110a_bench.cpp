// Throughput of the MIL-STD-188-110A blocks: transmitter output at 2400 bps
// long interleave (samples per second of processing, and as a multiple of
// the 48 kHz real-time rate), and the preamble correlator's input rate at
// 4800 samples/s. Run by hand: build/bench/ms110a_bench

#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "ms110a/mil_std_188_110a_encoder.h"
#include "ms110a/preamble_correlator.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void transmitter() {
    std::mt19937 rng(1);
    std::vector<uint8_t> message(4000);
    for (auto& b : message) b = rng() & 0xff;
    mil_std_188_110a_encoder encoder;
    std::vector<std::complex<float>> out;
    size_t produced = 0;
    const auto start = clock_type::now();
    constexpr int transmissions = 3;
    for (int i = 0; i < transmissions; ++i) {
        out.clear();
        encoder.init(2, 2, true, true, true);
        encoder.run(true, message.data(), static_cast<int>(message.size()), out);
        produced += out.size();
    }
    const double elapsed = seconds_since(start);
    std::printf("transmitter 2400L: %d messages of %zu bytes, %zu samples in %.3f s: "
                "%.0f samples/s, %.1f x real time\n",
                transmissions, message.size(), produced, elapsed, produced / elapsed,
                produced / elapsed / 48000.0);
}

void correlator() {
    std::mt19937 rng(2);
    std::normal_distribution<float> noise(0.0f, 0.7f);
    ms110a_preamble_correlator correlator;
    preamble_match match;
    constexpr size_t pushed = 4800 * 60;   // one minute of baseband
    const auto start = clock_type::now();
    size_t detections = 0;
    for (size_t i = 0; i < pushed; ++i)
        detections += correlator.push({noise(rng), noise(rng)}, match, 5.0f, 4800.0f);
    const double elapsed = seconds_since(start);
    std::printf("preamble correlator: %zu samples in %.3f s: %.0f samples/s, %.1f x real time "
                "(%zu false detections)\n",
                pushed, elapsed, pushed / elapsed, pushed / elapsed / 4800.0, detections);
}

}  // namespace

int main() {
    transmitter();
    correlator();
    return 0;
}
