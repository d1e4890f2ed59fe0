// The link controller's loop, on the real station database with its default
// settings and a radio that answers every request at once:
// - at rest: the CPU its worker thread uses over 10 s, and the period of its
//   passes (median and 99th percentile);
// - the cost of a pass in which nothing has expired;
// - the delay from a deadline to its action (the auto-scan time-out to the
//   radio request it makes), median and 99th percentile;
// - the round trip of a control command (sc_ctrl_req to sc_ctrl_rep).
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/registry.h"
#include "bus/request.h"
#include "database/database.h"
#include "database/default_settings.h"
#include "lc_access.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace {

using steady = std::chrono::steady_clock;

double thread_cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void print_spread(const char* what, std::vector<double> us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    std::printf("%s: %zu samples, median %.0f us, p99 %.0f us\n", what, us.size(), us[us.size() / 2],
                us[us.size() * 99 / 100]);
}

// Answers every radio request OK and notes when each arrived.
class instant_radio {
public:
    instant_radio() : thread_([this] { serve(); }) {}
    ~instant_radio() {
        running_ = false;
        mailbox::cat_ctrl_req.notify();
        thread_.join();
    }
    std::atomic<int64_t> last_arrival_ns{0};
    std::atomic<int> requests{0};

private:
    void serve() {
        std::string text;
        while (running_) {
            mailbox::cat_ctrl_req.wait_for(100);
            while (!mailbox::cat_ctrl_req.empty()) {
                mailbox::cat_ctrl_req.get(text);
                last_arrival_ns = steady::now().time_since_epoch().count();
                ++requests;
                RadioControllerCtrlMsg m;
                m.ParseFromString(text);
                m.set_type(OK);
                mailbox::cat_ctrl_rep.post(m.SerializeAsString());
            }
        }
    }
    std::atomic<bool> running_{true};
    std::thread thread_;
};

LinkControllerCtrlMsg ask(const LinkControllerCtrlMsg& m) {
    static const std::atomic<bool> running{true};
    const bus::reply r = bus::request(mailbox::sc_ctrl_lock, mailbox::sc_ctrl_req,
                                      *mailbox::sc_ctrl_rep, m.SerializeAsString(), running);
    LinkControllerCtrlMsg reply;
    reply.ParseFromString(r.message);
    return reply;
}

void idle_and_period() {
    constexpr size_t kMaxPasses = 1 << 20;
    std::vector<steady::time_point> passes(kMaxPasses);
    std::atomic<size_t> count{0};
    std::atomic<bool> have_clock{false};
    clockid_t worker_clock{};
    linkcontroller_hooks hooks;
    hooks.after_pass = [&] {
        if (!have_clock.load()) {
            pthread_getcpuclockid(pthread_self(), &worker_clock);
            have_clock = true;
        }
        const size_t i = count.load(std::memory_order_relaxed);
        if (i < kMaxPasses) passes[i] = steady::now();
        count.store(i + 1, std::memory_order_release);
    };
    linkcontroller::option_map options;
    linkcontroller controller(options, hooks);
    while (!have_clock.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    constexpr int idle_s = 10;
    const size_t first = count.load(std::memory_order_acquire);
    const double cpu0 = thread_cpu_seconds(worker_clock);
    std::this_thread::sleep_for(std::chrono::seconds(idle_s));
    const double cpu = thread_cpu_seconds(worker_clock) - cpu0;
    const size_t last = std::min(count.load(std::memory_order_acquire), kMaxPasses);
    controller.stop();

    std::vector<double> periods;
    for (size_t i = first + 1; i < last; ++i) {
        periods.push_back(std::chrono::duration<double, std::micro>(passes[i] - passes[i - 1]).count());
    }
    std::printf("idle CPU of the worker thread over %d s: %.3f s (%.2f%% of one core)\n", idle_s,
                cpu, 100.0 * cpu / idle_s);
    print_spread("pass period", periods);
}

void pass_cost() {
    linkcontroller_hooks hooks;
    hooks.start_thread = false;
    linkcontroller::option_map options;
    linkcontroller controller(options, hooks);
    linkcontroller_access::run_startup(controller);
    constexpr int kPasses = 200000;
    const auto t0 = steady::now();
    for (int i = 0; i < kPasses; ++i) linkcontroller_access::run_pass(controller);
    const double ns = std::chrono::duration<double, std::nano>(steady::now() - t0).count();
    std::printf("a pass with nothing to do: %.0f ns\n", ns / kPasses);
}

void deadline_and_round_trip() {
    linkcontroller::option_map options;
    linkcontroller controller(options);
    LinkControllerCtrlMsg idle;
    idle.set_type(LC_GET_IS_IDLE);
    ask(idle);  // the start-up is behind it

    // Requests come one at a time, at random points of the loop's pass.
    std::vector<double> round_trips;
    for (int i = 0; i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(137 * (i % 11)));
        const auto t0 = steady::now();
        ask(idle);
        round_trips.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
    }

    // The auto-scan time-out asks the radio for scanning when it runs out.
    std::vector<double> delays;
    constexpr int kTimeoutMs = 20;
    LinkControllerCtrlMsg scan;
    scan.set_type(SET_AUTO_SCAN_TIMEOUT);
    scan.set_msec(kTimeoutMs);
    instant_radio radio;
    for (int i = 0; i < 200; ++i) {
        const int before = radio.requests.load();
        ask(scan);
        // The timer started before the reply: the delay is at least this.
        const auto due = steady::now() + std::chrono::milliseconds(kTimeoutMs);
        while (radio.requests.load() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const steady::time_point arrival{steady::duration(radio.last_arrival_ns.load())};
        delays.push_back(std::chrono::duration<double, std::micro>(arrival - due).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    controller.stop();
    print_spread("control round trip", round_trips);
    print_spread("deadline to action (auto scan to its radio request)", delays);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lc_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        database store(dir.string());
        insert_default_settings(store);
        idle_and_period();
        pass_cost();
        deadline_and_round_trip();
        for (auto* box : mailbox::registry()) bus::drain(*box);
    }
    fs::remove_all(dir);
    return 0;
}
