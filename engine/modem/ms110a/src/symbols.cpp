/*
 * Turns bits into 8-PSK symbol numbers in two steps that share one rate index. The mapper packs
 * bits into Gray-coded values, and the former scales those onto the eight phases or, at index 7,
 * spreads each into 32 chips. Both append to their output, and return -1 with it untouched for an
 * unknown index, so their cases must agree.
 */
#include "ms110a/symbols.h"

#include <bit>

namespace {
// The diagonal components as the standard's tables print them.
constexpr float diagonal = 0.7071f;

const std::array<std::complex<float>, 8> points = {{
    {1.0f, 0.0f},
    {diagonal, diagonal},
    {0.0f, 1.0f},
    {-diagonal, diagonal},
    {-1.0f, 0.0f},
    {-diagonal, -diagonal},
    {0.0f, -1.0f},
    {diagonal, -diagonal},
}};

constexpr int rate_index_75 = 7;
constexpr int groups_per_block_75_short = 45;
constexpr int groups_per_block_75_long = 360;
}  // namespace

const std::array<int, 32> ms110a_preamble_scrambling = {
    7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3,
    5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6,
};

std::complex<float> ms110a_point(int symbol) { return points[symbol & 7]; }

// Parity of the bits shared by value and j picks the sign, so the pattern repeats every 8 chips:
// value 5 gives 4 at j = 3 and 0 at j = 5.
int ms110a_pattern_symbol(int value, int j) {
    return (std::popcount(static_cast<unsigned>(value & j & 7)) & 1) ? 4 : 0;
}

// Neighbouring phases differ in one bit, so a slip to the next phase costs one bit error.
const std::array<int, 8> ms110a_mgd_mapper::tribit_table = {0, 1, 3, 2, 7, 6, 4, 5};
const std::array<int, 4> ms110a_mgd_mapper::dibit_table = {0, 1, 3, 2};

int ms110a_mgd_mapper::group_bits(int rate_index) {
    switch (rate_index) {
    case 0: case 1: case 2: return 3;
    case 3: case 7: case 8: return 2;
    case 4: case 5: case 6: return 1;
    default: return 0;
    }
}

int ms110a_mgd_mapper::map(int rate_index, const std::vector<uint8_t>& bits,
                           std::vector<int>& out) const {
    const int group = group_bits(rate_index);
    if (group == 0) return -1;
    // The first bit is the highest, so 1, 1, 0 gives 6 and then symbol 4; an incomplete last group
    // is dropped.
    for (size_t i = 0; i + group <= bits.size(); i += group) {
        int value = 0;
        for (int b = 0; b < group; ++b) value = (value << 1) | (bits[i + b] & 1);
        out.push_back(group == 3 ? tribit_table[value] : group == 2 ? dibit_table[value] : value);
    }
    return 0;
}

int ms110a_symbol_former::form(bool long_interleave, int rate_index, const std::vector<int>& values,
                               std::vector<int>& out) {
    switch (rate_index) {
    case 0: case 1: case 2:
        for (int v : values) out.push_back(v & 7);
        return 0;
    case 3: case 8:
        for (int v : values) out.push_back((2 * v) & 7);
        return 0;
    case 4: case 5: case 6:
        for (int v : values) out.push_back((4 * v) & 7);
        return 0;
    case rate_index_75: {
        const int last_group =
            (long_interleave ? groups_per_block_75_long : groups_per_block_75_short) - 1;
        for (int v : values) {
            int value = v & 3;
            // The counter outlives the call, so a block may arrive in pieces; adding 4 inverts
            // chips 4 to 7 of each eight.
            if (group_counter_ == last_group) {
                value += 4;
                group_counter_ = 0;
            } else {
                ++group_counter_;
            }
            for (int j = 0; j < 32; ++j) out.push_back(ms110a_pattern_symbol(value, j));
        }
        return 0;
    }
    default:
        return -1;
    }
}
