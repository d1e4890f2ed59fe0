/*
 * Stores the reading format through chainable setters that each return the object. Setting the
 * delimiters or the quote character stores the new value first and then runs one shared overlap
 * test, which throws with the offending characters listed. Trim characters and column names are
 * stored untested, so the order of calls decides when an overlap is noticed.
 */
#include "csv/csv_dialect.h"

#include <algorithm>
#include <stdexcept>

namespace csv {

namespace {
bool contains(const std::vector<char>& v, char c) { return std::find(v.begin(), v.end(), c) != v.end(); }
}  // namespace

void CSVDialect::check_overlap() const {
    // The shared delimiter and trim characters in ascending byte order, then
    // the quote character.
    std::string offending;
    // An int counter, since a char could not reach 256 to end the loop. Walking the byte values
    // also lists a character once even when a vector repeats it.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (contains(delimiters_, c) && contains(trim_, c)) offending += c;
    }
    if (contains(delimiters_, quote_char_) || contains(trim_, quote_char_)) offending += quote_char_;
    if (offending.empty()) return;
    std::string message =
        "There should be no overlap between the quote character, the set of possible "
        "delimiters and the set of whitespace characters. Offending characters: ";
    for (std::size_t i = 0; i < offending.size(); ++i) {
        if (i) message += ", ";
        message += '\'';
        message += offending[i];
        message += '\'';
    }
    message += ".";
    throw std::runtime_error(message);
}

CSVDialect& CSVDialect::delimiter(const std::vector<char>& candidates) {
    delimiters_ = candidates;
    check_overlap();
    return *this;
}

CSVDialect& CSVDialect::delimiter(char d) { return delimiter(std::vector<char>{d}); }

CSVDialect& CSVDialect::quote(char q) {
    no_quote_ = false;
    quote_char_ = q;
    check_overlap();
    return *this;
}

CSVDialect& CSVDialect::no_quote() {
    no_quote_ = true;
    return *this;
}

CSVDialect& CSVDialect::trim(const std::vector<char>& characters) {
    trim_ = characters;
    return *this;
}

CSVDialect& CSVDialect::header_row(int row) {
    // A later variable_columns() call still overrides this policy, and a later non-negative row
    // leaves it as it is.
    if (row < 0) variable_column_policy_ = keep_other_length;
    header_ = row;
    col_names_.clear();
    return *this;
}

CSVDialect& CSVDialect::column_names(const std::vector<std::string>& names) {
    col_names_ = names;
    return *this;
}

CSVDialect& CSVDialect::variable_columns(int policy) {
    variable_column_policy_ = policy;
    return *this;
}

}  // namespace csv
