// sound_gen <directory>
//
// Writes the user interface's sounds as WAV files (16-bit signed PCM,
// 8000 samples per second, mono: what the operator audio plays) into
// <directory>. The build runs it and compiles the files into the program's
// resources. Each sound is a short synthesis of sine tones with soft edges
// so that nothing clicks.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double rate = 8000.0;
constexpr double pi = 3.14159265358979323846;

using samples = std::vector<double>;

// `seconds` of a tone whose frequency is f(t) (Hz at time t in seconds),
// with `amplitude` and 5 ms raised-cosine edges.
samples tone(double seconds, const std::function<double(double)>& f, double amplitude = 0.6,
             const std::function<double(double)>& envelope = {}) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    samples out(n);
    double phase = 0;
    const double edge = 0.005 * rate;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / rate;
        phase += 2 * pi * f(t) / rate;
        double gain = amplitude * (envelope ? envelope(t) : 1.0);
        if (i < edge) gain *= 0.5 - 0.5 * std::cos(pi * i / edge);
        if (n - 1 - i < edge) gain *= 0.5 - 0.5 * std::cos(pi * (n - 1 - i) / edge);
        out[i] = gain * std::sin(phase);
    }
    return out;
}

samples fixed(double seconds, double hz, double amplitude = 0.6) {
    return tone(seconds, [hz](double) { return hz; }, amplitude);
}

samples silence(double seconds) { return samples(static_cast<std::size_t>(seconds * rate), 0.0); }

samples operator+(samples a, const samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sum of two sounds, sample by sample (the shorter padded with silence).
samples mix(samples a, const samples& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
    return a;
}

samples repeat(const samples& s, int times, double gap) {
    samples out;
    for (int i = 0; i < times; ++i) out = out + s + silence(gap);
    return out;
}

// Morse at 20 words per minute (60 ms a dot) on 700 Hz: '.' and '-' and
// ' ' for the gap between letters.
samples morse(const std::string& code) {
    const double dot = 0.06;
    samples out;
    for (char c : code) {
        if (c == '.') out = out + fixed(dot, 700) + silence(dot);
        if (c == '-') out = out + fixed(3 * dot, 700) + silence(dot);
        if (c == ' ') out = out + silence(2 * dot);
    }
    return out;
}

samples decaying(double seconds, double hz, double time_constant, double amplitude = 0.6) {
    return tone(seconds, [hz](double) { return hz; }, amplitude,
                [time_constant](double t) { return std::exp(-t / time_constant); });
}

void put16(std::ofstream& out, uint16_t v) {
    out.put(static_cast<char>(v & 0xff));
    out.put(static_cast<char>(v >> 8));
}

void put32(std::ofstream& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

bool write_wav(const std::string& path, const samples& s) {
    std::ofstream out(path, std::ios::binary);
    const auto data_bytes = static_cast<uint32_t>(s.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, static_cast<uint32_t>(rate));
    put32(out, static_cast<uint32_t>(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, data_bytes);
    for (double v : s) {
        const double clipped = std::max(-1.0, std::min(1.0, v));
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 32767))));
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const samples beep750 = fixed(0.1, 750);
    const samples beep1750 = fixed(0.1, 1750);
    const std::vector<std::pair<std::string, samples>> sounds{
        {"touch_tone_500hz.wav", fixed(0.08, 500)},
        // One second rising from 300 to 1500 Hz.
        {"300_1500Hz_Whoop_1sec_1a.wav",
         tone(1.0, [](double t) { return 300 + 1200 * t; }, 0.7)},
        {"beep_2khz_100ms.wav", fixed(0.1, 2000)},
        {"beep2_2khz_100ms.wav", repeat(fixed(0.1, 2000), 2, 0.1)},
        {"CQ_450Hz_chirp_3a.wav",
         repeat(tone(0.15, [](double t) { return 400 + 700 * t; }), 3, 0.08)},
        {"ZV_morse_ringtone_1a.wav", morse("--.. ...-")},
        {"ZV_R_morse_1a.wav", morse(".-.")},
        {"ZV_morse_tuning_reverb_2a.wav",
         mix(morse("--.. ...-"), silence(0.12) + [] {
             samples echo = morse("--.. ...-");
             for (double& v : echo) v *= 0.3;
             return echo;
         }())},
        {"ZV_PING_1a.wav", decaying(0.6, 1000, 0.15)},
        {"ZV_400Hz_270Hz_Gong_1a.wav",
         mix(decaying(1.2, 400, 0.35, 0.35), decaying(1.2, 270, 0.45, 0.35))},
        {"ZV_Ringer_Bell_1a.wav",
         repeat(mix(decaying(0.25, 1300, 0.1, 0.3), decaying(0.25, 1950, 0.08, 0.2)), 4, 0.05)},
        {"ZV_2_blips_1a.wav", repeat(fixed(0.05, 1200), 2, 0.08)},
        {"ring_tone_500hz.wav", repeat(fixed(0.4, 500), 2, 0.2)},
        {"beep5_750hz_100ms.wav", repeat(beep750, 5, 0.1)},
        {"beep5_1750hz_100ms.wav", repeat(beep1750, 5, 0.1)},
        {"beep2_1750_100ms.wav", repeat(beep1750, 2, 0.1)},
        {"Silence.wav", silence(0.5)},
    };
    for (const auto& [name, s] : sounds)
        if (!write_wav(dir + "/" + name, s)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
            return 1;
        }
    return 0;
}
