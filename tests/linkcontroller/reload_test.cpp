// The channel, network, ALE-net and own-address lists copied from the
// database, and the change events that reload them.
#include "channeldbeventmsg.pb.h"
#include "lc_harness.h"

namespace lc_test {
namespace {

std::vector<std::string> names(const std::vector<std::string>& v) { return v; }

// An entry is matched to a channel by its exact name, case included. Of "CH1,ch2,CH2,CH1,NOPE" the
// lower-case ch2 and the unknown NOPE drop out, while the second CH1 stays, so duplicates and the
// order of the list are kept: CH1, CH2, CH1.
TEST_F(LcTest, ANetworkListsItsChannelsByExactName) {
    db.channels({db_channel("CH1", 7102000), db_channel("CH2", 10145500)});
    db.networks({db_net("NET", 4, "CH1,ch2,CH2,CH1,NOPE")});
    start();
    const auto& nets = A::networks_(lc());
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(names(nets[0].channel_names), (std::vector<std::string>{"CH1", "CH2", "CH1"}));
}

TEST_F(LcTest, AleNetMembersKeepEmptySlots) {
    DbAleNet with_gaps;
    with_gaps.set_name("N1");
    with_gaps.set_address("NET1");
    with_gaps.set_network("ALE");
    // Three commas make four slots, the last one empty because of the trailing comma. An empty
    // slot is kept as "@@@" instead of being dropped, so B stays in the third place; even an empty
    // member list gives one such slot.
    with_gaps.set_members("A,,B,");
    DbAleNet empty = with_gaps;
    empty.set_name("N2");
    empty.set_members("");
    db.alenets({with_gaps, empty});
    start();
    const auto& nets = A::ale_nets_(lc());
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].members, (std::vector<std::string>{"A", "@@@", "B", "@@@"}));
    EXPECT_EQ(nets[1].members, std::vector<std::string>{"@@@"});
    EXPECT_EQ(nets[0].address, "NET1");
    EXPECT_EQ(nets[0].network, "ALE");
}

TEST_F(LcTest, NetworksGetTheirOwnAddressAndSoundingSchedule) {
    db.channels({db_channel("CH1", 7102000)});
    // ABC comes first but is not the primary, so XYZ must be picked by its flag and not by its
    // place in the list. QQQ is the sole address of NOPRIMARY and no primary either, which is what
    // disables that network. SEL has no address at all.
    db.addresses({db_address("ABC", "ALE", false), db_address("XYZ", "ALE", true),
                  db_address("QQQ", "NOPRIMARY", false), db_address("QQ", "QUIET", true)});
    db.networks({db_net("ALE", 6, "CH1", 10, 3), db_net("SEL", 4, "CH1", 10),
                 db_net("NOPRIMARY", 6, "CH1", 10), db_net("QUIET", 5, "CH1", 0)});
    build();
    ASSERT_TRUE(A::run_startup(lc()));
    const auto& nets = A::networks_(lc());
    ASSERT_EQ(nets.size(), 3u) << "the ALE network without a primary is left out";
    EXPECT_TRUE(log.has("No primary could be assigned to network NOPRIMARY, this network is "
                        "disabled."));

    // NOPRIMARY is left out, so QUIET, the fourth network stored, is found at index 2 below.
    auto ale = nets[0];
    EXPECT_EQ(ale.name, "ALE");
    EXPECT_EQ(ale.transaction_address, "XYZ");
    EXPECT_EQ(ale.primary_address, "XYZ");
    // The stored 10 becomes 10 * 60000 = 600000 ms and the preamble 3 becomes 3000 ms. The timer's
    // first run is one minute, not the whole interval.
    EXPECT_EQ(ale.sound, 600000);
    EXPECT_EQ(ale.preamble, 3000);
    EXPECT_FALSE(ale.sounding_timer.is_stopped());
    EXPECT_EQ(ale.sounding_timer.duration(), 60000);

    auto sel = nets[1];
    // A network of type 4 without an address is still listed, unlike the type 6 network above. Its
    // sounding timer stays stopped although an interval of 10 is stored.
    EXPECT_EQ(sel.primary_address, "NOT SET");
    EXPECT_EQ(sel.transaction_address, "");
    EXPECT_TRUE(sel.sounding_timer.is_stopped());

    auto quiet = nets[2];
    EXPECT_TRUE(quiet.sounding_timer.is_stopped()) << "no sounding interval";
}

TEST_F(LcTest, ANetworkReloadAbandonsAPendingSounding) {
    start();
    A::sounding_deferred_(lc()) = true;
    A::sounding_timer_(lc()).start(1000);
    EXPECT_EQ(A::reload_networks(lc()), 0);
    EXPECT_FALSE(A::sounding_deferred_(lc()));
    EXPECT_TRUE(A::sounding_timer_(lc()).is_stopped());
}

TEST_F(LcTest, ChangeEventsReloadTheirLists) {
    start();
    db.channels({db_channel("NEW", 3600000)});
    const auto channel_event = [](MessageType kind) {
        ChannelDbEventMsg e;
        e.set_type(kind);
        return e.SerializeAsString();
    };
    // NEW is already in the database when this event of an unhandled kind arrives. The list must
    // stay empty, which shows that it is CHANNEL_UPDATE that fetches it and not just any event.
    A::channel_events_work(lc(), channel_event(static_cast<MessageType>(30)));
    EXPECT_TRUE(log.has("unhandled channeldb event"));
    EXPECT_TRUE(A::channels_(lc()).empty());

    A::channel_events_work(lc(), channel_event(CHANNEL_UPDATE));
    ASSERT_EQ(A::channels_(lc()).size(), 1u);
    EXPECT_EQ(A::channels_(lc())[0].name, "NEW");
    EXPECT_EQ(A::channels_(lc())[0].retries, 2);
}

TEST_F(LcTest, AFailedReloadEmptiesOnlyTheChannelList) {
    db.channels({db_channel("CH1", 7102000)});
    db.addresses({db_address("XYZ", "ALE", true)});
    db.networks({db_net("ALE", 6, "CH1")});
    DbAleNet net;
    net.set_address("N");
    db.alenets({net});
    start();
    // The failures are set after start(), so all four lists hold one entry when the reloads begin.
    // A failed reload returns -1; it leaves the channel list empty, while networks, nets and own
    // addresses keep what they had.
    db.channel_answer = ERR;
    db.network_answer = ERR;
    db.alenet_answer = ERR;
    db.address_answer = ERR;
    EXPECT_EQ(A::reload_channels(lc()), -1);
    EXPECT_EQ(A::reload_networks(lc()), -1);
    EXPECT_EQ(A::reload_alenets(lc()), -1);
    EXPECT_EQ(A::reload_addresses(lc()), -1);
    EXPECT_TRUE(log.has("linkcontroller: unexpected response: 1"));
    EXPECT_TRUE(A::channels_(lc()).empty());
    EXPECT_EQ(A::networks_(lc()).size(), 1u);
    EXPECT_EQ(A::ale_nets_(lc()).size(), 1u);
    EXPECT_EQ(A::own_addresses_(lc()).size(), 1u);
}

}  // namespace
}  // namespace lc_test
