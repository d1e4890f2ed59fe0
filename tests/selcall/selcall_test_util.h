#pragma once
// Helpers for the selective-call codec tests.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_encoder.h"

namespace selcall_test {

// The symbol a transmit-form word stands for, or -1 for a word outside the
// code table (dots, raw tone words).
inline int symbol_of(int32_t word) {
    for (int v = 0; v < selcall::symbol_count; ++v) {
        if (selcall::ccir493_4_code_table[v] == word) return v;
    }
    return -1;
}

inline std::vector<int32_t> queued(const ccir493_4_encoder& gen) {
    return {gen.queued_words().begin(), gen.queued_words().end()};
}

// The queued words after `dot_words` dot words and the phasing sequence,
// as symbols. Fails the test when the call does not start that way.
inline std::vector<int> call_symbols(const ccir493_4_encoder& gen, size_t dot_words) {
    const std::vector<int32_t> words = queued(gen);
    std::vector<int> out;
    if (words.size() < dot_words + 12) {
        ADD_FAILURE() << "only " << words.size() << " words queued";
        return out;
    }
    for (size_t i = 0; i < dot_words; ++i) EXPECT_EQ(words[i], 341) << "dot word " << i;
    const int phasing[12] = {125, 109, 125, 108, 125, 107, 125, 106, 125, 105, 125, 104};
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(symbol_of(words[dot_words + i]), phasing[i]) << "phasing word " << i;
    }
    for (size_t i = dot_words + 12; i < words.size(); ++i) out.push_back(symbol_of(words[i]));
    return out;
}

inline std::vector<std::string> log_lines(ccir493_4_encoder& gen) {
    std::vector<std::string> out(gen.log_queue.begin(), gen.log_queue.end());
    gen.log_queue.clear();
    return out;
}

inline std::vector<std::string> take_log_mailbox() {
    std::vector<std::string> out;
    std::string line;
    while (!mailbox::log.empty()) {
        mailbox::log.get(line);
        out.push_back(line);
    }
    return out;
}

// Power of one frequency over a block (Goertzel recursion).
inline double goertzel(const float* x, size_t n, double hz, double fs) {
    const double w = 2.0 * std::numbers::pi * hz / fs;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double s = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Pulls every sample of what is queued, in 8000-sample blocks, and returns
// them with the size of each block.
inline std::vector<float> drain_audio(ccir493_4_encoder& gen, std::vector<int>* blocks = nullptr) {
    std::vector<float> audio;
    std::vector<float> block(8000);
    for (;;) {
        const int n = gen.work(block.data(), 8000);
        if (blocks) blocks->push_back(n);
        if (n <= 0) break;
        audio.insert(audio.end(), block.begin(), block.begin() + n);
    }
    return audio;
}

// Log mailbox drained before and after, with a fixed engine clock.
class SelcallTest : public ::testing::Test {
protected:
    void SetUp() override { bus::drain(mailbox::log); }
    void TearDown() override { bus::drain(mailbox::log); }

    bus::manual_clock clock;
    bus::scoped_clock use_clock{clock};
};

// A CCIR 493-4 call generator as the modem sets it up, call logging on.
class CallGeneratorTest : public SelcallTest {
protected:
    void SetUp() override {
        SelcallTest::SetUp();
        gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
        gen.call_logging = true;
    }
    ccir493_4_encoder gen;
};

}  // namespace selcall_test
