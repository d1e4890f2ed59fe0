// Builders of the MIL-STD-188-141B command words that ride in a call,
// response or acknowledgement: LQA report, version request, capabilities
// query and response, meet-me, respond-and-wait, frequency select and
// one-minute location.

#include <cmath>
#include <cstdint>
#include <string>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "ale_command_words.h"
#include "bus/log.h"

using namespace ale::command;

namespace {

// Packs command parameters into one or more 24-bit words and appends them to the list a
// transmission builder is filling. Values are masked to their field widths and combined with a
// base word that identifies the command; continuation words carry DATA or REP type bits. Each
// builder also adds a line to tx_texts. Frequency select and location check their values first and
// on refusal return -1, leaving the word list alone and adding only an error line. The field
// positions must stay in step with the decoders.
const std::string tx_prefix = "[MIL-STD-188-141B ALE]: ";

// A coordinate split as the location command carries it: whole degrees and
// whole minutes of its magnitude, both truncated. The caller has checked the
// range, so the degrees fit their field.
struct degrees_minutes {
    int degrees;
    int minutes;
};

degrees_minutes split_coordinate(double value) {
    const double magnitude = std::fabs(value);
    const double whole = std::trunc(magnitude);
    const auto minutes = static_cast<int>((magnitude - whole) * 60.0);  // 0..59
    return {static_cast<int>(whole), minutes};
}

}  // namespace

// KA1 goes to bit 13, SINAD to bits 9-5 and BER to bits 4-0. BER 5, SINAD 20 and KA1 1 set 0x2000
// + 0x280 + 5 = 0x2285 on top of the base. Bits 12-10, which the decoder shows as multipath, are
// left to the base.
int mil_std_188_141a_encoder::encode_ale_lqa_word(int ber, int sinad, int ka1, std::deque<int>& words) {
    words.push_back(lqa_base | (ka1 & 1) << 13 | (sinad & 0x1F) << 5 | (ber & 0x1F));
    tx_texts.push_back(tx_prefix + "Sending LQA report BER " + decimal_text(ber) + " SINAD " +
                       decimal_text(sinad) + " KA1=" + decimal_text(ka1));
    return 0;
}

// comps (bits 6-4) and formats (bits 3-0) together fill the third character of the word: comps 3
// and formats 5 give 0x35.
int mil_std_188_141a_encoder::encode_ale_version_cmd(int comps, int formats, std::deque<int>& words) {
    words.push_back(version_sent_base | (comps & 7) << 4 | (formats & 0xF));
    tx_texts.push_back(tx_prefix + "Sending Version Request CMD comps: " + hex_text(comps) +
                       " formats: " + hex_text(formats));
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_caps_request(std::deque<int>& words) {
    words.push_back(caps_query_word);
    tx_texts.push_back(tx_prefix + "Sending Capabilities Request CMD");
    return 0;
}

// Appends five words: the command, then DATA, REP, DATA, REP. The decoder insists on exactly this
// alternation. Words without rep_bits are DATA because their type bits are zero, and the masks
// keep an oversized value from spilling into the type or a neighbouring field. scan_rate 5,
// chans_scanned 10 and max_tune_time 20 make the second word 0x050A14.
int mil_std_188_141a_encoder::encode_ale_caps_response(const capabilities& caps, std::deque<int>& words) {
    ULOG_DEBUG("building CAPS response with:\nscan_rate=" << caps.scan_rate
               << "\nchans_scanned=" << caps.chans_scanned << "\nmax_tune_time=" << caps.max_tune_time
               << "\nlp_time=" << caps.lp_time << "\nale_protos=" << caps.ale_protos
               << "\nalqa=" << caps.alqa << "\norderwire=" << caps.orderwire
               << "\nsched=" << caps.sched);
    const int response[5] = {
        caps_response_word,
        (caps.scan_rate & 0x1F) << 16 | (caps.chans_scanned & 0xFF) << 8 | (caps.max_tune_time & 0xFF),
        rep_bits | (caps.lp_time & 0x3F) << 15 | (caps.ale_protos & 0x7F) << 8 | (caps.alqa & 0xFF),
        (caps.orderwire & 0xFF) << 13,
        rep_bits | (caps.sched & 0x1FFFFF),
    };
    for (const int word : response) {
        ULOG_DEBUG("0x" << hex_text(word));
        words.push_back(word);
    }
    tx_texts.push_back(tx_prefix + "Sending Capabilities Response CMD");
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_meetme_cmd(int frequency, int tc, std::deque<int>& words) {
    // Widened to 64 bits before abs, since the lowest int has no positive counterpart in 32 bits.
    const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(frequency));
    // Bit 20 holds the sign because the digits are taken from the magnitude: -5000 is sent as the
    // digits of 5000 with this bit set.
    const int sign = frequency < 0 ? 1 << 20 : 0;
    const int type_bits = tc == 127 ? rep_bits : 0;
    words.push_back(meetme_base | (tc & 0x7F));
    words.push_back(type_bits | sign | frequency_word_digits(magnitude));
    tx_texts.push_back(tx_prefix + "Sending Meet-me CMD, TC=" + hex_text(tc) +
                       " FO=" + decimal_text(magnitude));
    return 0;
}

// Only six bits are sent, and the text shows the same masked value: 70 goes out, and is shown, as
// 6.
int mil_std_188_141a_encoder::encode_ale_resp_and_wait_cmd(int tc, std::deque<int>& words) {
    words.push_back(resp_and_wait_base | (tc & 0x3F));
    tx_texts.push_back(tx_prefix + "Sending Respond And Wait CMD, TC=" + hex_text(tc & 0x3F));
    return 0;
}

// Splits the frequency over two words: hundreds and tens go into the low byte of the command word,
// the digits chosen by frequency_word_digits into a DATA word. For 7102450 the low byte is 0x45,
// which the decoder turns back into 4 * 100 + 5 * 10 = 450.
int mil_std_188_141a_encoder::encode_ale_freq_select_cmd(int frequency, std::deque<int>& words) {
    if (frequency <= 0) {
        tx_texts.push_back(tx_prefix + "Error encoding frequency designator, must be > 0! frequency =" +
                           decimal_text(frequency));
        return -1;
    }
    ULOG_DEBUG("ENCODING WITH FREQ = " << decimal_text(frequency));
    words.push_back(freq_select_base | decimal_digit(frequency, 2) << 4 | decimal_digit(frequency, 1));
    words.push_back(frequency_word_digits(frequency));
    tx_texts.push_back(tx_prefix + "Sending Frequency Select CMD, F=" + decimal_text(frequency));
    return 0;
}

// Latitude degrees share the command word with the flags; longitude and both minute fields go into
// the DATA word. Latitude -33.5 and longitude 151.25 give 33 degrees with the north bit clear and
// a second word of 0x1973DE: east bit, 151, 15, 30.
int mil_std_188_141a_encoder::encode_ale_one_minute_location_cmd(double latitude, double longitude,
                                                                 bool request, bool airborne,
                                                                 std::deque<int>& words) {
    // This has to come before the range check: a NaN compares false with every limit, so it would
    // pass there and reach a conversion to int that is undefined for it.
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
        // Not a position: better no report than a wrong one.
        tx_texts.push_back(tx_prefix + "Error encoding location, coordinates must be finite! lat=" +
                           fixed4_text(latitude) + " lon=" + fixed4_text(longitude));
        return -1;
    }
    // The limits themselves are allowed: 90 fits the 7-bit and 180 the 8-bit degrees field.
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) {
        // Masked to the fields' widths it would put a wrong place on the air.
        tx_texts.push_back(tx_prefix + "Error encoding location, coordinates out of range! lat=" +
                           fixed4_text(latitude) + " lon=" + fixed4_text(longitude));
        return -1;
    }
    ULOG_EXTRA("lat=" << latitude << " lon=" << longitude);
    const degrees_minutes lat = split_coordinate(latitude);
    const degrees_minutes lon = split_coordinate(longitude);
    // Zero counts as north, and likewise as east below.
    const int north = latitude >= 0 ? 1 : 0;
    const int east = longitude >= 0 ? 1 : 0;
    ULOG_EXTRA("lat_degs=" << lat.degrees << " lon_degs=" << lon.degrees);
    ULOG_EXTRA(lat.degrees << "," << lat.minutes << " N=" << north << " ==> " << lon.degrees << ","
                           << lon.minutes << " E=" << east);

    const int word1 = location_base | int{request} << 13 | int{airborne} << 8 | north << 7 |
                      static_cast<int>(lat.degrees & 0x7F);
    const int word2 = east << 20 | static_cast<int>(lon.degrees & 0xFF) << 12 | (lon.minutes & 0x3F) << 6 |
                      (lat.minutes & 0x3F);
    ULOG_EXTRA("LOCATION WORD 1: " << hex_text(word1));
    ULOG_EXTRA("LOCATION WORD 2: " << hex_text(word2));
    words.push_back(word1);
    words.push_back(word2);
    tx_texts.push_back(tx_prefix + "Sending 1-minute Location CMD, Req=" + decimal_text(request) +
                       " Airborne=" + decimal_text(airborne) + " Lat=" + decimal_text(lat.degrees) + "," +
                       decimal_text(lat.minutes) + " N=" + decimal_text(north) +
                       " Lon=" + decimal_text(lon.degrees) + "," + decimal_text(lon.minutes) +
                       " E=" + decimal_text(east));
    return 0;
}
