// CPU cost of the operator's 8 kHz audio path: per second of audio, the
// stream callback in 64-frame buffers (as PortAudio calls it) mixing a WAV
// sound with channel audio, the channel audio written in 368-sample blocks
// (as the engine publishes it) and the microphone read in 320-sample blocks
// (one digital-voice frame), back to back on one thread; then the same with
// decoded voice in place of channel audio.
//
//   operator_audio_bench [seconds of audio, default 600]

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/portaudio_operator_audioif.h"

namespace {

constexpr int rate = operator_audioif::sample_rate;
constexpr unsigned long buffer = portaudio_operator_audioif::frames_per_buffer;
constexpr std::size_t channel_block = 368;
constexpr uint32_t mic_block = 320;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The stream without a sound card: the benchmark calls the callback itself.
class bench_operator : public portaudio_operator_audioif {
public:
    void pretend_open() { output_open = true; }
};

// Seconds of CPU for `seconds` of audio.
double run(bench_operator& op, int seconds, bool voice) {
    std::vector<float> in(buffer, 0.01f);
    std::vector<float> out(buffer);
    std::vector<float> incoming(channel_block, 0.1f);
    std::vector<float> mic(mic_block);
    std::vector<float> beep(rate * 2, 0.2f);
    const double start = cpu_seconds();
    for (int second = 0; second < seconds; ++second) {
        if (second % 2 == 0) op.write_play_samples(beep.data(), static_cast<int>(beep.size()));
        std::size_t written = 0;
        std::size_t captured = 0;
        for (unsigned long frame = 0; frame < static_cast<unsigned long>(rate); frame += buffer) {
            while (written < frame + buffer) {
                if (voice)
                    op.write_voice_audio(incoming.data(), incoming.size());
                else
                    op.write_channel_audio(incoming.data(), incoming.size());
                written += channel_block;
            }
            portaudio_operator_audioif::output_callback(nullptr, out.data(), buffer, nullptr, 0,
                                                        &op);
            portaudio_operator_audioif::input_callback(in.data(), nullptr, buffer, nullptr, 0,
                                                       &op);
            captured += buffer;
            if (captured >= mic_block) {
                uint32_t count = mic_block;
                op.read_mic_samples(mic.data(), &count);
                captured -= mic_block;
            }
        }
    }
    return cpu_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: operator_audio_bench [seconds of audio]\n");
        return 1;
    }
    bench_operator op;
    op.pretend_open();
    for (const bool voice : {false, true}) {
        const double cpu = run(op, seconds, voice);
        std::printf("%-28s %8.3f ms CPU per second of audio (%.0f x real time)\n",
                    voice ? "WAV + voice + microphone:" : "WAV + channel + microphone:",
                    cpu * 1000.0 / seconds, seconds / cpu);
    }
    return 0;
}
