#include "ms110a/hilbert_decimator.h"

#include <algorithm>

#include <liquid/liquid.h>

namespace {
// Outputs whose sums run side by side.
constexpr unsigned lanes = 8;
}  // namespace

ms110a_hilbert_decimator::ms110a_hilbert_decimator(unsigned semi_length, float attenuation_db)
    : semi_length_(semi_length), quadrature_taps_(2 * semi_length) {
    // liquid keeps its taps to itself: an impulse in the first sample of a
    // pair reads them out, output k giving the tap k samples back (exactly:
    // one product by 1 and sums of zeros), every other output negated.
    firhilbf q = firhilbf_create(semi_length, attenuation_db);
    const size_t taps = quadrature_taps_.size();
    for (size_t k = 0; k < taps; ++k) {
        float pair[2] = {k == 0 ? 1.0f : 0.0f, 0.0f};
        liquid_float_complex y;
        firhilbf_decim_execute(q, pair, &y);
        const float tap = k % 2 == 0 ? y.imag() : -y.imag();
        quadrature_taps_[taps - 1 - k] = tap;
    }
    firhilbf_destroy(q);
    reset();
}

void ms110a_hilbert_decimator::reset() {
    first_.assign(quadrature_taps_.size() - 1, 0.0f);
    second_.assign(semi_length_, 0.0f);
    negate_ = false;
}

void ms110a_hilbert_decimator::execute(const float* real, unsigned pairs, std::complex<float>* out) {
    const size_t taps = quadrature_taps_.size();
    const size_t first_history = taps - 1;
    first_.resize(first_history + pairs);
    second_.resize(semi_length_ + pairs);
    for (unsigned t = 0; t < pairs; ++t) {
        first_[first_history + t] = real[2 * t];
        second_[semi_length_ + t] = real[2 * t + 1];
    }
    const float* h = quadrature_taps_.data();
    const auto emit = [&](unsigned t, float quadrature) {
        // As liquid forms yi + I * yq: the real part takes 0 * yq, which
        // only a zero's sign or a not-a-number shows.
        const std::complex<float> v(second_[t] + 0.0f * quadrature, quadrature);
        out[t] = negate_ ? -v : v;
        negate_ = !negate_;
    };
    unsigned t = 0;
    for (; t + lanes <= pairs; t += lanes) {
        const float* x = first_.data() + t;
        float sum[lanes] = {};
        for (size_t i = 0; i < taps; ++i)
            for (unsigned k = 0; k < lanes; ++k) sum[k] += h[i] * x[i + k];
        for (unsigned k = 0; k < lanes; ++k) emit(t + k, sum[k]);
    }
    for (; t < pairs; ++t) {
        const float* x = first_.data() + t;
        float sum = 0.0f;
        for (size_t i = 0; i < taps; ++i) sum += h[i] * x[i];
        emit(t, sum);
    }
    first_.erase(first_.begin(), first_.begin() + pairs);
    second_.erase(second_.begin(), second_.begin() + pairs);
}
