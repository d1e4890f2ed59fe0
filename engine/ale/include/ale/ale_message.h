#pragma once
// One decoded MIL-STD-188-141B ALE or AQC-ALE transmission, as the ALE
// decoder leaves it in its output list for the modem, which turns it into a
// decoder message. A plain copyable value; a fresh record holds the values
// below.
//
// The decoder also uses this type for the message it is assembling: its word
// decoders write the fields of that record as they consume received words.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ale/capabilities.h"

struct ale_message {
    // Word type of the word that carried the caller's address: 3 TWAS, 5 TIS,
    // 4 FROM (quick identification); AQC-ALE as decoded, 1 for INLINK.
    std::int32_t call_type = 0;
    std::int32_t call_mode = 0;  // 1 ALE, 2 AQC-ALE (0 while nothing was decoded)
    std::vector<std::string> to_addresses;  // called addresses, in received order
    std::string from_address;               // the caller
    std::string from_address_type;          // name of the caller's word type ("TWAS", "TIS", ...)
    std::string message;                    // AMD or DTM text
    std::string message_type = "UNKNOWN";   // "DTM" while and after a DTM block

    // LQA report command: 15 in the three fields means "not reported".
    std::int32_t lqa_ber = 15;
    std::int32_t lqa_sinad = 15;
    std::int32_t lqa_mp = 15;
    std::int32_t lqa_ka1 = 0;
    bool lqa_valid = false;

    std::int32_t ber = 0;    // mean vote disagreements per received word
    std::int32_t sinad = 0;  // dB, 0 to 30

    // AQC-ALE link state carried by the caller's INLINK address.
    bool ack_this = false;  // the caller asks for an acknowledgement
    bool nak_this = false;  // the received text failed its CRC: answer negatively
    bool got_ack = false;   // transaction code 2
    bool got_nak = false;   // transaction code 3
    bool spare_flag = false;
    bool got_link = false;
    bool in_link = false;  // the caller is in link
    std::int32_t transaction_code = 0;
    std::int32_t inlink_resource = 0;
    bool got_link_terminate = false;  // transaction code 4

    // Command words.
    std::int32_t sched_ts_width = 0;
    bool version_valid = false;
    std::uint8_t version_spare = 0;
    std::uint8_t version_comps = 0;
    std::uint8_t version_formats = 0;
    bool version_in_amd = false;  // the AMD text is a station's answer to a version request
    bool caps_query = false;
    bool caps_valid = false;
    capabilities caps;  // the 13 reported values; address and timestamp stay empty
    bool meetme_date_flag = false;
    std::int32_t meetme_date = 0;
    bool meetme_time_flag = false;
    std::int32_t meetme_time = 0;
    bool meetme_freq_flag = false;
    std::int32_t meetme_freq = 0;
    bool freq_select_valid = false;
    std::int32_t freq_select_hz = 0;
    bool location_req = false;
    float latitude = 0;   // degrees
    float longitude = 0;  // degrees
    bool location_valid = false;
    bool location_abn = false;
    bool resp_wait_valid = false;
    std::int32_t resp_wait_tc = 0;
    std::int32_t sounding_word_count = 0;  // words of a sounding, its repetitions included

    double frequency = 0;  // radio frequency (Hz) the words were heard on
    double time = 0;       // when the record was made, seconds since 1970

    bool dtm_null = false;                     // a DTM header announced 0 words
    std::array<std::int32_t, 2> dtm_values{};  // DTM header bits 10 and 11
};
