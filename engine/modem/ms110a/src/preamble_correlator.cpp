#include "ms110a/preamble_correlator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ms110a/symbols.h"

namespace {
constexpr int blocks = 9;
constexpr int block_symbols = 32;
constexpr int block_spacing = 2 * block_symbols;   // samples between block starts
// The opening of every preamble superframe.
constexpr int opening_values[blocks] = {0, 1, 3, 0, 1, 3, 1, 2, 0};
// Weights below this share of the strongest block or symbol are ignored.
constexpr double weak_share = 0.3;
constexpr int max_lag = 144;

using cplx = std::complex<double>;
}  // namespace

ms110a_preamble_correlator::ms110a_preamble_correlator() {
    reference_.reserve(reference_symbols);
    for (int value : opening_values)
        for (int j = 0; j < block_symbols; ++j)
            reference_.push_back(ms110a_point(ms110a_pattern_symbol(value, j) +
                                              ms110a_preamble_scrambling[j]));
    buffer_.reserve(buffer_reserve);
    metrics_.reserve(buffer_reserve / 2);
}

void ms110a_preamble_correlator::reset() {
    buffer_.clear();
    metrics_.clear();
    count_ = 0;
}

bool ms110a_preamble_correlator::push(std::complex<float> sample, preamble_match& out,
                                      float threshold, float sample_rate) {
    buffer_.push_back(sample);
    ++count_;
    if (buffer_.size() > buffer_limit) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + search_step);
        // The metrics of the even offsets that left with those samples.
        metrics_.erase(metrics_.begin(), metrics_.begin() + std::min<size_t>(metrics_.size(), search_step / 2));
    }
    if (count_ < first_search || buffer_.size() < minimum_buffer || count_ % search_step != 0)
        return false;
    return search(out, threshold, sample_rate);
}

std::complex<float> ms110a_preamble_correlator::block_correlation(int offset, int block) const {
    const int n = static_cast<int>(buffer_.size());
    cplx sum = 0.0;
    for (int j = 0; j < block_symbols; ++j) {
        const int at = offset + block * block_spacing + 2 * j;
        if (at >= n) break;
        sum += cplx(buffer_[at]) * std::conj(cplx(reference_[block * block_symbols + j]));
    }
    return std::complex<float>(sum);
}

// The metrics of `batch` even offsets from `offset`, all of whose samples
// are held: the same sums in the same order as metric() (the product with
// the conjugate written out, which is exact), so the figures are the same
// to the bit. metric() adds each block's 32 products one after the other,
// every add waiting on the one before; here the offsets' sums are
// interleaved and independent, and no complex product calls out for its
// not-a-number check. Hunting spends most of its time here.
void ms110a_preamble_correlator::append_metrics(int offset) const {
    const std::complex<float>* x = buffer_.data() + offset;
    double total[batch] = {};
    for (int b = 0; b < blocks; ++b) {
        const std::complex<float>* ref = reference_.data() + b * block_symbols;
        const std::complex<float>* at = x + b * block_spacing;
        double re[batch] = {}, im[batch] = {};
        for (int j = 0; j < block_symbols; ++j) {
            const double rr = ref[j].real(), ri = ref[j].imag();
            for (int k = 0; k < batch; ++k) {
                const double sr = at[2 * j + 2 * k].real(), si = at[2 * j + 2 * k].imag();
                re[k] += sr * rr + si * ri;
                im[k] += si * rr - sr * ri;
            }
        }
        for (int k = 0; k < batch; ++k) {
            const double fr = static_cast<float>(re[k]), fi = static_cast<float>(im[k]);
            total[k] += fr * fr + fi * fi;
        }
    }
    for (int k = 0; k < batch; ++k) metrics_.push_back(static_cast<float>(total[k]));
}

float ms110a_preamble_correlator::metric(int offset) const {
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b) sum += std::norm(cplx(block_correlation(offset, b)));
    return static_cast<float>(sum);
}

bool ms110a_preamble_correlator::search(preamble_match& out, float threshold,
                                        float sample_rate) const {
    preamble_match m;
    const int n = static_cast<int>(buffer_.size());
    if (n < static_cast<int>(minimum_buffer)) {
        out = m;
        return false;
    }
    // Even offsets while a whole superframe (and two samples) fits.
    int peak = 0;
    float peak_metric = -1.0f;
    double sum = 0.0;
    int scanned = 0;
    int d = 2 * static_cast<int>(metrics_.size());
    for (; d + 2 * (batch - 1) + 962 <= n; d += 2 * batch) append_metrics(d);
    for (; d + 962 <= n; d += 2) metrics_.push_back(metric(d));
    for (int d = 0; d + 962 <= n; d += 2) {
        const float value = metrics_[static_cast<size_t>(d / 2)];
        sum += value;
        ++scanned;
        if (value > peak_metric) {
            peak_metric = value;
            peak = d;
        }
    }
    m.ratio = static_cast<float>(peak_metric / (sum / (scanned + 1e-12) + 1e-12));
    constexpr int superframe_offsets = static_cast<int>(search_step / 2);
    if (scanned > 2 * superframe_offsets) {
        double repeated_sum = 0.0, repeated_peak = 0.0;
        for (int k = 0; k + 2 * superframe_offsets < scanned; ++k) {
            const double value = static_cast<double>(metrics_[static_cast<size_t>(k)]) +
                                 metrics_[static_cast<size_t>(k + superframe_offsets)] +
                                 metrics_[static_cast<size_t>(k + 2 * superframe_offsets)];
            repeated_sum += value;
            repeated_peak = std::max(repeated_peak, value);
        }
        const int repeated = scanned - 2 * superframe_offsets;
        m.repeated_ratio = static_cast<float>(repeated_peak / (repeated_sum / repeated + 1e-12));
    }
    m.detected = m.ratio >= threshold;
    m.offset = peak;
    if (!m.detected) {
        out = m;
        return false;
    }

    // Refine to the odd neighbours and a parabolic fraction.
    int offset = peak;
    double fraction = 0.0;
    if (peak > 0) {
        float left = 0.0f, right = 0.0f;
        int centre = peak;
        float centre_metric = peak_metric;
        if (peak + 961 <= n) {
            left = metric(peak - 1);
            right = metric(peak + 1);
        }
        if (peak + 962 <= n) {
            const float beyond = metric(peak + 2);
            if (beyond > peak_metric) {
                centre = peak + 2;
                centre_metric = beyond;
                if (peak + 963 <= n) {
                    left = metric(peak + 1);
                    right = metric(peak + 3);
                }
            }
        }
        double a = 0.0, b = 0.0, e = 0.0;
        bool have_points = true;
        if (left > centre_metric && left > right) {
            offset = centre - 1;
            have_points = centre + 958 <= n;
            if (have_points) {
                a = metric(centre - 2);
                b = left;
                e = centre_metric;
            }
        } else if (right > centre_metric) {
            offset = centre + 1;
            have_points = centre + 962 <= n;
            if (have_points) {
                a = centre_metric;
                b = right;
                e = metric(centre + 2);
            }
        } else {
            offset = centre;
            a = left;
            b = centre_metric;
            e = right;
        }
        const double curvature = a - 2.0 * b + e;
        if (have_points && a > 0.0 && e > 0.0 && std::fabs(curvature) > 1e-12)
            fraction = 0.5 * (a - e) / curvature;
    }
    m.offset = offset;
    m.fractional_offset = static_cast<float>(offset + fraction);
    estimate(offset, m, sample_rate);
    out = m;
    return true;
}

void ms110a_preamble_correlator::estimate(int offset, preamble_match& m, float sample_rate) const {
    // Amplitude from the block correlations, the strongest blocks weighted
    // most and the first five (more exposed to the preceding signal) at half
    // weight; with at most two strong blocks every block counts by its size.
    double magnitude[blocks];
    double largest = 0.0;
    for (int b = 0; b < blocks; ++b) {
        magnitude[b] = std::abs(cplx(block_correlation(offset, b)));
        largest = std::max(largest, magnitude[b]);
    }
    double weight[blocks];
    int strong = 0;
    for (int b = 0; b < blocks; ++b) {
        weight[b] = magnitude[b] >= weak_share * largest ? magnitude[b] : 0.0;
        if (b < 5) weight[b] *= 0.5;
        if (weight[b] > 0.0) ++strong;
    }
    if (strong <= 2)
        for (int b = 0; b < blocks; ++b) weight[b] = magnitude[b];
    double weighted = 0.0, total_weight = 0.0;
    for (int b = 0; b < blocks; ++b) {
        weighted += weight[b] * magnitude[b];
        total_weight += weight[b];
    }
    m.amplitude =
        total_weight > 0.0 ? static_cast<float>(weighted / (block_symbols * total_weight)) : 0.0f;

    // Frequency and phase from the symbol-by-symbol products: the summed
    // rotation over lags of 1 to 144 symbols, weak symbols left out.
    const int n = static_cast<int>(buffer_.size());
    std::vector<cplx> p(reference_symbols, 0.0);
    std::vector<double> a(reference_symbols, 0.0);
    double strongest = 0.0;
    for (int i = 0; i < reference_symbols; ++i) {
        const int at = offset + 2 * i;
        if (at < n) p[i] = cplx(buffer_[at]) * std::conj(cplx(reference_[i]));
        a[i] = std::abs(p[i]);
        strongest = std::max(strongest, a[i]);
    }
    const double floor = weak_share * strongest;
    cplx rotation = 0.0;
    for (int lag = 1; lag <= max_lag; ++lag) {
        cplx sum = 0.0;
        int pairs = 0;
        for (int i = 0; i + lag < reference_symbols; ++i) {
            if (a[i] < floor || a[i + lag] < floor) continue;
            sum += p[i + lag] * std::conj(p[i]);
            ++pairs;
        }
        if (pairs > 0) rotation += sum / static_cast<double>(pairs);
    }
    // Lags 1 .. 144 symbols average 72.5 symbols, that is 145 samples.
    constexpr double mean_lag_samples = 2.0 * (1 + max_lag) / 2.0;
    const double frequency = std::arg(rotation) / mean_lag_samples;
    cplx phasor = 0.0;
    for (int i = 0; i < reference_symbols; ++i)
        if (a[i] >= floor) phasor += p[i] * std::polar(1.0, -frequency * 2.0 * i);
    m.frequency = static_cast<float>(frequency);
    m.phase = static_cast<float>(std::arg(phasor));
    m.frequency_hz = static_cast<float>(frequency * sample_rate / (2.0 * std::numbers::pi));
}
