// The MIL-STD-188-110A transmitter: results and diagnostics, transmission
// lengths, a symbol-level loopback through the coding blocks, spectrum and
// signal continuity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <liquid/liquid.h>

#include "bus/registry.h"
#include "bus/request.h"
#include "log_lines.h"
#include "ms110a/fec.h"
#include "ms110a/frame_formatter.h"
#include "ms110a/interleaver.h"
#include "ms110a/mil_std_188_110a_encoder.h"
#include "ms110a/preamble.h"
#include "ms110a/rate_table.h"
#include "ms110a/scrambler.h"
#include "ms110a/symbols.h"
#include "random_data.h"

namespace {

using samples = std::vector<std::complex<float>>;
using bytes = std::vector<uint8_t>;

constexpr int samples_per_block = 28'800;   // 0.6 s at 48 kHz
constexpr int samples_per_long_block = 230'400;
constexpr int short_preamble = 28'800;
constexpr int long_preamble = 220'800;

struct sent {
    int result;
    samples out;
    std::string log;   // the transmitter's diagnostic lines
};

// One whole transmission in a single call.
sent transmit(mil_std_188_110a_encoder& encoder, int data_mode, int rate_index,
              bool long_interleave, const bytes& message, bool resample = true) {
    sent s;
    encoder.init(data_mode, rate_index, long_interleave, resample, true);
    ms110a_log_lines log;
    s.result = encoder.run(true, message.data(), static_cast<int>(message.size()), s.out);
    s.log = log.take();
    return s;
}

TEST(Ms110aTransmitter, RunBeforeInitIsRefused) {
    mil_std_188_110a_encoder encoder;
    samples out;
    const uint8_t data[] = {1, 2, 3};
    ms110a_log_lines log;
    EXPECT_EQ(encoder.run(true, data, 3, out), -1);
    EXPECT_EQ(log.take(), "[ERROR] NOT YET INITIALIZED! Must first call init()!\n");
    EXPECT_TRUE(out.empty());
}

TEST(Ms110aTransmitter, InvalidRateIsRefusedAfterThePreambleItCanSend) {
    mil_std_188_110a_encoder encoder;
    const bytes message = {0x41};
    // 4800 bps has a D1/D2 code, so its preamble goes out before the
    // interleaver refuses the rate.
    sent s = transmit(encoder, 2, 0, false, message);
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.out.size(), static_cast<size_t>(short_preamble));
    EXPECT_EQ(encoder.current_state(), mil_std_188_110a_encoder::state_start);

    s = transmit(encoder, 2, 9, true, message);
    EXPECT_EQ(s.log, "[ERROR] INVALID RATE INDEX MUST BE < 9\n");
    EXPECT_EQ(s.result, -1);
    EXPECT_TRUE(s.out.empty());

    // A valid rate afterwards transmits normally.
    s = transmit(encoder, 2, 4, false, message);
    EXPECT_EQ(s.result, 0);
}

TEST(Ms110aTransmitter, DataModeOutsideZeroToFiveIsRefusedWithItsLine) {
    mil_std_188_110a_encoder encoder;
    const uint8_t data[] = {0x41};
    bus::drain(mailbox::log);
    for (const int mode : {6, 99, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(encoder.init(mode, 4, false, true, true), -1);
        std::string line;
        ASSERT_FALSE(mailbox::log.empty());
        mailbox::log.get(line);
        EXPECT_NE(line.find("] [ERROR] "), std::string::npos) << line;
        EXPECT_NE(line.find(" invalid data mode " + std::to_string(mode) + ", message not sent\n"),
                  std::string::npos)
            << line;
        EXPECT_TRUE(mailbox::log.empty());
        samples out;
        EXPECT_EQ(encoder.run(true, data, 1, out), -1) << "nothing goes out in another mode";
        mailbox::log.get(line);
        EXPECT_NE(line.find(" NOT YET INITIALIZED! Must first call init()!\n"), std::string::npos) << line;
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(transmit(encoder, 5, 4, false, {0x41}).result, 0);
    EXPECT_TRUE(mailbox::log.empty());
}

TEST(Ms110aTransmitter, TransmissionIsPreambleWholeBlocksAndFlush) {
    struct length_case {
        const char* name;
        int rate_index;
        bool long_interleave;
        int data_mode;
        size_t size;
        size_t expected_samples;
        const char* flush_line;
    };
    const length_case cases[] = {
        // EOM block, then the flush completes a block of zero data.
        {"600S", 4, false, 2, 10, short_preamble + 2 * samples_per_block, "flush bits = 720\n"},
        // The flush completes no 23,040-bit block and adds nothing.
        {"2400L", 2, true, 2, 10, long_preamble + samples_per_long_block, "flush bits = 1456\n"},
        // Data plus the 22-byte section fill the block exactly: a whole
        // block of pad follows.
        {"600S exact", 4, false, 2, 23, short_preamble + 3 * samples_per_block,
         "flush bits = 720\n"},
        {"2400S exact", 2, false, 2, 158, short_preamble + 2 * samples_per_block,
         "flush bits = 1456\n"},
        // Empty message: the section and the flush.
        {"1200S empty", 3, false, 2, 0, short_preamble + 2 * samples_per_block,
         "flush bits = 1440\n"},
        // Asynchronous data: 20 bits per byte, the section itself stays
        // synchronous; the rounded pad spills 8 bits into the next block.
        {"600S async", 4, false, 0, 10, short_preamble + 2 * samples_per_block,
         "flush bits = 712\n"},
        {"75S", 7, false, 2, 3, short_preamble + 6 * samples_per_block, "flush bits = 76\n"},
        {"150L", 6, true, 2, 10, long_preamble + samples_per_long_block, "flush bits = 1456\n"},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_110a_encoder encoder;
        const sent s = transmit(encoder, c.data_mode, c.rate_index, c.long_interleave,
                                random_bytes(c.size, 5));
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.out.size(), c.expected_samples);
        EXPECT_EQ(s.log, std::string("[DEBUG] ") + c.flush_line);
        EXPECT_EQ(encoder.current_state(), mil_std_188_110a_encoder::state_start);
    }
}

TEST(Ms110aTransmitter, ChunkedMessageGivesTheSameSignalAsOneCall) {
    const bytes message = random_bytes(700, 9);
    mil_std_188_110a_encoder whole;
    const sent one = transmit(whole, 2, 2, false, message);

    mil_std_188_110a_encoder chunked;
    chunked.init(2, 2, false, true, true);
    samples out;
    ms110a_log_lines log;
    EXPECT_EQ(chunked.run(false, message.data(), 1, out), 0);
    EXPECT_EQ(out.size(), static_cast<size_t>(short_preamble));   // no block complete yet
    EXPECT_EQ(chunked.run(false, message.data() + 1, 400, out), 0);
    EXPECT_EQ(out.size(), static_cast<size_t>(short_preamble + 2 * samples_per_block));
    EXPECT_EQ(chunked.run(true, message.data() + 401, 299, out), 0);
    EXPECT_EQ(log.take(), one.log);
    EXPECT_EQ(out, one.out);
}

// --- symbol-level loopback ------------------------------------------------------

// Matched filter and decimation of the 4800 samples/s baseband: one hard
// 8-PSK decision per symbol, except the last few still inside the filters.
std::vector<int> hard_decisions(const samples& baseband) {
    constexpr unsigned k = mil_std_188_110a_encoder::samples_per_symbol;
    constexpr unsigned m = mil_std_188_110a_encoder::filter_semi_length;
    float taps[mil_std_188_110a_encoder::filter_taps];
    liquid_firdes_rrcos(k, m, mil_std_188_110a_encoder::roll_off, 0.0f, taps);
    firfilt_crcf filter = firfilt_crcf_create(taps, mil_std_188_110a_encoder::filter_taps);
    samples filtered(baseband.size());
    for (size_t i = 0; i < baseband.size(); ++i) {
        firfilt_crcf_push(filter, baseband[i]);
        firfilt_crcf_execute(filter, &filtered[i]);
    }
    firfilt_crcf_destroy(filter);
    std::vector<int> decisions;
    const size_t delay = 2 * k * m;   // transmit and receive filter delays
    for (size_t at = delay; at < filtered.size(); at += k) {
        const float sector = std::arg(filtered[at]) / (std::numbers::pi_v<float> / 4.0f);
        decisions.push_back((static_cast<int>(std::lround(sector)) + 8) & 7);
    }
    return decisions;
}

int inverse_of(const auto& table, int value) {
    return static_cast<int>(std::find(table.begin(), table.end(), value) - table.begin());
}

void push_bits(int value, int count, std::vector<uint8_t>& bits) {
    for (int b = count - 1; b >= 0; --b) bits.push_back((value >> b) & 1);
}

// Undoes the data phase: descrambles, checks and strips the probes, demaps
// to interleaved bits. Returns the bits; counts wrong probe symbols.
std::vector<uint8_t> data_phase_bits(const std::vector<int>& decisions, int rate_index,
                                     bool long_interleave, int& probe_errors) {
    ms110a_scrambler scrambler;
    std::vector<int> descrambled;
    for (int d : decisions) {
        int32_t s = 0;
        scrambler.next(s);
        descrambled.push_back((d - s) & 7);
    }
    std::vector<uint8_t> bits;
    probe_errors = 0;
    if (rate_index == 7) {
        const int groups_per_block = long_interleave ? 360 : 45;
        for (size_t g = 0; (g + 1) * 32 <= descrambled.size(); ++g) {
            const bool exceptional = (g + 1) % groups_per_block == 0;
            int value = -1;
            for (int v = 0; v < 4 && value < 0; ++v) {
                bool match = true;
                for (int j = 0; j < 32 && match; ++j)
                    match = descrambled[32 * g + j] ==
                            ms110a_pattern_symbol(exceptional ? v + 4 : v, j);
                if (match) value = v;
            }
            if (value < 0) ++probe_errors;
            push_bits(inverse_of(ms110a_mgd_mapper::dibit_table, std::max(value, 0)), 2, bits);
        }
        return bits;
    }
    ms110a_frame_formatter formatter;
    formatter.init(rate_index, long_interleave);
    const int data = formatter.data_symbols();
    const int frame = data + formatter.probe_symbols();
    for (size_t at = 0; at + data <= descrambled.size(); at += frame) {
        for (int i = 0; i < data; ++i) {
            const int s = descrambled[at + i];
            switch (ms110a_mgd_mapper::group_bits(rate_index)) {
            case 3: push_bits(inverse_of(ms110a_mgd_mapper::tribit_table, s), 3, bits); break;
            case 2: push_bits(inverse_of(ms110a_mgd_mapper::dibit_table, s / 2), 2, bits); break;
            default: bits.push_back(s / 4); break;
            }
        }
        std::vector<int> probe;
        formatter.probe(probe);
        for (size_t i = 0; i < probe.size() && at + data + i < descrambled.size(); ++i)
            if (descrambled[at + data + i] != probe[i]) ++probe_errors;
    }
    return bits;
}

TEST(Ms110aTransmitter, BasebandDemodulatesBackToTheMessage) {
    struct loop_case {
        int rate_index;
        bool long_interleave;
        size_t size;
    };
    const loop_case cases[] = {{2, false, 300}, {3, false, 150}, {4, false, 60}, {5, true, 100},
                               {6, false, 20},  {7, false, 8},   {8, false, 90}, {2, true, 200}};
    for (const loop_case& c : cases) {
        SCOPED_TRACE("rate index " + std::to_string(c.rate_index) +
                     (c.long_interleave ? " long" : " short"));
        const bytes message = random_bytes(c.size, 40 + c.rate_index);
        mil_std_188_110a_encoder encoder;
        const sent s = transmit(encoder, 2, c.rate_index, c.long_interleave, message, false);
        ASSERT_EQ(s.result, 0);
        const std::vector<int> decisions = hard_decisions(s.out);

        // The preamble, symbol for symbol.
        std::vector<int32_t> preamble;
        ms110a_preamble().generate(c.rate_index, c.long_interleave, preamble);
        ASSERT_GT(decisions.size(), preamble.size());
        EXPECT_TRUE(std::equal(preamble.begin(), preamble.end(), decisions.begin()));

        // The data phase: probes as expected, then deinterleaving and
        // decoding give the message followed by the EOM sequence.
        int probe_errors = 0;
        const std::vector<uint8_t> bits =
            data_phase_bits({decisions.begin() + preamble.size(), decisions.end()}, c.rate_index,
                            c.long_interleave, probe_errors);
        EXPECT_EQ(probe_errors, 0);
        ms110a_deinterleaver deinterleaver;
        deinterleaver.init(c.long_interleave, c.rate_index);
        std::vector<uint8_t> soft;
        for (uint8_t b : bits) deinterleaver.push(b ? 255 : 0, soft);
        // The coder ends in state 0 after the section's zero bytes and then
        // emits zeros: extend with them so the last windows decode too.
        soft.insert(soft.end(), 2 * ms110a_fec::minimum_pairs * ms110a_repetition(c.rate_index), 0);
        ms110a_fec fec;
        fec.init(c.rate_index);
        bytes decoded;
        fec.decode(soft, decoded);
        ASSERT_GE(decoded.size(), message.size() + 22);
        EXPECT_EQ(bytes(decoded.begin(), decoded.begin() + message.size()), message);
        EXPECT_EQ(bytes(decoded.begin() + message.size(), decoded.begin() + message.size() + 22),
                  (bytes{0x4B, 0x65, 0xA5, 0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0}));
    }
}

// --- carrier ------------------------------------------------------------------

struct spectrum_summary {
    double centroid_hz;
    double share_in_band;   // within 1800 +- (1 + roll-off) x 1200 Hz of the centre
    double share_far;       // at 4 kHz and above
};

// Averaged periodogram over segments of 1/9.375 s (the same stretches of
// signal at either rate). Real: the real part, as the sound card plays it,
// over 0 .. fs/2. Complex: both sides, for the baseband.
spectrum_summary summarise_spectrum(const samples& signal, size_t skip, double sample_rate,
                                    bool real, double centre_hz) {
    const unsigned n = static_cast<unsigned>(sample_rate / 9.375);
    std::vector<std::complex<float>> in(n), out(n);
    fftplan plan = fft_create_plan(n, in.data(), out.data(), LIQUID_FFT_FORWARD, 0);
    std::vector<double> power(n, 0.0);
    for (size_t at = skip; at + n <= signal.size(); at += n) {
        for (unsigned i = 0; i < n; ++i) {
            const std::complex<float> x = real ? signal[at + i].real() : signal[at + i];
            in[i] = x * liquid_hann(i, n);
        }
        fft_execute(plan);
        for (unsigned i = 0; i < n; ++i) power[i] += std::norm(out[i]);
    }
    fft_destroy_plan(plan);
    double total = 0.0, moment = 0.0, in_band = 0.0, far = 0.0;
    for (unsigned i = 0; i < (real ? n / 2 : n); ++i) {
        const double f = (i < n / 2 ? i : static_cast<double>(i) - n) * sample_rate / n;
        total += power[i];
        moment += f * power[i];
        if (std::fabs(f - centre_hz) <= 1620.0) in_band += power[i];
        if (f >= 4000.0) far += power[i];
    }
    return {moment / total, in_band / total, far / total};
}

TEST(Ms110aTransmitter, SpectrumIsTheBasebandMovedTo1800Hz) {
    // The scrambled data with its periodic probes has a slightly lopsided
    // line spectrum of its own; the carrier must move it by exactly 1800 Hz.
    const bytes message = random_bytes(1000, 3);
    mil_std_188_110a_encoder on_air, baseband;
    const sent air = transmit(on_air, 2, 2, false, message);
    const sent base = transmit(baseband, 2, 2, false, message, false);
    ASSERT_EQ(air.result, 0);
    // The resampler delays the air signal by 20 of its input samples.
    const spectrum_summary at_air =
        summarise_spectrum(air.out, short_preamble + 200, 48000.0, true, 1800.0);
    const spectrum_summary at_base =
        summarise_spectrum(base.out, short_preamble / 10, 4800.0, false, 0.0);
    EXPECT_NEAR(at_air.centroid_hz - at_base.centroid_hz, 1800.0, 2.0);
    EXPECT_NEAR(at_air.centroid_hz, 1800.0, 50.0);
    EXPECT_GT(at_air.share_in_band, 0.995);
    EXPECT_LT(at_air.share_far, 1e-4);
}

TEST(Ms110aTransmitter, ConsecutiveTransmissionsContinueOneSignal) {
    const bytes first = random_bytes(30, 21), second = random_bytes(50, 22);
    // On air: two transmissions from one transmitter.
    mil_std_188_110a_encoder on_air;
    sent a = transmit(on_air, 2, 4, false, first);
    const sent b = transmit(on_air, 2, 3, false, second);
    samples joined = a.out;
    joined.insert(joined.end(), b.out.begin(), b.out.end());

    // The same symbols at baseband, resampled and mixed by one chain that
    // runs without a break.
    mil_std_188_110a_encoder baseband;
    samples expected_baseband = transmit(baseband, 2, 4, false, first, false).out;
    const samples second_baseband = transmit(baseband, 2, 3, false, second, false).out;
    expected_baseband.insert(expected_baseband.end(), second_baseband.begin(),
                             second_baseband.end());
    resamp_crcf resampler = resamp_crcf_create(10.0f, 20, 0.45f, 60.0f, 64);
    nco_crcf carrier = nco_crcf_create(LIQUID_VCO);
    nco_crcf_set_frequency(carrier, mil_std_188_110a_encoder::carrier_rad_per_sample);
    samples expected;
    for (const auto& x : expected_baseband) {
        std::complex<float> y[16];
        unsigned written = 0;
        resamp_crcf_execute(resampler, x, y, &written);
        for (unsigned i = 0; i < written; ++i) {
            std::complex<float> mixed;
            nco_crcf_step(carrier);
            nco_crcf_mix_up(carrier, y[i], &mixed);
            expected.push_back(mixed);
        }
    }
    resamp_crcf_destroy(resampler);
    nco_crcf_destroy(carrier);

    ASSERT_EQ(joined.size(), expected.size());
    float worst = 0.0f;
    for (size_t i = 0; i < joined.size(); ++i) worst = std::max(worst, std::abs(joined[i] - expected[i]));
    EXPECT_LT(worst, 1e-3f);

    // The second transmission starts with the filter tail of the first:
    // a fresh transmitter would begin differently.
    mil_std_188_110a_encoder fresh;
    const sent alone = transmit(fresh, 2, 3, false, second);
    float start_difference = 0.0f;
    for (size_t i = 0; i < 400; ++i)
        start_difference = std::max(start_difference, std::abs(alone.out[i] - b.out[i]));
    EXPECT_GT(start_difference, 0.01f);
}

}  // namespace
