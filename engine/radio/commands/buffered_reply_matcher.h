#pragma once
// BufferedReplyMatcher: recognises a Kenwood-style transceiver's read-back
// of the setting just sent, one ";"-terminated reply at a time.
//
// The Kenwood Generic and TS-590 sets confirm a setting by sending it
// followed by the query that reads it back. Received bytes are buffered (at
// most 80) while a reply is awaited; at each ";" the buffer is compared with
// the expected reply, "." in the expected reply matching any byte. A match
// empties the buffer and confirms the command; a mismatch is written to
// standard error and the buffer emptied. Bytes that come while no reply is
// awaited are ignored. The expected reply stays after a match, so the same
// reply is recognised again until a builder replaces it.
//
// Threads: builders on the radio controller's thread call expect() and
// clear() before the driver writes; the serial driver's reader calls
// feed(). One mutex guards both.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace radio {

class BufferedReplyMatcher {
public:
    static constexpr std::size_t kMaxBuffered = 80;

    void expect(std::string_view reply);
    void clear();
    // True when the expected reply was recognised in `data` (the bytes after
    // it are left for the next call).
    bool feed(const std::vector<unsigned char>& data);

private:
    std::mutex lock_;
    std::string expected_;
    std::string buffer_;
};

}  // namespace radio
