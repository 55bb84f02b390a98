/*
 * Measures and draws freehand polygons. PolygonPixelCount counts the image pixels inside a polygon
 * one row at a time. ComputeArea stores that count and ComputePerimeter stores the length of the
 * closed outline, both in image pixels. Both leave their value unchanged when there are fewer than
 * 4 points. Draw scales them by the layer's measuring scale only for the labels, so no label shows
 * until ComputeArea has produced a non-zero area.
 */
#include "viewer/image/annotation/CDrawPoly.h"

#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/GdiDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

// Fewer than 3 points enclose nothing. Example: the square (0,0),(4,0),(4,4),(0,4) is crossed at x
// 0 and x 4 in each of rows 0 to 3, giving 4 pixels a row and 16 in all.
int64_t PolygonPixelCount(const std::vector<QPoint>& points) {
    if (points.size() < 3) return 0;
    int top = points[0].y(), bottom = points[0].y();
    for (const QPoint& p : points) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    struct Edge {
        int64_t x0, y0, x1, y1;
        int direction;
    };
    std::vector<Edge> edges;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPoint a = points[i], b = points[(i + 1) % points.size()];
        // Horizontal edges never cross a row's centre line, and skipping them keeps the
        // interpolation below from dividing by zero.
        if (a.y() == b.y()) continue;
        // Each edge is stored top to bottom, and direction records whether the outline ran down
        // (+1) or up (-1) along it, for the winding sum.
        edges.push_back(a.y() < b.y() ? Edge{a.x(), a.y(), b.x(), b.y(), 1} : Edge{b.x(), b.y(), a.x(), a.y(), -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    int64_t count = 0;
    std::vector<std::pair<double, int>> crossings;
    std::vector<const Edge*> active;
    size_t next = 0;
    for (int y = top; y < bottom; ++y) {
        const double sy = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y1 <= sy; }),
                     active.end());
        crossings.clear();
        for (const Edge* e : active) {
            if (!(e->y0 <= sy && sy < e->y1)) continue;
            const double x = e->x0 + double(e->x1 - e->x0) * (sy - double(e->y0)) / double(e->y1 - e->y0);
            crossings.emplace_back(x, e->direction);
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i < crossings.size(); ++i) {
            winding += crossings[i].second;
            // The span up to the next crossing is inside while the running winding sum is not
            // zero, so overlapping loops are counted once.
            if (winding != 0 && i + 1 < crossings.size()) {
                // Pixel centres x + 0.5 in [xa, xb).
                const int64_t first = int64_t(std::ceil(crossings[i].first - 0.5));
                // In the square, crossings 0 and 4 give first 0 and end 4, which is columns 0 to
                // 3.
                const int64_t end = int64_t(std::ceil(crossings[i + 1].first - 0.5));
                if (end > first) count += end - first;
            }
        }
    }
    return count;
}

void CDrawPoly::ComputeArea() {
    if (m_imagePoints.size() < 4) return;
    m_area = double(PolygonPixelCount(m_imagePoints));
}

void CDrawPoly::ComputePerimeter() {
    if (m_imagePoints.size() < 4) return;
    double sum = 0;
    for (size_t i = 0; i < m_imagePoints.size(); ++i) {
        const QPoint a = m_imagePoints[i], b = m_imagePoints[(i + 1) % m_imagePoints.size()];
        const double dx = double(b.x()) - a.x(), dy = double(b.y()) - a.y();
        sum += std::sqrt(dx * dx + dy * dy);
    }
    m_perimeter = sum;
}

void CDrawPoly::Draw(DrawContext& dc, double scale, CDrawScreen&) {
    if (dc.painter == nullptr) return;
    QPainter& painter = *dc.painter;
    const auto pen = m_penEnabled ? std::optional<GdiPen>(GdiPen{m_pen.lopnColor, m_pen.lopnWidth.x()}) : std::nullopt;
    const auto brush = m_brushEnabled ? std::optional<ColorRef>(m_brush.lbColor) : std::nullopt;
    const QPolygon polygon(QList<QPoint>(m_points.begin(), m_points.end()));
    GdiPolygon(painter, polygon, pen, brush);
    // m_area and m_perimeter stay in image pixels; the labels scale the area by scale squared and
    // the perimeter by scale.
    m_scale = scale;
    const Rect& v = m_position;
    // Labels need more than 2 view points, a box over 10 view pixels in either direction and a
    // non-zero area; a zero perimeter gives an empty second label.
    if (m_points.size() > 2 && (v.Width() > 10 || v.Height() > 10) && m_area != 0) {
        const QString areaLabel = QString::asprintf("L:%3.1f", m_area * scale * scale);
        const QString perimeterLabel = m_perimeter != 0 ? QString::asprintf("R:%3.1f", m_perimeter * scale) : QString();
        const QFontMetrics metrics(painter.font());
        const int y = (v.top + v.bottom) / 2;
        TextOutOutlined(dc, v.left + 5, y - (metrics.height() + metrics.leading()), areaLabel);
        TextOutOutlined(dc, v.left + 5, y + 5, perimeterLabel);
    }
    // The outline pen retraces the polygon one pixel right and down, unfilled, after the labels.
    GdiPolygon(painter, polygon.translated(1, 1), GdiPen{m_outlinePen.lopnColor, m_outlinePen.lopnWidth.x()},
               std::nullopt);
}
