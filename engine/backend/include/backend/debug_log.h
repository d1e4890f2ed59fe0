#pragma once
// debug_log: the engine's debug.log file and its turnover.
//
// Owned by the engine host and used only from its control thread, which
// writes each line taken from the `log` mailbox. Every line is flushed at
// once. When the file has grown past turnover_size bytes it ends with a
// turnover marker, debug.log.0 .. debug.log.3 move up by one (the oldest is
// removed), and a new debug.log starts with its own marker.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class debug_log {
public:
    static constexpr int64_t turnover_size = 1'048'576;
    static constexpr const char* file_name = "debug.log";
    static constexpr const char* turned_over_marker = "=== Log file turned over ===\r\n";
    static constexpr const char* new_file_marker = "=== New log file starting ===\r\n";

    // Opens <directory>/debug.log for appending. When that fails and a
    // fallback directory is given, the log goes there instead, so that a
    // read-only working directory does not leave the station without a log.
    explicit debug_log(const std::string& directory, const std::string& fallback_directory = {});
    ~debug_log();

    debug_log(const debug_log&) = delete;
    debug_log& operator=(const debug_log&) = delete;

    // Appends one whole line and flushes. Returns the operating system's
    // texts of the renames that failed if this line turned the file over
    // (the caller reports them as it sees fit); empty otherwise.
    std::vector<std::string> write(const std::string& line);

    bool is_open() const { return file_ != nullptr; }
    const std::string& directory() const { return directory_; }

private:
    bool open();
    std::vector<std::string> turn_over();
    std::string path(const std::string& name) const;

    std::string directory_;
    std::FILE* file_ = nullptr;
};
