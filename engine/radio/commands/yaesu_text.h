#pragma once
// What the Yaesu text CAT sets share: commands are two letters, their
// parameters as ASCII digits and ";". A setting to be confirmed goes out as
// the set command followed by its read query ("FA07074000;FA;"), and the
// radio's answer to the query must repeat the set text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/read_back_matcher.h"

namespace radio::yaesu_text {

// The lowest frequency any of these radios accepts, in hertz.
constexpr double kLowestHz = 30000.0;

// The matcher of the read-back sets; the FT-991A's wildcard is "?".
ReadBackMatcher::Rules matcher_rules(unsigned char wildcard = '.');

// Mode code of the sets that ignore the data-mode flag: "LSB" 1, "USB" 2,
// "FM" 4, "AM" 5, any other name 2.
char mode_code(const std::string& mode);
// Mode code of the data-aware sets; with the flag set LSB is 8, USB C and
// FM A.
char data_mode_code(const std::string& mode, bool dataMode);
// "AGC-O" 0, "AGC-F" 1, "AGC-M" 2, "AGC-S" 3; nothing for another name
// (the sets send 3 and log it).
std::optional<char> agc_code(const std::string& agc);

// The builders the read-back sets share; each appends its set command and
// read query to `out`, sets the awaited reply and returns true, or appends
// nothing and returns false.

// "MD0", the code, ";" then "MD0;".
bool mode(ReadBackMatcher& readBack, char code, std::vector<unsigned char>& out);
// "FA" and the frequency in `digits` digits, ";" then "FA;"; nothing
// outside kLowestHz to `highestHz`.
bool frequency(ReadBackMatcher& readBack, double hertz, int digits, double highestHz,
               std::vector<unsigned char>& out);
// "GT0", the AGC code (3 for an unknown name), ";" then "GT0;".
bool agc(ReadBackMatcher& readBack, const std::string& agc, std::vector<unsigned char>& out);
// "AG0" and the volume times 255 in 3 digits, ";" then "AG0;"; nothing for
// NaN.
bool volume(ReadBackMatcher& readBack, float level, std::vector<unsigned char>& out);
// "AI0;AI;": auto-information off.
bool custom_open(ReadBackMatcher& readBack, std::vector<unsigned char>& out);
// A command sent without a read-back (split): nothing is awaited.
bool unconfirmed(ReadBackMatcher& readBack, std::string_view text,
                 std::vector<unsigned char>& out);

}  // namespace radio::yaesu_text
