#pragma once
// KenwoodGeneric ("Kenwood Generic"): transceivers with a Kenwood-style
// CAT protocol, ";"-terminated ASCII commands. Every setting goes out with
// the query that reads it back and counts as done when the radio repeats
// it; keying is confirmed by the transmitter flag of the IF status reply.
// Replies are buffered and compared at each ";" (BufferedReplyMatcher);
// what does not match is written to standard error.
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader; the matcher guards what both touch.

#include "commands/buffered_reply_matcher.h"
#include "radio/radio_command.h"

class KenwoodGeneric : public RadioCommand {
public:
    KenwoodGeneric();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 59.99999 MHz, in 11 digits.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    // TX1 in data mode, TX0 in voice; RX to release.
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 1 when the awaited read-back arrived, else 0.
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::BufferedReplyMatcher readBack_;
};
