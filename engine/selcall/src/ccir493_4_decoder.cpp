// The receive side of ccir493_4_decoder: signal path, bit decisions, the
// phasing hunt, the word collector and the channel-activity detector. The
// call parser is in ccir493_4_call_parser.cpp.

#include "selcall/ccir493_4_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "bus/console.h"
#include "bus/log.h"
#include "bus/timer.h"
#include "decoder_internal.h"
#include "selcall/ccir493_4_code.h"
#include "two_tone_demodulator.h"

using namespace selcall::symbol;

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float mark_hz = 1870.0f;
constexpr float space_hz = 1700.0f;

constexpr int bits_per_word = 10;
constexpr int ring_words = ccir493_4_decoder::ring_bits / bits_per_word;
// Phasing as it arrives: direct 125 at the even places, the delayed
// 109 ... 104 at the odd places.
constexpr std::array<int, ring_words> phasing_template{125, 109, 125, 108, 125, 107,
                                                       125, 106, 125, 105, 125, 104};
constexpr int dots_word = 341;        // 1010101010 received from bit 0
constexpr int dots_word_other = 682;  // the same pattern one bit later

// The format is voted once this slot is written, from slots 1, 2, 4 and 6.
constexpr int format_vote_slot = 6;
constexpr int failed_words_end = 5;
constexpr int max_words = 398;

// Activity detector: Goertzel blocks of 16 ms (128 values at 8 kHz) at 50 Hz
// (the tone of a dot pattern at 100 Bd), compared with the mean of the last
// 100 blocks.
constexpr int activity_block_8k = 128;
constexpr float activity_tone_hz = 50.0f;
constexpr size_t activity_history = 100;
constexpr float activity_ratio_scale = 4.0f;
constexpr int activity_result = 2;
constexpr int activity_repeated_result = 5;
constexpr int activity_repeat_count = 2;

}  // namespace

ccir493_4_decoder::ccir493_4_decoder() {
    reset();
    threshold_factor.store(10.0f);
}

ccir493_4_decoder::~ccir493_4_decoder() = default;

float ccir493_4_decoder::tone_offset_hz() const {
    return demodulator_ ? demodulator_->tone_offset_hz() : 0.0f;
}

void ccir493_4_decoder::init(double frequency, int marker_shift, float sample_rate,
                             int samples_per_symbol, int param_a, int param_b) {
    // A second init starts over with a fresh signal path.
    if (samples_per_symbol < 2 || samples_per_symbol > max_chunk) {
        ULOG_ERROR("samples per symbol out of range: " << samples_per_symbol << ", using "
                                                       << max_chunk);
        samples_per_symbol = max_chunk;
    }
    if (!(sample_rate > 0.0f) || !std::isfinite(sample_rate)) {
        ULOG_ERROR("invalid sample rate " << sample_rate << ", using 8000");
        sample_rate = 8000.0f;
    }
    samples_per_symbol_ = samples_per_symbol;
    sample_rate_ = std::max(1, int(std::lround(sample_rate)));
    activity_block_ = std::max(8, int(std::lround(activity_block_8k * sample_rate / 8000.0f)));
    activity_buffer_.clear();
    activity_buffer_.reserve(size_t(2 * activity_block_));
    power_history_.clear();

    demodulator_ = std::make_unique<selcall::detail::two_tone_demodulator>();
    demodulator_->init(float(sample_rate), samples_per_symbol, mark_hz, space_hz);
    bus::console_out_printf("DEBUG: mark %f Hz, space %f Hz, %d tone offsets\n", mark_hz, space_hz,
                            demodulator_->offsets());
    bus::console_out_printf("DEBUG: tone correlator length %d\n", demodulator_->window_length());

    frequency_tag_ = frequency;
    // In unsigned arithmetic, so that no shift value is undefined.
    end_marker_ = int32_t(uint32_t(marker_shift) << 30);
    param_a_ = param_a;
    param_b_ = param_b;
    activity_enable.store(true);
    detections_ = 0;
    log_enabled = false;
    format_ = -1;
    words_[0] = 2;
    write_index_ = 1;
}

void ccir493_4_decoder::reset() {
    ring_.fill(0);
    ring_position_ = 0;
    words_.fill(0);
    soft_.fill({});
    tones_.fill({});
    direct_.fill(0);
    delayed_.fill(0);
    direct_count_ = 0;
    delayed_count_ = 0;
    failed_words_ = 0;
    words_since_phasing_ = 0;
    bit_counter_ = 0;
    accumulator_ = 0;
    words_[0] = 2;
    write_index_ = 1;
    marker_slot_ = -1;
    closing_word_ = -1;
    format_ = -1;
    subtype_ = -1;
    synchronised_ = 0;
}

void ccir493_4_decoder::queue_line(const std::string& text) {
    if (!log_enabled) return;
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "[FRQ " << frequency_tag_ << "][CCIR 493-4 SELCALL]: " << text;
    log_queue.push_back(line.str());
}

int ccir493_4_decoder::check_word(unsigned int word) {
    if (selcall::ccir493_4_receive_check(word)) return int(word);
    return int(word | 0x80000000u);
}

int ccir493_4_decoder::vote_format(int first, int second, int third, int fourth) {
    // A copy that failed its check (negative) is no vote: the filler of
    // three lost copies must not outvote the one that came through (the
    // parse still reads the call's first character from its two copies).
    const std::array<int, 4> copies{first, second, third, fourth};
    int best = -1;
    int best_count = 0;
    for (const int candidate : copies) {
        if (candidate < 0) continue;
        int count = 0;
        for (const int other : copies) count += other == candidate ? 1 : 0;
        // Strictly more: the earliest value wins a tie.
        if (count > best_count) {
            best = candidate;
            best_count = count;
        }
    }
    return best;
}

float ccir493_4_decoder::goertzel_power(int count, float frequency, int sample_rate,
                                        const float* values) {
    if (count <= 0 || sample_rate <= 0 || !values) return 0.0f;
    const int bin = int(frequency * float(count) / float(sample_rate) + 0.5f);
    const float omega = two_pi * float(bin) / float(count);
    const float cosine = std::cos(omega);
    const float coefficient = 2.0f * cosine;
    float s1 = 0.0f;
    float s2 = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float s = values[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const float real = cosine * s1 - s2;
    const float imaginary = std::sin(omega) * s1;
    return real * real + imaginary * imaginary;
}

int ccir493_4_decoder::work(const float* samples, const double* frequencies, int count) {
    if (count > max_chunk) {
        ULOG_ERROR("called with len=" << count << " (too long)");
        count = max_chunk;
    }
    if (!samples || count <= 0) return 0;
    if (!demodulator_) {
        ULOG_ERROR("called before init");
        return 0;
    }

    const bool activity_on = activity_enable.load();
    demodulator_->set_holding(synchronised_ != 0);
    unsigned int symbol_count = 0;
    for (int i = 0; i < count; ++i) {
        float d = 0.0f;
        selcall::detail::tone_reading symbol;
        if (demodulator_->push(samples[i], d, symbol) && symbol_count < symbols_.size()) {
            symbols_[symbol_count] = symbol.soft;
            symbol_tones_[symbol_count++] = symbol.tones;
        }
        if (activity_on) activity_buffer_.push_back(d);
    }

    const int activity = detect_activity();
    if (frequencies) frequency_tag_ = frequencies[0];
    int32_t seconds = 0;
    int32_t microseconds = 0;
    wall_clock_now(seconds, microseconds);
    receive_time_ = double(seconds) + double(microseconds) * 1e-6;

    bool phasing_or_word = false;
    int last = 0;
    for (unsigned int s = 0; s < symbol_count && s < symbols_.size(); ++s) {
        const int result = take_bit(symbols_[s] > 0.0f ? 1 : 0, symbols_[s], symbol_tones_[s]);
        // The rest of the chunk's symbols belong to no call.
        if (result == 1) return parse_call();
        if (result == 3) phasing_or_word = true;
        last = result;
    }
    if (phasing_or_word) return 3;
    if (last != 0) return last;
    if (activity != 0) return frequency_tag_ == 0.0 ? -1 : activity;
    return 0;
}

int ccir493_4_decoder::detect_activity() {
    if (!activity_enable.load() || activity_buffer_.size() < size_t(activity_block_)) return 0;
    const float power =
        goertzel_power(activity_block_, activity_tone_hz, sample_rate_, activity_buffer_.data());
    activity_buffer_.clear();
    power_history_.push_back(power);
    if (power_history_.size() <= activity_history) return 0;

    double sum = 0.0;
    for (const float p : power_history_) sum += p;
    const double mean = sum / double(power_history_.size());
    power_history_.pop_front();
    if (!(mean > 0.0)) return 0;
    if (double(power) / mean > double(threshold_factor.load()) * activity_ratio_scale) {
        ++detections_;
        return detections_ > activity_repeat_count ? activity_repeated_result : activity_result;
    }
    detections_ = 0;
    return 0;
}

int ccir493_4_decoder::decode(unsigned char bit) {
    // A bare bit is a clean one: one tone, the other silent.
    return take_bit(bit ? 1 : 0, bit ? 1.0f : -1.0f, 1.0f);
}

int ccir493_4_decoder::take_bit(int bit, float soft, float tones) {
    return synchronised_ ? collect(bit, soft, tones) : hunt(bit);
}

int ccir493_4_decoder::hunt(int bit) {
    ring_[size_t(ring_position_)] = static_cast<unsigned char>(bit);
    ring_position_ = (ring_position_ + 1) % ring_bits;

    int dot_words = 0;
    int direct_matches = 0;
    int delayed_matches = 0;
    for (int w = 0; w < ring_words; ++w) {
        unsigned int word = 0;
        for (int b = 0; b < bits_per_word; ++b) {
            word |= unsigned(ring_[size_t((ring_position_ + w * bits_per_word + b) % ring_bits)])
                    << b;
        }
        if (word == dots_word || word == dots_word_other) ++dot_words;
        const int checked = check_word(word);
        if (checked >= 0 && (checked & 0x7f) == phasing_template[size_t(w)]) {
            if (w % 2 == 0) {
                ++direct_matches;
            } else {
                ++delayed_matches;
            }
        }
    }
    // One match of each kind can be chance; two of one kind with one of
    // the other, or three delayed ones, cannot.
    if ((direct_matches >= 2 && delayed_matches >= 1) ||
        (direct_matches >= 1 && delayed_matches >= 2) || delayed_matches >= 3) {
        synchronised_ = 1;
        queue_line("PHASE SYNC DETECTED");
        accumulator_ = 0;
        format_ = -1;
        subtype_ = -1;
        words_since_phasing_ = 0;
        return 3;
    }
    return dot_words >= 2 ? 5 : 0;
}

int ccir493_4_decoder::collect(int bit, float soft, float tones) {
    accumulator_ |= uint32_t(bit) << bit_counter_;
    word_soft_[size_t(bit_counter_)] = soft;
    word_tones_[size_t(bit_counter_)] = tones;
    if (++bit_counter_ < bits_per_word) return 0;

    // After a completed call the index points past the buffer until the
    // parse resets it; a caller that keeps feeding bits overwrites the last
    // slot instead.
    const int i = std::min(write_index_, word_slots - 1);
    write_index_ = i;
    const int32_t word = check_word(accumulator_);
    words_[size_t(i)] = word;
    soft_[size_t(i)] = word_soft_;
    tones_[size_t(i)] = word_tones_;
    const int result = word >= 0 ? 3 : 0;
    accumulator_ = 0;
    bit_counter_ = 0;
    ++words_since_phasing_;

    if (format_ < 0) {
        if (i == format_vote_slot && locked_early()) return hunt_again();
        if (i == format_vote_slot) {
            // The format specifier is sent four times: direct and delayed in
            // the first pair, delayed in the next two.
            std::array<int, 4> copies{-1, -1, -1, -1};
            size_t passed = 0;
            for (const int slot : {1, 2, 4, 6}) {
                if (words_[size_t(slot)] >= 0) copies[passed++] = words_[size_t(slot)] & 0x7f;
            }
            const int format = vote_format(copies[0], copies[1], copies[2], copies[3]);
            queue_line("TYPE " + std::to_string(format));
            if (format != selective && format != test && format != own_selective &&
                format != own_test) {
                queue_line("TYPE IS UNKNOWN ");
                return hunt_again();
            }
            format_ = format;
        }
    }

    bool ended = false;
    if (format_ >= 0 && i > 3) {
        if (word < 0) {
            if (++failed_words_ >= failed_words_end) {
                queue_line("EOF");
                ended = true;
            }
        } else {
            const int32_t previous = words_[size_t(i - 1)];
            const int32_t before_pair = words_[size_t(i - 3)];
            const auto is = [](int32_t w, int symbol) { return w >= 0 && (w & 0x7f) == symbol; };
            const auto closes = [&](int symbol) {
                return is(word, symbol) && is(previous, symbol) && is(before_pair, symbol);
            };
            if (closes(eos) || closes(eos_ack)) {
                if (marker_slot_ < 0) closing_word_ = word;
                queue_line("EOF");
                ended = true;
            } else {
                failed_words_ = 0;
            }
        }
    }
    if (!ended && words_since_phasing_ > max_words) ended = true;
    if (ended) return end_call();

    advance_write_index();
    return result;
}

bool ccir493_4_decoder::locked_early() const {
    // The first pair after phasing holds the direct 125 or a delayed
    // phasing word where the two copies of the format belong, and neither
    // reads as a format: phasing was found one pair or more before its end
    // (a chance match in the noise before a short dot pattern can do that).
    const auto passed_as = [this](int slot, int low, int high) {
        const int32_t w = words_[size_t(slot)];
        return w >= 0 && (w & 0x7f) >= low && (w & 0x7f) <= high;
    };
    const auto format_at = [&](int slot) {
        return passed_as(slot, selective, selective) || passed_as(slot, test, test) ||
               passed_as(slot, own_selective, own_selective) || passed_as(slot, own_test, own_test);
    };
    const bool direct_phasing = passed_as(1, phasing_direct, phasing_direct);
    const bool delayed_phasing = passed_as(2, phasing_delayed.back(), phasing_delayed.front());
    return (direct_phasing && !format_at(2)) || (delayed_phasing && !format_at(1));
}

int ccir493_4_decoder::hunt_again() {
    // The hunt resumes where phasing was found, over the bits taken since
    // then, so that the call's true phasing, which may lie among them, is
    // not lost.
    constexpr size_t taken_bits = size_t(format_vote_slot) * bits_per_word;
    std::array<int, taken_bits> bits{};
    std::array<float, taken_bits> softs{};
    std::array<float, taken_bits> tones{};
    for (size_t n = 0; n < taken_bits; ++n) {
        const size_t slot = 1 + n / bits_per_word;
        const size_t b = n % bits_per_word;
        bits[n] = int((uint32_t(words_[slot]) >> b) & 1u);
        softs[n] = soft_[slot][b];
        tones[n] = tones_[slot][b];
    }
    const auto ring = ring_;
    const int position = ring_position_;
    reset();
    ring_ = ring;
    ring_position_ = position;
    // Fewer bits than a call's first six words: the replay cannot come
    // back here.
    for (size_t n = 0; n < taken_bits; ++n) take_bit(bits[n], softs[n], tones[n]);
    return 0;
}

int ccir493_4_decoder::end_call() {
    // The marker takes the slot of the word that ended the call.
    if (marker_slot_ < 0) marker_slot_ = write_index_;
    words_[size_t(write_index_)] = end_marker_;
    ++write_index_;
    advance_write_index();
    return 1;
}

void ccir493_4_decoder::advance_write_index() {
    if (write_index_ > max_words) {
        bus::post_log_line(bus::log_level::warning, selcall::detail::decoder_decode_signature,
                           __LINE__,
                           "word_buffer widx has exceeded end of buffer length!, truncating");
        return;
    }
    ++write_index_;
}
