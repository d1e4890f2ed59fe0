// Decoders of the addresses in a received MIL-STD-188-141B transmission:
// the called addresses (TO section), the quick identification (a FROM word
// after the TO section) and the caller's address (TIS or TWAS section).
//
// An address is sent as a first word of its own type and up to four more
// words alternating DATA and REP, three characters each, '@' filling the
// last word. A call sends the first word alone a number of times (the
// scanning words) and then the whole address twice; a sounding repeats the
// caller's address. The decoders keep one copy of each address and prefer
// the longest copy they hear.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "bus/log.h"

namespace {

constexpr std::uint32_t low24(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) & 0xFFFFFF; }

// Whole hertz in the high 32 bits of a buffer entry.
constexpr std::uint32_t tag_of(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }

// The three characters of a word, as received.
std::string chars_of(std::uint32_t word) {
    return {ale::char_of(word, 0), ale::char_of(word, 1), ale::char_of(word, 2)};
}

// An address starts with a character of 0x20..0x5F: bits 6 and 5 differ.
bool may_start_address(std::uint32_t word) {
    const int c = ale::char_of(word, 0);
    return ((c >> 6) & 1) != ((c >> 5) & 1);
}

bool is_section_end(int type) { return type >= ale::TWAS && type <= ale::CMD; }

int alternate(int type) { return type == ale::DATA ? ale::REP : ale::DATA; }

// Appends the characters of a continuation word, leaving out the '@' fill.
void append_unfilled(std::string& address, std::uint32_t word) {
    for (int i = 0; i < 3; ++i) {
        const char c = ale::char_of(word, i);
        if (c != '@') address += c;
    }
}

// The characters of an address's first word. A first character '@' marks a
// word whose characters are all kept (as in the global address "@?@").
std::string first_word_address(std::uint32_t word) {
    if (ale::char_of(word, 0) == '@') return chars_of(word);
    std::string address(1, ale::char_of(word, 0));
    for (int i = 1; i < 3; ++i) {
        const char c = ale::char_of(word, i);
        if (c != '@') address += c;
    }
    return address;
}

void add_unless_present(std::vector<std::string>& list, const std::string& address) {
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

bool same_first_word(const std::string& a, const std::string& b) {
    return std::string_view(a).substr(0, 3) == std::string_view(b).substr(0, 3);
}

// `entry` holds no more than the characters of the first word of `address`,
// a longer address.
bool is_first_word_of(const std::string& entry, const std::string& address) {
    return entry.size() <= 3 && entry.size() < address.size() && address.starts_with(entry);
}

}  // namespace

bool mil_std_188_141a_decoder::valid_address_word(std::uint32_t word) const {
    return is_basic38_string(chars_of(word)) == 0;
}

void mil_std_188_141a_decoder::report_invalid_address(const std::string& text, std::uint32_t word) {
    append_text(text + bus::escape_received(chars_of(word)));
}

void mil_std_188_141a_decoder::store_called_address(const std::string& address) {
    // A lost word empties the address being gathered; what is left is not
    // an address.
    if (address.empty()) return;
    add_unless_present(assembly_.to_addresses, address);
    assembly_.call_mode = 1;
}

bool mil_std_188_141a_decoder::decode_ale_to_address() {
    std::vector<std::string>& list = assembly_.to_addresses;
    // How the previous address of this call ended: 2 at a TO word (the next
    // copy may complete a scanning word's three characters), 7 at a REP.
    int previous_end = 0;

    for (;;) {
        // Find the next TO word.
        if (rx_word_buffer_.empty()) return false;
        const std::uint64_t front = rx_word_buffer_.front();
        if (front == ale::lost_word_marker) {
            rx_word_buffer_.pop_front();
            continue;
        }
        const std::uint32_t first = low24(front);
        if (!may_start_address(first)) return false;
        const int first_type = ale::type_of(first);
        if (is_section_end(first_type)) return false;
        if (first_type != ale::TO) {
            rx_word_buffer_.pop_front();
            continue;
        }
        if (!valid_address_word(first)) {
            report_invalid_address("invalid ALE TO address character in ", first);
            rx_word_buffer_.pop_front();
            continue;
        }

        const std::string first_chars = chars_of(first);
        if (first_chars[0] == '@' || first_chars == "?@?") {
            // A global address stands alone.
            list = {first_chars};
            assembly_.call_mode = 1;
            rx_word_buffer_.pop_front();
            return true;
        }
        std::string address = first_word_address(first);
        rx_word_buffer_.pop_front();
        if (rx_word_buffer_.empty()) return false;

        // The continuation words, at most four.
        int expected = ale::DATA;
        int continuations = 0;
        bool complete = false;
        // Words lost straight after the first word may have been the next
        // copies of it (the scanning words, the repeated address) or the
        // address's own continuation: the word after them decides. A TO
        // word or the end of the section lets the first word stand for the
        // address, unless a copy heard whole already gives it; any other
        // word shows the address lost its continuation.
        int lost_after_first = 0;
        // A continuation was lost: the words of this address are taken,
        // but what is left of it is no address.
        bool broken = false;
        const auto settle = [&] {
            if (broken) {
                address.clear();
            } else if (lost_after_first > 0) {
                const bool heard_whole = std::any_of(
                    list.begin(), list.end(), [&](const std::string& e) { return same_first_word(e, address); });
                if (heard_whole) address.clear();
            }
        };
        while (continuations < 4) {
            if (rx_word_buffer_.empty()) return false;  // the address may still be cut short
            const std::uint64_t next = rx_word_buffer_.front();
            if (next == ale::lost_word_marker) {
                if (continuations == 0) {
                    ++lost_after_first;
                } else {
                    broken = true;
                    ++continuations;
                }
                rx_word_buffer_.pop_front();
                continue;
            }
            const std::uint32_t word = low24(next);
            int type = ale::type_of(word);
            if (is_section_end(type)) {
                settle();
                if (previous_end == ale::TO && list.size() == 1 && is_first_word_of(list.front(), address)) {
                    // The scanning words' characters, completed by the
                    // only whole copy heard (the other one lost).
                    list.front() = address;
                } else {
                    store_called_address(address);
                }
                return false;
            }
            if (lost_after_first > 0 && continuations == 0 && type != ale::TO) {
                broken = true;
                continuations = std::min(lost_after_first, 4);
                if (continuations == 4) break;
            }
            if (type == ale::REP && continuations == 0) {
                // A REP straight after the first word starts the next
                // address of a list.
                store_called_address(address);
                address.clear();
                previous_end = ale::REP;
                type = expected;
            }
            if (type != expected) {
                complete = true;
                break;
            }
            ++continuations;
            if (!valid_address_word(word)) {
                report_invalid_address("invalid ALE TO address character in ", word);
                rx_word_buffer_.pop_front();
                expected = ale::type_of(word);
                continue;
            }
            if (!broken) append_unfilled(address, word);
            rx_word_buffer_.pop_front();
            if (rx_word_buffer_.empty()) return false;
            expected = alternate(expected);
        }

        if (!complete) {
            // Five words: the longest address there is. It completes every
            // shorter copy heard so far.
            if (!broken && !address.empty()) {
                std::vector<std::string> completed;
                bool found = false;
                for (const std::string& entry : list) {
                    if (same_first_word(entry, address)) {
                        found = true;
                        add_unless_present(completed, address);  // the list stays free of repeats
                    } else {
                        completed.push_back(entry);
                    }
                }
                if (!found) completed.push_back(address);
                list = std::move(completed);
                assembly_.call_mode = 1;
            }
            return false;
        }

        // The address ended at a word of another type, which starts the
        // search again.
        settle();
        if (address.empty() || std::find(list.begin(), list.end(), address) != list.end()) {
            // nothing new
        } else if (previous_end == ale::TO && list.size() == 1 && same_first_word(list.front(), address)) {
            list.front() = address;  // the scanning words' three characters, completed
        } else {
            list.push_back(address);
            previous_end = ale::type_of(low24(rx_word_buffer_.front()));
        }
        if (!address.empty()) assembly_.call_mode = 1;
    }
}

bool mil_std_188_141a_decoder::decode_ale_quick_id_address() {
    if (assembly_.call_mode != 1 || rx_word_buffer_.empty()) return false;
    const std::uint64_t front = rx_word_buffer_.front();
    const std::uint32_t first = low24(front);
    if (front == ale::lost_word_marker || ale::type_of(first) != ale::FROM) return false;

    assembly_.from_address.clear();
    call_type_ = ale::FROM;
    if (!may_start_address(first)) {
        ULOG_DEBUG(": illegal address, ignored");
        return false;
    }
    if (!valid_address_word(first)) {
        report_invalid_address("invalid ALE FROM (QUICK ID) address character in", first);
        rx_word_buffer_.pop_front();
        return false;
    }
    std::string address = first_word_address(first);
    rx_word_buffer_.pop_front();

    int expected = ale::DATA;
    for (int continuations = 0; continuations < 4 && !rx_word_buffer_.empty(); ++continuations) {
        const std::uint64_t next = rx_word_buffer_.front();
        const std::uint32_t word = low24(next);
        // A lost word reads as a DATA word of three NULs: not an address.
        const bool lost = next == ale::lost_word_marker;
        if (ale::type_of(word) != expected) {
            ULOG_DEBUG(": possible end of address");
            break;
        }
        if (lost || !valid_address_word(word)) {
            report_invalid_address("invalid ALE FROM (QUICK ID) address character in ", word);
            rx_word_buffer_.pop_front();
            continue;
        }
        append_unfilled(address, word);
        rx_word_buffer_.pop_front();
        expected = alternate(expected);
    }

    assembly_.from_address = address;
    assembly_.from_address_type = "TIS";
    assembly_.call_mode = 1;
    ULOG_INFO("QUICK ID: " << bus::escape_received(address));
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_from_address() {
    std::string longest;

    for (;;) {
        if (rx_word_buffer_.empty()) break;
        const std::uint64_t front = rx_word_buffer_.front();
        // A lost-word marker carries no frequency tag.
        if (front == ale::lost_word_marker || tag_of(front) == 0) {
            rx_word_buffer_.pop_front();
            continue;
        }
        assembly_.frequency = tag_of(front);
        const std::uint32_t first = low24(front);
        const int type = ale::type_of(first);
        if (type != ale::TWAS && type != ale::TIS) break;

        assembly_.from_address.clear();
        call_type_ = type;
        if (!may_start_address(first)) {
            ULOG_DEBUG("illegal address, dumped");
            rx_word_buffer_.pop_front();
            continue;
        }
        if (!valid_address_word(first)) {
            report_invalid_address("invalid ALE FROM address character in ", first);
            rx_word_buffer_.pop_front();
            continue;
        }
        std::string address = first_word_address(first);
        rx_word_buffer_.pop_front();

        int expected = ale::DATA;
        for (int continuations = 0; continuations < 4 && !rx_word_buffer_.empty(); ++continuations) {
            const std::uint64_t next = rx_word_buffer_.front();
            if (next == ale::lost_word_marker) {
                rx_word_buffer_.pop_front();
                continue;
            }
            const std::uint32_t word = low24(next);
            if (ale::type_of(word) != expected) break;
            if (!valid_address_word(word)) {
                report_invalid_address("invalid ALE FROM address character in ", word);
                rx_word_buffer_.pop_front();
                continue;
            }
            append_unfilled(address, word);
            rx_word_buffer_.pop_front();
            expected = alternate(expected);
        }
        if (address.size() > longest.size()) longest = address;
        assembly_.call_mode = 1;
    }

    if (longest.empty()) return false;
    assembly_.from_address = longest;
    assembly_.call_mode = 1;
    assembly_.from_address_type = call_type_ == ale::TIS ? "TIS" : "TWAS";
    return true;
}
