#pragma once
// What a benchmark or test watches of the block equaliser
// (ms110a/block_equalizer.h) against the channel it drew.

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

// The receiver never sets one. While `ms110a_block_equalizer::watch`
// points at one on the thread that runs the equaliser, every channel
// estimate of the data phase and every data block solved are recorded,
// and when `channel` is given each data block is solved with the response
// it returns at each symbol's sample (every lag; error-free) instead of
// the estimates: the receiver with its channel known.
struct ms110a_equalizer_watch {
    struct estimate {
        int64_t sample;                              // of the probe's middle symbol
        std::vector<std::complex<float>> response;   // all lags
        std::vector<int> taps;                       // the lags estimated
    };
    struct block {
        int64_t middle_sample;                       // of the block's middle symbol
        std::vector<std::complex<float>> middle_response;   // as the block was solved there
        std::vector<int> taps;
        double noise = 0.0;   // the outputs' noise variances, summed
        int symbols = 0;
    };
    std::vector<estimate> estimates;
    std::vector<block> blocks;
    int64_t first_data_sample = -1;
    std::function<void(int64_t sample, std::vector<std::complex<float>>& response)> channel;
};
