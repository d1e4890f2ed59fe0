// RadioController: the channel plan, loaded from the channel and network
// stores and reloaded on their change events.
//
// allChannels_ holds the channel table as last loaded, by frequency.
// channels_ is the plan the operator steps and scans through: one copy of a
// channel for every network that lists it (with that network's scan
// properties), and one copy marked "NONE" of every channel no network lists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "bus/log.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "event_parse.h"
#include "messagetype.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "radio/radio_controller.h"

namespace {

// The mark of a channel that no network lists.
const char* const kNoNetwork = "NONE";

bool by_frequency(const ulmar::Channel& a, const ulmar::Channel& b) {
    return a.frequency < b.frequency;
}

// Networks first, "NONE" last; then by network name (byte-wise, unsigned,
// shorter first on a common prefix, as std::string compares); then by
// frequency.
bool by_network(const ulmar::Channel& a, const ulmar::Channel& b) {
    const bool aNone = a.net == kNoNetwork;
    const bool bNone = b.net == kNoNetwork;
    if (aNone != bNone) return bNone;
    const int names = a.net.compare(b.net);
    if (names != 0) return names < 0;
    return a.frequency < b.frequency;
}

// Member names of a network, split at every comma: not trimmed, and the text
// after the last comma is a name even when it is empty.
std::vector<std::string> member_names(const std::string& text) {
    std::vector<std::string> names;
    std::string::size_type from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        if (comma == std::string::npos) {
            names.push_back(text.substr(from));
            return names;
        }
        names.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
}

// The calling cycle from seconds to milliseconds, without overflowing the
// record's 32 bits.
int32_t cycle_ms(int32_t seconds) {
    const int64_t ms = static_cast<int64_t>(seconds) * 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(ms, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

int RadioController::reload_channels() {
    // The channel the radio is on, to come back to after the reload.
    ulmar::Channel previous;
    if (chanIdx_ < channels_.size()) previous = channels_[chanIdx_];

    channels_.clear();
    chanIdx_ = 0;

    ChannelDbCtrlMsg msg;
    msg.set_type(GET_CHANNELS);
    channeldb_ctrl(msg);
    if (msg.type() != OK) {
        ULOG_DEBUG("channeldb_ctrl: unexpected response: " << static_cast<int>(msg.type()));
        return -1;
    }

    for (const DbChannel& row : msg.channels()) {
        // A frequency that is not a number would break the sort and could
        // reach the radio; the store never holds one, but this is its reply.
        if (!std::isfinite(row.frequency()) || row.frequency() < 0) {
            ULOG_ERROR("channel " << row.name() << " skipped: invalid frequency "
                                  << row.frequency());
            continue;
        }
        ulmar::Channel c;
        c.name = row.name();
        c.mode = row.mode();
        c.frequency = row.frequency();
        c.scan = row.scan() > 0 ? 1 : 0;
        c.dwell = 0;
        c.tx = row.tx();
        c.band_rx_enable = row.band_rx_enable();
        c.band_tx_enable = row.band_tx_enable();
        c.traffic = row.traffic();
        channels_.push_back(std::move(c));
    }
    // Equal frequencies keep the store's order, so a lookup by frequency
    // always finds the same channel.
    std::stable_sort(channels_.begin(), channels_.end(), by_frequency);
    allChannels_ = channels_;

    if (driver_) {
        if (previous.frequency > 0) {
            if (setChanByFreq(previous.frequency) < 0) {
                ULOG_ERROR("Failed to restore previous channel setting");
                setChanUp();
            }
        } else {
            setChanUp();
        }
    }
    return 0;
}

int RadioController::reload_networks() {
    NetworkDbCtrlMsg msg;
    msg.set_type(GET_NETWORKS);
    networkdb_ctrl(msg);
    if (msg.type() != OK) {
        ULOG_DEBUG(": unexpected response: " << static_cast<int>(msg.type()));
        return -1;
    }

    if (allChannels_.empty()) ULOG_ERROR("can't load networks without any channels!");

    channels_.clear();
    std::vector<bool> assigned(allChannels_.size(), false);

    for (const DbNet& net : msg.networks()) {
        const int32_t dwell = std::max(net.dwell(), 0);
        const int32_t preamble = cycle_ms(net.preamble());
        for (const std::string& member : member_names(net.channels())) {
            for (size_t i = 0; i < allChannels_.size(); ++i) {
                if (allChannels_[i].name != member) continue;
                assigned[i] = true;
                ulmar::Channel c = allChannels_[i];
                c.net = net.name();
                c.dwell = dwell;
                c.net_type = net.net_type();
                c.net_sound = net.sound() != 0;
                c.net_preamble = preamble;
                c.net_voice = net.voice();
                c.net_tx = net.tx();
                channels_.push_back(std::move(c));
            }
        }
    }
    for (size_t i = 0; i < allChannels_.size(); ++i) {
        if (assigned[i]) continue;
        ulmar::Channel c = allChannels_[i];
        c.net = kNoNetwork;
        c.dwell = 0;
        c.net_sound = false;
        c.net_voice = false;
        c.net_tx = true;
        channels_.push_back(std::move(c));
    }

    std::stable_sort(channels_.begin(), channels_.end(),
                     sortChansByNetwork_ ? by_network : by_frequency);

    if (!channels_.empty() && chanIdx_ >= channels_.size()) chanIdx_ = 0;
    if (!channels_.empty()) {
        // The position may now name another channel than the one the radio
        // is on; it is reported, not tuned.
        const ulmar::Channel& c = channels_[chanIdx_];
        sendChannelEvent(c.name, c.net, c.mode, c.frequency, c.net_voice);
    }
    return 0;
}

void RadioController::channel_events_work(const std::string& text) {
    ChannelDbEventMsg msg;
    if (!radio::parse_event(msg, text, bus::log_signature(__PRETTY_FUNCTION__), __LINE__)) return;
    if (msg.type() == CHANNEL_UPDATE) {
        // The networks are rebuilt even when the channel table could not be
        // read: from the channels loaded before.
        reload_channels();
        reload_networks();
    } else {
        ULOG_ERROR("unhandled channeldb event");
    }
}

void RadioController::network_events_work(const std::string& text) {
    NetworkDbEventMsg msg;
    if (!radio::parse_event(msg, text, bus::log_signature(__PRETTY_FUNCTION__), __LINE__)) return;
    if (msg.type() == NETWORK_UPDATE) {
        reload_networks();
    } else {
        ULOG_ERROR(": unhandled networkdb event");
    }
}
