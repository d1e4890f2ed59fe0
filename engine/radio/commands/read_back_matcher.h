#pragma once
// ReadBackMatcher: recognises a text transceiver's read-back of the setting
// just sent, as the bytes come in.
//
// The text CAT sets (Yaesu text, Lab599 TX-500, Kenwood TK-90, Flex 6000)
// confirm a setting by sending it followed by the query that reads it back;
// the radio answers the query with the set text itself. The set keeps that
// text as the expected reply and this matcher compares the received bytes
// with it one by one: a reply starts on the reply's first byte and
// completes when its terminator falls on the last position of the expected
// reply. A wildcard byte in the expected reply (where the set uses one)
// matches any received byte. Mismatches are logged under the set's
// onRxData signature, at the set's level.
//
// Threads: a builder on the radio controller's thread calls expect() or
// clear() before the driver writes the command; the serial driver's reader
// calls feed(). One mutex guards the expected reply and the receive state.
// A builder does not reset the receive state: a reply in progress goes on
// against the new expected reply, and a position beyond the end of a
// shorter new reply drops the byte (with a WARNING line) and idles.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/log.h"

namespace radio {

class ReadBackMatcher {
public:
    struct Rules {
        unsigned char terminator = ';';
        // The byte of the expected reply that matches anything (not at its
        // first position); none when empty.
        std::optional<unsigned char> wildcard = '.';
        // The level of the mismatch lines.
        bus::log_level level = bus::log_level::warning;
        // Whether a byte that starts no reply is logged ("UNEXPECTED: ").
        bool reportStrays = true;
        // Whether a position run past the end of the expected reply starts
        // again at 0 ("serial errors detected"); otherwise the next byte is
        // dropped as beyond the reply.
        bool wrapIndex = true;
        // Whether a mismatch also logs "full expected str: " and the reply.
        bool showExpected = false;
        // Whether the mismatch lines of one call go out as one log line.
        bool oneReportPerCall = false;
    };

    explicit ReadBackMatcher(Rules rules);

    // The reply that confirms the command being built.
    void expect(std::string_view reply);
    // No reply is awaited.
    void clear();

    // Takes received bytes; `signature` is the calling onRxData's
    // __PRETTY_FUNCTION__, for the log lines. Returns the reply completed
    // during the call (the last one, if several), or nothing.
    std::optional<std::string> feed(const std::vector<unsigned char>& data,
                                    const char* signature);

private:
    struct Report;
    void take(unsigned char byte, Report& report, std::optional<std::string>& completed);

    const Rules rules_;
    std::mutex lock_;
    std::string expected_;
    bool matching_ = false;
    // Position in expected_ of the next byte to compare.
    std::size_t index_ = 0;
    // The reply being matched, from its first byte.
    std::string received_;
};

}  // namespace radio
