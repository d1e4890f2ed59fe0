#pragma once
// How the radio controller writes numbers into settings and driver
// arguments: the same text whatever the process locale.

#include <charconv>
#include <string>
#include <system_error>

namespace radio {

// The value as printf's "%f" writes it in the "C" locale: six decimals.
inline std::string fixed_six(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (res.ec != std::errc{}) return "0.000000";
    return std::string(buf, res.ptr);
}

}  // namespace radio
