// ALE 8-FSK demodulator and message assembly, driven by the modulator's own
// audio (loopback at 8000 samples per second).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <complex>
// liquid.h picks std::complex when <complex> comes first.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ale/ale_word.h"
#include "ale/golay.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "aqc_test_words.h"
#include "in_noise.h"
#include "loopback.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using namespace ale_loopback;

class AleDemodulator : public ::testing::Test {};

const int word_abc = ale::make_word(ale::TO, 'A', 'B', 'C');
const int word_def = ale::make_word(ale::DATA, 'D', 'E', 'F');
const int word_xyz = ale::make_word(ale::TIS, 'X', 'Y', 'Z');

// A plain call, TO `to` (sent `scan_words` times ahead when scanning) then
// TIS `from`, with nothing else in it.
int encode_plain_call(mil_std_188_141a_encoder& enc, int scan_words, const char* to, const char* from) {
    return enc.encode_ale_call_probe(scan_words, ale::TIS, to, from, 0, 0, 0, false, 0, 0, false, false, 0, false,
                                     false, 0, 0, false, false, 0);
}

// The 147 bits of a word on the air, oldest first: its 49 bits (the two
// Golay codewords interleaved, the second with its parity half inverted,
// and the stuff bit) three times over.
std::vector<int> air_bits(int word) {
    const std::uint32_t a = golay_encode(static_cast<std::uint32_t>(word) >> 12);
    const std::uint32_t b = golay_encode(static_cast<std::uint32_t>(word) & 0xFFF) ^ 0xFFF;
    std::vector<int> bits(49, 0);
    for (int k = 0; k < 24; ++k) {
        bits[2 * k] = (a >> (23 - k)) & 1;
        bits[2 * k + 1] = (b >> (23 - k)) & 1;
    }
    std::vector<int> air;
    for (int copy = 0; copy < 3; ++copy) air.insert(air.end(), bits.begin(), bits.end());
    return air;
}

// 8-FSK audio of on-air bits, three to a symbol.
std::vector<float> tones(const std::vector<int>& bits) {
    std::vector<float> out;
    double phase = 0;
    for (std::size_t s = 0; s + 2 < bits.size(); s += 3) {
        const int tribit = bits[s] << 2 | bits[s + 1] << 1 | bits[s + 2];
        const double step = 2.0 * M_PI * ale::tone_hz[tribit] / ale::sample_rate;
        for (int n = 0; n < ale::samples_per_symbol; ++n) {
            out.push_back(static_cast<float>(0.5 * std::sin(phase)));
            phase += step;
        }
    }
    return out;
}

// The deviation of white noise at 8000 samples per second that puts
// `snr_db` below the power of `signal` in 3 kHz (3/4 of its power).
double noise_sigma(const std::vector<float>& signal, double snr_db) {
    double power = 0;
    for (const float x : signal) power += static_cast<double>(x) * x;
    power /= static_cast<double>(signal.size());
    return std::sqrt(power / (0.75 * std::pow(10.0, snr_db / 10)));
}

// Every word heard (lost-word markers aside) is one of the words sent.
void expect_only_sent(const std::vector<std::uint64_t>& heard, const std::vector<int>& sent) {
    for (const std::uint64_t w : heard) {
        if (w == ale::lost_word_marker) continue;
        EXPECT_THAT(sent, ::testing::Contains(static_cast<int>(w & 0xFFFFFF))) << std::hex << (w & 0xFFFFFF);
    }
}

TEST_F(AleDemodulator, LoopbackGivesOneTaggedEntryPerWord) {
    // Blocks of 80 as the modem sends them, at an odd offset; the words are
    // still all in the buffer 3000 samples after the signal.
    receiver rx;
    rx.feed(join({silence(1237), modulate({word_abc, word_def, word_xyz}), silence(3000)}));
    EXPECT_THAT(rx.dec.rx_word_buffer_,
                ElementsAre(entry(word_abc), entry(word_def), entry(word_xyz)));
    EXPECT_EQ(rx.dec.last_word_type(), ale::TIS);
    std::string chars;
    EXPECT_EQ(rx.dec.last_word_chars(chars), 0);
    EXPECT_EQ(chars, "XYZ");
    EXPECT_EQ(rx.dec.last_word_high_byte(), 0);
    EXPECT_EQ(rx.dec.detect_frequency, tag_hz);
    EXPECT_EQ(rx.dec.assembly_.frequency, tag_hz);
}

TEST_F(AleDemodulator, RandomWordsAtAnyOffsetAndTag) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 4; ++trial) {
        std::vector<int> sent;
        std::vector<std::uint64_t> expected;
        const double tag = 1000000.0 + 1000.0 * static_cast<double>(rng() % 29000);
        for (int i = 0; i < 6; ++i) {
            // No TO words: five of them would end a block early on purpose.
            // No AQC-ALE caller's first word either (INLINK, TWAS or TIS
            // with bits 20 and 19 alike): the AQC-ALE address decoders would
            // take it and the words in front of it.
            int w = static_cast<int>(rng() & 0xFFFFFF);
            const int type = ale::type_of(static_cast<std::uint32_t>(w));
            if (type == ale::TO) w ^= 1 << 21;
            if ((type == ale::INLINK || type == ale::TWAS || type == ale::TIS) && ((w >> 20) & 1) == ((w >> 19) & 1)) {
                w ^= 1 << 20;
            }
            sent.push_back(w);
            expected.push_back(entry(w, tag));
        }
        receiver rx;
        rx.feed(join({silence(static_cast<int>(rng() % 3136)), modulate(sent), silence(100)}), tag);
        EXPECT_EQ(std::vector<std::uint64_t>(rx.dec.rx_word_buffer_.begin(), rx.dec.rx_word_buffer_.end()),
                  expected)
            << "trial " << trial;
    }
}

TEST_F(AleDemodulator, SoundingResultsAreTwoTwoFour) {
    const int twas = ale::make_word(ale::TWAS, 'A', 'B', 'C');
    receiver rx;
    rx.feed(join({silence(500), modulate({twas, twas, twas}), silence(100)}), tag_hz, 1);
    ASSERT_EQ(rx.word_events.size(), 3u);
    EXPECT_EQ(rx.word_events[0].result, 2);
    EXPECT_EQ(rx.word_events[1].result, 2);
    EXPECT_EQ(rx.word_events[2].result, 4);
    EXPECT_EQ(rx.dec.twas_tis_count_, 3);
}

TEST_F(AleDemodulator, WordsAreDecidedOneWordApartAndTwoEmptySlotsEndTheTransmission) {
    receiver rx;
    rx.feed(join({silence(300), modulate({word_abc, word_def, word_xyz}), silence(closing_silence)}), tag_hz, 1);
    ASSERT_EQ(rx.word_events.size(), 3u);
    EXPECT_EQ(rx.word_events[2].sample - rx.word_events[1].sample, ale::samples_per_word);
    // TO(ABC) DATA(DEF) TIS(XYZ) is a message: the end reports it when the
    // second slot after the last word has passed empty.
    const auto ends = rx.samples_of(1);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0] - rx.word_events[2].sample, 2 * ale::samples_per_word);
    EXPECT_TRUE(rx.dec.rx_word_buffer_.empty());
    EXPECT_EQ(rx.dec.rx_messages.size(), 1u);
}

TEST_F(AleDemodulator, AWordOutsideItsSlotComesAfterALostOne) {
    // The next word is looked for 48 samples either side of its slot: 24
    // samples late is on time, 100 late is a word after a lost one.
    for (const int gap : {100, 24}) {
        receiver rx;
        rx.feed(join({silence(300), modulate({word_abc}), silence(gap), modulate({word_def}), silence(100)}));
        if (gap == 100) {
            EXPECT_THAT(rx.dec.rx_word_buffer_,
                        ElementsAre(entry(word_abc), ale::lost_word_marker, entry(word_def)));
        } else {
            EXPECT_THAT(rx.dec.rx_word_buffer_, ElementsAre(entry(word_abc), entry(word_def)));
        }
    }
}

TEST_F(AleDemodulator, LostSlotsKeepTheCallTogetherUntilTheyEndIt) {
    const int word_to = ale::make_word(ale::TO, 'A', 'B', 'C');
    const auto one_to = modulate({word_to});
    const auto calling = modulate({word_to, word_to});
    const auto caller = modulate({word_xyz});
    const auto slots = [](int n) { return silence(n * ale::samples_per_word); };
    struct lost_slots {
        const char* name;
        std::vector<float> audio;
        std::vector<std::vector<std::string>> to;  // of each record, all from XYZ
        std::size_t ends = 0;                      // transmissions ended without a record
    };
    const std::vector<lost_slots> cases{
        {"one slot without a word (a fade) in a call", join({calling, slots(1), caller}), {{"ABC"}}},
        {"two among the called addresses", join({calling, slots(2), calling, caller}), {{"ABC"}}},
        // A lone TO word with lost slots after it may have begun a longer
        // address: the caller alone.
        {"two after a lone TO word, then the caller", join({one_to, slots(2), caller}), {{}}},
        {"three after a lone TO word, then the caller", join({one_to, slots(3), caller}), {{}}},
        {"two before the next TO word", join({one_to, slots(2), one_to, caller}), {{"ABC"}}},
        // Four end the calling words' transmission without a record; the
        // caller's word alone is a record from XYZ to nobody.
        {"four among the called addresses end them", join({calling, slots(4), caller}), {{}}, 1},
        {"two after the caller's word end the call", join({calling, caller, slots(2), caller}), {{"ABC"}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        receiver rx;
        rx.act_as_modem = true;
        rx.feed(join({silence(300), c.audio, silence(closing_silence)}));
        EXPECT_EQ(rx.samples_of(-1).size(), c.ends);
        ASSERT_EQ(rx.records.size(), c.to.size());
        for (std::size_t i = 0; i < c.to.size(); ++i) {
            EXPECT_THAT(rx.records[i].to_addresses, ElementsAreArray(c.to[i]));
            EXPECT_EQ(rx.records[i].from_address, "XYZ");
            EXPECT_EQ(rx.records[i].call_type, ale::TIS);
        }
    }
}

// The audio moved up by `hz`, as a mistuned receiver hears it: its
// analytic signal turned by the offset.
std::vector<float> mistuned(const std::vector<float>& audio, double hz) {
    const auto n = static_cast<unsigned>(audio.size());
    std::vector<std::complex<float>> time(audio.begin(), audio.end());
    std::vector<std::complex<float>> spectrum(n);
    fft_run(n, time.data(), spectrum.data(), LIQUID_FFT_FORWARD, 0);
    for (unsigned k = 1; k < n; ++k) spectrum[k] *= k < (n + 1) / 2 ? 2.0f : (2 * k == n ? 1.0f : 0.0f);
    fft_run(n, spectrum.data(), time.data(), LIQUID_FFT_BACKWARD, 0);
    std::vector<float> out(n);
    for (unsigned i = 0; i < n; ++i) {
        const double turn = 2.0 * M_PI * hz * i / ale::sample_rate;
        out[i] = (time[i] * std::complex<float>(std::cos(turn), std::sin(turn))).real() / static_cast<float>(n);
    }
    return out;
}

TEST_F(AleDemodulator, AMistunedCallIsHeardWhole) {
    // At -2 dB in 3 kHz, where a receiver on tune loses no word either.
    const int word_to = ale::make_word(ale::TO, 'A', 'B', 'C');
    const auto call = join({silence(2000), modulate({word_to, word_to, word_to, word_to, word_xyz}), silence(2000)});
    double power = 0;
    for (const float x : call) power += static_cast<double>(x) * x;
    power /= static_cast<double>(call.size() - 4000);
    // White noise at 8000 samples per second puts 3/4 of its power in 3 kHz.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(std::sqrt(power / (0.75 * std::pow(10.0, -0.2)))));
    for (const double offset : {-80.0, -60.0, -30.0, 0.0, 30.0, 60.0, 80.0}) {
        SCOPED_TRACE(offset);
        auto audio = mistuned(call, offset);
        for (float& x : audio) x += noise(rng);
        receiver rx;
        rx.feed(audio);
        EXPECT_THAT(rx.dec.rx_word_buffer_,
                    ElementsAre(entry(word_to), entry(word_to), entry(word_to), entry(word_to), entry(word_xyz)));
    }
}

TEST_F(AleDemodulator, ADamagedWordIsMendedOrLostButNeverMistaken) {
    // DEF between two clean words, with bits of its first Golay half wrong
    // in two of the three copies, so that the vote gets them wrong: up to
    // five are mended; beyond, the slot must hold a lost word, never another
    // word.
    const std::vector<int> positions{0, 10, 30, 40, 46, 20, 4, 12};
    for (std::size_t wrong = 1; wrong <= positions.size(); ++wrong) {
        std::vector<int> damaged = air_bits(word_def);
        for (std::size_t k = 0; k < wrong; ++k) {
            damaged[positions[k]] ^= 1;
            damaged[positions[k] + 49] ^= 1;
        }
        receiver rx;
        rx.feed(join({silence(300), tones(air_bits(word_abc)), tones(damaged), tones(air_bits(word_xyz)),
                      silence(200)}));
        if (wrong <= 5) {
            // Up to three by the syndrome table; four and five, each read
            // wrong in two copies and right in the third, by the soft
            // decision where the word is due.
            EXPECT_THAT(rx.dec.rx_word_buffer_, ElementsAre(entry(word_abc), entry(word_def), entry(word_xyz)))
                << wrong;
        } else {
            EXPECT_THAT(rx.dec.rx_word_buffer_,
                        ElementsAre(entry(word_abc), ::testing::AnyOf(entry(word_def), ale::lost_word_marker),
                                    entry(word_xyz)))
                << wrong;
        }
    }
}

// A word whose bits `positions` are wrong in two of its three copies: the
// vote and the summed soft values get them wrong, and the plain reading
// needs a correction for each.
std::vector<int> wrong_in_two_copies(int word, const std::vector<int>& positions) {
    std::vector<int> bits = air_bits(word);
    for (const int p : positions) {
        bits[p] ^= 1;
        bits[p + 49] ^= 1;
    }
    return bits;
}

// A transmission none of whose words decodes without a correction starts on
// a word that needed some only when the slot before it, read on its timing,
// holds a word too; a lone such word, in silence or in noise, starts nothing.
TEST_F(AleDemodulator, AWordNeedingCorrectionsStartsATransmissionOnlyAfterAnother) {
    std::mt19937 rng(124);
    const std::vector<float> abc = tones(wrong_in_two_copies(word_abc, {5}));
    const std::vector<float> def = tones(wrong_in_two_copies(word_def, {0, 17}));
    const std::vector<float> xyz = tones(wrong_in_two_copies(word_xyz, {33, 40}));
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int lead = 300 + static_cast<int>(rng() % ale::samples_per_word);
        {
            receiver rx;
            rx.feed(join({silence(lead), abc, def, xyz, silence(closing_silence)}));
            EXPECT_THAT(rx.words, ElementsAre(entry(word_abc), entry(word_def), entry(word_xyz)));
        }
        {
            receiver rx;
            rx.act_as_modem = true;
            rx.feed(join({silence(lead), abc, xyz, silence(closing_silence)}));
            EXPECT_THAT(rx.words, ElementsAre(entry(word_abc), entry(word_xyz)));
            ASSERT_EQ(rx.records.size(), 1u);
            EXPECT_THAT(rx.records[0].to_addresses, ElementsAre("ABC"));
            EXPECT_EQ(rx.records[0].from_address, "XYZ");
        }
        for (const double snr_db : {std::numeric_limits<double>::infinity(), 10.0, 0.0}) {
            SCOPED_TRACE("lone word at " + std::to_string(snr_db) + " dB");
            auto audio = join({silence(lead + 3 * ale::samples_per_word), def, silence(3 * ale::samples_per_word)});
            if (!std::isinf(snr_db)) {
                std::normal_distribution<float> noise(0.0f, static_cast<float>(noise_sigma(def, snr_db)));
                for (float& x : audio) x += noise(rng);
            }
            receiver rx;
            rx.act_as_modem = true;
            rx.feed(audio);
            EXPECT_THAT(rx.words, IsEmpty());
            EXPECT_THAT(rx.records, IsEmpty());
        }
    }
}

TEST_F(AleDemodulator, ScanningCallIsReportedOnceAtTheFifthToWord) {
    // Six TO words, or five and the caller's TIS: one report either way.
    std::vector<int> five_and_caller(5, word_abc);
    five_and_caller.push_back(word_xyz);
    for (const std::vector<int>& words : {std::vector<int>(6, word_abc), five_and_caller}) {
        receiver rx;
        rx.feed(join({silence(777), modulate(words), silence(1000)}));
        const auto calls = rx.samples_of(7);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_GE(rx.word_events.size(), 5u);
        EXPECT_EQ(rx.word_events[4], (event{calls[0], 7}));
        EXPECT_EQ(rx.dec.scan_call_address, "ABC");
        // The samples the call report skipped cost the sixth word nothing.
        EXPECT_EQ(rx.dec.rx_word_buffer_.size(), 6u);
    }
}

// `rx`, acting as the modem, hears `audio` with `noise` added (none when
// `sigma` is 0): every word it heard was sent, and its one record is the
// call to `to` from `from`.
void hear_the_call(receiver& rx, std::vector<float> audio, double sigma, std::normal_distribution<float>& noise,
                   std::mt19937& rng, const std::vector<int>& sent, const char* to, const char* from) {
    if (sigma > 0) {
        for (float& x : audio) x += noise(rng);
    }
    rx.act_as_modem = true;
    rx.feed(audio);
    expect_only_sent(rx.words, sent);
    ASSERT_EQ(rx.records.size(), 1u);
    EXPECT_THAT(rx.records[0].to_addresses, ElementsAre(to));
    EXPECT_EQ(rx.records[0].from_address, from);
}

// Calls whose words repeat, heard clean and at +10 dB in 3 kHz after a
// random stretch of noise (random symbol timing), fed in the modem's blocks:
// every word in the buffer is one that was sent, and each call gives exactly
// its record. A repeated word read one 49-bit copy early decodes cleanly,
// and the slot after it would then mix two words.
TEST_F(AleDemodulator, RepeatedWordsAreReadOnlyInTheirSlots) {
    struct call_case {
        const char* name;
        int scan_words;
        const char* to;
        const char* from;
    };
    const std::vector<call_case> calls{
        {"TO XYZ x3 + TIS ABC", 0, "XYZ", "ABC"},
        {"TO CTB x3 + TIS ABC", 0, "CTB", "ABC"},
        {"scanning call to XYZ", 10, "XYZ", "ABC"},
    };
    std::mt19937 rng(111);
    for (const auto& c : calls) {
        mil_std_188_141a_encoder enc;
        ASSERT_EQ(encode_plain_call(enc, c.scan_words, c.to, c.from), 0);
        const std::vector<int> sent = queued(enc);
        const std::vector<float> call = audio_of(enc);
        for (const double snr_db : {std::numeric_limits<double>::infinity(), 10.0}) {
            const double sigma = std::isinf(snr_db) ? 0.0 : noise_sigma(call, snr_db);
            std::normal_distribution<float> noise(0.0f, static_cast<float>(std::max(sigma, 1e-9)));
            for (int trial = 0; trial < 12; ++trial) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(snr_db) + " dB, trial " +
                             std::to_string(trial));
                const auto audio = join({silence(1000 + static_cast<int>(rng() % ale::samples_per_word)), call,
                                         silence(closing_silence)});
                receiver rx;
                ASSERT_NO_FATAL_FAILURE(hear_the_call(rx, audio, sigma, noise, rng, sent, c.to, c.from));
                EXPECT_EQ(rx.records[0].call_type, ale::TIS);
                if (c.scan_words > 0) {
                    EXPECT_EQ(rx.samples_of(7).size(), 1u);
                }
            }
        }
    }
}

// A scanning call to XYZ from ABC joined three to eight words in, as a
// scanning receiver comes onto the channel in the middle of it: clean, at
// +10 and at 0 dB in 3 kHz. Where the called address repeats, the reading
// a copy and a symbol ahead of it decodes as another word (562cda as
// ab166d) with a correction; read half a symbol off that alignment it came
// out without one, started the transmission there, and every slot after it
// gave the other word: the call was lost in 9 of these 120 cuts.
TEST_F(AleDemodulator, AScanningCallJoinedMidwayIsHeardInStep) {
    mil_std_188_141a_encoder enc;
    ASSERT_EQ(encode_plain_call(enc, 10, "XYZ", "ABC"), 0);
    const std::vector<int> sent = queued(enc);
    const std::vector<float> call = audio_of(enc);
    std::mt19937 rng(4242);
    for (const double snr_db : {std::numeric_limits<double>::infinity(), 10.0, 0.0}) {
        const double sigma = std::isinf(snr_db) ? 0.0 : noise_sigma(call, snr_db);
        std::normal_distribution<float> noise(0.0f, static_cast<float>(std::max(sigma, 1e-9)));
        for (int trial = 0; trial < 40; ++trial) {
            const std::size_t cut = 3 * ale::samples_per_word + rng() % (5 * ale::samples_per_word);
            SCOPED_TRACE(std::to_string(snr_db) + " dB, cut at sample " + std::to_string(cut));
            const std::vector<float> rest(call.begin() + static_cast<std::ptrdiff_t>(cut), call.end());
            receiver rx;
            hear_the_call(rx, join({silence(1000), rest, silence(closing_silence)}), sigma, noise, rng, sent, "XYZ",
                          "ABC");
        }
    }
}

// A seed drawn afresh on every run (ALE_TEST_SEED repeats one), printed:
// the addresses of the calls below come from it, so that no test rests on
// the few addresses it was written for.
unsigned fresh_seed(const char* test) {
    unsigned seed = std::random_device{}();
    if (const char* repeat = std::getenv("ALE_TEST_SEED")) seed = static_cast<unsigned>(std::strtoul(repeat, nullptr, 10));
    std::printf("%s: seed %u (repeat with ALE_TEST_SEED=%u)\n", test, seed, seed);
    return seed;
}

// Three characters of capitals and digits.
std::string random_address(std::mt19937& rng) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string a;
    for (int i = 0; i < 3; ++i) a += alphabet[rng() % 36];
    return a;
}

// A called address and a caller, both drawn, different.
std::pair<std::string, std::string> random_pair(std::mt19937& rng) {
    std::string to = random_address(rng);
    std::string from = random_address(rng);
    while (from == to) from = random_address(rng);
    std::printf("  TO %s ... TIS %s\n", to.c_str(), from.c_str());
    return {to, from};
}

// Calls heard in noise (in_noise: random symbol timing, the closing noise)
// by a fresh decoder acting as the modem, from the first sample or joined
// `cut` samples in: how many gave exactly their record; every word heard
// must have been sent and no other record may come out.
struct call_in_noise {
    const char* to;
    const char* from;
    int scan_words;
    double snr_db;
    std::size_t cut = 0;
};

int hear_calls_in_noise(const call_in_noise& c, int calls, std::mt19937& rng) {
    mil_std_188_141a_encoder enc;
    EXPECT_EQ(encode_plain_call(enc, c.scan_words, c.to, c.from), 0);
    const std::vector<int> sent = queued(enc);
    const std::vector<float> call = audio_of(enc);
    const std::vector<float> signal(call.begin() + static_cast<std::ptrdiff_t>(c.cut), call.end());
    const double sigma = noise_sigma(call, c.snr_db);
    int recognised = 0;
    for (int i = 0; i < calls; ++i) {
        const std::vector<float> audio = ale_test::in_noise(signal, sigma, rng);
        receiver rx;
        rx.act_as_modem = true;
        rx.feed(audio);
        expect_only_sent(rx.words, sent);
        for (const ale_message& m : rx.records) {
            const bool right = m.to_addresses == std::vector<std::string>{c.to} && m.from_address == c.from &&
                               m.call_type == ale::TIS;
            EXPECT_TRUE(right || (m.to_addresses.empty() && m.from_address == c.from))
                << "a record to " << ::testing::PrintToString(m.to_addresses) << " from " << m.from_address;
            if (right) ++recognised;
        }
    }
    return recognised;
}

// Where the called address repeats, the reading a copy and a symbol ahead
// of each TO word decodes for some addresses as another word with each
// 12-bit half moved down a bit (TO XYZ 562cda as TIS ",,m" ab166d), and the
// reading as far after it as the word moved up a bit (TO ABC 506143 as
// a0d286); the slot before such a start holds the same misreading and
// confirmed it. The receiver then read a wrong word in every slot, missed
// the caller's word and gave no record. These draws (short calls, scanning
// calls heard from their start and joined midway) were each lost that way.
TEST_F(AleDemodulator, ARepeatedCalledAddressIsNotFollowedOutOfStep) {
    struct drawn {
        call_in_noise call;
        unsigned seed;
    };
    const std::vector<drawn> draws{
        {{"XYZ", "ABC", 0, -7.0}, 37u},
        {{"XYZ", "ABC", 0, -7.0}, 112u},
        {{"XYZ", "ABC", 10, -8.0}, 3u},
        {{"XYZ", "ABC", 10, -8.0}, 15u},
        {{"XYZ", "ABC", 10, -7.0, 13583}, 8u},
        {{"XYZ", "ABC", 10, -7.0, 19739}, 65u},
    };
    for (const drawn& d : draws) {
        SCOPED_TRACE(std::string("TO ") + d.call.to + " from " + d.call.from + ", " +
                     std::to_string(d.call.scan_words) + " scanning words, cut at " + std::to_string(d.call.cut) +
                     ", " + std::to_string(d.call.snr_db) + " dB, seed " + std::to_string(d.seed));
        std::mt19937 rng(d.seed);
        EXPECT_EQ(hear_calls_in_noise(d.call, 1, rng), 1);
    }
}

// Scanning calls joined three to eight words in, for called addresses whose
// TO word read 17 symbols after itself decodes as a word that may start a
// transmission with one correction (OYD 53ecc4 as AQC TIS a7c989, 91D
// 4e58c4 and 92M 4e594d as FROM words): the two readings differ in only a
// few of the symbols they share. The receiver took such a start where the
// word's own first copy was cut off (OYD), where noise brought the two
// readings level on the one slot heard (91D), or where the signal began
// inside the word 17 symbols before the start (92M), then read the other
// word in every slot and lost the call. The cut and the noise come from
// each seed as the demodulator bench draws them.
TEST_F(AleDemodulator, AJoinedCallIsNotFollowedOnAWordMovedABit) {
    struct joined {
        const char* to;
        const char* from;
        double snr_db;
        unsigned seed;
    };
    for (const joined& j : {joined{"OYD", "ABC", -3.0, 1u}, joined{"OYD", "ABC", -3.0, 6u},
                            joined{"91D", "HOD", -7.0, 77u}, joined{"91D", "HOD", -7.0, 205u},
                            joined{"92M", "EBA", -5.0, 39u}, joined{"92M", "EBA", -5.0, 92u}}) {
        SCOPED_TRACE(std::string("TO ") + j.to + " from " + j.from + " at " + std::to_string(j.snr_db) +
                     " dB, seed " + std::to_string(j.seed));
        std::mt19937 rng(j.seed);
        const std::size_t cut = 3 * ale::samples_per_word + rng() % (5 * ale::samples_per_word);
        EXPECT_EQ(hear_calls_in_noise({j.to, j.from, 10, j.snr_db, cut}, 1, rng), 1);
    }
}

// Scanning calls joined three to eight words in at strong signal, for
// called addresses whose TO word read a few symbols late decodes, with a
// correction or two, as a word that may start a transmission (9FA 4e6341
// four symbols late as 9bd074, 8S9 4e29b9 two symbols late as 716d4e). The
// slot before such a start holds the same misreading and confirmed it, the
// true alignment fell inside the followed slots where nothing starts, and
// the receiver read the wrong word to the end of the call: about half of
// these joins were lost. The cut and the noise come from each seed as the
// demodulator bench draws them.
TEST_F(AleDemodulator, AStrongJoinedCallIsNotFollowedOutOfStep) {
    struct joined {
        const char* to;
        const char* from;
        double snr_db;
    };
    for (const joined& j : {joined{"9FA", "5IV", 10.0}, joined{"9FA", "5IV", 30.0}, joined{"8S9", "HTH", 10.0},
                            joined{"8S9", "HTH", 30.0}}) {
        for (unsigned seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string("TO ") + j.to + " from " + j.from + " at " + std::to_string(j.snr_db) +
                         " dB, seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            const std::size_t cut = 3 * ale::samples_per_word + rng() % (5 * ale::samples_per_word);
            EXPECT_EQ(hear_calls_in_noise({j.to, j.from, 10, j.snr_db, cut}, 1, rng), 1);
        }
    }
}

// The records a fresh decoder acting as the modem gives for one call heard
// in noise (in_noise: random symbol timing, the closing noise), from its
// first sample or joined `cut` samples in.
std::vector<ale_message> records_of_call(const call_in_noise& c, std::mt19937& rng) {
    mil_std_188_141a_encoder enc;
    EXPECT_EQ(encode_plain_call(enc, c.scan_words, c.to, c.from), 0);
    const std::vector<float> call = audio_of(enc);
    const std::vector<float> signal(call.begin() + static_cast<std::ptrdiff_t>(c.cut), call.end());
    receiver rx;
    rx.act_as_modem = true;
    rx.feed(ale_test::in_noise(signal, noise_sigma(call, c.snr_db), rng));
    return rx.records;
}

bool is_the_call(const std::vector<ale_message>& records, const call_in_noise& c) {
    return records.size() == 1 && records[0].to_addresses == std::vector<std::string>{c.to} &&
           records[0].from_address == c.from && records[0].call_type == ale::TIS;
}

// Called addresses whose TO word, repeated, reads a whole number of symbols
// off as another word without a bit error or with a correction or two: F7A
// as CMD cd43af four symbols early, 9CH and 9ZG as AQC-ALE words 853307 and
// 853335, 90G as DATA 11342d, VO3. A receiver that took such a start read
// the other word in every slot to the end of the repetition and gave a
// record of the caller alone: scanning calls joined three to eight words in
// at +10 and +30 dB were lost about half the time, and calls to 9CH and 9ZG
// heard from their start at +10 dB a third of the time. Where the
// repetition ends, the timing that reads on is taken and the slots before
// are read again on it; the words read out of step before then are
// withdrawn. A call to 17T joined at strong signal gave nothing at all: in
// every slot a reading 17 symbols before the word (a625ea) was held, the
// word read after it and the hold dropped, by which time the search had
// passed the word; two joins in three were lost.
TEST_F(AleDemodulator, ACallReadOutOfStepIsTakenUpInStepWhereItsWordsChange) {
    struct pair {
        const char* to;
        const char* from;
    };
    for (const pair& p : {pair{"F7A", "8"}, pair{"9CH", "CBJ"}, pair{"90G", "HZM"}, pair{"VO3", "7ND"},
                          pair{"9ZG", "1SM"}, pair{"17T", "5DA"}}) {
        for (const double snr_db : {10.0, 30.0}) {
            for (unsigned seed = 1; seed <= 8; ++seed) {
                SCOPED_TRACE(std::string("TO ") + p.to + " from " + p.from + " joined at " + std::to_string(snr_db) +
                             " dB, seed " + std::to_string(seed));
                std::mt19937 rng(seed);
                const std::size_t cut = 3 * ale::samples_per_word + rng() % (5 * ale::samples_per_word);
                const call_in_noise c{p.to, p.from, 10, snr_db, cut};
                EXPECT_TRUE(is_the_call(records_of_call(c, rng), c));
            }
        }
        for (const int scan_words : {0, 10}) {
            for (unsigned seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(std::string("TO ") + p.to + " from " + p.from + ", " + std::to_string(scan_words) +
                             " scanning words, +10 dB, seed " + std::to_string(seed));
                std::mt19937 rng(seed);
                const call_in_noise c{p.to, p.from, scan_words, 10.0};
                EXPECT_TRUE(is_the_call(records_of_call(c, rng), c));
            }
        }
    }
}

// Short calls from a caller of six characters, LGAR1B, at -8 dB whose every
// word was read: the quiet slot after the caller's last word stood out of
// the noise by chance, was taken for a word lost there and cut the caller's
// only copy, and the call gave no record (about one call end in 400). A lost
// word is taken there only where the slot holds a word's tones, three
// copies of one set of bits. Where one was lost there (a caller
// LGAR1BXYZ whose last word was lost at -9 dB), the caller is still not
// taken a word short.
TEST_F(AleDemodulator, TheQuietAfterACallIsNoLostWord) {
    for (const unsigned seed : {200u, 328u, 1008u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const call_in_noise c{"ABC", "LGAR1B", 0, -8.0};
        EXPECT_TRUE(is_the_call(records_of_call(c, rng), c));
    }
    for (const unsigned seed : {37u, 145u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        for (const ale_message& m : records_of_call({"ABC", "LGAR1BXYZ", 0, -9.0}, rng)) {
            EXPECT_TRUE(m.from_address.empty() || m.from_address == "LGAR1BXYZ") << "a record from " << m.from_address;
        }
    }
}

// Calls heard from their start at -8 dB whose called address, read 17
// symbols before itself, decodes as a word that may start a transmission
// (4VY 4d2b59 as TIS a695ac, JQW 52a8d7 read 17 symbols after itself as
// TIS a551ae): on the first words of the call a single slot's evidence let
// noise take the misreading, which came back as a wrong word in the buffer.
TEST_F(AleDemodulator, ACallHeardFromItsStartIsNotReadOnAWordMovedABit) {
    struct heard {
        call_in_noise call;
        unsigned seed;
    };
    for (const heard& h : {heard{{"4VY", "QLO", 0, -8.0}, 293u}, heard{{"JQW", "X4H", 10, -8.0}, 153u},
                           heard{{"JQW", "X4H", 10, -8.0}, 324u}, heard{{"JQW", "X4H", 10, -8.0}, 412u}}) {
        SCOPED_TRACE(std::string("TO ") + h.call.to + " from " + h.call.from + ", seed " + std::to_string(h.seed));
        std::mt19937 rng(h.seed);
        EXPECT_EQ(hear_calls_in_noise(h.call, 1, rng), 1);
    }
}

// Calls between addresses drawn afresh on every run: short calls at -6 dB,
// scanning calls heard from their start at -6 dB and joined three to eight
// words in at -5 dB. Whatever the addresses, no word is read that was not
// sent and no other record comes out; hardly a call is lost.
TEST_F(AleDemodulator, CallsBetweenRandomAddressesAreHeardInStep) {
    std::mt19937 rng(fresh_seed("CallsBetweenRandomAddressesAreHeardInStep"));
    constexpr int pairs = 4;
    int sent = 0;
    int recognised = 0;
    for (int p = 0; p < pairs; ++p) {
        const auto [to, from] = random_pair(rng);
        SCOPED_TRACE("TO " + to + " from " + from);
        recognised += hear_calls_in_noise({to.c_str(), from.c_str(), 0, -6.0}, 6, rng);
        recognised += hear_calls_in_noise({to.c_str(), from.c_str(), 10, -6.0}, 2, rng);
        for (int j = 0; j < 3; ++j) {
            const std::size_t cut = 3 * ale::samples_per_word + rng() % (5 * ale::samples_per_word);
            recognised += hear_calls_in_noise({to.c_str(), from.c_str(), 10, -5.0, cut}, 1, rng);
        }
        sent += 6 + 2 + 3;
    }
    EXPECT_GE(recognised, sent - 1);
}

// A word of an address type starts a transmission only where its characters
// are of the address set: the basic 38 in an ALE word, the 40-character
// alphabet in an AQC-ALE one (bits 20 and 19 alike). Text and command words
// carry other characters.
TEST_F(AleDemodulator, AnAddressWordStartsATransmissionOnlyWithAddressCharacters) {
    struct start_case {
        const char* name;
        int word;
        bool starts;
    };
    const std::vector<start_case> cases{
        {"TO ABC", word_abc, true},
        {"TO ,,m", ale::make_word(ale::TO, ',', ',', 'm'), false},
        {"TIS ,,m", ale::make_word(ale::TIS, ',', ',', 'm'), false},
        {"THRU AB~", ale::make_word(ale::THRU, 'A', 'B', '~'), false},
        {"TWAS A B with a space", ale::make_word(ale::TWAS, 'A', ' ', 'B'), false},
        {"DATA ,,m", ale::make_word(ale::DATA, ',', ',', 'm'), true},
        {"CMD ,,m", ale::make_word(ale::CMD, ',', ',', 'm'), true},
        {"AQC-ALE TO ABC", aqc_test::word(ale::TO, "ABC", 3), true},
        {"AQC-ALE PART2 Z@@", aqc_test::word(ale::PART2, "Z@@", 0), true},
        {"AQC-ALE TO beyond the alphabet", aqc_test::word(ale::TO, 64000, 0), false},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver rx;
        rx.feed(join({silence(777), modulate({c.word}), silence(closing_silence)}));
        if (c.starts) {
            EXPECT_THAT(rx.words, ElementsAre(entry(c.word)));
        } else {
            EXPECT_THAT(rx.words, IsEmpty());
        }
    }
}

// The words (lost-word markers aside) a fresh decoder fed as the modem
// feeds it puts into its buffer.
std::vector<int> words_heard_by_a_modem(const std::vector<float>& audio) {
    receiver rx;
    rx.act_as_modem = true;
    rx.feed(audio);
    std::vector<int> heard;
    for (const std::uint64_t w : rx.words) {
        if (w != ale::lost_word_marker) heard.push_back(static_cast<int>(w & 0xFFFFFF));
    }
    return heard;
}

// One word alone after noise, at -4 and -5 dB, from seeds under which the
// reading a 49-bit copy and a symbol ahead of it (its first copy noise, the
// other two a symbol off, which for a few words forms another word) was
// taken for the word, and came back in the empty slot after it.
TEST_F(AleDemodulator, ALoneWordIsNotReadACopyAndASymbolEarly) {
    struct seeded {
        unsigned seed;
        double snr_db;
    };
    for (const seeded s : {seeded{1038761, -4.0}, seeded{1018848, -4.0}, seeded{1035445, -5.0}}) {
        SCOPED_TRACE("seed " + std::to_string(s.seed));
        std::mt19937 rng(s.seed);
        const int word = static_cast<int>(rng() & 0xFFFFFF);
        const std::vector<float> signal = modulate({word});
        const std::vector<float> audio = ale_test::in_noise(signal, noise_sigma(signal, s.snr_db), rng);
        EXPECT_THAT(words_heard_by_a_modem(audio), ElementsAre(word));
    }
}

// Transmissions 10 to 12 (from 0) of ten DATA and REP words as the
// demodulator bench draws them at -6 dB from seed 66718291, each heard by a
// fresh decoder. The first word of the last, DATA 06ce46, was read a copy
// and a symbol ahead of it, where it decoded cleanly as 036723 (its first
// copy, noise, standing out a third as much as the other two), started the
// transmission there and kept the word itself out.
TEST_F(AleDemodulator, TheFirstWordAfterNoiseIsNotReadACopyAndASymbolEarly) {
    constexpr double snr_db = -6.0;
    std::seed_seq seq{66718291u, 1u, static_cast<unsigned>(100000 + std::lround(snr_db * 10))};
    std::mt19937 rng(seq);
    const auto next_words = [&rng] {
        std::vector<int> words;
        for (int i = 0; i < 10; ++i) {
            words.push_back((i % 2 ? ale::REP : ale::DATA) << 21 | static_cast<int>(rng() & 0x1FFFFF));
        }
        return words;
    };
    const std::size_t signal_size = modulate(next_words()).size();
    rng.seed(seq);
    for (int transmission = 0; transmission <= 12; ++transmission) {
        const std::vector<int> words = next_words();
        // Only the last three are heard; the others only move the stream on.
        const bool heard = transmission >= 10;
        const std::vector<float> signal = heard ? modulate(words) : std::vector<float>(signal_size);
        const double sigma = heard ? noise_sigma(signal, snr_db) : 0.0;
        const std::vector<float> audio = ale_test::in_noise(signal, sigma, rng);
        if (!heard) continue;
        SCOPED_TRACE("transmission " + std::to_string(transmission));
        EXPECT_THAT(words_heard_by_a_modem(audio), ElementsAreArray(words));
    }
}

// Transmissions of ten DATA and REP words as the demodulator bench draws
// them from seed 335439336, each heard by a fresh decoder: the one starting
// with 0c7d89 at -4.5 dB and the one starting with 169ed4 at -6 dB. In each
// a reading about four symbols before the slot of the third (fourth) word,
// straddling it and the word before, decoded as another word (085300,
// fff457), was taken as a start while the transmission was followed and
// took the slot's place.
TEST_F(AleDemodulator, AReadingJustBeforeAFollowedSlotDoesNotTakeItsPlace) {
    struct drawn {
        double snr_db;
        int first_word;
    };
    for (const drawn d : {drawn{-4.5, 0x0c7d89}, drawn{-6.0, 0x169ed4}}) {
        SCOPED_TRACE("first word " + std::to_string(d.first_word) + " at " + std::to_string(d.snr_db) + " dB");
        std::seed_seq seq{335439336u, 1u, static_cast<unsigned>(100000 + std::lround(d.snr_db * 10))};
        std::mt19937 rng(seq);
        bool found = false;
        for (int transmission = 0; transmission < 200 && !found; ++transmission) {
            std::vector<int> words;
            for (int i = 0; i < 10; ++i) {
                words.push_back((i % 2 ? ale::REP : ale::DATA) << 21 | static_cast<int>(rng() & 0x1FFFFF));
            }
            const std::vector<float> signal = modulate(words);
            found = words[0] == d.first_word;
            // The others only move the stream on.
            const std::vector<float> audio =
                ale_test::in_noise(found ? signal : std::vector<float>(signal.size()),
                                   found ? noise_sigma(signal, d.snr_db) : 0.0, rng);
            if (found) {
                EXPECT_THAT(words_heard_by_a_modem(audio), ElementsAreArray(words));
            }
        }
        EXPECT_TRUE(found);
    }
}

// A REP word after the caller's TIS carries more of the caller's address:
// one with characters no address has is noise read as a word (the
// demodulator bench's scanning call to KAE at +1 dB, seed 335439336, read
// REP ef3f27 in the slot after its TIS), and is not taken; the REP of a
// caller of six characters is.
TEST_F(AleDemodulator, ARepAfterTheCallersWordMustCarryAddressCharacters) {
    const int to_abc = ale::make_word(ale::TO, 'A', 'B', 'C');
    const int tis_xyz = ale::make_word(ale::TIS, 'X', 'Y', 'Z');
    const int rep_def = ale::make_word(ale::REP, 'D', 'E', 'F');
    const int rep_noise = 0xef3f27;
    {
        SCOPED_TRACE("REP of characters no address has");
        receiver rx;
        rx.act_as_modem = true;
        // On the air the REP was noise after the call: far weaker than the
        // call's words, so the slot does not count as one holding a word.
        std::vector<float> faint = modulate({rep_noise});
        for (float& x : faint) x *= 0.3f;
        rx.feed(join({silence(700), modulate({to_abc, to_abc, to_abc, tis_xyz}), faint, silence(closing_silence)}));
        std::vector<int> heard;
        for (const std::uint64_t w : rx.words) {
            if (w != ale::lost_word_marker) heard.push_back(static_cast<int>(w & 0xFFFFFF));
        }
        EXPECT_THAT(heard, ElementsAre(to_abc, to_abc, to_abc, tis_xyz));
        ASSERT_EQ(rx.records.size(), 1u);
        EXPECT_EQ(rx.records[0].from_address, "XYZ");
    }
    {
        SCOPED_TRACE("the REP of a caller of six characters");
        receiver rx;
        rx.act_as_modem = true;
        rx.feed(join({silence(700), modulate({to_abc, to_abc, to_abc, tis_xyz, rep_def}), silence(closing_silence)}));
        EXPECT_THAT(rx.words, ElementsAreArray(entries({to_abc, to_abc, to_abc, tis_xyz, rep_def})));
    }
}

// Short calls "TO ABC x3 + TIS XYZ" at -7 dB in 3 kHz, each after its own
// stretch of noise: the TIS word, heard once, is read in the slot where it
// is due even when its margin falls short of what a word starting a
// transmission needs (about one call in ten at this SNR). No word that was
// not sent comes out, and the record, when there is one, is the call's.
TEST_F(AleDemodulator, AWeakWordIsReadWhereItsSlotIsDue) {
    mil_std_188_141a_encoder enc;
    ASSERT_EQ(encode_plain_call(enc, 0, "ABC", "XYZ"), 0);
    const std::vector<int> sent = queued(enc);
    const std::vector<float> call = audio_of(enc);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(noise_sigma(call, -7.0)));
    std::mt19937 rng(4242);
    constexpr int calls = 40;
    int recognised = 0;
    for (int trial = 0; trial < calls; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        auto audio = join({silence(3300 + static_cast<int>(rng() % ale::samples_per_word)), call, silence(8000)});
        for (float& x : audio) x += noise(rng);
        receiver rx;
        rx.act_as_modem = true;
        rx.feed(audio);
        expect_only_sent(rx.words, sent);
        for (const ale_message& m : rx.records) {
            EXPECT_EQ(m.from_address, "XYZ");
            EXPECT_EQ(m.call_type, ale::TIS);
            if (m.to_addresses == std::vector<std::string>{"ABC"}) ++recognised;
        }
    }
    EXPECT_GE(recognised, 38);
}

// Words too weak to start a transmission (-8.5 dB in 3 kHz, where one
// seldom starts) ahead of two that start it for sure: once it has started,
// the slots before are read back on its timing, as slots where a word is
// due, through the transform that read it (on tune, and 60 Hz off either
// way). Ten DATA and REP transmissions, and ten short calls whose three TO
// words are weak and whose TIS word is clear: the call is to ABC, not a
// sounding from XYZ.
TEST_F(AleDemodulator, WordsTooWeakToStartATransmissionAreReadBackOnceOneStartsIt) {
    constexpr int transmissions = 10;
    for (const double offset : {0.0, -60.0, 60.0}) {
        SCOPED_TRACE(offset);
        std::mt19937 rng(808);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        int weak_words_read = 0;
        int calls_to_abc = 0;
        for (int t = 0; t < 2 * transmissions; ++t) {
            SCOPED_TRACE("transmission " + std::to_string(t));
            const bool call = t >= transmissions;
            std::vector<int> sent;
            if (call) {
                sent = {word_abc, word_abc, word_abc, word_xyz};
            } else {
                for (int i = 0; i < 6; ++i) {
                    sent.push_back((i % 2 ? ale::REP : ale::DATA) << 21 | static_cast<int>(rng() & 0x1FFFFF));
                }
            }
            const std::size_t weak = call ? 3 : 4;
            std::vector<float> signal = modulate(sent);
            const float sigma = static_cast<float>(noise_sigma(signal, -8.5));
            for (std::size_t n = weak * ale::samples_per_word; n < signal.size(); ++n) signal[n] *= 10.0f;
            if (offset != 0) signal = mistuned(signal, offset);
            auto audio = join({silence(3300 + static_cast<int>(rng() % ale::samples_per_word)), signal,
                               silence(closing_silence)});
            for (float& x : audio) x += sigma * gauss(rng);
            receiver rx;
            rx.act_as_modem = true;
            rx.feed(audio);
            expect_only_sent(rx.words, sent);
            for (std::size_t i = 0; i < weak && !call; ++i) {
                if (std::find(rx.words.begin(), rx.words.end(), entry(sent[i])) != rx.words.end()) ++weak_words_read;
            }
            if (!call) continue;
            ASSERT_EQ(rx.records.size(), 1u);
            EXPECT_EQ(rx.records[0].from_address, "XYZ");
            if (rx.records[0].to_addresses == std::vector<std::string>{"ABC"}) ++calls_to_abc;
        }
        EXPECT_GE(weak_words_read, 4 * transmissions * 7 / 10);
        EXPECT_GE(calls_to_abc, transmissions * 8 / 10);
    }
}

// The modem drops the sync when it takes a record (an AQC-ALE call, at its
// last word): the next transmission, right behind on the same timing or a
// word's silence later, is read back to its damaged first word, which can
// start nothing, and no further: no word is taken twice and no lost word
// leads it.
TEST_F(AleDemodulator, ReadingBackTakesNoWordTwice) {
    const auto damaged = [](int word) {
        std::vector<int> bits = air_bits(word);
        bits[3] ^= 1;
        bits[3 + 98] ^= 1;
        return tones(bits);
    };
    for (const int gap : {0, 5, ale::samples_per_word}) {
        SCOPED_TRACE(gap);
        const std::vector<float> audio = join({silence(320), tones(air_bits(word_abc)), tones(air_bits(word_def)),
                                               silence(gap), damaged(word_xyz), tones(air_bits(word_def)),
                                               silence(200)});
        // Cut where DEF has been taken, before XYZ's first copy has passed.
        const std::size_t cut = 320 + 2 * ale::samples_per_word + 100;
        receiver rx;
        rx.feed(std::vector<float>(audio.begin(), audio.begin() + cut));
        ASSERT_THAT(rx.dec.rx_word_buffer_, ElementsAre(entry(word_abc), entry(word_def)));
        rx.dec.reset_message();
        rx.feed(std::vector<float>(audio.begin() + cut, audio.end()));
        EXPECT_THAT(rx.dec.rx_word_buffer_,
                    ElementsAre(entry(word_abc), entry(word_def), entry(word_xyz), entry(word_def)));
    }
}

// A block of samples is processed whole, whatever a sample in it ends: the
// scanning-call report in the middle of a block costs none of the words
// after it, so 80-sample blocks give what single samples give.
TEST_F(AleDemodulator, BlocksGiveWhatSingleSamplesGive) {
    mil_std_188_141a_encoder enc;
    ASSERT_EQ(encode_plain_call(enc, 2, "ABCDEF", "XYZ"), 0);
    const std::vector<float> call = audio_of(enc);
    for (const int lead : {333, 1111, 2222, 3000}) {
        SCOPED_TRACE(lead);
        const auto audio = join({silence(lead), call, silence(closing_silence), call, silence(closing_silence)});
        receiver by_block;
        by_block.act_as_modem = true;
        by_block.feed(audio, tag_hz, 80);
        receiver by_sample;
        by_sample.act_as_modem = true;
        by_sample.feed(audio, tag_hz, 1);
        EXPECT_EQ(by_block.words, by_sample.words);
        ASSERT_EQ(by_block.records.size(), 2u);
        for (const ale_message& m : by_block.records) {
            EXPECT_THAT(m.to_addresses, ElementsAre("ABCDEF"));
            EXPECT_EQ(m.from_address, "XYZ");
        }
        EXPECT_EQ(by_block.samples_of(7).size(), 2u);
    }
}

TEST_F(AleDemodulator, FrequencyChangeInsideAWordDropsThatWord) {
    const auto audio = join({silence(400), modulate({word_abc, word_def, word_xyz}), silence(100)});
    std::vector<double> tags(audio.size(), tag_hz);
    const std::size_t change = 400 + ale::samples_per_word + ale::samples_per_word / 2;
    for (std::size_t i = change; i < tags.size(); ++i) tags[i] = tag_hz + 5000;

    receiver rx;
    rx.feed(audio, tags);
    EXPECT_THAT(rx.words, ElementsAre(entry(word_abc), ale::lost_word_marker, entry(word_xyz, tag_hz + 5000)));
}

TEST_F(AleDemodulator, SilenceGivesNothing) {
    receiver rx;
    rx.feed(silence(40000));
    EXPECT_TRUE(rx.events.empty());
    EXPECT_TRUE(rx.dec.rx_word_buffer_.empty());
    EXPECT_TRUE(rx.dec.rx_texts.empty());
    EXPECT_EQ(rx.dec.last_word_type(), -1);
    std::string chars = "unchanged";
    EXPECT_EQ(rx.dec.last_word_chars(chars), -1);
    EXPECT_EQ(chars, "unchanged");
    EXPECT_EQ(rx.dec.last_word_high_byte(), -1);
    EXPECT_EQ(rx.dec.work(nullptr, nullptr, 0), 0);
}

TEST_F(AleDemodulator, NoiseGivesNoWords) {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> audio(80000);
    for (auto& x : audio) x = noise(rng);
    receiver rx;
    rx.feed(audio);
    EXPECT_TRUE(rx.words.empty());
    EXPECT_TRUE(rx.samples_of(4).empty());
}

TEST_F(AleDemodulator, HostileSamplesNeitherMakeWordsNorLeaveItDeaf) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    std::vector<float> garbage;
    for (int i = 0; i < 5000; ++i) {
        const float values[] = {nan, inf, -inf, 3e38f, -3e38f, denormal, 1e6f, 0.0f};
        garbage.push_back(values[i % 8]);
    }
    std::vector<double> tags(garbage.size(), tag_hz);
    tags[100] = std::numeric_limits<double>::quiet_NaN();
    tags[200] = -std::numeric_limits<double>::infinity();

    receiver rx;
    rx.feed(garbage, tags);
    EXPECT_TRUE(rx.words.empty());
    rx.feed(join({silence(500), modulate({word_abc, word_def}), silence(100)}));
    EXPECT_THAT(rx.words, ElementsAre(entry(word_abc), entry(word_def)));
}

TEST_F(AleDemodulator, TagsBeyondThirtyTwoBitsAndNegativeTags) {
    const struct {
        double tag;
        std::uint64_t packed;
    } cases[] = {
        {14109550.0, 14109550u},
        {14109550000.0, 14109550u},    // beyond 2^32: taken as millihertz
        {1e18, 0xFFFFFFFFu},           // still too large: clamped
        {1e300, 0xFFFFFFFFu},
        {-7000000.0, 0},               // never a wrapped-around unsigned value
    };
    for (const auto& c : cases) {
        receiver rx;
        rx.feed(join({silence(100), modulate({word_abc}), silence(100)}), c.tag);
        ASSERT_EQ(rx.words.size(), 1u) << c.tag;
        EXPECT_EQ(rx.words[0] >> 32, c.packed) << c.tag;
    }
}

TEST_F(AleDemodulator, WorkReportsAWordOnlyWithANonZeroFrequency) {
    receiver rx;
    rx.feed(join({silence(100), modulate({word_abc}), silence(100)}), 0.0);
    EXPECT_EQ(rx.words.size(), 1u);
    EXPECT_TRUE(rx.events.empty());
}

// Four tones of amplitude a against an out-of-band tone of amplitude 1 at
// 312.5 Hz, in exactly one 512-sample detection block. With the Hann window
// the noise reference holds 1.5 times the interferer's bin power (its two
// neighbours carry a quarter each), so a tone counts when a²/1.5 exceeds
// half the threshold: a above 0.474 for a threshold of 0.3.
TEST_F(AleDemodulator, DetectionNeedsFourTonesAboveHalfTheThreshold) {
    const struct {
        float amplitude;
        int tones;
        bool detected;
    } cases[] = {{0.49f, 4, true}, {0.46f, 4, false}, {0.49f, 3, false}, {1.0f, 8, true}};
    for (const auto& c : cases) {
        std::vector<float> block(512);
        for (int n = 0; n < 512; ++n) {
            double x = std::cos(2 * M_PI * 312.5 * n / 8000);
            for (int t = 0; t < c.tones; ++t) x += c.amplitude * std::cos(2 * M_PI * (750 + 250 * t) * n / 8000);
            block[n] = static_cast<float>(x);
        }
        receiver rx;
        rx.dec.call_detect_threshold = 0.3f;
        rx.feed(block, tag_hz, 512);
        EXPECT_EQ(rx.samples_of(4).size(), c.detected ? 1u : 0u) << c.amplitude << " " << c.tones;
        EXPECT_EQ(rx.dec.detect_frequency, c.detected ? tag_hz : 0.0);
    }
}

TEST_F(AleDemodulator, ActivityLines) {
    const int odd = ale::make_word(ale::TO, 'a', 'B', '\x05');
    receiver rx;
    rx.feed(join({silence(100), modulate({word_abc, odd}), silence(100)}));
    // The line carries the message frequency, which the signal detection
    // set before the first word.
    EXPECT_THAT(rx.dec.rx_texts,
                ElementsAre("[FRQ 7102000][MIL-STD-188-141B ALE]: WORD: [T:0x2 0x41 0x42 0x43] BER: 0",
                            "[FRQ 7102000][MIL-STD-188-141B ALE]: TO[ABC] BER: 0",
                            "[FRQ 7102000][MIL-STD-188-141B ALE]: WORD: [T:0x2 0x61 0x42 0x5] BER: 0",
                            "[FRQ 7102000][MIL-STD-188-141B ALE]: TO[ B ] BER: 0"));

    // A first character outside the set hides the line of a word that is
    // alone in the buffer.
    receiver alone;
    alone.feed(join({silence(100), modulate({odd}), silence(100)}));
    ASSERT_EQ(alone.dec.rx_texts.size(), 1u);
    EXPECT_THAT(alone.dec.rx_texts[0], HasSubstr("WORD: [T:0x2 0x61 0x42 0x5]"));
}

// A carrier of clean words that never ends (a jammer, a long neighbouring
// transmission) is closed at the longest transmission a station can send:
// the longest burst and a full DTM block, 153 + 1023 + 2 words.
TEST_F(AleDemodulator, AnEndlessCarrierIsClosedAtTheLongestTransmission) {
    constexpr std::size_t longest = 1178;
    log_lines();
    receiver rx;
    rx.act_as_modem = true;
    mil_std_188_141a_encoder enc;
    std::size_t most = 0;
    const int words = static_cast<int>(longest) + 40;
    for (int sent = 0; sent < words; ++sent) {
        enc.tx_words.push_back({ale::make_word(sent % 2 ? ale::REP : ale::DATA, 'A', 'B', 'C'), false});
        rx.feed(audio_of(enc));
        most = std::max(most, rx.dec.rx_word_buffer_.size());
    }
    EXPECT_LE(most, longest);
    // Closed once, by the bound and not by a pause, with its line; the
    // words after it start the next transmission.
    EXPECT_EQ(rx.samples_of(-1).size(), 1u);
    EXPECT_GT(rx.dec.rx_word_buffer_.size(), 30u);
    std::vector<std::string> ends;
    for (const std::string& line : log_lines()) {
        if (line.find("ALE transmission ended") != std::string::npos) ends.push_back(line);
    }
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_THAT(ends[0], HasSubstr("[INFO] ALE transmission ended after 1178 words, longer than "
                                   "any call and message"));
}

TEST_F(AleDemodulator, ActivityLinesWaitingForAReaderAreBoundedOldestFirst) {
    receiver rx;
    for (int i = 0; i < 4095; ++i) rx.dec.rx_texts.push_back("waiting " + std::to_string(i));
    rx.feed(on_air({word_abc, word_def, word_xyz}));
    ASSERT_EQ(rx.dec.rx_texts.size(), 4096u);
    EXPECT_NE(rx.dec.rx_texts.front(), "waiting 0");
    EXPECT_THAT(rx.dec.rx_texts.back(), HasSubstr("[MIL-STD-188-141B ALE]"));
}

TEST_F(AleDemodulator, SinadOfACleanSignalAndOfSilenceAfterIt) {
    // The 2048-sample SINAD blocks that follow the word hold only digital
    // silence; they must not turn the mean into 0/0.
    receiver rx;
    rx.feed(join({silence(100), modulate({word_abc, word_def}), silence(closing_silence)}));
    ASSERT_EQ(rx.samples_of(-1).size(), 1u);
    EXPECT_GE(rx.dec.assembly_.sinad, 5);
    EXPECT_LE(rx.dec.assembly_.sinad, 30);
    EXPECT_EQ(rx.dec.assembly_.ber, 0);

    // Nothing measured gives 0.
    mil_std_188_141a_decoder fresh;
    fresh.compute_average_sinad();
    EXPECT_EQ(fresh.assembly_.sinad, 0);
}

TEST_F(AleDemodulator, SinadOfAPureToneIsTheTopOfTheScale) {
    // A word brings the sync; a steady 750 Hz tone then fills the SINAD
    // blocks with signal and no noise.
    std::vector<float> tone(3000);
    for (std::size_t n = 0; n < tone.size(); ++n) {
        tone[n] = static_cast<float>(0.8 * std::cos(2 * M_PI * 750 * static_cast<double>(n) / 8000));
    }
    receiver rx;
    rx.feed(join({silence(1000), modulate({word_abc}), tone}));
    rx.dec.compute_average_sinad();
    EXPECT_EQ(rx.dec.assembly_.sinad, 30);
}

TEST_F(AleDemodulator, MajorityGolayDecodeTakesEvenAndOddPositions) {
    // Votes for the word 0x5A3C71 sent cleanly, then one copy of one bit
    // disagreeing (majority unchanged), then a whole bit flipped.
    const std::uint32_t word = 0x5A3C71;
    std::array<std::uint8_t, 48> votes{};
    const std::uint32_t a = golay_encode(word >> 12);
    const std::uint32_t b = golay_encode(word & 0xFFF) ^ 0xFFF;
    for (int k = 0; k < 24; ++k) {
        votes[2 * k] = ((a >> (23 - k)) & 1) ? 2 : 0;
        votes[2 * k + 1] = ((b >> (23 - k)) & 1) ? 2 : 0;
    }
    mil_std_188_141a_decoder dec;
    std::uint32_t errors = 99;
    EXPECT_EQ(dec.majority_golay_decode(votes, errors), word);
    EXPECT_EQ(errors, 0u);
    votes[5] |= 1;
    EXPECT_EQ(dec.majority_golay_decode(votes, errors), word);
    EXPECT_EQ(errors, 0u);
    votes[6] ^= 2;   // first codeword
    votes[7] ^= 2;   // second codeword
    votes[9] ^= 2;   // second codeword
    EXPECT_EQ(dec.majority_golay_decode(votes, errors), word);
    EXPECT_EQ(errors, 2u);
}

}  // namespace
