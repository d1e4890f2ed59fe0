// AQC-ALE addresses, calls and in-link control: the address words and their
// data elements, the seven transmissions with their description lines and
// refusals, the two address decoders, the transaction codes of the word-by-
// word handling, whole transmissions through the modulator and the
// demodulator, and random words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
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

namespace {

using namespace ale_loopback;
using aqc_test::address;
using aqc_test::concat;
using aqc_test::word;

using AqcCalls = codec_test;

// ---- Address words ----

TEST_F(AqcCalls, AddressWordsPackThreeCharactersAndADataElement) {
    // One call of build_aqc_address and its outcome: words lists what the call adds to the list,
    // errors the ERROR texts in the order logged. The two are independent of result, since a
    // refusal with -1 can still leave a first word behind.
    struct build {
        int type;
        int first_element;
        int second_element;
        std::string address;
        int result;
        std::vector<int> words;
        std::vector<std::string> errors;
    };
    // From the top, the 24 bits hold the type (3), a copy of bit 19 (1), a value (16) and the data
    // element (4). The value counts in base 40 with '*' = 0, '0' = 1, '@' = 12 and 'A' = 13, so
    // ABC is 13 * 1600 + 14 * 40 + 15 = 21375 = 0x537F. With type TO = 2 and element 1 this makes
    // 0x4537F1. Three characters still get a PART2 word, filled as @@@: 12 * 1641 = 19692 =
    // 0x4CEC, hence 0x84CEC8 with element 8.
    const std::vector<build> cases{
        {ale::TO, 1, 8, "ABC", 0, {0x4537F1, 0x84CEC8}, {}},
        // v = 62358 has bit 15 set: bit 20 follows it.
        {ale::TO, 0, 0, "ZZZ", 0, {0x5F3960, 0x84CEC0}, {}},
        {ale::TIS, 15, 0, "K1A", 0, {0xB901DF, 0x84CEC0}, {}},
        // Only the low four bits of a data element are sent.
        {ale::TWAS, 0x13, -1, "ABCD", 0, {word(ale::TWAS, "ABC", 3), word(ale::PART2, "D@@", 15)}, {}},
        {ale::INLINK, 10, 9, "ABCDEFGH", 0, {word(ale::INLINK, "ABC", 10), word(ale::PART2, "DEF", 9)}, {}},
        {ale::TO, 0, 0, "A*C", 0, {word(ale::TO, "A*C", 0), word(ale::PART2, "@@@", 0)}, {}},
        {ale::TO, 0, 0, "AB_", 0, {word(ale::TO, "AB_", 0), word(ale::PART2, "@@@", 0)}, {}},
        {ale::TO, 0, 0, "AB", -1, {}, {"invalid AQC address length 2"}},
        {ale::TO, 0, 0, "", -1, {}, {"invalid AQC address length 0"}},
        {ale::TO, 0, 0, "ABCDEFGHIJKLMNOP", -1, {}, {"invalid AQC address length 16"}},
        {ale::PART2, 0, 0, "ABC", -1, {}, {"invalid AQC address word init_type 4"}},
        {ale::CMD, 0, 0, "ABC", -1, {}, {"invalid AQC address word init_type 6"}},
        {ale::DATA, 0, 0, "ABC", -1, {}, {"invalid AQC address word init_type 0"}},
        {ale::TO, 0, 0, "abc", -1, {}, {"invalid AQC address character!a"}},
        {ale::TO, 0, 0, "A-C", -1, {}, {"invalid AQC address character!-"}},
        // A refusal in the second group leaves the first word in the list.
        {ale::TO, 2, 0, "ABCdE", -1, {word(ale::TO, "ABC", 2)}, {"invalid AQC address character!d"}},
        {ale::TO, 2, 0, "ABCDEFg", 0, {word(ale::TO, "ABC", 2), word(ale::PART2, "DEF", 0)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " address " + c.address);
        // The list starts with a word of its own, which must stay in front: build_aqc_address
        // appends and never clears, also when it refuses.
        std::deque<int> words{0x123456};
        // Characters after the sixth are neither sent nor checked: ABCDEFGH gives the same
        // characters as ABCDEF, and the g of ABCDEFg raises no error although the d of ABCdE does.
        // The limit of six is therefore kept by the encode functions, not here.
        EXPECT_EQ(enc.build_aqc_address(c.type, c.first_element, c.second_element, c.address, words), c.result);
        std::vector<int> expected{0x123456};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_THAT(words, ElementsAreArray(expected));
        // Reading the log also empties it, so each case is compared with its own lines alone. An
        // empty error list demands that nothing was logged.
        EXPECT_EQ(logged_lines(), lines_at("ERROR", c.errors));
    }

    // Every character of the alphabet in every position survives the packing.
    for (std::size_t i = 0; i + 2 < aqc_test::alphabet.size(); ++i) {
        // The window slides by one character, and the bound i + 2 keeps substr from returning
        // fewer than three, which would change the address length.
        const std::string three = aqc_test::alphabet.substr(i, 3);
        std::deque<int> words;
        // The same three characters go into both halves, so the first word and the PART2 word are
        // compared in one call, told apart by their types and by the elements 5 and 6.
        ASSERT_EQ(enc.build_aqc_address(ale::TO, 5, 6, three + three, words), 0);
        EXPECT_THAT(words, ElementsAre(word(ale::TO, three, 5), word(ale::PART2, three, 6))) << three;
    }
}

// build_aqc_words cuts the text into groups of three. The first word takes the type asked for and
// the following ones alternate DATA and REP, so ABCDEFG as INLINK becomes INLINK ABC, DATA DEF,
// REP G@@. The characters go in as they are through make_word, not in the base 40 packing of the
// address words.
TEST_F(AqcCalls, TextWordsAreFilledWithSpacesForCommandsAndFillCharactersOtherwise) {
    const auto w = [](int type, const char* c) { return ale::make_word(type, c[0], c[1], c[2]); };
    struct packing {
        int type;
        std::string text;
        int result;
        std::vector<int> words;
    };
    // DATA and REP are refused as the opening type, though they serve as continuation words. An
    // empty text is no refusal: it returns 0 and adds no words.
    const std::vector<packing> cases{
        {ale::CMD, "HELLO", 0, {w(ale::CMD, "HEL"), w(ale::DATA, "LO ")}},
        {ale::INLINK, "ABCDEFG", 0, {w(ale::INLINK, "ABC"), w(ale::DATA, "DEF"), w(ale::REP, "G@@")}},
        {ale::PART2, "AB", 0, {w(ale::PART2, "AB@")}},
        {ale::TIS, "", 0, {}},
        {ale::DATA, "ABC", -1, {}},
        {ale::REP, "ABC", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        std::deque<int> words;
        EXPECT_EQ(enc.build_aqc_words(c.type, c.text, words), c.result);
        EXPECT_THAT(words, ElementsAreArray(c.words));
        if (c.result == 0) {
            EXPECT_THAT(logged_lines(), IsEmpty());
        } else {
            EXPECT_THAT(logged_lines(),
                        ElementsAre(logged{"ERROR", "invalid address word init_type " + std::to_string(c.type)}));
        }
    }
}

// ---- Transmissions ----

TEST_F(AqcCalls, TransmissionsCarryTheirDataElementsAndDescriptions) {
    using encode = std::function<int(mil_std_188_141a_encoder&)>;
    // The call is kept as a function of the encoder so that the loop can run each one on a fresh
    // encoder with the same leftovers in its queue.
    struct transmission {
        std::string name;
        encode run;
        std::vector<int> words;
        std::string description;
    };
    // A probe with count n sends n + 1 copies of the called address, their first element counting
    // n down to 0, then the caller with 15. A sounding has no copy numbered 0 unless asked for
    // none: 3 gives 3, 2, 1. Counts of zero or less still send one copy, and a sounding of -1
    // carries the low four bits of -1, which are 15. Values above 15 are limited, not masked: 20
    // becomes 15 where its low bits would give 4, and 99 becomes 15 where they would give 3.
    const std::vector<transmission> cases{
        {"call, two more scanning copies",
         [](auto& e) { return e.encode_aqc_call_probe(2, ale::TIS, "ABC", "XYZ", 3); },
         concat({address(ale::TO, "ABC", 2, "@@@", 3), address(ale::TO, "ABC", 1, "@@@", 3),
                 address(ale::TO, "ABC", 0, "@@@", 3), address(ale::TIS, "XYZ", 15, "@@@", 15)}),
         tx_aqc + "TO [ABC] TIS [XYZ]"},
        {"call without scanning copies",
         [](auto& e) { return e.encode_aqc_call_probe(0, ale::TWAS, "ABCDEF", "K1A2", 0); },
         concat({address(ale::TO, "ABC", 0, "DEF", 0), address(ale::TWAS, "K1A", 15, "2@@", 15)}),
         tx_aqc + "TO [ABCDEF] TWAS [K1A2]"},
        {"call with a negative count",
         [](auto& e) { return e.encode_aqc_call_probe(-3, ale::TIS, "ABC", "XYZ", 8); },
         concat({address(ale::TO, "ABC", 0, "@@@", 8), address(ale::TIS, "XYZ", 15, "@@@", 15)}),
         tx_aqc + "TO [ABC] TIS [XYZ]"},
        {"sounding of three", [](auto& e) { return e.encode_aqc_sounding(3, "K1A"); },
         concat({address(ale::TWAS, "K1A", 3, "@@@", 15), address(ale::TWAS, "K1A", 2, "@@@", 15),
                 address(ale::TWAS, "K1A", 1, "@@@", 15)}),
         tx_aqc + "TWS [K1A]"},
        {"sounding of one", [](auto& e) { return e.encode_aqc_sounding(1, "K1A"); },
         address(ale::TWAS, "K1A", 1, "@@@", 15), tx_aqc + "TWS [K1A]"},
        {"sounding of none", [](auto& e) { return e.encode_aqc_sounding(0, "K1A"); },
         address(ale::TWAS, "K1A", 0, "@@@", 15), tx_aqc + "TWS [K1A]"},
        {"sounding of minus one", [](auto& e) { return e.encode_aqc_sounding(-1, "K1A"); },
         address(ale::TWAS, "K1A", 15, "@@@", 15), tx_aqc + "TWS [K1A]"},
        {"response, DE5 limited",
         [](auto& e) { return e.encode_aqc_call_response(ale::TWAS, "ABCDEF", "XYZ12", 20, 3); },
         concat({address(ale::TO, "ABC", 0, "DEF", 8), address(ale::TWAS, "XYZ", 15, "12@", 3)}),
         tx_aqc + "TO [ABCDEF] TWAS [XYZ12] DE2=0 DE3=8 DE5=15 DE6=3"},
        {"response, negative DEs by their low bits",
         [](auto& e) { return e.encode_aqc_call_response(ale::TIS, "ABC", "XYZ", -1, -16); },
         concat({address(ale::TO, "ABC", 0, "@@@", 8), address(ale::TIS, "XYZ", 15, "@@@", 0)}),
         tx_aqc + "TO [ABC] TIS [XYZ] DE2=0 DE3=8 DE5=15 DE6=0"},
        {"acknowledgement", [](auto& e) { return e.encode_aqc_ack(ale::TIS, "XYZ", 4, 99); },
         address(ale::TIS, "XYZ", 4, "@@@", 15), tx_aqc + "ACK TIS [XYZ]  DE5=4 DE6=15"},
        {"acknowledgement as INLINK", [](auto& e) { return e.encode_aqc_ack(ale::INLINK, "XYZ", 0, 1); },
         address(ale::INLINK, "XYZ", 0, "@@@", 1), tx_aqc + "ACK THRU [XYZ]  DE5=0 DE6=1"},
        {"in-link acknowledgement", [](auto& e) { return e.encode_aqc_inlink_ack("ABC"); },
         address(ale::INLINK, "ABC", 0, "@@@", 10), tx_aqc + "INLINK [ABC] DE8=0 DE9=10"},
        {"in-link negative acknowledgement", [](auto& e) { return e.encode_aqc_inlink_nak("ABCD"); },
         address(ale::INLINK, "ABC", 0, "D@@", 11), tx_aqc + "INLINK NAK [ABCD] DE8=0 DE9=11"},
        {"directed link termination", [](auto& e) { return e.encode_aqc_inlink_leave_link("ABC"); },
         address(ale::INLINK, "ABC", 0, "@@@", 4), tx_aqc + "INLINK DIR LINK TERMINATION [ABC] DE8=0 DE9=4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_encoder e;
        // Leftovers of an earlier transmission in all three queues show what a new one does to
        // each: the words are replaced, the samples are dropped, and the description is added
        // after the earlier text.
        e.tx_texts.push_back("earlier");
        e.tx_words.push_back({0x111111, false});
        e.tx_samples.assign(10, 1);
        // ASSERT, because the queue still holds the old word if the call was refused, and the
        // comparisons below would only add noise.
        ASSERT_EQ(c.run(e), 0);
        EXPECT_THAT(queued(e), ElementsAreArray(c.words));
        EXPECT_THAT(e.tx_samples, IsEmpty());
        EXPECT_THAT(e.tx_texts, ElementsAre("earlier", c.description));
        EXPECT_THAT(logged_lines(), IsEmpty());
    }
}

TEST_F(AqcCalls, ScanningCopiesCountDownFromFifteen) {
    // Returns the low four bits of the queued words of one type, in order. The second word of an
    // address has type PART2, so each copy of an address contributes one number, the element of
    // its first word.
    const auto second_elements = [](const mil_std_188_141a_encoder& e, int type) {
        std::vector<int> out;
        for (const auto& entry : e.tx_words) {
            if (ale::type_of(static_cast<std::uint32_t>(entry.value)) == type) out.push_back(entry.value & 15);
        }
        return out;
    };
    // A count of 17 gives 18 copies numbered 17 down to 0. Four bits cannot hold 17 or 16, so
    // these go out as 15 like the copy that really is the fifteenth, and three 15s open the list.
    // The number of copies is not cut: 18 * 2 words and the caller's 2 make 38.
    ASSERT_EQ(enc.encode_aqc_call_probe(17, ale::TIS, "ABC", "XYZ", 0), 0);
    EXPECT_EQ(enc.tx_words.size(), 38u);
    EXPECT_THAT(second_elements(enc, ale::TO),
                ElementsAre(15, 15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));

    // A sounding limits the number of copies itself: 20 asked for gives 15, numbered 15 to 1. A
    // probe limits only the number it writes into the word.
    ASSERT_EQ(enc.encode_aqc_sounding(20, "XYZ"), 0);
    EXPECT_THAT(second_elements(enc, ale::TWAS),
                ElementsAre(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1));
}

TEST_F(AqcCalls, RefusalsLogTheirReasonAndLeaveThePendingTransmission) {
    using encode = std::function<int(mil_std_188_141a_encoder&)>;
    // One refused call. The ERROR lines and the line queued for the activity display are listed
    // apart because a refusal may produce either or both.
    struct refusal {
        std::string name;
        encode run;
        std::vector<std::string> errors;
        std::string length_line;  // queued in tx_texts, or empty
    };
    // Only the acknowledgement and the in-link functions queue this line for an address that is
    // too long. Calls, soundings and responses with the same address just log an ERROR, so their
    // length_line is empty.
    const std::string length7 = tx_aqc + "INVALID ADDRESS LENGTH FOR AQC [ABCDEFG] LEN=7 > 6";
    // A failure shows in two lines where the address builder refuses: its own reason, then the
    // encode function's line saying which address it was. The length limit of six and the response
    // type give one line. In the cases where the called address is good and the caller's is not,
    // the words already built for the called one must not reach the queue.
    const std::vector<refusal> cases{
        {"call, called address too long",
         [](auto& e) { return e.encode_aqc_call_probe(1, ale::TIS, "ABCDEFG", "XYZ", 0); },
         {"Invalid To Address Len ABCDEFG"}, ""},
        {"call, own address too long",
         [](auto& e) { return e.encode_aqc_call_probe(1, ale::TIS, "ABC", "ABCDEFG", 0); },
         {"Invalid From Address Len ABCDEFG"}, ""},
        {"call, called address too short", [](auto& e) { return e.encode_aqc_call_probe(1, ale::TIS, "AB", "XYZ", 0); },
         {"invalid AQC address length 2", "failed to build to address\n"}, ""},
        {"call, own address with lower case",
         [](auto& e) { return e.encode_aqc_call_probe(1, ale::TIS, "ABC", "XYZab", 0); },
         {"invalid AQC address character!a", "failed to build own address\n"}, ""},
        {"call, caller's word type PART2", [](auto& e) { return e.encode_aqc_call_probe(1, 4, "ABC", "XYZ", 0); },
         {"invalid AQC address word init_type 4", "failed to build own address\n"}, ""},
        {"sounding, own address too long", [](auto& e) { return e.encode_aqc_sounding(2, "ABCDEFG"); },
         {"Invalid From Address Len ABCDEFG"}, ""},
        {"sounding, empty own address", [](auto& e) { return e.encode_aqc_sounding(2, ""); },
         {"invalid AQC address length 0", "failed to build own address\n"}, ""},
        {"response, called address too long",
         [](auto& e) { return e.encode_aqc_call_response(ale::TIS, "ABCDEFG", "XYZ", 0, 0); },
         {"Invalid To Address Len ABCDEFG"}, ""},
        {"response, own address too long",
         [](auto& e) { return e.encode_aqc_call_response(ale::TIS, "ABC", "ABCDEFG", 0, 0); },
         {"Invalid From Address Len ABCDEFG"}, ""},
        {"response of type PART2", [](auto& e) { return e.encode_aqc_call_response(4, "ABC", "XYZ", 0, 0); },
         {"Invalid response type, must be TIS or TWAS"}, ""},
        {"response of type TO", [](auto& e) { return e.encode_aqc_call_response(ale::TO, "ABC", "XYZ", 0, 0); },
         {"Invalid response type, must be TIS or TWAS"}, ""},
        {"response, called address with a dash",
         [](auto& e) { return e.encode_aqc_call_response(ale::TIS, "A-C", "XYZ", 0, 0); },
         {"invalid AQC address character!-", "failed to build to address\n"}, ""},
        {"response, own address too short",
         [](auto& e) { return e.encode_aqc_call_response(ale::TWAS, "ABC", "X", 0, 0); },
         {"invalid AQC address length 1", "failed to build own address\n"}, ""},
        {"acknowledgement, own address too long", [](auto& e) { return e.encode_aqc_ack(ale::TIS, "ABCDEFG", 0, 0); },
         {"Invalid From Address Len ABCDEFG"}, length7},
        {"acknowledgement of type CMD", [](auto& e) { return e.encode_aqc_ack(ale::CMD, "XYZ", 0, 0); },
         {"invalid AQC address word init_type 6", "failed to build own address\n"}, ""},
        {"in-link acknowledgement, own address too long",
         [](auto& e) { return e.encode_aqc_inlink_ack("ABCDEFG"); }, {"Invalid From Address Len ABCDEFG"}, length7},
        {"in-link negative acknowledgement, own address too long",
         [](auto& e) { return e.encode_aqc_inlink_nak("ABCDEFG"); }, {}, length7},
        {"directed link termination, own address too long",
         [](auto& e) { return e.encode_aqc_inlink_leave_link("ABCDEFG"); }, {"Invalid From Address Len ABCDEFG"},
         length7},
        {"in-link acknowledgement, own address too short", [](auto& e) { return e.encode_aqc_inlink_ack("AB"); },
         {"invalid AQC address length 2", "failed to build own address\n"}, ""},
        {"in-link negative acknowledgement, bad character", [](auto& e) { return e.encode_aqc_inlink_nak("AB C"); },
         {"invalid AQC address character! ", "failed to build own address\n"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A sounding queued before, part of it already played.
        mil_std_188_141a_encoder e;
        // The sounding makes real samples. The first call of work turns its two words into samples
        // and empties tx_words, so after 100 of them are played the rest wait in tx_samples.
        ASSERT_EQ(e.encode_aqc_sounding(1, "OLD"), 0);
        float played[100];
        ASSERT_EQ(e.work(played, 100), 100);
        // Copied after the partial playback: a refusal must leave the remaining samples as they
        // are, or the transmission on the air would break off.
        const std::deque<std::int16_t> samples = e.tx_samples;
        // A word still waiting, next to samples already made, so both stages of the pending
        // transmission are watched. As the sounding's words are gone, it is the only entry.
        e.tx_words.push_back({0x222222, false});
        // Discards what the set-up logged, so that only the lines of the refused call are compared
        // below.
        logged_lines();

        EXPECT_EQ(c.run(e), -1);
        ASSERT_EQ(e.tx_words.size(), 1u);
        EXPECT_EQ(e.tx_words[0].value, 0x222222);
        EXPECT_EQ(e.tx_samples, samples);
        // The sounding's description stays first. A refusal may add its length line after it but
        // must not add a description of the transmission that was not sent.
        std::vector<std::string> texts{tx_aqc + "TWS [OLD]"};
        if (!c.length_line.empty()) texts.push_back(c.length_line);
        EXPECT_THAT(e.tx_texts, ElementsAreArray(texts));
        EXPECT_EQ(logged_lines(), lines_at("ERROR", c.errors));
    }
}

// ---- Address decoders ----

TEST_F(AqcCalls, CalledAddressesAreFoundAmongTheReceivedWords) {
    const int data = ale::make_word(ale::DATA, 'A', 'B', 'C');
    // The elements 2 and 5 are chosen for the checks at the end of the loop: the one on the TO
    // word must arrive in num_to_preambles_ and the one on the PART2 word in inlink_resource.
    const int to_abc = word(ale::TO, "ABC", 2);
    const int part2 = word(ale::PART2, "@@@", 5);
    // Flipping bit 20 alone breaks the rule that it repeats bit 19, while type, characters and
    // data element stay those of a good TO word.
    const int mismatched = word(ale::TO, "ABC", 0) ^ (1 << 20);
    // A 141A TO word: capital letters never have bits 20 and 19 alike.
    const int ale141_to = ale::make_word(ale::TO, 'A', 'B', 'C');
    // The list and the buffer are given before and after the call, because a failed search may
    // also remove words and a successful one may leave later ones.
    struct case_ {
        std::string name;
        std::vector<std::string> list_before;
        std::vector<std::uint64_t> buffer;
        bool result;
        std::vector<std::string> list;
        std::vector<std::uint64_t> left;
        std::vector<std::string> texts;  // after the prefix
    };
    // Fill characters are dropped except at the very front: A@B gives AB, @AB stays @AB. The legal
    // values end at ZZZ = 38 * 1641 = 62358, so ZZ_ with 62359 is refused, as is 0** with 1600,
    // which lies below 000 = 1641. A PART2 value of 65535 splits into 40, 38 and 15; index 40 is
    // past the last character of the alphabet and shows as \x1A, followed by Z and C.
    const std::vector<case_> cases{
        {"A@B is AB", {}, entries(address(ale::TO, "A@B", 2, "@@@", 5)), true, {"AB"}, {},
         {"TO [A@B]", "PART2 [@@@]"}},
        {"@AB keeps its fill", {}, entries(address(ale::TO, "@AB", 2, "@@@", 5)), true, {"@AB"}, {},
         {"TO [@AB]", "PART2 [@@@]"}},
        {"six characters", {}, entries(address(ale::TO, "ABC", 2, "D@F", 5)), true, {"ABCDF"}, {},
         {"TO [ABC]", "PART2 [D@F]"}},
        {"an asterisk is refused", {}, entries(address(ale::TO, "AB*", 2, "@@@", 5)), false, {},
         {entry(part2)}, {"TO [AB*]", "PART2 [@@@]", "INVALID CHARACTERS IN ADDRESS"}},
        {"a call: the first copy is taken", {},
         entries(concat({address(ale::TO, "ABC", 2, "@@@", 5), address(ale::TO, "ABC", 1, "@@@", 5),
                         address(ale::TIS, "XYZ", 15, "@@@", 15)})),
         true, {"ABC"},
         entries(concat({address(ale::TO, "ABC", 1, "@@@", 5), address(ale::TIS, "XYZ", 15, "@@@", 15)})),
         {"TO [ABC]", "PART2 [@@@]"}},
        {"the address repeating the last entry is stored once", {"ABC"},
         entries(address(ale::TO, "ABC", 2, "@@@", 5)), true, {"ABC"}, {}, {"TO [ABC]", "PART2 [@@@]"}},
        {"another address joins the list", {"ABC"}, entries(address(ale::TO, "DEF", 2, "@@@", 5)), true,
         {"ABC", "DEF"}, {}, {"TO [DEF]", "PART2 [@@@]"}},
        {"bits 20 and 19 apart end the scan", {}, entries({mismatched, to_abc, part2}), false, {},
         entries({mismatched, to_abc, part2}), {}},
        {"a 141A call is left alone", {}, entries({ale141_to, ale141_to, data}), false, {},
         entries({ale141_to, ale141_to, data}), {}},
        {"a TO word followed by DATA", {}, entries({data, to_abc, data, to_abc, part2}), true, {"ABC"}, {},
         {"TO [ABC]", "INVALID PREAMBLE FOR PART2 OF ADDRESS", "TO [ABC]", "PART2 [@@@]"}},
        {"the word after a bad PART2 is passed over", {}, entries({to_abc, to_abc, part2}), false, {},
         entries({to_abc, part2}), {"TO [ABC]", "INVALID PREAMBLE FOR PART2 OF ADDRESS"}},
        {"a lost word where PART2 belongs", {},
         {entry(to_abc), ale::lost_word_marker, entry(to_abc), entry(part2)}, true, {"ABC"}, {},
         {"TO [ABC]", "INVALID PREAMBLE FOR PART2 OF ADDRESS", "TO [ABC]", "PART2 [@@@]"}},
        {"a single entry", {}, entries({to_abc}), false, {}, entries({to_abc}), {}},
        {"a TO word at the end", {}, entries({data, to_abc}), false, {}, entries({data, to_abc}), {"TO [ABC]"}},
        {"below 000", {}, entries({word(ale::TO, "0**", 0), part2, to_abc, part2}), true, {"ABC"}, {},
         {"ILLEGAL ADDRESS: 1600", "TO [ABC]", "PART2 [@@@]"}},
        {"above ZZZ", {}, entries({word(ale::TO, "ZZ_", 0), part2}), false, {}, entries({word(ale::TO, "ZZ_", 0), part2}),
         {"ILLEGAL ADDRESS: 62359"}},
        {"a PART2 word beyond the alphabet", {}, entries({to_abc, word(ale::PART2, 0xFFFF, 0)}), false, {},
         entries({word(ale::PART2, 0xFFFF, 0)}), {"TO [ABC]", "PART2 [\\x1AZC]", "INVALID CHARACTERS IN ADDRESS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_decoder d;
        d.assembly_.frequency = tag_hz;
        // Addresses found earlier are already in the list. Only a repeat of the last entry is
        // dropped, which keeps the scanning copies of one call from filling it.
        d.assembly_.to_addresses = c.list_before;
        d.rx_word_buffer_.assign(c.buffer.begin(), c.buffer.end());
        // The search passes over words that are not TO and, on success, removes everything up to
        // and including the PART2 word. Copies behind it stay for the next call. After a word that
        // is not PART2 where one belongs, the search resumes behind that word, so in TO, TO, PART2
        // the second TO is never tried as a start.
        EXPECT_EQ(d.decode_aqc_to_address(), c.result);
        EXPECT_EQ(d.assembly_.to_addresses, c.list);
        // On failure the remains differ: a lone TO word or an illegal first word stays in the
        // buffer, while a refused character or a wrong second word costs the front word. A caller
        // cannot assume that a failed search left the buffer alone.
        EXPECT_THAT(d.rx_word_buffer_, ElementsAreArray(c.left));
        std::vector<std::string> texts;
        for (const auto& t : c.texts) texts.push_back(rx_aqc + t);
        EXPECT_THAT(d.rx_texts, ElementsAreArray(texts));
        if (c.result) {
            EXPECT_EQ(d.assembly_.call_mode, 2);
            EXPECT_EQ(d.num_to_preambles_, 2);
            EXPECT_EQ(d.assembly_.inlink_resource, 5);
        } else {
            // Mode 2 is set only once an address is complete, so words that merely looked like a
            // TO address leave the record unmarked.
            EXPECT_EQ(d.assembly_.call_mode, 0);
        }
    }
}

TEST_F(AqcCalls, TheCallersAddressCarriesItsRolesDataElements) {
    // The fields filled depend on the caller's word type, so each case brings its own check
    // instead of a common list of expected values.
    struct case_ {
        std::string name;
        std::vector<int> words;
        std::function<void(const mil_std_188_141a_decoder&)> check;
        std::vector<std::string> texts;
    };
    // The same two data elements mean different things by role. For TIS the second is the noise
    // report, for TWAS the pair is BER and SINAD. For INLINK they are split into bits: 10 is 8 +
    // 2, acknowledgement asked and two CMD words; 9 is 8 + 1, in link with transaction code 1; 4
    // has no bit 3, so code 4 outside a link.
    const std::vector<case_> cases{
        {"TIS: the noise report",
         concat({address(ale::TO, "ABC", 1, "@@@", 8), address(ale::TIS, "XYZ", 15, "@@@", 9)}),
         [](const auto& d) {
             EXPECT_EQ(d.call_type_, ale::TIS);
             EXPECT_EQ(d.assembly_.from_address_type, "TIS");
             EXPECT_EQ(d.local_noise_, 9);
             EXPECT_EQ(d.assembly_.lqa_ber, 15);
         },
         {"PART2 [@@@]", "LOCAL NOISE REPORT 9 remaining 0"}},
        {"TWAS: the LQA values", address(ale::TWAS, "XYZ", 3, "12@", 12),
         [](const auto& d) {
             EXPECT_EQ(d.assembly_.from_address, "XYZ12");
             EXPECT_EQ(d.call_type_, ale::TWAS);
             EXPECT_EQ(d.assembly_.from_address_type, "TWAS");
             EXPECT_EQ(d.assembly_.lqa_ber, 3);
             EXPECT_EQ(d.assembly_.lqa_sinad, 12);
             EXPECT_EQ(d.local_noise_, 0);
         },
         {"PART2 [12@]", "LQA BER 3 SINAD 12 LOCAL NOISE 0 remaining addrs: 3"}},
        {"INLINK: acknowledgement asked, two CMD words, in link, code 1", address(ale::INLINK, "XYZ", 10, "@@@", 9),
         [](const auto& d) {
             EXPECT_EQ(d.call_type_, ale::INLINK);
             EXPECT_EQ(d.assembly_.from_address_type, "INLINK");
             EXPECT_TRUE(d.assembly_.ack_this);
             EXPECT_EQ(d.num_cmd_preambles_, 2);
             EXPECT_TRUE(d.assembly_.in_link);
             EXPECT_EQ(d.assembly_.transaction_code, 1);
         },
         {"PART2 [@@@]", "ACK THIS 1", "I'M INLINK 1", "TRANSCODE 1"}},
        {"INLINK: directed link termination", address(ale::INLINK, "XYZ", 0, "@@@", 4),
         [](const auto& d) {
             EXPECT_FALSE(d.assembly_.ack_this);
             EXPECT_EQ(d.num_cmd_preambles_, 0);
             EXPECT_FALSE(d.assembly_.in_link);
             EXPECT_EQ(d.assembly_.transaction_code, 4);
         },
         {"PART2 [@@@]", "ACK THIS 0", "I'M INLINK 0", "TRANSCODE 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_decoder d;
        d.assembly_.frequency = tag_hz;
        const auto buffer = entries(c.words);
        d.rx_word_buffer_.assign(buffer.begin(), buffer.end());
        ASSERT_TRUE(d.decode_aqc_from_address());
        // Only the first three characters are common to the cases; the TWAS case has the longer
        // address XYZ12 and compares it whole in its own check.
        EXPECT_EQ(d.assembly_.from_address.substr(0, 3), "XYZ");
        EXPECT_EQ(d.assembly_.call_mode, 2);
        EXPECT_THAT(d.rx_word_buffer_, IsEmpty());
        // The TIS case has TO words in front. They are removed with the rest but not recorded, so
        // decode_aqc_to_address has to run first if the called address is wanted.
        EXPECT_THAT(d.assembly_.to_addresses, IsEmpty());
        std::vector<std::string> texts;
        for (const auto& t : c.texts) texts.push_back(rx_aqc + t);
        EXPECT_THAT(d.rx_texts, ElementsAreArray(texts));
        c.check(d);
    }

    // The word type is taken before the word is checked.
    const int mismatched = word(ale::TIS, "XYZ", 0) ^ (1 << 20);
    // A failed call is therefore not free of effects: call_type_ already says TIS although no
    // caller was found and the buffer is untouched. The return value has to be looked at before
    // call_type_.
    dec.rx_word_buffer_ = {entry(mismatched), entry(word(ale::PART2, "@@@", 0))};
    EXPECT_FALSE(dec.decode_aqc_from_address());
    EXPECT_EQ(dec.call_type_, ale::TIS);
    EXPECT_EQ(dec.rx_word_buffer_.size(), 2u);
    EXPECT_EQ(dec.assembly_.from_address, "");
}

TEST_F(AqcCalls, BothDecodersOnOneCallLeaveNothing) {
    const auto buffer = entries(concat({address(ale::TO, "ABC", 2, "@@@", 3), address(ale::TO, "ABC", 1, "@@@", 3),
                                        address(ale::TO, "ABC", 0, "@@@", 3), address(ale::TIS, "XYZ", 15, "@@@", 7)}));
    dec.rx_word_buffer_.assign(buffer.begin(), buffer.end());
    // The first copy is taken here and gives num_to_preambles_ its 2. The other two copies and the
    // caller are still in the buffer.
    EXPECT_TRUE(dec.decode_aqc_to_address());
    EXPECT_EQ(dec.num_to_preambles_, 2);
    // On its way to the TIS word this call discards the two copies left over, which is why one
    // call of each decoder is enough to empty the buffer.
    EXPECT_TRUE(dec.decode_aqc_from_address());
    EXPECT_THAT(dec.rx_word_buffer_, IsEmpty());
    EXPECT_THAT(dec.assembly_.to_addresses, ElementsAre("ABC"));
    EXPECT_EQ(dec.assembly_.from_address, "XYZ");
    EXPECT_EQ(dec.assembly_.inlink_resource, 3);

    bus::set_debug_enabled(true);
    // The illegal value spoils only its own word, and the search goes on with the very next one.
    // That is a TO word with nothing behind it, which gives the second line. The DATA word in
    // front is passed over silently.
    dec.rx_word_buffer_ = {entry(ale::make_word(ale::DATA, 'A', 'B', 'C')), entry(word(ale::TO, "0**", 0)),
                           entry(word(ale::TO, "ABC", 0))};
    EXPECT_FALSE(dec.decode_aqc_to_address());
    EXPECT_THAT(logged_lines(), ElementsAre(logged{"DEBUG", "illegal address for AQC"}, logged{"DEBUG", " empty buffer"}));
}

// ---- Through the modulator and the demodulator ----

class AqcOnAir : public AqcCalls {
protected:
    AqcOnAir() { rx.act_as_modem = true; }

    // Sends what the encoder queued, with silence around it.
    void send() { rx.feed(on_air(enc), tag_hz); }
    void send(const std::vector<int>& words) {
        std::deque<int> list(words.begin(), words.end());
        enc.queue_transmission(list, "");
        send();
    }

    // Holds the time still, so the time stamp of a record can be compared with a fixed number.
    held_clock clock;
    receiver rx;
};

TEST_F(AqcOnAir, ACallGivesItsRecordAtTheCallersAddress) {
    ASSERT_EQ(enc.encode_aqc_call_probe(2, ale::TIS, "ABC", "XYZ12", 3), 0);
    // The three copies of the called address and the caller's pair make eight words, of which only
    // the last completes a record.
    send();
    // One record, when the caller's PART2 word arrives; nothing after it.
    ASSERT_EQ(rx.samples_of(1).size(), 1u);
    // The closing silence must not add a result of its own, or the modem would see a second event
    // for the same call.
    EXPECT_EQ(rx.events.back().result, 1);
    ASSERT_EQ(rx.records.size(), 1u);
    const ale_message& m = rx.records[0];
    EXPECT_EQ(m.call_type, ale::TIS);
    EXPECT_EQ(m.call_mode, 2);
    EXPECT_THAT(m.to_addresses, ElementsAre("ABC"));
    EXPECT_EQ(m.from_address, "XYZ12");
    EXPECT_EQ(m.from_address_type, "TIS");
    // The 3 comes from the PART2 word of the called address, where the probe put it. The caller's
    // words carry 15 in both elements, which appear as lqa_ber and in the noise line below.
    EXPECT_EQ(m.inlink_resource, 3);
    EXPECT_EQ(m.message, "");
    EXPECT_EQ(m.message_type, "UNKNOWN");
    EXPECT_EQ(m.lqa_ber, 15);
    EXPECT_EQ(m.transaction_code, 0);
    EXPECT_FALSE(m.ack_this || m.got_ack || m.got_nak || m.got_link_terminate);
    EXPECT_EQ(m.ber, 0);
    EXPECT_GE(m.sinad, 10);
    EXPECT_EQ(m.frequency, tag_hz);
    // An exact comparison is possible because the clock is held; the record takes the time without
    // rounding.
    EXPECT_DOUBLE_EQ(m.time, 1'700'000'123.456);
    EXPECT_THAT(rx.texts, Contains(rx_aqc + "TO [ABC]"));
    EXPECT_THAT(rx.texts, Contains(rx_aqc + "PART2 [12@]"));
    EXPECT_EQ(rx.texts.back(), rx_aqc + "LOCAL NOISE REPORT 15 remaining 0");
}

TEST_F(AqcOnAir, SoundingsResponsesAndAcknowledgementsGiveTheirCallersValues) {
    ASSERT_EQ(enc.encode_aqc_sounding(3, "K1A"), 0);
    send();
    // Each copy of a sounding is a complete caller's address and ends a call by itself, so three
    // copies give three records, not one.
    ASSERT_EQ(rx.records.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const ale_message& m = rx.records[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.call_type, ale::TWAS);
        EXPECT_EQ(m.from_address, "K1A");
        EXPECT_EQ(m.from_address_type, "TWAS");
        EXPECT_EQ(m.lqa_ber, 3 - i);  // the addresses still to come
        EXPECT_EQ(m.lqa_sinad, 15);
        EXPECT_THAT(m.to_addresses, IsEmpty());
    }

    // The receiver keeps collecting over all three transmissions, so the list is emptied before
    // each of the later ones to make the count of one meaningful.
    rx.records.clear();
    ASSERT_EQ(enc.encode_aqc_call_response(ale::TIS, "K1A", "XYZ", 4, 5), 0);
    send();
    ASSERT_EQ(rx.records.size(), 1u);
    EXPECT_THAT(rx.records[0].to_addresses, ElementsAre("K1A"));
    EXPECT_EQ(rx.records[0].from_address, "XYZ");
    // The caller of encode_aqc_call_response never gives this 8; the encoder writes it as DE3 into
    // the PART2 word of the called address. The 5 passed as DE6 arrives as the noise report
    // because the answer ends in TIS.
    EXPECT_EQ(rx.records[0].inlink_resource, 8);
    EXPECT_EQ(rx.dec.local_noise_, 5);

    rx.records.clear();
    ASSERT_EQ(enc.encode_aqc_ack(ale::TWAS, "XYZ", 4, 7), 0);
    send();
    ASSERT_EQ(rx.records.size(), 1u);
    EXPECT_EQ(rx.records[0].call_type, ale::TWAS);
    EXPECT_THAT(rx.records[0].to_addresses, IsEmpty());
    // With TWAS the elements 4 and 7 are read as LQA values, so the same acknowledgement sent as
    // TIS would fill local_noise_ instead of lqa_sinad.
    EXPECT_EQ(rx.records[0].lqa_ber, 4);
    EXPECT_EQ(rx.records[0].lqa_sinad, 7);
    // Looks back over all three transmissions: none of them may have ended in an aborted decode.
    EXPECT_THAT(rx.samples_of(-1), IsEmpty());
}

// The in-link address's transaction code (DE9 bits 2-0, bit 3 in link)
// decides what the transmission is.
TEST_F(AqcOnAir, TransactionCodesOfTheInLinkAddress) {
    // The lines that name the transaction code are logged at DEBUG level and would otherwise not
    // be there to compare.
    bus::set_debug_enabled(true);
    const std::vector<int> follow_up{ale::make_word(ale::CMD, 'd', 'A', 'B')};
    // results holds one number per word: 2 while more is expected, 1 when a record is ready, -1
    // when the decode is given up. Every case starts with 2, since the INLINK word cannot be
    // judged before its PART2 word.
    struct case_ {
        int de9;
        std::vector<int> results;  // of the words, in order
        bool record;
        std::string debug_line;    // expected among the DEBUG lines
        std::string text;          // the last activity line
    };
    // DE9 is split as in 10 = 8 + 2, in link with code 2, and 13 = 8 + 5, in link with code 5. The
    // values 4 and 7 lie below 8 and so are outside a link. Codes 2, 3 and 4 complete a record at
    // once; 5, 0 and 7 are given up at the PART2 word.
    const std::vector<case_> cases{
        {10, {2, 1}, true, "Receiving message with transaction code: 0x2", rx_aqc + "TRANSCODE 2"},
        {11, {2, 1}, true, "Receiving message with transaction code: 0x3", rx_aqc + "TRANSCODE 3"},
        {4, {2, 1}, true, "Got Directed Link Termintion.", rx_aqc + "TRANSCODE 4"},
        {13, {2, -1}, false, "operator ack/nak not implemented", rx_aqc + "TRANSCODE 5"},
        // Code 6 opens a message that the next word abandons; the end of
        // the transmission drops the call without a word.
        {14, {2, 2, 2}, false, "AQC control messages not supported yet", rx_aqc + "TRANSCODE 6"},
        {8, {2, -1}, false, "Receiving message with transaction code: 0x0",
         rx_ale + "unknown transationcode, aborting decode"},
        {7, {2, -1}, false, "Receiving message with transaction code: 0x7",
         rx_ale + "unknown transationcode, aborting decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("DE9 " + std::to_string(c.de9));
        receiver r;
        r.act_as_modem = true;
        std::vector<int> words = address(ale::INLINK, "ABC", 0, "@@@", c.de9);
        // Only code 6 lists three results, so only there does a CMD word follow the address. In
        // the other cases the address alone decides the outcome.
        if (c.results.size() > 2) words.insert(words.end(), follow_up.begin(), follow_up.end());
        r.feed(on_air(words));
        // The words' results (the signal detector's 4 aside).
        std::vector<int> results;
        for (const auto& e : r.events) {
            if (e.result != 4) results.push_back(e.result);
        }
        EXPECT_EQ(results, c.results);
        // The buffer must be empty whatever the outcome, or words of an abandoned call would be
        // read as part of the next one.
        EXPECT_THAT(r.dec.rx_word_buffer_, IsEmpty());
        EXPECT_THAT(r.texts, Contains(c.text));
        EXPECT_THAT(log_texts(), Contains(c.debug_line));
        // ASSERT guards the access to records[0] below, and cases without a record stop at the
        // next line.
        ASSERT_EQ(r.records.size(), c.record ? 1u : 0u);
        if (!c.record) continue;
        const ale_message& m = r.records[0];
        // The low three bits are the code and bit 3 the in-link flag, checked separately below:
        // for 10 these are 2 and true, for 4 they are 4 and false.
        const int code = c.de9 & 7;
        EXPECT_EQ(m.call_type, ale::INLINK);
        EXPECT_EQ(m.from_address, "ABC");
        EXPECT_EQ(m.from_address_type, "INLINK");
        EXPECT_EQ(m.transaction_code, code);
        EXPECT_EQ(m.in_link, (c.de9 & 8) != 0);
        EXPECT_EQ(m.got_ack, code == 2);
        EXPECT_EQ(m.got_nak, code == 3);
        EXPECT_EQ(m.got_link_terminate, code == 4);
    }
}

// ---- Random words ----

// Words an AQC-ALE receiver may meet: address words of every type with
// random data elements (valid, out of range, or with bits 20 and 19 apart),
// DTM headers, CRC words, text words, lost words and noise.
class aqc_word_source {
public:
    explicit aqc_word_source(std::uint32_t seed) : rng_(seed) {}

    // Gives one buffer entry per call. Of the nine equally likely draws, seven have a kind of
    // their own and the last two share the well-formed address words, so these come twice as often
    // as any other kind.
    std::uint64_t next() {
        const std::string chars = aqc_test::alphabet + "abc";
        // The remainder is in 0 to n - 1, so pick(1 << 24) covers every 24-bit word and pick(40)
        // every index of the base 40 alphabet.
        const auto pick = [&](std::uint32_t n) { return static_cast<int>(rng_() % n); };
        switch (pick(9)) {
        case 0:
            return ale::lost_word_marker;
        case 1:
            return entry(pick(1 << 24));
        case 2: {
            // 0xD91000 has the type bits 110, CMD, and the seven bits 1100100, the letter 'd'. Bit
            // 12 is set and the twelve bits below it are random.
            const int header = 0xD91000 | pick(4096);
            return entry(header & 0xFFFFFF);
        }
        case 3:
            return entry(ale::cmd_crc_word(static_cast<std::uint16_t>(pick(65536))));
        case 4:
            // C++ does not fix the order in which arguments are evaluated, so one seed may give
            // different words under different compilers. The tests built on this source therefore
            // check bounds and not particular words.
            return entry(ale::make_word(pick(8), static_cast<char>(pick(128)), static_cast<char>(pick(128)),
                                        static_cast<char>(pick(128))));
        case 5:
            // The value is taken as a number and not as characters, so it can fall below 000 or
            // above ZZZ, which three characters of the basic set cannot. The bit 20 rule still
            // holds here.
            return entry(word(pick(8), pick(65536), pick(16)));
        case 6:
            // A second source of PART2 words. Without enough of them, few TO or TIS words would be
            // followed by the partner they need, and the decoders would rarely succeed.
            return entry(word(ale::PART2, pick(65536), pick(16)));
        default: {
            std::string three;
            for (int i = 0; i < 3; ++i) three += aqc_test::alphabet[static_cast<std::size_t>(pick(40))];
            const int types[] = {ale::TO, ale::INLINK, ale::TIS, ale::TWAS, ale::PART2};
            int w = word(types[pick(5)], three, pick(16));
            // One word in ten breaks the rule that bit 20 repeats bit 19, in an otherwise
            // well-formed address word.
            if (pick(10) == 0) w ^= 1 << 20;
            return entry(w, pick(8) == 0 ? 0.0 : tag_hz);
        }
        }
    }

    // Returned by reference so that a test draws its own choices from the same sequence as the
    // words. A copy would repeat the numbers the source is about to use and tie the two together.
    std::mt19937& rng() { return rng_; }

private:
    std::mt19937 rng_;
};

bool printable(const std::string& s) {
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 are negative and fail the first comparison; where
        // it is unsigned, they fail the second. Line breaks and other control characters fail too,
        // and an empty string passes.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

TEST_F(AqcCalls, RandomWordsNeverUpsetTheDecoders) {
    aqc_word_source source(25);
    auto& rng = source.rng();
    // One decoder serves all trials. Only the members reset at the top of the loop start afresh;
    // the rest, such as call_type_ and num_to_preambles_, carry over from the trial before.
    mil_std_188_141a_decoder d;
    // One counter per decoder, indexed by which. 20000 trials of 4 calls make 80000 calls, about
    // 20000 for each decoder, of which more than 200 must succeed. Otherwise the limits checked
    // below would hold merely because nothing was ever decoded.
    std::array<int, 4> successes{};
    for (int trial = 0; trial < 20000; ++trial) {
        d.rx_word_buffer_.clear();
        d.dtm_saved_words_.clear();
        d.rx_texts.clear();
        d.assembly_ = ale_message{};
        d.assembly_.frequency = tag_hz;
        // 0 to 13 entries, so the empty buffer and the single word are met as well.
        const int n = static_cast<int>(rng() % 14);
        for (int i = 0; i < n; ++i) d.rx_word_buffer_.push_back(source.next());
        // The DTM decoder also depends on what earlier calls left behind, so its checksum flag,
        // saved words and last checksum are random too and need not fit together.
        d.dtm_fcs_present_ = rng() % 2 == 0;
        const int saved = static_cast<int>(rng() % 6);
        for (int i = 0; i < saved; ++i) d.dtm_saved_words_.push_back(source.next());
        d.dtm_last_fcs_ = static_cast<std::int16_t>(rng());

        // Four calls in a random order share one buffer and one record, so each decoder also meets
        // the remains left by the others.
        for (int call = 0; call < 4; ++call) {
            const std::size_t before = d.rx_word_buffer_.size();
            bool result = false;
            const auto which = rng() % 4;
            switch (which) {
            case 0:
                result = d.decode_aqc_to_address();
                break;
            case 1:
                result = d.decode_aqc_from_address();
                break;
            case 2:
                result = d.decode_aqc_dtm_message();
                break;
            default:
                result = d.decode_aqc_amd_message();
                break;
            }
            // No decoder may add words, and a success must remove at least one. A caller that
            // repeats a decoder until it fails therefore comes to an end.
            ASSERT_LE(d.rx_word_buffer_.size(), before);
            if (result) {
                ASSERT_LT(d.rx_word_buffer_.size(), before);
                ++successes[which];
            }
        }
        for (const auto& to : d.assembly_.to_addresses) {
            // A stored address has one to six characters of the basic set; is_basic38_string
            // returns 0 when a string conforms.
            EXPECT_TRUE(to.size() >= 1 && to.size() <= 6 && d.is_basic38_string(to) == 0) << to;
        }
        // No lower limit here, unlike the called addresses: the field is empty in trials where no
        // caller was found.
        EXPECT_EQ(d.is_basic38_string(d.assembly_.from_address), 0);
        EXPECT_LE(d.assembly_.from_address.size(), 6u);
        EXPECT_LE(d.assembly_.message.size(), 3u * 1023u);
        // Random words reach the activity texts, so bytes that cannot be shown must have been
        // replaced by then, as with the \x1A of an index beyond the alphabet.
        for (const auto& t : d.rx_texts) ASSERT_TRUE(printable(t)) << t;
    }
    // Every decoder found something now and then.
    for (const int n : successes) EXPECT_GT(n, 200);
}

// Random streams of such words through the modulator, the demodulator and
// the word-by-word handling, read as the modem reads them.
TEST_F(AqcOnAir, RandomTransmissionsEndCleanly) {
    // Turns on the DEBUG lines so that they too are held to the check for printable characters at
    // the end.
    bus::set_debug_enabled(true);
    aqc_word_source source(2025);
    auto& rng = source.rng();
    std::vector<int> words;
    for (int transmission = 0; transmission < 40; ++transmission) {
        words.clear();
        const int n = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) {
            // About one item in three is a complete address. Words drawn singly seldom form a
            // matching pair, and without these hardly any records would arise.
            if (rng() % 3 == 0) {
                // A whole address of the basic characters.
                const std::string basic = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
                std::string six;
                // The set has 38 characters, the alphabet without '*' and '_', so neither half of
                // the address is refused for its characters.
                for (int c = 0; c < 6; ++c) six += basic[rng() % basic.size()];
                const int types[] = {ale::TO, ale::INLINK, ale::TIS, ale::TWAS};
                const auto a = address(types[rng() % 4], six.substr(0, 3), static_cast<int>(rng() % 16), six.substr(3),
                                       static_cast<int>(rng() % 16));
                words.insert(words.end(), a.begin(), a.end());
                continue;
            }
            const std::uint64_t e = source.next();
            // A lost word exists only on the receiving side and cannot be sent. The mask keeps the
            // 24 bits of the word and removes the tag that an entry carries above them.
            if (e != ale::lost_word_marker) words.push_back(static_cast<int>(e & 0xFFFFFF));
        }
        // With few items, all of them may have been lost words, and then there is nothing to
        // modulate.
        if (words.empty()) continue;
        // The opening silence varies from 0 to 3135 samples, so the words start at different
        // places in the receiver's sample stream. Several transmissions follow each other into the
        // same receiver, which must recover from whatever the last one left.
        rx.feed(join({silence(static_cast<int>(rng() % 3136)), modulate(words), silence(closing_silence)}));
    }
    // Long enough for an announced DTM block of 351 words to run out.
    rx.feed(silence(351 * 3210));
    // After the long silence nothing may remain half received, neither words in the buffer nor
    // messages that were not handed over.
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    EXPECT_THAT(rx.dec.rx_messages, IsEmpty());
    for (const auto& t : rx.texts) ASSERT_TRUE(printable(t)) << t;
    for (const auto& l : logged_lines()) ASSERT_TRUE(printable(l.text)) << l.text;
    // A minimum of records from the 40 transmissions, so that the loop below has something to
    // examine.
    EXPECT_GT(rx.records.size(), 10u);
    for (const ale_message& m : rx.records) {
        // A record is made when the caller's address is complete, so it cannot be empty here. The
        // called addresses may be missing, as in a sounding.
        EXPECT_FALSE(m.from_address.empty());
        EXPECT_EQ(rx.dec.is_basic38_string(m.from_address), 0);
        for (const auto& to : m.to_addresses) EXPECT_EQ(rx.dec.is_basic38_string(to), 0);
    }
}

}  // namespace
