/*
 * Received bytes gather in one partial text, which moves to a queue at a line end or, for MS-DMT,
 * at a later prefix. Reading drains that queue before it looks at the partial text, so commands
 * keep their order. Call next() repeatedly until it returns false, and again after the pause,
 * since time alone can complete a command.
 */
#include "text_command_reader.h"

#include <cctype>

namespace {

constexpr char command_prefix[] = "cmd:";
constexpr std::size_t prefix_length = sizeof command_prefix - 1;

bool ends_with_prefix(const std::string& text) {
    if (text.size() < prefix_length) return false;
    const std::size_t start = text.size() - prefix_length;
    for (std::size_t i = 0; i < prefix_length; ++i) {
        const auto c = static_cast<unsigned char>(text[start + i]);
        // The cast matters: std::tolower is undefined for negative char values.
        if (std::tolower(c) != command_prefix[i]) return false;
    }
    return true;
}

}  // namespace

void text_command_reader::add(const char* data, std::size_t length, bus::time_point now) {
    if (length > 0) last_byte_ = now;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            if (discarding_) {
                discarding_ = false;
            } else {
                end_command();
            }
            continue;
        }
        if (discarding_) continue;
        partial_ += c;
        // Testing after each byte finds the prefix at its colon: "cmd:a;cmd:" queues "cmd:a;" and
        // restarts with "cmd:". The size test keeps a command's own prefix from cutting it.
        if (ms_dmt_ && partial_.size() > prefix_length && ends_with_prefix(partial_)) {
            std::string next_command = partial_.substr(partial_.size() - prefix_length);
            partial_.resize(partial_.size() - prefix_length);
            end_command();
            partial_ = std::move(next_command);
        }
        if (partial_.size() > longest_command) {
            partial_.clear();
            discarding_ = true;
            overlong_ = true;
        }
    }
}

bool text_command_reader::next(std::string& command, bus::time_point now) {
    if (!complete_.empty()) {
        command = std::move(complete_.front());
        complete_.pop_front();
        return true;
    }
    if (partial_.empty() || now - last_byte_ < lone_command_pause) return false;
    command = std::move(partial_);
    partial_.clear();
    return true;
}

bool text_command_reader::take_overlong() {
    const bool overlong = overlong_;
    overlong_ = false;
    return overlong;
}

void text_command_reader::end_command() {
    if (!partial_.empty()) complete_.push_back(std::move(partial_));
    // A moved-from string has unspecified content, so it is emptied explicitly.
    partial_.clear();
}
