#include "radio/serial_devices.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

#include "bus/log.h"

namespace fs = std::filesystem;

namespace {

// The name's trailing number, and the text before it.
struct DeviceName {
    std::string_view stem;
    std::string_view digits;  // without leading zeros; empty when there is no number

    explicit DeviceName(std::string_view name) {
        auto first_digit = name.find_last_not_of("0123456789") + 1;  // npos + 1 == 0
        stem = name.substr(0, first_digit);
        digits = name.substr(first_digit);
        digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    }

    bool operator<(const DeviceName& o) const {
        if (stem != o.stem) return stem < o.stem;
        // Numbers of any length compare by their digit count first.
        if (digits.size() != o.digits.size()) return digits.size() < o.digits.size();
        return digits < o.digits;
    }
};

// The serial core's "type" attribute: the UART model behind the port, 0 when
// the kernel found none (a ttyS slot without hardware).
bool reportsUart(const fs::path& type_file) {
    std::ifstream in(type_file);
    std::string text;
    if (!(in >> text)) return false;
    unsigned type = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), type);
    return ec == std::errc() && end == text.data() + text.size() && type != 0;
}

bool isSerialDevice(const fs::path& entry) {
    std::error_code ec;
    // Virtual terminals, the console and the pty multiplexer have no device.
    if (!fs::exists(entry / "device", ec)) return false;
    const fs::path type_file = entry / "type";
    if (fs::exists(type_file, ec)) return reportsUart(type_file);
    return true;
}

}  // namespace

std::vector<std::string> win_list_ports(const fs::path& sysfs_tty) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(sysfs_tty, ec), end; !ec && it != end; it.increment(ec)) {
        if (isSerialDevice(it->path())) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return DeviceName(a) < DeviceName(b);
    });

    std::vector<std::string> ports;
    ports.reserve(names.size());
    for (const auto& name : names) {
        ports.push_back("/dev/" + name);
        if (bus::debug_enabled())
            bus::post_log_line(bus::log_level::debug,
                               bus::log_signature("std::vector<std::__cxx11::basic_string<char> > "
                                                  "win_list_ports()"),
                               __LINE__, "found device at " + ports.back());
    }
    return ports;
}

std::vector<std::string> win_list_ports() { return win_list_ports("/sys/class/tty"); }
