// ALE 8-FSK word modulator and the transmit-side character and CRC helpers.

#include "ale/mil_std_188_141a_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "ale/ale_word.h"
#include "ale/golay.h"

namespace {

using tone_row = std::array<std::int16_t, ale::samples_per_symbol>;

// One 8 ms symbol per tribit at 0.8125 of full scale. Every tone is a
// multiple of 125 Hz, so each row holds whole cycles and starts at phase 0.
const std::array<tone_row, 8>& tone_table() {
    // Built on the first call and shared by every later one; the language makes this
    // initialisation thread-safe.
    static const std::array<tone_row, 8> table = [] {
        std::array<tone_row, 8> rows{};
        for (int t = 0; t < 8; ++t) {
            for (int n = 0; n < ale::samples_per_symbol; ++n) {
                const double phase = 2.0 * std::numbers::pi * ale::tone_hz[t] * n / ale::sample_rate;
                // 26624 / 32768 is the 0.8125. At n = 0 the cosine is 1, so every row opens with
                // 26624 and symbols join without a phase jump.
                rows[t][n] = static_cast<std::int16_t>(std::lround(26624.0 * std::cos(phase)));
            }
        }
        return rows;
    }();
    return table;
}

}  // namespace

// Appends one word's 49 symbols to tx_samples. Bits 23-12 of the word go into a and bits 11-0 into
// b; higher bits are masked off. The XOR inverts only b's 12 parity bits, its data bits stay as
// they are.
void mil_std_188_141a_encoder::modulate_word(std::uint32_t word) {
    const std::uint32_t a = golay_encode((word >> 12) & 0xFFF);
    const std::uint32_t b = golay_encode(word & 0xFFF) ^ 0xFFF;

    // A23 B23 A22 B22 ... A0 B0, then the stuff bit.
    std::array<std::uint8_t, ale::symbols_per_word> bits{};
    // k = 0 puts bit 23 of a and b at places 0 and 1, k = 23 puts bit 0 at 46 and 47, which leaves
    // place 48 for the stuff bit.
    for (int k = 0; k < 24; ++k) {
        bits[2 * k] = (a >> (23 - k)) & 1;
        bits[2 * k + 1] = (b >> (23 - k)) & 1;
    }
    bits[48] = 0;

    // The 49 bits three times over are 147 bits, 49 tribits; symbol j starts
    // at bit 3j of the repeated sequence.
    const auto& tones = tone_table();
    // The modulo replaces a tripled copy: j = 16 starts at 48 and takes bits 48, 0, 1, then j = 17
    // starts at 2. As 3 and 49 share no factor, each bit is sent three times, once in each
    // position of a tribit.
    for (int j = 0; j < ale::symbols_per_word; ++j) {
        const int i = 3 * j % ale::symbols_per_word;
        const int tribit = bits[i] << 2 | bits[(i + 1) % ale::symbols_per_word] << 1 |
                           bits[(i + 2) % ale::symbols_per_word];
        const tone_row& row = tones[tribit];
        tx_samples.insert(tx_samples.end(), row.begin(), row.end());
    }
}

// Turns every queued word into samples before it looks at n and out, so a call with no room still
// modulates. Returns the number of samples written, which may be below n; the rest of out is left
// untouched.
int mil_std_188_141a_encoder::work(float* out, int n) {
    while (!tx_words.empty()) {
        const tx_word_entry entry = tx_words.front();
        tx_words.pop_front();
        if (!entry.silence) {
            modulate_word(static_cast<std::uint32_t>(entry.value));
        } else if (entry.value > 0) {
            // For a silence entry, value is a count of zero samples; zero or less adds nothing.
            tx_samples.insert(tx_samples.end(), static_cast<std::size_t>(entry.value), 0);
        }
    }
    if (n < 1 || out == nullptr) return 0;

    const auto count = std::min(static_cast<std::size_t>(n), tx_samples.size());
    const auto end = tx_samples.begin() + static_cast<std::ptrdiff_t>(count);
    std::transform(tx_samples.begin(), end, out,
                   [](std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); });
    tx_samples.erase(tx_samples.begin(), end);
    return static_cast<int>(count);
}

// Replaces whatever is still unsent, both words and samples already modulated, while tx_texts
// keeps its earlier descriptions.
void mil_std_188_141a_encoder::queue_transmission(const std::deque<int>& words,
                                                  std::string description) {
    tx_texts.push_back(std::move(description));
    tx_words.clear();
    tx_samples.clear();
    for (const int w : words) tx_words.push_back({w, false});
}

int mil_std_188_141a_encoder::is_text94_string(const std::string& s) const {
    return check_string(s, in_text94);
}

int mil_std_188_141a_encoder::is_text94_char(char c) const {
    return in_text94(static_cast<unsigned char>(c)) ? 1 : 0;
}

// CR and LF pass unchanged here, although is_text94_char tests with in_text94 alone.
int mil_std_188_141a_encoder::sanitize_text94_char(char& c) const {
    const auto u = static_cast<unsigned char>(c);
    if (in_text94(u) || is_cr_or_lf(u)) return 0;
    c = static_cast<char>(u == DEL ? ' ' : SUB);
    return 0;
}

// Unlike sanitize_text94_char it makes no exception for CR and LF: what in_expanded64 rejects
// becomes a space if DEL, otherwise SUB.
int mil_std_188_141a_encoder::sanitize_expanded64_char(char& c) const {
    const auto u = static_cast<unsigned char>(c);
    if (in_expanded64(u)) return 0;
    c = static_cast<char>(u == DEL ? ' ' : SUB);
    return 0;
}

int mil_std_188_141a_encoder::crc16_lsb_words(const std::deque<int>& words, std::uint16_t& crc) const {
    return crc16_words(words, false, crc);
}

int mil_std_188_141a_encoder::crc16_msb_words(const std::deque<int>& words, std::uint16_t& crc) const {
    return crc16_words(words, true, crc);
}

int mil_std_188_141a_encoder::encode_cmd_crc(const std::uint16_t& crc, int& word) const {
    word = ale::cmd_crc_word(crc);
    return 0;
}
