#pragma once
// Block interleaver and deinterleaver of MIL-STD-188-110A.
//
// Coded bits are loaded into a rows x columns matrix down the columns, the
// row advancing by 9 (7 at 75 bps) modulo the row count, and fetched
// diagonally: the row advancing by 1 and the column falling back by 17
// (7 at 75 bps, wrapping), starting each pass one column further on. The
// row steps are prime to the row counts, so each column takes one bit per
// row. The matrix sizes come from the rate table (ms110a/rate_table.h).
//
// The transmitter uses ms110a_interleaver on hard bits (0/1); the receiver
// uses ms110a_deinterleaver, which loads in the interleaver's fetch order and
// fetches in its load order, on soft bits. A block is always loaded whole,
// then fetched whole: the two walks share the row and column. A block pushed
// through the deinterleaver in the order the interleaver fetched it comes out
// in the order it entered the interleaver.
//
// Not thread-safe: each object belongs to one transmitter or receiver.

#include <cstdint>
#include <vector>

// The matrix and the two walks shared by both directions.
class ms110a_interleave_matrix {
public:
    static constexpr int max_rows = 40;
    static constexpr int row_stride = 576;   // the widest matrix (2400 bps long)

    // Sets the matrix size of a rate index and clears every position and
    // counter. Returns 0, or -1 for index 0 or above 8, after which both
    // walks refuse to move until a valid init.
    int init(bool long_interleave, int rate_index);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int rate_index() const { return rate_index_; }
    int block_size() const { return block_size_; }
    bool configured() const { return block_size_ > 0; }
    // Cells written by the load walk into the current, incomplete block.
    int loaded() const;

protected:
    // The column walk (the interleaver's load): stores at [row][column],
    // row += row step modulo R, next column after R cells. Returns 1 and
    // clears the positions when the last column is done, 0 otherwise, -1
    // when no rate is set.
    int column_walk_store(uint8_t value);
    int column_walk_read(uint8_t& value);
    // The diagonal walk (the interleaver's fetch): row + 1, column - column
    // step (wrapping), next start column after R cells. Returns 1 and clears
    // the positions after block size cells, 0 otherwise, -1 when no rate is set.
    int diagonal_walk_store(uint8_t value);
    int diagonal_walk_read(uint8_t& value);

    enum class walk { column, diagonal };
    // Appends every cell of a complete block in the order of one walk.
    void read_block(walk order, std::vector<uint8_t>& out);

private:
    int column_walk_step();
    int diagonal_walk_step();
    void clear_positions();

    uint8_t cells_[max_rows][row_stride] = {};
    int row_ = 0;
    int column_ = 0;
    int in_column_ = 0;       // cells of the current column done by the column walk
    int columns_ = 0;
    int rows_ = 0;
    int rate_index_ = 0;
    int block_size_ = 0;
    int start_column_ = 0;    // first column of the diagonal walk's current pass
    int diagonal_count_ = 0;  // cells done by the diagonal walk in this block
    int row_step_ = 9;
    int column_step_ = 17;
};

// Transmit side, on bits (the lowest bit of each byte counts).
class ms110a_interleaver : public ms110a_interleave_matrix {
public:
    // Stores a bit. Returns 1 when it completed the block (fetch it now),
    // 0 otherwise, -1 when the interleaver has no valid rate.
    int load(uint8_t bit);
    // Takes the next bit of a complete block. Returns 1 for the block's last
    // bit, 0 otherwise, -1 when the interleaver has no valid rate.
    int fetch(uint8_t& bit);
    // Appends a whole complete block in fetch order. Returns 0, or -1
    // without a valid rate.
    int fetch_block(std::vector<uint8_t>& out);
    // Loads every bit; whenever a block completes, appends the whole block in
    // fetch order to out. Bits of an incomplete block wait in the matrix for
    // the next call. Returns 0, or -1 (nothing done) without a valid rate.
    int interleave(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
};

// Receive side, on soft bits (0 .. 255, 127 the zero point).
class ms110a_deinterleaver : public ms110a_interleave_matrix {
public:
    // Stores a soft bit in the interleaver's fetch order. Returns 1 when it
    // completed the block, 0 otherwise, -1 without a valid rate.
    int load(uint8_t soft_bit);
    // Takes the next soft bit in coding order. Returns 1 for the block's last
    // one, 0 otherwise, -1 without a valid rate.
    int fetch(uint8_t& soft_bit);
    // Loads; when the block completed, appends all of it in coding order to
    // out. Returns load's result.
    int push(uint8_t soft_bit, std::vector<uint8_t>& out);
};
