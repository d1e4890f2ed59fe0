/*
 * Cuts a source into chunks and each chunk into rows that point at its text. A source-specific
 * parse_next_chunk() starts fresh chunk data, attaches the text and calls parse_chunk_at(), which
 * reserves field records, runs the state machine and sets the position for the next chunk.
 * Finished fields become records relative to their row's start, and finished rows go to the queue,
 * so an output must be set before parsing. An unfinished last row is parsed again from its start
 * in the next chunk. Doubled quotes are marked while parsing and reduced when a field is read.
 */
#include "csv/csv_parser.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace csv {

namespace internals {

// ---- field records, column names ----------------------------------------

std::size_t FieldBlocks::block_size() const { return std::max<std::size_t>(page_size() / 24, 1); }

// With 4096-byte pages a block holds 4096 / 24 = 170 records, so 1000 fields reserve 1000 / 170 +
// 1 = 6 table entries, enough for 1020.
void FieldBlocks::reserve(std::size_t fields) {
    blocks_.reserve(fields / block_size() + 1);
}

void FieldBlocks::emplace_back(std::uint64_t start, std::uint64_t length, bool double_quote) {
    const std::size_t per_block = block_size();
    if (size_ == blocks_.size() * per_block) {
        // Past the reserved table it would move: refuse rather than race.
        if (blocks_.size() == blocks_.capacity())
            throw std::logic_error("more fields than the chunk can hold");
        blocks_.push_back(std::make_unique<RawCSVField[]>(per_block));
    }
    blocks_[size_ / per_block][size_ % per_block] = RawCSVField{start, length, double_quote};
    ++size_;
}

const RawCSVField& FieldBlocks::operator[](std::size_t i) const {
    const std::size_t per_block = block_size();
    return blocks_[i / per_block][i % per_block];
}

void ColNames::set_col_names(const std::vector<std::string>& names) {
    names_ = names;
    index_.clear();
    for (std::size_t i = 0; i < names.size(); ++i) index_[names[i]] = i;
}

int ColNames::index_of(const std::string& name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

// ---- row queue ------------------------------------------------------------

void RowQueue::push_back(CSVRecord&& row) {
    std::lock_guard<std::mutex> guard(lock_);
    rows_.push_back(std::move(row));
    // Fewer rows wake nobody; the last ones of a chunk reach a waiting consumer through
    // set_waitable(false).
    if (rows_.size() >= notify_size_) cond_.notify_all();
}

// The caller must know that the queue holds a row, as taking the front of an empty deque is
// undefined.
CSVRecord RowQueue::pop_front() {
    std::lock_guard<std::mutex> guard(lock_);
    CSVRecord row = std::move(rows_.front());
    rows_.pop_front();
    return row;
}

// The reference is used after the lock is released. Pushing at the back of a deque does not move
// its elements, so it holds until that row is popped.
const CSVRecord& RowQueue::front() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rows_.front();
}

std::size_t RowQueue::size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rows_.size();
}

bool RowQueue::empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rows_.empty();
}

bool RowQueue::is_waitable() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waitable_;
}

void RowQueue::set_waitable(bool waitable) {
    std::lock_guard<std::mutex> guard(lock_);
    waitable_ = waitable;
    cond_.notify_all();
}

void RowQueue::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    // May return with an empty queue once parsing has stopped, so the caller has to check for rows
    // afterwards.
    cond_.wait(guard, [&] { return !waitable_ || rows_.size() >= notify_size_; });
}

// ---- the chunk parser -----------------------------------------------------

IBasicCSVParser::IBasicCSVParser(const CSVDialect& format, std::shared_ptr<ColNames> col_names)
    : col_names_(std::move(col_names)) {
    if (format.delimiters().size() > 1)
        throw std::runtime_error("There is more than one possible delimiter.");
    parse_flags_.fill(NOT_SPECIAL);
    if (!format.delimiters().empty())
        parse_flags_[static_cast<unsigned char>(format.delimiters()[0])] = DELIMITER;
    if (format.quoting()) parse_flags_[static_cast<unsigned char>(format.quote_character())] = QUOTE;
    parse_flags_['\r'] = NEWLINE;
    parse_flags_['\n'] = NEWLINE;
    ws_flags_.fill(false);
    for (char c : format.trim_characters()) ws_flags_[static_cast<unsigned char>(c)] = true;
}

void IBasicCSVParser::start_chunk() {
    field_start_ = -1;
    field_length_ = 0;
    field_has_double_quote_ = false;
    data_ = std::make_shared<RawCSVData>();
    data_->parse_flags = parse_flags_;
    data_->col_names = col_names_;
}

void IBasicCSVParser::start_row() {
    row_start_ = data_pos_;
    row_fields_ = data_->fields.size();
}

void IBasicCSVParser::push_field() {
    data_->fields.emplace_back(field_start_ < 0 ? 0 : static_cast<std::uint64_t>(field_start_),
                               field_length_, field_has_double_quote_);
    field_start_ = -1;
    field_length_ = 0;
    field_has_double_quote_ = false;
}

void IBasicCSVParser::push_row() {
    records_->push_back(
        CSVRecord(data_, row_start_, row_fields_, data_->fields.size() - row_fields_));
}

void IBasicCSVParser::parse_field() {
    const std::string_view in = data_->data;
    while (data_pos_ < in.size() && ws(in[data_pos_])) ++data_pos_;
    // An opening quote may have set the start already; it must then stay, so that content gathered
    // before is counted again in the length below.
    if (field_start_ < 0) field_start_ = static_cast<long long>(data_pos_ - row_start_);
    // Runs of ordinary bytes are the bulk of a file: no class switch per byte.
    while (data_pos_ < in.size() && compound_flag(in[data_pos_]) == NOT_SPECIAL) ++data_pos_;
    // With blanks trimmed, " ab ," starts at 1 and stops at the delimiter at 4, giving length 3;
    // the loop below takes off the last blank and leaves 2.
    field_length_ = data_pos_ - (static_cast<std::size_t>(field_start_) + row_start_);
    for (std::size_t j = data_pos_; field_length_ > 0 && j > 0 && ws(in[j - 1]); --j)
        --field_length_;
}

std::size_t IBasicCSVParser::parse(bool more_input) {
    const std::string_view in = data_->data;
    quote_escape_ = false;
    data_pos_ = 0;
    start_row();
    if (!bom_checked_ && in.size() >= 3) {
        bom_checked_ = true;
        // The byte order mark is stepped over while row_start_ stays 0, so the first field simply
        // lies past it.
        if (in.substr(0, 3) == "\xEF\xBB\xBF") data_pos_ = 3;
    }
    if (line_end_pending_) {
        line_end_pending_ = false;
        if (!in.empty() && flag(in[0]) == NEWLINE) {
            // This line end is the second half of a pair whose row was already pushed; without the
            // skip it would yield a row with one empty field.
            data_pos_ = 1;
            start_row();
        }
    }
    while (data_pos_ < in.size()) {
        switch (compound_flag(in[data_pos_])) {
            case DELIMITER:
                push_field();
                ++data_pos_;
                break;
            case NEWLINE:
                ++data_pos_;
                // CR LF, LF CR and two equal line ends end one row; the
                // second may open the next chunk.
                if (data_pos_ < in.size() && flag(in[data_pos_]) == NEWLINE)
                    ++data_pos_;
                else if (data_pos_ == in.size() && more_input)
                    line_end_pending_ = true;
                // The field has to be stored first, since push_row() counts the records added
                // since start_row().
                push_field();
                push_row();
                start_row();
                break;
            case NOT_SPECIAL:
                parse_field();
                break;
            case QUOTE_ESCAPE_QUOTE: {
                // The next byte decides whether this quote closes the field or is doubled. With
                // none in this chunk, the row is read again with the next one. At the end of the
                // source, end_feed() stores what was gathered: ab for a last field "ab".
                if (data_pos_ + 1 == in.size()) return row_start_;
                const ParseFlags next = flag(in[data_pos_ + 1]);
                if (next >= DELIMITER) {
                    quote_escape_ = false;
                    ++data_pos_;
                } else if (next == QUOTE) {
                    data_pos_ += 2;
                    field_length_ += 2;
                    field_has_double_quote_ = true;
                } else {
                    ++field_length_;
                    ++data_pos_;
                }
                break;
            }
            default:  // a quote outside a quoted field
                if (field_length_ == 0) {
                    quote_escape_ = true;
                    ++data_pos_;
                    // The start is set here because a doubled quote may come next, which does not
                    // pass through parse_field(): in """a" the content starts at 1 and is ""a.
                    // Before a trim character it is left to parse_field(), which skips that first.
                    if (field_start_ < 0 && data_pos_ < in.size() && !ws(in[data_pos_]))
                        field_start_ = static_cast<long long>(data_pos_ - row_start_);
                } else {
                    // After content, a quote is content.
                    ++field_length_;
                    ++data_pos_;
                }
                break;
        }
    }
    return row_start_;
}

void IBasicCSVParser::end_feed() {
    const std::string_view in = data_->data;
    const bool ends_with_delimiter = !in.empty() && flag(in.back()) == DELIMITER;
    // Finishes a last row without a line end: "a," gets its second, empty field here, while after
    // "a" and a line feed nothing is open and no row is added.
    if (field_length_ > 0 || ends_with_delimiter) push_field();
    if (data_->fields.size() > row_fields_) push_row();
}

void IBasicCSVParser::parse_chunk_at(std::size_t& position, std::size_t source_size,
                                     std::size_t chunk_size) {
    const std::size_t length = data_->data.size();
    // Each record but a last one from end_feed() uses up at least one delimiter or line end byte,
    // hence one more than the bytes.
    data_->fields.reserve(length + 1);
    position += length;
    const bool last = position >= source_size || source_size < chunk_size;
    const std::size_t unfinished = parse(!last);
    if (last) {
        eof_ = true;
        end_feed();
        return;
    }
    // Nothing ended in the whole chunk: the row is longer than a chunk and
    // the next chunk would start at the same place again.
    if (unfinished == 0)
        throw std::runtime_error("A row is longer than the " + std::to_string(length) +
                                 " bytes read at a time.");
    // After 1000 bytes from position 0 with the last row starting at 900, the position goes from
    // 1000 back to 900.
    position -= length - unfinished;
}

MmapParser::MmapParser(std::string path, const CSVDialect& format,
                       std::shared_ptr<ColNames> col_names, std::size_t chunk_size)
    : IBasicCSVParser(format, std::move(col_names)), path_(std::move(path)), chunk_size_(chunk_size) {
    std::ifstream file(path_, std::ios::binary | std::ios::ate);
    // A file that cannot be opened counts as size 0 here; the error comes from map_file_range() at
    // the first chunk.
    const auto end = file ? static_cast<long long>(file.tellg()) : 0LL;
    source_size_ = end > 0 ? static_cast<std::size_t>(end) : 0;
}

void MmapParser::parse_next_chunk(std::size_t bytes) {
    if (eof_) return;
    start_chunk();
    const std::size_t length = std::min(source_size_ - position_, bytes);
    data_->mapping = map_file_range(path_, position_, length);
    data_->data = data_->mapping->view();
    parse_chunk_at(position_, source_size_, chunk_size_);
}

StreamParser::StreamParser(std::istream& source, const CSVDialect& format,
                           std::shared_ptr<ColNames> col_names, std::size_t chunk_size)
    : IBasicCSVParser(format, std::move(col_names)), source_(source), chunk_size_(chunk_size) {}

void StreamParser::parse_next_chunk(std::size_t bytes) {
    if (eof_) return;
    if (!size_known_) {
        source_.seekg(0, std::ios::end);
        const auto end = static_cast<long long>(source_.tellg());
        source_size_ = end > 0 ? static_cast<std::size_t>(end) : 0;
        size_known_ = true;
    }
    start_chunk();
    const std::size_t length = std::min(source_size_ - position_, bytes);
    data_->owned.resize(length);
    // A failed state left by an earlier read would make the seek fail.
    source_.clear();
    source_.seekg(static_cast<std::streamoff>(position_));
    source_.read(data_->owned.data(), static_cast<std::streamsize>(length));
    data_->owned.resize(static_cast<std::size_t>(std::max<std::streamsize>(source_.gcount(), 0)));
    data_->data = data_->owned;
    parse_chunk_at(position_, source_size_, chunk_size_);
}

}  // namespace internals

// ---- rows -------------------------------------------------------------------

std::string_view CSVRecord::field_text(std::size_t i) const {
    if (i >= row_length_) throw std::runtime_error("Index out of bounds.");
    const std::size_t index = fields_start_ + i;
    const internals::RawCSVField& field = data_->fields[index];
    const std::string_view text = data_->data.substr(data_start_ + field.start, field.length);
    if (!field.has_double_quote) return text;
    std::lock_guard<std::mutex> guard(data_->reduced_lock);
    auto it = data_->reduced.find(index);
    if (it == data_->reduced.end()) {
        // Every second quote of the field is dropped: "" becomes ".
        std::string reduced;
        // For a""b the first quote sets skip and is kept, the second clears it and is dropped,
        // leaving a"b.
        bool skip = false;
        for (char c : text) {
            if (data_->parse_flags[static_cast<unsigned char>(c)] == internals::QUOTE) {
                if (skip) {
                    skip = false;
                    continue;
                }
                skip = true;
            }
            reduced += c;
        }
        // Adding to an unordered_map does not move its strings, so views handed out earlier stay
        // valid as long as the chunk.
        it = data_->reduced.emplace(index, std::move(reduced)).first;
    }
    return it->second;
}

CSVField CSVRecord::operator[](std::size_t i) const { return CSVField(field_text(i)); }

CSVField CSVRecord::operator[](const std::string& name) const {
    const int index = data_ && data_->col_names ? data_->col_names->index_of(name) : -1;
    if (index < 0) throw std::runtime_error("Can't find a column named " + name);
    // A row shorter than the header can lack this column and then raises "Index out of bounds."
    // instead.
    return (*this)[static_cast<std::size_t>(index)];
}

CSVRecord::operator std::vector<std::string>() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < row_length_; ++i) out.emplace_back(field_text(i));
    return out;
}

}  // namespace csv
