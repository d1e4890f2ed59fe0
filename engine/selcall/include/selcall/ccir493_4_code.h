#pragma once
// CCIR 493-4 (ITU-R M.493) characters: the 10-bit error-detecting code and
// the symbol values that the call layouts of this system use. Shared by the
// call generator and the call decoder.
//
// A symbol is a 7-bit value 0 to 127. On the air it is a 10-bit word: the
// seven information bits, least significant bit first, then a 3-bit check
// equal to the number of 0 bits among the seven, most significant bit first.
//
// Two integer forms of the same word are in use:
//   - transmit form (ccir493_4_word): the first bit on the air is bit 9, so
//     word(v) = reverse7(v) << 3 | zeros(v).
//   - receive form: the first bit received is bit 0, so the symbol is bits 0
//     to 6 and the check is bits 7 (sent first) to 9.

#include <array>
#include <cstdint>

namespace selcall {

inline constexpr int symbol_count = 128;

// Number of 0 bits among the seven information bits of `symbol` (0 to 127).
constexpr int zero_bit_count(int symbol) {
    int zeros = 0;
    for (int bit = 0; bit < 7; ++bit) zeros += ((symbol >> bit) & 1) ? 0 : 1;
    return zeros;
}

// The transmit-form word of `symbol`; only its low seven bits are used.
constexpr int32_t ccir493_4_word(int symbol) {
    const int v = symbol & 0x7f;
    int reversed = 0;
    for (int bit = 0; bit < 7; ++bit) reversed |= ((v >> bit) & 1) << (6 - bit);
    return (reversed << 3) | zero_bit_count(v);
}

inline constexpr std::array<int32_t, symbol_count> ccir493_4_code_table = [] {
    std::array<int32_t, symbol_count> table{};
    for (int v = 0; v < symbol_count; ++v) table[v] = ccir493_4_word(v);
    return table;
}();

// True when a receive-form word (symbol in bits 0-6, check in bits 7-9 with
// bit 7 received first) carries a correct check.
constexpr bool ccir493_4_receive_check(uint32_t word) {
    const int check = int((word >> 7) & 1) * 4 + int((word >> 8) & 1) * 2 + int((word >> 9) & 1);
    return check == zero_bit_count(int(word & 0x7f));
}

// Raw 10-bit patterns queued without the code table.
namespace raw_word {
inline constexpr int32_t silence = 0;      // ten 0 bits
inline constexpr int32_t tone = 1023;      // ten 1 bits
inline constexpr int32_t dots = 341;       // 0101010101, first bit sent 0
inline constexpr int32_t dots_other = 682; // 1010101010, dots seen from the other bit
}  // namespace raw_word

// Symbol values of the call layouts.
namespace symbol {
// Format specifiers.
inline constexpr int selective = 120;
inline constexpr int test = 123;
inline constexpr int own_selective = 124;  // own family: selective, telephone, hang-up
inline constexpr int own_test = 127;       // own family: test, page, page acknowledgement
// Category "routine"; also opens the text marker and the telephone field.
inline constexpr int routine = 100;
// End of sequence; 122 also closes acknowledgements.
inline constexpr int eos = 117;
inline constexpr int eos_ack = 122;
// Message symbols.
inline constexpr int status_request = 103;
inline constexpr int hangup_first = 104;
inline constexpr int hangup_second = 105;
inline constexpr int icom_status_first = 107;
inline constexpr int status_response = 110;
inline constexpr int page_marker = 102;   // 102 100: text follows; 102 126: acknowledgement
inline constexpr int ack_marker = 126;
inline constexpr int open_page = 116;
inline constexpr int position = 121;
inline constexpr int emergency_position = 122;
inline constexpr int position_request = 125;
// Phasing: the direct word and the six delayed words, in the order sent.
inline constexpr int phasing_direct = 125;
inline constexpr std::array<int, 6> phasing_delayed{109, 108, 107, 106, 105, 104};
}  // namespace symbol

}  // namespace selcall
