#pragma once
// Kenwood-style CAT sets of particular radios:
//
//   Ts590     "Kenwood TS-590"  ";" commands, replies buffered and compared
//                               at each ";" (diagnostics on standard error)
//   Tk_90     "Kenwood TK-90"   carriage-return commands, replies matched as
//                               they come, no wildcard
//   Flex6000  "Flex 6000"       ";" commands with the ZZ extensions, replies
//                               matched as they come
//
// Each confirms a setting by the query that reads it back, and keying by
// the transmitter flag of the IF status reply (the TK-90 by the echo of its
// TX or RX command).
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader; each set's matcher guards what both touch.

#include "commands/buffered_reply_matcher.h"
#include "commands/read_back_matcher.h"
#include "radio/radio_command.h"

class Ts590 : public RadioCommand {
public:
    Ts590();

    // Mode and the data switch (DA), not confirmed.
    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    int onRxData(const std::vector<unsigned char>& data) override;
    // AGC on, fast, and auto-information off.
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::BufferedReplyMatcher readBack_;
};

class Tk_90 : public RadioCommand {
public:
    Tk_90();

    // Data mode is MD6 whatever the mode name.
    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    // The TK-90 is sent its VFO command for memory mode too.
    bool cmdMemMode(cmd_t& out) override;
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::ReadBackMatcher readBack_;
};

class Flex6000 : public RadioCommand {
public:
    Flex6000();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdVolume(float level, cmd_t& out) override;
    // Split (ZZSW) is confirmed.
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::ReadBackMatcher readBack_;
};
