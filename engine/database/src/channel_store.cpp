// The channel store: channels in CHANNEL (channel.db).
//
// Row layout: 0 name, 1 frequency (whole Hz), 2 mode, 3 scan (as given),
// 4 tx, 5 bandRxEnable, 6 bandTxEnable, 7 traffic (each 0 or 1).

#include <charconv>
#include <optional>

#include "bus/log.h"
#include "bus/registry.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "database/database.h"
#include "statement.h"
#include "store_request.h"

namespace {

constexpr const char* select_name = "SELECT * FROM CHANNEL WHERE (name == ?1);";
constexpr const char* select_frequency = "SELECT * FROM CHANNEL WHERE (frequency == ?1);";

// The whole number of Hz of a frequency, its fraction dropped (7100000.9 is
// 7100000). Nothing for a value that is no frequency: negative, not a
// number, infinite, or too large for the column's 64-bit integer.
std::optional<int64_t> whole_hz(double hz) {
    // Written so that a NaN fails both comparisons.
    if (!(hz >= 0.0) || !(hz < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(hz);
}

// The value as the C locale writes it, whatever the process's locale is.
std::string number_text(double value) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

ulmar::Channel channel_of_row(const dbsql::statement& row) {
    ulmar::Channel record;
    record.name = row.text(0);
    // Read as 64 bits: a 32-bit read would garble frequencies above 2^31 Hz.
    record.frequency = static_cast<double>(row.integer64(1));
    record.mode = row.text(2);
    record.scan = row.integer(3);
    record.tx = row.integer(4) != 0;
    record.band_rx_enable = row.integer(5) != 0;
    record.band_tx_enable = row.integer(6) != 0;
    record.traffic = row.integer(7) != 0;
    return record;
}

// Appends every row of the query to the list.
void append_rows(dbsql::statement& query, std::vector<ulmar::Channel>& list) {
    while (query.step() == SQLITE_ROW) list.push_back(channel_of_row(query));
}

// The found channel's values, in a find reply or a list entry. Messages
// report any non-zero stored scan value as 1.
template <class Msg>
void fill_channel(Msg& out, const ulmar::Channel& record) {
    out.set_name(record.name);
    out.set_frequency(record.frequency);
    out.set_mode(record.mode);
    out.set_scan(record.scan != 0 ? 1 : 0);
    out.set_tx(record.tx);
    out.set_band_rx_enable(record.band_rx_enable);
    out.set_band_tx_enable(record.band_tx_enable);
    out.set_traffic(record.traffic);
}

void fill_list(ChannelDbCtrlMsg& msg, const std::vector<ulmar::Channel>& list) {
    for (const auto& record : list) fill_channel(*msg.add_channels(), record);
}

// The CHANNEL_UPDATE of a change request: the channel's values after a new
// or modify, the name after a delete, nothing but the type after a
// delete-all. The traffic flag is never carried.
ChannelDbEventMsg change_event(const ChannelDbCtrlMsg& request) {
    ChannelDbEventMsg event;
    event.set_type(CHANNEL_UPDATE);
    if (request.type() == DELETE_CHANNELS || request.type() == LOAD_CHANNELS) return event;
    event.set_name(request.name());
    if (request.type() == DELETE_CHANNEL) return event;
    event.set_frequency(request.frequency());
    event.set_mode(request.mode());
    event.set_scan(request.scan() != 0 ? 1 : 0);
    event.set_tx(request.tx());
    event.set_band_rx_enable(request.band_rx_enable());
    event.set_band_tx_enable(request.band_tx_enable());
    return event;
}

}  // namespace

int database::newChannel(const std::string& name, double frequency, const std::string& mode,
                         int scan, bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic) {
    const auto hz = whole_hz(frequency);
    if (!hz) {
        ULOG_ERROR("Invalid channel frequency " << number_text(frequency));
        return -1;
    }
    if (!dbsql::run(channel_db_,
                    "INSERT INTO CHANNEL (name,frequency,mode,scan,tx,bandRxEnable,bandTxEnable,"
                    "traffic) VALUES (?1,?2,?3,?4,?5,?6,?7,?8);",
                    name, *hz, mode, scan, tx, bandRxEnable, bandTxEnable, traffic)) {
        ULOG_ERROR("Failed to insert channel!");
        return -1;
    }
    return 0;
}

int database::modChannel(const std::string& name, double frequency, const std::string& mode,
                         int scan, bool tx, bool bandRxEnable, bool bandTxEnable, bool traffic) {
    // Lines posted from inside the transaction carry this operation's name.
    const std::string self = bus::log_signature(__PRETTY_FUNCTION__);
    const int rc = dbsql::in_transaction(channel_db_, [&] {
        if (deleteChannel(name) != 0)
            bus::post_log_line(bus::log_level::warning, self, __LINE__,
                               "failed to delete old channel");
        return newChannel(name, frequency, mode, scan, tx, bandRxEnable, bandTxEnable, traffic);
    });
    if (rc != 0) {
        // Rolled back: the old channel is still stored.
        ULOG_ERROR("failed to insert new channel");
        return -1;
    }
    return 0;
}

int database::deleteChannel(const std::string& name) {
    {
        dbsql::statement find(channel_db_, "SELECT * FROM CHANNEL WHERE (name = ?1);");
        find.bind_all(name);
        if (find.step() != SQLITE_ROW) return -1;
    }
    if (!dbsql::run(channel_db_, "DELETE FROM CHANNEL WHERE NAME = ?1;", name)) {
        ULOG_ERROR("Failed to delete channel " << bus::escape_received(name));
        return -1;
    }
    return 0;
}

int database::deleteChannels() {
    if (!dbsql::run(channel_db_, "DELETE FROM CHANNEL;")) {
        ULOG_ERROR("Failed to delete channels");
        return -1;
    }
    return 0;
}

int database::loadChannels(const ChannelDbCtrlMsg& msg) {
    const int rc = dbsql::in_transaction(channel_db_, [&] {
        if (msg.replace_all() && deleteChannels() != 0) return -1;
        for (const DbChannel& c : msg.channels()) {
            // A later channel of a name replaces the stored or earlier one.
            deleteChannel(c.name());
            if (newChannel(c.name(), c.frequency(), c.mode(), c.scan(), c.tx(), c.band_rx_enable(),
                           c.band_tx_enable(), c.traffic()) != 0)
                return -1;
        }
        return 0;
    });
    if (rc != 0) {
        ULOG_ERROR("loaded channels not stored: the channels are as they were");
        return -1;
    }
    return 0;
}

int database::findChannel(const std::string& name, ulmar::Channel& record) {
    dbsql::statement find(channel_db_, select_name);
    find.bind_all(name);
    if (find.step() != SQLITE_ROW) return -1;
    record = channel_of_row(find);
    return 0;
}

int database::findChannel(double frequency, ulmar::Channel& record) {
    const auto hz = whole_hz(frequency);
    if (!hz) return -1;
    dbsql::statement find(channel_db_, select_frequency);
    find.bind_all(*hz);
    if (find.step() != SQLITE_ROW) return -1;
    record = channel_of_row(find);
    return 0;
}

int database::findChannels(const std::vector<double>& frequencies,
                           std::vector<ulmar::Channel>& list) {
    for (const double frequency : frequencies) {
        const auto hz = whole_hz(frequency);
        if (!hz) continue;  // no channel can be on it
        dbsql::statement find(channel_db_, select_frequency);
        find.bind_all(*hz);
        append_rows(find, list);
    }
    return 0;
}

int database::getChannels(std::vector<ulmar::Channel>& list) {
    dbsql::statement all(channel_db_, "SELECT * FROM CHANNEL;");
    append_rows(all, list);
    return 0;
}

int database::getChannelsFiltered(const std::string& text, std::vector<ulmar::Channel>& list) {
    // The text is bound, not pasted, but still sits inside the patterns: its
    // "%" and "_" stay wildcards. SQLite compares the frequency as its
    // decimal text.
    dbsql::statement filtered(channel_db_,
                              "SELECT * FROM CHANNEL WHERE (LOWER(name) LIKE '%' || ?1 || '%') OR "
                              "(frequency LIKE '%' || ?1 || '%') OR (mode LIKE '%' || ?1 || '%');");
    filtered.bind_all(text);
    append_rows(filtered, list);
    return 0;
}

void database::channel_events(const std::string& request) {
    auto parsed = dbstore::parse_request<ChannelDbCtrlMsg>(
        request, "Channel DB", mailbox::channeldb_ctrl_rep, __PRETTY_FUNCTION__);
    if (!parsed) return;
    ChannelDbCtrlMsg& msg = *parsed;
    int rc = 0;
    bool announce = false;
    switch (msg.type()) {
    case NEW_CHANNEL:
        rc = newChannel(msg.name(), msg.frequency(), msg.mode(), msg.scan(), msg.tx(),
                        msg.band_rx_enable(), msg.band_tx_enable(), msg.traffic());
        announce = true;
        break;
    case MOD_CHANNEL:
        rc = modChannel(msg.name(), msg.frequency(), msg.mode(), msg.scan(), msg.tx(),
                        msg.band_rx_enable(), msg.band_tx_enable(), msg.traffic());
        announce = true;
        break;
    case DELETE_CHANNEL:
        rc = deleteChannel(msg.name());
        announce = true;
        break;
    case DELETE_CHANNELS:
        rc = deleteChannels();
        announce = true;
        break;
    case LOAD_CHANNELS:
        rc = loadChannels(msg);
        msg.clear_channels();
        announce = true;
        break;
    case FIND_CHANNEL:
    case FIND_CHANNEL_BY_NAME: {
        ulmar::Channel record;
        rc = msg.type() == FIND_CHANNEL ? findChannel(msg.frequency(), record)
                                        : findChannel(msg.name(), record);
        // Not found: the request's own fields come back.
        if (rc == 0) fill_channel(msg, record);
        break;
    }
    case FIND_CHANNELS: {
        std::vector<ulmar::Channel> list;
        rc = findChannels({msg.frequencies().begin(), msg.frequencies().end()}, list);
        fill_list(msg, list);
        break;
    }
    case GET_CHANNELS: {
        std::vector<ulmar::Channel> list;
        rc = getChannels(list);
        fill_list(msg, list);
        break;
    }
    case GET_CHANNELS_FILTERED: {
        std::vector<ulmar::Channel> list;
        rc = getChannelsFiltered(msg.name(), list);
        fill_list(msg, list);
        break;
    }
    default:
        // No space before the number: the line reads "...message type37".
        ULOG_INFO("unhandled Channel DB control message type" + std::to_string(msg.type()));
        rc = -1;
        break;
    }
    if (announce) {
        // Whether or not the change succeeded: the subscribers reload either
        // way. One serialization, the same bytes for both.
        const std::string bytes = change_event(msg).SerializeAsString();
        mailbox::channeldb_events_lc.post(bytes);
        mailbox::channeldb_events_rc.post(bytes);
    }
    msg.set_type(dbstore::result_code(rc));
    dbstore::post_reply(mailbox::channeldb_ctrl_rep, msg);
}
