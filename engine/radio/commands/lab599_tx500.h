#pragma once
// Tx500 ("Lab599 TX-500"): the Kenwood-style protocol of KenwoodGeneric
// with a data mode of its own (MD6), its own AGC steps, and a PTT query
// answered from the IF status reply. Replies are matched as the bytes come
// in (ReadBackMatcher); mismatches go to the log at DEBUG level, one line a
// call.
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader; the matcher guards what both touch.

#include "commands/read_back_matcher.h"
#include "radio/radio_command.h"

class Tx500 : public RadioCommand {
public:
    Tx500();

    // Data mode is MD6 whatever the mode name.
    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdPttQuery(cmd_t& out) override;
    bool pttReadsBack() const override { return true; }
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // For an IF reply 8 (transmitting) or 9 (receiving); 1 for any other
    // completed reply; 0 while none completed.
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::ReadBackMatcher readBack_;
};
