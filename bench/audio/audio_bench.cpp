// CPU cost of 48 kHz duplex audio through the sound-card interface.
//
// Two figures, then their sum:
//  - the data path: the modem's writes of 1440-sample blocks, the stream
//    callback in 64-frame buffers (as PortAudio calls it) and the modem's
//    reads of 1440-sample blocks, run back to back as fast as they go on one
//    thread while a transmission is in progress (the ring never runs dry);
//  - the service threads (control, monitor, radio events, stream watchdog)
//    of an idle interface, over real time.
//
//   audio_bench [seconds of audio, default 120]

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/portaudio_audioif.h"

namespace {

constexpr int block = 1440;
constexpr unsigned long buffer = portaudio_audioif::frames_per_buffer;

double cpu_seconds(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The stream without a sound card: the test drives the callback itself.
class bench_card : public portaudio_audioif {
public:
    void pretend_open() { device_open = true; }
};

// What one thread that wakes every 10 ms costs on this machine by itself:
// the yardstick for the monitor and the watchdog, which poll at that rate.
double bare_poller_ms(double window) {
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::thread poller([&] {
        std::unique_lock<std::mutex> held(lock);
        while (!done) wake.wait_for(held, std::chrono::milliseconds(10), [&] { return done; });
    });
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    wake.notify_all();
    poller.join();
    return 1000.0 * cpu / window;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    bench_card card;
    card.pretend_open();

    std::vector<float> tx(block, 0.25f);
    std::vector<float> rx(block);
    std::vector<double> tags(block);
    std::vector<float> in(buffer, 0.1f);
    std::vector<float> out(buffer);

    // Ahead by a block in both directions, as during a burst: the ring
    // never runs dry and no read waits.
    for (int i = 0; i < 3; ++i) card.write(tx.data(), tx.size(), false);
    for (int i = 0; i < 2 * block / static_cast<int>(buffer); ++i) {
        portaudio_audioif::output_callback(nullptr, out.data(), buffer, nullptr, 0, &card);
        portaudio_audioif::input_callback(in.data(), nullptr, buffer, nullptr, 0, &card);
    }

    const long blocks = static_cast<long>(seconds) * 48000 / block;
    unsigned long frames_owed = 0;
    const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    for (long b = 0; b < blocks; ++b) {
        card.write(tx.data(), tx.size(), false);
        for (frames_owed += block; frames_owed >= buffer; frames_owed -= buffer) {
            portaudio_audioif::output_callback(nullptr, out.data(), buffer, nullptr, 0, &card);
            portaudio_audioif::input_callback(in.data(), nullptr, buffer, nullptr, 0, &card);
        }
        int count = block;
        bool muted = false;
        card.read(rx.data(), tags.data(), &count, &muted);
        if (count != block) {
            std::fprintf(stderr, "read returned %d\n", count);
            return 1;
        }
    }
    const double data_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double data_wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double audio_seconds = static_cast<double>(blocks) * block / 48000.0;

    // The service threads alone, with nothing to do.
    const double idle_window = 3.0;
    const double proc0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_window));
    const double idle_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
    card.stop();
    const double yardstick_ms = bare_poller_ms(idle_window);

    const double data_ms = 1000.0 * data_cpu / audio_seconds;
    const double idle_ms = 1000.0 * idle_cpu / idle_window;
    std::printf("48 kHz duplex audio through the sound-card interface (%.0f s of audio)\n",
                audio_seconds);
    std::printf("  data path (write, stream callback, read): %.3f ms CPU per second of audio "
                "(%.0f x real time)\n",
                data_ms, audio_seconds / data_wall);
    std::printf("  service threads, idle:                    %.3f ms CPU per second\n", idle_ms);
    std::printf("    (one bare thread waking every 10 ms:    %.3f ms CPU per second here)\n",
                yardstick_ms);
    std::printf("  total:                                    %.3f ms CPU per second (%.2f %% of "
                "one core)\n",
                data_ms + idle_ms, (data_ms + idle_ms) / 10.0);
    return 0;
}
