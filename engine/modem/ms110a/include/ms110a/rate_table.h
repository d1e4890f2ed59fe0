#pragma once
// The MIL-STD-188-110A rate table.
//
// A rate index (0 to 8) selects everything that depends on the data rate:
// the D1/D2 code sent in the preamble and in the last two probes of each
// interleaver block, the bits carried by one data symbol, the repetition of
// the coded bits, the frame layout (data symbols then probe symbols) and the
// interleaver matrix. Index 9 is used by the receiver for "no rate".
//
// Index 0 (4800 bps, uncoded) is listed for its D1/D2 code and for the bit
// mapper, but the interleaver, the frame formatter and the repetition refuse
// it. Indices 1 and 2 differ only in their D1/D2 code, and so do 3 and 8.
//
// Interleaver sizes: 40 x 72 / 40 x 576 bits at 2400 bps, 40 x 36 / 40 x 288
// at 1200 bps, 40 x 18 / 40 x 144 at 600 to 150 bps, 10 x 9 / 20 x 36 at
// 75 bps (short / long). Every block lasts 0.6 s (short) or 4.8 s (long).
//
// The table is constant data; every function here may be called from any
// thread.

#include <cstdint>

struct ms110a_rate_entry {
    int index;                // row number, 0 to 8
    const char* rate_text;    // "2400", "1200", ... as the receiver's mode text shows it
    int d1_short, d2_short;   // D1/D2 code with short interleave
    int d1_long, d2_long;     // with long interleave; 0 0 means "no long code"
    int bits_per_symbol;      // interleaved bits per data symbol (75 bps: 2 per 32-symbol group)
    int repetition;           // copies of each coded bit pair; 0 where refused
    int data_symbols;         // data symbols per frame; 0 where refused or without probes
    int probe_symbols;        // probe symbols per frame; 0 at 75 bps
    int frames_short, frames_long;   // frames per interleaver block
    int rows_short, columns_short;   // interleaver matrix; 0 where refused
    int rows_long, columns_long;
};

inline constexpr int ms110a_rate_count = 9;   // valid indices are 0 .. 8
inline constexpr int ms110a_no_rate = 9;      // the receiver's "none"

// Row of a rate index, or nullptr outside 0 .. 8.
const ms110a_rate_entry* ms110a_rate(int rate_index);

// True for the indices that can be interleaved and framed (1 .. 8).
bool ms110a_rate_codable(int rate_index);

// True for the indices whose data the receiver accepts (2 .. 7): the twelve
// codes, short and long, that a transmitter sends for data. The other codes
// of the table (index 1's 7 7, index 8's 2 5 and 1 5) carry no data in this
// format, and a misread preamble that lands on one must not become data.
bool ms110a_rate_receivable(int rate_index);

// D1/D2 of a rate index for the given interleave. Returns 0, or -1 (d1 and
// d2 untouched) outside 0 .. 8.
int ms110a_d1_d2(int rate_index, bool long_interleave, int& d1, int& d2);

// The rate a received D1/D2 pair stands for: indices 0 to 8 in order, the
// short pair before the long one; the first match wins. A long pair of 0 0
// ("no long code") never matches. Returns 0 with the index and interleave
// set, or -1 when no row carries the pair. Index 0 can be returned: the
// caller refuses it as unsupported.
int ms110a_rate_from_d1_d2(int d1, int d2, int& rate_index, bool& long_interleave);

// Interleaver block size in bits (rows x columns), 0 where refused.
int ms110a_block_bits(int rate_index, bool long_interleave);

// Copies of each coded bit pair: 1, 2 at 300 bps, 4 at 150 bps; 0 where refused.
int ms110a_repetition(int rate_index);
