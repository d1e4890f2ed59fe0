#include "radio/tuner_control.h"

// Not wired to a serial port yet: no device opens and every line change
// fails, which the controller logs and otherwise ignores.

TunerControl::TunerControl() = default;

TunerControl::~TunerControl() = default;

int TunerControl::openDevice(const std::string&, int, int, int, int, int, int, const std::string&,
                             const std::string&) {
    return -1;
}

int TunerControl::assertTune(bool) { return -1; }

int TunerControl::assertBypass(bool) { return -1; }

int TunerControl::closeDevice() { return 0; }

AntSwControl::AntSwControl() = default;

AntSwControl::~AntSwControl() = default;

int AntSwControl::openDevice(const std::string&, int) { return -1; }

int AntSwControl::assertSw(bool) { return -1; }

int AntSwControl::closeDevice() { return 0; }
