#pragma once
// Helpers shared by the controller's source files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bus/log.h"

namespace linkctl {

// The user agent of every activity report.
inline constexpr const char* kUserAgent = "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)";

// The start-up lines belong to the worker thread's body, whichever helper
// writes them.
inline constexpr std::string_view kRunSignature = "void linkcontroller::run()";

// Text to number, as the settings and commands give it. Leading white space
// and a sign are accepted and conversion stops at the first character that
// does not belong to the number; the "C" locale is used whatever the
// process locale is. No digit at all, or a value out of the type's range,
// throws std::invalid_argument or std::out_of_range whose text is "stoi",
// "stoll" or "stod", as the standard conversions do.
int to_int(const std::string& text);
long long to_int64(const std::string& text);
double to_double(const std::string& text);

// Durations of the settings in milliseconds, in 64 bits; minutes saturate
// rather than wrap.
inline int64_t seconds_to_ms(int seconds) { return int64_t{seconds} * 1000; }
int64_t minutes_to_ms(long long minutes);

// The leading decimal integer of `text`, 0 when there is none or it does
// not fit (a lenient port number).
int leading_int(const std::string& text);

// Every piece of `text` between the separators, empty ones included.
std::vector<std::string> split(const std::string& text, char separator);

// A frequency in Hz, rounded to whole hertz, without decimals ("7102001").
std::string hz_text(double hz);

}  // namespace linkctl

// Lines that carry the worker thread's signature whatever function writes
// them (the start-up load).
#define LC_RUN_LOG(level, expr)                                                            \
    do {                                                                                   \
        std::ostringstream lc_text_;                                                       \
        lc_text_.imbue(std::locale::classic());                                            \
        lc_text_ << expr;                                                                  \
        ::bus::post_log_line(level, ::linkctl::kRunSignature, __LINE__, lc_text_.str());   \
    } while (0)
#define LC_RUN_ERROR(expr) LC_RUN_LOG(::bus::log_level::error, expr)
#define LC_RUN_WARNING(expr) LC_RUN_LOG(::bus::log_level::warning, expr)
