/*
 * Keeps two parallel point lists: view pixels for drawing and hit tests, and image pixels that
 * survive zoom, pan and turn changes. Edits made in view pixels (adding, moving, dragging a
 * handle) convert the touched points to image pixels at once and rebuild the bounds from the view
 * points. MapToView converts the whole list back. Each visible change is invalidated before and
 * after through the layer when it has an owner.
 */
#include "viewer/image/annotation/CPointShape.h"

#include "viewer/image/annotation/CDrawScreen.h"

#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <new>

CPointShape::CPointShape(const Rect& position) : CDrawObj(position) {
    m_brushEnabled = false;
    m_penEnabled = true;
}

// Handles are 1-based point indexes; one out of range gives the first point, or the top-left
// corner when there are no points.
QPoint CPointShape::GetHandle(int handle) const {
    if (handle < 1 || handle > PointCount()) return m_points.empty() ? QPoint(m_position.left, m_position.top)
                                                                      : m_points.front();
    return m_points[size_t(handle - 1)];
}

// m_allocated counts reserved room, not points; it grows to the larger of count and old+10, so 10
// reserved and 11 asked gives 20.
bool CPointShape::Reserve(size_t count) {
    if (count <= size_t(m_allocated)) return true;
    try {
        const size_t grown = std::max(count, size_t(m_allocated) + 10);
        m_points.reserve(grown);
        m_imagePoints.reserve(grown);
        m_allocated = int(grown);
    } catch (const std::bad_alloc&) {
        return false;  // the shape keeps its points
    }
    return true;
}

void CPointShape::AddPoint(DrawContext& dc, QPoint point, CDrawScreen& layer) {
    // When room cannot be had, the point is silently dropped.
    if (!Reserve(m_points.size() + 1)) return;
    const QPoint image = layer.ViewToImage(point);
    // A repeat of the last view point is skipped, so a move that reports the same pixel adds
    // nothing.
    if (!m_points.empty() && m_points.back() == point) return;
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    m_points.push_back(point);
    m_imagePoints.push_back(image);
    RecalcBounds(layer);
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
}

void CPointShape::SetImagePoints(const std::vector<QPoint>& points) {
    m_points.clear();
    m_imagePoints.clear();
    // Resetting the count makes Reserve grow from zero: 5 points give room for 15. When it fails,
    // both lists stay empty.
    m_allocated = 0;
    if (!Reserve(points.size() + 10)) return;
    m_imagePoints = points;
    // The view list holds image coordinates until MapToView converts them.
    m_points = points;
}

// Bounds are left as they were; callers follow with RecalcBounds.
void CPointShape::DropLastPoint() {
    if (m_points.empty()) return;
    m_points.pop_back();
    m_imagePoints.pop_back();
}

void CPointShape::RecalcBounds(CDrawScreen& layer) {
    // With no points the position keeps its old value.
    if (m_points.empty()) return;
    Rect box{m_points[0].x(), m_points[0].y(), m_points[0].x(), m_points[0].y()};
    for (const QPoint& p : m_points) {
        box.left = std::min(box.left, p.x());
        box.top = std::min(box.top, p.y());
        box.right = std::max(box.right, p.x());
        box.bottom = std::max(box.bottom, p.y());
    }
    m_position = box;
    // The image rectangle comes from the view box, not from the image points.
    m_imageRect = layer.ViewToImage(box);
}

void CPointShape::MoveTo(DrawContext& dc, const Rect& position, CDrawScreen& layer) {
    if (position == m_position) return;
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    // Only the top-left offset is used; the size of the given rectangle is ignored and the box is
    // rebuilt from the shifted points.
    const QPoint delta(position.left - m_position.left, position.top - m_position.top);
    for (size_t i = 0; i < m_points.size(); ++i) {
        m_points[i] += delta;
        m_imagePoints[i] = layer.ViewToImage(m_points[i]);
    }
    RecalcBounds(layer);
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
}

void CPointShape::MoveHandleTo(DrawContext& dc, int handle, int x, int y, CDrawScreen& layer) {
    if (handle < 1 || handle > PointCount()) return;
    QPoint& point = m_points[size_t(handle - 1)];
    if (point == QPoint(x, y)) return;
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    point = QPoint(x, y);
    m_imagePoints[size_t(handle - 1)] = layer.ViewToImage(point);
    RecalcBounds(layer);
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
}

void CPointShape::MapToView(CDrawScreen& layer) {
    CDrawObj::MapToView(layer);
    // The position comes from the base mapping of the image rectangle and is not rebuilt from the
    // mapped points here.
    for (size_t i = 0; i < m_points.size(); ++i) m_points[i] = layer.ImageToView(m_imagePoints[i]);
}

bool CPointShape::Intersects(const Rect& probe) const {
    // Fewer than 3 points enclose nothing, so lines and half-drawn shapes are never hit.
    if (m_points.size() < 3) return false;
    QPainterPath path;
    // Odd-even filling leaves the loops of a self-crossing outline as holes.
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(m_points.begin(), m_points.end()))));
    path.closeSubpath();
    const Rect r = NormalizedRect(probe);
    // A probe of about one pixel tests that pixel's centre, e.g. (5,5,6,6) tests (5.5,5.5); larger
    // probes test overlap with the outline's area.
    if (r.Width() <= 1 && r.Height() <= 1) return path.contains(QPointF(r.left + 0.5, r.top + 0.5));
    return path.intersects(QRectF(r.left, r.top, r.Width(), r.Height()));
}
