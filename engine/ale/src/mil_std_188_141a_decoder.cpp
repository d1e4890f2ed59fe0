// Receive-side character and CRC helpers of the ALE decoder.

#include "ale/mil_std_188_141a_decoder.h"

#include <string_view>

#include "ale/ale_word.h"
#include "bus/log.h"

// The predicate passed to check_string accepts CR and LF besides the in_text94 characters; the
// encoder's method of the same name passes in_text94 alone.
int mil_std_188_141a_decoder::is_text94_string(const std::string& s) const {
    return check_string(s, [](unsigned char c) { return in_text94(c) || is_cr_or_lf(c); });
}

// The cast keeps bytes from 0x80 up from turning negative where char is signed.
int mil_std_188_141a_decoder::is_text94_char(char c) const {
    const auto u = static_cast<unsigned char>(c);
    return in_text94(u) || is_cr_or_lf(u) ? 1 : 0;
}

// Replaces in place and returns 0 whether or not c changed. DEL has no case of its own here,
// unlike in char_validate64_sub.
int mil_std_188_141a_decoder::sanitize_text94_char(char& c) const {
    const auto u = static_cast<unsigned char>(c);
    if (!in_text94(u) && !is_cr_or_lf(u)) c = static_cast<char>(SUB);
    return 0;
}

int mil_std_188_141a_decoder::char_validate64_sub(char& c) const {
    const auto u = static_cast<unsigned char>(c);
    if (in_expanded64(u)) return 0;
    if (u == DEL) {
        c = ' ';
        return 0;
    }
    // Must run before the assignment below: the view points at c itself, so afterwards the log
    // would show SUB instead of the received byte.
    ULOG_DEBUG("REPLACING " << bus::escape_received(std::string_view(&c, 1)) << " WITH SUB");
    c = static_cast<char>(SUB);
    return 0;
}

// Differs from crc16_msb_words only in the flag handed to crc16_words.
int mil_std_188_141a_decoder::crc16_lsb_words(const std::deque<std::uint64_t>& words,
                                              std::uint16_t& crc) const {
    return crc16_words(words, false, crc);
}

int mil_std_188_141a_decoder::crc16_msb_words(const std::deque<std::uint64_t>& words,
                                              std::uint16_t& crc) const {
    return crc16_words(words, true, crc);
}

int mil_std_188_141a_decoder::encode_cmd_crc(const std::uint16_t& crc, int& word) const {
    word = ale::cmd_crc_word(crc);
    ULOG_DEBUG("CMD CRC = 0x" << std::hex << word);
    return 0;
}
