/*
 * Splits a stream of data symbols into frames by appending known probe symbols after each full run
 * of data, with the lengths taken from the rate table. init must run first; the frame counter then
 * carries on from call to call, because the last two probes of an interleaver block carry D1 and
 * D2 instead of the plain pattern.
 */
#include "ms110a/frame_formatter.h"

#include <cstdio>

#include "bus/log.h"
#include "ms110a/rate_table.h"
#include "ms110a/symbols.h"

namespace {
constexpr int probe_pattern_length = 20;
}

int ms110a_frame_formatter::init(int rate_index, bool long_interleave) {
    rate_index_ = rate_index;
    long_interleave_ = long_interleave;
    // Zeroed before the check, so after a rejected rate probe adds nothing and insert_probes only
    // copies.
    data_length_ = probe_length_ = frames_per_block_ = frame_counter_ = 0;
    if (!ms110a_rate_codable(rate_index)) {
        ULOG_ERROR("invalid rate specified");
        return -1;
    }
    const ms110a_rate_entry* row = ms110a_rate(rate_index);
    data_length_ = row->data_symbols;
    probe_length_ = row->probe_symbols;
    frames_per_block_ = long_interleave ? row->frames_long : row->frames_short;
    return 0;
}

void ms110a_frame_formatter::probe_pattern(int value, std::vector<int>& out) {
    for (int j = 0; j < 16; ++j) out.push_back(ms110a_pattern_symbol(value, j));
    // Pads 16 pattern symbols to 20; emit_probe cuts its probe from the front, so probe_length_
    // must not exceed 20.
    out.insert(out.end(), probe_pattern_length - 16, 0);
}

int ms110a_frame_formatter::emit_probe(int kind, std::vector<int>& out) {
    if (kind != probe_plain && kind != probe_d1 && kind != probe_d2) {
        ULOG_ERROR("invalid symbol type selection");
        return -1;
    }
    int d1 = 0;
    int d2 = 0;
    if (!ms110a_rate_codable(rate_index_) ||
        ms110a_d1_d2(rate_index_, long_interleave_, d1, d2) != 0) {
        ULOG_ERROR("invalid rate specified");
        return -1;
    }
    const int value = kind == probe_d1 ? d1 : kind == probe_d2 ? d2 : 0;
    std::vector<int> pattern;
    probe_pattern(value, pattern);
    out.insert(out.end(), pattern.begin(), pattern.begin() + probe_length_);
    ++frame_counter_;
    return 0;
}

int ms110a_frame_formatter::next_probe(std::vector<int>& out) {
    // The counter wraps here, at the next probe. With 36 frames a block, counts 0 to 33 are plain,
    // 34 is D1 and 35 is D2.
    if (frame_counter_ == frames_per_block_) frame_counter_ = 0;
    int kind = probe_plain;
    if (frame_counter_ == frames_per_block_ - 2) kind = probe_d1;
    if (frame_counter_ == frames_per_block_ - 1) kind = probe_d2;
    if (emit_probe(kind, out) != 0) return -1;
    return kind == probe_d2 ? 1 : 0;
}

int ms110a_frame_formatter::probe(std::vector<int>& out) {
    if (probe_length_ == 0) return 0;
    return next_probe(out);
}

int ms110a_frame_formatter::insert_probes(const std::vector<int>& in, std::vector<int>& out) {
    if (probe_length_ == 0 || data_length_ == 0) {
        out.insert(out.end(), in.begin(), in.end());
        return 0;
    }
    // Starts at zero in each call, so a partial frame at the end of the input gets no probe.
    int in_frame = 0;
    for (int symbol : in) {
        out.push_back(symbol);
        if (++in_frame < data_length_) continue;
        in_frame = 0;
        if (next_probe(out) < 0) return -1;
    }
    return 0;
}
