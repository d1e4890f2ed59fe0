// Bridge link timing: the round trip of a request from the send path
// through a fake engine (which answers at once) back to the receive path,
// and the delivery time of an engine event. A reply waits for the poller's
// next look (every 100 ms), so the round trip is bounded by that period;
// events wake the event waiter at once.
//
//   build/bench/bridge_bench [requests]     (default 1000)

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/backend_stub_qt.h"
#include "fake_engine.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Notes when each entry reaches the receive path.
class timed_bridge : public backend_stub_qt {
public:
    timed_bridge() : backend_stub_qt(nullptr, nullptr, true) {}

    void backend_recv(const char*, uint32_t) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            arrived_ = clock_type::now();
            ++count_;
        }
        cv_.notify_all();
    }

    // Waits for the next entry; its arrival time.
    clock_type::time_point await_next() {
        std::unique_lock<std::mutex> hold(lock_);
        const long target = seen_ + 1;
        cv_.wait(hold, [&] { return count_ >= target; });
        seen_ = target;
        return arrived_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    clock_type::time_point arrived_;
    long count_ = 0;
    long seen_ = 0;
};

void print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    std::printf("%-28s n=%zu  median %8.3f ms  p99 %8.3f ms  min %8.3f ms  max %8.3f ms\n", what,
                ms.size(), at(0.5), at(0.99), ms.front(), ms.back());
}

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    timed_bridge bridge;
    apptest::fake_engine engine;
    bridge.openCtrlConnection();

    std::vector<double> round_trips;
    for (int i = 0; i < requests; ++i) {
        const auto sent = clock_type::now();
        bridge.send_backend_msg(GET_SETTING, "request");
        round_trips.push_back(ms_between(sent, bridge.await_next()));
    }
    print("request round trip", round_trips);

    std::vector<double> events;
    for (int i = 0; i < requests; ++i) {
        const auto posted = clock_type::now();
        apptest::fake_engine::publish(LOG_EVENT, "event");
        events.push_back(ms_between(posted, bridge.await_next()));
    }
    print("event delivery", events);

    bridge.closeCtrlConnection();
    engine.stop();
    return 0;
}
