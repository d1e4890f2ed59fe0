// CCIR 493-4 decoder: speed, sensitivity in white noise and false calls.
//
//   selcall_decoder_bench [--weak N] [--weak-only] [--seed S]
//                         [--impulse N] [--impulse-only] [--threads T]
//                         [calls per point] [dot time ms ...]
//
// Defaults: 200 calls per SNR point, dot times 3000 ms and 500 ms (a short
// preamble is where symbol timing has to be found quickly), then the same
// number at 0 dB with both tones 60 Hz low and 60 Hz high, and 1,000 calls
// at +3 dB, for each dot time; then the impulsive-noise run and the
// weak-signal run. Two threads run unless --threads says otherwise.
//
// - Speed: the decoder over two minutes of calls in noise, in 80-sample
//   chunks, as a multiple of real time at 8 kHz.
// - Sensitivity: selective calls between random four-digit addresses, each
//   after a random stretch of noise (so every call starts at a new symbol
//   timing) and followed by 2 s of noise, decoded by one decoder that runs
//   on like the modem's. SNR is the call's measured mean power over the
//   power of white Gaussian noise in 3 kHz (the noise is white up to 4 kHz;
//   3/4 of it falls in 3 kHz). A call counts when it is decoded with the
//   right kind and addresses; accepted calls with other contents (a wrong
//   address) are counted apart and must stay at zero. Missed calls are
//   counted by why the decoder's lines say they were lost (phasing never
//   found, format vote, an unreadable character, a kind outside the table,
//   no end seen); each one missed in the offset and +3 dB runs is listed
//   with its seed and place.
// - False calls: one hour of white noise alone (four 15-minute runs).
// - Wrong addresses at the edge of sensitivity: N calls (default 10,000) at
//   -8 dB and N at -9 dB, alternately selective calls and open pages with a
//   short text, between random addresses 0000 to 9999, each after a dot
//   pattern of 500 ms or 2 s. A wrong address is rare enough that only
//   thousands of calls show it; the seeds are drawn fresh on every run and
//   printed (--seed repeats a run). Every call accepted with another kind or
//   address is listed with its seed and place.
//
// - Impulsive noise (static crashes, the condition the direct and delayed
//   copies are sent for): N selective calls a point (default 1,000) between
//   random addresses 0000 to 9999 at 0, +10 and +20 dB in white noise, each
//   with one burst of Gaussian noise +15, +20 or +26 dB above the call (its
//   3 kHz share, as the SNR) lasting 20 ms (at a random place inside the
//   word) or 100 ms (the whole word) over one random word of the paired
//   section. Beside the decoder, the same audio is read by two references
//   that know where every word lies (ideal timing) and decide each bit by
//   the stronger tone: "one good copy" takes a character from a copy that
//   passes its check where the other does not, or from both where they pass
//   and agree; "direct first" takes the direct copy when it passes, else the
//   delayed one. Wrong calls of the decoder are listed with their seed,
//   place and the word the burst hit. The targets: at most 1 wrong in 1,000
//   at every point, at least 98 % right from +10 dB up, and never fewer
//   right than either reference.
//
// The decoder's console diagnostics go to /dev/null; the figures are
// printed on standard error.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_decoder.h"
#include "selcall/ccir493_4_encoder.h"
#include "selcall/privacy_hash.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr float sample_rate = 8000.0f;
constexpr size_t chunk = 80;
int max_threads = 2;

// The generator delays its audio by half its shaping filter.
constexpr size_t generator_delay = 160;
constexpr size_t samples_per_word = 10 * chunk;
constexpr size_t phasing_words = 12;
// A selective call with four-digit addresses: format, two address
// characters, category, two address characters, end of sequence, each in a
// direct and a delayed copy, and two more of each stream.
constexpr size_t selective_paired_words = 18;
constexpr int selective_characters = 7;

struct call_audio {
    std::vector<float> samples;
    unsigned int to = 0;
    unsigned int from = 0;
    int kind = selcall::call_kind::selective;
    size_t dot_words = 0;
};

std::vector<float> render(ccir493_4_encoder& gen) {
    std::vector<float> samples;
    std::vector<float> block(8000);
    while (const int n = gen.work(block.data(), unsigned(block.size()))) {
        if (n < 0) break;
        samples.insert(samples.end(), block.begin(), block.begin() + n);
    }
    return samples;
}

call_audio make_call(std::mt19937& rng, unsigned int dots_ms, float offset_hz = 0.0f) {
    call_audio call;
    call.to = 1000 + unsigned(rng() % 9000);
    call.from = 1000 + unsigned(rng() % 9000);
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f + offset_hz, 1700.0f + offset_hz, sample_rate, 1.0f);
    gen.encode_selcall(dots_ms, call.to, call.from);
    call.samples = render(gen);
    call.dot_words = dots_ms / 100;
    return call;
}

// The weak-signal run's call number `index`: a selective call or, every
// other call, an open page with one to eight letters of text.
call_audio make_mixed_call(std::mt19937& rng, int index) {
    call_audio call;
    call.to = unsigned(rng() % 10000);
    call.from = unsigned(rng() % 10000);
    const unsigned int dots_ms = rng() % 2 ? 2000 : 500;
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, sample_rate, 1.0f);
    call.dot_words = dots_ms / 100;
    if (index % 2 == 0) {
        gen.encode_selcall(dots_ms, call.to, call.from);
    } else {
        call.kind = selcall::call_kind::open_page;
        std::string text(1 + rng() % 8, 'A');
        for (auto& c : text) c = char('A' + rng() % 26);
        gen.encode_open_pagecall(dots_ms, call.to, call.from, text.data(), text.size());
    }
    call.samples = render(gen);
    return call;
}

// Mean power of the call's samples. The shaped tones do not reach the
// nominal amplitude, so a sine of amplitude 1 would overstate the signal.
double measured_power(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float x : samples) sum += double(x) * double(x);
    return samples.empty() ? 0.0 : sum / double(samples.size());
}

// Standard deviation of white noise whose 3 kHz share is `snr_db` below
// `signal_power`.
double noise_sigma(double snr_db, double signal_power) {
    return std::sqrt(signal_power / std::pow(10.0, snr_db / 10.0) / 0.75);
}

std::unique_ptr<ccir493_4_decoder> new_decoder() {
    auto dec = std::make_unique<ccir493_4_decoder>();
    dec->init(7073000.0, 0, sample_rate, int(chunk), selcall::privacy_hash_param_a,
              selcall::privacy_hash_param_b);
    dec->log_enabled = true;
    return dec;
}

// Feeds `audio` in chunks; returns the results that are not 0, 2, 3 or 5.
// The decoder's queued lines go to `lines` when it is given.
template <typename on_result>
void feed(ccir493_4_decoder& dec, const std::vector<float>& audio, on_result&& handle,
          std::vector<std::string>* lines = nullptr) {
    const std::vector<double> tags(chunk, 7073000.0);
    for (size_t i = 0; i + chunk <= audio.size(); i += chunk) {
        const int r = dec.work(audio.data() + i, tags.data(), int(chunk));
        if (lines) lines->insert(lines->end(), dec.log_queue.begin(), dec.log_queue.end());
        dec.log_queue.clear();
        if (r == 1 || r == -1) handle(r);
    }
    bus::drain(mailbox::log);
}

// Why a call was missed, from the decoder's lines while it played: the
// last attempt (from the last phasing found) counts.
enum class miss { phasing, format, character, kind, no_end, count };
constexpr const char* miss_names[] = {"phasing missed", "format vote",
                                      "character unreadable", "kind", "no end"};

miss why_missed(const std::vector<std::string>& lines) {
    const auto has = [](const std::string& line, const char* text) {
        return line.find(text) != std::string::npos;
    };
    size_t from = lines.size();
    for (size_t i = lines.size(); i-- > 0;) {
        if (has(lines[i], "PHASE SYNC DETECTED")) {
            from = i;
            break;
        }
    }
    if (from == lines.size()) return miss::phasing;
    bool ended = false;
    for (size_t i = from; i < lines.size(); ++i) {
        if (has(lines[i], "TYPE IS UNKNOWN")) return miss::format;
        if (has(lines[i], "SUBTYPE")) return miss::kind;
        if (has(lines[i], "EOF")) ended = true;
    }
    return ended ? miss::character : miss::no_end;
}

// What one reference made of a call.
struct tally {
    int right = 0;
    int wrong = 0;
    int missed = 0;
};

enum class copy_rule { one_good_copy, direct_first };

// Power of `hz` over one bit of 80 samples.
double tone_power(const float* x, double hz) {
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < chunk; ++i) {
        const double phase = 2.0 * 3.141592653589793 * hz * double(i) / double(sample_rate);
        re += double(x[i]) * std::cos(phase);
        im -= double(x[i]) * std::sin(phase);
    }
    return re * re + im * im;
}

// The word at `at`, first bit received in bit 0, with bit 31 set when its
// check fails.
int32_t reference_word(const float* at) {
    uint32_t word = 0;
    for (size_t b = 0; b < 10; ++b) {
        if (tone_power(at + b * chunk, 1870.0) > tone_power(at + b * chunk, 1700.0)) word |= 1u << b;
    }
    return selcall::ccir493_4_receive_check(word) ? int32_t(word) : int32_t(word | 0x80000000u);
}

bool stop_symbol(int c) {
    return c == 100 || c == 102 || c == 104 || c == 116 || c == 117 || c == 121 || c == 122 ||
           c == 125;
}

// A selective call read by `rule` from its words at their known places in
// `audio` (the call's first sample at `start`): its "to<from" text, or ""
// when a character is unreadable or the call does not read as a selective
// call with four-digit addresses.
std::string reference_read(const std::vector<float>& audio, size_t start, const call_audio& call,
                           copy_rule rule) {
    const size_t first = start + generator_delay + samples_per_word * (call.dot_words + phasing_words);
    if (first + samples_per_word * selective_paired_words > audio.size()) return "";
    std::array<int32_t, selective_paired_words> words{};
    for (size_t w = 0; w < words.size(); ++w) words[w] = reference_word(&audio[first + samples_per_word * w]);
    std::array<int, selective_characters> c{};
    for (size_t j = 0; j < c.size(); ++j) {
        const int32_t direct = words[2 * j];
        const int32_t delayed = words[2 * (j + 2) + 1];
        c[j] = -1;
        if (rule == copy_rule::direct_first) {
            c[j] = direct >= 0 ? direct & 0x7f : delayed >= 0 ? delayed & 0x7f : -1;
        } else if (direct >= 0 && delayed >= 0) {
            if (direct == delayed) c[j] = direct & 0x7f;
        } else if (direct >= 0 || delayed >= 0) {
            c[j] = std::max(direct, delayed) & 0x7f;
        }
    }
    const auto digits = [](int c) { return c >= 0 && c <= 99; };
    if (c[0] != 120 || !digits(c[1]) || !digits(c[2]) || !stop_symbol(c[3]) || !digits(c[4]) ||
        !digits(c[5]) || c[6] != 117) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d<%02d%02d", c[1], c[2], c[4], c[5]);
    return text;
}

void count(tally& t, const std::string& read, const std::string& sent) {
    if (read.empty()) {
        ++t.missed;
    } else if (read == sent) {
        ++t.right;
    } else {
        ++t.wrong;
    }
}

struct point_result {
    int decoded = 0;
    int wrong = 0;
    int rejected = 0;
    std::array<int, size_t(miss::count)> missed{};
    std::vector<std::string> missed_calls;  // "seed S call #n (to<from): reason"
    tally one_good_copy;
    tally direct_first;
};

// One run of `calls` calls at `snr_db`; the tones `offset_hz` off their
// nominal frequencies.
struct point {
    double snr_db = 0.0;
    unsigned int dots_ms = 3000;
    int calls = 200;
    unsigned seed = 1;
    float offset_hz = 0.0f;
    bool mixed = false;  // the weak-signal run's calls
    // The impulsive-noise run: a burst `burst_db` above the call lasting
    // `burst_ms` (0: none) over one random word of the paired section.
    double burst_db = 0.0;
    unsigned int burst_ms = 0;
};

point_result run_point(const point& at) {
    std::mt19937 rng(at.seed);
    const auto dec = new_decoder();
    point_result result;
    // A call whose last word is lost ends only on five failed words, which
    // the noise after it may take a while to give: such a call can be
    // decoded while the next one plays. It still counts once.
    std::string previous;
    bool previous_counted = true;
    miss previous_reason = miss::phasing;
    int previous_kind = 0;
    for (int c = 0; c < at.calls; ++c) {
        // The impulsive-noise run's calls are the weak-signal run's
        // selective calls.
        const call_audio call = at.burst_ms > 0 ? make_mixed_call(rng, 0)
                                : at.mixed      ? make_mixed_call(rng, c)
                                                : make_call(rng, at.dots_ms, at.offset_hz);
        char text[32];
        std::snprintf(text, sizeof text, "%04u<%04u", call.to, call.from);
        std::normal_distribution<float> noise(
            0.0f, float(noise_sigma(at.snr_db, measured_power(call.samples))));
        const std::string sent = text;
        bool counted = false;
        // 0.5 to 1.5 s of noise first, off the chunk grid, and 2 s after.
        const size_t start = 4000 + rng() % 8000;
        std::vector<float> audio(start, 0.0f);
        audio.insert(audio.end(), call.samples.begin(), call.samples.end());
        audio.resize(audio.size() + 16000, 0.0f);
        for (auto& x : audio) x += noise(rng);
        size_t burst_word = 0;
        if (at.burst_ms > 0) {
            burst_word = rng() % selective_paired_words;
            const size_t length = size_t(at.burst_ms) * size_t(sample_rate) / 1000;
            const size_t inside = length < samples_per_word ? rng() % (samples_per_word - length + 1) : 0;
            const size_t from = start + generator_delay +
                                samples_per_word * (call.dot_words + phasing_words + burst_word) +
                                inside;
            std::normal_distribution<float> burst(
                0.0f, float(noise_sigma(-at.burst_db, measured_power(call.samples))));
            for (size_t i = from; i < from + length && i < audio.size(); ++i) audio[i] += burst(rng);
            count(result.one_good_copy, reference_read(audio, start, call, copy_rule::one_good_copy),
                  sent);
            count(result.direct_first, reference_read(audio, start, call, copy_rule::direct_first),
                  sent);
        }
        std::vector<std::string> lines;
        const auto handle = [&](int r) {
            if (r == -1) {
                ++result.rejected;
                return;
            }
            const ccir493_4_call& got = dec->call();
            const std::string decoded = got.destination_address + "<" + got.source_address;
            if (got.kind == call.kind && decoded == sent && !counted) {
                counted = true;
                ++result.decoded;
            } else if (got.kind == previous_kind && decoded == previous && !previous_counted) {
                previous_counted = true;
                ++result.decoded;
                --result.missed[size_t(previous_reason)];
                result.missed_calls.pop_back();
            } else {
                char burst[64] = "";
                if (at.burst_ms > 0) {
                    std::snprintf(burst, sizeof burst, ", burst %+.0f dB %u ms over word %zu",
                                  at.burst_db, at.burst_ms, burst_word);
                }
                std::fprintf(stderr,
                             "  wrong call at %+.0f dB%s, seed %u call #%d: sent kind %d %s, "
                             "decoded kind %d %s\n",
                             at.snr_db, burst, at.seed, c, call.kind, sent.c_str(), got.kind,
                             decoded.c_str());
                ++result.wrong;
            }
        };
        feed(*dec, audio, handle, &lines);
        if (!counted) {
            previous_reason = why_missed(lines);
            ++result.missed[size_t(previous_reason)];
            result.missed_calls.push_back("seed " + std::to_string(at.seed) + " call #" +
                                          std::to_string(c) + " (" + sent +
                                          "): " + miss_names[size_t(previous_reason)]);
        }
        previous = sent;
        previous_kind = call.kind;
        previous_counted = counted;
    }
    return result;
}

// Runs the points on `max_threads` threads (two unless told: the benchmark
// shares its machine).
std::vector<point_result> run_points(const std::vector<point>& points) {
    std::vector<point_result> results(points.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < max_threads; ++t) {
        workers.emplace_back([&] {
            for (size_t p = next++; p < points.size(); p = next++) results[p] = run_point(points[p]);
        });
    }
    for (auto& w : workers) w.join();
    return results;
}

void print_row(const char* label, const point& at, const point_result& r) {
    std::fprintf(stderr, "  %-13s %4d/%-4d  %8d  %5d", label, r.decoded, at.calls, r.rejected,
                 r.wrong);
    const char* separator = "   missed: ";
    for (size_t m = 0; m < r.missed.size(); ++m) {
        if (r.missed[m] == 0) continue;
        std::fprintf(stderr, "%s%d %s", separator, r.missed[m], miss_names[m]);
        separator = ", ";
    }
    std::fprintf(stderr, "\n");
}

struct noise_result {
    int calls = 0;
    int rejected = 0;
    int phasing = 0;
};

noise_result run_noise(double seconds, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    const auto dec = new_decoder();
    noise_result result;
    std::vector<float> audio(size_t(sample_rate) * 10);
    const std::vector<double> tags(chunk, 7073000.0);
    for (double done = 0.0; done < seconds; done += 10.0) {
        for (auto& x : audio) x = noise(rng);
        bool was_synchronised = dec->synchronised();
        for (size_t i = 0; i + chunk <= audio.size(); i += chunk) {
            const int r = dec->work(audio.data() + i, tags.data(), int(chunk));
            if (r == 1) ++result.calls;
            if (r == -1) ++result.rejected;
            if (dec->synchronised() && !was_synchronised) ++result.phasing;
            was_synchronised = dec->synchronised();
        }
        dec->log_queue.clear();
        bus::drain(mailbox::log);
    }
    return result;
}

double measure_speed() {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, float(noise_sigma(10.0, 0.4)));
    std::vector<float> audio;
    while (audio.size() < size_t(sample_rate) * 120) {
        const call_audio call = make_call(rng, 2000);
        audio.insert(audio.end(), 4000 + rng() % 800, 0.0f);
        audio.insert(audio.end(), call.samples.begin(), call.samples.end());
    }
    for (auto& x : audio) x += noise(rng);
    const auto dec = new_decoder();
    int decoded = 0;
    const auto t0 = steady::now();
    feed(*dec, audio, [&](int r) { decoded += r == 1; });
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    return double(audio.size()) / sample_rate / s;
}

// The weak-signal run: `calls` mixed calls at -8 and at -9 dB, one thread
// each.
void run_weak(int calls, unsigned seed) {
    std::fprintf(stderr,
                 "\nweak signals: %d calls per point, selective calls and open pages, "
                 "seeds %u and %u\n",
                 calls, seed, seed + 1);
    std::vector<point> points{{-8.0, 0, calls, seed, 0.0f, true},
                              {-9.0, 0, calls, seed + 1, 0.0f, true}};
    const std::vector<point_result> results = run_points(points);
    std::fprintf(stderr, "  SNR(3 kHz)      decoded  rejected  wrong   decoded %%\n");
    for (size_t p = 0; p < points.size(); ++p) {
        char label[32];
        std::snprintf(label, sizeof label, "%+4.0f dB", points[p].snr_db);
        std::fprintf(stderr, "  %-13s %4d/%-4d  %8d  %5d   %.1f %%\n", label, results[p].decoded,
                     calls, results[p].rejected, results[p].wrong,
                     100.0 * results[p].decoded / calls);
    }
}

// The impulsive-noise run: every call level with every burst, `calls`
// calls a point, seeds `seed` onwards.
void run_impulse(int calls, unsigned seed) {
    const std::vector<double> levels{0.0, 10.0, 20.0};
    const std::vector<double> bursts{15.0, 20.0, 26.0};
    const std::vector<unsigned int> lengths{20, 100};
    std::vector<point> points;
    for (const double level : levels) {
        for (const double burst : bursts) {
            for (const unsigned int ms : lengths) {
                point at;
                at.snr_db = level;
                at.calls = calls;
                at.seed = seed + unsigned(points.size());
                at.burst_db = burst;
                at.burst_ms = ms;
                points.push_back(at);
            }
        }
    }
    std::fprintf(stderr,
                 "\nimpulsive noise: %d selective calls a point, one burst over one word of the "
                 "paired section, seeds %u to %u\n",
                 calls, seed, seed + unsigned(points.size()) - 1);
    const std::vector<point_result> results = run_points(points);
    std::fprintf(stderr,
                 "  call    burst          decoder right/wrong/missed   one good copy   "
                 "direct first\n");
    int failed = 0;
    for (size_t p = 0; p < points.size(); ++p) {
        const point& at = points[p];
        const point_result& r = results[p];
        const int missed = calls - r.decoded - r.wrong;
        const bool met = r.wrong * 1000 <= calls &&
                         (at.snr_db < 10.0 || r.decoded * 100 >= 98 * calls) &&
                         r.decoded >= r.one_good_copy.right && r.decoded >= r.direct_first.right;
        failed += met ? 0 : 1;
        std::fprintf(stderr,
                     "  %+4.0f dB  %+3.0f dB %3u ms   %5d %5d %5d          %4d/%d/%-4d    "
                     "%4d/%d/%-4d %s\n",
                     at.snr_db, at.burst_db, at.burst_ms, r.decoded, r.wrong, missed,
                     r.one_good_copy.right, r.one_good_copy.wrong, r.one_good_copy.missed,
                     r.direct_first.right, r.direct_first.wrong, r.direct_first.missed,
                     met ? "" : "  <- target missed");
    }
    std::fprintf(stderr, "  points short of the targets: %d of %zu\n", failed, points.size());
}

}  // namespace

int main(int argc, char** argv) {
    int weak_calls = 10000;
    bool weak_only = false;
    int impulse_calls = 1000;
    bool impulse_only = false;
    unsigned weak_seed = std::random_device{}();
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--weak" && i + 1 < argc) {
            weak_calls = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--weak-only") {
            weak_only = true;
        } else if (arg == "--impulse" && i + 1 < argc) {
            impulse_calls = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--impulse-only") {
            impulse_only = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            max_threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--seed" && i + 1 < argc) {
            weak_seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else {
            numbers.push_back(std::atoi(argv[i]));
        }
    }
    const int calls = numbers.empty() ? 200 : std::max(1, numbers.front());
    std::vector<unsigned int> dot_times;
    for (size_t i = 1; i < numbers.size(); ++i) dot_times.push_back(unsigned(std::max(0, numbers[i])));
    if (dot_times.empty()) dot_times = {3000, 500};

    // The decoder prints diagnostics on standard output.
    std::fflush(stdout);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);

    if (weak_only || impulse_only) {
        if (impulse_only) run_impulse(std::max(1, impulse_calls), weak_seed + 2);
        if (weak_only) run_weak(std::max(1, weak_calls), weak_seed);
        return 0;
    }

    std::fprintf(stderr, "decoder speed: %.1f x real time (80-sample chunks, one thread)\n",
                 measure_speed());

    int wrong_total = 0;
    for (const unsigned int dots : dot_times) {
        std::fprintf(stderr, "\nselective calls, %u ms dot pattern, %d calls per point\n", dots,
                     calls);
        std::fprintf(stderr, "  SNR(3 kHz)      decoded  rejected  wrong\n");
        const std::vector<int> snrs{-8, -6, -5, -4, -3, -2, 0, 3};
        std::vector<point> points;
        for (size_t p = 0; p < snrs.size(); ++p) {
            points.push_back({double(snrs[p]), dots, calls, 1000u + unsigned(p), 0.0f});
        }
        // Tones 60 Hz off, both ways.
        points.push_back({0.0, dots, calls, 3000u + dots, -60.0f});
        points.push_back({0.0, dots, calls, 3001u + dots, 60.0f});
        points.push_back({3.0, dots, 1000, 2000u + dots, 0.0f});
        const std::vector<point_result> results = run_points(points);
        for (size_t p = 0; p < points.size(); ++p) {
            char label[32];
            std::snprintf(label, sizeof label, "%+4.0f dB", points[p].snr_db);
            if (points[p].offset_hz != 0.0f) {
                std::snprintf(label, sizeof label, "%+4.0f dB %+.0fHz", points[p].snr_db,
                              double(points[p].offset_hz));
            }
            print_row(label, points[p], results[p]);
            wrong_total += results[p].wrong;
        }
        // Every call missed where none should be.
        for (size_t p = snrs.size(); p < points.size(); ++p) {
            for (const auto& text : results[p].missed_calls) {
                std::fprintf(stderr, "    missed at %+.0f dB: %s\n", points[p].snr_db,
                             text.c_str());
            }
        }
    }
    std::fprintf(stderr, "\nwrong calls over all points: %d\n", wrong_total);

    std::vector<noise_result> noise(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] { noise[size_t(t)] = run_noise(900.0, 77u + unsigned(t)); });
        if (workers.size() == size_t(max_threads)) {
            for (auto& w : workers) w.join();
            workers.clear();
        }
    }
    for (auto& w : workers) w.join();
    noise_result total;
    for (const auto& n : noise) {
        total.calls += n.calls;
        total.rejected += n.rejected;
        total.phasing += n.phasing;
    }
    std::fprintf(stderr,
                 "\none hour of white noise: %d false calls, %d rejected calls, %d phasing "
                 "detections\n",
                 total.calls, total.rejected, total.phasing);
    if (impulse_calls > 0) run_impulse(impulse_calls, weak_seed + 2);
    if (weak_calls > 0) run_weak(weak_calls, weak_seed);
    return 0;
}
