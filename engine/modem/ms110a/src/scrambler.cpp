/*
 * Adds a repeating pseudo-random sequence to symbols modulo 8. The register carries over between
 * calls, so a transmission must start with reset().
 */
#include "ms110a/scrambler.h"

namespace {
// x^12 + x^6 + x^4 + x + 1 without its x^12 term.
constexpr uint16_t feedback = 0x53;
constexpr uint16_t register_mask = 0xFFF;
}  // namespace

void ms110a_scrambler::reset() {
    register_ = initial_register;
    shifts_ = shifts_per_value;
    count_ = 0;
}

int ms110a_scrambler::next(int32_t& value) {
    // The restart waits for the first value after a full period, and only that value sets
    // period_start_.
    if (count_ == period) {
        reset();
        period_start_ = true;
    } else {
        period_start_ = false;
    }
    for (int i = 0; i < shifts_; ++i) {
        const bool carry = register_ & 0x800;
        register_ = static_cast<uint16_t>((register_ << 1) & register_mask);
        // Register 0x800 shifts to 0 and becomes 0x053, giving the value 3.
        if (carry) register_ ^= feedback;
    }
    shifts_ = shifts_per_value;
    value = register_ & 7;
    ++count_;
    return 0;
}

int ms110a_scrambler::scramble(const std::vector<int>& in, std::vector<int>& out) {
    for (int symbol : in) {
        int32_t value = 0;
        next(value);
        out.push_back((symbol + value) & 7);
    }
    return 0;
}
