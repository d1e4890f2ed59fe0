/*
 * Switches a tuner and an antenna switch through the modem lines of a serial port. Opening refuses
 * an empty name, closes the old port, stores the settings, opens the device and puts the lines at
 * rest; later calls move a line between rest and asserted. The polarity taken at opening is the
 * level that means asserted, so opening has to come first. Failures are logged and returned as -1.
 */
#include "radio/tuner_control.h"

#include <exception>

#include "bus/log.h"
#include "peripheral_port.h"

namespace {

// The start of both openings: refuses an empty name and closes a port that
// is still open. False when the name is empty.
bool prepare_open(serial::Serial& port, const std::string& device, std::string_view signature) {
    // Checked before the close, so an empty name leaves a port that is already open untouched.
    if (device.empty()) {
        ULOG_ERROR("Device string is empty!");
        return false;
    }
    ULOG_DEBUG("User selected new serial port: " << device);
    // The port must be closed before it is renamed: setPort on an open port would reopen it at
    // once under the new name with the old settings.
    radio::close_peripheral(port, signature);
    ULOG_DEBUG("GOT DEVICE NAME (" << device << ")");
    return true;
}

}  // namespace

// ---- TunerControl ----

TunerControl::TunerControl() = default;

TunerControl::~TunerControl() {
    radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));
}

int TunerControl::openDevice(const std::string& device, int baud, int /*bits*/, int /*parity*/,
                             int stopBits, int rtsPolarityArg, int dtrPolarityArg,
                             const std::string& tuneCmdArg, const std::string& bypassCmdArg) {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    // From here the port is closed, so the setters below only store their values; opening applies
    // them together, and an unusable combination is refused there.
    if (!prepare_open(port, device, signature)) return -1;

    // The data-bits and parity settings are taken but not applied: the
    // tuner port always runs 8 bits without parity.
    port.setPort(device);
    // A negative rate from the settings is refused by the port, never
    // wrapped into a huge unsigned one.
    port.setBaudrate(baud < 0 ? 0u : static_cast<uint32_t>(baud));
    port.setBytesize(serial::ByteSize::eight);
    port.setParity(serial::Parity::none);
    // Any value other than 2 gives one stop bit.
    port.setStopbits(stopBits == 2 ? serial::StopBits::two : serial::StopBits::one);
    // RTS carries the tune signal, so it can't be left to hardware flow control.
    port.setFlowcontrol(serial::FlowControl::none);
    port.setTimeout(radio::peripheral_timeout());
    if (!radio::open_peripheral(port, signature, bus::log_level::error)) return -1;

    // Rest is the opposite of the asserted level: argument 1 rests low and asserts high, 0 rests
    // high and asserts low. The port itself comes up with both lines low, so a polarity of 0 needs
    // them raised here.
    dtrPolarity = dtrPolarityArg != 0;
    rtsPolarity = rtsPolarityArg != 0;
    try {
        port.setDTR(!dtrPolarity);
        port.setRTS(!rtsPolarity);
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("serial error during setRTS/DTR");
        return -1;
    }
    tuneCmd = tuneCmdArg;
    bypassCmd = bypassCmdArg;
    ULOG_DEBUG("Tuner control device OPEN");
    return 0;
}

int TunerControl::assertTune(bool on) { return assertLine(true, on); }

int TunerControl::assertBypass(bool on) { return assertLine(false, on); }

// Tune uses RTS with tuneCmd, bypass uses DTR with bypassCmd. With polarity false, on drives the
// line low and off drives it high.
int TunerControl::assertLine(bool tuneLine, bool on) {
    if (!port.isOpen()) {
        ULOG_ERROR("PTT serial device is not opened");
        return -1;
    }
    const char* name = tuneLine ? "RTS " : "DTR ";
    const bool polarity = tuneLine ? rtsPolarity : dtrPolarity;
    const bool level = on ? polarity : !polarity;
    try {
        if (on) {
            ULOG_DEBUG("ASSERTING " << name << level);
        } else {
            ULOG_DEBUG("DE-ASSERTING " << name << level);
        }
        if (tuneLine) {
            port.setRTS(level);
        } else {
            port.setDTR(level);
        }
        // A command goes out only on asserting, after the line has moved; releasing ends here.
        if (!on) return 0;
        const std::string& command = tuneLine ? tuneCmd : bypassCmd;
        // A write that times out returns a short count instead of throwing, so the count is
        // compared: 3 of 5 bytes sent is a failure. An empty command means the line alone is
        // switched.
        if (!command.empty() && port.write(command) != command.size()) {
            ULOG_ERROR("Failed to send command");
            return -1;
        }
        return 0;
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        if (on) {
            ULOG_ERROR("serial error during write");
        } else {
            ULOG_ERROR((tuneLine ? "serial error during setRTS" : "serial error during setDTR"));
        }
        return -1;
    }
}

int TunerControl::closeDevice() {
    radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));
    return 0;
}

// ---- AntSwControl ----

AntSwControl::AntSwControl() = default;

AntSwControl::~AntSwControl() {
    radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));
}

int AntSwControl::openDevice(const std::string& device, int rtsPolarityArg) {
    const std::string signature = bus::log_signature(__PRETTY_FUNCTION__);
    if (!prepare_open(port, device, signature)) return -1;

    // Only the name: the port keeps its 9600 8N1 without flow control.
    port.setPort(device);
    if (!radio::open_peripheral(port, signature, bus::log_level::error)) return -1;

    // Set before the line is driven, because the resting level is its inverse and assertSw reads
    // it later.
    rtsPolarity = rtsPolarityArg != 0;
    try {
        port.setRTS(!rtsPolarity);
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("serial error during setRTS");
        return -1;
    }
    ULOG_DEBUG("ANT SW device OPEN");
    return 0;
}

int AntSwControl::assertSw(bool on) {
    if (!port.isOpen()) {
        ULOG_ERROR("serial device is not opened");
        return -1;
    }
    // With polarity true, on gives high and off gives low; with false the two swap.
    const bool level = on ? rtsPolarity : !rtsPolarity;
    try {
        if (on) {
            ULOG_DEBUG("ASSERTING RTS " << level);
        } else {
            ULOG_DEBUG("DE-ASSERTING RTS " << level);
        }
        // Throws if the port is closed. A return of 0 means the change was requested, as the
        // device driver does not examine the ioctl result.
        port.setRTS(level);
    } catch (const std::exception& e) {
        ULOG_ERROR(e.what());
        ULOG_ERROR("serial error during setRTS");
        return -1;
    }
    return 0;
}

int AntSwControl::closeDevice() {
    radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));
    return 0;
}
