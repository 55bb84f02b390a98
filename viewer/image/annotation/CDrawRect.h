#pragma once
// A rectangle, ellipse, arrow or measuring line over an image: a CDrawObj with
// a kind and an arrow size. Rectangles and ellipses show their area and
// perimeter, measuring lines their length. User-interface thread only.

#include "viewer/image/annotation/CDrawObj.h"

class CDrawRect : public CDrawObj {
public:
    static constexpr ShapeClass kClass = ShapeClass::Rect;
    enum Kind { kRectangle = 0, kEllipse = 1, kArrow = 2, kMeasure = 3 };

    explicit CDrawRect(const Rect& position, int kind = kRectangle);
    ShapeClass Class() const override { return kClass; }

    int GetHandleCount() const override;
    QPoint GetHandle(int handle) const override;
    HandleCursor GetHandleCursor(int handle) const override;
    void Draw(DrawContext& dc, double scale, CDrawScreen& layer) override;
    bool Intersects(const Rect& probe) const override;
    void MoveHandleTo(DrawContext& dc, int handle, int x, int y, CDrawScreen& layer) override;
    bool OnEditProperties(DrawContext& dc, CDrawScreen& layer) override;
    void ComputeArea() override;

    int m_kind = kRectangle;
    int m_arrowSize = 4;

protected:
    bool IsLine() const { return m_kind == kArrow || m_kind == kMeasure; }
    // Arrows and measuring lines have two handles: 1 and 2 (the rectangle's 5).
    int MapHandle(int handle) const { return IsLine() && handle == 2 ? 5 : handle; }

private:
    void DrawBox(DrawContext& dc);
    void DrawMeasure(DrawContext& dc);
    void DrawArrow(DrawContext& dc);
};
