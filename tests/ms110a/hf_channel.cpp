/*
 * Passes an analytic 48 kHz signal through delayed, optionally fading paths and returns real
 * audio. The signal stays complex through the path sum, frequency shift and resampling; its real
 * part is then taken and noise is added to that. One generator seeded from the configuration feeds
 * the fading of the paths in list order and then the noise, so a run is repeatable and
 * hf_path_gains can replay the fading by making the same calls. A separate modulator builds test
 * signals from symbol numbers in the form the channel takes.
 */
#include "hf_channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <liquid/liquid.h>

namespace {

using cf = std::complex<float>;
constexpr double sample_rate = 48000.0;
constexpr double noise_bandwidth = 3000.0;

// One path's fading gain at every output sample: complex Gaussian noise at
// a low rate, shaped by a Gaussian filter (so the spectrum is Gaussian with
// sigma = spread / 2), then interpolated linearly to 48 kHz.
std::vector<cf> fading_process(size_t length, double spread_hz, std::mt19937& rng) {
    const double sigma = spread_hz / 2.0;
    const double rate = std::max(50.0, 40.0 * spread_hz);
    // The filter is cut where its exponent reaches -9, about 0.0001 of the peak. For a 1 Hz
    // spread, sigma is 0.5 and the rate 50, so half is 48 and there are 97 taps.
    const int half = static_cast<int>(std::ceil(3.0 / (2.0 * std::numbers::pi * sigma) * rate));
    std::vector<double> taps(2 * half + 1);
    double energy = 0.0;
    for (int n = -half; n <= half; ++n) {
        const double t = n / rate;
        // The power spectrum is the square of the filter's response, so this width in time gives
        // the spectrum, not the response, a deviation of sigma.
        taps[n + half] = std::exp(-4.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * t * t);
        energy += taps[n + half] * taps[n + half];
    }
    // Unit energy here and a variance of 0.5 per component below give the slow samples a mean
    // power of 1, so fading keeps a path's average power at its gain squared.
    for (double& tap : taps) tap /= std::sqrt(energy);

    // The two extra points leave a right-hand neighbour for the last interpolation: 48000 samples
    // at rate 50 give 52 points, and the last position, just under 50, reads points 49 and 50.
    const size_t slow_length = static_cast<size_t>(length / sample_rate * rate) + 2;
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
    std::vector<std::complex<double>> white(slow_length + taps.size());
    for (auto& w : white) w = {normal(rng), normal(rng)};
    std::vector<std::complex<double>> slow(slow_length);
    for (size_t i = 0; i < slow_length; ++i)
        for (size_t k = 0; k < taps.size(); ++k) slow[i] += taps[k] * white[i + k];

    std::vector<cf> gain(length);
    for (size_t i = 0; i < length; ++i) {
        const double position = i / sample_rate * rate;
        const size_t j = static_cast<size_t>(position);
        const double fraction = position - j;
        gain[i] = cf((1.0 - fraction) * slow[j] + fraction * slow[std::min(j + 1, slow_length - 1)]);
    }
    return gain;
}

}  // namespace

hf_channel_config two_path_channel(double delay_ms, double doppler_spread_hz) {
    hf_channel_config config;
    // Each path carries half the power, so the two sum to 1.
    const float gain = static_cast<float>(std::sqrt(0.5));
    config.paths = {{0.0, gain}, {delay_ms, gain}};
    config.doppler_spread_hz = doppler_spread_hz;
    return config;
}

std::vector<std::vector<cf>> hf_path_gains(const hf_channel_config& config, size_t length) {
    std::vector<std::vector<cf>> gains;
    if (config.doppler_spread_hz <= 0.0) return gains;
    // The same draws, in the same order, as the channel's.
    std::mt19937 rng(config.seed);
    std::vector<hf_path> paths = config.paths;
    if (paths.empty()) paths.push_back(hf_path());
    for (const hf_path& path : paths) {
        // The number of draws depends on the length, so the gains match the channel's only if
        // length is the padded one: lead, signal and tail samples together. They apply before any
        // clock-error resampling.
        gains.push_back(fading_process(length, config.doppler_spread_hz, rng));
        for (cf& g : gains.back()) g *= path.gain;
    }
    return gains;
}

std::vector<float> hf_channel(const hf_channel_config& config, const std::vector<cf>& analytic) {
    std::mt19937 rng(config.seed);
    double transmitted_power = 0.0;
    for (const cf& z : analytic) transmitted_power += z.real() * z.real();
    // Measured before the silence is added, so padding does not lower the noise level; the maximum
    // avoids dividing by zero for an empty signal.
    transmitted_power /= std::max<size_t>(analytic.size(), 1);

    std::vector<cf> signal(config.lead_samples, cf(0.0f));
    signal.insert(signal.end(), analytic.begin(), analytic.end());
    signal.resize(signal.size() + config.tail_samples, cf(0.0f));

    std::vector<hf_path> paths = config.paths;
    if (paths.empty()) paths.push_back(hf_path());
    double path_power = 0.0;
    std::vector<cf> received(signal.size(), cf(0.0f));
    for (const hf_path& path : paths) {
        path_power += std::norm(path.gain);
        // Rounded to whole samples: 2 ms becomes 96. The buffer does not grow, so a delayed path's
        // end is kept only as far as tail_samples makes room.
        const size_t delay = static_cast<size_t>(std::lround(path.delay_ms * sample_rate / 1000.0));
        std::vector<cf> fading;
        if (config.doppler_spread_hz > 0.0) fading = fading_process(signal.size(), config.doppler_spread_hz, rng);
        for (size_t i = delay; i < signal.size(); ++i) {
            // The fading is indexed by arrival time i, not by the sending time i - delay.
            const cf g = fading.empty() ? path.gain : path.gain * fading[i];
            received[i] += g * signal[i - delay];
        }
    }

    if (config.frequency_offset_hz != 0.0) {
        const double step = 2.0 * std::numbers::pi * config.frequency_offset_hz / sample_rate;
        // The phase is wrapped in double precision before the cast, as a float would lose accuracy
        // on a large, growing angle.
        for (size_t i = 0; i < received.size(); ++i)
            received[i] *= std::polar(1.0f, static_cast<float>(std::fmod(step * i, 2.0 * std::numbers::pi)));
    }

    if (config.clock_error_ppm != 0.0) {
        // At 100 ppm, 48000 samples become about 48005. Noise is added after this step, so it is
        // not filtered by the resampler.
        const float rate = static_cast<float>(1.0 + config.clock_error_ppm * 1e-6);
        resamp_crcf resampler = resamp_crcf_create(rate, 15, 0.45f, 60.0f, 64);
        std::vector<cf> resampled;
        resampled.reserve(static_cast<size_t>(received.size() * rate) + 8);
        cf out[4];
        for (const cf& z : received) {
            unsigned written = 0;
            resamp_crcf_execute(resampler, z, out, &written);
            resampled.insert(resampled.end(), out, out + written);
        }
        resamp_crcf_destroy(resampler);
        received.swap(resampled);
    }

    std::vector<float> audio(received.size());
    for (size_t i = 0; i < received.size(); ++i) audio[i] = received[i].real();
    if (std::isfinite(config.snr_db)) {
        const double snr = std::pow(10.0, config.snr_db / 10.0);
        // White noise spreads over 24 kHz, of which the 3 kHz band holds an eighth, hence a factor
        // of 8. With a signal power of 0.5, path power 1 and 10 dB, the variance is 0.5 / 10 * 8 =
        // 0.4.
        const double variance = transmitted_power * path_power / snr * (sample_rate / 2.0) / noise_bandwidth;
        std::normal_distribution<float> noise(0.0f, static_cast<float>(std::sqrt(variance)));
        for (float& a : audio) a += noise(rng);
    }
    return audio;
}

std::vector<cf> modulate_symbols(const std::vector<int>& symbols) {
    // Two samples per symbol at 2400 baud make 4800 Hz, and the resampler's factor of 10 brings
    // that to 48 kHz, or 20 samples per symbol.
    constexpr unsigned k = 2, m = 5;
    float taps[2 * k * m + 1];
    liquid_firdes_rrcos(k, m, 0.35f, 0.0f, taps);
    firinterp_crcf interpolator = firinterp_crcf_create(k, taps, 2 * k * m + 1);
    resamp_crcf resampler = resamp_crcf_create(10.0f, 20, 0.45f, 60.0f, 64);
    nco_crcf carrier = nco_crcf_create(LIQUID_VCO);
    nco_crcf_set_frequency(carrier, static_cast<float>(2.0 * std::numbers::pi * 1800.0 / sample_rate));
    std::vector<cf> out;
    out.reserve((symbols.size() + 2 * m) * 20);
    std::vector<cf> points;
    // Symbols are eighths of a turn, so 2 lies at 90 degrees; the mask wraps larger values, making
    // 9 the same as 1.
    for (int s : symbols) points.push_back(std::polar(1.0f, static_cast<float>(s & 7) * std::numbers::pi_v<float> / 4.0f));
    points.resize(points.size() + 2 * m, cf(0.0f));   // let the filters run out
    for (const cf& point : points) {
        cf interpolated[k];
        firinterp_crcf_execute(interpolator, point, interpolated);
        for (const cf& sample : interpolated) {
            // About ten samples come out per input, so 16 leaves headroom; changing the resampling
            // rate means resizing this.
            cf resampled[16];
            unsigned written = 0;
            resamp_crcf_execute(resampler, sample, resampled, &written);
            for (unsigned i = 0; i < written; ++i) {
                cf mixed;
                // The carrier advances once per output sample, before mixing, so the first sample
                // already has a phase of 13.5 degrees.
                nco_crcf_step(carrier);
                nco_crcf_mix_up(carrier, resampled[i], &mixed);
                out.push_back(mixed);
            }
        }
    }
    firinterp_crcf_destroy(interpolator);
    resamp_crcf_destroy(resampler);
    nco_crcf_destroy(carrier);
    return out;
}
