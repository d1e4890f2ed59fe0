// Tune tone, revertive tones and CW identification. The revertives and CW
// are on/off keyed words for a generator whose space frequency is 0 Hz.

#include <complex>
#include <liquid/liquid.h>

#include <cstdint>

#include "bus/log.h"
#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_encoder.h"

namespace {

using selcall::raw_word::silence;
using selcall::raw_word::tone;

// International Morse code, Recommendation ITU-R M.1677.
constexpr const char* morse_letters[26] = {
    ".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
    ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
    "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--..",
};
constexpr const char* morse_figures[10] = {
    "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----.",
};

const char* morse_code(char c) {
    if (c >= 'A' && c <= 'Z') return morse_letters[c - 'A'];
    if (c >= '0' && c <= '9') return morse_figures[c - '0'];
    return nullptr;
}

constexpr int cw_leading_silent_words = 5;

// Fills 10-bit words from bit 9 (sent first) down to bit 0 and hands each
// full word to the queue.
class keying_words {
public:
    explicit keying_words(std::deque<int32_t>& queue) : queue_(queue) {}

    void add(bool on, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (on) word_ |= 1 << position_;
            if (--position_ < 0) {
                queue_.push_back(word_);
                word_ = 0;
                position_ = 9;
            }
        }
    }
    void flush() { queue_.push_back(word_); }

private:
    std::deque<int32_t>& queue_;
    int32_t word_ = 0;
    int position_ = 9;
};

}  // namespace

void ccir493_4_encoder::encode_test_tone(float* out, unsigned int n) {
    set_step(mark_step_);
    for (unsigned int i = 0; i < n; ++i) {
        std::complex<float> phasor;
        nco_crcf_cexpf(oscillator_, &phasor);
        float sample = phasor.imag();
        if (sample > 1.0f) {
            ULOG_ERROR("ERROR: fout2 overflow val = " << sample);
            sample = 0.0f;
        }
        out[i] = sample * amplitude_.load();
        nco_crcf_step(oscillator_);
    }
}

int ccir493_4_encoder::encode_selective_revertive() {
    if (call_logging) log_queue.emplace_back("[CCIR 493-4 SELCALL]: ENCODE SELECTIVE REVERTIVE");
    for (int i = 0; i < 4; ++i) symbol_queue_.insert(symbol_queue_.end(), {silence, silence, tone, tone});
    symbol_queue_.insert(symbol_queue_.end(), {silence, silence});
    return 0;
}

int ccir493_4_encoder::encode_test_revertive() {
    if (call_logging) log_queue.emplace_back("[CCIR 493-4 SELCALL]: ENCODE TEST REVERTIVE");
    for (int i = 0; i < 4; ++i) {
        symbol_queue_.insert(symbol_queue_.end(), {silence, silence});
        symbol_queue_.insert(symbol_queue_.end(), 7, tone);
    }
    symbol_queue_.insert(symbol_queue_.end(), {silence, silence});
    return 0;
}

int ccir493_4_encoder::encode_cw(int wpm, const char* text) {
    // A speed of 0 has no dit length; refuse it rather than divide by zero.
    if (wpm == 0) {
        ULOG_ERROR(" invalid CW speed " << wpm);
        return -1;
    }
    if (!text) {
        ULOG_ERROR(" CW input string is NULL!");
        return -1;
    }
    // Dit: 1200 / wpm milliseconds, rounded down to whole 10 ms bits, at
    // least one bit.
    int dit_ms = 1200 / wpm;
    if (dit_ms < 10) dit_ms = 10;
    const int dit = dit_ms / 10;

    symbol_queue_.insert(symbol_queue_.end(), cw_leading_silent_words, silence);
    if (call_logging) log_queue.emplace_back("[CCIR 493-4 SELCALL]: ENCODE CW");

    keying_words words(symbol_queue_);
    for (const char* c = text; *c; ++c) {
        const char* code = morse_code(*c);
        if (!code) {
            ULOG_ERROR(" character in CW input string: " << bus::escape_received(std::string(1, *c)));
            return -1;
        }
        for (const char* element = code; *element; ++element) {
            words.add(true, *element == '.' ? dit : 3 * dit);
            words.add(false, dit);
        }
        words.add(false, 3 * dit);
    }
    words.flush();
    return 0;
}
