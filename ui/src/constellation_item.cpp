/*
 * Draws a constellation plot from blocks of interleaved float pairs. A low-priority worker thread
 * drains constelldatamsg_ui, copies the samples of an entry into a new array and emits it; the
 * item's slot takes ownership, draws a fresh image and swaps it in for paint. Teardown depends on
 * order: stop the worker, set closing_, then run the posted calls so that their arrays are freed.
 */
#include "ui/constellation_item.h"

#include <QCoreApplication>
#include <QPainter>
#include <cstring>
#include <iostream>
#include <memory>

#include "bus/registry.h"
#include "queue_worker.h"
#include "rawdatamsg.pb.h"
#include "ui/signal_display_math.h"

// stop_ has to be set first: stop_worker repeats its wake until the thread ends, and drain leaves
// its loop only when it sees the flag.
void ConstellSPThread::shut_down() {
    stop_ = true;
    ui_queue::stop_worker(*this, mailbox::constelldatamsg_ui, ended_);
}

void ConstellSPThread::run() {
    ui_queue::drain(mailbox::constelldatamsg_ui, stop_, ended_, [this](const std::string& entry) {
        // Taken and dropped while disabled, so no backlog builds up.
        if (enabled_) take_entry(entry);
        ++entries_taken_;
    });
}

void ConstellSPThread::take_entry(const std::string& entry) {
    // A block that does not parse is used as far as it parsed.
    RawDataMsg msg;
    msg.ParseFromString(entry);
    const std::string& bytes = msg.samples();
    // Only whole pairs count: 20 bytes give 20 / 8 = 2 points, and the last 4 bytes are dropped.
    const std::size_t points = bytes.size() / (2 * sizeof(float));
    auto* data = new float[2 * points];
    if (points > 0) std::memcpy(data, bytes.data(), 2 * points * sizeof(float));
    handed_over_.fetch_add(1, std::memory_order_release);
    emit processed(data, static_cast<int>(2 * points));
}

ConstellationItem::ConstellationItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &QQuickItem::widthChanged, this, &ConstellationItem::sizeChanged);
    connect(this, &QQuickItem::heightChanged, this, &ConstellationItem::sizeChanged);
    // Connected before the thread starts, because an array emitted without a receiver would never
    // be freed.
    connect(&worker_, SIGNAL(processed(const float*, int)), this, SLOT(processed(const float*, int)));
    worker_.set_owner(this);
    worker_.start(QThread::LowPriority);
    setVisible(true);
    setFlag(QQuickItem::ItemHasContents, true);
    image_ = QImage(static_cast<int>(width()), static_cast<int>(height()), QImage::Format_ARGB32);
    image_.fill(Qt::black);
    update();
}

ConstellationItem::~ConstellationItem() {
    worker_.shut_down();
    closing_ = true;
    // Blocks the worker sent before it stopped are released, not drawn.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ConstellationItem::setIsEnabled(bool on) {
    worker_.set_enabled(on);
    display_enabled_ = on;
    emit enableChanged();
}

bool ConstellationItem::start() {
    emit isStartedChanged();
    return true;
}

void ConstellationItem::stop() { emit isStartedChanged(); }

void ConstellationItem::clear() {
    std::cout << "constell clear!" << std::endl;
    image_ = QImage(static_cast<int>(width()), static_cast<int>(height()), QImage::Format_ARGB32);
    image_.fill(Qt::black);
}

void ConstellationItem::paint(QPainter* painter) { painter->drawImage(boundingRect(), image_); }

void ConstellationItem::sizeChanged() {
    std::cout << "constell size changed!" << std::endl;
    // A width or height of 0 gives a null image, which no painter can draw on, so the old picture
    // is then dropped instead of stretched.
    QImage resized(static_cast<int>(width()), static_cast<int>(height()), QImage::Format_ARGB32);
    resized.fill(Qt::transparent);
    if (!image_.isNull() && !resized.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(resized.rect(), image_);
    }
    image_ = resized;
    update();
}

void ConstellationItem::processed(const float* data, int data_len) {
    std::unique_ptr<const float[]> owned(data);
    worker_.take_handover();
    if (closing_) return;
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    QImage next(w, h, QImage::Format_ARGB32);
    if (next.isNull() || w <= 0 || h <= 0) return;
    next.fill(Qt::transparent);
    {
        QPainter painter(&next);
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i + 1 < data_len; i += 2) {
            const QPoint p = signal_display::constellation_pixel(data[i], data[i + 1], w, h);
            // Later points are more opaque: with data_len 8, i = 0, 2, 4, 6 gives alpha 0, 63,
            // 127, 191.
            painter.setPen(QPen(QColor(23, 249, 166, signal_display::constellation_alpha(i, data_len)), 1));
            // A stroked rectangle exceeds its size by the pen width, so a point covers 2 by 2
            // pixels.
            painter.drawRect(QRect(p.x(), p.y(), 1, 1));
        }
    }
    image_ = next;
    update();
}
