// ALE receiver in white noise: word decode rate and wrong words against
// SNR, whole calls recognised, carrier offsets, false words in pure noise
// and in word slots the receiver follows, and speed.
//
//   ale_demod_bench [--seed N] [--words N] [--calls N] [--addresses N]
//                   [--joins N] [--noise-minutes M] [--held-slots N]
//                   [--word-snr FROM:TO] [--call-snr FROM:TO] [--only LIST]
//                   [--address-joins N] [--joins-per-address N] ...
//                   (--help lists them all)
//   ale_demod_bench --only address-sweep [--sweep-snr LIST] [--threads N]
//
// Every run draws a fresh seed and prints it; --seed N draws that run again.
// The called and calling addresses of the calls are drawn from the seed too
// (printed), so that no figure rests on one address: a few words read as
// another word out of step where they repeat, and those are not known in
// advance.
// Each section and each SNR point takes its own stream of that seed, so a
// point run alone (--only, --word-snr) sees the audio it sees in the whole
// table, and two builds run with one seed see the same noisy audio.
//
// SNR is the signal power (measured on the modulated audio) over the noise
// power in a 3 kHz bandwidth; the noise is white Gaussian at 8000 samples
// per second, so its power in 3 kHz is 3/4 of its variance. Every stretch
// starts after a random number of noise samples (random symbol timing) and
// is fed to work() in the modem's 80-sample blocks, with reset_message()
// after each end, as the modem does. Every stretch is heard twice: back to
// back by one decoder that has followed the transmissions before it, and
// by a fresh decoder that has heard only the noise in front of it, as a
// scanning receiver that has just arrived on the channel hears it.
//
//  - words: transmissions of ten DATA and REP words with random
//    characters (no word type that starts a call report or an AQC-ALE
//    message, so every word stays in the buffer to be counted), by default
//    from -10 to 0 dB. A word counts when the receiver put exactly that
//    word into its buffer; any other word is wrong. "first" counts the
//    transmissions whose first word was found. The SNR at which 50 % and
//    90 % of the words come through is interpolated between the points.
//  - offsets: the word test at -5 and -7 dB with the whole signal moved by
//    60 and 80 Hz (single sideband, as a mistuned receiver hears it).
//  - calls: "TO <called> ... TIS <caller>" from the encoder, as a short
//    call (three TO words) and as a scanning call (ten scanning words more),
//    the calls of a point taking the drawn address pairs in turn. A call
//    counts when a record came out with exactly the called address, the
//    caller and the TIS call type. A record of the caller alone (TIS, no
//    called address: every TO word lost, what a sounding gives) is the
//    call's end heard and counted apart; any other record is wrong, and so
//    is every word heard that the call did not send. "worst" is the rate of
//    the pair that fared worst.
//  - joins: scanning calls joined three to eight words in by a fresh
//    decoder, as a scanning receiver comes onto the channel in the middle
//    of one, at -7, -5 and -3 dB.
//  - address-joins: scanning calls to many addresses drawn from the seed
//    (1,000 by default, three characters each), each joined by a fresh
//    decoder at +30, +10, 0, -3, -5 and -7 dB: the rare address whose
//    words read out of step at strong signal shows here, where 20 pairs
//    would not show it. Joins lost at 0 dB or more are listed.
//  - address-calls: short and scanning calls between pairs of addresses of
//    1 to 15 characters (24 pairs) at -9, -8 and -7 dB: the addresses of
//    several words, whose lost words the three-character calls never
//    meet. Every wrong record is listed with the words the receiver
//    buffered for it ("lost" for a slot without a word).
//  - address-sweep (only when named in --only): every three-character
//    called address of capitals and digits, all 46,656, each in a scanning
//    call from a caller drawn for it and joined once 3 to 8 words in by a
//    fresh decoder, at +10 dB unless --sweep-snr says otherwise, on every
//    core. A word that reads as another word out of step where it repeats
//    belongs to a few addresses only; this is the whole input space of the
//    called address. Every lost join is listed with its addresses.
//  - noise: minutes of pure noise; every word is a false word.
//  - held: a clear TO word followed by noise, over and over: the receiver
//    follows the word's slots until the transmission ends, and reads each
//    slot with the smaller margins of a followed slot. Every other word is
//    a false word.

#include <complex>
// liquid.h picks std::complex when <complex> comes first.
#include <liquid/liquid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "in_noise.h"

namespace {

constexpr int block = 80;
constexpr int words_per_transmission = 10;
constexpr double tag_hz = 7102000.0;

std::vector<float> audio_of(mil_std_188_141a_encoder& enc) {
    std::vector<float> out;
    std::vector<float> chunk(8000);
    while (const int n = enc.work(chunk.data(), static_cast<int>(chunk.size()))) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

std::vector<float> modulate(const std::vector<int>& words) {
    mil_std_188_141a_encoder enc;
    for (const int w : words) enc.tx_words.push_back({w, false});
    return audio_of(enc);
}

// A call's two addresses: the called station's and the caller's.
struct address_pair {
    std::string to;
    std::string from;
};

// `count` pairs of different addresses of capitals and digits, each of
// `shortest` to `longest` characters (three unless asked).
std::vector<address_pair> draw_addresses(int count, std::mt19937 rng, int shortest = 3, int longest = 3) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto address = [&] {
        // A fixed length draws no length, so the three-character draws of
        // a seed stay those of earlier runs.
        const int length =
            shortest == longest ? shortest : shortest + static_cast<int>(rng() % static_cast<unsigned>(longest - shortest + 1));
        std::string a;
        for (int i = 0; i < length; ++i) a += alphabet[rng() % 36];
        return a;
    };
    std::vector<address_pair> pairs;
    while (static_cast<int>(pairs.size()) < count) {
        address_pair p{address(), address()};
        if (p.to != p.from) pairs.push_back(p);
    }
    return pairs;
}

// A call as audio and the words it sends.
struct call_audio {
    address_pair addresses;
    std::vector<float> audio;
    std::vector<std::uint32_t> words;
};

call_audio call(int scan_words, const address_pair& addresses) {
    mil_std_188_141a_encoder enc;
    enc.encode_ale_call_probe(scan_words, ale::TIS, addresses.to, addresses.from, 0, 0, 0, false, 0, 0, false,
                              false, 0, false, false, 0, 0, false, false, 0);
    call_audio c{addresses, {}, {}};
    for (const auto& e : enc.tx_words) c.words.push_back(static_cast<std::uint32_t>(e.value) & 0xFFFFFF);
    c.audio = audio_of(enc);
    return c;
}

double power_of(const std::vector<float>& audio) {
    double sum = 0;
    for (const float x : audio) sum += static_cast<double>(x) * x;
    return sum / static_cast<double>(audio.size());
}

// The audio moved up by `hz`: its analytic signal (negative frequencies
// removed by a transform over the whole stretch) turned by the offset.
std::vector<float> shifted(const std::vector<float>& audio, double hz) {
    const unsigned n = static_cast<unsigned>(audio.size());
    std::vector<std::complex<float>> time(n), spectrum(n);
    for (unsigned i = 0; i < n; ++i) time[i] = audio[i];
    fft_run(n, time.data(), spectrum.data(), LIQUID_FFT_FORWARD, 0);
    for (unsigned k = 1; k < n; ++k) spectrum[k] *= k < (n + 1) / 2 ? 2.0f : (2 * k == n ? 1.0f : 0.0f);
    fft_run(n, spectrum.data(), time.data(), LIQUID_FFT_BACKWARD, 0);
    std::vector<float> out(n);
    for (unsigned i = 0; i < n; ++i) {
        const double phase = 2.0 * M_PI * hz * i / ale::sample_rate;
        out[i] = static_cast<float>((time[i] * std::complex<float>(std::cos(phase), std::sin(phase))).real() / n);
    }
    return out;
}

double sigma_for(double signal_power, double snr_db) {
    return std::sqrt(signal_power / (0.75 * std::pow(10.0, snr_db / 10.0)));
}

// CPU time of this thread: the speed figures stay those of the decoder on
// one core however loaded the machine is.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the decoder over audio as the modem does, timing only the decoder,
// and keeps every word it buffered and every record it gave.
struct timed_receiver {
    void run(const std::vector<float>& audio) {
        tags.resize(std::max(tags.size(), audio.size()), tag_hz);
        for (std::size_t at = 0; at < audio.size(); at += block) {
            const int n = static_cast<int>(std::min<std::size_t>(block, audio.size() - at));
            const std::size_t before = dec.rx_word_buffer_.size();
            const double t0 = thread_seconds();
            const int result = dec.work(audio.data() + at, tags.data() + at, n);
            seconds += thread_seconds() - t0;
            samples += n;
            // A closed transmission empties the buffer; its words were
            // taken block by block before.
            for (std::size_t i = before; i < dec.rx_word_buffer_.size(); ++i) {
                const std::uint64_t e = dec.rx_word_buffer_[i];
                if (e != ale::lost_word_marker) words.push_back(static_cast<std::uint32_t>(e));
                heard += (heard.empty() ? "" : ", ") + entry_text(e);
            }
            if (result == 1) records.insert(records.end(), dec.rx_messages.begin(), dec.rx_messages.end());
            if (result == 1 || result == -1) dec.reset_message();
        }
    }

    // "TO 1GV", "lost" (a slot without a word), or the word in hexadecimal
    // where it holds a character that is not printable.
    static std::string entry_text(std::uint64_t entry) {
        if (entry == ale::lost_word_marker) return "lost";
        static const char* const type_names[] = {"DATA", "THRU", "TO", "TWAS", "FROM", "TIS", "CMD", "REP"};
        const auto word = static_cast<std::uint32_t>(entry) & 0xFFFFFF;
        std::string chars;
        for (int i = 0; i < 3; ++i) {
            const char c = ale::char_of(word, i);
            if (c < 0x20 || c > 0x7E) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%06x", word);
                return hex;
            }
            chars += c;
        }
        return std::string(type_names[ale::type_of(word)]) + " " + chars;
    }

    mil_std_188_141a_decoder dec;
    std::vector<double> tags;
    std::vector<std::uint32_t> words;
    std::string heard;  // every entry buffered, lost slots included, until cleared
    std::vector<ale_message> records;
    double seconds = 0;
    long long samples = 0;
};

struct word_score {
    int sent = 0;
    int decoded = 0;
    int wrong = 0;
    int transmissions = 0;
    int first = 0;  // transmissions whose first word was found
};

// One stretch heard back to back and by a fresh decoder.
template <typename score>
struct both {
    score back_to_back;
    score fresh;
};

// Every wrong word heard, with the transmission or call it was heard in,
// to print at the end of the run; the sweep's threads add to it too.
std::vector<std::string> wrong_words_heard;
std::mutex heard_lists_lock;

void note_heard(std::vector<std::string>& list, std::string line) {
    const std::lock_guard<std::mutex> lock(heard_lists_lock);
    list.push_back(std::move(line));
}

void count_words(const std::vector<int>& sent, std::vector<std::uint32_t> heard, word_score& score) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto found = std::find(heard.begin(), heard.end(), static_cast<std::uint32_t>(sent[i]));
        if (found == heard.end()) continue;
        ++score.decoded;
        if (i == 0) ++score.first;
        heard.erase(found);
    }
    score.wrong += static_cast<int>(heard.size());
    for (const std::uint32_t w : heard) {
        char line[64];
        std::snprintf(line, sizeof line, "%06x in a transmission of words from %06x", w,
                      static_cast<unsigned>(sent[0]));
        note_heard(wrong_words_heard, line);
    }
    score.sent += static_cast<int>(sent.size());
    ++score.transmissions;
}

both<word_score> word_point(double snr_db, double offset_hz, int words_per_point, std::mt19937 rng,
                            timed_receiver& rx) {
    both<word_score> score;
    while (score.back_to_back.sent < words_per_point) {
        std::vector<int> words;
        for (int i = 0; i < words_per_transmission; ++i) {
            words.push_back((i % 2 ? ale::REP : ale::DATA) << 21 | static_cast<int>(rng() & 0x1FFFFF));
        }
        std::vector<float> signal = modulate(words);
        const double power = power_of(signal);
        if (offset_hz != 0) signal = shifted(signal, offset_hz);
        const std::vector<float> audio = ale_test::in_noise(signal, sigma_for(power, snr_db), rng);
        rx.words.clear();
        rx.heard.clear();
        rx.run(audio);
        count_words(words, rx.words, score.back_to_back);
        timed_receiver fresh;
        fresh.run(audio);
        count_words(words, fresh.words, score.fresh);
    }
    return score;
}

struct call_score {
    int calls = 0;
    int recognised = 0;
    int caller_only = 0;
    int wrong = 0;
    int wrong_words = 0;
    std::vector<int> recognised_by_pair;  // and the calls, per address pair
    std::vector<int> calls_by_pair;
    double seconds = 0;  // the decoder's time, and the samples it took
    long long samples = 0;

    // The rate of the pair that fared worst, in percent.
    double worst() const {
        double worst = 100.0;
        for (std::size_t i = 0; i < calls_by_pair.size(); ++i) {
            if (calls_by_pair[i] > 0) worst = std::min(worst, 100.0 * recognised_by_pair[i] / calls_by_pair[i]);
        }
        return worst;
    }
};


// Every wrong record, with the call it came from and where in the run.
std::vector<std::string> wrong_records_heard;

std::string record_text(const ale_message& m) {
    std::string text = "TO [";
    for (std::size_t i = 0; i < m.to_addresses.size(); ++i) text += (i ? " " : "") + m.to_addresses[i];
    return text + "] " + (m.from_address_type.empty() ? "?" : m.from_address_type) + " [" + m.from_address + "]";
}

// What one receiver made of one call of pair `pair`; `where` names the
// point and the receiver in the lists of wrong words and records.
void count_call(const call_audio& sent, std::size_t pair, const timed_receiver& rx, call_score& score,
                const std::string& where) {
    if (score.calls_by_pair.size() <= pair) {
        score.calls_by_pair.resize(pair + 1);
        score.recognised_by_pair.resize(pair + 1);
    }
    ++score.calls;
    ++score.calls_by_pair[pair];
    bool heard = false;
    for (const ale_message& m : rx.records) {
        const bool right = m.to_addresses == std::vector<std::string>{sent.addresses.to} &&
                           m.from_address == sent.addresses.from && m.call_type == ale::TIS;
        const bool caller_only =
            m.to_addresses.empty() && m.from_address == sent.addresses.from && m.call_type == ale::TIS;
        if (right && !heard) {
            heard = true;
            ++score.recognised;
            ++score.recognised_by_pair[pair];
        } else if (caller_only) {
            ++score.caller_only;
        } else if (!right) {
            ++score.wrong;
            note_heard(wrong_records_heard, record_text(m) + " from a call " + sent.addresses.from + ">" +
                                                sent.addresses.to + " (" + where + "), heard: " + rx.heard);
        }
    }
    for (const std::uint32_t w : rx.words) {
        if (std::find(sent.words.begin(), sent.words.end(), w) != sent.words.end()) continue;
        ++score.wrong_words;
        char word[16];
        std::snprintf(word, sizeof word, "%06x", w);
        note_heard(wrong_words_heard, std::string(word) + " in a call " + sent.addresses.from + ">" +
                                          sent.addresses.to + (where.empty() ? "" : " (" + where + ")"));
    }
}

// Calls of the pairs in turn, `calls` in all; `where` names the point.
both<call_score> call_point(const std::vector<call_audio>& signals, double snr_db, int calls, std::mt19937 rng,
                            timed_receiver& rx, const std::string& where = "") {
    both<call_score> score;
    for (int i = 0; i < calls; ++i) {
        const std::size_t pair = static_cast<std::size_t>(i) % signals.size();
        const call_audio& sent = signals[pair];
        const std::vector<float> audio =
            ale_test::in_noise(sent.audio, sigma_for(power_of(sent.audio), snr_db), rng);
        rx.records.clear();
        rx.words.clear();
        rx.heard.clear();
        const double seconds_before = rx.seconds;
        const long long samples_before = rx.samples;
        rx.run(audio);
        count_call(sent, pair, rx, score.back_to_back, where.empty() ? where : where + " back to back");
        score.back_to_back.seconds += rx.seconds - seconds_before;
        score.back_to_back.samples += rx.samples - samples_before;
        timed_receiver fresh;
        fresh.run(audio);
        count_call(sent, pair, fresh, score.fresh, where.empty() ? where : where + " fresh");
        score.fresh.seconds += fresh.seconds;
        score.fresh.samples += fresh.samples;
    }
    return score;
}

// A scanning call of pair `pair` joined three to eight words in by a fresh
// decoder; true when the call was heard.
bool join(const call_audio& sent, std::size_t pair, double snr_db, std::mt19937& rng, call_score& score,
          const std::string& where = "") {
    const std::size_t cut = 3 * ale::samples_per_word + rng() % (5 * ale::samples_per_word);
    const std::vector<float> rest(sent.audio.begin() + static_cast<std::ptrdiff_t>(cut), sent.audio.end());
    const std::vector<float> audio = ale_test::in_noise(rest, sigma_for(power_of(sent.audio), snr_db), rng);
    timed_receiver fresh;
    fresh.run(audio);
    const int heard_before = score.recognised;
    count_call(sent, pair, fresh, score, where);
    score.seconds += fresh.seconds;
    score.samples += fresh.samples;
    return score.recognised > heard_before;
}

// Scanning calls of the pairs in turn joined by a fresh decoder.
call_score join_point(const std::vector<call_audio>& signals, double snr_db, int joins, std::mt19937 rng) {
    call_score score;
    for (int i = 0; i < joins; ++i) {
        const std::size_t pair = static_cast<std::size_t>(i) % signals.size();
        join(signals[pair], pair, snr_db, rng, score);
    }
    return score;
}

double speed(double seconds, long long samples) { return seconds > 0 ? samples / seconds / ale::sample_rate : 0; }

double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// "decoded  rate  first  wrong" of one word score.
void print_words(const word_score& s) {
    std::printf("  %7d  %5.1f %%  %5.1f %%  %5d", s.decoded, percent(s.decoded, s.sent),
                percent(s.first, s.transmissions), s.wrong);
}

// The streams of one run: section `section`, point `point` of the seed.
std::mt19937 stream(std::uint32_t seed, std::uint32_t section, std::int64_t point = 0) {
    std::seed_seq seq{seed, section, static_cast<std::uint32_t>(point + 100000)};
    return std::mt19937(seq);
}

enum section : std::uint32_t {
    words_section = 1,
    offsets_section,
    calls_section,
    noise_section,
    held_section,
    addresses_section,
    joins_section,
    address_joins_section,
    address_join_pairs_section,
    address_calls_section,
    address_call_pairs_section,
    address_sweep_section
};

// The SNR at which the rate first reaches `percent_wanted`, interpolated
// between the points; NaN when no point reaches it, -inf when the first one
// already does.
double snr_at(const std::vector<std::pair<double, double>>& curve, double percent_wanted) {
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i].second < percent_wanted) continue;
        if (i == 0) return -INFINITY;
        const auto [x0, y0] = curve[i - 1];
        const auto [x1, y1] = curve[i];
        return x0 + (x1 - x0) * (percent_wanted - y0) / (y1 - y0);
    }
    return NAN;
}

// Clear TO words in noise, each followed by the slots the receiver holds
// for the rest of its transmission; returns the false words.
struct held_score {
    long long slots = 0;   // word slots read while the receiver held the transmission's timing
    long long false_words = 0;
    int words = 0;         // clear words heard (each holds the following slots)
};

held_score held_slots(long long slots_wanted, std::mt19937 rng, timed_receiver& rx) {
    const int word = ale::TO << 21 | 'A' << 14 | 'B' << 7 | 'C';
    const std::vector<float> clear = modulate({word});
    const double sigma = sigma_for(power_of(clear), 10.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    held_score score;
    std::vector<float> audio;
    while (score.slots < slots_wanted) {
        // Noise, the word, then noise for longer than the receiver holds.
        const std::size_t lead = 200 + rng() % ale::samples_per_word;
        audio.assign(lead + clear.size() + 5 * ale::samples_per_word, 0.0f);
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const double s = i >= lead && i - lead < clear.size() ? clear[i - lead] : 0.0;
            audio[i] = static_cast<float>(s + sigma * gauss(rng));
        }
        rx.tags.resize(std::max(rx.tags.size(), audio.size()), tag_hz);
        long long decided = -1;
        for (std::size_t at = 0; at < audio.size(); at += block) {
            const int n = static_cast<int>(std::min<std::size_t>(block, audio.size() - at));
            const std::size_t before = rx.dec.rx_word_buffer_.size();
            const double t0 = thread_seconds();
            const int result = rx.dec.work(audio.data() + at, rx.tags.data() + at, n);
            rx.seconds += thread_seconds() - t0;
            rx.samples += n;
            for (std::size_t i = before; i < rx.dec.rx_word_buffer_.size(); ++i) {
                const std::uint64_t e = rx.dec.rx_word_buffer_[i];
                if (e == ale::lost_word_marker) continue;
                if (static_cast<std::uint32_t>(e & 0xFFFFFF) == static_cast<std::uint32_t>(word) && decided < 0) {
                    decided = static_cast<long long>(at) + n;
                    ++score.words;
                } else {
                    ++score.false_words;
                }
            }
            if (result == -1 && decided >= 0) {
                // The end comes when the last held slot's window has passed.
                const long long held = std::llround(static_cast<double>(static_cast<long long>(at) + n - decided) /
                                                    ale::samples_per_word);
                score.slots += held;
                decided = -1;
            }
            if (result == 1 || result == -1) rx.dec.reset_message();
        }
    }
    return score;
}

const char usage[] =
    "usage: ale_demod_bench [--seed N] [--words N] [--calls N] [--addresses N] [--joins N]\n"
    "                       [--noise-minutes M] [--held-slots N] [--word-snr FROM:TO] [--call-snr FROM:TO]\n"
    "                       [--only LIST] [--address-joins N] [--joins-per-address N]\n"
    "                       [--address-join-snr LIST] [--address-join-length FROM:TO] [--address-call-pairs N]\n"
    "                       [--address-calls N] [--address-call-snr LIST] [--address-call-length FROM:TO]\n"
    "                       [--list-addresses] [--sweep-snr LIST] [--threads N]\n"
    "  --seed N           the run's seed (default: a fresh one, printed)\n"
    "  --words N          words per SNR point (default 2000)\n"
    "  --calls N          calls per SNR point (default 200)\n"
    "  --addresses N      address pairs the calls take in turn (default 20)\n"
    "  --joins N          joined scanning calls per SNR point (default 500)\n"
    "  --noise-minutes M  minutes of pure noise (default 10)\n"
    "  --held-slots N     noise slots read with a transmission's timing held (default 100000)\n"
    "  --word-snr FROM:TO the word test's SNR points, 0.5 dB apart (default -10:0)\n"
    "  --call-snr FROM:TO the call test's SNR points, 1 dB apart (default -9:10)\n"
    "  --only LIST        sections to run, comma-separated: words, offsets, calls, joins, noise, held,\n"
    "                     address-joins, address-calls, address-sweep (this one runs only when named)\n"
    "  --address-joins N  called addresses of the address-joins section (default 1000)\n"
    "  --joins-per-address N  joins of each of them per SNR point (default 1)\n"
    "  --address-join-snr LIST  its SNR points in dB, comma-separated (default 30,10,0,-3,-5,-7)\n"
    "  --address-join-length FROM:TO  length of its addresses in characters (default 3:3)\n"
    "  --address-call-pairs N  address pairs of the address-calls section (default 24)\n"
    "  --address-calls N  its calls per SNR point, short and scanning each (default 1200)\n"
    "  --address-call-snr LIST  its SNR points in dB, comma-separated (default -9,-8,-7)\n"
    "  --address-call-length FROM:TO  length of its addresses in characters (default 1:15)\n"
    "  --list-addresses   print every address drawn for the address-joins section\n"
    "  --sweep-snr LIST   the address sweep's SNR points in dB, comma-separated (default 10)\n"
    "  --threads N        threads of the address sweep (default: one per core)\n";

bool number_option(int argc, char** argv, int& i, double& value) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "ale_demod_bench: %s needs a value\n%s", argv[i], usage);
        return false;
    }
    char* end = nullptr;
    value = std::strtod(argv[i + 1], &end);
    if (end == argv[i + 1] || *end != '\0' || !std::isfinite(value) || value < 0) {
        std::fprintf(stderr, "ale_demod_bench: %s wants a number, not \"%s\"\n%s", argv[i], argv[i + 1], usage);
        return false;
    }
    ++i;
    return true;
}

// "-9,-8,-7": whole or fractional dB between -30 and +40.
bool snr_list_option(const char* text, std::vector<double>& points) {
    points.clear();
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        char* end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !(value >= -30 && value <= 40)) return false;
        points.push_back(value);
    }
    return !points.empty();
}

// "1:15": address lengths from 1 to 15 characters.
bool length_option(const char* text, int& shortest, int& longest) {
    char tail = 0;
    return std::sscanf(text, "%d:%d%c", &shortest, &longest, &tail) == 2 && shortest >= 1 && shortest <= longest &&
           longest <= 15;
}

// What the whole run heard wrong, and the records of a caller alone.
struct run_totals {
    int wrong_words = 0;
    int wrong_records = 0;
    int caller_only_records = 0;
};

void print_call_table_head() {
    std::printf("back to back | fresh decoder after noise; \"caller\": records of the caller alone, "
                "\"wrong\": wrong records / wrong words\n");
    std::printf("SNR (dB, 3 kHz)    short  worst caller wrong     scanning  worst caller wrong     |    "
                "short  worst caller wrong     scanning  worst caller wrong\n");
}

// One point of short calls `a` and scanning calls `b`: for each the rate,
// the worst pair's rate, records of the caller alone, wrong records /
// wrong words, back to back and fresh.
void print_call_row(double snr_db, const both<call_score>& a, const both<call_score>& b, run_totals& totals) {
    std::printf("%+15g", snr_db);
    for (const call_score* c : {&a.back_to_back, &b.back_to_back, &a.fresh, &b.fresh}) {
        std::printf("  %5.1f %%  %5.1f %%  %5d %3d/%-4d", percent(c->recognised, c->calls), c->worst(),
                    c->caller_only, c->wrong, c->wrong_words);
        if (c == &b.back_to_back) std::printf("  |");
        totals.wrong_records += c->wrong;
        totals.wrong_words += c->wrong_words;
        totals.caller_only_records += c->caller_only;
    }
    std::printf("\n");
}

std::string lengths_text(int shortest, int longest) {
    return shortest == longest ? std::to_string(shortest)
                               : std::to_string(shortest) + " to " + std::to_string(longest);
}

std::string db_text(double snr_db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+g dB", snr_db);
    return text;
}

// The three-character address number `index` (0 to 46,655) of capitals
// and digits.
std::string address_number(int index) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string a(3, ' ');
    for (int i = 2; i >= 0; --i, index /= 36) a[static_cast<std::size_t>(i)] = alphabet[index % 36];
    return a;
}

constexpr int three_character_addresses = 36 * 36 * 36;

// The joins of the address sweep, and the lost ones by address number.
struct sweep_score {
    call_score joins;
    std::vector<std::pair<int, std::string>> lost;
};

// Every three-character called address, each in a scanning call from a
// caller drawn from its own stream of the seed, joined once by a fresh
// decoder at `snr_db`, on `threads` threads taking the addresses in turn.
// Each address's draws come from its number, so the figures do not depend
// on how the threads shared the work.
sweep_score sweep_addresses(std::uint32_t seed, std::uint32_t section, double snr_db, unsigned threads) {
    std::atomic<int> next{0};
    std::vector<sweep_score> parts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            sweep_score& part = parts[t];
            for (int i = next++; i < three_character_addresses; i = next++) {
                std::mt19937 rng = stream(seed, section, static_cast<std::int64_t>(i) * 100 + std::lround(snr_db));
                address_pair p{address_number(i), ""};
                do {
                    p.from = draw_addresses(1, std::mt19937(rng()))[0].from;
                } while (p.from == p.to);
                if (!join(call(10, p), 0, snr_db, rng, part.joins, "sweep " + db_text(snr_db))) {
                    part.lost.emplace_back(i, p.from + ">" + p.to);
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    sweep_score all;
    for (const sweep_score& part : parts) {
        all.joins.calls += part.joins.calls;
        all.joins.recognised += part.joins.recognised;
        all.joins.caller_only += part.joins.caller_only;
        all.joins.wrong += part.joins.wrong;
        all.joins.wrong_words += part.joins.wrong_words;
        all.joins.seconds += part.joins.seconds;
        all.joins.samples += part.joins.samples;
        all.lost.insert(all.lost.end(), part.lost.begin(), part.lost.end());
    }
    std::sort(all.lost.begin(), all.lost.end());
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t seed = std::random_device{}();
    int words_per_point = 2000;
    int calls_per_point = 200;
    int address_pairs = 20;
    int call_snr_from = -9;
    int call_snr_to = 10;
    int joins_per_point = 500;
    double noise_minutes = 10.0;
    long long slots_wanted = 100000;
    double word_snr_from = -10;
    double word_snr_to = 0;
    int address_joins = 1000;
    int joins_per_address = 1;
    std::vector<double> address_join_snr{30, 10, 0, -3, -5, -7};
    int join_length_from = 3;
    int join_length_to = 3;
    int address_call_pairs = 24;
    int address_calls = 1200;
    std::vector<double> address_call_snr{-9, -8, -7};
    int call_length_from = 1;
    int call_length_to = 15;
    bool list_addresses = false;
    std::vector<double> sweep_snr{10};
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::set<std::string> only;
    const std::set<std::string> sections{"words", "offsets",       "calls",         "joins",        "noise",
                                         "held",  "address-joins", "address-calls", "address-sweep"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        double value = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--call-snr") {
            if (i + 1 >= argc || std::sscanf(argv[i + 1], "%d:%d", &call_snr_from, &call_snr_to) != 2 ||
                call_snr_from > call_snr_to || call_snr_from < -30 || call_snr_to > 30) {
                std::fprintf(stderr, "ale_demod_bench: --call-snr wants FROM:TO in whole dB\n%s", usage);
                return 2;
            }
            ++i;
        } else if (arg == "--only" || arg == "--word-snr") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ale_demod_bench: %s needs a value\n%s", argv[i], usage);
                return 2;
            }
            const std::string text = argv[++i];
            if (arg == "--word-snr") {
                char* end = nullptr;
                word_snr_from = std::strtod(text.c_str(), &end);
                const bool colon = *end == ':';
                const char* rest = colon ? end + 1 : end;
                word_snr_to = std::strtod(rest, &end);
                if (!colon || *end != '\0' || !(word_snr_from <= word_snr_to)) {
                    std::fprintf(stderr, "ale_demod_bench: --word-snr wants FROM:TO, not \"%s\"\n%s", text.c_str(),
                                 usage);
                    return 2;
                }
                continue;
            }
            std::stringstream list(text);
            for (std::string name; std::getline(list, name, ',');) {
                if (!sections.count(name)) {
                    std::fprintf(stderr, "ale_demod_bench: no section \"%s\"\n%s", name.c_str(), usage);
                    return 2;
                }
                only.insert(name);
            }
        } else if (arg == "--list-addresses") {
            list_addresses = true;
        } else if (arg == "--address-join-snr" || arg == "--address-call-snr" || arg == "--sweep-snr") {
            std::vector<double>& points = arg == "--address-join-snr"   ? address_join_snr
                                          : arg == "--address-call-snr" ? address_call_snr
                                                                        : sweep_snr;
            if (i + 1 >= argc || !snr_list_option(argv[i + 1], points)) {
                std::fprintf(stderr, "ale_demod_bench: %s wants a comma-separated list of dB\n%s", argv[i], usage);
                return 2;
            }
            ++i;
        } else if (arg == "--address-join-length" || arg == "--address-call-length") {
            const bool joins = arg == "--address-join-length";
            if (i + 1 >= argc || !length_option(argv[i + 1], joins ? join_length_from : call_length_from,
                                                joins ? join_length_to : call_length_to)) {
                std::fprintf(stderr, "ale_demod_bench: %s wants FROM:TO characters, 1 to 15\n%s", argv[i], usage);
                return 2;
            }
            ++i;
        } else if (arg == "--threads") {
            if (!number_option(argc, argv, i, value)) return 2;
            threads = static_cast<unsigned>(std::clamp(value, 1.0, 256.0));
        } else if (arg == "--address-joins" || arg == "--joins-per-address" || arg == "--address-call-pairs" ||
                   arg == "--address-calls") {
            if (!number_option(argc, argv, i, value)) return 2;
            const int n = static_cast<int>(std::min(value, 1e6));
            if (arg == "--address-joins") address_joins = n;
            if (arg == "--joins-per-address") joins_per_address = std::max(1, n);
            if (arg == "--address-call-pairs") address_call_pairs = std::clamp(n, 1, 10000);
            if (arg == "--address-calls") address_calls = std::max(1, n);
        } else if (arg == "--seed" || arg == "--words" || arg == "--calls" || arg == "--addresses" ||
                   arg == "--joins" || arg == "--noise-minutes" || arg == "--held-slots") {
            if (!number_option(argc, argv, i, value)) return 2;
            if (arg == "--seed") seed = static_cast<std::uint32_t>(value);
            if (arg == "--words") words_per_point = std::max(words_per_transmission, static_cast<int>(value));
            if (arg == "--calls") calls_per_point = std::max(1, static_cast<int>(value));
            if (arg == "--addresses") address_pairs = std::clamp(static_cast<int>(value), 1, 10000);
            if (arg == "--joins") joins_per_point = static_cast<int>(std::min(value, 1e7));
            if (arg == "--noise-minutes") noise_minutes = value;
            if (arg == "--held-slots") slots_wanted = static_cast<long long>(value);
        } else {
            std::fprintf(stderr, "ale_demod_bench: unknown argument \"%s\"\n%s", argv[i], usage);
            return 2;
        }
    }
    // The sweep takes all cores for minutes: it runs only when named.
    const auto runs = [&](const std::string& name) {
        return (only.empty() && name != "address-sweep") || only.count(name) > 0;
    };

    std::printf("seed %u (repeat with --seed %u)\n", seed, seed);
    const std::vector<address_pair> pairs = draw_addresses(address_pairs, stream(seed, addresses_section));
    if (runs("calls") || runs("joins")) {
        std::printf("calls TO <called> ... TIS <caller>, the pairs in turn:");
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            std::printf("%s%s>%s", i % 10 == 0 ? "\n  " : " ", pairs[i].from.c_str(), pairs[i].to.c_str());
        }
        std::printf("\n");
    }
    timed_receiver rx;
    run_totals totals;
    int& wrong_words = totals.wrong_words;
    int& wrong_records = totals.wrong_records;
    int& caller_only_records = totals.caller_only_records;

    if (runs("words")) {
        std::printf("\nwords: %d per point, ten per transmission; back to back | fresh decoder after noise\n",
                    words_per_point);
        std::printf("SNR (dB, 3 kHz)  decoded  rate     first    wrong  |  decoded  rate     first    wrong\n");
        std::vector<std::pair<double, double>> curve_b2b;
        std::vector<std::pair<double, double>> curve_fresh;
        for (double snr_db = word_snr_from; snr_db <= word_snr_to + 0.01; snr_db += 0.5) {
            const both<word_score> s =
                word_point(snr_db, 0, words_per_point, stream(seed, words_section, std::lround(snr_db * 10)), rx);
            std::printf("%+15.1f", snr_db);
            print_words(s.back_to_back);
            std::printf("  |");
            print_words(s.fresh);
            std::printf("\n");
            wrong_words += s.back_to_back.wrong + s.fresh.wrong;
            curve_b2b.emplace_back(snr_db, percent(s.back_to_back.decoded, s.back_to_back.sent));
            curve_fresh.emplace_back(snr_db, percent(s.fresh.decoded, s.fresh.sent));
        }
        std::printf("words 50 %% at %+.2f dB, 90 %% at %+.2f dB back to back; %+.2f and %+.2f dB fresh\n",
                    snr_at(curve_b2b, 50), snr_at(curve_b2b, 90), snr_at(curve_fresh, 50), snr_at(curve_fresh, 90));
    }

    if (runs("offsets")) {
        std::printf("\ncarrier offset at -5 dB and -7 dB; back to back | fresh decoder after noise\n");
        std::printf("offset (Hz)  SNR (dB)  decoded  rate     first    wrong  |  decoded  rate     first    wrong\n");
        for (const double offset : {0.0, 60.0, -60.0, 80.0}) {
            for (const double snr_db : {-5.0, -7.0}) {
                const both<word_score> s =
                    word_point(snr_db, offset, words_per_point / 2,
                               stream(seed, offsets_section, std::lround(offset * 100 + snr_db * 10)), rx);
                std::printf("%+11.0f  %+8.1f", offset, snr_db);
                print_words(s.back_to_back);
                std::printf("  |");
                print_words(s.fresh);
                std::printf("\n");
                wrong_words += s.back_to_back.wrong + s.fresh.wrong;
            }
        }
    }

    std::vector<call_audio> short_calls;
    std::vector<call_audio> scanning_calls;
    for (const address_pair& p : pairs) {
        short_calls.push_back(call(0, p));
        scanning_calls.push_back(call(10, p));
    }
    if (runs("calls")) {
        double scanning_seconds = 0;
        long long scanning_samples = 0;
        std::printf("\ncalls: %d per point (short call %.2f s, scanning call %.2f s)\n", calls_per_point,
                    short_calls[0].audio.size() / 8000.0, scanning_calls[0].audio.size() / 8000.0);
        print_call_table_head();
        for (int snr_db = call_snr_from; snr_db <= call_snr_to; ++snr_db) {
            const both<call_score> a = call_point(short_calls, snr_db, calls_per_point,
                                                  stream(seed, calls_section, 2 * snr_db), rx, "short " + db_text(snr_db));
            const both<call_score> b = call_point(scanning_calls, snr_db, calls_per_point,
                                                  stream(seed, calls_section, 2 * snr_db + 1), rx,
                                                  "scanning " + db_text(snr_db));
            print_call_row(snr_db, a, b, totals);
            for (const call_score* c : {&b.back_to_back, &b.fresh}) {
                scanning_seconds += c->seconds;
                scanning_samples += c->samples;
            }
        }
        const both<call_score> zero =
            call_point(short_calls, 0, 5 * calls_per_point, stream(seed, calls_section, 1000), rx, "short 0 dB");
        std::printf("short calls at 0 dB: %d and %d (fresh) of %d, %d and %d wrong\n", zero.back_to_back.recognised,
                    zero.fresh.recognised, 5 * calls_per_point, zero.back_to_back.wrong, zero.fresh.wrong);
        wrong_records += zero.back_to_back.wrong + zero.fresh.wrong;
        wrong_words += zero.back_to_back.wrong_words + zero.fresh.wrong_words;
        caller_only_records += zero.back_to_back.caller_only + zero.fresh.caller_only;
        std::printf("speed on scanning calls: %.0f x real time\n", speed(scanning_seconds, scanning_samples));
    }
    if (runs("joins") && joins_per_point > 0) {
        std::printf("\nscanning calls joined 3 to 8 words in by a fresh decoder: %d per point\n", joins_per_point);
        std::printf("SNR (dB, 3 kHz)  heard    worst    lost  caller wrong\n");
        double join_seconds = 0;
        long long join_samples = 0;
        for (const int snr_db : {-7, -5, -3}) {
            const call_score j = join_point(scanning_calls, snr_db, joins_per_point, stream(seed, joins_section, snr_db));
            std::printf("%+15d  %5.1f %%  %5.1f %%  %4d  %5d %3d/%-4d\n", snr_db, percent(j.recognised, j.calls),
                        j.worst(), j.calls - j.recognised, j.caller_only, j.wrong, j.wrong_words);
            wrong_records += j.wrong;
            wrong_words += j.wrong_words;
            join_seconds += j.seconds;
            join_samples += j.samples;
        }
        std::printf("speed on joins: %.0f x real time\n", speed(join_seconds, join_samples));
    }
    if (runs("address-joins") && address_joins > 0) {
        const std::vector<address_pair> joined =
            draw_addresses(address_joins, stream(seed, address_join_pairs_section), join_length_from, join_length_to);
        std::printf("\nscanning calls to %d addresses of %s characters drawn from the seed (", address_joins,
                    lengths_text(join_length_from, join_length_to).c_str());
        for (std::size_t i = 0; i < std::min<std::size_t>(joined.size(), 3); ++i) {
            std::printf("%s>%s, ", joined[i].from.c_str(), joined[i].to.c_str());
        }
        std::printf("...%s), each joined %d %s a point 3 to 8 words in by a fresh decoder\n",
                    list_addresses ? "" : "; --list-addresses lists them", joins_per_address,
                    joins_per_address == 1 ? "time" : "times");
        if (list_addresses) {
            for (std::size_t i = 0; i < joined.size(); ++i) {
                std::printf("%s%s>%s", i % 10 == 0 ? "\n  " : " ", joined[i].from.c_str(), joined[i].to.c_str());
            }
            std::printf("\n");
        }
        std::printf("SNR (dB, 3 kHz)  heard     lost  caller wrong\n");
        double join_seconds = 0;
        long long join_samples = 0;
        std::vector<std::string> lost_at_strong;
        for (const double snr_db : address_join_snr) {
            call_score j;
            std::mt19937 rng = stream(seed, address_joins_section, std::lround(snr_db * 10));
            for (std::size_t a = 0; a < joined.size(); ++a) {
                const call_audio sent = call(10, joined[a]);
                for (int k = 0; k < joins_per_address; ++k) {
                    const bool heard = join(sent, a, snr_db, rng, j, "join " + db_text(snr_db));
                    if (!heard && snr_db >= 0) {
                        lost_at_strong.push_back(joined[a].from + ">" + joined[a].to + " at " + db_text(snr_db));
                    }
                }
            }
            std::printf("%+15g  %6.2f %%  %5d  %5d %3d/%-4d\n", snr_db, percent(j.recognised, j.calls),
                        j.calls - j.recognised, j.caller_only, j.wrong, j.wrong_words);
            wrong_records += j.wrong;
            wrong_words += j.wrong_words;
            caller_only_records += j.caller_only;
            join_seconds += j.seconds;
            join_samples += j.samples;
        }
        for (const std::string& l : lost_at_strong) std::printf("join lost at 0 dB or more: %s\n", l.c_str());
        std::printf("speed on joins to drawn addresses: %.0f x real time\n", speed(join_seconds, join_samples));
    }
    if (runs("address-calls")) {
        const std::vector<address_pair> drawn = draw_addresses(
            address_call_pairs, stream(seed, address_call_pairs_section), call_length_from, call_length_to);
        std::printf("\ncalls between addresses of %s characters drawn from the seed, the pairs in turn:",
                    lengths_text(call_length_from, call_length_to).c_str());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            std::printf("%s%s>%s", i % 6 == 0 ? "\n  " : " ", drawn[i].from.c_str(), drawn[i].to.c_str());
        }
        std::printf("\n%d short and %d scanning calls per point\n", address_calls, address_calls);
        print_call_table_head();
        std::vector<call_audio> drawn_short;
        std::vector<call_audio> drawn_scanning;
        for (const address_pair& p : drawn) {
            drawn_short.push_back(call(0, p));
            drawn_scanning.push_back(call(10, p));
        }
        for (const double snr_db : address_call_snr) {
            const long point = std::lround(snr_db * 10);
            const both<call_score> a = call_point(drawn_short, snr_db, address_calls,
                                                  stream(seed, address_calls_section, 2 * point), rx,
                                                  "short " + db_text(snr_db));
            const both<call_score> b = call_point(drawn_scanning, snr_db, address_calls,
                                                  stream(seed, address_calls_section, 2 * point + 1), rx,
                                                  "scanning " + db_text(snr_db));
            print_call_row(snr_db, a, b, totals);
        }
    }
    if (runs("address-sweep")) {
        std::printf("\nevery 3-character called address (%d) in a scanning call from a caller drawn for it, "
                    "joined once 3 to 8 words in by a fresh decoder, on %u threads\n",
                    three_character_addresses, threads);
        std::printf("SNR (dB, 3 kHz)  heard      lost  caller wrong\n");
        for (const double snr_db : sweep_snr) {
            const sweep_score s = sweep_addresses(seed, address_sweep_section, snr_db, threads);
            const call_score& j = s.joins;
            std::printf("%+15g  %7.3f %%  %5d  %5d %3d/%-4d\n", snr_db, percent(j.recognised, j.calls),
                        j.calls - j.recognised, j.caller_only, j.wrong, j.wrong_words);
            for (const auto& [index, pair] : s.lost) {
                std::printf("join lost in the sweep: %s at %s\n", pair.c_str(), db_text(snr_db).c_str());
            }
            wrong_records += j.wrong;
            wrong_words += j.wrong_words;
            caller_only_records += j.caller_only;
            std::printf("speed on the sweep's joins: %.0f x real time a core\n", speed(j.seconds, j.samples));
        }
    }
    if (runs("words") || runs("offsets") || runs("calls") || runs("joins") || runs("address-joins") ||
        runs("address-calls") || runs("address-sweep")) {
        for (const std::string& w : wrong_words_heard) std::printf("wrong word %s\n", w.c_str());
        for (const std::string& r : wrong_records_heard) std::printf("wrong record %s\n", r.c_str());
        std::printf("whole run: %d wrong words, %d wrong records, %d records of the caller alone\n", wrong_words,
                    wrong_records, caller_only_records);
        std::printf("speed with signal: %.0f x real time\n", speed(rx.seconds, rx.samples));
    }

    if (runs("noise") && noise_minutes > 0) {
        timed_receiver noise_rx;
        std::mt19937 noise_rng = stream(seed, noise_section);
        std::normal_distribution<float> gauss(0.0f, 0.3f);
        std::vector<float> minute(8000 * 60);
        for (double done = 0; done < noise_minutes; done += 1) {
            for (float& x : minute) x = gauss(noise_rng);
            noise_rx.run(minute);
        }
        std::printf("\npure noise: %.0f min, %zu false words, %zu records\n", noise_minutes, noise_rx.words.size(),
                    noise_rx.records.size());
        std::printf("speed in noise: %.0f x real time\n", noise_rx.samples / noise_rx.seconds / ale::sample_rate);
    }

    if (runs("held") && slots_wanted > 0) {
        timed_receiver held_rx;
        const held_score s = held_slots(slots_wanted, stream(seed, held_section), held_rx);
        std::printf("\nnoise slots held after %d clear TO words: %lld slots, %lld false words\n", s.words, s.slots,
                    s.false_words);
    }
    return 0;
}
