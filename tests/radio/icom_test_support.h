#pragma once
// What the Icom tests share: frames written out in hexadecimal, a table row
// of a builder and the frames it must write, and a scripted CI-V radio.

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "command_set_helpers.h"

namespace radio_test {

// The whole frame from the controller to `to` with `body`, in hexadecimal.
inline std::string frame(const char* to, const std::string& body) {
    return std::string("FE FE ") + to + " E0 " + body + " FD";
}

struct civ_case {
    const char* set;
    int civ;  // passed to setCivAddress first; 0xFF keeps the preset
    const char* what;
    Build build;
    std::string frames;  // hexadecimal; empty: nothing
    bool waits;
    bool dataMode = true;
};

inline void PrintTo(const civ_case& c, std::ostream* os) { *os << c.set << ": " << c.what; }

inline void check_frames(const civ_case& c) {
    auto set = command_set(c.set);
    ASSERT_NE(set, nullptr);
    set->setCivAddress(c.civ);
    if (!c.dataMode) set->setDataModeOff();
    cmd_t out;
    EXPECT_EQ(c.build(*set, out), c.waits);
    EXPECT_EQ(hex_of(out), c.frames);
}

// The name, modes and AGC levels a set answers; volume control on.
inline void check_capabilities(const char* name, const char* modes, const char* agc) {
    auto set = command_set(name);
    ASSERT_NE(set, nullptr) << name;
    EXPECT_EQ(set->getName(), name);
    std::string m, levels = "stale";
    set->getCapModes(m);
    set->getCapAgc(levels);
    EXPECT_EQ(m, modes) << name;
    EXPECT_EQ(levels, agc) << name;
    EXPECT_TRUE(set->getCapVolumeCtrl()) << name;
}

// A CI-V radio on a shared line: every frame comes back as its echo, and a
// frame addressed to the radio is answered. Settings get OK (FB), or NG
// (FA) while the radio refuses; the PTT query (1C 00, or the F8101's 1A 37)
// gets the keyed state.
class CivRadio {
public:
    explicit CivRadio(unsigned char address, bool f8101 = false)
        : address_(address), f8101_(f8101) {}

    std::atomic<bool> refuses{false};
    std::atomic<bool> keyed{false};
    // The answer to a PTT query that the set does not decode.
    std::atomic<bool> garblesPttQuery{false};
    // PTT queries answered, garbled or not.
    std::atomic<int> pttQueries{0};

    std::string answer(const std::string& frame) {
        std::string reply = frame;  // the echo
        if (frame.size() < 6 || static_cast<unsigned char>(frame[2]) != address_) return reply;
        const std::string body = frame.substr(4, frame.size() - 5);
        const std::string from = {'\xFE', '\xFE', '\xE0', static_cast<char>(address_)};
        if (refuses) return reply + from + "\xFA\xFD";
        if (f8101_ ? body == "\x1A\x37" : body == std::string("\x1C\x00", 2)) {
            ++pttQueries;
            if (garblesPttQuery) return reply + from + (f8101_ ? "\x1A\xFD" : "\x1C\xFD");
            const char state = keyed ? (f8101_ ? '\x02' : '\x01') : '\x00';
            return reply + from + (f8101_ ? std::string("\x1A\x37\x00", 3) : std::string("\x1C\x00", 2)) +
                   state + "\xFD";
        }
        if (f8101_ ? body.compare(0, 3, std::string("\x1A\x37\x00", 3)) == 0 && body.size() == 4
                   : body.compare(0, 2, std::string("\x1C\x00", 2)) == 0 && body.size() == 3)
            keyed = body.back() != '\0';
        return reply + from + "\xFB\xFD";
    }

private:
    const unsigned char address_;
    const bool f8101_;
};

inline std::vector<std::string> hex_frames(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(hex_of(bytes_of(f)));
    return out;
}

}  // namespace radio_test
