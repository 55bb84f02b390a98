#pragma once
// The annotation layer of one image cell: owns the cell's shapes in drawing
// order and the selection, converts points between image pixels and the cell's
// view pixels (zoom, pan, quarter turns about the centre, flips), draws the
// shapes, hands mouse events to the current drawing tool and writes and reads
// the annotation string. User-interface thread only; the reader never fails
// (bad tokens are skipped), conversions need no owner (a given client rectangle
// serves off-screen layers).

#include "platform/handles/HandleTable.h"
#include "viewer/image/DrawUtil.h"
#include "viewer/image/annotation/CDrawObj.h"
#include "viewer/image/annotation/DrawContext.h"

#include <QPoint>

#include <memory>
#include <string>
#include <vector>

class CDrawText;
class IDrawOwner;
class QWidget;

// Orientation word bits: quarter turns in the low 16 bits.
constexpr uint32_t kOrientationFlipVertical = 0x40000000;
constexpr uint32_t kOrientationFlipHorizontal = 0x80000000;

class CDrawScreen {
public:
    explicit CDrawScreen(IDrawOwner* owner);
    virtual ~CDrawScreen();
    CDrawScreen(const CDrawScreen&) = delete;
    CDrawScreen& operator=(const CDrawScreen&) = delete;

    // Opens the property sheet of the one selected shape while the drawing kind
    // is selection; true when a sheet was confirmed.
    virtual bool EditSelection(DrawContext& dc);
    virtual void DeleteAll(DrawContext& dc);
    virtual void Draw(DrawContext& dc);
    // The annotation string of the shapes (GBK bytes), ending in "|O".
    virtual void SaveOverlay(std::string& overlay) const;
    // Replaces the shapes by those of the string; the string is not changed.
    virtual void LoadOverlay(const std::string& overlay);
    virtual void SetZoom(double zoom);
    virtual void SetOrigin(int panX, int panY);
    virtual void SetOrientation(uint32_t orientation);
    virtual void OnMouseMove(DrawContext& dc, unsigned keys, int x, int y);
    virtual void OnLButtonDown(DrawContext& dc, unsigned keys, int x, int y);
    virtual void OnLButtonDblClk(DrawContext& dc, unsigned keys, int x, int y);
    virtual void OnLButtonUp(DrawContext& dc, unsigned keys, int x, int y);

    // Appends a shape and draws it at once; returns it.
    CDrawObj* Add(DrawContext& dc, std::unique_ptr<CDrawObj> shape);
    // Takes a shape out of both lists and hands it back (null when not here).
    std::unique_ptr<CDrawObj> Remove(CDrawObj* shape);
    void Select(DrawContext& dc, CDrawObj* shape, bool add);
    void SelectWithinRect(DrawContext& dc, const Rect& rect, bool add);
    // The topmost shape meeting the one-pixel probe at point, or null.
    CDrawObj* ShapeAt(QPoint point) const;
    void DeleteSelection(DrawContext& dc);
    // A confirmed new text: fitted, placed in image pixels, added and selected.
    void AddText(DrawContext& dc, std::unique_ptr<CDrawText> text);
    void InvalidateShape(DrawContext& dc, const CDrawObj* shape);
    // A new region (handle of kind Region holding a QPainterPath, in image
    // pixels) of the first selected rectangle, ellipse or polygon; 0 otherwise.
    // The caller frees it (HandleTable::Take).
    platform::Handle GetSelectionRegion() const;

    QPoint ImageToView(QPoint point) const;
    QPoint ViewToImage(QPoint point) const;
    Rect ImageToView(const Rect& rect) const;
    Rect ViewToImage(const Rect& rect) const;

    bool HasOwner() const { return m_owner != nullptr; }
    IDrawOwner* Owner() const { return m_owner; }
    // The window its shapes' property sheets open over; null without an owner.
    QWidget* SheetOwner() const;
    const std::vector<std::unique_ptr<CDrawObj>>& Shapes() const { return m_shapes; }
    const std::vector<CDrawObj*>& Selection() const { return m_selection; }

    // Set by the owner cell before every paint.
    int m_viewWidth = 600;
    int m_viewHeight = 400;
    int m_cx = 50;
    int m_cy = 80;
    Rect m_clientRect;
    int m_clientRectGiven = 0;
    uint32_t m_orientation = 0;
    double m_measureScale = 1.0;
    int m_panX = 0;
    int m_panY = 0;
    double m_zoom = 1.0;

private:
    Rect CurrentClientRect() const;
    void RemapAll();
    void DestroyAll();

    IDrawOwner* m_owner = nullptr;
    std::vector<std::unique_ptr<CDrawObj>> m_shapes;
    std::vector<CDrawObj*> m_selection;
};
