#pragma once
// AQC-ALE words for the tests, built here from the word layout rather than
// by the encoder under test: two-word addresses with their data elements,
// and the CRC-16/KERMIT of a word list computed bit by bit.

#include <cstdint>
#include <string>
#include <vector>

#include "ale/ale_word.h"

namespace aqc_test {

inline const std::string alphabet = "*0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

inline int packed(const std::string& three) {
    return 1600 * static_cast<int>(alphabet.find(three[0])) + 40 * static_cast<int>(alphabet.find(three[1])) +
           static_cast<int>(alphabet.find(three[2]));
}

// One address word: the packed value in bits 19-4, bit 20 = bit 19.
inline int word(int type, int packed_value, int element) {
    return type << 21 | ((packed_value >> 15) & 1) << 20 | packed_value << 4 | element;
}

inline int word(int type, const std::string& three, int element) { return word(type, packed(three), element); }

// A whole address: the first word of `type` and the PART2 word.
inline std::vector<int> address(int type, const std::string& first, int de1, const std::string& second, int de2) {
    return {word(type, first, de1), word(ale::PART2, second, de2)};
}

inline std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// CRC-16/KERMIT (reflected 0x1021, initial 0) over three bytes a word.
inline std::uint16_t kermit(const std::vector<int>& words) {
    std::uint16_t crc = 0;
    for (const int w : words) {
        for (const int shift : {16, 8, 0}) {
            crc ^= static_cast<std::uint16_t>((w >> shift) & 0xFF);
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
        }
    }
    return crc;
}

}  // namespace aqc_test
