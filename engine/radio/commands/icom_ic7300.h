#pragma once
// The IC-7300, IC-705, IC-7600 and IC-7610 sets: one design with a row of
// parameters per model (name, preset address, the VFO and memory select
// bytes). Mode, data mode and filter go out in one frame (26 00), the
// frequency range reaches 55 MHz, and the radio can be asked whether it is
// transmitting (1C 00): its reply gives 8 (keyed) or 9.
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader. The address is the one datum both read (atomic);
// the parser state and reply data are the reader's.

#include "commands/civ.h"
#include "radio/radio_command.h"

class Ic7300 : public RadioCommand {
public:
    Ic7300();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 55 MHz.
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
    void setCivAddress(int address) override;

protected:
    struct Model {
        const char* name;
        int presetAddress;
        unsigned char vfoSelect;     // after 07
        unsigned char memorySelect;  // after 07
    };
    explicit Ic7300(const Model& model);

private:
    static const Model kModel;
    void send(cmd_t& out, std::initializer_list<unsigned char> body) const;

    const Model& model_;
    radio::civ::Address address_;
    radio::civ::DataReplyParser parser_;
};

class Ic705 : public Ic7300 {
public:
    Ic705();

private:
    static const Model kModel;
};

class Ic7600 : public Ic7300 {
public:
    Ic7600();

private:
    static const Model kModel;
};

class Ic7610 : public Ic7300 {
public:
    Ic7610();

private:
    static const Model kModel;
};
