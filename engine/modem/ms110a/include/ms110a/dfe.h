#pragma once
// Decision-feedback equaliser of the MIL-STD-188-110A receiver.
//
// A fractionally spaced feed-forward section (two samples per symbol) whose
// taps are trained by exponentially weighted recursive least squares, and a
// short feedback section over past known (probe) symbols trained by LMS.
// The receiver pushes every carrier-corrected sample, asks for an output at
// each symbol instant, trains the feed-forward taps on the preamble and on
// the 75 bps decisions (`update`) and both sections on the probe symbols
// (`update_with_feedback`). Only probe symbols enter the feedback ring; the
// feedback section adds nothing until `feedback_start` updates have been
// made.
//
// Weights are applied conjugated: y = sum conj(w[k]) x[k], x[0] the oldest
// sample of the ring. The centre tap starts at 1, so the output initially
// lags the newest sample by half the ring.
//
// Owned and run by the receive thread; no lock.

#include <complex>
#include <vector>

class ms110a_dfe {
public:
    using cf = std::complex<float>;

    static constexpr unsigned feedback_taps = 5;
    static constexpr unsigned feedback_start = 30;   // updates before the feedback joins in
    static constexpr float default_forgetting_factor = 0.99f;
    static constexpr float feedback_step = 0.01f;
    static constexpr float initial_inverse_correlation = 100.0f;

    explicit ms110a_dfe(unsigned feedforward_taps = 20);

    // Rings, weights and the inverse correlation matrix back to their
    // initial values; update count 0, amplitude 1.
    void reset();

    // Writes one sample into the feed-forward ring.
    void push(cf x);

    // The equaliser output for the current ring. Tracks the output
    // amplitude from the feed-forward part.
    cf execute();

    // One RLS step of the feed-forward taps towards reference d, given the
    // output y that `execute` gave for the current ring.
    void update(cf d, cf y);

    // The probe step: the feed-forward step, the LMS step of the feedback
    // taps (from `feedback_start` updates on), then d times the output
    // amplitude enters the feedback ring.
    void update_with_feedback(cf d, cf y);

    void set_forgetting_factor(float lambda) { lambda_ = lambda; }
    float forgetting_factor() const { return lambda_; }
    unsigned update_count() const { return update_count_; }
    float amplitude() const { return amplitude_; }
    unsigned feedforward_taps() const { return n_ff_; }
    const std::vector<cf>& feedforward_weights() const { return w_ff_; }
    const std::vector<cf>& feedback_weights() const { return w_fb_; }

private:
    void feedforward_step(cf d, cf y);
    // Feed-forward ring in time order, oldest first.
    void ordered_input(std::vector<cf>& x) const;
    cf feedback_entry(unsigned k) const { return fb_ring_[(fb_index_ + k) % feedback_taps]; }

    unsigned n_ff_;
    float lambda_ = default_forgetting_factor;
    unsigned update_count_ = 0;
    float amplitude_ = 1.0f;
    std::vector<cf> ff_ring_;
    unsigned ff_index_ = 0;
    std::vector<cf> fb_ring_;
    unsigned fb_index_ = 0;
    std::vector<cf> w_ff_;
    std::vector<cf> w_fb_;
    using cd = std::complex<double>;
    std::vector<cd> p_;   // n_ff x n_ff, row-major, Hermitian
    // Work vectors of the RLS step, kept to avoid allocating per symbol.
    std::vector<cf> x_;
    std::vector<cd> pi_, gain_, row_;
    std::vector<double> scale_;
};
