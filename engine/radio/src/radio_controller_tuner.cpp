// RadioController: the antenna tuner's tune and bypass pulses and the
// antenna switch held around each transmission.
#include "radio/radio_controller.h"
#include "radio/tuner_control.h"

// The tuner and the switch are not opened yet, so each operation finds no
// device.

int RadioController::tunerControlAssert() { return -1; }

int RadioController::tunerControlDeassert() { return -1; }

int RadioController::tunerControlBypass() { return -1; }

int RadioController::antennaSwitchControlAssert() { return -1; }

int RadioController::antennaSwitchControlDeassert() { return -1; }

int RadioController::openTunerControl(const std::string&, int, int, int, int, int, int, int, int,
                                      const std::string&, const std::string&) {
    return -1;
}

int RadioController::openAntSwControl(const std::string&, int) { return -1; }
