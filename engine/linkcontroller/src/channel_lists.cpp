// linkcontroller: the working, busy and QSY traffic-channel lists, and the
// DTM aggregation buffer.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bus/log.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"

namespace {

using channel_pair = linkcontroller::channel_pair;

// Hands out channels one at a time from the working, busy and QSY lists, and collects DTM text in
// a buffer. For traffic, build_qsy_traffic_channel_list gathers the network's traffic channels
// near the calling channel, nearest first, and select_next_traffic_channel then takes one per
// call, tunes to it and starts the lbt timer. Popping is destructive, so a list runs dry and must
// be built again. A frequency of -1.0 tells callers of the filtered pops that nothing suitable was
// left.
bool usable(const channel_pair& p) { return p.channel.usable_for_calls(); }
bool usable_for_sounding(const channel_pair& p) { return usable(p) && !p.channel.traffic; }

// Removes pairs from the front until one passes `accept`; every pair looked
// at is removed. When none passes, the result's frequency is -1.0 and its
// other fields are those of the last pair removed.
template <typename Accept>
channel_pair pop_front_until(std::deque<channel_pair>& list, Accept accept) {
    channel_pair result;
    result.channel.frequency = -1.0;
    while (!list.empty()) {
        result = std::move(list.front());
        list.pop_front();
        if (accept(result)) return result;
    }
    // Needed a second time, because the last rejected pair has overwritten the marker with its own
    // frequency.
    result.channel.frequency = -1.0;
    return result;
}

// Whole hertz toward zero, in the 32-bit range of the window arithmetic.
int32_t whole_hz(double hz) {
    // Written as a negated range test so that NaN also lands here and yields INT32_MIN; casting
    // it, or a value out of range, would be undefined.
    if (!(hz > INT32_MIN && hz < INT32_MAX)) return hz > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(hz);
}

}  // namespace

bool linkcontroller::has_pending_channels() {
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    return !working_channels_.empty();
}

bool linkcontroller::has_busy_channels() {
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    return !busy_channels_.empty();
}

// Takes the front pair without the usable test that the other pops apply.
linkcontroller::channel_pair linkcontroller::pop_busy_channel() {
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    if (busy_channels_.empty()) return {};
    channel_pair busy = busy_channels_.front();
    busy_channels_.pop_front();
    return busy;
}

linkcontroller::channel_pair linkcontroller::pop_next_channel() {
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    return pop_front_until(working_channels_, usable);
}

// Draws on the same working list as pop_next_channel. Traffic channels skipped here are removed,
// not put back for a later call.
linkcontroller::channel_pair linkcontroller::pop_next_sounding_channel() {
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    return pop_front_until(working_channels_, usable_for_sounding);
}

linkcontroller::channel_pair linkcontroller::pop_next_traffic_channel() {
    std::lock_guard<std::mutex> guard(channel_list_mutex_);
    return pop_front_until(qsy_channels_, usable);
}

void linkcontroller::build_qsy_traffic_channel_list() {
    qsy_channels_.clear();
    std::vector<channel_pair> candidates;
    for (const std::string& name : current_network_.channel_names) {
        for (const ulmar::Channel& c : channels_) {
            // Names are looked up across all configured channels, so each traffic channel sharing
            // a listed name becomes a candidate.
            if (c.name != name || !c.traffic) continue;
            candidates.push_back({c, current_network_});
            ULOG_DEBUG_AT(363, "ADDING TC " << c.name << " TO CHECK LIST");
        }
    }
    // A window of 15 % around the calling channel, in single precision.
    const double f0 = current_channel_.frequency;
    // For a calling channel of 10000000 Hz the half width is 1500000 Hz, so channels from 8500000
    // to 11500000 Hz are kept, both ends included.
    const double w = static_cast<double>(static_cast<float>(f0) * 0.15f);
    const int32_t hi = whole_hz(f0 + w);
    const int32_t low = whole_hz(f0 - w);
    ULOG_DEBUG_AT(379, "hi = " << hi);
    ULOG_DEBUG_AT(380, "low = " << low);
    for (channel_pair& p : candidates) {
        const double f = p.channel.frequency;
        if (f >= low && f <= hi) {
            ULOG_DEBUG_AT(390, "keeping " << linkctl::hz_text(f));
            qsy_channels_.push_back(std::move(p));
        }
    }
    if (qsy_channels_.empty()) {
        ULOG_INFO("No available / suitable traffic channels");
        return;
    }
    const auto distance = [f0](const channel_pair& p) {
        // Widened to 64 bits before taking the absolute value, because the magnitude of INT32_MIN
        // does not fit in 32 bits.
        return std::llabs(int64_t{whole_hz(f0 - p.channel.frequency)});
    };
    // Nearest first, since the pops take from the front: around 10 MHz, 10.5 MHz comes before 9.2
    // MHz. Channels at equal distance may come in either order.
    std::sort(qsy_channels_.begin(), qsy_channels_.end(),
              [&](const channel_pair& a, const channel_pair& b) {
                  return distance(a) < distance(b);
              });
    for (const channel_pair& p : qsy_channels_) {
        ULOG_INFO("Selected TC CHAN Frequency: " << linkctl::hz_text(p.channel.frequency));
    }
}

// Moves on to the next traffic channel and returns 0, or -1 when the list holds no usable one. The
// report about the old channel goes out in both cases, and has to come before traffic_channel_ is
// overwritten.
int linkcontroller::select_next_traffic_channel() {
    lbt_activity_detected_ = false;
    const channel_pair next = pop_next_traffic_channel();
    // The traffic channel being left.
    deliver_lcevt_lbt_detect(traffic_channel_.channel.name, traffic_channel_.channel.frequency);
    // Catches the -1.0 marker as well as a zero or NaN frequency. Returning here leaves the old
    // traffic channel, the radio and the timer as they were.
    if (!(next.channel.frequency > 0.0)) return -1;
    traffic_channel_ = next;
    {
        std::lock_guard<std::mutex> guard(current_link_mutex_);
        traffic_link_channel_.channel = next.channel;
    }
    {
        std::lock_guard<std::mutex> guard(current_link_mutex_);
        traffic_link_channel_.network = next.network;
    }
    catctrl_set_frequency(next.channel.frequency, 0);
    // Started after the frequency has been requested, so that the waiting time is counted for the
    // new channel and not the old one.
    start_timer(lbt_timer_, lbt_timeout_ms_);
    log_activity("[MIL-STD-188-141B ALE]: Selected next traffic channel frequency: " +
                 linkctl::hz_text(next.channel.frequency));
    return 0;
}

void linkcontroller::dtm_buffer_append(const std::string& text) {
    std::lock_guard<std::mutex> guard(dtm_mutex_);
    dtm_buffer_ += text;
}

size_t linkcontroller::dtm_buffer_size() {
    std::lock_guard<std::mutex> guard(dtm_mutex_);
    return dtm_buffer_.size();
}

// Returns a copy made under the lock and leaves the buffer filled; emptying it takes a separate
// dtm_buffer_clear.
std::string linkcontroller::dtm_buffer_get() {
    std::lock_guard<std::mutex> guard(dtm_mutex_);
    return dtm_buffer_;
}

void linkcontroller::dtm_buffer_clear() {
    std::lock_guard<std::mutex> guard(dtm_mutex_);
    dtm_buffer_.clear();
}
