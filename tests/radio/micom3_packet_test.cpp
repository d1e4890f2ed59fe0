// Micom-3 frames: wire order, the checksum rule and its wrap-around.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

#include "drivers/micom3_packet.h"

namespace {

struct frame_case {
    const char* what;
    std::vector<unsigned char> payload;
    cmd_t wire;
};

void PrintTo(const frame_case& c, std::ostream* os) { *os << c.what; }

class Micom3Frame : public ::testing::TestWithParam<frame_case> {};

TEST_P(Micom3Frame, FramesThePayloadAsOnTheWire) {
    const auto& c = GetParam();
    const Micom3Packet p = Micom3Packet::make(c.payload);
    cmd_t out;
    p.serialize(out);
    EXPECT_EQ(out, c.wire);
    EXPECT_EQ(out.size(), c.payload.size() + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Known, Micom3Frame,
    ::testing::Values(
        frame_case{"four_bytes", {0x01, 0x01, 0x00, 0x01},
                   {0x24, 0x04, 0x18, 0x01, 0x01, 0x00, 0x01, 0x43, 0x03}},
        frame_case{"empty", {}, {0x24, 0x00, 0x18, 0x3C, 0x03}},
        frame_case{"ack", {0xF3}, {0x24, 0x01, 0x18, 0xF3, 0x30, 0x03}},
        frame_case{"nack", {0xF4}, {0x24, 0x01, 0x18, 0xF4, 0x31, 0x03}},
        // Receive frequency 14,100,000 Hz: opcode 05, then 01 and the
        // frequency big-endian. Start and trailer values inside the payload
        // are not escaped.
        frame_case{"frequency", {0x05, 0x01, 0x00, 0xD7, 0x26, 0x20},
                   {0x24, 0x06, 0x18, 0x05, 0x01, 0x00, 0xD7, 0x26, 0x20, 0x65, 0x03}},
        frame_case{"unescaped", {0x24, 0x03},
                   {0x24, 0x02, 0x18, 0x24, 0x03, 0x65, 0x03}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Micom3Packet, SerializeAppendsAfterTheBytesAlreadyThere) {
    cmd_t out = {0xDE, 0xAD};
    Micom3Packet::make({0x01, 0x01, 0x00, 0x01}).serialize(out);
    Micom3Packet::make({}).serialize(out);
    EXPECT_EQ(out, (cmd_t{0xDE, 0xAD, 0x24, 0x04, 0x18, 0x01, 0x01, 0x00, 0x01, 0x43, 0x03,
                          0x24, 0x00, 0x18, 0x3C, 0x03}));
}

TEST(Micom3Packet, ChecksumIsTheLowByteOfTheWrappingSum) {
    // 0x24 + 0x03 + 0x18 = 0x3F; with payload FF FF 68 the sum is 0x1A5.
    const Micom3Packet p = Micom3Packet::make({0xFF, 0xFF, 0x68});
    EXPECT_EQ(p.checksum, 0xA5);

    // The largest frame sums far past 256 and still wraps to one byte.
    const Micom3Packet big = Micom3Packet::make(std::vector<unsigned char>(104, 0xFF));
    unsigned sum = 0x24 + 104 + 0x18 + 104 * 0xFF;
    EXPECT_EQ(big.checksum, sum % 256);
}

TEST(Micom3Packet, SerializeWritesTheFieldsAsTheyStand) {
    // A received record is written back as received, even when its checksum
    // does not match: serialize computes and checks nothing.
    Micom3Packet p;
    p.start = 0x24;
    p.length = 1;
    p.header3 = 0x42;
    p.payload = {0x07};
    p.checksum = 0x00;
    p.trailer = 0x03;
    cmd_t out;
    p.serialize(out);
    EXPECT_EQ(out, (cmd_t{0x24, 0x01, 0x42, 0x07, 0x00, 0x03}));
    EXPECT_EQ(p.computeChecksum(), static_cast<uint8_t>(0x24 + 0x01 + 0x42 + 0x07));
}

TEST(Micom3Packet, RefusesAPayloadTheRadioWouldDrop) {
    EXPECT_NO_THROW(Micom3Packet::make(std::vector<unsigned char>(104)));
    EXPECT_THROW(Micom3Packet::make(std::vector<unsigned char>(105)), std::length_error);
}

}  // namespace
