// Extended Golay (24,12) code of the ALE word halves.

#include "ale/golay.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr std::uint32_t generator = 0xAE3;  // x^11 + x^9 + x^7 + x^6 + x^5 + x + 1

// 11-bit remainder of d(x)·x^11 / g(x), shifted left by one, with the bit
// that makes the whole codeword's weight even below it.
constexpr std::uint32_t parity_field(std::uint32_t data) {
    std::uint32_t r = data << 11;
    for (int bit = 22; bit >= 11; --bit) {
        if ((r >> bit) & 1) r ^= generator << (bit - 11);
    }
    const int weight = std::popcount(data) + std::popcount(r);
    return r << 1 | static_cast<std::uint32_t>(weight & 1);
}

struct golay_tables {
    // Indexed by the 12 data bits: the 12 parity bits.
    std::array<std::uint32_t, 4096> parity{};
    // Indexed by the syndrome: bits 11-0 the correction mask of the data
    // bits, bits 15-12 the number of bit errors (0 to 4).
    std::array<std::uint32_t, 4096> syndrome{};
};

constexpr golay_tables build_tables() {
    golay_tables t;
    for (std::uint32_t d = 0; d < 4096; ++d) t.parity[d] = parity_field(d);

    const auto syndrome_of = [&t](std::uint32_t pattern) {
        return (pattern & 0xFFF) ^ t.parity[pattern >> 12];
    };

    // Every pattern of weight 0 to 3 has a syndrome of its own (the minimum
    // distance is 8).
    std::array<bool, 4096> correctable{};
    const auto enter = [&](std::uint32_t pattern, std::uint32_t weight) {
        const std::uint32_t s = syndrome_of(pattern);
        t.syndrome[s] = weight << 12 | pattern >> 12;
        correctable[s] = true;
    };
    enter(0, 0);
    for (int i = 0; i < 24; ++i) {
        enter(1u << i, 1);
        for (int j = 0; j < i; ++j) {
            enter(1u << i | 1u << j, 2);
            for (int k = 0; k < j; ++k) enter(1u << i | 1u << j | 1u << k, 3);
        }
    }

    // Each remaining syndrome is shared by six weight-4 patterns; it points
    // at the numerically smallest of them.
    std::array<std::uint32_t, 4096> smallest{};
    smallest.fill(0xFFFFFFFF);
    for (int i = 3; i < 24; ++i) {
        for (int j = 2; j < i; ++j) {
            for (int k = 1; k < j; ++k) {
                for (int l = 0; l < k; ++l) {
                    const std::uint32_t pattern = 1u << i | 1u << j | 1u << k | 1u << l;
                    const std::uint32_t s = syndrome_of(pattern);
                    if (pattern < smallest[s]) smallest[s] = pattern;
                }
            }
        }
    }
    for (std::uint32_t s = 0; s < 4096; ++s) {
        if (!correctable[s]) t.syndrome[s] = 4u << 12 | smallest[s] >> 12;
    }
    return t;
}

constexpr golay_tables tables = build_tables();

static_assert(tables.parity[1] == 0x5C7);
static_assert(tables.parity[0x800] == 0xAE3);
static_assert(tables.parity[0xFFF] == 0xFFF);

}  // namespace

std::uint32_t golay_encode(std::uint32_t data) {
    data &= 0xFFF;
    return data << 12 | tables.parity[data];
}

std::uint32_t golay_decode(std::uint32_t received, std::uint32_t& errors) {
    const std::uint32_t data = (received >> 12) & 0xFFF;
    const std::uint32_t s = (received & 0xFFF) ^ tables.parity[data];
    const std::uint32_t e = tables.syndrome[s];
    errors = (e >> 12) & 0xF;
    return data ^ (e & 0xFFF);
}
