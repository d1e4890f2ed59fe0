// Receive states 0 (hunting) and 1 (preamble): the two preamble detectors,
// acquisition, the preamble frames with their count-down, the rate
// decision and the entry into the data state.

#include <algorithm>
#include <array>
#include <complex>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <utility>

#include <liquid/liquid.h>

#include "bus/fft_planner.h"
#include "bus/log.h"
#include "log_text.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/preamble.h"
#include "ms110a/symbols.h"
#include "ms110a/rate_table.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {
constexpr float correlator_threshold = 5.0f;
// The coherent detector costs several times the rest of hunting: it runs
// only while the correlator has seen a superframe-like peak in the last 2 s,
// in one superframe or summed over three. On white noise they stay below
// 3.8 and 2.2 (the most of 5 minutes: 3.7 and 2.1); 75 bps preambles that
// the coherent detector finds down to -7 dB reach one of them.
constexpr float coherent_wake_ratio = 3.6f;
constexpr float coherent_wake_repeated_ratio = 2.25f;
constexpr uint32_t coherent_wake_span = 9600;
constexpr uint32_t pending_limit = 9600;        // 2 s of baseband
constexpr int superframe_samples = 960;         // 480 symbols, 2 samples each
constexpr int replay_lead = 100;                // samples replayed ahead of a non-coherent start
constexpr size_t coherent_replay_start = 36;
// Samples from a superframe's first symbol to the end of the coherent
// detector's three-superframe template (1440 symbols and the shaping
// filter's tail), with a margin for the correlator's timing.
constexpr uint32_t three_superframes_received = 2 * 1440 + 14 + 36;
// Symbols dropped at a non-coherent start: the matched filter's delay (7)
// and half the decision-feedback equaliser's span, so that the preamble's
// symbols come out where a coherent start puts them, at the equaliser's
// centre tap, 8 to 9 samples behind the newest. With only the filter's delay
// they came out at the newest sample: the equaliser saw half of each pulse,
// and on two paths 5 ms apart the later one lay beyond the block
// equaliser's reach (2400 bps long on 5 ms / 1 Hz lost a message in 17).
constexpr uint32_t noncoherent_skip = 11;
constexpr float tracking_symsync_bw = 4e-5f;
constexpr size_t training_symbols = 288;        // the fixed opening of each superframe
constexpr size_t untrained_position = 1440;
constexpr float training_error_limit = 0.8f;
constexpr uint32_t max_preamble_frames = 24;
constexpr float minimum_lock_metric = 0.4f;
// Mean quality of the preamble blocks the 75 bps correlator read (noise
// gives about 0.1, a preamble at 2 dB on two fading paths 0.5 and more).
constexpr float minimum_correlator_quality = 0.3f;
constexpr float frequency_excursion = 0.005f;   // rad/symbol (1.9 Hz) off the locked preamble's
// Symbols over which the oscillator's turn is measured for the median of
// the locked preamble.
constexpr uint32_t frequency_span = 32;
constexpr int blocks_per_frame = ms110a_preamble::blocks_per_superframe;
// Where the correlator's reading looks for an echo of the strongest path:
// beyond the main lobe, up to 16 symbols away, and at least this share of
// its power.
constexpr int echo_separation = 6;
constexpr int echo_reach = 32;
constexpr float echo_share = 0.25f;
constexpr int opening[9] = {0, 1, 3, 0, 1, 3, 1, 2, 0};

// The highest count a preamble frame carries: the standard's long preamble
// counts down from 23 (this transmitter's from 22), the short one from 2.
unsigned highest_count(bool long_interleave) {
    return long_interleave ? ms110a_preamble::superframes_long : ms110a_preamble::superframes_short - 1;
}

float wrap_phase(float phase) {
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    float wrapped = std::fmod(phase, two_pi);
    if (wrapped > std::numbers::pi_v<float>) wrapped -= two_pi;
    if (wrapped <= -std::numbers::pi_v<float>) wrapped += two_pi;
    return wrapped;
}

// Boyer-Moore majority vote.
int majority(const std::vector<int>& values) {
    int candidate = 0, count = 0;
    for (int v : values) {
        if (count == 0) {
            candidate = v;
            count = 1;
        } else {
            count += v == candidate ? 1 : -1;
        }
    }
    return candidate;
}

// The value given more often than any other, twice at the least; -1 where
// there is none.
int named_most(const std::vector<int>& values) {
    int best = -1;
    long best_count = 1;
    bool tied = false;
    for (int v : values) {
        const long count = std::count(values.begin(), values.end(), v);
        if (count > best_count) {
            best = v;
            best_count = count;
            tied = false;
        } else if (count == best_count && v != best) {
            tied = true;
        }
    }
    return tied ? -1 : best;
}

// The most frequent value; of equally frequent ones the last given.
int plurality(const std::vector<int>& values) {
    int best = 0;
    long best_count = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const long count = std::count(values.begin(), values.end(), values[i]);
        if (count >= best_count) {
            best = values[i];
            best_count = count;
        }
    }
    return best;
}
}  // namespace

void mil_std_188_110a_decoder::hunting_step(cf s, std::vector<ms110a_rx_status>& status) {
    (void)status;
    // Hunting never reads the replay buffer; only a pending non-coherent
    // detection keeps its rewound samples for the acquisition to come.
    if (!pending_.active && !replay_.empty()) {
        replay_.clear();
        replay_index_ = 0;
    }

    const bool coherent = coherent_detection_ && (coherent_awake_ > 0 || pending_.active);
    if (coherent_awake_ > 0) --coherent_awake_;
    const auto* buffer = coherent ? static_cast<const cf*>(qdetector_cccf_execute(detector_, s)) : nullptr;
    if (buffer) {
        acquire_coherent(buffer, {});
        return;
    }

    if (pending_.active) {
        pending_.samples.push_back(s);
        ++pending_.count;
        if (pending_.confirm_at != 0 && pending_.count >= pending_.confirm_at) {
            pending_.confirm_at = 0;
            if (confirm_short_preamble()) return;
        }
        if (pending_.count >= pending_limit) acquire_pending();
        return;
    }

    preamble_match match;
    const bool detected = correlator_.push(s, match, correlator_threshold, baseband_rate);
    const bool wake = match.ratio >= coherent_wake_ratio || match.repeated_ratio >= coherent_wake_repeated_ratio;
    if (wake && coherent_detection_ && wake_coherent_detector()) return;
    if (!detected) return;
    const int i0 = ncoh_decode_near(match);
    if (i0 < 0) return;
    const float phase = match.phase + static_cast<float>(i0 - match.offset) * match.frequency;

    // Rewind to the earliest superframe of this preamble still in the buffer.
    const int total_frames =
        ncoh_.long_interleave ? ms110a_preamble::superframes_long : ms110a_preamble::superframes_short;
    // A frame whose count was not read may be any but the first.
    int rewind = (std::max(i0, replay_lead) - replay_lead) / superframe_samples;
    rewind = std::min(rewind, ncoh_.count_known ? total_frames - static_cast<int>(ncoh_.frames_remaining)
                                                : total_frames - 1);
    const int start = i0 - superframe_samples * rewind;
    // A superframe found near the front of the buffer has fewer than 100
    // samples before it: replay what there is, so that the replayed start
    // still falls on the superframe.
    const int first = std::max(start - replay_lead, 0);
    const std::vector<cf>& buffer_samples = correlator_.buffer();
    replay_.assign(buffer_samples.begin() + first, buffer_samples.end());
    replay_index_ = 0;
    if (ncoh_.count_known) ncoh_.frames_remaining += static_cast<uint32_t>(rewind);
    correlator_.reset();

    pending_.active = true;
    pending_.count = 0;
    pending_.samples.clear();
    pending_.replay_start = static_cast<uint32_t>(start - first);
    pending_.read_at = static_cast<uint32_t>(i0 - first);
    pending_.phase = wrap_phase(phase - superframe_samples * rewind * match.frequency);
    pending_.frequency = match.frequency;
    pending_.amplitude = match.amplitude;
    pending_.offset_fraction = match.fractional_offset - std::trunc(match.fractional_offset);
    pending_.ratio = match.ratio;
    ULOG_DEBUG(ms110a_log_text("ncoh pending: deferring to qdetector for up to %u samples", pending_limit));
    // s is already the replay's last sample.
    pending_.count = 1;
    // The usual detector answers 1.7 s after a preamble's start: after a
    // short preamble and a short message the audio may have ended by then
    // (a recording, a closed stream). A long preamble lasts longer than that.
    pending_.confirm_at = 0;
    if (coherent_detection_ && !ncoh_.long_interleave) {
        const size_t needed = pending_.replay_start + three_superframes_received;
        pending_.confirm_at = 1 + static_cast<uint32_t>(needed > replay_.size() ? needed - replay_.size() : 0);
    }
}

bool mil_std_188_110a_decoder::wake_coherent_detector() {
    const bool asleep = coherent_awake_ == 0 && !pending_.active;
    coherent_awake_ = coherent_wake_span;
    if (!asleep) return false;
    // A fresh detector over the correlator's two seconds, which hold the
    // superframe that woke it and what came before.
    make_preamble_detector();
    const std::vector<cf>& history = correlator_.buffer();
    for (size_t i = 0; i < history.size(); ++i) {
        const auto* buffer = static_cast<const cf*>(qdetector_cccf_execute(detector_, history[i]));
        if (buffer) {
            acquire_coherent(buffer, std::span<const cf>(history).subspan(i + 1));
            return true;
        }
    }
    return false;
}

void mil_std_188_110a_decoder::acquire_coherent(const cf* buffer, std::span<const cf> after) {
    ULOG_DEBUG("************* Preamble frame detected! ****************");
    const acquisition_estimates est = {qdetector_cccf_get_rxy(detector_), qdetector_cccf_get_gamma(detector_),
                                       qdetector_cccf_get_tau(detector_), qdetector_cccf_get_dphi(detector_),
                                       qdetector_cccf_get_phi(detector_)};
    const size_t length = qdetector_cccf_get_buf_len(detector_);
    const bool correlator_read = pending_.active;
    // The buffer ends with the sample just taken, which follows the
    // replay and the pending samples.
    const correlator_count count =
        correlator_read ? place_correlator_count(static_cast<long>(replay_.size() + pending_.count) -
                                                 static_cast<long>(length))
                        : correlator_count{};
    replay_.assign(buffer, buffer + length);
    replay_.insert(replay_.end(), after.begin(), after.end());
    pending_.active = false;
    pending_.samples.clear();
    ncoh_.detected = false;
    coherent_awake_ = 0;
    acquire(est, false, correlator_read, count);
}

bool mil_std_188_110a_decoder::confirm_short_preamble() {
    std::vector<cf> received(replay_);
    received.insert(received.end(), pending_.samples.begin(), pending_.samples.end());
    qdetector_cccf_s* detector = nullptr;
    {
        std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
        detector = new_preamble_detector();
    }
    const size_t length = qdetector_cccf_get_buf_len(detector);
    const size_t template_length = qdetector_cccf_get_seq_len(detector);
    // The detector reports a preamble once a whole buffer lies behind its
    // start; silence stands in for the audio still to come.
    const cf* found = nullptr;
    size_t pushed = 0;
    while (!found && pushed < received.size() + 2 * length) {
        const cf x = pushed < received.size() ? received[pushed] : cf(0.0f);
        found = static_cast<const cf*>(qdetector_cccf_execute(detector, x));
        ++pushed;
    }
    bool confirmed = false;
    acquisition_estimates est{};
    size_t start = 0;
    // Only a detection whose template lies within the received samples.
    if (found && pushed >= length && pushed - length + template_length <= received.size()) {
        est = {qdetector_cccf_get_rxy(detector), qdetector_cccf_get_gamma(detector),
               qdetector_cccf_get_tau(detector), qdetector_cccf_get_dphi(detector),
               qdetector_cccf_get_phi(detector)};
        start = pushed - length;
        replay_.assign(received.begin() + static_cast<std::ptrdiff_t>(start), received.end());
        confirmed = true;
    }
    {
        std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
        qdetector_cccf_destroy(detector);
    }
    if (!confirmed) {
        ULOG_DEBUG("ncoh pending: short preamble not confirmed, waiting for qdetector");
        return false;
    }
    ULOG_DEBUG("************* Preamble frame detected! ****************");
    ULOG_DEBUG(ms110a_log_text("ncoh pending: short preamble confirmed after %u samples", pending_.count));
    const correlator_count count = place_correlator_count(static_cast<long>(start));
    pending_.active = false;
    pending_.samples.clear();
    ncoh_.detected = false;
    acquire(est, false, true, count);
    return true;
}

mil_std_188_110a_decoder::correlator_count mil_std_188_110a_decoder::place_correlator_count(
    long coherent_start) const {
    // Whole superframes from a replayed sample to the coherent detector's
    // start (which may have matched its template a superframe late, the
    // first one faded).
    auto frames_to = [&](uint32_t at) {
        const long shift = coherent_start - static_cast<long>(at);
        return (shift + (shift >= 0 ? 1 : -1) * superframe_samples / 2) / superframe_samples;
    };
    correlator_count count;
    if (!ncoh_.count_known) return count;
    count.read_frame = static_cast<int>(-frames_to(pending_.read_at));
    const long last = static_cast<long>(ncoh_.frames_remaining) - 1 - frames_to(pending_.replay_start);
    if (last >= 0) count.last_frame = static_cast<int>(last);
    return count;
}

void mil_std_188_110a_decoder::acquire_pending() {
    ULOG_DEBUG(ms110a_log_text("ncoh pending timeout after %u samples: using ncoh detection", pending_.count));
    replay_.insert(replay_.end(), pending_.samples.begin(), pending_.samples.end());
    pending_.samples.clear();
    pending_.active = false;
    const acquisition_estimates est = {pending_.ratio, pending_.amplitude, pending_.offset_fraction,
                                       pending_.frequency, pending_.phase};
    acquire(est, true, true, correlator_count{});
}

void mil_std_188_110a_decoder::acquire(const acquisition_estimates& est, bool noncoherent, bool correlator_read,
                                       correlator_count count) {
    ULOG_DEBUG(ms110a_log_text("  rxy           : %8.3f", est.rxy));
    ULOG_DEBUG(ms110a_log_text("  gamma hat     : %8.3f", est.gamma));
    ULOG_DEBUG(ms110a_log_text("  tau hat       : %8.3f samples", est.tau));
    ULOG_DEBUG(ms110a_log_text("  dphi hat      : %8.5f rad/sample", est.dphi));
    ULOG_DEBUG(ms110a_log_text("  phi hat       : %8.5f radians", est.phi));
    ULOG_DEBUG(ms110a_log_text("  buf_len       : %u", static_cast<unsigned>(replay_.size())));

    block_count_ = 0;
    reset();
    set_bandwidths();

    size_t replay_start = coherent_replay_start;
    if (noncoherent) replay_start = std::min<size_t>(pending_.replay_start, replay_.size());
    // Everything after detection works at unit signal power, whatever the
    // sound card's level: the timing loop's gain and the equaliser's
    // starting inverse correlation depend on it.
    double power = 0.0;
    for (size_t i = replay_start; i < replay_.size(); ++i) power += std::norm(replay_[i]);
    const size_t measured = replay_.size() > replay_start ? replay_.size() - replay_start : 0;
    input_gain_ = 1.0f;
    if (measured > 0 && power > 0.0 && std::isfinite(power))
        input_gain_ = static_cast<float>(1.0 / std::sqrt(power / static_cast<double>(measured)));
    nco_crcf_set_frequency(carrier_, est.dphi);
    nco_crcf_set_phase(carrier_, est.phi);
    ekf_.start(est.phi, 2.0f * est.dphi);
    detected_frequency_ = ekf_.frequency();

    state_ = state_preamble;
    lock_.clear();
    locked_turn_ = 0.0;
    locked_turn_symbols_ = 0;
    locked_frequencies_.clear();
    // A non-coherent start does not run the timing loop over the samples
    // ahead of the superframe: the rewind reaches the preamble's first
    // superframe, so they are noise, which at a low SNR pulls the loop off
    // the symbols. The skipped symbols fill its filter instead.
    replay_index_ = replay_start;
    ncoh_.symbols_to_skip = noncoherent ? noncoherent_skip : 0;

    preamble_position_ = 0;
    decisions_.clear();
    counts_.clear();
    frames_read_.clear();
    d1_list_.clear();
    d2_list_.clear();
    last_frame_votes_.clear();
    anchor_ = 0;
    correlator_d1_ = correlator_d2_ = -1;
    correlator_frame_ = -1;
    if (correlator_read) {
        // Also where the coherent detector confirmed it, the correlator's
        // reading is kept: it read the rate blocks of the preamble's
        // superframes added in power, while each frame read here stands
        // alone.
        ms110a_d1_d2(ncoh_.rate_index, ncoh_.long_interleave, correlator_d1_, correlator_d2_);
        if (noncoherent) {
            // The first vote.
            d1_list_.push_back(correlator_d1_);
            d2_list_.push_back(correlator_d2_);
            if (ncoh_.count_known) last_frame_votes_.push_back(static_cast<int>(ncoh_.frames_remaining) - 1);
        } else {
            if (count.last_frame >= 0) last_frame_votes_.push_back(count.last_frame);
            correlator_frame_ = count.read_frame;
        }
    }
    garbage_window_.clear();
    garbage_count_ = 0;
    frames_decoded_ = 0;
    carrier_check_.reset();
}

int mil_std_188_110a_decoder::ncoh_decode_near(const preamble_match& match) {
    // The strongest superframe in the buffer stays the strongest for the
    // two seconds it is held: if a fade spoilt one of its blocks, every
    // search read that one again, and a short preamble (three superframes)
    // was lost whole though the others read clearly. Its neighbours a
    // superframe or two away are read too, the stronger first.
    std::array<int, 5> offsets = {match.offset, match.offset - superframe_samples, match.offset + superframe_samples,
                                  match.offset - 2 * superframe_samples, match.offset + 2 * superframe_samples};
    std::array<float, 5> strength{};
    for (size_t k = 1; k < offsets.size(); ++k) strength[k] = offsets[k] >= 0 ? correlator_.metric(offsets[k]) : -1.0f;
    std::array<size_t, 5> order = {0, 1, 2, 3, 4};
    std::stable_sort(order.begin() + 1, order.end(), [&](size_t a, size_t b) { return strength[a] > strength[b]; });
    // When a fade spoilt a block or more of every opening (75 bps short at
    // 2 dB: the three openings read with 2, 4 and 6 blocks wrong, their
    // rate and count blocks right), the openings' powers added show the
    // preamble.
    for (const bool pooled : {false, true}) {
        for (size_t k : order) {
            const int offset = offsets[k];
            if (offset < 0) continue;
            const float phase = match.phase + static_cast<float>(offset - match.offset) * match.frequency;
            if (ncoh_decode(offset, phase, match.frequency, pooled)) return offset;
        }
    }
    return -1;
}

bool mil_std_188_110a_decoder::ncoh_decode(int i0, float phase, float frequency, bool pooled) {
    const std::vector<cf>& buffer = correlator_.buffer();
    if (i0 < 0 || buffer.size() < static_cast<size_t>(i0) + superframe_samples) return false;
    // Each block is read on the strongest path and on the strongest echo
    // within 16 symbols of it, their pattern powers added: on two paths
    // fading at 5 Hz one of them may fade through a superframe's rate and
    // count blocks while the other carries them, and read on the faded
    // path alone they came out wrong (75 bps short preambles were lost
    // whole, their every superframe misread).
    int echo = -1;
    float echo_metric = 0.0f;
    for (int lag = -echo_reach; lag <= echo_reach; lag += 2) {
        const int at = i0 + lag;
        if (std::abs(lag) < echo_separation || at < 0 ||
            buffer.size() < static_cast<size_t>(at) + superframe_samples)
            continue;
        const float value = correlator_.metric(at);
        if (value > echo_metric) {
            echo_metric = value;
            echo = at;
        }
    }
    if (echo >= 0 && echo_metric < echo_share * correlator_.metric(i0)) echo = -1;
    using block_powers = std::array<std::array<float, 8>, blocks_per_frame>;
    // The pattern powers of the superframe that starts `shift` samples from
    // this one, read on both paths; false if it is not all in the buffer.
    auto read_superframe = [&](int shift, block_powers& powers) {
        for (const int path : {i0, echo}) {
            if (path < 0) continue;
            const int at = path + shift;
            if (at < 0 || buffer.size() < static_cast<size_t>(at) + superframe_samples) return false;
            const float phase_at = phase + static_cast<float>(at - i0) * frequency;
            cf block[32];
            for (int b = 0; b < blocks_per_frame; ++b) {
                for (int j = 0; j < 32; ++j) {
                    const int k = 64 * b + 2 * j;
                    const cf z = buffer[static_cast<size_t>(at + k)] *
                                 std::polar(1.0f, -(phase_at + static_cast<float>(k) * frequency));
                    block[j] = z * std::conj(scrambling_reference_[static_cast<size_t>(32 * b + j) %
                                                                   scrambling_reference_.size()]);
                }
                for (int v = 0; v < 8; ++v)
                    powers[static_cast<size_t>(b)][static_cast<size_t>(v)] += pattern_power(block, v);
            }
        }
        return true;
    };
    auto decide = [](const std::array<float, 8>& p) {
        return static_cast<int>(std::max_element(p.begin(), p.end()) - p.begin());
    };
    auto opening_errors = [&](const block_powers& powers) {
        int errors = 0;
        for (int b = 0; b < 9; ++b) errors += decide(powers[static_cast<size_t>(b)]) != opening[b] ? 1 : 0;
        return errors;
    };
    block_powers powers{};
    read_superframe(0, powers);
    // The correlator found the opening here: one block of it spoilt by a
    // fade does not make the superframe another signal.
    if (!pooled && opening_errors(powers) > 1) return false;
    std::array<block_powers, 4> neighbours{};
    std::array<bool, 4> readable{};
    constexpr std::array<int, 4> shifts = {-2 * superframe_samples, -superframe_samples, superframe_samples,
                                           2 * superframe_samples};
    for (size_t n = 0; n < shifts.size(); ++n) readable[n] = read_superframe(shifts[n], neighbours[n]);
    if (pooled) {
        block_powers openings = powers;
        for (size_t n = 0; n < shifts.size(); ++n) {
            if (!readable[n]) continue;
            for (size_t b = 0; b < 9; ++b)
                for (size_t v = 0; v < 8; ++v) openings[b][v] += neighbours[n][b][v];
        }
        if (opening_errors(openings) > 1) return false;
    }
    // Every superframe of a preamble names its rate: the neighbours that
    // read as preamble superframes add their rate blocks' powers (a short
    // 75 bps preamble was lost whole, the one superframe read again and
    // again with its D1 spoilt); pooled, every neighbour does.
    for (size_t n = 0; n < shifts.size(); ++n) {
        if (!readable[n] || (!pooled && opening_errors(neighbours[n]) > 1)) continue;
        for (const size_t b : {size_t{9}, size_t{10}})
            for (size_t v = 0; v < 8; ++v) powers[b][v] += neighbours[n][b][v];
    }
    int decisions[blocks_per_frame];
    for (int b = 0; b < blocks_per_frame; ++b) decisions[b] = decide(powers[static_cast<size_t>(b)]);
    const unsigned d1 = decisions[9], d2 = decisions[10];
    const unsigned c1 = decisions[11], c2 = decisions[12], c3 = decisions[13];
    const unsigned count = (c1 & 3) * 16 + (c2 & 3) * 4 + (c3 & 3);
    ULOG_DEBUG(ms110a_log_text("ncoh decode: D1=%u D2=%u C1=%u C2=%u C3=%u counter=%u", d1, d2, c1, c2, c3,
                               count));
    int index = ms110a_no_rate;
    bool long_interleave = false;
    if (ms110a_rate_from_d1_d2(static_cast<int>(d1), static_cast<int>(d2), index, long_interleave) != 0 ||
        !ms110a_rate_receivable(index)) {
        ULOG_DEBUG(ms110a_log_text("ncoh decode: D1=%u D2=%u does not match any known rate", d1, d2));
        return false;
    }
    // A count no preamble of this interleave carries, or count blocks that
    // are not count digits, are misread: taken as they stand they would
    // keep the receiver reading "preamble" far into the data (a long
    // preamble's 38 was taken as 39 frames to go). The frame still shows
    // a preamble of its rate; the frames read after it place the data.
    const bool count_form = c1 >= 4 && c2 >= 4 && c3 >= 4;
    ncoh_.count_known = count_form && count <= highest_count(long_interleave);
    if (!ncoh_.count_known)
        ULOG_DEBUG(ms110a_log_text("ncoh decode: counter=%u not a count of this preamble (at most %u), refused",
                                   count, highest_count(long_interleave)));
    ncoh_.detected = true;
    ncoh_.rate_index = index;
    ncoh_.long_interleave = long_interleave;
    ncoh_.frames_remaining = ncoh_.count_known ? count + 1 : 0;
    ULOG_DEBUG(ms110a_log_text("ncoh decode: rate=%u interleave_long=%d frames_remaining=%u",
                               static_cast<unsigned>(index), long_interleave ? 1 : 0,
                               ncoh_.frames_remaining));
    return true;
}

void mil_std_188_110a_decoder::preamble_step(cf x, std::vector<ms110a_rx_status>& status,
                                             std::vector<cf>& symbols) {
    cf y;
    if (equalize(x, y) != 1) return;
    if (ncoh_.symbols_to_skip > 0) {
        --ncoh_.symbols_to_skip;
        return;
    }
    const size_t p = preamble_position_;
    const bool training = p % ms110a_preamble::superframe_symbols < training_symbols &&
                          p != untrained_position;
    float e = 0.0f;
    cf symbol = 0.0f;   // known or decided, for the decision-feedback equaliser
    if (training) {
        const cf reference = training_[p];
        symbol = reference;
        train_equalizer(reference, y);
        if (block_) block_->known(reference);
        rake_.known(reference);
        e = std::clamp(std::arg(y * std::conj(reference)), -training_error_limit, training_error_limit);
    }
    const cf descrambled = y * std::conj(scrambling_reference_[p]);
    preamble_position_ = (p + 1) % scrambling_reference_.size();
    symbols.push_back(descrambled);
    if (!training) {
        unsigned u = 0;
        modemcf_demodulate(bpsk_, descrambled, &u);
        e = modemcf_get_demodulator_phase_error(bpsk_);
        // Outside the known openings the preamble symbols are +-1 after
        // descrambling: the feedback section cancels the decided one.
        symbol = descrambled.real() >= 0.0f ? scrambling_reference_[p] : -scrambling_reference_[p];
        rake_.chip(scrambling_reference_[p]);
        if (equalizer_kind_ == equalizer_dfe) dfe_->decide(symbol);
        if (block_) block_->decided(symbol);
    }

    const float phase_before = ekf_.phase();
    ekf_update(e);
    const bool just_locked = equalizer_kind_ == equalizer_dfe ? update_dfe_coherence(symbol)
                                                              : lock_.update(std::abs(descrambled), e);
    if (lock_.locked()) {
        // The oscillator's phase steps, not the loop's frequency, which its
        // phase corrections can hold off the carrier for a while.
        locked_turn_ += wrap_phase(ekf_.phase() - phase_before);
        if (++locked_turn_symbols_ == frequency_span) {
            locked_frequencies_.push_back(static_cast<float>(locked_turn_ / frequency_span));
            locked_turn_ = 0.0;
            locked_turn_symbols_ = 0;
        }
    }
    if (just_locked) {
        ULOG_DEBUG(ms110a_log_text("*** LOCK-DETECTED (preamble sym %d, metric=%.3f) ***",
                                   static_cast<int>(lock_.symbols()), lock_.metric()));
        lock_.arm();
        ekf_.set_tracking(true);
    }

    ms110a_walsh_rake::decision d;
    while (rake_.next(d))
        if (d.set == ms110a_walsh_rake::preamble_set) {
            rake_blocks_[static_cast<size_t>(d.tag) % rake_blocks_.size()] = {d.tag, d.index};
            rake_quality_ += 0.3f * (d.quality - rake_quality_);
        }
    block_buffer_[block_count_++] = descrambled;
    if (block_count_ < 32) return;
    decisions_.push_back(decide_preamble_symbol(block_buffer_.data()));
    rake_.end_symbol(ms110a_walsh_rake::preamble_set, static_cast<int64_t>(decisions_.size() - 1));
    block_count_ = 0;
    if (decisions_.size() % blocks_per_frame == 0) preamble_frame(status);
}

void mil_std_188_110a_decoder::preamble_frame(std::vector<ms110a_rx_status>& status) {
    ++frames_decoded_;
    auto publish = [&](const std::string& stage) {
        start_record("PREAMBLE", stage, "RECEIVE", rate_index_, long_interleave_);
        status.push_back(status_);
    };

    const size_t base = decisions_.size() - blocks_per_frame;
    if (equalizer_kind_ == equalizer_dfe) {
        // The multipath-combining correlator reads the rate and count blocks
        // through echoes beyond the equaliser's reach.
        for (size_t block = base + 9; block <= base + 13; ++block) {
            const auto& read = rake_blocks_[block % rake_blocks_.size()];
            if (read.first == static_cast<int64_t>(block)) decisions_[block] = read.second;
        }
    }

    const int d1 = decisions_[base + 9], d2 = decisions_[base + 10];
    const int c1 = decisions_[base + 11], c2 = decisions_[base + 12], c3 = decisions_[base + 13];
    int seq = (c1 & 3) * 16 + (c2 & 3) * 4 + (c3 & 3);
    // A short preamble counts 2 1 0: its first two count digits are always
    // 4. A frame naming a short-interleave rate whose last digit reads as
    // such a count, and one of the other two as 4, carries that count: on
    // two paths fading at 5 Hz one digit in a fade read 4 as 7 or 1 (150 bps
    // short read 50 1 16, "2 1 0" misread, and was lost whole).
    {
        int index = ms110a_no_rate;
        bool long_rate = true;
        const bool short_rate = ms110a_rate_from_d1_d2(d1, d2, index, long_rate) == 0 && !long_rate;
        if (short_rate && c3 >= 4 && c3 - 4 <= static_cast<int>(highest_count(false)) && (c1 == 4 || c2 == 4))
            seq = c3 - 4;
    }
    // Only a frame that reads as a preamble frame, with count digits of
    // the right form, speaks for the count-down (the signal may have gone).
    int opening_errors = 0;
    for (int b = 0; b < 9; ++b) opening_errors += decisions_[base + b] != opening[b] ? 1 : 0;
    const bool count_form = c1 >= 4 && c2 >= 4 && c3 >= 4;
    const bool clear = opening_errors <= 1 && count_form;
    frames_read_.push_back({opening_errors <= 1, count_form, d1, d2});

    if (ncoh_.detected) {
        // The detection read the count and the rate once, from one frame
        // without equaliser or carrier loop; the frames read here vote
        // with it (the latest of equal counts winning), so that one
        // misread block does not misplace the data.
        const int frame = static_cast<int>(frames_decoded_) - 1;
        counts_.push_back(seq);
        if (clear && static_cast<unsigned>(seq) <= highest_count(ncoh_.long_interleave)) {
            last_frame_votes_.push_back(frame + seq);
            d1_list_.push_back(d1);
            d2_list_.push_back(d2);
        }
        const bool counted_down = check_sequence(counts_) == 0;
        // Until a count is read, as many frames as the preamble may still have.
        const int last_frame = last_frame_votes_.empty() ? static_cast<int>(highest_count(ncoh_.long_interleave))
                                                         : plurality(last_frame_votes_);
        ncoh_.frames_remaining = counted_down || last_frame <= frame ? 0 : static_cast<uint32_t>(last_frame - frame);
        ULOG_DEBUG(ms110a_log_text("ncoh preamble frame %u, %u remaining", frames_decoded_,
                                   ncoh_.frames_remaining));
        publish("PREAM_NCOH" + std::to_string(ncoh_.frames_remaining));
        if (ncoh_.frames_remaining != 0) {
            if (frames_decoded_ >= max_preamble_frames) bail_out(status);
            return;
        }
        if (last_frame_votes_.empty() && !counted_down) {
            ULOG_DEBUG("no count read in the preamble, abort");
            refuse_preamble(status);
            return;
        }
        const int vote_d1 = plurality(d1_list_), vote_d2 = plurality(d2_list_);
        ULOG_DEBUG(ms110a_log_text("ncoh preamble complete: D1=%u D2=%u rate=%u long=%d",
                                   static_cast<unsigned>(vote_d1), static_cast<unsigned>(vote_d2),
                                   static_cast<unsigned>(ncoh_.rate_index), ncoh_.long_interleave ? 1 : 0));
        if (!count_down_agrees(vote_d1, vote_d2)) {
            refuse_preamble(status);
            return;
        }
        rate_decision(vote_d1, vote_d2, status);
        return;
    }

    ULOG_DEBUG(ms110a_log_text("C1 = %d C2 = %d C3 = %d seq = %d", c1, c2, c3, seq));
    ULOG_DEBUG(ms110a_log_text("D1 = %d D2 = %d", d1, d2));
    publish("PREAM" + std::to_string(seq));
    counts_.push_back(seq);
    d1_list_.push_back(d1);
    d2_list_.push_back(d2);

    if (check_sequence(counts_) != 0 && !short_preamble_ends(seq, count_form)) {
        if (frames_decoded_ >= max_preamble_frames) bail_out(status);
        return;
    }
    ULOG_DEBUG("*********** found suitable preamble sequence!");
    int vote_d1 = -1, vote_d2 = -1;
    frames_rate_vote(vote_d1, vote_d2);
    ULOG_DEBUG(ms110a_log_text("Majority D1 = %d D2 = %d", vote_d1, vote_d2));
    if (!count_down_agrees(vote_d1, vote_d2)) {
        refuse_preamble(status);
        return;
    }
    rate_decision(vote_d1, vote_d2, status);
}

bool mil_std_188_110a_decoder::count_down_agrees(int vote_d1, int vote_d2) const {
    // A transmitter counts down by one per frame to 0 and its data follows.
    // A frame read clearly with another count is a misread preamble (or one
    // read across the data): entering the data at the wrong frame delivers
    // garbage. The frame just read may itself be misread (a fade at the end
    // of a short preamble), but one read clearly before it and after the
    // last agreeing frame places the data elsewhere, and the frames that
    // disagree must not equal those that agree.
    //
    // A frame speaks when its count digits have the right form and either
    // its opening or its rate blocks read as the preamble's. On two paths
    // fading at 5 Hz a fade lasts several of the opening's 32-symbol
    // blocks, while the rate and count blocks, read later in the frame,
    // come through: 75 bps at 2 dB lost one short preamble in 60 whose
    // frames all named its rate, and whose counts 2 1 0 had one misread,
    // because only one other frame's opening had read clearly.
    //
    // A count that no preamble could carry there is a misread, not a
    // claim on where the data starts, and does not vote: a long 300 bps
    // preamble read 13 frames in agreement, its next-to-last as 13 and its
    // last not at all (a fade), and was lost whole; a short 75 bps one on
    // two paths fading at 5 Hz read 2 13 and a faded last frame, and was
    // lost whole for one agreeing frame against one impossible count.
    const int n = static_cast<int>(counts_.size());
    auto speaks = [&](int k) {
        const frame_reading& f = frames_read_[static_cast<size_t>(k)];
        return f.count_form && (f.opening_clear || (f.d1 == vote_d1 && f.d2 == vote_d2));
    };
    int index = ms110a_no_rate;
    bool long_interleave = true;
    ms110a_rate_from_d1_d2(vote_d1, vote_d2, index, long_interleave);
    const int longest = long_interleave ? ms110a_preamble::superframes_long : ms110a_preamble::superframes_short;
    // A count that ends the preamble before a frame that still named its
    // rate is contradicted by that frame: the data's blocks name a rate
    // once in 64. A short 75 bps preamble read 1 1 18 (for 2 1 0), every
    // frame naming 75 bps, was refused for its first frame's count.
    auto named_after = [&](int end) {
        for (int j = std::max(end + 1, 0); j < n; ++j) {
            const frame_reading& f = frames_read_[static_cast<size_t>(j)];
            if (f.d1 == vote_d1 && f.d2 == vote_d2) return true;
        }
        return false;
    };
    int agree = 0, disagree = 0;
    bool disagrees_after_agreement = false;
    for (int k = 0; k < n; ++k) {
        if (!speaks(k)) continue;
        if (k + counts_[static_cast<size_t>(k)] < n - 1 && named_after(k + counts_[static_cast<size_t>(k)])) continue;
        if (counts_[static_cast<size_t>(k)] == n - 1 - k) {
            ++agree;
            disagrees_after_agreement = false;
        } else if (k + counts_[static_cast<size_t>(k)] < longest) {
            // Puts the preamble's end where a preamble could reach from the
            // first frame read.
            ++disagree;
            if (k < n - 1) disagrees_after_agreement = true;
        }
    }
    if (disagree == 0 || (agree > disagree && !disagrees_after_agreement)) return true;
    ULOG_DEBUG(ms110a_log_text("preamble frames disagree on the count-down (%d agree, %d disagree), abort", agree,
                               disagree));
    if (bus::debug_enabled()) {
        std::string counts;
        for (int k = 0; k < n; ++k)
            counts += (k ? " " : "") + std::to_string(counts_[static_cast<size_t>(k)]) + (speaks(k) ? "" : "?");
        ULOG_DEBUG("counts read (? not speaking): " << counts);
    }
    return false;
}

void mil_std_188_110a_decoder::frames_rate_vote(int& d1, int& d2) const {
    d1 = majority(d1_list_);
    d2 = majority(d2_list_);
    int index = ms110a_no_rate;
    bool long_rate = false;
    auto receivable = [&](int a, int b) {
        return ms110a_rate_from_d1_d2(a, b, index, long_rate) == 0 && ms110a_rate_receivable(index);
    };
    auto held_by_most = [](const std::vector<int>& values, int v) {
        return 2 * std::count(values.begin(), values.end(), v) > static_cast<long>(values.size());
    };
    if (held_by_most(d1_list_, d1) && held_by_most(d2_list_, d2) && receivable(d1, d2)) return;
    // Voted digit by digit, misread digits can name no rate, or where no
    // digit holds a majority, another rate: on two paths fading at 5 Hz the
    // three frames of short 75 bps preambles read D1 as 7, 6 and 2, or 2,
    // 7 and 2, and the preambles were lost though the correlator had read
    // them right; one whose D1 read 3, 7 and 4 was entered as 1200 bps
    // long (the last of three different digits is the vote's candidate)
    // and lost. Then the pair that most readings name, two at the least,
    // among those naming a rate, the correlator's reading among them and
    // first (so that it wins a tie).
    std::vector<std::pair<int, int>> pairs;
    if (correlator_d1_ >= 0) pairs.emplace_back(correlator_d1_, correlator_d2_);
    for (size_t k = 0; k < d1_list_.size(); ++k) pairs.emplace_back(d1_list_[k], d2_list_[k]);
    long best = 1;
    for (const auto& [a, b] : pairs) {
        const long named = std::count(pairs.begin(), pairs.end(), std::make_pair(a, b));
        if (named > best && receivable(a, b)) {
            best = named;
            d1 = a;
            d2 = b;
        }
    }
    if (receivable(d1, d2)) return;
    // Where no pair is named twice, each digit that two readings or more
    // name, more than any other: a short 150 bps preamble read D2 4, 7 and
    // 1 and the correlator 4, its D1 7 in every frame, named no rate and
    // was lost whole.
    std::vector<int> d1_read, d2_read;
    for (const auto& [a, b] : pairs) {
        d1_read.push_back(a);
        d2_read.push_back(b);
    }
    const int a = named_most(d1_read), b = named_most(d2_read);
    if (a >= 0 && b >= 0 && receivable(a, b)) {
        d1 = a;
        d2 = b;
    }
}

bool mil_std_188_110a_decoder::short_preamble_ends(int count, bool count_form) {
    // A short preamble has three frames, and one misread count among them
    // hid its end: its frames read on into the data until the receiver
    // bailed out (on two paths fading at 5 Hz, 75 bps short preambles whose
    // first superframe had faded were found by the coherent detector a
    // superframe late and read 7 for 1, then 0; others read 1 for 2, then
    // 1, then a faded 0). While the rate read so far is a short preamble's,
    // as at a non-coherent start each of the first frames that reads a
    // short preamble's count votes for the frame that ends it, and so does
    // the correlator's count where the coherent detector confirmed it; the
    // latest of equal votes wins. The frame so named ends the count-down,
    // unless it reads another short count itself, when two votes name it,
    // or when it is the third frame read, the last that a short preamble
    // has.
    const int frame = static_cast<int>(frames_decoded_) - 1;
    const int highest = static_cast<int>(highest_count(false));
    // A coherent detection may also start a superframe ahead of the preamble.
    if (frame > highest + 1) return false;
    int d1 = -1, d2 = -1, index = ms110a_no_rate;
    bool long_rate = true;
    frames_rate_vote(d1, d2);
    if (ms110a_rate_from_d1_d2(d1, d2, index, long_rate) != 0 || long_rate) return false;
    // Up to the third frame, a count that would end the preamble beyond
    // the frames a short one has from where the detection started is
    // misread: it neither votes nor speaks against ending here (a 75 bps
    // preamble read 18 1 2 for 2 1 0 read on into its data until the
    // receiver bailed out). Later, frames that go on reading counts are no
    // short preamble's end.
    //
    // A first frame that read the highest count a short preamble carries
    // is its first: where no frame between said otherwise, a third frame
    // that ends the preamble beyond itself is misread as well (a 75 bps
    // preamble read 2, a faded frame, then 1 for 0, and was lost reading on
    // into its data).
    auto ends_later = [&](int k) {
        return frames_read_[static_cast<size_t>(k)].count_form && counts_[static_cast<size_t>(k)] <= highest &&
               k + counts_[static_cast<size_t>(k)] > highest;
    };
    bool misread_third = frame == highest && frames_read_.front().count_form && counts_.front() == highest &&
                         ends_later(frame);
    for (int k = 1; k < frame && misread_third; ++k) misread_third = !ends_later(k);
    const bool short_count =
        !misread_third && count_form && count <= highest && (frame > highest || frame + count <= highest + 1);
    // The superframe the correlator read has its vote already: read again
    // here, the same fade spoils it the same way (a 150 bps preamble whose
    // one superframe read count 0 twice entered its data two frames early
    // and delivered garbage).
    if (short_count && frame != correlator_frame_) last_frame_votes_.push_back(frame + count);
    // A frame that reads a later end speaks against ending here.
    if (short_count && count != 0) return false;
    if (last_frame_votes_.empty() || plurality(last_frame_votes_) != frame) return false;
    const long votes = std::count(last_frame_votes_.begin(), last_frame_votes_.end(), frame);
    if (votes < 2 && frame < highest) return false;
    ULOG_DEBUG(ms110a_log_text("short preamble ends at frame %d (%ld votes)", frame + 1, votes));
    return true;
}

bool mil_std_188_110a_decoder::preamble_read_whole(int d1, int d2) const {
    // Every frame that speaks counts down in step with the frame read last
    // (count 0), at least two of them do, one of them among the last two
    // frames (the signal is still there), and the frames whose opening and
    // count digits read clearly name the rate, two at the least, with any
    // that read another pair outnumbered.
    //
    // Where the correlator read the preamble, its opening found and the
    // rate blocks of its superframes added, its reading names the rate as
    // one such frame, and the frames' openings, which it found already,
    // need not read clearly: on two paths fading at 5 Hz short 75 bps
    // preambles read 2 1 0 with every frame naming the rate, one opening
    // in three or none reading clearly, and were lost whole. There a frame
    // whose count reads in step counts for the count-down whatever its
    // rate blocks read, and misread rate blocks, which name other pairs at
    // random, outnumber the rate only where more of them name one other
    // pair: a short 75 bps preamble read 2 1 0, none of its openings
    // clear, its D1 3, 7 and 4 (the correlator's 7 with the second), was
    // dropped at data entry in a fade.
    //
    // A count that no preamble of the rate carries is a misread digit and
    // says nothing of the count-down: a short 75 bps preamble whose last
    // frame read count 3 (a 7 for the 4 of its last digit), its first two
    // 2 and 1 and every frame naming the rate, was dropped at data entry
    // for a lock metric of 0.34 in a fade. (Where a frame was read says
    // nothing: a coherent detection may start a superframe ahead.)
    const int n = static_cast<int>(counts_.size());
    const bool correlator_found = correlator_d1_ >= 0;
    int rate = ms110a_no_rate;
    bool long_rate = true;
    ms110a_rate_from_d1_d2(d1, d2, rate, long_rate);
    const int highest = static_cast<int>(highest_count(long_rate));
    int in_step = 0, last_speaking = -1;
    std::vector<std::pair<int, int>> named;
    if (correlator_found) named.emplace_back(correlator_d1_, correlator_d2_);
    for (int k = 0; k < n; ++k) {
        const frame_reading& f = frames_read_[static_cast<size_t>(k)];
        const bool rate_named = f.d1 == d1 && f.d2 == d2;
        if (f.count_form && (f.opening_clear || correlator_found)) named.emplace_back(f.d1, f.d2);
        if (f.count_form && counts_[static_cast<size_t>(k)] > highest) continue;
        const bool speaks = f.count_form && (f.opening_clear || rate_named);
        const bool counted_in_step = f.count_form && counts_[static_cast<size_t>(k)] == n - 1 - k;
        if (speaks && !counted_in_step) return false;
        if (!counted_in_step || !(speaks || correlator_found)) continue;
        ++in_step;
        last_speaking = k;
    }
    if (last_speaking < n - 2) return false;
    const auto naming = [&](const std::pair<int, int>& pair) { return std::count(named.begin(), named.end(), pair); };
    const long for_rate = naming({d1, d2});
    long most_other = 0;
    for (const auto& pair : named)
        if (pair != std::make_pair(d1, d2)) most_other = std::max(most_other, naming(pair));
    return in_step >= 2 && for_rate >= 2 && for_rate > most_other;
}

void mil_std_188_110a_decoder::refuse_preamble(std::vector<ms110a_rx_status>& status) {
    return_to_hunting();
    replay_index_ = 0;
    replay_.clear();
    eom_window_.clear();
    deinterleaved_.clear();
    correlator_.reset();
    publish_idle(status);
}

void mil_std_188_110a_decoder::bail_out(std::vector<ms110a_rx_status>& status) {
    ULOG_WARNING("WARNING: Max possible frames processed without seeing sequence number zero. Bail out.");
    return_to_hunting();
    decisions_.clear();
    counts_.clear();
    frames_read_.clear();
    d1_list_.clear();
    d2_list_.clear();
    block_count_ = 0;
    publish_idle(status);
}

int mil_std_188_110a_decoder::check_sequence(const std::vector<int>& counts) {
    const int n = static_cast<int>(counts.size());
    if (n < 3) {
        anchor_ = 0;
        // A short preamble detected only in its second superframe (a deep
        // fade over the first) shows just its last two counts.
        return n == 2 && counts[0] == 1 && counts[1] == 0 ? 0 : -1;
    }
    if (anchor_ == 0) {
        for (int i = 2; i < n; ++i)
            if (counts[i - 2] == counts[i - 1] + 1 && counts[i - 1] + 1 == counts[i] + 2) anchor_ = i - 2;
    }
    // One misread count among the last three must not hide the end of the
    // count-down: a short preamble has only three, and without this the
    // receiver would read on into the data until it bails out.
    const int ending = (counts[n - 3] == 2) + (counts[n - 2] == 1) + (counts[n - 1] == 0);
    if (ending >= 2) return 0;
    if (anchor_ > n - 1 || counts[anchor_] != n - 1 - anchor_) return -1;
    int mismatches = 0;
    for (int k = 0; k < n; ++k) mismatches += counts[k] != n - 1 - k ? 1 : 0;
    return mismatches < n / 3 ? 0 : -1;
}

float mil_std_188_110a_decoder::pattern_power(const cf y[32], int value) {
    cf sum = 0.0f;
    for (int j = 0; j < 32; ++j) sum += ms110a_pattern_symbol(value, j) ? -y[j] : y[j];
    return std::norm(sum);
}

int mil_std_188_110a_decoder::decide_preamble_symbol(const cf y[32]) {
    int best = 0;
    float best_power = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const float power = pattern_power(y, k);
        if (power > best_power) {
            best_power = power;
            best = k;
        }
    }
    return best;
}

void mil_std_188_110a_decoder::rate_decision(int d1, int d2, std::vector<ms110a_rx_status>& status) {
    int index = ms110a_no_rate;
    bool long_interleave = false;
    if (ms110a_rate_from_d1_d2(d1, d2, index, long_interleave) != 0 || !ms110a_rate_receivable(index)) {
        ULOG_DEBUG("invalid / unsupported rate, abort");
        refuse_preamble(status);
        return;
    }
    rate_index_ = index;
    long_interleave_ = long_interleave;
    const ms110a_rate_entry* row = ms110a_rate(index);
    data_symbols_ = 20;
    known_symbols_ = row->probe_symbols;
    const int flag = long_interleave ? 1 : 0;
    switch (index) {
    case 1:
    case 2:
        data_symbols_ = 32;
        ULOG_DEBUG("RATE 2400 bps long=" << flag);
        break;
    case 3:
        ULOG_DEBUG("RATE 1200 bps long=" << flag);
        break;
    case 4:
        ULOG_DEBUG("RATE 600 bps long=" << flag);
        break;
    case 5:
        ULOG_DEBUG("RATE 300 bps long=" << flag);
        break;
    case 6:
        ULOG_DEBUG("RATE 150 bps long=" << flag);
        break;
    case 7:
        known_symbols_ = 0;
        chip_count_ = 0;
        ULOG_DEBUG("RATE 75 bps long=" << flag);
        break;
    default:
        ULOG_DEBUG("RATE 1200 bps VOICE long=" << flag);
        break;
    }
    status_.mode = row->rate_text;
    data_entry(status);
}

void mil_std_188_110a_decoder::data_entry(std::vector<ms110a_rx_status>& status) {
    const float metric = lock_.metric();
    // The correlator reads the preamble's blocks without coherence. The
    // 75 bps data it reads needs none either: a preamble that reached lock,
    // or whose blocks it reads clearly, enters its data even when an echo
    // or fading has pulled the metric down. At the other rates a preamble
    // that reached lock and is still read clearly enters too: a fade at
    // its end (two paths fading at 1 Hz) pulls the metric down for a few
    // tenths of a second, while a signal that has gone leaves the
    // correlator nothing to read.
    const bool read_clearly = equalizer_kind_ == equalizer_dfe && rake_quality_ >= minimum_correlator_quality;
    const bool faded = equalizer_kind_ == equalizer_dfe &&
                       (rate_index_ == 7 ? lock_.locked() || read_clearly : lock_.locked() && read_clearly);
    // A last frame read whole is a preamble still there at its end, however
    // deep the fade its coherence is in: noise reads its five rate and count
    // blocks (eight values each) right once in 32,768 times.
    int d1 = -1, d2 = -1;
    ms110a_d1_d2(rate_index_, long_interleave_, d1, d2);
    const size_t frame_blocks = static_cast<size_t>(blocks_per_frame);
    const size_t base = decisions_.size() >= frame_blocks ? decisions_.size() - frame_blocks : 0;
    const bool last_frame_whole = equalizer_kind_ == equalizer_dfe && decisions_.size() >= frame_blocks &&
                                  decisions_[base + 9] == d1 && decisions_[base + 10] == d2 &&
                                  decisions_[base + 11] == 4 && decisions_[base + 12] == 4 &&
                                  decisions_[base + 13] == 4;
    // So is a preamble whose frames all counted down in step and named its
    // rate: the metric is one instant's coherence, which a fade of both
    // paths at 5 Hz pulls below the limit for a moment (150 bps long at
    // 5 dB lost whole messages read right to their last count that way).
    // If the signal has gone after all, the data's own checks end it.
    const bool read_whole = preamble_read_whole(d1, d2);
    if (metric < minimum_lock_metric && !faded && !last_frame_whole && !read_whole) {
        ULOG_DEBUG(ms110a_log_text("*** Carrier metric too low (%.3f < %.2f), aborting ***", metric,
                                   minimum_lock_metric));
        return_to_hunting();
        // The preamble records said RECEIVE: say that the receiver is idle again.
        publish_idle(status);
        return;
    }
    if (!ekf_.tracking()) {
        ULOG_DEBUG(ms110a_log_text("*** EKF forced to TRACKING at DATA entry (lock metric=%.3f) ***",
                                   metric));
        ekf_.set_tracking(true);
    }
    if (block_data()) hold_data_frequency();
    data_position_ = 0;
    known_position_ = 0;
    known_buffer_.clear();
    deinterleaver_.init(long_interleave_, rate_index_);
    block_soft_bits_ = 0;
    unconfirmed_.clear();
    weakest_waiting_probe_ = std::numeric_limits<double>::infinity();
    signal_probes_in_row_ = 0;
    signal_lost_ = false;
    fec_.init(rate_index_);
    fec_.set_doubt_scale(soft_per_log_likelihood());
    prepare_iterations();
    decoded_blocks_ = 0;
    garbage_blocks_ = 0;
    held_.clear();
    held_decodings_ = 0;
    message_released_ = false;
    preamble_whole_ = read_whole;
    ULOG_DEBUG(ms110a_log_text("*** DATA entry: ekf_phi=%.3f ekf_w=%.5f metric=%.3f psi=%u ncoh=%d ***",
                               ekf_.phase(), ekf_.frequency(), metric,
                               static_cast<unsigned>(preamble_position_), ncoh_.detected ? 1 : 0));
    symsync_crcf_set_lf_bw(symsync_, tracking_symsync_bw);
    state_ = state_data;
    // Until its end pattern, a fade is no reason to give the message up.
    lock_.set_coherence_run(std::max(closing_run_, ms110a_lock_monitor::fade_run));
    // From here the coherence is scaled by the equaliser's output magnitude
    // on the preamble: a weak signal keeps its lock, while the signal's
    // end still lets it fall.
    coherence_scale_ = 1.0f / std::clamp(dfe_->amplitude(), 0.3f, 1.0f);
    set_bandwidths();
    frame_formatter_.init(rate_index_, long_interleave_);
    std::fill(ber_window_.begin(), ber_window_.end(), 0);
    ber_next_ = 0;
    ber_sum_ = 0;
    scrambler_.reset();
    zero_run_ = 0;
    exceptional_counter_ = 0;
    eom_bits_ = 0;
    eom_bit_count_ = 0;
    async_position_ = -1;
    forget_undelivered(undelivered_.size());
    next_byte_number_ = 0;
    end_cut_bits_ = std::string::npos;
    latest_check_ = -1.0;
    earlier_check_sum_ = 0.0;
    earlier_checks_ = 0;

    const std::string mode = status_.mode + (long_interleave_ ? "L" : "S");
    start_record(mode.c_str(), "DATA", "RECEIVE", rate_index_, long_interleave_);
    status_.eom_pattern = false;
    status.push_back(status_);
}

void mil_std_188_110a_decoder::hold_data_frequency() {
    // The block equaliser's data keeps the oscillator's frequency from
    // here on. In a fade of both paths the equaliser's taps turn with the
    // composite phase and the carrier loop can run off by hertz, at the
    // preamble's end or for a second or more within it (to its limit of
    // 25 Hz, on two paths 5 ms apart fading at 1 Hz); the rate at which it
    // turned the oscillator's phase over most of the locked preamble is the
    // carrier.
    float carrier = ekf_.frequency();
    if (!locked_frequencies_.empty()) {
        std::vector<float>& turns = locked_frequencies_;
        std::nth_element(turns.begin(), turns.begin() + static_cast<ptrdiff_t>(turns.size() / 2), turns.end());
        const float locked = turns[turns.size() / 2];
        // The loop can also run off for most of the locked preamble and
        // come back at its end (a median turn of 19 Hz, the loop on the
        // carrier at the end): the detector's estimate, made on the
        // received symbols apart from the loop, sides with the one of the
        // two that is right. The middle of the three.
        const float at_end = ekf_.frequency();
        carrier = std::max(std::min(locked, at_end), std::min(std::max(locked, at_end), detected_frequency_));
    } else {
        // A short preamble (0.6 s) on two paths fading at 5 Hz often ends
        // unlocked, and its loop can have run 14 to 25 Hz off by then with
        // its own turns (a wandering loop's median stayed 5 Hz off): the
        // data, at that frequency, lost the message whole or after a few
        // blocks. The detector measured the carrier on the received
        // symbols, apart from the loop, within 2 to 3 Hz there.
        carrier = detected_frequency_;
    }
    if (std::abs(ekf_.frequency() - carrier) <= frequency_excursion) return;
    ULOG_DEBUG(ms110a_log_text("*** EKF frequency %.5f off the preamble's %.5f (%s): data at the preamble's ***",
                               ekf_.frequency(), carrier, locked_frequencies_.empty() ? "detected" : "locked"));
    ekf_.set_frequency(carrier);
    nco_crcf_set_frequency(carrier_, ekf_.frequency() / 2.0f);
}

void mil_std_188_110a_decoder::return_to_hunting() {
    make_preamble_detector();
    reset();
    set_bandwidths();
    lock_.clear();
    lock_.set_coherence_run(closing_run_);
    state_ = state_hunting;
    rate_index_ = ms110a_no_rate;
    ncoh_.detected = false;
    pending_.active = false;
    pending_.samples.clear();
    coherent_awake_ = 0;
}

void mil_std_188_110a_decoder::publish_idle(std::vector<ms110a_rx_status>& status) {
    start_record("HUNTING", "IDLE", "IDLE", ms110a_no_rate, false);
    status.push_back(status_);
}
