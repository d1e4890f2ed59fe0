// Decoder of the AMD (automatic message display) text in a received
// MIL-STD-188-141B call or response: a CMD word and up to 30 words
// alternating DATA and REP, three characters each.

#include <cstdint>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "bus/log.h"

namespace {

constexpr std::uint32_t low24(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) & 0xFFFFFF; }

constexpr int max_continuation_words = 30;

bool is_crc_command(char first) { return first >= 'x' && first <= '{'; }

// The other command words (whose first character is lower case) that a
// CMD word may be; each is left for its own decoder. nullptr: AMD text.
const char* other_command(char first) {
    if (is_crc_command(first)) return "found ALE CRC word, not amd";
    switch (first) {
    case 't':
        return "found Schedule CMD word, not amd";
    case 'a':
        return "found LQA CMD word, not amd";
    case 'v':
        return "found Version/Caps CMD word, not amd";
    case 'f':
        return "found Frequency Select CMD word, not amd";
    case 'l':
        return "found Location CMD word, not amd";
    default:
        return nullptr;
    }
}

// A station's answer to a version request: items each closed by ';', every
// one either "NA" or a program name and version ("name/1.2 (system; cpu)",
// whose parentheses may hold ';').
bool is_version_answer(const std::string& text) {
    if (text.empty() || text.back() != ';') return false;
    std::string item;
    int depth = 0;
    for (const char c : text) {
        if (c == ';' && depth == 0) {
            const auto slash = item.find('/');
            if (item != "NA" && (slash == std::string::npos || slash == 0)) return false;
            item.clear();
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return false;
        item += c;
    }
    return depth == 0;
}

}  // namespace

bool mil_std_188_141a_decoder::decode_ale_amd_message() {
    if (rx_word_buffer_.empty() || assembly_.call_mode != 1) return false;
    const std::uint32_t first = low24(rx_word_buffer_.front());
    if (rx_word_buffer_.front() == ale::lost_word_marker || ale::type_of(first) != ale::CMD) return false;
    if (const char* text = other_command(ale::char_of(first, 0))) {
        ULOG_DEBUG(text);
        return false;
    }

    std::string message;
    const auto append_chars = [&](std::uint32_t word) {
        for (int i = 0; i < 3; ++i) {
            char c = ale::char_of(word, i);
            // Our own transmitter, and a station answering a version
            // request, send the 94-character text: its lower-case letters
            // are kept.
            if (!in_text94(static_cast<unsigned char>(c))) char_validate64_sub(c);
            message += c;
        }
    };
    append_chars(first);
    rx_word_buffer_.pop_front();

    int expected = ale::DATA;
    for (int n = 0; n < max_continuation_words && !rx_word_buffer_.empty(); ++n) {
        // A lost word reads as DATA with three NULs: kept, as damage, where
        // a DATA word belongs.
        const std::uint32_t word = low24(rx_word_buffer_.front());
        const int type = ale::type_of(word);
        if (type != expected) {
            const char c = ale::char_of(word, 0);
            if (c == 'a') {
                ULOG_DEBUG("found LQA CMD word, not amd, ignored...");
            } else if (is_crc_command(c)) {
                ULOG_DEBUG("found ALE CRC word, not amd, ignored...");
            } else {
                ULOG_DEBUG("unexpected word type " << type << " expecting " << expected);
            }
            break;
        }
        append_chars(word);
        rx_word_buffer_.pop_front();
        expected = expected == ale::DATA ? ale::REP : ale::DATA;
    }

    const auto end = message.find_last_not_of(" \t\n\v\f\r");
    message.erase(end == std::string::npos ? 0 : end + 1);
    assembly_.message = message;
    assembly_.version_in_amd = is_version_answer(message);
    ULOG_DEBUG("Saving received AMD Message " << bus::escape_received(message));
    return true;
}
