// AQC-ALE texts: DTM blocks and AMD messages on both sides, the CRC check,
// the repair of a block from two damaged copies, the block-size limit, and
// DTM blocks through the modulator and the demodulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <clocale>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "aqc_test_words.h"
#include "bus/log.h"
#include "bus/request.h"
#include "loopback.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using namespace ale_loopback;
using aqc_test::address;
using aqc_test::concat;
using aqc_test::kermit;
// The decoder puts this character wherever it has no usable one. The tests expect it for each of
// the three characters of a lost word, for the DEL fill at the end of a DTM text, for a NUL and
// for a grave accent.
const char SUB = '\x1A';

// Fixture for calling the decoder methods directly. A test encodes a block, takes its words with
// block_words, damages them through receive_block and then decodes. The same decoder stays in use
// across several receive_block calls, so a second call acts as the repetition of the first block,
// and dtm_saved_words_ carries over between them.
class AqcMessages : public codec_test {
protected:
    // These tests hand words to the decoder without a feed, which is what gives the frequency in
    // the on-air tests, so it is set here.
    AqcMessages() { dec.assembly_.frequency = tag_hz; }

    // The block words (header, data, CRC word) of what the encoder queued
    // after the two INLINK address words.
    std::vector<int> block_words() const {
        // The result assumes that the queue starts with exactly two address words, which holds for
        // the DTM blocks built here. Index 0 of the result is therefore the header, index 1 the
        // first data word, and the last index the CRC word. A successful encode replaces the
        // queue, so a copy must be taken before the next block is encoded.
        const auto words = queued(enc);
        return {words.begin() + 2, words.end()};
    }
    // Loads `words` into the decoder's buffer, `lost` positions as lost
    // words, the last one as the CRC word when `with_crc`.
    void receive_block(std::vector<int> words, std::vector<std::size_t> lost = {}, bool with_crc = true) {
        // The CRC word is dropped before the loop, so that positions in `lost` still count from
        // the header at 0. `words` is taken by value because of this change.
        if (!with_crc) words.pop_back();
        dec.rx_word_buffer_.clear();
        for (std::size_t i = 0; i < words.size(); ++i) {
            // A lost word keeps its place as a marker. If it were left out, the later words would
            // move up and could no longer be matched by position with a saved copy.
            const bool is_lost = std::find(lost.begin(), lost.end(), i) != lost.end();
            dec.rx_word_buffer_.push_back(is_lost ? ale::lost_word_marker : entry(words[i]));
        }
        // This flag tells the decoder whether the last word in the buffer is a CRC word or still
        // data, so it has to agree with what was loaded above.
        dec.dtm_fcs_present_ = with_crc;
        // The flag is cleared so that a true value after decoding comes from this block and not
        // from an earlier one. dtm_saved_words_ is left alone on purpose, as the repair needs it.
        dec.assembly_.nak_this = false;
    }
};

// ---- Encoders ----

TEST_F(AqcMessages, TheHelloBlockIsTheseSixWords) {
    // Five characters need two data words, and DEL fills the sixth place: 0x1222CC holds HEL and
    // 0xF327FF holds L, O and 0x7F. The header 0xD91802 announces these 2 words in its low bits
    // and has 0x0800 set for the requested acknowledgement.
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO", 3, false, true, true), 0);
    EXPECT_THAT(queued(enc), ElementsAre(aqc_test::word(ale::INLINK, "ABC", 10), aqc_test::word(ale::PART2, "@@@", 9),
                                         0xD91802, 0x1222CC, 0xF327FF, 0xDE3C69));
    // The CRC runs over the header and the data words but not over the address words. Its 16 bits
    // are the low part of the last word, 0xDE3C69.
    EXPECT_EQ(kermit({0xD91802, 0x1222CC, 0xF327FF}), 0x3C69);
    EXPECT_THAT(enc.tx_texts, ElementsAre(tx_aqc + "INLINK [ABC] DTM:HELLO FCS: 3c69"));
    EXPECT_EQ(enc.dtm_block_counter, 1);

    // The next block carries the other alternating bit, and so another CRC.
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO", 3, false, true, true), 0);
    const std::vector<int> odd = block_words();
    ASSERT_EQ(odd.size(), 4u);
    // The counter was 1 when this block was built, which sets 0x0400: 0xD91802 becomes 0xD91C02.
    // As the header is covered by the CRC, the CRC word changes although the text does not.
    EXPECT_EQ(odd[0], 0xD91C02);
    EXPECT_EQ(odd[3], 0xDE0000 | kermit({0xD91C02, 0x1222CC, 0xF327FF}));
    EXPECT_NE(odd[3], 0xDE3C69);
    EXPECT_EQ(enc.dtm_block_counter, 2);
}

TEST_F(AqcMessages, DtmBlocksByFlags) {
    struct block {
        std::string name;
        std::string own;
        std::string text;
        // The number does not show in the expected words: the first and last cases have numbers 2
        // and 0 and the same address values. The count in the header comes from the text, not from
        // here.
        unsigned block_number;
        // Each flag has its own mark in the words. `end` makes the announced count 0, `ack` raises
        // the first address value from 2 to 10 and sets 0x0800 in the header, and `in_link` raises
        // the second address value from 1 to 9.
        bool end, ack, in_link;
        std::vector<int> words;  // address, header and data, without the CRC word
    };
    const std::vector<block> cases{
        {"end block without text, nothing asked", "ABC", "", 2, true, false, false,
         concat({address(ale::INLINK, "ABC", 2, "@@@", 1), {0xD91000}})},
        {"end block still sends its text but announces none", "K1A2", "HI", 1, true, true, false,
         concat({address(ale::INLINK, "K1A", 10, "2@@", 1), {0xD91800, word_of(ale::DATA, "HI\x7F")}})},
        {"four data words, DEL filling the last", "ABCDEF", "0123456789", 4, false, false, true,
         concat({address(ale::INLINK, "ABC", 2, "DEF", 9),
                 {0xD91004, word_of(ale::DATA, "012"), word_of(ale::REP, "345"), word_of(ale::DATA, "678"),
                  word_of(ale::REP, "9\x7F\x7F")}})},
        // Bytes above 7 bits are sent by their low seven.
        {"an unchecked text", "ABC", "\xC1\n", 0, false, false, false,
         concat({address(ale::INLINK, "ABC", 2, "@@@", 1), {0xD91001, word_of(ale::DATA, "A\n\x7F")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new encoder for each case keeps the block counter at 0, so no expected header needs
        // the alternating bit 0x0400.
        mil_std_188_141a_encoder e;
        ASSERT_EQ(e.encode_aqc_dtm_message(c.own, c.text, c.block_number, c.end, c.ack, c.in_link), 0);
        std::vector<int> expected = c.words;
        // The first two words are the addresses and are skipped. The CRC has to be taken before
        // its own word is appended in the next step.
        const std::uint16_t crc = kermit({expected.begin() + 2, expected.end()});
        expected.push_back(0xDE0000 | crc);
        EXPECT_THAT(queued(e), ElementsAreArray(expected));
        char hex[8];
        // Plain %x writes no leading zeros, so a CRC of 0x00AB would be expected as "ab" in the
        // text line. Four digits and the terminator fit in the buffer.
        std::snprintf(hex, sizeof hex, "%x", crc);
        EXPECT_THAT(e.tx_texts, ElementsAre(tx_aqc + "INLINK [" + c.own + "] DTM:" + c.text + " FCS: " + hex));
    }
}

TEST_F(AqcMessages, AmdMessagesCarryTheCalledAddressAndACrcOverTheText) {
    ASSERT_EQ(enc.encode_aqc_amd_message("ABC", "XYZ", "HELLO"), 0);
    // An AMD text starts with a CMD word, goes on with a DATA word and is filled with spaces, not
    // with DEL as in a DTM block. HELLO therefore becomes HEL and "LO ". The CRC covers just these
    // two words, without the four address words before them.
    const std::vector<int> text{word_of(ale::CMD, "HEL"), word_of(ale::DATA, "LO ")};
    std::vector<int> expected = concat({address(ale::TO, "ABC", 1, "@@@", 8), address(ale::INLINK, "XYZ", 10, "@@@", 9),
                                        text, {0xDE0000 | kermit(text)}});
    EXPECT_THAT(queued(enc), ElementsAreArray(expected));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", kermit(text));
    EXPECT_THAT(enc.tx_texts, ElementsAre(tx_aqc + "TO [ABC] INLINK [XYZ] AMD:HELLO FCS: " + std::string(hex)));
}

TEST_F(AqcMessages, RefusedTextsLeaveThePendingTransmissionAndTheCounter) {
    // One call that must fail, with the exact log lines it leaves. `length_line` marks the case
    // that also adds a line about the address length to tx_texts.
    struct refusal {
        std::string name;
        std::function<int(mil_std_188_141a_encoder&)> run;
        std::vector<std::string> errors;
        bool length_line;
    };
    // AMD refuses characters that DTM accepts: a line feed is an error here, while a DTM block
    // carries it. An empty AMD text fails at the CRC, since there is no text word to compute it
    // over, whereas an empty DTM end block is valid. Addresses of one, two or seven characters are
    // refused; three, four and six are accepted in the tests above.
    const std::vector<refusal> cases{
        {"DTM, own address of seven", [](auto& e) { return e.encode_aqc_dtm_message("ABCDEFG", "HI", 1, false, true, true); },
         {"Invalid From Address Len ABCDEFG"}, false},
        {"DTM, own address of two", [](auto& e) { return e.encode_aqc_dtm_message("AB", "HI", 1, false, true, true); },
         {"invalid AQC address length 2", "failed to build own address\n"}, false},
        {"AMD, called address of seven", [](auto& e) { return e.encode_aqc_amd_message("ABCDEFG", "XYZ", "HI"); },
         {"Invalid To Address Len ABCDEFG"}, false},
        {"AMD, own address of seven", [](auto& e) { return e.encode_aqc_amd_message("ABC", "ABCDEFG", "HI"); },
         {"Invalid From Address Len ABCDEFG"}, true},
        {"AMD, a grave accent", [](auto& e) { return e.encode_aqc_amd_message("ABC", "XYZ", "A`B"); },
         {"failed to encode message string\n"}, false},
        {"AMD, a line feed", [](auto& e) { return e.encode_aqc_amd_message("ABC", "XYZ", "A\nB"); },
         {"failed to encode message string\n"}, false},
        {"AMD, empty text", [](auto& e) { return e.encode_aqc_amd_message("ABC", "XYZ", ""); },
         {"failed to encode CRC"}, false},
        {"AMD, called address with lower case", [](auto& e) { return e.encode_aqc_amd_message("aBC", "XYZ", "HI"); },
         {"invalid AQC address character!a", "failed to build to address\n"}, false},
        {"AMD, own address of one", [](auto& e) { return e.encode_aqc_amd_message("ABC", "X", "HI"); },
         {"invalid AQC address length 1", "failed to build own address\n"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_encoder e;
        // A valid transmission is queued first, so that a refused call which cleared or partly
        // overwrote the queue would be noticed. An empty queue before and after would prove
        // nothing.
        ASSERT_EQ(e.encode_aqc_inlink_ack("OLD"), 0);
        const auto before = queued(e);
        // Reading the log also empties it. Lines from the setup are dropped here so that the
        // comparison below sees just what the refused call wrote.
        log_lines();
        EXPECT_EQ(c.run(e), -1);
        EXPECT_EQ(queued(e), before);
        EXPECT_EQ(e.dtm_block_counter, 0);
        std::vector<std::string> texts{tx_aqc + "INLINK [OLD] DE8=0 DE9=10"};
        if (c.length_line) texts.push_back(tx_aqc + "INVALID ADDRESS LENGTH FOR AQC [ABCDEFG] LEN=7 > 6");
        EXPECT_THAT(e.tx_texts, ElementsAreArray(texts));
        EXPECT_EQ(log_texts(), c.errors);
    }
}

// ---- DTM decoder ----

TEST_F(AqcMessages, AGoodBlockGivesItsTextWithTheFillAsSub) {
    bus::set_debug_enabled(true);
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO", 3, false, true, true), 0);
    receive_block(block_words());
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    // The decoder does not strip the fill: the sixth character was sent as DEL and comes out as
    // SUB. A user of the message has to expect up to two such characters at the end.
    EXPECT_EQ(dec.assembly_.message, std::string("HELLO") + SUB);
    EXPECT_FALSE(dec.assembly_.nak_this);
    EXPECT_EQ(dec.assembly_.dtm_values, (std::array<std::int32_t, 2>{0, 1}));
    EXPECT_EQ(static_cast<std::uint16_t>(dec.dtm_last_fcs_), 0x3C69);
    // A block that passes its CRC leaves nothing behind to combine with a later one.
    EXPECT_THAT(dec.dtm_saved_words_, IsEmpty());
    EXPECT_THAT(dec.rx_word_buffer_, IsEmpty());
    EXPECT_THAT(log_texts(), ElementsAre("Expected AQC CRC FCS = 0x3c69", "Received AQC CRC FCS = 0x3c69",
                                         "dtm_block_length: 2"));
}

TEST_F(AqcMessages, ABlockWithoutItsCrcWordIsDeliveredAndSaved) {
    bus::set_debug_enabled(true);
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO", 3, false, true, true), 0);
    // A recognisable old value, to show that a block without a CRC word does not overwrite the
    // last received CRC.
    dec.dtm_last_fcs_ = 0x1234;
    receive_block(block_words(), {}, false);
    // The copy is taken before decoding, because decoding uses up the buffer. It holds the header
    // and two data words, and just these are saved for the next attempt.
    const std::deque<std::uint64_t> block = dec.rx_word_buffer_;
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    EXPECT_EQ(dec.assembly_.message, std::string("HELLO") + SUB);
    EXPECT_TRUE(dec.assembly_.nak_this);
    EXPECT_EQ(dec.dtm_saved_words_, block);
    EXPECT_EQ(dec.dtm_last_fcs_, 0x1234);
    EXPECT_THAT(log_texts(), ElementsAre("dtm_block_length: 2", "CRC failed check", "== saving for next time"));
}

TEST_F(AqcMessages, TwoDamagedCopiesMakeOneGoodBlock) {
    bus::set_debug_enabled(true);
    const std::string text = "THE QUICK BROWN FOX";  // seven data words
    // The text is encoded twice instead of reusing the first words, as a real repetition has the
    // other alternating bit and so another header and another CRC.
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", text, 1, false, true, true), 0);
    const auto first = block_words();
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", text, 1, false, true, true), 0);
    const auto second = block_words();

    // The first copy loses data word 1, its repetition data word 2.
    receive_block(first, {1});
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    EXPECT_TRUE(dec.assembly_.nak_this);
    EXPECT_EQ(dec.assembly_.message.substr(0, 6), std::string(3, SUB) + " QU");
    // The saved copy is the header and seven data words, with the lost one still as a marker. The
    // CRC word is not kept.
    EXPECT_EQ(dec.dtm_saved_words_.size(), 8u);
    log_texts();

    receive_block(second, {2});
    // The gap at position 2 is filled with " QU" from the saved copy, and the CRC is then checked
    // again. The second copy's header has to be used with the second copy's CRC; with the header
    // of the first, the check would fail.
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    EXPECT_FALSE(dec.assembly_.nak_this);
    // The 19 characters fill seven words of three, which leaves two places of DEL fill, shown as
    // SUB.
    EXPECT_EQ(dec.assembly_.message, text + std::string(2, SUB));
    EXPECT_THAT(dec.dtm_saved_words_, IsEmpty());
    EXPECT_THAT(dec.rx_texts, ElementsAre(rx_aqc + "DTM CRC OK ON SECOND PASS"));
    EXPECT_THAT(log_texts(), Contains("===> CRC check OK on second pass"));
}

TEST_F(AqcMessages, AWordLostInBothCopiesStaysMissing) {
    bus::set_debug_enabled(true);
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO WORLD", 1, false, true, true), 0);
    const auto first = block_words();
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO WORLD", 1, false, true, true), 0);
    const auto second = block_words();

    receive_block(first, {3});
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    // Position 1 (HEL) can be taken from the first copy, but position 3 (WOR) is missing in both.
    // The result is HEL, "LO ", three SUB, then LD and the fill.
    receive_block(second, {1, 3});
    // The header is noted before decoding empties the buffer. It differs from the first copy's
    // header in the alternating bit, which lets the check below tell the two apart.
    const std::uint64_t header = dec.rx_word_buffer_.front();
    log_texts();
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    EXPECT_TRUE(dec.assembly_.nak_this);
    EXPECT_EQ(dec.assembly_.message, "HELLO " + std::string(3, SUB) + "LD" + SUB);
    const auto lines = log_texts();
    EXPECT_THAT(lines, Contains("RX DATA STILL MISSING: 3"));
    EXPECT_THAT(lines, Not(Contains("RX DATA STILL MISSING: 1")));
    EXPECT_THAT(lines, Contains("===> CRC check FAILED on second pass"));
    // The combined copy, with the second copy's own header, waits for the next.
    ASSERT_EQ(dec.dtm_saved_words_.size(), 5u);
    EXPECT_EQ(dec.dtm_saved_words_[0], header);
    EXPECT_EQ(dec.dtm_saved_words_[1], entry(second[1]));
    EXPECT_EQ(dec.dtm_saved_words_[3], ale::lost_word_marker);
    EXPECT_THAT(dec.rx_texts, IsEmpty());
}

TEST_F(AqcMessages, ReceivedBlocksAtTheirEdges) {
    bus::set_debug_enabled(true);
    const int header5 = 0xD91005;
    // One buffer given straight to a new decoder. `debug_line` has to be among the logged lines
    // but need not be the only one.
    struct edge {
        std::string name;
        std::vector<std::uint64_t> buffer;
        bool fcs_present;
        bool result;
        std::string message;
        std::string debug_line;
    };
    // The announced count limits the text from above but does not have to be reached: five
    // announced and three present give nine characters, and none announced gives an empty text
    // although a data word follows. Failure is kept for buffers without a usable header, such as
    // an empty one or one with a lost word in front. The CRC word alone also fails, as nothing is
    // left to check once it is removed.
    const std::vector<edge> cases{
        {"three of five data words", {entry(header5), entry(word_of(ale::DATA, "ABC")), entry(word_of(ale::REP, "DEF")),
                                      entry(word_of(ale::DATA, "GHI"))},
         false, true, "ABCDEFGHI", "dtm_block_length: 5"},
        {"grave accent, CR and a lower-case letter",
         {entry(0xD91001), entry(word_of(ale::DATA, "`\ra"))}, false, true, std::string(1, SUB) + "\ra",
          "CRC failed check"},
        {"a NUL and DEL", {entry(0xD91001), entry(word_of(ale::DATA, "\0~\x7F"))}, false, true,
         std::string(1, SUB) + "~" + SUB, "CRC failed check"},
        {"a lost data word", {entry(0xD91002), ale::lost_word_marker, entry(word_of(ale::REP, "XYZ"))}, false,
         true, std::string(3, SUB) + "XYZ", "CRC failed check"},
        {"nothing announced", {entry(0xD91000), entry(word_of(ale::DATA, "ABC"))}, false, true, "",
         "dtm_block_length: 0"},
        {"an empty buffer", {}, true, false, "", "rx_word_buffer_ is empty!"},
        {"no header in front", {entry(word_of(ale::DATA, "ABC")), entry(0xD91001)}, true, false, "",
         "no leading command word!"},
        {"a lost word in front", {ale::lost_word_marker, entry(0xD91001)}, true, false, "", "no leading command word!"},
        {"the CRC word alone", {entry(0xDE1234)}, true, false, "", "failed to encode CRC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_decoder d;
        d.rx_word_buffer_.assign(c.buffer.begin(), c.buffer.end());
        d.dtm_fcs_present_ = c.fcs_present;
        d.assembly_.message = "old";
        EXPECT_EQ(d.decode_aqc_dtm_message(), c.result);
        // A failed decode must leave the earlier message as it was, which is why it is preset to
        // "old".
        EXPECT_EQ(d.assembly_.message, c.result ? c.message : "old");
        EXPECT_THAT(log_texts(), Contains(c.debug_line));
    }

    // The saved copy is long enough but this one is short: nothing combined.
    ASSERT_EQ(enc.encode_aqc_dtm_message("ABC", "HELLO", 3, false, true, true), 0);
    const auto block = block_words();
    receive_block(block, {}, false);
    dec.decode_aqc_dtm_message();
    const auto saved = dec.dtm_saved_words_;
    // The header announces two data words, but the second one is missing altogether, without a
    // marker. After the CRC word is removed, 2 words remain where 3 are expected, so positions
    // cannot be matched. The text is then just HEL, and the saved copy stays as it was for another
    // repetition.
    receive_block({block[0], block[1], block[3]});
    log_texts();
    ASSERT_TRUE(dec.decode_aqc_dtm_message());
    EXPECT_EQ(dec.assembly_.message, "HEL");
    EXPECT_TRUE(dec.assembly_.nak_this);
    EXPECT_EQ(dec.dtm_saved_words_, saved);
    EXPECT_THAT(log_texts(), Contains("rx word buffer less than expected: 2 expected 3"));
}

// ---- AMD decoder ----

TEST_F(AqcMessages, AmdTextsAreCheckedAndDecoded) {
    bus::set_debug_enabled(true);
    const int tis = aqc_test::word(ale::TIS, "XYZ", 0);
    // On reception the CRC also covers the TIS word that stands between the text and the CRC word.
    const std::vector<int> covered{word_of(ale::CMD, "HEL"), word_of(ale::DATA, "LO "), tis};
    const int crc_word = 0xDE0000 | kermit(covered);
    dec.rx_word_buffer_ = {entry(covered[0]), entry(covered[1]), entry(tis), entry(crc_word)};
    ASSERT_TRUE(dec.decode_aqc_amd_message());
    EXPECT_EQ(dec.assembly_.message, "HELLO ");
    EXPECT_FALSE(dec.assembly_.nak_this);
    // The text and the CRC word are used up, while the TIS word that ended the text stays in the
    // buffer.
    EXPECT_THAT(dec.rx_word_buffer_, ElementsAre(entry(tis)));
    EXPECT_THAT(log_texts(), ElementsAre(HasSubstr("Expected AQC CRC FCS = 0x"), HasSubstr("Received AQC CRC FCS = 0x")));

    // A wrong CRC still gives the text; lost words are SUB.
    dec.rx_word_buffer_ = {entry(word_of(ale::CMD, "ABC")), ale::lost_word_marker, entry(word_of(ale::REP, "a`\r")),
                           entry(0xDE0000)};
    ASSERT_TRUE(dec.decode_aqc_amd_message());
    EXPECT_TRUE(dec.assembly_.nak_this);
    EXPECT_EQ(dec.assembly_.message, "ABC" + std::string(3, SUB) + "a" + SUB + "\r");
    EXPECT_THAT(dec.rx_word_buffer_, IsEmpty());
    EXPECT_THAT(log_texts(), Contains("CRC failed check"));

    // At most 30 words after the CMD word.
    dec.rx_word_buffer_ = {entry(word_of(ale::CMD, "ABC"))};
    for (int i = 0; i < 32; ++i) dec.rx_word_buffer_.push_back(entry(word_of(i % 2 ? ale::REP : ale::DATA, "XYZ")));
    dec.rx_word_buffer_.push_back(entry(0xDE0000));
    ASSERT_TRUE(dec.decode_aqc_amd_message());
    // The CMD word and 30 more give 31 words of three characters, so 93. The buffer had 33 words
    // before the CRC word, which leaves 2.
    EXPECT_EQ(dec.assembly_.message.size(), 93u);
    EXPECT_EQ(dec.rx_word_buffer_.size(), 2u);

    // Three buffers that hold no AMD message: an empty one, one that does not start with a CMD
    // word, and a CMD word with nothing after it.
    for (const auto& buffer : std::vector<std::deque<std::uint64_t>>{
             {}, {entry(word_of(ale::DATA, "ABC")), entry(0xDE0000)}, {entry(word_of(ale::CMD, "ABC"))}}) {
        dec.rx_word_buffer_ = buffer;
        EXPECT_FALSE(dec.decode_aqc_amd_message());
    }
}

// ---- Through the modulator and the demodulator ----

class AqcTextsOnAir : public AqcMessages {
protected:
    AqcTextsOnAir() { rx.act_as_modem = true; }

    // Sends the queued transmission; `silent` data words (counted from the
    // first data word) are replaced by a word's time of silence.
    void send(std::vector<std::size_t> silent = {}) {
        // Two address words and the header come first, so data word 0 is at index 3. This differs
        // from receive_block, where position 0 is the header. The silence has the length of one
        // word, so the words after it stay in step.
        for (const std::size_t i : silent) enc.tx_words[3 + i] = {ale::samples_per_word, true};
        rx.feed(on_air(enc), tag_hz);
    }

    receiver rx;
};

TEST_F(AqcTextsOnAir, ADtmBlockDeliversItsText) {
    ASSERT_EQ(enc.encode_aqc_dtm_message("K1A", "HELLO WORLD", 1, false, true, true), 0);
    send();
    ASSERT_EQ(rx.samples_of(1).size(), 1u);
    EXPECT_THAT(rx.samples_of(-1), IsEmpty());
    ASSERT_EQ(rx.records.size(), 1u);
    const ale_message& m = rx.records[0];
    EXPECT_EQ(m.message, std::string("HELLO WORLD") + SUB);
    EXPECT_EQ(m.message_type, "DTM");
    EXPECT_EQ(m.call_type, ale::INLINK);
    EXPECT_EQ(m.call_mode, 2);
    EXPECT_EQ(m.from_address, "K1A");
    EXPECT_EQ(m.from_address_type, "INLINK");
    // The flags given to the encoder, an acknowledgement asked for and in link, come back in the
    // record.
    EXPECT_TRUE(m.ack_this);
    EXPECT_TRUE(m.in_link);
    EXPECT_EQ(m.transaction_code, 1);
    EXPECT_FALSE(m.nak_this);
    EXPECT_FALSE(m.dtm_null);
    EXPECT_EQ(m.dtm_values, (std::array<std::int32_t, 2>{0, 1}));
    EXPECT_EQ(m.frequency, tag_hz);
    EXPECT_THAT(rx.texts, Contains(rx_ale + "DTM block size: 4"));
    EXPECT_THAT(rx.texts, Contains(HasSubstr(rx_ale + "AQC CRC FCS 0x")));
    // The record keeps the text as received; the log line shows it escaped.
    EXPECT_EQ(rx.texts.back(), rx_ale + "DTM HELLO WORLD\\x1A (FCS OK)");
    // Both have to be reset once the record is delivered, or leftovers would be taken into the
    // next block.
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    EXPECT_FALSE(rx.dec.dtm_fcs_present_);
}

TEST_F(AqcTextsOnAir, ABlockAndItsRepetitionEachMissingAWordGiveTheText) {
    const std::string text = "QSY 14109 KHZ";  // five data words
    ASSERT_EQ(enc.encode_aqc_dtm_message("K1A", text, 1, false, true, true), 0);
    // Data word 1 is " 14", so its three characters become SUB. The last word holds Z and two fill
    // characters, which explains the two SUB at the end.
    send({1});
    ASSERT_EQ(rx.records.size(), 1u);
    EXPECT_TRUE(rx.records[0].nak_this);
    EXPECT_EQ(rx.records[0].message, "QSY" + std::string(3, SUB) + "109 KHZ" + SUB + SUB);
    EXPECT_THAT(rx.texts, Contains(rx_ale + "LOST WORD IN DTM"));
    EXPECT_EQ(rx.texts.back(), rx_ale + "DTM QSY\\x1A\\x1A\\x1A109 KHZ\\x1A\\x1A (FCS ERR)");

    ASSERT_EQ(enc.encode_aqc_dtm_message("K1A", text, 1, false, true, true), 0);
    // This time word 3, " KH", is silent. Each copy has what the other lacks, so the second record
    // is complete and passes its CRC.
    send({3});
    ASSERT_EQ(rx.records.size(), 2u);
    EXPECT_FALSE(rx.records[1].nak_this);
    EXPECT_EQ(rx.records[1].message, text + std::string(2, SUB));
    EXPECT_THAT(rx.texts, Contains(rx_aqc + "DTM CRC OK ON SECOND PASS"));
    EXPECT_THAT(rx.dec.dtm_saved_words_, IsEmpty());
}

TEST_F(AqcTextsOnAir, CrcTextsDoNotFollowTheLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 locale not installed";
    // The German locale groups digits with a point, and a stream that takes up the global locale
    // would write the CRC as "3.c69". Both the C and the C++ locale are set, as text can be
    // formatted through either.
    std::locale::global(std::locale("de_DE.UTF-8"));
    enc.encode_aqc_dtm_message("ABC", "HELLO", 3, false, true, true);
    send();
    // The locales are put back before the checks, since a failing ASSERT leaves the test at once
    // and would pass the German locale on to later tests.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    EXPECT_THAT(enc.tx_texts, ElementsAre(tx_aqc + "INLINK [ABC] DTM:HELLO FCS: 3c69"));
    EXPECT_THAT(rx.texts, Contains(rx_ale + "AQC CRC FCS 0x3c69"));
    ASSERT_EQ(rx.records.size(), 1u);
    EXPECT_EQ(rx.records[0].message, std::string("HELLO") + SUB);
}

TEST_F(AqcTextsOnAir, AHeaderAnnouncingMoreThan351WordsIsRefused) {
    const std::vector<int> inlink = address(ale::INLINK, "K1A", 10, "@@@", 9);
    // The largest accepted size, the first refused one, and 1023, where the low ten bits of the
    // header are all set.
    for (const int size : {351, 352, 1023}) {
        SCOPED_TRACE(size);
        // A new receiver for each size is needed, because the accepted header leaves its decoder
        // waiting for 351 words.
        receiver r;
        r.act_as_modem = true;
        log_lines();
        // Just the addresses and the header are sent, followed by silence, so the checks see the
        // state set by the header itself and not that of a finished block.
        r.feed(join({silence(250), modulate(concat({inlink, {0xD91000 | size}})), silence(100)}));
        if (size <= 351) {
            EXPECT_EQ(r.dec.dtm_block_size_, size);
            EXPECT_EQ(r.dec.dtm_words_expected_, size);
            EXPECT_EQ(r.dec.assembly_.message_type, "DTM");
            EXPECT_THAT(r.texts, Contains(rx_ale + "DTM block size: 351"));
            EXPECT_THAT(log_lines(), IsEmpty());
        } else {
            // A refused header sets no word count and drops the AQC state, so words that follow
            // are not collected as a DTM block.
            EXPECT_EQ(r.dec.dtm_block_size_, 0);
            EXPECT_EQ(r.dec.dtm_words_expected_, 0);
            EXPECT_EQ(r.dec.assembly_.message_type, "UNKNOWN");
            EXPECT_FALSE(r.dec.aqc_message_);
            EXPECT_THAT(log_lines(), ElementsAre(AllOf(HasSubstr("[WARNING]"),
                                                       EndsWith("invalid DTM block size: " + std::to_string(size) + "\n"))));
        }
    }
}

}  // namespace
