// Receive states 2 (data) and 3 (probe) with the block equaliser (kind 3)
// at 2400 to 150 bps: the symbols go to the block equaliser as unknown data
// or known probe symbols, and what it has equalised (a data block and its
// probe, some symbols later) is demodulated here: soft bits weighed by each
// symbol's own noise variance, the probes' error count and the coherence.
// The carrier oscillator keeps the frequency found in the preamble: the
// channel estimates follow the phase.

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include <liquid/liquid.h>

#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/symbols.h"

namespace {
constexpr int rate_index_75 = 7;
constexpr double maximum_ber = 0.5;
constexpr float minimum_noise = 1e-3f;
constexpr float coherence_magnitude_limit = 2.0f;
// A probe agreeing with its known symbols this far beyond what noise gives
// shows the signal.
constexpr double signal_deviations = 6.0;

using lcf = liquid_float_complex;

// Tribit steps between the points of a rate's data constellation.
int constellation_step(int rate_index) {
    if (rate_index == 1 || rate_index == 2) return 1;
    if (rate_index == 3 || rate_index == 8) return 2;
    return 4;
}
// Max-log likelihood ratios of the bits of the demodulator's symbol label
// (most significant first) for an unbiased estimate with this noise
// variance, as soft bits (0 a sure 0, 255 a sure 1; `scale` steps per unit).
unsigned soft_bits(modemcf_s* modem, unsigned bits, std::complex<float> estimate, float noise, float scale,
                   uint8_t* soft) {
    const unsigned points = 1u << bits;
    float best[3][2] = {{1e30f, 1e30f}, {1e30f, 1e30f}, {1e30f, 1e30f}};
    for (unsigned u = 0; u < points; ++u) {
        std::complex<float> point;
        modemcf_modulate(modem, u, reinterpret_cast<lcf*>(&point));
        const float distance = std::norm(estimate - point);
        for (unsigned i = 0; i < bits; ++i) {
            float& slot = best[i][(u >> (bits - 1 - i)) & 1u];
            slot = std::min(slot, distance);
        }
    }
    const float gain = scale / std::max(noise, minimum_noise);
    for (unsigned i = 0; i < bits; ++i) {
        const float value = 127.5f + gain * (best[i][0] - best[i][1]);
        soft[i] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
    return bits;
}
}  // namespace

bool mil_std_188_110a_decoder::block_data() const { return block_ && rate_index_ != rate_index_75; }

void mil_std_188_110a_decoder::block_data_step(int data_mode, cf x, std::vector<uint8_t>& bytes,
                                               std::vector<ms110a_rx_status>& status,
                                               std::vector<cf>& symbols) {
    cf y;
    int32_t s = 0;
    if (!next_data_phase_symbol(x, y, s, status)) return;
    const int step = constellation_step(rate_index_);
    if (status_.total_bits == 0) {
        // The preamble ran on the decision-feedback equaliser, whose
        // coherence on a long echo fading at 5 Hz says little about the
        // block equaliser's: a long preamble could have declared the lock
        // lost before the first data symbol. Watch the data's own.
        lock_.clear();
        lock_.arm();
    }
    status_.total_bits += step == 4 ? 1 : 2;
    block_->unknown(s, step);
    if (carrier_lost()) return;
    block_results(data_mode, bytes, symbols);
    if (state_ == state_finish) return;
    if (++data_position_ == data_symbols_) probe_entry();
}

void mil_std_188_110a_decoder::block_probe_step(int data_mode, cf x, std::vector<uint8_t>& bytes,
                                                std::vector<ms110a_rx_status>& status,
                                                std::vector<cf>& symbols) {
    cf y;
    int32_t s = 0;
    if (!next_data_phase_symbol(x, y, s, status)) return;
    const int known = known_position_ < static_cast<int>(known_buffer_.size()) ? known_buffer_[known_position_] : 0;
    block_->known(ms110a_point(s + known), s);
    if (++known_position_ == known_symbols_) {
        block_->end_known();
        state_ = state_data;
        data_position_ = 0;
        known_buffer_.clear();
    }
    if (carrier_lost()) return;
    block_results(data_mode, bytes, symbols);
}

void mil_std_188_110a_decoder::block_results(int data_mode, std::vector<uint8_t>& bytes,
                                             std::vector<cf>& symbols) {
    block_out_.clear();
    if (!block_->take(block_out_)) return;
    const int step = constellation_step(rate_index_);
    for (size_t i = 0; i < block_out_.size(); ++i) {
        const ms110a_block_equalizer::output& o = block_out_[i];
        if (state_ == state_finish) return;
        const cf scrambling = std::conj(ms110a_point(o.scrambler));
        const cf descrambled = o.estimate * scrambling;
        symbols.push_back(descrambled);
        if (o.known) {
            // The probe's error count and the coherence, as in the probe state.
            const cf known_point = o.reference * scrambling;
            const int known = (static_cast<int>(std::lround(std::arg(known_point) / (std::numbers::pi_v<float> / 4.0f))) + 8) % 8;
            float phase_error = 0.0f;
            if (probe_ends_message(descrambled, known, phase_error)) return;
            // The unbiased estimate keeps its mean through a fade; after the
            // signal its phase is random, and its magnitude (wild then, the
            // channel fitted to noise being small) is limited. Each probe
            // symbol stands for the frame's share of symbols, so that the
            // monitor's time constants stay those of the symbols.
            const float magnitude = std::min(std::abs(o.estimate), coherence_magnitude_limit);
            const int frame_share = (data_symbols_ + known_symbols_) / std::max(known_symbols_, 1);
            for (int k = 0; k < frame_share; ++k)
                lock_.update(magnitude, std::arg(o.estimate * std::conj(o.reference)));
            // The probe as a whole: its symbols' agreement with the known
            // ones, each weighed by its inverse noise variance, in standard
            // deviations of what noise alone would give.
            const double weight = 1.0 / std::max(o.noise, minimum_noise);
            probe_agreement_ += weight * std::real(o.estimate * std::conj(o.reference));
            probe_weight_ += weight;
            const bool probe_end = i + 1 == block_out_.size() || !block_out_[i + 1].known;
            if (probe_end) {
                const double deviations = probe_agreement_ / std::sqrt(std::max(probe_weight_ / 2.0, 1e-9));
                lock_.signal_evidence(deviations > signal_deviations, static_cast<uint32_t>(data_symbols_ + known_symbols_));
                probe_agreement_ = 0.0;
                probe_weight_ = 0.0;
            }
            if (lock_.lost()) {
                loss_handling();
                return;
            }
            continue;
        }
        uint8_t soft[3] = {};
        const float scale = block_soft_per_log_likelihood;
        const unsigned bits = step == 1   ? soft_bits(psk8_, 3, descrambled, o.noise, scale, soft)
                              : step == 2 ? soft_bits(qpsk_, 2, descrambled, o.noise, scale, soft)
                                          : soft_bits(bpsk_, 1, descrambled, o.noise, scale, soft);
        for (unsigned i = 0; i < bits && state_ != state_finish; ++i) push_soft_bit(data_mode, soft[i], bytes);
    }
}
