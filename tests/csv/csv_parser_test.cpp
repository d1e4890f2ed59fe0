// The chunk parser: rows and fields of small texts, read in one chunk and in
// every chunk size that holds a whole row, field lookups, formats and the
// file mapping.

#include <system_error>

#include "csv/csv_parser.h"
#include "csv_files.h"

using csv::CSVDialect;
using csv::CSVRecord;
using csv::internals::ColNames;
using csv::internals::MmapParser;
using csv::internals::RowQueue;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Drives the chunk parser directly, without the reader's guessing of delimiter and header: every
// line of the text, the first included, comes out as a plain row.
class CsvParserTest : public csv_test::CsvFiles {
protected:
    // Every row of `text`, parsed `chunk` bytes at a time.
    Rows parse(const std::string& text, std::size_t chunk = MmapParser::default_chunk_size,
               CSVDialect format = CSVDialect()) {
        RowQueue rows;
        MmapParser parser(write(text), format, std::make_shared<ColNames>(), chunk);
        parser.set_output(rows);
        Rows out;
        // The guard bounds the number of chunks, so a parser that never reaches the end gives a
        // failed comparison and not a test that hangs.
        for (int guard = 0; !parser.eof() && guard < 100000; ++guard) {
            parser.parse_next_chunk(chunk);
            while (!rows.empty()) out.push_back(rows.pop_front());
        }
        return out;
    }
};

TEST_F(CsvParserTest, RowsAndFields) {
    // A second line end is swallowed with the first, and only a third makes a row:
    // "a,b\n\n\n1,2\n" gives a row of one empty field between the two others. A quote opens a
    // quoted field only at the start of the field; after content, as in ab"c, it is an ordinary
    // character.
    const struct {
        const char* what;
        std::string text;
        Rows rows;
    } cases[] = {
        {"line feeds", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"carriage return and line feed", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"two line ends end one row", "a,b\n\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a third is a row of one empty field", "a,b\n\n\n1,2\n", {{"a", "b"}, {""}, {"1", "2"}}},
        {"no line end at the end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a delimiter at the very end", "1,", {{"1", ""}}},
        {"a quoted delimiter", "\"x,y\",z\n", {{"x,y", "z"}}},
        {"a doubled quote", "\"a\"\"b\",c\n", {{"a\"b", "c"}}},
        {"a quote after content", "ab\"c,d\n", {{"ab\"c", "d"}}},
        {"a byte-order mark", "\xEF\xBB\xBF" "a,b\n", {{"a", "b"}}},
        {"a quoted line end and an empty quoted field", "\"l1\nl2\",\"\"\nx,y\n",
         {{"l1\nl2", ""}, {"x", "y"}}},
        {"line feed then carriage return", "a\n\rb\n", {{"a"}, {"b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.text), c.rows);
        // Rows straddling a chunk boundary come out whole, whatever the
        // boundary, as long as a chunk can hold a row.
        std::size_t longest = 0, start = 0;
        // Finds the longest row in order to know the smallest usable chunk. Each quote flips the
        // flag, so a line end inside quotes ends no row, and a doubled quote flips it twice and
        // changes nothing. A lone quote, as in ab"c,d, leaves the flag set, and the whole text
        // then counts as one row.
        bool quoted = false;
        // Runs one step past the last character so that a final row without a line end is measured
        // too.
        for (std::size_t i = 0; i <= c.text.size(); ++i) {
            if (i < c.text.size() && c.text[i] == '"') quoted = !quoted;
            if (i == c.text.size() || (c.text[i] == '\n' && !quoted)) {
                longest = std::max(longest, i - start + 1);
                start = i + 1;
            }
        }
        // For the text with a quoted line end the longest row has 11 bytes and the text 15, so
        // chunks of 13, 14 and 15 are tried. A text hardly longer than its longest row gets no
        // pass here and is covered by the single-chunk check above.
        for (std::size_t chunk = longest + 2; chunk <= c.text.size(); ++chunk)
            EXPECT_EQ(parse(c.text, chunk), c.rows) << "chunk " << chunk;
    }
}

TEST_F(CsvParserTest, ARowLongerThanAChunkIsAnErrorNotAHang) {
    const std::string text = "a,b\n" + std::string(40, 'x') + ",y\n1,2\n";
    RowQueue rows;
    MmapParser parser(write(text), CSVDialect(), std::make_shared<ColNames>(), 16);
    parser.set_output(rows);
    // The first 16 bytes hold the 4-byte row and 12 bytes of the next, so one row comes out. The
    // next row is 43 bytes long: no chunk of 16 can contain its end, and the second call has to
    // throw, as a caller looping until eof() would otherwise never finish.
    parser.parse_next_chunk(16);
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_THROW(parser.parse_next_chunk(16), std::runtime_error);
}

TEST_F(CsvParserTest, AfterTheEndNoRowsAreAdded) {
    RowQueue rows;
    MmapParser parser(write("a,b\n1,2\n"), CSVDialect(), std::make_shared<ColNames>());
    parser.set_output(rows);
    parser.parse_next_chunk(MmapParser::default_chunk_size);
    ASSERT_TRUE(parser.eof());
    EXPECT_EQ(rows.size(), 2u);
    // A call after the end must be harmless, neither throwing nor handing out the last rows again.
    parser.parse_next_chunk(MmapParser::default_chunk_size);
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(CsvParserTest, FieldsByNameAndIndex) {
    auto names = std::make_shared<ColNames>();
    // The names are set by hand, so the text holds a data row only. Lookup by name is exact in
    // case, which the failing "Slot number" below shows.
    names->set_col_names({"Slot Number", "Address", "Slot Number"});
    RowQueue rows;
    MmapParser parser(write("1,ABC,3\n"), CSVDialect(), names);
    parser.set_output(rows);
    parser.parse_next_chunk(MmapParser::default_chunk_size);
    const CSVRecord row = rows.pop_front();
    EXPECT_EQ(row["Slot Number"].text(), "3");  // the later of two columns
    EXPECT_EQ(row["Address"].text(), "ABC");
    EXPECT_EQ(row[1].str(), "ABC");
    // Caught by hand and not with EXPECT_THROW so that the message can be compared; ADD_FAILURE is
    // reached only when nothing was thrown.
    try {
        row["Slot number"];
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't find a column named Slot number");
    }
    try {
        row[3];
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Index out of bounds.");
    }
}

TEST_F(CsvParserTest, FormatsAreChecked) {
    try {
        // Trimming blanks is fine beside the default comma; it is the delimiter call that brings
        // the overlap, so formats are checked as they are built and not first when a file is
        // parsed.
        CSVDialect().trim({' '}).delimiter({',', ' '});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "There should be no overlap between the quote character, the set of "
                     "possible delimiters and the set of whitespace characters. Offending "
                     "characters: ' '.");
    }
    try {
        // The characters common to both sets are listed by character value, not in the order
        // given, and the quote character then appears a second time.
        CSVDialect().trim({'"', ' ', ';'}).delimiter({';', ' ', '"'});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Offending characters: ' ', '\"', ';', '\"'."),
                  std::string::npos)
            << e.what();
    }
    // A list of candidates is a valid format, but the parser does no guessing and needs exactly
    // one delimiter. The reader settles on one before rows are parsed.
    CSVDialect several;
    several.delimiter({',', ';'});
    try {
        MmapParser parser(write("a"), several, std::make_shared<ColNames>());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "There is more than one possible delimiter.");
    }
    CSVDialect header;
    // The order of the calls matters: header_row(-1) comes last and discards the names given
    // before it. Rows of any length are then kept, where a default format drops those that don't
    // match.
    header.column_names({"a"}).header_row(-1);
    EXPECT_TRUE(header.given_column_names().empty());
    EXPECT_EQ(header.variable_column_policy(), CSVDialect::keep_other_length);
}

TEST_F(CsvParserTest, TrimCharactersAndOtherQuotes) {
    CSVDialect trimmed;
    trimmed.trim({' ', '\t'});
    EXPECT_EQ(parse(" a , b\t,c\n", MmapParser::default_chunk_size, trimmed),
              (Rows{{"a", "b", "c"}}));
    CSVDialect single;
    single.quote('\'');
    EXPECT_EQ(parse("'x,y',\"z\n", MmapParser::default_chunk_size, single),
              (Rows{{"x,y", "\"z"}}));
    // Without a quote character the quotes are content and no longer protect the comma, so one
    // quoted field becomes two.
    CSVDialect unquoted;
    unquoted.no_quote();
    EXPECT_EQ(parse("\"x,y\"\n", MmapParser::default_chunk_size, unquoted),
              (Rows{{"\"x", "y\""}}));
}

TEST_F(CsvParserTest, FileMappingRefusesWhatCannotBeMapped) {
    using csv::internals::map_file_range;
    const std::string file = write("0123456789");
    EXPECT_EQ(map_file_range(file, 4, 3)->view(), "456");
    // Length 0 means up to the end of the file.
    EXPECT_EQ(map_file_range(file, 7, 0)->view(), "789");
    // Offset 8 and length 3 would end at byte 11 of a 10-byte file. The empty file fails even with
    // length 0, since there is nothing to map.
    const struct {
        std::string path;
        std::size_t offset, length;
        std::errc error;
    } cases[] = {
        {"", 0, 0, std::errc::invalid_argument},
        {path("missing.csv"), 0, 0, std::errc::no_such_file_or_directory},
        {file, 8, 3, std::errc::invalid_argument},
        {write("", "empty.csv"), 0, 0, std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        try {
            map_file_range(c.path, c.offset, c.length);
            ADD_FAILURE() << c.path;
        } catch (const std::system_error& e) {
            // Error codes are equal only if their category matches as well as their number, so the
            // exception must carry a generic-category code.
            EXPECT_EQ(e.code(), std::make_error_code(c.error)) << c.path;
        }
    }
    // An offset far from a page boundary.
    std::string big(3 * csv::internals::page_size() + 100, 'x');
    // A mapping can start only on a page boundary, so a range starting 7 bytes into the third page
    // can't be mapped exactly as asked. The view must still begin at the requested byte, the
    // single 'Y' among the 'x'.
    big[2 * csv::internals::page_size() + 7] = 'Y';
    EXPECT_EQ(map_file_range(write(big, "big.csv"), 2 * csv::internals::page_size() + 7, 1)->view(),
              "Y");
}

}  // namespace
