#pragma once
// What the Icom CI-V command sets share: the frame, the frequency and level
// fields, the radio's bus address, and the two reply parsers.
//
// A CI-V frame is FE FE, the to-address, the from-address, a command byte,
// sub-command and data bytes, and FD. The controller's own address is E0:
// every frame the sets send goes from E0 to the radio, every reply they
// accept from the radio to E0.

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace radio::civ {

constexpr unsigned char kPreamble = 0xFE;
constexpr unsigned char kEnd = 0xFD;
constexpr unsigned char kController = 0xE0;
constexpr unsigned char kOk = 0xFB;
constexpr unsigned char kNg = 0xFA;

// FE FE `to` E0, `body`, FD, appended to `out`.
void frame(std::vector<unsigned char>& out, unsigned char to,
           std::initializer_list<unsigned char> body);
void frame(std::vector<unsigned char>& out, unsigned char to,
           const std::vector<unsigned char>& body);

// The frames of `bytes`, each up to and including its FD; bytes after the
// last FD form one more piece.
std::vector<std::vector<unsigned char>> split_frames(const std::vector<unsigned char>& bytes);

// The five packed-BCD bytes of a whole-hertz frequency, the lowest pair of
// digits first. The fifth byte holds the 100 MHz digit when `with100MHz`,
// else 00.
std::array<unsigned char, 5> frequency_field(int64_t hertz, bool with100MHz);

// A table of 51 audio levels (0 to 255) indexed by volume × 51.
using LevelTable = std::array<int, 51>;
// Entry 0 is 0, entry k is 5k + 5 (10, 15 ... 255).
const LevelTable& standard_levels();
// The F8101's: entry 0 is 0, entries 1 to 10 rise by 4 from 139 to 175,
// entries 11 to 50 by 2 up to 255.
const LevelTable& f8101_levels();
// The level of `volume` (held to 0.0 to 1.0) as two packed-BCD bytes, the
// high pair first; nothing for NaN.
std::optional<std::array<unsigned char, 2>> level_field(float volume, const LevelTable& table);

// The radio's CI-V address, written by the radio controller's thread and
// read by the reader too. A value above 254 leaves it as it is ("FF" in the
// radio setting keeps the model's preset).
class Address {
public:
    // `wholeInteger`: kept as given (the F8101's: a negative address then
    // matches no reply); otherwise kept as its low byte.
    Address(int preset, bool wholeInteger = false) : value_(preset), whole_(wholeInteger) {}
    void set(int value) {
        if (value > 254) return;
        value_ = whole_ ? value : value & 0xFF;
    }
    int value() const { return value_; }
    // The to-address of a frame.
    unsigned char byte() const { return static_cast<unsigned char>(value_.load() & 0xFF); }
    // Whether a reply's from-address is the radio's.
    bool is(unsigned char from) const { return static_cast<int>(from) == value_; }

private:
    std::atomic<int> value_;
    const bool whole_;
};

// The reply parser of the sets that read only OK (FB) and NG (FA): a frame
// for the controller with a command byte and nothing else. 1 for OK, -1 for
// NG or another single command byte, 0 while no frame completed in the
// call; mismatches are WARNING lines under `signature`.
class StatusReplyParser {
public:
    int feed(const std::vector<unsigned char>& data, const Address& address,
             const char* signature);

private:
    int state_ = 0;
    unsigned char command_ = 0;
};

// The reply parser of the sets that also read data replies, the PTT state
// among them (8 keyed, 9 not keyed).
class DataReplyParser {
public:
    enum class PttReply {
        command1C,  // 1C 00 then the state: IC-7300 family
        command1A,  // 1A 37 00 then the state: F8101
    };
    struct Rules {
        PttReply ptt = PttReply::command1C;
        // DEBUG lines for a wrong second preamble byte or from-address.
        bool reportMismatches = true;
        // The WARNING of an NG reply.
        const char* rejected = "cmd NACK!";
    };
    // A frame with more data than this is dropped: no reply of these radios
    // comes near it.
    static constexpr std::size_t kMaxData = 256;

    explicit DataReplyParser(Rules rules) : rules_(rules) {}
    int feed(const std::vector<unsigned char>& data, const Address& address,
             const char* signature);

private:
    int decide(const char* signature) const;

    const Rules rules_;
    int state_ = 0;
    unsigned char command_ = 0;
    std::vector<unsigned char> data_;
};

}  // namespace radio::civ
