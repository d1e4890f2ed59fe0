// The working and busy lists, the QSY traffic-channel list and the DTM
// aggregation buffer.
#include "lc_harness.h"

namespace lc_test {
namespace {

using Pair = linkcontroller::channel_pair;

// Builds an entry for the working, busy and QSY lists; with the defaults it is one that may
// transmit. The tests put such pairs straight into the controller's lists, or let
// build_qsy_traffic_channel_list gather them from channels and names, and then watch what is taken
// out and what reaches the radio and the events.
Pair pair(const std::string& name, double hz, bool tx = true, bool band_tx = true,
          bool traffic = false) {
    Pair p;
    p.channel.name = name;
    p.channel.frequency = hz;
    p.channel.tx = tx;
    p.channel.band_tx_enable = band_tx;
    p.channel.traffic = traffic;
    p.network.name = "NET";
    return p;
}

// A plain channel for channels_, from which the QSY list draws its candidates. Unlike in pair(),
// band_tx_enable stays at the type's default.
ulmar::Channel channel(const std::string& name, double hz, bool traffic) {
    ulmar::Channel c;
    c.name = name;
    c.frequency = hz;
    c.tx = true;
    c.traffic = traffic;
    return c;
}

class ListsTest : public LcTest {
protected:
    void SetUp() override {
        LcTest::SetUp();
        build();
        log.clear();
    }
};

TEST_F(ListsTest, PopsTakeTheNextUsablePair) {
    auto& working = A::working_channels_(lc());
    // An empty list gives a pair with frequency -1 instead of an error, so a caller has to check
    // the frequency before using the pair.
    EXPECT_EQ(A::pop_next_channel(lc()).channel.frequency, -1.0);
    EXPECT_FALSE(A::has_pending_channels(lc()));

    // A lacks band_tx_enable and B lacks tx. Both are dropped, not put back, so a single pop
    // returns C and leaves the list empty.
    working = {pair("A", 1e6, true, false), pair("B", 2e6, false, true), pair("C", 3e6)};
    EXPECT_TRUE(A::has_pending_channels(lc()));
    const Pair p = A::pop_next_channel(lc());
    EXPECT_EQ(p.channel.name, "C");
    EXPECT_EQ(p.network.name, "NET");
    EXPECT_TRUE(working.empty());

    // Only the sounding pop passes over traffic channels: it drops T and returns D, while
    // pop_next_channel below accepts T.
    working = {pair("T", 4e6, true, true, true), pair("D", 5e6)};
    EXPECT_EQ(A::pop_next_sounding_channel(lc()).channel.name, "D");
    working = {pair("T", 4e6, true, true, true)};
    EXPECT_EQ(A::pop_next_channel(lc()).channel.name, "T");

    // Exhausted: the end is told by the frequency alone.
    working = {pair("T", 4e6, true, true, true)};
    const Pair none = A::pop_next_sounding_channel(lc());
    EXPECT_EQ(none.channel.frequency, -1.0);
    EXPECT_TRUE(working.empty());

    A::busy_channels_(lc()) = {pair("X", 1e6)};
    EXPECT_TRUE(A::has_busy_channels(lc()));
}

class QsyTest : public ListsTest {
protected:
    // The base SetUp has to come first, as it builds the controller that lc() returns. 7 MHz is
    // the centre from which the window and the distances are measured.
    void SetUp() override {
        ListsTest::SetUp();
        A::current_channel_(lc()).frequency = 7000000;
        A::current_network_(lc()).name = "NET";
    }
    std::vector<double> qsy_frequencies() {
        std::vector<double> out;
        for (const auto& p : A::qsy_channels_(lc())) out.push_back(p.channel.frequency);
        return out;
    }
};

TEST_F(QsyTest, TheWindowKeepsTrafficChannelsWithinFifteenPercent) {
    // 15 % of 7000000 is 1050000, so the window runs from 5950000 to 8050000, both ends included.
    // LOW and HIGH sit on the ends, OUT is 1 Hz beyond, and CALL lies inside but is no traffic
    // channel.
    A::channels_(lc()) = {channel("LOW", 5950000, true), channel("HIGH", 8050000, true),
                          channel("OUT", 8050001, true), channel("CALL", 7100000, false)};
    A::current_network_(lc()).channel_names = {"OUT", "HIGH", "LOW", "CALL"};
    A::build_qsy_traffic_channel_list(lc());
    // Both at the same distance: either may come first.
    auto kept = qsy_frequencies();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<double>{5950000, 8050000}));
    const LogEntry* hi = log.find("hi = ");
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->text, "hi = 8050000");
    EXPECT_EQ(hi->line, 379);
    EXPECT_EQ(hi->signature, "void linkcontroller::build_qsy_traffic_channel_list()");
    EXPECT_EQ(log.find("low = ")->text, "low = 5950000");
    EXPECT_EQ(log.find("low = ")->line, 380);
    // OUT is gathered as a candidate first and falls out only at the window check, so it has this
    // line but no "keeping" line.
    EXPECT_EQ(log.find("ADDING TC OUT TO CHECK LIST")->line, 363);
    EXPECT_EQ(log.find("keeping 8050000")->line, 390);
    EXPECT_FALSE(log.has("keeping 8050001"));
}

TEST_F(QsyTest, TheNearestTrafficChannelComesFirst) {
    // NEAR is 100000 Hz away from the current channel and FAR 150000, so NEAR leads although FAR
    // is named first.
    A::channels_(lc()) = {channel("FAR", 7150000, true), channel("NEAR", 6900000, true)};
    A::current_network_(lc()).channel_names = {"FAR", "NEAR", "NEAR"};
    A::build_qsy_traffic_channel_list(lc());
    // Named twice, a candidate twice.
    EXPECT_EQ(qsy_frequencies(), (std::vector<double>{6900000, 6900000, 7150000}));
    EXPECT_TRUE(log.in_order({"Selected TC CHAN Frequency: 6900000",
                              "Selected TC CHAN Frequency: 6900000",
                              "Selected TC CHAN Frequency: 7150000"}));
}

TEST_F(QsyTest, NoCandidateIsSaid) {
    A::channels_(lc()) = {channel("CALL", 7100000, false)};
    // CALL is no traffic channel and MISSING has no entry in channels_; neither makes a candidate.
    A::current_network_(lc()).channel_names = {"CALL", "MISSING"};
    // A leftover that has to go even when nothing new is found.
    A::qsy_channels_(lc()) = {pair("OLD", 7e6)};
    // With debug lines off only the final message remains, so the whole log can be compared.
    bus::set_debug_enabled(false);
    A::build_qsy_traffic_channel_list(lc());
    EXPECT_TRUE(A::qsy_channels_(lc()).empty());
    EXPECT_EQ(log.texts(), std::vector<std::string>{"No available / suitable traffic channels"});
}

TEST_F(QsyTest, SelectingTheNextTrafficChannel) {
    // Activity on TC1 with no candidate left: the busy channel is still reported and the flag
    // cleared, but the result is -1 and the radio is left alone.
    A::traffic_channel_(lc()) = pair("TC1", 6900000);
    A::lbt_activity_detected_(lc()) = true;
    EXPECT_EQ(A::select_next_traffic_channel(lc()), -1);
    auto ev = events();
    ASSERT_EQ(kinds(ev), std::vector<int>{LCEVT_LBT_DETECT});
    EXPECT_EQ(ev[0].channel_name(), "TC1");
    EXPECT_EQ(ev[0].frequency(), 6900000);
    EXPECT_TRUE(radio.requests().empty());
    EXPECT_FALSE(A::lbt_activity_detected_(lc()));

    A::qsy_channels_(lc()) = {pair("TC2", 7150000)};
    A::lbt_activity_detected_(lc()) = true;
    EXPECT_EQ(A::select_next_traffic_channel(lc()), 0);
    ev = events();
    ASSERT_EQ(kinds(ev), std::vector<int>{LCEVT_LBT_DETECT});
    // The event names TC1, the channel being given up, so its data must be taken before
    // traffic_channel_ is replaced by TC2.
    EXPECT_EQ(ev[0].channel_name(), "TC1");
    EXPECT_EQ(A::traffic_channel_(lc()).channel.name, "TC2");
    EXPECT_EQ(A::traffic_link_channel_(lc()).channel.name, "TC2");
    const auto reqs = radio.requests();
    ASSERT_EQ(kinds(reqs), std::vector<int>{SET_FREQUENCY});
    EXPECT_EQ(reqs[0].frequency(), 7150000);
    // Listening starts afresh on TC2, with the flag cleared so that the activity on TC1 does not
    // count against it.
    EXPECT_FALSE(A::lbt_timer_(lc()).is_stopped());
    EXPECT_EQ(A::lbt_timer_(lc()).duration(), 3000);
    EXPECT_FALSE(A::lbt_activity_detected_(lc()));
    EXPECT_TRUE(log.has("[FRQ 7150000] [MIL-STD-188-141B ALE]: Selected next traffic channel "
                        "frequency: 7150000"));
}

TEST_F(ListsTest, TheDtmBufferCollectsBlocks) {
    // Blocks are joined as they come, without a separator: 6 + 6 = 12 bytes.
    A::dtm_buffer_append(lc(), std::string("first "));
    A::dtm_buffer_append(lc(), std::string("second"));
    EXPECT_EQ(A::dtm_buffer_size(lc()), 12u);
    EXPECT_EQ(A::dtm_buffer_get(lc()), "first second");
    A::dtm_buffer_clear(lc());
    EXPECT_EQ(A::dtm_buffer_size(lc()), 0u);
}

}  // namespace
}  // namespace lc_test
