/*
 * Spreads neighbouring bits over a block by writing a matrix in one walk and reading it in
 * another. The interleaver stores by columns and reads along diagonals; the deinterleaver does the
 * reverse, which restores the order. Both walks share one set of positions, cleared when a walk
 * completes, so a full block must be read out before the next is stored.
 */
#include "ms110a/interleaver.h"

#include "ms110a/rate_table.h"

namespace {
// MIL-STD-188-110A interleaver steps: load row increment 9 and fetch column
// decrement 17, both 7 at 75 bps.
constexpr int row_step = 9;
constexpr int column_step = 17;
constexpr int row_step_75 = 7;
constexpr int column_step_75 = 7;
// An index into the rate table, not a step, though it equals the two steps above.
constexpr int rate_index_75 = 7;
}  // namespace

int ms110a_interleave_matrix::init(bool long_interleave, int rate_index) {
    clear_positions();
    rate_index_ = rate_index;
    rows_ = columns_ = block_size_ = 0;
    if (!ms110a_rate_codable(rate_index)) return -1;
    const ms110a_rate_entry* row = ms110a_rate(rate_index);
    rows_ = long_interleave ? row->rows_long : row->rows_short;
    columns_ = long_interleave ? row->columns_long : row->columns_short;
    block_size_ = rows_ * columns_;
    row_step_ = rate_index == rate_index_75 ? row_step_75 : row_step;
    column_step_ = rate_index == rate_index_75 ? column_step_75 : column_step;
    return 0;
}

// Holds for the column walk only; the diagonal walk leaves in_column_ at zero.
int ms110a_interleave_matrix::loaded() const { return column_ * rows_ + in_column_; }

void ms110a_interleave_matrix::clear_positions() {
    row_ = column_ = in_column_ = start_column_ = diagonal_count_ = 0;
}

// With 40 rows and a step of 9 the rows run 0, 9, 18, 27, 36, 5. After rows_ steps row_ is back at
// 0 by itself, so a new column needs no reset.
int ms110a_interleave_matrix::column_walk_step() {
    row_ = (row_ + row_step_) % rows_;
    if (++in_column_ < rows_) return 0;
    in_column_ = 0;
    if (++column_ < columns_) return 0;
    clear_positions();
    return 1;
}

// Goes down one row and back column_step_ columns: with 72 columns and a step of 17, columns 0,
// 55, 38, 21, 4, 59. Adding columns_ once is enough only while the step is no larger than
// columns_.
int ms110a_interleave_matrix::diagonal_walk_step() {
    if (++diagonal_count_ == block_size_) {
        clear_positions();
        return 1;
    }
    if (++row_ == rows_) {
        row_ = 0;
        column_ = ++start_column_;
    } else {
        column_ -= column_step_;
        if (column_ < 0) column_ += columns_;
    }
    return 0;
}

int ms110a_interleave_matrix::column_walk_store(uint8_t value) {
    if (!configured()) return -1;
    cells_[row_][column_] = value;
    return column_walk_step();
}

int ms110a_interleave_matrix::column_walk_read(uint8_t& value) {
    if (!configured()) return -1;
    value = cells_[row_][column_];
    return column_walk_step();
}

int ms110a_interleave_matrix::diagonal_walk_store(uint8_t value) {
    if (!configured()) return -1;
    cells_[row_][column_] = value;
    return diagonal_walk_step();
}

int ms110a_interleave_matrix::diagonal_walk_read(uint8_t& value) {
    if (!configured()) return -1;
    value = cells_[row_][column_];
    return diagonal_walk_step();
}

// Also stops on -1, but only after appending a value, so callers make sure the matrix is
// configured.
void ms110a_interleave_matrix::read_block(walk order, std::vector<uint8_t>& out) {
    uint8_t value = 0;
    int last = 0;
    do {
        last = order == walk::column ? column_walk_read(value) : diagonal_walk_read(value);
        out.push_back(value);
    } while (last == 0);
}

int ms110a_interleaver::load(uint8_t bit) { return column_walk_store(bit & 1); }

int ms110a_interleaver::fetch(uint8_t& bit) { return diagonal_walk_read(bit); }

int ms110a_interleaver::fetch_block(std::vector<uint8_t>& out) {
    if (!configured()) return -1;
    read_block(walk::diagonal, out);
    return 0;
}

// An incomplete block stays in the matrix for the next call and yields no output yet.
int ms110a_interleaver::interleave(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (!configured()) return -1;
    for (uint8_t bit : in) {
        if (load(bit) == 1) fetch_block(out);
    }
    return 0;
}

int ms110a_deinterleaver::load(uint8_t soft_bit) { return diagonal_walk_store(soft_bit); }

int ms110a_deinterleaver::fetch(uint8_t& soft_bit) { return column_walk_read(soft_bit); }

// Returns 1 when this value completed a block, which is then already in out.
int ms110a_deinterleaver::push(uint8_t soft_bit, std::vector<uint8_t>& out) {
    const int result = load(soft_bit);
    if (result == 1) read_block(walk::column, out);
    return result;
}
