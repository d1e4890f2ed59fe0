#pragma once
// The display items on a GUI application of the offscreen platform: blocks
// posted on their queues as the bridge posts them, and waits on the GUI
// thread's events with a generous bound.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bus/registry.h"
#include "messagetype.pb.h"
#include "rawdatamsg.pb.h"

namespace display_test {

inline QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "ui_display_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

inline std::string float_bytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

inline std::string raw_block(MessageType type, const std::string& payload) {
    RawDataMsg msg;
    msg.set_type(type);
    msg.set_samples(payload);
    return msg.SerializeAsString();
}

// Posts the samples on the waterfall's queue in blocks of `block` samples,
// as the modem sends them.
inline void post_audio(const std::vector<float>& samples, std::size_t block = 368) {
    for (std::size_t start = 0; start < samples.size(); start += block) {
        const std::size_t end = std::min(samples.size(), start + block);
        mailbox::rawdatamsg_ui.post(raw_block(
            RAW_SOURCE_DATA,
            float_bytes(std::vector<float>(samples.begin() + start, samples.begin() + end))));
    }
}

inline std::size_t blocks_of(std::size_t samples, std::size_t block = 368) {
    return (samples + block - 1) / block;
}

// Runs the GUI thread's events until `done` holds or 20 s pass.
inline bool process_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
    QCoreApplication::processEvents();
    return true;
}

inline void drain(mailbox::mailbox& box) {
    std::string entry;
    while (!box.empty()) box.get(entry);
}

}  // namespace display_test
