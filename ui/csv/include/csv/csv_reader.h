#pragma once
// The CSV reader: opens a delimiter-separated text file with a header row
// and hands its rows out one at a time, in file order.
//
// It guesses the delimiter and the header row from the file's head when the
// format lists several candidate delimiters, takes the column names from
// the header row, and parses the file a chunk at a time on one worker
// thread, which it starts and joins itself. Rows whose field count differs
// from the header's are skipped (or raise, or are kept, as the format says);
// the first row is handed out whatever its length.
//
// Every failure is a std::runtime_error (or std::system_error) carrying its
// text, raised on the consumer's thread: "Cannot open file " and the path
// when the file cannot be mapped, and any error of a later chunk when the
// row that needed it is asked for.
//
// One consumer thread at a time.

#include <cstddef>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csv/csv_dialect.h"
#include "csv/csv_parser.h"

namespace csv {

class CSVReader {
public:
    static constexpr std::size_t head_size = 500'000;

    // `chunk_size` is the most bytes parsed at a time.
    CSVReader(const std::string& path, CSVDialect format = CSVDialect(),
              std::size_t chunk_size = internals::MmapParser::default_chunk_size);
    ~CSVReader();
    CSVReader(const CSVReader&) = delete;
    CSVReader& operator=(const CSVReader&) = delete;

    // The rows as an input range: each row is handed out once.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = CSVRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = CSVRecord*;
        using reference = CSVRecord&;

        iterator() = default;
        iterator(CSVReader* reader, CSVRecord row) : reader_(reader), row_(std::move(row)) {}
        reference operator*() { return row_; }
        pointer operator->() { return &row_; }
        iterator& operator++();
        bool operator==(const iterator& other) const { return reader_ == other.reader_; }

    private:
        CSVReader* reader_ = nullptr;  // nullptr at the end
        CSVRecord row_;
    };

    iterator begin();
    iterator end() { return iterator(); }

    // The next row; false at the end.
    bool read_row(CSVRecord& row);

    const std::vector<std::string>& get_col_names() const { return col_names_->get_col_names(); }
    const CSVDialect& get_format() const { return format_; }
    std::size_t n_rows() const { return n_rows_; }

private:
    bool read_chunk(std::size_t bytes);
    void start_worker();
    void join_worker();

    CSVDialect format_;
    std::shared_ptr<internals::ColNames> col_names_;
    std::unique_ptr<internals::MmapParser> parser_;
    std::unique_ptr<internals::RowQueue> records_;
    std::size_t n_cols_ = 0;
    std::size_t n_rows_ = 0;
    bool header_trimmed_ = false;
    std::size_t chunk_size_;
    std::thread worker_;
    // An error of the worker, raised again on the consumer's thread.
    std::exception_ptr read_error_;
};

namespace internals {

// The first bytes of a file (at most `length`). Raises "Cannot open file "
// and the path when they cannot be mapped.
std::string read_head(const std::string& path, std::size_t length = CSVReader::head_size);

struct GuessScore {
    double score = 0;
    int header = 0;
};

// How well `format` (one delimiter) splits `head`: the largest product of a
// field count and the number of rows having it, and the first row with that
// count.
GuessScore score_delimiter(const std::string& head, const CSVDialect& format);

// The best of the format's candidate delimiters, and its header row.
struct GuessResult {
    char delimiter = ',';
    int header = 0;
};
GuessResult guess_dialect(const std::string& head, const CSVDialect& format);

}  // namespace internals

}  // namespace csv
