// The modem data server over loopback, STANAG-5066 framing: how many data
// frames a second a client gets into `encodermsg` (each one transmission),
// and how long decoded data takes from the modem's mailbox to the data
// client (median and 99th percentile; the data worker looks every 100 ms).
// The server lets a client queue only so many seconds of air time; the
// engine's clock here moves an hour at each reading, so every frame finds
// the air free and the figure is the server's own path.
//
//   modem_data_server_bench

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bus/clock.h"
#include "bus/registry.h"
#include "decodermsg.pb.h"
#include "fake_engine.h"
#include "loopback_ports.h"
#include "messagetype.pb.h"
#include "net/modem_data_server_win32.h"
#include "socket_client.h"

using steady = std::chrono::steady_clock;

namespace {

// Keeps the log and the encoder's mailbox from filling while it runs.
std::atomic<long> transmissions{0};
std::atomic<bool> draining{true};

void drain() {
    std::string entry;
    while (draining) {
        while (!mailbox::encodermsg.empty()) {
            mailbox::encodermsg.get(entry);
            ++transmissions;
        }
        while (!mailbox::log.empty()) mailbox::log.get(entry);
        mailbox::encodermsg.wait_for(10);
    }
}

class racing_clock final : public bus::wall_clock {
public:
    bus::time_point now() const override {
        return bus::time_point{std::chrono::seconds{1'700'000'000}} +
               std::chrono::hours{readings_.fetch_add(1)};
    }
    void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    bus::time_point) override {
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    void sleep_until(bus::time_point) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    mutable std::atomic<long> readings_{0};
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
    const int port = test_support::free_tcp_port_pair();
    if (port == 0) return 1;
    racing_clock clock;
    bus::scoped_clock racing(clock);
    // Each frame asks the settings store for the transmit speed.
    net_test::fake_engine engine;
    engine.set_setting("ms110aSpeedTx", "2400S");
    std::thread drainer(drain);
    int result = 0;
    {
        ModemDataServerWin32 server("127.0.0.1", port, "STANAG-5066", "ULM");
        test_support::socket_client client = test_support::socket_client::connect_to("127.0.0.1", port);
        if (!client.valid()) return 1;
        // Silence the server's per-frame console lines for the measurement.
        std::fflush(stdout);
        (void)std::freopen("/dev/null", "w", stdout);

        constexpr int frames = 2000;
        const std::string payload(256, 'p');
        const auto t0 = steady::now();
        for (int i = 0; i < frames; ++i) {
            if (!client.send_frame(payload)) result = 1;
        }
        while (transmissions < frames && steady::now() - t0 < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double seconds = std::chrono::duration<double>(steady::now() - t0).count();

        constexpr int deliveries = 50;
        std::vector<double> ms;
        for (int i = 0; i < deliveries; ++i) {
            DecoderMsg msg;
            msg.set_type(DEC_MIL_STD_188_110);
            msg.set_message(std::string(512, 'd'));
            const auto posted = steady::now();
            mailbox::data_modem_server_decodermsg.post(msg.SerializeAsString());
            std::string frame;
            if (!client.read_frame(frame)) {
                result = 1;
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - posted).count());
            // Start the next one at a different point of the worker's poll.
            std::this_thread::sleep_for(std::chrono::milliseconds(7 * (i % 13)));
        }
        std::fprintf(stderr, "STANAG-5066 data frames into encodermsg: %ld of %d in %.3f s = %.0f frames/s (256-byte frames)\n",
                     transmissions.load(), frames, seconds, transmissions.load() / seconds);
        if (!ms.empty()) {
            std::fprintf(stderr, "decoded data to the data client (%zu): median %.1f ms, p99 %.1f ms\n",
                         ms.size(), percentile(ms, 0.5), percentile(ms, 0.99));
        }
    }
    draining = false;
    mailbox::encodermsg.notify();
    drainer.join();
    return result;
}
