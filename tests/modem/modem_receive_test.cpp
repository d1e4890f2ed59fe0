// The modem's receive path: what the transmit path sends, played back
// through the sample interface, comes out as decoder events, log lines and
// received data.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bus/wire_text.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "modem_fixture.h"
#include "rawdatamsg.pb.h"
#include "watched_clock.h"

using namespace modem_test;
using ulmar::modem_test_access;

namespace {

// The frequency handed in with the samples. It must come back unchanged in the decoded messages,
// and in the log lines as FRQ 7102000.000000.
constexpr double tag = 7102000.0;

// An ALE call TO ABC from XYZ (TIS).
EncoderMsg call_abc_from_xyz() {
    EncoderMsg call;
    call.set_type(ENC_MIL_STD_188_141A_ALE);
    call.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    call.add_to_address("ABC");
    call.set_from_address("XYZ");
    // Word type 5 is what the receive side reports as from address type TIS.
    call.set_from_word_type(5);
    return call;
}

// Tests here mostly close a loop: a request posted to the encoder mailbox is turned into audio by
// the modem, samples_ records what is written, and the recorded audio is fed back as received
// samples. Results are then read from the mailboxes and the log, which other threads fill, so they
// are waited for before they are checked.
class ModemReceive : public modem_fixture {
protected:
    // Sends a request, waits for its tail (every marked write), and plays
    // everything written back into the receive side, then 2 s of silence.
    // `alter` may change the 48 kHz audio on its way back.
    void loop_back(const EncoderMsg& msg, std::size_t marks = 1,
                   const std::function<void(std::vector<float>&)>& alter = {}) {
        // Forgetting earlier writes lets a test call this more than once. Otherwise the end marks
        // of the first transmission would satisfy the wait at once, and its audio would be played
        // again in front of the new one.
        samples_.forget_writes();
        mailbox::encodermsg.post(msg.SerializeAsString());
        // A failed ASSERT leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(wait_until([&] {
            std::size_t n = 0;
            for (const auto& w : samples_.writes()) n += w.eom;
            return n >= marks;
        }));
        std::vector<float> audio;
        for (const auto& w : samples_.writes()) audio.insert(audio.end(), w.samples.begin(), w.samples.end());
        // 96000 samples are 2 s at 48 kHz. They are added before alter runs, so a change such as
        // an added tone covers the silence too.
        audio.insert(audio.end(), 96000, 0.0f);
        if (alter) alter(audio);
        samples_.put_source_samples(audio.data(), tag, static_cast<unsigned>(audio.size()));
        ASSERT_TRUE(wait_until([&] { return samples_.drained(); }));
    }
    // Waits for the stand-by status the receive side posts once it has
    // delivered a message (or printed that no server takes it): the only
    // status without a receiver state.
    bool await_end_of_message() {
        // The status events read here are consumed, including those that follow the match in the
        // same batch, so a later look at this mailbox will not find them.
        return wait_until([] {
            for (const std::string& e : take_all(mailbox::data_modem_events_lc)) {
                ModemStatMsg s;
                if (s.ParseFromString(e) && s.type() == MODEM_STAT_IDLE && s.no_dcd() &&
                    s.state().empty())
                    return true;
            }
            return false;
        });
    }
    // Decoder messages of one type on a mailbox (taken as they come).
    std::vector<DecoderMsg> decoded(mailbox::mailbox& box, int type, std::size_t at_least,
                                    std::vector<DecoderMsg>& seen) {
        // The result of the wait is ignored on purpose: after a timeout the returned list is
        // simply too short, and the caller's size check reports it. Messages of other types are
        // kept in seen, in order of arrival, so a test can look for accompanying events
        // afterwards. Because seen also counts towards at_least, it must be cleared before waiting
        // for a second message of the same type.
        wait_until([&] {
            for (const std::string& e : take_all(box)) {
                DecoderMsg msg;
                msg.ParseFromString(e);
                seen.push_back(msg);
            }
            std::size_t n = 0;
            for (const DecoderMsg& m : seen) n += m.type() == type;
            return n >= at_least;
        });
        std::vector<DecoderMsg> out;
        for (const DecoderMsg& m : seen) {
            if (m.type() == type) out.push_back(m);
        }
        return out;
    }

    // A radio request blocks until it is answered or the modem stops, so a responder has to be
    // present while a test transmits.
    cat_responder radio_;
};

TEST(ModemReceiveEvent, OneEventPerChunkByPriority) {
    struct row {
        int selcall;
        int ale;
        int event;
    };
    // Rows run from the highest priority to the lowest, and the mixed ones fix the order. {1, 1}
    // gives the ALE message rather than the selective call, {1, -1} the selective call rather than
    // the ALE abort, {-1, -1} the CCIR abort rather than the ALE one, {2, 2} a call detect rather
    // than a channel detect, and {2, 7} a channel detect rather than a call sample. {4, 3} yields
    // 0, no event, just like {0, 0}.
    const row rows[] = {
        {1, 1, DEC_MIL_STD_188_141A_ALE},        {0, 1, DEC_MIL_STD_188_141A_ALE},
        {1, -1, DEC_CCIR_493_4},                 {1, 0, DEC_CCIR_493_4},
        {-1, -1, DEC_CCIR_DECODER_ABORT_EVENT},  {-1, 2, DEC_CCIR_DECODER_ABORT_EVENT},
        {0, -1, DEC_ALE_DECODER_ABORT_EVENT},    {3, -1, DEC_ALE_DECODER_ABORT_EVENT},
        {3, 0, DEC_DECODER_CALL_DETECT_EVENT},   {5, 4, DEC_DECODER_CALL_DETECT_EVENT},
        {0, 2, DEC_DECODER_CALL_DETECT_EVENT},   {2, 2, DEC_DECODER_CALL_DETECT_EVENT},
        {2, 0, DEC_DECODER_CHAN_DETECT_EVENT},   {0, 4, DEC_DECODER_CHAN_DETECT_EVENT},
        {2, 7, DEC_DECODER_CHAN_DETECT_EVENT},   {0, 7, DEC_DECODER_CALL_SAMPLE},
        {0, 0, 0},                               {4, 3, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(modem_test_access::receive_event(r.selcall, r.ale), r.event)
            << "S " << r.selcall << " A " << r.ale;
    }
}

TEST_F(ModemReceive, AleCallIsDecodedWithItsEventsAndLogLine) {
    build({{"myCall", "OWN"}});
    EncoderMsg call = call_abc_from_xyz();
    call.set_version_request(true);
    call.set_version_comps(2);
    call.set_version_formats(1);
    loop_back(call);
    std::vector<DecoderMsg> seen;
    const std::vector<DecoderMsg> calls = decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_ALE, 1, seen);
    ASSERT_EQ(calls.size(), 1u);
    const DecoderMsg& c = calls[0];
    // The version request arrives with what it asks for.
    EXPECT_TRUE(c.version_request());
    EXPECT_EQ(c.version_comps(), 2);
    EXPECT_EQ(c.version_formats(), 1);
    EXPECT_FALSE(c.version_in_amd());
    ASSERT_EQ(c.to_address_size(), 1);
    EXPECT_EQ(c.to_address(0), "ABC");
    EXPECT_EQ(c.from_address(), "XYZ");
    EXPECT_EQ(c.from_address_type(), "TIS");
    EXPECT_EQ(c.call_kind(), 120);
    EXPECT_EQ(c.frequency(), tag);
    EXPECT_EQ(c.id(), "OWN");
    EXPECT_EQ(c.net_type(), 6);
    EXPECT_EQ(c.channel(), 0);
    // No further wait follows, so the detect event must have been posted by the time the finished
    // call was picked up. Messages of other types, or detect events for other words, are passed
    // over.
    bool to_detect = false;
    for (const DecoderMsg& m : seen) {
        if (m.type() == DEC_DECODER_CALL_DETECT_EVENT && m.call_type() == "TO") {
            to_detect = true;
            EXPECT_EQ(m.call_address(), "ABC");
            EXPECT_EQ(m.frequency(), tag);
            EXPECT_EQ(m.net_type(), 6);
            EXPECT_GT(m.rx_time(), 0.0);
        }
    }
    EXPECT_TRUE(to_detect);
    // The second mailbox gets its own list. With seen reused, the call already in it would end the
    // wait at once and be counted again, giving 2 instead of 1.
    std::vector<DecoderMsg> stub_seen;
    EXPECT_EQ(decoded(mailbox::decodermsg_stub, DEC_MIL_STD_188_141A_ALE, 1, stub_seen).size(), 1u);
    // The expected text stops before the SINAD figure, whose value this test leaves open.
    const int line = log_.find("[FRQ 7102000.000000][MIL-STD-188-141B ALE]:  TO [ABC ] TIS [XYZ]  BER 0 SINAD ");
    EXPECT_GE(line, 0);
}

// Above 4 kHz the sound card's audio would fold onto the signalling
// tones at 8 kHz: a tone at 6.5 kHz, three times the call's peak, lands on
// the 1.5 kHz tone unless the receive filter takes it out first.
TEST_F(ModemReceive, AToneAboveTheBandDoesNotFoldOntoTheCall) {
    build({{"myCall", "OWN"}});
    loop_back(call_abc_from_xyz(), 1, [](std::vector<float>& audio) {
        // The peak is taken over the finished audio before the tone is added, so the tone keeps
        // one amplitude from start to end.
        float peak = 0;
        for (const float x : audio) peak = std::max(peak, std::fabs(x));
        for (std::size_t i = 0; i < audio.size(); ++i) {
            // At one sixth of the 48 kHz rate, 8 kHz, a 6500 Hz tone appears at 8000 - 6500 = 1500
            // Hz.
            audio[i] += 3.0f * peak * static_cast<float>(std::sin(2.0 * M_PI * 6500.0 * i / 48000.0));
        }
    });
    std::vector<DecoderMsg> seen;
    const std::vector<DecoderMsg> calls = decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_ALE, 1, seen);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].to_address_size(), 1);
    EXPECT_EQ(calls[0].to_address(0), "ABC");
    EXPECT_EQ(calls[0].from_address(), "XYZ");
}

TEST_F(ModemReceive, DataMessageIsDeliveredOnceAtItsEnd) {
    build({{"ms110aEnable", "1"}});
    ASSERT_TRUE(m().has_server());
    // Status events from before the transmission are thrown away, so that the list checked below
    // starts with this message.
    take_all(mailbox::data_modem_events);
    EncoderMsg data;
    data.set_type(ENC_MIL_STD_188_110);
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO WORLD 110A");
    // A data transmission carries two end marks where a call is awaited with one. Playing back
    // after the first mark could leave out the end of the message.
    loop_back(data, 2);
    ASSERT_TRUE(wait_entry(mailbox::data_modem_server_decodermsg));
    ASSERT_TRUE(wait_until([&] { return samples_.drained(); }));
    // The mailbox is read after the trailing silence has been consumed, which gives a second
    // delivery of the same message the chance to show up in the count.
    const std::vector<std::string> delivered = take_all(mailbox::data_modem_server_decodermsg);
    ASSERT_EQ(delivered.size(), 1u);
    DecoderMsg msg;
    ASSERT_TRUE(msg.ParseFromString(delivered[0]));
    EXPECT_EQ(msg.type(), DEC_MIL_STD_188_110);
    EXPECT_EQ(msg.message(), "HELLO WORLD 110A");
    const std::vector<int> events = status_types(mailbox::data_modem_events);
    EXPECT_NE(std::find(events.begin(), events.end(), MODEM_STAT_RECEIVE), events.end());
    // The receive status must be closed by an idle one, or a listener would go on taking the
    // channel as busy.
    EXPECT_EQ(events.back(), MODEM_STAT_IDLE);
    std::vector<DecoderMsg> seen;
    EXPECT_FALSE(decoded(mailbox::decodermsg_stub, MS110_STAT_QUALITY, 1, seen).empty());
}

TEST_F(ModemReceive, WithoutAServerReceivedDataIsDroppedWithAWarning) {
    // The modem is built by hand because the fixture's build supplies a server factory, and
    // leaving that argument out is what makes a modem without a server. The store comes first,
    // since the constructor loads its settings from it.
    store_ = std::make_unique<settings_store>(settings_store::defaults());
    modem_ = std::make_unique<ulmar::modem>(&samples_, 0);
    access_ = std::make_unique<modem_test_access>(*modem_);
    EncoderMsg data;
    data.set_type(ENC_MIL_STD_188_110);
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    testing::internal::CaptureStdout();
    loop_back(data, 2);
    // The warning is printed on a modem thread. Its closing status comes after the print, so once
    // it is seen the captured text can be read.
    ASSERT_TRUE(await_end_of_message());
    EXPECT_TRUE(log_.has("EOM detected"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[MODEM-RX] WARNING: deliver_data_modem_decodermsg: no server, msg DROPPED"),
              std::string::npos);
}

TEST_F(ModemReceive, DisplayPiecesCarrySamplesOnlyWhileNothingIsSent) {
    build({{"myCall", "OWN"}});
    // Received samples go to the display only while nothing is being sent, so the transmit monitor
    // queue has to be empty first. Pieces posted up to then are discarded.
    ASSERT_TRUE(wait_until([&] { return m().tx_monitor_empty(); }));
    take_all(mailbox::rawdatamsg);
    // 1440 samples are 30 ms at 48 kHz. The piece expected below holds 1440 / 6 = 240 floats, the
    // same 30 ms at 8 kHz.
    std::vector<float> silence(1440, 0.0f);
    samples_.put_source_samples(silence.data(), tag, 1440);
    ASSERT_TRUE(wait_entry(mailbox::rawdatamsg));
    ASSERT_TRUE(wait_until([&] { return samples_.drained(); }));
    const std::vector<std::string> pieces = take_all(mailbox::rawdatamsg);
    ASSERT_FALSE(pieces.empty());
    RawDataMsg first;
    ASSERT_TRUE(first.ParseFromString(pieces[0]));
    EXPECT_EQ(first.type(), RAW_SOURCE_DATA);
    EXPECT_EQ(first.id(), "OWN");
    EXPECT_EQ(first.samples().size(), 240 * sizeof(float));
}

// The monitor thread on a clock the test moves: its first period starts
// when the modem is built.
class ModemMonitor : public ModemReceive {
protected:
    void SetUp() override {
        ModemReceive::SetUp();
        // The clock is installed before the test builds its modem, so the monitor thread takes its
        // first deadline from the test's clock and not from real time.
        installed_ = std::make_unique<bus::scoped_clock>(clock_);
    }
    void TearDown() override {
        ModemReceive::TearDown();  // its threads read the clock until they end
        installed_.reset();
    }
    // The raw data messages of the display, exactly one expected.
    RawDataMsg only_display_message() {
        RawDataMsg msg;
        // These are EXPECTs because an ASSERT cannot be used in a function that returns a value.
        // If nothing was posted, an empty message is returned and the caller's checks on type and
        // size fail.
        EXPECT_TRUE(wait_entry(mailbox::rawdatamsg));
        const std::vector<std::string> posted = take_all(mailbox::rawdatamsg);
        EXPECT_EQ(posted.size(), 1u);
        if (!posted.empty()) EXPECT_TRUE(msg.ParseFromString(posted[0]));
        return msg;
    }

    test_support::watched_clock clock_;
    // Members are initialised in the order they are declared, so start_ has to stay below clock_.
    const bus::time_point start_ = clock_.now();
    std::unique_ptr<bus::scoped_clock> installed_;
};

TEST_F(ModemMonitor, WhatIsSentIsPostedOncePer46MillisecondsOfEngineTime) {
    using std::chrono::milliseconds;
    build({{"myCall", "OWN"}});
    // The clock may move only once the monitor thread is waiting for this deadline. If it moved
    // earlier, the thread could count its first period from the later time and the deadlines below
    // would not match.
    ASSERT_TRUE(clock_.await_waiter(start_ + milliseconds(46)));
    // 46 ms at 8 kHz are 368 samples, so 836 samples make two full pieces and a rest of 100. Each
    // value equals its index, so a lost, repeated or shifted sample breaks the byte comparison.
    std::vector<float> sent(368 * 2 + 100);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<float>(i);
    m().tx_monitor_push(sent.data(), sent.size());

    clock_.advance(milliseconds(46));
    RawDataMsg first = only_display_message();
    EXPECT_EQ(first.type(), RAW_SINK_DATA);
    // Pieces of sent audio carry no id even though myCall is set, unlike the received pieces,
    // which carry OWN.
    EXPECT_EQ(first.id(), "");
    ASSERT_EQ(first.samples().size(), 368 * sizeof(float));
    EXPECT_EQ(std::memcmp(first.samples().data(), sent.data(), 368 * sizeof(float)), 0);

    // Nothing more within the period, then the next piece at its end.
    ASSERT_TRUE(clock_.await_waiter(start_ + milliseconds(92)));
    // This takes the clock to 91 ms, one short of the second deadline at 92. The extra millisecond
    // afterwards reaches it.
    clock_.advance(milliseconds(45));
    EXPECT_TRUE(mailbox::rawdatamsg.empty());
    clock_.advance(milliseconds(1));
    const RawDataMsg second = only_display_message();
    ASSERT_EQ(second.samples().size(), 368 * sizeof(float));
    EXPECT_EQ(std::memcmp(second.samples().data(), sent.data() + 368, 368 * sizeof(float)), 0);

    // The rest, then silence once the queue is empty.
    ASSERT_TRUE(clock_.await_waiter(start_ + milliseconds(138)));
    clock_.advance(milliseconds(46));
    EXPECT_EQ(only_display_message().samples().size(), 100 * sizeof(float));
    ASSERT_TRUE(clock_.await_waiter(start_ + milliseconds(184)));
    clock_.advance(milliseconds(46));
    // The thread waiting for 230 ms proves that it has finished the period that ended at 184.
    // Without this, an empty mailbox could just mean that it had not run yet.
    ASSERT_TRUE(clock_.await_waiter(start_ + milliseconds(230)));
    EXPECT_TRUE(mailbox::rawdatamsg.empty());
    EXPECT_TRUE(m().tx_monitor_empty());
}

TEST_F(ModemReceive, ChannelOnePostsNoDisplayAndAFailedReadEndsTheThread) {
    // The modem is built by hand here because the test needs channel 1.
    store_ = std::make_unique<settings_store>(settings_store::defaults({{"ms110aEnable", "0"}}));
    modem_ = std::make_unique<ulmar::modem>(&samples_, 1, recording_servers(servers_));
    access_ = std::make_unique<modem_test_access>(*modem_);
    std::vector<float> noise(14400);
    // A NAN at every seventh sample, and one infinity, are mixed into an ordinary ramp. The
    // receive thread has to keep reading through them, or the wait for drained below would time
    // out.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = (i % 7 == 0) ? NAN : static_cast<float>(i % 13) / 13.0f;
    noise[5] = INFINITY;
    samples_.put_source_samples(noise.data(), tag, static_cast<unsigned>(noise.size()));
    ASSERT_TRUE(wait_until([&] { return samples_.drained(); }));
    EXPECT_TRUE(mailbox::rawdatamsg.empty());
    // The interface is closed before stop, so the thread meets a failed read and not just a stop
    // request.
    samples_.close();
    modem_->stop();
    EXPECT_FALSE(m().receive_thread());
}

}  // namespace

namespace {

// An OPEN selective call from 5678 to 1234.
EncoderMsg selective_call() {
    EncoderMsg sel;
    sel.set_type(ENC_CCIR_493_4_OPEN);
    sel.set_subtype(EncoderMsg::CCIR_493_4_SELECTIVE);
    sel.add_to_address("1234");
    sel.set_from_address("5678");
    sel.set_preamble_len(2000);
    return sel;
}

TEST_F(ModemReceive, SelectiveCallsAndPositionsAreDecoded) {
    build({{"selCallEnable", "1"}, {"myCall", "OWN"}});
    const EncoderMsg sel = selective_call();
    loop_back(sel);
    std::vector<DecoderMsg> seen;
    std::vector<DecoderMsg> calls = decoded(mailbox::decodermsg, DEC_CCIR_493_4, 1, seen);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].to_address_size(), 1);
    EXPECT_EQ(calls[0].to_address(0), "1234");
    EXPECT_EQ(calls[0].from_address(), "5678");
    EXPECT_EQ(calls[0].ber(), 30);
    EXPECT_EQ(calls[0].sinad(), 30);
    EXPECT_EQ(calls[0].net_type(), 4);
    EXPECT_EQ(calls[0].frequency(), tag);
    EXPECT_EQ(calls[0].id(), "OWN");
    EXPECT_GE(log_.find("[FRQ 7102000.000000][CCIR 493-4 SELCALL]: CALL: TO [1234] De [5678]"), 0);

    // The position reuses the addresses and preamble of the call, so only the subtype and the
    // location fields differ.
    EncoderMsg position = sel;
    position.set_subtype(EncoderMsg::CCIR_493_4_LOCATION_RESPONSE);
    position.set_latitude(41.0 + 23.4565 / 60.0);
    // The encoder truncates to thousandths of a minute.
    position.set_longitude(-(120.0 + 12.3455 / 60.0));
    position.set_gps_status(1);
    // The first call has to go, or it would satisfy the next wait at once and be counted with the
    // new one.
    seen.clear();
    loop_back(position);
    calls = decoded(mailbox::decodermsg, DEC_CCIR_493_4, 1, seen);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call_kind(), 121);
    // The 23.4565 minutes are cut to 23.456, and 41 + 23.456 / 60 = 41.390933. The uncut value
    // would be 41.390942, outside the tolerance of 1e-6. The longitude works the same way: 12.3455
    // becomes 12.345, and 12.345 / 60 = 0.20575.
    EXPECT_NEAR(calls[0].latitude(), 41.390933, 1e-6);
    EXPECT_NEAR(calls[0].longitude(), -120.20575, 1e-6);
    EXPECT_EQ(calls[0].gps_status(), 1);
    EXPECT_GE(log_.find_all("GPS RESPONSE: TO [1234] De [5678]*LOCATION: 41.39093*, -120.20575 (1)"), 0);
}

// The settings page switches decoding on while the modem runs: the
// change reaches the modem as the store publishes it, and the next call
// on the air is decoded.
TEST_F(ModemReceive, SelectiveCallDecodingSwitchedOnLiveDecodesTheNextCall) {
    build({{"selCallEnable", "0"}});
    post_setting("selCallEnable", "1");
    // The log line is the sign that the modem has taken the new value. A call played back before
    // it could meet a decoder that is still switched off.
    ASSERT_TRUE(wait_until([&] { return log_.find("SELCALL CCIR ENABLE: 1") >= 0; }));
    const EncoderMsg sel = selective_call();
    loop_back(sel);
    std::vector<DecoderMsg> seen;
    const std::vector<DecoderMsg> calls = decoded(mailbox::decodermsg, DEC_CCIR_493_4, 1, seen);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].from_address(), "5678");
}

TEST_F(ModemReceive, DataEndedByZerosIsDeliveredWhole) {
    build({{"ms110aEnable", "1"}});
    EncoderMsg data;
    data.set_type(ENC_MIL_STD_188_110);
    data.set_som(true);
    data.set_eom(true);
    // Five letters are followed by 19 + 200 = 219 zero bytes. The counted constructor is needed,
    // because a zero byte would end a plain literal.
    data.set_data(std::string("HELLO") + std::string(19, '\0') + std::string(200, '\0'));
    loop_back(data, 2);
    ASSERT_TRUE(wait_entry(mailbox::data_modem_server_decodermsg));
    DecoderMsg msg;
    ASSERT_TRUE(msg.ParseFromString(take_all(mailbox::data_modem_server_decodermsg)[0]));
    // The zero run is the message's end, not its data; no pattern was
    // matched, so nothing more is trimmed.
    EXPECT_EQ(msg.message(), "HELLO");
    EXPECT_TRUE(log_.has("EOM detected: 5 bytes (pre-trim 5)"));
}

TEST_F(ModemReceive, Stanag5066ClientGetsTheDataAsItComes) {
    // With this protocol the data is handed on in pieces during reception, whereas
    // DataMessageIsDeliveredOnceAtItsEnd shows a single delivery at the end.
    build({{"ms110aEnable", "1"}, {"modemDataServerProtocol", "STANAG-5066"}});
    std::string text;
    // The lines are numbered so that a piece that is missing, repeated or out of order shows up in
    // the joined text.
    for (int i = 0; i < 60; ++i) text += "STANAG 5066 BLOCK " + std::to_string(i) + "\n";
    EncoderMsg data;
    data.set_type(ENC_MIL_STD_188_110);
    data.set_som(true);
    data.set_eom(true);
    data.set_data(text);
    loop_back(data, 2);
    // Waiting for a first entry in the data mailbox would return after one piece. The closing
    // status comes after the last one.
    ASSERT_TRUE(await_end_of_message());
    std::string joined;
    int deliveries = 0;
    for (const std::string& e : take_all(mailbox::data_modem_server_decodermsg)) {
        DecoderMsg msg;
        ASSERT_TRUE(msg.ParseFromString(e));
        joined += msg.message();
        ++deliveries;
    }
    EXPECT_GT(deliveries, 1);
    EXPECT_EQ(joined, text);
}

TEST_F(ModemReceive, ScanningStopsOnlyThe110AReceiver) {
    // loop_back does not fit here, because the scanning state has to change between recording the
    // transmission and playing it back.
    build({{"ms110aEnable", "1"}});
    mailbox::cat_events_modem.post(R"({"type":746,"scanning":true})");
    ASSERT_TRUE(control_pass());
    // The transmit path refuses while scanning: feed a message made earlier.
    mailbox::cat_events_modem.post(R"({"type":746,"scanning":false})");
    ASSERT_TRUE(control_pass());
    EncoderMsg data;
    data.set_type(ENC_MIL_STD_188_110);
    data.set_som(true);
    data.set_eom(true);
    data.set_data("HELLO");
    samples_.forget_writes();
    mailbox::encodermsg.post(data.SerializeAsString());
    ASSERT_TRUE(wait_until([&] { return samples_.writes().size() >= 2; }));
    std::vector<float> audio;
    for (const auto& w : samples_.writes()) audio.insert(audio.end(), w.samples.begin(), w.samples.end());
    mailbox::cat_events_modem.post(R"({"type":746,"scanning":true})");
    ASSERT_TRUE(control_pass());
    // Sending has posted status events of its own. They are removed so that the final check sees
    // just what the playback caused.
    take_all(mailbox::data_modem_events);
    audio.insert(audio.end(), 96000, 0.0f);
    samples_.put_source_samples(audio.data(), tag, static_cast<unsigned>(audio.size()));
    ASSERT_TRUE(wait_until([&] { return samples_.drained(); }));
    ASSERT_TRUE(control_pass());
    EXPECT_TRUE(mailbox::data_modem_server_decodermsg.empty());
    EXPECT_TRUE(mailbox::data_modem_events.empty());
}

}  // namespace

// Decoded text reaches the decoder event readable whatever its bytes: a
// stray byte would otherwise fail the receiver's parse and lose the call.
TEST_F(ModemReceive, AVersionAnswerInTheTextIsFlagged) {
    build({{"myCall", "OWN"}});
    ale_message record;
    record.call_mode = 1;
    record.to_addresses = {"OWN"};
    record.from_address = "XYZ";
    record.message = "NA;ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64);";
    record.version_in_amd = true;
    // The record goes straight into the delivery step, so no audio is needed and the test decides
    // the exact text.
    m().deliver_ale_records({record});
    std::vector<DecoderMsg> seen;
    const std::vector<DecoderMsg> calls = decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_ALE, 1, seen);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].version_in_amd());
    EXPECT_EQ(calls[0].message(), record.message);
}

TEST_F(ModemReceive, ReceivedAddressesWithStrayBytesArriveAsReadableText) {
    using namespace std::string_literals;
    build({{"myCall", "OWN"}});
    // In turn: a byte that UTF-8 does not allow, a lead byte without its continuation, a zero byte
    // (kept by the s suffix), a line feed, a long run of stray continuation bytes, and valid text
    // beyond ASCII. The first literal is split because B is a hex digit and would otherwise become
    // part of the escape \xFF.
    const std::string hostile[] = {"A\xFF" "B", "\xC3\x28", "K1\0ABC"s, "line\nfeed",
                                   std::string(2048, '\x80'), "caf\xC3\xA9"};
    for (const std::string& raw : hostile) {
        ale_message record;
        record.call_mode = 1;
        record.to_addresses = {raw, "ABC"};
        record.from_address = raw;
        record.from_address_type = raw;
        m().deliver_ale_records({record});
        // The list is new for each address, so the count of 1 applies to this record alone.
        std::vector<DecoderMsg> seen;
        const std::vector<DecoderMsg> calls =
            decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_ALE, 1, seen);
        ASSERT_EQ(calls.size(), 1u);
        const DecoderMsg& c = calls[0];
        ASSERT_EQ(c.to_address_size(), 2);
        EXPECT_EQ(c.to_address(0), bus::to_wire_text(raw));
        EXPECT_EQ(c.to_address(1), "ABC");
        EXPECT_EQ(c.from_address(), bus::to_wire_text(raw));
        EXPECT_EQ(c.from_address_type(), bus::to_wire_text(raw));
        // Text that is already valid must arrive unchanged, so the conversion may touch nothing
        // but invalid input.
        if (bus::is_valid_utf8(raw)) EXPECT_EQ(c.from_address(), raw);
        take_all(mailbox::decodermsg_stub);
    }
    // The activity line of the call holding a line feed stays one line.
    EXPECT_TRUE(log_.has("TO [line\\x0Afeed"));
}

namespace {

EncoderMsg aqc_request(int subtype, const std::string& to, const std::string& from) {
    EncoderMsg msg;
    msg.set_type(ENC_MIL_STD_188_141A_AQC);
    msg.set_subtype(static_cast<EncoderMsg::SubType>(subtype));
    // An empty to adds no address at all. Adding the empty string would instead make a list with
    // one blank address, which is a different request.
    if (!to.empty()) msg.add_to_address(to);
    msg.set_from_address(from);
    return msg;
}

TEST_F(ModemReceive, AqcCallAndDataTextAreDecoded) {
    build({{"myCall", "OWN"}});
    EncoderMsg call = aqc_request(13, "ABC", "XYZ");
    call.set_from_word_type(5);
    call.set_preamble_len(785);
    call.set_resource_type(3);
    loop_back(call);
    std::vector<DecoderMsg> seen;
    std::vector<DecoderMsg> records = decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_AQC, 1, seen);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].net_type(), 5);
    EXPECT_EQ(records[0].resource_type(), 3);
    EXPECT_EQ(records[0].from_address(), "XYZ");
    EXPECT_EQ(records[0].frequency(), tag);

    // Data text keeps its line ends in the record; no log line, sent or
    // received, is split by them.
    EncoderMsg dtm = aqc_request(20, "", "XYZ");
    dtm.set_message("DATA\r\n");
    dtm.set_dtm_block(1);
    dtm.set_dtm_arq(true);
    seen.clear();
    // The log is emptied so that the lines checked below come from sending and receiving the data
    // text and not from the earlier call.
    log_.clear();
    loop_back(dtm);
    records = decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_AQC, 1, seen);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].message().find("DATA\r\n"), std::string::npos);
    const std::string escaped = bus::escape_received("DATA\r\n");
    // If escaping changed nothing, the search below would look for the raw line end and the test
    // would prove nothing.
    ASSERT_NE(escaped, "DATA\r\n");
    int lines = 0;
    for (const std::string& l : log_.lines()) {
        EXPECT_EQ(l.find("DATA\r"), std::string::npos) << bus::escape_received(l);
        // The comparison is evaluated before the +=, so a matching line adds 1 and any other adds
        // 0. The sum must be 1: the text is logged once as received, with its line end escaped.
        lines += l.find("[FRQ 7102000.000000][MIL-STD-188-141B AQC]: INLINK [XYZ] " + escaped) !=
                 std::string::npos;
    }
    EXPECT_EQ(lines, 1);
}

TEST_F(ModemReceive, ALongScanCallRaisesOneCallSample) {
    build({{"myCall", "OWN"}});
    EncoderMsg call = call_abc_from_xyz();
    call.set_preamble_len(784);
    loop_back(call);
    std::vector<DecoderMsg> seen;
    // The returned list is not needed. The call is awaited so that the events raised during its
    // long preamble have been gathered in seen.
    decoded(mailbox::decodermsg, DEC_MIL_STD_188_141A_ALE, 1, seen);
    int samples = 0;
    for (const DecoderMsg& m : seen) {
        if (m.type() != DEC_DECODER_CALL_SAMPLE) continue;
        ++samples;
        ASSERT_GE(m.to_address_size(), 1);
        EXPECT_EQ(m.to_address(0), "ABC");
    }
    EXPECT_EQ(samples, 1);
}

TEST_F(ModemReceive, ReceiveAbortDeliversTheBytesSoFarUntrimmed) {
    build({{"ms110aEnable", "1"}});
    std::string text;
    for (int i = 0; i < 40; ++i) text += "ABORTED LINE " + std::to_string(i) + "\n";
    EncoderMsg data;
    data.set_type(ENC_MIL_STD_188_110);
    data.set_som(true);
    data.set_eom(true);
    data.set_data(text);
    // The steps of loop_back are repeated by hand, because the audio has to be cut short and no
    // silence may follow it before the abort.
    samples_.forget_writes();
    mailbox::encodermsg.post(data.SerializeAsString());
    ASSERT_TRUE(wait_until([&] {
        std::size_t n = 0;
        for (const auto& w : samples_.writes()) n += w.eom;
        return n >= 2;
    }));
    std::vector<float> audio;
    for (const auto& w : samples_.writes()) audio.insert(audio.end(), w.samples.begin(), w.samples.end());
    // Two thirds of the transmission: well into the data, short of its end.
    audio.resize(audio.size() * 2 / 3);
    samples_.put_source_samples(audio.data(), tag, static_cast<unsigned>(audio.size()));
    ASSERT_TRUE(wait_until([&] { return samples_.drained(); }));
    // Up to here the bytes are held back, since the message has not reached its end. What arrives
    // later is therefore the result of the abort.
    EXPECT_TRUE(mailbox::data_modem_server_decodermsg.empty());

    DecoderCtrlMsg abort;
    abort.set_type(DEC_RX_ABORT);
    testing::internal::CaptureStdout();
    mailbox::decoder_ctrl_req.post(abort.SerializeAsString());
    // The outcome is stored and checked only after the capture has been closed. An ASSERT placed
    // right here would leave the test with stdout still captured when no answer comes. The
    // captured text itself is not used.
    const bool answered = wait_entry(mailbox::decoder_ctrl_rep);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    DecoderCtrlMsg reply;
    ASSERT_TRUE(reply.ParseFromString(take_all(mailbox::decoder_ctrl_rep)[0]));
    EXPECT_EQ(reply.type(), OK);

    // These 300 ms of silence give the receive side fresh samples to work on after the abort, and
    // the delivery is awaited only then.
    std::vector<float> silence(14400, 0.0f);
    samples_.put_source_samples(silence.data(), tag, static_cast<unsigned>(silence.size()));
    ASSERT_TRUE(wait_entry(mailbox::data_modem_server_decodermsg));
    DecoderMsg msg;
    ASSERT_TRUE(msg.ParseFromString(take_all(mailbox::data_modem_server_decodermsg)[0]));
    ASSERT_FALSE(msg.message().empty());
    // A shorter text than the one sent confirms that reception was really cut off and did not run
    // to the normal end of the message.
    EXPECT_LT(msg.message().size(), text.size());
    // Nothing was cut from the end: every byte delivered is a byte sent.
    EXPECT_EQ(msg.message(), text.substr(0, msg.message().size()));
}

}  // namespace
