// MIL-STD-188-141B calls, responses, link termination and soundings on the
// transmit side: the words queued, their order, the description lines, and
// the refusals that must leave an earlier transmission in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ale/ale_word.h"
#include "ale/capabilities.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "bus/log.h"
#include "bus/request.h"
#include "loopback.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using namespace ale_loopback;

// Runs the encoder's transmit calls and compares its public state, tx_words, tx_texts and
// tx_samples, and the log with expected values; no signal is decoded. The fixture's helpers fill
// the long argument lists with zeros and false, so a table row shows just what it varies. Expected
// words come from word_of or, for command words, from the builders of a second encoder. One
// encoder serves a whole test, so cases run one after another on the same queue: an encode
// returning 0 replaces the earlier words, one returning -1 must leave them. Reading the log
// empties it, so a check sees only lines logged since the previous read.
class AleCallWords : public clean_log_test {
public:
    // The queued words; a call holds no silence.
    std::vector<int> queued() const {
        // A silent entry is reported as a failure but does not stop the test, so the comparison
        // that follows still prints the whole word list.
        for (const auto& e : enc.tx_words) EXPECT_FALSE(e.silence);
        return ale_loopback::queued(enc);
    }

    // An individual call without options.
    int call(int scan, int term, const std::string& to, const std::string& from) {
        // The zero in the seventh place is KA1, which keeps the LQA word out; the false flags keep
        // out the other command words. What remains is the scanning words, the called address
        // twice and the own address.
        return enc.encode_ale_call_probe(scan, term, to, from, 0, 0, 0, false, 0, 0, false, false, 0, false,
                                         false, 0, 0, false, false, 0);
    }
    // An AMD call without options.
    int amd_call(int scan, int term, const std::string& to, const std::string& from, const std::string& text) {
        // Compared with call(), the frame gains a FROM address after the called one and the text
        // as CMD words. The own address therefore appears twice, first as FROM and at the end as
        // `term`.
        return enc.encode_ale_amd_message(scan, term, to, from, text, 0, 0, 0, false, 0, 0, false, false, 0,
                                          false, false, 0, 0, false, false, 0);
    }
    // A response without options, or with an AMD text.
    int response(int term, const std::vector<std::string>& to, const std::string& from, bool amd = false,
                 const std::string& text = "") {
        // The empty capabilities object is only a placeholder here, as the flag before it is
        // false. The text is sent only with `amd` set, and there is no scanning count, because a
        // response has no scanning words.
        return enc.encode_ale_response_or_ack(term, to, from, 0, 0, 0, false, false, capabilities{}, false, 0,
                                              0, amd, text, false, 0, false, false, 0, 0, false, false, 0);
    }

    // GoogleTest builds a new fixture for each TEST_F, so queue, texts and samples start fresh in
    // a test but carry over between the cases inside it.
    mil_std_188_141a_encoder enc;
};

// The first word takes the requested type, and later words alternate between DATA and REP so that
// neighbours differ in type. "ABCDEFG" as CMD gives CMD ABC, DATA DEF, REP "G  "; starting from
// DATA the alternation begins with REP instead. The fill depends on the first type: @ for
// addresses, a space for CMD, DEL for DATA.
TEST_F(AleCallWords, TextsArePackedThreeCharactersAWord) {
    struct packing {
        int type;
        std::string text;
        int result;
        std::vector<int> words;
    };
    // An empty text is a success that adds no words, while THRU and REP are refused as a first
    // type even with a valid text.
    const std::vector<packing> cases{
        {ale::TO, "AB", 0, {word_of(ale::TO, "AB@")}},
        {ale::TO, "ABCD", 0, {word_of(ale::TO, "ABC"), word_of(ale::DATA, "D@@")}},
        {ale::TIS, "ABCDEF", 0, {word_of(ale::TIS, "ABC"), word_of(ale::DATA, "DEF")}},
        {ale::TO, "ABCDEFGHIJKLMNO", 0,
         {word_of(ale::TO, "ABC"), word_of(ale::DATA, "DEF"), word_of(ale::REP, "GHI"), word_of(ale::DATA, "JKL"),
          word_of(ale::REP, "MNO")}},
        {ale::CMD, "HELLO", 0, {word_of(ale::CMD, "HEL"), word_of(ale::DATA, "LO ")}},
        {ale::CMD, "ABCDEFG", 0, {word_of(ale::CMD, "ABC"), word_of(ale::DATA, "DEF"), word_of(ale::REP, "G  ")}},
        // DATA first (AQC-ALE DTM data): REP follows, DEL fills.
        {ale::DATA, "ABCDEFG", 0,
         {word_of(ale::DATA, "ABC"), word_of(ale::REP, "DEF"), word_of(ale::DATA, "G\x7F\x7F")}},
        {ale::FROM, "", 0, {}},
        {ale::THRU, "ABC", -1, {}},
        {ale::REP, "ABC", -1, {}},
        {-1, "ABC", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " text " + c.text);
        // The queue starts with a marker word, so the comparison shows that the builder appends
        // behind existing words and that a refusal adds nothing and removes nothing.
        std::deque<int> words{0x123456};
        EXPECT_EQ(enc.build_ale_words(c.type, c.text, words), c.result);
        std::vector<int> expected{0x123456};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_THAT(words, ElementsAreArray(expected));
        // Only a type outside the word-type range is worth an error line.
        const auto lines = log_lines();
        // -1 lies below the range and REP, which is 7 in the standard, above it, so both must log.
        // THRU is inside the range: it fails with -1 but without a line.
        if (c.type < 0 || c.type > 6) {
            // A fatal check, because lines[0] on an empty list would be undefined behaviour.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], AllOf(HasSubstr("[ERROR]"), EndsWith("invalid address word init_type " +
                                                                       std::to_string(c.type) + "\n")));
        } else {
            EXPECT_THAT(lines, IsEmpty());
        }
    }

    // Addresses: at most 15 characters of the address set.
    std::deque<int> words;
    // This builder checks length and characters before it appends, whereas build_ale_words packs
    // what it is given. The text here is 16 characters, one more than the limit.
    EXPECT_EQ(enc.build_ale_address(ale::TO, "ABCDEFGHIJKLMNOP", words), -1);
    EXPECT_EQ(enc.build_ale_address(ale::TO, "AB-", words), -1);
    EXPECT_EQ(enc.build_ale_address(ale::TO, "abc", words), -1);
    // Checked after the three refusals together: none may leave a partial address behind.
    EXPECT_THAT(words, IsEmpty());
    // ? and @ belong to the address set even though @ is also the fill character, so "?@?" is
    // packed as it stands.
    EXPECT_EQ(enc.build_ale_address(ale::TO, "?@?", words), 0);
    EXPECT_THAT(words, ElementsAre(word_of(ale::TO, "?@?")));
}

// The called part is sent twice after the scanning words, and scanning repeats only the first word
// of the address. For a count of 2 to ABCDEF, the individual call sends TO ABC three times, then
// TO ABC, DATA DEF twice, then TIS XYZ: 3 + 4 + 1 = 8 words. The AMD call sends two scanning
// words, not three.
TEST_F(AleCallWords, TransmissionsSendTheirWordsInOrder) {
    const int to_abc = word_of(ale::TO, "ABC");
    const int data_def = word_of(ale::DATA, "DEF");
    const int tis_xyz = word_of(ale::TIS, "XYZ");
    struct transmission {
        const char* name;
        std::function<int(AleCallWords&)> encode;
        std::vector<int> words;
        std::string description;
    };
    // Edge cases to keep: an empty called address drops the scanning words too, even with a count
    // of 5, and leaves the own address alone. A response repeats the whole list, not each station
    // in turn, and its description puts a space after each address. A sounding count of zero or
    // below still sends the address once.
    const std::vector<transmission> cases{
        {"individual call, three scanning words",
         [](auto& t) { return t.call(2, ale::TIS, "ABCDEF", "XYZ"); },
         {to_abc, to_abc, to_abc, to_abc, data_def, to_abc, data_def, tis_xyz},
         tx_ale + "TO [ABCDEF] TIS [XYZ]"},
        {"AMD call HI",
         [](auto& t) { return t.amd_call(2, ale::TIS, "ABCDEF", "XYZ", "HI"); },
         {to_abc, to_abc, to_abc, data_def, to_abc, data_def, word_of(ale::FROM, "XYZ"), word_of(ale::CMD, "HI "),
          tis_xyz},
         tx_ale + "TO [ABCDEF] TIS [XYZ] AMD: HI"},
        {"AMD call with a text of lower-case letters, no scanning words",
         [](auto& t) { return t.amd_call(0, ale::TWAS, "AB", "XYZ", "hi"); },
         {word_of(ale::TO, "AB@"), word_of(ale::TO, "AB@"), word_of(ale::FROM, "XYZ"), word_of(ale::CMD, "hi "),
          word_of(ale::TWAS, "XYZ")},
         tx_ale + "TO [AB] TWAS [XYZ] AMD: hi"},
        {"individual call to an empty address",
         [](auto& t) { return t.call(5, ale::TWAS, "", "XYZ"); },
         {word_of(ale::TWAS, "XYZ")},
         tx_ale + "TO [] TWAS [XYZ]"},
        {"response to two stations",
         [](auto& t) { return t.response(ale::TIS, {"ABC1", "XYZ2"}, "ME"); },
         {to_abc, word_of(ale::DATA, "1@@"), word_of(ale::TO, "XYZ"), word_of(ale::DATA, "2@@"), to_abc,
          word_of(ale::DATA, "1@@"), word_of(ale::TO, "XYZ"), word_of(ale::DATA, "2@@"), word_of(ale::TIS, "ME@")},
         tx_ale + "TO [ABC1 XYZ2 ] TIS [ME]"},
        {"response to nobody", [](auto& t) { return t.response(ale::TWAS, {}, "ME"); }, {word_of(ale::TWAS, "ME@")},
         tx_ale + "TO [] TWAS [ME]"},
        {"response with an AMD text",
         [](auto& t) { return t.response(ale::TWAS, {"AB"}, "ME", true, "OK"); },
         {word_of(ale::TO, "AB@"), word_of(ale::TO, "AB@"), word_of(ale::CMD, "OK "), word_of(ale::TWAS, "ME@")},
         tx_ale + "TO [AB ] TWAS [ME]"},
        {"leave link",
         [](auto& t) { return t.enc.encode_ale_leave_link("ABCDEF", "XYZ"); },
         {to_abc, data_def, to_abc, data_def, word_of(ale::TWAS, "XYZ")},
         tx_ale + "TO [ABCDEF] TWS [XYZ] LEAVING LINK"},
        {"sounding three times",
         [](auto& t) { return t.enc.encode_ale_sounding(ale::TWAS, 3, "ABCD"); },
         {word_of(ale::TWAS, "ABC"), word_of(ale::DATA, "D@@"), word_of(ale::TWAS, "ABC"), word_of(ale::DATA, "D@@"),
          word_of(ale::TWAS, "ABC"), word_of(ale::DATA, "D@@")},
         tx_ale + "TWAS [ABCD]"},
        {"sounding with no repeats", [](auto& t) { return t.enc.encode_ale_sounding(ale::TIS, 0, "XYZ"); },
         {tis_xyz}, tx_ale + "TIS [XYZ]"},
        {"sounding with negative repeats", [](auto& t) { return t.enc.encode_ale_sounding(ale::TIS, -5, "XYZ"); },
         {tis_xyz}, tx_ale + "TIS [XYZ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the texts are cleared by hand. The words are left in place on purpose of the check
        // below: leftovers from the previous case would make the comparison fail.
        enc.tx_texts.clear();
        EXPECT_EQ(c.encode(*this), 0);
        EXPECT_THAT(queued(), ElementsAreArray(c.words));
        EXPECT_THAT(enc.tx_texts, ElementsAre(c.description));
    }
}

// The count is limited to 0 to 76, and an individual call adds one scanning word to it while an
// AMD call does not. So -3 gives 1 and 0, 75 gives 76 and 75, and 100 gives 77 and 76.
TEST_F(AleCallWords, ScanningWordsFollowTheRequestedCountWithinItsLimits) {
    // {requested, individual call's scanning words, AMD call's}
    const int cases[][3] = {{-3, 1, 0}, {0, 1, 0}, {1, 2, 1}, {75, 76, 75}, {76, 77, 76}, {77, 77, 76},
                            {100, 77, 76}};
    // The address fits one word, so a scanning word and the called address look the same and the
    // expected list can be made from one repeated value.
    const int scan = word_of(ale::TO, "AB@");
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        ASSERT_EQ(call(c[0], ale::TIS, "AB", "XYZ"), 0);
        // The 2 is the called address sent twice. For a requested count of 1 that makes 2 + 2 = 4
        // TO words before TIS XYZ.
        std::vector<int> expected(static_cast<std::size_t>(c[1]) + 2, scan);
        expected.push_back(word_of(ale::TIS, "XYZ"));
        EXPECT_THAT(queued(), ElementsAreArray(expected));

        // With an empty text no CMD word is queued, which leaves FROM directly before the closing
        // word.
        ASSERT_EQ(amd_call(c[0], ale::TIS, "AB", "XYZ", ""), 0);
        // assign() discards the list of the individual call, including its closing word, before
        // the AMD frame is built up.
        expected.assign(static_cast<std::size_t>(c[2]) + 2, scan);
        expected.push_back(word_of(ale::FROM, "XYZ"));
        expected.push_back(word_of(ale::TIS, "XYZ"));
        EXPECT_THAT(queued(), ElementsAreArray(expected));
    }
}

// 60000 / 392 is 153.06, so 153 words last 59976 ms and one more would pass the limit. The cut
// works on whole repeats: a five-word address fits 30 times, 150 words, because 31 times would be
// 155 words or 60760 ms.
TEST_F(AleCallWords, BurstsLongerThanTheTransmitTimeOutAreCutWithTheirLine) {
    // 153 words of 392 ms fit in the link controller's 60 s.
    constexpr int max = std::numeric_limits<int>::max();
    struct burst {
        const char* name;
        std::function<int(mil_std_188_141a_encoder&)> encode;
        std::size_t words;
        std::vector<std::string> lines;
    };
    // The AQC probe stops at 152 words, 59584 ms, although one more word would fit: a further
    // scanning count adds more than one word and would pass 153.
    const std::vector<burst> cases{
        {"sounding at the most", [](auto& e) { return e.encode_ale_sounding(ale::TWAS, 153, "XYZ"); },
         153, {}},
        {"sounding beyond it", [](auto& e) { return e.encode_ale_sounding(ale::TWAS, max, "XYZ"); },
         153, {"sounding repeat count 2147483647 cut to 153 to stay within 60000 ms"}},
        {"sounding of a five-word address",
         [](auto& e) { return e.encode_ale_sounding(ale::TIS, 31, "ABCDEFGHIJKLMNO"); }, 150,
         {"sounding repeat count 31 cut to 30 to stay within 60000 ms"}},
        {"AQC probe at the most",
         [](auto& e) { return e.encode_aqc_call_probe(74, ale::TIS, "ABC", "XYZ", 0); }, 152, {}},
        {"AQC probe beyond it",
         [](auto& e) { return e.encode_aqc_call_probe(max, ale::TIS, "ABC", "XYZ", 0); }, 152,
         {"scanning count 2147483647 cut to 74 to stay within 60000 ms"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A cut burst is still sent, so the result is 0 even though the cut is logged at error
        // level.
        ASSERT_EQ(c.encode(enc), 0);
        EXPECT_EQ(enc.tx_words.size(), c.words);
        EXPECT_EQ(logged_lines(), lines_at("ERROR", c.lines));
    }
}

// The optional command words, each present, in the order each transmission
// places them; built with the command-word builders on a second encoder.
TEST_F(AleCallWords, OptionalCommandWordsTakeTheirPlaces) {
    // Using a separate encoder keeps anything the builders record, such as their description
    // lines, out of `enc`, whose tx_texts are counted below.
    mil_std_188_141a_encoder parts;
    capabilities caps;
    caps.scan_rate = 5;
    caps.sched = 0x1234;
    using part = std::function<void(std::deque<int>&)>;
    // The values in these builders must match the arguments of the three encode calls below, for
    // example 3, 20, 1 for the LQA word and 14109550 for the frequency. Changing one side alone
    // makes the word lists differ.
    const part lqa = [&](auto& d) { parts.encode_ale_lqa_word(3, 20, 1, d); };
    const part location = [&](auto& d) { parts.encode_ale_one_minute_location_cmd(37.5, -122.25, true, false, d); };
    const part freq = [&](auto& d) { parts.encode_ale_freq_select_cmd(14109550, d); };
    const part version = [&](auto& d) { parts.encode_ale_version_cmd(2, 5, d); };
    const part caps_request = [&](auto& d) { parts.encode_ale_caps_request(d); };
    const part caps_response = [&](auto& d) { parts.encode_ale_caps_response(caps, d); };
    const part resp_wait = [&](auto& d) { parts.encode_ale_resp_and_wait_cmd(3, d); };
    const part to = [&](auto& d) { parts.build_ale_words(ale::TO, "AB", d); };
    const part from = [&](auto& d) { parts.build_ale_words(ale::FROM, "XY", d); };
    const part own = [&](auto& d) { parts.build_ale_words(ale::TIS, "XY", d); };
    const part text = [&](auto& d) { parts.build_ale_words(ale::CMD, "HELLO", d); };
    // Runs the builders in the order given, all appending to one deque. The order is an argument
    // because the three kinds of transmission place the same command words differently.
    const auto expect = [](std::initializer_list<part> order) {
        std::deque<int> words;
        for (const auto& p : order) p(words);
        return std::vector<int>(words.begin(), words.end());
    };

    // Must be on before the encode, as the location line checked below is logged at this level.
    bus::set_extra_debug_enabled(true);
    ASSERT_EQ(enc.encode_ale_call_probe(0, ale::TIS, "AB", "XY", 3, 20, 1, true, 2, 5, true, true, 14109550, true,
                                        true, 37.5, -122.25, false, true, 3),
              0);
    // The three TO words are one scanning word, for a count of 0, and the called address twice.
    // The LQA word comes last, directly before the own address.
    EXPECT_THAT(queued(), ElementsAreArray(expect({to, to, to, location, freq, version, caps_request, resp_wait,
                                                   lqa, own})));
    // The command builders' description lines come first.
    EXPECT_EQ(enc.tx_texts.size(), 7u);
    EXPECT_EQ(enc.tx_texts.back(), tx_ale + "TO [AB] TIS [XY]");
    EXPECT_THAT(log_lines(), Contains(AllOf(HasSubstr("[EXTRA DEBUG]"),
                                            EndsWith("**** ENCODING THE LOCATION REPORT\n"))));

    // The scanning count is 1 here because an AMD call adds no scanning word of its own; this
    // again gives three TO words.
    ASSERT_EQ(enc.encode_ale_amd_message(1, ale::TIS, "AB", "XY", "HELLO", 3, 20, 1, true, 2, 5, true, true,
                                         14109550, true, true, 37.5, -122.25, false, true, 3),
              0);
    // Unlike in the individual call, the response-and-wait word comes before version and
    // capabilities request. The text follows the commands, with only LQA between it and the own
    // address.
    EXPECT_THAT(queued(), ElementsAreArray(expect({to, to, to, from, location, freq, resp_wait, version,
                                                   caps_request, text, lqa, own})));
    // Kept in a variable because reading empties the log and two checks need the same lines.
    const auto lines = log_lines();
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("[INFO]"), EndsWith("Requesting capabilities\n"))));
    EXPECT_THAT(lines, Contains(EndsWith("**** ENCODING THE LOCATION REPORT\n")));

    bus::set_debug_enabled(true);
    // The only one of the three that can also carry a capabilities response, which is why it takes
    // `caps`.
    ASSERT_EQ(enc.encode_ale_response_or_ack(ale::TIS, {"AB"}, "XY", 3, 20, 1, true, true, caps, true, 2, 5, true,
                                             "HELLO", true, 14109550, true, true, 37.5, -122.25, false, true, 3),
              0);
    // In a response LQA moves to the front, right after the address, and the text stands between
    // version and the capabilities words. The list is kept so that its size can be compared with
    // the word count in the debug line.
    const auto response = expect({to, to, lqa, location, resp_wait, freq, version, text, caps_request,
                                  caps_response, own});
    EXPECT_THAT(queued(), ElementsAreArray(response));
    EXPECT_THAT(log_lines(), Contains(AllOf(HasSubstr("[DEBUG]"), EndsWith("encoded " +
                                                                           std::to_string(response.size()) +
                                                                           " words for RESPONSE or ACK\n"))));

    // KA1 0: no LQA word, whatever BER and SINAD say.
    ASSERT_EQ(enc.encode_ale_call_probe(0, ale::TIS, "AB", "XY", 3, 20, 0, false, 0, 0, false, false, 0, false,
                                        false, 0, 0, false, false, 0),
              0);
    EXPECT_THAT(queued(), ElementsAreArray(expect({to, to, to, own})));
}

// Faults that make a transmission fail as a whole are an own or called address over 15 characters,
// a closing type the transmission does not allow, and a text character outside the AMD set. They
// must be found before the queue is touched.
TEST_F(AleCallWords, RefusedRequestsLeaveTheQueuedTransmission) {
    const std::string long_address = "ABCDEFGHIJKLMNOP";  // 16 characters
    struct refusal {
        const char* name;
        std::function<int(AleCallWords&)> encode;
        std::string line;
    };
    // The third row has three faults at once, as type 4 is FROM; its expected line fixes the order
    // of the checks. The list row puts the long address second, so a response has to check the
    // entire list before replacing anything.
    const std::vector<refusal> cases{
        {"call to 16 characters", [&](auto& t) { return t.call(0, ale::TIS, long_address, "XYZ"); },
         "Invalid To Address Len " + long_address},
        {"call from 16 characters", [&](auto& t) { return t.call(0, ale::TIS, "ABC", long_address); },
         "Invalid From Address Len " + long_address},
        {"both too long: the called address is checked first",
         [&](auto& t) { return t.call(0, 4, long_address, long_address); }, "Invalid To Address Len " + long_address},
        {"call ending in FROM", [](auto& t) { return t.call(0, ale::FROM, "ABC", "XYZ"); },
         "Invalid From Address Type: 4"},
        {"AMD call ending in TO", [](auto& t) { return t.amd_call(0, ale::TO, "ABC", "XYZ", "HI"); },
         "Invalid From Address Type: 2"},
        {"AMD text with a back-quote", [](auto& t) { return t.amd_call(0, ale::TIS, "ABC", "XYZ", "A`B"); },
         "failed to encode message string\n"},
        {"AMD text with a tab", [](auto& t) { return t.amd_call(0, ale::TIS, "ABC", "XYZ", "A\tB"); },
         "failed to encode message string\n"},
        {"AMD text with a byte above 0x7F", [](auto& t) { return t.amd_call(0, ale::TIS, "ABC", "XYZ", "\xC3\xA9"); },
         "failed to encode message string\n"},
        {"response from 16 characters", [&](auto& t) { return t.response(ale::TIS, {"ABC"}, long_address); },
         "Invalid From Address Len " + long_address},
        {"response ending in CMD", [](auto& t) { return t.response(ale::CMD, {"ABC"}, "XYZ"); },
         "Invalid From Address Type: 6"},
        {"response to a list with a 16-character address",
         [&](auto& t) { return t.response(ale::TIS, {"ABC", long_address}, "XYZ"); },
         "Invalid To Address Len " + long_address},
        {"response with an AMD text holding DEL",
         [](auto& t) { return t.response(ale::TIS, {"ABC"}, "XYZ", true, "A\x7F"); },
         "failed to encode message string\n"},
        {"leave link to 16 characters", [&](auto& t) { return t.enc.encode_ale_leave_link(long_address, "XYZ"); },
         "Invalid To Address Len " + long_address},
        {"leave link from 16 characters", [&](auto& t) { return t.enc.encode_ale_leave_link("ABC", long_address); },
         "Invalid From Address Len " + long_address},
        {"sounding from 16 characters",
         [&](auto& t) { return t.enc.encode_ale_sounding(ale::TWAS, 1, long_address); },
         "Invalid From Address Len " + long_address},
        {"sounding of TO words", [](auto& t) { return t.enc.encode_ale_sounding(ale::TO, 1, "XYZ"); },
         "Invalid ALE word type for sounding 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Words and texts of the previous round are dropped so that the sounding below is the only
        // transmission the refusal could disturb.
        enc.tx_words.clear();
        enc.tx_texts.clear();
        ASSERT_EQ(enc.encode_ale_sounding(ale::TWAS, 2, "QRS"), 0);
        // Half a word already turned into samples.
        float out[1500];
        // Taking samples puts the encoder in the middle of a transmission, so a refusal that reset
        // the sample buffer as well as the words could be noticed.
        ASSERT_EQ(enc.work(out, 1500), 1500);
        const auto words_before = queued();
        const auto samples_before = enc.tx_samples.size();
        // Read and thrown away, so that the count of lines below covers the refused call alone.
        log_lines();

        EXPECT_EQ(c.encode(*this), -1);
        EXPECT_THAT(queued(), ElementsAreArray(words_before));
        EXPECT_EQ(enc.tx_samples.size(), samples_before);
        // A refused request must not add its own description either; the sounding's line stays the
        // only one.
        EXPECT_THAT(enc.tx_texts, ElementsAre(tx_ale + "TWAS [QRS]"));
        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u);
        // The newline added here closes the log line. The "failed to encode message string" rows
        // already hold one in their text, so those lines end in two.
        EXPECT_THAT(lines[0], AllOf(HasSubstr("[ERROR]"), EndsWith(c.line + "\n")));
    }
    // An AMD text with lower-case letters and the other characters of the set
    // passes.
    EXPECT_EQ(amd_call(0, ale::TIS, "ABC", "XYZ", "az|{}~ !_^"), 0);
}

// An address with a character outside the address set loses its own words
// only; the transmission is still sent.
TEST_F(AleCallWords, AnAddressOutsideTheAddressSetIsLeftOut) {
    // The error list may hold several lines, since one bad address can be needed at more than one
    // place in a frame.
    struct case_ {
        const char* name;
        std::function<int(AleCallWords&)> encode;
        std::vector<int> words;
        std::vector<std::string> errors;
    };
    // A bad own address in an AMD call is missed twice, as FROM and as the closing word, and logs
    // two lines. A bad list entry is absent from both passes of the list but logs one line. A bad
    // called address takes its scanning words with it, despite the count of 3.
    const std::vector<case_> cases{
        {"call to an address with a hyphen", [](auto& t) { return t.call(3, ale::TIS, "AB-C", "XYZ"); },
         {word_of(ale::TIS, "XYZ")}, {"failed to build to address\n"}},
        {"call from a lower-case address", [](auto& t) { return t.call(0, ale::TIS, "AB", "xyz"); },
         {word_of(ale::TO, "AB@"), word_of(ale::TO, "AB@"), word_of(ale::TO, "AB@")},
         {"failed to build own address\n"}},
        {"AMD call from a lower-case address", [](auto& t) { return t.amd_call(0, ale::TIS, "AB", "x", "HI"); },
         {word_of(ale::TO, "AB@"), word_of(ale::TO, "AB@"), word_of(ale::CMD, "HI ")},
         {"failed to build FROM address\n", "failed to build own address\n"}},
        {"response to a list with one bad entry",
         [](auto& t) { return t.response(ale::TWAS, {"AB", "C D", "EF"}, "XY"); },
         {word_of(ale::TO, "AB@"), word_of(ale::TO, "EF@"), word_of(ale::TO, "AB@"), word_of(ale::TO, "EF@"),
          word_of(ale::TWAS, "XY@")},
         {"failed to build address\n"}},
        {"leave link to a bad address", [](auto& t) { return t.enc.encode_ale_leave_link("A.B", "XY"); },
         {word_of(ale::TWAS, "XY@")}, {"failed to build to address\n"}},
        {"sounding of a bad address", [](auto& t) { return t.enc.encode_ale_sounding(ale::TWAS, 3, "X Y"); }, {},
         {"failed to build own address\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is 0 even for the sounding that ends up with no words at all, so a caller
        // cannot tell from it that an address was dropped; only the log shows it.
        EXPECT_EQ(c.encode(*this), 0);
        EXPECT_THAT(queued(), ElementsAreArray(c.words));
        EXPECT_EQ(logged_lines(), lines_at("ERROR", c.errors));
    }
}

}  // namespace
