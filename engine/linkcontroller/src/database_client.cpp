// linkcontroller: the station database's client. The seven request pairs,
// the settings read, the four list reloads and the change events that
// trigger them.
#include <climits>

#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "lc_internal.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "linkcontroller/linkcontroller.h"
#include "lqadbctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

// One exchange on a database pair. Without a reply (the controller is
// stopping) the message keeps the request, so the caller sees its own kind.
template <typename Msg>
void exchange(std::mutex& lock, mailbox::mailbox& req, mailbox::mailbox& rep, Msg& msg,
              const std::atomic<bool>& running) {
    // The message is serialised before the exchange and stays unchanged without a reply. A caller
    // that sent GET_CHANNELS then finds GET_CHANNELS in the type, not OK, and so treats the
    // silence as a failure without a separate result.
    const bus::reply reply = bus::request(lock, req, rep, msg.SerializeAsString(), running);
    // Parsing clears the message first, so no field of the request survives into the reply.
    if (reply) msg.ParseFromString(reply.message);
}

// A value of the store times `factor`, in the range of the record's field.
int32_t scaled(int32_t value, int64_t factor) {
    // Widened before the multiplication, which could overflow in 32 bits: 40000 times 60000 is
    // 2400000000 and is cut to 2147483647, while 35000 times 60000 is 2100000000 and passes
    // unchanged.
    const int64_t v = int64_t{value} * factor;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// Each of these wrappers ties one message type to its own lock and mailbox pair, so exchanges with
// different stores do not share a lock. The call waits for the reply, and the outcome is in the
// type of msg.
void linkcontroller::lqadb_request(LqaDbCtrlMsg& msg) {
    exchange(mailbox::lqadb_ctrl_lock, mailbox::lqadb_ctrl_req, mailbox::lqadb_ctrl_rep, msg,
             running_);
}

void linkcontroller::channeldb_request(ChannelDbCtrlMsg& msg) {
    exchange(mailbox::channeldb_ctrl_lock, mailbox::channeldb_ctrl_req,
             mailbox::channeldb_ctrl_rep, msg, running_);
}

void linkcontroller::networkdb_request(NetworkDbCtrlMsg& msg) {
    exchange(mailbox::networkdb_ctrl_lock, mailbox::networkdb_ctrl_req,
             mailbox::networkdb_ctrl_rep, msg, running_);
}

void linkcontroller::alenetdb_request(AleNetDbCtrlMsg& msg) {
    exchange(mailbox::alenetdb_ctrl_lock, mailbox::alenetdb_ctrl_req, mailbox::alenetdb_ctrl_rep,
             msg, running_);
}

void linkcontroller::addressdb_request(AddressDbCtrlMsg& msg) {
    exchange(mailbox::addressdb_ctrl_lock, mailbox::addressdb_ctrl_req,
             mailbox::addressdb_ctrl_rep, msg, running_);
}

void linkcontroller::capsdb_request(CapsDbCtrlMsg& msg) {
    exchange(mailbox::capsdb_ctrl_lock, mailbox::capsdb_ctrl_req, mailbox::capsdb_ctrl_rep, msg,
             running_);
}

void linkcontroller::settingsdb_request(SettingsDbCtrlMsg& msg) {
    exchange(mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
             mailbox::settingsdb_ctrl_rep, msg, running_);
}

// On failure value is left untouched, so a caller can fill in a default beforehand and ignore the
// result.
int linkcontroller::get_setting(const std::string& key, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(key);
    settingsdb_request(msg);
    // The store answers a key it does not hold OK without a value.
    if (msg.type() == OK && !msg.config_value().empty()) {
        value = msg.config_value();
        return 0;
    }
    // The logged type tells the cases apart: OK means an empty value, GET_SETTING means that no
    // reply came.
    ULOG_ERROR("unexpected response: " << msg.type() << ", failed to load " << key);
    return -1;
}

int linkcontroller::reload_channels() {
    // Held during the whole exchange, so that nobody who takes the mutex sees the list half
    // filled. The price is that they wait as long as the database takes.
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    // Emptied first: a failed reload leaves no stale channel behind.
    channels_.clear();
    ChannelDbCtrlMsg msg;
    msg.set_type(GET_CHANNELS);
    channeldb_request(msg);
    if (msg.type() != OK) {
        ULOG_ERROR("linkcontroller: unexpected response: " << msg.type());
        return -1;
    }
    for (const DbChannel& row : msg.channels()) {
        ulmar::Channel c;
        c.name = row.name();
        c.frequency = row.frequency();
        c.mode = row.mode();
        c.scan = row.scan();
        c.tx = row.tx();
        c.band_rx_enable = row.band_rx_enable();
        c.band_tx_enable = row.band_tx_enable();
        c.traffic = row.traffic();
        c.retries = retries_left_;
        channels_.push_back(std::move(c));
    }
    return 0;
}

int linkcontroller::reload_networks() {
    // The channel mutex is taken too because channels_ is read below to check the names. Code that
    // needs both mutexes must take them in this order, or two threads could block each other.
    std::lock_guard<std::mutex> channels_guard(channel_list_mutex_);
    std::lock_guard<std::mutex> nets_guard(nets_mutex_);
    NetworkDbCtrlMsg msg;
    msg.set_type(GET_NETWORKS);
    networkdb_request(msg);
    if (msg.type() != OK) {
        ULOG_ERROR("unexpected response: " << msg.type());
        // Nothing has been cleared yet, so a failed reload keeps the old networks and their
        // timers, unlike reload_channels(), which empties its list first.
        return -1;
    }
    networks_.clear();
    // Reset with the list: clear() destroys the entries, and a pointer to one of them would
    // dangle.
    sounding_network_ = nullptr;
    for (const DbNet& row : msg.networks()) {
        ulmar::Network n;
        n.name = row.name();
        n.scan = row.scan() > 0;
        // A network that is not scanned gets dwell 0 whatever the store holds.
        n.dwell = n.scan ? row.dwell() : 0;
        n.net_type = row.net_type();
        n.sound = scaled(row.sound(), 60000);
        n.preamble = scaled(row.preamble(), 1000);
        n.report_sys = row.report_sys();
        n.tx = row.tx();
        n.filter_short_addrs = row.filter_short_addrs() ? 1 : 0;
        for (const std::string& piece : linkctl::split(row.channels(), ',')) {
            for (const ulmar::Channel& c : channels_) {
                // A name is kept only when a loaded channel has exactly that name; others are
                // dropped without a log line. With channels A and C loaded, "A,B,C" yields A and
                // C. The channels therefore have to be loaded before the networks.
                if (c.name == piece) n.channel_names.push_back(piece);
            }
        }
        if (n.net_type == 5 || n.net_type == 6) {
            std::string own;
            // Runs with both mutexes held, so it must not lock either of them.
            if (get_transaction_address(n, own) != 0) {
                ULOG_ERROR("No primary could be assigned to network " << n.name
                                                                     << ", this network is disabled.");
                // The entry is skipped before it is appended, so a disabled network is missing
                // from networks_ altogether. The other rows are still loaded and the function
                // still returns 0.
                continue;
            }
            n.transaction_address = own;
            ULOG_DEBUG("setting transaction address for network " << n.name << " to " << own);
            n.primary_address = own;
        } else {
            n.primary_address = "NOT SET";
        }
        networks_.push_back(std::move(n));
    }
    sounding_timer_.stop();
    sounding_deferred_ = false;
    // A second pass, because appending can move the entries when the vector grows. Timers are
    // started only once the entries have their final place.
    for (ulmar::Network& n : networks_) {
        if (soundable(n)) {
            // The first sounding of each network uses this common delay, not the network's own
            // interval in n.sound.
            start_timer(n.sounding_timer, network_sounding_start_ms_);
        } else {
            n.sounding_timer.stop();
        }
    }
    return 0;
}

int linkcontroller::reload_alenets() {
    AleNetDbCtrlMsg msg;
    msg.set_type(GET_NETS);
    alenetdb_request(msg);
    if (msg.type() != OK) {
        ULOG_ERROR("unexpected response: " << msg.type());
        return -1;
    }
    // Cleared after the type check, so a failed reload keeps the previous nets.
    ale_nets_.clear();
    for (const DbAleNet& row : msg.nets()) {
        ulmar::AleNet net;
        net.name = row.name();
        net.address = row.address();
        net.network = row.network();
        net.link = row.link();
        net.response = row.response();
        // Every piece up to each comma is a slot; an empty one is "@@@".
        for (const std::string& piece : linkctl::split(row.members(), ',')) {
            net.members.push_back(piece.empty() ? "@@@" : piece);
        }
        ale_nets_.push_back(std::move(net));
    }
    return 0;
}

int linkcontroller::reload_addresses() {
    AddressDbCtrlMsg msg;
    msg.set_type(GET_ADDRESSES);
    addressdb_request(msg);
    if (msg.type() != OK) {
        ULOG_ERROR("unexpected response: " << msg.type());
        return -1;
    }
    // As with the nets, the old addresses survive a failed reload.
    own_addresses_.clear();
    for (const DbAddress& row : msg.addresses()) {
        own_addresses_.push_back({row.address(), row.network(), row.primary()});
    }
    return 0;
}

namespace {

// Whether the change event is of the kind `expected`.
template <typename Event>
bool is_update(const std::string& msg, MessageType expected) {
    Event event;
    event.ParseFromString(msg);
    // Only the kind counts. The handlers reload whole lists, so they need no details from the
    // event.
    return event.type() == expected;
}

}  // namespace

// The order matters: reload_networks() matches names against channels_ and asks for own addresses,
// so both lists are refreshed before it. The results are not checked, and each reload runs
// whatever became of the one before.
void linkcontroller::channel_events_work(const std::string& msg) {
    if (!is_update<ChannelDbEventMsg>(msg, CHANNEL_UPDATE)) {
        ULOG_ERROR("unhandled channeldb event");
        return;
    }
    reload_channels();
    reload_addresses();
    reload_networks();
}

void linkcontroller::network_events_work(const std::string& msg) {
    if (!is_update<NetworkDbEventMsg>(msg, NETWORK_UPDATE)) {
        ULOG_ERROR("unhandled networkdb event");
        return;
    }
    reload_channels();
    reload_addresses();
    reload_networks();
}

// One reload is enough, since none of the other three reloads here reads ale_nets_.
void linkcontroller::alenet_events_work(const std::string& msg) {
    if (!is_update<AleNetDbEventMsg>(msg, ALENET_UPDATE)) {
        ULOG_ERROR("unhandled alenetdb event");
        return;
    }
    reload_alenets();
}

// The networks follow because those of types 5 and 6 carry an own address assigned during their
// reload. The channels do not depend on addresses and are left alone.
void linkcontroller::address_events_work(const std::string& msg) {
    if (!is_update<AddressDbEventMsg>(msg, ADDRESS_UPDATE)) {
        ULOG_ERROR("unhandled address event");
        return;
    }
    reload_addresses();
    reload_networks();
}
