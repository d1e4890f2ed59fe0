// Decoders of the addresses in a received MIL-STD-188-141B transmission:
// the called addresses (TO section), the quick identification (a FROM word
// after the TO section) and the caller's address (TIS or TWAS section).
//
// An address is sent as a first word of its own type and up to four more
// words alternating DATA and REP, three characters each, '@' filling the
// last word. A call sends the first word alone a number of times (the
// scanning words) and then the whole address twice; a sounding repeats the
// caller's address. The decoders keep one copy of each address and prefer
// the longest copy they hear, but only a copy heard whole: words in unbroken
// order from the first word to a known end (a word of another type, the
// '@' fill, the fifth word). A lost word may have been any word of the
// address, so what came before it names no station.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The '@' fill completes the last word of an address: a word ending in it
// is the address's last.
bool ends_address(std::uint32_t word) { return ale::char_of(word, 2) == '@'; }

// The type of word `index` of an address sent in `length` words, counted
// from its last word (0): TO, DATA, REP, DATA, REP from the first.
int type_from_end(int index, int length) {
    const int position = length - 1 - index % length;
    if (position == 0) return ale::TO;
    return position % 2 == 1 ? ale::DATA : ale::REP;
}

// Whether the slots of a called section, `slots` (oldest first, the last
// one just before the word that ended the section, minus `commands` lost
// slots that may have been command words), can end a call to an address
// of `length` words beginning with `first`: the last two copies whole, the
// scanning words or further copies before them.
bool fits_length(const std::vector<std::uint64_t>& slots, std::size_t commands, int length, std::uint32_t first) {
    const auto end = slots.rend();
    int index = 0;
    for (auto s = slots.rbegin() + static_cast<std::ptrdiff_t>(commands); s != end; ++s, ++index) {
        if (*s == ale::lost_word_marker) continue;
        const std::uint32_t word = low24(*s);
        const int type = type_from_end(index, length);
        const bool in_copy = type == ale::TO ? word == first : ale::type_of(word) == type;
        const bool scanning = index >= 2 * length && word == first;
        if (!in_copy && !scanning) return false;
    }
    return true;
}

// A first word heard only followed by itself is an address of its own
// only where no longer address could have sent the section's slots. The
// last slots of a call are its address's last copies: a TO word two slots
// before the end rules out every length but one and two, and so on.
bool only_one_word_fits(const std::vector<std::uint64_t>& slots, std::uint32_t first) {
    if (!fits_length(slots, 0, 1, first)) return false;
    std::size_t trailing_lost = 0;
    while (trailing_lost < slots.size() && slots[slots.size() - 1 - trailing_lost] == ale::lost_word_marker) {
        ++trailing_lost;
    }
    for (std::size_t commands = 0; commands <= trailing_lost; ++commands) {
        for (int length = 2; length <= 5; ++length) {
            if (fits_length(slots, commands, length, first)) return false;
        }
    }
    return true;
}

}  // namespace

bool mil_std_188_141a_decoder::valid_address_word(std::uint32_t word) const {
    return is_basic38_string(chars_of(word)) == 0;
}

void mil_std_188_141a_decoder::report_invalid_address(const std::string& text, std::uint32_t word) {
    append_text(text + bus::escape_received(chars_of(word)));
}

void mil_std_188_141a_decoder::store_called_address(const std::string& address) {
    if (address.empty()) return;
    add_unless_present(assembly_.to_addresses, address);
    assembly_.call_mode = 1;
}

bool mil_std_188_141a_decoder::decode_ale_to_address() {
    std::vector<std::string>& list = assembly_.to_addresses;
    // Every entry this section took, in order: where the section ends, the
    // slots before its end say which address lengths the call can have.
    std::vector<std::uint64_t> slots;
    const auto take = [&] {
        slots.push_back(rx_word_buffer_.front());
        rx_word_buffer_.pop_front();
    };
    // First words heard only as a copy of one word followed by the same
    // word: scanning words of a longer address, or copies of a
    // three-character one. Only the end of the section tells them apart.
    std::vector<std::uint32_t> undecided;
    const auto settle_undecided = [&] {
        for (const std::uint32_t first : undecided) {
            const std::string address = first_word_address(first);
            const bool heard_whole = std::any_of(
                list.begin(), list.end(), [&](const std::string& e) { return same_first_word(e, address); });
            if (!heard_whole && only_one_word_fits(slots, first)) store_called_address(address);
        }
    };
    // A REP word straight after a one-word address starts the next address
    // of a list.
    bool rep_starts_address = false;

    for (;;) {
        if (rx_word_buffer_.empty()) return false;  // no end heard: nothing undecided is taken
        const std::uint64_t front = rx_word_buffer_.front();
        if (front == ale::lost_word_marker) {
            take();
            continue;
        }
        const std::uint32_t first = low24(front);
        const int first_type = ale::type_of(first);
        if (!rep_starts_address) {
            if (!may_start_address(first)) return false;
            if (is_section_end(first_type)) {
                settle_undecided();
                return false;
            }
            if (first_type != ale::TO) {
                take();  // a continuation whose address began before, or was lost
                continue;
            }
        }
        rep_starts_address = false;
        if (!valid_address_word(first)) {
            report_invalid_address("invalid ALE TO address character in ", first);
            take();
            continue;
        }

        const std::string first_chars = chars_of(first);
        if (first_type == ale::TO && (first_chars[0] == '@' || first_chars == "?@?")) {
            // A global address stands alone.
            list = {first_chars};
            assembly_.call_mode = 1;
            take();
            return true;
        }
        std::string address = first_type == ale::TO ? first_word_address(first) : std::string();
        if (first_type != ale::TO) append_unfilled(address, first);
        take();

        // The continuation words, in unbroken order: a copy with a lost or
        // damaged word gives no address, whatever it held before the gap.
        int words = 1;
        int expected = ale::DATA;
        bool whole = ends_address(first);
        std::optional<std::uint32_t> ended_by;
        bool broken = false;
        while (!whole && words < 5) {
            if (rx_word_buffer_.empty()) return false;  // the address may still be cut short
            const std::uint64_t next = rx_word_buffer_.front();
            if (next == ale::lost_word_marker) {
                broken = true;  // the lost word may have been this address's
                break;
            }
            const std::uint32_t word = low24(next);
            const int type = ale::type_of(word);
            if (type != expected || (type == ale::REP && words == 1)) {
                ended_by = word;
                break;
            }
            if (!valid_address_word(word)) {
                report_invalid_address("invalid ALE TO address character in ", word);
                take();
                broken = true;
                break;
            }
            append_unfilled(address, word);
            take();
            ++words;
            expected = alternate(expected);
            whole = ends_address(word);
        }
        if (broken || address.empty()) continue;

        if (words == 5) {
            // Five words: the longest address there is. It completes every
            // shorter copy heard so far.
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
            return false;
        }
        if (words == 1 && !whole && first_type == ale::TO && ended_by == first) {
            if (std::find(undecided.begin(), undecided.end(), first) == undecided.end()) undecided.push_back(first);
        } else {
            store_called_address(address);
        }
        if (ended_by && ale::type_of(*ended_by) == ale::REP && words == 1) rep_starts_address = true;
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
    // A lost or damaged word leaves the rest of the address unknown: the
    // caller is not named by what came before it.
    bool broken = false;
    bool whole = ends_address(first);
    for (int continuations = 0; continuations < 4 && !whole && !rx_word_buffer_.empty(); ++continuations) {
        const std::uint64_t next = rx_word_buffer_.front();
        const std::uint32_t word = low24(next);
        // A lost word may have been any word of the address: the copy is
        // cut there, whichever continuation was due (read as a DATA word of
        // three NULs, it would end the address a word short where a REP
        // was due).
        const bool lost = next == ale::lost_word_marker;
        if (!lost && ale::type_of(word) != expected) {
            ULOG_DEBUG(": possible end of address");
            break;
        }
        if (lost || !valid_address_word(word)) {
            report_invalid_address("invalid ALE FROM (QUICK ID) address character in ", word);
            rx_word_buffer_.pop_front();
            broken = true;
            continue;
        }
        append_unfilled(address, word);
        rx_word_buffer_.pop_front();
        expected = alternate(expected);
        whole = ends_address(word);
    }
    if (broken) return false;

    assembly_.from_address = address;
    assembly_.from_address_type = "TIS";
    assembly_.call_mode = 1;
    ULOG_INFO("QUICK ID: " << bus::escape_received(address));
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_from_address() {
    // The caller's copy heard whole as quick identification after the
    // called address, if any: a TIS copy cut short at the end of the call
    // or by a lost word does not make it shorter.
    const std::string quick_id = call_type_ == ale::FROM ? assembly_.from_address : std::string();
    bool caller_section = false;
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
        caller_section = true;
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

        // The caller's address is sent once at the end of a call: a copy
        // with a lost or damaged word names nobody, and the words after the
        // gap are still its own.
        int expected = ale::DATA;
        bool broken = false;
        bool whole = ends_address(first);
        for (int continuations = 0; continuations < 4 && !whole && !rx_word_buffer_.empty(); ++continuations) {
            const std::uint64_t next = rx_word_buffer_.front();
            if (next == ale::lost_word_marker) {
                rx_word_buffer_.pop_front();
                broken = true;
                continue;
            }
            const std::uint32_t word = low24(next);
            const int type = ale::type_of(word);
            // After a gap either continuation may come.
            if (type != expected && !(broken && (type == ale::DATA || type == ale::REP))) break;
            rx_word_buffer_.pop_front();
            expected = alternate(type);
            if (!valid_address_word(word)) {
                report_invalid_address("invalid ALE FROM address character in ", word);
                broken = true;
                continue;
            }
            append_unfilled(address, word);
            whole = ends_address(word);
        }
        if (broken) continue;
        if (address.size() > longest.size()) longest = address;
        assembly_.call_mode = 1;
    }

    if (caller_section && quick_id.size() > longest.size() && quick_id.starts_with(longest)) longest = quick_id;
    if (longest.empty()) return false;
    assembly_.from_address = longest;
    assembly_.call_mode = 1;
    assembly_.from_address_type = call_type_ == ale::TIS ? "TIS" : "TWAS";
    return true;
}
