// The 110A receiver's symbol-level blocks and decision helpers: the
// decision-feedback equaliser, carrier tracking (EKF), lock and coherence
// monitor, carrier check, cycle-slip detector, the preamble, 75 bps and
// end-of-message decisions and the preamble count-down check.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "log_lines.h"
#include "ms110a/carrier_tracking.h"
#include "ms110a/dfe.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/symbols.h"

namespace {

using cf = std::complex<float>;
constexpr float pi = std::numbers::pi_v<float>;

// --- Decision-feedback equaliser ---

// Symbol-spaced channel 1.0, 0.4, 0.2 seen at two samples per symbol (the
// in-between samples carry the mean of their neighbours), with a little
// noise. The equaliser is trained to give symbol n - 4 when sample n is the
// newest.
struct static_channel {
    std::mt19937 rng{7};
    std::normal_distribution<float> noise{0.0f, 0.005f};
    std::vector<cf> sent;
    cf previous = 0.0f;

    cf next_output() {
        sent.push_back(ms110a_point(static_cast<int>(rng() & 7)));
        const size_t n = sent.size();
        cf c = sent[n - 1];
        if (n >= 2) c += 0.4f * sent[n - 2];
        if (n >= 3) c += 0.2f * sent[n - 3];
        return c + cf(noise(rng), noise(rng));
    }
};

TEST(Ms110aDfe, LearnsAMildStaticChannel) {
    ms110a_dfe dfe(20);
    static_channel channel;
    constexpr size_t delay = 4;
    double error_power = 0.0;
    int measured = 0;
    for (int n = 0; n < 1500; ++n) {
        const cf c = channel.next_output();
        dfe.push(0.5f * (channel.previous + c));
        dfe.push(c);
        channel.previous = c;
        const cf y = dfe.execute();
        if (channel.sent.size() <= delay) continue;
        const cf d = channel.sent[channel.sent.size() - 1 - delay];
        if (n >= 1000) {
            error_power += std::norm(y - d);
            ++measured;
        }
        dfe.update(d, y);
    }
    const double mse_db = 10.0 * std::log10(error_power / measured);
    EXPECT_LT(mse_db, -20.0);
    EXPECT_EQ(dfe.update_count(), 1500u - delay);
    EXPECT_NEAR(dfe.amplitude(), 1.0f, 0.1f);
}

TEST(Ms110aDfe, FeedbackStaysInertBeforeThirtyUpdates) {
    // Until 30 updates the feedback taps stay at zero; then they move.
    ms110a_dfe dfe(20);
    static_channel channel;
    for (unsigned n = 0; n < 200; ++n) {
        const cf c = channel.next_output();
        dfe.push(0.5f * (channel.previous + c));
        dfe.push(c);
        channel.previous = c;
        const cf y = dfe.execute();
        if (n <= ms110a_dfe::feedback_start) {
            for (const cf& w : dfe.feedback_weights()) EXPECT_EQ(w, cf(0.0f)) << "update " << n;
        }
        dfe.update(channel.sent.back(), y);
    }
    float feedback_energy = 0.0f;
    for (const cf& w : dfe.feedback_weights()) feedback_energy += std::norm(w);
    EXPECT_GT(feedback_energy, 0.0f);
    EXPECT_EQ(dfe.update_count(), 200u);
}

TEST(Ms110aDfe, DecidedSymbolsCancelALongEcho) {
    // A symbol-spaced echo of half the amplitude 7 symbols late, beyond the
    // part of the feed-forward ring behind the output: trained on the first
    // 300 symbols, then fed only decisions, the feedback section keeps the
    // output clean.
    ms110a_dfe dfe(20);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<cf> sent;
    constexpr size_t echo = 7, delay = 5;
    int wrong = 0;
    for (int n = 0; n < 2000; ++n) {
        sent.push_back(ms110a_point(static_cast<int>(rng() & 7)));
        cf c = sent.back();
        if (sent.size() > echo) c += 0.5f * sent[sent.size() - 1 - echo];
        dfe.push(c + cf(noise(rng), noise(rng)));
        dfe.push(c + cf(noise(rng), noise(rng)));
        const cf y = dfe.execute();
        if (sent.size() <= delay) continue;
        const cf d = sent[sent.size() - 1 - delay];
        if (n < 300) {
            dfe.update(d, y);
            continue;
        }
        const float sector = pi / 4.0f;
        const cf decision = std::polar(1.0f, sector * std::round(std::arg(y) / sector));
        if (std::abs(decision - d) > 0.1f) ++wrong;
        if (n % 3 == 0)
            dfe.update(decision, y);
        else
            dfe.decide(decision);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Ms110aDfe, ResetRestoresTheCentreTap) {
    ms110a_dfe dfe(20);
    for (int i = 0; i < 40; ++i) {
        dfe.push(cf(1.0f, 0.5f));
        dfe.update(cf(0.0f, 1.0f), dfe.execute());
    }
    dfe.reset();
    EXPECT_EQ(dfe.update_count(), 0u);
    EXPECT_EQ(dfe.amplitude(), 1.0f);
    for (unsigned k = 0; k < 20; ++k) EXPECT_EQ(dfe.feedforward_weights()[k], cf(k == 10 ? 1.0f : 0.0f));
    // The centre tap is the sample pushed 9 pushes before the newest.
    for (int i = 0; i < 20; ++i) dfe.push(cf(static_cast<float>(i), 0.0f));
    EXPECT_EQ(dfe.execute(), cf(10.0f, 0.0f));
}

// --- Carrier tracking ---

TEST(Ms110aEkf, FrequencyStaysWithinTwentyFiveHertz) {
    ms110a_ekf ekf;
    ekf.start(0.3f, 0.2f);
    EXPECT_FLOAT_EQ(ekf.frequency(), ms110a_ekf::frequency_limit);
    EXPECT_FLOAT_EQ(ekf.phase(), 0.3f);
    EXPECT_FALSE(ekf.tracking());
    ekf.start(0.0f, -1.0f);
    EXPECT_FLOAT_EQ(ekf.frequency(), -ms110a_ekf::frequency_limit);
    // Large errors of either sign, acquisition and tracking alike.
    for (bool tracking : {false, true}) {
        ekf.set_tracking(tracking);
        for (int i = 0; i < 5000; ++i) {
            ekf.update(i < 2500 ? 1.5f : -1.5f);
            ASSERT_LE(std::fabs(ekf.frequency()), ms110a_ekf::frequency_limit);
            ASSERT_LE(std::fabs(ekf.phase()), pi + 1e-5f);
        }
    }
}

TEST(Ms110aEkf, TracksACarrierOffset) {
    // A 10 Hz offset is 0.02618 rad per symbol; the measurement is the
    // phase of the symbol against the oscillator's prediction.
    const double true_w = 2.0 * std::numbers::pi * 10.0 / 2400.0;
    ms110a_ekf ekf;
    ekf.start(0.0f, 0.0f);
    double theta = 0.5;
    for (int n = 0; n < 4000; ++n) {
        if (n == 350) ekf.set_tracking(true);
        theta += true_w;
        const double predicted = ekf.phase() + ekf.frequency();
        const float e = static_cast<float>(std::remainder(theta - predicted, 2.0 * std::numbers::pi));
        ekf.update(e);
    }
    EXPECT_NEAR(ekf.frequency(), true_w, 2e-4);
    EXPECT_NEAR(std::remainder(theta - ekf.phase(), 2.0 * std::numbers::pi), 0.0, 0.02);
}

TEST(Ms110aEkf, CovarianceReturnsToItsStartBeyondItsLimits) {
    ms110a_ekf ekf;
    ekf.start(0.0f, 0.0f);
    ekf.update(0.0f);
    EXPECT_LT(ekf.p00(), ms110a_ekf::initial_p00);
    for (int i = 0; i < 20; ++i) ekf.inflate();
    ekf.update(0.0f);
    EXPECT_FLOAT_EQ(ekf.p00(), ms110a_ekf::initial_p00);
    EXPECT_FLOAT_EQ(ekf.p11(), ms110a_ekf::initial_p11);
    EXPECT_EQ(ekf.p01(), 0.0f);
    EXPECT_EQ(ekf.p10(), 0.0f);
}

TEST(Ms110aLockMonitor, DeclaresLockAfterMoreThan350Symbols) {
    ms110a_lock_monitor lock;
    for (uint32_t n = 1; n <= 400; ++n) {
        const bool just_locked = lock.update(1.0f, 0.0f);
        ASSERT_EQ(just_locked, n == 351) << n;
    }
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(lock.lock_symbol(), 351u);
    EXPECT_FLOAT_EQ(lock.metric(), 1.0f);

    // A noisy lock: the metric stays below 0.65, no lock.
    ms110a_lock_monitor weak;
    for (int n = 0; n < 2000; ++n) EXPECT_FALSE(weak.update(1.0f, 1.0f));
    EXPECT_NEAR(weak.metric(), std::cos(1.0f), 1e-3f);
}

TEST(Ms110aLockMonitor, CoherenceIsLostOnThe720thLowSymbol) {
    ms110a_lock_monitor lock;
    for (int n = 0; n < 400; ++n) lock.update(1.0f, 0.0f);
    lock.arm();
    // Feed silence; count the symbols after which the coherence is low.
    auto run_until_lost = [&](uint32_t limit) {
        uint32_t low = 0;
        for (uint32_t n = 0; n < limit && !lock.lost(); ++n) {
            lock.update(0.0f, 0.0f);
            if (lock.coherence() < ms110a_lock_monitor::coherence_threshold) ++low;
            if (low == 719) {
                EXPECT_FALSE(lock.lost());
            }
        }
        return low;
    };
    // One strong symbol in the middle of the run restarts the count.
    run_until_lost(500);
    EXPECT_FALSE(lock.lost());
    lock.update(200.0f, 0.0f);
    EXPECT_EQ(lock.low_coherence_count(), 0u);
    const uint32_t low = run_until_lost(5000);
    EXPECT_TRUE(lock.lost());
    EXPECT_EQ(low, ms110a_lock_monitor::coherence_run);
    EXPECT_EQ(lock.low_coherence_count(), ms110a_lock_monitor::coherence_run);

    // Not armed: never lost.
    ms110a_lock_monitor unarmed;
    for (int n = 0; n < 3000; ++n) unarmed.update(0.0f, 0.0f);
    EXPECT_FALSE(unarmed.lost());
}

TEST(Ms110aCarrierCheck, ConstantFrequencyNeverFailsAndGivesTheError) {
    ms110a_carrier_check check;
    const float f = 2.0f * pi * 7.5f / 4800.0f;   // 7.5 Hz
    for (int n = 1; n <= 9600; ++n) ASSERT_FALSE(check.check(f)) << n;
    EXPECT_NEAR(check.last_spread(), 0.0f, 1e-6f);
    EXPECT_NEAR(check.frequency_error_hz(), 7.5f, 1e-3f);
}

TEST(Ms110aCarrierCheck, SpreadIsCheckedEvery150Symbols) {
    // Alternating +-0.03 rad/sample: each 150 values add 0.135 to the
    // spread, which passes 2.0 at the 15th check (2250 values).
    ms110a_carrier_check check;
    ms110a_log_lines log;
    int failed_at = 0;
    for (int n = 1; n <= 3000 && failed_at == 0; ++n)
        if (check.check(n % 2 ? 0.03f : -0.03f)) failed_at = n;
    const std::string printed = log.take();
    EXPECT_EQ(failed_at, 2250);
    EXPECT_EQ(printed.rfind("[DEBUG] carrier variance = 2.02", 0), 0u) << printed;
    check.reset();
    for (int n = 1; n <= 2000; ++n) EXPECT_FALSE(check.check(n % 2 ? 0.03f : -0.03f));
}

TEST(Ms110aSlipDetector, TwoConsecutiveRotatedProbesGiveOneCorrection) {
    const struct {
        int known;
        int evaluation;
    } counts[] = {{3, 4}, {7, 4}, {16, 8}, {20, 10}, {22, 10}, {40, 10}};
    ms110a_slip_detector slip;
    for (const auto& c : counts) {
        slip.start_probe(c.known);
        EXPECT_EQ(slip.evaluation_count(), c.evaluation) << c.known;
    }

    auto probe = [&](float degrees, float amplitude) {
        slip.start_probe(16);
        bool due = false;
        for (int i = 0; i < 8; ++i) due = slip.add(std::polar(amplitude, degrees * pi / 180.0f));
        EXPECT_TRUE(due);
        return slip.evaluate();
    };
    ms110a_log_lines log;
    EXPECT_EQ(probe(45.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(probe(45.0f, 1.0f), pi / 4.0f);
    EXPECT_EQ(probe(45.0f, 1.0f), 0.0f);   // the estimate restarts after a correction
    EXPECT_EQ(log.take(), "[DEBUG] *** CYCLE SLIP: 45.0 deg (0.785 rad, +1 sectors, residual=0.000) ***\n");

    slip.clear();
    EXPECT_FLOAT_EQ(probe(-44.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(probe(-46.0f, 1.0f), -pi / 4.0f);   // within the residual
    slip.clear();
    EXPECT_EQ(probe(45.0f, 1.0f), 0.0f);
    EXPECT_EQ(probe(0.0f, 1.0f), 0.0f);    // a single rotated probe
    EXPECT_EQ(probe(45.0f, 1.0f), 0.0f);
    EXPECT_EQ(probe(45.0f, 0.5f), 0.0f);   // too weak to trust
    EXPECT_EQ(probe(45.0f, 1.0f), 0.0f);
    EXPECT_EQ(probe(30.0f, 1.0f), 0.0f);   // not a whole sector
    EXPECT_EQ(probe(90.0f, 1.0f), 0.0f);   // two sectors are not taken for a slip
    EXPECT_EQ(probe(90.0f, 1.0f), 0.0f);
    EXPECT_EQ(log.take(), "[DEBUG] *** CYCLE SLIP: -45.0 deg (-0.785 rad, -1 sectors, residual=0.017) ***\n");
}

// --- Decisions ---

TEST(Ms110aReceiverDecisions, PreambleSymbolIsTheBestMatchingPattern) {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    for (int value = 0; value < 8; ++value) {
        const cf rotation = std::polar(1.0f, 0.7f * value);   // the decision ignores the phase
        cf y[32];
        for (int j = 0; j < 32; ++j)
            y[j] = rotation * ms110a_point(ms110a_pattern_symbol(value, j)) + cf(noise(rng), noise(rng));
        EXPECT_EQ(mil_std_188_110a_decoder::decide_preamble_symbol(y), value);
    }
    const cf silence[32] = {};
    EXPECT_EQ(mil_std_188_110a_decoder::decide_preamble_symbol(silence), 0);
}

TEST(Ms110aReceiverDecisions, Walsh75ChoosesFromTheRightSet) {
    const int normal[4][4] = {{0, 0, 0, 0}, {0, 4, 0, 4}, {0, 0, 4, 4}, {0, 4, 4, 0}};
    const int exceptional[4][8] = {
        {0, 0, 0, 0, 4, 4, 4, 4}, {0, 4, 0, 4, 4, 0, 4, 0}, {0, 0, 4, 4, 4, 4, 0, 0}, {0, 4, 4, 0, 4, 0, 0, 4}};
    for (bool set : {false, true}) {
        for (int i = 0; i < 4; ++i) {
            int chips[32];
            for (int j = 0; j < 32; ++j) chips[j] = set ? exceptional[i][j % 8] : normal[i][j % 4];
            int errors = -1;
            EXPECT_EQ(mil_std_188_110a_decoder::decide_walsh_75(set, chips, errors), i);
            EXPECT_EQ(errors, 0);
            for (int j : {1, 6, 11, 20, 31}) chips[j] ^= 4;
            EXPECT_EQ(mil_std_188_110a_decoder::decide_walsh_75(set, chips, errors), i);
            EXPECT_EQ(errors, 5);
        }
    }
    // Exceptional symbol 1 read against the normal set is no match at all:
    // every score is 0, so index 0 wins with 16 disagreeing chips.
    int chips[32];
    for (int j = 0; j < 32; ++j) chips[j] = exceptional[1][j % 8];
    int errors = 0;
    EXPECT_EQ(mil_std_188_110a_decoder::decide_walsh_75(false, chips, errors), 0);
    EXPECT_EQ(errors, 16);
}

TEST(Ms110aReceiverDecisions, OnlyTheExactEndOfMessagePatternMatches) {
    const uint8_t exact[4] = {0x4B, 0x65, 0xA5, 0xB2};
    const uint8_t ascii[4] = {'K', 'e', '%', '2'};   // two wrong bits
    const uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_TRUE(mil_std_188_110a_decoder::eom_match(exact));
    for (int bit = 0; bit < 32; ++bit) {
        uint8_t one_wrong[4] = {0x4B, 0x65, 0xA5, 0xB2};
        one_wrong[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(mil_std_188_110a_decoder::eom_match(one_wrong)) << bit;
    }
    EXPECT_FALSE(mil_std_188_110a_decoder::eom_match(ascii));
    EXPECT_FALSE(mil_std_188_110a_decoder::eom_match(zeros));
}

TEST(Ms110aReceiverDecisions, CountDownCheck) {
    const struct {
        std::vector<int> counts;
        int expected;
    } cases[] = {
        {{2, 1}, -1},
        {{1, 0}, 0},                        // a short preamble from its second superframe
        {{3, 2}, -1},
        {{2, 1, 0}, 0},                     // a short preamble from its first superframe
        {{15, 14, 13}, -1},                 // a long one, still counting
        {{5, 4, 9, 2, 1, 0}, 0},            // a wrong count before the end
        {{2, 5, 0}, 0},                     // a short preamble with one misread count
        {{2, 1, 6}, 0},                     // ... the last one misread
        {{9, 1, 0}, 0},                     // ... the first one misread
        {{7, 9, 0}, -1},                    // two misread: not yet
        {{4, 3, 9}, -1},                    // a long one, one count misread before the end
        {{6, 5, 4, 3, 2, 9, 0}, 0},         // one wrong count in seven is tolerated
        {{6, 5, 4, 3, 9, 9, 0}, -1},        // two are not
        {{22, 22, 22, 22}, -1},             // no count-down at all
    };
    for (const auto& c : cases) {
        mil_std_188_110a_decoder decoder;
        EXPECT_EQ(decoder.check_sequence(c.counts), c.expected) << testing::PrintToString(c.counts);
    }
    // Frame by frame through a long preamble seen from its fifth superframe.
    mil_std_188_110a_decoder decoder;
    std::vector<int> counts;
    for (int count = 18; count >= 0; --count) {
        counts.push_back(count);
        EXPECT_EQ(decoder.check_sequence(counts), count == 0 ? 0 : -1) << count;
    }
}

}  // namespace
