// Text from outside on its way into protobuf string fields: valid UTF-8
// passes unchanged, every stray byte becomes readable ASCII.
#include <gtest/gtest.h>

#include <string>

#include "bus/wire_text.h"

namespace {

using namespace std::string_literals;

TEST(WireText, KeepsValidUtf8AndEscapesEveryStrayByte) {
    struct Case {
        std::string raw;
        std::string wire;
    };
    const Case cases[] = {
        {"", ""},
        {"K1ABC 7102 kHz \\ ~", "K1ABC 7102 kHz \\ ~"},
        {"a\0b\nc\x7f"s, "a\0b\nc\x7f"s},                       // controls are valid UTF-8
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB"},
        {"\xFF", "\\xFF"},
        {"\xC3\x28", "\\xC3("},                                  // lead byte without continuation
        {"\xC3", "\\xC3"},                                       // cut at the end
        {"\xE2\x82", "\\xE2\\x82"},
        {"\x80\xBF", "\\x80\\xBF"},                              // lone continuation bytes
        {"\xC0\xAF", "\\xC0\\xAF"},                              // overlong '/'
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                     // overlong, three bytes
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                     // surrogate U+D800
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},            // above U+10FFFF
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"ok\xFF\xC3\xA9", "ok\\xFF\xC3\xA9"},                   // resynchronises after a bad byte
    };
    for (const auto& c : cases) {
        const std::string wire = bus::to_wire_text(c.raw);
        EXPECT_EQ(wire, c.wire) << bus::to_wire_text(c.raw);
        EXPECT_TRUE(bus::is_valid_utf8(wire));
        EXPECT_EQ(bus::is_valid_utf8(c.raw), c.raw == c.wire);
    }
}

TEST(WireText, EveryByteValueAloneComesOutValid) {
    for (int b = 0; b < 256; ++b) {
        const std::string wire = bus::to_wire_text(std::string(1, static_cast<char>(b)));
        EXPECT_TRUE(bus::is_valid_utf8(wire)) << b;
        EXPECT_EQ(wire.size(), b < 0x80 ? 1u : 4u) << b;
    }
}

TEST(WireText, LongRunOfStrayBytesGrowsAtMostFourfold) {
    const std::string raw(2048, '\x80');
    const std::string wire = bus::to_wire_text(raw);
    EXPECT_EQ(wire.size(), 4 * raw.size());
    EXPECT_TRUE(bus::is_valid_utf8(wire));
}

}  // namespace
