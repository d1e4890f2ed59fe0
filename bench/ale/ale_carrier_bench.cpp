// ALE decoder under an endless carrier: clean words back to back with no
// end of transmission, as a jammer or a long neighbouring transmission
// gives them. Prints the decoder's CPU time per word in each stretch of
// 1,178 words (the longest transmission), the largest word buffer and line
// queue it held, and the process's resident memory before and after.
//
//   ale_carrier_bench [minutes of carrier]   (default 30)
//
// The audio is made and fed a few words at a time, so the figures are the
// decoder's own; the lines are left in the decoder (as a reader that never
// takes them would), to show their bound too.

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_decoder.h"
#include "ale/mil_std_188_141a_encoder.h"

namespace {

constexpr int block = 80;
constexpr int words_per_piece = 2;
constexpr long stretch_words = 1178;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return -1;
}

// Data words of text "ABC", alternating DATA and REP as a message would.
int carrier_word(long index) { return ale::make_word(index % 2 == 0 ? ale::DATA : ale::REP, 'A', 'B', 'C'); }

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 30.0;
    const long total_words =
        static_cast<long>(minutes * 60.0 * ale::sample_rate / ale::samples_per_word);

    mil_std_188_141a_decoder dec;
    mil_std_188_141a_encoder enc;
    std::vector<float> audio;
    std::vector<float> chunk(8000);
    std::vector<double> tags(8000, 7102000.0);
    const long before_kib = resident_kib();

    std::vector<double> seconds_per_piece;
    std::size_t most_words = 0;
    std::size_t most_texts = 0;
    long ends = 0;
    for (long sent = 0; sent < total_words; sent += words_per_piece) {
        for (int i = 0; i < words_per_piece; ++i) enc.tx_words.push_back({carrier_word(sent + i), false});
        audio.clear();
        while (const int n = enc.work(chunk.data(), static_cast<int>(chunk.size()))) {
            audio.insert(audio.end(), chunk.begin(), chunk.begin() + n);
        }
        if (tags.size() < audio.size()) tags.resize(audio.size(), 7102000.0);
        const double t0 = thread_cpu_seconds();
        for (std::size_t at = 0; at < audio.size(); at += block) {
            const int n = static_cast<int>(std::min<std::size_t>(block, audio.size() - at));
            if (dec.work(audio.data() + at, tags.data() + at, n) < 0) ++ends;
            most_words = std::max(most_words, dec.rx_word_buffer_.size());
        }
        seconds_per_piece.push_back(thread_cpu_seconds() - t0);
        most_texts = std::max(most_texts, dec.rx_texts.size());
    }
    const long after_kib = resident_kib();

    std::printf("carrier: %.1f minutes, %ld words, %ld transmissions ended by the decoder\n", minutes,
                total_words, ends);
    std::printf("CPU time per word in each stretch of %ld words:", stretch_words);
    const std::size_t pieces_per_stretch = stretch_words / words_per_piece;
    for (std::size_t first = 0; first + pieces_per_stretch <= seconds_per_piece.size();
         first += pieces_per_stretch) {
        double sum = 0;
        for (std::size_t i = first; i < first + pieces_per_stretch; ++i) sum += seconds_per_piece[i];
        std::printf(" %.0f us", sum * 1e6 / static_cast<double>(pieces_per_stretch * words_per_piece));
    }
    std::printf("\n");
    std::printf("largest word buffer %zu words, largest line queue %zu lines\n", most_words, most_texts);
    std::printf("resident memory: %.1f MB before, %.1f MB after\n", before_kib / 1024.0,
                after_kib / 1024.0);
    return 0;
}
