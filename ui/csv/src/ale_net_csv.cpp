#include "csv/ale_net_csv.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_reader.h"

namespace {

constexpr std::string_view address_characters = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int first_slot = 1;
constexpr int last_slot = 32;

struct Entry {
    std::string address;
    std::int32_t slot;
};

// The reason the net is not valid, or an empty text.
std::string check(std::vector<Entry>& entries) {
    bool unassigned_seen = false;
    for (Entry& e : entries) {
        if (e.slot < first_slot) return "INVALID: slot numbers must be 1 or greater";
        if (e.slot > last_slot) return "INVALID: maximum slot number is 32";
        if (e.address.empty()) {
            unassigned_seen = true;
            continue;
        }
        if (unassigned_seen)
            return "INVALID: must be a contiguous set of assigned slots (no empty slots)";
        for (char& c : e.address)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (e.address.find_first_not_of(address_characters) != std::string::npos)
            return "INVALID MIL-STD-188-141B ADDRESS CHARACTER in " + e.address + " slot number " +
                   std::to_string(e.slot);
    }
    return {};
}

}  // namespace

int read_ale_net_csv(const std::string& path, std::string& members, std::string& report) {
    csv::CSVDialect format;
    format.delimiter({',', '|', '\t', ';', '^'}).quote('"').header_row(0).variable_columns(
        csv::CSVDialect::skip_other_length);

    std::vector<Entry> entries;
    try {
        csv::CSVReader reader(path, format);
        for (csv::CSVRecord& row : reader) {
            // A blank line: the reader hands out the first line after the
            // header whatever its length, and a CR LF followed by another
            // line end reads as such a line.
            if (row.size() == 1 && row[0].str().find_first_not_of(" \t") == std::string::npos)
                continue;
            const std::int32_t slot = row["Slot Number"].to_int32();
            entries.push_back({row["Address"].str(), slot});
        }
    } catch (const std::exception& e) {
        report = "failed to open / parse the file: " + std::string(e.what()) + "\n";
        return -1;
    }

    // Two entries of one slot keep their file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.slot < b.slot; });
    const std::string problem = check(entries);
    if (!problem.empty()) {
        report = problem + "\n";
        return -1;
    }

    std::string table = "VALID NET:\n\tSLOT\t\tADDRESS\n";
    std::string list;
    for (const Entry& e : entries) {
        // Unassigned slots can only trail the assigned ones.
        if (e.address.empty()) break;
        table += "\t" + std::to_string(e.slot) + "\t\t" + e.address + "\n";
        list += (list.empty() ? "" : ",") + e.address;
    }
    report = table;
    members = list;
    return 0;
}
