// Number conversions of the settings, the commands and the log lines.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "lc_internal.h"

namespace linkctl {
namespace {

// Converts between text and numbers without depending on the process locale. The integer
// conversions share parse_integer, which skips leading blanks, takes an optional sign and the
// digits after it, and ignores what follows; to_double works in a similar way. Both report failure
// by exception, invalid_argument for no number and out_of_range for one that does not fit, and
// leading_int turns either into 0.
bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t skip_space(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    return i;
}

template <typename T>
T parse_integer(const std::string& text, const char* what) {
    size_t i = skip_space(text);
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // Only a minus is copied, because std::from_chars accepts no leading plus: "+12" is handed
        // on as "12" and " -7 km" as "-7".
        if (text[i] == '-') number += '-';
        ++i;
    }
    const size_t first_digit = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i++];
    // Catches empty text, a lone sign and text that starts with a letter.
    if (i == first_digit) throw std::invalid_argument(what);
    T value{};
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) throw std::out_of_range(what);
    if (ec != std::errc()) throw std::invalid_argument(what);
    return value;
}

}  // namespace

int to_int(const std::string& text) { return parse_integer<int>(text, "stoi"); }

long long to_int64(const std::string& text) { return parse_integer<long long>(text, "stoll"); }

double to_double(const std::string& text) {
    size_t i = skip_space(text);
    // Skipped for the same reason as in parse_integer. Text after the number is ignored, so "14.5
    // MHz" gives 14.5.
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) throw std::out_of_range("stod");
    if (ec != std::errc()) throw std::invalid_argument("stod");
    return value;
}

int64_t minutes_to_ms(long long minutes) {
    // The largest number of whole minutes whose milliseconds still fit: 153722867280912. Values
    // beyond it in either direction are clamped before multiplying, since signed overflow is
    // undefined.
    constexpr long long limit = INT64_MAX / 60000;
    if (minutes > limit) return limit * 60000;
    if (minutes < -limit) return -limit * 60000;
    return minutes * 60000;
}

// For text where a missing number may count as zero: "12 kHz" gives 12, "abc" and a number too
// large for int both give 0. The caller cannot tell these from a real 0.
int leading_int(const std::string& text) {
    try {
        return to_int(text);
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        if (end == std::string::npos) {
            // The last piece is added even when it is empty, so the result has at least one
            // element: "" gives one empty piece and "a;;b" gives three.
            pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

std::string hz_text(double hz) {
    char buf[64];
    // Rounds to whole hertz. With no decimals there is no decimal point for the locale to change,
    // and snprintf cuts a result that would not fit the buffer.
    std::snprintf(buf, sizeof buf, "%.0f", hz);
    return buf;
}

}  // namespace linkctl
