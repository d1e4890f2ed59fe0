/*
 * Turns raw samples into a scrolling spectrum picture with marks and text for selcall and ALE
 * messages. The worker thread drains rawdatamsg_ui, fills a buffer of fft_size samples, transforms
 * it and emits an array of bin powers; the item's slot takes ownership of that array, moves the
 * picture down one pixel and colours a new top row. Message slots only store text and start
 * counters, which later rows act on as they count down. So the timing of annotations is measured
 * in rows, not in seconds.
 */
#include "ui/signal_int_item.h"

#include <complex>
// liquid.h picks std::complex when <complex> comes first.
#include <liquid/liquid.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFont>
#include <QPainter>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "bus/fft_planner.h"
#include "bus/registry.h"
#include "queue_worker.h"
#include "rawdatamsg.pb.h"

using namespace signal_display;

namespace {

// Samples waiting beyond this after a filled buffer are thrown away: the
// display would never catch up with them.
constexpr std::size_t max_waiting_samples = 1048576;

}  // namespace

// Working data of the worker thread. The plan is tied to the addresses of fft_in and fft_out, so
// this struct must stay in place for as long as the plan exists.
struct SignalIntSPThread::analysis {
    std::deque<float> samples;
    std::array<std::complex<float>, fft_size> buffer{};
    // Index in buffer where the next sample goes; it stays below fft_size between samples.
    int position = 0;
    std::array<float, fft_size> window{};
    std::array<std::complex<float>, fft_size> fft_in{};
    std::array<std::complex<float>, fft_size> fft_out{};
    fftplan plan = nullptr;
};

SignalIntSPThread::SignalIntSPThread() : analysis_(std::make_unique<analysis>()) {
    // A Hann window: 0 at n = 0, 0.5 at a quarter of the length and 1 in the middle. It fades the
    // buffer ends to reduce leakage between bins.
    for (int n = 0; n < fft_size; ++n)
        analysis_->window[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * n / fft_size)));
    // Plans are created and destroyed under the shared planner lock; executing one in
    // spectrum_step does not take it.
    std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
    analysis_->plan = fft_create_plan(fft_size, analysis_->fft_in.data(), analysis_->fft_out.data(),
                                      LIQUID_FFT_FORWARD, 0);
}

SignalIntSPThread::~SignalIntSPThread() {
    // The thread must have ended before the plan is destroyed. If the item has already shut it
    // down, the wait succeeds at once and the second call does no harm.
    shut_down();
    std::lock_guard<std::mutex> planning(bus::fft_planner_lock());
    fft_destroy_plan(analysis_->plan);
}

void SignalIntSPThread::shut_down() {
    stop_ = true;
    ui_queue::stop_worker(*this, mailbox::rawdatamsg_ui, ended_);
}

void SignalIntSPThread::run() {
    ui_queue::drain(mailbox::rawdatamsg_ui, stop_, ended_, [this](const std::string& entry) {
        take_entry(entry);
        ++entries_taken_;
    });
}

void SignalIntSPThread::take_entry(const std::string& entry) {
    // A block that does not parse is used as far as it parsed.
    RawDataMsg msg;
    msg.ParseFromString(entry);
    const std::string& bytes = msg.samples();
    analysis& a = *analysis_;
    const std::size_t count = bytes.size() / sizeof(float);
    for (std::size_t n = 0; n < count; ++n) {
        float x;
        // Copied byte by byte because the string's data need not be aligned for float.
        std::memcpy(&x, bytes.data() + n * sizeof(float), sizeof(float));
        a.samples.push_back(x);
    }
    // Testing stop_ for each sample lets shutdown interrupt a long backlog.
    while (!a.samples.empty() && !stop_) {
        const float x = a.samples.front();
        a.samples.pop_front();
        // The factor 10 goes into both the spectrum and the level, so changing it shifts the
        // colours and the reading together.
        a.buffer[a.position++] = {10.0f * x, 0.0f};
        if (a.position < fft_size) continue;
        a.position = 0;
        // While disabled only the spectrum is skipped and the level is still reported. The
        // position then stays at 0, so successive buffers do not overlap.
        if (enabled_) spectrum_step();
        if (a.samples.size() > max_waiting_samples) {
            qDebug() << "********* WARNING BUFFER GREW TO: " << a.samples.size() << " DUMPED!";
            a.samples.clear();
        }
        const float level = buffer_level(a.buffer.data(), a.buffer.size());
        // Emitted from the worker thread on the owner's behalf, so the owner must outlive the
        // loop; its destructor therefore stops the worker first.
        if (owner_) emit owner_->rxdBuVUpdate(level);
    }
}

// Works on a full buffer and leaves it partly filled for the next spectrum. The array of bins
// belongs to the receiver once it is emitted.
void SignalIntSPThread::spectrum_step() {
    analysis& a = *analysis_;
    for (int n = 0; n < fft_size; ++n) a.fft_in[n] = a.buffer[n] * a.window[n];
    fft_execute(a.plan);
    auto* bins = new float[spectrum_bins];
    // The constant part of the signal is suppressed, so an offset in the samples does not light up
    // the left edge.
    bins[0] = 0.0f;
    for (int k = 1; k < spectrum_bins; ++k) {
        const float re = a.fft_out[k].real();
        const float im = a.fft_out[k].imag();
        bins[k] = re * re + im * im;
    }
    // Counted before the emit, so the slot's take_handover cannot run ahead of the count.
    handed_over_.fetch_add(1, std::memory_order_release);
    emit processed(bins);
    // Keeps the newest fft_size - hop samples at the front, so the next spectrum needs only hop
    // new ones. With a size of 8 and a hop of 2, samples 2 to 7 move to 0 to 5 and writing resumes
    // at 6. The ranges can overlap, hence memmove.
    std::memmove(a.buffer.data(), a.buffer.data() + hop, sizeof(a.buffer[0]) * (fft_size - hop));
    a.position = fft_size - hop;
}

SignalIntItem::SignalIntItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &QQuickItem::widthChanged, this, &SignalIntItem::sizeChanged);
    connect(this, &QQuickItem::heightChanged, this, &SignalIntItem::sizeChanged);
    connect(&worker_, SIGNAL(processed(const float*)), this, SLOT(processed(const float*)));
    // The connection and the owner are in place before the thread starts; a spectrum emitted
    // without a receiver would never be freed.
    worker_.set_owner(this);
    worker_.start(QThread::LowPriority);
    setVisible(true);
    setFlag(QQuickItem::ItemHasContents, true);
    image_ = QImage(static_cast<int>(width()), static_cast<int>(height()), QImage::Format_ARGB32);
    image_.fill(Qt::black);
    updatePalette();
}

SignalIntItem::~SignalIntItem() {
    selcall_texts_.clear();
    ale_texts_.clear();
    worker_.shut_down();
    // The posted calls have to run here: QObject's destructor discards pending events, and the
    // arrays they carry would be lost. With closing_ set, processed frees its array and returns.
    closing_ = true;
    // Spectra the worker sent before it stopped are released, not drawn.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SignalIntItem::setSensitivity(float value) {
    sensitivity_ = value;
    emit sensitivityChanged();
}

void SignalIntItem::setIsEnabled(bool on) {
    worker_.set_spectrum_enabled(on);
    display_enabled_ = on;
    emit enableChanged();
}

void SignalIntItem::setPaletteColor(bool colour) {
    palette_color_ = colour;
    updatePalette();
    emit paletteColorChanged();
}

bool SignalIntItem::start() {
    emit isStartedChanged();
    return true;
}

void SignalIntItem::stop() { emit isStartedChanged(); }

void SignalIntItem::clear() {
    image_ = QImage(static_cast<int>(width()), static_cast<int>(height()), QImage::Format_ARGB32);
    image_.fill(Qt::black);
}

void SignalIntItem::paint(QPainter* painter) {
    painter->drawImage(QRect(0, 0, static_cast<int>(width()), static_cast<int>(height())), image_);
}

// A newer message replaces one still waiting to be drawn. The count of 5 marks the next five rows,
// and the text follows once selcall_text has run down.
void SignalIntItem::scMessageReceived(const QString& event) {
    if (!annotate_ || !display_enabled_) return;
    selcall_texts_.clear();
    selcall_texts_.append(event);
    counters_.selcall_marks = 5;
}

void SignalIntItem::aleMessageReceived(const QString& event, bool) {
    if (!annotate_ || !display_enabled_) return;
    ale_texts_.clear();
    ale_texts_.append(event);
    counters_.ale_marks = 5;
    // A decoded message ends the detection countdown, so callDetect can start a new one at once.
    counters_.call_detect = 0;
}

void SignalIntItem::callDetect() {
    // The count also acts as a lockout: further detections are ignored until 500 rows have passed
    // or an ALE message resets it.
    if (annotate_ && counters_.call_detect == 0) counters_.call_detect = 500;
}

void SignalIntItem::txAbort() { qDebug() << "SignalIntItem: Got TX ABORT"; }

void SignalIntItem::sizeChanged() {
    QImage resized(static_cast<int>(width()), static_cast<int>(height()), QImage::Format_ARGB32);
    resized.fill(Qt::black);
    if (!image_.isNull() && !resized.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(resized.rect(), image_);
    }
    image_ = resized;
    update();
}

// Colours are applied when a row is made, so rows already in the picture keep the old palette.
void SignalIntItem::updatePalette() {
    struct stop {
        double at;
        int r, g, b;
    };
    static constexpr stop colour[] = {{0.0, 0, 0, 0},     {0.2, 0, 80, 255},  {0.4, 0, 255, 255},
                                      {0.6, 255, 240, 0}, {0.8, 255, 0, 0},   {1.0, 255, 255, 255}};
    static constexpr stop grey[] = {{0.0, 0, 0, 0},       {0.2, 51, 51, 51},  {0.4, 102, 102, 102},
                                    {0.6, 153, 153, 153}, {0.8, 204, 204, 204}, {1.0, 255, 255, 255}};
    const stop* stops = palette_color_ ? colour : grey;
    // Entry k is the gradient from x = 0 to x = 500 at the centre of pixel
    // k, linear in RGB between neighbouring stops.
    palette_.resize(palette_size);
    for (int k = 0; k < palette_size; ++k) {
        const double at = (k + 0.5) / palette_size;
        // The search stops at s = 4 so that s + 1 stays within the six stops.
        int s = 0;
        while (s < 4 && at > stops[s + 1].at) ++s;
        // A position of 0.1 in the colour table lies halfway between the first two stops, so t =
        // 0.5 gives RGB 0, 40, 128.
        const double t = (at - stops[s].at) / (stops[s + 1].at - stops[s].at);
        auto mix = [t](int from, int to) { return static_cast<int>(std::lround(from + t * (to - from))); };
        palette_[k] = QColor(mix(stops[s].r, stops[s + 1].r), mix(stops[s].g, stops[s + 1].g),
                             mix(stops[s].b, stops[s + 1].b));
    }
    update();
}

// Besides choosing the colour, a marked column restarts the text counter of its kind. The
// countdown thus runs from the last marked row, not from the arrival of the message.
QColor SignalIntItem::column_colour(int column, int width, double hz_per_column, const float* bins) {
    switch (mark_of_column(column * hz_per_column, counters_.selcall_marks, counters_.ale_marks)) {
    case column_mark::selcall:
        counters_.selcall_text = 50;
        return palette_.last();
    case column_mark::ale:
        counters_.ale_text = 50;
        return palette_.last();
    case column_mark::none:
        break;
    }
    const int bin = column_bin(column, width, bin_scale_);
    // Widths beyond 4096 columns would read past the spectrum.
    const float power = bin < spectrum_bins ? bins[bin] : 0.0f;
    return palette_[colour_index(power, sensitivity_)];
}

namespace {

void draw_centred(QPainter& painter, int x, int y, const QString& text) {
    painter.drawText(x - painter.fontMetrics().horizontalAdvance(text) / 2, y, text);
}

QFont annotation_font(int points) {
    QFont font(QStringLiteral("monospace"), points, 75);
    font.setItalic(false);
    return font;
}

}  // namespace

// Draws into the whole picture, not just the top row, so the text scrolls down with it afterwards
// and needs drawing only once.
void SignalIntItem::annotate_row(QImage& row_image, double hz_per_column) {
    QPainter painter(&row_image);
    // The last marked row leaves the counter at 49, so it reads 1 on the 49th row after that. By
    // then the marks have moved down 49 pixels and the text at height 45 fits above them.
    if (counters_.selcall_text == 1 && !selcall_texts_.isEmpty()) {
        const QString text = selcall_texts_.takeFirst();
        painter.setFont(annotation_font(9));
        // 1785 Hz is the middle of the selcall range from 1660 to 1910 Hz; at 5 Hz per column the
        // text is centred on column 357.
        const int x = static_cast<int>(1785.0 / hz_per_column);
        const int x0 = x - painter.fontMetrics().horizontalAdvance(text) / 2;
        // A black copy one pixel to the side keeps the white text readable on bright rows.
        painter.setPen(Qt::black);
        painter.drawText(x0 + 1, 44, text);
        painter.setPen(Qt::white);
        painter.drawText(x0, 45, text);
    }
    // 1625 Hz is the middle of the ALE range from 660 to 2590 Hz.
    const int ale_x = static_cast<int>(1625.0 / hz_per_column);
    if (counters_.ale_text == 1 && !ale_texts_.isEmpty()) {
        const QString text = ale_texts_.takeFirst();
        painter.setFont(annotation_font(9));
        const int x0 = ale_x - painter.fontMetrics().horizontalAdvance(text) / 2;
        painter.setPen(Qt::black);
        painter.drawText(x0 + 1, 45, text);
        painter.setPen(Qt::white);
        painter.drawText(x0, 44, text);
        painter.setFont(annotation_font(20));
        draw_centred(painter, ale_x / 2 - 55, 57, QString(QChar(0x25C9)));
    }
    // Counting from 500, this is the fourteenth row after a detection, so the symbol is drawn once
    // per countdown.
    if (counters_.call_detect == 487) {
        painter.setPen(Qt::white);
        painter.setFont(annotation_font(20));
        draw_centred(painter, ale_x / 2 - 55, 20, QString(QChar(0x25B6)));
    }
}

void SignalIntItem::processed(const float* bins) {
    // Ownership is taken before the early returns, so the array is freed on those paths too.
    std::unique_ptr<const float[]> owned(bins);
    worker_.take_handover();
    if (closing_) return;
    const int w = static_cast<int>(width());
    const int h = static_cast<int>(height());
    QImage next(w, h, QImage::Format_ARGB32);
    if (next.isNull() || w <= 0 || h <= 0) return;
    const double hz_per_column = max_frequency / w;
    if (!image_.isNull()) {
        QPainter painter(&next);
        // Shifted down by one row, so the oldest row falls off the bottom. Row 0 is left unset
        // here and is filled completely by the loop below.
        painter.drawImage(QRect(0, 1, w, h), image_);
    } else {
        next.fill(Qt::black);
    }
    auto* top = reinterpret_cast<QRgb*>(next.scanLine(0));
    for (int i = 0; i < w; ++i) top[i] = column_colour(i, w, hz_per_column, bins).rgb();
    // Must follow the colouring, which can restart the text counters, and precede step_counters.
    annotate_row(next, hz_per_column);
    image_ = next;
    update();
    // Stepped last, so a count of 5 is seen as 5, 4, 3, 2, 1 and marks exactly five rows.
    step_counters(counters_);
}
