// Soundings over two days of simulated time: two networks sounding every
// 30 minutes while calls heard, aborts, radio and keying faults, stuck
// transmissions, scan cycles that cannot pause and queued poll calls cut
// into their rounds at random (seeded) times. Every network keeps sounding
// on schedule, and nothing is left running that should not be.
#include <array>
#include <filesystem>
#include <map>
#include <random>

#include "handler_rig.h"

namespace lc_test {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr auto kInterval = minutes(30);
// The longest wait for a network's next sounding, counted from its last
// sounding or the last interruption since, whichever is later: a round cut
// short by a call or a scan cycle is taken up again after at most 10
// minutes, any other starts the interval afresh; a whole round (listens,
// scan cycles, a call that holds it back) takes a few minutes.
constexpr auto kLongestGap = kInterval + minutes(10) + minutes(5);

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

enum Cut : int {
    kCallHeard,
    kAbort,
    kRadioError,
    kKeyingError,
    kStuckBurst,
    kCycleWithoutPause,
    kQueuedPollCall,
    kCutKinds,
};

class SoundingLongRunTest : public HandlerTest {
protected:
    void configure() override {
        db.networks({db_net("NET1", 6, "A,B", 30), db_net("AQC1", 5, "A,Q", 30)});
        db.set({{"EnableSounding", "1"}});
    }

    bool in_round() {
        const int32_t s = A::state_(lc());
        return s == S::eSTATE_ALE_SOUND_LBT || s == S::eSTATE_ALE_SOUND_TX ||
               s == S::eSTATE_ALE_SOUND_SCAN_WAIT;
    }

    void cut(int kind) {
        switch (kind) {
            case kCallHeard: {
                DecoderMsg d;
                d.set_type(DEC_DECODER_CALL_DETECT_EVENT);
                d.set_call_type("TO");
                d.set_frequency(7102000);
                receive(d);
                break;
            }
            case kAbort:
                A::tx_abort(lc());
                break;
            case kRadioError:
                A::cat_events(lc(), json(radio::make_text_event(RADIO_IF_ERROR, "gone")));
                break;
            case kKeyingError:
                A::cat_events(lc(), json(radio::make_ptt_error_event("PTT")));
                break;
            case kQueuedPollCall: {
                // As a poll with answers leaves it: the call waits in the
                // controller's own queue and holds soundings back.
                A::lqa_poll_call_queued_(lc()) = true;
                auto call = request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"B"});
                mailbox::selcallcontroller_txmsg_intern.post(call.SerializeAsString());
                break;
            }
            default:
                break;
        }
    }
};

TEST_F(SoundingLongRunTest, TwoNetworksKeepSoundingThroughTwoDaysOfInterruptions) {
    bus::set_debug_enabled(false);
    bus::set_extra_debug_enabled(false);
    std::mt19937 rng(105);
    auto h = hooks();
    h.random = [&rng] { return static_cast<uint32_t>(rng() & 0x7fffffffu); };
    linkcontroller::option_map options;
    controller = std::make_unique<linkcontroller>(options, h);
    ASSERT_TRUE(A::run_startup(lc()));
    radio.scanning = true;
    A::cat_events(lc(), json(radio::make_user_scan_mode_event(true)));
    settle();
    const size_t threads = thread_count();

    const bus::time_point start = bus::now();
    const bus::time_point end = start + hours(48);
    // What the modem and the radio answer, and when.
    std::multimap<bus::time_point, std::function<void()>> world;
    bool stuck_burst = false;
    bool cycle_without_pause = false;
    int armed = -1;
    bus::time_point next_cut = start + minutes(20);
    std::array<int, kCutKinds> cuts_made{};
    std::map<std::string, std::vector<bus::time_point>> sounded;
    std::vector<bus::time_point> interrupted;

    const auto run_until = [&](bus::time_point stop, bool cutting) {
        for (int passes = 0; bus::now() < stop; ++passes) {
            ASSERT_LT(passes, 1'000'000) << "the loop does not move on";
            bus::time_point next = std::min(A::next_deadline(lc()), stop);
            if (!world.empty()) next = std::min(next, world.begin()->first);
            if (cutting) next = std::min(next, next_cut);
            if (next > bus::now()) clock.set(next);

            while (!world.empty() && world.begin()->first <= bus::now()) {
                auto act = std::move(world.begin()->second);
                world.erase(world.begin());
                act();
            }
            if (cutting && bus::now() >= next_cut) {
                armed = static_cast<int>(rng() % kCutKinds);
                next_cut = bus::now() + minutes(20 + rng() % 70);
            }
            if (armed == kStuckBurst) stuck_burst = true;
            if (armed == kCycleWithoutPause) cycle_without_pause = true;
            if (armed == kStuckBurst || armed == kCycleWithoutPause) {
                ++cuts_made[armed];
                armed = -1;
            } else if (armed == kQueuedPollCall || (armed >= 0 && in_round())) {
                // Somewhere inside the round, not always at its start.
                const int kind = armed;
                armed = -1;
                world.emplace(bus::now() + milliseconds(rng() % 8000),
                              [this, kind, &cuts_made, &interrupted] {
                    ++cuts_made[kind];
                    interrupted.push_back(bus::now());
                    cut(kind);
                });
            }

            do {
                pass();
            } while (A::pass_again_(lc()));

            for (const EncoderMsg& burst : encoded()) {
                if (burst.subtype() == EncoderMsg::MIL_STD_188_141A_SOUND) {
                    sounded[burst.from_address()].push_back(bus::now());
                }
                if (stuck_burst) {
                    // Never reported sent: the transmit watchdog ends it.
                    stuck_burst = false;
                    interrupted.push_back(bus::now() + milliseconds(A::tx_timeout_ms_(lc())));
                    continue;
                }
                world.emplace(bus::now() + seconds(2), [this] { tx_complete(); });
            }
            for (int kind : radio.kinds()) {
                if (kind != START_SCAN_CYCLE) continue;
                world.emplace(bus::now() + seconds(4), [this, &cycle_without_pause, &interrupted] {
                    if (cycle_without_pause) {
                        radio.refuse(SCAN_PAUSE);
                        interrupted.push_back(bus::now());
                    }
                    A::cat_events(lc(), json(radio::make_cycle_complete_event()));
                    radio.allow(SCAN_PAUSE);
                    cycle_without_pause = false;
                });
            }
            radio.clear();
            events();
            replies();
            modem_events();
            log.clear();
        }
    };

    run_until(end, true);
    // The last interruptions settle; nothing new cuts in.
    run_until(end + hours(1), false);

    for (int kind = 0; kind < kCutKinds; ++kind) {
        EXPECT_GT(cuts_made[kind], 0) << "interruption " << kind << " never made";
    }
    // The wait before `next` counts from `last` or the last interruption
    // between the two.
    const auto waited = [&](bus::time_point last, bus::time_point next) {
        for (const bus::time_point cut : interrupted) {
            if (cut > last && cut < next) last = cut;
        }
        return next - last;
    };
    for (const char* own : {"OWN", "AQ"}) {
        SCOPED_TRACE(own);
        std::vector<bus::time_point> times = sounded[own];
        ASSERT_FALSE(times.empty());
        times.insert(times.begin(), start);
        times.push_back(end + hours(1));
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_LE(waited(times[i - 1], times[i]), kLongestGap)
                << "no sounding for "
                << std::chrono::duration_cast<minutes>(times[i] - times[i - 1]).count()
                << " min after minute "
                << std::chrono::duration_cast<minutes>(times[i - 1] - start).count();
        }
        // At most one round per interval and two channels per round.
        EXPECT_LE(times.size(), 2u * (49 * 2 + 2) + 2);
    }

    // Nothing left running: no thread, no transmit or listen timer outside
    // a round, and each network either scheduled or its round pending.
    EXPECT_EQ(thread_count(), threads);
    if (A::state_(lc()) == S::eSTATE_IDLE) {
        for (TimerMs* t : {&A::tx_timer_(lc()), &A::call_response_timer_(lc()),
                           &A::ack_timer_(lc()), &A::link_activity_timer_(lc())}) {
            EXPECT_TRUE(t->is_stopped());
        }
        for (auto& n : A::networks_(lc())) {
            SCOPED_TRACE(n.name);
            EXPECT_TRUE(!n.sounding_timer.is_stopped() ||
                        (A::sounding_deferred_(lc()) && !A::sounding_timer_(lc()).is_stopped()));
        }
    }
    EXPECT_LE(world.size(), 4u);
}

// A round cut short by the operator's call is taken up later; the call
// it gave way to may leave channels of another network unused (here its
// burst never ends and the transmit watchdog stops it). The round taken up
// sounds its own network's channels, and that network keeps its schedule.
TEST_F(SoundingLongRunTest, ARoundTakenUpAfterACallKeepsItsNetworkScheduled) {
    radio.scanning = true;
    A::cat_events(lc(), json(radio::make_user_scan_mode_event(true)));
    net("NET1").sounding_timer.start(20 * 60 * 1000);
    settle();
    advance(seconds(61));
    pass();
    ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_SOUND_LBT) << log.dump();
    ASSERT_EQ(A::current_network_(lc()).name, "AQC1");

    auto call = request(LCTX_MIL_STD_188_141A_ALE, ale_call, "K1ABC", {"A", "B"});
    mailbox::selcallcontroller_txmsg.post(call.SerializeAsString());
    pass();
    ASSERT_TRUE(A::sounding_deferred_(lc()));
    ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_LBT);
    // The call goes out on A and never ends: the watchdog stops it with B
    // still on its list.
    advance(seconds(4));
    pass();
    ASSERT_EQ(A::state_(lc()), S::eSTATE_ALE_CALL_TX);
    advance(milliseconds(A::tx_timeout_ms_(lc()) + 1));
    pass();
    ASSERT_EQ(A::state_(lc()), S::eSTATE_IDLE);
    settle();

    // Two hours on: every burst leaves 2 s after it went out.
    std::map<std::string, std::vector<int64_t>> sounded;  // own address: minutes
    const bus::time_point start = bus::now();
    const bus::time_point end = start + hours(2);
    std::multimap<bus::time_point, std::function<void()>> world;
    for (int passes = 0; bus::now() < end; ++passes) {
        ASSERT_LT(passes, 100'000) << "the loop does not move on";
        bus::time_point next = std::min(A::next_deadline(lc()), end);
        if (!world.empty()) next = std::min(next, world.begin()->first);
        if (next > bus::now()) clock.set(next);
        while (!world.empty() && world.begin()->first <= bus::now()) {
            auto act = std::move(world.begin()->second);
            world.erase(world.begin());
            act();
        }
        do {
            pass();
        } while (A::pass_again_(lc()));
        for (const EncoderMsg& burst : encoded()) {
            if (burst.subtype() == EncoderMsg::MIL_STD_188_141A_SOUND) {
                sounded[burst.from_address()].push_back(
                    std::chrono::duration_cast<minutes>(bus::now() - start).count());
            }
            world.emplace(bus::now() + seconds(2), [this] { tx_complete(); });
        }
        for (int kind : radio.kinds()) {
            if (kind != START_SCAN_CYCLE) continue;
            world.emplace(bus::now() + seconds(4),
                          [this] { A::cat_events(lc(), json(radio::make_cycle_complete_event())); });
        }
        radio.clear();
        events();
        replies();
        modem_events();
        log.clear();
    }
    // Each network's rounds: at least one every 45 minutes.
    for (const char* own : {"OWN", "AQ"}) {
        SCOPED_TRACE(own);
        std::vector<int64_t> at = sounded[own];
        at.insert(at.begin(), 0);
        at.push_back(120);
        for (size_t i = 1; i < at.size(); ++i) {
            EXPECT_LE(at[i] - at[i - 1], 45) << "no sounding from minute " << at[i - 1];
        }
    }
}

}  // namespace
}  // namespace lc_test
