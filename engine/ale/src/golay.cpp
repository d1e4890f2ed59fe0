// Extended Golay (24,12) code of the ALE word halves.

#include "ale/golay.h"

#include <array>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vector_lanes.h"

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

// The parity field of every data word whose top bit is 0, in 16 bits: the
// soft decoder's lookups stay in the first-level cache beside its sums.
constexpr std::array<std::uint16_t, 2048> low_parity = [] {
    std::array<std::uint16_t, 2048> p{};
    for (std::size_t d = 0; d < p.size(); ++d) p[d] = static_cast<std::uint16_t>(tables.parity[d]);
    return p;
}();

// Four floats at a time: the soft decoder's passes over its tables.
using ale_lanes::float4;
float4 load4(const float* p) { return ale_lanes::load<float4>(p); }
void store4(float* p, float4 v) { ale_lanes::store(p, v); }

float4 abs4(float4 v) {
    using bits4 = std::uint32_t __attribute__((vector_size(16)));
    const bits4 magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    return reinterpret_cast<float4>(reinterpret_cast<bits4>(v) & magnitude);
}

// Fills table[0, 1 << bits) from table[0]: entry i is table[0] plus step[k]
// for every bit k set in i.
template <std::size_t size>
void fill_by_doubling(std::array<float, size>& table, const std::array<float, 12>& step, int bits) {
    table[1] = table[0] + step[0];
    table[2] = table[0] + step[1];
    table[3] = table[1] + step[1];
    for (int k = 2; k < bits; ++k) {
        const std::size_t half = std::size_t{1} << k;
        const float4 add = {step[k], step[k], step[k], step[k]};
        for (std::size_t i = 0; i < half; i += 4) store4(&table[half + i], load4(&table[i]) + add);
    }
}

// The largest magnitude in values[0, n) (n a multiple of 4), where it is,
// and the largest at any other place.
struct two_largest {
    float largest = 0;
    std::size_t at = 0;
    float next = 0;
};

two_largest two_largest_magnitudes(const float* values, std::size_t n) {
    // Each lane keeps its own two largest (written so that they compile to
    // single max and min instructions).
    float4 largest = {-1, -1, -1, -1};
    float4 next = largest;
    for (std::size_t i = 0; i < n; i += 4) {
        const float4 v = abs4(load4(values + i));
        const float4 smaller = v < largest ? v : largest;
        next = next > smaller ? next : smaller;
        largest = largest > v ? largest : v;
    }
    int lane = 0;
    for (int k = 1; k < 4; ++k) {
        if (largest[k] > largest[lane]) lane = k;
    }
    two_largest out{largest[lane], 0, next[lane]};
    for (int k = 0; k < 4; ++k) {
        if (k != lane) out.next = std::max(out.next, largest[k]);
    }
    while (std::fabs(values[out.at]) != out.largest) ++out.at;
    return out;
}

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

golay_soft_decision golay_decode_soft(const std::array<float, 24>& soft) {
    // The correlation of data word d is the sum of a part over the data
    // bits, data_part[d], and one over the parity bits, parity_part[p] for
    // its parity field p: two tables built by doubling, then one pass.
    // Bit k of an index stands for soft[11 - k] (data) or soft[23 - k]
    // (parity); its step turns that value's sign from - to +.
    std::array<float, 12> data_step;
    std::array<float, 12> parity_step;
    float no_data_bit = 0;
    float no_parity_bit = 0;
    for (int k = 0; k < 12; ++k) {
        data_step[k] = 2 * soft[11 - k];
        parity_step[k] = 2 * soft[23 - k];
        no_data_bit -= soft[k];
        no_parity_bit -= soft[12 + k];
    }
    // The all-ones word is a codeword: the complement of d's codeword is
    // that of d ^ 0xFFF, with the opposite correlation. The data words
    // whose top bit is 0 and the size of their correlation cover all 4096.
    alignas(16) std::array<float, 2048> data_part;
    alignas(16) std::array<float, 4096> parity_part;
    data_part[0] = no_data_bit;
    parity_part[0] = no_parity_bit;
    fill_by_doubling(data_part, data_step, 11);
    fill_by_doubling(parity_part, parity_step, 12);

    alignas(16) std::array<float, 2048> correlation;
    for (std::size_t d = 0; d < correlation.size(); ++d) correlation[d] = data_part[d] + parity_part[low_parity[d]];
    const two_largest sizes = two_largest_magnitudes(correlation.data(), correlation.size());
    auto best_data = static_cast<std::uint32_t>(sizes.at);
    if (correlation[best_data] < 0) best_data ^= 0xFFF;
    return {best_data, sizes.largest, sizes.next};
}
