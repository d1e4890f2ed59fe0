// Sensitivity and speed of the MIL-STD-188-110A receiver.
//
// By default, one line per row of the standard's serial-tone table: the bit
// error rate of the delivered data at the row's SNR (white noise measured in
// 3 kHz) on its channel (a fixed path, or two equal-power paths 2 ms apart
// with a 1 Hz Gaussian Doppler spread, or 5 ms with 5 Hz), with at least
// 1,000,000 data bits (100,000 at 75 and 150 bps), at long interleave on the
// fading paths as the table assumes, and the 2400 bps row on two paths 5 ms
// apart fading at 1 Hz (BER 1e-3 at 30 dB); then a fixed 1 ms echo at 20 dB, the
// same signal at input levels from RMS 0.003 to 1.0, the fading rows at
// short interleave, and the receiver's speed as a multiple of real time on
// one core at every rate and while it hunts on noise; short messages (60
// bytes) with only 0.1 s of audio behind them, which the receiver must have
// acquired before the audio stops; pure noise, on which every
// acquisition and every data entry is a false one; then the ends of
// messages: transmitters that stop at a random point of an interleaver
// block without their end pattern (2400S to 300S, 2400L and 600L, on a
// direct path at 15 dB and two paths 2 ms / 1 Hz at 20 dB, 200 draws a
// row), where nothing read after the stop may come out and every block
// sent whole must, and ASCII text, half of it ending in a word that starts
// like the end pattern ("Ke"), sent with a spoilt pattern or zeros behind
// it, which must come out whole.
// --sweep prints BER against SNR curves instead of the rows; --snr runs the
// rows (or curves) at other SNRs, to find where a row reaches its BER. Each
// message goes through transmitter -> channel -> receiver in 1440-sample
// blocks, as the modem runs it.
//
// Every message gets a fresh receiver, which is forced to close after the
// audio (1 s of noise behind the signal). Bits of a message that is never
// acquired, or that ends early, count as lost: half of them as errors (what
// guessing would give); the number of such messages is shown (and of them
// those never acquired), how the messages were closed ("RESET": only by the
// forced end), by which rule the acquired ones among them ended early, how
// long after the signal's end the receiver closed the whole ones itself,
// and the BER of the bits that did come out. Bytes delivered beyond a
// message's length (noise read on as data after its end, or the end
// pattern and zeros of a message whose pattern was spoilt) are counted
// apart ("extra"): a client gets them appended to the message. A fade over
// the block that holds a message's end can leave its last bytes, its
// pattern and part of the flush as noise, which no rule can tell from the
// message's own data: those stay in the column.
//
// Every row runs as several independent draws (5 unless --seeds says
// otherwise), each with the row's bits and its own seeds for the messages and
// the channel; the table shows them pooled: the BER, the messages, those lost
// (nothing delivered), those cut short (a part delivered) and those misread
// (delivered with more than a tenth of their bits wrong, which a receiver
// must never do). A single draw of a fading row varies by more than a decade
// from one seed to the next. The rows whose figure rare lost messages decide
// (300, 150 and 75 bps, and the 5 ms / 1 Hz rows) run at least 1,000
// messages, pooled.
//
// Each run draws fresh seeds and prints them first: a receiver tuned on
// the messages of one run says nothing about the next draw unless it is
// measured on others. --seed repeats a run.
//
// Run by hand: build/bench/ms110a_receiver_bench [--help] [--quick] [--sweep]
// [--threads N] [--only TEXT] [--eq KIND] [--long] [--seed N] [--seeds N]
// [--bits N] [--known-channel] (--quick: a tenth of the bits, for a look; --only: the rows
// whose label contains TEXT, "noise" the noise alone, "speed" the speeds
// alone, "stops" and "text" the message-end runs alone; --eq: the receiver's
// equaliser kind, 2 the decision-feedback one,
// 3 the block equaliser, by default the receiver's own choice; --long:
// every row with long interleave; --seed: the run's seed, as a run prints
// it, to draw its messages and channels again (by default a fresh one); a
// row's seeds follow the run's seed and its place in the whole table, so a
// row run with --only draws as in the table; --bits: the data bits of each
// draw instead of the row's own; --messages: the messages of each row,
// pooled, at the least; --trace: each lost or misread message's seed, and
// each that delivered bytes beyond its end, with the receiver's diagnostic
// lines, on one thread; --bound: the same draws
// decoded by a receiver that knows the fading paths' gains: what the
// channel leaves a receiver with our code, interleaver and decoder;
// --known-channel: each message of a short-interleave fading row three ways
// on the same draw, ours, ours solving its blocks with the true channel, and
// that bound, with a line for each 0.6 s block any of them got wrong: the
// paths' power, our channel estimates' error, the equaliser's output SNR
// against the bound's). An unknown argument is refused with the usage.
//
// On the fading rows at short interleave the bound itself misses some of
// the standard's figures: a 0.6 s block is shorter than the fading's
// coherence, and a block over which both paths fade together is lost
// whatever the receiver knows. Set a row's figure against --bound on the
// same seeds before taking its gap for the receiver's.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <numeric>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "hf_channel.h"
#include "ms110a/equalizer_watch.h"
#include "ms110a/fec.h"
#include "ms110a/interleaver.h"
#include "ms110a/rate_table.h"
#include "ms110a/symbols.h"
#include "receiver_harness.h"

namespace {

struct mode {
    const char* name;
    int rate_index;
    bool long_interleave;
    int bits_per_second;
    size_t message_bytes;   // about 10 s of data per message (20 s at long interleave)
};

constexpr mode m75s{"75S", 7, false, 75, 100};
constexpr mode m150s{"150S", 6, false, 150, 200};
constexpr mode m300s{"300S", 5, false, 300, 375};
constexpr mode m600s{"600S", 4, false, 600, 750};
constexpr mode m1200s{"1200S", 3, false, 1200, 1500};
constexpr mode m2400s{"2400S", 2, false, 2400, 3000};
constexpr mode m75l{"75L", 7, true, 75, 200};
constexpr mode m150l{"150L", 6, true, 150, 400};
constexpr mode m300l{"300L", 5, true, 300, 750};
constexpr mode m600l{"600L", 4, true, 600, 1500};
constexpr mode m1200l{"1200L", 3, true, 1200, 3000};
constexpr mode m2400l{"2400L", 2, true, 2400, 6000};
constexpr mode m2400s_short{"2400S", 2, false, 2400, 60};
constexpr mode m1200s_short{"1200S", 3, false, 1200, 60};

// The long-interleave form of a mode.
mode long_form(const mode& m) {
    for (const mode& l : {m2400l, m1200l, m600l, m300l, m150l, m75l})
        if (l.rate_index == m.rate_index) return l;
    return m;
}

int equalizer_kind = mil_std_188_110a_decoder::default_equalizer;
uint32_t run_seed = 0;   // added to every row's seeds: fresh for each run unless --seed gives it
// With --trace: where each lost or misread message's diagnostic lines go
// (-1: not traced). The receiver's debug switch is process-wide, so a
// traced run has one thread.
int trace_fd = -1;
// With --bound: each message is decoded by a receiver that knows every
// path's gain at every symbol exactly (see `bound_errors`) instead of ours.
bool bound = false;
int three_ways_fd = STDOUT_FILENO;

enum class path { fixed, slow_fading, slow_wide_fading, fast_fading, echo_1ms };

const char* path_text(path p) {
    switch (p) {
    case path::fixed: return "fixed path";
    case path::slow_fading: return "2 paths 2 ms / 1 Hz";
    case path::slow_wide_fading: return "2 paths 5 ms / 1 Hz";
    case path::fast_fading: return "2 paths 5 ms / 5 Hz";
    case path::echo_1ms: return "fixed 1 ms echo";
    }
    return "";
}

hf_channel_config channel_for(path p) {
    switch (p) {
    case path::fixed: return hf_channel_config();
    case path::slow_fading: return two_path_channel(2.0, 1.0);
    case path::slow_wide_fading: return two_path_channel(5.0, 1.0);
    case path::fast_fading: return two_path_channel(5.0, 5.0);
    case path::echo_1ms: return two_path_channel(1.0, 0.0);
    }
    return hf_channel_config();
}

struct series {
    mode m;
    path channel;
    std::vector<double> snr_db;
    const char* reference;   // the standard's row, if any
    double level_rms = 0.0;  // input RMS; 0 leaves the transmitter's level
    uint64_t min_bits = 0;   // 0: the run's default
    size_t tail_samples = 48000;   // audio behind the signal
    int min_messages = 0;    // pooled over the draws: rows that rare lost messages decide
    size_t table_index = 0;        // place in the whole table, which picks the row's seeds
};

struct point_result {
    uint64_t bits = 0;
    double errors = 0.0;
    int messages = 0;
    int lost = 0;    // nothing delivered
    int cut_short = 0;   // a part delivered: ended before its data did
    int misread = 0;   // delivered bytes of which more than a tenth of the bits are wrong
    int overran = 0;   // delivered more bytes than the message has
    uint64_t extra_bytes = 0;   // of those, the bytes beyond the message
    int not_acquired = 0;   // of the lost and short: never reached the data state
    int correlator = 0;   // acquired from the non-coherent correlator alone
    uint64_t delivered_bits = 0;   // the bits that came out, and their errors
    uint64_t delivered_errors = 0;
    double signal_seconds = 0.0;
    std::map<std::string, int> endings;   // closing stage of each message
    std::map<std::string, int> early;     // of the acquired and lost: their closing stage
    int closed_after = 0;                 // closed after the signal's end by the receiver itself
    double close_delay_sum = 0.0;         // seconds from the signal's end to that close
    double close_delay_max = 0.0;
};

struct work_item {
    size_t series_index;
    size_t snr_index;
    unsigned draw;   // which of the point's seeds
};

// Adds one draw of a point to the pooled figures.
void pool_into(point_result& total, const point_result& r) {
    total.bits += r.bits;
    total.errors += r.errors;
    total.messages += r.messages;
    total.lost += r.lost;
    total.cut_short += r.cut_short;
    total.misread += r.misread;
    total.overran += r.overran;
    total.extra_bytes += r.extra_bytes;
    total.not_acquired += r.not_acquired;
    total.correlator += r.correlator;
    total.delivered_bits += r.delivered_bits;
    total.delivered_errors += r.delivered_errors;
    total.signal_seconds += r.signal_seconds;
    for (const auto& [stage, n] : r.endings) total.endings[stage] += n;
    for (const auto& [stage, n] : r.early) total.early[stage] += n;
    total.closed_after += r.closed_after;
    total.close_delay_sum += r.close_delay_sum;
    total.close_delay_max = std::max(total.close_delay_max, r.close_delay_max);
}

// Bit errors of each byte; a byte that never came counts 4.
std::vector<int> byte_errors(const std::vector<uint8_t>& got, const std::vector<uint8_t>& sent) {
    std::vector<int> errors(sent.size(), 4);
    for (size_t i = 0; i < sent.size() && i < got.size(); ++i)
        errors[i] = std::popcount(static_cast<unsigned>(got[i] ^ sent[i]));
    return errors;
}

// What the channel allows: the message's bit errors for a receiver that
// knows both paths' gains at every symbol, combines them ideally (the
// matched-filter bound: the echoes' whole energy, no interference between
// symbols, no estimation error) and decodes with the same code and
// interleaver as ours. The fading is the draw the channel of `channel` makes
// for the message; the noise is drawn afresh. With this decoder, no
// receiver does better on the same draws (on average over the noise).
uint64_t bound_errors(const mode& m, const hf_channel_config& channel, size_t length, const std::vector<uint8_t>& message,
                      std::mt19937& rng, std::vector<int>* per_byte = nullptr) {
    const ms110a_rate_entry* rate = ms110a_rate(m.rate_index);
    const auto gains = hf_path_gains(channel, length);
    double path_power = 0.0;
    for (const hf_path& p : channel.paths) path_power += std::norm(p.gain);
    if (channel.paths.empty()) path_power = 1.0;
    // SNR in 3 kHz, 2400 symbols a second.
    const double symbol_snr = std::pow(10.0, channel.snr_db / 10.0) * 3000.0 / 2400.0;
    constexpr size_t samples_per_symbol = 20;
    const size_t preamble_symbols = static_cast<size_t>(m.long_interleave ? 24 : 3) * 480;

    ms110a_fec coder;
    coder.init(m.rate_index);
    std::vector<uint8_t> coded, repeated, sent;
    coder.encode(ms110a_fec::sync_msb, message.data(), static_cast<unsigned>(message.size()), coded);
    // Zeros to the end of the last interleaver block, as the transmitter flushes.
    const size_t block = static_cast<size_t>(ms110a_block_bits(m.rate_index, m.long_interleave));
    const std::vector<uint8_t> zero(1, 0);
    while ((coded.size() * static_cast<size_t>(rate->repetition)) % block != 0 ||
           coded.size() < 2 * 8 * message.size() + 2 * 8 * 8)
        coder.encode(ms110a_fec::sync_msb, zero.data(), 1, coded);
    ms110a_fec::repeat(m.rate_index, coded, repeated);
    ms110a_interleaver interleaver;
    interleaver.init(m.long_interleave, m.rate_index);
    interleaver.interleave(repeated, sent);

    const int bits = ms110a_mgd_mapper::group_bits(m.rate_index);
    const int points = 1 << bits;
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    ms110a_deinterleaver deinterleaver;
    deinterleaver.init(m.long_interleave, m.rate_index);
    std::vector<uint8_t> soft, decoded, rest;
    const size_t frame = static_cast<size_t>(rate->data_symbols + rate->probe_symbols);
    for (size_t k = 0; k * bits + bits <= sent.size(); ++k) {
        const size_t symbol_time = preamble_symbols + (k / rate->data_symbols) * frame + k % rate->data_symbols;
        const size_t n = std::min(length - 1, channel.lead_samples + samples_per_symbol * symbol_time);
        double power = 0.0;
        for (size_t p = 0; p < gains.size(); ++p) {
            const size_t delay = static_cast<size_t>(std::lround(channel.paths[p].delay_ms * 48.0));
            power += std::norm(gains[p][std::min(length - 1, n + delay)]);
        }
        if (gains.empty()) power = path_power;
        const double amplitude = std::sqrt(symbol_snr * power / path_power);
        // Gray labels round the circle; the bound does not depend on which.
        unsigned label = 0;
        for (int b = 0; b < bits; ++b) label = (label << 1) | (sent[k * bits + b] & 1u);
        int sent_point = 0;
        for (int i = 0; i < points; ++i)
            if (static_cast<unsigned>(i ^ (i >> 1)) == label) sent_point = i;
        const auto point = [&](int i) { return std::polar(amplitude, 2.0 * std::numbers::pi * i / points); };
        const std::complex<double> y = point(sent_point) + std::complex<double>(gauss(rng), gauss(rng));
        for (int b = 0; b < bits; ++b) {
            double nearest[2] = {1e300, 1e300};
            for (int i = 0; i < points; ++i) {
                const unsigned bit = (static_cast<unsigned>(i ^ (i >> 1)) >> (bits - 1 - b)) & 1u;
                nearest[bit] = std::min(nearest[bit], std::norm(y - point(i)));
            }
            const double value = 127.5 + 6.0 * (nearest[0] - nearest[1]);
            deinterleaver.push(static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)), soft);
        }
    }
    coder.decode(soft, decoded);
    if (decoded.size() < message.size() && coder.decode_rest(soft, rest) == 0)
        decoded.insert(decoded.end(), rest.begin(), rest.end());
    std::vector<int> errors = byte_errors(decoded, message);
    const uint64_t total = std::accumulate(errors.begin(), errors.end(), uint64_t{0});
    if (per_byte) *per_byte = std::move(errors);
    return total;
}

// With --known-channel: each message of a fading row three ways on the
// same draw, block by block: our receiver, our receiver solving its data
// blocks with the channel known (see `known_channel_message`), and the
// bound. The second splits our loss against the bound into what the channel
// estimates cost and what the equaliser and the rest cost.
bool known_channel = false;
struct three_ways {
    double bits = 0.0;
    double errors[3] = {0.0, 0.0, 0.0};   // ours, channel known, bound
    int blocks[3] = {0, 0, 0};            // interleaver blocks with errors
};
std::mutex three_ways_lock;
three_ways three_ways_total;

std::vector<uint8_t> receive_whole(const std::vector<float>& audio) {
    mil_std_188_110a_decoder decoder(equalizer_kind);
    received_message rx;
    receive_audio(decoder, 2, audio, rx, false);
    decoder.force_eom();
    receive_audio(decoder, 2, std::vector<float>(1440, 0.0f), rx);
    const auto closing = closing_records(rx);
    if (!closing.empty() && closing.front().eom_pattern && rx.bytes.size() >= 3) rx.bytes.resize(rx.bytes.size() - 3);
    return rx.bytes;
}

// One message three ways (see `known_channel`). The channel as the
// equaliser sees it (its half-symbol lags, behind the receiver's filters,
// timing and oscillator) is each lag a fixed mix of the two paths' gains,
// turning at the oscillator's residual offset: h_j(t) = (c_j0 g_0(t) +
// c_j1 g_1(t)) e^(i w t). The mix, the offset and where the equaliser's
// samples lie in the audio are fitted by least squares to our own
// estimates over the whole message (about 500 probes against 2 unknowns a
// lag, so that their noise averages out), then the mix again over each
// second around a probe (the timing loop drifts slowly). Our estimates'
// error is measured against that, and the receiver runs again with it.
// Lines for the interleaver blocks that any of the three got wrong.
void known_channel_message(const mode& m, const hf_channel_config& channel, const std::vector<float>& audio,
                           const std::vector<uint8_t>& message, size_t signal_length, std::mt19937 rng,
                           uint32_t seed, int index) {
    using cf = std::complex<float>;
    using cd = std::complex<double>;
    ms110a_equalizer_watch ours;
    ms110a_block_equalizer::watch = &ours;
    const auto ours_errors = byte_errors(receive_whole(audio), message);
    ms110a_block_equalizer::watch = nullptr;
    std::vector<int> bound_bytes;
    bound_errors(m, channel, channel.lead_samples + signal_length + channel.tail_samples, message, rng, &bound_bytes);
    const auto gains = hf_path_gains(channel, audio.size());
    if (gains.size() != 2 || ours.first_data_sample < 0) return;
    // The first data symbol's place in the audio, give or take the filters.
    const int64_t data_start = static_cast<int64_t>(channel.lead_samples) + 1440 * 20;
    std::vector<int64_t> delays;
    for (const hf_path& p : channel.paths) delays.push_back(std::lround(p.delay_ms * 48.0));
    const auto gain = [&](int64_t eq_sample, int64_t offset, size_t p) {
        const int64_t n = data_start + 10 * (eq_sample - ours.first_data_sample) + offset + delays[p];
        return cd(gains[p][static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(audio.size()) - 1))]);
    };
    // Only the estimates while the signal lasts: after it they fit noise.
    auto& estimates = ours.estimates;
    while (!estimates.empty() && data_start + 10 * (estimates.back().sample - ours.first_data_sample) >
                                     static_cast<int64_t>(channel.lead_samples + signal_length) - 960)
        estimates.pop_back();
    if (estimates.size() < 50) return;
    const int span = static_cast<int>(estimates.front().response.size());
    std::vector<std::vector<char>> estimated(estimates.size(), std::vector<char>(static_cast<size_t>(span), 0));
    for (size_t k = 0; k < estimates.size(); ++k)
        for (int j : estimates[k].taps) estimated[k][static_cast<size_t>(j)] = 1;

    using mix = std::array<cd, 2>;
    int64_t offset = 0;
    double turn = 0.0;   // rad per equaliser sample
    const auto rotation = [&](int64_t sample) {
        return std::polar(1.0, turn * static_cast<double>(sample - ours.first_data_sample));
    };
    // The mix of lag j over estimates [first, last), shrunk towards `prior`
    // with this weight; the squared residual and estimates' power added up.
    const auto fit_lag = [&](int j, size_t first, size_t last, const mix& prior, double shrink, double* residual,
                             double* power) {
        cd a00 = shrink, a01 = 0.0, a11 = shrink, b0 = shrink * prior[0], b1 = shrink * prior[1];
        for (size_t k = first; k < last; ++k) {
            if (!estimated[k][static_cast<size_t>(j)]) continue;
            const auto r = rotation(estimates[k].sample);
            const cd g0 = gain(estimates[k].sample, offset, 0) * r, g1 = gain(estimates[k].sample, offset, 1) * r;
            const cd h = estimates[k].response[static_cast<size_t>(j)];
            a00 += std::norm(g0);
            a01 += std::conj(g0) * g1;
            a11 += std::norm(g1);
            b0 += std::conj(g0) * h;
            b1 += std::conj(g1) * h;
        }
        const cd determinant = a00 * a11 - a01 * std::conj(a01);
        const mix c = std::abs(determinant) < 1e-12 ? prior
                                                   : mix{(a11 * b0 - a01 * b1) / determinant,
                                                         (a00 * b1 - std::conj(a01) * b0) / determinant};
        for (size_t k = first; residual && k < last; ++k) {
            if (!estimated[k][static_cast<size_t>(j)]) continue;
            const auto r = rotation(estimates[k].sample);
            const cd h = estimates[k].response[static_cast<size_t>(j)];
            *residual += std::norm(h - (c[0] * gain(estimates[k].sample, offset, 0) + c[1] * gain(estimates[k].sample, offset, 1)) * r);
            *power += std::norm(h);
        }
        return c;
    };
    std::vector<mix> whole(static_cast<size_t>(span));
    double best = 1e300;
    int64_t best_offset = 0;
    double best_turn = 0.0;
    const auto try_fit = [&](int64_t o, double w) {
        offset = o;
        turn = w;
        double residual = 0.0, power = 0.0;
        std::vector<mix> c(static_cast<size_t>(span));
        for (int j = 0; j < span; ++j) c[static_cast<size_t>(j)] = fit_lag(j, 0, estimates.size(), mix{}, 0.0, &residual, &power);
        if (residual < best) {
            best = residual;
            best_offset = o;
            best_turn = w;
            whole = c;
        }
    };
    const double hz = 2.0 * std::numbers::pi / 4800.0;
    for (double f = -3.0; f <= 3.0; f += 0.05) try_fit(0, f * hz);
    const double coarse = best_turn;
    for (double f = -0.05; f <= 0.05; f += 0.005) try_fit(0, coarse + f * hz);
    const double fine = best_turn;
    for (int64_t o = -2400; o <= 2400; o += 96) try_fit(o, fine);
    offset = best_offset;
    turn = best_turn;
    constexpr size_t half_window = 50;   // probes: a second either side
    std::vector<std::vector<mix>> local(estimates.size(), std::vector<mix>(static_cast<size_t>(span)));
    double residual = 0.0, power = 0.0;
    for (size_t k = 0; k < estimates.size(); ++k) {
        const size_t first = k >= half_window ? k - half_window : 0, last = std::min(estimates.size(), k + half_window + 1);
        for (int j = 0; j < span; ++j) {
            const mix c = fit_lag(j, first, last, whole[static_cast<size_t>(j)], 0.05 * static_cast<double>(last - first), nullptr, nullptr);
            local[k][static_cast<size_t>(j)] = c;
            if (!estimated[k][static_cast<size_t>(j)]) continue;
            const cd h = estimates[k].response[static_cast<size_t>(j)];
            residual += std::norm(h - (c[0] * gain(estimates[k].sample, offset, 0) + c[1] * gain(estimates[k].sample, offset, 1)) *
                                          rotation(estimates[k].sample));
            power += std::norm(h);
        }
    }
    const auto true_response = [&](int64_t sample, std::vector<cf>& h) {
        const auto nearest = std::lower_bound(estimates.begin(), estimates.end(), sample,
                                              [](const ms110a_equalizer_watch::estimate& e, int64_t n) { return e.sample < n; });
        size_t k = std::min(static_cast<size_t>(nearest - estimates.begin()), estimates.size() - 1);
        if (k > 0 && sample - estimates[k - 1].sample < estimates[k].sample - sample) --k;
        const auto r = rotation(sample);
        const cd g0 = gain(sample, offset, 0) * r, g1 = gain(sample, offset, 1) * r;
        h.assign(static_cast<size_t>(span), cf(0.0f));
        for (int j = 0; j < span; ++j) h[static_cast<size_t>(j)] = cf(local[k][static_cast<size_t>(j)][0] * g0 + local[k][static_cast<size_t>(j)][1] * g1);
    };
    ms110a_equalizer_watch known;
    known.channel = true_response;
    ms110a_block_equalizer::watch = &known;
    const auto known_errors = byte_errors(receive_whole(audio), message);
    ms110a_block_equalizer::watch = nullptr;

    // Short interleaver blocks: 0.6 s, 1440 symbols.
    const size_t block_bytes = static_cast<size_t>(m.bits_per_second) * 6 / 80;
    const ms110a_rate_entry* rate = ms110a_rate(m.rate_index);
    const size_t frames_per_block = 1440 / static_cast<size_t>(rate->data_symbols + rate->probe_symbols);
    const double symbol_snr = std::pow(10.0, channel.snr_db / 10.0) * 3000.0 / 2400.0;
    std::string lines;
    char text[400];
    three_ways message_total;
    std::vector<cf> h;
    for (size_t b = 0; b * block_bytes < message.size(); ++b) {
        int errors[3] = {0, 0, 0};
        for (size_t i = b * block_bytes; i < std::min(message.size(), (b + 1) * block_bytes); ++i) {
            errors[0] += ours_errors[i];
            errors[1] += known_errors[i];
            errors[2] += bound_bytes[i];
        }
        for (int w = 0; w < 3; ++w) {
            message_total.errors[w] += errors[w];
            message_total.blocks[w] += errors[w] > 0 ? 1 : 0;
        }
        if (errors[0] + errors[1] + errors[2] == 0) continue;
        // The paths' power, our estimates' error at the probes and as
        // interpolated mid-block, the equaliser's output SNR against the
        // bound's (the paths' whole power), over the block (both SNRs as
        // the inverse of the mean noise to signal, which the faded frames
        // decide).
        double path[2] = {0.0, 0.0}, weakest = 1e300, probe_error = 0.0, probe_power = 0.0, middle_error = 0.0,
               middle_power = 0.0, noise = 0.0, bound_noise = 0.0;
        int frames = 0, symbols = 0;
        for (size_t f = b * frames_per_block; f < (b + 1) * frames_per_block && f < ours.blocks.size(); ++f) {
            const auto& block = ours.blocks[f];
            const double p0 = std::norm(gain(block.middle_sample, offset, 0)), p1 = std::norm(gain(block.middle_sample, offset, 1));
            path[0] += p0;
            path[1] += p1;
            weakest = std::min(weakest, p0 + p1);
            bound_noise += 1.0 / (symbol_snr * (p0 + p1));
            true_response(block.middle_sample, h);
            for (int j = 0; j < span; ++j) {
                const cf estimate = std::find(block.taps.begin(), block.taps.end(), j) != block.taps.end()
                                        ? block.middle_response[static_cast<size_t>(j)] : cf(0.0f);
                middle_error += std::norm(estimate - h[static_cast<size_t>(j)]);
                middle_power += std::norm(h[static_cast<size_t>(j)]);
            }
            noise += block.noise;
            symbols += block.symbols;
            ++frames;
            if (f + 1 < estimates.size()) {
                const auto& e = estimates[f + 1];   // the probe after the frame's data
                true_response(e.sample, h);
                for (int j = 0; j < span; ++j) {
                    probe_error += std::norm(e.response[static_cast<size_t>(j)] - h[static_cast<size_t>(j)]);
                    probe_power += std::norm(h[static_cast<size_t>(j)]);
                }
            }
        }
        if (frames == 0) continue;
        std::snprintf(text, sizeof text,
                      "  block %2zu: errors ours %4d, channel known %4d, bound %4d | paths' power %.3f %.3f, least sum %.3f"
                      " | estimate error %5.1f dB at probes, %5.1f dB mid-block | output SNR %5.1f dB, bound %5.1f dB\n",
                      b, errors[0], errors[1], errors[2], path[0] / frames, path[1] / frames, weakest,
                      10.0 * std::log10(probe_error / std::max(probe_power, 1e-30) + 1e-12),
                      10.0 * std::log10(middle_error / std::max(middle_power, 1e-30) + 1e-12),
                      10.0 * std::log10(symbols / std::max(noise, 1e-30)), 10.0 * std::log10(frames / bound_noise));
        lines += text;
    }
    std::lock_guard<std::mutex> hold(three_ways_lock);
    if (!lines.empty())
        dprintf(three_ways_fd, "seed %u, message %d (fit to our estimates %.1f dB below them, oscillator %+.2f Hz)\n%s", seed,
                index, 10.0 * std::log10(residual / std::max(power, 1e-30)), turn / hz, lines.c_str());
    three_ways_total.bits += 8.0 * static_cast<double>(message.size());
    for (int w = 0; w < 3; ++w) {
        three_ways_total.errors[w] += message_total.errors[w];
        three_ways_total.blocks[w] += message_total.blocks[w];
    }
}

// The receiver's diagnostic lines while `run` runs, for --trace.
template <typename Run>
std::string traced(Run run) {
    if (trace_fd < 0) {
        run();
        return {};
    }
    bus::drain(mailbox::log);
    bus::set_debug_enabled(true);
    run();
    bus::set_debug_enabled(false);
    std::string lines;
    for (std::string line; !mailbox::log.empty();) {
        mailbox::log.get(line);
        lines += line;
    }
    return lines;
}

point_result run_point(const series& s, double snr_db, uint64_t min_bits, int min_messages, uint32_t seed) {
    const mode& m = s.m;
    point_result r;
    while (r.bits < min_bits || r.messages < min_messages) {
        // A receiver per message, so that how long one message takes to be
        // closed in the noise after it does not decide the next one's fate.
        mil_std_188_110a_decoder decoder(equalizer_kind);
        std::mt19937 rng(seed + 7919u * static_cast<uint32_t>(r.messages));
        std::vector<uint8_t> message(m.message_bytes);
        for (auto& b : message) b = static_cast<uint8_t>(rng());
        hf_channel_config channel = channel_for(s.channel);
        channel.snr_db = snr_db;
        channel.seed = seed * 31u + static_cast<uint32_t>(r.messages);
        channel.lead_samples = 4800 + rng() % 4800;
        channel.tail_samples = s.tail_samples;
        if (bound) {
            // The signal's length is the mode's, whatever the bytes: the
            // transmitter runs once a mode.
            static std::mutex lengths_lock;
            static std::map<std::string, size_t> lengths;
            size_t signal_length = 0;
            {
                std::lock_guard<std::mutex> hold(lengths_lock);
                size_t& known = lengths[m.name + std::to_string(m.message_bytes)];
                if (known == 0) known = transmit_message(m.rate_index, m.long_interleave, 2, message).size();
                signal_length = known;
            }
            const uint64_t errors =
                bound_errors(m, channel, channel.lead_samples + signal_length + channel.tail_samples, message, rng);
            r.errors += static_cast<double>(errors);
            r.delivered_bits += 8 * message.size();
            r.delivered_errors += errors;
            r.bits += 8 * message.size();
            ++r.messages;
            continue;
        }
        const auto analytic = transmit_message(m.rate_index, m.long_interleave, 2, message);
        std::vector<float> audio = hf_channel(channel, analytic);
        if (known_channel) {
            known_channel_message(m, channel, audio, message, analytic.size(), rng, seed, r.messages);
            r.bits += 8 * message.size();
            ++r.messages;
            continue;
        }
        if (s.level_rms > 0.0) {
            double power = 0.0;
            for (const auto& z : analytic) power += static_cast<double>(z.real()) * z.real();
            const double rms = std::sqrt(power / static_cast<double>(std::max<size_t>(analytic.size(), 1)));
            const float gain = static_cast<float>(s.level_rms / rms);
            for (float& a : audio) a *= gain;
        }
        received_message rx;
        // Block by block, to see when the receiver closes the message.
        const size_t signal_end = channel.lead_samples + analytic.size();
        size_t closed_at = 0;
        const std::string lines = traced([&] {
            for (size_t i = 0; i < audio.size() && closed_at == 0; i += 1440) {
                const unsigned n = static_cast<unsigned>(std::min<size_t>(1440, audio.size() - i));
                if (decoder.work(2, audio.data() + i, n, rx.bytes, rx.status, rx.symbols) > 0) closed_at = i + n;
            }
            if (closed_at > 0 && closed_at < audio.size()) {
                std::vector<float> rest(audio.begin() + static_cast<ptrdiff_t>(closed_at), audio.end());
                receive_audio(decoder, 2, rest, rx);
            }
            // The pattern's first three bytes end the data when it was seen.
            decoder.force_eom();
            receive_audio(decoder, 2, std::vector<float>(1440, 0.0f), rx);
        });
        const auto closing = closing_records(rx);
        if (!closing.empty() && closing.front().eom_pattern && rx.bytes.size() >= 3)
            rx.bytes.resize(rx.bytes.size() - 3);
        if (!closing.empty()) ++r.endings[closing.front().state];
        for (const auto& record : rx.status) {
            if (record.state.rfind("PREAM_NCOH", 0) == 0) {
                ++r.correlator;
                break;
            }
        }
        const size_t compared = std::min(rx.bytes.size(), message.size());
        uint64_t errors = 0;
        for (size_t i = 0; i < compared; ++i) errors += std::popcount(static_cast<unsigned>(rx.bytes[i] ^ message[i]));
        const size_t missing = message.size() - compared;
        r.errors += static_cast<double>(errors) + 4.0 * static_cast<double>(missing);
        r.delivered_bits += 8 * compared;
        r.delivered_errors += errors;
        if (compared == 0)
            ++r.lost;
        else if (missing > 0)
            ++r.cut_short;
        if (compared > 0 && 10 * errors > 8 * compared) ++r.misread;
        const size_t extra = rx.bytes.size() - compared;
        if (extra > 0) {
            ++r.overran;
            r.extra_bytes += extra;
        }
        const bool acquired = std::any_of(rx.status.begin(), rx.status.end(),
                                          [](const ms110a_rx_status& record) { return record.state == "DATA"; });
        if (missing > 0 && !acquired) ++r.not_acquired;
        if (missing > 0 && acquired && !closing.empty()) ++r.early[closing.front().state];
        if (trace_fd >= 0 && (missing > 0 || extra > 0 || (compared > 0 && 10 * errors > 8 * compared)))
            dprintf(trace_fd, "--- seed %u, message %d: %zu of %zu bytes, %zu beyond, %llu bit errors\n%s", seed,
                    r.messages, compared, message.size(), extra, static_cast<unsigned long long>(errors),
                    lines.c_str());
        if (missing == 0 && closed_at > signal_end) {
            const double delay = static_cast<double>(closed_at - signal_end) / 48000.0;
            ++r.closed_after;
            r.close_delay_sum += delay;
            r.close_delay_max = std::max(r.close_delay_max, delay);
        }
        r.bits += 8 * message.size();
        r.signal_seconds += static_cast<double>(analytic.size()) / 48000.0;
        ++r.messages;
    }
    return r;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The receiver's own time on a clean signal of the mode (one thread).
void speed(const mode& m, int out_fd) {
    std::vector<uint8_t> message(m.message_bytes * 3);
    std::mt19937 rng(5);
    for (auto& b : message) b = static_cast<uint8_t>(rng());
    hf_channel_config channel;
    channel.snr_db = 20.0;
    channel.lead_samples = 4800;
    channel.tail_samples = 48000;
    const std::vector<float> audio = hf_channel(channel, transmit_message(m.rate_index, m.long_interleave, 2, message));
    mil_std_188_110a_decoder decoder(equalizer_kind);
    received_message rx;
    // The thread's own processor time, so that other loads on the machine
    // do not count.
    const double start = thread_seconds();
    receive_audio(decoder, 2, audio, rx, false);
    const double elapsed = thread_seconds() - start;
    const double seconds = static_cast<double>(audio.size()) / 48000.0;
    dprintf(out_fd, "speed %-6s: %.1f s of audio in %.3f s of processor time: %.1f x real time (%zu of %zu bytes delivered)\n", m.name,
            seconds, elapsed, seconds / elapsed, rx.bytes.size(), message.size());
}

// The receiver's own time while it hunts on white noise (one thread): a
// modem left on spends most of its life there.
void hunting_speed(int out_fd) {
    constexpr size_t seconds = 60;
    std::mt19937 rng(77);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> audio(48000 * seconds);
    for (float& a : audio) a = gauss(rng);
    mil_std_188_110a_decoder decoder(equalizer_kind);
    received_message rx;
    const double start = thread_seconds();
    receive_audio(decoder, 2, audio, rx, false);
    const double elapsed = thread_seconds() - start;
    dprintf(out_fd, "speed hunting: %zu s of noise in %.3f s of processor time: %.1f x real time\n", seconds, elapsed,
            static_cast<double>(seconds) / elapsed);
}

// Messages of a row whose figure rare lost messages decide: one lost
// message costs its row about 5e-4 of BER.
constexpr int loss_decided_messages = 1000;

std::vector<series> table_rows() {
    constexpr uint64_t million = 1000000, hundred_thousand = 100000;
    std::vector<series> rows = {
        {m2400s, path::fixed, {10}, "BER 1e-5 at 10 dB", 0.0, million},
        {m2400l, path::slow_fading, {18}, "BER 1e-5 at 18 dB", 0.0, million},
        {m1200l, path::slow_fading, {11}, "BER 1e-5 at 11 dB", 0.0, million},
        {m600l, path::slow_fading, {7}, "BER 1e-5 at 7 dB", 0.0, million},
        {m2400l, path::slow_wide_fading, {30}, "BER 1e-3 at 30 dB", 0.0, million},
        {m300l, path::fast_fading, {7}, "BER 1e-5 at 7 dB", 0.0, million},
        {m150l, path::fast_fading, {5}, "BER 1e-5 at 5 dB", 0.0, hundred_thousand},
        {m75l, path::fast_fading, {2}, "BER 1e-5 at 2 dB", 0.0, hundred_thousand},
        {m2400s, path::echo_1ms, {20}, "no error at 20 dB", 0.0, million},
        {m2400s, path::fixed, {8}, "input RMS 0.003", 0.003, million},
        {m2400s, path::fixed, {8}, "input RMS 0.03", 0.03, million},
        {m2400s, path::fixed, {8}, "input RMS 1.0", 1.0, million},
        {m75s, path::fixed, {-3}, "input RMS 0.003", 0.003, hundred_thousand},
        {m75s, path::fixed, {-3}, "input RMS 0.03", 0.03, hundred_thousand},
        {m75s, path::fixed, {-3}, "input RMS 1.0", 1.0, hundred_thousand},
        {m2400s_short, path::fixed, {10}, "60 B, 0.1 s behind", 0.0, hundred_thousand, 4800},
        {m1200s_short, path::slow_fading, {11}, "60 B, 0.1 s behind", 0.0, hundred_thousand, 4800},
    };
    // The fading rows again at short interleave, which spreads a block over
    // 0.6 s instead of 4.8 s: no figure of the standard's.
    const size_t table_size = rows.size();
    for (size_t i = 0; i < table_size; ++i) {
        if (!rows[i].m.long_interleave) continue;
        for (const mode& m : {m2400s, m1200s, m600s, m300s, m150s, m75s}) {
            if (m.rate_index != rows[i].m.rate_index) continue;
            series short_row = rows[i];
            short_row.m = m;
            short_row.reference = "short interleave";
            rows.push_back(short_row);
        }
    }
    for (series& row : rows)
        if ((row.channel == path::fast_fading && row.m.bits_per_second <= 300) || row.channel == path::slow_wide_fading)
            row.min_messages = loss_decided_messages;
    return rows;
}

std::vector<series> sweeps() {
    return {
        {m2400s, path::fixed, {6, 7, 8, 9, 10, 11}, "2400 bps, fixed path: BER 1e-5 at 10 dB"},
        {m2400l, path::fixed, {5, 6, 7, 8, 9, 10}, "2400 bps, fixed path: BER 1e-5 at 10 dB"},
        {m1200s, path::fixed, {2, 3, 4, 5, 6, 7}, nullptr},
        {m600s, path::fixed, {-1, 0, 1, 2, 3, 4}, nullptr},
        {m75s, path::fixed, {-3, 0, 3, 6, 9, 12}, nullptr},
        {m2400s, path::slow_fading, {15, 18, 21, 24, 27, 30}, "2400 bps, 2 ms / 1 Hz: BER 1e-5 at 18 dB"},
        {m2400l, path::slow_fading, {15, 18, 21, 24, 27, 30}, "2400 bps, 2 ms / 1 Hz: BER 1e-5 at 18 dB"},
        {m1200s, path::slow_fading, {5, 8, 11, 14, 17, 20}, "1200 bps, 2 ms / 1 Hz: BER 1e-5 at 11 dB"},
        {m600s, path::slow_fading, {1, 4, 7, 10, 13, 16}, "600 bps, 2 ms / 1 Hz: BER 1e-5 at 7 dB"},
        {m600l, path::slow_fading, {1, 4, 7, 10, 13, 16}, "600 bps, 2 ms / 1 Hz: BER 1e-5 at 7 dB"},
        {m2400l, path::slow_wide_fading, {24, 27, 30, 35, 40, 45}, "2400 bps, 5 ms / 1 Hz: BER 1e-3 at 30 dB", 0.0, 0,
         48000, loss_decided_messages},
    };
}

// --- A transmitter that stops inside an interleaver block ---
//
// The message is cut at a uniform random point of an interleaver block
// (after three short blocks, or one long one), with 3 s of noise behind
// it; nothing said where. What came out is set against what was sent: a
// byte beyond the message is one delivered beyond the block the stop fell
// in (noise read as data), a wrong one one of the message's that came out
// other than sent; a byte sent whole is one of the blocks sent before the
// stop, which must all come out. Of the block the stop fell in, what came
// out is shown.

struct stop_result {
    int draws = 0;
    int beyond_draws = 0;        // with a byte beyond the message
    uint64_t beyond_bytes = 0;
    int wrong_draws = 0;         // with a byte of the message wrong
    uint64_t wrong_bytes = 0;
    int missing_draws = 0;       // with a byte sent whole not delivered
    uint64_t missing_bytes = 0;
    double partial_share = 0.0;  // of the block the stop fell in, delivered (summed over the draws)
    std::map<std::string, int> endings;
};

void pool_stops(stop_result& total, const stop_result& r) {
    total.draws += r.draws;
    total.beyond_draws += r.beyond_draws;
    total.beyond_bytes += r.beyond_bytes;
    total.wrong_draws += r.wrong_draws;
    total.wrong_bytes += r.wrong_bytes;
    total.missing_draws += r.missing_draws;
    total.missing_bytes += r.missing_bytes;
    total.partial_share += r.partial_share;
    for (const auto& [stage, n] : r.endings) total.endings[stage] += n;
}

// One message through a fresh receiver, forced to close after the audio.
received_message receive_closed(const std::vector<float>& audio) {
    mil_std_188_110a_decoder decoder(equalizer_kind);
    received_message rx;
    receive_audio(decoder, 2, audio, rx, false);
    decoder.force_eom();
    receive_audio(decoder, 2, std::vector<float>(1440, 0.0f), rx, false);
    const auto closing = closing_records(rx);
    if (!closing.empty() && closing.front().eom_pattern && rx.bytes.size() >= 3) rx.bytes.resize(rx.bytes.size() - 3);
    return rx;
}

stop_result stop_draw(const mode& m, path channel_path, double snr_db, uint32_t seed) {
    std::mt19937 rng(seed);
    const double block_seconds = m.long_interleave ? 4.8 : 0.6;
    const double block_bytes = m.bits_per_second * block_seconds / 8.0;
    const int whole_blocks = m.long_interleave ? 1 : 3;
    const double into_block = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::vector<uint8_t> message(static_cast<size_t>(std::ceil((whole_blocks + 2) * block_bytes)));
    for (auto& b : message) b = static_cast<uint8_t>(rng());
    std::vector<std::complex<float>> analytic = transmit_message(m.rate_index, m.long_interleave, 2, message);
    const size_t preamble = static_cast<size_t>(m.long_interleave ? 24 : 3) * 9600;
    analytic.resize(std::min(analytic.size(),
                             preamble + static_cast<size_t>((whole_blocks + into_block) * block_seconds * 48000.0)));
    hf_channel_config channel = channel_for(channel_path);
    channel.snr_db = snr_db;
    channel.seed = seed * 31u + 7u;
    channel.lead_samples = 4800 + rng() % 4800;
    channel.tail_samples = 3 * 48000;
    const std::vector<float> audio = hf_channel(channel, analytic);
    received_message rx;
    const std::string lines = traced([&] { rx = receive_closed(audio); });

    stop_result r;
    r.draws = 1;
    const auto sent_whole = static_cast<size_t>(std::floor(whole_blocks * block_bytes));
    const auto begun = static_cast<size_t>(std::ceil((whole_blocks + 1) * block_bytes));
    const size_t of_message = std::min(rx.bytes.size(), begun);
    const size_t beyond = rx.bytes.size() - of_message;
    r.beyond_draws = beyond > 0 ? 1 : 0;
    r.beyond_bytes = beyond;
    size_t wrong = 0;
    for (size_t i = 0; i < of_message; ++i) wrong += rx.bytes[i] != message[i] ? 1 : 0;
    r.wrong_draws = wrong > 0 ? 1 : 0;
    r.wrong_bytes = wrong;
    const size_t missing = sent_whole > rx.bytes.size() ? sent_whole - rx.bytes.size() : 0;
    r.missing_draws = missing > 0 ? 1 : 0;
    r.missing_bytes = missing;
    r.partial_share = static_cast<double>(of_message - std::min(of_message, sent_whole)) /
                      static_cast<double>(begun - sent_whole);
    const auto closing = closing_records(rx);
    if (!closing.empty()) ++r.endings[closing.front().state];
    if (trace_fd >= 0 && (beyond > 0 || wrong > 0 || missing > 0))
        dprintf(trace_fd, "--- %s, stop seed %u, %.3f into block %d: %zu bytes, %zu sent whole, %zu beyond, %zu wrong\n%s",
                m.name, seed, into_block, whole_blocks, rx.bytes.size(), sent_whole, beyond, wrong, lines.c_str());
    return r;
}

// --- Text before a spoilt end ---
//
// Random ASCII messages, half of them ending in a word that starts like
// the end pattern ("Ke", 4B 65, and a few characters, some of them as near
// the pattern as text comes: "Ke%2", "Keer"), sent with a spoilt pattern
// (1 to 19 bits off) and zeros behind them, or zeros alone: the text must
// come out whole. What comes out beyond it (a pattern read with certainty
// more than a bit off is data) is counted apart.

struct text_result {
    int messages = 0;
    int lost_messages = 0;   // with a byte of the text not delivered
    uint64_t lost_bytes = 0;
    int extra_messages = 0;
    uint64_t extra_bytes = 0;
};

std::vector<uint8_t> random_text(std::mt19937& rng) {
    static const char* const words[] = {"QTC", "QRV", "QSL", "DE", "NET", "MSG", "73", "CONTROL", "STATIONS", "QRX",
                                    "MIN.", "ALL", "FROM", "TO", "OK", "CRYPTO", "KEY", "NEW", "QSY", "TU"};
    std::string text;
    const int count = 5 + static_cast<int>(rng() % 20);
    for (int k = 0; k < count; ++k) {
        text += words[rng() % std::size(words)];
        text += rng() % 8 == 0 ? "\r\n" : " ";
    }
    if (rng() % 2 == 0) {
        static const char* const ends[] = {"Kevin\r\n", "Key 7\r\n", "Ke%2", "Keer", "Ke", "Kees", "Ke52\r\n"};
        text += ends[rng() % std::size(ends)];
        // And sometimes random characters after the "Ke".
        if (rng() % 3 == 0) {
            text.resize(text.rfind("Ke") + 2);
            const int more = static_cast<int>(rng() % 4);
            for (int k = 0; k < more; ++k) text += static_cast<char>(' ' + rng() % 95);
        }
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

text_result text_draw(const mode& m, path channel_path, double snr_db, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<uint8_t> text = random_text(rng);
    std::vector<uint8_t> sent = text;
    if (rng() % 2 == 0) {
        uint32_t spoilt = 0x4B65A5B2u;
        const int wrong = 1 + static_cast<int>(rng() % 19);
        for (int flipped = 0; flipped < wrong;) {
            const uint32_t bit = 1u << (rng() % 32);
            if ((spoilt ^ 0x4B65A5B2u) & bit) continue;
            spoilt ^= bit;
            ++flipped;
        }
        for (int k = 3; k >= 0; --k) sent.push_back(static_cast<uint8_t>(spoilt >> (8 * k)));
    }
    sent.insert(sent.end(), 30, 0x00);
    hf_channel_config channel = channel_for(channel_path);
    channel.snr_db = snr_db;
    channel.seed = seed * 31u + 11u;
    channel.lead_samples = 4800 + rng() % 4800;
    channel.tail_samples = 48000;
    const std::vector<float> audio = hf_channel(channel, transmit_message(m.rate_index, m.long_interleave, 2, sent));
    received_message rx;
    const std::string lines = traced([&] { rx = receive_closed(audio); });
    text_result r;
    r.messages = 1;
    const size_t delivered = std::min(rx.bytes.size(), text.size());
    const size_t lost = text.size() - delivered;
    r.lost_messages = lost > 0 ? 1 : 0;
    r.lost_bytes = lost;
    const size_t extra = rx.bytes.size() - delivered;
    r.extra_messages = extra > 0 ? 1 : 0;
    r.extra_bytes = extra;
    if (trace_fd >= 0 && lost > 0)
        dprintf(trace_fd, "--- %s, text seed %u: %zu of %zu text bytes, %zu beyond\n%s", m.name, seed, delivered,
                text.size(), extra, lines.c_str());
    return r;
}

// The rows of the stop and text runs.
struct end_row {
    mode m;
    path channel;
    double snr_db;
};

// Each mode on a direct path at 15 dB, then on two paths 2 ms / 1 Hz at 20 dB.
std::vector<end_row> end_rows(std::initializer_list<mode> modes) {
    std::vector<end_row> rows;
    for (const auto& [channel, snr] : {std::pair{path::fixed, 15.0}, std::pair{path::slow_fading, 20.0}})
        for (const mode& m : modes) rows.push_back({m, channel, snr});
    return rows;
}

// Runs `draw` for `draws` draws of every row on `threads` threads, each
// draw on its own seed, and pools each row's results.
template <typename Result, typename Draw>
std::vector<Result> run_end_rows(const std::vector<end_row>& rows, unsigned draws, unsigned threads, uint32_t seed_base,
                                 Draw draw, void (*pool)(Result&, const Result&)) {
    std::vector<std::vector<Result>> results(rows.size(), std::vector<Result>(draws));
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < rows.size() * draws; i = next++) {
                const size_t row = i / draws, d = i % draws;
                results[row][d] = draw(rows[row].m, rows[row].channel, rows[row].snr_db,
                                       seed_base + 100003u * static_cast<uint32_t>(row) + static_cast<uint32_t>(d));
            }
        });
    }
    for (auto& w : workers) w.join();
    std::vector<Result> pooled(rows.size());
    for (size_t row = 0; row < rows.size(); ++row)
        for (const Result& r : results[row]) pool(pooled[row], r);
    return pooled;
}

void pool_text(text_result& total, const text_result& r) {
    total.messages += r.messages;
    total.lost_messages += r.lost_messages;
    total.lost_bytes += r.lost_bytes;
    total.extra_messages += r.extra_messages;
    total.extra_bytes += r.extra_bytes;
}

void stop_run(unsigned draws, unsigned threads, int out_fd) {
    const auto rows = end_rows({m2400s, m1200s, m600s, m300s, m2400l, m600l});
    const auto pooled = run_end_rows<stop_result>(rows, draws, threads, run_seed + 7000001u, stop_draw, pool_stops);
    dprintf(out_fd, "\nstops inside an interleaver block (%u draws a row, uniform over the block, 3 s of noise behind):\n", draws);
    dprintf(out_fd, "  mode   channel               SNR dB  draws  beyond the message  message bytes wrong  whole blocks not delivered  stop block out  ended by\n");
    for (size_t row = 0; row < rows.size(); ++row) {
        const stop_result& r = pooled[row];
        std::string endings;
        for (const auto& [stage, n] : r.endings) endings += " " + stage + " x" + std::to_string(n);
        dprintf(out_fd, "  %-6s %-21s %6.1f  %5d  %4d draws %5llu B   %4d draws %5llu B  %4d draws (%4.1f %%) %5llu B      %5.1f %%  %s\n",
                rows[row].m.name, path_text(rows[row].channel), rows[row].snr_db, r.draws, r.beyond_draws,
                static_cast<unsigned long long>(r.beyond_bytes), r.wrong_draws,
                static_cast<unsigned long long>(r.wrong_bytes), r.missing_draws,
                100.0 * r.missing_draws / std::max(r.draws, 1), static_cast<unsigned long long>(r.missing_bytes),
                100.0 * r.partial_share / std::max(r.draws, 1), endings.c_str());
    }
}

void text_run(unsigned draws, unsigned threads, int out_fd) {
    const auto rows = end_rows({m2400s, m1200s, m600s});
    const auto pooled = run_end_rows<text_result>(rows, draws, threads, run_seed + 9000011u, text_draw, pool_text);
    dprintf(out_fd, "\ntext before a spoilt end pattern or zeros (%u messages a row, half ending in \"Ke...\"):\n", draws);
    dprintf(out_fd, "  mode   channel               SNR dB  messages  text lost            beyond the text\n");
    for (size_t row = 0; row < rows.size(); ++row) {
        const text_result& r = pooled[row];
        dprintf(out_fd, "  %-6s %-21s %6.1f  %8d  %4d msgs %5llu B     %4d msgs %5llu B\n", rows[row].m.name,
                path_text(rows[row].channel), rows[row].snr_db, r.messages, r.lost_messages,
                static_cast<unsigned long long>(r.lost_bytes), r.extra_messages,
                static_cast<unsigned long long>(r.extra_bytes));
    }
}

struct noise_result {
    double seconds = 0.0;
    int acquisitions = 0;   // preambles the receiver started to read
    int data_entries = 0;
    size_t bytes = 0;
};

// One receiver listening to white noise for a minute, as a modem left on.
noise_result listen_to_noise(uint32_t seed) {
    constexpr size_t minute = 48000 * 60;
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> audio(minute);
    for (float& a : audio) a = gauss(rng);
    mil_std_188_110a_decoder decoder(equalizer_kind);
    received_message rx;
    receive_audio(decoder, 2, audio, rx, false);
    noise_result r;
    r.seconds = 60.0;
    bool in_preamble = false;
    for (const auto& s : rx.status) {
        const bool preamble = s.mode == "PREAMBLE";
        if (preamble && !in_preamble) ++r.acquisitions;
        in_preamble = preamble;
        if (s.state == "DATA" && s.total_syms == 0) ++r.data_entries;
    }
    r.bytes = rx.bytes.size();
    return r;
}

std::string ending_text(const point_result& r) {
    std::string endings;
    for (const auto& [stage, count] : r.endings) endings += " " + stage + " x" + std::to_string(count);
    if (r.lost + r.cut_short > 0) endings += "; not acquired " + std::to_string(r.not_acquired);
    if (!r.early.empty()) {
        endings += "; ended early:";
        for (const auto& [stage, count] : r.early) endings += " " + stage + " x" + std::to_string(count);
    }
    if (r.closed_after > 0) {
        char text[80];
        std::snprintf(text, sizeof text, "; closed %.2f s (at most %.2f s) after the signal",
                      r.close_delay_sum / r.closed_after, r.close_delay_max);
        endings += text;
    }
    if (r.correlator > 0) endings += "; by the correlator alone " + std::to_string(r.correlator);
    if (r.overran > 0) endings += "; bytes beyond the message in " + std::to_string(r.overran);
    if (r.delivered_bits > 0 && r.delivered_bits < r.bits) {
        char text[64];
        std::snprintf(text, sizeof text, "; BER of what came out %.2e",
                      static_cast<double>(r.delivered_errors) / static_cast<double>(r.delivered_bits));
        endings += text;
    }
    return endings;
}

const char usage[] =
    "usage: ms110a_receiver_bench [--quick] [--sweep] [--threads N] [--only TEXT] [--eq KIND]\n"
    "                             [--long] [--seed N] [--seeds N] [--bits N] [--messages N] [--snr LIST]\n"
    "                             [--trace] [--bound] [--known-channel]\n"
    "  --quick      a tenth of the bits of every row, for a look\n"
    "  --sweep      BER against SNR curves instead of the table's rows\n"
    "  --threads N  worker threads (default: half the cores, at most 4)\n"
    "  --only TEXT  only the rows whose label contains TEXT (\"noise\": the noise alone,\n"
    "               \"speed\": the speeds alone, \"stops\": the stop run alone, \"text\":\n"
    "               the text run alone)\n"
    "  --eq KIND    the receiver's equaliser: 2 decision feedback, 3 block\n"
    "  --long       every row with long interleave\n"
    "  --seed N     the run's seed, as a run prints it: the same draws again\n"
    "               (default: fresh seeds)\n"
    "  --seeds N    independent draws per row, pooled (default 5)\n"
    "  --bits N     data bits per draw instead of the row's own\n"
    "  --messages N messages per row, pooled, at the least (default: 1,000 on the\n"
    "               rows that rare lost messages decide)\n"
    "  --snr LIST   these SNRs in dB (comma-separated) instead of each row's or\n"
    "               curve's own, to find where a row reaches its BER\n"
    "  --trace      each lost or misread message's seed, and each that delivered bytes\n"
    "               beyond its end, with the receiver's diagnostic lines, before the\n"
    "               table (one thread)\n"
    "  --bound      instead of our receiver, one that knows both paths' gains at every\n"
    "               symbol and combines them ideally, with our code and interleaver, on\n"
    "               the same fading draws: what the channel allows\n"
    "  --known-channel  (short-interleave fading rows) each message three ways on the\n"
    "               same draw: ours, ours solving with the true channel, the bound; a\n"
    "               line for each 0.6 s block any of them got wrong, and the totals\n";

// The value of an option that takes a whole number, or -1 with a message.
long option_number(int argc, char** argv, int& i) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "ms110a_receiver_bench: %s needs a value\n%s", argv[i], usage);
        return -1;
    }
    char* end = nullptr;
    const long value = std::strtol(argv[i + 1], &end, 10);
    if (end == argv[i + 1] || *end != '\0' || value < 0) {
        std::fprintf(stderr, "ms110a_receiver_bench: %s wants a whole number, not \"%s\"\n%s", argv[i],
                     argv[i + 1], usage);
        return -1;
    }
    ++i;
    return value;
}

// The SNRs of --snr: dB values separated by commas, or an empty list with
// a message.
std::vector<double> option_snrs(int argc, char** argv, int& i) {
    std::vector<double> snrs;
    if (i + 1 >= argc) {
        std::fprintf(stderr, "ms110a_receiver_bench: %s needs a value\n%s", argv[i], usage);
        return snrs;
    }
    const char* text = argv[++i];
    for (const char* p = text;;) {
        char* end = nullptr;
        const double snr = std::strtod(p, &end);
        if (end == p || !std::isfinite(snr) || snr < -30.0 || snr > 60.0 || (*end != ',' && *end != '\0')) {
            std::fprintf(stderr, "ms110a_receiver_bench: --snr wants dB values from -30 to 60 separated by commas, not \"%s\"\n%s",
                         text, usage);
            return {};
        }
        snrs.push_back(snr);
        if (*end == '\0') return snrs;
        p = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool sweep = false;
    bool long_interleave = false;
    std::string only;
    unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2));
    unsigned draws = 5;
    uint64_t bits_per_draw = 0;
    long messages_per_row = -1;
    bool trace = false;
    std::vector<double> snrs;
    run_seed = std::random_device()();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--quick") {
            quick = true;
        } else if (arg == "--sweep") {
            sweep = true;
        } else if (arg == "--long") {
            long_interleave = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--known-channel") {
            known_channel = true;
        } else if (arg == "--bound") {
            bound = true;
        } else if (arg == "--only") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ms110a_receiver_bench: --only needs a value\n%s", usage);
                return 2;
            }
            only = argv[++i];
        } else if (arg == "--snr") {
            if ((snrs = option_snrs(argc, argv, i)).empty()) return 2;
        } else if (arg == "--eq" || arg == "--seed" || arg == "--threads" || arg == "--seeds" || arg == "--bits" ||
                   arg == "--messages") {
            if ((value = option_number(argc, argv, i)) < 0) return 2;
            if (arg == "--eq") equalizer_kind = static_cast<int>(value);
            if (arg == "--seed") run_seed = static_cast<uint32_t>(value);
            if (arg == "--messages") messages_per_row = value;
            if (arg == "--threads") threads = static_cast<unsigned>(std::max(1L, value));
            if (arg == "--seeds") draws = static_cast<unsigned>(std::max(1L, value));
            if (arg == "--bits") bits_per_draw = static_cast<uint64_t>(value);
        } else {
            std::fprintf(stderr, "ms110a_receiver_bench: unknown argument \"%s\"\n%s", argv[i], usage);
            return 2;
        }
    }

    // The receiver's warning lines pile up on the log mailbox, which nothing
    // reads here: its overflow lines, and anything the DSP library prints,
    // stay out of the table.
    std::fflush(stdout);
    const int out_fd = dup(STDOUT_FILENO);
    three_ways_fd = out_fd;
    if (trace) {
        trace_fd = out_fd;
        threads = 1;
    }
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }

    // A row keeps its seeds whichever rows --only picks, so that a row run
    // alone gives the same draws as in the whole table.
    std::vector<series> all;
    const std::vector<series> table = sweep ? sweeps() : table_rows();
    for (size_t i = 0; i < table.size(); ++i) {
        const series& s = table[i];
        const std::string label =
            std::string(s.m.name) + " " + path_text(s.channel) + " " + (s.reference ? s.reference : "");
        if (!only.empty() && label.find(only) == std::string::npos) continue;
        all.push_back(s);
        all.back().table_index = i;
    }
    for (series& s : all) {
        if (long_interleave) s.m = long_form(s.m);
        // Each point keeps the seeds of its place in the list.
        if (!snrs.empty()) s.snr_db = snrs;
        if (s.min_bits == 0) s.min_bits = 100000;
        if (bits_per_draw > 0) s.min_bits = bits_per_draw;
        if (messages_per_row >= 0) s.min_messages = static_cast<int>(messages_per_row);
        if (quick) {
            s.min_bits /= 10;
            s.min_messages /= 10;
        }
    }
    dprintf(out_fd, "seed %u (--seed %u draws this run's messages and channels again)\n", run_seed, run_seed);

    if (!sweep && (only.empty() || only == "speed")) {
        for (const mode& m : {m2400s, m1200s, m600s, m300s, m150s, m75s}) speed(m, out_fd);
        hunting_speed(out_fd);
    }
    const bool noise = !sweep && (only.empty() || only == "noise");

    std::vector<work_item> items;
    for (size_t s = 0; s < all.size(); ++s)
        for (size_t k = 0; k < all[s].snr_db.size(); ++k)
            for (unsigned d = 0; d < draws; ++d) items.push_back({s, k, d});
    // The slow low-rate points first, so that the threads finish together.
    std::stable_sort(items.begin(), items.end(), [&](const work_item& a, const work_item& b) {
        return all[a.series_index].m.bits_per_second < all[b.series_index].m.bits_per_second;
    });
    std::vector<std::vector<std::vector<point_result>>> draw_results(all.size());
    for (size_t s = 0; s < all.size(); ++s)
        draw_results[s].assign(all[s].snr_db.size(), std::vector<point_result>(draws));

    // Minutes of noise, shared out with the rows.
    const uint32_t noise_minutes = noise ? (quick ? 2 : 20) : 0;
    std::vector<noise_result> noise_results(noise_minutes);
    std::atomic<uint32_t> next_minute{0};

    std::atomic<size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < items.size(); i = next++) {
                const work_item& w = items[i];
                const series& s = all[w.series_index];
                // Draws of one point take seeds far apart, so that their
                // messages and channels never repeat one another.
                const int draw_messages = (s.min_messages + static_cast<int>(draws) - 1) / static_cast<int>(draws);
                draw_results[w.series_index][w.snr_index][w.draw] =
                    run_point(s, s.snr_db[w.snr_index], s.min_bits, draw_messages,
                              run_seed + static_cast<uint32_t>(1000 * s.table_index + w.snr_index + 1) +
                                  1000003u * w.draw);
            }
            for (uint32_t k = next_minute++; k < noise_minutes; k = next_minute++)
                noise_results[k] = listen_to_noise(4242u + k);
        });
    }
    for (auto& t : pool) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::vector<point_result>> results(all.size());
    for (size_t s = 0; s < all.size(); ++s) {
        results[s].resize(all[s].snr_db.size());
        for (size_t k = 0; k < all[s].snr_db.size(); ++k)
            for (const point_result& r : draw_results[s][k]) pool_into(results[s][k], r);
    }

    if (!sweep && !all.empty()) {
        dprintf(out_fd, "\n%u draws per row, pooled\n", draws);
        dprintf(out_fd, "\n  mode   channel               SNR dB  target              bits       BER        msgs  lost  short  misread  extra  ended by\n");
        for (size_t s = 0; s < all.size(); ++s) {
            for (size_t k = 0; k < all[s].snr_db.size(); ++k) {
                const point_result& r = results[s][k];
                dprintf(out_fd, "  %-6s %-21s %6.1f  %-18s %9llu  %9.2e  %4d  %4d  %5d  %7d  %5llu %s\n", all[s].m.name,
                        path_text(all[s].channel), all[s].snr_db[k], all[s].reference,
                        static_cast<unsigned long long>(r.bits), r.errors / static_cast<double>(r.bits), r.messages,
                        r.lost, r.cut_short, r.misread, static_cast<unsigned long long>(r.extra_bytes),
                        ending_text(r).c_str());
            }
        }
    }
    for (size_t s = 0; sweep && s < all.size(); ++s) {
        dprintf(out_fd, "\n%s, %s%s%s\n", all[s].m.name, path_text(all[s].channel),
                all[s].reference ? "; reference: " : "", all[s].reference ? all[s].reference : "");
        dprintf(out_fd, "  SNR dB      bits      BER        messages  lost  short  misread  extra  ended by\n");
        for (size_t k = 0; k < all[s].snr_db.size(); ++k) {
            const point_result& r = results[s][k];
            dprintf(out_fd, "  %6.1f  %9llu  %9.2e  %8d  %4d  %5d  %7d  %5llu %s\n", all[s].snr_db[k],
                    static_cast<unsigned long long>(r.bits), r.errors / static_cast<double>(r.bits), r.messages,
                    r.lost, r.cut_short, r.misread, static_cast<unsigned long long>(r.extra_bytes),
                    ending_text(r).c_str());
        }
    }
    if (noise_minutes > 0) {
        noise_result total;
        for (const noise_result& r : noise_results) {
            total.seconds += r.seconds;
            total.acquisitions += r.acquisitions;
            total.data_entries += r.data_entries;
            total.bytes += r.bytes;
        }
        dprintf(out_fd, "\n  noise only: %.0f s, %d false acquisitions, %d false data entries, %zu bytes delivered\n",
                total.seconds, total.acquisitions, total.data_entries, total.bytes);
    }
    if (known_channel && three_ways_total.bits > 0.0)
        dprintf(out_fd,
                "\nsame draws, %.0f bits: ours BER %.2e (%d blocks with errors), channel known %.2e (%d), bound %.2e (%d)\n",
                three_ways_total.bits, three_ways_total.errors[0] / three_ways_total.bits, three_ways_total.blocks[0],
                three_ways_total.errors[1] / three_ways_total.bits, three_ways_total.blocks[1],
                three_ways_total.errors[2] / three_ways_total.bits, three_ways_total.blocks[2]);
    const bool stops = !sweep && (only.empty() || only == "stops");
    const bool texts = !sweep && (only.empty() || only == "text");
    const unsigned end_draws = quick ? 20 : 200;
    const auto end_start = std::chrono::steady_clock::now();
    if (stops) stop_run(end_draws, threads, out_fd);
    if (texts) text_run(end_draws, threads, out_fd);
    const double end_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - end_start).count();
    dprintf(out_fd, "\n(%.0f s with %u threads)\n", elapsed + end_elapsed, threads);
    return 0;
}
