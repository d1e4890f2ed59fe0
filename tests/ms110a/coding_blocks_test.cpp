// Coding blocks of the MIL-STD-188-110A modem: rate table, interleaver,
// frame formatter, scrambler, convolutional code, symbol mapping, preamble.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log_lines.h"
#include "ms110a/fec.h"
#include "ms110a/frame_formatter.h"
#include "ms110a/interleaver.h"
#include "ms110a/preamble.h"
#include "ms110a/rate_table.h"
#include "ms110a/scrambler.h"
#include "ms110a/soft_decoder.h"
#include "ms110a/symbols.h"
#include "random_data.h"

namespace {

using bits = std::vector<uint8_t>;
using symbols = std::vector<int>;

bits random_bits(size_t n, uint32_t seed) { return random_bytes(n, seed, 0x01); }

struct rate_case {
    int index;
    bool long_interleave;
};

std::vector<rate_case> codable_rates() {
    std::vector<rate_case> cases;
    for (int index = 1; index <= 8; ++index)
        for (bool long_interleave : {false, true}) cases.push_back({index, long_interleave});
    return cases;
}

std::string describe(const rate_case& c) {
    return "rate index " + std::to_string(c.index) + (c.long_interleave ? " long" : " short");
}

// --- rate table ------------------------------------------------------------

TEST(Ms110aRateTable, BlockSizesAndCodesFollowTheStandard) {
    struct row {
        int index, d1s, d2s, d1l, d2l, block_short, block_long, repetition;
    };
    const row rows[] = {
        {0, 7, 6, 0, 0, 0, 0, 0},        {1, 7, 7, 0, 0, 2880, 23040, 1},
        {2, 6, 4, 4, 4, 2880, 23040, 1}, {3, 6, 5, 4, 5, 1440, 11520, 1},
        {4, 6, 6, 4, 6, 720, 5760, 1},   {5, 6, 7, 4, 7, 720, 5760, 2},
        {6, 7, 4, 5, 4, 720, 5760, 4},   {7, 7, 5, 5, 5, 90, 720, 1},
        {8, 2, 5, 1, 5, 1440, 11520, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        int d1 = -1, d2 = -1;
        ASSERT_EQ(ms110a_d1_d2(r.index, false, d1, d2), 0);
        EXPECT_EQ(std::make_pair(d1, d2), std::make_pair(r.d1s, r.d2s));
        ASSERT_EQ(ms110a_d1_d2(r.index, true, d1, d2), 0);
        EXPECT_EQ(std::make_pair(d1, d2), std::make_pair(r.d1l, r.d2l));
        EXPECT_EQ(ms110a_block_bits(r.index, false), r.block_short);
        EXPECT_EQ(ms110a_block_bits(r.index, true), r.block_long);
        EXPECT_EQ(ms110a_repetition(r.index), r.repetition);
    }
    int d1 = -1, d2 = -1;
    EXPECT_EQ(ms110a_d1_d2(9, false, d1, d2), -1);
    EXPECT_EQ(ms110a_d1_d2(-1, true, d1, d2), -1);
    EXPECT_EQ(ms110a_rate(9), nullptr);
}

TEST(Ms110aRateTable, ReceivedCodeLooksUpItsRate) {
    for (int index = 0; index <= 8; ++index) {
        for (bool long_interleave : {false, true}) {
            int d1 = 0, d2 = 0;
            ms110a_d1_d2(index, long_interleave, d1, d2);
            if (d1 == 0 && d2 == 0) continue;   // no long code
            int found = -1;
            bool found_long = !long_interleave;
            ASSERT_EQ(ms110a_rate_from_d1_d2(d1, d2, found, found_long), 0);
            EXPECT_EQ(found, index);
            EXPECT_EQ(found_long, long_interleave);
        }
    }
    int index = 0;
    bool long_interleave = false;
    EXPECT_EQ(ms110a_rate_from_d1_d2(0, 0, index, long_interleave), -1);
    EXPECT_EQ(ms110a_rate_from_d1_d2(3, 3, index, long_interleave), -1);
}

// --- interleaver -------------------------------------------------------------

// Cell of the load-th bit of a block: down the columns, row step 9 (7 at 75 bps).
std::pair<int, int> load_cell(int load, int rows, int row_step) {
    return {(load * row_step) % rows, load / rows};
}

// Cell of the fetch-th bit: one row down and column step back per bit, the
// next pass starting one column further on.
std::pair<int, int> fetch_cell(int fetch, int rows, int columns, int column_step) {
    const int row = fetch % rows;
    const int column = ((fetch / rows - column_step * row) % columns + columns) % columns;
    return {row, column};
}

// For every fetched bit of a block, the index of the loaded bit it carries,
// recovered from one pass per bit of the index.
std::vector<int> interleaver_permutation(int rate_index, bool long_interleave) {
    const int size = ms110a_block_bits(rate_index, long_interleave);
    std::vector<int> load_index(size, 0);
    for (int bit = 0; (1 << bit) < size; ++bit) {
        ms110a_interleaver interleaver;
        interleaver.init(long_interleave, rate_index);
        bits in(size), out;
        for (int i = 0; i < size; ++i) in[i] = (i >> bit) & 1;
        interleaver.interleave(in, out);
        EXPECT_EQ(out.size(), static_cast<size_t>(size));
        for (int k = 0; k < size && k < static_cast<int>(out.size()); ++k)
            load_index[k] |= out[k] << bit;
    }
    return load_index;
}

TEST(Ms110aInterleaver, CellOrdersOfTheStandardExamples) {
    const int rows = 40;   // 2400 bps short: 40 x 72
    const std::pair<int, int> loaded[] = {{0, 0}, {9, 0}, {18, 0}, {27, 0}, {36, 0}, {5, 0}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(load_cell(i, rows, 9), loaded[i]);
    EXPECT_EQ(load_cell(40, rows, 9), std::make_pair(0, 1));

    // The fetched cells [0][0], [1][55], [2][38], [3][21], [4][4], [5][59]
    // and, 41st, [0][1], seen through the real interleaver.
    const std::vector<int> perm = interleaver_permutation(2, false);
    const std::pair<int, int> fetched[] = {{0, 0}, {1, 55}, {2, 38}, {3, 21}, {4, 4}, {5, 59}};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(load_cell(perm[k], rows, 9), fetched[k]) << k;
    EXPECT_EQ(load_cell(perm[40], rows, 9), std::make_pair(0, 1));

    // 75 bps short (10 x 9): load step 7, fetch step 7.
    const std::vector<int> perm75 = interleaver_permutation(7, false);
    const std::pair<int, int> fetched75[] = {{0, 0}, {1, 2}, {2, 4}};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(load_cell(perm75[k], 10, 7), fetched75[k]) << k;
}

TEST(Ms110aInterleaver, EveryRateFollowsTheLoadAndFetchRules) {
    for (const rate_case& c : codable_rates()) {
        SCOPED_TRACE(describe(c));
        const ms110a_rate_entry* row = ms110a_rate(c.index);
        const int rows = c.long_interleave ? row->rows_long : row->rows_short;
        const int columns = c.long_interleave ? row->columns_long : row->columns_short;
        const int row_step = c.index == 7 ? 7 : 9;
        const int column_step = c.index == 7 ? 7 : 17;
        const std::vector<int> perm = interleaver_permutation(c.index, c.long_interleave);
        int mismatches = 0;
        for (int k = 0; k < static_cast<int>(perm.size()); ++k)
            if (load_cell(perm[k], rows, row_step) != fetch_cell(k, rows, columns, column_step))
                ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Ms110aInterleaver, DeinterleaverRestoresCodingOrderAtEveryRate) {
    for (const rate_case& c : codable_rates()) {
        SCOPED_TRACE(describe(c));
        const int size = ms110a_block_bits(c.index, c.long_interleave);
        // Two blocks and a half, handed over in uneven pieces: only whole
        // blocks come out, the rest waits in the matrix.
        const bits in = random_bits(size * 5 / 2, 1000 + c.index);
        ms110a_interleaver interleaver;
        ASSERT_EQ(interleaver.init(c.long_interleave, c.index), 0);
        bits interleaved;
        const size_t piece = size / 3 + 7;
        for (size_t at = 0; at < in.size(); at += piece) {
            const bits part(in.begin() + at, in.begin() + std::min(in.size(), at + piece));
            ASSERT_EQ(interleaver.interleave(part, interleaved), 0);
        }
        ASSERT_EQ(interleaved.size(), static_cast<size_t>(2 * size));
        EXPECT_NE(interleaved, bits(in.begin(), in.begin() + 2 * size));
        EXPECT_EQ(interleaver.loaded(), size / 2);

        ms110a_deinterleaver deinterleaver;
        ASSERT_EQ(deinterleaver.init(c.long_interleave, c.index), 0);
        bits restored;
        int completed = 0;
        for (uint8_t b : interleaved) completed += deinterleaver.push(b, restored);
        EXPECT_EQ(completed, 2);
        EXPECT_EQ(restored, bits(in.begin(), in.begin() + 2 * size));
    }
}

TEST(Ms110aInterleaver, InvalidRateIndexIsRefusedAndNothingMoves) {
    for (int index : {0, 9, -1, 100}) {
        SCOPED_TRACE(index);
        ms110a_interleaver interleaver;
        EXPECT_EQ(interleaver.init(false, index), -1);
        EXPECT_EQ(interleaver.init(true, index), -1);
        uint8_t bit = 0;
        EXPECT_EQ(interleaver.load(1), -1);
        EXPECT_EQ(interleaver.fetch(bit), -1);
        bits out;
        EXPECT_EQ(interleaver.interleave(bits(100, 1), out), -1);
        EXPECT_TRUE(out.empty());

        ms110a_deinterleaver deinterleaver;
        EXPECT_EQ(deinterleaver.init(false, index), -1);
        EXPECT_EQ(deinterleaver.push(200, out), -1);
        EXPECT_TRUE(out.empty());
    }
    // A refused init also disables an interleaver that had a valid rate.
    ms110a_interleaver interleaver;
    ASSERT_EQ(interleaver.init(false, 2), 0);
    EXPECT_EQ(interleaver.init(false, 0), -1);
    EXPECT_EQ(interleaver.load(1), -1);
}

// --- frame formatter -----------------------------------------------------------

// The probe symbols of every frame of `blocks` interleaver blocks, as the
// formatter inserts them into data symbols (all 1, which no probe uses).
std::vector<symbols> probes_of(ms110a_frame_formatter& formatter, int data_symbols, int blocks) {
    const int data_per_block = data_symbols * formatter.frames_per_block();
    std::vector<symbols> probes;
    for (int b = 0; b < blocks; ++b) {
        symbols framed;
        EXPECT_EQ(formatter.insert_probes(symbols(data_per_block, 1), framed), 0);
        const int frame = data_symbols + formatter.probe_symbols();
        EXPECT_EQ(framed.size(), static_cast<size_t>(frame * formatter.frames_per_block()));
        for (size_t at = 0; at + frame <= framed.size(); at += frame) {
            EXPECT_EQ(symbols(framed.begin() + at, framed.begin() + at + data_symbols),
                      symbols(data_symbols, 1));
            probes.emplace_back(framed.begin() + at + data_symbols, framed.begin() + at + frame);
        }
    }
    return probes;
}

symbols probe_of(int value, int length) {
    symbols pattern;
    ms110a_frame_formatter::probe_pattern(value, pattern);
    pattern.resize(length);
    return pattern;
}

TEST(Ms110aFrameFormatter, D1AndD2CloseEveryBlockAndOtherProbesAreZero) {
    struct fmt_case {
        int index;
        bool long_interleave;
        int data, probe, frames, d1, d2;
    };
    const fmt_case cases[] = {
        {3, false, 20, 20, 36, 6, 5},  {3, true, 20, 20, 288, 4, 5},
        {1, false, 32, 16, 30, 7, 7},  {2, false, 32, 16, 30, 6, 4},
        {2, true, 32, 16, 240, 4, 4},  {4, false, 20, 20, 36, 6, 6},
        {5, true, 20, 20, 288, 4, 7},  {6, false, 20, 20, 36, 7, 4},
        {8, false, 20, 20, 36, 2, 5},
    };
    for (const fmt_case& c : cases) {
        SCOPED_TRACE(describe({c.index, c.long_interleave}));
        ms110a_frame_formatter formatter;
        ASSERT_EQ(formatter.init(c.index, c.long_interleave), 0);
        EXPECT_EQ(formatter.data_symbols(), c.data);
        EXPECT_EQ(formatter.probe_symbols(), c.probe);
        EXPECT_EQ(formatter.frames_per_block(), c.frames);
        const std::vector<symbols> probes = probes_of(formatter, c.data, 2);
        ASSERT_EQ(probes.size(), static_cast<size_t>(2 * c.frames));
        for (size_t f = 0; f < probes.size(); ++f) {
            const int in_block = static_cast<int>(f) % c.frames;
            const int value = in_block == c.frames - 2 ? c.d1 : in_block == c.frames - 1 ? c.d2 : 0;
            EXPECT_EQ(probes[f], probe_of(value, c.probe)) << "frame " << f + 1;
        }
    }
}

TEST(Ms110aFrameFormatter, ProbePatternsAndNextProbeResult) {
    EXPECT_EQ(probe_of(6, 20), (symbols{0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(probe_of(5, 16), (symbols{0, 4, 0, 4, 4, 0, 4, 0, 0, 4, 0, 4, 4, 0, 4, 0}));

    ms110a_frame_formatter formatter;
    ASSERT_EQ(formatter.init(3, false), 0);
    symbols out;
    for (int frame = 1; frame <= 35; ++frame) EXPECT_EQ(formatter.next_probe(out), 0) << frame;
    EXPECT_EQ(formatter.next_probe(out), 1);
    EXPECT_EQ(formatter.next_probe(out), 0);   // the next block starts again
    EXPECT_EQ(formatter.probe(out), 0);
}

TEST(Ms110aFrameFormatter, SeventyFiveBpsHasNoProbes) {
    for (bool long_interleave : {false, true}) {
        ms110a_frame_formatter formatter;
        ASSERT_EQ(formatter.init(7, long_interleave), 0);
        symbols out;
        EXPECT_EQ(formatter.probe(out), 0);
        EXPECT_TRUE(out.empty());
        const symbols data(1440, 2);
        EXPECT_EQ(formatter.insert_probes(data, out), 0);
        EXPECT_EQ(out, data);
    }
}

TEST(Ms110aFrameFormatter, InvalidRateAndProbeKindAreReported) {
    ms110a_log_lines log;
    for (int index : {0, 9, -3}) {
        ms110a_frame_formatter formatter;
        EXPECT_EQ(formatter.init(index, false), -1);
        EXPECT_EQ(log.take(), "[ERROR] invalid rate specified\n");
    }
    ms110a_frame_formatter formatter;
    ASSERT_EQ(formatter.init(2, false), 0);
    symbols out;
    EXPECT_EQ(formatter.emit_probe(3, out), -1);
    EXPECT_EQ(formatter.emit_probe(-1, out), -1);
    EXPECT_EQ(log.take(), "[ERROR] invalid symbol type selection\n[ERROR] invalid symbol type selection\n");
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(formatter.frame_counter(), 0);
}

// --- scrambler -------------------------------------------------------------

TEST(Ms110aScrambler, FirstValuesAndPeriodOf160) {
    ms110a_scrambler scrambler;
    EXPECT_TRUE(scrambler.period_start());
    std::vector<int32_t> values(330);
    std::vector<bool> period_start(330);
    for (size_t i = 0; i < values.size(); ++i) {
        scrambler.next(values[i]);
        period_start[i] = scrambler.period_start();
    }
    EXPECT_EQ(std::vector<int32_t>(values.begin(), values.begin() + 8),
              (std::vector<int32_t>{0, 2, 4, 3, 3, 6, 4, 5}));
    for (size_t i = 0; i < 160; ++i) {
        EXPECT_EQ(values[i + 160], values[i]) << i;
        EXPECT_FALSE(period_start[i]) << i;
    }
    EXPECT_TRUE(period_start[160]);
    EXPECT_FALSE(period_start[161]);
    EXPECT_TRUE(period_start[320]);
    // The sequence does not repeat within a period.
    EXPECT_NE(std::vector<int32_t>(values.begin(), values.begin() + 80),
              std::vector<int32_t>(values.begin() + 80, values.begin() + 160));

    scrambler.reset();
    symbols scrambled;
    scrambler.scramble(symbols(8, 5), scrambled);
    EXPECT_EQ(scrambled, (symbols{5, 7, 1, 0, 0, 3, 1, 2}));
}

// --- convolutional code ------------------------------------------------------

// Reference encoder of the K=7 code (133, 171 octal) over a list of fed bits.
bits reference_encode(const bits& fed) {
    bits out;
    unsigned reg = 0;
    for (uint8_t b : fed) {
        reg = ((reg << 1) | b) & 0x7f;
        out.push_back(std::popcount(reg & 0x6du) & 1);
        out.push_back(std::popcount(reg & 0x4fu) & 1);
    }
    return out;
}

bits encode(int mode, const std::vector<uint8_t>& data, int rate_index = 2) {
    ms110a_fec fec;
    fec.init(rate_index);
    bits out;
    EXPECT_EQ(fec.encode(mode, data.data(), static_cast<unsigned>(data.size()), out), 0);
    return out;
}

TEST(Ms110aFec, EncodesTheStandardTestByte) {
    EXPECT_EQ(encode(2, {0x80}), (bits{1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0}));
}

TEST(Ms110aFec, DataModesFrameEachByte) {
    struct mode_case {
        int mode;
        bits fed;   // for the letter A (0x41)
    };
    const mode_case cases[] = {
        {0, {0, 1, 0, 0, 0, 0, 0, 1, 0, 1}}, {1, {0, 0, 1, 0, 0, 0, 0, 0, 1, 1}},
        {2, {0, 1, 0, 0, 0, 0, 0, 1}},       {3, {1, 0, 0, 0, 0, 0, 1, 0}},
        {4, {0, 1, 0, 0, 0, 0, 0, 1}},       {5, {1, 0, 0, 0, 0, 0, 1, 0}},
        {17, {0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Twice, so the second byte shows the register carried over.
        EXPECT_EQ(encode(c.mode, {0x41, 0x41}), reference_encode([&] {
                      bits twice = c.fed;
                      twice.insert(twice.end(), c.fed.begin(), c.fed.end());
                      return twice;
                  }()));
    }
    std::vector<uint8_t> text(64);
    std::mt19937 rng(7);
    for (auto& b : text) b = rng() & 0xff;
    EXPECT_EQ(encode(2, text), encode(4, text));
    EXPECT_EQ(encode(3, text), encode(5, text));
    EXPECT_NE(encode(2, text), encode(3, text));
}

TEST(Ms110aFec, RegisterCarriesAcrossCallsUntilInit) {
    ms110a_fec fec;
    fec.init(2);
    const uint8_t data[] = {0x12, 0xef, 0x80};
    bits piecewise;
    fec.encode(2, data, 1, piecewise);
    fec.encode(2, data + 1, 2, piecewise);
    EXPECT_EQ(piecewise, encode(2, {0x12, 0xef, 0x80}));
    fec.init(2);
    bits fresh;
    fec.encode(2, data + 2, 1, fresh);
    EXPECT_EQ(fresh, encode(2, {0x80}));
}

TEST(Ms110aFec, RepetitionAndSoftCombining) {
    const bits coded = {1, 0, 0, 1};
    struct rep_case {
        int index;
        bits repeated;
    };
    const rep_case cases[] = {
        {2, {1, 0, 0, 1}},
        {5, {1, 0, 1, 0, 0, 1, 0, 1}},
        {6, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1}},
    };
    for (const rep_case& c : cases) {
        bits out;
        EXPECT_EQ(ms110a_fec::repeat(c.index, coded, out), 0);
        EXPECT_EQ(out, c.repeated) << c.index;
    }
    bits out;
    EXPECT_EQ(ms110a_fec::repeat(0, coded, out), -1);
    EXPECT_EQ(ms110a_fec::repeat(9, coded, out), -1);
    EXPECT_EQ(ms110a_fec::combine(0, coded, out), -1);
    EXPECT_TRUE(out.empty());

    // 150 bps: four copies of each pair; first position 255 x4, second 0 x4,
    // then 127 127 200 54 against 10 20 30 40.
    const bits soft = {255, 0, 255, 0, 255, 0, 255, 0, 127, 10, 127, 20, 200, 30, 54, 40};
    EXPECT_EQ(ms110a_fec::combine(6, soft, out), 0);
    EXPECT_EQ(out, (bits{255, 0, 127, 0}));
    out.clear();
    EXPECT_EQ(ms110a_fec::combine(5, {200, 100, 180, 60}, out), 0);
    EXPECT_EQ(out, (bits{(200 - 127) + (180 - 127) + 127, (100 - 127) + (60 - 127) + 127}));
}

TEST(Ms110aFec, DecodeWaitsForAWholeWindow) {
    ms110a_fec fec;
    ASSERT_EQ(fec.init(2), 0);
    bits soft(447, 0), out;
    EXPECT_EQ(fec.decode(soft, out), 0);
    EXPECT_EQ(soft.size(), 447u);
    EXPECT_TRUE(out.empty());
    soft.push_back(0);
    EXPECT_EQ(fec.decode(soft, out), 0);
    EXPECT_EQ(out, bits(14, 0));
    EXPECT_EQ(soft.size(), 224u);

    ms110a_fec unset;   // no init: no decoder
    soft.assign(640, 0);
    EXPECT_EQ(unset.decode(soft, out), -1);
    EXPECT_EQ(soft.size(), 640u);
}

TEST(Ms110aFec, RandomMessageRoundTripsAtEveryRepetition) {
    std::mt19937 rng(110);
    for (int rate_index : {2, 5, 6}) {
        for (int error_spacing : {0, 53}) {
            SCOPED_TRACE("rate index " + std::to_string(rate_index) + " error spacing " +
                         std::to_string(error_spacing));
            std::vector<uint8_t> message(200);
            for (auto& b : message) b = rng() & 0xff;
            std::vector<uint8_t> padded = message;
            padded.resize(message.size() + 40, 0);   // lets the last windows decode

            ms110a_fec fec;
            ASSERT_EQ(fec.init(rate_index), 0);
            bits coded, repeated;
            fec.encode(2, padded.data(), static_cast<unsigned>(padded.size()), coded);
            ASSERT_EQ(ms110a_fec::repeat(rate_index, coded, repeated), 0);
            bits soft(repeated.size());
            for (size_t i = 0; i < repeated.size(); ++i) soft[i] = repeated[i] ? 255 : 0;
            if (error_spacing)
                for (size_t i = 11; i < soft.size(); i += error_spacing) soft[i] ^= 255;

            // Hand the soft bits over in pieces, as a receiver would.
            std::vector<uint8_t> decoded;
            bits pending;
            for (size_t at = 0; at < soft.size(); at += 1000) {
                pending.insert(pending.end(), soft.begin() + at,
                               soft.begin() + std::min(soft.size(), at + 1000));
                ASSERT_EQ(fec.decode(pending, decoded), 0);
            }
            ASSERT_GE(decoded.size(), message.size());
            EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.begin() + message.size()),
                      message);
        }
    }
}

TEST(Ms110aFec, NoisySoftBitsDecodeAcrossWindowStarts) {
    // Coded bits +-1 in Gaussian noise of standard deviation 0.63 (4 dB), as
    // soft bits of 6 steps per unit of log-likelihood ratio: 160,000 bits in
    // 200 messages give 2 wrong bits. Each window started from state 0 gave
    // 19: where a window starts on noisy soft bits, the zeros that state
    // stands for decided its first bits.
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double sigma = std::pow(10.0, -4.0 / 20.0);
    int wrong = 0;
    for (int draw = 0; draw < 200; ++draw) {
        std::vector<uint8_t> message(100);
        for (auto& b : message) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> padded = message;
        padded.resize(message.size() + 40, 0);   // lets the last windows decode
        ms110a_fec fec;
        ASSERT_EQ(fec.init(2), 0);
        bits coded;
        fec.encode(2, padded.data(), static_cast<unsigned>(padded.size()), coded);
        bits soft;
        for (uint8_t c : coded) {
            const double x = (c ? 1.0 : -1.0) + sigma * gauss(rng);
            soft.push_back(static_cast<uint8_t>(std::clamp(127.5 + 6.0 * 2.0 * x / (sigma * sigma), 0.0, 255.0)));
        }
        std::vector<uint8_t> decoded;
        ASSERT_EQ(fec.decode(soft, decoded), 0);
        ASSERT_GE(decoded.size(), message.size());
        for (size_t i = 0; i < message.size(); ++i) wrong += std::popcount(static_cast<unsigned>(message[i] ^ decoded[i]));
    }
    EXPECT_LE(wrong, 6);
}

// Coded bits of random data as log-likelihood ratios of the given size.
std::vector<float> coded_ratios(const bits& coded, float size) {
    std::vector<float> llr;
    for (uint8_t c : coded) llr.push_back(c ? size : -size);
    return llr;
}

TEST(Ms110aSoftDecoder, ExtrinsicRestoresErasedAndInvertedBits) {
    // One 1440-bit block (a 2400 bps short block) of confident coded bits
    // with some erased (ratio 0) or inverted: the code's other bits must
    // say what each coded bit was, for the erased and the inverted ones too.
    // The block's open end leaves its last few bits undecided: they are not
    // counted.
    struct damage_case {
        const char* name;
        int erase_every;    // 0: none
        int invert_every;   // 0: none
    };
    for (const damage_case c : {damage_case{"clean", 0, 0}, damage_case{"every 3rd erased", 3, 0},
                                damage_case{"every 11th inverted", 0, 11},
                                damage_case{"every 7th erased, every 17th inverted", 7, 17}}) {
        SCOPED_TRACE(c.name);
        const bits coded = reference_encode(random_bits(1440, 17));
        std::vector<float> llr = coded_ratios(coded, 3.0f);
        for (size_t i = 0; i < llr.size(); ++i) {
            if (c.erase_every && i % static_cast<size_t>(c.erase_every) == 1) llr[i] = 0.0f;
            if (c.invert_every && i % static_cast<size_t>(c.invert_every) == 2) llr[i] = -llr[i];
        }
        ms110a_soft_decoder decoder;
        std::vector<float> extrinsic;
        decoder.extrinsic(llr, extrinsic);
        ASSERT_EQ(extrinsic.size(), llr.size());
        constexpr size_t open_end = 64;
        int wrong = 0;
        for (size_t i = 0; i + open_end < coded.size(); ++i) wrong += (extrinsic[i] > 0.0f) != (coded[i] == 1) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Ms110aSoftDecoder, NextBlockStartsWhereTheLastEnded) {
    // A message coded across two blocks, the second opening with erased
    // bits: only the first block's end state tells what they were. Started
    // afresh (state 0) instead, the second block's opening is guessed.
    const bits coded = reference_encode(random_bits(400, 23));
    const std::vector<float> all = coded_ratios(coded, 3.0f);
    const std::vector<float> first(all.begin(), all.begin() + 400);
    std::vector<float> second(all.begin() + 400, all.end());
    constexpr size_t erased = 6;
    std::fill(second.begin(), second.begin() + erased, 0.0f);
    auto wrong_in_opening = [&](ms110a_soft_decoder& decoder) {
        std::vector<float> extrinsic;
        decoder.extrinsic(second, extrinsic);
        int wrong = 0;
        for (size_t i = 0; i < erased; ++i)
            wrong += (extrinsic[i] > 0.0f) != (coded[400 + i] == 1) || std::abs(extrinsic[i]) < 1.0f ? 1 : 0;
        return wrong;
    };
    ms110a_soft_decoder carried;
    std::vector<float> unused;
    carried.extrinsic(first, unused);
    carried.next_block();
    EXPECT_EQ(wrong_in_opening(carried), 0);

    ms110a_soft_decoder fresh;
    EXPECT_GT(wrong_in_opening(fresh), 0);
}

TEST(Ms110aFec, AgreementSharesTheConfidenceTheDecodedBitsContradict) {
    // Confident soft bits of a coded message, a share of them inverted:
    // the decoded message, coded again, contradicts that share of the
    // confidence (the code corrects them). Soft bits from no code at all
    // decode to bits that contradict far more; a run of weak soft bits
    // of either sign (a fade) costs only their own small confidence.
    struct agreement_case {
        const char* name;
        int flip_every;     // invert every n-th soft bit (0: none)
        bool random;        // soft bits of no code
        int weak_from, weak_to;   // soft bits brought near the zero point
        double lowest, highest;
    };
    for (const agreement_case c : {agreement_case{"clean", 0, false, 0, 0, 0.0, 0.0},
                                   agreement_case{"every 20th inverted", 20, false, 0, 0, 0.045, 0.055},
                                   agreement_case{"a fade of weak bits", 0, false, 200, 800, 0.0, 0.02},
                                   agreement_case{"no code", 0, true, 0, 0, 0.1, 0.5}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        std::vector<uint8_t> message(200);
        for (auto& b : message) b = static_cast<uint8_t>(rng());
        ms110a_fec fec;
        ASSERT_EQ(fec.init(2), 0);
        bits coded;
        fec.encode(2, message.data(), static_cast<unsigned>(message.size()), coded);
        bits soft;
        for (size_t i = 0; i < coded.size(); ++i) {
            bool one = c.random ? (rng() & 1u) != 0 : coded[i] != 0;
            if (c.flip_every > 0 && i % static_cast<size_t>(c.flip_every) == 0) one = !one;
            const bool weak = static_cast<int>(i) >= c.weak_from && static_cast<int>(i) < c.weak_to;
            if (weak) one = (rng() & 1u) != 0;   // the fade leaves noise
            soft.push_back(weak ? (one ? 130 : 125) : (one ? 230 : 25));
        }
        std::vector<uint8_t> decoded;
        ASSERT_EQ(fec.decode(soft, decoded), 0);
        const ms110a_fec::agreement a = fec.take_agreement();
        ASSERT_GT(a.windows, 0u);
        const double share = a.contradicted / a.confidence;
        EXPECT_GE(share, c.lowest);
        EXPECT_LE(share, c.highest);
        EXPECT_EQ(fec.take_agreement().windows, 0u);   // taken: the sums start again
    }
}

TEST(Ms110aFec, ReliabilityEstimatesTheDecodedBitsInError) {
    // Soft bits as log-likelihood ratios of a coded message, a stretch of
    // them replaced by noise: spread out, as an
    // interleaver spreads a fade, the code outvotes them and the decoder
    // expects no error; in one run, as a fade over a whole short block
    // leaves the decoder, it guesses there and expects a share of its bits
    // wrong close to the share it gets wrong. The contradicted share of
    // the confidence is small in both: it cannot tell them apart.
    struct reliability_case {
        const char* name;
        int noise_every;            // every n-th soft bit noise (0: none)
        int noise_from, noise_to;   // a run of noise
        double lowest, highest;     // expected share of wrong bits
    };
    for (const reliability_case c : {reliability_case{"clean", 0, 0, 0, 0.0, 1e-4},
                                     reliability_case{"every fourth soft bit noise", 4, 0, 0, 0.0, 1e-3},
                                     reliability_case{"a run of noise", 0, 300, 1100, 0.1, 0.5}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(9);
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::vector<uint8_t> message(200);
        for (auto& b : message) b = static_cast<uint8_t>(rng());
        ms110a_fec fec;
        ASSERT_EQ(fec.init(2), 0);
        constexpr double soft_per_unit = 6.0;
        fec.set_reliability(soft_per_unit);
        bits coded;
        fec.encode(2, message.data(), static_cast<unsigned>(message.size()), coded);
        bits soft;
        for (size_t i = 0; i < coded.size(); ++i) {
            const int k = static_cast<int>(i);
            const bool noise = (c.noise_every > 0 && k % c.noise_every == 0) || (k >= c.noise_from && k < c.noise_to);
            // Noise: a log-likelihood ratio of about 0.3 of either sign.
            const double ratio = noise ? 0.3 * gauss(rng) : (coded[i] ? 4.0 : -4.0);
            soft.push_back(static_cast<uint8_t>(std::clamp(127.5 + soft_per_unit * ratio, 0.0, 255.0)));
        }
        std::vector<uint8_t> decoded;
        ASSERT_EQ(fec.decode(soft, decoded), 0);
        const ms110a_fec::agreement a = fec.take_agreement();
        ASSERT_GT(a.measured_bits, 0u);
        const double expected = a.expected_errors / a.measured_bits;
        EXPECT_GE(expected, c.lowest);
        EXPECT_LE(expected, c.highest);
        EXPECT_LT(a.contradicted / a.confidence, 0.03);
        size_t wrong = 0;
        const size_t compared = std::min<size_t>(decoded.size(), message.size());
        for (size_t i = 0; i < compared; ++i) wrong += static_cast<size_t>(std::popcount(static_cast<unsigned>(message[i] ^ decoded[i])));
        const double actual = static_cast<double>(wrong) / (8.0 * static_cast<double>(compared));
        // Within a factor of three of what it got wrong (max-log margins
        // flatter the decoder a little).
        EXPECT_LE(actual, std::max(3.0 * expected, 0.002));
        if (c.lowest > 0.0) {
            EXPECT_GE(actual, expected / 3.0);
        }
    }
    // Off (the default), nothing is measured.
    ms110a_fec fec;
    ASSERT_EQ(fec.init(2), 0);
    bits soft(2000, 127);
    std::vector<uint8_t> decoded;
    fec.decode(soft, decoded);
    EXPECT_EQ(fec.take_agreement().measured_bits, 0u);
}

TEST(Ms110aFec, DoubtfulBitsAreTheOnesADecodedStretchOfNoiseLeftOpen) {
    // Confident soft bits with a run of noise in them: the bytes decoded
    // there have bits the decoder is not sure of, wrong ones among them;
    // the clean bytes have none. Bytes decoded by `decode_rest` are asked
    // the same way; bytes no longer kept, and a decoder told no scale,
    // answer none.
    std::mt19937 rng(17);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const std::vector<uint8_t> message = random_bytes(150, 18);
    constexpr double soft_per_unit = 6.0;
    for (const double scale : {soft_per_unit, 0.0}) {
        SCOPED_TRACE(scale);
        ms110a_fec fec;
        ASSERT_EQ(fec.init(2), 0);
        fec.set_doubt_scale(scale);
        bits coded;
        fec.encode(2, message.data(), static_cast<unsigned>(message.size()), coded);
        constexpr int noise_from = 1600, noise_to = 1760;   // bytes 100 to 109
        bits soft;
        for (size_t i = 0; i < coded.size(); ++i) {
            const int k = static_cast<int>(i);
            const double ratio = k >= noise_from && k < noise_to ? 0.3 * gauss(rng) : (coded[i] ? 4.0 : -4.0);
            soft.push_back(static_cast<uint8_t>(std::clamp(127.5 + soft_per_unit * ratio, 0.0, 255.0)));
        }
        std::vector<uint8_t> decoded, rest;
        ASSERT_EQ(fec.decode(soft, decoded), 0);
        ASSERT_EQ(fec.decode_rest(soft, rest), 0);
        EXPECT_EQ(fec.delivered_bytes(), decoded.size());
        decoded.insert(decoded.end(), rest.begin(), rest.end());
        ASSERT_GE(decoded.size(), 140u);
        const uint64_t kept_from = fec.delivered_bytes() - ms110a_fec::kept_windows * ms110a_fec::delivered_bits / 8;
        int doubtful_in_noise = 0;
        for (uint64_t b = 0; b < decoded.size(); ++b) {
            const uint8_t doubt = fec.doubtful_bits(b);
            const uint8_t wrong = static_cast<uint8_t>(decoded[b] ^ message[b]);
            if (scale == 0.0 || b < kept_from) {
                EXPECT_EQ(doubt, 0) << "byte " << b;
                continue;
            }
            EXPECT_EQ(wrong & ~doubt, 0) << "byte " << b;   // every wrong bit doubted
            if (b >= 100 && b < 110) doubtful_in_noise += std::popcount(static_cast<unsigned>(doubt));
            if (b < 95 || b >= 115) EXPECT_EQ(doubt, 0) << "byte " << b;
        }
        if (scale > 0.0) EXPECT_GT(doubtful_in_noise, 20);
    }
}

TEST(Ms110aFec, CodersOnTwoThreadsDoNotDisturbEachOther) {
    // The transmit and receive threads each own a coder; libfec's shared
    // tables must be ready before either uses them.
    const std::vector<uint8_t> message = random_bytes(100, 12);
    std::vector<uint8_t> decoded[2];
    auto work = [&](int which) {
        ms110a_fec fec;
        fec.init(2);
        std::vector<uint8_t> padded = message, coded;
        padded.resize(message.size() + 40, 0);
        fec.encode(2, padded.data(), static_cast<unsigned>(padded.size()), coded);
        for (auto& c : coded) c = c ? 255 : 0;
        fec.decode(coded, decoded[which]);
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    for (const auto& d : decoded) {
        ASSERT_GE(d.size(), message.size());
        EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + message.size()), message);
    }
}

// --- symbol mapping -----------------------------------------------------------

TEST(Ms110aSymbols, PointsAndPatterns) {
    const float d = 0.7071f;
    const std::complex<float> expected[] = {{1, 0},  {d, d},   {0, 1},  {-d, d},
                                            {-1, 0}, {-d, -d}, {0, -1}, {d, -d}};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(ms110a_point(s), expected[s]) << s;
    const char* patterns[] = {"00000000", "04040404", "00440044", "04400440",
                              "00004444", "04044040", "00444400", "04404004"};
    for (int v = 0; v < 8; ++v) {
        std::string row;
        for (int j = 0; j < 8; ++j) row += static_cast<char>('0' + ms110a_pattern_symbol(v, j));
        EXPECT_EQ(row, patterns[v]) << v;
    }
}

TEST(Ms110aSymbols, GrayMappingPerRate) {
    struct map_case {
        int index;
        bits in;
        std::vector<int> values, symbols;
    };
    const map_case cases[] = {
        // 2400 bps: tribits 000 .. 111 through 0 1 3 2 7 6 4 5.
        {2,
         {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1},
         {0, 1, 3, 2, 7, 6, 4, 5},
         {0, 1, 3, 2, 7, 6, 4, 5}},
        {0, {1, 0, 0}, {7}, {7}},
        // 1200 bps: dibits 00 01 10 11 through 0 1 3 2, QPSK symbols 2 v.
        {3, {0, 0, 0, 1, 1, 0, 1, 1}, {0, 1, 3, 2}, {0, 2, 6, 4}},
        {8, {1, 1}, {2}, {4}},
        // 600 to 150 bps: a bit is its value, BPSK symbols 4 v.
        {4, {0, 1}, {0, 1}, {0, 4}},
        {5, {1}, {1}, {4}},
        {6, {0, 1, 1}, {0, 1, 1}, {0, 4, 4}},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.index);
        ms110a_mgd_mapper mapper;
        ms110a_symbol_former former;
        std::vector<int> values, formed;
        ASSERT_EQ(mapper.map(c.index, c.in, values), 0);
        EXPECT_EQ(values, c.values);
        ASSERT_EQ(former.form(false, c.index, values, formed), 0);
        EXPECT_EQ(formed, c.symbols);
    }
    ms110a_mgd_mapper mapper;
    ms110a_symbol_former former;
    std::vector<int> out;
    EXPECT_EQ(mapper.map(9, {1, 0}, out), -1);
    EXPECT_EQ(former.form(false, 9, {1}, out), -1);
    EXPECT_EQ(former.form(false, -1, {1}, out), -1);
    EXPECT_TRUE(out.empty());
}

TEST(Ms110aSymbols, SeventyFiveBpsUsesTheExceptionalSetForTheLastGroupOfEachBlock) {
    for (bool long_interleave : {false, true}) {
        SCOPED_TRACE(long_interleave ? "long" : "short");
        const int groups = long_interleave ? 360 : 45;
        ms110a_mgd_mapper mapper;
        ms110a_symbol_former former;
        // Two blocks of the dibit 1 0, in uneven calls: the counter carries over.
        const bits block_bits = [&] {
            bits b;
            for (int g = 0; g < 2 * groups; ++g) b.insert(b.end(), {1, 0});
            return b;
        }();
        std::vector<int> values;
        ASSERT_EQ(mapper.map(7, block_bits, values), 0);
        ASSERT_EQ(values, std::vector<int>(2 * groups, 3));
        std::vector<int> formed;
        const size_t split = 7;
        ASSERT_EQ(former.form(long_interleave, 7, {values.begin(), values.begin() + split}, formed),
                  0);
        ASSERT_EQ(former.form(long_interleave, 7, {values.begin() + split, values.end()}, formed),
                  0);
        ASSERT_EQ(formed.size(), static_cast<size_t>(2 * groups * 32));
        symbols normal, exceptional;
        for (int j = 0; j < 32; ++j) {
            normal.push_back(ms110a_pattern_symbol(3, j));
            exceptional.push_back(ms110a_pattern_symbol(7, j));
        }
        for (int g = 0; g < 2 * groups; ++g) {
            const symbols group(formed.begin() + 32 * g, formed.begin() + 32 * (g + 1));
            EXPECT_EQ(group, (g + 1) % groups == 0 ? exceptional : normal) << "group " << g + 1;
        }
        EXPECT_EQ(former.group_counter(), 0);
    }
}

// --- preamble ----------------------------------------------------------------

// Block values of a generated preamble, read back through the scrambling
// sequence and the patterns; -1 where a block matches no pattern.
std::vector<int> preamble_block_values(const std::vector<int32_t>& preamble) {
    std::vector<int> values;
    for (size_t at = 0; at + 32 <= preamble.size(); at += 32) {
        int found = -1;
        for (int v = 0; v < 8 && found < 0; ++v) {
            bool match = true;
            for (int j = 0; j < 32 && match; ++j)
                match = ((preamble[at + j] - ms110a_preamble_scrambling[j]) & 7) ==
                        ms110a_pattern_symbol(v, j);
            if (match) found = v;
        }
        values.push_back(found);
    }
    return values;
}

TEST(Ms110aPreamble, LengthsFirstSymbolAndSuperframeOpenings) {
    ms110a_preamble preamble;
    for (bool long_interleave : {false, true}) {
        std::vector<int32_t> symbols_out;
        ASSERT_EQ(preamble.generate(2, long_interleave, symbols_out), 0);
        EXPECT_EQ(symbols_out.size(), long_interleave ? 11040u : 1440u);
        EXPECT_EQ(symbols_out[0], 7);
        for (size_t at = 0; at < symbols_out.size(); at += 480)
            EXPECT_TRUE(std::equal(ms110a_preamble_scrambling.begin(),
                                   ms110a_preamble_scrambling.end(), symbols_out.begin() + at))
                << at;
        std::vector<int32_t> reference;
        ASSERT_EQ(preamble.reference(long_interleave, reference), 0);
        EXPECT_EQ(reference.size(), symbols_out.size());
        EXPECT_EQ(preamble_block_values(reference), std::vector<int>(reference.size() / 32, 0));
    }
}

TEST(Ms110aPreamble, BlockValuesCarryTheRateAndTheCountdown) {
    ms110a_preamble preamble;
    std::vector<int32_t> short_1200;
    ASSERT_EQ(preamble.generate(3, false, short_1200), 0);
    const std::vector<int> values = preamble_block_values(short_1200);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 3, 0, 1, 3, 1, 2, 0, 6, 5, 4, 4, 6, 0,
                                        0, 1, 3, 0, 1, 3, 1, 2, 0, 6, 5, 4, 4, 5, 0,
                                        0, 1, 3, 0, 1, 3, 1, 2, 0, 6, 5, 4, 4, 4, 0}));

    std::vector<int32_t> long_2400;
    ASSERT_EQ(preamble.generate(2, true, long_2400), 0);
    const std::vector<int> long_values = preamble_block_values(long_2400);
    ASSERT_EQ(long_values.size(), 23u * 15u);
    EXPECT_EQ(std::vector<int>(long_values.begin() + 9, long_values.begin() + 14),
              (std::vector<int>{4, 4, 5, 5, 6}));
    EXPECT_EQ(std::vector<int>(long_values.end() - 6, long_values.end() - 1),
              (std::vector<int>{4, 4, 4, 4, 4}));
    // Every count from 22 down to 0 appears once, in order.
    for (int frame = 0; frame < 23; ++frame) {
        const int* c = &long_values[frame * 15 + 11];
        EXPECT_EQ(((c[0] & 3) << 4) | ((c[1] & 3) << 2) | (c[2] & 3), 22 - frame);
    }
}

TEST(Ms110aPreamble, InvalidRateIndexIsRefused) {
    ms110a_preamble preamble;
    std::vector<int32_t> out;
    ms110a_log_lines log;
    EXPECT_EQ(preamble.generate(9, false, out), -1);
    EXPECT_EQ(preamble.generate(-1, true, out), -1);
    EXPECT_EQ(log.take(), "[ERROR] INVALID RATE INDEX MUST BE < 9\n[ERROR] INVALID RATE INDEX MUST BE < 9\n");
    EXPECT_TRUE(out.empty());
}

TEST(Ms110aPreamble, PointsOfSymbols) {
    std::vector<std::complex<float>> points;
    ASSERT_EQ(ms110a_preamble::to_points({0, 3, 12}, points), 0);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], std::complex<float>(1, 0));
    EXPECT_EQ(points[1], std::complex<float>(-0.7071f, 0.7071f));
    EXPECT_EQ(points[2], std::complex<float>(-1, 0));
}

}  // namespace
