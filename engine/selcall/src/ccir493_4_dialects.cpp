// Vendor-dialect calls (Vertex, Icom, Codan) and the own call family. They
// follow the CCIR 493-4 layout of the standard calls (dot pattern, phasing,
// time-diversity pairs) with their own format specifiers and message forms.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus/console.h"
#include "bus/log.h"
#include "call_helpers.h"
#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_encoder.h"
#include "selcall/privacy_hash.h"

using namespace selcall::symbol;
using selcall::detail::addresses_fit;
using selcall::detail::addresses_text;
using selcall::detail::call_head;
using selcall::detail::reject;

namespace {

// Largest address of four decimal digits. Such an address splits into two symbols of 0 to 99 each,
// as the Codan trailer does with from % 100 and from / 100, so 9999 gives 99 and 99.
constexpr unsigned int max_numeric_address = 9999;
// Counted in characters and inclusive: a text of exactly 600 still goes out. Each character costs
// one symbol, sent twice in the paired calls, so this limit also bounds the time on air.
constexpr size_t max_text_length = 600;
// Applies to the own-family selective call alone; the own-family test and telephone calls check
// against max_address_length, one character more.
constexpr size_t max_selcall_address_length = 6;
constexpr size_t max_address_length = 7;
// The digit count travels in one symbol.
constexpr size_t max_telephone_length = 127;
constexpr int vertex_trailer_delayed = 126;
constexpr int vertex_last_word = 127;
constexpr int icom_ack_closing_eos = 4;

// Text characters are sent as their code minus 27 (space 5, '0' 21, 'A' 38).
int text_symbol(char c) { return (static_cast<unsigned char>(c) - 27) & 0xff; }

// The length decides where the text stops, not a terminator. A null pointer is allowed only with
// length 0, when the loop never reads it; the numeric page builders rely on this. "A 0" becomes
// 38, 5, 21.
void append_text(std::vector<int>& call, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) call.push_back(text_symbol(text[i]));
}

// Own-family addresses are sent one character per symbol.
void append_alphanumeric(std::vector<int>& call, const char* address) {
    // The cast keeps bytes of 0x80 and above positive where char is signed. Unlike message text,
    // nothing is subtracted here: 'A' goes out as 65 in an address but as 38 in a text.
    for (const char* c = address; *c; ++c) call.push_back(static_cast<unsigned char>(*c));
}

// Both addresses vary in length and carry no count, so the routine symbol between them marks where
// the first one stops. For to "12" and from "A" the result is format, 49, 50, routine, 65. Both
// pointers must be non-null, which own_addresses_present has to establish first.
std::vector<int> own_family_head(int format, const char* to, const char* from) {
    std::vector<int> call{format};
    append_alphanumeric(call, to);
    call.push_back(routine);
    append_alphanumeric(call, from);
    return call;
}

// Accepts null and shows it as an empty pair of brackets, because encode_quendar_selcall describes
// the call before it checks its pointers.
std::string own_addresses_text(const char* to, const char* from) {
    return std::string("TO [") + (to ? to : "") + "] De [" + (from ? from : "") + "]";
}

// Telephone field: 100, the digit count, then the digits two by two as
// 10 * first + second, an odd last digit as 10 * digit.
bool append_telephone(const char* builder, std::vector<int>& call, const char* number) {
    // The caller must have ruled out null. An empty string is accepted here and would yield a
    // field with a digit count of 0, so both telephone builders turn it away before calling.
    const size_t length = std::strlen(number);
    if (length > max_telephone_length) {
        reject(builder, __LINE__, " telephone number string is too long " + std::to_string(length));
        return false;
    }
    // The whole number is checked before the first push, so a rejected number leaves the call
    // vector as it was. Separators such as spaces, '+' or '-' are rejected too, not skipped.
    for (size_t i = 0; i < length; ++i) {
        if (number[i] < '0' || number[i] > '9') {
            reject(builder, __LINE__,
                   " telephone number has a non-digit character: " +
                       bus::escape_received(std::string(1, number[i])));
            return false;
        }
    }
    call.push_back(routine);
    // The count is needed to tell a padded digit from a real one: "5" and "50" both give the
    // symbol 50, with counts 1 and 2.
    call.push_back(int(length));
    // "12345" gives 100, 5, 12, 34, 50: in the last round i is 4, i + 1 equals the length, and the
    // missing second digit counts as 0.
    for (size_t i = 0; i < length; i += 2) {
        const int first = number[i] - '0';
        const int second = i + 1 < length ? number[i + 1] - '0' : 0;
        call.push_back(10 * first + second);
    }
    return true;
}

// Has to run before anything takes strlen of an address or walks it. When both pointers are null,
// only the destination is reported.
bool own_addresses_present(const char* builder, const char* to, const char* from) {
    if (!to) {
        reject(builder, __LINE__, " ToAddr is NULL!");
        return false;
    }
    if (!from) {
        reject(builder, __LINE__, " OwnAddr is NULL!");
        return false;
    }
    return true;
}

// Reports on the console instead of through reject; the caller turns false into -1. The callers
// ask before they queue anything, so an overlong text leaves no half-built call behind.
bool text_fits(const char* builder, size_t length) {
    if (length <= max_text_length) return true;
    bus::console_out_printf("DEBUG: %s: message length (%zu) exceeds max message size\n",
                            bus::log_signature(builder).c_str(), length);
    return false;
}

}  // namespace

// Returns 0 on success. On -1 neither output has been written, so the caller's variables keep
// their earlier values. Either output pointer may be null if that half is not wanted. The null
// test on source must stay first, as it shields the strlen behind it.
int ccir493_4_encoder::encode_privacy_hash(const char* source, int param_a, int param_b,
                                           unsigned char* first, unsigned char* second) {
    selcall::privacy_hash_values values;
    if (!source || selcall::privacy_hash(source, std::strlen(source), param_a, param_b, values) != 0)
        return -1;
    bus::console_out_printf("hash = %x\n", unsigned(values.hash));
    bus::console_out_printf("DEBUG: P1=%d P2=%d\n", values.first, values.second);
    if (first) *first = values.first;
    if (second) *second = values.second;
    return 0;
}

// S, then the closing symbol, the privacy hash of `from` and the closing
// symbol again, all in time-diversity pairs.
void ccir493_4_encoder::queue_own_family_call(unsigned int dots_ms, std::vector<int> call,
                                              const char* from, int closing, bool print_symbols) {
    // The result of encode_privacy_hash is not examined below, so these initial values count: if
    // the hash fails, the call is queued with 0 and 0 in the two hash places.
    unsigned char first = 0;
    unsigned char second = 0;
    encode_privacy_hash(from, selcall::privacy_hash_param_a, selcall::privacy_hash_param_b, &first,
                        &second);
    // The call was taken by value, so the trailer grows this method's own copy. With closing eos,
    // the symbols after S are eos, P1, P2, eos; a page call may pass eos_ack, and then both
    // closing places change together.
    call.insert(call.end(), {closing, first, second, closing});
    queue_call_start(dots_ms);
    queue_time_diversity(call, print_symbols);
}

// __PRETTY_FUNCTION__ is expanded here and handed down, so that a rejection names this public
// method and not the shared helper. The other thin wrappers do the same.
int ccir493_4_encoder::encode_vx_selcall(unsigned int dots_ms, unsigned int to, unsigned int from) {
    return encode_vertex(__PRETTY_FUNCTION__, "[CCIR 493-4 SELCALL]: ENCODE VX SELECTIVE",
                         selective, dots_ms, to, from);
}

int ccir493_4_encoder::encode_vx_testcall(unsigned int dots_ms, unsigned int to,
                                          unsigned int from) {
    return encode_vertex(__PRETTY_FUNCTION__, "[CCIR 493-4 SELCALL]: ENCODE VX TEST CALL", test,
                         dots_ms, to, from);
}

// Shared by the Vertex selective and test calls, which differ in the format symbol and the log
// text. The address check comes first, so a rejected call is neither described nor queued.
int ccir493_4_encoder::encode_vertex(const char* builder, const char* kind, int format,
                                     unsigned int dots_ms, unsigned int to, unsigned int from) {
    if (!addresses_fit(builder, to, from, max_numeric_address)) return -1;
    describe(kind, addresses_text(to, from, 4));
    std::vector<int> call = call_head(format, to, from);
    call.push_back(eos);
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    // Vertex calls end on a direct word.
    queue_symbol(eos);
    // The pairs leave the next place a direct one. The loose eos takes it, 126 fills the delayed
    // place after it, and 127 lands on the direct place that ends the call. Adding or removing one
    // of these words would shift that ending.
    queue_symbol(vertex_trailer_delayed);
    queue_symbol(vertex_last_word);
    return 0;
}

// A page uses the test format followed by page_marker and routine; the acknowledgement has
// ack_marker in the place of routine. The text carries no length symbol, so the eos after it marks
// its end.
int ccir493_4_encoder::encode_icom_pagecall(unsigned int dots_ms, unsigned int to,
                                            unsigned int from, const char* text, size_t length) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_numeric_address)) return -1;
    describe("[CCIR 493-4 SELCALL]: ENCODE ICOM PAGE CALL", addresses_text(to, from, 4));
    // Without a text the given length is ignored and an empty page is sent, with eos directly
    // after the routine symbol.
    if (!text) length = 0;
    if (!text_fits(__PRETTY_FUNCTION__, length)) return -1;
    std::vector<int> call = call_head(test, to, from);
    call.insert(call.end(), {page_marker, routine});
    append_text(call, text, length);
    call.push_back(eos);
    queue_call_start(dots_ms);
    queue_time_diversity(call, true);
    return 0;
}

int ccir493_4_encoder::encode_icom_pagecall_ack(unsigned int dots_ms, unsigned int to,
                                                unsigned int from, const char* text,
                                                size_t length) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_numeric_address)) return -1;
    if (call_logging) log_queue.emplace_back("[CCIR 493-4 SELCALL]: ENCODE ICOM PAGE ACK");
    // A null text becomes length 0 and then fails the two-character minimum below, so unlike in
    // the page call a text is required here.
    if (!text) length = 0;
    if (!text_fits(__PRETTY_FUNCTION__, length)) return -1;
    // The layout repeats the last two text characters after the pairs.
    if (length < 2) {
        reject(__PRETTY_FUNCTION__, __LINE__,
               " message too short for a page acknowledgement: " + std::to_string(length));
        return -1;
    }
    // The pairs carry no extra end-of-sequence symbols; the last two text
    // characters follow unpaired, then four end-of-sequence words.
    std::vector<int> direct = call_head(test, to, from);
    // No eos is appended, so the last two entries of this stream are text characters. The unpaired
    // repeat below takes the last two entries and depends on that.
    direct.insert(direct.end(), {page_marker, ack_marker});
    append_text(direct, text, length);
    // The delayed stream runs two places behind the direct one: two format symbols fill the lead,
    // and the last two direct symbols are dropped to keep both streams equally long. For the text
    // "AB" the direct stream ends on 38, 39 while the delayed one ends on page_marker, ack_marker.
    std::vector<int> delayed{test, test};
    delayed.insert(delayed.end(), direct.begin(), direct.end() - 2);

    queue_call_start(dots_ms);
    queue_pairs(direct, delayed, true);
    {
        auto shown = bus::console_out();
        // These two characters have had no delayed copy yet, because the delayed stream stopped
        // short of them. This gives them their second transmission.
        for (const int last : {direct[direct.size() - 2], direct.back()}) {
            queue_symbol(last);
            shown << "DEBUG: " << last << ' ';
        }
    }
    for (int i = 0; i < icom_ack_closing_eos; ++i) queue_symbol(eos);
    return 0;
}

// Differs from the Icom page in its trailer, which repeats the sender between two eos symbols:
// from 1234 ends the call with eos, 34, 12, eos. The address check keeps both halves within 0 to
// 99.
int ccir493_4_encoder::encode_codan_pagecall(unsigned int dots_ms, unsigned int to,
                                             unsigned int from, const char* text, size_t length) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_numeric_address)) return -1;
    describe("[CCIR 493-4 SELCALL]: ENCODE CODAN PAGE CALL", addresses_text(to, from, 4));
    if (!text) length = 0;
    if (!text_fits(__PRETTY_FUNCTION__, length)) return -1;
    std::vector<int> call = call_head(test, to, from);
    call.insert(call.end(), {page_marker, routine});
    append_text(call, text, length);
    // The source address again, low symbol first, closed once more.
    call.insert(call.end(), {eos, int(from % 100), int(from / 100), eos});
    queue_call_start(dots_ms);
    queue_time_diversity(call, true);
    return 0;
}

// Queues the same symbols as the Icom telephone call; only the builder name in a rejection
// differs. The number is not modified, since the helper takes it as const.
int ccir493_4_encoder::encode_codan_telcall(unsigned int dots_ms, unsigned int to,
                                            unsigned int from, char* number) {
    return encode_numeric_telcall(__PRETTY_FUNCTION__, dots_ms, to, from, number);
}

int ccir493_4_encoder::encode_icom_telcall(unsigned int dots_ms, unsigned int to,
                                           unsigned int from, char* number) {
    return encode_numeric_telcall(__PRETTY_FUNCTION__, dots_ms, to, from, number);
}

int ccir493_4_encoder::encode_numeric_telcall(const char* builder, unsigned int dots_ms,
                                              unsigned int to, unsigned int from,
                                              const char* number) {
    if (!addresses_fit(builder, to, from, max_numeric_address)) return -1;
    // The null test must precede the empty test, which reads the first character.
    if (!number) {
        reject(builder, __LINE__, " telephone number string pointer is NULL!");
        return -1;
    }
    if (!*number) {
        reject(builder, __LINE__, " telephone number string is zero-length!");
        return -1;
    }
    std::vector<int> call = call_head(selective, to, from);
    // Still ahead of queue_call_start, so a number that is too long or holds a non-digit leaves
    // nothing queued.
    if (!append_telephone(builder, call, number)) return -1;
    call.push_back(eos);
    queue_call_start(dots_ms);
    queue_time_diversity(call, true);
    return 0;
}

int ccir493_4_encoder::encode_codan_hangupcall(unsigned int dots_ms, unsigned int to,
                                               unsigned int from) {
    return encode_numeric_hangupcall(__PRETTY_FUNCTION__, dots_ms, to, from);
}

int ccir493_4_encoder::encode_icom_hangupcall(unsigned int dots_ms, unsigned int to,
                                              unsigned int from) {
    return encode_numeric_hangupcall(__PRETTY_FUNCTION__, dots_ms, to, from);
}

// Builds both streams by hand and passes them to queue_pairs, because the delayed stream here is
// not simply the direct one two places later: at the end the two line up.
int ccir493_4_encoder::encode_numeric_hangupcall(const char* builder, unsigned int dots_ms,
                                                 unsigned int to, unsigned int from) {
    if (!addresses_fit(builder, to, from, max_numeric_address)) return -1;
    // Eleven pairs: the hang-up marker twice in the direct stream, once in
    // the delayed stream, which ends on the end-of-sequence symbol.
    std::vector<int> direct = call_head(selective, to, from);
    // The two extra format symbols set the delay of two places: the first symbol of the head is in
    // direct place 1 and in delayed place 3.
    std::vector<int> delayed{selective, selective};
    // Must copy the direct stream before its tail is added in the next statement; otherwise the
    // delayed stream would carry the markers and eos twice and outgrow the direct one.
    delayed.insert(delayed.end(), direct.begin(), direct.end());
    // The head has six symbols, so the direct markers fill places 7 to 10 and eos place 11. The
    // delayed head ends at place 8, its single marker takes places 9 and 10 and its eos place 11,
    // so the last three pairs hold the same symbol twice.
    direct.insert(direct.end(), {hangup_first, hangup_second, hangup_first, hangup_second, eos});
    delayed.insert(delayed.end(), {hangup_first, hangup_second, eos});
    queue_call_start(dots_ms);
    queue_pairs(direct, delayed, true);
    return 0;
}

// For to "12" and from "34" the paired symbols are own_selective, 49, 50, routine, 51, 52, eos,
// the two hash symbols and eos.
int ccir493_4_encoder::encode_quendar_selcall(unsigned int dots_ms, const char* to,
                                              const char* from) {
    describe("[CCIR 493-4 SELCALL]: ENCODE QUENDAR SELECTIVE", own_addresses_text(to, from));
    if (!own_addresses_present(__PRETTY_FUNCTION__, to, from)) return -1;
    if (std::strlen(to) > max_selcall_address_length) {
        reject(__PRETTY_FUNCTION__, __LINE__, std::string(" To Address Len ") + to);
        return -1;
    }
    if (std::strlen(from) > max_selcall_address_length) {
        reject(__PRETTY_FUNCTION__, __LINE__, std::string(" From Address Len ") + from);
        return -1;
    }
    queue_own_family_call(dots_ms, own_family_head(own_selective, to, from), from, eos, false);
    return 0;
}

// Shares own_test with the page and acknowledgement calls. What sets it apart is that the closing
// symbol follows the sender directly, with no page_marker between them.
int ccir493_4_encoder::encode_quendar_testcall(unsigned int dots_ms, const char* to,
                                               const char* from) {
    if (!own_addresses_present(__PRETTY_FUNCTION__, to, from)) return -1;
    describe("[CCIR 493-4 SELCALL]: ENCODE BRINDLE TEST CALL", own_addresses_text(to, from));
    const size_t to_length = std::strlen(to);
    const size_t from_length = std::strlen(from);
    bus::console_out_printf("DEBUG: To Address Len %ld\n", long(to_length));
    bus::console_out_printf("DEBUG: From Address Len %ld\n", long(from_length));
    if (to_length > max_address_length) {
        reject(__PRETTY_FUNCTION__, __LINE__, " To Address Len " + std::to_string(to_length));
        return -1;
    }
    if (from_length > max_address_length) {
        reject(__PRETTY_FUNCTION__, __LINE__, " From Address Len " + std::to_string(from_length));
        return -1;
    }
    bus::console_out_printf("DEBUG: to %s from %s\n", to, from);
    queue_own_family_call(dots_ms, own_family_head(own_test, to, from), from, eos, true);
    return 0;
}

int ccir493_4_encoder::encode_quendar_pagecall(unsigned int dots_ms, const char* to,
                                               const char* from, const char* text,
                                               bool final_eos) {
    // Comes before the description here, so a call with a null address is rejected without being
    // described.
    if (!own_addresses_present(__PRETTY_FUNCTION__, to, from)) return -1;
    // A null message is an error here, whereas the numeric page calls treat it as an empty text.
    // An empty string is accepted and sends a page without characters.
    if (!text) {
        reject(__PRETTY_FUNCTION__, __LINE__, " message is NULL!");
        return -1;
    }
    describe("[CCIR 493-4 SELCALL]: ENCODE BRINDLE PAGE CALL", own_addresses_text(to, from));
    const size_t length = std::strlen(text);
    if (length > max_text_length) {
        bus::console_out_printf("DEBUG: message length (%zu) exceeds max message size", length);
        return -1;
    }
    std::vector<int> call = own_family_head(own_test, to, from);
    call.insert(call.end(), {page_marker, routine});
    append_text(call, text, length);
    // final_eos picks the symbol for both closing places, before and after the hash. The vector is
    // moved because it is not used again.
    queue_own_family_call(dots_ms, std::move(call), from, final_eos ? eos : eos_ack, true);
    return 0;
}

// Carries no text: ack_marker stands where the page has routine, and the call closes on eos_ack in
// both places, with no choice left to the caller.
int ccir493_4_encoder::encode_quendar_pagecall_ack(unsigned int dots_ms, const char* to,
                                                   const char* from) {
    if (!own_addresses_present(__PRETTY_FUNCTION__, to, from)) return -1;
    if (call_logging) log_queue.emplace_back("[CCIR 493-4 SELCALL]: ENCODE BRINDLE PAGE ACK");
    std::vector<int> call = own_family_head(own_test, to, from);
    call.insert(call.end(), {page_marker, ack_marker});
    queue_own_family_call(dots_ms, std::move(call), from, eos_ack, true);
    return 0;
}

int ccir493_4_encoder::encode_quendar_telcall(unsigned int dots_ms, const char* to,
                                              const char* from, char* number) {
    if (!own_addresses_present(__PRETTY_FUNCTION__, to, from)) return -1;
    if (!number) {
        reject(__PRETTY_FUNCTION__, __LINE__, " telephone number is NULL!");
        return -1;
    }
    if (std::strlen(to) > max_address_length) {
        reject(__PRETTY_FUNCTION__, __LINE__, std::string(" To Address Len ") + to);
        return -1;
    }
    if (std::strlen(from) > max_address_length) {
        reject(__PRETTY_FUNCTION__, __LINE__, std::string(" From Address Len ") + from);
        return -1;
    }
    // Needed because append_telephone would let an empty number through with a digit count of 0.
    if (!*number) {
        reject(__PRETTY_FUNCTION__, __LINE__, " telephone number string is zero-length!");
        return -1;
    }
    // The routine symbol occurs twice in this call: once between the addresses from
    // own_family_head, and once as the start of the telephone field.
    std::vector<int> call = own_family_head(own_selective, to, from);
    if (!append_telephone(__PRETTY_FUNCTION__, call, number)) return -1;
    queue_own_family_call(dots_ms, std::move(call), from, eos, true);
    return 0;
}

int ccir493_4_encoder::encode_quendar_hangupcall(unsigned int dots_ms, const char* to,
                                                 const char* from) {
    if (!own_addresses_present(__PRETTY_FUNCTION__, to, from)) return -1;
    std::vector<int> call = own_family_head(own_selective, to, from);
    // The marker is listed once, and its repetition is left to the time-diversity pairing. The
    // numeric hang-up call instead lays out both streams itself and puts the marker twice in the
    // direct one.
    call.insert(call.end(), {hangup_first, hangup_second});
    queue_own_family_call(dots_ms, std::move(call), from, eos, true);
    return 0;
}
