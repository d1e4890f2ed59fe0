// RadioController: the radio settings, the choice and opening of the CAT
// driver, the settings it follows live and the driver's fault reports.
#include "bus/log.h"
#include "radio/radio_controller.h"

// Reading the settings and choosing the driver are not in place yet: the
// controller runs without a driver, so every request that needs the radio
// fails and the others are answered from its members.

bool RadioController::load_settings() { return false; }

int RadioController::changeCatControl(const std::string&) { return -1; }

int RadioController::openCat(bool) { return -1; }

void RadioController::settingsdb_events(const std::string&) {}

void RadioController::radio_if_events(const std::string&) {}

int RadioController::getCivValue(const std::string&) { return -1; }

std::string RadioController::getRadioName(const std::string&) { return {}; }

int RadioController::getCapModes(std::string& modes) {
    if (!driver_) {
        ULOG_WARNING("driver not opened yet!");
        return -1;
    }
    driver_->getCapModes(modes);
    return 0;
}
