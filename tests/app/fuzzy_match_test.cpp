// The palette's fuzzy matcher alone, and against a brute-force scorer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/fuzzy_match.h"

namespace {

using palette::fuzzy_match;

// One row of the table below. `positions` holds zero-based indices into `subject`, one per pattern
// character; a row that does not match expects score 0 and no positions.
struct match_case {
    std::string pattern, subject;
    bool matched;
    int score;
    std::vector<int> positions;
};

// Scores start at 100 and lose 5 per character before the first match, at most 15, and 1 per
// unmatched character. "sc" in "stop scan" lands on 5 and 6: 100 - 15 - 7, plus 15 for adjacent
// letters and 30 for following a space, gives 123. An empty pattern counts as no match.
TEST(FuzzyMatch, ScoresAndPlacements) {
    const std::vector<match_case> table{
        {"b", "ab", true, 94, {1}},
        {"sc", "start scan", true, 122, {6, 7}},
        {"sc", "stop scan", true, 123, {5, 6}},
        {"SC", "stop scan", true, 123, {5, 6}},
        {"cs", "start scan", false, 0, {}},
        {"", "start scan", false, 0, {}},
        {"s", "", false, 0, {}},
        {"ca", "call", true, 100 + 15 + 15 - 2, {0, 1}},
        // Camel case and separators count once each.
        {"d", "setUiModeDark", true, 100 - 15 - 12 + 30, {9}},
        {"m", "ui_mode", true, 100 - 15 - 6 + 30, {3}},
    };
    for (const auto& c : table) {
        const auto r = fuzzy_match(c.pattern, c.subject);
        EXPECT_EQ(r.matched, c.matched) << c.pattern << " / " << c.subject;
        EXPECT_EQ(r.score, c.score) << c.pattern << " / " << c.subject;
        EXPECT_EQ(r.positions, c.positions) << c.pattern << " / " << c.subject;
    }
}

TEST(FuzzyMatch, EqualScoresKeepTheLeftmostPlacement) {
    // "a" at 1 and at 3 score alike (neither starts a word, neither follows
    // a match): the first wins.
    const auto r = fuzzy_match("a", "xaxa");
    ASSERT_TRUE(r.matched);
    EXPECT_EQ(r.positions, std::vector<int>{1});
    EXPECT_EQ(fuzzy_match("ab", "xabxab").positions, (std::vector<int>{1, 2}));
}

// The subject has room for both patterns, so only the limit of 256 characters can refuse the
// second.
TEST(FuzzyMatch, PatternsLongerThanTheMatchLimitNeverMatch) {
    const std::string subject(400, 'a');
    EXPECT_TRUE(fuzzy_match(std::string(256, 'a'), subject).matched);
    EXPECT_FALSE(fuzzy_match(std::string(257, 'a'), subject).matched);
}

TEST(FuzzyMatch, LongRepeatedSubjectStopsExploringButStillScores) {
    const std::string subject(300, 'a');
    const auto r = fuzzy_match("aa", subject);
    ASSERT_TRUE(r.matched);
    // Shows that the search really ran into its budget; otherwise the checks below would not cover
    // the cut-short case.
    EXPECT_GE(r.entries, palette::max_entries);
    // The left-to-right placement: first letter and sequential bonuses.
    EXPECT_EQ(r.positions, (std::vector<int>{0, 1}));
    // No leading penalty at index 0, but 298 unmatched characters: the total is -168, so a match
    // may have a negative score.
    EXPECT_EQ(r.score, 100 - 298 + 15 + 15);
}

// Index 280 kept in eight bits would come back as 24.
TEST(FuzzyMatch, PositionsBeyondOneByteAreKept) {
    std::string subject(300, '.');
    subject[280] = 'z';
    const auto r = fuzzy_match("z", subject);
    ASSERT_TRUE(r.matched);
    EXPECT_EQ(r.positions, std::vector<int>{280});
}

// Every placement scored alone: the best score, and whether one placement
// alone has it. (Between placements of equal score the matcher keeps its
// own greedy placement over the alternatives it explored, and the first
// alternative found over later ones; that is not always the leftmost.)
struct brute {
    std::string pattern, subject;
    bool found = false;
    int best = 0;
    int best_count = 0;
    std::vector<int> best_positions;

    // Needs at least one position, in ascending order, since it reads `m[0]` unconditionally.
    int score(const std::vector<int>& m) const {
        int s = 100;
        s += std::max(-5 * m[0], -15);
        s -= static_cast<int>(subject.size() - m.size());
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (i > 0 && m[i] == m[i - 1] + 1) s += 15;
            // Index 0 earns the first-letter bonus and has no preceding character, so the lookup
            // of `m[i] - 1` below must be skipped.
            if (m[i] == 0) {
                s += 15;
                continue;
            }
            const char n = subject[m[i] - 1], c = subject[m[i]];
            if (n >= 'a' && n <= 'z' && c >= 'A' && c <= 'Z') s += 30;
            if (n == '_' || n == ' ') s += 30;
        }
        return s;
    }
    // Tries every subject index from `from` on for pattern character `p`, then recurses from the
    // next index, so positions strictly increase. Start it with an empty `m` and a non-empty
    // pattern.
    void walk(std::size_t p, std::size_t from, std::vector<int>& m) {
        if (p == pattern.size()) {
            const int s = score(m);
            // `found` makes the first placement count even if its score is not above the initial
            // 0.
            if (!found || s > best) {
                found = true;
                best = s;
                best_count = 1;
                best_positions = m;
            } else if (s == best) {
                ++best_count;
            }
            return;
        }
        for (std::size_t i = from; i < subject.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(subject[i])) ==
                std::tolower(static_cast<unsigned char>(pattern[p]))) {
                m.push_back(static_cast<int>(i));
                walk(p + 1, i + 1, m);
                // Undoes the push so that the next candidate extends the same prefix.
                m.pop_back();
            }
    }
};

TEST(FuzzyMatch, AgreesWithEveryPlacementScoredAlone) {
    // The fixed seed replays the same cases on each run.
    std::mt19937 rng(7);
    const std::string letters = "abAB _";
    int compared = 0;
    for (int round = 0; round < 20000 && compared < 2000; ++round) {
        std::string pattern, subject;
        const int pl = 1 + static_cast<int>(rng() % 3), sl = 1 + static_cast<int>(rng() % 7);
        // Patterns draw only on the four letters; subjects may also hold the separators.
        for (int i = 0; i < pl; ++i) pattern += letters[rng() % 4];
        for (int i = 0; i < sl; ++i) subject += letters[rng() % letters.size()];
        const auto r = fuzzy_match(pattern, subject);
        // A truncated search may have missed the best placement, so it cannot be held to the
        // exhaustive result.
        if (r.entries >= palette::max_entries) continue;  // the search was cut short
        brute b{pattern, subject};
        std::vector<int> m;
        b.walk(0, 0, m);
        ASSERT_EQ(r.matched, b.found) << pattern << " / " << subject;
        if (!b.found) continue;
        EXPECT_EQ(r.score, b.best) << pattern << " / " << subject;
        // With a tie for the best score, only the score is compared, since either placement would
        // be valid.
        if (b.best_count == 1) EXPECT_EQ(r.positions, b.best_positions) << pattern << " / " << subject;
        ++compared;
    }
    // Keeps the test from passing with hardly any matching pairs compared.
    EXPECT_GT(compared, 500);
}

}  // namespace
