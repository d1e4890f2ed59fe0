// ALE 8-FSK word modulator.

#include <gtest/gtest.h>

#include <complex>
// liquid.h picks std::complex when <complex> comes first.
#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ale/ale_word.h"
#include "ale/golay.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "loopback.h"

namespace {

using ale_loopback::audio_of;

// These tests check the ALE modulator by listening to its output: words go in, and a Fourier
// transform reads the tone of each 64-sample symbol back out. The tones become tribits, three bits
// each, and the tribits are compared with fixed lists or unpacked through the Golay decoder into
// the word they came from. A word takes 49 symbols, so the sample counts in the tests are
// multiples of 49 * 64 = 3136. The later tests turn to the encoder's queue: how work() drains it,
// how silence is played and what a new transmission discards.
std::vector<float> modulate(std::uint32_t word) { return ale_loopback::modulate({static_cast<int>(word)}); }

// The tribit of each 64-sample symbol, found as the strongest bin of a
// 64-point transform (125 Hz per bin).
class tone_reader {
public:
    // The plan keeps the addresses of both buffers, so they are declared ahead of plan_, and
    // copying is deleted: a copy would transform the first object's buffers and destroy the same
    // plan twice.
    tone_reader() : plan_(fft_create_plan(64, in_.data(), out_.data(), LIQUID_FFT_FORWARD, 0)) {}
    ~tone_reader() { fft_destroy_plan(plan_); }
    tone_reader(const tone_reader&) = delete;
    tone_reader& operator=(const tone_reader&) = delete;

    std::vector<int> tribits(const std::vector<float>& samples) {
        std::vector<int> result;
        // A tail shorter than 64 samples is ignored, so callers check the sample or tribit count
        // as well.
        for (std::size_t start = 0; start + 64 <= samples.size(); start += 64) {
            for (int n = 0; n < 64; ++n) in_[n] = samples[start + n];
            fft_execute(plan_);
            int best = 0;
            // The input is real, so bins above 32 mirror the lower ones and are not searched. Bin
            // 0 is the starting candidate.
            for (int bin = 1; bin < 32; ++bin) {
                if (std::norm(out_[bin]) > std::norm(out_[best])) best = bin;
            }
            // The winning bin becomes a frequency, for example bin 6 gives 750 Hz, and its index
            // in tone_hz is the tribit. A frequency outside the table gives -1, which matches no
            // expected tribit.
            const auto tone = std::find(ale::tone_hz.begin(), ale::tone_hz.end(), best * 125);
            result.push_back(tone == ale::tone_hz.end() ? -1
                                                        : static_cast<int>(tone - ale::tone_hz.begin()));
        }
        return result;
    }

private:
    std::array<std::complex<float>, 64> in_{};
    std::array<std::complex<float>, 64> out_{};
    fftplan plan_;
};

// Undoes the on-air format from the tribits alone: the 147 bits must be the
// 49-bit group three times; even positions carry the first codeword, odd
// ones the second (parity inverted), most significant bit first.
std::uint32_t word_from_tribits(const std::vector<int>& tribits) {
    std::vector<int> bits;
    for (const int t : tribits) {
        // The top bit goes first: tribit 4 becomes 1, 0, 0.
        for (const int shift : {2, 1, 0}) bits.push_back((t >> shift) & 1);
    }
    EXPECT_EQ(bits.size(), 147u);
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(bits[i], bits[i + 49]) << i;
        EXPECT_EQ(bits[i], bits[i + 98]) << i;
    }
    EXPECT_EQ(bits[48], 0) << "stuff bit";
    std::uint32_t a = 0, b = 0;
    for (int k = 0; k < 24; ++k) {
        a = a << 1 | static_cast<std::uint32_t>(bits[2 * k]);
        b = b << 1 | static_cast<std::uint32_t>(bits[2 * k + 1]);
    }
    // No valid word has 9 errors here, so a decoder that leaves the count alone fails the zero
    // checks below.
    std::uint32_t errors_a = 9, errors_b = 9;
    const std::uint32_t high = golay_decode(a, errors_a);
    // The low 12 bits of the codeword are its parity, and the XOR undoes their inversion before
    // decoding.
    const std::uint32_t low = golay_decode(b ^ 0xFFF, errors_b);
    EXPECT_EQ(errors_a, 0u);
    EXPECT_EQ(errors_b, 0u);
    return high << 12 | low;
}

TEST(AleModulator, SymbolTonesFollowTheOnAirBitOrder) {
    // Tribits worked out independently from the definition of the format.
    const struct {
        // For word 0 both codewords are zero, and inverting the second one's parity leaves
        // alternating 0 and 1 bits: 010 101, or tribits 2, 5. The 49-bit group is not a multiple
        // of three, so each repeat is shifted against the tribits and looks different.
        std::uint32_t word;
        std::vector<int> tribits;
    } cases[] = {
        {0x000000, {0, 0, 0, 0, 0, 0, 0, 0, 2, 5, 2, 5, 2, 5, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                    2, 5, 2, 5, 2, 5, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 2, 5, 2, 5, 2, 5, 2}},
        {0x5A3C71, {3, 4, 5, 1, 6, 4, 1, 3, 0, 2, 2, 3, 2, 1, 0, 5, 1, 6, 2, 4, 7, 2, 0, 5, 4,
                    1, 1, 1, 5, 0, 4, 2, 4, 7, 1, 2, 3, 5, 0, 2, 6, 0, 4, 4, 6, 4, 2, 1, 2}},
    };
    tone_reader reader;
    for (const auto& c : cases) {
        const auto samples = modulate(c.word);
        ASSERT_EQ(samples.size(), 3136u);
        EXPECT_EQ(reader.tribits(samples), c.tribits) << std::hex << c.word;
    }
}

TEST(AleModulator, RandomWordsSurviveTheRoundTripThroughTheirTones) {
    // The fixed seed gives the same 50 words on every run.
    std::mt19937 rng(102);
    tone_reader reader;
    for (int i = 0; i < 50; ++i) {
        const std::uint32_t word = rng() & 0xFFFFFF;
        const auto tribits = reader.tribits(modulate(word));
        ASSERT_EQ(tribits.size(), 49u);
        EXPECT_EQ(word_from_tribits(tribits), word) << std::hex << word;
    }
    // Bits above the 24-bit word do not reach the air.
    EXPECT_EQ(modulate(0xFF5A3C71), modulate(0x5A3C71));
}

TEST(AleModulator, SamplesStayWithinTheToneAmplitude) {
    mil_std_188_141a_encoder enc;
    std::mt19937 rng(7);
    for (int i = 0; i < 8; ++i) enc.tx_words.push_back({static_cast<std::int32_t>(rng() & 0xFFFFFF), false});
    const auto samples = audio_of(enc);
    ASSERT_EQ(samples.size(), 8u * 3136);
    float peak = 0;
    // The exact comparison further down works because 0.8125 is 13/16, which a float holds without
    // rounding.
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, 0.8125f);
    // Every symbol starts at phase zero, that is at the full tone amplitude.
    for (std::size_t i = 0; i < samples.size(); i += 64) ASSERT_EQ(samples[i], 0.8125f) << i;
}

TEST(AleModulator, WorkHandsOutQueuedWordsInBlocks) {
    mil_std_188_141a_encoder enc;
    for (const int w : {0x123456, 0x654321, 0x0ABCDE}) enc.tx_words.push_back({w, false});
    // 9.0 lies far above the tone amplitude, so a sample that work() did not write stays
    // recognisable.
    std::vector<float> block(8000, 9.0f);

    EXPECT_EQ(enc.work(block.data(), 0), 0);  // modulates even when nothing is asked for
    EXPECT_TRUE(enc.tx_words.empty());
    EXPECT_EQ(enc.tx_samples.size(), 9408u);
    EXPECT_EQ(enc.work(block.data(), -1), 0);
    EXPECT_EQ(enc.tx_samples.size(), 9408u);

    // Three words make 9408 samples: 8000 leave now and 1408 remain for the next call.
    EXPECT_EQ(enc.work(block.data(), 8000), 8000);
    block.assign(block.size(), 9.0f);
    EXPECT_EQ(enc.work(block.data(), 8000), 1408);
    EXPECT_NE(block[1407], 9.0f);
    EXPECT_EQ(block[1408], 9.0f) << "nothing beyond the returned count is touched";
    EXPECT_EQ(enc.work(block.data(), 8000), 0);
    EXPECT_TRUE(enc.tx_samples.empty());
}

TEST(AleModulator, SilenceEntriesBecomeZeroSamples) {
    mil_std_188_141a_encoder enc;
    enc.tx_words.push_back({0x000000, false});
    // For a silence entry the value is a length in samples, not a word. Zero and negative lengths
    // add nothing, so only the 100 counts.
    enc.tx_words.push_back({100, true});
    enc.tx_words.push_back({0, true});
    enc.tx_words.push_back({-5, true});
    const auto samples = audio_of(enc);
    ASSERT_EQ(samples.size(), 3136u + 100);
    EXPECT_EQ(samples[0], 0.8125f);
    EXPECT_TRUE(std::all_of(samples.begin() + 3136, samples.end(), [](float s) { return s == 0.0f; }));
}

TEST(AleModulator, ANewTransmissionReplacesWhatWasNotYetSent) {
    mil_std_188_141a_encoder enc;
    enc.queue_transmission({0x111111, 0x222222}, "first");
    std::vector<float> block(1000);
    // Two words make 6272 samples, so 5272 are still waiting when the second transmission arrives
    // and drops them.
    ASSERT_EQ(enc.work(block.data(), 1000), 1000);  // partly played

    enc.queue_transmission({0x333333}, "second");
    EXPECT_TRUE(enc.tx_samples.empty());
    ASSERT_EQ(enc.tx_words.size(), 1u);
    EXPECT_EQ(enc.tx_words[0].value, 0x333333);
    EXPECT_FALSE(enc.tx_words[0].silence);
    // The texts are a running record and keep the first entry although its audio was cut short.
    EXPECT_EQ(enc.tx_texts, (std::deque<std::string>{"first", "second"}));

    const auto samples = audio_of(enc);
    EXPECT_EQ(samples, modulate(0x333333));
}

}  // namespace
