// The channel store: its nine requests, frequencies as whole Hz, the scan
// flag as reported, the filtered search, CHANNEL_UPDATE after every change
// (also a failed one), refused frequencies and a modify that fails half-way.

// The fixture first: <cmath> would make its mailbox::log ambiguous.
#include "db_fixture.h"

#include <clocale>
#include <limits>
#include <locale>
#include <optional>

#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"

namespace dbtest {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Sets each scalar field, even to its default. A field left at zero, false or empty takes no bytes
// when serialized, so make(OK, "Ch3") compares equal to a reply that carries just type and name.
// The tests that compare whole messages rely on this.
ChannelDbCtrlMsg make(int type, const std::string& name = {}, double frequency = 0,
                      const std::string& mode = {}, int scan = 0, bool tx = false,
                      bool band_rx = false, bool band_tx = false, bool traffic = false) {
    ChannelDbCtrlMsg m;
    // The type comes in as a plain int so that a test can send a number the enum doesn't name,
    // such as the 4010 of the locale test.
    m.set_type(static_cast<MessageType>(type));
    m.set_name(name);
    m.set_frequency(frequency);
    m.set_mode(mode);
    m.set_scan(scan);
    m.set_tx(tx);
    m.set_band_rx_enable(band_rx);
    m.set_band_tx_enable(band_tx);
    m.set_traffic(traffic);
    return m;
}

// Most replies are the request itself with another type. The message is taken by value, so the
// caller's request stays as it was and can still be sent.
ChannelDbCtrlMsg answered(ChannelDbCtrlMsg m, int type) {
    m.set_type(static_cast<MessageType>(type));
    return m;
}

// Builds the expected announcement. It has no traffic argument, because traffic isn't announced.
// Callers pass scan as 0 or 1, and the frequency as it was requested, not as it was stored.
ChannelDbEventMsg event(const std::string& name = {}, double frequency = 0,
                        const std::string& mode = {}, int scan = 0, bool tx = false,
                        bool band_rx = false, bool band_tx = false) {
    ChannelDbEventMsg e;
    e.set_type(CHANNEL_UPDATE);
    e.set_name(name);
    e.set_frequency(frequency);
    e.set_mode(mode);
    e.set_scan(scan);
    e.set_tx(tx);
    e.set_band_rx_enable(band_rx);
    e.set_band_tx_enable(band_tx);
    return e;
}

// The keys go into the repeated frequencies field, and the single frequency field stays 0. Order
// and repeats are kept, because the reply follows both.
ChannelDbCtrlMsg find_frequencies(const std::vector<double>& frequencies) {
    ChannelDbCtrlMsg m = make(FIND_CHANNELS);
    for (const double f : frequencies) m.add_frequencies(f);
    return m;
}

// Ties the shared store fixture to the channel store's lock, request mailbox and reply mailbox. A
// request made with send() then goes the way a client's would, and the helpers below look at its
// side effects: the announcement and the table.
class ChannelStore : public StoreTest<ChannelDbCtrlMsg> {
protected:
    ChannelStore()
        : StoreTest(mailbox::channeldb_ctrl_lock, mailbox::channeldb_ctrl_req,
                    mailbox::channeldb_ctrl_rep) {}

    // Takes the announcement out of both subscriber mailboxes, so each call sees what was sent
    // since the last one. No value means that nothing was announced, which is what the tests
    // expect after a query.
    static std::optional<std::string> take_event() {
        return take_one_event(mailbox::channeldb_events_lc, mailbox::channeldb_events_rc);
    }

    // Called once the preparing inserts are done. Their announcements would otherwise still be
    // queued and be taken for those of the request under test.
    static void drop_events() {
        take_entries(mailbox::channeldb_events_lc);
        take_entries(mailbox::channeldb_events_rc);
    }

    // The table as "name|frequency|mode|scan|tx|rx|tx-band|traffic", by name.
    std::vector<std::string> stored() {
        return joined_rows("channel.db", "SELECT * FROM CHANNEL ORDER BY name;");
    }

    // Keeps the order and the repeats of the reply, so a comparison with a list of names checks
    // both of them too.
    static std::vector<std::string> names(const ChannelDbCtrlMsg& reply) {
        std::vector<std::string> out;
        for (const auto& c : reply.channels()) out.push_back(c.name());
        return out;
    }
};

// The steps share one database and build on each other: each starts from the rows the step before
// it left. A step that is added, removed or moved changes the stored_after of those that follow.
TEST_F(ChannelStore, RequestsFollowTheStoreRules) {
    struct step {
        const char* what;
        ChannelDbCtrlMsg request;
        ChannelDbCtrlMsg reply;  // what comes back, whole
        // Left empty for lookups and lists. Changes have an event here even when the reply is ERR.
        std::optional<ChannelDbEventMsg> announced;
        std::vector<std::string> stored_after;
        // The log lines of this step alone, each as level and text without the signature.
        std::vector<std::string> log;
    };
    // One frequency and one scan value give three views. The table holds 7100000 and 5, the event
    // carries 7100000.9 and 1, and the reply gives the request back unchanged with type OK.
    const auto ch1 = make(NEW_CHANNEL, "Ch1", 7100000.9, "USB", 5, true, true, true, true);
    const auto ch2 = make(NEW_CHANNEL, "Ch2", 14109000, "LSB", 0, false, true, false, false);
    const auto dup = make(NEW_CHANNEL, "Ch1", 3596000, "AM", 1, true, false, false, false);
    // A refusal carries the database's words, for the operator.
    auto dup_refused = answered(dup, ERR);
    // The words are SQLite's own and name the table and the column. Since replies are compared
    // whole, a renamed column or a differently worded constraint message shows up here.
    dup_refused.set_reason("UNIQUE constraint failed: CHANNEL.name");
    // This request changes each value of the stored Ch1 and clears traffic, which shows that a
    // modify writes the whole row and doesn't merge with the old one.
    const auto ch1_changed = make(MOD_CHANNEL, "Ch1", 7102000, "LSB", 7, false, false, true, false);
    const auto ch3 = make(MOD_CHANNEL, "Ch3", 10145500.5, "FM", 1, true, true, true, false);
    // The table before and after all the lookup steps, which must leave it alone. Ch3 was
    // requested at 10145500.5 and is stored as 10145500.
    const std::vector<std::string> three = {"Ch1|7102000|LSB|7|0|0|1|0",
                                            "Ch2|14109000|LSB|0|0|1|0|0",
                                            "Ch3|10145500|FM|1|1|1|1|0"};
    const step steps[] = {
        {"a new channel: the fraction dropped, scan kept, traffic not announced", ch1,
         answered(ch1, OK), event("Ch1", 7100000.9, "USB", 1, true, true, true),
         {"Ch1|7100000|USB|5|1|1|1|1"}, {}},
        {"a second channel", ch2, answered(ch2, OK),
         event("Ch2", 14109000, "LSB", 0, false, true, false),
         {"Ch1|7100000|USB|5|1|1|1|1", "Ch2|14109000|LSB|0|0|1|0|0"}, {}},
        {"a stored name again: refused, announced all the same", dup, dup_refused,
         event("Ch1", 3596000, "AM", 1, true, false, false),
         {"Ch1|7100000|USB|5|1|1|1|1", "Ch2|14109000|LSB|0|0|1|0|0"},
         {"ERROR Failed to insert channel!"}},
        {"a change of a stored channel", ch1_changed, answered(ch1_changed, OK),
         event("Ch1", 7102000, "LSB", 1, false, false, true),
         {"Ch1|7102000|LSB|7|0|0|1|0", "Ch2|14109000|LSB|0|0|1|0|0"}, {}},
        {"a change of an unknown name adds it", ch3, answered(ch3, OK),
         event("Ch3", 10145500.5, "FM", 1, true, true, true), three,
         {"WARNING failed to delete old channel"}},
        {"find by frequency: fraction dropped, the row replaces the request, scan as 1",
         make(FIND_CHANNEL, "junk", 7102000.4, "junk", 0, true, true, false, true),
         make(OK, "Ch1", 7102000, "LSB", 1, false, false, true, false), std::nullopt, three, {}},
        {"find an unused frequency: the request comes back",
         make(FIND_CHANNEL, "junk", 7102001, "junk", 3), make(ERR, "junk", 7102001, "junk", 3),
         std::nullopt, three, {}},
        {"find by name", make(FIND_CHANNEL_BY_NAME, "Ch2", 1, "x", 9, true),
         make(OK, "Ch2", 14109000, "LSB", 0, false, true, false, false), std::nullopt, three, {}},
        {"names are compared exactly", make(FIND_CHANNEL_BY_NAME, "ch2"),
         make(ERR, "ch2"), std::nullopt, three, {}},
        {"delete an unknown name: quietly refused, announced", make(DELETE_CHANNEL, "nope"),
         make(ERR, "nope"), event("nope"), three, {}},
        {"delete a channel", make(DELETE_CHANNEL, "Ch3"), make(OK, "Ch3"), event("Ch3"),
         {"Ch1|7102000|LSB|7|0|0|1|0", "Ch2|14109000|LSB|0|0|1|0|0"}, {}},
        {"delete all", make(DELETE_CHANNELS, "ignored"), make(OK, "ignored"), event(), {}, {}},
        {"delete all of an empty table", make(DELETE_CHANNELS), make(OK), event(), {}, {}},
        {"list an empty table", make(GET_CHANNELS), make(OK), std::nullopt, {}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Comparing the serialized bytes covers all fields at once, including those that must stay
        // unset. A field the store fills in by mistake makes the step fail as well.
        EXPECT_EQ(send(s.request).SerializeAsString(), s.reply.SerializeAsString());
        // The event and the log are taken out in each round, also when none is expected, so that
        // leftovers can't be counted for the next step.
        expect_event(take_event(), s.announced);
        EXPECT_EQ(stored(), s.stored_after);
        EXPECT_EQ(texts(take_log()), s.log);
    }
    // The event of a delete-all is the type alone on the wire.
    EXPECT_EQ(event().SerializeAsString(), std::string("\x08\x25", 2));
}

TEST_F(ChannelStore, ListsFindByFrequencyAndFilter) {
    const ChannelDbCtrlMsg channels[] = {
        make(NEW_CHANNEL, "Alpha", 7100000, "USB", 1, true, true, true),
        make(NEW_CHANNEL, "bravo", 14109000, "LSB"),
        make(NEW_CHANNEL, "Charlie", 3596000, "usb", 5, true, false, true, true),
        make(NEW_CHANNEL, "Delta_1", 7100000, "AM"),
        make(NEW_CHANNEL, "50%", 18107100, "FM"),
    };
    // Stops at the first insert that fails, because the expected lists below need all five rows.
    // The name in the message tells which one it was.
    for (const auto& c : channels) ASSERT_EQ(send(c).type(), OK) << c.name();
    drop_events();

    const auto all = send(make(GET_CHANNELS));
    EXPECT_EQ(all.type(), OK);
    // The rows come back in the order they were inserted. Sorted by name they would start with
    // "50%", as the helper stored() would give them.
    EXPECT_EQ(names(all), (std::vector<std::string>{"Alpha", "bravo", "Charlie", "Delta_1", "50%"}))
        << "in table order";
    // A list entry carries the row; scan as 0 or 1.
    DbChannel charlie;
    // The expected entry leaves out band_rx_enable, which is false for this row. The row was
    // stored with scan 5, and the list reports it as 1.
    charlie.set_name("Charlie");
    charlie.set_frequency(3596000);
    charlie.set_mode("usb");
    charlie.set_scan(1);
    charlie.set_tx(true);
    charlie.set_band_tx_enable(true);
    charlie.set_traffic(true);
    // Must stop the test on a mismatch, since the next line reads the third entry.
    ASSERT_EQ(all.channels_size(), 5);
    EXPECT_EQ(all.channels(2).SerializeAsString(), charlie.SerializeAsString());

    struct lookup {
        const char* what;
        std::vector<double> frequencies;
        std::vector<std::string> found;
    };
    // In the first case 7100000.5 is cut to 7100000 and finds Alpha and Delta_1, 3596000 finds
    // Charlie, the second 7100000 finds the first two again, and 1234 finds nothing. In the last
    // case one key of seven is a frequency; the others are skipped and don't turn the reply into
    // ERR.
    const lookup lookups[] = {
        {"each frequency in list order, repeats repeated",
         {7100000.5, 3596000, 7100000, 1234},
         {"Alpha", "Delta_1", "Charlie", "Alpha", "Delta_1"}},
        {"an empty list", {}, {}},
        {"entries that are no frequency find nothing",
         {nan, 7100000, inf, -7100000, -inf, 1e300, -0.5},
         {"Alpha", "Delta_1"}},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.what);
        const auto request = find_frequencies(l.frequencies);
        const auto reply = send(request);
        EXPECT_EQ(reply.type(), OK);
        EXPECT_EQ(names(reply), l.found);
        // Only the number of keys is compared. A comparison by value would fail for the list with
        // NaN, which is unequal even to itself.
        EXPECT_EQ(reply.frequencies_size(), request.frequencies_size()) << "the keys come back";
    }

    struct filter {
        std::string text;
        std::vector<std::string> found;
    };
    // The text is looked for in name, mode and frequency, without regard to case. "710" finds
    // 7100000 twice and also "50%", whose 18107100 contains it. The underscore and the percent
    // sign act as SQL LIKE wildcards: "_" matches every row, and "a_1" matches the end of
    // "Delta_1". The last two entries are searched for as plain text; taken as SQL, the OR 1=1
    // would have returned all five rows.
    const filter filters[] = {
        {"usb", {"Alpha", "Charlie"}},
        {"USB", {"Alpha", "Charlie"}},
        {"710", {"Alpha", "Delta_1", "50%"}},
        {"BRAVO", {"bravo"}},
        {"a_1", {"Delta_1"}},
        {"_", {"Alpha", "bravo", "Charlie", "Delta_1", "50%"}},
        {"%", {"Alpha", "bravo", "Charlie", "Delta_1", "50%"}},
        {"", {"Alpha", "bravo", "Charlie", "Delta_1", "50%"}},
        {"zzz", {}},
        {"'", {}},
        {"x') OR 1=1; --", {}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE("filter \"" + f.text + "\"");
        const auto reply = send(make(GET_CHANNELS_FILTERED, f.text));
        EXPECT_EQ(reply.type(), OK);
        // A filtered request carries its text in the name field, and the reply gives it back
        // there.
        EXPECT_EQ(reply.name(), f.text);
        EXPECT_EQ(names(reply), f.found);
    }
    EXPECT_TRUE(take_log().empty());
    // This holds because the announcements of the five inserts were dropped above. It covers all
    // the queries since then.
    EXPECT_FALSE(take_event().has_value()) << "queries announce nothing";

    // The direct calls give the records with their defaults elsewhere.
    std::vector<ulmar::Channel> list;
    // The direct calls return 0 for success and -1 when nothing is found. The key 3596000.99 is
    // cut to whole Hz here just as in a request.
    EXPECT_EQ(db->findChannels({3596000.99}, list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].scan, 5) << "records keep the stored value";
    EXPECT_EQ(list[0].dwell, 200);
    EXPECT_EQ(list[0].net_tx, true);
    ulmar::Channel untouched;
    // A marker to show that a find which returns -1 leaves the caller's record alone.
    untouched.name = "kept";
    EXPECT_EQ(db->findChannel(1.0, untouched), -1);
    EXPECT_EQ(db->findChannel("nope", untouched), -1);
    EXPECT_EQ(untouched.name, "kept");
}

TEST_F(ChannelStore, FrequenciesThatAreNoFrequencyAreRefused) {
    struct refusal {
        double frequency;
        const char* text;
    };
    // The text is how the log line prints the value, hence "9.3e+18". That value lies just above
    // the largest signed 64-bit integer, about 9.22e18. The entry -0.5 shows that the sign is
    // judged before the fraction is dropped; cut first, it would become 0, which is a valid
    // frequency.
    const refusal refusals[] = {
        {nan, "nan"},   {inf, "inf"},    {-inf, "-inf"},
        {-1, "-1"},     {-0.5, "-0.5"},  {9.3e18, "9.3e+18"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        const auto request = make(NEW_CHANNEL, "Bad", r.frequency, "USB", 1, true, true, true);
        EXPECT_EQ(send(request).type(), ERR);
        EXPECT_TRUE(take_event().has_value()) << "a failed change is announced too";
        EXPECT_TRUE(stored().empty());
        const auto log = take_log();
        // Must stop here when the count is wrong, because log[0] is read next. One line also means
        // that the refusal isn't logged a second time further up.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].level, "ERROR");
        // The line carries the full signature of the method that logged it, so a changed parameter
        // list of newChannel has to be changed here as well.
        EXPECT_EQ(log[0].signature,
                  "int database::newChannel(const string&, double, const string&, int, bool, "
                  "bool, bool, bool)");
        EXPECT_EQ(log[0].text, std::string("Invalid channel frequency ") + r.text);
        EXPECT_EQ(send(make(FIND_CHANNEL, "", r.frequency)).type(), ERR);
        EXPECT_TRUE(take_log().empty()) << "a lookup refuses quietly";
    }

    // The edges that are frequencies: 0 Hz, and above 2^31 Hz, which a 32-bit
    // read of the column would garble.
    ASSERT_EQ(send(make(NEW_CHANNEL, "Zero", 0.9, "USB")).type(), OK);
    ASSERT_EQ(send(make(NEW_CHANNEL, "High", 3000000000.7, "FM")).type(), OK);
    // Sorted by name, High comes before Zero. The check of stored()[1] further down depends on
    // this.
    EXPECT_EQ(stored(), (std::vector<std::string>{"High|3000000000|FM|0|0|0|0|0",
                                                  "Zero|0|USB|0|0|0|0|0"}));
    // The reply has the stored 3000000000 and not the requested 3000000000.2, because the row
    // found replaces the request.
    EXPECT_EQ(send(make(FIND_CHANNEL, "", 3000000000.2)).frequency(), 3000000000.0);
    EXPECT_EQ(send(make(FIND_CHANNEL, "", 0.0)).name(), "Zero");

    // A modify with a refused frequency keeps the stored channel.
    drop_events();
    EXPECT_EQ(send(make(MOD_CHANNEL, "Zero", nan, "LSB")).type(), ERR);
    EXPECT_TRUE(take_event().has_value());
    EXPECT_EQ(stored()[1], "Zero|0|USB|0|0|0|0|0");
    // Both lines are about the insert, and there is no warning about the delete. So the old row
    // had already been deleted when the insert was refused, and it is back because the modify is
    // undone as a whole.
    EXPECT_EQ(texts(take_log()), (std::vector<std::string>{"ERROR Invalid channel frequency nan",
                                                           "ERROR failed to insert new channel"}));
}

TEST_F(ChannelStore, ChangesThatCannotBeWrittenKeepTheOldRows) {
    ASSERT_EQ(send(make(NEW_CHANNEL, "Ch1", 7100000, "USB", 1, true, true, true)).type(), OK);
    ASSERT_EQ(send(make(NEW_CHANNEL, "Keep", 5000000, "AM")).type(), OK);
    drop_events();
    // Another program refuses certain rows: the delete of the modify
    // succeeds, its insert does not; and one row may not be deleted.
    exec("channel.db",
         "CREATE TRIGGER refuse BEFORE INSERT ON CHANNEL WHEN NEW.mode = 'bad' BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;"
         "CREATE TRIGGER keep BEFORE DELETE ON CHANNEL WHEN OLD.name = 'Keep' BEGIN SELECT "
         "RAISE(ABORT, 'kept'); END;");
    // One expected table serves all the cases, since none of them may change anything. That also
    // makes the cases independent of their order.
    const std::vector<std::string> before = {"Ch1|7100000|USB|1|1|1|1|0",
                                             "Keep|5000000|AM|0|0|0|0|0"};
    // Each method's signature is part of its log line. Comparing it shows which method reported
    // what, which the text alone doesn't tell.
    const std::string modify =
        "int database::modChannel(const string&, double, const string&, int, bool, bool, bool, "
        "bool)";
    const std::string insert =
        "int database::newChannel(const string&, double, const string&, int, bool, bool, bool, "
        "bool)";
    struct refusal {
        const char* what;
        ChannelDbCtrlMsg request;
        std::vector<std::string> lines;  // "level|signature|text"
    };
    // A modify deletes the old row and then inserts the new one. For Ch1 the insert fails, so the
    // delete must be undone. For Keep the delete fails, which is just a warning, and the insert is
    // tried all the same; it fails on the name that is still there. That gives four lines, from
    // the inner method outwards each time.
    const refusal refusals[] = {
        {"a modify whose insert fails", make(MOD_CHANNEL, "Ch1", 7200000, "bad", 0, true),
         {"ERROR|" + insert + "|Failed to insert channel!",
          "ERROR|" + modify + "|failed to insert new channel"}},
        {"a modify whose delete fails",
         make(MOD_CHANNEL, "Keep", 6000000, "USB"),
         {"ERROR|int database::deleteChannel(const string&)|Failed to delete channel Keep",
          "WARNING|" + modify + "|failed to delete old channel",
          "ERROR|" + insert + "|Failed to insert channel!",
          "ERROR|" + modify + "|failed to insert new channel"}},
        {"a delete that fails", make(DELETE_CHANNEL, "Keep"),
         {"ERROR|int database::deleteChannel(const string&)|Failed to delete channel Keep"}},
        {"a delete-all that fails", make(DELETE_CHANNELS),
         {"ERROR|int database::deleteChannels()|Failed to delete channels"}},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(send(r.request).type(), ERR);
        EXPECT_TRUE(take_event().has_value());
        EXPECT_EQ(stored(), before);
        std::vector<std::string> lines;
        for (const auto& l : take_log()) lines.push_back(l.level + "|" + l.signature + "|" + l.text);
        EXPECT_EQ(lines, r.lines);
    }

    // The warning of a modify of an unknown name is the modify's own line.
    EXPECT_EQ(send(make(MOD_CHANNEL, "Ch2", 7300000, "USB")).type(), OK);
    // Deleting an unknown name logs nothing itself, unlike a delete that the trigger refuses. So
    // one line is left, and it is the modify's.
    const auto warning = take_log();
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0].level, "WARNING");
    EXPECT_EQ(warning[0].signature, modify);
}

TEST_F(ChannelStore, FailedStatementsAnswerAsTheirKindSays) {
    // Another program removed the table under the running engine.
    exec("channel.db", "DROP TABLE CHANNEL;");
    struct failure {
        ChannelDbCtrlMsg request;
        int reply_type;
        bool announced;
        std::vector<std::string> lines;
    };
    // Changes answer ERR and are still announced. Lookups of a single channel answer ERR quietly.
    // Lists answer OK with no entries, so a client can't tell a missing table from an empty one by
    // the reply. Deleting one channel logs nothing here, while deleting all logs an error.
    const failure cases[] = {
        {make(NEW_CHANNEL, "Ch1", 7100000, "USB"), ERR, true, {"ERROR Failed to insert channel!"}},
        {make(MOD_CHANNEL, "Ch1", 7100000, "USB"), ERR, true,
         {"WARNING failed to delete old channel", "ERROR Failed to insert channel!",
          "ERROR failed to insert new channel"}},
        {make(DELETE_CHANNEL, "Ch1"), ERR, true, {}},
        {make(DELETE_CHANNELS), ERR, true, {"ERROR Failed to delete channels"}},
        {make(FIND_CHANNEL, "", 7100000), ERR, false, {}},
        {make(FIND_CHANNEL_BY_NAME, "Ch1"), ERR, false, {}},
        {find_frequencies({7100000}), OK, false, {}},
        {make(GET_CHANNELS), OK, false, {}},
        {make(GET_CHANNELS_FILTERED, "usb"), OK, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.type());
        const auto reply = send(c.request);
        EXPECT_EQ(reply.type(), c.reply_type);
        // The request's own frequencies may come back, but no channel may, whatever the type of
        // the reply.
        EXPECT_EQ(reply.channels_size(), 0);
        EXPECT_EQ(take_event().has_value(), c.announced);
        EXPECT_EQ(texts(take_log()), c.lines);
    }
}

TEST_F(ChannelStore, UnknownOrUnreadableRequestsAreAnsweredErr) {
    struct bad {
        const char* what;
        std::string entry;
        const char* line;
        // A default for the entries that don't name a level: those that can be parsed but have a
        // type the store doesn't handle. Entries that can't be parsed are logged as ERROR.
        const char* level = "INFO";
    };
    ChannelDbCtrlMsg update = make(CHANNEL_UPDATE, "Ch1", 7100000, "USB");
    // Names a real mailbox, so a store that followed reply_to would leave an entry there. The
    // check after the loop looks for it.
    update.set_reply_to("ctl_be_rep");
    // An empty entry is a valid protobuf message with all fields at their defaults, so it is
    // reported as type 0 and not as unreadable. The last two start with the type of NEW_CHANNEL:
    // one has a name that isn't UTF-8, the other announces a longer name than the bytes that
    // follow.
    const bad cases[] = {
        {"the event's own type", update.SerializeAsString(),
         "unhandled Channel DB control message type37"},
        {"a kind of another store", make(NEW_NETWORK, "Net1").SerializeAsString(),
         "unhandled Channel DB control message type50"},
        {"an empty entry", "", "unhandled Channel DB control message type0"},
        // NEW_CHANNEL whose name is not UTF-8: nothing of it may be stored.
        {"a name that is not UTF-8", std::string("\x08\x1e\x12\x02\xff\xfe", 6),
         "Channel DB control request of 6 bytes could not be parsed, answered ERR", "ERROR"},
        {"a truncated entry", std::string("\x08\x1e\x12\x09Ch", 5),
         "Channel DB control request of 5 bytes could not be parsed, answered ERR", "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sends the raw bytes, since the unreadable entries can't be built from a message. An
        // answer must come even then, or the client would wait for it in vain.
        EXPECT_EQ(send(c.entry).type(), ERR);
        EXPECT_FALSE(take_event().has_value());
        const auto log = take_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].level, c.level);
        EXPECT_EQ(log[0].text, c.line) << "INFO: no signature, no space before the number";
    }
    EXPECT_TRUE(mailbox::ctl_be_rep.empty()) << "reply_to is never followed";
    EXPECT_TRUE(stored().empty());
}

TEST_F(ChannelStore, NamesAndModesAreKeptByteForByte) {
    const std::string values[] = {
        "O'Brien", "x'); DROP TABLE CHANNEL; --", "Grüße 日本", "", " padded ", "a;b",
        std::string("A\0B", 3),
    };
    // Counts up from 1000001, which gives each value a frequency of its own to check in the reply.
    int frequency = 1000000;
    for (const auto& v : values) {
        SCOPED_TRACE(v);
        ++frequency;
        // The same value goes into name and mode, so it passes through both as a key and as plain
        // content. The value "A\0B" was built with its length, because a plain literal would end
        // at the zero byte.
        ASSERT_EQ(send(make(NEW_CHANNEL, v, frequency, v)).type(), OK);
        const auto found = send(make(FIND_CHANNEL_BY_NAME, v));
        EXPECT_EQ(found.type(), OK);
        EXPECT_EQ(found.name(), v);
        EXPECT_EQ(found.mode(), v);
        EXPECT_EQ(found.frequency(), frequency);
        // Modify and delete must match the name too. They run for each value, so that every
        // statement taking a name is tried with it.
        EXPECT_EQ(send(make(MOD_CHANNEL, v, frequency, v, 1)).type(), OK);
        EXPECT_EQ(send(make(DELETE_CHANNEL, v)).type(), OK);
    }
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(take_log().empty());
}

TEST_F(ChannelStore, NumbersDoNotFollowTheProcessLocale) {
    // Returns null if the locale isn't installed, and without it the test would prove nothing.
    // German formatting writes a decimal comma and groups thousands with points, so 7100000 could
    // turn into "7.100.000".
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps.sh installs it";
    std::locale::global(std::locale("de_DE.UTF-8"));

    ASSERT_EQ(send(make(NEW_CHANNEL, "Ch1", 7100000.9, "USB")).type(), OK);
    EXPECT_EQ(stored(), std::vector<std::string>{"Ch1|7100000|USB|0|0|0|0|0"});
    EXPECT_EQ(send(make(FIND_CHANNEL, "", 7100000.4)).name(), "Ch1");
    // Finds the row only if the frequency is turned into text as plain digits, without grouping.
    EXPECT_EQ(names(send(make(GET_CHANNELS_FILTERED, "7100000"))), std::vector<std::string>{"Ch1"});
    // These two requests produce the two log lines checked below. Under the German locale a
    // careless conversion would print them as "-1,5" and "4.010".
    EXPECT_EQ(send(make(NEW_CHANNEL, "Bad", -1.5)).type(), ERR);
    EXPECT_EQ(send(make(4010)).type(), ERR);
    // Only the store's part of each line: the time stamp is the bus's.
    const auto lines = take_entries(mailbox::log);
    ASSERT_EQ(lines.size(), 2u);
    // The length is compared first, because the subtraction would wrap around for a line shorter
    // than the ending.
    const auto ends_with = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(ends_with(lines[0], " Invalid channel frequency -1.5\n")) << lines[0];
    EXPECT_TRUE(ends_with(lines[1], "] [INFO] unhandled Channel DB control message type4010\n"))
        << lines[1];

    // The locale belongs to the whole process, so it is set back for the tests that run after this
    // one.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace dbtest
