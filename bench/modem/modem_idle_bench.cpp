// CPU time that the modem's four threads take while nothing happens: 10 s
// of silent input paced like a sound card (1440 samples every 30 ms), the
// engine's default settings (110A receiver built, no data server).
//
// Prints the process CPU time over the run as a share of one core.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "audio/dataif.h"
#include "bus/registry.h"
#include "database/default_settings.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

using namespace std::chrono_literals;

// Silence at the sound card's pace.
class silent_card final : public dataif {
public:
    int read(float* samples, double* tags, int* count, bool* muted) override {
        if (stopping) return *count = -1;
        next_ += 30ms;
        std::this_thread::sleep_until(next_);
        for (int i = 0; i < *count; ++i) {
            samples[i] = 0.0f;
            tags[i] = 7102000.0;
        }
        *muted = false;
        return *count;
    }
    int write(const float*, std::size_t count, bool) override { return static_cast<int>(count); }
    bool get_sink_sample(float* s, bool* eom) override {
        *s = 0.0f;
        *eom = false;
        return false;
    }
    int put_source_samples(const float*, double, unsigned) override { return 0; }
    void set_underrun() override {}

    std::atomic<bool> stopping{false};

private:
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main() {
    std::map<std::string, std::string> settings;
    for (const default_setting& d : default_settings()) settings[d.name] = d.value;
    std::atomic<bool> serving{true};
    std::thread store([&] {
        while (serving) {
            mailbox::settingsdb_ctrl_req.wait();
            while (!mailbox::settingsdb_ctrl_req.empty()) {
                std::string entry;
                mailbox::settingsdb_ctrl_req.get(entry);
                SettingsDbCtrlMsg msg;
                msg.ParseFromString(entry);
                auto it = settings.find(msg.config_name());
                msg.set_config_value(it == settings.end() ? "" : it->second);
                msg.set_type(OK);
                mailbox::settingsdb_ctrl_rep.post(msg.SerializeAsString());
            }
        }
    });

    silent_card card;
    {
        ulmar::modem modem(&card, 0);
        std::this_thread::sleep_for(1s);  // past the construction
        const double cpu_start = cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double cpu = cpu_seconds() - cpu_start;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        std::printf("modem idle: %.3f s CPU over %.1f s = %.2f %% of one core\n", cpu, wall,
                    100.0 * cpu / wall);
        card.stopping = true;
        modem.stop();
    }
    serving = false;
    mailbox::settingsdb_ctrl_req.notify();
    store.join();
    return 0;
}
