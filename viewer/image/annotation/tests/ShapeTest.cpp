// The annotation shapes: kind tests, handles and hit tests, measurement values
// and labels, the angle's vertex exchange, texts, and the pixels of the
// outlined drawing.
#include "viewer/image/annotation/CDrawAngle.h"
#include "viewer/image/annotation/CDrawPoly.h"
#include "viewer/image/annotation/CDrawRect.h"
#include "viewer/image/annotation/CDrawScreen.h"
#include "viewer/image/annotation/CDrawText.h"
#include "viewer/image/annotation/ShapeProperties.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A layer whose view pixels are image pixels (zoom 1, no pan, client = view).
struct IdentityLayer : CDrawScreen {
    // The client rectangle matches the 600 × 400 image that `Labels` draws into.
    IdentityLayer() : CDrawScreen(nullptr) {
        m_clientRectGiven = 1;
        m_clientRect = Rect{0, 0, 600, 400};
    }
};

// Draws the shape once into a scratch image with a context that records drawn texts. Empty texts
// are dropped, so the result is the visible labels in drawing order.
std::vector<QString> Labels(CDrawObj& shape, double scale, CDrawScreen& layer) {
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QPainter painter(&image);
    std::vector<DrawnText> drawn;
    DrawContext dc{&painter, 0xFFFFFF, false, &drawn};
    shape.Draw(dc, scale, layer);
    std::vector<QString> texts;
    for (const DrawnText& t : drawn)
        if (!t.text.isEmpty()) texts.push_back(t.text);
    return texts;
}

// Sets the image points directly. With `vertexFlag` 0 the points are taken as arm end, vertex, arm
// end, as `AngleValuesAndVertexExchange` relies on.
std::unique_ptr<CDrawAngle> MakeAngle(std::vector<QPoint> points, uint8_t vertexFlag) {
    auto angle = std::make_unique<CDrawAngle>(Rect{});
    angle->SetImagePoints(points);
    angle->m_vertexFlag = vertexFlag;
    return angle;
}

}  // namespace

TEST(ShapeTest, EachClassAnswersOnlyForItself) {
    CDrawRect rect(Rect{});
    CDrawPoly poly(Rect{});
    CDrawAngle angle(Rect{});
    CDrawText text(Rect{});
    EXPECT_NE(ShapeCast<CDrawRect>(&rect), nullptr);
    EXPECT_EQ(ShapeCast<CDrawRect>(&text), nullptr);
    EXPECT_EQ(ShapeCast<CDrawPoly>(&angle), nullptr);
    EXPECT_EQ(ShapeCast<CDrawAngle>(&poly), nullptr);
    EXPECT_NE(ShapeCast<CDrawText>(&text), nullptr);
    // Defaults of a new shape.
    EXPECT_EQ(rect.m_pen, (LogPen{PS_INSIDEFRAME, QPoint(1, 1), 0}));
    EXPECT_EQ(rect.m_outlinePen.lopnColor, 0xFFFFFFu);
    EXPECT_EQ(rect.m_brush.lbColor, 0xC0C0C0u);
    EXPECT_FALSE(poly.m_brushEnabled);
    EXPECT_EQ(text.m_text, "Text");
    EXPECT_EQ(angle.m_vertexFlag, 1);
}

TEST(ShapeTest, PenWidthIsTakenAtCreation) {
    // `s_defaultPenWidth` is static and read by the constructor. It is set back to 1 before the
    // test ends so later shapes get width 1.
    CDrawObj::s_defaultPenWidth = 3;
    CDrawRect wide(Rect{});
    CDrawObj::s_defaultPenWidth = 1;
    CDrawRect thin(Rect{});
    EXPECT_EQ(wide.m_pen.lopnWidth, QPoint(3, 3));
    EXPECT_EQ(wide.m_outlinePen.lopnWidth, QPoint(3, 3));
    EXPECT_EQ(thin.m_pen.lopnWidth, QPoint(1, 1));
}

TEST(ShapeTest, HandlesOfRectanglesLinesAndPolygons) {
    CDrawRect rect(Rect{10, 20, 31, 41});
    // Handles run clockwise from the top-left. The middle ones use integer midpoints: (10 + 31) /
    // 2 = 20 and (20 + 41) / 2 = 30.
    const QPoint expected[] = {{10, 20}, {20, 20}, {31, 20}, {31, 30}, {31, 41}, {20, 41}, {10, 41}, {10, 30}};
    ASSERT_EQ(rect.GetHandleCount(), 8);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(rect.GetHandle(n), expected[n - 1]) << n;
    // A handle number outside 1–8 falls back to the top-left corner.
    EXPECT_EQ(rect.GetHandle(99), QPoint(10, 20));
    EXPECT_EQ(rect.GetHandleCursor(2), HandleCursor::SizeNs);
    EXPECT_EQ(rect.GetHandleCursor(3), HandleCursor::SizeNesw);

    CDrawRect line(Rect{10, 20, 50, 60}, CDrawRect::kMeasure);
    EXPECT_EQ(line.GetHandleCount(), 2);
    EXPECT_EQ(line.GetHandle(2), QPoint(50, 60));
    EXPECT_EQ(line.GetHandleCursor(2), HandleCursor::SizeNwse);

    IdentityLayer layer;
    DrawContext dc;
    // Hit squares: x in [hx − 3, hx + 3), y in (hy − 3, hy + 3].
    EXPECT_EQ(rect.HitTest(dc, 7, 23, layer, true), 1);
    EXPECT_EQ(rect.HitTest(dc, 13, 20, layer, true), 0);
    EXPECT_EQ(rect.HitTest(dc, 10, 17, layer, true), 0);
    // Handle 2 at (50, 60): 52 lies in [47, 53) and 61 lies in (57, 63].
    EXPECT_EQ(line.HitTest(dc, 52, 61, layer, true), 2);

    // Dragging handle 1 past the right side turns the rectangle over.
    rect.MoveHandleTo(dc, 1, 40, 20, layer);
    // The rectangle is not normalised after the drag: left 40 stays greater than right 31. At zoom
    // 1 the image rectangle takes the same values.
    EXPECT_EQ(rect.m_position, (Rect{40, 20, 31, 41}));
    EXPECT_EQ(rect.GetHandle(1), QPoint(40, 20));
    EXPECT_EQ(rect.m_imageRect, (Rect{40, 20, 31, 41}));
    line.MoveHandleTo(dc, 2, 70, 80, layer);
    EXPECT_EQ(line.m_position, (Rect{10, 20, 70, 80}));

    CDrawText text(Rect{10, 10, 40, 30});
    text.MoveHandleTo(dc, 5, 90, 90, layer);
    // Handle moves leave a text's box unchanged.
    EXPECT_EQ(text.m_position, (Rect{10, 10, 40, 30}));
}

TEST(ShapeTest, LinesAreHitThroughTheirWidenedBox) {
    CDrawRect horizontal(Rect{10, 20, 50, 20}, CDrawRect::kMeasure);
    // The zero-height line is widened upwards: the probe on row 19 touches it, while the probe on
    // rows 20–21 does not.
    EXPECT_TRUE(horizontal.Intersects(Rect{30, 19, 31, 20}));
    EXPECT_FALSE(horizontal.Intersects(Rect{30, 20, 31, 21}));
    CDrawRect ellipse(Rect{50, 50, 10, 10}, CDrawRect::kEllipse);
    EXPECT_TRUE(ellipse.Intersects(Rect{11, 11, 12, 12}));  // the bounding box counts
}

TEST(ShapeTest, RectangleAndEllipseMeasures) {
    IdentityLayer layer;
    struct Case {
        int kind;
        Rect image;
        std::vector<QString> labels;
    };
    // Rectangle 10 × 20 at scale 0.5: area 200 × 0.25 = 50, perimeter 60 × 0.5 = 30. Reversed
    // corners give the same values. The ellipse's semi-axes scale to 2.5 and 5, so its area is π ×
    // 2.5 × 5 = 39.27. A box of zero width shows no labels.
    const Case cases[] = {
        {CDrawRect::kRectangle, {0, 0, 10, 20}, {"L:50.0", "R:30.0"}},
        {CDrawRect::kRectangle, {10, 20, 0, 0}, {"L:50.0", "R:30.0"}},
        // Ramanujan: π(3(2.5 + 5) − √((7.5 + 5)(2.5 + 15))) = 24.22.
        {CDrawRect::kEllipse, {0, 0, 10, 20}, {"L:39.3", "R:24.2"}},
        {CDrawRect::kRectangle, {5, 5, 5, 30}, {}},
    };
    for (const Case& c : cases) {
        CDrawRect shape(c.image, c.kind);
        EXPECT_EQ(Labels(shape, 0.5, layer), c.labels);
    }
    // Products beyond 32 bits stay right.
    CDrawRect huge(Rect{0, 0, 100000, 100000});
    huge.ComputeArea();
    EXPECT_DOUBLE_EQ(huge.m_area, 1e10);
}

TEST(ShapeTest, MeasuringLineLabel) {
    IdentityLayer layer;
    struct Case {
        Rect image;
        double scale;
        std::vector<QString> labels;
    };
    // A length of 10 shows nothing, while 11 shows "11.0". A zero-length line also shows nothing.
    const Case cases[] = {
        {{0, 0, 10, 0}, 1.0, {}},
        {{0, 0, 11, 0}, 1.0, {"11.0"}},
        {{0, 0, 100, 13}, 0.5, {"50.0"}},  // 100.84 px cut to 100 before the scale
        {{7, 7, 7, 7}, 1.0, {}},
    };
    for (const Case& c : cases) {
        CDrawRect line(c.image, CDrawRect::kMeasure);
        EXPECT_EQ(Labels(line, c.scale, layer), c.labels);
    }
}

TEST(ShapeTest, AngleValuesAndVertexExchange) {
    IdentityLayer layer;
    struct Case {
        std::vector<QPoint> stored;  // arm end, vertex, arm end
        std::vector<QString> labels;
    };
    // The vertex is the middle point. In the third case the arms (-20, -1) and (20, -1) give
    // 174.3°, shown truncated as "174". A vertex lying on an arm end leaves a zero-length arm and
    // no label.
    const Case cases[] = {
        {{{50, 10}, {10, 10}, {10, 60}}, {"90"}},
        {{{0, 10}, {20, 10}, {40, 10}}, {"180"}},
        {{{0, 0}, {20, 1}, {40, 0}}, {"174"}},  // 174.3° is not above 179
        {{{10, 10}, {10, 10}, {40, 40}}, {}},   // the vertex on an arm end
    };
    for (const Case& c : cases) {
        auto angle = MakeAngle(c.stored, 0);
        angle->MapToView(layer);
        EXPECT_EQ(Labels(*angle, 1.0, layer), c.labels);
    }
    // Drawn the first time with its flag set, the tool's order (vertex first) is exchanged once.
    auto angle = MakeAngle({{10, 10}, {50, 10}, {10, 60}}, 1);
    angle->MapToView(layer);
    EXPECT_EQ(Labels(*angle, 1.0, layer), std::vector<QString>{"90"});
    EXPECT_EQ(angle->m_imagePoints[1], QPoint(10, 10));
    EXPECT_EQ(angle->m_vertexFlag, 0);
    // The second draw, now with the flag cleared, leaves the order alone.
    Labels(*angle, 1.0, layer);
    EXPECT_EQ(angle->m_imagePoints[1], QPoint(10, 10));
}

TEST(ShapeTest, PolygonMeasuresAndLabels) {
    IdentityLayer layer;
    struct Case {
        std::vector<QPoint> points;
        double area;
        double perimeter;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100, 40},
        {{{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}}, 200, 60},
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 100, 40},  // the other way round
        {{{0, 0}, {10, 0}, {0, 10}}, 0, 0},               // 3 points: not measured
    };
    for (const Case& c : cases) {
        CDrawPoly poly(Rect{});
        poly.SetImagePoints(c.points);
        poly.ComputeArea();
        poly.ComputePerimeter();
        EXPECT_DOUBLE_EQ(poly.m_area, c.area);
        EXPECT_NEAR(poly.m_perimeter, c.perimeter, 1e-9);
    }
    // A huge polygon is counted by scan lines, not pixel by pixel.
    EXPECT_EQ(PolygonPixelCount({{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}}), int64_t(1000000) * 1000000);
    // Self-overlapping loops count once by the winding rule.
    EXPECT_EQ(PolygonPixelCount({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}), 100);

    // Before drawing labels a polygon needs view points, bounds, area and perimeter. For this 20 ×
    // 20 square at scale 0.5 the area is 400 × 0.25 = 100 and the perimeter 80 × 0.5 = 40.
    CDrawPoly poly(Rect{});
    poly.SetImagePoints({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    poly.MapToView(layer);
    poly.RecalcBounds(layer);
    poly.ComputeArea();
    poly.ComputePerimeter();
    EXPECT_EQ(Labels(poly, 0.5, layer), (std::vector<QString>{"L:100.0", "R:40.0"}));
    CDrawPoly small(Rect{});
    small.SetImagePoints({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    small.MapToView(layer);
    // The box is set by hand to 10 × 10, at the size limit.
    small.m_position = Rect{0, 0, 10, 10};
    small.ComputeArea();
    EXPECT_TRUE(Labels(small, 1.0, layer).empty());  // a box of at most 10 × 10 shows no labels
}

TEST(ShapeTest, OutlineFollowsOnePixelOff) {
    IdentityLayer layer;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    DrawContext dc{&painter};
    CDrawRect rect(Rect{20, 20, 60, 50});
    // The colour's low byte is red, as the red pixels checked below show.
    rect.SetLineColor(0x0000FF);
    rect.Draw(dc, 1.0, layer);
    painter.end();
    // The pen's frame inside (20, 20)-(59, 49), the white one on (19, 21)-(60, 48).
    EXPECT_EQ(image.pixelColor(40, 20), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(59, 30), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(19, 30), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(40, 48), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(40, 49), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(40, 35), QColor(128, 128, 128));  // never filled
}

TEST(ShapeTest, MeasuringLineIsBlackThenWhite) {
    IdentityLayer layer;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    DrawContext dc{&painter};
    CDrawRect line(Rect{10, 50, 90, 50}, CDrawRect::kMeasure);
    line.Draw(dc, 1.0, layer);
    painter.end();
    // The white outline runs one pixel off the black line and its ticks: black
    // and white pixels lie side by side.
    int pairs = 0;
    for (int x = 5; x <= 95; ++x)
        for (int y = 45; y < 60; ++y)
            pairs += image.pixelColor(x, y) == QColor(0, 0, 0) && (image.pixelColor(x + 1, y) == QColor(255, 255, 255) ||
                                                                  image.pixelColor(x - 1, y) == QColor(255, 255, 255));
    // At least 8 black pixels must have a white neighbour left or right.
    EXPECT_GE(pairs, 8);
    int tick = 0;
    // The tick at the line's start reaches down rows 52–57 at x = 11.
    for (int y = 52; y < 58; ++y) tick += image.pixelColor(11, y) == QColor(0, 0, 0);
    EXPECT_GE(tick, 4);
}

TEST(ShapeTest, TextKeepsItsSizeAndMovesByItsCentre) {
    IdentityLayer layer;
    layer.m_zoom = 2.0;
    CDrawText text(Rect{100, 100, 140, 120});
    DrawContext dc;
    // At zoom 2 the centre moves, but the image box keeps its old 40 × 20 size. Mapped back to the
    // view, it is again 40 pixels wide rather than 80.
    text.MoveTo(dc, Rect{200, 100, 240, 120}, layer);
    // Centre (220, 110) is image (110, 55); the box stays 40 × 20.
    EXPECT_EQ(text.m_imageRect, (Rect{90, 45, 130, 65}));
    text.MapToView(layer);
    EXPECT_EQ(text.m_position, (Rect{200, 100, 240, 120}));
}

TEST(ShapeTest, TextIsDrawnInItsColourWithABlackOutline) {
    IdentityLayer layer;
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    QFont font;
    font.setPixelSize(20);
    painter.setFont(font);
    // The context's text colour is white. The shape draws in its own colour, so no white pixel may
    // appear.
    DrawContext dc{&painter, 0xFFFFFF};
    CDrawText text(Rect{10, 10, 15, 15});
    text.m_text = "WWW";
    text.SetTextColour(0x0000FF);
    text.Draw(dc, 1.0, layer);
    painter.end();
    int red = 0, black = 0, white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c == QColor(255, 0, 0);
            black += c == QColor(0, 0, 0);
            white += c == QColor(255, 255, 255);
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(black, 5);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(dc.textColor, 0xFFFFFFu);  // the context's colour comes back
    // The 5 × 5 box is widened to fit the drawn wording.
    EXPECT_GT(text.m_position.right - text.m_position.left, 30);  // fitted to the wording
}

namespace {
// Records the page it was shown, writes back a canned answer and returns `accept` as the dialog
// result.
struct ScriptedEditor : IShapePropertyEditor {
    bool EditPen(PenPageData& page, QWidget*) override {
        seen = page;
        page.penSize = answerSize;
        return accept;
    }
    bool EditText(TextPageData& page, QWidget*) override {
        seenText = page;
        // The answer holds a bar and non-ASCII text, which must be kept as given.
        page.text = QStringLiteral("肺结节|1");
        page.colour = 0xFF;
        return accept;
    }
    PenPageData seen;
    TextPageData seenText;
    unsigned answerSize = 0;
    bool accept = true;
};
}  // namespace

TEST(ShapeTest, PropertySheetsEditPenAndText) {
    ScriptedEditor editor;
    // The editor is installed globally and removed at the end of the test, since it lives on this
    // stack frame.
    SetShapePropertyEditor(&editor);
    IdentityLayer layer;
    DrawContext dc;
    CDrawRect rect(Rect{0, 0, 10, 20}, CDrawRect::kEllipse);
    rect.m_scale = 0.5;
    rect.ComputeArea();
    editor.answerSize = 4;
    EXPECT_TRUE(rect.OnEditProperties(dc, layer));
    EXPECT_TRUE(editor.seen.areaEnabled);
    // The sheet shows the ellipse area at the shape's `m_scale` of 0.5: π × 2.5 × 5.
    EXPECT_DOUBLE_EQ(editor.seen.area, 39.269910);
    EXPECT_EQ(rect.m_pen.lopnWidth, QPoint(4, 4));
    // A size of 0 turns the pen off but keeps the earlier width of 4.
    editor.answerSize = 0;
    rect.OnEditProperties(dc, layer);
    EXPECT_FALSE(rect.m_penEnabled);
    EXPECT_EQ(rect.m_pen.lopnWidth, QPoint(4, 4));

    CDrawRect arrow(Rect{0, 0, 10, 20}, CDrawRect::kArrow);
    arrow.OnEditProperties(dc, layer);
    // An arrow has no area to show.
    EXPECT_FALSE(editor.seen.areaEnabled);

    CDrawText text(Rect{0, 0, 5, 5});
    EXPECT_TRUE(text.OnEditProperties(dc, layer));
    EXPECT_EQ(editor.seenText.text, QStringLiteral("Text"));
    EXPECT_EQ(text.Wording(), QStringLiteral("肺结节|1"));
    EXPECT_EQ(text.m_textColour, 0xFFu);
    // A rejected sheet returns false and leaves the pen enabled.
    editor.accept = false;
    CDrawRect untouched(Rect{0, 0, 1, 1});
    EXPECT_FALSE(untouched.OnEditProperties(dc, layer));
    EXPECT_TRUE(untouched.m_penEnabled);
    SetShapePropertyEditor(nullptr);

    unsigned size = 0;
    // Sizes up to 100 are accepted; 101 and negative text are rejected.
    EXPECT_TRUE(ValidPenSize("100", &size));
    EXPECT_EQ(size, 100u);
    EXPECT_FALSE(ValidPenSize("101", &size));
    EXPECT_FALSE(ValidPenSize("-1", &size));
}
