/*
 * Builds the text of log lines, posts them on mailbox::log, and makes received bytes printable. A
 * line is a time stamp, a level tag, the source position for levels other than info, the text and
 * a line feed. The debug flags kept here do not filter posts: each line is posted whatever its
 * level, and the console code reads the flags to decide what it shows.
 */
#include "bus/log.h"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <locale>

#include "bus/clock.h"
#include "bus/console.h"
#include "bus/registry.h"

namespace bus {
namespace {

std::atomic<bool> debug_flag{false};
std::atomic<bool> extra_debug_flag{false};

// Each tag starts with the bracket that closes the time stamp. console_filter looks for the
// warning and error tags right after the stamp, so their spelling has to match there.
std::string_view level_tag(log_level level) {
    switch (level) {
        case log_level::info: return "] [INFO] ";
        case log_level::debug: return "] [DEBUG] ";
        case log_level::warning: return "] [WARNING] ";
        case log_level::error: return "] [ERROR] ";
        case log_level::extra_debug: return "] [EXTRA DEBUG] ";
    }
    return "] [INFO] ";
}

std::string escaped_byte(unsigned char c) {
    // A backslash is doubled, so a received "\x0A" in plain characters stays distinct from an
    // escaped line feed.
    if (c == '\\') return "\\\\";
    if (c >= 0x20 && c < 0x7f) return std::string(1, static_cast<char>(c));
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
}

}  // namespace

bool debug_enabled() { return debug_flag.load(); }
bool extra_debug_enabled() { return extra_debug_flag.load(); }
void set_debug_enabled(bool on) { debug_flag.store(on); }
void set_extra_debug_enabled(bool on) { extra_debug_flag.store(on); }

// Exact match only: "TRUE", "on" and an empty value all count as off.
bool flag_setting_is_on(std::string_view value) { return value == "1" || value == "true"; }

std::string time_of_day(time_point at) {
    // The millisecond precision of the difference is what makes %T print three decimals; the time
    // is UTC.
    const auto t = std::chrono::floor<std::chrono::milliseconds>(at);
    const auto day = std::chrono::floor<date::days>(t);
    return date::format(std::locale::classic(), "%T", t - day);
}

std::string log_time_of_day() { return time_of_day(now()); }

std::string log_signature(const char* pretty_function) {
    std::string s(pretty_function);
    static constexpr std::string_view prefix = "std::";
    // The search resumes where the prefix was cut: "void f(std::string)" becomes "void f(string)".
    std::string::size_type at = 0;
    while ((at = s.find(prefix, at)) != std::string::npos) s.erase(at, prefix.size());
    return s;
}

std::string format_log_line(log_level level, std::string_view signature, int line,
                            std::string_view text) {
    std::string out;
    out.reserve(32 + signature.size() + text.size());
    out += '[';
    out += log_time_of_day();
    out += level_tag(level);
    if (level != log_level::info) {
        out += signature;
        out += ':';
        out += std::to_string(line);
        out += ' ';
    }
    out += text;
    out += '\n';
    return out;
}

std::string format_plain_log_line(std::string_view text) {
    std::string out;
    out.reserve(16 + text.size());
    out += '[';
    out += log_time_of_day();
    out += "] ";
    out += text;
    out += '\n';
    return out;
}

void post_log_line(log_level level, std::string_view signature, int line, std::string_view text) {
    mailbox::log.post(format_log_line(level, signature, line, text));
}

void post_plain_log_line(std::string_view text) { mailbox::log.post(format_plain_log_line(text)); }

std::string escape_received(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const unsigned char c : raw) out += escaped_byte(c);
    return out;
}

std::string escape_received(std::string_view raw, std::size_t limit) {
    std::string out;
    out.reserve(std::min(raw.size(), limit) + 24);
    for (const unsigned char c : raw) {
        const std::string piece = escaped_byte(c);
        // The limit counts escaped characters, and an escape is never split. With limit 4, A, B
        // and a line feed give "AB... (3 bytes)", since 2 + 4 exceeds 4; the note comes on top of
        // the limit.
        if (out.size() + piece.size() > limit) {
            out += "... (" + std::to_string(raw.size()) + " bytes)";
            return out;
        }
        out += piece;
    }
    return out;
}

}  // namespace bus
