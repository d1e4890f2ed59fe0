// The modem's transmit path: requests on `encodermsg` become keyed audio.
//
// The engine clock is held still, so the transmit-monitor thread never
// takes the 8 kHz copy of what was sent: the tests read it from the queue.

#include <malloc.h>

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

namespace {

EncoderMsg ale_call() {
    EncoderMsg call = request(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL, "ABC", "XYZ");
    call.set_from_word_type(5);
    return call;
}

std::vector<float> ale_call_words() {
    mil_std_188_141a_encoder e;
    e.encode_ale_call_probe(0, 5, "ABC", "XYZ", 0, 0, 0, false, 0, 0, false, false, 0, false, false, 0, 0,
                            false, false, 0);
    return generated(e);
}

TEST_F(ModemTransmit, TuneBeforeACallKeysAsATuneAndLeavesNoVoxTone) {
    build();
    EncoderMsg call = ale_call();
    call.set_tune_time(2500);
    call.set_vox_time(300);
    send_and_settle(call);
    const std::vector<std::size_t> sizes = write_sizes();
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + 3),
              (std::vector<std::size_t>{48000, 48000, 24000}));
    std::vector<float> expected = tone(750.0f, 0.32f, {8000, 8000, 4000});
    const std::vector<float> words = ale_call_words();
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(monitored(), expected);
    const std::vector<RadioControllerCtrlMsg> asked = radio_.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].type(), SET_MODE_DATA);
    EXPECT_EQ(asked[1].type(), PTT_ON);
    EXPECT_TRUE(asked[1].tune());
}

TEST_F(ModemTransmit, SilenceThenOneSecondOfVoxToneBeforeACall) {
    build();
    EncoderMsg call = ale_call();
    call.set_silence_time(200);
    call.set_vox_time(1500);
    send_and_settle(call);
    const std::vector<std::size_t> sizes = write_sizes();
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 9600u);
    EXPECT_EQ(sizes[1], 48000u);
    std::vector<float> expected(1600, 0.0f);
    const std::vector<float> vox = tone(750.0f, 0.32f, {8000});
    expected.insert(expected.end(), vox.begin(), vox.end());
    const std::vector<float> words = ale_call_words();
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(monitored(), expected);
    EXPECT_FALSE(radio_.requests()[1].tune());
}

TEST_F(ModemTransmit, SelectiveCallsAndAnEmptyTuneHaveNoPreamble) {
    build();
    EncoderMsg sel = request(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE, "1234", "5678");
    sel.set_preamble_len(1000);
    sel.set_tune_time(2000);
    sel.set_vox_time(500);
    send_and_settle(sel);
    fsk_generator f;
    f.g.encode_selcall(1000, 1234, 5678);
    EXPECT_EQ(monitored(), generated(f.g));

    samples_.forget_writes();
    EncoderMsg tune = request(ENC_CW, EncoderMsg::TUNE, "", "");
    send(tune);
    ASSERT_TRUE(wait_tails(1));
    EXPECT_EQ(write_sizes(), std::vector<std::size_t>{tail});
}

TEST_F(ModemTransmit, RefusedKeyingLosesOnlyThatBlock) {
    build();
    radio_.refuse(PTT_ON);
    EncoderMsg tune = request(ENC_CW, EncoderMsg::TUNE, "", "");
    tune.set_tune_time(3000);
    send(tune);
    ASSERT_TRUE(wait_tails(1));
    // Every block was refused its keying: only the tail is written.
    EXPECT_EQ(write_sizes(), std::vector<std::size_t>{tail});
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON, SET_MODE_DATA, PTT_ON,
                                                SET_MODE_DATA, PTT_ON}));
}

TEST_F(ModemTransmit, ScanningRefusesEveryKind) {
    build();
    take_all(mailbox::data_modem_events_lc);
    mailbox::cat_events_modem.post(R"({"type":746,"scanning":true})");
    ASSERT_TRUE(control_pass());
    for (int type : {ENC_MIL_STD_188_141A_ALE, ENC_AUDIO, ENC_MIL_STD_188_110}) {
        EncoderMsg msg = ale_call();
        msg.set_type(static_cast<MessageType>(type));
        msg.set_data(std::string(8, '\0'));
        send(msg);
        ASSERT_TRUE(wait_until([&] {
            return log_.find_all("[ERROR]*attempt to send message " + std::to_string(type) +
                                 " while scanning") >= 0;
        }));
    }
    // The data message's client hears the refusal; the others have none.
    ASSERT_TRUE(wait_entry(mailbox::data_modem_events_lc));  // posted after the line
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});
    EXPECT_TRUE(samples_.writes().empty());
    EXPECT_TRUE(radio_.requests().empty());
}

TEST_F(ModemTransmit, DataInUserScanModeWaitsForALink) {
    build({{"ms110aEnable", "1"}});
    take_all(mailbox::data_modem_events_lc);
    mailbox::cat_events_modem.post(R"({"type":748,"scanning":true})");
    ASSERT_TRUE(control_pass());
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    send(data);
    ASSERT_TRUE(wait_until([&] { return log_.has("MS110 modem not enabled during scan mode"); }));
    // The error event follows the log line.
    ASSERT_TRUE(wait_entry(mailbox::data_modem_events_lc));
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});
    LinkControllerRxMsg linked;
    linked.set_type(LCEVT_CALL_LINKED);
    mailbox::lc_events_modem.post(linked.SerializeAsString());
    ASSERT_TRUE(control_pass());
    send(data);
    ASSERT_TRUE(wait_tails(1));
}

TEST_F(ModemTransmit, AbortSeenAtWakeUpDiscardsTheQueue) {
    // A channel-1 modem runs no transmit thread: the test runs its body.
    store_ = std::make_unique<settings_store>(settings_store::defaults({{"ms110aEnable", "0"}}));
    modem_ = std::make_unique<ulmar::modem>(&samples_, 1, recording_servers(servers_));
    access_ = std::make_unique<modem_test_access>(*modem_);
    for (int i = 0; i < 3; ++i) send(ale_call());
    m().set_tx_abort(true);
    testing::internal::CaptureStdout();
    std::thread transmit([&] { m().encoder_work(); });
    ASSERT_TRUE(wait_until([&] { return !m().tx_abort(); }));
    modem_->stop();
    mailbox::encodermsg.notify();
    transmit.join();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[MODEM-ENC] ABORT: discarded 3 queued encoder messages\n"),
              std::string::npos);
    EXPECT_TRUE(samples_.writes().empty());
    EXPECT_TRUE(mailbox::encodermsg.empty());
}

TEST_F(ModemTransmit, AbortDuringACallStopsItAndTheNextRequestGoesOut) {
    build();
    EncoderMsg call = ale_call();
    call.set_tune_time(5000);
    radio_.hold();
    send(call);
    // Held in its mode request before the first block.
    ASSERT_TRUE(wait_until([&] { return !radio_.requests().empty(); }));
    EncoderCtrlMsg abort;
    abort.set_type(ENC_TX_ABORT);
    mailbox::encoder_ctrl_req.post(abort.SerializeAsString());
    ASSERT_TRUE(wait_entry(mailbox::encoder_ctrl_rep));
    EncoderMsg next = request(ENC_CW, EncoderMsg::TUNE, "", "");
    send(next);
    radio_.release();
    ASSERT_TRUE(wait_tails(1));
    // Nothing of the call is written under the key the abort met (its
    // release may follow at once), then only the next request's tail.
    EXPECT_EQ(write_sizes(), (std::vector<std::size_t>{tail}));
    EXPECT_EQ(samples_.aborted_requests(), 0);
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));
    EXPECT_TRUE(log_.has("transmit request aborted"));
}

// Whether the radio stayed keyed for the audio in a timeline: every write
// while keyed, and no PTT off answered while written audio is still to play.
void expect_keyed_on_air(const std::vector<std::string>& events) {
    bool keyed = false;
    bool on_air = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string& e = events[i];
        if (e == "PTT_ON OK") {
            keyed = true;
        } else if (e == "PTT_OFF OK") {
            EXPECT_FALSE(on_air) << "unkeyed with audio still to play at event " << i;
            keyed = false;
        } else if (e == "write" || e == "write end") {
            EXPECT_TRUE(keyed) << "audio written unkeyed at event " << i;
            on_air = true;
        } else if (e == "played out" || e == "refused" || e == "card aborted" ||
                   e == "request aborted") {
            // Played, or dropped unplayed.
            on_air = false;
        }
    }
}

struct keying_order_case {
    const char* name;
    bool radio_answers_late;  // PTT answers held until the next burst is queued
    bool end_reaches_modem_first;  // the card's TX_COMPLETE before the next burst
    bool ptt_off_refused;
};

TEST_F(ModemTransmit, EveryBurstIsKeyedBeforeItsAudioWhateverTheOrderOfTheRadiosAnswers) {
    const keying_order_case cases[] = {
        {"PTT off answered after the next burst is queued", true, true, false},
        {"end of transmission seen after the next burst is queued", true, false, false},
        {"end of transmission seen late, radio prompt", false, false, false},
        {"PTT off refused", false, true, true},
    };
    for (const keying_order_case& c : cases) {
        SCOPED_TRACE(c.name);
        samples_.forget_writes();
        radio_.forget();
        build();
        keying_record events(radio_, samples_);
        if (c.ptt_off_refused) radio_.refuse(PTT_OFF);
        auto asked_off = [&] {
            const std::vector<int> t = radio_.types();
            return std::find(t.begin(), t.end(), PTT_OFF) != t.end();
        };

        send(ale_call());
        ASSERT_TRUE(wait_tails(1));
        if (c.radio_answers_late) radio_.hold();
        samples_.play_out(c.end_reaches_modem_first);
        if (c.end_reaches_modem_first) ASSERT_TRUE(wait_until(asked_off));
        // The link controller sends the next burst on the card's end.
        send(ale_call());
        if (!c.end_reaches_modem_first) {
            ASSERT_TRUE(wait_until([&] { return events.has("refused: played out") || tails() >= 2; }));
            samples_.report_played_out();
            ASSERT_TRUE(wait_until(asked_off));
        }
        radio_.release();
        ASSERT_TRUE(wait_tails(2));
        ASSERT_TRUE(control_pass());
        expect_keyed_on_air(events.events());
        const std::vector<int> keyed = radio_.types();
        EXPECT_EQ(std::count(keyed.begin(), keyed.end(), PTT_ON), 2);
        discard();
    }
}

// The card plays out the first samples of a burst while the modem is still
// writing its first block (the write waited for room): that end has the
// control loop unkey, so the block goes out again only once keyed afresh,
// never behind the released key, and the burst is not lost.
TEST_F(ModemTransmit, AFirstBlockPlayedOutWhileBeingWrittenIsWrittenAgainOnceKeyedAfresh) {
    build();
    keying_record events(radio_, samples_);
    auto refused = std::make_shared<std::atomic<bool>>(false);
    samples_.set_write_result([refused](std::size_t) {
        return refused->exchange(true) ? 0 : dataif::played_out;
    });
    send(ale_call());
    ASSERT_TRUE(wait_until([&] { return refused->load(); }));
    samples_.report_played_out();
    ASSERT_TRUE(wait_tails(1));
    ASSERT_TRUE(control_pass());
    expect_keyed_on_air(events.events());
    const std::vector<int> asked = radio_.types();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), PTT_ON), 2);
    EXPECT_EQ(write_sizes().front(), 48000u);
}

TEST_F(ModemTransmit, ABurstQueuedWhileTheLastStillPlaysContinuesItsKeyedTransmission) {
    build();
    send(ale_call());
    send(ale_call());
    ASSERT_TRUE(wait_tails(2));
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON}));
    EXPECT_TRUE(m().ptt_active());
}

// A 110A message and any other burst never share a key: the one queued
// behind the other waits until the card has played the first out and its
// key is released, then keys afresh, so that the link controller's
// watchdog and a data client each time their own transmission. The card
// learns which transmission is the message (its end reports say so).
TEST_F(ModemTransmit, ADataMessageAndAnotherBurstNeverShareAKey) {
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    for (bool data_first : {true, false}) {
        SCOPED_TRACE(data_first ? "a call behind a message" : "a message behind a call");
        samples_.forget_writes();
        radio_.forget();
        build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "2400S"}});
        keying_record events(radio_, samples_);
        // A message ends with two marked writes (its data and its tail).
        const std::size_t first_tails = data_first ? 2 : 1;
        send(data_first ? data : ale_call());
        send(data_first ? ale_call() : data);
        ASSERT_TRUE(wait_tails(first_tails));
        EXPECT_FALSE(wait_until([&] { return tails() > first_tails; }, 300ms));
        const std::vector<int> before_end = radio_.types();
        EXPECT_EQ(std::count(before_end.begin(), before_end.end(), PTT_ON), 1);
        samples_.play_out(true);
        ASSERT_TRUE(wait_tails(3));
        ASSERT_TRUE(control_pass());
        expect_keyed_on_air(events.events());
        std::vector<int> keying;
        for (int t : radio_.types()) {
            if (t == PTT_ON || t == PTT_OFF) keying.push_back(t);
        }
        EXPECT_EQ(keying, (std::vector<int>{PTT_ON, PTT_OFF, PTT_ON}));
        EXPECT_EQ(samples_.data_numbers(), std::vector<uint64_t>{data_first ? 1u : 2u});
        discard();
    }
}

// An abort for a burst that waits behind a message ends it unkeyed (and
// is answered at once, whatever the radio is doing); the message's key
// goes at its end as ever.
TEST_F(ModemTransmit, AnAbortEndsABurstWaitingBehindAMessage) {
    build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "2400S"}});
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    send(data);
    send(ale_call());
    ASSERT_TRUE(wait_tails(2));
    EncoderCtrlMsg abort;
    abort.set_type(ENC_TX_ABORT);
    mailbox::encoder_ctrl_req.post(abort.SerializeAsString());
    ASSERT_TRUE(wait_entry(mailbox::encoder_ctrl_rep));
    ASSERT_TRUE(wait_until([&] { return log_.has("transmit request aborted"); }));
    samples_.play_out(true);
    ASSERT_TRUE(control_pass());
    EXPECT_EQ(tails(), 2u);
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));
    EXPECT_FALSE(m().ptt_active());
}

TEST_F(ModemTransmit, RawAudio) {
    build();
    auto audio = [](std::size_t samples, bool eom) {
        EncoderMsg msg = request(ENC_AUDIO, 0, "", "");
        std::vector<float> s(samples);
        for (std::size_t i = 0; i < samples; ++i) s[i] = static_cast<float>(i % 100) / 100.0f;
        msg.set_data(std::string(reinterpret_cast<const char*>(s.data()), samples * 4));
        msg.set_eom(eom);
        return msg;
    };
    EncoderMsg empty = request(ENC_AUDIO, 0, "", "");
    send_and_settle(empty);
    EXPECT_TRUE(radio_.requests().empty());  // the marker has no block to key

    samples_.forget_writes();
    send_and_settle(audio(10000, true));
    const auto writes = samples_.writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].samples.size(), 48000u);
    EXPECT_FALSE(writes[0].eom);
    EXPECT_EQ(writes[1].samples.size(), 12000u);
    EXPECT_TRUE(writes[1].eom);

    m().set_ptt_active(false);
    radio_.refuse(PTT_ON);
    samples_.forget_writes();
    send_and_settle(audio(100, false));
    EXPECT_EQ(write_sizes(), std::vector<std::size_t>{tail});
}

// Each push-to-talk (or call) starts from silence: nothing of the
// transmission before it, whose last samples the 8-to-48 kHz filter still
// holds, opens the next one. Blocks of one keyed transmission run on
// through the filter without a break.
TEST_F(ModemTransmit, AKeyingStartsWithNothingOfTheTransmissionBefore) {
    auto audio = [](float level, std::size_t samples, bool eom) {
        EncoderMsg msg = request(ENC_AUDIO, 0, "", "");
        const std::vector<float> s(samples, level);
        msg.set_data(std::string(reinterpret_cast<const char*>(s.data()), samples * 4));
        msg.set_eom(eom);
        return msg;
    };
    // Sends the blocks, lets the card play them out and report its end (the key
    // goes), and returns what it wrote.
    auto transmission = [&](std::vector<EncoderMsg> blocks) {
        samples_.forget_writes();
        for (const auto& b : blocks) send(b);
        EXPECT_TRUE(wait_until([&] { return m().ptt_active() && tails() > 0; }));
        const auto writes = samples_.writes();
        samples_.play_out(true);
        EXPECT_TRUE(wait_until([&] { return !m().ptt_active(); }));
        return writes;
    };
    struct before_case {
        const char* name;
        EncoderMsg last;
    };
    const before_case cases[] = {
        {"a loud push-to-talk", audio(0.8f, 2000, true)},
        {"an ALE call", ale_call()},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transmission({c.last});
        // A silent push-to-talk of two blocks: silence from its first
        // sample to its last.
        const auto writes = transmission({audio(0.0f, 2000, false), audio(0.0f, 2000, true)});
        ASSERT_EQ(writes.size(), 2u);
        for (const auto& w : writes) {
            ASSERT_EQ(w.samples.size(), 12000u);
            const auto loud = std::find_if(w.samples.begin(), w.samples.end(),
                                           [](float x) { return std::fabs(x) > 1e-6f; });
            EXPECT_TRUE(loud == w.samples.end())
                << "sample " << (loud - w.samples.begin()) << " is " << *loud;
        }
    }

    // Within one push-to-talk the filter runs on: a steady level keeps its
    // level across the blocks' join.
    const auto writes = transmission({audio(0.5f, 2000, false), audio(0.5f, 2000, true)});
    ASSERT_EQ(writes.size(), 2u);
    for (std::size_t i = 0; i < 12000; ++i) EXPECT_NEAR(writes[1].samples[i], 0.5f, 0.01f) << i;
}

// Raw audio of less than one whole sample has nothing to key for: a key
// without samples gets no end report to release it.
TEST_F(ModemTransmit, RawAudioOfLessThanOneSampleLeavesTheRadioUnkeyed) {
    build();
    for (const char* bytes : {"a", "ab", "abc"}) {
        SCOPED_TRACE(bytes);
        radio_.forget();
        samples_.forget_writes();
        EncoderMsg partial = request(ENC_AUDIO, 0, "", "");
        partial.set_data(bytes);
        send_and_settle(partial);
        EXPECT_TRUE(radio_.requests().empty());
        EXPECT_EQ(write_sizes(), std::vector<std::size_t>{tail});  // the marker's tail
        EXPECT_FALSE(m().ptt_active());
    }
}

TEST_F(ModemTransmit, ACallAfterRawAudioOfLessThanOneSampleGoesOut) {
    build();
    keying_record events(radio_, samples_);
    EncoderMsg partial = request(ENC_AUDIO, 0, "", "");
    partial.set_data("abc");
    send(partial);
    send(ale_call());
    ASSERT_TRUE(wait_tails(1));
    EXPECT_EQ(monitored(), ale_call_words());
    expect_keyed_on_air(events.events());
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON}));
}

// The operator's Abort (the host aborts the sound card, then the modem),
// the modem's abort alone, or the link controller's watchdog on a stalled
// card: the request on the air stops and releases its key, logged as an
// abort; a request queued behind it, or sent next, goes out whole under a
// key of its own.
TEST_F(ModemTransmit, AnAbortEndsOnlyTheRequestItWasMeantFor) {
    enum class order { modem_only, card_then_modem, modem_after_the_request_left, watchdog };
    struct abort_case {
        const char* name;
        order how;
        std::size_t blocks_sent;  // of the aborted request
    };
    const abort_case cases[] = {
        {"the modem's abort at a block's end", order::modem_only, 2},
        {"the card's abort, then the modem's while the request writes", order::card_then_modem, 1},
        {"the card's abort, then the modem's once the next request writes",
         order::modem_after_the_request_left, 1},
        {"the watchdog on a stalled card", order::watchdog, 1},
    };
    auto modem_abort = [] {
        take_all(mailbox::encoder_ctrl_rep);
        EncoderCtrlMsg abort;
        abort.set_type(ENC_TX_ABORT);
        mailbox::encoder_ctrl_req.post(abort.SerializeAsString());
        return wait_entry(mailbox::encoder_ctrl_rep);
    };
    for (const abort_case& c : cases) {
        SCOPED_TRACE(c.name);
        samples_.forget_writes();
        radio_.forget();
        log_.clear();
        build();
        keying_record events(radio_, samples_);
        take_all(mailbox::data_modem_events_lc);

        EncoderMsg long_call = ale_call();
        long_call.set_tune_time(3000);
        // The aborted request's second write waits on the card; in the third
        // order the next request's first write too.
        samples_.hold_write(1);
        if (c.how == order::modem_after_the_request_left) samples_.hold_write(2);
        send(long_call);
        const bool next_queued = c.how != order::watchdog;
        if (next_queued) send(ale_call());
        ASSERT_TRUE(wait_until([&] { return samples_.holding(); }));
        switch (c.how) {
        case order::modem_only:
            ASSERT_TRUE(modem_abort());
            samples_.release_write();
            break;
        case order::card_then_modem:
            samples_.cut(false);
            ASSERT_TRUE(modem_abort());
            samples_.release_write();
            break;
        case order::modem_after_the_request_left:
            samples_.cut();
            // The next request is keyed and waits on its first write.
            ASSERT_TRUE(wait_until([&] {
                const std::vector<std::string> all = events.events();
                return samples_.holding() && std::count(all.begin(), all.end(), "PTT_ON OK") == 2;
            }));
            ASSERT_TRUE(modem_abort());
            samples_.release_write();
            break;
        case order::watchdog:
            samples_.cut();
            ASSERT_TRUE(modem_abort());
            break;
        }
        if (!next_queued) {
            ASSERT_TRUE(wait_until([&] { return events.has("PTT_OFF OK"); }));
            ASSERT_TRUE(control_pass());
            EXPECT_EQ(samples_.writes().size(), c.blocks_sent);
            send(ale_call());
        }
        ASSERT_TRUE(wait_tails(1));
        ASSERT_TRUE(control_pass());

        // The blocks of the aborted request that went out, then the next
        // whole (the abort empties the transmit monitor: it ends with the
        // next request).
        const std::vector<float> words = ale_call_words();
        const std::vector<float> seen = monitored();
        ASSERT_GE(seen.size(), words.size());
        EXPECT_TRUE(std::equal(words.begin(), words.end(), seen.end() - words.size()));
        const auto writes = samples_.writes();
        std::size_t written = 0;
        for (const auto& w : writes) written += w.samples.size();
        EXPECT_EQ(written, 6 * (8000 * c.blocks_sent + words.size()) + tail);
        EXPECT_EQ(writes.back().samples, std::vector<float>(tail, 0.0f));
        expect_keyed_on_air(events.events());
        const std::vector<int> asked = radio_.types();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), PTT_ON), 2) << "keyed afresh";
        EXPECT_EQ(log_.count("transmit request aborted"), 1);
        EXPECT_FALSE(log_.has("sound card refused"));
        const std::vector<int> status = status_types(mailbox::data_modem_events_lc);
        EXPECT_EQ(std::count(status.begin(), status.end(), MODEM_STAT_ERROR), 0);
        discard();
    }
}

// The operator's Abort at the instant a call keys: the modem's abort comes
// while the radio keys (the card's own abort came before the request began,
// and a request starting clears it). The link controller's release follows
// the abort at once, so nothing of the call may be written under that key:
// it would play unkeyed.
TEST_F(ModemTransmit, AnAbortAtTheInstantOfKeyingWritesNothingUnderTheKey) {
    build();
    keying_record events(radio_, samples_);
    radio_.hold();
    send(ale_call());
    ASSERT_TRUE(wait_until([&] { return !radio_.types().empty(); }));
    take_all(mailbox::encoder_ctrl_rep);
    EncoderCtrlMsg abort;
    abort.set_type(ENC_TX_ABORT);
    mailbox::encoder_ctrl_req.post(abort.SerializeAsString());
    ASSERT_TRUE(wait_entry(mailbox::encoder_ctrl_rep));
    radio_.release();
    ASSERT_TRUE(wait_until([&] { return events.has("PTT_OFF OK"); }))
        << ::testing::PrintToString(events.events());
    ASSERT_TRUE(control_pass());
    EXPECT_TRUE(samples_.writes().empty()) << ::testing::PrintToString(events.events());
    EXPECT_FALSE(m().ptt_active());
    expect_keyed_on_air(events.events());

    // The next call goes out whole under a key of its own.
    send(ale_call());
    ASSERT_TRUE(wait_tails(1));
    expect_keyed_on_air(events.events());
}

// A 110A message whose end never reached the air (the card dropped what it
// still held, or an abort stopped the message while it was written) ends
// as failed: its client must not hear it went out. The link controller's
// watchdog or the operator's Abort cut a message at 300L long interleave
// whose last 20 s were still on the card, and its client heard "sent".
// An ALE burst cut the same way ends as the release it is.
TEST_F(ModemTransmit, ADataMessageCutShortEndsAsFailedNotAsSent) {
    enum class cut { none, card_after_the_last_write, card_while_writing, modem_while_writing };
    struct cut_case {
        const char* name;
        bool data;
        cut how;
        int end_status;
    };
    const cut_case cases[] = {
        {"a message played out whole", true, cut::none, MODEM_STAT_PTT_OFF},
        {"a message whose end the card's abort dropped", true, cut::card_after_the_last_write,
         MODEM_STAT_ERROR},
        {"a message the card's abort stopped while written", true, cut::card_while_writing,
         MODEM_STAT_ERROR},
        {"a message the modem's abort stopped while written", true, cut::modem_while_writing,
         MODEM_STAT_ERROR},
        {"an ALE call whose end the card's abort dropped", false, cut::card_after_the_last_write,
         MODEM_STAT_PTT_OFF},
    };
    const auto card_end = [](uint64_t transmission, bool aborted) {
        AudioControlMsg done;
        done.set_type(TX_COMPLETE);
        done.set_transmission(transmission);
        done.set_aborted(aborted);
        mailbox::sink_event_modem.post(done.SerializeAsString());
    };
    std::string text(1000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37 + 11);
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        samples_.forget_writes();
        radio_.forget();
        log_.clear();
        build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "2400S"}});
        take_all(mailbox::data_modem_events_lc);
        EncoderMsg msg = ale_call();
        if (c.data) {
            msg = request(ENC_MIL_STD_188_110, 0, "", "");
            msg.set_som(true);
            msg.set_eom(true);
            msg.set_data(text);
        }
        if (c.how == cut::card_while_writing || c.how == cut::modem_while_writing) {
            samples_.hold_write(1);
        }
        testing::internal::CaptureStdout();
        send(msg);
        switch (c.how) {
        case cut::none:
        case cut::card_after_the_last_write:
            // Written whole, its tail too; what the card does with it decides.
            ASSERT_TRUE(wait_tails(c.data ? 2 : 1));
            card_end(samples_.transmission(), c.how != cut::none);
            break;
        case cut::card_while_writing:
            ASSERT_TRUE(wait_until([&] { return samples_.holding(); }));
            samples_.cut();
            break;
        case cut::modem_while_writing: {
            ASSERT_TRUE(wait_until([&] { return samples_.holding(); }));
            take_all(mailbox::encoder_ctrl_rep);
            EncoderCtrlMsg abort;
            abort.set_type(ENC_TX_ABORT);
            mailbox::encoder_ctrl_req.post(abort.SerializeAsString());
            ASSERT_TRUE(wait_entry(mailbox::encoder_ctrl_rep));
            samples_.release_write();
            break;
        }
        }
        std::vector<int> status;
        ASSERT_TRUE(wait_until([&] {
            for (int type : status_types(mailbox::data_modem_events_lc)) status.push_back(type);
            return !status.empty() &&
                   (status.back() == MODEM_STAT_PTT_OFF || status.back() == MODEM_STAT_ERROR);
        })) << ::testing::PrintToString(status);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(m().ptt_active());
        EXPECT_EQ(status.back(), c.end_status) << ::testing::PrintToString(status);
        const int other_end =
            c.end_status == MODEM_STAT_ERROR ? MODEM_STAT_PTT_OFF : MODEM_STAT_ERROR;
        EXPECT_EQ(std::count(status.begin(), status.end(), other_end), 0)
            << ::testing::PrintToString(status);
        if (c.data) {
            EXPECT_EQ(std::vector<int>(status.begin(), status.begin() + 2),
                      (std::vector<int>{MODEM_STAT_PTT_ON, MODEM_STAT_SENDING}));
        }
        discard();
    }
}

// The card refuses a burst's write and reports the end of that
// transmission late, once the next burst is keyed and on the air: the
// report is of a transmission whose key is gone, and must not unkey the
// next.
TEST_F(ModemTransmit, ALateEndReportOfARefusedTransmissionDoesNotUnkeyTheNextBurst) {
    build();
    keying_record events(radio_, samples_);
    auto refused = std::make_shared<std::atomic<bool>>(false);
    samples_.set_write_result(
        [refused](std::size_t taken) { return taken == 1 && !refused->exchange(true) ? -1 : 0; });
    // Write calls: 0 and 1 (refused) of the first burst, 2 and 3 of the next.
    samples_.hold_write(3);
    EncoderMsg first = ale_call();
    first.set_tune_time(3000);
    send(first);
    ASSERT_TRUE(wait_until([&] { return events.has("PTT_OFF OK"); }));
    const uint64_t refused_transmission = samples_.transmission();
    send(ale_call());
    ASSERT_TRUE(wait_until([&] { return samples_.holding(); }));
    fake_dataif::report_end(refused_transmission);
    ASSERT_TRUE(control_pass());
    samples_.release_write();
    ASSERT_TRUE(wait_tails(1));
    ASSERT_TRUE(control_pass());
    expect_keyed_on_air(events.events());
    const std::vector<int> asked = radio_.types();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), PTT_OFF), 1);
    EXPECT_TRUE(m().ptt_active());
    // The next burst's own end releases it.
    samples_.play_out(true);
    ASSERT_TRUE(wait_until([&] { return !m().ptt_active(); }));
}

// The card numbers its end reports: one without a number (a stray report)
// is no end of the burst it plays, which stays keyed until its own.
TEST_F(ModemTransmit, AnEndReportWithoutANumberDoesNotUnkeyTheBurstOnTheCard) {
    build();
    send(ale_call());
    ASSERT_TRUE(wait_tails(1));
    samples_.play_out(true);
    ASSERT_TRUE(wait_until([&] { return !m().ptt_active(); }));
    send(ale_call());
    ASSERT_TRUE(wait_tails(2));
    ASSERT_TRUE(m().ptt_active());

    AudioControlMsg stray;
    stray.set_type(TX_COMPLETE);
    mailbox::sink_event_modem.post(stray.SerializeAsString());
    ASSERT_TRUE(control_pass());
    EXPECT_TRUE(m().ptt_active());
    const std::vector<int> asked = radio_.types();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), PTT_OFF), 1);
    samples_.play_out(true);
    ASSERT_TRUE(wait_until([&] { return !m().ptt_active(); }));
}

TEST_F(ModemTransmit, RefusedWriteInACallUnkeysAndReportsAnError) {
    build();
    samples_.set_write_result([](std::size_t done) { return done == 1 ? -1 : 0; });
    EncoderMsg call = ale_call();
    call.set_tune_time(3000);
    send(call);
    ASSERT_TRUE(wait_until([&] { return radio_.types().size() >= 3; }));
    // The radio sees the unkeying before the transmit thread has its answer.
    ASSERT_TRUE(wait_entry(mailbox::data_modem_events_lc));
    ASSERT_TRUE(control_pass());
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));
    EXPECT_EQ(write_sizes(), std::vector<std::size_t>{48000});
    EXPECT_FALSE(m().ptt_active());
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});
}

TEST_F(ModemTransmit, DescriptionLineCarriesTheRadioFrequency) {
    build();
    mailbox::cat_events_modem.post(R"({"type":744,"frequency":7102000})");
    ASSERT_TRUE(control_pass());
    send_and_settle(ale_call());
    const int line = log_.find("[FRQ 7102000.000000][MIL-STD-188-141B ALE]: TO [ABC] TIS [XYZ]");
    ASSERT_GE(line, 0);
    const std::string& text = log_.lines()[line];
    EXPECT_EQ(text.find("[INFO]"), std::string::npos);
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text.find("] [FRQ "), 13u);
}

TEST_F(ModemTransmit, SelectiveCallAddressesMustBeDecimalNumbers) {
    build();
    for (const char* bad : {"12a4", "-5", "99999999999", ""}) {
        SCOPED_TRACE(bad);
        EncoderMsg sel = request(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE, bad, "5678");
        const std::size_t before = samples_.writes().size();
        send_and_settle(sel);
        EXPECT_EQ(samples_.writes().size(), before + 1);  // the marker's tail only
    }
    EXPECT_EQ(log_.count("selective call dropped"), 4);
}

TEST_F(ModemTransmit, RandomRequestsNeverStopTheThread) {
    build();
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(rng() % 60, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        mailbox::encodermsg.post(bytes);
    }
    send_and_settle(request(ENC_CW, EncoderMsg::TUNE, "", ""));
}

TEST_F(ModemTransmit, DataMessagesStartCleanAndReportTheirRate) {
    build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "1200S"}});
    take_all(mailbox::data_modem_events_lc);
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    // The data carry the end mark too: two marked writes per message.
    send(data);
    ASSERT_TRUE(wait_tails(2));
    send(data);
    ASSERT_TRUE(wait_tails(4));
    const auto writes = samples_.writes();
    ASSERT_EQ(writes.size(), 4u);
    mil_std_188_110a_encoder fresh;
    ASSERT_EQ(fresh.init(3, 3, false, true, true), 0);
    std::vector<std::complex<float>> out;
    ASSERT_EQ(fresh.run(true, reinterpret_cast<const uint8_t*>("HELLO"), 5, out), 0);
    std::vector<float> expected(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) expected[i] = out[i].real();
    EXPECT_EQ(writes[0].samples, expected);
    EXPECT_TRUE(writes[0].eom);
    EXPECT_EQ(writes[1].samples, std::vector<float>(tail, 0.0f));
    EXPECT_EQ(writes[2].samples, writes[0].samples);
    EXPECT_EQ(monitored().size(), 2 * (expected.size() / 6));
    EXPECT_TRUE(log_.has("[INFO] MIL-STD-188-110: sending 5 bytes"));

    const std::vector<std::string> events = take_all(mailbox::data_modem_events_lc);
    ASSERT_GE(events.size(), 3u);
    ModemStatMsg first, second;
    first.ParseFromString(events[0]);
    second.ParseFromString(events[1]);
    EXPECT_EQ(first.type(), MODEM_STAT_PTT_ON);
    EXPECT_EQ(second.type(), MODEM_STAT_SENDING);
    EXPECT_EQ(second.rate_code(), 3);
    EXPECT_FALSE(second.long_interleave());
}

// A message that names its speed goes at it, whatever the setting (its
// change may not have reached this thread yet); one whose speed cannot be
// sent goes at the setting.
TEST_F(ModemTransmit, ADataMessageGoesAtItsOwnSpeed) {
    build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "75S"}});
    const struct {
        const char* speed;
        int rate;
        bool long_interleave;
    } cases[] = {{"1200L", 3, true}, {"2400s", 2, false}, {"4800U", 7, false}, {"fast", 7, false}};
    int tails = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        take_all(mailbox::data_modem_events_lc);
        EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
        data.set_som(true);
        data.set_eom(true);
        data.set_data("HELLO");
        data.set_ms110a_speed(c.speed);
        send(data);
        tails += 2;
        ASSERT_TRUE(wait_tails(tails));
        mil_std_188_110a_encoder fresh;
        ASSERT_EQ(fresh.init(3, c.rate, c.long_interleave, true, true), 0);
        std::vector<std::complex<float>> out;
        ASSERT_EQ(fresh.run(true, reinterpret_cast<const uint8_t*>("HELLO"), 5, out), 0);
        std::vector<float> expected(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) expected[i] = out[i].real();
        const auto writes = samples_.writes();
        ASSERT_EQ(writes.size(), static_cast<std::size_t>(tails));
        EXPECT_EQ(writes[tails - 2].samples, expected);
        ModemStatMsg sending;
        ASSERT_TRUE(wait_until([&] {
            for (const std::string& e : take_all(mailbox::data_modem_events_lc)) {
                ModemStatMsg stat;
                if (stat.ParseFromString(e) && stat.type() == MODEM_STAT_SENDING) sending = stat;
            }
            return sending.type() == MODEM_STAT_SENDING;
        }));
        EXPECT_EQ(sending.rate_code(), c.rate);
        EXPECT_EQ(sending.long_interleave(), c.long_interleave);
    }
    EXPECT_TRUE(log_.has("INVALID MODEM SPEED fast in a message: sent at the set speed"));
    EXPECT_TRUE(log_.has("INVALID MODEM SPEED 4800U in a message: sent at the set speed"));
}

TEST_F(ModemTransmit, ALongDataMessageGoesOutInBlocksThatMakeTheWholeMessage) {
    build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "2400L"}});
    std::string text(6000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37 + 11);
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_eom(true);
    data.set_data(text);
    send(data);
    ASSERT_TRUE(wait_tails(2));
    const auto writes = samples_.writes();
    ASSERT_GE(writes.size(), 3u);
    std::vector<float> sent;
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
        // No write holds more than a few seconds of audio, whatever the
        // message's length; only the data's last carries the end mark.
        EXPECT_LE(writes[i].samples.size(), 10u * 48000u) << "write " << i;
        EXPECT_EQ(writes[i].eom, i + 2 == writes.size()) << "write " << i;
        sent.insert(sent.end(), writes[i].samples.begin(), writes[i].samples.end());
    }
    EXPECT_EQ(writes.back().samples, std::vector<float>(tail, 0.0f));

    mil_std_188_110a_encoder whole;
    ASSERT_EQ(whole.init(3, 2, true, true, true), 0);
    std::vector<std::complex<float>> out;
    ASSERT_EQ(whole.run(true, reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<int>(text.size()), out), 0);
    ASSERT_EQ(sent.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(sent[i], out[i].real()) << "sample " << i;
    EXPECT_EQ(monitored().size(), out.size() / 6);
}

// The 110A path's block buffers (megabytes at long interleave) go back once
// a message is done: the transmit thread does not keep them for its life,
// where a station with the modem on grew by them at its first message.
TEST_F(ModemTransmit, ALongInterleaveMessageLeavesNoBlockBuffersBehind) {
    build({{"ms110aEnable", "1"}, {"ms110aSpeedTx", "2400L"}});
    const auto heap_in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<long>(m.uordblks + m.hblkhd);
    };
    const auto send_data = [&](const char* speed) {
        EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
        data.set_som(true);
        data.set_eom(true);
        data.set_data(std::string(500, 'x'));
        data.set_ms110a_speed(speed);
        send(data);
        ASSERT_TRUE(wait_tails(2));
        monitored();
        samples_.forget_writes();
    };
    // Short interleave first: the path has run, with blocks of 0.6 s.
    send_data("2400S");
    const long before = heap_in_use();
    send_data("2400L");
    const long after = heap_in_use();
    // One long-interleave block at 2400 bit/s is 4.8 s: some 2.8 MB of
    // complex and real samples at 48 kHz.
    EXPECT_LT(after - before, 1'000'000L) << "before " << before << " after " << after;
}

TEST_F(ModemTransmit, RefusedWriteInADataMessageUnkeysAndReportsAnError) {
    build({{"ms110aEnable", "1"}});
    take_all(mailbox::data_modem_events_lc);
    samples_.set_write_result([](std::size_t) { return -1; });
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    testing::internal::CaptureStdout();
    send(data);
    ASSERT_TRUE(wait_until([&] { return radio_.types().size() >= 3; }));
    ASSERT_TRUE(wait_until([&] { return log_.has("sound card refused the transmission"); }));
    ASSERT_TRUE(wait_until([&] { return !m().ptt_active(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*** MODEM BUFFER WAS ABORTED ***"), std::string::npos);
    EXPECT_EQ(radio_.types(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));
    ASSERT_TRUE(wait_until([&] { return mailbox::data_modem_events_lc.size() >= 3; }));
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc),
              (std::vector<int>{MODEM_STAT_PTT_ON, MODEM_STAT_SENDING, MODEM_STAT_ERROR}));
}

TEST_F(ModemTransmit, DataRequestsThatCannotBeSentReportAnError) {
    build();
    take_all(mailbox::data_modem_events_lc);
    EncoderMsg data = request(ENC_MIL_STD_188_110, 0, "", "");
    data.set_som(true);
    data.set_data("HELLO");
    send(data);
    ASSERT_TRUE(wait_until([&] { return log_.has("MS110 modem is not enabled"); }));
    ASSERT_TRUE(wait_entry(mailbox::data_modem_events_lc));  // posted after the line
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});
    discard();

    build({{"ms110aEnable", "1"}});
    take_all(mailbox::data_modem_events_lc);
    data.set_som(false);
    send(data);
    ASSERT_TRUE(wait_until([&] { return log_.has("MS110 encoder run() failed with -1"); }));
    ASSERT_TRUE(wait_entry(mailbox::data_modem_events_lc));  // posted after the line
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});

    radio_.refuse(PTT_ON);
    data.set_som(true);
    data.set_eom(true);
    send(data);
    ASSERT_TRUE(wait_until([&] { return log_.has("PTT on failed for MS110 modem"); }));
    ASSERT_TRUE(wait_entry(mailbox::data_modem_events_lc));  // posted after the line
    EXPECT_EQ(status_types(mailbox::data_modem_events_lc), std::vector<int>{MODEM_STAT_ERROR});
    EXPECT_TRUE(samples_.writes().empty());
}

}  // namespace
