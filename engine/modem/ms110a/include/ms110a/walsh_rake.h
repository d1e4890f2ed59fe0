#pragma once
// Non-coherent multipath-combining demodulator of the 75 bps 32-chip
// symbols (MIL-STD-188-110A), also used for the preamble's rate and count
// blocks, which are 32-symbol patterns of the same kind.
//
// At 75 bps the data carries no known symbols to train an equaliser on, and
// an echo of several milliseconds fading at a few hertz is beyond what chip
// decisions can follow. Instead every candidate pattern (scrambled) is
// correlated with the received samples at each delay of a window around the
// nominal chip instants, and the energies are combined over the delays with
// weights from a power-delay profile: a RAKE of non-coherent branches. The
// profile is learnt from the known preamble symbols and then tracked from
// the decided patterns; the weights are the Rayleigh-fading log-likelihood
// weights S / (N (S + N)), S the mean signal energy at a delay and N the
// noise and interference floor (the profile's quieter delays), so the four
// metrics are log-likelihoods of the patterns up to a common constant.
//
// The receiver pushes every carrier-corrected sample (two per chip) and
// names the symbol instants: `known` for a known preamble symbol, `chip`
// for a data chip or an unknown preamble symbol (its scrambling point),
// `end_symbol` after the 32nd chip.
// A closed symbol is decided once the samples of its latest delay have come
// in (about 11 chips later): `next` then returns it.
//
// Owned and run by the receive thread; no lock.

#include <array>
#include <complex>
#include <cstdint>
#include <deque>
#include <vector>

class ms110a_walsh_rake {
public:
    using cf = std::complex<float>;

    static constexpr int chips = 32;
    // Half-chip delays searched around the nominal instant: an echo of 5 ms
    // (12 chips) on either side of the path the timing locked to.
    static constexpr int earliest = -30;
    static constexpr int latest = 30;
    static constexpr int delays = latest - earliest + 1;
    // The nominal instant of a symbol named now lies this many samples
    // behind the newest: the decision-feedback equaliser's centre tap.
    static constexpr int alignment_lag = 9;

    // The candidate patterns of a symbol: the 75 bps normal or exceptional
    // set (4 each), or the preamble's 8 block patterns.
    enum pattern_set { normal_set, exceptional_set, preamble_set };

    struct decision {
        int index = 0;                           // the pattern 0 .. 3 (0 .. 7 in the preamble set)
        std::array<float, 8> metric{};           // log-likelihoods, common constant removed
        float quality = 0.0f;                    // about 1 for a clean signal, near 0 for noise
        int chip_errors = 0;                     // chips of the strongest delay against the pattern
        pattern_set set = normal_set;
        int64_t tag = 0;                         // as given to end_symbol
    };

    ms110a_walsh_rake();

    // Forgets samples, pending symbols and the profile.
    void reset();

    void push(cf sample);
    // A known symbol (its point) at the current symbol instant: teaches the
    // profile once 32 of them are in.
    void known(cf reference);
    // A data chip at the current symbol instant, given its scrambling point.
    void chip(cf scrambling);
    // The last 32 chips form one symbol of the set; the tag comes back
    // with its decision.
    void end_symbol(pattern_set set, int64_t tag = 0);
    // The oldest closed symbol whose samples are all in: decides it, learns
    // from it and returns true.
    bool next(decision& out);

    // Chip j (taken modulo 32) of pattern index (0 .. 3) as +1 or -1.
    static int pattern_sign(bool exceptional, int index, int j);
    static int pattern_sign(pattern_set set, int index, int j);

    // Mean correlation energy per delay (index 0 is `earliest`).
    const std::array<float, delays>& profile() const { return profile_; }
    int trained_blocks() const { return trained_blocks_; }

private:
    struct block {
        std::array<int64_t, chips> position{};   // nominal sample index of each chip
        std::array<cf, chips> reference{};       // conjugated scrambling or known point
        int count = 0;
        bool known = false;
        pattern_set set = normal_set;
        int64_t tag = 0;
    };

    cf sample_at(int64_t index) const { return ring_[static_cast<size_t>(index) & ring_mask]; }
    void add(block& b, cf point);
    bool ready(const block& b) const;
    void learn(const block& b, int index, const std::array<std::array<cf, delays>, 8>* correlations);
    void update_weights();

    static constexpr size_t ring_size = 1024;
    static constexpr size_t ring_mask = ring_size - 1;
    std::vector<cf> ring_;
    int64_t newest_ = -1;   // index of the newest sample

    block filling_;          // data chips not yet closed into a symbol
    block training_;         // known symbols not yet 32
    std::deque<block> closed_;

    std::array<float, delays> profile_{};
    std::array<float, delays> weight_{};
    int trained_blocks_ = 0;
};
