// Extended Golay (24,12) code of the ALE word halves.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "ale/golay.h"

namespace {

// Every 24-bit pattern of the given weight, in increasing numeric order.
std::vector<std::uint32_t> patterns_of_weight(int weight) {
    std::vector<std::uint32_t> out;
    // Weight 0 has to be answered here: p would start at 0, its lowest set bit would be 0 too, and
    // the step below would divide by zero.
    if (weight == 0) return {0};
    std::uint32_t p = (1u << weight) - 1;
    while (p < (1u << 24)) {
        out.push_back(p);
        // Next larger value with the same number of set bits.
        const std::uint32_t low = p & -p;
        const std::uint32_t ripple = p + low;
        // The ones that ripple passed over go back to the lowest places: p ^ ripple marks the
        // changed bits, and the shift and the division by low drop two of them and move the rest
        // down to bit 0. For p = 6, low is 2 and ripple 8; 14 >> 2 is 3, 3 / 2 is 1, and the next
        // value is 9.
        p = ripple | (((p ^ ripple) >> 2) / low);
    }
    return out;
}

// The received parity against the parity computed anew from the data half. It is 0 for a codeword
// and, the code being linear, depends only on the errors. Pattern 0x001000 has data 0x001 and
// parity 0, so its syndrome is 0x5C7.
std::uint32_t syndrome_of(std::uint32_t pattern) {
    return (pattern & 0xFFF) ^ (golay_encode(pattern >> 12) & 0xFFF);
}

TEST(Golay, EncodesTheKnownVectors) {
    const struct {
        std::uint32_t data, codeword;
    } cases[] = {
        {0x000, 0x000000},
        {0x001, 0x0015C7},
        {0x800, 0x800AE3},
        {0xFFF, 0xFFFFFF},
        {0x1001, 0x0015C7},  // only the low 12 bits count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(golay_encode(c.data), c.codeword) << std::hex << c.data;
    }
}

TEST(Golay, CodewordWeightsFollowTheWeightEnumerator) {
    // The extended Golay code has 1, 759, 2576, 759 and 1 codewords of weight
    // 0, 8, 12, 16 and 24.
    std::map<int, int> count;
    for (std::uint32_t d = 0; d < 4096; ++d) {
        const std::uint32_t cw = golay_encode(d);
        // The data stands unchanged in the upper 12 bits, so the 4096 codewords are all different.
        ASSERT_EQ(cw >> 12, d);
        ++count[std::popcount(cw)];
    }
    // Comparing whole maps also rules out any other weight. With no weight between 0 and 8, two
    // codewords differ in at least 8 bits, which is what lets three errors be corrected and four
    // be noticed.
    EXPECT_EQ(count, (std::map<int, int>{{0, 1}, {8, 759}, {12, 2576}, {16, 759}, {24, 1}}));
}

TEST(Golay, CorrectsEveryPatternOfUpToThreeErrorsWithItsCount) {
    std::mt19937 rng(20);
    std::vector<std::uint32_t> data{0x000, 0xFFF, 0x5A3, 0x800, 0x001};
    for (int i = 0; i < 40; ++i) data.push_back(rng() & 0xFFF);

    // 1 + 24 + 276 + 2024 = 2325 patterns, each tried on all 45 data words.
    for (int weight = 0; weight <= 3; ++weight) {
        const auto patterns = patterns_of_weight(weight);
        for (const std::uint32_t d : data) {
            const std::uint32_t cw = golay_encode(d);
            for (const std::uint32_t e : patterns) {
                // 99 is no possible count, so a decode that left `errors` unwritten would fail,
                // even at weight 0.
                std::uint32_t errors = 99;
                ASSERT_EQ(golay_decode(cw ^ e, errors), d) << std::hex << d << " ^ " << e;
                ASSERT_EQ(errors, static_cast<std::uint32_t>(weight)) << std::hex << d << " ^ " << e;
            }
        }
    }
}

TEST(Golay, CorrectsRandomPatternsOnEveryCodeword) {
    std::mt19937 rng(2024);
    for (std::uint32_t d = 0; d < 4096; ++d) {
        const std::uint32_t cw = golay_encode(d);
        for (int weight = 1; weight <= 3; ++weight) {
            // A bit drawn twice leaves the popcount as it was, so the loop goes on until `weight`
            // different bits are set.
            std::uint32_t e = 0;
            while (std::popcount(e) < weight) e |= 1u << (rng() % 24);
            std::uint32_t errors = 0;
            ASSERT_EQ(golay_decode(cw ^ e, errors), d);
            ASSERT_EQ(errors, static_cast<std::uint32_t>(weight));
        }
    }
}

TEST(Golay, ErrorsOnlyInTheParityHalfReturnTheSentData) {
    const std::uint32_t cw = golay_encode(0xA5C);
    // One, one, three and two errors, all in the low 12 bits: the data arrives intact, yet the
    // errors must still be counted.
    for (const std::uint32_t e : {0x001u, 0x800u, 0x421u, 0xC00u}) {
        std::uint32_t errors = 0;
        EXPECT_EQ(golay_decode(cw ^ e, errors), 0xA5Cu);
        EXPECT_EQ(errors, static_cast<std::uint32_t>(std::popcount(e)));
    }
}

// A pattern of weight four is at least four bits from every codeword, so it can't pass for one
// with three errors or fewer. The returned data is ignored here; the next test checks it.
TEST(Golay, ReportsFourForEveryWeightFourPattern) {
    const auto patterns = patterns_of_weight(4);
    ASSERT_EQ(patterns.size(), 10626u);
    for (const std::uint32_t d : {0x000u, 0xFFFu, 0x3C9u}) {
        const std::uint32_t cw = golay_encode(d);
        for (const std::uint32_t e : patterns) {
            std::uint32_t errors = 0;
            golay_decode(cw ^ e, errors);
            ASSERT_EQ(errors, 4u) << std::hex << d << " ^ " << e;
        }
    }
}

TEST(Golay, WeightFourSyndromesPointAtTheSmallestOfTheirSixPatterns) {
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_syndrome;
    for (const std::uint32_t e : patterns_of_weight(4)) by_syndrome[syndrome_of(e)].push_back(e);
    // Two patterns of weight four share a syndrome only if their XOR is a codeword, which takes
    // weight 8 and so no common bit. Six such patterns fill the 24 bits, and 10626 / 6 = 1771.
    ASSERT_EQ(by_syndrome.size(), 1771u);
    for (const auto& [s, group] : by_syndrome) {
        ASSERT_EQ(group.size(), 6u) << std::hex << s;
        // Patterns come in increasing order, so the first is the smallest.
        // Received on top of codeword 0, each is taken for the codeword that
        // lies that smallest pattern away from it.
        for (const std::uint32_t e : group) {
            std::uint32_t errors = 0;
            // The XOR of two patterns with the same syndrome is a codeword, and its upper half is
            // the data. For the smallest pattern itself that gives 0.
            ASSERT_EQ(golay_decode(e, errors), (e ^ group.front()) >> 12) << std::hex << e;
        }
    }
}

TEST(Golay, DecodeIgnoresBitsAboveTheWord) {
    std::uint32_t errors = 99;
    EXPECT_EQ(golay_decode(0xFF0015C7, errors), 0x001u);
    EXPECT_EQ(errors, 0u);
}

// The correlation of a codeword with soft values, bit 23 first.
float correlation(std::uint32_t codeword, const std::array<float, 24>& soft) {
    float sum = 0;
    // A positive soft value speaks for a one. Each bit adds its size where the codeword agrees
    // with it and subtracts it where not.
    for (int i = 0; i < 24; ++i) sum += (codeword >> (23 - i)) & 1 ? soft[i] : -soft[i];
    return sum;
}

TEST(Golay, SoftDecisionIsTheBestOfAllCodewordsAndNamesTheRunnerUp) {
    std::mt19937 rng(24);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        // Pure noise, and codewords under noise of several strengths.
        std::array<float, 24> soft;
        const std::uint32_t sent = golay_encode(rng() & 0xFFF);
        // 0, 0.5, 1 and 1.5 in turn; at 0 nothing of the sent codeword is left.
        const float strength = static_cast<float>(trial % 4) * 0.5f;
        for (int i = 0; i < 24; ++i) soft[i] = ((sent >> (23 - i)) & 1 ? strength : -strength) + gauss(rng);

        float best = -1e9f;
        float runner_up = -1e9f;
        std::uint32_t best_data = 0;
        for (std::uint32_t d = 0; d < 4096; ++d) {
            const float c = correlation(golay_encode(d), soft);
            if (c > best) {
                // The old best must move down before it is overwritten, or the second place would
                // be lost whenever a new best comes.
                runner_up = best;
                best = c;
                best_data = d;
            } else if (c > runner_up) {
                runner_up = c;
            }
        }
        const golay_soft_decision decision = golay_decode_soft(soft);
        ASSERT_EQ(decision.data, best_data) << "trial " << trial;
        EXPECT_NEAR(decision.best, best, 1e-4f);
        EXPECT_NEAR(decision.runner_up, runner_up, 1e-4f);
    }
}

TEST(Golay, SoftDecisionTakesFourWeakWrongBitsThatDefeatTheHardDecision) {
    // Four bits read wrong, each less surely than every right bit: the
    // syndrome table cannot mend them, the soft values still point at the
    // codeword.
    const std::uint32_t sent = golay_encode(0x9C3);
    for (const std::uint32_t wrong : {0x00000Fu, 0x810042u, 0xF00000u, 0x001248u}) {
        std::array<float, 24> soft;
        for (int i = 0; i < 24; ++i) {
            const bool one = ((sent ^ wrong) >> (23 - i)) & 1;
            const float size = (wrong >> (23 - i)) & 1 ? 0.2f : 1.0f;
            soft[i] = one ? size : -size;
        }
        std::uint32_t errors = 0;
        golay_decode(sent ^ wrong, errors);
        EXPECT_EQ(errors, 4u);
        const golay_soft_decision decision = golay_decode_soft(soft);
        EXPECT_EQ(decision.data, 0x9C3u) << std::hex << wrong;
        // The sent codeword gains 20 and loses 0.8, which makes 19.2. Any other differs in at
        // least 8 bits: at best it wins back 1.6 on the four weak ones and loses 8 on four strong
        // ones, ending at 12.8 or less.
        EXPECT_FLOAT_EQ(decision.best, 20 - 4 * 0.2f);
        EXPECT_LT(decision.runner_up, decision.best);
    }
}

}  // namespace
