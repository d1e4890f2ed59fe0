// RadioController: channel stepping, tuning by frequency, memory mode, the
// last user channel and the controller's own scanning.
#include "radio/radio_controller.h"

// Stepping and scanning are not in place yet: each operation fails as it
// does without a radio.

int RadioController::setChanUp() { return -1; }

int RadioController::setChanDown() { return -1; }

int RadioController::setChanByFreq(double) { return -1; }

int RadioController::setMemMode() { return -1; }

int RadioController::restoreLastChannel() { return 0; }

int RadioController::userScanMode(bool) { return -1; }

int RadioController::resumeScan() { return -1; }

void RadioController::scanDwellTimeout() {}
