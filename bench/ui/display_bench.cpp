// The waterfall's costs: the worker's time per second of 8 kHz audio
// (transform, level and queue), and the GUI thread's time to draw one row
// of a 1920 × 600 item.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus/registry.h"
#include "messagetype.pb.h"
#include "rawdatamsg.pb.h"
#include "ui/signal_int_item.h"

// Times the two halves of the waterfall apart, each in its own scope with its own item. The first
// posts serialized audio blocks to a mailbox and waits until the worker's count of entries taken
// reaches the number posted. The second bypasses the mailbox and worker and calls the item
// directly with made-up spectra.
int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    constexpr int seconds = 60;
    constexpr int block = 368;
    std::vector<std::string> blocks;
    // The last block is posted whole: 480000 samples need 1305 blocks of 368, or 480240 samples.
    // Counting n from start keeps the sine's phase continuous across blocks.
    for (int start = 0; start < seconds * 8000; start += block) {
        std::vector<float> samples(block);
        for (int n = 0; n < block; ++n)
            samples[n] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 1500.0 * (start + n) / 8000.0));
        RawDataMsg msg;
        msg.set_type(RAW_SOURCE_DATA);
        msg.set_samples(std::string(reinterpret_cast<const char*>(samples.data()), block * sizeof(float)));
        blocks.push_back(msg.SerializeAsString());
    }

    {
        SignalIntItem item;
        item.setSize(QSizeF(1920, 600));
        // Spectra are counted and released here, not drawn.
        QObject::disconnect(&item.worker(), nullptr, &item, nullptr);
        long spectra = 0;
        QObject receiver;
        QObject::connect(&item.worker(), &SignalIntSPThread::processed, &receiver,
                         [&spectra](const float* bins) {
                             ++spectra;
                             // With the item disconnected, this handler is the one that must free
                             // each array.
                             delete[] bins;
                         });
        QElapsedTimer timer;
        timer.start();
        long posted = 0;
        for (const auto& b : blocks) {
            while (mailbox::rawdatamsg_ui.size() > 500) QThread::usleep(100);
            mailbox::rawdatamsg_ui.post(b);
            ++posted;
        }
        while (item.worker().entries_taken() < posted) QThread::usleep(100);
        // Read before processEvents, so handlers queued to this thread are not timed.
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        std::printf("worker: %.3f ms per second of audio (%ld spectra from %d s)\n", ms / seconds,
                    spectra, seconds);
    }

    {
        SignalIntItem item;
        item.setSize(QSizeF(1920, 600));
        item.setIsEnabled(true);
        item.setAnnotate(true);
        constexpr int rows = 300;
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rows; ++r) {
            // Rows 0, 60, 120, 180 and 240 bring a message, so its cost is spread over the mean.
            if (r % 60 == 0) item.aleMessageReceived(QStringLiteral("[TO] TEST [TIS] BENCH"), false);
            auto* bins = new float[signal_display::spectrum_bins];
            // Varies by bin and row: bin 1 gives 919 * 1e4 in row 0 and 920 * 1e4 in row 1.
            for (int k = 0; k < signal_display::spectrum_bins; ++k) bins[k] = static_cast<float>((k * 7919 + r) % 1000) * 1e4f;
            item.processed(bins);
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("drawing: %.3f ms per row of a 1920 x 600 item (%d rows)\n", ms / rows, rows);
    }
    return 0;
}
