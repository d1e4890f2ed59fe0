// ALE message assembly: closing a transmission, clearing the state, and the
// AQC-ALE handling after each word (driven here by presetting the state the
// AQC-ALE address decoders leave).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/capabilities.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "bus/log.h"
#include "bus/request.h"
#include "loopback.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using namespace ale_loopback;

// Checks how the decoder closes, abandons or clears a message. Each test presets fields of the
// decoder inside `rx`, feeds it modulated words between stretches of silence, and then reads three
// places: the block results kept by the receiver, the decoder's own lists and state, and the log
// mailbox. The receiver does not act as the modem here, so texts and records stay in the decoder,
// and any clearing after a feed is the decoder's own work. State carries over from one feed to the
// next, which is why some tests take a second receiver. Presets and the debug switch must come
// before the feed.
class AleMessageAssembly : public clean_log_test {
protected:
    // The decoder in the middle of an AQC-ALE message: the INLINK address
    // with transaction code `code` and `cmd_words` CMD words to follow.
    void open_aqc_message(int code, int cmd_words) {
        rx.dec.aqc_message_ = true;
        rx.dec.assembly_.transaction_code = code;
        // Goes down as CMD words are taken: from 2, one accepted DTM header leaves 1.
        rx.dec.num_cmd_preambles_ = cmd_words;
    }

    receiver rx;
};

const int word_abc = ale::make_word(ale::TO, 'A', 'B', 'C');

// The low 12 bits of the base are clear, so the size can simply be put in: 351 gives 0xD9115F and
// 352 gives 0xD91160.
int dtm_header(int size) { return 0xD91000 | size; }

TEST_F(AleMessageAssembly, FreshRecordsAndTheDecoderStartEmpty) {
    const ale_message fresh;
    EXPECT_EQ(fresh.message_type, "UNKNOWN");
    EXPECT_EQ(fresh.lqa_ber, 15);
    EXPECT_EQ(fresh.lqa_sinad, 15);
    EXPECT_EQ(fresh.lqa_mp, 15);
    EXPECT_EQ(fresh.lqa_ka1, 0);
    EXPECT_FALSE(fresh.lqa_valid);
    EXPECT_EQ(fresh.caps, capabilities{});
    EXPECT_EQ(capabilities{}.timestamp, 0);
    EXPECT_TRUE(capabilities{}.address.empty());

    const mil_std_188_141a_decoder dec;
    // Only a newly built decoder has 8 here; reset_message() leaves 0.
    EXPECT_EQ(dec.assembly_.inlink_resource, 8);
    EXPECT_EQ(dec.assembly_.message_type, "UNKNOWN");
    EXPECT_EQ(dec.call_detect_threshold, 0.5f);
}

TEST_F(AleMessageAssembly, ResetMessageClearsAllButTheCallTypeAndTheWords) {
    auto& dec = rx.dec;
    // The call type and the buffered word are the two values that must survive; what is set after
    // them differs from its cleared value, so that the clearing shows.
    dec.call_type_ = ale::TWAS;
    dec.rx_word_buffer_.push_back(entry(word_abc));
    dec.assembly_.message_type = "DTM";
    dec.assembly_.to_addresses = {"ABC"};
    dec.assembly_.from_address = "XYZ";
    dec.assembly_.lqa_ber = 3;
    dec.assembly_.sinad = 12;
    dec.assembly_.frequency = tag_hz;
    dec.assembly_.dtm_null = true;
    dec.num_cmd_preambles_ = 2;
    dec.dtm_block_size_ = 9;
    dec.aqc_message_ = true;
    dec.rx_texts.push_back("line");
    dec.rx_messages.emplace_back();

    dec.reset_message();
    EXPECT_EQ(dec.call_type_, ale::TWAS);
    EXPECT_EQ(dec.rx_word_buffer_.size(), 1u);
    EXPECT_EQ(dec.assembly_.message_type, "UNKNOWN");
    EXPECT_THAT(dec.assembly_.to_addresses, IsEmpty());
    EXPECT_EQ(dec.assembly_.from_address, "");
    EXPECT_EQ(dec.assembly_.lqa_ber, 15);
    EXPECT_EQ(dec.assembly_.sinad, 0);
    EXPECT_EQ(dec.assembly_.frequency, 0);
    EXPECT_FALSE(dec.assembly_.dtm_null);
    // Not preset above: it goes from the 8 of a new decoder to 0.
    EXPECT_EQ(dec.assembly_.inlink_resource, 0);
    EXPECT_EQ(dec.num_cmd_preambles_, 0);
    EXPECT_EQ(dec.dtm_block_size_, 0);
    EXPECT_FALSE(dec.aqc_message_);
    EXPECT_THAT(dec.rx_texts, IsEmpty());
    EXPECT_THAT(dec.rx_messages, IsEmpty());
}

TEST_F(AleMessageAssembly, AnAqcCallStillOpenAtTheEndIsDiscardedSilently) {
    rx.dec.assembly_.call_mode = 2;
    rx.dec.assembly_.from_address = "K1A";
    rx.feed(join({silence(200), modulate({word_abc}), silence(closing_silence)}));
    // The word did arrive, so the empty buffer below means that it was dropped and not that it was
    // missed.
    ASSERT_EQ(rx.words.size(), 1u);
    // Neither result is reported, so a modem would get no cue to reset the message; the decoder
    // has to clear the open call itself.
    EXPECT_THAT(rx.samples_of(-1), IsEmpty());
    EXPECT_THAT(rx.samples_of(1), IsEmpty());
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    EXPECT_THAT(rx.dec.rx_texts, IsEmpty());
    EXPECT_EQ(rx.dec.assembly_.call_mode, 0);
    EXPECT_EQ(rx.dec.assembly_.from_address, "");
}

TEST_F(AleMessageAssembly, DtmHeaderSizesUpTo351AreAccepted) {
    bus::set_debug_enabled(true);
    open_aqc_message(1, 2);
    // Only 100 samples follow the word, so the state is seen while the message is still open and
    // waits for its next CMD word.
    rx.feed(join({silence(200), modulate({dtm_header(351)}), silence(100)}));
    EXPECT_EQ(rx.dec.dtm_block_size_, 351);
    EXPECT_EQ(rx.dec.assembly_.message_type, "DTM");
    EXPECT_EQ(rx.dec.num_cmd_preambles_, 1);
    EXPECT_TRUE(rx.dec.aqc_message_);
    EXPECT_EQ(rx.dec.rx_texts.back(), "[FRQ 7102000][MIL-STD-188-141B ALE]: DTM block size: 351");
    EXPECT_THAT(log_lines(), Contains(EndsWith("GOT DTM Command word, block size: 351\n")));
}

// One above the largest size accepted. The whole message goes, not just the header: the AQC state
// ends and the buffer is emptied.
TEST_F(AleMessageAssembly, DtmHeaderOf352WordsIsRefused) {
    open_aqc_message(1, 2);
    rx.feed(join({silence(200), modulate({dtm_header(352)}), silence(100)}));
    EXPECT_EQ(rx.dec.dtm_block_size_, 0);
    EXPECT_FALSE(rx.dec.aqc_message_);
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    EXPECT_EQ(rx.dec.assembly_.message_type, "UNKNOWN");
    const auto lines = log_lines();
    // Debug output is not switched on in this test, so the warning is expected to stand alone.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("] [WARNING] "));
    EXPECT_THAT(lines[0], EndsWith("invalid DTM block size: 352\n"));
}

TEST_F(AleMessageAssembly, ADtmBlockWhoseWordsStopIsFilledWithLostWordsAndClosed) {
    bus::set_debug_enabled(true);
    open_aqc_message(1, 2);
    // Size 0 is the null DTM and opens no block to be filled. Blocks of one sample make an event's
    // position exact; with 80 it would be that of the block's end.
    rx.feed(join({silence(200), modulate({dtm_header(0)}), silence(100)}), tag_hz, 1);
    EXPECT_TRUE(rx.dec.assembly_.dtm_null);
    EXPECT_THAT(log_lines(), Contains(EndsWith("Received DTM NULL\n")));
    rx.dec.reset_message();

    // A new receiver, so that the word and event counts below start from nothing.
    receiver dtm;
    dtm.dec.aqc_message_ = true;
    dtm.dec.assembly_.transaction_code = 1;
    dtm.dec.num_cmd_preambles_ = 2;
    // The silence has to span three empty word slots: two to be filled with lost words and one to
    // close the block.
    dtm.feed(join({silence(200), modulate({dtm_header(2)}), silence(12000)}), tag_hz, 1);
    // Two lost words, one in each word slot without a word, then the block
    // is closed as an AQC-ALE message at the next empty slot.
    ASSERT_EQ(dtm.samples_of(1).size(), 1u);
    EXPECT_THAT(dtm.samples_of(-1), IsEmpty());
    // The header and the two words it announced.
    ASSERT_EQ(dtm.words.size(), 3u);
    EXPECT_EQ(dtm.words[1], ale::lost_word_marker);
    EXPECT_EQ(dtm.words[2], ale::lost_word_marker);
    EXPECT_EQ(dtm.word_events[2].sample - dtm.word_events[1].sample, ale::samples_per_word);
    EXPECT_EQ(dtm.samples_of(1)[0] - dtm.word_events[2].sample, ale::samples_per_word);
    EXPECT_EQ(std::count(dtm.dec.rx_texts.begin(), dtm.dec.rx_texts.end(),
                         "[FRQ 7102000][MIL-STD-188-141B ALE]: LOST WORD IN DTM"),
              2);
    ASSERT_EQ(dtm.dec.rx_messages.size(), 1u);
    EXPECT_EQ(dtm.dec.rx_messages[0].message_type, "DTM");
    EXPECT_EQ(dtm.dec.rx_messages[0].frequency, tag_hz);
    // No clock is held here, so the time stamp can only be checked against a lower bound, in
    // seconds since 1970.
    EXPECT_GT(dtm.dec.rx_messages[0].time, 1.6e9);
    EXPECT_THAT(dtm.dec.rx_word_buffer_, IsEmpty());
    EXPECT_EQ(dtm.dec.dtm_block_size_, 0);
    EXPECT_FALSE(dtm.dec.aqc_message_);
}

TEST_F(AleMessageAssembly, TheCrcWordClosesAnAqcMessage) {
    // One CMD word is still due, so the CRC word is the last of the message.
    open_aqc_message(1, 1);
    rx.dec.assembly_.call_mode = 2;
    rx.dec.assembly_.from_address = "K1A";
    rx.dec.assembly_.ack_this = true;
    // Leftovers of an earlier DTM, preset to show that closing the message clears them as well.
    rx.dec.dtm_saved_words_.push_back(entry(word_abc));
    rx.dec.dtm_last_fcs_ = 0x1111;
    rx.feed(join({silence(200), modulate({ale::cmd_crc_word(0xBEEF)}), silence(100)}));
    ASSERT_EQ(rx.samples_of(1).size(), 1u);
    EXPECT_THAT(rx.dec.rx_texts, Contains("[FRQ 7102000][MIL-STD-188-141B ALE]: AQC CRC FCS 0xbeef"));
    // Not a DTM: nothing to check the CRC against.
    EXPECT_EQ(rx.dec.rx_texts.back(), "[FRQ 7102000][MIL-STD-188-141B ALE]: DTM  (FCS ERROR)");
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    // The record carries the presets of `assembly_`, though the FCS line reports an error: a
    // failed check does not hold the record back.
    const ale_message& m = rx.dec.rx_messages[0];
    EXPECT_EQ(m.call_mode, 2);
    EXPECT_EQ(m.from_address, "K1A");
    EXPECT_TRUE(m.ack_this);
    EXPECT_FALSE(rx.dec.aqc_message_);
    EXPECT_FALSE(rx.dec.dtm_fcs_present_);
    EXPECT_THAT(rx.dec.dtm_saved_words_, IsEmpty());
    EXPECT_EQ(rx.dec.dtm_last_fcs_, 0);
}

// Both codes end the message at its first word but tell it in different places: 6 in a debug line
// of the log, 7 in an activity line.
TEST_F(AleMessageAssembly, UnsupportedTransactionCodesAbandonTheMessage) {
    bus::set_debug_enabled(true);
    open_aqc_message(6, 2);
    rx.feed(join({silence(200), modulate({word_abc}), silence(100)}));
    EXPECT_FALSE(rx.dec.aqc_message_);
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    EXPECT_THAT(log_lines(), Contains(EndsWith("AQC control messages not supported yet\n")));

    receiver unknown;
    // Set by hand because open_aqc_message() works on `rx` only.
    unknown.dec.aqc_message_ = true;
    unknown.dec.assembly_.transaction_code = 7;
    unknown.feed(join({silence(200), modulate({word_abc}), silence(100)}));
    EXPECT_FALSE(unknown.dec.aqc_message_);
    EXPECT_EQ(unknown.dec.rx_texts.back(),
              "[FRQ 7102000][MIL-STD-188-141B ALE]: unknown transation code, aborting decode");
}

TEST_F(AleMessageAssembly, MessageDumpListsTheStateInOrder) {
    bus::set_debug_enabled(true);
    rx.dec.assembly_.to_addresses = {"ABC", "DEF"};
    // The line feed must come out as the four characters \x0A, which keeps the address on one log
    // line.
    rx.dec.assembly_.from_address = "X\nY";
    rx.dec.display_message_info();
    std::vector<std::string> texts;
    for (const auto& line : log_lines()) {
        // Cuts off all up to the colon before the line number. The search starts at the method's
        // name because the time and the signature may hold colons of their own. If the name is
        // missing, npos + 1 is 0 and the whole line is kept.
        texts.push_back(line.substr(line.find(':', line.find("display_message_info")) + 1));
    }
    // ElementsAre fixes the number and the order of the lines, with one TARGET line for each
    // address. HasSubstr is needed because each text still begins with its source line number.
    EXPECT_THAT(texts, ElementsAre(HasSubstr("TARGET: ABC"), HasSubstr("TARGET: DEF"),
                                   HasSubstr("source: X\\x0AY"), HasSubstr("source type: "),
                                   HasSubstr("message type: UNKNOWN"), HasSubstr("message: "),
                                   HasSubstr("transaction code: 0"), HasSubstr("inlink resource: 8"),
                                   HasSubstr("ack this: 0"), HasSubstr("nak this: 0"),
                                   HasSubstr("num_cmd_preambles_: 0"), HasSubstr("num_to_preambles_: 0"),
                                   HasSubstr("dtm_block_size_: 0"), HasSubstr("got ack: 0"),
                                   HasSubstr("got nak: 0"), HasSubstr("im inlink: 0"),
                                   HasSubstr("got link: 0"), HasSubstr("got link terminate: 0"),
                                   HasSubstr("ber: 0")));
}

}  // namespace
