// Decoders of the AQC-ALE addresses in the received words: the called
// station (TO) and the calling station (INLINK, TWAS or TIS), each two words
// with a data element in either. The demodulator's AQC-ALE handling calls
// both after every received word; a call repeats its TO address, and the
// repetitions are stored once.

#include <cstdint>
#include <optional>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "aqc_words.h"
#include "bus/log.h"

namespace {

constexpr std::uint32_t low24(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) & 0xFFFFFF; }

bool is_calling_type(int type) { return type == ale::INLINK || type == ale::TWAS || type == ale::TIS; }

// The three characters packed in an address word. A PART2 word is not
// range-checked: a first index of 40 (a damaged word) shows as SUB and makes
// the address invalid.
std::string triple_chars(std::uint32_t word) {
    const int packed = ale::aqc::packed_of(word);
    const auto char_at = [](int index) {
        return index < ale::aqc::alphabet_size ? ale_word_codec::aqc_alphabet[index] : '\x1A';
    };
    return {char_at(packed / 1600), char_at(packed / 40 % 40), char_at(packed % 40)};
}

void append_unfilled(std::string& address, const std::string& chars) {
    for (const char c : chars) {
        if (c != '@') address += c;
    }
}

const char* bit_text(int value) { return value != 0 ? "1" : "0"; }

}  // namespace

std::optional<mil_std_188_141a_decoder::aqc_address> mil_std_188_141a_decoder::find_aqc_address(
    bool calling_station) {
    auto& buffer = rx_word_buffer_;
    if (buffer.size() < 2) return std::nullopt;
    const auto wanted = [calling_station](int type) {
        return calling_station ? is_calling_type(type) : type == ale::TO;
    };
    // After a removal the scan goes on at index 1: the entry now at the
    // front has been looked at.
    const auto drop_in_front_of = [&buffer](std::size_t index) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(index));
    };

    for (std::size_t i = 0;; ++i) {
        while (i < buffer.size() && !wanted(ale::type_of(low24(buffer[i])))) ++i;
        if (i >= buffer.size()) return std::nullopt;

        const std::uint32_t first = low24(buffer[i]);
        if (calling_station) call_type_ = ale::type_of(first);
        if (!ale::aqc::top_bits_agree(first)) return std::nullopt;
        const int packed = ale::aqc::packed_of(first);
        if (packed < ale::aqc::lowest_address || packed > ale::aqc::highest_address) {
            append_aqc_text("ILLEGAL ADDRESS: " + std::to_string(packed));
            ULOG_DEBUG("illegal address for AQC");
            continue;
        }
        const std::string chars = triple_chars(first);
        if (!calling_station) append_aqc_text("TO [" + chars + "]");
        // A first character '@' keeps the fill characters after it.
        std::string address;
        if (chars[0] == '@') {
            address = chars;
        } else {
            address = chars.substr(0, 1);
            append_unfilled(address, chars.substr(1));
        }

        if (i + 1 >= buffer.size()) {
            ULOG_DEBUG(" empty buffer");
            return std::nullopt;
        }
        const std::uint32_t second = low24(buffer[i + 1]);
        if (ale::type_of(second) != ale::PART2) {
            append_aqc_text("INVALID PREAMBLE FOR PART2 OF ADDRESS");
            drop_in_front_of(i + 1);
            i = 0;
            continue;
        }
        const std::string part2 = triple_chars(second);
        append_aqc_text("PART2 [" + bus::escape_received(part2) + "]");
        append_unfilled(address, part2);
        drop_in_front_of(i + 1);
        i = 0;
        if (is_basic38_string(address) != 0) {
            append_aqc_text("INVALID CHARACTERS IN ADDRESS");
            continue;
        }
        return aqc_address{first, second, address};
    }
}

bool mil_std_188_141a_decoder::decode_aqc_to_address() {
    const auto found = find_aqc_address(false);
    if (!found) return false;
    auto& list = assembly_.to_addresses;
    if (list.empty() || list.back() != found->address) list.push_back(found->address);
    assembly_.call_mode = 2;
    num_to_preambles_ = ale::aqc::element_of(found->first_word);
    assembly_.inlink_resource = ale::aqc::element_of(found->second_word);
    rx_word_buffer_.pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_aqc_from_address() {
    const auto found = find_aqc_address(true);
    if (!found) return false;
    const int first_element = ale::aqc::element_of(found->first_word);
    const int second_element = ale::aqc::element_of(found->second_word);
    assembly_.from_address = found->address;
    assembly_.call_mode = 2;

    switch (call_type_) {
    case ale::INLINK:
        assembly_.ack_this = (first_element & ale::aqc::flag_bit) != 0;
        num_cmd_preambles_ = first_element & 7;
        assembly_.in_link = (second_element & ale::aqc::flag_bit) != 0;
        assembly_.transaction_code = second_element & 7;
        assembly_.from_address_type = "INLINK";
        append_aqc_text(std::string("ACK THIS ") + bit_text(assembly_.ack_this));
        append_aqc_text(std::string("I'M INLINK ") + bit_text(assembly_.in_link));
        append_aqc_text("TRANSCODE " + std::to_string(assembly_.transaction_code));
        break;
    case ale::TIS:
        local_noise_ = second_element;
        assembly_.from_address_type = "TIS";
        append_aqc_text("LOCAL NOISE REPORT " + std::to_string(second_element) + " remaining 0");
        break;
    default:  // TWAS
        assembly_.lqa_ber = first_element;
        assembly_.lqa_sinad = second_element;
        local_noise_ = 0;
        assembly_.from_address_type = "TWAS";
        append_aqc_text("LQA BER " + std::to_string(first_element) + " SINAD " + std::to_string(second_element) +
                        " LOCAL NOISE 0 remaining addrs: " + std::to_string(first_element));
        break;
    }
    rx_word_buffer_.pop_front();
    return true;
}
