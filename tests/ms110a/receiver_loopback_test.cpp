// The 110A receiver against the transmitter: every rate and interleave,
// the data modes, robustness (carrier offset, clock error, two paths),
// acquisition paths and the end-of-message rules on real signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <bit>
#include <random>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "hf_channel.h"
#include "log_lines.h"
#include "ms110a/interleaver.h"
#include "ms110a/mil_std_188_110a_decoder.h"
#include "ms110a/mil_std_188_110a_encoder.h"
#include "ms110a/preamble.h"
#include "ms110a/rate_table.h"
#include "random_data.h"
#include "receiver_harness.h"

namespace {

using bytes = std::vector<uint8_t>;
const bytes pattern_bytes = {0x4B, 0x65, 0xA5};

// Random bytes without zeros (a run of them would end the message).
bytes message_of(size_t n, uint32_t seed) {
    bytes m = random_bytes(n, seed);
    for (uint8_t& b : m)
        if (b == 0) b = 0x5A;
    return m;
}

struct captured_run {
    received_message rx;
    std::string log;   // the diagnostic lines
};

captured_run run_loopback(mil_std_188_110a_decoder& decoder, int rate_index, bool long_interleave,
                          int data_mode, const bytes& message, const hf_channel_config& channel = {}) {
    captured_run run;
    ms110a_log_lines log;
    run.rx = loopback(decoder, rate_index, long_interleave, data_mode, message, channel);
    run.log = log.take();
    return run;
}

struct captured_audio_run {
    received_message rx;
    std::string log;
};

captured_audio_run receive(mil_std_188_110a_decoder& decoder, const std::vector<float>& audio) {
    captured_audio_run run;
    ms110a_log_lines log;
    receive_audio(decoder, 2, audio, run.rx);
    run.log = log.take();
    return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expect_message_with_pattern(const captured_run& run, const bytes& message) {
    bytes expected = message;
    expected.insert(expected.end(), pattern_bytes.begin(), pattern_bytes.end());
    EXPECT_EQ(run.rx.bytes, expected);
    EXPECT_EQ(run.rx.messages_ended, 1);
    const auto closing = closing_records(run.rx);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_TRUE(closing[0].eom_pattern);
    EXPECT_EQ(closing[0].mode, "HUNTING");
    EXPECT_EQ(closing[0].status, "IDLE");
    // The message closes when the signal goes. Where an interleaver block
    // holds no more than the transmitter's flush (91 zero bytes, 1456 coded
    // bits), the flush makes one more block of zeros after the pattern,
    // whose run may close the message first.
    ms110a_interleaver interleaver;
    interleaver.init(closing[0].long_interleave != 0, static_cast<int>(closing[0].rate_index));
    const bool flush_block = interleaver.block_size() <= 16 * mil_std_188_110a_encoder::flush_bytes;
    EXPECT_TRUE(closing[0].state == "EOM (LOCK)" || closing[0].state == "EOM (DCD)" ||
                (flush_block && closing[0].state == "EOM (ZEROS)"))
        << closing[0].state << " at rate index " << closing[0].rate_index;
    EXPECT_TRUE(contains(run.log, "=============== EOM\n"));
}

// --- Every rate ---

struct rate_case {
    int rate_index;
    bool long_interleave;
    size_t size;
    const char* mode;        // the record's mode text in the data state
    const char* rate_line;   // what the rate decision prints
};

class Ms110aLoopback : public testing::TestWithParam<rate_case> {};

TEST_P(Ms110aLoopback, DeliversTheMessageAndClosesIt) {
    const rate_case& c = GetParam();
    mil_std_188_110a_decoder decoder;
    const bytes message = message_of(c.size, 100 + c.rate_index);
    // Some noise, as on any receiver's input: a digitally silent tail would
    // decode to a run of zeros, which may close the message before the
    // loss of lock is seen.
    hf_channel_config channel;
    channel.snr_db = 40.0;
    const captured_run run = run_loopback(decoder, c.rate_index, c.long_interleave, 2, message, channel);
    expect_message_with_pattern(run, message);
    EXPECT_TRUE(contains(run.log, c.rate_line)) << run.log;
    EXPECT_TRUE(contains(run.log, "*********** found suitable preamble sequence!\n"));
    const auto data = std::find_if(run.rx.status.begin(), run.rx.status.end(),
                                   [](const ms110a_rx_status& s) { return s.state == "DATA"; });
    ASSERT_NE(data, run.rx.status.end());
    EXPECT_EQ(data->mode, c.mode);
    EXPECT_EQ(data->rate_index, static_cast<uint32_t>(c.rate_index));
    EXPECT_EQ(data->long_interleave, c.long_interleave ? 1u : 0u);
    EXPECT_EQ(data->status, "RECEIVE");
    // The preamble records count down to 0.
    std::vector<std::string> stages;
    for (const auto& s : run.rx.status)
        if (s.mode == "PREAMBLE") stages.push_back(s.state);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), "PREAM0");
    EXPECT_FALSE(run.rx.symbols.empty());
}

void PrintTo(const rate_case& c, std::ostream* os) { *os << c.mode << " (rate index " << c.rate_index << ")"; }

INSTANTIATE_TEST_SUITE_P(
    EveryRate, Ms110aLoopback,
    testing::Values(rate_case{2, false, 300, "2400S", "RATE 2400 bps long=0\n"},
                    rate_case{2, true, 300, "2400L", "RATE 2400 bps long=1\n"},
                    rate_case{3, false, 150, "1200S", "RATE 1200 bps long=0\n"},
                    rate_case{3, true, 150, "1200L", "RATE 1200 bps long=1\n"},
                    rate_case{4, false, 80, "600S", "RATE 600 bps long=0\n"},
                    rate_case{4, true, 80, "600L", "RATE 600 bps long=1\n"},
                    rate_case{5, false, 40, "300S", "RATE 300 bps long=0\n"},
                    rate_case{5, true, 40, "300L", "RATE 300 bps long=1\n"},
                    rate_case{6, false, 20, "150S", "RATE 150 bps long=0\n"},
                    rate_case{6, true, 20, "150L", "RATE 150 bps long=1\n"},
                    rate_case{7, false, 8, "75S", "RATE 75 bps long=0\n"},
                    rate_case{7, true, 8, "75L", "RATE 75 bps long=1\n"}),
    [](const testing::TestParamInfo<rate_case>& info) {
        return std::string(info.param.mode) + "_index" + std::to_string(info.param.rate_index);
    });

TEST(Ms110aLoopbackLog, DiagnosticsGoToTheLogOnlyAndDebugLinesOnlyWhileDebugIsOn) {
    const bytes message = message_of(100, 13);
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        ms110a_log_lines log;
        bus::set_debug_enabled(debug);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mil_std_188_110a_decoder decoder;
        const received_message rx = loopback(decoder, 4, false, 2, message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(rx.messages_ended, 1);
        const std::string lines = log.take();
        if (!debug) {
            EXPECT_EQ(lines, "");
            continue;
        }
        // The transmitter's flush, the receiver from detection to the end.
        size_t at = 0;
        for (const char* line : {"[DEBUG] flush bits = 720\n",
                                 "[DEBUG] ************* Preamble frame detected! ****************\n",
                                 "[DEBUG] *********** found suitable preamble sequence!\n",
                                 "[DEBUG] RATE 600 bps long=0\n", "[DEBUG] *** DATA entry: ",
                                 "[DEBUG] EOM correlator detected, waiting for loss of lock\n",
                                 "[DEBUG] =============== EOM\n"}) {
            at = lines.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << lines;
        }
    }
}

TEST(Ms110aLoopbackRecords, AStatusRecordEvery600Symbols) {
    // 1200S: the data and probe states publish a record whenever the
    // symbol count since data entry reaches a multiple of 600.
    mil_std_188_110a_decoder decoder;
    const bytes message = message_of(600, 67);   // 4 s of data
    const captured_run run = run_loopback(decoder, 3, false, 2, message);
    std::vector<int64_t> counts;
    for (const auto& s : run.rx.status)
        if (s.mode == "1200S" && !s.eom && s.state == "DATA") counts.push_back(s.total_syms);
    ASSERT_GT(counts.size(), 10u);
    EXPECT_EQ(counts[0], 0);   // the record of data entry
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], 600 * static_cast<int64_t>(i));
}

// --- Data modes ---

TEST(Ms110aLoopbackModes, AsynchronousCharactersAreUnframed) {
    // The pattern is found bit by bit and never reaches the output.
    for (int mode : {0, 1}) {
        for (size_t size : {40u, 41u, 42u, 43u}) {   // the pattern at each byte alignment
            mil_std_188_110a_decoder decoder;
            const bytes message = message_of(size, 7 + mode);
            const captured_run run = run_loopback(decoder, 4, false, mode, message);
            EXPECT_EQ(run.rx.bytes, message) << "mode " << mode << " size " << size;
            const auto closing = closing_records(run.rx);
            ASSERT_EQ(closing.size(), 1u);
            EXPECT_FALSE(closing[0].eom_pattern);
            EXPECT_TRUE(contains(run.log, "EOM correlator detected, waiting for loss of lock\n"));
        }
    }
}

TEST(Ms110aLoopbackModes, SynchronousModesRestoreTheBytes) {
    const bytes text = {'C', 'Q', ' ', 'D', 'E', ' ', 'T', 'E', 'S', 'T', '\r', '\n'};
    for (int mode : {3, 4, 5}) {
        mil_std_188_110a_decoder decoder;
        const captured_run run = run_loopback(decoder, 3, false, mode, text);
        ASSERT_EQ(run.rx.bytes.size(), text.size() + 3) << mode;
        EXPECT_TRUE(std::equal(text.begin(), text.end(), run.rx.bytes.begin())) << mode;
        EXPECT_TRUE(closing_records(run.rx).at(0).eom_pattern);
    }
}

// --- Robustness ---

TEST(Ms110aLoopbackChannel, CarrierOffsetsWithinTheAcquisitionRange) {
    for (double offset : {-15.0, -7.0, 4.0, 15.0}) {
        hf_channel_config channel;
        channel.frequency_offset_hz = offset;
        channel.snr_db = 20.0;
        mil_std_188_110a_decoder decoder;
        const bytes message = message_of(1000, 11);
        const captured_run run = run_loopback(decoder, 2, false, 2, message, channel);
        expect_message_with_pattern(run, message);
        // The carrier error reported once the 2-second window has filled,
        // and before the signal ends (preamble and 1000 bytes: about 9,500
        // symbols; the receiver stays in DATA a while after), is the offset.
        int checked = 0;
        for (const auto& s : run.rx.status) {
            if (s.state != "DATA" || s.total_syms < 5000 || s.total_syms > 9000 || s.eom) continue;
            EXPECT_NEAR(s.fer, offset, 1.0) << offset;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(Ms110aLoopbackChannel, SampleClockErrorOf50Ppm) {
    for (double ppm : {-50.0, 50.0}) {
        hf_channel_config channel;
        channel.clock_error_ppm = ppm;
        channel.snr_db = 25.0;
        mil_std_188_110a_decoder decoder;
        // About nine seconds of data: the timing drifts by one symbol.
        const bytes message = message_of(2600, 13);
        const captured_run run = run_loopback(decoder, 2, false, 2, message, channel);
        expect_message_with_pattern(run, message);
    }
}

TEST(Ms110aLoopbackChannel, StaticTwoPathChannel) {
    hf_channel_config channel;
    channel.paths = {{0.0, 0.9f}, {1.0, std::complex<float>(0.0f, 0.45f)}};
    channel.snr_db = 25.0;
    for (int rate : {2, 4}) {
        mil_std_188_110a_decoder decoder;
        const bytes message = message_of(rate == 2 ? 600 : 150, 17);
        const captured_run run = run_loopback(decoder, rate, false, 2, message, channel);
        expect_message_with_pattern(run, message);
    }
}

TEST(Ms110aLoopbackChannel, BlockEqualizerAcrossAFiveMillisecondEcho) {
    // An echo of 12 symbols, beyond what the decision-feedback equaliser
    // spans, at every rate with probes.
    hf_channel_config channel;
    channel.paths = {{0.0, 0.8f}, {5.0, std::complex<float>(0.0f, 0.6f)}};
    channel.snr_db = 20.0;
    for (int rate : {2, 3, 4, 5, 6}) {
        mil_std_188_110a_decoder decoder(mil_std_188_110a_decoder::equalizer_block);
        const bytes message = message_of(rate == 2 ? 600 : 60, 23);
        const captured_run run = run_loopback(decoder, rate, false, 2, message, channel);
        SCOPED_TRACE(rate);
        expect_message_with_pattern(run, message);
        EXPECT_EQ(decoder.equalizer(), mil_std_188_110a_decoder::equalizer_block);
    }
}

TEST(Ms110aLoopbackChannel, BlockEqualizerDataAfterALongPreambleOnAFadingEcho) {
    // The long preamble (4.8 s) is read by the decision-feedback equaliser,
    // which cannot span a 5 ms echo: its coherence there must not decide
    // whether the block equaliser's data is still a signal.
    hf_channel_config channel = two_path_channel(5.0, 5.0);
    channel.snr_db = 20.0;
    for (int rate : {5, 6}) {
        channel.seed = 40 + static_cast<uint32_t>(rate);
        mil_std_188_110a_decoder decoder(mil_std_188_110a_decoder::equalizer_block);
        const bytes message = message_of(60, 29);
        const captured_run run = run_loopback(decoder, rate, true, 2, message, channel);
        SCOPED_TRACE(rate);
        expect_message_with_pattern(run, message);
    }
}

// The lock metric the receiver entered its data with is below the limit
// that applies without the correlator's reading.
void expect_entry_metric_below_limit(const captured_run& run) {
    const size_t entry = run.log.find("*** DATA entry:");
    ASSERT_NE(entry, std::string::npos) << run.log;
    const size_t metric = run.log.find("metric=", entry);
    ASSERT_NE(metric, std::string::npos);
    EXPECT_LT(std::stof(run.log.substr(metric + 7, 5)), 0.40f) << run.log.substr(entry, 100);
}

TEST(Ms110aLoopbackChannel, ALongPreambleWhoseCarrierLoopRanOffAtItsEndEntersItsDataOnTheCarrier) {
    // Two paths 2 ms apart fading at 1 Hz, 18 dB: on these draws the
    // carrier loop's frequency runs 2 Hz off in the long preamble's last
    // symbols, a frequency the block equaliser's data would keep; the turn
    // it gave the oscillator over the locked preamble is the carrier (the
    // channel has no offset, its paths' Doppler is a fraction of a hertz).
    for (const uint32_t seed : {34u, 84u}) {
        SCOPED_TRACE(seed);
        hf_channel_config channel = two_path_channel(2.0, 1.0);
        channel.snr_db = 18.0;
        channel.seed = seed;
        mil_std_188_110a_decoder decoder;
        const bytes message = message_of(60, 29);
        const captured_run run = run_loopback(decoder, 2, true, 2, message, channel);
        expect_message_with_pattern(run, message);
        EXPECT_TRUE(contains(run.log, "off the preamble's")) << run.log;
        const size_t entry = run.log.find("*** DATA entry:");
        ASSERT_NE(entry, std::string::npos);
        const size_t frequency = run.log.find("ekf_w=", entry);
        ASSERT_NE(frequency, std::string::npos);
        EXPECT_LT(std::abs(std::stof(run.log.substr(frequency + 6, 8))), 0.002f) << run.log.substr(entry, 100);
    }
}

TEST(Ms110aLoopbackChannel, BlockEqualizerDataAfterAPreambleWhoseCoherenceFaded) {
    // On these channels the preamble equaliser's metric stands below 0.4 at
    // the preamble's last symbol (a fade, and an echo beyond its reach),
    // although the multipath correlator reads the preamble's blocks
    // clearly: the block equaliser, which spans the echo, must still get
    // the data.
    struct fade_case {
        int rate_index;
        bool long_interleave;
        double snr_db;
        uint32_t seed;
    };
    for (const fade_case& c : {fade_case{5, true, 7.0, 10}, fade_case{6, true, 7.0, 10},
                               fade_case{6, false, 5.0, 12}}) {
        hf_channel_config channel = two_path_channel(5.0, 5.0);
        channel.snr_db = c.snr_db;
        channel.seed = c.seed;
        mil_std_188_110a_decoder decoder(mil_std_188_110a_decoder::equalizer_block);
        const bytes message = message_of(60, 31);
        const captured_run run = run_loopback(decoder, c.rate_index, c.long_interleave, 2, message, channel);
        SCOPED_TRACE(testing::Message() << "rate " << c.rate_index << (c.long_interleave ? "L" : "S"));
        expect_message_with_pattern(run, message);
        expect_entry_metric_below_limit(run);
    }
}

TEST(Ms110aLoopbackChannel, APreambleWhoseLastFrameReadsWholeEntersItsData) {
    // A message of the receiver benchmark's 300L row (5 ms / 5 Hz, 7 dB):
    // at the preamble's end both the equaliser's coherence and the
    // correlator's reading are low, but the last frame's rate and count
    // blocks read right, so the preamble is still there (the metric, 0.3996,
    // is logged as 0.400).
    std::mt19937 rng(1u + 7919u * 93u);
    bytes message(750);
    for (uint8_t& b : message) b = static_cast<uint8_t>(rng());
    hf_channel_config channel = two_path_channel(5.0, 5.0);
    channel.snr_db = 7.0;
    channel.seed = 31u + 93u;
    channel.lead_samples = 4800 + rng() % 4800;
    mil_std_188_110a_decoder decoder;
    const captured_run run = run_loopback(decoder, 5, true, 2, message, channel);
    expect_message_with_pattern(run, message);
}

TEST(Ms110aLoopbackChannel, ACarrierSlipOfOneSectorIsCorrected) {
    // The carrier turns by 45 degrees in the middle of the data, as it does
    // to the receiver when its carrier loop slips by one 8-PSK sector: the
    // probes that follow must bring the phase back before the decisions
    // go astray, and the data arrives whole. Steps in the data and at a
    // probe, both ways, at 2400 bps (8-PSK: one sector is a wrong symbol)
    // and 1200 bps (QPSK: half way between two).
    struct slip_case {
        int rate_index;
        double degrees;
        size_t offset;   // samples after the middle of the signal
    };
    for (const slip_case& c : {slip_case{2, 45.0, 0}, slip_case{2, -45.0, 330}, slip_case{2, 45.0, 690},
                               slip_case{3, 45.0, 0}, slip_case{3, -45.0, 410}}) {
        const bytes message = message_of(c.rate_index == 2 ? 600 : 300, 71);
        std::vector<std::complex<float>> analytic = transmit_message(c.rate_index, false, 2, message);
        const auto turn = std::polar(1.0f, static_cast<float>(c.degrees * std::numbers::pi / 180.0));
        for (size_t i = analytic.size() / 2 + c.offset; i < analytic.size(); ++i) analytic[i] *= turn;
        hf_channel_config channel;
        channel.snr_db = 20.0;
        channel.lead_samples = 4800;
        channel.tail_samples = 48000;
        mil_std_188_110a_decoder decoder;
        const captured_audio_run run = receive(decoder, hf_channel(channel, analytic));
        bytes expected = message;
        expected.insert(expected.end(), pattern_bytes.begin(), pattern_bytes.end());
        EXPECT_EQ(run.rx.bytes, expected) << "rate " << c.rate_index << ", " << c.degrees << " degrees at +" << c.offset;
    }
}

// --- Acquisition ---

TEST(Ms110aLoopbackAcquisition, CoherentDetectionOvertakesAPendingNoncoherentOne) {
    // The correlator's first search (0.4 s after start) finds the long
    // preamble's first superframe long before the coherent detector has
    // gathered its window (1.7 s from the preamble's start); the coherent
    // detection then replaces the pending one.
    mil_std_188_110a_decoder decoder;
    const bytes message = message_of(100, 19);
    const captured_run run = run_loopback(decoder, 4, true, 2, message);
    expect_message_with_pattern(run, message);
    const size_t pending = run.log.find("ncoh pending: deferring to qdetector for up to 9600 samples\n");
    const size_t coherent = run.log.find("************* Preamble frame detected! ****************");
    ASSERT_NE(pending, std::string::npos) << run.log;
    ASSERT_NE(coherent, std::string::npos) << run.log;
    EXPECT_LT(pending, coherent);
    EXPECT_FALSE(contains(run.log, "ncoh pending timeout"));
    EXPECT_TRUE(contains(run.log, " ncoh=0 ***"));
    EXPECT_TRUE(contains(run.log, "  buf_len       : 8192\n"));
}

TEST(Ms110aLoopbackAcquisition, ShortMessagesWithLittleAudioBehindDecodeWhole) {
    // A short preamble (0.6 s) and a 60-byte message, and the audio stops
    // 0.1 s after the signal: the usual coherent detector would only answer
    // 1.7 s after the preamble's start. The pending detection is confirmed
    // on the three superframes received, and the data is decoded before
    // the audio ends.
    for (int rate_index : {2, 3}) {
        SCOPED_TRACE(rate_index == 2 ? "2400S" : "1200S");
        hf_channel_config channel;
        channel.snr_db = 10.0;
        channel.seed = 41;
        channel.tail_samples = 4800;
        mil_std_188_110a_decoder decoder;
        const bytes message = message_of(60, 29 + static_cast<uint32_t>(rate_index));
        const captured_run run = run_loopback(decoder, rate_index, false, 2, message, channel);
        EXPECT_TRUE(contains(run.log, "ncoh pending: short preamble confirmed after ")) << run.log;
        EXPECT_TRUE(contains(run.log, " ncoh=0 ***"));
        bytes expected = message;
        expected.insert(expected.end(), pattern_bytes.begin(), pattern_bytes.end());
        EXPECT_EQ(run.rx.bytes, expected);
    }
}

// The number in "ncoh pending timeout after N samples", or -1.
long pending_timeout(const std::string& err) {
    const std::string line = "ncoh pending timeout after ";
    const size_t at = err.find(line);
    return at == std::string::npos ? -1 : std::stol(err.substr(at + line.size()));
}

TEST(Ms110aLoopbackAcquisition, NoncoherentDetectionAloneAcquiresAfter9600Samples) {
    for (bool long_interleave : {false, true}) {
        hf_channel_config channel;
        channel.lead_samples = 96000;
        channel.snr_db = 20.0;
        mil_std_188_110a_decoder decoder;
        decoder.set_coherent_detection(false);
        const bytes message = message_of(100, 23);
        const captured_run run = run_loopback(decoder, 4, long_interleave, 2, message, channel);
        expect_message_with_pattern(run, message);
        EXPECT_EQ(pending_timeout(run.log), 9600);
        EXPECT_TRUE(contains(run.log, "ncoh preamble frame 1, "));
        EXPECT_TRUE(contains(run.log, " ncoh=1 ***"));
        std::vector<std::string> stages;
        for (const auto& s : run.rx.status)
            if (s.mode == "PREAMBLE") stages.push_back(s.state);
        ASSERT_FALSE(stages.empty());
        EXPECT_EQ(stages.back(), "PREAM_NCOH0");
    }
}

// Audio of preamble superframes with chosen D1/D2 and counts; `edit` may
// change a frame's block values (as a fade would have them read).
using frame_edit = std::function<void(size_t frame, int32_t* values)>;
std::vector<float> preamble_audio(int d1, int d2, const std::vector<int>& counts, size_t lead, size_t tail,
                                  const frame_edit& edit = {}) {
    std::vector<int> symbols;
    for (size_t k = 0; k < counts.size(); ++k) {
        int32_t values[ms110a_preamble::blocks_per_superframe];
        ms110a_preamble::block_values(d1, d2, counts[k], values);
        if (edit) edit(k, values);
        for (int32_t v : values)
            for (int j = 0; j < 32; ++j)
                symbols.push_back((ms110a_pattern_symbol(v, j) + ms110a_preamble_scrambling[j]) & 7);
    }
    hf_channel_config channel;
    channel.lead_samples = lead;
    channel.tail_samples = tail;
    return hf_channel(channel, modulate_symbols(symbols));
}


TEST(Ms110aLoopbackAcquisition, TwentyFourFramesWithoutCountDownBailOut) {
    mil_std_188_110a_decoder decoder;
    // 25 superframes of a short preamble stuck at count 2: the one left
    // after the bail-out is too short to be detected again.
    const captured_audio_run run = receive(decoder, preamble_audio(6, 6, std::vector<int>(25, 2), 4800, 4800));
    EXPECT_TRUE(contains(run.log, "[WARNING] WARNING: Max possible frames processed without seeing "
                                  "sequence number zero. Bail out.\n"));
    // Exactly 24 superframe records, then one idle record.
    int frames = 0;
    for (const auto& s : run.rx.status) frames += s.state == "PREAM2" ? 1 : 0;
    EXPECT_EQ(frames, 24);
    const ms110a_rx_status& last = run.rx.status.back();
    EXPECT_EQ(last.mode, "HUNTING");
    EXPECT_EQ(last.state, "IDLE");
    EXPECT_EQ(last.status, "IDLE");
    EXPECT_EQ(last.rate_index, 9u);
    EXPECT_TRUE(run.rx.bytes.empty());
    EXPECT_EQ(run.rx.messages_ended, 0);
}

TEST(Ms110aLoopbackAcquisition, OneMisreadCountStillEndsTheCountDown) {
    // A short preamble with one wrong count: the receiver still enters the
    // data after the third superframe, whether the coherent detector
    // acquired it or the correlator alone (whose own reading of the count
    // may be the wrong one: the superframes read after it outvote it).
    int d1 = 0, d2 = 0;
    ms110a_d1_d2(4, false, d1, d2);
    const std::vector<std::vector<int>> cases = {{2, 5, 0}, {5, 1, 0}, {2, 1, 3}};
    for (bool coherent : {true, false}) {
        for (const auto& counts : cases) {
            SCOPED_TRACE(std::string(coherent ? "coherent " : "correlator ") + std::to_string(counts[0]) +
                         std::to_string(counts[1]) + std::to_string(counts[2]));
            mil_std_188_110a_decoder decoder;
            decoder.set_coherent_detection(coherent);
            const captured_audio_run run = receive(decoder, preamble_audio(d1, d2, counts, 4800, 96000));
            EXPECT_TRUE(contains(run.log, "RATE 600 bps long=0\n")) << run.log;
            EXPECT_TRUE(contains(run.log, "*** DATA entry"));
            EXPECT_TRUE(contains(run.log, coherent ? " ncoh=0 ***" : " ncoh=1 ***"));
            int frames = 0;
            for (const auto& record : run.rx.status) frames += record.mode == "PREAMBLE" ? 1 : 0;
            EXPECT_EQ(frames, 3);
        }
    }
}

TEST(Ms110aLoopbackAcquisition, ACountBeyondAShortPreamblesEndDoesNotHoldItOpen) {
    // A short preamble read 18 1 2 in a fade: the first frame's count
    // digits 5 0 6 (for 4 4 6), the last frame's 6 (for 4). Ending two
    // frames beyond the third, the last count is misread; the second
    // frame's places the end, and the receiver no longer reads on into the
    // data until it bails out.
    int d1 = 0, d2 = 0;
    ms110a_d1_d2(7, false, d1, d2);
    const frame_edit misread_counts = [](size_t frame, int32_t* values) {
        if (frame == 0) {
            values[11] = 5;
            values[12] = 0;
        }
        if (frame == 2) values[13] = 6;
    };
    mil_std_188_110a_decoder decoder;
    const captured_audio_run run = receive(decoder, preamble_audio(d1, d2, {2, 1, 0}, 4800, 96000, misread_counts));
    EXPECT_TRUE(contains(run.log, "C1 = 5 C2 = 0 C3 = 6 seq = 18\n")) << run.log;
    EXPECT_TRUE(contains(run.log, "RATE 75 bps long=0\n")) << run.log;
    EXPECT_TRUE(contains(run.log, "*** DATA entry"));
    int frames = 0;
    for (const auto& record : run.rx.status) frames += record.mode == "PREAMBLE" ? 1 : 0;
    EXPECT_EQ(frames, 3);
}

TEST(Ms110aLoopbackAcquisition, AFrameWhoseOpeningFadedStillSpeaksForItsCount) {
    // A short preamble whose last count is misread (1 for 0) and whose
    // first two frames lost two blocks of their opening each to a fade:
    // their rate and count blocks read whole outvote the last frame. (The
    // correlator alone cannot read the first two: it only finds a frame
    // whose opening is whole.)
    int d1 = 0, d2 = 0;
    ms110a_d1_d2(7, false, d1, d2);
    const frame_edit spoil_two_opening_blocks = [](size_t frame, int32_t* values) {
        if (frame < 2)
            for (int b = 7; b < 9; ++b) values[b] = (values[b] + 4) & 7;
    };
    mil_std_188_110a_decoder decoder;
    const captured_audio_run run =
        receive(decoder, preamble_audio(d1, d2, {2, 1, 1}, 4800, 96000, spoil_two_opening_blocks));
    EXPECT_TRUE(contains(run.log, "RATE 75 bps long=0\n")) << run.log;
    EXPECT_TRUE(contains(run.log, "*** DATA entry"));
}

TEST(Ms110aLoopbackAcquisition, TheCorrelatorReadsTheNextSuperframeWhenItsStrongestIsSpoilt) {
    // A short preamble whose first superframe came in stronger than the
    // others, blocks of it spoilt by a fade: that one stays the
    // correlator's peak for as long as it is held. With the coherent
    // detector silent (as on two paths fading at 5 Hz), reading only the
    // peak lost the preamble whole. One spoilt block of its opening still
    // shows a preamble superframe (the correlator found the opening there):
    // it is read, count 2. Two are too many: the next superframe reads
    // clearly and places the data. A spoilt D1 is outvoted by the rate
    // blocks of the other superframes, which name the same rate.
    struct spoil_case {
        const char* name;
        std::vector<int> blocks;   // of the strongest superframe
        float strength;
        const char* taken;
    };
    int d1 = 0, d2 = 0;
    ms110a_d1_d2(7, false, d1, d2);
    for (const spoil_case& c : {spoil_case{"intact", {}, 3.0f, "frames_remaining=3"},
                                spoil_case{"one opening block", {4}, 3.0f, "frames_remaining=3"},
                                spoil_case{"two opening blocks", {4, 7}, 3.0f, "frames_remaining=2"},
                                spoil_case{"its D1", {9}, 1.3f, "frames_remaining=3"}}) {
        SCOPED_TRACE(c.name);
        const frame_edit spoil = [&](size_t frame, int32_t* values) {
            if (frame == 0)
                for (int b : c.blocks) values[b] = (values[b] + 4) & 7;
        };
        constexpr size_t lead = 4800, superframe = 9600;
        // Four seconds behind: the correlator alone starts 2 s after its detection.
        std::vector<float> audio = preamble_audio(d1, d2, {2, 1, 0}, lead, 192000, spoil);
        for (size_t i = lead; i < lead + superframe; ++i) audio[i] *= c.strength;
        mil_std_188_110a_decoder decoder;
        decoder.set_coherent_detection(false);
        const captured_audio_run run = receive(decoder, audio);
        EXPECT_TRUE(contains(run.log, "RATE 75 bps long=0\n")) << run.log;
        EXPECT_TRUE(contains(run.log, "*** DATA entry"));
        EXPECT_TRUE(contains(run.log, c.taken));
    }
}

TEST(Ms110aLoopbackAcquisition, ALateCountNoPreambleCarriesDoesNotVeto) {
    // A preamble read in step to its next-to-last frame, that one misread
    // as 13, then a last frame whose count blocks a fade spoilt. 13 frames
    // from the next-to-last frame lies beyond any preamble: the agreeing
    // frames place the data, 21 of a long preamble, or the single first
    // frame of a short one (75 bps on two paths fading at 5 Hz read 2 13
    // and lost the message whole).
    struct late_case {
        int rate_index;
        bool long_interleave;
        int first_count;
        const char* rate;
    };
    for (const late_case& c : {late_case{5, true, 22, "RATE 300 bps long=1\n"}, late_case{7, false, 2, "RATE 75 bps long=0\n"}}) {
        SCOPED_TRACE(c.rate);
        int d1 = 0, d2 = 0;
        ms110a_d1_d2(c.rate_index, c.long_interleave, d1, d2);
        std::vector<int> counts;
        for (int count = c.first_count; count >= 2; --count) counts.push_back(count);
        counts.push_back(13);
        counts.push_back(0);
        const frame_edit spoil_last_count = [&](size_t frame, int32_t* values) {
            if (frame + 1 == counts.size())
                for (int b = 11; b < 14; ++b) values[b] = 0;
        };
        mil_std_188_110a_decoder decoder;
        const captured_audio_run run = receive(decoder, preamble_audio(d1, d2, counts, 4800, 96000, spoil_last_count));
        EXPECT_TRUE(contains(run.log, c.rate)) << run.log;
        EXPECT_TRUE(contains(run.log, "*** DATA entry"));
    }
}

TEST(Ms110aLoopbackAcquisition, TheCorrelatorRefusesACountNoPreambleCarries) {
    // The correlator reads a frame's count once, without equaliser: a
    // count beyond the preamble's (a long one counts down from 23 at most,
    // a short one from 2) is a misread. It places nothing: the frames read
    // after it must place the data, and these, all misread alike, never
    // do. The standard's long preamble, one frame longer than this
    // transmitter's, still counts from 23.
    struct count_case {
        int rate_index;
        bool long_interleave;
        std::vector<int> counts;
        bool accepted;
    };
    std::vector<int> standard_long;
    for (int c = 23; c >= 0; --c) standard_long.push_back(c);
    for (const count_case& c : {count_case{6, true, {38, 38, 38}, false}, count_case{4, false, {9, 9, 9}, false},
                                count_case{4, false, {3, 3, 3}, false}, count_case{6, true, standard_long, true},
                                count_case{4, false, {2, 1, 0}, true}}) {
        SCOPED_TRACE("rate index " + std::to_string(c.rate_index) + " count " + std::to_string(c.counts[0]));
        int d1 = 0, d2 = 0;
        ms110a_d1_d2(c.rate_index, c.long_interleave, d1, d2);
        mil_std_188_110a_decoder decoder;
        decoder.set_coherent_detection(false);
        const captured_audio_run run = receive(decoder, preamble_audio(d1, d2, c.counts, 4800, 96000));
        const std::string taken = "frames_remaining=" + std::to_string(c.counts[0] + 1);
        EXPECT_EQ(contains(run.log, taken), c.accepted) << run.log;
        EXPECT_EQ(contains(run.log, "*** DATA entry"), c.accepted);
        EXPECT_EQ(contains(run.log, "counter=" + std::to_string(c.counts[0]) + " not a count of this preamble"),
                  !c.accepted);
        EXPECT_TRUE(run.rx.bytes.empty() || c.accepted);
    }
}

TEST(Ms110aLoopbackAcquisition, UnsupportedRateIsRefused) {
    // 4800 bps (D1 7, D2 6) and a pair that no rate uses.
    for (auto [d1, d2] : {std::pair{7, 6}, std::pair{3, 3}}) {
        mil_std_188_110a_decoder decoder;
        const captured_audio_run run = receive(decoder, preamble_audio(d1, d2, {2, 1, 0}, 4800, 96000));
        EXPECT_TRUE(contains(run.log, "Majority D1 = " + std::to_string(d1) + " D2 = " + std::to_string(d2)));
        EXPECT_TRUE(contains(run.log, "invalid / unsupported rate, abort\n"));
        ASSERT_FALSE(run.rx.status.empty());
        EXPECT_EQ(run.rx.status.back().state, "IDLE");
        EXPECT_EQ(run.rx.status.back().mode, "HUNTING");
        EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
    }
}

// A misread preamble must never become data: whatever the receiver makes
// of it, it delivers nothing and is hunting again at the end.
void expect_nothing_delivered(const mil_std_188_110a_decoder& decoder, const captured_audio_run& run) {
    EXPECT_TRUE(run.rx.bytes.empty()) << run.rx.bytes.size() << " bytes delivered\n" << run.log;
    EXPECT_EQ(run.rx.messages_ended, 0);
    EXPECT_FALSE(contains(run.log, "*** DATA entry")) << run.log;
    // The correlator refuses such a preamble before any record.
    if (!run.rx.status.empty()) EXPECT_EQ(run.rx.status.back().mode, "HUNTING");
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
}

TEST(Ms110aLoopbackAcquisition, ReservedRateCodesDeliverNothing) {
    // The table's second 2400 bps code and both of its second 1200 bps
    // codes: a whole message behind each, from the transmitter itself.
    struct reserved_case {
        int rate_index;
        bool long_interleave;
    };
    for (const reserved_case c : {reserved_case{1, false}, reserved_case{8, false}, reserved_case{8, true}}) {
        for (const bool coherent : {true, false}) {
            SCOPED_TRACE("rate index " + std::to_string(c.rate_index) + (c.long_interleave ? " long" : " short") +
                         (coherent ? ", coherent" : ", correlator"));
            hf_channel_config channel;
            channel.snr_db = 30.0;
            channel.lead_samples = 4800;
            channel.tail_samples = 48000;
            const std::vector<float> audio =
                hf_channel(channel, transmit_message(c.rate_index, c.long_interleave, 2, message_of(150, 41)));
            mil_std_188_110a_decoder decoder;
            decoder.set_coherent_detection(coherent);
            const captured_audio_run run = receive(decoder, audio);
            expect_nothing_delivered(decoder, run);
        }
    }
}

TEST(Ms110aLoopbackAcquisition, ACountDownThatJumpsToZeroDeliversNothing) {
    // A long 600 bps preamble whose frames count 22 .. 8, 7 and then 0: the
    // transmitter's own signal with the frames counting 6 to 1 cut out.
    // Read whole, the frame that says 0 is followed by the data six frames
    // before the count-down said it would come.
    constexpr size_t frame_samples = 9600;   // 480 symbols at 48 kHz
    std::vector<std::complex<float>> signal = transmit_message(4, true, 2, message_of(300, 43));
    const size_t from = frame_samples * (ms110a_preamble::superframes_long - 1 - 6);
    ASSERT_GT(signal.size(), from + 6 * frame_samples);
    signal.erase(signal.begin() + static_cast<std::ptrdiff_t>(from),
                 signal.begin() + static_cast<std::ptrdiff_t>(from + 6 * frame_samples));
    for (const bool coherent : {true, false}) {
        SCOPED_TRACE(coherent ? "coherent" : "correlator");
        hf_channel_config channel;
        channel.snr_db = 30.0;
        channel.lead_samples = coherent ? 4800 : 96000;
        channel.tail_samples = 48000;
        mil_std_188_110a_decoder decoder;
        decoder.set_coherent_detection(coherent);
        const captured_audio_run run = receive(decoder, hf_channel(channel, signal));
        expect_nothing_delivered(decoder, run);
    }
}

TEST(Ms110aLoopbackAcquisition, CarrierMetricTooLowAborts) {
    // The correlator reads a long preamble's first superframe (23 to go),
    // then the signal stops: the lock metric has decayed to 0 when the
    // count-down ends.
    mil_std_188_110a_decoder decoder;
    decoder.set_coherent_detection(false);
    const std::vector<float> audio = preamble_audio(4, 6, {22, 21}, 96000, 48000 * 6);
    const captured_audio_run run = receive(decoder, audio);
    EXPECT_TRUE(contains(run.log, "*** Carrier metric too low (0.000 < 0.40), aborting ***\n")) << run.log;
    EXPECT_FALSE(contains(run.log, "DATA entry"));
    EXPECT_EQ(run.rx.status.back().state, "IDLE");
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
}

// --- End of message on the air ---

TEST(Ms110aLoopbackEnd, ZeroRunsInTheData) {
    // 18 zeros pass; 19 end the message there.
    for (size_t zeros : {18u, 19u}) {
        bytes message = message_of(60, 29);
        message.insert(message.begin() + 20, zeros, 0x00);
        mil_std_188_110a_decoder decoder;
        const captured_run run = run_loopback(decoder, 4, false, 2, message);
        const auto closing = closing_records(run.rx);
        ASSERT_EQ(closing.size(), 1u);
        if (zeros == 18) {
            expect_message_with_pattern(run, message);
        } else {
            EXPECT_EQ(closing[0].state, "EOM (ZEROS)");
            EXPECT_FALSE(closing[0].eom_pattern);
            // The run is the message's end, not its data.
            EXPECT_EQ(run.rx.bytes, bytes(message.begin(), message.begin() + 20));
        }
    }
}

TEST(Ms110aLoopbackEnd, DataHoldingAOneBitVariantOfThePatternGoThroughWhole) {
    // Each of the 32 variants inside the data, with more data after it:
    // the message is neither cut there nor told it ended on its pattern.
    constexpr uint32_t pattern = 0x4B65A5B2;
    for (int bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        bytes message = message_of(100, 71);
        const uint32_t variant = pattern ^ (1u << bit);
        for (int k = 3; k >= 0; --k) message.push_back(static_cast<uint8_t>(variant >> (8 * k)));
        const bytes after = message_of(100, 73);
        message.insert(message.end(), after.begin(), after.end());
        mil_std_188_110a_decoder decoder;
        const captured_run run = run_loopback(decoder, 2, false, 2, message);
        expect_message_with_pattern(run, message);
    }
}

TEST(Ms110aLoopbackEnd, AMessageWhoseEndPatternIsSpoiltDeliversOnlyItsOwnBytes) {
    // The pattern read 1 bit off, then the flush zeros: the message ends
    // without the spoilt pattern or the zeros. 2 to 4 bits off on a clean
    // channel, where the decoder is sure of every bit, those bytes are
    // what was sent, and go out as data (text comes that near the
    // pattern); the zeros behind them do not. (The data carry the spoilt
    // pattern and zeros; the transmitter's own pattern behind them is
    // never reached.)
    struct spoilt_case {
        int rate_index;
        uint32_t wrong_bits;   // flipped in the pattern
        bool data_end_in_zeros;
    };
    for (const spoilt_case& c : {spoilt_case{2, 0x00000100, false}, spoilt_case{4, 0x00800000, true},
                                 spoilt_case{2, 0x00300000, true}, spoilt_case{4, 0x80004001, false},
                                 spoilt_case{3, 0x01010101, true}}) {
        SCOPED_TRACE(testing::Message() << "rate index " << c.rate_index << ", bits " << std::hex << c.wrong_bits);
        bytes message = message_of(90, 79);
        if (c.data_end_in_zeros) message.insert(message.end(), 5, 0x00);
        bytes sent = message;
        const uint32_t spoilt = 0x4B65A5B2 ^ c.wrong_bits;
        for (int k = 3; k >= 0; --k) sent.push_back(static_cast<uint8_t>(spoilt >> (8 * k)));
        const bytes data(sent.begin(), sent.end());
        sent.insert(sent.end(), 30, 0x00);
        mil_std_188_110a_decoder decoder;
        const captured_run run = run_loopback(decoder, c.rate_index, false, 2, sent);
        EXPECT_EQ(run.rx.bytes, std::popcount(c.wrong_bits) == 1 ? message : data);
        const auto closing = closing_records(run.rx);
        ASSERT_EQ(closing.size(), 1u);
        EXPECT_EQ(closing[0].state, "EOM (ZEROS)");
        EXPECT_FALSE(closing[0].eom_pattern);
    }
}

TEST(Ms110aLoopbackEnd, APatternInTheLastBitsOfALongBlockClosesTheMessage) {
    // The decoder holds back up to 223 bits of a block until the next one
    // comes. Each message here ends so that its pattern, then only the 144
    // flush bits and a few zeros, fills the end of its last long block (360
    // bytes a block at 600 bps, 720 at 1200, 1440 at 2400; asynchronous
    // characters take 10 bits), after which nothing comes: the message must
    // still close on its pattern with all of its bytes.
    struct end_case {
        int rate_index;
        int data_mode;
        size_t size;
    };
    for (const end_case c : {end_case{4, 2, 333}, end_case{4, 3, 337}, end_case{4, 0, 268},
                             end_case{3, 2, 697}, end_case{2, 3, 2855}}) {
        SCOPED_TRACE(testing::Message() << "rate index " << c.rate_index << " long, mode "
                                        << c.data_mode << ", " << c.size << " bytes");
        const bytes message = message_of(c.size, static_cast<uint32_t>(c.size));
        hf_channel_config channel;
        channel.snr_db = 30.0;
        mil_std_188_110a_decoder decoder;
        const captured_run run = run_loopback(decoder, c.rate_index, true, c.data_mode, message, channel);
        const auto closing = closing_records(run.rx);
        ASSERT_EQ(closing.size(), 1u);
        EXPECT_TRUE(contains(run.log, "EOM correlator detected, waiting for loss of lock\n"));
        if (c.data_mode == 0) {
            EXPECT_EQ(run.rx.bytes, message);   // the pattern is never delivered
            continue;
        }
        // The pattern's first three bytes follow, shaped by the data mode.
        EXPECT_TRUE(closing[0].eom_pattern);
        ASSERT_EQ(run.rx.bytes.size(), message.size() + 3);
        EXPECT_EQ(bytes(run.rx.bytes.begin(), run.rx.bytes.end() - 3), message);
    }
}

TEST(Ms110aLoopbackEnd, PatternWithoutSignalLossTimesOut) {
    // The pattern inside the data, followed by more than 200 bytes.
    bytes message = message_of(20, 31);
    message.insert(message.end(), pattern_bytes.begin(), pattern_bytes.end());
    message.push_back(0xB2);
    // What follows the pattern in its own decoding is dropped uncounted,
    // then 200 more bytes are waited out.
    const bytes rest = message_of(600, 37);
    message.insert(message.end(), rest.begin(), rest.end());
    mil_std_188_110a_decoder decoder;
    const captured_run run = run_loopback(decoder, 2, false, 2, message);
    EXPECT_EQ(run.rx.bytes, bytes(message.begin(), message.begin() + 23));
    const auto closing = closing_records(run.rx);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].state, "EOM (TIMEOUT)");
    EXPECT_TRUE(closing[0].eom_pattern);
    EXPECT_TRUE(contains(run.log, "EOM wait-for-LOS timeout after 201 bytes, forcing EOM\n"));
}

TEST(Ms110aLoopbackEnd, ForcedEndDuringDataGivesOneRecord) {
    const bytes message = message_of(600, 41);
    hf_channel_config channel;
    channel.lead_samples = 4800;
    channel.tail_samples = 48000;
    const std::vector<float> audio = hf_channel(channel, transmit_message(2, false, 2, message));
    mil_std_188_110a_decoder decoder;
    received_message rx;
    ms110a_log_lines log;
    // Half way through the data.
    const size_t half = 4800 + 4 * 28800;
    receive_audio(decoder, 2, std::vector<float>(audio.begin(), audio.begin() + half), rx);
    const int state = decoder.state();
    decoder.force_eom();
    receive_audio(decoder, 2, std::vector<float>(audio.begin() + half, audio.end()), rx);
    const std::string out = log.take();
    EXPECT_TRUE(state == mil_std_188_110a_decoder::state_data || state == mil_std_188_110a_decoder::state_probe);
    EXPECT_TRUE(contains(out, "*** Force RX EOM\n"));
    const auto closing = closing_records(rx);
    ASSERT_GE(closing.size(), 1u);
    EXPECT_EQ(closing[0].state, "RESET");
    EXPECT_EQ(closing[0].mode, "HUNTING");
    EXPECT_EQ(closing[0].status, "IDLE");
    EXPECT_EQ(closing[0].rate_index, 2u);
    EXPECT_FALSE(closing[0].eom_pattern);
    EXPECT_GT(closing[0].total_syms, 0);
    // What came before is a clean prefix of the message.
    ASSERT_FALSE(rx.bytes.empty());
    EXPECT_TRUE(std::equal(rx.bytes.begin(), rx.bytes.end(), message.begin()));
    // The rest of the transmission is not acquired again (its preamble has passed).
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
}

TEST(Ms110aLoopbackEnd, SecondMessageStartsClean) {
    // Two transmissions back to back through one receiver; the second
    // begins with zeros, which the first one's run must not end.
    const bytes first = message_of(100, 43);
    bytes second(10, 0x00);
    const bytes tail = message_of(100, 47);
    second.insert(second.end(), tail.begin(), tail.end());
    mil_std_188_110a_decoder decoder;
    const captured_run a = run_loopback(decoder, 4, false, 2, first);
    const captured_run b = run_loopback(decoder, 4, false, 2, second);
    expect_message_with_pattern(a, first);
    expect_message_with_pattern(b, second);
}

TEST(Ms110aLoopbackEnd, SeventyFiveBpsAtOneDecibelDeliversTheWholeMessage) {
    // The BER rule is on (the default) and must not take the 32-chip
    // symbols' wrong chips for wrong bits of known symbols.
    hf_channel_config channel;
    channel.snr_db = 1.0;
    channel.seed = 5;
    mil_std_188_110a_decoder decoder;
    const bytes message = message_of(100, 53);
    const captured_run run = run_loopback(decoder, 7, false, 2, message, channel);
    expect_message_with_pattern(run, message);
}

// Samples of audio fed until the receiver closed its message (0: never).
size_t samples_until_close(mil_std_188_110a_decoder& decoder, const std::vector<float>& audio, received_message& rx) {
    constexpr size_t block = 1440;
    for (size_t i = 0; i < audio.size(); i += block) {
        const unsigned n = static_cast<unsigned>(std::min(block, audio.size() - i));
        if (decoder.work(2, audio.data() + i, n, rx.bytes, rx.status, rx.symbols) > 0) return i + n;
    }
    return 0;
}

struct fade_case {
    int rate_index;
    bool long_interleave;
    size_t size;
    size_t fade_samples;   // of the signal gone, 2 s into the data
};

void PrintTo(const fade_case& c, std::ostream* os) {
    *os << "rate index " << c.rate_index << (c.long_interleave ? " long" : " short") << ", fade of "
        << c.fade_samples / 48 << " ms";
}

class Ms110aLoopbackFade : public testing::TestWithParam<fade_case> {};

TEST_P(Ms110aLoopbackFade, AMessageOutlastsADeepFadeAndClosesWhenTheSignalEnds) {
    // The signal vanishes into the noise for up to a second in the middle
    // of the data, as in a deep fade of every path. The receiver must keep
    // the message (the long interleaver even restores what the fade took)
    // and still close it within the second of noise behind the signal.
    const fade_case& c = GetParam();
    const bytes message = message_of(c.size, 61);
    std::vector<std::complex<float>> analytic = transmit_message(c.rate_index, c.long_interleave, 2, message);
    const size_t preamble = (c.long_interleave ? 24 : 3) * 9600;
    const size_t fade_start = preamble + 2 * 48000;
    ASSERT_LT(fade_start + c.fade_samples + 48000, analytic.size());
    std::fill(analytic.begin() + static_cast<ptrdiff_t>(fade_start),
              analytic.begin() + static_cast<ptrdiff_t>(fade_start + c.fade_samples), std::complex<float>(0.0f));
    hf_channel_config channel;
    channel.snr_db = 15.0;
    channel.seed = 3;
    channel.lead_samples = 4800;
    channel.tail_samples = 48000;
    const std::vector<float> audio = hf_channel(channel, analytic);
    mil_std_188_110a_decoder decoder;
    captured_run run;
    ms110a_log_lines log;
    // Closed within the noise behind the signal, after the end pattern.
    run.rx.messages_ended = samples_until_close(decoder, audio, run.rx) > 0 ? 1 : 0;
    run.log = log.take();
    if (c.long_interleave) {
        expect_message_with_pattern(run, message);
        return;
    }
    // At short interleave the blocks inside the fade are lost, but not the
    // message: what follows the fade comes out whole.
    const auto closing = closing_records(run.rx);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_TRUE(closing[0].eom_pattern);
    ASSERT_EQ(run.rx.bytes.size(), message.size() + pattern_bytes.size());
    const size_t last_quarter = message.size() / 4;
    EXPECT_TRUE(std::equal(message.end() - static_cast<ptrdiff_t>(last_quarter), message.end(),
                           run.rx.bytes.end() - static_cast<ptrdiff_t>(last_quarter + pattern_bytes.size())));
}

INSTANTIATE_TEST_SUITE_P(Ms110aReceiver, Ms110aLoopbackFade,
                         testing::Values(fade_case{4, true, 600, 48000},     // 600L, 1 s
                                         fade_case{6, true, 150, 48000},     // 150L, 1 s
                                         fade_case{7, true, 75, 48000},      // 75L, 1 s
                                         fade_case{5, false, 375, 36000},    // 300S, 0.75 s
                                         fade_case{2, false, 3000, 36000}),  // 2400S, 0.75 s
                         [](const testing::TestParamInfo<fade_case>& info) {
                             return std::to_string(info.param.rate_index) +
                                    (info.param.long_interleave ? "L" : "S");
                         });

struct stop_case {
    int rate_index;
    size_t size;
    size_t whole;   // bytes surely decoded before the stop
    size_t sent;    // bytes sent before the stop
};

struct stopped_run {
    received_message rx;
    size_t closed = 0;       // samples fed until the message closed
    size_t signal_end = 0;   // samples
    std::string log;
};

// The transmitter goes off `data_samples` into its data (no end pattern),
// with 3 s of noise behind it, on a direct path at 15 dB.
stopped_run receive_stopped_in_data(int rate_index, bool long_interleave, const bytes& message, size_t data_samples,
                                    uint32_t channel_seed) {
    std::vector<std::complex<float>> analytic = transmit_message(rate_index, long_interleave, 2, message);
    const size_t preamble = (long_interleave ? 24 : 3) * 9600;
    analytic.resize(std::min(analytic.size(), preamble + data_samples));
    hf_channel_config channel;
    channel.snr_db = 15.0;
    channel.lead_samples = 4800;
    channel.tail_samples = 3 * 48000;
    channel.seed = channel_seed;
    const std::vector<float> audio = hf_channel(channel, analytic);
    stopped_run run;
    mil_std_188_110a_decoder decoder;
    ms110a_log_lines log;
    run.closed = samples_until_close(decoder, audio, run.rx);
    run.log = log.take();
    run.signal_end = channel.lead_samples + analytic.size();
    return run;
}

// Stopped 3 s into the data, at a block boundary (short interleave).
stopped_run receive_stopped(const stop_case& c, const bytes& message, uint32_t channel_seed) {
    return receive_stopped_in_data(c.rate_index, false, message, 3 * 48000, channel_seed);
}

TEST(Ms110aLoopbackEnd, ASignalThatStopsWithoutItsEndPatternClosesWithinTwoSeconds) {
    // The receiver waits out what could be a fade, then closes on the loss
    // of lock. 2400 and 150 bps run on the block equaliser's probes, 75 bps
    // on the correlator's quality.
    for (const stop_case& c : {stop_case{2, 3000, 500, 900}, stop_case{3, 1500, 250, 450},
                               stop_case{6, 200, 20, 56}, stop_case{7, 100, 10, 28}}) {
        SCOPED_TRACE(c.rate_index);
        const bytes message = message_of(c.size, 67);
        const stopped_run run = receive_stopped(c, message, 1);
        ASSERT_GT(run.closed, run.signal_end);
        EXPECT_LT(run.closed, run.signal_end + 2 * 48000);
        const auto closing = closing_records(run.rx);
        ASSERT_EQ(closing.size(), 1u);
        EXPECT_EQ(closing[0].state, "EOM (LOCK)");
        EXPECT_FALSE(closing[0].eom_pattern);
        // What came before the stop is the message's beginning, and nothing
        // read after it is delivered as more of the message.
        ASSERT_GT(run.rx.bytes.size(), c.whole);
        EXPECT_TRUE(std::equal(run.rx.bytes.begin(), run.rx.bytes.end(), message.begin())) << run.log;
        EXPECT_LE(run.rx.bytes.size(), c.sent) << run.log;
    }
}

TEST(Ms110aLoopbackEnd, NothingReadAfterAStopIsDeliveredOnAnyChannelDraw) {
    // A block read after the stop would pass the data check on the
    // message's last bits, which the decoder holds back for it: no symbol
    // after the signal's last frame reaches the decoder. Every byte sent
    // comes out, the last block's held-back bits too.
    for (const stop_case& c : {stop_case{2, 3000, 500, 900}, stop_case{3, 1500, 250, 450}}) {
        const bytes message = message_of(c.size, 67);
        for (uint32_t seed = 1001; seed <= 1030; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate index " << c.rate_index << ", channel seed " << seed);
            const stopped_run run = receive_stopped(c, message, seed);
            ASSERT_EQ(run.rx.bytes.size(), c.sent);
            EXPECT_TRUE(std::equal(run.rx.bytes.begin(), run.rx.bytes.end(), message.begin()));
        }
    }
}

TEST(Ms110aLoopbackEnd, AStopAnywhereInABlockDeliversEveryBlockSentWholeAndNothingAfter) {
    // The signal ends where its last frame's probe still matches: what
    // follows is no data to the decoder, so the block the stop fell in
    // decodes from the symbols sent, and nothing read after the stop
    // comes out. Every block sent whole comes out whole, its last bytes
    // (which the decoder holds back for the bits after them) too.
    struct block_stop {
        int rate_index;
        bool long_interleave;
        size_t block_bytes;   // data bytes an interleaver block carries
        size_t blocks;        // sent whole before the stop
        double into_block;    // seconds of the next block sent
    };
    const block_stop cases[] = {
        {2, false, 180, 5, 0.0}, {2, false, 180, 5, 0.15}, {2, false, 180, 5, 0.3},
        {3, false, 90, 5, 0.0},  {3, false, 90, 5, 0.15},  {3, false, 90, 5, 0.3},
        {2, true, 1440, 1, 0.0}, {2, true, 1440, 1, 2.4},  {4, true, 360, 1, 0.0},
        {4, true, 360, 1, 2.4},
    };
    for (const block_stop& c : cases) {
        const double block_seconds = c.long_interleave ? 4.8 : 0.6;
        const bytes message = message_of(c.block_bytes * (c.blocks + 3), 83);
        const size_t data_samples =
            static_cast<size_t>(std::lround((static_cast<double>(c.blocks) * block_seconds + c.into_block) * 48000.0));
        for (uint32_t seed = 2001; seed <= 2004; ++seed) {
            SCOPED_TRACE(testing::Message() << "rate index " << c.rate_index << (c.long_interleave ? " long" : " short")
                                            << ", stop " << c.into_block << " s into block " << c.blocks
                                            << ", channel seed " << seed);
            const stopped_run run = receive_stopped_in_data(c.rate_index, c.long_interleave, message, data_samples, seed);
            const auto closing = closing_records(run.rx);
            ASSERT_EQ(closing.size(), 1u);
            EXPECT_EQ(closing[0].state, "EOM (LOCK)");
            EXPECT_FALSE(closing[0].eom_pattern);
            EXPECT_GE(run.rx.bytes.size(), c.blocks * c.block_bytes) << run.log;
            EXPECT_LE(run.rx.bytes.size(), (c.blocks + 1) * c.block_bytes);
            EXPECT_TRUE(std::equal(run.rx.bytes.begin(), run.rx.bytes.end(), message.begin())) << run.log;
        }
    }
}

TEST(Ms110aLoopbackEnd, NoiseAfterAStopThatReadsLikeAProbeDeliversNothing) {
    // 2400S on a direct path at 15 dB, stopped 0.31 into the fourth block,
    // as the receiver benchmark's stop run draws it: 60 frames of noise
    // after the stop, one of whose probes read 6.3 standard deviations
    // beyond noise, as the signal's do. That one probe took the noise
    // frames before it for data and a block of noise came out.
    constexpr uint32_t seed = 7004245;
    std::mt19937 rng(seed);
    const double into_block = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    bytes message(900);
    for (auto& b : message) b = static_cast<uint8_t>(rng());
    std::vector<std::complex<float>> analytic = transmit_message(2, false, 2, message);
    analytic.resize(3 * 9600 + static_cast<size_t>((3 + into_block) * 0.6 * 48000.0));
    hf_channel_config channel;
    channel.snr_db = 15.0;
    channel.seed = seed * 31u + 7u;
    channel.lead_samples = 4800 + rng() % 4800;
    channel.tail_samples = 3 * 48000;
    mil_std_188_110a_decoder decoder;
    const captured_audio_run run = receive(decoder, hf_channel(channel, analytic));
    ASSERT_GE(run.rx.bytes.size(), 540u);
    EXPECT_LE(run.rx.bytes.size(), 720u);
    EXPECT_TRUE(std::equal(run.rx.bytes.begin(), run.rx.bytes.end(), message.begin())) << run.log;
}

bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

bytes pattern_off_by(uint32_t wrong_bits) {
    const uint32_t spoilt = 0x4B65A5B2u ^ wrong_bits;
    bytes out;
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(spoilt >> (8 * k)));
    return out;
}

TEST(Ms110aLoopbackEnd, AMessagesOwnTextBeforeASpoiltOrMissingEndIsDeliveredWhole) {
    // Text, then its end pattern read far off (a fade's burst over it),
    // or a sender's zeros without any pattern: the text is the message and
    // comes out whole, "Ke" (4B 65, the pattern's first two bytes) and all,
    // and text ending within two or four bits of the pattern (read with
    // certainty) too. A pattern so far off is no end: those bytes are data
    // too; the zeros behind them are not.
    const std::string texts[] = {"QTC 1 MSG FROM NET CONTROL: ALL STATIONS QRX 30 MIN. 73 de Kevin\r\n",
                                 "NEW CRYPTO Key 7\r\n", "QSY 7.102 OK Ke%2", "QRU Keer"};
    struct ending {
        const char* what;
        uint32_t wrong_bits;   // of the pattern sent behind the text
        bool pattern;
    };
    const ending endings[] = {{"19 bits off", 0x1F3C3A7Du, true},
                              {"9 bits off", 0x03070C18u, true},
                              {"no pattern", 0, false}};
    for (const std::string& text : texts) {
        for (const ending& e : endings) {
            for (int rate_index : {2, 3, 4}) {
                SCOPED_TRACE(testing::Message() << "\"" << text.substr(text.size() - 8, 6) << "\", " << e.what
                                                << ", rate index " << rate_index);
                ASSERT_EQ(std::popcount(e.wrong_bits), e.pattern ? std::atoi(e.what) : 0);
                bytes expected = text_bytes(text);
                if (e.pattern) {
                    const bytes spoilt = pattern_off_by(e.wrong_bits);
                    expected.insert(expected.end(), spoilt.begin(), spoilt.end());
                }
                bytes sent = expected;
                sent.insert(sent.end(), 30, 0x00);
                hf_channel_config channel;
                channel.snr_db = 40.0;
                mil_std_188_110a_decoder decoder;
                const captured_run run = run_loopback(decoder, rate_index, false, 2, sent, channel);
                EXPECT_EQ(std::string(run.rx.bytes.begin(), run.rx.bytes.end()),
                          std::string(expected.begin(), expected.end()));
                const auto closing = closing_records(run.rx);
                ASSERT_EQ(closing.size(), 1u);
                EXPECT_EQ(closing[0].state, "EOM (ZEROS)");
                EXPECT_FALSE(closing[0].eom_pattern);
            }
        }
    }
}

TEST(Ms110aLoopbackEnd, APatternABitOffWithABrokenFlushEndsTheMessageThere) {
    // The pattern read one bit off, and stray bits all through the flush
    // behind it, so that no run of zeros comes: the message still ends at
    // the pattern, with the zero-run rule on or off. (The data carry the
    // spoilt end; the transmitter's own pattern behind it is never reached.)
    const bytes message = text_bytes("QRV 7 MHZ");
    bytes sent = message;
    const bytes spoilt = pattern_off_by(0x00000400u);
    sent.insert(sent.end(), spoilt.begin(), spoilt.end());
    for (int k = 0; k < 12; ++k) {
        sent.insert(sent.end(), 9, 0x00);
        sent.push_back(0x10);
    }
    for (int zeros_rule : {1, 0}) {
        for (int rate_index : {2, 4}) {
            SCOPED_TRACE(testing::Message() << "zero-run rule " << zeros_rule << ", rate index " << rate_index);
            hf_channel_config channel;
            channel.snr_db = 40.0;
            mil_std_188_110a_decoder decoder;
            decoder.set_zeros_eom(zeros_rule);
            const captured_run run = run_loopback(decoder, rate_index, false, 2, sent, channel);
            EXPECT_EQ(std::string(run.rx.bytes.begin(), run.rx.bytes.end()), std::string(message.begin(), message.end()));
            const auto closing = closing_records(run.rx);
            ASSERT_EQ(closing.size(), 1u);
            EXPECT_FALSE(closing[0].eom_pattern);
        }
    }
}

TEST(Ms110aLoopbackEnd, BerRuleFollowsItsOption) {
    // A 75 bps signal whose data is turned by 180 degrees after the
    // preamble: the carrier and timing stay locked, but no 32-chip symbol
    // matches its pattern. With the rule on, the message ends on the BER;
    // with it off it runs to the end of the signal. (The decision-feedback
    // equaliser would call such a signal incoherent and end it first: the
    // plain RLS equaliser keeps the chip-by-chip coherence.)
    const bytes message = message_of(450, 59);   // 48 s of data
    std::vector<std::complex<float>> analytic = transmit_message(7, false, 2, message);
    constexpr size_t data_start = 1440 * 20 + 600;   // the short preamble, then 30 symbols
    for (size_t i = data_start; i < analytic.size(); ++i) analytic[i] = -analytic[i];
    hf_channel_config channel;
    channel.snr_db = 20.0;
    channel.lead_samples = 4800;
    channel.tail_samples = 48000;
    const std::vector<float> audio = hf_channel(channel, analytic);
    for (bool rule : {true, false}) {
        mil_std_188_110a_decoder decoder(mil_std_188_110a_decoder::equalizer_rls);
        decoder.set_zeros_eom(0);   // the inverted symbols decode to zeros
        decoder.set_ber_eom(rule ? 1 : 0);
        const captured_audio_run run = receive(decoder, audio);
        const auto closing = closing_records(run.rx);
        double highest_chip_error_rate = 0.0;
        for (const auto& record : run.rx.status) highest_chip_error_rate = std::max(highest_chip_error_rate, record.ber / 32.0);
        if (rule) {
            ASSERT_EQ(closing.size(), 1u);
            EXPECT_EQ(closing[0].state, "EOM (BER)");
            // Ended well before the signal did.
            EXPECT_LT(closing[0].total_syms, 2400 * 40);
        } else {
            for (const auto& record : closing) EXPECT_NE(record.state, "EOM (BER)");
            EXPECT_GT(highest_chip_error_rate, 0.3);
        }
    }
}


// --- Data that does not hold up ---

// A message as the receiver benchmark draws it: its bytes and the lead
// of noise come from the same generator.
struct bench_draw {
    bytes message;
    std::vector<float> audio;
};

bench_draw bench_message(int rate_index, bool long_interleave, size_t size, hf_channel_config channel,
                         uint32_t seed, uint32_t index, size_t tail_samples = 48000) {
    bench_draw d;
    std::mt19937 rng(seed + 7919u * index);
    d.message.resize(size);
    for (auto& b : d.message) b = static_cast<uint8_t>(rng());
    channel.seed = seed * 31u + index;
    channel.lead_samples = 4800 + rng() % 4800;
    channel.tail_samples = tail_samples;
    d.audio = hf_channel(channel, transmit_message(rate_index, long_interleave, 2, d.message));
    return d;
}

// Such a message through a fresh receiver.
struct bench_reception {
    bench_draw draw;
    captured_audio_run run;
};

bench_reception receive_bench_message(int rate_index, bool long_interleave, size_t size, hf_channel_config channel,
                                      double snr_db, uint32_t seed, uint32_t index, size_t tail_samples = 48000) {
    channel.snr_db = snr_db;
    bench_reception r;
    r.draw = bench_message(rate_index, long_interleave, size, channel, seed, index, tail_samples);
    mil_std_188_110a_decoder decoder;
    r.run = receive(decoder, r.draw.audio);
    return r;
}

// Share of the bits of the delivered bytes that differ from the message.
double delivered_bit_error_rate(const bytes& delivered, const bytes& message) {
    const size_t n = std::min(delivered.size(), message.size());
    size_t errors = 0;
    for (size_t i = 0; i < n; ++i) errors += static_cast<size_t>(std::popcount(static_cast<unsigned>(delivered[i] ^ message[i])));
    return n == 0 ? 0.0 : static_cast<double>(errors) / (8.0 * static_cast<double>(n));
}

TEST(Ms110aLoopbackEnd, DataThatDoesNotHoldUpIsNotDelivered) {
    // The data frames reach the receiver a whole number of scrambler
    // periods late (frames cut out right after the preamble): carrier,
    // timing, scrambler and probes all agree, but each short interleaver
    // block is read across two of the transmitter's, so the code no longer
    // holds. (At long interleave such a cut only shifts the coded stream,
    // which decodes to the message shifted: the count-down guards that.)
    // Without the gate the receiver delivers garbage; with it the message
    // ends on the BER after four blocks that fail it (the first of them
    // alone would do after a preamble not read whole), before a byte is out.
    // Zero runs, which garbage may hold, are left out of it.
    struct cut_case {
        int rate_index;
        size_t size;
        size_t cut_symbols;   // frames and scrambler periods both fit
    };
    for (const cut_case c : {cut_case{2, 1500, 480}, cut_case{3, 1500, 480}, cut_case{4, 600, 160}}) {
        SCOPED_TRACE("rate index " + std::to_string(c.rate_index));
        const bytes message = message_of(c.size, 71);
        std::vector<std::complex<float>> analytic = transmit_message(c.rate_index, false, 2, message);
        const size_t data_start = 3 * 9600;
        analytic.erase(analytic.begin() + static_cast<ptrdiff_t>(data_start),
                       analytic.begin() + static_cast<ptrdiff_t>(data_start + 20 * c.cut_symbols));
        hf_channel_config channel;
        channel.snr_db = 20.0;
        channel.lead_samples = 4800;
        channel.tail_samples = 48000;
        const std::vector<float> audio = hf_channel(channel, analytic);
        for (const bool rule : {false, true}) {
            SCOPED_TRACE(rule ? "BER rule on" : "BER rule off");
            mil_std_188_110a_decoder decoder;
            decoder.set_zeros_eom(0);
            decoder.set_ber_eom(rule ? 1 : 0);
            const captured_audio_run run = receive(decoder, audio);
            ASSERT_TRUE(contains(run.log, "*** DATA entry")) << run.log;
            if (!rule) {
                EXPECT_GT(run.rx.bytes.size(), message.size() / 2);
                EXPECT_GT(delivered_bit_error_rate(run.rx.bytes, message), 0.2);
                continue;
            }
            const auto closing = closing_records(run.rx);
            ASSERT_EQ(closing.size(), 1u);
            EXPECT_EQ(closing[0].state, "EOM (BER)");
            EXPECT_FALSE(closing[0].eom_pattern);
            EXPECT_TRUE(run.rx.bytes.empty()) << run.rx.bytes.size() << " bytes delivered";
            EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
        }
    }
}

TEST(Ms110aLoopbackEnd, AMessageAcquiredOnTheWrongTimingIsNotDelivered) {
    // 2400 bps long, two paths 5 ms apart fading at 1 Hz, 30 dB: the
    // benchmark's draw that the correlator acquired so that the equaliser
    // read the data at BER 0.26 throughout (its count-down clean). Whatever
    // the receiver makes of it, what comes out must be the message.
    const bench_reception r = receive_bench_message(2, true, 6000, two_path_channel(5.0, 1.0), 30.0, 1, 1);
    EXPECT_LT(delivered_bit_error_rate(r.run.rx.bytes, r.draw.message), 0.01)
        << r.run.rx.bytes.size() << " bytes delivered";
}

TEST(Ms110aLoopbackEnd, TwoPathsFiveMillisecondsApartAfterAPreambleOnEitherDetector) {
    // 2400 bps long on two paths 5 ms apart fading at 1 Hz, draws of the
    // benchmark's row that were lost or cut ("EOM (BER)"): one acquired by
    // the correlator alone, which set the symbol timing four symbols off
    // the coherent detector's, so that the later path fell outside the
    // block equaliser's reach; one on which the carrier loop ran to its
    // 25 Hz limit for a second in the preamble's middle, back on the
    // carrier at its end, whose data went out on the loop's mean frequency
    // over the preamble, 5 Hz off; two whose data went out 2 and 4 Hz off
    // the carrier (the loop's turn over a preamble on fading paths), where
    // the equaliser's first decisions in each block, made on the channel
    // as the probe before it left it, went wrong as the taps turned and
    // spoilt the next estimate: 0.5 % of the bits wrong at 40 dB, a long
    // block failed the data check; one whose loop turned 19 Hz off over
    // most of the locked preamble and was back on the carrier at its end,
    // whose data went out 19 Hz off and was lost whole ("EOM (LOCK)").
    struct draw_case {
        const char* name;
        uint32_t seed, index;
        double snr_db;
    };
    for (const draw_case& c : {draw_case{"correlator alone", 4012, 8, 30.0}, draw_case{"carrier loop ran off", 4012, 119, 30.0},
                               draw_case{"data 2 Hz off the carrier", 7001, 147, 40.0},
                               draw_case{"data 4 Hz off the carrier", 3009160, 140, 30.0},
                               draw_case{"loop off over most of the preamble", 7001, 230, 45.0}}) {
        SCOPED_TRACE(c.name);
        const bench_reception r = receive_bench_message(2, true, 6000, two_path_channel(5.0, 1.0), c.snr_db, c.seed, c.index);
        ASSERT_GE(r.run.rx.bytes.size(), r.draw.message.size());
        EXPECT_EQ(delivered_bit_error_rate(r.run.rx.bytes, r.draw.message), 0.0);
    }
}

TEST(Ms110aLoopbackEnd, FadedGoodMessagesAreDeliveredWhole) {
    // Benchmark draws whose data fades: a block or two read with many
    // weak soft bits, a few bytes wrong, the message whole.
    struct faded_case {
        const char* name;
        int rate_index;
        bool long_interleave;
        size_t size;
        hf_channel_config channel;
        double snr_db;
        uint32_t seed, index;
    };
    for (const faded_case& c : {faded_case{"600S 2 ms / 1 Hz 7 dB", 4, false, 750, two_path_channel(2.0, 1.0), 7.0, 1000504, 4},
                                faded_case{"600S 2 ms / 1 Hz 7 dB", 4, false, 750, two_path_channel(2.0, 1.0), 7.0, 2000507, 5},
                                // its first block faded (0.056 of the confidence contradicted)
                                faded_case{"600S 2 ms / 1 Hz 7 dB, first block", 4, false, 750, two_path_channel(2.0, 1.0), 7.0, 1, 30},
                                // its last three blocks 0.031, 0.039 and 0.042
                                faded_case{"2400S 5 ms / 1 Hz 30 dB", 2, false, 3000, two_path_channel(5.0, 1.0), 30.0, 4000013, 0},
                                // its first block held back (the decoder expected 0.031 of its bits wrong), then
                                // let go with the data after it
                                faded_case{"600S 2 ms / 1 Hz 7 dB, first block doubtful", 4, false, 750, two_path_channel(2.0, 1.0), 7.0, 4002013, 7}}) {
        SCOPED_TRACE(c.name);
        const bench_reception r =
            receive_bench_message(c.rate_index, c.long_interleave, c.size, c.channel, c.snr_db, c.seed, c.index);
        const auto closing = closing_records(r.run.rx);
        ASSERT_FALSE(closing.empty());
        EXPECT_NE(closing[0].state, "EOM (BER)");
        EXPECT_GE(r.run.rx.bytes.size(), r.draw.message.size());
        EXPECT_LT(delivered_bit_error_rate(r.run.rx.bytes, r.draw.message), 0.05);
    }
}

// A signal on one fixed path in white noise (0.1 s ahead, 1 s behind)
// through a fresh receiver.
captured_audio_run receive_in_noise(const std::vector<std::complex<float>>& analytic, double snr_db, uint32_t seed) {
    hf_channel_config channel;
    channel.snr_db = snr_db;
    channel.seed = seed;
    channel.lead_samples = 4800;
    channel.tail_samples = 48000;
    mil_std_188_110a_decoder decoder;
    return receive(decoder, hf_channel(channel, analytic));
}

TEST(Ms110aLoopbackEnd, AMessageWhoseFirstBlockFadedAfterAWholePreambleIsDelivered) {
    // A short preamble read whole, then a fade over the first 0.6 s block
    // of the data (the signal 12 dB down in noise at 7 dB), then the signal
    // back: the first block fails the data check as plainly as garbage
    // does, yet the message is there. It waits for the blocks after it,
    // which pass, and the message comes out at its full length, the faded
    // block's bytes in their place.
    const bytes message = message_of(750, 73);
    std::vector<std::complex<float>> analytic = transmit_message(4, false, 2, message);
    const size_t data_start = 3 * 9600;
    const size_t block = 28800;   // 0.6 s
    for (size_t i = data_start; i < data_start + block; ++i) analytic[i] *= 0.25f;
    const captured_audio_run run = receive_in_noise(analytic, 7.0, 9);
    const auto closing = closing_records(run.rx);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_TRUE(closing[0].eom_pattern) << closing[0].state;
    ASSERT_EQ(run.rx.bytes.size(), message.size() + pattern_bytes.size());
    // Past the faded block (45 bytes) and the decoder's hold-back after it.
    const size_t clear = 60;
    EXPECT_TRUE(std::equal(message.begin() + static_cast<ptrdiff_t>(clear), message.end(),
                           run.rx.bytes.begin() + static_cast<ptrdiff_t>(clear)));
    // The first block did fail as garbage does.
    const std::string first_check = "data check: decoding 1 contradicts ";
    const size_t at = run.log.find(first_check);
    ASSERT_NE(at, std::string::npos) << run.log;
    EXPECT_GT(std::stod(run.log.substr(at + first_check.size())), 0.075);
}

TEST(Ms110aLoopbackEnd, AMessageWhoseEndFadedComesOutWithItsEndPattern) {
    // The signal fades from the block that holds the end pattern on (12 dB
    // down in noise at 7 dB) to its end: those blocks fail the data check,
    // and no block after them passes; yet the end pattern is read in them,
    // which noise never gives, so they are the message's and come out.
    const bytes message = message_of(750, 79);
    std::vector<std::complex<float>> analytic = transmit_message(4, false, 2, message);
    const size_t block = 28800;   // 0.6 s
    const size_t fade_start = 3 * 9600 + (message.size() / 45) * block;
    for (size_t i = fade_start; i < analytic.size(); ++i) analytic[i] *= 0.3f;
    const captured_audio_run run = receive_in_noise(analytic, 7.0, 11);
    ASSERT_TRUE(contains(run.log, "1 over it in a row")) << run.log;
    const auto closing = closing_records(run.rx);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_TRUE(closing[0].eom_pattern) << closing[0].state;
    ASSERT_EQ(run.rx.bytes.size(), message.size() + pattern_bytes.size());
    EXPECT_LT(delivered_bit_error_rate(run.rx.bytes, message), 0.01);
}

TEST(Ms110aLoopbackEnd, ALongPreambleReadWholeEntersItsDataThoughItsMetricDipped) {
    // A 150 bps long message of the benchmark's 5 ms / 5 Hz row at 5 dB: the
    // correlator acquired it, its frames counted down in step and named its
    // rate to the next-to-last, and at the data the lock metric stood at
    // 0.386 in a fade (its last frame, misread, could not vouch for it).
    const bench_reception r = receive_bench_message(6, true, 400, two_path_channel(5.0, 5.0), 5.0, 6012, 168);
    const std::string& log = r.run.log;
    ASSERT_TRUE(contains(log, "*** DATA entry")) << log;
    EXPECT_TRUE(contains(log.substr(log.find("*** DATA entry")), "metric=0.3"));
    ASSERT_GE(r.run.rx.bytes.size(), r.draw.message.size());
    EXPECT_EQ(delivered_bit_error_rate(r.run.rx.bytes, r.draw.message), 0.0);
}

// A message of the benchmark's short-interleave rows on two paths 5 ms
// apart fading at 5 Hz, by its draw's seed and place.
struct fast_fading_draw {
    const char* name;
    int rate_index;
    size_t size;
    double snr_db;
    uint32_t seed, index;
};

void expect_whole_and_right(std::initializer_list<fast_fading_draw> draws) {
    for (const fast_fading_draw& c : draws) {
        SCOPED_TRACE(c.name);
        const bench_reception r =
            receive_bench_message(c.rate_index, false, c.size, two_path_channel(5.0, 5.0), c.snr_db, c.seed, c.index);
        ASSERT_GE(r.run.rx.bytes.size(), r.draw.message.size()) << r.run.log;
        EXPECT_EQ(delivered_bit_error_rate(r.run.rx.bytes, r.draw.message), 0.0);
    }
}

TEST(Ms110aLoopbackEnd, ShortPreamblesOnTwoPathsFadingAt5HzAreAcquired) {
    // Short messages of the benchmark's 5 ms / 5 Hz rows that were never
    // acquired. At 75 bps, 2 dB, the correlator found each preamble and
    // read its superframes on one path while the other carried them, a
    // block of the opening spoilt by the fade (nothing taken) or its count
    // blocks misread ("ncoh decode: D1=7 D2=3 ... does not match any known
    // rate", again and again); or the frames read 2 13 and a faded last
    // one, refused for one agreeing count against one that no short
    // preamble carries. At 150 bps, 5 dB, the frames read 50 1 16, a first
    // count digit read 7 and then 1 for the 4 every short count has. A
    // 75 bps preamble whose three openings read with 2, 4 and 6 blocks
    // wrong, its rate and counts right, was refused superframe by
    // superframe; the openings added read right.
    expect_whole_and_right({{"75S, count blocks read on the faded path", 7, 100, 2.0, 857148993, 8},
                            {"75S, one opening block spoilt", 7, 100, 2.0, 857148993, 75},
                            {"75S, counts 2 13 0", 7, 100, 2.0, 858148996, 115},
                            {"75S, every opening spoilt in part", 7, 100, 2.0, 67445, 80},
                            {"150S, counts 50 1 16", 6, 200, 5.0, 857147993, 132}});
}

TEST(Ms110aLoopbackEnd, AShortPreambleTheCorrelatorReadIsNotLostInItsFrames) {
    // Short 75 bps preambles of the benchmark's 5 ms / 5 Hz row that the
    // correlator read right and the coherent detector confirmed, lost
    // whole in the frames read after: their D1 read 7, 6, 2 or 2, 7, 2,
    // voted digit by digit to a pair that names no rate; read 2 1 0, every
    // frame naming the rate but one opening or none clear, and dropped at
    // data entry for a lock metric of 0.39; found a superframe late and
    // read 7 (for 1) and 0, or read 1 (for 2), 1 and a faded last frame,
    // and read on into the data until the receiver bailed out; D1 read 3,
    // 7 and 4 or 7, 5 and 4, voted digit by digit to 4, entered as 1200 bps
    // long; or read 1 1 18, its first count refused though the last frame
    // still named the rate; or read 2 1 3, the last count no short preamble
    // carries, and was dropped at data entry for a lock metric of 0.34 (a
    // preamble found a superframe ahead and read 2 1 0 must still count as
    // read whole there); or read 2, a faded frame and 1 for 0, and read on
    // into its data; or, at 150 bps, read D2 4, 7 and 1 (the correlator 4),
    // which named no rate. The correlator's reading does not outvote the
    // frames': one that read D2 as 4, its frames 4, 5 and 5, is still taken
    // as 75 bps; nor does it vote twice for the superframe it read: a
    // 150 bps preamble whose first superframe the correlator and the first
    // frame both read as count 0 entered its data two frames early and
    // delivered garbage.
    expect_whole_and_right({{"D1 read 7 6 2", 7, 100, 2.0, 1032005, 515},
                            {"D1 read 2 7 2", 7, 100, 2.0, 1032005, 524},
                            {"one opening clear, metric 0.39", 7, 100, 2.0, 3032011, 81},
                            {"no opening clear, metric 0.38", 7, 100, 2.0, 4032014, 37},
                            {"a superframe late, counts 7 0", 7, 100, 2.0, 3032011, 229},
                            {"counts 1 1 and a faded one", 7, 100, 2.0, 4032014, 283},
                            {"the correlator read D2 4", 7, 100, 2.0, 32003, 247},
                            {"D1 read 3 7 4, no digit a majority", 7, 100, 2.0, 1030206, 236},
                            {"D1 read 7 5 4, no digit a majority", 7, 100, 2.0, 4030215, 378},
                            {"counts 1 1 18, every frame naming the rate", 7, 100, 2.0, 4030215, 63},
                            {"counts 2 1 3, metric 0.34", 7, 100, 2.0, 1734005, 169},
                            {"a superframe ahead, counts 2 1 0, metric 0.36", 7, 100, 2.0, 3148794741, 4},
                            {"150S, D2 read 4 7 1, no rate named", 6, 200, 4.0, 3733013, 448},
                            {"counts 2 ? 1", 7, 100, 1.0, 734005, 139},
                            {"150S, count 0 read twice in one superframe", 6, 200, 5.0, 163372600, 167}});
}

TEST(Ms110aLoopbackEnd, DataAfterAnUnlockedShortPreambleKeepsTheDetectedCarrier) {
    // Short preambles on two paths fading at 5 Hz that were read whole but
    // never locked: the carrier loop had run 13 to 25 Hz off by their end
    // (no offset on the channel), and the block equaliser's data, which
    // keeps the oscillator's frequency, lost the message whole ("EOM
    // (LOCK)") or after a few blocks ("EOM (BER)"). The detector's own
    // estimate, within 2.5 Hz, decodes them.
    expect_whole_and_right({{"150S, loop 14 Hz off, cut short", 6, 200, 5.0, 33112, 4},
                            {"150S, loop 24 Hz off, lost", 6, 200, 5.0, 1033115, 99},
                            {"300S, loop 13 Hz off, cut short", 5, 375, 7.0, 43223, 320}});
}

TEST(Ms110aLoopbackEnd, AShortMessageWhoseOnlyBlockAFadeSpoiltIsNotDelivered) {
    // 60-byte messages at 1200 bps short, two paths 2 ms apart fading at
    // 1 Hz, 11 dB, 0.1 s of audio behind them, as the benchmark draws them:
    // the whole message in one interleaver block. A fade over that block
    // left weak soft bits the decoded bits contradict little (0.026 to
    // 0.045 of their confidence, as in faded good blocks), yet 0.15 to 0.37
    // of the bits came out wrong. The decoder's own estimate of its wrong
    // bits tells them apart: the spoilt ones end on the BER with nothing
    // delivered, faded good ones come out whole (the deepest of them with a
    // few bits wrong).
    struct short_case {
        const char* name;
        uint32_t seed, index;
        bool spoilt;
        double most_wrong;   // share of the delivered bits
    };
    for (const short_case& c : {short_case{"0.37 of the bits wrong", 4016013, 29, true, 0.0},
                                short_case{"0.15 of the bits wrong", 2016007, 73, true, 0.0},
                                short_case{"faded, expected 0.008 wrong", 16001, 32, false, 0.02},
                                short_case{"faded, 0.034 contradicted", 3000010, 60, false, 0.0}}) {
        SCOPED_TRACE(c.name);
        const bench_reception r =
            receive_bench_message(3, false, 60, two_path_channel(2.0, 1.0), 11.0, c.seed, c.index, 4800);
        const auto closing = closing_records(r.run.rx);
        ASSERT_FALSE(closing.empty());
        if (c.spoilt) {
            EXPECT_EQ(closing[0].state, "EOM (BER)");
            EXPECT_TRUE(r.run.rx.bytes.empty()) << r.run.rx.bytes.size() << " bytes delivered";
        } else {
            EXPECT_NE(closing[0].state, "EOM (BER)");
            ASSERT_GE(r.run.rx.bytes.size(), r.draw.message.size());
            EXPECT_LE(delivered_bit_error_rate(r.run.rx.bytes, r.draw.message), c.most_wrong);
        }
    }
}

}  // namespace

// The receiver is muted while its own station transmits (or its sound
// stalls): the input is then exactly zero, not noise. A mute as long as a
// fade the receiver waits out ends the message with the bytes decoded
// before it; none of the gap is delivered as data.
TEST(Ms110aLoopbackEnd, AMutedStretchEndsTheMessageWithoutGarbage) {
    struct mute_case {
        int rate_index;
        bool long_interleave;
        size_t size;
        double from_s, length_s;
        bool whole;   // short enough to be bridged
    };
    const mute_case cases[] = {
        {4, true, 2000, 10.0, 4.4, false},   // 600L: a station's CW hang-up over the message
        {4, true, 2000, 12.0, 2.0, false},
        {4, true, 2000, 10.0, 0.5, true},
        {2, false, 1500, 2.0, 2.0, false},   // 2400S
    };
    for (const mute_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate index " << c.rate_index << (c.long_interleave ? "L" : "S")
                                        << ", muted " << c.length_s << " s from " << c.from_s << " s");
        const bytes message = message_of(c.size, 7);
        hf_channel_config channel;
        channel.snr_db = 30.0;
        channel.lead_samples = 4800;
        channel.tail_samples = 48000;
        std::vector<float> audio = hf_channel(channel, transmit_message(c.rate_index, c.long_interleave, 2, message));
        const auto from = static_cast<size_t>(c.from_s * 48000);
        const auto to = std::min(audio.size(), from + static_cast<size_t>(c.length_s * 48000));
        std::fill(audio.begin() + static_cast<ptrdiff_t>(from), audio.begin() + static_cast<ptrdiff_t>(to), 0.0f);
        mil_std_188_110a_decoder decoder;
        const captured_audio_run run = receive(decoder, audio);
        const size_t compared = std::min(run.rx.bytes.size(), message.size());
        EXPECT_TRUE(std::equal(message.begin(), message.begin() + static_cast<ptrdiff_t>(compared), run.rx.bytes.begin()));
        if (c.whole) {
            EXPECT_GE(run.rx.bytes.size(), message.size());
        } else {
            EXPECT_LT(run.rx.bytes.size(), message.size());
        }
        EXPECT_EQ(run.rx.messages_ended, 1);
    }
}
