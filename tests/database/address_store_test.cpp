// The address store: one primary own address per network, its five
// requests, the ADDRESS_UPDATE events, and changes that fail half-way.

#include <optional>

#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "db_fixture.h"

namespace dbtest {
namespace {

// A field set to its default adds nothing to the wire, so make(OK) also serves as the expected
// reply when only the type may come back. The type is a plain int because tests also build
// replies, and requests with types of another store such as NEW_NET.
AddressDbCtrlMsg make(int type, const std::string& address = {}, const std::string& network = {},
                      bool primary = false) {
    AddressDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_address(address);
    m.set_network(network);
    m.set_primary(primary);
    return m;
}

AddressDbCtrlMsg modify(const std::string& old_address, const std::string& old_network,
                        const std::string& address, const std::string& network, bool primary) {
    AddressDbCtrlMsg m = make(MOD_ADDRESS, address, network, primary);
    m.set_old_address(old_address);
    m.set_old_network(old_network);
    return m;
}

// Connects StoreTest to the address store's lock, request queue and reply queue. A test sends a
// request, then checks the reply, the events, the table and the log. take_events() empties what it
// reads, so a step that skips it leaves its events to be counted by the next check.
class AddressStore : public StoreTest<AddressDbCtrlMsg> {
protected:
    AddressStore()
        : StoreTest(mailbox::addressdb_ctrl_lock, mailbox::addressdb_ctrl_req,
                    mailbox::addressdb_ctrl_rep) {}

    // The events posted so far (they are posted before the reply, so they are
    // all there once the reply is).
    static std::vector<AddressDbEventMsg> take_events() {
        std::vector<AddressDbEventMsg> out;
        std::string bytes;
        while (!mailbox::addressdb_events_lc.empty()) {
            mailbox::addressdb_events_lc.get(bytes);
            AddressDbEventMsg event;
            // EXPECT and not ASSERT, because the ASSERT macros return without a value, which
            // doesn't compile in a function returning a vector.
            EXPECT_TRUE(event.ParseFromString(bytes));
            out.push_back(event);
        }
        return out;
    }

    // The table as "address/network/flag", by network then address.
    std::vector<std::string> stored() {
        // A pair is unique in the table, so this ordering leaves no ties and the result doesn't
        // depend on the order of the inserts.
        return joined_rows("address.db",
                           "SELECT address, network, primary_addr FROM ADDRESS ORDER BY network, "
                           "address;",
                           "/");
    }

};

using lines = std::vector<std::string>;

// The steps share one table and run in order, each starting from what the one before it left.
// Adding, removing or moving a step changes the stored_after of those behind it.
TEST_F(AddressStore, ChangesKeepOnePrimaryPerNetworkAndAnnounceOnlySuccess) {
    struct step {
        const char* what;
        AddressDbCtrlMsg request;
        int reply_type;
        std::vector<std::string> stored_after;
        lines log;
        // SQLite's words that a refusal carries.
        const char* reason = "";
    };
    const char* const taken = "UNIQUE constraint failed: ADDRESS.address, ADDRESS.network";
    // A change removes the old pair before adding the new one. That is why A/N can be stored again
    // as A/N without breaking the UNIQUE rule, and why a missing old pair leaves log lines but
    // still ends in OK. If the insert fails, the old pair must return: changing A/N to C/M, which
    // is taken, ends with A/N/0 still there. Moving D from N to M as primary turns C/M/1 into
    // C/M/0 but leaves B/N/1, because only the new network is cleared.
    const step steps[] = {
        {"first primary of N", make(NEW_ADDRESS, "A", "N", true), OK, {"A/N/1"}, {}},
        {"a primary of another network", make(NEW_ADDRESS, "C", "M", true), OK,
         {"C/M/1", "A/N/1"}, {}},
        {"a new primary of N clears A, not C", make(NEW_ADDRESS, "B", "N", true), OK,
         {"C/M/1", "A/N/0", "B/N/1"}, {}},
        {"an address without the flag leaves B primary", make(NEW_ADDRESS, "D", "N"), OK,
         {"C/M/1", "A/N/0", "B/N/1", "D/N/0"}, {}},
        {"the same address in a second network", make(NEW_ADDRESS, "A", "M"), OK,
         {"A/M/0", "C/M/1", "A/N/0", "B/N/1", "D/N/0"}, {}},
        {"a stored pair again", make(NEW_ADDRESS, "B", "N", true), ERR,
         {"A/M/0", "C/M/1", "A/N/0", "B/N/1", "D/N/0"},
         {"ERROR Failed to insert address!"}, taken},
        {"moving D to M as primary clears C", modify("D", "N", "D", "M", true), OK,
         {"A/M/0", "C/M/0", "D/M/1", "A/N/0", "B/N/1"}, {}},
        {"deleting the primary promotes nobody", make(DELETE_ADDRESS, "B", "N"), OK,
         {"A/M/0", "C/M/0", "D/M/1", "A/N/0"}, {}},
        {"deleting a missing pair", make(DELETE_ADDRESS, "B", "N"), ERR,
         {"A/M/0", "C/M/0", "D/M/1", "A/N/0"},
         {"ERROR ADDRESS TO DELETE B / N NOT FOUND"}},
        {"changing a missing pair adds the new one", modify("X", "N", "E", "N", true), OK,
         {"A/M/0", "C/M/0", "D/M/1", "A/N/0", "E/N/1"},
         {"ERROR ADDRESS TO DELETE X / N NOT FOUND", "WARNING failed to remove old address"}},
        {"a change onto a stored pair keeps the old one", modify("A", "N", "C", "M", false), ERR,
         {"A/M/0", "C/M/0", "D/M/1", "A/N/0", "E/N/1"},
         {"ERROR Failed to insert address!", "ERROR failed to insert new address"}, taken},
        {"re-storing a pair as primary takes the flag from E", modify("A", "N", "A", "N", true),
         OK, {"A/M/0", "C/M/0", "D/M/1", "A/N/1", "E/N/0"}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const AddressDbCtrlMsg reply = send(s.request);
        // The expected reply is the request with a new type and reason, so the comparison covers
        // the old pair of a change too and fails on any field added or dropped.
        AddressDbCtrlMsg expected = s.request;
        expected.set_type(static_cast<MessageType>(s.reply_type));
        expected.set_reason(s.reason);
        EXPECT_EQ(reply.SerializeAsString(), expected.SerializeAsString()) << "fields as sent";

        const auto events = take_events();
        if (s.reply_type == OK) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].type(), ADDRESS_UPDATE);
            // The event describes the new pair. When D moves, it is D/M with the flag, and no
            // second event tells of the old D/N or of C losing its flag.
            EXPECT_EQ(events[0].address(), s.request.address());
            EXPECT_EQ(events[0].network(), s.request.network());
            EXPECT_EQ(events[0].primary(), s.request.primary());
        } else {
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(stored(), s.stored_after);
        EXPECT_EQ(texts(take_log()), s.log);
    }
}

TEST_F(AddressStore, FindAndListAnswerOkWhateverIsStored) {
    // Empty store: both answer OK with nothing but field 1 on the wire.
    EXPECT_EQ(send(make(GET_ADDRESSES)).SerializeAsString(), make(OK).SerializeAsString());
    // The request carries a pair and the flag, yet the reply must carry neither: a find that
    // misses clears the request's fields.
    EXPECT_EQ(send(make(FIND_ADDRESS, "A", "N", true)).SerializeAsString(),
              make(OK).SerializeAsString());

    ASSERT_EQ(send(make(NEW_ADDRESS, "A", "N", true)).type(), OK);
    ASSERT_EQ(send(make(NEW_ADDRESS, "B", "M")).type(), OK);
    take_events();

    struct find {
        const char* address;
        const char* network;
        AddressDbCtrlMsg reply;
    };
    const find finds[] = {
        {"A", "N", make(OK, "A", "N", true)},
        {"B", "M", make(OK, "B", "M", false)},
        {"A", "M", make(OK)},  // stored address, other network
        {"a", "N", make(OK)},  // the key is case-sensitive
    };
    for (const auto& f : finds) {
        SCOPED_TRACE(std::string(f.address) + "/" + f.network);
        EXPECT_EQ(send(make(FIND_ADDRESS, f.address, f.network)).SerializeAsString(),
                  f.reply.SerializeAsString());
    }

    // reply_to names another mailbox. It must come back as sent, but the answer still arrives on
    // the store's own reply queue and ctl_be_rep stays empty.
    AddressDbCtrlMsg list_request = make(GET_ADDRESSES);
    list_request.set_reply_to("ctl_be_rep");
    const AddressDbCtrlMsg list = send(list_request);
    EXPECT_EQ(list.type(), OK);
    EXPECT_EQ(list.reply_to(), "ctl_be_rep") << "the request's other fields stay";
    ASSERT_EQ(list.addresses_size(), 2);
    EXPECT_EQ(list.addresses(0).address(), "A");
    EXPECT_EQ(list.addresses(0).network(), "N");
    EXPECT_TRUE(list.addresses(0).primary());
    EXPECT_EQ(list.addresses(1).address(), "B");
    EXPECT_EQ(list.addresses(1).network(), "M");
    EXPECT_FALSE(list.addresses(1).primary());

    EXPECT_TRUE(take_events().empty()) << "queries announce nothing";
    EXPECT_TRUE(mailbox::ctl_be_rep.empty());
    EXPECT_TRUE(take_log().empty());
}

// Storing a primary takes two writes, the new row and the clearing of the network's other
// primaries. If the clearing fails, the new row must not be kept alone, or N would have two
// primaries.
TEST_F(AddressStore, APrimaryWhoseClearFailsIsNotStored) {
    ASSERT_EQ(send(make(NEW_ADDRESS, "A", "N", true)).type(), OK);
    ASSERT_EQ(send(make(NEW_ADDRESS, "B", "M", true)).type(), OK);
    take_events();
    // From now on the other primaries cannot be cleared.
    exec("address.db",
         "CREATE TRIGGER refuse_clear BEFORE UPDATE ON ADDRESS BEGIN SELECT RAISE(ABORT, "
         "'refused'); END;");
    const std::vector<std::string> before = {"B/M/1", "A/N/1"};

    struct failure {
        const char* what;
        AddressDbCtrlMsg request;
        std::vector<std::string> signed_lines;
    };
    // The change is the harder case: B/N can't become primary because A/N/1 can't be cleared, and
    // by then B/M has been removed. It must come back with its flag still set.
    const failure failures[] = {
        {"a new primary", make(NEW_ADDRESS, "C", "N", true),
         {"ERROR int database::newAddress(const string&, const string&, int) Failed to clear "
          "primaries!"}},
        {"a change that makes a primary: the old pair comes back",
         modify("B", "M", "B", "N", true),
         {"ERROR int database::newAddress(const string&, const string&, int) Failed to clear "
          "primaries!",
          "ERROR int database::modAddress(const string&, const string&, const string&, const "
          "string&, int) failed to insert new address"}},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(send(f.request).type(), ERR);
        EXPECT_TRUE(take_events().empty());
        EXPECT_EQ(stored(), before) << "nothing of the change is kept";
        lines got;
        for (const auto& l : take_log()) got.push_back(l.level + " " + l.signature + " " + l.text);
        EXPECT_EQ(got, f.signed_lines);
    }

    // Changes that clear nothing still go through.
    EXPECT_EQ(send(make(NEW_ADDRESS, "C", "N")).type(), OK);
    // SQLite fires a trigger once for each row to be updated. Clearing L finds no row, so the
    // trigger stays silent. This holds only while the clearing is limited to the new pair's own
    // network, as M and N both have primaries.
    EXPECT_EQ(send(make(NEW_ADDRESS, "D", "L", true)).type(), OK) << "L has no other primary";
    EXPECT_EQ(take_events().size(), 2u);
    EXPECT_EQ(stored(), (std::vector<std::string>{"D/L/1", "B/M/1", "A/N/1", "C/N/0"}));
}

// Here the pair exists and the statement itself is refused, which has its own log line, different
// from the NOT FOUND line of a missing pair.
TEST_F(AddressStore, ADeleteThatFailsKeepsThePair) {
    ASSERT_EQ(send(make(NEW_ADDRESS, "A", "N", true)).type(), OK);
    take_events();
    exec("address.db",
         "CREATE TRIGGER refuse_delete BEFORE DELETE ON ADDRESS BEGIN SELECT RAISE(ABORT, "
         "'refused'); END;");
    EXPECT_EQ(send(make(DELETE_ADDRESS, "A", "N")).type(), ERR);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(texts(take_log()), lines{"ERROR Failed to delete address A"});
    EXPECT_EQ(stored(), std::vector<std::string>{"A/N/1"});
}

// Signatures show who wrote each line: deleteAddress reports the missing pair first, then
// modAddress adds its warning and still inserts the new pair.
TEST_F(AddressStore, MissingOldPairWarningCarriesTheModifySignature) {
    ASSERT_EQ(send(modify("X", "N", "A", "N", false)).type(), OK);
    const auto log = take_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].signature, "int database::deleteAddress(const string&, const string&)");
    EXPECT_EQ(log[1].signature,
              "int database::modAddress(const string&, const string&, const string&, const "
              "string&, int)");
    EXPECT_EQ(log[1].text, "failed to remove old address");
}

TEST_F(AddressStore, QuotesInNamesNeitherBreakNorWidenTheStatements) {
    // A network name built to widen the clearing of primaries to every network.
    const std::string sly = "N' OR network != '";
    // Most of these would change a statement if pasted into its text. An apostrophe ends the
    // string early, the second address would also drop the table, and the last network would make
    // a test on the network true for other networks. The non-ASCII pair must come back byte for
    // byte.
    const std::pair<std::string, std::string> pairs[] = {
        {"O'NEIL", "N"},
        {"X'); DROP TABLE ADDRESS; --", "N"},
        {"Grüße", "日本"},
        {"A", sly},
    };
    // KEEP is the witness: a primary in M, a network that none of the pairs uses. A clearing that
    // spread beyond its own network would show as KEEP/M/0 below.
    ASSERT_EQ(send(make(NEW_ADDRESS, "KEEP", "M", true)).type(), OK);
    for (const auto& [address, network] : pairs) {
        SCOPED_TRACE(address + " / " + network);
        EXPECT_EQ(send(make(NEW_ADDRESS, address, network, true)).type(), OK);
        EXPECT_EQ(send(make(FIND_ADDRESS, address, network)).SerializeAsString(),
                  make(OK, address, network, true).SerializeAsString());
    }
    take_events();
    EXPECT_EQ(stored(), (std::vector<std::string>{"KEEP/M/1", "O'NEIL/N/0",
                                                  "X'); DROP TABLE ADDRESS; --/N/1",
                                                  "A/" + sly + "/1", "Grüße/日本/1"}));
    EXPECT_EQ(send(make(DELETE_ADDRESS, "O'NEIL", "N")).type(), OK);
    EXPECT_EQ(send(make(GET_ADDRESSES)).addresses_size(), 4);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(AddressStore, UnknownOrUnreadableRequestsAreAnsweredErr) {
    struct bad {
        const char* what;
        std::string entry;
        const char* line;
    };
    // An empty entry is a valid protobuf message with every field at its default, so it fails the
    // type check as type 0 and not the parsing. The truncated literal is split before the A
    // because \x10A would be read as one hex escape.
    const bad cases[] = {
        {"the event's own type", make(ADDRESS_UPDATE, "A", "N").SerializeAsString(),
         "unhandled Address DB control message type 15"},
        {"a type of another store", make(NEW_NET, "A", "N").SerializeAsString(),
         "unhandled Address DB control message type 20"},
        {"an empty entry", "", "unhandled Address DB control message type 0"},
        // NEW_ADDRESS whose address field runs past the end.
        {"a truncated entry", std::string("\x08\x0a\x22\x10" "A", 5),
         "Address DB control request of 5 bytes could not be parsed, answered ERR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.entry).type(), ERR);
        EXPECT_TRUE(take_events().empty());
        expect_one_error("void database::address_events(const string&)", c.line);
    }
    EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace dbtest
