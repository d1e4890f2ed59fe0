/*
 * Number formatting and range checks for command builders; the two conversions return nothing for
 * unusable input.
 */
#include "commands/cat_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace radio {

std::string fixed_digits(int64_t value, int width) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    std::string text(digits, ec == std::errc() ? end : digits);
    // 7100 at width 11 becomes "00000007100"; longer numbers are not cut.
    if (value >= 0 && static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

bool frequency_in_range(double hertz, double lowest, double highest) {
    return hertz >= lowest && hertz <= highest;
}

std::optional<int64_t> whole_hertz(double hertz, double lowest, double highest) {
    if (!frequency_in_range(hertz, lowest, highest)) return std::nullopt;
    return static_cast<int64_t>(hertz);
}

std::optional<int> scaled_volume(float level, double full_scale) {
    // std::clamp would pass NaN through, and converting NaN to int is undefined.
    if (std::isnan(level)) return std::nullopt;
    const double held = std::clamp(static_cast<double>(level), 0.0, 1.0);
    // 0.5 with full scale 255 gives 127.5, hence 127.
    return static_cast<int>(held * full_scale);
}

}  // namespace radio
