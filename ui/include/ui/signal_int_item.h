#pragma once
// The waterfall display: a scrolling spectrogram of the receive audio from
// 0 to 4000 Hz, one new row at the top per 1024 samples, with white marks
// over the tones of the calls heard, their decoded text, a call-detect
// marker and the receive level for the signal meter.
//
// QML creates the item ("SignalInt" in com.tevok.signalint 1.0); it lives
// in the GUI thread and owns its worker, which drains `rawdatamsg_ui` from
// construction to destruction. The worker hands each spectrum (2048
// powers, a new array the item releases) to `processed` as a queued call.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>
#include <memory>

#include "ui/signal_display_math.h"

class SignalIntItem;

// Worker of the waterfall: audio blocks in, spectra and levels out.
class SignalIntSPThread : public QThread {
    Q_OBJECT
public:
    SignalIntSPThread();
    ~SignalIntSPThread() override;

    // Stops the loop, wakes it on its queue and waits for it; the
    // destructor does the same.
    void shut_down();

    void set_owner(SignalIntItem* owner) { owner_ = owner; }
    bool spectrum_enabled() const { return enabled_; }
    void set_spectrum_enabled(bool on) { enabled_ = on; }
    // Queue entries taken so far (tests wait on it).
    long entries_taken() const { return entries_taken_; }
    // Called by whoever takes an array from `processed`, before reading it:
    // the array crosses threads through Qt's event queue, whose locking
    // ThreadSanitizer does not see; this pairs with the worker's count.
    void take_handover() const { (void)handed_over_.load(std::memory_order_acquire); }

signals:
    // A new array of 2048 bin powers; the receiver releases it.
    void processed(const float* bins);

protected:
    void run() override;

private:
    void take_entry(const std::string& entry);
    void spectrum_step();

    struct analysis;
    std::unique_ptr<analysis> analysis_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> enabled_{true};
    std::atomic<long> entries_taken_{0};
    std::atomic<long> handed_over_{0};   // arrays emitted, counted after they are filled
    SignalIntItem* owner_ = nullptr;
};

class SignalIntItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)
    Q_PROPERTY(float minFrequency READ minFrequency NOTIFY minFrequencyChanged)
    Q_PROPERTY(float maxFrequency READ maxFrequency NOTIFY maxFrequencyChanged)
    Q_PROPERTY(float sensitivity READ sensitivity WRITE setSensitivity NOTIFY sensitivityChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY enableChanged)
    Q_PROPERTY(bool annotate READ annotate WRITE setAnnotate)
    Q_PROPERTY(bool paletteColor READ paletteColor WRITE setPaletteColor NOTIFY paletteColorChanged)
public:
    explicit SignalIntItem(QQuickItem* parent = nullptr);
    ~SignalIntItem() override;

    bool isStarted() const { return true; }
    float minFrequency() const { return 0.0f; }
    float maxFrequency() const { return 4000.0f; }
    float sensitivity() const { return static_cast<float>(sensitivity_); }
    void setSensitivity(float value);
    bool isEnabled() const { return worker_.spectrum_enabled(); }
    void setIsEnabled(bool on);
    bool annotate() const { return annotate_; }
    void setAnnotate(bool on) { annotate_ = on; }
    bool paletteColor() const { return palette_color_; }
    void setPaletteColor(bool colour);

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    // A black picture of the current size; shown at the next repaint.
    Q_INVOKABLE void clear();

    void paint(QPainter* painter) override;

    // What the tests and the benchmark look at.
    const QImage& image() const { return image_; }
    const QVector<QColor>& palette() const { return palette_; }
    const signal_display::annotation_counters& counters() const { return counters_; }
    const QStringList& selcall_texts() const { return selcall_texts_; }
    const QStringList& ale_texts() const { return ale_texts_; }
    SignalIntSPThread& worker() { return worker_; }

signals:
    void isStartedChanged();
    void minFrequencyChanged();
    void maxFrequencyChanged();
    void sensitivityChanged();
    void paletteColorChanged();
    void enableChanged();
    // Receive level in dB, emitted from the worker thread.
    void rxdBuVUpdate(float dBm);

public slots:
    void scMessageReceived(const QString& event);
    void aleMessageReceived(const QString& event, bool toMe);
    void callDetect();
    void txAbort();
    void sizeChanged();
    // Draws one row from 2048 bin powers and releases them.
    void processed(const float* bins);

private:
    void updatePalette();
    QColor column_colour(int column, int width, double hz_per_column, const float* bins);
    void annotate_row(QImage& row_image, double hz_per_column);

    QImage image_;
    QVector<QColor> palette_;
    int bin_scale_ = signal_display::fft_size;
    double sensitivity_ = 0.6;
    signal_display::annotation_counters counters_;
    bool annotate_ = false;
    bool display_enabled_ = false;
    bool palette_color_ = false;
    // While the item is being destroyed, spectra still queued are only
    // released.
    bool closing_ = false;
    QStringList selcall_texts_;
    QStringList ale_texts_;
    SignalIntSPThread worker_;
};
