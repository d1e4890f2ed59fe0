#pragma once
// Log lines of the engine.
//
// Every component formats whole lines and posts them on the `log` mailbox;
// the engine host writes them to debug.log and shows them to the operator.
//
//   [HH:MM:SS.mmm] [INFO] text\n
//   [HH:MM:SS.mmm] [ERROR] int backend::open_gps():123 text\n
//
// INFO lines carry no function signature; DEBUG, WARNING, ERROR and EXTRA
// DEBUG lines carry the logging function's signature and source line. The
// text is built with operator<< in the stream's default form (six
// significant digits, booleans as 0/1), in the classic locale whatever the
// process locale is. DEBUG and EXTRA DEBUG lines are not
// even formatted while their flag is off.
//
//   ULOG_ERROR("Failed to get gpsDeviceEnable");
//   ULOG_DEBUG("frequency " << hz << " mode " << mode);
//   ULOG_ERROR_AT(2321, "...");   // a line whose number is fixed by contract
//
// Text received from the air or the network goes through
// bus::escape_received() before it is written into a line.

#include <atomic>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

namespace bus {

enum class log_level { info, debug, warning, error, extra_debug };

// The two process-wide flags. False when the process starts; written only by
// the engine host (at start and on settings changes), read by every thread.
bool debug_enabled();
bool extra_debug_enabled();
void set_debug_enabled(bool on);
void set_extra_debug_enabled(bool on);
// The rule for the flag settings: on only for exactly "1" or "true".
bool flag_setting_is_on(std::string_view value);

// "HH:MM:SS.mmm" of the engine clock in UTC, truncated to the millisecond.
std::string log_time_of_day();

// GCC's pretty function name with every "std::" removed, so that
// `const std::string&` reads `const string&`.
std::string log_signature(const char* pretty_function);

// The whole line, ending with its line feed. `signature` and `line` are
// ignored for INFO.
std::string format_log_line(log_level level, std::string_view signature, int line,
                            std::string_view text);

// A line without a level tag: "[" time "] " text "\n" (activity lines).
std::string format_plain_log_line(std::string_view text);

// Formats and posts one line on the `log` mailbox.
void post_log_line(log_level level, std::string_view signature, int line, std::string_view text);
void post_plain_log_line(std::string_view text);

// Makes received bytes safe to put in a log line: printable ASCII stays,
// a backslash becomes "\\", every other byte "\xNN".
std::string escape_received(std::string_view raw);

}  // namespace bus

// The signature is worked out once per logging statement, not per line.
#define ULOG_LINE_(level, line, expr)                                                        \
    do {                                                                                     \
        static const std::string ulog_signature_ =                                           \
            ::bus::log_signature(__PRETTY_FUNCTION__);                                       \
        std::ostringstream ulog_text_;                                                       \
        ulog_text_.imbue(std::locale::classic());                                            \
        ulog_text_ << expr;                                                                  \
        ::bus::post_log_line(level, ulog_signature_, line, ulog_text_.str());                \
    } while (0)

#define ULOG_INFO(expr) ULOG_LINE_(::bus::log_level::info, 0, expr)
#define ULOG_WARNING(expr) ULOG_LINE_(::bus::log_level::warning, __LINE__, expr)
#define ULOG_ERROR(expr) ULOG_LINE_(::bus::log_level::error, __LINE__, expr)
#define ULOG_DEBUG(expr)                                                                     \
    do {                                                                                     \
        if (::bus::debug_enabled()) ULOG_LINE_(::bus::log_level::debug, __LINE__, expr);     \
    } while (0)
#define ULOG_EXTRA(expr)                                                                     \
    do {                                                                                     \
        if (::bus::extra_debug_enabled())                                                    \
            ULOG_LINE_(::bus::log_level::extra_debug, __LINE__, expr);                       \
    } while (0)

// Variants for lines whose source line number is fixed by contract.
#define ULOG_WARNING_AT(line, expr) ULOG_LINE_(::bus::log_level::warning, line, expr)
#define ULOG_ERROR_AT(line, expr) ULOG_LINE_(::bus::log_level::error, line, expr)
#define ULOG_DEBUG_AT(line, expr)                                                            \
    do {                                                                                     \
        if (::bus::debug_enabled()) ULOG_LINE_(::bus::log_level::debug, line, expr);         \
    } while (0)
#define ULOG_EXTRA_AT(line, expr)                                                            \
    do {                                                                                     \
        if (::bus::extra_debug_enabled())                                                    \
            ULOG_LINE_(::bus::log_level::extra_debug, line, expr);                           \
    } while (0)
