/*
 * Codes data with a rate 1/2 convolutional code of seven-bit span and decodes it again with
 * libfec's Viterbi decoder. On the way out, encode turns bits into coded pairs and repeat copies
 * each pair as the rate demands. On the way in, decode and decode_rest fold the copies back with
 * combine, run the Viterbi decoder and score its output against the soft bits. init must succeed
 * before either decoder works. From then on start_state_ and delivered_bytes_ carry the position
 * from window to window, so the steps that read them must run before they advance.
 */
#include "ms110a/fec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "bus/log.h"
#include "ms110a/rate_table.h"

extern "C" {
#include <fec.h>
}

namespace {

// Generator polynomials 133 and 171 (octal) with the newest bit in bit 0.
constexpr int polynomial_133 = V27POLYA;   // 0x6d
constexpr int polynomial_171 = V27POLYB;   // 0x4f

// libfec fills its parity table, CPU dispatch and branch tables lazily into
// globals; do it once before any thread uses them.
void prepare_libfec() {
    // The probe is created only for its side effects. Threads arriving during the first call block
    // until it has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        partab_init();
        void* probe = create_viterbi27(8);
        if (probe) delete_viterbi27(probe);
    });
}

// libfec's create and delete are not documented as re-entrant.
std::mutex& viterbi_lifetime_lock() {
    // One mutex serves all instances, because the state it guards belongs to libfec. As a
    // function-local static it is built on first use, whatever the order of static initialisation.
    static std::mutex lock;
    return lock;
}

}  // namespace

ms110a_fec::~ms110a_fec() {
    if (!viterbi_) return;
    std::lock_guard<std::mutex> lock(viterbi_lifetime_lock());
    delete_viterbi27(viterbi_);
}

// May be called again to restart with another rate: it clears the encoder register, the decoding
// position and the statistics, and replaces the decoder. The rate is not checked here; decode
// refuses one that is not codable. After a failure viterbi_ is null, which makes both decoding
// methods return -1.
int ms110a_fec::init(int rate_index) {
    prepare_libfec();
    register_ = 0;
    start_state_ = 0;
    agreement_ = agreement();
    delivered_bytes_ = 0;
    windows_decoded_ = 0;
    for (kept_stretch& k : kept_) k.bytes = 0;
    kept_rest_.bytes = 0;
    rate_index_ = rate_index;
    decoding_length_ = decoding_length;
    std::lock_guard<std::mutex> lock(viterbi_lifetime_lock());
    if (viterbi_) {
        delete_viterbi27(viterbi_);
        viterbi_ = nullptr;
    }
    viterbi_ = create_viterbi27(decoder_bits);
    if (!viterbi_) {
        ULOG_ERROR("create_viterbi27 failed");
        return -1;
    }
    return 0;
}

// Appends one coded pair, the 133 bit first; every decoding step relies on that order. From an
// empty register, a 1 gives register 1 and the pair 1,1; a following 0 gives register 2 and the
// pair 0,1.
void ms110a_fec::feed(int bit, std::vector<uint8_t>& out) {
    // Only the code's memory (seven bits) matters to the parity masks.
    register_ = ((register_ << 1) | (bit & 1)) & 0x7f;
    out.push_back(static_cast<uint8_t>(parity(register_ & polynomial_133)));
    out.push_back(static_cast<uint8_t>(parity(register_ & polynomial_171)));
}

// Appends to out, and register_ persists between calls, so a message may be passed in pieces. No
// flush bits are added at the end. An asynchronous byte takes ten bits, hence twenty coded ones:
// 0x41 sent LSB first goes in as 0, 1 0 0 0 0 0 1 0, 1.
int ms110a_fec::encode(int data_mode, const uint8_t* data, unsigned count,
                       std::vector<uint8_t>& out) {
    prepare_libfec();
    const bool asynchronous = data_mode == async_ascii_lsb || data_mode == async_ascii_msb;
    const bool lsb_first =
        data_mode == async_ascii_lsb || data_mode == sync_lsb || data_mode == sync_ascii_lsb;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t byte = data[i];
        if (asynchronous) feed(0, out);
        for (int b = 0; b < 8; ++b) feed(lsb_first ? (byte >> b) & 1 : (byte >> (7 - b)) & 1, out);
        if (asynchronous) feed(1, out);
    }
    return 0;
}

// Repeats whole pairs rather than single bits: with two copies a b c d becomes a b a b c d c d. An
// odd last element is dropped.
int ms110a_fec::repeat(int rate_index, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (!ms110a_rate_codable(rate_index)) return -1;
    const int copies = ms110a_repetition(rate_index);
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        for (int c = 0; c < copies; ++c) {
            out.push_back(in[i]);
            out.push_back(in[i + 1]);
        }
    }
    return 0;
}

// Undoes repeat on soft bits, where 127 means undecided, by summing the copies' distances from
// 127. With two copies, 200 60 180 100 becomes 253 and 33. An incomplete last group is ignored,
// and results are appended, so a caller wanting a fresh buffer clears it first.
int ms110a_fec::combine(int rate_index, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (!ms110a_rate_codable(rate_index)) return -1;
    const size_t copies = static_cast<size_t>(ms110a_repetition(rate_index));
    const size_t group = 2 * copies;
    for (size_t i = 0; i + group <= in.size(); i += group) {
        for (size_t k = 0; k < 2; ++k) {
            int sum = 0;
            for (size_t c = 0; c < copies; ++c) sum += in[i + 2 * c + k] - 127;
            // Strong copies overflow a byte: four of 255 sum to 512, which is held at 255. A
            // single copy passes through unchanged.
            out.push_back(static_cast<uint8_t>(std::clamp(sum + 127, 0, 255)));
        }
    }
    return 0;
}

// Encodes the delivered bits again from start_state_ and weighs each coded bit by how far its soft
// bit lies from the middle. A soft 200 where the coder gives 0 adds 72.5 to both totals. The
// middle is 127.5 so that no soft bit has zero weight.
void ms110a_fec::add_agreement(const uint8_t* decoded, const std::vector<uint8_t>& combined) {
    int32_t state = start_state_;
    for (int i = 0; i < delivered_bits; ++i) {
        const int bit = (decoded[i / 8] >> (7 - i % 8)) & 1;
        state = ((state << 1) | bit) & 0x7f;
        const int coded[2] = {parity(state & polynomial_133), parity(state & polynomial_171)};
        for (int k = 0; k < 2; ++k) {
            const double value = static_cast<double>(combined[2 * static_cast<size_t>(i) + static_cast<size_t>(k)]) - 127.5;
            agreement_.confidence += std::abs(value);
            if ((value > 0.0) != (coded[k] == 1)) agreement_.contradicted += std::abs(value);
        }
    }
    ++agreement_.windows;
}

// For each delivered bit, estimates the chance that its likelier value is wrong, by comparing the
// best path through a 0 with the best path through a 1. This is a forward and a backward pass over
// the 64 states, keeping maxima instead of sums. soft_per_log_likelihood must be positive, since
// it divides the margin; the callers check that.
void ms110a_fec::error_probabilities(const uint8_t* combined, int pairs, int delivered, int start_state,
                                     double soft_per_log_likelihood, std::vector<double>& out) {
    constexpr int states = 64;
    constexpr float unreachable = -1e30f;
    // Branch metrics as correlations: a coded bit agreeing with its soft
    // bit adds half its distance from the zero point, one contradicting it
    // takes that off, so two paths differ by the soft bits they disagree on.
    static const auto coded_pairs = [] {
        std::array<uint8_t, 2 * states> table{};
        for (int reg = 0; reg < 2 * states; ++reg)
            table[static_cast<size_t>(reg)] = static_cast<uint8_t>((parity(reg & polynomial_133) << 1) | parity(reg & polynomial_171));
        return table;
    }();
    // Soft bits 200 and 100 give 36.25 and -13.75, so a register coding 1,0 scores 50, one coding
    // 1,1 scores 22.5 and one coding 0,1 scores -50.
    auto branch = [&](int step, int reg) {
        const float first = 0.5f * (static_cast<float>(combined[2 * static_cast<size_t>(step)]) - 127.5f);
        const float second = 0.5f * (static_cast<float>(combined[2 * static_cast<size_t>(step) + 1]) - 127.5f);
        const uint8_t c = coded_pairs[static_cast<size_t>(reg)];
        return ((c & 2) ? first : -first) + ((c & 1) ? second : -second);
    };
    // Set first, so that too few pairs leave every bit at even odds.
    out.assign(static_cast<size_t>(std::max(delivered, 0)), 0.5);
    if (delivered <= 0 || pairs < delivered) return;
    // Forward from the state the stretch starts in, over the delivered bits.
    std::vector<std::array<float, states>> forward(static_cast<size_t>(delivered) + 1);
    forward[0].fill(unreachable);
    // Only the known start state is open, so the reachable states double with each step until all
    // 64 are in play after six.
    forward[0][static_cast<size_t>(start_state & (states - 1))] = 0.0f;
    for (int t = 0; t < delivered; ++t) {
        auto& next = forward[static_cast<size_t>(t) + 1];
        next.fill(unreachable);
        for (int s = 0; s < states; ++s) {
            const float here = forward[static_cast<size_t>(t)][static_cast<size_t>(s)];
            if (here <= unreachable) continue;
            for (int b = 0; b < 2; ++b) {
                const int reg = (s << 1) | b;
                float& slot = next[static_cast<size_t>(reg & (states - 1))];
                slot = std::max(slot, here + branch(t, reg));
            }
        }
    }
    // Backward from the stretch's open end, every state allowed.
    std::vector<std::array<float, states>> backward(static_cast<size_t>(delivered) + 1);
    std::array<float, states> later{};
    // The loop below first stores index pairs - 1, so without this the last entry would stay unset
    // when nothing follows the delivered bits.
    if (pairs == delivered) backward[static_cast<size_t>(delivered)] = later;
    // Pairs past the delivered bits are walked through but not stored; they still sharpen the
    // verdict on the last bits. The walk ends at 1 because step t reads entry t + 1, so entry 0 is
    // not needed.
    for (int t = pairs - 1; t >= 1; --t) {
        std::array<float, states> now{};
        for (int s = 0; s < states; ++s) {
            const int reg = s << 1;
            now[static_cast<size_t>(s)] = std::max(branch(t, reg) + later[static_cast<size_t>(reg & (states - 1))],
                                                   branch(t, reg | 1) + later[static_cast<size_t>((reg | 1) & (states - 1))]);
        }
        later = now;
        if (t <= delivered) backward[static_cast<size_t>(t)] = now;
    }
    for (int t = 0; t < delivered; ++t) {
        float best[2] = {unreachable, unreachable};
        for (int s = 0; s < states; ++s) {
            const float here = forward[static_cast<size_t>(t)][static_cast<size_t>(s)];
            if (here <= unreachable) continue;
            for (int b = 0; b < 2; ++b) {
                const int reg = (s << 1) | b;
                const float through = here + branch(t, reg) + backward[static_cast<size_t>(t) + 1][static_cast<size_t>(reg & (states - 1))];
                best[b] = std::max(best[b], through);
            }
        }
        // A margin of 0 gives 0.5 and a scaled margin of 3 gives about 0.047.
        const double margin = std::abs(best[1] - best[0]) / soft_per_log_likelihood;
        out[static_cast<size_t>(t)] = 1.0 / (1.0 + std::exp(margin));
    }
}

void ms110a_fec::add_reliability(const std::vector<uint8_t>& combined) {
    std::vector<double> probabilities;
    error_probabilities(combined.data(), window_pairs, delivered_bits, start_state_, soft_per_log_likelihood_,
                        probabilities);
    // The sum of the probabilities is the expected number of wrong bits: 100 bits at 0.01 add one.
    for (double p : probabilities) agreement_.expected_errors += p;
    agreement_.measured_bits += delivered_bits;
}

// Copies the soft bits and the start state, so that the costly passes run only if doubtful_bits
// asks about this stretch. Clearing measured discards the doubts of the slot's previous occupant.
void ms110a_fec::keep(kept_stretch& stretch, uint64_t first_byte, int bytes, const std::vector<uint8_t>& combined,
                      size_t pairs) {
    stretch.first_byte = first_byte;
    stretch.bytes = bytes;
    stretch.start_state = start_state_;
    stretch.combined.assign(combined.begin(), combined.begin() + static_cast<ptrdiff_t>(2 * pairs));
    stretch.measured = false;
}

// Returns a mask of the doubtful bits in a byte, counted from init, with the first decoded bit in
// the top position. Zero means no doubt, but also that the byte is no longer kept or that
// doubt_scale_ is off. The stretch from decode_rest takes precedence over the windows.
uint8_t ms110a_fec::doubtful_bits(uint64_t byte) {
    kept_stretch* stretch = nullptr;
    if (kept_rest_.bytes > 0 && byte >= kept_rest_.first_byte &&
        byte < kept_rest_.first_byte + static_cast<uint64_t>(kept_rest_.bytes))
        stretch = &kept_rest_;
    for (kept_stretch& k : kept_)
        if (!stretch && k.bytes > 0 && byte >= k.first_byte && byte < k.first_byte + static_cast<uint64_t>(k.bytes))
            stretch = &k;
    if (!stretch || doubt_scale_ <= 0.0) return 0;
    if (!stretch->measured) {
        std::vector<double> probabilities;
        error_probabilities(stretch->combined.data(), static_cast<int>(stretch->combined.size() / 2),
                            8 * stretch->bytes, stretch->start_state, doubt_scale_, probabilities);
        stretch->doubt.fill(0);
        // Bit 10 of the stretch, for example, sets 0x20 in its second byte.
        for (size_t i = 0; i < probabilities.size(); ++i)
            if (probabilities[i] > doubt_probability) stretch->doubt[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
        stretch->measured = true;
    }
    return stretch->doubt[static_cast<size_t>(byte - stretch->first_byte)];
}

// Takes soft bits from the front of soft and appends decoded bytes to out, leaving in soft what is
// too short for another round. The caller keeps that remainder and adds new soft bits behind it.
int ms110a_fec::decode(std::vector<uint8_t>& soft, std::vector<uint8_t>& out) {
    if (!viterbi_ || !ms110a_rate_codable(rate_index_)) return -1;
    const size_t copies = static_cast<size_t>(ms110a_repetition(rate_index_));
    std::vector<uint8_t> window;
    std::vector<uint8_t> combined;
    uint8_t decoded[decoding_length / 8] = {};
    while (soft.size() >= copies * minimum_pairs * 2) {
        window.assign(soft.begin(), soft.begin() + copies * window_pairs * 2);
        combined.clear();
        combine(rate_index_, window, combined);
        // The window starts where the bits already delivered left the
        // coder. Starting from state 0 instead biased the window's first
        // bits towards zeros, which in a fade's weak soft bits decided them.
        init_viterbi27(viterbi_, start_state_);
        update_viterbi27_blk(viterbi_, combined.data(), window_pairs);
        chainback_viterbi27(viterbi_, decoded, decoding_length_, 0);
        out.insert(out.end(), decoded, decoded + delivered_bits / 8);
        // The bookkeeping from here to keep needs the state and byte position this window began
        // with, so it must come before they advance below.
        add_agreement(decoded, combined);
        if (soft_per_log_likelihood_ > 0.0) add_reliability(combined);
        if (doubt_scale_ > 0.0)
            keep(kept_[windows_decoded_ % kept_windows], delivered_bytes_, delivered_bits / 8, combined, window_pairs);
        ++windows_decoded_;
        delivered_bytes_ += delivered_bits / 8;
        // The coder's memory is the last six delivered bits, newest lowest, which is how they lie
        // in the last byte: 0xB5 leaves state 0x35.
        start_state_ = decoded[delivered_bits / 8 - 1] & 0x3f;
        // Only the delivered bits' share is removed; any later part of the window is decoded again
        // in the next one.
        soft.erase(soft.begin(), soft.begin() + copies * delivered_bits * 2);
    }
    return 0;
}

// Decodes a remainder too short for decode. It replaces out and leaves soft, start_state_ and
// delivered_bytes_ untouched.
int ms110a_fec::decode_rest(const std::vector<uint8_t>& soft, std::vector<uint8_t>& out) {
    out.clear();
    if (!viterbi_ || !ms110a_rate_codable(rate_index_)) return -1;
    std::vector<uint8_t> combined;
    combine(rate_index_, soft, combined);
    const int pairs = std::min(static_cast<int>(combined.size() / 2), decoder_bits);
    // libfec traces back from six pairs past the last bit it returns.
    const int bits = (pairs - 6) / 8 * 8;
    // Whole bytes only: 45 pairs give 32 bits, 14 give 8, and 13 give none and fail.
    if (bits <= 0) return -1;
    init_viterbi27(viterbi_, start_state_);
    update_viterbi27_blk(viterbi_, combined.data(), static_cast<unsigned>(bits + 6));
    uint8_t decoded[decoder_bits / 8] = {};
    chainback_viterbi27(viterbi_, decoded, static_cast<unsigned>(bits), 0);
    out.assign(decoded, decoded + bits / 8);
    // Keeps all the pairs, including those beyond the traceback, because they help the backward
    // pass judge the last bits.
    if (doubt_scale_ > 0.0) keep(kept_rest_, delivered_bytes_, bits / 8, combined, static_cast<size_t>(pairs));
    return 0;
}
