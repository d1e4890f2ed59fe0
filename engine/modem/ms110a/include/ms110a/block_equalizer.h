#pragma once
// Block equaliser of the MIL-STD-188-110A receiver: channel estimates from
// the known symbols, MMSE equalisation of each block of data between them.
//
// The receiver hands over every carrier-corrected sample (two per symbol)
// and, at every symbol instant, what that symbol is: known (preamble
// training, probe), decided elsewhere (preamble symbols decided by the
// preamble's own equaliser) or unknown data (with its scrambler symbol and
// the constellation step of the rate, so that the equaliser can decide it
// itself). Symbol m is modelled as adding h[j] x s_m to sample
// n_m + j - lead, where n_m is the sample of its instant and h the channel's
// response over `span` half-symbol lags.
//
// After each run of known symbols (a probe, or a preamble segment) the
// response is re-estimated on the taps that carry power (a delay profile
// kept across frames picks at most `max_taps` of them), as a Kalman step
// over the frames: the prior is the previous estimate, the observations the
// samples the known symbols touch. The data block before the probe is then
// equalised by linear MMSE with the response interpolated across it from
// the estimates on both sides, with the known symbols on both sides
// cancelled, then solved again with each symbol's soft value from that
// solution as its prior (soft interference cancellation: the clear symbols
// remove their echoes from those a notch or fade made unclear). A first
// pass with the left estimate alone gives the tentative decisions that fill
// the probe's observations touched by the block.
//
// The work for a probe or preamble segment runs in `push` as soon as the
// samples its echoes reach have arrived; `take` then returns the data block
// and the probe's symbols, unbiased, each with its noise variance (for soft
// decisions). Preamble segments only refine the estimate.
//
// For iterative (turbo) equalisation the channel each data block was solved
// with is kept while its samples are held (a short interleaver block and
// more): `solve_again` solves those blocks once more with priors that the
// decoder of the code gives for their symbols.
//
// Owned and run by the receive thread; no lock.

#include <complex>
#include <cstdint>
#include <deque>
#include <vector>

// What a benchmark watches of it: ms110a/equalizer_watch.h.
struct ms110a_equalizer_watch;

class ms110a_block_equalizer {
public:
    using cf = std::complex<float>;

    static constexpr int default_span = 64;     // 32 symbols: either side of a 5 ms echo
    static constexpr int default_lead = 40;     // of those lags, the ones ahead of the instant
    static constexpr int max_taps = 20;
    static constexpr int preamble_segment = 32; // known symbols per estimate in the preamble
    static constexpr int cancellation_passes = 1; // soft interference cancellation after the linear pass

    // One equalised symbol.
    struct output {
        cf estimate;          // unbiased estimate of the channel symbol
        float noise = 1.0f;   // its noise variance
        cf reference;         // the known symbol, or the decision for data
        int scrambler = 0;    // as given with the symbol
        bool known = false;   // a probe symbol
        int64_t index = 0;    // the symbol's number since the reset
    };
    // What is known of a data symbol before it is equalised: the mean and
    // variance of its channel point.
    struct prior {
        cf mean;
        float variance = 1.0f;
    };

    // constinit tells every user that nothing runs before its first use:
    // without it GCC reaches it through an initialising wrapper, and the
    // sanitizer build's null check there reports a store to address 0
    // that never happens.
    static constinit thread_local ms110a_equalizer_watch* watch;

    explicit ms110a_block_equalizer(int span = default_span, int lead = default_lead);

    void reset();

    // One carrier-corrected sample (two per symbol).
    void push(cf sample);

    // The symbol whose instant is the last sample pushed. A known symbol
    // ends the data block before it; `end_known` closes a run of known
    // symbols (a probe), after which its work waits for the samples.
    void known(cf point, int scrambler = 0);
    void decided(cf point);
    void unknown(int scrambler, int step);
    void end_known();

    // Outputs of every probe whose samples are complete, in symbol order
    // (the data block, then the probe). Returns false when there are none.
    bool take(std::vector<output>& out);

    // Solves the data blocks of these data outputs (taken before, in symbol
    // order) again, each symbol with its prior (parallel to `outputs`), and
    // replaces their estimates and noise variances; the outputs stay
    // extrinsic, their prior divided out. The priors also stand for the
    // symbols wherever their echoes reach other blocks and the probes.
    // Outputs whose block is no longer held keep what they had.
    void solve_again(std::vector<output>& outputs, const std::vector<prior>& priors);

    // Inspection.
    const std::vector<cf>& response() const { return h_; }
    const std::vector<float>& delay_profile() const { return profile_; }
    const std::vector<int>& taps() const { return taps_; }
    float noise_variance() const { return noise_; }
    int span() const { return span_; }
    int lead() const { return lead_; }

private:
    enum kind : int8_t { kind_unknown = 0, kind_known = 1, kind_decided = 2 };
    struct symbol {
        int64_t sample = -1;
        cf value = 0.0f;
        float variance = 1.0f;   // of value as an estimate of the symbol
        int scrambler = 0;
        int8_t step = 1;
        kind type = kind_unknown;
        bool data = false;       // unknown when it arrived
    };
    struct job {
        int64_t known_first, known_last;   // symbols
        int64_t block_first, block_last;   // data block before them; first > last when none
        bool probe;                        // a probe, whose symbols are output
    };
    // What a data block is solved with: the response interpolated across it
    // from the estimates on either side, the taps and their error
    // variances, the noise.
    struct block_channel {
        int64_t first = 0, last = -1;   // the block's symbols
        std::vector<cf> left, right;
        double t_left = 0.0, t_right = 0.0;
        std::vector<int> taps;
        std::vector<float> error;
        float noise = 0.1f;
    };
    enum class pass {
        tentative,   // linear MMSE alone, decisions for the probe's estimate
        final,       // and the cancellation passes, outputs
        again,       // once, with the priors the symbols hold, outputs
    };

    void add_symbol(const symbol& s);
    symbol& at(int64_t m) { return symbols_[static_cast<size_t>(m) & symbol_mask]; }
    const symbol& at_const(int64_t m) const { return symbols_[static_cast<size_t>(m) & symbol_mask]; }
    cf sample(int64_t n) const { return samples_[static_cast<size_t>(n) & sample_mask]; }
    int64_t symbol_at_sample(int64_t n) const;
    block_channel channel_for(const job& w, const std::vector<cf>& left, const std::vector<cf>& right,
                              double t_left, double t_right) const;
    // Where symbol m lies between the block's two estimates (0 to 1).
    static double position(const block_channel& c, int64_t m);
    static cf tap_at(const block_channel& c, int j, int64_t m);
    // Takes the echo h of a known or decided symbol m out of the sample r
    // and adds to `extra` what its uncertainty leaves; an unknown symbol's
    // whole echo is added. Returns the symbol, or nullptr when unknown.
    const symbol* cancel(int64_t m, std::complex<double> h, std::complex<double>& r, double& extra);
    void run_ready();
    void run(const job& w, std::vector<output>& out);
    void estimate(const job& w, double t);
    void solve_block(const block_channel& c, pass kind, std::vector<output>* out);
    bool held(const block_channel& c) const;
    void refit(block_channel& c);
    void probe_outputs(const job& w, std::vector<output>& out);
    void update_profile(const job& w);
    void select_taps();
    int lag(int j) const { return j - lead_; }
    int min_lag() const { return min_lag(taps_); }
    int max_lag() const { return max_lag(taps_); }
    int min_lag(const std::vector<int>& taps) const { return taps.empty() ? -lead_ : lag(taps.front()); }
    int max_lag(const std::vector<int>& taps) const { return taps.empty() ? span_ - 1 - lead_ : lag(taps.back()); }

    // Room for a short interleaver block (1440 symbols) and the echoes and
    // latency around it, for `solve_again`.
    static constexpr size_t sample_ring = 8192;
    static constexpr size_t sample_mask = sample_ring - 1;
    static constexpr size_t symbol_ring = 4096;
    static constexpr size_t symbol_mask = symbol_ring - 1;

    int span_;
    int lead_;
    std::vector<cf> samples_;
    std::vector<int64_t> symbol_of_sample_;   // symbol index at each sample, -1 between instants
    int64_t next_sample_ = 0;
    std::vector<symbol> symbols_;
    int64_t next_symbol_ = 0;
    int64_t run_first_ = -1;        // first symbol of the current run of known symbols
    int64_t block_first_ = -1;      // first data symbol since the last run of known symbols
    int64_t block_last_ = -1;
    int64_t preamble_count_ = 0;    // known or decided symbols since the last estimate
    std::vector<job> jobs_;
    std::deque<block_channel> solved_;   // the data blocks still held, oldest first

    std::vector<cf> h_;             // the latest estimate, all lags
    std::vector<cf> h_left_;        // the previous estimate, smoothed with the latest
    std::vector<cf> h_before_;      // the estimate before the latest probe
    std::vector<cf> tentative_;     // h_ turned on to the next probe, for the tentative pass
    std::vector<float> p_;          // its error variances
    std::vector<float> profile_;    // mean power per lag
    std::vector<int> taps_;         // lags estimated
    double t_h_ = 0.0;              // symbol time of h_
    bool have_estimate_ = false;
    double rotation_ = 0.0;                    // residual carrier offset, rad per symbol
    std::complex<double> turn_average_ = 0.0;
    bool data_started_ = false;     // an unknown symbol came since the reset
    float noise_ = 0.1f;
    int estimates_ = 0;

    // Work space, kept to avoid allocating per frame.
    std::vector<std::complex<double>> a_, b_, l_;
    std::vector<double> diag_;
    std::vector<std::complex<double>> gram_, matched_, prior_mean_, next_mean_;
    std::vector<double> prior_variance_, next_variance_;
    std::vector<output> pending_out_;
};
