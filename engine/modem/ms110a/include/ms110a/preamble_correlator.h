#pragma once
// Non-coherent preamble correlator of the MIL-STD-188-110A receiver.
//
// Keeps the latest two seconds of complex baseband (4800 samples per second,
// two samples per symbol) and, every 960 samples (0.2 s, one preamble
// superframe), correlates them with the fixed opening of a superframe (the
// offsets scanned before keep their metrics, so each search correlates only
// the 0.2 s of offsets that the new samples completed): its
// first nine 32-symbol blocks, values 0 1 3 0 1 3 1 2 0 (ms110a/preamble.h),
// 288 symbols. Each block is correlated coherently and the nine blocks are
// added in power, which tolerates a carrier offset. It reports whether a
// preamble is present, where its superframe starts (to a fraction of a
// sample), and the carrier phase, frequency offset and amplitude found there.
//
// The receiver pushes each baseband sample while it hunts for a preamble,
// reads `buffer()` around a detection and calls `reset` when it starts
// again. Used by the receive thread only; no lock.

#include <complex>
#include <cstdint>
#include <vector>

struct preamble_match {
    int32_t offset = 0;              // buffer index where the reference starts
    float fractional_offset = 0.0f;  // offset plus the parabolic refinement
    float ratio = 0.0f;              // peak metric / mean metric of the scan
    float phase = 0.0f;              // carrier phase at the offset, radians
    float frequency = 0.0f;          // carrier offset, radians per sample
    float frequency_hz = 0.0f;       // the same in hertz
    float amplitude = 0.0f;          // mean correlation magnitude per symbol
    // The same ratio for the metric summed over three superframes in a row
    // (0 while the buffer holds fewer): a preamble repeats its opening every
    // superframe, noise does not, so this peak stands out further.
    float repeated_ratio = 0.0f;
    bool detected = false;           // ratio reached the threshold
};

class ms110a_preamble_correlator {
public:
    static constexpr int reference_symbols = 288;    // nine blocks of 32
    static constexpr uint32_t search_step = 960;     // one superframe of samples
    // As soon as a whole superframe can be in the buffer: a receiver that
    // has just started (or just closed a message) must find a preamble
    // within its first superframe too.
    static constexpr uint32_t first_search = 1920;
    static constexpr uint32_t minimum_buffer = 1920;
    static constexpr uint32_t buffer_limit = 9600;
    static constexpr uint32_t buffer_reserve = 10560;

    ms110a_preamble_correlator();

    // Empties the buffer and restarts the sample count.
    void reset();

    // Appends a sample (dropping the oldest 960 once more than 9600 are
    // held). Every 960 samples from the 1920th on, while at least 1920 are
    // held, searches the buffer: copies the result to out and returns its
    // detected flag. Otherwise returns false and leaves out untouched. The
    // receiver passes threshold 5.0 and sample rate 4800.
    bool push(std::complex<float> sample, preamble_match& out, float threshold, float sample_rate);

    // Searches the current buffer (nothing is found in fewer than 1920
    // samples). Returns the detected flag.
    bool search(preamble_match& out, float threshold, float sample_rate) const;

    // Correlation metric at a buffer offset: the sum over the nine blocks of
    // |sum over the block's 32 symbols of x[d + 2j] conj(reference)|^2;
    // samples past the end count as zero.
    float metric(int offset) const;

    const std::vector<std::complex<float>>& buffer() const { return buffer_; }
    uint32_t count() const { return count_; }

private:
    std::complex<float> block_correlation(int offset, int block) const;
    void estimate(int offset, preamble_match& out, float sample_rate) const;
    static constexpr int batch = 8;
    void append_metrics(int offset) const;

    std::vector<std::complex<float>> reference_;
    std::vector<std::complex<float>> buffer_;
    // The metric of every even buffer offset scanned so far: an offset's
    // metric depends only on samples already held when it is first scanned,
    // so each search computes only the offsets the new samples opened.
    mutable std::vector<float> metrics_;
    uint32_t count_ = 0;
};
