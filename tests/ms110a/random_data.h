#pragma once
// Reproducible test data for the 110A tests.

#include <cstdint>
#include <random>
#include <vector>

// n random bytes, each masked (0x01 gives bits).
inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed, uint8_t mask = 0xff) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng() & mask);
    return out;
}
