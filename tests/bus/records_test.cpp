/*
 * Checks the default values of Channel and Network, the rule for when a channel may be used for
 * calls, and how a Network's sounding timer behaves when copied.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "bus/clock.h"
#include "bus/records.h"

using namespace std::chrono_literals;

namespace {

TEST(Records, DefaultChannelHoldsTheDocumentedDefaults) {
    const ulmar::Channel c;
    EXPECT_EQ(c.frequency, -1.0);
    EXPECT_EQ(c.dwell, 200);
    EXPECT_EQ(c.spare_number, 1);
    EXPECT_EQ(c.spare_level_a, 31);
    EXPECT_EQ(c.spare_level_b, 31);
    EXPECT_TRUE(c.spare_flag && c.net_tx && c.band_rx_enable && c.band_tx_enable);
    EXPECT_TRUE(c.name.empty() && c.mode.empty() && c.net.empty() && c.source.empty());
    EXPECT_EQ(c.scan + c.net_type + c.net_preamble + c.retries, 0);
    EXPECT_FALSE(c.net_sound || c.net_voice || c.tx || c.traffic);
}

TEST(Records, ChannelIsUsableForCallsOnlyWhenTxAndBandTxAllowIt) {
    ulmar::Channel c;
    // Goes through all four combinations; only tx and band_tx_enable both true gives true. The
    // message shows the failing pair as two digits, such as 10.
    for (bool tx : {false, true})
        for (bool band : {false, true}) {
            c.tx = tx;
            c.band_tx_enable = band;
            EXPECT_EQ(c.usable_for_calls(), tx && band) << tx << band;
        }
}

TEST(Records, DefaultNetworkIsScannedAtTwoHundredAndMayTransmit) {
    ulmar::Network n;
    EXPECT_EQ(n.dwell, 200);
    EXPECT_TRUE(n.tx);
    EXPECT_FALSE(n.scan || n.voice);
    EXPECT_TRUE(n.channel_names.empty() && n.channels.empty());
    EXPECT_TRUE(n.sounding_timer.is_stopped());
}

TEST(Records, CopiedNetworkTimerIsDueAtTheSameMomentAndIndependent) {
    bus::manual_clock clock;
    bus::scoped_clock use(clock);
    ulmar::Network a;
    a.name = "NET1";
    a.channel_names = {"CH1,CH2"};
    a.sounding_timer.start(60000);
    clock.advance(10s);

    ulmar::Network b = a;
    EXPECT_EQ(b.name, "NET1");
    EXPECT_EQ(b.channel_names, a.channel_names);
    // The copy keeps the moment the timer is due rather than starting afresh: 60000 ms less the 10
    // s already gone leaves 50000. The manual clock makes this exact.
    EXPECT_EQ(b.sounding_timer.remaining(), 50000);
    a.sounding_timer.stop();
    // Stopping the original must leave the copy running, so the two share no timer state.
    EXPECT_FALSE(b.sounding_timer.is_stopped());

    ulmar::Network c;
    c = b;
    c = c;  // self-assignment takes no lock twice
    EXPECT_EQ(c.sounding_timer.remaining(), 50000);
}

}  // namespace
