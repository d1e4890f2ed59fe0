// The generator: code table, pull interface, dot pattern and the audio it
// produces.

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "selcall_test_util.h"

using namespace selcall_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

namespace {

// Checks the sending side of the selective-call codec at three levels: the ten-bit words of the
// code table, the block sizes the encoder hands out, and the sound itself. A test queues words,
// copies them with queued() where it needs them, and then pulls samples with work() or
// drain_audio(). Pulling uses the words up, so the copy has to come first. A word is ten bits of
// 80 samples, which is 800 samples or 100 ms at 8000 Hz, and the last word is followed by a
// 160-sample tail.
constexpr float mark_hz = 1870.0f;
constexpr float space_hz = 1700.0f;
constexpr double fs = 8000.0;
// A word's tone leaves the delay line 159 samples after it was generated.
constexpr size_t tone_delay = 159;

class Generator : public SelcallTest {
protected:
    void SetUp() override {
        // The base version has to be called by hand from an override. It drains the log mailbox,
        // and a line left there by an earlier test would break the checks that the mailbox is
        // empty.
        SelcallTest::SetUp();
        gen.init(0, 0, mark_hz, space_hz, 8000.0f, 1.0f);
    }
    ccir493_4_encoder gen;
};

TEST(CodeTable, FollowsTheRuleForAllSymbolsWithTheListedValues) {
    const auto& table = selcall::ccir493_4_code_table;
    EXPECT_THAT(std::vector<int32_t>(table.begin(), table.begin() + 8),
                ElementsAre(7, 518, 262, 773, 134, 645, 389, 900));
    EXPECT_EQ(table[120], 123);
    EXPECT_EQ(table[125], 761);
    EXPECT_EQ(table[127], 1016);

    // Bit 9 of a table word is sent first. The top seven bits hold the symbol LSB first and the
    // low three count its zeros: symbol 1 has six zeros, giving 1000000 110, or 518. Read in order
    // of arrival the same word is 385, whose low seven bits are 1 again.
    for (int v = 0; v < 128; ++v) {
        const int32_t w = table[v];
        int zeros = 0;
        int received = 0;  // the word as a receiver sees it: first bit sent in bit 0
        for (int bit = 0; bit < 10; ++bit) received |= ((w >> (9 - bit)) & 1) << bit;
        for (int bit = 0; bit < 7; ++bit) zeros += ((v >> bit) & 1) ? 0 : 1;
        EXPECT_EQ(w & 7, zeros) << v;
        EXPECT_EQ(received & 0x7f, v) << "first seven bits sent are the symbol, LSB first";
        EXPECT_TRUE(selcall::ccir493_4_receive_check(received)) << v;
        // Flipping a symbol bit changes the number of zeros but not the count sent with it;
        // flipping bit 9 changes the count but not the zeros. Either way the two disagree.
        EXPECT_FALSE(selcall::ccir493_4_receive_check(received ^ 0x01)) << v;
        EXPECT_FALSE(selcall::ccir493_4_receive_check(received ^ 0x200)) << v;
    }
    // Sorting puts equal words side by side, so no equal neighbours means no two symbols share a
    // word. symbol_of() depends on this, as it returns the first match.
    std::vector<int32_t> sorted(table.begin(), table.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(Generator, WorkReturnsWholeWordsThenTheTailThenZero) {
    struct sizing_case {
        unsigned dots_ms;  // 100 ms per queued word
        unsigned n;
        std::vector<int> results;
    };
    // Only whole words are handed out, so room for 1500 samples yields 800 per call. Twelve words
    // make 9600 samples: ten words fill the first 8000, two are left for the next call. With
    // nothing queued there is no tail either.
    const sizing_case cases[] = {
        {0, 8000, {0}},
        {100, 800, {800, 160, 0}},
        {1200, 8000, {8000, 1600, 160, 0}},
        {300, 1500, {800, 800, 800, 160, 0}},
    };
    std::vector<float> out(8000);
    for (const auto& c : cases) {
        gen.generate_dot_sequence(c.dots_ms);
        std::vector<int> results;
        // Every row ends in 0, so the encoder is empty again before the next row queues its dots.
        for (size_t i = 0; i < c.results.size(); ++i) results.push_back(gen.work(out.data(), c.n));
        EXPECT_EQ(results, c.results) << c.dots_ms << " ms, n = " << c.n;
    }
    EXPECT_TRUE(take_log_mailbox().empty());
}

TEST_F(Generator, TooSmallABufferIsRefusedAndConsumesNothing) {
    std::vector<float> out(800);
    gen.generate_dot_sequence(100);
    EXPECT_EQ(gen.work(out.data(), 799), -1);
    const auto lines = take_log_mailbox();
    ASSERT_EQ(lines.size(), 1u);
    // The whole line has to match. The last parenthesis closes the raw string and is not part of
    // the pattern, so the expected text ends in 800 and a newline.
    EXPECT_THAT(lines[0], MatchesRegex(R"(\[[0-9:.]{12}\] \[ERROR\] int ccir493_4_encoder::work\(float\*, unsigned int\):[0-9]+ not enough room in buffer to store modulated samples \(must be >= 800)"
                                       "\n"));
    EXPECT_EQ(gen.queued_words().size(), 1u);
    EXPECT_EQ(gen.work(out.data(), 800), 800);
}

TEST_F(Generator, DotSequenceQueuesOneWordPerWhole100Ms) {
    const std::pair<unsigned, size_t> cases[] = {{0, 0}, {99, 0}, {100, 1}, {2000, 20}, {2550, 25}};
    for (const auto& [ms, words] : cases) {
        gen.generate_dot_sequence(ms);
        // Part words are dropped, so 2550 ms gives 25 words. 341 is binary 0101010101: space and
        // mark in turn, space first.
        EXPECT_EQ(queued(gen), std::vector<int32_t>(words, 341)) << ms << " ms";
        drain_audio(gen);
    }
}

TEST_F(Generator, OneBitsAreMarkAndZeroBitsSpace) {
    ASSERT_EQ(gen.encode_selcall(200, 4321, 5678), 0);
    const std::vector<int32_t> words = queued(gen);
    const std::vector<float> audio = drain_audio(gen);
    ASSERT_EQ(audio.size(), words.size() * 800 + 160);

    size_t bit_index = 0;
    for (const int32_t word : words) {
        for (int bit = 9; bit >= 0; --bit, ++bit_index) {
            // Each window covers exactly one bit. The last one reaches into the tail and ends one
            // sample before the audio does.
            const float* window = audio.data() + tone_delay + bit_index * 80;
            const double mark = goertzel(window, 80, mark_hz, fs);
            const double space = goertzel(window, 80, space_hz, fs);
            const bool one = (word >> bit) & 1;
            // Skip the first bits, which the envelope is still raising.
            if (bit_index < 4) continue;
            // Eighty samples resolve only about 100 Hz and the tones are 170 Hz apart, so a little
            // of one tone leaks into the other's reading. The test therefore compares the two
            // powers instead of expecting zero.
            if (one) {
                EXPECT_GT(mark, 4.0 * space) << "bit " << bit_index;
            } else {
                EXPECT_GT(space, 4.0 * mark) << "bit " << bit_index;
            }
        }
    }
}

// The tone model: the oscillator's phase advances by the mark or space step
// for every generated sample and is never reset, across words and bursts.
TEST_F(Generator, PhaseIsContinuousAcrossWordsAndBurstsAndEnvelopeStaysBelowOne) {
    // Computed in float and only then widened. A step rounded differently is a slightly different
    // frequency, and the error would add up over a burst.
    const double mark_step = double(mark_hz / 8000.0f * 6.2831855f);
    const double space_step = double(space_hz / 8000.0f * 6.2831855f);
    // Lives outside the lambda, so the second burst continues from the phase where the first one
    // stopped.
    double phase = 0.0;
    const auto model_burst = [&](const std::vector<int32_t>& words) {
        std::vector<double> tone;
        for (const int32_t word : words) {
            for (int bit = 9; bit >= 0; --bit) {
                const double step = ((word >> bit) & 1) ? mark_step : space_step;
                for (int i = 0; i < 80; ++i) {
                    tone.push_back(std::sin(phase));
                    phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
                }
            }
        }
        return tone;
    };

    for (int burst = 0; burst < 2; ++burst) {
        ASSERT_EQ(gen.encode_testcall(300, 1234 + burst, 5678), 0);
        const std::vector<double> tone = model_burst(queued(gen));
        const std::vector<float> audio = drain_audio(gen);
        ASSERT_EQ(audio.size(), tone.size() + 160);

        // Where the envelope is steady the output is the delayed tone times
        // a constant level.
        const size_t begin = tone_delay + 321;
        double num = 0.0, den = 0.0;
        // A least-squares fit: num / den is the factor that brings the delayed tone closest to the
        // audio. Stopping at tone.size() leaves out the 160-sample tail.
        for (size_t t = begin; t < tone.size(); ++t) {
            num += audio[t] * tone[t - tone_delay];
            den += tone[t - tone_delay] * tone[t - tone_delay];
        }
        const double level = num / den;
        EXPECT_GT(level, 0.5) << "burst " << burst;
        double worst = 0.0;
        // The fit averages over the burst, so this second pass looks for the largest single
        // deviation, where a phase jump between two words would show.
        for (size_t t = begin; t < tone.size(); ++t) {
            worst = std::max(worst, std::fabs(audio[t] - level * tone[t - tone_delay]));
        }
        EXPECT_LT(worst, 0.01) << "burst " << burst;

        float peak = 0.0f;
        for (const float s : audio) peak = std::max(peak, std::fabs(s));
        EXPECT_LE(peak, 1.0f);
        // Each burst starts from rest and ends silent.
        EXPECT_EQ(*std::max_element(audio.begin(), audio.begin() + tone_delay), 0.0f);
        EXPECT_LT(std::fabs(audio.back()), 0.01f);
    }
    EXPECT_TRUE(take_log_mailbox().empty());
}

TEST_F(Generator, AmplitudeScalesTheOutput) {
    ccir493_4_encoder half;
    half.init(0, 0, mark_hz, space_hz, 8000.0f, 1.0f);
    half.set_amplitude(0.5f);
    // Both encoders are new and get the same dots, so they start in the same phase and can be
    // compared sample by sample.
    gen.generate_dot_sequence(300);
    half.generate_dot_sequence(300);
    const std::vector<float> full_audio = drain_audio(gen);
    const std::vector<float> half_audio = drain_audio(half);
    ASSERT_EQ(full_audio.size(), half_audio.size());
    for (size_t i = 0; i < full_audio.size(); ++i) {
        ASSERT_FLOAT_EQ(half_audio[i], 0.5f * full_audio[i]) << i;
    }
}

// The modem's settings handling changes the amplitude while the encoder
// thread pulls samples; run under ThreadSanitizer this shows no race.
TEST_F(Generator, AmplitudeMayChangeFromAnotherThreadDuringWork) {
    gen.generate_dot_sequence(2000);
    std::atomic<bool> done{false};
    // No ASSERT may stand between here and join(): it would leave the test early, and destroying a
    // thread that is still joinable ends the program.
    std::thread settings([&] {
        for (int i = 0; !done.load(); ++i) gen.set_amplitude(i % 2 ? 0.5f : 1.0f);
    });
    const std::vector<float> audio = drain_audio(gen);
    done = true;
    settings.join();
    EXPECT_EQ(audio.size(), 20u * 800 + 160);
    for (const float s : audio) ASSERT_LE(std::fabs(s), 1.0f);
}

TEST_F(Generator, OnOffKeyedWordsAreToneOrSilence) {
    ccir493_4_encoder keyed;
    // The space tone is 0 Hz, so zero bits come out silent and one bits as 650 Hz.
    keyed.init(0, 0, 650.0f, 0.0f, 8000.0f, 1.0f);
    ASSERT_EQ(keyed.encode_selective_revertive(), 0);
    std::vector<int> blocks;
    const std::vector<float> audio = drain_audio(keyed, &blocks);
    EXPECT_THAT(blocks, ElementsAre(8000, 6400, 160, 0));

    // 200 ms off, 200 ms on, four times, then 200 ms off; look at the
    // middle 100 ms of each 200 ms, shifted by the delay line.
    for (int slot = 0; slot < 9; ++slot) {
        const bool on = slot % 2 == 1;
        const float* middle = audio.data() + tone_delay + slot * 1600 + 400;
        const double power = goertzel(middle, 800, 650.0, fs);
        float peak = 0.0f;
        for (int i = 0; i < 800; ++i) peak = std::max(peak, std::fabs(middle[i]));
        if (on) {
            EXPECT_GT(peak, 0.5f) << "slot " << slot;
            // A steady tone of amplitude A gives about (A * 800 / 2) squared, so 1e4 corresponds
            // to A = 0.25 and full level to 160000.
            EXPECT_GT(power, 1e4) << "slot " << slot;
        } else {
            EXPECT_LT(peak, 0.01f) << "slot " << slot;
        }
    }
}

}  // namespace
