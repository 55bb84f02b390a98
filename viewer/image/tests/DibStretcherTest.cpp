// The stretched drawing of display pictures: the own scaling gives, pixel for
// pixel, what QPainter gives for the same picture as an indexed (or 24-bit)
// QImage, for enlargements, reductions, odd sizes, flips, pictures partly
// outside the target, clips, moved painters and runs longer than the raster
// engine's; drawings it cannot scale itself still reach the target.

#include "viewer/image/DibStretcher.h"

#include "ImageFixtures.h"
#include "platform/handles/DibImage.h"
#include "platform/handles/GlobalMemory.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// One case: source size and bits per pixel, the target rectangle in painter coordinates, flips,
// canvas size, painter translation, clip and canvas format. The case tables fill it by aggregate
// initialisation in this field order, and later fields keep their defaults.
struct Drawing {
    int sourceWidth = 0, sourceHeight = 0;
    int bitCount = 8;
    QRect target;
    bool flipHorizontal = false, flipVertical = false;
    QSize device{400, 300};
    QPoint moved{};  // the painter's translation
    QRect clip{};    // none when null
    QImage::Format format = QImage::Format_RGB32;
};

// Printed through SCOPED_TRACE, so a failing case names every field. The flips print as 0 or 1.
std::ostream& operator<<(std::ostream& out, const Drawing& d) {
    return out << d.sourceWidth << "x" << d.sourceHeight << "@" << d.bitCount << " onto (" << d.target.x() << ","
               << d.target.y() << " " << d.target.width() << "x" << d.target.height() << ") flips "
               << d.flipHorizontal << d.flipVertical << " device " << d.device.width() << "x" << d.device.height()
               << " moved " << d.moved.x() << "," << d.moved.y() << " clip " << d.clip.x() << "," << d.clip.y() << " "
               << d.clip.width() << "x" << d.clip.height() << " format " << int(d.format);
}

// A DIB of the drawing's size whose colour table is scrambled, so that a wrong
// index or a wrong table entry shows.
platform::Handle MakeColouredDib(const Drawing& d, uint32_t seed) {
    // Seeded per drawing, so each case's pixels and palette repeat on every run with the same test
    // order.
    std::mt19937 random(seed);
    GreyPicture picture{d.sourceWidth, d.sourceHeight, {}};
    // One byte per pixel at 8 bits and three at 24, e.g. 300x2 at 8 bits gives 600 random bytes.
    // The sizes are multiplied in size_t.
    picture.pixels.resize(size_t(d.sourceWidth) * size_t(d.sourceHeight) * size_t(d.bitCount / 8));
    for (uint8_t& p : picture.pixels) p = uint8_t(random());
    const platform::Handle dib = MakeDib(picture, d.bitCount);
    // Only 8-bit DIBs get their palette replaced: each entry takes random RGB values with its
    // fourth byte 0.
    if (d.bitCount == 8) {
        platform::LockedDib locked = platform::PackedDib::Lock(dib);
        for (uint32_t i = 0; i < locked.Layout().paletteEntries; ++i)
            locked.Palette()[i] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
    }
    return dib;
}

QImage Canvas(const Drawing& d) {
    QImage canvas(d.device, d.format);
    // Both canvases start from this colour, so pixels outside the drawn area compare equal, and a
    // pixel drawn by only one drawing differs.
    canvas.fill(qRgb(12, 34, 56));
    return canvas;
}

void Prepare(QPainter& painter, const Drawing& d) {
    // Translation comes first, then the clip, which Qt maps through the current transform, so the
    // clip moves with the painter. Both drawings prepare in this same order.
    painter.translate(d.moved);
    if (!d.clip.isNull()) painter.setClipRect(d.clip);
}

// What QPainter draws of the DIB's picture, mirrored inside the target.
QImage DrawnByQPainter(const Drawing& d, platform::Handle dib) {
    QImage canvas = Canvas(d);
    QPainter painter(&canvas);
    Prepare(painter, d);
    const QImage picture = platform::DibImage::ToQImage(dib);
    // A -1 scale on an axis maps logical x to device -x, so the target [x, x+w) is drawn at
    // logical [-(x+w), -x). For example, x 3 with width 150 is drawn from -153.
    painter.scale(d.flipHorizontal ? -1 : 1, d.flipVertical ? -1 : 1);
    const int x = d.flipHorizontal ? -(d.target.x() + d.target.width()) : d.target.x();
    const int y = d.flipVertical ? -(d.target.y() + d.target.height()) : d.target.y();
    painter.drawImage(QRect(x, y, d.target.width(), d.target.height()), picture);
    return canvas;
}

QImage DrawnByStretcher(const Drawing& d, platform::Handle dib, bool* scaledItself) {
    QImage canvas = Canvas(d);
    QPainter painter(&canvas);
    Prepare(painter, d);
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    *scaledItself = DibStretcher::ScalesItself(painter, locked, d.target, d.flipHorizontal, d.flipVertical);
    DibStretcher::Draw(painter, locked, d.target, d.flipHorizontal, d.flipVertical);
    return canvas;
}

// The first pixel where two pictures differ, as text; empty when equal.
std::string FirstDifference(const QImage& a, const QImage& b) {
    // Scans row by row, so the first difference reported is the topmost. Both images come from the
    // same Drawing and share a size, and pixels print as decimal ARGB values.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) +
                       " vs " + std::to_string(b.pixel(x, y));
    return {};
}

// Bumped by each ExpectSamePixels call, so every drawing gets its own seed.
int g_seed = 1;

void ExpectSamePixels(const Drawing& d, bool expectOwnScaling) {
    SCOPED_TRACE(testing::Message() << d);
    // The stretcher must report scaling by itself and match QPainter pixel for pixel. The DIB is
    // freed after both drawings are made.
    const platform::Handle dib = MakeColouredDib(d, uint32_t(g_seed++));
    bool scaledItself = false;
    const QImage own = DrawnByStretcher(d, dib, &scaledItself);
    const QImage reference = DrawnByQPainter(d, dib);
    EXPECT_EQ(scaledItself, expectOwnScaling);
    EXPECT_EQ(FirstDifference(own, reference), "");
    platform::GlobalMemory::Free(dib);
}

}  // namespace

TEST(DibStretcher, ChosenSizesGiveQPaintersPixels) {
    // Fields follow Drawing's order: source width, height, bits, target, flips and device. Moved,
    // clip and format appear only where a case sets them.
    const Drawing cases[] = {
        // Unscaled, the cells' own sizes, enlargements and reductions.
        {512, 512, 8, QRect(0, 0, 512, 512), false, false, {512, 512}},
        {512, 512, 8, QRect(1, 1, 796, 796), false, false, {798, 798}},
        {512, 512, 8, QRect(1, 1, 1022, 1022), true, false, {1024, 1024}},
        {2048, 2048, 8, QRect(1, 1, 1022, 1022), false, true, {1024, 1024}},
        {2048, 2048, 8, QRect(1, 1, 510, 510), true, true, {512, 512}},
        {512, 512, 8, QRect(0, 0, 700, 700), false, false, {700, 700}},
        {511, 509, 8, QRect(3, 2, 1023, 1021), true, false, {1030, 1030}},
        // Nearly unscaled: long stretches of consecutive columns, a few skipped or repeated.
        {512, 512, 8, QRect(1, 1, 510, 510), false, false, {512, 512}},
        {500, 300, 8, QRect(2, 0, 517, 311), false, false, {520, 320}},
        {500, 300, 8, QRect(2, 0, 517, 311), true, true, {520, 320}},
        {2048, 64, 8, QRect(-5, 0, 2040, 64), false, false, {2030, 64}},
        // Odd sizes, thin pictures, one-pixel targets.
        {3, 5, 8, QRect(10, 10, 701, 301), false, true, {720, 320}},
        {1, 300, 8, QRect(0, 0, 99, 251), true, true, {100, 260}},
        {300, 2, 8, QRect(5, 0, 777, 3), false, false, {800, 10}},
        {640, 480, 8, QRect(7, 9, 1, 1), true, false, {20, 20}},
        {97, 61, 8, QRect(0, 0, 17, 13), false, false, {20, 20}},
        // Zoomed and panned past the target's edges, every side.
        {512, 512, 8, QRect(-300, -200, 1400, 1400), false, false, {600, 500}},
        {512, 512, 8, QRect(-300, -200, 1400, 1400), true, true, {600, 500}},
        {512, 512, 8, QRect(350, 280, 400, 400), true, false, {600, 500}},
        {512, 512, 8, QRect(-900, 0, 300, 300), false, false, {600, 500}},
        // 24-bit pictures.
        {320, 240, 24, QRect(0, 0, 555, 333), false, false, {600, 400}},
        {320, 240, 24, QRect(10, 20, 111, 97), true, true, {600, 400}},
        // Moved painters and clips, as the cine and print drawings use them.
        {512, 512, 8, QRect(0, 0, 300, 300), false, true, {400, 400}, QPoint(37, -11)},
        {512, 512, 8, QRect(-50, -50, 500, 500), true, false, {400, 400}, QPoint(0, 0), QRect(20, 30, 201, 177)},
        {512, 512, 8, QRect(-50, -50, 500, 500), false, false, {400, 400}, QPoint(9, 4), QRect(20, 30, 201, 177)},
        // Other 32-bit targets.
        {512, 512, 8, QRect(1, 1, 600, 600), false, false, {602, 602}, {}, {}, QImage::Format_ARGB32_Premultiplied},
        {512, 512, 8, QRect(1, 1, 300, 600), true, false, {602, 602}, {}, {}, QImage::Format_ARGB32},
        // Stepped in floating point: enlargements past 256 times, far-off mirrored reductions.
        {2, 3, 8, QRect(0, 0, 600, 900), false, true, {600, 900}},
        {10000, 2, 8, QRect(300, 0, 200, 2), true, false, {600, 4}},
        // Visible rows longer than the raster engine's runs.
        {1000, 100, 8, QRect(-7, 0, 5003, 40), false, false, {4700, 40}},
        {1000, 100, 8, QRect(-7, 0, 5003, 40), true, false, {4700, 40}},
    };
    // Every case here expects ScalesItself to be true.
    for (const Drawing& d : cases) ExpectSamePixels(d, true);
}

TEST(DibStretcher, RandomDrawingsGiveQPaintersPixels) {
    // A fixed seed makes the 400 drawings the same on every run.
    std::mt19937 random(20261214);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int i = 0; i < 400; ++i) {
        Drawing d;
        // About one side in ten is 1 to 8 pixels long; the rest are 2 to 1100.
        d.sourceWidth = pick(0, 9) == 0 ? pick(1, 8) : pick(2, 1100);
        d.sourceHeight = pick(0, 9) == 0 ? pick(1, 8) : pick(2, 1100);
        // A 1x1 source is widened to 2x1, so no random case draws a single-pixel picture.
        if (d.sourceWidth == 1 && d.sourceHeight == 1) d.sourceWidth = 2;
        // About one drawing in six is 24-bit.
        d.bitCount = pick(0, 5) == 0 ? 24 : 8;
        d.device = QSize(pick(1, 500), pick(1, 500));
        // Targets may start up to 400 pixels off the canvas and span up to 1500 pixels, often more
        // than the canvas of at most 500.
        d.target = QRect(pick(-400, 300), pick(-400, 300), pick(1, 1500), pick(1, 1500));
        d.flipHorizontal = pick(0, 1) == 1;
        d.flipVertical = pick(0, 1) == 1;
        // Translation and clip each occur in about one drawing in four.
        if (pick(0, 3) == 0) d.moved = QPoint(pick(-100, 100), pick(-100, 100));
        if (pick(0, 3) == 0) d.clip = QRect(pick(-50, 300), pick(-50, 300), pick(1, 400), pick(1, 400));
        ExpectSamePixels(d, true);
        // Stops at the first failing drawing instead of reporting the rest of the 400.
        if (HasFailure()) break;
    }
}

TEST(DibStretcher, DrawingsItCannotScaleGoThroughQPainter) {
    // A 64x48 source drawn mirrored horizontally into 150x90 at (3,4) on a 200x120 canvas. Each
    // case below changes only the painter or the canvas format.
    const Drawing plain{64, 48, 8, QRect(3, 4, 150, 90), true, false, {200, 120}};
    struct Case {
        const char* name;
        std::function<void(QPainter&)> setUp;
        QImage::Format format;
    };
    // Each case is a state ScalesItself must decline: a scaled or fractional transform, smooth
    // scaling, opacity, a raster operation, a clip of two rectangles or a 16-bit target. Draw must
    // still give QPainter's own pixels.
    const Case cases[] = {
        {"scaled painter", [](QPainter& p) { p.scale(1.5, 1.5); }, QImage::Format_RGB32},
        {"half-pixel move", [](QPainter& p) { p.translate(0.5, 0); }, QImage::Format_RGB32},
        {"smooth scaling", [](QPainter& p) { p.setRenderHint(QPainter::SmoothPixmapTransform); }, QImage::Format_RGB32},
        {"half opacity", [](QPainter& p) { p.setOpacity(0.5); }, QImage::Format_RGB32},
        {"xor", [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); }, QImage::Format_RGB32},
        {"two-rectangle clip",
         [](QPainter& p) { p.setClipRegion(QRegion(0, 0, 50, 50) + QRegion(100, 60, 50, 50)); },
         QImage::Format_RGB32},
        {"16-bit target", [](QPainter&) {}, QImage::Format_RGB16},
    };
    // One DIB, locked once for all cases and freed after them.
    const platform::Handle dib = MakeColouredDib(plain, 7);
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage own(plain.device, c.format), reference(plain.device, c.format);
        own.fill(Qt::black);
        reference.fill(Qt::black);
        {
            QPainter painter(&own);
            c.setUp(painter);
            EXPECT_FALSE(DibStretcher::ScalesItself(painter, locked, plain.target, true, false));
            DibStretcher::Draw(painter, locked, plain.target, true, false);
        }
        {
            QPainter painter(&reference);
            c.setUp(painter);
            painter.scale(-1, 1);
            // The reference mirrors by hand: target x 3 with width 150 gives logical x -153.
            painter.drawImage(QRect(-(3 + 150), 4, 150, 90), platform::DibImage::ToQImage(locked));
        }
        EXPECT_EQ(FirstDifference(own, reference), "");
        // (20,20) lies inside the target and inside the first clip rectangle, so every case must
        // have drawn there.
        EXPECT_NE(own.pixel(20, 20), QColor(Qt::black).rgb()) << "nothing drawn";
    }
    platform::GlobalMemory::Free(dib);
}

TEST(DibStretcher, BadInputDrawsNothing) {
    // Three draws that must leave the black canvas untouched: a lock of handle 0, a zero-width
    // target, and a target of negative size with both flips.
    QImage canvas(50, 50, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    const platform::LockedDib none = platform::PackedDib::Lock(0);
    DibStretcher::Draw(painter, none, QRect(0, 0, 50, 50), false, false);
    const platform::Handle dib = MakeDib(MakePattern(8, 8), 8);
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    DibStretcher::Draw(painter, locked, QRect(0, 0, 0, 50), false, false);
    DibStretcher::Draw(painter, locked, QRect(10, 10, -5, -5), true, true);
    // The painter ends before the pixels are read.
    painter.end();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(canvas.pixel(x, y), QColor(Qt::black).rgb());
    platform::GlobalMemory::Free(dib);
}
