// CCIR 493-4 receiver under impulsive noise: a static crash over one copy of
// a character is what the direct and delayed copies are sent for. The
// character must come from the other copy, and no burst may make the call
// name another station.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decoder_test_util.h"

using namespace selcall_test;

namespace {

constexpr unsigned int dots_ms = 500;
constexpr size_t dot_words = 5;
constexpr size_t phasing_words = 12;
constexpr size_t samples_per_word = 800;
constexpr size_t samples_per_bit = 80;
// The generator delays its audio by half its shaping filter.
constexpr size_t generator_delay = 160;
// A selective call between four-digit addresses: seven characters, each in a
// direct and a delayed copy, in nine pairs.
constexpr size_t paired_words = 18;

// One burst of Gaussian noise `level_db` above the call's power (its 3 kHz
// share, as the SNR) over `length` samples from `start` samples into word
// `word` of the paired section.
struct burst {
    size_t word = 0;
    size_t start = 0;
    size_t length = samples_per_word;
    double level_db = 20.0;
};

// "kind to<from" of every call the decoder accepted from a selective call
// `to` <- `from` at `snr_db` in white noise with `hit` over it, after 0.5 to
// 1 s of noise drawn from `seed` and followed by 2 s of it.
std::vector<std::string> decode_with_burst(unsigned to, unsigned from, double snr_db,
                                           const burst& hit, unsigned seed) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    EXPECT_EQ(gen.encode_selcall(dots_ms, to, from), 0);
    const std::vector<float> call = drain_audio(gen);
    const double power = mean_power(call);

    std::mt19937 rng(seed);
    const size_t lead = 4000 + rng() % 4000;
    std::vector<float> audio(lead, 0.0f);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 16000, 0.0f);
    std::normal_distribution<float> noise(0.0f, float(noise_sigma(power, snr_db)));
    for (auto& x : audio) x += noise(rng);
    std::normal_distribution<float> static_crash(0.0f, float(noise_sigma(power, -hit.level_db)));
    const size_t from_sample = lead + generator_delay +
                               samples_per_word * (dot_words + phasing_words + hit.word) + hit.start;
    for (size_t i = from_sample; i < from_sample + hit.length && i < audio.size(); ++i) {
        audio[i] += static_crash(rng);
    }

    return accepted_calls(audio);
}

std::string selective(unsigned to, unsigned from) {
    char text[32];
    std::snprintf(text, sizeof text, "120 %04u<%04u", to, from);
    return text;
}

// Words of the paired section: the direct copy of character j is word 2j,
// its delayed copy word 2(j + 2) + 1.
size_t direct_word(size_t character) { return 2 * character; }
size_t delayed_word(size_t character) { return 2 * (character + 2) + 1; }

struct copy_case {
    const char* name;
    size_t character;  // 1 and 2: called address, 4 and 5: calling address
    bool direct;
};

void PrintTo(const copy_case& c, std::ostream* os) { *os << c.name; }

class StaticCrashOverOneCopy : public SelcallTest,
                               public ::testing::WithParamInterface<copy_case> {};

// 7927 <- 2934 was accepted as 7990 <- 2934: the burst over the direct copy
// of 27 outweighed its clean delayed copy.
TEST_P(StaticCrashOverOneCopy, CallIsReadFromTheOtherCopy) {
    const copy_case& c = GetParam();
    burst hit;
    hit.word = c.direct ? direct_word(c.character) : delayed_word(c.character);
    hit.length = samples_per_word;
    hit.level_db = 20.0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<std::string> got = decode_with_burst(7927, 2934, 10.0, hit, seed);
        EXPECT_EQ(got, std::vector<std::string>{selective(7927, 2934)}) << "noise seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AddressCharacters, StaticCrashOverOneCopy,
    ::testing::Values(copy_case{"called_79_direct", 1, true},
                      copy_case{"called_79_delayed", 1, false},
                      copy_case{"called_27_direct", 2, true},
                      copy_case{"called_27_delayed", 2, false},
                      copy_case{"calling_29_direct", 4, true},
                      copy_case{"calling_29_delayed", 4, false},
                      copy_case{"calling_34_direct", 5, true},
                      copy_case{"calling_34_delayed", 5, false}),
    [](const ::testing::TestParamInfo<copy_case>& info) { return std::string(info.param.name); });

struct sweep_case {
    const char* name;
    double snr_db;
    size_t length;
    double level_db;
};

void PrintTo(const sweep_case& c, std::ostream* os) { *os << c.name; }

class StaticCrashOverEveryWord : public SelcallTest,
                                 public ::testing::WithParamInterface<sweep_case> {};

// Every word of the paired section in turn, format, addresses, category
// and end of sequence alike; a short burst sits at another place in each
// word.
TEST_P(StaticCrashOverEveryWord, CallIsDecodedRight) {
    const sweep_case& c = GetParam();
    std::mt19937 draw(11);
    for (size_t word = 0; word < paired_words; ++word) {
        const unsigned to = draw() % 10000;
        const unsigned from = draw() % 10000;
        burst hit;
        hit.word = word;
        hit.length = c.length;
        hit.level_db = c.level_db;
        hit.start = c.length < samples_per_word
                        ? (word * 3 * samples_per_bit) % (samples_per_word - c.length + 1)
                        : 0;
        const std::vector<std::string> got =
            decode_with_burst(to, from, c.snr_db, hit, unsigned(100 + word));
        EXPECT_EQ(got, std::vector<std::string>{selective(to, from)})
            << "burst over word " << word << " from sample " << hit.start;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, StaticCrashOverEveryWord,
    ::testing::Values(sweep_case{"plus10dB_100ms_plus15dB", 10.0, 800, 15.0},
                      sweep_case{"plus10dB_100ms_plus20dB", 10.0, 800, 20.0},
                      sweep_case{"plus10dB_100ms_plus26dB", 10.0, 800, 26.0},
                      sweep_case{"plus10dB_20ms_plus26dB", 10.0, 160, 26.0},
                      sweep_case{"plus20dB_100ms_plus26dB", 20.0, 800, 26.0},
                      sweep_case{"plus20dB_20ms_plus20dB", 20.0, 160, 20.0},
                      sweep_case{"plus0dB_100ms_plus20dB", 0.0, 800, 20.0}),
    [](const ::testing::TestParamInfo<sweep_case>& info) { return std::string(info.param.name); });

}  // namespace
