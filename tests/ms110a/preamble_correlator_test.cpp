// The non-coherent preamble correlator: when it searches, and what it finds
// in clean preambles at even and odd offsets, with and without a carrier
// offset.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "ms110a/preamble.h"
#include "ms110a/preamble_correlator.h"
#include "ms110a/symbols.h"

namespace {

using samples = std::vector<std::complex<float>>;
constexpr float sample_rate = 4800.0f;
constexpr float threshold = 5.0f;
constexpr double pi = std::numbers::pi;

// Raised-cosine pulse (roll-off 0.35), t in symbols: zero at every other
// symbol centre, so the points sit exactly on their samples.
double raised_cosine(double t) {
    constexpr double beta = 0.35;
    const double sinc = std::fabs(t) < 1e-9 ? 1.0 : std::sin(pi * t) / (pi * t);
    const double d = 1.0 - 4.0 * beta * beta * t * t;
    if (std::fabs(d) < 1e-9) return sinc * pi / 4.0;
    return sinc * std::cos(pi * beta * t) / d;
}

struct scene {
    int start;            // sample where the superframe's first symbol sits
    double offset_hz;     // carrier offset
    double phase;         // carrier phase at `start`
    double amplitude;
};

// 2 samples per symbol: random 8-PSK symbols, the last superframe of a
// short 1200 bps preamble (count 0) at `start`, random symbols after it.
samples make_signal(const scene& s, size_t length, uint32_t seed) {
    std::vector<int32_t> preamble;
    ms110a_preamble().generate(3, false, preamble);
    const std::vector<int32_t> superframe(preamble.end() - 480, preamble.end());
    std::mt19937 rng(seed);
    const int first_symbol = -(s.start / 2) - 12;
    const int symbols = static_cast<int>(length) / 2 + 24 - first_symbol;
    samples x(length, 0.0f);
    const double omega = 2.0 * pi * s.offset_hz / sample_rate;
    for (int k = first_symbol; k < first_symbol + symbols; ++k) {
        const bool in_superframe = k >= 0 && k < 480;
        const std::complex<double> point(ms110a_point(in_superframe ? superframe[k] : rng() & 7));
        const int centre = s.start + 2 * k;
        for (int n = std::max(0, centre - 24); n <= centre + 24 && n < static_cast<int>(length); ++n)
            x[n] += std::complex<float>(point * raised_cosine((n - centre) / 2.0));
    }
    for (size_t n = 0; n < length; ++n)
        x[n] *= std::complex<float>(std::polar(s.amplitude, s.phase + omega * (static_cast<double>(n) - s.start)));
    return x;
}

TEST(Ms110aPreambleCorrelator, SearchesEvery960SamplesFrom1920AndKeepsTwoSeconds) {
    const samples noise = make_signal({100000, 0, 0, 1}, 12000, 1);   // no preamble inside
    ms110a_preamble_correlator correlator;
    std::vector<uint32_t> searched_at;
    for (size_t i = 0; i < noise.size(); ++i) {
        preamble_match m;
        m.offset = -1;
        const bool detected = correlator.push(noise[i], m, threshold, sample_rate);
        EXPECT_FALSE(detected) << i;
        if (m.offset != -1) searched_at.push_back(correlator.count());
        if (correlator.count() == 9600) {
            EXPECT_EQ(correlator.buffer().size(), 9600u);
        }
        if (correlator.count() == 9601) {
            EXPECT_EQ(correlator.buffer().size(), 8641u);
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t at = 1920; at <= 11520; at += 960) expected.push_back(at);
    EXPECT_EQ(searched_at, expected);
    EXPECT_LE(correlator.buffer().size(), 9600u);

    correlator.reset();
    EXPECT_TRUE(correlator.buffer().empty());
    EXPECT_EQ(correlator.count(), 0u);
    preamble_match m;
    EXPECT_FALSE(correlator.search(m, threshold, sample_rate));   // fewer than 1920 samples
    EXPECT_EQ(m.ratio, 0.0f);
}

TEST(Ms110aPreambleCorrelator, FindsACleanPreambleWithItsCarrier) {
    const scene scenes[] = {
        {4000, 0.0, 0.0, 1.0},    // even offset
        {4001, 0.0, 0.0, 1.0},    // odd offset, found through the half-sample step
        {5214, 0.0, -2.5, 0.3},
        {3000, 10.0, 0.7, 0.5},   // 10 Hz carrier offset
        {6143, -12.0, 2.0, 1.0},
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE("start " + std::to_string(s.start) + ", " + std::to_string(s.offset_hz) +
                     " Hz");
        const samples x = make_signal(s, 8640, 77);
        ms110a_preamble_correlator correlator;
        preamble_match m;
        bool detected = false;
        for (const auto& sample : x) detected = correlator.push(sample, m, threshold, sample_rate);
        ASSERT_TRUE(detected);
        EXPECT_TRUE(m.detected);
        EXPECT_GT(m.ratio, 10.0f);
        EXPECT_EQ(m.offset, s.start);
        EXPECT_GT(m.fractional_offset - m.offset, -0.5f);
        EXPECT_LT(m.fractional_offset - m.offset, 0.5f);
        if (s.offset_hz == 0.0) {
            EXPECT_NEAR(m.fractional_offset, s.start, 0.05);
            EXPECT_NEAR(m.frequency, 0.0f, 1e-4f);
        } else {
            const double expected = 2.0 * pi * s.offset_hz / sample_rate;
            EXPECT_NEAR(m.frequency, expected, 0.05 * std::fabs(expected));
            EXPECT_NEAR(m.frequency_hz, s.offset_hz, 0.05 * std::fabs(s.offset_hz));
        }
        EXPECT_NEAR(std::remainder(m.phase - s.phase, 2.0 * pi), 0.0, 0.05);
        // A carrier offset turns each 32-symbol block a little, which the
        // coherent block sums lose.
        const double omega = 2.0 * pi * s.offset_hz / sample_rate;
        const double block_loss =
            omega == 0.0 ? 1.0 : std::fabs(std::sin(32.0 * omega) / (32.0 * std::sin(omega)));
        EXPECT_NEAR(m.amplitude, s.amplitude * block_loss, 0.01 * s.amplitude);
    }
}

// Each search correlates only the offsets its new samples completed: what it
// finds must be what a correlator that has just been handed the same two
// seconds finds, at every search, across the buffer's shifts and a reset.
TEST(Ms110aPreambleCorrelator, KeptMetricsFindWhatAFreshScanFinds) {
    samples x = make_signal({9500, 4.0, 0.3, 0.4}, 14400, 11);
    std::mt19937 rng(3);
    std::normal_distribution<float> gauss(0.0f, 0.5f);
    for (auto& v : x) v += std::complex<float>(gauss(rng), gauss(rng));
    ms110a_preamble_correlator running;
    int searches = 0, detections = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (i == 12000) running.reset();
        preamble_match kept;
        kept.offset = -1;
        const bool detected = running.push(x[i], kept, threshold, sample_rate);
        if (kept.offset == -1) continue;
        ++searches;
        detections += detected ? 1 : 0;
        ms110a_preamble_correlator fresh;
        preamble_match scanned;
        for (const auto& v : running.buffer()) fresh.push(v, scanned, threshold, sample_rate);
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(scanned.detected, kept.detected);
        EXPECT_EQ(scanned.ratio, kept.ratio);
        EXPECT_EQ(scanned.offset, kept.offset);
        EXPECT_EQ(scanned.fractional_offset, kept.fractional_offset);
        EXPECT_EQ(scanned.phase, kept.phase);
        EXPECT_EQ(scanned.frequency, kept.frequency);
    }
    EXPECT_EQ(searches, 11 + 1);   // 1920 .. 11520, then 1920 after the reset
    EXPECT_GT(detections, 0);
}

// The search scans its offsets several at a time; the receiver also asks
// metric() about single offsets and sets the two against each other, so
// they must agree to the bit: the scan's peak and ratio are those of
// metric() at every even offset.
TEST(Ms110aPreambleCorrelator, ScannedMetricsAreMetricToTheBit) {
    const scene scenes[] = {
        {4000, 3.0, 0.4, 0.5},     // a preamble in noise
        {100000, 0.0, 0.0, 1.0},   // noise alone
    };
    for (const scene& s : scenes) {
        SCOPED_TRACE("start " + std::to_string(s.start));
        samples x = make_signal(s, 8640, 19);
        std::mt19937 rng(5);
        std::normal_distribution<float> gauss(0.0f, 0.7f);
        for (auto& v : x) v += std::complex<float>(gauss(rng), gauss(rng));
        ms110a_preamble_correlator correlator;
        int searches = 0;
        for (const auto& sample : x) {
            preamble_match m;
            m.offset = -1;
            correlator.push(sample, m, threshold, sample_rate);
            if (m.offset == -1) continue;
            ++searches;
            const int n = static_cast<int>(correlator.buffer().size());
            float peak = -1.0f;
            int peak_offset = 0;
            double sum = 0.0;
            int scanned = 0;
            for (int d = 0; d + 962 <= n; d += 2) {
                const float value = correlator.metric(d);
                sum += value;
                ++scanned;
                if (value > peak) {
                    peak = value;
                    peak_offset = d;
                }
            }
            EXPECT_EQ(m.ratio, static_cast<float>(peak / (sum / (scanned + 1e-12) + 1e-12))) << correlator.count();
            if (!m.detected) {
                EXPECT_EQ(m.offset, peak_offset) << correlator.count();
            }
        }
        EXPECT_EQ(searches, 8);
    }
}

TEST(Ms110aPreambleCorrelator, RandomSymbolsAreNotAPreamble) {
    const samples x = make_signal({100000, 0, 0, 1}, 8640, 5);
    ms110a_preamble_correlator correlator;
    preamble_match m;
    for (const auto& sample : x) correlator.push(sample, m, threshold, sample_rate);
    EXPECT_FALSE(m.detected);
    EXPECT_GT(m.ratio, 0.0f);
    EXPECT_LT(m.ratio, threshold);
    EXPECT_EQ(m.phase, 0.0f);
    EXPECT_EQ(m.frequency, 0.0f);
    EXPECT_EQ(m.amplitude, 0.0f);
}

}  // namespace
