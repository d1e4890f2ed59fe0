/*
 * Keys and releases a transmitter through a serial control line or a C-Media HID GPIO pin; the VOX
 * and CAT types succeed without touching a device. changePttDevice parses the device string and
 * opens the port or handle, and must come before onSetPttOn and onSetPttOff, which work through
 * setAuxLine or writeHidReport. Two flags link these calls: failed makes the next keying call
 * reopen the device first, and keyed tells the destructor that a release is still owed.
 */
#include "radio/ptt_control.h"

#include <cstdio>
#include <exception>
#include <string_view>

#include "bus/console.h"
#include "bus/log.h"
#include "peripheral_port.h"

namespace {

constexpr unsigned short kCmediaVendorId = 0x0D8C;

// C-Media GPIO output report: byte 0 the report number, byte 2 the output
// levels, byte 3 the mask of pins driven as outputs. 0x04 is the third pin;
// the other pins stay inputs.
constexpr unsigned char kGpioOn[5] = {0x00, 0x00, 0x04, 0x04, 0x00};
// The mask stays 0x04 while the level drops to 0: the pin is still driven, now low, rather than
// turned back into an input.
constexpr unsigned char kGpioOff[5] = {0x00, 0x00, 0x00, 0x04, 0x00};

// Device texts come from USB descriptors: shown as printable ASCII, anything
// else escaped, whatever the locale.
std::string printable(std::string_view text) { return bus::escape_received(text); }

// Encodes the wide text as UTF-8 by hand, independent of the locale, then hands the bytes to the
// overload above for escaping.
std::string printable(const std::wstring& text) {
    std::string utf8;
    for (wchar_t w : text) {
        const auto c = static_cast<uint32_t>(w);
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte carries the top bits and each following byte six more: 0xE9 gives 0xC3
            // 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example 0x20AC gives 0xE2 0x82 0xAC.
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return printable(std::string_view(utf8));
}

void describe(const hid::DeviceInfo& d) {
    const std::string path = printable(std::string_view(d.path));
    bus::console_out_printf(
        "DEBUG: Device Found\n  type: %04hx %04hx\n  path: %s\n  serial_number: %s\n", d.vendorId,
        d.productId, path.c_str(), printable(d.serialNumber).c_str());
    bus::console_out_printf("DEBUG: \n");
    bus::console_out_printf("DEBUG:   Manufacturer: %s\n", printable(d.manufacturer).c_str());
    bus::console_out_printf("DEBUG:   Product:      %s\n", printable(d.product).c_str());
    bus::console_out_printf("DEBUG:   Release:      %hx\n", d.releaseNumber);
    bus::console_out_printf("DEBUG:   Interface:    %d\n", d.interfaceNumber);
    bus::console_out_printf("DEBUG:   Path:    %s\n", path.c_str());
    bus::console_out_printf("DEBUG:   Usage (page): 0x%hx (0x%hx)\n", d.usage, d.usagePage);
    bus::console_out_printf("DEBUG:   Bus type: %u\n", d.busType);
    bus::console_out_printf("DEBUG: \n");
}

}  // namespace

PttControl::PttControl(RadioController*) {
    // A failure is only logged, so the object is still built and serial keying remains usable.
    if (hid::library().init() != 0) ULOG_ERROR("failed to initialize the HIDAPI library");
}

PttControl::~PttControl() {
    // A transmitter keyed through this object must not stay keyed once it is
    // gone: a closed HID device keeps its GPIO level.
    if (keyed) onSetPttOff();
    radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));
    // The handle has to be closed while the library is still initialized, hence before exit().
    hidDevice.reset();
    hid::library().exit();
}

// Returns 0 when the device is ready or none is needed, and -1 after logging the reason. The text
// and type are stored before any check, so reopenIfFailed can repeat the call with them even after
// a failed attempt.
int PttControl::changePttDevice(const std::string& deviceText, PttControlType pttType) {
    device = deviceText;
    type = pttType;

    if (device == "None") return 0;
    if (device.empty() && (type == PTT_AUX_RTS || type == PTT_AUX_DTR)) {
        ULOG_ERROR("Device string is empty!");
        return -1;
    }
    if (type == PTT_VOX || type == PTT_CAT_CMD) return 0;

    try {
        if (type == PTT_AUX_RTS || type == PTT_AUX_DTR) {
            ULOG_DEBUG("User selected new serial port: " << device << ", " << type);
            radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));

            // The name lies between the last "serial " and the next space. In "serial COM7 x", p
            // is 0, start is 7 and end is 11, which gives "COM7"; without a space after the name
            // the string is rejected.
            const size_t p = device.rfind("serial ");
            if (p == std::string::npos) {
                ULOG_ERROR("PTT device string " << device << " is invalid");
                return -1;
            }
            const size_t start = p + 7;
            ULOG_DEBUG("start = " << start);
            const size_t end = device.find(' ', start);
            if (end == std::string::npos) {
                ULOG_ERROR("PTT device string " << device << " is invalid");
                return -1;
            }
            ULOG_DEBUG("end = " << end);
            const std::string name = device.substr(start, end - start);
            ULOG_DEBUG("GOT DEVICE NAME (" << name << ")");

            port.setPort(name);
            port.setTimeout(radio::peripheral_timeout());
            if (!radio::open_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__),
                                        bus::log_level::debug)) {
                return -1;
            }
            try {
                // Both lines are dropped, whichever one keys, so that opening a port does not
                // leave the transmitter keyed. reopenIfFailed relies on this when it clears keyed.
                port.setDTR(false);
                port.setRTS(false);
            } catch (const std::exception& e) {
                ULOG_DEBUG(e.what());
                ULOG_ERROR("serial error during setRTS/DTR");
                return -1;
            }
            ULOG_DEBUG("PTT device OPEN");
            return 0;
        }

        if (type == PTT_HID_GPIO) {
            const size_t p = device.rfind("cmedia ");
            if (p == std::string::npos) {
                ULOG_ERROR("CMEDIA PTT device string " << device << " is invalid");
                return -1;
            }
            // Skips the seven characters of "cmedia " and takes the rest whole, so a path may
            // contain spaces. listHidDevices builds strings in this form.
            const std::string path = device.substr(p + 7);
            ULOG_DEBUG("will try to open CMedia device (" << path << ")");
            // A failed open leaves hidDevice null, which writeHidReport tests before writing.
            hidDevice = hid::library().openPath(path);
            if (!hidDevice) {
                ULOG_ERROR("cmedia error during open");
                return -1;
            }
            ULOG_DEBUG("CMEDIA OPEN OK");
            ULOG_DEBUG("PTT device OPEN");
            return 0;
        }
    } catch (const std::exception& e) {
        ULOG_ERROR("PTT device error: " << e.what());
        return -1;
    }

    ULOG_DEBUG("PTT device OPEN");
    return 0;
}

int PttControl::writeHidReport(bool on) {
    if (!reopenIfFailed()) return -1;
    if (!hidDevice) {
        ULOG_ERROR("cmedia device is not opened");
        return -1;
    }
    const unsigned char* report = on ? kGpioOn : kGpioOff;
    // Both reports have the same size, so one sizeof serves either.
    if (hidDevice->write(report, sizeof kGpioOn) < 0) {
        ULOG_ERROR("cmedia error during write");
        failed = true;
        return -1;
    }
    // Changed only after a successful write: a failed release leaves keyed set, and the destructor
    // tries again.
    keyed = on;
    return 0;
}

// Returns null on success, otherwise the text for the caller to log. Callers come here only with
// the RTS or DTR type, so "not RTS" means DTR.
const char* PttControl::setAuxLine(bool level) {
    const bool rts = type == PTT_AUX_RTS;
    // The port that failed could not be opened again: its line still
    // cannot be set (the open said why).
    if (!reopenIfFailed()) return rts ? "serial error during setRTS" : "serial error during setDTR";
    if (!port.isOpen()) return "PTT serial device is not opened";
    try {
        if (rts) {
            port.setRTS(level);
        } else {
            port.setDTR(level);
        }
    } catch (const std::exception&) {
        // This call still reports the error; the reopening waits for the next attempt to set the
        // line.
        failed = true;
        return rts ? "serial error during setRTS" : "serial error during setDTR";
    }
    keyed = level;
    return nullptr;
}

bool PttControl::reopenIfFailed() {
    if (!failed) return true;
    // A handle whose write failed stays dead (a device unplugged and
    // plugged in again comes back as a new device): only opening it again
    // by its path reaches it. The serial port's lines are idle once it is
    // open again, which releases them.
    ULOG_INFO("opening the PTT device " << device << " again");
    hidDevice.reset();
    radio::close_peripheral(port, bus::log_signature(__PRETTY_FUNCTION__));
    // On failure the failed flag stays set, so each later keying call tries the opening again.
    if (changePttDevice(device, type) != 0) return false;
    failed = false;
    // A HID device keeps its GPIO level across closing, so its keyed flag must survive until an
    // off report gets through.
    if (type == PTT_AUX_RTS || type == PTT_AUX_DTR) keyed = false;
    return true;
}

int PttControl::onSetPttOn() {
    switch (type) {
    case PTT_AUX_DTR:
    case PTT_AUX_RTS:
        if (type == PTT_AUX_RTS && port.isOpen()) ULOG_DEBUG("SETTING RTS");
        if (const char* error = setAuxLine(true)) {
            ULOG_ERROR(error);
            return -1;
        }
        break;
    case PTT_HID_GPIO:
        ULOG_DEBUG("TYPE AUX CMEDIA PTT -> ON");
        return writeHidReport(true);
    case PTT_CAT_CMD:
        ULOG_DEBUG("TYPE CAT, DO NOTHING!");
        break;
    default:
        ULOG_DEBUG("TYPE VOX, DO NOTHING!");
        break;
    }
    ULOG_DEBUG("RETURNING OK");
    return 0;
}

int PttControl::onSetPttOff() {
    ULOG_DEBUG("onSetPtt: OFF, type: " << type);
    switch (type) {
    case PTT_AUX_DTR:
    case PTT_AUX_RTS:
        if (const char* error = setAuxLine(false)) {
            ULOG_ERROR(error);
            return -1;
        }
        return 0;
    case PTT_HID_GPIO:
        ULOG_DEBUG("TYPE AUX CMEDIA PTT -> OFF");
        return writeHidReport(false);
    default:
        return 0;
    }
}

std::vector<std::string> PttControl::listHidDevices() {
    std::vector<std::string> out;
    bus::console_out_printf("DEBUG: called!\n");
    // Product id 0 is HIDAPI's wildcard: it matches every product of this vendor.
    const std::vector<hid::DeviceInfo> devices = hid::library().enumerate(kCmediaVendorId, 0);
    for (const hid::DeviceInfo& d : devices) {
        describe(d);
        // The path goes out unescaped, unlike in the console text, because changePttDevice passes
        // it back to open the device.
        out.push_back("cmedia " + d.path);
    }
    bus::console_out_printf("DEBUG: freeing the enum\n");
    bus::console_out_printf("DEBUG: returning\n");
    return out;
}
