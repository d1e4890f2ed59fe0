#pragma once
// IcomGeneric ("Icom Generic") and the IC-7000, IC-7100, IC-7200 and
// IC-706MKII sets: Icom transceivers over CI-V with mode and data mode, VFO
// and split, frequency, PTT, AGC and audio level, each confirmed by the
// radio's OK (FB) or refused by its NG (FA).
//
// The four models are IcomGeneric with a few differences (their row of
// Model below): the preset address, the data-mode frame, the frequency
// range, and which of PTT, AGC and volume they take.
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader. The address is the one datum both read (atomic);
// the parser state is the reader's, the data-mode flag the controller's.

#include "commands/civ.h"
#include "radio/radio_command.h"

class IcomGeneric : public RadioCommand {
public:
    IcomGeneric();

    // The mode frame (06), then the data-mode frame where the model has one.
    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 30 MHz (the IC-7100 to 450 MHz).
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 1 for OK, -1 for NG or a reply not handled, 0 while none completed.
    int onRxData(const std::vector<unsigned char>& data) override;
    // Each frame is answered on its own (the mode command writes two).
    std::vector<cmd_t> splitCommands(const cmd_t& bytes) override;
    // CI-V: one answer per awaited frame, in order, naming no command.
    bool answersInWriteOrder() const override { return true; }
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;
    // An address above 254 keeps the current one; any other value is kept
    // as its low byte.
    void setCivAddress(int address) override;

protected:
    enum class DataModeFrame { command1A06, none, command1A04 };
    enum class AgcTable { fastMediumSlow, offFastSlow, none };
    struct Model {
        const char* name;
        int presetAddress;
        DataModeFrame dataModeFrame;
        double highestHz;
        bool with100MHz;  // the fifth frequency byte carries the 100 MHz digit
        bool hasPtt;
        AgcTable agc;
        bool unknownAgcAtDebug;  // the fall-back line at DEBUG, not WARNING
        bool hasVolume;
    };
    explicit IcomGeneric(const Model& model);

private:
    static const Model kModel;
    void send(cmd_t& out, std::initializer_list<unsigned char> body) const;

    const Model& model_;
    radio::civ::Address address_;
    radio::civ::StatusReplyParser parser_;
};

class Ic7000 : public IcomGeneric {
public:
    Ic7000();

private:
    static const Model kModel;
};

class Ic7100 : public IcomGeneric {
public:
    Ic7100();

private:
    static const Model kModel;
};

class Ic7200 : public IcomGeneric {
public:
    Ic7200();

private:
    static const Model kModel;
};

// The IC-706MKII takes no PTT, AGC or volume command: it is keyed by the
// other PTT methods.
class Ic706mkii : public IcomGeneric {
public:
    Ic706mkii();

private:
    static const Model kModel;
};
