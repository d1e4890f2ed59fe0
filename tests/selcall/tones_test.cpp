// Tune tone, revertives and CW keying.

#include <gmock/gmock.h>

#include <vector>

#include "selcall_test_util.h"

using namespace selcall_test;
using ::testing::ElementsAre;

namespace {

// Checks an encoder's transmit side at two points: the 10-bit words it queues and the audio made
// from them. The Morse and revertive tests compare the queue first and then drain it as audio,
// because words left over would show up in the next comparison. Refused input is judged by the
// return value, the words already queued and the error line in the log mailbox. The continuous
// test tone bypasses the queue and is checked on its samples.
class Tones : public SelcallTest {
protected:
    void SetUp() override {
        SelcallTest::SetUp();
        // The third argument is the tone in Hz, the fifth the sample rate and the last the peak
        // amplitude, as the test tone measurements below bear out.
        cw.init(0, 0, 1625.0f, 0.0f, 8000.0f, 1.0f);
    }
    ccir493_4_encoder cw;
};

TEST_F(Tones, CwKeysDitsAndDahsIntoWords) {
    struct cw_case {
        int wpm;
        const char* text;
        std::vector<int32_t> words;
    };
    // A dit lasts 1200 / wpm ms, cut to whole 10 ms bits but never below one: 61 wpm gives 19.7
    // ms, so one bit. Five silent words lead, and a closing word follows even when the bits end on
    // a word boundary: E at 20 wpm fills 30 bits, yet four words come after the silence.
    const cw_case cases[] = {
        // 60 ms dit: six on bits, a six-bit gap, then 18 bits between characters.
        {20, "E", {0, 0, 0, 0, 0, 1008, 0, 0, 0}},
        {25, "E", {0, 0, 0, 0, 0, 960, 0, 0}},  // 48 ms rounds down to 40 ms
        {60, "E", {0, 0, 0, 0, 0, 768, 0}},
        {61, "E", {0, 0, 0, 0, 0, 512}},
        {100, "E", {0, 0, 0, 0, 0, 512}},
        {-5, "E", {0, 0, 0, 0, 0, 512}},
        // One-bit dits: T = dah (3 on) + gap, then 3 off; E = dit + gap + 3 off.
        {100, "TE", {0, 0, 0, 0, 0, 0b1110000100, 0}},
        // 0 is five dahs: 5 * 4 bits + 3 = 23 bits.
        {100, "0", {0, 0, 0, 0, 0, 0b1110111011, 0b1011101110, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wpm) + " wpm " + c.text);
        ASSERT_EQ(cw.encode_cw(c.wpm, c.text), 0);
        EXPECT_EQ(queued(cw), c.words);
        drain_audio(cw);
    }
    EXPECT_TRUE(take_log_mailbox().empty());
}

TEST_F(Tones, CwRefusesCharactersWithoutACode) {
    cw.call_logging = true;
    ASSERT_EQ(cw.encode_cw(20, "K1A"), 0);
    EXPECT_THAT(log_lines(cw), ElementsAre("[CCIR 493-4 SELCALL]: ENCODE CW"));
    drain_audio(cw);

    struct bad_case {
        const char* text;
        size_t words_left;  // five silent words and those completed before the bad character
        const char* shown;
    };
    // At 20 wpm K is 78 bits (7 whole words), A 54 and B 78 (13 whole words together).
    const bad_case cases[] = {{"k1a", 5, "k"}, {"K 1", 12, " "}, {"AB?", 5 + 13, "?"}};
    // K's 8 bits beyond its seventh word are dropped on refusal; carried into the next case, they
    // would complete a 14th word for AB.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cw.encode_cw(20, c.text), -1);
        EXPECT_EQ(cw.queued_words().size(), c.words_left);
        EXPECT_THAT(log_lines(cw), ElementsAre("[CCIR 493-4 SELCALL]: ENCODE CW"));
        const auto lines = take_log_mailbox();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("] [ERROR] int ccir493_4_encoder::encode_cw(int, const char*):"),
                  std::string::npos);
        EXPECT_TRUE(lines[0].ends_with(std::string(" character in CW input string: ") + c.shown +
                                       "\n"))
            << lines[0];
        drain_audio(cw);
    }
}

TEST_F(Tones, CwSpeedOfZeroIsRefused) {
    EXPECT_EQ(cw.encode_cw(0, "E"), -1);
    // Zero is refused before the leading silence is queued, unlike a bad character, which is only
    // found on the way.
    EXPECT_TRUE(cw.queued_words().empty());
    const auto lines = take_log_mailbox();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" invalid CW speed 0\n")) << lines[0];
    EXPECT_EQ(cw.encode_cw(20, nullptr), -1);
}

TEST_F(Tones, RevertivePatterns) {
    cw.call_logging = true;
    ASSERT_EQ(cw.encode_selective_revertive(), 0);
    std::vector<int32_t> selective;
    for (int i = 0; i < 4; ++i) selective.insert(selective.end(), {0, 0, 1023, 1023});
    selective.insert(selective.end(), {0, 0});
    EXPECT_EQ(queued(cw), selective);
    drain_audio(cw);

    ASSERT_EQ(cw.encode_test_revertive(), 0);
    std::vector<int32_t> test;
    for (int i = 0; i < 4; ++i) {
        test.insert(test.end(), {0, 0});
        test.insert(test.end(), 7, 1023);
    }
    test.insert(test.end(), {0, 0});
    EXPECT_EQ(queued(cw), test);
    std::vector<int> blocks;
    drain_audio(cw, &blocks);
    // 38 words of 800 samples make 30400: three full blocks and 6400, then a 160-sample tail
    // before the empty block.
    EXPECT_THAT(blocks, ElementsAre(8000, 8000, 8000, 6400, 160, 0));
    EXPECT_THAT(log_lines(cw), ElementsAre("[CCIR 493-4 SELCALL]: ENCODE SELECTIVE REVERTIVE",
                                           "[CCIR 493-4 SELCALL]: ENCODE TEST REVERTIVE"));
}

TEST_F(Tones, TestToneIsContinuousAcrossCallsAndFollowsTheAmplitude) {
    ccir493_4_encoder one, two;
    one.init(0, 0, 750.0f, 0.0f, 8000.0f, 0.316f);
    two.init(0, 0, 750.0f, 0.0f, 8000.0f, 0.316f);
    // The 42 filler exposes any write by the zero-length call.
    std::vector<float> whole(8000), halves(8000, 42.0f);
    one.encode_test_tone(whole.data(), 8000);
    two.encode_test_tone(halves.data(), 0);
    EXPECT_EQ(halves[0], 42.0f) << "n = 0 writes nothing";
    two.encode_test_tone(halves.data(), 4000);
    two.encode_test_tone(halves.data() + 4000, 4000);
    EXPECT_EQ(whole, halves);

    float peak = 0.0f;
    for (const float s : whole) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.316f, 0.002f);
    // One second holds whole cycles of both frequencies, so a pure 750 Hz tone leaks almost
    // nothing into the 1000 Hz reading.
    EXPECT_GT(goertzel(whole.data(), 8000, 750.0, 8000.0),
              1000.0 * goertzel(whole.data(), 8000, 1000.0, 8000.0));

    // The new level must take effect on a running encoder, without another init.
    two.set_amplitude(0.5f);
    std::vector<float> louder(8000);
    two.encode_test_tone(louder.data(), 8000);
    peak = 0.0f;
    for (const float s : louder) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.5f, 0.002f);
    EXPECT_TRUE(two.queued_words().empty());
}

}  // namespace
