#include "two_tone_demodulator.h"

#include <algorithm>
#include <cmath>

namespace selcall::detail {

namespace {

constexpr double two_pi = 6.283185307179586;
// Tone offsets covered: ±100 Hz (the receiver's tuning error plus the other
// station's), in steps small enough that the nearest step loses nothing
// measurable (5 Hz off costs 0.04 dB over a 10 ms symbol).
constexpr float offset_step_hz = 10.0f;
constexpr int offset_steps = 10;
// Bin powers are taken four times a symbol and averaged over about twelve
// symbols: settled well inside a half-second dot pattern.
constexpr int power_updates_per_symbol = 4;
constexpr float power_weight = 1.0f / 48.0f;
// The eye's averaging weight per symbol: quick while hunting, slow once a
// call is being collected, when a few noisy symbols must not move it. The
// hunt averages about sixteen symbols, still settled inside a 500 ms dot
// pattern: over eight, at the edge of sensitivity the decision point was
// still a tenth of a symbol off when phasing was found and held there
// through the addresses, where the late or early decisions lean each bit
// towards its neighbour. Two neighbouring bits misread together keep the
// word's zero count, pass its check, and, the same in both copies, made the
// weighing take a wrong address.
constexpr float eye_weight_hunting = 1.0f / 16.0f;
constexpr float eye_weight_holding = 1.0f / 64.0f;
// Largest move of the decision point per symbol while holding, in symbols.
constexpr double holding_step = 1.0 / 16.0;
constexpr float max_sample = 1000.0f;
// A neighbour window holding this many times the magnitudes of a symbol's
// own came through a burst: the symbol keeps its own window's value.
constexpr float neighbour_burst = 3.0f;
// A symbol whose own window holds less than this share of the call's
// average came after the call's end.
constexpr float call_ended_share = 0.5f;
// The call's average follows each symbol by this weight.
constexpr float call_tones_weight = 1.0f / 16.0f;
// Below this sum of the tones' magnitudes a sample holds no signal worth
// timing on (a silent input).
constexpr float min_tones = 1e-12f;

std::complex<float> unit(double radians) {
    return {float(std::cos(radians)), float(std::sin(radians))};
}

}  // namespace

void two_tone_demodulator::init(float sample_rate, int samples_per_symbol, float mark_hz,
                                float space_hz) {
    sample_rate_ = sample_rate;
    k_ = std::max(2, samples_per_symbol);
    holding_ = false;
    const double centre = 0.5 * (double(mark_hz) + double(space_hz));
    const double half_shift = 0.5 * (double(mark_hz) - double(space_hz));
    tone_spacing_ = two_pi * (double(mark_hz) - double(space_hz)) / sample_rate;
    centre_phasor_ = {1.0f, 0.0f};
    centre_step_ = unit(-two_pi * centre / sample_rate);

    const int n = 2 * offset_steps + 1;
    mark_bins_.clear();
    for (int j = 0; j < n; ++j) mark_bins_.push_back(float(j - offset_steps) * offset_step_hz);
    bin_phasor_.assign(size_t(2 * n), cf(1.0f, 0.0f));
    bin_step_.resize(size_t(2 * n));
    for (int j = 0; j < n; ++j) {
        bin_step_[size_t(j)] = unit(-two_pi * (mark_bins_[size_t(j)] + half_shift) / sample_rate);
        bin_step_[size_t(n + j)] =
            unit(-two_pi * (mark_bins_[size_t(j)] - half_shift) / sample_rate);
    }
    bin_sum_.assign(size_t(2 * n), cf{});
    ring_.assign(size_t(2 * n * k_), cf{});
    bin_power_.assign(size_t(2 * n), 0.0f);
    ring_row_ = 0;
    offset_index_ = offset_steps;

    harmonic_.resize(size_t(k_));
    for (int p = 0; p < k_; ++p) harmonic_[size_t(p)] = unit(-two_pi * p / k_);
    harmonic_sum_ = {};
    eye_ = {};
    history_.assign(size_t(2 * k_), sample_reading{});
    windows_.fill({});
    call_tones_ = 0.0f;
    sample_ = 0;
    next_decision_ = double(k_ - 1);
}

float two_tone_demodulator::tone_offset_hz() const {
    return mark_bins_.empty() ? 0.0f : mark_bins_[size_t(offset_index_)];
}

bool two_tone_demodulator::push(float sample, float& discriminator, tone_reading& symbol) {
    // A broken sample must not poison the averages for good: audio is
    // nominally within ±1.
    if (!std::isfinite(sample)) sample = 0.0f;
    sample = std::clamp(sample, -max_sample, max_sample);
    const cf z = sample * centre_phasor_;
    centre_phasor_ *= centre_step_;

    const size_t bins = bin_sum_.size();
    cf* row = ring_.data() + size_t(ring_row_) * bins;
    for (size_t b = 0; b < bins; ++b) {
        const cf product = z * bin_phasor_[b];
        bin_phasor_[b] *= bin_step_[b];
        bin_sum_[b] += product - row[b];
        row[b] = product;
    }

    const size_t n = mark_bins_.size();
    const float scale = 1.0f / float(k_);
    const float mark = std::abs(bin_sum_[size_t(offset_index_)]) * scale;
    const float space = std::abs(bin_sum_[n + size_t(offset_index_)]) * scale;
    const float d = mark - space;
    discriminator = d;
    history_[size_t(sample_ % int64_t(history_.size()))] = {
        bin_sum_[size_t(offset_index_)] * scale, bin_sum_[n + size_t(offset_index_)] * scale,
        {d, mark + space}};

    const int phase = ring_row_;
    // Each sample's share of the eye is its discriminator against both
    // tones' magnitudes: a static crash, however strong, weighs no more
    // than a clean symbol, and cannot drag the decision point away.
    harmonic_sum_ += std::abs(d) / std::max(mark + space, min_tones) * harmonic_[size_t(phase)];
    const int quarter = std::max(1, k_ / power_updates_per_symbol);
    if (phase % quarter == 0) {
        for (size_t b = 0; b < bins; ++b) {
            bin_power_[b] += power_weight * (std::norm(bin_sum_[b]) * scale * scale - bin_power_[b]);
        }
    }
    if (++ring_row_ == k_) end_of_window();

    bool decided = false;
    if (double(sample_) >= next_decision_ + 1.0) {
        windows_[0] = windows_[1];
        windows_[1] = windows_[2];
        windows_[2] = decide(next_decision_);
        if (holding_) {
            call_tones_ += call_tones_weight * (windows_[2].own.tones - call_tones_);
        } else {
            call_tones_ = windows_[2].own.tones;
        }
        symbol = holding_ ? sequence_decision() : windows_[1].own;
        schedule_next();
        decided = true;
    }
    ++sample_;
    return decided;
}

void two_tone_demodulator::end_of_window() {
    ring_row_ = 0;
    // Keep the oscillators on the unit circle, and the running sums free of
    // accumulated rounding.
    centre_phasor_ /= std::abs(centre_phasor_);
    for (auto& p : bin_phasor_) p /= std::abs(p);
    const size_t bins = bin_sum_.size();
    std::fill(bin_sum_.begin(), bin_sum_.end(), cf{});
    for (int r = 0; r < k_; ++r) {
        const cf* row = ring_.data() + size_t(r) * bins;
        for (size_t b = 0; b < bins; ++b) bin_sum_[b] += row[b];
    }

    const float weight = holding_ ? eye_weight_holding : eye_weight_hunting;
    eye_ += weight * (harmonic_sum_ - eye_);
    harmonic_sum_ = {};
    if (!holding_) choose_offset();
}

void two_tone_demodulator::choose_offset() {
    const size_t n = mark_bins_.size();
    float best = -1.0f;
    for (size_t j = 0; j < n; ++j) {
        const float weaker = std::min(bin_power_[j], bin_power_[n + j]);
        if (weaker > best) {
            best = weaker;
            offset_index_ = int(j);
        }
    }
}

two_tone_demodulator::symbol_window two_tone_demodulator::decide(double at) const {
    const auto whole = int64_t(std::floor(at));
    const float fraction = float(at - double(whole));
    const auto size = int64_t(history_.size());
    const sample_reading& first = history_[size_t(whole % size)];
    const sample_reading& second = history_[size_t((whole + 1) % size)];
    const auto between = [fraction](const auto& a, const auto& b) { return a + fraction * (b - a); };
    symbol_window window;
    window.mark = between(first.mark, second.mark);
    window.space = between(first.space, second.space);
    window.own = {between(first.own.soft, second.own.soft),
                  between(first.own.tones, second.own.tones)};
    window.offset_index = offset_index_;
    // The correlators' oscillators have stepped past this sample; their
    // own phases, not a product of the sample count, keep the turn true
    // over hours of audio.
    const size_t n = mark_bins_.size();
    const cf mark_phasor = bin_phasor_[size_t(offset_index_)];
    const cf space_phasor = bin_phasor_[n + size_t(offset_index_)];
    const double first_sample = at - double(k_ - 1);
    const cf back = unit(tone_spacing_ * (double(sample_ + 1) - first_sample));
    const cf turn = mark_phasor * std::conj(space_phasor) * back;
    window.mark_to_space = turn / std::max(std::abs(turn), 1e-30f);
    return window;
}

tone_reading two_tone_demodulator::sequence_decision() const {
    const symbol_window& middle = windows_[1];
    const float own = middle.own.tones;
    if (own < call_ended_share * call_tones_) return middle.own;
    for (const symbol_window& w : windows_) {
        // A new tone offset, or the first windows after a start, leave the
        // phases unrelated.
        if (w.offset_index != middle.offset_index || w.own.tones <= 0.0f) return middle.own;
        if (w.own.tones > neighbour_burst * own) return middle.own;
    }
    // A sequence holds the first window's tone in bit 2, the middle's in
    // bit 1, the last's in bit 0 (1 = mark). A change of tone at a window's
    // start turns the new tone's output by the phase the old tone ran ahead.
    std::array<float, 2> best{0.0f, 0.0f};  // the best sequence with a space, a mark in the middle
    for (int sequence = 0; sequence < 8; ++sequence) {
        cf sum{};
        cf turn{1.0f, 0.0f};
        int previous = -1;
        for (size_t w = 0; w < windows_.size(); ++w) {
            const int tone = (sequence >> (2 - w)) & 1;
            if (previous >= 0 && tone != previous) {
                turn *= tone ? std::conj(windows_[w].mark_to_space) : windows_[w].mark_to_space;
            }
            sum += (tone ? windows_[w].mark : windows_[w].space) * turn;
            previous = tone;
        }
        const size_t middle_tone = size_t((sequence >> 1) & 1);
        best[middle_tone] = std::max(best[middle_tone], std::abs(sum));
    }
    // The sequence's lead is taken on the scale of one window and never
    // surer than the symbol's own window could be; it is then averaged with
    // that window's own value. Alone it reads fewer calls: where the
    // timing or the tone offset is a little off, the phases it relies on
    // are too, and its lead is small where the best rival sequence adds
    // two of the windows in phase.
    const float sequence = std::clamp((best[1] - best[0]) / float(windows_.size()), -own, own);
    return {0.5f * (sequence + middle.own.soft), own};
}

void two_tone_demodulator::schedule_next() {
    // The eye's centre as a sample phase within the window grid (the grid
    // starts at sample 0).
    double centre = -double(std::arg(eye_)) / two_pi * k_;
    const double nominal = next_decision_ + k_;
    double move = centre - std::fmod(nominal, double(k_));
    move -= double(k_) * std::round(move / double(k_));
    if (holding_) move = std::clamp(move, -holding_step * k_, holding_step * k_);
    next_decision_ = nominal + move;
}

}  // namespace selcall::detail
