/*
 * Writes text to standard output and standard error, folding repeated lines into counts. Log
 * lines, notices, console_line and the printf helpers all end in write_console(), which runs the
 * text through the stream's own console_filter under one lock. The filter remembers the lines it
 * wrote lately; once a line, or a round of several lines, comes again, it holds the copies back
 * and counts them. The count is told at intervals while the run lasts, and when a different line
 * ends it.
 */
#include "bus/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <locale>
#include <mutex>

#include "bus/log.h"

namespace bus {
namespace {

// "[HH:MM:SS.mmm] " is cut off, so that lines differing only in their time
// compare equal.
std::string_view without_time_stamp(std::string_view line) {
    // The stamp is 15 characters; sizeof also counts the terminating null, hence the - 1. Only the
    // brackets and the blank are checked, at positions 0, 13 and 14.
    constexpr std::size_t stamp = sizeof "[HH:MM:SS.mmm] " - 1;
    if (line.size() >= stamp && line[0] == '[' && line[stamp - 2] == ']' && line[stamp - 1] == ' ')
        return line.substr(stamp);
    return line;
}

// `text` without its empty lines (nothing but blanks or a carriage return),
// each line ending with one line feed; empty when no line is left.
std::string without_empty_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    while (!text.empty()) {
        // Without a line feed find() gives npos, which min() turns into the rest of the text; the
        // clamp two lines down keeps remove_prefix() within bounds.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view piece = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (piece.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        out += piece;
        out += '\n';
    }
    return out;
}

std::string formatted(const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    // vsnprintf uses up its argument list, so the length is measured on a copy. "%d" with 42 gives
    // 2; the buffer takes 3 for the null and is then cut back to 2.
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool debug_shown() { return debug_enabled() || extra_debug_enabled(); }

std::mutex console_lock;
console_filter error_console;
console_filter output_console;

void write_console(std::string_view text, bool shown, console_stream to) {
    const bool to_error = to == console_stream::standard_error;
    // Held over both the filter and the write, so lines reach the stream in the order in which
    // they were counted.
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

// Clears the count but keeps the cycle, so the next report tells only the rounds after this one.
std::string console_filter::repeat_line(time_point at) {
    std::string out = "[" + time_of_day(at) + "] last ";
    out += cycle_.size() > 1 ? std::to_string(cycle_.size()) + " lines" : std::string("line");
    out += " repeated " + std::to_string(repeats_) + (repeats_ == 1 ? " time\n" : " times\n");
    repeats_ = 0;
    return out;
}

// The lines of an unfinished round were held back but not counted, so they are written here, after
// the count. With the cycle A B, an A followed by C gives the count, then A, and pass() adds C.
std::string console_filter::end_of_run(time_point at) {
    std::string out = repeats_ > 0 ? repeat_line(at) : std::string();
    for (const std::string& line : round_so_far_) {
        out += line;
        remember_written(without_time_stamp(line));
    }
    round_so_far_.clear();
    cycle_.clear();
    next_in_cycle_ = 0;
    repeats_ = 0;
    return out;
}

void console_filter::remember_written(std::string_view key) {
    // Two rounds of the longest cycle are as much as start_counting_a_cycle() compares.
    written_.emplace_back(key);
    while (written_.size() > 2 * longest_cycle) written_.pop_front();
}

void console_filter::start_counting_a_cycle() {
    // Looked for only once a round has been written twice, so that no line
    // is held back on the guess that a cycle begins.
    const std::size_t n = written_.size();
    // Starts at 2 because pass() handles a single repeated line itself; the shortest period wins.
    // After A B A B the last two lines equal the two before them, so the cycle is A B.
    for (std::size_t period = 2; period <= longest_cycle && 2 * period <= n; ++period) {
        if (std::equal(written_.end() - static_cast<std::ptrdiff_t>(period), written_.end(),
                       written_.end() - static_cast<std::ptrdiff_t>(2 * period))) {
            cycle_.assign(written_.end() - static_cast<std::ptrdiff_t>(period), written_.end());
            next_in_cycle_ = 0;
            repeats_ = 0;
            return;
        }
    }
}

std::string console_filter::pass(std::string_view line, bool shown, time_point at) {
    // A hidden line leaves the filter's state alone, so it does not break a run.
    if (!shown) return {};
    const std::string text = without_empty_lines(line);
    if (text.empty()) return {};
    const std::string_view key = without_time_stamp(text);
    // A copy of the last written line opens a cycle of one, and the block below counts it at once
    // as the first repeat.
    if (cycle_.empty() && !written_.empty() && key == written_.back()) {
        cycle_.assign(1, written_.back());
        next_in_cycle_ = 0;
    }
    std::string out;
    if (!cycle_.empty()) {
        if (key == cycle_[next_in_cycle_]) {
            if (++next_in_cycle_ < cycle_.size()) {
                round_so_far_.push_back(text);
                return {};
            }
            next_in_cycle_ = 0;
            round_so_far_.clear();
            if (repeats_ == 0) counting_since_ = at;
            ++repeats_;
            // Looked at only when a round completes: no timer reports a count if the lines stop
            // coming.
            return at - counting_since_ >= repeat_report_interval ? repeat_line(at)
                                                                  : std::string();
        }
        out = end_of_run(at);
    }
    out += text;
    remember_written(key);
    start_counting_a_cycle();
    return out;
}

void write_console_log_line(std::string_view line) {
    write_console(line, console_filter::is_warning_or_error(line) || debug_shown(),
                  console_stream::standard_error);
}

void write_console_notice(std::string_view text, bool failure, console_stream to) {
    write_console(text, failure || debug_shown(), to);
}

console_line::console_line(console_stream to) : to_(to) { text_.imbue(std::locale::classic()); }

// The collected text goes out as one piece when the object ends, so other threads' lines cannot
// land inside it.
console_line::~console_line() { write_console(text_.str(), true, to_); }

void console_out_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    write_console(text, true, console_stream::standard_output);
}

void console_err_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    write_console(text, true, console_stream::standard_error);
}

}  // namespace bus
