#include "ms110a/fec.h"

#include <algorithm>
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
    static std::once_flag once;
    std::call_once(once, [] {
        partab_init();
        void* probe = create_viterbi27(8);
        if (probe) delete_viterbi27(probe);
    });
}

// libfec's create and delete are not documented as re-entrant.
std::mutex& viterbi_lifetime_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

ms110a_fec::~ms110a_fec() {
    if (!viterbi_) return;
    std::lock_guard<std::mutex> lock(viterbi_lifetime_lock());
    delete_viterbi27(viterbi_);
}

int ms110a_fec::init(int rate_index) {
    prepare_libfec();
    register_ = 0;
    start_state_ = 0;
    agreement_ = agreement();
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

void ms110a_fec::feed(int bit, std::vector<uint8_t>& out) {
    // Only the code's memory (seven bits) matters to the parity masks.
    register_ = ((register_ << 1) | (bit & 1)) & 0x7f;
    out.push_back(static_cast<uint8_t>(parity(register_ & polynomial_133)));
    out.push_back(static_cast<uint8_t>(parity(register_ & polynomial_171)));
}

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

int ms110a_fec::combine(int rate_index, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (!ms110a_rate_codable(rate_index)) return -1;
    const size_t copies = static_cast<size_t>(ms110a_repetition(rate_index));
    const size_t group = 2 * copies;
    for (size_t i = 0; i + group <= in.size(); i += group) {
        for (size_t k = 0; k < 2; ++k) {
            int sum = 0;
            for (size_t c = 0; c < copies; ++c) sum += in[i + 2 * c + k] - 127;
            out.push_back(static_cast<uint8_t>(std::clamp(sum + 127, 0, 255)));
        }
    }
    return 0;
}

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
        add_agreement(decoded, combined);
        start_state_ = decoded[delivered_bits / 8 - 1] & 0x3f;
        soft.erase(soft.begin(), soft.begin() + copies * delivered_bits * 2);
    }
    return 0;
}
