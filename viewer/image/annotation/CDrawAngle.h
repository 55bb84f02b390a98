#pragma once
// A three-point angle over an image (arm end, vertex, arm end) with its arc and
// its value in whole degrees. Drawn the first time with three points, an angle
// made by the tool (vertex first) exchanges its first two points once.
// User-interface thread only.

#include "viewer/image/annotation/CPointShape.h"

#include <optional>

class CDrawAngle : public CPointShape {
public:
    static constexpr ShapeClass kClass = ShapeClass::Angle;
    explicit CDrawAngle(const Rect& position) : CPointShape(position) {}
    ShapeClass Class() const override { return kClass; }

    void Draw(DrawContext& dc, double scale, CDrawScreen& layer) override;
    // The angle at the second point in radians, measured on the image points:
    // the cell's zoom and pan, which move the view points by whole screen
    // pixels, never change it. None when an arm has length 0 or there are not
    // three points.
    std::optional<double> AngleValue() const;
    // The label's number: degrees cut to an integer, 180 above 179.
    std::optional<int> Degrees() const;

    uint8_t m_vertexFlag = 1;
};
