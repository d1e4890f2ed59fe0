// Receive side of MIL-STD-188-141B calls: the address decoders (TO section,
// quick identification, the caller's address), the AMD text decoder, the
// message assembly over random words, and whole calls, soundings and AMD
// messages through the modulator and the demodulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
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

// A buffer entry heard on 7.102 MHz, from the word's type and three
// characters.
std::uint64_t e(int type, const char* chars, double tag = tag_hz) { return entry(word_of(type, chars), tag); }
// The buffer entry that stands where a word was sent but could not be read. The tables put it
// between real entries to show what each decoder does with a gap. It carries no frequency tag, and
// a decoder that reads it as a word sees a DATA word of three zero characters.
const std::uint64_t lost = ale::lost_word_marker;

using decoder_call = std::function<bool(mil_std_188_141a_decoder&)>;
// Takes the called addresses from the front of the buffer. True means that a global address was
// found and false that the call ended otherwise, so false is also the result when ordinary
// addresses were read. Tests must look at to_addresses and call_mode to tell whether something was
// heard.
const decoder_call to_section = [](auto& d) { return d.decode_ale_to_address(); };
// Reads the caller from a FROM word and the words that continue it. It needs call_mode 1, that is,
// a called address decoded before it; with 0 it returns false and leaves the buffer as it was.
const decoder_call quick_id = [](auto& d) { return d.decode_ale_quick_id_address(); };
// Reads the caller from the TIS or TWAS words that close a call. Here true does mean that a caller
// is known, unlike the result of to_section.
const decoder_call caller = [](auto& d) { return d.decode_ale_from_address(); };
const decoder_call amd = [](auto& d) { return d.decode_ale_amd_message(); };

using AleAddressDecoding = clean_log_test;

// One case: the buffer, the decoder called (once per expected result), and
// what it leaves.
struct decoding {
    const char* name;
    std::vector<std::uint64_t> words;
    decoder_call decode;
    // Its length sets how often the decoder runs on the same buffer: {true, true, false} makes
    // three calls, the later ones going on from what the earlier ones left.
    std::vector<bool> results;
    std::vector<std::string> to = {};
    std::string from = "";
    // The word type the decoder noted, with 0 for none. A refused caller still leaves its type
    // here: the cases with a gap or a bad character after TIS expect TIS together with an empty
    // from_type.
    int call_type = 0;
    std::string from_type = "";
    // Entries that must still be in the buffer afterwards. They matter as much as the result,
    // since the next decoder starts from them: a TO section has to leave the TIS word for the
    // caller's decoder.
    std::vector<std::uint64_t> remaining = {};
    // The activity lines expected, without their common prefix, which run() puts in front.
    std::vector<std::string> texts = {};
    int call_mode_before = 0;
    // The default fits a case that decodes an address. Cases that find none spell out the two
    // modes as 0, 0, because a failed decode must not mark the call as begun.
    int call_mode_after = 1;
};

// Plants the words straight into a fresh decoder, skipping the demodulator, so that a case depends
// on its words alone. All state the decoders share is compared afterwards, including what a case
// expects to stay untouched.
void run(const decoding& c) {
    SCOPED_TRACE(c.name);
    mil_std_188_141a_decoder dec;
    // Set beforehand because the frequency must come out the same: table entries are tagged with
    // tag_hz or 0, and the check at the end fails if a tag of 0 is ever taken over.
    dec.assembly_.frequency = tag_hz;
    dec.assembly_.call_mode = c.call_mode_before;
    dec.rx_word_buffer_.assign(c.words.begin(), c.words.end());
    std::vector<bool> results;
    // The results are gathered first and compared as a whole, so a wrong one does not stop the
    // later calls, and the state checked below is that after the last call.
    for (std::size_t i = 0; i < c.results.size(); ++i) results.push_back(c.decode(dec));
    EXPECT_THAT(results, ElementsAreArray(c.results));
    EXPECT_THAT(dec.assembly_.to_addresses, ElementsAreArray(c.to));
    EXPECT_EQ(dec.assembly_.from_address, c.from);
    EXPECT_EQ(dec.call_type_, c.call_type);
    EXPECT_EQ(dec.assembly_.from_address_type, c.from_type);
    EXPECT_THAT(dec.rx_word_buffer_, ElementsAreArray(c.remaining));
    std::vector<std::string> texts;
    for (const auto& t : c.texts) texts.push_back(rx_ale + t);
    EXPECT_THAT(dec.rx_texts, ElementsAreArray(texts));
    EXPECT_EQ(dec.assembly_.call_mode, c.call_mode_after);
    EXPECT_EQ(dec.assembly_.frequency, tag_hz);
}

// The rules for a called address: copies of one address give one entry, a short entry is completed
// by a longer copy that begins with it, and an address counts once the word after it shows where
// it ends. One cut by a lost word, or by the end of the buffer, does not count.
TEST_F(AleAddressDecoding, CalledAddresses) {
    using namespace ale;
    // In the first case the scanning words ABC, ABC are followed by ABC+DEF twice. The lone ABC is
    // completed to ABCDEF, the second copy adds nothing, and TIS ends the section and stays. Five
    // words make the full 15 characters, so such an address needs no following word and the call
    // returns at once; the words after it wait for the next call.
    const std::vector<decoding> cases{
        {"scanning words, then the address twice: one entry, completed",
         {e(TO, "ABC"), e(TO, "ABC"), e(TO, "ABC"), e(DATA, "DEF"), e(TO, "ABC"), e(DATA, "DEF"), e(TIS, "XYZ")},
         to_section, {false}, {"ABCDEF"}, "", 0, "", {e(TIS, "XYZ")}},
        {"a 15-character address is complete at its fifth word",
         {e(TO, "ABC"), e(DATA, "DEF"), e(REP, "GHI"), e(DATA, "JKL"), e(REP, "MNO"), e(TO, "ABC"), e(DATA, "DEF")},
         to_section, {false}, {"ABCDEFGHIJKLMNO"}, "", 0, "", {e(TO, "ABC"), e(DATA, "DEF")}},
        {"its second copy finds it there",
         {e(TO, "ABC"), e(DATA, "DEF"), e(REP, "GHI"), e(DATA, "JKL"), e(REP, "MNO"), e(TO, "ABC"), e(DATA, "DEF"),
          e(REP, "GHI"), e(DATA, "JKL"), e(REP, "MNO"), e(TWAS, "XYZ")},
         to_section, {false, false}, {"ABCDEFGHIJKLMNO"}, "", 0, "", {e(TWAS, "XYZ")}},
        {"global address @?@, twice, then the caller",
         {e(TO, "@?@"), e(TO, "@?@"), e(TIS, "XYZ")}, to_section, {true, true, false}, {"@?@"}, "", 0, "",
         {e(TIS, "XYZ")}},
        {"global address ?@? replaces the addresses before it",
         {e(TO, "ABC"), e(DATA, "DEF"), e(TO, "?@?"), e(TIS, "XYZ")}, to_section, {true, false}, {"?@?"}, "", 0,
         "", {e(TIS, "XYZ")}},
        {"one character", {e(TO, "A@@"), e(TIS, "XYZ")}, to_section, {false}, {"A"}, "", 0, "", {e(TIS, "XYZ")}},
        {"lower case inside a TO word: reported and skipped",
         {e(TO, "AbC"), e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "", {e(TIS, "XYZ")},
         {"invalid ALE TO address character in AbC"}, 0, 0},
        {"lower case first: the search ends there",
         {e(TO, "aBC"), e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "", {e(TO, "aBC"), e(TIS, "XYZ")}, {}, 0,
         0},
        {"a control character is shown escaped",
         {e(TO, "A\x01" "C"), e(TO, "ABC"), e(TIS, "XYZ")}, to_section, {false}, {"ABC"}, "", 0, "",
         {e(TIS, "XYZ")}, {"invalid ALE TO address character in A\\x01C"}},
        {"a list of two, sent twice: both, in order",
         {e(TO, "ABC"), e(DATA, "1@@"), e(TO, "XYZ"), e(DATA, "2@@"), e(TO, "ABC"), e(DATA, "1@@"), e(TO, "XYZ"),
          e(DATA, "2@@"), e(TIS, "ME@")},
         to_section, {false}, {"ABC1", "XYZ2"}, "", 0, "", {e(TIS, "ME@")}},
        {"a REP straight after a TO word starts the next address",
         {e(TO, "ABC"), e(REP, "DEF"), e(TIS, "XYZ")}, to_section, {false}, {"ABC", "DEF"}, "", 0, "",
         {e(TIS, "XYZ")}},
        {"words before the TO word and lost words are passed over",
         {e(DATA, "QQQ"), lost, e(THRU, "QQQ"), e(REP, "QQQ"), e(TO, "ABC"), e(TIS, "XYZ")}, to_section, {false},
         {"ABC"}, "", 0, "", {e(TIS, "XYZ")}},
        {"the last address of the buffer is dropped",
         {e(TO, "ABC"), e(DATA, "DEF")}, to_section, {false}, {}, "", 0, "", {}, {}, 0, 0},
        {"an address cut by a lost word is not an address",
         {e(TO, "ABC"), e(DATA, "DEF"), lost, e(TO, "ABC"), e(DATA, "DEF"), e(TIS, "XYZ")}, to_section, {false},
         {"ABCDEF"}, "", 0, "", {e(TIS, "XYZ")}},
        {"a first word, then a lost word and the caller: it may have begun a longer copy",
         {e(TO, "ABC"), lost, e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "", {e(TIS, "XYZ")}, {}, 0, 0},
        {"a lost word after the first, then the next copy",
         {e(TO, "ABC"), e(TO, "ABC"), lost, e(TO, "ABC"), e(TIS, "XYZ")}, to_section, {false}, {"ABC"}, "", 0, "",
         {e(TIS, "XYZ")}},
        {"a lost continuation of an address already heard whole leaves it whole",
         {e(TO, "ABC"), e(DATA, "DEF"), e(TO, "ABC"), lost, e(TIS, "XYZ")}, to_section, {false}, {"ABCDEF"}, "", 0,
         "", {e(TIS, "XYZ")}},
        {"a lost first continuation with a later one: not an address",
         {e(TO, "ABC"), lost, e(REP, "GHI"), e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "", {e(TIS, "XYZ")},
         {}, 0, 0},
        {"two lost words after the first, then the caller: no address",
         {e(TO, "ABC"), lost, lost, e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "", {e(TIS, "XYZ")}, {}, 0, 0},
        {"three lost words after the first, then the caller: no address",
         {e(TO, "ABC"), lost, lost, lost, e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "", {e(TIS, "XYZ")},
         {}, 0, 0},
        {"lost words after the first, then the next copy",
         {e(TO, "ABC"), lost, lost, e(TO, "ABC"), e(TIS, "XYZ")}, to_section, {false}, {"ABC"}, "", 0, "",
         {e(TIS, "XYZ")}},
        {"lost words after the first, then a longer copy: it completes the first",
         {e(TO, "ABC"), lost, lost, e(TO, "ABC"), e(DATA, "DEF"), e(TO, "ABC"), e(DATA, "DEF"), e(TIS, "XYZ")},
         to_section, {false}, {"ABCDEF"}, "", 0, "", {e(TIS, "XYZ")}},
        {"lost words after a first word heard whole leave it whole",
         {e(TO, "ABC"), e(DATA, "DEF"), e(TO, "ABC"), lost, lost, e(TIS, "XYZ")}, to_section, {false}, {"ABCDEF"},
         "", 0, "", {e(TIS, "XYZ")}},
        {"lost words, then a command: no address",
         {e(TO, "ABC"), lost, lost, e(CMD, "x\x01\x02")}, to_section, {false}, {}, "", 0, "",
         {e(CMD, "x\x01\x02")}, {}, 0, 0},
        {"lost words at the end of the buffer: nothing decided",
         {e(TO, "ABC"), lost, lost}, to_section, {false}, {}, "", 0, "", {}, {}, 0, 0},
        {"a lost copy of the first word, then the rest of a copy: no address of the rest",
         {e(TO, "ABC"), e(TO, "ABC"), lost, e(DATA, "DEF"), e(TO, "ABC"), e(DATA, "DEF"), e(TIS, "XYZ")},
         to_section, {false}, {"ABCDEF"}, "", 0, "", {e(TIS, "XYZ")}},
        {"the only whole copy, at the end of the section, completes the scanning words",
         {e(TO, "ABC"), e(TO, "ABC"), e(TO, "ABC"), e(DATA, "DEF"), e(TIS, "XYZ")}, to_section, {false},
         {"ABCDEF"}, "", 0, "", {e(TIS, "XYZ")}},
        {"a list whose addresses share a first word keeps them all",
         {e(TO, "ABC"), e(DATA, "1@@"), e(TO, "ABC"), e(DATA, "2@@"), e(TO, "ABC"), e(DATA, "1@@"), e(TO, "ABC"),
          e(DATA, "2@@"), e(TIS, "ME@")},
         to_section, {false}, {"ABC1", "ABC2"}, "", 0, "", {e(TIS, "ME@")}},
        {"a lost continuation: the words after it make no address",
         {e(TO, "ABC"), e(DATA, "DEF"), lost, lost, e(REP, "MNO"), e(TIS, "XYZ")}, to_section, {false}, {}, "", 0,
         "", {e(TIS, "XYZ")}, {}, 0, 0},
        {"lost words, then a continuation: no address",
         {e(TO, "ABC"), lost, lost, e(DATA, "DEF"), e(TIS, "XYZ")}, to_section, {false}, {}, "", 0, "",
         {e(TIS, "XYZ")}, {}, 0, 0},
        {"a bad continuation word is skipped, the rest kept",
         {e(TO, "ABC"), e(DATA, "D.F"), e(TO, "ABC"), e(TIS, "XYZ")}, to_section, {false}, {"ABC"}, "", 0, "",
         {e(TIS, "XYZ")}, {"invalid ALE TO address character in D.F"}},
        {"a five-word address completes the entries it begins once",
         {e(TO, "XYZ"), e(DATA, "1@@"), e(TO, "ABC"), e(DATA, "1@@"), e(TO, "ABC"), e(DATA, "2@@"), e(TO, "ABC"),
          e(DATA, "DEF"), e(REP, "GHI"), e(DATA, "JKL"), e(REP, "MNO"), e(TIS, "ME@")},
         to_section, {false, false}, {"XYZ1", "ABCDEFGHIJKLMNO"}, "", 0, "", {e(TIS, "ME@")}},
        {"nothing to find", {}, to_section, {false}, {}, "", 0, "", {}, {}, 0, 0},
    };
    // The decoder is new in each case, so the order of the cases does not matter and a failure in
    // one does not spoil the next.
    for (const auto& c : cases) run(c);
}

// The rules for the caller: a longer copy wins over a shorter one, and an address with a gap or a
// damaged word inside is dropped whole. A shortened address could be some other station's, so no
// caller is better than a cut one.
TEST_F(AleAddressDecoding, CallerAndQuickIdentification) {
    using namespace ale;
    // The two decoders leave different remains. The TIS and TWAS decoder also takes the words it
    // refuses, while a quick identification whose first character is lower case stays in the
    // buffer. A good quick identification sets call_type to FROM but from_type to "TIS".
    const std::vector<decoding> cases{
        {"TIS address at the end of the buffer",
         {e(TIS, "XYZ"), e(DATA, "W@@")}, caller, {true}, {}, "XYZW", TIS, "TIS"},
        {"sounding: the longer copy",
         {e(TWAS, "AB@"), e(TWAS, "ABC"), e(DATA, "D@@")}, caller, {true}, {}, "ABCD", TWAS, "TWAS"},
        {"15 characters followed by further words",
         {e(TIS, "ABC"), e(DATA, "DEF"), e(REP, "GHI"), e(DATA, "JKL"), e(REP, "MNO"), e(CMD, "HI ")}, caller,
         {true}, {}, "ABCDEFGHIJKLMNO", TIS, "TIS", {e(CMD, "HI ")}},
        {"a first character '@' keeps all three",
         {e(TWAS, "@AB")}, caller, {true}, {}, "@AB", TWAS, "TWAS"},
        {"entries tagged 0 are passed over",
         {e(TIS, "QRS", 0), e(TWAS, "XYZ"), e(TIS, "QRS", 0)}, caller, {true}, {}, "XYZ", TWAS, "TWAS"},
        {"a lost word inside the address: no caller, nor one cut at the gap",
         {e(TIS, "XYZ"), lost, e(DATA, "W@@")}, caller, {false}, {}, "", TIS, "", {}, {}, 0, 0},
        {"bad characters: reported, dropped",
         {e(TIS, "X-Z"), e(TIS, "xYZ"), e(TIS, "ABC")}, caller, {true}, {}, "ABC", TIS, "TIS", {},
         {"invalid ALE FROM address character in X-Z"}},
        {"a damaged word inside the address: no caller",
         {e(TIS, "ABC"), e(DATA, "D d"), e(REP, "EF@")}, caller, {false}, {}, "", TIS, "", {},
         {"invalid ALE FROM address character in D d"}, 0, 0},
        {"no TIS or TWAS: nothing", {e(TO, "ABC")}, caller, {false}, {}, "", 0, "", {e(TO, "ABC")}, {}, 0, 0},
        {"quick identification after the TO section",
         {e(FROM, "QRS"), e(CMD, "HI ")}, quick_id, {true}, {}, "QRS", FROM, "TIS", {e(CMD, "HI ")}, {}, 1},
        {"quick identification of 15 characters",
         {e(FROM, "ABC"), e(DATA, "DEF"), e(REP, "GHI"), e(DATA, "JKL"), e(REP, "MNO"), e(REP, "PQR")}, quick_id,
         {true}, {}, "ABCDEFGHIJKLMNO", FROM, "TIS", {e(REP, "PQR")}, {}, 1},
        {"no quick identification before a TO section",
         {e(FROM, "QRS")}, quick_id, {false}, {}, "", 0, "", {e(FROM, "QRS")}, {}, 0, 0},
        {"quick identification with bad characters",
         {e(FROM, "Q?s"), e(TIS, "XYZ")}, quick_id, {false}, {}, "", FROM, "", {e(TIS, "XYZ")},
         {"invalid ALE FROM (QUICK ID) address character inQ?s"}, 1},
        {"quick identification with a lower-case first character stays",
         {e(FROM, "qRS")}, quick_id, {false}, {}, "", FROM, "", {e(FROM, "qRS")}, {}, 1},
        {"a lost word in a quick identification is a bad DATA word: no caller",
         {e(FROM, "QRS"), lost, e(REP, "T@@")}, quick_id, {false}, {}, "", FROM, "", {e(REP, "T@@")},
         {"invalid ALE FROM (QUICK ID) address character in \\x00\\x00\\x00"}, 1},
        {"a lost word where a REP was due cuts the quick identification too: no caller six characters long",
         {e(FROM, "E5J"), e(DATA, "89W"), lost, e(DATA, "EY5"), e(REP, "EM@")}, quick_id, {false}, {}, "", FROM, "",
         {e(DATA, "EY5"), e(REP, "EM@")}, {"invalid ALE FROM (QUICK ID) address character in \\x00\\x00\\x00"}, 1},
    };
    // The checks that follow this loop need entries with differing tags, which run() cannot
    // express because it expects tag_hz at the end.
    for (const auto& c : cases) run(c);

    // The caller's address follows the tag of every entry it examines; a
    // lost-word marker has none.
    mil_std_188_141a_decoder dec;
    // The address XYZ ends at the CMD word, but that word has to be examined to find this out, so
    // its tag is the last one taken.
    dec.rx_word_buffer_ = {e(ale::TIS, "XYZ", 14109000.0), e(ale::CMD, "HI ", 3500000.0)};
    EXPECT_TRUE(dec.decode_ale_from_address());
    // First 14109000 from the TIS entry, then 3500000 from the CMD entry: the later value stands,
    // even though the CMD word is no part of the address.
    EXPECT_EQ(dec.assembly_.frequency, 3500000.0);
    dec.rx_word_buffer_ = {e(ale::TIS, "XYZ", 0), lost};
    // The TIS entry is tagged 0 and so is passed over, and the lost word offers neither an address
    // nor a tag. The frequency checked next is therefore still the 3500000 of the call before.
    EXPECT_FALSE(dec.decode_ale_from_address());
    EXPECT_EQ(dec.assembly_.frequency, 3500000.0);
    EXPECT_THAT(dec.rx_word_buffer_, IsEmpty());
}

// Two calls on one decoder, with its state carried over between them, as in an AMD call where the
// caller is heard first as quick identification and again at the end.
TEST_F(AleAddressDecoding, QuickIdentificationAndIllegalCallerAreLogged) {
    // Needed for the [DEBUG] line expected first below.
    bus::set_debug_enabled(true);
    mil_std_188_141a_decoder dec;
    // Stands in for a TO section decoded before; without it the quick identification would be
    // refused and the test would stop at the assertion below.
    dec.assembly_.call_mode = 1;
    dec.rx_word_buffer_ = {e(ale::FROM, "QRS"), e(ale::CMD, "HI ")};
    ASSERT_TRUE(dec.decode_ale_quick_id_address());
    // The TIS word is dumped; the caller heard whole as quick
    // identification stays the caller.
    dec.rx_word_buffer_ = {e(ale::TIS, "xYZ")};
    // True although the only TIS word is thrown away: the result tells whether a caller is known,
    // and QRS from the quick identification still is.
    ASSERT_TRUE(dec.decode_ale_from_address());
    EXPECT_EQ(dec.assembly_.from_address, "QRS");
    const auto lines = log_lines();
    // An assertion, not an expectation, because the lines are indexed next and a shorter log would
    // be read past its end.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], AllOf(HasSubstr("[DEBUG]"), EndsWith(": possible end of address\n")));
    EXPECT_THAT(lines[1], AllOf(HasSubstr("[INFO] QUICK ID: QRS\n")));
    // The message is logged with the full signature of its function, so renaming the method or
    // changing its parameters changes this line.
    EXPECT_THAT(lines[2], AllOf(HasSubstr("bool mil_std_188_141a_decoder::decode_ale_from_address()"),
                                EndsWith("illegal address, dumped\n")));
}

// The rules for a text: it opens with a CMD word and goes on with DATA and REP in turn, and the
// first word out of turn ends it and stays in the buffer. A CMD word that is some other command is
// refused and left for its own decoder.
TEST_F(AleAddressDecoding, AmdText) {
    using namespace ale;
    // A text longer than the limit: 40 words, of which the decoder may take 31.
    std::vector<std::uint64_t> forty{e(CMD, "ABC")};
    // Odd places are DATA and even ones REP, the order a text must keep. With any other order the
    // text would end early and the limit would never be reached.
    for (int i = 1; i < 40; ++i) forty.push_back(e(i % 2 ? DATA : REP, "XYZ"));
    // What the first 31 words spell: 3 characters from the CMD word and 30 times 3 after it, 93 in
    // all.
    std::string ninety_three = "ABC";
    for (int i = 1; i < 31; ++i) ninety_three += "XYZ";
    // 40 words less the 31 taken leaves 9, which must remain in the buffer unread.
    const std::vector<std::uint64_t> nine_left(forty.end() - 9, forty.end());

    struct text_case {
        const char* name;
        std::vector<std::uint64_t> words;
        bool result;
        std::string message;
        std::vector<std::uint64_t> remaining = {};
        // A text is accepted after a 141A address only, which is mode 1. The last two cases use 0
        // and 2 to show that the same word is then refused and left in place.
        int call_mode = 1;
    };
    // A lost word reads as DATA. Where DATA is due it is therefore accepted, and its three zero
    // characters become three SUB characters (\x1A), which keeps the damage visible. Where REP is
    // due it is out of turn, so the text ends before it and the marker stays in the buffer.
    const std::vector<text_case> cases{
        {"HI", {e(CMD, "HI ")}, true, "HI"},
        {"three words", {e(CMD, "ABC"), e(DATA, "DEF"), e(REP, "G  "), e(TIS, "XYZ")}, true, "ABCDEFG",
         {e(TIS, "XYZ")}},
        {"CMD, DATA, DATA: the second DATA stays", {e(CMD, "ABC"), e(DATA, "DEF"), e(DATA, "GHI")}, true, "ABCDEF",
         {e(DATA, "GHI")}},
        {"a lost word where DATA belongs is kept as damage", {e(CMD, "ABC"), lost}, true, "ABC\x1A\x1A\x1A"},
        {"a lost word where REP belongs ends the text", {e(CMD, "ABC"), e(DATA, "DEF"), lost}, true, "ABCDEF",
         {lost}},
        {"40 words: the first 31", forty, true, ninety_three, nine_left},
        {"trailing spaces go", {e(CMD, "A  "), e(DATA, "   ")}, true, "A"},
        {"only spaces: an empty text", {e(CMD, "   ")}, true, ""},
        {"lower case is kept, DEL arrives as a space, the grave accent as SUB",
         {e(CMD, "Hi\x7F"), e(DATA, "~`Y")}, true, "Hi ~\x1AY"},
        {"LQA word", {e(CMD, "aBC")}, false, "", {e(CMD, "aBC")}},
        {"CRC word", {e(CMD, "{BC")}, false, "", {e(CMD, "{BC")}},
        {"schedule word", {e(CMD, "tmB")}, false, "", {e(CMD, "tmB")}},
        {"version word", {e(CMD, "vvB")}, false, "", {e(CMD, "vvB")}},
        {"frequency select word", {e(CMD, "f\x01\x02"), e(DATA, "\x00\x71\x02")}, false, "",
         {e(CMD, "f\x01\x02"), e(DATA, "\x00\x71\x02")}},
        {"location word", {e(CMD, "l\x08\x25")}, false, "", {e(CMD, "l\x08\x25")}},
        {"not a CMD word", {e(DATA, "HI ")}, false, "", {e(DATA, "HI ")}},
        {"no 141A address yet", {e(CMD, "HI ")}, false, "", {e(CMD, "HI ")}, 0},
        {"an AQC-ALE message", {e(CMD, "HI ")}, false, "", {e(CMD, "HI ")}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_decoder dec;
        dec.assembly_.call_mode = c.call_mode;
        // Cases that succeed start with an older text to show that it is replaced and not added
        // to: three spaces must turn "old" into an empty text. Cases that fail start empty, so a
        // refused word must not have written anything.
        dec.assembly_.message = c.result ? "old" : "";
        dec.rx_word_buffer_.assign(c.words.begin(), c.words.end());
        EXPECT_EQ(dec.decode_ale_amd_message(), c.result);
        EXPECT_EQ(dec.assembly_.message, c.message);
        EXPECT_THAT(dec.rx_word_buffer_, ElementsAreArray(c.remaining));
    }
}

// Log lines carry received characters, so the backslash and control characters have to be escaped
// there, while the stored text must not be changed by it.
TEST_F(AleAddressDecoding, AmdDebugLinesEscapeTheText) {
    bus::set_debug_enabled(true);
    mil_std_188_141a_decoder dec;
    dec.assembly_.call_mode = 1;
    // The lower-case first character marks another command, so this call adds one log line and
    // leaves the message alone.
    dec.rx_word_buffer_ = {e(ale::CMD, "aBC")};
    EXPECT_FALSE(dec.decode_ale_amd_message());
    // One buffer for three lines: the backslash to be escaped, the grave accent that becomes SUB,
    // and a second DATA word where REP is due, which ends the text.
    dec.rx_word_buffer_ = {e(ale::CMD, "A\\B"), e(ale::DATA, "`  "), e(ale::DATA, "C  ")};
    EXPECT_TRUE(dec.decode_ale_amd_message());
    const auto lines = log_lines();
    // One line from the refused word and three from the text.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], EndsWith("found LQA CMD word, not amd\n"));
    EXPECT_THAT(lines[1], EndsWith("REPLACING ` WITH SUB\n"));
    // Type 0 is DATA, the type of the third word, and 7 is REP, the type due there. Its "C" is not
    // in the saved text.
    EXPECT_THAT(lines[2], EndsWith("unexpected word type 0 expecting 7\n"));
    // In the log the backslash is doubled and SUB is written as the four characters \x1A; the C++
    // literal doubles the backslashes once more. The two spaces after SUB were trimmed as the end
    // of the text.
    EXPECT_THAT(lines[3], EndsWith("Saving received AMD Message A\\\\B\\x1A\n"));
    EXPECT_EQ(dec.assembly_.message, "A\\B\x1A");  // the record keeps the text as received
}

// Random words through the real message assembly: whatever arrives, it
// ends, leaves the buffer empty, and every record holds addresses of the
// address set.
TEST_F(AleAddressDecoding, RandomTransmissionsAlwaysEndInSoundRecords) {
    // A fixed seed, so a failing trial comes back in the next run. Adding or removing a draw
    // anywhere below changes all the trials after it.
    std::mt19937 rng(24);
    // Address characters mixed with ones that an address refuses. The lower-case letters and the
    // brace also turn some CMD words into other commands, so more than the address decoders is
    // exercised.
    const std::string chars = "ABC@?1ax{ \x7F";
    const auto random_entry = [&]() -> std::uint64_t {
        // About one entry in ten is a gap, which brings the rules for cut addresses into many
        // trials.
        if (rng() % 10 == 0) return lost;
        // The word type has three bits, so 0 to 7 covers all types, in orders that no real call
        // would send.
        const int type = static_cast<int>(rng() % 8);
        // Exactly three characters and no closing zero, so this must be read by count and never as
        // a string. The braces fix the order of the three draws.
        const char c[3] = {chars[rng() % chars.size()], chars[rng() % chars.size()], chars[rng() % chars.size()]};
        // About one entry in eight has no frequency. Such entries must not reach the frequency of
        // a record, which is checked below.
        const double tag = rng() % 8 == 0 ? 0.0 : tag_hz;
        return e(type, c, tag);
    };
    // A real word, needed to make the receiver believe that a transmission is running; without
    // one, the silence fed later would end nothing and no assembly would take place. It is
    // modulated once and used again in each trial.
    const auto sync_word = modulate({ale::make_word(ale::DATA, 'A', 'B', 'C')});
    const auto tail = silence(closing_silence);

    // One receiver for all the trials, so that anything left over from one message would show up
    // in the next.
    receiver rx;
    rx.feed(silence(100));
    int records = 0;
    for (int trial = 0; trial < 400; ++trial) {
        rx.events.clear();
        rx.feed(sync_word);
        // The order counts here: the real word starts the reception, then what it put into the
        // buffer is removed and the random entries take its place, and only then does the silence
        // end the message and start the assembly.
        rx.dec.rx_word_buffer_.clear();
        // 0 to 23 entries, so an empty buffer at the end of a transmission is tried as well.
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) rx.dec.rx_word_buffer_.push_back(random_entry());
        rx.feed(tail);
        // Shows that the silence did end the transmission, and guards the back() call below, which
        // needs an element.
        ASSERT_FALSE(rx.events.empty());
        // Words that happen to open an AQC-ALE call end it silently: the
        // unfinished call is dropped with its activity lines.
        const int result = rx.events.back().result;
        ASSERT_TRUE(result == 1 || result == -1 || (rx.dec.rx_texts.empty() && rx.dec.rx_messages.empty()))
            << result;
        EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
        for (const ale_message& m : rx.dec.rx_messages) {
            ++records;
            EXPECT_FALSE(m.from_address.empty());
            // The longest address is five words of three characters.
            EXPECT_LE(m.from_address.size(), 15u);
            // 0 is the answer for a string made of address characters alone.
            EXPECT_EQ(rx.dec.is_basic38_string(m.from_address), 0);
            for (const auto& to : m.to_addresses) {
                EXPECT_FALSE(to.empty());
                EXPECT_EQ(rx.dec.is_basic38_string(to), 0) << to;
            }
            // The AMD limit of 31 words, 93 characters.
            EXPECT_LE(m.message.size(), 93u);
            // Some of the planted entries were tagged 0, yet a record must carry the frequency of
            // those that had one.
            EXPECT_EQ(m.frequency, tag_hz);
        }
        // Drops the records and lines of this trial. Otherwise the next one would check and count
        // them again, and a trial that ends silently would not be seen to leave the lists empty.
        rx.dec.reset_message();
    }
    // The checks on records sit inside a loop that may run zero times. This makes sure that the
    // random words gave enough records in the 400 trials for those checks to mean something.
    EXPECT_GT(records, 40);
}

// ---- Through the modulator and the demodulator ----

class AleCallsOnAir : public AleAddressDecoding {
protected:
    // Sends what the encoder queued, with silence around it, on `tag` Hz.
    void send(double tag = tag_hz) { rx.feed(on_air(enc), tag); }

    // Keeps the time still, so that a record's time can be compared with an exact value.
    held_clock clock;
    mil_std_188_141a_encoder enc;
    // Lives as long as the test: a test that sends more than once has to reset the message in
    // between or it will see the earlier records too.
    receiver rx;
};

// The plainest whole call, checked field by field, including those that must stay unset because
// the call did not carry them.
TEST_F(AleCallsOnAir, AnIndividualCallGivesOneRecord) {
    ASSERT_EQ(enc.encode_ale_call_probe(2, ale::TIS, "ABCDEF", "XYZ", 3, 20, 1, false, 0, 0, false, false, 0,
                                        false, false, 0, 0, false, false, 0),
              0);
    send();
    // A call ends in one event with result 1, although the called address is sent more than once.
    ASSERT_EQ(rx.samples_of(1).size(), 1u);
    EXPECT_THAT(rx.samples_of(-1), IsEmpty());
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    const ale_message& m = rx.dec.rx_messages[0];
    EXPECT_EQ(m.call_type, ale::TIS);
    EXPECT_EQ(m.call_mode, 1);
    EXPECT_THAT(m.to_addresses, ElementsAre("ABCDEF"));
    EXPECT_EQ(m.from_address, "XYZ");
    EXPECT_EQ(m.from_address_type, "TIS");
    EXPECT_EQ(m.message, "");
    // Without an AMD text the message type keeps this value.
    EXPECT_EQ(m.message_type, "UNKNOWN");
    EXPECT_TRUE(m.lqa_valid);
    // The lqa_ fields are the report sent by the caller, here the 3, 20 and 1 given to the
    // encoder. They are not to be confused with ber and sinad below, which this receiver measured
    // itself.
    EXPECT_EQ(m.lqa_ber, 3);
    EXPECT_EQ(m.lqa_sinad, 20);
    EXPECT_EQ(m.lqa_ka1, 1);
    EXPECT_EQ(m.ber, 0);
    // The measured value depends on the demodulator's estimate, so a range is checked and not a
    // number.
    EXPECT_GE(m.sinad, 10);
    EXPECT_LE(m.sinad, 30);
    EXPECT_EQ(m.frequency, tag_hz);
    EXPECT_DOUBLE_EQ(m.time, 1'700'000'123.456);
    EXPECT_FALSE(m.caps_valid || m.version_valid || m.freq_select_valid || m.location_valid);
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    // The assembly is ready for the next message.
    EXPECT_THAT(rx.dec.assembly_.to_addresses, IsEmpty());
    // The finished record is a separate copy of what was assembled: the assembly is empty again
    // while rx_messages still holds the call.
    EXPECT_EQ(rx.dec.assembly_.from_address, "");
}

TEST_F(AleCallsOnAir, TheAmdCallDeliversItsText) {
    ASSERT_EQ(enc.encode_ale_amd_message(1, ale::TIS, "ABCDEF", "XYZ", "HI", 0, 0, 0, false, 0, 0, false, false, 0,
                                         false, false, 0, 0, false, false, 0),
              0);
    send();
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    const ale_message& m = rx.dec.rx_messages[0];
    EXPECT_EQ(m.message, "HI");
    EXPECT_THAT(m.to_addresses, ElementsAre("ABCDEF"));
    EXPECT_EQ(m.from_address, "XYZ");
    EXPECT_EQ(m.call_type, ale::TIS);
    EXPECT_EQ(m.from_address_type, "TIS");
    // No report was asked for, so the numbers below are only what the fields hold when empty. Code
    // that uses them must look at lqa_valid first, or it will take 15 for a measurement.
    EXPECT_FALSE(m.lqa_valid);
    EXPECT_EQ(m.lqa_ber, 15);
    EXPECT_EQ(m.lqa_sinad, 15);
    EXPECT_EQ(m.lqa_mp, 15);
    EXPECT_EQ(m.lqa_ka1, 0);
}

// A longer text with commands on both sides, and lower-case letters; a
// frequency select after a location report stays a command.
TEST_F(AleCallsOnAir, AnAmdCallWithCommandsKeepsTextAndCommandsApart) {
    // The text has 17 characters, which fill six words but for one place, so it also shows that
    // the padding is trimmed. The LQA report, frequency, location and waiting time travel in the
    // same call and must not end up in the text.
    ASSERT_EQ(enc.encode_ale_amd_message(0, ale::TWAS, "AB", "XYZ12", "QSY 14109 kHz pse", 3, 20, 1, false, 0, 0,
                                         false, true, 14109550, true, false, 37.5, -122.25, false, true, 3),
              0);
    send();
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    const ale_message& m = rx.dec.rx_messages[0];
    EXPECT_EQ(m.message, "QSY 14109 kHz pse");
    // The text begins like an instruction to a station and has none of the fields of a version
    // answer, so it stays an ordinary message.
    EXPECT_FALSE(m.version_in_amd);
    EXPECT_THAT(m.to_addresses, ElementsAre("AB"));
    EXPECT_EQ(m.from_address, "XYZ12");
    EXPECT_EQ(m.call_type, ale::TWAS);
    EXPECT_TRUE(m.freq_select_valid);
    EXPECT_EQ(m.freq_select_hz, 14109550);
    EXPECT_TRUE(m.location_valid);
    EXPECT_TRUE(m.resp_wait_valid);
    EXPECT_TRUE(m.lqa_valid);
}

// A call asking for the version, and the response that answers it with its
// text: the request's fields arrive, and the answer keeps its lower-case
// letters and is told from an ordinary text.
TEST_F(AleCallsOnAir, TheVersionExchangeArrivesWhole) {
    // The 2 and 1 after the flag are the components and formats asked for, and they come back
    // below as version_comps and version_formats.
    ASSERT_EQ(enc.encode_ale_call_probe(0, ale::TIS, "ABC", "XYZ", 0, 0, 0, true, 2, 1, false, false, 0, false,
                                        false, 0, 0, false, false, 0),
              0);
    send();
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    EXPECT_TRUE(rx.dec.rx_messages[0].version_valid);
    EXPECT_EQ(rx.dec.rx_messages[0].version_comps, 2);
    EXPECT_EQ(rx.dec.rx_messages[0].version_formats, 1);
    EXPECT_THAT(rx.dec.rx_texts, Contains(HasSubstr("Received Version CMD: 33 COMPS: 2 FORMATS: 1")));

    // It has semicolons inside its brackets, so the answer cannot be told from a text by simply
    // splitting at semicolons.
    const std::string agent = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)";
    struct text_case {
        std::string text;
        bool version;
    };
    // A version answer is made of fields closed by semicolons, each either NA or a name with a
    // version. The false cases break this one point at a time: no semicolon, a field without a
    // slash, a rest after the last semicolon, no name before the slash, and a bracket that never
    // closes. The longest text has 50 characters, 17 words, well below the limit of 31.
    const std::vector<text_case> cases{
        {"NA;" + agent + ";NA;", true},
        {agent + ";", true},
        {"NA;", true},
        {"HI THERE", false},
        {"QSY;", false},
        {"NA;QSY 7 MHZ", false},
        {"/1.0;", false},
        {"N/1 (a;b;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The receiver still holds the request or the previous answer; without this the count of
        // one record below would fail.
        rx.dec.reset_message();
        ASSERT_EQ(enc.encode_ale_response_or_ack(ale::TIS, {"XYZ"}, "ABC", 0, 0, 0, false, false, capabilities{},
                                                 false, 0, 0, true, c.text, false, 0, false, false, 0, 0, false,
                                                 false, 0),
                  0);
        send();
        ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
        // Checked for all the cases, since recognising a version must not alter the text that is
        // stored.
        EXPECT_EQ(rx.dec.rx_messages[0].message, c.text);
        EXPECT_EQ(rx.dec.rx_messages[0].version_in_amd, c.version);
    }
}

// Frequency select, location and waiting time are sent with CMD words, as a text is. None of them
// may be taken for the start of an AMD text, so the message must stay empty.
TEST_F(AleCallsOnAir, AResponseWithCommandsAndNoTextCarriesNoMessage) {
    ASSERT_EQ(enc.encode_ale_response_or_ack(ale::TIS, {"ABC1", "XYZ2"}, "ME", 0, 0, 0, false, false, capabilities{},
                                             false, 0, 0, false, "", true, 7102000, true, false, -33.8688, 151.2093,
                                             false, true, 5),
              0);
    send();
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    const ale_message& m = rx.dec.rx_messages[0];
    // Both addresses of a list arrive in the order in which they were given to the encoder.
    EXPECT_THAT(m.to_addresses, ElementsAre("ABC1", "XYZ2"));
    EXPECT_EQ(m.from_address, "ME");
    EXPECT_EQ(m.message, "");
    EXPECT_TRUE(m.freq_select_valid);
    EXPECT_EQ(m.freq_select_hz, 7102000);
    EXPECT_TRUE(m.location_valid);
    EXPECT_EQ(m.resp_wait_tc, 5);
}

// The copies follow each other without a pause and are one transmission, so they have to be merged
// into one record and not reported three times.
TEST_F(AleCallsOnAir, ASoundingSentThreeTimesGivesOneRecord) {
    ASSERT_EQ(enc.encode_ale_sounding(ale::TWAS, 3, "ABC"), 0);
    send();
    ASSERT_EQ(rx.samples_of(1).size(), 1u);
    ASSERT_EQ(rx.dec.rx_messages.size(), 1u);
    const ale_message& m = rx.dec.rx_messages[0];
    EXPECT_EQ(m.call_type, ale::TWAS);
    EXPECT_EQ(m.from_address, "ABC");
    EXPECT_EQ(m.from_address_type, "TWAS");
    // A sounding calls nobody, so an empty list of called addresses is valid in a record with a
    // caller.
    EXPECT_THAT(m.to_addresses, IsEmpty());
    // Three copies of a one-word address make three words.
    EXPECT_EQ(m.sounding_word_count, 3);
    EXPECT_EQ(m.frequency, tag_hz);
}

TEST_F(AleCallsOnAir, OnlyToWordsGiveNoRecord) {
    // A link termination without its TWAS word: the called address twice.
    enc.tx_words.clear();
    // The words are put together by hand because the encoder's own calls add the caller at the
    // end, and this test needs a transmission without one.
    std::deque<int> words;
    // Adds to the end of the list, so calling it twice gives the two copies.
    enc.build_ale_address(ale::TO, "ABCDEF", words);
    enc.build_ale_address(ale::TO, "ABCDEF", words);
    enc.queue_transmission(words, "");
    send();
    EXPECT_THAT(rx.samples_of(1), IsEmpty());
    // The transmission is still reported as ended, with -1 because no caller was found. Checking
    // this as well shows that the words were received and not simply missed.
    ASSERT_EQ(rx.samples_of(-1).size(), 1u);
    EXPECT_THAT(rx.dec.rx_messages, IsEmpty());
    // The called address was taken out too, so it cannot slip into the next call.
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
}

TEST_F(AleCallsOnAir, ACallHeardWithoutAFrequencyGivesNoRecord) {
    // The caller's address decoder passes over words tagged 0.
    ASSERT_EQ(enc.encode_ale_leave_link("ABC", "XYZ"), 0);
    // The tag is the only thing wrong with this call: the same audio with a frequency would name
    // its caller.
    send(0.0);
    EXPECT_THAT(rx.samples_of(1), IsEmpty());
    EXPECT_THAT(rx.dec.rx_messages, IsEmpty());
}

}  // namespace

// Calls with word slots silenced (lost words): a record names only
// addresses heard whole, never one cut at the gap.
TEST_F(AleCallsOnAir, ARecordCarriesOnlyWholeAddresses) {
    using namespace ale;
    // The address is 1GV, VVK, 08@. Counted from 0, word 0 is the scanning word, 1 to 3 the first
    // copy, 4 to 6 the second and 7 the caller; the cases below name the lost words by these
    // numbers.
    const std::vector<int> call_1gvvvk08{word_of(TO, "1GV"),  word_of(TO, "1GV"),   word_of(DATA, "VVK"),
                                         word_of(REP, "08@"), word_of(TO, "1GV"),   word_of(DATA, "VVK"),
                                         word_of(REP, "08@"), word_of(TIS, "BG@")};
    // Words 0 to 2 are scanning words, 3 to 5 and 6 to 8 the two copies and 9 the caller. Losing
    // 4, 5, 7 and 8 leaves nothing but first words, so 1GV must not be recorded as an address.
    const std::vector<int> scanning_1gvvvk08{
        word_of(TO, "1GV"),  word_of(TO, "1GV"), word_of(TO, "1GV"),   word_of(TO, "1GV"),
        word_of(DATA, "VVK"), word_of(REP, "08@"), word_of(TO, "1GV"), word_of(DATA, "VVK"),
        word_of(REP, "08@"), word_of(TIS, "BG@")};
    // The caller takes words 3 to 7 and is sent once, so no second copy can make up for a loss.
    const std::vector<int> call_from_e5j{word_of(TO, "ABC"),  word_of(TO, "ABC"),  word_of(TO, "ABC"),
                                         word_of(TIS, "E5J"), word_of(DATA, "89W"), word_of(REP, "K2P"),
                                         word_of(DATA, "EY5"), word_of(REP, "EM@")};
    struct heard_record {
        std::vector<std::string> to;
        std::string from;
        // Needed to compare whole lists of records in one expectation.
        bool operator==(const heard_record&) const = default;
    };
    struct lost_words {
        const char* name;
        std::vector<int> words;
        std::set<std::size_t> lost;  // indices of the silenced words
        // An empty list means that the call must leave no record at all; a record with an empty
        // address list but a caller is a different result.
        std::vector<heard_record> records;
        // A word sent but not read (its symbols in reverse order): the
        // signal goes on, as where a word is lost in noise.
        std::set<std::size_t> garbled = {};
    };
    // The last word of the caller is garbled and not silenced: silence there would look like the
    // end of the call, while a signal that goes on shows that a word was sent and missed.
    const std::vector<lost_words> cases{
        {"a short call, its second copy's TO word lost: the first copy is whole", call_1gvvvk08, {4},
         {{{"1GVVVK08"}, "BG"}}},
        {"a short call, its first copy's REP word lost: the second copy is whole", call_1gvvvk08, {3},
         {{{"1GVVVK08"}, "BG"}}},
        {"a scanning call whose every continuation was lost: the caller alone", scanning_1gvvvk08, {4, 5, 7, 8},
         {{{}, "BG"}}},
        {"a caller whose only copy lost a word: no record", call_from_e5j, {6}, {}},
        {"a caller whose only copy lost its second word: no record", call_from_e5j, {4}, {}},
        {"a caller whose last word was lost, the end of the call: no record", call_from_e5j, {}, {}, {7}},
        {"the whole call: the quiet after it is no lost word", call_from_e5j, {}, {{{"ABC"}, "E5J89WK2PEY5EM"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio = silence(250);
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            // The silence is exactly one word long, so the words after the gap keep their place in
            // time and the receiver can count what it missed.
            auto slot = c.lost.contains(i) ? silence(ale::samples_per_word) : modulate({c.words[i]});
            if (c.garbled.contains(i)) {
                constexpr int symbol = ale::samples_per_symbol;
                std::vector<float> reversed;
                // Goes backwards through the word one symbol at a time and copies each symbol
                // forwards. The tones stay as they were, so there is still a proper signal, but
                // their order no longer makes the word. The condition keeps the iterator from
                // stepping in front of the start.
                for (auto end = slot.end(); end - slot.begin() >= symbol; end -= symbol) {
                    reversed.insert(reversed.end(), end - symbol, end);
                }
                slot = reversed;
            }
            audio.insert(audio.end(), slot.begin(), slot.end());
        }
        // A new receiver for each case, so that no earlier call can supply a missing word.
        receiver on_air_rx;
        // In this mode the test reads its results from the receiver's own records and not from
        // rx_messages.
        on_air_rx.act_as_modem = true;
        on_air_rx.feed(join({audio, silence(closing_silence)}));
        std::vector<heard_record> heard;
        for (const ale_message& m : on_air_rx.records) heard.push_back({m.to_addresses, m.from_address});
        // Compares number, order and content together, so a surplus record fails a case just as a
        // missing one does.
        EXPECT_EQ(heard, c.records);
    }
}

// Calls from E5J89WK2PEY5EM, five words (no call carries it shorter), with
// each word of each copy of the caller's address silenced in turn: a plain
// call, an AMD call (the caller as quick identification after the called
// address and as TIS at the end) and a sounding, clean and at +10 dB in
// 3 kHz. A record names the caller whole or names none. An AMD call whose
// quick identification lost its third word was recorded from E5J89W: the
// lost word, read as a DATA word where a REP was due, ended the address;
// one whose TIS lost its last word, from E5J89WK2PEY5, though its quick
// identification was whole. (Where the caller's only copy ends the call,
// its last word silenced is the call's end: nothing received tells that a
// word was sent there.)
TEST_F(AleCallsOnAir, ACallerIsNeverRecordedShortWhicheverOfItsWordsIsLost) {
    using namespace ale;
    // 14 characters, sent as E5J, 89W, K2P, EY5 and EM@. Cut at a gap it would still look like a
    // good address of 3, 6, 9 or 12 characters, which is why losses are tried at each place.
    const std::string caller = "E5J89WK2PEY5EM";
    struct call_kind {
        const char* name;
        std::function<int(mil_std_188_141a_encoder&)> encode;
    };
    // The three ways a caller is sent: once at the end, twice under different word types, and
    // twice under the same type. They put the address through both caller decoders and through the
    // merging of copies.
    const std::vector<call_kind> kinds{
        {"a plain call",
         [&](mil_std_188_141a_encoder& e) {
             return e.encode_ale_call_probe(0, TIS, "ABC", caller, 0, 0, 0, false, 0, 0, false, false, 0, false, false,
                                            0, 0, false, false, 0);
         }},
        {"an AMD call",
         [&](mil_std_188_141a_encoder& e) {
             return e.encode_ale_amd_message(0, TIS, "ABC", caller, "HELLO", 0, 0, 0, false, 0, 0, false, false, 0,
                                             false, false, 0, 0, false, false, 0);
         }},
        {"a sounding", [&](mil_std_188_141a_encoder& e) { return e.encode_ale_sounding(TWAS, 2, caller); }},
    };
    // Declared outside the loops, so each noisy signal gets its own noise while the whole run can
    // still be repeated.
    std::mt19937 rng(156);
    for (const call_kind& kind : kinds) {
        mil_std_188_141a_encoder e;
        ASSERT_EQ(kind.encode(e), 0) << kind.name;
        // The words are taken from the encoder and modulated here one by one, because a single one
        // of them has to be replaced by silence.
        const std::vector<int> words = queued(e);
        // Every word of every copy of the caller's address: its first word
        // (FROM, TIS, TWAS) and the four after it.
        std::vector<std::size_t> caller_words;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const int type = type_of(static_cast<std::uint32_t>(words[i]));
            if (type != FROM && type != TIS && type != TWAS) continue;
            // Five is the length of this caller's address in words; the second condition keeps the
            // indices inside the call. With another caller the 5 here and below would have to
            // change.
            for (std::size_t k = i; k < i + 5 && k < words.size(); ++k) caller_words.push_back(k);
        }
        // Without this a call with no caller found in it would skip the loop below and pass with
        // nothing tested.
        ASSERT_FALSE(caller_words.empty()) << kind.name;
        // True for the plain call, whose caller is sent once. The AMD call has a FROM and a TIS
        // copy, ten words, so there a loss at the very end can be noticed from the other copy.
        const bool one_copy = caller_words.size() == 5;
        for (const std::size_t silenced : caller_words) {
            if (one_copy && silenced + 1 == words.size()) continue;
            std::vector<float> signal;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const auto slot = i == silenced ? silence(samples_per_word) : modulate({words[i]});
                signal.insert(signal.end(), slot.begin(), slot.end());
            }
            signal = join({silence(250), signal, silence(closing_silence)});
            // The clean signal is tried first, then the same one with noise, in which a silenced
            // slot is no longer truly silent.
            for (const bool noisy : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", word " + std::to_string(silenced) + " silenced" +
                             (noisy ? ", +10 dB" : ", clean"));
                // A copy, since the noise is added in place and the clean signal is needed for the
                // other pass.
                std::vector<float> audio = signal;
                if (noisy) {
                    double power = 0;
                    // The power is taken from all the words of the call, the silenced one
                    // included, and without the quiet around them. The noise is therefore equally
                    // strong whichever word is silenced.
                    for (const int w : words) {
                        for (const float x : modulate({w})) power += static_cast<double>(x) * x;
                    }
                    power /= static_cast<double>(words.size()) * samples_per_word;
                    // The factor 10 is +10 dB and 0.75 the part of the noise that lies within 3
                    // kHz. With a signal power of 1 the variance is 1 / 7.5, about 0.133; 0.75 of
                    // that is 0.1, a tenth of the signal. The distribution wants the deviation,
                    // hence the root.
                    std::normal_distribution<double> noise(0.0, std::sqrt(power / (0.75 * 10.0)));
                    // The quiet before, after and inside the call gets the noise as well, so the
                    // receiver has to find the call and the gap by itself.
                    for (float& x : audio) x = static_cast<float>(x + noise(rng));
                }
                receiver heard;
                heard.act_as_modem = true;
                heard.feed(audio);
                // A call without a record passes, as does a record without a caller: the test asks
                // that no shortened address appears, not that the call is heard in spite of the
                // loss.
                for (const ale_message& m : heard.records) {
                    EXPECT_TRUE(m.from_address.empty() || m.from_address == caller)
                        << "a record from " << m.from_address;
                }
            }
        }
    }
}
