#pragma once
// A station's ALE capabilities, as a capabilities response (MIL-STD-188-141B
// "vcr" command and its four data words) reports them and as the station
// database keeps them, one row per address.
//
// The thirteen integers are, in this order, the CAPS table's columns and the
// fields 1 to 13 of the `Caps` message; `address` and `timestamp` are not in
// `Caps`. A record nobody has filled has an empty address, zero values and a
// zero time stamp.

#include <cstdint>
#include <string>

struct capabilities {
    std::string address;  // the station; the key of its CAPS row

    std::int32_t scan_rate = 0;         // response word 2, 5 bits
    std::int32_t chans_scanned = 0;     // response word 2, 8 bits
    std::int32_t max_tune_time = 0;     // response word 2, 8 bits
    std::int32_t turnaround_time = 0;   // not carried on the air
    std::int32_t activity_timeout = 0;  // not carried on the air
    std::int32_t listen_time = 0;       // not carried on the air
    std::int32_t polling = 0;           // not carried on the air
    std::int32_t lp_levels = 0;         // not carried on the air
    std::int32_t lp_time = 0;           // response word 3, 6 bits
    std::int32_t ale_protos = 0;        // response word 3, 7 bits
    std::int32_t alqa = 0;              // response word 3, 8 bits
    // Response word 4, 8 bits. Bit 7 (0x80) set: the station accepts the
    // frequency-select command (a move to a traffic channel).
    std::int32_t orderwire = 0;
    std::int32_t sched = 0;  // response word 5, 21 bits

    std::int64_t timestamp = 0;  // seconds since 1970 when the row was written

    friend bool operator==(const capabilities&, const capabilities&) = default;
};
