#pragma once
// Figures drawn as the platform's drawing context draws them, on a QPainter:
// rectangles and ellipses inside their bounding box with the right and bottom
// edges excluded, polylines, polygons filled by a rule, counter-clockwise arcs
// and inverted squares. Pens and brushes are given per call; nothing fails.

#include "viewer/image/DrawUtil.h"

#include <QPoint>
#include <QPolygon>

#include <optional>

class QPainter;

struct GdiPen {
    ColorRef colour = 0;
    int width = 1;
};

// Outline of the box (l, t, r, b) normalised, right and bottom exclusive; with
// a pen width w the outline lies inside the box (w nested frames).
void GdiRectangle(QPainter& painter, const Rect& box, const std::optional<GdiPen>& pen);
void GdiEllipse(QPainter& painter, const Rect& box, const std::optional<GdiPen>& pen);
void GdiPolyline(QPainter& painter, const QPolygon& points, const std::optional<GdiPen>& pen);
// A closed polygon, filled when a brush colour is given (alternate fill rule).
void GdiPolygon(QPainter& painter, const QPolygon& points, const std::optional<GdiPen>& pen,
                const std::optional<ColorRef>& brush);
// The counter-clockwise arc of the ellipse in box from the ray through start to
// the ray through end (the whole ellipse when the rays coincide).
void GdiArc(QPainter& painter, const Rect& box, QPoint start, QPoint end, const GdiPen& pen);
// Inverts the pixels of a rectangle (right and bottom exclusive).
void GdiInvertRect(QPainter& painter, const Rect& rect);
// Draws a focus rectangle by inverting its one-pixel frame (drawn twice, it is gone).
void GdiDrawFocusRect(QPainter& painter, const Rect& rect);
