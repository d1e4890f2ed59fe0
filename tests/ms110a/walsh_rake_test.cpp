// The 75 bps multipath-combining correlator on a static two-path channel:
// profile from known symbols, decisions of both pattern sets, the quality
// that tells a signal from noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <random>
#include <vector>

#include "ms110a/symbols.h"
#include "ms110a/walsh_rake.h"

namespace {

using cf = std::complex<float>;
using rake = ms110a_walsh_rake;

struct path {
    int delay_chips;
    cf gain;
};

// Chips at two samples each (the in-between sample the mean of its
// neighbours), through the paths, with white noise of the given power per
// sample. Chip m of the direct path sits at sample 2m.
std::vector<cf> through_channel(const std::vector<cf>& chips, const std::vector<path>& paths, float noise_power,
                                uint32_t seed) {
    std::vector<cf> samples(2 * chips.size() + 64, cf(0.0f));
    for (const path& p : paths) {
        for (size_t m = 0; m < chips.size(); ++m) {
            const size_t n = 2 * (m + static_cast<size_t>(p.delay_chips));
            if (n + 1 >= samples.size()) continue;
            samples[n] += p.gain * chips[m];
            const cf following = m + 1 < chips.size() ? chips[m + 1] : cf(0.0f);
            samples[n + 1] += p.gain * 0.5f * (chips[m] + following);
        }
    }
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, std::sqrt(noise_power / 2.0f));
    for (cf& s : samples) s += cf(noise(rng), noise(rng));
    return samples;
}

struct run_result {
    std::vector<rake::decision> decisions;
    int wrong = 0;
    std::array<float, rake::delays> profile{};   // as the last signal symbol left it
};

// 9 x 32 known symbols, then `symbols` data symbols (every fifth of the
// exceptional set), then as many symbols of noise alone. Each chip is named
// when the sample 9 behind the newest is its direct-path sample, as the
// receiver's equaliser lags.
run_result run(const std::vector<path>& paths, float noise_power, int symbols, uint32_t seed,
               bool preamble_blocks = false) {
    std::mt19937 rng(seed);
    const int known_chips = 9 * rake::chips;
    std::vector<cf> chips, points;
    std::vector<int> sent;
    std::vector<rake::pattern_set> sets;
    for (int m = 0; m < known_chips; ++m) {
        points.push_back(ms110a_point(static_cast<int>(rng() & 7)));
        chips.push_back(points.back());
    }
    for (int k = 0; k < symbols; ++k) {
        sent.push_back(static_cast<int>(rng() & (preamble_blocks ? 7 : 3)));
        sets.push_back(preamble_blocks ? rake::preamble_set : k % 5 == 4 ? rake::exceptional_set : rake::normal_set);
        for (int j = 0; j < rake::chips; ++j) {
            points.push_back(ms110a_point(static_cast<int>(rng() & 7)));
            chips.push_back(points.back() * static_cast<float>(rake::pattern_sign(sets.back(), sent.back(), j)));
        }
    }
    std::vector<cf> signal_chips = chips;
    for (int k = 0; k < symbols * rake::chips; ++k) {
        points.push_back(ms110a_point(static_cast<int>(rng() & 7)));
        signal_chips.push_back(0.0f);
    }
    const std::vector<cf> samples = through_channel(signal_chips, paths, noise_power, seed + 1);

    rake r;
    run_result result;
    size_t pushed = 0;
    rake::decision d;
    for (size_t m = 0; m < points.size(); ++m) {
        while (pushed <= 2 * m + rake::alignment_lag && pushed < samples.size()) r.push(samples[pushed++]);
        if (m < static_cast<size_t>(known_chips)) {
            r.known(points[m]);
            continue;
        }
        r.chip(points[m]);
        const size_t k = (m - static_cast<size_t>(known_chips)) / rake::chips;
        if ((m + 1 - static_cast<size_t>(known_chips)) % rake::chips == 0)
            r.end_symbol(k < sets.size() ? sets[k] : rake::normal_set, static_cast<int64_t>(k));
        while (r.next(d)) {
            const size_t index = result.decisions.size();
            if (index < sent.size()) {
                EXPECT_EQ(d.set, sets[index]);
                EXPECT_EQ(d.tag, static_cast<int64_t>(index));
                EXPECT_EQ(d.metric[static_cast<size_t>(d.index)], 0.0f);
                if (d.index != sent[index]) ++result.wrong;
                if (index + 1 == sent.size()) result.profile = r.profile();
            }
            result.decisions.push_back(d);
        }
    }
    while (pushed < samples.size()) r.push(samples[pushed++]);
    while (r.next(d)) result.decisions.push_back(d);
    return result;
}

float mean_quality(const std::vector<rake::decision>& decisions, size_t from, size_t to) {
    float sum = 0.0f;
    for (size_t k = from; k < to; ++k) sum += decisions[k].quality;
    return sum / static_cast<float>(to - from);
}

TEST(Ms110aWalshRake, CombinesTwoPathsTwelveChipsApart) {
    // A 5 ms echo, stronger than the path the timing locked to; chip SNR
    // -6 dB on the direct path, -3 dB on the echo.
    const std::vector<path> paths = {{0, cf(0.7f, 0.0f)}, {12, std::polar(1.0f, 2.0f)}};
    constexpr int symbols = 300;
    const run_result r = run(paths, 2.0f, symbols, 11);
    ASSERT_EQ(r.decisions.size(), 2u * symbols);
    EXPECT_EQ(r.wrong, 0);

    // Both paths stand out of the profile at their delays (in half chips
    // from the nominal instant), the echo the more.
    const auto& p = r.profile;
    const auto at = [&](int delay) { return p[static_cast<size_t>(delay - rake::earliest)]; };
    const size_t strongest = static_cast<size_t>(std::max_element(p.begin(), p.end()) - p.begin());
    EXPECT_EQ(static_cast<int>(strongest) + rake::earliest, 24);
    std::array<float, rake::delays> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    const float median = sorted[rake::delays / 2];
    EXPECT_GT(at(0), 3.0f * median);
    EXPECT_GT(at(24), at(0));
    EXPECT_LT(at(12), 3.0f * median);
    EXPECT_GT(mean_quality(r.decisions, 0, symbols), 0.45f);
    // Noise alone, its decisions fed back: the quality falls.
    EXPECT_LT(mean_quality(r.decisions, symbols + 40, 2 * symbols), 0.2f);
}

TEST(Ms110aWalshRake, BothPathsCountInTheDecision) {
    // Two equal paths at a chip SNR of -9 dB each: either alone gives a
    // 32-chip correlation SNR of 6 dB, too little for error-free symbols;
    // combined they make far fewer errors (measured: 23 against 59).
    const std::vector<path> two = {{0, cf(1.0f, 0.0f)}, {12, std::polar(1.0f, -1.0f)}};
    const std::vector<path> one = {{0, cf(1.0f, 0.0f)}};
    constexpr int symbols = 400;
    const run_result combined = run(two, 8.0f, symbols, 21);
    const run_result single = run(one, 8.0f, symbols, 21);
    EXPECT_LT(combined.wrong * 2, single.wrong);
    EXPECT_GT(single.wrong, 0);
}

TEST(Ms110aWalshRake, ReadsPreambleBlocksThroughTheEcho) {
    // The preamble's 8 block patterns, as the rate and count blocks use them.
    const std::vector<path> paths = {{0, cf(0.7f, 0.0f)}, {12, std::polar(1.0f, 2.0f)}};
    const run_result r = run(paths, 2.0f, 100, 31, true);
    ASSERT_EQ(r.decisions.size(), 200u);
    EXPECT_EQ(r.wrong, 0);
}

TEST(Ms110aWalshRake, PatternSignsAreTheStandardSets) {
    // Normal set: 4-chip period; exceptional: 8-chip period, second half
    // inverted.
    const int normal[4][4] = {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < rake::chips; ++j) {
            EXPECT_EQ(rake::pattern_sign(false, k, j), normal[k][j % 4]) << k << " " << j;
            EXPECT_EQ(rake::pattern_sign(true, k, j), normal[k][j % 4] * (j % 8 < 4 ? 1 : -1)) << k << " " << j;
            EXPECT_EQ(rake::pattern_sign(rake::preamble_set, k, j), ms110a_pattern_symbol(k, j) == 0 ? 1 : -1);
        }
    }
}

}  // namespace
