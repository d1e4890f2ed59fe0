#pragma once
// liquid-dsp's real rational resampler (rresamp), Kaiser design with a
// 60 dB stop band and a filter semi-length of 12 unless given: the modem's
// 8 kHz <-> 48 kHz steps.

#include <liquid/liquid.h>

namespace ulmar {

class rational_resampler {
public:
    // unit_scale: output scale 1.0 instead of the design's own gain.
    rational_resampler(unsigned interpolation, unsigned decimation, float bandwidth, bool unit_scale,
                       unsigned semi_length = 12)
        : q_(rresamp_rrrf_create_kaiser(interpolation, decimation, semi_length, bandwidth, 60.0f)),
          interpolation_(interpolation),
          decimation_(decimation) {
        if (unit_scale) rresamp_rrrf_set_scale(q_, 1.0f);
    }
    ~rational_resampler() { rresamp_rrrf_destroy(q_); }
    rational_resampler(const rational_resampler&) = delete;
    rational_resampler& operator=(const rational_resampler&) = delete;

    // in: n x decimation samples; out: n x interpolation samples.
    void run(const float* in, unsigned n, float* out) {
        for (unsigned i = 0; i < n; ++i) {
            rresamp_rrrf_execute(q_, const_cast<float*>(in + i * decimation_),
                                 out + i * interpolation_);
        }
    }

    // Empties the filter: the next output owes nothing to earlier input.
    void reset() { rresamp_rrrf_reset(q_); }

private:
    rresamp_rrrf q_;
    unsigned interpolation_;
    unsigned decimation_;
};

}  // namespace ulmar
