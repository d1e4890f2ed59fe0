#include "ms110a/dfe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

ms110a_dfe::ms110a_dfe(unsigned feedforward_taps, unsigned feedback_taps)
    : n_ff_(feedforward_taps == 0 ? 1 : feedforward_taps),
      n_fb_(feedback_taps == 0 ? 1 : feedback_taps),
      n_(n_ff_ + n_fb_),
      ff_ring_(n_ff_),
      fb_ring_(n_fb_),
      w_ff_(n_ff_),
      w_fb_(n_fb_),
      p_(static_cast<size_t>(n_) * n_),
      u_(n_),
      pi_(n_),
      gain_(n_),
      scale_(n_) {
    reset();
}

void ms110a_dfe::reset() {
    std::fill(ff_ring_.begin(), ff_ring_.end(), cf(0.0f));
    std::fill(fb_ring_.begin(), fb_ring_.end(), cf(0.0f));
    std::fill(w_ff_.begin(), w_ff_.end(), cf(0.0f));
    std::fill(w_fb_.begin(), w_fb_.end(), cf(0.0f));
    w_ff_[n_ff_ / 2] = 1.0f;
    std::fill(p_.begin(), p_.end(), cd(0.0));
    for (unsigned i = 0; i < n_; ++i) p_[i * n_ + i] = initial_inverse_correlation;
    std::fill(u_.begin(), u_.end(), cd(0.0));
    ff_index_ = 0;
    fb_index_ = 0;
    update_count_ = 0;
    steps_since_cap_ = 0;
    amplitude_ = 1.0f;
    pending_ = false;
    last_output_ = 0.0f;
    last_feedforward_ = 0.0f;
}

void ms110a_dfe::push(cf x) {
    ff_ring_[ff_index_] = x;
    ff_index_ = (ff_index_ + 1) % n_ff_;
}

ms110a_dfe::cf ms110a_dfe::execute() {
    if (pending_) {
        // Nobody decided the previous symbol: take its nearest 8-PSK point.
        const float sector = std::numbers::pi_v<float> / 4.0f;
        commit(std::polar(1.0f, sector * std::round(std::arg(last_output_) / sector)));
    }
    // The write index points at the oldest sample.
    cf y_ff = 0.0f;
    for (unsigned k = 0; k < n_ff_; ++k) {
        const cf x = ff_ring_[(ff_index_ + k) % n_ff_];
        u_[k] = x;
        y_ff += std::conj(w_ff_[k]) * x;
    }
    last_feedforward_ = y_ff;
    const float magnitude = std::abs(y_ff);
    if (magnitude > 0.01f) amplitude_ = 0.01f * magnitude + 0.99f * amplitude_;
    cf y = y_ff;
    const bool feedback = feedback_active();
    for (unsigned k = 0; k < n_fb_; ++k) {
        const cf b = feedback ? fb_ring_[(fb_index_ + k) % n_fb_] : cf(0.0f);
        u_[n_ff_ + k] = b;
        y += std::conj(w_fb_[k]) * b;
    }
    pending_ = true;
    last_output_ = y;
    return y;
}

void ms110a_dfe::rls_step(cf error) {
    // Computed in double precision and with P kept Hermitian: in single
    // precision the recursion drifts and diverges within a few thousand
    // updates when the input is nearly singular (a fractionally spaced
    // input has no energy outside the signal band). Before the feedback
    // joins in its inputs are zero, which leaves its taps at zero.
    const unsigned n = n_;
    cd delta = lambda_;
    for (unsigned i = 0; i < n; ++i) {
        cd sum = 0.0;
        const cd* row = &p_[i * n];
        for (unsigned j = 0; j < n; ++j) sum += row[j] * u_[j];
        pi_[i] = sum;
        delta += sum * std::conj(u_[i]);
    }
    const cd e = cd(error);
    const cd inverse_delta = 1.0 / delta;
    for (unsigned i = 0; i < n; ++i) gain_[i] = pi_[i] * inverse_delta;
    for (unsigned i = 0; i < n_ff_; ++i) w_ff_[i] += cf(gain_[i] * std::conj(e));
    for (unsigned i = 0; i < n_fb_; ++i) w_fb_[i] += cf(gain_[n_ff_ + i] * std::conj(e));
    // x^H P = (P x)^H for a Hermitian P; then P = (P - k x^H P) / lambda.
    const double inverse_lambda = 1.0 / lambda_;
    for (unsigned i = 0; i < n; ++i) {
        cd* row = &p_[i * n];
        const cd g = gain_[i];
        for (unsigned j = i; j < n; ++j) {
            const cd value = (row[j] - g * std::conj(pi_[j])) * inverse_lambda;
            row[j] = value;
            p_[j * n + i] = std::conj(value);
        }
        row[i] = row[i].real();
    }
    // Directions the input never excites would grow by 1/lambda at every
    // step until rounding noise in them swamps the output. Cap the diagonal
    // at its starting value by a congruence scaling, which keeps P Hermitian
    // and positive definite and leaves the excited directions (whose
    // entries stay far below the cap) as they are. Every few steps is
    // enough (they grow by less than a tenth meanwhile), and the scaling
    // costs as much as the update.
    if (++steps_since_cap_ < cap_period) return;
    steps_since_cap_ = 0;
    bool capped = false;
    for (unsigned i = 0; i < n; ++i) {
        const double diagonal = p_[i * n + i].real();
        scale_[i] = diagonal > initial_inverse_correlation ? std::sqrt(initial_inverse_correlation / diagonal) : 1.0;
        capped |= scale_[i] != 1.0;
    }
    if (!capped) return;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) p_[i * n + j] *= scale_[i] * scale_[j];
}

void ms110a_dfe::commit(cf d) {
    fb_index_ = (fb_index_ + n_fb_ - 1) % n_fb_;
    fb_ring_[fb_index_] = d;
    pending_ = false;
}

void ms110a_dfe::update(cf d, cf y) {
    rls_step(d - y);
    ++update_count_;
    commit(d);
}

void ms110a_dfe::decide(cf d) { commit(d); }
