// The serial-device list, read from a fake sysfs tty class.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "radio/serial_devices.h"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Builds a throwaway directory shaped like the kernel's tty class and checks which entries
// win_list_ports turns into /dev paths, in what order and with what debug output. Each test starts
// from an empty root that tty() and typicalMachine() fill before the call. The last test leaves
// the fake tree and holds the list against the machine's real one.
class SerialDeviceList : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, which afterwards
        // holds the directory's name.
        std::string pattern = (fs::temp_directory_path() / "ttyclassXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Lines left in the shared mailbox by an earlier test would upset the checks on its
        // emptiness and size.
        bus::drain(mailbox::log);
    }
    void TearDown() override {
        fs::remove_all(root);
        bus::set_debug_enabled(false);
    }

    // A tty class entry; `device` gives it a backing device, `uart_type` the
    // serial core's type attribute.
    void tty(const std::string& name, bool device, const char* uart_type = nullptr) {
        fs::create_directories(root / name);
        if (device) fs::create_directories(root / name / "device");
        // Without a type no file is written, which differs from "0": the ttyUSB entries have none
        // and are still listed.
        if (uart_type) std::ofstream(root / name / "type") << uart_type << "\n";
    }

    void typicalMachine() {
        tty("console", false);
        tty("ptmx", false);
        tty("tty", false);
        tty("tty0", false);
        tty("tty12", false);
        tty("ttyS0", true, "4");    // a 16550A
        tty("ttyS1", true, "0");    // a slot the kernel found no UART behind
        tty("ttyS2", true, "0");
        tty("ttyS10", true, "4");
        tty("ttyUSB10", true);
        tty("ttyUSB2", true);
        tty("ttyUSB0", true);
        tty("ttyACM0", true);
        tty("ttyAMA0", true, "95");  // an on-board UART of another make
    }

    fs::path root;
};

TEST_F(SerialDeviceList, ListsRealDevicesSortedByNameThenNumber) {
    typicalMachine();
    // Seven of the fourteen entries remain: five have no device and two have type 0. Plain text
    // order would put ttyUSB10 before ttyUSB2.
    EXPECT_THAT(win_list_ports(root),
                ElementsAre("/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS10",
                            "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"));
}

TEST_F(SerialDeviceList, NoDevicesGiveAnEmptyList) {
    EXPECT_THAT(win_list_ports(root), IsEmpty());
    tty("tty0", false);
    tty("ttyS0", true, "0");
    // A type that is no number counts as no UART.
    tty("ttyS1", true, "garbage");
    EXPECT_THAT(win_list_ports(root), IsEmpty());
    EXPECT_THAT(win_list_ports(root / "missing"), IsEmpty());
}

TEST_F(SerialDeviceList, PostsOneDebugLinePerDeviceOnlyWhileDebugIsOn) {
    typicalMachine();
    win_list_ports(root);
    EXPECT_TRUE(mailbox::log.empty());

    bus::set_debug_enabled(true);
    const auto ports = win_list_ports(root);
    ASSERT_EQ(mailbox::log.size(), ports.size());
    std::string line;
    mailbox::log.get(line);
    EXPECT_THAT(line, ::testing::MatchesRegex(
                          "\\[[0-9:.]+\\] \\[DEBUG\\] vector<__cxx11::basic_string<char> > "
                          "win_list_ports\\(\\):[0-9]+ found device at /dev/ttyACM0\n"));
}

TEST_F(SerialDeviceList, TheMachinesOwnListComesFromItsTtyClassWithoutItsTerminals) {
    const fs::path real = "/sys/class/tty";
    ASSERT_TRUE(fs::is_directory(real));
    const auto ports = win_list_ports();
    EXPECT_EQ(ports, win_list_ports(real));
    // Every Linux machine has these entries, none backed by a device.
    for (const char* name : {"console", "ptmx", "tty", "tty0"}) {
        if (fs::exists(real / name)) EXPECT_THAT(ports, Not(Contains("/dev/" + std::string(name))));
    }
    for (const auto& port : ports) {
        // Fatal, because substr(5) below relies on the five characters of "/dev/" being there.
        ASSERT_EQ(port.rfind("/dev/", 0), 0u) << port;
        EXPECT_TRUE(fs::exists(real / port.substr(5) / "device")) << port;
    }
}

}  // namespace
