// One large 110A message through the modem's transmit path, as a data
// client can ask for it: the message's length in KiB on the command line
// (default 64), sent at 600 bit/s long interleave to a sound card that
// takes every sample at once. Prints the audio made, the process's CPU time
// and its peak memory; run each length in its own process, so that the
// peak belongs to that message alone.
//
// The card here takes the audio far faster than real time, while the
// transmit monitor hands its 8 kHz copy to the display at real time: left
// alone that copy would pile up (32 kB per second of audio) as it never
// does behind a real card, whose full ring holds the transmitter back. A
// thread drops it as it comes, so the figure is the transmit path's own.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bench_fixture.h"
#include "encodermsg.pb.h"
#include "modem/modem.h"

namespace {

// Counts what is written; the message is done at the second end mark (the
// data's own, then the silent tail's).
class counting_card final : public modem_bench::transmit_card {
public:
    int write(const float*, std::size_t count, bool eom) override {
        std::lock_guard<std::mutex> lock(lock_);
        samples_ += count;
        ends_ += eom;
        changed_.notify_all();
        return static_cast<int>(count);
    }

    // The samples written once `ends` end marks have come.
    std::size_t wait_for_ends(int ends) {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return ends_ >= ends; });
        return samples_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t samples_ = 0;
    int ends_ = 0;
};

double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

namespace ulmar {
// The modem's private access, here only to stand in for a display that
// keeps up with the transmit monitor.
struct modem_test_access {
    static void drop_monitor_copy(modem& m) { m.tx_monitor_clear(); }
};
}  // namespace ulmar

int main(int argc, char** argv) {
    const long kib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
    if (kib <= 0) {
        std::fprintf(stderr, "usage: %s [KiB]\n", argv[0]);
        return 2;
    }
    modem_bench::settings_store store({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "600L"}});
    modem_bench::willing_radio radio;
    counting_card card;
    ulmar::modem modem(&card, 0);

    std::string data(static_cast<std::size_t>(kib) * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 + 11);
    EncoderMsg msg;
    msg.set_type(ENC_MIL_STD_188_110);
    msg.set_som(true);
    msg.set_eom(true);
    msg.set_data(data);

    std::atomic<bool> sent{false};
    std::thread display([&] {
        while (!sent) {
            ulmar::modem_test_access::drop_monitor_copy(modem);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    mailbox::encodermsg.post(msg.SerializeAsString());
    const std::size_t samples = card.wait_for_ends(2);
    sent = true;
    display.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("110A 600L %ld KiB: %.0f s of audio in %.1f s, CPU %.1f s, peak memory %.0f MB\n",
                kib, static_cast<double>(samples) / 48000.0, seconds,
                cpu_seconds(after) - cpu_seconds(before),
                static_cast<double>(after.ru_maxrss) / 1024.0);
    card.stopping = true;
    modem.stop();
    return 0;
}
