// The 110A receiver without a signal: silence, options and their lines,
// forced end of message, byte delivery by data mode and the end-of-message
// rules on decoded bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ale/mil_std_188_141a_decoder.h"
#include "bus/fft_planner.h"
#include "log_lines.h"
#include "random_data.h"
#include "ms110a/mil_std_188_110a_decoder.h"

namespace {

using bytes = std::vector<uint8_t>;
constexpr uint8_t sub = 26;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct outputs {
    bytes data;
    std::vector<ms110a_rx_status> status;
    std::vector<std::complex<float>> symbols;
};

int run_block(mil_std_188_110a_decoder& decoder, outputs& out, float value = 0.0f) {
    const std::vector<float> block(1440, value);
    return decoder.work(2, block.data(), 1440, out.data, out.status, out.symbols);
}

TEST(Ms110aReceiver, SilenceGivesNothing) {
    mil_std_188_110a_decoder decoder;
    outputs out;
    ms110a_log_lines log;
    // Four seconds: past the correlator's first searches.
    for (int i = 0; i < 134; ++i) ASSERT_EQ(run_block(decoder, out), 0);
    EXPECT_EQ(log.take(), "");
    EXPECT_TRUE(out.data.empty());
    EXPECT_TRUE(out.status.empty());
    EXPECT_TRUE(out.symbols.empty());
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
    const ms110a_rx_status& s = decoder.current_status();
    EXPECT_EQ(s.mode, "HUNTING");
    EXPECT_EQ(s.state, "IDLE");
    EXPECT_EQ(s.status, "IDLE");
    EXPECT_EQ(s.rate_index, 9u);
}

TEST(Ms110aReceiver, NonFiniteSamplesAreTakenAsSilence) {
    mil_std_188_110a_decoder decoder;
    outputs out;
    std::vector<float> block(1440, std::numeric_limits<float>::quiet_NaN());
    block[7] = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(decoder.work(2, block.data(), 1440, out.data, out.status, out.symbols), 0);
    EXPECT_TRUE(out.status.empty());
    // An odd count and a null pointer are fine too.
    EXPECT_EQ(decoder.work(2, block.data(), 7, out.data, out.status, out.symbols), 0);
    EXPECT_EQ(decoder.work(2, nullptr, 1440, out.data, out.status, out.symbols), 0);
}

TEST(Ms110aReceiver, SettersLogTheirLines) {
    mil_std_188_110a_decoder decoder;
    ms110a_log_lines log;
    decoder.set_agc_enable(1);
    decoder.set_ber_eom(0);
    decoder.set_standard_eom(1);
    decoder.set_zeros_eom(0);
    decoder.set_ascii_garbage_eom(1);
    decoder.set_symsync_bw(0.01f);
    decoder.set_eq_bw(0.2f);
    decoder.set_pll_bw(0.1f);
    decoder.set_pll_bw_low(0.01f);
    decoder.set_agc_bw(0.5f);
    decoder.set_dcd_loss_variance(3.0f);
    EXPECT_EQ(log.take(),
              "[DEBUG] *** AGC ENABLE set 1\n"
              "[DEBUG] *** SET BER EOM 0\n"
              "[DEBUG] *** SET STANDARD EOM 1\n"
              "[DEBUG] *** SET ZEROS EOM 0\n"
              "[DEBUG] *** SET ASCII GARBAGE EOM 1\n"
              "[DEBUG] tuning not enabled!\n"
              "[DEBUG] tuning not enabled!\n"
              "[DEBUG] tuning not enabled!\n"
              "[DEBUG] tuning not enabled!\n"
              "[DEBUG] tuning not enabled!\n"
              "[DEBUG] tuning not enabled!\n");
}

TEST(Ms110aReceiver, ForcedEndWhileHuntingGivesOneResetRecord) {
    mil_std_188_110a_decoder decoder;
    outputs out;
    ms110a_log_lines log;
    decoder.force_eom();
    EXPECT_EQ(log.take(), "[DEBUG] *** Force RX EOM\n");
    EXPECT_EQ(run_block(decoder, out), 1);
    EXPECT_EQ(log.take(), "[DEBUG] =============== EOM\n");
    ASSERT_EQ(out.status.size(), 1u);
    const ms110a_rx_status& s = out.status[0];
    EXPECT_EQ(s.state, "RESET");
    EXPECT_EQ(s.mode, "HUNTING");
    EXPECT_EQ(s.status, "IDLE");
    EXPECT_TRUE(s.eom);
    EXPECT_FALSE(s.eom_pattern);
    EXPECT_EQ(s.rate_index, 9u);
    // The receiver is hunting again; the next block is quiet.
    EXPECT_EQ(run_block(decoder, out), 0);
    EXPECT_EQ(out.status.size(), 1u);
    EXPECT_EQ(decoder.current_status().state, "IDLE");
    EXPECT_FALSE(decoder.current_status().eom);
}

TEST(Ms110aReceiver, OptionsAndForcedEndMayComeFromAnotherThread) {
    // The modem's control loop calls these while its receive thread runs
    // work(); a forced end lands at a sample boundary.
    mil_std_188_110a_decoder decoder;
    outputs out;
    std::atomic<bool> done{false};
    int ended = 0;
    std::thread control([&] {
        for (int i = 0; i < 50; ++i) {
            decoder.set_zeros_eom(i & 1);
            decoder.set_agc_enable(i & 1);
            decoder.force_eom();
            std::this_thread::yield();
        }
        done = true;
    });
    while (!done) ended += run_block(decoder, out, 0.001f);
    control.join();
    ended += run_block(decoder, out, 0.001f);
    EXPECT_GE(ended, 1);
    EXPECT_LE(ended, 50);
    EXPECT_EQ(out.status.size(), static_cast<size_t>(ended));
    for (const auto& s : out.status) EXPECT_EQ(s.state, "RESET");
}

TEST(Ms110aReceiver, ReceiversAndAleDecodersMayBeBuiltOnSeveralThreadsAtOnce) {
    // Both plan FFTs through FFTW, whose planner must never run on two
    // threads at once; they share one planner lock.
    constexpr int thread_count = 8;
    constexpr int rounds = 25;
    std::vector<std::thread> threads;
    std::atomic<int> receivers{0}, ale_decoders{0};
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if ((t + i) % 2 == 0) {
                    mil_std_188_110a_decoder decoder;
                    decoder.init();
                    ++receivers;
                } else {
                    mil_std_188_141a_decoder decoder;
                    ++ale_decoders;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(receivers + ale_decoders, thread_count * rounds);
    EXPECT_EQ(receivers, ale_decoders);
}

// ThreadSanitizer cannot see into FFTW, so this shows the lock directly:
// while another thread holds it, neither decoder is made or released. A
// decoder that planned without the lock would finish inside the pause.
template <class Decoder>
void plans_only_under_the_planner_lock() {
    std::unique_lock<std::mutex> planner(bus::fft_planner_lock());
    std::atomic<bool> made{false}, release{false}, gone{false};
    std::thread owner([&] {
        {
            Decoder decoder;
            made = true;
            while (!release) std::this_thread::yield();
        }
        gone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(made) << "made while the planner lock was held";
    planner.unlock();
    while (!made) std::this_thread::yield();
    planner.lock();
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(gone) << "released while the planner lock was held";
    planner.unlock();
    owner.join();
    EXPECT_TRUE(gone);
}

TEST(Ms110aReceiver, ReceiversAndAleDecodersPlanOnlyUnderTheSharedPlannerLock) {
    plans_only_under_the_planner_lock<mil_std_188_110a_decoder>();
    plans_only_under_the_planner_lock<mil_std_188_141a_decoder>();
}

TEST(Ms110aReceiver, BytesAreDeliveredAsTheDataModeSays) {
    const struct {
        int mode;
        uint8_t decoded;
        uint8_t delivered;
    } cases[] = {
        {2, 0x01, 0x01}, {2, 0xB7, 0xB7},
        {3, 0x01, 0x80}, {3, 0xB7, 0xED},
        {4, 'A', 'A'},   {4, '\r', '\r'}, {4, '\n', '\n'}, {4, 0x07, sub}, {4, 0x80, sub}, {4, '~', '~'},
        {5, 0x41, sub},  {5, 0x82, 'A'},  {5, 0xB0, '\r'}, {5, 0x50, '\n'}, {5, 0xE0, sub},
        {6, 0x01, 0x01}, {-3, 0xFE, 0xFE},
    };
    for (const auto& c : cases) {
        mil_std_188_110a_decoder decoder;
        bytes out;
        decoder.deliver_byte(c.mode, c.decoded, out);
        ASSERT_EQ(out.size(), 1u) << c.mode;
        EXPECT_EQ(out[0], c.delivered) << "mode " << c.mode << " byte " << int(c.decoded);
    }
}

// Delivers printable and garbage characters in the order given; returns
// the delivered bytes.
bytes deliver_ascii(mil_std_188_110a_decoder& decoder, const std::string& pattern) {
    bytes out;
    for (char c : pattern) decoder.deliver_byte(4, c == 'g' ? 0x01 : 'a', out);
    return out;
}

TEST(Ms110aReceiver, GarbageEndsTheMessageAt26OfTheLast50) {
    const struct {
        std::string pattern;
        bool ends;
    } cases[] = {
        {std::string(25, 'a') + std::string(26, 'g'), true},
        {std::string(26, 'a') + std::string(25, 'g'), false},
        // 26 garbage characters among the first 50 end nothing before the
        // window has held more than 50.
        {std::string(24, 'a') + std::string(26, 'g'), false},
        {std::string(24, 'a') + std::string(26, 'g') + "a", true},
        {std::string(26, 'g') + std::string(24, 'a') + "a", false},
    };
    for (const auto& c : cases) {
        mil_std_188_110a_decoder decoder;
        ms110a_log_lines log;
        const bytes out = deliver_ascii(decoder, c.pattern);
        const std::string printed = log.take();
        EXPECT_EQ(out.size(), c.pattern.size());   // garbage is still delivered, as SUB
        EXPECT_EQ(out.back(), c.pattern.back() == 'g' ? sub : 'a');
        EXPECT_EQ(decoder.state() == mil_std_188_110a_decoder::state_finish, c.ends) << c.pattern;
        EXPECT_EQ(printed, c.ends ? "[DEBUG] *** ASSUMING EOM DUE TO EXCESSIVE GARBAGE ***\n" : "");
        if (!c.ends) continue;
        outputs o;
        EXPECT_EQ(run_block(decoder, o), 1);
        ASSERT_EQ(o.status.size(), 1u);
        EXPECT_EQ(o.status[0].state, "EOM (GARB)");
        EXPECT_EQ(o.status[0].mode, "HUNTING");
        EXPECT_EQ(o.status[0].status, "IDLE");
        EXPECT_TRUE(o.status[0].eom);
        EXPECT_FALSE(o.status[0].eom_pattern);
    }
}

TEST(Ms110aReceiver, GarbageOptionOffNeverEnds) {
    mil_std_188_110a_decoder decoder;
    decoder.set_ascii_garbage_eom(0);
    const bytes out = deliver_ascii(decoder, std::string(200, 'g'));
    EXPECT_EQ(out, bytes(200, sub));
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
    // Only the ASCII modes watch for garbage.
    mil_std_188_110a_decoder sync;
    bytes delivered;
    for (int i = 0; i < 200; ++i) sync.deliver_byte(2, 0x01, delivered);
    EXPECT_EQ(sync.state(), mil_std_188_110a_decoder::state_hunting);
}

// What a fresh receiver delivers of one decoding that ends the message,
// and the record that closes it; `doubt`: the bits of each byte its
// decoder was not sure of (none when empty).
bytes delivered_by_a_fresh_receiver(const bytes& decoded, ms110a_rx_status& closing, const bytes& doubt = {}) {
    mil_std_188_110a_decoder receiver;
    bytes delivered;
    receiver.handle_decoded_bytes(2, decoded, doubt.empty() ? bytes(decoded.size(), 0) : doubt, delivered);
    outputs o;
    EXPECT_EQ(run_block(receiver, o), 1);
    delivered.insert(delivered.end(), o.data.begin(), o.data.end());
    EXPECT_EQ(o.status.size(), 1u);
    if (!o.status.empty()) closing = o.status[0];
    return delivered;
}

struct byte_rules : testing::Test {
    mil_std_188_110a_decoder decoder;
    bytes out;
    ms110a_log_lines log;
    std::string lines;

    void decode(const bytes& decoded, int mode = 2) {
        decoder.handle_decoded_bytes(mode, decoded, out);
        lines += log.take();
    }
    // The record that closes the message; what the receiver still held
    // goes to `out` with it.
    ms110a_rx_status closing_record() {
        outputs o;
        EXPECT_EQ(run_block(decoder, o), 1);
        EXPECT_EQ(o.status.size(), 1u);
        out.insert(out.end(), o.data.begin(), o.data.end());
        lines += log.take();
        return o.status.empty() ? ms110a_rx_status() : o.status[0];
    }
    ms110a_rx_status forced_end() {
        decoder.force_eom();
        return closing_record();
    }
};

TEST_F(byte_rules, NineteenZerosEndTheMessageEighteenDoNot) {
    bytes decoded = {0x41};
    decoded.insert(decoded.end(), 18, 0x00);
    decoded.push_back(0x42);
    decode(decoded);
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);

    // The run carries across decodings; the 19th zero ends the message,
    // and neither the run nor what follows it in its decoding is data.
    decode(bytes(10, 0x00));
    decode({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x43, 0x44});
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_finish);
    const ms110a_rx_status s = closing_record();
    EXPECT_EQ(out, decoded);
    EXPECT_EQ(s.state, "EOM (ZEROS)");
    EXPECT_FALSE(s.eom_pattern);
    EXPECT_TRUE(contains(lines, "[DEBUG] EOM detected (zero run)\n"));
}

TEST_F(byte_rules, ZeroRunOptionOff) {
    decoder.set_zeros_eom(0);
    decode(bytes(100, 0x00));
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
    forced_end();
    EXPECT_EQ(out, bytes(100, 0x00));
}

TEST(Ms110aReceiverBytes, BytesWaitForTheNextDecodingAndTheEndHoldsBack) {
    // A decoding's bytes go out short of the last few, which may yet be a
    // spoilt end; the rest at the end. Where the data reach the decoder
    // unconfirmed (the decision-feedback equaliser's, with no frame-by-
    // frame check of the signal), a decoding also waits for the next one,
    // which shows that the signal went on past it; the block equaliser's
    // data come only once a probe after them has shown the signal.
    const bytes first = random_bytes(100, 3), second = random_bytes(100, 4);
    for (const int kind : {mil_std_188_110a_decoder::equalizer_dfe, mil_std_188_110a_decoder::equalizer_block}) {
        SCOPED_TRACE(kind);
        const bool waits = kind == mil_std_188_110a_decoder::equalizer_dfe;
        mil_std_188_110a_decoder decoder(kind);
        bytes out;
        decoder.handle_decoded_bytes(2, first, out);
        EXPECT_EQ(out.size(), waits ? 0u : first.size() - 52);
        decoder.handle_decoded_bytes(2, second, out);
        EXPECT_EQ(out.size(), waits ? first.size() : first.size() + second.size() - 52);
        decoder.handle_decoded_bytes(2, bytes(10, 0x55), out);
        EXPECT_EQ(out.size(), first.size() + second.size() + 10 - 52);
        decoder.force_eom();
        outputs o;
        EXPECT_EQ(run_block(decoder, o), 1);
        out.insert(out.end(), o.data.begin(), o.data.end());
        bytes all = first;
        all.insert(all.end(), second.begin(), second.end());
        all.insert(all.end(), 10, 0x55);
        EXPECT_EQ(out, all);
    }
}

// A message's last bytes, then its end as the decoder read it (the
// pattern, flush bytes), then the zero run; the end's bytes doubted
// (read in a fade) or read with certainty.
struct read_end {
    bytes message;
    bytes decoded;
    bytes doubt;
};

read_end message_then(const bytes& data_end, const bytes& end, bool end_doubted, uint32_t seed) {
    read_end r;
    r.message = random_bytes(60, seed);
    r.message.insert(r.message.end(), data_end.begin(), data_end.end());
    r.decoded = r.message;
    r.decoded.insert(r.decoded.end(), end.begin(), end.end());
    r.decoded.insert(r.decoded.end(), 30, 0x00);
    r.doubt.assign(r.decoded.size(), 0x00);
    if (end_doubted) std::fill(r.doubt.begin() + static_cast<ptrdiff_t>(r.message.size()),
                               r.doubt.begin() + static_cast<ptrdiff_t>(r.message.size() + end.size()), 0xFF);
    return r;
}

TEST_F(byte_rules, ASpoiltPatternAndTheFlushBehindItAreNotDelivered) {
    // What a fade leaves of the end: the pattern a few bits off, stray
    // bits in the flush, then the zero run. The data before it go out
    // whole, zeros at their end included. One bit off it is the end
    // however surely it and the bytes behind it were read; two to four
    // bits off only where the
    // decoder was not sure of those bits: read with certainty, they are
    // what was sent (text comes within two bits of the pattern), and go
    // out as data.
    const bytes pattern = {0x4B, 0x65, 0xA5, 0xB2};
    struct spoilt_case {
        const char* what;
        bytes data_end;    // the message's last bytes
        bytes end;         // as the pattern and flush were read
        bool surely_an_end;
    };
    const bytes zeros_end = {0x31, 0x00, 0x00, 0x00};
    const spoilt_case cases[] = {
        {"one bit", {0x31}, {0x4B, 0x65, 0xA5, 0xB3}, true},
        {"a bit in the flush", {0x31}, {0x4B, 0x65, 0xA5, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, true},
        // One bit off, the decoder's error running on into the flush, where
        // it was sure of wrong bits (600S on two paths fading at 1 Hz,
        // 7 dB), or any bytes up to the run: such a reading is never text.
        {"one bit, a burst in the flush", {0x31}, {0x4B, 0x65, 0xA5, 0xB0, 0xFD, 0xF9}, true},
        {"one bit, stray bytes up to the run", {0x31}, {0x4B, 0x65, 0xA5, 0xB3, 1, 2, 3, 0, 0, 0, 7, 8}, true},
        {"two bits", {0x31}, {0x4A, 0x65, 0xA5, 0xB6}, false},
        {"three bits", {0x31}, {0x4B, 0x25, 0xA4, 0xB2, 0x00, 0x80}, false},
        {"three bits and one in the flush", {0x31}, {0xCB, 0x65, 0xA7, 0x32, 0x00, 0x00, 0x40}, false},
        {"two bits after data zeros", zeros_end, {0x4B, 0x64, 0xA1, 0xB2, 0x00, 0x00, 0x00, 0x09}, false},
        {"the last byte lost to zeros", {0x31, 0x72}, {0x4B, 0x65, 0xA5, 0x00}, false},
        // As fades on two paths left them: bursts of wrong bits.
        {"a burst over the pattern's start and the flush", {0x31},
         {0x39, 0x65, 0xA5, 0xB2, 0x19, 0xFD, 0xD7, 0xBA, 0x38, 0x99, 0xFB, 0xAD, 0x18, 0x90}, false},
        {"a long burst behind a near pattern", {0x80},
         {0xE9, 0x65, 0xA5, 0xB2, 0, 0, 0, 0, 0, 0x17, 0xEE, 0xBA, 0x41, 0x9E, 0xEB, 0xD8, 0x95, 0x2C, 0x42, 0xD2,
          0xA3, 0x3D, 0xD6, 0x8F, 0x75, 0xFB, 0xBF, 0x48},
         false},
    };
    for (const spoilt_case& c : cases) {
        for (const bool doubted : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (doubted ? ", doubted" : ", read with certainty"));
            const read_end r = message_then(c.data_end, c.end, doubted, 5);
            bytes expected = r.message;
            if (!doubted && !c.surely_an_end) {
                expected.insert(expected.end(), c.end.begin(), c.end.end());
                while (expected.back() == 0x00) expected.pop_back();
            }
            ms110a_rx_status closing;
            EXPECT_EQ(delivered_by_a_fresh_receiver(r.decoded, closing, r.doubt), expected);
            EXPECT_EQ(closing.state, "EOM (ZEROS)");
            EXPECT_FALSE(closing.eom_pattern);
        }
    }
    // Data that end in zeros and carry their whole pattern: the pattern
    // ends the message first.
    bytes message = random_bytes(60, 6);
    message.insert(message.end(), 12, 0x00);
    bytes decoded = message;
    decoded.insert(decoded.end(), pattern.begin(), pattern.end());
    decoded.insert(decoded.end(), 30, 0x00);
    decode(decoded);
    EXPECT_TRUE(decoder.waiting_for_loss());
    const ms110a_rx_status s = forced_end();
    message.insert(message.end(), pattern.begin(), pattern.end() - 1);
    EXPECT_EQ(out, message);
    EXPECT_TRUE(s.eom_pattern);
}

TEST_F(byte_rules, BytesBeforeTheRunThatAreNoSpoiltEndAreData) {
    struct data_case {
        const char* what;
        bytes data_end;   // the message's last bytes, then the zero run
        bool doubted;     // the decoder was not sure of them
    };
    bytes far_back = {0x4B, 0x65, 0xA5, 0xB3};
    const bytes burst = random_bytes(31, 11, 0x7F);
    far_back.insert(far_back.end(), burst.begin(), burst.end());
    const data_case cases[] = {
        // A 600 bps message on two paths fading at 1 Hz, 7 dB: a fade over
        // its last 36 bytes left 20 of its own last 28 wrong, its pattern
        // 19 bits off and the first four flush bytes as these. The same
        // bytes end a message whose last eight bytes they are and whose
        // pattern the fade read as zeros, or data with zeros of their own
        // behind them: nothing received says where the message ended.
        {"a fade's noise", {0x85, 0x4F, 0xCB, 0x5C, 0xBF, 0x6B, 0x06, 0x70}, true},
        // Text as near the pattern as text comes ("Ke" whole, the other
        // two within two or four bits), and text that starts like it.
        {"text two bits off", {'O', 'K', ' ', 'K', 'e', '%', '2'}, false},
        {"text four bits off", {'K', 'e', 'e', 'r'}, false},
        {"text from Ke", {'7', '3', ' ', 'd', 'e', ' ', 'K', 'e', 'v', 'i', 'n', '\r', '\n'}, false},
        // Readings more than four bits off, as fades left them: two bytes
        // whole are no reading.
        {"nine bits in two bytes", {0x31, 0x4B, 0x72, 0x49, 0xB2}, true},
        {"six bits, stray bytes behind", {0x31, 0x4B, 0xCD, 0x6D, 0xB2, 0, 0, 0, 0, 0, 0, 0x71, 0x36, 0x26, 0xA2, 0x40}, true},
        {"ten bits, flush zeros between two bursts",
         {0x4B, 0x3B, 0x06, 0x62, 0x4B, 0x65, 0xAA, 0xC5, 0x75, 0xF8, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0x0B, 0xF3, 0x89, 0xB1, 0x36},
         true},
        // A pattern one bit off further back than a fade's burst in the
        // flush reaches.
        {"beyond the flush's reach", far_back, true},
    };
    for (const data_case& c : cases) {
        SCOPED_TRACE(c.what);
        const read_end r = message_then(c.data_end, {}, false, 7);
        bytes doubt = r.doubt;
        if (c.doubted) std::fill(doubt.begin() + 60, doubt.begin() + static_cast<ptrdiff_t>(r.message.size()), 0xFF);
        ms110a_rx_status closing;
        EXPECT_EQ(delivered_by_a_fresh_receiver(r.decoded, closing, doubt), r.message);
        EXPECT_EQ(closing.state, "EOM (ZEROS)");
    }
}

TEST_F(byte_rules, APatternABitOffWithTheFlushBehindItEndsTheMessageWithoutAZeroRun) {
    // Stray bits in the flush leave no run of zeros: the pattern a bit off
    // with 18 bytes behind it that read as zeros within four bits still
    // ends the message, whether the zero-run rule is on or off; five bits
    // there are data. Two bits off, read with certainty, it is data too.
    struct flush_case {
        const char* what;
        bytes end;
        bool ends;
    };
    bytes broken_flush;
    for (int k = 0; k < 5; ++k) {
        broken_flush.insert(broken_flush.end(), 3, 0x00);
        broken_flush.push_back(0x08);
    }
    auto with = [&](bytes head, const bytes& flush) {
        head.insert(head.end(), flush.begin(), flush.end());
        return head;
    };
    bytes five_stray = broken_flush;
    five_stray[1] = 0x20;
    const flush_case cases[] = {
        {"one bit off, four stray bits", with({0x4B, 0x65, 0xA5, 0x92}, broken_flush), true},
        {"one bit off, five stray bits", with({0x4B, 0x65, 0xA5, 0x92}, five_stray), false},
        {"two bits off", with({0x4B, 0x65, 0xA5, 0x93}, broken_flush), false},
    };
    for (const flush_case& c : cases) {
        for (const int zeros_rule : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.what << ", zero-run rule " << zeros_rule);
            mil_std_188_110a_decoder receiver;
            receiver.set_zeros_eom(zeros_rule);
            const bytes message = random_bytes(40, 9);
            bytes decoded = with(message, c.end);
            const bytes after = random_bytes(40, 10);
            decoded.insert(decoded.end(), after.begin(), after.end());
            bytes delivered;
            receiver.handle_decoded_bytes(2, decoded, delivered);
            EXPECT_EQ(receiver.waiting_for_loss(), c.ends);
            receiver.force_eom();
            outputs o;
            EXPECT_EQ(run_block(receiver, o), 1);
            delivered.insert(delivered.end(), o.data.begin(), o.data.end());
            EXPECT_EQ(delivered, c.ends ? message : decoded);
            ASSERT_EQ(o.status.size(), 1u);
            EXPECT_FALSE(o.status[0].eom_pattern);
        }
    }
}

TEST_F(byte_rules, OnlyTheExactPatternEndsTheMessageAtOnce) {
    // Each one-bit variant of the pattern in the data passes through with
    // the data after it.
    const uint32_t pattern = 0x4B65A5B2;
    for (int bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        const uint32_t variant = pattern ^ (1u << bit);
        bytes message = random_bytes(40, static_cast<uint32_t>(bit));
        for (int k = 3; k >= 0; --k) message.push_back(static_cast<uint8_t>(variant >> (8 * k)));
        const bytes after = random_bytes(40, 100 + static_cast<uint32_t>(bit));
        message.insert(message.end(), after.begin(), after.end());
        mil_std_188_110a_decoder receiver;
        bytes delivered;
        receiver.handle_decoded_bytes(2, message, delivered);
        EXPECT_FALSE(receiver.waiting_for_loss());
        receiver.force_eom();
        outputs o;
        EXPECT_EQ(run_block(receiver, o), 1);
        delivered.insert(delivered.end(), o.data.begin(), o.data.end());
        EXPECT_EQ(delivered, message);
    }
    decode({0x11, 0x4B, 0x65, 0xA5, 0xB2});
    EXPECT_TRUE(decoder.waiting_for_loss());
}

TEST_F(byte_rules, StandardOptionOffDeliversThePattern) {
    decoder.set_standard_eom(0);
    decode({0x4B, 0x65, 0xA5, 0xB2, 0x01});
    EXPECT_FALSE(decoder.waiting_for_loss());
    forced_end();
    EXPECT_EQ(out, (bytes{0x4B, 0x65, 0xA5, 0xB2, 0x01}));
}

TEST_F(byte_rules, PatternStartsTheWaitAndTheByteAfter200EndsIt) {
    decode({0x11, 0x4B, 0x65, 0xA5, 0xB2, 0x22, 0x33});
    EXPECT_EQ(out, (bytes{0x11, 0x4B, 0x65, 0xA5}));
    EXPECT_EQ(lines, "[DEBUG] EOM correlator detected, waiting for loss of lock\n");
    EXPECT_TRUE(decoder.waiting_for_loss());
    // Nothing more is delivered; 200 bytes are waited out, the 201st ends
    // the message.
    decode(bytes(150, 0x55));
    decode(bytes(50, 0x66));
    EXPECT_EQ(decoder.state(), mil_std_188_110a_decoder::state_hunting);
    decode({0x77, 0x88});
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(lines, "[DEBUG] EOM correlator detected, waiting for loss of lock\n"
                     "[DEBUG] EOM wait-for-LOS timeout after 201 bytes, forcing EOM\n");
    const ms110a_rx_status s = closing_record();
    EXPECT_EQ(s.state, "EOM (TIMEOUT)");
    EXPECT_TRUE(s.eom);
    EXPECT_TRUE(s.eom_pattern);
    EXPECT_FALSE(decoder.waiting_for_loss());
}

TEST_F(byte_rules, ZerosStillEndTheWait) {
    decode({0x4B, 0x65, 0xA5, 0xB2});
    decode(bytes(19, 0x00));
    EXPECT_EQ(out, (bytes{0x4B, 0x65, 0xA5}));
    const ms110a_rx_status s = closing_record();
    EXPECT_EQ(s.state, "EOM (ZEROS)");
    EXPECT_TRUE(s.eom_pattern);
}

TEST_F(byte_rules, ForcedEndAfterThePatternSaysSo) {
    decode({0x4B, 0x65, 0xA5, 0xB2});
    decoder.force_eom();
    const ms110a_rx_status s = closing_record();
    EXPECT_EQ(s.state, "RESET");
    EXPECT_TRUE(s.eom_pattern);
}

}  // namespace
