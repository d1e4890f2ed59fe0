// RadioController: the channel plan, loaded from the channel and network
// stores and reloaded on their change events.
#include "radio/radio_controller.h"

// The channel plan is not loaded yet: the controller runs with an empty one.

int RadioController::reload_channels() { return -1; }

int RadioController::reload_networks() { return -1; }

void RadioController::channel_events_work(const std::string&) {}

void RadioController::network_events_work(const std::string&) {}
