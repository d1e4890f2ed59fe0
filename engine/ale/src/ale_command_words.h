#pragma once
// Layout of the MIL-STD-188-141B command words that the encoder builds and
// the decoder recognises (LQA report, version, capabilities, schedule,
// frequency select, one-minute location), shared by both sides of the codec.
// Internal to the ale library.

#include <charconv>
#include <cstdint>
#include <string>

namespace ale::command {

// First words of each command, word type CMD included.
inline constexpr int lqa_base = 0xD85C00;             // 'a', multipath 7
inline constexpr int version_sent_base = 0xDDBB00;    // 'v', 'v'
inline constexpr int caps_query_word = 0xDDB1F1;      // 'v', 'c', 'q'
inline constexpr int caps_response_word = 0xDDB1F2;   // 'v', 'c', 'r'
inline constexpr int meetme_base = 0xDD3680;          // 't', 'm'
inline constexpr int resp_and_wait_base = 0xDD3900;   // 't', 'r'
inline constexpr int freq_select_base = 0xD98000;     // 'f'
inline constexpr int location_base = 0xDB0400;        // 'l', bit 10 set

// Type bits of a REP word, or-ed into a word's low 21 bits.
inline constexpr int rep_bits = 0xE00000;

// Decimal digit k (10^k) of a non-negative value.
constexpr int decimal_digit(std::int64_t value, int k) {
    for (int i = 0; i < k; ++i) value /= 10;
    return static_cast<int>(value % 10);
}

// The BCD frequency word's bits 19-0: the digits of 10 MHz, 1 MHz, 100 kHz,
// 10 kHz and 1 kHz of a non-negative frequency in Hz, most significant
// first. Higher digits and those below 1 kHz are not carried.
constexpr int frequency_word_digits(std::int64_t hz) {
    return decimal_digit(hz, 7) << 16 | decimal_digit(hz, 6) << 12 | decimal_digit(hz, 5) << 8 |
           decimal_digit(hz, 4) << 4 | decimal_digit(hz, 3);
}

// Hz named by a frequency word's bits 19-0. A nibble above 9 is taken at
// its value, as received; the result stays below 166,666,666.
constexpr std::int32_t frequency_word_value(std::uint32_t word) {
    return 10'000'000 * static_cast<std::int32_t>((word >> 16) & 0xF) +
           1'000'000 * static_cast<std::int32_t>((word >> 12) & 0xF) +
           100'000 * static_cast<std::int32_t>((word >> 8) & 0xF) +
           10'000 * static_cast<std::int32_t>((word >> 4) & 0xF) +
           1'000 * static_cast<std::int32_t>(word & 0xF);
}

// Numbers in the description and activity texts, independent of the locale:
// decimal, lower-case hexadecimal without prefix (a negative int shown as
// its 32-bit pattern), and fixed notation with four decimals.
inline std::string decimal_text(std::int64_t value) { return std::to_string(value); }

inline std::string hex_text(std::uint32_t value) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return std::string(text, end);
}

inline std::string fixed4_text(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr;
    return std::string(text, end);
}

}  // namespace ale::command
