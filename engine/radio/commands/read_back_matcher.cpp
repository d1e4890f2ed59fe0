/*
 * Compares received bytes with one expected reply and hands back the text once it is complete.
 * feed() passes each byte to take(), which either looks for the reply's first byte or checks the
 * byte at index_. The position and the partial text stay in the object, so a reply may be split
 * over several feed() calls. Log lines go through a Report that lives for one call.
 */
#include "commands/read_back_matcher.h"

namespace radio {

namespace {

std::string byte_text(unsigned char byte) {
    return bus::escape_received(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

}  // namespace

// The mismatch lines of one call: posted at once, or gathered into one
// line for the sets that report once per call.
struct ReadBackMatcher::Report {
    const Rules& rules;
    const char* signature;
    std::string gathered;

    bool wanted(bus::log_level level) const {
        return level != bus::log_level::debug || bus::debug_enabled();
    }
    void line(bus::log_level level, const std::string& text) {
        if (!wanted(level)) return;
        // Only lines at the set's own level are gathered. A warning from a set that reports at
        // debug level is posted at once, ahead of the gathered lines.
        if (rules.oneReportPerCall && level == rules.level) {
            if (!gathered.empty()) gathered += '\n';
            gathered += text;
            return;
        }
        bus::post_log_line(level, bus::log_signature(signature), __LINE__, text);
    }
    void flush() {
        if (gathered.empty()) return;
        bus::post_log_line(rules.level, bus::log_signature(signature), __LINE__, gathered);
        gathered.clear();
    }
};

ReadBackMatcher::ReadBackMatcher(Rules rules) : rules_(rules) {}

void ReadBackMatcher::expect(std::string_view reply) {
    std::lock_guard<std::mutex> hold(lock_);
    expected_.assign(reply);
}

void ReadBackMatcher::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    expected_.clear();
}

std::optional<std::string> ReadBackMatcher::feed(const std::vector<unsigned char>& data,
                                                 const char* signature) {
    std::optional<std::string> completed;
    Report report{rules_, signature, {}};
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const unsigned char byte : data) take(byte, report, completed);
    }
    // Done after the lock is released, so posting the gathered line does not hold up a builder
    // waiting in expect() or clear().
    report.flush();
    return completed;
}

void ReadBackMatcher::take(unsigned char byte, Report& report,
                           std::optional<std::string>& completed) {
    if (expected_.empty()) {
        // Nothing awaited: no byte to compare with.
        if (rules_.reportStrays)
            report.line(bus::log_level::warning,
                        "UNEXPECTED: " + byte_text(byte) + " while no reply is awaited");
        // Gives up a reply that was in progress when clear() ran, so the next one has to start at
        // its first byte.
        matching_ = false;
        return;
    }
    const auto first = static_cast<unsigned char>(expected_.front());
    if (!matching_) {
        if (byte == first) {
            received_.assign(1, static_cast<char>(byte));
            index_ = 1;
            matching_ = true;
        } else if (rules_.reportStrays) {
            // The position may be left over from a longer reply.
            const char wanted = index_ < expected_.size() ? expected_[index_] : expected_.front();
            report.line(rules_.level, "UNEXPECTED: " + byte_text(byte) + " expecting: " +
                                          byte_text(static_cast<unsigned char>(wanted)));
        }
        return;
    }
    if (index_ >= expected_.size()) {
        // A builder replaced the expected reply with a shorter one while
        // this reply was in progress.
        report.line(bus::log_level::warning,
                    "UNEXPECTED: " + byte_text(byte) + " beyond the end of the expected reply");
        matching_ = false;
        return;
    }
    const auto wanted = static_cast<unsigned char>(expected_[index_]);
    if (byte == wanted || (rules_.wildcard && wanted == *rules_.wildcard)) {
        received_ += static_cast<char>(byte);
        // A terminator ends the reply even where a wildcard let it match, but completes it only on
        // the last position. With "MD2;" expected, ';' arrives at index 3 = 4 - 1 and completes; a
        // ';' under one of the dots of an IF pattern just returns to idle.
        if (byte == rules_.terminator) {
            matching_ = false;
            if (index_ == expected_.size() - 1) completed = received_;
        } else if (++index_ == expected_.size() && rules_.wrapIndex) {
            report.line(rules_.level, "serial errors detected");
            index_ = 0;
        }
        return;
    }
    report.line(rules_.level, "serial errors detected");
    report.line(rules_.level,
                "UNEXPECTED: " + byte_text(byte) + " expecting: " + byte_text(wanted));
    if (rules_.showExpected)
        report.line(rules_.level, "full expected str: " + bus::escape_received(expected_));
    // The byte that failed is not tried as the start of a new reply; the search resumes with the
    // next one.
    matching_ = false;
}

}  // namespace radio
