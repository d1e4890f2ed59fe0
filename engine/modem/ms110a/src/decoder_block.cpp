// Receive states 2 (data) and 3 (probe) with the block equaliser (kind 3)
// at 2400 to 150 bps: the symbols go to the block equaliser as unknown data
// or known probe symbols, and what it has equalised (a data block and its
// probe, some symbols later) is demodulated here: soft bits weighed by each
// symbol's own noise variance, the probes' error count and the coherence.
// The carrier oscillator keeps the frequency found in the preamble: the
// channel estimates follow the phase.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>

#include <liquid/liquid.h>

#include "ms110a/interleaver.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/rate_table.h"
#include "ms110a/symbols.h"

namespace {
constexpr int rate_index_75 = 7;
constexpr double maximum_ber = 0.5;
constexpr float minimum_noise = 1e-3f;
constexpr float coherence_magnitude_limit = 2.0f;
// A probe agreeing with its known symbols this far beyond what noise gives
// shows the signal.
constexpr double signal_deviations = 6.0;
// Noise reads beyond that now and then (5 of 4,685 probes after a stop,
// 6.3 to 11.2), two in a row about once in that many: after probes that
// did not show the signal, it takes this many in a row to show that the
// data before them were the signal's.
constexpr int probes_after_a_gap = 3;
// Before a transmission's last frame (see waiting_frames_end_block) a fade
// can hold a probe or two short of signal_deviations (4.9 and 5.6 on two
// paths fading at 1 Hz, 7 dB); noise after a stop reads beyond 4 about
// once in 150 probes, twice in a row far more rarely.
constexpr double faded_signal_deviations = 4.0;
// Equaliser and decoder exchange their views of a short block this often
// before it is decoded.
constexpr int equalisation_iterations = 1;
// A prior surer than this ratio tells the equaliser nothing more (its
// priors stop at a variance of 1e-3) and would only strain the exponentials.
constexpr float largest_prior_ratio = 12.0f;
// A block whose decoding the code is this sure of (its expected share of
// wrong data bits) decodes the same without being equalised again.
constexpr double settled_block_errors = 1e-5;
// A block none of whose symbols is likelier than this to be decided wrong
// on its own is not iterated at all: the code corrects the rare wrong one,
// and a good channel's blocks then cost what they cost without iterations.
constexpr float settled_symbol_error = 1e-4f;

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
                const bool signal = deviations > signal_deviations;
                lock_.signal_evidence(signal, static_cast<uint32_t>(data_symbols_ + known_symbols_));
                probe_agreement_ = 0.0;
                probe_weight_ = 0.0;
                signal_probes_in_row_ = signal ? signal_probes_in_row_ + 1 : 0;
                const bool after_a_gap = unconfirmed_.size() > static_cast<size_t>(data_symbols_);
                const bool shown = signal && (!after_a_gap || signal_probes_in_row_ >= probes_after_a_gap);
                const bool block_end = waiting_frames_end_block() && weakest_waiting_probe_ > faded_signal_deviations;
                if (shown || block_end) confirm_frames(data_mode, bytes);
                else weakest_waiting_probe_ = std::min(weakest_waiting_probe_, deviations);
                if (state_ == state_finish) return;
            }
            if (lock_.lost()) {
                loss_handling();
                return;
            }
            continue;
        }
        // Data wait for the probe after them to show that the signal was
        // still there: a transmitter that stops leaves symbols that the
        // equaliser fits to noise, and a decoder given them reads their
        // bits, with the message's last bits, as a block that holds up.
        unconfirmed_.push_back(o);
    }
}

bool mil_std_188_110a_decoder::waiting_frames_end_block() const {
    // A transmission ends with an interleaver block, and the equaliser
    // reads its last probe, with no signal behind it, as if the signal had
    // gone (1.5 to 4 standard deviations beyond noise after 50 and more,
    // on two paths fading at 1 Hz, 18 and 30 dB): frames that complete a
    // block are taken whole without it. A transmitter that stops within
    // the last of them leaves a frame of noise in the block at most, which
    // the code corrects.
    const size_t bits_per_symbol = static_cast<size_t>(ms110a_mgd_mapper::group_bits(rate_index_));
    const size_t bits = static_cast<size_t>(block_soft_bits_) + bits_per_symbol * (iteration_block_.size() + unconfirmed_.size());
    return bits == static_cast<size_t>(deinterleaver_.block_size());
}

void mil_std_188_110a_decoder::confirm_frames(int data_mode, std::vector<uint8_t>& bytes) {
    for (const ms110a_block_equalizer::output& o : unconfirmed_) {
        if (state_ == state_finish) break;
        if (iterative()) {
            hold_for_iterations(data_mode, o, bytes);
            continue;
        }
        uint8_t soft[3] = {};
        const unsigned bits = data_soft_bits(o, soft);
        for (unsigned i = 0; i < bits && state_ != state_finish; ++i) push_soft_bit(data_mode, soft[i], bytes);
    }
    unconfirmed_.clear();
    weakest_waiting_probe_ = std::numeric_limits<double>::infinity();
}

unsigned mil_std_188_110a_decoder::data_soft_bits(const ms110a_block_equalizer::output& o, uint8_t soft[3]) {
    const int step = constellation_step(rate_index_);
    const cf descrambled = o.estimate * std::conj(ms110a_point(o.scrambler));
    const float scale = block_soft_per_log_likelihood;
    return step == 1   ? soft_bits(psk8_, 3, descrambled, o.noise, scale, soft)
           : step == 2 ? soft_bits(qpsk_, 2, descrambled, o.noise, scale, soft)
                       : soft_bits(bpsk_, 1, descrambled, o.noise, scale, soft);
}

bool mil_std_188_110a_decoder::iterative() const {
    return block_data() && !long_interleave_ && ms110a_repetition(rate_index_) == 1;
}

void mil_std_188_110a_decoder::prepare_iterations() {
    soft_decoder_.reset();
    iteration_block_.clear();
    coding_position_.clear();
    gate_soft_.clear();
    gate_agreement_ = ms110a_fec::agreement();
    if (!iterative()) return;
    gate_fec_.init(rate_index_);
    // Where the interleaver sends each coded bit, one bit of the position
    // at a time through the transmitter's own interleaver.
    const int block_bits = ms110a_block_bits(rate_index_, false);
    coding_position_.assign(static_cast<size_t>(block_bits), 0);
    auto interleaver = std::make_unique<ms110a_interleaver>();
    std::vector<uint8_t> plane(static_cast<size_t>(block_bits)), fetched;
    for (int bit = 0; (1 << bit) < block_bits; ++bit) {
        interleaver->init(false, rate_index_);
        for (int q = 0; q < block_bits; ++q) plane[static_cast<size_t>(q)] = static_cast<uint8_t>((q >> bit) & 1);
        fetched.clear();
        interleaver->interleave(plane, fetched);
        for (size_t p = 0; p < fetched.size(); ++p) coding_position_[p] |= (fetched[p] & 1) << bit;
    }
}

void mil_std_188_110a_decoder::hold_for_iterations(int data_mode, const ms110a_block_equalizer::output& o,
                                                   std::vector<uint8_t>& bytes) {
    iteration_block_.push_back(o);
    const size_t bits_per_symbol = static_cast<size_t>(ms110a_mgd_mapper::group_bits(rate_index_));
    if (iteration_block_.size() * bits_per_symbol < coding_position_.size()) return;
    held_soft_bits(block_soft_);
    const size_t gate_start = gate_soft_.size();
    gate_soft_.resize(gate_start + coding_position_.size(), 127);
    for (size_t p = 0; p < coding_position_.size() && p < block_soft_.size(); ++p)
        gate_soft_[gate_start + static_cast<size_t>(coding_position_[p])] = block_soft_[p];
    gate_decoded_.clear();
    gate_fec_.set_reliability(vouching_needed() ? block_soft_per_log_likelihood : 0.0);
    gate_fec_.decode(gate_soft_, gate_decoded_);
    gate_agreement_ = gate_fec_.take_agreement();
    if (block_settled())
        soft_decoder_.forget_start();
    else
        iterate_block();
    // The deinterleaver completes the block on its last soft bit: the data
    // rules then run as they would without the iterations.
    for (size_t p = 0; p < block_soft_.size() && state_ != state_finish; ++p)
        push_soft_bit(data_mode, block_soft_[p], bytes);
    iteration_block_.clear();
}

void mil_std_188_110a_decoder::held_soft_bits(std::vector<uint8_t>& out) {
    out.clear();
    for (const ms110a_block_equalizer::output& held : iteration_block_) {
        uint8_t soft[3] = {};
        const unsigned bits = data_soft_bits(held, soft);
        out.insert(out.end(), soft, soft + bits);
    }
}

bool mil_std_188_110a_decoder::block_settled() const {
    // The symbol error probability at a noise variance: the nearer of the
    // two neighbouring points beyond the half distance, twice.
    const float half_distance = std::sin(static_cast<float>(constellation_step(rate_index_)) * std::numbers::pi_v<float> / 8.0f);
    for (const ms110a_block_equalizer::output& o : iteration_block_)
        if (std::erfc(half_distance / std::sqrt(std::max(o.noise, 1e-9f))) > settled_symbol_error) return false;
    return true;
}

void mil_std_188_110a_decoder::iterate_block() {
    const size_t block_bits = coding_position_.size();
    // block_soft_ holds the block's soft bits as they stand: from the first
    // pass, then from each solution.
    for (int iteration = 0; iteration < equalisation_iterations; ++iteration) {
        iteration_ratios_.clear();
        for (uint8_t soft : block_soft_)
            iteration_ratios_.push_back((static_cast<float>(soft) - 127.5f) / block_soft_per_log_likelihood);
        coded_ratios_.assign(block_bits, 0.0f);
        for (size_t p = 0; p < block_bits && p < iteration_ratios_.size(); ++p)
            coded_ratios_[static_cast<size_t>(coding_position_[p])] = iteration_ratios_[p];
        if (soft_decoder_.extrinsic(coded_ratios_, extrinsic_ratios_) < settled_block_errors) break;
        for (size_t p = 0; p < block_bits && p < iteration_ratios_.size(); ++p)
            iteration_ratios_[p] = extrinsic_ratios_[static_cast<size_t>(coding_position_[p])];
        symbol_priors(iteration_ratios_);
        block_->solve_again(iteration_block_, iteration_priors_);
        held_soft_bits(block_soft_);
    }
    soft_decoder_.next_block();
}

void mil_std_188_110a_decoder::symbol_priors(const std::vector<float>& ratios) {
    const int step = constellation_step(rate_index_);
    modemcf_s* modem = step == 1 ? psk8_ : step == 2 ? qpsk_ : bpsk_;
    const unsigned bits = static_cast<unsigned>(ms110a_mgd_mapper::group_bits(rate_index_));
    const unsigned labels = 1u << bits;
    std::array<cf, 8> points{};
    for (unsigned u = 0; u < labels; ++u) modemcf_modulate(modem, u, reinterpret_cast<lcf*>(&points[u]));
    iteration_priors_.assign(iteration_block_.size(), {});
    for (size_t k = 0; k < iteration_block_.size(); ++k) {
        // Each label's probability from its bits' ratios (the first bit
        // the most significant).
        float probability_of_one[3] = {};
        for (unsigned i = 0; i < bits; ++i) {
            const float ratio = std::clamp(ratios[k * bits + i], -largest_prior_ratio, largest_prior_ratio);
            probability_of_one[i] = 1.0f / (1.0f + std::exp(-ratio));
        }
        cf mean = 0.0f;
        for (unsigned u = 0; u < labels; ++u) {
            float probability = 1.0f;
            for (unsigned i = 0; i < bits; ++i)
                probability *= (u >> (bits - 1 - i)) & 1u ? probability_of_one[i] : 1.0f - probability_of_one[i];
            mean += probability * points[u];
        }
        mean *= ms110a_point(iteration_block_[k].scrambler);
        iteration_priors_[k] = {mean, std::max(0.0f, 1.0f - std::norm(mean))};
    }
}
