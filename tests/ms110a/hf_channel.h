#pragma once
// A small HF channel simulator for the 110A receiver's tests and
// benchmarks.
//
// Works on the transmitter's analytic 48 kHz output (real part = audio) and
// returns the audio a receiver would see. Stages, in order:
//  - paths: each a delay and a gain; with a Doppler spread every path is
//    faded by its own complex Gaussian process with a Gaussian Doppler
//    spectrum (the Watterson model; the spread is the 2-sigma width, path
//    power = gain squared), otherwise the gains are fixed;
//  - a carrier frequency offset;
//  - a sample-clock error of the receiving sound card (parts per million;
//    positive: the receiver's clock runs fast, so the signal lasts longer);
//  - white Gaussian noise at an SNR measured in a 3 kHz band against the
//    mean signal power (the sum of the path powers times the transmitted
//    power).
// Silence can be added before and after the signal (noise covers it too).

#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

struct hf_path {
    double delay_ms = 0.0;
    std::complex<float> gain = 1.0f;
};

struct hf_channel_config {
    std::vector<hf_path> paths;   // empty: one direct path
    double doppler_spread_hz = 0.0;
    double frequency_offset_hz = 0.0;
    double clock_error_ppm = 0.0;
    double snr_db = std::numeric_limits<double>::infinity();
    size_t lead_samples = 0;
    size_t tail_samples = 0;
    uint32_t seed = 1;
};

// The two-path channels of the standard's tests: equal power, the second
// path delayed; with a Doppler spread for the fading one.
hf_channel_config two_path_channel(double delay_ms, double doppler_spread_hz);

std::vector<float> hf_channel(const hf_channel_config& config,
                              const std::vector<std::complex<float>>& analytic);

// The fading gain of each path (its configured gain included) at every
// output sample, drawn as `hf_channel` draws it for the same configuration
// and an output of `length` samples; empty without a Doppler spread. For a
// bound that knows the channel exactly.
std::vector<std::vector<std::complex<float>>> hf_path_gains(const hf_channel_config& config, size_t length);

// Modulates channel symbols (0 .. 7) as the transmitter does (root-raised-
// cosine pulses, 2400 baud, 1800 Hz carrier) into analytic 48 kHz samples,
// for signals the transmitter will not make (broken preambles).
std::vector<std::complex<float>> modulate_symbols(const std::vector<int>& symbols);
