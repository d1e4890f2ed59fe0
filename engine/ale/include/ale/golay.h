#pragma once
// The extended Golay (24,12) code that protects each 12-bit half of an ALE
// word on the air, in systematic form: data in bits 23-12, parity in bits
// 11-0. The parity field is the remainder of d(x)·x^11 modulo
// g(x) = x^11 + x^9 + x^7 + x^6 + x^5 + x + 1, shifted left by one, with an
// overall parity bit in bit 0 that makes every codeword's weight even.
//
// The hard-decision functions are table lookups on fixed tables built at
// compile time; every function is safe to call from any thread.

#include <array>
#include <cstdint>

// The 24-bit codeword of the low 12 bits of `data` (higher bits are ignored).
std::uint32_t golay_encode(std::uint32_t data);

// The corrected 12 data bits of the low 24 bits of `received`. `errors`
// receives the number of bit errors found: 0 to 3 (corrected; errors in the
// parity half are counted but need no correction), or 4 for a pattern the
// code cannot correct, in which case the data is the best guess of the
// syndrome table.
std::uint32_t golay_decode(std::uint32_t received, std::uint32_t& errors);

// The maximum-likelihood decision of one codeword from soft values of its
// 24 bits (bit 23 first; above 0 reads 1, the magnitude says how sure): the
// codeword whose correlation with the values, the sum of soft[i] taken with
// the sign of its bit i, is highest; that correlation; and the highest of
// any other codeword. Half the difference of the two is the least total of
// soft magnitudes that would have to turn for another codeword to win.
struct golay_soft_decision {
    std::uint32_t data = 0;  // the 12 data bits
    float best = 0;
    float runner_up = 0;
};
golay_soft_decision golay_decode_soft(const std::array<float, 24>& soft);
