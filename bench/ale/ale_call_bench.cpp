// MIL-STD-188-141B individual calls in white noise: the probability that the
// receiver turns a call into a complete record, against SNR.
//
//   ale_call_bench [--seed N] [--calls N]   (default: a fresh seed, 200 calls)
//
// Each call is the individual call to ABCDEF from XYZ with a scanning count
// of 2 and the TIS terminator (eight words, 3.1 s), sent by the encoder,
// heard through the demodulator and the message assembly as the modem runs
// them: 80-sample blocks at 8000 samples per second, tagged 7.102 MHz, and
// reset_message() after each result. SNR is the signal power over the noise
// power in 3 kHz; the noise is white Gaussian (its power in 3 kHz is 3/4 of
// its variance at 8000 samples per second), and each call starts after a
// random 3300-6435 samples of noise (random symbol timing). Every run draws
// a fresh seed and prints it; --seed N draws that run again, and each SNR
// point takes its own stream of the seed.
// A call counts as complete when a record came out with exactly the called
// address ABCDEF, the caller XYZ and the TIS call type.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"

namespace {

constexpr int block = 80;
constexpr double tag_hz = 7102000.0;

std::vector<float> individual_call() {
    mil_std_188_141a_encoder enc;
    enc.encode_ale_call_probe(2, ale::TIS, "ABCDEF", "XYZ", 0, 0, 0, false, 0, 0, false, false, 0, false, false, 0,
                              0, false, false, 0);
    std::vector<float> out;
    std::vector<float> chunk(8000);
    while (const int n = enc.work(chunk.data(), static_cast<int>(chunk.size()))) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

bool is_the_call(const ale_message& m) {
    return m.to_addresses == std::vector<std::string>{"ABCDEF"} && m.from_address == "XYZ" &&
           m.call_type == ale::TIS;
}

struct outcome {
    int complete = 0;
    int other_records = 0;  // records that are not the call
};

// Runs one stretch of audio through the decoder and sorts its records.
void receive(mil_std_188_141a_decoder& dec, const std::vector<float>& audio, outcome& out) {
    const std::vector<double> tags(block, tag_hz);
    bool heard = false;
    for (std::size_t at = 0; at < audio.size(); at += block) {
        const int n = static_cast<int>(std::min<std::size_t>(block, audio.size() - at));
        const int result = dec.work(audio.data() + at, tags.data(), n);
        if (result == 1) {
            for (const ale_message& m : dec.rx_messages) {
                if (is_the_call(m) && !heard) {
                    heard = true;
                    ++out.complete;
                } else {
                    ++out.other_records;
                }
            }
        }
        if (result == 1 || result == -1) dec.reset_message();
    }
}

const char usage[] =
    "usage: ale_call_bench [--seed N] [--calls N]\n"
    "  --seed N   the run's seed (default: a fresh one, printed)\n"
    "  --calls N  calls per SNR point (default 200)\n";

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t seed = std::random_device{}();
    int calls_per_point = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if ((arg != "--seed" && arg != "--calls") || i + 1 >= argc) {
            std::fprintf(stderr, "ale_call_bench: unknown argument or missing value \"%s\"\n%s", argv[i], usage);
            return 2;
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0' || argv[i][0] == '-') {
            std::fprintf(stderr, "ale_call_bench: %s wants a whole number, not \"%s\"\n%s", arg.c_str(), argv[i],
                         usage);
            return 2;
        }
        if (arg == "--seed") seed = static_cast<std::uint32_t>(value);
        if (arg == "--calls") calls_per_point = static_cast<int>(std::clamp<unsigned long>(value, 1, 1000000));
    }

    const std::vector<float> call = individual_call();
    double signal_power = 0;
    for (const float x : call) signal_power += static_cast<double>(x) * x;
    signal_power /= static_cast<double>(call.size());

    std::normal_distribution<double> gauss(0.0, 1.0);
    mil_std_188_141a_decoder dec;

    std::printf("seed %u (repeat with --seed %u)\n", seed, seed);
    std::printf("individual call TO ABCDEF TIS XYZ, scanning count 2 (%zu samples), %d calls per point\n",
                call.size(), calls_per_point);
    std::printf("SNR (dB, 3 kHz)  calls  complete  probability  other records\n");
    for (int snr_db = -6; snr_db <= 10; ++snr_db) {
        const double sigma = std::sqrt(signal_power / (0.75 * std::pow(10.0, snr_db / 10.0)));
        std::seed_seq point_seed{seed, static_cast<std::uint32_t>(snr_db + 1000)};
        std::mt19937 rng(point_seed);
        outcome result;
        for (int i = 0; i < calls_per_point; ++i) {
            const int lead = 3300 + static_cast<int>(rng() % ale::samples_per_word);
            // The tail is long enough for the end of the transmission.
            std::vector<float> audio(static_cast<std::size_t>(lead) + call.size() + 3600);
            for (std::size_t k = 0; k < audio.size(); ++k) {
                const bool in_call = k >= static_cast<std::size_t>(lead) && k - lead < call.size();
                audio[k] = static_cast<float>((in_call ? call[k - lead] : 0.0) + sigma * gauss(rng));
            }
            receive(dec, audio, result);
        }
        std::printf("%+15d  %5d  %8d  %10.1f %%  %13d\n", snr_db, calls_per_point, result.complete,
                    100.0 * result.complete / calls_per_point, result.other_records);
    }
    return 0;
}
