#pragma once
// The audio the demodulator bench feeds a receiver: noise, from 3300
// samples to a word more (random symbol timing), then the signal in noise
// of deviation `sigma` and 8000 samples of noise, long enough for the
// receiver to end the transmission. The tests use it too, to hear a
// bench draw again from its seed.

#include <cstddef>
#include <random>
#include <vector>

#include "ale/ale_word.h"

namespace ale_test {

inline std::vector<float> in_noise(const std::vector<float>& signal, double sigma, std::mt19937& rng) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    const std::size_t lead = 3300 + rng() % ale::samples_per_word;
    std::vector<float> audio(lead + signal.size() + 8000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const double s = i >= lead && i - lead < signal.size() ? signal[i - lead] : 0.0;
        audio[i] = static_cast<float>(s + sigma * gauss(rng));
    }
    return audio;
}

}  // namespace ale_test
