// The sound-card interface on a device driven by the test: sample reads and
// writes, the transmit events, the control requests, the settings and the
// radio events.

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "audio/audioif.h"
#include "audio_fixture.h"
#include "bus/clock.h"
#include "bus/log.h"
#include "console_capture.h"
#include "radio/radio_events.h"

using namespace audio_test;
using namespace std::chrono_literals;

namespace {

struct read_result {
    int count = -99;
    bool muted = false;
    std::vector<float> samples;
    std::vector<double> tags;
};

read_result read_block(dataif& d, int wanted) {
    read_result r;
    r.samples.assign(std::max(wanted, 0), -1.0f);
    r.tags.assign(std::max(wanted, 0), -1.0);
    r.count = wanted;
    r.muted = false;
    d.read(r.samples.data(), r.tags.data(), &r.count, &r.muted);
    return r;
}

void post_cat_event(RadioEventMsgB event) {
    std::string text;
    event.serialize(text);
    mailbox::cat_events_ai.post(text);
}

std::vector<float> ramp(std::size_t n, float start = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
    return v;
}

// Takes everything queued for transmission.
std::vector<sink_entry> take_all(dataif& d) {
    std::vector<sink_entry> out;
    sink_entry e;
    while (d.get_sink_sample(&e.sample, &e.eom)) out.push_back(e);
    return out;
}

// The receive level in force: what a captured 1.0 reads as. Call it before
// any write in a test: once the monitor sees queued transmit samples, the
// receive side is muted until the transmission has played out.
float receive_level(fake_audioif& card) {
    card.pump({1.0f});
    read_result r = read_block(card, 1);
    EXPECT_EQ(r.count, 1);
    return r.count == 1 ? r.samples[0] : -1.0f;
}

// The transmit level in force: what a written 1.0 is queued as.
float transmit_level(fake_audioif& card) {
    const float one = 1.0f;
    float out = -1.0f;
    bool eom;
    EXPECT_EQ(card.write(&one, 1, false), 1);
    EXPECT_TRUE(card.get_sink_sample(&out, &eom));
    return out;
}

// Advances the engine clock in small steps until `work` is done (at most
// `limit` of engine time) and returns how much engine time that took.
template <typename Future>
std::chrono::milliseconds advance_until_ready(bus::manual_clock& clock, Future& work,
                                              std::chrono::milliseconds limit = 5000ms) {
    const bus::time_point start = clock.now();
    while (work.wait_for(1ms) != std::future_status::ready && clock.now() - start < limit)
        clock.advance(5ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
}

}  // namespace

// ------------------------------------------------------------------ read

TEST(AudioRead, WaitsForAFullBlockAndGivesUpAfterOneSecondWithoutNewSamples) {
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.pump_silence(1439);

    auto reader = std::async(std::launch::async, [&] { return read_block(card, 1440); });
    const auto waited = advance_until_ready(clock, reader);
    if (reader.wait_for(0ms) != std::future_status::ready) card.stop();  // never hang
    EXPECT_GE(waited, 1000ms);
    EXPECT_EQ(reader.get().count, 0);

    // One more sample completes the block: delivered at once.
    card.pump_silence(1);
    EXPECT_EQ(read_block(card, 1440).count, 1440);
}

TEST(AudioRead, EachNewBatchRestartsTheOneSecondWait) {
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.pump_silence(100);

    auto reader = std::async(std::launch::async, [&] { return read_block(card, 1440); });
    std::this_thread::sleep_for(a_while);
    clock.advance(900ms);
    EXPECT_EQ(reader.wait_for(a_while), std::future_status::timeout);
    card.pump_silence(100);
    const auto waited = advance_until_ready(clock, reader);
    if (reader.wait_for(0ms) != std::future_status::ready) card.stop();  // never hang
    EXPECT_GE(waited, 1000ms);  // counted from the second batch
    EXPECT_EQ(reader.get().count, 0);
}

TEST(AudioRead, StopWakesABlockedReadWithMinusOne) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    auto reader = std::async(std::launch::async, [&] { return read_block(card, 1440); });
    std::this_thread::sleep_for(a_while);
    card.stop();
    ASSERT_EQ(reader.wait_for(soon), std::future_status::ready);
    EXPECT_EQ(reader.get().count, -1);
}

TEST(AudioRead, ABlockLargerThanTheQueueIsRefusedWithAnErrorLine) {
    log_lines log;
    fake_settings settings(audio_settings());
    fake_audioif card;
    read_result r = read_block(card, 1'048'577);
    EXPECT_EQ(r.count, -1);
    EXPECT_TRUE(log.has("read of 1048577 samples refused"));
    EXPECT_EQ(read_block(card, -5).count, -1);
}

// A reader that falls behind loses samples at the card's rate: each one
// printed a line on standard output whatever debug said, tens of thousands
// a second into the journal.
TEST(AudioRead, SamplesDroppedOnAFullQueueStayOffTheConsoleWithDebugOff) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    bus::set_debug_enabled(false);
    const std::vector<float> block(audioif::source_capacity + 500, 0.25f);
    std::string out;
    {
        test_support::console_capture console;
        ASSERT_EQ(card.put_source_samples(block.data(), 1.0, unsigned(block.size())), 0);
        out = console.text();
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(read_block(card, int(audioif::source_capacity)).count,
              int(audioif::source_capacity));
}

TEST(AudioRead, DeliversSamplesTimesTheLevelWithWholeHertzTags) {
    fake_settings settings(audio_settings());  // input level 50 %
    fake_audioif card;
    ASSERT_EQ(ask(SET_INPUT_LEVEL, 0.5f).type(), OK);

    struct {
        double tag;
        double delivered;
    } const cases[] = {
        {7'102'500.75, 7'102'500.0},
        {14'000'000.0, 14'000'000.0},
        {-1.5, -1.0},
        {0.0, 0.0},
        {3.0e9, 2147483647.0},
        {-3.0e9, -2147483648.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {std::numeric_limits<double>::infinity(), 2147483647.0},
    };
    for (const auto& c : cases) {
        const float samples[2] = {0.25f, -1.0f};
        ASSERT_EQ(card.put_source_samples(samples, c.tag, 2), 0);
        read_result r = read_block(card, 2);
        ASSERT_EQ(r.count, 2);
        EXPECT_FALSE(r.muted);
        EXPECT_FLOAT_EQ(r.samples[0], 0.125f);
        EXPECT_FLOAT_EQ(r.samples[1], -0.5f);
        EXPECT_EQ(r.tags[0], c.delivered) << "tag " << c.tag;
        EXPECT_EQ(r.tags[1], c.delivered) << "tag " << c.tag;
    }
}

TEST(AudioRead, ChannelEventsTagEveryLaterCapturedSample) {
    fake_settings settings(audio_settings());
    fake_audioif card;

    // Until the tag shows, the event is still on its way.
    auto tag_becomes = [&](double hz) {
        return eventually([&] {
            card.pump({0.5f});
            read_result r = read_block(card, 1);
            return r.count == 1 && r.tags[0] == hz;
        });
    };
    post_cat_event(radio::make_channel_event("CH1", "NET", "USB", 7'102'000.0, false));
    ASSERT_TRUE(tag_becomes(7'102'000.0));
    card.pump(ramp(100));
    read_result r = read_block(card, 100);
    ASSERT_EQ(r.count, 100);
    for (double tag : r.tags) EXPECT_EQ(tag, 7'102'000.0);

    post_cat_event(radio::make_channel_event("CH2", "NET", "USB", 10'145'500.9, false));
    ASSERT_TRUE(tag_becomes(10'145'500.0));
}

// ------------------------------------------------------------------ write

TEST(AudioWrite, EndOfMessageMarksOnlyTheLastSampleAndTheLevelIsApplied) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    ASSERT_EQ(ask(SET_OUTPUT_LEVEL, 0.5f).type(), OK);

    EXPECT_EQ(card.write(ramp(10).data(), 10, true), 10);
    EXPECT_EQ(card.write(ramp(3).data(), 3, false), 3);
    EXPECT_EQ(card.write(nullptr, 0, true), 0);

    const std::vector<sink_entry> queued = take_all(card);
    ASSERT_EQ(queued.size(), 13u);
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const float original = i < 10 ? 1.0f + i : 1.0f + (i - 10);
        EXPECT_FLOAT_EQ(queued[i].sample, original * 0.5f) << i;
        EXPECT_EQ(queued[i].eom, i == 9) << i;
    }
    float sample = 7.0f;
    bool eom = true;
    EXPECT_FALSE(card.get_sink_sample(&sample, &eom));
    EXPECT_EQ(sample, 0.0f);
    EXPECT_FALSE(eom);
}

TEST(AudioWrite, TheRingHoldsOneSampleLessThanItsSlotsAndWrapsAround) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.settle();
    const std::size_t capacity = audioif::ring_slots - 1;
    std::vector<float> block(capacity, 1.0f);
    ASSERT_EQ(card.write(block.data(), capacity, false), static_cast<int>(capacity));

    // Full: the next write waits until the sound card takes a sample.
    const float one = 2.0f;
    auto writer = std::async(std::launch::async, [&] { return card.write(&one, 1, true); });
    EXPECT_EQ(writer.wait_for(a_while), std::future_status::timeout);
    card.pump_silence(1);
    ASSERT_EQ(writer.wait_for(soon), std::future_status::ready);
    EXPECT_EQ(writer.get(), 1);

    std::vector<float> played = card.pump_silence(capacity);
    EXPECT_FLOAT_EQ(played.back(), 2.0f * 0.5f);
    float s;
    bool eom;
    EXPECT_FALSE(card.get_sink_sample(&s, &eom));
}

TEST(AudioWrite, OnAClosedDeviceReturnsMinusOneAndCompletesWithoutActive) {
    fake_settings settings(audio_settings());
    fake_audioif card(false);
    EXPECT_EQ(card.write(ramp(10).data(), 10, true), -1);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), TX_COMPLETE);
    EXPECT_EQ(next_event(mailbox::sink_event_sc), TX_COMPLETE);
    EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);
    EXPECT_TRUE(take_all(card).empty());
}

TEST(AudioWrite, AContinuingWriteJoinsAPlayingTransmissionButNotOneReportedPlayedOut) {
    fake_settings settings(audio_settings("speaker B", "mic A", "100", "100"));
    fake_audioif card;
    // Nothing written yet: there is no transmission to continue.
    EXPECT_EQ(card.write_continuing(ramp(4).data(), 4, false), dataif::played_out);
    ASSERT_EQ(card.write(ramp(4).data(), 4, false), 4);
    EXPECT_EQ(card.pump_silence(2).size(), 2u);
    // Two samples still to play: the next burst joins them.
    EXPECT_EQ(card.write_continuing(ramp(3).data(), 3, true), 3);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
    card.pump_silence(6);
    // Played out within that buffer: reported, and nothing more joins it.
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    EXPECT_EQ(card.write_continuing(ramp(3).data(), 3, false), dataif::played_out);
    card.pump_silence(4);
    EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);
    // A plain write starts the next transmission, which may be continued.
    ASSERT_EQ(card.write(ramp(2).data(), 2, false), 2);
    EXPECT_EQ(card.write_continuing(ramp(2).data(), 2, true), 2);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
}

// A driver that takes a burst's end mark and reports it while the next
// burst, written to continue the same keyed transmission, is already
// queued: the transmission is not over, so nothing tells the modem to
// unkey until the next burst's own end is played.
TEST(AudioWrite, AnEndReportedWhileTheNextBurstIsQueuedDoesNotCompleteTheTransmission) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    auto take = [&card](std::size_t n) {
        float s;
        bool eom = false;
        for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(card.get_sink_sample(&s, &eom));
        return eom;
    };
    ASSERT_EQ(card.write(ramp(4).data(), 4, true), 4);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
    EXPECT_TRUE(take(4));
    ASSERT_EQ(card.write_continuing(ramp(3).data(), 3, true), 3);
    card.set_underrun();
    EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);
    EXPECT_EQ(card.write_continuing(ramp(2).data(), 2, true), 2);

    EXPECT_TRUE(take(3));
    EXPECT_TRUE(take(2));
    card.set_underrun();
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    EXPECT_EQ(card.write_continuing(ramp(2).data(), 2, false), dataif::played_out);
}

// The card plays out everything queued while a continuing write waits for
// room halfway through its samples: the transmission it joined is over and
// the modem unkeys, so the rest must not be queued behind it.
TEST(AudioWrite, AContinuingWriteStopsWhereTheCardPlayedOutTheTransmission) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.settle();
    const std::size_t capacity = audioif::ring_slots - 1;
    const std::vector<float> start(capacity - 10, 0.5f);
    ASSERT_EQ(card.write(start.data(), start.size(), false), static_cast<int>(start.size()));
    const std::vector<float> more(60, 0.25f);
    auto writer = std::async(std::launch::async,
                             [&] { return card.write_continuing(more.data(), more.size(), true); });
    // Ten samples in, the writer waits for room.
    EXPECT_EQ(writer.wait_for(3 * a_while), std::future_status::timeout);
    card.pump_silence(capacity + 100);
    ASSERT_EQ(writer.wait_for(soon), std::future_status::ready);
    EXPECT_EQ(writer.get(), dataif::played_out);
    float s;
    bool eom;
    EXPECT_FALSE(card.get_sink_sample(&s, &eom));
}

// A sound card that takes samples while a burst is still being written
// must never find the ring empty partway through the write: that reads as
// the end of the transmission, the modem unkeys, and the rest of the burst
// would play without PTT. Each write is queued whole before the card can
// take any of it.
TEST(AudioWrite, ACardTakingSamplesDuringAWriteNeverRunsDryInsideIt) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.settle();
    const std::vector<float> burst(200'000, 0.5f);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> go{false};
        auto writer = std::async(std::launch::async, [&] {
            while (!go.load()) {
            }
            return card.write(burst.data(), burst.size(), true);
        });
        // Like a driver: samples as they come, the end reported where the
        // ring first runs dry once the burst has started.
        std::size_t taken = 0;
        go = true;
        for (;;) {
            float s;
            bool eom;
            if (card.get_sink_sample(&s, &eom)) {
                ++taken;
            } else if (taken > 0) {
                break;
            }
        }
        ASSERT_EQ(writer.wait_for(soon), std::future_status::ready);
        EXPECT_EQ(writer.get(), static_cast<int>(burst.size()));
        EXPECT_EQ(taken, burst.size());
        card.set_underrun();
        EXPECT_TRUE(take_all(card).empty());
        int event;
        do {
            event = next_event(mailbox::sink_event_modem);
        } while (event == TX_ACTIVE);
        EXPECT_EQ(event, TX_COMPLETE);
    }
}

namespace {

// Fills the ring during a transmission and starts a write of `count` more
// samples, which waits for room.
std::future<int> blocked_write(fake_audioif& card, std::size_t count) {
    static const std::vector<float> block(audioif::ring_slots - 1, 0.5f);
    EXPECT_EQ(card.write(block.data(), block.size(), false), static_cast<int>(block.size()));
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
    std::atomic<bool> started{false};
    auto writer = std::async(std::launch::async, [&card, &started, count] {
        started = true;
        return card.write(block.data(), count, true);
    });
    // Long enough after the writer thread runs for it to be waiting for room.
    EXPECT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_EQ(writer.wait_for(3 * a_while), std::future_status::timeout);
    return writer;
}

}  // namespace

TEST(AudioWrite, AWriteWaitingOnAFullRingGivesUpWhenTheDeviceCloses) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    auto writer = blocked_write(card, 100);
    ASSERT_EQ(ask(STREAM_CLOSE_DEVICE).type(), OK);
    ASSERT_EQ(writer.wait_for(soon), std::future_status::ready);
    EXPECT_EQ(writer.get(), -1);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    EXPECT_TRUE(take_all(card).empty());
}

TEST(AudioWrite, TxAbortEmptiesTheRingEndsTheWriteAndCompletes) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    auto writer = blocked_write(card, 9600);
    EXPECT_EQ(ask(SINK_TX_ABORT).type(), OK);
    ASSERT_EQ(writer.wait_for(soon), std::future_status::ready);
    EXPECT_EQ(writer.get(), dataif::aborted);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    EXPECT_TRUE(take_all(card).empty());

    // The next request goes through as usual.
    card.start_request();
    const std::vector<float> burst(10, 0.5f);
    EXPECT_EQ(card.write(burst.data(), burst.size(), true), 10);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
}

// The modem keys for a burst, the abort comes before its first write (or
// between two blocks), and the TX_COMPLETE it brings has the modem release
// PTT: whatever the aborted request still writes, a block keyed afresh
// included, must not reach the air, and the end is reported once.
TEST(AudioWrite, AnAbortRefusesTheRestOfTheRequestUntilTheNextStarts) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.settle();
    const std::vector<float> block(480, 0.5f);
    struct abort_case {
        const char* name;
        bool playing;  // a first block is queued when the abort comes
    };
    for (const abort_case& c : {abort_case{"keyed, nothing written yet", false},
                                abort_case{"between two blocks", true}}) {
        SCOPED_TRACE(c.name);
        card.start_request();
        if (c.playing) {
            ASSERT_EQ(card.write(block.data(), block.size(), false), 480);
            ASSERT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
            card.pump_silence(100);
        }
        EXPECT_EQ(ask(SINK_TX_ABORT).type(), OK);
        EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
        EXPECT_EQ(card.write_continuing(block.data(), block.size(), false), dataif::aborted);
        EXPECT_EQ(card.write(block.data(), block.size(), true), dataif::aborted);
        // Aborted again (the host, then the modem): reported once.
        card.abort_request();
        EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);
        EXPECT_TRUE(card.pump_silence(600) == std::vector<float>(600, 0.0f));
        card.set_underrun();
        EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);
    }
    card.start_request();
    EXPECT_EQ(card.write(block.data(), block.size(), true), 480);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
}

// ------------------------------------------------------------------ transmit events

// Each end report carries the number its writer gave the transmission, so
// that a report that reaches the modem late cannot be taken for the end of
// the transmission written since. A write continuing a transmission keeps
// its number; the number holds from the write's first queued sample. A
// transmission the closed card refused is reported so: nothing of it went
// on the air; one whose queued rest an abort dropped is reported cut short
// (a data message's client must not hear it went out).
TEST(AudioEvents, AnEndReportCarriesTheNumberOfTheTransmissionThatEndedAndHowItEnded) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.settle();
    auto ended = [](uint64_t number, bool refused = false, bool aborted = false) {
        AudioControlMsg e;
        do {
            e = next_event_msg(mailbox::sink_event_modem);
        } while (e.type() == TX_ACTIVE);
        EXPECT_EQ(e.type(), TX_COMPLETE);
        EXPECT_EQ(e.transmission(), number);
        EXPECT_EQ(e.refused(), refused) << "transmission " << number;
        EXPECT_EQ(e.aborted(), aborted) << "transmission " << number;
    };
    card.number_transmission(7);
    ASSERT_EQ(card.write(ramp(10).data(), 10, false), 10);
    ASSERT_EQ(card.write_continuing(ramp(10).data(), 10, true), 10);
    card.pump_silence(30);
    ended(7);

    // Ended by an abort, then the next transmission written before the
    // report is taken: the report still names the one that ended.
    card.number_transmission(8);
    ASSERT_EQ(card.write(ramp(10).data(), 10, false), 10);
    card.abort_request();
    card.start_request();
    card.number_transmission(9);
    ASSERT_EQ(card.write(ramp(10).data(), 10, true), 10);
    ended(8, false, true);
    card.pump_silence(30);
    ended(9);

    // Refused on a closed device: the number of the transmission it ended.
    card.number_transmission(10);
    ASSERT_EQ(ask(STREAM_CLOSE_DEVICE).type(), OK);
    EXPECT_EQ(card.write(ramp(10).data(), 10, true), -1);
    ended(9, true);

    // Opened again: the next transmission plays, and is not refused.
    ASSERT_EQ(ask(STREAM_OPEN_DEVICE).type(), OK);
    card.number_transmission(11);
    ASSERT_EQ(card.write(ramp(10).data(), 10, true), 10);
    card.pump_silence(30);
    ended(11);

    // An abort after the transmission played out drops nothing of it.
    card.abort_request();
    ended(11);
}

TEST(AudioEvents, ABurstIsReportedActiveThenCompleteOnAllThreeQueues) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    card.settle();
    // The idle stream after start-up reports nothing: a pending completion
    // would come out before the TX_ACTIVE below.
    for (int i = 0; i < 20; ++i) card.pump_silence(64);
    std::this_thread::sleep_for(a_while);

    ASSERT_EQ(card.write(ramp(100).data(), 100, true), 100);
    for (mailbox::mailbox* box :
         {&mailbox::sink_event_modem, &mailbox::sink_event_stub, &mailbox::sink_event_sc})
        EXPECT_EQ(next_event(*box), TX_ACTIVE) << box->name();

    const std::vector<float> played = card.pump_silence(128);
    EXPECT_FLOAT_EQ(played[99], 100.0f * 0.5f);
    EXPECT_EQ(played[100], 0.0f);
    for (mailbox::mailbox* box :
         {&mailbox::sink_event_modem, &mailbox::sink_event_stub, &mailbox::sink_event_sc})
        EXPECT_EQ(next_event(*box), TX_COMPLETE) << box->name();

    // Played out once: further empty buffers report nothing more.
    card.pump_silence(64);
    EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);
}

TEST(AudioEvents, ReceiveIsMutedWhileTransmittingAndRestoredAfter) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    ASSERT_EQ(ask(SET_INPUT_LEVEL, 0.5f).type(), OK);

    ASSERT_EQ(card.write(ramp(64).data(), 64, true), 64);
    ASSERT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
    card.pump(std::vector<float>(64, 0.8f));  // plays the burst, captures 0.8
    read_result during = read_block(card, 64);
    ASSERT_EQ(during.count, 64);
    EXPECT_TRUE(during.muted);
    for (float s : during.samples) EXPECT_EQ(s, 0.0f);

    card.pump_silence(64);  // finds the ring empty
    ASSERT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    card.pump(std::vector<float>(64, 0.8f));
    read_result after = read_block(card, 128);
    ASSERT_EQ(after.count, 128);
    EXPECT_FALSE(after.muted);
    EXPECT_FLOAT_EQ(after.samples[127], 0.4f);
}

// ------------------------------------------------------------------ radio events

TEST(AudioRadioEvents, PttErrorCompletesOnceAndRefusesTheRestOfTheRequest) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    ASSERT_EQ(card.write(ramp(500).data(), 500, false), 500);
    ASSERT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);

    post_cat_event(radio::make_ptt_error_event("PTT failed"));
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), TX_ACTIVE);
    EXPECT_EQ(next_event(mailbox::sink_event_stub), TX_COMPLETE);
    // Emptied before the completion was posted.
    EXPECT_TRUE(take_all(card).empty());

    // The request's trailing silence is refused, and nothing completes a
    // second time.
    std::vector<float> silence(9600, 0.0f);
    EXPECT_EQ(card.write(silence.data(), silence.size(), true), dataif::aborted);
    card.pump_silence(9600 + 64);
    card.set_underrun();
    EXPECT_EQ(next_event(mailbox::sink_event_modem, a_while), -1);

    // The next request is played and completes.
    card.start_request();
    ASSERT_EQ(card.write(silence.data(), silence.size(), true), 9600);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_ACTIVE);
    card.pump_silence(9600 + 64);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);
}

TEST(AudioRadioEvents, BadAndUnknownEventsAreLoggedAndSkipped) {
    log_lines log;
    fake_settings settings(audio_settings());
    fake_audioif card;
    mailbox::cat_events_ai.post("not json at all");
    mailbox::cat_events_ai.post("[1,2,3]");
    mailbox::cat_events_ai.post(R"({"type":"744","frequency":5})");
    mailbox::cat_events_ai.post(R"({"type":999})");
    for (int ignored : {1, 3, 745, 746, 747, 748, 749, 750, 751, 752, 756, 760, 761})
        mailbox::cat_events_ai.post("{\"type\":" + std::to_string(ignored) + "}");
    // The thread carries on: a later channel event still counts.
    post_cat_event(radio::make_channel_event("CH1", "NET", "USB", 3'500'000.0, false));

    ASSERT_TRUE(eventually([&] {
        card.pump({0.1f});
        read_result r = read_block(card, 1);
        return r.count == 1 && r.tags[0] == 3'500'000.0;
    }));
    EXPECT_EQ(log.count("void audioif::cat_events():377 failed to deserialize_json"), 3u);
    EXPECT_EQ(log.count("[ERROR] void audioif::cat_events():413 unhandled cat event 999"), 1u);
    EXPECT_EQ(log.count("unhandled cat event"), 1u);
}

// ------------------------------------------------------------------ control requests

TEST(AudioControl, DeviceListsAreAppendedAfterTheNamesTheRequestHeld) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    for (MessageType type : {SINK_GET_DEVICES, SOURCE_GET_DEVICES}) {
        AudioControlMsg request;
        request.set_type(type);
        request.add_devices("already here");
        AudioControlMsg reply = ask(request);
        EXPECT_EQ(reply.type(), DEVICE_LIST);
        ASSERT_EQ(reply.devices_size(), 3);
        EXPECT_EQ(reply.devices(0), "already here");
        if (type == SINK_GET_DEVICES) {
            EXPECT_EQ(reply.devices(1), "NO");
            EXPECT_EQ(reply.devices(2), "speaker B");
        } else {
            EXPECT_EQ(reply.devices(1), "mic A");
            EXPECT_EQ(reply.devices(2), "NI");
        }
    }
}

TEST(AudioControl, ALevelThatIsNotAFiniteGainIsRefusedAndChangesNothing) {
    fake_settings settings(audio_settings());
    fake_audioif card;
    ASSERT_EQ(ask(SET_INPUT_LEVEL, 0.25f).type(), OK);
    ASSERT_EQ(ask(SET_OUTPUT_LEVEL, 0.75f).type(), OK);
    ASSERT_EQ(receive_level(card), 0.25f);

    for (MessageType type : {SET_OUTPUT_LEVEL, SET_INPUT_LEVEL}) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -1.0f}) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(bad));
            EXPECT_EQ(ask(type, bad).type(), ERR);
        }
    }
    EXPECT_EQ(receive_level(card), 0.25f);  // before any write: see receive_level
    // A transmission's samples are what they would have been before.
    const std::vector<float> burst = ramp(8);
    ASSERT_EQ(card.write(burst.data(), burst.size(), true), 8);
    const std::vector<sink_entry> queued = take_all(card);
    ASSERT_EQ(queued.size(), 8u);
    for (std::size_t i = 0; i < queued.size(); ++i) {
        EXPECT_TRUE(std::isfinite(queued[i].sample)) << i;
        EXPECT_EQ(queued[i].sample, burst[i] * 0.75f) << i;
    }
}

TEST(AudioControl, OpenCloseAndLevelRequestsActOnTheDevice) {
    fake_settings settings(audio_settings("speaker B", "mic A", "30", "40"));
    fake_audioif card;

    EXPECT_EQ(ask(STREAM_CLOSE_DEVICE).type(), OK);
    EXPECT_FALSE(card.is_open());
    EXPECT_EQ(card.write(ramp(4).data(), 4, false), -1);
    EXPECT_EQ(next_event(mailbox::sink_event_modem), TX_COMPLETE);

    const int opens = card.opens;
    const int closes = card.closes;
    EXPECT_EQ(ask(STREAM_OPEN_DEVICE).type(), OK);
    EXPECT_EQ(card.opens, opens + 1);
    EXPECT_EQ(card.closes, closes + 1);  // closed before the reopen
    EXPECT_TRUE(card.is_open());

    // The reopen reloaded the stored levels (40 % in, 30 % out), and level
    // requests override them at once.
    EXPECT_FLOAT_EQ(receive_level(card), 0.4f);
    EXPECT_EQ(ask(SET_INPUT_LEVEL, 0.2f).type(), OK);
    EXPECT_FLOAT_EQ(receive_level(card), 0.2f);
    EXPECT_FLOAT_EQ(transmit_level(card), 0.3f);
    EXPECT_EQ(ask(SET_OUTPUT_LEVEL, 0.9f).type(), OK);
    EXPECT_FLOAT_EQ(transmit_level(card), 0.9f);
}

TEST(AudioControl, UnhandledKindsAreAnsweredErrWithTheWarningLine) {
    log_lines log;
    fake_settings settings(audio_settings());
    fake_audioif card;
    for (MessageType type : {TX_ABORT, DEVICE_LIST, AUDIO_IF_RESCAN, EMPTY})
        EXPECT_EQ(ask(type).type(), ERR) << type;
    // Bytes that are no AudioControlMsg read as kind 0.
    const std::atomic<bool> running{true};
    bus::reply reply = bus::request(mailbox::audio_ctrl_lock, mailbox::audio_ctrl_req,
                                    mailbox::audio_ctrl_rep, "\xff\xff\xff", running);
    AudioControlMsg answer;
    ASSERT_TRUE(answer.ParseFromString(reply.message));
    EXPECT_EQ(answer.type(), ERR);

    EXPECT_TRUE(log.has("] [WARNING] void audioif::control():350 unhandled control message type 76\n"));
    EXPECT_TRUE(log.has("unhandled control message type 72\n"));
    EXPECT_TRUE(log.has("unhandled control message type 10085\n"));
    EXPECT_EQ(log.count("unhandled control message type 0\n"), 2u);
}

TEST(AudioControl, ShutdownClosesAndEndsTheThreadsOnTheirOwn) {
    fake_settings settings(audio_settings());
    auto card = std::make_unique<fake_audioif>();
    EXPECT_EQ(ask(SHUTDOWN).type(), OK);
    EXPECT_FALSE(card->is_open());
    EXPECT_FALSE(card->is_running());
    card->pump({0.5f});
    EXPECT_EQ(read_block(*card, 1).count, -1);
    card.reset();  // joins the threads without hanging
}

// ------------------------------------------------------------------ settings

TEST(AudioSettings, LevelsAreStoredPercentagesAndBadValuesLoadAsZero) {
    struct {
        const char* stored;
        float level;  // as loaded; -1: refused as not a number
    } const cases[] = {
        {"50", 0.5f}, {"25", 0.25f}, {" 40", 0.4f}, {"+10", 0.1f},   {"12abc", 0.12f},
        {"abc", -1},  {"", -1},      {"1e99", -1},  {"inf", -1},     {"nan", -1},
        {"-1e40", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        log_lines log;
        fake_settings settings(audio_settings("speaker B", "mic A", c.stored, c.stored));
        fake_audioif card;
        EXPECT_EQ(card.load_config(), 0);
        const float expected = c.level < 0 ? 0.0f : c.level;
        EXPECT_FLOAT_EQ(receive_level(card), expected);
        EXPECT_FLOAT_EQ(transmit_level(card), expected);
        const bool refused = c.level < 0;
        EXPECT_EQ(log.count("virtual int audioif::load_config():242 Invalid audioOutputLevel "
                            "config value: stof\n") > 0,
                  refused);
        EXPECT_EQ(log.count("virtual int audioif::load_config():261 Invalid audioInputLevel "
                            "config value: stof\n") > 0,
                  refused);
        card.stop();
    }
}

TEST(AudioSettings, DebugLinesShowTheLoadedLevels) {
    bus::set_debug_enabled(true);
    log_lines log;
    fake_settings settings(audio_settings("speaker B", "mic A", "50", "25"));
    fake_audioif card;
    card.load_config();
    EXPECT_TRUE(log.has("] [DEBUG] virtual int audioif::load_config():240 Sink level set to 0.5\n"));
    EXPECT_TRUE(log.has("] [DEBUG] virtual int audioif::load_config():259 Source level set to 0.25\n"));
    bus::set_debug_enabled(false);
}

TEST(AudioSettings, RefusedSettingsFallBackToDefaultAndZero) {
    log_lines log;
    fake_settings settings(
        {}, {"audioOutputDevice", "audioOutputLevel", "audioInputDevice", "audioInputLevel"});
    fake_audioif card;
    EXPECT_EQ(card.load_config(), 0);
    const char* expected[] = {
        "int audioif::get_setting(const string&, string&):516 ERROR: unexpected response: 1, "
        "failed to load audioOutputDevice\n",
        "virtual int audioif::load_config():229 audioOutputDevice not set, using Default\n",
        "virtual int audioif::load_config():234 audioOutputLevel not set, using 0\n",
        "virtual int audioif::load_config():247 audioInputDevice not set, using Default\n",
        "virtual int audioif::load_config():252 audioInputLevel not set, using 0\n",
    };
    for (const char* line : expected) EXPECT_TRUE(log.has(line)) << line;
    // The STREAM_OPEN_DEVICE reply does not carry the failure.
    EXPECT_EQ(ask(STREAM_OPEN_DEVICE).type(), OK);
}

TEST(AudioSettings, AStaleSettingsReplyIsNotTakenForTheAnswer) {
    fake_settings settings(audio_settings("speaker B", "mic A", "50", "50"));
    fake_audioif card;
    card.settle();  // no request of the control thread in flight
    SettingsDbCtrlMsg stale;
    stale.set_type(OK);
    stale.set_config_value("99");
    mailbox::settingsdb_ctrl_rep.post(stale.SerializeAsString());
    std::string value;
    ASSERT_EQ(card.get_setting("audioOutputLevel", value), 0);
    EXPECT_EQ(value, "50");
}

TEST(AudioLifecycle, StopEndsEveryThreadEvenWhileTheSettingsStoreIsSilent) {
    // No settings store: the control thread is left waiting for its first
    // answer, and stop must still return.
    auto card = std::make_unique<fake_audioif>();
    std::this_thread::sleep_for(a_while);
    auto stopping = std::async(std::launch::async, [&] { card->stop(); });
    EXPECT_EQ(stopping.wait_for(soon), std::future_status::ready);
    card.reset();
}
