#include "backend/debug_log.h"

#include <cerrno>
#include <cstring>
#include <string_view>

debug_log::debug_log(const std::string& directory, const std::string& fallback_directory)
    : directory_(directory) {
    if (!open() && !fallback_directory.empty()) {
        directory_ = fallback_directory;
        open();
    }
}

debug_log::~debug_log() {
    if (file_) std::fclose(file_);
}

std::string debug_log::path(const std::string& name) const {
    if (directory_.empty()) return name;
    return directory_ + "/" + name;
}

bool debug_log::open() {
    // Binary append: bytes go out as they are, a line feed stays one byte.
    file_ = std::fopen(path(file_name).c_str(), "ab");
    return file_ != nullptr;
}

std::vector<std::string> debug_log::write(const std::string& line) {
    // A log that could not be opened is tried again at the next line; while
    // it stays closed nothing is turned over, so no older file moves.
    if (!file_ && !open()) return {};

    // A text that ends with a line end of its own ("Server listening..\n")
    // gets a second one from the line format: no empty line in the log.
    std::string_view text(line);
    while (text.ends_with("\n\n")) text.remove_suffix(1);
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    const bool flushed = std::fflush(file_) == 0;
    if (!written || !flushed || std::fseek(file_, 0, SEEK_END) != 0) return {};
    const long size = std::ftell(file_);
    if (size < 0 || size <= turnover_size) return {};
    return turn_over();
}

std::vector<std::string> debug_log::turn_over() {
    std::fputs(turned_over_marker, file_);
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;

    std::vector<std::string> errors;
    std::remove(path("debug.log.3").c_str());
    const char* moves[][2] = {{"debug.log.2", "debug.log.3"},
                              {"debug.log.1", "debug.log.2"},
                              {"debug.log.0", "debug.log.1"},
                              {"debug.log", "debug.log.0"}};
    for (const auto& move : moves) {
        if (std::rename(path(move[0]).c_str(), path(move[1]).c_str()) != 0)
            errors.emplace_back(std::strerror(errno));
    }

    if (open()) std::fputs(new_file_marker, file_);
    return errors;
}
