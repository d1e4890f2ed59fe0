#pragma once
// The seam through which the engine reaches USB HID devices (hidapi).
//
// Only the auxiliary PTT device uses it: it lists the C-Media devices,
// opens one by its path and writes GPIO output reports to it. The default
// library is hidapi with its hidraw backend; tests install a fake with
// hid::ScopedLibrary and look at every report byte for byte:
//
//   FakeHid fake;                       // a hid::Library of the test
//   hid::ScopedLibrary use{fake};
//   ... PttControl keys and releases ...
//
// Calls come from the radio controller's run thread; the installed library
// is process-wide. Install a fake before the objects under test are built.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hid {

// One entry of an enumeration, copied out of hidapi's list. Text members
// that the device does not report are empty.
struct DeviceInfo {
    std::string path;
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    std::wstring serialNumber;
    unsigned short releaseNumber = 0;
    std::wstring manufacturer;
    std::wstring product;
    unsigned short usagePage = 0;
    unsigned short usage = 0;
    int interfaceNumber = -1;
    unsigned int busType = 0;
};

// An open device. Destroying it closes it.
class Device {
public:
    virtual ~Device() = default;
    // One output report; data[0] is the report number. The count written,
    // or -1 on failure.
    virtual int write(const unsigned char* data, std::size_t length) = 0;
};

class Library {
public:
    virtual ~Library() = default;
    // 0 on success.
    virtual int init() = 0;
    virtual int exit() = 0;
    // The devices of `vendorId` (product 0: any product), in the order the
    // system lists them.
    virtual std::vector<DeviceInfo> enumerate(unsigned short vendorId,
                                              unsigned short productId) = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<Device> openPath(const std::string& path) = 0;
};

// The installed library (never null).
Library& library();
// Installs `lib`; nullptr restores hidapi.
void setLibrary(Library* lib);

// Installs a library for the lifetime of the guard.
class ScopedLibrary {
public:
    explicit ScopedLibrary(Library& lib) { setLibrary(&lib); }
    ~ScopedLibrary() { setLibrary(nullptr); }
    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;
};

}  // namespace hid
