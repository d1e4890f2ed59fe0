#include "ms110a/soft_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
constexpr int polynomial_133 = 0x6d;   // newest bit in bit 0
constexpr int polynomial_171 = 0x4f;

// The coded pair of each register value (six bits of state, the new bit in
// bit 0): the 133 output in bit 1, the 171 output in bit 0.
const std::array<unsigned char, 2 * ms110a_soft_decoder::states>& coded_pairs() {
    static const auto table = [] {
        std::array<unsigned char, 2 * ms110a_soft_decoder::states> t{};
        for (int reg = 0; reg < 2 * ms110a_soft_decoder::states; ++reg) {
            const int first = std::popcount(static_cast<unsigned>(reg & polynomial_133)) & 1;
            const int second = std::popcount(static_cast<unsigned>(reg & polynomial_171)) & 1;
            t[static_cast<size_t>(reg)] = static_cast<unsigned char>((first << 1) | second);
        }
        return t;
    }();
    return table;
}

// The state probabilities are scaled to sum to 1 after every step: the
// trellis then runs on products and sums (exact a posteriori
// probabilities) without underflow, and costs no logarithm per branch.
void normalise(std::array<double, ms110a_soft_decoder::states>& p) {
    double total = 0.0;
    for (double v : p) total += v;
    if (!(total > 0.0) || !std::isfinite(total)) {
        p.fill(1.0 / ms110a_soft_decoder::states);
        return;
    }
    const double inverse = 1.0 / total;
    for (double& v : p) v *= inverse;
}

// A ratio as the decoder uses it: far beyond what a soft bit carries, so
// that exp() of a branch stays finite.
constexpr float ratio_limit = 30.0f;
}  // namespace

void ms110a_soft_decoder::reset() {
    start_.fill(0.0);
    start_[0] = 1.0;
    end_ = start_;
}

void ms110a_soft_decoder::next_block() { start_ = end_; }

void ms110a_soft_decoder::forget_start() {
    start_.fill(1.0 / states);
    end_ = start_;
}

double ms110a_soft_decoder::extrinsic(const std::vector<float>& llr, std::vector<float>& out) {
    const auto& pairs = coded_pairs();
    const size_t steps = llr.size() / 2;
    out.assign(llr.size(), 0.0f);
    if (steps == 0) return 0.0;
    // Branch weights of a step for the four coded pairs (133 output in bit
    // 1): exp of half of each bit's ratio, signed by the bit, so that two
    // paths differ by the ratios of the bits they disagree on.
    branch_.resize(steps);
    for (size_t t = 0; t < steps; ++t) {
        const double first = 0.5 * std::clamp(llr[2 * t], -ratio_limit, ratio_limit);
        const double second = 0.5 * std::clamp(llr[2 * t + 1], -ratio_limit, ratio_limit);
        for (int c = 0; c < 4; ++c)
            branch_[t][static_cast<size_t>(c)] = std::exp(((c & 2) ? first : -first) + ((c & 1) ? second : -second));
    }

    // Forward: state ns is reached from ns >> 1 and (ns >> 1) | 32 with the
    // input bit ns & 1; the register of those branches is ns and ns | 64.
    forward_.resize(steps + 1);
    forward_[0] = start_;
    for (size_t t = 0; t < steps; ++t) {
        const metrics& here = forward_[t];
        metrics& next = forward_[t + 1];
        const auto& w = branch_[t];
        for (int ns = 0; ns < states; ++ns) {
            const int s0 = ns >> 1;
            next[static_cast<size_t>(ns)] = here[static_cast<size_t>(s0)] * w[pairs[static_cast<size_t>(ns)]] +
                                            here[static_cast<size_t>(s0 | 32)] * w[pairs[static_cast<size_t>(ns | 64)]];
        }
        normalise(next);
    }
    end_ = forward_[steps];

    double expected_errors = 0.0;
    metrics later;
    later.fill(1.0 / states);   // open end: every state equally likely
    for (size_t t = steps; t-- > 0;) {
        const metrics& here = forward_[t];
        const auto& w = branch_[t];
        // Probability of the paths through a transition with each coded bit
        // (and the input bit) a 0 or a 1.
        double first[2] = {0.0, 0.0}, second[2] = {0.0, 0.0}, input[2] = {0.0, 0.0};
        metrics now;
        for (int s = 0; s < states; ++s) {
            double sum = 0.0;
            for (int b = 0; b < 2; ++b) {
                const int reg = (s << 1) | b;
                const unsigned char c = pairs[static_cast<size_t>(reg)];
                const double tail = w[c] * later[static_cast<size_t>(reg & (states - 1))];
                sum += tail;
                const double through = here[static_cast<size_t>(s)] * tail;
                first[(c >> 1) & 1] += through;
                second[c & 1] += through;
                input[b] += through;
            }
            now[static_cast<size_t>(s)] = sum;
        }
        // The a posteriori ratio less the bit's own.
        constexpr double tiny = 1e-300;
        out[2 * t] = static_cast<float>(std::log((first[1] + tiny) / (first[0] + tiny))) -
                     std::clamp(llr[2 * t], -ratio_limit, ratio_limit);
        out[2 * t + 1] = static_cast<float>(std::log((second[1] + tiny) / (second[0] + tiny))) -
                         std::clamp(llr[2 * t + 1], -ratio_limit, ratio_limit);
        const double total = input[0] + input[1];
        if (total > 0.0) expected_errors += std::min(input[0], input[1]) / total;
        normalise(now);
        later = now;
    }
    return expected_errors / static_cast<double>(steps);
}
