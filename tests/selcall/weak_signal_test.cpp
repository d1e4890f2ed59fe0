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

#include "selcall_test_util.h"
#include "selcall/ccir493_4_decoder.h"
#include "selcall/privacy_hash.h"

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
    double power = 0.0;
    for (const float x : call) power += double(x) * double(x);
    power /= double(call.size());
    std::normal_distribution<float> noise(
        0.0f, float(std::sqrt(power / std::pow(10.0, snr_db / 10.0) / 0.75)));
    std::vector<float> audio(4000 + rng() % 4000, 0.0f);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 16000, 0.0f);
    for (auto& x : audio) x += noise(rng);

    weak_call_outcome out;
    char text[48];
    std::snprintf(text, sizeof text, "%d %04u<%04u", page ? 116 : 120, to, from);
    out.sent = text;
    ccir493_4_decoder dec;
    dec.init(7073000.0, 0, 8000.0f, 80, selcall::privacy_hash_param_a,
             selcall::privacy_hash_param_b);
    const std::vector<double> tags(80, 7073000.0);
    for (size_t i = 0; i + 80 <= audio.size(); i += 80) {
        if (dec.work(audio.data() + i, tags.data(), 80) != 1) continue;
        const ccir493_4_call& got = dec.call();
        out.accepted.push_back(std::to_string(got.kind) + " " + got.destination_address + "<" +
                               got.source_address);
    }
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
