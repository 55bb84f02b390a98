// The annotation layer: image ↔ view conversions under zoom, pan, turns and
// flips, remapping, selection, invalidation margins, the selection region and
// the layer ↔ string round trip.
#include "viewer/image/annotation/CDrawAngle.h"
#include "viewer/image/annotation/CDrawPoly.h"
#include "viewer/image/annotation/CDrawRect.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/testing/RecordingDrawOwner.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace {

// A view of 512 by 400 image pixels scaled by zoom (870 by 680 at 1.7), centre (200,150), origin
// (7,−5), then the orientation.
void SetGeometry(CDrawScreen& layer, double zoom, uint32_t orientation) {
    layer.m_viewWidth = int(512 * zoom);
    layer.m_viewHeight = int(400 * zoom);
    layer.m_cx = 200;
    layer.m_cy = 150;
    layer.SetZoom(zoom);
    layer.SetOrigin(7, -5);
    layer.SetOrientation(orientation);
}

}  // namespace

TEST(CDrawScreenTest, ImageToViewFollowsTurnsAndFlips) {
    RecordingDrawOwner owner(Rect{0, 0, 400, 300});
    CDrawScreen layer(&owner);
    layer.m_viewWidth = 400;
    layer.m_viewHeight = 300;
    layer.m_cx = 200;
    layer.m_cy = 150;
    // Unturned: image pixels are view pixels.
    EXPECT_EQ(layer.ImageToView(QPoint(250, 150)), QPoint(250, 150));
    // One counter-clockwise turn: a point right of the centre moves above it.
    layer.SetOrientation(1);
    // Turns rotate about the centre (200,150): (250,150), 50 to the right of it, lands 50 above
    // after one turn and 50 below after three.
    EXPECT_EQ(layer.ImageToView(QPoint(250, 150)), QPoint(200, 100));
    layer.SetOrientation(3);
    EXPECT_EQ(layer.ImageToView(QPoint(250, 150)), QPoint(200, 200));
    // A horizontal flip mirrors x = 250 to 150; a vertical flip sends y = 100, 50 above the
    // centre, to 200.
    layer.SetOrientation(kOrientationFlipHorizontal);
    EXPECT_EQ(layer.ImageToView(QPoint(250, 150)), QPoint(150, 150));
    layer.SetOrientation(kOrientationFlipVertical);
    EXPECT_EQ(layer.ImageToView(QPoint(250, 100)), QPoint(250, 200));
}

TEST(CDrawScreenTest, ViewToImageUndoesImageToView) {
    RecordingDrawOwner owner(Rect{0, 0, 400, 300});
    for (double zoom : {1.0, 1.7}) {
        for (uint32_t turns = 0; turns < 4; ++turns) {
            for (uint32_t flips : {0u, kOrientationFlipHorizontal, kOrientationFlipVertical,
                                   kOrientationFlipHorizontal | kOrientationFlipVertical}) {
                CDrawScreen layer(&owner);
                SetGeometry(layer, zoom, turns | flips);
                for (QPoint view : {QPoint(0, 0), QPoint(123, 45), QPoint(399, 299), QPoint(-20, 310)}) {
                    const QPoint back = layer.ImageToView(layer.ViewToImage(view));
                    // At zoom 1 the round trip is exact; at 1.7 rounding in the two conversions
                    // may move a point by one pixel.
                    const int slack = zoom == 1.0 ? 0 : 1;
                    EXPECT_LE(std::abs(back.x() - view.x()), slack) << zoom << " " << turns << " " << flips;
                    EXPECT_LE(std::abs(back.y() - view.y()), slack) << zoom << " " << turns << " " << flips;
                }
            }
        }
    }
}

TEST(CDrawScreenTest, ZeroZoomConvertsWithoutDividing) {
    CDrawScreen layer(nullptr);
    // Without an owner the client rectangle is supplied directly; at zoom 0 the point comes back
    // unchanged rather than divided by zero.
    layer.m_clientRectGiven = 1;
    layer.m_clientRect = Rect{0, 0, 600, 400};
    layer.SetZoom(0);
    EXPECT_EQ(layer.ViewToImage(QPoint(10, 20)), QPoint(10, 20));
}

TEST(CDrawScreenTest, ShapesFollowZoomPanAndTurns) {
    RecordingDrawOwner owner(Rect{0, 0, 400, 300});
    CDrawScreen layer(&owner);
    layer.m_viewWidth = 400;
    layer.m_viewHeight = 300;
    layer.m_cx = 200;
    layer.m_cy = 150;
    layer.LoadOverlay("|R(10,20,30,40)|P4(0,0,10,10)(0,0,10,0,10,10,0,10)|O");
    ASSERT_EQ(layer.Shapes().size(), 2u);
    layer.SetOrigin(5, 6);
    // At zoom 1 the origin (5,6) just shifts the box (10,20,30,40).
    EXPECT_EQ(layer.Shapes()[0]->m_position, (Rect{15, 26, 35, 46}));
    layer.SetZoom(2.0);
    layer.m_viewWidth = 800;
    layer.m_viewHeight = 600;
    // With origin (0,1) the top becomes (20 × 2) − (600 − 300) / 2 + 1 = −109.
    layer.SetOrigin(0, 1);
    // (10 × 2) − (800 − 400) / 2 = −180.
    EXPECT_EQ(layer.Shapes()[0]->m_position, (Rect{-180, -109, -140, -69}));
    auto* poly = ShapeCast<CDrawPoly>(layer.Shapes()[1].get());
    ASSERT_NE(poly, nullptr);
    // The third image point (10,10) maps the same way: 20 − 200 = −180 and 20 − 150 + 1 = −129.
    EXPECT_EQ(poly->m_points[2], QPoint(-180, -129));
    // Moved with the view and zoomed again, a polygon stays where it was moved.
    DrawContext dc;
    // The polygon's view box is (−200,−149,−180,−129), so this moves it 30 view pixels right, 15
    // image pixels at zoom 2; back at zoom 1 with no origin its first point is (15,0) in image and
    // view alike.
    poly->MoveTo(dc, Rect{-170, -149, -150, -129}, layer);
    layer.SetZoom(1.0);
    layer.m_viewWidth = 400;
    layer.m_viewHeight = 300;
    layer.SetOrigin(0, 0);
    EXPECT_EQ(poly->m_imagePoints[0], QPoint(15, 0));
    EXPECT_EQ(poly->m_points[0], QPoint(15, 0));
}

TEST(CDrawScreenTest, LayerAndStringRoundTrip) {
    CDrawScreen layer(nullptr);
    layer.m_clientRectGiven = 1;
    layer.m_clientRect = Rect{0, 0, 512, 512};
    layer.m_viewWidth = layer.m_viewHeight = 512;
    layer.m_cx = layer.m_cy = 256;
    // Every letter appears, the ellipse and line have reversed corners, and texts hold doubled
    // bars, one of them bars only; the written string must match byte for byte.
    const std::string text = "|R(10,20,110,220)|E(5,5,1,1)|L(300,10,200,100)|M(0,0,11,0)"
                             "|A3(0,0,40,40)(40,0,0,0,0,40)|P5(0,0,9,9)(0,0,9,0,9,9,0,9,0,1)"
                             "|T255(40,52,60,68)a||b|T0(0,0,10,10)x|||T0(0,0,10,10)|||||O";
    layer.LoadOverlay(text);
    ASSERT_EQ(layer.Shapes().size(), 9u);
    std::string written;
    layer.SaveOverlay(written);
    EXPECT_EQ(written, text);
    auto* angle = ShapeCast<CDrawAngle>(layer.Shapes()[4].get());
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->m_vertexFlag, 0);  // read in stored order: no exchange
    auto* poly = ShapeCast<CDrawPoly>(layer.Shapes()[5].get());
    // A polygon's area and perimeter are computed on load.
    EXPECT_GT(poly->m_area, 0);
    EXPECT_GT(poly->m_perimeter, 0);
    EXPECT_EQ(ShapeCast<CDrawText>(layer.Shapes()[7].get())->m_text, "x|");
    EXPECT_EQ(ShapeCast<CDrawText>(layer.Shapes()[8].get())->m_text, "||");
    // Loading replaces; an empty layer writes "|O".
    layer.LoadOverlay("no shapes");
    EXPECT_TRUE(layer.Shapes().empty());
    layer.SaveOverlay(written);
    EXPECT_EQ(written, "|O");
}

TEST(CDrawScreenTest, SelectionAndDeletion) {
    RecordingDrawOwner owner;
    CDrawScreen layer(&owner);
    layer.m_viewWidth = 400;
    layer.m_viewHeight = 300;
    layer.LoadOverlay("|R(10,10,50,50)|R(30,30,80,80)|T0(100,100,120,110)t|O");
    DrawContext dc;
    EXPECT_EQ(layer.ShapeAt(QPoint(40, 40)), layer.Shapes()[1].get());  // the topmost
    EXPECT_EQ(layer.ShapeAt(QPoint(300, 200)), nullptr);
    // Select replaces the selection when its last argument is false and adds to it when true.
    layer.Select(dc, layer.Shapes()[0].get(), false);
    layer.Select(dc, layer.Shapes()[2].get(), true);
    EXPECT_EQ(layer.Selection().size(), 2u);
    layer.Select(dc, layer.Shapes()[1].get(), false);
    EXPECT_EQ(layer.Selection().size(), 1u);
    EXPECT_FALSE(layer.Shapes()[0]->m_selected);
    // Shape 0 lies only partly inside the rectangle yet is added, leaving shapes 0 and 1 selected;
    // deleting them leaves the text.
    layer.SelectWithinRect(dc, Rect{0, 0, 15, 15}, true);
    EXPECT_EQ(layer.Selection().size(), 2u);
    layer.DeleteSelection(dc);
    ASSERT_EQ(layer.Shapes().size(), 1u);
    EXPECT_NE(ShapeCast<CDrawText>(layer.Shapes()[0].get()), nullptr);
    layer.DeleteAll(dc);
    EXPECT_TRUE(layer.Shapes().empty());
    // The whole view was invalidated once over the whole test.
    EXPECT_EQ(owner.m_invalidatedAll, 1);
}

TEST(CDrawScreenTest, InvalidationLeavesRoomForLabels) {
    RecordingDrawOwner owner;
    CDrawScreen layer(&owner);
    layer.m_viewWidth = 400;
    layer.m_viewHeight = 300;
    layer.LoadOverlay("|R(10,10,50,50)|M(50,50,10,10)|L(10,10,50,50)|A3(10,10,50,50)(50,10,10,10,10,50)"
                      "|T0(10,10,50,50)t|O");
    DrawContext dc;
    // The line and the text grow only by 6 on each side; the rectangle, the M shape and the angle
    // reach further right and down, where their labels go.
    const Rect expected[] = {{-12, -12, 136, 76}, {4, 4, 106, 76}, {4, 4, 56, 56}, {-4, -4, 106, 76}, {4, 4, 56, 56}};
    for (size_t i = 0; i < layer.Shapes().size(); ++i) {
        layer.Shapes()[i]->m_selected = true;
        owner.m_invalidated.clear();
        layer.InvalidateShape(dc, layer.Shapes()[i].get());
        ASSERT_EQ(owner.m_invalidated.size(), 1u);
        EXPECT_EQ(owner.m_invalidated[0], expected[i]) << i;
    }
    layer.Shapes()[0]->m_selected = false;
    owner.m_invalidated.clear();
    layer.InvalidateShape(dc, layer.Shapes()[0].get());
    // Unselected, the rectangle invalidates just its box.
    EXPECT_EQ(owner.m_invalidated[0], (Rect{10, 10, 50, 50}));
}

TEST(CDrawScreenTest, SelectionRegionBelongsToTheCaller) {
    CDrawScreen layer(nullptr);
    layer.m_clientRectGiven = 1;
    layer.m_clientRect = Rect{0, 0, 600, 400};
    layer.LoadOverlay("|R(10,20,30,60)|A3(0,0,1,1)(1,0,0,0,0,1)|T0(1,1,9,9)t|P4(0,0,10,10)(0,0,10,0,10,10,0,10)|O");
    DrawContext dc;
    // With nothing selected there is no region handle.
    EXPECT_EQ(layer.GetSelectionRegion(), 0u);
    struct Case {
        size_t shape;
        bool region;
        QPointF inside, outside;
    };
    // Rectangles and polygons give a region and angles and texts none; the rectangle's right edge
    // is exclusive, so x = 30.5 lies outside.
    const Case cases[] = {
        {0, true, {10.5, 20.5}, {30.5, 40}},
        {1, false, {}, {}},
        {2, false, {}, {}},
        {3, true, {5, 5}, {11, 5}},
    };
    for (const Case& c : cases) {
        layer.Select(dc, layer.Shapes()[c.shape].get(), false);
        const platform::Handle handle = layer.GetSelectionRegion();
        EXPECT_EQ(handle != 0, c.region) << c.shape;
        if (handle == 0) continue;
        auto path = platform::HandleTable::Instance().Take<QPainterPath>(handle, platform::HandleKind::Region);
        ASSERT_NE(path, nullptr);
        EXPECT_TRUE(path->contains(c.inside));
        EXPECT_FALSE(path->contains(c.outside));
    }
}

TEST(CDrawScreenTest, PrintLayersDrawNoHandles) {
    CDrawScreen layer(nullptr);
    layer.m_clientRectGiven = 1;
    layer.m_clientRect = Rect{0, 0, 100, 100};
    layer.m_viewWidth = layer.m_viewHeight = 100;
    layer.LoadOverlay("|R(20,20,60,60)|O");
    DrawContext none;
    // An empty DrawContext, with no painter, is enough to select.
    layer.Select(none, layer.Shapes()[0].get(), false);
    for (bool printer : {false, true}) {
        QImage image(100, 100, QImage::Format_RGB32);
        // Grey 100 inverts to 255 − 100 = 155, so that colour at (40,17) shows the handle's square
        // was drawn.
        image.fill(QColor(100, 100, 100));
        QPainter painter(&image);
        DrawContext dc{&painter, 0xFFFFFF, printer};
        layer.Draw(dc);
        painter.end();
        // Handle 2 at (40, 20): its square is inverted on screen only.
        EXPECT_EQ(image.pixelColor(40, 17) == QColor(155, 155, 155), !printer) << printer;
    }
}
