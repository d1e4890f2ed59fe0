// The heartbeat and the three stream relays: waterfall and constellation
// blocks to the user interface, the operator's voice to the encoder or to a
// remote site.

#include <gmock/gmock.h>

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

TEST_F(HostTest, VoiceGoesToTheEncoderAsItsBarePayloadInOrder) {
    start();
    // The payload is passed on untouched, even one that is no EncoderMsg.
    const std::string frames[] = {voice(ENC_AUDIO, "one"), voice(ENC_AUDIO_DV, "two"),
                                  "not parsed", voice(ENC_AUDIO, "four")};
    const int kinds[] = {ENC_AUDIO, ENC_AUDIO_DV, ENC_AUDIO, ENC_AUDIO};
    for (int i = 0; i < 4; ++i) mailbox::mic_be_pub.post(envelope(kinds[i], frames[i]));
    std::vector<std::string> received;
    ASSERT_TRUE(eventually([&] {
        for (auto& e : take_all(mailbox::encodermsg)) received.push_back(e);
        return received.size() >= 4;
    }));
    EXPECT_THAT(received, ElementsAre(frames[0], frames[1], frames[2], frames[3]));
    EXPECT_TRUE(world.requests().empty()) << "nothing for the link controller";
}

TEST_F(HostTest, VoiceOfAnotherKindGivesOnlyTheErrorLine) {
    start();
    mailbox::mic_be_pub.post(envelope(615, voice(615, "stray")));
    mailbox::mic_be_pub.post(envelope(ENC_AUDIO, "after"));
    ASSERT_TRUE(await_log("unknown type 615 received on mic audio sub socket"));
    ASSERT_TRUE(eventually([] { return !mailbox::encodermsg.empty(); }));
    EXPECT_THAT(take_all(mailbox::encodermsg), ElementsAre("after"));
    EXPECT_THAT(count_logs("] [ERROR] void backend::mic_audio_entry(const string&):"), 1u);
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
