#pragma once
// The constellation display: the received symbol points of the 110A data
// modem as in-phase against quadrature, each block of points replacing the
// picture before it.
//
// QML creates the item ("Constellation" in com.tevok.constellation 1.0);
// it lives in the GUI thread and owns its worker, which drains
// `constelldatamsg_ui` from construction to destruction and hands each
// block (I0, Q0, I1, Q1 ... in a new array the item releases) to
// `processed` as a queued call.

#include <QImage>
#include <QQuickPaintedItem>
#include <QThread>
#include <atomic>
#include <string>

class ConstellationItem;

class ConstellSPThread : public QThread {
    Q_OBJECT
public:
    ConstellSPThread() = default;
    ~ConstellSPThread() override { shut_down(); }

    // Stops the loop, wakes it on its queue and waits for it; the
    // destructor does the same.
    void shut_down();

    void set_owner(ConstellationItem* owner) { owner_ = owner; }
    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }
    // Queue entries taken so far, dropped ones included (tests wait on it).
    long entries_taken() const { return entries_taken_; }
    // Called by whoever takes an array from `processed`, before reading it:
    // the array crosses threads through Qt's event queue, whose locking
    // ThreadSanitizer does not see; this pairs with the worker's count.
    void take_handover() const { (void)handed_over_.load(std::memory_order_acquire); }

signals:
    // A new array of data_len floats (twice the points); the receiver
    // releases it.
    void processed(const float* data, int data_len);

protected:
    void run() override;

private:
    void take_entry(const std::string& entry);

    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> enabled_{true};
    std::atomic<long> entries_taken_{0};
    std::atomic<long> handed_over_{0};   // arrays emitted, counted after they are filled
    ConstellationItem* owner_ = nullptr;
};

class ConstellationItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY enableChanged)
    Q_PROPERTY(bool annotate READ annotate WRITE setAnnotate)
public:
    explicit ConstellationItem(QQuickItem* parent = nullptr);
    ~ConstellationItem() override;

    bool isStarted() const { return true; }
    bool isEnabled() const { return worker_.enabled(); }
    void setIsEnabled(bool on);
    bool annotate() const { return annotate_; }
    void setAnnotate(bool on) { annotate_ = on; }

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void clear();

    void paint(QPainter* painter) override;

    // What the tests look at.
    const QImage& image() const { return image_; }
    ConstellSPThread& worker() { return worker_; }

signals:
    void isStartedChanged();
    void paletteColorChanged();
    void enableChanged();

public slots:
    void sizeChanged();
    void processed(const float* data, int data_len);

private:
    QImage image_;
    bool annotate_ = false;
    bool display_enabled_ = false;
    bool closing_ = false;
    ConstellSPThread worker_;
};
