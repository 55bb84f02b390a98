#pragma once
// An annotation shape: its rectangle in view and image pixels, selection flag,
// measuring values, pen, outline pen and brush; handles, hit tests, moves and
// the measurement labels common to all shapes. Shapes belong to one layer
// (CDrawScreen), which destroys them; user-interface thread only. Nothing here
// fails: a pen that cannot be made draws nothing.

#include "viewer/image/DrawUtil.h"
#include "viewer/image/annotation/DrawContext.h"

#include <QPoint>
#include <QString>

#include <cstdint>

class CDrawScreen;

// Pen and brush records as the shapes keep them.
constexpr int PS_INSIDEFRAME = 6;
constexpr int BS_SOLID = 0;
struct LogPen {
    int lopnStyle = PS_INSIDEFRAME;
    QPoint lopnWidth{1, 1};
    ColorRef lopnColor = 0;
    bool operator==(const LogPen&) const = default;
};
struct LogBrush {
    int lbStyle = BS_SOLID;
    ColorRef lbColor = 0xC0C0C0;
    int lbHatch = 0;
};

// The cursors a handle can show.
enum class HandleCursor { SizeNwse, SizeNs, SizeNesw, SizeWe, Arrow };

// The concrete classes, for kind tests: each answers only for itself.
enum class ShapeClass { Rect, Poly, Angle, Text };

class CDrawObj {
public:
    // The width new shapes take for both pens (process-wide; the print path
    // raises it while it builds a layer and sets it back to 1).
    static int s_defaultPenWidth;

    explicit CDrawObj(const Rect& position);
    virtual ~CDrawObj() = default;
    CDrawObj(const CDrawObj&) = delete;
    CDrawObj& operator=(const CDrawObj&) = delete;

    virtual ShapeClass Class() const = 0;

    virtual int GetHandleCount() const;
    virtual QPoint GetHandle(int handle) const;
    virtual HandleCursor GetHandleCursor(int handle) const;
    virtual void SetLineColor(ColorRef colour);
    virtual void SetFillColor(ColorRef colour);
    virtual void Draw(DrawContext& dc, double scale, CDrawScreen& layer) = 0;
    // Inverts a 7 × 7 square at every handle when state is 1 or 2.
    virtual void DrawTracker(DrawContext& dc, int state);
    virtual void MoveTo(DrawContext& dc, const Rect& position, CDrawScreen& layer);
    // The first handle under (x, y), or 0.
    virtual int HitTest(DrawContext& dc, int x, int y, CDrawScreen& layer, bool selected);
    virtual bool Intersects(const Rect& probe) const;
    virtual void MoveHandleTo(DrawContext& dc, int handle, int x, int y, CDrawScreen& layer);
    // The property sheet (the pen page); true when confirmed.
    virtual bool OnEditProperties(DrawContext& dc, CDrawScreen& layer);
    virtual void MapToView(CDrawScreen& layer);
    virtual void ComputeArea();
    virtual void ComputePerimeter();
    // Draws a label in the context's text colour with a one-pixel outline in
    // OutlineColor; the label's top-left is (x, y).
    virtual void TextOutOutlined(DrawContext& dc, int x, int y, const QString& text);

    Rect m_position;     // view pixels, not normalised
    Rect m_imageRect;    // image pixels
    bool m_selected = false;
    double m_scale = 1.0;
    double m_area = 0.0;
    double m_perimeter = 0.0;
    bool m_penEnabled = true;
    LogPen m_pen;
    LogPen m_outlinePen;
    bool m_brushEnabled = true;
    LogBrush m_brush;

protected:
    // The rectangle-family handle points and moves, shared by rectangles and texts.
    QPoint RectHandle(int handle) const;
    static HandleCursor RectHandleCursor(int handle);
    Rect MovedRectHandle(int handle, int x, int y) const;
};

// Kind tests: the shape as that exact class, or null.
template <class T>
T* ShapeCast(CDrawObj* shape) {
    return shape != nullptr && shape->Class() == T::kClass ? static_cast<T*>(shape) : nullptr;
}
template <class T>
const T* ShapeCast(const CDrawObj* shape) {
    return shape != nullptr && shape->Class() == T::kClass ? static_cast<const T*>(shape) : nullptr;
}

// The rectangle with left ≤ right and top ≤ bottom.
Rect NormalizedRect(const Rect& rect);
// Intersection of two normalised rectangles is not empty.
bool RectsMeet(const Rect& a, const Rect& b);
