#pragma once
// The reader thread's loop of the serial radio drivers: one byte at a time
// while the port is open, asleep while it is closed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "radio/serial_port.h"

namespace drivers {

// Runs until `running` is cleared. Each read holds `port_lock`, which the
// driver takes to open, close or swap the port, and is still held while
// `on_byte(byte)` takes the byte read or `on_error(e)` a read that threw;
// `wake` ends the sleep of a closed port early.
template <class OnByte, class OnError>
void read_port_bytes(serial::Serial& port, std::mutex& port_lock, std::condition_variable& wake,
                     const std::atomic<bool>& running, const std::atomic<bool>& port_open,
                     OnByte&& on_byte, OnError&& on_error) {
    while (running) {
        std::unique_lock<std::mutex> hold(port_lock);
        if (!running) break;
        if (!port_open) {
            wake.wait_for(hold, std::chrono::milliseconds(100), [&] { return port_open || !running; });
            continue;
        }
        uint8_t byte = 0;
        std::size_t got = 0;
        try {
            got = port.read(&byte, 1);
        } catch (const std::exception& e) {
            on_error(e);
            continue;
        }
        if (got == 1) on_byte(byte);
    }
}

}  // namespace drivers
