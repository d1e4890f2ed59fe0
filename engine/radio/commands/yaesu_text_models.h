#pragma once
// The Yaesu text CAT sets of particular models. They speak the dialect of
// YaesuGeneric (commands/yaesu_generic.h) and differ in command texts, digit
// widths, frequency ranges, the use of the data-mode flag and, for the
// FT-991A and FT2000, in reading the transmitter state back.
//
//   Ft891      "Yaesu FT891"      sends without confirmation; PTT TX1/TX0
//   Ft991a     "Yaesu FT991A"     read-back with "?" wildcard, PTT query
//   Ft2000     "Yaesu FT2000"     read-back, PTT query
//   Ftdx10     "Yaesu FTdx10"     read-back, VFO by FT, up to 75 MHz
//   Ft710      "Yaesu FT710"      read-back, VFO by FT0/FT1, up to 75 MHz
//   Ftdx3000d  "Yaesu FTdx3000d"  read-back, as the generic set
//
// Every set but the FT-891 chooses the data variant of a mode by the
// data-mode flag (USB "MD0C;" in data mode, "MD02;" in voice).
//
// Threads: builders on the radio controller's thread, onRxData on the
// serial driver's reader; each set's read-back matcher guards what both
// touch.

#include <mutex>
#include <string>

#include "commands/read_back_matcher.h"
#include "radio/radio_command.h"

// The FT-891 confirms nothing: every command is written once, no reply is
// read, and the driver reports the PTT state it last commanded.
class Ft891 : public RadioCommand {
public:
    Ft891();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 56 MHz, in 9 digits.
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
};

// The FT-991A reads the transmitter state back as "TX0;" (receiving),
// "TX1;" (keyed by CAT) or "TX2;" (keyed at the radio), and the VFO
// selections FT2 and FT3 back as FT0 and FT1.
class Ft991a : public RadioCommand {
public:
    Ft991a();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 59.99999 MHz, in 9 digits.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdPttQuery(cmd_t& out) override;
    bool pttReadsBack() const override { return true; }
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 1 for a confirmed setting; after a PTT query 8 (keyed by CAT), 9
    // (TX0 or TX2); 0 for anything else, including a PTT command the radio
    // reads back in the opposite state.
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    // What the awaited read-back answers.
    enum class Awaiting { setting, keying, unkeying };
    void await(Awaiting what);

    radio::ReadBackMatcher readBack_;
    std::mutex pttLock_;
    Awaiting awaiting_ = Awaiting::setting;
    // "TX0;" from an un-key command until a read-back completes: that
    // read-back confirms the un-keying whatever state digit it carries.
    std::string pttOffMarker_;
};

// The FT2000 reads the PTT state back as "TX0;" or "TX1;".
class Ft2000 : public RadioCommand {
public:
    Ft2000();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 59.99999 MHz, in 8 digits.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    // Keying awaits "TX1;", un-keying "TX0;".
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdPttQuery(cmd_t& out) override;
    bool pttReadsBack() const override { return true; }
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 8 for "TX1;", 9 for "TX0;", 1 for any other completed read-back.
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::ReadBackMatcher readBack_;
};

// The FTdx10 selects VFO and memory by "FT2;" and "FT3;".
class Ftdx10 : public RadioCommand {
public:
    Ftdx10();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 75 MHz, in 9 digits.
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

private:
    radio::ReadBackMatcher readBack_;
};

// The FT-710 selects VFO and memory by "FT0;" and "FT1;".
class Ft710 : public RadioCommand {
public:
    Ft710();

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 75 MHz, in 9 digits.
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

private:
    radio::ReadBackMatcher readBack_;
};

// The FTdx3000D speaks as the generic set, with the data variants of the
// modes.
class Ftdx3000d : public RadioCommand {
public:
    Ftdx3000d();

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
    int onRxData(const std::vector<unsigned char>& data) override;
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;

private:
    radio::ReadBackMatcher readBack_;
};
