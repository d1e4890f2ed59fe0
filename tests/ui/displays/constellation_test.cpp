// The constellation: the pixel of each point, the blocks its worker takes
// from its queue, and the pictures the item draws.

#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "display_fixture.h"
#include "ui/constellation_item.h"
#include "ui/signal_display_math.h"

using namespace display_test;
using signal_display::constellation_pixel;

namespace {

// A point (i, q) lands at x = 80 + 40·i, y = 80 - 40·q on a picture of 160, so (1, 1) gives (120,
// 40). A coordinate beyond ±2 or NaN goes to 0, not to the nearest edge, while exactly 2 gives
// 160, one past the last pixel.
TEST(ConstellationArithmetic, PixelOfPoint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float i, q;
        QPoint pixel;
    } cases[] = {
        {0, 0, {80, 80}},        {2, -2, {160, 160}},    {3, 0, {0, 80}},
        {-3, 0, {0, 80}},        {0, 3, {80, 0}},        {1, 1, {120, 40}},
        {nan, 0, {0, 80}},       {0, nan, {80, 0}},      {1e30f, -1e30f, {0, 0}},
        {-1e30f, 1e30f, {0, 0}}, {inf, -inf, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(constellation_pixel(c.i, c.q, 160, 160), c.pixel) << c.i << ", " << c.q;
    // Opacity grows with a value's index in its block: 255·2/4 = 127.5 is cut to 127, and
    // 255·366/368 = 253.6 to 253. The first point is therefore fully transparent and even the last
    // stays below 255.
    EXPECT_EQ(signal_display::constellation_alpha(0, 2), 0);
    EXPECT_EQ(signal_display::constellation_alpha(2, 4), 127);
    EXPECT_EQ(signal_display::constellation_alpha(366, 368), 253);
}

class ConstellationTest : public ::testing::Test {
protected:
    // Leftover entries are removed before the item exists, because the tests compare its worker's
    // count with exact totals.
    void SetUp() override {
        application();
        drain(mailbox::constelldatamsg_ui);
        item_ = std::make_unique<ConstellationItem>();
        item_->setSize(QSizeF(160, 160));
    }
    void TearDown() override {
        item_.reset();
        drain(mailbox::constelldatamsg_ui);
    }

    // Calls the item directly, past queue and worker, so the picture can be read as soon as this
    // returns. The array passes to the item; the test must not free it.
    void draw(const std::vector<float>& points) {
        auto* data = new float[points.size()];
        std::copy(points.begin(), points.end(), data);
        item_->processed(data, static_cast<int>(points.size()));
    }
    void post_and_wait(const std::vector<float>& points) {
        // The count is read before posting; read afterwards, it might already include this block
        // and the wait would never end.
        const long before = item_->worker().entries_taken();
        mailbox::constelldatamsg_ui.post(raw_block(CONSTELLATION_DATA, float_bytes(points)));
        ASSERT_TRUE(process_until([&] { return item_->worker().entries_taken() > before; }));
    }
    // Pixels with any opacity.
    std::vector<QPoint> visible() const {
        std::vector<QPoint> out;
        const QImage& image = item_->image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) out.emplace_back(x, y);
        return out;
    }

    std::unique_ptr<ConstellationItem> item_;
};

TEST_F(ConstellationTest, DotsCoverTwoByTwoInTheirColourLaterOnesOpaque) {
    // Length 4 puts the second point at index 2 with opacity 127, and (1, 1) maps to (120, 40).
    // Its dot fills columns 120 to 121 and rows 40 to 41.
    draw({0, 0, 1, 1});
    const auto seen = visible();
    ASSERT_EQ(seen.size(), 4u) << "the first point is transparent";
    for (const QPoint& p : seen) {
        EXPECT_GE(p.x(), 120);
        EXPECT_LE(p.x(), 121);
        EXPECT_GE(p.y(), 40);
        EXPECT_LE(p.y(), 41);
        const QColor c = QColor::fromRgba(item_->image().pixel(p));
        EXPECT_NEAR(c.red(), 23, 2);
        EXPECT_NEAR(c.green(), 249, 2);
        EXPECT_NEAR(c.blue(), 166, 2);
        // 127 per stroke; the corners of the outline are stroked twice.
        EXPECT_GE(c.alpha(), 127);
    }
}

TEST_F(ConstellationTest, EdgesAndOutsidePoints) {
    draw({0, 0});
    EXPECT_EQ(qAlpha(item_->image().pixel(80, 80)), 0) << "one point is transparent";
    EXPECT_TRUE(visible().empty());
    // The point is given twice because the first copy is transparent anyway; only the second shows
    // that position keeps the dot out of the picture.
    draw({2, -2, 2, -2});
    EXPECT_TRUE(visible().empty()) << "(160, 160) lies outside the picture";
    draw({3, 0, 3, 0});
    const auto seen = visible();
    ASSERT_FALSE(seen.empty());
    for (const QPoint& p : seen) EXPECT_LE(p.x(), 1);
    // Each of the four values maps to 0, and the second point, at opacity 127, makes pixel (0, 0)
    // visible.
    draw({std::nanf(""), 1e30f, -1e30f, std::nanf("")});
    EXPECT_FALSE(visible().empty()) << "drawn at (0, 0)";
    EXPECT_GT(qAlpha(item_->image().pixel(0, 0)), 0);
}

TEST_F(ConstellationTest, EachBlockReplacesThePicture) {
    draw({1, 1, 1, 1});
    // The first block's dot is at (120, 40) and this one's at (40, 120), so any remnant of the
    // first breaks the bounds below.
    draw({-1, -1, -1, -1});
    for (const QPoint& p : visible()) {
        EXPECT_LE(p.x(), 41);
        EXPECT_GE(p.y(), 120);
    }
    EXPECT_FALSE(visible().empty());
}

TEST_F(ConstellationTest, WorkerHandsOverWholePointsOnly) {
    // With the item disconnected, the lambda below is the receiver: it calls take_handover for
    // each block and frees the array.
    QObject::disconnect(&item_->worker(), nullptr, item_.get(), nullptr);
    std::vector<int> lengths;
    // Declared after lengths, so it is destroyed first and its connection ends before the vector
    // the lambda writes to. The queued call runs on this thread, so lengths needs no lock.
    QObject receiver;
    QObject::connect(
        &item_->worker(), &ConstellSPThread::processed, &receiver,
        [&](const float* data, int data_len) {
            item_->worker().take_handover();
            lengths.push_back(data_len);
            delete[] data;
        },
        Qt::QueuedConnection);
    // Twelve bytes hold one point of eight bytes and half of another, so 2 values arrive. Five
    // bytes hold no point, yet are still handed over, with length 0.
    std::string twelve = float_bytes({0.5f, -0.5f, 9.0f});
    mailbox::constelldatamsg_ui.post(raw_block(CONSTELLATION_DATA, twelve));
    mailbox::constelldatamsg_ui.post(raw_block(CONSTELLATION_DATA, std::string(5, 'x')));
    mailbox::constelldatamsg_ui.post(raw_block(CONSTELLATION_DATA, float_bytes(std::vector<float>(368, 0.1f))));
    ASSERT_TRUE(process_until([&] { return lengths.size() == 3; }));
    EXPECT_EQ(lengths, (std::vector<int>{2, 0, 368}));
}

TEST_F(ConstellationTest, BlocksThroughTheQueueAndDisabledDrops) {
    post_and_wait({0, 0, 1, 1});
    // A block counted as taken may not be drawn yet, hence the second wait.
    ASSERT_TRUE(process_until([&] { return !visible().empty(); }));
    // QImage shares its data until one side is written, so this copy keeps the old picture
    // whatever the item draws later.
    const QImage before = item_->image();

    item_->setIsEnabled(false);
    EXPECT_FALSE(item_->isEnabled());
    // Drawn, this block would show a dot at (40, 120), so an unchanged picture proves the drop.
    post_and_wait({-1, -1, -1, -1});
    QCoreApplication::processEvents();
    EXPECT_EQ(item_->image(), before) << "a block taken while disabled is dropped";
    EXPECT_TRUE(mailbox::constelldatamsg_ui.empty());

    std::mt19937 random(109);
    // Random bytes, disabled and then enabled, never crash the worker.
    for (bool enabled : {false, true}) {
        item_->setIsEnabled(enabled);
        for (int n = 0; n < 2000; ++n) {
            std::string junk(random() % 400, '\0');
            for (char& c : junk) c = static_cast<char>(random());
            mailbox::constelldatamsg_ui.post(junk);
            // Pausing every 400 posts until fewer than 100 entries remain bounds the queue.
            if (n % 400 == 0) {
                ASSERT_TRUE(process_until([&] { return mailbox::constelldatamsg_ui.size() < 100; }));
            }
        }
    }
    // Two valid blocks and 2 × 2000 random ones make 4002, so entries that are not valid messages
    // are counted too.
    ASSERT_TRUE(process_until([&] { return item_->worker().entries_taken() == 4002; }));
}

TEST_F(ConstellationTest, ClearResizeAndProperties) {
    testing::internal::CaptureStdout();
    item_->clear();
    item_->setSize(QSizeF(80, 80));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("constell clear!\n"), std::string::npos);
    EXPECT_NE(out.find("constell size changed!\n"), std::string::npos);
    EXPECT_EQ(item_->image().size(), QSize(80, 80));
    EXPECT_TRUE(item_->property("isStarted").toBool());
    QSignalSpy started(item_.get(), &ConstellationItem::isStartedChanged);
    item_->stop();
    EXPECT_EQ(started.count(), 1);
    // A size of zero leaves a null image, and a block handed over in that state must leave it
    // null.
    item_->setSize(QSizeF(0, 0));
    draw({0, 0, 1, 1});
    EXPECT_TRUE(item_->image().isNull());
}

TEST(ConstellationItem, DestroyedWhileBlocksAreOnTheirWay) {
    application();
    // The wait below asks for exactly 50, so an older entry in the queue could carry the count
    // past it.
    drain(mailbox::constelldatamsg_ui);
    {
        ConstellationItem idle;
    }
    auto item = std::make_unique<ConstellationItem>();
    item->setSize(QSizeF(50, 50));
    for (int n = 0; n < 50; ++n)
        mailbox::constelldatamsg_ui.post(raw_block(CONSTELLATION_DATA, float_bytes(std::vector<float>(368, 0.5f))));
    ASSERT_TRUE(process_until([&] { return item->worker().entries_taken() == 50; }));
    item.reset();
}

}  // namespace
