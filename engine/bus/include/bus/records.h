#pragma once
// In-memory records of the station's configuration: channels, scan networks,
// own ALE addresses and ALE nets. The database fills them from its rows; the
// link controller and the radio controller build their working lists from
// them. They never travel on a mailbox (the messages carry the same data in
// their own record messages).

#include <cstdint>
#include <string>
#include <vector>

#include "bus/timer.h"

namespace ulmar {

struct Channel {
    std::string name;
    std::string mode;        // operating mode text as stored
    double frequency = -1.0; // Hz; -1.0 means no channel
    std::string net;         // network of this copy; "NONE" when in no network
    std::string source;      // "local" or empty: own transceiver; else a remote site
    int32_t scan = 0;
    int32_t spare_number = 1;
    int32_t dwell = 200;  // ms, copied from the network
    int32_t net_type = 0;
    bool net_sound = false;
    bool spare_flag = true;
    int32_t net_preamble = 0;
    int32_t retries = 0;
    int32_t spare_level_a = 31;
    int32_t spare_level_b = 31;
    bool net_voice = false;
    bool tx = false;
    bool net_tx = true;
    bool band_rx_enable = true;
    bool band_tx_enable = true;
    bool traffic = false;

    // A call or a sounding may use the channel only when both allow it.
    bool usable_for_calls() const { return tx && band_tx_enable; }
};

struct Network {
    std::string name;
    bool scan = false;
    int32_t dwell = 200;  // ms per channel; 0 or below means not scanned
    int32_t net_type = 0; // 4 selective calling, 5 AQC-ALE, 6 ALE
    int32_t sound = 0;    // sounding interval: minutes in the store, ms in the link controller
    int32_t preamble = 0; // calling cycle: seconds in the store, ms in the link controller
    bool voice = false;
    bool tx = true;
    std::string report_sys;
    std::vector<std::string> channel_names;
    std::vector<Channel> channels;
    TimerMs sounding_timer;  // copied under both timers' locks
    int32_t filter_short_addrs = 0;
    std::string transaction_address;
    std::string primary_address;
};

struct AleAddress {
    std::string address;
    std::string network;
    bool primary = false;
};

struct AleNet {
    std::string name;
    std::string address;
    std::string network;
    int32_t link = 0;
    int32_t response = 0;
    std::vector<std::string> members;
};

}  // namespace ulmar
