// The 110A receiver's block equaliser on synthetic channels at two samples
// per symbol: frames of unknown data and known probes behind a known
// training stretch, as the receiver feeds it.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "ms110a/block_equalizer.h"
#include "ms110a/equalizer_watch.h"
#include "ms110a/symbols.h"

namespace {

using cf = std::complex<float>;

// Raised-cosine pulse (roll-off 0.35) at t symbols.
float raised_cosine(float t) {
    constexpr float beta = 0.35f;
    constexpr float pi = std::numbers::pi_v<float>;
    if (std::abs(t) < 1e-6f) return 1.0f;
    const float denominator = 1.0f - 4.0f * beta * beta * t * t;
    const float sinc = std::sin(pi * t) / (pi * t);
    if (std::abs(denominator) < 1e-4f) return sinc * pi / 4.0f;
    return sinc * std::cos(pi * beta * t) / denominator;
}

struct path {
    float delay_symbols;   // after the main path's instant
    cf gain;
};

struct frame_layout {
    int data;
    int probe;
    int step;   // constellation step: 1 8-PSK, 4 BPSK
};

struct run_result {
    int data_symbols = 0;
    int wrong = 0;
    double probe_error = 0.0;   // mean |estimate - known|^2 over the probes
    float noise = 0.0f;
    double data_error = 0.0;     // mean |estimate - sent|^2 over the data
    double data_noise = 0.0;     // mean noise variance given with the data
};

// Sends a training stretch of 288 known symbols and then `frames` frames
// through the paths (the main path 9 samples ahead of its symbol's
// instant, as the receiver's alignment leaves it), turned at a carrier
// offset, with white noise of the given variance per sample, and counts
// wrong data decisions.
run_result run_channel(const std::vector<path>& paths, frame_layout layout, int frames, float noise_variance,
                       uint32_t seed, ms110a_equalizer_watch* watch = nullptr, float offset_hz = 0.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gaussian(0.0f, std::sqrt(noise_variance / 2.0f));
    struct sent_symbol {
        cf point;
        int scrambler;
        enum { training, data, probe } kind;
    };
    std::vector<sent_symbol> sent;
    for (int i = 0; i < 288; ++i) sent.push_back({ms110a_point(static_cast<int>(rng() & 7)), 0, sent_symbol::training});
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < layout.data; ++i) {
            const int scrambler = static_cast<int>(rng() & 7);
            const int value = layout.step * static_cast<int>(rng() % (8 / layout.step));
            sent.push_back({ms110a_point(scrambler + value), scrambler, sent_symbol::data});
        }
        for (int i = 0; i < layout.probe; ++i) sent.push_back({ms110a_point(static_cast<int>(rng() & 7)), 0, sent_symbol::probe});
    }
    // Sample n = 2m + 1 is symbol m's instant; the main path peaks 9 samples earlier.
    const size_t n_samples = 2 * sent.size() + 2;
    std::vector<cf> samples(n_samples, cf(0.0f));
    for (size_t m = 0; m < sent.size(); ++m) {
        const float centre = static_cast<float>(2 * m + 1) - 9.0f;
        for (const path& p : paths) {
            const float peak = centre + 2.0f * p.delay_symbols;
            for (int n = static_cast<int>(peak) - 16; n <= static_cast<int>(peak) + 16; ++n) {
                if (n < 0 || n >= static_cast<int>(n_samples)) continue;
                samples[n] += p.gain * raised_cosine((static_cast<float>(n) - peak) / 2.0f) * sent[m].point;
            }
        }
    }
    const float turn = 2.0f * std::numbers::pi_v<float> * offset_hz / 4800.0f;
    for (size_t n = 0; n < n_samples; ++n)
        samples[n] = samples[n] * std::polar(1.0f, turn * static_cast<float>(n)) + cf(gaussian(rng), gaussian(rng));

    ms110a_block_equalizer equalizer;
    ms110a_block_equalizer::watch = watch;
    run_result result;
    std::vector<ms110a_block_equalizer::output> out;
    size_t next_data = 0;
    std::vector<size_t> data_index;
    for (size_t m = 0; m < sent.size(); ++m) {
        equalizer.push(samples[2 * m]);
        equalizer.push(samples[2 * m + 1]);
        const sent_symbol& s = sent[m];
        switch (s.kind) {
        case sent_symbol::training:
            equalizer.known(s.point);
            break;
        case sent_symbol::data:
            equalizer.unknown(s.scrambler, layout.step);
            data_index.push_back(m);
            break;
        case sent_symbol::probe:
            equalizer.known(s.point, s.scrambler);
            if (m + 1 == sent.size() || sent[m + 1].kind != sent_symbol::probe) equalizer.end_known();
            break;
        }
        out.clear();
        if (!equalizer.take(out)) continue;
        int probes = 0;
        for (const auto& o : out) {
            if (o.known) {
                result.probe_error += std::norm(o.estimate - o.reference);
                ++probes;
                continue;
            }
            const cf truth = sent[data_index[next_data++]].point;
            ++result.data_symbols;
            result.data_error += std::norm(o.estimate - truth);
            result.data_noise += o.noise;
            if (std::abs(o.reference - truth) > 0.1f) ++result.wrong;
        }
        (void)probes;
    }
    const int probe_count = (frames - 1) * layout.probe;
    if (probe_count > 0) result.probe_error /= probe_count;
    if (result.data_symbols > 0) {
        result.data_error /= result.data_symbols;
        result.data_noise /= result.data_symbols;
    }
    result.noise = equalizer.noise_variance();
    ms110a_block_equalizer::watch = nullptr;
    return result;
}

// The response the equaliser models for these paths: symbol m adds h[j] x
// s_m to sample n_m + j - lead.
std::vector<cf> true_response(const std::vector<path>& paths) {
    std::vector<cf> h(ms110a_block_equalizer::default_span, cf(0.0f));
    for (int j = 0; j < ms110a_block_equalizer::default_span; ++j) {
        const float lag = static_cast<float>(j - ms110a_block_equalizer::default_lead);
        for (const path& p : paths) h[j] += p.gain * raised_cosine((lag + 9.0f - 2.0f * p.delay_symbols) / 2.0f);
    }
    return h;
}

TEST(Ms110aBlockEqualizer, CancelsATwelveSymbolEchoFromTheProbes) {
    // 8-PSK frames of 32 data and 16 probe symbols (2400 bps) behind an echo
    // of 12 symbols at -3 dB: far outside what a symbol-by-symbol decision
    // could survive without the echo removed (the echo alone is 0.7 of the
    // signal, the 8-PSK decision distance 0.38).
    const std::vector<path> paths = {{0.0f, cf(1.0f, 0.0f)}, {12.0f, std::polar(0.7f, 2.0f)}};
    const run_result r = run_channel(paths, {32, 16, 1}, 60, 0.01f, 3);
    EXPECT_GE(r.data_symbols, 58 * 32);
    EXPECT_EQ(r.wrong, 0);
    // The noise estimate is near the sample noise, far below the echo's power.
    EXPECT_GT(r.noise, 0.007f);
    EXPECT_LT(r.noise, 0.02f);
}

TEST(Ms110aBlockEqualizer, FollowsAResidualCarrierOffsetAcrossEachBlock) {
    // The receiver holds the carrier it found in the preamble, which on
    // fading paths can be hertz off: the taps then turn from one probe to
    // the next, and the decisions the probe's estimate leans on must be
    // made on the channel turned with them. Two paths 12 symbols apart,
    // 8-PSK at 2400 bps.
    const std::vector<path> paths = {{0.0f, cf(0.6f, 0.0f)}, {12.0f, std::polar(0.6f, 2.0f)}};
    // Decided on the estimate before the block alone, a third to a half of
    // the symbols went wrong at these offsets.
    for (const float offset_hz : {-3.0f, -2.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(std::to_string(offset_hz) + " Hz");
        const run_result r = run_channel(paths, {32, 16, 1}, 120, 0.01f, 17, nullptr, offset_hz);
        EXPECT_GE(r.data_symbols, 118 * 32);
        EXPECT_LT(r.wrong, 20);
    }
}

TEST(Ms110aBlockEqualizer, TwoEqualPathsAtLowRateFrames) {
    // BPSK frames of 20 data and 20 probe symbols (600 to 150 bps), two
    // equal paths 5 ms (12 symbols) apart, and the timing on the later path:
    // the earlier one then leads the instant.
    const std::vector<path> paths = {{0.0f, cf(0.7f, 0.0f)}, {-12.0f, std::polar(0.7f, -1.0f)}};
    const run_result r = run_channel(paths, {20, 20, 4}, 60, 0.05f, 5);
    EXPECT_GE(r.data_symbols, 58 * 20);
    EXPECT_EQ(r.wrong, 0);
    EXPECT_LT(r.probe_error, 0.2);
}

TEST(Ms110aBlockEqualizer, EqualPathsThatNotchTheBand) {
    // Two equal paths one symbol apart in opposite phase cancel each other
    // at the band's centre: a linear equaliser must boost the noise there,
    // while cancelling the echoes of the symbols it is sure of collects
    // both paths' energy. The noise it reports for each symbol is what its
    // estimates really carry, as the soft bits need.
    const std::vector<path> paths = {{0.0f, cf(0.7f, 0.0f)}, {1.0f, cf(-0.7f, 0.0f)}};
    const run_result r = run_channel(paths, {32, 16, 1}, 80, 0.02f, 11);
    EXPECT_GE(r.data_symbols, 78 * 32);
    // The linear solution alone gets 154 of these 2,560 symbols wrong.
    EXPECT_LT(r.wrong, 60);
    EXPECT_NEAR(r.data_noise, r.data_error, 0.4 * r.data_error);
}

TEST(Ms110aBlockEqualizer, AWatchSeesTheEstimatesAndCanHandInTheTrueChannel) {
    // What the benchmark compares the receiver with: the estimates it
    // records lie on the lags of the channel it hands in, and the blocks
    // solved with that channel decide at least as well as with the
    // estimates, their noise still what the estimates carry.
    const std::vector<path> paths = {{0.0f, cf(0.7f, 0.0f)}, {1.0f, cf(-0.7f, 0.0f)}};
    const std::vector<cf> truth = true_response(paths);
    ms110a_equalizer_watch watch;
    const run_result estimated = run_channel(paths, {32, 16, 1}, 80, 0.02f, 11, &watch);
    ASSERT_GE(watch.estimates.size(), 78u);
    EXPECT_EQ(watch.blocks.size(), watch.estimates.size() - 1);
    double error = 0.0, power = 0.0;
    for (const auto& e : watch.estimates)
        for (size_t j = 0; j < truth.size(); ++j) {
            error += std::norm(e.response[j] - truth[j]);
            power += std::norm(truth[j]);
        }
    EXPECT_LT(error, 0.05 * power);

    ms110a_equalizer_watch known;
    known.channel = [&](int64_t, std::vector<cf>& h) { h = truth; };
    const run_result given = run_channel(paths, {32, 16, 1}, 80, 0.02f, 11, &known);
    EXPECT_EQ(given.data_symbols, estimated.data_symbols);
    EXPECT_LE(given.wrong, estimated.wrong);
    EXPECT_NEAR(given.data_noise, given.data_error, 0.4 * given.data_error);
}

TEST(Ms110aBlockEqualizer, SinglePathNeedsNoEcho) {
    // A clean single path: the estimate settles on it and the noise
    // variance follows the samples' noise.
    const run_result r = run_channel({{0.0f, cf(0.0f, 1.0f)}}, {32, 16, 1}, 40, 0.02f, 9);
    EXPECT_EQ(r.wrong, 0);
    EXPECT_NEAR(r.noise, 0.02f, 0.008f);
}

}  // namespace
