/*
 * Compares buffered bytes with one expected reply whenever a semicolon arrives. The buffer
 * survives between calls, so a reply may come in pieces. All three methods take the same mutex,
 * and feed() holds it for its whole run.
 */
#include "commands/buffered_reply_matcher.h"

#include "bus/console.h"
#include "bus/log.h"

namespace radio {

void BufferedReplyMatcher::expect(std::string_view reply) {
    std::lock_guard<std::mutex> hold(lock_);
    expected_.assign(reply);
}

void BufferedReplyMatcher::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    expected_.clear();
}

bool BufferedReplyMatcher::feed(const std::vector<unsigned char>& data) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const unsigned char byte : data) {
        if (expected_.empty()) return false;
        buffer_ += static_cast<char>(byte);
        // The buffer may hold exactly 80 bytes; the 81st discards them all, itself included.
        if (buffer_.size() > kMaxBuffered) {
            bus::write_console_notice("MAXIMUM bytes buffered with no termination\n", true);
            buffer_.clear();
            continue;
        }
        if (byte != ';') continue;
        std::size_t matched = 0;
        while (matched < buffer_.size() && matched < expected_.size() &&
               (buffer_[matched] == expected_[matched] || expected_[matched] == '.'))
            ++matched;
        if (matched == expected_.size()) {
            buffer_.clear();
            return true;
        }
        // A mismatch stops before the buffer's end. With "FA1;MD2;" expected, a buffered "FA1;"
        // matches to its own end and must stay until "MD2;" arrives.
        if (matched < buffer_.size()) {
            // The radio's bytes are escaped: they reach a terminal.
            bus::console_err() << "Unexpected message: " << bus::escape_received(buffer_)
                               << " Expecting: " << bus::escape_received(expected_);
            buffer_.clear();
        }
        // Otherwise the buffer is a true prefix of the expected reply: kept.
    }
    return false;
}

}  // namespace radio
