// The ALE-net store: ALE nets in ALENET (alenet.db).
//
// Row layout: 0 name, 1 address, 2 network, 3 link, 4 response, 5 members.
// The member list ("K1,,K3": slot order, an empty piece is an empty slot) is
// neither split nor checked here; the link controller splits it.

#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "statement.h"
#include "store_request.h"

namespace {

constexpr const char* select_name = "SELECT * FROM ALENET WHERE (name == ?1);";

ulmar::AleNet net_of_row(const dbsql::statement& row) {
    ulmar::AleNet record;
    record.name = row.text(0);
    record.address = row.text(1);
    record.network = row.text(2);
    record.link = row.integer(3);
    record.response = row.integer(4);
    record.members.push_back(row.text(5));
    return record;
}

// A record's member list as one text; a record read from a row holds the
// column's text as its only element, so that text comes back unchanged.
std::string joined_members(const ulmar::AleNet& record) {
    std::string text;
    for (std::size_t i = 0; i < record.members.size(); ++i) {
        if (i != 0) text += ',';
        text += record.members[i];
    }
    return text;
}

template <class Msg>
void fill_net(Msg& out, const ulmar::AleNet& record) {
    out.set_name(record.name);
    out.set_address(record.address);
    out.set_network(record.network);
    out.set_link(record.link);
    out.set_response(record.response);
    out.set_members(joined_members(record));
}

}  // namespace

int database::newNet(const std::string& name, const std::string& address,
                     const std::string& network, int link, int response,
                     const std::string& members) {
    if (!dbsql::run(alenet_db_,
                    "INSERT INTO ALENET (name,address,network,link,response,members) VALUES "
                    "(?1,?2,?3,?4,?5,?6);",
                    name, address, network, link, response, members)) {
        ULOG_ERROR("Failed to insert alenet!");
        return -1;
    }
    return 0;
}

int database::modNet(const std::string& name, const std::string& address,
                     const std::string& network, int link, int response,
                     const std::string& members) {
    // Lines posted from inside the transaction carry this operation's name.
    const std::string self = bus::log_signature(__PRETTY_FUNCTION__);
    const int rc = dbsql::in_transaction(alenet_db_, [&] {
        if (deleteNet(name) != 0)
            bus::post_log_line(bus::log_level::warning, self, __LINE__, "failed to delete old net");
        return newNet(name, address, network, link, response, members);
    });
    if (rc != 0) {
        // Rolled back: the old net is still stored.
        ULOG_ERROR("failed to insert new net");
        return -1;
    }
    return 0;
}

int database::deleteNet(const std::string& name) {
    {
        dbsql::statement find(alenet_db_, select_name);
        find.bind_all(name);
        if (find.step() != SQLITE_ROW) return -1;
    }
    if (!dbsql::run(alenet_db_, "DELETE FROM ALENET WHERE NAME = ?1;", name)) {
        ULOG_ERROR("Failed to delete network " << bus::escape_received(name));
        return -1;
    }
    return 0;
}

int database::deleteNets() {
    if (!dbsql::run(alenet_db_, "DELETE FROM ALENET;")) {
        ULOG_ERROR("Failed to delete nets");
        return -1;
    }
    return 0;
}

int database::findNet(const std::string& name, ulmar::AleNet& record) {
    dbsql::statement find(alenet_db_, select_name);
    find.bind_all(name);
    if (find.step() != SQLITE_ROW) return -1;
    record = net_of_row(find);
    return 0;
}

int database::loadNets(const AleNetDbCtrlMsg& msg) {
    const int rc = dbsql::in_transaction(alenet_db_, [&] {
        if (msg.replace_all() && deleteNets() != 0) return -1;
        for (const DbAleNet& n : msg.nets()) {
            // A later net of a name replaces the stored or earlier one.
            deleteNet(n.name());
            if (newNet(n.name(), n.address(), n.network(), n.link(), n.response(), n.members()) !=
                0)
                return -1;
        }
        return 0;
    });
    if (rc != 0) {
        ULOG_ERROR("loaded ALE nets not stored: the nets are as they were");
        return -1;
    }
    return 0;
}

int database::getNets(std::vector<ulmar::AleNet>& list) {
    dbsql::statement all(alenet_db_, "SELECT * FROM ALENET;");
    while (all.step() == SQLITE_ROW) list.push_back(net_of_row(all));
    return 0;
}

void database::alenet_events(const std::string& request) {
    auto parsed = dbstore::parse_request<AleNetDbCtrlMsg>(
        request, "AleNet DB", mailbox::alenetdb_ctrl_rep, __PRETTY_FUNCTION__);
    if (!parsed) return;
    AleNetDbCtrlMsg& msg = *parsed;
    int rc = 0;
    bool announce = false;
    switch (msg.type()) {
    case NEW_NET:
        rc = newNet(msg.name(), msg.address(), msg.network(), msg.link(), msg.response(),
                    msg.members());
        announce = true;
        break;
    case MOD_NET:
        rc = modNet(msg.name(), msg.address(), msg.network(), msg.link(), msg.response(),
                    msg.members());
        announce = true;
        break;
    case DELETE_NET:
        rc = deleteNet(msg.name());
        break;
    case FIND_NET: {
        ulmar::AleNet record;
        rc = findNet(msg.name(), record);
        // An unknown name leaves the request's own fields in the reply.
        if (rc == 0) fill_net(msg, record);
        break;
    }
    case GET_NETS: {
        std::vector<ulmar::AleNet> list;
        rc = getNets(list);
        for (const auto& record : list) fill_net(*msg.add_nets(), record);
        break;
    }
    case DELETE_NETS:
        rc = deleteNets();
        break;
    case LOAD_NETS:
        rc = loadNets(msg);
        msg.clear_nets();
        announce = true;
        break;
    default:
        ULOG_ERROR("unhandled AleNet DB control message type " << msg.type());
        rc = -1;
        break;
    }
    if (announce && rc == 0) {
        AleNetDbEventMsg event;
        // A load names no net: the subscribers reload them all.
        if (msg.type() != LOAD_NETS)
            fill_net(event, ulmar::AleNet{msg.name(), msg.address(), msg.network(), msg.link(),
                                          msg.response(), {msg.members()}});
        event.set_type(ALENET_UPDATE);
        // One serialization, the same bytes for both subscribers.
        const std::string bytes = event.SerializeAsString();
        mailbox::alenetdb_events_lc.post(bytes);
        mailbox::alenetdb_events_rc.post(bytes);
    }
    msg.set_type(dbstore::result_code(rc));
    dbstore::post_reply(mailbox::alenetdb_ctrl_rep, msg);
}
