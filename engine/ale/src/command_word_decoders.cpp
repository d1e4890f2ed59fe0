// Decoders of the MIL-STD-188-141B command words between the addresses of a
// received call: LQA report, version, capabilities query and response,
// schedule (time-slot width, meet-me, respond-and-wait), frequency select
// and one-minute location. Message assembly offers each of them the word at
// the front of rx_word_buffer_.

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale_command_words.h"
#include "bus/log.h"

using namespace ale::command;

namespace {

// Turns command words at the front of rx_word_buffer_ into fields of assembly_ and lines of text.
// A decoder first asks front_command whether the word is its own and returns false, taking
// nothing, if not. It then stores the values, sets the matching valid flag where there is one, and
// removes the words it used. Commands of several words may remove the first before finding the
// next lost or of the wrong type, so false does not always mean an unchanged buffer. Buffer
// entries are wider than a word, and this helper keeps the low 24 bits.
constexpr std::uint32_t low24(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) & 0xFFFFFF; }

// Bits high..low of a word.
constexpr std::int32_t bit_field(std::uint32_t word, int high, int low) {
    // Both ends are included: bits 9..5 of 0x2285 shift down to 0x114 and the five-bit mask leaves
    // 20. The width must stay below 32 for the shift to be defined.
    return static_cast<std::int32_t>((word >> low) & ((1u << (high - low + 1)) - 1));
}

// The values of capabilities-response word 2 + index.
void store_caps_word(capabilities& caps, int index, std::uint32_t word) {
    // The ranges mirror the words built by encode_ale_caps_response and have to change together
    // with them.
    switch (index) {
    case 0:
        caps.scan_rate = bit_field(word, 20, 16);
        caps.chans_scanned = bit_field(word, 15, 8);
        caps.max_tune_time = bit_field(word, 7, 0);
        break;
    case 1:
        caps.lp_time = bit_field(word, 20, 15);
        caps.ale_protos = bit_field(word, 14, 8);
        caps.alqa = bit_field(word, 7, 0);
        break;
    case 2:
        caps.orderwire = bit_field(word, 20, 13);
        break;
    // Stands for index 3, the last word; the loop in decode_ale_caps_cmd passes only 0 to 3.
    default:
        caps.sched = bit_field(word, 20, 0);
        break;
    }
}

// A received character for a log line.
std::string received_char(char c) { return bus::escape_received(std::string_view(&c, 1)); }

// A debug line with the signature and source line of `caller`, the line
// ULOG_DEBUG would write there.
void debug_line_of(const std::source_location& caller, const std::string& text) {
    if (!bus::debug_enabled()) return;
    bus::post_log_line(bus::log_level::debug, bus::log_signature(caller.function_name()),
                       static_cast<int>(caller.line()), text);
}

}  // namespace

std::optional<std::uint32_t> mil_std_188_141a_decoder::front_word() const {
    // The marker is compared with the whole entry, before low24 cuts it. A lost word reads like an
    // empty buffer here, so no decoder takes values from one.
    if (rx_word_buffer_.empty() || rx_word_buffer_.front() == ale::lost_word_marker) return std::nullopt;
    return low24(rx_word_buffer_.front());
}

// For decoders that cannot finish without another word: its absence is logged under the caller's
// own signature and line. The word stays in the buffer until the decoder removes it.
std::optional<std::uint32_t> mil_std_188_141a_decoder::next_command_word(std::source_location caller) const {
    const auto word = front_word();
    if (!word) debug_line_of(caller, "unexpected empty buffer!!");
    return word;
}

// Shows a line without removing a word, for commands that still have words to read. The log reads
// back rx_texts.back(), so append_text has to run first.
void mil_std_188_141a_decoder::show_command(const std::string& text, std::source_location caller) {
    append_text(text);
    debug_line_of(caller, rx_texts.back());
}

// Removes exactly one word, the last of the command; a decoder of several words must already have
// removed the earlier ones. The buffer must not be empty. The result is true so that decoders can
// return it directly.
bool mil_std_188_141a_decoder::take_command(const std::string& text, std::source_location caller) {
    show_command(text, caller);
    rx_word_buffer_.pop_front();
    return true;
}

// The common gate of the decoders: call mode 1, a CMD word at the front and a matching first
// character. It only looks, so a decoder that gets nothing leaves the word for the next one.
std::optional<std::uint32_t> mil_std_188_141a_decoder::front_command(char first) const {
    if (assembly_.call_mode != 1) return std::nullopt;
    const auto word = front_word();
    if (!word || ale::type_of(*word) != ale::CMD || ale::char_of(*word, 0) != first) return std::nullopt;
    return word;
}

// The reverse of encode_ale_lqa_word: low bits 0x2285 read back as BER 5, SINAD 20 and KA1 1.
bool mil_std_188_141a_decoder::decode_ale_lqa_word() {
    const auto word = front_command('a');
    if (!word) return false;
    assembly_.lqa_valid = true;
    assembly_.lqa_ber = bit_field(*word, 4, 0);
    assembly_.lqa_sinad = bit_field(*word, 9, 5);
    assembly_.lqa_ka1 = bit_field(*word, 13, 13);
    // The multipath field is only shown.
    const int multipath = bit_field(*word, 12, 10);
    return take_command("Received LQA Report: BER " + decimal_text(assembly_.lqa_ber) + " SINAD " +
                        decimal_text(assembly_.lqa_sinad) + " KA1=" + decimal_text(assembly_.lqa_ka1) +
                        " MP=" + decimal_text(multipath));
}

// Shares the first character 'v' with the capabilities commands. For 'v', 'c' it returns false
// with the word still in place, so decode_ale_caps_cmd can take it.
bool mil_std_188_141a_decoder::decode_ale_version_cmd() {
    const auto word = front_command('v');
    if (!word) return false;
    const char second = ale::char_of(*word, 1);
    // 'v', 'v' is what our own transmitter sends.
    if (second != 's' && second != 'v') {
        ULOG_DEBUG("received unhandled Version command: " << received_char(second));
        return false;
    }
    assembly_.version_valid = true;
    assembly_.version_comps = static_cast<std::uint8_t>(bit_field(*word, 6, 4));
    assembly_.version_formats = static_cast<std::uint8_t>(bit_field(*word, 3, 0));
    // The third character is shown as a number and covers the same bits as COMPS and FORMATS: 53
    // is 0x35, comps 3 and formats 5.
    return take_command("Received Version CMD: " + decimal_text(ale::char_of(*word, 2)) + " COMPS: " +
                        hex_text(assembly_.version_comps) + " FORMATS: " + hex_text(assembly_.version_formats));
}

// Handles the query, which is a single word, and the response, which spreads its values over four
// more. Any other second or third character leaves the buffer as it was.
bool mil_std_188_141a_decoder::decode_ale_caps_cmd() {
    const auto word = front_command('v');
    if (!word) return false;
    ULOG_DEBUG("C1=v");
    const char second = ale::char_of(*word, 1);
    if (second != 'c') {
        ULOG_DEBUG("received unhandled Version command: " << received_char(second));
        return false;
    }
    ULOG_DEBUG("C2=c");
    const char third = ale::char_of(*word, 2);
    if (third == 'q') {
        ULOG_DEBUG("C3=q");
        assembly_.caps_query = true;
        return take_command("Received Capabilities query");
    }
    if (third != 'r') {
        ULOG_DEBUG("received unhandled Version Capabilities command: " << received_char(third));
        return false;
    }
    ULOG_DEBUG("C3=r");

    // Fewer than four words: nothing is taken. A response has five; a
    // missing fifth word is found below, after the others were read.
    std::size_t usable = 0;
    while (usable < rx_word_buffer_.size() && rx_word_buffer_[usable] != ale::lost_word_marker) ++usable;
    // Only words before the first lost one count: a command, two good words and a marker give 3,
    // so the command is left in place.
    if (usable < 4) {
        ULOG_DEBUG("not enough words left in buffer for this command, abort!");
        return false;
    }
    // From here on a false return leaves the buffer shorter than it was found.
    rx_word_buffer_.pop_front();

    // Words 2 to 5 alternate DATA and REP; each word's values are kept as
    // soon as it has been read, so an incomplete response leaves the earlier
    // ones behind (without caps_valid).
    constexpr int layout[4] = {ale::DATA, ale::REP, ale::DATA, ale::REP};
    for (int index = 0; index < 4; ++index) {
        const auto data = next_command_word();
        if (!data) return false;
        // A word of the wrong type is not removed, so it can still be read as the start of
        // something else.
        if (ale::type_of(*data) != layout[index]) {
            ULOG_WARNING("unexpected word type, got " << ale::type_of(*data) << " expecting " << layout[index]);
            return false;
        }
        store_caps_word(assembly_.caps, index, *data);
        rx_word_buffer_.pop_front();
    }
    // Reached only after all four words were stored. The loop has already removed the last one, so
    // take_command, which would remove another, must not be used here.
    assembly_.caps_valid = true;
    return true;
}

// Sorts 't' commands by their second character. True means the front word was dealt with, even
// when it was an unknown command that is simply dropped.
bool mil_std_188_141a_decoder::decode_ale_sched_word() {
    const auto word = front_command('t');
    if (!word) return false;
    const char second = ale::char_of(*word, 1);
    // Kept to tell later whether a decoder that returned false has already removed words.
    const std::size_t size = rx_word_buffer_.size();
    if (second == 'w') {
        const int width = ale::char_of(*word, 2);
        ULOG_DEBUG("received set timeslot width command value: " << width);
        return take_command("Received Schedule TS width: " + decimal_text(width));
    }
    if (second == 'm') {
        if (decode_ale_meetme_cmd()) return true;
    } else if (second == 'r') {
        if (decode_ale_resp_and_wait_cmd()) return true;
    } else {
        ULOG_DEBUG("received unhandled Schedule command: " << received_char(second));
    }
    // An incomplete meet-me has already taken its command word; the word now
    // at the front belongs to someone else.
    if (rx_word_buffer_.size() != size) return false;
    rx_word_buffer_.pop_front();  // an unknown schedule command
    return true;
}

// Checks only the 't', so the caller must have seen the 'm'. The result is shown as text and
// nothing is stored in assembly_. The command is removed at once, but word is a copy and its third
// character can still be read.
bool mil_std_188_141a_decoder::decode_ale_meetme_cmd() {
    const auto word = front_command('t');
    if (!word) return false;
    rx_word_buffer_.pop_front();
    const int tc = ale::char_of(*word, 2);
    int frequency_type = ale::DATA;
    if (tc == 127) {
        // Meet-me on a date: a DATA word with the date, then the frequency as REP.
        const auto date = next_command_word();
        if (!date) return false;
        if (ale::type_of(*date) != ale::DATA) {
            ULOG_WARNING("unexpected word type");
            return false;
        }
        // The mask removes the three type bits and leaves the 21 bits of content.
        show_command("Received Meet-Me on DATE CMD: " + hex_text(*date & 0x1FFFFF));
        rx_word_buffer_.pop_front();
        frequency_type = ale::REP;
    } else {
        show_command("Received Meet-Me at TIME CMD: " + hex_text(tc));
    }
    const auto frequency = next_command_word();
    if (!frequency) return false;
    // A word of another type is not the frequency. It stays at the front for the next decoder, and
    // the result is still true because the meet-me itself has been shown.
    if (ale::type_of(*frequency) != frequency_type) return true;
    return take_command("Received frequency select CMD: " + hex_text(frequency_word_value(*frequency)));
}

// Like the meet-me decoder, this looks only at the 't' and relies on its caller for the 'r'. The
// low six bits are the ones encode_ale_resp_and_wait_cmd fills.
bool mil_std_188_141a_decoder::decode_ale_resp_and_wait_cmd() {
    const auto word = front_command('t');
    if (!word) return false;
    assembly_.resp_wait_valid = true;
    assembly_.resp_wait_tc = bit_field(*word, 5, 0);
    return take_command("Received Respond And Wait CMD: TC=" + hex_text(assembly_.resp_wait_tc));
}

// If the second word is lost or not DATA, the command word is already gone but the valid flag and
// frequency keep their earlier values.
bool mil_std_188_141a_decoder::decode_ale_freq_select_cmd() {
    const auto word = front_command('f');
    if (!word) return false;
    rx_word_buffer_.pop_front();
    const auto data = next_command_word();
    if (!data) return false;
    if (ale::type_of(*data) != ale::DATA) return false;
    assembly_.freq_select_valid = true;
    // The command word supplies the hundreds and tens: a low byte of 0x45 adds 450 to the value of
    // the DATA word.
    assembly_.freq_select_hz =
        frequency_word_value(*data) + 100 * bit_field(*word, 7, 4) + 10 * bit_field(*word, 3, 0);
    return take_command("Received frequency select CMD: " + decimal_text(assembly_.freq_select_hz));
}

// Needs both words before it stores anything, since each holds part of both the position and its
// signs: the north bit and latitude degrees are in the first, the rest in the second.
bool mil_std_188_141a_decoder::decode_ale_one_minute_location_cmd() {
    const auto word = front_command('l');
    if (!word) return false;
    rx_word_buffer_.pop_front();
    const auto data = next_command_word();
    if (!data) return false;
    if (ale::type_of(*data) != ale::DATA) return false;
    const bool north = bit_field(*word, 7, 7) != 0;
    const bool east = bit_field(*data, 20, 20) != 0;
    // Dividing by 60.0 keeps the fraction that integer division would drop. 33 degrees and 30
    // minutes give 33.5; as the sender truncates to whole minutes, -77.51 comes back as -77.5.
    const double latitude = bit_field(*word, 6, 0) + bit_field(*data, 5, 0) / 60.0;
    const double longitude = bit_field(*data, 19, 12) + bit_field(*data, 11, 6) / 60.0;
    const double signed_latitude = north ? latitude : -latitude;
    const double signed_longitude = east ? longitude : -longitude;
    assembly_.location_valid = true;
    // Stored as float, while the text line below uses the double values.
    assembly_.latitude = static_cast<float>(signed_latitude);
    assembly_.longitude = static_cast<float>(signed_longitude);
    assembly_.location_req = bit_field(*word, 13, 13) != 0;
    assembly_.location_abn = bit_field(*word, 8, 8) != 0;
    return take_command("Received location report CMD: " + fixed4_text(signed_latitude) + " " +
                        decimal_text(north) + " " + fixed4_text(signed_longitude) + " " + decimal_text(east) +
                        " ABN: " + decimal_text(assembly_.location_abn) +
                        " REQ: " + decimal_text(assembly_.location_req));
}
