#pragma once
// SerialRadioDriver: the radio driver for every transceiver controlled by a
// CAT protocol on a serial port.
//
// The driver knows no protocol itself. It owns the CAT port, one command set
// (RadioCommand) per supported model (commands/command_sets.h) and a reader
// thread. Each request of the radio controller goes to the selected set's
// builder; the driver writes the bytes and, when the builder asks for it,
// waits for the set's verdict on the radio's answer: the reader hands every
// received byte to the set and passes on the result code. A command that
// gets no answer, or a refusal, is written again, up to five times.
//
// The sets "None" and "Fixed / External Control" stand for "no controllable
// radio": with either selected, no port is opened and nothing is written.
//
// Faults of the port and of the radio are logged and reported to the radio
// controller as RadioEventMsg (RADIO_IF_ERROR, RADIO_IF_WARN) on the
// radio_if_events mailbox; the controller answers by closing and replacing
// the driver.
//
// Threads: the radio controller's run thread makes every call. The reader
// thread reads the port one byte at a time (a read ends after about 2 ms of
// silence) and holds the port lock for each read and the handling of its
// byte, so the port is never closed or reconfigured under a read: whoever
// closes it first withdraws the port from the reader and then takes the
// lock. A write and the reader's read proceed side by side (the port
// serialises reads against reads and writes against writes). Each write
// checks the port-open flag under the write lock; whoever finds the device
// gone (a failed read or write) clears the flag under that lock before it
// reports RADIO_IF_ERROR, so a loss is reported once and nothing is written
// to the dead port after the report.
//
// Answers: a set whose radio answers every awaited write once and in order
// (CI-V) has each answer given to the write it answers by the ledger
// (drivers/answer_ledger.h), so a late answer still answers its own command
// and never the one written after; with any other set the parser matches
// the answer to the command it built last.
//
// Keying: PTT by the RTS or DTR line of the CAT port or by CAT command; the
// PTT flag (what this driver keyed) changes only when the keying or
// unkeying succeeded. A keying or a release by CAT command is confirmed by
// the radio's own state where its set has a PTT query: each write of the
// command is followed by the query, and only a report given to one of those
// queries confirms it, from the call that wrote it or a later one (a
// retried release is confirmed by the late read-back of any of its writes).
// Where the set has no query, by the acknowledgement of its own writes: the
// answers owed to earlier writes are let in first (at most kOwedAnswerMs
// after the last of them), or, in write order, an acknowledgement counts
// only where no other command could have drawn it. A refused keying is
// never counted as keyed; a release the radio has not answered against
// gives kPttUnconfirmed. A request to key by CAT command that cannot send
// one (no controllable radio, or a set without a PTT command) fails.
// Closing or destroying the driver while it holds the transmitter keyed
// releases it first. The PTT poll (getPtt) writes its query once and waits
// at most kRetryWindowMs.
//
// A frequency the selected set cannot send (outside its radio's range) is
// refused with kFrequencyRefused.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivers/answer_ledger.h"
#include "drivers/answer_slot.h"
#include "radio/radio_command.h"
#include "radio/radio_driver.h"
#include "radio/serial_port.h"

class SerialRadioDriver : public RadioDriver {
public:
    // Builds every command set of radio::make_command_sets(), selects "None"
    // and starts the reader thread; the port stays closed.
    SerialRadioDriver();
    // The same with the given command sets (at least one; the first is
    // selected). Tests use it to add a scripted radio.
    explicit SerialRadioDriver(std::vector<std::unique_ptr<RadioCommand>> sets);
    // Stops and joins the reader, then closes the port.
    ~SerialRadioDriver() override;

    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    // One write of the release (and of the PTT query where the set has one)
    // and at most kRetryWindowMs of waiting for the radio.
    int retryPttOff(PttControlType type, uint32_t channel) override;
    // Keys "name" (the port, or "None"), "baud", "bits", "stopbits",
    // "rtscts" and "agc", all required; the four numbers are decimal. The
    // port always runs with 8 data bits and no parity.
    int openDriver(std::map<std::string, std::string>& args) override;
    int closeDriver() override;
    int setModeData(uint32_t channel) override;
    int setModeVoice(uint32_t channel) override;
    int setMode(const std::string& mode, uint32_t channel) override;
    int setVfoMode(uint32_t channel) override;
    int setMemMode(uint32_t channel) override;
    int setFrequency(double hertz, uint32_t channel) override;
    int setTxFrequency(double hertz, uint32_t channel) override;
    int setAgc(const std::string& agc, uint32_t channel) override;
    int setVolume(float level, uint32_t channel) override;
    int setVfoSplit(bool on, uint32_t channel) override;
    int setSquelch(const std::string& state, uint32_t channel) override;
    // Sends nothing when the radio already reports that state; the flag
    // itself follows only the radio's own reports.
    int setHwScan(bool on, uint32_t channel) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    bool getCapVolumeCtrl() override;
    bool getCapNetworkSelect() override;
    // Asks the radio when the set has a PTT query (-1 when it gives no PTT
    // report), else reports what this driver keyed (1) or unknown (-1).
    int getPtt(uint32_t channel) override;
    bool getCapSquelchCtrl() override;
    bool getCapScan() override;
    bool reachesRadio() const override { return !nullRadio_; }
    int customOpen() override;
    int customClose() override;
    // Selects the first set whose name equals `name` exactly.
    int changeRadio(const std::string& name, int civ) override;

    // Attempts per command beyond the first write, and the wait for the
    // answer to each write.
    static constexpr int kRetries = 5;
    static constexpr int kResponseTimeoutMs = 250;
    // How long after its write an answer may still come: a keying or a
    // release waits this long at most for the answers owed to earlier
    // writes, and takes the missing ones as lost.
    static constexpr int kOwedAnswerMs = 1000;
    // With a set that answers in write order and can be asked for the PTT
    // state, how long an answer is still given to its write by order: the
    // queries' reports settle the lost ones long before.
    static constexpr int kLateAnswerMs = 10000;

    // The time `count` bytes take on the line, in whole milliseconds:
    // count × (data bits + stop bits + 1) / baud × 1000, truncated; 0 for a
    // rate or a frame that makes no sense.
    static int writeDurationMs(std::size_t count, int bits, int stopbits, int baud);

protected:
    // Opens (or reopens) the CAT port: 8 data bits, no parity, one or two
    // stop bits, RTS/CTS on request. 0, or -1 after its log lines.
    int changeDevice(const std::string& name, int baud, int bits, int stopbits, bool rtscts);
    // What a command waits for, with a set whose parser matches answers to
    // its last command (a set that answers in write order has its answers
    // given to their writes by the ledger). A report of the PTT state that
    // contradicts a keying or a release never confirms it.
    enum class Awaits {
        any,       // any positive code
        keyed,     // any positive code but RADIO_EVENT_PTT_UNKEYED
        released,  // any positive code but RADIO_EVENT_PTT_KEYED
    };
    static bool answers(Awaits awaits, int code);
    // Writes `bytes`; when `wait` is set, writes each of the command set's
    // parts of them in turn (splitCommands) and waits for its own result
    // code, writing it again after each time-out or refusal. The last part's
    // code above 0, 0 when there is nothing to wait for, or the first
    // negative code (the parts after it are not written).
    int portCommand(const cmd_t& bytes, bool wait, Awaits awaits = Awaits::any);
    // Writes one part of a command whose answer is then owed: what
    // portCommandWrite returns.
    int writeAwaited(const cmd_t& bytes);
    // One part of a command: written, awaited and written again as above.
    int portCommandAwaited(const cmd_t& bytes, Awaits awaits);
    // The same with a set that answers in write order: only an answer the
    // ledger gives to one of its writes answers it.
    int portCommandInOrder(const cmd_t& bytes);
    // Writes one part owed `owed` in `series` (its ledger number in
    // *write): what portCommandWrite returns.
    int writeOwed(const cmd_t& bytes, drivers::AnswerLedger::Owed owed, uint64_t series,
                  uint64_t* write = nullptr);
    // The radio answered none of a command's writes: logged and reported
    // (RADIO_IF_WARN); -1.
    int noResponse();
    // Writes `bytes` once: the estimated line time in ms, 0 when nothing is
    // to be written, -1 on failure.
    int portCommandWrite(const cmd_t& bytes);
    // The reader's result code for the waiting command; it pays one answer
    // owed.
    void setResult(int code);
    // The stored result, or 0 when none arrives within `ms` of the engine
    // clock. Takes the result in either case.
    int waitForResult(int ms);
    // The reader thread.
    void work();

    void deliver_radio_if_error(const std::string& text);
    void deliver_radio_if_warning(const std::string& text);
    // The device has gone: clears the port-open flag and, when this call
    // cleared it, reports RADIO_IF_ERROR with `text`. The caller holds
    // writeLock_. True when this call reported the loss.
    bool portLost(const std::string& text);

private:
    // `once`: one write and at most kRetryWindowMs of waiting.
    int setPtt(PttControlType type, bool on, bool once = false);
    // A keying or release by CAT command with a set that answers in write
    // order, confirmed by the report of `query` written after it (where the
    // set has one) or by its acknowledgement: 0; -1 after a line failure or
    // when the radio answered the last write of the call against it (it
    // did not take it); kPttUnconfirmed while that answer has not come.
    int confirmInOrder(const cmd_t& command, const cmd_t* query, bool on, bool once);
    // The keying or release in hand is confirmed: 0.
    int pttConfirmed();
    // The PTT query, one write and at most kRetryWindowMs of waiting: the
    // report's code, or 0 or a negative code when none came.
    int pollInOrder(const cmd_t& query);
    int pollOnce(const cmd_t& query);
    // One write of a keying or release confirmed by its acknowledgement,
    // at most kRetryWindowMs in all.
    int acknowledgedOnce(const cmd_t& command, bool wait, bool on);
    // Builds with the current set and sends: what portCommand returns.
    template <typename Builder>
    int send(Builder build);
    RadioCommand& currentSet() const { return *current_.load(); }
    // Releases a transmitter this driver keyed (closing, destruction).
    void releasePtt();
    void handleByte(unsigned char byte);

    serial::Serial port_;
    int baud_ = 19200;
    int bits_ = 8;
    int stopbits_ = 1;
    std::vector<std::unique_ptr<RadioCommand>> sets_;
    // Written on the run thread, read by the reader too.
    std::atomic<RadioCommand*> current_{nullptr};
    std::string mode_ = "UNK";
    std::atomic<bool> hwScanning_{false};
    int responseTimeoutMs_ = kResponseTimeoutMs;

    // Answers for a set whose parser matches them to its last command.
    drivers::AnswerSlot answers_;
    // Answers for a set that answers in write order, given to their writes.
    drivers::AnswerLedger ledger_{kOwedAnswerMs};
    // Series of writes in the ledger (run thread only): one per command,
    // one per keying or release until it is confirmed, one for every poll.
    uint64_t series_ = 0;
    const uint64_t pollSeries_ = ++series_;
    // The keying or release by CAT command not yet confirmed (series 0:
    // none).
    struct PttSeries {
        uint64_t series = 0;
        bool on = false;
    };
    PttSeries ptt_;

    std::thread reader_;
    // Held by the reader around each read and the handling of its byte, and
    // by whoever closes, opens or reconfigures the port.
    std::mutex portLock_;
    // Held around each write with its check of portOpen_, and wherever the
    // flag is cleared for a lost device; taken after portLock_ where both
    // are held.
    std::mutex writeLock_;
    // Wakes an idle reader when the port opens or the driver stops.
    std::condition_variable readerWake_;
    std::atomic<bool> portOpen_{false};
    std::atomic<bool> running_{true};
    std::atomic<bool> nullRadio_{true};
    // How the transmitter was keyed, while the PTT flag is set.
    PttControlType keyedBy_ = PTT_VOX;
};
