#pragma once
// Shared pieces of the application-shell tests.
//
//   fake_engine       (fake_engine.h) a thread in place of the engine host:
//                     takes each BackendMsg from ctl_be_req, answers on
//                     ctl_be_rep from a script, and publishes events on
//                     evt_be_pub
//   wire              drains ctl_be_req and mic_be_pub into decoded
//                     envelopes with their inner messages
//   fake_operator_audio  the operator audio with device lists set by the test
//   recording_bridge  the real bridge whose receive path also notes each
//                     entry it is handed, with the thread that handed it
//   console / qt_log  (capture.h) what went to standard output and error,
//                     and Qt's messages
//
// Every test case runs in its own process (the mailboxes are process-wide);
// the fixtures drain the mailboxes they touch when they start.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/backend_stub_qt.h"
#include "audio/operator_audioif.h"
#include "backendmsg.pb.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "capture.h"
#include "fake_engine.h"

namespace apptest {

using namespace std::chrono_literals;

// Waits in real time, at most `limit`, until `done` holds.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One envelope taken off a mailbox, decoded.
struct wire_message {
    int type = 0;
    std::string payload;
    std::string bytes;  // the whole envelope as it was posted

    template <class Msg>
    Msg inner() const {
        Msg msg;
        EXPECT_TRUE(msg.ParseFromString(payload)) << "inner message of type " << type;
        return msg;
    }
};

class wire {
public:
    // Every envelope waiting on ctl_be_req, oldest first.
    static std::vector<wire_message> requests() { return drain(mailbox::ctl_be_req); }
    // Every envelope waiting on mic_be_pub, oldest first.
    static std::vector<wire_message> microphone() { return drain(mailbox::mic_be_pub); }

    // The only request waiting; fails the test when there is not exactly one.
    static wire_message single_request() {
        auto all = requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? wire_message{} : all.front();
    }

    static std::vector<wire_message> drain(mailbox::mailbox& box) {
        std::vector<wire_message> out;
        std::string bytes;
        while (!box.empty()) {
            bytes.clear();
            box.get(bytes);
            BackendMsg msg;
            EXPECT_TRUE(msg.ParseFromString(bytes)) << "envelope on " << box.name();
            out.push_back({msg.type(), msg.payload(), bytes});
        }
        return out;
    }
};

// The operator audio without a sound device: the device lists are the
// test's.
class fake_operator_audio final : public operator_audioif {
public:
    std::list<std::string> inputs{"Default"};
    std::list<std::string> outputs{"Default"};

    std::list<std::string> get_input_devices() override { return inputs; }
    std::list<std::string> get_output_devices() override { return outputs; }
    int close_device() override { return 0; }
    int open_device() override { return 0; }
};

// One entry handed to the receive path.
struct received_entry {
    std::string bytes;
    std::thread::id thread;
};

// The real bridge; its receive path notes each entry (and then runs as
// usual).
class recording_bridge : public backend_stub_qt {
public:
    explicit recording_bridge(operator_audioif* audio = nullptr)
        : backend_stub_qt(nullptr, audio, true) {}
    // The split transport, with the reply wait's poll period and count.
    recording_bridge(operator_audioif* audio, int poll_ms, int poll_count)
        : backend_stub_qt(nullptr, audio, false, poll_ms, poll_count) {}

    using backend_stub_qt::split_context_created;
    // The dispatcher has taken an engine heartbeat since the last
    // supervision pass.
    bool heartbeat_pending() const { return heartbeat_seen_; }

    void backend_recv(const char* data, uint32_t size) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            entries_.push_back({std::string(data, size), std::this_thread::get_id()});
        }
        arrived_.notify_all();
        if (on_receive) on_receive(data, size);
        backend_stub_qt::backend_recv(data, size);
    }

    std::vector<received_entry> entries() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }
    // Waits (real time, bounded) until `count` entries have arrived.
    bool await_entries(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> hold(lock_);
        return arrived_.wait_for(hold, limit, [&] { return entries_.size() >= count; });
    }

    // Called on the receiving thread before the bridge's own handling.
    std::function<void(const char*, uint32_t)> on_receive;

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<received_entry> entries_;
};

// Drains the mailboxes of the link before a test.
inline void drain_link_mailboxes() {
    for (auto* box : {&mailbox::ctl_be_req, &mailbox::ctl_be_rep, &mailbox::evt_be_pub,
                      &mailbox::mic_be_pub, &mailbox::constelldatamsg_ui, &mailbox::rawdatamsg_ui})
        bus::drain(*box);
}

// A bridge whose link is open for the test; every request it sends waits
// on ctl_be_req (wire::requests()).
class open_link_test : public ::testing::Test {
protected:
    void SetUp() override {
        drain_link_mailboxes();
        bridge.openCtrlConnection();
    }
    void TearDown() override {
        bridge.closeCtrlConnection();
        drain_link_mailboxes();
    }
    recording_bridge bridge;
};

}  // namespace apptest
