/*
 * Imitates radio hardware with raw float files: one thread reads a receive file per channel and
 * hands blocks to that channel's dataif, the other pulls samples from channel 0's dataif and
 * appends them to one transmit file. Both threads make a pass, wait in pause_pass, and end once
 * closeDriver lowers running_. A pass holds lock_ throughout, so a dataif must not call back into
 * a driver method that takes it. Several settings calls just log or report success, while
 * frequencies are range-checked and stored per channel.
 */
#include "audio/example_radio_driver.h"

#include <chrono>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "audio/dataif.h"
#include "bus/console.h"

// transmit_loop flushes the block as soon as it holds block_samples, so this one reservation
// covers its largest size.
ExampleRadioDriver::ExampleRadioDriver() { tx_block_.reserve(block_samples); }

ExampleRadioDriver::~ExampleRadioDriver() {
    // The loops use the files below, so both threads must be joined before any of them is closed.
    closeDriver();
    for (auto& [number, channel] : channels_)
        if (channel.rx_file) std::fclose(channel.rx_file);
    if (tx_file_) std::fclose(tx_file_);
}

int ExampleRadioDriver::openDriver(std::map<std::string, std::string>&) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (running_) return 0;
        // Raised before the threads start: pause_pass reads it after the first pass, and a loop
        // that found it false would end there.
        running_ = true;
    }
    try {
        rx_thread_ = std::thread(&ExampleRadioDriver::receive_loop, this);
        tx_thread_ = std::thread(&ExampleRadioDriver::transmit_loop, this);
    } catch (const std::system_error& e) {
        bus::console_err() << "example driver: cannot start its threads: " << e.what();
        // If the second thread failed to start, the first is already running and has to be joined.
        // The guard above is gone by now, which closeDriver needs.
        closeDriver();
        return -1;
    }
    return 0;
}

int ExampleRadioDriver::closeDriver() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Changed under the mutex that pause_pass waits with, so a loop cannot test the old value,
        // miss the notify and sleep out its pause.
        running_ = false;
    }
    wake_.notify_all();
    // Joined without holding lock_, since each loop needs it to finish its pass. The joinable
    // tests let a repeated close, such as the destructor's, go through.
    if (rx_thread_.joinable()) rx_thread_.join();
    if (tx_thread_.joinable()) tx_thread_.join();
    return 0;
}

int ExampleRadioDriver::addChannel(dataif* samples, uint32_t channel) {
    const std::string rx_name = "example_driver_test_rx_chan" + std::to_string(channel) + ".raw";
    // Opened before anything is changed, so a missing file leaves an existing channel as it was.
    std::FILE* rx = std::fopen(rx_name.c_str(), "rb");
    if (!rx) {
        bus::console_err() << "cannot open " << rx_name << ": " << std::strerror(errno);
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The first channel added opens the transmit file in append mode; it then stays open until the
    // destructor.
    if (!tx_file_) {
        tx_file_ = std::fopen("example_driver_test_tx_chan0.raw", "ab");
        if (!tx_file_) {
            bus::console_err() << "cannot open example_driver_test_tx_chan0.raw: "
                               << std::strerror(errno);
            std::fclose(rx);
            return -1;
        }
    }
    // Adding a channel again reuses its entry: the old receive file is closed, the new one plays
    // from its start, and frequencies stored earlier stay.
    channel_state& state = channels_[channel];
    if (state.rx_file) std::fclose(state.rx_file);
    state.samples = samples;
    state.rx_file = rx;
    state.rx_name = rx_name;
    return 0;
}

int ExampleRadioDriver::removeChannel(uint32_t channel) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = channels_.find(channel);
    // Only the dataif pointer is dropped. The entry keeps its file and frequencies, and both loops
    // pass over it; an unknown channel is not an error.
    if (it != channels_.end()) it->second.samples = nullptr;
    return 0;
}

bool ExampleRadioDriver::pause_pass() {
    // The pace of the example hardware: real time.
    std::unique_lock<std::mutex> lock(lock_);
    // The predicate cuts the wait short on closing and ignores spurious wakeups.
    wake_.wait_for(lock, std::chrono::milliseconds(pass_ms), [this] { return !running_; });
    return running_;
}

void ExampleRadioDriver::receive_loop() {
    float block[block_samples];
    do {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& [number, channel] : channels_) {
            if (!channel.samples || !channel.rx_file) continue;
            const std::size_t wanted = sizeof block;
            // Counting in bytes gives the exact shortfall. If the file ends 8 bytes before the
            // block does, those 8 bytes become zeros and the next pass reads from the file's
            // start.
            const std::size_t got = std::fread(block, 1, wanted, channel.rx_file);
            if (got < wanted) {
                bus::console_out() << "reset stream to beginning for " << channel.rx_name;
                std::rewind(channel.rx_file);
                bus::console_out()
                    << "filling the remaining " << wanted - got << " bytes with zero";
                std::memset(reinterpret_cast<char*>(block) + got, 0, wanted - got);
            }
            channel.samples->put_source_samples(block, channel.frequency, block_samples);
        }
    } while (pause_pass());
}

// Runs with lock_ held by transmit_loop. The block is emptied even after a failed write, so those
// samples are dropped and not retried.
void ExampleRadioDriver::flush_tx_block() {
    if (tx_block_.empty()) return;
    if (tx_file_) {
        if (std::fwrite(tx_block_.data(), sizeof(float), tx_block_.size(), tx_file_) !=
            tx_block_.size())
            bus::console_err() << "example driver: transmit file write failed";
        std::fflush(tx_file_);
    }
    tx_block_.clear();
}

void ExampleRadioDriver::transmit_loop() {
    do {
        // The whole pass under the lock: once removeChannel has returned,
        // the channel's dataif is not touched again.
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = channels_.find(0);
        dataif* samples = it == channels_.end() ? nullptr : it->second.samples;
        // In a do-while, continue jumps to the pause_pass test. Leaving the body releases the
        // guard first, so pause_pass can take lock_ itself.
        if (!samples) continue;
        float sample = 0.0f;
        bool eom = false;
        // A pass takes no more than fills the block. If the source runs dry first, the partial
        // block is kept: with 100 samples left over, the next pass takes at most block_samples -
        // 100.
        while (samples->get_sink_sample(&sample, &eom)) {
            tx_block_.push_back(sample);
            if (eom) {
                // The message has been taken: it is on the air.
                flush_tx_block();
                samples->set_underrun();
                break;
            }
            if (tx_block_.size() == block_samples) {
                flush_tx_block();
                break;
            }
        }
    } while (pause_pass());
}

int ExampleRadioDriver::setPttOn(PttControlType type, uint32_t channel) {
    bus::console_out() << "example driver: PTT on (method " << type << ", channel " << channel
                       << ")";
    return 0;
}

int ExampleRadioDriver::setPttOff(PttControlType type, uint32_t channel) {
    bus::console_out() << "example driver: PTT off (method " << type << ", channel " << channel
                       << ")";
    return 0;
}

int ExampleRadioDriver::setModeData(uint32_t) { return 0; }

int ExampleRadioDriver::setModeVoice(uint32_t) { return 0; }

int ExampleRadioDriver::setMode(const std::string& mode, uint32_t channel) {
    bus::console_out() << "example driver: mode " << mode << " (channel " << channel << ")";
    return 0;
}

int ExampleRadioDriver::setVfoMode(uint32_t) { return 0; }

int ExampleRadioDriver::setMemMode(uint32_t) { return 0; }

// The member pointer selects the receive or the transmit frequency, so both setters share one
// range check.
int ExampleRadioDriver::store_frequency(double hertz, double channel_state::*member,
                                        uint32_t channel) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    // Exactly 1 MHz is refused, exactly 30 MHz accepted.
    if (!(hertz > 1'000'000.0 && hertz <= 30'000'000.0)) {
        bus::console_err() << "Requested frequency is out of range for this hardware";
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Creates the entry if the channel has not been added yet, so a frequency may be set before
    // addChannel.
    channels_[channel].*member = hertz;
    return 0;
}

int ExampleRadioDriver::setFrequency(double hertz, uint32_t channel) {
    return store_frequency(hertz, &channel_state::frequency, channel);
}

int ExampleRadioDriver::setTxFrequency(double hertz, uint32_t channel) {
    return store_frequency(hertz, &channel_state::tx_frequency, channel);
}

int ExampleRadioDriver::setAgc(const std::string& agc, uint32_t) {
    // These are the names getCapAgc reports; the two lists must stay in step.
    if (agc == "AGC-F" || agc == "AGC-S") return 0;
    bus::console_err() << "unknown AGC speed " << agc;
    return -1;
}

int ExampleRadioDriver::setVolume(float, uint32_t) { return 0; }

int ExampleRadioDriver::setVfoSplit(bool, uint32_t) { return 0; }

int ExampleRadioDriver::setSquelch(const std::string&, uint32_t) { return 0; }

int ExampleRadioDriver::setHwScan(bool, uint32_t) { return 0; }

void ExampleRadioDriver::getCapModes(std::string& out) { out = "USB,LSB,FM"; }

void ExampleRadioDriver::getCapAgc(std::string& out) { out = "AGC-F,AGC-S"; }

bool ExampleRadioDriver::getCapVolumeCtrl() { return false; }

int ExampleRadioDriver::changeRadio(const std::string&, int) { return 0; }
