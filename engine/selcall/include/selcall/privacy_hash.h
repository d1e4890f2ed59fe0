#pragma once
// Privacy hash of the own selective-call family.
//
// Every own-family call carries two symbols, each 0 to 99, computed from the
// calling station's address text alone; the sender appends them and the
// receiver recomputes and compares them. Both sides call this one function
// with the two fixed parameters below (the modem hands them to the decoder
// at init), so the pair a station sends is the pair every receiver expects.
//
// The hash is FNV-1a (32 bit) over the address characters as they go on the
// air (each reduced to its seven bits), followed by a fixed text; the two
// parameters then fold it into two values below 100. It is a check against
// stray and foreign calls, not a cryptographic signature.

#include <cstddef>
#include <cstdint>

namespace selcall {

inline constexpr int privacy_hash_param_a = 31;
inline constexpr int privacy_hash_param_b = 77;

struct privacy_hash_values {
    uint32_t hash = 0;   // the intermediate 32-bit hash
    uint8_t first = 0;   // sent first, 0 to 99
    uint8_t second = 0;  // 0 to 99
};

// Hashes `length` characters of `text` (symbol values or address text).
// Returns 0, or -1 when text is null.
int privacy_hash(const char* text, size_t length, int param_a, int param_b,
                 privacy_hash_values& out);

}  // namespace selcall
