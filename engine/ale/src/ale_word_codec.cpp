// Character sets and CRC-16 tables shared by the ALE encoder and decoder.

#include "ale/ale_word_codec.h"

#include <cstring>

// Fills two 256-entry CRC-16 tables at construction, one for each bit order, and tests characters
// against fixed sets. A caller feeds bytes one at a time to an update method, carrying the
// returned value forward, then calls the finish method of the same bit order. The two orders use
// different tables, so their running values cannot be mixed.
ale_word_codec::ale_word_codec() {
    init_crc16_msb_table();
    init_crc16_lsb_table();
}

bool ale_word_codec::in_basic38(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '?' || c == '@' || (c >= 'A' && c <= 'Z');
}

int ale_word_codec::aqc_char_index(char c) const {
    // strchr would also find the terminating NUL.
    if (c == '\0') return -1;
    const char* found = std::strchr(aqc_alphabet, c);
    return found ? static_cast<int>(found - aqc_alphabet) : -1;
}

int ale_word_codec::is_basic38_string(const std::string& s) const {
    return check_string(s, in_basic38);
}

// Returns 1 for a member, whereas callers of is_basic38_string take nonzero as a failure.
int ale_word_codec::is_basic38_char(char c) const {
    return in_basic38(static_cast<unsigned char>(c)) ? 1 : 0;
}

int ale_word_codec::is_expanded64_string(const std::string& s) const {
    return check_string(s, in_expanded64);
}

void ale_word_codec::init_crc16_msb_table() {
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // The cast drops the bit shifted out: entry 1 starts as 0x0100, reaches 0x8000 after
            // seven shifts and ends as 0x1021.
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        }
        crc16_msb_table_[i] = c;
    }
}

void ale_word_codec::init_crc16_lsb_table() {
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            c = static_cast<std::uint16_t>((c & 1) ? (c >> 1) ^ 0x8408 : c >> 1);
        }
        crc16_lsb_table_[i] = c;
    }
}

std::uint16_t ale_word_codec::crc16_msb_update(std::uint16_t crc, std::uint8_t byte) const {
    return static_cast<std::uint16_t>((crc << 8) ^ crc16_msb_table_[(crc >> 8) ^ byte]);
}

std::uint16_t ale_word_codec::crc16_msb_finish(std::uint16_t crc) const {
    return static_cast<std::uint16_t>(~crc);
}

std::uint16_t ale_word_codec::crc16_lsb_update(std::uint16_t crc, std::uint8_t byte) const {
    // The mask is needed because crc still holds its high byte here.
    return static_cast<std::uint16_t>((crc >> 8) ^ crc16_lsb_table_[(crc ^ byte) & 0xFF]);
}

std::uint16_t ale_word_codec::crc16_lsb_finish(std::uint16_t crc) const {
    return crc;
}
