// Decoders of the AQC-ALE texts: a DTM block (header word, data words, CRC
// word) and an AMD message (CMD, DATA, REP ... words, CRC word).
//
// A DTM block that fails its CRC is still delivered, with nak_this set so
// that the link controller has it sent again; its words are kept, and the
// next failed copy is combined with them word by word (a word lost in one
// copy taken from the other) and checked again.

#include <cstdint>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "aqc_words.h"
#include "bus/log.h"

namespace {

constexpr std::uint32_t low24(std::uint64_t entry) { return static_cast<std::uint32_t>(entry) & 0xFFFFFF; }

bool is_command(std::uint64_t entry) { return ale::type_of(low24(entry)) == ale::CMD; }

// Bits 15-0 of the CRC word.
std::uint16_t crc_of(std::uint64_t entry) { return static_cast<std::uint16_t>(entry & 0xFFFF); }

}  // namespace

void mil_std_188_141a_decoder::append_text_word(std::string& text, std::uint64_t entry) const {
    if (entry == ale::lost_word_marker) {
        text.append(3, static_cast<char>(SUB));
        return;
    }
    for (int i = 0; i < 3; ++i) {
        char c = ale::char_of(low24(entry), i);
        sanitize_text94_char(c);
        text += c;
    }
}

bool mil_std_188_141a_decoder::take_crc_word(std::uint16_t& received, std::uint16_t& computed) {
    received = crc_of(rx_word_buffer_.back());
    rx_word_buffer_.pop_back();
    if (crc16_lsb_words(rx_word_buffer_, computed) != 0) {
        ULOG_DEBUG("failed to encode CRC");
        return false;
    }
    ULOG_DEBUG("Expected AQC CRC FCS = 0x" << std::hex << computed);
    ULOG_DEBUG("Received AQC CRC FCS = 0x" << std::hex << received);
    return true;
}

bool mil_std_188_141a_decoder::decode_aqc_dtm_message() {
    auto& buffer = rx_word_buffer_;
    if (buffer.empty()) {
        ULOG_DEBUG("rx_word_buffer_ is empty!");
        return false;
    }
    if (!is_command(buffer.front())) {
        ULOG_DEBUG("no leading command word!");
        return false;
    }

    // Without its CRC word the block cannot pass as it is.
    std::uint16_t received = 0xFFFF;
    bool passed = false;
    if (dtm_fcs_present_) {
        std::uint16_t computed = 0;
        if (!take_crc_word(received, computed)) return false;
        dtm_last_fcs_ = static_cast<std::int16_t>(received);
        passed = computed == received;
    }
    if (buffer.empty()) {
        ULOG_DEBUG(" unexpected empty buffer!!");
        return false;
    }

    const std::uint32_t header = low24(buffer.front());
    const int data_words = static_cast<int>(header & ale::aqc::dtm_max_words);
    ULOG_DEBUG("dtm_block_length: " << data_words);
    assembly_.dtm_values = {static_cast<std::int32_t>((header >> 10) & 1),
                            static_cast<std::int32_t>((header >> 11) & 1)};
    if (!passed) repair_dtm_block(static_cast<std::size_t>(data_words) + 1, received);

    buffer.pop_front();
    std::string text;
    for (int k = 0; k < data_words && !buffer.empty(); ++k) {
        append_text_word(text, buffer.front());
        buffer.pop_front();
    }
    assembly_.message = text;
    return true;
}

void mil_std_188_141a_decoder::repair_dtm_block(std::size_t block_words, std::uint16_t received_crc) {
    auto& buffer = rx_word_buffer_;
    auto& saved = dtm_saved_words_;
    assembly_.nak_this = true;
    ULOG_DEBUG("CRC failed check");
    if (saved.size() < block_words) {
        saved = buffer;
        ULOG_DEBUG("== saving for next time");
        return;
    }
    if (buffer.size() < block_words) {
        ULOG_DEBUG("rx word buffer less than expected: " << buffer.size() << " expected " << block_words);
        return;
    }

    // The data words only: each copy keeps its own header, whose
    // alternating bit differs between a block and its repetition.
    for (std::size_t i = 1; i < block_words; ++i) {
        if (saved[i] == ale::lost_word_marker && buffer[i] != ale::lost_word_marker) saved[i] = buffer[i];
    }
    for (std::size_t i = 1; i < block_words; ++i) {
        if (buffer[i] == ale::lost_word_marker && saved[i] != ale::lost_word_marker) buffer[i] = saved[i];
        if (buffer[i] == ale::lost_word_marker) ULOG_DEBUG("RX DATA STILL MISSING: " << i);
    }

    std::uint16_t crc = 0;
    crc16_lsb_words(buffer, crc);
    if (crc == received_crc || crc == static_cast<std::uint16_t>(dtm_last_fcs_)) {
        ULOG_DEBUG("===> CRC check OK on second pass");
        append_aqc_text("DTM CRC OK ON SECOND PASS");
        assembly_.nak_this = false;
        saved.clear();
    } else {
        ULOG_DEBUG("===> CRC check FAILED on second pass");
        saved = buffer;
    }
}

bool mil_std_188_141a_decoder::decode_aqc_amd_message() {
    auto& buffer = rx_word_buffer_;
    if (buffer.empty() || !is_command(buffer.front())) return false;

    std::uint16_t received = 0;
    std::uint16_t computed = 0;
    if (!take_crc_word(received, computed)) return false;
    if (computed != received) {
        ULOG_DEBUG("CRC failed check");
        assembly_.nak_this = true;
    }

    std::string text;
    append_text_word(text, buffer.front());
    buffer.pop_front();
    constexpr int max_continuation_words = 30;
    for (int k = 0; k < max_continuation_words && !buffer.empty(); ++k) {
        const std::uint64_t entry = buffer.front();
        const int type = ale::type_of(low24(entry));
        if (entry != ale::lost_word_marker && type != ale::DATA && type != ale::REP) break;
        append_text_word(text, entry);
        buffer.pop_front();
    }
    assembly_.message = text;
    return true;
}
