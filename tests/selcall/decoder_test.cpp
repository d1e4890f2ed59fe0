// CCIR 493-4 decoder: the word collector and the call parser, fed bit by bit
// with the words of the real encoder; the activity detector and the chunk
// handling of the demodulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <locale>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder_test_util.h"

using namespace selcall_test;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr unsigned int dots_ms = 300;  // three dot words
constexpr size_t dot_words = 3;
constexpr size_t call_start = dot_words + 12;  // first word after phasing
constexpr double tag = 7073000.0;

int32_t word_of(int symbol) { return selcall::ccir493_4_code_table[size_t(symbol)]; }

// Sets both copies of character j to `symbol`.
void set_character(std::vector<int32_t>& words, int j, int symbol) {
    words[direct_index(call_start, j)] = word_of(symbol);
    words[delayed_index(call_start, j)] = word_of(symbol);
}

bool any_line_has(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class DecoderTest : public SelcallTest {
protected:
    void SetUp() override {
        SelcallTest::SetUp();
        dec.init(tag, 0, 8000.0f, 80, selcall::privacy_hash_param_a, selcall::privacy_hash_param_b);
        dec.log_enabled = true;
    }

    feed_result run(std::vector<int32_t> words) {
        append_failed_words(words);
        return feed_words(dec, words);
    }

    ccir493_4_decoder dec;
};

// ---------------------------------------------------------------------------
// Every call of the encoder, word for word.

class CallDecoding : public DecoderTest, public ::testing::WithParamInterface<call_case> {};

TEST_P(CallDecoding, DecodesOrRefusesTheEncodersCall) {
    const call_case& c = GetParam();
    const feed_result r = run(call_words(c, dots_ms));

    // Phasing is found on the last bit of the last phasing word, never before.
    EXPECT_EQ(r.phasing_word, int(call_start) - 1);
    ASSERT_GE(r.end_word, 0) << "the call never ended";
    EXPECT_EQ(r.parse, c.result);
    EXPECT_FALSE(dec.synchronised());
    if (c.result != 1) return;
    const ccir493_4_call& call = dec.call();
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.destination_address, c.to);
    EXPECT_EQ(call.source_address, c.from);
    EXPECT_EQ(call.category, 100);
    EXPECT_EQ(call.closing, c.closing);
    EXPECT_EQ(call.page_text, c.page_text);
}

INSTANTIATE_TEST_SUITE_P(EncoderCalls, CallDecoding, ::testing::ValuesIn(encoder_calls()),
                         case_name);

TEST_F(DecoderTest, SelectiveCallQueuesItsDescriptionLines) {
    const auto words = call_words(find_call("selcall"), dots_ms);
    ASSERT_EQ(run(words).parse, 1);
    const std::string p = "[FRQ 7.073e+06][CCIR 493-4 SELCALL]: ";
    EXPECT_THAT(std::vector<std::string>(dec.log_queue.begin(), dec.log_queue.end()),
                ElementsAre(p + "PHASE SYNC DETECTED", p + "TYPE 120", p + "EOF",
                            p + "2 120 120 12 120 34 120 100 12 56 34 78 100 117 56 117 78 117 0 ",
                            p + "SUBTYPE 117", p + "SELECTIVE CALL"));
}

TEST_F(DecoderTest, LogFlagOffQueuesNothing) {
    dec.log_enabled = false;
    ASSERT_EQ(run(call_words(find_call("selcall"), dots_ms)).parse, 1);
    EXPECT_TRUE(dec.log_queue.empty());
}

TEST_F(DecoderTest, StatusResponseFields) {
    ASSERT_EQ(run(call_words(find_call("status_response"), dots_ms)).parse, 1);
    const ccir493_4_call& call = dec.call();
    EXPECT_EQ(call.kind, 110);
    EXPECT_FLOAT_EQ(call.firmware_version, 12.34f);
    EXPECT_FLOAT_EQ(call.rx_voltage, 12.0f);
    EXPECT_FLOAT_EQ(call.tx_voltage, 12.8f);
    EXPECT_EQ(call.signal, 45);
    EXPECT_FLOAT_EQ(call.swr, 1.5f);
    EXPECT_EQ(call.transceiver, "Codan");
    EXPECT_EQ(call.antenna, "911Tuner");
    EXPECT_EQ(call.power, 10);
    EXPECT_EQ(call.temperature, 80);
    EXPECT_EQ(call.last_called_id, 4321);
    EXPECT_TRUE(any_line_has({dec.log_queue.begin(), dec.log_queue.end()}, "OPEN STATUS RESPONSE"));
}

TEST_F(DecoderTest, PositionSymbolsAndCheck) {
    ASSERT_EQ(run(call_words(find_call("location"), dots_ms)).parse, 1);
    const ccir493_4_call& call = dec.call();
    EXPECT_EQ(call.kind, 121);
    EXPECT_EQ(call.position_status, 1);
    EXPECT_THAT(call.position_values, ElementsAre(4, 53, 0, 0, 12, 21, 50, 0, 27));
    EXPECT_EQ(call.position_check, 0);
}

TEST_F(DecoderTest, EmergencyLocationQueuesBothLines) {
    ASSERT_EQ(run(call_words(find_call("emergency_location"), dots_ms)).parse, 1);
    const std::vector<std::string> lines(dec.log_queue.begin(), dec.log_queue.end());
    EXPECT_TRUE(any_line_has(lines, "]: EMERGENCY CALL"));
    EXPECT_TRUE(any_line_has(lines, "]: GPS DATA"));
    // Latitude south and longitude east: only bit 1 of the quadrant symbol.
    EXPECT_EQ(dec.call().position_status, 2);
}

// ---------------------------------------------------------------------------
// Rejections and their lines.

TEST_F(DecoderTest, SevenCharacterDestinationIsRejectedWithItsLine) {
    ASSERT_EQ(run(call_words(find_call("own_testcall_seven_character_destination"), dots_ms)).parse,
              -1);
    EXPECT_EQ(dec.log_queue.back(),
              "[FRQ 7.073e+06][CCIR 493-4 SELCALL]: Max TO address length exceeded.");
}

TEST_F(DecoderTest, LongerSourceBecomesTheSubtypeAndIsRejected) {
    // Source 12 34 56 after a two-symbol destination: 56 is read as subtype.
    ASSERT_EQ(
        run(call_words(find_call("six_digit_source_to_four_digit_destination"), dots_ms)).parse,
        -1);
    EXPECT_EQ(dec.log_queue.back(), "[FRQ 7.073e+06][CCIR 493-4 SELCALL]: SUBTYPE 56");
}

TEST_F(DecoderTest, WrongPrivacyHashIsRejected) {
    // Own selective call "ABC123" from "K7XYZ": hash at characters 14, 15.
    auto words = call_words(find_call("own_selcall"), dots_ms);
    const int first = selcall_test::symbol_of(words[direct_index(call_start, 14)]);
    set_character(words, 14, (first + 1) % 100);
    ::testing::internal::CaptureStdout();
    const feed_result r = run(words);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.parse, -1);
    EXPECT_THAT(out, HasSubstr("DEBUG: Signature check failed: "));
    EXPECT_FALSE(
        any_line_has({dec.log_queue.begin(), dec.log_queue.end()}, "QUENDAR SELECTIVE CALL"));
}

TEST_F(DecoderTest, UnreadablePrivacyHashIsRejectedWithWarning) {
    auto words = call_words(find_call("own_selcall"), dots_ms);
    words[direct_index(call_start, 15)] = broken(words[direct_index(call_start, 15)]);
    words[delayed_index(call_start, 15)] = broken(words[delayed_index(call_start, 15)]);
    EXPECT_EQ(run(words).parse, -1);
    const auto lines = take_log_mailbox();
    EXPECT_TRUE(any_line_has(lines,
                             "[WARNING] int ccir493_4_decoder::work(const float*, "
                             "const double*, int):"));
    EXPECT_TRUE(any_line_has(lines, "error in signature bytes\n"));
}

TEST_F(DecoderTest, PositionParityErrorIsRejectedWithWarning) {
    // Location call 1234 -> 5678: P1 (quadrant) is character 7, the latitude
    // starts at character 8.
    auto words = call_words(find_call("location"), dots_ms);
    set_character(words, 9, 54);
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_TRUE(any_line_has(take_log_mailbox(), "GPS data parity error detected!\n"));
}

TEST_F(DecoderTest, UnreadablePositionStatusIsRejected) {
    auto words = call_words(find_call("location"), dots_ms);
    words[direct_index(call_start, 7)] = broken(words[direct_index(call_start, 7)]);
    words[delayed_index(call_start, 7)] = broken(words[delayed_index(call_start, 7)]);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("DEBUG: bad word detected for GPS status byte\n"));
}

TEST_F(DecoderTest, UnreadableAddressCharacterIsRejectedWithoutLine) {
    auto words = call_words(find_call("selcall"), dots_ms);
    words[direct_index(call_start, 2)] = broken(words[direct_index(call_start, 2)]);
    words[delayed_index(call_start, 2)] = broken(words[delayed_index(call_start, 2)]);
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_THAT(dec.log_queue.back(), Not(HasSubstr("SUBTYPE")));
}

TEST_F(DecoderTest, RejectedCallKeepsTheLastAcceptedOutputs) {
    ASSERT_EQ(run(call_words(find_call("location"), dots_ms)).parse, 1);  // location
    const ccir493_4_call location = dec.call();
    ASSERT_EQ(run(call_words(find_call("icom_page"), dots_ms)).parse, -1);  // icom page
    EXPECT_EQ(dec.call().kind, 121);
    EXPECT_EQ(dec.call().destination_address, "1234");
    // A selective call overwrites only what its kind uses.
    ASSERT_EQ(run(call_words(find_call("vertex_selcall"), dots_ms)).parse,
              1);  // vertex, 42 <- 4321
    EXPECT_EQ(dec.call().kind, 120);
    EXPECT_EQ(dec.call().destination_address, "0042");
    EXPECT_EQ(dec.call().position_values, location.position_values);
}

// ---------------------------------------------------------------------------
// Time diversity and page texts.

TEST_F(DecoderTest, FailedDirectWordsAreReadFromTheDelayedCopy) {
    // Own page "BASE1" <- "MOB2": destination 1-5, source 7-10, subtype 11,
    // 100 at 12, text from 13, then 117 and the hash.
    const std::string text = "Meet at 1800, ch 3.";
    auto words = call_words(find_call("own_page"), dots_ms);
    const int eos_at = 13 + int(text.size());
    for (const int j : {0, 2, 8, 11, 13, 17, eos_at, eos_at + 1, eos_at + 2}) {
        words[direct_index(call_start, j)] = broken(words[direct_index(call_start, j)]);
    }
    ASSERT_EQ(run(words).parse, 1);
    EXPECT_EQ(dec.call().kind, 102);
    EXPECT_EQ(dec.call().destination_address, "BASE1");
    EXPECT_EQ(dec.call().source_address, "MOB2");
    EXPECT_EQ(dec.call().page_text, text);
}

TEST_F(DecoderTest, LastCharacterIsReadFromTheCopyThatClosedTheCall) {
    // The selective call's end of sequence (character 6, also its subtype)
    // has its delayed copy in the word that ends the call, whose slot the
    // end marker takes. With the direct copy failed that copy is the only
    // one left; the call used to be rejected.
    auto words = call_words(find_call("selcall"), dots_ms);
    words[direct_index(call_start, 6)] = broken(words[direct_index(call_start, 6)]);
    ASSERT_EQ(run(words).parse, 1);
    EXPECT_EQ(dec.call().kind, 120);
    EXPECT_EQ(dec.call().destination_address, "1234");
    EXPECT_EQ(dec.call().source_address, "5678");
}

TEST_F(DecoderTest, CopiesThatPassTheirCheckButDisagreeGiveNoAddress) {
    // Two bit errors in the direct copy of destination character "34" that
    // make another valid word; its delayed copy still says 34.
    auto words = call_words(find_call("selcall"), dots_ms);
    const int32_t sent = words[direct_index(call_start, 2)];
    int32_t corrupted = -1;
    for (const int32_t w : selcall::ccir493_4_code_table) {
        if (__builtin_popcount(unsigned(w ^ sent)) == 2) corrupted = w;
    }
    ASSERT_GE(corrupted, 0);
    words[direct_index(call_start, 2)] = corrupted;
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_NE(dec.call().destination_address.substr(0, 2), "12");

    // Nor is the wrong copy taken when the other fails its check by a bit
    // elsewhere: the two copies still point at two words equally.
    int flip = 0;
    while (((corrupted ^ sent) >> flip) & 1) ++flip;
    words[delayed_index(call_start, 2)] = sent ^ (1 << flip);
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_NE(dec.call().destination_address.substr(0, 2), "12");

    // Either copy alone is enough when the other fails its check.
    words = call_words(find_call("selcall"), dots_ms);
    words[delayed_index(call_start, 2)] = broken(words[delayed_index(call_start, 2)]);
    ASSERT_EQ(run(words).parse, 1);
    EXPECT_EQ(dec.call().destination_address, "1234");
}

TEST_F(DecoderTest, DigitAddressCharacterAboveNinetyNineIsNoReading) {
    // Two bit errors turn 79 into 103, which passes its check; with both
    // copies read that way the destination 1279 came out as "12103". A
    // digit-form address is written in groups of 00 to 99. The own call
    // family, whose addresses are character codes, keeps such a symbol.
    auto words = call_words(find_call("selcall"), dots_ms);
    set_character(words, 2, 103);
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_EQ(dec.call().destination_address, "");

    // A subtype after the longest source is no address character.
    ASSERT_EQ(run(call_words(find_call("status_request"), dots_ms)).parse, 1);
    EXPECT_EQ(dec.call().kind, 103);

    words = call_words(find_call("own_selcall"), dots_ms);
    set_character(words, 1, 'x');
    ASSERT_EQ(run(words).parse, 1);
    EXPECT_EQ(dec.call().destination_address, "xBC123");
}

TEST_F(DecoderTest, RequestNeedsItsRepeatAndEndOfSequence) {
    // A selective call whose end of sequence (117) both copies read as 103
    // was taken for a status request to the station; a request is sent
    // twice and closed by 117.
    auto words = call_words(find_call("selcall"), dots_ms);
    set_character(words, 6, 103);
    EXPECT_EQ(run(words).parse, -1);
    EXPECT_EQ(dec.call().kind, 0);

    for (const char* name : {"status_request", "location_request"}) {
        ASSERT_EQ(run(call_words(find_call(name), dots_ms)).parse, 1) << name;
    }
}

TEST_F(DecoderTest, PhasingFoundOnePairEarlyIsFoundAgainAtItsEnd) {
    // The delayed phasing word 109 received as 108 lines the phasing up one
    // pair early: the first pair collected is then 125 and 104, the last
    // phasing pair. The hunt resumes over the bits already taken and finds
    // the true end of phasing; the call is decoded. Were that pair missed
    // too, the format's second copy would stand where the first destination
    // character belongs: then no call, rather than a wrong address.
    const size_t last_direct = call_start - 2;
    const size_t last_delayed = call_start - 1;
    const struct {
        std::vector<size_t> broken;
        bool decoded;
    } cases[] = {
        {{}, true},
        {{last_direct}, true},
        {{last_delayed}, true},
        {{last_direct, last_delayed}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.broken));
        auto words = call_words(find_call("selcall"), dots_ms);
        words[call_start - 11] = selcall::ccir493_4_code_table[108];
        for (const size_t i : c.broken) words[i] = broken(words[i]);
        dec.log_queue.clear();
        const feed_result r = run(words);
        ASSERT_EQ(r.phasing_word, int(call_start) - 3);
        if (c.decoded) {
            EXPECT_EQ(r.parse, 1);
            EXPECT_EQ(dec.call().destination_address, "1234");
            EXPECT_EQ(dec.call().source_address, "5678");
        } else {
            EXPECT_NE(r.parse, 1);
            EXPECT_NE(dec.call().destination_address.substr(0, 3), "120");
        }
    }
}

TEST_F(DecoderTest, UnreadablePageCharacterIsMarkedAndTheCallKept) {
    auto words = call_words(find_call("own_page"), dots_ms);
    words[direct_index(call_start, 14)] = broken(words[direct_index(call_start, 14)]);
    words[delayed_index(call_start, 14)] = broken(words[delayed_index(call_start, 14)]);
    ASSERT_EQ(run(words).parse, 1);
    EXPECT_EQ(dec.call().page_text, "M#et at 1800, ch 3.");
    EXPECT_TRUE(any_line_has(take_log_mailbox(), "error in message character\n"));
}

TEST_F(DecoderTest, OverlongPageKeepsNinetyOneCharacters) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    std::string text;
    for (int i = 0; i < 100; ++i) text.push_back(char('A' + i % 26));
    ASSERT_EQ(gen.encode_quendar_pagecall(dots_ms, "BASE1", "MOB2", text.c_str(), true), 0);
    ASSERT_EQ(run(queued(gen)).parse, 1);
    EXPECT_EQ(dec.call().page_text, text.substr(0, 91));
    int truncations = 0;
    for (const auto& line : take_log_mailbox()) {
        if (line.find("[ERROR]") != std::string::npos &&
            line.find("received invalid length message, truncating...\n") != std::string::npos)
            ++truncations;
    }
    EXPECT_EQ(truncations, 9);
}

TEST_F(DecoderTest, OpenPageTextIsEscapedInItsLogLine) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    const char text[] = "OK\x01\\GO";
    ASSERT_EQ(gen.encode_open_pagecall(dots_ms, 1234, 5678, text, 6), 0);
    ASSERT_EQ(run(queued(gen)).parse, 1);
    EXPECT_EQ(dec.call().page_text, std::string(text, 6));
    EXPECT_TRUE(
        any_line_has({dec.log_queue.begin(), dec.log_queue.end()}, "]: MESSAGE : OK\\x01\\\\GO"));
}

TEST_F(DecoderTest, OpenPageStopsAtNinetyBytes) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    const std::string text(120, 'Q');
    ASSERT_EQ(gen.encode_open_pagecall(dots_ms, 1234, 5678, text.c_str(), text.size()), 0);
    ASSERT_EQ(run(queued(gen)).parse, 1);
    EXPECT_EQ(dec.call().page_text, text.substr(0, 90));
}

TEST_F(DecoderTest, PrivacyHashMatchesTheEncoder) {
    unsigned char sent_first = 0, sent_second = 0, got_first = 0, got_second = 0;
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    ASSERT_EQ(gen.encode_privacy_hash("K7XYZ", selcall::privacy_hash_param_a,
                                      selcall::privacy_hash_param_b, &sent_first, &sent_second),
              0);
    ASSERT_EQ(dec.check_privacy_hash("K7XYZ", 5, selcall::privacy_hash_param_a,
                                     selcall::privacy_hash_param_b, &got_first, &got_second),
              0);
    EXPECT_EQ(got_first, sent_first);
    EXPECT_EQ(got_second, sent_second);
    EXPECT_EQ(dec.check_privacy_hash(nullptr, 0, 1, 2, &got_first, &got_second), -1);
}

// ---------------------------------------------------------------------------
// The bit-level rules of the collector.

struct phasing_case {
    const char* name;
    std::vector<int> kept;  // places of the 12-word window that arrive intact
    bool found;
};

void PrintTo(const phasing_case& c, std::ostream* os) { *os << c.name; }

class PhasingRule : public DecoderTest, public ::testing::WithParamInterface<phasing_case> {};

TEST_P(PhasingRule, NeedsMoreThanOneMatchOfEachKind) {
    const int template_words[12] = {125, 109, 125, 108, 125, 107, 125, 106, 125, 105, 125, 104};
    std::vector<int32_t> words(12, 0);  // a ring of failed words first
    for (int place = 0; place < 12; ++place) {
        const bool kept = std::find(GetParam().kept.begin(), GetParam().kept.end(), place) !=
                          GetParam().kept.end();
        words.push_back(kept ? word_of(template_words[place]) : 0);
    }
    const feed_result r = feed_words(dec, words);
    if (GetParam().found) {
        EXPECT_EQ(r.phasing_word, 23);
        EXPECT_EQ(r.results.back(), 3);
    } else {
        EXPECT_EQ(r.phasing_word, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PhasingRule,
    ::testing::Values(phasing_case{"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true},
                      phasing_case{"only_direct", {0, 2, 4, 6, 8, 10}, false},
                      phasing_case{"one_direct_one_delayed", {4, 11}, false},
                      phasing_case{"two_direct_one_delayed", {0, 2, 11}, true},
                      phasing_case{"one_direct_two_delayed", {10, 1, 11}, true},
                      phasing_case{"two_delayed", {3, 11}, false},
                      phasing_case{"three_delayed", {1, 5, 11}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, DotPatternGivesFiveFromTheSecondDotWord) {
    const feed_result r = feed_words(dec, std::vector<int32_t>(4, selcall::raw_word::dots));
    ASSERT_EQ(r.results.size(), 40u);
    for (size_t i = 0; i < 19; ++i) EXPECT_EQ(r.results[i], 0) << "bit " << i;
    for (size_t i = 19; i < 40; ++i) EXPECT_EQ(r.results[i], 5) << "bit " << i;
}

TEST_F(DecoderTest, FormatVote) {
    // A failed copy (-1) is no vote: three of them once outvoted the copy
    // that came through, and a call whose format passed in one copy only
    // was dropped as of unknown type.
    struct {
        int a, b, c, d, expected;
    } const cases[] = {
        {120, 120, 120, 120, 120}, {123, 120, 120, -1, 120}, {127, 124, -1, -1, 127},
        {120, -1, -1, -1, 120},    {120, 120, -1, -1, 120},  {-1, -1, -1, -1, -1},
        {124, 127, 127, 124, 124}, {-1, -1, 123, -1, 123},   {-1, 124, 127, 127, 127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ccir493_4_decoder::vote_format(c.a, c.b, c.c, c.d), c.expected)
            << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
}

TEST_F(DecoderTest, OneFailedFormatCopyIsOutvoted) {
    // Copies in slots 1, 2, 4, 6: direct and delayed of pair 0, delayed of
    // pairs 1 and 2.
    auto words = call_words(find_call("selcall"), dots_ms);
    words[call_start] = broken(words[call_start]);
    words[call_start + 3] = word_of(123);
    ASSERT_EQ(run(words).parse, 1);
    EXPECT_EQ(dec.call().kind, 120);
}

TEST_F(DecoderTest, FormatThatPassedInOneCopyOnlyStillGivesTheCall) {
    // Of the format's copies in slots 1, 2, 4 and 6 only the last passes;
    // the parse reads the call's first character from slots 1 and 6.
    auto words = call_words(find_call("selcall"), dots_ms);
    for (const size_t i : {size_t(0), size_t(1), size_t(3)}) {
        words[call_start + i] = broken(words[call_start + i]);
    }
    const feed_result r = run(words);
    ASSERT_EQ(r.parse, 1);
    EXPECT_EQ(dec.call().kind, 120);
    EXPECT_EQ(dec.call().destination_address, "1234");
    EXPECT_EQ(dec.call().source_address, "5678");
}

TEST_F(DecoderTest, UnknownFormatReturnsToHunting) {
    auto words = call_words(find_call("selcall"), dots_ms);
    for (const size_t i : {size_t(0), size_t(1), size_t(3), size_t(5)}) {
        words[call_start + i] = word_of(112);
    }
    const feed_result r = run(words);
    EXPECT_EQ(r.end_word, -1);
    EXPECT_FALSE(dec.synchronised());
    const std::vector<std::string> lines(dec.log_queue.begin(), dec.log_queue.end());
    EXPECT_THAT(lines, Contains("[FRQ 7.073e+06][CCIR 493-4 SELCALL]: TYPE 112"));
    EXPECT_THAT(lines, Contains("[FRQ 7.073e+06][CCIR 493-4 SELCALL]: TYPE IS UNKNOWN "));
    // The sixth word completed the vote and got 0, not 3.
    EXPECT_EQ(r.results[(call_start + 6) * 10 - 1], 0);
}

struct end_case {
    const char* name;
    std::vector<size_t> broken_from_end;  // words of the call counted back from its last
    int failed_after;                     // failed words sent after the call
    int end_word_from_call_end;           // -1: never ends
};

void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

class EndRule : public DecoderTest, public ::testing::WithParamInterface<end_case> {};

TEST_P(EndRule, EndsOnThreeClosingWordsOrFiveFailures) {
    // Selective call 1234 <- 5678 ends on its last word: the delayed 117 with
    // the direct 117 before it and the direct 117 of the previous pair.
    auto words = call_words(find_call("selcall"), dots_ms);
    const int last = int(words.size()) - 1;
    for (const size_t back : GetParam().broken_from_end) {
        words[words.size() - 1 - back] = broken(words[words.size() - 1 - back]);
    }
    words.insert(words.end(), size_t(GetParam().failed_after), 0);
    const feed_result r = feed_words(dec, words);
    if (GetParam().end_word_from_call_end < 0) {
        EXPECT_EQ(r.end_word, -1);
        EXPECT_TRUE(dec.synchronised());
    } else {
        EXPECT_EQ(r.end_word, last + GetParam().end_word_from_call_end);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndRule,
    ::testing::Values(end_case{"three_closing_words", {}, 0, 0},
                      // w[i-3] failed: not the end, the failed words after it end the call.
                      end_case{"failed_word_before_the_pair", {3}, 5, 5},
                      end_case{"four_failed_words_do_not_end", {3}, 4, -1},
                      // The last word failed: it counts as the first of five.
                      end_case{"last_word_failed", {0}, 4, 4},
                      end_case{"last_word_failed_three_after", {0}, 3, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, CallWithoutEndStopsAfter399WordsWithWarning) {
    std::vector<int32_t> words;
    const int phasing[12] = {125, 109, 125, 108, 125, 107, 125, 106, 125, 105, 125, 104};
    for (const int s : phasing) words.push_back(word_of(s));
    for (int i = 0; i < 6; ++i) words.push_back(word_of(120));
    for (int i = 0; i < 500; ++i) words.push_back(word_of(5));
    const feed_result r = feed_words(dec, words);
    EXPECT_EQ(r.end_word, 11 + 399);
    EXPECT_EQ(r.parse, -1);  // seven address characters
    const auto lines = take_log_mailbox();
    EXPECT_TRUE(any_line_has(lines, "[WARNING] int ccir493_4_decoder::decode(unsigned char):"));
    EXPECT_TRUE(
        any_line_has(lines, "word_buffer widx has exceeded end of buffer length!, truncating"));
}

TEST_F(DecoderTest, BitsAfterACompletedCallStayInsideTheBuffer) {
    // A caller that never parses keeps the collector at its last slot.
    std::vector<int32_t> words = call_words(find_call("selcall"), dots_ms);
    words.insert(words.end(), 500, word_of(5));
    int completions = 0;
    for (const int32_t word : words) {
        for (int bit = 9; bit >= 0; --bit) {
            completions += dec.decode(static_cast<unsigned char>((word >> bit) & 1)) == 1;
        }
    }
    EXPECT_GT(completions, 0);
    // The call's own words were kept.
    EXPECT_EQ(dec.parse_call(), 1);
    EXPECT_EQ(dec.call().destination_address, "1234");
    EXPECT_FALSE(dec.synchronised());
}

TEST_F(DecoderTest, CheckWord) {
    // Receive form: symbol in bits 0-6, zero count in bits 7-9 (bit 7 first).
    EXPECT_EQ(ccir493_4_decoder::check_word(0x7f), 0x7f);            // 127, no zeros
    EXPECT_EQ(ccir493_4_decoder::check_word(0 | (7u << 7)), 0x380);  // 0: 111 reversed = 7
    EXPECT_LT(ccir493_4_decoder::check_word(0), 0);
    EXPECT_EQ(ccir493_4_decoder::check_word(0) & 0x3ff, 0);
    // 117 = 1110101: two zeros, check 010.
    EXPECT_EQ(ccir493_4_decoder::check_word(117 | (2u << 7)), int(117 | (2u << 7)));
}

// ---------------------------------------------------------------------------
// Demodulator chunks and the activity detector.

TEST_F(DecoderTest, OverlongChunkIsLoggedAndCutToEightySamples) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    ASSERT_EQ(gen.encode_selcall(dots_ms, 1234, 5678), 0);
    std::vector<float> audio(333, 0.0f);  // off the chunk grid
    const std::vector<float> call = drain_audio(gen);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 3200, 0.0f);

    ccir493_4_decoder other;
    other.init(tag, 0, 8000.0f, 80, 0, 0);
    const std::vector<double> tags(160, tag);
    std::vector<float> overlong(160, 0.5f);
    int results_plain = 0, results_overlong = 0;
    for (size_t i = 0; i + 80 <= audio.size(); i += 80) {
        const int a = dec.work(audio.data() + i, tags.data(), 80);
        int b;
        if (i == 8000) {
            // The same 80 samples followed by 80 that must be ignored.
            std::copy(audio.begin() + long(i), audio.begin() + long(i) + 80, overlong.begin());
            b = other.work(overlong.data(), tags.data(), 160);
        } else {
            b = other.work(audio.data() + i, tags.data(), 80);
        }
        EXPECT_EQ(a, b) << "chunk at " << i;
        results_plain += a == 1;
        results_overlong += b == 1;
    }
    EXPECT_EQ(results_plain, 1);
    EXPECT_EQ(results_overlong, 1);
    const auto lines = take_log_mailbox();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], AllOf(HasSubstr("[ERROR] int ccir493_4_decoder::work(const float*, "
                                          "const double*, int):"),
                                HasSubstr(" called with len=160 (too long)\n")));
}

// A mark tone whose amplitude swings at 50 Hz over a weaker steady space
// tone: the discriminator output carries the dot-pattern tone but the bits
// stay 1 (no dot words), and both tones hold the demodulator on tune.
std::vector<float> swinging_mark(size_t n, size_t offset) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(offset + i) / 8000.0;
        out[i] = float(0.25 * (3.0 + std::cos(2.0 * std::numbers::pi * 50.0 * t)) *
                           std::sin(2.0 * std::numbers::pi * 1870.0 * t) +
                       0.4 * std::sin(2.0 * std::numbers::pi * 1700.0 * t));
    }
    return out;
}

class ActivityTest : public DecoderTest {
protected:
    // Runs `runs` detector runs (two chunks each) of quiet noise, then
    // returns the results of the following chunks of the swinging tone.
    std::vector<int> results_after_quiet(int runs, int tone_chunks, double frequency) {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        const std::vector<double> tags(80, frequency);
        std::vector<float> chunk(80);
        for (int c = 0; c < 2 * runs; ++c) {
            for (auto& x : chunk) x = noise(rng);
            EXPECT_EQ(dec.work(chunk.data(), tags.data(), 80), 0) << "quiet chunk " << c;
        }
        std::vector<int> out;
        const std::vector<float> tone = swinging_mark(size_t(tone_chunks) * 80, 0);
        for (int c = 0; c < tone_chunks; ++c) {
            out.push_back(dec.work(tone.data() + c * 80, tags.data(), 80));
        }
        return out;
    }

    // The results from the first non-zero one on (the tone needs about six
    // chunks to pass the matched filters).
    static std::vector<int> from_first_detection(const std::vector<int>& results) {
        size_t first = 0;
        while (first < results.size() && results[first] == 0) ++first;
        EXPECT_LE(first, 8u);
        return {results.begin() + long(first), results.end()};
    }
};

TEST_F(ActivityTest, FiftyHertzToneGivesTwoTwoThenFive) {
    dec.threshold_factor = 2.0f;
    const std::vector<int> r = from_first_detection(results_after_quiet(100, 20, tag));
    EXPECT_THAT(std::vector<int>(r.begin(), r.begin() + 8), ElementsAre(2, 0, 2, 0, 5, 0, 5, 0));
}

TEST_F(ActivityTest, FirstHundredRunsGiveNothing) {
    dec.threshold_factor = 2.0f;
    // The tone reaches the detector in runs 99 and 100: no result until the
    // history is full, then the detection starts over at 2.
    const std::vector<int> r = results_after_quiet(95, 20, tag);
    for (size_t c = 0; c < 10; ++c) EXPECT_EQ(r[c], 0) << "tone chunk " << c;
    EXPECT_THAT(std::vector<int>(r.begin() + 10, r.begin() + 16), ElementsAre(0, 2, 0, 2, 0, 5));
}

TEST_F(ActivityTest, ThresholdFactorScalesTheContrastNeeded) {
    // The tone stands at most about 100 times over the mean that holds it.
    dec.threshold_factor = 30.0f;
    EXPECT_THAT(results_after_quiet(100, 20, tag), Not(Contains(::testing::Ne(0))));
}

TEST_F(ActivityTest, WithoutFrequencyTagActivityIsReportedAsMinusOne) {
    dec.threshold_factor = 2.0f;
    const std::vector<int> r = from_first_detection(results_after_quiet(100, 20, 0.0));
    EXPECT_THAT(std::vector<int>(r.begin(), r.begin() + 4), ElementsAre(-1, 0, -1, 0));
}

TEST_F(ActivityTest, DisabledDetectorReportsNothing) {
    dec.threshold_factor = 2.0f;
    dec.activity_enable = false;
    EXPECT_THAT(results_after_quiet(100, 20, tag), Not(Contains(::testing::Ne(0))));
}

TEST_F(ActivityTest, OwnerMayChangeTheDetectorFromAnotherThread) {
    std::atomic<bool> done{false};
    std::thread owner([&] {
        for (int i = 0; !done; ++i) {
            dec.threshold_factor = float(2 + i % 10);
            dec.activity_enable = i % 3 != 0;
            std::this_thread::yield();
        }
    });
    results_after_quiet(50, 40, tag);
    done = true;
    owner.join();
}

TEST_F(DecoderTest, GoertzelPowerOfTheFiftyHertzBin) {
    std::vector<float> x(128);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::cos(2.0 * std::numbers::pi * 50.0 * double(i) / 8000.0));
    // 50 Hz over 128 samples at 8 kHz rounds to bin 1 (62.5 Hz); compare
    // with a plain DFT of that bin.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2.0 * std::numbers::pi * double(i) / 128.0);
        im -= x[i] * std::sin(2.0 * std::numbers::pi * double(i) / 128.0);
    }
    const float power = ccir493_4_decoder::goertzel_power(128, 50.0f, 8000, x.data());
    EXPECT_NEAR(power, re * re + im * im, 1e-3 * (re * re + im * im));
    EXPECT_EQ(ccir493_4_decoder::goertzel_power(0, 50.0f, 8000, x.data()), 0.0f);
}

TEST_F(DecoderTest, FrequencyTagIsWrittenLocaleIndependently) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    dec.init(14109500.5, 0, 8000.0f, 80, 0, 0);
    dec.log_enabled = true;
    const auto words = call_words(find_call("selcall"), dots_ms);
    feed_words(dec, words);
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    ASSERT_FALSE(dec.log_queue.empty());
    EXPECT_EQ(dec.log_queue.front(), "[FRQ 1.41095e+07][CCIR 493-4 SELCALL]: PHASE SYNC DETECTED");
}

}  // namespace
