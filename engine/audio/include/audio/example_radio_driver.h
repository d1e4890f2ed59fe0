#pragma once
// ExampleRadioDriver: a RadioDriver that stands in for a software-defined
// receiver, with raw sample files in place of the hardware. A starting point
// for a driver that carries its own samples; nothing in the engine selects
// it.
//
// addChannel(samples, n) attaches the channel's dataif (an sdr_audioif) and
// opens "example_driver_test_rx_chan<n>.raw" for reading and
// "example_driver_test_tx_chan0.raw" for appending, both in the working
// directory; the files hold native 32-bit float samples. openDriver starts
// two threads:
//   - receive: every 21 ms, 1024 samples per channel from its file into its
//     dataif, tagged with the channel's frequency; at the end of the file
//     the rest of the block is zeros and the file starts over;
//   - transmit: takes the samples of channel 0's dataif, appends them to the
//     transmit file in blocks of 1024 (the block that ends a message at
//     once, reporting the transmission played out), then pauses 21 ms.
// closeDriver stops and joins both. Frequencies above 1 MHz up to 30 MHz,
// AGC "AGC-F" and "AGC-S"; PTT and mode requests are only printed.
//
// Threads: the RadioDriver operations run on the radio controller's thread;
// the channel table is shared with the two worker threads under a lock.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/radio_driver.h"

class ExampleRadioDriver : public RadioDriver {
public:
    static constexpr std::size_t block_samples = 1024;
    static constexpr int pass_ms = 21;

    ExampleRadioDriver();
    ~ExampleRadioDriver() override;

    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    int openDriver(std::map<std::string, std::string>& args) override;
    int closeDriver() override;
    int setModeData(uint32_t channel) override;
    int setModeVoice(uint32_t channel) override;
    int setMode(const std::string& mode, uint32_t channel) override;
    int setVfoMode(uint32_t channel) override;
    int setMemMode(uint32_t channel) override;
    int setFrequency(double hertz, uint32_t channel) override;
    int setTxFrequency(double hertz, uint32_t channel) override;
    int setAgc(const std::string& agc, uint32_t channel) override;
    int setVolume(float level, uint32_t channel) override;
    int setVfoSplit(bool on, uint32_t channel) override;
    int setSquelch(const std::string& state, uint32_t channel) override;
    int setHwScan(bool on, uint32_t channel) override;
    void getCapModes(std::string& out) override;
    void getCapAgc(std::string& out) override;
    bool getCapVolumeCtrl() override;
    int changeRadio(const std::string& name, int civ) override;
    int addChannel(dataif* samples, uint32_t channel) override;
    int removeChannel(uint32_t channel) override;

private:
    struct channel_state {
        dataif* samples = nullptr;
        std::FILE* rx_file = nullptr;
        std::string rx_name;
        double frequency = 0.0;
        double tx_frequency = 0.0;
    };

    // Above 1 MHz up to 30 MHz, else -1 with a line on standard error.
    int store_frequency(double hertz, double channel_state::*member, uint32_t channel);
    void receive_loop();
    void transmit_loop();
    // Waits one pass; false once the driver is closing.
    bool pause_pass();
    // Appends the collected transmit samples to the transmit file; the
    // caller holds lock_.
    void flush_tx_block();

    std::mutex lock_;
    std::condition_variable wake_;
    bool running_ = false;
    std::map<uint32_t, channel_state> channels_;
    std::FILE* tx_file_ = nullptr;
    std::vector<float> tx_block_;
    std::thread rx_thread_;
    std::thread tx_thread_;
};
