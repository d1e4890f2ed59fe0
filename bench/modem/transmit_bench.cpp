// The transmit path's figures:
//  - peak and RMS of the interpolated 48 kHz audio of an ALE call, a
//    selective call (FSK) and a tune tone, as the modem writes it (a peak
//    above 1.0 clips in the sound card);
//  - signalling generation speed as a multiple of real time (the sound
//    card here takes samples at once);
//  - time and peak memory of a 1000-byte 2400 bit/s long-interleave 110A
//    message through the transmitter.

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench_fixture.h"
#include "encodermsg.pb.h"
#include "modem/modem.h"
#include "ms110a/mil_std_188_110a_encoder.h"

namespace {

// Keeps what is written; counts the end marks.
class recording_card final : public modem_bench::transmit_card {
public:
    int write(const float* s, std::size_t count, bool eom) override {
        std::lock_guard<std::mutex> lock(lock_);
        if (!eom) samples_.insert(samples_.end(), s, s + count);
        ends_ += eom;
        changed_.notify_all();
        return static_cast<int>(count);
    }

    // Waits for the next end mark and returns what was written before it.
    std::vector<float> take_transmission() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [this] { return ends_ > 0; });
        --ends_;
        std::vector<float> out;
        out.swap(samples_);
        return out;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<float> samples_;
    int ends_ = 0;
};

void report(const char* name, const std::vector<float>& s, double seconds) {
    double peak = 0.0;
    double power = 0.0;
    for (float v : s) {
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
        power += static_cast<double>(v) * v;
    }
    const double audio_seconds = static_cast<double>(s.size()) / 48000.0;
    std::printf("%-16s %8.2f s of audio: peak %.3f, RMS %.3f, generated at %.0f x real time\n", name,
                audio_seconds, peak, s.empty() ? 0.0 : std::sqrt(power / s.size()),
                audio_seconds / seconds);
}

long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main() {
    const long rss_before_110a = max_rss_kb();
    {
        mil_std_188_110a_encoder tx;
        std::vector<uint8_t> data(1000);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
        const auto start = std::chrono::steady_clock::now();
        tx.init(3, 2, true, true, true);
        std::vector<std::complex<float>> out;
        tx.run(true, data.data(), static_cast<int>(data.size()), out);
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        std::printf("110A 1000 bytes at 2400L: %.1f ms for %.2f s of audio, peak memory +%ld kB\n", ms,
                    static_cast<double>(out.size()) / 48000.0, max_rss_kb() - rss_before_110a);
    }

    modem_bench::settings_store store(std::map<std::string, std::string>{{"ms110aEnable", "0"}});
    modem_bench::willing_radio radio;
    recording_card card;
    ulmar::modem modem(&card, 0);

    struct item {
        const char* name;
        EncoderMsg msg;
    };
    std::vector<item> items;
    EncoderMsg ale;
    ale.set_type(ENC_MIL_STD_188_141A_ALE);
    ale.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    ale.add_to_address("ABC");
    ale.set_from_address("XYZ");
    ale.set_from_word_type(5);
    ale.set_preamble_len(10000);
    items.push_back({"ALE call", ale});
    EncoderMsg fsk;
    fsk.set_type(ENC_CCIR_493_4_OPEN);
    fsk.set_subtype(EncoderMsg::CCIR_493_4_SELECTIVE);
    fsk.add_to_address("1234");
    fsk.set_from_address("5678");
    fsk.set_preamble_len(6000);
    items.push_back({"selective call", fsk});
    EncoderMsg tune;
    tune.set_type(ENC_CW);
    tune.set_subtype(EncoderMsg::TUNE);
    tune.set_tune_time(10000);
    items.push_back({"tune tone", tune});

    for (const item& i : items) {
        const auto start = std::chrono::steady_clock::now();
        mailbox::encodermsg.post(i.msg.SerializeAsString());
        const std::vector<float> audio = card.take_transmission();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report(i.name, audio, seconds);
    }
    card.stopping = true;
    modem.stop();
    return 0;
}
