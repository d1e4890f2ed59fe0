#pragma once
// Frame formatter of MIL-STD-188-110A.
//
// Cuts the data-phase symbol stream into frames of data symbols followed by
// known probe symbols: 32 + 16 at 2400 bps, 20 + 20 at 150 to 1200 bps, no
// probes at 75 bps. All probes are the pattern of 0 except the last two of
// each interleaver block, which carry D1 and D2 of the rate table, so a
// receiver can find the block boundaries and check the rate.
//
// The probe pattern of a value v (0 .. 7) is 20 symbols: symbol j (0 .. 15)
// is 4 when v AND (j mod 8) has an odd number of one bits, else 0 (the
// 8-symbol pattern of v twice), then four 0 symbols. A 16-symbol probe is its
// first 16 symbols. Symbols here are 0 .. 7 before the data scrambler.
//
// The transmitter inserts the probes into whole interleaver blocks; the
// receiver asks for the probe it expects next. The frame counter runs from
// the start of the data and wraps at the frames per block, so it stays
// aligned with the interleaver when both start together. Diagnostics go to
// the standard streams. Not thread-safe.

#include <vector>

class ms110a_frame_formatter {
public:
    enum probe_kind { probe_plain = 0, probe_d1 = 1, probe_d2 = 2 };

    // Sets the frame layout of a rate index and clears the frame counter.
    // Returns 0, or -1 after printing "invalid rate specified" on standard
    // output for index 0 or above 8.
    int init(int rate_index, bool long_interleave);

    // Appends the first probe-length symbols of the probe pattern of kind
    // (0 plain, 1 D1, 2 D2) and counts one frame. Returns 0, or -1 with
    // "invalid symbol type selection" on standard error for any other kind,
    // or with "invalid rate specified" when no valid rate is set; nothing
    // is appended then.
    int emit_probe(int kind, std::vector<int>& out);

    // Emits the probe that ends the current frame: D1 for the block's
    // next-to-last frame, D2 for its last, plain otherwise. Returns 1 when
    // the probe was D2 (the block's last frame), 0 otherwise, -1 on failure.
    int next_probe(std::vector<int>& out);

    // next_probe, except at 75 bps (no probes), where it emits nothing and
    // returns 0.
    int probe(std::vector<int>& out);

    // Copies the symbols to out and, after every data-length symbols counted
    // from the start of this call, appends the next probe. Pass whole
    // interleaver blocks (whole numbers of frames). At 75 bps the symbols are
    // copied unchanged. Returns 0, or -1 when a probe failed.
    int insert_probes(const std::vector<int>& in, std::vector<int>& out);

    int data_symbols() const { return data_length_; }
    int probe_symbols() const { return probe_length_; }
    int frames_per_block() const { return frames_per_block_; }
    int frame_counter() const { return frame_counter_; }

    // The 20-symbol probe pattern of a value (0 .. 7).
    static void probe_pattern(int value, std::vector<int>& out);

private:
    int rate_index_ = 0;
    bool long_interleave_ = false;
    int data_length_ = 0;
    int probe_length_ = 0;
    int frames_per_block_ = 0;
    int frame_counter_ = 0;
};
