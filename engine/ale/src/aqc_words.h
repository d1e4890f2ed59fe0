#pragma once
// Layout of the AQC-ALE words that the encoder builds and the decoder reads,
// shared by both sides of the codec. Internal to the ale library.
//
// An AQC-ALE address takes two words: the first, of the address's role (TO,
// TIS, TWAS or INLINK), carries characters 1-3, the second (PART2)
// characters 4-6, '@' filling the missing ones. Each word packs its three
// characters as one number of the 40-character AQC alphabet and carries a
// 4-bit data element:
//
//   bits 23-21  word type
//   bit  20     copy of bit 19
//   bits 19-4   1600 * i1 + 40 * i2 + i3 (alphabet indices, first character first)
//   bits 3-0    data element

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ale::aqc {

inline constexpr int alphabet_size = 40;

// The longest address a transmission sends; the word builder takes up to
// 15 characters and sends the first six.
inline constexpr std::size_t max_address_length = 6;
inline constexpr std::size_t min_builder_length = 3;
inline constexpr std::size_t max_builder_length = 15;

// Packed values of "000" and "ZZZ": a first word outside them is no address.
inline constexpr int lowest_address = 1641;
inline constexpr int highest_address = 62358;

// Data elements of the INLINK address: bit 3 and a 3-bit count or code.
inline constexpr int flag_bit = 8;

constexpr int pack_triple(int i1, int i2, int i3) { return 1600 * i1 + 40 * i2 + i3; }

constexpr int address_word(int type, int packed, int element) {
    const int top = (packed >> 15) & 1;
    return (type & 7) << 21 | top << 20 | (packed & 0xFFFF) << 4 | (element & 15);
}

constexpr int packed_of(std::uint32_t word) { return static_cast<int>((word >> 4) & 0xFFFF); }
constexpr int element_of(std::uint32_t word) { return static_cast<int>(word & 15); }
// Bits 20 and 19 agree in every address word; 141A address words, whose
// characters are digits and capitals, never have them agree.
constexpr bool top_bits_agree(std::uint32_t word) { return ((word >> 20) & 1) == ((word >> 19) & 1); }

// The DTM header word: CMD, 'd', bits 13-12 = 01, the block bit (11), the
// alternating bit (10) and the number of data words (bits 9-0).
inline constexpr int dtm_header_base = 0xD91000;
inline constexpr int dtm_max_words = 0x3FF;

constexpr int dtm_header(int block_bit, int alternating_bit, int words) {
    return dtm_header_base | (block_bit & 1) << 11 | (alternating_bit & 1) << 10 | (words & dtm_max_words);
}

// A CRC as the texts show it: lower-case hexadecimal without leading zeros,
// whatever the process locale.
inline std::string crc_text(std::uint16_t crc) {
    char text[8];
    const auto end = std::to_chars(text, text + sizeof text, crc, 16).ptr;
    return {text, end};
}

// The transmit-side description line of an address too long for AQC-ALE:
// "[MIL-STD-188-141B AQC]: INVALID ADDRESS LENGTH FOR AQC [ABCDEFG] LEN=7 > 6".
std::string length_line(const std::string& address);

}  // namespace ale::aqc
