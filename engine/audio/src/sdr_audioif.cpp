/*
 * Audio interface whose open and close only set a flag: it counts as open from construction, and
 * destruction stops it if still running.
 */
#include "audio/sdr_audioif.h"

sdr_audioif::sdr_audioif(bool passive_) : audioif(passive_) { device_open = true; }

sdr_audioif::~sdr_audioif() {
    if (running.load()) stop();
}

void sdr_audioif::close_device() { device_open = false; }

int sdr_audioif::open_device() {
    device_open = true;
    return 0;
}

std::list<std::string> sdr_audioif::get_input_devices() { return {"SDR RX CHANNEL"}; }

std::list<std::string> sdr_audioif::get_output_devices() { return {"SDR TX CHANNEL"}; }
