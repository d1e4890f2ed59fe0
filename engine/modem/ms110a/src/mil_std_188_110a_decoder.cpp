// The receiver object: creation, options, the front end, the per-sample
// dispatch, byte delivery and the closing of a message. Acquisition is in
// decoder_acquisition.cpp, the symbol level and the data states in
// decoder_data.cpp.

#include "ms110a/mil_std_188_110a_decoder.h"

#include <bit>
#include <cctype>
#include <complex>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include <liquid/liquid.h>

#include "bus/fft_planner.h"
#include "bus/log.h"
#include "ms110a/preamble.h"
#include "ms110a/rate_table.h"
#include "ms110a/symbols.h"

// liquid marks its LMS equaliser deprecated; the receiver still offers it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {
// The decimator makes 80 quadrature taps from this, twice the semi-length.
constexpr unsigned hilbert_semi_length = 40;
constexpr float hilbert_attenuation = 80.0f;
// The Hilbert decimator alternates the sign of its outputs, which moves the
// 1800 Hz carrier to 13,800 Hz at 24 kHz.
constexpr float mixing_rad_per_sample = 3.6128316f;
// One output for five inputs: 24 kHz becomes 4800 samples a second.
constexpr float resampling_rate = 0.2f;
constexpr unsigned resampler_semi_length = 40;
constexpr float resampler_cutoff = 0.09f;
constexpr float resampler_attenuation = 60.0f;
constexpr unsigned resampler_filters = 64;
constexpr float agc_bandwidth = 0.001f;
constexpr float agc_gain_ceiling = 100.0f;
constexpr unsigned filter_delay = 7;
// The preamble detector and the timing loop both use this roll-off and the delay above, so they
// assume the same pulse shape.
constexpr float roll_off = 0.35f;
constexpr float detector_threshold = 0.25f;
// Carrier offset searched, in radians per sample: at 4800 samples a second, 0.026 is about 20 Hz
// either way.
constexpr float detector_range = 0.026f;
// Stands in for the rate until a real one is known: the reference sequences are generated with it
// and the FEC starts on it.
constexpr int detector_rate_index = 3;
constexpr unsigned ber_window_length = 4800;
constexpr unsigned garbage_window_length = 50;
constexpr unsigned garbage_limit = 26;
constexpr uint8_t substitute = 26;

// Mirrors the bit order: 0x41 becomes 0x82.
uint8_t reverse_bits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
    return r;
}

// The unsigned argument matters, as isprint is undefined for negative values other than EOF. Tabs
// and other control characters count as garbage.
bool ascii_deliverable(uint8_t b) { return std::isprint(b) || b == '\r' || b == '\n'; }

}  // namespace

// The block equaliser is stored as the decision-feedback kind plus a flag, so code that tests
// equalizer_kind_ treats both alike and block_kind_ tells them apart.
mil_std_188_110a_decoder::mil_std_188_110a_decoder(int equalizer_kind)
    : equalizer_kind_(equalizer_kind == equalizer_block ? equalizer_dfe : equalizer_kind),
      block_kind_(equalizer_kind == equalizer_block) {
    status_.status.clear();
    status_.state.clear();
    status_.mode.clear();
    taps_ = (equalizer_kind_ == equalizer_rls || equalizer_kind_ == equalizer_dfe) ? 20 : 28;
    // The decision-feedback equaliser's coherence is measured on its
    // feed-forward output, which a deep fade of both paths (1 Hz fading)
    // can hold below the threshold for longer than the usual run: 600 bps
    // on 2 ms / 1 Hz at 7 dB lost one message in six that way. Twice the
    // run still closes a message within 0.6 s of the signal's end.
    if (equalizer_kind_ == equalizer_dfe && !block_kind_) closing_run_ = 2 * ms110a_lock_monitor::coherence_run;
    // The run length is kept in closing_run_ because finish_step has to set it again after
    // clearing the lock monitor.
    lock_.set_coherence_run(closing_run_);
    init();
}

mil_std_188_110a_decoder::~mil_std_188_110a_decoder() { release(); }

// Sets each pointer to null after destroying its object, so it can run repeatedly: init calls it
// before building anything, and the destructor calls it once more.
void mil_std_188_110a_decoder::release() {
    hilbert_.reset();
    if (mixer_) nco_crcf_destroy(mixer_);
    if (resampler_) resamp_crcf_destroy(resampler_);
    if (agc_) agc_crcf_destroy(agc_);
    if (detector_) {
        // The detector holds FFT plans; this is the lock make_preamble_detector takes, so that
        // plans are not made and destroyed at the same time.
        std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
        qdetector_cccf_destroy(detector_);
    }
    if (symsync_) symsync_crcf_destroy(symsync_);
    if (carrier_) nco_crcf_destroy(carrier_);
    if (eqrls_) eqrls_cccf_destroy(eqrls_);
    if (eqlms_) eqlms_cccf_destroy(eqlms_);
    if (psk8_) modemcf_destroy(psk8_);
    if (qpsk_) modemcf_destroy(qpsk_);
    if (bpsk_) modemcf_destroy(bpsk_);
    mixer_ = nullptr;
    resampler_ = nullptr;
    agc_ = nullptr;
    detector_ = nullptr;
    symsync_ = nullptr;
    carrier_ = nullptr;
    eqrls_ = nullptr;
    eqlms_ = nullptr;
    psk8_ = qpsk_ = bpsk_ = nullptr;
    dfe_.reset();
}

// Rebuilds the whole receiver and puts the options back to their defaults, AGC off and the four
// end-of-message tests on, so options set earlier are lost. Between messages finish_step calls the
// lighter reset instead. The reference sequences must be built before the detector, which is
// created from template_.
void mil_std_188_110a_decoder::init() {
    release();
    agc_enable_ = 0;
    standard_eom_ = 1;
    zeros_eom_ = 1;
    ber_eom_ = 1;
    ascii_garbage_eom_ = 1;
    force_eom_requested_ = false;
    rate_index_ = ms110a_no_rate;
    long_interleave_ = false;

    scrambler_.reset();
    fec_.init(detector_rate_index);
    deinterleaved_.clear();
    carry_valid_ = false;

    resampler_ = resamp_crcf_create(resampling_rate, resampler_semi_length, resampler_cutoff,
                                    resampler_attenuation, resampler_filters);
    mixer_ = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(mixer_, mixing_rad_per_sample);
    hilbert_ = std::make_unique<ms110a_hilbert_decimator>(hilbert_semi_length, hilbert_attenuation);

    setup_equalizers();
    state_ = state_hunting;
    build_reference_sequences();
    make_preamble_detector();

    carrier_check_.reset();
    ber_window_.assign(ber_window_length, 0);
    ber_next_ = 0;
    ber_sum_ = 0;

    agc_ = agc_crcf_create();
    agc_crcf_set_bandwidth(agc_, agc_bandwidth);
    agc_crcf_reset(agc_);
    agc_crcf_unlock(agc_);

    correlator_.reset();
    replay_.clear();
    replay_index_ = 0;
    pending_ = pending_detection();
    coherent_awake_ = 0;
    ncoh_ = ncoh_result();
    eom_window_.clear();
    zero_run_ = 0;
    eom_waiting_ = false;
    eom_wait_count_ = 0;
    pattern_delivered_ = false;
    eom_bits_ = 0;
    eom_bit_count_ = 0;
    async_position_ = -1;
    forget_undelivered(undelivered_.size());
    next_byte_number_ = 0;
    end_cut_bits_ = std::string::npos;
    garbage_window_.clear();
    garbage_count_ = 0;
    decisions_.clear();
    counts_.clear();
    frames_read_.clear();
    d1_list_.clear();
    d2_list_.clear();
    block_count_ = 0;
    frames_decoded_ = 0;
    anchor_ = 0;
    chip_count_ = 0;
    exceptional_counter_ = 0;

    status_ = ms110a_rx_status();
    status_.mode = "HUNTING";
    status_.state = "IDLE";
    status_.status = "IDLE";
}

// Works out the known symbol sequences as complex points once, so the receiver need not generate
// them while samples arrive. The symbol buffer is cleared before each use to keep one sequence out
// of the next.
void mil_std_188_110a_decoder::build_reference_sequences() {
    ms110a_preamble preamble;
    std::vector<int32_t> symbols;
    template_.clear();
    preamble.generate(detector_rate_index, false, symbols);
    ms110a_preamble::to_points(symbols, template_);

    symbols.clear();
    training_.clear();
    preamble.generate(detector_rate_index, true, symbols);
    ms110a_preamble::to_points(symbols, training_);

    symbols.clear();
    scrambling_reference_.clear();
    preamble.reference(true, symbols);
    ms110a_preamble::to_points(symbols, scrambling_reference_);

    // One row of 32 points for each of the eight pattern values, ready to be looked up by value.
    for (int v = 0; v < 8; ++v)
        for (int j = 0; j < 32; ++j) block_patterns_[v][j] = ms110a_point(ms110a_pattern_symbol(v, j));
}

// Runs in init and again after each message, so every hunt starts with a detector that holds no
// samples of the last signal.
void mil_std_188_110a_decoder::make_preamble_detector() {
    std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
    if (detector_) qdetector_cccf_destroy(detector_);
    detector_ = new_preamble_detector();
}

qdetector_cccf_s* mil_std_188_110a_decoder::new_preamble_detector() const {
    auto* detector = qdetector_cccf_create_linear(
        reinterpret_cast<liquid_float_complex*>(const_cast<cf*>(template_.data())),
        static_cast<unsigned>(template_.size()), LIQUID_FIRFILT_RRC, samples_per_symbol, filter_delay,
        roll_off);
    qdetector_cccf_set_threshold(detector, detector_threshold);
    qdetector_cccf_set_range(detector, detector_range);
    return detector;
}

void mil_std_188_110a_decoder::setup_equalizers() {
    symsync_ = symsync_crcf_create_rnyquist(LIQUID_FIRFILT_RRC, samples_per_symbol, filter_delay,
                                            roll_off, 16);
    // liquid's timing loop gives one sample per symbol by default; this keeps the full
    // oversampling at its output.
    symsync_crcf_set_output_rate(symsync_, samples_per_symbol);
    carrier_ = nco_crcf_create(LIQUID_NCO);
    // The RLS, LMS and decision-feedback equalisers are all created whichever kind was chosen, so
    // reset and set_bandwidths can use them without null checks. Only block_ may be absent, and
    // reset tests it.
    eqrls_ = eqrls_cccf_create(nullptr, taps_);
    eqlms_ = eqlms_cccf_create(nullptr, taps_);
    dfe_ = std::make_unique<ms110a_dfe>(taps_);
    if (block_kind_) block_ = std::make_unique<ms110a_block_equalizer>();
    psk8_ = modemcf_create(LIQUID_MODEM_PSK8);
    // The standard's QPSK uses the even 8-PSK points (0, 90, 180, 270
    // degrees); liquid's PSK4 has them with the same Gray labels.
    qpsk_ = modemcf_create(LIQUID_MODEM_PSK4);
    bpsk_ = modemcf_create(LIQUID_MODEM_BPSK);
    set_bandwidths();
}

void mil_std_188_110a_decoder::set_bandwidths() {
    symsync_crcf_set_lf_bw(symsync_, 4e-5f);
    // For liquid's RLS equaliser the bandwidth is the forgetting factor, so it takes the same
    // value as the decision-feedback equaliser below.
    eqrls_cccf_set_bw(eqrls_, ms110a_dfe::default_forgetting_factor);
    eqlms_cccf_set_bw(eqlms_, 0.5f);
    dfe_->set_forgetting_factor(ms110a_dfe::default_forgetting_factor);
}

// Clears what was learned from one message: timing, carrier, equalisers and the status record. The
// Hilbert filter, mixer and resampler are left alone, since the sample stream runs on between
// messages, and so are the options.
void mil_std_188_110a_decoder::reset() {
    symsync_crcf_reset(symsync_);
    eqrls_cccf_reset(eqrls_);
    eqlms_cccf_reset(eqlms_);
    dfe_->reset();
    if (block_) block_->reset();
    probe_agreement_ = 0.0;
    probe_weight_ = 0.0;
    rake_.reset();
    rake_blocks_.fill({-1, 0});
    rake_quality_ = 0.0f;
    coherence_scale_ = 1.0f;
    nco_crcf_reset(carrier_);
    modemcf_reset(psk8_);
    modemcf_reset(qpsk_);
    modemcf_reset(bpsk_);
    ekf_.clear();
    slip_.clear();
    output_toggle_ = 0;
    silent_samples_ = 0;
    silent_symbols_ = 0;
    start_record("HUNTING", "IDLE", "IDLE", ms110a_no_rate, false);
    status_.eom_pattern = false;
    rate_index_ = ms110a_no_rate;
    long_interleave_ = false;
}

// Begins a new status record with its counts at zero. It does not touch eom_pattern, which reset
// clears separately.
void mil_std_188_110a_decoder::start_record(const char* mode, const std::string& stage,
                                            const char* status, int rate_index, bool long_interleave) {
    status_.mode = mode;
    status_.state = stage;
    status_.status = status;
    status_.ber = 0.0;
    status_.fer = 0.0f;
    status_.bit_errors = 0;
    status_.total_bits = 0;
    status_.total_syms = 0;
    status_.rate_index = static_cast<uint32_t>(rate_index);
    status_.long_interleave = long_interleave ? 1 : 0;
    status_.eom = false;
}

// --- Options ---

namespace {
// The flags are atomic, so they can be changed while another thread is decoding. Any non-zero
// value stores 1, but the log shows the value given: 5 is stored as 1 and logged as 5.
void set_flag(std::atomic<uint8_t>& flag, const char* text, int value) {
    flag = value != 0 ? 1 : 0;
    ULOG_DEBUG(text << static_cast<unsigned>(value));
}
void tuning_not_enabled() { ULOG_DEBUG("tuning not enabled!"); }
}  // namespace

void mil_std_188_110a_decoder::set_agc_enable(int value) { set_flag(agc_enable_, "*** AGC ENABLE set ", value); }
void mil_std_188_110a_decoder::set_ber_eom(int value) { set_flag(ber_eom_, "*** SET BER EOM ", value); }
void mil_std_188_110a_decoder::set_standard_eom(int value) {
    set_flag(standard_eom_, "*** SET STANDARD EOM ", value);
}
void mil_std_188_110a_decoder::set_zeros_eom(int value) { set_flag(zeros_eom_, "*** SET ZEROS EOM ", value); }
void mil_std_188_110a_decoder::set_ascii_garbage_eom(int value) {
    set_flag(ascii_garbage_eom_, "*** SET ASCII GARBAGE EOM ", value);
}
// This and the setters below ignore their argument and only log; the loops keep the values from
// set_bandwidths.
void mil_std_188_110a_decoder::set_symsync_bw(float) { tuning_not_enabled(); }
void mil_std_188_110a_decoder::set_eq_bw(float) { tuning_not_enabled(); }
void mil_std_188_110a_decoder::set_pll_bw(float) { tuning_not_enabled(); }
void mil_std_188_110a_decoder::set_pll_bw_low(float) { tuning_not_enabled(); }
void mil_std_188_110a_decoder::set_agc_bw(float) { tuning_not_enabled(); }
void mil_std_188_110a_decoder::set_dcd_loss_variance(float) { tuning_not_enabled(); }

// Only raises a flag. The decoding loop acts on it in apply_requests, so the receiver's state is
// changed by the thread that runs work and not by the caller of this method.
void mil_std_188_110a_decoder::force_eom() {
    ULOG_DEBUG("*** Force RX EOM");
    force_eom_requested_ = true;
}

// The exchange reads and clears the request in one step, so one request closes one message and a
// request made just afterwards is kept for the next pass. It takes effect in any state, so even
// while hunting it produces a closing status record.
void mil_std_188_110a_decoder::apply_requests() {
    if (!force_eom_requested_.exchange(false)) return;
    const bool pattern = pattern_delivered_;
    if (state_ == state_data || state_ == state_probe) signal_lost_ = true;
    state_ = state_finish;
    status_.state = "RESET";
    status_.mode = "HUNTING";
    status_.status = "IDLE";
    status_.eom = true;
    status_.eom_pattern = pattern;
}

// --- Front end ---

int mil_std_188_110a_decoder::work(int data_mode, const float* samples, unsigned n,
                                   std::vector<uint8_t>& bytes,
                                   std::vector<ms110a_rx_status>& status,
                                   std::vector<cf>& symbols) {
    // A null pointer counts as no samples. The call still reaches demodulate, so a forced end of
    // message is noticed and waiting replay samples are worked through.
    if (!samples) n = 0;
    data_mode_ = data_mode;
    // Pairs of real samples; an odd one waits for the next call.
    std::vector<float> real;
    // One more than n, for the sample carried over. Two calls of 5 samples give 2 pairs with one
    // left over, then 3 pairs with none.
    real.reserve(n + 1);
    if (carry_valid_) real.push_back(carry_);
    // A single NaN or infinity would stay in the filter histories and feedback loops and spoil
    // later output, so it is replaced by silence.
    for (unsigned i = 0; i < n; ++i) real.push_back(std::isfinite(samples[i]) ? samples[i] : 0.0f);
    carry_valid_ = real.size() % 2 != 0;
    if (carry_valid_) {
        carry_ = real.back();
        real.pop_back();
    }
    const unsigned pairs = static_cast<unsigned>(real.size() / 2);

    std::vector<cf> analytic(pairs);
    if (pairs > 0)
        hilbert_->execute(real.data(), pairs, analytic.data());
    std::vector<cf> mixed(pairs);
    mix_down(analytic.data(), pairs, mixed.data());
    // resample writes without a bounds check, so the room must exceed its output: 1000 pairs give
    // about 200 samples and have space for 254.
    std::vector<cf> baseband(pairs / 4 + 4);   // about one output per five inputs
    const unsigned count = resample(mixed.data(), pairs, baseband.data());
    return demodulate(data_mode, baseband.data(), count, bytes, status, symbols);
}

// The oscillator lives in mixer_ and is stepped once per sample, so its phase runs on smoothly
// from one call to the next.
void mil_std_188_110a_decoder::mix_down(const cf* in, unsigned n, cf* out) {
    for (unsigned i = 0; i < n; ++i) {
        nco_crcf_step(mixer_);
        nco_crcf_mix_down(mixer_, in[i], reinterpret_cast<liquid_float_complex*>(&out[i]));
    }
}

// Most inputs give no output at this rate; written tells how far to move on in out.
unsigned mil_std_188_110a_decoder::resample(const cf* in, unsigned n, cf* out) {
    unsigned total = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned written = 0;
        resamp_crcf_execute(resampler_, in[i], reinterpret_cast<liquid_float_complex*>(out + total),
                            &written);
        total += written;
    }
    return total;
}

// Runs one sample at a time through the step for the current state. Returns 0 when the input is
// used up and 1 as soon as a message has closed, so one call closes at most one message.
int mil_std_188_110a_decoder::demodulate(int data_mode, const cf* x, unsigned n,
                                         std::vector<uint8_t>& bytes,
                                         std::vector<ms110a_rx_status>& status,
                                         std::vector<cf>& symbols) {
    // In silence the AGC raises its gain steadily; the cap limits how far a signal that follows
    // would overshoot. It is applied once per call, not per sample.
    if (agc_crcf_get_gain(agc_) > agc_gain_ceiling) agc_crcf_set_gain(agc_, agc_gain_ceiling);
    unsigned i = 0;
    for (;;) {
        apply_requests();
        cf sample;
        // Once hunting has ended, stored samples go first and i stands still, so new input waits
        // until the replay is drained. They are scaled by input_gain_ and bypass the AGC.
        const bool from_replay = state_ != state_hunting && replay_index_ < replay_.size();
        if (from_replay) {
            sample = replay_[replay_index_++] * input_gain_;
        } else {
            if (i >= n) return 0;
            sample = x[i++];
            // Hunting gets its samples unscaled. In the other states either the AGC or the fixed
            // input gain applies, never both.
            if (agc_enable_ && state_ != state_hunting) {
                cf gained;
                agc_crcf_execute(agc_, sample, reinterpret_cast<liquid_float_complex*>(&gained));
                sample = gained;
            } else if (state_ != state_hunting) {
                sample *= input_gain_;
            }
        }
        switch (state_) {
        case state_hunting:
            hunting_step(sample, status);
            break;
        case state_preamble:
            preamble_step(sample, status, symbols);
            break;
        case state_data:
            data_step(data_mode, sample, bytes, status, symbols);
            break;
        case state_probe:
            if (block_data())
                block_probe_step(data_mode, sample, bytes, status, symbols);
            else
                probe_step(sample, status, symbols);
            break;
        default:
            // The sample just taken is not used; it only gives the closing step its turn.
            finish_step(bytes, status);
            return 1;
        }
    }
}

// --- Bytes ---

void mil_std_188_110a_decoder::deliver_byte(int data_mode, uint8_t b, std::vector<uint8_t>& out) {
    uint8_t delivered = b;
    bool garbage = false;
    switch (data_mode) {
    case ms110a_fec::async_ascii_lsb:
    case ms110a_fec::async_ascii_msb:
        // In the asynchronous modes the byte is eight line bits rather than a character, so it
        // goes to the deframer and skips the garbage count.
        async_bits(data_mode, b, out);
        return;
    case ms110a_fec::sync_msb:
        break;
    case ms110a_fec::sync_lsb:
        delivered = reverse_bits(b);
        break;
    case ms110a_fec::sync_ascii_msb:
    case ms110a_fec::sync_ascii_lsb: {
        // Bit order is put right before the test, since a printable character looks like a
        // different byte when reversed.
        const uint8_t c = data_mode == ms110a_fec::sync_ascii_lsb ? reverse_bits(b) : b;
        garbage = !ascii_deliverable(c);
        delivered = garbage ? substitute : c;
        break;
    }
    default:
        break;
    }
    out.push_back(delivered);

    const bool ascii = data_mode == ms110a_fec::sync_ascii_msb || data_mode == ms110a_fec::sync_ascii_lsb;
    if (!ascii || !ascii_garbage_eom_) return;
    garbage_window_.push_back(garbage);
    garbage_count_ += garbage ? 1 : 0;
    // Nothing is judged until the 51st byte. From then on the oldest entry leaves as each new one
    // arrives, and 26 bad characters among the last 50, just over half, end the message.
    if (garbage_window_.size() <= garbage_window_length) return;
    garbage_count_ -= garbage_window_.front() ? 1 : 0;
    garbage_window_.pop_front();
    // A message that is already closing keeps the reason it was first given.
    if (garbage_count_ >= garbage_limit && state_ != state_finish) {
        ULOG_DEBUG("*** ASSUMING EOM DUE TO EXCESSIVE GARBAGE ***");
        end_of_message("EOM (GARB)");
    }
}

// Only marks the end. finish_step delivers the remaining bytes and the record on the loop's next
// sample.
void mil_std_188_110a_decoder::end_of_message(const char* stage) {
    status_.state = stage;
    status_.mode = "HUNTING";
    status_.status = "IDLE";
    status_.eom = true;
    status_.eom_pattern = pattern_delivered_;
    state_ = state_finish;
}

// Bits leave the byte highest first in both modes; data_mode only decides how async_deframe puts
// the character together.
void mil_std_188_110a_decoder::async_bits(int data_mode, uint8_t b, std::vector<uint8_t>& out) {
    for (int i = 7; i >= 0; --i) async_deframe(data_mode, (b >> i) & 1u, out);
}

// async_position_ is -1 while waiting for a start bit, 0 to 7 within the character and 8 at the
// stop bit, and it persists between bytes, so characters may straddle them. The bits 0, 1000001 0,
// 1 give 0x41 with the low bit first and 0x82 with the high bit first.
void mil_std_188_110a_decoder::async_deframe(int data_mode, bool bit, std::vector<uint8_t>& out) {
    if (async_position_ < 0) {
        if (!bit) {   // start bit
            async_position_ = 0;
            async_character_ = 0;
        }
        return;
    }
    if (async_position_ < 8) {
        if (data_mode == ms110a_fec::async_ascii_lsb)
            async_character_ |= static_cast<uint8_t>(bit ? 1u << async_position_ : 0u);
        else
            async_character_ |= static_cast<uint8_t>(bit ? 0x80u >> async_position_ : 0u);
        ++async_position_;
        return;
    }
    // The stop bit: a character without it is a framing error and dropped.
    if (bit) out.push_back(async_character_);
    async_position_ = -1;
}

void mil_std_188_110a_decoder::finish_step(std::vector<uint8_t>& bytes,
                                           std::vector<ms110a_rx_status>& status) {
    // Goes first, because the steps below clear the state of the message whose last bytes it
    // delivers.
    release_at_end(bytes);
    // The signal's last decoding may have held the pattern.
    status_.eom_pattern = pattern_delivered_;
    signal_lost_ = false;
    unconfirmed_.clear();
    weakest_waiting_probe_ = std::numeric_limits<double>::infinity();
    block_soft_bits_ = 0;
    eom_bits_ = 0;
    eom_bit_count_ = 0;
    async_position_ = -1;
    // Must come before reset, which starts a new record in status_.
    status.push_back(status_);
    make_preamble_detector();
    lock_.clear();
    lock_.set_coherence_run(closing_run_);
    reset();
    set_bandwidths();
    agc_crcf_reset(agc_);
    // Samples left here would otherwise be played into the next message, as demodulate empties the
    // replay before it takes new input.
    replay_index_ = 0;
    replay_.clear();
    eom_window_.clear();
    deinterleaved_.clear();
    correlator_.reset();
    eom_waiting_ = false;
    eom_wait_count_ = 0;
    pattern_delivered_ = false;
    state_ = state_hunting;
    rate_index_ = ms110a_no_rate;
    ncoh_.detected = false;
    pending_.active = false;
    pending_.samples.clear();
    coherent_awake_ = 0;
    ULOG_DEBUG("=============== EOM");
}
