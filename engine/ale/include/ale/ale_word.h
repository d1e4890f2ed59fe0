#pragma once
// The 24-bit ALE word (MIL-STD-188-141B, appendix A), as every part of the
// ALE codec holds it: in an int, of which only the low 24 bits are used.
//
//   bits 23-21  word type
//   bits 20-14  first character (7-bit ASCII)
//   bits 13-7   second character
//   bits 6-0    third character
//
// A command word (CMD) carries its command code in the first character and
// command-specific bits in the other 14 bits.
//
// Word builders hand their words on as std::deque<int>, one word per entry.
// The decoder's received-word buffer holds std::uint64_t entries: the word in
// the low 32 bits and the frequency tag of the samples it came from in the
// high 32 bits; `lost_word_marker` stands for a word that was expected but
// not received.

#include <array>
#include <cstdint>

namespace ale {

// Word types. AQC-ALE reads type 1 as INLINK and type 4 as PART2.
enum word_type : int {
    DATA = 0,
    THRU = 1,
    TO = 2,
    TWAS = 3,
    FROM = 4,
    TIS = 5,
    CMD = 6,
    REP = 7,
    INLINK = 1,
    PART2 = 4,
};

// A received-word buffer entry for a word that was expected but lost. Its
// low 32 bits read as a DATA word with three NUL characters.
inline constexpr std::uint64_t lost_word_marker = 0xFFFFFFFF80000000ULL;

constexpr int type_of(std::uint32_t word) { return static_cast<int>((word >> 21) & 7); }

// Character 0, 1 or 2 of a word, first character in the highest bits.
constexpr char char_of(std::uint32_t word, int position) {
    return static_cast<char>((word >> (14 - 7 * position)) & 0x7F);
}

constexpr int make_word(int type, char c1, char c2, char c3) {
    return (type & 7) << 21 | (c1 & 0x7F) << 14 | (c2 & 0x7F) << 7 | (c3 & 0x7F);
}

// The CRC command word: type CMD, first character 'x', the CRC in bits 15-0.
constexpr int cmd_crc_word(std::uint16_t crc) { return 0xDE0000 | crc; }

// On-air timing of the 8-FSK waveform at the codec's sample rate.
inline constexpr int sample_rate = 8000;
inline constexpr int samples_per_symbol = 64;  // 8 ms, 125 symbols per second
inline constexpr int symbols_per_word = 49;    // 49 bits sent three times
inline constexpr int samples_per_word = samples_per_symbol * symbols_per_word;  // 392 ms

// The longest burst the encoder builds: the link controller releases the
// transmitter after 60 s, so a longer one would be cut off mid-word.
inline constexpr int max_burst_ms = 60000;
inline constexpr int max_burst_words = max_burst_ms * sample_rate / 1000 / samples_per_word;  // 153

// Tone frequency in Hz of each tribit.
inline constexpr std::array<int, 8> tone_hz{750, 1000, 1500, 1250, 2500, 2250, 1750, 2000};

}  // namespace ale
