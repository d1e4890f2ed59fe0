// The call parser of ccir493_4_decoder: reads a collected call in its
// direct and delayed copies and turns it into a ccir493_4_call.
//
// Layout (ITU-R M.493 and this system's dialects): after phasing the words
// alternate direct, delayed; the delayed copy of a character arrives two
// pairs after its direct copy. A character is the common value of two copies
// that pass and agree, else the valid word that both copies' soft bits
// together make clearly the most likely, else unreadable. The call reads
//
//   format (as voted), destination (0-6 chars), category, source, subtype,
//   data...
//
// where the category and subtype are the first characters of the stop set.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bus/console.h"
#include "bus/log.h"
#include "decoder_internal.h"
#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_decoder.h"
#include "selcall/privacy_hash.h"

using namespace selcall::symbol;
namespace kind = selcall::call_kind;
using selcall::detail::decoder_work_signature;

namespace {

constexpr int max_destination_length = 6;
// A digit-form address character holds two decimal digits.
constexpr int max_digit_group = 99;
constexpr int page_text_capacity = 91;
constexpr int open_page_text_capacity = 90;
// Page text symbols are character codes minus 27.
constexpr int text_offset = 27;
constexpr int unreadable_text_symbol = 8;
constexpr char unreadable_open_text = 26;
// Distance of the page text's end from the middle of the collected words.
constexpr int page_text_end_margin = 5;
// Status response fields sit after two-character addresses and the doubled
// subtype, whatever the address lengths.
constexpr int status_first_field = 8;
constexpr int position_symbols = 9;
constexpr int bits_per_word = 10;
// How much more likely (natural log) the closest valid word must be than the
// next one before the weighed copies of a character are believed. The
// margins below are set for bits decided over three symbols: those read
// about 1 dB deeper into the noise, and part of that is spent on fewer
// wrong addresses (a wrong address is worse than a missed call).
constexpr float character_margin = 12.0f;
// How much less likely than its own best word a copy may find the word
// taken, and the margin a character needs when one of its copies leans
// further away (natural log).
constexpr float copy_tolerance = 1.0f;
constexpr float disputed_margin = 15.0f;
// Two copies that pass their check and read the same word need less.
constexpr float agreeing_margin = 9.0f;
// A copy that passes its check with another word and leans that far against
// the word taken (natural log) is a clean reading of something else: no
// sum of the two may outvote it.
constexpr float outvoted_lead = 10.0f;
// The soft values' noise is taken as at least this share of their level's
// power: no bit is surer than a clean one at about 13 dB, so that in a
// clean call a bit whose tones are nearly equal is still no evidence.
constexpr double min_noise_share = 0.05;
// A copy whose tone not sent holds this many times the call's median power
// came through something other than the call's own noise: damaged, it
// yields to a clean copy; erased, it is no evidence at all.
constexpr float damaged_noise = 2.5f;
constexpr float erased_noise = 4.0f;
// A bit counts in full up to this many times the call's noise in its tone
// not sent, beyond that in proportion: a burst fills both tones, and its
// bits count for less the stronger it is. A bit that is merely strong (a
// fading peak) keeps its full weight.
constexpr float bit_noise_bound = 4.0f;
// The margin a character needs when it rests on one copy, the other
// damaged.
constexpr float lone_copy_margin = 10.0f;

// Every valid word in receive form (first bit received in bit 0): the value
// in bits 0-6 and the count of its zero bits in bits 7-9, bit 7 the highest.
constexpr std::array<uint32_t, selcall::symbol_count> receive_words = [] {
    std::array<uint32_t, selcall::symbol_count> words{};
    for (uint32_t v = 0; v < words.size(); ++v) {
        uint32_t zeros = 0;
        for (int b = 0; b < 7; ++b) zeros += ((v >> b) & 1u) ? 0u : 1u;
        words[v] = v | ((zeros >> 2) & 1u) << 7 | ((zeros >> 1) & 1u) << 8 | (zeros & 1u) << 9;
    }
    return words;
}();

bool in_stop_set(int c) {
    switch (c) {
        case 100:
        case 102:
        case 104:
        case 116:
        case 117:
        case 121:
        case 122:
        case 125:
            return true;
        default:
            return false;
    }
}

void post(bus::log_level level, int line, const char* text) {
    bus::post_log_line(level, decoder_work_signature, line, text);
}

std::string raw_text(const std::vector<int>& characters) {
    std::string text;
    for (const int c : characters) text.push_back(static_cast<char>(c));
    return text;
}

template <size_t N>
const char* pick(const char* const (&names)[N], int index) {
    return names[size_t(index) % N];
}

}  // namespace

struct ccir493_4_decoder::parse_state {
    int n = 0;  // slots 1 to n hold the call
    int h = 0;  // n / 2
    int k = 0;  // destination characters
    int m = 0;  // source characters
    int category = -1;
    int subtype = -1;
    int p1 = -1;
    int p2 = -1;
    std::vector<int> destination;
    std::vector<int> source;
};

bool ccir493_4_decoder::slot_in_call(int slot) const {
    // The end marker, and whatever a caller fed after it, are no words of
    // this call.
    return slot >= 1 && slot < word_slots && slot < 1 + direct_count_ + delayed_count_ &&
           (marker_slot_ < 0 || slot < marker_slot_);
}

bool ccir493_4_decoder::copy_in_call(int slot, int32_t& word) const {
    word = -1;
    if (slot_in_call(slot)) {
        word = words_[size_t(slot)];
        return true;
    }
    // The delayed copy of the last character closes the call, and the end
    // marker takes its slot: the copy itself is still one of the call's.
    if (slot == marker_slot_ && closing_word_ >= 0) {
        word = closing_word_;
        return true;
    }
    return false;
}

namespace {

// The power of the tone not sent, from a bit's two tone magnitudes given as
// their difference and their sum.
float other_tone_power(float soft, float tones) {
    const float other = std::max(0.0f, tones - std::abs(soft)) * 0.5f;
    return other * other;
}
}  // namespace

void ccir493_4_decoder::weigh_copies(int n) {
    // Each copy's noise is the power in the tone it did not send: near the
    // call's own noise for a word in white noise, far above it where a
    // burst filled both tones or something other than one FSK word came.
    std::array<float, word_slots> noises{};
    size_t counted = 0;
    quality_.fill({});
    for (int slot = 1; slot <= n && slot < word_slots; ++slot) {
        int32_t word = -1;
        if (!copy_in_call(slot, word)) continue;
        float noise = 0.0f;
        for (size_t b = 0; b < bits_per_word; ++b) {
            const float soft = soft_[size_t(slot)][b];
            const float tones = tones_[size_t(slot)][b];
            noise += other_tone_power(soft, tones);
        }
        quality_[size_t(slot)].noise = noise / float(bits_per_word);
        noises[counted++] = quality_[size_t(slot)].noise;
    }
    // The median: one burst, or the few words a call has past its end, do
    // not move it.
    call_noise_ = 0.0f;
    if (counted > 0) {
        const auto middle = noises.begin() + ptrdiff_t(counted / 2);
        std::nth_element(noises.begin(), middle, noises.begin() + ptrdiff_t(counted));
        call_noise_ = *middle;
    }
    for (int slot = 1; slot <= n && slot < word_slots; ++slot) {
        copy_quality& q = quality_[size_t(slot)];
        q.damaged = q.noise > damaged_noise * call_noise_;
        q.erased = q.noise > erased_noise * call_noise_;
    }

    // The soft values' level and noise, from the words that passed their
    // check at the call's own noise (their bits are almost always right),
    // turn the weighing of two copies into log-likelihoods whatever the
    // signal level and SNR.
    double sum = 0.0;
    double squares = 0.0;
    int bits = 0;
    for (int slot = 1; slot <= n; ++slot) {
        if (!slot_in_call(slot) || words_[size_t(slot)] < 0 || quality_[size_t(slot)].damaged)
            continue;
        for (int b = 0; b < bits_per_word; ++b) {
            const double v = std::abs(double(soft_[size_t(slot)][size_t(b)]));
            sum += v;
            squares += v * v;
        }
        bits += bits_per_word;
    }
    const double level = bits > 0 ? sum / bits : 1.0;
    const double noise = bits > 1 ? std::max(squares / bits - level * level, 0.0) : 0.0;
    // A call of clean bits (or bare bits fed one by one) has next to no
    // measurable noise: its bits count as sure as clean bits at about
    // 13 dB, and no surer.
    soft_gain_ = float(level / std::max(noise, min_noise_share * level * level));
}

int ccir493_4_decoder::character(int index, bool digit) const {
    if (index < 0) return -1;
    const int direct_slot = 1 + 2 * index;
    const int delayed_slot = 2 + 2 * (index + 2);
    int32_t direct = -1;
    int32_t delayed = -1;
    const bool direct_here = copy_in_call(direct_slot, direct);
    const bool delayed_here = copy_in_call(delayed_slot, delayed);
    // A symbol that cannot stand here is no reading, however cleanly it
    // came: a digit-form address is written in groups of 00 to 99.
    const auto allowed = [digit](int value) {
        return !digit || value <= max_digit_group || in_stop_set(value);
    };
    // Both copies are the check that time diversity gives: a character
    // heard once, from a call cut short, is no reading however clear.
    if (!direct_here || !delayed_here) return -1;
    const std::array<int, 2> slots{direct_slot, delayed_slot};
    const std::array<int32_t, 2> words{direct, delayed};
    const std::array<const copy_quality*, 2> quality{&quality_[size_t(direct_slot)],
                                                     &quality_[size_t(delayed_slot)]};
    if (quality[0]->erased && quality[1]->erased) return -1;

    // The copies are weighed bit by bit (their soft values as
    // log-likelihoods) and the most likely valid word is taken when it is
    // clearly more likely than the next: the 3-bit check lets double errors
    // through, so a copy that passes is not always right, and a wrong
    // address is worse than a missed call. With bare bits, two copies that
    // disagree, or a lone copy that fails, leave two words equally likely.
    //
    // Each bit counts by its own quality: one whose tone not sent holds
    // more than the call's noise counts for less, so that no copy hit by a
    // burst outweighs a clean one by its size. An erased copy counts for
    // nothing.
    std::array<std::array<float, bits_per_word>, 2> weighed{};
    const float bound = bit_noise_bound * call_noise_;
    for (size_t c = 0; c < 2; ++c) {
        if (quality[c]->erased) continue;
        for (size_t b = 0; b < bits_per_word; ++b) {
            const float soft = soft_[size_t(slots[c])][b];
            const float tones = tones_[size_t(slots[c])][b];
            const float other = other_tone_power(soft, tones);
            weighed[c][b] = other > bound ? soft * bound / other : soft;
        }
    }
    std::array<std::array<float, selcall::symbol_count>, 3> metrics{};  // sum, direct, delayed
    int best = -1;
    for (int value = 0; value < selcall::symbol_count; ++value) {
        if (!allowed(value)) continue;
        const uint32_t word = receive_words[size_t(value)];
        for (size_t c = 0; c < 2; ++c) {
            float metric = 0.0f;
            for (size_t b = 0; b < bits_per_word; ++b)
                metric += (word >> b) & 1u ? weighed[c][b] : -weighed[c][b];
            metrics[1 + c][size_t(value)] = metric;
        }
        metrics[0][size_t(value)] = metrics[1][size_t(value)] + metrics[2][size_t(value)];
        if (best < 0 || metrics[0][size_t(value)] > metrics[0][size_t(best)]) best = value;
    }
    // How much more likely `best` is than the next valid word, by `which`.
    const auto lead = [&](size_t which) {
        float next = -1e30f;
        for (int value = 0; value < selcall::symbol_count; ++value) {
            if (value != best && allowed(value)) next = std::max(next, metrics[which][size_t(value)]);
        }
        return (metrics[which][size_t(best)] - next) * soft_gain_;
    };
    const auto reads = [&](size_t c) { return words[c] >= 0 && (words[c] & 0x7f) == best; };
    const float margin = lead(0);
    // The copies must also agree: each on its own must lean to the word
    // taken. Their errors are not independent (the same bit of a word tends
    // to be weak in both), so the sum overstates their evidence where one
    // copy passes with a wrong word and the other, failing, leans elsewhere:
    // that is how 4735 came out as 4749.
    const auto reads_other = [&](size_t c) { return words[c] >= 0 && !reads(c); };
    const bool copies_agree = lead(1) > -copy_tolerance && lead(2) > -copy_tolerance &&
                              !reads_other(0) && !reads_other(1);

    if (quality[0]->damaged != quality[1]->damaged) {
        // One copy came through a burst: the character rests on the other,
        // which must read it on its own, check and margin, whatever the
        // damaged copy says; a damaged copy that still holds a word may only
        // confirm what the clean one leans to.
        const size_t clean = quality[0]->damaged ? 1 : 0;
        if (reads(clean) && lead(1 + clean) >= lone_copy_margin) return best;
        const bool confirmed =
            !quality[1 - clean]->erased && copies_agree && margin >= character_margin;
        return confirmed ? best : -1;
    }
    if (words[0] >= 0 && words[0] == words[1] && allowed(words[0] & 0x7f)) {
        // Two copies that pass and agree are a reading unless their bits
        // are so weak that another word is nearly as likely: at the edge of
        // sensitivity both copies can carry the same double error (7897
        // came out as 1597 from two such copies).
        return reads(0) && margin >= agreeing_margin ? best : -1;
    }
    if (margin < character_margin) return -1;
    if (copies_agree) return best;

    // A disputed character needs a far larger margin, and is never taken
    // against a copy that reads another word clearly on its own: two clean
    // copies that disagree leave the character unknown.
    const bool outvoted = (reads_other(0) && lead(1) < -outvoted_lead) ||
                          (reads_other(1) && lead(2) < -outvoted_lead);
    return margin >= disputed_margin && !outvoted ? best : -1;
}

int ccir493_4_decoder::reject() {
    reset();
    return -1;
}

void ccir493_4_decoder::set_address_digits(const std::vector<int>& destination,
                                           const std::vector<int>& source) {
    const auto digits = [](const std::vector<int>& address) {
        const size_t groups = address.size() >= 3 ? 3 : 2;
        std::string text;
        for (size_t i = 0; i < groups; ++i) {
            char group[16];
            std::snprintf(group, sizeof group, "%02d", i < address.size() ? address[i] : 0);
            text += group;
        }
        return text;
    };
    call_.destination_address = digits(destination);
    call_.source_address = digits(source);
}

int ccir493_4_decoder::check_privacy_hash(const char* source, size_t length, int param_a,
                                          int param_b, unsigned char* first,
                                          unsigned char* second) {
    selcall::privacy_hash_values values;
    if (selcall::privacy_hash(source, length, param_a, param_b, values) != 0) return -1;
    if (first) *first = values.first;
    if (second) *second = values.second;
    return 0;
}

bool ccir493_4_decoder::hash_matches(const parse_state& p, int first, int second,
                                     bool report_match) {
    if (first < 0 || second < 0) {
        post(bus::log_level::warning, __LINE__, "error in signature bytes\n");
        return false;
    }
    const std::string source = raw_text(p.source);
    unsigned char expected_first = 0;
    unsigned char expected_second = 0;
    if (check_privacy_hash(source.data(), source.size(), selcall::privacy_hash_param_a,
                           selcall::privacy_hash_param_b, &expected_first, &expected_second) != 0) {
        bus::console_out_printf("DEBUG: Failed to encode privacy hash\n");
        return false;
    }
    if (expected_first != first || expected_second != second) {
        bus::console_out_printf("DEBUG: Signature check failed: %02d%02d != %02d%02d\n",
                                expected_first, expected_second, first, second);
        return false;
    }
    if (report_match)
        bus::console_out_printf("DEBUG: Signature OK: P1=%02d P2=%02d\n", first, second);
    return true;
}

void ccir493_4_decoder::read_status(ccir493_4_call& next) {
    std::array<int, 10> c{};
    for (size_t i = 0; i < c.size(); ++i) c[i] = character(status_first_field + int(i));
    static const char* const transceivers[] = {"Barrett", "Codan", "Unknown", "Unknown"};
    static const char* const antennas[] = {"BaseAntenna", "910Tuner", "911Tuner", "2019Tuner",
                                           "Unknown",     "Unknown",  "Unknown",  "Unknown"};
    static const int powers[] = {0, 125, 30, 10};

    // An unreadable field counts as -1 (all bits set in the packed byte).
    next.firmware_version = float((c[0] * 128) | c[1]) / 100.0f;
    next.rx_voltage = float(c[2] + 8) / 10.0f;
    next.tx_voltage = float(c[3] + 8) / 10.0f;
    next.signal = c[4];
    next.swr = float(c[5]) / 10.0f;
    next.transceiver = pick(transceivers, (c[6] >> 5) & 3);
    next.antenna = pick(antennas, (c[6] >> 2) & 7);
    next.power = powers[c[6] & 3];
    next.temperature = c[7] + 50;
    next.last_called_id = c[8] + c[9] * 100;

    bus::console_out_printf("DEBUG: firmware_version = %f\n", next.firmware_version);
    bus::console_out_printf("DEBUG: rx_voltage = %f\n", next.rx_voltage);
    bus::console_out_printf("DEBUG: tx_voltage = %f\n", next.tx_voltage);
    bus::console_out_printf("DEBUG: sig = %d\n", next.signal);
    bus::console_out_printf("DEBUG: swr = %f\n", next.swr);
    bus::console_out_printf("DEBUG: transceiver = %s\nantenna = %s\npower = %d\n",
                            next.transceiver.c_str(), next.antenna.c_str(), next.power);
    bus::console_out_printf("DEBUG: temp = %d\n", next.temperature);
    bus::console_out_printf("DEBUG: lastCalledId = %d\n", next.last_called_id);
}

bool ccir493_4_decoder::read_position(const parse_state& p, ccir493_4_call& next) {
    if (p.p1 < 0) {
        next.position_status = -1;
        bus::console_out_printf("DEBUG: bad word detected for GPS status byte\n");
        return false;
    }
    next.position_status = p.p1;
    int check = p.p1;
    for (int i = 0; i < position_symbols; ++i) {
        next.position_values[size_t(i)] = character(p.k + p.m + 4 + i);
        check ^= next.position_values[size_t(i)];
    }
    next.position_check = check;
    if (check != 0) {
        post(bus::log_level::warning, __LINE__, "GPS data parity error detected!\n");
        return false;
    }
    return true;
}

int ccir493_4_decoder::read_page_text(const parse_state& p, ccir493_4_call& next) {
    const int end = p.h - page_text_end_margin;
    int j = p.k + p.m + 4;
    for (; j < end; ++j) {
        int c = character(j);
        if (c == eos) break;
        if (c < 0) {
            post(bus::log_level::warning, __LINE__, "error in message character\n");
            c = unreadable_text_symbol;
        }
        if (int(next.page_text.size()) >= page_text_capacity) {
            post(bus::log_level::error, __LINE__,
                 "received invalid length message, truncating...\n");
            continue;
        }
        next.page_text.push_back(static_cast<char>(c + text_offset));
    }
    // Where the text ended: its 117, or the end of the text span.
    return j;
}

void ccir493_4_decoder::read_open_page_text(const parse_state& p, ccir493_4_call& next) {
    std::string text;
    // The first two characters are the direct words of P1 and P2.
    for (const int index : {p.k + p.m + 3, p.k + p.m + 4}) {
        const bool present = index >= 0 && index < direct_count_;
        const int32_t word = present ? direct_[size_t(index)] : -1;
        if (word < 0) {
            text.push_back(unreadable_open_text);
        } else {
            const int symbol = word & 0x7f;
            text.push_back(symbol == eos ? '\0' : static_cast<char>(symbol));
        }
    }
    // The rest is the unpaired tail: every slot in order.
    for (int slot = 1 + 2 * (p.k + p.m + 5);
         slot <= p.n && slot < word_slots && int(text.size()) < open_page_text_capacity; ++slot) {
        const int32_t word = words_[size_t(slot)];
        if (word < 0) {
            text.push_back(unreadable_open_text);
            continue;
        }
        const int symbol = word & 0x7f;
        if (symbol == eos) break;
        text.push_back(static_cast<char>(symbol));
    }
    // The text is read as a terminated string.
    next.page_text = text.substr(0, text.find('\0'));
    queue_line("MESSAGE : " + bus::escape_received(next.page_text));
}

int ccir493_4_decoder::parse_call() {
    parse_state p;
    p.n = std::clamp(write_index_ - 1, 0, word_slots - 1);

    std::string symbols;
    for (int slot = 0; slot < p.n; ++slot)
        symbols += std::to_string(words_[size_t(slot)] & 0x7f) + " ";
    queue_line(symbols);

    direct_.fill(0);
    delayed_.fill(0);
    direct_count_ = 0;
    delayed_count_ = 0;
    for (int slot = 1; slot <= p.n; ++slot) {
        // The end marker, and whatever a caller fed after it, are no words
        // of this call: they must not contradict the other copy of a
        // character.
        const bool after_end = marker_slot_ >= 0 && slot >= marker_slot_;
        const int32_t word = after_end ? int32_t(0x80000000u) : words_[size_t(slot)];
        if (slot % 2 == 1) {
            direct_[size_t(direct_count_++)] = word;
        } else {
            delayed_[size_t(delayed_count_++)] = word;
        }
    }
    p.h = p.n / 2;
    weigh_copies(p.n);

    if (bus::debug_enabled()) {
        // The words as received, for whoever debugs a call that reads wrong.
        const auto word = [](int w) {
            char text[8];
            std::snprintf(text, sizeof text, "%.03d ", w & 0x7f);
            return std::string(text);
        };
        {
            auto line = bus::console_out();
            line << "DEBUG: TL(noparity) = ";
            for (int j = 0; j < p.h && j < direct_count_; ++j)
                line << (direct_[size_t(j)] & 0x7f) << ' ';
        }
        {
            auto line = bus::console_out();
            line << "DEBUG: BL(noparity) = ";
            for (int j = 0; j < p.h && j < delayed_count_; ++j)
                line << (delayed_[size_t(j)] & 0x7f) << ' ';
        }
        auto line = bus::console_out();
        line << "DEBUG: start parsing: ";
        for (int j = 0; j + 2 < p.h; ++j) {
            if (j + 2 < delayed_count_ && delayed_[size_t(j + 2)] >= 0) {
                line << word(delayed_[size_t(j + 2)]);
            } else if (j < direct_count_ && direct_[size_t(j)] >= 0) {
                line << word(direct_[size_t(j)]);
            } else {
                line << "~~~ ";
            }
        }
    }

    // The call's first character is its format specifier: a phasing
    // sequence found one pair early (the two overlap) would otherwise read
    // the second copy of the format as an address character.
    if (character(0) != format_) return reject();

    // The standard and vendor calls write their addresses in digits.
    const bool digit_addresses = format_ == selective || format_ == test;
    // Destination, up to the category.
    for (int j = 1;; ++j) {
        const int c = character(j, digit_addresses);
        if (c < 0) return reject();
        if (in_stop_set(c)) {
            p.k = j - 1;
            p.category = c;
            break;
        }
        if (j > max_destination_length) {
            bus::console_out_printf("DEBUG: Max TO address length exeeded!\n");
            queue_line("Max TO address length exceeded.");
            return reject();
        }
        p.destination.push_back(c);
    }

    // Source, at most one character longer than the destination; that
    // character is the subtype when no stop symbol came first.
    for (int t = 0; t <= p.k; ++t) {
        // The character after the longest source may be any subtype.
        const int c = character(p.k + 2 + t, digit_addresses && t < p.k);
        if (c < 0) return reject();
        if (in_stop_set(c) || t == p.k) {
            p.m = t;
            p.subtype = c;
            break;
        }
        p.source.push_back(c);
    }
    subtype_ = p.subtype;
    queue_line("SUBTYPE " + std::to_string(p.subtype));

    p.p1 = character(p.k + p.m + 3);
    p.p2 = character(p.k + p.m + 4);

    ccir493_4_call next = call_;
    next.category = p.category;
    next.closing = eos;
    next.page_text.clear();
    bool raw_addresses = false;

    if (format_ == selective) {
        switch (p.subtype) {
            case status_request:
                // A request is sent twice and closed by its end of sequence:
                // a selective call whose 117 reads as 103 has neither.
                if (p.p1 != p.subtype || p.p2 != eos) return reject();
                next.kind = kind::status_request;
                queue_line("OPEN STATUS REQUEST");
                break;
            case status_response:
                next.kind = kind::status_response;
                queue_line("OPEN STATUS RESPONSE");
                read_status(next);
                break;
            case open_page:
                next.kind = kind::open_page;
                queue_line("OPEN PAGE CALL");
                read_open_page_text(p, next);
                break;
            case eos:
                next.kind = kind::selective;
                queue_line("SELECTIVE CALL");
                break;
            case position:
                next.kind = kind::position;
                queue_line("GPS DATA");
                if (!read_position(p, next)) return reject();
                break;
            case emergency_position:
                next.kind = kind::emergency_position;
                queue_line("EMERGENCY CALL");
                queue_line("GPS DATA");
                if (!read_position(p, next)) return reject();
                break;
            case position_request:
                if (p.p1 != p.subtype || p.p2 != eos) return reject();
                next.kind = kind::position_request;
                queue_line("LOCATION REQUEST");
                break;
            default:
                return reject();
        }
    } else if (format_ == test || format_ == own_test) {
        raw_addresses = format_ == own_test;
        if (p.subtype == eos) {
            next.kind = format_;
            if (format_ == own_test && !hash_matches(p, p.p1, p.p2, false)) return reject();
        } else if (p.subtype == page_marker && p.p1 == routine) {
            next.kind = kind::page;
            next.closing = page_marker;
            const int end = read_page_text(p, next);
            if (!hash_matches(p, character(end + 1), character(end + 2), false)) return reject();
        } else if (p.subtype == page_marker && p.p1 == ack_marker) {
            next.kind = kind::page_ack;
            next.closing = page_marker;
        } else {
            return reject();
        }
    } else if (format_ == own_selective) {
        raw_addresses = true;
        next.kind = kind::own_selective;
        if (!hash_matches(p, p.p1, p.p2, true)) return reject();
        queue_line("QUENDAR SELECTIVE CALL");
    } else {
        return reject();
    }

    call_ = std::move(next);
    if (raw_addresses) {
        call_.destination_address = raw_text(p.destination);
        call_.source_address = raw_text(p.source);
    } else {
        set_address_digits(p.destination, p.source);
    }
    reset();
    return 1;
}
