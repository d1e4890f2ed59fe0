#pragma once
// Convolutional code of MIL-STD-188-110A: K = 7, rate 1/2, generator
// polynomials 133 and 171 (octal), the 133 output first.
//
// Transmit side: `encode` feeds the message bytes to the code as the data
// mode frames them and appends two coded bits per fed bit; `repeat` copies
// each coded bit pair at 300 bps (twice) and 150 bps (four times).
// Receive side: `combine` sums the copies of repeated soft bits and `decode`
// runs a windowed Viterbi decoder (libfec) over the deinterleaved soft bits.
//
// Soft bits are bytes on libfec's scale: 0 a sure 0, 255 a sure 1, 127 the
// zero point.
//
// Data modes (the modem's `ms110aDataMode` numbering) and the bits fed per
// byte:
//   0 ASYNC_ASCII_LSB  start bit 0, the 8 bits least significant first, stop bit 1
//   1 ASYNC_ASCII_MSB  start bit 0, the 8 bits most significant first, stop bit 1
//   2 SYNC_MSB         the 8 bits most significant first
//   3 SYNC_LSB         the 8 bits least significant first
//   4 SYNC_ASCII_MSB   as 2
//   5 SYNC_ASCII_LSB   as 3
// Any other value is fed as 2.
//
// One object per transmitter or receiver, not thread-safe; several objects
// may live on different threads (libfec's shared tables are set up once,
// before the first use).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class ms110a_fec {
public:
    enum data_mode {
        async_ascii_lsb = 0,
        async_ascii_msb = 1,
        sync_msb = 2,
        sync_lsb = 3,
        sync_ascii_msb = 4,
        sync_ascii_lsb = 5,
    };

    // Decoding window: 216 pairs are decoded, the first 112 bits delivered;
    // the 104 after them let the paths merge before a bit is delivered (a
    // fade leaves runs of weak soft bits, which need more than the usual
    // five constraint lengths).
    static constexpr int decoder_bits = 320;
    static constexpr int decoding_length = 208;
    static constexpr int window_pairs = 216;
    static constexpr int delivered_bits = 112;
    static constexpr int minimum_pairs = 224;

    ms110a_fec() = default;
    ~ms110a_fec();
    ms110a_fec(const ms110a_fec&) = delete;
    ms110a_fec& operator=(const ms110a_fec&) = delete;

    // Clears the encoder register, stores the rate index and makes a fresh
    // Viterbi decoder. Returns 0, or -1 after printing "create_viterbi27
    // failed" on standard output (encoding still works).
    int init(int rate_index);

    // Appends two coded bits per fed bit. The register carries on across
    // bytes and calls; only init clears it. Returns 0.
    int encode(int data_mode, const uint8_t* data, unsigned count, std::vector<uint8_t>& out);

    // Appends each consecutive pair of coded bits `copies` times (a b a b at
    // 300 bps). Returns 0, or -1 (nothing appended) outside 1 .. 8.
    static int repeat(int rate_index, const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

    // For each group of 2 x copies soft bits appends two: per position the
    // sum over the copies of (soft bit - 127), plus 127, clamped to 0 .. 255.
    // Returns 0, or -1 (nothing appended) outside 1 .. 8.
    static int combine(int rate_index, const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

    // While `soft` holds at least copies x 224 pairs: combines the first
    // copies x 216 pairs, decodes them starting from the coder's state after
    // the bits delivered so far (state 0 at first) and traced back from
    // state 0, appends the first 14 bytes (112 bits, the first decoded bit in
    // the most significant bit of the first byte) and removes copies x 112
    // pairs from the front of `soft`. Returns 0, or -1 (nothing done)
    // without a decoder or a valid rate.
    int decode(std::vector<uint8_t>& soft, std::vector<uint8_t>& out);

    // What `decode` left in `soft` (fewer than 224 pairs), decoded as the
    // end of the data: from the state the delivered bits left and traced
    // back from state 0, where the coder is once six zero bits have gone
    // in. Sets `out` to the bits of the whole bytes (each byte as `decode`
    // packs it) and leaves `soft` as it is. Returns 0, or -1 (`out` empty)
    // without a decoder, a valid rate or enough pairs for a byte.
    int decode_rest(const std::vector<uint8_t>& soft, std::vector<uint8_t>& out);

    // Bytes `decode` has delivered since `init`; the first byte of the
    // latest `decode_rest` follows them.
    uint64_t delivered_bytes() const { return delivered_bytes_; }

    // The bits the decoder was not sure of. The soft bits of the latest
    // windows (and of the latest `decode_rest`) are kept, and when asked
    // the decoder works out each delivered bit's error probability from
    // them, as `set_reliability` measures it, so that it costs nothing
    // until someone asks. `set_doubt_scale` gives the soft bits' steps per
    // unit of log-likelihood ratio (0, the default, keeps nothing).
    // `doubtful_bits` of a delivered byte (numbered as `delivered_bytes`
    // counts) has a bit set for each of its bits (the first in the most
    // significant) whose error probability is above `doubt_probability`;
    // 0 for a byte no longer kept.
    static constexpr double doubt_probability = 1e-3;
    static constexpr int kept_windows = 8;
    void set_doubt_scale(double soft_per_log_likelihood) { doubt_scale_ = soft_per_log_likelihood; }
    uint8_t doubtful_bits(uint64_t byte);

    int rate_index() const { return rate_index_; }

    // How well the bits decoded since the last take explain the soft bits
    // they were decoded from: the delivered bits are coded again and each
    // coded bit compared with its (combined) soft bit. Sums of soft-bit
    // confidence (distance from the zero point) over all coded bits and
    // over those the decoded bits contradict. Noise or misaligned data
    // decodes to bits that contradict a large share of even the confident
    // soft bits; a fade makes the soft bits weak, not wrong.
    //
    // With `set_reliability` given the soft bits' steps per unit of
    // log-likelihood ratio, also the decoder's own estimate of how many of
    // the delivered bits are wrong: each bit's error probability from the
    // margin between the best path with it a 0 and the best with it a 1
    // (max-log a posteriori). A fade that spoilt a block makes the decoder
    // guess: many bits with a small margin, though the weak soft bits it
    // contradicts weigh little. A fade a block survives leaves weak soft
    // bits that the code's other bits outvote: large margins. 0 (the
    // default) measures nothing (it costs about as much as the decoding).
    struct agreement {
        double confidence = 0.0;
        double contradicted = 0.0;
        double expected_errors = 0.0;   // summed over the delivered bits measured
        uint32_t measured_bits = 0;
        uint32_t windows = 0;
    };
    void set_reliability(double soft_per_log_likelihood) { soft_per_log_likelihood_ = soft_per_log_likelihood; }
    agreement take_agreement() {
        const agreement a = agreement_;
        agreement_ = agreement();
        return a;
    }

private:
    // The soft bits a stretch of delivered bytes was decoded from, kept
    // for `doubtful_bits`.
    struct kept_stretch {
        uint64_t first_byte = 0;
        int bytes = 0;           // delivered from it; 0: nothing kept
        int start_state = 0;
        std::vector<uint8_t> combined;   // from its first pair on
        bool measured = false;
        std::array<uint8_t, decoder_bits / 8> doubt{};
    };

    void feed(int bit, std::vector<uint8_t>& out);
    // Codes a window's delivered bits again from the state it started in
    // and adds their comparison with its combined soft bits.
    void add_agreement(const uint8_t* decoded, const std::vector<uint8_t>& combined);
    // Adds the delivered bits' error probabilities of a window.
    void add_reliability(const std::vector<uint8_t>& combined);
    // Each of the first `delivered` bits' error probability (max-log a
    // posteriori: the margin between the best path with it a 0 and the
    // best with it a 1), over `pairs` combined pairs from `start_state`,
    // the end open.
    static void error_probabilities(const uint8_t* combined, int pairs, int delivered, int start_state,
                                    double soft_per_log_likelihood, std::vector<double>& out);
    void keep(kept_stretch& stretch, uint64_t first_byte, int bytes, const std::vector<uint8_t>& combined,
              size_t pairs);

    int32_t register_ = 0;
    // The decoder's state where the next window starts: the last six bits
    // delivered, the newest in bit 0.
    int start_state_ = 0;
    agreement agreement_;
    double soft_per_log_likelihood_ = 0.0;   // 0: reliability not measured
    double doubt_scale_ = 0.0;
    uint64_t delivered_bytes_ = 0;
    std::array<kept_stretch, kept_windows> kept_{};   // by window number modulo their count
    uint64_t windows_decoded_ = 0;
    kept_stretch kept_rest_;
    void* viterbi_ = nullptr;
    int decoding_length_ = decoding_length;
    int rate_index_ = 0;
};
