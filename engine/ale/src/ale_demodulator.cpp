// ALE 8-FSK demodulator (MIL-STD-188-141B, appendix A): tone decisions,
// word search, signal detection, SINAD and end of transmission.

#include <complex>
// liquid.h picks std::complex when <complex> comes first.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "ale/ale_word.h"
#include "ale/golay.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "aqc_words.h"
#include "bus/fft_planner.h"
#include "bus/log.h"
#include "vector_lanes.h"

namespace {

// Indexed by copy1 + 2·copy2 + 4·copy3 of one bit: bit 1 is the majority,
// bit 0 is set when the copies disagree.
constexpr std::array<std::uint8_t, 8> vote_table{0, 1, 1, 3, 1, 3, 3, 2};

// The longest transmission a station can send: the longest burst (the
// 60 s a transmitter stays keyed, a scanning call at most) followed by a
// full DTM block with its header and CRC word. A carrier that goes on
// longer is ended there, so its words and lines cannot pile up.
constexpr int max_transmission_words = ale::max_burst_words + ale::aqc::dtm_max_words + 2;

constexpr int first_tone_bin = 6;  // 750 Hz; the tones sit on every second bin up to 20

// A word is three copies of 49 bits; an evaluation counts the first 48 bit
// positions (the stuff bit is left out).
constexpr std::uint64_t copy_mask = (std::uint64_t{1} << 49) - 1;
constexpr int max_disagreements = 48;

// Tone k (bin 6 + 2k) carries this tribit; its bits 2, 1, 0 go on the air
// in that order.
constexpr std::array<std::uint8_t, 8> tone_tribit{0, 1, 3, 2, 6, 7, 5, 4};

// The tones (bit k for tone k) whose tribit has the bits of `mask` set.
constexpr unsigned tones_with(unsigned mask) {
    unsigned tones = 0;
    for (unsigned k = 0; k < 8; ++k) {
        if (tone_tribit[k] & mask) tones |= 1u << k;
    }
    return tones;
}
static_assert(tones_with(4) == 0xF0 && tones_with(2) == 0x3C && tones_with(1) == 0x66,
              "soft_bits takes the tones of each bit from this table");

// The tone that carries each tribit.
constexpr std::array<std::uint8_t, 8> tribit_tone = [] {
    std::array<std::uint8_t, 8> tone{};
    for (std::uint8_t k = 0; k < 8; ++k) tone[tone_tribit[k]] = k;
    return tone;
}();

// Margins (see half_margin, in mean bit magnitudes) a word must pass. A
// word that starts a transmission must decode without a correction, unless
// the slot before it holds a word on its timing; inside a followed slot,
// where a word is due, up to three corrections per half are allowed. About one alignment of pure noise in a million passes 2; a
// word read about a symbol off its alignment, which the cyclic structure of
// the Golay code can make decode, has been seen to pass 2.3.
constexpr double start_margin = 3.0;
constexpr double slot_margin = 3.0;
constexpr double no_margin = -1.0e9;
// Within due_window samples of where a followed slot's word is due (the
// slots of a transmission keep its timing to a few samples), a margin of 2.5
// will do when the word's own tones stand out of the others by
// due_tone_excess over the whole word (see tone_excess). A word that the
// decoding fitted to noise comes to about 1, seldom to 1.75; a word at
// -8 dB to about 3.7, seldom under 2.5.
constexpr double due_margin = 2.5;
// Where the word is due and the plain reading is not sure, each half is
// decided by maximum likelihood and the other half's bits are taken as
// known (see read_soft): its margin is exact, not the bound half_margin
// gives, and a word it decides is taken with this margin and the same tone
// checks.
constexpr double due_soft_margin = 2.5;
constexpr int due_window = 8;
constexpr double due_tone_excess = 2.0;
// Every copy of a word must carry it: in each, its tones stand out by at
// least this share of their mean over the three copies. A reading a copy
// and a symbol ahead of a word, whose first copy is noise, can decode as
// another word (the other two copies, a symbol off, form one for some
// words); a word of its own at -8 dB has seldom a copy under 0.4 of the
// mean.
constexpr double copy_excess_share = 0.3;
// Tones standing out by more than this (15 dB a symbol) count as this.
constexpr double max_tone_excess = 30.0;
// Tone powers below this are what the sliding transform's rounding leaves
// after a signal stops: no tone, not noise to be read as one.
constexpr double tiny_power = 1.0e-18;

// A word that needed corrections is looked for as a start only where its
// copies disagree in fewer positions than this: noise's copies disagree in
// about 36 of the 48, and the reading of every alignment would cost more
// than the rest of the receiver.
constexpr int weak_vote_threshold = 28;

// A word found by the search starts a transmission by itself only where a
// reading of it that needed no correction (see could_start_alone) scores
// at least this share of its best alignment's; otherwise the slot before
// it must confirm it. Where a word repeats, the reading a copy and a
// symbol ahead of it decodes as another word with one or two corrections
// at its own alignment; half a symbol off it, each window straddles two
// symbols, a bit it reads wrong can come out right, and that reading
// scores about a quarter of the best. A receiver joining a scanning call
// took such a start and followed the call 17 symbols out of step, reading
// the called address as another word in every slot.
constexpr double alone_score_share = 0.5;

// A word found by the search is refined over the next 64 samples. Once a
// transmission is heard, nothing new starts within half a word of a word's
// alignment, and the next word is looked for within 48 samples either side
// of its slot, one word later. A slot without a word holds a lost-word
// marker, and the second slot in a row without one ends the transmission:
// one word lost in a fade no longer splits a call in two.
constexpr int decision_phase = 64;
constexpr int symbol_samples = 64;
constexpr int phase_period = 1568;
constexpr int slot_window = 48;
constexpr int copy_samples = ale::samples_per_word / 3;  // one of a word's three 49-bit copies
// A reading a copy and a symbol (17 symbols, 51 bits) ahead of a word
// after noise has the word's first two copies as its last two, two bit
// positions on: by the code's near-cyclic structure that decodes cleanly
// for some words, as the word with each 12-bit half moved down a bit, and
// only its first copy, noise, speaks against it. A start whose first copy
// looks like noise (its tones stand out less than faint_first_copy_share
// of the weaker other copy's, and it holds the power of noise: see
// first_copy_like_noise) is held until the alignment 17 symbols on has
// been read, early_reading_window samples either side: a word there of
// which the start is that reading, scoring early_reading_gain times the
// start's score (three copies of a word against two and noise), is taken
// instead. Where the words repeat, the reading 17 symbols after a word is
// the same pair the other way round and scores about as well as the word;
// a word whose first copy merely came through weak holds its signal's power
// and is not held.
constexpr double faint_first_copy_share = 0.4;
constexpr double early_reading_gain = 1.1;
constexpr int early_reading_shift = 17 * symbol_samples;
constexpr int early_reading_window = 32;
// Where the word a start is read 17 symbols after had its first copy cut
// off, its next repeat is read in full 32 symbols after the start.
constexpr int next_repeat_shift = (49 - 17) * symbol_samples;
// Where a word repeats (the called address of a call, the scanning words),
// the reading 17 symbols ahead of a word holds the previous word's last copy
// where noise stood, and every copy agrees: for the same few words it
// decodes as the word moved down a bit as reliably as the word itself, and
// the reading 17 symbols after it likewise as the word moved up a bit. The
// two readings share 32 symbols, on which one of the two words only can be
// right: a start is taken only where no word a copy and a symbol away agrees
// better with the symbols they share (see neighbour_explaining).
// The shift of the Golay code's cyclic part leaves only a few of the shared
// bits different, so in weak signals noise alone can make a true start's
// neighbour agree a little better: it must do so by more than twice the
// mean bit magnitude (a misreading's own corrections cost it about that
// much in each copy). A moved word that fits the shared symbols exactly
// cannot be told from the word on them, and is not.
// The same holds two symbols nearer: 15 symbols (45 bits, each half two
// bits) from a word, a reading decodes for a few words as the word with each
// half moved by two bits, and is weighed the same way.
constexpr int neighbour_symbols = 17;
constexpr int near_neighbour_symbols = 15;
constexpr double neighbour_margin = 2.0;
// Where the word repeats, the slots before a reading that hold its word on
// its timing (up to repeats_weighed of them) add their evidence to its own.
// A neighbour that would start a transmission itself and comes within
// neighbour_doubt of the word leaves the start in doubt: where the
// neighbour was sent 17 (15) symbols before, the start waits for the next
// repeat, which weighs one slot more; where it would be sent 17 symbols
// after, the start is held to read there and waits if it is found. Where
// the neighbour's first copy went by before the signal was heard (a
// receiver joining a call), its next repeat, 32 symbols after the start, is
// read and weighed against the start's. With every slot weighed, the word
// that agrees better is taken.
constexpr int repeats_weighed = 3;
constexpr double neighbour_doubt = 2.0;
// While a transmission is followed, another timing (see
// explains_better_than_followed) is weighed over the last words_weighed
// words of signal; it must agree with them better by more than
// timing_margin of its own reading's score (a word's worth of symbols that
// only it explains comes to about one).
constexpr int words_weighed = repeats_weighed + 1;
constexpr double timing_margin = 0.5;
constexpr int lost_slots_ending_transmission = 2;
// The log-likelihood ratio above which the slot after a transmission's last
// word held a word lost there (see slot_after_last_word_held_signal): at
// -9.5 to -8.5 dB the quiet after about 5,000 calls came to -1 at the most,
// the 112 words lost there to +5 at the least.
constexpr double word_in_slot_log_ratio = 2.0;
// Before the caller's word, a fade of three words still leaves the called
// addresses gathered so far in the same call.
constexpr int lost_slots_ending_calling_section = 4;

// Samples kept from returned blocks: a second of audio.
constexpr std::size_t max_pending_samples = 8000;

// Signal detection (512-point transform, 15.625 Hz per bin): the tones at
// bins 48, 64, ... 160; bins 40-167 hold the signal, the rest of 1-255 is
// the noise reference.
constexpr int detect_first_tone_bin = 48;
constexpr int detect_tone_spacing = 16;
constexpr int detect_band_low = 40;
constexpr int detect_band_high = 167;
constexpr int detect_tag_delay = 255;
constexpr int detect_tones_needed = 4;

// SINAD (2048-point transform, 3.90625 Hz per bin): bins 30 below to 29
// above each tone at 192, 256, ... 640 count as signal.
constexpr int sinad_first_tone_bin = 192;
constexpr int sinad_tone_spacing = 64;
constexpr int sinad_below = 30;
constexpr int sinad_above = 29;
constexpr double sinad_no_noise_ratio = 1000.0;  // 30 dB, the top of the scale

// The mistuned transforms: e^(-j·2πn/128), 62.5 Hz at 8000 samples per
// second. A word is looked for only through the transforms whose tone
// power, averaged over four symbols, comes near the strongest one's: on
// noise that is all three, on a signal the one or two nearest its tuning.
// Through a transform half a bin off a clear signal, a word read a copy and
// a symbol early can decode as another word.
constexpr int half_bin_period = 128;
constexpr double bank_level_weight = 1.0 / 256;
constexpr double searched_bank_share = 0.7;

// The frequency each transform reads in bins, from a tone's own: on tune,
// and the signal moved down and up by half a bin. The sliding transform
// turns the other way from the usual one and reads each bin's negative
// frequency, so the signal moved down is read half a bin below its tones.
constexpr std::array<double, 3> bank_offset{0.0, -0.5, 0.5};

struct fixed_tables {
    // e^(-j·2π·bin/64) of the eight tone bins (bin 6 + 2k), as computed in
    // single precision and widened.
    std::array<double, 8> tone_rotation_re;
    std::array<double, 8> tone_rotation_im;
    // For reading a past slot: per transform and tone, e^(-j·2π·f·n) for
    // n = 0..63 and e^(j·2π·f), f the tone's frequency in cycles a sample
    // as the transform reads it.
    std::array<std::array<std::array<std::complex<double>, 64>, 8>, 3> tone_turn;
    std::array<std::array<std::complex<double>, 8>, 3> tone_step;
    std::array<std::complex<double>, half_bin_period> half_bin_mix;
    std::array<float, 512> hann_512;
    std::array<float, 2048> hann_2048;
};

const fixed_tables& tables() {
    static const fixed_tables t = [] {
        fixed_tables f{};
        // The rotation factors take 2π at single precision; the windows are
        // computed in double.
        const double two_pi_single = static_cast<double>(static_cast<float>(2.0 * M_PI));
        for (int k = 0; k < 8; ++k) {
            const double angle = two_pi_single * (first_tone_bin + 2 * k) / 64.0;
            f.tone_rotation_re[k] = std::cos(angle);
            f.tone_rotation_im[k] = -std::sin(angle);
        }
        for (int b = 0; b < 3; ++b) {
            for (int k = 0; k < 8; ++k) {
                const double cycles = (first_tone_bin + 2 * k + bank_offset[b]) / 64.0;
                for (int n = 0; n < 64; ++n) f.tone_turn[b][k][n] = std::polar(1.0, -2.0 * M_PI * cycles * n);
                f.tone_step[b][k] = std::polar(1.0, 2.0 * M_PI * cycles);
            }
        }
        for (int n = 0; n < half_bin_period; ++n) {
            const double angle = 2.0 * M_PI * n / half_bin_period;
            f.half_bin_mix[n] = {std::cos(angle), -std::sin(angle)};
        }
        for (int n = 0; n < 512; ++n) {
            f.hann_512[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * n / 512.0)));
        }
        for (int n = 0; n < 2048; ++n) {
            f.hann_2048[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * n / 2048.0)));
        }
        return f;
    }();
    return t;
}

// Two doubles at a time: the sliding transforms' eight bins.
using ale_lanes::double2;
double2 load2(const double* p) { return ale_lanes::load<double2>(p); }
void store2(double* p, double2 v) { ale_lanes::store(p, v); }

double clean_sample(float x) {
    if (!std::isfinite(x)) return 0.0;
    return std::clamp(static_cast<double>(x), -mil_std_188_141a_decoder::max_input,
                      mil_std_188_141a_decoder::max_input);
}

double clean_tag(double tag) { return std::isfinite(tag) ? tag : 0.0; }

// How sure the decision of one Golay half is, from the soft values of its
// 24 bits (bit 23 first; above 0 reads 1). The hard decision is decoded
// (no margin when it needs more than `allowed_errors` corrections); every
// bit the decoding flipped costs its soft magnitude. Any other codeword is
// at least 8 bits away from the decoded one, so it would have to flip at
// least 8 - errors further bits: the cheapest such flips less the cost
// already paid, over the mean bit magnitude, is the margin. `score` is the
// soft values' agreement with the codeword, which ranks the alignments of
// a word.
double half_margin(const std::array<float, 24>& soft, std::uint32_t allowed_errors, std::uint32_t& data,
                   double& score, std::uint32_t& errors) {
    std::uint32_t hard = 0;
    for (int b = 0; b < 24; ++b) hard |= static_cast<std::uint32_t>(soft[b] > 0) << (23 - b);
    data = golay_decode(hard, errors);
    if (errors > allowed_errors) return no_margin;
    const std::uint32_t flipped = hard ^ golay_encode(data);
    double paid = 0;
    std::array<float, 24> others;
    int count = 0;
    for (int b = 0; b < 24; ++b) {
        const float m = std::fabs(soft[b]);
        if ((flipped >> (23 - b)) & 1) {
            paid += m;
        } else {
            others[count++] = m;
        }
    }
    const int needed = 8 - static_cast<int>(errors);
    std::nth_element(others.begin(), others.begin() + needed - 1, others.begin() + count);
    double cheapest = 0;
    double total = paid;
    for (int k = 0; k < count; ++k) {
        total += others[k];
        if (k < needed) cheapest += others[k];
    }
    if (!(total > 0)) return no_margin;
    score = total - 2 * paid;
    return (cheapest - paid) / (total / 24);
}

// The agreement of soft values (bit 23 first) with a codeword: each value
// taken with the sign of its bit.
double correlation(const std::array<float, 24>& soft, std::uint32_t codeword) {
    double sum = 0;
    for (int b = 0; b < 24; ++b) sum += (codeword >> (23 - b)) & 1 ? soft[b] : -soft[b];
    return sum;
}

// The largest correlation() any codeword can reach.
double magnitude_sum(const std::array<float, 24>& soft) {
    double sum = 0;
    for (const float v : soft) sum += std::fabs(v);
    return sum;
}

// How much surer the soft decision of a half is than the next codeword:
// half the difference of their correlations (the least total of soft
// magnitudes that would have to turn), over the mean bit magnitude, as
// half_margin measures it.
double soft_margin(const golay_soft_decision& decision, const std::array<float, 24>& soft) {
    const double total = magnitude_sum(soft);
    if (!(total > 0)) return no_margin;
    return (decision.best - decision.runner_up) / 2 / (total / 24);
}

// Each of the three copies carries the word: see copy_excess_share.
bool every_copy_carries(const std::array<double, 4>& excess) {
    const double copy_mean = (excess[0] + excess[1] + excess[2]) / 3;
    return copy_mean > 0 && std::min({excess[0], excess[1], excess[2]}) >= copy_excess_share * copy_mean;
}

// The whole-hertz tag stored above a received word: a tag beyond 32 bits
// is taken as given in millihertz; what still does not fit is clamped.
std::uint64_t packed_tag(double tag) {
    constexpr double limit = 4294967296.0;  // 2^32
    if (tag > limit) tag /= 1000.0;
    if (!(tag > 0)) return 0;
    if (tag >= limit) return 0xFFFFFFFFu;
    return static_cast<std::uint64_t>(tag);
}

// A frequency as a whole number for the word lines, without undefined
// conversions of values a long long cannot hold.
long long whole_hertz(double hz) {
    if (!std::isfinite(hz)) return 0;
    return static_cast<long long>(std::clamp(hz, -9.0e18, 9.0e18));
}

// Soft values of a symbol's three bits (bit 2 first) from the powers of
// the eight tones: the strongest tone whose tribit has the bit set less the
// strongest without it. Above 0 reads 1; 0 when no tone holds any power.
// In white noise the power difference is what the bit's likelihood ratio
// grows with, so the three copies of a bit add up as they should; the
// value also grows as the transform's window comes into line with the
// symbols, which is what picks the best alignment of a word.
std::array<float, 3> soft_bits(const std::array<double, 8>& powers) {
    const auto& p = powers;
    const double total = p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] + p[7];
    if (!(total > tiny_power)) return {};
    // The tones whose tribit (tone_tribit) has each bit set, and the rest:
    // bit 2 tones 4-7, bit 1 tones 2-5, bit 0 tones 1, 2, 5 and 6.
    const double m01 = std::max(p[0], p[1]);
    const double m23 = std::max(p[2], p[3]);
    const double m45 = std::max(p[4], p[5]);
    const double m67 = std::max(p[6], p[7]);
    const double with0 = std::max(std::max(p[1], p[2]), std::max(p[5], p[6]));
    const double without0 = std::max(std::max(p[0], p[3]), std::max(p[4], p[7]));
    return {static_cast<float>(std::max(m45, m67) - std::max(m01, m23)),
            static_cast<float>(std::max(m23, m45) - std::max(m01, m67)), static_cast<float>(with0 - without0)};
}

// The tone powers of one symbol's eight tone sums, into `powers`, and the
// soft values of its bits.
std::array<float, 3> symbol_of_sums(const std::array<std::complex<double>, 8>& sums, std::array<float, 8>& powers) {
    std::array<double, 8> exact;
    for (int k = 0; k < 8; ++k) {
        exact[k] = std::norm(sums[k]);
        powers[k] = static_cast<float>(exact[k]);
    }
    return soft_bits(exact);
}

// The 49 bits of one copy of a word as sent, oldest first: the two Golay
// codewords interleaved (the second with its parity half inverted), then the
// stuff bit, 0.
std::array<std::uint8_t, 49> air_copy(std::uint32_t word) {
    const std::uint32_t first = golay_encode(word >> 12);
    const std::uint32_t second = golay_encode(word & 0xFFF) ^ 0xFFF;
    std::array<std::uint8_t, 49> bits{};
    for (int k = 0; k < 24; ++k) {
        bits[2 * k] = (first >> (23 - k)) & 1;
        bits[2 * k + 1] = (second >> (23 - k)) & 1;
    }
    return bits;
}

using symbol_soft = std::array<std::array<float, 3>, 49>;

// The agreement of the soft values of symbols [from, to) of an alignment
// with `word` sent from its symbol `first_symbol` on (first_symbol <= from):
// each value taken with the sign of the bit sent there.
double agreement(const symbol_soft& soft, std::uint32_t word, int first_symbol, int from, int to) {
    const std::array<std::uint8_t, 49> bits = air_copy(word);
    double sum = 0;
    for (int symbol = from; symbol < to; ++symbol) {
        for (int b = 0; b < 3; ++b) {
            const float v = soft[symbol][b];
            sum += bits[(3 * (symbol - first_symbol) + b) % 49] ? v : -v;
        }
    }
    return sum;
}

// The mean magnitude of an alignment's 147 soft values.
double mean_magnitude(const symbol_soft& soft) {
    double sum = 0;
    for (const auto& symbol : soft) {
        for (const float v : symbol) sum += std::fabs(v);
    }
    return sum / 147;
}

// How much better `other`, sent `offset` symbols after `word` (before it
// where negative), agrees with the symbols the two share than `word`.
double neighbour_gain(const symbol_soft& soft, std::uint32_t word, std::uint32_t other, int offset) {
    const int from = std::max(0, offset);
    const int to = std::min(49, 49 + offset);
    return agreement(soft, other, offset, from, to) - agreement(soft, word, 0, from, to);
}

// `word` with each 12-bit half moved up (shift > 0) or down by |shift|
// bits, `fill` taking the bits that come in, the same in both halves'
// places.
std::uint32_t moved_word(std::uint32_t word, int shift, std::uint32_t fill_high, std::uint32_t fill_low) {
    const auto half = [shift](std::uint32_t h, std::uint32_t fill) {
        return shift > 0 ? ((h << shift) | fill) & 0xFFF : (h >> -shift) | fill << (12 + shift);
    };
    return half(word >> 12 & 0xFFF, fill_high) << 12 | half(word & 0xFFF, fill_low);
}

// The bits set in v: std::popcount is a library call on every x86-64
// processor the build targets.
int bit_count(std::uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

// The bit positions whose three copies the hard decisions of an
// alignment's soft values do not agree on (the stuff bit left out).
int vote_disagreements(const symbol_soft& soft) {
    std::array<std::uint64_t, 3> copies{};  // the three copies' 49 bits, oldest highest
    for (int symbol = 0; symbol < 49; ++symbol) {
        for (int bit = 0; bit < 3; ++bit) {
            const int position = 3 * symbol + bit;
            const std::uint64_t one = soft[symbol][bit] > 0 ? 1 : 0;
            copies[position / 49] |= one << (48 - position % 49);
        }
    }
    return bit_count(((copies[0] ^ copies[1]) | (copies[1] ^ copies[2])) >> 1);
}

}  // namespace

mil_std_188_141a_decoder::mil_std_188_141a_decoder() {
    tables();
    std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
    detect_plan_ = fft_create_plan(detect_size, detect_samples_.data(), detect_spectrum_.data(),
                                   LIQUID_FFT_FORWARD, 0);
    sinad_plan_ = fft_create_plan(sinad_size, sinad_samples_.data(), sinad_spectrum_.data(),
                                  LIQUID_FFT_FORWARD, 0);
    assembly_.inlink_resource = 8;
}

mil_std_188_141a_decoder::~mil_std_188_141a_decoder() {
    std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
    fft_destroy_plan(detect_plan_);
    fft_destroy_plan(sinad_plan_);
}

int mil_std_188_141a_decoder::demod(const float* samples, const double* tags, int n) {
    if (n < 1 || samples == nullptr || tags == nullptr) return 0;
    int used = 0;
    if (pending_samples_.empty()) {
        const int result = run_samples(samples, tags, n, used);
        if (used < n) {
            pending_samples_.assign(samples + used, samples + n);
            pending_tags_.assign(tags + used, tags + n);
        }
        return result;
    }
    pending_samples_.insert(pending_samples_.end(), samples, samples + n);
    pending_tags_.insert(pending_tags_.end(), tags, tags + n);
    if (pending_samples_.size() > max_pending_samples) {
        // Only a caller feeding far faster than words can end gets here.
        const auto excess = static_cast<std::ptrdiff_t>(pending_samples_.size() - max_pending_samples);
        pending_samples_.erase(pending_samples_.begin(), pending_samples_.begin() + excess);
        pending_tags_.erase(pending_tags_.begin(), pending_tags_.begin() + excess);
    }
    const int result =
        run_samples(pending_samples_.data(), pending_tags_.data(), static_cast<int>(pending_samples_.size()), used);
    pending_samples_.erase(pending_samples_.begin(), pending_samples_.begin() + used);
    pending_tags_.erase(pending_tags_.begin(), pending_tags_.begin() + used);
    return result;
}

int mil_std_188_141a_decoder::run_samples(const float* samples, const double* tags, int n, int& used) {
    int result = 0;
    used = 0;
    // Words read back that a report held up come before the new samples.
    if (const auto stop = take_queued_words(result)) return *stop;
    used = n;
    for (int i = 0; i < n; ++i) {
        const double x = clean_sample(samples[i]);
        const double tag = clean_tag(tags[i]);
        if (tag != last_frequency_) retune();
        last_frequency_ = tag;
        past_samples_[static_cast<std::size_t>(samples_seen_ % past_size)] = static_cast<float>(x);
        ++samples_seen_;

        decide_tone(x, tag);
        if (detect_signal(x, tag)) result = 4;
        measure_sinad(x);
        ring_index_ = (ring_index_ + 1) % ring_size;
        history_index_ = (history_index_ + 1) % history_size;

        if (const auto stop = search_word(result)) {
            used = i + 1;
            return *stop;
        }
        if (words_since_start_ >= max_transmission_words) {
            used = i + 1;
            return *end_overlong_transmission();
        }
    }
    return result;
}

// A new frequency starts the signal history afresh; the word phase, the
// sync, the SINAD samples and the received words stay.
void mil_std_188_141a_decoder::retune() {
    retuned_at_ = samples_seen_;
    ring_samples_.fill(0);
    ring_tags_.fill(0);
    tone_bins_.fill({});
    for (auto& history : history_soft_) history.fill({});
    for (auto& history : history_powers_) history.fill({});
    bank_levels_.fill(0);
    history_filled_ = 0;
    history_tags_.fill(0);
    for (auto& phases : phase_bits_) {
        for (auto& copies : phases) copies.fill(0);
    }
    detect_samples_.fill(0);
}

void mil_std_188_141a_decoder::decide_tone(double x, double tag) {
    const double leaving = ring_samples_[ring_index_];
    const double leaving_tag = ring_tags_[ring_index_];
    ring_samples_[ring_index_] = x;
    ring_tags_[ring_index_] = tag;

    // Sliding 64-point DFT on the tone bins, three times: on tune, and on
    // the signal moved down and up by 62.5 Hz, so that a radio mistuned by
    // up to about 90 Hz still puts its tones on the bins of one of them.
    // Moved by half a bin, the sample leaving the transform has turned by
    // half a turn: what enters is the sum of the two samples, turned.
    const fixed_tables& t = tables();
    const auto& mix = t.half_bin_mix;
    const double delta = x - leaving;
    const double sum = x + leaving;
    // (x + leaving)·mix and its conjugate, as std::complex multiplies them.
    const std::array<double, tone_banks> entering_re{delta, sum * mix[mix_index_].real(), sum * mix[mix_index_].real()};
    const std::array<double, tone_banks> entering_im{0.0, sum * mix[mix_index_].imag(), sum * -mix[mix_index_].imag()};
    mix_index_ = (mix_index_ + 1) % half_bin_period;
    for (int b = 0; b < tone_banks; ++b) {
        auto& bins = tone_bins_[b];
        std::array<double, 8> powers;
        // The complex products written out, two bins at a time (real
        // a·c - b·d, imaginary a·d + b·c, as the compiler forms them): the
        // library's form checks every product for infinities, which the
        // cleaned samples never bring, and turns one bin at a time.
        for (int k = 0; k < 8; k += 2) {
            const double2 re = load2(&bins.re[k]) + entering_re[b];
            const double2 im = load2(&bins.im[k]) + entering_im[b];
            const double2 c = load2(&t.tone_rotation_re[k]);
            const double2 s = load2(&t.tone_rotation_im[k]);
            const double2 turned_re = re * c - im * s;
            const double2 turned_im = re * s + im * c;
            store2(&bins.re[k], turned_re);
            store2(&bins.im[k], turned_im);
            store2(&powers[k], turned_re * turned_re + turned_im * turned_im);
        }
        // The strongest tone, the first of equal ones; with no power at all
        // that is tone 0, whose tribit is what no tone reads as.
        int best = 0;
        double best_power = powers[0];
        for (int k = 1; k < 8; ++k) {
            if (powers[k] > best_power) {
                best = k;
                best_power = powers[k];
            }
        }
        const std::uint8_t tribit = tone_tribit[best];
        history_soft_[b][history_index_] = soft_bits(powers);
        auto& stored = history_powers_[b][history_index_];
        for (int k = 0; k < 8; ++k) stored[k] = static_cast<float>(powers[k]);
        bank_levels_[b] += (best_power - bank_levels_[b]) * bank_level_weight;

        // Shift the tribit's bits into this phase's copies: the top three
        // bits of each copy move into the copy before it.
        auto& copies = phase_bits_[b][history_index_ % ring_size];
        std::uint64_t carry = tribit;
        for (int c = 2; c >= 0; --c) {
            const std::uint64_t out = copies[c] >> 46;
            copies[c] = ((copies[c] << 3) | carry) & copy_mask;
            carry = out;
        }
    }
    if (history_filled_ < history_size) ++history_filled_;
    history_tags_[history_index_] = leaving_tag;
}

bool mil_std_188_141a_decoder::detect_signal(double x, double tag) {
    detect_samples_[detect_index_] = {static_cast<float>(x), 0.0f};
    detect_tags_[detect_index_] = tag;
    detection_tag_ = detect_tags_[(detect_index_ + detect_size - detect_tag_delay) % detect_size];
    if (++detect_index_ < detect_size) return false;
    detect_index_ = 0;

    const auto& window = tables().hann_512;
    for (int n = 0; n < detect_size; ++n) detect_samples_[n] *= window[n];
    fft_execute(detect_plan_);

    double noise = 0;
    for (int bin = 1; bin < detect_size / 2; ++bin) {
        if (bin < detect_band_low || bin > detect_band_high) noise += std::norm(detect_spectrum_[bin]);
    }
    std::array<double, 8> tone{};
    double tone_sum = 0;
    for (int k = 0; k < 8; ++k) {
        tone[k] = std::norm(detect_spectrum_[detect_first_tone_bin + detect_tone_spacing * k]);
        tone_sum += tone[k];
    }
    const double threshold = 0.5 * call_detect_threshold.load(std::memory_order_relaxed);
    int tones = 0;
    for (const double power : tone) {
        // power / noise > threshold, without dividing by a zero noise
        if (noise + tone_sum > 1.0 && power > threshold * noise) ++tones;
    }
    if (tones < detect_tones_needed) return false;
    detect_frequency = detection_tag_;
    return true;
}

void mil_std_188_141a_decoder::measure_sinad(double x) {
    sinad_samples_[sinad_index_] = {static_cast<float>(x), 0.0f};
    if (++sinad_index_ < sinad_size) return;
    sinad_index_ = 0;
    if (!synced_) return;

    const auto& window = tables().hann_2048;
    for (int n = 0; n < sinad_size; ++n) sinad_samples_[n] *= window[n];
    fft_execute(sinad_plan_);

    double total = 0;
    double noise = 0;
    for (int bin = 1; bin < sinad_size / 2; ++bin) {
        const double power = std::norm(sinad_spectrum_[bin]);
        total += power;
        const int offset = bin - sinad_first_tone_bin + sinad_below;
        const bool in_tone = offset >= 0 && offset % sinad_tone_spacing < sinad_below + sinad_above + 1 &&
                             offset / sinad_tone_spacing < 8;
        if (!in_tone) noise += power;
    }
    // No signal at all (digital silence) says nothing; a signal without any
    // noise is as good as the scale goes.
    if (total <= 0) return;
    sinad_sum_ += noise > 0 ? total / noise : sinad_no_noise_ratio;
    ++sinad_count_;
}

void mil_std_188_141a_decoder::compute_average_sinad() {
    int sinad = 0;
    if (sinad_count_ > 0) {
        const double db = 10.0 * std::log10(sinad_sum_ / sinad_count_);
        if (db > 30) {
            sinad = 30;
        } else if (db < 0) {
            ULOG_DEBUG("SINAD was neg");
        } else if (db >= 0) {
            sinad = static_cast<int>(std::lround(db));
        }
    }
    assembly_.sinad = sinad;
    sinad_sum_ = 0;
    sinad_count_ = 0;
}

mil_std_188_141a_decoder::candidate mil_std_188_141a_decoder::evaluate_candidate(reading where) const {
    candidate best;
    const double strongest = *std::max_element(bank_levels_.begin(), bank_levels_.end());
    for (int b = 0; b < tone_banks; ++b) {
        if (bank_levels_[b] < searched_bank_share * strongest) continue;
        const candidate c = evaluate_bank(b, where);
        if (c.sure > best.sure || (c.sure == best.sure && c.score > best.score)) best = c;
    }
    return best;
}

mil_std_188_141a_decoder::candidate mil_std_188_141a_decoder::evaluate_bank(int bank, reading where,
                                                                            double due_only_above) const {
    // The newest entry was written just before the indexes advanced.
    const int newest = (history_index_ + history_size - 1) % history_size;
    const auto& copies = phase_bits_[bank][newest % ring_size];
    // Bit position i (0 = oldest) of each copy sits at bit 48 - i; position
    // 48, the stuff bit, is bit 0.
    const std::uint64_t disagree = ((copies[0] ^ copies[1]) | (copies[1] ^ copies[2])) >> 1;
    const int disagreements = bit_count(disagree);
    candidate none;
    none.bank = bank;
    none.disagreements = disagreements;
    if (where == reading::start && disagreements >= vote_threshold_) return none;
    if (where == reading::weak_start && disagreements >= weak_vote_threshold) return none;
    // Symbols from before a new frequency are gone, and the corrections
    // must not make a word of what is left of them.
    if (history_filled_ < history_size) return none;

    word_symbols symbols;
    int at = (newest + symbol_samples) % history_size;  // the oldest of the 49 symbols
    for (int symbol = 0; symbol < 49; ++symbol) {
        symbols.powers[symbol] = history_powers_[bank][at];
        symbols.soft[symbol] = history_soft_[bank][at];
        at = (at + symbol_samples) % history_size;
    }
    return read_word(symbols, none, where, due_only_above);
}

mil_std_188_141a_decoder::candidate mil_std_188_141a_decoder::read_word(const word_symbols& symbols, candidate c,
                                                                        reading where, double due_only_above) const {
    // The three copies of a position are summed, which weighs each by how
    // clearly its tone stood out instead of letting a doubtful copy outvote
    // a clear one. Even positions form the first Golay codeword, odd ones
    // the second, whose parity half is sent inverted.
    std::array<float, 24> first;
    std::array<float, 24> second;
    const auto bit = [&](int position) { return symbols.soft[position / 3][position % 3]; };
    for (int k = 0; k < 24; ++k) {
        first[k] = bit(2 * k) + bit(2 * k + 49) + bit(2 * k + 98);
        const float odd = bit(2 * k + 1) + bit(2 * k + 50) + bit(2 * k + 99);
        second[k] = k < 12 ? odd : -odd;
    }
    const double needed = where == reading::start || where == reading::weak_start ? start_margin : slot_margin;
    const double least = where == reading::due ? due_margin : needed;
    // A transmission starts by itself only on a word that needs no
    // correction.
    const std::uint32_t allowed = where == reading::start ? 0 : 3;
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    double first_score = 0;
    double second_score = 0;
    std::uint32_t first_errors = 0;
    std::uint32_t second_errors = 0;
    const double first_margin = half_margin(first, allowed, high, first_score, first_errors);
    const double second_margin =
        first_margin == no_margin ? no_margin : half_margin(second, allowed, low, second_score, second_errors);
    candidate hard = c;
    if (second_margin != no_margin) {
        hard.word = high << 12 | low;
        hard.corrected = first_errors + second_errors > 0;
        hard.margin = std::min(first_margin, second_margin);
        hard.score = first_score + second_score;
        if (hard.margin > least) {
            const std::array<double, 4> excess = tone_excess(symbols, hard.word);
            if (every_copy_carries(excess)) {
                hard.sure = hard.margin > needed || excess[3] >= due_tone_excess;
                hard.due_only = hard.margin <= needed;
                hard.faint_first_copy = first_copy_like_noise(symbols, excess);
            }
        }
    }
    if (where != reading::due || (hard.sure && !hard.due_only)) return hard;
    // No codeword agrees with the soft values more than their magnitudes
    // (summed in the order correlation() sums, so the bound holds after
    // rounding too): where that is no score of use, the search is left out
    // unless the plain reading is of use itself.
    const bool hard_of_use = hard.sure && hard.score > due_only_above;
    if (!hard_of_use && !(magnitude_sum(first) + magnitude_sum(second) > due_only_above)) return hard;
    const candidate soft = read_soft(symbols, c, first, second);
    return soft.sure ? soft : hard;
}

mil_std_188_141a_decoder::candidate mil_std_188_141a_decoder::read_soft(const word_symbols& symbols, candidate c,
                                                                        const std::array<float, 24>& first,
                                                                        const std::array<float, 24>& second) const {
    // Each half is decided by maximum likelihood from its summed soft
    // values; then the second again with the first half's bits taken as
    // known, and the first with the second's. A symbol carries bits of both
    // halves, so a known bit leaves only the tones that agree with it to
    // compete for the others, which sharpens their values (and the stuff
    // bit, always 0, is known too).
    const golay_soft_decision first_alone = golay_decode_soft(first);
    const std::array<float, 24> second_known = half_given_other(symbols, 1, golay_encode(first_alone.data));
    const golay_soft_decision second_decision = golay_decode_soft(second_known);
    // Too close a second half leaves the reading unsure whatever the first.
    const double second_margin = soft_margin(second_decision, second_known);
    if (!(second_margin > due_soft_margin)) return c;
    const std::array<float, 24> first_known =
        half_given_other(symbols, 0, golay_encode(second_decision.data) ^ 0xFFF);
    const golay_soft_decision first_decision = golay_decode_soft(first_known);

    c.word = first_decision.data << 12 | second_decision.data;
    c.margin = std::min(soft_margin(first_decision, first_known), second_margin);
    // Ranked against the other readings of the slot by the same measure as
    // theirs: the agreement of the plain soft values with the codewords.
    c.score = correlation(first, golay_encode(first_decision.data)) +
              correlation(second, golay_encode(second_decision.data));
    if (!(c.margin > due_soft_margin)) return c;
    const std::array<double, 4> excess = tone_excess(symbols, c.word);
    c.sure = every_copy_carries(excess) && excess[3] >= due_tone_excess;
    c.due_only = true;
    return c;
}

std::array<float, 24> mil_std_188_141a_decoder::half_given_other(const word_symbols& symbols, int half,
                                                                 std::uint32_t other) {
    std::array<float, 49> position_soft{};
    for (int symbol = 0; symbol < 49; ++symbol) {
        const auto& powers = symbols.powers[symbol];
        // The bits of this symbol's tribit (bit 2 first) that are known,
        // and their values.
        const int first_position = 3 * symbol % 49;
        unsigned known = 0;
        unsigned value = 0;
        for (int slot = 0; slot < 3; ++slot) {
            const int position = (first_position + slot) % 49;
            const unsigned bit = 4u >> slot;
            if (position == 48) {
                known |= bit;  // the stuff bit, 0
            } else if ((position & 1) != half) {
                known |= bit;
                if ((other >> (23 - position / 2)) & 1) value |= bit;
            }
        }
        for (int slot = 0; slot < 3; ++slot) {
            const int position = (first_position + slot) % 49;
            const unsigned bit = 4u >> slot;
            if (known & bit) continue;
            float with = 0;
            float without = 0;
            for (int k = 0; k < 8; ++k) {
                const unsigned tribit = tone_tribit[k];
                if ((tribit & known) != value) continue;
                float& side = tribit & bit ? with : without;
                side = std::max(side, powers[k]);
            }
            position_soft[position] += with - without;
        }
    }
    std::array<float, 24> soft;
    for (int k = 0; k < 24; ++k) {
        const float v = position_soft[2 * k + half];
        soft[k] = half == 1 && k >= 12 ? -v : v;
    }
    return soft;
}

std::array<double, 4> mil_std_188_141a_decoder::tone_excess(const word_symbols& symbols, std::uint32_t word) {
    const std::array<std::uint8_t, 49> bits = air_copy(word);
    // Symbols 0-15, 16-31 and 32-48 stand for the three copies (a copy is
    // 16 1/3 symbols).
    std::array<double, 3> own{};
    std::array<double, 3> others{};
    for (int symbol = 0; symbol < 49; ++symbol) {
        const int i = 3 * symbol % 49;
        const int tribit = bits[i] << 2 | bits[(i + 1) % 49] << 1 | bits[(i + 2) % 49];
        const auto& powers = symbols.powers[symbol];
        const int tone = tribit_tone[tribit];
        double total = 0;
        for (const float p : powers) total += p;
        const int copy = std::min(symbol / 16, 2);
        own[copy] += powers[tone];
        others[copy] += total - powers[tone];
    }
    // Over a clean signal the other tones hold next to nothing, and the
    // quotients of the copies would differ by orders of magnitude.
    auto excess = [](double own_power, double other_power) {
        if (!(own_power > 0)) return 0.0;
        return other_power * max_tone_excess > own_power * 7 ? own_power / (other_power / 7) - 1 : max_tone_excess;
    };
    return {excess(own[0], others[0]), excess(own[1], others[1]), excess(own[2], others[2]),
            excess(own[0] + own[1] + own[2], others[0] + others[1] + others[2])};
}

// The first copy of a reading stands out as noise would next to the other
// two (see faint_first_copy_share): its tones stand out far less, and the
// eight tones hold less power in all than a signal in the same noise gives.
// In white noise the eight tones of a copy of noise hold about
// 8 / (8 + e) of a signal copy's power, e being how far the signal's tones
// stand out (see tone_excess); a copy of the word that came through weak
// still holds the power of its signal, so the power is taken as noise's
// below the middle of the two.
bool mil_std_188_141a_decoder::first_copy_like_noise(const word_symbols& symbols,
                                                     const std::array<double, 4>& excess) {
    const double signal_excess = std::min(excess[1], excess[2]);
    if (!(excess[0] < faint_first_copy_share * signal_excess)) return false;
    std::array<double, 3> power{};
    for (int symbol = 0; symbol < 49; ++symbol) {
        for (const float p : symbols.powers[symbol]) power[std::min(symbol / 16, 2)] += p;
    }
    // Copies of 16, 16 and 17 symbols.
    const double signal_power = (power[1] / 16 + power[2] / 17) / 2;
    const double noise_share = 8 / (8 + signal_excess);
    return power[0] / 16 < (1 + noise_share) / 2 * signal_power;
}

void mil_std_188_141a_decoder::read_back(std::int64_t first_word_end, int bank,
                                         const std::optional<candidate>& confirmed) {
    // Newest first. A slot without a word between two with one is a lost
    // word, as in a followed transmission, and two in a row end the reading.
    std::array<queued_word, slots_read_back> earlier;
    int count = 0;
    int misses = 0;
    int last_word = -1;
    for (int slot = 1; slot <= slots_read_back; ++slot) {
        const std::int64_t due = first_word_end - std::int64_t{slot} * ale::samples_per_word;
        if (!past_slot_kept(due)) break;
        const candidate c = slot == 1 && confirmed ? *confirmed : read_past_slot(due, bank);
        if (c.sure) {
            misses = 0;
            earlier[count] = {c.word, c.disagreements, false, packed_tag(last_frequency_)};
            last_word = count;
        } else {
            if (++misses >= lost_slots_ending_transmission) break;
            earlier[count] = {0, 0, true, 0};
        }
        ++count;
    }
    for (int k = last_word; k >= 0; --k) words_to_take_.push_back(earlier[k]);
}

std::array<std::complex<double>, 8> mil_std_188_141a_decoder::past_symbol_sums(std::int64_t end, int bank) const {
    const auto& turn = tables().tone_turn[bank];
    const std::int64_t start = end - symbol_samples + 1;
    std::array<std::complex<double>, 8> sums;
    for (int k = 0; k < 8; ++k) {
        std::complex<double> sum;
        for (int n = 0; n < symbol_samples; ++n) {
            sum += static_cast<double>(past_samples_[static_cast<std::size_t>((start + n) % past_size)]) * turn[k][n];
        }
        sums[k] = sum;
    }
    return sums;
}

mil_std_188_141a_decoder::tone_sums mil_std_188_141a_decoder::past_tone_sums(std::int64_t end, int bank) const {
    tone_sums sums{};
    for (int symbol = 0; symbol < 49; ++symbol) {
        sums[symbol] = past_symbol_sums(end - symbol_samples * (48 - symbol), bank);
    }
    return sums;
}

mil_std_188_141a_decoder::word_symbols mil_std_188_141a_decoder::past_symbols(std::int64_t end, int bank) const {
    const tone_sums sums = past_tone_sums(end, bank);
    word_symbols symbols;
    for (int symbol = 0; symbol < 49; ++symbol) {
        symbols.soft[symbol] = symbol_of_sums(sums[symbol], symbols.powers[symbol]);
    }
    return symbols;
}

mil_std_188_141a_decoder::candidate mil_std_188_141a_decoder::read_past_slot(std::int64_t due, int bank,
                                                                             std::int64_t* best_end) const {
    const auto& step = tables().tone_step[bank];
    // Moved by half a bin, a sample leaving the transform has turned by
    // half a turn since it entered.
    const double wrap = bank_offset[bank] == 0 ? 1.0 : -1.0;
    const auto sample = [this](std::int64_t i) {
        return static_cast<double>(past_samples_[static_cast<std::size_t>(i % past_size)]);
    };
    // The tone sums of each symbol at the earliest alignment, then slid a
    // sample at a time over the due place.
    const std::int64_t first_end = due - due_window;
    tone_sums sums = past_tone_sums(first_end, bank);
    candidate best;
    best.bank = bank;
    word_symbols symbols;
    for (int shift = 0; shift <= 2 * due_window; ++shift) {
        if (shift > 0) {
            for (int symbol = 0; symbol < 49; ++symbol) {
                const std::int64_t leaving_at = first_end + shift - symbol_samples * (49 - symbol);
                const double leaving = sample(leaving_at);
                const double entering = sample(leaving_at + symbol_samples);
                for (int k = 0; k < 8; ++k) {
                    sums[symbol][k] = (sums[symbol][k] - leaving + wrap * entering) * step[k];
                }
            }
        }
        for (int symbol = 0; symbol < 49; ++symbol) {
            symbols.soft[symbol] = symbol_of_sums(sums[symbol], symbols.powers[symbol]);
        }
        candidate c;
        c.bank = bank;
        c.disagreements = vote_disagreements(symbols.soft);
        const double due_only_above = !best.sure ? any_score : best.due_only ? best.score : no_score;
        c = read_word(symbols, c, reading::due, due_only_above);
        if (!c.sure) continue;
        const bool better = !best.sure || (best.due_only && !c.due_only) ||
                            (best.due_only == c.due_only && c.score > best.score);
        if (better) {
            best = c;
            if (best_end) *best_end = first_end + shift;
        }
    }
    return best;
}

std::uint32_t mil_std_188_141a_decoder::majority_golay_decode(const std::array<std::uint8_t, 48>& votes,
                                                              std::uint32_t& errors) const {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    for (int k = 0; k < 24; ++k) {
        first = first << 1 | ((votes[2 * k] >> 1) & 1);
        second = second << 1 | ((votes[2 * k + 1] >> 1) & 1);
    }
    second ^= 0xFFF;
    std::uint32_t first_errors = 0;
    std::uint32_t second_errors = 0;
    const std::uint32_t high = golay_decode(first, first_errors);
    const std::uint32_t low = golay_decode(second, second_errors);
    errors = std::max(first_errors, second_errors);
    return high << 12 | low;
}

std::optional<int> mil_std_188_141a_decoder::search_word(int& result) {
    if (synced_) ++samples_since_word_;
    ++best_age_;
    if (quiet_samples_ > 0) --quiet_samples_;
    if (weak_quiet_samples_ > 0) --weak_quiet_samples_;
    if (early_check_samples_ > 0) return check_later_alignment(result);
    if (word_phase_ > 0) {
        // Refining a word found by the search: the best alignment of the
        // next samples wins.
        const candidate c = evaluate_candidate(reading::slot);
        if (c.sure && c.score > best_score_ && may_start_transmission(c.word)) take_best(c);
        note_start_alone(c);
        if (++word_phase_ <= decision_phase) return std::nullopt;
        if (!synced_) return decide_start(result);
        word_phase_ = 0;
        // A clean word between the followed slots: the followed timing may
        // be the wrong one.
        if (alone_score_ >= alone_score_share * best_score_) {
            candidate start;
            start.word = best_word_ & 0xFFFFFF;
            start.disagreements = best_disagreements_;
            start.score = best_score_;
            start.sure = true;
            start.corrected = false;
            start.bank = best_bank_;
            const std::int64_t end = samples_seen_ - 1 - best_age_;
            if (explains_better_than_followed(start, end)) return start_afresh(start, end, result);
        }
        return decide_word(result);
    }
    if (quiet_samples_ > 0) return std::nullopt;

    const int from_slot = samples_since_word_ - ale::samples_per_word;
    if (synced_ && std::abs(from_slot) <= slot_window) {
        // Inside the slot where the next word of this transmission is due.
        // The words of one transmission come through the transform that
        // read its first word best.
        // A word read with the smaller margin is taken only where no
        // reading of the slot passes the full one.
        const bool none_yet = !(best_score_ > no_margin);
        const double due_only_above = none_yet ? any_score : best_due_only_ ? best_score_ : no_score;
        const candidate c = evaluate_bank(bank_, std::abs(from_slot) <= due_window ? reading::due : reading::slot,
                                          due_only_above);
        const bool better = c.due_only ? none_yet || (best_due_only_ && c.score > best_score_)
                                       : best_due_only_ || c.score > best_score_;
        if (c.sure && better && !breaks_address(c.word)) take_best(c);
        if (from_slot < slot_window) return std::nullopt;
        if (best_score_ > no_margin) return decide_word(result);
        // A slot without a word: where the transmission was followed out of
        // step, the word sent lies a whole number of symbols before it.
        std::int64_t other_end = 0;
        const auto other = clean_reading_before_slot(samples_seen_ - 1 - slot_window, other_end);
        if (other && explains_better_than_followed(*other, other_end)) return start_afresh(*other, other_end, result);
        return close_lost_slot();
    }
    // While a transmission is followed, a word of it read one or two
    // copies away from its slot decodes as well as in its slot when the
    // words repeat: nothing starts there.
    if (synced_ && near_copy_of_slot()) return std::nullopt;
    const candidate c = evaluate_candidate(reading::start);
    if (c.sure && may_start_transmission(c.word)) {
        take_best(c);
        alone_score_ = no_margin;
        note_start_alone(c);
        word_phase_ = 1;
        return std::nullopt;
    }
    // A word that needed corrections may start a transmission only where
    // none is followed, and only once the slot before it confirms it (see
    // decide_word).
    if (synced_ || weak_quiet_samples_ > 0) return std::nullopt;
    const candidate weak = evaluate_candidate(reading::weak_start);
    if (weak.sure && !weak.due_only && may_start_transmission(weak.word)) {
        take_best(weak);
        alone_score_ = no_margin;
        word_phase_ = 1;
    }
    return std::nullopt;
}

std::optional<int> mil_std_188_141a_decoder::decide_start(int& result) {
    const std::uint32_t word = best_word_ & 0xFFFFFF;
    const std::int64_t end = samples_seen_ - 1 - best_age_;
    const neighbour_verdict verdict = neighbour_explaining(end, best_bank_, word);
    const neighbour better = verdict.better;
    if (better == neighbour::near) {
        // The word two bits away lies 15 symbols off: the search finds it
        // there, or it went by already and is read back with the words
        // after it.
        drop_start();
        quiet_samples_ = 2 * decision_phase;
        return std::nullopt;
    }
    // Where the word in doubt 17 (15) symbols earlier was sent, the start
    // waits for the next repeat, which weighs one slot more.
    bool earlier_read = false;
    for (const bool near : {false, true}) {
        if (!(near ? verdict.doubt_near_earlier : verdict.doubt_earlier)) continue;
        const std::int64_t due = end - (near ? near_neighbour_symbols : neighbour_symbols) * symbol_samples;
        const candidate earlier = past_slot_kept(due) ? read_past_slot(due, best_bank_) : candidate{};
        if (!earlier.sure) continue;
        if (near ? is_early_reading_of(word, earlier.word, 2) : is_early_reading_of(earlier.word, word)) {
            drop_start();
            quiet_samples_ = 2 * decision_phase;
            return std::nullopt;
        }
        if (!near) earlier_read = true;
    }
    const auto hold = [&](int shift) {
        // best_age_ samples after the best alignment; the check ends
        // where the window after the alignment `shift` samples on closes.
        early_check_samples_ = shift + early_reading_window - best_age_;
        held_start_word_ = word;
        held_start_score_ = best_score_;
        held_start_end_ = end;
        held_start_bank_ = best_bank_;
        held_start_tag_ = history_tags_[start_tag_index()];
        held_start_faint_ = best_faint_first_copy_;
        held_start_must_move_ = better == neighbour::later;
        held_start_unsure_ = verdict.doubt_later;
        held_for_next_repeat_ = shift == next_repeat_shift;
        later_reading_ = candidate{};
    };
    if (best_faint_first_copy_ || better == neighbour::later || verdict.doubt_later) {
        hold(early_reading_shift);
        return std::nullopt;
    }
    if (verdict.doubt_earlier && !earlier_read) {
        // That word's first copy went by before the signal was heard: its
        // next repeat, 32 symbols on, tells.
        hold(next_repeat_shift);
        return std::nullopt;
    }
    word_phase_ = 0;
    if (better == neighbour::earlier) {
        // The word itself went by 17 symbols earlier without starting
        // anything; read where it is due, it may start the transmission.
        const std::int64_t due = end - early_reading_shift;
        std::int64_t earlier_end = 0;
        const candidate earlier =
            past_slot_kept(due) ? read_past_slot(due, best_bank_, &earlier_end) : candidate{};
        const bool moves = earlier.sure && may_start_transmission(earlier.word) &&
                           is_early_reading_of(earlier.word, word) &&
                           neighbour_gain(past_symbols(end, best_bank_).soft, word, earlier.word, -neighbour_symbols) > 0;
        if (!moves) {
            drop_start();
            return std::nullopt;
        }
        take_best(earlier);
        best_age_ = static_cast<int>(samples_seen_ - 1 - earlier_end);
        note_start_alone(earlier);
    }
    return decide_word(result);
}

void mil_std_188_141a_decoder::drop_start() {
    word_phase_ = 0;
    best_disagreements_ = max_disagreements;
    best_score_ = no_margin;
    best_due_only_ = false;
}

std::optional<int> mil_std_188_141a_decoder::check_later_alignment(int& result) {
    if (--early_check_samples_ <= 2 * early_reading_window) {
        const candidate c = evaluate_candidate(reading::slot);
        const bool related = held_for_next_repeat_ ? is_early_reading_of(c.word, held_start_word_)
                                                   : is_early_reading_of(held_start_word_, c.word);
        if (c.sure && c.score > later_reading_.score && may_start_transmission(c.word) && related) {
            later_reading_ = c;
            later_reading_end_ = samples_seen_ - 1;
        }
    }
    if (early_check_samples_ > 0) return std::nullopt;
    word_phase_ = 0;
    const candidate& later = later_reading_;
    if (later.sure) {
        const symbol_soft shared = past_symbols(held_start_end_, held_start_bank_).soft;
        bool take = false;
        if (held_for_next_repeat_) {
            // The word the start was read 17 symbols after, read in full,
            // agrees better with the symbols it shares with the start and
            // with the start's own next repeat.
            take = neighbour_gain(shared, held_start_word_, later.word, -neighbour_symbols) -
                       neighbour_gain(past_symbols(later_reading_end_, later.bank).soft, later.word,
                                      held_start_word_, neighbour_symbols) >
                   0;
        } else if (held_start_faint_) {
            // Three copies of a word against two and noise, unless the held
            // word agrees clearly better with the symbols the two readings
            // share (where the word repeats and the held start's first copy
            // was cut off, it is the word); or the word that agrees better
            // with them and reads better as a whole. A start held because
            // the word there explained it better moves nothing: on one slot
            // noise can favour a misreading, and where the word repeats the
            // search finds it, weighed over more slots.
            const double gain = neighbour_gain(shared, held_start_word_, later.word, neighbour_symbols);
            take = (later.score > early_reading_gain * held_start_score_ &&
                    gain > -neighbour_margin * mean_magnitude(shared)) ||
                   (gain > 0 && later.score > held_start_score_);
        }
        if (take) {
            take_best(later);
            best_age_ = static_cast<int>(samples_seen_ - 1 - later_reading_end_);
            note_start_alone(later);
            return decide_word(result);
        }
    }
    if (held_start_must_move_ || (held_start_unsure_ && later.sure)) {
        // The held start stands for nothing. The word 17 symbols on went by
        // while it was held, so the search cannot find it: it is weighed as
        // a start the search found, by the same tests.
        if (later.sure && (could_start_alone(later) || weak_quiet_samples_ == 0)) {
            take_best(later);
            best_age_ = static_cast<int>(samples_seen_ - 1 - later_reading_end_);
            alone_score_ = no_margin;
            note_start_alone(later);
            return decide_start(result);
        }
        drop_start();
        return std::nullopt;
    }
    start_tag_ = held_start_tag_;
    return decide_word(result);
}

bool mil_std_188_141a_decoder::is_early_reading_of(std::uint32_t early, std::uint32_t word, int bits) {
    // Each 12-bit half moved down; the top bits came from the noise.
    const std::uint32_t kept = 0xFFFu >> bits;
    return (early >> 12 & kept) == (word >> 12 & 0xFFF) >> bits && (early & kept) == (word & 0xFFF) >> bits;
}

bool mil_std_188_141a_decoder::breaks_address(std::uint32_t word) const {
    // A REP word after an address word carries more of that address (a
    // long caller's TIS ... REP): characters outside the address set there
    // are noise read as a word, as in the slot after a call's last word.
    if (ale::type_of(word) != ale::REP || dtm_words_expected_ > 0) return false;
    for (auto e = rx_word_buffer_.rbegin(); e != rx_word_buffer_.rend(); ++e) {
        if (*e == ale::lost_word_marker) return false;
        const auto previous = static_cast<std::uint32_t>(*e);
        const int type = ale::type_of(previous);
        if (type == ale::REP) continue;
        if (type == ale::DATA || type == ale::CMD || ale::aqc::top_bits_agree(previous)) return false;
        for (int i = 0; i < 3; ++i) {
            if (!in_basic38(static_cast<unsigned char>(ale::char_of(word, i)))) return true;
        }
        return false;
    }
    return false;
}

bool mil_std_188_141a_decoder::may_start_transmission(std::uint32_t word) {
    const int type = ale::type_of(word);
    if (type == ale::DATA || type == ale::CMD || type == ale::REP) return true;
    if (ale::aqc::top_bits_agree(word)) {
        constexpr int addresses = ale::aqc::alphabet_size * ale::aqc::alphabet_size * ale::aqc::alphabet_size;
        return ale::aqc::packed_of(word) < addresses;
    }
    for (int i = 0; i < 3; ++i) {
        if (!in_basic38(static_cast<unsigned char>(ale::char_of(word, i)))) return false;
    }
    return true;
}

mil_std_188_141a_decoder::neighbour_verdict mil_std_188_141a_decoder::neighbour_explaining(std::int64_t end, int bank,
                                                                                   std::uint32_t word) const {
    // Each neighbour: where it is sent from `word`'s first symbol, and how
    // far its halves are moved. The bits each half gains (at its foot where
    // moved up, at its head where moved down) lie outside the symbols
    // shared: every value is tried.
    struct candidate_neighbour {
        std::uint32_t word;
        int offset;
        neighbour kind;
    };
    std::array<candidate_neighbour, 40> neighbours;
    std::size_t count = 0;
    const struct {
        int offset;
        int shift;
        neighbour kind;
    } moves[] = {{neighbour_symbols, 1, neighbour::later},
                 {-neighbour_symbols, -1, neighbour::earlier},
                 {near_neighbour_symbols, -2, neighbour::near},
                 {-near_neighbour_symbols, 2, neighbour::near}};
    for (const auto& move : moves) {
        const std::uint32_t fills = 1u << std::abs(move.shift);
        for (std::uint32_t high = 0; high < fills; ++high) {
            for (std::uint32_t low = 0; low < fills; ++low) {
                neighbours[count++] = {moved_word(word, move.shift, high, low), move.offset, move.kind};
            }
        }
    }
    // Where the word repeats, the slots before it hold it on the same
    // timing, and the same pairs of readings: their evidence adds up.
    std::array<double, neighbours.size()> gains{};
    double magnitudes = 0;
    int slots = 0;
    for (int slot = 0; slot <= repeats_weighed; ++slot) {
        const std::int64_t slot_end = end - std::int64_t{slot} * ale::samples_per_word;
        if (slot > 0) {
            const std::int64_t first_sample = slot_end - ale::samples_per_word + 1;
            if (first_sample < retuned_at_ || first_sample < samples_seen_ - past_size) break;
        }
        const word_symbols symbols = past_symbols(slot_end, bank);
        if (slot > 0 && read_word(symbols, candidate{}, reading::due, any_score).word != word) break;
        for (std::size_t n = 0; n < count; ++n) {
            gains[n] += neighbour_gain(symbols.soft, word, neighbours[n].word, neighbours[n].offset);
        }
        magnitudes += mean_magnitude(symbols.soft);
        ++slots;
    }
    // With every slot weighed, the better of the two is taken.
    const bool all_weighed = slots > repeats_weighed;
    neighbour_verdict verdict;
    double best_gain = all_weighed ? 0.0 : neighbour_margin * magnitudes;
    for (std::size_t n = 0; n < count; ++n) {
        if (gains[n] > best_gain) {
            best_gain = gains[n];
            verdict.better = neighbours[n].kind;
        }
    }
    if (verdict.better != neighbour::none || all_weighed) return verdict;
    // A word a copy and a symbol away that would start a transmission
    // itself and comes near: which of the two is right is not yet known.
    for (std::size_t n = 0; n < count; ++n) {
        if (!(gains[n] > -neighbour_doubt * magnitudes) || !may_start_transmission(neighbours[n].word)) continue;
        const neighbour kind = neighbours[n].kind;
        if (kind == neighbour::later) verdict.doubt_later = true;
        if (kind == neighbour::earlier) verdict.doubt_earlier = true;
        if (kind == neighbour::near && neighbours[n].offset < 0) verdict.doubt_near_earlier = true;
    }
    return verdict;
}

std::vector<mil_std_188_141a_decoder::candidate> mil_std_188_141a_decoder::plain_readings_back(
    std::int64_t end, int bank, int most_back, int disagreements_below) const {
    // The alignments share one grid of symbols: symbol g ends at
    // end - (most_back + 48 - g) symbols, and the alignment `back` symbols
    // before `end` takes symbols most_back - back to most_back - back + 48.
    const int grid_size = most_back + 48;
    std::vector<std::array<float, 8>> grid_powers(static_cast<std::size_t>(grid_size));
    std::vector<std::array<float, 3>> grid_soft(static_cast<std::size_t>(grid_size));
    for (int g = 0; g < grid_size; ++g) {
        const std::int64_t symbol_end = end - std::int64_t{grid_size - g} * symbol_samples;
        grid_soft[g] = symbol_of_sums(past_symbol_sums(symbol_end, bank), grid_powers[g]);
    }
    std::vector<candidate> readings(static_cast<std::size_t>(most_back));
    word_symbols symbols;
    for (int back = 1; back <= most_back; ++back) {
        const int first = most_back - back;
        std::copy_n(grid_powers.begin() + first, 49, symbols.powers.begin());
        std::copy_n(grid_soft.begin() + first, 49, symbols.soft.begin());
        candidate plain;
        plain.bank = bank;
        plain.disagreements = vote_disagreements(symbols.soft);
        if (plain.disagreements >= disagreements_below) continue;
        readings[static_cast<std::size_t>(back - 1)] = read_word(symbols, plain, reading::start);
    }
    return readings;
}

// Every other alignment a whole number of symbols off a word that repeats
// reads three alike copies of it turned round, and at strong signal a few
// decode as another word with a correction or two: a scanning call to 9FA
// (TO 4e6341) read four symbols late gives 9bd074, one to 8S9 (4e29b9) two
// symbols late 716d4e. A receiver joining such a call took that start once
// the slot before confirmed it and followed it to the end. The word sent
// reads cleanly on its own alignment, scores higher and, turned by the
// symbols between them, agrees better with the start's own symbols than
// the start's word does: a start is weighed against the clean readings of
// the alignments up to a word before it, and moves onto the one that
// explains it.
std::optional<mil_std_188_141a_decoder::candidate> mil_std_188_141a_decoder::truer_alignment(
    std::int64_t end, int bank, std::uint32_t word, double score, std::int64_t& truer_end) const {
    // The alignments `back` symbols before the start, as far back as their
    // samples are kept and the slot after them (its best reading may lie
    // due_window samples off) is still to come.
    int farthest = 0;
    for (int back = 1; back < 49; ++back) {
        const std::int64_t alignment_end = end - std::int64_t{back} * symbol_samples;
        if (alignment_end + ale::samples_per_word - slot_window - due_window <= samples_seen_) break;
        if (!past_slot_kept(alignment_end)) break;
        farthest = back;
    }
    if (farthest == 0) return std::nullopt;
    const std::vector<candidate> readings = plain_readings_back(end, bank, farthest);
    std::optional<symbol_soft> start_soft;
    std::optional<candidate> truer;
    for (int back = 1; back <= farthest; ++back) {
        const candidate& plain = readings[static_cast<std::size_t>(back - 1)];
        if (!plain.sure || plain.word == word || !may_start_transmission(plain.word)) continue;
        // Read where it reads best, as its slot would be.
        std::int64_t reading_end = 0;
        const candidate c = read_past_slot(end - std::int64_t{back} * symbol_samples, bank, &reading_end);
        if (c.word != plain.word || !could_start_alone(c) || !(c.score > score)) continue;
        if (truer && !(c.score > truer->score)) continue;
        // The word sent that far before, repeated, against the start's own
        // word on the start's symbols.
        if (!start_soft) start_soft = past_symbols(end, bank).soft;
        const int shift = static_cast<int>(std::lround(static_cast<double>(end - reading_end) / symbol_samples));
        if (!(agreement(*start_soft, c.word, -shift, 0, 49) > agreement(*start_soft, word, 0, 0, 49))) continue;
        truer = c;
        truer_end = reading_end;
    }
    return truer;
}

bool mil_std_188_141a_decoder::past_slot_kept(std::int64_t due) const {
    const std::int64_t first_sample = due - due_window - ale::samples_per_word + 1;
    // Not from before a new frequency or beyond the samples kept, and never
    // into a word already taken.
    return first_sample >= retuned_at_ && first_sample >= samples_seen_ - past_size &&
           first_sample > last_word_end_ - due_window;
}

bool mil_std_188_141a_decoder::samples_kept_from(std::int64_t first_sample) const {
    return first_sample >= retuned_at_ && first_sample >= samples_seen_ - past_size;
}

std::optional<mil_std_188_141a_decoder::candidate> mil_std_188_141a_decoder::clean_reading_before_slot(
    std::int64_t due, std::int64_t& end) const {
    constexpr int most_back = 48;
    if (!samples_kept_from(due - std::int64_t{most_back + 48} * symbol_samples - due_window - symbol_samples + 1)) {
        return std::nullopt;
    }
    // A reading that could start a transmission by itself needs its copies
    // to agree.
    const std::vector<candidate> readings = plain_readings_back(due, bank_, most_back, vote_threshold_);
    std::optional<candidate> best;
    int best_back = 0;
    for (int back = 1; back <= most_back; ++back) {
        const candidate& plain = readings[static_cast<std::size_t>(back - 1)];
        if (!could_start_alone(plain) || !may_start_transmission(plain.word)) continue;
        if (best && !(plain.score > best->score)) continue;
        best = plain;
        best_back = back;
    }
    if (!best) return std::nullopt;
    // Read where it reads best, as its slot would be.
    const candidate c = read_past_slot(due - std::int64_t{best_back} * symbol_samples, bank_, &end);
    if (c.word != best->word || !could_start_alone(c)) return std::nullopt;
    return c;
}

bool mil_std_188_141a_decoder::may_drop_transmission() const {
    return synced_ && assembly_.call_mode != 2 && !aqc_message_ && dtm_block_size_ == 0 && dtm_words_expected_ == 0 &&
           words_to_take_.empty();
}

mil_std_188_141a_decoder::slot_timing mil_std_188_141a_decoder::followed_timing() const {
    slot_timing timing;
    timing.newest_end = last_word_end_ + std::int64_t{lost_slots_} * ale::samples_per_word;
    timing.words.assign(static_cast<std::size_t>(lost_slots_), std::nullopt);
    timing.words.insert(timing.words.end(), followed_words_.rbegin(), followed_words_.rend());
    return timing;
}

mil_std_188_141a_decoder::timing_fit mil_std_188_141a_decoder::fit_of(const slot_timing& timing, int bank,
                                                                      std::int64_t from, std::int64_t to) const {
    const auto slots = static_cast<std::int64_t>(timing.words.size());
    // The word slot q stands for (q counts back from the newest slot, -1
    // the one after it), and whether it was read there.
    const auto word_of = [&](std::int64_t q, bool& read) -> std::optional<std::uint32_t> {
        read = q >= 0 && q < slots && timing.words[static_cast<std::size_t>(q)].has_value();
        if (read) return timing.words[static_cast<std::size_t>(q)];
        if (q >= slots) return std::nullopt;  // before the timing's first slot
        for (std::int64_t k = std::max<std::int64_t>(q + 1, 0); k < slots; ++k) {
            if (timing.words[static_cast<std::size_t>(k)]) return timing.words[static_cast<std::size_t>(k)];
        }
        for (std::int64_t k = q - 1; k >= 0; --k) {
            if (timing.words[static_cast<std::size_t>(k)]) return timing.words[static_cast<std::size_t>(k)];
        }
        return std::nullopt;
    };
    constexpr std::int64_t word = ale::samples_per_word;
    const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    // The symbols on the timing's grid ending in (from, to], oldest first.
    const std::int64_t first = timing.newest_end + (floor_div(from - timing.newest_end, symbol_samples) + 1) * symbol_samples;
    timing_fit fit;
    std::int64_t slot = std::numeric_limits<std::int64_t>::max();
    double slot_sum = 0;
    bool slot_read = false;
    std::array<std::uint8_t, 49> bits{};
    bool has_word = false;
    const auto close_slot = [&] {
        if (slot == std::numeric_limits<std::int64_t>::max()) return;
        fit.agreement += slot_read ? slot_sum : std::max(slot_sum, 0.0);
    };
    for (std::int64_t end = first; end <= to; end += symbol_samples) {
        if (!samples_kept_from(end - symbol_samples + 1)) continue;
        const std::int64_t q = floor_div(timing.newest_end - end, word);
        if (q != slot) {
            close_slot();
            slot = q;
            slot_sum = 0;
            const auto w = word_of(q, slot_read);
            has_word = w.has_value();
            if (has_word) bits = air_copy(*w);
            const std::int64_t slot_end = timing.newest_end - q * word;
            if (slot_read && slot_end > from && slot_end <= to) ++fit.words;
        }
        if (!has_word) continue;
        const int symbol = 48 - static_cast<int>((timing.newest_end - q * word - end) / symbol_samples);
        std::array<float, 8> powers;
        const std::array<float, 3> soft = symbol_of_sums(past_symbol_sums(end, bank), powers);
        for (int b = 0; b < 3; ++b) slot_sum += bits[(3 * symbol + b) % 49] ? soft[b] : -soft[b];
    }
    close_slot();
    return fit;
}

bool mil_std_188_141a_decoder::explains_better_than_followed(const candidate& other, std::int64_t other_end) const {
    if (!may_drop_transmission()) return false;
    const std::int64_t now = samples_seen_ - 1;
    const std::int64_t from = now - std::int64_t{words_weighed} * ale::samples_per_word;
    slot_timing timing{other_end, {other.word}};
    for (std::int64_t due = other_end - ale::samples_per_word; due > from; due -= ale::samples_per_word) {
        if (!samples_kept_from(due - due_window - ale::samples_per_word + 1)) break;
        const candidate c = read_past_slot(due, bank_);
        timing.words.push_back(c.sure ? std::optional(c.word) : std::nullopt);
    }
    const timing_fit theirs = fit_of(timing, bank_, from, now);
    const timing_fit followed = fit_of(followed_timing(), bank_, from, now);
    return theirs.words >= followed.words && theirs.agreement - followed.agreement > timing_margin * other.score;
}

std::optional<int> mil_std_188_141a_decoder::start_afresh(const candidate& c, std::int64_t end, int& result) {
    // Its entries are the newest ones; the AQC-ALE address search removes
    // entries only from the front.
    rx_word_buffer_.resize(rx_word_buffer_.size() - std::min(rx_word_buffer_.size(), transmission_entries_));
    word_count_ = word_count_before_;
    disagreement_sum_ = disagreement_sum_before_;
    words_since_start_ = 0;
    last_word_end_ = last_word_end_before_;
    drop_sync();
    word_phase_ = 0;
    take_best(c);
    best_age_ = static_cast<int>(samples_seen_ - 1 - end);
    alone_score_ = no_margin;
    note_start_alone(c);
    start_tag_ = last_frequency_;
    return decide_word(result);
}

bool mil_std_188_141a_decoder::near_copy_of_slot() const {
    for (int k = 1; k < 3; ++k) {
        // A start is refined for up to decision_phase samples after it.
        if (std::abs(samples_since_word_ - k * copy_samples) <= slot_window + decision_phase) return true;
    }
    // Within a copy before the next slot a reading straddles the word due
    // there and the one before it, and for some pairs decodes as neither;
    // taken, it would take the slot's place. The word due is read in its
    // slot.
    const int to_slot = ale::samples_per_word - slot_window - samples_since_word_;
    return to_slot >= 0 && to_slot <= copy_samples;
}

bool mil_std_188_141a_decoder::could_start_alone(const candidate& c) const {
    return c.sure && !c.corrected && c.disagreements < vote_threshold_;
}

void mil_std_188_141a_decoder::note_start_alone(const candidate& c) {
    if (could_start_alone(c)) alone_score_ = std::max(alone_score_, c.score);
}

void mil_std_188_141a_decoder::take_best(const candidate& c) {
    best_word_ = c.word | static_cast<std::uint32_t>(c.disagreements) << 24;
    best_disagreements_ = c.disagreements;
    best_score_ = c.score;
    best_due_only_ = c.due_only;
    best_faint_first_copy_ = c.faint_first_copy;
    best_age_ = 0;
    best_bank_ = c.bank;
}

std::optional<int> mil_std_188_141a_decoder::close_lost_slot() {
    samples_since_word_ -= ale::samples_per_word;
    if (dtm_words_expected_ > 0) {
        rx_word_buffer_.push_back(ale::lost_word_marker);
        ++words_since_start_;
        append_text("LOST WORD IN DTM");
        --dtm_words_expected_;
        return std::nullopt;
    }
    if (dtm_block_size_ != 0) {
        drop_sync();
        return finish_dtm_block();
    }
    // A slot without a word inside a transmission is held for a lost word,
    // which goes in front of the next word so that the words after it keep
    // their places.
    bool called_only = false;
    for (const std::uint64_t e : rx_word_buffer_) {
        if (e == ale::lost_word_marker) continue;
        const int type = ale::type_of(static_cast<std::uint32_t>(e));
        if (type == ale::TIS || type == ale::TWAS) {
            called_only = false;
            break;
        }
        if (type == ale::TO) called_only = true;
    }
    const int ending = called_only ? lost_slots_ending_calling_section : lost_slots_ending_transmission;
    if (++lost_slots_ < ending) return std::nullopt;
    // A word lost just before the end leaves the words before it looking
    // whole (an address one word short): the marker says a word was there.
    if (slot_after_last_word_held_signal()) rx_word_buffer_.push_back(ale::lost_word_marker);
    drop_sync();
    words_since_start_ = 0;
    return -1;
}

// Whether the slot after the last word held a word's tones or noise alone,
// decided by the likelihood of its tone powers under each: the last word
// gives the noise power per tone (its seven silent tones in every symbol)
// and its own tones' power above it. A word in the slot puts that power
// on one of the eight tones of each symbol, noise on none (8-FSK detected
// without phase: the power of a tone holding the signal follows the Rician
// law, of one holding noise alone the exponential law), and sends the same
// 49 bits three times: the likelihood of a word is summed over every copy
// it may have sent. At -9 dB in 3 kHz the log-likelihood ratio of the
// quiet after a call comes to about -30, of a word lost there to about
// +40; taken symbol by symbol, without the copies, the two come within
// reach of each other, as did the share of the way from noise's strongest
// tones to the word's that this replaces, which took the quiet for a word
// about once in 300 call ends and lost the call.
namespace {

// log I0(x), the modified Bessel function of the first kind, order 0.
double log_bessel_i0(double x) {
    if (x < 15) {
        const double quarter = x * x / 4;
        double term = 1;
        double sum = 1;
        for (int k = 1; k < 60 && term > sum * 1e-17; ++k) {
            term *= quarter / (static_cast<double>(k) * k);
            sum += term;
        }
        return std::log(sum);
    }
    return x - 0.5 * std::log(2 * M_PI * x) + std::log1p(1 / (8 * x) + 9 / (128 * x * x));
}

}  // namespace

bool mil_std_188_141a_decoder::last_word_ends_address() const {
    // Its '@' fill, or the fifth word of an address: a first word of an
    // address type, then DATA, REP, DATA, REP.
    const auto newest = static_cast<std::uint32_t>(rx_word_buffer_.back());
    if (ale::char_of(newest, 2) == '@') return true;
    if (rx_word_buffer_.size() < 5) return false;
    constexpr std::array<int, 4> continuations{ale::REP, ale::DATA, ale::REP, ale::DATA};  // newest first
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint64_t e = rx_word_buffer_[rx_word_buffer_.size() - 1 - k];
        if (e == ale::lost_word_marker || ale::type_of(static_cast<std::uint32_t>(e)) != continuations[k]) return false;
    }
    const std::uint64_t first = rx_word_buffer_[rx_word_buffer_.size() - 5];
    if (first == ale::lost_word_marker) return false;
    const int type = ale::type_of(static_cast<std::uint32_t>(first));
    return type == ale::THRU || type == ale::TO || type == ale::TWAS || type == ale::FROM || type == ale::TIS;
}

bool mil_std_188_141a_decoder::slot_after_last_word_held_signal() const {
    if (rx_word_buffer_.empty() || rx_word_buffer_.back() == ale::lost_word_marker) return false;
    // After an address's last word nothing of it can be lost.
    if (last_word_ends_address()) return false;
    const std::int64_t slot_end = last_word_end_ + ale::samples_per_word;
    const std::int64_t word_start = last_word_end_ - ale::samples_per_word + 1;
    if (word_start < retuned_at_ || word_start < samples_seen_ - past_size || slot_end >= samples_seen_) return false;
    const auto last_word = static_cast<std::uint32_t>(rx_word_buffer_.back()) & 0xFFFFFF;
    const word_symbols word = past_symbols(last_word_end_, bank_);
    const std::array<std::uint8_t, 49> bits = air_copy(last_word);
    double own = 0;
    double others = 0;
    for (int symbol = 0; symbol < 49; ++symbol) {
        const int i = 3 * symbol % 49;
        const int tone = tribit_tone[bits[i] << 2 | bits[(i + 1) % 49] << 1 | bits[(i + 2) % 49]];
        for (int k = 0; k < 8; ++k) (k == tone ? own : others) += word.powers[symbol][k];
    }
    const double noise = others / (49 * 7);
    const double signal = own / 49 - noise;
    if (!(signal > 0)) return false;
    // A clean signal leaves next to no power on the silent tones.
    const double snr = signal / std::max(noise, signal * 1e-9);
    const double noise_floor = signal / snr;
    const word_symbols slot = past_symbols(slot_end, bank_);
    // Per symbol, the log-likelihood ratio of each tribit sent against noise
    // alone. Symbol i carries the copy bits 3i, 3i + 1 and 3i + 2 (mod 49):
    // every run of three in the cyclic 49 bits of a copy once.
    std::array<std::array<double, 8>, 49> by_start;  // indexed by the place of its first bit
    for (int symbol = 0; symbol < 49; ++symbol) {
        std::array<double, 8>& ratios = by_start[3 * symbol % 49];
        for (int t = 0; t < 8; ++t) {
            ratios[t] = log_bessel_i0(2 * std::sqrt(snr * slot.powers[symbol][tribit_tone[t]] / noise_floor)) - snr;
        }
    }
    // A word sends three copies of the same 49 bits, the last (the stuff
    // bit) 0: the likelihood of any such copy against noise, summed over
    // the 2^48 copies by a pass around the cycle of bits (state: the two
    // newest bits), each copy equally likely.
    const auto log_add = [](double a, double b) {
        if (a < b) std::swap(a, b);
        return b == -INFINITY ? a : a + std::log1p(std::exp(b - a));
    };
    double total = -INFINITY;
    for (int head = 0; head < 4; ++head) {  // bits 0 and 1
        // state = bit j + 1 << 1 | bit j + 2 after the runs starting at 0..j
        std::array<double, 4> state;
        state.fill(-INFINITY);
        for (int b2 = 0; b2 < 2; ++b2) state[(head & 1) << 1 | b2] = by_start[0][head << 1 | b2];
        for (int j = 1; j <= 46; ++j) {
            std::array<double, 4> next;
            next.fill(-INFINITY);
            for (int s2 = 0; s2 < 4; ++s2) {
                if (state[s2] == -INFINITY) continue;
                for (int b = 0; b < 2; ++b) {
                    if (j + 2 == 48 && b != 0) continue;  // the stuff bit
                    const int tribit = s2 << 1 | b;
                    next[(s2 & 1) << 1 | b] = log_add(next[(s2 & 1) << 1 | b], state[s2] + by_start[j][tribit]);
                }
            }
            state = next;
        }
        // Runs starting at 47 (bits 47, 48, 0) and 48 (bits 48, 0, 1).
        for (int s2 = 0; s2 < 4; ++s2) {
            if (state[s2] == -INFINITY) continue;
            const int bit47 = s2 >> 1;
            const int bit48 = s2 & 1;
            const int bit0 = head >> 1;
            const int bit1 = head & 1;
            total = log_add(total, state[s2] + by_start[47][bit47 << 2 | bit48 << 1 | bit0] +
                                       by_start[48][bit48 << 2 | bit0 << 1 | bit1]);
        }
    }
    const double log_ratio = total - 48 * std::log(2.0);
    return log_ratio > word_in_slot_log_ratio;
}

void mil_std_188_141a_decoder::drop_sync() {
    synced_ = false;
    samples_since_word_ = 0;
    lost_slots_ = 0;
}

std::optional<int> mil_std_188_141a_decoder::decide_word(int& result) {
    if (!synced_) {
        // A start read out of step on a repeated word moves onto the word
        // sent (see truer_alignment).
        std::int64_t truer_end = 0;
        const auto truer =
            truer_alignment(samples_seen_ - 1 - best_age_, best_bank_, best_word_ & 0xFFFFFF, best_score_, truer_end);
        if (truer) {
            take_best(*truer);
            best_age_ = static_cast<int>(samples_seen_ - 1 - truer_end);
            alone_score_ = no_margin;
            note_start_alone(*truer);
            // All its samples came on the present frequency.
            start_tag_ = last_frequency_;
        }
    }
    const std::uint32_t word = best_word_ & 0xFFFFFF;
    const int disagreements = best_disagreements_;
    // A start stands by itself only where a reading that needed no
    // correction came near the best alignment (see alone_score_share).
    const bool confirm_start = !(alone_score_ >= alone_score_share * best_score_);
    best_disagreements_ = max_disagreements;
    best_score_ = no_margin;
    best_due_only_ = false;
    const std::int64_t end = samples_seen_ - 1 - best_age_;
    if (!synced_) {
        transmission_entries_ = 0;
        followed_words_.clear();
        word_count_before_ = word_count_;
        disagreement_sum_before_ = disagreement_sum_;
        last_word_end_before_ = last_word_end_;
    }
    if (!synced_ && confirm_start) {
        // A start that needed corrections stands only on a word in the
        // slot before it, read on its timing where that word is due: noise
        // seldom passes either reading, and hardly ever both on one timing.
        const std::int64_t due = end - ale::samples_per_word;
        std::int64_t before_end = 0;
        candidate before = past_slot_kept(due) ? read_past_slot(due, best_bank_, &before_end) : candidate{};
        // Where the word repeats, the slot before a start read out of step
        // holds the same misreading: that reading confirms nothing where a
        // word a copy and a symbol away explains it better.
        if (before.sure && (!may_start_transmission(before.word) ||
                            (before.word == word &&
                             neighbour_explaining(before_end, best_bank_, before.word).better != neighbour::none))) {
            before.sure = false;
        }
        if (!before.sure) {
            // Nor does another reading needing corrections for half a word.
            weak_quiet_samples_ = phase_period - best_age_;
            start_tag_.reset();
            return std::nullopt;
        }
        read_back(end, best_bank_, before);
    } else if (!synced_) {
        read_back(end, best_bank_);
    }
    // The next word is due one word after this one's best alignment, and
    // within half a word of it nothing new can start.
    samples_since_word_ = best_age_;
    quiet_samples_ = phase_period - best_age_;
    synced_ = true;
    bank_ = best_bank_;
    last_word_end_ = end;
    for (; lost_slots_ > 0; --lost_slots_) words_to_take_.push_back({0, 0, true, 0});
    const double tag = start_tag_ ? *start_tag_ : history_tags_[start_tag_index()];
    start_tag_.reset();
    words_to_take_.push_back({word, disagreements, false, packed_tag(tag)});
    return take_queued_words(result);
}

int mil_std_188_141a_decoder::start_tag_index() const {
    // The middle of the word (the history's tags are one symbol old): a
    // word read back 17 symbols earlier is still in the history; a start
    // held longer keeps the tag read when it was held.
    return (history_index_ + history_size - 1 - best_age_ - (phase_period - decision_phase)) % history_size;
}

std::optional<int> mil_std_188_141a_decoder::take_queued_words(int& result) {
    while (!words_to_take_.empty()) {
        const queued_word next = words_to_take_.front();
        words_to_take_.pop_front();
        ++transmission_entries_;
        followed_words_.push_back(next.lost ? std::nullopt : std::optional(next.word));
        if (followed_words_.size() > 2 * words_weighed) followed_words_.pop_front();
        if (next.lost) {
            rx_word_buffer_.push_back(ale::lost_word_marker);
            ++words_since_start_;
            continue;
        }
        if (const auto stop = take_word(next, result)) return stop;
    }
    return std::nullopt;
}

std::optional<int> mil_std_188_141a_decoder::take_word(const queued_word& received, int& result) {
    const std::uint32_t word = received.word;
    const int disagreements = received.disagreements;
    detect_frequency = detection_tag_;
    rx_word_buffer_.push_back(received.tag << 32 | word);

    const int type = ale::type_of(word);
    const char chars[3] = {ale::char_of(word, 0), ale::char_of(word, 1), ale::char_of(word, 2)};
    char line[81];
    std::snprintf(line, sizeof line, "[FRQ %lld][MIL-STD-188-141B ALE]: WORD: [T:0x%x 0x%x 0x%x 0x%x] BER: %d",
                  whole_hertz(assembly_.frequency), static_cast<unsigned>(type),
                  static_cast<unsigned>(chars[0]), static_cast<unsigned>(chars[1]),
                  static_cast<unsigned>(chars[2]), disagreements);
    queue_text(line);

    ++word_count_;
    disagreement_sum_ += disagreements;
    ++words_since_start_;

    std::string shown(chars, 3);
    int cost = 0;
    for (int i = 0; i < 3; ++i) {
        if (is_basic38_char(shown[i])) continue;
        shown[i] = ' ';
        cost += i == 0 && rx_word_buffer_.size() == 1 ? 3 : 1;
    }
    if (cost < 3) {
        append_text(std::string(ale_word_type_names[type]) + "[" + shown +
                    "] BER: " + std::to_string(std::min(disagreements, 31)));
    }

    if (dtm_words_expected_ > 0) --dtm_words_expected_;

    result = 2;
    auto count_type = [this](auto matches) {
        return static_cast<int>(std::count_if(rx_word_buffer_.begin(), rx_word_buffer_.end(),
                                              [&](std::uint64_t e) {
                                                  return matches(ale::type_of(static_cast<std::uint32_t>(e)));
                                              }));
    };
    if (type == ale::TWAS || type == ale::TIS) {
        twas_tis_count_ = count_type([](int t) { return t == ale::TWAS || t == ale::TIS; });
        if (twas_tis_count_ > 2) result = 4;
    }
    // Only the TO word that makes five counts: the caller's TIS after them
    // would otherwise be taken for a second sample of the scanning call.
    if (type == ale::TO && rx_word_buffer_.size() > 4 &&
        count_type([](int t) { return t == ale::TO; }) == 5) {
        scan_call_address = shown;
        return -7;
    }
    return follow_aqc_word(result);
}

std::optional<int> mil_std_188_141a_decoder::end_overlong_transmission() {
    ULOG_INFO("ALE transmission ended after " << words_since_start_
                                              << " words, longer than any call and message");
    drop_sync();
    words_since_start_ = 0;
    dtm_words_expected_ = 0;
    if (dtm_block_size_ != 0) return finish_dtm_block();
    return -1;
}

int mil_std_188_141a_decoder::last_word_type() const {
    if (rx_word_buffer_.empty()) return -1;
    return ale::type_of(static_cast<std::uint32_t>(rx_word_buffer_.back()));
}

int mil_std_188_141a_decoder::last_word_chars(std::string& chars) const {
    if (rx_word_buffer_.empty()) return -1;
    const auto word = static_cast<std::uint32_t>(rx_word_buffer_.back());
    chars = {ale::char_of(word, 0), ale::char_of(word, 1), ale::char_of(word, 2)};
    return 0;
}

int mil_std_188_141a_decoder::last_word_high_byte() const {
    if (rx_word_buffer_.empty()) return -1;
    return static_cast<int>((rx_word_buffer_.back() >> 24) & 0xFF);
}
