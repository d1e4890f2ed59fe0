// The PortAudio sound-card interface against ALSA null PCMs (see
// portaudio_fixture.h for the devices).

#include <gtest/gtest.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "audio/portaudio_audioif.h"
#include "audio_fixture.h"
#include "portaudio_fixture.h"
#include "bus/clock.h"
#include "bus/log.h"

using namespace audio_test;
using namespace std::chrono_literals;

namespace {

// Lets the test stop the stream under the interface's feet, the way a
// sound card that stops delivering buffers would.
class stallable_audioif : public portaudio_audioif {
public:
    ~stallable_audioif() override {
        if (running.load()) stop();
    }
    void stall() {
        std::lock_guard<std::mutex> guard(mailbox::portaudio_stream_lock);
        for (PaStream* stream : {output_stream, input_stream}) {
            ASSERT_NE(stream, nullptr);
            ASSERT_EQ(Pa_StopStream(stream), paNoError);
        }
    }
    // Only one way: the other stream's callbacks go on.
    void stall_input() {
        std::lock_guard<std::mutex> guard(mailbox::portaudio_stream_lock);
        ASSERT_NE(input_stream, nullptr);
        ASSERT_EQ(Pa_StopStream(input_stream), paNoError);
    }
    // As if the streams had stopped before their first callbacks.
    void forget_callbacks() {
        output_seen = false;
        input_seen = false;
    }
    bool is_open() const { return device_open.load(); }
    // As if the device had been unplugged (or plugged in again).
    void rename_output(const std::string& name) {
        std::lock_guard<std::mutex> guard(device_mutex);
        output_device = name;
    }
    void settle() { ask(SOURCE_GET_DEVICES); }
    bool look() { return await_whole_look(watchdog_passes); }
};

// A stream open on "ulmar_test", with the engine clock held by the test.
class OpenStreamTest : public PortAudioTest {
protected:
    void SetUp() override {
        PortAudioTest::SetUp();
        settings_ = std::make_unique<fake_settings>(
            audio_settings("ulmar_test", "ulmar_test", "25", "25"));
        card_ = std::make_unique<stallable_audioif>();
        card_->settle();
        ASSERT_EQ(card_->open_device(), 0);
        ASSERT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
    }
    void TearDown() override {
        card_.reset();
        settings_.reset();
        PortAudioTest::TearDown();
    }
    // Stops the stream and waits until the watchdog has seen its last
    // callback: the watchdog period runs from the time the test holds.
    void stall() {
        card_->stall();
        ASSERT_TRUE(card_->look()) << "watchdog stuck";
    }

    bus::manual_clock clock_;
    bus::scoped_clock use_clock_{clock_};
    std::unique_ptr<fake_settings> settings_;
    std::unique_ptr<stallable_audioif> card_;
};

// Every queue the interface posts its events on, empty at the start.
bool quiet(std::chrono::milliseconds watch = a_while) {
    return next_event(mailbox::sink_event_modem, watch) == -1 &&
           next_event(mailbox::sink_event_sc, 0ms) == -1 &&
           next_event(mailbox::sink_event_stub, 0ms) == -1;
}

}  // namespace

TEST_F(PortAudioTest, ListsEveryDeviceByIndexWithPlaceholders) {
    bus::set_debug_enabled(true);
    log_lines log;
    portaudio_audioif card;
    const std::list<std::string> outputs = card.get_output_devices();
    const std::list<std::string> inputs = card.get_input_devices();
    ASSERT_EQ(outputs.size(), inputs.size());
    ASSERT_EQ(static_cast<int>(outputs.size()), Pa_GetDeviceCount());

    // Duplex devices are in both lists; the capture-only one is "NO" at its
    // index in the output list.
    const int capture = position_of(inputs, "ulmar_capture");
    ASSERT_GE(capture, 0);
    EXPECT_EQ(*std::next(outputs.begin(), capture), "NO");
    for (const char* duplex : {"ulmar_test", "ulmar_testx", "default"}) {
        EXPECT_GE(position_of(outputs, duplex), 0) << duplex;
        EXPECT_EQ(position_of(outputs, duplex), position_of(inputs, duplex)) << duplex;
    }
    EXPECT_EQ(position_of(inputs, "NI"), -1);

    const std::string count = std::to_string(outputs.size());
    EXPECT_TRUE(log.has("] [INFO] Number of sink devices = " + count + "\n"));
    EXPECT_TRUE(log.has("] [INFO] Number of source devices = " + count + "\n"));
    EXPECT_TRUE(log.has("] [INFO] Found output \"ulmar_test\"\n"));
    EXPECT_TRUE(log.has("] [INFO] Input ulmar_capture\n"));
    EXPECT_TRUE(log.has("portaudio_audioif::get_output_devices():209 Device ulmar_capture not "
                        "output, skipped\n"));
    bus::set_debug_enabled(false);
}

TEST_F(PortAudioTest, ANameMatchesItselfOrAnEntryOneCharacterLongerFirstInIndexOrder) {
    bus::set_debug_enabled(true);
    std::list<std::string> outputs;
    {
        fake_settings settings;
        portaudio_audioif lister;
        outputs = lister.get_output_devices();
    }
    const int test = position_of(outputs, "ulmar_test");
    const int testx = position_of(outputs, "ulmar_testx");

    struct {
        std::string configured;
        int index;  // -1: no match
        int debug_line;
    } const cases[] = {
        // "ulmar_test" is also "ulmar_testx" minus one character: the
        // earlier entry wins, exact or not.
        {"ulmar_test", std::min(test, testx), testx < test ? 284 : 279},
        {"ulmar_testx", testx, 279},
        {"ulmar_tes", test, 284},
        {"ulmar_te", -1, 0},
        {"ulmar_testxy", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        log_lines log;
        fake_settings settings(audio_settings(c.configured, "ulmar_test", "25", "25"));
        stallable_audioif card;
        card.settle();
        EXPECT_EQ(card.open_device(), c.index < 0 ? -1 : 0);
        EXPECT_EQ(card.is_open(), c.index >= 0);
        EXPECT_TRUE(log.has("] [INFO] Sink device number = " + std::to_string(c.index) + "\n"));
        if (c.index >= 0) {
            EXPECT_TRUE(log.has("virtual int portaudio_audioif::open_device():" +
                                std::to_string(c.debug_line) + " found the device index (" +
                                std::to_string(c.index) + ") for " + c.configured + "\n"));
        } else {
            EXPECT_TRUE(log.has("] [ERROR] virtual int portaudio_audioif::open_device():295 No "
                                "such output device: " +
                                c.configured + "\n"));
        }
        card.stop();
    }
    bus::set_debug_enabled(false);
}

TEST_F(PortAudioTest, TheIndexOpenedIsThePositionInTheListPlaceholdersIncluded) {
    // "default" comes after the capture-only device: had the placeholder
    // been left out, the output index would name the capture-only device and
    // the open would fail.
    fake_settings settings(audio_settings("default", "ulmar_capture", "25", "25"));
    stallable_audioif card;
    card.settle();
    EXPECT_EQ(card.open_device(), 0);
    EXPECT_TRUE(card.is_open());
}

TEST_F(PortAudioTest, ASuccessfulOpenPostsAudioIfGoodOnTheStubQueueOnly) {
    fake_settings settings(audio_settings("ulmar_test", "ulmar_test", "25", "25"));
    stallable_audioif card;
    card.settle();
    ASSERT_EQ(card.open_device(), 0);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
    EXPECT_TRUE(quiet());
    // Already open: nothing happens.
    EXPECT_EQ(card.open_device(), 0);
    EXPECT_TRUE(quiet());

    // The stream runs: transmit samples are taken and their playing out is
    // reported.
    const std::vector<float> burst(480, 0.5f);
    ASSERT_EQ(card.write(burst.data(), burst.size(), true), 480);
    int event = next_event(mailbox::sink_event_modem);
    if (event == TX_ACTIVE) event = next_event(mailbox::sink_event_modem);
    EXPECT_EQ(event, TX_COMPLETE);
}

TEST_F(PortAudioTest, UnconfiguredDevicesAreNotOpened) {
    for (const auto& [output, input] : std::vector<std::pair<std::string, std::string>>{
             {"--", "--"}, {"ulmar_test", "--"}, {"--", "ulmar_test"}}) {
        SCOPED_TRACE(output + " / " + input);
        log_lines log;
        fake_settings settings(audio_settings(output, input, "25", "25"));
        stallable_audioif card;
        card.settle();
        EXPECT_EQ(card.open_device(), 0);
        EXPECT_FALSE(card.is_open());
        EXPECT_TRUE(log.has("] [INFO] No valid audio devices set yet.\n"));
        EXPECT_EQ(log.count("Sink device number"), 0u);
        card.stop();
    }
}

TEST_F(PortAudioTest, MissingDevicesGiveTheErrorLines) {
    struct {
        std::string output;
        std::string input;
        std::vector<std::string> lines;
    } const cases[] = {
        {"nowhere",
         "ulmar_test",
         {"] [INFO] Sink device number = -1\n",
          "] [ERROR] virtual int portaudio_audioif::open_device():295 No such output device: "
          "nowhere\n"}},
        {"ulmar_capture",  // has no output channel
         "ulmar_test",
         {"open_device():295 No such output device: ulmar_capture\n"}},
        {"ulmar_test",
         "nothere",
         {"] [INFO] Source device number = -1\n",
          "] [ERROR] virtual int portaudio_audioif::open_device():321 No such input device. "
          "nothere\n"}},
        {"ulmar_test", "Default", {"open_device():321 No such input device. Default\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " / " + c.input);
        log_lines log;
        fake_settings settings(audio_settings(c.output, c.input, "25", "25"));
        stallable_audioif card;
        card.settle();
        EXPECT_EQ(card.open_device(), -1);
        EXPECT_FALSE(card.is_open());
        for (const std::string& line : c.lines) EXPECT_TRUE(log.has(line)) << line;
        EXPECT_TRUE(log.has("] [ERROR] virtual int portaudio_audioif::open_device():378 "
                            "audioif: An error occured while using the portaudio stream\n"));
        EXPECT_TRUE(log.has("open_device():379 Error number: 0\n"));
        EXPECT_TRUE(log.has("open_device():380 Error message: Success\n"));
        // A write meanwhile is refused and reported complete at once.
        const float one = 1.0f;
        EXPECT_EQ(card.write(&one, 1, true), -1);
        EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
        EXPECT_EQ(next_event(mailbox::sink_event_stub, a_while), TX_COMPLETE);  // no GOOD
        card.stop();
        bus::drain(mailbox::sink_event_sc);
    }
}

TEST_F(OpenStreamTest, AStalledStreamIsReportedOnceClosedAndReopenedAtOnce) {
    bus::set_debug_enabled(true);
    log_lines log;
    stall();
    clock_.advance(4990ms);
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(card_->is_open());

    clock_.advance(20ms);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_ERROR);
    EXPECT_TRUE(log.has("] [DEBUG] void portaudio_audioif::timer_work():106 PA callback timeout!\n"));
    EXPECT_TRUE(log.has("] [DEBUG] virtual void portaudio_audioif::close_device():232 DEVICE NOW "
                        "CLOSED\n"));

    // Reopened without the operator; the window and the link controller
    // hear it works again once the new streams have run. No transmission
    // was going on, so no completion either.
    EXPECT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_GOOD);
    EXPECT_TRUE(card_->is_open());
    EXPECT_TRUE(log.has("] [INFO] sound card reopened after an error\n"));
    EXPECT_TRUE(log.has("] [INFO] sound card working again\n"));
    EXPECT_TRUE(quiet());

    // The new streams are watched: their stall is a fault of its own.
    stall();
    clock_.advance(5010ms);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_GOOD);
    bus::set_debug_enabled(false);
}

// A card that cannot be reopened at once (unplugged, its server not back)
// is tried again every two seconds; the log says so once, and the operator
// hears of the fault once however long it lasts.
TEST_F(OpenStreamTest, ACardThatCannotBeReopenedIsTriedAgainQuietlyUntilItOpens) {
    log_lines log;
    card_->rename_output("unplugged");
    stall();
    clock_.advance(5010ms);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_ERROR);
    EXPECT_TRUE(log.has("open_device():295 No such output device: unplugged\n"));
    EXPECT_TRUE(log.has("] [WARNING] void portaudio_audioif::reopen_after_error(bool):"));
    EXPECT_TRUE(log.has("sound card could not be reopened: trying again every 2 s\n"));
    for (int i = 0; i < 3; ++i) {
        clock_.advance(2010ms);
        ASSERT_TRUE(card_->look());
        EXPECT_FALSE(card_->is_open());
    }
    EXPECT_EQ(log.count("No such output device"), 1u);
    EXPECT_EQ(log.count("Sink device number"), 1u);
    EXPECT_EQ(log.count("could not be reopened"), 1u);
    bus::drain(mailbox::sink_event_modem);
    bus::drain(mailbox::sink_event_stub);
    EXPECT_TRUE(quiet());

    // Plugged in again: the next attempt opens it.
    card_->rename_output("ulmar_test");
    clock_.advance(2010ms);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_GOOD);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
    EXPECT_TRUE(card_->is_open());
    EXPECT_TRUE(log.has("] [INFO] sound card reopened after an error\n"));
}

// The operator's own close ends the attempts: the card stays closed until
// the operator opens it, and then the link controller hears it works.
TEST_F(OpenStreamTest, TheOperatorsCloseEndsTheAttemptsToReopen) {
    card_->rename_output("unplugged");
    stall();
    clock_.advance(5010ms);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_ERROR);
    ASSERT_EQ(ask(STREAM_CLOSE_DEVICE).type(), OK);
    card_->rename_output("ulmar_test");
    bus::drain(mailbox::sink_event_modem);
    bus::drain(mailbox::sink_event_stub);
    // With nothing left to watch the watchdog sleeps: no look to wait for.
    for (int i = 0; i < 3; ++i) {
        clock_.advance(2010ms);
        EXPECT_TRUE(quiet());
        EXPECT_FALSE(card_->is_open());
    }

    ASSERT_EQ(card_->open_device(), 0);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_GOOD);
}

TEST_F(OpenStreamTest, AReceiveSideThatStopsIsReportedThoughTheTransmitSideRunsOn) {
    card_->stall_input();
    ASSERT_TRUE(card_->look());
    clock_.advance(4990ms);
    EXPECT_TRUE(quiet());
    clock_.advance(20ms);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), AUDIO_IF_GOOD);
}

TEST_F(OpenStreamTest, AStallDuringATransmissionCompletesItAndTheReopenedCardPlaysTheNext) {
    stall();
    const std::vector<float> burst(4800, 0.5f);
    ASSERT_EQ(card_->write(burst.data(), burst.size(), true), 4800);
    ASSERT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
    clock_.advance(5010ms);

    std::vector<int> seen = {next_event(mailbox::sink_event_modem),
                             next_event(mailbox::sink_event_modem)};
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{TX_COMPLETE, AUDIO_IF_ERROR}));
    // The burst that could not play is not taken for a new transmission.
    EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);

    // The next one plays on the reopened card.
    ASSERT_TRUE(eventually([] { return next_event(mailbox::sink_event_sc, 0ms) == AUDIO_IF_GOOD; }));
    EXPECT_EQ(card_->write(burst.data(), 10, true), 10);
    // Played out, perhaps between two looks of the monitor (then without
    // a TX_ACTIVE).
    EXPECT_TRUE(eventually([] { return next_event(mailbox::sink_event_modem, 0ms) == TX_COMPLETE; }));
}

TEST_F(OpenStreamTest, AStreamThatNeverCalledBackIsClosedThoughItsWatchdogStartedLate) {
    // The watchdog thread may first run after the stream has opened; a
    // second watchdog started now stands for that late start.
    card_->stall();
    card_->forget_callbacks();
    ASSERT_TRUE(card_->look());
    std::atomic<bool> entered{false};
    std::thread late([&] {
        entered = true;
        card_->timer_work();
    });
    // No ASSERT while the extra thread runs: it must be joined.
    EXPECT_TRUE(eventually([&] { return entered.load(); }));
    EXPECT_TRUE(card_->look());
    clock_.advance(5010ms);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), AUDIO_IF_ERROR);
    // Closed, and reopened at once.
    EXPECT_TRUE(eventually([] { return next_event(mailbox::sink_event_sc, 0ms) == AUDIO_IF_GOOD; }));
    card_->stop();
    late.join();
}

TEST_F(OpenStreamTest, AfterARequestedCloseTheWatchdogStaysQuiet) {
    ASSERT_EQ(ask(STREAM_CLOSE_DEVICE).type(), OK);
    EXPECT_FALSE(card_->is_open());
    for (int i = 0; i < 5; ++i) {
        clock_.advance(6s);
        EXPECT_TRUE(quiet());
    }

    // A reopen through the control thread arms the watchdog again.
    ASSERT_EQ(ask(STREAM_OPEN_DEVICE).type(), OK);
    EXPECT_TRUE(card_->is_open());
    EXPECT_EQ(next_event(mailbox::sink_event_stub), AUDIO_IF_GOOD);
    stall();
    clock_.advance(5010ms);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), AUDIO_IF_ERROR);
}

TEST(PortAudioUninitialised, ADeviceCountErrorGivesEmptyListsAndThreeLines) {
    log_lines log;
    portaudio_audioif card;
    EXPECT_TRUE(card.get_output_devices().empty());
    EXPECT_TRUE(card.get_input_devices().empty());
    const std::string n = std::to_string(paNotInitialized);
    const std::string text = Pa_GetErrorText(paNotInitialized);
    const char* out = "portaudio_audioif::get_output_devices():";
    const char* in = "portaudio_audioif::get_input_devices():";
    EXPECT_TRUE(log.has(out + std::string("195 ERROR: Pa_GetDeviceCount returned ") + n + "\n"));
    EXPECT_TRUE(log.has(out + std::string("217 Error number: ") + n + "\n"));
    EXPECT_TRUE(log.has(out + std::string("218 Error message: ") + text + "\n"));
    EXPECT_TRUE(log.has(in + std::string("157 Pa_GetDeviceCount returned ") + n + "\n"));
    EXPECT_TRUE(log.has(in + std::string("180 Error number: ") + n + "\n"));
    EXPECT_TRUE(log.has(in + std::string("181 Error message: ") + text + "\n"));
}
