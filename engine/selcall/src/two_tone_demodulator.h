#pragma once
// Non-coherent two-tone FSK demodulator with its own symbol timing and tone
// offset tracking, for the selective-call receiver.
//
// The audio is mixed down around the middle of the two tones, and a bank of
// one-symbol correlators (sliding DFT bins, the matched filter of a
// rectangular keyed tone) covers both tones at every tone offset up to
// ±100 Hz in 10 Hz steps. The discriminator is the magnitude of the mark
// bin less that of the space bin at the offset in use; each decided symbol
// also carries the sum of the two, so that the receiver can tell a clean
// symbol (one tone, the other near silent) from noise that fills both.
//
// Tone offset: the power of every bin is averaged over all window positions
// (so it needs no symbol timing), and the offset whose weaker tone is
// strongest wins; a single carrier, which fills one tone only, cannot pull
// it away from a call.
//
// Symbol timing: the discriminator's magnitude is largest where the window
// lines up with a symbol and smallest across a transition. The phase of its
// first harmonic at the symbol rate, averaged over symbols, points at the
// widest eye opening; decisions are interpolated there, and a moving
// decision point never drops or repeats a symbol once it holds.
//
// While hunting both follow the signal within a few dozen symbols, so that a
// short dot pattern is enough; while a call is collected the offset is held and
// the timing follows slowly (clock drift only).

#include <complex>
#include <cstdint>
#include <vector>

namespace selcall::detail {

// One decided symbol: the mark and space magnitudes as their difference
// (> 0 for mark) and their sum.
struct tone_reading {
    float soft = 0.0f;
    float tones = 0.0f;
};

class two_tone_demodulator {
public:
    // samples_per_symbol >= 2; the tones in Hz.
    void init(float sample_rate, int samples_per_symbol, float mark_hz, float space_hz);

    // One audio sample. `discriminator` receives the mark-minus-space value
    // of the window ending at this sample; returns true when a symbol was
    // decided, in `symbol`.
    bool push(float sample, float& discriminator, tone_reading& symbol);

    // Holding: the tone offset stays, the timing moves slowly.
    void set_holding(bool holding) { holding_ = holding; }

    // The tone offset in use, in Hz.
    float tone_offset_hz() const;
    // The correlators' length in samples (one symbol).
    int window_length() const { return k_; }
    int offsets() const { return int(mark_bins_.size()); }

private:
    using cf = std::complex<float>;

    void end_of_window();
    void choose_offset();
    tone_reading decide(double at) const;
    void schedule_next();

    int k_ = 80;
    float sample_rate_ = 8000.0f;
    bool holding_ = false;

    // Centre mixer.
    cf centre_phasor_{1.0f, 0.0f};
    cf centre_step_{1.0f, 0.0f};

    // Correlator bank: bins 0..n-1 for the mark tone at each offset, then
    // n..2n-1 for the space tone. ring_ holds the last k products of every
    // bin, one row of all bins per sample.
    std::vector<float> mark_bins_;  // offsets in Hz, the same for both tones
    std::vector<cf> bin_phasor_;
    std::vector<cf> bin_step_;
    std::vector<cf> bin_sum_;
    std::vector<cf> ring_;
    std::vector<float> bin_power_;
    int ring_row_ = 0;
    int offset_index_ = 0;

    // Timing.
    std::vector<cf> harmonic_;  // e^{-j 2 pi p / k}, p = 0..k-1
    cf harmonic_sum_{};
    cf eye_{};
    std::vector<float> history_;        // discriminator of the last 2k samples
    std::vector<float> tones_history_;  // both tones' magnitudes, summed, likewise
    int64_t sample_ = 0;
    double next_decision_ = 0.0;
};

}  // namespace selcall::detail
