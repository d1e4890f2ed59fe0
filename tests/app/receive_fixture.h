#pragma once
// The receive path under test: a closed bridge handed envelopes by the test
// itself, every signal it raises in one log, what it writes on the console
// and on Qt's message output.

#include <gtest/gtest.h>

#include <QVariant>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/backend_stub_qt.h"
#include "backendmsg.pb.h"
#include "bridge_fixture.h"
#include "signal_log.h"

namespace apptest {

inline std::string envelope_of(int type, const std::string& payload) {
    BackendMsg envelope;
    envelope.set_type(static_cast<MessageType>(type));
    envelope.set_payload(payload);
    return envelope.SerializeAsString();
}

template <class Msg>
std::string envelope(int type, const Msg& inner) {
    return envelope_of(type, inner.SerializeAsString());
}

class receive_test : public testing::Test {
protected:
    void SetUp() override {
        drain_link_mailboxes();
        // The microphone and request threads each say hello once; let them,
        // before the test looks at Qt's messages and standard error.
        EXPECT_TRUE(eventually([&] {
            return startup_->contains("operator Mic Audio thread running") &&
                   startup_->contains("Request handler running...");
        }));
        startup_.reset();
    }

    void deliver(const std::string& bytes) {
        bridge.backend_recv(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    template <class Msg>
    void deliver(int type, const Msg& inner) {
        deliver(envelope(type, inner));
    }
    void deliver_raw(int type, const std::string& payload) { deliver(envelope_of(type, payload)); }

    // Standard error of one delivery.
    template <class Fn>
    std::string stderr_of(Fn&& fn) {
        console c;
        fn();
        c.take();
        return c.err();
    }

    // Random payloads for every type of a family: no crash, whatever comes.
    void fuzz(const std::vector<int>& types, int rounds = 200) {
        std::mt19937 random(1234);
        console quiet;
        for (int round = 0; round < rounds; ++round)
            for (int type : types) {
                std::string payload(random() % 64, '\0');
                for (auto& c : payload) c = static_cast<char>(random());
                deliver_raw(type, payload);
            }
    }

    std::optional<qt_log> startup_{std::in_place};
    backend_stub_qt bridge{nullptr, nullptr, true};
    signal_log signals_{&bridge};
};

}  // namespace apptest
