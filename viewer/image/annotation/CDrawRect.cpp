/*
 * Draws and measures the four CDrawRect kinds. Draw stores the layer's measuring scale in m_scale
 * and then dispatches by kind. Rectangles and ellipses recompute their area and perimeter from the
 * image rectangle at that scale and label them. Measuring lines label their scaled image length,
 * and arrows get no label. Arrows and measuring lines expose two handles, mapped onto the base
 * class's handles 1 and 5, so the base handle code moves their two ends.
 */
#include "viewer/image/annotation/CDrawRect.h"

#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/GdiDraw.h"
#include "viewer/image/annotation/ShapeProperties.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <cstdlib>

namespace {

// The length is truncated toward zero, and 64-bit products keep large coordinate differences from
// overflowing.
int IntLength(int64_t dx, int64_t dy) { return int(std::sqrt(double(dx * dx + dy * dy))); }

// Text height plus external leading of the painter's font.
int LineStep(QPainter& painter) {
    const QFontMetrics metrics(painter.font());
    return metrics.height() + metrics.leading();
}

}  // namespace

CDrawRect::CDrawRect(const Rect& position, int kind) : CDrawObj(position), m_kind(kind) {}

int CDrawRect::GetHandleCount() const { return IsLine() ? 2 : CDrawObj::GetHandleCount(); }

QPoint CDrawRect::GetHandle(int handle) const { return CDrawObj::GetHandle(MapHandle(handle)); }

HandleCursor CDrawRect::GetHandleCursor(int handle) const { return CDrawObj::GetHandleCursor(MapHandle(handle)); }

void CDrawRect::MoveHandleTo(DrawContext& dc, int handle, int x, int y, CDrawScreen& layer) {
    CDrawObj::MoveHandleTo(dc, MapHandle(handle), x, y, layer);
}

void CDrawRect::ComputeArea() {
    if (m_kind != kRectangle && m_kind != kEllipse) return;
    const int64_t w = int64_t(m_imageRect.left) - m_imageRect.right;
    const int64_t h = int64_t(m_imageRect.top) - m_imageRect.bottom;
    const double s = m_scale;
    const double product = double(std::llabs(w * h));
    if (m_kind == kRectangle) {
        m_area = product * s * s;
        m_perimeter = 2.0 * double(std::llabs(w) + std::llabs(h)) * s;
    } else {
        m_area = product * s * s * 0.7853982;
        // Ramanujan's approximation of the ellipse's circumference.
        const double a = double(std::llabs(w)) * s / 2.0, b = double(std::llabs(h)) * s / 2.0;
        m_perimeter = M_PI * (3.0 * (a + b) - std::sqrt((3.0 * a + b) * (a + 3.0 * b)));
    }
}

bool CDrawRect::Intersects(const Rect& probe) const {
    Rect r = NormalizedRect(m_position);
    // A horizontal or vertical line has an empty rectangle; widening it by one pixel lets probes
    // still meet it.
    if (r.Height() == 0) r.top -= 1;
    if (r.Width() == 0) r.left -= 1;
    return RectsMeet(NormalizedRect(probe), r);
}

bool CDrawRect::OnEditProperties(DrawContext& dc, CDrawScreen& layer) {
    PenPageData page;
    // The sheet shows pen size 0 for a disabled pen; a returned 0 disables the pen but keeps its
    // previous width.
    page.penSize = m_penEnabled ? unsigned(std::max(0, m_pen.lopnWidth.x())) : 0;
    page.area = m_area;
    page.areaEnabled = m_kind == kRectangle || m_kind == kEllipse;
    if (!ShapePropertyEditor().EditPen(page, layer.SheetOwner())) return false;
    m_penEnabled = page.penSize > 0;
    if (page.penSize != 0) m_pen.lopnWidth = QPoint(int(page.penSize), int(page.penSize));
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    return true;
}

void CDrawRect::Draw(DrawContext& dc, double scale, CDrawScreen&) {
    if (dc.painter == nullptr) return;
    // Set before drawing so that the area, perimeter and length labels use this scale; unknown
    // kinds draw nothing.
    m_scale = scale;
    switch (m_kind) {
    case kRectangle:
    case kEllipse: DrawBox(dc); break;
    case kMeasure: DrawMeasure(dc); break;
    case kArrow: DrawArrow(dc); break;
    default: break;
    }
}

void CDrawRect::DrawBox(DrawContext& dc) {
    QPainter& painter = *dc.painter;
    const auto pen = m_penEnabled ? std::optional<GdiPen>(GdiPen{m_pen.lopnColor, m_pen.lopnWidth.x()}) : std::nullopt;
    const GdiPen outline{m_outlinePen.lopnColor, m_outlinePen.lopnWidth.x()};
    const Rect& v = m_position;
    ComputeArea();
    if (m_area != 0) {
        const QString areaLabel = QString::asprintf("L:%3.1f", m_area);
        const QString perimeterLabel = m_perimeter != 0 ? QString::asprintf("R:%3.1f", m_perimeter) : QString();
        // Labels start 5 pixels right of the centre: the area label one text line above it, the
        // perimeter label 5 pixels below it.
        const int x = (v.left + v.right) / 2 + 5;
        const int y = (v.top + v.bottom) / 2;
        TextOutOutlined(dc, x, y - LineStep(painter), areaLabel);
        TextOutOutlined(dc, x, y + 5, perimeterLabel);
    }
    // The outline pen retraces the shape one pixel off: left and right move out by one, top moves
    // down by one and bottom moves up by one.
    const Rect off{v.left - 1, v.top + 1, v.right + 1, v.bottom - 1};
    if (m_kind == kRectangle) {
        GdiRectangle(painter, v, pen);
        GdiRectangle(painter, off, outline);
    } else {
        GdiEllipse(painter, v, pen);
        GdiEllipse(painter, off, outline);
    }
}

void CDrawRect::DrawMeasure(DrawContext& dc) {
    QPainter& painter = *dc.painter;
    const auto pen = m_penEnabled ? std::optional<GdiPen>(GdiPen{m_pen.lopnColor, m_pen.lopnWidth.x()}) : std::nullopt;
    const GdiPen outline{m_outlinePen.lopnColor, m_outlinePen.lopnWidth.x()};
    int l = m_position.left, t = m_position.top, r = m_position.right, b = m_position.bottom;
    const int len = IntLength(int64_t(l) - r, int64_t(t) - b);
    // (u, v) gives the end ticks: (u, -v) is the line's direction turned a quarter turn, about 5
    // pixels long. Example, before the pen inset: (0,0) to (100,0) gives u 0 and v -5, so ticks
    // rise to (0,5) and (100,5).
    const int u = len != 0 ? int(5 * (int64_t(t) - b) / len) : 0;
    const int v = len != 0 ? int(5 * (int64_t(l) - r) / len) : 0;
    const int wx = m_pen.lopnWidth.x(), wy = m_pen.lopnWidth.y();
    // Both ends are pulled inward by half the pen width, with the start end taking the larger half
    // when the width is odd, so a thick pen stays inside the stored end points.
    if (l > r) { l -= wx / 2; r += (wx + 1) / 2; } else { l += (wx + 1) / 2; r -= wx / 2; }
    if (t > b) { t -= wy / 2; b += (wy + 1) / 2; } else { t += (wy + 1) / 2; b -= wy / 2; }
    GdiPolyline(painter, QPolygon({QPoint(l + u, t - v), QPoint(l, t), QPoint(r, b), QPoint(r + u, b - v)}), pen);
    GdiPolyline(painter,
                QPolygon({QPoint(l + u - 1, t - v - 1), QPoint(l - 1, t - 1), QPoint(r + 1, b + 1),
                          QPoint(r + u + 1, b - v + 1)}),
                outline);
    const int length = IntLength(int64_t(m_imageRect.right) - m_imageRect.left,
                                 int64_t(m_imageRect.bottom) - m_imageRect.top);
    // Length is taken in image pixels and truncated, shown times m_scale, and only when it exceeds
    // 10; when the context collects drawn texts, the label and its position are recorded there
    // too.
    if (length > 10) {
        const QString label = QString::asprintf("%3.1f", length * m_scale);
        if (dc.drawnTexts != nullptr) dc.drawnTexts->push_back({std::min(l, r) + 5, (t + b) / 2, label});
        const QPen previous = painter.pen();
        const Qt::BGMode mode = painter.backgroundMode();
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(ToQColor(dc.textColor));
        painter.drawText(std::min(l, r) + 5, (t + b) / 2 + QFontMetrics(painter.font()).ascent(), label);
        painter.setPen(previous);
        painter.setBackgroundMode(mode);
    }
}

void CDrawRect::DrawArrow(DrawContext& dc) {
    QPainter& painter = *dc.painter;
    const auto pen = m_penEnabled ? std::optional<GdiPen>(GdiPen{m_pen.lopnColor, m_pen.lopnWidth.x()}) : std::nullopt;
    const GdiPen outline{m_outlinePen.lopnColor, m_outlinePen.lopnWidth.x()};
    const int l = m_position.left, t = m_position.top, r = m_position.right, b = m_position.bottom;
    const int len = IntLength(int64_t(l) - r, int64_t(t) - b);
    const int a = m_arrowSize;
    // (ox, oy) points from the end (r, b) back toward the tip (l, t), 2 × m_arrowSize long, which
    // is the depth of the head.
    const int ox = len != 0 ? int((int64_t(l) - r) * 2 * a / len) : 0;
    const int oy = len != 0 ? int((int64_t(t) - b) * 2 * a / len) : 0;
    const int wx = m_pen.lopnWidth.x(), wy = m_pen.lopnWidth.y();
    int l1, t1, r1, b1;
    // The shaft starts |oy| and |ox| plus half the pen width in from the tip, so it stops at the
    // head's base instead of running through the point.
    if (t > b) { t1 = t - std::abs(oy) - wy / 2; b1 = b + (wy + 1) / 2; }
    else { t1 = t + (wy + 1) / 2 + std::abs(oy); b1 = b - wy / 2; }
    if (l > r) { l1 = l - std::abs(ox) - wx / 2; r1 = r + (wx + 1) / 2; }
    else { l1 = l + (wx + 1) / 2 + std::abs(ox); r1 = r - wx / 2; }
    GdiPolyline(painter, QPolygon({QPoint(l1, t1), QPoint(r1, b1)}), pen);
    // (qy, -qx) is half of (oy, -ox), a perpendicular m_arrowSize long that gives the base's
    // half-width. Example: tip (0,0), end (100,0), size 4 and pen 1 give ox -8, a shaft from (9,1)
    // and the head (0,0), (9,5), (9,-3).
    const int qy = a != 0 ? (a * oy) / (2 * a) : 0;
    const int qx = a != 0 ? (a * ox) / (2 * a) : 0;
    const QPolygon head({QPoint(l, t), QPoint(l1 + qy, t1 - qx), QPoint(l1 - qy, t1 + qx)});
    GdiPolygon(painter, head, pen, m_brushEnabled ? std::optional<ColorRef>(m_brush.lbColor) : std::nullopt);
    GdiPolyline(painter, QPolygon({QPoint(l1 + 1, t1 + 1), QPoint(r1 + 1, b1 + 1)}), outline);
    GdiPolygon(painter, head.translated(1, 1), outline, std::nullopt);
}
