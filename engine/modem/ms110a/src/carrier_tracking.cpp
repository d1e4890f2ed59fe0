/*
 * Carrier recovery helpers fed by the receiver. The Kalman filter turns phase errors into a phase
 * and a frequency, wide in acquisition and switched to its tracking noise from outside. The lock
 * monitor smooths how well symbols align with their reference, reports the moment of lock and,
 * once armed, latches a loss. The other two classes watch for a frequency that wanders and for a
 * phase that has settled an eighth of a turn off.
 */
#include "ms110a/carrier_tracking.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "bus/log.h"
#include "log_text.h"

namespace {
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float pi = std::numbers::pi_v<float>;
constexpr float sector = pi / 4.0f;
}  // namespace

// --- ms110a_ekf ---

float ms110a_ekf::limit_frequency(float w) {
    if (!(w >= -frequency_limit)) return -frequency_limit;   // also catches NaN
    return std::min(w, frequency_limit);
}

void ms110a_ekf::initial_covariance() {
    p00_ = initial_p00;
    p01_ = 0.0f;
    p10_ = 0.0f;
    p11_ = initial_p11;
}

void ms110a_ekf::clear() {
    phi_ = 0.0f;
    w_ = 0.0f;
    initial_covariance();
    tracking_ = false;
}

// The frequency is in radians per update, because update() adds it to the phase once per call;
// acquire() therefore passes twice the per-sample estimate.
void ms110a_ekf::start(float phase, float frequency) {
    phi_ = std::isfinite(phase) ? phase : 0.0f;
    w_ = limit_frequency(frequency);
    initial_covariance();
    tracking_ = false;
}

// A non-finite error counts as zero, so the filter coasts on its frequency for that step.
void ms110a_ekf::update(float e) {
    if (!std::isfinite(e)) e = 0.0f;
    const float q_phi = tracking_ ? tracking_phase_noise : acquisition_phase_noise;
    const float q_w = tracking_ ? tracking_frequency_noise : acquisition_frequency_noise;
    const float r = measurement_noise;

    // Predict with F = [[1, 1], [0, 1]].
    const float pp00 = p00_ + p01_ + p10_ + p11_ + q_phi;
    // Mean of the two off-diagonal terms of F P F^T, which rounding could otherwise let drift
    // apart.
    const float pc = ((p01_ + p11_) + (p10_ + p11_)) / 2.0f;
    const float pp11 = p11_ + q_w;

    const float s = pp00 + r;
    const float k0 = pp00 / s;
    const float k1 = pc / s;

    // Uses the frequency from before this step's correction, so it must come ahead of the next
    // line.
    phi_ = phi_ + w_ + k0 * e;
    w_ = limit_frequency(w_ + k1 * e);
    // fmod keeps the sign and leaves less than one turn, so a single correction is enough: 4.0
    // becomes -2.283.
    phi_ = std::fmod(phi_, two_pi);
    if (phi_ > pi) phi_ -= two_pi;
    if (phi_ < -pi) phi_ += two_pi;

    // Joseph form, the off-diagonal kept symmetric.
    p00_ = (1.0f - k0) * (1.0f - k0) * pp00 + k0 * k0 * r;
    p11_ = k1 * k1 * pp00 - 2.0f * k1 * pc + pp11 + k1 * k1 * r;
    const float upper = (1.0f - k0) * (pc - k1 * pp00) + k0 * k1 * r;
    const float lower = (pc - k1 * pp00) * (1.0f - k0) + k0 * k1 * r;
    p01_ = p10_ = 0.5f * (upper + lower);

    // NaN fails both comparisons, hence the explicit finite tests. Only the covariance restarts;
    // phase and frequency are kept.
    if (p00_ > 1.0f || p11_ > 0.01f || !std::isfinite(p00_) || !std::isfinite(p11_)) {
        initial_covariance();
    } else {
        p00_ = std::max(p00_, covariance_floor);
        p11_ = std::max(p11_, covariance_floor);
    }
}

// The off-diagonal factor is sqrt(5 * 2), so the correlation between phase and frequency errors is
// unchanged.
void ms110a_ekf::inflate() {
    p00_ *= 5.0f;
    p01_ *= 3.1622777f;
    p10_ *= 3.1622777f;
    p11_ *= 2.0f;
}

// --- ms110a_lock_monitor ---

void ms110a_lock_monitor::clear() {
    // The run length is a setting, not state, and must survive the reset.
    const uint32_t run = run_;
    *this = ms110a_lock_monitor();
    run_ = run;
}

// The metric is a magnitude-weighted mean cosine of the phase error: a steady 60 degree error
// tends to 0.5. Returns true only on the symbol that reaches lock; later dips do not undo locked_.
bool ms110a_lock_monitor::update(float magnitude, float phase_error) {
    ++counter_;
    const float coherent = magnitude * std::cos(phase_error);
    numerator_ = lock_old_weight * numerator_ + lock_new_weight * coherent;
    denominator_ = lock_old_weight * denominator_ + lock_new_weight * magnitude;
    metric_ = denominator_ > 1e-6f ? numerator_ / denominator_ : 0.0f;

    bool just_locked = false;
    if (counter_ > lock_minimum_symbols && !locked_ && metric_ > lock_threshold) {
        locked_ = true;
        lock_symbol_ = counter_;
        just_locked = true;
    }

    coherence_ = coherence_coefficient * coherence_ + (1.0f - coherence_coefficient) * coherent;
    if (armed_ && !lost_) {
        // Only consecutive low symbols count towards a loss.
        if (coherence_ < coherence_threshold)
            ++low_count_;
        else
            low_count_ = 0;
        if (low_count_ >= run_) lost_ = true;
    }
    return just_locked;
}

void ms110a_lock_monitor::arm() {
    armed_ = true;
    low_count_ = 0;
    silent_symbols_ = 0;
}

// A second route to loss: stretches without signal add up in symbols until one with signal resets
// them.
void ms110a_lock_monitor::signal_evidence(bool signal, uint32_t symbols) {
    if (!armed_ || lost_) return;
    silent_symbols_ = signal ? 0 : silent_symbols_ + symbols;
    if (silent_symbols_ >= run_) lost_ = true;
}

// --- ms110a_carrier_check ---

ms110a_carrier_check::ms110a_carrier_check() : window_(window_length, 0.0f) {}

void ms110a_carrier_check::reset() {
    std::fill(window_.begin(), window_.end(), 0.0f);
    next_ = 0;
    calls_ = 0;
}

// Gives a verdict once per period calls and false in between. The spread is a sum of squares, not
// divided by the window length, so the threshold is tied to that length.
bool ms110a_carrier_check::check(float f) {
    window_[next_] = std::isfinite(f) ? f : 0.0f;
    next_ = (next_ + 1) % window_length;
    if (++calls_ < period) return false;
    calls_ = 0;
    double sum = 0.0;
    for (float v : window_) sum += v;
    const double mean = sum / window_length;
    fer_ = static_cast<float>(mean * sample_rate / (2.0 * std::numbers::pi));
    double spread = 0.0;
    for (float v : window_) spread += (v - mean) * (v - mean);
    spread_ = static_cast<float>(spread);
    if (spread > default_threshold) {
        ULOG_DEBUG(ms110a_log_text("carrier variance = %f", spread));
        return true;
    }
    return false;
}

// --- ms110a_slip_detector ---

void ms110a_slip_detector::clear() {
    accumulator_ = 0.0f;
    count_ = 0;
    evaluation_count_ = 0;
    previous_ = 0.0f;
}

// Half the known symbols, held between 4 and 10: 16 gives 8. previous_ is kept so that evaluate()
// can compare successive probes.
void ms110a_slip_detector::start_probe(int known_symbols) {
    accumulator_ = 0.0f;
    count_ = 0;
    if (known_symbols <= 7)
        evaluation_count_ = 4;
    else if (known_symbols >= 22)
        evaluation_count_ = 10;
    else
        evaluation_count_ = known_symbols / 2;
}

bool ms110a_slip_detector::add(cf z) {
    ++count_;
    accumulator_ += z;
    return count_ == evaluation_count_;
}

// Accepts only a mean phase near +45 or -45 degrees: 0.80 rad rounds to 0.785 with residual 0.015,
// under the limit of 0.157. The magnitude test rejects probes whose symbols disagree in phase.
float ms110a_slip_detector::evaluate() {
    const float a = std::arg(accumulator_);
    const float q = sector * std::round(a / sector);
    const float residual = std::fabs(a - q);
    const float magnitude = count_ > 0 ? std::abs(accumulator_) / static_cast<float>(count_) : 0.0f;
    const bool passed = std::fabs(q) > 0.01f && std::fabs(std::fabs(q) - sector) < 0.01f &&
                        residual < pi / 20.0f && magnitude > 0.85f && magnitude < 1.05f;
    if (!passed) {
        previous_ = 0.0f;
        return 0.0f;
    }
    // A slip needs two successive probes with the same sign; a failed probe between them starts
    // the count again.
    if (std::fabs(previous_) > 0.01f && std::fabs(q - previous_) < 0.2f) {
        ULOG_DEBUG(ms110a_log_text("*** CYCLE SLIP: %.1f deg (%.3f rad, %+.0f sectors, residual=%.3f) ***",
                                   180.0f * q / pi, q, q / sector, residual));
        previous_ = 0.0f;
        return q;
    }
    previous_ = q;
    return 0.0f;
}
