#pragma once
// Fuzzy matching of typed letters against a display text, for the command
// palette: the letters of the pattern must appear in order in the subject
// (case-insensitively); placements that start words or follow each other
// score higher.

#include <string_view>
#include <vector>

namespace palette {

struct fuzzy_result {
    bool matched = false;
    int score = 0;
    // Subject byte index of each pattern letter, in pattern order.
    std::vector<int> positions;
    // How many times the search entered itself (the first call included);
    // the exploration of alternatives stops after nine.
    int entries = 0;
};

// The search records at most this many letters: a longer pattern never
// matches.
inline constexpr int max_matches = 256;
// Entries beyond this many fail at once, bounding the search on long
// subjects of repeated letters.
inline constexpr int max_entries = 9;

fuzzy_result fuzzy_match(std::string_view pattern, std::string_view subject);

}  // namespace palette
