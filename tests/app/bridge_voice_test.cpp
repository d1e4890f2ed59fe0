// The operator's voice path: the control slots, channel audio from raw
// sample blocks, and the microphone thread with its end-of-message rules.

#include <random>

#include "audio_fixture.h"
#include "bridge_fixture.h"
#include "host_fixture.h"
#include "rawdatamsg.pb.h"
#include "signal_log.h"
#include "voice_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

// One full microphone block of rising values: ramp(10000) holds 10000, 10001, 10002 and so on.
// Whole numbers of this size are exact in a float, so blocks can be compared with ==, and a start
// above zero keeps them apart from a silent block.
std::vector<float> ramp(float start) {
    std::vector<float> block(backend_stub_qt::mic_block_samples);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = start + static_cast<float>(i);
    return block;
}

// Takes the blocks out of the mailbox as it decodes them, so after a call await_posted() counts
// from zero again.
std::vector<mic_block> sent_blocks() {
    std::vector<mic_block> out;
    for (const auto& m : wire::microphone()) out.push_back(decode_mic_block(m.bytes));
    return out;
}

using hosttest::take_all;

// Counts the blocks waiting now, not all those ever posted, so nothing may empty the mailbox
// between the feed and this wait.
bool await_posted(std::size_t n) {
    return eventually([n] { return mailbox::mic_be_pub.size() >= n; });
}

// No connection is opened by the fixture, so microphone blocks stay in the in-process mailbox,
// where the tests count and decode them.
class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override { drain_link_mailboxes(); }
    void TearDown() override { stop_voice_bridge(audio, bridge); }

    voice_operator_audio audio;
    // Declared after the audio it points to, and so destroyed before it.
    recording_bridge bridge{&audio};
};

// ---- microphone ----

TEST_F(VoiceTest, PressThreeBlocksReleaseEndsWithTheOnlyMarkedBlock) {
    // The starts lie far apart, so a lost, repeated or swapped block shows at once in the
    // comparison.
    const std::vector<std::vector<float>> blocks = {ramp(0), ramp(10000), ramp(20000)};
    bridge.operatorPtt(true);
    audio.feed(blocks[0]);
    // Waiting for each post keeps feed and thread in step; the release further down then falls
    // into the third read and no other.
    ASSERT_TRUE(await_posted(1));
    audio.feed(blocks[1]);
    ASSERT_TRUE(await_posted(2));
    // The thread waits for the third block; the release comes meanwhile.
    ASSERT_TRUE(audio.await_reads(3));
    bridge.operatorPtt(false);
    audio.feed(blocks[2]);
    ASSERT_TRUE(await_posted(3));

    // The microphone goes on delivering; nothing more may be read or sent.
    audio.produce(true);
    // An unwanted fourth block can only be ruled out by giving the thread time to send it.
    std::this_thread::sleep_for(300ms);
    const auto sent = sent_blocks();
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].envelope_type, ENC_AUDIO);
        EXPECT_EQ(sent[i].type, ENC_AUDIO);
        EXPECT_EQ(sent[i].data_bytes, 8000u);
        EXPECT_EQ(sent[i].samples, blocks[i]);
        // Only the block whose read was under way at the release carries the end mark, here index
        // 2.
        EXPECT_EQ(sent[i].eom, i == 2);
    }
    // The count shows that the thread stopped reading after the release, and did not merely throw
    // away what it read.
    EXPECT_EQ(audio.reads(), 3);
    EXPECT_EQ(audio.calls(),
              (std::vector<std::string>{"set_channel_mute(1)", "set_channel_mute(0)"}));
}

TEST_F(VoiceTest, ReleasedSendsNothingHoweverLongTheMicrophoneRuns) {
    audio.produce(true);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(mailbox::mic_be_pub.empty());
    // An empty mailbox alone would also fit a thread that reads and discards; no reads at all
    // means the microphone is left alone while released.
    EXPECT_EQ(audio.reads(), 0);
}

TEST_F(VoiceTest, HeldWithTheStreamClosedSendsNothingAndRetriesEveryPass) {
    // Closed before the press, so no block ever goes out and there is no transmission to end. That
    // is why no silent end block is expected here, unlike when the stream closes midway.
    audio.set_stream_open(false);
    bridge.operatorPtt(true);
    ASSERT_TRUE(audio.await_failed_reads(4));
    EXPECT_TRUE(mailbox::mic_be_pub.empty());
    // The thread pauses between tries, however loaded the machine: no two
    // reads come closer than the pass.
    const auto reads = audio.failed_reads();
    // Four failed reads give at least three gaps. Only a lower bound is checked, so a slow machine
    // can stretch the gaps without failing the test.
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i] - reads[i - 1], 95ms) << "read " << i;
}

TEST_F(VoiceTest, StreamClosingMidTransmissionEndsItWithOneSilentBlock) {
    bridge.operatorPtt(true);
    audio.feed(ramp(1));
    audio.feed(ramp(2));
    // Both blocks must be out before the stream closes, or the third post could be one of them
    // instead of the silent block.
    ASSERT_TRUE(await_posted(2));
    audio.set_stream_open(false);
    ASSERT_TRUE(await_posted(3));
    // Later failures add nothing: the transmission has ended.
    const auto before = audio.failed_reads().size();
    // Two more failed reads are awaited, counted from those seen so far, so a second end block
    // would have had its chance to appear.
    ASSERT_TRUE(audio.await_failed_reads(before + 2));
    // This empties the mailbox; the waits after the stream reopens therefore start again at one.
    auto sent = sent_blocks();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[0].eom);
    EXPECT_FALSE(sent[1].eom);
    EXPECT_TRUE(sent[2].eom);
    EXPECT_EQ(sent[2].samples, std::vector<float>(backend_stub_qt::mic_block_samples, 0.0f));

    // The stream back while push-to-talk is still held: a new transmission,
    // ended as usual on release.
    audio.set_stream_open(true);
    audio.feed(ramp(3));
    ASSERT_TRUE(await_posted(1));
    // The release must come while a read is waiting. Then ramp(4) completes that read and is the
    // marked last block.
    ASSERT_TRUE(audio.await_waiting_read());
    bridge.operatorPtt(false);
    audio.feed(ramp(4));
    ASSERT_TRUE(await_posted(2));
    sent = sent_blocks();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].samples, ramp(3));
    EXPECT_FALSE(sent[0].eom);
    EXPECT_EQ(sent[1].samples, ramp(4));
    EXPECT_TRUE(sent[1].eom);
}

TEST_F(VoiceTest, StoppingInTheMiddleOfATransmissionStillEndsIt) {
    bridge.operatorPtt(true);
    audio.feed(ramp(1));
    ASSERT_TRUE(await_posted(1));
    audio.shutdown();
    bridge.clear_running();
    // There is no wait before this: the end block has to be posted by the time clear_running()
    // returns.
    const auto sent = sent_blocks();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].eom);
    EXPECT_TRUE(sent[1].eom);
    EXPECT_EQ(sent[1].samples, std::vector<float>(backend_stub_qt::mic_block_samples, 0.0f));
}

TEST_F(VoiceTest, ReleaseUnmutesTheChannelWhateverTheMuteWasBefore) {
    // Muted by hand first, so the press mutes a second time. The release does not go back to this
    // earlier state but always unmutes, as the three recorded calls show.
    EXPECT_EQ(bridge.set_operator_channel_mute(true), 0);
    bridge.operatorPtt(true);
    EXPECT_TRUE(audio.muted);
    bridge.operatorPtt(false);
    EXPECT_FALSE(audio.muted);
    EXPECT_EQ(audio.calls(), (std::vector<std::string>{"set_channel_mute(1)", "set_channel_mute(1)",
                                                       "set_channel_mute(0)"}));
}

TEST_F(VoiceTest, DigitalVoiceSwitchOnlySaysSo) {
    qt_log log;
    bridge.setChannelAudioDV(true);
    bridge.setChannelAudioDVCrypto(true);
    // Two switches were set but the line is expected once.
    EXPECT_EQ(log.count("disabled DV for now"), 1u);
    EXPECT_TRUE(audio.calls().empty());

    // Voice still goes out as plain audio blocks.
    bridge.operatorPtt(true);
    audio.feed(ramp(5));
    ASSERT_TRUE(await_posted(1));
    const auto sent = sent_blocks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, ENC_AUDIO);
    EXPECT_EQ(sent[0].samples, ramp(5));
}

// ---- control slots ----

TEST_F(VoiceTest, ControlSlotsReachTheOperatorAudioAndAnswerZeroEvenOnFailure) {
    // Makes the audio's own calls report failure, while the slots must still answer 0.
    audio.result = -1;
    // Non-ASCII letters given as UTF-8 bytes, to show that the name survives the way through
    // QString and back.
    const QString name = QString::fromUtf8("Micr\xC3\xB4 \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(bridge.set_operator_output_device(name, 8000), 0);
    EXPECT_EQ(bridge.set_operator_input_device(name + "2", 8000), 0);
    EXPECT_EQ(bridge.set_operator_beep_level(0.5f), 0);
    EXPECT_EQ(bridge.set_operator_mic_level(2.5f), 0);
    EXPECT_EQ(bridge.set_operator_channel_level(0.25f), 0);
    EXPECT_EQ(bridge.set_operator_channel_mute(true), 0);
    bridge.start_operator_audio();
    bridge.stop_operator_audio();
    // The two device choices do not appear among these calls; they are checked through the stored
    // names below.
    EXPECT_EQ(audio.calls(),
              (std::vector<std::string>{"set_beep_level(0.500000)", "set_mic_level(2.500000)",
                                        "set_channel_level(0.250000)", "set_channel_mute(1)",
                                        "open_device()", "close_device()"}));
    EXPECT_EQ(audio.stored_output_device(), "Micr\xC3\xB4 \xC3\xA9t\xC3\xA9");
    // The literal is split because a hex escape takes in all hex digits that follow: written
    // together, the 2 would become part of the last escape.
    EXPECT_EQ(audio.stored_input_device(), "Micr\xC3\xB4 \xC3\xA9t\xC3\xA9" "2");
}

// A device choice is kept only once the stream opened on it: every start
// and stop says how the stream stands, a failed open with its reason.
TEST_F(VoiceTest, StartingAndStoppingTellWhetherTheStreamRuns) {
    signal_log raised(&bridge);
    audio.set_output_open(true);
    bridge.start_operator_audio();
    audio.set_output_open(false);
    // Nothing to open: no output device chosen yet.
    bridge.start_operator_audio();
    // From here an open is tried and fails with this text, which has to come through as the
    // signal's reason. With an empty text, as set further down, a general sentence takes its
    // place.
    audio.fail_opens("No such output device: USB Headset");
    bridge.start_operator_audio();
    audio.fail_opens("");
    bridge.start_operator_audio();
    bridge.stop_operator_audio();

    // Four starts and one stop must give five states in order; other signals are skipped. value()
    // yields an empty variant for a missing argument, so a short signal fails the comparison
    // instead of breaking the access.
    std::vector<std::pair<bool, std::string>> states;
    for (const auto& r : raised.all())
        if (r.name == "operatorAudioOpen")
            states.emplace_back(r.args.value(0).toBool(), r.args.value(1).toString().toStdString());
    EXPECT_EQ(states, (std::vector<std::pair<bool, std::string>>{
                          {true, ""},
                          {false, ""},
                          {false, "No such output device: USB Headset"},
                          {false, "The operator audio device could not be opened"},
                          {false, ""}}));
}

TEST_F(VoiceTest, PlayingASoundReachesTheLoudspeaker) {
    audio_test::temp_dir dir;
    // Two samples at half of full scale: 16384 / 32768 is 0.5, and the beep level of one half
    // makes it 0.25, with the sign kept.
    const std::string path =
        audio_test::write_file(dir.path() + "/beep.wav",
                               audio_test::wav_bytes({}, audio_test::pcm16({16384, -16384})));
    audio.set_output_open(true);
    bridge.operator_play(QString::fromStdString(path));
    // At the default beep level of one half.
    EXPECT_EQ(audio.drain_output(), (std::vector<float>{0.25f, -0.25f}));
}

TEST(VoiceWithoutAudioTest, SlotsAndThePushToTalkDoNothingWithoutTheOperatorAudio) {
    drain_link_mailboxes();
    // This test has no fixture to tidy up after it, so it stops the bridge itself before looking
    // at the mailbox.
    recording_bridge bridge{nullptr};
    EXPECT_EQ(bridge.set_operator_channel_mute(true), 0);
    bridge.start_operator_audio();
    bridge.setChannelAudio(true);
    RawDataMsg block;
    block.set_type(RAW_SOURCE_DATA);
    block.set_samples(std::string(8, '\0'));
    bridge.raw_data_handler(block.SerializeAsString());
    bridge.operatorPtt(true);
    // Push-to-talk stays held this long, so the microphone thread has time to run without an audio
    // object to read from.
    std::this_thread::sleep_for(250ms);
    bridge.clear_running();
    EXPECT_TRUE(mailbox::mic_be_pub.empty());
}

// ---- channel audio ----

std::string float_bytes(const std::vector<float>& samples) {
    // Copies the samples' memory as it stands, four bytes for each float, without any conversion.
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
}

// One row of the routing table. An empty played list means nothing is written to the audio at all,
// not that an empty block is.
struct raw_case {
    const char* name;
    int type;
    std::string samples;
    bool channel_audio;
    bool waterfall;
    std::vector<std::vector<float>> played;
    bool to_waterfall;
};

TEST_F(VoiceTest, RawBlocksGoWhereTheFlagsSay) {
    // Seven of eight bytes: the whole sample 0.5 and three bytes of the next, which must not be
    // played.
    const std::string seven = float_bytes({0.5f, 2.0f}).substr(0, 7);
    // The inner type sets the level: transmitted audio is scaled by 0.25, so 1.0 and -0.5 become
    // 0.25 and -0.125, while received audio keeps its values. The two flags work independently of
    // each other, but types other than these two go nowhere even with both set.
    const std::vector<raw_case> cases = {
        {"transmitted audio at a quarter", RAW_SINK_DATA, float_bytes({1.0f, -0.5f}), true, false,
         {{0.25f, -0.125f}}, false},
        {"received audio unchanged", RAW_SOURCE_DATA, float_bytes({1.0f, -0.5f}), true, false,
         {{1.0f, -0.5f}}, false},
        {"a partial sample is left out", RAW_SOURCE_DATA, seven, true, false, {{0.5f}}, false},
        {"waterfall only", RAW_SINK_DATA, float_bytes({1.0f}), false, true, {}, true},
        {"both", RAW_SOURCE_DATA, float_bytes({0.75f}), true, true, {{0.75f}}, true},
        {"another inner type", 7000, float_bytes({1.0f}), true, true, {}, false},
        {"constellation points", CONSTELLATION_DATA, float_bytes({1.0f, 1.0f}), true, true, {},
         false},
        {"neither flag", RAW_SOURCE_DATA, float_bytes({1.0f}), false, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh objects for each row, so that written() holds only this row's blocks. The handler
        // is called directly and needs no waiting.
        voice_operator_audio out;
        recording_bridge listener{&out};
        listener.setChannelAudio(c.channel_audio);
        listener.setWaterfallData(c.waterfall);
        const std::string payload = raw_block(c.type, c.samples);
        listener.raw_data_handler(payload);
        EXPECT_EQ(out.written(), c.played);
        // Taking the entries also empties the mailbox for the next row. What is shown must be the
        // payload unchanged, without the scaling used for playing.
        const auto shown = take_all(mailbox::rawdatamsg_ui);
        if (c.to_waterfall)
            EXPECT_EQ(shown, std::vector<std::string>{payload});
        else
            EXPECT_TRUE(shown.empty());
        // Comes before the listener's destructor, which runs first at the end of the scope.
        out.shutdown();
    }
}

TEST_F(VoiceTest, RawBlocksArriveThroughTheEventStream) {
    bridge.setChannelAudio(true);
    bridge.openCtrlConnection();
    BackendMsg event;
    event.set_type(RAW_SINK_DATA);
    // The envelope says sink and the block inside says source. The samples are expected unscaled,
    // so it is the inner type that decides the level.
    event.set_payload(raw_block(RAW_SOURCE_DATA, float_bytes({0.5f, -1.0f})));
    mailbox::evt_be_pub.post(event.SerializeAsString());
    ASSERT_TRUE(eventually([&] { return !audio.written().empty(); }));
    EXPECT_EQ(audio.written(), (std::vector<std::vector<float>>{{0.5f, -1.0f}}));
}

TEST_F(VoiceTest, RawBytesThatDoNotParseAreDroppedWithTheirLine) {
    qt_log log;
    // Both flags are on, so only the failed parse can keep the bytes from the loudspeaker and the
    // waterfall.
    bridge.setChannelAudio(true);
    bridge.setWaterfallData(true);
    bridge.raw_data_handler(std::string("\x1a\xff\xff", 3));
    EXPECT_EQ(log.count("raw_data_handler(const string&) FAILED TO PARSE"), 1u);
    EXPECT_TRUE(audio.written().empty());
    EXPECT_TRUE(mailbox::rawdatamsg_ui.empty());
}

TEST_F(VoiceTest, RandomRawPayloadsNeverCrash) {
    qt_log quiet;
    bridge.setChannelAudio(true);
    bridge.setWaterfallData(true);
    // A fixed seed gives the same generator sequence on every run, so a failure can be repeated.
    std::mt19937 random(86);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 1600);
    for (int i = 0; i < 3000; ++i) {
        std::string payload(static_cast<std::size_t>(length(random)), '\0');
        for (auto& b : payload) b = static_cast<char>(byte(random));
        // Half of them start like a sample block, so the samples are read.
        if (i % 2) payload = raw_block(i % 4 == 1 ? RAW_SINK_DATA : RAW_SOURCE_DATA, payload);
        bridge.raw_data_handler(payload);
        // Emptied every round, or blocks that parse would pile up over 3000 rounds.
        bus::drain(mailbox::rawdatamsg_ui);
    }
    // The longest payload is 1600 bytes, which is 400 samples of four bytes; a larger block would
    // mean reading past the data.
    for (const auto& block : audio.written()) EXPECT_LE(block.size(), 400u);
}

// ---- end to end ----

class VoiceThroughTheHostTest : public hosttest::HostTest {
protected:
    // The audio and the bridge's thread are stopped before the host is torn down, so no block is
    // sent into a host that is going away.
    void TearDown() override {
        audio.shutdown();
        bridge.clear_running();
        hosttest::HostTest::TearDown();
    }
    // Held still: however slow the threads, no block is late on it.
    bus::manual_clock clock_;
    // Refers to the clock above, so it must be declared after it and is destroyed before it.
    bus::scoped_clock use_clock_{clock_};
    voice_operator_audio audio;
    recording_bridge bridge{&audio};
};

// Byte for byte, the first led in by the host's 200 ms of silence (room
// for the blocks' jitter on the air).
TEST_F(VoiceThroughTheHostTest, BlocksLeaveTheMicrophoneRelayByteForByte) {
    start();
    bridge.operatorPtt(true);
    audio.feed(ramp(100));
    audio.feed(ramp(200));
    // A third read means the first two blocks have been taken. The release then falls into that
    // read and ramp(300) becomes the last block.
    ASSERT_TRUE(audio.await_reads(3));
    bridge.operatorPtt(false);
    audio.feed(ramp(300));

    std::vector<std::string> encoder;
    ASSERT_TRUE(eventually([&] {
        // Each take empties the mailbox, so entries are gathered across the tries until three are
        // there.
        for (auto& entry : take_all(mailbox::encodermsg)) encoder.push_back(entry);
        return encoder.size() >= 3;
    }));
    // 1600 samples for 200 ms, at 8000 samples a second. The silence is joined to the front of the
    // first block, so three messages are expected and not four.
    std::vector<float> led_in(1600, 0.0f);
    const std::vector<float> first = ramp(100);
    led_in.insert(led_in.end(), first.begin(), first.end());
    EXPECT_EQ(encoder, (std::vector<std::string>{encoder_bytes(led_in, false),
                                                 encoder_bytes(ramp(200), false),
                                                 encoder_bytes(ramp(300), true)}));
}

}  // namespace
}  // namespace apptest
