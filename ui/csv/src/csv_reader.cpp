/*
 * Reads a CSV file in chunks on a worker thread and hands its rows out one at a time. The
 * constructor samples the head of the file, settles delimiter and header row by trial parses when
 * several delimiters are allowed, and waits for the first chunk. Later, begin and read_row take
 * rows from a shared queue; finding it empty, they join the worker and start it on the next chunk.
 * An exception in the worker is stored and rethrown to the consumer at the join.
 */
#include "csv/csv_reader.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace csv {

namespace internals {

std::string read_head(const std::string& path, std::size_t length) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const long long size = file ? static_cast<long long>(file.tellg()) : 0;
    try {
        // A length of 0 asks for the whole file, which for a file of zero
        // bytes cannot be mapped either.
        const auto mapping = map_file_range(
            path, 0, size > 0 ? std::min(static_cast<std::size_t>(size), length) : 0);
        return std::string(mapping->view());
    } catch (const std::system_error&) {
        throw std::runtime_error("Cannot open file " + path);
    }
}

GuessScore score_delimiter(const std::string& head, const CSVDialect& format) {
    // The head up to its first zero byte.
    std::istringstream source(std::string(head.c_str()));
    RowQueue rows;
    StreamParser parser(source, format, std::make_shared<ColNames>());
    parser.set_output(rows);
    parser.parse_next_chunk(MmapParser::default_chunk_size);

    std::map<std::size_t, std::size_t> rows_with_count;
    std::map<std::size_t, int> first_row_with_count;
    for (int i = 0; !rows.empty(); ++i) {
        const std::size_t fields = rows.pop_front().size();
        // An empty row still advances i, so the header index counts rows the way read_chunk does
        // when it drops them.
        if (fields == 0) continue;
        ++rows_with_count[fields];
        first_row_with_count.emplace(fields, i);
    }
    GuessScore best;
    for (const auto& [fields, count] : rows_with_count) {
        // A title line of one field before three rows of four scores 1 against 12, giving header
        // row 1. The map runs in ascending field count, so on a tie the smaller count stays.
        const double score = static_cast<double>(fields * count);
        if (score > best.score) best = {score, first_row_with_count[fields]};
    }
    return best;
}

GuessResult guess_dialect(const std::string& head, const CSVDialect& format) {
    GuessResult result;
    // Stands when no candidate scores above 0, as with a head that yields no rows.
    if (!format.delimiters().empty()) result.delimiter = format.delimiters().front();
    double best = 0;
    for (char candidate : format.delimiters()) {
        CSVDialect one;
        one.delimiter(candidate);
        const GuessScore s = score_delimiter(head, one);
        // Ties keep the earlier candidate.
        if (s.score > best) {
            best = s.score;
            result = {candidate, s.header};
        }
    }
    return result;
}

}  // namespace internals

CSVReader::CSVReader(const std::string& path, CSVDialect format, std::size_t chunk_size)
    : format_(std::move(format)),
      col_names_(std::make_shared<internals::ColNames>()),
      records_(std::make_unique<internals::RowQueue>(100)),
      chunk_size_(chunk_size) {
    const std::string head = internals::read_head(path);
    if (format_.delimiters().size() > 1) {
        const internals::GuessResult guess = internals::guess_dialect(head, format_);
        format_.delimiter(guess.delimiter);
        format_.header_row(guess.header);
    }
    if (!format_.given_column_names().empty())
        col_names_->set_col_names(format_.given_column_names());
    parser_ = std::make_unique<internals::MmapParser>(path, format_, col_names_, chunk_size_);
    parser_->set_output(*records_);
    // Joining at once lets a failure in the first chunk surface from the constructor, with no
    // thread left running.
    start_worker();
    join_worker();
}

CSVReader::~CSVReader() {
    if (worker_.joinable()) worker_.join();
}

void CSVReader::start_worker() {
    // Waitable before the thread runs, so a consumer never finds the queue
    // empty and idle while the chunk is still to come.
    records_->set_waitable(true);
    // The previous worker must have been joined: assigning over a joinable std::thread ends the
    // program.
    worker_ = std::thread(&CSVReader::read_chunk, this, chunk_size_);
}

void CSVReader::join_worker() {
    if (worker_.joinable()) worker_.join();
    // Read after the join, so it needs no lock; the exchange clears it so that one failure is
    // thrown once.
    if (read_error_) {
        const std::exception_ptr error = std::exchange(read_error_, nullptr);
        std::rethrow_exception(error);
    }
}

bool CSVReader::read_chunk(std::size_t bytes) {
    records_->set_waitable(true);
    // Nothing may leave the worker thread: an error waits for the consumer.
    try {
        parser_->parse_next_chunk(bytes);
        if (!header_trimmed_) {
            // With header() at 1, rows 0 and 1 leave the queue and row 1 names the columns, unless
            // names were given.
            for (int i = 0; i <= format_.header() && !records_->empty(); ++i) {
                const CSVRecord row = records_->pop_front();
                if (i == format_.header() && col_names_->size() == 0) {
                    col_names_->set_col_names(static_cast<std::vector<std::string>>(row));
                    n_cols_ = col_names_->size();
                }
            }
            header_trimmed_ = true;
        }
    } catch (...) {
        read_error_ = std::current_exception();
    }
    // Reached after a caught exception too; otherwise a consumer in wait() could stay blocked.
    records_->set_waitable(false);
    return true;
}

// Takes a row off the queue, so a second call goes on from the current position instead of
// restarting.
CSVReader::iterator CSVReader::begin() {
    if (records_->empty()) {
        join_worker();
        if (!parser_->eof()) {
            start_worker();
            join_worker();
        }
    }
    if (records_->empty()) return end();
    ++n_rows_;
    return iterator(this, records_->pop_front());
}

CSVReader::iterator& CSVReader::iterator::operator++() {
    if (!reader_->read_row(row_)) reader_ = nullptr;
    return *this;
}

bool CSVReader::read_row(CSVRecord& row) {
    while (true) {
        if (records_->empty()) {
            if (records_->is_waitable()) {
                records_->wait();
                continue;
            }
            join_worker();
            // The worker may have queued its last rows between the empty check and the end of
            // waiting, so look again before asking for eof.
            if (!records_->empty()) continue;
            if (parser_->eof()) return false;
            start_worker();
            continue;
        }
        const std::size_t fields = records_->front().size();
        if (fields != n_cols_ && format_.variable_column_policy() != CSVDialect::keep_other_length) {
            // Popped before the throw, so a caller that catches it can go on with the next row.
            const CSVRecord other = records_->pop_front();
            if (format_.variable_column_policy() == CSVDialect::throw_on_other_length) {
                std::string message = fields < n_cols_ ? "Line too short " : "Line too long ";
                const std::vector<std::string> texts = other;
                for (std::size_t i = 0; i < texts.size(); ++i)
                    message += (i ? ", " : "") + texts[i];
                throw std::runtime_error(message + "\n");
            }
            continue;
        }
        row = records_->pop_front();
        ++n_rows_;
        return true;
    }
}

}  // namespace csv
