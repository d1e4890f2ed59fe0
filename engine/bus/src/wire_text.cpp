#include "bus/wire_text.h"

#include <cstdint>

namespace bus {
namespace {

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte
// there does not start one.
std::size_t sequence_length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The bounds of the first continuation byte exclude overlong forms,
    // surrogates and code points above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view raw) {
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t n = sequence_length(raw, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string to_wire_text(std::string_view raw) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t n = sequence_length(raw, at);
        if (n > 0) {
            out.append(raw.substr(at, n));
            at += n;
            continue;
        }
        const auto b = static_cast<std::uint8_t>(raw[at++]);
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

}  // namespace bus
