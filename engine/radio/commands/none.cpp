/*
 * Stands in for a radio without building any command: the builders leave their output untouched
 * and return false, the capability lists are fixed text, and received bytes are acknowledged
 * without being looked at.
 */
#include "commands/none.h"

None::None() : RadioCommand("None", true) {}

bool None::cmdMode(const std::string&, cmd_t&) { return false; }

bool None::cmdVfoMode(cmd_t&) { return false; }

bool None::cmdMemMode(cmd_t&) { return false; }

bool None::cmdFrequency(double, cmd_t&) { return false; }

bool None::cmdTxFrequency(double, cmd_t&) { return false; }

bool None::cmdPtt(bool, cmd_t&) { return false; }

bool None::cmdAgc(const std::string&, cmd_t&) { return false; }

void None::getCapModes(std::string& out) { out = "USB,LSB,USB-D,LSB-D,AM"; }

void None::getCapAgc(std::string& out) { out = "AGC-F,AGC-S,AGC-A,AGC-O"; }

int None::onRxData(const std::vector<unsigned char>&) { return RADIO_EVENT_ACK; }
