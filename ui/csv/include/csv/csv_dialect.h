#pragma once
// The reading format of a delimiter-separated text file: which characters
// may delimit fields (several: the reader guesses), the quote character,
// characters trimmed off unquoted fields, which row holds the column names
// and what happens to rows of another length than the header.
//
// A value type, copied into each reader and parser.

#include <string>
#include <vector>

namespace csv {

class CSVDialect {
public:
    // Rows whose field count differs from the header's.
    enum { throw_on_other_length = -1, skip_other_length = 0, keep_other_length = 1 };

    // The setters below that touch the quote character or the delimiters
    // raise std::runtime_error when the quote character, the delimiters and
    // the trim characters overlap.
    CSVDialect& delimiter(const std::vector<char>& candidates);
    CSVDialect& delimiter(char d);
    // Also switches quoting on.
    CSVDialect& quote(char q);
    CSVDialect& no_quote();
    CSVDialect& trim(const std::vector<char>& characters);
    // A negative row means "no header row": every row of any length is kept.
    // Either way the given column names are cleared.
    CSVDialect& header_row(int row);
    CSVDialect& column_names(const std::vector<std::string>& names);
    CSVDialect& variable_columns(int policy);

    const std::vector<char>& delimiters() const { return delimiters_; }
    const std::vector<char>& trim_characters() const { return trim_; }
    int header() const { return header_; }
    bool quoting() const { return !no_quote_; }
    char quote_character() const { return quote_char_; }
    const std::vector<std::string>& given_column_names() const { return col_names_; }
    int variable_column_policy() const { return variable_column_policy_; }

private:
    void check_overlap() const;

    std::vector<char> delimiters_{','};
    std::vector<char> trim_;
    int header_ = 0;
    bool no_quote_ = false;
    char quote_char_ = '"';
    std::vector<std::string> col_names_;
    int variable_column_policy_ = skip_other_length;
};

}  // namespace csv
