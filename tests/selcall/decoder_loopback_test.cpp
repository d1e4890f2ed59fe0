// CCIR 493-4 loopback: every call of the real encoder, as audio, through the
// demodulator in 80-sample chunks with frequency tags.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "decoder_test_util.h"

using namespace selcall_test;

namespace {

constexpr unsigned int dots_ms = 500;
constexpr size_t dot_words = 5;
constexpr size_t samples_per_word = 800;
constexpr size_t lead_samples = 333;  // off the chunk grid
// The generator's shaping delay, the correlators and the chunk size.
constexpr size_t latency_samples = 1600;
constexpr double base_tag = 7073000.0;
constexpr int failed_words_after = 6;

class Loopback : public SelcallTest, public ::testing::WithParamInterface<call_case> {};

TEST_P(Loopback, RecognisedAtPhasingAndDecodedAtItsEnd) {
    const call_case& c = GetParam();

    // Where the collector ends this call, from a bit-level run.
    ccir493_4_decoder reference;
    reference.init(base_tag, 0, 8000.0f, 80, 0, 0);
    std::vector<int32_t> words = call_words(c, dots_ms);
    append_failed_words(words, failed_words_after);
    const feed_result bits = feed_words(reference, words);
    ASSERT_GE(bits.end_word, 0);

    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    ASSERT_EQ(c.build(gen, dots_ms), 0);
    std::vector<float> audio(lead_samples, 0.0f);
    const std::vector<float> call = drain_audio(gen);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 24 * samples_per_word, 0.0f);
    // Weak noise, 20 dB below the call in 3 kHz.
    std::mt19937 rng(27);
    std::normal_distribution<float> noise(0.0f, float(std::sqrt(0.5 / 100.0 / 0.75)));
    for (auto& x : audio) x += noise(rng);

    ccir493_4_decoder dec;
    dec.init(base_tag, 0, 8000.0f, 80, selcall::privacy_hash_param_a,
             selcall::privacy_hash_param_b);
    dec.log_enabled = true;
    const size_t phasing_end = lead_samples + (dot_words + 12) * samples_per_word;
    const size_t call_end = lead_samples + size_t(bits.end_word + 1) * samples_per_word;
    // A call that ends on five failed words needs them from the noise after
    // it, where a word passes its check now and then.
    const bool ends_on_failures = size_t(bits.end_word) >= words.size() - failed_words_after;
    const size_t end_slack = latency_samples + (ends_on_failures ? 12 * samples_per_word : 0);

    size_t first_three = 0;
    size_t finished = 0;
    int terminal = 0;
    int terminals = 0;
    double finished_tag = 0.0;
    std::vector<double> tags(80);
    for (size_t chunk = 0; (chunk + 1) * 80 <= audio.size(); ++chunk) {
        // The first sample's tag names the chunk; the others differ.
        tags[0] = base_tag + double(chunk);
        for (size_t i = 1; i < tags.size(); ++i) tags[i] = tags[0] + 0.25;
        const int r = dec.work(audio.data() + chunk * 80, tags.data(), 80);
        const size_t end = (chunk + 1) * 80;
        if (r == 3 && first_three == 0) first_three = end;
        if (r == 1 || r == -1) {
            ++terminals;
            terminal = r;
            finished = end;
            finished_tag = dec.frequency_tag();
            EXPECT_EQ(finished_tag, tags[0]);
        }
    }

    EXPECT_GE(first_three, phasing_end);
    EXPECT_LE(first_three, phasing_end + latency_samples);
    EXPECT_EQ(terminals, 1);
    EXPECT_EQ(terminal, c.result);
    EXPECT_GE(finished, call_end);
    EXPECT_LE(finished, call_end + end_slack);
    EXPECT_EQ(dec.receive_time(), 1'700'000'000.0);

    ASSERT_FALSE(dec.log_queue.empty());
    EXPECT_EQ(dec.log_queue.front().rfind("[FRQ 7.07", 0), 0u) << dec.log_queue.front();
    if (c.result != 1) return;
    EXPECT_EQ(dec.call().kind, c.kind);
    EXPECT_EQ(dec.call().destination_address, c.to);
    EXPECT_EQ(dec.call().source_address, c.from);
    EXPECT_EQ(dec.call().category, 100);
    EXPECT_EQ(dec.call().closing, c.closing);
    EXPECT_EQ(dec.call().page_text, c.page_text);
    if (c.kind == 121 || c.kind == 122 || c.kind == 110) {
        // The same fields as the word-level run.
        EXPECT_EQ(dec.call().position_values, reference.call().position_values);
        EXPECT_EQ(dec.call().position_status, reference.call().position_status);
        EXPECT_EQ(dec.call().last_called_id, reference.call().last_called_id);
        EXPECT_EQ(dec.call().firmware_version, reference.call().firmware_version);
    }
}

INSTANTIATE_TEST_SUITE_P(EncoderCalls, Loopback, ::testing::ValuesIn(encoder_calls()), case_name);

TEST_F(SelcallTest, BrokenSamplesBeforeACallDoNotStopTheDecoder) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    ASSERT_EQ(gen.encode_selcall(dots_ms, 1234, 5678), 0);
    std::vector<float> audio(4000, 0.0f);
    for (size_t i = 0; i < 400; ++i) {
        const float broken[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f};
        audio[1000 + i] = broken[i % 4];
    }
    const std::vector<float> call = drain_audio(gen);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 8 * samples_per_word, 0.0f);
    ccir493_4_decoder dec;
    dec.init(base_tag, 0, 8000.0f, 80, 0, 0);
    const std::vector<double> tags(80, base_tag);
    int calls = 0;
    for (size_t i = 0; i + 80 <= audio.size(); i += 80) {
        if (dec.work(audio.data() + i, tags.data(), 80) == 1) ++calls;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dec.call().source_address, "5678");
}

// A clean call on a mistuned channel is decoded wherever its first symbol
// falls against the decoder's window grid, from a fresh decoder and a
// half-second dot pattern: the tones must be found and the timing must not
// settle on the symbol transitions.
class MistunedCall : public SelcallTest, public ::testing::WithParamInterface<int> {};

TEST_P(MistunedCall, DecodedAtEverySymbolStart) {
    const float offset_hz = float(GetParam());
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f + offset_hz, 1700.0f + offset_hz, 8000.0f, 1.0f);
    ASSERT_EQ(gen.encode_selcall(dots_ms, 1234, 5678), 0);
    const std::vector<float> call = drain_audio(gen);
    const std::vector<double> tags(80, base_tag);
    std::vector<int> missed;
    for (size_t start = 0; start < samples_per_word / 10; ++start) {
        std::vector<float> audio(lead_samples + start, 0.0f);
        audio.insert(audio.end(), call.begin(), call.end());
        audio.resize(audio.size() + 8 * samples_per_word, 0.0f);
        ccir493_4_decoder dec;
        dec.init(base_tag, 0, 8000.0f, 80, 0, 0);
        int calls = 0;
        bool right = false;
        for (size_t i = 0; i + 80 <= audio.size(); i += 80) {
            if (dec.work(audio.data() + i, tags.data(), 80) != 1) continue;
            ++calls;
            right = dec.call().destination_address == "1234" &&
                    dec.call().source_address == "5678" && dec.call().kind == 120;
        }
        if (calls != 1 || !right) missed.push_back(int(start));
        bus::drain(mailbox::log);
    }
    EXPECT_TRUE(missed.empty()) << "missed starts " << ::testing::PrintToString(missed);
}

INSTANTIATE_TEST_SUITE_P(ToneOffsets, MistunedCall, ::testing::Values(-80, -40, 0, 10, 40, 80),
                         [](const ::testing::TestParamInfo<int>& info) {
                             if (info.param == 0) return std::string("on_tune");
                             return (info.param < 0 ? "minus_" : "plus_") +
                                    std::to_string(std::abs(info.param)) + "_hz";
                         });

}  // namespace
