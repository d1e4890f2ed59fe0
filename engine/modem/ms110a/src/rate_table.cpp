/*
 * Holds the parameters of each rate and answers lookups on them, in both directions between a rate
 * with its interleaver length and the D1, D2 pair sent in the preamble. The encoder takes its
 * repetition from here. Lookups by index go through ms110a_rate(), which relies on each row
 * standing at the position its index names.
 */
#include "ms110a/rate_table.h"

namespace {

// clang-format off
constexpr ms110a_rate_entry rate_table[ms110a_rate_count] = {
//   idx  text    D1D2 S  D1D2 L  bps rep data probe frames    short    long
    {0, "4800",   7, 6,   0, 0,   3,  0,  0,  0,    0,   0,   0,  0,   0,  0},
    {1, "2400",   7, 7,   0, 0,   3,  1,  32, 16,   30, 240, 40, 72,  40, 576},
    {2, "2400",   6, 4,   4, 4,   3,  1,  32, 16,   30, 240, 40, 72,  40, 576},
    {3, "1200",   6, 5,   4, 5,   2,  1,  20, 20,   36, 288, 40, 36,  40, 288},
    {4, "600",    6, 6,   4, 6,   1,  1,  20, 20,   36, 288, 40, 18,  40, 144},
    {5, "300",    6, 7,   4, 7,   1,  2,  20, 20,   36, 288, 40, 18,  40, 144},
    {6, "150",    7, 4,   5, 4,   1,  4,  20, 20,   36, 288, 40, 18,  40, 144},
    {7, "75",     7, 5,   5, 5,   2,  1,  0,  0,    0,   0,   10, 9,   20, 36},
    {8, "1200",   2, 5,   1, 5,   2,  1,  20, 20,   36, 288, 40, 36,  40, 288},
};
// clang-format on

}  // namespace

const ms110a_rate_entry* ms110a_rate(int rate_index) {
    if (rate_index < 0 || rate_index >= ms110a_rate_count) return nullptr;
    return &rate_table[rate_index];
}

// Leaves out row 0, whose repetition and interleaver sizes are all zero.
bool ms110a_rate_codable(int rate_index) { return rate_index >= 1 && rate_index <= 8; }

bool ms110a_rate_receivable(int rate_index) { return rate_index >= 2 && rate_index <= 7; }

int ms110a_d1_d2(int rate_index, bool long_interleave, int& d1, int& d2) {
    const ms110a_rate_entry* row = ms110a_rate(rate_index);
    if (!row) return -1;
    d1 = long_interleave ? row->d1_long : row->d1_short;
    d2 = long_interleave ? row->d2_long : row->d2_short;
    return 0;
}

int ms110a_rate_from_d1_d2(int d1, int d2, int& rate_index, bool& long_interleave) {
    // The pairs in the table are all different, so row order does not affect the result: 6, 4
    // gives rate 2 short and 4, 4 gives rate 2 long. With no match the outputs stay untouched.
    for (const ms110a_rate_entry& row : rate_table) {
        if (row.d1_short == d1 && row.d2_short == d2) {
            rate_index = row.index;
            long_interleave = false;
            return 0;
        }
        // Rows 0 and 1 hold 0, 0 for the long interleaver, meaning no code; without this test a
        // received 0, 0 would match row 0.
        const bool has_long_code = row.d1_long != 0 || row.d2_long != 0;
        if (has_long_code && row.d1_long == d1 && row.d2_long == d2) {
            rate_index = row.index;
            long_interleave = true;
            return 0;
        }
    }
    return -1;
}

int ms110a_block_bits(int rate_index, bool long_interleave) {
    const ms110a_rate_entry* row = ms110a_rate(rate_index);
    if (!row) return 0;
    // Rate 3 gives 40 * 36 = 1440 bits short and 40 * 288 = 11520 long.
    return long_interleave ? row->rows_long * row->columns_long
                           : row->rows_short * row->columns_short;
}

int ms110a_repetition(int rate_index) {
    const ms110a_rate_entry* row = ms110a_rate(rate_index);
    return row ? row->repetition : 0;
}
