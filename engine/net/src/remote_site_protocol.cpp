/*
 * Builds and reads two forms of remote-site data: a Basic authorization header and a protobuf
 * message of type and payload. Header text goes through the base64 pair, and the reading side then
 * splits the decoded login at its first colon. The message functions are separate from that path.
 * Nothing here keeps state between calls.
 */
#include "net/remote_site_protocol.h"

#include <array>
#include <cstdint>

#include "backendmsg.pb.h"

namespace remote_site {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint32_t(uint8_t(bytes[i + 2]));
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bits stay zero and "=" fills the group to four characters: "M" gives
        // TQ== and "Ma" gives TWE=.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0) break;  // "=" or anything outside the alphabet ends the text
        // Old bits run off the top of acc, as at most 12 are ever pending. For TQ== the values 19
        // and 16 make 1232; shifted right by 4 that is 77, "M", and the 4 bits left are dropped.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

std::string basic_authorization(std::string_view login) {
    return "Basic " + base64_encode(login);
}

credential split_login(std::string_view login) {
    const auto colon = login.find(':');
    if (colon == std::string_view::npos) return {std::string(login), {}};
    return {std::string(login.substr(0, colon)), std::string(login.substr(colon + 1))};
}

bool parse_basic_authorization(std::string_view header, credential& out) {
    constexpr std::string_view scheme = "Basic ";
    if (header.substr(0, scheme.size()) != scheme) return false;
    const std::string decoded = base64_decode(header.substr(scheme.size()));
    // A login without a colon is refused here, though split_login accepts one; out is untouched on
    // a false return.
    if (decoded.find(':') == std::string::npos) return false;
    out = split_login(decoded);
    return true;
}

std::string backend_message(int type, const std::string& payload) {
    BackendMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    msg.set_payload(payload);
    return msg.SerializeAsString();
}

bool parse_backend_message(const std::string& bytes, int& type, std::string& payload) {
    BackendMsg msg;
    const bool ok = msg.ParseFromString(bytes);
    // The type is written even when parsing fails, while payload then keeps its old value.
    type = static_cast<int>(msg.type());
    if (ok) payload = msg.payload();
    return ok;
}

}  // namespace remote_site
