#pragma once
// The driver of a transceiver that flrig controls: flrig owns the radio's
// CAT port and answers XML-RPC requests over HTTP on a TCP port. Every
// operation is one request and its reply on one persistent connection,
// read synchronously on the caller's thread; there is no reader thread.
//
// A request and its reply are bounded in time (kCallTimeoutMs on the engine
// clock) and the reply in size (kMaxReplyBytes). A call that fails on the
// connection (I/O error, time-out, over-long reply) closes it, so that a
// late reply cannot be taken for the answer to the next request; the next
// operation connects afresh.
//
// Keying: the driver records that it asked flrig to key (also when the
// request failed: flrig may have keyed all the same) and releases on
// PTT_OFF, on closing and when it is destroyed, whatever flrig last
// reported.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "radio/radio_driver.h"

class FlRig : public RadioDriver {
public:
    static constexpr int64_t kCallTimeoutMs = 2000;
    static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

    FlRig() = default;
    ~FlRig() override;

    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    int openDriver(std::map<std::string, std::string>& args) override;
    int closeDriver() override;
    int setModeData(uint32_t channel) override;
    int setModeVoice(uint32_t channel) override;
    int setMode(const std::string& mode, uint32_t channel) override;
    int setVfoMode(uint32_t) override { return 0; }
    int setMemMode(uint32_t) override { return 0; }
    int setFrequency(double hertz, uint32_t channel) override;
    int setTxFrequency(double hertz, uint32_t channel) override;
    int setAgc(const std::string&, uint32_t) override { return 0; }
    int setVolume(float, uint32_t) override { return 0; }
    int setVfoSplit(bool on, uint32_t channel) override;
    int setSquelch(const std::string&, uint32_t) override { return 0; }
    int setHwScan(bool on, uint32_t channel) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override { out.clear(); }
    bool getCapVolumeCtrl() override { return true; }
    bool getCapNetworkSelect() override { return true; }
    // 1 or 0 as flrig reports; -1 when flrig cannot be asked or the call
    // fails.
    int getPtt(uint32_t channel) override;
    bool getCapSquelchCtrl() override { return false; }
    bool getCapScan() override { return false; }
    int customOpen() override;
    int customClose() override;
    // `name` is flrig's host, `port` its TCP port.
    int changeRadio(const std::string& name, int port) override;

private:
    struct Call {
        bool ok = false;
        std::string reply;  // the whole reply when ok
        std::string error;  // why not
    };

    // The caller holds lock_ in each of these.
    int openLocked();
    void closeConnection();
    bool ensureConnected();
    Call call(const std::string& method, const std::string& params, bool clientId = true);
    // A call whose reply carries nothing the driver uses: 0 or -1.
    int simpleCall(const std::string& method, const std::string& params);
    int sendMode(const std::string& mode);
    // Releases a transmitter this driver keyed (closing, destruction).
    void releaseLocked();
    void loadModes(std::string& out);

    std::mutex lock_;
    std::string host_;
    int port_ = 0;
    int fd_ = -1;
    bool connected_ = false;
    std::vector<std::string> supportedModes_;
    std::string dataSuffix_;
    std::string currentMode_ = "UNK";
    bool dataMode_ = true;
    bool hwScan_ = false;
};
