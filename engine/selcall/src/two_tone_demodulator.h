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
// Symbol timing: the discriminator's magnitude, as a share of both tones'
// magnitudes, is largest where the window lines up with a symbol and
// smallest across a transition. The phase of its first harmonic at the
// symbol rate, averaged over symbols, points at the widest eye opening;
// decisions are interpolated there, and a moving decision point never drops
// or repeats a symbol once it holds. As a share, a static crash counts no
// more than a clean symbol and cannot drag the decision point off a call.
//
// While hunting both follow the signal within a few dozen symbols, so that a
// short dot pattern is enough; while a call is collected the offset is held and
// the timing follows slowly (clock drift only).
//
// Decisions over three symbols: the sender keys one oscillator between the
// tones without a phase jump (continuous-phase FSK), so across a symbol
// boundary the phase of the new tone follows from that of the old one. While
// a call is collected each symbol is decided from the windows of its two
// neighbours as well: for each of the eight tone sequences the three
// windows' correlator outputs are turned to a common phase and added, and a
// symbol's value is the best sequence with it a mark less the best with it a
// space, scaled to one window and averaged with the symbol's own window. At
// the edge of sensitivity that takes about a third of the bit errors away
// (about 1 dB), where one window alone throws the phase away (multiple-symbol
// noncoherent detection of CPFSK, after Osborne and Luntz, IEEE Trans.
// Commun., 1974).
// Each symbol therefore comes one decision late, while
// hunting too, so that the bit stream never skips or repeats a symbol. A
// symbol next to a window that holds far more than its own (a static
// crash), or whose own window holds far less than the call's symbols (the
// call has ended), keeps its own window's value: three windows of noise
// alone decided together give bits that hang together, which pass the
// check far more often than chance and would hold off the end of a call.

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace selcall::detail {

// One decided symbol: the mark and space magnitudes as their difference
// (> 0 for mark; while a call is collected, the three-symbol decision in
// its place) and their sum.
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

    // One symbol's window at its decision point.
    struct symbol_window {
        cf mark{};
        cf space{};
        // The turn that takes a space window to the phase of the mark one
        // before it across this window's start: e^{-j dw n}, dw the tones'
        // spacing in radians a sample, n the window's first sample.
        cf mark_to_space{1.0f, 0.0f};
        tone_reading own;
        int offset_index = 0;
    };

    void end_of_window();
    void choose_offset();
    symbol_window decide(double at) const;
    tone_reading sequence_decision() const;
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
    // What the tones in use gave at each of the last 2k samples.
    struct sample_reading {
        cf mark{};  // the two correlators' outputs
        cf space{};
        tone_reading own;  // their magnitudes' difference and sum
    };
    std::vector<sample_reading> history_;
    double tone_spacing_ = 0.0;         // mark less space, radians a sample
    // The last three windows decided, oldest first; the middle one is the
    // symbol given out.
    std::array<symbol_window, 3> windows_{};
    // Both tones' magnitudes, summed, averaged over the symbols of the call
    // being collected.
    float call_tones_ = 0.0f;
    int64_t sample_ = 0;
    double next_decision_ = 0.0;
};

}  // namespace selcall::detail
