// The heartbeat and the three stream relays: waterfall and constellation
// blocks to the user interface, the operator's voice to the encoder or to a
// remote site.

#include <gmock/gmock.h>

#include <cstring>

#include "bus/clock.h"
#include "host_fixture.h"
#include "rawdatamsg.pb.h"
#include "watched_clock.h"

namespace hosttest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string block(int kind, bool from_remote, const std::string& marker) {
    RawDataMsg msg;
    msg.set_type(static_cast<MessageType>(kind));
    msg.set_from_remote(from_remote);
    msg.set_samples(std::string("\x00\x00\x80\x3e", 4));
    msg.set_id(marker);
    return msg.SerializeAsString();
}

// The payloads published under `kind` so far.
std::vector<std::string> payloads_of(const std::vector<BackendMsg>& events, int kind) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.type() == kind) out.push_back(e.payload());
    return out;
}

struct relay_case {
    const char* name;
    bool remote_link;
    bool from_remote;
    bool published;
};

void PrintTo(const relay_case& c, std::ostream* os) { *os << c.name; }

class SampleRelays : public HostTest, public ::testing::WithParamInterface<relay_case> {};

// Each block carries a kind of its own in field 1 that the relay must not
// use; a dropped block is followed by one that is always shown, so its
// absence is seen as soon as the follower is.
TEST_P(SampleRelays, PublishUnderTheirFixedKindOrDropLocalBlocksOfARemoteLink) {
    world.remote_link = GetParam().remote_link;
    start();
    const struct {
        mailbox::mailbox* box;
        int kind;
    } relays[] = {{&mailbox::rawdatamsg, RAW_SINK_DATA},
                  {&mailbox::constelldatamsg, CONSTELLATION_DATA}};
    for (const auto& relay : relays) {
        const std::string tested = block(RAW_SOURCE_DATA, GetParam().from_remote, "tested");
        const std::string follower = block(LOG_EVENT, true, "follower");
        relay.box->post(tested);
        relay.box->post(follower);
        ASSERT_TRUE(await_event([&](const BackendMsg& e) {
            return e.type() == relay.kind && e.payload() == follower;
        }));
        if (GetParam().published)
            EXPECT_THAT(payloads_of(events(), relay.kind), ElementsAre(tested, follower));
        else
            EXPECT_THAT(payloads_of(events(), relay.kind), ElementsAre(follower));
    }
    EXPECT_TRUE(payloads_of(events(), RAW_SOURCE_DATA).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SampleRelays,
    ::testing::Values(relay_case{"local_block_without_remote_link", false, false, true},
                      relay_case{"remote_block_without_remote_link", false, true, true},
                      relay_case{"local_block_during_remote_link", true, false, false},
                      relay_case{"remote_block_during_remote_link", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, SampleBlocksThatDoNotParseArePassedOnAsTheyCame) {
    start();
    const std::string garbage("\xff\x01\x02 not a block", 15);
    mailbox::rawdatamsg.post(garbage);
    mailbox::constelldatamsg.post(garbage);
    ASSERT_TRUE(await_event([&](const BackendMsg& e) { return e.type() == RAW_SINK_DATA; }));
    ASSERT_TRUE(
        await_event([&](const BackendMsg& e) { return e.type() == CONSTELLATION_DATA; }));
    EXPECT_THAT(payloads_of(events(), RAW_SINK_DATA), ElementsAre(garbage));
    EXPECT_THAT(payloads_of(events(), CONSTELLATION_DATA), ElementsAre(garbage));
}

std::string voice(int kind, const std::string& frame) {
    EncoderMsg msg;
    msg.set_type(static_cast<MessageType>(kind));
    msg.set_message(frame);
    return msg.SerializeAsString();
}

// One block of the operator's microphone (8000 samples per second) as the
// window sends it: `samples` values counting up from `first`.
EncoderMsg mic_block(float first, std::size_t samples, bool eom) {
    std::vector<float> data(samples);
    for (std::size_t i = 0; i < samples; ++i) data[i] = first + static_cast<float>(i);
    EncoderMsg msg;
    msg.set_type(ENC_AUDIO);
    msg.set_eom(eom);
    msg.set_data(std::string(reinterpret_cast<const char*>(data.data()), samples * sizeof(float)));
    return msg;
}

std::vector<float> samples_of(const EncoderMsg& msg) {
    std::vector<float> out(msg.data().size() / sizeof(float));
    std::memcpy(out.data(), msg.data().data(), out.size() * sizeof(float));
    return out;
}

std::vector<float> silence(std::size_t samples) { return std::vector<float>(samples, 0.0f); }

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The transmit requests the modem has been handed since the last look.
std::vector<EncoderMsg> to_modem() {
    std::vector<EncoderMsg> out;
    for (const auto& bytes : take_all(mailbox::encodermsg)) {
        out.emplace_back();
        EXPECT_TRUE(out.back().ParseFromString(bytes));
    }
    return out;
}

class OperatorVoice : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        start();
    }
    void say(const EncoderMsg& block) {
        mailbox::mic_be_pub.post(envelope(ENC_AUDIO, block.SerializeAsString()));
    }
    // The next `n` requests for the modem.
    std::vector<EncoderMsg> next_requests(std::size_t n) {
        std::vector<EncoderMsg> got;
        EXPECT_TRUE(eventually([&] {
            for (auto& m : to_modem()) got.push_back(m);
            return got.size() >= n;
        }));
        EXPECT_EQ(got.size(), n);
        return got;
    }
    // Moves the clock to `t` once the microphone loop waits for it.
    void until(bus::time_point t) {
        ASSERT_TRUE(clock_.await_waiter(t));
        clock_.advance(t - clock_.now());
    }

    test_support::watched_clock clock_;
    bus::scoped_clock use_clock_{clock_};
    const bus::time_point t0_ = clock_.now();
};

// The modem keys on the first block and releases when the card runs dry:
// a block a little late would cut the operator's voice into transmissions
// of their own. The first block is led in by 200 ms of silence, a block
// later than that is waited for with silence, and the transmission ends
// with the block the release marked.
TEST_F(OperatorVoice, IsOneTransmissionLedInWithSilenceAndFilledInWhileABlockIsLate) {
    const EncoderMsg first = mic_block(1, 2000, false);
    say(first);
    auto sent = next_requests(1);
    EXPECT_EQ(sent[0].type(), ENC_AUDIO);
    EXPECT_FALSE(sent[0].eom());
    EXPECT_EQ(samples_of(sent[0]), joined(silence(1600), samples_of(first)));

    // On time: passed on as it came.
    clock_.advance(250ms);
    const EncoderMsg second = mic_block(3000, 2000, false);
    say(second);
    sent = next_requests(1);
    EXPECT_EQ(samples_of(sent[0]), samples_of(second));

    // 450 + 250 ms queued from t0; with 60 ms left, 100 ms of silence.
    until(t0_ + 640ms);
    sent = next_requests(1);
    EXPECT_EQ(samples_of(sent[0]), silence(800));
    EXPECT_FALSE(sent[0].eom());

    // The release's block ends it; nothing follows.
    clock_.advance(20ms);
    const EncoderMsg last = mic_block(6000, 2000, true);
    say(last);
    sent = next_requests(1);
    EXPECT_EQ(samples_of(sent[0]), samples_of(last));
    EXPECT_TRUE(sent[0].eom());
    clock_.advance(5s);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(to_modem().empty());
}

// The window's microphone stopped without the release's block (the window
// closed, its stream failed): the transmitter is released after 1.5 s.
TEST_F(OperatorVoice, ThatStopsWithoutItsEndIsEndedAfterAGap) {
    say(mic_block(1, 2000, false));
    next_requests(1);
    // Silence fills in every 100 ms while the gap lasts.
    std::size_t fillers = 0;
    for (auto t = t0_ + 390ms; t < t0_ + 1500ms; t += 100ms) {
        until(t);
        const auto sent = next_requests(1);
        EXPECT_EQ(samples_of(sent[0]), silence(800));
        ++fillers;
    }
    EXPECT_EQ(fillers, 12u);
    until(t0_ + 1500ms);
    const auto sent = next_requests(1);
    EXPECT_TRUE(sent[0].eom());
    EXPECT_EQ(samples_of(sent[0]), silence(160));
    EXPECT_TRUE(await_log("the operator's voice stopped without its end: transmission ended"));

    // The next block is a transmission of its own, led in again.
    clock_.advance(1s);
    const EncoderMsg again = mic_block(9, 2000, true);
    say(again);
    EXPECT_EQ(samples_of(next_requests(1)[0]), samples_of(again)) << "a single block as it came";
}

// Digital voice is not paced; a voice block that does not parse is
// dropped with its line, and the blocks after it go on.
TEST_F(OperatorVoice, OtherKindsAndDamagedBlocks) {
    const std::string dv = voice(ENC_AUDIO_DV, "two");
    mailbox::mic_be_pub.post(envelope(ENC_AUDIO_DV, dv));
    mailbox::mic_be_pub.post(envelope(ENC_AUDIO, "not parsed"));
    mailbox::mic_be_pub.post(envelope(615, voice(615, "stray")));
    const EncoderMsg single = mic_block(5, 10, true);
    say(single);
    std::vector<std::string> received;
    ASSERT_TRUE(eventually([&] {
        for (auto& e : take_all(mailbox::encodermsg)) received.push_back(e);
        return received.size() >= 2;
    }));
    EXPECT_THAT(received, ElementsAre(dv, single.SerializeAsString()));
    EXPECT_TRUE(await_log("voice block does not parse (10 bytes): dropped"));
    EXPECT_TRUE(await_log("unknown type 615 received on mic audio sub socket"));
    EXPECT_THAT(count_logs("] [ERROR] void backend::mic_audio_entry(const string&, voice_pacer&):"),
                2u);
    EXPECT_TRUE(world.requests().empty()) << "nothing for the link controller";
}

TEST_F(HostTest, VoiceGoesToTheLinkControllerWhileARemoteSiteCarriesTheLink) {
    store_settings({{"enableExtraDebug", "1"}});
    world.remote_link = true;
    start();
    EncoderMsg frame;
    frame.set_type(ENC_AUDIO_DV);
    frame.set_message(std::string("\x00\x01codec2", 8));
    frame.set_eom(true);
    mailbox::mic_be_pub.post(envelope(ENC_AUDIO_DV, frame.SerializeAsString()));
    ASSERT_TRUE(eventually([&] { return !world.requests().empty(); }));
    const auto requests = world.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mailbox, "deliver_encodermsg");
    EXPECT_EQ(requests[0].bytes, frame.SerializeAsString());
    ASSERT_TRUE(await_log("client link: sending audio to remote"));
    EXPECT_TRUE(mailbox::encodermsg.empty());
}

// The clock moves only once the heartbeat waits.
TEST_F(HostTest, HeartbeatSaysOkOncePerSecondOfTheEngineClock) {
    store_settings({{"enableDebug", "1"}});
    test_support::watched_clock clock;
    bus::scoped_clock use(clock);
    const bus::time_point t0 = clock.now();
    start();
    auto beats = [&] { return payloads_of(events(), BACKEND_HEARTBEAT).size(); };

    ASSERT_TRUE(eventually([&] { return clock.waited_for(t0 + 1s); }));
    clock.advance(999ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(beats(), 0u);
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return beats() == 1; }));

    ASSERT_TRUE(eventually([&] { return clock.waited_for(t0 + 2s); }));
    clock.advance(1s);
    ASSERT_TRUE(eventually([&] { return beats() == 2; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_THAT(payloads_of(events(), BACKEND_HEARTBEAT), ElementsAre("ok", "ok"));

    host->stop();
    EXPECT_EQ(beats(), 2u) << "stop ends the wait without another beat";
    // The control thread has stopped writing: the line is still on `log`.
    std::string lines;
    for (const auto& line : take_all(mailbox::log)) lines += line;
    EXPECT_THAT(lines, HasSubstr("] [DEBUG] void backend::run_heartbeat():"));
    EXPECT_THAT(lines, HasSubstr(" hearbeat thread exiting...\n"));
}

}  // namespace
}  // namespace hosttest
