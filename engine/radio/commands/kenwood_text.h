#pragma once
// What the Kenwood-style text sets share (Kenwood Generic, Lab599 TX-500,
// TS-590, TK-90, Flex 6000): commands of two or four letters, parameters
// as ASCII digits and a terminator; a setting to be confirmed goes out with
// the query that reads it back, and the radio's answer must repeat it. The
// transmitter state is read back from the radio's 38-byte IF status reply,
// whose byte 28 is 1 while transmitting.
//
// The builders below take the set's reply matcher (BufferedReplyMatcher or
// ReadBackMatcher): whatever they await, they hand to it first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cat_text.h"
#include "commands/read_back_matcher.h"

namespace radio::kenwood_text {

constexpr double kLowestHz = 30000.0;
constexpr double kHighestHz = 59999990.0;

// "LSB" 1, "USB" 2, "FM" 4, "AM" 5, any other name 2.
char mode_code(const std::string& mode);

// "FA", the frequency in 11 digits and `terminator`; nothing outside the
// range or for a value that is not a number.
std::optional<std::string> frequency_set(double hertz, char terminator);

// The IF status reply with the transmitter in `state` ('1' or '0'), any
// other field matching: "IF", 26 dots, the state, 8 dots, ";".
std::string if_pattern(char state);

// The matcher rules of the sets that match as the bytes come in.
ReadBackMatcher::Rules streaming_rules(unsigned char terminator,
                                       std::optional<unsigned char> wildcard);

// "FA", 11 digits, ";" then "FA;", awaiting the set text. Outside the
// range nothing is sent and, when `forgetWhenRefused`, no reply awaited.
template <typename Matcher>
bool frequency(Matcher& matcher, double hertz, bool forgetWhenRefused,
               std::vector<unsigned char>& out) {
    const auto set = frequency_set(hertz, ';');
    if (!set) {
        if (forgetWhenRefused) matcher.clear();
        return false;
    }
    return set_then_read(matcher, out, *set, "FA;");
}

// Keying "TX1;" in data mode or "TX0;" in voice, un-keying "RX;", then
// "IF;": awaits the IF reply in the commanded state.
template <typename Matcher>
bool ptt(Matcher& matcher, bool on, bool dataMode, std::vector<unsigned char>& out) {
    matcher.expect(if_pattern(on ? '1' : '0'));
    append(out, on ? (dataMode ? "TX1;" : "TX0;") : "RX;");
    append(out, "IF;");
    return true;
}

// "FR0;FT1;" or "FR0;FT0;", not confirmed.
template <typename Matcher>
bool split(Matcher& matcher, bool on, std::vector<unsigned char>& out) {
    matcher.clear();
    append(out, on ? "FR0;FT1;" : "FR0;FT0;");
    return false;
}

// `prefix`, the volume times `fullScale` in `digits` digits, `terminator`,
// then `query`; nothing for NaN.
template <typename Matcher>
bool volume(Matcher& matcher, float level, double fullScale, std::string_view prefix, int digits,
            char terminator, std::string_view query, std::vector<unsigned char>& out) {
    const auto scaled = scaled_volume(level, fullScale);
    if (!scaled) return false;
    return set_then_read(matcher, out,
                         std::string(prefix) + fixed_digits(*scaled, digits) + terminator, query);
}

}  // namespace radio::kenwood_text
