#pragma once
// Soft-in, soft-out decoder of the MIL-STD-188-110A convolutional code
// (K = 7, rate 1/2, polynomials 133 and 171, see ms110a/fec.h): a
// posteriori probabilities (BCJR on probabilities scaled at every step)
// over one interleaver block of coded bits at a time, for the receiver's
// iterative equalisation.
//
// Log-likelihood ratios are positive for a 1. `extrinsic` gives, for each
// coded bit, what the code's other bits say of it: its own ratio is taken
// out, so that the equaliser can use the result as a prior without
// counting its own evidence twice.
//
// The blocks of a message follow one another on the same coder: a block's
// trellis starts from the state metrics at the end of the block before
// (state 0 at the message's start); its end is open.
//
// One object per receiver; receive thread only.

#include <array>
#include <vector>

class ms110a_soft_decoder {
public:
    static constexpr int states = 64;

    ms110a_soft_decoder() { reset(); }

    // The coder's register is clear: the next block starts in state 0.
    void reset();

    // `llr` holds a block's coded bits in coding order (the 133 output of
    // each pair first); an odd trailing one is ignored. Fills `out` with the
    // extrinsic ratio of each. May be called again on the same block.
    // Returns the share of the block's data bits that the decoder expects
    // to be wrong (from each one's a posteriori ratio).
    double extrinsic(const std::vector<float>& llr, std::vector<float>& out);

    // The block last given to `extrinsic` is done: the next starts where it ended.
    void next_block();
    // A block went by without `extrinsic`: the next starts in any state.
    void forget_start();

private:
    using metrics = std::array<double, states>;
    metrics start_{};
    metrics end_{};
    std::vector<metrics> forward_;
    std::vector<std::array<double, 4>> branch_;   // per step, per coded pair
};
