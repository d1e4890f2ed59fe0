#include "bus/console.h"

#include <cstdio>
#include <mutex>

#include "bus/log.h"

namespace bus {
namespace {

// "[HH:MM:SS.mmm] " is cut off, so that lines differing only in their time
// compare equal.
std::string_view without_time_stamp(std::string_view line) {
    constexpr std::size_t stamp = sizeof "[HH:MM:SS.mmm] " - 1;
    if (line.size() >= stamp && line[0] == '[' && line[stamp - 2] == ']' && line[stamp - 1] == ' ')
        return line.substr(stamp);
    return line;
}

bool debug_shown() { return debug_enabled() || extra_debug_enabled(); }

std::mutex console_lock;
console_filter error_console;
console_filter output_console;

void write_console(std::string_view text, bool shown, console_stream to) {
    const bool to_error = to == console_stream::standard_error;
    std::lock_guard<std::mutex> guard(console_lock);
    const std::string out = (to_error ? error_console : output_console).pass(text, shown, now());
    if (out.empty()) return;
    std::FILE* stream = to_error ? stderr : stdout;
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
}

}  // namespace

bool console_filter::is_warning_or_error(std::string_view line) {
    const std::string_view rest = without_time_stamp(line);
    return rest.starts_with("[WARNING] ") || rest.starts_with("[ERROR] ");
}

std::string console_filter::repeat_line(time_point at) {
    std::string out = "[" + time_of_day(at) + "] last line repeated " + std::to_string(repeats_) +
                      (repeats_ == 1 ? " time\n" : " times\n");
    repeats_ = 0;
    return out;
}

std::string console_filter::pass(std::string_view line, bool shown, time_point at) {
    if (!shown) return {};
    const std::string_view key = without_time_stamp(line);
    if (!last_.empty() && key == last_) {
        if (repeats_ == 0) counting_since_ = at;
        ++repeats_;
        return at - counting_since_ >= repeat_report_interval ? repeat_line(at) : std::string();
    }
    std::string out = repeats_ > 0 ? repeat_line(at) : std::string();
    out += line;
    last_.assign(key);
    return out;
}

void write_console_log_line(std::string_view line) {
    write_console(line, console_filter::is_warning_or_error(line) || debug_shown(),
                  console_stream::standard_error);
}

void write_console_notice(std::string_view text, bool failure, console_stream to) {
    write_console(text, failure || debug_shown(), to);
}

}  // namespace bus
