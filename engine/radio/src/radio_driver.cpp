#include "radio/radio_driver.h"

int RadioDriver::retryPttOff(PttControlType type, uint32_t channel) {
    return setPttOff(type, channel);
}

int RadioDriver::setPullRTSHigh(bool) { return 0; }

int RadioDriver::setPullDTRHigh(bool) { return 0; }

bool RadioDriver::getCapNetworkSelect() { return true; }

// Only the driver's own keying is known: a transmitter keyed otherwise (VOX,
// at the radio) may be on or off.
int RadioDriver::getPtt(uint32_t) { return pttState_ ? 1 : -1; }

bool RadioDriver::getCapSquelchCtrl() { return false; }

bool RadioDriver::getCapScan() { return false; }

bool RadioDriver::reachesRadio() const { return true; }

int RadioDriver::customOpen() { return 0; }

int RadioDriver::customClose() { return 0; }

int RadioDriver::addChannel(dataif*, uint32_t) { return 0; }

int RadioDriver::removeChannel(uint32_t) { return 0; }

void RadioDriver::setScanning(bool on) { scanning_ = on; }
