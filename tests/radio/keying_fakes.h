#pragma once
// Stand-ins for the keying tests: a USB HID library in place of hidapi, a
// line driver whose changes can be made to fail, and the engine's log lines
// as the tests read them.

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bus/registry.h"
#include "radio/hid_device.h"
#include "radio/serial_lines.h"
#include "radio/serial_port.h"

namespace radio_test {

// A USB HID library standing in for hidapi: a fixed list of devices, paths
// that open, and a journal of what was done to them, each output report
// written as its bytes in hex ("write /dev/hidraw2: 00 00 04 04 00").
class FakeHid : public hid::Library {
public:
    // Set before use.
    std::vector<hid::DeviceInfo> devices;
    std::set<std::string> openable;
    int initResult = 0;
    std::atomic<int> writeResult{5};  // what every write returns

    std::vector<std::string> journal() {
        std::lock_guard<std::mutex> g(lock_);
        return journal_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock_);
        journal_.clear();
    }
    // The last output report a device took (written while writeResult was
    // not negative), as the journal writes it; empty before any.
    std::string lastTaken() {
        std::lock_guard<std::mutex> g(lock_);
        return lastTaken_;
    }

    int init() override {
        note("init");
        return initResult;
    }
    int exit() override {
        note("exit");
        return 0;
    }
    std::vector<hid::DeviceInfo> enumerate(unsigned short vendor, unsigned short product) override {
        char text[40];
        std::snprintf(text, sizeof text, "enumerate %04hx %04hx", vendor, product);
        note(text);
        return devices;
    }
    std::unique_ptr<hid::Device> openPath(const std::string& path) override {
        note("open " + path);
        std::lock_guard<std::mutex> g(lock_);
        if (!openable.count(path)) return nullptr;
        return std::make_unique<Device>(*this, path, plugs_[path]);
    }

    // The device at `path` is unplugged: the handles open on it fail every
    // write from now on, and it cannot be opened until plugged in again.
    void unplug(const std::string& path) {
        std::lock_guard<std::mutex> g(lock_);
        openable.erase(path);
        ++plugs_[path];
    }
    void plug(const std::string& path) {
        std::lock_guard<std::mutex> g(lock_);
        openable.insert(path);
    }

private:
    class Device : public hid::Device {
    public:
        Device(FakeHid& hid, std::string path, int plug)
            : hid_(hid), path_(std::move(path)), plug_(plug) {}
        ~Device() override { hid_.note("close " + path_); }
        int write(const unsigned char* data, std::size_t length) override {
            std::string text = "write " + path_ + ":";
            for (std::size_t i = 0; i < length; ++i) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02x", data[i]);
                text += byte;
            }
            hid_.note(text);
            const int result = hid_.plugged(path_, plug_) ? hid_.writeResult.load() : -1;
            if (result >= 0) hid_.take(text);
            return result;
        }

    private:
        FakeHid& hid_;
        std::string path_;
        const int plug_;  // how often the device had been unplugged when opened
    };

    bool plugged(const std::string& path, int plug) {
        std::lock_guard<std::mutex> g(lock_);
        return plugs_[path] == plug;
    }

    void note(const std::string& what) {
        std::lock_guard<std::mutex> g(lock_);
        journal_.push_back(what);
    }
    void take(const std::string& report) {
        std::lock_guard<std::mutex> g(lock_);
        lastTaken_ = report;
    }

    std::mutex lock_;
    std::vector<std::string> journal_;
    std::string lastTaken_;
    std::map<std::string, int> plugs_;
};

// Records like the recorder; once armed, every line change fails as a
// vanished device would make it fail.
class FailingLines : public serial::LineRecorder {
public:
    std::atomic<bool> armed{false};
    void setLine(const std::string& port, int fd, serial::ControlLine line, bool level) override {
        if (armed) throw serial::IOException(__FILE__, __LINE__, "line change failed");
        serial::LineRecorder::setLine(port, fd, line, level);
    }
};

// The engine's log lines: taken from the log mailbox as they come, searched
// for a piece of text.
class LogLines {
public:
    // Whether any line so far holds `piece`.
    bool has(const std::string& piece) {
        collect();
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(piece) != std::string::npos; });
    }
    // How many lines so far hold `piece`.
    size_t count(const std::string& piece) {
        collect();
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& l) { return l.find(piece) != std::string::npos; });
    }
    // Every line so far, for failure messages.
    std::string text() {
        collect();
        std::string all;
        for (const auto& l : lines_) all += l;
        return all;
    }
    void clear() {
        collect();
        lines_.clear();
    }

private:
    void collect() {
        while (!mailbox::log.empty()) {
            std::string line;
            mailbox::log.get(line);
            lines_.push_back(std::move(line));
        }
    }

    std::vector<std::string> lines_;
};

}  // namespace radio_test
