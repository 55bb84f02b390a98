/*
 * Holds the tool objects in one registry built on first use, and keeps the state of the current
 * drag in statics, so a press in one cell and the moves and release after it share that state.
 * Callers find a tool by kind and forward mouse events to it. The rectangle, text and point tools
 * start their work on the press and pass moves to the selection tool, which moves, sizes or
 * net-selects. A polygon or angle stays under construction across clicks, held by pointer in its
 * tool, until it is finished, closed, destroyed or forgotten along with its layer or shape.
 */
#include "viewer/image/annotation/CShapeTool.h"

#include "viewer/image/annotation/CDrawAngle.h"
#include "viewer/image/annotation/CDrawPoly.h"
#include "viewer/image/annotation/CDrawRect.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/GdiDraw.h"
#include "viewer/image/annotation/IDrawOwner.h"

#include <QPainter>

namespace {

// Process-wide current kind; 0 is selection.
int g_drawingKind = 0;

// Kinds as registered: 0 selection, 1 arrow, 2 and 3 rectangle, 7 measure, 4 ellipse, 5 polygon, 6
// text, 8 angle. FindTool searches in this order.
struct Registry {
    CSelectTool select;
    CRectTool arrow{1}, rectangle{2}, measure{7}, rectangle3{3}, ellipse{4};
    CPolyTool poly;
    CTextTool text;
    CAngleTool angle;
    std::vector<CShapeTool*> tools{&select, &arrow, &rectangle, &measure, &rectangle3, &ellipse, &poly, &text, &angle};
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

CSelectTool& SelectTool() { return TheRegistry().select; }

// True only when this layer's own owner holds the capture, so moves in other cells are ignored.
bool OwnerHasCapture(const CDrawScreen& layer) {
    return layer.Owner() != nullptr && mouse_capture::Holder() == layer.Owner();
}

Rect FocusRect(QPoint a, QPoint b) { return NormalizedRect(Rect{a.x(), a.y(), b.x(), b.y()}); }

// Without a painter nothing is drawn. The selection tool draws each rectangle once more when the
// drag moves on or ends.
void DrawFocus(DrawContext& dc, QPoint a, QPoint b) {
    if (dc.painter != nullptr) GdiDrawFocusRect(*dc.painter, FocusRect(a, b));
}

}  // namespace

int CShapeTool::s_selectMode = CShapeTool::kNone;
int CShapeTool::s_dragHandle = 0;
QPoint CShapeTool::s_lastPoint;
QPoint CShapeTool::s_downPoint;
unsigned CShapeTool::s_downFlags = 0;

CShapeTool::CShapeTool(int kind) : m_kind(kind) {}

const std::vector<CShapeTool*>& CShapeTool::Tools() { return TheRegistry().tools; }

// Linear search; the first tool with the kind wins.
CShapeTool* CShapeTool::FindTool(int kind) {
    for (CShapeTool* tool : Tools())
        if (tool->m_kind == kind) return tool;
    return nullptr;
}

int CShapeTool::DrawingKind() { return g_drawingKind; }
void CShapeTool::SetDrawingKind(int kind) { g_drawingKind = kind; }

void CShapeTool::ForgetLayer(CDrawScreen* layer) {
    // With any false, only a tool whose shape lives in this layer finishes it.
    for (CShapeTool* tool : Tools()) tool->Forget(layer, false);
}

void CShapeTool::ForgetShape(CDrawObj* shape) {
    // Tools only drop their pointers; the layer still destroys the shape.
    for (CShapeTool* tool : Tools()) tool->ForgetShapeOf(shape);
}

void CShapeTool::OnLButtonDown(CDrawScreen& layer, DrawContext&, unsigned keys, QPoint point) {
    // Capture is taken only when nobody holds it, so a press during another drag does not steal
    // it.
    if (mouse_capture::Holder() == nullptr && layer.Owner() != nullptr) layer.Owner()->SetCapture();
    s_downFlags = keys;
    s_downPoint = point;
    s_lastPoint = point;
}

void CShapeTool::OnLButtonDblClk(CDrawScreen&, DrawContext&, unsigned, QPoint) {}

void CShapeTool::OnLButtonUp(CDrawScreen&, DrawContext&, unsigned, QPoint) {
    // Releases the capture whoever holds it.
    if (mouse_capture::Holder() != nullptr) mouse_capture::ReleaseAny();
}

void CShapeTool::OnMouseMove(CDrawScreen&, DrawContext&, unsigned, QPoint point) { s_lastPoint = point; }

bool CShapeTool::EditSelection(DrawContext&, CDrawScreen&) { return false; }

// Cancelling returns to the selection kind.
void CShapeTool::OnCancel() { g_drawingKind = 0; }

// --- selection -------------------------------------------------------------

void CSelectTool::OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // Priority: a handle of the single selected shape sizes, then a shape under the point moves,
    // else a net selection starts.
    s_selectMode = kNone;
    const auto& selection = layer.Selection();
    int handle = 0;
    if (selection.size() == 1) handle = selection.front()->HitTest(dc, point.x(), point.y(), layer, true);
    if (handle != 0) {
        s_dragHandle = handle;
        s_selectMode = kSize;
    } else if (CDrawObj* shape = layer.ShapeAt(point)) {
        s_selectMode = kMove;
        // An already selected shape keeps the selection as it is, so a press on one member moves
        // the whole group.
        if (!shape->m_selected) {
            layer.Select(dc, shape, (keys & MK_SHIFT) != 0);
            layer.InvalidateShape(dc, shape);
        }
    } else {
        // Without Shift the selection is cleared; with Shift the net adds to it.
        if (!(keys & MK_SHIFT)) layer.Select(dc, nullptr, false);
        s_selectMode = kNetSelect;
        DrawFocus(dc, point, point);
    }
    s_lastPoint = point;
    CShapeTool::OnLButtonDown(layer, dc, keys, point);
}

void CSelectTool::OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    if (!OwnerHasCapture(layer)) return;
    if (s_selectMode == kMove || s_selectMode == kSize) {
        // The delta is taken from the last point, so each move adds only new motion: last (10,10)
        // and point (13,8) give (3,-2).
        const QPoint delta = point - s_lastPoint;
        // Iterates a copy of the selection.
        const std::vector<CDrawObj*> selection = layer.Selection();
        for (CDrawObj* shape : selection) {
            if (s_selectMode == kMove) {
                const Rect& p = shape->m_position;
                shape->MoveTo(dc, Rect{p.left + delta.x(), p.top + delta.y(), p.right + delta.x(), p.bottom + delta.y()},
                              layer);
            } else if (s_dragHandle != 0) {
                // Each selected shape gets the same handle number. The rectangle and point tools
                // also enter sizing with their new shape as the only selection.
                shape->MoveHandleTo(dc, s_dragHandle, point.x(), point.y(), layer);
            }
        }
    } else if (s_selectMode == kNetSelect) {
        // The previous rectangle is drawn again before the new one.
        DrawFocus(dc, s_downPoint, s_lastPoint);
        DrawFocus(dc, s_downPoint, point);
    }
    CShapeTool::OnMouseMove(layer, dc, keys, point);
}

void CSelectTool::OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    if (OwnerHasCapture(layer)) {
        if (s_selectMode == kNetSelect) {
            DrawFocus(dc, s_downPoint, s_lastPoint);
            // Adds the shapes within the net to the selection; the press already cleared it unless
            // Shift was held.
            layer.SelectWithinRect(dc, FocusRect(s_downPoint, s_lastPoint), true);
        } else if (s_selectMode == kSize) {
            for (CDrawObj* shape : layer.Selection()) {
                // Perimeter and area are recomputed only after sizing, not after a move.
                shape->ComputePerimeter();
                shape->ComputeArea();
            }
        }
        // Every selected shape is repainted so handles and measures show their final state.
        for (CDrawObj* shape : layer.Selection()) layer.InvalidateShape(dc, shape);
    }
    CShapeTool::OnLButtonUp(layer, dc, keys, point);
}

// Only a single selected shape opens a sheet.
bool CSelectTool::EditSelection(DrawContext& dc, CDrawScreen& layer) {
    if (layer.Selection().size() != 1) return false;
    return layer.Selection().front()->OnEditProperties(dc, layer);
}

// --- rectangle family ------------------------------------------------------

int CRectTool::ShapeKind() const {
    // Kinds 2, 3 and any other kind fall to the plain rectangle.
    switch (m_kind) {
    case 1: return CDrawRect::kArrow;
    case 4: return CDrawRect::kEllipse;
    case 7: return CDrawRect::kMeasure;
    default: return CDrawRect::kRectangle;
    }
}

void CRectTool::OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // A press while any capture is held starts nothing.
    if (mouse_capture::Holder() != nullptr) return;
    CShapeTool::OnLButtonDown(layer, dc, keys, point);
    // Starts as a zero-size shape at the press. It becomes the only selection in sizing mode on
    // handle 1, so the following moves through the selection tool stretch it.
    auto shape = std::make_unique<CDrawRect>(Rect{point.x(), point.y(), point.x(), point.y()}, ShapeKind());
    shape->m_imageRect = layer.ViewToImage(shape->m_position);
    CDrawObj* added = layer.Add(dc, std::move(shape));
    layer.Select(dc, added, false);
    s_selectMode = kSize;
    s_dragHandle = 1;
}

void CRectTool::OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    SelectTool().OnMouseMove(layer, dc, keys, point);
}

void CRectTool::OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // A release at the press point means no drag. The last selected shape (the one just added) is
    // then removed, its small area is repainted, and the press is replayed as a selection click.
    if (point == s_downPoint && !layer.Selection().empty()) {
        // No drag: no shape, a selection click instead.
        CDrawObj* last = layer.Selection().back();
        layer.InvalidateShape(dc, last);
        // Tools drop the pointer before Remove's returned owner destroys the shape.
        CShapeTool::ForgetShape(last);
        layer.Remove(last);
        if (layer.Owner() != nullptr) layer.Owner()->InvalidateRect(Rect{point.x(), point.y(), point.x() + 4, point.y() + 4});
        SelectTool().OnLButtonDown(layer, dc, keys, point);
    }
    SelectTool().OnLButtonUp(layer, dc, keys, point);
}

// --- polygons and angles ---------------------------------------------------

void CPointTool::Forget(CDrawScreen* layer, bool any) {
    // The shape is finished with an empty context, since it may belong to a layer other than the
    // current one.
    if (m_shape == nullptr || (!any && m_layer != layer)) return;
    DrawContext none;
    Finish(none);
}

void CPointTool::ForgetShapeOf(CDrawObj* shape) {
    if (shape != nullptr && shape == m_shape) {
        m_shape = nullptr;
        m_layer = nullptr;
    }
}

void CPointTool::OnCancel() {
    // Only the pointers are dropped; the shape stays in its layer as it is, neither finished nor
    // removed.
    CShapeTool::OnCancel();
    m_shape = nullptr;
    m_layer = nullptr;
}

void CPointTool::Destroy(DrawContext& dc) {
    if (m_shape == nullptr) return;
    m_layer->InvalidateShape(dc, m_shape);
    // The handle returned by Remove is discarded, which destroys the shape.
    m_layer->Remove(m_shape);  // the returned owner destroys it
    m_shape = nullptr;
    m_layer = nullptr;
}

void CPointTool::Finish(DrawContext& dc) {
    if (m_shape == nullptr) return;
    if (m_layer->Owner() != nullptr) m_layer->Owner()->ReleaseCapture();
    // Only polygons measure here, before any trailing point is dropped.
    if (MeasuresOnFinish()) {
        m_shape->ComputeArea();
        m_shape->ComputePerimeter();
    }
    m_layer->InvalidateShape(dc, m_shape);
    const int n = m_shape->PointCount();
    if (n > 2) {
        const QPoint last = m_shape->m_points[size_t(n - 1)], before = m_shape->m_points[size_t(n - 2)];
        // The trailing rubber point equals the previous point or lies one pixel right of it. For
        // example, ...(40,40),(41,40) drops (41,40).
        if (last == before || last == before + QPoint(1, 0)) {
            m_shape->DropLastPoint();
            m_shape->RecalcBounds(*m_layer);
            m_layer->InvalidateShape(dc, m_shape);
        }
    }
    // A shape with fewer than 3 points is removed from its layer and destroyed.
    if (m_shape->PointCount() < 3) {
        Destroy(dc);
        return;
    }
    m_shape = nullptr;
    m_layer = nullptr;
}

void CPointTool::Close(DrawContext& dc, bool measure) {
    if (m_layer->Owner() != nullptr) m_layer->Owner()->ReleaseCapture();
    // The last point is the rubber point, dropped before the shape is kept with 2 or more points.
    m_shape->DropLastPoint();
    m_shape->RecalcBounds(*m_layer);
    if (m_shape->PointCount() >= 2) {
        if (measure) {
            m_shape->ComputeArea();
            m_shape->ComputePerimeter();
        }
        m_layer->InvalidateShape(dc, m_shape);
        m_shape = nullptr;
        m_layer = nullptr;
    } else {
        Destroy(dc);
    }
}

void CPointTool::OnLButtonDblClk(CDrawScreen& layer, DrawContext& dc, unsigned, QPoint) {
    // A double click in another cell does not finish the shape.
    if (m_shape != nullptr && m_layer == &layer) Finish(dc);
}

void CPointTool::Begin(CDrawScreen& layer, DrawContext& dc, QPoint point) {
    // With a shape already under construction nothing happens here; the caller's AddRubberPoint
    // adds the click.
    if (m_shape != nullptr) return;
    if (layer.Owner() != nullptr) layer.Owner()->SetCapture();
    CPointShape* shape = Create(point);
    // The layer takes ownership; the tool keeps only a raw pointer.
    CDrawObj* added = layer.Add(dc, std::unique_ptr<CDrawObj>(shape));
    layer.Select(dc, added, false);
    m_shape = shape;
    m_layer = &layer;
    m_shape->AddPoint(dc, point, layer);
}

void CPointTool::AddRubberPoint(DrawContext& dc, QPoint point) {
    // The point is offset one pixel right, because AddPoint skips a point equal to the last one. A
    // new shape started at (30,30) holds (30,30),(31,30).
    const QPoint rubber = point + QPoint(1, 0);
    m_shape->AddPoint(dc, rubber, *m_layer);
    // Sizing on the last handle lets the selection tool's moves drag this rubber point until the
    // next click.
    s_selectMode = kSize;
    s_dragHandle = m_shape->PointCount();
    s_lastPoint = rubber;
}

CPointShape* CPolyTool::Create(QPoint point) {
    return new CDrawPoly(Rect{point.x(), point.y(), point.x(), point.y()});
}

CPointShape* CAngleTool::Create(QPoint point) {
    return new CDrawAngle(Rect{point.x(), point.y(), point.x(), point.y()});
}

void CPolyTool::OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // A polygon left unfinished in another cell is finished there first.
    if (m_shape != nullptr && m_layer != &layer) {
        DrawContext none;
        Finish(none);
    }
    CShapeTool::OnLButtonDown(layer, dc, keys, point);
    // A click exactly on the first point closes the polygon with measures.
    if (m_shape != nullptr && !m_shape->m_points.empty() && point == m_shape->m_points.front()) {
        Close(dc, true);
        return;
    }
    Begin(layer, dc, point);
    AddRubberPoint(dc, point);
}

void CPolyTool::OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // A move with the button held appends freehand points; without the button, the selection tool
    // drags the rubber point.
    if (m_shape != nullptr && m_layer == &layer && (keys & MK_LBUTTON)) {
        m_shape->AddPoint(dc, point, layer);
        s_dragHandle = m_shape->PointCount();
        s_lastPoint = point;
        return;
    }
    SelectTool().OnMouseMove(layer, dc, keys, point);
}

void CAngleTool::OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    if (m_shape != nullptr && m_layer != &layer) {
        DrawContext none;
        Finish(none);
    }
    CShapeTool::OnLButtonDown(layer, dc, keys, point);
    // The shape is closed by a click on the first point or once it already has 4 points.
    if (m_shape != nullptr && !m_shape->m_points.empty() &&
        (point == m_shape->m_points.front() || m_shape->PointCount() >= 4)) {
        Close(dc, false);
        return;
    }
    Begin(layer, dc, point);
    AddRubberPoint(dc, point);
    // Trace: A starts with A+(1,0), which is dragged to B. A click at B adds B+(1,0), which is
    // dragged to C. A click at C adds C+(1,0), making 4 points. Finish drops it, leaving vertex A
    // and arm ends B and C.
    if (m_shape->PointCount() == 4) Finish(dc);
}

void CAngleTool::OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // A move with the button held does nothing, so angles get no freehand points.
    if (keys & MK_LBUTTON) return;
    SelectTool().OnMouseMove(layer, dc, keys, point);
}

// --- texts -----------------------------------------------------------------

void CTextTool::OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    CShapeTool::OnLButtonDown(layer, dc, keys, point);
    // Starts as a 5x5 box; the owner opens its sheet. Without an owner the text is discarded.
    auto text = std::make_unique<CDrawText>(Rect{point.x(), point.y(), point.x() + 5, point.y() + 5});
    if (layer.Owner() != nullptr) layer.Owner()->PostEditShape(std::move(text));
}

void CTextTool::OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    // A release at the press point is also handled as a selection click there; the selection
    // tool's release then frees the capture.
    if (point == s_downPoint) SelectTool().OnLButtonDown(layer, dc, keys, point);
    SelectTool().OnLButtonUp(layer, dc, keys, point);
}

void CTextTool::OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) {
    SelectTool().OnMouseMove(layer, dc, keys, point);
}
