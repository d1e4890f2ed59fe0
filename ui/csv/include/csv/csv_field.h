#pragma once
// One field of a CSV row: a view of its text, and its number when it reads
// as one. The kind is worked out on first use and kept.

#include <cstdint>
#include <string>
#include <string_view>

namespace csv {

enum class FieldKind {
    UNSET = -1,
    EMPTY = 0,  // no text, or blanks, a lone sign or point
    TEXT = 1,
    INT8 = 2,
    INT16 = 3,
    INT32 = 4,
    INT64 = 5,
    FLOAT = 6,
};

class CSVField {
public:
    explicit CSVField(std::string_view text) : text_(text) {}

    // The text, doubled quotes already reduced. The view lives as long as
    // the row it came from.
    std::string_view text() const { return text_; }
    std::string str() const { return std::string(text_); }

    FieldKind kind();

    // The field as a 32-bit integer: blanks around the digits and a minus
    // sign among them are allowed. Raises std::runtime_error "Not a
    // number.", "Attempted to convert a floating point value to an integral
    // type." or "Overflow error.".
    std::int32_t to_int32();

private:
    std::string_view text_;
    long double value_ = 0;
    FieldKind kind_ = FieldKind::UNSET;
};

namespace internals {
// Recognises the number `text` holds and stores it in `value`.
FieldKind data_type(std::string_view text, long double& value);
}  // namespace internals

}  // namespace csv
