// The receive thread and the transmit-monitor thread.

#include <vector>

#include "audio/dataif.h"
#include "bus/clock.h"
#include "messagetype.pb.h"
#include "modem/modem.h"
#include "rawdatamsg.pb.h"

namespace ulmar {

namespace {

constexpr int block_samples = 1440;             // 30 ms at 48 kHz
constexpr int32_t tx_monitor_period_us = 46000;
constexpr std::size_t tx_monitor_samples = 368;  // 46 ms at 8 kHz

}  // namespace

void modem::decoder_work() {
    if (!dataif_) return;
    std::vector<float> samples(block_samples);
    std::vector<double> tags(block_samples);
    while (running_) {
        int count = block_samples;
        bool muted = false;
        dataif_->read(samples.data(), tags.data(), &count, &muted);
        if (count < 0) break;
    }
}

void modem::tx_monitor_work() {
    tx_monitor_timer_.start(tx_monitor_period_us);
    std::vector<float> samples(tx_monitor_samples);
    while (running_) {
        const int64_t left_us = tx_monitor_timer_.remaining();
        if (left_us > 0) {
            std::unique_lock<std::mutex> lock(wake_lock_);
            if (!running_) break;
            bus::clock().wait_until(wake_, lock, bus::now() + std::chrono::microseconds(left_us));
            continue;
        }
        tx_monitor_timer_.advance();
        std::size_t n = tx_monitor_samples;
        tx_monitor_pop(samples.data(), n);
        if (n == 0) {
            tx_monitor_empty_ = true;
            continue;
        }
        tx_monitor_empty_ = false;
        RawDataMsg msg;
        msg.set_type(RAW_SINK_DATA);
        msg.set_samples(samples.data(), n * sizeof(float));
        post_rawdatamsg(msg);
    }
}

}  // namespace ulmar
