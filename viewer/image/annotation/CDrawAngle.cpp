/*
 * Draws a three-point angle and computes its value from the image points by the law of cosines.
 * Draw first moves the vertex to the middle once. It then strokes the arms, an arc of radius 8 at
 * the vertex and a degree label, with outline-pen copies shifted one pixel down and right.
 */
#include "viewer/image/annotation/CDrawAngle.h"

#include "viewer/image/annotation/GdiDraw.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
double Distance(QPoint a, QPoint b) {
    // Widened to 64 bits so squared differences cannot overflow int.
    const int64_t dx = int64_t(a.x()) - b.x(), dy = int64_t(a.y()) - b.y();
    return std::sqrt(double(dx * dx + dy * dy));
}
}  // namespace

std::optional<double> CDrawAngle::AngleValue() const {
    if (m_imagePoints.size() != 3) return std::nullopt;
    const double d12 = Distance(m_imagePoints[0], m_imagePoints[1]);
    const double d23 = Distance(m_imagePoints[1], m_imagePoints[2]);
    const double d13 = Distance(m_imagePoints[0], m_imagePoints[2]);
    if (d12 == 0 || d23 == 0) return std::nullopt;
    // Rounding can push the ratio just past ±1, where acos gives NaN, hence the clamp; arms 3 and
    // 4 with ends 5 apart give 0, a right angle.
    const double cosine = std::clamp((d12 * d12 + d23 * d23 - d13 * d13) * 0.5 / d12 / d23, -1.0, 1.0);
    return std::acos(cosine);
}

std::optional<int> CDrawAngle::Degrees() const {
    const auto angle = AngleValue();
    if (!angle) return std::nullopt;
    double degrees = *angle * 57.295780490442965;
    // Truncating cast: 89.9 becomes 89.
    if (degrees > 179) degrees = 180;
    return int(degrees);
}

void CDrawAngle::Draw(DrawContext& dc, double scale, CDrawScreen&) {
    if (dc.painter == nullptr) return;
    QPainter& painter = *dc.painter;
    // Swapping both point lists turns the tool's vertex-first order into arm, vertex, arm;
    // clearing the flag stops it repeating.
    if (m_points.size() == 3 && m_vertexFlag) {
        std::swap(m_points[0], m_points[1]);
        std::swap(m_imagePoints[0], m_imagePoints[1]);
        m_vertexFlag = 0;
    }
    m_scale = scale;
    const auto pen = m_penEnabled ? std::optional<GdiPen>(GdiPen{m_pen.lopnColor, m_pen.lopnWidth.x()}) : std::nullopt;
    const GdiPen outline{m_outlinePen.lopnColor, m_outlinePen.lopnWidth.x()};
    const QPolygon line(QList<QPoint>(m_points.begin(), m_points.end()));
    GdiPolyline(painter, line, pen);
    if (m_points.size() == 3) {
        const int r = 8;
        const QPoint a = m_points[0], v = m_points[1], b = m_points[2];
        const int va = int(Distance(v, a)), vb = int(Distance(v, b));
        if (va != 0 && vb != 0) {
            // Arc ends sit r pixels along each arm in integer steps; an arm of (30,0) puts the
            // start at the vertex plus (8,0).
            const QPoint start(v.x() + (a.x() - v.x()) * r / va, v.y() + (a.y() - v.y()) * r / va);
            const QPoint end(v.x() + (b.x() - v.x()) * r / vb, v.y() + (b.y() - v.y()) * r / vb);
            if (pen) GdiArc(painter, Rect{v.x() - r, v.y() - r, v.x() + r, v.y() + r}, start, end, *pen);
            GdiArc(painter, Rect{v.x() - r - 1, v.y() - r - 1, v.x() + r + 1, v.y() + r + 1}, start + QPoint(1, 1),
                   end + QPoint(1, 1), outline);
        }
        if (const auto degrees = Degrees()) {
            const QString label = QString::number(*degrees).left(6);
            TextOutOutlined(dc, (m_position.left + m_position.right) / 2, (m_position.top + m_position.bottom) / 2,
                            label);
        }
    }
    GdiPolyline(painter, line.translated(1, 1), outline);
}
