#pragma once
// None: the command set of "no radio". It sends nothing and accepts any
// answer; the serial driver, seeing this name, opens no port at all. It
// still lists the usual modes and AGC speeds so that the operator can set
// up channels before a radio is attached.

#include "radio/radio_command.h"

class None : public RadioCommand {
public:
    None();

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
