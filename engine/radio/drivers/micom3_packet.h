#pragma once
// Micom3Packet: one frame of the Micom-3 transceiver's serial CAT protocol,
// in both directions.
//
// On the wire: start 0x24 ('$'), length, header byte 3 (0x18 in every frame
// we send; the radio's address byte, not examined in received frames), the
// payload (opcode first, then its arguments, numbers big-endian), checksum,
// trailer 0x03: 5 + length bytes. There is no escaping; payload bytes may
// take any value, and only the length byte says where the payload ends.
// The checksum is the 8-bit wrapping sum of start, length, header byte 3 and
// every payload byte (not the trailer).

#include <cstdint>
#include <vector>

#include "radio/radio_command.h"

struct Micom3Packet {
    static constexpr uint8_t start_byte = 0x24;
    static constexpr uint8_t header3_byte = 0x18;
    static constexpr uint8_t trailer_byte = 0x03;
    // Received frames announcing a longer payload are dropped.
    static constexpr std::size_t max_payload = 104;

    uint8_t start = 0;
    uint8_t length = 0;
    uint8_t header3 = 0;
    std::vector<unsigned char> payload;
    uint8_t checksum = 0;
    uint8_t trailer = 0;

    // A complete frame to send: start, length = payload size, 0x18, the
    // payload, its checksum and the trailer. A payload above max_payload
    // would be dropped by the radio; it is a programming error and throws
    // std::length_error.
    static Micom3Packet make(std::vector<unsigned char> payload);

    // The checksum rule over this record's start, length, header byte 3 and
    // payload. A receiver compares it with the received checksum.
    uint8_t computeChecksum() const;

    // Appends the frame to out in wire order, after the bytes already there.
    // Writes the fields as they stand: it computes and checks nothing.
    void serialize(cmd_t& out) const;
};
