// The network store: scan networks in NETWORK (network.db).
//
// Row layout: 0 name, 1 scan (the dwell in ms, negative when scanning is
// off), 2 type, 3 sound (minutes), 4 preamble (seconds), 5 report_sys,
// 6 voice, 7 tx, 8 filter_short_addrs (each 0 or 1), 9 channels (names
// joined by ","; neither split nor checked here).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "statement.h"
#include "store_request.h"

namespace {

constexpr const char* select_name = "SELECT * FROM NETWORK WHERE (name == ?1);";

ulmar::Network network_of_row(const dbsql::statement& row) {
    ulmar::Network record;
    record.name = row.text(0);
    record.dwell = row.integer(1);
    record.scan = record.dwell != 0;
    record.net_type = row.integer(2);
    record.sound = row.integer(3);
    record.preamble = row.integer(4);
    record.report_sys = row.text(5);
    record.voice = row.integer(6) != 0;
    record.tx = row.integer(7) != 0;
    record.filter_short_addrs = row.integer(8);
    record.channel_names.push_back(row.text(9));
    return record;
}

// A record's channel list as one text; a record read from a row holds the
// column's text as its only element, so that text comes back unchanged.
std::string joined_channels(const ulmar::Network& record) {
    std::string text;
    for (std::size_t i = 0; i < record.channel_names.size(); ++i) {
        if (i != 0) text += ',';
        text += record.channel_names[i];
    }
    return text;
}

// A network's values into a FIND_NETWORK reply or a GET_NETWORKS entry
// (the two messages number the fields differently, the names agree).
template <class Msg>
void fill_network(Msg& out, const ulmar::Network& record) {
    out.set_name(record.name);
    out.set_scan(record.scan ? 1 : 0);
    out.set_dwell(record.dwell);
    out.set_net_type(record.net_type);
    out.set_sound(record.sound);
    out.set_preamble(record.preamble);
    out.set_report_sys(record.report_sys);
    out.set_voice(record.voice);
    out.set_tx(record.tx);
    out.set_filter_short_addrs(record.filter_short_addrs != 0);
    out.set_channels(joined_channels(record));
}

// The NETWORK_UPDATE of a successful change: the new network's values, the
// name of a deleted one, nothing but the type after the other changes.
NetworkDbEventMsg change_event(const NetworkDbCtrlMsg& request) {
    NetworkDbEventMsg event;
    event.set_type(NETWORK_UPDATE);
    if (request.type() == DELETE_NETWORK || request.type() == NEW_NETWORK)
        event.set_name(request.name());
    if (request.type() != NEW_NETWORK) return event;
    event.set_dwell(request.dwell());
    event.set_net_type(request.net_type());
    event.set_sound(request.sound() != 0);
    event.set_preamble(request.preamble() != 0);
    event.set_report_sys(request.report_sys());
    event.set_voice(request.voice());
    event.set_tx(request.tx());
    event.set_filter_short_addrs(request.filter_short_addrs());
    event.set_channels(request.channels());
    return event;
}

}  // namespace

int database::newNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                         const std::string& report_sys, bool voice, bool tx,
                         bool filter_short_addrs, const std::string& channels) {
    if (!dbsql::run(network_db_,
                    "INSERT INTO NETWORK (name,scan,type,sound,preamble,report_sys,voice,tx,"
                    "filter_short_addrs,channels) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10);",
                    name, scan, type, sound, preamble, report_sys, voice, tx, filter_short_addrs,
                    channels)) {
        ULOG_ERROR("Failed to insert network!");
        return -1;
    }
    return 0;
}

int database::modNetwork(const std::string& name, int scan, int type, int sound, int preamble,
                         const std::string& report_sys, bool voice, bool tx,
                         bool filter_short_addrs, const std::string& channels) {
    // Lines posted from inside the transaction carry this operation's name.
    // Both of this operation's texts end with a line feed of their own, so
    // each leaves an empty line in the log.
    const std::string self = bus::log_signature(__PRETTY_FUNCTION__);
    const int rc = dbsql::in_transaction(network_db_, [&] {
        if (deleteNetwork(name) != 0)
            bus::post_log_line(bus::log_level::warning, self, __LINE__,
                               "failed to delete old network\n");
        return newNetwork(name, scan, type, sound, preamble, report_sys, voice, tx,
                          filter_short_addrs, channels);
    });
    if (rc != 0) {
        // Rolled back: the old network is still stored.
        ULOG_ERROR("failed to insert network\n");
        return -1;
    }
    return 0;
}

int database::modNetworkScan(const std::string& name, int scan) {
    // An UPDATE that matches no row has still finished: an unknown name
    // succeeds without changing anything.
    if (!dbsql::run(network_db_, "UPDATE NETWORK SET scan = ?1 WHERE name == ?2;", scan, name)) {
        ULOG_ERROR("Failed to update network!");
        return -1;
    }
    return 0;
}

int database::deleteNetwork(const std::string& name) {
    {
        dbsql::statement find(network_db_, select_name);
        find.bind_all(name);
        if (find.step() != SQLITE_ROW) return -1;
    }
    if (!dbsql::run(network_db_, "DELETE FROM NETWORK WHERE NAME = ?1;", name)) {
        ULOG_ERROR("Failed to delete network " << bus::escape_received(name));
        return -1;
    }
    return 0;
}

int database::deleteNetworks() {
    if (!dbsql::run(network_db_, "DELETE FROM NETWORK;")) {
        ULOG_ERROR("Failed to delete networks");
        return -1;
    }
    return 0;
}

int database::findNetwork(const std::string& name, ulmar::Network& record) {
    dbsql::statement find(network_db_, select_name);
    find.bind_all(name);
    if (find.step() == SQLITE_ROW) record = network_of_row(find);
    return 0;
}

int database::loadNetworks(const NetworkDbCtrlMsg& msg) {
    const int rc = dbsql::in_transaction(network_db_, [&] {
        if (msg.replace_all() && deleteNetworks() != 0) return -1;
        for (const DbNet& n : msg.networks()) {
            // A later network of a name replaces the stored or earlier one.
            deleteNetwork(n.name());
            if (newNetwork(n.name(), n.dwell(), n.net_type(), n.sound(), n.preamble(),
                           n.report_sys(), n.voice(), n.tx(), n.filter_short_addrs(),
                           n.channels()) != 0)
                return -1;
        }
        return 0;
    });
    if (rc != 0) {
        ULOG_ERROR("loaded networks not stored: the networks are as they were");
        return -1;
    }
    return 0;
}

int database::getNetworks(std::vector<ulmar::Network>& list) {
    dbsql::statement all(network_db_, "SELECT * FROM NETWORK;");
    while (all.step() == SQLITE_ROW) list.push_back(network_of_row(all));
    return 0;
}

void database::network_events(const std::string& request) {
    auto parsed = dbstore::parse_request<NetworkDbCtrlMsg>(
        request, "Network DB", mailbox::networkdb_ctrl_rep, __PRETTY_FUNCTION__);
    if (!parsed) return;
    NetworkDbCtrlMsg& msg = *parsed;
    int rc = 0;
    bool announce = false;
    switch (msg.type()) {
    case NEW_NETWORK:
        rc = newNetwork(msg.name(), msg.dwell(), msg.net_type(), msg.sound(), msg.preamble(),
                        msg.report_sys(), msg.voice(), msg.tx(), msg.filter_short_addrs(),
                        msg.channels());
        announce = true;
        break;
    case MOD_NETWORK:
        rc = modNetwork(msg.name(), msg.dwell(), msg.net_type(), msg.sound(), msg.preamble(),
                        msg.report_sys(), msg.voice(), msg.tx(), msg.filter_short_addrs(),
                        msg.channels());
        announce = true;
        break;
    case MOD_NETWORK_SCAN:
        rc = modNetworkScan(msg.name(), msg.dwell());
        announce = true;
        break;
    case DELETE_NETWORK:
        rc = deleteNetwork(msg.name());
        announce = true;
        break;
    case DELETE_NETWORKS:
        rc = deleteNetworks();
        announce = true;
        break;
    case LOAD_NETWORKS:
        rc = loadNetworks(msg);
        msg.clear_networks();
        announce = true;
        break;
    case FIND_NETWORK: {
        // A name that is not stored answers with the defaults of a fresh
        // record (empty name, dwell 200, tx true); callers tell it by the
        // empty name.
        ulmar::Network record;
        rc = findNetwork(msg.name(), record);
        fill_network(msg, record);
        break;
    }
    case GET_NETWORKS: {
        std::vector<ulmar::Network> list;
        rc = getNetworks(list);
        for (const auto& record : list) fill_network(*msg.add_networks(), record);
        break;
    }
    default:
        // The number as the C locale writes it, whatever the stream's locale.
        ULOG_ERROR("unhandled Network DB control message type " + std::to_string(msg.type()));
        rc = -1;
        break;
    }
    if (announce && rc == 0) {
        // One serialization, the same bytes for both subscribers.
        const std::string bytes = change_event(msg).SerializeAsString();
        mailbox::networkdb_events_lc.post(bytes);
        mailbox::networkdb_events_rc.post(bytes);
    }
    msg.set_type(dbstore::result_code(rc));
    dbstore::post_reply(mailbox::networkdb_ctrl_rep, msg);
}
