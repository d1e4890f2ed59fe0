/*
 * Builds a Micom-3 frame from a payload, sums it and flattens it to bytes for the port.
 */
#include "drivers/micom3_packet.h"

#include <stdexcept>
#include <string>
#include <utility>

Micom3Packet Micom3Packet::make(std::vector<unsigned char> payload) {
    if (payload.size() > max_payload)
        throw std::length_error("Micom-3 payload of " + std::to_string(payload.size()) +
                                " bytes exceeds the frame limit");
    Micom3Packet p;
    p.start = start_byte;
    // Taken before the move below empties the vector; the limit checked above keeps it within one
    // byte.
    p.length = static_cast<uint8_t>(payload.size());
    p.header3 = header3_byte;
    p.payload = std::move(payload);
    // Sums the four fields set above, so it must follow them.
    p.checksum = p.computeChecksum();
    p.trailer = trailer_byte;
    return p;
}

uint8_t Micom3Packet::computeChecksum() const {
    unsigned sum = start + length + header3;
    for (unsigned char b : payload) sum += b;
    // Keeps the low 8 bits: payload 0xF0 sums to 0x12D and gives 0x2D.
    return static_cast<uint8_t>(sum);
}

void Micom3Packet::serialize(cmd_t& out) const {
    out.reserve(out.size() + payload.size() + 5);
    out.push_back(start);
    out.push_back(length);
    out.push_back(header3);
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(checksum);
    out.push_back(trailer);
}
