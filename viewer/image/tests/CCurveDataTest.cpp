// The curve holder: which points belong to a frame, clamping to the values
// held, and where the points land when drawn.

#include "viewer/image/CCurveData.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

std::vector<uint16_t> Ramp(int count) {
    std::vector<uint16_t> values;
    for (int i = 0; i < count; ++i) values.push_back(uint16_t(100 + i));
    return values;
}

}  // namespace

TEST(ImageCurve, PointsOfAFrame) {
    CCurveData curve;
    curve.SetValues(Ramp(300), 30);
    EXPECT_EQ(curve.m_minimum, 100);
    EXPECT_EQ(curve.m_maximum, 399);
    struct Case { int frame; int first, end; };
    const Case cases[] = {{10, 90, 110}, {0, 0, 10}, {29, 280, 300}, {40, 300, 300}, {-5, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(curve.PointRange(c.frame), std::make_pair(c.first, c.end)) << c.frame;
    // A point count larger than the values read never reaches past them.
    curve.m_pointCount = 1000;
    const auto [first, end] = curve.PointRange(29);
    EXPECT_LE(end, 300);
    EXPECT_LE(first, end);
    curve.Reset();
    EXPECT_EQ(curve.PointRange(1), std::make_pair(0, 0));
    EXPECT_EQ(curve.m_frameCount, 1);
}

TEST(ImageCurve, DrawsInGreenInsideTheRectangle) {
    CCurveData curve;
    curve.SetValues(Ramp(300), 30);
    QImage target(200, 120, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter painter(&target);
        curve.Draw(painter, 10, Rect{0, 0, 200, 100});
    }
    int green = 0, other = 0;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const QRgb p = target.pixel(x, y);
            if (p == qRgb(0, 255, 0)) ++green;
            else if (p != qRgb(0, 0, 0)) ++other;
        }
    EXPECT_GT(green, 100);
    EXPECT_EQ(other, 0);
    // Values rise with the index: the curve's left end lies lower than its right end.
    auto firstGreenRow = [&](int x) {
        for (int y = 0; y < target.height(); ++y)
            if (target.pixel(x, y) == qRgb(0, 255, 0)) return y;
        return -1;
    };
    EXPECT_GT(firstGreenRow(2), firstGreenRow(190));
    EXPECT_LE(firstGreenRow(2), 100 - 5);

    // A point count larger than the values read draws only what is there.
    target.fill(Qt::black);
    curve.m_pointCount = 1000;
    {
        QPainter painter(&target);
        curve.Draw(painter, 29, Rect{0, 0, 200, 100});
    }
    EXPECT_NE(firstGreenRow(2), -1);
    EXPECT_EQ(firstGreenRow(199), -1);  // the points end with the last value read
}
