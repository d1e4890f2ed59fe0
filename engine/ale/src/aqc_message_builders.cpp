// The AQC-ALE text transmissions: a DTM (data text message) block inside a
// link, and an AMD message to a called station, both closed by a CRC word
// (CRC-16/KERMIT over the text words, three bytes a word).

#include <cstdint>
#include <deque>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "aqc_words.h"
#include "bus/log.h"

namespace {

const std::string tx_prefix = "[MIL-STD-188-141B AQC]: ";

// DE8 of a text: acknowledgement requested (bit 3), two CMD words to follow
// (the DTM header or the first text word, and the CRC word).
constexpr int text_de8(bool ack_request) { return (ack_request ? ale::aqc::flag_bit : 0) | 2; }
// DE9 of a text: in link (bit 3), transaction code 1.
constexpr int text_de9(bool in_link) { return (in_link ? ale::aqc::flag_bit : 0) | 1; }

}  // namespace

int mil_std_188_141a_encoder::encode_aqc_dtm_message(const std::string& own_address, const std::string& text,
                                                     unsigned int block_number, bool end_block, bool ack_request,
                                                     bool in_link) {
    if (own_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid From Address Len " << own_address);
        return -1;
    }
    std::deque<int> address;
    if (build_aqc_address(ale::INLINK, text_de8(ack_request), text_de9(in_link), own_address, address) != 0) {
        ULOG_ERROR("failed to build own address\n");
        return -1;
    }

    std::deque<int> block;
    build_ale_words(ale::DATA, text, block);
    // A repetition of a block carries the other alternating bit, so the
    // receiver can tell it from the first copy.
    const int alternating_bit = dtm_block_counter & 1;
    dtm_block_counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(dtm_block_counter) + 1);
    const int count = end_block ? 0 : static_cast<int>(block.size());
    block.push_front(ale::aqc::dtm_header(static_cast<int>(block_number & 1), alternating_bit, count));

    std::uint16_t crc = 0;
    crc16_lsb_words(block, crc);  // never empty: the header is there
    block.push_back(ale::cmd_crc_word(crc));

    address.insert(address.end(), block.begin(), block.end());
    queue_transmission(address, tx_prefix + "INLINK [" + own_address + "] DTM:" + text + " FCS: " + ale::aqc::crc_text(crc));
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_amd_message(const std::string& to_address,
                                                     const std::string& own_address, const std::string& text) {
    if (to_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid To Address Len " << to_address);
        return -1;
    }
    if (own_address.size() > ale::aqc::max_address_length) {
        ULOG_ERROR("Invalid From Address Len " << own_address);
        tx_texts.push_back(ale::aqc::length_line(own_address));
        return -1;
    }
    if (is_text94_string(text) != 0) {
        ULOG_ERROR("failed to encode message string\n");
        return -1;
    }

    std::deque<int> words;
    if (build_aqc_address(ale::TO, 1, 8, to_address, words) != 0) {
        ULOG_ERROR("failed to build to address\n");
        return -1;
    }
    if (build_aqc_address(ale::INLINK, text_de8(true), text_de9(true), own_address, words) != 0) {
        ULOG_ERROR("failed to build own address\n");
        return -1;
    }
    std::deque<int> text_words;
    build_ale_words(ale::CMD, text, text_words);
    std::uint16_t crc = 0;
    if (crc16_lsb_words(text_words, crc) != 0) {
        ULOG_ERROR("failed to encode CRC");
        return -1;
    }
    text_words.push_back(ale::cmd_crc_word(crc));

    words.insert(words.end(), text_words.begin(), text_words.end());
    queue_transmission(words, tx_prefix + "TO [" + to_address + "] INLINK [" + own_address + "] AMD:" + text +
                                  " FCS: " + ale::aqc::crc_text(crc));
    return 0;
}
