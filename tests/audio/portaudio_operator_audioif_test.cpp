// The operator's PortAudio stream against ALSA null PCMs (see
// portaudio_fixture.h for the devices).

#include <gtest/gtest.h>
#include <portaudio.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/portaudio_audioif.h"
#include "audio/portaudio_operator_audioif.h"
#include "audio_fixture.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "bus/request.h"
#include "operator_fixture.h"
#include "portaudio_fixture.h"

using namespace audio_test;
using namespace std::chrono_literals;

namespace {

// The real stream with a watchdog that looks every 5 ms instead of every
// second, and a view of the buffers the stream drains.
class test_operator_audioif : public portaudio_operator_audioif {
public:
    test_operator_audioif() : portaudio_operator_audioif(5ms) {}

    // Whether every queued WAV sample has been played.
    bool playback_drained() {
        std::lock_guard<std::mutex> guard(output_mutex);
        return playback_ring.empty();
    }
    bool has_stream() {
        std::lock_guard<std::mutex> guard(device_mutex);
        return output_stream != nullptr && input_stream != nullptr;
    }
    void use(const std::string& output, const std::string& input) {
        set_output_device(output, 8000);
        set_input_device(input, 8000);
    }
    // Plays the part of one callback of each stream without touching the
    // buffers, as the stream threads would at this moment.
    void callback() {
        output_callback(nullptr, nullptr, 0, nullptr, 0, this);
        input_callback(nullptr, nullptr, 0, nullptr, 0, this);
    }
    // Only the loudspeaker's stream goes on.
    void output_callback_only() { output_callback(nullptr, nullptr, 0, nullptr, 0, this); }
    bool look() { return await_whole_look(watchdog_passes); }
};

const std::string open_signature = "virtual int portaudio_operator_audioif::open_device()";

// The three lines of a failed open, for a failure without a PortAudio error.
const std::string failure_lines =
    "portaudio_operator_audioif: An error occured while using the portaudio stream\n"
    "Error number: 0\n"
    "Error message: Success\n";

void ask_operator(MessageType type) {
    static const std::atomic<bool> always{true};
    AudioControlMsg request;
    request.set_type(type);
    const bus::reply reply = bus::request(mailbox::ui_audio_ctrl_lock, mailbox::ui_audio_ctrl_req,
                                          mailbox::ui_audio_ctrl_rep, request.SerializeAsString(),
                                          always);
    AudioControlMsg answer;
    answer.ParseFromString(reply.message);
    EXPECT_EQ(answer.type(), OK);
}

}  // namespace

TEST_F(PortAudioTest, OperatorListsHaveOneEntryPerDeviceIndexWithPlaceholders) {
    test_operator_audioif op;
    console_capture err(true);
    const std::list<std::string> outputs = op.get_output_devices();
    const std::list<std::string> inputs = op.get_input_devices();
    ASSERT_EQ(static_cast<int>(outputs.size()), Pa_GetDeviceCount());
    ASSERT_EQ(inputs.size(), outputs.size());

    const int capture = position_of(inputs, "ulmar_capture");
    ASSERT_GE(capture, 0);
    EXPECT_EQ(*std::next(outputs.begin(), capture), "NO");
    EXPECT_EQ(position_of(outputs, "ulmar_test"), position_of(inputs, "ulmar_test"));
    EXPECT_EQ(position_of(inputs, "NI"), -1);
    EXPECT_EQ(err.count("Output ulmar_test\n"), 1u);
    EXPECT_EQ(err.count("Input ulmar_capture\n"), 1u);
    EXPECT_EQ(err.count("Output ulmar_capture\n"), 0u);
}

// The audio service terminates PortAudio and initialises it again under
// the stream lock (the audio settings page asks for that as it opens): a
// list asked for meanwhile, of either card, is the new one, not an empty
// list from an uninitialised library.
TEST_F(PortAudioTest, DeviceListsAskedDuringARescanWaitForIt) {
    test_operator_audioif op;
    portaudio_audioif card;
    console_capture err(true);
    const std::size_t devices = op.get_output_devices().size();
    ASSERT_GT(devices, 0u);
    const std::vector<std::pair<const char*, std::function<std::list<std::string>()>>> lists = {
        {"operator output", [&] { return op.get_output_devices(); }},
        {"operator input", [&] { return op.get_input_devices(); }},
        {"card output", [&] { return card.get_output_devices(); }},
        {"card input", [&] { return card.get_input_devices(); }}};
    for (const auto& [what, list] : lists) {
        std::list<std::string> listed;
        std::thread asker;
        {
            std::lock_guard<std::mutex> guard(mailbox::portaudio_stream_lock);
            Pa_Terminate();
            asker = std::thread([&listed, &list] { listed = list(); });
            // Long enough for the asker to reach PortAudio while it is down.
            std::this_thread::sleep_for(20ms);
            ASSERT_EQ(Pa_Initialize(), paNoError);
        }
        asker.join();
        EXPECT_EQ(listed.size(), devices) << what;
    }
}

TEST(OperatorDeviceLists, ACountErrorGivesEmptyListsAndThreeLines) {
    // PortAudio not initialised: the device count is an error.
    test_operator_audioif op;
    console_capture err(true);
    EXPECT_TRUE(op.get_output_devices().empty());
    EXPECT_TRUE(op.get_input_devices().empty());
    const std::string lines = "ERROR: Pa_GetDeviceCount returned -10000\n"
                              "Error number: -10000\n"
                              "Error message: PortAudio not initialized\n";
    EXPECT_EQ(err.text(), lines + lines);
}

TEST_F(PortAudioTest, AnOutputOfDashesOrNoneOpensNothing) {
    console_capture out;
    for (const char* output : {"--", "None"}) {
        SCOPED_TRACE(output);
        test_operator_audioif op;
        op.use(output, "ulmar_test");
        EXPECT_EQ(op.open_device(), 0);
        EXPECT_FALSE(op.is_output_open());
        EXPECT_FALSE(op.has_stream());
    }
    // The second is a repeat, which the console counts.
    EXPECT_EQ(out.text(), "No valid audio devices set yet.\n");
}

TEST_F(PortAudioTest, OperatorDevicesAreFoundByNameOrAsPortAudioDefaults) {
    std::list<std::string> outputs;
    std::list<std::string> inputs;
    {
        test_operator_audioif lister;
        console_capture swallowed(true);
        outputs = lister.get_output_devices();
        inputs = lister.get_input_devices();
    }
    const int test = position_of(outputs, "ulmar_test");
    const int testx = position_of(outputs, "ulmar_testx");
    const std::string first_test = std::to_string(std::min(test, testx));
    const std::string capture = std::to_string(position_of(inputs, "ulmar_capture"));

    const std::string found = open_signature + ":";
    struct {
        std::string output;
        std::string input;
        int result;
        std::vector<std::string> lines;  // on standard error
        std::string problem;             // for the operator
    } const cases[] = {
        // One character longer matches; the earlier of the two matches
        // wins.
        {"ulmar_tes", "ulmar_captur", 0,
         {found + "233 found the device index (" + std::to_string(test) + ") for ulmar_tes\n",
          found + "276 found the device index (" + capture + ") for ulmar_captur\n"},
         ""},
        {"ulmar_test", "ulmar_capture", 0,
         {found + "233 found the device index (" + first_test + ") for ulmar_test\n"},
         ""},
        // "Default" is PortAudio's default device: no name search at all
        // (no device is named "Default").
        {"Default", "Default", 0, {}, ""},
        {"ulmar_te", "ulmar_test", -1, {"Error: No such output device: ulmar_te\n", failure_lines},
         "No such output device: ulmar_te"},
        {"ulmar_capture", "ulmar_test", -1,
         {"Error: No such output device: ulmar_capture\n", failure_lines},
         "No such output device: ulmar_capture"},
        {"ulmar_test", "--", -1, {"Error: No such input device. --\n", failure_lines},
         "No such input device: --"},
        {"ulmar_test", "ulmar_testxy", -1,
         {"Error: No such input device. ulmar_testxy\n", failure_lines},
         "No such input device: ulmar_testxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " / " + c.input);
        test_operator_audioif op;
        op.use(c.output, c.input);
        console_capture err(true);
        EXPECT_EQ(op.open_device(), c.result);
        for (const std::string& line : c.lines) EXPECT_EQ(err.count(line), 1u) << line;
        EXPECT_EQ(op.open_problem(), c.problem);
        if (c.output == "Default") {
            EXPECT_EQ(err.count("found the device index"), 0u);
            EXPECT_EQ(err.count("Output "), 0u);
        }
        EXPECT_EQ(op.is_output_open(), c.result == 0);
        EXPECT_EQ(op.has_stream(), c.result == 0);
        EXPECT_EQ(op.close_device(), 0);
    }
}

TEST_F(PortAudioTest, AnOpenThatWorksForgetsTheLastProblem) {
    test_operator_audioif op;
    console_capture swallowed(true);
    op.use("unplugged headset", "ulmar_test");
    ASSERT_EQ(op.open_device(), -1);
    EXPECT_EQ(op.open_problem(), "No such output device: unplugged headset");
    op.use("ulmar_test", "ulmar_test");
    ASSERT_EQ(op.open_device(), 0);
    EXPECT_EQ(op.open_problem(), "");
    EXPECT_EQ(op.close_device(), 0);
}

TEST_F(PortAudioTest, SettingADeviceNameWritesADebugLine) {
    bus::set_debug_enabled(true);
    log_lines log;
    test_operator_audioif op;
    EXPECT_EQ(op.set_output_device("speaker", 8000), 0);
    EXPECT_EQ(op.set_input_device("headset", 8000), 0);
    EXPECT_TRUE(log.has("] [DEBUG] int operator_audioif::set_output_device(const string&, "
                        "int):262 setting output device to speaker\n"));
    EXPECT_TRUE(log.has("] [DEBUG] int operator_audioif::set_input_device(const string&, "
                        "int):270 setting input device to headset\n"));
    bus::set_debug_enabled(false);
}

TEST_F(PortAudioTest, OpeningTwiceAndClosingTwiceAreHarmless) {
    test_operator_audioif op;
    op.use("ulmar_test", "ulmar_test");
    {
        console_capture swallowed(true);
        ASSERT_EQ(op.open_device(), 0);
    }
    console_capture err(true);
    EXPECT_EQ(op.open_device(), 0);
    EXPECT_EQ(err.text(), "device already opened!\n");
    EXPECT_TRUE(op.is_output_open());
    EXPECT_EQ(op.close_device(), 0);
    EXPECT_FALSE(op.is_output_open());
    EXPECT_EQ(op.close_device(), 0);
}

TEST_F(PortAudioTest, TheStreamPlaysQueuedSoundsAndCapturesTheMicrophone) {
    temp_dir files;
    const std::string wav = write_file(files.path() + "/beep.wav",
                                       wav_bytes({}, pcm16(std::vector<int16_t>(8000, 1000))));
    test_operator_audioif op;
    op.use("ulmar_test", "ulmar_test");
    console_capture swallowed(true);
    ASSERT_EQ(op.open_device(), 0);

    op.play(QString::fromStdString(wav));
    EXPECT_TRUE(eventually([&] { return op.playback_drained(); }));

    // The null capture device delivers a constant pattern.
    std::vector<float> mic(320, -1.0f);
    uint32_t count = 320;
    op.read_mic_samples(mic.data(), &count);
    EXPECT_EQ(count, 320u);
    EXPECT_EQ(std::count(mic.begin(), mic.end(), -1.0f), 0);
}

// An open stream on "ulmar_test", debug lines on, the engine clock held by
// the test. The test moves the clock only between two looks of the
// watchdog, and plays the stream's callbacks itself where they matter, so
// nothing depends on when the stream thread or the watchdog get the
// processor.
class WatchdogTest : public PortAudioTest {
protected:
    void SetUp() override {
        PortAudioTest::SetUp();
        bus::set_debug_enabled(true);
        op_ = std::make_unique<test_operator_audioif>();
        op_->use("ulmar_test", "ulmar_test");
        ASSERT_EQ(op_->open_device(), 0);
    }
    void TearDown() override {
        op_.reset();
        bus::set_debug_enabled(false);
        PortAudioTest::TearDown();
    }

    // Moves the clock `step` at a time, `steps` times, with a whole look of
    // the watchdog after each; `callbacks` plays a callback before each step.
    void run_clock(std::chrono::milliseconds step, int steps, bool callbacks) {
        for (int i = 0; i < steps; ++i) {
            if (callbacks) op_->callback();
            clock_.advance(step);
            ASSERT_TRUE(op_->look()) << "watchdog stuck";
        }
    }

    bus::manual_clock clock_;
    bus::scoped_clock use_clock_{clock_};
    console_capture swallowed_{true};
    log_lines log_;
    std::unique_ptr<test_operator_audioif> op_;
};

TEST_F(WatchdogTest, AStreamClosedDirectlyIsReportedOnce) {
    const std::string timeout_line =
        "] [DEBUG] void portaudio_operator_audioif::timer_work():95 PA callback timeout!\n";
    // A running stream keeps the watchdog quiet however far the clock goes.
    run_clock(200ms, 30, true);
    EXPECT_EQ(log_.count("PA callback timeout!"), 0u);

    // The way the user interface closes it: not through the control queue.
    // The stream's last callback came just now.
    op_->close_device();
    op_->callback();
    ASSERT_TRUE(op_->look());
    std::chrono::milliseconds advanced{0};
    while (!log_.has(timeout_line, 0ms) && advanced < 5s) {
        clock_.advance(100ms);
        advanced += 100ms;
        ASSERT_TRUE(op_->look());
    }
    // Reported on the first look strictly after one second without a
    // callback.
    EXPECT_EQ(advanced, 1100ms);
    run_clock(200ms, 30, false);
    EXPECT_EQ(log_.count("PA callback timeout!"), 1u);
}

TEST_F(WatchdogTest, AfterACloseRequestItStaysQuietForGood) {
    ask_operator(UI_STREAM_CLOSE_DEVICE);
    EXPECT_FALSE(op_->is_output_open());
    ask_operator(UI_STREAM_OPEN_DEVICE);
    EXPECT_TRUE(op_->is_output_open());
    EXPECT_TRUE(op_->has_stream());

    op_->close_device();
    run_clock(200ms, 40, false);
    EXPECT_EQ(log_.count("PA callback timeout!"), 0u);
}

// The microphone has a stream of its own: when it stops while the
// loudspeaker plays on, the watchdog says so.
TEST_F(WatchdogTest, AMicrophoneThatStopsIsReportedThoughTheLoudspeakerRunsOn) {
    op_->close_device();
    op_->callback();
    ASSERT_TRUE(op_->look());
    for (int i = 0; i < 11; ++i) {
        op_->output_callback_only();
        clock_.advance(100ms);
        ASSERT_TRUE(op_->look());
    }
    EXPECT_EQ(log_.count("PA callback timeout!"), 1u);
}
