#pragma once
// The AQC-ALE tests' rig: the controller with its own receive handler on
// the fakes of lc_harness.h, an AQC-ALE network of type 5 on CH1 with own
// address ABC, AQC decodes built field by field, and the starting points
// of a call, a handshake and a link.

#include "controlmsg.pb.h"
#include "rx_rig.h"

namespace lc_test {

using S = linkcontroller::STATE;

class AqcRxTest : public RxTest {
protected:
    // An AQC-ALE network of type 5 on CH1 with own address ABC.
    linkcontroller& start_aqc(std::map<std::string, std::string> settings = {},
                              const std::string& report_sys = "") {
        DbNet net = db_net("AQC", 5, "CH1");
        net.set_report_sys(report_sys);
        return start_rx({net}, {db_address("ABC", "AQC", true)}, std::move(settings));
    }
    // An AQC decode heard on CH1.
    static DecoderMsg aqc(std::vector<std::string> to, const std::string& from = "XYZ",
                          const std::string& type = "TIS") {
        DecoderMsg d = decode(DEC_MIL_STD_188_141A_AQC, kCh1, std::move(to), from, type);
        d.set_net_type(5);
        return d;
    }
    // CH1 of network AQC made current, as a call or link on it leaves it.
    void on_ch1(int32_t state) {
        for (const auto& c : A::channels_(lc())) {
            if (c.name == "CH1") A::set_current_channel(lc(), c);
        }
        for (const auto& n : A::networks_(lc())) {
            if (n.name == "AQC") A::set_current_network(lc(), n);
        }
        A::state_(lc()) = state;
    }
    void linked_with(const std::string& station) {
        on_ch1(S::eSTATE_AQC_LINKED);
        A::aqc_linked_(lc()) = true;
        A::add_linked_station(lc(), station);
        A::start_timer(lc(), A::link_activity_timer_(lc()), 1000);
    }
    // Our call to `station` waiting for its response.
    void calling(const std::string& station) {
        on_ch1(S::eSTATE_AQC_CALL_RESPONSE_WAIT);
        A::call_to_address_(lc()) = station;
        A::call_preamble_ms_(lc()) = 2000;
        A::add_called_station(lc(), station);
        A::start_timer(lc(), A::call_response_timer_(lc()), 7000);
    }
    // A transmission without address inside a link.
    static DecoderMsg inlink(const std::string& from = "XYZ", const std::string& type = "INLINK") {
        return aqc({}, from, type);
    }
    // The sound card's report that our burst has left.
    void tx_complete() {
        AudioControlMsg m;
        m.set_type(TX_COMPLETE);
        A::sink_events_work(lc(), m.SerializeAsString());
    }
    LinkControllerRxMsg only(const std::vector<LinkControllerRxMsg>& events, MessageType kind) {
        const auto found = of(events, kind);
        EXPECT_EQ(found.size(), 1u) << "events of kind " << kind << "\n" << log.dump();
        return found.empty() ? LinkControllerRxMsg{} : found[0];
    }
    EncoderMsg only_sent() {
        const auto sent = encoded();
        EXPECT_EQ(sent.size(), 1u) << log.dump();
        return sent.empty() ? EncoderMsg{} : sent[0];
    }
};

}  // namespace lc_test
