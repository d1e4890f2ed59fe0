// The PortAudio sound-card interface on a real sound server: a user-mode
// PulseAudio server with two null sinks, the interface playing into one
// and listening to the other's monitor, a tone played into that one from
// outside (pacat). Skipped where PulseAudio is not installed or cannot
// start.

#include <gtest/gtest.h>
#include <portaudio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/portaudio_audioif.h"
#include "audio_fixture.h"

using namespace audio_test;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The sound server and its two null sinks, in a scratch folder; the
// PULSE_* variables point this process (and what it starts) at it.
class pulse_server {
public:
    pulse_server() {
        if (dir_.path().empty() || !runs("command -v pulseaudio && command -v pacat")) {
            why_not_ = "PulseAudio is not installed (scripts/install-deps.sh)";
            return;
        }
        const std::string home = dir_.path();
        std::ofstream(home + "/test.pa")
            << "load-module module-native-protocol-unix socket=" << home << "/native auth-anonymous=1\n"
            << "load-module module-null-sink sink_name=ulmar_rx rate=48000\n"
            << "load-module module-null-sink sink_name=ulmar_tx rate=48000\n";
        // Only the plugin: the host's own ALSA devices stay out of it
        // ("default" keeps PortAudio's enumeration from asserting when few
        // devices exist).
        std::ofstream(home + "/asound.conf")
            << "pcm.ulmar_pulse {\n    type pulse\n}\npcm.default {\n    type pulse\n}\n";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + home + "/native").c_str(), 1);
        setenv("PULSE_SINK", "ulmar_tx", 1);
        setenv("PULSE_SOURCE", "ulmar_rx.monitor", 1);
        setenv("ALSA_CONFIG_PATH", (home + "/asound.conf").c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        const std::string script = home + "/test.pa";
        const std::string log = "--log-target=file:" + home + "/pulse.log";
        std::vector<std::string> args = {"pulseaudio", "-n", "-F", script, "--daemonize=no",
                                         "--exit-idle-time=-1", "--use-pid-file=no",
                                         "--realtime=no", "--high-priority=no", log};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execvp("pulseaudio", argv.data());
            _exit(127);
        }
        if (pid_ < 0) {
            why_not_ = "pulseaudio cannot be started";
            return;
        }
        for (int i = 0; i < 100; ++i) {
            if (runs("pactl info")) return;
            std::this_thread::sleep_for(100ms);
        }
        why_not_ = "PulseAudio does not answer";
    }
    ~pulse_server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Empty when the server runs.
    const std::string& why_not() const { return why_not_; }

private:
    temp_dir dir_;
    pid_t pid_ = -1;
    std::string why_not_;
};

// The interface on the server, with a reader standing in for the modem:
// it notes when the tone's first loud sample comes out of read().
class PulseCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.why_not().empty()) GTEST_SKIP() << server_.why_not();
        ASSERT_EQ(Pa_Initialize(), paNoError);
        settings_ = std::make_unique<fake_settings>(
            audio_settings("ulmar_pulse", "ulmar_pulse", "50", "100"));
        card_ = std::make_unique<held_audioif>();
        card_->settle();
        ASSERT_EQ(card_->open_device(), 0);
        ASSERT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
        tone_ = popen("pacat --playback --raw --format=float32le --rate=48000 --channels=1 "
                      "--device=ulmar_rx --latency-msec=20",
                      "w");
        ASSERT_NE(tone_, nullptr);
        // The pipe holds no more than pacat's own buffer, so the tone waits
        // behind little silence.
        fcntl(fileno(tone_), F_SETPIPE_SZ, 4096);
        reader_ = std::thread([this] { read_samples(); });
        feeder_ = std::thread([this] { feed_samples(); });
    }
    void TearDown() override {
        if (reader_.joinable()) {
            reading_ = false;
            reader_.join();
        }
        if (feeder_.joinable()) {
            feeding_ = false;
            feeder_.join();
        }
        if (tone_) pclose(tone_);
        card_.reset();
        settings_.reset();
        if (server_.why_not().empty()) Pa_Terminate();
    }

    // The sound card's threads held up, as a busy machine holds them: the
    // stream's callback cannot hand samples either way for `how_long`.
    struct held_audioif : portaudio_audioif {
        ~held_audioif() override {
            if (running.load()) stop();
        }
        void settle() { ask(SOURCE_GET_DEVICES); }
        void hold(std::chrono::milliseconds how_long) {
            std::scoped_lock both(sink_mutex, source_mutex);
            std::this_thread::sleep_for(how_long);
        }
    };

    void read_samples() {
        std::vector<float> samples(480);
        std::vector<double> tags(480);
        while (reading_) {
            int count = static_cast<int>(samples.size());
            bool muted = false;
            card_->read(samples.data(), tags.data(), &count, &muted);
            for (int i = 0; i < count; ++i) {
                if (std::fabs(samples[i]) > 0.1f && heard_.load() == steady::time_point{}) {
                    heard_ = steady::now();
                }
            }
        }
    }

    // Feeds pacat without a break, 10 ms at a time, silence or the tone:
    // a stream that ran dry would wait to refill before playing again.
    void feed_samples() {
        std::vector<float> block(480);
        while (feeding_) {
            int left = tone_left_.load();
            const bool tone = left > 0 && tone_left_.compare_exchange_strong(left, left - 1);
            for (size_t i = 0; i < block.size(); ++i) {
                const double t = double(i) / 48000.0;
                block[i] = tone ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t)) : 0.0f;
            }
            if (tone && played_.load() == steady::time_point{}) played_ = steady::now();
            if (fwrite(block.data(), sizeof(float), block.size(), tone_) != block.size()) break;
            fflush(tone_);
        }
    }

    // Seconds from playing 50 ms of tone until the reader hears it; a large
    // figure when it does not within 5 s.
    double tone_delay() {
        const steady::time_point none{};
        heard_ = none;
        played_ = none;
        tone_left_ = 5;
        const auto asked = steady::now();
        while ((played_.load() == none || heard_.load() == none) && steady::now() - asked < 5s)
            std::this_thread::sleep_for(1ms);
        if (played_.load() == none || heard_.load() == none) return 99.0;
        return std::chrono::duration<double>(heard_.load() - played_.load()).count();
    }

    pulse_server server_;
    std::unique_ptr<fake_settings> settings_;
    std::unique_ptr<held_audioif> card_;
    FILE* tone_ = nullptr;
    std::atomic<bool> reading_{true};
    std::atomic<bool> feeding_{true};
    std::atomic<int> tone_left_{0};  // 10 ms blocks of tone still to feed
    std::atomic<steady::time_point> played_{};
    std::atomic<steady::time_point> heard_{};
    std::thread reader_;
    std::thread feeder_;
};

}  // namespace

// A transmitting card keeps playing while the machine is busy; after the
// sound card's threads were held up for a while, what the receiver hears
// is late by no more than it was before. (A duplex stream, paced by its
// playing side, kept every such hold as lasting delay on the receive side,
// and the other station's answers came later than its handshake waits.)
TEST_F(PulseCardTest, AfterTheCardWasHeldUpWhatIsHeardIsNoLaterThanBefore) {
    // Settled: the first tone also waits for the streams to start.
    tone_delay();
    const double before = tone_delay();
    ASSERT_LT(before, 1.0);
    for (int hold = 0; hold < 5; ++hold) {
        card_->hold(1000ms);
        std::this_thread::sleep_for(300ms);
    }
    tone_delay();
    const double after = tone_delay();
    EXPECT_LT(after, before + 0.5) << "before the holds " << before << " s";
}
