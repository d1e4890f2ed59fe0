#pragma once
// Helpers for the CCIR 493-4 decoder tests: the calls of the real encoder as
// a table, and a bit-level feed of their words into the word collector.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_decoder.h"
#include "selcall/ccir493_4_encoder.h"
#include "selcall/privacy_hash.h"
#include "selcall_test_util.h"

namespace selcall_test {

// One call of the encoder and what the decoder makes of it.
struct call_case {
    std::string name;
    std::function<int(ccir493_4_encoder&, unsigned int dots_ms)> build;
    int result = 1;  // 1 decoded, -1 refused
    int kind = 0;
    std::string to;
    std::string from;
    int closing = 117;
    std::string page_text;
};

inline void PrintTo(const call_case& c, std::ostream* os) { *os << c.name; }

inline char status_line_text[] = "54321";

inline call_case accepted(std::string name,
                          std::function<int(ccir493_4_encoder&, unsigned int)> build, int kind,
                          std::string to, std::string from, int closing = 117,
                          std::string page_text = "") {
    return {std::move(name), std::move(build), 1,       kind,
            std::move(to),   std::move(from),  closing, std::move(page_text)};
}

inline call_case refused(std::string name,
                         std::function<int(ccir493_4_encoder&, unsigned int)> build) {
    return {std::move(name), std::move(build), -1, 0, "", "", 117, ""};
}

// Every call the encoder can build. The refused ones fail the dispatch, the
// address rules or the privacy-hash check.
inline std::vector<call_case> encoder_calls() {
    using E = ccir493_4_encoder;
    return {
        accepted(
            "selcall", [](E& e, unsigned d) { return e.encode_selcall(d, 1234, 5678); }, 120,
            "1234", "5678"),
        accepted(
            "selcall_six_digits",
            [](E& e, unsigned d) { return e.encode_selcall(d, 120034, 4321); }, 120, "120034",
            "4321"),
        accepted(
            "testcall", [](E& e, unsigned d) { return e.encode_testcall(d, 42, 4321); }, 123,
            "0042", "4321"),
        accepted(
            "status_request", [](E& e, unsigned d) { return e.encode_statusreq(d, 1234, 5678); },
            103, "1234", "5678"),
        accepted(
            "status_response",
            [](E& e, unsigned d) {
                return e.encode_statusres(d, 1234, 5678, 1234, 112, 120, 45, 15, 1, 2, 3, 30, 4321);
            },
            110, "1234", "5678"),
        accepted(
            "open_page",
            [](E& e, unsigned d) { return e.encode_open_pagecall(d, 1234, 5678, "HELLO", 5); }, 116,
            "1234", "5678", 117, "HELLO"),
        accepted(
            "location_request", [](E& e, unsigned d) { return e.encode_gpsreq(d, 1234, 5678); },
            125, "1234", "5678"),
        accepted(
            "location",
            [](E& e, unsigned d) { return e.encode_gpsloc(d, 1234, 5678, 45.5, -122.25, 0); }, 121,
            "1234", "5678"),
        accepted(
            "emergency_location",
            [](E& e, unsigned d) {
                return e.encode_open_emergency_gps(d, 1234, 5678, -33.8688, 151.2093, 0);
            },
            122, "1234", "5678"),
        accepted(
            "vertex_selcall", [](E& e, unsigned d) { return e.encode_vx_selcall(d, 42, 4321); },
            120, "0042", "4321"),
        accepted(
            "vertex_testcall", [](E& e, unsigned d) { return e.encode_vx_testcall(d, 42, 4321); },
            123, "0042", "4321"),
        accepted(
            "icom_page_ack",
            [](E& e, unsigned d) { return e.encode_icom_pagecall_ack(d, 1234, 5678, "AB", 2); },
            126, "1234", "5678", 102),
        accepted(
            "own_selcall",
            [](E& e, unsigned d) { return e.encode_quendar_selcall(d, "ABC123", "K7XYZ"); }, 124,
            "ABC123", "K7XYZ"),
        accepted(
            "own_testcall",
            [](E& e, unsigned d) { return e.encode_quendar_testcall(d, "BASE1", "MOB2"); }, 127,
            "BASE1", "MOB2"),
        accepted(
            "own_page",
            [](E& e, unsigned d) {
                return e.encode_quendar_pagecall(d, "BASE1", "MOB2", "Meet at 1800, ch 3.", true);
            },
            102, "BASE1", "MOB2", 102, "Meet at 1800, ch 3."),
        accepted(
            "own_page_ack",
            [](E& e, unsigned d) { return e.encode_quendar_pagecall_ack(d, "BASE1", "MOB2"); }, 126,
            "BASE1", "MOB2", 102),
        // Refused by the dispatch.
        refused("icom_status_request",
                [](E& e, unsigned d) { return e.encode_icom_statusreq(d, 1234, 5678); }),
        refused("codan_telcall",
                [](E& e, unsigned d) {
                    return e.encode_codan_telcall(d, 1234, 5678, status_line_text);
                }),
        refused("icom_hangup",
                [](E& e, unsigned d) { return e.encode_icom_hangupcall(d, 1234, 5678); }),
        refused("own_telcall",
                [](E& e, unsigned d) {
                    return e.encode_quendar_telcall(d, "BASE1", "MOB2", status_line_text);
                }),
        refused("own_hangup",
                [](E& e, unsigned d) { return e.encode_quendar_hangupcall(d, "BASE1", "MOB2"); }),
        // Pages without a privacy hash after their text.
        refused("icom_page",
                [](E& e, unsigned d) { return e.encode_icom_pagecall(d, 1234, 5678, "HELLO", 5); }),
        refused(
            "codan_page",
            [](E& e, unsigned d) { return e.encode_codan_pagecall(d, 1234, 5678, "HELLO", 5); }),
        // Address rules: at most six destination characters, and a source
        // no longer than the destination.
        refused("own_testcall_seven_character_destination",
                [](E& e, unsigned d) { return e.encode_quendar_testcall(d, "ABCDEFG", "MOB2"); }),
        refused("six_digit_source_to_four_digit_destination",
                [](E& e, unsigned d) { return e.encode_selcall(d, 1234, 123456); }),
        refused("own_source_longer_than_destination",
                [](E& e, unsigned d) { return e.encode_quendar_selcall(d, "AB", "MOB2"); }),
    };
}

inline call_case find_call(const std::string& name) {
    for (const auto& c : encoder_calls()) {
        if (c.name == name) return c;
    }
    ADD_FAILURE() << "no call " << name;
    return {};
}

inline std::string case_name(const ::testing::TestParamInfo<call_case>& info) {
    return info.param.name;
}

// The words a builder queues (transmit form), dot pattern included.
inline std::vector<int32_t> call_words(const call_case& c, unsigned int dots_ms) {
    ccir493_4_encoder gen;
    gen.init(0, 0, 1870.0f, 1700.0f, 8000.0f, 1.0f);
    EXPECT_EQ(c.build(gen, dots_ms), 0) << c.name;
    return queued(gen);
}

// What a bit-level run of the collector saw.
struct feed_result {
    int phasing_word = -1;     // index of the word whose last bit gave the first 3
    int end_word = -1;         // index of the word whose last bit gave 1
    int parse = 0;             // parse_call() result after 1
    std::vector<int> results;  // decode() result of every bit
};

// Sends the words bit by bit, bit 9 first, as the air does; parses when the
// collector reports a complete call and stops there.
inline feed_result feed_words(ccir493_4_decoder& dec, const std::vector<int32_t>& words) {
    feed_result out;
    for (size_t w = 0; w < words.size(); ++w) {
        for (int bit = 9; bit >= 0; --bit) {
            const int r = dec.decode(static_cast<unsigned char>((words[w] >> bit) & 1));
            out.results.push_back(r);
            if (r == 3 && out.phasing_word < 0) out.phasing_word = int(w);
            if (r == 1) {
                out.end_word = int(w);
                out.parse = dec.parse_call();
                return out;
            }
        }
    }
    return out;
}

// Five words that fail their check, as noise or silence after a call gives.
inline void append_failed_words(std::vector<int32_t>& words, int count = 6) {
    words.insert(words.end(), size_t(count), 0);
}

// Index, in a call's words, of the direct copy of character j (0 = format
// specifier) and of its delayed copy two pairs later.
inline size_t direct_index(size_t call_start, int j) { return call_start + 2 * size_t(j); }
inline size_t delayed_index(size_t call_start, int j) { return call_start + 2 * size_t(j + 2) + 1; }

// A word that fails its check (one bit flipped).
inline int32_t broken(int32_t word) { return word ^ 1; }

// Mean power of a call's samples.
inline double mean_power(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float x : samples) sum += double(x) * double(x);
    return samples.empty() ? 0.0 : sum / double(samples.size());
}

// Standard deviation of white noise (up to 4 kHz, 3/4 of it in 3 kHz) whose
// 3 kHz share lies `db_below` under `power`.
inline double noise_sigma(double power, double db_below) {
    return std::sqrt(power / std::pow(10.0, db_below / 10.0) / 0.75);
}

// "kind to<from" of every call a fresh decoder accepts from `audio`, fed in
// 80-sample chunks as the modem feeds it.
inline std::vector<std::string> accepted_calls(const std::vector<float>& audio) {
    ccir493_4_decoder dec;
    dec.init(7073000.0, 0, 8000.0f, 80, selcall::privacy_hash_param_a,
             selcall::privacy_hash_param_b);
    const std::vector<double> tags(80, 7073000.0);
    std::vector<std::string> out;
    for (size_t i = 0; i + 80 <= audio.size(); i += 80) {
        if (dec.work(audio.data() + i, tags.data(), 80) != 1) continue;
        const ccir493_4_call& got = dec.call();
        out.push_back(std::to_string(got.kind) + " " + got.destination_address + "<" +
                      got.source_address);
    }
    return out;
}

}  // namespace selcall_test
