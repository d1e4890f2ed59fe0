/*
 * Reduces a text to a 32-bit FNV-1a hash, then derives two numbers from 0 to 99, each mixed with
 * its own parameter.
 */
#include "selcall/privacy_hash.h"

#include <string_view>

namespace selcall {
namespace {

constexpr uint32_t fnv_offset = 2166136261u;
constexpr uint32_t fnv_prime = 16777619u;
// Mixed into every hash so that the values are this family's own.
constexpr std::string_view fixed_text = "SELCALL-PRIVACY/1";

uint32_t fnv1a(uint32_t h, unsigned char c) { return (h ^ c) * fnv_prime; }

}  // namespace

int privacy_hash(const char* text, size_t length, int param_a, int param_b,
                 privacy_hash_values& out) {
    // Refused even at length 0, with out left untouched.
    if (!text) return -1;
    uint32_t h = fnv_offset;
    // Bit 7 is dropped, so 0xC1 hashes like 0x41.
    for (size_t i = 0; i < length; ++i) h = fnv1a(h, static_cast<unsigned char>(text[i]) & 0x7f);
    for (const char c : fixed_text) h = fnv1a(h, static_cast<unsigned char>(c));
    out.hash = h;
    // Unsigned wraparound keeps negative parameters well defined; param_a 0 leaves h % 100.
    out.first = uint8_t((h ^ (uint32_t(param_a) * 0x9e3779b1u)) % 100u);
    out.second = uint8_t(((h >> 11) ^ (uint32_t(param_b) * 0x85ebca6bu)) % 100u);
    return 0;
}

}  // namespace selcall
