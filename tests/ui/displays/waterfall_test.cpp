// The waterfall: its worker (spectra and levels from the audio blocks on
// its queue), the colour and column arithmetic, and the rows, marks and
// counters the item draws.

#include <QSignalSpy>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <mutex>
#include <random>

#include "display_fixture.h"
#include "ui/signal_int_item.h"

using namespace display_test;
using signal_display::colour_index;

namespace {

// Qt's debug lines, for the texts the item writes.
std::mutex messages_lock;
// Guarded by messages_lock, since Qt calls the handler on whichever thread logs, the worker's
// included. Nothing clears the list, so it holds the lines of every test that installed the
// handler.
QStringList messages;
void record_message(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> hold(messages_lock);
    messages.append(text);
}
// Returns a copy made under the lock, so the caller can inspect it while other threads go on
// logging.
QStringList recorded() {
    std::lock_guard<std::mutex> hold(messages_lock);
    return messages;
}

// The rate is 8000 samples a second, so 1000 Hz takes 8 samples a cycle and 4096 samples hold
// exactly 512 cycles.
std::vector<float> sine(std::size_t count, double hz, double amplitude) {
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / 8000.0));
    return out;
}

// Takes the worker's spectra and the item's levels in place of the item's
// own drawing.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        drain(mailbox::rawdatamsg_ui);
        item_ = std::make_unique<SignalIntItem>();
        // The null signal cuts every connection from worker to item, so no spectrum is drawn or
        // freed by the item. The lambda below takes over both duties: it calls take_handover and
        // deletes the array after copying it.
        QObject::disconnect(&item_->worker(), nullptr, item_.get(), nullptr);
        QObject::connect(
            &item_->worker(), &SignalIntSPThread::processed, &receiver_,
            [this](const float* bins) {
                item_->worker().take_handover();
                spectra_.emplace_back(bins, bins + signal_display::spectrum_bins);
                delete[] bins;
            },
            Qt::QueuedConnection);
        // Levels are taken from the item's own signal, which the disconnect above leaves working.
        // Both connections are queued to receiver_, so the two vectors are only touched on the
        // test's thread.
        QObject::connect(
            item_.get(), &SignalIntItem::rxdBuVUpdate, &receiver_,
            [this](float level) { levels_.push_back(level); }, Qt::QueuedConnection);
    }
    void TearDown() override {
        item_.reset();
        drain(mailbox::rawdatamsg_ui);
        // Null restores Qt's default handler, even for a test that an ASSERT ended early.
        qInstallMessageHandler(nullptr);
    }

    // Posts the samples and waits until the worker took every block.
    void feed(const std::vector<float>& samples) {
        // The target is the old count plus the blocks posted, rounded up: 4095 samples make 11
        // full blocks of 368 and one of 47, so 12. Taken does not mean delivered, so the tests
        // wait separately for the spectra or levels they expect.
        const long before = item_->worker().entries_taken();
        post_audio(samples);
        const long expected = before + static_cast<long>(blocks_of(samples.size()));
        ASSERT_TRUE(process_until([&] { return item_->worker().entries_taken() >= expected; }));
    }

    std::unique_ptr<SignalIntItem> item_;
    QObject receiver_;
    std::vector<std::vector<float>> spectra_;
    std::vector<float> levels_;
};

TEST_F(WorkerTest, FirstSpectrumAfter4096SamplesThenOnePer1024) {
    feed(std::vector<float>(4095, 0.1f));
    EXPECT_TRUE(spectra_.empty());
    EXPECT_TRUE(levels_.empty());
    // This brings the total to 7168 samples, which completes windows at 4096, 5120, 6144 and 7168,
    // hence four spectra.
    feed(std::vector<float>(1 + 3 * 1024, 0.1f));
    ASSERT_TRUE(process_until([&] { return spectra_.size() >= 4 && levels_.size() >= 4; }));
    EXPECT_EQ(spectra_.size(), 4u);
    EXPECT_EQ(levels_.size(), 4u);
    // A constant input has its energy at bin 0, so a zero there shows that the worker clears that
    // bin.
    for (const auto& s : spectra_) EXPECT_EQ(s[0], 0.0f);
}

TEST_F(WorkerTest, SineSpectrumMatchesDirectTransformOfWindowedBuffer) {
    const auto samples = sine(4096, 1000.0, 0.5);
    feed(samples);
    ASSERT_TRUE(process_until([&] { return spectra_.size() == 1; }));
    const auto& s = spectra_[0];
    // A bin is 8000 / 4096 Hz wide, so 1000 Hz falls exactly on bin 512.
    EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), 512);
    // With a whole number of cycles under this window, only the peak and its two neighbours hold
    // energy. The other bins are rounding noise, which a relative tolerance could not compare.
    for (int k = 511; k <= 513; ++k) {
        std::complex<double> sum;
        for (int n = 0; n < 4096; ++n) {
            // The reference spells out the worker's scaling: samples times 10, a Hann window with
            // period 4096, and the squared magnitude. At the peak that is about 5120², or 26
            // million.
            const double w = 0.5 * (1.0 - std::cos(2.0 * M_PI * n / 4096.0));
            sum += 10.0 * samples[n] * w * std::polar(1.0, -2.0 * M_PI * k * n / 4096.0);
        }
        EXPECT_NEAR(s[k], std::norm(sum), 1e-3 * std::norm(sum)) << "bin " << k;
    }
}

TEST_F(WorkerTest, LevelOfSineWithAndWithoutSpectrum) {
    // The level is the RMS in decibels less 67. A sine of amplitude 0.5 has an RMS of 0.354, or
    // -9.03 dB, so -76.03 is expected.
    const float expected = static_cast<float>(20.0 * std::log10(0.5 / std::sqrt(2.0)) - 67.0);
    // One full window and one step of 1024 give two levels, and leave 3072 samples in the buffer
    // for the disabled part.
    feed(sine(4096 + 1024, 1000.0, 0.5));
    ASSERT_TRUE(process_until([&] { return levels_.size() == 2; }));
    for (float level : levels_) EXPECT_NEAR(level, expected, 0.01);

    item_->setIsEnabled(false);
    // Both lists are emptied so that the counts below cover only what arrives while the display is
    // off.
    spectra_.clear();
    levels_.clear();
    // Disabled, the buffer starts over from where the spectrum step left
    // it: 1024 more samples fill it, then one level per 4096.
    feed(sine(1024 + 2 * 4096, 1000.0, 0.5));
    ASSERT_TRUE(process_until([&] { return levels_.size() == 3; }));
    EXPECT_TRUE(spectra_.empty());
    for (float level : levels_) EXPECT_NEAR(level, expected, 0.01);
    EXPECT_FALSE(item_->isEnabled());
}

TEST_F(WorkerTest, OversizedBlockIsDumpedAfterOneSpectrum) {
    qInstallMessageHandler(record_message);
    // A single entry carries all the samples, so the worker meets the whole excess at once rather
    // than in steps it could keep up with.
    mailbox::rawdatamsg_ui.post(raw_block(RAW_SOURCE_DATA, float_bytes(std::vector<float>(1100000, 0.01f))));
    ASSERT_TRUE(process_until([&] { return item_->worker().entries_taken() == 1; }));
    EXPECT_EQ(spectra_.size(), 1u);
    EXPECT_EQ(levels_.size(), 1u);
    const QStringList lines = recorded();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("********* WARNING BUFFER GREW TO: ")) << lines[0].toStdString();
    // The number reported is what remains after the one spectrum: 1100000 - 4096 = 1095904
    // samples.
    EXPECT_TRUE(lines[0].contains(QString::number(1100000 - 4096))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" DUMPED!")) << lines[0].toStdString();
}

TEST_F(WorkerTest, HostileEntriesNeverCrashAndRemaindersAreDropped) {
    // 4095 samples and three stray bytes, then one sample and three.
    mailbox::rawdatamsg_ui.post(raw_block(RAW_SOURCE_DATA, std::string(4095 * 4 + 3, '\0')));
    mailbox::rawdatamsg_ui.post(raw_block(RAW_SOURCE_DATA, std::string(7, '\0')));
    ASSERT_TRUE(process_until([&] { return item_->worker().entries_taken() == 2; }));
    // 4095 samples alone are one short of a window, so this spectrum appears only if the second
    // entry, 7 bytes long, adds its one whole sample.
    ASSERT_TRUE(process_until([&] { return spectra_.size() == 1; }));

    // The fixed seed gives the same bytes on every run. Lengths run from 0 to 599, so empty
    // entries occur as well.
    std::mt19937 random(78);
    for (int n = 0; n < 3000; ++n) {
        std::string junk(random() % 600, '\0');
        for (char& c : junk) c = static_cast<char>(random());
        mailbox::rawdatamsg_ui.post(junk);
        if (n % 500 == 0) {
            ASSERT_TRUE(process_until([&] { return mailbox::rawdatamsg_ui.size() < 100; }));
        }
    }
    // The two entries above and 3000 random ones: each counts as taken, whether or not it could be
    // read.
    ASSERT_TRUE(process_until([&] { return item_->worker().entries_taken() == 3002; }));
}

// The index is 100 · log10(power) · sensitivity, so each factor of ten moves 60 entries at 0.6. An
// exponent of 8.33 gives 499.8, cut to 499, the last of 500 palette entries. Zero, negative, NaN
// and tiny powers go to 0, and infinity to 499.
TEST(WaterfallArithmetic, ColourIndexAtSensitivity06) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float power;
        int index;
    } cases[] = {{1.0f, 0}, {10.0f, 60}, {std::pow(10.0f, 8.33f), 499}, {0.0f, 0},
                 {nan, 0},  {inf, 499},  {1e-30f, 0},                    {-1.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(colour_index(c.power, 0.6), c.index) << c.power;
}

// The bin is column · 2048 / width, rounded down, as 4000 Hz cover 2048 bins: 799 · 2048 / 800 =
// 2045.4 gives 2045. At 800 columns a step is 2.56 bins, so some bins are not read by any column.
TEST(WaterfallArithmetic, ColumnsReadBinsAcrossFourKilohertz) {
    EXPECT_EQ(signal_display::column_bin(400, 800), 1024);
    EXPECT_EQ(signal_display::column_bin(0, 800), 0);
    EXPECT_EQ(signal_display::column_bin(799, 800), 2045);
    EXPECT_EQ(signal_display::column_bin(200, 400), 1024);
    EXPECT_EQ(signal_display::column_bin(1919, 1920), 2046);
}

TEST(WaterfallArithmetic, CountersStepDownToZero) {
    // The values are in the order of the fields, and the zero in third place checks that a
    // finished counter does not go negative.
    signal_display::annotation_counters c{5, 1, 0, 50, 487};
    signal_display::step_counters(c);
    EXPECT_EQ(c.selcall_marks, 4);
    EXPECT_EQ(c.ale_marks, 0);
    EXPECT_EQ(c.selcall_text, 0);
    EXPECT_EQ(c.ale_text, 49);
    EXPECT_EQ(c.call_detect, 486);
}

// The item 800 × 100, drawn row by row from the test.
class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        item_ = std::make_unique<SignalIntItem>();
        // 800 columns across 4000 Hz make 5 Hz a column, which marked() relies on.
        item_->setSize(QSizeF(800, 100));
        // The last palette entry is both the colour of the strongest signal and that of the marks,
        // so one value serves to find either.
        white_ = item_->palette().last().rgb();
    }

    // Hands one spectrum straight to the item, without worker or queue, so the row is drawn on
    // return. The trailing parentheses zero the array, and the item takes it over. Bin 1024 is
    // 2000 Hz, column 400 of 800.
    void row(float bin_1024 = 0.0f) {
        auto* bins = new float[signal_display::spectrum_bins]();
        bins[1024] = bin_1024;
        item_->processed(bins);
    }
    void rows(int count) {
        for (int n = 0; n < count; ++n) row();
    }
    QRgb pixel(int x, int y) const { return item_->image().pixel(x, y); }
    // Valid only at a width of 800: 1710 Hz is column 342. After a resize, pixels have to be read
    // by column instead.
    bool marked(double hz, int y) const { return pixel(static_cast<int>(hz / 5.0), y) == white_; }
    // Anything drawn but the black of empty spectra.
    bool anything_drawn() const {
        const QImage& image = item_->image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y)) > 0)
                    return true;
        return false;
    }
    void enable_annotations() {
        item_->setIsEnabled(true);
        item_->setAnnotate(true);
    }

    std::unique_ptr<SignalIntItem> item_;
    QRgb white_ = 0;
};

TEST_F(DrawingTest, ColumnReadsItsBinAndResizeKeepsThePicture) {
    // A power of 1e9 would give index 540 and is limited to 499, white. Columns 399 and 401 read
    // bins 1021 and 1026, so they stay black.
    row(1e9f);
    EXPECT_EQ(pixel(400, 0), white_);
    EXPECT_EQ(pixel(399, 0), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(401, 0), qRgb(0, 0, 0));
    row();
    EXPECT_EQ(pixel(400, 1), white_) << "the row moved down";

    item_->setSize(QSizeF(400, 100));
    ASSERT_EQ(item_->image().width(), 400);
    bool kept = false;
    // Halving the width puts old column 400 at the border of 199 and 200, so a trace in either one
    // counts.
    for (int x = 199; x <= 200; ++x) kept = kept || pixel(x, 1) != qRgb(0, 0, 0);
    EXPECT_TRUE(kept) << "the picture is scaled, not lost";
    row(1e9f);
    EXPECT_EQ(pixel(200, 0), white_) << "column 200 of 400 is 2000 Hz";
    enable_annotations();
    item_->scMessageReceived(QStringLiteral("x"));
    row();
    EXPECT_EQ(pixel(171, 0), white_) << "1710 Hz at 10 Hz a column";
    EXPECT_EQ(pixel(165, 0), qRgb(0, 0, 0)) << "1650 Hz";
}

TEST_F(DrawingTest, SelectiveCallMarksFiveRowsThirdSolid) {
    enable_annotations();
    item_->scMessageReceived(QStringLiteral("call 1234"));
    // Five rows carry marks and the sixth shows that they stop.
    rows(6);
    // The first row drawn after the event is now row 5.
    for (int drawn = 1; drawn <= 6; ++drawn) {
        // Each new row goes in at y = 0 and pushes the others down, so the first of six rows ends
        // at y = 5.
        const int y = 6 - drawn;
        const bool marks = drawn <= 5;
        EXPECT_EQ(marked(1710, y), marks) << drawn;
        EXPECT_EQ(marked(1860, y), marks) << drawn;
        // 1785 Hz lies midway between the two marked bands, so it is white only in the row where
        // the mark runs through.
        EXPECT_EQ(marked(1785, y), drawn == 3) << drawn;
        EXPECT_EQ(marked(1660, y), marks) << drawn;
        EXPECT_EQ(marked(1910, y), marks) << drawn;
        EXPECT_FALSE(marked(1655, y)) << drawn;
        EXPECT_FALSE(marked(1915, y)) << drawn;
    }
}

TEST_F(DrawingTest, AleMarksEightBandsAndTextFollows49RowsLater) {
    enable_annotations();
    item_->aleMessageReceived(QStringLiteral("[TO] 1234 [TIS] 5678"), false);
    rows(5);
    for (int drawn = 1; drawn <= 5; ++drawn) {
        const int y = 5 - drawn;
        // Eight tones from 750 to 2500 Hz, each marked out to 90 Hz on either side.
        for (int tone = 750; tone <= 2500; tone += 250) {
            EXPECT_TRUE(marked(tone - 90, y)) << tone;
            EXPECT_TRUE(marked(tone + 90, y)) << tone;
        }
        // 875 Hz is midway between the first two tones, outside both bands (840 and 910 Hz are
        // their edges), so only the solid third row reaches it.
        EXPECT_EQ(marked(875, y), drawn == 3) << drawn;
        EXPECT_EQ(marked(660, y), true);
        EXPECT_FALSE(marked(655, y));
        EXPECT_FALSE(marked(2595, y));
    }
    // After 5 + 48 = 53 rows the text is still waiting with its counter at 1. The next row, the
    // 49th after the last marked one, draws it and removes it from the list.
    rows(48);
    EXPECT_EQ(item_->counters().ale_text, 1);
    EXPECT_EQ(item_->ale_texts().size(), 1);
    EXPECT_EQ(item_->counters().ale_marks, 0);
    rows(1);
    EXPECT_TRUE(item_->ale_texts().isEmpty()) << "the text was drawn";
    // The text and its mark land in the top rows, above the marked rows.
    bool drawn_on_top = false;
    // After 54 rows the marked ones lie at y = 49 to 53. Stopping at 47 keeps them out, so any
    // green found here comes from the text or its mark.
    for (int y = 20; y < 48; ++y)
        for (int x = 0; x < 800; ++x) drawn_on_top = drawn_on_top || qGreen(pixel(x, y)) > 0;
    EXPECT_TRUE(drawn_on_top);
}

TEST_F(DrawingTest, CallDetectMarkerOnFourteenthRow) {
    item_->setAnnotate(true);
    item_->callDetect();
    EXPECT_EQ(item_->counters().call_detect, 500);
    // The counter falls by one a row, 500 - 13 = 487, and the picture is still black; the marker
    // appears with the row that takes it to 486.
    rows(13);
    EXPECT_EQ(item_->counters().call_detect, 487);
    item_->callDetect();
    EXPECT_EQ(item_->counters().call_detect, 487) << "a pending marker is not restarted";
    EXPECT_FALSE(anything_drawn());
    rows(1);
    EXPECT_TRUE(anything_drawn());
    EXPECT_EQ(item_->counters().call_detect, 486);
}

TEST_F(DrawingTest, AleEventCancelsPendingCallDetect) {
    enable_annotations();
    item_->callDetect();
    rows(5);
    // Only five of the rows before the marker have passed, so it is still pending when the event
    // sets its counter to 0.
    item_->aleMessageReceived(QStringLiteral("x"), true);
    EXPECT_EQ(item_->counters().call_detect, 0);
}

TEST_F(DrawingTest, EventsNeedAnnotateAndDisplay) {
    const struct {
        bool annotate, enabled;
    } cases[] = {{false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        item_->setAnnotate(c.annotate);
        item_->setIsEnabled(c.enabled);
        item_->scMessageReceived(QStringLiteral("x"));
        item_->aleMessageReceived(QStringLiteral("y"), false);
        EXPECT_EQ(item_->counters().selcall_marks, 0);
        EXPECT_EQ(item_->counters().ale_marks, 0);
        EXPECT_TRUE(item_->selcall_texts().isEmpty());
        EXPECT_TRUE(item_->ale_texts().isEmpty());
        item_->callDetect();
        // Unlike the two message events, callDetect depends on annotate alone, so it starts its
        // counter even with the display disabled.
        EXPECT_EQ(item_->counters().call_detect, c.annotate ? 500 : 0);
        // The 500 rows run a started counter down to 0 before the next case, and with annotate off
        // the marker is not drawn on the way. The final check for a black picture depends on that.
        item_->setAnnotate(false);
        rows(500);
    }
    EXPECT_FALSE(anything_drawn());
}

TEST_F(DrawingTest, SecondSelectiveCallReplacesTheFirst) {
    enable_annotations();
    item_->scMessageReceived(QStringLiteral("first"));
    rows(2);
    // Two rows have already brought the mark counter to 3, so the 5 below shows a fresh start, not
    // a continuation.
    item_->scMessageReceived(QStringLiteral("second"));
    EXPECT_EQ(item_->selcall_texts(), QStringList{QStringLiteral("second")});
    EXPECT_EQ(item_->counters().selcall_marks, 5);
}

TEST_F(DrawingTest, ZeroWidthReleasesSpectraAndCountersStandStill) {
    enable_annotations();
    item_->scMessageReceived(QStringLiteral("x"));
    item_->callDetect();
    item_->setSize(QSizeF(0, 100));
    // Twenty rows would use up the five marks at any normal width. With no width the counters do
    // not move, so the marks are still due later.
    rows(20);
    EXPECT_EQ(item_->counters().selcall_marks, 5);
    EXPECT_EQ(item_->counters().call_detect, 500);
}

TEST(WaterfallItem, PalettesPropertiesAndTxAbort) {
    application();
    SignalIntItem item;
    for (bool colour : {true, false}) {
        item.setPaletteColor(colour);
        const auto& p = item.palette();
        ASSERT_EQ(p.size(), 500);
        // The ends are checked with a small margin, so either palette may start just off black and
        // end just short of white.
        EXPECT_LE(p[0].red() + p[0].green() + p[0].blue(), 2);
        EXPECT_GE(p[499].red(), 253);
        EXPECT_GE(p[499].green(), 253);
        EXPECT_GE(p[499].blue(), 253);
        if (!colour)
            for (int k = 1; k < 500; ++k) {
                EXPECT_GE(p[k].red(), p[k - 1].red()) << k;
                EXPECT_EQ(p[k].red(), p[k].green());
                EXPECT_EQ(p[k].red(), p[k].blue());
            }
    }
    QSignalSpy palette_changes(&item, &SignalIntItem::paletteColorChanged);
    // The loop above ended on false, so the first call changes the value and the second repeats
    // it. Both emit: the setter signals on every call.
    item.setPaletteColor(true);
    item.setPaletteColor(true);
    EXPECT_EQ(palette_changes.count(), 2);
    EXPECT_TRUE(item.property("isStarted").toBool());
    EXPECT_EQ(item.property("minFrequency").toFloat(), 0.0f);
    EXPECT_EQ(item.property("maxFrequency").toFloat(), 4000.0f);
    EXPECT_FLOAT_EQ(item.property("sensitivity").toFloat(), 0.6f);
    QSignalSpy started(&item, &SignalIntItem::isStartedChanged);
    bool result = false;
    // Called by name through the meta-object, which works only if start is invokable and returns
    // bool.
    QMetaObject::invokeMethod(&item, "start", Q_RETURN_ARG(bool, result));
    EXPECT_TRUE(result);
    EXPECT_EQ(started.count(), 1);
    // Writing the property has to reach the worker as well, which then stops making spectra.
    item.setProperty("isEnabled", false);
    EXPECT_FALSE(item.worker().spectrum_enabled());
    EXPECT_FALSE(item.property("isEnabled").toBool());

    qInstallMessageHandler(record_message);
    item.txAbort();
    qInstallMessageHandler(nullptr);
    // Looks for the line instead of counting, because the list may hold lines recorded by earlier
    // tests.
    EXPECT_TRUE(recorded().contains(QStringLiteral("SignalIntItem: Got TX ABORT")));
}

TEST(WaterfallItem, DestroyedWhileBlocksAreOnTheirWay) {
    application();
    drain(mailbox::rawdatamsg_ui);
    {
        SignalIntItem idle;
    }
    auto item = std::make_unique<SignalIntItem>();
    item->setSize(QSizeF(100, 50));
    // 20480 samples make 56 blocks, but the wait ends after 21. By then 7728 samples have passed,
    // enough for several spectra, and the item can be destroyed while blocks remain in the queue.
    post_audio(std::vector<float>(20 * 1024, 0.2f));
    ASSERT_TRUE(process_until([&] { return item->worker().entries_taken() > 20; }));
    // Spectra queued to the item and not yet drawn are released with it.
    item.reset();
    drain(mailbox::rawdatamsg_ui);
}

}  // namespace

namespace {

// Two waterfalls drain one queue (the log window's and the main one): the
// wake meant for the one being destroyed may be taken by the other.
TEST(WaterfallItem, TwoItemsOnOneQueueAreEachDestroyed) {
    application();
    // Which worker takes a wake depends on thread timing, so the round is repeated. Nothing is
    // checked: the test passes when every destructor returns, the first with the other item alive
    // and the second on its own.
    for (int n = 0; n < 20; ++n) {
        auto first = std::make_unique<SignalIntItem>();
        auto second = std::make_unique<SignalIntItem>();
        first.reset();
        second.reset();
    }
}

}  // namespace
