#pragma once
// CodanCics ("Codan CICS"): radios controlled by the Codan CICS text
// command interface: lower-case commands ended by a carriage return,
// replies and unsolicited status lines ended by a line feed.
//
// Besides frequency and PTT it sets squelch muting (selective call or
// voice) and the radio's own scanning, and it reads the radio's unsolicited
// lines: frequency, channel (which makes the driver ask for the frequency),
// scan state and call detected. The set is built but no radio type selects
// it: it is not in the driver's list of command sets.
//
// Threads: builders on the radio controller's thread; onRxData, and the
// frequency query it asks for, on the serial driver's reader. One mutex
// guards the expected reply and the channel name; the receive state is the
// reader's alone.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "radio/radio_command.h"

class CodanCics : public RadioCommand {
public:
    CodanCics();
    ~CodanCics() override;

    bool cmdMode(const std::string& mode, cmd_t& out) override;
    bool cmdVfoMode(cmd_t& out) override;
    bool cmdMemMode(cmd_t& out) override;
    // 30 kHz to 59.99999 MHz, sent in kilohertz with one decimal.
    bool cmdFrequency(double hertz, cmd_t& out) override;
    bool cmdTxFrequency(double hertz, cmd_t& out) override;
    bool cmdPtt(bool on, cmd_t& out) override;
    bool cmdAgc(const std::string& agc, cmd_t& out) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    // 1 for the awaited reply; for an unsolicited line 2 (frequency), 3
    // (channel), 4 (call detected), 6 / 7 (scanning on / off), 0 (muting or
    // PTT state, nothing to do) or -1 (not understood).
    int onRxData(const std::vector<unsigned char>& data) override;
    bool getCapVolumeCtrl() override;
    bool getCapNetworkSelect() override;
    bool cmdCustomOpen(cmd_t& out) override;
    bool cmdCustomClose(cmd_t& out) override;
    // Asks for the frequency; the answer comes as an unsolicited line.
    // Awaits nothing, so the reader may send it without waiting for itself.
    bool cmdFrequencyQuery(cmd_t& out) override;
    // The frequency of the last "FREQ:" line, in hertz (0 when invalid).
    double getFrequency() override;
    // The second word of the last "CHAN:" line, line end included.
    void getChannelName(std::string& out) override;
    bool cmdVolume(float level, cmd_t& out) override;
    bool cmdVfoSplit(bool on, cmd_t& out) override;
    // "S" mutes to selective calls, "V" to voice, anything else unmutes.
    bool cmdSquelch(const std::string& state, cmd_t& out) override;
    bool getCapSquelchCtrl() override;
    bool cmdHwScan(bool on, cmd_t& out) override;
    bool getCapScan() override;

    // The longest unsolicited line taken; a longer one is cut there.
    static constexpr std::size_t kMaxLine = 255;

private:
    bool awaiting(std::string_view reply, std::string_view command, cmd_t& out);
    int classify(const std::string& line);
    double parseFrequency(const std::string& line);

    std::mutex lock_;
    std::string expectedReply_;
    std::string channelName_;
    std::atomic<double> lastFrequency_{0.0};

    // The reader's.
    enum class Rx { idle, matching, collecting };
    Rx rxState_ = Rx::idle;
    std::size_t rxIndex_ = 0;
    std::string asyncLine_;
};
