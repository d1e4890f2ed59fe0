#pragma once
// The one place where the radio controller's drivers are built.
//
// The controller asks for a driver by the kind its radio type selects and
// gets a new, unopened one: the serial CAT driver with every command set, or
// the driver for the flrig program or the Micom-3. Tests put their own
// builder in RadioControllerHooks::makeDriver instead.

#include <memory>

#include "radio/radio_controller.h"
#include "radio/radio_driver.h"

namespace radio {

std::unique_ptr<RadioDriver> make_radio_driver(RadioDriverKind kind);

}  // namespace radio
