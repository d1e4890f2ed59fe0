/*
 * Builds CI-V frames and their numeric fields, and reads replies with two byte-driven state
 * machines. Both parsers share take_header() for states 0 to 4 and handle what follows the command
 * byte themselves in state 5. Their state lives in the parser object, so a frame may be spread
 * over several feed() calls; one parser must therefore serve one byte stream.
 */
#include "commands/civ.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "bus/console.h"
#include "bus/log.h"

namespace radio::civ {

namespace {

// Packs the lowest two decimal digits, one per nibble: 1407 gives 0x07 and 14 gives 0x14. Higher
// digits fall away, so callers divide first to select a pair. The value must not be negative.
unsigned char bcd_pair(int64_t value) {
    return static_cast<unsigned char>((value / 10 % 10) << 4 | value % 10);
}

std::string byte_text(unsigned char byte) {
    return bus::escape_received(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

void post(bus::log_level level, const char* signature, const std::string& text) {
    // Debug text is dropped here when debugging is off, but the caller has already built the
    // string.
    if (level == bus::log_level::debug && !bus::debug_enabled()) return;
    bus::post_log_line(level, bus::log_signature(signature), __LINE__, text);
}

LevelTable make_standard() {
    LevelTable t{};
    for (int k = 1; k <= 50; ++k) t[static_cast<std::size_t>(k)] = 5 * k + 5;
    return t;
}

LevelTable make_f8101() {
    LevelTable t{};
    // Both formulas meet without a jump: n = 10 gives 139 + 36 = 175, n = 11 gives 177 and n = 50
    // gives 255. Entry 0 keeps the zero from the initialisation.
    for (int n = 1; n <= 50; ++n)
        t[static_cast<std::size_t>(n)] = n <= 10 ? 139 + 4 * (n - 1) : 175 + 2 * (n - 10);
    return t;
}

}  // namespace

std::vector<std::vector<unsigned char>> split_frames(const std::vector<unsigned char>& bytes) {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<unsigned char> frame;
    for (const unsigned char b : bytes) {
        frame.push_back(b);
        if (b == kEnd) {
            frames.push_back(frame);
            frame.clear();
        }
    }
    if (!frame.empty()) frames.push_back(std::move(frame));
    return frames;
}

namespace {

// The frame up to its command byte (states 0 to 4): what a byte did.
enum class Header { taken, wrongSecondPreamble, wrongSender };

// Advances by one byte. The state names what is awaited: 0 and 1 the preamble bytes, 2 the
// to-address, 3 the from-address, 4 the command. A byte that doesn't fit is consumed and the
// search starts again at state 0. State 5 must not be passed in, because the default case would
// take a body byte as a new command.
Header take_header(int& state, unsigned char& command, unsigned char b, const Address& address) {
    switch (state) {
    case 0:
        state = b == kPreamble ? 1 : 0;
        return Header::taken;
    case 1:
        state = b == kPreamble ? 2 : 0;
        return state ? Header::taken : Header::wrongSecondPreamble;
    case 2:
        // Frames for another station, the radio's echo of our own command
        // among them, are skipped up to the next preamble.
        state = b == kController ? 3 : 0;
        return Header::taken;
    case 3:
        state = address.is(b) ? 4 : 0;
        return state ? Header::taken : Header::wrongSender;
    default:
        command = b;
        state = 5;
        return Header::taken;
    }
}

}  // namespace

void frame(std::vector<unsigned char>& out, unsigned char to,
           std::initializer_list<unsigned char> body) {
    // The explicit vector selects the other overload; passing `body` on unchanged would make this
    // function call itself without end.
    frame(out, to, std::vector<unsigned char>(body));
}

void frame(std::vector<unsigned char>& out, unsigned char to,
           const std::vector<unsigned char>& body) {
    out.insert(out.end(), {kPreamble, kPreamble, to, kController});
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(kEnd);
}

std::array<unsigned char, 5> frequency_field(int64_t hertz, bool with100MHz) {
    // 14074000 Hz becomes 00 40 07 14 00. With the 100 MHz digit, 145500000 Hz becomes 00 00 50 45
    // 01; without it the last byte would be 00.
    return {bcd_pair(hertz), bcd_pair(hertz / 100), bcd_pair(hertz / 10000),
            bcd_pair(hertz / 1000000),
            static_cast<unsigned char>(with100MHz ? hertz / 100000000 % 10 : 0)};
}

const LevelTable& standard_levels() {
    static const LevelTable table = make_standard();
    return table;
}

const LevelTable& f8101_levels() {
    static const LevelTable table = make_f8101();
    return table;
}

std::optional<std::array<unsigned char, 2>> level_field(float volume, const LevelTable& table) {
    if (std::isnan(volume)) return std::nullopt;
    const double held = std::clamp(static_cast<double>(volume), 0.0, 1.0);
    // Full volume gives index 51, one past the table, so it is held to 50. A volume of 0.5 gives
    // 25.5, hence entry 25: 130 in the standard table, sent as 01 30.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(held * 51.0), 50);
    const int level = table[index];
    return std::array<unsigned char, 2>{bcd_pair(level / 100), bcd_pair(level)};
}

// The result comes from the first frame completed in this call; later frames are still parsed, to
// keep the state in step with the stream, but don't change it. A frame still open at the end
// carries over to the next call.
int StatusReplyParser::feed(const std::vector<unsigned char>& data, const Address& address,
                            const char* signature) {
    std::optional<unsigned char> first;
    for (const unsigned char b : data) {
        if (state_ < 5) {
            const Header h = take_header(state_, command_, b, address);
            if (h == Header::wrongSecondPreamble)
                post(bus::log_level::warning, signature,
                     "unexpected byte waiting for P2: " + byte_text(b));
            else if (h == Header::wrongSender)
                post(bus::log_level::warning, signature,
                     "unexpected byte waiting for FMADDR: " + byte_text(b));
            continue;
        }
        if (b == kEnd) {
            if (!first) first = command_;
        } else {
            post(bus::log_level::warning, signature,
                 "unexpected byte waiting for EOM: " + byte_text(b));
        }
        // Reached for the end byte and for an unexpected one alike. After an unexpected byte the
        // frame is abandoned, and what remains of it is skipped while state 0 looks for a
        // preamble.
        state_ = 0;
    }
    if (!first) return 0;
    if (*first == kNg) return -1;
    if (*first == kOk) return 1;
    post(bus::log_level::warning, signature, "cmd not handled: " + byte_text(*first));
    return -1;
}

int DataReplyParser::feed(const std::vector<unsigned char>& data, const Address& address,
                          const char* signature) {
    bool ended = false;
    for (const unsigned char b : data) {
        if (state_ < 5) {
            // Old data is cleared when the next frame is sought, not at the end byte, because
            // decide() reads it after the loop.
            if (state_ == 0) data_.clear();
            const Header h = take_header(state_, command_, b, address);
            if (rules_.reportMismatches && h == Header::wrongSecondPreamble)
                post(bus::log_level::debug, signature,
                     "unexpected byte waiting for P2: " + byte_text(b));
            else if (rules_.reportMismatches && h == Header::wrongSender)
                post(bus::log_level::debug, signature,
                     "unexpected byte waiting for FMADDR: " + byte_text(b));
            continue;
        }
        // OK and NG replies carry no data, so another byte here fails the call at once.
        if ((command_ == kNg || command_ == kOk) && b != kEnd) {
            // The rest of this call is not read; the parser stays in the
            // frame, so its end byte still counts.
            bus::console_out_printf("DEBUG: unexpected byte waiting for EOM: 0x%x\n", b);
            return -1;
        }
        if (b == kEnd) {
            ended = true;
            // Parsing goes on after an end byte. decide() runs once, after the loop, so several
            // frames in one call still give one result.
            state_ = 0;
        } else if (data_.size() >= kMaxData) {
            // The 257th data byte drops the frame, which bounds the memory used when an end byte
            // is lost.
            post(bus::log_level::debug, signature, "reply dropped: more than 256 data bytes");
            data_.clear();
            state_ = 0;
        } else {
            data_.push_back(b);
        }
    }
    return ended ? decide(signature) : 0;
}

// Checks the size before it reads the state byte, whose place depends on the rules: 1C 00 01
// leaves data 00 01 and returns 8 from the second byte, while 1A 37 00 01 leaves 37 00 01 and
// returns 8 from the third. A zero state byte returns 9. Other commands, and replies too short to
// hold the state, end in -1.
int DataReplyParser::decide(const char* signature) const {
    if (command_ == kNg) {
        post(bus::log_level::warning, signature, rules_.rejected);
        return -1;
    }
    if (command_ == kOk) return 1;
    if (rules_.ptt == PttReply::command1C && command_ == 0x1C && data_.size() >= 2 &&
        data_[0] == 0x00)
        return data_[1] == 0x00 ? 9 : 8;
    if (rules_.ptt == PttReply::command1A && command_ == 0x1A && data_.size() > 2 &&
        data_[0] == 0x37)
        return data_[2] == 0x00 ? 9 : 8;
    if (rules_.ptt == PttReply::command1C) {
        bus::console_out_printf("DEBUG: cmd not handled: %d\n", command_);
    } else {
        post(bus::log_level::debug, signature, "cmd not handled: " + byte_text(command_));
    }
    return -1;
}

}  // namespace radio::civ
