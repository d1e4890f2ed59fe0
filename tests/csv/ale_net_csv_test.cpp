// The ALE-net member import: the net a file gives, or the one line that
// says what is wrong with it.

#include "csv/ale_net_csv.h"
#include "csv_files.h"

namespace {

// Runs the import on a file written for each case. The member list and the report are fields, so a
// test can check both after the call as well as the returned code, 0 for a valid net and -1 for a
// failure.
class AleNetCsvTest : public csv_test::CsvFiles {
protected:
    // Imports `text`; the member list starts as "kept" so that a failure
    // shows it unchanged.
    int import(const std::string& text, const std::string& name = "net.csv") {
        members = "kept";
        report.clear();
        // Each case writes over the file of the case before unless it passes a name of its own.
        return read_ale_net_csv(write(text, name), members, report);
    }
    std::string members, report;
};

// Builds the report expected for a valid net. Rows are written in the order given and not sorted
// here, so a case must list them in slot order itself. With {7, "X"} the result is the two heading
// lines and "\t7\t\tX\n"; with no rows it is the headings alone.
std::string table(const std::vector<std::pair<int, std::string>>& rows) {
    std::string out = "VALID NET:\n\tSLOT\t\tADDRESS\n";
    for (const auto& [slot, address] : rows)
        out += "\t" + std::to_string(slot) + "\t\t" + address + "\n";
    return out;
}

TEST_F(AleNetCsvTest, ValidNets) {
    // Rows are ordered by slot, and rows of equal slot stay as the file has them: 3,C then 1,B
    // then 1,A gives B,A,C. Gaps in the numbering, as in 1, 5, 9, are accepted; a slot without an
    // address is accepted only after the last assigned one, where it is left out of both the list
    // and the report.
    const struct {
        const char* what;
        std::string text;
        std::string members;
        std::string report;
    } cases[] = {
        {"sorted by slot, upper-cased", "Slot Number,Address\n2,bcd\n1,abc\n", "ABC,BCD",
         table({{1, "ABC"}, {2, "BCD"}})},
        {"the header row only", "Slot Number,Address\n", "", table({})},
        {"a trailing unassigned slot", "Slot Number,Address\n1,A\n2,B\n3,\n", "A,B",
         table({{1, "A"}, {2, "B"}})},
        {"slots need not follow each other", "Slot Number,Address\n1,A\n5,B\n9,C\n", "A,B,C",
         table({{1, "A"}, {5, "B"}, {9, "C"}})},
        {"every address character", "Slot Number,Address\n1,k6x?\n2,@09AZ\n", "K6X?,@09AZ",
         table({{1, "K6X?"}, {2, "@09AZ"}})},
        {"blanks around the slot", "Slot Number,Address\n 7 ,X\n", "X", table({{7, "X"}})},
        {"columns in any order, others ignored", "Notes,Address,Slot Number\nn,B,2\nm,A,1\n",
         "A,B", table({{1, "A"}, {2, "B"}})},
        {"one slot twice keeps file order", "Slot Number,Address\n3,C\n1,B\n1,A\n", "B,A,C",
         table({{1, "B"}, {1, "A"}, {3, "C"}})},
        {"semicolons", "Slot Number;Address\n1;A\n2;B\n", "A,B", table({{1, "A"}, {2, "B"}})},
        {"a byte-order mark", "\xEF\xBB\xBFSlot Number,Address\n1,A\n", "A", table({{1, "A"}})},
        {"a title line", "Net GRP1\nSlot Number,Address\n1,A\n2,B\n", "A,B",
         table({{1, "A"}, {2, "B"}})},
        {"quoted and CR LF", "\"Slot Number\",\"Address\"\r\n\"1\",\"A\"\r\n", "A",
         table({{1, "A"}})},
        {"slot 32", "Slot Number,Address\n32,A\n", "A", table({{32, "A"}})},
        {"blank lines, LF", "Slot Number,Address\n\n\n1,ABC\n\n\n2,B\n", "ABC,B",
         table({{1, "ABC"}, {2, "B"}})},
        {"blank lines, CR LF", "Slot Number,Address\r\n\r\n1,ABC\r\n\r\n2,B\r\n\r\n", "ABC,B",
         table({{1, "ABC"}, {2, "B"}})},
        {"blank lines, CR", "Slot Number,Address\r\r\r1,ABC\r\r\r", "ABC", table({{1, "ABC"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(import(c.text), 0) << report;
        EXPECT_EQ(members, c.members);
        EXPECT_EQ(report, c.report);
    }
}

// Two kinds of failure share the code -1 and differ in the report: a net that breaks a rule gets a
// line starting with INVALID, while a file that can't be read as CSV gets the prefix below and the
// reader's own message.
TEST_F(AleNetCsvTest, InvalidNetsLeaveTheMembersUnchanged) {
    const std::string failed = "failed to open / parse the file: ";
    // The rules are checked on the sorted, upper-cased rows. With 40,A before 1,a-b in the file,
    // slot 1 is looked at first, so the report names its address, already as A-B, and not the slot
    // above 32. The value 2147483648 is one more than a signed 32-bit integer holds.
    const struct {
        const char* what;
        std::string text;
        std::string report;
    } cases[] = {
        {"an empty slot between", "Slot Number,Address\n1,A\n2,\n3,C\n",
         "INVALID: must be a contiguous set of assigned slots (no empty slots)\n"},
        {"slot 0", "Slot Number,Address\n0,A\n", "INVALID: slot numbers must be 1 or greater\n"},
        {"slot -3", "Slot Number,Address\n-3,A\n", "INVALID: slot numbers must be 1 or greater\n"},
        {"slot 33", "Slot Number,Address\n33,A\n", "INVALID: maximum slot number is 32\n"},
        {"a blank in an address", "Slot Number,Address\n4,AB C\n",
         "INVALID MIL-STD-188-141B ADDRESS CHARACTER in AB C slot number 4\n"},
        {"the first problem in slot order", "Slot Number,Address\n40,A\n1,a-b\n",
         "INVALID MIL-STD-188-141B ADDRESS CHARACTER in A-B slot number 1\n"},
        {"a fraction", "Slot Number,Address\n7.0,A\n",
         failed + "Attempted to convert a floating point value to an integral type.\n"},
        {"an empty slot field", "Slot Number,Address\n,A\n", failed + "Not a number.\n"},
        {"a slot beyond 32 bits", "Slot Number,Address\n2147483648,A\n",
         failed + "Overflow error.\n"},
        {"a column named otherwise", "Slot number,Address\n1,A\n",
         failed + "Can't find a column named Slot Number\n"},
        {"no address column", "Slot Number,Addr\n1,A\n",
         failed + "Can't find a column named Address\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(import(c.text), -1);
        EXPECT_EQ(members, "kept");
        EXPECT_EQ(report, c.report);
    }
    members = "kept";
    const std::string missing = path("missing.csv");
    // Called directly because import() would create the file first.
    EXPECT_EQ(read_ale_net_csv(missing, members, report), -1);
    EXPECT_EQ(report, failed + "Cannot open file " + missing + "\n");
    const std::string empty = write("", "empty.csv");
    // The report still holds the text of the call before, so the exact comparison also shows that
    // a new report replaces the old one and isn't appended to it.
    EXPECT_EQ(read_ale_net_csv(empty, members, report), -1);
    EXPECT_EQ(report, failed + "Cannot open file " + empty + "\n");
    EXPECT_EQ(members, "kept");
}

}  // namespace
