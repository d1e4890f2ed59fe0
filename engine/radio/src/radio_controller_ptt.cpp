// RadioController: keying and releasing the transmitter, and the auxiliary
// PTT device.
#include "radio/ptt_control.h"
#include "radio/radio_controller.h"

// Keying is not in place yet: every PTT request is refused, so nothing is
// ever keyed by mistake.

int RadioController::setPttOn() { return -1; }

int RadioController::setPttOff() { return -1; }

int RadioController::changePttDevice() { return -1; }
