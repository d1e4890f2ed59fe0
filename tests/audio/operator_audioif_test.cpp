// The operator's audio path on a device the test drives by hand: the
// mixer, the microphone ring, WAV playback and the control thread.

#include <gtest/gtest.h>

#include <QAudioFormat>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/operator_audioif.h"
#include "audio_fixture.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "operator_fixture.h"

using namespace audio_test;

namespace {

// The stream is the test: drain() plays the part of the stream callback.
class fake_operator_audioif : public operator_audioif {
public:
    // The control thread starts in this constructor's body, once the flag is set and the counters
    // below are initialised, because its requests reach the overridden open_device() and
    // close_device().
    explicit fake_operator_audioif(bool open = true) {
        output_open = open;
        start_control();
    }
    // Stopped here and not left to the base class: once this body returns, the counters are gone
    // and a virtual call no longer reaches the overrides.
    ~fake_operator_audioif() override { stop_control(); }

    std::list<std::string> get_input_devices() override { return {"mic"}; }
    std::list<std::string> get_output_devices() override { return {"speaker"}; }
    // With no real stream to shut, closing comes down to the flag the writers and play() go by,
    // plus a count the tests can check.
    int close_device() override {
        ++closes;
        output_open = false;
        return 0;
    }
    // A non-zero open_result is returned before anything changes, so a failed open leaves
    // output_open as it was. On success the channel ring is emptied before the output counts as
    // open.
    int open_device() override {
        ++opens;
        if (open_result != 0) return open_result;
        empty_channel_ring();
        output_open = true;
        return 0;
    }

    // The output samples the stream would play, up to the first frame that
    // no source delivers (or `limit`).
    std::vector<float> drain(std::size_t limit = SIZE_MAX) {
        // The limit is tested before next_output_sample() is called, since that call consumes what
        // it delivers. drain(1) on three queued samples therefore takes one and leaves two for the
        // next drain. The value written by the call that returns false is not part of the result.
        std::vector<float> out;
        float sample = 0.0f;
        while (out.size() < limit && next_output_sample(&sample)) out.push_back(sample);
        return out;
    }
    // Opens or closes the "stream" without touching any buffer.
    void set_open(bool open) { output_open = open; }
    bool closed_on_request() const { return closed_by_request.load(); }

    // Atomic because the control thread runs the two device methods while the test thread reads
    // the counters and sets the result.
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> open_result{0};
};

// 1, 2, 3, ... as floats: exact through a gain of 1.
std::vector<float> counting(std::size_t n, float first = 1.0f) {
    // Distinct, rising values show which samples survived and in what order, where a constant
    // would only show how many. The largest used here, 40,000, is far below 2^24, up to which a
    // float holds every whole number.
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = first + static_cast<float>(i);
    return out;
}

std::vector<float> constant(std::size_t n, float value) { return std::vector<float>(n, value); }

// Sends raw bytes, so that a test can also post something that is no valid message. The overload
// below serialises a bare type and comes through here.
AudioControlMsg ask_operator(const std::string& request) {
    static const std::atomic<bool> always{true};
    const bus::reply reply = bus::request(mailbox::ui_audio_ctrl_lock, mailbox::ui_audio_ctrl_req,
                                          mailbox::ui_audio_ctrl_rep, request, always);
    AudioControlMsg answer;
    answer.ParseFromString(reply.message);
    return answer;
}

AudioControlMsg ask_operator(MessageType type) {
    AudioControlMsg request;
    request.set_type(type);
    return ask_operator(request.SerializeAsString());
}

QString qpath(const std::string& path) { return QString::fromStdString(path); }

// The playback tests match this text inside the log line, so it has to agree character for
// character with the signature that play() logs.
const std::string play_signature = "void operator_audioif::play(const QString&)";

}  // namespace

// ------------------------------------------------------------------ mixer

TEST(OperatorMixer, VoiceWaitsForMoreThan2000SamplesAtStartAndAfterEveryUnderrun) {
    fake_operator_audioif op;
    op.set_channel_level(1.0f);
    console_capture out;

    // The second round repeats the first on the same object: after running dry, voice has to
    // collect more than 2000 samples again before it is heard.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // 2000 samples in small blocks: silent, and nothing is taken.
        for (int block = 0; block < 20; ++block) {
            // Block 0 holds 1 to 100 and block 19 holds 1901 to 2000, so the blocks together form
            // one unbroken count.
            const std::vector<float> samples = counting(100, 1.0f + 100.0f * block);
            op.write_voice_audio(samples.data(), samples.size());
            // Starts at -1 so that the 0 checked below must have been written by the call, which
            // delivers silence even when it returns false.
            float sample = -1.0f;
            EXPECT_FALSE(op.next_output_sample(&sample));
            EXPECT_EQ(sample, 0.0f);
        }
        // One more: all 2001 play in order, then silence.
        const float last = 2001.0f;
        op.write_voice_audio(&last, 1);
        EXPECT_EQ(op.drain(), counting(2001));
        // Draining an empty queue again must not report another underrun; the text below allows
        // one "went empty" per round.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(op.drain().empty());
    }
    EXPECT_EQ(out.text(), "got enough!\nwent empty\ngot enough!\nwent empty\n");
}

TEST(OperatorMixer, ChannelAudioTakesPrecedenceOverVoiceAndSumsWithPlaybackUnclipped) {
    fake_operator_audioif op;
    op.set_channel_level(1.0f);
    op.set_beep_level(1.0f);
    console_capture out;
    // 3000 samples are over the 2000 that voice waits for, so voice could start at once; only the
    // channel samples hold it back.
    const std::vector<float> voice = constant(3000, 0.25f);
    const std::vector<float> channel = constant(10, 0.875f);
    const std::vector<float> beep = constant(4, 0.875f);
    op.write_voice_audio(voice.data(), voice.size());
    op.write_channel_audio(channel.data(), channel.size());
    op.write_play_samples(beep.data(), static_cast<int>(beep.size()));

    // Samples 1 to 4 are channel plus playback, 0.875 + 0.875 = 1.75, which is above 1.0 and would
    // show any clipping. Samples 5 to 10 are channel alone and the last two are voice. Stopping at
    // 12 leaves voice queued, so no "went empty" is printed. All the values are exact in binary,
    // so they can be compared for equality.
    const std::vector<float> played = op.drain(12);
    const std::vector<float> expected = {1.75f,  1.75f,  1.75f,  1.75f,  0.875f, 0.875f,
                                         0.875f, 0.875f, 0.875f, 0.875f, 0.25f,  0.25f};
    EXPECT_EQ(played, expected);
    // Voice started only once the channel ring was empty.
    EXPECT_EQ(out.text(), "got enough!\n");
}

TEST(OperatorMixer, MuteQueuesZerosSoTheVoiceHysteresisKeepsRunning) {
    fake_operator_audioif op;
    console_capture out;
    op.set_channel_mute(true);
    const std::vector<float> channel = constant(5, 0.5f);
    const std::vector<float> voice = constant(2001, 0.5f);
    op.write_channel_audio(channel.data(), channel.size());
    op.write_voice_audio(voice.data(), voice.size());
    // Muted samples keep their place in the queues: all 2006 are delivered, as zeros. Were they
    // discarded on writing, nothing would drain and voice would never pass its threshold. The one
    // mute covers both channel and voice.
    EXPECT_EQ(op.drain(), constant(5 + 2001, 0.0f));
    EXPECT_EQ(out.text(), "got enough!\nwent empty\n");

    // The default channel gain once unmuted.
    op.set_channel_mute(false);
    // 0.5 comes out as 0.375, so the gain in force when no level has been set is 0.75.
    op.write_channel_audio(channel.data(), 1);
    EXPECT_EQ(op.drain(), std::vector<float>{0.375f});
}

TEST(OperatorMixer, TheChannelRingKeepsTheNewest1999) {
    fake_operator_audioif op;
    op.set_channel_level(1.0f);
    // One sample more than the ring keeps, in a single write: 1 is lost and 2 to 2000 remain.
    const std::vector<float> samples = counting(2000);
    op.write_channel_audio(samples.data(), samples.size());
    EXPECT_EQ(op.drain(), counting(1999, 2.0f));
}

TEST(OperatorMixer, TheVoiceQueueKeepsAtMostFourSecondsDroppingTheOldest) {
    fake_operator_audioif op;
    op.set_channel_level(1.0f);
    console_capture out;
    const std::vector<float> samples = counting(40'000);
    // 40,000 is not a multiple of 640: 62 full blocks make 39,680, and std::min cuts the last one
    // to the 320 samples left.
    for (std::size_t at = 0; at < samples.size(); at += 640)
        op.write_voice_audio(samples.data() + at, std::min<std::size_t>(640, samples.size() - at));
    // The newest sample is 40,000 and the oldest one kept is 8001, which makes 32,000 in the
    // queue. The 8001 is tied to voice_queue_limit and has to move if the limit does.
    EXPECT_EQ(op.drain(), counting(operator_audioif::voice_queue_limit, 8001.0f));
}

TEST(OperatorMixer, WritersOnAClosedOutputDropTheirSamplesAndEmptyTheirBuffer) {
    temp_dir dir;
    const std::string wav = write_file(dir.path() + "/a.wav", wav_bytes({}, pcm16({1000, 2000})));
    // More than 2000, because leftover voice below its starting threshold would stay silent and
    // the final check could not notice it.
    const std::vector<float> samples = constant(3000, 0.5f);
    // The lambdas capture nothing, so they convert to plain function pointers and a single loop
    // can run all three writers.
    struct {
        const char* name;
        void (*write)(fake_operator_audioif&, const std::vector<float>&);
    } const writers[] = {
        {"channel", [](fake_operator_audioif& op, const std::vector<float>& s) {
             op.write_channel_audio(s.data(), s.size());
         }},
        {"voice", [](fake_operator_audioif& op, const std::vector<float>& s) {
             op.write_voice_audio(s.data(), s.size());
         }},
        {"playback", [](fake_operator_audioif& op, const std::vector<float>& s) {
             op.write_play_samples(s.data(), static_cast<int>(s.size()));
         }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        fake_operator_audioif op;
        // The first write fills the buffer while the output is open. The second one, on the closed
        // output, has to discard its own samples and also what the first left behind.
        writer.write(op, samples);
        op.set_open(false);
        writer.write(op, samples);
        op.play(qpath(wav));
        // Reopened through set_open(), since open_device() empties the channel ring itself and
        // would hide samples that the closed write had failed to clear.
        op.set_open(true);
        EXPECT_TRUE(op.drain().empty());
    }
}

// ------------------------------------------------------------------ microphone

TEST(OperatorMic, AReadBlocksForTheFullCountScaledByTheLevelAtReadingTime) {
    fake_operator_audioif op;
    op.set_mic_level(0.5f);
    for (int i = 0; i < 300; ++i) op.push_mic_sample(1.0f);
    // Captured at 0.5, read at 2: the gain of the read applies.
    op.set_mic_level(2.0f);

    // Filled with -1, so a slot the read did not write would show in the comparison.
    std::vector<float> got(320, -1.0f);
    uint32_t count = 320;
    std::atomic<bool> done{false};
    // The read runs on its own thread because it blocks until all 320 samples are there. The count
    // and the buffer are not atomic, so the test looks at them only after join().
    std::thread reader([&] {
        op.read_mic_samples(got.data(), &count);
        done = true;
    });
    // 300 + 19 = 319, one short of the request. The pause then gives a read that returns too early
    // the time to show itself.
    for (int i = 0; i < 19; ++i) op.push_mic_sample(1.0f);
    std::this_thread::sleep_for(a_while);
    EXPECT_FALSE(done.load());
    op.push_mic_sample(1.0f);
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(count, 320u);
    EXPECT_EQ(got, constant(320, 2.0f));
}

TEST(OperatorLevels, AGainThatIsNotAFiniteNumberOfZeroOrMoreIsRefusedAndChangesNothing) {
    fake_operator_audioif op;
    op.set_channel_level(0.5f);
    op.set_beep_level(0.25f);
    op.set_mic_level(0.75f);
    using setter = int (operator_audioif::*)(float);
    // Pointers to members let the same bad values go through all three setters, which share one
    // contract: -1 when refused, 0 when accepted.
    const setter setters[] = {&operator_audioif::set_channel_level,
                              &operator_audioif::set_beep_level, &operator_audioif::set_mic_level};
    for (setter set : setters) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -1.0f})
            EXPECT_EQ((op.*set)(bad), -1) << bad;
    }

    // The microphone's samples, which go on the air, keep their gain; so do
    // the loudspeaker's.
    for (int i = 0; i < 4; ++i) op.push_mic_sample(1.0f);
    std::vector<float> mic(4, -1.0f);
    uint32_t count = 4;
    op.read_mic_samples(mic.data(), &count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(mic, constant(4, 0.75f));
    const std::vector<float> ones = constant(2, 1.0f);
    op.write_channel_audio(ones.data(), ones.size());
    op.write_play_samples(ones.data(), static_cast<int>(ones.size()));
    // Channel at 0.5 and playback at 0.25 sum to 0.75, so one comparison covers both loudspeaker
    // gains. Had either setter let a bad value through, the sum would differ.
    EXPECT_EQ(op.drain(2), constant(2, 0.75f));

    // Silence is a gain like any other.
    for (setter set : setters) EXPECT_EQ((op.*set)(0.0f), 0);
}

TEST(OperatorMic, TheRingKeepsTheNewest1999) {
    fake_operator_audioif op;
    op.set_mic_level(1.0f);
    // 2500 pushed with 1999 kept: the oldest 501 are overwritten and 502 to 2500 remain. The read
    // asks for exactly 1999, as a larger count would block.
    for (float v : counting(2500)) op.push_mic_sample(v);
    std::vector<float> got(1999);
    uint32_t count = 1999;
    op.read_mic_samples(got.data(), &count);
    EXPECT_EQ(count, 1999u);
    EXPECT_EQ(got, counting(1999, 502.0f));
}

TEST(OperatorMic, AReadOfNothingReturnsAtOnceAndStopEndsABlockedReadWithMinusOne) {
    fake_operator_audioif op;
    uint32_t none = 0;
    // A count of zero comes back at once, without waiting for a sample, and the null buffer is
    // acceptable because nothing is to be written to it.
    op.read_mic_samples(nullptr, &none);
    EXPECT_EQ(none, 0u);

    std::vector<float> got(10);
    uint32_t count = 10;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        op.read_mic_samples(got.data(), &count);
        done = true;
    });
    // One sample of the ten requested: a partial amount must not end the read.
    op.push_mic_sample(1.0f);
    std::this_thread::sleep_for(a_while);
    EXPECT_FALSE(done.load());
    op.stop();
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    reader.join();
    // The count is unsigned, so the -1 that marks a stopped read arrives as 0xFFFFFFFF and is cast
    // back for the comparison. A caller has to check for it before taking the count as a length.
    EXPECT_EQ(static_cast<int32_t>(count), -1);
    // stop() also closes the device, once.
    EXPECT_EQ(op.closes.load(), 1);

    // Later reads do not block either.
    count = 10;
    op.read_mic_samples(got.data(), &count);
    EXPECT_EQ(static_cast<int32_t>(count), -1);
}

// ------------------------------------------------------------------ WAV playback

TEST(OperatorPlay, PlaysA16BitFileOnceScaledByTheBeepLevel) {
    temp_dir dir;
    const std::string wav = write_file(dir.path() + "/tone.wav",
                                       wav_bytes({}, pcm16({0, 16384, -32768, 32767, -1})));
    fake_operator_audioif op;
    op.set_beep_level(1.0f);
    op.play(qpath(wav));
    EXPECT_EQ(op.drain(), (std::vector<float>{0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f,
                                              -1.0f / 32768.0f}));
    op.set_beep_level(0.5f);
    // The same file plays again from its first sample once the earlier run has drained, now at
    // half the level.
    op.play(qpath(wav));
    EXPECT_EQ(op.drain(), (std::vector<float>{0.0f, 0.25f, -0.5f, 32767.0f / 65536.0f,
                                              -1.0f / 65536.0f}));
}

TEST(OperatorPlay, ASecondPlayCutsOffTheFirst) {
    temp_dir dir;
    const std::string first =
        write_file(dir.path() + "/a.wav", wav_bytes({}, pcm16(std::vector<int16_t>(1000, 8192))));
    const std::string second =
        write_file(dir.path() + "/b.wav", wav_bytes({}, pcm16({-8192, -8192, -8192})));
    fake_operator_audioif op;
    op.set_beep_level(1.0f);
    op.play(qpath(first));
    // 8192 / 32768 = 0.25. Ten samples are taken and 990 are still queued when the second file
    // starts.
    EXPECT_EQ(op.drain(10), constant(10, 0.25f));
    op.play(qpath(second));
    // Exactly three samples, all negative: nothing of the first file is left before, between or
    // after them.
    EXPECT_EQ(op.drain(), constant(3, -0.25f));
}

TEST(OperatorPlay, AFileOfTheRingSizeInBytesPlaysOneByteMoreIsRefused) {
    // The refusal is logged at debug level, so that level is switched on for this test and off
    // again at the end.
    bus::set_debug_enabled(true);
    temp_dir dir;
    const std::size_t limit = operator_audioif::playback_ring_slots;
    // The header size is measured on a file without data, so the limits below follow the fixture's
    // layout. The limit applies to the whole file, header included.
    const std::size_t header = wav_bytes({}, "").size();
    const std::string fits = write_file(
        dir.path() + "/fits.wav", wav_bytes({}, std::string(limit - header, '\0')));
    const std::string too_large = write_file(
        dir.path() + "/large.wav", wav_bytes({}, std::string(limit - header + 1, '\0')));
    const std::string small =
        write_file(dir.path() + "/small.wav", wav_bytes({}, pcm16({8192, 8192, 8192})));

    fake_operator_audioif op;
    op.set_beep_level(1.0f);
    op.play(qpath(fits));
    // Each sample takes two bytes. The data is all zeros, but drain() counts delivered samples and
    // not audible ones, so the length can still be checked.
    EXPECT_EQ(op.drain().size(), (limit - header) / 2);

    // The refused file leaves the sound before it playing.
    op.play(qpath(small));
    EXPECT_EQ(op.drain(1), constant(1, 0.25f));
    log_lines log;
    op.play(qpath(too_large));
    // The path and the size stand in the message with nothing between them, and the size is that
    // of the whole file, limit + 1.
    EXPECT_TRUE(log.has("] [DEBUG] " + play_signature + ":392 File is too large: " + too_large +
                        std::to_string(limit + 1) + "\n"));
    // One of the three samples was drained before the refused play(), so two are left. The size
    // check therefore has to come before the ring is cleared.
    EXPECT_EQ(op.drain(), constant(2, 0.25f));
    bus::set_debug_enabled(false);
}

TEST(OperatorPlay, AFormatExtensionIsSkippedWhole) {
    temp_dir dir;
    const std::vector<int16_t> samples = {100, -200, 300};
    // Each block starts with its own length in two bytes, low byte first: \x16\x00 announces the
    // 22 bytes that follow. The explicit sizes are needed because a string built from a bare
    // literal would end at the first zero byte.
    const std::vector<std::string> extensions = {
        std::string("\x00\x00", 2),                 // length 0
        std::string("\x02\x00\xAA\xBB", 4),         // two extra bytes
        std::string("\x16\x00", 2) + std::string(22, 'x'),  // an extensible-style block
    };
    for (const std::string& extension : extensions) {
        SCOPED_TRACE(extension.size());
        wav_fields fields;
        fields.extension = extension;
        const std::string wav = write_file(dir.path() + "/ext.wav", wav_bytes(fields, pcm16(samples)));
        fake_operator_audioif op;
        op.set_beep_level(1.0f);
        op.play(qpath(wav));
        // Skipping too little would play extension or header bytes as sound, and skipping too much
        // would lose the first samples; either breaks this exact comparison.
        EXPECT_EQ(op.drain(), (std::vector<float>{100.0f / 32768, -200.0f / 32768, 300.0f / 32768}));
    }
}

TEST(OperatorPlay, UnsupportedFormatsAreNamedInAQtDebugMessageAndPlayNothing) {
    temp_dir dir;
    struct {
        std::string riff;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        std::string message;
    } const cases[] = {
        {"RIFF", 1, 8000, 8, "8000 Hz 8 bit unsigned LE mono"},
        {"RIFX", 1, 8000, 16, "8000 Hz 16 bit signed BE mono"},
        {"RIFF", 2, 44100, 24, "44100 Hz 24 bit signed LE stereo"},
        {"RIFF", 3, 16000, 32, "16000 Hz 32 bit signed LE 3 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        wav_fields fields;
        fields.riff = c.riff;
        fields.channels = c.channels;
        fields.rate = c.rate;
        fields.bits = c.bits;
        const std::string wav =
            write_file(dir.path() + "/fmt.wav", wav_bytes(fields, std::string(64, '\x10')));
        fake_operator_audioif op;
        // Capture starts after the operator is constructed, so the list holds just what play()
        // reports. Comparing the whole list also demands that there is exactly one message.
        qt_messages messages;
        op.play(qpath(wav));
        EXPECT_EQ(messages.all(),
                  std::vector<std::string>{"Audio format not supported: " + c.message});
        EXPECT_TRUE(op.drain().empty());
    }
}

TEST(OperatorPlay, FormatDescriptions) {
    fake_operator_audioif op;
    QAudioFormat pcm;
    pcm.setCodec("audio/pcm");
    pcm.setSampleRate(8000);
    pcm.setSampleSize(32);
    pcm.setChannelCount(1);
    pcm.setByteOrder(QAudioFormat::LittleEndian);
    // Each variant is a copy of pcm with one property changed, so a difference in its description
    // comes from that property alone. pcm never gets a sample type, hence the "unknown" below.
    QAudioFormat floats = pcm;
    floats.setSampleType(QAudioFormat::Float);
    QAudioFormat other = pcm;
    other.setCodec("audio/x-raw");

    EXPECT_EQ(op.format_to_string(QAudioFormat()).toStdString(), "");
    EXPECT_EQ(op.format_to_string(pcm).toStdString(), "8000 Hz 32 bit unknown LE mono");
    EXPECT_EQ(op.format_to_string(floats).toStdString(), "8000 Hz 32 bit float LE mono");
    // For a codec other than audio/pcm the description is the codec name alone, without rate, size
    // or channels.
    EXPECT_EQ(op.format_to_string(other).toStdString(), "audio/x-raw");
    EXPECT_FALSE(op.is_format_supported(floats));
}

TEST(OperatorPlay, FilesWhoseHeaderIsRefusedCannotBeOpened) {
    bus::set_debug_enabled(true);
    temp_dir dir;
    const std::string data = pcm16({1000, 2000});
    const std::string good = wav_bytes({}, data);
    // Builds a file from default fields after one change, so each case below differs from a
    // readable file in a single respect.
    auto with = [&](auto change) {
        wav_fields fields;
        change(fields);
        return wav_bytes(fields, data);
    };
    wav_fields extended;
    extended.extension = std::string("\x02\x00\x01\x02", 4);
    wav_fields long_extension;
    long_extension.extension = std::string("\x40\x00", 2);  // 64 bytes announced, none there
    struct {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"empty", ""},
        {"35 bytes", good.substr(0, 35)},
        {"chunk id", with([](wav_fields& s) { s.riff = "RIFG"; })},
        {"form type", with([](wav_fields& s) { s.wave = "WAVX"; })},
        {"sub-chunk id", with([](wav_fields& s) { s.fmt = "data"; })},
        {"float samples", with([](wav_fields& s) { s.audio_format = 3; })},
        {"extensible", with([](wav_fields& s) { s.audio_format = 0xFFFE; })},
        {"extension cut short", wav_bytes(extended, data).substr(0, 37)},
        {"extension longer than the file", wav_bytes(long_extension, "")},
        {"data header cut short", good.substr(0, 40)},
    };
    // One operator serves all the cases, so a refused file must also leave nothing behind that
    // would disturb the next one.
    fake_operator_audioif op;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file(dir.path() + "/bad.wav", c.bytes);
        log_lines log;
        op.play(qpath(path));
        // Every malformed header ends in the same message as a file that does not exist: to
        // play(), both are files that could not be opened.
        EXPECT_TRUE(log.has("] [DEBUG] " + play_signature + ":386 Could not open file: " + path +
                            "\n"));
        EXPECT_TRUE(op.drain().empty());
    }
    log_lines log;
    op.play(qpath(dir.path() + "/missing.wav"));
    EXPECT_TRUE(log.has(":386 Could not open file: " + dir.path() + "/missing.wav\n"));

    // Nothing at all while the output is closed, not even the line.
    op.set_open(false);
    log_lines quiet_log;
    op.play(qpath(dir.path() + "/missing.wav"));
    EXPECT_FALSE(quiet_log.has("Could not open file", a_while));
    bus::set_debug_enabled(false);
}

TEST(OperatorPlay, OnlyTheSamplesPresentInTheDataChunkPlay) {
    temp_dir dir;
    const std::string three = pcm16({8192, 8192, 8192});
    wav_fields overstated;
    // The header claims nearly 4 GiB while six bytes follow. What is played is bounded by the
    // bytes present, not by the claim.
    overstated.data_length = 0xFFFFFFFF;
    wav_fields two;
    // Four bytes are two samples. The LIST chunk after them lies beyond the stated length and must
    // not be heard.
    two.data_length = 4;
    struct {
        const char* name;
        std::string bytes;
        std::size_t samples;
    } const cases[] = {
        {"data length beyond the file", wav_bytes(overstated, three), 3},
        {"chunk after the data", wav_bytes(two, pcm16({8192, 8192}) + "LIST" + std::string(8, 'x')), 2},
        {"odd byte at the end", wav_bytes({}, three.substr(0, 5)), 2},
        {"audio format 0", [&] {
             // Built in a lambda called on the spot, because the field has to be set before the
             // bytes are made. Format 0 is played like ordinary PCM, unlike the float and
             // extensible formats refused above.
             wav_fields zero;
             zero.audio_format = 0;
             return wav_bytes(zero, three);
         }(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file(dir.path() + "/data.wav", c.bytes);
        fake_operator_audioif op;
        op.set_beep_level(1.0f);
        op.play(qpath(path));
        EXPECT_EQ(op.drain(), constant(c.samples, 0.25f));
    }
}

TEST(OperatorPlay, PlaysAFileMadeBySox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    temp_dir dir;
    const std::string path = dir.path() + "/sox.wav";
    // 0.05 s at 8000 Hz is 400 samples, or 800 bytes of 16-bit mono, which are the sizes checked
    // below.
    const std::string command = "sox -n -r 8000 -b 16 -c 1 -e signed-integer " + path +
                                " synth 0.05 sine 1000 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fake_operator_audioif op;
    op.play(qpath(path));
    const std::vector<float> played = op.drain();
    ASSERT_EQ(played.size(), 400u);
    // sox writes a plain 44-byte header: the samples follow it.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Guards the indexing below: the last sample reads bytes 842 and 843 of 844.
    ASSERT_EQ(bytes.size(), 44u + 800u);
    for (std::size_t i = 0; i < played.size(); ++i) {
        // Joins two little-endian bytes. Going through unsigned char keeps a low byte of 0x80 or
        // more from being sign-extended over the high one. Bytes 00 C0 give 0xC000, which is
        // -16384 as int16_t and is expected to play as -0.5 * 0.5 = -0.25.
        const auto value = static_cast<int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                                (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
        // No beep level was set, so the factor of 0.5 is the default gain.
        ASSERT_EQ(played[i], value / 32768.0f * 0.5f) << i;
    }
}

TEST(OperatorPlay, MalformedAndTruncatedFilesNeverCrash) {
    temp_dir dir;
    wav_fields fields;
    fields.extension = std::string("\x02\x00\x01\x02", 4);
    const std::string base = wav_bytes(fields, pcm16(std::vector<int16_t>(40, 1234)));
    const std::string path = dir.path() + "/fuzz.wav";
    fake_operator_audioif op;
    // Damaged headers can describe unsupported formats, each with a Qt debug message. They are
    // collected here and not checked.
    qt_messages swallowed;

    // Draining to the end after each play() keeps one trial's samples out of the next trial's
    // count.
    auto play_bytes = [&](const std::string& bytes) {
        write_file(path, bytes);
        op.play(qpath(path));
        // Never more samples than the file has bytes for.
        EXPECT_LE(op.drain().size(), bytes.size() / 2);
    };
    // Tries every prefix, from the empty file to the complete one, so the cut falls once at each
    // byte boundary of the header and the data.
    for (std::size_t length = 0; length <= base.size(); ++length) play_bytes(base.substr(0, length));

    // The fixed seed repeats the same trials on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(19);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string bytes = base;
        const int flips = 1 + trial % 6;
        for (int i = 0; i < flips; ++i) {
            // Mostly the header, where the reader's decisions are.
            const std::size_t at = random() % (trial % 4 == 0 ? bytes.size() : 56);
            bytes[at] = static_cast<char>(byte(random));
        }
        // Every third trial is also cut to a random length. The + 1 lets the full length come up
        // as well as zero.
        if (trial % 3 == 0) bytes.resize(random() % (bytes.size() + 1));
        play_bytes(bytes);
    }
    for (int trial = 0; trial < 200; ++trial) {
        std::string bytes(random() % 128, '\0');
        for (char& b : bytes) b = static_cast<char>(byte(random));
        // Purely random bytes would mostly fail at the first identifier. Half of the trials
        // therefore borrow the first 16 bytes of a good file, when they are long enough, to get
        // the reader further in.
        if (trial % 2 == 0 && bytes.size() >= 16) bytes.replace(0, 16, base.substr(0, 16));
        play_bytes(bytes);
    }
}

// ------------------------------------------------------------------ control thread

TEST(OperatorControl, CloseAndOpenRequestsAreAnsweredOkOtherKindsErr) {
    fake_operator_audioif op;
    // Makes the fake's open_device() fail, to show below that the answer does not depend on its
    // result.
    op.open_result = -1;
    console_capture out;

    EXPECT_EQ(ask_operator(UI_STREAM_CLOSE_DEVICE).type(), OK);
    // Checked straight after the reply without waiting, so the control thread has to finish
    // close_device() before it answers.
    EXPECT_EQ(op.closes.load(), 1);
    EXPECT_TRUE(op.closed_on_request());
    // A failed open is still answered OK; the close flag stays set.
    EXPECT_EQ(ask_operator(UI_STREAM_OPEN_DEVICE).type(), OK);
    EXPECT_EQ(op.opens.load(), 1);
    EXPECT_TRUE(op.closed_on_request());

    EXPECT_EQ(ask_operator(STREAM_OPEN_DEVICE).type(), ERR);
    EXPECT_EQ(ask_operator(AUDIO_IF_RESCAN).type(), ERR);
    EXPECT_EQ(ask_operator(EMPTY).type(), ERR);
    // Three bytes with the continuation bit set start a number that never ends, so they cannot be
    // parsed as a message.
    EXPECT_EQ(ask_operator(std::string("\xff\xff\xff", 3)).type(), ERR);
    // The counts are where the first two requests left them: none of the four refused ones touched
    // the device, not even STREAM_OPEN_DEVICE.
    EXPECT_EQ(op.opens.load(), 1);
    EXPECT_EQ(op.closes.load(), 1);
    // The unreadable request reads as type 0 too: a repeat, which the
    // console counts.
    EXPECT_EQ(out.text(),
              "unhandled control message type 78\n"
              "unhandled control message type 10085\n"
              "unhandled control message type 0\n");
}
