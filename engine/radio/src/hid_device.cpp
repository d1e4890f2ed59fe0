/*
 * Puts the HIDAPI C library behind the Library and Device interfaces, so callers handle neither
 * raw handles nor the linked enumeration list. Calls go through library(), which returns the
 * implementation installed by setLibrary, or the HIDAPI one while none is installed. A device from
 * openPath owns its handle and closes it on destruction.
 */
#include "radio/hid_device.h"

#include <hidapi.h>

#include <atomic>

namespace hid {
namespace {

std::wstring wide_or_empty(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

class HidapiDevice : public Device {
public:
    explicit HidapiDevice(hid_device* handle) : handle_(handle) {}
    ~HidapiDevice() override { hid_close(handle_); }
    // Two copies would both pass the same handle to hid_close.
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    int write(const unsigned char* data, std::size_t length) override {
        return hid_write(handle_, data, length);
    }

private:
    hid_device* handle_;
};

class Hidapi : public Library {
public:
    int init() override { return hid_init(); }
    int exit() override { return hid_exit(); }

    std::vector<DeviceInfo> enumerate(unsigned short vendorId, unsigned short productId) override {
        std::vector<DeviceInfo> out;
        hid_device_info* list = hid_enumerate(vendorId, productId);
        for (const hid_device_info* d = list; d; d = d->next) {
            DeviceInfo info;
            info.path = d->path ? d->path : "";
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.serialNumber = wide_or_empty(d->serial_number);
            info.releaseNumber = d->release_number;
            info.manufacturer = wide_or_empty(d->manufacturer_string);
            info.product = wide_or_empty(d->product_string);
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            info.interfaceNumber = d->interface_number;
            info.busType = static_cast<unsigned int>(d->bus_type);
            out.push_back(std::move(info));
        }
        // Frees the nodes and their strings together, which is why the loop copies each text
        // instead of keeping pointers.
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<Device> openPath(const std::string& path) override {
        hid_device* handle = hid_open_path(path.c_str());
        // A null handle must not reach HidapiDevice, whose destructor closes it unconditionally.
        if (!handle) return nullptr;
        return std::make_unique<HidapiDevice>(handle);
    }
};

Hidapi hidapi_library;
std::atomic<Library*> installed{nullptr};

}  // namespace

Library& library() {
    Library* lib = installed.load();
    return lib ? *lib : hidapi_library;
}

// The pointer is not owned: it must outlive its use, and null brings back the HIDAPI
// implementation.
void setLibrary(Library* lib) { installed.store(lib); }

}  // namespace hid
