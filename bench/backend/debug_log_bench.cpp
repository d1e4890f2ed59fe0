// Log lines per second through the debug-log writer, each line flushed, with
// turnovers included (the file passes 1 MiB every ~10,000 lines).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/debug_log.h"
#include "bus/log.h"

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "debug_log_bench";
    // Clears what an interrupted earlier run may have left, so the writer starts in an empty
    // folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        debug_log log(dir.string());
        const std::string line = bus::format_log_line(
            bus::log_level::error, "int backend::open_gps()", 1234,
            "Failed to get gpsDeviceEnable, a line of typical length for the engine");
        // At about 10,000 lines per file this gives some 20 turnovers.
        constexpr int n = 200'000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) log.write(line);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("debug.log writer: %.0f lines/s (%zu-byte lines, flushed each)\n", n / s,
                    line.size());
    }
    fs::remove_all(dir);
    return 0;
}
