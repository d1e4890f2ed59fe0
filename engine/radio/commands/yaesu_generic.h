#pragma once
// YaesuGeneric ("Yaesu Generic"): transceivers that speak the Yaesu text CAT
// dialect. Every setting is sent as its set command followed by the read
// query of the same setting, and counts as done when the radio reads the
// set text back unchanged; a refused or clamped value is not confirmed and
// the driver writes the command again. The data-mode flag is not used.
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader; the read-back matcher guards what both touch.

#include "commands/read_back_matcher.h"
#include "radio/radio_command.h"

class YaesuGeneric : public RadioCommand {
public:
    YaesuGeneric();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 59.99999 MHz, in 8 digits.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 1 when the awaited read-back completed, else 0.
    int onRxData(const std::vector<unsigned char>& data) override;
    // Turns the radio's auto-information off.
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    // Sent without a read-back.
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::ReadBackMatcher readBack_;
};
