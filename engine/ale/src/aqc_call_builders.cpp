// The AQC-ALE transmissions about addresses and link control: call,
// sounding, response, acknowledgement and the three in-link control
// transmissions, and the packing of AQC-ALE addresses into words.
//
// Each transmission is built into a local word list and replaces the pending
// one only when it is complete: an AQC-ALE transmission is sent whole or not
// at all.

#include <algorithm>
#include <deque>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "aqc_words.h"
#include "bus/log.h"

namespace {

// Turns station addresses into pairs of ALE words and strings these pairs together into calls,
// soundings, responses, acknowledgements and link control. The encode methods check address
// lengths first, let build_aqc_address append two words per address to a local list, and pass that
// list to queue_transmission as their last step. A failure before that returns -1 and queues
// nothing. Some length failures also leave a line in tx_texts, while others are only logged.
const std::string tx_prefix = "[MIL-STD-188-141B AQC]: ";

// A DE of a response or acknowledgement as sent: at most 15, a negative
// value by its low four bits.
int limited_element(int value) { return value > 15 ? 15 : value & 15; }

}  // namespace

std::string ale::aqc::length_line(const std::string& address) {
    return tx_prefix + "INVALID ADDRESS LENGTH FOR AQC [" + address + "] LEN=" + std::to_string(address.size()) +
           " > " + std::to_string(ale::aqc::max_address_length);
}

// Appends exactly two words on success. A bad character among the last three is found only after
// the first word has been pushed, so on -1 the list may hold half an address and the caller must
// discard it.
int mil_std_188_141a_encoder::build_aqc_address(int word_type, int first_element, int second_element,
                                                const std::string& address, std::deque<int>& words) {
    if (address.size() < ale::aqc::min_builder_length || address.size() > ale::aqc::max_builder_length) {
        ULOG_ERROR("invalid AQC address length " << address.size());
        return -1;
    }
    if (word_type != ale::INLINK && word_type != ale::TO && word_type != ale::TWAS && word_type != ale::TIS) {
        ULOG_ERROR("invalid AQC address word init_type " << word_type);
        return -1;
    }
    // Characters 1-3 into the first word, 4-6 ('@' beyond the end) into
    // PART2; the rest is not sent.
    const std::string padded = (address + "@@@").substr(0, 6);
    // "ABCD" is padded to "ABCD@@" and goes out as "ABC" and "D@@"; the decoder drops the '@' fill
    // again. Three pad characters complete six places only when the address has at least three of
    // its own.
    for (int part = 0; part < 2; ++part) {
        int index[3];
        for (int i = 0; i < 3; ++i) {
            const char c = padded[static_cast<std::size_t>(3 * part + i)];
            index[i] = aqc_char_index(c);
            if (index[i] < 0) {
                ULOG_ERROR("invalid AQC address character!" << c);
                return -1;
            }
        }
        // The order of the indices matters, since the decoder recovers them by dividing by 1600
        // and 40: a packed 1683 reads back as 1, 2, 3.
        const int packed = ale::aqc::pack_triple(index[0], index[1], index[2]);
        words.push_back(part == 0 ? ale::aqc::address_word(word_type, packed, first_element)
                                  : ale::aqc::address_word(ale::PART2, packed, second_element));
    }
    return 0;
}

int mil_std_188_141a_encoder::build_aqc_words(int word_type, const std::string& text, std::deque<int>& words) {
    // A numeric range test, so it depends on the order of the word type values; build_aqc_address
    // instead names the four types it takes.
    if (word_type < ale::INLINK || word_type > ale::CMD) {
        ULOG_ERROR("invalid address word init_type " << word_type);
        return -1;
    }
    pack_text_words(word_type, text, word_type == ale::CMD ? ' ' : '@', words);
    return 0;
}

// Sends the called address scan_addresses + 1 times, then the own address once. With 3 the copies
// carry DE2 values 3, 2, 1, 0 and the list holds ten words. A negative count still gives one copy.
int mil_std_188_141a_encoder::encode_aqc_call_probe(int scan_addresses, int word_type,
                                                    const std::string& to_address,
                                                    const std::string& own_address, int inlink_resource) {
    if (to_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid To Address Len " << to_address);
        return -1;
    }
    if (own_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid From Address Len " << own_address);
        return -1;
    }

    // Each address is two words: the copies of the called one and the own.
    const int most = ale::max_burst_words / 2 - 2;
    // The 2 taken off leaves room for the own address and for the last copy, which scan_addresses
    // does not count. If 20 words were allowed, most would be 8: nine copies and the own address
    // fill all 20. A larger request is shortened, not refused.
    if (scan_addresses > most) {
        ULOG_ERROR("scanning count " << scan_addresses << " cut to " << most << " to stay within "
                                     << ale::max_burst_ms << " ms");
        scan_addresses = most;
    }
    std::deque<int> words;
    // DE2 tells a scanning receiver how many more copies of the called
    // address follow.
    for (int still_to_follow = std::max(scan_addresses, 0); still_to_follow >= 0; --still_to_follow) {
        // DE2 stays at 15 until the true count falls below it: 17 further copies are announced as
        // 15, 15, 15, 14 and so on down to 0.
        if (build_aqc_address(ale::TO, std::min(still_to_follow, 15), inlink_resource, to_address, words) != 0) {
            ULOG_ERROR("failed to build to address\n");
            return -1;
        }
    }
    // A word_type that cannot carry an address is refused here, before it is used as an index into
    // ale_word_type_names below.
    if (build_aqc_address(word_type, 15, 15, own_address, words) != 0) {
        ULOG_ERROR("failed to build own address\n");
        return -1;
    }

    queue_transmission(words, tx_prefix + "TO [" + to_address + "] " + ale_word_type_names[word_type] + " [" +
                                  own_address + "]");
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_sounding(int repeats, const std::string& own_address) {
    if (own_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid From Address Len " << own_address);
        return -1;
    }

    std::deque<int> words;
    // DE5 counts the addresses left, this one included.
    const int first = repeats > 0 ? std::min(repeats, 15) : repeats & 15;
    // A positive count runs down to 1, so 3 sends three addresses marked 3, 2, 1, and 20 is held
    // to fifteen. Zero or a negative count makes first and last equal, giving a single address: 0
    // is sent as 0, and -1 as 15.
    const int last = repeats > 0 ? 1 : first;
    for (int remaining = first; remaining >= last; --remaining) {
        if (build_aqc_address(ale::TWAS, remaining, 15, own_address, words) != 0) {
            ULOG_ERROR("failed to build own address\n");
            return -1;
        }
    }

    queue_transmission(words, tx_prefix + "TWS [" + own_address + "]");
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_call_response(int word_type, const std::string& to_address,
                                                       const std::string& own_address, int de5, int de6) {
    if (to_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid To Address Len " << to_address);
        return -1;
    }
    if (own_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid From Address Len " << own_address);
        return -1;
    }
    if (word_type != ale::TIS && word_type != ale::TWAS) {
        ULOG_ERROR("Invalid response type, must be TIS or TWAS");
        return -1;
    }

    std::deque<int> words;
    // DE2 is 0 because no further copy of the called address follows. The receiver stores the 8
    // from the second word as inlink_resource.
    if (build_aqc_address(ale::TO, 0, 8, to_address, words) != 0) {
        ULOG_ERROR("failed to build to address\n");
        return -1;
    }
    // Limited before building so that the text queued below shows the values really sent: 20
    // becomes 15 and -3 becomes 13.
    de5 = limited_element(de5);
    de6 = limited_element(de6);
    if (build_aqc_address(word_type, de5, de6, own_address, words) != 0) {
        ULOG_ERROR("failed to build own address\n");
        return -1;
    }

    queue_transmission(words, tx_prefix + "TO [" + to_address + "] " + ale_word_type_names[word_type] + " [" +
                                  own_address + "] DE2=0 DE3=8 DE5=" + std::to_string(de5) +
                                  " DE6=" + std::to_string(de6));
    return 0;
}

// Carries the own address only, with no TO address in front.
int mil_std_188_141a_encoder::encode_aqc_ack(int word_type, const std::string& own_address, int de5, int de6) {
    if (own_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid From Address Len " << own_address);
        // Besides the log entry, the refusal is recorded among the transmit texts, which the call,
        // sounding and response methods do not do.
        tx_texts.push_back(ale::aqc::length_line(own_address));
        return -1;
    }

    std::deque<int> words;
    de5 = limited_element(de5);
    de6 = limited_element(de6);
    // The builder checks the word type, so the name below exists.
    if (build_aqc_address(word_type, de5, de6, own_address, words) != 0) {
        ULOG_ERROR("failed to build own address\n");
        return -1;
    }

    queue_transmission(words, tx_prefix + "ACK " + ale_word_type_names[word_type] + " [" + own_address +
                                  "]  DE5=" + std::to_string(de5) + " DE6=" + std::to_string(de6));
    return 0;
}

// Common body of the three in-link transmissions, which differ in DE9 and name. error_line
// silences only the log entry; the line in tx_texts is added either way.
int mil_std_188_141a_encoder::encode_aqc_inlink_control(const std::string& own_address, int de9,
                                                        const char* name, bool error_line) {
    if (own_address.size() > ale::aqc::max_address_length) {
        if (error_line) ULOG_ERROR("Invalid From Address Len " << own_address);
        tx_texts.push_back(ale::aqc::length_line(own_address));
        return -1;
    }

    std::deque<int> words;
    // With DE8 at 0 the receiver reads no request for acknowledgement and no CMD words to follow.
    if (build_aqc_address(ale::INLINK, 0, de9, own_address, words) != 0) {
        ULOG_ERROR("failed to build own address\n");
        return -1;
    }

    queue_transmission(words, tx_prefix + name + " [" + own_address + "] DE8=0 DE9=" + std::to_string(de9));
    return 0;
}

// DE9: bit 3 in link, bits 2-0 the transaction code.
int mil_std_188_141a_encoder::encode_aqc_inlink_ack(const std::string& own_address) {
    return encode_aqc_inlink_control(own_address, ale::aqc::flag_bit | 2, "INLINK", true);
}

int mil_std_188_141a_encoder::encode_aqc_inlink_nak(const std::string& own_address) {
    // Sent as 8 | 3 = 11, which decode_aqc_from_address splits into in_link true and transaction
    // code 3.
    return encode_aqc_inlink_control(own_address, ale::aqc::flag_bit | 3, "INLINK NAK", false);
}

int mil_std_188_141a_encoder::encode_aqc_inlink_leave_link(const std::string& own_address) {
    // Bit 3 stays clear here, so the receiver sees in_link false together with transaction code 4.
    return encode_aqc_inlink_control(own_address, 4, "INLINK DIR LINK TERMINATION", true);
}
