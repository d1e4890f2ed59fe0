/*
 * Builds a new driver object for a kind; the return after the switch gives the serial driver to a
 * value outside the named kinds as well.
 */
#include "drivers/driver_factory.h"

#include "drivers/flrig.h"
#include "drivers/micom3.h"
#include "drivers/serial_radio_driver.h"

namespace radio {

std::unique_ptr<RadioDriver> make_radio_driver(RadioDriverKind kind) {
    switch (kind) {
    case RadioDriverKind::flrig:
        return std::make_unique<FlRig>();
    case RadioDriverKind::micom3:
        return std::make_unique<Micom3>();
    case RadioDriverKind::serial:
        break;
    }
    return std::make_unique<SerialRadioDriver>();
}

}  // namespace radio
