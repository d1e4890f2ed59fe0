// The CSV reader: the guessed delimiter and header row, which rows are
// handed out, fields as numbers, errors of a later chunk, and a file that
// crosses a real chunk boundary.

#include <cstdint>

#include "csv/csv_reader.h"
#include "csv_files.h"

using csv::CSVDialect;
using csv::CSVReader;
using csv::CSVRecord;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Several possible delimiters make the reader guess, and with the delimiter it also guesses the
// header row: a title line above the header is skipped although row 0 is named here.
CSVDialect import_format() {
    CSVDialect format;
    format.delimiter({',', '|', '\t', ';', '^'}).quote('"').header_row(0);
    return format;
}

class CsvReaderTest : public csv_test::CsvFiles {
protected:
    // Reads the reader to its end, converting each record to a vector of strings, so the rows stay
    // valid after the reader has moved on.
    Rows rows_of(CSVReader& reader) {
        Rows out;
        for (CSVRecord& row : reader) out.push_back(row);
        return out;
    }
};

TEST_F(CsvReaderTest, HandsOutTheRowsOfTheGuessedFormat) {
    // The first data row is handed out whatever its length, while later rows must have as many
    // fields as the header. The same row of one empty field is therefore kept right after the
    // header and dropped between 1,2 and 3,4.
    const struct {
        const char* what;
        std::string text;
        char delimiter;
        std::vector<std::string> columns;
        Rows rows;
    } cases[] = {
        {"the first data row whatever its length", "a,b\n\n\n1,2\n", ',', {"a", "b"},
         {{""}, {"1", "2"}}},
        {"a one-field row between dropped", "a,b\n1,2\n\n\n3,4", ',', {"a", "b"},
         {{"1", "2"}, {"3", "4"}}},
        {"a title line above the header", "Title\nSlot Number;Address\n1;A\n2;B\n", ';',
         {"Slot Number", "Address"}, {{"1", "A"}, {"2", "B"}}},
        {"tab-separated", "Slot Number\tAddress\n1\tA B\n", '\t', {"Slot Number", "Address"},
         {{"1", "A B"}}},
        {"the header only", "Slot Number,Address\n", ',', {"Slot Number", "Address"}, {}},
        {"the header only without a line end", "Slot Number,Address", ',',
         {"Slot Number", "Address"}, {}},
        {"quoted names with a doubled quote", "\"Slot \"\"No\"\"\",Address\n7,X\n", ',',
         {"Slot \"No\"", "Address"}, {{"7", "X"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSVReader reader(write(c.text), import_format());
        // After the guess the format holds only the delimiter chosen, no longer the list of
        // candidates.
        EXPECT_EQ(reader.get_format().delimiters(), std::vector<char>{c.delimiter});
        EXPECT_EQ(reader.get_col_names(), c.columns);
        EXPECT_EQ(rows_of(reader), c.rows);
    }
    // With one delimiter given there is no guess: the header is row 0, and
    // the first row comes out although it is shorter.
    CSVReader reader(write("Slot Number,Address,Notes\n1,ABC\n2,DEF\n"), CSVDialect());
    EXPECT_EQ(reader.get_col_names(), (std::vector<std::string>{"Slot Number", "Address", "Notes"}));
    // 2,DEF is just as short as the row before it, but it isn't the first, so the default format
    // leaves it out.
    EXPECT_EQ(rows_of(reader), (Rows{{"1", "ABC"}}));
}

// The mapping reports these two files with different error codes; the reader turns both into one
// message that names the file.
TEST_F(CsvReaderTest, AFileThatCannotBeMappedCannotBeOpened) {
    for (const std::string& file : {write("", "empty.csv"), path("missing.csv")}) {
        try {
            CSVReader reader(file, import_format());
            ADD_FAILURE() << file;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + file);
        }
    }
}

TEST_F(CsvReaderTest, FieldsAsIntegers) {
    // The minus may stand before or after the digits, with blanks between, but a plus is refused.
    // Anything with a point or an exponent is a floating point value even when it is whole, as 3.0
    // and 1e2 are. The number of twenty nines is beyond 64 bits and counts as floating point too,
    // so its message differs from the overflow given for 2147483648.
    const struct {
        const char* text;
        std::int32_t value;
        const char* error;
    } cases[] = {
        {"  12  ", 12, nullptr},
        {"-5", -5, nullptr},
        {"5-", -5, nullptr},
        {" -  7", -7, nullptr},
        {"2147483647", 2147483647, nullptr},
        {"0", 0, nullptr},
        {"+5", 0, "Not a number."},
        {"1 2", 0, "Not a number."},
        {"", 0, "Not a number."},
        {"   ", 0, "Not a number."},
        {"-", 0, "Not a number."},
        {"abc", 0, "Not a number."},
        {"--5", 0, "Not a number."},
        {"3.0", 0, "Attempted to convert a floating point value to an integral type."},
        {"3.", 0, "Attempted to convert a floating point value to an integral type."},
        {"1e2", 0, "Attempted to convert a floating point value to an integral type."},
        {"1e+2", 0, "Attempted to convert a floating point value to an integral type."},
        {"1e2.5", 0, "Not a number."},
        {"1e1e1e1e1", 0, "Not a number."},
        {"e5", 0, "Not a number."},
        {"2147483648", 0, "Overflow error."},
        {"-2147483648", 0, "Overflow error."},
        {"99999999999999999999", 0,
         "Attempted to convert a floating point value to an integral type."},
    };
    for (const auto& c : cases) {
        csv::CSVField field{std::string_view(c.text)};
        // A null error marks a case that must convert; in the other cases the value is a filler
        // that is not compared.
        if (!c.error) {
            EXPECT_EQ(field.to_int32(), c.value) << '"' << c.text << '"';
            continue;
        }
        try {
            field.to_int32();
            ADD_FAILURE() << '"' << c.text << '"';
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << '"' << c.text << '"';
        }
    }
    // A field of many exponents is text, and no stack runs out on it.
    std::string many;
    // Gives 400,000 characters. A check that called itself once for each exponent would need
    // 200,000 stack frames here.
    for (int i = 0; i < 200000; ++i) many += "1e";
    EXPECT_EQ(csv::CSVField(many).kind(), csv::FieldKind::TEXT);
}

TEST_F(CsvReaderTest, RowsOfAnotherLengthCanRaise) {
    CSVDialect strict;
    strict.variable_columns(CSVDialect::throw_on_other_length);
    CSVReader reader(write("a,b\n1,2\n3,4\n5\n6,7,8\n"), strict);
    CSVRecord row;
    reader.begin();  // the first row is handed out unchecked
    // begin() has already taken 1,2, so the first row read here is 3,4.
    ASSERT_TRUE(reader.read_row(row));
    EXPECT_EQ(row[0].str(), "3");
    try {
        reader.read_row(row);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Line too short 5\n");
    }
    try {
        // The row that raised has been consumed: the next call goes on to 6,7,8 and does not
        // report 5 again, so a caller can catch the error and continue.
        reader.read_row(row);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Line too long 6, 7, 8\n");
    }
    EXPECT_FALSE(reader.read_row(row));

    CSVDialect keep;
    keep.variable_columns(CSVDialect::keep_other_length);
    // Has a file name of its own because `reader` is still alive, and writing to the default name
    // would truncate the file it reads.
    CSVReader all(write("a,b\n1,2\n5\n6,7,8\n", "keep.csv"), keep);
    EXPECT_EQ(rows_of(all), (Rows{{"1", "2"}, {"5"}, {"6", "7", "8"}}));
}

TEST_F(CsvReaderTest, SmallChunksGiveTheSameRows) {
    std::string text = "Slot Number,Address\r\n";
    Rows expected;
    for (int i = 1; i <= 300; ++i) {
        // Every address is quoted, and every seventh one also holds the delimiter and doubled
        // quotes: the file has "A7,""Q""" where A7,"Q" is expected. Chunk boundaries thus fall
        // inside quoted fields and between the two halves of a doubled quote or a CR LF as well.
        const std::string address = "\"A" + std::to_string(i) + (i % 7 ? "" : ",\"\"Q\"\"") + "\"";
        text += std::to_string(i) + "," + address + "\r\n";
        expected.push_back({std::to_string(i), "A" + std::to_string(i) + (i % 7 ? "" : ",\"Q\"")});
    }
    const std::string file = write(text);
    // The longest line, the header, has 21 bytes, so even 40 holds a whole row. The odd sizes
    // shift the boundaries against the rows, and the last three sizes leave one byte for a second
    // chunk, fit the file exactly and exceed it.
    for (std::size_t chunk : {std::size_t{40}, std::size_t{41}, std::size_t{97}, std::size_t{1000},
                              text.size() - 1, text.size(), text.size() + 1}) {
        SCOPED_TRACE(chunk);
        CSVReader reader(file, import_format(), chunk);
        EXPECT_EQ(rows_of(reader), expected);
        // The header is not counted.
        EXPECT_EQ(reader.n_rows(), 300u);
    }
}

TEST_F(CsvReaderTest, AnErrorOfALaterChunkReachesTheConsumer) {
    std::string text = "a,b\n";
    for (int i = 0; i < 50; ++i) text += "1,2\n";
    // This row has 203 bytes and the chunks below 64, so it can't fit. The header and the 50 good
    // rows take 204 bytes, which puts the error several chunks after the first.
    text += std::string(200, 'x') + ",y\n3,4\n";
    CSVReader reader(write(text), CSVDialect(), 64);
    std::size_t rows = 0;
    try {
        for (CSVRecord& row : reader) {
            (void)row;
            ++rows;
        }
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("longer than"), std::string::npos) << e.what();
    }
    // The error must not overtake the good rows: all 50 are handed out before it is thrown, and
    // 3,4 after the long row is never reached.
    EXPECT_EQ(rows, 50u);
}

TEST_F(CsvReaderTest, ARealChunkBoundaryIsCrossed) {
    // Rows of 22 bytes: the 10,000,000-byte boundary falls inside one.
    std::string text = "Slot Number,Address\n";
    const std::string padding(12, 'P');
    int n = 0;
    // After the 20-byte header, 454,544 rows end at byte 9,999,988, so the boundary cuts the next
    // row after 12 bytes, within its padding. The extra 200 bytes leave about ten rows to be read
    // from beyond it. The numbers start at 1000000 to keep seven digits throughout, which the
    // fixed row length relies on.
    while (text.size() < 10'000'200) {
        const std::string number = std::to_string(1000000 + n++);
        text += number + "," + padding + "Z\n";
    }
    CSVReader reader(write(text), import_format());
    std::size_t rows = 0;
    bool whole = true;
    for (CSVRecord& row : reader) {
        // One flag gathers the result so that a fault gives a single failure and not one for each
        // of some 450,000 rows. The size is tested first because indexing a row that is too short
        // throws.
        whole = whole && row.size() == 2 && row[1].text() == padding + "Z" &&
                row[0].to_int32() == static_cast<std::int32_t>(1000000 + rows);
        ++rows;
    }
    EXPECT_TRUE(whole);
    EXPECT_EQ(rows, static_cast<std::size_t>(n));
}

}  // namespace
