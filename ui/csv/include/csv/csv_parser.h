#pragma once
// The chunk parser: delimiter-separated text into rows, one chunk at a time.
//
// A chunk of a file is mapped read-only (or read from a stream), every byte
// is classified with a table built from the reading format, a small state
// machine handles quoted fields, and each finished row goes onto a row
// queue. Rows do not copy their text: they point into their chunk through
// compact field records, and a chunk lives as long as any of its rows.
//
// A parser is used by one thread at a time (the reader's worker); rows leave
// it only through the row queue, whose every operation takes its mutex.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "csv/csv_dialect.h"
#include "csv/csv_field.h"

namespace csv {

namespace internals {

// Byte classes. Inside a quoted field a byte's class loses its two lowest
// bits: the quote becomes a closing quote, delimiter and line end ordinary.
enum ParseFlags : std::uint8_t {
    QUOTE_ESCAPE_QUOTE = 0,
    QUOTE = 3,
    NOT_SPECIAL = 4,
    DELIMITER = 6,
    NEWLINE = 7,
};
using ParseFlagMap = std::array<ParseFlags, 256>;
using WhitespaceMap = std::array<bool, 256>;

// A read-only view of a byte range of a file, released with the object.
class FileMapping {
public:
    FileMapping(int fd, void* base, std::size_t mapped, const char* data, std::size_t length)
        : fd_(fd), base_(base), mapped_(mapped), data_(data), length_(length) {}
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    std::string_view view() const { return {data_, length_}; }

private:
    int fd_;
    void* base_;
    std::size_t mapped_;
    const char* data_;
    std::size_t length_;
};

// Maps `length` bytes from `offset` (0: up to the end of the file). Raises
// std::system_error with the system's error; an empty path, a range beyond
// the end and a file of zero bytes are refused. The path goes to the system
// as the bytes given (UTF-8).
std::shared_ptr<FileMapping> map_file_range(const std::string& path, std::size_t offset,
                                            std::size_t length);

// The page size, also the mapping granularity here; read once.
std::size_t page_size();

struct RawCSVField {
    std::uint64_t start = 0;   // from the start of its row's text
    std::uint64_t length = 0;
    bool has_double_quote = false;
};

// Field records in blocks of (page size / 24): a record never moves once
// written, whatever is added after it. The table of blocks is sized for the
// chunk before parsing starts, so it never moves either: the consumer reads
// the records of queued rows while the worker adds the next ones.
class FieldBlocks {
public:
    // Room for `fields` records (a chunk of n bytes holds at most n + 1).
    void reserve(std::size_t fields);
    void emplace_back(std::uint64_t start, std::uint64_t length, bool double_quote);
    const RawCSVField& operator[](std::size_t i) const;
    std::size_t size() const { return size_; }

private:
    std::size_t block_size() const;
    std::vector<std::unique_ptr<RawCSVField[]>> blocks_;
    std::size_t size_ = 0;
};

// Column names in order, and the column of each name (the later one when a
// name occurs twice).
class ColNames {
public:
    void set_col_names(const std::vector<std::string>& names);
    const std::vector<std::string>& get_col_names() const { return names_; }
    int index_of(const std::string& name) const;
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Everything the rows of one chunk share.
struct RawCSVData {
    std::shared_ptr<FileMapping> mapping;  // the chunk text of a file ...
    std::string owned;                     // ... or of a stream
    std::string_view data;
    FieldBlocks fields;
    ParseFlagMap parse_flags{};
    std::shared_ptr<ColNames> col_names;

    // Field texts with their doubled quotes reduced, made when first read.
    std::mutex reduced_lock;
    std::unordered_map<std::size_t, std::string> reduced;
};

}  // namespace internals

// One row: its chunk, where its text starts, its first field record and its
// field count.
class CSVRecord {
public:
    CSVRecord() = default;
    CSVRecord(std::shared_ptr<internals::RawCSVData> data, std::size_t data_start,
              std::size_t fields_start, std::size_t row_length)
        : data_(std::move(data)),
          data_start_(data_start),
          fields_start_(fields_start),
          row_length_(row_length) {}

    std::size_t size() const { return row_length_; }
    // Raises std::runtime_error "Index out of bounds." past the last field.
    CSVField operator[](std::size_t i) const;
    // Raises std::runtime_error "Can't find a column named " and the name.
    CSVField operator[](const std::string& name) const;
    operator std::vector<std::string>() const;

private:
    std::string_view field_text(std::size_t i) const;

    std::shared_ptr<internals::RawCSVData> data_;
    std::size_t data_start_ = 0;
    std::size_t fields_start_ = 0;
    std::size_t row_length_ = 0;
};

namespace internals {

// The rows between the parser's worker and the consumer. The consumer waits
// while the queue is waitable (a chunk is being parsed) until it holds
// notify-size rows or parsing has stopped.
class RowQueue {
public:
    explicit RowQueue(std::size_t notify_size = 100) : notify_size_(notify_size) {}

    void push_back(CSVRecord&& row);
    CSVRecord pop_front();
    const CSVRecord& front() const;
    std::size_t size() const;
    bool empty() const;
    bool is_waitable() const;
    void set_waitable(bool waitable);
    void wait();

private:
    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::deque<CSVRecord> rows_;
    bool waitable_ = false;
    std::size_t notify_size_;
};

class IBasicCSVParser {
public:
    // Raises "There is more than one possible delimiter." for a format that
    // still lists several.
    IBasicCSVParser(const CSVDialect& format, std::shared_ptr<ColNames> col_names);
    virtual ~IBasicCSVParser() = default;

    // Parses the next chunk of at most `bytes` bytes; finished rows go onto
    // the output queue.
    virtual void parse_next_chunk(std::size_t bytes) = 0;

    void set_output(RowQueue& rows) { records_ = &rows; }
    bool eof() const { return eof_; }

protected:
    void start_chunk();
    // Returns where the unfinished last row of the chunk begins. With
    // `more_input`, a line end that closes the chunk may pair with one that
    // opens the next (CR | LF across the boundary ends one row).
    std::size_t parse(bool more_input);
    void end_feed();
    // Parses the chunk text that starts at `position` of a source of
    // `source_size` bytes and moves `position` to where the next chunk
    // begins (the unfinished last row), or sets the end of input.
    void parse_chunk_at(std::size_t& position, std::size_t source_size, std::size_t chunk_size);

    std::shared_ptr<RawCSVData> data_;
    bool eof_ = false;

private:
    ParseFlags flag(char c) const { return parse_flags_[static_cast<unsigned char>(c)]; }
    ParseFlags compound_flag(char c) const {
        const ParseFlags f = flag(c);
        return quote_escape_ ? static_cast<ParseFlags>(f & ~3) : f;
    }
    bool ws(char c) const { return ws_flags_[static_cast<unsigned char>(c)]; }
    void parse_field();
    void push_field();
    void push_row();
    void start_row();

    ParseFlagMap parse_flags_{};
    WhitespaceMap ws_flags_{};
    std::shared_ptr<ColNames> col_names_;
    RowQueue* records_ = nullptr;

    std::size_t data_pos_ = 0;
    std::size_t row_start_ = 0;   // of the current row, in the chunk text
    std::size_t row_fields_ = 0;  // index of the current row's first field record
    long long field_start_ = -1;
    std::size_t field_length_ = 0;
    bool field_has_double_quote_ = false;
    bool quote_escape_ = false;
    bool bom_checked_ = false;
    bool line_end_pending_ = false;
};

// Parses a file through read-only mappings of at most `chunk_size` bytes.
class MmapParser : public IBasicCSVParser {
public:
    static constexpr std::size_t default_chunk_size = 10'000'000;

    MmapParser(std::string path, const CSVDialect& format, std::shared_ptr<ColNames> col_names,
               std::size_t chunk_size = default_chunk_size);
    void parse_next_chunk(std::size_t bytes) override;

private:
    std::string path_;
    std::size_t source_size_ = 0;
    std::size_t position_ = 0;
    std::size_t chunk_size_;
};

// Parses text from a stream (the reader's delimiter guess).
class StreamParser : public IBasicCSVParser {
public:
    StreamParser(std::istream& source, const CSVDialect& format,
                 std::shared_ptr<ColNames> col_names,
                 std::size_t chunk_size = MmapParser::default_chunk_size);
    void parse_next_chunk(std::size_t bytes) override;

private:
    std::istream& source_;
    std::size_t source_size_ = 0;
    bool size_known_ = false;
    std::size_t position_ = 0;
    std::size_t chunk_size_;
};

}  // namespace internals

}  // namespace csv
