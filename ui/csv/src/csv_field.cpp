/*
 * Turns the text of a field into a number in a single pass over its characters, with flags that
 * say which character may still come. The scan yields a kind and a value together; the field keeps
 * both, and the integer conversion decides from the kind alone whether the value can be returned.
 * The order of the kinds matters, because an exponent is accepted by comparing its kind against
 * the integer range.
 */
#include "csv/csv_field.h"

#include <cmath>
#include <stdexcept>

namespace csv {

namespace internals {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

FieldKind kind_of_magnitude(long double magnitude) {
    // The caller passes the value without its sign, so the limits are symmetric: -127 is INT8 and
    // -128 is INT16.
    if (magnitude <= 127.0L) return FieldKind::INT8;
    if (magnitude <= 32767.0L) return FieldKind::INT16;
    if (magnitude <= 2147483647.0L) return FieldKind::INT32;
    if (magnitude <= 9223372036854775807.0L) return FieldKind::INT64;
    return FieldKind::FLOAT;
}

// `exponent_allowed` is false inside an exponent: an exponent with an
// exponent of its own is no integer, so its field is text either way, and
// the scan never nests (a field of many "1e" must not run the stack out).
FieldKind scan(std::string_view in, long double& out, bool exponent_allowed) {
    if (in.empty()) return FieldKind::EMPTY;
    bool blank_allowed = true, minus_allowed = true, point_allowed = true, digit_allowed = true;
    bool has_digit = false, fraction = false;
    long double integral = 0, decimals = 0;
    int places = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == ' ') {
            if (blank_allowed) continue;
            // A blank after the digits ends them; blanks may follow.
            if (!is_digit(in[i - 1])) return FieldKind::TEXT;
            // Digits after this blank would make it two numbers: "12 " is 12, while "1 2" is text.
            digit_allowed = false;
            blank_allowed = true;
        } else if (c == '-') {
            if (!minus_allowed) return FieldKind::TEXT;
            minus_allowed = false;
        } else if (c == '.') {
            if (!point_allowed) return FieldKind::TEXT;
            point_allowed = false;
            fraction = true;
        } else if (c == 'e' || c == 'E') {
            if (!exponent_allowed ||
                !(fraction || (i > 0 && i + 1 < in.size() && is_digit(in[i - 1]))))
                return FieldKind::TEXT;
            std::size_t exponent_start = i + 1;
            if (exponent_start < in.size() && in[exponent_start] == '+') ++exponent_start;
            long double exponent = 0;
            const FieldKind k = scan(in.substr(exponent_start), exponent, false);
            if (k < FieldKind::INT8 || k > FieldKind::INT64) return FieldKind::TEXT;
            // For "1.5e3", integral 1 plus decimals 0.5 times 10 to the power 3 gives 1500. The
            // kind is FLOAT even for a whole result, so to_int32() refuses "1e2".
            const long double value = (integral + decimals) * std::pow(10.0L, exponent);
            out = minus_allowed ? value : -value;
            return FieldKind::FLOAT;
        } else if (is_digit(c)) {
            if (!digit_allowed) return FieldKind::TEXT;
            blank_allowed = false;
            has_digit = true;
            // In "1.25" the 2 adds 2/10 and the 5 adds 5/100.
            if (fraction)
                decimals += (c - '0') / std::pow(10.0L, ++places);
            else
                integral = integral * 10 + (c - '0');
        } else {
            return FieldKind::TEXT;
        }
    }
    if (!has_digit) return FieldKind::EMPTY;
    const long double number = integral + decimals;
    out = minus_allowed ? number : -number;
    return fraction ? FieldKind::FLOAT : kind_of_magnitude(number);
}

}  // namespace

FieldKind data_type(std::string_view in, long double& out) { return scan(in, out, true); }

}  // namespace internals

FieldKind CSVField::kind() {
    if (kind_ == FieldKind::UNSET) kind_ = internals::data_type(text_, value_);
    return kind_;
}

std::int32_t CSVField::to_int32() {
    switch (kind()) {
        case FieldKind::EMPTY:
        case FieldKind::TEXT:
        case FieldKind::UNSET:
            throw std::runtime_error("Not a number.");
        case FieldKind::FLOAT:
            throw std::runtime_error(
                "Attempted to convert a floating point value to an integral type.");
        case FieldKind::INT64:
            throw std::runtime_error("Overflow error.");
        // INT8 to INT32 remain, with a magnitude of at most 2147483647, so the cast stays in
        // range.
        default:
            return static_cast<std::int32_t>(value_);
    }
}

}  // namespace csv
