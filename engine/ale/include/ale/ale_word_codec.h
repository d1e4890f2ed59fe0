#pragma once
// What the ALE encoder and decoder share about words: the word-type names,
// the character sets that addresses and texts may use, and the two CRC-16
// variants with their tables.
//
// Each codec object (mil_std_188_141a_encoder, mil_std_188_141a_decoder)
// derives from this and owns its own CRC tables, built in the constructor.
// The operations that differ between the transmit and the receive side (the
// 94-character text set, the clean-up of characters, the word CRCs over the
// two kinds of word queue, the CRC command word) are declared by the derived
// classes. No locks: an object is used by one thread.
//
// Result conventions: a string check returns 0 when every character is a
// member (also for the empty string) and -1 at the first that is not; a
// character check returns 1 for a member and 0 otherwise.

#include <array>
#include <cstdint>
#include <string>

class ale_word_codec {
public:
    // Word-type names, indexed by the word type (ale/ale_word.h); every log
    // line that names a word type takes the name from here.
    static constexpr std::array<const char*, 8> ale_word_type_names{
        "DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};
    static constexpr std::array<const char*, 8> aqc_word_type_names{
        "DATA", "INLINK", "TO", "TWAS", "PART2", "TIS", "CMD", "REP"};

    // The AQC-ALE address alphabet, in index order.
    static constexpr const char* aqc_alphabet = "*0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

    ale_word_codec();

    // Index 0-39 of `c` in the AQC-ALE address alphabet, -1 when absent.
    int aqc_char_index(char c) const;

    // Basic 38-character set: "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ".
    int is_basic38_string(const std::string& s) const;
    int is_basic38_char(char c) const;

    // Expanded 64-character set: 0x20 (space) to 0x5F ("_").
    int is_expanded64_string(const std::string& s) const;

    // Byte-wise CRC-16 steps for streaming use. MSB first with polynomial
    // 0x1021 (finish inverts); LSB first with the reflected polynomial 0x8408
    // (finish returns the value as it is).
    std::uint16_t crc16_msb_update(std::uint16_t crc, std::uint8_t byte) const;
    std::uint16_t crc16_msb_finish(std::uint16_t crc) const;
    std::uint16_t crc16_lsb_update(std::uint16_t crc, std::uint8_t byte) const;
    std::uint16_t crc16_lsb_finish(std::uint16_t crc) const;

    // Fill the two 256-entry tables; the constructor calls both.
    void init_crc16_msb_table();
    void init_crc16_lsb_table();

protected:
    static constexpr unsigned char SUB = 0x1A;
    static constexpr unsigned char DEL = 0x7F;

    static bool in_basic38(unsigned char c);
    static bool in_expanded64(unsigned char c) { return c >= 0x20 && c <= 0x5F; }
    // Printable 0x20-0x7E except the grave accent 0x60.
    static bool in_text94(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != 0x60; }
    static bool is_cr_or_lf(unsigned char c) { return c == '\r' || c == '\n'; }

    // 0 when `member` holds for every character of `s`, else -1.
    template <class Member>
    static int check_string(const std::string& s, Member member) {
        for (const char c : s) {
            if (!member(static_cast<unsigned char>(c))) return -1;
        }
        return 0;
    }

    // The word CRCs walk a queue in order, three bytes per word (bits 23-16,
    // 15-8, 7-0 of the low 32 bits of each entry): MSB first from 0xFFFF, or
    // LSB first from 0. They return -1 and leave `crc` untouched for an
    // empty queue.
    template <class Queue>
    int crc16_words(const Queue& words, bool msb_first, std::uint16_t& crc) const {
        if (words.empty()) return -1;
        std::uint16_t c = msb_first ? 0xFFFF : 0;
        for (const auto entry : words) {
            const auto word = static_cast<std::uint32_t>(entry);
            for (const int shift : {16, 8, 0}) {
                const auto byte = static_cast<std::uint8_t>(word >> shift);
                c = msb_first ? crc16_msb_update(c, byte) : crc16_lsb_update(c, byte);
            }
        }
        crc = msb_first ? crc16_msb_finish(c) : crc16_lsb_finish(c);
        return 0;
    }

private:
    std::array<std::uint16_t, 256> crc16_msb_table_{};  // polynomial 0x1021
    std::array<std::uint16_t, 256> crc16_lsb_table_{};  // polynomial 0x8408
};
