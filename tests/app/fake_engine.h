#pragma once
// The engine host's side of the bridge's link, for tests and benchmarks of
// the application shell: a thread that takes each BackendMsg from
// ctl_be_req, answers it on ctl_be_rep from a script, and publishes events on
// evt_be_pub.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backendmsg.pb.h"
#include "bus/registry.h"

namespace apptest {

inline std::string envelope(int type, const std::string& payload) {
    BackendMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    msg.set_payload(payload);
    return msg.SerializeAsString();
}

// The engine host's side of the link, as the bridge sees it.
class fake_engine {
public:
    // The reply envelope's payload for a request; nothing: no reply.
    using script = std::function<std::optional<std::string>(const BackendMsg& request)>;

    // Answers every request with the request itself (same type, same payload).
    static std::optional<std::string> echo(const BackendMsg& request) { return request.payload(); }

    explicit fake_engine(script answer = echo) : answer_(std::move(answer)) {
        thread_ = std::thread([this] { run(); });
    }
    ~fake_engine() { stop(); }

    void stop() {
        if (!running_.exchange(false)) return;
        mailbox::ctl_be_req.notify();
        thread_.join();
    }

    // Publishes one event envelope on evt_be_pub.
    static void publish(int type, const std::string& payload) {
        mailbox::evt_be_pub.post(envelope(type, payload));
    }

    std::vector<BackendMsg> seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    void run() {
        while (running_) {
            mailbox::ctl_be_req.wait();
            std::string bytes;
            while (!mailbox::ctl_be_req.empty()) {
                bytes.clear();
                mailbox::ctl_be_req.get(bytes);
                BackendMsg request;
                request.ParseFromString(bytes);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    seen_.push_back(request);
                }
                if (auto reply = answer_(request)) {
                    std::lock_guard<std::mutex> guard(mailbox::ctl_be_lock);
                    mailbox::ctl_be_rep.post(envelope(request.type(), *reply));
                }
            }
        }
    }

    script answer_;
    std::atomic<bool> running_{true};
    std::mutex lock_;
    std::vector<BackendMsg> seen_;
    std::thread thread_;
};

}  // namespace apptest
