#pragma once
// The shared part of the shapes made of a point list (freehand polygons and
// angles): view and image points kept in step, growing 10 points at a time,
// bounds, moves, handles at the points and the region test. Not a kind of its
// own: a CDrawAngle is no CDrawPoly. User-interface thread only.

#include "viewer/image/annotation/CDrawObj.h"

#include <QPoint>

#include <vector>

class CPointShape : public CDrawObj {
public:
    explicit CPointShape(const Rect& position);

    int GetHandleCount() const override { return int(m_points.size()); }
    QPoint GetHandle(int handle) const override;
    HandleCursor GetHandleCursor(int) const override { return HandleCursor::Arrow; }
    void MoveTo(DrawContext& dc, const Rect& position, CDrawScreen& layer) override;
    bool Intersects(const Rect& probe) const override;
    void MoveHandleTo(DrawContext& dc, int handle, int x, int y, CDrawScreen& layer) override;
    void MapToView(CDrawScreen& layer) override;
    // Appends a view point (and its image point) unless it equals the last one.
    virtual void AddPoint(DrawContext& dc, QPoint point, CDrawScreen& layer);

    // Takes image points as read from an annotation string, with room for 10 more.
    void SetImagePoints(const std::vector<QPoint>& points);
    // Drops the last point (view and image).
    void DropLastPoint();
    int PointCount() const { return int(m_points.size()); }
    int AllocatedCount() const { return m_allocated; }
    // Recomputes the view rectangle (bounding box) and its image rectangle.
    void RecalcBounds(CDrawScreen& layer);

    std::vector<QPoint> m_points;       // view pixels
    std::vector<QPoint> m_imagePoints;  // image pixels, same order

protected:
    bool Reserve(size_t count);

    int m_allocated = 0;
};
