#pragma once
// Receive half of the ALE codec (MIL-STD-188-141B ALE and AQC-ALE).
//
// The 8-FSK demodulator appends each received word to rx_word_buffer_; the
// word decoders (addresses, commands, AMD and DTM messages) read and consume
// entries from its front. Each entry holds the 24-bit word in its low 32 bits
// and the frequency tag of its samples in the high 32 bits;
// ale::lost_word_marker stands for a word that was expected but lost.
//
// The receive side is lenient where the transmit side is strict: its
// 94-character text set also lets CR and LF pass, and characters outside a
// set become SUB (0x1A) so that damage stays visible in the text.
//
// Owned by the modem; used only by the modem's receive thread, so the object
// takes no lock. Its DEBUG lines go to the engine log.

#include <cstdint>
#include <deque>
#include <string>

#include "ale/ale_word_codec.h"

class mil_std_188_141a_decoder : public ale_word_codec {
public:
    mil_std_188_141a_decoder() = default;

    // 94-character text set, plus CR and LF.
    int is_text94_string(const std::string& s) const;
    int is_text94_char(char c) const;
    // CR and LF stay; DEL and every other non-member become SUB.
    int sanitize_text94_char(char& c) const;
    // Expanded 64 set: DEL becomes a space; any other non-member becomes SUB,
    // logged first at DEBUG level as "REPLACING <c> WITH SUB" (the character
    // escaped when it is not printable). Returns 0.
    int char_validate64_sub(char& c) const;

    // The word CRCs of the encoder, over the low 32 bits of each entry.
    int crc16_lsb_words(const std::deque<std::uint64_t>& words, std::uint16_t& crc) const;
    int crc16_msb_words(const std::deque<std::uint64_t>& words, std::uint16_t& crc) const;
    // The CRC command word 0xDE0000 | crc, logged at DEBUG level. Returns 0.
    int encode_cmd_crc(const std::uint16_t& crc, int& word) const;

    // Received words, oldest first.
    std::deque<std::uint64_t> rx_word_buffer_;
};
