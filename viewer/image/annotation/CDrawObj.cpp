/*
 * Base behaviour of annotation shapes: a view rectangle with eight resize handles, its image-space
 * copy, two pens and pen-size editing. MoveTo sets the view rectangle, maps it to image space
 * through the layer and invalidates the old and new areas; MapToView maps the image rectangle
 * back. Handles numbered 1 to GetHandleCount drive drawing, hit-testing and moving.
 */
#include "viewer/image/annotation/CDrawObj.h"

#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/GdiDraw.h"
#include "viewer/image/annotation/ShapeProperties.h"

#include <QPainter>

#include <algorithm>

// Width for both pens of every shape constructed afterwards.
int CDrawObj::s_defaultPenWidth = 1;

Rect NormalizedRect(const Rect& r) {
    return Rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Strict comparisons: rectangles that only share an edge do not meet.
bool RectsMeet(const Rect& a, const Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The image rectangle equals the view rectangle until MoveTo maps it; the outline pen is white,
// the line pen black.
CDrawObj::CDrawObj(const Rect& position) : m_position(position), m_imageRect(position) {
    const int width = s_defaultPenWidth;
    m_pen = LogPen{PS_INSIDEFRAME, QPoint(width, width), 0};
    m_outlinePen = LogPen{PS_INSIDEFRAME, QPoint(width, width), 0xFFFFFF};
}

int CDrawObj::GetHandleCount() const { return 8; }

QPoint CDrawObj::GetHandle(int handle) const { return RectHandle(handle); }

HandleCursor CDrawObj::GetHandleCursor(int handle) const { return RectHandleCursor(handle); }

// Handles run clockwise from 1 at the top-left; any number outside 2 to 8 also gives the top-left.
// E.g. rect (0,0,10,20): handle 4 is (10,10).
QPoint CDrawObj::RectHandle(int handle) const {
    const Rect& r = m_position;
    const int xc = r.left + (r.right - r.left) / 2;
    const int yc = r.top + (r.bottom - r.top) / 2;
    switch (handle) {
    case 2: return {xc, r.top};
    case 3: return {r.right, r.top};
    case 4: return {r.right, yc};
    case 5: return {r.right, r.bottom};
    case 6: return {xc, r.bottom};
    case 7: return {r.left, r.bottom};
    case 8: return {r.left, yc};
    default: return {r.left, r.top};
    }
}

HandleCursor CDrawObj::RectHandleCursor(int handle) {
    switch (handle) {
    case 2: case 6: return HandleCursor::SizeNs;
    case 3: case 7: return HandleCursor::SizeNesw;
    case 4: case 8: return HandleCursor::SizeWe;
    default: return HandleCursor::SizeNwse;
    }
}

// The result may come out inverted, e.g. dragging handle 8 past the right edge; Intersects
// normalizes before comparing.
Rect CDrawObj::MovedRectHandle(int handle, int x, int y) const {
    Rect r = m_position;
    switch (handle) {
    case 2: r.top = y; break;
    case 3: r.right = x; r.top = y; break;
    case 4: r.right = x; break;
    case 5: r.right = x; r.bottom = y; break;
    case 6: r.bottom = y; break;
    case 7: r.left = x; r.bottom = y; break;
    case 8: r.left = x; break;
    default: r.left = x; r.top = y; break;
    }
    return r;
}

void CDrawObj::SetLineColor(ColorRef colour) { m_pen.lopnColor = colour; }

void CDrawObj::SetFillColor(ColorRef colour) { m_brush.lbColor = colour; }

// Only states 1 and 2 draw; each handle gets an inverted 7 by 7 square around it.
void CDrawObj::DrawTracker(DrawContext& dc, int state) {
    if ((state != 1 && state != 2) || dc.painter == nullptr) return;
    for (int n = 1; n <= GetHandleCount(); ++n) {
        const QPoint p = GetHandle(n);
        GdiInvertRect(*dc.painter, Rect{p.x() - 3, p.y() - 3, p.x() + 4, p.y() + 4});
    }
}

void CDrawObj::MoveTo(DrawContext& dc, const Rect& position, CDrawScreen& layer) {
    if (position == m_position) return;
    // Invalidating before and after the change repaints both where the shape was and where it
    // goes.
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    m_position = position;
    m_imageRect = layer.ViewToImage(position);
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
}

int CDrawObj::HitTest(DrawContext&, int x, int y, CDrawScreen&, bool selected) {
    if (!selected) return 0;
    for (int n = 1; n <= GetHandleCount(); ++n) {
        const QPoint h = GetHandle(n);
        // The box is half-open on different sides: x from h-3 up to but not h+3, y above h-3
        // through h+3; the lowest matching handle wins.
        if (h.x() - 3 <= x && x < h.x() + 3 && h.y() - 3 < y && y <= h.y() + 3) return n;
    }
    return 0;
}

bool CDrawObj::Intersects(const Rect& probe) const {
    return RectsMeet(NormalizedRect(probe), NormalizedRect(m_position));
}

void CDrawObj::MoveHandleTo(DrawContext& dc, int handle, int x, int y, CDrawScreen& layer) {
    MoveTo(dc, MovedRectHandle(handle, x, y), layer);
}

bool CDrawObj::OnEditProperties(DrawContext& dc, CDrawScreen& layer) {
    PenPageData page;
    // A disabled pen, or a negative width, is offered as size 0.
    page.penSize = m_penEnabled ? unsigned(std::max(0, m_pen.lopnWidth.x())) : 0;
    page.area = m_area;
    page.areaEnabled = false;
    if (!ShapePropertyEditor().EditPen(page, layer.SheetOwner())) return false;
    m_penEnabled = page.penSize > 0;
    // Size 0 turns the pen off but keeps its old width for when it is turned on again.
    if (page.penSize != 0) m_pen.lopnWidth = QPoint(int(page.penSize), int(page.penSize));
    if (layer.HasOwner()) layer.InvalidateShape(dc, this);
    return true;
}

void CDrawObj::MapToView(CDrawScreen& layer) { m_position = layer.ImageToView(m_imageRect); }

void CDrawObj::ComputeArea() { m_area = 0.0; }

void CDrawObj::ComputePerimeter() { m_perimeter = 0.0; }

void CDrawObj::TextOutOutlined(DrawContext& dc, int x, int y, const QString& text) {
    // Texts are recorded even without a painter, so callers can collect labels without drawing.
    if (dc.drawnTexts != nullptr) dc.drawnTexts->push_back({x, y, text});
    if (dc.painter == nullptr) return;
    QPainter& painter = *dc.painter;
    // Pen and background mode are saved and restored so the caller's painter state is unchanged.
    const QPen previous = painter.pen();
    const Qt::BGMode mode = painter.backgroundMode();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(ToQColor(dc.textColor));
    ::TextOutOutlined(painter, x, y, text);
    painter.setBackgroundMode(mode);
    painter.setPen(previous);
}
