// Character sets, clean-up operations and CRC-16 helpers of the ALE encoder
// and decoder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "loopback.h"

using ::testing::EndsWith;

namespace {

// Clean-up writes SUB in place of a character outside the set. DEL needs rows of its own because
// three of the four clean-up calls turn it into a space instead.
constexpr char SUB = 0x1A;
constexpr char DEL = 0x7F;

using ale_loopback::log_lines;

// With the debug lines on.
class AleCharacters : public ale_loopback::codec_test {
protected:
    void SetUp() override {
        ale_loopback::codec_test::SetUp();
        // Tests start with debug lines on, so an empty log further down shows that the call itself
        // is silent, except where a test clears the flag first.
        bus::set_debug_enabled(true);
    }
};

// The 40 indices run '*' 0, digits 1 to 10, '?' 11, '@' 12, letters 13 to 38 and '_' 39, so 'Z' is
// 13 + 25 = 38. The -1 rows probe the gaps: '[' and '^' lie between 'Z' and '_' in ASCII, and \xAA
// is '*' with the top bit set, a negative value where char is signed.
TEST_F(AleCharacters, AqcIndexFollowsTheAlphabetOrder) {
    const struct {
        char c;
        int index;
    } cases[] = {{'*', 0},  {'0', 1},  {'9', 10}, {'?', 11},  {'@', 12}, {'A', 13},
                 {'Z', 38}, {'_', 39}, {'a', -1}, {'z', -1},  {' ', -1}, {'\0', -1},
                 {'^', -1}, {'[', -1}, {'\xAA', -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(enc.aqc_char_index(c.c), c.index) << int(c.c);
        EXPECT_EQ(dec.aqc_char_index(c.c), c.index) << int(c.c);
    }
}

TEST_F(AleCharacters, CharacterChecksPerSet) {
    // 1 where the character belongs to the set. The text94 check differs
    // between the sides only for CR and LF.
    const struct {
        char c;
        // Basic38 is the digits, the capitals, '?' and '@'. Text94 is 0x20 to 0x7E without the
        // backquote, 95 - 1 = 94 characters.
        int basic38, text94_enc, text94_dec;
    } cases[] = {
        {'0', 1, 1, 1},  {'9', 1, 1, 1},  {'?', 1, 1, 1},    {'@', 1, 1, 1},   {'A', 1, 1, 1},
        {'Z', 1, 1, 1},  {'a', 0, 1, 1},  {' ', 0, 1, 1},    {'*', 0, 1, 1},   {'_', 0, 1, 1},
        {'~', 0, 1, 1},  {'`', 0, 0, 0},  {DEL, 0, 0, 0},    {'\r', 0, 0, 1},  {'\n', 0, 0, 1},
        {'\t', 0, 0, 0}, {'\0', 0, 0, 0}, {'\xC1', 0, 0, 0},  // 'A' with the top bit set
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enc.is_basic38_char(c.c), c.basic38) << int(c.c);
        EXPECT_EQ(dec.is_basic38_char(c.c), c.basic38) << int(c.c);
        EXPECT_EQ(enc.is_text94_char(c.c), c.text94_enc) << int(c.c);
        EXPECT_EQ(dec.is_text94_char(c.c), c.text94_dec) << int(c.c);
    }
}

TEST_F(AleCharacters, StringChecksStopAtTheFirstNonMember) {
    const struct {
        std::string s;
        // Here 0 means that the whole string belongs and -1 that it does not, unlike the 1 and 0
        // of the character checks. An empty string belongs to each set. The NUL row passes its
        // length, 5, because the constructor would otherwise stop at the zero byte.
        int basic38, expanded64, text94_enc, text94_dec;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {"K6ABC?@", 0, 0, 0, 0},
        {"AB C", -1, 0, 0, 0},
        {" !\"#/[\\]^_", -1, 0, 0, 0},
        {"abc", -1, -1, 0, 0},
        {"{|}~", -1, -1, 0, 0},
        {"A`B", -1, -1, -1, -1},
        {"LINE1\r\nLINE2", -1, -1, -1, 0},
        {"TAB\tX", -1, -1, -1, -1},
        {std::string("NUL\0X", 5), -1, -1, -1, -1},
        {"\xC3\xA9", -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        // Both sides must agree on these two sets, so one loop runs them through the common base.
        // The casts give the braced list a single element type. Text94 is checked separately below
        // because CR and LF split the sides.
        for (const ale_word_codec* codec : {static_cast<const ale_word_codec*>(&enc),
                                            static_cast<const ale_word_codec*>(&dec)}) {
            EXPECT_EQ(codec->is_basic38_string(c.s), c.basic38) << c.s;
            EXPECT_EQ(codec->is_expanded64_string(c.s), c.expanded64) << c.s;
        }
        EXPECT_EQ(enc.is_text94_string(c.s), c.text94_enc) << c.s;
        EXPECT_EQ(dec.is_text94_string(c.s), c.text94_dec) << c.s;
    }
}

TEST_F(AleCharacters, CleanUpReplacesNonMembersPerSide) {
    const struct {
        char in;
        char expanded64;  // both sides
        // The encoder's clean-up keeps CR and LF although its is_text94_char answers 0 for them,
        // so a cleaned text can still fail the encoder's own string check.
        char text94_enc, text94_dec;
    } cases[] = {
        {'A', 'A', 'A', 'A'},   {' ', ' ', ' ', ' '},     {'_', '_', '_', '_'},
        {'a', SUB, 'a', 'a'},   {'~', SUB, '~', '~'},     {'`', SUB, SUB, SUB},
        {DEL, ' ', ' ', SUB},   {'\r', SUB, '\r', '\r'},  {'\n', SUB, '\n', '\n'},
        {'\t', SUB, SUB, SUB},  {'\0', SUB, SUB, SUB},    {'\xE9', SUB, SUB, SUB},
    };
    // SetUp switched debug on. With it off, the SUB replacements below must leave no line, which
    // the final check confirms.
    bus::set_debug_enabled(false);
    for (const auto& c : cases) {
        // The calls change their argument in place, so each one gets its own copy of the input.
        char e64 = c.in, d64 = c.in, e94 = c.in, d94 = c.in;
        EXPECT_EQ(enc.sanitize_expanded64_char(e64), 0);
        EXPECT_EQ(dec.char_validate64_sub(d64), 0);
        EXPECT_EQ(enc.sanitize_text94_char(e94), 0);
        EXPECT_EQ(dec.sanitize_text94_char(d94), 0);
        EXPECT_EQ(e64, c.expanded64) << int(c.in);
        EXPECT_EQ(d64, c.expanded64) << int(c.in);
        EXPECT_EQ(e94, c.text94_enc) << int(c.in);
        EXPECT_EQ(d94, c.text94_dec) << int(c.in);
    }
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(AleCharacters, DecoderLogsEachSubReplacementEscaped) {
    // Six characters give four lines: 'A' is kept, and DEL becomes a space, which is not logged as
    // a SUB replacement.
    for (char c : {'A', DEL, 'a', '\x01', '`', '\xFF'}) dec.char_validate64_sub(c);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], EndsWith(" REPLACING a WITH SUB\n"));
    EXPECT_THAT(lines[1], EndsWith(" REPLACING \\x01 WITH SUB\n"));
    EXPECT_THAT(lines[2], EndsWith(" REPLACING ` WITH SUB\n"));
    EXPECT_THAT(lines[3], EndsWith(" REPLACING \\xFF WITH SUB\n"));
    EXPECT_NE(lines[0].find("[DEBUG] int mil_std_188_141a_decoder::char_validate64_sub(char&) const:"),
              std::string::npos)
        << lines[0];
}

// "123456789" packed three bytes to a word.
const std::deque<int> check_words{0x313233, 0x343536, 0x373839};

TEST_F(AleCharacters, WordCrcsGiveTheCataloguedCheckValues) {
    std::uint16_t lsb = 0, msb = 0;
    EXPECT_EQ(enc.crc16_lsb_words(check_words, lsb), 0);
    EXPECT_EQ(enc.crc16_msb_words(check_words, msb), 0);
    EXPECT_EQ(lsb, 0x2189);  // CRC-16/KERMIT
    EXPECT_EQ(msb, 0xD64E);  // 0x1021, initial 0xFFFF, inverted

    // The decoder's queue carries frequency tags in the high 32 bits; only
    // the word counts.
    std::deque<std::uint64_t> tagged;
    // The cast to 64 bits has to come before the shift, and the shift binds tighter than the OR,
    // so the word lands in the low bits under the tag.
    for (const int w : check_words) tagged.push_back(std::uint64_t{7'150'000} << 32 | w);
    std::uint16_t dlsb = 0, dmsb = 0;
    EXPECT_EQ(dec.crc16_lsb_words(tagged, dlsb), 0);
    EXPECT_EQ(dec.crc16_msb_words(tagged, dmsb), 0);
    EXPECT_EQ(dlsb, 0x2189);
    EXPECT_EQ(dmsb, 0xD64E);
}

TEST_F(AleCharacters, WordCrcEdgeCases) {
    std::uint16_t crc = 0xBEEF;
    // An empty queue is refused with -1 and the output is left alone; 0xBEEF is only a value that
    // would show a write.
    EXPECT_EQ(enc.crc16_lsb_words({}, crc), -1);
    EXPECT_EQ(enc.crc16_msb_words({}, crc), -1);
    EXPECT_EQ(dec.crc16_lsb_words({}, crc), -1);
    EXPECT_EQ(dec.crc16_msb_words({}, crc), -1);
    EXPECT_EQ(crc, 0xBEEF);

    // One zero word is valid input, unlike an empty queue. The LSB-first CRC starts at 0 and zero
    // bytes leave it there.
    EXPECT_EQ(enc.crc16_lsb_words({0x000000}, crc), 0);
    EXPECT_EQ(crc, 0);

    // A lost word counts as three zero bytes.
    std::uint16_t lost = 0xBEEF, zero = 0xBEEF;
    EXPECT_EQ(dec.crc16_lsb_words({ale::lost_word_marker, 0x313233}, lost), 0);
    EXPECT_EQ(dec.crc16_lsb_words({0, 0x313233}, zero), 0);
    EXPECT_EQ(lost, zero);
}

TEST_F(AleCharacters, ByteWiseHelpersMatchTheWordWalks) {
    // The caller supplies the start value, 0xFFFF for the MSB-first form and 0 for the LSB-first
    // one, and must call the finish helper after the last byte to get the value the word walks
    // return.
    std::uint16_t msb = 0xFFFF, lsb = 0;
    for (const char c : std::string("123456789")) {
        msb = enc.crc16_msb_update(msb, static_cast<std::uint8_t>(c));
        lsb = dec.crc16_lsb_update(lsb, static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(enc.crc16_msb_finish(msb), 0xD64E);
    EXPECT_EQ(dec.crc16_lsb_finish(lsb), 0x2189);
}

TEST_F(AleCharacters, CrcCommandWord) {
    int word = 0;
    EXPECT_EQ(enc.encode_cmd_crc(0x2189, word), 0);
    // The CRC fills the low 16 bits, so its top two bits share the first character with 'x'. For
    // 0x2189 they are 00 and the character still reads 'x'; a CRC of 0x4000 or more would change
    // it.
    EXPECT_EQ(word, 0xDE2189);
    EXPECT_EQ(ale::type_of(word), ale::CMD);
    EXPECT_EQ(ale::char_of(word, 0), 'x');
    EXPECT_TRUE(log_lines().empty());

    word = 0;
    // The decoder builds the same word but also writes a debug line, whereas the encoder wrote
    // none with the flag on.
    EXPECT_EQ(dec.encode_cmd_crc(0x00A0, word), 0);
    EXPECT_EQ(word, 0xDE00A0);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], EndsWith(" CMD CRC = 0xde00a0\n"));
}

}  // namespace
