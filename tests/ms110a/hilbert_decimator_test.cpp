// The receiver's Hilbert decimator gives what liquid's firhilbf gives, to
// the bit, whatever the block sizes, across calls and after a reset.

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <liquid/liquid.h>

#include "ms110a/hilbert_decimator.h"

namespace {

using cf = std::complex<float>;

// Real and imaginary bits, so that a zero's sign counts too.
std::pair<uint32_t, uint32_t> bits(cf v) { return {std::bit_cast<uint32_t>(v.real()), std::bit_cast<uint32_t>(v.imag())}; }

TEST(Ms110aHilbertDecimator, MatchesLiquidToTheBit) {
    struct block_case {
        const char* name;
        std::vector<unsigned> pairs;   // the calls' sizes, in turn
    };
    const block_case cases[] = {
        {"the modem's 720 pairs", {720, 720, 720}},
        {"fewer pairs than the sums run side by side", {1, 3, 7, 1, 2}},
        {"uneven blocks", {9, 8, 15, 16, 17, 0, 100, 1, 333}},
        {"one long block", {5000}},
    };
    std::mt19937 rng(21);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.name);
        firhilbf reference = firhilbf_create(40, 80.0f);
        ms110a_hilbert_decimator ours(40, 80.0f);
        size_t compared = 0;
        for (size_t call = 0; call < c.pairs.size(); ++call) {
            const unsigned pairs = c.pairs[call];
            std::vector<float> real(2 * pairs);
            // Silence in places (zeros and negative zeros), loud samples
            // in others.
            for (size_t i = 0; i < real.size(); ++i) {
                const size_t at = compared * 2 + i;
                real[i] = at % 500 < 100 ? (at % 3 == 0 ? -0.0f : 0.0f) : at % 500 < 120 ? 3e4f * gauss(rng) : gauss(rng);
            }
            std::vector<cf> expected(pairs), got(pairs);
            if (pairs > 0) firhilbf_decim_execute_block(reference, real.data(), pairs, expected.data());
            ours.execute(real.data(), pairs, got.data());
            for (unsigned t = 0; t < pairs; ++t)
                ASSERT_EQ(bits(got[t]), bits(expected[t])) << "call " << call << ", output " << t;
            compared += pairs;
        }
        ours.reset();
        firhilbf_reset(reference);
        std::vector<float> real(2 * 50);
        for (float& r : real) r = gauss(rng);
        std::vector<cf> expected(50), got(50);
        firhilbf_decim_execute_block(reference, real.data(), 50, expected.data());
        ours.execute(real.data(), 50, got.data());
        for (unsigned t = 0; t < 50; ++t) ASSERT_EQ(bits(got[t]), bits(expected[t])) << "after the reset, output " << t;
        firhilbf_destroy(reference);
    }
}

}  // namespace
