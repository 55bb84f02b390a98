// The histogram chart's layout by its integer arithmetic, the control's block
// ownership (SetHistogram takes, frees and refuses blocks) and both controls'
// pictures checked by pixel.

#include "viewer/controls/histogram/CFileViewForDICOMCtrl.h"
#include "viewer/controls/histogram/CHistogramViewCtrl.h"
#include "viewer/controls/histogram/HistogramChart.h"

#include "platform/handles/GlobalMemory.h"
#include "platform/handles/PackedDib.h"
#include "viewer/controls/ImageExport.h"
#include "viewer/image/CImageObject.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using platform::GlobalMemory;
using platform::Handle;

// Every bin starts at zero and only the listed bins are set; a listed bin must be below bins.
HistogramData Data(std::uint32_t maximum, std::uint32_t minimum, std::size_t bins,
                   std::initializer_list<std::pair<std::size_t, std::uint32_t>> counts)
{
    HistogramData d;
    d.maximum = maximum;
    d.minimum = minimum;
    d.counts.assign(bins, 0);
    for (auto [bin, count] : counts)
        d.counts[bin] = count;
    return d;
}

// A block laid out as GetHistogram writes it; `declaredBins` may lie about the size.
Handle MakeBlock(const HistogramData& d, Handle region = 0, std::uint32_t declaredBins = 0xFFFFFFFF)
{
    // The all-ones default means "write the real bin count"; any other value is written into the
    // header as it is.
    const std::uint32_t bins = declaredBins == 0xFFFFFFFF ? std::uint32_t(d.counts.size()) : declaredBins;
    // The allocation holds the real counts regardless of declaredBins, so a larger declared count
    // makes a block shorter than its header claims.
    const Handle block = GlobalMemory::Alloc(20 + 4 * d.counts.size());
    platform::LockedMemory m = GlobalMemory::Lock(block);
    const std::uint32_t head[4] = {region, d.maximum, d.minimum, bins};
    std::memcpy(m.Data(), head, 16);
    std::memcpy(m.Data() + 16, d.counts.data(), 4 * d.counts.size());
    return block;
}

// The loose thresholds let these checks accept pixels that are nearly, but not exactly, white or
// black.
bool IsWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool IsBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }

}  // namespace

TEST(HistogramLayout, DivisionsFollowTheControlSize)
{
    struct Case {
        int width, height;
        bool axes;
        std::size_t vertical;
        int verticalStep;
        std::size_t horizontal;
        int horizontalStep;
    };
    const Case cases[] = {
        {50, 300, false, 0, 0, 0, 0},        // too narrow: border only
        {51, 300, true, 5, 55, 2, 3},        // W' = 6: m falls to 2
        {445, 300, true, 5, 55, 10, 40},     // 30, 25, 20, 15 too narrow, 10 of 40
        {445, 100, true, 3, 25, 10, 40},     // 15 and 18 too low, 3 of 25
        {1005, 125, true, 5, 20, 30, 32},    // both first tries fit
        {400, 60, true, 2, 17, 10, 35},      // 7, 8, 11 then n = 2 ends the search
    };
    // The data only has to hold non-zero bins; the counts and steps of the divisions depend on the
    // client size alone.
    const HistogramData data = Data(100, 0, 256, {{10, 50}, {20, 100}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const HistogramLayout layout = LayoutHistogram(Rect{0, 0, c.width, c.height}, data);
        EXPECT_EQ(layout.axes, c.axes);
        EXPECT_EQ(layout.verticalTicks.size(), c.vertical);
        EXPECT_EQ(layout.horizontalTicks.size(), c.horizontal);
        if (!c.axes)
            continue;
        EXPECT_EQ(layout.verticalStep, c.verticalStep);
        EXPECT_EQ(layout.horizontalStep, c.horizontalStep);
    }
}

TEST(HistogramLayout, LabelsAndTicks)
{
    // 300 high: 5 divisions of 55; labels (max − min) / 5 × (5 − i) + min.
    const HistogramData data = Data(1010, 10, 256, {{10, 1}, {250, 1}});
    // At 445 × 300 the plot is 400 wide and 275 high; 275 / 5 = 55, so the ticks lie at y = 7, 62,
    // 117, 172 and 227.
    const HistogramLayout layout = LayoutHistogram(Rect{0, 0, 445, 300}, data);
    ASSERT_EQ(layout.verticalTicks.size(), 5u);
    // (1010 − 10) / 5 = 200 per division, added to the minimum of 10.
    const long long values[] = {1010, 810, 610, 410, 210};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(layout.verticalTicks[i].label.value, values[i]);
        EXPECT_EQ(layout.verticalTicks[i].y, 7 + i * 55);
        EXPECT_EQ(layout.verticalTicks[i].label.box, (Rect{0, 5 + i * 55, 38, 5 + (i + 1) * 55}));
    }
    // 10 horizontal ticks from x = 440 leftwards by 40, bins from 250 down by 241 / 10.
    ASSERT_EQ(layout.horizontalTicks.size(), 10u);
    // The first horizontal tick lies at r − 5 = 440, and its label box spans one step to the left,
    // down from b − 20 = 280.
    EXPECT_EQ(layout.horizontalTicks[0].x, 440);
    EXPECT_EQ(layout.horizontalTicks[0].label.value, 250);
    EXPECT_EQ(layout.horizontalTicks[0].label.box, (Rect{400, 280, 440, 300}));
    EXPECT_EQ(layout.horizontalTicks[9].x, 80);
    // Bins 10 to 250 span 241, and 241 / 10 truncates to 24 bins per tick.
    EXPECT_EQ(layout.horizontalTicks[9].label.value, 250 - 9 * 24);
}

TEST(HistogramLayout, BarsSpreadOverTheAxis)
{
    const Rect client{0, 0, 445, 300};  // W' = 400, plot 275 high
    {
        SCOPED_TRACE("one bin at 100");
        // Span 1: the bar lies at offset 0 and is 275 × 500 / 500 = 275 high; span / m = 0 keeps
        // every tick on bin 100.
        const HistogramLayout layout = LayoutHistogram(client, Data(500, 0, 256, {{100, 500}}));
        ASSERT_EQ(layout.bars.size(), 1u);
        EXPECT_EQ(layout.bars[0].x, 40);
        EXPECT_EQ(layout.bars[0].height, 275);
        for (const HistogramTick& tick : layout.horizontalTicks)
            EXPECT_EQ(tick.label.value, 100);
    }
    {
        SCOPED_TRACE("8-bit, bins 10 to 250");
        HistogramData d = Data(1000, 0, 256, {});
        for (int i = 10; i <= 250; ++i)
            d.counts[i] = 500;
        const HistogramLayout layout = LayoutHistogram(client, d);
        EXPECT_EQ(layout.stride, 1);
        ASSERT_EQ(layout.bars.size(), 241u);
        EXPECT_EQ(layout.bars.front().x, 40);
        EXPECT_EQ(layout.bars.back().x, 40 + (240 * 400 * 2 + 241) / (2 * 241));  // rounded
        EXPECT_EQ(layout.bars[5].height, 138);  // 275 × 500 / 1000 rounded half up
    }
    {
        SCOPED_TRACE("12-bit, bins 0 to 4095");
        HistogramData d = Data(100, 1, 4096, {});
        for (auto& c : d.counts)
            c = 50;
        const HistogramLayout layout = LayoutHistogram(client, d);
        // 4096 bins over 400 pixels: 4096 / 400 truncates to 10.
        EXPECT_EQ(layout.stride, 10);
        EXPECT_EQ(layout.bars.size(), 410u);  // bins 0, 10, ... 4090
    }
    {
        SCOPED_TRACE("maximum = minimum: non-zero bins full height");
        // Bin 4 lies between the first and last non-zero bins, so it gets a bar of height 0.
        const HistogramLayout layout = LayoutHistogram(client, Data(7, 7, 16, {{3, 7}, {5, 7}}));
        ASSERT_EQ(layout.bars.size(), 3u);  // bins 3, 4, 5
        EXPECT_EQ(layout.bars[0].height, 275);
        EXPECT_EQ(layout.bars[1].height, 0);
        EXPECT_EQ(layout.bars[2].height, 275);
    }
    {
        SCOPED_TRACE("counts above the maximum and below the minimum stay in the plot");
        const HistogramLayout layout =
            LayoutHistogram(client, Data(100, 50, 4, {{0, 0xFFFFFFFFu}, {1, 1}, {3, 75}}));
        ASSERT_EQ(layout.bars.size(), 4u);
        EXPECT_EQ(layout.bars[0].height, 275);
        EXPECT_EQ(layout.bars[1].height, 0);
        EXPECT_EQ(layout.bars[3].height, 138);
    }
    {
        SCOPED_TRACE("all zero");
        // No non-zero bin makes span 0, so there are no bars, although the axes and the horizontal
        // ticks are laid out as usual.
        const HistogramLayout layout = LayoutHistogram(client, Data(0, 65535, 256, {}));
        EXPECT_TRUE(layout.bars.empty());
        EXPECT_EQ(layout.horizontalTicks.size(), 10u);
    }
}

TEST(HistogramView, SetHistogramTakesFreesAndRefusesBlocks)
{
    auto& table = platform::HandleTable::Instance();
    const HistogramData data = Data(10, 0, 256, {{100, 10}});
    auto control = std::make_unique<CHistogramViewCtrl>();
    control->resize(445, 300);

    // Not a block, a block shorter than its bin count, a DIB: refused, nothing freed.
    EXPECT_FALSE(control->SetHistogram(0));
    EXPECT_FALSE(control->SetHistogram(12345));
    // The header declares 100000 bins while the block holds only 256 counts. Because it is refused
    // the control does not free it, so the test frees it itself.
    const Handle lying = MakeBlock(data, 0, 100000);
    EXPECT_FALSE(control->SetHistogram(std::int32_t(lying)));
    EXPECT_TRUE(GlobalMemory::IsBlock(lying));
    GlobalMemory::Free(lying);

    // The region handle is written as the block's first word; freeing the block must free the
    // region with it.
    const Handle region = table.Add(platform::HandleKind::Region, std::make_shared<QPainterPath>());
    const Handle first = MakeBlock(data, region);
    ASSERT_TRUE(control->SetHistogram(std::int32_t(first)));
    EXPECT_EQ(control->Block(), first);
    ASSERT_NE(control->Bitmap(), nullptr);
    // The region stays alive as long as its block is held.
    EXPECT_TRUE(table.Contains(region, platform::HandleKind::Region));

    // A refused handle keeps the current block.
    EXPECT_FALSE(control->SetHistogram(7));
    EXPECT_EQ(control->Block(), first);

    const Handle second = MakeBlock(data);
    ASSERT_TRUE(control->SetHistogram(std::int32_t(second)));
    // Taking a different block frees the previous one and its region.
    EXPECT_FALSE(GlobalMemory::IsBlock(first));
    EXPECT_FALSE(table.Contains(region, platform::HandleKind::Region));
    EXPECT_TRUE(GlobalMemory::IsBlock(second));

    // Destroying the control frees the block it holds.
    control.reset();
    EXPECT_FALSE(GlobalMemory::IsBlock(second));
}

TEST(HistogramView, PictureShowsBorderAxesAndBars)
{
    CHistogramViewCtrl control;
    control.resize(445, 300);
    // The block passes to the control and is freed by it, so the test keeps no handle.
    ASSERT_TRUE(control.SetHistogram(std::int32_t(MakeBlock(Data(500, 0, 256, {{100, 500}})))));
    const QImage* picture = control.Bitmap();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->size(), QSize(445, 300));
    EXPECT_TRUE(IsWhite(picture->pixel(0, 150)));      // border
    EXPECT_TRUE(IsWhite(picture->pixel(444, 299)));
    EXPECT_TRUE(IsWhite(picture->pixel(40, 100)));     // vertical axis, and the one bar on it
    EXPECT_TRUE(IsWhite(picture->pixel(200, 280)));    // horizontal axis
    // The bar rises 275 pixels from row 280, so its top row is 5.
    EXPECT_TRUE(IsWhite(picture->pixel(40, 6)));       // bar top: 280 − 275 = 5
    EXPECT_TRUE(IsBlack(picture->pixel(41, 100)));     // nothing beside the bar
    // Horizontal ticks are 1 wide and 2 high, starting on the axis row 280.
    EXPECT_TRUE(IsWhite(picture->pixel(440, 281)));    // the rightmost tick, 2 high
    // Vertical ticks are 4 wide from x = 38, so they cross the axis at x = 40.
    EXPECT_TRUE(IsWhite(picture->pixel(39, 62)));      // a vertical tick at 7 + 55
    EXPECT_TRUE(IsBlack(picture->pixel(300, 100)));

    // 50 wide: the black area with its white border only.
    control.resize(50, 300);
    // The resize dropped the bitmap, and the new, different block frees the one from above. At 50
    // wide the layout has no axes.
    ASSERT_TRUE(control.SetHistogram(std::int32_t(MakeBlock(Data(500, 0, 256, {{100, 500}})))));
    picture = control.Bitmap();
    ASSERT_NE(picture, nullptr);
    for (int y = 1; y < 299; ++y)
        for (int x = 1; x < 49; ++x)
            ASSERT_TRUE(IsBlack(picture->pixel(x, y))) << x << "," << y;
    EXPECT_TRUE(IsWhite(picture->pixel(49, 10)));
}

TEST(HistogramView, LabelsAreDrawnInBlue)
{
    CHistogramViewCtrl control;
    control.resize(445, 300);
    // Five-digit values such as 99999 give the labels enough blue pixels to count in the left
    // label column.
    ASSERT_TRUE(control.SetHistogram(std::int32_t(MakeBlock(Data(99999, 0, 256, {{3, 9}, {250, 9}})))));
    const QImage* picture = control.Bitmap();
    ASSERT_NE(picture, nullptr);
    int blue = 0;
    for (int y = 5; y < 280; ++y)
        for (int x = 1; x < 38; ++x) {
            const QRgb c = picture->pixel(x, y);
            blue += qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80;
        }
    EXPECT_GT(blue, 20);
}

TEST(FileView, CreateViewAndPicture)
{
    CFileViewForDICOMCtrl control;
    EXPECT_TRUE(control.CreateView(3, 2));
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QPainter painter(&picture);
    // DrawPicture's white fill must cover the red in every corner outside the ellipse.
    CFileViewForDICOMCtrl::DrawPicture(painter, picture.rect());
    painter.end();
    EXPECT_TRUE(IsWhite(picture.pixel(2, 2)));       // outside the ellipse
    EXPECT_TRUE(IsBlack(picture.pixel(0, 50)));      // the ellipse touches the left edge
    EXPECT_TRUE(IsBlack(picture.pixel(100, 0)));     // and the top
    EXPECT_TRUE(IsWhite(picture.pixel(100, 50)));    // white "FILE" on white
}

TEST(HistogramView, TakesTheViewControlsHistogramBlock)
{
    // An 8-bit image whose left half is 40 and right half 200: GetHistogram's
    // block has two non-zero bins, drawn as bars at both ends of the axis.
    CImageObject image("synthetic");
    // The 64 × 32 picture has 1024 pixels of value 40 and 1024 of value 200, so the histogram has
    // exactly two non-zero bins.
    image.m_displayDib = platform::PackedDib::Create(64, 32, 8);
    {
        platform::LockedDib dib = platform::PackedDib::Lock(image.m_displayDib);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                dib.RowFromTop(y)[x] = std::uint8_t(x < 32 ? 40 : 200);
    }
    image.m_samplesPerPixel = 1;
    image.m_bitsAllocated = 8;
    image.SetFlags(kImageLoaded);
    const Handle block = image_export::MakeHistogram(image, 0);
    ASSERT_NE(block, 0u);
    const std::optional<HistogramData> data = ReadHistogramBlock(block);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->counts.size(), 256u);
    CHistogramViewCtrl control;
    control.resize(445, 300);
    ASSERT_TRUE(control.SetHistogram(std::int32_t(block)));
    const HistogramLayout layout = LayoutHistogram(Rect{0, 0, 445, 300}, *data);
    // Span 161 from bin 40 to bin 200; the bins in between are zero and get bars of height 0.
    EXPECT_EQ(layout.firstBin, 40);
    EXPECT_EQ(layout.lastBin, 200);
    EXPECT_EQ(layout.bars.front().x, 40);
    EXPECT_EQ(layout.bars.back().x, 40 + 398);  // 160 × 400 / 161 = 397.5, rounded to 398
    // The rightmost tick always shows the last non-zero bin.
    EXPECT_EQ(layout.horizontalTicks.front().label.value, 200);
    const QImage* picture = control.Bitmap();
    ASSERT_NE(picture, nullptr);
    // (200, 200) lies between the two bars and above the axis row 280, so it stays black.
    EXPECT_TRUE(IsBlack(picture->pixel(200, 200)));  // the empty bins between
}
