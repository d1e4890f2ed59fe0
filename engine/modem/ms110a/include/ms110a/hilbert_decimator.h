#pragma once
// The receiver's first stage: real audio to complex at half its rate, the
// output exactly that of liquid's half-band Hilbert decimator (firhilbf,
// whose taps it takes at creation) to the bit, several outputs at a time.
//
// liquid computes each output's 2m-tap sum alone, every add waiting on the
// one before; here the sums of neighbouring outputs run side by side, in
// the same order each, which the processor overlaps. The receiver's front
// end owns one and runs it on the receive thread; no lock.

#include <complex>
#include <vector>

class ms110a_hilbert_decimator {
public:
    // As firhilbf_create(semi_length, attenuation_db).
    ms110a_hilbert_decimator(unsigned semi_length, float attenuation_db);

    // Pairs of real samples in, one complex output per pair (as
    // firhilbf_decim_execute_block). State carries over between calls.
    void execute(const float* real, unsigned pairs, std::complex<float>* out);

    // Back to the state after creation.
    void reset();

private:
    unsigned semi_length_;
    std::vector<float> quadrature_taps_;   // 2m, oldest sample's tap first
    // The last 2m - 1 first samples of the pairs, then this call's.
    std::vector<float> first_;
    // The last m second samples, then this call's: the in-phase output is
    // the second sample m pairs back.
    std::vector<float> second_;
    bool negate_ = false;   // every other output leaves negated
};
