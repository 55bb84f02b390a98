/*
 * Turns a histogram block into a picture in three steps. ReadHistogramBlock copies the block's
 * header words and counts into a HistogramData. LayoutHistogram computes every tick, label box and
 * bar from that data and the client rectangle, using integer arithmetic only. DrawHistogram paints
 * the border, axes, ticks, bars and labels from that layout. Because layout and painting are
 * separate, the positions can be checked as numbers without drawing.
 */
#include "viewer/controls/histogram/HistogramChart.h"

#include "platform/handles/GlobalMemory.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t ReadU32(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;  // little-endian host, as the block is written
}

// a × b / c rounded half away from zero, as the platform's multiply-divide does;
// computed in 64 bits so large counts never wrap.
long long MulDiv64(long long a, long long b, long long c)
{
    // A zero divisor yields 0 instead of dividing.
    if (c == 0)
        return 0;
    const long long n = a * b;
    const bool negative = (n < 0) != (c < 0);
    const long long an = n < 0 ? -n : n;
    const long long ac = c < 0 ? -c : c;
    // Adding half the divisor before the division rounds half up on the magnitude; e.g. 275 × 500
    // / 1000 = 137.5 gives (137500 + 500) / 1000 = 138.
    const long long q = (an + ac / 2) / ac;
    return negative ? -q : q;
}

}  // namespace

std::optional<HistogramData> ReadHistogramBlock(platform::Handle block)
{
    // Checking the handle table before locking means an arbitrary integer is refused without
    // touching memory.
    if (!platform::HandleTable::Instance().Contains(block, platform::HandleKind::GlobalMemory))
        return std::nullopt;
    platform::LockedMemory memory = platform::GlobalMemory::Lock(block);
    if (!memory || memory.Size() < 16)
        return std::nullopt;
    const std::uint8_t* p = memory.Data();
    HistogramData data;
    data.region = ReadU32(p);
    data.maximum = ReadU32(p + 4);
    data.minimum = ReadU32(p + 8);
    // Taken as 64 bits so 4 × bins cannot wrap even when bins is 0xFFFFFFFF. A block with room for
    // 256 counts that declares 100000 bins fails the size check below.
    const std::uint64_t bins = ReadU32(p + 12);
    if (16 + 4 * bins > memory.Size())
        return std::nullopt;
    data.counts.resize(std::size_t(bins));
    std::memcpy(data.counts.data(), p + 16, std::size_t(bins) * 4);
    return data;
}

HistogramLayout LayoutHistogram(const Rect& client, const HistogramData& data)
{
    HistogramLayout layout;
    const int l = client.left, t = client.top, r = client.right, b = client.bottom;
    const int W = r - l, H = b - t;
    // Below 51 × 26 there is no room for the 40-pixel left margin, the 5-pixel right margin and
    // the 20-pixel bottom margin plus a plot.
    if (W < 51 || H < 26)
        return layout;  // too small for a plot: border only
    layout.axes = true;

    const long long maximum = data.maximum, minimum = data.minimum;
    int n = 5;
    // The number of divisions drops from 5 while steps are under 20 and n is at least 3. For H =
    // 100: 75 / 5 = 15, 75 / 4 = 18, 75 / 3 = 25, so 3 steps of 25. For H = 60: 7, 8 and 11, then
    // n = 2 gives 17 and the loop stops.
    int step = (H - 25) / n;
    while (step < 20 && n >= 3) {
        --n;
        step = (H - 25) / n;
    }
    layout.verticalStep = step;
    for (int i = 0; i < n; ++i) {
        HistogramTick tick;
        tick.x = l + 38;
        tick.y = t + 7 + i * step;
        // The quotient is truncated before it is multiplied. For maximum 1010 and minimum 10 it is
        // 200, giving 1010, 810, 610, 410 and 210 from the top; the minimum itself gets no label.
        tick.label.value = ((maximum - minimum) / n) * (n - i) + minimum;
        tick.label.box = Rect{l, t + 5 + i * step, l + 38, t + 5 + (i + 1) * step};
        layout.verticalTicks.push_back(tick);
    }

    const int bins = int(std::min<std::size_t>(data.counts.size(), 0x7FFFFFFF));
    int first = 0;
    // first is the lowest non-zero bin and last the highest. When every count is zero, first
    // equals bins and last is bins − 1, so span becomes 0 and no bars are made; the ticks are
    // still placed.
    while (first < bins && data.counts[std::size_t(first)] == 0)
        ++first;
    int last = bins - 1;
    while (last > first && data.counts[std::size_t(last)] == 0)
        --last;
    if (first >= bins)
        last = bins - 1;
    layout.firstBin = first;
    layout.lastBin = last;

    int m = 30;
    int xstep = (W - 45) / m;
    // m falls by 5 while it is 11 or more, then by 1, stopping at 2. With W' = 400: 30, 25, 20 and
    // 15 give steps of 13, 16, 20 and 26, then 10 gives 40. With W' = 6 it ends at m = 2 with a
    // step of 3.
    while (xstep < 32 && m >= 3) {
        m -= m >= 11 ? 5 : 1;
        xstep = (W - 45) / m;
    }
    layout.horizontalStep = xstep;
    const int span = last - first + 1;
    int x = r - 5;
    long long bin = last;
    for (int k = 0; k < m; ++k) {
        HistogramTick tick;
        tick.x = x;
        tick.y = b - 20;
        tick.label.value = bin;
        tick.label.box = Rect{x - xstep, b - 20, x, b};
        layout.horizontalTicks.push_back(tick);
        x -= xstep;
        // The bin step is truncated: span 241 over 10 ticks moves 24 bins a tick. A single
        // non-zero bin gives span / m = 0, so every label shows that bin.
        bin -= span / m;
    }

    const int plotWidth = W - 45;
    const int plotHeight = H - 25;
    if (span <= 0)
        return layout;
    // Wide spans thin the bars to at most about one per pixel: 4096 bins over 400 pixels give a
    // stride of 10, which makes bars for bins 0, 10, ..., 4090.
    layout.stride = span >= plotWidth ? span / plotWidth : 1;
    const long long divisor = maximum - minimum;
    for (long long i = first; i <= last; i += layout.stride) {
        const long long count = data.counts[std::size_t(i)];
        long long h;
        if (divisor == 0)
            h = count != 0 ? plotHeight : 0;  // a flat histogram: every counted bin full height
        else
            h = MulDiv64(plotHeight, count - minimum, divisor);
        HistogramBar bar;
        // Bar offsets are rounded, not truncated: for bins 10 to 250 over 400 pixels the last bar
        // lies at 240 × 400 / 241 ≈ 398.3, giving 40 + 398.
        bar.x = l + 40 + int(MulDiv64(i - first, plotWidth, span));
        bar.height = int(std::clamp<long long>(h, 0, plotHeight));
        layout.bars.push_back(bar);
    }
    return layout;
}

namespace {

void DrawLabel(QPainter& painter, const HistogramLabel& label, int lineHeight)
{
    // Right-aligned on one line, centred vertically in its box.
    const int middle = (label.box.top + label.box.bottom) / 2;
    const Rect line{label.box.left, middle - lineHeight / 2, label.box.right, middle - lineHeight / 2 + lineHeight};
    DrawTextOutlined(painter, QString::number(label.value), line, kTextRight | kTextSingleLine);
}

}  // namespace

void DrawHistogram(QPainter& painter, const Rect& client, const HistogramData& data, const CViewFont* font)
{
    const QRect area(client.left, client.top, client.Width(), client.Height());
    // Black is filled even for an empty area, after which nothing else is drawn.
    painter.fillRect(area, Qt::black);
    if (area.isEmpty())
        return;
    const QColor white(255, 255, 255);
    // The four 1-pixel strips form the border; area.right() and area.bottom() are the last pixels
    // inside the area.
    painter.fillRect(area.left(), area.top(), area.width(), 1, white);
    painter.fillRect(area.left(), area.bottom(), area.width(), 1, white);
    painter.fillRect(area.left(), area.top(), 1, area.height(), white);
    painter.fillRect(area.right(), area.top(), 1, area.height(), white);

    const HistogramLayout layout = LayoutHistogram(client, data);
    if (!layout.axes)
        return;
    const int l = client.left, t = client.top, b = client.bottom;
    const int W = client.Width(), H = client.Height();
    // The vertical axis runs from t + 5 down to b − 16, five pixels past the horizontal axis at b
    // − 20, which spans W − 45 pixels from x = l + 40.
    painter.fillRect(l + 40, t + 5, 1, H - 20, white);
    painter.fillRect(l + 40, b - 20, W - 45, 1, white);
    for (const HistogramTick& tick : layout.verticalTicks)
        painter.fillRect(tick.x, tick.y, 4, 1, white);
    for (const HistogramTick& tick : layout.horizontalTicks)
        painter.fillRect(tick.x, tick.y, 1, 2, white);
    for (const HistogramBar& bar : layout.bars)
        if (bar.height > 0)
            painter.fillRect(bar.x, b - 20 - bar.height, 1, bar.height, white);

    if (font) {
        painter.save();
        painter.setFont(font->Font());
        painter.setPen(QColor(0, 0, 255));
        // The line height from the font metrics lets DrawLabel centre one text line in each label
        // box.
        const int lineHeight = QFontMetrics(font->Font()).height();
        for (const HistogramTick& tick : layout.verticalTicks)
            DrawLabel(painter, tick.label, lineHeight);
        for (const HistogramTick& tick : layout.horizontalTicks)
            DrawLabel(painter, tick.label, lineHeight);
        painter.restore();
    }
}
