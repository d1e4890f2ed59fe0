#pragma once
// The engine's console (standard output and standard error), apart from its
// log (bus/log.h): what goes there is what an operator or a packager reads
// in a terminal or in the file a desktop launcher keeps: WARNING and ERROR
// lines always, every other line only while debug (or extra debug) is on.
// A line that repeats the one written before it, its time stamp aside, is
// counted rather than written; the count is told as "last line repeated N
// times" before the next line that is written, and once a minute of the
// engine clock while the repeats go on. A short cycle of lines that comes
// round again and again (a client that connects and closes in a loop) is
// counted the same way once it has been written twice: "last N lines
// repeated M times". Empty lines are dropped. Safe from any thread; each
// line leaves in one write.

#include <chrono>
#include <cstddef>
#include <deque>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bus/clock.h"

namespace bus {

// "HH:MM:SS.mmm" of `at` in UTC, as log lines carry it.
std::string time_of_day(time_point at);

// How much of a peer's bytes a line shows (escaped characters).
inline constexpr std::size_t received_shown_chars = 300;

// bus::escape_received, cut after `limit` characters of escaped text; what
// was cut is told by the whole count: "... (8192 bytes)". For the bytes a
// local client or a peer writes, which may be as long as it likes: a debug
// line keeps the start, which is what tells what the peer sent.
std::string escape_received(std::string_view raw, std::size_t limit);

// What one console stream lets through.
class console_filter {
public:
    static constexpr std::chrono::seconds repeat_report_interval{60};
    // The longest cycle of lines counted as one: the lines of a connection
    // to each of the data server's two ports, with room to spare.
    static constexpr std::size_t longest_cycle = 16;

    // What to write for `line` (empty when nothing is due): the pending
    // count first when there is one, then the line. `shown` says whether
    // the line is one the console takes at all.
    std::string pass(std::string_view line, bool shown, time_point now);

    // True for a log line of level WARNING or ERROR.
    static bool is_warning_or_error(std::string_view line);

private:
    std::string repeat_line(time_point now);
    // Takes one line that is not a repeat; what is to be written.
    std::string end_of_run(time_point now);
    void remember_written(std::string_view key);
    void start_counting_a_cycle();

    // The last lines written, their time stamps cut off, newest last; at
    // most twice the longest cycle.
    std::deque<std::string> written_;
    // While repeats are counted: the lines that come round (one for a run
    // of one line), the place of the next one expected, and the lines of
    // the round begun so far as they came (written out if the round is
    // broken, so that nothing is lost).
    std::vector<std::string> cycle_;
    std::size_t next_in_cycle_ = 0;
    std::vector<std::string> round_so_far_;
    long repeats_ = 0;  // whole rounds not written
    time_point counting_since_{};
};

// Writes one log line (as posted on the `log` mailbox) through the
// process's filter of standard error.
void write_console_log_line(std::string_view line);

enum class console_stream { standard_output, standard_error };

// Writes a console notice that is not a log line (the data server's
// connection notices, a mailbox overflow) through the filter of its stream:
// a failure always, anything else only while debug is on.
void write_console_notice(std::string_view text, bool failure,
                          console_stream to = console_stream::standard_error);

// A component's own console line (not a log line), built with operator<<
// (classic locale, as log lines) and written through the filter of its
// stream when the object goes, with one line end, whatever debug says:
//   bus::console_out() << "Modem Server Protocol: " << value;
//   bus::console_err() << "cannot open " << name;
// Nothing in the engine writes on standard output or error any other way;
// what only whoever debugs wants goes through write_console_notice.
class console_line {
public:
    explicit console_line(console_stream to);
    ~console_line();
    console_line(const console_line&) = delete;
    console_line& operator=(const console_line&) = delete;

    template <typename T>
    console_line& operator<<(const T& value) {
        text_ << value;
        return *this;
    }

private:
    std::ostringstream text_;
    console_stream to_;
};

inline console_line console_out() { return console_line(console_stream::standard_output); }
inline console_line console_err() { return console_line(console_stream::standard_error); }

// The same, printf-style, for lines whose format the system fixes.
[[gnu::format(printf, 1, 2)]] void console_out_printf(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void console_err_printf(const char* format, ...);

}  // namespace bus
