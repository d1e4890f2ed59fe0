#include "ms110a/dfe.h"

#include <cmath>

ms110a_dfe::ms110a_dfe(unsigned feedforward_taps)
    : n_ff_(feedforward_taps == 0 ? 1 : feedforward_taps),
      ff_ring_(n_ff_),
      fb_ring_(feedback_taps),
      w_ff_(n_ff_),
      w_fb_(feedback_taps),
      p_(static_cast<size_t>(n_ff_) * n_ff_),
      x_(n_ff_),
      pi_(n_ff_),
      gain_(n_ff_),
      row_(n_ff_),
      scale_(n_ff_) {
    reset();
}

void ms110a_dfe::reset() {
    std::fill(ff_ring_.begin(), ff_ring_.end(), cf(0.0f));
    std::fill(fb_ring_.begin(), fb_ring_.end(), cf(0.0f));
    std::fill(w_ff_.begin(), w_ff_.end(), cf(0.0f));
    std::fill(w_fb_.begin(), w_fb_.end(), cf(0.0f));
    w_ff_[n_ff_ / 2] = 1.0f;
    std::fill(p_.begin(), p_.end(), cd(0.0));
    for (unsigned i = 0; i < n_ff_; ++i) p_[i * n_ff_ + i] = initial_inverse_correlation;
    ff_index_ = 0;
    fb_index_ = 0;
    update_count_ = 0;
    amplitude_ = 1.0f;
}

void ms110a_dfe::push(cf x) {
    ff_ring_[ff_index_] = x;
    ff_index_ = (ff_index_ + 1) % n_ff_;
}

void ms110a_dfe::ordered_input(std::vector<cf>& x) const {
    // The write index points at the oldest sample.
    for (unsigned k = 0; k < n_ff_; ++k) x[k] = ff_ring_[(ff_index_ + k) % n_ff_];
}

ms110a_dfe::cf ms110a_dfe::execute() {
    cf y_ff = 0.0f;
    for (unsigned k = 0; k < n_ff_; ++k) y_ff += std::conj(w_ff_[k]) * ff_ring_[(ff_index_ + k) % n_ff_];
    const float magnitude = std::abs(y_ff);
    if (magnitude > 0.01f) amplitude_ = 0.01f * magnitude + 0.99f * amplitude_;
    if (update_count_ < feedback_start) return y_ff;
    cf y = y_ff;
    for (unsigned k = 0; k < feedback_taps; ++k) y += std::conj(w_fb_[k]) * feedback_entry(k);
    return y;
}

void ms110a_dfe::feedforward_step(cf d, cf y) {
    // Computed in double precision and with P kept Hermitian: in single
    // precision the recursion drifts and diverges within a few thousand
    // updates when the input is nearly singular (a fractionally spaced
    // input has no energy outside the signal band).
    const unsigned n = n_ff_;
    ordered_input(x_);
    cd delta = lambda_;
    for (unsigned i = 0; i < n; ++i) {
        cd sum = 0.0;
        const cd* row = &p_[i * n];
        for (unsigned j = 0; j < n; ++j) sum += row[j] * cd(x_[j]);
        pi_[i] = sum;
        delta += sum * std::conj(cd(x_[i]));
    }
    const cd e = cd(d - y);
    for (unsigned i = 0; i < n; ++i) {
        gain_[i] = pi_[i] / delta;
        w_ff_[i] += cf(gain_[i] * std::conj(e));
    }
    // r = x^H P = (P x)^H for a Hermitian P; then P = (P - k r) / lambda.
    for (unsigned j = 0; j < n; ++j) row_[j] = std::conj(pi_[j]);
    const double inverse_lambda = 1.0 / lambda_;
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = i; j < n; ++j) {
            const cd value = (p_[i * n + j] - gain_[i] * row_[j]) * inverse_lambda;
            p_[i * n + j] = value;
            p_[j * n + i] = std::conj(value);
        }
        p_[i * n + i] = p_[i * n + i].real();
    }
    // Directions the input never excites would grow by 1/lambda at every
    // step until rounding noise in them swamps the output. Cap the diagonal
    // at its starting value by a congruence scaling, which keeps P Hermitian
    // and positive definite and leaves the excited directions (whose
    // entries stay far below the cap) as they are.
    bool capped = false;
    for (unsigned i = 0; i < n; ++i) {
        const double diagonal = p_[i * n + i].real();
        scale_[i] = diagonal > initial_inverse_correlation
                        ? std::sqrt(initial_inverse_correlation / diagonal)
                        : 1.0;
        capped |= scale_[i] != 1.0;
    }
    if (!capped) return;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) p_[i * n + j] *= scale_[i] * scale_[j];
}

void ms110a_dfe::update(cf d, cf y) {
    feedforward_step(d, y);
    ++update_count_;
}

void ms110a_dfe::update_with_feedback(cf d, cf y) {
    feedforward_step(d, y);
    if (update_count_ >= feedback_start) {
        const cf e = d - y;
        for (unsigned k = 0; k < feedback_taps; ++k)
            w_fb_[k] += feedback_step * feedback_entry(k) * std::conj(e);
    }
    ++update_count_;
    fb_index_ = (fb_index_ + feedback_taps - 1) % feedback_taps;
    fb_ring_[fb_index_] = d * amplitude_;
}
