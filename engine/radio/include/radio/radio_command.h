#pragma once
// RadioCommand: the CAT command set of one transceiver model.
//
// The serial CAT driver knows no protocol of its own. For each request of
// the radio controller it asks the selected command set for the bytes to
// send, writes them, and feeds every byte the radio sends back to the same
// set, whose parser answers with a RadioEventType code. One set exists per
// supported model; the driver holds them all and selects one by name.
//
// Threads: the builders (cmd*) and the capability queries run on the radio
// controller's run thread; onRxData runs on the serial driver's reader
// thread. The driver holds no lock around either, so a set whose builders
// leave state for its parser (an expected reply, a pending request) must
// publish that state safely (an atomic or its own mutex) before the command
// is written.

#include <string>
#include <vector>

// The bytes of one request to a radio, written to the port in one piece.
// Builders append to it; the driver hands every builder an empty one.
using cmd_t = std::vector<unsigned char>;

// What RadioCommand::onRxData reports after consuming received bytes. Any
// other code is ignored by the driver.
enum RadioEventType : int {
    RADIO_EVENT_NONE = 0,             // nothing complete yet; data consumed
    RADIO_EVENT_ACK = 1,              // the radio acknowledged the last command
    RADIO_EVENT_FREQUENCY = 2,        // a frequency report; see getFrequency()
    RADIO_EVENT_CHANNEL_CHANGED = 3,  // the driver then asks for the frequency
    RADIO_EVENT_CALL_DETECTED = 4,
    RADIO_EVENT_HW_SCAN_STARTED = 6,
    RADIO_EVENT_HW_SCAN_STOPPED = 7,
    RADIO_EVENT_PTT_KEYED = 8,    // answer to cmdPttQuery
    RADIO_EVENT_PTT_UNKEYED = 9,  // answer to cmdPttQuery
    // Codes below 0: the radio refused the last command, or its reply could
    // not be parsed. The driver passes them to the waiting command.
};

class RadioCommand {
public:
    virtual ~RadioCommand() = default;

    RadioCommand(const RadioCommand&) = delete;
    RadioCommand& operator=(const RadioCommand&) = delete;

    // Builders append their command to `out` and return true when the driver
    // must wait for the radio's answer (a result code from onRxData). A
    // builder with nothing to send (an unsupported request, a value out of
    // the radio's range) appends nothing and returns false.

    // Mode command; honours the data-mode flag.
    virtual bool cmdMode(const std::string& mode, cmd_t& out) = 0;
    virtual bool cmdVfoMode(cmd_t& out) = 0;
    virtual bool cmdMemMode(cmd_t& out) = 0;
    virtual bool cmdFrequency(double hertz, cmd_t& out) = 0;
    virtual bool cmdTxFrequency(double hertz, cmd_t& out) = 0;
    virtual bool cmdPtt(bool on, cmd_t& out) = 0;
    // Asks whether the transmitter is keyed; the parser answers 8 or 9.
    virtual bool cmdPttQuery(cmd_t& out);
    // Whether cmdPtt reads the transmitter's state back itself, so that its
    // verdict is the radio's state and not a bare acknowledgement. Where it
    // does not and the set has a PTT query, the driver reads back.
    virtual bool pttReadsBack() const { return false; }
    // Whether the radio answers every awaited write once, in the order
    // written, with an answer that names no command (an acknowledgement, a
    // refusal, a PTT report): the driver then tells which write an answer
    // answers by their order. Otherwise the set's parser matches each answer
    // to the command it built last, and a late answer is no answer.
    virtual bool answersInWriteOrder() const { return false; }
    virtual bool cmdAgc(const std::string& agc, cmd_t& out) = 0;

    // Assign (replace) out with a comma-separated list; an empty text means
    // an empty list.
    virtual void getCapModes(std::string& out) = 0;
    virtual void getCapAgc(std::string& out) = 0;

    // Consumes received bytes (the serial driver passes one byte per call)
    // and returns a RadioEventType code.
    virtual int onRxData(const std::vector<unsigned char>& data) = 0;
    // The commands in a builder's bytes that the radio answers one by one,
    // in order: the driver writes each and waits for its own reply. By
    // default the bytes are one command.
    virtual std::vector<cmd_t> splitCommands(const cmd_t& bytes);

    virtual bool getCapVolumeCtrl();
    virtual bool getCapNetworkSelect();
    // Sent once after the port has been opened, and before it is closed.
    virtual bool cmdCustomOpen(cmd_t& out);
    virtual bool cmdCustomClose(cmd_t& out);
    virtual bool cmdFrequencyQuery(cmd_t& out);
    // The last frequency parsed from the radio, in hertz.
    virtual double getFrequency();
    // The last channel name parsed from the radio; out is left alone when
    // the set parses none.
    virtual void getChannelName(std::string& out);
    // level from 0.0 (silent) to 1.0 (full).
    virtual bool cmdVolume(float level, cmd_t& out);
    virtual bool cmdVfoSplit(bool on, cmd_t& out);
    // state "O" (open) or "S" (squelched).
    virtual bool cmdSquelch(const std::string& state, cmd_t& out);
    virtual bool getCapSquelchCtrl();
    virtual bool cmdHwScan(bool on, cmd_t& out);
    virtual bool getCapScan();
    // The radio's bus address (CI-V) from the radio setting.
    virtual void setCivAddress(int address);
    // The radio name the set answers to, exactly as the user interface lists it.
    virtual const std::string& getName();
    virtual void setDataModeOn();
    virtual void setDataModeOff();

protected:
    RadioCommand(std::string name, bool dataModeOn);

    const std::string name_;
    // Whether mode commands select the data variant of a mode. Written and
    // read on the run thread only.
    bool dataMode_;
};
