#pragma once
// The command sets the serial CAT driver speaks, in one list.
//
// Every supported transceiver model has one RadioCommand; the serial driver
// builds them all when it is constructed and selects one by the radio name
// of the radio setting. The order is the order in which the driver searches
// them, and "None" comes first: it is the set a new driver starts with.
// A new model joins by one line in make_command_sets().

#include <memory>
#include <vector>

#include "radio/radio_command.h"

namespace radio {

// A fresh instance of every command set, "None" first, then
// "Fixed / External Control", then the transceiver models.
std::vector<std::unique_ptr<RadioCommand>> make_command_sets();

}  // namespace radio
