#pragma once
// The numbers of a driver's option map ("baud", "bits" ...): std::stoi's
// rules (leading white space, a sign, the digits, anything after them
// ignored) without its locale; failures raise what std::stoi raises, whose
// text the drivers log after "invalid numeric string ".

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>

namespace radio {

inline int parse_option_int(const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
    int value = 0;
    const auto [stop, ec] = std::from_chars(p, end, value);
    if (ec == std::errc::result_out_of_range) throw std::out_of_range("stoi");
    if (ec != std::errc() || stop == p) throw std::invalid_argument("stoi");
    return value;
}

}  // namespace radio
