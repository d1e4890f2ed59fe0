// The capabilities store: the last capabilities report of each station in CAPS (caps.db).
//
// Row layout: 0 address, 1-13 the capability values (the order of `Caps`
// fields 1-13), 14 the time stamp in seconds since 1970 (64 bits).
//
// The addresses are those of stations heard on the air: they are escaped
// before they go into a log line.

#include "bus/log.h"
#include "bus/registry.h"
#include "capsdbctrlmsg.pb.h"
#include "database/database.h"
#include "statement.h"
#include "store_request.h"

namespace {

// The thirteen values in column order: record member and `Caps` setter.
struct caps_value {
    int32_t capabilities::*member;
    void (Caps::*set)(int32_t);
};

constexpr caps_value caps_values[] = {
    {&capabilities::scan_rate, &Caps::set_scan_rate},
    {&capabilities::chans_scanned, &Caps::set_chans_scanned},
    {&capabilities::max_tune_time, &Caps::set_max_tune_time},
    {&capabilities::turnaround_time, &Caps::set_turnaround_time},
    {&capabilities::activity_timeout, &Caps::set_activity_timeout},
    {&capabilities::listen_time, &Caps::set_listen_time},
    {&capabilities::polling, &Caps::set_polling},
    {&capabilities::lp_levels, &Caps::set_lp_levels},
    {&capabilities::lp_time, &Caps::set_lp_time},
    {&capabilities::ale_protos, &Caps::set_ale_protos},
    {&capabilities::alqa, &Caps::set_alqa},
    {&capabilities::orderwire, &Caps::set_orderwire},
    {&capabilities::sched, &Caps::set_sched},
};
constexpr int timestamp_column = 1 + static_cast<int>(std::size(caps_values));

}  // namespace

int database::newCaps(const std::string& address, int scan_rate, int chans_scanned,
                      int max_tune_time, int turnaround_time, int activity_timeout,
                      int listen_time, int polling, int lp_levels, int lp_time, int ale_protos,
                      int alqa, int orderwire, int sched, int64_t timestamp) {
    if (!dbsql::run(caps_db_,
                    "INSERT OR REPLACE INTO CAPS "
                    "(address,scan_rate,chans_scanned,max_tune_time,turnaround_time,activity_"
                    "timeout,listen_time,polling,lp_levels,lp_time,ale_protos,alqa,orderwire,"
                    "sched,timestamp) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15);",
                    address, scan_rate, chans_scanned, max_tune_time, turnaround_time,
                    activity_timeout, listen_time, polling, lp_levels, lp_time, ale_protos, alqa,
                    orderwire, sched, timestamp)) {
        ULOG_ERROR("Failed to insert caps!");
        return -1;
    }
    return 0;
}

int database::deleteCaps(const std::string& address) {
    // A station without a row is no failure.
    if (!dbsql::run(caps_db_, "DELETE FROM CAPS WHERE (address == ?1);", address)) {
        ULOG_ERROR("Failed to delete caps record for " << bus::escape_received(address));
        return -1;
    }
    return 0;
}

int database::findCaps(const std::string& address, capabilities& record) {
    ULOG_DEBUG("looking for caps entry for " << bus::escape_received(address));
    dbsql::statement find(caps_db_, "SELECT * FROM CAPS WHERE (address == ?1);");
    find.bind_all(address);
    if (find.step() != SQLITE_ROW) return -1;
    record.address = find.text(0);
    int column = 1;
    for (const auto& value : caps_values) record.*value.member = find.integer(column++);
    record.timestamp = find.integer64(timestamp_column);
    ULOG_DEBUG("*** found caps entry for " << bus::escape_received(address));
    return 0;
}

void database::caps_events(const std::string& request) {
    auto parsed = dbstore::parse_request<CapsDbCtrlMsg>(
        request, "Caps DB", mailbox::capsdb_ctrl_rep, __PRETTY_FUNCTION__);
    if (!parsed) return;
    CapsDbCtrlMsg& msg = *parsed;
    int rc = 0;
    switch (msg.type()) {
    case NEW_CAPS: {
        // An absent sub-message reads as thirteen zeros.
        const Caps& c = msg.caps();
        rc = newCaps(msg.address(), c.scan_rate(), c.chans_scanned(), c.max_tune_time(),
                     c.turnaround_time(), c.activity_timeout(), c.listen_time(), c.polling(),
                     c.lp_levels(), c.lp_time(), c.ale_protos(), c.alqa(), c.orderwire(),
                     c.sched(), msg.timestamp());
        break;
    }
    case DELETE_CAPS:
        rc = deleteCaps(msg.address());
        break;
    case FIND_CAPS: {
        capabilities record;
        rc = findCaps(msg.address(), record);
        // Not found: the request comes back unchanged but for field 1.
        if (rc == 0) {
            msg.set_address(record.address);
            // Present on the wire even when every value is 0.
            Caps* caps = msg.mutable_caps();
            for (const auto& value : caps_values) (caps->*value.set)(record.*value.member);
            msg.set_timestamp(record.timestamp);
        }
        break;
    }
    default:
        ULOG_ERROR("unhandled Caps DB control message type " << msg.type());
        rc = -1;
        break;
    }
    msg.set_type(dbstore::result_code(rc));
    dbstore::post_reply(mailbox::capsdb_ctrl_rep, msg);
}
