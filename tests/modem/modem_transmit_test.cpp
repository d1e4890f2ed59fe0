// The modem's transmit path: requests on `encodermsg` become keyed audio.
//
// The engine clock is held still, so the transmit-monitor thread never
// takes the 8 kHz copy of what was sent: the tests read it from the queue.

#include <cstring>
#include <random>

#include "ale/mil_std_188_141a_encoder.h"
#include "bus/clock.h"
#include "controlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "modem_fixture.h"
#include "modemstatmsg.pb.h"
#include "selcall/ccir493_4_encoder.h"

using namespace modem_test;
using ulmar::modem_test_access;

namespace {

constexpr std::size_t tail = 9600;

std::vector<float> generated(ccir493_4_encoder& g) {
    std::vector<float> all;
    std::vector<float> block(8000);
    for (int n; (n = g.work(block.data(), 8000)) > 0;) all.insert(all.end(), block.begin(), block.begin() + n);
    return all;
}

std::vector<float> generated(mil_std_188_141a_encoder& e) {
    std::vector<float> all;
    std::vector<float> block(8000);
    for (int n; (n = e.work(block.data(), 8000)) > 0;) all.insert(all.end(), block.begin(), block.begin() + n);
    return all;
}

// A fresh selective-call generator as the modem sets it up.
struct fsk_generator {
    ccir493_4_encoder g;
    fsk_generator() { g.init(0, 1, 1870.0f, 1700.0f, 8000.0f, 1.0f); }
};

std::vector<float> tone(float hz, float amplitude, std::initializer_list<unsigned> blocks) {
    ccir493_4_encoder g;
    g.init(0, 0, hz, 0.0f, 8000.0f, amplitude);
    std::vector<float> all;
    for (unsigned n : blocks) {
        std::vector<float> b(n);
        g.encode_test_tone(b.data(), n);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

class ModemTransmit : public modem_fixture {
protected:
    void SetUp() override {
        modem_fixture::SetUp();
        clock_guard_ = std::make_unique<bus::scoped_clock>(clock_);
    }
    void TearDown() override {
        modem_fixture::TearDown();
        clock_guard_.reset();
    }

    void send(const EncoderMsg& msg) { mailbox::encodermsg.post(msg.SerializeAsString()); }
    std::size_t tails() {
        std::size_t n = 0;
        for (const auto& w : samples_.writes()) n += w.eom;
        return n;
    }
    // Waits until `count` writes have carried the end mark.
    bool wait_tails(std::size_t count) { return wait_until([&] { return tails() >= count; }); }
    // Sends `msg`, then a tune of 0 ms (only a tail) as a marker, and waits
    // for the marker's tail: the transmit thread is done with `msg` then.
    void send_and_settle(const EncoderMsg& msg) {
        const std::size_t before = tails();
        send(msg);
        EncoderMsg marker;
        marker.set_type(ENC_CW);
        marker.set_subtype(EncoderMsg::TUNE);
        send(marker);
        ASSERT_TRUE(wait_until([&] {
            const auto w = samples_.writes();
            return tails() > before && !w.empty() && w.back().eom &&
                   w.back().samples.size() == tail;
        }));
        // The marker's own tail.
        auto w = samples_.writes();
        ASSERT_TRUE(w.back().eom);
    }
    // The 8 kHz copy of everything sent so far (the held clock keeps the
    // monitor thread from taking it).
    std::vector<float> monitored() {
        std::vector<float> all(4'000'000);
        std::size_t n = all.size();
        m().tx_monitor_pop(all.data(), n);
        all.resize(n);
        return all;
    }
    std::vector<std::size_t> write_sizes() {
        std::vector<std::size_t> sizes;
        for (const auto& w : samples_.writes()) sizes.push_back(w.samples.size());
        return sizes;
    }
    std::vector<int> status_types(mailbox::mailbox& box) {
        std::vector<int> types;
        for (const std::string& e : take_all(box)) {
            ModemStatMsg msg;
            msg.ParseFromString(e);
            types.push_back(msg.type());
        }
        return types;
    }

    bus::manual_clock clock_;
    std::unique_ptr<bus::scoped_clock> clock_guard_;
    cat_responder radio_;
};

EncoderMsg request(int type, int subtype, const std::string& to, const std::string& from) {
    EncoderMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    msg.set_subtype(static_cast<EncoderMsg::SubType>(subtype));
    if (!to.empty()) msg.add_to_address(to);
    msg.set_from_address(from);
    return msg;
}

struct kind_case {
    const char* name;
    EncoderMsg msg;
    std::function<std::vector<float>()> reference;
};

std::vector<kind_case> kind_cases() {
    std::vector<kind_case> cases;
    auto selcall = [](int kind, int subtype, std::function<int(ccir493_4_encoder&)> build) {
        return std::function<std::vector<float>()>([build] {
            fsk_generator f;
            EXPECT_EQ(build(f.g), 0);
            return generated(f.g);
        });
    };
    EncoderMsg sel = request(ENC_CCIR_493_4_OPEN, 1, "1234", "5678");
    sel.set_preamble_len(2000);
    cases.push_back({"selective", sel, selcall(0, 0, [](auto& g) { return g.encode_selcall(2000, 1234, 5678); })});
    EncoderMsg test = sel;
    test.set_type(ENC_CCIR_493_4_CODAN);
    test.set_subtype(EncoderMsg::CCIR_493_4_TEST);
    cases.push_back({"test call", test, selcall(0, 0, [](auto& g) { return g.encode_testcall(2000, 1234, 5678); })});
    EncoderMsg page = sel;
    page.set_type(ENC_CCIR_493_4_ICOM);
    page.set_subtype(EncoderMsg::CCIR_493_4_PAGE);
    page.set_message("HELLO");
    cases.push_back({"page", page, selcall(0, 0, [](auto& g) { return g.encode_open_pagecall(2000, 1234, 5678, "HELLO", 5); })});
    EncoderMsg gpsreq = sel;
    gpsreq.set_subtype(EncoderMsg::CCIR_493_4_LOCATION_REQUEST);
    cases.push_back({"position request", gpsreq, selcall(0, 0, [](auto& g) { return g.encode_gpsreq(2000, 1234, 5678); })});
    EncoderMsg gpsloc = sel;
    gpsloc.set_subtype(EncoderMsg::CCIR_493_4_LOCATION_RESPONSE);
    gpsloc.set_latitude(41.5);
    gpsloc.set_longitude(-120.25);
    gpsloc.set_gps_status(1);
    cases.push_back({"position", gpsloc, selcall(0, 0, [](auto& g) { return g.encode_gpsloc(2000, 1234, 5678, 41.5, -120.25, 1); })});
    EncoderMsg emergency = gpsloc;
    emergency.set_subtype(EncoderMsg::CCIR_493_4_EMERGENCY_LOCATION);
    emergency.set_gps_status(0x103);
    cases.push_back({"emergency", emergency, selcall(0, 0, [](auto& g) { return g.encode_open_emergency_gps(2000, 1234, 5678, 41.5, -120.25, 3); })});
    cases.push_back({"selective revertive", request(ENC_CCIR_493_4_OPEN, 11, "", ""), [] {
                         ccir493_4_encoder g;
                         g.init(0, 0, 650.0f, 0.0f, 8000.0f, 1.0f);
                         g.encode_selective_revertive();
                         return generated(g);
                     }});
    cases.push_back({"test revertive", request(ENC_CCIR_493_4_VERTEX, 12, "", ""), [] {
                         ccir493_4_encoder g;
                         g.init(0, 0, 800.0f, 0.0f, 8000.0f, 1.0f);
                         g.encode_test_revertive();
                         return generated(g);
                     }});
    EncoderMsg vx = sel;
    vx.set_type(ENC_CCIR_493_4_VERTEX);
    cases.push_back({"vertex", vx, selcall(0, 0, [](auto& g) { return g.encode_vx_selcall(2000, 1234, 5678); })});
    vx.set_subtype(EncoderMsg::CCIR_493_4_TEST);
    cases.push_back({"vertex test", vx, selcall(0, 0, [](auto& g) { return g.encode_vx_testcall(2000, 1234, 5678); })});
    EncoderMsg q = request(ENC_CCIR_493_4_QUENDAR, 1, "AB12", "CD34");
    q.set_preamble_len(1000);
    cases.push_back({"own family", q, selcall(0, 0, [](auto& g) { return g.encode_quendar_selcall(1000, "AB12", "CD34"); })});
    q.set_subtype(EncoderMsg::CCIR_493_4_TEST);
    cases.push_back({"own family test", q, selcall(0, 0, [](auto& g) { return g.encode_quendar_testcall(1000, "AB12", "CD34"); })});
    q.set_subtype(EncoderMsg::CCIR_493_4_PAGE);
    q.set_message("MSG");
    cases.push_back({"own family page", q, selcall(0, 0, [](auto& g) { return g.encode_quendar_pagecall(1000, "AB12", "CD34", "MSG", true); })});
    q.set_subtype(EncoderMsg::CCIR_493_4_PAGE_ACK);
    cases.push_back({"own family page ack", q, selcall(0, 0, [](auto& g) { return g.encode_quendar_pagecall_ack(1000, "AB12", "CD34"); })});
    EncoderMsg cw = request(ENC_CW, 0, "", "K1ABC");
    cw.set_cw_wpm(20);
    cases.push_back({"morse", cw, [] {
                         ccir493_4_encoder g;
                         g.init(0, 0, 1625.0f, 0.0f, 8000.0f, 1.0f);
                         g.encode_cw(20, "K1ABC");
                         return generated(g);
                     }});
    EncoderMsg tune = request(ENC_CW, EncoderMsg::TUNE, "", "");
    tune.set_tune_time(1500);
    cases.push_back({"tune", tune, [] { return tone(750.0f, 0.32f, {8000, 4000}); }});

    auto ale = [](std::function<int(mil_std_188_141a_encoder&)> build) {
        return std::function<std::vector<float>()>([build] {
            mil_std_188_141a_encoder e;
            EXPECT_EQ(build(e), 0);
            return generated(e);
        });
    };
    for (int f3 : {0, 392, 393}) {
        EncoderMsg call = request(ENC_MIL_STD_188_141A_ALE, 13, "ABC", "XYZ");
        call.set_from_word_type(5);
        call.set_preamble_len(f3);
        const int n = f3 == 0 ? 0 : (f3 == 392 ? 1 : 2);
        cases.push_back({"ALE call", call, ale([n](auto& e) {
                             return e.encode_ale_call_probe(n, 5, "ABC", "XYZ", 0, 0, 0, false, 0, 0, false, false, 0,
                                                            false, false, 0, 0, false, false, 0);
                         })});
    }
    EncoderMsg amd = request(ENC_MIL_STD_188_141A_ALE, 13, "ABC", "XYZ");
    amd.set_from_word_type(3);
    amd.set_message("HI THERE");
    amd.set_lqa_report(true);
    amd.set_lqa_ber(3);
    cases.push_back({"ALE call with text", amd, ale([](auto& e) {
                         return e.encode_ale_amd_message(0, 3, "ABC", "XYZ", "HI THERE", 3, 0, 1, false, 0, 0, false,
                                                         false, 0, false, false, 0, 0, false, false, 0);
                     })});
    amd.set_subtype(EncoderMsg::MIL_STD_188_141A_AMD);
    amd.set_message("");
    cases.push_back({"ALE AMD without text", amd, ale([](auto& e) {
                         return e.encode_ale_amd_message(0, 3, "ABC", "XYZ", "", 3, 0, 1, false, 0, 0, false, false,
                                                         0, false, false, 0, 0, false, false, 0);
                     })});
    EncoderMsg response = request(ENC_MIL_STD_188_141A_ALE, 14, "ABC", "XYZ");
    response.add_to_address("DEF");
    response.set_from_word_type(5);
    response.mutable_caps()->set_scan_rate(5);
    response.set_caps_response(true);
    cases.push_back({"ALE response", response, ale([](auto& e) {
                         capabilities caps;
                         caps.scan_rate = 5;
                         return e.encode_ale_response_or_ack(5, {"ABC", "DEF"}, "XYZ", 0, 0, 0, false, true, caps,
                                                             false, 0, 0, false, "", false, 0, false, false, 0, 0,
                                                             false, false, 0);
                     })});
    response.set_subtype(EncoderMsg::MIL_STD_188_141A_ACK);
    cases.push_back({"ALE acknowledgement", response, ale([](auto& e) {
                         capabilities caps;
                         caps.scan_rate = 5;
                         return e.encode_ale_response_or_ack(5, {"ABC", "DEF"}, "XYZ", 0, 0, 0, false, true, caps,
                                                             false, 0, 0, false, "", false, 0, false, false, 0, 0,
                                                             false, false, 0);
                     })});
    cases.push_back({"ALE leave link", request(ENC_MIL_STD_188_141A_ALE, 18, "ABC", "XYZ"),
                     ale([](auto& e) { return e.encode_ale_leave_link("ABC", "XYZ"); })});
    EncoderMsg sound = request(ENC_MIL_STD_188_141A_ALE, 21, "", "XYZW");
    sound.set_from_word_type(5);
    sound.set_preamble_len(1600);
    cases.push_back({"ALE sounding", sound, ale([](auto& e) { return e.encode_ale_sounding(5, 3, "XYZW"); })});

    EncoderMsg aqc = request(ENC_MIL_STD_188_141A_AQC, 13, "ABC", "XYZ");
    aqc.set_from_word_type(5);
    aqc.set_preamble_len(785);
    aqc.set_resource_type(3);
    cases.push_back({"AQC call", aqc, ale([](auto& e) { return e.encode_aqc_call_probe(2, 5, "ABC", "XYZ", 3); })});
    EncoderMsg aqc_resp = request(ENC_MIL_STD_188_141A_AQC, 14, "ABC", "XYZ");
    aqc_resp.set_from_word_type(3);
    aqc_resp.set_lqa_ber(4);
    aqc_resp.set_lqa_sinad(9);
    cases.push_back({"AQC response", aqc_resp, ale([](auto& e) { return e.encode_aqc_call_response(3, "ABC", "XYZ", 4, 9); })});
    aqc_resp.set_subtype(EncoderMsg::MIL_STD_188_141A_ACK);
    cases.push_back({"AQC acknowledgement", aqc_resp, ale([](auto& e) { return e.encode_aqc_ack(3, "XYZ", 4, 9); })});
    cases.push_back({"AQC in-link ack", request(ENC_MIL_STD_188_141A_AQC, 16, "", "XYZ"),
                     ale([](auto& e) { return e.encode_aqc_inlink_ack("XYZ"); })});
    cases.push_back({"AQC in-link nak", request(ENC_MIL_STD_188_141A_AQC, 17, "", "XYZ"),
                     ale([](auto& e) { return e.encode_aqc_inlink_nak("XYZ"); })});
    cases.push_back({"AQC leave link", request(ENC_MIL_STD_188_141A_AQC, 18, "", "XYZ"),
                     ale([](auto& e) { return e.encode_aqc_inlink_leave_link("XYZ"); })});
    EncoderMsg dtm = request(ENC_MIL_STD_188_141A_AQC, 20, "", "XYZ");
    dtm.set_message("DATA\r\n");
    dtm.set_dtm_block(1);
    dtm.set_dtm_arq(true);
    cases.push_back({"AQC DTM", dtm, ale([](auto& e) { return e.encode_aqc_dtm_message("XYZ", "DATA\r\n", 1, false, true, false); })});
    EncoderMsg aqc_sound = request(ENC_MIL_STD_188_141A_AQC, 21, "", "XYZ");
    aqc_sound.set_preamble_len(1568);
    cases.push_back({"AQC sounding", aqc_sound, ale([](auto& e) { return e.encode_aqc_sounding(2, "XYZ"); })});
    return cases;
}

TEST_F(ModemTransmit, EveryKindSendsWhatItsBuilderMakes) {
    for (kind_case& c : kind_cases()) {
        SCOPED_TRACE(c.name);
        samples_.forget_writes();
        radio_.forget();
        log_.clear();
        build();
        const std::vector<float> expected = c.reference();
        ASSERT_FALSE(expected.empty());
        send(c.msg);
        ASSERT_TRUE(wait_tails(1)) << ::testing::PrintToString(log_.lines());
        EXPECT_EQ(monitored(), expected);
        const auto writes = samples_.writes();
        std::size_t total = 0;
        for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
            EXPECT_FALSE(writes[i].eom);
            total += writes[i].samples.size();
        }
        EXPECT_EQ(total, 6 * expected.size());
        EXPECT_EQ(writes.back().samples, std::vector<float>(tail, 0.0f));
        EXPECT_TRUE(writes.back().eom);
        const std::vector<int> keyed = radio_.types();
        ASSERT_GE(keyed.size(), 2u);
        EXPECT_EQ(keyed[1], PTT_ON);
        discard();
    }
}

}  // namespace
