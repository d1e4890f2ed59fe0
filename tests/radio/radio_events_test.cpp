// Radio events: the exact JSON text every reader depends on, its delivery
// to the four radio-event mailboxes, and readers facing bad text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bus/clock.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "radio/radio_events.h"

using namespace std::chrono_literals;

namespace {

// Returns the serialized text and lets the exception through when serialize refuses the record.
std::string text_of(const RadioEventMsgB& e) {
    std::string out;
    e.serialize(out);
    return out;
}

// The text of a record with only these members set, the rest at zero.
// (Designated initializers name the members set; GCC 12 would warn about the
// others even though they have defaults.)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct members {
    // The defaults match those of an empty record, so a case below names only what its event
    // changes.
    bool voice = false;
    bool ptt = false;
    bool scanning = false;
    std::string status;
    std::string squelch;
};

// Puts the text together by hand, without the serializer, so a change in member order, spacing or
// number format shows up as a difference. Status and squelch are inserted without escaping, so
// pass only text that needs none. For example, type 751 with squelch "S" ends in "squelch":"S"}
// and has every other member at its zero value.
std::string expected_text(int type, const members& m) {
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    return "{\"type\":" + std::to_string(type) + ",\"voice\":" + flag(m.voice) +
           ",\"ptt\":" + flag(m.ptt) + ",\"scanning\":" + flag(m.scanning) +
           R"(,"frequency":0,"timestamp":0,"name":"","net":"","mode":"","status":")" + m.status +
           R"(","squelch":")" + m.squelch + "\"}";
}

// The comparison covers the whole string, so the order of the members and the absence of spaces
// are part of the contract too.
TEST(RadioEventText, PttEventIsExactlyTheDocumentedText) {
    EXPECT_EQ(text_of(radio::make_ptt_event(true)),
              R"({"type":745,"voice":false,"ptt":true,"scanning":false,"frequency":0,)"
              R"("timestamp":0,"name":"","net":"","mode":"","status":"","squelch":""})");
}

TEST(RadioEventText, ChannelEventCarriesTheChannelAndTheTimeNow) {
    // The clock stands at 1'700'000'000 s plus 250 ms, which must come out as 1700000000.25. With
    // the real clock the exact comparison would be impossible.
    bus::manual_clock clock{bus::time_point{std::chrono::seconds{1'700'000'000}} + 250ms};
    bus::scoped_clock use{clock};
    EXPECT_EQ(text_of(radio::make_channel_event("CH 40M", "EMCOMM", "USB", 7102000.0, true)),
              R"({"type":744,"voice":true,"ptt":false,"scanning":false,"frequency":7102000,)"
              R"("timestamp":1700000000.25,"name":"CH 40M","net":"EMCOMM","mode":"USB",)"
              R"("status":"","squelch":""})");
}

// Ten of the 15 digits go to the whole seconds, which leaves five decimals: .123456 is rounded to
// .12346, while .000001 rounds to zero and its trailing zeros are dropped.
TEST(RadioEventText, TimestampIsSecondsPlusMicrosecondsAt15SignificantDigits) {
    bus::manual_clock clock;
    bus::scoped_clock use{clock};
    struct {
        std::chrono::microseconds after;
        double value;
        const char* text;
    } cases[] = {
        {0us, 1700000000.0, "1700000000"},
        {500000us, 1700000000.5, "1700000000.5"},
        {1us, 1700000000.000001, "1700000000"},  // below the 15th digit
        {123456us, 1700000000.123456, "1700000000.12346"},
    };
    for (const auto& c : cases) {
        clock.set(bus::time_point{std::chrono::seconds{1'700'000'000}} + c.after);
        // The number itself keeps the microsecond, since doubles near 1.7e9 lie about 0.24
        // microseconds apart; only the text loses it. The comparison allows for rounding in the
        // last places.
        EXPECT_DOUBLE_EQ(radio::event_timestamp(), c.value) << c.text;
        RadioEventMsgB e;
        e.timestamp = radio::event_timestamp();
        // The comma belongs to the pattern: without it "1700000000" would also match the start of
        // "1700000000.5".
        EXPECT_THAT(text_of(e), ::testing::HasSubstr(std::string("\"timestamp\":") + c.text + ","));
    }
}

// General notation turns to an exponent when the decimal exponent is below -4 or at least 15.
// Hence 0.0001 stays plain, 0.00001 becomes 1e-05 and 1e16 becomes 1e+16. In the last row seven
// digits stand before the point, so eight remain after it.
TEST(RadioEventText, NumbersUseGeneralNotationWith15SignificantDigits) {
    struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {7102000.0, "7102000"},
        {14074000.5, "14074000.5"},
        {10000000000.0, "10000000000"},  // 10 GHz: eleven digits, no exponent
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-1.0, "-1"},  // the frequency of a channel record that has none
        {3.5e6 + 1.0 / 3.0, "3500000.33333333"},
    };
    for (const auto& c : cases) {
        RadioEventMsgB e;
        e.frequency = c.value;
        EXPECT_THAT(text_of(e), ::testing::HasSubstr(std::string("\"frequency\":") + c.text + ","))
            << c.text;
    }
}

struct kind_case {
    // Also used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    // Called inside the test and not while the suite is being registered, so the event is built
    // when its text is checked.
    std::function<RadioEventMsgB()> make;
    std::string text;
};

void PrintTo(const kind_case& c, std::ostream* os) { *os << c.what; }

class RadioEventKind : public ::testing::TestWithParam<kind_case> {};

// Comparing the full text also catches a member that was set by mistake, which a search for the
// expected member would miss.
TEST_P(RadioEventKind, SetsOnlyTheMembersOfItsKind) {
    EXPECT_EQ(text_of(GetParam().make()), GetParam().text);
}

// Some kinds differ in nothing but the type number: scanning (746) and user_scan_mode (748) both
// carry their flag in "scanning", and ptt_off looks like an empty record apart from 745. Readers
// must therefore look at the type before the members. Messages travel in "status", and
// make_text_event takes its type from the caller.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RadioEventKind,
    ::testing::Values(
        kind_case{"ptt_off", [] { return radio::make_ptt_event(false); },
                  expected_text(745, {})},
        kind_case{"scanning", [] { return radio::make_scanning_event(true); },
                  expected_text(746, {.scanning = true})},
        kind_case{"status", [] { return radio::make_status_event("Opened"); },
                  expected_text(747, {.status = "Opened"})},
        kind_case{"user_scan_mode", [] { return radio::make_user_scan_mode_event(true); },
                  expected_text(748, {.scanning = true})},
        kind_case{"cycle_complete", [] { return radio::make_cycle_complete_event(); },
                  expected_text(749, {})},
        kind_case{"voice_mode", [] { return radio::make_voice_mode_event(true); },
                  expected_text(750, {.voice = true})},
        kind_case{"squelch", [] { return radio::make_squelch_changed_event("S"); },
                  expected_text(751, {.squelch = "S"})},
        kind_case{"cycle_abort", [] { return radio::make_cycle_abort_event(); },
                  expected_text(752, {})},
        kind_case{"ptt_error",
                  [] { return radio::make_ptt_error_event("No valid PTT control type set!"); },
                  expected_text(758, {.status = "No valid PTT control type set!"})},
        kind_case{"err", [] { return radio::make_text_event(1, "PTT failed to initialze."); },
                  expected_text(1, {.status = "PTT failed to initialze."})},
        kind_case{"radio_if_error", [] { return radio::make_text_event(760, "port failed"); },
                  expected_text(760, {.status = "port failed"})},
        kind_case{"default_record", [] { return RadioEventMsgB{}; }, expected_text(0, {})}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RadioEventText, StringsAreEscapedAndEveryReaderGetsThemBack) {
    RadioEventMsgB e;
    e.type = 744;
    e.name = "say \"hi\"";
    e.net = "back\\slash";
    // The zero byte is added as a separate char because a string literal converted to std::string
    // ends at its first zero byte. It checks that the writer goes by the string's length and not
    // by a terminator.
    e.mode = std::string("tab\tnl\ncr\rbell\x07nul") + '\0' + "end";
    e.status = "Ünïcödé 日本";  // UTF-8 bytes pass through
    e.squelch = "\x1f";
    const std::string text = text_of(e);
    EXPECT_THAT(text, ::testing::HasSubstr(R"("name":"say \"hi\"")"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("net":"back\\slash")"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("mode":"tab\tnl\ncr\rbell\u0007nul\u0000end")"));
    EXPECT_THAT(text, ::testing::HasSubstr("\"status\":\"Ünïcödé 日本\""));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("squelch":"\u001f")"));

    RadioEventMsgB r;
    // The escaped text must also parse, and the getters must undo the escapes, including the
    // embedded zero byte that a C string comparison would stop at.
    ASSERT_TRUE(r.deserialize_json(text));
    EXPECT_EQ(r.type, 744);
    EXPECT_EQ(r.get_name(), e.name);
    EXPECT_EQ(r.get_net(), e.net);
    EXPECT_EQ(r.get_mode(), e.mode);
    EXPECT_EQ(r.get_status(), e.status);
    EXPECT_EQ(r.get_squelch(), e.squelch);
}

TEST(RadioEventText, EveryMemberSurvivesTheRoundTrip) {
    RadioEventMsgB e;
    e.type = 744;
    e.voice = true;
    e.ptt = true;
    e.scanning = true;
    // This value and the timestamp below are exact in binary and need 9 and 12 significant digits.
    // They survive the 15-digit text unchanged, which is why the checks can use plain equality.
    e.frequency = 14074000.5;
    e.timestamp = 1700000000.25;
    e.name = "n";
    e.net = "NONE";
    e.mode = "USB-D";
    e.status = "s";
    e.squelch = "O";

    RadioEventMsgB r;
    ASSERT_TRUE(r.deserialize_json(text_of(e)));
    EXPECT_TRUE(r.get_voice());
    EXPECT_TRUE(r.get_ptt());
    EXPECT_TRUE(r.get_scanning());
    EXPECT_EQ(r.get_frequency(), 14074000.5);
    EXPECT_EQ(r.get_timestamp(), 1700000000.25);
    EXPECT_EQ(r.get_name(), "n");
    EXPECT_EQ(r.get_net(), "NONE");
    EXPECT_EQ(r.get_mode(), "USB-D");
    EXPECT_EQ(r.get_status(), "s");
    EXPECT_EQ(r.get_squelch(), "O");
    // The getters also leave the value in the record's member.
    EXPECT_TRUE(r.ptt);
    EXPECT_EQ(r.frequency, 14074000.5);
    EXPECT_EQ(r.mode, "USB-D");
    // By now the getter of each member has run and left its value in r, and the parse has set the
    // type, so writing r again must give the same text.
    EXPECT_EQ(text_of(r), text_of(e));
}

// JSON has no notation for NaN or infinity, so such a value would make the whole text unreadable
// for the receivers.
TEST(RadioEventText, NonFiniteNumbersAreRefusedNotWritten) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // The factory accepts the bad number; the refusal comes from serialize. Anything that
        // writes an event must therefore be ready for the exception.
        RadioEventMsgB freq = radio::make_channel_event("a", "b", "USB", bad, false);
        std::string out = "untouched";
        EXPECT_THROW(freq.serialize(out), std::domain_error);
        // The output must not hold half a record after a refusal, so the caller's string stays as
        // it was.
        EXPECT_EQ(out, "untouched");

        RadioEventMsgB stamp;
        stamp.timestamp = bad;
        EXPECT_THROW(stamp.serialize(out), std::domain_error);
    }
}

// Nothing is converted: 1 and "true" read as false, just like null, an object or a missing member.
TEST(RadioEventRead, BooleansAreTrueOnlyForTheLiteralTrue) {
    struct {
        const char* member;
        bool expected;
    } cases[] = {
        {R"("ptt":true)", true},   {R"("ptt":false)", false}, {R"("ptt":1)", false},
        {R"("ptt":"true")", false}, {R"("ptt":null)", false},  {R"("ptt":{})", false},
        {R"("other":true)", false},
    };
    for (const auto& c : cases) {
        RadioEventMsgB r;
        r.ptt = true;  // a stale value must not survive the read
        // The type is there because a text without an integer type is refused, and the getter
        // would then return false for another reason than the one tested.
        ASSERT_TRUE(r.deserialize_json(std::string(R"({"type":745,)") + c.member + "}"));
        EXPECT_EQ(r.get_ptt(), c.expected) << c.member;
        EXPECT_EQ(r.ptt, c.expected) << c.member;
    }
}

// A member of the wrong type does not make the event unreadable; only that member falls back to
// its zero value. The frequency sent as the string "7102000" reads as 0.0 and is not converted.
TEST(RadioEventRead, MembersOfAnotherTypeReadAsZero) {
    RadioEventMsgB r;
    ASSERT_TRUE(r.deserialize_json(
        R"({"type":760,"status":42,"frequency":"7102000","name":null,"timestamp":[1]})"));
    EXPECT_EQ(r.get_status(), "");
    EXPECT_EQ(r.get_frequency(), 0.0);
    EXPECT_EQ(r.get_name(), "");
    EXPECT_EQ(r.get_timestamp(), 0.0);
    EXPECT_FALSE(r.get_scanning());  // absent

    // An integer frequency is a number like any other.
    ASSERT_TRUE(r.deserialize_json(R"({"type":744,"frequency":7102000})"));
    // The same record now gives the new number, so the zero read from the earlier text has not
    // stuck.
    EXPECT_EQ(r.get_frequency(), 7102000.0);
}

// The getters return zero for a missing member and for a real zero alike, so a reader that must
// tell them apart asks has_member first. A frequency of 0 is present, while null, or a number sent
// as a string, counts as absent.
TEST(RadioEventRead, PresenceCheckTellsAMissingOrMistypedMemberFromAZeroValue) {
    using kind = RadioEventMsgB::member_kind;
    struct {
        const char* text;
        const char* key;
        kind wanted;
        bool present;
    } cases[] = {
        {R"({"type":744,"frequency":0})", "frequency", kind::number, true},
        {R"({"type":744})", "frequency", kind::number, false},
        {R"({"type":744,"frequency":"7102000"})", "frequency", kind::number, false},
        {R"({"type":744,"frequency":null})", "frequency", kind::number, false},
        {R"({"type":746,"scanning":false})", "scanning", kind::boolean, true},
        {R"({"type":746,"scanning":1})", "scanning", kind::boolean, false},
        {R"({"type":746,"scanning":"true"})", "scanning", kind::boolean, false},
        {R"({"type":747,"status":""})", "status", kind::string, true},
        {R"({"type":747,"status":7})", "status", kind::string, false},
    };
    for (const auto& c : cases) {
        RadioEventMsgB e;
        ASSERT_TRUE(e.deserialize_json(c.text)) << c.text;
        EXPECT_EQ(e.has_member(c.key, c.wanted), c.present) << c.text;
    }
    // Before any parse there is no document to search; the answer is false and not an error.
    RadioEventMsgB unparsed;
    EXPECT_FALSE(unparsed.has_member("type", kind::number));
}

TEST(RadioEventRead, OnlyAnObjectWithAnIntegerTypeIsAnEvent) {
    // The type must be a whole number that fits a 32-bit int: 745.5 has a fraction, and 4294967296
    // is 2 to the power 32, one more than even an unsigned 32-bit value can hold. Text after the
    // first object is refused as well.
    const char* refused[] = {
        "",
        "not json",
        "[]",
        "745",
        "\"text\"",
        "{}",
        R"({"type":"745"})",
        R"({"type":745.5})",
        R"({"type":4294967296})",
        R"({"type":null})",
        R"({"type":745} {"type":746})",  // one object, not two
        R"({"type":745,)",
        R"({"type":NaN})",
    };
    for (const char* text : refused) {
        RadioEventMsgB r;
        // A marker value: a refused text must leave the type alone, so a caller has to check the
        // return value before it trusts the member.
        r.type = 9;
        EXPECT_FALSE(r.deserialize_json(text)) << text;
        EXPECT_EQ(r.type, 9) << text;
        // The getters of a refused text read zero, whatever was parsed before.
        EXPECT_FALSE(r.get_ptt());
        EXPECT_EQ(r.get_status(), "");
    }
    RadioEventMsgB r;
    // Blanks around the object are allowed, and so is a negative type.
    ASSERT_TRUE(r.deserialize_json(R"( {"type":-1} )"));
    EXPECT_EQ(r.type, -1);
}

TEST(RadioEventRead, RandomAndTruncatedTextNeverCrashesAReader) {
    // A constant seed gives the same texts on every run, so a crash can be repeated.
    std::mt19937 rng(20240611);
    // The quotes in the name put escapes into the text, so some cuts and edits fall in the middle
    // of one.
    RadioEventMsgB good = radio::make_channel_event("CH \"1\"", "NET", "USB", 14074000.5, true);
    const std::string valid = text_of(good);
    // Made up mostly of characters that mean something to a JSON parser, so that edits get past
    // the first byte. The last two are a control character and 0xff, a byte that never occurs in
    // UTF-8.
    const std::string alphabet = "{}[]\",:.-+eE0123456789truefalsnl\\u \x01\xff";

    // Ignores the result of the parse on purpose and calls the getters even after a refusal. There
    // is nothing to compare; the test passes if no call crashes or throws.
    auto read_everything = [](const std::string& text) {
        RadioEventMsgB r;
        r.deserialize_json(text);
        r.get_ptt();
        r.get_voice();
        r.get_scanning();
        r.get_status();
        r.get_frequency();
        r.get_timestamp();
        r.get_name();
        r.get_net();
        r.get_mode();
        r.get_squelch();
    };

    // The bound is inclusive: n = 0 gives the empty text and n = size the complete one, with every
    // cut in between.
    for (std::size_t n = 0; n <= valid.size(); ++n) read_everything(valid.substr(0, n));
    for (int i = 0; i < 2000; ++i) {
        std::string t = valid;
        // One to four bytes are overwritten, so most of the text stays well formed and the damage
        // reaches deeper into the parser. The length never changes.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k)
            t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
        read_everything(t);
        std::string noise(rng() % 64, '\0');
        for (char& ch : noise) ch = alphabet[rng() % alphabet.size()];
        read_everything(noise);
    }
    // Deep nesting must not exhaust the stack.
    read_everything(std::string(200000, '['));
    // Here the brackets are balanced inside an otherwise normal event, so the parser may go all
    // the way down and back up, and the nested value has to be released too.
    read_everything("{\"type\":745,\"x\":" + std::string(200000, '[') + std::string(200000, ']') +
                    "}");
}

// Hostile exponents and digit runs: the reader stays defined (the
// sanitizer build checks that) and a number it cannot hold reads as 0.
TEST(RadioEventRead, HostileNumbersReadAsTheirValueOrZero) {
    struct row {
        std::string number;
        // Whether the whole text is accepted. When it is not, the getter must still give 0.
        bool parsed;
        double frequency;
    };
    // Too small a number becomes 0 and is accepted; too large a one, such as 1e400, is beyond a
    // double and fails the whole text. The last row equals 1 on paper, but its 401 digits are
    // refused in spite of the exponent that would cancel them.
    const row rows[] = {
        {"0e00170", true, 0.0},
        {"0e-99999", true, 0.0},
        {"1e-400", true, 0.0},
        {"14074000.5", true, 14074000.5},
        {"-0", true, 0.0},
        {"1e400", false, 0.0},
        {"1" + std::string(400, '0'), false, 0.0},
        {"1" + std::string(400, '0') + "e-400", false, 0.0},
    };
    for (const row& r : rows) {
        // Cut to 40 characters, since two of the rows are over 400 digits long and would flood a
        // failure message.
        SCOPED_TRACE(r.number.substr(0, 40));
        RadioEventMsgB e;
        EXPECT_EQ(e.deserialize_json(R"({"type":1,"frequency":)" + r.number + "}"), r.parsed);
        // The tolerance is relative: about 1.4e-8 for 14074000.5, and nothing at all for the rows
        // that expect 0, which must match exactly. A result of -0 still passes because it equals
        // 0.
        EXPECT_NEAR(e.get_frequency(), r.frequency, r.frequency * 1e-15);
    }
    // Long mantissas with exponents that undo them read approximately.
    for (const std::string& number : {"0." + std::string(400, '0') + "1e400",
                                      std::string(300, '9') + "e-300", std::string("1e-320")}) {
        // On paper the first number is 0.1 and the second just under 1, while 1e-320 lies below
        // the normal range of a double. Only finiteness is required, as the digits may be lost on
        // the way.
        RadioEventMsgB e;
        EXPECT_TRUE(e.deserialize_json(R"({"type":1,"frequency":)" + number + "}"));
        EXPECT_TRUE(std::isfinite(e.get_frequency()));
    }
}

TEST(RadioEventRead, AReusedRecordDoesNotKeepEarlierEvents) {
    // A reader keeps one record for its life and parses every event into it.
    RadioEventMsgB big;
    big.type = 747;
    big.status.assign(20000, 'x');
    const std::string text = text_of(big);

    RadioEventMsgB reader;
    // One parse comes before the measurement, so the memory a record holds in normal use is
    // already part of the baseline.
    ASSERT_TRUE(reader.deserialize_json(text));
    // glibc's count of heap bytes in use. Blocks served by mmap are counted elsewhere, but a text
    // of about 20 kB is well below the default threshold for those.
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(reader.deserialize_json(text));
    const std::size_t after = mallinfo2().uordblks;
    // 500 kept copies would be 10 MB; one live document is about 20 kB.
    EXPECT_LT(after, before + 1'000'000);
}

class RadioEventDelivery : public ::testing::Test {
protected:
    // The mailboxes are global and outlive a test, so leftovers from an earlier one would spoil
    // the exact comparisons. The log is emptied too, because tests check that it is empty or count
    // its lines.
    void SetUp() override {
        for (auto* box : boxes()) bus::drain(*box);
        bus::drain(mailbox::log);
    }
    static std::vector<mailbox::mailbox*> boxes() {
        return {&mailbox::cat_events_ai, &mailbox::cat_events_sc, &mailbox::cat_events_modem,
                &mailbox::cat_events_stub};
    }
    // Takes the messages in the order they are delivered and leaves the box empty, so comparing
    // the result checks the content, the order and the number at once. A second call on the same
    // box would return nothing.
    static std::vector<std::string> take_all(mailbox::mailbox& box) {
        std::vector<std::string> out;
        while (!box.empty()) {
            std::string s;
            box.get(s);
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(RadioEventDelivery, AnEventReachesAllFourReadersAsTheSameText) {
    RadioEventMsgB first = radio::make_text_event(760, "Serial port failed");
    RadioEventMsgB second = radio::make_ptt_event(true);
    radio::deliver_cat_event(first);
    radio::deliver_cat_event(second);
    // Computed after the deliveries, which take the event by non-const reference.
    const std::vector<std::string> expected = {text_of(first), text_of(second)};
    for (auto* box : boxes()) EXPECT_EQ(take_all(*box), expected) << box->name();
    // A successful delivery leaves no trace in the log; only a failure writes there.
    EXPECT_TRUE(mailbox::log.empty());
}

TEST_F(RadioEventDelivery, AWarningReachesOnlyTheUserInterface) {
    RadioEventMsgB warn = radio::make_text_event(761, "Open Tuner Control serial device failed!");
    radio::deliver_cat_warning(warn);
    EXPECT_TRUE(mailbox::cat_events_ai.empty());
    EXPECT_TRUE(mailbox::cat_events_sc.empty());
    EXPECT_TRUE(mailbox::cat_events_modem.empty());
    // Comparing the complete list shows that the warning arrived once and not twice.
    EXPECT_EQ(take_all(mailbox::cat_events_stub), std::vector<std::string>{text_of(warn)});
}

TEST_F(RadioEventDelivery, AnEventThatCannotBeWrittenIsLoggedAndPostedNowhere) {
    bus::manual_clock clock;
    bus::scoped_clock use{clock};
    RadioEventMsgB bad =
        radio::make_channel_event("CH", "NET", "USB", std::numeric_limits<double>::quiet_NaN(), false);
    // serialize throws for this record, yet both calls return normally: the exception is caught
    // inside, and the caller learns of the loss only from the log.
    radio::deliver_cat_event(bad);
    radio::deliver_cat_warning(bad);
    for (auto* box : boxes()) EXPECT_TRUE(box->empty()) << box->name();

    const auto lines = take_all(mailbox::log);
    // A fatal check, because the lines below index into the vector; one line is expected from each
    // of the two calls.
    ASSERT_EQ(lines.size(), 2u);
    // The manual clock was never set, so this is its starting time. 22:13:20 is the UTC time of
    // day of 1'700'000'000 s, which lies 80000 s into its day: 22 hours are 79200 s, and the other
    // 800 s are 13 minutes and 20 seconds.
    EXPECT_THAT(lines[0],
                ::testing::StartsWith("[22:13:20.000] [ERROR] "
                                      "void RadioController::deliver_cat_event(RadioEventMsgB&):"));
    // The end of the line is the exception's own text, which names the member at fault, followed
    // by the newline that closes a log entry.
    EXPECT_THAT(lines[0], ::testing::EndsWith(" failed to serialize the RadioEventMsgB: "
                                              "the frequency is not a finite number\n"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr(
                              "[ERROR] void RadioController::deliver_cat_warning(RadioEventMsgB&):"));
}

}  // namespace
