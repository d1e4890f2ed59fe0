// The CSV reader over a generated 20 MB file of ALE-net rows (slot, address,
// a quoted note): rows per second and the peak resident memory, which stays
// near two chunks however large the file.
//
//   csv_bench [file]   (default: a new file under $TMPDIR, removed after)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "csv/csv_reader.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const fs::path file = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() /
                                         ("csv_bench_" + std::to_string(::getpid()) + ".csv");
    {
        std::ofstream out(file, std::ios::binary);
        out << "Slot Number,Address,Notes\r\n";
        std::size_t written = 0;
        for (long i = 0; written < 20'000'000; ++i) {
            const std::string row = std::to_string(i % 32 + 1) + ",K" + std::to_string(i) +
                                    ",\"station, \"\"portable\"\" " + std::to_string(i % 97) +
                                    "\"\r\n";
            out << row;
            written += row.size();
        }
    }
    csv::CSVDialect format;
    format.delimiter({',', '|', '\t', ';', '^'});
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t rows = 0;
    long long slots = 0;
    csv::CSVReader reader(file.string(), format);
    for (csv::CSVRecord& row : reader) {
        slots += row["Slot Number"].to_int32();
        rows += !row["Notes"].text().empty();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    std::printf("%zu rows of %.1f MB in %.2f s: %.0f rows per second (slot sum %lld)\n", rows,
                fs::file_size(file) / 1e6, s, rows / s, slots);
    std::printf("peak resident memory: %.1f MB\n", use.ru_maxrss / 1024.0);
    if (argc <= 1) fs::remove(file);
    return 0;
}
