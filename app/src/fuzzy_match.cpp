/*
 * Finds the letters of a pattern in order, but not necessarily side by side, in a subject, and
 * scores how well they sit there. fuzzy_match() sets up one search whose match() scans the subject
 * greedily and, at every letter it could take, calls itself to try skipping that place. Each
 * complete set of positions is rated by score_of(), and the better one travels back up through the
 * recursion. A call counter shared by the whole search bounds the work.
 */
#include "app/fuzzy_match.h"

#include <array>
#include <cstring>

namespace palette {
namespace {

// ASCII only and independent of the locale; other bytes, such as those of UTF-8 sequences, must
// match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Positions are kept as full integers: a subject longer than 255 bytes
// must not have its match positions wrap around.
using match_buffer = std::array<int, max_matches>;

struct search {
    std::string_view subject;
    // Counts calls of match() over the whole recursion and is never reset, so one search object
    // serves one query.
    int entries = 0;

    // Needs count to be at least 1, since matches[0] is read. For "fb" in "foo_bar" the positions
    // are 0 and 4: 100, less 5 for unmatched letters, plus 15 for the first letter, plus 30 for
    // the "b" after the underscore, gives 140.
    int score_of(const match_buffer& matches, int count) const {
        constexpr int sequential_bonus = 15;
        constexpr int separator_bonus = 30;
        constexpr int camel_bonus = 30;
        constexpr int first_letter_bonus = 15;
        constexpr int leading_letter_penalty = -5;
        constexpr int max_leading_letter_penalty = -15;
        constexpr int unmatched_letter_penalty = -1;

        int score = 100;
        int penalty = leading_letter_penalty * matches[0];
        // Both values are negative, so this caps the loss: a first match at index 2 costs 10, at
        // index 3 or later 15.
        if (penalty < max_leading_letter_penalty) penalty = max_leading_letter_penalty;
        score += penalty;
        score += unmatched_letter_penalty * (static_cast<int>(subject.size()) - count);
        for (int i = 0; i < count; ++i) {
            const int current = matches[i];
            if (i > 0 && current == matches[i - 1] + 1) score += sequential_bonus;
            if (current > 0) {
                const char neighbour = subject[current - 1];
                const char here = subject[current];
                if (is_lower(neighbour) && is_upper(here)) score += camel_bonus;
                if (neighbour == '_' || neighbour == ' ') score += separator_bonus;
            } else {
                score += first_letter_bonus;
            }
        }
        return score;
    }

    // Matches pattern[p..] against subject[s..]; `source` holds the
    // `next` positions matched by the callers.
    bool match(std::string_view pattern, std::size_t p, std::size_t s, const match_buffer* source,
               match_buffer& matches, int next, int& out_score) {
        // Past the limit new branches fail at once, but the scans already under way run on, so a
        // match can still be returned, perhaps not the best one. The counter may end above the
        // limit.
        if (++entries > max_entries) return false;
        // An empty pattern or an empty subject therefore never matches.
        if (p >= pattern.size() || s >= subject.size()) return false;

        bool alternative = false;
        match_buffer best_alternative{};
        int best_alternative_score = 0;
        bool first_match = true;

        while (p < pattern.size() && s < subject.size()) {
            if (lower(pattern[p]) == lower(subject[s])) {
                // Keeps the writes inside the array, and makes a pattern longer than max_matches
                // fail.
                if (next >= max_matches) return false;
                if (first_match && source) {
                    // The callers' positions must be in place before the recursive call below,
                    // which takes this buffer as its own source, and before scoring, which reads
                    // from index 0.
                    std::copy(source->begin(), source->begin() + next, matches.begin());
                    first_match = false;
                }
                match_buffer skipped{};
                int skipped_score = 0;
                // Tries the same pattern letter again from the next subject place; p and next are
                // passed unchanged because the current place is not taken in that branch.
                if (match(pattern, p, s + 1, &matches, skipped, next, skipped_score)) {
                    if (!alternative || skipped_score > best_alternative_score) {
                        best_alternative = skipped;
                        best_alternative_score = skipped_score;
                    }
                    alternative = true;
                }
                matches[next++] = static_cast<int>(s);
                ++p;
            }
            ++s;
        }

        const bool matched = p == pattern.size();
        if (matched) out_score = score_of(matches, next);
        // On equal scores the greedy positions are kept. out_score is compared only when this scan
        // matched and so has set it.
        if (alternative && (!matched || best_alternative_score > out_score)) {
            matches = best_alternative;
            out_score = best_alternative_score;
            return true;
        }
        return matched;
    }
};

}  // namespace

fuzzy_result fuzzy_match(std::string_view pattern, std::string_view subject) {
    search state{subject};
    match_buffer matches{};
    fuzzy_result result;
    result.matched = state.match(pattern, 0, 0, nullptr, matches, 0, result.score);
    result.entries = state.entries;
    // Each pattern letter has one position, so the first pattern.size() entries are the valid
    // ones. Without a match the list stays empty.
    if (result.matched) result.positions.assign(matches.begin(), matches.begin() + pattern.size());
    else result.score = 0;
    return result;
}

}  // namespace palette
