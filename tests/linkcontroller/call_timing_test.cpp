// ANYCALL and NETCALL slots and waits, the sounding interval, the clock and
// the preamble timing of transmissions.
#include <chrono>
#include <climits>

#include "lc_harness.h"

namespace lc_test {
namespace {

// Calls the controller's timing methods directly through A and compares the results to the
// millisecond; the preamble tests further down push whole messages through deliver_encodermsg and
// read back what reaches the encoder. SetUp empties the log last because several tests compare
// log.texts() as a whole, and any line written during build() would break them.
class TimingTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        build();
        log.clear();
    }
};

// The expected values are multiples of one word time, 392 / 3 = 130.67 ms: a slot takes 20 words,
// or 23 with LQA. Rounding comes after the multiplication, so slot 15 starts at 15 x 2613.33 =
// 39200 and not at 15 x 2613 = 39195.
TEST_F(TimingTest, AnycallSlotsAndWaits) {
    struct Case {
        int slot;
        bool lqa;
        int offset, slot0;
    };
    for (const auto& c : std::vector<Case>{{1, false, 2613, 2613},
                                           {15, false, 39200, 2613},
                                           {1, true, 3005, 3005},
                                           {15, true, 45080, 3005}}) {
        SCOPED_TRACE(std::to_string(c.slot) + (c.lqa ? " lqa" : ""));
        log.clear();
        int offset = 0, slot0 = 0;
        A::anycall_slot_time(lc(), c.slot, c.lqa, offset, slot0);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(slot0, c.slot0);
        if (c.lqa) {
            EXPECT_EQ(log.texts(), (std::vector<std::string>{
                                       "ANYCALL response slots will accomodate LQA",
                                       "ANYCALL T_slot_0_ms = 3005"}));
        } else {
            EXPECT_EQ(log.texts(), std::vector<std::string>{"ANYCALL T_slot_0_ms = 2613"});
        }
    }
    int ms = 0;
    // The wait equals 17 slots: 17 x 2613.33 gives 44427 and, with LQA, 17 x 3005.33 gives 51091.
    // The overload without the flag must agree with passing false.
    A::anycall_response_wait_time(lc(), ms);
    EXPECT_EQ(ms, 44427);
    A::anycall_response_wait_time(lc(), false, ms);
    EXPECT_EQ(ms, 44427);
    A::anycall_response_wait_time(lc(), true, ms);
    EXPECT_EQ(ms, 51091);

    // The ACK wait is the response wait plus this time-out plus 784 ms: 44427 + 5000 + 784 =
    // 50211, and 51091 + 5000 + 784 = 56875 with LQA.
    A::call_ack_timeout_ms_(lc()) = 5000;
    A::anycall_ack_wait_time(lc(), false, ms);
    EXPECT_EQ(ms, 50211);
    A::anycall_ack_wait_time(lc(), true, ms);
    EXPECT_EQ(ms, 56875);
    // A time-out beyond the int range is cut to it, never wrapped.
    A::call_ack_timeout_ms_(lc()) = 3'000'000'000LL;
    A::anycall_ack_wait_time(lc(), true, ms);
    EXPECT_EQ(ms, INT_MAX);
}

// In words of 130.67 ms, three members come to 67 words = 8755 ms and one member to 39 = 5096, so
// each further member adds 14 words. A net that is not in the list still gets a wait.
TEST_F(TimingTest, NetcallResponseWait) {
    struct Case {
        const char* name;
        std::vector<std::string> members;
        std::string own;
        std::string net;
        int ms;
    };
    const std::vector<Case> cases = {
        {"three members", {"AAA", "BBB", "CCC"}, "OWN", "NET", 8755},
        {"no such net", {"AAA"}, "ABCD", "OTHER", 5227},
        // Only the members before an empty slot count: 3 + 3 + 3 x 11 words.
        {"an empty second slot", {"AAA", "", "CCC"}, "OWN", "NET", 5096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The net is looked up by its second field, NET, not by the first, N.
        A::ale_nets_(lc()) = {{"N", "NET", "ALE", 0, 0, c.members}};
        A::transaction_address_(lc()) = c.own;
        log.clear();
        int ms = 0;
        A::netcall_response_wait_time(lc(), c.net, ms);
        EXPECT_EQ(ms, c.ms);
        EXPECT_EQ(log.texts(),
                  std::vector<std::string>{"NETCALL Reponse Wait time: " + std::to_string(c.ms)});
    }
    A::ale_nets_(lc()) = {{"N", "NET", "ALE", 0, 0, {"AAA", "BBB", "CCC"}}};
    A::transaction_address_(lc()) = "OWN";
    log.clear();
    int ms = 0;
    // The response wait is worked out and logged first, then 784 ms are added: 8755 + 784 = 9539.
    A::netcall_ack_wait_time(lc(), "NET", ms);
    EXPECT_EQ(ms, 8755 + 784);
    EXPECT_TRUE(log.in_order({"NETCALL Reponse Wait time: 8755", "NETCALL Wait for ACK time: 9539"}));
}

// The wait grows with the slots ahead: 14 words = 1829 ms for slot 1, 28 words = 3659 ms for slot
// 2. An empty slot is shorter but not skipped: slot 3 behind one comes at 39 words = 5096 ms, 11
// words after slot 2.
TEST_F(TimingTest, NetcallTimeSlots) {
    struct Case {
        const char* name;
        std::vector<std::string> members;
        int slot, wait, slot0;
        bool error;
    };
    const std::vector<Case> cases = {
        {"second of three", {"AAA", "OWN", "CCC"}, 2, 3659, 392, false},
        {"first", {"OWN", "BBBBBB", "CCC"}, 1, 1829, 392, false},
        {"missing", {"AAA", "BBB"}, 1, 1829, 392, true},
        {"third behind an empty slot", {"AAA", "", "OWN"}, 3, 5096, 392, false},
    };
    A::transaction_address_(lc()) = "OWN";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        A::ale_nets_(lc()) = {{"N", "NET", "ALE", 0, 0, c.members}};
        log.clear();
        int slot = 0, wait = 0, slot0 = 0;
        A::netcall_wait_for_timeslot_time(lc(), "NET", "ABC", slot, wait, slot0);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(wait, c.wait);
        EXPECT_EQ(slot0, c.slot0);
        std::vector<std::string> expected = {
            "NETCALL: Ta_caller = 3", "NETCALL Slot: " + std::to_string(c.slot),
            "NETCALL Slot 0 time: 392", "NETCALL Slot Wait time: " + std::to_string(c.wait)};
        // When the own address is not among the members, the error is logged ahead of the usual
        // lines and the result falls back to slot 1, with the same 1829 ms as a real first member.
        if (c.error) {
            expected.insert(expected.begin(),
                            "NET config problem, didn't find my call in member list for this net!");
            const auto e = log.entries().front();
            EXPECT_EQ(e.level, "ERROR");
            EXPECT_EQ(e.line, 577);
            EXPECT_EQ(e.signature,
                      "void linkcontroller::netcall_wait_for_timeslot_time(const string&, const "
                      "string&, int&, int&, int&)");
        }
        EXPECT_EQ(log.texts(), expected);
    }
}

TEST_F(TimingTest, SoundingIntervalsStayInTheirSpan) {
    int64_t low = INT64_MAX, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int64_t v = A::next_sounding_interval(lc());
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, 60000);
    EXPECT_LE(high, 599999);

    auto h = hooks();
    // The interval is 60000 + draw % 540000: a draw of 0 gives 60000, 539999 gives 599999, and
    // 540000 wraps round to 60000.
    std::vector<uint32_t> draws = {0, 539999, 540000};
    size_t at = 0;
    // The lambda refers to draws and at in this scope and has three values to give. A draw taken
    // in the constructor would shift the results, and a fourth would read past the end.
    h.random = [&] { return draws[at++]; };
    linkcontroller::option_map options;
    linkcontroller scripted(options, h);
    EXPECT_EQ(A::next_sounding_interval(scripted), 60000);
    EXPECT_EQ(A::next_sounding_interval(scripted), 599999);
    EXPECT_EQ(A::next_sounding_interval(scripted), 60000);
}

TEST_F(TimingTest, TheClockIsTheEngines) {
    EXPECT_EQ(A::now_us(lc()), 1'700'000'000'000'000LL);
    // The engine's clock counts microseconds, so 1500 ms add 1500000.
    advance(1500ms);
    EXPECT_EQ(A::now_us(lc()), 1'700'000'001'500'000LL);
}

TEST_F(TimingTest, StoppingTheSoundingNetworksTimer) {
    // -1 says that there is no sounding network to act on, 0 that its timer was stopped.
    EXPECT_EQ(A::ale_sounding_network_sounding_timer_stop(lc()), -1);
    A::networks_(lc()).emplace_back();
    ulmar::Network& net = A::networks_(lc()).back();
    net.sounding_timer.start(1000);
    // Points at the element in the list itself, not at a copy, so that the stop shows in
    // net.sounding_timer.
    A::sounding_network_(lc()) = &net;
    EXPECT_EQ(A::ale_sounding_network_sounding_timer_stop(lc()), 0);
    EXPECT_TRUE(net.sounding_timer.is_stopped());
}

// ---- preambles ----

EncoderMsg message(EncoderMsg::SubType subtype, int tune_time = 0) {
    EncoderMsg m;
    m.set_type(ENC_MIL_STD_188_141A_ALE);
    m.set_subtype(subtype);
    m.set_tune_time(tune_time);
    return m;
}

// The three times, in ms, that a message carries to the encoder. The defaulted comparison lets
// EXPECT_EQ check them in one go.
struct Timing {
    int tune, vox, silence;
    bool operator==(const Timing&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Timing. A mismatch then prints as 2000/0/100.
void PrintTo(const Timing& t, std::ostream* os) {
    *os << t.tune << "/" << t.vox << "/" << t.silence;
}

class PreambleTest : public TimingTest {
protected:
    // Delivers one message and returns its timing as the controller filled it in. encoded() has to
    // hand over just what came since the last call, or the size check would fail on a test's
    // second send. If nothing arrives, zeros are returned so that out[0] is not read from an empty
    // list.
    Timing send(EncoderMsg m) {
        lc().deliver_encodermsg(m);
        const auto out = encoded();
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? Timing{} : Timing{out[0].tune_time(), out[0].vox_time(),
                                               out[0].silence_time()};
    }
};

// A call keeps the tune time it came with, 0 or 40, and gets the VOX preamble. A TUNE request
// falls back to 5000 ms without VOX; it is sent twice to show that this is not used up.
TEST_F(PreambleTest, WithoutATunePreambleOnlyTuneRequestsTune) {
    A::vox_preamble(lc()) = 300;
    A::silence_preamble(lc()) = 0;
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL)), (Timing{0, 300, 0}));
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL, 40)), (Timing{40, 300, 0}));
    EXPECT_EQ(send(message(EncoderMsg::TUNE)), (Timing{5000, 0, 0}));
    EXPECT_EQ(send(message(EncoderMsg::TUNE)), (Timing{5000, 0, 0}));
}

TEST_F(PreambleTest, TheTunePreambleGoesOutOncePerFrequency) {
    A::tx_tune_preamble(lc()) = 2000;
    A::tx_tune_gap(lc()) = 0;
    A::vox_preamble(lc()) = 300;
    A::silence_preamble(lc()) = 100;
    // A new frequency arms the tune preamble and the first burst spends it. The tune stands in for
    // the VOX preamble, hence 2000/0/100 first and 0/300/100 after it.
    A::set_radio_frequency(lc(), 7102000.0);
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL)), (Timing{2000, 0, 100}));
    EXPECT_TRUE(A::tuned_on_frequency_(lc()).load());
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL)), (Timing{0, 300, 100}));
    // Setting the same frequency again does not arm the preamble; only the change to 10145500
    // does.
    A::set_radio_frequency(lc(), 7102000.0);
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL)), (Timing{0, 300, 100}));
    A::set_radio_frequency(lc(), 10145500.0);
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL)), (Timing{2000, 0, 100}));
    // A request that carries its own tune time gets the VOX preamble.
    A::set_radio_frequency(lc(), 3600000.0);
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL, 750)), (Timing{750, 300, 100}));
    // The 750 ms did not count as the tune preamble, so this frequency is still untuned.
    EXPECT_FALSE(A::tuned_on_frequency_(lc()).load());

    // A tune gap other than 0 replaces the silence preamble after a tune, 250 instead of 100. The
    // TUNE request now takes the configured 2000 ms, not the fallback of 5000.
    A::tx_tune_gap(lc()) = 250;
    EXPECT_EQ(send(message(EncoderMsg::TUNE)), (Timing{2000, 0, 250}));
}

// An AQC-ALE burst, answers above all, waits out the other station's
// silent tail and turnaround, or the longer silence the operator set; after
// a tune the tune gap stands.
TEST_F(PreambleTest, AnAqcBurstWaitsForTheOtherStationToTurnRound) {
    auto aqc = [](EncoderMsg::SubType subtype) {
        EncoderMsg m = message(subtype);
        m.set_type(ENC_MIL_STD_188_141A_AQC);
        return m;
    };
    // With both preambles at 0, the 300 ms below can only be the minimum for AQC-ALE bursts.
    A::vox_preamble(lc()) = 0;
    A::silence_preamble(lc()) = 0;
    for (auto subtype : {EncoderMsg::MIL_STD_188_141A_RESPONSE, EncoderMsg::MIL_STD_188_141A_ACK,
                         EncoderMsg::MIL_STD_188_141A_INLINK_ACK, EncoderMsg::MIL_STD_188_141A_DTM,
                         EncoderMsg::MIL_STD_188_141A_CALL}) {
        SCOPED_TRACE(subtype);
        EXPECT_EQ(send(aqc(subtype)), (Timing{0, 0, 300}));
    }
    // ALE answers wait for the end of the call by themselves.
    EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_RESPONSE)), (Timing{0, 0, 0}));
    // The longer silence counts, not the sum: 450 against 300 gives 450.
    A::silence_preamble(lc()) = 450;
    EXPECT_EQ(send(aqc(EncoderMsg::MIL_STD_188_141A_RESPONSE)), (Timing{0, 0, 450}));
    // Set last, because from here on the burst carries a tune. Its gap of 50 is kept although it
    // lies below the 300 ms minimum.
    A::tx_tune_preamble(lc()) = 2000;
    A::tx_tune_gap(lc()) = 50;
    A::set_radio_frequency(lc(), 7102000.0);
    EXPECT_EQ(send(aqc(EncoderMsg::MIL_STD_188_141A_RESPONSE)), (Timing{2000, 0, 50}));
}

// Only a burst the modem plays the tune preamble ahead of uses it up: after
// a selective call or a CW message the next ALE call on that frequency
// still tunes.
TEST_F(PreambleTest, OnlyABurstThatCarriesTheTunePreambleUsesItUp) {
    struct Case {
        const char* name;
        MessageType kind;
        EncoderMsg::SubType subtype;
        bool carries;
    };
    const std::vector<Case> cases = {
        {"selective call", ENC_CCIR_493_4_CODAN, EncoderMsg::CCIR_493_4_SELECTIVE, false},
        {"page", ENC_CCIR_493_4_ICOM, EncoderMsg::CCIR_493_4_PAGE, false},
        {"CW message", ENC_CW, EncoderMsg::MIL_STD_188_141A_CALL, false},
        {"CW tune", ENC_CW, EncoderMsg::TUNE, true},
        {"ALE call", ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_CALL, true},
        {"AQC-ALE call", ENC_MIL_STD_188_141A_AQC, EncoderMsg::MIL_STD_188_141A_CALL, true},
    };
    A::tx_tune_preamble(lc()) = 2000;
    A::vox_preamble(lc()) = 300;
    double hz = 7000000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a frequency of its own to arm the preamble again; otherwise a case that
        // carries it would leave the next ones already tuned.
        hz += 1000.0;
        A::set_radio_frequency(lc(), hz);
        EncoderMsg first;
        first.set_type(c.kind);
        first.set_subtype(c.subtype);
        send(first);
        EXPECT_EQ(A::tuned_on_frequency_(lc()).load(), c.carries);
        // The ALE call that follows gives the proof: no tune if the first burst spent the
        // preamble, the full 2000 ms if it is still due.
        EXPECT_EQ(send(message(EncoderMsg::MIL_STD_188_141A_CALL)).tune, c.carries ? 0 : 2000);
    }
}

}  // namespace
}  // namespace lc_test
