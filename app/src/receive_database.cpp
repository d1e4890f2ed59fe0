// Replies of the station database: addresses, ALE nets, channels, LQA,
// scan networks and settings. Reads become parallel lists, one per field.

#include <QRegularExpression>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "receive.h"
#include "settingsdbctrlmsg.pb.h"
#include "storenoticemsg.pb.h"

namespace receive {
namespace {

// The failure of a reply: its console line and its database's error.
enum class diagnostic { console, qt_debug, none };

// The store's own words an ERR reply carries, for the operator: one line of
// printable text, cut to a length a status line shows.
QString store_reason(const std::string& reason) {
    // text() has already cut the reason at its first NUL and decoded it as UTF-8. The other
    // control characters become spaces here, and simplified() then joins runs of white space and
    // trims both ends, so "disk\r\n full" becomes "disk full".
    QString words = text(reason);
    words.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral(" "));
    words = words.simplified();
    constexpr int longest = 200;
    // The limit counts QString units before the dots are added, so the longest result has 203. A
    // reason of exactly 200 stays whole.
    if (words.size() > longest) words = words.left(longest) + QStringLiteral("...");
    return words;
}

// The fixed text of the failure, followed by the store's reason when the
// reply gave one ("Modify setting failed: attempt to write a readonly
// database").
QString failure_text(const char* error, const QString& reason) {
    const QString fixed = QString::fromLatin1(error);
    return reason.isEmpty() ? fixed : fixed + QStringLiteral(": ") + reason;
}

// Signal is a pointer to one of the bridge's error signals, so one helper serves each database
// here. The caller passes its own __LINE__, which makes the note point at the reply function and
// not at this one. The choice in `where` affects only the note: the signal is raised in each case,
// also with diagnostic::none.
template <class Signal>
void failed(backend_stub_qt& b, Signal signal, const char* error, int result, int line,
            diagnostic where = diagnostic::console, const QString& reason = QString()) {
    const std::string note =
        std::string(signature) + ":" + std::to_string(line) + " unexpected response: " +
        std::to_string(result);
    if (where == diagnostic::console) console_line(note);
    if (where == diagnostic::qt_debug) qDebug().noquote() << QString::fromStdString(note);
    emit(b.*signal)(failure_text(error, reason));
}

// Two types meet in each reply function: the argument `type` came with the envelope and says which
// request is answered, while msg.type() inside the payload is the outcome. Testing one in place of
// the other would mix requests with results.
void address_reply(backend_stub_qt& b, int type, const std::string& payload) {
    AddressDbCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) {
        const char* error = type == FIND_ADDRESS    ? "Find addresss failed."
                            : type == GET_ADDRESSES ? "Get addresses failed"
                                                    : "DB change failed";
        // Only a failed GET_ADDRESSES is written to the console; a failed search or change goes to
        // Qt's debug output. Both raise the same error signal with the store's reason.
        failed(b, &backend_stub_qt::addressDbError, error, msg.type(), __LINE__,
               type == GET_ADDRESSES ? diagnostic::console : diagnostic::qt_debug,
               store_reason(msg.reason()));
        return;
    }
    // Only the two reads have something to deliver. A successful change falls through both
    // branches and raises no signal.
    if (type == FIND_ADDRESS) {
        emit b.addressDbFindAddress(text(msg.address()), text(msg.network()), msg.primary());
    } else if (type == GET_ADDRESSES) {
        // The three lists grow together in one loop, so index i is the same record in each.
        // Leaving one append out for some record would shift all later rows. A reply without
        // addresses still raises the signal, with empty lists, so that an old table can be
        // emptied.
        QVariantList addresses, networks, primaries;
        for (const auto& r : msg.addresses()) {
            addresses.append(text(r.address()));
            networks.append(text(r.network()));
            primaries.append(r.primary());
        }
        emit b.addressDbGetAddresses(addresses, networks, primaries);
    }
}

void ale_net_reply(backend_stub_qt& b, int type, const std::string& payload) {
    AleNetDbCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) {
        // The last text is the fallback for the types not named before it, which are DELETE_NET
        // and DELETE_NETS as add_database registers them. A new net request routed here needs its
        // own case, or its failure would be reported as a delete.
        const char* error = type == NEW_NET   ? "Get net failed"
                            : type == MOD_NET ? "Modify net failed"
                            : type == FIND_NET ? "Find net failed"
                            : type == GET_NETS ? "Get nets failed"
                                               : "Delete net failed";
        failed(b, &backend_stub_qt::aleNetDbError, error, msg.type(), __LINE__,
               diagnostic::console, store_reason(msg.reason()));
        return;
    }
    // Successful new, modify and delete replies raise nothing; a caller learns of them only by the
    // absence of aleNetDbError.
    if (type == FIND_NET) {
        emit b.aleNetDbFindNet({text(msg.name())}, {text(msg.address())}, {text(msg.network())},
                               {msg.link()}, {msg.response()}, {text(msg.members())});
    } else if (type == GET_NETS) {
        // Each net adds exactly one entry to each of the six lists, so a row is read by taking the
        // same index from all of them.
        QVariantList names, addresses, networks, links, responses, members;
        for (const auto& r : msg.nets()) {
            names.append(text(r.name()));
            addresses.append(text(r.address()));
            networks.append(text(r.network()));
            links.append(r.link());
            responses.append(r.response());
            members.append(text(r.members()));
        }
        emit b.aleNetDbGetNets(names, addresses, networks, links, responses, members);
    }
}

// One list per field, with the entries at one index forming one channel. Code that fills it must
// append to all the lists for each channel.
struct channel_lists {
    QVariantList names, frequencies, modes, scans, txs, rx_enables, tx_enables, traffics;
};

// The name goes out as UTF-8 bytes and is read back as such by QString::fromStdString in
// channel_reply, so letters beyond ASCII survive. A channel "CH1" at 7100000 Hz gives "CH1, 7100
// kHz".
std::string channel_label(const DbChannel& r) {
    return std::string(text(r.name()).toUtf8().constData()) + ", " + khz_text(r.frequency()) +
           " kHz";
}

void channel_reply(backend_stub_qt& b, int type, const std::string& payload) {
    ChannelDbCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) {
        // This starting text serves the types without a case below, GET_CHANNELS and
        // GET_CHANNELS_FILTERED.
        const char* error = "Get channels failed";
        switch (type) {
        case NEW_CHANNEL: error = "New channel failed"; break;
        case MOD_CHANNEL: error = "Edit channel failed"; break;
        case DELETE_CHANNEL:
        case DELETE_CHANNELS: error = "No channel by this name to delete"; break;
        case FIND_CHANNEL: error = "Find channel failed"; break;
        case FIND_CHANNELS: error = "Find channels failed"; break;
        case FIND_CHANNEL_BY_NAME: error = "Find channel by name failed"; break;
        default: break;
        }
        // A failed delete leaves no console line, but channelDbError is still raised with its text
        // and the store's reason.
        const bool quiet = type == DELETE_CHANNEL || type == DELETE_CHANNELS;
        failed(b, &backend_stub_qt::channelDbError, error, msg.type(), __LINE__,
               quiet ? diagnostic::none : diagnostic::console, store_reason(msg.reason()));
        return;
    }
    // Of the changes, only NEW_CHANNEL has a success signal. Edits and deletes that succeed end in
    // the default branch.
    switch (type) {
    case NEW_CHANNEL: emit b.channelDbNewChannelOk(); break;
    case FIND_CHANNEL:
    case FIND_CHANNEL_BY_NAME:
        emit b.channelDbFindChannel({text(msg.name())}, {msg.frequency()}, {text(msg.mode())},
                                    {msg.scan()}, {msg.tx()}, {msg.band_rx_enable()},
                                    {msg.band_tx_enable()}, {msg.traffic()});
        break;
    case FIND_CHANNELS:
    case GET_CHANNELS:
    case GET_CHANNELS_FILTERED: {
        channel_lists l;
        QStringList labels;
        for (const auto& r : msg.channels()) {
            l.names.append(text(r.name()));
            l.frequencies.append(r.frequency());
            l.modes.append(text(r.mode()));
            l.scans.append(r.scan());
            l.txs.append(r.tx());
            l.rx_enables.append(r.band_rx_enable());
            l.tx_enables.append(r.band_tx_enable());
            l.traffics.append(r.traffic());
            // Traffic channels are in the lists but get no label, so the labels can be fewer than
            // the rows and an index into one must not be used for the other. With three channels
            // of which the second is a traffic channel, label 1 belongs to row 2.
            if (!r.traffic()) labels.append(QString::fromStdString(channel_label(r)));
        }
        // A search result goes only to its signal. The kept labels are left alone, since replacing
        // them with a few matches would lose the rest of the channels.
        if (type == FIND_CHANNELS) {
            emit b.channelDbFindChannels(l.names, l.frequencies, l.modes, l.scans, l.txs,
                                         l.rx_enables, l.tx_enables, l.traffics);
        } else {
            // The labels are handed over before the signal, so a slot connected directly that
            // takes a palette snapshot finds labels that fit the lists it was given. After the
            // move, `labels` must not be read again.
            bridge_receive_state::set_channel_labels(b, std::move(labels));
            emit b.channelDbGetChannels(l.names, l.frequencies, l.modes, l.scans, l.txs,
                                        l.rx_enables, l.tx_enables, l.traffics);
        }
        break;
    }
    default: break;
    }
}

void lqa_reply(backend_stub_qt& b, int type, const std::string& payload) {
    LqaDbCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) {
        failed(b, &backend_stub_qt::lqaDbError,
               type == LQA_GET_SORTED ? "Get sorted LQA failed" : "Get historical LQA failed",
               msg.type(), __LINE__, diagnostic::console, store_reason(msg.reason()));
        return;
    }
    // The address is a single value for the whole reply, while the lists hold one entry per row.
    // LQA_GET_HISTORICAL is the only other type routed here, so the else branch needs no test of
    // its own.
    if (type == LQA_GET_SORTED) {
        QVariantList freqs, bers, sinads, sources;
        for (const auto& r : msg.sorted_lqas()) {
            freqs.append(r.frequency());
            // The casts make the list entries doubles whatever floating type the message field
            // has, so a reader finds one type in the QVariant.
            bers.append(static_cast<double>(r.ber()));
            sinads.append(static_cast<double>(r.sinad()));
            sources.append(text(r.source_addr()));
        }
        emit b.lqaDbGetSortedLqa(text(msg.address()), freqs, bers, sinads, sources);
    } else {
        QVariantList lqas, sources;
        for (const auto& r : msg.historical_lqas()) {
            lqas.append(r.lqa());
            sources.append(text(r.source_addr()));
        }
        emit b.lqaDbGetHistoricalLqa(text(msg.address()), lqas, sources);
    }
}

// A network's channel names; a network without channels has none (not one
// empty name, which every channel label would begin with).
std::vector<std::string> split_at_commas(const std::string& channels) {
    // Empty pieces are dropped and nothing is trimmed: "A,,B" gives "A" and "B", while "A, B"
    // gives "A" and " B".
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = channels.find(',', start);
        // After the last comma find() returns npos, and npos minus start is still larger than what
        // remains, so substr takes the rest. For "A," the start becomes 2, the size of the text,
        // which substr accepts and answers with an empty piece.
        std::string part = channels.substr(start, comma - start);
        if (!part.empty()) parts.push_back(std::move(part));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

void network_reply(backend_stub_qt& b, int type, const std::string& payload) {
    NetworkDbCtrlMsg msg;
    decode(msg, payload, __LINE__);
    if (msg.type() != OK) {
        // The starting text is the one for DELETE_NETWORK and DELETE_NETWORKS, which have no case
        // below.
        const char* error = "Delete network failed";
        switch (type) {
        case NEW_NETWORK: error = "New network failed"; break;
        case MOD_NETWORK:
        case MOD_NETWORK_SCAN: error = "Modify network failed"; break;
        case FIND_NETWORK: error = "Find network failed"; break;
        case GET_NETWORKS: error = "Get network failed"; break;
        default: break;
        }
        failed(b, &backend_stub_qt::networkDbError, error, msg.type(), __LINE__,
               diagnostic::console, store_reason(msg.reason()));
        return;
    }
    if (type == FIND_NETWORK) {
        emit b.networkDbFindNetwork({text(msg.name())}, {msg.dwell()}, {msg.net_type()},
                                    {msg.sound()}, {msg.preamble()}, {text(msg.report_sys())},
                                    {msg.voice()}, {msg.tx()}, {msg.filter_short_addrs()},
                                    {text(msg.channels())});
    } else if (type == GET_NETWORKS) {
        // The same rows are built in two forms: `cache` is kept for the palette with the channel
        // names split, and `flat` goes to the signal with the names as one text.
        std::vector<ulmar::Network> cache;
        QVariantList flat;
        for (const auto& r : msg.networks()) {
            ulmar::Network network;
            network.name = text(r.name()).toStdString();
            network.net_type = r.net_type();
            network.channel_names = split_at_commas(r.channels());
            cache.push_back(std::move(network));

            // Unlike the other reads, this one sends a single list with ten values per network, so
            // network i starts at index 10 * i. Adding, dropping or moving a value changes that
            // step for each reader. A network without channels fills its tenth place with one
            // space, while its entry in the cache has no names.
            flat << text(r.name()) << r.dwell() << r.net_type() << r.sound() << r.preamble()
                 << text(r.report_sys()) << r.voice() << r.tx() << r.filter_short_addrs()
                 << (r.channels().empty() ? QStringLiteral(" ") : text(r.channels()));
        }
        // As with the channel labels, the cache is replaced before the signal, so a directly
        // connected slot sees the new networks.
        bridge_receive_state::set_networks(b, std::move(cache));
        emit b.networkDbGetNetworks(flat);
    }
}

void settings_reply(backend_stub_qt& b, int type, const std::string& payload) {
    SettingsDbCtrlMsg msg;
    decode(msg, payload, __LINE__);
    // Worked out once because a failed MOD_SETTING uses it twice: settingsDbModSetting comes first
    // with false and the reason, then settingsDbError with the full failure text. On OK it stays
    // empty.
    const QString reason = msg.type() == OK ? QString() : store_reason(msg.reason());
    // The pages keep an operator's value only once the store has taken it:
    // every answer to a change names the setting and the value it was for.
    if (type == MOD_SETTING)
        emit b.settingsDbModSetting(text(msg.config_name()), text(msg.config_value()),
                                    msg.type() == OK, reason);
    if (msg.type() != OK) {
        const char* error = type == NEW_SETTING      ? "New setting failed"
                            : type == MOD_SETTING    ? "Modify setting failed"
                            : type == DELETE_SETTING ? "Delete setting failed"
                                                     : "Get setting failed";
        failed(b, &backend_stub_qt::settingsDbError, error, msg.type(), __LINE__,
               diagnostic::console, reason);
        return;
    }
    // New and deleted settings that succeed raise nothing, and a modified one has already been
    // answered above.
    if (type == GET_SETTING)
        emit b.settingsDbGetSetting(QVariant(text(msg.config_name())),
                                    QVariant(text(msg.config_value())));
}

// The result in field 1 of a store's answer.
template <class Msg>
int result_of(const std::string& payload, int line) {
    // Any message class with a type() will do, so the code plug's lists need no reply function
    // each. The line is the caller's, so that a decoding complaint points at the list concerned.
    Msg msg;
    decode(msg, payload, line);
    return msg.type();
}

// A code plug's list: the store's answer, whole or nothing.
void load_reply(backend_stub_qt& b, int type, const std::string& payload) {
    // These two values suit the default branch, which is reached by LOAD_NETS alone; the result is
    // overwritten in each branch. The message class must fit the store, as each store answers with
    // its own.
    const char* store = "nets";
    int result = ERR;
    switch (type) {
    case LOAD_SETTINGS:
        store = "settings";
        result = result_of<SettingsDbCtrlMsg>(payload, __LINE__);
        break;
    case LOAD_ADDRESSES:
        store = "addresses";
        result = result_of<AddressDbCtrlMsg>(payload, __LINE__);
        break;
    case LOAD_CHANNELS:
        store = "channels";
        result = result_of<ChannelDbCtrlMsg>(payload, __LINE__);
        break;
    case LOAD_NETWORKS:
        store = "networks";
        result = result_of<NetworkDbCtrlMsg>(payload, __LINE__);
        break;
    default:
        result = result_of<AleNetDbCtrlMsg>(payload, __LINE__);
        break;
    }
    if (result != OK) unexpected_response(__LINE__, result);
    // The signal is raised for failures too, with false, so whoever waits for the stores gets one
    // answer for each load reply. The name is the fixed key by which the stores are told apart.
    emit b.codePlugStoreLoaded(QString::fromLatin1(store), result == OK);
}

}  // namespace

// A store file set aside at the engine's start.
void store_notice(backend_stub_qt& b, int, const std::string& payload) {
    // Here a payload that fails to decode is dropped, where the reply functions go on with what
    // was read: half a notice would tell the operator nothing useful.
    StoreNoticeMsg msg;
    if (decode(msg, payload, __LINE__)) b.add_store_notice(text(msg.notice()));
}

// A type may be registered once in the whole table; a second add() for it, here or in another add
// function, stops the program when the table is built.
void add_database(routing_table& table) {
    add(table, STORE_DAMAGED, store_notice);
    for (int type : {LOAD_SETTINGS, LOAD_ADDRESSES, LOAD_CHANNELS, LOAD_NETWORKS, LOAD_NETS})
        add(table, type, load_reply);
    // A range takes in each number between its ends, so it depends on the order of the enum. A
    // value later placed between NEW_ADDRESS and GET_ADDRESSES would be sent to address_reply too,
    // and its failure reported as a failed change.
    add_range(table, NEW_ADDRESS, GET_ADDRESSES, address_reply);
    for (int type : {NEW_NET, MOD_NET, DELETE_NET, FIND_NET, GET_NETS, DELETE_NETS})
        add(table, type, ale_net_reply);
    for (int type : {NEW_CHANNEL, MOD_CHANNEL, DELETE_CHANNEL, FIND_CHANNEL, FIND_CHANNELS,
                     GET_CHANNELS, FIND_CHANNEL_BY_NAME, DELETE_CHANNELS, GET_CHANNELS_FILTERED})
        add(table, type, channel_reply);
    add(table, LQA_GET_SORTED, lqa_reply);
    add(table, LQA_GET_HISTORICAL, lqa_reply);
    for (int type : {NEW_NETWORK, MOD_NETWORK, DELETE_NETWORK, FIND_NETWORK, GET_NETWORKS,
                     DELETE_NETWORKS, MOD_NETWORK_SCAN})
        add(table, type, network_reply);
    add_range(table, NEW_SETTING, GET_SETTING, settings_reply);
}

}  // namespace receive
