#pragma once
// Synchronisation preamble of MIL-STD-188-110A.
//
// The preamble is 3 (short interleave, 0.6 s) or 23 (long, 4.6 s)
// superframes of 480 symbols. A superframe is 15 blocks of 32 symbols with
// the block values
//     0 1 3 0 1 3 1 2 0  D1 D2  C1 C2 C3  0
// where D1/D2 is the rate's code (ms110a/rate_table.h) and C1 C2 C3 count the
// remaining superframes down to 0: for count n, C1 = 4 + (n >> 4),
// C2 = 4 + ((n >> 2) & 3), C3 = 4 + (n & 3). Symbol j of a block of value v
// is (pattern of v at j mod 8 + preamble scrambling sequence at j) AND 7
// (ms110a/symbols.h); the preamble does not pass the data scrambler.
//
// The transmitter sends `generate`; the receiver builds its detection and
// training templates from `generate` and `reference`. Stateless.

#include <complex>
#include <cstdint>
#include <type_traits>
#include <vector>

// Preamble symbols are 32-bit; the other blocks hold symbols as int, and the
// two vector types must stay one type so symbols pass between them as they are.
static_assert(std::is_same_v<int32_t, int>);

class ms110a_preamble {
public:
    static constexpr int superframe_symbols = 480;
    static constexpr int block_symbols = 32;
    static constexpr int blocks_per_superframe = 15;
    static constexpr int superframes_short = 3;
    static constexpr int superframes_long = 23;

    // The 15 block values of the superframe with count n.
    static void block_values(int d1, int d2, int count, int32_t values[blocks_per_superframe]);

    // Appends the preamble of a rate index (0 .. 8) and interleave. Returns 0,
    // or -1 after printing "INVALID RATE INDEX MUST BE < 9" on standard error
    // (nothing appended).
    int generate(int rate_index, bool long_interleave, std::vector<int32_t>& out) const;

    // Appends the same number of superframes with every block value 0: the
    // scrambling sequence 15 times per superframe. Returns 0.
    int reference(bool long_interleave, std::vector<int32_t>& out) const;

    // Appends the 8-PSK point of each symbol. Returns 0.
    static int to_points(const std::vector<int32_t>& symbols,
                         std::vector<std::complex<float>>& out);
};
