// The cost of starting one activity report on the caller's thread (the link
// controller's loop) against a service that never answers, and the most
// report threads alive at once.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/activity_reports.h"
#include "site_peer.h"

using namespace std::chrono;

// Makes 500 report calls back to back against a local service started in stall mode, timing each
// one and then sampling how many reports are running. The loop itself never waits for a report to
// end, so the highest sample shows how far they pile up.
int main() {
    // Cleared first so that a proxy named in the environment cannot come between the calls and the
    // loopback service.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    net_test::python_child service(ULMAR_REPORT_CAPTURE_SCRIPT, {"stall"});
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port());
    net::report_transfer_options options;
    options.timeout_ms = 3000;
    options.console = [](const std::string&) {};
    net::set_report_transfer_options(options);

    constexpr int count = 500;
    std::vector<double> cost_us;
    int most_alive = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = steady_clock::now();
        net::shares_report_call("ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)", url, "K", "XYZ",
                                "ABC", 7102000, 0, 30, 1700000000);
        cost_us.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
        // Sampled after the clock is read, so the cost of counting stays out of the timing.
        most_alive = std::max(most_alive, net::running_reports());
    }
    net::wait_for_reports(60000);
    std::sort(cost_us.begin(), cost_us.end());
    // With 500 sorted times, these are indices 250 and 495.
    std::printf("report call on the caller's thread: median %.1f us, 99th percentile %.1f us\n",
                cost_us[count / 2], cost_us[count * 99 / 100]);
    std::printf("report threads alive at once: %d of %d (stalled service, 3 s time-out)\n",
                most_alive, count);
    return 0;
}
