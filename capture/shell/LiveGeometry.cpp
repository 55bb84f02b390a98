/*
 * Computes live-video geometry from zoom ratios: ZoomedSize scales the picture; PlanLiveDraw plans
 * each axis separately, either as a panned window into a picture larger than the destination or as
 * the whole picture centred; and LayoutLiveWindow centres the window in its panel. Every entry
 * point first passes the zoom through Sane.
 */
#include "capture/shell/LiveGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

int Sane(int term) { return term > 0 ? term : 1000; }

int Rounded(std::int64_t numerator, std::int64_t denominator)
{
    // Nearest whole number for non-negative terms: 640 × 1500 ÷ 1000 gives (1,920,000 + 1,000) ÷
    // 2,000 = 960.
    return int((2 * numerator + denominator) / (2 * denominator));
}

struct Axis {
    int source, sourceSpan, dest, destSpan;
};

Axis PlanAxis(int size, int zoomed, int numerator, int denominator, bool mirrored, int& pan, int span)
{
    Axis a{};
    // The destination is narrower than the zoomed picture, so only a span-sized slice starting at
    // the pan is shown; size 640 zoomed to 1280 into a span of 800 gives an overflow of 240 source
    // pixels, pan 300 clamped to 240, source 240 and sourceSpan 400.
    if (span < zoomed) {
        const int overflow = int(std::int64_t(zoomed - span) * denominator / numerator);
        pan = std::clamp(pan, 0, overflow);
        // When mirrored, the slice is counted from the far end, so pan 0 starts the source at the
        // overflow.
        a.source = mirrored ? overflow - pan : pan;
        a.sourceSpan = std::min(size - a.source, int(std::int64_t(span) * denominator / numerator));
        a.dest = 0;
        a.destSpan = span;
    } else {
        pan = 0;
        a.source = 0;
        a.sourceSpan = size;
        // Otherwise the whole source is drawn at its zoomed size and centred: 1280 in a span of
        // 1400 starts at 60.
        a.dest = (span - zoomed) / 2;
        a.destSpan = zoomed;
    }
    return a;
}

}  // namespace

LiveZoom LiveZoom::Sane() const
{
    LiveZoom z = *this;
    z.xNumerator = ::Sane(xNumerator);
    z.yNumerator = ::Sane(yNumerator);
    z.xDenominator = ::Sane(xDenominator);
    z.yDenominator = ::Sane(yDenominator);
    z.mirror = mirror >= 0 && mirror <= 3 ? mirror : 0;
    return z;
}

LiveSize ZoomedSize(int width, int height, const LiveZoom& zoom)
{
    const LiveZoom z = zoom.Sane();
    return LiveSize{Rounded(std::int64_t(width) * z.xNumerator, z.xDenominator),
                    Rounded(std::int64_t(height) * z.yNumerator, z.yDenominator)};
}

LiveDrawPlan PlanLiveDraw(int width, int height, const LiveZoom& zoom, int& panX, int& panY, int rw, int rh)
{
    const LiveZoom z = zoom.Sane();
    const LiveSize zoomed = ZoomedSize(width, height, z);
    LiveDrawPlan plan;
    plan.mirrorAcross = z.mirror == 2 || z.mirror == 3;
    plan.mirrorDown = z.mirror == 1 || z.mirror == 3;
    const Axis across = PlanAxis(width, zoomed.width, z.xNumerator, z.xDenominator, plan.mirrorAcross, panX, rw);
    const Axis down = PlanAxis(height, zoomed.height, z.yNumerator, z.yDenominator, plan.mirrorDown, panY, rh);
    plan.sourceX = across.source;
    plan.sourceWidth = std::max(0, across.sourceSpan);
    plan.destX = across.dest;
    plan.destWidth = across.destSpan;
    plan.sourceY = down.source;
    plan.sourceHeight = std::max(0, down.sourceSpan);
    plan.destY = down.dest;
    plan.destHeight = down.destSpan;
    plan.stretched = z.mirror != 0 || z.xNumerator != z.xDenominator || z.yNumerator != z.yDenominator;
    // An unzoomed, unmirrored picture is copied pixel for pixel, so the destination takes the
    // source's size rather than the span.
    if (!plan.stretched) {
        plan.destWidth = plan.sourceWidth;
        plan.destHeight = plan.sourceHeight;
    }
    return plan;
}

LiveRect LayoutLiveWindow(const LiveSize& zoomed, int panelWidth, int panelHeight)
{
    LiveRect r;
    r.width = std::min(zoomed.width, panelWidth);
    r.height = std::min(zoomed.height, panelHeight);
    r.x = zoomed.width < panelWidth ? (panelWidth - zoomed.width) / 2 : 0;
    r.y = zoomed.height < panelHeight ? (panelHeight - zoomed.height) / 2 : 0;
    return r;
}
