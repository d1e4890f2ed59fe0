#pragma once
// The driver of the Micom-3 transceiver: a binary framed protocol on its
// serial CAT port (frames: drivers/micom3_packet.h), keying by the RTS or
// DTR line of that port, confirmed by the radio's PTT reports.
//
// Every command frame is acknowledged by the radio (F3) or answered with a
// result frame; the driver acknowledges the radio's reports in turn. A
// command waits up to kWaitMs for its acknowledgement or result; a command
// that waits for a result is written again after each time-out or refusal,
// up to kRetries times.
//
// Threads: the radio controller's thread makes every call; the reader
// thread reads the port one byte at a time, parses frames, acknowledges
// reports and hands results and acknowledgements to the waiting command
// through answer slots (drivers/answer_slot.h). The slots are emptied
// before a frame is written, so an answer that arrives before the wait
// begins is not lost. The reader holds the port lock around
// each read; whoever closes or reconfigures the port withdraws it from the
// reader first and takes that lock, so the port is never closed under a
// read.
//
// Transmitter safety: only RTS and DTR keying exist; the driver keeps its
// own record of the line it raised, apart from the radio's PTT reports. That
// line is lowered again when the radio does not confirm the keying, by every
// release whatever the PTT type asked for or the radio reported, and before
// the port closes. A release of a method the driver does not drive (VOX,
// CAT) changes nothing and succeeds, so the radio opens with any method.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/answer_slot.h"
#include "drivers/micom3_packet.h"
#include "radio/radio_command.h"
#include "radio/radio_driver.h"
#include "radio/serial_port.h"

class Micom3 : public RadioDriver {
public:
    static constexpr int kWaitMs = 1000;
    static constexpr int kRetries = 5;
    // Results the reader hands over besides 1 and -1.
    static constexpr int kPttOnReport = 19;
    static constexpr int kPttOffReport = 20;

    // Starts the reader thread; the port stays closed until openDriver.
    Micom3();
    // Stops the reader, releases a line the driver raised, closes the port.
    ~Micom3() override;

    // Only PTT_CAT_RTS and PTT_CAT_DTR key this radio.
    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    // Keys "name", "baud", "bits", "parity", "stopbits", "rtscts" and "agc",
    // all required, the five numbers decimal.
    int openDriver(std::map<std::string, std::string>& args) override;
    int closeDriver() override;
    int setModeData(uint32_t channel) override;
    int setModeVoice(uint32_t channel) override;
    int setMode(const std::string& mode, uint32_t channel) override;
    int setVfoMode(uint32_t) override { return 0; }
    int setMemMode(uint32_t) override { return 0; }
    int setFrequency(double hertz, uint32_t channel) override;
    int setTxFrequency(double hertz, uint32_t channel) override;
    int setAgc(const std::string& agc, uint32_t channel) override;
    int setPullRTSHigh(bool) override { return 0; }
    int setPullDTRHigh(bool) override { return 0; }
    int setVolume(float level, uint32_t channel) override;
    int setVfoSplit(bool on, uint32_t channel) override;
    int setSquelch(const std::string& state, uint32_t channel) override;
    int setHwScan(bool, uint32_t) override { return 0; }
    void getCapModes(std::string& out) override { out = "USB,LSB"; }
    void getCapAgc(std::string& out) override { out = "AGC-F,AGC-S,AGC-O"; }
    bool getCapVolumeCtrl() override { return true; }
    bool getCapNetworkSelect() override { return true; }
    // The state of the radio's last PTT report; asks the radio nothing.
    int getPtt(uint32_t) override { return radioPtt_ ? 1 : 0; }
    bool getCapSquelchCtrl() override { return false; }
    bool getCapScan() override { return false; }
    // The RTS/DTR pulse and the data-mode sequence.
    int customOpen() override;
    int customClose() override { return 0; }
    int changeRadio(const std::string&, int) override { return 0; }

    // ---- frames ----
    // Each appends one whole frame and returns whether the command waits
    // for a result (else for the acknowledgement); nothing for a request
    // the radio cannot take.
    bool cmdMode(const std::string& mode, cmd_t& out);
    bool cmdFrequency(double hertz, cmd_t& out);
    bool cmdTxFrequency(double hertz, cmd_t& out);
    bool cmdAgc(const std::string& agc, cmd_t& out);
    bool cmdVolume(float level, cmd_t& out);

    // ---- link layer ----
    // Parses received bytes and handles every completed frame: the result
    // of the last frame handled (1 done, -1 refused, 7, 19, 20), 0 for none.
    int onRxData(const std::vector<unsigned char>& data);
    // (Re)opens the port: 8 data bits, 1 stop bit, the given parity.
    int changeDevice(const std::string& name, int baud, int bits, int parity, int stopbits,
                     bool rtscts);
    // Writes `frame` and waits for its acknowledgement or its result,
    // writing it again after a time-out or refusal when a result is due.
    int portCommand(const cmd_t& frame, bool waitResult);
    // Writes `frame` once: its line time in ms, 0 for nothing, -1 on failure.
    int portCommandWrite(const cmd_t& frame);
    void setResult(int r);
    void setAcked();
    // The result handed over since the slot was last emptied, or -1 when
    // none comes within `ms` of the engine clock.
    int waitForResult(int ms);
    // 1 when an acknowledgement came since the slot was last emptied, or -1.
    int waitForAck(int ms);

private:
    enum class Line { none, rts, dtr };

    void work();
    void handleResult(int r);
    int dispatch(const Micom3Packet& frame);
    void sendAck();
    void sendNack();
    // Empties the result and acknowledgement slot before a write.
    void clearSlot();
    int sendSquelch(uint8_t state);
    int sendControlWord(uint32_t word);
    int sendModeSequence(bool data);
    // Logs and answers a frequency the radio cannot take.
    int refuseFrequency(double hertz);
    // Sets a control line; false after logging the failure.
    bool setLine(Line line, bool level);
    // Lowers the line the driver holds raised, if any; the record is kept
    // when the line cannot be set.
    void releaseLine();
    // Waits up to kWaitMs for the radio's report `report` (kPttOnReport or
    // kPttOffReport), passing over other results.
    bool waitForPttReport(int report);
    // Withdraws the port from the reader and closes it.
    void closePort();
    void stopReader();

    serial::Serial port_;
    int baud_ = 9600;
    int bits_ = 8;
    int stopbits_ = 1;

    // Parser state, under rxLock_ (the reader's, but onRxData may be fed
    // from any thread).
    std::mutex rxLock_;
    int rxState_ = 0;
    int rxRemaining_ = 0;
    Micom3Packet rxFrame_;
    std::deque<Micom3Packet> rxFrames_;

    // The radio's results and acknowledgements, each handed over apart.
    drivers::AnswerSlot results_;
    drivers::AnswerSlot acks_;

    std::thread reader_;
    // Held by the reader around each read and the handling of its byte, and
    // by whoever closes or reconfigures the port.
    std::mutex portLock_;
    // Serialises writes from the two threads with the check of portOpen_.
    std::mutex writeLock_;
    std::condition_variable readerWake_;
    std::atomic<bool> portOpen_{false};
    std::atomic<bool> running_{true};

    // Written by the controller's thread, read by the reader too.
    std::atomic<bool> pttPending_{false};
    // The radio's last PTT report (the reader writes it).
    std::atomic<bool> radioPtt_{false};
    std::atomic<bool> dataMode_{false};
    std::atomic<uint8_t> requestedAgc_{0};
    double frequency_ = 15000000.0;
    // The control line this driver holds raised (controller's thread).
    Line raised_ = Line::none;
};
