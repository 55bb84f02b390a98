#pragma once
// The drawing tools: one static object per tool, registered in a process-wide
// list (selection; rectangle family for kinds 1, 2, 7, 3, 4; polygon; text;
// angle) and found by the current drawing kind. They turn the mouse events a
// layer forwards into shapes: selecting, moving, sizing, and drawing arrows,
// rectangles, ellipses, measuring lines, polygons, angles and texts. Their
// working state is process-wide: one drag at a time across all cells. A
// polygon or angle under construction belongs to its layer and is finished when
// the user goes on in another layer or the layer goes. User-interface thread only.

#include "viewer/image/annotation/DrawContext.h"

#include <QPoint>

#include <vector>

class CDrawObj;
class CDrawScreen;
class CPointShape;

// Key flags of mouse messages (the platform's values).
constexpr unsigned MK_LBUTTON = 0x1;
constexpr unsigned MK_SHIFT = 0x4;
constexpr unsigned MK_CONTROL = 0x8;

class CShapeTool {
public:
    enum SelectMode { kNone = 0, kNetSelect = 1, kMove = 2, kSize = 3 };

    explicit CShapeTool(int kind);
    virtual ~CShapeTool() = default;
    CShapeTool(const CShapeTool&) = delete;
    CShapeTool& operator=(const CShapeTool&) = delete;

    virtual void OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point);
    virtual void OnLButtonDblClk(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point);
    virtual void OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point);
    virtual void OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point);
    virtual bool EditSelection(DrawContext& dc, CDrawScreen& layer);
    virtual void OnCancel();

    int Kind() const { return m_kind; }

    // The registered tool with this kind, or null.
    static CShapeTool* FindTool(int kind);
    static const std::vector<CShapeTool*>& Tools();
    // The current drawing kind 0..8 (set by the view control).
    static int DrawingKind();
    static void SetDrawingKind(int kind);
    // A layer is going: a shape under construction in it is finished or dropped.
    static void ForgetLayer(CDrawScreen* layer);
    // A shape is being destroyed by its layer: no tool may keep it.
    static void ForgetShape(CDrawObj* shape);

    // Working state, shared by all tools.
    static int s_selectMode;
    static int s_dragHandle;
    static QPoint s_lastPoint;
    static QPoint s_downPoint;
    static unsigned s_downFlags;

protected:
    virtual void Forget(CDrawScreen*, bool) {}
    virtual void ForgetShapeOf(CDrawObj*) {}

    int m_kind;
};

// Selection, moving and sizing (kind 0).
class CSelectTool : public CShapeTool {
public:
    CSelectTool() : CShapeTool(0) {}
    void OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnLButtonDblClk(CDrawScreen&, DrawContext&, unsigned, QPoint) override {}
    void OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    bool EditSelection(DrawContext& dc, CDrawScreen& layer) override;
};

// Arrows, rectangles, ellipses and measuring lines (kinds 1, 2, 3, 4, 7).
class CRectTool : public CShapeTool {
public:
    explicit CRectTool(int kind) : CShapeTool(kind) {}
    void OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnLButtonDblClk(CDrawScreen&, DrawContext&, unsigned, QPoint) override {}
    void OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    // The CDrawRect kind this tool draws.
    int ShapeKind() const;
};

// Shared by the polygon and angle tools: the shape under construction.
class CPointTool : public CShapeTool {
public:
    explicit CPointTool(int kind) : CShapeTool(kind) {}
    void OnLButtonUp(CDrawScreen&, DrawContext&, unsigned, QPoint) override {}
    void OnLButtonDblClk(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnCancel() override;
    CPointShape* Shape() const { return m_shape; }
    CDrawScreen* ShapeLayer() const { return m_layer; }

protected:
    void Forget(CDrawScreen* layer, bool any) override;
    void ForgetShapeOf(CDrawObj* shape) override;
    // Finishes the shape as a double click does (drops a trailing rubber point,
    // destroys it when fewer than 3 points remain).
    void Finish(DrawContext& dc);
    // Ends the shape early at a click on its first point (fewer than 2 points: destroyed).
    void Close(DrawContext& dc, bool measure);
    void Destroy(DrawContext& dc);
    virtual CPointShape* Create(QPoint point) = 0;
    virtual bool MeasuresOnFinish() const = 0;
    // Starts a shape at the point or goes on with the one under construction.
    void Begin(CDrawScreen& layer, DrawContext& dc, QPoint point);
    void AddRubberPoint(DrawContext& dc, QPoint point);

    CPointShape* m_shape = nullptr;
    CDrawScreen* m_layer = nullptr;
};

// Freehand polygons (kind 5).
class CPolyTool : public CPointTool {
public:
    CPolyTool() : CPointTool(5) {}
    void OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;

protected:
    CPointShape* Create(QPoint point) override;
    bool MeasuresOnFinish() const override { return true; }
};

// Angles (kind 8): vertex, first arm end, second arm end.
class CAngleTool : public CPointTool {
public:
    CAngleTool() : CPointTool(8) {}
    void OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;

protected:
    CPointShape* Create(QPoint point) override;
    bool MeasuresOnFinish() const override { return false; }
};

// Texts (kind 6): a new text goes to the cell for its property sheet.
class CTextTool : public CShapeTool {
public:
    CTextTool() : CShapeTool(6) {}
    void OnLButtonDown(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnLButtonDblClk(CDrawScreen&, DrawContext&, unsigned, QPoint) override {}
    void OnLButtonUp(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
    void OnMouseMove(CDrawScreen& layer, DrawContext& dc, unsigned keys, QPoint point) override;
};
