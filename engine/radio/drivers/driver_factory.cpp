#include "drivers/driver_factory.h"

#include <string>

#include "bus/log.h"
#include "drivers/flrig.h"
#include "drivers/serial_radio_driver.h"

namespace {

// Stands for a driver this build does not have.
class UnavailableDriver : public RadioDriver {
public:
    explicit UnavailableDriver(std::string name) : name_(std::move(name)) {}

    int openDriver(std::map<std::string, std::string>&) override {
        ULOG_ERROR(name_ << " driver is not available in this build");
        return -1;
    }
    int closeDriver() override { return 0; }
    // Takes the address (flrig: host and port) as the real driver would.
    int changeRadio(const std::string&, int) override { return 0; }

    int setPttOn(PttControlType, uint32_t) override { return -1; }
    int setPttOff(PttControlType, uint32_t) override { return -1; }
    int setModeData(uint32_t) override { return -1; }
    int setModeVoice(uint32_t) override { return -1; }
    int setMode(const std::string&, uint32_t) override { return -1; }
    int setVfoMode(uint32_t) override { return -1; }
    int setMemMode(uint32_t) override { return -1; }
    int setFrequency(double, uint32_t) override { return -1; }
    int setTxFrequency(double, uint32_t) override { return -1; }
    int setAgc(const std::string&, uint32_t) override { return -1; }
    int setVolume(float, uint32_t) override { return -1; }
    int setVfoSplit(bool, uint32_t) override { return -1; }
    int setSquelch(const std::string&, uint32_t) override { return -1; }
    int setHwScan(bool, uint32_t) override { return -1; }
    void getCapModes(std::string& out) override { out.clear(); }
    void getCapAgc(std::string& out) override { out.clear(); }
    bool getCapVolumeCtrl() override { return false; }

private:
    std::string name_;
};

}  // namespace

namespace radio {

std::unique_ptr<RadioDriver> make_radio_driver(RadioDriverKind kind) {
    switch (kind) {
    case RadioDriverKind::flrig:
        return std::make_unique<FlRig>();
    case RadioDriverKind::micom3:
        return std::make_unique<UnavailableDriver>("Micom3");
    case RadioDriverKind::serial:
        break;
    }
    return std::make_unique<SerialRadioDriver>();
}

}  // namespace radio
