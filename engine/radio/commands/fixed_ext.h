#pragma once
// FixedExt: a transceiver set up by hand or controlled by another program
// ("Fixed / External Control"). Like None it sends nothing and opens no
// port, but it offers no modes and no AGC speeds: the radio's settings are
// not ours to change.

#include "radio/radio_command.h"

class FixedExt : public RadioCommand {
public:
    FixedExt();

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
};
