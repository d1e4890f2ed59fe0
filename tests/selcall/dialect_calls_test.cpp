// Vendor-dialect calls and the own call family: word sequences, description
// lines, argument limits and the privacy hash.

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "selcall/privacy_hash.h"
#include "selcall_test_util.h"

using namespace selcall_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Builds calls with the encoder and compares the queued words, the description lines and the
// posted errors with hand-written expectations. Most tests run a table of small lambdas over the
// one generator of the fixture, so each pass ends by reading back or draining what its call left
// behind, before the next one is built. Accepted calls are checked symbol by symbol, refused ones
// for their return value, an empty word queue and the message they post. The expected hash symbols
// come from the hash function itself, called with the library's two parameter constants, so those
// expectations hold only while the encoder hashes the source address with the same constants.
constexpr const char* line_prefix = "[CCIR 493-4 SELCALL]: ";

using DialectCalls = CallGeneratorTest;

// Returns the two hash symbols as a comparable pair, so that tables can splice them into a
// sequence and sets can hold them. The check inside is an EXPECT because an ASSERT contains a bare
// return and cannot be used in a function that returns a value; after a failure the caller still
// gets a pair, which then means nothing.
std::pair<int, int> hash_of(const std::string& source) {
    selcall::privacy_hash_values v;
    EXPECT_EQ(selcall::privacy_hash(source.data(), source.size(), selcall::privacy_hash_param_a,
                                    selcall::privacy_hash_param_b, v),
              0);
    return {v.first, v.second};
}

// Joins the parts in order; an empty part adds nothing. Inner braces become vectors of elements,
// so {117, 5} is the two symbols 117 and 5 and not 117 copies of 5.
std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Gives one symbol per character with its plain character code, so "XY12" becomes 88, 89, 49, 50.
// Own-family addresses travel this way, whereas page text is shifted (see the table below).
std::vector<int> chars(const std::string& s) { return {s.begin(), s.end()}; }

// The calls below whose pairs follow the time-diversity rule: the direct
// positions carry S and two more closing symbols, the delayed positions two
// format specifiers and S.
struct paired_case {
    const char* name;
    // Takes only the generator; the dot time and the arguments are fixed inside each lambda, so
    // one loop can run builders with different signatures.
    std::function<int(ccir493_4_encoder&)> build;
    std::vector<int> call;  // S
    // Description lines compared as a whole and in order. An empty list is an expectation too: the
    // telephone and hang-up builders post none.
    std::vector<std::string> lines;
};

// Splits the queued words into even and odd positions and checks each half against the one
// sequence written in the table. With this layout symbol j is sent at position 2j and again at 2j
// + 5, so symbol 3 is at 6 and 11.
TEST_F(DialectCalls, PairedCallsCarryTheirSequenceTwiceTwoPairsApart) {
    // Static, so that the captureless lambdas can name them, and not const, because the telephone
    // builders take a plain char*.
    static char tel5[] = "54321";
    static char tel4[] = "4321";
    // The hash belongs to the source address and not to the destination: h1 and h2 go with the
    // rows sent from AB3, k1 and k2 with the one row sent from K9XYZ12.
    const auto [h1, h2] = hash_of("AB3");
    const auto [k1, k2] = hash_of("K9XYZ12");
    // Numeric addresses go out as two digit pairs: 42 gives 0, 42 and 4321 gives 43, 21. Page text
    // is the character code less 27, so 'H' (72) is 45 and 'i' (105) is 78. A telephone number is
    // its digit count, then digit pairs, with a zero filling an odd last one: "54321" gives 5, 54,
    // 32, 10. The codan page repeats the source pairs in reverse order after its first 117, so
    // source 7, sent as 0, 7, comes back as 7, 0.
    const paired_case cases[] = {
        {"icom page call", [](auto& g) { return g.encode_icom_pagecall(500, 42, 4321, " 0Aa", 4); },
         {123, 0, 42, 100, 43, 21, 102, 100, 5, 21, 38, 70, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE ICOM PAGE CALL", "[CCIR 493-4 SELCALL]: TO [0042] De [4321]"}},
        {"codan page call, empty text",
         [](auto& g) { return g.encode_codan_pagecall(500, 42, 4321, "", 0); },
         {123, 0, 42, 100, 43, 21, 102, 100, 117, 21, 43, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE CODAN PAGE CALL",
          "[CCIR 493-4 SELCALL]: TO [0042] De [4321]"}},
        {"codan page call", [](auto& g) { return g.encode_codan_pagecall(500, 9999, 7, "Hi", 2); },
         {123, 99, 99, 100, 0, 7, 102, 100, 45, 78, 117, 7, 0, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE CODAN PAGE CALL",
          "[CCIR 493-4 SELCALL]: TO [9999] De [0007]"}},
        {"icom telephone, 5 digits", [](auto& g) { return g.encode_icom_telcall(500, 42, 4321, tel5); },
         {120, 0, 42, 100, 43, 21, 100, 5, 54, 32, 10, 117},
         {}},
        {"codan telephone, 4 digits", [](auto& g) { return g.encode_codan_telcall(500, 42, 4321, tel4); },
         {120, 0, 42, 100, 43, 21, 100, 4, 43, 21, 117},
         {}},
        {"own selective call", [](auto& g) { return g.encode_quendar_selcall(500, "XY12", "AB3"); },
         cat({{124}, chars("XY12"), {100}, chars("AB3"), {117, h1, h2, 117}}),
         {"[CCIR 493-4 SELCALL]: ENCODE QUENDAR SELECTIVE",
          "[CCIR 493-4 SELCALL]: TO [XY12] De [AB3]"}},
        {"own test call", [](auto& g) { return g.encode_quendar_testcall(500, "XY12", "AB3"); },
         cat({{127}, chars("XY12"), {100}, chars("AB3"), {117, h1, h2, 117}}),
         {"[CCIR 493-4 SELCALL]: ENCODE BRINDLE TEST CALL",
          "[CCIR 493-4 SELCALL]: TO [XY12] De [AB3]"}},
        {"own page call", [](auto& g) { return g.encode_quendar_pagecall(500, "XY12", "AB3", "Hi", true); },
         cat({{127}, chars("XY12"), {100}, chars("AB3"), {102, 100, 45, 78, 117, h1, h2, 117}}),
         {"[CCIR 493-4 SELCALL]: ENCODE BRINDLE PAGE CALL",
          "[CCIR 493-4 SELCALL]: TO [XY12] De [AB3]"}},
        {"own page call closed with 122",
         [](auto& g) { return g.encode_quendar_pagecall(500, "XY12", "AB3", "Hi", false); },
         cat({{127}, chars("XY12"), {100}, chars("AB3"), {102, 100, 45, 78, 122, h1, h2, 122}}),
         {"[CCIR 493-4 SELCALL]: ENCODE BRINDLE PAGE CALL",
          "[CCIR 493-4 SELCALL]: TO [XY12] De [AB3]"}},
        {"own page acknowledgement",
         [](auto& g) { return g.encode_quendar_pagecall_ack(500, "XY12", "AB3"); },
         cat({{127}, chars("XY12"), {100}, chars("AB3"), {102, 126, 122, h1, h2, 122}}),
         {"[CCIR 493-4 SELCALL]: ENCODE BRINDLE PAGE ACK"}},
        {"own telephone call, unequal address lengths",
         [](auto& g) { return g.encode_quendar_telcall(500, "Q", "K9XYZ12", tel5); },
         cat({{124}, chars("Q"), {100}, chars("K9XYZ12"), {100, 5, 54, 32, 10, 117, k1, k2, 117}}),
         {}},
        {"own hang-up call, unequal address lengths",
         [](auto& g) { return g.encode_quendar_hangupcall(500, "LONGNAME99", "AB3"); },
         cat({{124}, chars("LONGNAME99"), {100}, chars("AB3"), {104, 105, 117, h1, h2, 117}}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.build(gen), 0);
        // The 500 ms of dots in each builder call make five dot words, 100 ms per word. The two
        // numbers have to change together, or the split into positions below starts at the wrong
        // word.
        const std::vector<int> symbols = call_symbols(gen, 5);
        // Two extra pairs carry the offset between the copies: the 13 symbols of the icom page
        // call make 30 words. This has to stop the test on failure, since the loop below reads
        // symbols[i + 1] and relies on an even count.
        ASSERT_EQ(symbols.size(), 2 * (c.call.size() + 2));
        std::vector<int> direct, delayed;
        for (size_t i = 0; i < symbols.size(); i += 2) {
            direct.push_back(symbols[i]);
            delayed.push_back(symbols[i + 1]);
        }
        // The direct half runs out of symbols two pairs before the delayed half does, so the
        // closing symbol fills the gap: a sequence ending in 117 ends here in 117, 117, 117.
        EXPECT_EQ(direct, cat({c.call, {c.call.back(), c.call.back()}}));
        // The delayed half has nothing to repeat in the first two pairs and sends the format
        // specifier there, which therefore appears three times in a row at the odd positions.
        EXPECT_EQ(delayed, cat({{c.call.front(), c.call.front()}, c.call}));
        EXPECT_EQ(log_lines(gen), c.lines);
        // The generator is shared by the whole table; the words of this call must be gone before
        // the next case counts its own.
        drain_audio(gen);
    }
    // Checked once after the loop, so an error line posted by any of the accepted calls above
    // fails the test, though without naming the case.
    EXPECT_TRUE(take_log_mailbox().empty());
}

// Covers calls that the even and odd split cannot describe, so their words are written out in
// sending order. A change to the shared pairing code can break these rows as well, because their
// first part still follows the two-pair offset.
TEST_F(DialectCalls, CallsWithTheirOwnLayout) {
    struct layout_case {
        const char* name;
        std::function<int(ccir493_4_encoder&)> build;
        std::vector<int> words;  // after 5 dot words and the phasing sequence
        std::vector<std::string> lines;
    };
    // Has the 22 words that the pairing rule would give for 120, 0, 42, 100, 43, 21, 104, 105,
    // 117, but differs at positions 16 and 18: they send 104 and 105 again where the rule would
    // send 117. Both hang-up builders must produce exactly this list.
    const std::vector<int> hangup = {120, 120, 0,   120, 42,  120, 100, 0,   43,  42, 21,
                                     100, 104, 43,  105, 21,  104, 104, 105, 105, 117, 117};
    // The first 18 vertex words follow the pairing rule for a sequence of seven symbols; 117, 126,
    // 127 come after them, which makes an odd total of 21. In the icom acknowledgement the two
    // text symbols of "AB", 38 and 39, are repeated side by side at positions 20 and 21, and four
    // 117 words close the call.
    const layout_case cases[] = {
        {"vertex selective call", [](auto& g) { return g.encode_vx_selcall(500, 42, 4321); },
         {120, 120, 0, 120, 42, 120, 100, 0, 43, 42, 21, 100, 117, 43, 117, 21, 117, 117, 117,
          126, 127},
         {"[CCIR 493-4 SELCALL]: ENCODE VX SELECTIVE", "[CCIR 493-4 SELCALL]: TO [0042] De [4321]"}},
        {"vertex test call", [](auto& g) { return g.encode_vx_testcall(500, 42, 4321); },
         {123, 123, 0, 123, 42, 123, 100, 0, 43, 42, 21, 100, 117, 43, 117, 21, 117, 117, 117,
          126, 127},
         {"[CCIR 493-4 SELCALL]: ENCODE VX TEST CALL", "[CCIR 493-4 SELCALL]: TO [0042] De [4321]"}},
        {"icom page acknowledgement",
         [](auto& g) { return g.encode_icom_pagecall_ack(500, 42, 4321, "AB", 2); },
         {123, 123, 0, 123, 42, 123, 100, 0, 43, 42, 21, 100, 102, 43, 126, 21, 38, 102, 39, 126,
          38, 39, 117, 117, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE ICOM PAGE ACK"}},
        {"codan hang-up", [](auto& g) { return g.encode_codan_hangupcall(500, 42, 4321); }, hangup,
         {}},
        {"icom hang-up", [](auto& g) { return g.encode_icom_hangupcall(500, 42, 4321); }, hangup,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.build(gen), 0);
        EXPECT_EQ(call_symbols(gen, 5), c.words);
        EXPECT_EQ(log_lines(gen), c.lines);
        drain_audio(gen);
    }
    EXPECT_TRUE(take_log_mailbox().empty());
}

struct refusal_case {
    const char* name;
    std::function<int(ccir493_4_encoder&)> build;
    // Holds the return type, class and parameter types as the error line prints them, so changing
    // a builder's parameter list means changing the string here too.
    const char* signature;  // of the ERROR line
    std::string text;       // its text, which begins with a space
    // Shows how far the builder got before it refused. The own test call checks for null before it
    // describes the call (0 lines) and checks lengths afterwards (2 lines); the own selective call
    // has posted both lines even when an address is null.
    size_t description_lines;
};

// Each row breaks one argument rule. A refused call must return -1, leave no words to send and
// post exactly one error line, but it may already have posted description lines.
TEST_F(DialectCalls, RefusalsPostOneErrorLineAndQueueNothing) {
    static char tel[] = "123";
    static char empty[] = "";
    static char dashed[] = "555-1234";
    // Not const, because data() must yield a char* for the builder. Its 128 digits are refused for
    // length, and the error text ends with that length.
    static std::string long_number_buffer(128, '1');
    const char* const vx = "int ccir493_4_encoder::encode_vx_selcall(unsigned int, unsigned int, unsigned int)";
    const char* const codan_tel = "int ccir493_4_encoder::encode_codan_telcall(unsigned int, unsigned int, unsigned int, char*)";
    const char* const own_sel = "int ccir493_4_encoder::encode_quendar_selcall(unsigned int, const char*, const char*)";
    const char* const own_test = "int ccir493_4_encoder::encode_quendar_testcall(unsigned int, const char*, const char*)";
    const char* const own_page = "int ccir493_4_encoder::encode_quendar_pagecall(unsigned int, const char*, const char*, const char*, bool)";
    const char* const own_ack = "int ccir493_4_encoder::encode_quendar_pagecall_ack(unsigned int, const char*, const char*)";
    const char* const own_tel = "int ccir493_4_encoder::encode_quendar_telcall(unsigned int, const char*, const char*, char*)";
    const char* const own_hangup = "int ccir493_4_encoder::encode_quendar_hangupcall(unsigned int, const char*, const char*)";
    // The limit rows sit one past the largest accepted value: 10000 for the four-digit addresses,
    // 7 characters for the own selective call, 8 for the own test and telephone calls. Wording
    // differs by builder and is matched exactly: the own selective and telephone calls print the
    // offending address, the own test call prints its length.
    const refusal_case cases[] = {
        {"vertex destination", [](auto& g) { return g.encode_vx_selcall(0, 10000, 1); }, vx,
         " To Address 10000", 0},
        {"vertex source", [](auto& g) { return g.encode_vx_selcall(0, 1, 10000); }, vx,
         " From Address 10000", 0},
        {"icom page source", [](auto& g) { return g.encode_icom_pagecall(0, 1, 10000, "A", 1); },
         "int ccir493_4_encoder::encode_icom_pagecall(unsigned int, unsigned int, unsigned int, "
         "const char*, size_t)",
         " From Address 10000", 0},
        {"codan hang-up destination", [](auto& g) { return g.encode_codan_hangupcall(0, 10000, 1); },
         "int ccir493_4_encoder::encode_codan_hangupcall(unsigned int, unsigned int, unsigned int)",
         " To Address 10000", 0},
        {"codan telephone null", [](auto& g) { return g.encode_codan_telcall(0, 1, 2, nullptr); },
         codan_tel, " telephone number string pointer is NULL!", 0},
        {"codan telephone empty", [](auto& g) { return g.encode_codan_telcall(0, 1, 2, empty); },
         codan_tel, " telephone number string is zero-length!", 0},
        {"codan telephone not digits", [](auto& g) { return g.encode_codan_telcall(0, 1, 2, dashed); },
         codan_tel, " telephone number has a non-digit character: -", 0},
        {"codan telephone too long",
         [](auto& g) { return g.encode_codan_telcall(0, 1, 2, long_number_buffer.data()); },
         codan_tel, " telephone number string is too long 128", 0},
        {"icom page acknowledgement, one character",
         [](auto& g) { return g.encode_icom_pagecall_ack(0, 1, 2, "A", 1); },
         "int ccir493_4_encoder::encode_icom_pagecall_ack(unsigned int, unsigned int, unsigned "
         "int, const char*, size_t)",
         " message too short for a page acknowledgement: 1", 1},
        {"own selective null destination",
         [](auto& g) { return g.encode_quendar_selcall(0, nullptr, "AB"); }, own_sel,
         " ToAddr is NULL!", 2},
        {"own selective null source", [](auto& g) { return g.encode_quendar_selcall(0, "AB", nullptr); },
         own_sel, " OwnAddr is NULL!", 2},
        {"own selective destination of 7",
         [](auto& g) { return g.encode_quendar_selcall(0, "ABCDEFG", "AB"); }, own_sel,
         " To Address Len ABCDEFG", 2},
        {"own selective source of 7",
         [](auto& g) { return g.encode_quendar_selcall(0, "AB", "ABCDEFG"); }, own_sel,
         " From Address Len ABCDEFG", 2},
        {"own test null source", [](auto& g) { return g.encode_quendar_testcall(0, "AB", nullptr); },
         own_test, " OwnAddr is NULL!", 0},
        {"own test destination of 8",
         [](auto& g) { return g.encode_quendar_testcall(0, "ABCDEFGH", "AB"); }, own_test,
         " To Address Len 8", 2},
        {"own test source of 8", [](auto& g) { return g.encode_quendar_testcall(0, "AB", "ABCDEFGH"); },
         own_test, " From Address Len 8", 2},
        {"own page null destination",
         [](auto& g) { return g.encode_quendar_pagecall(0, nullptr, "AB", "X", true); }, own_page,
         " ToAddr is NULL!", 0},
        {"own page null message",
         [](auto& g) { return g.encode_quendar_pagecall(0, "AB", "CD", nullptr, true); }, own_page,
         " message is NULL!", 0},
        {"own page acknowledgement null source",
         [](auto& g) { return g.encode_quendar_pagecall_ack(0, "AB", nullptr); }, own_ack,
         " OwnAddr is NULL!", 0},
        {"own telephone null number",
         [](auto& g) { return g.encode_quendar_telcall(0, "AB", "CD", nullptr); }, own_tel,
         " telephone number is NULL!", 0},
        {"own telephone destination of 8",
         [](auto& g) { return g.encode_quendar_telcall(0, "ABCDEFGH", "CD", tel); }, own_tel,
         " To Address Len ABCDEFGH", 0},
        {"own telephone source of 8",
         [](auto& g) { return g.encode_quendar_telcall(0, "AB", "ABCDEFGH", tel); }, own_tel,
         " From Address Len ABCDEFGH", 0},
        {"own telephone empty number",
         [](auto& g) { return g.encode_quendar_telcall(0, "AB", "CD", empty); }, own_tel,
         " telephone number string is zero-length!", 0},
        {"own hang-up null destination",
         [](auto& g) { return g.encode_quendar_hangupcall(0, nullptr, "CD"); }, own_hangup,
         " ToAddr is NULL!", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build(gen), -1);
        EXPECT_TRUE(gen.queued_words().empty());
        // Reading the lines also takes them out, so every row counts just its own; otherwise a row
        // expecting 0 would fail after one that expects 2.
        EXPECT_EQ(log_lines(gen).size(), c.description_lines);
        const auto lines = take_log_mailbox();
        // Stops the test on a mismatch, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        // What precedes the closing bracket is left open; from there on the level, the signature
        // and its colon must follow one another directly.
        EXPECT_THAT(lines[0], HasSubstr(std::string("] [ERROR] ") + c.signature + ":"));
        // Anchors the text to the end of the line, so anything added after it fails, for example
        // more digits after "Len 8".
        EXPECT_TRUE(lines[0].ends_with(c.text + "\n")) << lines[0];
    }
}

// The accepting side of the length limits, with the refusals one character further in the table
// above. Building is not the same as being decodable: the own test call takes seven characters
// here, while the decoder's call table expects a seven-character destination to be refused.
TEST_F(DialectCalls, AddressLengthLimitsPerCallKind) {
    static char tel[] = "1";
    const std::string six(6, 'A'), seven(7, 'B'), long_address(40, 'C');
    EXPECT_EQ(gen.encode_quendar_selcall(0, six.c_str(), six.c_str()), 0);
    EXPECT_EQ(gen.encode_quendar_testcall(0, seven.c_str(), seven.c_str()), 0);
    EXPECT_EQ(gen.encode_quendar_telcall(0, seven.c_str(), seven.c_str(), tel), 0);
    // Page, acknowledgement and hang-up calls take 40 characters where the other three kinds stop
    // at 6 or 7. The empty message is accepted as well; only a null one is refused.
    EXPECT_EQ(gen.encode_quendar_pagecall(0, long_address.c_str(), long_address.c_str(), "", true), 0);
    EXPECT_EQ(gen.encode_quendar_pagecall_ack(0, long_address.c_str(), long_address.c_str()), 0);
    EXPECT_EQ(gen.encode_quendar_hangupcall(0, long_address.c_str(), long_address.c_str()), 0);
    // The highest four-digit address, which still fits two digit pairs as 99, 99.
    EXPECT_EQ(gen.encode_vx_selcall(0, 9999, 9999), 0);
    EXPECT_TRUE(take_log_mailbox().empty());
}

// Pins both sides of the limit: 600 characters are built, 601 return -1. Unlike the other refusals
// this one shows on standard output and posts no error line, so the return value is what a caller
// can act on.
TEST_F(DialectCalls, TextsAreLimitedTo600CharactersWithAConsoleMessage) {
    const std::string text600(600, 'A'), text601(601, 'A');
    ASSERT_EQ(gen.encode_icom_pagecall(0, 1, 2, text600.data(), 600), 0);
    ASSERT_EQ(gen.encode_quendar_pagecall(0, "AB", "CD", text600.c_str(), true), 0);
    // The two accepted pages leave words and description lines behind. Both are cleared here, so
    // that the checks in the loop see only what the refused calls leave.
    drain_audio(gen);
    log_lines(gen);

    struct limit_case {
        std::function<int(ccir493_4_encoder&)> build;
        const char* console;
    };
    // The lambdas capture text601 by reference, so the table must not outlive this test body.
    // Three messages start with the builder's signature; the own page call prints none, and its
    // expected string stops short of the line end.
    const limit_case cases[] = {
        {[&](auto& g) { return g.encode_icom_pagecall(0, 1, 2, text601.data(), 601); },
         "DEBUG: int ccir493_4_encoder::encode_icom_pagecall(unsigned int, unsigned int, unsigned "
         "int, const char*, size_t): message length (601) exceeds max message size\n"},
        {[&](auto& g) { return g.encode_icom_pagecall_ack(0, 1, 2, text601.data(), 601); },
         "DEBUG: int ccir493_4_encoder::encode_icom_pagecall_ack(unsigned int, unsigned int, "
         "unsigned int, const char*, size_t): message length (601) exceeds max message size\n"},
        {[&](auto& g) { return g.encode_codan_pagecall(0, 1, 2, text601.data(), 601); },
         "DEBUG: int ccir493_4_encoder::encode_codan_pagecall(unsigned int, unsigned int, "
         "unsigned int, const char*, size_t): message length (601) exceeds max message size\n"},
        {[&](auto& g) { return g.encode_quendar_pagecall(0, "AB", "CD", text601.c_str(), true); },
         "DEBUG: message length (601) exceeds max message size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        // Text still in the stdio buffer goes out before the redirection starts, so that it is not
        // taken for output of this builder.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(c.build(gen), -1);
        // Pushes the builder's message out of the stdio buffer while the capture is still active.
        std::fflush(stdout);
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr(c.console));
        EXPECT_TRUE(gen.queued_words().empty());
        EXPECT_FALSE(log_lines(gen).empty()) << "the description lines stay queued";
    }
    EXPECT_TRUE(take_log_mailbox().empty()) << "no ERROR line for an over-long text";
}

// Draws 2000 printable-ASCII sources of 0 to 12 characters from a fixed seed, so a failure can be
// repeated. Length 0 is included, which makes the empty source a valid input that must hash
// without an error.
TEST(PrivacyHash, DependsOnlyOnTheSourceTextAndStaysBelow100) {
    std::mt19937 rng(4931);
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<int> character(32, 126);
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string source;
        for (int n = length(rng); n > 0; --n) source += char(character(rng));
        const auto pair = hash_of(source);
        EXPECT_LT(pair.first, 100);
        // Values from 100 up serve as control symbols in these calls, such as 100, 102, 117 and
        // 122. A hash symbol below 100 therefore cannot be taken for the closing symbol that
        // follows it.
        EXPECT_LT(pair.second, 100);
        EXPECT_EQ(hash_of(source), pair) << "the same text always gives the same pair";
        seen.insert(pair);
    }
    // The bound is loose on purpose of the input: about one draw in 13 is the same empty text,
    // short texts repeat, and two values from 0 to 99 give at most 10,000 pairs, so some of the
    // 2000 draws must be expected to coincide.
    EXPECT_GT(seen.size(), 1000u) << "different stations get different pairs";

    selcall::privacy_hash_values v;
    // A null source is refused even with a non-zero length; the parameters 1 and 2 are arbitrary,
    // as the call has to fail whatever they are.
    EXPECT_EQ(selcall::privacy_hash(nullptr, 3, 1, 2, v), -1);
    // A plain generator without init(): the hash member has to work before any audio setup.
    ccir493_4_encoder gen;
    unsigned char first = 0, second = 0;
    EXPECT_EQ(gen.encode_privacy_hash(nullptr, 1, 2, &first, &second), -1);
    // The member takes a C string without a length and must agree with the free function, which is
    // given the length explicitly.
    EXPECT_EQ(gen.encode_privacy_hash("AB3", selcall::privacy_hash_param_a,
                                      selcall::privacy_hash_param_b, &first, &second),
              0);
    EXPECT_EQ(std::make_pair(int(first), int(second)), hash_of("AB3"));
}

// Sends six kinds of call from one source to different destinations and with different contents,
// and expects the same pair in each, so nothing but the source may enter the hash.
TEST_F(DialectCalls, EveryOwnFamilyCallOfOneSourceCarriesTheSameHash) {
    static char tel[] = "42";
    const auto expected = hash_of("W1AW");
    // Where the hash sits in S: after the format, the destination, 100, the
    // source and the kind's message symbols and closing symbol.
    struct own_case {
        std::function<int(ccir493_4_encoder&)> build;
        // Index of the first hash symbol, summed in the order sent. For K1 from W1AW the selective
        // call has the format at 0, the destination at 1 and 2, 100 at 3, the source at 4 to 7 and
        // 117 at 8, so the hash starts at 9. A changed address, text or number in a row needs a
        // changed sum.
        size_t hash_at;
    };
    const own_case cases[] = {
        {[](auto& g) { return g.encode_quendar_selcall(0, "K1", "W1AW"); }, 1 + 2 + 1 + 4 + 1},
        {[](auto& g) { return g.encode_quendar_testcall(0, "N0CALL", "W1AW"); }, 1 + 6 + 1 + 4 + 1},
        {[](auto& g) { return g.encode_quendar_pagecall(0, "K1", "W1AW", "TEXT", true); },
         1 + 2 + 1 + 4 + 2 + 4 + 1},
        {[](auto& g) { return g.encode_quendar_pagecall_ack(0, "K1", "W1AW"); }, 1 + 2 + 1 + 4 + 3},
        {[](auto& g) { return g.encode_quendar_telcall(0, "K1", "W1AW", tel); }, 1 + 2 + 1 + 4 + 3 + 1},
        {[](auto& g) { return g.encode_quendar_hangupcall(0, "K1", "W1AW"); }, 1 + 2 + 1 + 4 + 3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.build(gen), 0);
        // The builders were given 0 ms of dots, so no dot words are to be skipped here.
        const std::vector<int> symbols = call_symbols(gen, 0);
        // S[j] is direct word j, at position 2j.
        ASSERT_GT(symbols.size(), 2 * (c.hash_at + 1));
        // The second hash symbol is the next direct word, two positions on, because a delayed word
        // lies between them: index 9 reads positions 18 and 20. The size check above covers the
        // higher of the two.
        EXPECT_EQ(std::make_pair(symbols[2 * c.hash_at], symbols[2 * c.hash_at + 2]), expected);
        drain_audio(gen);
    }
}

}  // namespace
