// Measures read the same whatever the zoom and pan of the cell: an angle and a
// measuring line, read from an annotation string or drawn with the tools at
// one zoom, are drawn again at a table of zooms and pans and must show the
// labels their image points give.
#include "viewer/image/annotation/CDrawAngle.h"
#include "viewer/image/annotation/CDrawRect.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CShapeTool.h"
#include "viewer/image/annotation/testing/RecordingDrawOwner.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

constexpr int kImageSide = 256;

struct View {
    double zoom;
    int panX, panY;
};

// Zooms that scale the image down and up by steps that do not divide its
// pixels evenly, with pans either way.
const View kViews[] = {
    {1.0, 0, 0},    {0.5, 0, 0},    {0.75, 3, -2},  {1.25, 0, 0},   {1.5, -7, 11},
    {2.0, 0, 0},    {2.25, 40, -25}, {3.1, 0, 0},   {0.37, -5, 5},  {5.0, -300, 120},
};

class MeasureUnderZoomTest : public ::testing::Test {
protected:
    MeasureUnderZoomTest() : m_painter(&m_window) { m_layer.m_measureScale = 1.0; }
    ~MeasureUnderZoomTest() override {
        CShapeTool::SetDrawingKind(0);
        mouse_capture::ReleaseAny();
    }

    // Sets the layer as the cell does before it paints the image at this view.
    void Show(const View& view) {
        m_layer.m_viewWidth = int(kImageSide * view.zoom);
        m_layer.m_viewHeight = int(kImageSide * view.zoom);
        m_layer.m_cx = 200;
        m_layer.m_cy = 150;
        m_layer.SetOrigin(view.panX, view.panY);
        m_layer.SetZoom(view.zoom);
    }

    // The labels each shape shows when the layer is drawn, shape by shape.
    std::vector<std::vector<std::string>> Labels() {
        std::vector<std::vector<std::string>> labels;
        for (const auto& shape : m_layer.Shapes()) {
            std::vector<DrawnText> drawn;
            DrawContext dc{&m_painter, 0xFFFFFF, false, &drawn};
            shape->Draw(dc, m_layer.m_measureScale, m_layer);
            std::vector<std::string> texts;
            for (const DrawnText& t : drawn)
                if (!t.text.isEmpty()) texts.push_back(t.text.toStdString());
            labels.push_back(texts);
        }
        return labels;
    }

    void Click(QPoint p) {
        DrawContext dc{&m_painter};
        m_layer.OnLButtonDown(dc, MK_LBUTTON, p.x(), p.y());
        m_layer.OnLButtonUp(dc, 0, p.x(), p.y());
    }
    void Hover(QPoint p) {
        DrawContext dc{&m_painter};
        m_layer.OnMouseMove(dc, 0, p.x(), p.y());
    }
    void Drag(QPoint from, QPoint to) {
        DrawContext dc{&m_painter};
        m_layer.OnLButtonDown(dc, MK_LBUTTON, from.x(), from.y());
        m_layer.OnMouseMove(dc, MK_LBUTTON, to.x(), to.y());
        m_layer.OnLButtonUp(dc, 0, to.x(), to.y());
    }

    QImage m_window{400, 300, QImage::Format_RGB32};
    QPainter m_painter;
    RecordingDrawOwner m_owner{Rect{0, 0, 400, 300}};
    CDrawScreen m_layer{&m_owner};
};

}  // namespace

TEST_F(MeasureUnderZoomTest, StoredAngleAndLineReadTheSameAtEveryZoomAndPan) {
    // Arms (60, 0) and (3, -53) from the vertex: 86.76 degrees; the line
    // 100 x 50 pixels: 111.8 pixels long.
    m_layer.LoadOverlay("|A3(100,47,160,100)(160,100,100,100,103,47)|M(10,10,110,60)|O");
    ASSERT_EQ(m_layer.Shapes().size(), 2u);
    const std::vector<std::vector<std::string>> expected{{"86"}, {"111.0"}};
    for (const View& view : kViews) {
        Show(view);
        EXPECT_EQ(Labels(), expected) << "zoom " << view.zoom << ", pan " << view.panX << "," << view.panY;
    }
}

TEST_F(MeasureUnderZoomTest, DrawnAngleAndLineKeepTheirReadingsWhenZoomedAndPanned) {
    for (const View& drawnAt : {View{1.0, 0, 0}, View{2.25, 40, -25}, View{0.75, 3, -2}}) {
        DrawContext dc{&m_painter};
        m_layer.DeleteAll(dc);
        Show(drawnAt);
        CShapeTool::SetDrawingKind(8);  // angle: vertex, first arm, second arm
        Click({150, 150});
        Hover({230, 150});
        Click({230, 150});
        Hover({154, 79});
        Click({154, 79});
        CShapeTool::SetDrawingKind(7);  // measuring line
        Drag({60, 200}, {190, 262});
        CShapeTool::SetDrawingKind(0);
        ASSERT_EQ(m_layer.Shapes().size(), 2u);
        const auto* angle = ShapeCast<CDrawAngle>(m_layer.Shapes()[0].get());
        ASSERT_NE(angle, nullptr);
        ASSERT_EQ(angle->PointCount(), 3);
        const auto drawn = Labels();
        ASSERT_EQ(drawn.size(), 2u);
        ASSERT_EQ(drawn[0].size(), 1u);
        ASSERT_EQ(drawn[1].size(), 1u);
        for (const View& view : kViews) {
            Show(view);
            EXPECT_EQ(Labels(), drawn) << "drawn at zoom " << drawnAt.zoom << ", shown at zoom " << view.zoom
                                       << ", pan " << view.panX << "," << view.panY;
        }
    }
}
