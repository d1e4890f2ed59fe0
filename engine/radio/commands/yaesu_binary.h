#pragma once
// The Yaesu transceivers with binary CAT commands: five-byte frames of
// four parameter bytes and an opcode, frequencies in packed BCD.
//
//   Ft897   "Yaesu FT897"    mode, frequency, PTT
//   Ft857   "Yaesu FT857"    as the FT-897, with a data mode (DIG)
//   Ft100d  "Yaesu FT-100D"  mode, frequency, PTT, VFO, memory, split
//
// None of these radios is asked for a confirmation: every builder returns
// false, so the driver writes each frame once and reports 0. The sets hold
// no state but the data-mode flag, which only the FT-857 reads.

#include "radio/radio_command.h"

class Ft897 : public RadioCommand {
public:
    Ft897();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 470 MHz, rounded to 10 Hz.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

protected:
    explicit Ft897(std::string name);
};

// The FT-857 selects its digital mode (DIG) while the data-mode flag is
// set, whatever the mode name.
class Ft857 : public Ft897 {
public:
    Ft857();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
};

class Ft100d : public RadioCommand {
public:
    Ft100d();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 100 kHz to 450 MHz, truncated to 10 Hz.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // Any byte counts as an answer (1); no builder waits for one.
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;
};
