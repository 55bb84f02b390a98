#pragma once
// A freehand polygon over an image, closed when drawn, showing its area and
// perimeter once it has at least 4 points. User-interface thread only.

#include "viewer/image/annotation/CPointShape.h"

#include <cstdint>

class CDrawPoly : public CPointShape {
public:
    static constexpr ShapeClass kClass = ShapeClass::Poly;
    explicit CDrawPoly(const Rect& position) : CPointShape(position) {}
    ShapeClass Class() const override { return kClass; }

    void Draw(DrawContext& dc, double scale, CDrawScreen& layer) override;
    void ComputeArea() override;
    void ComputePerimeter() override;
};

// Pixels (x, y) of the polygon's bounding box whose centres lie inside it by the
// winding rule, counted by scan lines.
int64_t PolygonPixelCount(const std::vector<QPoint>& points);
