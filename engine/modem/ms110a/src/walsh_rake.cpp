#include "ms110a/walsh_rake.h"

#include <algorithm>
#include <cmath>

#include "ms110a/symbols.h"

namespace {
// The 75 bps patterns as tribits: the normal set repeats 4 chips, the
// exceptional set (the last symbol of each interleaver block) 8 chips.
constexpr int normal_patterns[4][4] = {{0, 0, 0, 0}, {0, 4, 0, 4}, {0, 0, 4, 4}, {0, 4, 4, 0}};
constexpr int exceptional_patterns[4][8] = {
    {0, 0, 0, 0, 4, 4, 4, 4},
    {0, 4, 0, 4, 4, 0, 4, 0},
    {0, 0, 4, 4, 4, 4, 0, 0},
    {0, 4, 4, 0, 4, 0, 0, 4},
};

// The profile settles on the preamble's blocks as a plain mean, then follows
// the fading with this weight per symbol (about 0.2 s).
constexpr float tracking_weight = 1.0f / 16.0f;
// A delay carries a path when its mean energy exceeds the floor by this
// many floors (the floor's estimate per delay scatters by about a fifth).
constexpr float path_threshold = 1.0f;
}  // namespace

int ms110a_walsh_rake::pattern_sign(bool exceptional, int index, int j) {
    const int tribit = exceptional ? exceptional_patterns[index & 3][j & 7] : normal_patterns[index & 3][j & 3];
    return tribit == 0 ? 1 : -1;
}

int ms110a_walsh_rake::pattern_sign(pattern_set set, int index, int j) {
    if (set == preamble_set) return ms110a_pattern_symbol(index & 7, j) == 0 ? 1 : -1;
    return pattern_sign(set == exceptional_set, index, j);
}

ms110a_walsh_rake::ms110a_walsh_rake() : ring_(ring_size) { reset(); }

void ms110a_walsh_rake::reset() {
    std::fill(ring_.begin(), ring_.end(), cf(0.0f));
    newest_ = -1;
    filling_ = block();
    training_ = block();
    training_.known = true;
    closed_.clear();
    profile_.fill(0.0f);
    weight_.fill(1.0f);
    trained_blocks_ = 0;
}

void ms110a_walsh_rake::push(cf sample) {
    ++newest_;
    ring_[static_cast<size_t>(newest_) & ring_mask] = sample;
}

void ms110a_walsh_rake::add(block& b, cf point) {
    if (b.count >= chips) return;
    b.position[static_cast<size_t>(b.count)] = newest_ - alignment_lag;
    b.reference[static_cast<size_t>(b.count)] = std::conj(point);
    ++b.count;
}

void ms110a_walsh_rake::known(cf reference) {
    // Learn from the known blocks already complete, whether or not anyone
    // asks for decisions meanwhile.
    while (!closed_.empty() && closed_.front().known && ready(closed_.front())) {
        const block b = closed_.front();
        closed_.pop_front();
        if (newest_ - (b.position[0] + earliest) < static_cast<int64_t>(ring_size)) learn(b, 0, nullptr);
    }
    add(training_, reference);
    if (training_.count < chips) return;
    closed_.push_back(training_);
    training_ = block();
    training_.known = true;
}

void ms110a_walsh_rake::chip(cf scrambling) { add(filling_, scrambling); }

void ms110a_walsh_rake::end_symbol(pattern_set set, int64_t tag) {
    if (filling_.count == chips) {
        filling_.set = set;
        filling_.tag = tag;
        closed_.push_back(filling_);
    }
    filling_ = block();
}

bool ms110a_walsh_rake::ready(const block& b) const {
    return b.position[chips - 1] + latest <= newest_;
}

bool ms110a_walsh_rake::next(decision& out) {
    while (!closed_.empty() && ready(closed_.front())) {
        const block b = closed_.front();
        closed_.pop_front();
        // Samples older than the ring (a stall of the caller) would be
        // garbage: drop the symbol rather than decide on them.
        if (newest_ - (b.position[0] + earliest) >= static_cast<int64_t>(ring_size)) continue;
        if (b.known) {
            learn(b, 0, nullptr);
            continue;
        }

        // Per delay, the descrambled chips summed by their place in the
        // 8-chip period: every pattern of each set is a signed sum of them.
        const int candidates = b.set == preamble_set ? 8 : 4;
        std::array<std::array<int, 8>, 8> sign{};
        for (int k = 0; k < candidates; ++k)
            for (int r = 0; r < 8; ++r) sign[static_cast<size_t>(k)][static_cast<size_t>(r)] = pattern_sign(b.set, k, r);
        std::array<std::array<cf, delays>, 8> correlation{};
        std::array<float, 8> metric{};
        for (int d = 0; d < delays; ++d) {
            cf partial[8] = {};
            for (int j = 0; j < chips; ++j)
                partial[j & 7] += b.reference[static_cast<size_t>(j)] *
                                  sample_at(b.position[static_cast<size_t>(j)] + earliest + d);
            for (int k = 0; k < candidates; ++k) {
                cf c = 0.0f;
                for (int r = 0; r < 8; ++r)
                    c += static_cast<float>(sign[static_cast<size_t>(k)][static_cast<size_t>(r)]) * partial[r];
                correlation[static_cast<size_t>(k)][static_cast<size_t>(d)] = c;
                metric[static_cast<size_t>(k)] += weight_[static_cast<size_t>(d)] * std::norm(c);
            }
        }
        int best = 0;
        for (int k = 1; k < candidates; ++k)
            if (metric[static_cast<size_t>(k)] > metric[static_cast<size_t>(best)]) best = k;
        const float top = metric[static_cast<size_t>(best)];
        float total = 0.0f;
        for (int k = 0; k < candidates; ++k) {
            total += metric[static_cast<size_t>(k)];
            metric[static_cast<size_t>(k)] -= top;
        }
        // Share of the best pattern: 1 when the others hold nothing, one
        // in `candidates` and a little more on noise.
        const float n = static_cast<float>(candidates);
        const float share = total > 0.0f ? top / total : 1.0f / n;
        out.index = best;
        out.metric = metric;
        out.quality = std::clamp((n * share - 1.0f) / (n - 1.0f), 0.0f, 1.0f);
        out.set = b.set;
        out.tag = b.tag;

        // Chip errors on the delay that carries the most: each chip against
        // the decided pattern, in the phase of that delay's correlation.
        const auto& chosen = correlation[static_cast<size_t>(best)];
        int strongest = 0;
        for (int d = 1; d < delays; ++d)
            if (weight_[static_cast<size_t>(d)] * std::norm(chosen[static_cast<size_t>(d)]) >
                weight_[static_cast<size_t>(strongest)] * std::norm(chosen[static_cast<size_t>(strongest)]))
                strongest = d;
        const cf phase = std::conj(chosen[static_cast<size_t>(strongest)]);
        out.chip_errors = 0;
        for (int j = 0; j < chips; ++j) {
            const cf z = b.reference[static_cast<size_t>(j)] *
                         sample_at(b.position[static_cast<size_t>(j)] + earliest + strongest);
            if (static_cast<float>(pattern_sign(b.set, best, j)) * (phase * z).real() <= 0.0f)
                ++out.chip_errors;
        }
        learn(b, best, &correlation);
        return true;
    }
    return false;
}

void ms110a_walsh_rake::learn(const block& b, int index,
                              const std::array<std::array<cf, delays>, 8>* correlations) {
    std::array<float, delays> energy{};
    for (int d = 0; d < delays; ++d) {
        if (correlations) {
            energy[static_cast<size_t>(d)] = std::norm((*correlations)[static_cast<size_t>(index)][static_cast<size_t>(d)]);
            continue;
        }
        cf c = 0.0f;
        for (int j = 0; j < chips; ++j)
            c += b.reference[static_cast<size_t>(j)] * sample_at(b.position[static_cast<size_t>(j)] + earliest + d);
        energy[static_cast<size_t>(d)] = std::norm(c);
    }
    ++trained_blocks_;
    const float alpha = std::max(1.0f / static_cast<float>(trained_blocks_), tracking_weight);
    for (int d = 0; d < delays; ++d)
        profile_[static_cast<size_t>(d)] += alpha * (energy[static_cast<size_t>(d)] - profile_[static_cast<size_t>(d)]);
    update_weights();
}

void ms110a_walsh_rake::update_weights() {
    // The floor: the mean of the quietest three quarters of the delays,
    // where no path arrives and only noise and the other chips' leakage
    // remain. A delay counts as a path only well above it: the floor's own
    // scatter, spread over dozens of delays, would otherwise add more noise
    // than the paths add signal.
    std::array<float, delays> sorted = profile_;
    constexpr int quiet = 3 * delays / 4;
    std::nth_element(sorted.begin(), sorted.begin() + quiet, sorted.end());
    float floor = 0.0f;
    for (int d = 0; d < quiet; ++d) floor += sorted[static_cast<size_t>(d)];
    floor /= static_cast<float>(quiet);
    if (!(floor > 0.0f)) {
        weight_.fill(1.0f);
        return;
    }
    for (int d = 0; d < delays; ++d) {
        const float excess = profile_[static_cast<size_t>(d)] - floor;
        const float signal = excess > path_threshold * floor ? excess : 0.0f;
        weight_[static_cast<size_t>(d)] = signal / (floor * (signal + floor));
    }
}
