// CCIR 493-4 receiver at the edge of its sensitivity: calls in white noise
// that an earlier receiver accepted with another caller, called station or
// kind must now be decoded right or not at all.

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

struct weak_call_outcome {
    std::string sent;
    std::vector<std::string> accepted;  // "kind to<from" of every call accepted
};

// A selective call (even seeds) or an open page (odd seeds) between
// addresses drawn from `seed`, after 0.5 to 1 s of noise and followed by
// 2 s of it, at `snr_db` in 3 kHz (white noise up to 4 kHz, 3/4 of it in
// 3 kHz), through a fresh decoder in 80-sample chunks.
weak_call_outcome weak_call(unsigned seed, double snr_db) {
    std::mt19937 rng(seed);
    const unsigned to = rng() % 10000;
    const unsigned from = rng() % 10000;
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    const bool page = seed % 2 == 1;
    if (page) {
        gen.encode_open_pagecall(500, to, from, "QRV", 3);
    } else {
        gen.encode_selcall(500, to, from);
    }
    const std::vector<float> call = drain_audio(gen);
    std::normal_distribution<float> noise(0.0f, float(noise_sigma(mean_power(call), snr_db)));
    std::vector<float> audio(4000 + rng() % 4000, 0.0f);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 16000, 0.0f);
    for (auto& x : audio) x += noise(rng);

    weak_call_outcome out;
    char text[48];
    std::snprintf(text, sizeof text, "%d %04u<%04u", page ? 116 : 120, to, from);
    out.sent = text;
    out.accepted = accepted_calls(audio);
    return out;
}

struct weak_case {
    unsigned seed;
    double snr_db;
    const char* misread;  // what the earlier receiver accepted
};

void PrintTo(const weak_case& c, std::ostream* os) {
    *os << "seed " << c.seed << " at " << c.snr_db << " dB";
}

class WeakSignal : public SelcallTest, public ::testing::WithParamInterface<weak_case> {};

TEST_P(WeakSignal, CallIsDecodedRightOrNotAtAll) {
    const weak_case& c = GetParam();
    const weak_call_outcome got = weak_call(c.seed, c.snr_db);
    for (const std::string& call : got.accepted) {
        EXPECT_EQ(call, got.sent) << "seed " << c.seed << " at " << c.snr_db
                                  << " dB, once accepted as " << c.misread;
    }
}

// Each was accepted wrong by the receiver before its symbol timing settled
// over more symbols and before a character needed both copies to lean to
// it: the shared weak bit of both copies tipped the weighing.
INSTANTIATE_TEST_SUITE_P(
    Misreads, WeakSignal,
    ::testing::Values(
        // A selective call taken as an open page: the end-of-sequence
        // symbol 117 read as 116 from two failed copies.
        weak_case{4638, -9.0, "116 8463<6552"}));

}  // namespace

namespace {

// A call from 0398 whose two copies of 98 both pass their check as 42: the
// two bits in which the words differ (bits 3 and 6) carry both tones in
// each copy, the tone of 42 stronger by `lean` of their sum. 0398 was once
// accepted as 0342, both copies passing as 42, and again with the tones at
// 45 and 55 % (a lean of 0.1), which is how the wrong addresses at the edge
// of sensitivity come: the same double error in both copies. A reading that
// rests on bits whose tones are nearly equal is no reading, however clean
// the rest of the call; the tone of 42 in those bits also breaks the phase
// that the neighbouring bits carry on from 98.
std::vector<std::string> both_copies_leaning(double lean, double snr_db) {
    const auto render = [](unsigned from) {
        ccir493_4_encoder gen;
        gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
        gen.encode_selcall(500, 7111, from);
        return drain_audio(gen);
    };
    const std::vector<float> sent = render(398);
    const std::vector<float> other = render(342);
    std::vector<float> call = sent;
    // Paired words after five dot words and twelve of phasing; 98 is
    // character 5: direct word 10, delayed word 15. The audio is delayed
    // by 160 samples.
    for (const size_t word : {size_t(5 + 12 + 10), size_t(5 + 12 + 15)}) {
        for (const size_t bit : {size_t(3), size_t(6)}) {
            const size_t from = 160 + word * 800 + bit * 80;
            for (size_t i = from; i < from + 80; ++i) {
                call[i] = float((0.5 - lean / 2) * sent[i] + (0.5 + lean / 2) * other[i]);
            }
        }
    }
    std::mt19937 rng(398);
    std::normal_distribution<float> noise(0.0f, float(noise_sigma(mean_power(sent), snr_db)));
    std::vector<float> audio(4321, 0.0f);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 16000, 0.0f);
    for (auto& x : audio) x += noise(rng);
    return accepted_calls(audio);
}

class BothCopiesLeaning : public SelcallTest, public ::testing::WithParamInterface<double> {};

TEST_P(BothCopiesLeaning, GiveNoOtherAddress) {
    for (const double lean : {0.02, 0.05, 0.1}) {
        for (const std::string& call : both_copies_leaning(lean, GetParam())) {
            EXPECT_EQ(call, "120 7111<0398") << "bits leaning " << lean << " at " << GetParam()
                                         << " dB";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CallLevels, BothCopiesLeaning, ::testing::Values(30.0, 20.0, 10.0));

}  // namespace
