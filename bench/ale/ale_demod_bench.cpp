// ALE receiver in white noise: word decode rate and wrong words against
// SNR, whole calls recognised, carrier offsets, false words in pure noise,
// and speed. Everything comes from fixed seeds, so two runs on two builds
// see the same noisy audio.
//
//   ale_demod_bench [words per SNR point] [calls per SNR point] [minutes of noise]
//                   (defaults 2000, 200, 10)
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
//  - Words: transmissions of ten DATA and REP words with random
//    characters (no word type that starts a call report or an AQC-ALE
//    message, so every word stays in the buffer to be counted). A word
//    counts when the receiver put exactly that word into its buffer; any
//    other word is wrong. "first" counts the transmissions whose first
//    word was found.
//  - Calls: "TO ABC ... TIS XYZ" from the encoder, as a short call (no
//    scanning words) and as a scanning call (ten scanning words). A call
//    counts when a record came out with exactly the called address ABC, the
//    caller XYZ and the TIS call type; any other record is wrong.
//  - Offsets: the word test at -5 dB with the whole signal moved up by 60
//    and by 80 Hz (single sideband, as a mistuned receiver hears it).

#include <complex>
// liquid.h picks std::complex when <complex> comes first.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"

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

std::vector<float> call(int scan_words) {
    mil_std_188_141a_encoder enc;
    enc.encode_ale_call_probe(scan_words, ale::TIS, "ABC", "XYZ", 0, 0, 0, false, 0, 0, false, false, 0, false,
                              false, 0, 0, false, false, 0);
    return audio_of(enc);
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

// Noise before the signal (random timing) and after it (long enough for
// the receiver to end the transmission).
std::vector<float> in_noise(const std::vector<float>& signal, double sigma, std::mt19937& rng) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    const std::size_t lead = 3300 + rng() % ale::samples_per_word;
    std::vector<float> audio(lead + signal.size() + 8000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const double s = i >= lead && i - lead < signal.size() ? signal[i - lead] : 0.0;
        audio[i] = static_cast<float>(s + sigma * gauss(rng));
    }
    return audio;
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
                if (dec.rx_word_buffer_[i] != ale::lost_word_marker) {
                    words.push_back(static_cast<std::uint32_t>(dec.rx_word_buffer_[i]));
                }
            }
            if (result == 1) records.insert(records.end(), dec.rx_messages.begin(), dec.rx_messages.end());
            if (result == 1 || result == -1) dec.reset_message();
        }
    }

    mil_std_188_141a_decoder dec;
    std::vector<double> tags;
    std::vector<std::uint32_t> words;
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

void count_words(const std::vector<int>& sent, std::vector<std::uint32_t> heard, word_score& score) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto found = std::find(heard.begin(), heard.end(), static_cast<std::uint32_t>(sent[i]));
        if (found == heard.end()) continue;
        ++score.decoded;
        if (i == 0) ++score.first;
        heard.erase(found);
    }
    score.wrong += static_cast<int>(heard.size());
    score.sent += static_cast<int>(sent.size());
    ++score.transmissions;
}

both<word_score> word_point(double snr_db, double offset_hz, int words_per_point, std::mt19937& rng,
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
        const std::vector<float> audio = in_noise(signal, sigma_for(power, snr_db), rng);
        rx.words.clear();
        rx.run(audio);
        count_words(words, rx.words, score.back_to_back);
        timed_receiver fresh;
        fresh.run(audio);
        count_words(words, fresh.words, score.fresh);
    }
    return score;
}

struct call_score {
    int recognised = 0;
    int wrong = 0;
};

void count_records(const std::vector<ale_message>& records, call_score& score) {
    bool heard = false;
    for (const ale_message& m : records) {
        const bool right = m.to_addresses == std::vector<std::string>{"ABC"} && m.from_address == "XYZ" &&
                           m.call_type == ale::TIS;
        if (right && !heard) {
            heard = true;
            ++score.recognised;
        } else if (!right) {
            ++score.wrong;
        }
    }
}

both<call_score> call_point(const std::vector<float>& signal, double snr_db, int calls, std::mt19937& rng,
                            timed_receiver& rx) {
    const double sigma = sigma_for(power_of(signal), snr_db);
    both<call_score> score;
    for (int i = 0; i < calls; ++i) {
        const std::vector<float> audio = in_noise(signal, sigma, rng);
        rx.records.clear();
        rx.run(audio);
        count_records(rx.records, score.back_to_back);
        timed_receiver fresh;
        fresh.run(audio);
        count_records(fresh.records, score.fresh);
    }
    return score;
}

double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// "decoded  rate  first  wrong" of one word score.
void print_words(const word_score& s) {
    std::printf("  %7d  %5.1f %%  %5.1f %%  %5d", s.decoded, percent(s.decoded, s.sent),
                percent(s.first, s.transmissions), s.wrong);
}

}  // namespace

int main(int argc, char** argv) {
    const int words_per_point = std::max(words_per_transmission, argc > 1 ? std::atoi(argv[1]) : 2000);
    const int calls_per_point = std::max(1, argc > 2 ? std::atoi(argv[2]) : 200);
    const double noise_minutes = argc > 3 ? std::atof(argv[3]) : 10.0;
    timed_receiver rx;

    int wrong_words = 0;
    int wrong_records = 0;

    std::printf("words: %d per point, ten per transmission; back to back | fresh decoder after noise\n",
                words_per_point);
    std::printf("SNR (dB, 3 kHz)  decoded  rate     first    wrong  |  decoded  rate     first    wrong\n");
    std::mt19937 word_rng(2024);
    for (double snr_db = -10; snr_db <= 0.01; snr_db += 0.5) {
        const both<word_score> s = word_point(snr_db, 0, words_per_point, word_rng, rx);
        std::printf("%+15.1f", snr_db);
        print_words(s.back_to_back);
        std::printf("  |");
        print_words(s.fresh);
        std::printf("\n");
        wrong_words += s.back_to_back.wrong + s.fresh.wrong;
    }

    std::printf("\ncarrier offset at -5 dB and -7 dB; back to back | fresh decoder after noise\n");
    std::printf("offset (Hz)  SNR (dB)  decoded  rate     first    wrong  |  decoded  rate     first    wrong\n");
    std::mt19937 offset_rng(60);
    for (const double offset : {0.0, 60.0, -60.0, 80.0}) {
        for (const double snr_db : {-5.0, -7.0}) {
            const both<word_score> s = word_point(snr_db, offset, words_per_point / 2, offset_rng, rx);
            std::printf("%+11.0f  %+8.1f", offset, snr_db);
            print_words(s.back_to_back);
            std::printf("  |");
            print_words(s.fresh);
            std::printf("\n");
            wrong_words += s.back_to_back.wrong + s.fresh.wrong;
        }
    }

    const std::vector<float> short_call = call(0);
    const std::vector<float> scanning_call = call(10);
    std::printf("\ncalls TO ABC ... TIS XYZ: %d per point (short call %.2f s, scanning call %.2f s)\n",
                calls_per_point, short_call.size() / 8000.0, scanning_call.size() / 8000.0);
    std::printf("back to back | fresh decoder after noise\n");
    std::printf("SNR (dB, 3 kHz)  short  wrong  scanning  wrong  |  short  wrong  scanning  wrong\n");
    std::mt19937 call_rng(141);
    for (int snr_db = -9; snr_db <= 10; ++snr_db) {
        const both<call_score> a = call_point(short_call, snr_db, calls_per_point, call_rng, rx);
        const both<call_score> b = call_point(scanning_call, snr_db, calls_per_point, call_rng, rx);
        std::printf("%+15d  %4.1f %%  %5d  %6.1f %%  %5d  |  %4.1f %%  %5d  %6.1f %%  %5d\n", snr_db,
                    percent(a.back_to_back.recognised, calls_per_point), a.back_to_back.wrong,
                    percent(b.back_to_back.recognised, calls_per_point), b.back_to_back.wrong,
                    percent(a.fresh.recognised, calls_per_point), a.fresh.wrong,
                    percent(b.fresh.recognised, calls_per_point), b.fresh.wrong);
        wrong_records += a.back_to_back.wrong + a.fresh.wrong + b.back_to_back.wrong + b.fresh.wrong;
    }
    const both<call_score> zero = call_point(short_call, 0, 5 * calls_per_point, call_rng, rx);
    std::printf("short calls at 0 dB: %d and %d (fresh) of %d, %d and %d wrong\n", zero.back_to_back.recognised,
                zero.fresh.recognised, 5 * calls_per_point, zero.back_to_back.wrong, zero.fresh.wrong);
    wrong_records += zero.back_to_back.wrong + zero.fresh.wrong;
    std::printf("whole run: %d wrong words, %d wrong records\n", wrong_words, wrong_records);
    std::printf("speed with signal: %.0f x real time\n", rx.samples / rx.seconds / ale::sample_rate);

    timed_receiver noise_rx;
    std::mt19937 noise_rng(99);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    std::vector<float> minute(8000 * 60);
    for (double done = 0; done < noise_minutes; done += 1) {
        for (float& x : minute) x = gauss(noise_rng);
        noise_rx.run(minute);
    }
    std::printf("\npure noise: %.0f min, %zu false words, %zu records\n", noise_minutes, noise_rx.words.size(),
                noise_rx.records.size());
    std::printf("speed in noise: %.0f x real time\n", noise_rx.samples / noise_rx.seconds / ale::sample_rate);
    return 0;
}
