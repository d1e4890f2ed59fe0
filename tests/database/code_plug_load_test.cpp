// Loading a code plug into the stores: each LOAD_ request stores its whole
// list or nothing, merges by name or replaces the store, is announced once
// it is stored, and a program killed at any moment leaves the old content
// or the new one, never a part.

#include "db_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <random>
#include <set>

#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace dbtest {
namespace {

// A plug's channels: `count` of them, named and tuned after `tag`.
ChannelDbCtrlMsg channel_plug(const std::string& tag, int count, bool replace_all) {
    // The tag keeps the names of two plugs apart, and the count is part of the pattern:
    // channel_plug("old", 3, false) gives old0, old1 and old2 at 3000000, 3001000 and 3002000 Hz.
    ChannelDbCtrlMsg m;
    m.set_type(LOAD_CHANNELS);
    m.set_replace_all(replace_all);
    for (int i = 0; i < count; ++i) {
        DbChannel* c = m.add_channels();
        c->set_name(tag + std::to_string(i));
        c->set_frequency(3000000 + 1000 * i);
        c->set_mode("USB");
        c->set_scan(1);
        c->set_tx(true);
        c->set_band_rx_enable(true);
        c->set_band_tx_enable(true);
    }
    return m;
}

// Unlike the channels, the names don't depend on the tag; only the values do. Loading a second
// plug therefore overwrites the first, and a load cut in two would show as a mix of both values.
SettingsDbCtrlMsg settings_plug(const std::string& tag, int count) {
    SettingsDbCtrlMsg m;
    m.set_type(LOAD_SETTINGS);
    for (int i = 0; i < count; ++i) {
        DbSetting* s = m.add_settings();
        s->set_config_name("plugSetting" + std::to_string(i));
        s->set_config_value(tag);
    }
    return m;
}

// One fixture for all the stores, so the mailboxes are passed with each load. Channels, which are
// loaded most often, have a shorter overload.
class CodePlugLoad : public OpenDatabaseTest {
protected:
    template <class Msg>
    Msg load(std::mutex& lock, mailbox::mailbox& req, mailbox::mailbox& rep, const Msg& request) {
        // A reply that can't be parsed fails the test but is still returned, so the caller's own
        // check of the type runs as well.
        Msg reply;
        EXPECT_TRUE(reply.ParseFromString(ask(lock, req, rep, request.SerializeAsString())));
        return reply;
    }
    ChannelDbCtrlMsg load(const ChannelDbCtrlMsg& m) {
        return load(mailbox::channeldb_ctrl_lock, mailbox::channeldb_ctrl_req,
                    mailbox::channeldb_ctrl_rep, m);
    }
    // Sorted by name, so the expected lists don't depend on the order in which a load writes its
    // rows.
    std::vector<std::string> channel_names() {
        return joined_rows("channel.db", "SELECT name FROM CHANNEL ORDER BY name;");
    }
};

TEST_F(CodePlugLoad, ChannelsMergeByNameOrReplaceTheStore) {
    ASSERT_EQ(load(channel_plug("old", 3, false)).type(), OK);
    // Drops the announcement of the first load in both mailboxes, because the merge below must
    // leave exactly one in each.
    take_entries(mailbox::channeldb_events_lc);
    take_entries(mailbox::channeldb_events_rc);

    // Merge: old1 is replaced, the others stay; a name twice in the list
    // is stored once, the later values winning.
    ChannelDbCtrlMsg merge = channel_plug("new", 1, false);
    *merge.add_channels() = channel_plug("old", 2, false).channels(1);
    // The list now holds new0 and old1, with old1 moved from its stored 3001000 to 7000000 Hz.
    merge.mutable_channels(1)->set_frequency(7000000);
    *merge.add_channels() = merge.channels(1);
    // The third entry is old1 once more, at 7100000 Hz. That is the value expected in the store,
    // since the later entry wins.
    merge.mutable_channels(2)->set_frequency(7100000);
    const ChannelDbCtrlMsg reply = load(merge);
    EXPECT_EQ(reply.type(), OK);
    EXPECT_EQ(reply.channels_size(), 0) << "the answer is the result alone";
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"new0", "old0", "old1", "old2"}));
    EXPECT_EQ(joined_rows("channel.db", "SELECT frequency FROM CHANNEL WHERE name == 'old1';"),
              std::vector<std::string>{"7100000"});
    // One update, nothing but its kind: the subscribers reload the store.
    ChannelDbEventMsg update;
    // The names and the number of channels are left out of the event, however many rows were
    // loaded.
    update.set_type(CHANNEL_UPDATE);
    EXPECT_EQ(take_entries(mailbox::channeldb_events_lc),
              std::vector<std::string>{update.SerializeAsString()});
    EXPECT_EQ(take_entries(mailbox::channeldb_events_rc),
              std::vector<std::string>{update.SerializeAsString()});

    // The plug has new0, which is already stored, and new1. A load that replaces must drop old0 to
    // old2 and must not fail on the name it meets again.
    ASSERT_EQ(load(channel_plug("new", 2, true)).type(), OK);
    EXPECT_EQ(channel_names(), (std::vector<std::string>{"new0", "new1"}));
}

// One row the store refuses (a frequency that is no frequency, or a row a
// trigger of another program refuses) and the whole load is refused: the
// store is as it was, in either mode.
TEST_F(CodePlugLoad, ARefusedRowLeavesEveryStoreAsItWas) {
    ASSERT_EQ(load(channel_plug("old", 3, false)).type(), OK);
    for (const bool replace_all : {false, true}) {
        SCOPED_TRACE(replace_all);
        ChannelDbCtrlMsg plug = channel_plug("new", 5, replace_all);
        // The refused row is the fourth of five, so three valid ones come before it. They must be
        // undone, and with replace_all the removal of the old rows as well.
        plug.mutable_channels(3)->set_frequency(-1);
        EXPECT_EQ(load(plug).type(), ERR);
        EXPECT_EQ(channel_names(), (std::vector<std::string>{"old0", "old1", "old2"}));
    }
    // The log covers both rounds and holds other lines too, so it is only searched for the one
    // that says the store was left alone.
    const auto log = texts(take_log());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "ERROR loaded channels not stored: the channels are as they were"),
              log.end());

    exec("network.db",
         "CREATE TRIGGER refuse BEFORE INSERT ON NETWORK WHEN NEW.name == 'BAD' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    exec("alenet.db",
         "CREATE TRIGGER refuse BEFORE INSERT ON ALENET WHEN NEW.name == 'BAD' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The KEEP row gives the replacing load below something to lose. The trigger refuses one
    // address only, so the rows before it are accepted first.
    exec("address.db",
         "INSERT INTO ADDRESS VALUES ('KEEP', 'HFN', 1);"
         "CREATE TRIGGER refuse BEFORE INSERT ON ADDRESS WHEN NEW.address == 'BAD' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    exec("settings.db",
         "CREATE TRIGGER refuse BEFORE INSERT ON SETTINGS WHEN NEW.config_name == 'BAD' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Clears what the earlier loads announced. The check at the end of the test needs mailboxes
    // that were empty before the refused loads.
    for (auto* box : store_mailboxes()) bus::drain(*box);

    NetworkDbCtrlMsg networks;
    networks.set_type(LOAD_NETWORKS);
    networks.set_replace_all(true);
    // GOOD comes before BAD on purpose: it is accepted and then has to be taken back. The other
    // stores get the same pair.
    networks.add_networks()->set_name("GOOD");
    networks.add_networks()->set_name("BAD");
    EXPECT_EQ(load(mailbox::networkdb_ctrl_lock, mailbox::networkdb_ctrl_req,
                   mailbox::networkdb_ctrl_rep, networks).type(), ERR);
    EXPECT_TRUE(rows("network.db", "SELECT * FROM NETWORK;").empty());

    AleNetDbCtrlMsg nets;
    // Without replace_all, so this load merges, while the networks and the addresses are loaded
    // with it. A refused merge must leave nothing behind either.
    nets.set_type(LOAD_NETS);
    nets.add_nets()->set_name("GOOD");
    nets.add_nets()->set_name("BAD");
    EXPECT_EQ(load(mailbox::alenetdb_ctrl_lock, mailbox::alenetdb_ctrl_req,
                   mailbox::alenetdb_ctrl_rep, nets).type(), ERR);
    EXPECT_TRUE(rows("alenet.db", "SELECT * FROM ALENET;").empty());

    AddressDbCtrlMsg addresses;
    addresses.set_type(LOAD_ADDRESSES);
    addresses.set_replace_all(true);
    addresses.add_addresses()->set_address("GOOD");
    addresses.add_addresses()->set_address("BAD");
    EXPECT_EQ(load(mailbox::addressdb_ctrl_lock, mailbox::addressdb_ctrl_req,
                   mailbox::addressdb_ctrl_rep, addresses).type(), ERR);
    // The replacing load has to remove KEEP before it is done, so finding the row unchanged shows
    // that the removal was undone along with the insert of GOOD.
    EXPECT_EQ(joined_rows("address.db", "SELECT * FROM ADDRESS;"),
              std::vector<std::string>{"KEEP|HFN|1"});

    // Two valid settings precede the refused one. The query below looks only for names starting
    // with "plug", so other settings in the table don't matter.
    SettingsDbCtrlMsg settings = settings_plug("x", 2);
    settings.add_settings()->set_config_name("BAD");
    EXPECT_EQ(load(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                   mailbox::settingsdb_ctrl_rep, settings).type(), ERR);
    EXPECT_TRUE(rows("settings.db", "SELECT * FROM SETTINGS WHERE config_name LIKE 'plug%';")
                    .empty());

    // Nothing stored, nothing announced.
    for (auto* box : {&mailbox::networkdb_events_lc, &mailbox::networkdb_events_rc,
                      &mailbox::alenetdb_events_lc, &mailbox::alenetdb_events_rc,
                      &mailbox::addressdb_events_lc, &mailbox::settingsdb_events_modem,
                      &mailbox::settingsdb_events_lc, &mailbox::settingsdb_events_rd,
                      &mailbox::settingsdb_events_be})
        EXPECT_TRUE(box->empty()) << box->name();
}

TEST_F(CodePlugLoad, NetworksNetsAddressesAndSettingsAreStoredAndAnnounced) {
    // These rows are there to show the two modes: the network load merges and keeps OLD, while the
    // net and address loads replace.
    exec("network.db", "INSERT INTO NETWORK VALUES ('OLD',0,6,0,0,'',0,1,0,'A');");
    exec("alenet.db", "INSERT INTO ALENET VALUES ('OLDNET','X','OLD',0,0,'');");
    exec("address.db",
         "INSERT INTO ADDRESS VALUES ('gone', 'OLD', 1);"
         "INSERT INTO ADDRESS VALUES ('kept', 'OLD', 0);");

    NetworkDbCtrlMsg networks;
    networks.set_type(LOAD_NETWORKS);
    DbNet* n = networks.add_networks();
    n->set_name("HFN");
    // The dwell of a network ends up in the scan column, which is why the query below expects 500
    // there.
    n->set_dwell(500);
    n->set_net_type(6);
    n->set_channels("C1,C2");
    EXPECT_EQ(load(mailbox::networkdb_ctrl_lock, mailbox::networkdb_ctrl_req,
                   mailbox::networkdb_ctrl_rep, networks).type(), OK);
    EXPECT_EQ(joined_rows("network.db", "SELECT name, scan, type, channels FROM NETWORK ORDER BY name;"),
              (std::vector<std::string>{"HFN|500|6|C1,C2", "OLD|0|6|A"}));
    NetworkDbEventMsg network_update;
    network_update.set_type(NETWORK_UPDATE);
    EXPECT_EQ(take_entries(mailbox::networkdb_events_lc),
              std::vector<std::string>{network_update.SerializeAsString()});

    AleNetDbCtrlMsg nets;
    nets.set_type(LOAD_NETS);
    nets.set_replace_all(true);
    DbAleNet* net = nets.add_nets();
    net->set_name("NET1");
    net->set_address("N1");
    net->set_network("HFN");
    // The empty place between the commas must survive, as the position of a member in the list
    // would otherwise shift.
    net->set_members("K1,,K3");
    EXPECT_EQ(load(mailbox::alenetdb_ctrl_lock, mailbox::alenetdb_ctrl_req,
                   mailbox::alenetdb_ctrl_rep, nets).type(), OK);
    EXPECT_EQ(joined_rows("alenet.db", "SELECT * FROM ALENET;"),
              std::vector<std::string>{"NET1|N1|HFN|0|0|K1,,K3"});
    AleNetDbEventMsg net_update;
    net_update.set_type(ALENET_UPDATE);
    EXPECT_EQ(take_entries(mailbox::alenetdb_events_rc),
              std::vector<std::string>{net_update.SerializeAsString()});

    // Replace: an old address goes unless its text, in upper case, is loaded.
    AddressDbCtrlMsg addresses;
    addresses.set_type(LOAD_ADDRESSES);
    addresses.set_replace_all(true);
    // MINE isn't in the store yet. KEPT matches the old row "kept" once that is put in upper case,
    // which is what saves it.
    for (const auto& [address, network, primary] :
         {std::tuple{"MINE", "HFN", true}, std::tuple{"KEPT", "HFN", false}}) {
        DbAddress* a = addresses.add_addresses();
        a->set_address(address);
        a->set_network(network);
        a->set_primary(primary);
    }
    EXPECT_EQ(load(mailbox::addressdb_ctrl_lock, mailbox::addressdb_ctrl_req,
                   mailbox::addressdb_ctrl_rep, addresses).type(), OK);
    // The loaded KEPT is a row of its own beside the old "kept", which still has its old network,
    // while "gone" was removed. Upper case sorts before lower case here.
    EXPECT_EQ(joined_rows("address.db", "SELECT * FROM ADDRESS ORDER BY address;"),
              (std::vector<std::string>{"KEPT|HFN|0", "MINE|HFN|1", "kept|OLD|0"}));
    EXPECT_EQ(take_entries(mailbox::addressdb_events_lc).size(), 1u);

    // Each pair stored is announced as a MOD_SETTING of its own.
    EXPECT_EQ(load(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                   mailbox::settingsdb_ctrl_rep, settings_plug("v", 3)).type(), OK);
    EXPECT_EQ(joined_rows("settings.db",
                          "SELECT * FROM SETTINGS WHERE config_name LIKE 'plug%' ORDER BY 1;"),
              (std::vector<std::string>{"plugSetting0|v", "plugSetting1|v", "plugSetting2|v"}));
    for (auto* box : {&mailbox::settingsdb_events_modem, &mailbox::settingsdb_events_lc,
                      &mailbox::settingsdb_events_rd, &mailbox::settingsdb_events_be}) {
        const auto events = take_entries(*box);
        // Three settings give three events in each of the four mailboxes. The test must stop on
        // another count, because events[0] is read next.
        ASSERT_EQ(events.size(), 3u) << box->name();
        SettingsDbCtrlMsg first;
        ASSERT_TRUE(first.ParseFromString(events[0]));
        EXPECT_EQ(first.type(), MOD_SETTING);
        EXPECT_EQ(first.config_name(), "plugSetting0");
        EXPECT_EQ(first.config_value(), "v");
    }
}

// A program killed while it loads, at moments drawn anew on every run:
// each store holds the old plug or the new one, whole.
TEST(CodePlugLoadKilled, EveryStoreHoldsTheOldPlugOrTheNew) {
    // The process id keeps test programs that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() /
                         ("code_plug_killed_" + std::to_string(::getpid()));
    // Printed with each failure and at the end. It repeats the delays, though not exactly where in
    // a load the kill lands.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr int channels = 408;
    const auto names_of = [](const ChannelDbCtrlMsg& m) {
        std::set<std::string> names;
        for (const auto& c : m.channels()) names.insert(c.name());
        return names;
    };
    // Both plugs replace the whole store and share no name, so any mixture of them equals neither
    // set and is noticed.
    const ChannelDbCtrlMsg plugs[] = {channel_plug("a", channels, true),
                                      channel_plug("b", channels, true)};
    int seen_new = 0;
    for (int round = 0; round < 12; ++round) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            // The inner block closes this database before the fork. An open SQLite connection must
            // not be carried into a child process.
            database db(dir.string());
            ASSERT_EQ(db.loadChannels(plugs[0]), 0);
            ASSERT_EQ(db.loadSettings(settings_plug("a", 60)), 0);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // The child loads the new plug, then the old, then the new ...
            database db(dir.string());
            // Loads plugs[1] first, then plugs[0], and so on. The loop has no end, so the child
            // can't return into the test framework; only the kill stops it.
            for (int i = 1;; ++i) {
                db.loadChannels(plugs[i % 2]);
                // Channels and settings are loaded one after the other, not as one unit. A kill
                // between the two leaves them on different plugs, which is allowed, so they are
                // checked separately below.
                db.loadSettings(settings_plug(i % 2 ? "b" : "a", 60));
                // No subscriber takes the announcements here.
                for (auto* box : store_mailboxes()) bus::drain(*box);
            }
        }
        // Waits up to 0.6 seconds, so the kill can fall before the first load, within one or
        // between two.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 600000));
        ::kill(child, SIGKILL);
        // The wait makes sure the child is gone, and its file locks with it, before the same files
        // are opened again. It also keeps dead children from piling up over the rounds.
        int status = 0;
        ::waitpid(child, &status, 0);

        // Opens the files as the next start of the program would. SQLite undoes a transaction that
        // was cut off, so what is read now is the last complete state.
        database db(dir.string());
        std::vector<ulmar::Channel> stored;
        db.getChannels(stored);
        std::set<std::string> names;
        for (const auto& c : stored) names.insert(c.name);
        // The size is taken from the list, not from the set, which would hide a channel stored
        // twice.
        EXPECT_EQ(stored.size(), static_cast<std::size_t>(channels)) << "round " << round;
        EXPECT_TRUE(names == names_of(plugs[0]) || names == names_of(plugs[1])) << "round " << round;
        // Adds one if the new plug was found. This is reported but not checked, because it depends
        // on when the kill fell.
        seen_new += names == names_of(plugs[1]);
        std::set<std::string> values;
        // The count must match the 60 settings loaded above. One distinct value among them means
        // that all come from the same load.
        for (int i = 0; i < 60; ++i) {
            std::string value;
            db.getSetting("plugSetting" + std::to_string(i), value);
            values.insert(value);
        }
        EXPECT_EQ(values.size(), 1u) << "round " << round << ": a settings load cut in two";
    }
    // The loads made directly in this process announced their changes too, and nobody took them.
    // They are cleared for the tests that follow.
    for (auto* box : store_mailboxes()) bus::drain(*box);
    fs::remove_all(dir);
    // A count well between 0 and 12 tells the reader that the kills fell on both sides of a
    // finished load.
    std::printf("rounds that found the new channels: %d of 12 (seed %u)\n", seen_new, seed);
}

}  // namespace
}  // namespace dbtest
