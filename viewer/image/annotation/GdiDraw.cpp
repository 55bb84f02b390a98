/*
 * Draws the platform drawing context's figures on a QPainter. Rectangle outlines are laid as
 * one-pixel filled strips, so a pen of width w gives w nested frames inside the box; the other
 * figures use a QPen from MakePen. Each routine that changes pen, brush or composition mode wraps
 * that in save and restore, so the caller's painter is left as it was. Boxes are normalised first,
 * and an empty box or too few points draw nothing.
 */
#include "viewer/image/annotation/GdiDraw.h"

#include "viewer/image/annotation/CDrawObj.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QPen MakePen(const GdiPen& pen) {
    QPen qpen(ToQColor(pen.colour));
    qpen.setWidth(std::max(1, pen.width));
    qpen.setCapStyle(Qt::SquareCap);
    qpen.setJoinStyle(Qt::MiterJoin);
    return qpen;
}

// The result is in degrees from −180 to 180; e.g. centre (0,0) and p (0,−10), straight above on
// screen, give 90.
double RayAngle(const QPointF& centre, QPoint p) {
    // Screen y grows downward; Qt's angles grow counter-clockwise as seen.
    return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / M_PI;
}

}  // namespace

void GdiRectangle(QPainter& painter, const Rect& box, const std::optional<GdiPen>& pen) {
    if (!pen) return;
    Rect r = NormalizedRect(box);
    const QColor colour = ToQColor(pen->colour);
    // Each pass paints the four one-pixel edges and shrinks the box by one on every side: box
    // (0,0,10,10) with width 3 gives frames over 0..9, 1..8 and 2..7.
    for (int i = 0; i < std::max(1, pen->width); ++i) {
        if (r.Width() <= 0 || r.Height() <= 0) break;
        painter.fillRect(r.left, r.top, r.Width(), 1, colour);
        painter.fillRect(r.left, r.bottom - 1, r.Width(), 1, colour);
        painter.fillRect(r.left, r.top, 1, r.Height(), colour);
        painter.fillRect(r.right - 1, r.top, 1, r.Height(), colour);
        r = Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
}

void GdiEllipse(QPainter& painter, const Rect& box, const std::optional<GdiPen>& pen) {
    if (!pen) return;
    const Rect r = NormalizedRect(box);
    // Qt centres a thick stroke on the outline, so the outline moves in by half the extra width (2
    // for width 5); the −1 keeps right and bottom exclusive.
    const int inset = (std::max(1, pen->width) - 1) / 2;
    const int w = r.Width() - 1 - 2 * inset, h = r.Height() - 1 - 2 * inset;
    if (w < 0 || h < 0) return;
    painter.save();
    painter.setPen(MakePen(*pen));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRect(r.left + inset, r.top + inset, w, h));
    painter.restore();
}

void GdiPolyline(QPainter& painter, const QPolygon& points, const std::optional<GdiPen>& pen) {
    if (!pen || points.size() < 2) return;
    painter.save();
    painter.setPen(MakePen(*pen));
    painter.drawPolyline(points);
    painter.restore();
}

void GdiPolygon(QPainter& painter, const QPolygon& points, const std::optional<GdiPen>& pen,
                const std::optional<ColorRef>& brush) {
    if (points.size() < 2) return;
    painter.save();
    painter.setPen(pen ? MakePen(*pen) : QPen(Qt::NoPen));
    painter.setBrush(brush ? QBrush(ToQColor(*brush)) : QBrush(Qt::NoBrush));
    painter.drawPolygon(points, Qt::OddEvenFill);
    painter.restore();
}

void GdiArc(QPainter& painter, const Rect& box, QPoint start, QPoint end, const GdiPen& pen) {
    const Rect r = NormalizedRect(box);
    if (r.Width() <= 1 || r.Height() <= 1) return;
    const QPointF centre((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    const double a0 = RayAngle(centre, start);
    // span is brought into (0, 360]: equal rays give 360, the whole ellipse, and a start at 90°
    // with an end at 0° gives −90, lifted to 270.
    double span = RayAngle(centre, end) - a0;
    while (span <= 0) span += 360.0;
    while (span > 360.0) span -= 360.0;
    painter.save();
    painter.setPen(MakePen(pen));
    // Qt takes angles in sixteenths of a degree; the box shrinks by one to keep right and bottom
    // exclusive.
    painter.drawArc(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1), int(std::lround(a0 * 16)),
                    int(std::lround(span * 16)));
    painter.restore();
}

void GdiInvertRect(QPainter& painter, const Rect& rect) {
    const Rect r = NormalizedRect(rect);
    if (r.Width() <= 0 || r.Height() <= 0) return;
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::white);
    painter.restore();
}

void GdiDrawFocusRect(QPainter& painter, const Rect& rect) {
    const Rect r = NormalizedRect(rect);
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // The four strips must not overlap, since a pixel inverted twice returns to its colour, so the
    // sides skip the top and bottom rows.
    GdiInvertRect(painter, Rect{r.left, r.top, r.right, r.top + 1});
    if (r.Height() > 1) GdiInvertRect(painter, Rect{r.left, r.bottom - 1, r.right, r.bottom});
    if (r.Height() > 2) {
        GdiInvertRect(painter, Rect{r.left, r.top + 1, r.left + 1, r.bottom - 1});
        if (r.Width() > 1) GdiInvertRect(painter, Rect{r.right - 1, r.top + 1, r.right, r.bottom - 1});
    }
}
