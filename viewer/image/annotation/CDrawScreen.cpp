/*
 * Holds one annotation layer. It owns its shapes in drawing order and keeps a selection list of
 * raw pointers into them. It converts between image and view pixels using zoom, pan, centring in
 * the client rectangle and orientation, and any change of zoom, pan or orientation remaps every
 * shape from its image coordinates. Mouse events go to the CShapeTool for the current drawing
 * kind, and the shapes can be saved to, and rebuilt from, an overlay string of image coordinates.
 * Because the selection points into m_shapes, each path here that destroys shapes also clears or
 * edits m_selection.
 */
#include "viewer/image/annotation/CDrawScreen.h"

#include "viewer/image/annotation/CDrawAngle.h"
#include "viewer/image/annotation/CDrawPoly.h"
#include "viewer/image/annotation/CDrawRect.h"
#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/annotation/IDrawOwner.h"
#include "viewer/image/annotation/OverlayString.h"

#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>

CDrawScreen::CDrawScreen(IDrawOwner* owner) : m_owner(owner) {}

CDrawScreen::~CDrawScreen() {
    // A polygon or angle still being drawn here is finished (or dropped) first.
    CShapeTool::ForgetLayer(this);
    DestroyAll();
}

void CDrawScreen::DestroyAll() {
    // The selection is cleared before the shapes it points into are destroyed.
    m_selection.clear();
    m_shapes.clear();
}

Rect CDrawScreen::CurrentClientRect() const {
    // A client rectangle given to the layer wins over the owner's; with no owner, the stored one
    // is used.
    if (!m_clientRectGiven && m_owner != nullptr) return m_owner->ClientRect();
    return m_clientRect;
}

QPoint CDrawScreen::ImageToView(QPoint point) const {
    const Rect client = CurrentClientRect();
    int64_t X = point.x(), Y = point.y();
    // Zoom 0 leaves coordinates unscaled. Example: zoom 2, pan (3, 0), view width 800 and a client
    // 600 wide at left 0 take image x 10 to 20 + 3 - 100 = -77.
    if (m_zoom != 0) {
        X = std::llround(double(X) * m_zoom);
        Y = std::llround(double(Y) * m_zoom);
    }
    X += m_panX;
    Y += m_panY;
    X = X - (int64_t(m_viewWidth) - client.Width()) / 2 + client.left;
    Y = Y - (int64_t(m_viewHeight) - client.Height()) / 2 + client.top;
    const int64_t cx = m_cx, cy = m_cy;
    int64_t x2 = X, y2 = Y;
    // The low 16 bits pick a turn about (m_cx, m_cy): 2 is a half turn, 1 a quarter turn and 3 its
    // inverse; the flip bits then mirror about the same centre.
    switch (m_orientation & 0xFFFF) {
    case 1: x2 = Y + cx - cy; y2 = cx + cy - X; break;
    case 2: x2 = 2 * cx - X; y2 = 2 * cy - Y; break;
    case 3: x2 = cx + cy - Y; y2 = X + cy - cx; break;
    default: break;
    }
    if (m_orientation & kOrientationFlipHorizontal) x2 = 2 * cx - x2;
    if (m_orientation & kOrientationFlipVertical) y2 = 2 * cy - y2;
    return QPoint(int(x2), int(y2));
}

QPoint CDrawScreen::ViewToImage(QPoint point) const {
    const Rect client = CurrentClientRect();
    const int64_t cx = m_cx, cy = m_cy;
    int64_t X = point.x(), Y = point.y();
    // Undoes ImageToView in reverse order: flips first, then the opposite turn (case 1 here is
    // ImageToView's case 3), then centring and pan, then zoom.
    if (m_orientation & kOrientationFlipHorizontal) X = 2 * cx - X;
    if (m_orientation & kOrientationFlipVertical) Y = 2 * cy - Y;
    int64_t x2 = X, y2 = Y;
    switch (m_orientation & 0xFFFF) {
    case 1: x2 = cx + cy - Y; y2 = X - cx + cy; break;
    case 2: x2 = 2 * cx - X; y2 = 2 * cy - Y; break;
    case 3: x2 = Y + cx - cy; y2 = cx + cy - X; break;
    default: break;
    }
    x2 = x2 - client.left + (int64_t(m_viewWidth) - client.Width()) / 2 - m_panX;
    y2 = y2 - client.top + (int64_t(m_viewHeight) - client.Height()) / 2 - m_panY;
    if (m_zoom != 0) {
        // Both ways round to the nearest pixel: a view point comes back within one
        // pixel at any zoom, an image point exactly at zooms of 1 and more.
        x2 = std::llround(double(x2) / m_zoom);
        y2 = std::llround(double(y2) / m_zoom);
    }
    return QPoint(int(x2), int(y2));
}

Rect CDrawScreen::ImageToView(const Rect& r) const {
    // Corners are mapped one by one and not normalised, so after a turn or flip left may exceed
    // right.
    const QPoint a = ImageToView(QPoint(r.left, r.top)), b = ImageToView(QPoint(r.right, r.bottom));
    return Rect{a.x(), a.y(), b.x(), b.y()};
}

Rect CDrawScreen::ViewToImage(const Rect& r) const {
    const QPoint a = ViewToImage(QPoint(r.left, r.top)), b = ViewToImage(QPoint(r.right, r.bottom));
    return Rect{a.x(), a.y(), b.x(), b.y()};
}

QWidget* CDrawScreen::SheetOwner() const { return m_owner != nullptr ? m_owner->SheetOwner() : nullptr; }

void CDrawScreen::RemapAll() {
    for (auto& shape : m_shapes) shape->MapToView(*this);
}

void CDrawScreen::SetZoom(double zoom) {
    // A zoom of 0 is stored but remaps nothing; the next non-zero zoom remaps.
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    if (zoom == 0) return;
    RemapAll();
}

void CDrawScreen::SetOrigin(int panX, int panY) {
    if (panX == m_panX && panY == m_panY) return;
    m_panX = panX;
    m_panY = panY;
    RemapAll();
}

void CDrawScreen::SetOrientation(uint32_t orientation) {
    if (orientation == m_orientation) return;
    m_orientation = orientation;
    RemapAll();
}

void CDrawScreen::Draw(DrawContext& dc) {
    for (auto& shape : m_shapes) {
        shape->Draw(dc, m_measureScale, *this);
        // Trackers are drawn for the screen only, never for a printer.
        if (shape->m_selected && !dc.printer) shape->DrawTracker(dc, 1);
    }
}

// The layer takes ownership and draws the new shape at once; a null shape gives null.
CDrawObj* CDrawScreen::Add(DrawContext& dc, std::unique_ptr<CDrawObj> shape) {
    if (!shape) return nullptr;
    CDrawObj* added = shape.get();
    m_shapes.push_back(std::move(shape));
    added->Draw(dc, m_measureScale, *this);
    return added;
}

// Gives ownership back to the caller and drops the shape from the selection; returns null when the
// shape is not in this layer.
std::unique_ptr<CDrawObj> CDrawScreen::Remove(CDrawObj* shape) {
    m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), shape), m_selection.end());
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it) {
        if (it->get() == shape) {
            std::unique_ptr<CDrawObj> taken = std::move(*it);
            m_shapes.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void CDrawScreen::Select(DrawContext& dc, CDrawObj* shape, bool add) {
    // Each old selection is invalidated while still flagged, so the repainted area covers its
    // handle and label margins, and only then is the flag cleared.
    if (!add) {
        for (CDrawObj* selected : m_selection) {
            InvalidateShape(dc, selected);
            selected->m_selected = false;
        }
        m_selection.clear();
    }
    if (shape != nullptr && !shape->m_selected) {
        shape->m_selected = true;
        m_selection.push_back(shape);
        InvalidateShape(dc, shape);
    }
}

void CDrawScreen::SelectWithinRect(DrawContext& dc, const Rect& rect, bool add) {
    if (!add) Select(dc, nullptr, false);
    for (auto& shape : m_shapes)
        if (shape->Intersects(rect)) Select(dc, shape.get(), true);
}

CDrawObj* CDrawScreen::ShapeAt(QPoint point) const {
    const Rect probe{point.x(), point.y(), point.x() + 1, point.y() + 1};
    // Searches from the last added shape down, so the shape drawn on top wins; the probe is one
    // pixel square.
    for (auto it = m_shapes.rbegin(); it != m_shapes.rend(); ++it)
        if ((*it)->Intersects(probe)) return it->get();
    return nullptr;
}

void CDrawScreen::DeleteSelection(DrawContext& dc) {
    if (m_selection.empty()) return;
    // The selection is copied because Remove edits m_selection during the loop; each shape is
    // invalidated while it still exists and dropped from the tools before it is destroyed.
    const std::vector<CDrawObj*> selected = m_selection;
    for (CDrawObj* shape : selected) {
        InvalidateShape(dc, shape);
        CShapeTool::ForgetShape(shape);
        Remove(shape);
    }
    m_selection.clear();
}

void CDrawScreen::DeleteAll(DrawContext&) {
    if (m_shapes.empty()) return;
    // Tools drop every shape before the list is cleared, and the owner then repaints everything.
    for (auto& shape : m_shapes) CShapeTool::ForgetShape(shape.get());
    DestroyAll();
    if (m_owner != nullptr) m_owner->InvalidateAll();
}

void CDrawScreen::AddText(DrawContext& dc, std::unique_ptr<CDrawText> text) {
    if (!text) return;
    // FitToText sizes the view rectangle first. The image rectangle is then centred on the mapped
    // view centre, with the view half-sizes used unchanged and not divided by zoom.
    text->FitToText(dc, *this);
    const Rect& v = text->m_position;
    const QPoint centre = ViewToImage(QPoint((v.left + v.right) / 2, (v.top + v.bottom) / 2));
    const int hw = std::abs(v.right - v.left) / 2, hh = std::abs(v.bottom - v.top) / 2;
    text->m_imageRect = Rect{centre.x() - hw, centre.y() - hh, centre.x() + hw, centre.y() + hh};
    CDrawObj* added = Add(dc, std::move(text));
    Select(dc, added, false);
}

void CDrawScreen::InvalidateShape(DrawContext&, const CDrawObj* shape) {
    if (m_owner == nullptr || shape == nullptr) return;
    Rect r = NormalizedRect(shape->m_position);
    // Selected shapes grow by 6 pixels for handles, plus more room, mostly right and below, for
    // their labels. Example: a selected rectangle at (10,10)-(20,20) invalidates
    // (-12,-12)-(106,46).
    if (shape->m_selected) {
        r = Rect{r.left - 6, r.top - 6, r.right + 6, r.bottom + 6};
        if (const CDrawRect* rect = ShapeCast<CDrawRect>(shape)) {
            if (rect->m_kind == CDrawRect::kRectangle || rect->m_kind == CDrawRect::kEllipse)
                r = Rect{r.left - 16, r.top - 16, r.right + 80, r.bottom + 20};
            else if (rect->m_kind == CDrawRect::kMeasure)
                r = Rect{r.left, r.top, r.right + 50, r.bottom + 20};
        } else if (ShapeCast<CDrawAngle>(shape) || ShapeCast<CDrawPoly>(shape)) {
            r = Rect{r.left - 8, r.top - 8, r.right + 50, r.bottom + 20};
        }
    }
    m_owner->InvalidateRect(r);
}

platform::Handle CDrawScreen::GetSelectionRegion() const {
    // Only the first selected shape counts. The result is 0 with no selection or when that shape
    // is neither a CDrawRect nor a CDrawPoly. The region is in image pixels: an ellipse for
    // ellipses, and a rectangle for every other rectangle kind, including arrows and measuring
    // lines.
    if (m_selection.empty()) return 0;
    const CDrawObj* first = m_selection.front();
    auto region = std::make_shared<QPainterPath>();
    if (const CDrawRect* rect = ShapeCast<CDrawRect>(first)) {
        const Rect r = NormalizedRect(rect->m_imageRect);
        const QRectF box(r.left, r.top, r.Width(), r.Height());
        if (rect->m_kind == CDrawRect::kEllipse) region->addEllipse(box);
        else region->addRect(box);
    } else if (const CDrawPoly* poly = ShapeCast<CDrawPoly>(first)) {
        region->setFillRule(Qt::OddEvenFill);
        region->addPolygon(QPolygonF(QPolygon(QList<QPoint>(poly->m_imagePoints.begin(), poly->m_imagePoints.end()))));
        region->closeSubpath();
    } else {
        return 0;
    }
    return platform::HandleTable::Instance().Add(platform::HandleKind::Region, region);
}

bool CDrawScreen::EditSelection(DrawContext& dc) {
    // Editing needs exactly one selected shape and drawing kind 0; the tool for kind 0 then does
    // the edit.
    if (m_selection.size() != 1 || CShapeTool::DrawingKind() != 0) return false;
    CShapeTool* tool = CShapeTool::FindTool(0);
    return tool != nullptr && tool->EditSelection(dc, *this);
}

void CDrawScreen::OnMouseMove(DrawContext& dc, unsigned keys, int x, int y) {
    // Nothing happens when no tool is found for the current drawing kind.
    if (CShapeTool* tool = CShapeTool::FindTool(CShapeTool::DrawingKind())) tool->OnMouseMove(*this, dc, keys, QPoint(x, y));
}

void CDrawScreen::OnLButtonDown(DrawContext& dc, unsigned keys, int x, int y) {
    if (CShapeTool* tool = CShapeTool::FindTool(CShapeTool::DrawingKind()))
        tool->OnLButtonDown(*this, dc, keys, QPoint(x, y));
}

void CDrawScreen::OnLButtonDblClk(DrawContext& dc, unsigned keys, int x, int y) {
    if (CShapeTool* tool = CShapeTool::FindTool(CShapeTool::DrawingKind()))
        tool->OnLButtonDblClk(*this, dc, keys, QPoint(x, y));
}

void CDrawScreen::OnLButtonUp(DrawContext& dc, unsigned keys, int x, int y) {
    if (CShapeTool* tool = CShapeTool::FindTool(CShapeTool::DrawingKind())) tool->OnLButtonUp(*this, dc, keys, QPoint(x, y));
}

void CDrawScreen::SaveOverlay(std::string& overlay) const {
    std::vector<OverlayRecord> records;
    records.reserve(m_shapes.size());
    // Shapes are written in drawing order with image coordinates only; view rectangles are rebuilt
    // on load.
    for (const auto& shape : m_shapes) {
        OverlayRecord record;
        if (const CDrawRect* rect = ShapeCast<CDrawRect>(shape.get())) {
            static const char kLetters[4] = {'R', 'E', 'L', 'M'};
            // Letters follow kind numbers 0 to 3; any other kind, like an unknown class, is
            // skipped.
            if (rect->m_kind < 0 || rect->m_kind > 3) continue;
            record.letter = kLetters[rect->m_kind];
            record.rect = rect->m_imageRect;
        } else if (const CDrawAngle* angle = ShapeCast<CDrawAngle>(shape.get())) {
            record.letter = 'A';
            record.rect = angle->m_imageRect;
            record.points = angle->m_imagePoints;
        } else if (const CDrawPoly* poly = ShapeCast<CDrawPoly>(shape.get())) {
            record.letter = 'P';
            record.rect = poly->m_imageRect;
            record.points = poly->m_imagePoints;
        } else if (const CDrawText* text = ShapeCast<CDrawText>(shape.get())) {
            record.letter = 'T';
            record.rect = text->m_imageRect;
            record.colour = text->m_textColour;
            record.text = text->m_text;
        } else {
            continue;
        }
        records.push_back(std::move(record));
    }
    overlay = WriteOverlayString(records);
}

void CDrawScreen::LoadOverlay(const std::string& overlay) {
    CShapeTool::ForgetLayer(this);
    DestroyAll();
    for (OverlayRecord& record : ReadOverlayString(overlay)) {
        std::unique_ptr<CDrawObj> shape;
        switch (record.letter) {
        case 'R': case 'E': case 'L': case 'M': {
            const int kind = record.letter == 'R' ? 0 : record.letter == 'E' ? 1 : record.letter == 'L' ? 2 : 3;
            auto rect = std::make_unique<CDrawRect>(record.rect, kind);
            rect->m_imageRect = record.rect;
            rect->MapToView(*this);
            // Computed at the shape's current m_scale, since nothing is drawn yet; the next Draw
            // sets the layer scale and recomputes.
            if (kind <= 1) rect->ComputeArea();  // area and perimeter
            shape = std::move(rect);
            break;
        }
        case 'A': {
            auto angle = std::make_unique<CDrawAngle>(record.rect);
            angle->SetImagePoints(record.points);
            angle->m_imageRect = record.rect;
            angle->MapToView(*this);
            angle->m_vertexFlag = 0;
            shape = std::move(angle);
            break;
        }
        case 'P': {
            auto poly = std::make_unique<CDrawPoly>(record.rect);
            poly->SetImagePoints(record.points);
            poly->m_imageRect = record.rect;
            poly->MapToView(*this);
            // Polygon measures are kept in image pixels and are left unchanged below 4 points.
            poly->ComputeArea();
            poly->ComputePerimeter();
            shape = std::move(poly);
            break;
        }
        case 'T': {
            auto text = std::make_unique<CDrawText>(record.rect);
            text->m_imageRect = record.rect;
            text->m_textColour = record.colour;
            text->m_text = std::move(record.text);
            text->MapToView(*this);
            shape = std::move(text);
            break;
        }
        default: break;
        }
        // Unknown letters give no shape and are skipped; nothing here is drawn or invalidated.
        if (shape) m_shapes.push_back(std::move(shape));
    }
}
