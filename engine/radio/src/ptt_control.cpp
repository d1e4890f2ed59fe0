#include "radio/ptt_control.h"

// Not wired to hardware yet: no device opens, so the controller falls back
// to VOX for the auxiliary types and nothing is ever keyed through here.

PttControl::PttControl(RadioController*) {}

PttControl::~PttControl() = default;

int PttControl::changePttDevice(const std::string&, PttControlType) { return -1; }

int PttControl::onSetPttOn() { return -1; }

int PttControl::onSetPttOff() { return -1; }

std::vector<std::string> PttControl::listHidDevices() { return {}; }
