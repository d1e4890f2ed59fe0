#pragma once
// The modem's diagnostic lines keep their C formats (field widths,
// precisions, signs); this formats one as the text of a log line.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

[[gnu::format(printf, 1, 2)]] inline std::string ms110a_log_text(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}
