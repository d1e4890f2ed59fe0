#pragma once
// The receive handler's tests: the controller with its own receive handler
// on the fakes of lc_harness.h, two channels and the networks a test names,
// and decodes built field by field and fed to it on the test thread.

#include "decodermsg.pb.h"
#include "lc_harness.h"

namespace lc_test {

inline constexpr double kCh1 = 7102000.0;
inline constexpr double kCh2 = 10145000.0;

class RxTest : public LcTest {
protected:
    // Starts the controller on CH1 and CH2, `nets` and `own` addresses;
    // `settings` over the defaults. The receive handler is the real one.
    linkcontroller& start_rx(std::vector<DbNet> nets, std::vector<DbAddress> own = {},
                             std::map<std::string, std::string> settings = {}) {
        std::vector<DbChannel> channels = {db_channel("CH1", kCh1), db_channel("CH2", kCh2)};
        channels.insert(channels.end(), extra_channels.begin(), extra_channels.end());
        db.channels(std::move(channels));
        // An ALE network needs a primary own address to be loaded.
        for (const DbNet& net : nets) {
            if (net.net_type() < 5) continue;
            const bool has_primary = std::any_of(own.begin(), own.end(), [&](const DbAddress& a) {
                return a.network() == net.name() && a.primary();
            });
            if (!has_primary) own.push_back(db_address("OWN" + net.name(), net.name(), true));
        }
        db.networks(std::move(nets));
        db.addresses(std::move(own));
        settings.emplace("EnableLbt", "0");
        db.set(settings);
        linkcontroller_hooks h = hooks();
        h.decoder_work = nullptr;
        linkcontroller::option_map options;
        controller = std::make_unique<linkcontroller>(options, h);
        EXPECT_TRUE(A::run_startup(*controller));
        settle();
        return *controller;
    }

    // A decode heard on `hz`.
    static DecoderMsg decode(MessageType kind, double hz, std::vector<std::string> to = {},
                             const std::string& from = "XYZ", const std::string& type = "TIS") {
        DecoderMsg d;
        d.set_type(kind);
        d.set_frequency(hz);
        for (const auto& a : to) d.add_to_address(a);
        d.set_from_address(from);
        d.set_from_address_type(type);
        d.set_call_kind(120);
        d.set_ber(12);
        d.set_sinad(25);
        d.set_net_type(kind == DEC_CCIR_493_4 ? 4 : 6);
        d.set_rx_time(1700000000.75);
        return d;
    }

    void hear(const DecoderMsg& d) { A::decoder_work(lc(), d.SerializeAsString()); }


    // The radio requests of `kind`.
    std::vector<RadioControllerCtrlMsg> radio_requests(MessageType kind) {
        std::vector<RadioControllerCtrlMsg> out;
        for (const auto& r : radio.requests()) {
            if (r.type() == kind) out.push_back(r);
        }
        return out;
    }

    // Channels after CH1 and CH2, for a test's own network.
    std::vector<DbChannel> extra_channels;

};

}  // namespace lc_test
