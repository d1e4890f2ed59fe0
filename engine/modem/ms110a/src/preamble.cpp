/*
 * Builds the preamble as 8-ary symbols and turns symbols into constellation points. generate()
 * makes one superframe per count, each a row of block values that append_block() spreads into
 * scrambled symbols. The functions append to the output and do not clear it.
 */
#include "ms110a/preamble.h"

#include <cstdio>

#include "bus/log.h"
#include "ms110a/rate_table.h"
#include "ms110a/symbols.h"

namespace {

void append_block(int value, std::vector<int32_t>& out) {
    // The mask makes the sum modulo 8: 5 + 6 = 11 becomes 3.
    for (int j = 0; j < ms110a_preamble::block_symbols; ++j)
        out.push_back((ms110a_pattern_symbol(value, j) + ms110a_preamble_scrambling[j]) & 7);
}

int superframes(bool long_interleave) {
    return long_interleave ? ms110a_preamble::superframes_long : ms110a_preamble::superframes_short;
}

}  // namespace

void ms110a_preamble::block_values(int d1, int d2, int count,
                                   int32_t values[blocks_per_superframe]) {
    // The preamble correlator holds the same nine values as its reference, so the two must change
    // together.
    const int32_t fixed[] = {0, 1, 3, 0, 1, 3, 1, 2, 0};
    int i = 0;
    for (int32_t v : fixed) values[i++] = v;
    values[i++] = d1;
    values[i++] = d2;
    // The count goes out as three base-4 digits, each raised by 4: 23 gives 5, 5, 7. The top digit
    // is not masked, so count must not exceed 63.
    values[i++] = 4 + (count >> 4);
    values[i++] = 4 + ((count >> 2) & 3);
    values[i++] = 4 + (count & 3);
    values[i] = 0;
}

int ms110a_preamble::generate(int rate_index, bool long_interleave,
                              std::vector<int32_t>& out) const {
    int d1 = 0;
    int d2 = 0;
    if (ms110a_d1_d2(rate_index, long_interleave, d1, d2) != 0) {
        ULOG_ERROR("INVALID RATE INDEX MUST BE < 9");
        return -1;
    }
    int32_t values[blocks_per_superframe];
    // Counts down to 0, so each superframe tells a receiver how many are still to come.
    for (int count = superframes(long_interleave) - 1; count >= 0; --count) {
        block_values(d1, d2, count, values);
        for (int32_t v : values) append_block(v, out);
    }
    return 0;
}

int ms110a_preamble::reference(bool long_interleave, std::vector<int32_t>& out) const {
    const int blocks = superframes(long_interleave) * blocks_per_superframe;
    for (int b = 0; b < blocks; ++b) append_block(0, out);
    return 0;
}

int ms110a_preamble::to_points(const std::vector<int32_t>& symbols,
                               std::vector<std::complex<float>>& out) {
    for (int32_t s : symbols) out.push_back(ms110a_point(s));
    return 0;
}
