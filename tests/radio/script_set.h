#pragma once
// "Test Radio": a small text command set standing in for a transceiver
// model, for the serial CAT driver and the radio controller played against
// a scripted radio on a pseudo-terminal.

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "radio/radio_command.h"

namespace radio_test {

// "Test Radio": text commands ended by ";". Answers, one byte each: K
// acknowledged, ? refused, T keyed, R not keyed, C channel changed, S / s
// scanning started / stopped, X a byte the parser chokes on; anything else
// is consumed without a result.
class ScriptSet : public RadioCommand {
public:
    ScriptSet() : RadioCommand("Test Radio", false) {}

    // Set before the driver uses the set.
    bool waits = true;         // whether the builders ask the driver to wait
    bool hasPttQuery = false;  // TX?; exists
    bool hasPttCmd = true;     // TX1; / TX0; exist

    std::atomic<int> seen{0};  // bytes handed to the parser
    std::atomic<int> civ{-1};

    bool cmdMode(const std::string& mode, cmd_t& out) override {
        return put(out, "MD" + std::string(dataMode_ ? "D" : "") + mode + ";");
    }
    bool cmdVfoMode(cmd_t& out) override { return put(out, "VF;"); }
    bool cmdMemMode(cmd_t& out) override { return put(out, "MM;"); }
    bool cmdFrequency(double hz, cmd_t& out) override {
        return put(out, "FA" + std::to_string(static_cast<long long>(hz)) + ";");
    }
    bool cmdTxFrequency(double hz, cmd_t& out) override {
        return put(out, "FB" + std::to_string(static_cast<long long>(hz)) + ";");
    }
    bool cmdPtt(bool on, cmd_t& out) override {
        return hasPttCmd && put(out, on ? "TX1;" : "TX0;");
    }
    bool cmdPttQuery(cmd_t& out) override { return hasPttQuery && put(out, "TX?;"); }
    bool cmdAgc(const std::string& agc, cmd_t& out) override { return put(out, "GT" + agc + ";"); }
    void getCapModes(std::string& out) override { out = "USB,LSB"; }
    void getCapAgc(std::string& out) override { out = "FAST,SLOW"; }
    int onRxData(const std::vector<unsigned char>& data) override {
        ++seen;
        switch (data.at(0)) {
        case 'K': return RADIO_EVENT_ACK;
        case '?': return -1;
        case 'T': return RADIO_EVENT_PTT_KEYED;
        case 'R': return RADIO_EVENT_PTT_UNKEYED;
        case 'C': return RADIO_EVENT_CHANNEL_CHANGED;
        case 'S': return RADIO_EVENT_HW_SCAN_STARTED;
        case 's': return RADIO_EVENT_HW_SCAN_STOPPED;
        case 'X': throw std::runtime_error("unparseable reply");
        default: return RADIO_EVENT_NONE;
        }
    }
    bool cmdCustomOpen(cmd_t& out) override { put(out, "AI1;"); return false; }
    bool cmdCustomClose(cmd_t& out) override { put(out, "AI0;"); return false; }
    bool cmdFrequencyQuery(cmd_t& out) override { put(out, "FA;"); return false; }
    bool cmdVolume(float level, cmd_t& out) override {
        return put(out, "AG" + std::to_string(static_cast<int>(level * 255)) + ";");
    }
    bool cmdVfoSplit(bool on, cmd_t& out) override { return put(out, on ? "SP1;" : "SP0;"); }
    bool cmdSquelch(const std::string& state, cmd_t& out) override {
        return put(out, "SQ" + state + ";");
    }
    bool cmdHwScan(bool on, cmd_t& out) override { return put(out, on ? "SC1;" : "SC0;"); }
    void setCivAddress(int address) override { civ = address; }

private:
    bool put(cmd_t& out, const std::string& text) {
        out.insert(out.end(), text.begin(), text.end());
        return waits;
    }
};

}  // namespace radio_test
