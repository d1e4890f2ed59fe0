// The MIL-STD-188-141B transmissions the station sends: individual call,
// call with an AMD text, response or acknowledgement, link termination and
// sounding, and the packing of addresses and texts into words.
//
// Each transmission is built into a local word list first; only a complete
// one replaces the pending transmission, so a refused request never
// disturbs what was queued before it.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "ale/ale_word.h"
#include "ale/mil_std_188_141a_encoder.h"
#include "bus/log.h"

namespace {

// Builds whole transmissions as lists of packed ALE words. A request is checked first, and a bad
// address length, terminator type or message text returns -1 before any list is started. The
// called address is then packed and sent twice, optional command words follow, and the station's
// own address closes the list under TIS or TWAS; a sounding carries the own address alone. The
// command builders append to the same list, so the order of calls is the order on the air. The
// finished list goes to queue_transmission together with a line describing it.
const std::string tx_prefix = "[MIL-STD-188-141B ALE]: ";

// Fifteen characters fill five words of three, the longest address packed here. The AQC side has
// its own, shorter limit of six for what it sends.
constexpr std::size_t max_address_length = 15;
// A scanning call longer than this would not fit the standard's scan times.
constexpr int max_scan_words = 76;

// A negative request becomes 0 and 200 becomes 76. The plain call adds one word on top of this
// result, the AMD call does not.
int limited_scan_words(int requested) { return std::clamp(requested, 0, max_scan_words); }

// Both the terminator check of the calls and the sounding check rest on this, so a type added here
// becomes valid for both.
bool is_terminating_type(int word_type) { return word_type == ale::TWAS || word_type == ale::TIS; }

// What completes the last word of a text, by the type of its first word.
char fill_for(int word_type) {
    switch (word_type) {
    case ale::CMD:
        return ' ';  // AMD text
    case ale::DATA:
        return '\x7F';  // AQC-ALE DTM data
    default:
        return '@';  // addresses
    }
}

// The part must be a different list from words, because a deque cannot insert a range of itself. A
// count of 0 or an empty part leaves words as it was.
void append_repeated(std::deque<int>& words, std::size_t count, const std::deque<int>& part) {
    for (std::size_t i = 0; i < count; ++i) words.insert(words.end(), part.begin(), part.end());
}

}  // namespace

// Appends text under the given first-word type, with the fill chosen by that type. Types outside
// DATA..CMD are refused with a log line, THRU silently; in both cases words stays untouched. An
// empty text succeeds and adds nothing. The characters are not checked here: build_ale_address and
// the AMD paths do that before calling.
int mil_std_188_141a_encoder::build_ale_words(int word_type, const std::string& text,
                                              std::deque<int>& words) {
    if (word_type < ale::DATA || word_type > ale::CMD) {
        ULOG_ERROR("invalid address word init_type " << word_type);
        return -1;
    }
    if (word_type == ale::THRU) return -1;

    pack_text_words(word_type, text, fill_for(word_type), words);
    return 0;
}

// Cuts text into groups of three and appends one word per group. Only the first word carries
// word_type; the rest alternate between DATA and REP. "ABCDEFGH" as TO becomes TO "ABC", DATA
// "DEF", REP "GH@".
void mil_std_188_141a_encoder::pack_text_words(int word_type, const std::string& text, char fill,
                                               std::deque<int>& words) {
    // After a DATA word comes REP; after any other first word, DATA.
    int next_type = word_type == ale::DATA ? ale::REP : ale::DATA;
    int type = word_type;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        // The loop starts a word only inside the text, so the first character is real and at most
        // two are fill, all in the last word.
        const auto char_at = [&](std::size_t i) { return i < text.size() ? text[i] : fill; };
        words.push_back(ale::make_word(type, char_at(at), char_at(at + 1), char_at(at + 2)));
        // The type for the following word is taken over before next_type flips, which keeps two
        // neighbouring words from sharing a type. Ten characters of AMD text give CMD, DATA, REP,
        // DATA.
        type = next_type;
        next_type = next_type == ale::DATA ? ale::REP : ale::DATA;
    }
}

// Checks length and character set before packing, so a refused address adds no words.
// is_basic38_string reports an acceptable string as 0. A full 15-character address starting as TO
// packs as TO, DATA, REP, DATA, REP.
int mil_std_188_141a_encoder::build_ale_address(int word_type, const std::string& address,
                                                std::deque<int>& words) {
    if (address.size() > max_address_length || is_basic38_string(address) != 0) return -1;
    return build_ale_words(word_type, address, words);
}

// True means refuse, so callers can chain the checks with || and stop at the first failure, which
// logs its own message. 15 characters pass, 16 do not.
bool mil_std_188_141a_encoder::address_too_long(const std::string& address, const char* error) const {
    if (address.size() <= max_address_length) return false;
    ULOG_ERROR(error << address);
    return true;
}

// True means refuse, as in address_too_long. Passing this check also limits term_type to TIS or
// TWAS before it is used as an index into ale_word_type_names.
bool mil_std_188_141a_encoder::not_terminating_type(int word_type) const {
    if (is_terminating_type(word_type)) return false;
    ULOG_ERROR("Invalid From Address Type: " << word_type);
    return true;
}

// The result is empty when the address cannot be packed, which is why the calls test it before
// reading front() for the scanning words.
std::deque<int> mil_std_188_141a_encoder::called_address_words(const std::string& address) {
    std::deque<int> words;
    if (build_ale_address(ale::TO, address, words) != 0) ULOG_ERROR("failed to build to address\n");
    return words;
}

// Belongs at the end of a list, after the commands: word_type marks the terminator on the first
// word and any further characters follow as DATA and REP.
void mil_std_188_141a_encoder::append_own_address(int word_type, const std::string& address,
                                                  std::deque<int>& words) {
    if (build_ale_address(word_type, address, words) != 0) ULOG_ERROR("failed to build own address\n");
}

// A numeric case: to_address "ABCDEF" takes two words, so scan_words 10 gives 11 copies of TO
// "ABC", then 4 words for the address sent twice, then one for an own address "XYZ", 16 in all
// without commands.
int mil_std_188_141a_encoder::encode_ale_call_probe(
    int scan_words, int term_type, const std::string& to_address, const std::string& own_address,
    int lqa_ber, int lqa_sinad, int lqa_ka1, bool version_request, char version_comps,
    char version_formats, bool caps_request, bool freq_select, int frequency, bool location,
    bool location_request, double latitude, double longitude, bool airborne, bool resp_wait,
    int resp_wait_tc) {
    if (address_too_long(to_address, "Invalid To Address Len ") ||
        address_too_long(own_address, "Invalid From Address Len ") || not_terminating_type(term_type)) {
        return -1;
    }

    const std::deque<int> called = called_address_words(to_address);
    std::deque<int> words;
    // The scanning words are the called address's first word; the call
    // always sends at least one.
    if (!called.empty()) words.insert(words.end(), limited_scan_words(scan_words) + 1, called.front());
    append_repeated(words, 2, called);
    // The command words must sit between the called address and the terminator. A builder that
    // refuses its values adds no words and its result is not looked at, so the call goes out
    // without that command.
    if (location) {
        ULOG_EXTRA("**** ENCODING THE LOCATION REPORT");
        encode_ale_one_minute_location_cmd(latitude, longitude, location_request, airborne, words);
    }
    if (freq_select) encode_ale_freq_select_cmd(frequency, words);
    if (version_request) encode_ale_version_cmd(version_comps, version_formats, words);
    if (caps_request) encode_ale_caps_request(words);
    if (resp_wait) encode_ale_resp_and_wait_cmd(resp_wait_tc, words);
    // A nonzero KA1 is also the switch for the report: with 0, no LQA word is sent whatever BER
    // and SINAD hold.
    if (lqa_ka1 != 0) encode_ale_lqa_word(lqa_ber, lqa_sinad, lqa_ka1, words);
    append_own_address(term_type, own_address, words);

    queue_transmission(words, tx_prefix + "TO [" + to_address + "] " + ale_word_type_names[term_type] +
                                  " [" + own_address + "]");
    return 0;
}

// Differs from the plain call in that the own address appears twice, as FROM ahead of the commands
// and as terminator at the end, and in that scan_words 0 really sends no scanning words.
int mil_std_188_141a_encoder::encode_ale_amd_message(
    int scan_words, int term_type, const std::string& to_address, const std::string& own_address,
    const std::string& text, int lqa_ber, int lqa_sinad, int lqa_ka1, bool version_request,
    int version_comps, int version_formats, bool caps_request, bool freq_select, int frequency,
    bool location, bool location_request, double latitude, double longitude, bool airborne,
    bool resp_wait, int resp_wait_tc) {
    if (address_too_long(to_address, "Invalid To Address Len ") ||
        address_too_long(own_address, "Invalid From Address Len ") || not_terminating_type(term_type)) {
        return -1;
    }
    // is_text94_string reports an acceptable text as 0. The check stands before the packing
    // because build_ale_words takes characters as they come.
    if (is_text94_string(text) != 0) {
        ULOG_ERROR("failed to encode message string\n");
        return -1;
    }

    const std::deque<int> called = called_address_words(to_address);
    std::deque<int> words;
    if (!called.empty()) words.insert(words.end(), limited_scan_words(scan_words), called.front());
    append_repeated(words, 2, called);
    if (build_ale_address(ale::FROM, own_address, words) != 0) ULOG_ERROR("failed to build FROM address\n");
    if (location) {
        ULOG_EXTRA("**** ENCODING THE LOCATION REPORT");
        encode_ale_one_minute_location_cmd(latitude, longitude, location_request, airborne, words);
    }
    if (freq_select) encode_ale_freq_select_cmd(frequency, words);
    if (resp_wait) encode_ale_resp_and_wait_cmd(resp_wait_tc, words);
    if (version_request) encode_ale_version_cmd(version_comps, version_formats, words);
    if (caps_request) {
        ULOG_INFO("Requesting capabilities");
        encode_ale_caps_request(words);
    }
    // The text opens with a CMD word and is filled with spaces: "HELLO" becomes CMD "HEL", DATA
    // "LO ".
    build_ale_words(ale::CMD, text, words);
    if (lqa_ka1 != 0) encode_ale_lqa_word(lqa_ber, lqa_sinad, lqa_ka1, words);
    append_own_address(term_type, own_address, words);

    queue_transmission(words, tx_prefix + "TO [" + to_address + "] " + ale_word_type_names[term_type] +
                                  " [" + own_address + "] AMD: " + text);
    return 0;
}

// Answers one or several stations without scanning words. All addresses and, if amd is set, the
// text are checked before anything is packed, so one overlong address refuses the whole request.
int mil_std_188_141a_encoder::encode_ale_response_or_ack(
    int term_type, const std::vector<std::string>& to_addresses, const std::string& own_address,
    int lqa_ber, int lqa_sinad, int lqa_ka1, bool caps_request, bool caps_response,
    const capabilities& caps, bool version_request, char version_comps, char version_formats, bool amd,
    const std::string& text, bool freq_select, int frequency, bool location, bool location_request,
    double latitude, double longitude, bool airborne, bool resp_wait, int resp_wait_tc) {
    if (address_too_long(own_address, "Invalid From Address Len ") || not_terminating_type(term_type)) return -1;
    for (const std::string& to : to_addresses) {
        if (address_too_long(to, "Invalid To Address Len ")) return -1;
    }
    if (amd && is_text94_string(text) != 0) {
        ULOG_ERROR("failed to encode message string\n");
        return -1;
    }

    // The addresses are joined into one list that is then repeated as a unit: stations "ABC" and
    // "DEF" go out as ABC DEF ABC DEF, not each one doubled in place.
    std::deque<int> called;
    std::string called_text;
    for (const std::string& to : to_addresses) {
        if (build_ale_address(ale::TO, to, called) != 0) ULOG_ERROR("failed to build address\n");
        called_text += to + " ";
    }
    std::deque<int> words;
    append_repeated(words, 2, called);
    if (lqa_ka1 != 0) encode_ale_lqa_word(lqa_ber, lqa_sinad, lqa_ka1, words);
    if (location) {
        ULOG_EXTRA("**** ENCODING THE LOCATION REPORT");
        encode_ale_one_minute_location_cmd(latitude, longitude, location_request, airborne, words);
    }
    if (resp_wait) encode_ale_resp_and_wait_cmd(resp_wait_tc, words);
    if (freq_select) encode_ale_freq_select_cmd(frequency, words);
    if (version_request) encode_ale_version_cmd(version_comps, version_formats, words);
    if (amd) build_ale_words(ale::CMD, text, words);
    if (caps_request) encode_ale_caps_request(words);
    if (caps_response) encode_ale_caps_response(caps, words);
    append_own_address(term_type, own_address, words);

    queue_transmission(words, tx_prefix + "TO [" + called_text + "] " + ale_word_type_names[term_type] +
                                  " [" + own_address + "]");
    ULOG_DEBUG("encoded " << words.size() << " words for RESPONSE or ACK");
    return 0;
}

int mil_std_188_141a_encoder::encode_ale_leave_link(const std::string& to_address,
                                                    const std::string& own_address) {
    if (address_too_long(to_address, "Invalid To Address Len ") ||
        address_too_long(own_address, "Invalid From Address Len ")) {
        return -1;
    }

    const std::deque<int> called = called_address_words(to_address);
    std::deque<int> words;
    append_repeated(words, 2, called);
    // Leaving the link expects no answer, whatever the usual terminator.
    append_own_address(ale::TWAS, own_address, words);

    queue_transmission(words, tx_prefix + "TO [" + to_address + "] TWS [" + own_address + "] LEAVING LINK");
    return 0;
}

// Sends the own address over and over, with no called address. A repeat count below 1 still sends
// it once; one above the burst limit is cut and logged, not refused.
int mil_std_188_141a_encoder::encode_ale_sounding(int word_type, int repeats, const std::string& own_address) {
    if (address_too_long(own_address, "Invalid From Address Len ")) return -1;
    if (!is_terminating_type(word_type)) {
        ULOG_ERROR("Invalid ALE word type for sounding " << word_type);
        return -1;
    }

    std::deque<int> own;
    append_own_address(word_type, own_address, own);
    // The limit counts words, so it shrinks as the address grows: a six-character address takes
    // two words and may be repeated half of max_burst_words times. The inner maximum of 1 prevents
    // a division by zero if no address word was packed.
    const int most = ale::max_burst_words / std::max<int>(1, static_cast<int>(own.size()));
    if (repeats > most) {
        ULOG_ERROR("sounding repeat count " << repeats << " cut to " << most << " to stay within "
                                            << ale::max_burst_ms << " ms");
        repeats = most;
    }
    std::deque<int> words;
    append_repeated(words, static_cast<std::size_t>(std::max(1, repeats)), own);

    queue_transmission(words, tx_prefix + ale_word_type_names[word_type] + " [" + own_address + "]");
    return 0;
}
