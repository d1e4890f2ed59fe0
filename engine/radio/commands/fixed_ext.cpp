/*
 * Refuses each command by returning false with the output untouched, and clears the mode and AGC
 * lists. Received bytes are never examined: onRxData reports RADIO_EVENT_ACK whatever arrives,
 * even for an empty buffer.
 */
#include "commands/fixed_ext.h"

FixedExt::FixedExt() : RadioCommand("Fixed / External Control", true) {}

bool FixedExt::cmdMode(const std::string&, cmd_t&) { return false; }

bool FixedExt::cmdVfoMode(cmd_t&) { return false; }

bool FixedExt::cmdMemMode(cmd_t&) { return false; }

bool FixedExt::cmdFrequency(double, cmd_t&) { return false; }

bool FixedExt::cmdTxFrequency(double, cmd_t&) { return false; }

bool FixedExt::cmdPtt(bool, cmd_t&) { return false; }

bool FixedExt::cmdAgc(const std::string&, cmd_t&) { return false; }

void FixedExt::getCapModes(std::string& out) { out.clear(); }

void FixedExt::getCapAgc(std::string& out) { out.clear(); }

int FixedExt::onRxData(const std::vector<unsigned char>&) { return RADIO_EVENT_ACK; }
