#pragma once
// Cuts the byte stream of a text control connection (AF-DM, MS-DMT) into
// commands. A read of the socket is no command: a client may write one
// command in two parts, or two commands at once.
//
// A command ends at a line end (CR, LF or both); empty lines are no
// commands. In MS-DMT every command begins with "cmd:", so a "cmd:" after
// the start of the text also ends the command before it (clients that
// write no line ends and send two commands back to back). A command left
// without an end is taken once no byte came for `lone_command_pause`, for
// clients that end their commands with nothing at all. A command that grows
// past `longest_command` without an end is dropped up to its line end.
//
// Used by the control worker only.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "bus/clock.h"

class text_command_reader {
public:
    static constexpr std::chrono::milliseconds lone_command_pause{100};
    static constexpr std::size_t longest_command = 8192;

    explicit text_command_reader(bool ms_dmt) : ms_dmt_(ms_dmt) {}

    // Adds bytes received at `now`.
    void add(const char* data, std::size_t length, bus::time_point now);
    // The next whole command, oldest first, without its line end. False
    // when none is complete. A command left without an end counts as
    // complete once the pause after its last byte has passed at `now`.
    bool next(std::string& command, bus::time_point now);
    // Whether a command began to be dropped as over-long since the last
    // call (for the log).
    bool take_overlong();

private:
    void end_command();

    bool ms_dmt_;
    std::deque<std::string> complete_;
    std::string partial_;
    bus::time_point last_byte_{};
    // Dropping an over-long command until its line end.
    bool discarding_ = false;
    bool overlong_ = false;
};
