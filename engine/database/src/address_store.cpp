// The address store: the station's own ALE addresses in ADDRESS (address.db).
//
// Row layout: 0 address, 1 network name, 2 primary flag (0 or 1).

#include <cctype>
#include <set>
#include <vector>

#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "statement.h"
#include "store_request.h"

namespace {

// The column order of SELECT * must match the indexes that address_of_row reads.
constexpr const char* select_pair =
    "SELECT * FROM ADDRESS WHERE (address == ?1) AND (network == ?2);";

// Reads columns by position, so it fits only queries that return whole ADDRESS rows in table
// order.
ulmar::AleAddress address_of_row(const dbsql::statement& row) {
    ulmar::AleAddress record;
    record.address = row.text(0);
    record.network = row.text(1);
    record.primary = row.integer(2) != 0;
    return record;
}

// Runs `work` in a transaction of its own, or inside the caller's when one
// is open already (a change that inserts as part of a modify).
int atomically(sqlite3* db, const std::function<int()>& work) {
    // SQLite does not nest BEGIN, and autocommit is off while a transaction is open. Inside
    // modAddress or loadAddresses the work therefore joins theirs, and a -1 from it must be passed
    // on so that the outer transaction rolls back.
    return sqlite3_get_autocommit(db) ? dbsql::in_transaction(db, work) : work();
}

}  // namespace

int database::newAddress(const std::string& address, const std::string& network, int primary) {
    // Lines posted from inside the transaction carry this operation's name.
    const std::string self = bus::log_signature(__PRETTY_FUNCTION__);
    // Tells a failed statement, logged on the spot, from a failed commit, which leaves this false
    // and is logged after the transaction. Each failure thus gets one line here.
    bool reported = false;
    const int rc = atomically(address_db_, [&] {
        // With A primary in a network, adding B as primary first inserts B with 1; the update then
        // clears A and skips B by its address. Without that exclusion the new row would lose its
        // own flag.
        if (!dbsql::run(address_db_,
                        "INSERT INTO ADDRESS (address,network,primary_addr) VALUES (?1,?2,?3);",
                        address, network, primary != 0 ? 1 : 0)) {
            bus::post_log_line(bus::log_level::error, self, __LINE__, "Failed to insert address!");
            reported = true;
            return -1;
        }
        // The new row and the cleared flags are one change: a network must
        // never be left with two primaries.
        if (primary != 0 &&
            !dbsql::run(address_db_,
                        "UPDATE ADDRESS SET primary_addr = 0 WHERE (address != ?1 AND network == "
                        "?2 AND primary_addr == 1);",
                        address, network)) {
            bus::post_log_line(bus::log_level::error, self, __LINE__, "Failed to clear primaries!");
            reported = true;
            return -1;
        }
        return 0;
    });
    if (rc != 0 && !reported) ULOG_ERROR("Failed to insert address!");  // the commit failed
    return rc == 0 ? 0 : -1;
}

// A DELETE that matches no row still succeeds in SQLite, so the pair is looked up first to report
// a missing one as -1. The inner block ends the lookup statement before the row is deleted.
int database::deleteAddress(const std::string& address, const std::string& network) {
    {
        dbsql::statement find(address_db_, select_pair);
        find.bind_all(address, network);
        if (find.step() != SQLITE_ROW) {
            ULOG_ERROR("ADDRESS TO DELETE " << bus::escape_received(address) << " / "
                                            << bus::escape_received(network) << " NOT FOUND");
            return -1;
        }
    }
    if (!dbsql::run(address_db_, "DELETE FROM ADDRESS WHERE (address == ?1) AND (network == ?2);",
                    address, network)) {
        ULOG_ERROR("Failed to delete address " << bus::escape_received(address));
        return -1;
    }
    return 0;
}

int database::modAddress(const std::string& old_address, const std::string& old_network,
                         const std::string& address, const std::string& network, int primary) {
    const std::string self = bus::log_signature(__PRETTY_FUNCTION__);
    // The old pair goes first so that a modify which keeps the pair and changes only the primary
    // flag does not collide with its own row. Both calls run on this connection, so newAddress
    // finds the transaction open and joins it.
    const int rc = dbsql::in_transaction(address_db_, [&] {
        if (deleteAddress(old_address, old_network) != 0)
            bus::post_log_line(bus::log_level::warning, self, __LINE__,
                               "failed to remove old address");
        return newAddress(address, network, primary);
    });
    if (rc != 0) {
        // Rolled back: the old pair is still stored.
        ULOG_ERROR("failed to insert new address");
        return -1;
    }
    return 0;
}

int database::loadAddresses(const AddressDbCtrlMsg& msg) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes above 0x7F can give.
    const auto upper = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const int rc = dbsql::in_transaction(address_db_, [&] {
        // Only the address text decides which rows go, not the network: with "ABC" loaded for one
        // network, a stored "abc" of another network stays. The stored rows are collected into a
        // list before the first delete, so no query is reading the table while it changes.
        if (msg.replace_all()) {
            std::set<std::string> loaded;
            for (const DbAddress& a : msg.addresses()) loaded.insert(upper(a.address()));
            std::vector<ulmar::AleAddress> stored;
            getAllAddresses(stored);
            for (const auto& old : stored)
                if (loaded.count(upper(old.address)) == 0 &&
                    deleteAddress(old.address, old.network) != 0)
                    return -1;
        }
        // Uses a plain DELETE because deleteAddress would report a pair not yet stored as an
        // error. Entries apply in message order: a pair given twice keeps its last flag, and of
        // two primaries in one network the later wins, as newAddress clears the earlier one.
        for (const DbAddress& a : msg.addresses()) {
            // A loaded pair replaces the stored one, as a modify of itself.
            if (!dbsql::run(address_db_,
                            "DELETE FROM ADDRESS WHERE (address == ?1) AND (network == ?2);",
                            a.address(), a.network()) ||
                newAddress(a.address(), a.network(), a.primary() ? 1 : 0) != 0)
                return -1;
        }
        return 0;
    });
    if (rc != 0) {
        ULOG_ERROR("loaded addresses not stored: the addresses are as they were");
        return -1;
    }
    return 0;
}

int database::findAddress(const std::string& address, const std::string& network,
                          ulmar::AleAddress& record) {
    dbsql::statement find(address_db_, select_pair);
    find.bind_all(address, network);
    if (find.step() == SQLITE_ROW) record = address_of_row(find);
    return 0;
}

int database::getAllAddresses(std::vector<ulmar::AleAddress>& list) {
    dbsql::statement all(address_db_, "SELECT * FROM ADDRESS;");
    while (all.step() == SQLITE_ROW) list.push_back(address_of_row(all));
    return 0;
}

// The parsed message serves as both request and reply: each case writes its results into it, and
// the fields it leaves alone go back to the requester as they came.
void database::address_events(const std::string& request) {
    auto parsed = dbstore::parse_request<AddressDbCtrlMsg>(
        request, "Address DB", mailbox::addressdb_ctrl_rep, __PRETTY_FUNCTION__);
    if (!parsed) return;
    AddressDbCtrlMsg& msg = *parsed;
    int rc = 0;
    bool changed = false;
    switch (msg.type()) {
    case NEW_ADDRESS:
        rc = newAddress(msg.address(), msg.network(), msg.primary());
        changed = true;
        break;
    case MOD_ADDRESS:
        rc = modAddress(msg.old_address(), msg.old_network(), msg.address(), msg.network(),
                        msg.primary());
        changed = true;
        break;
    case DELETE_ADDRESS:
        rc = deleteAddress(msg.address(), msg.network());
        changed = true;
        break;
    case LOAD_ADDRESSES:
        rc = loadAddresses(msg);
        // The reply need not carry the loaded list back; the stores are already written and rc
        // holds the outcome.
        msg.clear_addresses();
        changed = true;
        break;
    case FIND_ADDRESS: {
        ulmar::AleAddress record;
        findAddress(msg.address(), msg.network(), record);
        // A pair that is not stored comes back as empty strings and false.
        msg.set_address(record.address);
        msg.set_network(record.network);
        msg.set_primary(record.primary);
        break;
    }
    case GET_ADDRESSES: {
        std::vector<ulmar::AleAddress> list;
        getAllAddresses(list);
        for (const auto& record : list) {
            DbAddress* entry = msg.add_addresses();
            entry->set_address(record.address);
            entry->set_network(record.network);
            entry->set_primary(record.primary);
        }
        break;
    }
    default:
        ULOG_ERROR("unhandled Address DB control message type " << msg.type());
        // The reply is still posted, as an error, so the requester is not left waiting.
        rc = -1;
        break;
    }
    // Overwrites the request type, so nothing below may depend on it; that is why the cases note a
    // change in a flag.
    msg.set_type(dbstore::result_code(rc));
    // A failed change was rolled back or never made, so subscribers have nothing to reload. After
    // a modify the event names the new pair only, not the old one.
    if (changed && rc == 0) {
        AddressDbEventMsg event;
        event.set_type(ADDRESS_UPDATE);
        event.set_address(msg.address());
        event.set_network(msg.network());
        event.set_primary(msg.primary());
        mailbox::addressdb_events_lc.post(event.SerializeAsString());
    }
    dbstore::post_reply(mailbox::addressdb_ctrl_rep, msg);
}
