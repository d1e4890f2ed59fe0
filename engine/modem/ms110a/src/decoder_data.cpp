// The symbol level (timing, carrier, equalisers) and receive states 2
// (data) and 3 (probe): demodulation, deinterleaving and decoding, the
// known-symbol checks and the end-of-message rules.

#include <algorithm>
#include <complex>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include <liquid/liquid.h>

#include "bus/log.h"
#include "log_text.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/rate_table.h"
#include "ms110a/symbols.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {
constexpr int64_t status_period = 600;   // symbols between periodic records
constexpr float probe_error_limit = 1.5f;
constexpr double maximum_ber = 0.5;
constexpr double maximum_chip_error_rate_75 = 0.3;
constexpr unsigned zero_run_limit = 18;
constexpr unsigned eom_wait_limit = 200;
constexpr uint32_t eom_pattern = 0x4B65A5B2;
constexpr size_t eom_pattern_bytes = 4;
// A fade can spoil the end pattern and the transmitter's flush zeros behind
// it. Bytes that read as the pattern with the flush's zeros behind them are
// the message's end and not data, with what follows them: the pattern one
// bit off, or up to this many bits off where the decoder was not sure of
// each of those bits (a fade's wrong bits: on two paths fading at 1 Hz ends
// were read as 39 65 A5 B2 and E9 65 A5 B2). Bits it was sure of are what
// was sent: text comes within two bits of the pattern ("Ke%2", 4B 65 25 32;
// "Keer" within four) and is the message's own. Two whole bytes are no
// reading: "Ke" are the pattern's first two.
constexpr int spoilt_end_wrong_bits = 4;
constexpr int sure_end_wrong_bits = 1;
// Set bits the flush's zeros may hold where the decoder was sure of them
// (a fade's bursts between the pattern and the zero run, bits it was not
// sure of, are the flush's too).
constexpr size_t spoilt_flush_bits = 4;
// The flush read behind a spoilt pattern that ends the message without a
// zero run: as many zero bytes as the transmitter sends behind its pattern
// at the least (18), within spoilt_flush_bits.
constexpr size_t flush_bytes_behind_pattern = zero_run_limit;
// How far behind the pattern the run may start: the flush's first bytes
// read as zeros can lie between a fade's bursts (1200 bps on two paths at
// 1 Hz: E9 65 A5 B2, 5 zeros, 19 stray bytes, then the run).
constexpr size_t spoilt_flush_reach = zero_run_limit + 12;
// Bytes the receiver holds back from the client until they cannot be the
// message's end: a spoilt pattern, its spoilt flush and the zero run.
constexpr size_t end_hold_bytes = eom_pattern_bytes + spoilt_flush_reach + zero_run_limit;
constexpr int exceptional_after_short = 44;
constexpr int exceptional_after_long = 359;
constexpr int rate_index_75 = 7;
constexpr int dibits_75[4] = {0, 1, 3, 2};

// The data gate (data_holds_up): the share of the soft bits' confidence that
// the decoded bits, coded again, contradict. Soft bits of no code give 0.14,
// a short block read across two of the transmitter's 0.09 to 0.12. Good
// data on the bench's fading rows stays below 0.02 per long block (4.8 s;
// 0.028 at 75 bps). Short blocks (0.6 s) of good data reach 0.056 alone in
// a 1 Hz fade and 0.031 to 0.042 three in a row (2400 bps, 5 ms / 1 Hz),
// never four in a row above 0.035. A 2400 bps long
// message acquired on the wrong timing and read at BER 0.26 gave 0.031 to
// 0.045 in every block. A short message whose only block a fade spoilt
// (BER 0.1 to 0.4) gives 0.026 to 0.07, as much as a faded block of a good
// message: this gate cannot tell them apart, the decoder's own expected
// share of wrong bits can (held_error_limit).
constexpr double contradiction_limit_long = 0.03;
constexpr double contradiction_limit_short = 0.035;
constexpr double contradiction_limit_75 = 0.04;
constexpr double first_block_contradiction_limit = 0.075;
// Blocks over the limit in a row that end the message. At short interleave
// the refused blocks wait, undelivered, for a block that passes: a fade
// gives way to the message again, while noise after a message whose end
// pattern was lost goes on failing.
constexpr unsigned garbage_blocks_long = 1;
constexpr unsigned garbage_blocks_short = 4;
// The decoder's own expected share of wrong bits in a decoding (its
// reliability, see ms110a_fec::agreement): at short interleave, 1200 bps
// 60-byte messages on two paths 2 ms apart fading at 1 Hz, 11 dB, whose
// only block a fade spoilt (0.12 to 0.41 of their bits wrong) gave 0.018
// to 0.14, faded whole ones at most 0.008; a long 600 bps message's first
// block 0.031 (a few bits wrong), later blocks of good messages up to 0.1.
// Those go on after the block, a spoilt short message does not.
constexpr double held_error_limit = 0.01;
// Decodings held in a row before the message is given up: a fade over
// 2.4 s at short interleave.
constexpr unsigned held_decodings_limit = 4;
// A short block held at a message's end that the loss of its signal
// explains: it contradicts its soft bits' confidence this many times as
// much as the message's blocks before it did on average (or as this floor,
// where they were cleaner).
constexpr double weaker_check_factor = 3.0;
constexpr double weaker_check_floor = 0.002;
// Zero bytes at the end of a decoding that show the message's end: the
// end pattern's padding and a whole block of zeros follow every message.
constexpr size_t end_zero_bytes = 4;
// Digitally silent symbols in a row that end a short-interleave message
// (0.1 s; see next_data_phase_symbol).
constexpr uint32_t short_silence_limit = 240;

// Tribit steps between the points of the rate's data constellation:
// 8-PSK at 2400 bps, QPSK (tribits 0, 2, 4, 6) at 1200 bps, BPSK (0, 4) below.
int constellation_step(int rate_index) {
    if (rate_index == 1 || rate_index == 2) return 1;
    if (rate_index == 3 || rate_index == 8) return 2;
    return 4;
}

// Decisions further than this fraction of the way to the decision boundary
// (in angle) are fed back but not trained on. Training on every decision
// made the taps follow the noise: 2400 bps on a fixed path at 10 dB lost
// 2.5 x in BER against training on these alone, while the 2 ms / 1 Hz
// fading rows, the 1 ms echo and the lower rates on a fixed path stay as
// good or get better.
constexpr float confident_decision_fraction = 0.5f;

int chip_75(bool exceptional, int index, int j) {
    return ms110a_walsh_rake::pattern_sign(exceptional, index, j) > 0 ? 0 : 4;
}

// Soft bits from the 75 bps pattern log-likelihoods: about 8 per unit
// (the correlator's neighbouring half-chip delays share their noise, so its
// metrics overstate their confidence).
constexpr float soft_per_log_likelihood_75 = 8.0f;
// Mean correlator quality of eight 75 bps symbols that shows the signal:
// noise gives 0.16 (standard deviation 0.06 over eight), a signal at 1 dB
// over 0.75.
constexpr unsigned rake_evidence_span = 8;
constexpr float rake_signal_quality = 0.45f;

uint8_t soft_bit_75(float log_likelihood_ratio) {
    return static_cast<uint8_t>(std::clamp(127.5f + soft_per_log_likelihood_75 * log_likelihood_ratio, 0.0f, 255.0f));
}

using lcf = liquid_float_complex;

bool asynchronous_mode(int data_mode) {
    return data_mode == ms110a_fec::async_ascii_lsb || data_mode == ms110a_fec::async_ascii_msb;
}
}  // namespace

// --- Symbol level ---

int mil_std_188_110a_decoder::equalize(cf x, cf& y) {
    cf out[4];
    unsigned written = 0;
    symsync_crcf_execute(symsync_, reinterpret_cast<lcf*>(&x), 1, reinterpret_cast<lcf*>(out), &written);
    int produced = 0;
    for (unsigned k = 0; k < written; ++k) {
        cf z;
        nco_crcf_step(carrier_);
        nco_crcf_mix_down(carrier_, out[k], reinterpret_cast<lcf*>(&z));
        rake_.push(z);
        silent_samples_ = z == cf{} ? silent_samples_ + 1 : 0;
        switch (equalizer_kind_) {
        case equalizer_rls:
            eqrls_cccf_push(eqrls_, z);
            break;
        case equalizer_dfe:
            dfe_->push(z);
            if (block_) block_->push(z);
            break;
        default:
            eqlms_cccf_push(eqlms_, z);
            break;
        }
        if ((++output_toggle_ & 1u) == 0) continue;
        ++status_.total_syms;
        switch (equalizer_kind_) {
        case equalizer_rls:
            eqrls_cccf_execute(eqrls_, reinterpret_cast<lcf*>(&y));
            break;
        case equalizer_dfe:
            y = dfe_->execute();
            break;
        default:
            eqlms_cccf_execute(eqlms_, reinterpret_cast<lcf*>(&y));
            break;
        }
        ++produced;
    }
    return produced;
}

void mil_std_188_110a_decoder::train_equalizer(cf reference, cf y) {
    switch (equalizer_kind_) {
    case equalizer_rls:
        eqrls_cccf_step(eqrls_, reference, y);
        break;
    case equalizer_dfe:
        dfe_->update(reference, y);
        break;
    default:
        eqlms_cccf_step(eqlms_, reference, y);
        break;
    }
}

void mil_std_188_110a_decoder::ekf_update(float e) {
    ekf_.update(e);
    nco_crcf_set_frequency(carrier_, ekf_.frequency() / 2.0f);
    nco_crcf_set_phase(carrier_, ekf_.phase());
}

bool mil_std_188_110a_decoder::carrier_lost() {
    const bool carrier_failed = carrier_check_.check(ekf_.frequency() / 2.0f);
    status_.fer = carrier_check_.frequency_error_hz();
    if (!carrier_failed && !lock_.lost()) return false;
    loss_handling();
    return true;
}

void mil_std_188_110a_decoder::loss_handling() {
    signal_lost_ = true;
    if (lock_.lost()) {
        ULOG_DEBUG("================ LOCK LOST ================");
        end_of_message("EOM (LOCK)");
    } else {
        ULOG_DEBUG("================ DCD LOST ================");
        end_of_message("EOM (DCD)");
    }
}

void mil_std_188_110a_decoder::wait_for_loss() {
    ULOG_DEBUG("EOM correlator detected, waiting for loss of lock");
    eom_waiting_ = true;
    eom_wait_count_ = 0;
    // The signal is meant to go now: no fade to wait out.
    lock_.set_coherence_run(closing_run_);
}

void mil_std_188_110a_decoder::periodic_status(std::vector<ms110a_rx_status>& status) {
    if (status_.total_syms % status_period != 0) return;
    status_.rate_index = static_cast<uint32_t>(rate_index_);
    status_.long_interleave = long_interleave_ ? 1 : 0;
    status_.status = "RECEIVE";
    status_.eom = false;
    status.push_back(status_);
}

bool mil_std_188_110a_decoder::next_data_phase_symbol(cf x, cf& y, int32_t& scrambler_value,
                                                      std::vector<ms110a_rx_status>& status) {
    if (equalize(x, y) != 1) return false;
    // Digital silence: a receiver's input always carries some noise unless
    // it is muted (while this station transmits) or its sound stalled. The
    // block equaliser puts out nothing while it has no signal to fit, so
    // the lock monitor saw no evidence either way, and a message muted for
    // seconds went on with the gap decoded as data. At long interleave
    // silence as long as the monitor's run ends the message, as a signal
    // lost in noise would (shorter gaps are bridged by the code). A short
    // block (0.6 s) with a part of it silent decodes to garbage, so there
    // the message ends before the block the silence began in comes out.
    silent_symbols_ = silent_samples_ >= static_cast<unsigned>(samples_per_symbol) ? silent_symbols_ + 1 : 0;
    const uint32_t silence_limit = long_interleave_ ? lock_.run() : std::min(lock_.run(), short_silence_limit);
    if (silent_symbols_ >= silence_limit) lock_.signal_evidence(false, lock_.run());
    periodic_status(status);
    scrambler_.next(scrambler_value);
    return true;
}

double mil_std_188_110a_decoder::ber_update(int errors) {
    const uint8_t count = static_cast<uint8_t>(std::clamp(errors, 0, 255));
    ber_sum_ -= ber_window_[ber_next_];
    ber_window_[ber_next_] = count;
    ber_sum_ += count;
    ber_next_ = (ber_next_ + 1) % ber_window_.size();
    return static_cast<double>(ber_sum_) / static_cast<double>(ber_window_.size());
}

// --- Data state ---

void mil_std_188_110a_decoder::data_step(int data_mode, cf x, std::vector<uint8_t>& bytes,
                                         std::vector<ms110a_rx_status>& status,
                                         std::vector<cf>& symbols) {
    if (block_data()) {
        block_data_step(data_mode, x, bytes, status, symbols);
        return;
    }
    cf y;
    int32_t s = 0;
    if (!next_data_phase_symbol(x, y, s, status)) return;
    const cf descrambled = y * std::conj(ms110a_point(s));
    symbols.push_back(descrambled);
    if (rate_index_ == rate_index_75 && equalizer_kind_ == equalizer_dfe) {
        walsh_rake_step(data_mode, s, bytes);
        return;
    }

    uint8_t soft[3] = {};
    unsigned soft_count = 0;
    unsigned u = 0;
    float e = 0.0f;
    int chip = -1;
    const lcf input = descrambled;
    // Soft bits, in the demodulator's order, and the phase error.
    auto soft_decision = [&](modemcf_s* modem, unsigned bits) {
        modemcf_demodulate_soft(modem, input, &u, soft);
        soft_count = bits;
        e = modemcf_get_demodulator_phase_error(modem);
    };
    switch (rate_index_) {
    case 1:
    case 2:
        status_.total_bits += 2;
        soft_decision(psk8_, 3);
        break;
    case 3:
    case 8:
        status_.total_bits += 2;
        soft_decision(qpsk_, 2);
        break;
    case rate_index_75: {
        if (equalizer_kind_ != equalizer_dfe) {
            // Decision-directed training on the scrambled 8-PSK symbol.
            modemcf_demodulate(psk8_, y, &u);
            cf decision;
            modemcf_get_demodulator_sample(psk8_, reinterpret_cast<lcf*>(&decision));
            train_equalizer(decision, y);
        }
        status_.total_bits += 1;
        modemcf_demodulate(bpsk_, input, &u);
        chip = 4 * static_cast<int>(gray_decode(u));
        e = modemcf_get_demodulator_phase_error(bpsk_);
        break;
    }
    default:
        status_.total_bits += 1;
        soft_decision(bpsk_, 1);
        break;
    }

    ekf_update(e);
    if (equalizer_kind_ == equalizer_dfe) {
        // The decision-feedback equaliser learns from the data symbols it
        // decided with confidence, in the constellation the rate uses, and
        // cancels the echoes of every decision. At 75 bps the chips are decided at an SNR far too low for that
        // training: there the taps keep what the preamble taught them.
        const cf decision = data_decision(descrambled, s);
        if (rate_index_ == rate_index_75) {
            dfe_->decide(decision);
            // The coherence is measured per 32-chip symbol (add_chip_75).
            chip_received_[chip_count_] = dfe_->feedforward_output() * std::conj(ms110a_point(s));
        } else {
            const float half_step = static_cast<float>(constellation_step(rate_index_)) *
                                    std::numbers::pi_v<float> / 8.0f;
            if (std::abs(std::arg(y * std::conj(decision))) < confident_decision_fraction * half_step)
                train_equalizer(decision, y);
            else
                dfe_->decide(decision);
            update_dfe_coherence(decision);
        }
    } else {
        lock_.update(std::abs(descrambled), e);
    }
    if (carrier_lost()) return;

    if (chip >= 0) {
        add_chip_75(data_mode, chip, bytes);
    } else {
        for (unsigned i = 0; i < soft_count && state_ != state_finish; ++i)
            push_soft_bit(data_mode, soft[i], bytes);
    }
    if (state_ == state_finish || rate_index_ == rate_index_75) return;
    if (++data_position_ == data_symbols_) probe_entry();
}

bool mil_std_188_110a_decoder::update_dfe_coherence(cf symbol) {
    // Measured on the feed-forward part against the symbol: the feedback
    // section alone, fed with its own decisions, can go on producing a
    // clean constellation after the signal has gone.
    const cf received = dfe_->feedforward_output() * coherence_scale_;
    return lock_.update(std::abs(received), std::arg(received * std::conj(symbol)));
}

mil_std_188_110a_decoder::cf mil_std_188_110a_decoder::data_decision(cf descrambled, int32_t s) const {
    const int step = constellation_step(rate_index_);
    const float angle = static_cast<float>(step) * std::numbers::pi_v<float> / 4.0f;
    const int k = static_cast<int>(std::lround(std::arg(descrambled) / angle));
    return ms110a_point(s + ((k * step) % 8 + 8) % 8);
}

double mil_std_188_110a_decoder::soft_per_log_likelihood() const {
    return rate_index_ == rate_index_75 ? soft_per_log_likelihood_75 : block_soft_per_log_likelihood;
}

bool mil_std_188_110a_decoder::push_soft_bit(int data_mode, uint8_t soft,
                                             std::vector<uint8_t>& bytes) {
    ++block_soft_bits_;
    if (deinterleaver_.push(soft, deinterleaved_) != 1) return false;
    block_soft_bits_ = 0;
    decoded_.clear();
    const bool iterated = iterative();
    fec_.set_reliability(vouching_needed() && !iterated ? soft_per_log_likelihood() : 0.0);
    fec_.decode(deinterleaved_, decoded_);
    ms110a_fec::agreement a = fec_.take_agreement();
    if (iterated) a = gate_agreement_;
    vouching v = vouching::drop;
    switch (data_gate(a)) {
    case gate_verdict::passes:
        v = vouch_for_decoding(a);
        break;
    case gate_verdict::refused:
        // Its end pattern or the zeros behind it show the message's own
        // signal, whatever its soft bits say: judged as a block that passed.
        v = shows_message_end(data_mode) ? vouch_for_decoding(a) : hold_refused();
        break;
    case gate_verdict::garbage:
        break;
    }
    if (v == vouching::drop) {
        // The bytes of this decoding, and any held back, are dropped with
        // the message.
        end_of_message("EOM (BER)");
        return true;
    }
    if (v == vouching::hold) return true;
    // (A block too short for a decoding of its own releases nothing.)
    message_released_ = message_released_ || !decoded_.empty() || !held_.empty();
    if (!held_.empty()) {
        handle_decoded_bytes(data_mode, held_, bytes);
        held_.clear();
    }
    if (state_ != state_finish) handle_decoded_bytes(data_mode, decoded_, bytes);
    if (!decoded_.empty()) note_decoding_check(a);
    close_on_held_pattern(data_mode, bytes);
    return true;
}

void mil_std_188_110a_decoder::note_decoding_check(const ms110a_fec::agreement& a) {
    if (latest_check_ >= 0.0) {
        earlier_check_sum_ += latest_check_;
        ++earlier_checks_;
    }
    latest_check_ = a.windows == 0 ? -1.0 : a.contradicted / std::max(a.confidence, 1e-9);
    latest_decoding_symbol_ = status_.total_syms;
}

namespace {

// Whether `bits` (whole bytes, most significant bit first) hold the end of
// the pattern, at least its last byte, then nothing but zeros to their end,
// at least the transmitter's 144 flush bits, with one wrong bit at most.
bool ends_in_held_pattern(const std::vector<uint8_t>& bytes) {
    constexpr int flush_bits = 144;
    const int total = static_cast<int>(bytes.size()) * 8;
    const auto bit = [&](int i) { return (bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1; };
    for (int end = 8; end + flush_bits <= total; ++end) {
        int wrong = 0;
        for (int i = std::max(0, end - 32); i < end; ++i) {
            wrong += bit(i) != static_cast<int>((eom_pattern >> (end - 1 - i)) & 1u);
        }
        for (int i = end; i < total && wrong <= 1; ++i) wrong += bit(i);
        if (wrong <= 1) return true;
    }
    return false;
}

}  // namespace

void mil_std_188_110a_decoder::close_on_held_pattern(int data_mode, std::vector<uint8_t>& bytes) {
    // The decoder hands out a window's bits only once 104 more have come,
    // so a block's last bits wait for the next block. Behind its end
    // pattern a message has only the 144 flush bits and the zeros up to
    // its block's end, and no next block comes: when the pattern ends in
    // those last bits it would never be read, the message never closed
    // and its last bytes joined to whatever the receiver heard next. When
    // the held bits, decoded to their end, are the pattern's end and the
    // flush, they go the way of every decoding.
    if (state_ == state_finish || eom_waiting_ || !standard_eom_) return;
    std::vector<uint8_t> rest;
    if (fec_.decode_rest(deinterleaved_, rest) != 0 || !ends_in_held_pattern(rest)) return;
    deinterleaved_.clear();
    handle_decoded_bytes(data_mode, rest, bytes);
    if (state_ == state_finish || eom_waiting_) return;
    // A pattern a bit off, then the flush to the end: the flush is one
    // zero short of a run, and no more comes.
    ULOG_DEBUG("EOM detected (flush after a spoilt pattern)");
    zero_run_ = std::min<unsigned>(zero_run_, zero_run_limit) + 1;
    drop_spoilt_end(data_mode);
    end_of_message("EOM (ZEROS)");
}

bool mil_std_188_110a_decoder::vouching_needed() const {
    return block_kind_ && ber_eom_ && !eom_waiting_ && !long_interleave_ && !message_released_;
}

mil_std_188_110a_decoder::vouching mil_std_188_110a_decoder::hold_refused() {
    // Held from the message's start, it counts towards the fade that the
    // message is given up after, as a doubtful decoding does.
    if (!message_released_ && ++held_decodings_ > held_decodings_limit) return vouching::drop;
    held_.insert(held_.end(), decoded_.begin(), decoded_.end());
    return vouching::hold;
}

bool mil_std_188_110a_decoder::shows_message_end(int data_mode) {
    if (eom_waiting_) return false;
    // A zero run that ends the message: the transmitter's flush.
    unsigned run = zero_run_;
    for (const std::vector<uint8_t>* part : {&held_, &decoded_}) {
        for (uint8_t b : *part) {
            run = b != 0 ? 0 : run + 1;
            if (zeros_eom_ && run > zero_run_limit) return true;
        }
    }
    if (!standard_eom_) return false;
    // The pattern, with one wrong bit at most, read on from the bits
    // already delivered, at any bit (the asynchronous modes frame their
    // characters anywhere).
    const bool asynchronous = asynchronous_mode(data_mode);
    uint32_t bits = asynchronous ? eom_bits_ : 0;
    int count = asynchronous ? eom_bit_count_ : 0;
    bool found = false;
    const auto read = [&](uint8_t b) {
        for (int i = 7; i >= 0; --i) {
            bits = (bits << 1) | ((b >> i) & 1u);
            found |= ++count >= 32 && std::popcount(bits ^ eom_pattern) <= 1;
        }
    };
    if (!asynchronous) std::for_each(eom_window_.begin(), eom_window_.end(), read);
    count = std::min(count, 31);   // those bits were searched as they came
    std::for_each(held_.begin(), held_.end(), read);
    std::for_each(decoded_.begin(), decoded_.end(), read);
    if (found) return true;
    // Or its end in the bits the decoder still holds back (see
    // close_on_held_pattern).
    std::vector<uint8_t> rest;
    return fec_.decode_rest(deinterleaved_, rest) == 0 && ends_in_held_pattern(rest);
}

mil_std_188_110a_decoder::vouching mil_std_188_110a_decoder::vouch_for_decoding(const ms110a_fec::agreement& a) {
    if (a.measured_bits == 0) return vouching::deliver;   // not measured: no judgement asked for
    const bool doubtful = a.expected_errors > held_error_limit * a.measured_bits;
    if (doubtful) {
        // A message's first decoding, or one after it while the fade lasts.
        if (++held_decodings_ > held_decodings_limit) return vouching::drop;
        held_.insert(held_.end(), decoded_.begin(), decoded_.end());
        return vouching::hold;
    }
    if (held_decodings_ == 0) return vouching::deliver;
    // The first decoding the decoder vouches for after held ones: the
    // message goes on past them when it ends in data, not in the zeros
    // behind every message's end.
    const bool ends_in_zeros =
        decoded_.size() >= end_zero_bytes &&
        std::all_of(decoded_.end() - static_cast<ptrdiff_t>(end_zero_bytes), decoded_.end(), [](uint8_t b) { return b == 0; });
    held_decodings_ = 0;
    return ends_in_zeros ? vouching::drop : vouching::deliver;
}

mil_std_188_110a_decoder::gate_verdict mil_std_188_110a_decoder::data_gate(const ms110a_fec::agreement& a) {
    if (a.windows == 0) return gate_verdict::passes;   // too few soft bits yet for a decoding
    const double contradicted = a.contradicted / std::max(a.confidence, 1e-9);
    // Measured on the soft bits of the block equaliser and the 75 bps
    // correlator only, and part of the BER rule; not while the message is
    // already closing on its end pattern.
    if (!block_kind_ || !ber_eom_ || eom_waiting_) return gate_verdict::passes;
    const bool first = decoded_blocks_++ == 0;
    // At short interleave a message's first block that is plainly not the
    // code ends it at once, unless the preamble was read whole: then the
    // message is there and its first block is more likely faded (both
    // paths 9 to 18 dB down over a 600 bps message's first 0.6 s lost it
    // whole), and it waits for the blocks after it.
    if (first && !long_interleave_ && contradicted > first_block_contradiction_limit && !preamble_whole_)
        return gate_verdict::garbage;
    const double limit = rate_index_ == rate_index_75 ? contradiction_limit_75
                         : long_interleave_           ? contradiction_limit_long
                                                      : contradiction_limit_short;
    garbage_blocks_ = contradicted > limit ? garbage_blocks_ + 1 : 0;
    const unsigned needed = long_interleave_ ? garbage_blocks_long : garbage_blocks_short;
    // The figures of a refused block, for tracing a message cut short.
    ULOG_DEBUG(ms110a_log_text("data check: decoding %u contradicts %.4f of the soft bits' confidence (limit %.3f), %u over it in a row",
                               decoded_blocks_, contradicted, limit, garbage_blocks_));
    if (garbage_blocks_ == 0) return gate_verdict::passes;
    return garbage_blocks_ < needed ? gate_verdict::refused : gate_verdict::garbage;
}

bool mil_std_188_110a_decoder::exceptional_symbol_75() {
    const int limit = long_interleave_ ? exceptional_after_long : exceptional_after_short;
    const bool exceptional = exceptional_counter_ == limit;
    exceptional_counter_ = exceptional ? 0 : exceptional_counter_ + 1;
    return exceptional;
}

void mil_std_188_110a_decoder::walsh_rake_step(int data_mode, int32_t scrambler_value,
                                               std::vector<uint8_t>& bytes) {
    // The carrier keeps the frequency it had at data entry: the correlator
    // needs no phase, and chip decisions at these SNRs would only pull it.
    if (status_.total_bits == 0) {
        // The preamble's coherence says little about a channel the
        // correlator copes with (an echo beyond the equaliser's reach can
        // have declared the lock lost already): watch its own quality.
        lock_.clear();
        lock_.arm();
        rake_evidence_ = 0.0f;
        rake_evidence_symbols_ = 0;
    }
    status_.total_bits += 1;
    rake_.chip(ms110a_point(scrambler_value));
    if (++chip_count_ == 32) {
        chip_count_ = 0;
        rake_.end_symbol(exceptional_symbol_75() ? ms110a_walsh_rake::exceptional_set : ms110a_walsh_rake::normal_set);
    }
    ms110a_walsh_rake::decision d;
    while (state_ != state_finish && rake_.next(d)) {
        if (d.set == ms110a_walsh_rake::preamble_set) continue;   // the preamble's last block
        // The coherence per chip is the symbol's quality, entered for each
        // of its 32 chips so that the monitor's spans stay in symbols.
        for (int j = 0; j < 32; ++j) lock_.update(d.quality, 0.0f);
        // The quality of single symbols on noise reaches 0.7 now and then,
        // enough to keep the coherence from staying low; eight together
        // (0.1 s) stay far below a signal's.
        rake_evidence_ += d.quality;
        if (++rake_evidence_symbols_ == rake_evidence_span) {
            lock_.signal_evidence(rake_evidence_ / rake_evidence_span > rake_signal_quality, 32 * rake_evidence_span);
            rake_evidence_ = 0.0f;
            rake_evidence_symbols_ = 0;
        }
        status_.ber = ber_update(d.chip_errors);
        status_.bit_errors += static_cast<uint64_t>(d.chip_errors);
        const auto& m = d.metric;
        // Pattern index -> dibit 0 1 3 2: the first bit is set for 2 and 3,
        // the second for 1 and 2.
        const float first = std::max(m[2], m[3]) - std::max(m[0], m[1]);
        const float second = std::max(m[1], m[2]) - std::max(m[0], m[3]);
        bool block_done = push_soft_bit(data_mode, soft_bit_75(first), bytes);
        if (state_ != state_finish) block_done |= push_soft_bit(data_mode, soft_bit_75(second), bytes);
        if (block_done && state_ != state_finish && status_.ber / 32.0 > maximum_chip_error_rate_75 && ber_eom_)
            end_of_message("EOM (BER)");
    }
    if (state_ != state_finish) carrier_lost();
}

void mil_std_188_110a_decoder::add_chip_75(int data_mode, int chip, std::vector<uint8_t>& bytes) {
    chips_[chip_count_++] = chip;
    if (chip_count_ < 32) return;
    chip_count_ = 0;
    const bool exceptional = exceptional_symbol_75();
    int errors = 0;
    const int index = decide_walsh_75(exceptional, chips_.data(), errors);
    if (equalizer_kind_ == equalizer_dfe) {
        // Chip by chip, noise that decided the chips would look coherent;
        // against the decided 32-chip pattern it does not.
        cf correlation = 0.0f;
        for (int j = 0; j < 32; ++j)
            correlation += chip_75(exceptional, index, j) == 0 ? chip_received_[j] : -chip_received_[j];
        const cf mean = correlation * (coherence_scale_ / 32.0f);
        for (int j = 0; j < 32; ++j) lock_.update(std::abs(mean), std::arg(mean));
    }
    status_.ber = ber_update(errors);
    status_.bit_errors += static_cast<uint64_t>(errors);
    const int dibit = dibits_75[index];
    bool block_done = push_soft_bit(data_mode, (dibit & 2) ? 255 : 0, bytes);
    if (state_ != state_finish) block_done |= push_soft_bit(data_mode, (dibit & 1) ? 255 : 0, bytes);
    // The window holds wrong chips per 32-chip symbol here, not wrong bits
    // per known symbol: compare the chip error rate, with a limit that
    // noise reaches (about 13 of 32 chips wrong against the best pattern)
    // and a signal that still decodes does not.
    const double chip_error_rate = status_.ber / 32.0;
    if (block_done && state_ != state_finish && chip_error_rate > maximum_chip_error_rate_75 && ber_eom_)
        end_of_message("EOM (BER)");
}

int mil_std_188_110a_decoder::decide_walsh_75(bool exceptional, const int chips[32], int& errors) {
    int best = 0;
    int best_score = 0;
    for (int i = 0; i < 4; ++i) {
        int score = 0;
        for (int j = 0; j < 32; ++j) score += chips[j] == chip_75(exceptional, i, j) ? 1 : -1;
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    errors = 0;
    for (int j = 0; j < 32; ++j) errors += chips[j] != chip_75(exceptional, best, j) ? 1 : 0;
    return best;
}

// --- Probe state ---

void mil_std_188_110a_decoder::probe_entry() {
    state_ = state_probe;
    known_position_ = 0;
    known_buffer_.clear();
    frame_formatter_.probe(known_buffer_);
    ekf_.inflate();
    slip_.start_probe(known_symbols_);
}

void mil_std_188_110a_decoder::probe_step(cf x, std::vector<ms110a_rx_status>& status,
                                          std::vector<cf>& symbols) {
    cf y;
    int32_t s = 0;
    if (!next_data_phase_symbol(x, y, s, status)) return;
    const int known = known_position_ < static_cast<int>(known_buffer_.size())
                          ? known_buffer_[known_position_]
                          : 0;
    const cf reference = ms110a_point(s + known);
    const cf z = y * std::conj(reference);
    float e = std::arg(z);
    if (known_position_ >= known_symbols_ / 2 && slip_.add(z)) {
        const float slip = slip_.evaluate();
        if (slip != 0.0f) {
            ekf_.correct_phase(slip);
            nco_crcf_set_phase(carrier_, ekf_.phase());
            e -= slip;
        }
    }
    e = std::clamp(e, -probe_error_limit, probe_error_limit);
    train_equalizer(reference, y);

    const cf descrambled = y * std::conj(ms110a_point(s));
    symbols.push_back(descrambled);
    float check_error = 0.0f;
    if (probe_ends_message(descrambled, known, check_error)) return;

    ekf_update(e);
    if (equalizer_kind_ == equalizer_dfe)
        update_dfe_coherence(reference);
    else
        lock_.update(std::abs(descrambled), check_error);
    if (carrier_lost()) return;
    if (++known_position_ == known_symbols_) {
        state_ = state_data;
        data_position_ = 0;
        known_buffer_.clear();
    }
}

bool mil_std_188_110a_decoder::probe_ends_message(cf descrambled, int known, float& phase_error) {
    unsigned u = 0;
    int value = 0;
    const lcf input = descrambled;
    if (rate_index_ == 3) {
        modemcf_demodulate(qpsk_, input, &u);
        value = 2 * static_cast<int>(gray_decode(u));
        phase_error = modemcf_get_demodulator_phase_error(qpsk_);
    } else {
        modemcf_demodulate(bpsk_, input, &u);
        value = 4 * static_cast<int>(gray_decode(u));
        phase_error = modemcf_get_demodulator_phase_error(bpsk_);
    }
    const int errors = std::popcount(static_cast<unsigned>((value ^ known) & 7));
    status_.ber = ber_update(errors);
    status_.bit_errors += static_cast<uint64_t>(errors);
    if (status_.ber > maximum_ber && ber_eom_) {
        // The known symbols no longer match: the signal has gone.
        signal_lost_ = true;
        end_of_message("EOM (BER)");
        return true;
    }
    return false;
}

// --- End of message ---

bool mil_std_188_110a_decoder::eom_match(const uint8_t window[4]) {
    const uint32_t bits = (static_cast<uint32_t>(window[0]) << 24) |
                          (static_cast<uint32_t>(window[1]) << 16) |
                          (static_cast<uint32_t>(window[2]) << 8) | window[3];
    // Only the pattern itself ends a message at once. With one wrong bit
    // allowed, 33 four-byte sequences ended it, about one random megabyte
    // in 120 was cut, and a resend of the same data at the same place every
    // time; a pattern a fade spoilt ends the message where the flush's
    // zeros behind it follow (ends_on_spoilt_pattern, drop_spoilt_end).
    return bits == eom_pattern;
}

namespace {

int bit_at(const std::vector<uint8_t>& bytes, size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

// Bits of each byte, by its index, that the decoder was not sure of.
using doubt_of = std::function<uint8_t(size_t)>;

bool doubted(const doubt_of& doubt, size_t i) { return ((doubt(i / 8) >> (7 - i % 8)) & 1) != 0; }

// Whether the 32 bits from bit `at` read as the pattern: within
// sure_end_wrong_bits, or within spoilt_end_wrong_bits where the decoder
// was not sure of each bit that differs. `wrong`: how many differ.
bool reads_as_pattern(const std::vector<uint8_t>& bytes, size_t at, const doubt_of& doubt, int& wrong) {
    const auto differs = [&](size_t i) {
        return bit_at(bytes, i) != static_cast<int>((eom_pattern >> (31 - (i - at))) & 1u);
    };
    wrong = 0;
    for (size_t i = at; i < at + 32; ++i) wrong += differs(i);
    if (wrong <= sure_end_wrong_bits) return true;
    if (wrong > spoilt_end_wrong_bits) return false;
    // Asked only here: the decoder works its doubts out when asked.
    for (size_t i = at; i < at + 32; ++i)
        if (differs(i) && !doubted(doubt, i)) return false;
    return true;
}

// Set bits from bit `from` to bit `end`: all of them, or with `doubt` only
// those the decoder was sure of.
size_t set_bits(const std::vector<uint8_t>& bytes, size_t from, size_t end, const doubt_of* doubt) {
    size_t set = 0;
    for (size_t i = from; i < end; ++i) set += bit_at(bytes, i) != 0 && (!doubt || !doubted(*doubt, i));
    return set;
}

// Where the message's end begins in `bytes` before a zero run that starts
// at byte `run_start`: the start (in bits) of the nearest reading of the
// pattern (reads_as_pattern) within spoilt_flush_reach of the run, with at
// most spoilt_flush_bits set bits the decoder was sure of between them;
// npos when none does. Behind a reading within sure_end_wrong_bits any
// bytes up to the run are the flush's: such a reading keeps A5 or B2 with
// its top bit, so it is never text, and the decoder's error there runs on
// into the flush, where it can be sure of wrong bits (600S on two paths
// fading at 1 Hz, 7 dB: 4B 65 A5 B0, then FD F9, then the run). The
// pattern stands at a byte boundary except in the asynchronous modes.
size_t spoilt_end_start(const std::vector<uint8_t>& bytes, size_t run_start, bool any_bit, const doubt_of& doubt) {
    const size_t end = run_start * 8;
    const size_t reach = (eom_pattern_bytes + spoilt_flush_reach) * 8;
    const size_t first = end > reach ? end - reach : 0;
    const size_t step = any_bit ? 1 : 8;
    size_t best = std::string::npos;
    int best_wrong = 33;
    // From the latest start back, so that of equally near readings the one
    // that keeps the most data wins.
    for (size_t at = end >= 8 ? end - 8 : 0; at + 1 > first; at -= step) {
        int wrong = 0;
        if (at + 32 <= bytes.size() * 8 && reads_as_pattern(bytes, at, doubt, wrong) && wrong < best_wrong &&
            (wrong <= sure_end_wrong_bits ||
             set_bits(bytes, at + 32, std::max(end, at + 32), &doubt) <= spoilt_flush_bits)) {
            best_wrong = wrong;
            best = at;
        }
        if (at < step) break;
    }
    return best;
}

// A reading of the pattern from bit `at` with the flush's zeros behind it
// (flush_bytes_behind_pattern of them, within spoilt_flush_bits), which
// ends the message without a zero run.
bool pattern_with_flush(const std::vector<uint8_t>& bytes, size_t at, const doubt_of& doubt, int& wrong) {
    const size_t flush_end = at + 32 + 8 * flush_bytes_behind_pattern;
    return flush_end <= bytes.size() * 8 && set_bits(bytes, at + 32, flush_end, nullptr) <= spoilt_flush_bits &&
           reads_as_pattern(bytes, at, doubt, wrong);
}

}  // namespace

void mil_std_188_110a_decoder::handle_decoded_bytes(int data_mode, const std::vector<uint8_t>& decoded,
                                                    std::vector<uint8_t>& out) {
    handle_bytes(data_mode, decoded, nullptr, out);
}

void mil_std_188_110a_decoder::handle_decoded_bytes(int data_mode, const std::vector<uint8_t>& decoded,
                                                    const std::vector<uint8_t>& doubtful_bits,
                                                    std::vector<uint8_t>& out) {
    handle_bytes(data_mode, decoded, &doubtful_bits, out);
}

uint8_t mil_std_188_110a_decoder::doubtful_bits(size_t undelivered_index) {
    const byte_origin& origin = undelivered_origin_[undelivered_index];
    return origin.number < 0 ? origin.doubt : fec_.doubtful_bits(static_cast<uint64_t>(origin.number));
}

void mil_std_188_110a_decoder::handle_bytes(int data_mode, const std::vector<uint8_t>& decoded,
                                            const std::vector<uint8_t>* doubt, std::vector<uint8_t>& out) {
    delivery_mode_ = data_mode;
    const bool asynchronous = asynchronous_mode(data_mode);
    latest_decoding_at_ = undelivered_.size();
    // The decoder numbers its bytes as they come; its next decodings
    // follow these.
    const uint64_t first_number = next_byte_number_;
    next_byte_number_ += decoded.size();
    const doubt_of doubt_at = [this](size_t i) { return doubtful_bits(i); };
    for (size_t k = 0; k < decoded.size(); ++k) {
        const uint8_t b = decoded[k];
        if (state_ == state_finish) return;
        if (zeros_eom_) {
            zero_run_ = b != 0 ? 0 : zero_run_ + 1;
            if (zero_run_ > zero_run_limit) {
                ULOG_DEBUG("EOM detected (zero run)");
                if (!eom_waiting_) drop_spoilt_end(data_mode);
                end_of_message("EOM (ZEROS)");
                return;
            }
        }
        if (eom_waiting_) {
            if (++eom_wait_count_ > eom_wait_limit) {
                ULOG_DEBUG(ms110a_log_text("EOM wait-for-LOS timeout after %u bytes, forcing EOM",
                                           eom_wait_count_));
                end_of_message("EOM (TIMEOUT)");
                return;
            }
            continue;
        }
        const byte_origin origin = doubt ? byte_origin{-1, k < doubt->size() ? (*doubt)[k] : uint8_t{0}}
                                         : byte_origin{static_cast<int64_t>(first_number + k), 0};
        if (asynchronous) {
            // Characters are framed at any bit, so the pattern is sought
            // at every bit; it never reaches the client.
            undelivered_.push_back(b);
            undelivered_origin_.push_back(origin);
            for (int i = 7; i >= 0; --i) {
                eom_bits_ = (eom_bits_ << 1) | ((b >> i) & 1u);
                eom_bit_count_ = std::min(eom_bit_count_ + 1, 32);
                if (!standard_eom_ || eom_bit_count_ < 32 || eom_bits_ != eom_pattern) continue;
                const size_t pattern_end = undelivered_.size() * 8 - static_cast<size_t>(i);
                cut_undelivered(data_mode, pattern_end >= 32 ? pattern_end - 32 : 0, out);
                wait_for_loss();
                return;
            }
            // (What follows a spoilt end in this decoding is waited out.)
            ends_on_spoilt_pattern(data_mode, doubt_at, out);
            continue;
        }
        eom_window_.push_back(b);
        if (eom_window_.size() == eom_pattern_bytes) {
            const uint8_t window[4] = {eom_window_[0], eom_window_[1], eom_window_[2], eom_window_[3]};
            if (standard_eom_ && eom_match(window)) {
                // Its first three bytes go out last, as the caller expects.
                release_undelivered(data_mode, undelivered_.size(), out);
                wait_for_loss();
                pattern_delivered_ = true;
                return;
            }
            eom_window_.pop_front();
        }
        undelivered_.push_back(b);
        undelivered_origin_.push_back(origin);
        ends_on_spoilt_pattern(data_mode, doubt_at, out);
    }
    // The bytes before this decoding go out, short of those that may yet
    // turn out to be a spoilt end.
    const size_t held = undelivered_.size() > end_hold_bytes ? undelivered_.size() - end_hold_bytes : 0;
    release_undelivered(data_mode, std::min(held, holds_latest_decoding() ? latest_decoding_at_ : held), out);
}

bool mil_std_188_110a_decoder::ends_on_spoilt_pattern(int data_mode, const std::function<uint8_t(size_t)>& doubt,
                                                      std::vector<uint8_t>& out) {
    if (!standard_eom_) return false;
    // The readings whose flush the newest byte completed: at any bit in the
    // asynchronous modes.
    const size_t newest_end = undelivered_.size() * 8;
    const size_t behind = 32 + 8 * flush_bytes_behind_pattern;
    if (newest_end < behind) return false;
    const size_t latest = newest_end - behind;
    const size_t earliest = asynchronous_mode(data_mode) ? (latest >= 7 ? latest - 7 : 0) : latest;
    for (size_t at = earliest; at <= latest; ++at) {
        int wrong = 0;
        if (!pattern_with_flush(undelivered_, at, doubt, wrong)) continue;
        ULOG_DEBUG(ms110a_log_text("end pattern read %d bits off with the flush behind it", wrong));
        cut_undelivered(data_mode, at, out);
        wait_for_loss();
        return true;
    }
    return false;
}

void mil_std_188_110a_decoder::drop_spoilt_end(int data_mode) {
    // The run's zeros, then the pattern and flush a fade spoilt before it.
    const size_t run = std::min<size_t>(zero_run_ - 1, undelivered_.size());
    const size_t run_start = undelivered_.size() - run;
    const size_t start = spoilt_end_start(undelivered_, run_start, asynchronous_mode(data_mode),
                                          [this](size_t i) { return doubtful_bits(i); });
    const size_t keep_bits = start != std::string::npos ? start : run_start * 8;
    end_cut_bits_ = keep_bits;
    ULOG_DEBUG(ms110a_log_text("end of message: %zu bytes of zero run and %zu bits of spoilt end pattern dropped",
                               run, run_start * 8 - keep_bits));
}

bool mil_std_188_110a_decoder::holds_latest_decoding() const {
    // At short interleave a block read after the signal stopped can pass
    // the data check on the message's last bits, which the decoder held
    // back for it: it waits until the message's end shows whether the stop
    // explains it. A long block that passes the check holds up. The block
    // equaliser's data reach the decoder only once a probe after them has
    // shown the signal, so none of its blocks is read after a stop.
    return !long_interleave_ && !block_data();
}

void mil_std_188_110a_decoder::release_undelivered(int data_mode, size_t count, std::vector<uint8_t>& out) {
    count = std::min(count, undelivered_.size());
    const bool ending = state_ == state_finish;
    size_t i = 0;
    while (i < count) {
        deliver_byte(data_mode, undelivered_[i++], out);
        if (!ending && state_ == state_finish) {
            // The garbage rule ended the message: nothing after it goes.
            forget_undelivered(undelivered_.size());
            return;
        }
    }
    forget_undelivered(i);
}

void mil_std_188_110a_decoder::cut_undelivered(int data_mode, size_t bits, std::vector<uint8_t>& out) {
    bits = std::min(bits, undelivered_.size() * 8);
    const size_t whole = bits / 8;
    const uint8_t partial = whole < undelivered_.size() ? undelivered_[whole] : 0;
    release_undelivered(data_mode, whole, out);
    for (size_t i = 0; i < bits % 8; ++i) async_deframe(data_mode, (partial >> (7 - i)) & 1u, out);
    forget_undelivered(undelivered_.size());
}

void mil_std_188_110a_decoder::forget_undelivered(size_t count) {
    count = std::min(count, undelivered_.size());
    undelivered_.erase(undelivered_.begin(), undelivered_.begin() + static_cast<ptrdiff_t>(count));
    undelivered_origin_.erase(undelivered_origin_.begin(), undelivered_origin_.begin() + static_cast<ptrdiff_t>(count));
    latest_decoding_at_ = latest_decoding_at_ > count ? latest_decoding_at_ - count : 0;
}

void mil_std_188_110a_decoder::release_at_end(std::vector<uint8_t>& out) {
    if (signal_lost_ && !eom_waiting_) decode_to_signal_end(out);
    if (eom_waiting_) {
        forget_undelivered(undelivered_.size());
        return;
    }
    if (stop_explains_latest_decoding()) {
        ULOG_DEBUG(ms110a_log_text("end of message: the last decoding (%zu bytes, data check %.4f against %.4f "
                                   "before) was read after the signal stopped, dropped",
                                   undelivered_.size() - latest_decoding_at_, latest_check_,
                                   earlier_check_sum_ / std::max(earlier_checks_, 1u)));
        end_cut_bits_ = std::min(end_cut_bits_, latest_decoding_at_ * 8);
    }
    cut_undelivered(delivery_mode_, end_cut_bits_, out);
    end_cut_bits_ = std::string::npos;
}

namespace {
// A soft bit that says nothing either way.
constexpr uint8_t erasure_soft_bit = 127;
// Erased pairs behind the block the signal ended in: the paths through
// them all lead back to the state the signal's last bits left, so that
// those bits are traced from it, not from the state a flush would leave.
constexpr size_t end_erasure_pairs = 48;
// A byte is the signal's where no more than this share of its coded bits
// came from erasures. Decoded with more, a byte comes out wrong now and
// then, though the decoder is sure of it: 2400L stopped in a block, 0.3 to
// 0.45 of each byte's coded bits erased, 8 of 555 bytes a bit wrong on two
// paths fading at 1 Hz, 20 dB, and some at 15 dB on a direct path.
constexpr double erased_share_limit = 0.25;
}  // namespace

void mil_std_188_110a_decoder::decode_to_signal_end(std::vector<uint8_t>& out) {
    if (!unconfirmed_.empty())
        ULOG_DEBUG(ms110a_log_text("end of message: the %zu data symbols after the last probe that showed the signal "
                                   "are no data",
                                   unconfirmed_.size()));
    unconfirmed_.clear();
    // A message whose first decodings still wait to be vouched for ends
    // without them, and so without what follows them.
    if (!block_data() || !deinterleaver_.configured() || !held_.empty()) return;
    std::vector<uint8_t> signal;
    if (!iteration_block_.empty()) held_soft_bits(signal);
    iteration_block_.clear();
    // Which coded bits are erasures, in coding order beside the soft bits:
    // the block the signal ended in is completed with erasures.
    const size_t copies = static_cast<size_t>(ms110a_repetition(rate_index_));
    std::vector<uint8_t> erased(deinterleaved_.size(), 0);
    if (block_soft_bits_ > 0 || !signal.empty()) {
        ms110a_deinterleaver places;
        places.init(long_interleave_, rate_index_);
        std::vector<uint8_t> flags;
        for (int i = 0; i < block_soft_bits_; ++i) places.push(0, flags);
        int complete = 0;
        for (uint8_t soft : signal) {
            places.push(0, flags);
            complete = deinterleaver_.push(soft, deinterleaved_);
        }
        while (complete == 0) {
            places.push(1, flags);
            complete = deinterleaver_.push(erasure_soft_bit, deinterleaved_);
        }
        erased.insert(erased.end(), flags.begin(), flags.end());
    }
    deinterleaved_.insert(deinterleaved_.end(), 2 * copies * end_erasure_pairs, erasure_soft_bit);
    erased.insert(erased.end(), 2 * copies * end_erasure_pairs, 1);
    block_soft_bits_ = 0;
    std::vector<uint8_t> decoded, rest;
    fec_.decode(deinterleaved_, decoded);
    if (fec_.decode_rest(deinterleaved_, rest) == 0) decoded.insert(decoded.end(), rest.begin(), rest.end());
    // The signal's bytes: up to the first that came too much from erasures.
    const size_t per_byte = 16 * copies;
    size_t keep = 0;
    for (; keep < decoded.size() && (keep + 1) * per_byte <= erased.size(); ++keep) {
        const auto first = erased.begin() + static_cast<ptrdiff_t>(keep * per_byte);
        const auto count = static_cast<size_t>(std::count(first, first + static_cast<ptrdiff_t>(per_byte), 1));
        if (static_cast<double>(count) > erased_share_limit * static_cast<double>(per_byte)) break;
    }
    decoded.resize(keep);
    deinterleaved_.clear();
    ULOG_DEBUG(ms110a_log_text("end of message: %zu bytes decoded from the signal up to its end", decoded.size()));
    // Through the end rules as any decoding; the message closes as it was
    // closing.
    const std::string stage = status_.state;
    state_ = state_data;
    handle_decoded_bytes(data_mode_, decoded, out);
    state_ = state_finish;
    status_.state = stage;
}

bool mil_std_188_110a_decoder::stop_explains_latest_decoding() const {
    if (!holds_latest_decoding() || latest_decoding_at_ >= undelivered_.size()) return false;
    // Only a message that ended on losing its signal; not one that closed
    // on its own end, nor one ended by hand.
    const std::string& stage = status_.state;
    if (stage != "EOM (LOCK)" && stage != "EOM (DCD)" && stage != "EOM (BER)") return false;
    // The signal went where the run of symbols that lost it began: within
    // or before the latest decoding's block.
    const int64_t gone_at = status_.total_syms - static_cast<int64_t>(lock_.run());
    if (gone_at >= latest_decoding_symbol_) return false;
    // And the block holds up worse than the message's blocks before it.
    if (latest_check_ < 0.0 || earlier_checks_ == 0) return false;
    const double earlier_mean = earlier_check_sum_ / earlier_checks_;
    return latest_check_ > weaker_check_factor * std::max(earlier_mean, weaker_check_floor);
}
