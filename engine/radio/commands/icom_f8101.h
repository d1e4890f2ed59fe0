#pragma once
// F8101 ("Icom F8101"): the Icom F8101 over CI-V. Most of its commands go
// through the extended command 1A: 1A 35 frequency, 1A 36 mode, 1A 37 PTT
// (set and read back), 1A 05 settings by item number (03 06 AGC, 03 17
// split). In data mode it takes only LSB and USB (and "UNK", the mode name
// before any was set), in voice mode LSB, USB, AM, CW and RTTY; any other
// mode sends nothing.
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader. The address is the one datum both read (atomic);
// the parser state and reply data are the reader's.

#include "commands/civ.h"
#include "radio/radio_command.h"

class F8101 : public RadioCommand {
public:
    F8101();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 30 MHz.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdPttQuery(cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 1 OK, -1 NG or a reply not decoded, 8 / 9 transmitting / receiving,
    // 0 while no reply ended.
    int onRxData(const std::vector<unsigned char>& data) override;
    // CI-V: one answer per awaited frame, in order, naming no command.
    bool answersInWriteOrder() const override { return true; }
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;
    // An address above 254 keeps the current one; any other value is kept
    // whole, so a negative one matches no reply.
    void setCivAddress(int address) override;

private:
    void send(cmd_t& out, std::initializer_list<unsigned char> body) const;

    radio::civ::Address address_;
    radio::civ::DataReplyParser parser_;
};
