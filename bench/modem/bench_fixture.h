/*
 * Stands in for the modem's surroundings, so that a benchmark needs no sound card, database or
 * radio. The cards are called directly by the modem, while the settings store and the radio each
 * run a thread that takes requests from a global mailbox and posts the answers to its partner.
 * Build these objects before the modem and let them outlive it, so that its requests find an
 * answer. Set a card's stopping flag before stopping the modem, which makes read() report the end.
 */
#pragma once
// Pieces the modem's benchmarks share: silent input paced like a sound card
// and a settings store answering from the engine's defaults.

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "audio/dataif.h"
#include "bus/registry.h"
#include "database/default_settings.h"
#include "messagetype.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace modem_bench {

// Silence at the sound card's pace (1440 samples every 30 ms).
class silent_card final : public dataif {
public:
    int read(float* samples, double* tags, int* count, bool* muted) override {
        if (stopping) return *count = -1;
        // Each deadline is counted from the one before, not from now, so the reader's own work
        // does not slow the pace. A reader that falls behind gets its blocks without a wait until
        // it has caught up. The pace is 48000 samples a second only if *count asks for 1440.
        next_ += std::chrono::milliseconds(30);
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

// A card for the transmit benchmarks: nothing is received, every write is
// taken at once (what is kept of it is the subclass's).
class transmit_card : public dataif {
public:
    int read(float*, double*, int* count, bool*) override {
        // Keeps the reading thread from spinning on empty reads. The flag is looked at after the
        // sleep, so a stop is reported within 30 ms or so.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return *count = stopping ? -1 : 0;
    }
    bool get_sink_sample(float* s, bool* eom) override {
        *s = 0.0f;
        *eom = false;
        return false;
    }
    int put_source_samples(const float*, double, unsigned) override { return 0; }
    void set_underrun() override {}

    std::atomic<bool> stopping{false};
};

// Answers GET_SETTING from the engine's defaults, with some replaced.
class settings_store {
public:
    explicit settings_store(const std::map<std::string, std::string>& changes = {}) {
        for (const default_setting& d : default_settings()) values_[d.name] = d.value;
        // Changes go in after the defaults and win over them; a name without a default is simply
        // added.
        for (const auto& [k, v] : changes) values_[k] = v;
        // Started only now because serve() reads values_ without a lock, so the map must be
        // complete and stay unchanged from here on.
        thread_ = std::thread([this] { serve(); });
    }
    ~settings_store() {
        serving_ = false;
        // The wait in serve() has no time limit, so without this wake-up the join could last
        // forever.
        mailbox::settingsdb_ctrl_req.notify();
        thread_.join();
    }

private:
    void serve() {
        while (serving_) {
            mailbox::settingsdb_ctrl_req.wait();
            while (!mailbox::settingsdb_ctrl_req.empty()) {
                std::string entry;
                mailbox::settingsdb_ctrl_req.get(entry);
                SettingsDbCtrlMsg msg;
                msg.ParseFromString(entry);
                auto it = values_.find(msg.config_name());
                // An unknown name is answered too, with an empty value and OK, so the asker is not
                // left waiting.
                msg.set_config_value(it == values_.end() ? "" : it->second);
                msg.set_type(OK);
                mailbox::settingsdb_ctrl_rep.post(msg.SerializeAsString());
            }
        }
    }

    std::map<std::string, std::string> values_;
    std::atomic<bool> serving_{true};
    std::thread thread_;
};

// A radio controller that answers every request OK.
class willing_radio {
public:
    willing_radio() : thread_([this] { serve(); }) {}
    ~willing_radio() {
        serving_ = false;
        mailbox::cat_ctrl_req.notify();
        thread_.join();
    }

private:
    void serve() {
        while (serving_) {
            mailbox::cat_ctrl_req.wait();
            // Does not look at serving_, so requests already queued are still answered before the
            // thread ends.
            while (!mailbox::cat_ctrl_req.empty()) {
                std::string entry;
                mailbox::cat_ctrl_req.get(entry);
                RadioControllerCtrlMsg msg;
                msg.ParseFromString(entry);
                msg.set_type(OK);
                mailbox::cat_ctrl_rep.post(msg.SerializeAsString());
            }
        }
    }

    std::atomic<bool> serving_{true};
    // Must stay below serving_: the constructor starts the thread while initialising this member,
    // and serve() reads the flag straight away.
    std::thread thread_;
};

}  // namespace modem_bench
