// The generator core of ccir493_4_encoder: oscillator, envelope shaping,
// the pull interface and the dot pattern.

#include "selcall/ccir493_4_encoder.h"

#include <complex>
// liquid.h picks std::complex for its complex types when <complex> came first.
#include <liquid/liquid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "bus/console.h"
#include "bus/log.h"
#include "selcall/ccir493_4_code.h"

namespace {

constexpr float two_pi = 6.2831855f;
constexpr int shaping_filter_length = 321;
// Shaping filter: root-raised-cosine, 160 samples per filter symbol, one
// symbol of delay, excess bandwidth 0.35: 2 * 160 * 1 + 1 taps.
constexpr unsigned shaping_samples_per_symbol = 160;
constexpr unsigned shaping_delay_symbols = 1;
constexpr float shaping_excess_bandwidth = 0.35f;
// Scale of the envelope input while a tone is on.
constexpr float envelope_level = 0.005f;
constexpr int words_per_block_min = 10;

}  // namespace

ccir493_4_encoder::ccir493_4_encoder() = default;

ccir493_4_encoder::~ccir493_4_encoder() { release(); }

void ccir493_4_encoder::release() {
    if (oscillator_) nco_crcf_destroy(oscillator_);
    if (shaping_filter_) firfilt_rrrf_destroy(shaping_filter_);
    oscillator_ = nullptr;
    shaping_filter_ = nullptr;
}

void ccir493_4_encoder::init(int param_a, int param_b, float mark_hz, float space_hz,
                             float sample_rate, float amplitude) {
    // A second init starts over with fresh objects.
    release();
    param_a_ = param_a;
    param_b_ = param_b;
    amplitude_.store(amplitude);
    samples_per_symbol_ = 80;

    oscillator_ = nco_crcf_create(LIQUID_NCO);
    nco_crcf_reset(oscillator_);
    current_step_ = 0.0f;
    bus::console_out_printf("DEBUG: mark: %f space: %f samprate: %f\n", mark_hz, space_hz,
                            sample_rate);

    sample_rate_ = sample_rate;
    mark_step_ = mark_hz / sample_rate * two_pi;
    space_step_ = space_hz / sample_rate * two_pi;
    bus::console_out_printf("DEBUG: fmark: %f, nco_fmark: %f\n", mark_hz / sample_rate, mark_step_);

    filter_length_ = shaping_filter_length;
    filter_taps_.assign(filter_length_, 0.0f);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, shaping_samples_per_symbol,
                            shaping_delay_symbols, shaping_excess_bandwidth, 0.0f,
                            filter_taps_.data());
    shaping_filter_ = firfilt_rrrf_create(filter_taps_.data(), filter_length_);
    firfilt_rrrf_reset(shaping_filter_);

    delay_position_ = 0;
    delay_length_ = filter_length_ / 2;
    delay_line_.assign(delay_length_, 0.0f);
    bus::console_out_printf("lpf filter length %d\n", filter_length_);

    // Run the filter and delay line to rest.
    tail_remaining_ = 0;
    for (int i = 0; i < words_per_block_min * samples_per_symbol_; ++i) tail_step();
}

void ccir493_4_encoder::set_amplitude(float amplitude) { amplitude_.store(amplitude); }

void ccir493_4_encoder::set_step(float step) {
    current_step_ = step;
    nco_crcf_set_frequency(oscillator_, step);
}

float ccir493_4_encoder::tail_step() {
    delay_line_[delay_position_] = 0.0f;
    delay_position_ = (delay_position_ + 1) % delay_length_;
    float envelope = 0.0f;
    firfilt_rrrf_push(shaping_filter_, 0.0f);
    firfilt_rrrf_execute(shaping_filter_, &envelope);
    const float sample = delay_line_[delay_position_] * envelope * amplitude_.load();
    if (tail_remaining_ > 0) --tail_remaining_;
    return sample;
}

void ccir493_4_encoder::modulate(unsigned int bit, float* out) {
    set_step(bit ? mark_step_ : space_step_);
    for (int i = 0; i < samples_per_symbol_; ++i) {
        std::complex<float> phasor;
        nco_crcf_cexpf(oscillator_, &phasor);
        float tone = phasor.imag();
        if (tone > 1.0f) {
            ULOG_ERROR("ERROR: fout1 overflow val = " << tone);
            tone = 0.0f;
        }
        delay_line_[delay_position_] = tone;
        delay_position_ = (delay_position_ + 1) % delay_length_;

        // An on/off keyed generator sends silence for a 0 bit; the envelope
        // follows the keying, so the tone fades instead of clicking.
        const float envelope_in = current_step_ != 0.0f ? envelope_level * std::abs(phasor) : 0.0f;
        float envelope = 0.0f;
        firfilt_rrrf_push(shaping_filter_, envelope_in);
        firfilt_rrrf_execute(shaping_filter_, &envelope);

        float shaped = delay_line_[delay_position_] * envelope;
        if (shaped > 1.0f) {
            ULOG_ERROR("ERROR: fout2 overflow val = " << shaped);
            shaped = 0.0f;
        }
        out[i] = shaped * amplitude_.load();
        nco_crcf_step(oscillator_);
    }
}

int ccir493_4_encoder::work(float* out, unsigned int n) {
    const unsigned int samples_per_word = 10u * unsigned(samples_per_symbol_);
    if (n < samples_per_word) {
        ULOG_ERROR("not enough room in buffer to store modulated samples (must be >= "
                   << samples_per_word);
        return -1;
    }
    if (symbol_queue_.empty() && tail_remaining_ == 0) return 0;

    unsigned int written = 0;
    if (tail_remaining_ > 0) {
        // Play out what the delay line still holds before the next burst.
        while (tail_remaining_ > 0 && written < n) out[written++] = tail_step();
        return int(written);
    }

    while (!symbol_queue_.empty() && n - written >= samples_per_word) {
        const int32_t word = symbol_queue_.front();
        for (int bit = 9; bit >= 0; --bit) {
            modulate((word >> bit) & 1, out + written);
            written += unsigned(samples_per_symbol_);
        }
        symbol_queue_.pop_front();
    }
    if (symbol_queue_.empty()) tail_remaining_ = delay_length_;
    return int(written);
}

void ccir493_4_encoder::generate_dot_sequence(unsigned int dots_ms) {
    // Computed as the integer part of a single-precision product, in 64 bits
    // so that no dot time can overflow the conversion.
    const float samples = float(dots_ms) * sample_rate_ / 1000.0f;
    const int64_t bits = int64_t(samples) / samples_per_symbol_;
    for (int64_t i = 0; i < bits / 10; ++i) symbol_queue_.push_back(selcall::raw_word::dots);
}
