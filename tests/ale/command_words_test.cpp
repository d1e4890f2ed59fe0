// Command words of MIL-STD-188-141B ALE: the builders' words and
// description lines, the decoders' values, activity lines and consumption
// of received words, and their round trip.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "ale/ale_message.h"
#include "ale/ale_word.h"
#include "ale/capabilities.h"
#include "ale/mil_std_188_141a_decoder.h"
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
using ::testing::Not;

namespace {

using namespace ale_loopback;

// The received words of a 141A message whose addresses have been decoded,
// heard on 7.102 MHz.
void open_141a_message(mil_std_188_141a_decoder& d, const std::vector<int>& words) {
    // The command decoders refuse to act in any other call mode, so this must be set before one is
    // called; DecodersActOnlyInA141aMessage checks that side.
    d.assembly_.call_mode = 1;
    d.assembly_.frequency = tag_hz;
    hear(d, words);
}

class AleCommandWords : public codec_test {
protected:
    // Words are added behind whatever the buffer still holds, so a test that loads repeatedly
    // depends on the previous decode having emptied it.
    void load(const std::vector<int>& words) { open_141a_message(dec, words); }
};

// REP is type 7 in the top three bits of the 24-bit word, 7 << 21 = 0xE00000. The argument is not
// masked and must fit in the lower 21 bits.
int rep(int bits) { return 0xE00000 | bits; }
// A word that belongs to no command. Placed behind one, it shows whether the decoder stopped at
// the right spot.
const int tis_abc = ale::make_word(ale::TIS, 'A', 'B', 'C');

TEST_F(AleCommandWords, BuildersAppendTheirWordsAndOneDescriptionLine) {
    // An LQA word is CMD and 'a', then from bit 13 down KA1 (1 bit), multipath (3), SINAD (5) and
    // BER (5). In 0xD87E83 the low 14 bits are 0x3E83: KA1 1, multipath 7, SINAD 20, BER 3. With
    // KA1 = 2 bit 13 is clear, giving 0xD85E83, and a BER of 40 is cut to 40 & 31 = 8.
    const struct {
        // Frequencies travel as decimal digits, one per nibble. For 14109550 Hz the second word
        // holds 14109 kHz as 0x014109, and the low byte of the command word holds the 100 Hz and
        // 10 Hz digits, 0x55. For 123456789 Hz that leaves 0x78 and 0x023456, so the leading 1 and
        // the final 9 are not sent.
        std::function<int(mil_std_188_141a_encoder&, std::deque<int>&)> build;
        // A location command carries the request flag in bit 13, airborne in bit 8, north in bit 7
        // and the latitude degrees in the low seven bits. Its DATA word has east in bit 20, then
        // longitude degrees (8 bits), longitude minutes (6) and latitude minutes (6). So 0x07A3DE
        // reads west, 122 degrees, 15 minutes, and 30 minutes of latitude.
        std::vector<int> words;
        // The line does not treat oversized values alike: a BER of 40 is shown as asked, but a
        // respond-and-wait TC of 200 appears as 8, the value left in its six bits (200 & 63).
        std::string text;
    } cases[] = {
        {[](auto& e, auto& w) { return e.encode_ale_lqa_word(3, 20, 1, w); }, {0xD87E83},
         "Sending LQA report BER 3 SINAD 20 KA1=1"},
        // Only bit 0 of KA1 counts; a BER of 40 is sent as 8; the line shows what was asked.
        {[](auto& e, auto& w) { return e.encode_ale_lqa_word(3, 20, 2, w); }, {0xD85E83},
         "Sending LQA report BER 3 SINAD 20 KA1=2"},
        {[](auto& e, auto& w) { return e.encode_ale_lqa_word(40, 0, 0, w); }, {0xD85C08},
         "Sending LQA report BER 40 SINAD 0 KA1=0"},
        {[](auto& e, auto& w) { return e.encode_ale_version_cmd(2, 5, w); }, {0xDDBB25},
         "Sending Version Request CMD comps: 2 formats: 5"},
        {[](auto& e, auto& w) { return e.encode_ale_version_cmd(0xF, 0x1F, w); }, {0xDDBB7F},
         "Sending Version Request CMD comps: f formats: 1f"},
        {[](auto& e, auto& w) { return e.encode_ale_caps_request(w); }, {0xDDB1F1},
         "Sending Capabilities Request CMD"},
        {[](auto& e, auto& w) { return e.encode_ale_resp_and_wait_cmd(0x2A, w); }, {0xDD392A},
         "Sending Respond And Wait CMD, TC=2a"},
        {[](auto& e, auto& w) { return e.encode_ale_resp_and_wait_cmd(200, w); }, {0xDD3908},
         "Sending Respond And Wait CMD, TC=8"},
        {[](auto& e, auto& w) { return e.encode_ale_meetme_cmd(-7102000, 127, w); }, {0xDD36FF, 0xF07102},
         "Sending Meet-me CMD, TC=7f FO=7102000"},
        {[](auto& e, auto& w) { return e.encode_ale_meetme_cmd(14109550, 5, w); }, {0xDD3685, 0x014109},
         "Sending Meet-me CMD, TC=5 FO=14109550"},
        {[](auto& e, auto& w) { return e.encode_ale_freq_select_cmd(7102000, w); }, {0xD98000, 0x007102},
         "Sending Frequency Select CMD, F=7102000"},
        {[](auto& e, auto& w) { return e.encode_ale_freq_select_cmd(14109550, w); }, {0xD98055, 0x014109},
         "Sending Frequency Select CMD, F=14109550"},
        {[](auto& e, auto& w) { return e.encode_ale_freq_select_cmd(123456789, w); }, {0xD98078, 0x023456},
         "Sending Frequency Select CMD, F=123456789"},
        {[](auto& e, auto& w) { return e.encode_ale_one_minute_location_cmd(37.5, -122.25, true, false, w); },
         {0xDB24A5, 0x07A3DE},
         "Sending 1-minute Location CMD, Req=1 Airborne=0 Lat=37,30 N=1 Lon=122,15 E=0"},
        {[](auto& e, auto& w) { return e.encode_ale_one_minute_location_cmd(-33.8688, 151.2093, false, true, w); },
         {0xDB0521, 0x197334},
         "Sending 1-minute Location CMD, Req=0 Airborne=1 Lat=33,52 N=0 Lon=151,12 E=1"},
        {[](auto& e, auto& w) { return e.encode_ale_one_minute_location_cmd(0.5, -0.5, false, false, w); },
         {0xDB0480, 0x00079E},
         "Sending 1-minute Location CMD, Req=0 Airborne=0 Lat=0,30 N=1 Lon=0,30 E=0"},
        {[](auto& e, auto& w) { return e.encode_ale_one_minute_location_cmd(-90.0, 180.0, false, false, w); },
         {0xDB045A, 0x1B4000},
         "Sending 1-minute Location CMD, Req=0 Airborne=0 Lat=90,0 N=0 Lon=180,0 E=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh encoder per row keeps tx_texts down to the one line of this builder.
        mil_std_188_141a_encoder e;
        std::deque<int> words{0x123456};  // the call built so far stays in front
        EXPECT_EQ(c.build(e, words), 0);
        std::vector<int> expected{0x123456};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_THAT(words, ElementsAreArray(expected));
        EXPECT_THAT(e.tx_texts, ElementsAre(tx_ale + c.text));
        // Builders only add to the caller's queue; nothing may reach the encoder's own tx_words
        // yet.
        EXPECT_THAT(e.tx_words, IsEmpty());
    }
}

TEST_F(AleCommandWords, FrequencySelectRefusesZeroAndNegativeFrequencies) {
    // The smallest int is included because its negation does not fit in an int, so the refusal
    // must not depend on taking the absolute value first.
    for (const int hz : {0, -5, std::numeric_limits<int>::min()}) {
        mil_std_188_141a_encoder e;
        std::deque<int> words{0x123456};
        EXPECT_EQ(e.encode_ale_freq_select_cmd(hz, words), -1);
        // A refusal adds no word, not even the command word, so the call built so far can still be
        // used. The operator does get a text that names the rejected value.
        EXPECT_THAT(words, ElementsAre(0x123456));
        EXPECT_THAT(e.tx_texts, ElementsAre(tx_ale + "Error encoding frequency designator, must be > 0! frequency =" +
                                            std::to_string(hz)));
    }
}

TEST_F(AleCommandWords, LocationRefusesCoordinatesThatAreNotAPlace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        double lat, lon;
        // Matched as a part of the line, because only the first out-of-range row spells out the
        // coordinates that follow the message.
        const char* text;
    };
    // The finite check comes before the range check: infinity is also out of range, yet its rows
    // expect the "finite" message. The limits themselves are allowed, as the builder row with -90
    // and 180 shows, so -90.0001 is the nearest refusal here.
    const row rows[] = {
        {nan, 0.0, "Error encoding location, coordinates must be finite!"},
        {0.0, -inf, "Error encoding location, coordinates must be finite!"},
        {inf, nan, "Error encoding location, coordinates must be finite!"},
        // A GPS fix out of range would go on the air masked to the fields.
        {100.67, 11.5, "Error encoding location, coordinates out of range! lat=100.6700 lon=11.5000"},
        {-90.0001, 0.0, "Error encoding location, coordinates out of range!"},
        {0.0, 180.5, "Error encoding location, coordinates out of range!"},
        {1e300, -1e300, "Error encoding location, coordinates out of range!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        mil_std_188_141a_encoder e;
        std::deque<int> words;
        EXPECT_EQ(e.encode_ale_one_minute_location_cmd(r.lat, r.lon, true, true, words), -1);
        EXPECT_THAT(words, IsEmpty());
        ASSERT_EQ(e.tx_texts.size(), 1u);
        EXPECT_THAT(e.tx_texts[0], HasSubstr(r.text));
    }
}

TEST_F(AleCommandWords, CapabilitiesResponseRoundTrip) {
    capabilities sent;
    sent.address = "K1ABC";
    sent.scan_rate = 10;
    sent.chans_scanned = 20;
    sent.max_tune_time = 30;
    sent.lp_time = 0;
    sent.ale_protos = 122;
    sent.alqa = 0;
    sent.orderwire = 240;
    sent.sched = 8704;
    sent.turnaround_time = 99;  // stays at home
    std::deque<int> words;
    bus::set_debug_enabled(true);
    EXPECT_EQ(enc.encode_ale_caps_response(sent, words), 0);
    // The response is a CMD word followed by DATA, REP, DATA, REP. Word 2 packs scan rate,
    // channels and tune time as 0x0A, 0x14, 0x1E. Word 3 holds lp_time (6 bits), ale_protos (7)
    // and alqa (8), so 122 shows as 0x7A in the middle. Word 4 has orderwire in bits 20 to 13,
    // where 240 << 13 = 0x1E0000, and word 5 is the 21-bit sched, 8704 = 0x2200.
    EXPECT_THAT(words, ElementsAre(0xDDB1F2, 0x0A141E, 0xE07A00, 0x1E0000, 0xE02200));
    EXPECT_THAT(enc.tx_texts, ElementsAre(tx_ale + "Sending Capabilities Response CMD"));
    const auto lines = log_lines();
    // One line lists the values and five more show one word each, so index 1 is the command word
    // and index 5 the last word.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_THAT(lines[0], EndsWith("building CAPS response with:\nscan_rate=10\nchans_scanned=20\n"
                                   "max_tune_time=30\nlp_time=0\nale_protos=122\nalqa=0\norderwire=240\n"
                                   "sched=8704\n"));
    EXPECT_THAT(lines[1], EndsWith(" 0xddb1f2\n"));
    EXPECT_THAT(lines[5], EndsWith(" 0xe02200\n"));
    bus::set_debug_enabled(false);

    // The values the response does not carry and the address stay as they were.
    load({words.begin(), words.end()});
    // The word behind the response must survive, which shows that the decoder takes exactly five
    // words.
    dec.rx_word_buffer_.push_back(entry(tis_abc));
    // These three are preset because the response has no room for them; a decoder that replaced
    // the whole structure would wipe them out.
    dec.assembly_.caps.address = "KEEP";
    dec.assembly_.caps.polling = 5;
    dec.assembly_.caps.timestamp = 77;
    EXPECT_TRUE(dec.decode_ale_caps_cmd());
    EXPECT_TRUE(dec.assembly_.caps_valid);
    EXPECT_FALSE(dec.assembly_.caps_query);
    capabilities expected = sent;
    expected.address = "KEEP";
    // The 99 set on the sending side is not in the words, so the receiver keeps its own 0.
    expected.turnaround_time = 0;
    expected.polling = 5;
    expected.timestamp = 77;
    // Comparing the whole structure also catches a decoder that writes to a field it should leave
    // alone.
    EXPECT_EQ(dec.assembly_.caps, expected);
    EXPECT_THAT(words_left(dec), ElementsAre(tis_abc));
    EXPECT_THAT(dec.rx_texts, IsEmpty());  // a response has no activity line
}

TEST_F(AleCommandWords, CapabilitiesResponseKeepsEveryFieldWidth) {
    // The fixed seed makes a failure repeatable. The values use the full width of an int, negative
    // ones included, so nearly every field arrives too large and the encoder has to mask it before
    // packing.
    std::mt19937 rng(23);
    for (int i = 0; i < 300; ++i) {
        capabilities sent;
        sent.scan_rate = static_cast<int>(rng());
        sent.chans_scanned = static_cast<int>(rng());
        sent.max_tune_time = static_cast<int>(rng());
        sent.lp_time = static_cast<int>(rng());
        sent.ale_protos = static_cast<int>(rng());
        sent.alqa = static_cast<int>(rng());
        sent.orderwire = static_cast<int>(rng());
        sent.sched = static_cast<int>(rng());
        std::deque<int> words;
        enc.encode_ale_caps_response(sent, words);
        // Each round overwrites the eight values of the round before, and the successful decode
        // has to take its five words, or the next load would queue behind leftovers.
        load({words.begin(), words.end()});
        ASSERT_TRUE(dec.decode_ale_caps_cmd());
        const capabilities& got = dec.assembly_.caps;
        // Each mask is the width of a field on the air. The first three fill one word, 5 + 8 + 8 =
        // 21 bits, and the next three another, 6 + 7 + 8 = 21. A missing mask in the encoder would
        // spill into the neighbouring field and show up there.
        EXPECT_EQ(got.scan_rate, sent.scan_rate & 0x1F);
        EXPECT_EQ(got.chans_scanned, sent.chans_scanned & 0xFF);
        EXPECT_EQ(got.max_tune_time, sent.max_tune_time & 0xFF);
        EXPECT_EQ(got.lp_time, sent.lp_time & 0x3F);
        EXPECT_EQ(got.ale_protos, sent.ale_protos & 0x7F);
        EXPECT_EQ(got.alqa, sent.alqa & 0xFF);
        EXPECT_EQ(got.orderwire, sent.orderwire & 0xFF);
        EXPECT_EQ(got.sched, sent.sched & 0x1FFFFF);
    }
}

TEST_F(AleCommandWords, DecodersStoreTheirValuesAndOneActivityLine) {
    const struct {
        std::vector<int> words;
        std::function<bool(mil_std_188_141a_decoder&)> decode;
        // Looks at the stored values only. The text is compared separately, since some commands
        // show values that they do not store.
        std::function<void(const ale_message&)> check;
        std::string text;
    } cases[] = {
        {{0xD87E83}, [](auto& d) { return d.decode_ale_lqa_word(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.lqa_valid);
             EXPECT_EQ(m.lqa_ber, 3);
             EXPECT_EQ(m.lqa_sinad, 20);
             EXPECT_EQ(m.lqa_ka1, 1);
             // The word carries multipath 7, as the text shows, while the field stays at the 15 it
             // had before.
             EXPECT_EQ(m.lqa_mp, 15);  // multipath is only shown
         },
         "Received LQA Report: BER 3 SINAD 20 KA1=1 MP=7"},
        {{0xD98000, 0x007102}, [](auto& d) { return d.decode_ale_freq_select_cmd(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.freq_select_valid);
             // The digits are put back by place value: 0x007102 is 7102 kHz and the low byte of
             // the command word adds 100 Hz and 10 Hz steps. With every nibble at 0xF the sum is
             // 15 * 11111 kHz + 1650 Hz = 166,666,650 Hz, the largest result possible.
             EXPECT_EQ(m.freq_select_hz, 7102000);
         },
         "Received frequency select CMD: 7102000"},
        {{0xD98055, 0x014109}, [](auto& d) { return d.decode_ale_freq_select_cmd(); },
         [](const ale_message& m) { EXPECT_EQ(m.freq_select_hz, 14109550); },
         "Received frequency select CMD: 14109550"},
        // 123,456,789 Hz as sent: the 100 MHz and 1 Hz digits are gone.
        {{0xD98078, 0x023456}, [](auto& d) { return d.decode_ale_freq_select_cmd(); },
         [](const ale_message& m) { EXPECT_EQ(m.freq_select_hz, 23456780); },
         "Received frequency select CMD: 23456780"},
        // A nibble 0xF in the 1 kHz place adds 15 kHz; nothing is rejected.
        {{0xD980FF, 0x0FFFFF}, [](auto& d) { return d.decode_ale_freq_select_cmd(); },
         [](const ale_message& m) { EXPECT_EQ(m.freq_select_hz, 166666650); },
         "Received frequency select CMD: 166666650"},
        {{0xDB24A5, 0x07A3DE}, [](auto& d) { return d.decode_ale_one_minute_location_cmd(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.location_valid);
             // Whole minutes are divided by 60 and the hemisphere bit gives the sign: 37 + 30/60 =
             // 37.5 north, and 122 + 15/60 = 122.25 west becomes -122.25. The text shows the sign
             // and also the bit, 1 for north or east.
             EXPECT_FLOAT_EQ(m.latitude, 37.5f);
             EXPECT_FLOAT_EQ(m.longitude, -122.25f);
             EXPECT_TRUE(m.location_req);
             EXPECT_FALSE(m.location_abn);
         },
         "Received location report CMD: 37.5000 1 -122.2500 0 ABN: 0 REQ: 1"},
        {{0xDB0521, 0x197334}, [](auto& d) { return d.decode_ale_one_minute_location_cmd(); },
         [](const ale_message& m) {
             // 0.8688 degrees is 52.1 minutes and is sent as 52, so 33 + 52/60 = 33.8667 comes
             // back. The longitude loses its fraction the same way, 12.6 minutes becoming 12.
             EXPECT_NEAR(m.latitude, -33.8667, 1e-4);  // minutes were truncated
             EXPECT_NEAR(m.longitude, 151.2, 1e-4);
             EXPECT_FALSE(m.location_req);
             EXPECT_TRUE(m.location_abn);
         },
         "Received location report CMD: -33.8667 0 151.2000 1 ABN: 1 REQ: 0"},
        {{0xDB0480, 0x00079E}, [](auto& d) { return d.decode_ale_one_minute_location_cmd(); },
         [](const ale_message& m) {
             EXPECT_FLOAT_EQ(m.latitude, 0.5f);
             EXPECT_FLOAT_EQ(m.longitude, -0.5f);
         },
         "Received location report CMD: 0.5000 1 -0.5000 0 ABN: 0 REQ: 0"},
        {{ale::make_word(ale::CMD, 'v', 's', 0x25)}, [](auto& d) { return d.decode_ale_version_cmd(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.version_valid);
             // The last character holds components in its upper three bits and formats in its
             // lower four: 0x25 is 37 in the text and splits into 2 and 5. Both "vs" and the "vv"
             // that the encoder sends are accepted as version commands.
             EXPECT_EQ(m.version_comps, 2);
             EXPECT_EQ(m.version_formats, 5);
         },
         "Received Version CMD: 37 COMPS: 2 FORMATS: 5"},
        // The version request as our own transmitter sends it; the fields do
        // not bleed into each other.
        {{0xDDBB7E}, [](auto& d) { return d.decode_ale_version_cmd(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.version_valid);
             EXPECT_EQ(m.version_comps, 7);
             EXPECT_EQ(m.version_formats, 0xE);
         },
         "Received Version CMD: 126 COMPS: 7 FORMATS: e"},
        {{0xDDB1F1}, [](auto& d) { return d.decode_ale_caps_cmd(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.caps_query);
             EXPECT_FALSE(m.caps_valid);
         },
         "Received Capabilities query"},
        {{0xDD392A}, [](auto& d) { return d.decode_ale_sched_word(); },
         [](const ale_message& m) {
             EXPECT_TRUE(m.resp_wait_valid);
             EXPECT_EQ(m.resp_wait_tc, 0x2A);
         },
         "Received Respond And Wait CMD: TC=2a"},
        {{ale::make_word(ale::CMD, 't', 'w', 30)}, [](auto& d) { return d.decode_ale_sched_word(); },
         [](const ale_message& m) { EXPECT_EQ(m.sched_ts_width, 0); },  // only shown
         "Received Schedule TS width: 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Old lines are removed first, so the log check at the end cannot be met by a line from an
        // earlier row.
        bus::drain(mailbox::log);
        bus::set_debug_enabled(true);
        mil_std_188_141a_decoder d;
        open_141a_message(d, c.words);
        hear(d, {tis_abc});
        EXPECT_TRUE(c.decode(d));
        c.check(d.assembly_);
        ASSERT_EQ(d.rx_word_buffer_.size(), 1u);  // exactly the command's words were taken
        // Only the last activity line is compared, so lines issued earlier by the same decoder
        // object do not matter here.
        EXPECT_EQ(d.rx_texts.back(), rx_ale + c.text);
        EXPECT_THAT(log_lines(), Contains(AllOf(HasSubstr("] [DEBUG] bool mil_std_188_141a_decoder::decode_ale_"),
                                                EndsWith(rx_ale + c.text + "\n"))));
    }
}

TEST_F(AleCommandWords, MeetMeIsOnlyShown) {
    bus::set_debug_enabled(true);
    // At a time (TC 5) with its DATA frequency word; on a date (TC 127) with
    // the date word and a REP frequency word.
    load({0xDD3685, 0x007102, 0xDD36FF, 0x012345, rep(0x07102), tis_abc});
    // A TC of 127 marks a date, and other values are a time. The time form takes two words,
    // command and DATA frequency. The date form takes three, because the date fills the DATA word
    // and the frequency moves on to a REP word.
    EXPECT_TRUE(dec.decode_ale_sched_word());
    EXPECT_TRUE(dec.decode_ale_sched_word());
    EXPECT_THAT(words_left(dec), ElementsAre(tis_abc));
    // The frequency is printed in hexadecimal here, unlike in the frequency select command:
    // 0x6C5E30 is 7102000 Hz.
    EXPECT_THAT(dec.rx_texts, ElementsAre(rx_ale + "Received Meet-Me at TIME CMD: 5",
                                          rx_ale + "Received frequency select CMD: 6c5e30",
                                          rx_ale + "Received Meet-Me on DATE CMD: 12345",
                                          rx_ale + "Received frequency select CMD: 6c5e30"));
    // Neither the time and date flags nor the frequency select result may change, even though the
    // text uses the frequency select wording.
    EXPECT_FALSE(dec.assembly_.meetme_time_flag);
    EXPECT_FALSE(dec.assembly_.meetme_date_flag);
    EXPECT_FALSE(dec.assembly_.freq_select_valid);
    const auto lines = log_lines();
    EXPECT_THAT(lines, Contains(HasSubstr("bool mil_std_188_141a_decoder::decode_ale_meetme_cmd():")));
}

// Which words a decoder takes when the command is wrong or cut short.
TEST_F(AleCommandWords, IncompleteAndUnknownCommandsTakeOnlyTheirWords) {
    const int caps_r = 0xDDB1F2;
    const struct {
        const char* what;
        std::vector<int> words;
        std::function<bool(mil_std_188_141a_decoder&)> decode;
        // True means that the command was taken, not that it was understood: an unknown schedule
        // command is removed and reported as true, while the version and capabilities decoders
        // return false and leave an unknown word for others.
        bool result;
        // A false result can still use up words. Frequency select and location remove the command
        // before they look at the next word, so only the wrongly typed word remains. A
        // capabilities response shorter than four words stays untouched; with four it is taken
        // whole and then fails for want of the fifth.
        std::vector<int> left;
        // Rows that leave this out expect no activity line. The meet-me row cut off after its
        // command expects one, because the time is shown before the missing frequency word is
        // noticed.
        std::size_t texts = 0;  // activity lines
    } cases[] = {
        {"unknown schedule command is taken", {ale::make_word(ale::CMD, 't', 'x', 1), tis_abc},
         [](auto& d) { return d.decode_ale_sched_word(); }, true, {tis_abc}},
        {"respond-and-wait takes only its own word", {0xDD3901, tis_abc},
         [](auto& d) { return d.decode_ale_sched_word(); }, true, {tis_abc}, 1},
        {"meet-me at time followed by REP keeps the REP", {0xDD3685, rep(0x07102)},
         [](auto& d) { return d.decode_ale_sched_word(); }, true, {rep(0x07102)}, 1},
        {"meet-me at time at the end", {0xDD3685}, [](auto& d) { return d.decode_ale_sched_word(); }, false, {}, 1},
        {"meet-me on date with a wrongly typed date word", {0xDD36FF, tis_abc},
         [](auto& d) { return d.decode_ale_sched_word(); }, false, {tis_abc}},
        {"frequency select with a REP word", {0xD98000, rep(0x07102)},
         [](auto& d) { return d.decode_ale_freq_select_cmd(); }, false, {rep(0x07102)}},
        {"frequency select at the end", {0xD98000}, [](auto& d) { return d.decode_ale_freq_select_cmd(); },
         false, {}},
        {"location with a REP word", {0xDB24A5, rep(0x07A3DE)},
         [](auto& d) { return d.decode_ale_one_minute_location_cmd(); }, false, {rep(0x07A3DE)}},
        {"location at the end", {0xDB24A5}, [](auto& d) { return d.decode_ale_one_minute_location_cmd(); },
         false, {}},
        {"capabilities decoder on a version word", {0xDDBB25}, [](auto& d) { return d.decode_ale_caps_cmd(); },
         false, {0xDDBB25}},
        {"version decoder on a capabilities query", {0xDDB1F1}, [](auto& d) { return d.decode_ale_version_cmd(); },
         false, {0xDDB1F1}},
        {"unknown capabilities command", {ale::make_word(ale::CMD, 'v', 'c', 'x')},
         [](auto& d) { return d.decode_ale_caps_cmd(); }, false, {ale::make_word(ale::CMD, 'v', 'c', 'x')}},
        {"capabilities response of three words", {caps_r, 0x0A141E, 0xE07A00},
         [](auto& d) { return d.decode_ale_caps_cmd(); }, false, {caps_r, 0x0A141E, 0xE07A00}},
        {"capabilities response of four words", {caps_r, 0x0A141E, 0xE07A00, 0x1E0000},
         [](auto& d) { return d.decode_ale_caps_cmd(); }, false, {}},
        {"capabilities response with DATA as word 3", {caps_r, 0x0A141E, 0x007A00, 0x1E0000, 0xE02200},
         [](auto& d) { return d.decode_ale_caps_cmd(); }, false, {0x007A00, 0x1E0000, 0xE02200}},
        {"LQA decoder on a TO word", {ale::make_word(ale::TO, 'a', 'B', 'C')},
         [](auto& d) { return d.decode_ale_lqa_word(); }, false, {ale::make_word(ale::TO, 'a', 'B', 'C')}},
        {"LQA decoder on another command", {0xD98000, 0x007102}, [](auto& d) { return d.decode_ale_lqa_word(); },
         false, {0xD98000, 0x007102}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mil_std_188_141a_decoder d;
        d.assembly_.call_mode = 1;
        hear(d, c.words);
        EXPECT_EQ(c.decode(d), c.result);
        EXPECT_THAT(words_left(d), ElementsAreArray(c.left));
        // After a failure no result may be marked valid, including those of other commands,
        // because readers of the message go by these flags.
        if (!c.result) {
            EXPECT_FALSE(d.assembly_.freq_select_valid);
            EXPECT_FALSE(d.assembly_.location_valid);
            EXPECT_FALSE(d.assembly_.caps_valid);
            EXPECT_FALSE(d.assembly_.version_valid);
            EXPECT_FALSE(d.assembly_.lqa_valid);
        }
        EXPECT_EQ(d.rx_texts.size(), c.texts);
    }
}

TEST_F(AleCommandWords, CapabilitiesResponseWithAWrongWordTypeWarnsAndStaysInvalid) {
    load({0xDDB1F2, 0x0A141E, 0x007A00, 0x1E0000, 0xE02200});
    EXPECT_FALSE(dec.decode_ale_caps_cmd());
    // Word 2's values are already kept.
    EXPECT_EQ(dec.assembly_.caps.scan_rate, 10);
    EXPECT_EQ(dec.assembly_.caps.chans_scanned, 20);
    EXPECT_EQ(dec.assembly_.caps.max_tune_time, 30);
    EXPECT_EQ(dec.assembly_.caps.ale_protos, 0);
    EXPECT_FALSE(dec.assembly_.caps_valid);
    // Logged whatever the debug flag says.
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("] [WARNING] bool mil_std_188_141a_decoder::decode_ale_caps_cmd():"));
    // The numbers are word types: 0 is the DATA word that arrived and 7 the REP that belongs in
    // third place.
    EXPECT_THAT(lines[0], EndsWith(" unexpected word type, got 0 expecting 7\n"));

    mil_std_188_141a_decoder date;
    date.assembly_.call_mode = 1;
    // The date form of meet-me must be followed by a DATA word. The TIS word in its place causes
    // the other warning, which names no types.
    date.rx_word_buffer_ = {entry(0xDD36FF), entry(tis_abc)};
    EXPECT_FALSE(date.decode_ale_sched_word());
    EXPECT_THAT(log_lines(), ElementsAre(AllOf(HasSubstr("[WARNING]"), EndsWith(" unexpected word type\n"))));
}

TEST_F(AleCommandWords, DebugLinesOfUnhandledAndShortCommands) {
    bus::set_debug_enabled(true);
    load({ale::make_word(ale::CMD, 'v', 'x', 0x25)});
    // Neither decoder takes a "vx" word, so the same word can be offered to both and each reports
    // it as unhandled.
    EXPECT_FALSE(dec.decode_ale_version_cmd());
    EXPECT_FALSE(dec.decode_ale_caps_cmd());
    EXPECT_THAT(log_texts(), ElementsAre("received unhandled Version command: x", "C1=v",
                                         "received unhandled Version command: x"));

    // A received control character is escaped in the line.
    dec.rx_word_buffer_ = {entry(ale::make_word(ale::CMD, 't', '\n', 0))};
    EXPECT_TRUE(dec.decode_ale_sched_word());
    EXPECT_THAT(log_lines(), ElementsAre(EndsWith("received unhandled Schedule command: \\x0A\n")));

    // Three of the five words are present, so the decoder gives up before it removes anything.
    dec.rx_word_buffer_ = {entry(0xDDB1F2), entry(0x0A141E), entry(0xE07A00)};
    EXPECT_FALSE(dec.decode_ale_caps_cmd());
    EXPECT_THAT(log_lines(), Contains(EndsWith("not enough words left in buffer for this command, abort!\n")));
    // Assigning the buffer replaces what the refused response left behind; otherwise that command
    // would still be at the front.
    dec.rx_word_buffer_ = {entry(0xD98000)};
    EXPECT_FALSE(dec.decode_ale_freq_select_cmd());
    EXPECT_THAT(log_lines(), ElementsAre(EndsWith("unexpected empty buffer!!\n")));

    // Nothing at all with the flag off.
    bus::set_debug_enabled(false);
    // The same kinds of failure as above, repeated to show that these messages, unlike the word
    // type warnings, depend on the debug flag.
    dec.rx_word_buffer_ = {entry(0xDDBB25)};
    dec.decode_ale_version_cmd();
    dec.decode_ale_caps_cmd();
    dec.rx_word_buffer_ = {entry(0xD98000)};
    dec.decode_ale_freq_select_cmd();
    EXPECT_THAT(log_lines(), IsEmpty());
}

TEST_F(AleCommandWords, DecodersActOnlyInA141aMessage) {
    const std::vector<int> commands{0xD87E83, 0xD98000, 0xDB24A5, 0xDD392A, 0xDDB1F1,
                                    ale::make_word(ale::CMD, 'v', 's', 1)};
    for (const int mode : {0, 2}) {
        for (const int w : commands) {
            mil_std_188_141a_decoder d;
            d.assembly_.call_mode = mode;
            // The DATA word is there so that the two-word commands would be complete; the call
            // mode is then the only reason to refuse them.
            d.rx_word_buffer_ = {entry(w), entry(0x007102)};
            // The chain stops at the first true, so a false overall result means that all six
            // decoders were asked and all refused.
            EXPECT_FALSE(d.decode_ale_lqa_word() || d.decode_ale_freq_select_cmd() ||
                         d.decode_ale_one_minute_location_cmd() || d.decode_ale_sched_word() ||
                         d.decode_ale_version_cmd() || d.decode_ale_caps_cmd());
            EXPECT_EQ(d.rx_word_buffer_.size(), 2u);
        }
    }
    // An empty buffer in a 141A message.
    load({});
    EXPECT_FALSE(dec.decode_ale_lqa_word() || dec.decode_ale_freq_select_cmd() ||
                 dec.decode_ale_one_minute_location_cmd() || dec.decode_ale_sched_word() ||
                 dec.decode_ale_version_cmd() || dec.decode_ale_caps_cmd());
}

TEST_F(AleCommandWords, ALostWordEndsTheCommandsWords) {
    // The demodulator's marker for a late word is no DATA word.
    const struct {
        // Whole buffer entries rather than 24-bit words, because the marker is an entry of its own
        // and does not come from a word with a frequency tag.
        std::vector<std::uint64_t> entries;
        std::function<bool(mil_std_188_141a_decoder&)> decode;
        // The marker acts like the end of the buffer. As the third entry it leaves only two usable
        // words, so the response is refused and all five entries stay. As the fifth entry it
        // follows four good words, which are taken before the decoder stops at it.
        std::size_t left;
    } cases[] = {
        {{entry(0xD98000), ale::lost_word_marker}, [](auto& d) { return d.decode_ale_freq_select_cmd(); }, 1},
        {{entry(0xDB24A5), ale::lost_word_marker}, [](auto& d) { return d.decode_ale_one_minute_location_cmd(); },
         1},
        {{entry(0xDDB1F2), entry(0x0A141E), ale::lost_word_marker, entry(0x1E0000), entry(0xE02200)},
         [](auto& d) { return d.decode_ale_caps_cmd(); }, 5},
        {{entry(0xDDB1F2), entry(0x0A141E), entry(0xE07A00), entry(0x1E0000), ale::lost_word_marker},
         [](auto& d) { return d.decode_ale_caps_cmd(); }, 1},
    };
    for (const auto& c : cases) {
        mil_std_188_141a_decoder d;
        d.assembly_.call_mode = 1;
        d.rx_word_buffer_.assign(c.entries.begin(), c.entries.end());
        EXPECT_FALSE(c.decode(d));
        EXPECT_EQ(d.rx_word_buffer_.size(), c.left);
        // The marker itself must stay, so it is left to the caller to drop it.
        EXPECT_EQ(d.rx_word_buffer_.back(), c.entries.back());
        EXPECT_FALSE(d.assembly_.freq_select_valid || d.assembly_.location_valid || d.assembly_.caps_valid);
    }
}

TEST_F(AleCommandWords, LocationAndFrequencyRoundTripOverTheirRanges) {
    std::mt19937 rng(141);
    std::uniform_real_distribution<double> lat_dist(-90.0, 90.0);
    std::uniform_real_distribution<double> lon_dist(-180.0, 180.0);
    // The upper limit is 99,999,999 Hz because the 100 MHz digit has no place in the words and
    // would not come back.
    std::uniform_int_distribution<int> hz_dist(1, 99'999'999);
    for (int i = 0; i < 500; ++i) {
        const double lat = lat_dist(rng);
        const double lon = lon_dist(rng);
        const int hz = hz_dist(rng);
        std::deque<int> words;
        // The two low bits of the counter run through the four combinations of request and
        // airborne.
        enc.encode_ale_one_minute_location_cmd(lat, lon, i & 1, i & 2, words);
        enc.encode_ale_freq_select_cmd(hz, words);
        load({words.begin(), words.end()});
        auto& d = dec;
        // A decoder looks only at the front of the buffer, so the commands must be decoded in the
        // order in which they were built.
        ASSERT_TRUE(d.decode_ale_one_minute_location_cmd());
        ASSERT_TRUE(d.decode_ale_freq_select_cmd());
        // Within one arc minute, towards zero, same hemisphere.
        EXPECT_LE(std::fabs(d.assembly_.latitude), std::fabs(lat) + 1e-4);
        // Dropping the fraction of a minute loses less than 1/60 degree. The extra 1e-4 allows for
        // the rounding of the stored value.
        EXPECT_GT(std::fabs(d.assembly_.latitude), std::fabs(lat) - 1.0 / 60 - 1e-4);
        EXPECT_LE(std::fabs(d.assembly_.longitude), std::fabs(lon) + 1e-4);
        EXPECT_GT(std::fabs(d.assembly_.longitude), std::fabs(lon) - 1.0 / 60 - 1e-4);
        // The sign bit is compared instead of testing for less than zero, because a position less
        // than one minute south or west decodes to zero and must come back as -0.0.
        EXPECT_EQ(std::signbit(d.assembly_.latitude), lat < 0);
        EXPECT_EQ(std::signbit(d.assembly_.longitude), lon < 0);
        EXPECT_EQ(d.assembly_.location_req, (i & 1) != 0);
        EXPECT_EQ(d.assembly_.location_abn, (i & 2) != 0);
        // The 1 Hz digit is not sent, so 14109559 would return as 14109550 and anything below 10
        // Hz as 0.
        EXPECT_EQ(d.assembly_.freq_select_hz, hz / 10 * 10);
    }
}

TEST_F(AleCommandWords, TextsDoNotFollowTheLocale) {
    // German formatting would write 37,5000 and may group digits as 14.109.550. The assertion ends
    // the test before the C++ locale is touched if the system lacks this one.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 locale not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    std::deque<int> words;
    enc.encode_ale_freq_select_cmd(14109550, words);
    enc.encode_ale_one_minute_location_cmd(37.5, -122.25, true, false, words);
    load({words.begin(), words.end()});
    dec.decode_ale_freq_select_cmd();
    dec.decode_ale_one_minute_location_cmd();
    // The locale belongs to the whole process, so both settings are put back before the
    // comparisons and do not carry over into other tests.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    EXPECT_THAT(enc.tx_texts, ElementsAre(tx_ale + "Sending Frequency Select CMD, F=14109550",
                                          tx_ale + "Sending 1-minute Location CMD, Req=1 Airborne=0 Lat=37,30 N=1 "
                                               "Lon=122,15 E=0"));
    EXPECT_THAT(dec.rx_texts, ElementsAre(rx_ale + "Received frequency select CMD: 14109550",
                                          rx_ale + "Received location report CMD: 37.5000 1 -122.2500 0 "
                                                   "ABN: 0 REQ: 1"));
}

// Random words in random buffers, offered as the message assembly does:
// nothing crashes, a decoder that says true has taken at least one word, the
// loop always ends, and the values stay inside their fields.
TEST_F(AleCommandWords, RandomWordsNeverBreakTheDecoders) {
    bus::set_debug_enabled(true);
    std::mt19937 rng(2023);
    // The first five letters open commands that the decoders know; 'x' is one that none of them
    // handles. The second and third lists work the same way, and 127 is the meet-me TC that asks
    // for a date.
    const char firsts[] = {'a', 'f', 'l', 't', 'v', 'x'};
    const char seconds[] = {'c', 's', 'v', 'w', 'm', 'r', 'x'};
    const char thirds[] = {'q', 'r', 'x', 127};
    const auto random_word = [&]() -> std::uint64_t {
        // One word in five is a lost-word marker, one is close to a valid command, and one has a
        // plausible first letter with random characters behind it. The remaining two are random
        // 24-bit words under a random tag, which also supply DATA and REP words.
        switch (rng() % 5) {
        case 0:
            return ale::lost_word_marker;
        case 1:
            return entry(ale::make_word(ale::CMD, firsts[rng() % 6], seconds[rng() % 7], thirds[rng() % 4]));
        case 2:
            return entry(ale::make_word(ale::CMD, firsts[rng() % 6], static_cast<char>(rng()),
                                        static_cast<char>(rng())));
        default:
            return static_cast<std::uint64_t>(rng()) << 32 | (rng() & 0xFFFFFF);
        }
    };
    const std::vector<std::function<bool(mil_std_188_141a_decoder&)>> decoders{
        [](auto& d) { return d.decode_ale_lqa_word(); },
        [](auto& d) { return d.decode_ale_freq_select_cmd(); },
        [](auto& d) { return d.decode_ale_one_minute_location_cmd(); },
        [](auto& d) { return d.decode_ale_sched_word(); },
        [](auto& d) { return d.decode_ale_version_cmd(); },
        [](auto& d) { return d.decode_ale_caps_cmd(); },
    };
    int recognised = 0;
    // One decoder serves all trials. The loop below runs until its buffer is empty, so each trial
    // starts without old words.
    mil_std_188_141a_decoder d;
    for (int trial = 0; trial < 3000; ++trial) {
        bus::drain(mailbox::log);
        // A new message clears the values and flags, so the range checks see only what this trial
        // decoded.
        d.assembly_ = ale_message{};
        d.rx_texts.clear();
        d.assembly_.call_mode = 1;
        d.assembly_.frequency = tag_hz;
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) d.rx_word_buffer_.push_back(random_word());
        // The message assembly's pattern: offer the front to every decoder,
        // drop it when nobody takes it.
        for (int pass = 0; !d.rx_word_buffer_.empty(); ++pass) {
            // At most seven words are queued and each pass removes at least one, so 100 passes can
            // be reached only if the loop is stuck.
            ASSERT_LT(pass, 100);
            const std::size_t before = d.rx_word_buffer_.size();
            for (const auto& decode : decoders) {
                const std::size_t size = d.rx_word_buffer_.size();
                if (decode(d)) {
                    ++recognised;
                    // True without taking a word would make the assembly offer the same command
                    // again without end.
                    ASSERT_LT(d.rx_word_buffer_.size(), size);
                }
            }
            // The size decides here, not the results, because a decoder that returns false may
            // already have removed its command word. Dropping another one then would lose a word
            // that nobody has been offered.
            if (d.rx_word_buffer_.size() == before) d.rx_word_buffer_.pop_front();
        }
        const ale_message& m = d.assembly_;
        // The field widths set these bounds: seven bits of degrees reach 127, eight reach 255, and
        // six bits of minutes reach 63. The decoder does not limit values to real places, so a
        // random word may exceed 90 or 180 degrees.
        EXPECT_LE(std::fabs(m.latitude), 127 + 63 / 60.0 + 1e-4);
        EXPECT_LE(std::fabs(m.longitude), 255 + 63 / 60.0 + 1e-4);
        EXPECT_GE(m.freq_select_hz, 0);
        EXPECT_LE(m.freq_select_hz, 166'666'650);
        EXPECT_GE(m.caps.sched, 0);
        EXPECT_LE(m.caps.sched, 0x1FFFFF);
        EXPECT_GE(m.resp_wait_tc, 0);
        // The TC of respond-and-wait has six bits, so 63 is its largest value.
        EXPECT_LE(m.resp_wait_tc, 63);
        for (const auto& text : d.rx_texts) EXPECT_THAT(text, Not(HasSubstr("nan")));
    }
    // Without a minimum number of accepted commands the range checks could pass on messages in
    // which nothing was decoded.
    EXPECT_GT(recognised, 1000);
    bus::drain(mailbox::log);
}

// The command words of a received call, through the demodulator and the
// message assembly: each decoder takes its words in turn, and a word that
// nobody knows is dropped without losing the words after it.
TEST_F(AleCommandWords, ReceivedCallCarriesItsCommands) {
    std::deque<int> words;
    enc.encode_ale_lqa_word(3, 20, 1, words);
    enc.encode_ale_version_cmd(1, 1, words);
    enc.encode_ale_freq_select_cmd(14109550, words);
    capabilities caps;
    caps.orderwire = 0x80;
    caps.scan_rate = 5;
    enc.encode_ale_caps_response(caps, words);
    enc.encode_ale_one_minute_location_cmd(-33.8688, 151.2093, false, true, words);
    enc.encode_ale_resp_and_wait_cmd(3, words);

    receiver rx;
    // The addresses (decoded by their own decoders) opened a 141A message.
    rx.dec.assembly_.call_mode = 1;
    // Silence surrounds the twelve words, and the stretch after them lets the receiver close the
    // message before the results are read.
    rx.feed(join({silence(200), modulate({words.begin(), words.end()}), silence(closing_silence)}));
    // Checked first and fatally, because a word missed by the demodulator would make the failures
    // below misleading.
    ASSERT_EQ(rx.words.size(), words.size());
    EXPECT_EQ(rx.samples_of(-1).size(), 1u);  // no caller's address: no record
    // An empty buffer shows that each decoder took just its own words, so that the next command
    // was at the front in its turn.
    EXPECT_THAT(rx.dec.rx_word_buffer_, IsEmpty());
    const ale_message& m = rx.dec.assembly_;
    EXPECT_TRUE(m.lqa_valid);
    EXPECT_EQ(m.lqa_sinad, 20);
    EXPECT_TRUE(m.version_valid);
    EXPECT_EQ(m.freq_select_hz, 14109550);
    EXPECT_TRUE(m.caps_valid);
    EXPECT_EQ(m.caps.orderwire, 0x80);
    EXPECT_EQ(m.caps.scan_rate, 5);
    EXPECT_TRUE(m.location_valid);
    EXPECT_TRUE(m.location_abn);
    EXPECT_TRUE(m.resp_wait_valid);
    EXPECT_EQ(m.resp_wait_tc, 3);
    std::vector<std::string> commands;
    for (const auto& text : rx.dec.rx_texts) {
        // The receiver also issues other activity lines, so only those of the command decoders are
        // kept for the comparison.
        if (text.find("Received") != std::string::npos) commands.push_back(text);
    }
    // Six commands give five lines, in the order of sending, because the capabilities response has
    // none. Version 1 and 1 is packed as 0x11, shown as 17.
    EXPECT_THAT(commands,
                ElementsAre(rx_ale + "Received LQA Report: BER 3 SINAD 20 KA1=1 MP=7",
                            rx_ale + "Received Version CMD: 17 COMPS: 1 FORMATS: 1",
                            rx_ale + "Received frequency select CMD: 14109550",
                            rx_ale + "Received location report CMD: -33.8667 0 151.2000 1 ABN: 1 REQ: 0",
                            rx_ale + "Received Respond And Wait CMD: TC=3"));
}

}  // namespace
