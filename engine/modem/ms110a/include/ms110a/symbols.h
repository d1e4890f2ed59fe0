#pragma once
// Channel symbols of MIL-STD-188-110A and the blocks that form them.
//
// Symbols are the numbers 0 to 7; symbol s is the unit phasor at s x 45
// degrees (8-PSK), the diagonal components written as 0.7071. QPSK uses the
// even symbols, BPSK the symbols 0 and 4.
//
// The 8-symbol pattern of a value v (0 .. 7): symbol j is 4 when v AND j has
// an odd number of one bits, else 0 (the Walsh-like patterns of the standard,
// tribit 0 as +1 and tribit 4 as -1). Its 32-symbol form is the pattern four
// times. The preamble, the probes and the 75 bps data use them.
//
// All of this is constant data or stateless, except the symbol former's group
// counter at 75 bps. Not thread-safe per object.

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

// The point of a symbol (the symbol is taken modulo 8).
std::complex<float> ms110a_point(int symbol);

// Symbol j (taken modulo 8) of the 8-symbol pattern of value v (0 .. 7).
int ms110a_pattern_symbol(int value, int j);

// The standard's 32-symbol preamble scrambling sequence (first symbol 7).
extern const std::array<int, 32> ms110a_preamble_scrambling;

// Modified Gray mapping of the standard: interleaved bits, the first out of
// the interleaver most significant, become values. Three bits (2400 bps and
// 4800 bps): 0 1 3 2 7 6 4 5; two bits (1200 bps and 75 bps): 0 1 3 2; one
// bit (150 to 600 bps): itself.
class ms110a_mgd_mapper {
public:
    static const std::array<int, 8> tribit_table;
    static const std::array<int, 4> dibit_table;

    // Bits per group of a rate index: 3, 2 or 1; 0 outside 0 .. 8.
    static int group_bits(int rate_index);

    // Maps consecutive groups of bits and appends their values to out; a
    // trailing partial group is ignored. Returns 0, or -1 outside 0 .. 8.
    int map(int rate_index, const std::vector<uint8_t>& bits, std::vector<int>& out) const;
};

// Turns mapped values into channel symbols: the value itself at 4800 and
// 2400 bps, 2 v at 1200 bps, 4 v at 150 to 600 bps, and at 75 bps the
// 32-symbol form of v, or of v + 4 (the exceptional set) for the last group
// of each interleaver block: every 45th group with short interleave, every
// 360th with long. The group counter carries across calls.
class ms110a_symbol_former {
public:
    // Appends the symbols of the values to out. Returns 0, or -1 outside 0 .. 8.
    int form(bool long_interleave, int rate_index, const std::vector<int>& values,
             std::vector<int>& out);

    // 75 bps groups sent since the last exceptional one.
    int group_counter() const { return group_counter_; }

private:
    int group_counter_ = 0;
};
