// Mailbox throughput and request/reply round-trip time.
//
// Prints post+get pairs per second through one mailbox, and the median and
// 99th percentile of a request/reply round trip between two threads, once
// with a replier that blocks on the request mailbox and once with a replier
// that polls it every millisecond as the engine's service threads do.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailbox.h"
#include "bus/request.h"

using steady = std::chrono::steady_clock;

namespace {

void throughput() {
    mailbox::mailbox box("bench");
    const std::string msg(64, 'x');
    std::string out;
    constexpr int n = 2'000'000;
    const auto t0 = steady::now();
    for (int i = 0; i < n; ++i) {
        box.post(msg);
        box.get(out);
    }
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    std::printf("post+get, 64-byte entries: %.2f million pairs/s\n", n / s / 1e6);
}

void round_trip(bool polling) {
    mailbox::mailbox req("bench_req");
    mailbox::mailbox rep("bench_rep");
    std::mutex lock;
    std::atomic<bool> running{true};
    std::thread replier([&] {
        std::string msg;
        while (running) {
            if (polling)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                req.wait();
            while (!req.empty()) {
                req.get(msg);
                rep.post(msg);
            }
        }
    });

    const int n = polling ? 2000 : 100'000;
    std::vector<double> us;
    us.reserve(n);
    const std::string msg(32, 'r');
    for (int i = 0; i < n; ++i) {
        const auto t0 = steady::now();
        bus::request(lock, req, rep, msg, running);
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
    }
    running = false;
    req.notify();
    replier.join();

    std::sort(us.begin(), us.end());
    std::printf("round trip, %s replier: median %.1f us, p99 %.1f us (%d trips)\n",
                polling ? "1 ms polling" : "blocking", us[us.size() / 2],
                us[us.size() * 99 / 100], n);
}

}  // namespace

int main() {
    throughput();
    round_trip(false);
    round_trip(true);
    return 0;
}
