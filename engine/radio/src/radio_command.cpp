/*
 * Supplies the plain defaults of a radio command set: the cmd functions return false and leave the
 * buffer they are given untouched, and the capability getters return fixed values. The state used
 * here is the name, set at construction, and a data mode flag that the two setters switch.
 */
#include "radio/radio_command.h"

#include <utility>

RadioCommand::RadioCommand(std::string name, bool dataModeOn)
    : name_(std::move(name)), dataMode_(dataModeOn) {}

bool RadioCommand::cmdPttQuery(cmd_t&) { return false; }

// The whole buffer counts as one command, so even an empty one yields a single element.
std::vector<cmd_t> RadioCommand::splitCommands(const cmd_t& bytes) { return {bytes}; }

bool RadioCommand::getCapVolumeCtrl() { return true; }

bool RadioCommand::getCapNetworkSelect() { return true; }

bool RadioCommand::cmdCustomOpen(cmd_t&) { return false; }

bool RadioCommand::cmdCustomClose(cmd_t&) { return false; }

bool RadioCommand::cmdFrequencyQuery(cmd_t&) { return false; }

double RadioCommand::getFrequency() { return 0.0; }

void RadioCommand::getChannelName(std::string&) {}

bool RadioCommand::cmdVolume(float, cmd_t&) { return false; }

bool RadioCommand::cmdVfoSplit(bool, cmd_t&) { return false; }

bool RadioCommand::cmdSquelch(const std::string&, cmd_t&) { return false; }

bool RadioCommand::getCapSquelchCtrl() { return false; }

bool RadioCommand::cmdHwScan(bool, cmd_t&) { return false; }

bool RadioCommand::getCapScan() { return false; }

void RadioCommand::setCivAddress(int) {}

const std::string& RadioCommand::getName() { return name_; }

void RadioCommand::setDataModeOn() { dataMode_ = true; }

void RadioCommand::setDataModeOff() { dataMode_ = false; }
