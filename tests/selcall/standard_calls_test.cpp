// The standard CCIR 493-4 call builders: word sequences, description lines
// and argument errors.

#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "selcall_test_util.h"

using namespace selcall_test;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

using StandardCalls = CallGeneratorTest;

// Checks the builders of the standard calls through the words they queue, the description lines
// and the error lines. A builder queues dot words, a 12-word phasing sequence and then the call
// itself; call_symbols() checks the first two parts and returns the rest as symbols. Description
// lines collect in the encoder's own log_queue, while errors go to the global log mailbox, so the
// two are checked apart. The table-driven tests use one encoder for all rows, so a row must leave
// its queues empty for the next.
TEST_F(StandardCalls, SelectiveCallIsFiftyWordsThenTheTail) {
    ASSERT_EQ(gen.encode_selcall(2000, 4321, 5678), 0);
    EXPECT_EQ(gen.queued_words().size(), 50u);
    // Symbols are sent twice, the copy five words after the first: 43 stands at positions 2 and 7,
    // 56 at 8 and 13. Address 4321 is split into the pairs 43 and 21. With 20 dot words and 12
    // phasing words, these 18 make up the 50.
    EXPECT_THAT(call_symbols(gen, 20),
                ElementsAre(120, 120, 43, 120, 21, 120, 100, 43, 56, 21, 78, 100, 117, 56, 117, 78,
                            117, 117));
    EXPECT_THAT(log_lines(gen), ElementsAre("[CCIR 493-4 SELCALL]: ENCODE SELECTIVE CALL",
                                            "[CCIR 493-4 SELCALL]: TO [4321] De [5678]"));
    std::vector<int> blocks;
    const std::vector<float> audio = drain_audio(gen, &blocks);
    // 50 words of 800 samples fill five blocks of 8000 exactly, so the tail comes in a block of
    // its own.
    EXPECT_THAT(blocks, ElementsAre(8000, 8000, 8000, 8000, 8000, 160, 0));
    EXPECT_EQ(audio.size(), 40160u);
    EXPECT_TRUE(take_log_mailbox().empty());
}

// One row per call. build has to ask for 500 ms of dots, because the loop expects five dot words
// in front of every call. lines stays empty for a builder that queues no description.
struct builder_case {
    const char* name;
    std::function<int(ccir493_4_encoder&)> build;
    std::vector<int> symbols;  // after 5 dot words and the phasing sequence
    std::vector<std::string> lines;
};

TEST_F(StandardCalls, BuildersQueueTheirCallSequences) {
    // An address above 9999 goes out as three pairs instead of two. In the description a long
    // called address pads the calling one to six digits as well, but a long calling address leaves
    // the called one at four. Page text, unlike the addresses, is sent once: its first two
    // characters sit among the repeated symbols, the others follow in a row, and a lone character
    // is followed by 0.
    const builder_case cases[] = {
        {"test call", [](auto& g) { return g.encode_testcall(500, 4321, 5678); },
         {123, 123, 43, 123, 21, 123, 100, 43, 56, 21, 78, 100, 117, 56, 117, 78, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE TEST CALL", "[CCIR 493-4 SELCALL]: TO [4321] De [5678]"}},
        {"six-digit called address", [](auto& g) { return g.encode_selcall(500, 999999, 4321); },
         {120, 120, 99, 120, 99, 120, 99, 99, 100, 99, 43, 99, 21, 100, 117, 43, 117, 21, 117,
          117},
         {"[CCIR 493-4 SELCALL]: ENCODE SELECTIVE CALL",
          "[CCIR 493-4 SELCALL]: TO [999999] De [004321]"}},
        {"six-digit calling address", [](auto& g) { return g.encode_selcall(500, 42, 123456); },
         {120, 120, 0, 120, 42, 120, 100, 0, 12, 42, 34, 100, 56, 12, 117, 34, 117, 56, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE SELECTIVE CALL",
          "[CCIR 493-4 SELCALL]: TO [0042] De [123456]"}},
        {"status request", [](auto& g) { return g.encode_statusreq(500, 1234, 5678); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 103, 56, 103, 78, 117, 103, 117,
          103, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE STATUS REQ", "[CCIR 493-4 SELCALL]: TO [1234] De [5678]"}},
        {"icom status request", [](auto& g) { return g.encode_icom_statusreq(500, 1234, 5678); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 107, 56, 110, 78, 117, 107, 117,
          110, 117, 117},
         {}},
        {"status response",
         [](auto& g) {
             // 300 takes two symbols, 2 * 128 + 44. The next four values follow unchanged, 1, 3
             // and 2 share symbol 46, and 20 stands alone. 4321 is sent low pair first, as 21 and
             // 43, the reverse of an address.
             return g.encode_statusres(500, 1234, 5678, 300, 10, 11, 12, 13, 1, 3, 2, 20, 4321);
         },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 110, 56, 110, 78, 2,  110,
          44,  110, 10, 2,   11, 44,  12,  10, 13, 11, 46, 12,  20,  13, 21, 46, 43, 20,
          117, 21,  117, 43},
         {"[CCIR 493-4 SELCALL]: ENCODE STATUS RESP", "[CCIR 493-4 SELCALL]: TO [1234] De [5678]"}},
        {"open page call", [](auto& g) { return g.encode_open_pagecall(500, 1234, 5678, "HELLO", 5); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 116, 56, 72, 78, 69, 116,
          76, 76, 79, 117, 117, 117, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE OPEN PAGE CALL",
          "[CCIR 493-4 SELCALL]: TO [1234] De [5678] HELLO"}},
        {"open page call with one character",
         [](auto& g) { return g.encode_open_pagecall(500, 1234, 5678, "A", 1); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 116, 56, 65, 78, 0, 116,
          117, 117, 117, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE OPEN PAGE CALL",
          "[CCIR 493-4 SELCALL]: TO [1234] De [5678] A"}},
        {"location request", [](auto& g) { return g.encode_gpsreq(500, 1234, 5678); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 125, 56, 125, 78, 117, 125, 117,
          125, 117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE LOCATION REQ",
          "[CCIR 493-4 SELCALL]: TO [1234] De [5678]"}},
        {"location", [](auto& g) { return g.encode_gpsloc(500, 1234, 5678, 45.5, -122.25, 0); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 121, 56, 1,  78,  4,   121,
          53,  1,   0,  4,   0,  53,  12,  0,  21, 0,   50, 12, 0,   21, 27, 50, 117, 0,
          117, 27,  117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE LOCATION",
          "[CCIR 493-4 SELCALL]: TO [1234] De [5678]: (45.5, -122.25)"}},
        {"emergency location, south-west with a flag",
         [](auto& g) {
             // The symbol after 122 joins the flag 4 with 2 for this negative latitude and
             // positive longitude; the opposite signs in the row above give 1. The digits 0 33 52
             // 128 go out as 3, 35, 21, 28, the minutes cut to three decimals and not rounded, and
             // 151 12 558 as 15, 11, 25, 58. The 8 that follows is the XOR of those nine symbols,
             // just as 27 is in the row above.
             return g.encode_open_emergency_gps(500, 1234, 5678, -33.86881, 151.20931, 4);
         },
         // Q = 4 | 2; 33 deg 52.1286 min; 151 deg 12.5586 min.
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 122, 56, 6,  78,  3,   122,
          35,  6,   21, 3,   28, 35,  15,  21, 11, 28,  25, 15, 58,  11, 8,  25, 117, 58,
          117, 8,   117, 117},
         {"[CCIR 493-4 SELCALL]: ENCODE EMERGENCY LOCATION",
          "[CCIR 493-4 SELCALL]: TO [1234] De [5678]: (-33.8688, 151.209)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.build(gen), 0);
        // Has to run before drain_audio(), which uses up the queued words.
        EXPECT_EQ(call_symbols(gen, 5), c.symbols);
        EXPECT_EQ(log_lines(gen), c.lines);
        drain_audio(gen);
    }
    EXPECT_TRUE(take_log_mailbox().empty());
}

TEST_F(StandardCalls, OpenPageTextLimitIs600Characters) {
    const std::string text(601, 'A');
    ASSERT_EQ(gen.encode_open_pagecall(0, 1234, 5678, text.data(), 600), 0);
    // 12 phasing words, 18 words up to the repeat of 116 with the first two characters among them,
    // the other 598 characters and five closing 117s. A duration of 0 adds no dot words.
    EXPECT_EQ(gen.queued_words().size(), 12u + 2 * 9 + 598 + 5);
    drain_audio(gen);
    // Clears the lines of the accepted call, so that the two counted below belong to the refused
    // one.
    log_lines(gen);

    // This refusal differs from that of a bad address: the description is already queued when it
    // happens, and no error line is written.
    EXPECT_EQ(gen.encode_open_pagecall(0, 1234, 5678, text.data(), 601), -1);
    EXPECT_TRUE(gen.queued_words().empty());
    EXPECT_EQ(log_lines(gen).size(), 2u) << "the description lines stay queued";
    EXPECT_TRUE(take_log_mailbox().empty());
}

TEST_F(StandardCalls, AddressesOutOfRangeAreRefusedAndQueueNothing) {
    // signature is the function's full signature as the log prints it, so a changed parameter type
    // in a builder has to be changed here too.
    struct error_case {
        const char* signature;
        std::function<int(ccir493_4_encoder&)> build;
        const char* text;
    };
    const char* const selcall_sig = "int ccir493_4_encoder::encode_selcall(unsigned int, unsigned int, unsigned int)";
    // encode_selcall takes addresses up to 999999, while the status calls already refuse 10000.
    // NaN has a row of its own because it compares false with any limit, so a check written only
    // as "greater than the maximum" would let it through.
    const error_case cases[] = {
        {selcall_sig, [](auto& g) { return g.encode_selcall(2000, 1000000, 5678); },
         " To Address 1000000"},
        {selcall_sig, [](auto& g) { return g.encode_selcall(2000, 5678, 1000000); },
         " From Address 1000000"},
        {"int ccir493_4_encoder::encode_statusreq(unsigned int, unsigned int, unsigned int)",
         [](auto& g) { return g.encode_statusreq(2000, 10000, 5678); }, " To Address 10000"},
        {"int ccir493_4_encoder::encode_statusres(unsigned int, unsigned int, unsigned int, int, "
         "int, int, int, int, int, int, int, int, int)",
         [](auto& g) { return g.encode_statusres(2000, 1234, 10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         " From Address 10000"},
        {"int ccir493_4_encoder::encode_open_pagecall(unsigned int, unsigned int, unsigned int, "
         "const char*, size_t)",
         [](auto& g) { return g.encode_open_pagecall(2000, 1000000, 1, "HI", 2); },
         " To Address 1000000"},
        {"int ccir493_4_encoder::encode_gpsloc(unsigned int, unsigned int, unsigned int, double, "
         "double, unsigned int)",
         [](auto& g) { return g.encode_gpsloc(2000, 1, 1000000, 1.0, 1.0, 0); },
         " From Address 1000000"},
        {"int ccir493_4_encoder::encode_open_emergency_gps(unsigned int, unsigned int, unsigned "
         "int, double, double, unsigned char)",
         [](auto& g) { return g.encode_open_emergency_gps(2000, 1, 2, std::nan(""), 1.0, 0); },
         " Invalid position nan, 1"},
        {"int ccir493_4_encoder::encode_gpsloc(unsigned int, unsigned int, unsigned int, double, "
         "double, unsigned int)",
         [](auto& g) { return g.encode_gpsloc(2000, 1, 2, 10.0, 181.0, 0); },
         " Invalid position 10, 181"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.build(gen), -1);
        EXPECT_TRUE(gen.queued_words().empty());
        // Empty although call logging is on: a refused address or position must not leave a
        // description behind.
        EXPECT_TRUE(log_lines(gen).empty());
        const auto lines = take_log_mailbox();
        ASSERT_EQ(lines.size(), 1u);
        // A source line number stands between the colon and the message. Matching only the start
        // and the end keeps the test independent of it.
        const std::string prefix = std::string("] [ERROR] ") + c.signature + ":";
        EXPECT_NE(lines[0].find(prefix), std::string::npos) << lines[0];
        // Two spaces come before the message, one added here and one at the start of text.
        EXPECT_TRUE(lines[0].ends_with(std::string(" ") + c.text + "\n")) << lines[0];
    }
    // The limits themselves are accepted.
    EXPECT_EQ(gen.encode_selcall(0, 999999, 999999), 0);
    // Queued behind the call above, which does no harm, as only the results and the error mailbox
    // are checked.
    EXPECT_EQ(gen.encode_statusreq(0, 9999, 9999), 0);
    EXPECT_TRUE(take_log_mailbox().empty());
}

TEST_F(StandardCalls, DescriptionLinesOnlyWhileCallLoggingIsSet) {
    // SetUp() switched this on. The page call is tried as well because its description also
    // carries the message text.
    gen.call_logging = false;
    ASSERT_EQ(gen.encode_selcall(0, 1, 2), 0);
    ASSERT_EQ(gen.encode_open_pagecall(0, 1, 2, "X", 1), 0);
    EXPECT_TRUE(gen.log_queue.empty());
}

}  // namespace
