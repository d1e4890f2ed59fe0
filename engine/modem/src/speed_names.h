#pragma once
// The 110A speed names as the settings store and the data clients write
// them, with the transmitter's rate index and interleave of each.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ulmar {

struct speed_name {
    std::string_view name;
    int32_t rate_index;
    bool long_interleave;
};

// Tried in order; the first name standing at the start of the value wins.
inline constexpr std::array<speed_name, 13> speed_names = {{
    {"75S", 7, false},
    {"75L", 7, true},
    {"150S", 6, false},
    {"150L", 6, true},
    {"300S", 5, false},
    {"300L", 5, true},
    {"600S", 4, false},
    {"600L", 4, true},
    {"1200S", 3, false},
    {"1200L", 3, true},
    {"2400S", 2, false},
    {"2400L", 2, true},
    {"4800U", 0, false},
}};

// The 4800 name is stored as "4800U" by the settings pages and as "4800u"
// by older stores: both are read, at load, on a change and in a message.
inline std::optional<speed_name> find_speed(std::string_view value) {
    for (const speed_name& s : speed_names) {
        if (value.size() < s.name.size()) continue;
        const bool match = std::equal(s.name.begin(), s.name.end(), value.begin(),
                                      [](char a, char b) {
                                          return std::toupper(static_cast<unsigned char>(a)) ==
                                                 std::toupper(static_cast<unsigned char>(b));
                                      });
        if (match) return s;
    }
    return std::nullopt;
}

}  // namespace ulmar
