#pragma once
// Decision-feedback equaliser of the MIL-STD-188-110A receiver.
//
// A fractionally spaced feed-forward section (two samples per symbol) and a
// feedback section over the symbols already decided, trained together by
// exponentially weighted recursive least squares. The receiver pushes every
// carrier-corrected sample and asks for an output at each symbol instant;
// then it gives the equaliser that symbol's reference: a known symbol
// (preamble, probe) or a data decision, either as a training step
// (`update`) or only as the symbol the feedback section will cancel
// (`decide`). Every output symbol enters the feedback ring exactly once:
// a symbol given neither is entered as its nearest 8-PSK point when the
// next output is asked for.
//
// The feedback section joins in after `feedback_start` updates, once the
// feed-forward taps have roughly found the channel: until then it adds
// nothing and its taps stay at zero.
//
// Weights are applied conjugated: y = sum conj(w[k]) u[k], u the feed-
// forward ring (oldest sample first) followed by the feedback ring (newest
// decision first). The centre feed-forward tap starts at 1, so the output
// initially lags the newest sample by half the ring.
//
// Owned and run by the receive thread; no lock.

#include <complex>
#include <vector>

class ms110a_dfe {
public:
    using cf = std::complex<float>;

    // Covers an echo of 2 ms (5 symbols) with the pulse's tail; longer
    // feedback measured worse at 2400 bps on both fixed and fading paths.
    static constexpr unsigned default_feedback_taps = 8;
    static constexpr unsigned feedback_start = 30;   // updates before the feedback joins in
    static constexpr float default_forgetting_factor = 0.99f;
    static constexpr float initial_inverse_correlation = 100.0f;

    explicit ms110a_dfe(unsigned feedforward_taps = 20, unsigned feedback_taps = default_feedback_taps);

    // Rings, weights and the inverse correlation matrix back to their
    // initial values; update count 0, amplitude 1.
    void reset();

    // Writes one sample into the feed-forward ring.
    void push(cf x);

    // The equaliser output for the current ring and decisions. Tracks the
    // output amplitude of the feed-forward part.
    cf execute();

    // One RLS step towards reference d, given the output y that `execute`
    // gave; d then enters the feedback ring.
    void update(cf d, cf y);

    // d enters the feedback ring as the last output's symbol, without
    // training.
    void decide(cf d);

    void set_forgetting_factor(float lambda) { lambda_ = lambda; }
    float forgetting_factor() const { return lambda_; }
    unsigned update_count() const { return update_count_; }
    float amplitude() const { return amplitude_; }
    // The feed-forward part of the last output: the received signal
    // without the echoes of past decisions.
    cf feedforward_output() const { return last_feedforward_; }
    unsigned feedforward_taps() const { return n_ff_; }
    unsigned feedback_taps() const { return n_fb_; }
    const std::vector<cf>& feedforward_weights() const { return w_ff_; }
    const std::vector<cf>& feedback_weights() const { return w_fb_; }

private:
    void rls_step(cf e);
    void commit(cf d);
    bool feedback_active() const { return update_count_ >= feedback_start; }

    unsigned n_ff_;
    unsigned n_fb_;
    unsigned n_;   // n_ff_ + n_fb_
    float lambda_ = default_forgetting_factor;
    unsigned update_count_ = 0;
    static constexpr unsigned cap_period = 8;   // RLS steps between checks of P's diagonal
    unsigned steps_since_cap_ = 0;
    float amplitude_ = 1.0f;
    std::vector<cf> ff_ring_;
    unsigned ff_index_ = 0;
    std::vector<cf> fb_ring_;
    unsigned fb_index_ = 0;
    std::vector<cf> w_ff_;
    std::vector<cf> w_fb_;
    bool pending_ = false;   // an output whose symbol has not entered the feedback ring
    cf last_output_ = 0.0f;
    cf last_feedforward_ = 0.0f;
    using cd = std::complex<double>;
    std::vector<cd> p_;   // n x n, row-major, Hermitian
    // The regressor of the last output and work vectors of the RLS step,
    // kept to avoid allocating per symbol.
    std::vector<cd> u_, pi_, gain_;
    std::vector<double> scale_;
};
