// Standard CCIR 493-4 calls (ITU-R M.493): dot pattern, phasing sequence and
// the call sequence in time-diversity pairs.

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "call_helpers.h"
#include "bus/console.h"
#include "selcall/ccir493_4_code.h"
#include "selcall/ccir493_4_encoder.h"

using namespace selcall::symbol;
using selcall::detail::addresses_fit;
using selcall::detail::addresses_text;
using selcall::detail::call_head;

namespace {

// Turns each kind of call into a list of numeric symbols and appends their code words to the
// symbol queue. An encode method first checks its addresses and any length or position limits,
// then builds the call from call_head plus its own message symbols. Only after that does it queue
// the dots and phasing, followed by the direct and delayed streams interleaved in pairs. A refused
// call returns -1 before anything reaches the symbol queue, and an accepted one returns 0. The
// symbol queue and the log queue are the state the methods share, so successive calls line up in
// the order they were encoded.
constexpr unsigned int max_address = 999999;
// Status calls are limited to four digits, which matches the fixed width of 4 they pass to
// addresses_text.
constexpr unsigned int max_status_address = 9999;
constexpr size_t max_page_length = 600;
constexpr int open_page_closing_eos = 5;

// Addresses of a call are shown with six digits when the called one needs
// them, otherwise with four.
int display_width(unsigned int to) { return to > 9999 ? 6 : 4; }

// Console diagnostic: the three groups of both addresses; a missing high
// group shows as `missing`.
void print_address_groups(unsigned int to, unsigned int from, int missing) {
    // Integer division splits an address into two-digit groups: 123456 prints as 12 34 56. For
    // 1234 the high group is absent, so it prints as -01 when `missing` is -1 and as 00 when it is
    // 0.
    const auto high = [missing](unsigned int a) { return a > 9999 ? int(a / 10000) : missing; };
    bus::console_out_printf("DEBUG: %.2d%.2d%.2d %.2d%.2d%.2d\r\n", high(to), int(to % 10000 / 100),
                            int(to % 100), high(from), int(from % 10000 / 100), int(from % 100));
}

// One coordinate packed two decimal digits to a symbol: tens (and hundreds)
// of degrees | last degree digit, tens of minutes | last minute digit,
// tenths | hundredths and thousandths of a minute.
struct packed_coordinate {
    int symbols[4];
    int degrees;
    int minutes;
    // Fractional part of the minutes, not of the degrees. Like the two fields above, it is kept
    // for the console output; the call itself uses only the symbols.
    double fraction;
};

// Expects a magnitude, since floor would move a negative value away from zero and the divisions
// would yield negative symbols. Digits past the thousandths are cut off rather than rounded, so
// nothing carries into the minutes. For 151.890625 the parts are 151 degrees, 53 minutes and
// 0.4375, giving the symbols 15, 15, 34 and 37.
packed_coordinate pack_coordinate(double value) {
    packed_coordinate p{};
    p.degrees = int(std::floor(value));
    const double minutes = (value - p.degrees) * 60.0;
    p.minutes = int(std::floor(minutes));
    p.fraction = minutes - p.minutes;
    p.symbols[0] = p.degrees / 10;
    p.symbols[1] = (p.degrees % 10) * 10 + p.minutes / 10;
    p.symbols[2] = (p.minutes % 10) * 10 + int(p.fraction * 10.0);
    // The remainder drops the tenths digit, which the previous symbol already carries: 0.4375
    // gives 437, then 37.
    p.symbols[3] = int(p.fraction * 1000.0) % 100;
    return p;
}

// The ten position symbols: quadrant, four latitude, four longitude, check.
std::vector<int> position_symbols(double latitude, double longitude, unsigned int flags) {
    // The sign of each coordinate survives only in this symbol, because the packing works on
    // absolute values. Zero counts as non-negative, so (0, 0) sets both bits. Bits are set but not
    // cleared here, so a 1 or 2 already present in the flags stays even for a negative coordinate.
    unsigned int quadrant = flags;
    if (latitude >= 0.0) quadrant |= 1u;
    if (longitude >= 0.0) quadrant |= 2u;
    const double lat = std::fabs(latitude);
    const double lon = std::fabs(longitude);
    bus::console_out_printf("DEBUG: (%f, %f)\n", lat, lon);
    const packed_coordinate a = pack_coordinate(lat);
    const packed_coordinate o = pack_coordinate(lon);
    bus::console_out_printf("DEBUG: %f %f %f, %f %f %f\n", double(a.degrees), double(a.minutes),
                            a.fraction, double(o.degrees), double(o.minutes), o.fraction);
    bus::console_out_printf("DEBUG: %.2d %.2d %.2d %.2d %.2d %.2d %.2d %.2d\n", a.symbols[0],
                            a.symbols[1], a.symbols[2], a.symbols[3], o.symbols[0], o.symbols[1],
                            o.symbols[2], o.symbols[3]);

    std::vector<int> out{int(quadrant)};
    // The check is the XOR of the quadrant's low byte and the eight coordinate symbols. With
    // quadrant 2, latitude symbols 3, 35, 34, 37 and longitude symbols 15, 15, 34, 37 it comes to
    // 34.
    int check = int(quadrant & 0xff);
    for (const packed_coordinate* c : {&a, &o}) {
        for (const int s : c->symbols) {
            out.push_back(s);
            check ^= s;
        }
    }
    out.push_back(check);
    return out;
}

}  // namespace

void ccir493_4_encoder::queue_symbol(int symbol) {
    symbol_queue_.push_back(selcall::ccir493_4_word(symbol));
}

// Must run before the call's own symbols and after every check, because nothing here takes symbols
// back out of the queue.
void ccir493_4_encoder::queue_call_start(unsigned int dots_ms) {
    generate_dot_sequence(dots_ms);
    for (const int delayed : phasing_delayed) {
        queue_symbol(phasing_direct);
        queue_symbol(delayed);
    }
}

// Sends direct[k] and then delayed[k] for each k. It stops at the shorter list, so callers must
// pass equal lengths or the tail of the longer one is lost.
void ccir493_4_encoder::queue_pairs(const std::vector<int>& direct, const std::vector<int>& delayed,
                                    bool print_symbols) {
    auto shown = bus::console_out();
    for (size_t k = 0; k < direct.size() && k < delayed.size(); ++k) {
        queue_symbol(direct[k]);
        queue_symbol(delayed[k]);
        if (print_symbols) shown << "DEBUG: " << direct[k] << " DEBUG: " << delayed[k] << ' ';
    }
}

// Time diversity: the direct stream is the call followed by two more copies
// of its last symbol, the delayed stream two format specifiers followed by
// the call, so that every character is sent again two pairs later.
void ccir493_4_encoder::queue_time_diversity(const std::vector<int>& call, bool print_symbols) {
    // The call must not be empty, since front() and back() are read unchecked. A call a, b, c
    // gives direct a b c c c and delayed a a a b c, which goes out as aa, ba, ca, cb, cc.
    std::vector<int> direct = call;
    direct.push_back(call.back());
    direct.push_back(call.back());
    // These two entries fill the first two pairs, where no earlier character is due for repetition
    // yet. They balance the two copies added to the direct stream, keeping both lists the same
    // length.
    std::vector<int> delayed{call.front(), call.front()};
    delayed.insert(delayed.end(), call.begin(), call.end());
    queue_pairs(direct, delayed, print_symbols);
}

// With logging on, each call adds two consecutive entries, the kind and then the details, so a
// reader of the queue has to take them in twos.
void ccir493_4_encoder::describe(const char* kind, const std::string& second) {
    if (!call_logging) return;
    log_queue.emplace_back(kind);
    log_queue.push_back("[CCIR 493-4 SELCALL]: " + second);
}

int ccir493_4_encoder::encode_selcall(unsigned int dots_ms, unsigned int to, unsigned int from) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_address)) return -1;
    std::vector<int> call = call_head(selective, to, from);
    // One end-of-sequence symbol is enough here, because queue_time_diversity adds two more to the
    // direct stream.
    call.push_back(eos);
    describe("[CCIR 493-4 SELCALL]: ENCODE SELECTIVE CALL",
             addresses_text(to, from, display_width(to)));
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    return 0;
}

int ccir493_4_encoder::encode_testcall(unsigned int dots_ms, unsigned int to, unsigned int from) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_address)) return -1;
    std::vector<int> call = call_head(test, to, from);
    call.push_back(eos);
    print_address_groups(to, from, -1);
    describe("[CCIR 493-4 SELCALL]: ENCODE TEST CALL", addresses_text(to, from, display_width(to)));
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    return 0;
}

int ccir493_4_encoder::encode_statusreq(unsigned int dots_ms, unsigned int to, unsigned int from) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_status_address)) return -1;
    std::vector<int> call = call_head(selective, to, from);
    // The request symbol is placed in the call twice, and time diversity then repeats each of the
    // two again.
    call.insert(call.end(), {status_request, status_request, eos});
    describe("[CCIR 493-4 SELCALL]: ENCODE STATUS REQ", addresses_text(to, from, 4));
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    return 0;
}

// Writes no log entries, unlike the plain status request. Its console line comes before the
// address check, so a refused call shows there too.
int ccir493_4_encoder::encode_icom_statusreq(unsigned int dots_ms, unsigned int to,
                                             unsigned int from) {
    bus::console_out_printf("DEBUG: ENCODE ICOM STATUS REQ\n");
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_status_address)) return -1;
    std::vector<int> call = call_head(selective, to, from);
    call.insert(call.end(), {icom_status_first, status_response, eos});
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    return 0;
}

int ccir493_4_encoder::encode_statusres(unsigned int dots_ms, unsigned int to, unsigned int from,
                                        int firmware, int rx_voltage, int tx_voltage, int signal,
                                        int swr, int transceiver, int antenna, int power,
                                        int temperature, int last_called) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_status_address)) return -1;
    describe("[CCIR 493-4 SELCALL]: ENCODE STATUS RESP", addresses_text(to, from, 4));

    // Twenty pairs: the direct stream closes with two end-of-sequence
    // symbols and the delayed stream with the last-called address.
    std::vector<int> direct = call_head(selective, to, from);
    // The firmware number is split into seven-bit halves: 300 becomes 2 and 44. Power takes the
    // low two bits of the combined symbol and antenna the next three, so transceiver 1, antenna 2,
    // power 3 gives 43; values beyond 3 and 7 would run into the neighbouring field. The
    // last-called address goes low pair first, 1234 as 34 then 12. None of these values is
    // range-checked.
    direct.insert(direct.end(),
                  {status_response, status_response, firmware >> 7, firmware & 127, rx_voltage,
                   tx_voltage, signal, swr, (transceiver * 32) | (antenna * 4) | power,
                   temperature, last_called % 100, last_called / 100, eos, eos});
    std::vector<int> delayed{selective, selective};
    // Leaving out the two closing symbols makes up for the two leading format specifiers, so both
    // streams have equal length.
    delayed.insert(delayed.end(), direct.begin(), direct.end() - 2);

    queue_call_start(dots_ms);
    queue_pairs(direct, delayed, true);
    return 0;
}

int ccir493_4_encoder::encode_open_pagecall(unsigned int dots_ms, unsigned int to,
                                            unsigned int from, const char* text, size_t length) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_address)) return -1;
    // Has to come before the text is used: with length 0, neither the log string nor `character`
    // reads through a null pointer.
    if (!text) length = 0;
    print_address_groups(to, from, 0);
    describe("[CCIR 493-4 SELCALL]: ENCODE OPEN PAGE CALL",
             addresses_text(to, from, display_width(to)) + " " +
                 std::string(text ? text : "", length));
    // Checked after the log entry, so an overlong page is logged but not sent. The whole text has
    // been copied by then, so `length` must not exceed the readable bytes.
    if (length > max_page_length) return -1;

    // Positions past the end give 0, which fills the two fixed character slots for an empty or
    // one-character page. The cast keeps bytes above 127 from turning negative.
    const auto character = [&](size_t i) {
        return i < length ? int(static_cast<unsigned char>(text[i])) : 0;
    };
    // The first two characters travel in the paired section, which has no
    // extra end-of-sequence symbols; the rest follows unpaired.
    std::vector<int> direct = call_head(selective, to, from);
    direct.insert(direct.end(), {open_page, character(0), character(1)});
    std::vector<int> delayed{selective, selective};
    // The cut removes the two characters, so they go out once, in the direct stream only; the
    // delayed stream ends with open_page.
    delayed.insert(delayed.end(), direct.begin(), direct.end() - 2);

    queue_call_start(dots_ms);
    queue_pairs(direct, delayed, false);
    // For "HELLO", H and E went out in the pairs, and L, L, O follow here one by one. Pages of up
    // to two characters skip this loop.
    for (size_t i = 2; i < length; ++i) queue_symbol(character(i));
    for (int i = 0; i < open_page_closing_eos; ++i) queue_symbol(eos);
    return 0;
}

int ccir493_4_encoder::encode_gpsreq(unsigned int dots_ms, unsigned int to, unsigned int from) {
    if (!addresses_fit(__PRETTY_FUNCTION__, to, from, max_address)) return -1;
    std::vector<int> call = call_head(selective, to, from);
    call.insert(call.end(), {position_request, position_request, eos});
    print_address_groups(to, from, -1);
    describe("[CCIR 493-4 SELCALL]: ENCODE LOCATION REQ",
             addresses_text(to, from, display_width(to)));
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    return 0;
}

int ccir493_4_encoder::encode_gpsloc(unsigned int dots_ms, unsigned int to, unsigned int from,
                                     double latitude, double longitude,
                                     unsigned int quadrant_flags) {
    // The builder name is taken here so that a rejection names the public method and not the
    // shared one.
    return encode_position(__PRETTY_FUNCTION__, "[CCIR 493-4 SELCALL]: ENCODE LOCATION", position,
                           dots_ms, to, from, latitude, longitude, quadrant_flags);
}

int ccir493_4_encoder::encode_open_emergency_gps(unsigned int dots_ms, unsigned int to,
                                                 unsigned int from, double latitude,
                                                 double longitude, unsigned char quadrant_flags) {
    return encode_position(__PRETTY_FUNCTION__, "[CCIR 493-4 SELCALL]: ENCODE EMERGENCY LOCATION",
                           emergency_position, dots_ms, to, from, latitude, longitude,
                           quadrant_flags);
}

// Shared body of both position calls, which differ in the message symbol and log text. Poles and
// the 180 degree meridian are accepted. The finite test is needed on its own, because a NaN
// compares false against both limits and would otherwise pass.
int ccir493_4_encoder::encode_position(const char* builder, const char* kind, int message,
                                       unsigned int dots_ms, unsigned int to, unsigned int from,
                                       double latitude, double longitude,
                                       unsigned int quadrant_flags) {
    if (!addresses_fit(builder, to, from, max_address)) return -1;
    // A position that is not a number or off the globe would overflow the
    // integer conversions of the packing.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0 ||
        std::fabs(longitude) > 180.0) {
        std::ostringstream text;
        text << " Invalid position " << latitude << ", " << longitude;
        selcall::detail::reject(builder, __LINE__, text.str());
        return -1;
    }
    std::vector<int> call = call_head(selective, to, from);
    call.push_back(message);
    print_address_groups(to, from, -1);
    const std::vector<int> fix = position_symbols(latitude, longitude, quadrant_flags);
    call.insert(call.end(), fix.begin(), fix.end());
    call.push_back(eos);

    // The log shows signed coordinates at the stream's default six significant digits, so
    // 151.890625 appears as 151.891 although the symbols carry more detail.
    std::ostringstream where;
    where << addresses_text(to, from, display_width(to)) << ": (" << latitude << ", " << longitude
          << ")";
    describe(kind, where.str());
    queue_call_start(dots_ms);
    queue_time_diversity(call, false);
    return 0;
}
