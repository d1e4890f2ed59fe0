#pragma once
// What the command-set tests share: commands as text, replies fed byte by
// byte with the result of each call, and a builder named for a table row.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "commands/codan_cics.h"
#include "commands/command_sets.h"
#include "keying_fakes.h"
#include "radio/radio_command.h"

namespace radio_test {

inline std::string text_of(const cmd_t& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes as hexadecimal pairs: "FE FE 94 E0 FD".
inline std::string hex_of(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// The bytes of hexadecimal pairs separated by spaces.
inline std::vector<unsigned char> from_hex(std::string_view text) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < text.size(); i += 3)
        out.push_back(
            static_cast<unsigned char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::vector<unsigned char> bytes_of(std::string_view text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Feeds `reply` one byte per call, as the serial driver does: the result of
// each call.
inline std::vector<int> feed_bytes(RadioCommand& set, std::string_view reply) {
    std::vector<int> results;
    for (const char c : reply) results.push_back(set.onRxData({static_cast<unsigned char>(c)}));
    return results;
}

// The result of each call of `feed_bytes` that is not 0, with its position:
// {{position, result}, ...}.
inline std::vector<std::pair<int, int>> results_of(RadioCommand& set, std::string_view reply) {
    std::vector<std::pair<int, int>> out;
    const auto all = feed_bytes(set, reply);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] != 0) out.emplace_back(static_cast<int>(i), all[i]);
    return out;
}

// One builder call of a table row.
using Build = std::function<bool(RadioCommand&, cmd_t&)>;

inline Build mode(std::string m) {
    return [m](RadioCommand& s, cmd_t& o) { return s.cmdMode(m, o); };
}
inline Build frequency(double hz) {
    return [hz](RadioCommand& s, cmd_t& o) { return s.cmdFrequency(hz, o); };
}
inline Build tx_frequency(double hz) {
    return [hz](RadioCommand& s, cmd_t& o) { return s.cmdTxFrequency(hz, o); };
}
inline Build volume(float level) {
    return [level](RadioCommand& s, cmd_t& o) { return s.cmdVolume(level, o); };
}
inline Build agc(std::string a) {
    return [a](RadioCommand& s, cmd_t& o) { return s.cmdAgc(a, o); };
}
inline Build ptt(bool on) {
    return [on](RadioCommand& s, cmd_t& o) { return s.cmdPtt(on, o); };
}
inline Build split(bool on) {
    return [on](RadioCommand& s, cmd_t& o) { return s.cmdVfoSplit(on, o); };
}
inline Build squelch(std::string state) {
    return [state](RadioCommand& s, cmd_t& o) { return s.cmdSquelch(state, o); };
}
inline Build hw_scan(bool on) {
    return [on](RadioCommand& s, cmd_t& o) { return s.cmdHwScan(on, o); };
}
inline Build vfo_mode() {
    return [](RadioCommand& s, cmd_t& o) { return s.cmdVfoMode(o); };
}
inline Build mem_mode() {
    return [](RadioCommand& s, cmd_t& o) { return s.cmdMemMode(o); };
}
inline Build ptt_query() {
    return [](RadioCommand& s, cmd_t& o) { return s.cmdPttQuery(o); };
}
inline Build custom_open() {
    return [](RadioCommand& s, cmd_t& o) { return s.cmdCustomOpen(o); };
}
inline Build custom_close() {
    return [](RadioCommand& s, cmd_t& o) { return s.cmdCustomClose(o); };
}
inline Build frequency_query() {
    return [](RadioCommand& s, cmd_t& o) { return s.cmdFrequencyQuery(o); };
}

// Every builder with ordinary arguments, for the fuzz and race tests.
inline std::vector<Build> every_builder() {
    return {mode("USB"),   mode("LSB"),      frequency(7074000.0), frequency(14074000.0),
            volume(0.5f),  agc("AGC-F"),     agc("AGC-S"),         ptt(true),
            ptt(false),    split(true),      split(false),         vfo_mode(),
            mem_mode(),    ptt_query(),      custom_open(),        custom_close(),
            squelch("S"),  hw_scan(false),   frequency_query(),    tx_frequency(7074000.0)};
}

// The fixture of the command-set tests: the log mailbox empty and debug
// lines on at the start, both debug flags off at the end.
class CommandSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
    }
    void TearDown() override {
        bus::set_debug_enabled(false);
        bus::set_extra_debug_enabled(false);
    }
    LogLines log;
};

// A fresh set of the driver's list by its name, or the Codan set, which is
// built but not listed; null for any other name.
inline std::unique_ptr<RadioCommand> command_set(const std::string& name) {
    for (auto& set : radio::make_command_sets())
        if (set->getName() == name) return std::move(set);
    if (name == "Codan CICS") return std::make_unique<CodanCics>();
    return nullptr;
}

// One builder call of a table: the bytes, whether the driver waits, and (for
// a waiting builder) a reply that completes it with its result.
struct build_case {
    const char* set;
    const char* what;
    Build build;
    std::string bytes;
    bool waits;
    std::string reply = "";
    int result = 0;
    bool dataMode = true;
};

inline void PrintTo(const build_case& c, std::ostream* os) { *os << c.set << ": " << c.what; }

// The builder's bytes and result on a new set (in voice mode when the case
// says so), then the awaited reply fed byte by byte: it completes on its
// last byte, and only there.
inline void check_build(const build_case& c) {
    auto set = command_set(c.set);
    ASSERT_NE(set, nullptr) << c.set;
    if (!c.dataMode) set->setDataModeOff();
    cmd_t out;
    EXPECT_EQ(c.build(*set, out), c.waits);
    EXPECT_EQ(text_of(out), c.bytes);
    if (c.reply.empty()) return;
    std::vector<int> expected(c.reply.size(), 0);
    expected.back() = c.result;
    EXPECT_EQ(feed_bytes(*set, c.reply), expected);
}

}  // namespace radio_test
