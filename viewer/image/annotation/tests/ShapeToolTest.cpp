// The drawing tools driven through a layer as a cell drives it: drawing each
// kind, click-without-drag, selection with Shift and the net, polygons and
// angles finished every way, and a layer that goes while a polygon is drawn.
#include "viewer/image/annotation/CDrawAngle.h"
#include "viewer/image/annotation/CDrawPoly.h"
#include "viewer/image/annotation/CDrawRect.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/annotation/testing/RecordingDrawOwner.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Fixture: a layer with a painter over a black 400 × 300 image, and an owner that records mouse
// capture and posted texts.
class ShapeToolTest : public ::testing::Test {
protected:
    // m_painter is built from m_image, which is declared above it and so is constructed first.
    ShapeToolTest() : m_painter(&m_image) {
        m_image.fill(Qt::black);
        m_dc.painter = &m_painter;
        Prepare(m_layer);
    }
    // The drawing kind is static state shared by all tests, so it goes back to 0 here, and any
    // capture a test leaves behind is released.
    ~ShapeToolTest() override {
        CShapeTool::SetDrawingKind(0);
        mouse_capture::ReleaseAny();
    }
    // With this 400 × 300 view centred on (200, 150), the saved coordinates equal the mouse
    // points, as the expected strings show.
    static void Prepare(CDrawScreen& layer) {
        layer.m_viewWidth = 400;
        layer.m_viewHeight = 300;
        layer.m_cx = 200;
        layer.m_cy = 150;
    }
    // Down adds MK_LBUTTON itself, so callers pass only modifiers such as MK_SHIFT. Each helper
    // acts on m_layer unless another layer is given.
    void Down(QPoint p, unsigned keys = 0, CDrawScreen* layer = nullptr) {
        (layer ? *layer : m_layer).OnLButtonDown(m_dc, keys | MK_LBUTTON, p.x(), p.y());
    }
    void Drag(QPoint p, CDrawScreen* layer = nullptr) { (layer ? *layer : m_layer).OnMouseMove(m_dc, MK_LBUTTON, p.x(), p.y()); }
    // A move with no button held, as between the clicks of a polygon or an angle.
    void Hover(QPoint p, CDrawScreen* layer = nullptr) { (layer ? *layer : m_layer).OnMouseMove(m_dc, 0, p.x(), p.y()); }
    void Up(QPoint p, unsigned keys = 0, CDrawScreen* layer = nullptr) {
        (layer ? *layer : m_layer).OnLButtonUp(m_dc, keys, p.x(), p.y());
    }
    void DoubleClick(QPoint p, CDrawScreen* layer = nullptr) {
        (layer ? *layer : m_layer).OnLButtonDblClk(m_dc, MK_LBUTTON, p.x(), p.y());
    }
    // An empty layer saves as "|O".
    std::string Saved(CDrawScreen* layer = nullptr) {
        CDrawScreen& l = layer ? *layer : m_layer;
        l.Draw(m_dc);
        std::string s;
        l.SaveOverlay(s);
        return s;
    }
    void Click(QPoint p) {
        Down(p);
        Up(p);
    }

    QImage m_image{400, 300, QImage::Format_RGB32};
    QPainter m_painter;
    DrawContext m_dc;
    RecordingDrawOwner m_owner{Rect{0, 0, 400, 300}};
    // m_layer is declared after m_owner because it takes the owner's address.
    CDrawScreen m_layer{&m_owner};
};

}  // namespace

// The registry keeps its own order, not numeric order: kind 7 comes between 2 and 3. Kind 9 is not
// registered.
TEST_F(ShapeToolTest, RegistryInItsOrder) {
    std::vector<int> kinds;
    for (CShapeTool* tool : CShapeTool::Tools()) kinds.push_back(tool->Kind());
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 7, 3, 4, 5, 6, 8}));
    EXPECT_EQ(CShapeTool::FindTool(9), nullptr);
    EXPECT_EQ(static_cast<CRectTool*>(CShapeTool::FindTool(1))->ShapeKind(), CDrawRect::kArrow);
    EXPECT_EQ(static_cast<CRectTool*>(CShapeTool::FindTool(4))->ShapeKind(), CDrawRect::kEllipse);
    EXPECT_EQ(static_cast<CRectTool*>(CShapeTool::FindTool(7))->ShapeKind(), CDrawRect::kMeasure);
}

// Dragging from (10, 20) to (90, 80) saves the release corner first, (90,80,10,20), for every kind
// in the table. The mouse is captured from the press to the release.
TEST_F(ShapeToolTest, RectangleFamilyDrawsByDragging) {
    struct Case {
        int kind;
        const char* expected;
    };
    const Case cases[] = {
        {1, "|L(90,80,10,20)|O"},  // the arrow's tip where the button is released
        {2, "|R(90,80,10,20)|O"},
        {4, "|E(90,80,10,20)|O"},
        {7, "|M(90,80,10,20)|O"},
    };
    for (const Case& c : cases) {
        // Emptied between cases, so each saved string holds one shape.
        m_layer.LoadOverlay("");
        CShapeTool::SetDrawingKind(c.kind);
        Down({10, 20});
        EXPECT_TRUE(m_owner.HasCapture());
        Drag({50, 50});
        Drag({90, 80});
        Up({90, 80});
        EXPECT_FALSE(m_owner.HasCapture());
        EXPECT_EQ(Saved(), c.expected);
        EXPECT_EQ(m_layer.Selection().size(), 1u);
    }
}

// A press and release at one point with the rectangle tool makes no rectangle. It selects the
// shape under the point instead.
TEST_F(ShapeToolTest, ClickWithoutDragMakesNoShapeAndSelects) {
    m_layer.LoadOverlay("|R(100,100,200,200)|O");
    CShapeTool::SetDrawingKind(2);
    Click({150, 150});
    EXPECT_EQ(Saved(), "|R(100,100,200,200)|O");
    ASSERT_EQ(m_layer.Selection().size(), 1u);
    EXPECT_EQ(m_layer.Selection()[0], m_layer.Shapes()[0].get());
}

TEST_F(ShapeToolTest, SelectMovesAndResizes) {
    m_layer.LoadOverlay("|R(10,10,50,50)|R(100,100,150,150)|O");
    CShapeTool::SetDrawingKind(0);
    // Kind 0 selects: the click picks the first rectangle, and the Shift click adds the second.
    Click({20, 20});
    Down({120, 120}, MK_SHIFT);
    Up({120, 120}, MK_SHIFT);
    EXPECT_EQ(m_layer.Selection().size(), 2u);
    // Dragging inside any shape moves every selected shape.
    Down({30, 30});
    // Moving by (5, 10) shifts both: (10,10,50,50) becomes (15,20,55,60), and (100,100,150,150)
    // becomes (105,110,155,160).
    Drag({35, 40});
    Up({35, 40});
    EXPECT_EQ(Saved(), "|R(15,20,55,60)|R(105,110,155,160)|O");
    // Empty space without Shift clears; the net selects what it touches.
    Click({300, 250});
    EXPECT_TRUE(m_layer.Selection().empty());
    // The net from (300, 250) to (140, 140) reaches the second rectangle (105..155) but not the
    // first, whose right edge is at 55.
    Down({300, 250});
    Drag({140, 140});
    Up({140, 140});
    ASSERT_EQ(m_layer.Selection().size(), 1u);
    EXPECT_EQ(m_layer.Selection()[0], m_layer.Shapes()[1].get());
    // A handle of the single selected shape resizes it.
    Down({155, 160});
    Drag({170, 190});
    Up({170, 190});
    EXPECT_EQ(Saved(), "|R(15,20,55,60)|R(105,110,170,190)|O");
}

// Each click adds a vertex; a press on the first point closes the polygon at 4 points. The result
// is a 50 × 50 square: area 2500, perimeter 4 × 50 = 200.
TEST_F(ShapeToolTest, PolygonClosedOnItsFirstPoint) {
    CShapeTool::SetDrawingKind(5);
    Click({10, 10});
    Hover({60, 10});
    Click({60, 10});
    Hover({60, 60});
    Click({60, 60});
    Hover({10, 60});
    Click({10, 60});
    Hover({10, 10});
    Down({10, 10});
    Up({10, 10});
    EXPECT_FALSE(m_owner.HasCapture());
    EXPECT_EQ(Saved(), "|P4(10,10,60,60)(10,10,60,10,60,60,10,60)|O");
    auto* poly = ShapeCast<CDrawPoly>(m_layer.Shapes()[0].get());
    EXPECT_DOUBLE_EQ(poly->m_area, 2500);
    EXPECT_DOUBLE_EQ(poly->m_perimeter, 200);
}

TEST_F(ShapeToolTest, FreehandPolygonFinishedByDoubleClick) {
    CShapeTool::SetDrawingKind(5);
    Down({10, 10});
    // With the button held, each move adds a point, so about 20 points arrive freehand.
    for (int i = 1; i <= 20; ++i) Drag({10 + 2 * i, 10 + (i % 5)});
    Up({50, 10});
    Down({50, 10});
    Up({50, 10});
    DoubleClick({50, 10});
    Up({50, 10});
    ASSERT_EQ(m_layer.Shapes().size(), 1u);
    auto* poly = ShapeCast<CDrawPoly>(m_layer.Shapes()[0].get());
    EXPECT_GE(poly->PointCount(), 20);
    EXPECT_NE(poly->m_imagePoints.back(), poly->m_imagePoints[poly->m_imagePoints.size() - 2] + QPoint(1, 0));
    EXPECT_GT(poly->m_perimeter, 0);
    // A polygon of fewer than 3 points disappears.
    Down({200, 200});
    Up({200, 200});
    DoubleClick({200, 200});
    EXPECT_EQ(m_layer.Shapes().size(), 1u);
}

// Kind 8: vertex, first arm, second arm. The saved points keep the vertex in the middle. Arms of
// (100, 0) and (0, −80) make 90 degrees.
TEST_F(ShapeToolTest, AngleOfThreeClicks) {
    CShapeTool::SetDrawingKind(8);
    Click({100, 100});  // vertex
    Hover({200, 100});
    Click({200, 100});  // first arm
    Hover({100, 20});
    Click({100, 20});  // second arm: finished
    EXPECT_FALSE(m_owner.HasCapture());
    auto* angle = ShapeCast<CDrawAngle>(m_layer.Shapes()[0].get());
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->PointCount(), 3);
    EXPECT_EQ(Saved(), "|A3(100,20,200,100)(200,100,100,100,100,20)|O");
    EXPECT_EQ(angle->Degrees(), 90);
    // Clicking on the vertex again before the third click ends it early.
    Click({300, 200});
    Hover({350, 200});
    Click({350, 200});
    Hover({320, 250});
    // The third click lands on the vertex (300, 200), so the angle ends with 2 points.
    Click({300, 200});
    ASSERT_EQ(m_layer.Shapes().size(), 2u);
    EXPECT_EQ(ShapeCast<CDrawAngle>(m_layer.Shapes()[1].get())->PointCount(), 2);
}

TEST_F(ShapeToolTest, UnfinishedPolygonBelongsToItsLayer) {
    CShapeTool::SetDrawingKind(5);
    // owner is declared before other, which keeps its address, and is reset after it.
    auto owner = std::make_unique<RecordingDrawOwner>(Rect{0, 0, 400, 300});
    auto other = std::make_unique<CDrawScreen>(owner.get());
    // Without this, the other layer has no view size or centre.
    Prepare(*other);
    Click({10, 10});
    Hover({60, 10});
    Click({60, 10});
    Hover({60, 60});
    // A click in another layer finishes the first one there (3 points stay).
    Down({5, 5}, 0, other.get());
    Up({5, 5}, 0, other.get());
    ASSERT_EQ(m_layer.Shapes().size(), 1u);
    EXPECT_EQ(ShapeCast<CDrawPoly>(m_layer.Shapes()[0].get())->PointCount(), 3);
    // The click in the other layer also starts a polygon of its own there.
    ASSERT_EQ(other->Shapes().size(), 1u);
    // The other layer goes mid-polygon: the tool lets go of the shape.
    other.reset();
    owner.reset();
    // These clicks still draw a whole square in m_layer after its partner layer is gone.
    Click({100, 100});
    Hover({150, 100});
    Click({150, 100});
    Hover({150, 150});
    Click({150, 150});
    Hover({100, 100});
    Click({100, 100});
    EXPECT_EQ(m_layer.Shapes().size(), 2u);
}

// Kind 6 posts a new text to the owner instead of adding it to the layer; its box is 5 × 5 from
// the click. AddText then places it in the layer, selected.
TEST_F(ShapeToolTest, TextGoesToTheCellNotTheLayer) {
    CShapeTool::SetDrawingKind(6);
    Click({40, 50});
    ASSERT_EQ(m_owner.m_posted.size(), 1u);
    EXPECT_EQ(m_owner.m_posted[0]->m_position, (Rect{40, 50, 45, 55}));
    EXPECT_TRUE(m_layer.Shapes().empty());
    m_layer.AddText(m_dc, std::move(m_owner.m_posted[0]));
    ASSERT_EQ(m_layer.Shapes().size(), 1u);
    EXPECT_TRUE(m_layer.Shapes()[0]->m_selected);
}
