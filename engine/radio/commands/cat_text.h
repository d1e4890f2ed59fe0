#pragma once
// Small pieces the command sets share: appending text to a command, number
// fields with a fixed count of digits, and the checks that keep a value the
// radio controller passes on (a stored frequency or volume) from turning
// into digits the radio would misread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace radio {

inline void append(std::vector<unsigned char>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A builder's usual shape for the text sets: appends `set` then `query` to
// `out` and awaits `set` read back from `matcher` (which has expect()).
// Returns true: the driver waits.
template <typename Matcher>
bool set_then_read(Matcher& matcher, std::vector<unsigned char>& out, std::string_view set,
                   std::string_view query) {
    matcher.expect(set);
    append(out, set);
    append(out, query);
    return true;
}

// `value` in decimal, at least `width` digits with leading zeros (the
// "%0<width>d" form of a non-negative number).
std::string fixed_digits(int64_t value, int width);

// Whether lowest <= hertz <= highest; false for NaN.
bool frequency_in_range(double hertz, double lowest, double highest);

// The frequency in whole hertz (truncated toward zero), or nothing when it
// lies outside [lowest, highest] or is not a number.
std::optional<int64_t> whole_hertz(double hertz, double lowest, double highest);

// The level held to 0.0 to 1.0, times `full_scale` (in double precision),
// truncated toward zero; nothing for NaN.
std::optional<int> scaled_volume(float level, double full_scale);

}  // namespace radio
